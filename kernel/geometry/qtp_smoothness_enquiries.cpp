// Whether faces meet smoothly: along an edge (the two faces share their
// tangent plane within an angle, all along it or at some point of it, or
// their offset points stay together) and at a vertex (offsetting every face
// at it by one distance keeps the offset points within its tolerance).
//
// Kept true: walks round the halfedges at a vertex and round an edge's ring
// are watched for loops, and a ring that does not close answers not smooth;
// a march stopped by a failure inside its callback never reads as smooth;
// the offset points of a vertex live on the stack up to 20, in work memory
// beyond, freed on every exit.
#include "kernel/geometry/qtp.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/base/utl.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qcu.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/mar.h"
#include "kernel/solve/rel.h"

#include <cmath>
#include <algorithm>
#include <numbers>

namespace {

constexpr const char* module_name = "QTP";
constexpr const char* file_label = "QTP_SMOOTHNESS_ENQUIRIES";
// 0.2 degrees.
constexpr double default_angular_tolerance = 0.003490658503988659;
constexpr int max_bisections = 8;
constexpr int vertex_points_on_stack = 20;

// Differences smaller than RES_small count as zero, component by component, so noise in one
// coordinate never reaches the squared sum in `distance`.
double zeroed(double d) { return std::fabs(d) < RES_small ? 0.0 : d; }

double distance(vector a, vector b)
{
    const vector d{zeroed(a.x - b.x), zeroed(a.y - b.y), zeroed(a.z - b.z)};
    return std::sqrt(dot(d, d));
}

// Null anywhere between the halfedge and its surface gives null, so callers test one result and
// not each link. A non-null surface therefore also proves that loop and face exist, which
// QTP_smooth_edge relies on when it reads the face senses.
node* surface_of(HALFEDGE_s* h)
{
    if (h == nullptr || h->loop == nullptr || h->loop->face == nullptr) return nullptr;
    return h->loop->face->surface;
}

FACE_s* face_of(HALFEDGE_s* h) { return h == nullptr || h->loop == nullptr ? nullptr : h->loop->face; }

// A null edge is accepted and treated like an edge without its own tolerance: both get half the
// session's linear resolution. QTP_tangent_edge_apprx calls this before it knows whether the
// halfedge has an edge.
double edge_tolerance(const EDGE_s* e)
{
    return e != nullptr && e->tolerance != NULL_DOUBLE ? e->tolerance : RES_session_linear() / 2;
}

// Null maps to type 0, so callers can compare types without a null test first.
int type_of(const node* n) { return n == nullptr ? 0 : DS_node_type(n); }

// The SP-curve under a halfedge's own curve: the curve itself, or the
// basis of a trimmed curve; null for anything else.
node* sp_curve_of(HALFEDGE_s* h)
{
    node* c = h->curve;
    if (type_of(c) == TRIMMED_CURVE_nt) c = reinterpret_cast<TRIMMED_CURVE_s*>(c)->basis_curve;
    return type_of(c) == SP_CURVE_nt ? c : nullptr;
}

node* b_curve_basis(node* c)
{
    if (type_of(c) == TRIMMED_CURVE_nt) c = reinterpret_cast<TRIMMED_CURVE_s*>(c)->basis_curve;
    return c;
}

// Offsets the two points by s1 N1 and s2 N2 and tests them: with no offset
// distance by the angle between the normals, else by the offset points'
// distance against k t. `delta` is the distance met.
bool passes(const QTP_smoothness_record& r, vector p1, vector n1, vector p2, vector n2, double k, double* delta)
{
    // `theta` decides only when `r.offset` is null; QTP_tangent_edge_apprx then sets s1 and s2 to
    // plus or minus 1. With a real offset the distance decides, so leaving `theta` at 0 for a tiny
    // offset does no harm.
    double theta = 0;
    if (std::fabs(r.s1) > RES_linear() && std::fabs(r.s2) > RES_linear()) {
        const vector x = cross(n1, n2);
        // Rounding can make the cross product of two unit normals slightly longer than 1, outside
        // the domain of the arcsine, hence the clamp.
        theta = AGA_asin(std::min(1.0, std::sqrt(dot(x, x))));
        // The arcsine cannot tell an angle from its supplement, so the sign of the dot product
        // picks one. Normals 170 degrees apart give 10 from the arcsine; with s1 = s2 = 1 the dot
        // product is negative and theta becomes 170. With s2 = -1 it is positive and theta stays
        // 10, so the signs of s1 and s2 choose the sides compared.
        if (dot(r.s1 * n1, r.s2 * n2) < 0) theta = std::numbers::pi - theta;
    }
    *delta = distance(p1 + r.s1 * n1, p2 + r.s2 * n2);
    if (r.offset == NULL_DOUBLE) return theta <= r.angular_tolerance;
    return *delta <= k * r.tolerance;
}

// Ends the march and records why. The flag is needed because MAR_stop is also how check_normals
// reports success when any point will do; without it a failed evaluation would read as a smooth
// point.
int warn_and_stop(QTP_smoothness_record& r, const char* message)
{
    ERR_report(module_name, file_label, "check_normals", ERR_warning, 0, message);
    r.failed = true;
    return MAR_stop;
}

}  // namespace

