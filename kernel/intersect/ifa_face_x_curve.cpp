// IFA_FACE_X_CURVE: where a bounded piece of curve lies on a face. The
// face's loops are walked, each vertex and each edge whose box meets the
// curve's box is tested against the piece, the points where the curve meets
// the boundary go into the problem's ring as ecvecs, and the ring is then
// ordered and paired into intervals (ifa_intervals.cpp).
//
// Invariants: the problem's ok flag only ever goes from 1 to 0, and a
// cleared flag fails the whole intersection; nothing here unwinds except
// the errors of the routines called; every walk over a loop, a face's
// loops or the ring is bounded, so a corrupt loop that never comes back to
// its first halfedge fails the intersection instead of hanging it.
#include "kernel/intersect/ifa.h"

#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/box.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/interface/init.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/icc.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module = "IFA";
constexpr const char* file = "IFA_FACE_X_CURVE";

node* as_node(void* p) { return static_cast<node*>(p); }

// A null list counts as empty, so callers can pass their optional lists straight in. The address
// of the pointer is handed over because the entry to look for is the pointer value itself.
bool in_list(LIST_s* list, const void* pointer)
{
    return list != nullptr && LIS_index_of_entry(list, 1, &pointer) != NULL_INT;
}

// The most halfedges a loop, or loops a face, may have before the walk
// takes it for corrupt.
constexpr int walk_limit = 1 << 22;

}  // namespace

// The start is tried first, so a point in reach of both ends is given as the start. The test is
// strict: a point exactly at the tolerance from both ends is in the middle. When the ends coincide
// neither can be told from the other, and the whole piece counts as middle.
IFA_curve_position IFA__curve_position(const IFA_problem_t* problem, vector point, double tolerance)
{
    if (problem->ends_coincide) return IFA_middle_curve;
    if (IFA__squared_distance(point, problem->start->pvec) < tolerance * tolerance) return IFA_start_curve;
    if (IFA__squared_distance(point, problem->end->pvec) >= tolerance * tolerance) return IFA_middle_curve;
    return IFA_end_curve;
}

// The match is by vertex identity, not by position. Other routines use this to ask whether a
// vertex is already recorded. The count bounds the walk because the ring's links need not end in
// null.
IFA_e* IFA__ecvec_at_vertex(const IFA_problem_t* problem, const VERTEX_s* vertex)
{
    IFA_e* e = problem->ring_head;
    for (int k = 0; e != nullptr && k < problem->ring_count; ++k, e = e->ring_next)
        if (e->vertex == vertex) return e;
    return nullptr;
}

// The distance is taken to the curve's side of each ecvec, not the edge's side. The first one in
// ring order within the distance is returned, which need not be the nearest.
IFA_e* IFA__ecvec_near_point(const IFA_problem_t* problem, vector point, double distance)
{
    IFA_e* e = problem->ring_head;
    for (int k = 0; e != nullptr && k < problem->ring_count; ++k, e = e->ring_next)
        if (IFA__squared_distance(e->curve_cvec.pvec, point) < distance * distance) return e;
    return nullptr;
}

// ===========================================================================
// Edge tests
// ===========================================================================

