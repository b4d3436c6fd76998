// Vertex points from curve ends, and two curve utilities of SP-curve
// joining: the B-curve of a parameter interval and the same-direction test
// of two vectors.
//
// A fitted vertex's tolerance ball holds every curve end it was fitted to
// and is never smaller than the tolerance of an edge at it; only trimmed
// fin and edge curves give ends.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/construct/bcu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int ends_on_stack = 10;

// The curve ends met at a vertex: ten in the caller's frame, more in a block of work memory.
using curve_ends = DS_scratch_array<vector, ends_on_stack>;

double distance(vector a, vector b)
{
    const vector d = a - b;
    return std::sqrt(dot(d, d));
}

TRIMMED_CURVE_s* as_trimmed(node* curve)
{
    return curve != nullptr && DS_node_type(curve) == TRIMMED_CURVE_nt ? reinterpret_cast<TRIMMED_CURVE_s*>(curve)
                                                                       : nullptr;
}

double half_session_or(double tolerance) { return tolerance != NULL_DOUBLE ? tolerance : 0.5 * RES_session_linear(); }

// Whether the fin's edge is one whose both ends are at one vertex.
bool both_ends_at_one_vertex(const EDGE_s* edge)
{
    const HALFEDGE_s* first = edge->halfedge;
    return first != nullptr && first->other != nullptr && first->vertex == first->other->vertex;
}

}  // namespace

int fit_vertex(VERTEX_s* vertex, bool keep_old)
{
    HALFEDGE_s* first_fin = vertex->halfedge;
    if (first_fin == nullptr) return 1;
    if (first_fin->edge == nullptr) {
        if (first_fin->loop != nullptr && first_fin->loop->face != nullptr)
            MOD_set_vertex_tol(vertex, first_fin->loop->face->tolerance);
        return 1;
    }
    // The fins at the vertex, and a bound on the ends they can give.
    std::vector<HALFEDGE_s*> chain = EUL__vertex_chain(vertex, "CNS_VERTEX", "fit_vertex");
    int capacity = 0;
    for (HALFEDGE_s* h : chain)
        if (h->edge != nullptr) capacity += 2 * (static_cast<int>(EUL__ring_of(h->edge).size()) + 1);
    curve_ends ends(capacity);
    double largest_edge_tolerance = 0;
    for (HALFEDGE_s* h : chain) {
        EDGE_s* edge = h->edge;
        if (edge == nullptr || (both_ends_at_one_vertex(edge) && h->sense != '+')) continue;
        HALFEDGE_s* entry = edge->halfedge;
        // Only trimmed fin curves carry ends: a fin curve of another kind
        // (possible in a received file) is skipped, not read as one.
        for (HALFEDGE_s* g : EUL__ring_of(edge)) {
            TRIMMED_CURVE_s* c = as_trimmed(g->curve);
            if (g->loop == nullptr || c == nullptr) continue;
            vector p{};
            if (g->vertex == vertex && !vector_is_null(QCU_trimmed_curve_end(&p, c))) ends.add(p);
            const HALFEDGE_s* start_fin = g->sense == '+' ? entry->other : entry;
            if (start_fin != nullptr && start_fin->vertex == vertex && !vector_is_null(QCU_trimmed_curve_start(&p, c)))
                ends.add(p);
        }
        if (TRIMMED_CURVE_s* c = as_trimmed(edge->curve)) {
            vector p{};
            if (entry->vertex == vertex && !vector_is_null(QCU_trimmed_curve_end(&p, c))) ends.add(p);
            if (entry->other != nullptr && entry->other->vertex == vertex &&
                !vector_is_null(QCU_trimmed_curve_start(&p, c)))
                ends.add(p);
        }
        largest_edge_tolerance = std::max(largest_edge_tolerance, half_session_or(edge->tolerance));
    }
    const bool has_point = vertex->point != nullptr;
    if (ends.size() == 0) return has_point && vertex->tolerance == NULL_DOUBLE ? 0 : 2;

    const double old_tolerance = half_session_or(vertex->tolerance);
    if (keep_old && has_point && old_tolerance >= largest_edge_tolerance &&
        std::all_of(ends.begin(), ends.end(),
                    [&](vector p) { return distance(p, vertex->point->pvec) <= old_tolerance; }))
        return 0;

    vector mean{0, 0, 0};
    for (vector p : ends) mean = mean + p;
    mean = (1.0 / ends.size()) * mean;
    double radius = 0;
    for (vector p : ends) radius = std::max(radius, distance(p, mean));
    if (keep_old && has_point) radius = std::max(radius, distance(mean, vertex->point->pvec) + old_tolerance);
    double tolerance = radius + 2 * RES_session_linear();
    if (tolerance <= largest_edge_tolerance) tolerance = largest_edge_tolerance;

    if (has_point) MOD_release_geometry(reinterpret_cast<node*>(vertex), true);
    MOD_attach_geometry(reinterpret_cast<node*>(vertex), reinterpret_cast<node*>(EUL_create_point(mean, DS_permanent)), 0);
    MOD_set_vertex_tol(vertex, tolerance < RES_session_linear() ? NULL_DOUBLE : tolerance);
    return 0;
}

int CNS_fit_vertex(VERTEX_s* vertex) { return fit_vertex(vertex, false); }

int CNS_fit_vertex_keep_old(VERTEX_s* vertex) { return fit_vertex(vertex, true); }

B_CURVE_s* b_curve_of_interval(B_CURVE_s* curve, double t_low, double t_high)
{
    const NURBS_CURVE_s* source = curve->nurbs;
    int n_reals = 0, n_knots = 0;
    BCU_extract_size(&n_reals, &n_knots, source, t_low, t_high, true);
    NURBS_CURVE_s* piece = BGE_create_nurbs_curve(n_reals, n_knots);
    if (BCU_extract_interval(piece, source, t_low, t_high, true, nullptr, 0, 0) != 0) {
        BGE_free_nurbs_curve(piece);
        return nullptr;
    }
    BGE_make_nurbs_curve_permanent(piece);
    return GDS_create_b_curve_of_nurbs(piece);
}

bool same_direction(vector a, vector b)
{
    const vector ua = MAT_normalise_scaled(a), ub = MAT_normalise_scaled(b);
    if (std::sqrt(dot(ua, ua)) <= RES_relative || std::sqrt(dot(ub, ub)) <= RES_relative) return false;
    const double L = RES_linear();
    const double H = std::max({std::sqrt(dot(a, a)), std::sqrt(dot(b, b)), 100 * L});
    const vector d = H * ua - H * ub;
    return std::sqrt(dot(d, d)) <= L;
}