// ---------------------------------------------------------------------------
// Tangency along a bounded curve
// ---------------------------------------------------------------------------

static int QTP__surfaces_tangent_on_bcurve(node* surface1, node* surface2, cvec* start, cvec* end)
{
    // Answers 0 when the surfaces are taken as tangent, 1 when the first midpoint rules it out, 3
    // when a later midpoint does, and 2 when nothing can be decided. QTP_smooth_edge goes on only
    // with 0. The work is done on copies, so the caller's end points stay as they were.
    cvec s = *start, e = *end;
    bool bisected = false;
    for (int count = 0;;) {
        cvec m{};
        if (QCU_mid_cvec(&m, &s, &e, 2) != 2) return 2;
        svec a{}, b{};
        if (QCS_svec_from_cvec(&a, surface1, &m) == 2 || QCS_svec_from_cvec(&b, surface2, &m) == 2) return 2;
        // Codes 2 and 7 settle the question as tangent, and 0 and 3 to 6 settle it as not tangent.
        // Codes 1, 8 and 9 leave it open and lead to another midpoint; any other code gives up
        // with 2.
        const int c = ISS_classify_pvec(&a, &b);
        if (c == 2 || c == 7) return 0;
        if (c == 0 || (c >= 3 && c <= 6)) return bisected ? 3 : 1;
        if (c != 1 && c != 8 && c != 9) return 2;
        ++count;
        // The test follows the increment, so eight bisections are allowed and the ninth open
        // classification is the last. The walk also ends once the midpoint is within linear
        // resolution of the start, as closer points would add nothing. An open code 1 then counts
        // as tangent, 8 and 9 as undecided.
        if (count > max_bisections || distance(m.pvec, s.pvec) <= RES_linear()) return c == 1 ? 0 : 2;
        // The end moves and the start stays, so successive midpoints close in on the start of the
        // curve; the half beyond the midpoint is not looked at again.
        e = m;
        bisected = true;
    }
}

int QTP_surfaces_tangent_on_bcurve(node* surface1, node* surface2, cvec* start, cvec* end)
{
    return QTP__surfaces_tangent_on_bcurve(surface1, surface2, start, end);
}

// ---------------------------------------------------------------------------
// The march callback of the approximate edge test
// ---------------------------------------------------------------------------