namespace {

// What the tests need to know of one halfedge's edge, gathered once by build_edge_data. start_cvec
// and end_cvec point into bstart and bend of the same record, so a copy of the record would still
// point into the first one; pass it by reference.
struct edge_data {
    HALFEDGE_s* halfedge;
    EDGE_s* edge;
    VERTEX_s* start_vertex;
    VERTEX_s* end_vertex;
    vector start_point;
    vector end_point;
    cvec* start_cvec;  // the halfedge curve's cvec at the start vertex
    cvec* end_cvec;
    double edge_tol;
    double start_tol;
    double end_tol;
    cvec bstart;
    cvec bend;
    bool has_bcurve;
    bool sense;      // the flag of `QTP_bcurve_of_halfedge`
    // Sense '+' with flag true agrees, and so does '-' with flag false; the two mixed cases do
    // not.
    bool agreement;  // the halfedge's sense '+' agrees with that flag
    bool seam;
};

constexpr vector null_vector{NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE};

// build_edge_data also calls this for an edge without vertices. The null coordinates are no
// position, so a later distance test has to check the vertex pointer before it uses the point.
vector vertex_point(const VERTEX_s* v) { return v != nullptr && v->point != nullptr ? v->point->pvec : null_vector; }

bool loop_in_face(const LOOP_s* loop, const FACE_s* face) { return loop != nullptr && loop->face == face; }

// Whether another halfedge of the halfedge's edge lies in a loop of the face.
bool is_seam(HALFEDGE_s* halfedge, FACE_s* face)
{
    // The halfedges of one edge are chained through other. The walk stops on coming back to the
    // halfedge, on a null link or at the limit, so a broken chain cannot hang it.
    HALFEDGE_s* h = halfedge->other;
    for (int k = 0; h != nullptr && h != halfedge && k < walk_limit; ++k, h = h->other)
        if (loop_in_face(h->loop, face)) return true;
    return false;
}

void build_edge_data(edge_data* d, HALFEDGE_s* halfedge, FACE_s* face)
{
    *d = {};
    d->halfedge = halfedge;
    d->edge = halfedge->edge;
    // The edge's first halfedge fixes which vertex is the start and which the end, so each
    // halfedge of the edge gets the same answer whichever way it runs itself. The first halfedge's
    // vertex is the end, and the vertex of the one after it round the edge is the start.
    HALFEDGE_s* first = d->edge->halfedge != nullptr ? d->edge->halfedge : halfedge;
    d->end_vertex = first->vertex;
    d->start_vertex = first->other != nullptr ? first->other->vertex : nullptr;
    d->start_point = vertex_point(d->start_vertex);
    d->end_point = vertex_point(d->end_vertex);
    // Unset tolerances become half the precision here, and an absent vertex borrows the edge's
    // tolerance, so later sums of tolerances always have real numbers to work on.
    d->edge_tol = IFA__tolerance_or(d->edge->tolerance, IFA__half_precision());
    d->start_tol = d->start_vertex != nullptr ? IFA__tolerance_or(d->start_vertex->tolerance, IFA__half_precision()) : d->edge_tol;
    d->end_tol = d->end_vertex != nullptr ? IFA__tolerance_or(d->end_vertex->tolerance, IFA__half_precision()) : d->edge_tol;
    bool sense = true;
    const bounded_curve b = QTP_bcurve_of_halfedge(&sense, &d->bstart, &d->bend, halfedge, true);
    // The ends are copied into the record only when the bounded curve is complete. test_edge and
    // end_edge check this flag first and clear ok when it is false.
    d->has_bcurve = b.start != nullptr && b.end != nullptr && b.start->curve != nullptr;
    if (d->has_bcurve) {
        d->bstart = *b.start;
        d->bend = *b.end;
    }
    d->sense = sense;
    d->agreement = (halfedge->sense == '+') == sense;
    d->seam = is_seam(halfedge, face);
    // The bounded curve runs along the edge's curve from the edge's start.
    d->start_cvec = &d->bstart;
    d->end_cvec = &d->bend;
}

// Both curves may be off by their own tolerance, so the two add up: an edge at 0.001 and a curve
// at 0.002 are tested at 0.003.
double test_tolerance(const edge_data& d, const IFA_problem_t* problem) { return d.edge_tol + problem->tolerance; }

// This looks at the edge's own tolerance and not at edge_tol, because build_edge_data has already
// replaced an unset value there and the difference could no longer be seen.
bool tolerant_mode(const edge_data& d, const IFA_problem_t* problem)
{
    return IFA__is_set(d.edge->tolerance) || !RES_is_within_half_precision(problem->tolerance);
}

tol_cvec tolerant(const cvec& c, double tolerance) { return {c.curve, c.pvec, c.t, tolerance, c.pvec}; }

// Makes the single point interval that settles a problem.
IFA_i* IFA__make_point_interval(IFA_problem_t* problem, IFA_i** result, const edge_data& d, const cvec* edge_cvec,
                                const cvec* curve_cvec)
{
    // The ring is emptied first: a point interval settles the whole problem, so ends found on
    // earlier edges no longer count, and the ring is left with just the two made below.
    problem->ring_head = nullptr;
    problem->ring_count = 0;
    VERTEX_s* vertex = nullptr;
    // The point is tied to a vertex when it lies within the edge's plus that vertex's tolerance.
    // The start is tried first and wins when both are in reach.
    if (d.start_vertex != nullptr && IFA__within(edge_cvec->pvec, d.start_point, d.edge_tol + d.start_tol))
        vertex = d.start_vertex;
    else if (d.end_vertex != nullptr && IFA__within(edge_cvec->pvec, d.end_point, d.edge_tol + d.end_tol))
        vertex = d.end_vertex;
    // The upper end is a copy of the lower, so both carry the same edge and curve points and
    // differ in their interval type. The copy is taken before the links and the interval are set.
    IFA_e* lower = IFA_new_ecvec(d.halfedge, vertex, edge_cvec, curve_cvec, IFA_middle_curve, IFA_contact_point);
    lower->interval_type = IFA_start_p;
    IFA_e* upper = IFA_copy_ecvec(lower);
    upper->interval_type = IFA_end_p;
    lower->tolerance = IFA__ecvec_tol(problem, lower);
    upper->tolerance = IFA__ecvec_tol(problem, upper);
    IFA_link_ecvec(problem, problem->ring_head, upper);
    IFA_link_ecvec(problem, problem->ring_head, lower);
    IFA_i* interval = IFA_new_interval();
    interval->face = problem->face;
    interval->curve = lower->curve_cvec.curve;
    interval->lower = lower;
    interval->upper = upper;
    lower->interval = upper->interval = interval;
    interval->type = IFA_point;
    interval->curve_tolerance = problem->tolerance;
    const double length = std::sqrt(IFA__squared_distance(problem->start->pvec, problem->end->pvec));
    // A piece longer than both tolerances would stick out of its point interval, so the interval's
    // tolerance is raised to the chord plus half the linear resolution. With a chord of 0.004, a
    // curve tolerance of 0.001 and an edge tolerance of 0.002 it is raised; with an edge tolerance
    // of 0.005 it stays at 0.001.
    if (length > interval->curve_tolerance && length > d.edge_tol) {
        interval->curve_tolerance = length + 0.5 * RES_linear();
        lower->tolerance = std::max(lower->tolerance, interval->curve_tolerance);
        upper->tolerance = std::max(upper->tolerance, interval->curve_tolerance);
    }
    lower->interval_ctol = upper->interval_ctol = interval->curve_tolerance;
    *result = interval;
    return interval;
}

// The zero-length rule of the tolerant mode: 2 after a point interval was
// made, 0 when the piece is not short or lies on no part of the edge, -1
// when the piece is not short.
int zero_length_rule(IFA_problem_t* problem, IFA_i** result, const edge_data& d, const char* routine)
{
    cvec s = *problem->start, e = *problem->end;
    const double ttol = test_tolerance(d, problem);
    // Callers return any answer from 0 up and go on with the full tests only on -1, so this exit
    // is the one that lets the edge be intersected.
    if (!QCU_short_curve(&s, &e, 0.5 * ttol, 0.5 * ttol, 0.5 * ttol, nullptr, nullptr, true)) return -1;
    // The escape prints a bounded curve record, passed by its address.
    const bounded_curve piece{problem->start, problem->end};
    ERR_report(module, file, routine, ERR_warning, 0,
               "$=bounded_curve is zero length w.r.t etol+ctol $f - make point interval",
               static_cast<const void*>(&piece), ttol);
    cvec on_edge{};
    // The piece's start is tried before its end. Either one lying on the edge is enough, since the
    // piece is too short to tell the two apart.
    if (COI_pvec_cvecs_apprx(&on_edge, problem->start->pvec, &d.bstart, &d.bend, ttol)) {
        IFA__make_point_interval(problem, result, d, &on_edge, problem->start);
        return 2;
    }
    if (COI_pvec_cvecs_apprx(&on_edge, problem->end->pvec, &d.bstart, &d.bend, ttol)) {
        IFA__make_point_interval(problem, result, d, &on_edge, problem->end);
        return 2;
    }
    // The piece is short but neither of its ends is in reach of the edge. The edge then adds
    // nothing, and the caller stops testing it.
    return 0;
}

// Ends made by `process_coincidence`, rung together at its close.
struct coincidence_ends {
    // The index follows the edge: 0 for its start vertex, 1 for its end vertex. Entries for which
    // nothing was made stay null and are passed over when the ends are linked.
    IFA_e* at_vertex[2];
    IFA_e* at_start;
    IFA_e* at_end;
};

// The sense of a coincident stretch from the tangents at a point on both.
bool coincidence_sense_at(unsigned char* type, const cvec& on_curve, const cvec& on_edge, const edge_data& d)
{
    if (on_curve.curve == nullptr || on_edge.curve == nullptr) return false;
    // When either point does not classify as 3, or a tangent cannot be had, the type is left
    // untouched and false is returned, so the caller can try the next end.
    if (QCU_classify_pvec_at_ends(on_curve.pvec, on_curve.curve) != 3) return false;
    if (QCU_classify_pvec_at_ends(on_edge.pvec, on_edge.curve) != 3) return false;
    cvec c = on_curve, e = on_edge;
    vector tc{}, te{};
    if (QCU_tangent(&tc, &c) != 0 || QCU_tangent(&te, &e) != 0) return false;
    // With agreement true, tangents pointing the same way give IFA_coincident and opposed ones
    // IFA_coincident_reversed. With agreement false the two swap, because the halfedge then runs
    // against the edge's bounded curve.
    const bool same_way = dot(tc, te) > 0;
    *type = same_way == d.agreement ? IFA_coincident : IFA_coincident_reversed;
    return true;
}

// The curve runs along the edge between some points: rings the ends of the
// stretch and answers 0, or 1 or 2 after settling the problem with a point
// interval.
int process_coincidence(IFA_problem_t* problem, IFA_i** result, const edge_data& d)
{
    // Vertex tests here use the larger of the two tolerances plus the vertex's own, not the sum of
    // all three: an edge at 0.001, a curve at 0.003 and a vertex at 0.002 give a reach of 0.005.
    const double f = std::max(d.edge_tol, problem->tolerance);
    const vector sp = problem->start->pvec, ep = problem->end->pvec;
    const auto near = [&](VERTEX_s* v, vector p, double vtol) { return v != nullptr && IFA__within(vertex_point(v), p, f + vtol); };

    // A piece with distinct ends that both fall at one vertex is too small to give a stretch along
    // the edge, so it becomes a point there. A closed piece is left out, since its two ends would
    // meet at a vertex whatever its size.
    if (!problem->ends_coincide) {
        VERTEX_s* both = nullptr;
        const cvec* at = nullptr;
        if (near(d.start_vertex, sp, d.start_tol) && near(d.start_vertex, ep, d.start_tol)) {
            both = d.start_vertex;
            at = d.start_cvec;
        } else if (near(d.end_vertex, sp, d.end_tol) && near(d.end_vertex, ep, d.end_tol)) {
            both = d.end_vertex;
            at = d.end_cvec;
        }
        if (both != nullptr) {
            ERR_report(module, file, "process_coincidence", ERR_warning, 0,
                       "Miniscule curve found at $node - make point intl", both);
            IFA__make_point_interval(problem, result, d, at, problem->start);
            return 1;
        }
    }

    coincidence_ends made{};
    VERTEX_s* vertices[2] = {d.start_vertex, d.end_vertex};
    cvec* vertex_cvecs[2] = {d.start_cvec, d.end_cvec};
    for (int k = 0; k < 2; ++k) {
        // On a closed edge both entries name the same vertex, and the second is skipped so that
        // the vertex is not recorded twice.
        if (vertices[k] == nullptr || (k == 1 && vertices[1] == vertices[0])) continue;
        // A vertex already in the ring gets a second ecvec tied to this halfedge. It takes the
        // curve point and position of the existing one, so both stand at the same place on the
        // curve; its type is filled in at the close.
        if (IFA_e* existing = IFA__ecvec_at_vertex(problem, vertices[k]); existing != nullptr)
            made.at_vertex[k] = IFA_new_ecvec(d.halfedge, vertices[k], vertex_cvecs[k], &existing->curve_cvec,
                                              existing->curve_position, IFA_unset_ecvec);
    }

    // Makes the ecvec for one end of the piece. Null means there is nothing to add: the end is at
    // a vertex already recorded, is off the edge, or lies close to a vertex without counting as
    // being at it.
    const auto end_of_curve = [&](const cvec* c, int position) -> IFA_e* {
        for (int k = 0; k < 2; ++k) {
            const double vtol = k == 0 ? d.start_tol : d.end_tol;
            if (!near(vertices[k], c->pvec, vtol)) continue;
            if (IFA__ecvec_at_vertex(problem, vertices[k]) != nullptr) return nullptr;
            if (made.at_vertex[0] != nullptr && made.at_vertex[0]->vertex == vertices[k]) return nullptr;
            if (made.at_vertex[1] != nullptr && made.at_vertex[1]->vertex == vertices[k]) return nullptr;
            return IFA_new_ecvec(d.halfedge, vertices[k], vertex_cvecs[k], c, position, IFA_unset_ecvec);
        }
        cvec on_edge{};
        if (!COI_pvec_cvecs_apprx(&on_edge, c->pvec, &d.bstart, &d.bend, problem->tolerance + d.edge_tol))
            return nullptr;
        const bool clear_of_start = vertices[0] == nullptr || !IFA__within(on_edge.pvec, d.start_point, f + d.start_tol);
        const bool clear_of_end = vertices[1] == nullptr || !IFA__within(on_edge.pvec, d.end_point, f + d.start_tol);
        if (clear_of_start && clear_of_end)
            return IFA_new_ecvec(d.halfedge, nullptr, &on_edge, c, position, IFA_unset_ecvec);
        ERR_report(module, file, "process_coincidence", ERR_warning, 0,
                   "Gruesome resolution problem with end of b_curve");
        return nullptr;
    };
    // A closed piece that is not periodic gets one ecvec for its shared end, in a middle position.
    // A periodic one gets none here, as nothing stops the curve at its start.
    if (!problem->periodic)
        made.at_start = end_of_curve(problem->start, problem->ends_coincide ? IFA_middle_curve : IFA_start_curve);
    if (!problem->ends_coincide) made.at_end = end_of_curve(problem->end, IFA_end_curve);
    // With no start vertex on the edge and no real end on the curve, nothing bounds the stretch.
    // The curve's start is taken as its one recorded point, and the ring flag marks that case.
    if (d.start_vertex == nullptr && problem->periodic) {
        cvec on_edge{};
        if (COI_pvec_cvecs_apprx(&on_edge, sp, &d.bstart, &d.bend, problem->tolerance + d.edge_tol)) {
            made.at_start = IFA_new_ecvec(d.halfedge, nullptr, &on_edge, problem->start, IFA_middle_curve,
                                          IFA_unset_ecvec);
            made.at_start->ring = 1;
        }
    }

    unsigned char type = IFA_unset_ecvec;
    // The order matters: the vertex entries are asked for the direction first, then the piece's
    // own ends. The first that gives tangents decides the type for the whole stretch.
    IFA_e* all[4] = {made.at_vertex[0], made.at_vertex[1], made.at_start, made.at_end};
    bool decided = false;
    for (IFA_e* e : all)
        if (e != nullptr && !decided) decided = coincidence_sense_at(&type, e->curve_cvec, e->edge_cvec, d);
    // When no end settles the direction, or none was made, the tangents at the middle of the piece
    // are compared by the same rule. If that fails too, the ends are ringed with the type still
    // unset.
    if (!decided) {
        cvec s = *problem->start, e = *problem->end, mid{};
        cvec on_edge{};
        if (QCU_mid_cvec(&mid, &s, &e, 0) != 4 &&
            COI_pvec_cvecs_apprx(&on_edge, mid.pvec, &d.bstart, &d.bend, problem->tolerance + d.edge_tol)) {
            vector tc{}, te{};
            if (QCU_tangent(&tc, &mid) == 0 && QCU_tangent(&te, &on_edge) == 0)
                type = (dot(tc, te) > 0) == d.agreement ? IFA_coincident : IFA_coincident_reversed;
        }
    }

    // Reached with a closed piece finer than the linear resolution on an edge that has its own
    // tolerance and two different vertices. The first vertex found neither in the ring nor among
    // the new ends turns the answer into a point interval, provided the piece's start lies on the
    // edge.
    if (problem->ends_coincide && IFA__is_set(d.edge->tolerance) && RES_linear() > problem->tolerance &&
        d.start_vertex != nullptr && d.end_vertex != nullptr && d.start_vertex != d.end_vertex) {
        for (int k = 0; k < 2; ++k) {
            if (IFA__ecvec_at_vertex(problem, vertices[k]) != nullptr) continue;
            bool made_here = false;
            for (IFA_e* e : all) made_here = made_here || (e != nullptr && e->vertex == vertices[k]);
            cvec on_edge{};
            if (made_here || !COI_pvec_cvecs_apprx(&on_edge, sp, &d.bstart, &d.bend, problem->tolerance + d.edge_tol))
                continue;
            ERR_report(module, file, "process_coincidence", ERR_warning, 0, "$node not on coi curve - make point interval",
                       vertices[k]);
            IFA__make_point_interval(problem, result, d, &on_edge, problem->start);
            return 2;
        }
    }

    // Linking waits until here because the exits above reset the ring for a point interval. It is
    // also the first moment at which the type is known for all the ends.
    for (IFA_e* e : all) {
        if (e == nullptr) continue;
        e->type = type;
        IFA_link_ecvec(problem, problem->ring_head, e);
    }
    return 0;
}

// The crossing code of the curve at a point of the edge: 0 and 1 touches,
// 2 and 3 crossings, 4 undetermined.
int IFA__crossing_type(cvec* on_edge, cvec* on_curve, FACE_s* face)
{
    vector ke{}, te{}, kc{}, tc{};
    if (QCU_curvature_and_tangent(&ke, &te, on_edge, nullptr) >= 2) return 4;
    if (QCU_curvature_and_tangent(&kc, &tc, on_curve, nullptr) >= 2) return 4;
    svec s{};
    // The normal is taken at the edge's point, so the surface of the face has to be found there;
    // without it no side can be named and the answer is 4.
    if (QCS_svec_from_cvec(&s, face->surface, on_edge) != 0) return 4;
    vector n{};
    if (QSU_normal(&n, &s, false) != 0) return 4;
    te = MAT_snap_small_components(te);
    tc = MAT_snap_small_components(tc);
    const vector txt = MAT_snap_small_components(cross(te, tc));
    const double a2 = RES_angular_squared();
    double i = 0;
    int code = 0;
    // The tangents are not parallel, so the curve crosses, and the normal tells to which side.
    // With normal (0,0,1), the edge along (1,0,0) and the curve along (0,1,0) the cross product is
    // (0,0,1) and the code is 3; a curve along (0,-1,0) gives 2.
    if (dot(txt, txt) > a2) {
        i = dot(n, txt);
        code = i > 0 ? 3 : 2;
    } else {
        // With parallel tangents the curvatures decide the side. For normal (0,0,1), a straight
        // edge along (1,0,0) and a curve of curvature (0,0.5,0), the difference is (0,-0.5,0), the
        // product gives i = -0.5 and the code is 0: the curve stays on the left.
        i = dot(n, cross(te, ke - kc));
        code = i > 0 ? 1 : 0;
    }
    const double threshold = 1.0 / RES_ten_size();
    if (0.02 * std::fabs(i) <= threshold) return 4;
    const vector off = cross(n, on_edge->pvec - on_curve->pvec);
    // The cross product with the normal leaves the part of the gap that lies across the normal.
    // The weaker the measure i, the smaller the gap allowed: at 0.5 the two points may be half the
    // linear resolution apart before the answer becomes undetermined.
    if (RES_linear() * std::fabs(i) < std::sqrt(dot(off, off))) return 4;
    return code;
}

// Whether a crossing or touch is clear of the tolerances.
bool IFA__crossing_is_clear(cvec* on_edge, double edge_tol, cvec* on_curve, double curve_tol, int code)
{
    // Unset tolerances count as half the precision, so h is the combined uncertainty of the edge
    // and the curve.
    const double h = IFA__tolerance_or(edge_tol, IFA__half_precision()) + IFA__tolerance_or(curve_tol, IFA__half_precision());
    if (code == 4) return false;
    vector ke{}, te{}, kc{}, tc{};
    if (QCU_curvature_and_tangent(&ke, &te, on_edge, nullptr) != 0) return false;
    if (QCU_curvature_and_tangent(&kc, &tc, on_curve, nullptr) != 0) return false;
    if (code == 0 || code == 1) {
        // A touch needs tangents parallel either way to within h. Curves bending to opposite sides
        // are then clear; otherwise their curvatures must differ by more than 20 h. At h = 0.0001
        // the bound is 0.002, so 0.5 against 0.501 is not clear and 0.5 against 0.51 is.
        if (h >= 0.001) return false;
        const vector dt = te - tc, st = te + tc;
        if (std::min(dot(dt, dt), dot(st, st)) >= h * h) return false;
        if (dot(ke, kc) < 0) return true;
        return std::fabs(std::sqrt(dot(ke, ke)) - std::sqrt(dot(kc, kc))) > 20 * h;
    }
    // The tangents are added or subtracted so that the bisector falls within the smaller angle
    // between the two lines, whichever way each curve runs.
    vector bisector = dot(te, tc) >= 0 ? te + tc : te - tc;
    const double len = std::sqrt(dot(bisector, bisector));
    if (len == 0) return false;
    bisector = (1.0 / len) * bisector;
    // One minus the cosine, times the radius of curvature, is how far a curve strays while turning
    // to the bisector. Tangents at right angles have a cosine of 0.7071 with it, so a curvature of
    // 2 gives about 0.146, and 10 h must stay below that. A nearly straight curve sets no real
    // limit.
    const auto measure = [&](vector t, vector k) {
        const double kl = std::sqrt(dot(k, k));
        if (kl < RES_angular()) return RES_ten_size();
        return (1 - std::fabs(dot(t, bisector))) / kl;
    };
    return 10 * h < std::min(measure(te, ke), measure(tc, kc));
}

// The type of a crossing from its code; false for a code outside 0 to 4.
bool type_of_code(unsigned char* type, int code, const edge_data& d, const FACE_s* face)
{
    // The codes are given about the surface normal and the edge's direction. When the edge's flag
    // and the face's sense disagree, each code takes its partner's meaning: 3 is an entry when
    // they agree and an exit when not. Code 4 is accepted but leaves the type as the caller set
    // it.
    const bool same = d.sense == (face->sense == '+');
    switch (code) {
    case 0: *type = same ? IFA_internal : IFA_external; return true;
    case 1: *type = same ? IFA_external : IFA_internal; return true;
    case 2: *type = same ? IFA_leave : IFA_enter; return true;
    case 3: *type = same ? IFA_enter : IFA_leave; return true;
    case 4: return true;
    default: return false;
    }
}

// The halfedge of the loop beside the vertex at one end of the halfedge.
HALFEDGE_s* neighbour_at(HALFEDGE_s* halfedge, bool at_own_vertex)
{
    // A halfedge's own vertex is its far end, so the neighbour there is the next one forward, and
    // the one backward at its other end. In a loop of one halfedge it is its own neighbour, and
    // null is returned.
    HALFEDGE_s* n = at_own_vertex ? halfedge->forward : halfedge->backward;
    return n == halfedge ? nullptr : n;
}

// Whether the piece of curve between two curve points runs along the
// halfedge's edge.
bool runs_along(IFA_problem_t* problem, HALFEDGE_s* halfedge, const cvec& a, const cvec& b, double tolerance)
{
    if (halfedge == nullptr || halfedge->edge == nullptr) return false;
    cvec ca = a, cb = b;
    // Two points no farther apart than the linear resolution bound no stretch, so nothing can be
    // said to run along the edge between them.
    if (IFA__squared_distance(ca.pvec, cb.pvec) <= RES_linear_squared()) return false;
    tol_cvec ta = tolerant(ca, tolerance), tb = tolerant(cb, tolerance);
    tol_bounded_curve piece{};
    CNS_tol_bcurve_of_tol_cvecs(&piece, &ta, &tb, problem->tolerance);
    tol_bounded_curve edge_curve{};
    tol_cvec es{}, ee{};
    bool sense = true;
    if (QTP_tol_bcurve_of_halfedge(&edge_curve, &sense, &es, &ee, halfedge, true) == nullptr) return false;
    const int answer = COI_bcurve_bcurve_apprx(&piece, &edge_curve);
    return answer == 0 || answer == 1;
}

// A vertex of the edge to which a crossing belongs because the curve runs
// along the edge (or its loop neighbour there) from the crossing to it.
VERTEX_s* check_vertex(IFA_problem_t* problem, const edge_data& d, bool at_end, const cvec* curve_point, cvec* out)
{
    VERTEX_s* v = at_end ? d.end_vertex : d.start_vertex;
    if (v == nullptr) return nullptr;
    IFA_e* existing = IFA__ecvec_at_vertex(problem, v);
    // The vertex must already be in the ring, because the stretch is measured to its curve point.
    // The loop walk therefore tests the vertices of a halfedge before its edge.
    if (existing == nullptr) return nullptr;
    const double ttol = test_tolerance(d, problem);
    bool qualifies = runs_along(problem, d.halfedge, *curve_point, existing->curve_cvec, ttol);
    if (!qualifies) {
        // When the curve does not follow this edge to the vertex it may follow the neighbour that
        // meets it there. That is tried only if the crossing point also lies on the neighbour,
        // within the neighbour's own tolerance plus the curve's.
        const bool own = (d.halfedge->vertex == v);
        HALFEDGE_s* n = neighbour_at(d.halfedge, own);
        if (n != nullptr && n->edge != nullptr) {
            cvec ns{}, ne{}, on{};
            bool sense = true;
            const bounded_curve b = QTP_bcurve_of_halfedge(&sense, &ns, &ne, n, true);
            const double ntol = IFA__tolerance_or(n->edge->tolerance, IFA__half_precision()) + problem->tolerance;
            if (b.start != nullptr && COI_pvec_cvecs_apprx(&on, curve_point->pvec, b.start, b.end, ntol))
                qualifies = runs_along(problem, n, *curve_point, existing->curve_cvec, ttol);
        }
    }
    if (!qualifies) return nullptr;
    int code = 0;
    // The caller moves its curve point to what is put in out. When the search for the vertex on
    // the curve fails, the curve point already recorded at that vertex is used, so out is filled
    // whenever a vertex is returned.
    if (!REL_to_bounded_curve(out, &code, problem->start, problem->end, vertex_point(v), 0, nullptr)) {
        const bounded_curve piece{problem->start, problem->end};
        ERR_report(module, file, "check_vertex", ERR_mild_internal, 0, "REL to bcurve failed for $v on $bounded_curve",
                   vertex_point(v), static_cast<const void*>(&piece));
        *out = existing->curve_cvec;
    }
    return v;
}

// The crossing code (0 to 3, as `IFA__crossing_type` gives it) of the curve
// at a point of the edge, found by ordering about the point on the face's
// surface the edge's two directions and the curve's direction leaving the
// point (`as` 0 or 1) and arriving at it (`as` 0 or 2); -1 when the
// ordering decides nothing. The side to the left of the edge's direction
// (counterclockwise about the normal) is the side of codes 3 and 0.
int IFA__order_at_point(const IFA_problem_t* problem, const edge_data& d, FACE_s* face, const cvec& on_edge,
                        const cvec& on_curve, int as)
{
    // A bounded_curve holds pointers to its ends, so the copies are locals that last until the
    // ordering is done. The meeting point is copied twice for each curve, giving each bounded
    // curve an end of its own.
    cvec e0 = d.bstart, e1 = on_edge, e2 = on_edge, e3 = d.bend;
    cvec c0 = *problem->start, c1 = on_curve, c2 = on_curve, c3 = *problem->end;
    // The ordering needs the edge on both sides of the point. At an end of the edge one side has
    // no length, so nothing is decided.
    if (IFA__within(e0.pvec, on_edge.pvec, RES_linear()) || IFA__within(e3.pvec, on_edge.pvec, RES_linear())) return -1;
    bounded_curve curves[4];
    bool into[4];
    double tolerances[4];
    int n = 0;
    curves[n] = CNS_bcurve_of_cvecs(&e2, &e3);  // the edge's direction, from the point
    // The flag is false for a curve that leaves the point and true for one that arrives at it.
    // Slots 0 and 1 always hold the edge's two directions, which the comparison further down
    // relies on.
    into[n] = false;
    tolerances[n++] = d.edge_tol;
    curves[n] = CNS_bcurve_of_cvecs(&e0, &e1);  // back along the edge
    into[n] = true;
    tolerances[n++] = d.edge_tol;
    int leaving = -1, arriving = -1;
    if (as != 2) {
        if (IFA__within(on_curve.pvec, c3.pvec, RES_linear())) return -1;
        // The slot is remembered because it depends on as: with 0 the leaving piece is in slot 2
        // and the arriving one in slot 3, but with 2 the arriving piece takes slot 2.
        leaving = n;
        curves[n] = CNS_bcurve_of_cvecs(&c2, &c3);
        into[n] = false;
        tolerances[n++] = problem->tolerance;
    }
    if (as != 1) {
        if (IFA__within(on_curve.pvec, c0.pvec, RES_linear())) return -1;
        arriving = n;
        curves[n] = CNS_bcurve_of_cvecs(&c0, &c1);
        into[n] = true;
        tolerances[n++] = problem->tolerance;
    }
    int order[4] = {0, 0, 0, 0};
    const double common = std::max(d.edge_tol, problem->tolerance);
    if (QCU_curves_order(order, n, curves, into, on_edge.pvec, face->surface, tolerances, common, false, nullptr) != 0)
        return -1;
    // The ranks are checked before use; one outside 0 to n - 1 means the order cannot be relied
    // on.
    for (int k = 0; k < n; ++k)
        if (order[k] < 0 || order[k] >= n) return -1;
    // Ranks count from the edge's forward direction, so what comes before the backward one is on
    // the left. Ranks {0,2,1,3} leave on the left and arrive from the right: 3. {0,2,3,1} is the
    // reverse: 2. {0,3,1,2} has both on the left, a touch: 0, and {0,1,2,3} has both on the right:
    // 1.
    const auto left = [&](int k) { return order[k] < order[1]; };
    if (leaving >= 0 && arriving >= 0) {
        const bool l = left(leaving), a = left(arriving);
        if (l && a) return 0;
        if (!l && !a) return 1;
        return l ? 3 : 2;
    }
    // With one branch the other side is taken to be opposite: leaving to the left is crossing 3,
    // arriving from the left is crossing 2.
    if (leaving >= 0) return left(leaving) ? 3 : 2;
    return left(arriving) ? 2 : 3;
}

// Whether the curve runs along the edge on one side of the point: the
// curve's piece leaving the point (or arriving at it) lies on the edge's
// piece before or after the point, or such an edge piece lies on it.
bool runs_along_beside(const IFA_problem_t* problem, const edge_data& d, const cvec& on_edge, const cvec& on_curve,
                       bool leaving)
{
    // The piece examined is from the point to the curve's end when leaving, and from the curve's
    // start to the point when arriving. If the point is itself that end, nothing is left to
    // compare and the answer is false.
    cvec c0 = leaving ? on_curve : *problem->start;
    cvec c1 = leaving ? *problem->end : on_curve;
    if (IFA__within(c0.pvec, c1.pvec, RES_linear())) return false;
    tol_cvec t0 = tolerant(c0, problem->tolerance), t1 = tolerant(c1, problem->tolerance);
    tol_bounded_curve curve_piece{};
    CNS_tol_bcurve_of_tol_cvecs(&curve_piece, &t0, &t1, problem->tolerance);
    const cvec edge_ends[2][2] = {{d.bstart, on_edge}, {on_edge, d.bend}};
    for (const auto& ends : edge_ends) {
        cvec e0 = ends[0], e1 = ends[1];
        // At an end of the edge one of its two pieces has no length and is passed over; the other
        // can still match.
        if (IFA__within(e0.pvec, e1.pvec, RES_linear())) continue;
        tol_cvec u0 = tolerant(e0, d.edge_tol), u1 = tolerant(e1, d.edge_tol);
        tol_bounded_curve edge_piece{};
        CNS_tol_bcurve_of_tol_cvecs(&edge_piece, &u0, &u1, d.edge_tol);
        // Either piece may be the longer one, and the coincidence test is asked both ways round so
        // that the shorter can be found on the longer.
        for (const bool curve_first : {true, false}) {
            const int answer = curve_first ? COI_bcurve_bcurve_apprx(&curve_piece, &edge_piece)
                                           : COI_bcurve_bcurve_apprx(&edge_piece, &curve_piece);
            if (answer == 0 || answer == 1) return true;
        }
    }
    return false;
}

// Rings one ecvec for a crossing: 1, or 0 when the point turned out to be
// the end of a coincident stretch.
int process_intersection(IFA_problem_t* problem, const edge_data& d, FACE_s* face, const cvec* edge_cvec,
                         const cvec* curve_cvec, int code, bool end_of_coincidence)
{
    unsigned char type = IFA_unusable;
    VERTEX_s* vertex = nullptr;
    cvec e = *edge_cvec, c = *curve_cvec;
    bool by_distance = false, by_check = false;
    if (d.start_vertex != nullptr) {
        // The reach is the larger of the two tolerances plus the vertex's own, the same rule as in
        // process_coincidence, so both agree on when a point is at a vertex.
        const double reach = std::max(d.edge_tol, problem->tolerance);
        const bool near_start = IFA__within(e.pvec, d.start_point, reach + d.start_tol);
        // On a closed edge the two vertices are the same, so near_end stays false and the last
        // branch below tests the end point by itself.
        const bool distinct_end = d.end_vertex != nullptr && d.end_vertex != d.start_vertex;
        const bool near_end = distinct_end && IFA__within(e.pvec, d.end_point, reach + d.end_tol);
        if (near_start && near_end) {
            ERR_report(module, file, "process_intersection", ERR_warning, 0,
                       "Intersection with bcurve at start and end of open edge. Choose closer.");
            vertex = IFA__squared_distance(e.pvec, d.start_point) <= IFA__squared_distance(e.pvec, d.end_point) ? d.start_vertex
                                                                                                     : d.end_vertex;
        } else if (near_start) {
            vertex = d.start_vertex;
        } else if (near_end || (d.end_vertex == d.start_vertex && IFA__within(e.pvec, d.end_point, reach + d.end_tol))) {
            vertex = d.end_vertex;
        }
        by_distance = vertex != nullptr;
        if (vertex == nullptr) {
            cvec moved{};
            // This is tried only when no vertex is near by distance. A hit moves the curve point
            // to the vertex, so the crossing code given for the old place no longer describes it,
            // which by_check records.
            vertex = check_vertex(problem, d, false, &c, &moved);
            if (vertex == nullptr) vertex = check_vertex(problem, d, true, &c, &moved);
            if (vertex != nullptr) {
                c = moved;
                by_check = true;
            }
        }
        // The edge's point is moved exactly onto the vertex, so ecvecs at one vertex of this edge
        // share one place. On a closed edge the start's cvec is taken.
        if (vertex != nullptr) e = vertex == d.start_vertex ? *d.start_cvec : *d.end_cvec;
    }
    const IFA_curve_position position = IFA__curve_position(problem, c.pvec, d.edge_tol + problem->tolerance);
    // An exact edge finer than the resolution keeps the given code, even
    // at a vertex that check_vertex found.
    const bool exact_and_fine = !IFA__is_set(d.edge->tolerance) && RES_linear() > problem->tolerance;
    if (!exact_and_fine) {
        // A code is kept only if the crossing stands clear of the tolerances. One outside 0 to 4
        // is passed on unchanged, so the range check below still fails the problem instead of
        // treating it as undetermined.
        if (by_check)
            code = 4;
        else if (!IFA__crossing_is_clear(&e, d.edge->tolerance, &c, problem->tolerance, code))
            code = code < 0 || code > 4 ? code : 4;
    }
    if (code < 0 || code > 4) {
        problem->ok = 0;
        return 1;
    }
    if (d.seam) {
        // The face lies on both sides of a seam, so crossing it neither enters nor leaves the
        // face, whatever the code says.
        type = IFA_internal;
    } else if (code != 4) {
        type_of_code(&type, code, d, face);
    } else if (vertex != nullptr && (by_distance || !end_of_coincidence)) {
        // The code is undetermined here. At a vertex other edges meet too, so this edge alone does
        // not settle the side, and the ecvec goes into the ring without a usable type.
        type = IFA_unusable;
    } else {
        // The order of the curves about the point decides first; a point in
        // the middle of a curve that is not closed is tried again as the
        // start and as the end of a curve.
        // When the order cannot tell, a curve running along the edge beside
        // the point makes it the end of a coincident stretch, rung by the
        // caller's coincidence handling instead.
        const int as = position == IFA_start_curve ? 1 : position == IFA_end_curve ? 2 : 0;
        // A point at the curve's start has only a piece leaving it, so as is 1; at its end only
        // one arriving, so 2; in between both are used.
        int crossing = IFA__order_at_point(problem, d, face, e, c, as);
        if (crossing < 0) {
            // Answering 0 before anything is ringed for this point lets the caller hand the edge
            // to process_coincidence, which makes the ends of the stretch itself.
            if (runs_along_beside(problem, d, e, c, position != IFA_end_curve)) return 0;
            // With both branches undecided, one alone may still separate from the edge: first the
            // leaving one, then the arriving one. Before the second try the arriving side is
            // checked for running along the edge, as the first check covered the leaving side.
            if (position == IFA_middle_curve && !problem->periodic) {
                crossing = IFA__order_at_point(problem, d, face, e, c, 1);
                if (crossing < 0) {
                    if (runs_along_beside(problem, d, e, c, false)) return 0;
                    crossing = IFA__order_at_point(problem, d, face, e, c, 2);
                }
            }
        }
        if (crossing >= 0) {
            type_of_code(&type, crossing, d, face);
        } else {
            // Neither the ordering nor the coincidence checks gave an answer. A point that
            // check_vertex tied to a vertex and that ends a stretch is left to the caller; the
            // rest are ringed with an unset type and a warning.
            if (by_check && end_of_coincidence) return 0;
            ERR_report(module, file, "process_intersection", ERR_warning, 0, "Curves failed to separate");
            type = IFA_unset_ecvec;
        }
    }
    IFA_link_ecvec(problem, problem->ring_head, IFA_new_ecvec(d.halfedge, vertex, &e, &c, position, type));
    return 1;
}

// Whether the known-ends record names the halfedge.
bool known_end_names(const unsigned char* record, const HALFEDGE_s* halfedge)
{
    // The first byte tells the kind of record, and the cast below holds for this kind alone. Null
    // and other kinds name no halfedge.
    if (record == nullptr || record[0] != IFA_known_ends_kind) return false;
    const auto* known = reinterpret_cast<const IFA_known_ends*>(record);
    int k = 0;
    for (const IFA_known_end* e = known->head; e != nullptr && k < walk_limit; e = e->next, ++k)
        if (e->halfedge == halfedge) return true;
    return false;
}

// The edge vertex within its tolerance plus the edge's of the point, and
// the halfedge curve's cvec there; null when neither is.
VERTEX_s* IFA__vertex_near_point(const edge_data& d, vector point, cvec* at)
{
    if (d.start_vertex != nullptr && IFA__within(point, d.start_point, d.start_tol + d.edge_tol)) {
        *at = *d.start_cvec;
        return d.start_vertex;
    }
    if (d.end_vertex != nullptr && IFA__within(point, d.end_point, d.end_tol + d.edge_tol)) {
        *at = *d.end_cvec;
        return d.end_vertex;
    }
    // The caller's cvec is left as it was, so an end away from the vertices keeps the edge point
    // already found for it.
    return nullptr;
}

// The curve is known to start or end on this edge: its ends on the edge
// are ringed as an entry at the start and an exit at the end; false (and
// nothing ringed) when the whole piece runs along the edge.
bool IFA__known_ends_on_edge(IFA_problem_t* problem, const edge_data& d)
{
    const cvec& cs = *problem->start;
    const cvec& ce = *problem->end;
    cvec on_start{}, on_end{};
    const bool start_on = COI_pvec_cvecs(&on_start, cs.pvec, &d.bstart, &d.bend, RES_linear());
    // When both ends are the same place the second is not looked for, so a closed piece is ringed
    // at most once here.
    const bool distinct = !IFA__within(ce.pvec, cs.pvec, RES_linear());
    const bool end_on = distinct && COI_pvec_cvecs(&on_end, ce.pvec, &d.bstart, &d.bend, RES_linear());
    // Both ends on the edge do not yet mean that the piece follows it. A straight piece across an
    // arc has both ends on the arc and its middle off it, and is ringed as an entry and an exit;
    // with the middle on the edge too, the caller has to treat it as an overlap.
    if (start_on && end_on) {
        cvec s = cs, e = ce, mid{}, on_mid{};
        if (QCU_mid_cvec(&mid, &s, &e, 0) != 4 && COI_pvec_cvecs(&on_mid, mid.pvec, &d.bstart, &d.bend, RES_linear()))
            return false;
    }
    const bool coincide = problem->ends_coincide;
    // With coinciding ends the position is forced to the middle, as IFA__curve_position does, so
    // later steps see one rule for closed pieces.
    const auto ring = [&](const cvec& on_edge, const cvec& on_curve, IFA_curve_position position, int type) {
        cvec e = on_edge;
        VERTEX_s* v = IFA__vertex_near_point(d, on_edge.pvec, &e);
        IFA_link_ecvec(problem, problem->ring_head,
                       IFA_new_ecvec(d.halfedge, v, &e, &on_curve, coincide ? IFA_middle_curve : position, type));
    };
    // The types are given directly, without a crossing code: the piece is taken to lie inside the
    // face between its ends, so it enters at its start and leaves at its end.
    if (start_on) ring(on_start, cs, IFA_start_curve, IFA_enter);
    if (end_on) ring(on_end, ce, IFA_end_curve, IFA_leave);
    return true;
}

// The intersection of the piece, an SP-curve on the face's surface, with
// the straight parameter line that stands in for a parameter-line edge; 5
// when the halfedge is not on a parameter line (the caller intersects the
// edge itself). Edge points found are put on the edge's own curve.
int intersect_sp_stand_in(ICC_result* items, const edge_data& d, FACE_s* face, cvec* cs, cvec* ce,
                          const box& curve_box)
{
    double constant = NULL_DOUBLE;
    unsigned char is_u = 1;
    char sense = '?';
    interval running{};
    if (QTP_halfedge_pbox(&constant, &is_u, &sense, &running, d.halfedge) != 1) return 5;
    // The line is temporary geometry held by this local, so the results must not go on naming it
    // after the return. That is why the loop below puts the edge's curve in its place.
    CNS_temporary_geometry line(CNS_sp_curve_uv_line(face->surface, constant, running.low, running.high, is_u != 0,
                                                     DS_temporary));
    if (line.get() == nullptr) return 5;
    // The flip comes before the ends are taken, so that they follow the final direction; crossing
    // codes depend on which way the edge runs.
    if (sense == '-') GDS_flip_sense(line.get());
    cvec ls{}, le{};
    CNS_bound_whole_curve(&ls, &le, line.get());
    const int answer = ICC_intersect_bcurves(items, CNS_bcurve_of_cvecs(&ls, &le), CNS_bcurve_of_cvecs(cs, ce),
                                             face->surface, curve_box, nullptr);
    int k = 0;
    for (ICC_result* item = items; answer == ICC_isolated_points && item != nullptr && item->cvec_1 != nullptr &&
                                   k < walk_limit;
         item = item->next, ++k) {
        if (item->at_ends == 2 && (item->crossing == 2 || item->crossing == 3)) item->crossing = 4;
        item->cvec_1->curve = d.edge->curve != nullptr ? d.edge->curve : d.bstart.curve;
        // The parameter belonged to the straight line and means nothing on the edge's curve, so it
        // is cleared along with the change of curve.
        item->cvec_1->t = NULL_DOUBLE;
    }
    return answer;
}

// Tests one halfedge's edge against the piece: 0, or nonzero when a point
// interval settled the problem.
int test_edge(IFA_problem_t* problem, IFA_i** result, HALFEDGE_s* halfedge, FACE_s* face, const box& curve_box,
              bool recheck, const unsigned char* known_ends)
{
    edge_data d{};
    build_edge_data(&d, halfedge, face);
    // A seam has two halfedges in this face and the walk meets both. Testing only the '+' one
    // keeps its points from being ringed twice.
    if (d.seam && halfedge->sense != '+') return 0;
    // An edge that cannot be tested might hide a crossing, so the whole intersection fails rather
    // than give intervals that lack it.
    if (!d.has_bcurve) {
        problem->ok = 0;
        return 0;
    }
    const double ttol = test_tolerance(d, problem);
    cvec cs = *problem->start, ce = *problem->end;
    ICC_result items{};
    ICC__reset_results(&items);
    int answer = 0;
    const bool is_tolerant = tolerant_mode(d, problem);
    if (is_tolerant) {
        const int settled = zero_length_rule(problem, result, d, "test_edge");
        if (settled >= 0) return settled;
        tol_cvec es = tolerant(d.bstart, d.start_tol), ee = tolerant(d.bend, d.end_tol);
        tol_cvec ps = tolerant(cs, problem->tolerance), pe = tolerant(ce, problem->tolerance);
        tol_bounded_curve edge_curve{}, piece{};
        CNS_tol_bcurve_of_tol_cvecs(&edge_curve, &es, &ee, d.edge_tol);
        CNS_tol_bcurve_of_tol_cvecs(&piece, &ps, &pe, problem->tolerance);
        answer = ICC_intersect_tol_bcurves(&items, edge_curve, piece, face->surface, curve_box, ttol);
    } else {
        // Known ends replace the intersection in the exact mode. When the whole piece turns out to
        // run along the edge nothing has been ringed, and the tests below go on to find the
        // overlap.
        if (known_end_names(known_ends, halfedge) && IFA__known_ends_on_edge(problem, d)) return 0;
        const bool sp_on_face = cs.curve != nullptr && DS_node_type(cs.curve) == SP_CURVE_nt &&
                                static_cast<SP_CURVE_s*>(static_cast<void*>(cs.curve))->surface == face->surface;
        answer = sp_on_face ? intersect_sp_stand_in(&items, d, face, &cs, &ce, curve_box) : 5;
        // The edge itself when it is no parameter line, or when no method
        // meets the stand-in.
        if (answer == 5 || answer == 4) {
            // The first attempt may have left items behind, so the list is cleared before it is
            // filled again.
            ICC__reset_results(&items);
            answer = ICC_intersect_bcurves(&items, CNS_bcurve_of_cvecs(&d.bstart, &d.bend),
                                           CNS_bcurve_of_cvecs(&cs, &ce), face->surface, curve_box, nullptr);
        }
    }
    // A halfedge on the recheck list gets a further test for coincidence, with the combined
    // tolerance shared equally between edge and piece. A match overrides the answer above, even
    // one of no intersection.
    if (recheck) {
        tol_cvec es = tolerant(d.bstart, d.start_tol), ee = tolerant(d.bend, d.end_tol);
        tol_cvec ps = tolerant(cs, problem->tolerance), pe = tolerant(ce, problem->tolerance);
        tol_bounded_curve edge_curve{}, piece{};
        CNS_tol_bcurve_of_tol_cvecs(&edge_curve, &es, &ee, 0.5 * ttol);
        CNS_tol_bcurve_of_tol_cvecs(&piece, &ps, &pe, 0.5 * ttol);
        const int whole = COI_bcurve_bcurve_apprx(&edge_curve, &piece);
        if (whole >= 0 && whole <= 2) answer = ICC_overlap;
    }
    if (answer == ICC_no_intersection) return 0;
    if (answer == ICC_overlap) return process_coincidence(problem, result, d);
    // Answers other than none, overlap and isolated points mean that the intersection did not
    // work, and the problem fails.
    if (answer != ICC_isolated_points) {
        problem->ok = 0;
        return 0;
    }
    bool start_covered = false, end_covered = false, near_start = false, near_end = false;
    // A wide band for the exact mode below: with a ttol of 0.003, a curve end within 0.06 of a
    // crossing counts as near it.
    const double near = 20 * ttol;
    for (ICC_result* item = &items; item != nullptr && item->cvec_1 != nullptr; item = item->next) {
        // 1 says that the point covers the start of the piece, 2 the end, and 3 both.
        const int departure = item->position_2;
        const bool covers_start = departure == 1 || departure == 3;
        const bool covers_end = departure == 2 || departure == 3;
        start_covered = start_covered || covers_start;
        end_covered = end_covered || covers_end;
        near_start = near_start || IFA__within(item->cvec_2->pvec, cs.pvec, near);
        near_end = near_end || IFA__within(item->cvec_2->pvec, ce.pvec, near);
        const int code = item->crossing;
        if (process_intersection(problem, d, face, item->cvec_1, item->cvec_2, code, covers_start || covers_end) == 0)
            return process_coincidence(problem, result, d);
        if (!problem->ok) return 0;
    }
    // Looks at an end of the piece that the intersection may have missed. Here -1 means go on; any
    // other value is the answer of process_coincidence, which has then dealt with the whole edge,
    // so even a 0 is returned at once.
    const auto curve_end = [&](const cvec& c, bool covered, bool near_crossing) -> int {
        if (d.start_vertex != nullptr && IFA__within(c.pvec, d.start_point, d.start_tol + problem->tolerance)) return -1;
        if (d.end_vertex != nullptr && IFA__within(c.pvec, d.end_point, d.end_tol + problem->tolerance)) return -1;
        if (IFA__ecvec_near_point(problem, c.pvec, ttol) != nullptr || covered) return -1;
        // In the exact mode an end beside a crossing is taken to be that crossing; ringing it
        // again would give two ecvecs for one meeting.
        if (!is_tolerant && near_crossing) return -1;
        cvec on_edge{};
        // The end lies on the edge but no crossing was found there. It goes in with code 4, so the
        // side has to come from the order of the curves about the point.
        if (!COI_pvec_cvecs_apprx(&on_edge, c.pvec, &d.bstart, &d.bend, ttol)) return -1;
        if (process_intersection(problem, d, face, &on_edge, &c, 4, true) == 0)
            return process_coincidence(problem, result, d);
        return -1;
    };
    // A periodic curve has no ends to miss, and a piece whose ends coincide needs only its start
    // looked at.
    if (!problem->periodic) {
        const int settled = curve_end(cs, start_covered, near_start);
        if (settled >= 0) return settled;
    }
    if (!problem->ends_coincide) {
        const int settled = curve_end(ce, end_covered, near_end);
        if (settled >= 0) return settled;
    }
    return 0;
}

// The curve starts or ends on the edge, or runs along it.
int end_edge(IFA_problem_t* problem, IFA_i** result, HALFEDGE_s* halfedge, FACE_s* face, bool orientation)
{
    edge_data d{};
    build_edge_data(&d, halfedge, face);
    if (d.seam && halfedge->sense != '+') return 0;
    if (!d.has_bcurve) {
        problem->ok = 0;
        return 0;
    }
    const double ttol = test_tolerance(d, problem);
    const bool is_tolerant = tolerant_mode(d, problem);
    cvec cs = *problem->start, ce = *problem->end;
    cvec on_start{}, on_end{};
    bool start_on = false, end_on = false;
    // When both ends are one place only the start is tested, so that the point is not ringed
    // twice.
    const bool distinct = !IFA__within(cs.pvec, ce.pvec, RES_linear());
    if (is_tolerant) {
        const int settled = zero_length_rule(problem, result, d, "end_edge");
        if (settled >= 0) return settled;
        start_on = COI_pvec_cvecs_apprx(&on_start, cs.pvec, &d.bstart, &d.bend, ttol);
        end_on = distinct && COI_pvec_cvecs_apprx(&on_end, ce.pvec, &d.bstart, &d.bend, ttol);
        // Both ends on the edge are not enough, since the piece may leave it in between;
        // runs_along compares the whole stretch before it is handled as a coincidence.
        if (start_on && end_on && runs_along(problem, halfedge, cs, ce, ttol))
            return process_coincidence(problem, result, d);
    } else {
        start_on = COI_pvec_cvecs(&on_start, cs.pvec, &d.bstart, &d.bend, NULL_DOUBLE);
        end_on = distinct && COI_pvec_cvecs(&on_end, ce.pvec, &d.bstart, &d.bend, NULL_DOUBLE);
    }
    const bool same = d.sense == (face->sense == '+');
    const auto code_at = [&](cvec* on_edge, cvec* on_curve, bool at_start) {
        // The code is chosen so that type_of_code turns the start into an entry and the end into
        // an exit whatever the senses. With same false the start gets 2, which is an entry then,
        // and the end gets 3, an exit.
        if (orientation) return at_start ? (same ? 3 : 2) : (same ? 2 : 3);
        // IFA__crossing_type compares against RES_linear, so it is run within a scope set up for
        // the combined tolerance. The scope ends with this call of the lambda.
        RES_linear_scope scope(ttol);
        if (!scope.accepted()) return 0;
        return IFA__crossing_type(on_edge, on_curve, face);
    };
    // The order of the conditions matters: process_intersection must run in both modes because it
    // rings the point. Testing is_tolerant first would leave the ends out in the exact mode, where
    // an answer of 0 is simply dropped.
    if (start_on && process_intersection(problem, d, face, &on_start, &cs, code_at(&on_start, &cs, true), true) == 0 &&
        is_tolerant)
        return process_coincidence(problem, result, d);
    if (end_on && process_intersection(problem, d, face, &on_end, &ce, code_at(&on_end, &ce, false), true) == 0 &&
        is_tolerant)
        return process_coincidence(problem, result, d);
    return 0;
}

// A halfedge along which the curve is known to run, with an end of the
// curve already at one of its vertices.
int IFA__end_known_edge(IFA_problem_t* problem, IFA_i** result, HALFEDGE_s* halfedge, FACE_s* face)
{
    VERTEX_s* own = halfedge->vertex;
    VERTEX_s* other = halfedge->other != nullptr ? halfedge->other->vertex : nullptr;
    // A curve that runs along the edge makes no crossing in its interior. The edge matters only
    // where one of its vertices is already in the ring, since a stretch inside the face may begin
    // or end there.
    if ((own != nullptr && IFA__ecvec_at_vertex(problem, own) != nullptr) ||
        (other != nullptr && IFA__ecvec_at_vertex(problem, other) != nullptr))
        return end_edge(problem, result, halfedge, face, false);
    return 0;
}

// ===========================================================================
// The core
// ===========================================================================

void IFA__test_vertex(IFA_problem_t* problem, VERTEX_s* vertex, const box& curve_box, bool ends_only)
{
    if (vertex == nullptr || vertex->point == nullptr) return;
    // A vertex is shared by several halfedges and may be offered more than once; it goes into the
    // ring a single time.
    if (IFA__ecvec_at_vertex(problem, vertex) != nullptr) return;
    const double vtol = IFA__tolerance_or(vertex->tolerance, IFA__half_precision());
    const double ttol = problem->tolerance + vtol;
    const vector p = vertex->point->pvec;
    if (!COI_pvec_in_box(p, curve_box, ttol)) return;
    cvec found{};
    // Where the curve runs along a neighbouring edge it passes the vertex anyway, so only an end
    // of the piece at the vertex counts. The start is tried before the end.
    if (ends_only) {
        if (IFA__within(p, problem->start->pvec, ttol))
            found = *problem->start;
        else if (IFA__within(p, problem->end->pvec, ttol))
            found = *problem->end;
        else
            return;
    } else if (!COI_pvec_cvecs_apprx(&found, p, problem->start, problem->end, ttol)) {
        return;
    }
    // No halfedge and no edge point are given, since the vertex belongs to several edges. The
    // curve's point and its position are what the later steps have to go on.
    IFA_e* e = IFA_new_ecvec(nullptr, vertex, nullptr, &found, IFA__curve_position(problem, found.pvec, ttol), IFA_vertex);
    IFA_link_ecvec(problem, problem->ring_head, e);
}

bool IFA__edge_box_clash(const box& curve_box, IFA_problem_t* problem, EDGE_s* edge)
{
    box meet{};
    // A stored box that misses the curve settles the question at once. A hit is believed only if
    // the box is marked tight; for a looser one a fresh box is computed and tested.
    if (!interval_is_null(edge->edge_box.x)) {
        if (!MAT_box_intersect(meet, edge->edge_box, curve_box)) return false;
        if (edge->edge_box_tightness == 'T') return true;
    }
    box b{};
    // Without a box the edge cannot be ruled out, so the answer is true, and the cleared flag
    // stops the walk and fails the problem.
    if (BOX_topol_item(&b, as_node(edge), 0) != 0) {
        problem->ok = 0;
        return true;
    }
    return MAT_box_intersect(meet, b, curve_box);
}

int classify_in_face(FACE_s* face, const svec& s)
{
    // The result starts as failed, so a call that sets nothing is not mistaken for inside or
    // outside.
    int result = QTP_point_failed;
    node* topology = nullptr;
    svec point = s;
    QTP_point_in_face(&result, &topology, &point, 1, face, nullptr);
    return result;
}

// The point of the surface at the parameters of a curve point: the svec
// `QCS_svec_from_cvec` gives carries the curve point itself, found on the
// surface only by its (u, v), so the surface is evaluated there to learn
// where the surface really is. False when the parameters or the evaluation
// cannot be had.
bool surface_point_at_parameters(svec* out, node* surface, cvec* point)
{
    svec found{};
    if (QCS_svec_from_cvec(&found, surface, point) != 0) return false;
    // Null parameters cannot be evaluated, so false is returned and the caller falls back on
    // finding the point on the surface by position.
    if (found.u == NULL_DOUBLE || found.v == NULL_DOUBLE) return false;
    svec at{};
    const int status = QSU_svec_at_parms(&at, nullptr, 0, 0, found.u, found.v, surface, false, false);
    if ((status != 0 && status != 3) || at.pvec.x == NULL_DOUBLE) return false;
    // The surface and parameters are put into the evaluated point because the point-in-face test
    // that follows takes the svec as a whole.
    at.surface = surface;
    at.u = found.u;
    at.v = found.v;
    *out = at;
    return true;
}

IFA_result_t IFA__curve_within_face(IFA_i** out, IFA_problem_t* problem, FACE_s* face, bool assume_inside)
{
    // This runs when the ring is empty. A piece that meets no boundary lies wholly inside or
    // wholly outside, so one point decides for all of it: the middle, or the end when no middle
    // can be found.
    cvec s = *problem->start, e = *problem->end, mid{};
    if (QCU_mid_cvec(&mid, &s, &e, 0) == 4) {
        if (problem->end->curve == nullptr) return IFA_failure;
        mid = *problem->end;
    }
    svec on_surface{};
    bool decided = false;
    const bool sp_on_face = mid.curve != nullptr && DS_node_type(mid.curve) == SP_CURVE_nt &&
                            static_cast<SP_CURVE_s*>(static_cast<void*>(mid.curve))->surface == face->surface;
    // For a fine tolerance or an SP-curve on this surface, the surface is evaluated at the point's
    // parameters and the two positions compared. More than the linear resolution apart means that
    // the curve is off the surface there.
    if (RES_linear() > problem->tolerance || sp_on_face) {
        if (surface_point_at_parameters(&on_surface, face->surface, &mid)) {
            if (!IFA__within(on_surface.pvec, mid.pvec, RES_linear())) return IFA_no_intersection;
            decided = true;
        }
    }
    if (!decided) {
        const bool on = problem->tolerance >= RES_linear()
                            ? COI_pvec_surface_apprx(&on_surface, mid.pvec, face->surface, problem->tolerance, true)
                            : COI_pvec_surface(&on_surface, mid.pvec, face->surface);
        if (!on) return IFA_no_intersection;
    }
    if (!assume_inside) {
        const int where = classify_in_face(face, on_surface);
        if (where == QTP_point_outside) return IFA_no_intersection;
        // A point on the boundary, or a failed test, contradicts the empty ring, so this is a
        // failure and not a miss.
        if (where != QTP_point_inside) return IFA_failure;
    }
    const int lower_position = problem->ends_coincide ? IFA_middle_curve : IFA_start_curve;
    const int upper_position = problem->ends_coincide ? IFA_middle_curve : IFA_end_curve;
    IFA_e* lower = IFA_new_ecvec(nullptr, nullptr, nullptr, problem->start, lower_position, IFA_unusable);
    IFA_e* upper = IFA_new_ecvec(nullptr, nullptr, nullptr, problem->end, upper_position, IFA_unusable);
    lower->interval_type = IFA_start;
    upper->interval_type = IFA_end;
    lower->tolerance = IFA__ecvec_tol(problem, lower);
    upper->tolerance = IFA__ecvec_tol(problem, upper);
    // For a periodic curve both ends are the same place on a closed curve, and the flag tells
    // later steps so.
    lower->ring = upper->ring = problem->periodic;
    IFA_i* interval = IFA_new_interval();
    interval->face = face;
    interval->curve = problem->start->curve;
    interval->lower = lower;
    interval->upper = upper;
    lower->interval = upper->interval = interval;
    interval->curve_tolerance = problem->tolerance;
    interval->type = IFA_within;
    *out = interval;
    return IFA_inside_face;
}

// The number of loops of the face, or -1 when their chain runs into a
// cycle.
int face_loop_count(const FACE_s* face)
{
    // The fast pointer takes two steps for each one of the slow, so inside a cycle they meet. For
    // three loops it reaches the third after two steps and null after the third, and the count is
    // 3.
    const LOOP_s* slow = face->loop;
    const LOOP_s* fast = face->loop;
    int n = 0;
    while (fast != nullptr && n < walk_limit) {
        fast = fast->next;
        ++n;
        if (fast == nullptr) break;
        fast = fast->next;
        ++n;
        slow = slow->next;
        if (fast != nullptr && fast == slow) return -1;
    }
    // A chain that reaches the limit is treated like a cycle, so the caller has one failure value
    // to check.
    return n < walk_limit ? n : -1;
}

// The number of halfedges of the loop, or -1 when the forward links from
// its first halfedge break off or run into a cycle that does not come back
// to it (the two-speed walk meets inside the cycle).
int loop_fin_count(const LOOP_s* loop)
{
    // The first halfedge must not be null; the caller checks that. For a loop of three the first
    // round looks at the second and third halfedges, and the next comes back to the first with n =
    // 3. For four it comes back on the second step of that round, giving n + 1 = 4.
    const HALFEDGE_s* first = loop->halfedge;
    const HALFEDGE_s* slow = first;
    const HALFEDGE_s* fast = first;
    for (int n = 1; n < walk_limit; n += 2) {
        fast = fast->forward;
        if (fast == nullptr) return -1;
        if (fast == first) return n;
        fast = fast->forward;
        if (fast == nullptr) return -1;
        if (fast == first) return n + 1;
        slow = slow->forward;
        if (slow == fast) return -1;
    }
    return -1;
}

}  // namespace

