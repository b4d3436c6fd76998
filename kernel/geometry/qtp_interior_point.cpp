// Interior points and extents of faces: a point strictly inside a face (to
// aim rays at), found on the face's parameter rectangle, else on a plane
// section across one of its edges, else anywhere on the surface away from
// its isolated vertices; whether a face's parameter box runs past the
// extended range of its surface; and whether a face has a tolerant edge.
//
// A point inside an interval [low, high] is taken at 0.573573 high +
// 0.426427 low, off the middle so that symmetric faces do not aim rays at
// their symmetry lines. Every svec, cvec and plane made here is temporary.
#include "kernel/geometry/qtp.h"

#include "kernel/data/gds_copy.h"
#include "kernel/geometry/box.h"
#include "kernel/geometry/qcs.h"
#include "kernel/intersect/ifa.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "QTP";
constexpr const char* file_label = "QTP_FACE";

// A null tolerance marks an exact edge or vertex, which still counts as half the session linear
// resolution thick, so the distances built on this value never shrink to zero for exact topology.
double or_half_session(double tolerance) { return tolerance == NULL_DOUBLE ? 0.5 * RES_session_linear() : tolerance; }

// Neither end is tested for null, so callers must pass a bounded interval. For [0, 10] the result
// is 5.73573.
double mixed(interval i) { return QTP_interior_high_weight * i.high + QTP_interior_low_weight * i.low; }

double distance(vector a, vector b)
{
    const vector d = a - b;
    return std::sqrt(dot(d, d));
}

// A null curve answers false, so an edge without geometry can be passed in without a test first.
bool is_conic_or_line(const node* curve)
{
    if (curve == nullptr) return false;
    const int type = DS_node_type(curve);
    return type == LINE_nt || type == CIRCLE_nt || type == ELLIPSE_nt;
}

// Whether the edge has geometry: its own curve when exact, a halfedge
// curve when tolerant.
bool edge_has_geometry(EDGE_s* edge)
{
    if (edge->tolerance == NULL_DOUBLE) return edge->curve != nullptr;
    return QTP_first_curved_halfedge(edge) != nullptr;
}

// A missing vertex does not count as lacking a point: a ring edge has no vertex at all and is
// still good geometry.
bool vertex_lacks_point(const VERTEX_s* v) { return v != nullptr && v->point == nullptr; }

// The end tolerances of a bounded curve of the edge: the vertex at the
// curve's start takes the first place.
void end_tolerances(double* at_start, double* at_end, EDGE_s* edge, bool runs_along_edge, double edge_tolerance)
{
    HALFEDGE_s* h = edge->halfedge;
    VERTEX_s* end_vx = h != nullptr ? h->vertex : nullptr;
    VERTEX_s* start_vx = h != nullptr && h->other != nullptr ? h->other->vertex : nullptr;
    // With no vertex at either end, as on a ring edge, there is no vertex tolerance to clear, so
    // both ends take the tolerance of the edge.
    if (end_vx == nullptr && start_vx == nullptr) {
        *at_start = *at_end = edge_tolerance;
        return;
    }
    // Both values are first found in the direction of the edge and then swapped when the curve
    // runs against it. With 0.1 at the edge's start and 0.2 at its end, a reversed curve gets
    // at_start = 0.2 and at_end = 0.1. Where just one vertex is missing, its end takes the edge
    // tolerance.
    const double start_tol = start_vx != nullptr ? or_half_session(start_vx->tolerance) : edge_tolerance;
    const double end_tol = end_vx != nullptr ? or_half_session(end_vx->tolerance) : edge_tolerance;
    *at_start = runs_along_edge ? start_tol : end_tol;
    *at_end = runs_along_edge ? end_tol : start_tol;
}

}  // namespace

