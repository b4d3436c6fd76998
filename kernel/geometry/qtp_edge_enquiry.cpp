// Edge enquiries built on the edge curves: a point against an edge (its
// interior or a vertex), a cvec against the edge's bounds, tangency of two
// edges at a vertex, the convexity class of an edge, the chain of edges
// continuing an edge smoothly, and whether two edges coincide.
//
// A null vertex or edge tolerance counts as half the session linear
// resolution. Copies of curves made to turn them along a halfedge live in
// the current temporary frame. Walks over vertex and loop rings are bounded
// by the ring walkers of this module.
#include "kernel/geometry/qtp.h"

#include "kernel/data/gds_copy.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/box.h"
#include "kernel/geometry/qcs.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <utility>
#include <vector>

namespace {

constexpr const char* module_name = "QTP";
constexpr const char* file_label = "QTP_EDGE";

// `BODY.body_type` values.
constexpr int solid_body = 1;
constexpr int sheet_body = 3;

double or_half_session(double tolerance) { return tolerance == NULL_DOUBLE ? 0.5 * RES_session_linear() : tolerance; }

double distance(vector a, vector b)
{
    const vector d = a - b;
    return std::sqrt(dot(d, d));
}

// A halfedge's `vertex` is the one it runs into, so the edge's own halfedge gives the end of the
// edge.
VERTEX_s* end_vertex(const EDGE_s* edge) { return edge->halfedge != nullptr ? edge->halfedge->vertex : nullptr; }
// The other halfedge runs the opposite way and so ends where the edge starts. An edge without a
// second halfedge has no start vertex here, though it may still have an end vertex.
VERTEX_s* start_vertex(const EDGE_s* edge)
{
    return edge->halfedge != nullptr && edge->halfedge->other != nullptr ? edge->halfedge->other->vertex : nullptr;
}

// The halfedges at the vertex, along `next_at_vx`, bounded by the number
// of nodes the store could hold in a ring: a ring that does not end is cut.
std::vector<HALFEDGE_s*> halfedges_at_vertex(VERTEX_s* vertex)
{
    std::vector<HALFEDGE_s*> out;
    constexpr std::size_t limit = 1 << 20;
    for (HALFEDGE_s* h = vertex->halfedge; h != nullptr && out.size() < limit; h = h->next_at_vx) {
        // A closed ring stops when its first entry comes round again, an open list at null. A ring
        // that rejoins anywhere but at its front runs on to the limit of 1048576 entries.
        if (!out.empty() && h == out.front()) break;
        out.push_back(h);
    }
    return out;
}

}  // namespace

// Compares c with the two vertices only. The interior answer means that neither vertex is within
// reach, not that c was found on the curve, so the caller has to know that already. The start is
// tried first and wins when both are in reach.
int QTP_cvec_vertex_of_edge(VERTEX_s** vertex, const cvec* c, EDGE_s* edge)
{
    *vertex = nullptr;
    bool sense = true;
    if (QTP_unbounded_curve_of_edge(&sense, edge) == nullptr) return QTP_on_edge_no_geometry;
    const double half = 0.5 * RES_linear();
    for (VERTEX_s* v : {start_vertex(edge), end_vertex(edge)}) {
        if (v == nullptr || v->point == nullptr) continue;
        // The two allowances add up: a vertex of tolerance 0.01 reaches 0.01 plus half of
        // RES_linear().
        if (distance(c->pvec, v->point->pvec) <= or_half_session(v->tolerance) + half) {
            *vertex = v;
            return QTP_on_edge_vertex;
        }
    }
    return QTP_on_edge_interior;
}

