// QTP_CHECK_FF: the face/face clash check. Two faces clash when their
// surfaces meet inside both faces anywhere but along the edges and at the
// vertices they legitimately share.
//
// The entry settles the easy pairs first: boxes apart, faces meeting
// tangentially at a common vertex or edge, faces on either side of a plane
// through their one common edge or vertex, and generated or B-spline faces
// whose own edges meet the other surface only at their vertices. What is
// left goes to `fxf`, which intersects the two surfaces inside the common
// box and judges the points, coincidences and curves it finds.
//
// Invariants: the answer is a code, never an unwind of its own; the
// common-edge, common-vertex and run-edge lists are freed on every way out
// once made; the full test's temporary frame is cleared before the answer
// returns; a surface registered with the polyline cache is withdrawn on
// every way out, and nothing else the check makes in temporary memory
// outlives it. The calling thread's two face slots hold the faces under
// check only to name them in the header of the detailed messages.
#include "kernel/check/qtp.h"

#include "kernel/base/null_values.h"
#include "kernel/base/pth.h"
#include "kernel/construct/cns.h"
#include "kernel/data/lis.h"
#include "kernel/data/lis_scope.h"
#include "kernel/facet/pwl.h"
#include "kernel/facet/ren.h"
#include "kernel/geometry/box.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/ics.h"
#include "kernel/intersect/ifa.h"
#include "kernel/intersect/iss.h"
#include "kernel/intersect/qtp.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "QTP";
constexpr const char* file_label = "QTP_CHECK_FF";

// Angular tolerance in radians of the tangency tests.
constexpr double tangency_angle = 0.045;
// A common box within this many times a common vertex's tolerance is that
// vertex's neighbourhood.
constexpr double vertex_neighbourhood = 2.5;
// Bound of every walk over loops, rings and chains of the model.
constexpr int walk_cap = 1 << 20;
// Bound of the walks over the intersector's result chains.
constexpr int result_cap = 100000;

constexpr int thread_slots = PTH_max_workers + 1;
FACE_s* first_face_slot[thread_slots];
FACE_s* second_face_slot[thread_slots];
// Face pairs handed to the surface intersector, per kernel thread.
long surface_intersections[thread_slots];

node* as_node(void* p) { return static_cast<node*>(p); }

bool in_face(const HALFEDGE_s* h, const FACE_s* f) { return h != nullptr && h->loop != nullptr && h->loop->face == f; }

bool is_null(const box& b) { return b.x.low == NULL_DOUBLE; }

bool is_null(vector v) { return v.x == NULL_DOUBLE || v.y == NULL_DOUBLE || v.z == NULL_DOUBLE; }

constexpr vector zero_vector{0.0, 0.0, 0.0};

// The message under the header that names the two faces of the thread's
// check, both reported only when `shown`.
template <class... Args>
void detail(bool shown, int thread, const char* routine, int error_class, const char* format, const Args&... args)
{
    if (!shown) return;
    ERR_report(module_name, file_label, routine, ERR_warning, 0,
               "**** QTP_check_face_face failed on $node and $node\n**** Details follow:",
               as_node(first_face_slot[thread]), as_node(second_face_slot[thread]));
    ERR_report(module_name, file_label, routine, error_class, 0, format, args...);
}

template <class... Args>
void warn(const char* routine, const char* format, const Args&... args)
{
    ERR_report(module_name, file_label, routine, ERR_warning, 0, format, args...);
}

using list_scope = LIS_temporary_list;

// Calls fn(halfedge) on each halfedge of the face's loops while it answers
// true; false when fn stopped the walk.
template <class Fn>
bool each_halfedge(FACE_s* f, Fn&& fn)
{
    int steps = 0;
    for (LOOP_s* l = f->loop; l != nullptr && steps < walk_cap; l = l->next, ++steps) {
        HALFEDGE_s* h = l->halfedge;
        if (h == nullptr) continue;
        do {
            if (!fn(h)) return false;
            h = h->forward;
        } while (h != nullptr && h != l->halfedge && ++steps < walk_cap);
    }
    return true;
}

// The first halfedge of the edge's ring that lies in the face, or null.
HALFEDGE_s* halfedge_in(EDGE_s* e, const FACE_s* f)
{
    HALFEDGE_s* h = e->halfedge;
    for (int n = 0; h != nullptr && n < walk_cap; ++n) {
        if (in_face(h, f)) return h;
        h = h->other;
        if (h == e->halfedge) break;
    }
    return nullptr;
}

bool edge_meets_face(EDGE_s* e, const FACE_s* f) { return e != nullptr && halfedge_in(e, f) != nullptr; }

template <class T>
T* entry(LIST_s* list, int i)
{
    return reinterpret_cast<T*>(LIS_pointer_at(list, i));
}

VERTEX_s* start_vertex(const EDGE_s* e)
{
    return e->halfedge != nullptr && e->halfedge->other != nullptr ? e->halfedge->other->vertex : nullptr;
}

VERTEX_s* end_vertex(const EDGE_s* e) { return e->halfedge != nullptr ? e->halfedge->vertex : nullptr; }

svec on_surface(node* surface, vector p) { return svec{surface, p, NULL_DOUBLE, NULL_DOUBLE}; }

// The classification of one point against a face: 1 inside, 2 outside, 3
// on the boundary (with its vertex or edge), other values failure.
int classify(node** entity, svec s, FACE_s* f)
{
    int result = 0;
    node* on = nullptr;
    QTP_point_in_face(&result, &on, &s, 1, f, nullptr);
    if (entity != nullptr) *entity = on;
    return result;
}

bool classified(int result) { return result >= 1 && result <= 3; }

// ---------------------------------------------------------------------------
// Normals
// ---------------------------------------------------------------------------

// The point relaxed onto the surface; "Failed to coerce ..." and false
// when it cannot be.
bool coerce(vector* out, vector point, node* surface)
{
    svec s{};
    REL_su_est_s estimate{};
    REL_est_parms_on_surface(&estimate, surface, point, 0, NULL_DOUBLE);
    int status = 0;
    if (REL_to_surface(&s, &status, 1, &estimate)) {
        *out = s.pvec;
        return true;
    }
    ERR_report(module_name, file_label, "coerce", ERR_mild_internal, 0, "Failed to coerce $v to $=node", point, surface);
    *out = null_vector;
    return false;
}

