// Glueing edges with geometry (file label "MOD_EULER_INTERFACE"): two
// matching edges, two edges overlapping along one curve, and a set of edges
// onto one.
//
// Invariants: the glue is refused before any change when the ends do not
// meet within their tolerances; the overlap glue orders both edges along
// one reference curve, so that it swaps them at most once and always ends.
#include <algorithm>
#include <cmath>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/data/ds.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"
#include "kernel/model/mod_tolerant_curves.h"

namespace {

constexpr const char* module_name = "MOD";
constexpr const char* file_label = "MOD_EULER_INTERFACE";
// `DS_alloc` placement of a block in the current temporary frame.
constexpr int current_frame = 2;

node* as_node(void* p) { return static_cast<node*>(p); }

// Edge and vertex tolerances may be NULL_DOUBLE, the mark of an exact entity, so they pass through
// here before being compared or summed.
double tol_of(double tolerance) { return mod_tolerances::tolerance_in_use(tolerance); }

double distance(vector a, vector b)
{
    const vector d = a - b;
    return std::sqrt(dot(d, d));
}

VERTEX_s* start_of(const EDGE_s* e) { return mod_tolerances::start_vertex(e); }
VERTEX_s* end_of(const EDGE_s* e) { return mod_tolerances::end_vertex(e); }

// A ring edge has no vertices. The test reads only the entry fin, so the edge must have one.
bool is_ring(const EDGE_s* e) { return e->halfedge->vertex == nullptr; }

// Whether two vertices meet: their points within the sum of their
// tolerances (a vertex without a point meets nothing).
bool vertices_meet(const VERTEX_s* a, const VERTEX_s* b)
{
    // Identity is tested first, so two null vertices count as meeting, while a null against a real
    // vertex does not. With tolerances 0.01 and 0.01, points 0.015 apart meet because 0.015 <=
    // 0.02.
    if (a == b) return true;
    if (a == nullptr || b == nullptr || a->point == nullptr || b->point == nullptr) return false;
    return distance(a->point->pvec, b->point->pvec) <= tol_of(a->tolerance) + tol_of(b->tolerance);
}

// Gives the vertex the merged point and tolerance of it and its partner.
void merge_into(VERTEX_s* vertex, VERTEX_s* partner)
{
    // Only `vertex` is altered; the partner is just read. The same vertex on both sides needs no
    // merging.
    if (vertex == partner) return;
    double r = 0;
    vector p{};
    MOD_merged_vertex_point_tol(&r, &p, vertex, partner);
    // The point is replaced only when the merged position differs by more than linear resolution,
    // or when there was no point. The old point has to be released before the new one is attached.
    if (p.x != NULL_DOUBLE && (vertex->point == nullptr || distance(p, vertex->point->pvec) > RES_linear())) {
        if (vertex->point != nullptr) MOD_release_geometry(as_node(vertex), true);
        MOD_attach_geometry(as_node(vertex), as_node(EUL_create_point(p, DS_permanent)), 3);
    }
    // Two exact vertices stay exact: the merged radius is stored only if at least one of the pair
    // already had a tolerance.
    if (vertex->tolerance != NULL_DOUBLE || partner->tolerance != NULL_DOUBLE) MOD_set_vertex_tol(vertex, r);
}

// The fin of the edge that lies in a loop: its entry fin, else that fin's
// other; null when neither does.
HALFEDGE_s* fin_in_loop(const EDGE_s* e)
{
    HALFEDGE_s* h = e->halfedge;
    if (h->loop != nullptr) return h;
    if (h->other != nullptr && h->other->loop != nullptr) return h->other;
    return nullptr;
}

void add_to(LIST_s* list, EDGE_s* e)
{
    // A null list is allowed and means the caller does not want the resulting edges.
    if (list != nullptr && e != nullptr) LIS_append_pointer(list, e);
}

// Parameters along the reference curve are compared with the angular resolution as slack.
// parm_less excludes that same slack, so two values that count as equal are never also ordered.
bool parm_equal(double a, double b) { return std::fabs(a - b) <= RES_angular(); }
bool parm_less(double a, double b) { return a < b - RES_angular(); }

void glue_overlapping(EDGE_s* e1, EDGE_s* e2, LIST_s* list, EDGE_s* reference, bool swapped);

}  // namespace