// Tries the box, then the vertices, then the curve. A point near a vertex can lie on the curve as
// well, so the vertices have to come before the curve or such a point would be answered as
// interior.
int QTP_pvec_on_edge(VERTEX_s** vertex, vector point, double tolerance, EDGE_s* edge)
{
    *vertex = nullptr;
    const double t = tolerance == NULL_DOUBLE ? 0.5 * RES_linear() : tolerance;
    box edge_box;
    const int status = BOX_topol_item(&edge_box, reinterpret_cast<node*>(edge), 0);
    // The box serves only to turn away distant points early. With any other status there is no box
    // to go by, and the tests below decide alone.
    if (status == 0 || status == 1 || status == 2) {
        for (interval* i : {&edge_box.x, &edge_box.y, &edge_box.z}) {
            i->low -= t;
            i->high += t;
        }
        if (!COI_pvec_in_box(point, edge_box, NULL_DOUBLE)) return QTP_on_edge_off;
    }
    VERTEX_s* end = end_vertex(edge);
    VERTEX_s* start = start_vertex(edge);
    if (end != nullptr || start != nullptr) {
        // Both vertices are checked before either distance is taken, so the tests below can read
        // `point` without a check of their own.
        for (VERTEX_s* v : {end, start})
            if (v != nullptr && v->point == nullptr) return QTP_on_edge_no_geometry;
        if (end != nullptr && distance(point, end->point->pvec) <= t + or_half_session(end->tolerance)) {
            *vertex = end;
            return QTP_on_edge_vertex;
        }
        // On a closed edge both ends are one vertex, which the test above has already turned down.
        if (start != nullptr && start != end &&
            distance(point, start->point->pvec) <= t + or_half_session(start->tolerance)) {
            *vertex = start;
            return QTP_on_edge_vertex;
        }
    }
    bool sense = true;
    cvec s{};
    cvec e{};
    const bounded_curve curve = QTP_bcurve_of_edge(&sense, &s, &e, edge, false);
    if (curve.start == nullptr) return QTP_on_edge_no_geometry;
    cvec on{};
    // Point and edge allowances add up: t of 0.001 and an edge tolerance of 0.01 give 0.011.
    if (COI_pvec_cvecs_apprx(&on, point, curve.start, curve.end, t + or_half_session(edge->tolerance)))
        return QTP_on_edge_interior;
    return QTP_on_edge_off;
}

// Answers 4 when the edge has no curve, 3 at a vertex, 2 when c lies outside the bounds and 1
// otherwise. `vertex` is set only with the answer 3.
int QTP__point_on_edge_bcurve(VERTEX_s** vertex, cvec* c, EDGE_s* edge)
{
    *vertex = nullptr;
    bool sense = true;
    cvec s{};
    cvec e{};
    const bounded_curve curve = QTP_bcurve_of_edge(&sense, &s, &e, edge, false);
    if (curve.start == nullptr) return 4;
    // The ends are taken by value, so turning them round below changes these local records and not
    // the ones `curve` points to.
    cvec start = *curve.start;
    cvec end = *curve.end;
    if (!sense) {
        // A reversed copy with the ends exchanged runs along the edge; the
        // edge's own curve is left as it is.
        node* copy = GDS_plagiarize(start.curve, 0);
        // Both ends must refer to the same copy, since together they describe one bounded curve.
        start.curve = end.curve = copy;
        void* pair[2] = {&start, &end};
        GDS_flip_and_swap(pair);
        std::swap(start, end);
    }
    const double half = 0.5 * RES_linear();
    VERTEX_s* first = start_vertex(edge);
    VERTEX_s* last = end_vertex(edge);
    // The distance is measured to the end of the curve, not to the vertex's point; the point only
    // has to exist. This relies on `start` lying at the edge's start, which the exchange above
    // ensures for a reversed curve.
    if (first != nullptr && first->point != nullptr &&
        distance(c->pvec, start.pvec) <= half + or_half_session(first->tolerance)) {
        *vertex = first;
        return 3;
    }
    if (last != nullptr && last->point != nullptr &&
        distance(c->pvec, end.pvec) <= half + or_half_session(last->tolerance)) {
        *vertex = last;
        return 3;
    }
    cvec m = *c;
    // A parameter belongs to the curve it was found on. When c names another curve, which is
    // certain after a reversal because the copy is new, its parameter is dropped and only the
    // position is kept.
    if (m.curve != start.curve) m.curve = start.curve, m.t = NULL_DOUBLE;
    return QCU_cvec_outside_bcurve(&m, &start, &end) == 1 ? 2 : 1;
}

