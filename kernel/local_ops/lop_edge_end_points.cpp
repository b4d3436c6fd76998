// End points and help points on a new intersection (file label
// "LOP_OFFSET_EDGES"): before the intersector is asked for an edge's new
// curve it needs pairs of svecs, one on each new surface at the same place:
// the new curve's two ends near the vertices' new positions, and help points
// between them that name the branch to follow.
//
// Invariants: every routine answers false with its outputs reset when it
// finds nothing and reports nothing; a point taken from old geometry is
// moved by the edge's transform before it is put onto the new surfaces; an
// offset whose B-surface was widened for a help point and still gives none
// keeps a class-107 record of its old range, so that it can be cut back.
#include <cmath>

#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/box.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/local_ops/lop.h"
#include "kernel/maths/gtr.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

namespace {

double clean(double x) { return std::fabs(x) < 1e-18 ? 0.0 : x; }

double distance(vector a, vector b)
{
    const vector d{clean(a.x - b.x), clean(a.y - b.y), clean(a.z - b.z)};
    return std::sqrt(dot(d, d));
}

void reset_pair(svec* a, svec* b, node* s1, node* s2)
{
    *a = {s1, null_vector, NULL_DOUBLE, NULL_DOUBLE};
    *b = {s2, null_vector, NULL_DOUBLE, NULL_DOUBLE};
}

bool relax_pair_mode(svec* a, svec* b, int* status, node* s1, node* s2, vector point, int mode)
{
    REL_two_su_est_s estimate{};
    *status = 9;
    if (REL_est_parms_on_surface(&estimate.first, s1, point, 0, NULL_DOUBLE) == nullptr ||
        REL_est_parms_on_surface(&estimate.second, s2, point, 0, NULL_DOUBLE) == nullptr)
        return false;
    return REL_to_two_surfaces(a, b, status, mode, &estimate);
}

bool relax_onto_surface(svec* out, node* surface, vector point)
{
    REL_su_est_s estimate{};
    int status = 0;
    if (REL_est_parms_on_surface(&estimate, surface, point, 0, NULL_DOUBLE) == nullptr) return false;
    return REL_to_surface(out, &status, REL_orthogonal, &estimate);
}

// A transform held in a one-word ephemeral.
const TRANSFORM_s* transform_in(const void* owner, int eph_class)
{
    if (owner == nullptr) return nullptr;
    const auto* word = static_cast<TRANSFORM_s* const*>(DS_find_ephemeral(owner, eph_class));
    return word != nullptr ? *word : nullptr;
}

const BODY_s* body_of_halfedge(const HALFEDGE_s* he)
{
    if (he->loop != nullptr && he->loop->face != nullptr && he->loop->face->shell != nullptr)
        return he->loop->face->shell->body;
    return nullptr;
}

// The surface under a new offset surface that `extend_surface_range` may
// widen, or null: a B-surface, or a swept or spun surface built on a
// B-curve (widened through that curve). A new surface that is no offset is
// not widened here.
node* extendable_under(node* surface)
{
    if (surface == nullptr || DS_node_type(surface) != OFFSET_SURF_nt) return nullptr;
    node* under = reinterpret_cast<OFFSET_SURF_s*>(surface)->surface;
    if (under == nullptr) return nullptr;
    switch (DS_node_type(under)) {
    case B_SURFACE_nt: return under;
    case SWEPT_SURF_nt: {
        node* section = reinterpret_cast<SWEPT_SURF_s*>(under)->section;
        return section != nullptr && DS_node_type(section) == B_CURVE_nt ? under : nullptr;
    }
    case SPUN_SURF_nt: {
        node* profile = reinterpret_cast<SPUN_SURF_s*>(under)->profile;
        return profile != nullptr && DS_node_type(profile) == B_CURVE_nt ? under : nullptr;
    }
    default:
        return nullptr;
    }
}

// Relaxes a candidate: onto both surfaces at once, else onto each alone and
// from the mean of the feet (or the one foot) onto both again.
bool relax_candidate(svec* a, svec* b, node* s1, node* s2, vector p)
{
    if (LOP__relax_to_surface_pair(a, b, s1, s2, &p)) return true;
    svec f1{}, f2{};
    const bool on1 = relax_onto_surface(&f1, s1, p);
    const bool on2 = relax_onto_surface(&f2, s2, p);
    if (!on1 && !on2) return false;
    vector mean = on1 && on2 ? 0.5 * (f1.pvec + f2.pvec) : (on1 ? f1.pvec : f2.pvec);
    return LOP__relax_to_surface_pair(a, b, s1, s2, &mean);
}

// The distance of a point from the old edge's bounded curve, or a huge
// value when it does not relax onto it.
double distance_from_bcurve(const LOP_edge_bcurve* cache, vector p)
{
    if (cache->curve.start == nullptr) return 1e300;
    cvec on{};
    int code = 0;
    if (!REL_to_bounded_curve(&on, &code, cache->curve.start, cache->curve.end, p, REL_orthogonal, 0)) return 1e300;
    return distance(on.pvec, p);
}

}  // namespace

