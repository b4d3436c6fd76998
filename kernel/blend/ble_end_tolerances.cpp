// The tolerances at the ends of blend segments and round a vertex: the
// end code of the blend fix compares points within them.
//
// Kept true: an end-point tolerance is never below the vertex's or
// neighbour's tolerance t0; the work buffer of the vertex tolerances holds
// an entry for every halfedge round the vertex and every row given, and an
// entry without a row limits nothing. Nothing reports.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

bool is_set(double t) { return t != NULL_DOUBLE; }

// A tolerance that counts: set and above half the session precision.
bool counts(double t) { return is_set(t) && !RES_is_within_half_precision(t); }

}  // namespace

double BLE_he_blend_tolerance(HALFEDGE_s* h)
{
    if (!BLE_he_is_blended(h)) return BLE__edge_tolerance_or_zero(h);
    const BLE_he_data* record = BLE__he_record(h);
    const BLE_segment* last = record != nullptr ? record->last : nullptr;
    if (last == nullptr) return 0.0;
    const bool has_blend = last->blend != nullptr || (last->other != nullptr && last->other->blend != nullptr);
    return has_blend && is_set(last->tolerance) ? last->tolerance : 0.0;
}

void BLE_end_tolerances(double* ts, double* te, HALFEDGE_s* he, const BLE_segment* seg, HALFEDGE_s* start_he,
                        HALFEDGE_s* end_he)
{
    (void)he;
    const double x = seg != nullptr && is_set(seg->tolerance) ? seg->tolerance : 0.0;
    auto settle = [x](double* t, HALFEDGE_s* h) {
        if (h != nullptr)
            *t = BLE__edge_tolerance_or_zero(h);
        else if (!is_set(*t))
            *t = 0.0;
        *t = std::max(*t, x);
    };
    settle(ts, start_he);
    settle(te, end_he);
}

void BLE_end_point_tolerances(double* t0, double* t1, double* t2, node* p, HALFEDGE_s* q, HALFEDGE_s* r,
                              HALFEDGE_s* s, double a, double b)
{
    *t0 = *t1 = *t2 = 0.0;
    if (p != nullptr && DS_node_type(p) == VERTEX_nt) {
        const auto* vb = static_cast<const BLE_vertex_blend*>(DS_find_ephemeral(p, BLE_vertex_blend_ephemeral));
        if (vb != nullptr && is_set(vb->tolerance)) *t0 = vb->tolerance;
    } else if (p != nullptr && DS_node_type(p) == HALFEDGE_nt) {
        auto* h = reinterpret_cast<HALFEDGE_s*>(p);
        if (BLE_he_is_blended(h)) *t0 = BLE_he_blend_tolerance(h);
    }
    if (q != nullptr && BLE_he_is_blended(q)) *t0 = std::max(*t0, BLE_he_blend_tolerance(q));
    *t1 = is_set(a) ? a : r != nullptr ? BLE_he_blend_tolerance(r) : 0.0;
    *t1 = std::max(*t1, *t0);
    *t2 = is_set(b) ? b : s != nullptr ? BLE_he_blend_tolerance(s) : 0.0;
    *t2 = std::max(*t2, *t0);
}

void BLE_vertex_edge_tolerances(double* out, HALFEDGE_s* h, int points_per_row, int buffer_length,
                                const vector* rows, int n_rows)
{
    const int n = BLE_n_edges_at_he_vertex(h);
    if (n <= 0) return;
    // One entry for every halfedge round the vertex and every row, whatever
    // length the caller named.
    const int length = std::max({buffer_length, n, n_rows, 1});
    auto* buffer = static_cast<double*>(DS_alloc(static_cast<int>(sizeof(double)) * length, 2, nullptr));
    const DS_block_scope buffer_freed(buffer);
    for (int j = 0; j < length; ++j) buffer[j] = RES_huge;

    double smallest_tolerance = NULL_DOUBLE;
    const double ten_size = RES_ten_size();
    double smallest_range = ten_size * ten_size;
    HALFEDGE_s* current = h;
    for (int k = 0; k < n && current != nullptr; ++k) {
        // Every edge's request counts, drawn or not and tangent or not; an
        // edge with no request reads null ranges (huge in magnitude) and a
        // zero tolerance, which lower nothing.
        BLE_parameters params{};
        BLE_he_blend_parameters(&params, current);
        if (counts(params.tolerance) && (!is_set(smallest_tolerance) || params.tolerance < smallest_tolerance))
            smallest_tolerance = params.tolerance;
        const double range = std::min(std::fabs(BLE_he_side_range(&params, current, false, nullptr)),
                                       current->other != nullptr
                                           ? std::fabs(BLE_he_side_range(&params, current->other, true, nullptr))
                                           : RES_huge);
        smallest_range = std::min(smallest_range, range);
        HALFEDGE_s* next = BLE_next_he(current);
        current = next != nullptr ? next->other : nullptr;
    }
    const double fallback =
        is_set(smallest_tolerance) ? smallest_tolerance : std::min(0.1 * smallest_range, 1000.0 * RES_linear());

    for (int j = 0; j < n_rows && rows != nullptr; ++j) {
        double spacing = ten_size;
        const vector* row = rows + static_cast<std::ptrdiff_t>(j) * points_per_row;
        for (int i = 1; i < points_per_row; ++i) {
            const vector d = row[i] - row[i - 1];
            spacing = std::min(spacing, std::sqrt(dot(d, d)));
        }
        buffer[j] = 0.125 * spacing;
    }

    current = h;
    for (int k = 0; k < n && current != nullptr; ++k) {
        const BLE_he_data* record = BLE__he_record(current);
        const double own = record != nullptr && record->last != nullptr ? record->last->tolerance : NULL_DOUBLE;
        const double t = counts(own) ? own : fallback;
        out[k] = std::min({t, buffer[k], buffer[(k + 1) % n], buffer[(k + n - 1) % n]});
        HALFEDGE_s* next = BLE_next_he(current);
        current = next != nullptr ? next->other : nullptr;
    }
}