// The unit normal of the surface at the point (a pseudo normal at a
// singular point), reversed for a face of sense '-'.
bool face_normal(vector* out, vector point, const FACE_s* f)
{
    svec s = on_surface(f->surface, point);
    vector n{};
    if (QSU_normal(&n, &s, true) != 0 || is_null(n) || dot(n, n) == 0.0) {
        svec again = on_surface(f->surface, point);
        if (!QSU_pseudo_normal(&n, &again) || is_null(n) || dot(n, n) == 0.0) return false;
    }
    n = (1.0 / std::sqrt(dot(n, n))) * n;
    *out = f->sense == '-' ? -n : n;
    return true;
}

bool analytic(node* surface) { return QCS__surface_is_analytic(surface); }

// Whether the faces' oriented normals agree within the tangency angle at
// the two points; with `either_way`, two distinct analytic surfaces (not
// both planes) that do not coincide also agree when opposite.
bool normals_agree(vector point1, vector point2, FACE_s* f1, FACE_s* f2, bool either_way)
{
    if (f1->surface == f2->surface) return f1->sense == f2->sense;
    vector n1{}, n2{};
    if (!face_normal(&n1, point1, f1) || !face_normal(&n2, point2, f2)) return false;
    const double c = dot(n1, n2);
    const double limit = std::cos(tangency_angle);
    if (c > limit) return true;
    if (!either_way || c >= -limit) return false;
    node* s1 = f1->surface;
    node* s2 = f2->surface;
    if (!analytic(s1) || !analytic(s2)) return false;
    if (DS_node_type(s1) == PLANE_nt && DS_node_type(s2) == PLANE_nt) return false;
    const int coincidence = COI_surface_surface(s1, s2);
    return coincidence == 2 || coincidence == 3;
}

// Whether the faces' normals agree at the middle of the common edge.
bool parallel_at_mid(FACE_s* f1, FACE_s* f2, EDGE_s* e)
{
    const char* const routine = "parallel_at_mid";
    const bool tolerant = e->tolerance != NULL_DOUBLE;
    HALFEDGE_s* h1 = halfedge_in(e, f1);
    HALFEDGE_s* h2 = halfedge_in(e, f2);
    bool sense = true;
    bounded_curve curve{};
    bounded_curve other{};
    if (!tolerant) {
        curve = QTP_bcurve_of_edge(&sense, nullptr, nullptr, e, true);
    } else if (h1 != nullptr && h2 != nullptr) {
        curve = QTP_bcurve_of_halfedge(&sense, nullptr, nullptr, h1, true);
        other = QTP_bcurve_of_halfedge(&sense, nullptr, nullptr, h2, true);
    }
    if (curve.start == nullptr || curve.end == nullptr || (tolerant && (other.start == nullptr || other.end == nullptr))) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                   "rubber edge $=edge, has been passed to parallel_at_mid\n", as_node(e));
        return false;
    }
    cvec s = *curve.start, t = *curve.end, mid{};
    if (QCU_mid_cvec(&mid, &s, &t, 2) == 4) return false;
    vector point2 = mid.pvec;
    if (tolerant) {
        REL_cu_est_s estimate{};
        REL_est_parm_on_curve(&estimate, other.start->curve, mid.pvec);
        cvec relaxed{};
        int code = 0;
        if (!REL_to_curve(&relaxed, &code, 0, &estimate, 0)) return false;
        point2 = relaxed.pvec;
    }
    return normals_agree(mid.pvec, point2, f1, f2, !tolerant);
}

// ---------------------------------------------------------------------------
// Common topology and the pre-tests
// ---------------------------------------------------------------------------

bool vertex_loop_at(FACE_s* f, const VERTEX_s* v)
{
    int n = 0;
    for (LOOP_s* l = f->loop; l != nullptr && n < walk_cap; l = l->next, ++n)
        if (l->halfedge != nullptr && l->halfedge->edge == nullptr && l->halfedge->vertex == v) return true;
    return false;
}

// Whether no edge at the vertex is a common edge and some edge there has a
// halfedge in the face.
bool meets_face_away_from_common_edges(const VERTEX_s* v, FACE_s* f, LIST_s* common_edges)
{
    bool meets = false;
    int n = 0;
    for (HALFEDGE_s* h = v->halfedge; h != nullptr && n < walk_cap; h = h->next_at_vx, ++n) {
        if (h->edge == nullptr) continue;
        if (LIS_holds_pointer(common_edges, h->edge)) return false;
        if (edge_meets_face(h->edge, f)) meets = true;
    }
    return meets;
}

void common_edges_and_vertices(LIST_s* edges, LIST_s* vertices, FACE_s* f1, FACE_s* f2)
{
    if (f1->shell == nullptr || f1->shell != f2->shell) return;
    each_halfedge(f1, [&](HALFEDGE_s* h) {
        if (h->edge == nullptr) return true;
        int n = 0;
        for (HALFEDGE_s* g = h->other; g != nullptr && g != h && n < walk_cap; g = g->other, ++n)
            if (in_face(g, f2)) LIS_append_pointer(edges, h->edge);
        return true;
    });
    each_halfedge(f1, [&](HALFEDGE_s* h) {
        VERTEX_s* v = h->vertex;
        if (v != nullptr && (vertex_loop_at(f2, v) || meets_face_away_from_common_edges(v, f2, edges)))
            LIS_append_pointer(vertices, v);
        return true;
    });
}

bool special_surface(node* s)
{
    switch (DS_node_type(s)) {
    case BLENDED_EDGE_nt:
    case SWEPT_SURF_nt:
    case SPUN_SURF_nt:
    case B_SURFACE_nt: return true;
    default: return false;
    }
}