void LOP_edge_bcurve_of(LOP_edge_bcurve* cache, EDGE_s* edge)
{
    if (cache->made) return;
    cache->made = true;
    bool sense = true;
    cache->curve = QTP_bcurve_of_edge(&sense, &cache->start, &cache->end, edge, true);
    if (cache->curve.start != nullptr) cache->curve = {&cache->start, &cache->end};
    cache->sense = sense;
}

const TRANSFORM_s* LOP_edge_transform(const HALFEDGE_s* he)
{
    const TRANSFORM_s* t = transform_in(body_of_halfedge(he), LOP_eph_body_transform);
    if (t != nullptr) return t;
    return he->edge != nullptr ? transform_in(he->edge, LOP_eph_entity_transform) : nullptr;
}

bool LOP__relax_to_surface_pair(svec* svec1, svec* svec2, node* surface1, node* surface2, const vector* point)
{
    if (point == nullptr || vector_is_null(*point)) {
        reset_pair(svec1, svec2, surface1, surface2);
        return false;
    }
    int status = 9;
    svec a{}, b{};
    bool normal_failed_on_second = false;
    const bool converged = relax_pair_mode(&a, &b, &status, surface1, surface2, *point, 1);
    if (converged) {
        vector n1{}, n2{};
        const bool found1 = QSU_normal(&n1, &a, false) == 0 && !vector_is_null(n1);
        const bool found2 = QSU_normal(&n2, &b, false) == 0 && !vector_is_null(n2);
        if (found1 && found2 && std::fabs(dot(n1, n2)) <= 0.98) {
            *svec1 = a;
            *svec2 = b;
            return true;
        }
        normal_failed_on_second = found1 && !found2;
    }
    // Nearly tangent there, or no answer: relax again in mode 3.
    const vector from = converged ? (normal_failed_on_second ? b.pvec : a.pvec) : *point;
    svec c{}, d{};
    if (!relax_pair_mode(&c, &d, &status, surface1, surface2, from, 3)) {
        reset_pair(svec1, svec2, surface1, surface2);
        return false;
    }
    *svec1 = c;
    *svec2 = d;
    return true;
}

namespace {

// Whether the surface point at the svec's parameters is `point` within the
// linear precision (a point without parameters cannot be judged and passes).
bool lies_on(const svec& s, vector point)
{
    if (s.u == NULL_DOUBLE || s.v == NULL_DOUBLE) return true;
    svec at{};
    if (QSU_svec_at_parms(&at, nullptr, 0, 0, s.u, s.v, s.surface, false, false) != 0) return false;
    return distance(at.pvec, point) <= RES_linear();
}

}  // namespace

bool end_point_on_surfaces(svec* svec1, svec* svec2, const VERTEX_s* vertex, vector point, node* surface1,
                           node* surface2, bool tangent_fallback)
{
    *svec1 = {surface1, point, NULL_DOUBLE, NULL_DOUBLE};
    *svec2 = {surface2, point, NULL_DOUBLE, NULL_DOUBLE};
    // An exact vertex's point is taken as it stands only where it lies on
    // both surfaces: any point parameterises on a plane, so parameters alone
    // would accept a point off the new surfaces.
    if (vertex->tolerance == NULL_DOUBLE && QSU_parameterise_svec(svec1) != 2 && QSU_parameterise_svec(svec2) != 2 &&
        lies_on(*svec1, point) && lies_on(*svec2, point))
        return true;
    *svec1 = {surface1, point, NULL_DOUBLE, NULL_DOUBLE};
    *svec2 = {surface2, point, NULL_DOUBLE, NULL_DOUBLE};
    if (LOP__relax_to_surface_pair(svec1, svec2, surface1, surface2, &point)) return true;
    reset_pair(svec1, svec2, surface1, surface2);
    if (!tangent_fallback || vertex->tolerance == NULL_DOUBLE) return false;
    const double t = vertex->tolerance;
    char exact = 0;
    double d1 = 0, d2 = 0, second = 0;
    vector g1{}, g2{};
    if (QSU_distance(&exact, &d1, &g1, &second, surface1, point, 1, 0) != 1) return false;
    if (QSU_distance(&exact, &d2, &g2, &second, surface2, point, 1, 0) != 1) return false;
    if (!(std::fabs(dot(g1, g2)) > 0.999)) return false;
    svec f1{}, f2{};
    if (!COI_pvec_surface_apprx(&f1, point, surface1, t, true) || !COI_pvec_surface_apprx(&f2, point, surface2, t, true))
        return false;
    if (distance(f1.pvec, f2.pvec) > t) return false;
    *svec1 = f1;
    *svec2 = f2;
    return true;
}