int check_normals(MAR_controls*, MAR_step** ring, void* data)
{
    // Called by the march for each step, with the record that QTP_tangent_edge_apprx filled. It
    // finds the two surface normals at the step's point and hands them to `passes`. What MAR_stop
    // means depends on the mode: with `any_point` it reports that a smooth point was found,
    // without it that the edge is not smooth.
    QTP_smoothness_record& r = *static_cast<QTP_smoothness_record*>(data);
    MAR_step* step = ring[0];
    cvec* point = step->cvec;
    const double t = point->t != NULL_DOUBLE ? point->t : step->parameter;
    // QTP_tangent_edge_apprx sets the SP-curves only for an edge with its own tolerance, and then
    // both or neither, so testing the first is enough.
    const bool tolerant = r.sp_curve1 != nullptr;

    svec s1{};
    if (!tolerant) {
        node* surface = surface_of(r.halfedge1);
        if (surface == nullptr || QCS_svec_from_cvec(&s1, surface, point) == 2)
            return warn_and_stop(r, "Failed to get normal on sp1");
    } else {
        double u = NULL_DOUBLE, v = NULL_DOUBLE;
        auto* sp1 = reinterpret_cast<SP_CURVE_s*>(r.sp_curve1);
        // The march runs along the first halfedge's curve, so the step's parameter can be used on
        // sp1 directly. Failing to get u and v is only warned about: the march goes on with null
        // values and the step's position.
        if (!QCU_sp_curve_uv_at_parm(sp1, t, &u, &v)) {
            ERR_report(module_name, file_label, "check_normals", ERR_warning, 0,
                       "QCU_sp_curve_uv failed unexpectedly for a valid t value");
            u = v = NULL_DOUBLE;
        }
        QCU_set_svec(&s1, sp1->surface, point->pvec, u, v);
    }
    vector n1{};
    if (QSU_normal(&n1, &s1, true) >= 2) return warn_and_stop(r, "Failed to get normal on sp1");

    svec s2{};
    if (!tolerant) {
        node* surface = surface_of(r.halfedge2);
        if (surface == nullptr || QCS_svec_from_cvec(&s2, surface, point) == 2)
            return warn_and_stop(r, "Failed to get normal on sp2");
    } else {
        auto* sp2 = reinterpret_cast<SP_CURVE_s*>(r.sp_curve2);
        REL_cu_est_s estimate{};
        // The parameter of the step belongs to the first curve and says nothing about the second,
        // so the matching point on sp2 is found from the position. The two points may differ, and
        // their gap becomes part of the distance that `passes` measures.
        REL_est_parm_on_curve(&estimate, r.sp_curve2, point->pvec);
        cvec on{};
        int code = 0;
        if (REL_to_curve(&on, &code, 0, &estimate, 0)) {
            double u = NULL_DOUBLE, v = NULL_DOUBLE;
            if (on.t == NULL_DOUBLE || !QCU_sp_curve_uv_at_parm(sp2, on.t, &u, &v)) u = v = NULL_DOUBLE;
            QCU_set_svec(&s2, sp2->surface, on.pvec, u, v);
        } else {
            ERR_report(module_name, file_label, "check_normals", ERR_warning, 0,
                       "REL_to_curve failed to find point on sp2");
            // Second attempt when no point on the curve is found: relax to the surface under sp2.
            // Only if this fails too is the march stopped as failed.
            REL_su_est_s surface_estimate{};
            REL_est_parms_on_surface(&surface_estimate, sp2->surface, point->pvec, 0, NULL_DOUBLE);
            int status = 0;
            if (!REL_to_surface(&s2, &status, 0, &surface_estimate))
                return warn_and_stop(r, "Failed to recover by REL-ing to surface");
            ERR_report(module_name, file_label, "check_normals", ERR_warning, 0, "Recovered by REL-ing to surface");
        }
    }
    vector n2{};
    if (QSU_normal(&n2, &s2, true) >= 2) return warn_and_stop(r, "Failed to get normal on sp2");

    // Widens the distance test used with an offset. A tolerance of 0.01 passed in for an edge
    // without its own tolerance accepts gaps up to 0.02; in the other cases the limit is three
    // times the tolerance, here 0.03. The angle test ignores k.
    const double k = r.given_tolerance != NULL_DOUBLE && !tolerant ? 2 : 3;
    double delta = 0;
    auto accept = [&]() {
        if (r.any_point) return MAR_stop;
        // Keeps the largest gap accepted, which becomes the tolerance handed back. Starting from
        // 0.01, gaps of 0.008 and then 0.025 leave 0.025.
        if (delta > r.running_max) r.running_max = delta;
        return MAR_accept;
    };
    if (passes(r, point->pvec, n1, s2.pvec, n2, k, &delta)) return accept();
    // Only step 0 may try the opposite side for the second face. Later steps must hold with the
    // side chosen there, or a pair of faces could pass by changing sides along the edge.
    if (step->index != 0) return r.any_point ? MAR_accept : MAR_stop;
    // The flip stays in the record if it passes, so the rest of the march uses it, and `agreement`
    // becomes 0 to tell the caller.
    r.s2 = -r.s2;
    if (passes(r, point->pvec, n1, s2.pvec, n2, k, &delta)) {
        r.agreement = 0;
        return accept();
    }
    if (!r.any_point) return MAR_stop;
    // With `any_point`, a first step that fails on both sides proves nothing, so the original side
    // is restored before the march goes on.
    r.s2 = -r.s2;
    return MAR_accept;
}