bool tangency_pretest(FACE_s* f1, FACE_s* f2, LIST_s* edges, LIST_s* vertices)
{
    if (!QSU_reg_tangency_possible(f1->surface, f1->u_int, f1->v_int, f2->surface, f2->u_int, f2->v_int,
                                   tangency_angle))
        return false;
    for (int i = 1; i <= LIS_length(vertices); ++i) {
        const VERTEX_s* v = entry<VERTEX_s>(vertices, i);
        if (v->point == nullptr) continue;
        vector p1 = v->point->pvec, p2 = v->point->pvec;
        if (v->tolerance != NULL_DOUBLE &&
            (!coerce(&p1, v->point->pvec, f1->surface) || !coerce(&p2, v->point->pvec, f2->surface)))
            continue;
        if (normals_agree(p1, p2, f1, f2, false)) return true;
    }
    for (int i = 1; i <= LIS_length(edges); ++i) {
        EDGE_s* e = entry<EDGE_s>(edges, i);
        if (parallel_at_mid(f1, f2, e)) return true;
        HALFEDGE_s* h1 = halfedge_in(e, f1);
        HALFEDGE_s* h2 = halfedge_in(e, f2);
        if (h1 == nullptr || h2 == nullptr) continue;
        // Smooth means tangent with the faces' normals agreeing: faces
        // folded back onto each other are tangent too, but not smooth.
        double tolerance = NULL_DOUBLE;
        bool agree = false;
        if (QTP_smooth_edge(&tolerance, &agree, h1, h2, NULL_DOUBLE, tangency_angle, false) && agree) return true;
    }
    return false;
}

// The mean of the unit directions from the vertex to every other vertex of
// the face's loops.
vector mean_direction(FACE_s* f, const VERTEX_s* v)
{
    const vector at = v->point->pvec;
    vector sum = zero_vector;
    int n = 0;
    each_halfedge(f, [&](HALFEDGE_s* h) {
        const VERTEX_s* w = h->vertex;
        if (w == nullptr || w == v || w->point == nullptr) return true;
        const vector d = w->point->pvec - at;
        const double l = std::sqrt(dot(d, d));
        if (l > 0.0) {
            sum = sum + (1.0 / l) * d;
            ++n;
        }
        return true;
    });
    return n == 0 ? zero_vector : (1.0 / n) * sum;
}

bool separated_at_edge(FACE_s* f1, FACE_s* f2, EDGE_s* e)
{
    HALFEDGE_s* h1 = halfedge_in(e, f1);
    HALFEDGE_s* h2 = halfedge_in(e, f2);
    if (h1 == nullptr || h2 == nullptr) return false;
    const bool plane1 = DS_node_type(f1->surface) == PLANE_nt;
    const bool plane2 = DS_node_type(f2->surface) == PLANE_nt;
    if (plane1 || plane2) {
        FACE_s* other = plane1 ? f2 : f1;
        HALFEDGE_s* const side[1] = {plane1 ? h2 : h1};
        auto* plane = reinterpret_cast<PLANE_s*>(plane1 ? f1->surface : f2->surface);
        return QTP__face_against_plane(other, side, 1, nullptr, 0, plane) < QTP_face_undecided;
    }
    bool sense = true;
    const bounded_curve curve = QTP_bcurve_of_edge(&sense, nullptr, nullptr, e, true);
    if (curve.start == nullptr || curve.end == nullptr) return false;
    vector point{}, normal{};
    if (!REN_curve_is_planar(&point, &normal, &curve) || is_null(normal) || dot(normal, normal) == 0.0) return false;
    PLANE_s* plane = GDS_create_plane(point, normal, DS_temporary, null_vector);
    HALFEDGE_s* const side1[1] = {h1};
    HALFEDGE_s* const side2[1] = {h2};
    switch (QTP__faces_side_of_surface(f1, side1, 1, nullptr, 0, f2, side2, 1, nullptr, 0, as_node(plane))) {
    case QTP_sides_first_positive_second_negative:
    case QTP_sides_second_in_plane_first_positive:
    case QTP_sides_first_negative_second_positive:
    case QTP_sides_second_in_plane_first_negative:
    case QTP_sides_first_in_plane_second_positive:
    case QTP_sides_first_in_plane_second_negative: return true;
    default: return false;
    }
}

// The plane through the one common vertex V has the normal unit(m1 - m2),
// m1 and m2 the faces' mean directions from V: their dot product is
// negative, so the difference is not null.
bool separated_at_vertex(FACE_s* f1, FACE_s* f2, VERTEX_s* v)
{
    if (v->point == nullptr) return false;
    const vector m1 = mean_direction(f1, v);
    const vector m2 = mean_direction(f2, v);
    const double L = RES_linear();
    if (dot(m1, m1) <= L * L || dot(m2, m2) <= L * L || dot(m1, m2) >= 0.0) return false;
    const vector d = m1 - m2;
    PLANE_s* plane = GDS_create_plane(v->point->pvec, (1.0 / std::sqrt(dot(d, d))) * d, DS_temporary, null_vector);
    VERTEX_s* const at[1] = {v};
    const int sides = QTP__faces_side_of_surface(f1, nullptr, 0, at, 1, f2, nullptr, 0, at, 1, as_node(plane));
    return sides == QTP_sides_first_positive_second_negative || sides == QTP_sides_first_negative_second_positive;
}

bool plane_separates(FACE_s* f1, FACE_s* f2, LIST_s* edges, LIST_s* vertices)
{
    const DS_temp_scope frame;
    if (LIS_length(edges) == 1 && separated_at_edge(f1, f2, entry<EDGE_s>(edges, 1))) return true;
    return LIS_length(vertices) == 1 && separated_at_vertex(f1, f2, entry<VERTEX_s>(vertices, 1));
}

bool transversal_surface(node* s)
{
    return special_surface(s) || DS_node_type(s) == OFFSET_SURF_nt;
}

// Whether each periodic direction of the face's box stays clear of a whole
// period by the margin.
bool clear_of_period(node* surface, interval u, interval v)
{
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    const double margin = 10.0 * RES_angular();
    if (space.u_start == QSU_periodic && !(u.high - u.low <= space.u.high - space.u.low - margin)) return false;
    if (space.v_start == QSU_periodic && !(v.high - v.low <= space.v.high - space.v.low - margin)) return false;
    return true;
}