// Gives the ends in the direction of the halfedge, from its own curve or, failing that, from its
// partner's with the sense inverted. On false the outputs are untouched. The curve in the results
// may be a temporary copy, so they must not be kept beyond the current frame.
bool QTP__halfedge_ends(cvec* start, cvec* end, HALFEDGE_s* halfedge)
{
    bool along = true;
    cvec s{};
    cvec e{};
    bounded_curve curve = QTP_bcurve_of_halfedge(&along, &s, &e, halfedge, true);
    if (curve.start == nullptr && halfedge->other != nullptr) {
        curve = QTP_bcurve_of_halfedge(&along, &s, &e, halfedge->other, false);
        along = !along;
    }
    if (curve.start == nullptr) return false;
    if (along) {
        *start = *curve.start;
        *end = *curve.end;
        return true;
    }
    // The copy's sense is flipped and the ends change places, each keeping its own parameter. A
    // curve running from t = 0 to t = 1 against the halfedge comes out with its start at t = 1 and
    // its end at t = 0.
    node* copy = GDS_plagiarize(curve.start->curve, 0);
    GDS_flip_sense(copy);
    *start = {copy, curve.end->pvec, curve.end->t};
    *end = {copy, curve.start->pvec, curve.start->t};
    return true;
}

// Both tangents are taken where the halfedges run into the vertex. Two edges that continue each
// other smoothly therefore have opposite tangents: (1,0,0) and (-1,0,0) give sine 0 and dot
// product -1, which is a 1 when `same_direction` is false. With `same_direction` true, only edges
// leaving the vertex on the same side pass.
int QTP__two_edge_tangent(HALFEDGE_s* first, HALFEDGE_s* second, double angle, bool same_direction)
{
    cvec s1{}, e1{}, s2{}, e2{};
    if (!QTP__halfedge_ends(&s1, &e1, first) || !QTP__halfedge_ends(&s2, &e2, second)) {
        ERR_report(module_name, file_label, "QTP__two_edge_tangent", ERR_mild_internal, 0,
                   "failed to find tangent at end of edge");
        return 0;
    }
    vector t1{};
    vector t2{};
    if (QCU_handed_tangent(&t1, &e1, false) != 0 || QCU_handed_tangent(&t2, &e2, false) != 0) {
        ERR_report(module_name, file_label, "QTP__two_edge_tangent", ERR_mild_internal, 0,
                   "failed to find tangent at end of edge");
        return 0;
    }
    if (first->vertex == nullptr || first->vertex != second->vertex) return 0;
    t1 = MAT_normalise(t1);
    t2 = MAT_normalise(t2);
    const double r = RES_linear();
    const vector c = cross(t1, t2);
    const double sine = std::sqrt(dot(c, c));
    // The sine is blind to direction, so opposite tangents count as parallel too. An angle of 0.1
    // admits sines below about 0.0998 plus r; a null or tiny angle leaves r alone.
    const bool parallel = angle != NULL_DOUBLE && angle > 1e-11 ? sine < r + std::fabs(std::sin(angle)) : sine <= r;
    if (!parallel) return 0;
    const double d = dot(t1, t2);
    // With an angle close to a right angle even perpendicular tangents pass the sine test, and a
    // dot product near zero has no sign to go by.
    if (std::fabs(d) <= r) return 0;
    return (same_direction && d > 0) || (!same_direction && d < 0) ? 1 : 0;
}

// Answers 2 when the chosen ends do not share a vertex, otherwise 1 or 0 for tangent or not.
// `pick` returns the halfedge that runs into the chosen end, as the tangent test expects.
int QTP_edges_tangent_at_vertex(EDGE_s* first, bool first_end, EDGE_s* second, bool second_end)
{
    auto pick = [](EDGE_s* e, bool at_end) -> HALFEDGE_s* {
        if (e->halfedge == nullptr) return nullptr;
        return at_end ? e->halfedge : e->halfedge->other;
    };
    HALFEDGE_s* h1 = pick(first, first_end);
    HALFEDGE_s* h2 = pick(second, second_end);
    if (h1 == nullptr || h2 == nullptr || h1->vertex == nullptr || h1->vertex != h2->vertex) return 2;
    return QTP__two_edge_tangent(h1, h2, 0.0, false);
}