IFA_result_t IFA__face_x_curve(IFA_i** result, FACE_s* face, const cvec* start, const cvec* end, int n_points,
                               const double* points, double tolerance, LIST_s* along, LIST_s* ends,
                               const unsigned char* known_ends, bool test_sp, bool assume_inside, LIST_s* recheck,
                               double coi_tolerance, double coi_cap)
{
    // A zero or unset tolerance becomes half the linear resolution, so the distance tests below
    // have a positive bound to work with.
    if (tolerance == 0 || !IFA__is_set(tolerance)) tolerance = 0.5 * RES_linear();
    *result = nullptr;
    if (face == nullptr || face->surface == nullptr || start == nullptr || end == nullptr) return IFA_failure;
    IFA_problem_t problem{start, end, face, nullptr, 0, 1, 0, 0, tolerance, coi_tolerance, coi_cap};

    cvec s = *start, e = *end;
    box curve_box{};
    if (QCU_box(&curve_box, &s, &e, false) != 0 && QCU_box(&curve_box, &s, &e, true) != 0) return IFA_failure;
    // Up to the linear resolution the box is used as it is. A wider tolerance has to grow it on
    // all sides, or edges that the curve reaches only within the tolerance would be left out. A
    // null box is not touched.
    if (tolerance >= RES_linear() && !interval_is_null(curve_box.x)) {
        curve_box.x.low -= tolerance;
        curve_box.x.high += tolerance;
        curve_box.y.low -= tolerance;
        curve_box.y.high += tolerance;
        curve_box.z.low -= tolerance;
        curve_box.z.high += tolerance;
    }
    // Both conditions are needed for periodic: half a circle lies on a periodic curve, but its
    // ends are apart, so it is treated as an ordinary piece with two ends.
    problem.ends_coincide = IFA__within(start->pvec, end->pvec, RES_linear());
    problem.periodic = problem.ends_coincide && start->curve != nullptr &&
                       QCU_classify_curve(start->curve) == QCU_periodic;

    int settled = 0;
    // Counting before the walk lets the loop below follow next without checking for null or a
    // cycle. On -1 the loop does not run at all and the problem fails.
    const int n_loops = face_loop_count(face);
    if (n_loops < 0) problem.ok = 0;
    LOOP_s* loop = face->loop;
    for (int k = 0; k < n_loops && settled == 0 && problem.ok; ++k, loop = loop->next) {
        HALFEDGE_s* first = loop->halfedge;
        if (first == nullptr) continue;
        // A halfedge without a vertex is an edge closed on itself and the whole of its loop. It
        // needs no vertex tests, and is left out when the curve is known to run along it.
        if (first->vertex == nullptr) {
            if (first->edge != nullptr && IFA__edge_box_clash(curve_box, &problem, first->edge) &&
                !in_list(along, first))
                settled = test_edge(&problem, result, first, face, curve_box, in_list(recheck, first), known_ends);
            continue;
        }
        // A loop of a lone vertex has no edge to intersect, so the vertex is tested against the
        // whole piece.
        if (first->edge == nullptr) {
            IFA__test_vertex(&problem, first->vertex, curve_box, false);
            continue;
        }
        const int n_fins = loop_fin_count(loop);
        if (n_fins < 0) {
            problem.ok = 0;
            break;
        }
        HALFEDGE_s* h = first;
        for (int fin = 0; fin < n_fins; ++fin, h = h->forward) {
            if (h->edge != nullptr && IFA__edge_box_clash(curve_box, &problem, h->edge)) {
                // Where this edge or the neighbour at the vertex is one the curve runs along, the
                // vertex tests below accept only the ends of the piece.
                const bool here = in_list(along, h);
                // The first halfedge tests both its vertices, each later one its own far vertex,
                // and the last none, as its far vertex is where the first began. In a loop of
                // four, h1 takes v0 and v1, h2 takes v2, h3 takes v3, and h4 would come back to
                // v0.
                if (h == first) {
                    HALFEDGE_s* other = h->other != nullptr ? h->other->vertex != nullptr ? h->other : nullptr : nullptr;
                    if (other != nullptr)
                        IFA__test_vertex(&problem, other->vertex, curve_box, here || in_list(along, h->backward));
                    IFA__test_vertex(&problem, h->vertex, curve_box, here || in_list(along, h->forward));
                } else if (h->forward != first) {
                    IFA__test_vertex(&problem, h->vertex, curve_box, here || in_list(along, h->forward));
                }
                // The vertices come first because the choice made here, and check_vertex later,
                // look for them in the ring. An edge the curve runs along is never intersected, as
                // that would only find the overlap already known.
                if (here) {
                    if (!assume_inside) settled = IFA__end_known_edge(&problem, result, h, face);
                } else if (in_list(ends, h) &&
                           ((h->vertex == nullptr || IFA__ecvec_at_vertex(&problem, h->vertex) == nullptr) &&
                            (h->other == nullptr || h->other->vertex == nullptr ||
                             IFA__ecvec_at_vertex(&problem, h->other->vertex) == nullptr))) {
                    // The halfedge is known to hold an end of the curve and neither vertex has
                    // been ringed, so the end lies inside the edge and its type follows from the
                    // senses. With a vertex ringed, the full test is run instead.
                    settled = end_edge(&problem, result, h, face, true);
                } else {
                    settled = test_edge(&problem, result, h, face, curve_box, in_list(recheck, h), known_ends);
                }
            }
            if (settled != 0 || !problem.ok) break;
        }
    }

    IFA_result_t answer = IFA_no_intersection;
    if (!problem.ok) {
        *result = nullptr;
        return IFA_failure;
    }
    // A settled problem already has its point interval in the result, so the ring is not paired
    // again.
    if (settled != 0) {
        answer = IFA_normal;
    } else if (problem.ring_count > 0) {
        // A 3 is a failure and clears the result, 1 means that intervals were made, and other
        // values count as no intersection.
        const int made = IFA__make_intervals(result, &problem, along);
        if (made == 3) {
            *result = nullptr;
            return IFA_failure;
        }
        answer = made == 1 ? IFA_normal : IFA_no_intersection;
    } else {
        answer = IFA__curve_within_face(result, &problem, face, assume_inside);
        if (answer != IFA_inside_face) *result = nullptr;
    }
    // A point interval has no inside in which a singular point could lie, so settled problems are
    // passed over, as are calls that give no points.
    if (n_points != IFA_no_singular_points && n_points >= 1 && settled == 0 && *result != nullptr)
        IFA__test_singularities(*result, n_points, points);
    // The closing SP-curve check changes no result.
    if (test_sp && *result != nullptr && !RES_is_within_half_precision(tolerance) && face->surface != nullptr)
        IFA__test_sp_curves(*result, face->surface, tolerance);
    return answer;
}

// Wraps the optional halfedge into a list of one and calls the core without lists of end or
// recheck halfedges, and with the inside test switched on.
IFA_result_t IFA_face_x_curve(IFA_i** result, FACE_s* face, const cvec* start, const cvec* end, int n_points,
                              const double* points, double tolerance, HALFEDGE_s* halfedge,
                              const unsigned char* known_ends, bool test_sp, double coi_tolerance, double coi_cap)
{
    LIST_s* along = nullptr;
    if (halfedge != nullptr) {
        // The list belongs to this function: it has to last through the call below and is freed
        // straight after it. Without a halfedge it stays null, which in_list reads as empty.
        along = LIS_create(4, 0);
        LIS_append_pointer(along, halfedge);
    }
    const IFA_result_t answer = IFA__face_x_curve(result, face, start, end, n_points, points, tolerance, along, nullptr,
                                                  known_ends, test_sp, false, nullptr, coi_tolerance, coi_cap);
    if (along != nullptr) LIS_free(along);
    return answer;
}