// Whether every unshared edge of the face that may reach the common box
// meets the other surface only at its own vertices.
bool edges_meet_surface_only_at_vertices(FACE_s* f, FACE_s* other, interval u, interval v, LIST_s* common_edges,
                                         const box& common_box)
{
    node* surface = other->surface;
    // The scanned face's surface holds the thread's polyline cache while
    // its edges are intersected with the other surface.
    const PWL_cacher_scope cached(f->surface);
    int n = 0;
    for (LOOP_s* l = f->loop; l != nullptr && n < walk_cap; l = l->next, ++n)
        if (l->halfedge == nullptr || l->halfedge->edge == nullptr || l->halfedge->vertex == nullptr) return false;
    return each_halfedge(f, [&](HALFEDGE_s* h) {
        EDGE_s* e = h->edge;
        if (e == nullptr || LIS_holds_pointer(common_edges, e)) return true;
        box edge_box = null_box;
        if (BOX_topol_item(&edge_box, as_node(e), 0) == 0 && !is_null(edge_box) && !MAT_boxes_clash(edge_box, common_box))
            return true;
        bool sense = true;
        const bounded_curve curve = QTP_bcurve_of_halfedge(&sense, nullptr, nullptr, h, true);
        if (curve.start == nullptr || curve.end == nullptr) return false;
        const DS_temp_scope frame;
        ICS_results hits{};
        cvec s = *curve.start, t = *curve.end;
        const ICS_intersect_t code = ICS_intersect(&hits, &s, &t, surface, common_box, 0, 2, &u, &v, 1, nullptr);
        if (code == ICS_nointersection) return true;
        if (code != ICS_intersections) return false;
        const VERTEX_s* from = h->other != nullptr ? h->other->vertex : nullptr;
        const VERTEX_s* to = h->vertex;
        int k = 0;
        for (ICS_results* r = &hits; r != nullptr && k < result_cap; r = r->next, ++k) {
            const vector p = r->svec != nullptr ? r->svec->pvec : r->cvec->pvec;
            const bool at_end = (from != nullptr && from->point != nullptr &&
                                 QTP__points_within(p, from->point->pvec, RES_linear())) ||
                                (to != nullptr && to->point != nullptr && QTP__points_within(p, to->point->pvec, RES_linear()));
            if (!at_end) return false;
        }
        return true;
    });
}

bool transversal_edge_pretest(FACE_s* f1, FACE_s* f2, LIST_s* common_edges, const box& common_box)
{
    if (!transversal_surface(f1->surface) && !transversal_surface(f2->surface)) return false;
    interval u1{}, v1{}, u2{}, v2{};
    if (QTP_parameter_box(&u1, &v1, as_node(f1), 0, nullptr) != 1 ||
        QTP_parameter_box(&u2, &v2, as_node(f2), 0, nullptr) != 1)
        return false;
    if (!clear_of_period(f1->surface, u1, v1) || !clear_of_period(f2->surface, u2, v2)) return false;
    if (QSU_reg_tangency_possible(f1->surface, u1, v1, f2->surface, u2, v2, NULL_DOUBLE)) return false;
    const DS_temp_scope frame;
    return edges_meet_surface_only_at_vertices(f1, f2, u2, v2, common_edges, common_box) &&
           edges_meet_surface_only_at_vertices(f2, f1, u1, v1, common_edges, common_box);
}

// ---------------------------------------------------------------------------
// The retry tolerance of common edges with SP geometry
// ---------------------------------------------------------------------------

bool edge_has_sp_geometry(const EDGE_s* e)
{
    if (e->tolerance != NULL_DOUBLE) return true;
    node* c = e->curve;
    if (c == nullptr) return false;
    if (DS_node_type(c) == TRIMMED_CURVE_nt) c = reinterpret_cast<TRIMMED_CURVE_s*>(c)->basis_curve;
    return c != nullptr && DS_node_type(c) == SP_CURVE_nt;
}

double separation_distance(vector normal_a, vector normal_b, double t)
{
    const double la = std::sqrt(dot(normal_a, normal_a));
    const double lb = std::sqrt(dot(normal_b, normal_b));
    if (la == 0.0 || lb == 0.0) return 10.0 * RES_size();
    const vector a = (1.0 / la) * normal_a;
    const vector b = (1.0 / lb) * normal_b;
    const vector c = MAT_snap_small_components(cross(a, b));
    const double c2 = dot(c, c);
    if (c2 <= 1e-22) return 10.0 * RES_size();
    return t * (1.0 + std::fabs(dot(a, b))) / std::sqrt(c2);
}

bool edge_short_at(EDGE_s* e, double measure)
{
    bool sense = true;
    const bounded_curve curve = QTP_bcurve_of_edge(&sense, nullptr, nullptr, e, true);
    if (curve.start == nullptr || curve.end == nullptr) return false;
    const VERTEX_s* from = start_vertex(e);
    const VERTEX_s* to = end_vertex(e);
    const double t_from = std::max(measure, from != nullptr ? QTP__effective_tolerance(from->tolerance) : 0.0);
    const double t_to = std::max(measure, to != nullptr ? QTP__effective_tolerance(to->tolerance) : 0.0);
    cvec s = *curve.start, t = *curve.end;
    return QCU_short_curve(&s, &t, sense ? t_from : t_to, measure, sense ? t_to : t_from, nullptr, nullptr, false);
}

// How far apart the two faces may lie along the common edge.
double edge_gap_measure(FACE_s* f1, FACE_s* f2, EDGE_s* e)
{
    const double t = QTP__effective_tolerance(e->tolerance);
    const bool tolerant = e->tolerance != NULL_DOUBLE;
    double measure = t;
    HALFEDGE_s* h1 = halfedge_in(e, f1);
    HALFEDGE_s* h2 = halfedge_in(e, f2);
    bool sense = true;
    bounded_curve curve{}, other{};
    if (!tolerant) {
        curve = QTP_bcurve_of_edge(&sense, nullptr, nullptr, e, true);
    } else if (h1 != nullptr && h2 != nullptr) {
        curve = QTP_bcurve_of_halfedge(&sense, nullptr, nullptr, h1, true);
        other = QTP_bcurve_of_halfedge(&sense, nullptr, nullptr, h2, true);
    }
    if (curve.start != nullptr && curve.end != nullptr && (!tolerant || other.start != nullptr)) {
        cvec s = *curve.start, u = *curve.end;
        const interval range = QCU_parameterise_b_curve(&s, &u);
        for (int i = 0; i <= 10 && range.low != NULL_DOUBLE && measure < 10.0 * t; ++i) {
            cvec at{};
            if (QCU_cvec_at_parm(&at, nullptr, 0, range.low + 0.1 * i * (range.high - range.low), s.curve) == 4)
                continue;
            vector pa = at.pvec, pb = at.pvec;
            double gap = 0.0;
            if (tolerant) {
                REL_cu_est_s estimate{};
                REL_est_parm_on_curve(&estimate, other.start->curve, pa);
                cvec relaxed{};
                int code = 0;
                if (!REL_to_curve(&relaxed, &code, 0, &estimate, 0)) continue;
                pb = relaxed.pvec;
                const vector d = MAT_snap_small_components(pa - pb);
                gap = std::sqrt(dot(d, d));
            }
            svec sa = on_surface(f1->surface, pa), sb = on_surface(f2->surface, pb);
            vector na{}, nb{};
            if (QSU_normal(&na, &sa, false) != 0 || QSU_normal(&nb, &sb, false) != 0 || is_null(na) || is_null(nb))
                continue;
            measure = std::max({measure, gap, separation_distance(na, nb, t)});
        }
    }
    measure = std::min(measure, 10.0 * t);
    if (measure <= 3.0 * t || !edge_short_at(e, measure)) return measure;
    return 0.0;
}