// Finds a point of the curve farther from both ends than their tolerances. It tries the usual
// off-middle parameter first and then one placed by the ratio of the tolerances, which helps when
// one end is much looser than the other. `*out` is written only on success.
bool QTP__point_away_from_ends(cvec* out, bounded_curve curve, double start_tolerance, double end_tolerance)
{
    // Parameterising fills in the two cvecs, so it is done on copies and the caller's bounded
    // curve stays as it was.
    cvec start = *curve.start;
    cvec end = *curve.end;
    const interval range = QCU_parameterise_b_curve(&start, &end);
    if (interval_is_null(range)) return false;
    node* c = start.curve;
    // The distances are straight lines in model space, not lengths along the curve, and must
    // strictly exceed the tolerances; a point exactly at the tolerance is refused.
    auto away = [&](const cvec& p) {
        return distance(p.pvec, start.pvec) > start_tolerance && distance(p.pvec, end.pvec) > end_tolerance;
    };
    cvec trial{};
    if (QCU_cvec_at_parm(&trial, nullptr, 0, mixed(range), c) != 4 && away(trial)) {
        *out = trial;
        return true;
    }
    // Split the interval in the ratio of the tolerances.
    const double sum = start_tolerance + end_tolerance;
    // Tolerances 1 and 3 over the range [0, 8] give the fraction 0.25 and t = 2, so the looser end
    // gets the greater share of the range. When both are zero the middle is taken, which also
    // avoids dividing by zero.
    const double fraction = sum > 0 ? start_tolerance / sum : 0.5;
    const double length = range.high - range.low;
    double t = range.low + fraction * length;
    const double step = 10 * RES_linear();
    // Keeps t at least one step from either end of the range. The length test makes sure that the
    // two steps fit side by side, so the second clamp cannot undo the first.
    if (length > 2 * step) {
        if (t - range.low < step) t = range.low + step;
        if (range.high - t < step) t = range.high - step;
    }
    if (QCU_cvec_at_parm(&trial, nullptr, 0, t, c) == 4) return false;
    if (!away(trial)) return false;
    *out = trial;
    return true;
}

// Cuts the surface of the face with the plane, trims the section curves to the face, and takes the
// in-face interval that holds the given point. The answer is a point of that interval clear of
// both its ends. It is given as an svec on the face's own surface, since the section curves are
// asked for as temporary nodes.
bool intersect_face_plane(svec* out, FACE_s* face, PLANE_s* plane, cvec* at)
{
    const DS_temp_scope frame;
    node* surface = face->surface;
    if (surface == nullptr) return false;
    svec on_plane{};
    QCU_set_svec(&on_plane, reinterpret_cast<node*>(plane), at->pvec, NULL_DOUBLE, NULL_DOUBLE);
    svec on_surface{};
    // A point that lies on a curve is carried over to the surface through that curve, and status 2
    // means that this failed. A point without a curve is set on the surface by position alone,
    // with its parameters left null.
    if (at->curve != nullptr) {
        cvec c = *at;
        if (QCS_svec_from_cvec(&on_surface, surface, &c) == 2) return false;
    } else {
        QCU_set_svec(&on_surface, surface, at->pvec, NULL_DOUBLE, NULL_DOUBLE);
    }
    box b{};
    const int boxed = BOX_topol_item(&b, reinterpret_cast<node*>(face), 0);
    // When the face has no usable box, the section is bounded by the size box instead, which is
    // wider but loses no part of the face.
    if (boxed != 0 && boxed != 1 && boxed != 2) b = RES_size_box();

    // The section of the surface by the plane through the point.
    ISS_segment section{};
    ISS_svec_pair* isolated = nullptr;
    ISS_svec_pair* terminators = nullptr;
    const int code = ISS_intersect_at_pvec(&section, &isolated, &terminators, &on_plane, &on_surface, b, DS_temporary);
    if (code != ISS_code_curves && code != ISS_code_curves_points) {
        ERR_report(module_name, file_label, "intersect_face_plane", ERR_mild_internal, 0,
                   "unexpected return from intersecting surfaces ($d)", code);
        return false;
    }

    // The first in-face interval of a section curve that holds the point.
    const double half_linear = 0.5 * RES_linear();
    // The nearest topology at the end of an interval sets how far to stay away: the edge crossed
    // there, else the vertex met there, else plain linear resolution. Half the linear resolution
    // is added to either tolerance to allow for the intersection itself.
    const auto end_tolerance = [&](const IFA_e* e) {
        if (e->halfedge != nullptr && e->halfedge->edge != nullptr)
            return or_half_session(e->halfedge->edge->tolerance) + half_linear;
        if (e->vertex != nullptr) return or_half_session(e->vertex->tolerance) + half_linear;
        return RES_linear();
    };
    int pieces = 0;
    // The two counters cap the walks over the lists of segments and intervals, so that a list that
    // never ends cannot hang the search.
    for (ISS_segment* piece = &section; piece != nullptr && piece->start != nullptr && ++pieces < 1000;
         piece = piece->next) {
        IFA_i* intervals = nullptr;
        // A segment that cannot be trimmed to the face is passed over, as another segment may
        // still hold the point.
        if (IFA_face_x_curve(&intervals, face, piece->start, piece->end, IFA_no_singular_points, nullptr, NULL_DOUBLE,
                             nullptr, nullptr, false, NULL_DOUBLE, NULL_DOUBLE) == IFA_failure)
            continue;
        int seen = 0;
        for (IFA_i* i = intervals; i != nullptr && ++seen < 10000; i = i->next) {
            if (i->type != IFA_in_face || i->lower == nullptr || i->upper == nullptr) continue;
            cvec lower = i->lower->curve_cvec, upper = i->upper->curve_cvec;
            cvec start{};
            // Puts the point on this section curve by position, with no parameter, so that it can
            // be tested against the ends of the interval. Other in-face intervals are passed over,
            // because the plane may cut the face in several places away from the point.
            QCU_set_cvec(&start, lower.curve, at->pvec, NULL_DOUBLE);
            if (QCU_cvec_outside_bcurve(&start, &lower, &upper) != 0) continue;
            cvec away{};
            // This is the interval that holds the point. If it is too short to leave both ends
            // behind, the search stops here rather than trying a different piece of the face.
            if (!QTP__point_away_from_ends(&away, {&lower, &upper}, end_tolerance(i->lower), end_tolerance(i->upper)))
                return false;
            svec answer{};
            if (QCS_svec_from_cvec(&answer, surface, &away) == 2) return false;
            *out = answer;
            return true;
        }
    }
    return false;
}