// Glues e2 onto e1. `same` says whether the edges run the same way: start then pairs with start
// and end with end, otherwise the pairing is crosswise. The ends are checked first, then the edge
// tolerances are levelled, the vertices of e1 merged with their partners, and the topology joined
// last.
void MOD_glue_edges(EDGE_s* e1, EDGE_s* e2, bool same, HALFEDGE_s* fin_1, HALFEDGE_s* fin_2)
{
    const char* routine = "MOD_glue_edges";
    const double t1 = tol_of(e1->tolerance);
    const double t2 = tol_of(e2->tolerance);
    const bool has1 = e1->tolerance != NULL_DOUBLE;
    const bool has2 = e2->tolerance != NULL_DOUBLE;
    VERTEX_s* s1 = start_of(e1);
    VERTEX_s* n1 = end_of(e1);
    VERTEX_s* s2 = start_of(e2);
    VERTEX_s* n2 = end_of(e2);
    // The ends are matched only between open edges: a loop edge (a ring
    // edge too) has one vertex for both ends, which the glue merges below.
    if (s1 != n1 && s2 != n2) {
        const bool meet = same ? vertices_meet(s1, s2) && vertices_meet(n1, n2)
                               : vertices_meet(s1, n2) && vertices_meet(n1, s2);
        if (!meet)
            ERR_report(module_name, file_label, routine, ERR_severe, 0,
                       "Edges $=node, $=node do not match, same_sense = $l", as_node(e1), as_node(e2),
                       static_cast<int>(same));
    }
    // The edge with the smaller tolerance, or with none, is raised to the other's. With 0.02 on e1
    // and 0.01 on e2, e2 gets 0.02; with e1 exact and 0.01 on e2, e1 gets 0.01. Equal tolerances
    // and two exact edges are left alone.
    if (has1 && (!has2 || t1 > t2))
        set_edge_tol(e2, t1, true, true, false);
    else if (has1 && t1 < t2)
        set_edge_tol(e1, t2, true, true, false);
    else if (!has1 && has2)
        set_edge_tol(e1, t2, true, true, false);

    if (!is_ring(e1)) {
        merge_into(s1, same ? s2 : n2);
        // A closed e1 has one vertex for both ends, which must not be merged a second time.
        if (n1 != s1) merge_into(n1, same ? n2 : s2);
    }
    // The vertices were read before the tolerances were set. If an end vertex has changed since,
    // the edge was split on the way and the pairing above no longer describes it.
    if (end_of(e1) != n1 || end_of(e2) != n2)
        ERR_report(module_name, file_label, routine, ERR_severe, 0, "unsupported case: setting tolerance has split edge");
    // The fin handed to the glue should lie in a loop. The order of choice is the caller's fin on
    // e1, a fin of e1, the caller's fin on e2, then a fin of e2; it stays null when neither edge
    // has a fin in a loop.
    HALFEDGE_s* fin = fin_1 != nullptr && fin_1->loop != nullptr ? fin_1 : fin_in_loop(e1);
    if (fin == nullptr) fin = fin_2 != nullptr && fin_2->loop != nullptr ? fin_2 : fin_in_loop(e2);
    EUL_g_glue_edges(e1, e2, same, fin);
}

// Projects both end vertices of `a` onto the unbounded curve of `b` and returns them in curve
// order, so vertex[0] and at[0] come first along the curve whichever way `a` runs. It fails if `b`
// yields no curve, if an end has no vertex or point (as on a ring edge), or if a point does not
// reach the curve within its vertex tolerance.
bool order_edge_vertices(EDGE_s* a, EDGE_s* b, MOD_ordered_vertices* out)
{
    bool sense = true;
    node* curve = QTP_unbounded_curve_of_edge(&sense, b);
    if (curve == nullptr) return false;
    VERTEX_s* ends[2] = {end_of(a), start_of(a)};
    cvec found[2]{};
    for (int i = 0; i < 2; ++i) {
        VERTEX_s* v = ends[i];
        if (v == nullptr || v->point == nullptr ||
            !COI_pvec_curve_apprx(&found[i], v->point->pvec, curve, tol_of(v->tolerance), false)) {
            ERR_report(module_name, file_label, "order_edge_vertices", ERR_warning, 0, "Can't find cvec for $=node",
                       as_node(v));
            return false;
        }
        // Callers compare the `t` values, so each cvec is given its parameter here;
        // glue_overlapping still gives up if one stays NULL_DOUBLE.
        QCU_parameterise_cvec(&found[i], 0);
    }
    cvec* pointers[2] = {&found[0], &found[1]};
    int order[2] = {0, 1};
    QCU_cvecs_order(order, pointers, 2);
    for (int i = 0; i < 2; ++i) {
        out->vertex[i] = ends[order[i]];
        out->at[i] = found[order[i]];
    }
    return true;
}