double retry_tolerance(FACE_s* f1, FACE_s* f2, LIST_s* common_edges)
{
    double tolerance = 0.0;
    for (int i = 1; i <= LIS_length(common_edges); ++i) {
        EDGE_s* e = entry<EDGE_s>(common_edges, i);
        if (!edge_has_sp_geometry(e)) continue;
        const double m = edge_gap_measure(f1, f2, e);
        if (std::fabs(m) <= RES_angular()) return 0.0;
        tolerance = std::max(tolerance, m);
    }
    return tolerance;
}

// ---------------------------------------------------------------------------
// Judging the intersection (fxf and the routines under it)
// ---------------------------------------------------------------------------

// What every judging routine shares.
struct judge {
    vector* fault_point;
    LIST_s* run_edges;
    ISS_svec_pair* ends;  // the end and branch points of the intersection
    bool report;
    int thread;
};

vector mid_point_of_interval(const IFA_i* interval)
{
    cvec lower = interval->lower->curve_cvec, upper = interval->upper->curve_cvec, mid{};
    if (lower.curve != nullptr && upper.curve != nullptr && QCU_mid_cvec(&mid, &lower, &upper, 2) != 4)
        return mid.pvec;
    return interval->lower->curve_cvec.pvec;
}

bool near_listed_point(vector p, const ISS_svec_pair* ends)
{
    int n = 0;
    for (const ISS_svec_pair* e = ends; e != nullptr && n < result_cap; e = e->next, ++n)
        if (e->svec_1 != nullptr && QTP__points_within(p, e->svec_1->pvec, RES_linear())) return true;
    return false;
}

bool at_vertex_of(const IFA_e* end, const EDGE_s* e)
{
    const VERTEX_s* ends[2] = {start_vertex(e), end_vertex(e)};
    for (const VERTEX_s* v : ends) {
        if (v == nullptr) continue;
        if (end->vertex == v) return true;
        if (v->point != nullptr && QTP__points_within(end->curve_cvec.pvec, v->point->pvec, RES_linear())) return true;
    }
    return false;
}

// Whether the interval along an edge covers only part of it (the mid point
// then goes to the fault point). Always 1.
int check_interval(const judge& j, bool* partial, const IFA_i* interval)
{
    const char* const routine = "check_interval";
    *partial = false;
    EDGE_s* e = interval->lower->halfedge != nullptr ? interval->lower->halfedge->edge : nullptr;
    if (e == nullptr) return 1;
    const vector low = interval->lower->curve_cvec.pvec;
    const vector high = interval->upper->curve_cvec.pvec;
    if (start_vertex(e) != nullptr) {
        for (const IFA_e* end : {interval->lower, interval->upper}) {
            if (at_vertex_of(end, e) || near_listed_point(end->curve_cvec.pvec, j.ends)) continue;
            *partial = true;
            if (j.report) warn(routine, "Interval along part of $=node, never mind", as_node(e));
        }
    } else if (!QTP__points_within(low, high, RES_linear()) &&
               !(near_listed_point(low, j.ends) && near_listed_point(high, j.ends))) {
        *partial = true;
        if (j.report) warn(routine, "Interval along part of $=node, never mind", as_node(e));
    }
    if (*partial) *j.fault_point = mid_point_of_interval(interval);
    return 1;
}

EDGE_s* edge_of_interval(const IFA_i* interval)
{
    return interval->lower != nullptr && interval->lower->halfedge != nullptr ? interval->lower->halfedge->edge
                                                                              : nullptr;
}

// Judges one segment: 1, 4 or 7, or 0 when the fault point could not be
// classified.
int check_segment(const judge& j, IFA_s* segment)
{
    const char* const routine = "check_segment";
    const IFA_i* i1 = segment->first;
    const IFA_i* i2 = segment->second;
    if (i1->type == IFA_point && i2->type == IFA_point) return 1;
    int result = 1;
    if (i1->type != IFA_on_edge) {
        detail(j.report, j.thread, routine, ERR_mild_internal, "Segment \n$IFA_s\n is not along an edge",
               static_cast<const void*>(segment));
        result = 4;
        *j.fault_point = mid_point_of_interval(i1);
    }
    if (i2->type == IFA_on_edge) {
        if (result == 1) {
            bool partial1 = false, partial2 = false;
            check_interval(j, &partial1, i1);
            check_interval(j, &partial2, i2);
            EDGE_s* e1 = edge_of_interval(i1);
            EDGE_s* e2 = edge_of_interval(i2);
            if (e1 != e2) {
                const bool share_vertex =
                    (i1->lower->vertex != nullptr && i1->lower->vertex == i2->lower->vertex) ||
                    (i1->upper->vertex != nullptr && i1->upper->vertex == i2->upper->vertex);
                if (partial1 && partial2 && share_vertex) {
                    warn(routine, "$node and $node are partially coincident near vertex, never mind", as_node(e1),
                         as_node(e2));
                } else {
                    detail(j.report, j.thread, routine, ERR_mild_internal,
                           "$node and $node are coincident but should not be", as_node(e1), as_node(e2));
                    *j.fault_point = mid_point_of_interval(i1);
                    return 7;
                }
            }
            if (partial1 && partial2) return 1;
            if (e1 != nullptr) LIS_append_pointer(j.run_edges, e1);
            return 1;
        }
    } else {
        detail(j.report, j.thread, routine, ERR_mild_internal, "Segment \n$IFA_s\n is not along an edge",
               static_cast<const void*>(segment));
        result = 4;
        *j.fault_point = mid_point_of_interval(i2);
    }

    // A 4: the point must lie in both faces, and not merely touch both
    // boundaries where the intervals say the faces only graze each other.
    FACE_s* faces[2] = {i1->face, i2->face};
    int where[2] = {0, 0};
    for (int k = 0; k < 2; ++k) where[k] = faces[k] != nullptr ? classify(nullptr, on_surface(faces[k]->surface, *j.fault_point), faces[k]) : 0;
    const char* const confused = "Common point $v not in both faces $=node and $=node => fxf is confused";
    if (!classified(where[0]) || !classified(where[1])) {
        warn(routine, confused, *j.fault_point, as_node(faces[0]), as_node(faces[1]));
        return 0;
    }
    const int points = (i1->type == IFA_point) + (i2->type == IFA_point);
    const bool in_face_interval = i1->type == IFA_in_face || i2->type == IFA_in_face;
    if (where[0] == 2 || where[1] == 2 ||
        (where[0] == 3 && where[1] == 3 && (points == 1 || (points == 0 && in_face_interval)))) {
        warn(routine, confused, *j.fault_point, as_node(faces[0]), as_node(faces[1]));
        return 1;
    }
    return 4;
}