// ---------------------------------------------------------------------------
// Edges
// ---------------------------------------------------------------------------

bool QTP_tangent_edge_apprx(double* tolerance, bool* agreement, HALFEDGE_s* halfedge1, HALFEDGE_s* halfedge2,
                            double offset, double angular_tolerance, bool any_point)
{
    // `tolerance` is read and written: null on entry asks for the edge's own or the default value,
    // and on exit it holds the tolerance that was met, or null when no offset was given.
    if (angular_tolerance == NULL_DOUBLE) angular_tolerance = default_angular_tolerance;
    EDGE_s* edge = halfedge1->edge;
    const double t = *tolerance != NULL_DOUBLE ? *tolerance : edge_tolerance(edge);

    QTP_smoothness_record r{};
    r.halfedge1 = halfedge1;
    r.halfedge2 = halfedge2;
    if (edge != nullptr && edge->tolerance != NULL_DOUBLE) {
        r.sp_curve1 = sp_curve_of(halfedge1);
        r.sp_curve2 = sp_curve_of(halfedge2);
        // Tolerant edges are compared on their halfedges' SP-curves; any
        // other curve there cannot be followed.
        if (r.sp_curve1 == nullptr || r.sp_curve2 == nullptr) {
            ERR_report(module_name, file_label, "QTP_tangent_edge_apprx", ERR_mild_internal, 0,
                       "Halfedge curve of tolerant edge is not an SP-curve $=node",
                       reinterpret_cast<node*>(r.sp_curve1 == nullptr ? halfedge1 : halfedge2));
            *tolerance = offset == NULL_DOUBLE ? NULL_DOUBLE : t;
            return false;
        }
    }
    bool sense = true;
    cvec start{}, end{};
    const bounded_curve curve = QTP_bcurve_of_halfedge(&sense, &start, &end, halfedge1, true);
    if (curve.start == nullptr || curve.end == nullptr) {
        ERR_report(module_name, file_label, "QTP_tangent_edge_apprx", ERR_severe, 0,
                   "Passed halfedge and edge has no geometry  $=node", reinterpret_cast<node*>(halfedge1));
        return false;
    }

    r.offset = offset;
    r.s1 = offset != NULL_DOUBLE ? offset : 1.0;
    const FACE_s* f1 = face_of(halfedge1);
    const FACE_s* f2 = face_of(halfedge2);
    // Faces of opposite sense have surface normals on opposite sides of the material, so the
    // second offset changes sign. An offset of 5 gives s1 = 5 and s2 = -5, and smoothly joined
    // faces with opposed surface normals then move to the same side.
    r.s2 = f1 != nullptr && f2 != nullptr && f1->sense != f2->sense ? -r.s1 : r.s1;
    // Kept as the caller passed it, null included, because check_normals picks its factor k by
    // whether a tolerance was given; `r.tolerance` holds the value actually used.
    r.given_tolerance = *tolerance;
    r.tolerance = t;
    r.running_max = t;
    r.agreement = 1;
    r.angular_tolerance = angular_tolerance;
    r.any_point = any_point;

    MAR_controls controls{0.0, 0.4, NULL_DOUBLE, 0, 0};
    MAR_step_request request{};
    request.history = 0;
    MAR_result result{};
    cvec from = *curve.start, to = *curve.end;
    MAR_control(&result, &from, &to, &controls, nullptr, &request, check_normals, &r);

    bool smooth;
    if (any_point)
        smooth = result.status == MAR_stopped_by_external && !r.failed;
    else
        smooth = result.status == MAR_stopped_at_end;
    if (offset == NULL_DOUBLE)
        *tolerance = NULL_DOUBLE;
    else
        *tolerance = smooth && r.running_max > t ? r.running_max : t;
    // `agreement` is written only for a smooth result; after false the caller's value is
    // unchanged.
    if (smooth) *agreement = r.agreement != 0;
    return smooth;
}