// Takes a point of the edge away from its ends and cuts the face there with a plane square to the
// edge. The section then leaves the edge straight into the face. Returns 1 with `*out` set, or 3
// with `*out` untouched.
int interior_point_from_edge(svec* out, EDGE_s* edge, FACE_s* face)
{
    const double e = or_half_session(edge->tolerance);
    cvec s{};
    cvec t{};
    bounded_curve curve{nullptr, nullptr};
    double at_start = 0;
    double at_end = 0;
    if (edge->tolerance == NULL_DOUBLE) {
        bool along = true;
        curve = QTP_bcurve_of_edge(&along, &s, &t, edge, true);
        end_tolerances(&at_start, &at_end, edge, along, e);
    } else {
        at_start = at_end = 0.5 * RES_linear();
        // A tolerant edge has its curves on its halfedges, so one that belongs to this face is
        // needed. Where two halfedges lie in the face, as on a seam, the later one in the ring is
        // used.
        for (HALFEDGE_s* h : QTP__edge_ring(edge)) {
            if (h->loop == nullptr || h->loop->face != face) continue;
            bool along = true;
            curve = QTP_bcurve_of_halfedge(&along, &s, &t, h, true);
            // `along` relates the curve to the halfedge, while end_tolerances wants it relative to
            // the edge. Comparing it with the halfedge sense converts it: a curve against a '-'
            // halfedge gives false == false, so it runs along the edge.
            end_tolerances(&at_start, &at_end, edge, along == (h->sense == '+'), e);
        }
    }
    // The edge's own tolerance is added to that of each end: a vertex of 0.01 on an edge of 0.002
    // keeps the point more than 0.012 away.
    at_start += e;
    at_end += e;
    if (curve.start == nullptr) {
        // Without a curve there is nothing to cut across.
        ERR_report(module_name, file_label, "interior_point_from_edge", ERR_mild_internal, 0, "$node has no geom",
                   edge);
        return 3;
    }
    cvec point{};
    if (!QTP__point_away_from_ends(&point, curve, at_start, at_end)) return 3;
    vector tangent{};
    if (QCU_tangent(&tangent, &point) != 0) return 3;
    // The tangent is the plane's normal, which makes the section cross the edge instead of running
    // along it. Any direction perpendicular to the tangent serves as the plane's x axis.
    PLANE_s* plane = GDS_create_plane(point.pvec, MAT_normalise(tangent), 0, MAT_perpendicular(tangent));
    const bool found = intersect_face_plane(out, face, plane, &point);
    // The plane is needed just for the section and goes on both outcomes; the answer refers to the
    // surface and not to the plane.
    GDS_delete_node(reinterpret_cast<node*>(plane));
    return found ? 1 : 3;
}