// The piece of the edge's tolerant curve from the vertex to the contact
// point, with the edge's tolerance at the contact; false when the contact
// cannot be placed on the edge's curve.
cvec plain(const tol_cvec& c) { return cvec{c.curve, c.pvec, c.t}; }

bool edge_piece_to_contact(QTP__owned_tbc* piece, EDGE_s* e, const VERTEX_s* v, vector contact)
{
    piece->of_edge(e);
    if (!piece->valid || piece->curve.start == nullptr || piece->curve.end == nullptr) return false;
    const double tolerance = QTP__effective_tolerance(e->tolerance);
    const cvec start = plain(*piece->curve.start), end = plain(*piece->curve.end);
    cvec at{};
    if (!COI_pvec_cvecs_apprx(&at, contact, &start, &end, tolerance + RES_linear())) return false;
    // The curve runs with the edge when the enquiry says so.
    const bool from_start = start_vertex(e) == v;
    tol_cvec& replaced = from_start == piece->sense ? *piece->curve.end : *piece->curve.start;
    replaced.curve = at.curve;
    replaced.pvec = at.pvec;
    replaced.t = at.t;
    replaced.tol = tolerance;
    replaced.cntr = null_vector;
    return true;
}

bool piece_short(QTP__owned_tbc& p)
{
    cvec s = plain(*p.curve.start), t = plain(*p.curve.end);
    return QCU_short_curve(&s, &t, p.curve.start->tol, NULL_DOUBLE, p.curve.end->tol, nullptr, nullptr, true);
}

bool edges_run_together(EDGE_s* e1, EDGE_s* e2, const VERTEX_s* v, vector contact)
{
    QTP__owned_tbc p1, p2;
    if (!edge_piece_to_contact(&p1, e1, v, contact) || !edge_piece_to_contact(&p2, e2, v, contact)) return false;
    if (piece_short(p1) || piece_short(p2)) return false;
    const int r = COI_bcurve_bcurve_apprx(&p1.curve, &p2.curve);
    return r == 0 || r == 1;
}

// Judges a contact on edge1 (of face 1) and edge2 (of face 2): a fault (7)
// unless it is on one edge or the edges run together from a shared vertex.
void resolve_edge_edge_contact(int* result, const judge& j, const svec& svec1, EDGE_s* e1, EDGE_s* e2)
{
    const char* const routine = "resolve_edge_edge_contact";
    if (e1 == e2) {
        if (j.report) warn(routine, "Isolated contact on  $=node, never mind", as_node(e1));
        warn(routine, "Edge-edge contact is ok");
        return;
    }
    const VERTEX_s* ends1[2] = {end_vertex(e1), start_vertex(e1)};
    const VERTEX_s* ends2[2] = {end_vertex(e2), start_vertex(e2)};
    for (const VERTEX_s* a : ends1)
        for (const VERTEX_s* b : ends2)
            if (a != nullptr && a == b && edges_run_together(e1, e2, a, svec1.pvec)) {
                warn(routine, "Edge-edge contact is ok");
                return;
            }
    *result = 7;
    *j.fault_point = svec1.pvec;
}

// Judges an isolated common point of the two surfaces: 1, 4, 7, or 0 when
// a point could not be classified.
int judge_point(const judge& j, svec s1, svec s2, FACE_s* f1, FACE_s* f2)
{
    node* on1 = nullptr;
    node* on2 = nullptr;
    const int c1 = classify(&on1, s1, f1);
    const int c2 = classify(&on2, s2, f2);
    if (c1 == 2 || c2 == 2) return 1;
    if (!classified(c1) || !classified(c2)) return 0;
    int result = 1;
    if (c1 == 1 || c2 == 1) {
        result = 4;
    } else if (on1 != nullptr && on1 == on2 && DS_node_type(on1) == VERTEX_nt) {
        result = 1;
    } else if (on1 != nullptr && on2 != nullptr && DS_node_type(on1) == EDGE_nt && DS_node_type(on2) == EDGE_nt) {
        resolve_edge_edge_contact(&result, j, s1, reinterpret_cast<EDGE_s*>(on1), reinterpret_cast<EDGE_s*>(on2));
    } else {
        result = 7;
    }
    if (result == 4 || result == 7) *j.fault_point = s1.pvec;
    return result;
}

// Intersects the piece with the face: 1 intervals (possibly none), 0
// failure.
bool face_x_piece(IFA_i** out, FACE_s* f, const cvec* start, const cvec* end, double tolerance)
{
    *out = nullptr;
    return IFA_face_x_curve(out, f, start, end, IFA_no_singular_points, nullptr, tolerance, nullptr, nullptr, false,
                            NULL_DOUBLE, NULL_DOUBLE) != IFA_failure;
}

// The failed face's intervals rebuilt from the good face's non-point
// intervals; false when an intersection fails again.
bool recover_from_ifa_failure(IFA_i** out, FACE_s* failed, const IFA_i* good, double tolerance)
{
    *out = nullptr;
    IFA_i* last = nullptr;
    int n = 0;
    for (const IFA_i* i = good; i != nullptr && n < result_cap; i = i->next, ++n) {
        if (i->type == IFA_point) continue;
        const bounded_curve piece = CNS_bcurve_of_cvecs(&i->lower->curve_cvec, &i->upper->curve_cvec);
        IFA_i* found = nullptr;
        if (!face_x_piece(&found, failed, piece.start, piece.end, tolerance)) return false;
        if (found == nullptr) continue;
        if (last == nullptr) *out = found;
        else last->next = found;
        last = found;
        for (int m = 0; last->next != nullptr && m < result_cap; ++m) last = last->next;
    }
    return true;
}