bool QTP_smooth_edge(double* tolerance, bool* agreement, HALFEDGE_s* halfedge1, HALFEDGE_s* halfedge2,
                     double offset, double angular_tolerance, bool any_point)
{
    if (angular_tolerance == NULL_DOUBLE) angular_tolerance = default_angular_tolerance;
    if (halfedge1->loop == nullptr || halfedge2->loop == nullptr) return false;
    EDGE_s* edge = halfedge1->edge;
    const bool tolerant = edge != nullptr && edge->tolerance != NULL_DOUBLE;
    // The march is used when the surface classification cannot answer: it knows neither a given
    // tolerance nor a search for any one point, and it would ignore the separate curves of a
    // tolerant edge's halfedges. Below this line an edge that is not tolerant has a null tolerance
    // and `any_point` false.
    if ((!tolerant && (any_point || *tolerance != NULL_DOUBLE)) ||
        (tolerant && halfedge1->curve != nullptr && halfedge2->curve != nullptr))
        return QTP_tangent_edge_apprx(tolerance, agreement, halfedge1, halfedge2, offset, angular_tolerance,
                                      any_point);

    node* surface1 = surface_of(halfedge1);
    node* surface2 = surface_of(halfedge2);
    if (surface1 == nullptr || surface2 == nullptr || edge == nullptr) return false;
    bool sense = true;
    cvec start{}, end{};
    const bounded_curve curve = QTP_bcurve_of_edge(&sense, &start, &end, edge, true);
    if (curve.start == nullptr || curve.end == nullptr) return false;
    cvec s = *curve.start, e = *curve.end;
    if (QTP_surfaces_tangent_on_bcurve(surface1, surface2, &s, &e) != 0) return false;

    cvec m{};
    s = *curve.start, e = *curve.end;
    if (QCU_mid_cvec(&m, &s, &e, 2) != 4) {
        svec a{}, b{};
        vector n1{}, n2{};
        if (QCS_svec_from_cvec(&a, surface1, &m) == 0 && QCS_svec_from_cvec(&b, surface2, &m) == 0 &&
            QSU_normal(&n1, &a, true) == 0 && QSU_normal(&n2, &b, true) == 0) {
            // The surface normals are turned to face normals before comparing, so `agreement`
            // speaks of the faces. Surface normals that point the same way give false when exactly
            // one face has sense '-'.
            if (face_of(halfedge1)->sense == '-') n1 = -n1;
            if (face_of(halfedge2)->sense == '-') n2 = -n2;
            *agreement = dot(n1, n2) > 0;
        }
    }
    if (tolerant) return true;
    // The classification looked at a few midpoints only. For a B-curve between two B-surfaces the
    // march along the edge therefore has the last word, and its result replaces the one above.
    const bool b_curve = type_of(b_curve_basis(edge->curve)) == B_CURVE_nt;
    if (b_curve && type_of(surface1) == B_SURFACE_nt && type_of(surface2) == B_SURFACE_nt)
        return QTP_tangent_edge_apprx(tolerance, agreement, halfedge1, halfedge2, offset, angular_tolerance,
                                      any_point);
    return true;
}

// ---------------------------------------------------------------------------
// Vertices
// ---------------------------------------------------------------------------