// With want_end true, returns the edge that has `vertex` at either of its ends; with false, the
// one that does not. e1 wins when both qualify, and the result is null when neither does. It
// serves to tell the two parts of a split edge apart.
EDGE_s* edge_at_vertex(EDGE_s* e1, EDGE_s* e2, VERTEX_s* vertex, bool want_end)
{
    auto at = [&](const EDGE_s* e) { return e != nullptr && (start_of(e) == vertex || end_of(e) == vertex); };
    if (want_end) {
        if (at(e1)) return e1;
        if (at(e2)) return e2;
        return nullptr;
    }
    if (e1 != nullptr && !at(e1)) return e1;
    if (e2 != nullptr && !at(e2)) return e2;
    return nullptr;
}

void MOD_g_glue_edges(EDGE_s* e1, EDGE_s* e2, LIST_s* list) { glue_overlapping(e1, e2, list, e1, false); }

namespace {

// Both edges are ordered along the curve of `reference`, the first edge of
// the outer call: ordered along its own first edge's curve each call, two
// edges whose curves run opposite ways would swap for ever. With one
// reference the swap happens at most once.
void glue_overlapping(EDGE_s* e1, EDGE_s* e2, LIST_s* list, EDGE_s* reference, bool swapped)
{
    const char* routine = "MOD_g_glue_edges";
    MOD_ordered_vertices r1{}, r2{};
    if (!order_edge_vertices(e1, reference, &r1) || !order_edge_vertices(e2, reference, &r2)) return;
    const double a0 = r1.at[0].t, a1 = r1.at[1].t, b0 = r2.at[0].t, b1 = r2.at[1].t;
    if (a0 == NULL_DOUBLE || a1 == NULL_DOUBLE || b0 == NULL_DOUBLE || b1 == NULL_DOUBLE) return;

    // After the swap e1 is the edge that starts later or, on equal starts, the one that ends
    // later. Edges spanning 0 to 5 and 3 to 8 thus become e1 = 3 to 8 and e2 = 0 to 5.
    const bool later = parm_less(a0, b0) || (parm_equal(a0, b0) && parm_less(a1, b1));
    if (later && !swapped) {
        glue_overlapping(e2, e1, list, reference, true);
        return;
    }
    // A gap lies between the edges: nothing is glued and both are listed unchanged.
    if (parm_less(b1, a0)) {
        add_to(list, e1);
        add_to(list, e2);
        return;
    }
    // The edges touch only end to start, so just the two vertices are glued, unless they are
    // already one, and both edges survive.
    if (parm_equal(b1, a0)) {
        if (r1.vertex[0] != r2.vertex[1]) MOD_g_glue_vertices(r1.vertex[0], r2.vertex[1], nullptr);
        add_to(list, e1);
        add_to(list, e2);
        return;
    }
    EDGE_s* g1 = e1;
    EDGE_s* g2 = e2;
    // e2 begins before e1, so its leading part is cut off and listed. For e1 = 3 to 8 and e2 = 0
    // to 5 the cut is at 3: 0 to 3 is listed and g2 becomes 3 to 5. The parts are picked by
    // vertex, as either may hold a given end.
    if (parm_less(b0, a0)) {
        EDGE_s* piece = nullptr;
        VERTEX_s* v = nullptr;
        MOD_split_edge_at_point(&piece, &v, e2, true, r1.at[0]);
        if (piece != nullptr) {
            add_to(list, edge_at_vertex(e2, piece, r2.vertex[0], true));
            g2 = edge_at_vertex(e2, piece, r2.vertex[1], true);
        }
    } else if (parm_less(a0, b0)) {
        ERR_report(module_name, file_label, routine, ERR_warning, 0,
                   "Edge ordering error : Ref. edge $=node, 2nd edge $=node", as_node(e1), as_node(e2));
    }
    // e1 runs on past e2, so its tail is cut off and listed. Continuing the example, the cut at 5
    // lists 5 to 8 and leaves g1 as 3 to 5, which matches g2.
    if (parm_less(b1, a1)) {
        EDGE_s* piece = nullptr;
        VERTEX_s* v = nullptr;
        MOD_split_edge_at_point(&piece, &v, e1, true, r2.at[1]);
        if (piece != nullptr) {
            add_to(list, edge_at_vertex(e1, piece, r1.vertex[1], true));
            g1 = edge_at_vertex(e1, piece, r1.vertex[0], true);
        }
    } else if (parm_less(a1, b1)) {
        // e2 reaches past e1, possibly at both ends. For e1 = 3 to 5 and e2 = 0 to 8, the first
        // cut left g2 as 3 to 8; this one cuts it at 5, lists 5 to 8 and keeps 3 to 5.
        if (parm_less(b0, a1)) {
            EDGE_s* piece = nullptr;
            VERTEX_s* v = nullptr;
            EDGE_s* before = g2;
            MOD_split_edge_at_point(&piece, &v, before, true, r1.at[1]);
            if (piece != nullptr) {
                EDGE_s* far = edge_at_vertex(before, piece, r2.vertex[1], true);
                add_to(list, far);
                // The split may leave the far end on the old edge or on the new piece, so the
                // middle part is whichever of the two was not listed.
                g2 = far == before ? piece : before;
            }
        } else {
            ERR_report(module_name, file_label, routine, ERR_warning, 0,
                       "Edge ordering error : Ref. edge $=node, 2nd edge $=node", as_node(e1), as_node(e2));
        }
    }
    if (g1 == nullptr || g2 == nullptr) return;
    // The sense is read from the ends of the trimmed edges, not from the curves: a shared or
    // meeting pair of like ends means the same direction. Otherwise they are glued as opposed, and
    // MOD_glue_edges checks the crosswise ends.
    const bool same = end_of(g1) == end_of(g2) || start_of(g1) == start_of(g2) ||
                      vertices_meet(end_of(g1), end_of(g2)) || vertices_meet(start_of(g1), start_of(g2));
    MOD_glue_edges(g1, g2, same, nullptr, nullptr);
    // g1 is the edge the other was glued onto, so it alone stands for the common stretch in the
    // list.
    add_to(list, g1);
}

}  // namespace