// Returns 1 with a point, 2 when an edge or vertex of a face with real edges lacks geometry, and 3
// when no point is found. `*out` stays a null svec unless the answer is 1.
int QTP_interior_point_of_face(svec* out, FACE_s* face)
{
    *out = {nullptr, null_vector, NULL_DOUBLE, NULL_DOUBLE};
    node* surface = face->surface;
    if (surface == nullptr) return 3;
    interval u{};
    interval v{};
    // The parameter rectangle is tried before any edge is looked at, so a face with missing edge
    // geometry can still be answered with 1. If the surface cannot be evaluated there, the edges
    // are tried next.
    if (QTP_face_uv_box(&u, &v, face) == 1) {
        svec s{};
        const int status = QSU_svec_at_parms(&s, nullptr, 0, 0, mixed(u), mixed(v), surface, false, false);
        if (status == 0 || status == 3) {
            *out = s;
            return 1;
        }
    }

    bool real_edges = false;
    bool defect = false;
    EDGE_s* preferred = nullptr;
    std::vector<EDGE_s*> edges;
    std::vector<VERTEX_s*> isolated;
    for (LOOP_s* loop : QTP__face_loops(face)) {
        if (loop->halfedge != nullptr && loop->halfedge->edge != nullptr) real_edges = true;
        for (HALFEDGE_s* h : QTP__loop_ring(loop)) {
            EDGE_s* edge = h->edge;
            // A halfedge without an edge stands for an isolated vertex. It is kept aside for faces
            // without real edges, where the chosen surface point must not fall on it.
            if (edge == nullptr) {
                if (h->vertex != nullptr) isolated.push_back(h->vertex);
                continue;
            }
            edges.push_back(edge);
            // The first exact edge on a line, circle or ellipse is tried ahead of the others and
            // then skipped in the general walk, so no edge is cut twice on its account.
            if (preferred == nullptr && edge->tolerance == NULL_DOUBLE && is_conic_or_line(edge->curve))
                preferred = edge;
            if (!edge_has_geometry(edge)) defect = true;
            if (vertex_lacks_point(h->vertex) || (h->other != nullptr && vertex_lacks_point(h->other->vertex)))
                defect = true;
        }
    }

    if (real_edges) {
        // The defect flags are gathered over all loops before this test, so one bad edge anywhere
        // stops the edge search before any plane is made.
        if (defect) return 2;
        int answer = 3;
        if (preferred != nullptr) {
            answer = interior_point_from_edge(out, preferred, face);
            if (answer != 3) return answer;
        }
        for (EDGE_s* edge : edges) {
            if (edge == preferred) continue;
            answer = interior_point_from_edge(out, edge, face);
            if (answer != 3) return answer;
        }
        return answer;
    }

    svec any{};
    if (QSU_any_svec(&any, surface) != 0) return 3;
    const double half_thread = 0.5 * RES_linear();
    for (VERTEX_s* vx : isolated) {
        if (vx->point == nullptr) continue;
        // Just a vertex that the chosen point falls on matters. If none is that near, the point is
        // the answer as it stands.
        if (distance(any.pvec, vx->point->pvec) > or_half_session(vx->tolerance) + half_thread) continue;
        vector normal{};
        svec at = any;
        if (QSU_normal(&normal, &at, true) != 0) return 3;
        // The plane's normal is perpendicular to the surface normal, so the plane contains the
        // surface normal and cuts through the surface instead of touching it. The section then
        // leads away from the vertex.
        const vector plane_normal = MAT_normalise(MAT_perpendicular(normal));
        PLANE_s* plane = GDS_create_plane(any.pvec, plane_normal, 0, MAT_perpendicular(plane_normal));
        cvec c{nullptr, any.pvec, NULL_DOUBLE};
        const bool found = intersect_face_plane(out, face, plane, &c);
        GDS_delete_node(reinterpret_cast<node*>(plane));
        return found ? 1 : 3;
    }
    *out = any;
    return 1;
}