QTP_convexity_enum QTP__edge_convexity(HALFEDGE_s* halfedge)
{
    HALFEDGE_s* partner = halfedge->other;
    cvec s1{}, e1{}, s2{}, e2{};
    int result = 11;
    const bool ends = QTP__halfedge_ends(&s1, &e1, halfedge);
    if (partner != nullptr) QTP__halfedge_ends(&s2, &e2, partner);
    const FACE_s* f1 = halfedge->loop != nullptr ? halfedge->loop->face : nullptr;
    const FACE_s* f2 = partner != nullptr && partner->loop != nullptr ? partner->loop->face : nullptr;
    if (ends && f1 != nullptr && f2 != nullptr && f1->surface != nullptr && f2->surface != nullptr) {
        EDGE_s* edge = halfedge->edge;
        // Twice x goes to the classification: 0.02 for an edge of tolerance 0.01, and one full
        // session resolution for an edge without a tolerance.
        const double x = edge != nullptr ? or_half_session(edge->tolerance) : 0.5 * RES_session_linear();
        bool start_tangent = false;
        bool end_tangent = false;
        // The classification writes the first piece of the edge into the
        // caller's record (and chains any further pieces behind it).
        convexity_piece first_piece{};
        result = QCS_convexity(&start_tangent, &end_tangent, &first_piece, f1->surface, f1->sense == '-', f2->surface,
                               f2->sense == '-', &s1, &e1, nullptr, 2 * x, true);
        if (result > 11) return QTP__cvx_rubber;
    }
    // The initial 11 survives when an end, a face or a surface is lacking, and falls through to
    // the error answer.
    switch (result) {
    case 1:
    case 3:
    case 7: return QTP__concave;
    case 4:
    case 5: return QTP__tangent;
    case 8:
    case 9: return QTP__cvx_unknown;
    case 10: return QTP__cvx_variable;
    case 0:
    case 2:
    case 6: return QTP__convex;
    default: return QTP__cvx_error;
    }
}

// Answers 1 for a chain grown normally, 2 when the edge's convexity varies along it and 3 when its
// convexity cannot be had. The list is created in every case and holds at least the edge itself.
int QTP_smooth_edge_chain(LIST_s** list, EDGE_s* edge, double angle, bool same_convexity)
{
    *list = LIS_create(LIS_pointer_type, LIS_temporary);
    int result = 1;
    QTP_convexity_enum convexity = QTP__cvx_unknown;
    if (same_convexity) {
        BODY_s* body = nullptr;
        if (edge->owner != nullptr && DS_node_type(edge->owner) == BODY_nt) body = reinterpret_cast<BODY_s*>(edge->owner);
        else if (edge->owner != nullptr && DS_node_type(edge->owner) == SHELL_nt) {
            auto* shell = reinterpret_cast<SHELL_s*>(edge->owner);
            if (shell->region != nullptr) body = shell->region->body;
        }
        // The convexity is read from the face of a loop, so a halfedge that lies in one is needed,
        // whichever side it is on.
        HALFEDGE_s* in_loop = nullptr;
        if (edge->halfedge != nullptr && edge->halfedge->loop != nullptr) in_loop = edge->halfedge;
        else if (edge->halfedge != nullptr && edge->halfedge->other != nullptr && edge->halfedge->other->loop != nullptr)
            in_loop = edge->halfedge->other;
        if (body == nullptr || (body->body_type != solid_body && body->body_type != sheet_body) || in_loop == nullptr) {
            result = 3;
        } else {
            convexity = QTP__edge_convexity(in_loop);
            if (convexity == QTP__cvx_error) result = 3;
            else if (convexity == QTP__cvx_variable) result = 2;
        }
    }
    LIS_append_pointer(*list, edge);
    if (result != 1 || edge->halfedge == nullptr) return result;

    // Grows the chain from the edge through the vertex at the end of
    // `arriving` (a halfedge of the current edge ending at that vertex).
    auto grow = [&](HALFEDGE_s* arriving) {
        const int cap = 1 << 20;
        for (int step = 0; step < cap && arriving != nullptr && arriving->vertex != nullptr; ++step) {
            EDGE_s* current = arriving->edge;
            HALFEDGE_s* found = nullptr;
            int count = 0;
            for (HALFEDGE_s* h : halfedges_at_vertex(arriving->vertex)) {
                // Skipping by edge also leaves out the current edge's second halfedge, which meets
                // the same vertex when the edge is closed.
                if (h->edge == nullptr || h->edge == current) continue;
                if (QTP__two_edge_tangent(arriving, h, angle, false) != 1) continue;
                if (same_convexity) {
                    HALFEDGE_s* side = h->loop != nullptr ? h : h->other;
                    if (side == nullptr || side->loop == nullptr || QTP__edge_convexity(side) != convexity) continue;
                }
                // Edges are counted rather than halfedges: the second halfedge of the edge just
                // found adds nothing.
                if (found == nullptr || found->edge != h->edge) ++count;
                found = h;
            }
            // The chain goes on only where the continuation is unique. Two smooth candidates at a
            // vertex stop it just as none does.
            if (count != 1) return;
            // Meeting an edge already listed means the chain has closed on itself; without this
            // test it would go round until the cap.
            if (LIS_index_of_entry(*list, 1, &found->edge) != NULL_INT) return;
            LIS_append_pointer(*list, found->edge);
            // Continue from the far end of the new edge.
            arriving = found->other;
            if (arriving == nullptr || arriving->vertex == nullptr) return;
            // A closed edge comes back to the vertex it was entered by, so there is no far end to
            // go on from.
            if (arriving->vertex == found->vertex) return;
        }
    };
    // The far side of the end is listed first, then that of the start, each outward from the edge.
    // From c in a smooth run a, b, c, d, e, with d at its end, the list is c, d, e, b, a, so it is
    // not in order along the run.
    if (end_vertex(edge) != nullptr) grow(edge->halfedge);
    if (start_vertex(edge) != nullptr) grow(edge->halfedge->other);
    return result;
}