bool find_end_points(svec* start1, svec* start2, svec* end1, svec* end2, const VERTEX_s* vertex1,
                     const POINT_s* data1, const VERTEX_s* vertex2, const POINT_s* data2, node* surface1,
                     node* surface2, bool tangent_fallback)
{
    reset_pair(start1, start2, surface1, surface2);
    reset_pair(end1, end2, surface1, surface2);
    if (vertex1 == nullptr || vertex2 == nullptr || data1 == nullptr || data2 == nullptr) return false;
    if (end_point_on_surfaces(start1, start2, vertex1, data1->pvec, surface1, surface2, tangent_fallback) &&
        end_point_on_surfaces(end1, end2, vertex2, data2->pvec, surface1, surface2, tangent_fallback) &&
        distance(start1->pvec, end1->pvec) > RES_linear())
        return true;
    reset_pair(start1, start2, surface1, surface2);
    reset_pair(end1, end2, surface1, surface2);
    return false;
}

bool find_blend_end_points(svec* start1, svec* start2, svec* end1, svec* end2, vector old_ref, vector new_ref,
                           EDGE_s* edge, const VERTEX_s* vertex1, const POINT_s* data1, const VERTEX_s* vertex2,
                           const POINT_s* data2, node* surface1, node* surface2)
{
    reset_pair(start1, start2, surface1, surface2);
    reset_pair(end1, end2, surface1, surface2);
    VERTEX_s* at = nullptr;
    if (QTP_pvec_on_edge(&at, old_ref, NULL_DOUBLE, edge) != 3 || at == nullptr) return false;
    // The pair of the vertex at the reference end is made at the new
    // reference point, the other pair at the old one: both at the new point
    // would coincide and never be more than `RES_linear` apart.
    bool ok = false;
    if (at == vertex1 && vertex2 != nullptr && data2 != nullptr) {
        ok = end_point_on_surfaces(start1, start2, vertex2, old_ref, surface1, surface2, false) &&
             end_point_on_surfaces(end1, end2, vertex1, new_ref, surface1, surface2, false);
    } else if (at == vertex2 && vertex1 != nullptr && data1 != nullptr) {
        ok = end_point_on_surfaces(start1, start2, vertex2, new_ref, surface1, surface2, false) &&
             end_point_on_surfaces(end1, end2, vertex1, old_ref, surface1, surface2, false);
    }
    if (ok && distance(start1->pvec, end1->pvec) > RES_linear()) return true;
    reset_pair(start1, start2, surface1, surface2);
    reset_pair(end1, end2, surface1, surface2);
    return false;
}

bool surface_reference_svec(svec* out, node* surface)
{
    *out = {surface, null_vector, NULL_DOUBLE, NULL_DOUBLE};
    QSU_p_space_class space{};
    space.u_start = space.u_end = space.v_start = space.v_end = -1;
    QSU_classify_p_space(&space, surface);
    double u = NULL_DOUBLE, v = NULL_DOUBLE;
    // The degenerate end of a direction is one point whatever the other
    // parameter: the first such end names it.
    if (space.u_start == QSU_degenerate || space.u_end == QSU_degenerate) {
        u = space.u_start == QSU_degenerate ? space.u.low : space.u.high;
        v = space.v.low != NULL_DOUBLE ? space.v.low : 0.0;
    } else if (space.v_start == QSU_degenerate || space.v_end == QSU_degenerate) {
        v = space.v_start == QSU_degenerate ? space.v.low : space.v.high;
        u = space.u.low != NULL_DOUBLE ? space.u.low : 0.0;
    } else {
        return false;
    }
    if (u == NULL_DOUBLE || v == NULL_DOUBLE) return false;
    if (QSU_svec_at_parms(out, nullptr, 0, 0, u, v, surface, false, false) == 0) return true;
    *out = {surface, null_vector, NULL_DOUBLE, NULL_DOUBLE};
    return false;
}