// Finds a tolerance for the vertex that will stand for one end of all the edges, 0 for the start
// and 1 for the end as seen from the common direction. `same` flips the choice for reversed edges,
// and same[0] counts for the first edge too.
double glue_vertex_tolerance(int end, EDGE_s* const* edges, const unsigned char* same, int n)
{
    std::vector<VERTEX_s*> vertices;
    vertices.reserve(static_cast<std::size_t>(std::max(n, 0)));
    for (int i = 0; i < n; ++i) {
        const bool at_entry = (same[i] != 0) == (end == 1);
        HALFEDGE_s* h = edges[i]->halfedge;
        VERTEX_s* v = at_entry ? h->vertex : h->other->vertex;
        if (v != nullptr) vertices.push_back(v);
    }
    // t is the largest vertex tolerance, never below the default. The centre is the mean of the
    // points, where a vertex shared by several edges counts once for each.
    double t = mod_tolerances::default_tolerance();
    bool any_tol = false;
    vector centre{0, 0, 0};
    int with_points = 0;
    for (VERTEX_s* v : vertices) {
        if (v->tolerance != NULL_DOUBLE) {
            any_tol = true;
            t = std::max(t, v->tolerance);
        }
        if (v->point != nullptr) {
            centre = centre + v->point->pvec;
            ++with_points;
        }
    }
    double d = 0;
    if (with_points > 0) {
        centre = (1.0 / with_points) * centre;
        for (VERTEX_s* v : vertices)
            if (v->point != nullptr) d = std::max(d, distance(centre, v->point->pvec));
    }
    // The spread is added unless both values are within half precision. Points 0.02 apart with
    // tolerances of 0.01 have their centre 0.01 from each, so when the sum applies t becomes 0.02.
    if (!RES_is_within_half_precision(t) || !RES_is_within_half_precision(d)) t += d;
    // Vertices are changed here only if one was already tolerant; the first then takes the whole
    // tolerance and the exact ones a small one. If all are exact, the value is just returned to
    // the caller.
    if (any_tol && !vertices.empty()) {
        MOD_set_vertex_tol(vertices[0], t);
        for (std::size_t i = 1; i < vertices.size(); ++i)
            if (vertices[i]->tolerance == NULL_DOUBLE) MOD_set_vertex_tol(vertices[i], 2 * RES_linear());
    }
    return t;
}