bool QTP_edges_coincide(EDGE_s* first, EDGE_s* second, bool circle_check)
{
    auto test = [&](EDGE_s* a, EDGE_s* b, bool null_first_mid) {
        bool sa = true, sb = true;
        tol_cvec a0{}, a1{}, b0{}, b1{};
        tol_bounded_curve ca{};
        tol_bounded_curve cb{};
        if (QTP_tol_bcurve_of_edge(&ca, &sa, &a0, &a1, a, false) == nullptr) return false;
        if (QTP_tol_bcurve_of_edge(&cb, &sb, &b0, &b1, b, false) == nullptr) return false;
        // In the circle check this also decides the tolerance used at the end: a circle in `ca`
        // goes there with a null one, a circle in `cb` with its own.
        if (null_first_mid) ca.mid_tol = NULL_DOUBLE;
        const int answer = COI_bcurve_bcurve_apprx(&ca, &cb);
        if (answer != 0 && answer != 1) return false;
        if (!circle_check) return true;
        if (a->tolerance != NULL_DOUBLE || b->tolerance != NULL_DOUBLE || a->curve == nullptr || b->curve == nullptr)
            return true;
        EDGE_s* b_edge = nullptr;
        tol_bounded_curve* circle = nullptr;
        if (DS_node_type(a->curve) == B_CURVE_nt && DS_node_type(b->curve) == CIRCLE_nt) b_edge = a, circle = &cb;
        else if (DS_node_type(b->curve) == B_CURVE_nt && DS_node_type(a->curve) == CIRCLE_nt) b_edge = b, circle = &ca;
        if (b_edge == nullptr) return true;
        const std::vector<HALFEDGE_s*> ring = QTP__edge_ring(b_edge);
        // The surface test applies only to an edge with two halfedges of which exactly one is in a
        // loop. Anything else keeps the answer already reached by the curves.
        if (ring.size() != 2) return true;
        HALFEDGE_s* looped = nullptr;
        int in_loops = 0;
        for (HALFEDGE_s* h : ring)
            if (h->loop != nullptr) ++in_loops, looped = h;
        if (in_loops != 1 || looped->loop->face == nullptr || looped->loop->face->surface == nullptr) return true;
        return COI_bcurve_surface_apprx(circle, looped->loop->face->surface, circle->mid_tol, 0);
    };
    // The test treats its two edges differently, so it has to hold both ways round.
    return test(first, second, circle_check) && test(second, first, circle_check);
}