bool only_points(const IFA_i* list)
{
    int n = 0;
    for (const IFA_i* i = list; i != nullptr && n < result_cap; i = i->next, ++n)
        if (i->type != IFA_point) return false;
    return true;
}

// Judges one bounded piece of the intersection curve: 1, 4, 7 or 0.
int compare(const judge& j, FACE_s* f1, FACE_s* f2, const ISS_segment* piece, double tolerance)
{
    const char* const routine = "compare";
    IFA_i* on1 = nullptr;
    IFA_i* on2 = nullptr;
    const bool ok1 = face_x_piece(&on1, f1, piece->start, piece->end, tolerance);
    const bool ok2 = face_x_piece(&on2, f2, piece->start, piece->end, tolerance);
    const char* const failed = "IFA_face_x_curve failed on $node";
    if (!ok1 && !ok2) {
        detail(true, j.thread, routine, ERR_mild_internal, failed, as_node(f1));
        detail(true, j.thread, routine, ERR_mild_internal, failed, as_node(f2));
        return 0;
    }
    if (!ok1 || !ok2) {
        FACE_s* bad = ok1 ? f2 : f1;
        IFA_i** rebuilt = ok1 ? &on2 : &on1;
        if (!recover_from_ifa_failure(rebuilt, bad, ok1 ? on1 : on2, tolerance)) {
            detail(true, j.thread, routine, ERR_mild_internal, failed, as_node(bad));
            return 0;
        }
        if (*rebuilt == nullptr) return 1;
        warn(routine, "Recovered from IFA failure");
    }
    if (on1 == nullptr || only_points(on1) || on2 == nullptr) return 1;
    int result = 1;
    int n = 0;
    for (IFA_i* a = on1; a != nullptr && result == 1 && n < result_cap; a = a->next, ++n) {
        if (a->type == IFA_point) continue;
        int m = 0;
        for (IFA_i* b = on2; b != nullptr && result == 1 && m < result_cap; b = b->next, ++m) {
            IFA_overlap_t overlap{};
            const int code = IFA_overlap(&overlap, piece->start, piece->end, a, b);
            if (code == 3) {
                detail(true, j.thread, routine, ERR_mild_internal, "IFA_overlap failed for\n$IFA_i\n$IFA_i",
                       static_cast<const void*>(a), static_cast<const void*>(b));
                return 0;
            }
            if (code >= 1 && overlap.first != nullptr) result = check_segment(j, overlap.first);
            if (code == 2 && result == 1 && overlap.second != nullptr) result = check_segment(j, overlap.second);
        }
    }
    return result;
}

bool box_is_point(const box& b)
{
    const double L = RES_linear();
    const vector d = MAT_snap_small_components({b.x.high - b.x.low, b.y.high - b.y.low, b.z.high - b.z.low});
    return d.x <= L && d.y <= L && d.z <= L && dot(d, d) <= L * L;
}

bool box_within(const box& b, double size)
{
    const vector d = MAT_snap_small_components({b.x.high - b.x.low, b.y.high - b.y.low, b.z.high - b.z.low});
    return d.x <= size && d.y <= size && d.z <= size && dot(d, d) <= size * size;
}

// A common edge: an edge of face 1 with another halfedge in face 2.
EDGE_s* common_edge(FACE_s* f1, FACE_s* f2, HALFEDGE_s** h1_out)
{
    EDGE_s* found = nullptr;
    each_halfedge(f1, [&](HALFEDGE_s* h) {
        if (h->edge == nullptr) return true;
        int n = 0;
        for (HALFEDGE_s* g = h->other; g != nullptr && g != h && n < walk_cap; g = g->other, ++n)
            if (in_face(g, f2)) {
                found = h->edge;
                *h1_out = h;
                return false;
            }
        return true;
    });
    return found;
}

// Coincident surfaces: a knife edge along a common edge, or an overlap of
// faces without one.
int judge_coincident(const judge& j, FACE_s* f1, FACE_s* f2, const box& common_box)
{
    HALFEDGE_s* h1 = nullptr;
    EDGE_s* e = common_edge(f1, f2, &h1);
    if (e != nullptr) {
        const int coi = COI_surface_surface(f1->surface, f2->surface);
        const bool back_to_back = (coi == 0 && f1->sense != f2->sense) || (coi == 1 && f1->sense == f2->sense);
        bool fault = back_to_back;
        const BODY_s* body = f1->shell != nullptr ? EUL__body_of_face(f1) : nullptr;
        if (body != nullptr && body->body_type == EUL_general_body) {
            HALFEDGE_s* in_loops[2] = {};
            int count = 0;
            HALFEDGE_s* h = e->halfedge;
            for (int n = 0; h != nullptr && n < walk_cap; ++n) {
                if (h->loop != nullptr) {
                    if (count < 2) in_loops[count] = h;
                    ++count;
                }
                h = h->other;
                if (h == e->halfedge) break;
            }
            if (count != 2) return 1;
            fault = back_to_back == (in_loops[0]->sense != in_loops[1]->sense);
        }
        if (!fault) return 1;
        detail(j.report, j.thread, "fxf", ERR_mild_internal, "knife-edge at $=node", as_node(e));
        HALFEDGE_s* first = e->halfedge;
        if (first != nullptr && first->vertex != nullptr && first->vertex->point != nullptr) {
            *j.fault_point = first->vertex->point->pvec;
        } else {
            bool sense = true;
            const bounded_curve curve = QTP_bcurve_of_edge(&sense, nullptr, nullptr, e, true);
            if (curve.start != nullptr) *j.fault_point = curve.start->pvec;
        }
        return 4;
    }
    // No common edge: the centre of the common box tells whether the faces
    // overlap. A centre that cannot be put on both surfaces leaves the
    // question open: the check failed.
    const vector centre = {0.5 * (common_box.x.low + common_box.x.high), 0.5 * (common_box.y.low + common_box.y.high),
                           0.5 * (common_box.z.low + common_box.z.high)};
    svec s1{};
    if (!QTP__relax_onto_surface(&s1, centre, f1->surface)) return 0;
    svec s2 = on_surface(f2->surface, s1.pvec);
    if (QSU_parameterise_svec(&s2) > 1) return 0;
    const int c1 = classify(nullptr, s1, f1);
    const int c2 = classify(nullptr, s2, f2);
    if (!classified(c1) || !classified(c2)) return 0;
    if (c1 != 1 || c2 != 1) return 1;
    *j.fault_point = s1.pvec;
    return 4;
}