// Glues edges[1] onwards onto edges[0], then applies `tolerance` to the result. On success it
// returns 0 and an array whose first entry is edges[0], followed by any edges made while setting
// the tolerance. An empty set also returns 0, with a null array and a zero count.
int MOD_g_glue_edge_set(EDGE_s*** out, int* count, EDGE_s* const* edges, const unsigned char* same, int n,
                        double tolerance)
{
    *out = nullptr;
    *count = 0;
    if (n < 1) return 0;
    EDGE_s* first = edges[0];
    double ta = mod_tolerances::default_tolerance();
    double tb = ta;
    if (!is_ring(first)) {
        // Both vertex tolerances are worked out before the glue, while each edge still has its own
        // vertices to measure. A closed edge has one vertex, so tb keeps the default.
        ta = glue_vertex_tolerance(0, edges, same, n);
        if (start_of(first) != end_of(first)) tb = glue_vertex_tolerance(1, edges, same, n);
    }
    for (int i = 1; i < n; ++i) {
        HALFEDGE_s* fin = fin_in_loop(first);
        if (fin == nullptr) fin = fin_in_loop(edges[i]);
        // The ends are not matched here as MOD_glue_edges does, so the caller must pass edges that
        // belong together and correct `same` flags.
        EUL_g_glue_edges(first, edges[i], same[i] != 0, fin);
    }
    if (RES_is_within_half_precision(tolerance)) {
        *out = static_cast<EDGE_s**>(DS_alloc(static_cast<int>(sizeof(EDGE_s*)), current_frame, nullptr));
        (*out)[0] = first;
        *count = 1;
    } else {
        LIST_s* made = nullptr;
        const int r = MOD_set_edge_tol(&made, first, tolerance, true, true, true);
        // On failure the codes 4 and 6 become 2 and 1, and others become 3. The output stays null
        // with a zero count, yet the edges have already been glued.
        if (r != MOD_tol_done) {
            if (made != nullptr) LIS_free(made);
            return r == 4 ? 2 : r == 6 ? 1 : 3;
        }
        const int extra = made != nullptr ? made->list_length : 0;
        *out = static_cast<EDGE_s**>(DS_alloc(static_cast<int>(sizeof(EDGE_s*)) * (extra + 1), current_frame, nullptr));
        (*out)[0] = first;
        // List entries are numbered from 1 and fill the slots after the first edge; two made edges
        // give a count of 3.
        if (extra > 0) LIS_read_entries(*out + 1, made, 1, extra);
        *count = extra + 1;
        if (made != nullptr) LIS_free(made);
    }
    if (!RES_is_within_half_precision(ta)) MOD_set_vertex_tol(start_of(first), ta);
    if (!RES_is_within_half_precision(tb)) MOD_set_vertex_tol(end_of(first), tb);
    if (!RES_is_within_half_precision(ta) || !RES_is_within_half_precision(tb) ||
        !RES_is_within_half_precision(tolerance)) {
        // Runs once the edge and vertex tolerances are in place, because it recomputes from them.
        // A ring has no vertices, hence the null tests.
        if (VERTEX_s* e = end_of(first)) EUL_recompute_vertex_tolerance(e);
        if (VERTEX_s* s = start_of(first)) EUL_recompute_vertex_tolerance(s);
    }
    return 0;
}