namespace {

void warn_no_bcurve(HALFEDGE_s* h)
{
    ERR_report(module_name, file_label, "QTP_smooth_vertex", ERR_warning, 0, "Cannot get bounded curve of halfedge: $node",
               reinterpret_cast<node*>(h));
}

void report_open_ring(HALFEDGE_s* h)
{
    ERR_report(module_name, file_label, "QTP_smooth_vertex", ERR_mild_internal, 0,
               "Halfedges round $node do not close", reinterpret_cast<node*>(h));
}

bool offset_face(HALFEDGE_s* k, const HALFEDGE_s* h)
{
    // Only halfedges running the same way along the edge as H are taken, so that their forward
    // ends coincide with H's; those without a surface have no normal to offset along.
    return k->loop != nullptr && k->sense == h->sense && k->loop->face != nullptr && k->loop->face->surface != nullptr;
}

// Calls visit(K) for every halfedge K of the edge's ring that carries an
// offset point for H; false when the ring does not close or visit refuses.
template <class Visit>
bool each_offset_halfedge(HALFEDGE_s* h, Visit&& visit)
{
    HALFEDGE_s* first = h->edge->halfedge;
    if (first == nullptr) return true;
    UTL_loop_watch<HALFEDGE_s> watch(first);
    HALFEDGE_s* k = first;
    do {
        if (offset_face(k, h) && !visit(k)) return false;
        k = k->other;
        // Coming back to `first` is the normal end and must not count as a loop. A ring A, B, C, B
        // never returns to A, and without the watch it would be walked forever.
        if (k != nullptr && k != first && watch.meets(k)) {
            report_open_ring(first);
            return false;
        }
    } while (k != nullptr && k != first);
    return true;
}

// Calls visit(H) for the halfedges at the vertex; false when the ring along
// `next_at_vx` loops back on itself or visit refuses.
template <class Visit>
bool each_halfedge_at(VERTEX_s* vertex, Visit&& visit)
{
    UTL_loop_watch<HALFEDGE_s> watch(vertex->halfedge);
    for (HALFEDGE_s* h = vertex->halfedge; h != nullptr;) {
        if (!visit(h)) return false;
        h = h->next_at_vx;
        // This chain ends in null, so unlike in an edge's ring, meeting any halfedge again is an
        // error, the head included.
        if (h != nullptr && watch.meets(h)) {
            report_open_ring(vertex->halfedge);
            return false;
        }
    }
    return true;
}

}  // namespace

bool QTP_smooth_vertex(VERTEX_s* vertex, double d)
{
    const double t = vertex->tolerance != NULL_DOUBLE ? vertex->tolerance : RES_session_linear() / 2;
    if (vertex->point == nullptr) return false;
    const vector V = vertex->point->pvec;
    const double limit = t + RES_linear();

    // The first walk only counts, so that the array can be sized before the second fills it.
    // Halfedges without an edge are counted but add no point, so the count may be too high. A
    // vertex with no halfedges gives no points and is smooth.
    int count = 0;
    const bool counted = each_halfedge_at(vertex, [&](HALFEDGE_s* h) {
        if (h->edge == nullptr) {
            ++count;
            return true;
        }
        return each_offset_halfedge(h, [&](HALFEDGE_s*) {
            ++count;
            return true;
        });
    });
    if (!counted) return false;

    DS_scratch_array<vector, vertex_points_on_stack> points(count);
    auto collect = [&](HALFEDGE_s* k, FACE_s* face) {
        bool sense = true;
        cvec start{}, end{};
        const bounded_curve curve = QTP_bcurve_of_halfedge(&sense, &start, &end, k, true);
        if (curve.start == nullptr || curve.end == nullptr) {
            warn_no_bcurve(k);
            return false;
        }
        // The normal is taken at the end of the halfedge's curve, while the offset starts from V.
        // The curve may miss the vertex point within tolerance, and starting each offset at V
        // keeps that gap out of the comparison.
        const vector q = sense ? curve.end->pvec : curve.start->pvec;
        vector n{};
        if (QTP_face_normal_at_pvec(&n, q, reinterpret_cast<node*>(face)) != 1) return false;
        if (points.size() >= count) return false;
        const vector o = V + d * n;
        // An early way out: one point too far from the first already settles the answer. With d =
        // 10 and a limit of 0.01, normals more than about 0.001 radians apart fail here.
        if (points.size() > 0 && distance(o, *points.begin()) > limit) return false;
        points.add(o);
        return true;
    };
    const bool all = each_halfedge_at(vertex, [&](HALFEDGE_s* h) {
        if (h->edge != nullptr) return each_offset_halfedge(h, [&](HALFEDGE_s* k) { return collect(k, k->loop->face); });
        // A face meets the vertex here through a halfedge with no edge, so there is no curve end
        // to take a normal at, and the vertex is answered as not smooth. Without a face or surface
        // the halfedge is passed over.
        if (h->loop != nullptr && h->loop->face != nullptr && h->loop->face->surface != nullptr) {
            warn_no_bcurve(h);
            return false;
        }
        return true;
    });
    if (!all) return false;
    // Being near the first point does not make the others near each other. With a limit of 1,
    // points at 0, 0.9 and -0.9 all pass the early test, yet the last two are 1.8 apart, so each
    // pair is compared.
    for (const vector* a = points.begin(); a != points.end(); ++a)
        for (const vector* b = a + 1; b != points.end(); ++b)
            if (distance(*a, *b) > limit) return false;
    return true;
}