int fxf(const judge& j, bool* coincident, LIST_s* common_vertices, FACE_s* f1, FACE_s* f2, const box& common_box,
        double tolerance)
{
    const char* const routine = "fxf";
    node* s1 = f1->surface;
    node* s2 = f2->surface;
    if (box_is_point(common_box)) {
        const vector corner = {common_box.x.low, common_box.y.low, common_box.z.low};
        svec a{}, b{};
        if (!COI_pvec_surface(&a, corner, s1) || !COI_pvec_surface(&b, corner, s2)) return 1;
        return judge_point(j, a, b, f1, f2);
    }
    for (int i = 1; i <= LIS_length(common_vertices); ++i) {
        const VERTEX_s* v = entry<VERTEX_s>(common_vertices, i);
        if (v->point == nullptr || !COI_pvec_in_box(v->point->pvec, common_box, NULL_DOUBLE)) continue;
        if (box_within(common_box, vertex_neighbourhood * QTP__effective_tolerance(v->tolerance))) return 1;
    }
    interval u1 = null_interval, v1 = null_interval, u2 = null_interval, v2 = null_interval;
    if (QTP_parameter_box(&u1, &v1, as_node(f1), 0, nullptr) != 1) u1 = v1 = null_interval;
    if (QTP_parameter_box(&u2, &v2, as_node(f2), 0, nullptr) != 1) u2 = v2 = null_interval;
    ISS_segment pieces{};
    ISS_svec_pair* isolated = nullptr;
    ISS_svec_pair* ends = nullptr;
    ++surface_intersections[j.thread];
    const int code = ISS_intersect_regions(&pieces, &isolated, &ends, s1, s2, u1, v1, u2, v2, 0, common_box,
                                           DS_temporary, nullptr);
    const judge here{j.fault_point, j.run_edges, ends, j.report, j.thread};
    switch (code) {
    case ISS_code_points: {
        int result = 1;
        int n = 0;
        for (ISS_svec_pair* p = isolated; p != nullptr && result == 1 && n < result_cap; p = p->next, ++n)
            if (p->svec_1 != nullptr && p->svec_2 != nullptr) result = judge_point(here, *p->svec_1, *p->svec_2, f1, f2);
        return result;
    }
    case ISS_code_coincident: *coincident = true; return judge_coincident(here, f1, f2, common_box);
    case ISS_code_not_found:
    case ISS_code_none: return 1;
    case ISS_code_curves:
    case ISS_code_curves_points:
    case ISS_code_secondary:
    case ISS_code_curves_secondary:
    case ISS_code_points_secondary:
    case ISS_code_curves_points_secondary: break;
    default:
        detail(true, j.thread, routine, ERR_mild_internal, "surface intersection failed for\n$node\n$node", s1, s2);
        return 0;
    }
    int result = 1;
    int n = 0;
    for (const ISS_segment* piece = &pieces; piece != nullptr && piece->start != nullptr && result == 1 &&
                                             n < result_cap;
         piece = piece->next, ++n) {
        result = compare(here, f1, f2, piece, 0.0);
        // A fault seen again at the retry tolerance keeps the point that
        // second look found; one it no longer sees is dropped.
        if (result != 1 && result != 0 && tolerance > RES_angular()) {
            result = compare(here, f1, f2, piece, tolerance);
            if (result == 1) *j.fault_point = null_vector;
        }
    }
    return result;
}

}  // namespace

bool QTP__relax_onto_surface(svec* out, vector point, node* surface)
{
    for (int mode : {1, 0}) {
        REL_su_est_s estimate{};
        REL_est_parms_on_surface(&estimate, surface, point, 0, NULL_DOUBLE);
        svec relaxed{};
        int status = 0;
        if (REL_to_surface(&relaxed, &status, mode, &estimate)) {
            relaxed.surface = surface;
            *out = relaxed;
            return true;
        }
    }
    return false;
}

int QTP_check_face_face(vector* fault_point, FACE_s* face1, FACE_s* face2, bool report, bool no_pretest)
{
    if (DS_node_type(as_node(face1)) != FACE_nt || DS_node_type(as_node(face2)) != FACE_nt) {
        ERR_report(module_name, file_label, "QTP_check_face_face", ERR_mild_interface, 0, "Bad face: $=node $=node",
                   as_node(face1), as_node(face2));
        return 0;
    }
    const int thread = static_cast<int>(PTH_self());
    first_face_slot[thread] = face1;
    second_face_slot[thread] = face2;
    vector local = null_vector;
    if (fault_point == nullptr) fault_point = &local;
    // Whatever the check makes in temporary memory goes with it.
    const DS_temp_scope check_frame;

    for (FACE_s* f : {face1, face2}) {
        if (f->shell == nullptr) continue;
        const BODY_s* body = EUL__body_of_face(f);
        if (body != nullptr && body->body_type == EUL_wire_body) return 2;
    }
    if (face1->surface == nullptr || face2->surface == nullptr) return 3;

    box box1 = null_box, box2 = null_box;
    BOX_topol_item(&box1, as_node(face1), 0);
    BOX_topol_item(&box2, as_node(face2), 0);
    if (!MAT_boxes_clash(box1, box2)) return 1;

    const list_scope common_edges;
    const list_scope common_vertices;
    common_edges_and_vertices(common_edges.get(), common_vertices.get(), face1, face2);
    const bool special = special_surface(face1->surface) || special_surface(face2->surface);
    box common_box = null_box;
    MAT_box_intersect(common_box, box1, box2);

    if (!no_pretest && tangency_pretest(face1, face2, common_edges.get(), common_vertices.get())) return 1;
    if (special && plane_separates(face1, face2, common_edges.get(), common_vertices.get())) return 1;
    if (transversal_edge_pretest(face1, face2, common_edges.get(), common_box)) return 1;

    const list_scope run_edges;
    const DS_temp_scope frame;
    const double tolerance = retry_tolerance(face1, face2, common_edges.get());
    bool coincident = false;
    const judge j{fault_point, run_edges.get(), nullptr, report, thread};
    return fxf(j, &coincident, common_vertices.get(), face1, face2, common_box, tolerance);
}

long QTP__face_pairs_intersected()
{
    return surface_intersections[PTH_self()];
}