bool extend_surface_range(node* surface)
{
    QSU_p_space_class space{};
    QSU_classify_extended_p_space(&space, surface);
    const auto widen = [](interval i, int start_class, int end_class) {
        if (i.low == NULL_DOUBLE || i.high == NULL_DOUBLE) return i;
        const double length = i.high - i.low;
        return interval{start_class == QSU_degenerate ? i.low : i.low - length,
                        end_class == QSU_degenerate ? i.high : i.high + length};
    };
    const interval u = widen(space.u, space.u_start, space.u_end);
    const interval v = widen(space.v, space.v_start, space.v_end);
    return CNS_extend_surface_uv(surface, u.low, u.high, v.low, v.high, true) != 1;
}

namespace {

// The between mode: fractions of the way from a to b, first the middle.
bool help_between(svec* out1, svec* out2, svec* near1, svec* near2, bool* have_near, node* s1, node* s2, vector a,
                  vector b)
{
    *have_near = false;
    for (const int k : {0, 1, -1, -2, 2, 3, -3, -4, 4}) {
        const double f = 0.5 + 0.1 * k;
        const vector p = a + f * (b - a);
        svec x{}, y{};
        if (!LOP__relax_to_surface_pair(&x, &y, s1, s2, &p)) continue;
        if (distance(x.pvec, a) > RES_linear() && distance(x.pvec, b) > RES_linear()) {
            *out1 = x;
            *out2 = y;
            return true;
        }
        if (!*have_near) {
            *near1 = x;
            *near2 = y;
            *have_near = true;
        }
    }
    return false;
}

// The curve mode: the middle of the old edge's bounded curve, then the
// fractions 0.4, 0.6, 0.7, 0.3, 0.2, 0.8, 0.9, 0.1 of its range.
bool help_on_curve(svec* out1, svec* out2, LOP_edge_bcurve* cache, HALFEDGE_s* he, node* s1, node* s2,
                   const TRANSFORM_s* t, vector* last_candidate)
{
    LOP_edge_bcurve_of(cache, he->edge);
    if (cache->curve.start == nullptr) return false;
    cvec start = cache->start, end = cache->end;
    cvec middle{};
    vector first{};
    bool first_is_middle = false;
    if (QCU_mid_cvec(&middle, &start, &end, 0) != 4 && !vector_is_null(middle.pvec)) {
        first = middle.pvec;
        first_is_middle = true;
    } else if (start.t != NULL_DOUBLE) {
        first = start.pvec;
    } else if (!vector_is_null(end.pvec)) {
        first = end.pvec;
    } else {
        cvec any{};
        QCU_any_cvec(&any, start.curve);
        if (any.curve == nullptr) return false;
        first = any.pvec;
    }
    const bool plane_and_cylinder = (DS_node_type(s1) == PLANE_nt && DS_node_type(s2) == CYLINDER_nt) ||
                                    (DS_node_type(s1) == CYLINDER_nt && DS_node_type(s2) == PLANE_nt);
    // Only the middle is nudged off a plane/cylinder pair; an end or any
    // point of the curve stands as it is.
    if (first_is_middle && plane_and_cylinder && he->loop != nullptr && he->loop->face != nullptr) {
        box face_box{};
        if (BOX_topol_item(&face_box, reinterpret_cast<node*>(he->loop->face), 0) == 0) {
            const vector centre{(face_box.x.low + face_box.x.high) / 2, (face_box.y.low + face_box.y.high) / 2,
                                (face_box.z.low + face_box.z.high) / 2};
            const vector towards = centre - first;
            const double length = std::sqrt(dot(towards, towards));
            if (length > 0) first = first + (1e-7 / length) * towards;
        }
    }
    const auto attempt = [&](vector p) {
        if (t != nullptr) MAT_transform_point(p, t);
        *last_candidate = p;
        return relax_candidate(out1, out2, s1, s2, p);
    };
    if (attempt(first)) return true;
    const double t0 = start.t, t1 = end.t;
    if (t0 == NULL_DOUBLE || t1 == NULL_DOUBLE || std::fabs(t1 - t0) < RES_angular()) return false;
    for (const int k : {-1, 1, 2, -2, -3, 3, 4, -4}) {
        cvec at{};
        if (QCU_cvec_at_parm(&at, nullptr, 0, t0 + (0.5 + 0.1 * k) * (t1 - t0), start.curve) != 0) continue;
        if (attempt(at.pvec)) return true;
    }
    return false;
}

// Widens the extendable surfaces under the two new surfaces and relaxes the
// last candidate again; when that still fails, each widened offset of a
// B-surface records its old range for the later shrinking.
bool help_after_extension(svec* out1, svec* out2, node* s1, node* s2, vector candidate)
{
    node* under[2] = {extendable_under(s1), extendable_under(s2)};
    if (under[0] == nullptr && under[1] == nullptr) return false;
    QSU_p_space_class before[2]{};
    for (int i = 0; i < 2; ++i) {
        if (under[i] == nullptr) continue;
        QSU_classify_extended_p_space(&before[i], under[i]);
        extend_surface_range(under[i]);
    }
    if (relax_candidate(out1, out2, s1, s2, candidate)) return true;
    // Only a B-surface can be cut back to its recorded range later.
    node* news[2] = {s1, s2};
    for (int i = 0; i < 2; ++i) {
        if (under[i] == nullptr || DS_node_type(under[i]) != B_SURFACE_nt) continue;
        const double words[8] = {before[i].u.low, before[i].u.high, before[i].v.low, before[i].v.high, 0, 0, 0, 0};
        LOP_attach_sx_data(news[i], words);
    }
    return false;
}

}  // namespace

