// A vertex's point and tolerance recomputed from the ends of the trimmed
// curves of the edges and fins that meet at it.
//
// Invariants: a recomputed vertex sits at the centroid of the curve ends,
// its tolerance ball holds every one of them and is never smaller than the
// tolerance of any edge at it, wire edges included; the work array of ends
// is freed on every exit.
#include <algorithm>
#include <cmath>
#include <vector>

#include "kernel/data/ds.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"
#include "kernel/model/mod_tolerant_curves.h"

namespace {

constexpr const char* file_label = "EUL_VERTEX_TOLERANCE";
constexpr int points_on_stack = 20;

using mod_tolerances::end_vertex;
using mod_tolerances::start_vertex;
using mod_tolerances::tolerance_in_use;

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

// The edges whose ends meet at the vertex, a loop edge once (through its
// '+' representative in the chain).
std::vector<EDGE_s*> edge_ends_at(VERTEX_s* vertex, const char* routine)
{
    std::vector<EDGE_s*> edges;
    for (HALFEDGE_s* fin : EUL__vertex_chain(vertex, file_label, routine)) {
        EDGE_s* edge = fin->edge;
        if (edge == nullptr) continue;
        const bool loop_edge = start_vertex(edge) == end_vertex(edge);
        if (loop_edge && fin->sense != '+') continue;
        edges.push_back(edge);
    }
    return edges;
}

// The fins of the edge that lie in a loop.
std::vector<HALFEDGE_s*> real_fins(const EDGE_s* edge)
{
    std::vector<HALFEDGE_s*> fins;
    for (HALFEDGE_s* h : EUL__ring_of(edge))
        if (h->loop != nullptr) fins.push_back(h);
    return fins;
}

// The points of the curve ends at a vertex: twenty in the caller's frame, more in a node-store block.
using point_array = DS_scratch_array<vector, points_on_stack>;

}  // namespace

bool EUL__vertex_is_tolerant(VERTEX_s* vertex)
{
    if (vertex->tolerance != NULL_DOUBLE) return true;
    for (EDGE_s* edge : edge_ends_at(vertex, "EUL__vertex_is_tolerant"))
        if (!real_fins(edge).empty() && (edge->tolerance != NULL_DOUBLE || as_trimmed(edge->curve) != nullptr))
            return true;
    return false;
}

int EUL__count_vertex_fins(VERTEX_s* vertex)
{
    int n = 0;
    for (EDGE_s* edge : edge_ends_at(vertex, "EUL__count_vertex_fins")) n += static_cast<int>(real_fins(edge).size());
    return n;
}

bool EUL__vertex_covers_points(VERTEX_s* vertex, const vector* points, int n, double edge_tolerance)
{
    if (vertex->point == nullptr) return false;
    const double t = tolerance_in_use(vertex->tolerance);
    if (t < edge_tolerance) return false;
    return std::all_of(points, points + n, [&](vector p) { return distance(p, vertex->point->pvec) <= t; });
}

int EUL__set_vertex_tolerance_from_curves(VERTEX_s* vertex, bool grow)
{
    HALFEDGE_s* first = vertex->halfedge;
    if (first != nullptr && first->edge == nullptr && first->loop != nullptr) {
        MOD_set_vertex_tol(vertex, first->loop->face->tolerance);
        return 1;
    }
    const int n_fins = EUL__count_vertex_fins(vertex);
    if (!EUL__vertex_is_tolerant(vertex) || n_fins == 0) return vertex->point != nullptr ? 0 : 2;

    // A loop edge can give two points per fin.
    point_array points(2 * n_fins);
    double largest_edge_tolerance = 0;
    for (EDGE_s* edge : edge_ends_at(vertex, "EUL__set_vertex_tolerance_from_curves")) {
        const bool at_end = end_vertex(edge) == vertex;
        const bool at_start = start_vertex(edge) == vertex;
        const std::vector<HALFEDGE_s*> fins = real_fins(edge);
        for (HALFEDGE_s* fin : fins) {
            largest_edge_tolerance = std::max(largest_edge_tolerance, tolerance_in_use(edge->tolerance));
            vector p{};
            // Only a trimmed fin curve has ends to read; a fin curve of
            // another kind (a received file may hold one) gives none.
            if (TRIMMED_CURVE_s* c = as_trimmed(fin->curve)) {
                const bool plus = fin->sense == '+';
                if ((plus ? at_end : at_start) && !vector_is_null(QCU_trimmed_curve_end(&p, c))) points.add(p);
                if ((plus ? at_start : at_end) && !vector_is_null(QCU_trimmed_curve_start(&p, c))) points.add(p);
            } else if (fin->curve == nullptr && fin == fins.front()) {
                if (TRIMMED_CURVE_s* k = as_trimmed(edge->curve)) {
                    if (at_end && !vector_is_null(QCU_trimmed_curve_end(&p, k))) points.add(p);
                    if (at_start && !vector_is_null(QCU_trimmed_curve_start(&p, k))) points.add(p);
                }
            }
        }
    }
    if (points.size() == 0) return 2;
    if (grow && EUL__vertex_covers_points(vertex, points.data(), points.size(), largest_edge_tolerance)) return 0;

    vector centre{0, 0, 0};
    for (vector p : points) centre = centre + p;
    centre = (1.0 / points.size()) * centre;
    double radius = 0;
    for (vector p : points) radius = std::max(radius, distance(p, centre));
    if (grow && vertex->point != nullptr)
        radius = std::max(radius, distance(centre, vertex->point->pvec) + tolerance_in_use(vertex->tolerance));
    double tolerance = radius + 2 * RES_session_linear();

    if (vertex->point != nullptr) MOD_release_geometry(reinterpret_cast<node*>(vertex), true);
    MOD_attach_geometry(reinterpret_cast<node*>(vertex), reinterpret_cast<node*>(EUL_create_point(centre, DS_permanent)),
                        0);

    // The tolerance covers every edge at the vertex, wire edges included
    // (whose fins lie in no loop), so that the set is never refused.
    tolerance = std::max(tolerance, largest_edge_tolerance);
    const double at_vertex = mod_tolerances::max_edge_tol_at_vertex(vertex);
    if (at_vertex != NULL_DOUBLE) tolerance = std::max(tolerance, at_vertex);
    MOD_set_vertex_tol(vertex, tolerance >= RES_session_linear() ? tolerance : NULL_DOUBLE);
    return 0;
}

int EUL_grow_vertex_tolerance(VERTEX_s* vertex) { return EUL__set_vertex_tolerance_from_curves(vertex, true); }

int EUL_recompute_vertex_tolerance(VERTEX_s* vertex) { return EUL__set_vertex_tolerance_from_curves(vertex, false); }
