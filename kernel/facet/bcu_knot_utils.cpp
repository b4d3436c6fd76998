// Knot routines of B-curve data: clamped ends (the start and, unless
// periodic, the end of the valid range raised to multiplicity p by knot
// insertion, and a single outer knot folded into it, so that the curve
// starts and ends at a vertex), the Bezier form (every knot of the valid
// range raised to multiplicity p), and one knot inserted into a B-curve's
// own data.
//
// Invariants:
// - The input is only read; every change goes to the scratch data, which
//   then holds the whole curve. The curve's shape does not change.
// - The expanded knot count stays the vertex count plus p + 1: a folded
//   outer knot of multiplicity 1 moves its one copy into its neighbour.
// - A work block taken here is given back on every path.
// - An insertion in place grows the arrays before it writes and logs
//   permanent data before each change; a refused insertion changes nothing.
#include "kernel/facet/bcu.h"

#include "kernel/maths/bcu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

namespace {

// The insertions' work block: the caller's when it holds `needed` doubles,
// else one taken here and freed by `owner`. Past what one block may hold,
// none: the insertion is then given no block and refuses itself.
struct insertion_block {
    double* data = nullptr;
    int size = 0;
};

insertion_block work_block(DS_block_scope& owner, double* given, int given_size, const NURBS_CURVE_s* c)
{
    const long long needed = BGE_insertion_work_size(c->degree, c->vertex_dim);
    double* block = BGE_work_block(owner, given, given_size, needed);
    if (block == nullptr) return {};
    return {block, static_cast<int>(needed)};
}

// Drops the knot at `index` (0 or the last) into its neighbour.
void fold_end_knot(NURBS_CURVE_s* c, bool at_start)
{
    DS_log_if_old(reinterpret_cast<node*>(c));
    DS_log_if_old(reinterpret_cast<node*>(c->knots));
    DS_log_if_old(reinterpret_cast<node*>(c->knot_mult));
    const int n = c->n_knots;
    double* u = c->knots->knots;
    BGE_mult* m = c->knot_mult->mult;
    if (at_start) {
        m[1] = static_cast<BGE_mult>(m[1] + 1);
        for (int i = 1; i < n; ++i) {
            u[i - 1] = u[i];
            m[i - 1] = m[i];
        }
    } else {
        m[n - 2] = static_cast<BGE_mult>(m[n - 2] + 1);
    }
    c->n_knots = static_cast<decltype(c->n_knots)>(n - 1);
}

}  // namespace

int BCU_clamp_ends(const NURBS_CURVE_s** out, NURBS_CURVE_s* scratch, const NURBS_CURVE_s* input, double* work,
                   int work_size)
{
    const int p = input->degree;
    DS_block_scope owned;
    const insertion_block block = work_block(owned, work, work_size, input);
    const NURBS_CURVE_s* current = input;

    // Makes the scratch data the current curve (a copy of the input).
    auto writable = [&]() {
        if (current == input) {
            BCU_copy_data(scratch, input);
            current = scratch;
        }
        return scratch;
    };
    auto raise_to_degree = [&](bool at_start) {
        const BGE_mult* m = current->knot_mult->mult;
        const int i = at_start ? BGE_knot_index_from_start(p + 1, current->n_knots, m)
                               : BGE_knot_index_from_end(p + 1, current->n_knots, m);
        if (m[i] >= p) return 0;
        const int status =
            BCU_insert_knots(scratch, current, current->knots->knots[i], p - m[i], block.data, block.size);
        if (status == 0) current = scratch;
        return status;
    };

    if (const int status = raise_to_degree(true)) return status;
    if (current->n_knots > 1 && current->knot_mult->mult[0] == 1) fold_end_knot(writable(), true);
    if (!input->periodic) {
        if (const int status = raise_to_degree(false)) return status;
        if (current->n_knots > 1 && current->knot_mult->mult[current->n_knots - 1] == 1)
            fold_end_knot(writable(), false);
    }
    if (current != input)
        scratch->knot_type = static_cast<decltype(scratch->knot_type)>(
            BGE_classify_knots(p, scratch->n_knots, scratch->knots->knots, scratch->knot_mult->mult));
    *out = current;
    return 0;
}

int BCU_make_bezier_form(const NURBS_CURVE_s** out, NURBS_CURVE_s* scratch, const NURBS_CURVE_s* input,
                         double* work, int work_size)
{
    const int p = input->degree;
    DS_block_scope owned;
    const insertion_block block = work_block(owned, work, work_size, input);
    const NURBS_CURVE_s* current = input;

    // Raising a knot's multiplicity leaves the distinct knots in place, so
    // the indices of the valid range hold throughout.
    const BGE_mult* m = input->knot_mult->mult;
    const int first = BGE_knot_index_from_start(p + 1, input->n_knots, m);
    const int last = BGE_knot_index_from_end(p + 1, input->n_knots, m);
    const int stop = input->periodic ? last - 1 : last;
    for (int i = first; i <= stop; ++i) {
        const int have = current->knot_mult->mult[i];
        if (have >= p) continue;
        const int status =
            BCU_insert_knots(scratch, current, current->knots->knots[i], p - have, block.data, block.size);
        if (status != 0) return status;
        current = scratch;
    }
    if (current != input) scratch->knot_type = BGE_knots_bezier;
    *out = current;
    return 0;
}

bool BCU_insert_knot_in_place(B_CURVE_s* curve, double t)
{
    NURBS_CURVE_s* data = curve->nurbs;
    int index = 0;
    const bool is_knot = BGE_locate_knot(&index, data->knots->knots, data->n_knots, t);
    if (is_knot && data->knot_mult->mult[index] >= data->degree) return false;

    const int n_knots = is_knot ? NULL_INT : data->n_knots + (data->periodic ? 2 : 1);
    BGE_resize_nurbs_curve(data, (data->n_vertices + 1) * data->vertex_dim, n_knots);
    // A refused insertion leaves the grown arrays with the old counts.
    if (BCU_insert_knots(data, data, t, 1, nullptr, 0) != 0) return false;
    // Same shape, new spans: caches indexed by span are stale.
    GDS_change(reinterpret_cast<node*>(curve), GDS_change_rebuilt);
    return true;
}