// Gives the extended parameter range of the surface, widened where the face's box runs past it,
// and returns 1 if anything was widened. Surfaces other than B-surfaces, and swept or spun
// surfaces of B-curves, give null intervals and 0.
int QTP_face_outside_surface(interval* u, interval* v, FACE_s* face)
{
    *u = null_interval;
    *v = null_interval;
    node* surface = face->surface;
    if (surface == nullptr) return 0;
    node* looked = surface;
    // An offset surface is judged by the type of the surface beneath it, but the scale, the range
    // and the box are still taken from the offset surface itself.
    if (DS_node_type(looked) == OFFSET_SURF_nt) looked = reinterpret_cast<OFFSET_SURF_s*>(looked)->surface;
    if (looked == nullptr) return 0;
    switch (DS_node_type(looked)) {
    case B_SURFACE_nt: break;
    case SWEPT_SURF_nt: {
        node* section = reinterpret_cast<SWEPT_SURF_s*>(looked)->section;
        if (section == nullptr || DS_node_type(section) != B_CURVE_nt) return 0;
        break;
    }
    case SPUN_SURF_nt: {
        node* profile = reinterpret_cast<SPUN_SURF_s*>(looked)->profile;
        if (profile == nullptr || DS_node_type(profile) != B_CURVE_nt) return 0;
        break;
    }
    default: return 0;
    }
    double u_scale = NULL_DOUBLE;
    double v_scale = NULL_DOUBLE;
    QSU_parameter_scale(&u_scale, &v_scale, surface);
    QSU_p_space_class space{};
    QSU_classify_extended_p_space(&space, surface);
    *u = space.u;
    *v = space.v;
    const double linear = RES_linear();
    int answer = 0;
    // Moves an output end to the box end when the box passes it by more
    // than the linear resolution in model space.
    auto extend_low = [&](double* end, double box_end, double scale) {
        if (*end == NULL_DOUBLE || box_end == NULL_DOUBLE) return;
        // The scale turns a parameter difference into a model length. At scale 100, a box end
        // 0.001 below the range passes it by 0.1, and that length is compared with the linear
        // resolution. A null scale counts as 1.
        if ((box_end - *end) * (scale == NULL_DOUBLE ? 1.0 : scale) < -linear) {
            *end = box_end;
            answer = 1;
        }
    };
    auto extend_high = [&](double* end, double box_end, double scale) {
        if (*end == NULL_DOUBLE || box_end == NULL_DOUBLE) return;
        if ((box_end - *end) * (scale == NULL_DOUBLE ? 1.0 : scale) > linear) {
            *end = box_end;
            answer = 1;
        }
    };
    interval box_u{};
    interval box_v{};
    if (QTP_parameter_box(&box_u, &box_v, reinterpret_cast<node*>(face), 0, nullptr) == 1) {
        // An end that the surface leaves open is filled from the box without setting the answer,
        // since there is no limit there to run past.
        if (u->low == NULL_DOUBLE) u->low = box_u.low;
        if (u->high == NULL_DOUBLE) u->high = box_u.high;
        if (v->low == NULL_DOUBLE) v->low = box_v.low;
        if (v->high == NULL_DOUBLE) v->high = box_v.high;
        // Widening applies just to bounded ends. Running past a periodic end is no overrun, as the
        // surface goes on there.
        if (space.u_start == QSU_bounded) extend_low(&u->low, box_u.low, u_scale);
        if (space.u_end == QSU_bounded) extend_high(&u->high, box_u.high, u_scale);
        if (space.v_start == QSU_bounded) extend_low(&v->low, box_v.low, v_scale);
        if (space.v_end == QSU_bounded) extend_high(&v->high, box_v.high, v_scale);
        return answer;
    }
    ERR_report(module_name, file_label, "QTP_face_outside_surface", ERR_warning, 0,
               "Couldn't get face parameter box");
    // Without a box for the face, the boxes of its halfedges are gathered one at a time. Those
    // that have none are skipped, and open ends stay null because the lambdas leave null ends
    // alone.
    for (LOOP_s* loop : QTP__face_loops(face))
        for (HALFEDGE_s* h : QTP__loop_ring(loop)) {
            interval hu{};
            interval hv{};
            if (QTP_parameter_box(&hu, &hv, reinterpret_cast<node*>(h), 0, nullptr) != 1) continue;
            extend_low(&u->low, hu.low, u_scale);
            extend_high(&u->high, hu.high, u_scale);
            extend_low(&v->low, hv.low, v_scale);
            extend_high(&v->high, hv.high, v_scale);
        }
    return answer;
}

bool QTP_face_has_tolerant_edge(FACE_s* face)
{
    for (LOOP_s* loop : QTP__face_loops(face))
        for (HALFEDGE_s* h : QTP__loop_ring(loop))
            if (h->edge != nullptr && h->edge->tolerance != NULL_DOUBLE) return true;
    return false;
}