bool find_help_point(svec* out1, svec* out2, LOP_edge_bcurve* cache, HALFEDGE_s* he, node* surface1,
                     node* surface2, bool from_vertex, bool rubber, node* old_curve, const vector* point_a,
                     const vector* point_b, const vector* point_c)
{
    reset_pair(out1, out2, surface1, surface2);
    if (he == nullptr || surface1 == nullptr || surface2 == nullptr) return false;
    const TRANSFORM_s* t = LOP_edge_transform(he);
    // The old curve as given: a trimmed arc of a circle is not closed.
    const bool closed = old_curve != nullptr && QCU_classify_curve(old_curve) == QCU_periodic && !rubber;
    const bool between = point_a != nullptr && point_b != nullptr && distance(*point_a, *point_b) > RES_linear();

    // The curve mode, or the vertex mode when `vertex_mode`; `candidate`
    // the last point tried.
    vector candidate = null_vector;
    const auto other_modes = [&](svec* a, svec* b, bool vertex_mode) {
        if (!vertex_mode) {
            if (he->edge == nullptr) return false;
            if (help_on_curve(a, b, cache, he, surface1, surface2, t, &candidate)) return true;
            return !vector_is_null(candidate) && help_after_extension(a, b, surface1, surface2, candidate);
        }
        const VERTEX_s* v = he->vertex != nullptr ? he->vertex : (he->other != nullptr ? he->other->vertex : nullptr);
        if (v == nullptr || v->point == nullptr) return false;
        vector p = v->point->pvec;
        if (t != nullptr) MAT_transform_point(p, t);
        return LOP__relax_to_surface_pair(a, b, surface1, surface2, &p);
    };

    if (between && !closed) {
        svec near1{}, near2{};
        bool have_near = false;
        if (help_between(out1, out2, &near1, &near2, &have_near, surface1, surface2, *point_a, *point_b)) return true;
        svec c1{}, c2{};
        // A second candidate from the old edge's curve, whichever mode
        // the search is in.
        if (!other_modes(&c1, &c2, false)) {
            reset_pair(out1, out2, surface1, surface2);
            return false;
        }
        if (!have_near) {
            *out1 = c1;
            *out2 = c2;
            return true;
        }
        // Two candidates: the one nearer the old curve, unless it is the
        // reference point c.
        const double d_near = distance_from_bcurve(cache, near1.pvec);
        const double d_curve = distance_from_bcurve(cache, c1.pvec);
        bool take_near = d_near + RES_linear() < d_curve;
        const vector chosen = take_near ? near1.pvec : c1.pvec;
        if (point_c != nullptr && distance(chosen, *point_c) <= RES_linear()) take_near = !take_near;
        *out1 = take_near ? near1 : c1;
        *out2 = take_near ? near2 : c2;
        return true;
    }
    if (other_modes(out1, out2, from_vertex)) return true;
    if (between) {
        svec near1{}, near2{};
        bool have_near = false;
        if (help_between(out1, out2, &near1, &near2, &have_near, surface1, surface2, *point_a, *point_b)) return true;
    }
    reset_pair(out1, out2, surface1, surface2);
    return false;
}

bool help_point_or_start(svec* out1, svec* out2, LOP_edge_bcurve* cache, HALFEDGE_s* he, node* surface1,
                         node* surface2, bool closed, bool rubber, node* old_curve, const vector* start_point,
                         const vector* other_point)
{
    (void)closed;
    (void)other_point;
    if (start_point != nullptr && LOP__relax_to_surface_pair(out1, out2, surface1, surface2, start_point)) return true;
    return find_help_point(out1, out2, cache, he, surface1, surface2, false, rubber, old_curve, nullptr, nullptr,
                           nullptr);
}
