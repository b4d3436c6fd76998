// Face boxes from surface extremes and ruled-surface tests: the box of a
// face's boundary widened by the points where its surface is extreme along
// the six axis directions and which lie in the face; whether every point
// of a surface lies on a straight line of it (so that a face's extremes
// lie on its boundary); a finer ruled/simple classification; and the
// side of a halfedge's face that a direction points to.
//
// Invariants:
// - Extreme points are gathered in a temporary frame opened and cleared
//   here, on every way out.
// - A box is only ever widened by points that lie in the face, or replaced
//   by a box known to contain the face (its surface region, its surface,
//   the size box).
#include "kernel/geometry/qsu.h"

#include "kernel/construct/bsu.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <vector>

namespace {

int type_of(const node* n) { return n == nullptr ? 0 : DS_node_type(n); }
bool is_null(const box& b) { return b.x.low == NULL_DOUBLE; }

// The signed side value of a box along direction i of -x, +x, -y, +y, -z,
// +z: minus the low end for a minus direction, the high end for a plus.
double side_value(const box& b, int i)
{
    const interval* sides[3] = {&b.x, &b.y, &b.z};
    const interval& s = *sides[i / 2];
    if (s.low == NULL_DOUBLE) return NULL_DOUBLE;
    return i % 2 == 0 ? -s.low : s.high;
}

void set_side(box& b, int i, double value)
{
    interval* sides[3] = {&b.x, &b.y, &b.z};
    interval& s = *sides[i / 2];
    if (i % 2 == 0) s.low = -value;
    else s.high = value;
}

vector direction_of(int i)
{
    const double sign = i % 2 == 0 ? -1.0 : 1.0;
    vector d{0.0, 0.0, 0.0};
    if (i / 2 == 0) d.x = sign;
    else if (i / 2 == 1) d.y = sign;
    else d.z = sign;
    return d;
}

int b_surface_form(node* surface, bool* found)
{
    unsigned char form = 0;
    int direction = 0;
    vector first{}, second{};
    double real = 0.0;
    auto* nurbs = reinterpret_cast<B_SURFACE_s*>(surface)->nurbs;
    *found = nurbs != nullptr && BSU_find_form(&form, &direction, &first, &second, &real, nurbs, false) != 1;
    return form;
}

bool ruled_form(int form) { return form == 3 || form == 4 || form == 5 || form == 9 || form == 11; }

// The orders and patch counts of a composite parametric surface, from its
// Bezier form (the B-spline form when there is none, whose counts are of
// control points: its patch counts are then unknown, 0).
struct cps_shape {
    bool known;
    int u_order;
    int v_order;
    int u_patches;
    int v_patches;
};

cps_shape shape_of_cps(const CPS_s* cps)
{
    if (cps == nullptr) return {false, 0, 0, 0, 0};
    if (const BEZIER_SURF_s* b = cps->bezier) return {true, b->u_order, b->v_order, b->col_count, b->row_count};
    if (const BSPLINE_SURF_s* b = cps->bspline) return {true, b->u_order, b->v_order, 0, 0};
    return {false, 0, 0, 0, 0};
}

cps_shape shape_of(node* surface)
{
    if (type_of(surface) == CPS_nt) return shape_of_cps(reinterpret_cast<CPS_s*>(surface));
    if (type_of(surface) == PARASURF_nt) {
        CPS_s* cps = reinterpret_cast<PARASURF_s*>(surface)->cps;
        if (type_of(reinterpret_cast<node*>(cps)) == CPS_nt) {
            cps_shape s = shape_of_cps(cps);
            s.u_patches = s.v_patches = 1;
            return s;
        }
    }
    return {false, 0, 0, 0, 0};
}

}  // namespace

int QSU_surface_is_ruled(node* surface)
{
    switch (type_of(surface)) {
    case PLANE_nt:
    case CYLINDER_nt:
    case CONE_nt:
    case SWEPT_SURF_nt: return 0;
    case SPHERE_nt:
    case TORUS_nt:
    case PE_SURF_nt: return 1;
    case BLENDED_EDGE_nt: return type_of(reinterpret_cast<BLENDED_EDGE_s*>(surface)->spine) == LINE_nt ? 0 : 1;
    case OFFSET_SURF_nt:
        return type_of(reinterpret_cast<OFFSET_SURF_s*>(surface)->surface) == SWEPT_SURF_nt ? 0 : 1;
    case SPUN_SURF_nt: return type_of(reinterpret_cast<SPUN_SURF_s*>(surface)->profile) == LINE_nt ? 0 : 1;
    case B_SURFACE_nt: {
        bool found = false;
        const int form = b_surface_form(surface, &found);
        if (!found) return 2;
        return ruled_form(form) ? 0 : 1;
    }
    case PARASURF_nt: {
        const cps_shape c = shape_of(surface);
        if (!c.known) return 2;
        if (c.u_order < 3) return 0;
        return c.v_order > 2 ? 1 : 0;
    }
    case CPS_nt: {
        const cps_shape c = shape_of(surface);
        if (!c.known) return 2;
        if (c.u_patches == 1 && c.u_order < 3) return 0;
        if (c.v_patches == 1) return c.v_order > 2 ? 1 : 0;
        return 1;
    }
    default: return 2;
    }
}

unsigned QSU__surface_shape_flags(node* surface)
{
    auto flags = [](bool ruled, bool simple) { return unsigned(ruled ? 1 : 0) | (unsigned(simple ? 1 : 0) << 8); };
    switch (type_of(surface)) {
    case PLANE_nt:
    case CYLINDER_nt:
    case CONE_nt: return flags(true, true);
    case SPHERE_nt: return flags(false, true);
    case BLENDED_EDGE_nt: return flags(type_of(reinterpret_cast<BLENDED_EDGE_s*>(surface)->spine) == LINE_nt, false);
    case SWEPT_SURF_nt: return flags(true, false);
    case SPUN_SURF_nt: return flags(type_of(reinterpret_cast<SPUN_SURF_s*>(surface)->profile) == LINE_nt, false);
    case PARASURF_nt: {
        const cps_shape c = shape_of(surface);
        if (!c.known) return flags(false, false);
        return flags(c.u_order < 3 || c.v_order <= 2, c.u_order <= 3 && c.v_order <= 3);
    }
    case CPS_nt: {
        const cps_shape c = shape_of(surface);
        if (!c.known) return flags(false, false);
        return flags((c.u_patches == 1 && c.u_order <= 2) || (c.v_patches == 1 && c.v_order <= 2),
                     c.u_order <= 3 && c.v_order <= 3);
    }
    case B_SURFACE_nt: {
        bool found = false;
        const int form = b_surface_form(surface, &found);
        if (!found) return flags(false, false);
        bool simple = form >= 3 && form <= 6;
        const SURFACE_DATA_s* data = reinterpret_cast<B_SURFACE_s*>(surface)->data;
        if (data != nullptr && (data->convexity == 3 || data->convexity == 4)) simple = true;
        return flags(ruled_form(form), simple);
    }
    case OFFSET_SURF_nt: {
        node* under = reinterpret_cast<OFFSET_SURF_s*>(surface)->surface;
        if (type_of(under) == B_SURFACE_nt) {
            const NURBS_SURF_s* n = reinterpret_cast<B_SURFACE_s*>(under)->nurbs;
            return flags(false, n != nullptr && n->u_degree <= 2 && n->v_degree <= 2);
        }
        if (type_of(under) == SWEPT_SURF_nt) return flags(true, false);
        if (type_of(under) == PARASURF_nt || type_of(under) == CPS_nt) {
            const cps_shape c = shape_of(under);
            return flags(false, c.known && c.u_order <= 3 && c.v_order <= 3);
        }
        return flags(false, false);
    }
    default: return flags(false, false);
    }
}

namespace {

// The curve tangent at c turned to run along the halfedge: 0 found, else
// no tangent.
int tangent_along(vector* t, cvec* c, const HALFEDGE_s* he)
{
    if (QCU_tangent(t, c) != 0 || vector_is_null(*t)) return 1;
    *t = MAT_normalise(*t);
    if (he->edge == nullptr || he->edge->halfedge != he) *t = -*t;
    return 0;
}

// The unit direction and whether it lies along the unit normal n within
// the angular precision (components of n x d below 1e-18 counted as 0).
bool along_normal(vector n, vector d)
{
    vector c = cross(n, d);
    auto snap = [](double x) { return std::fabs(x) < 1e-18 ? 0.0 : x; };
    c = {snap(c.x), snap(c.y), snap(c.z)};
    return std::sqrt(dot(c, c)) <= RES_angular();
}

bool coincide(vector a, vector b)
{
    const vector d = a - b;
    return std::sqrt(dot(d, d)) <= RES_linear();
}

bool on_face(const HALFEDGE_s* h, const FACE_s* face) { return h->loop != nullptr && h->loop->face == face; }

// The halfedge s whose edge meets the halfedge's edge at the vertex where
// the point lies, found by walking round the vertex from h: 0 found, 1 the
// face comes back to the vertex after s (undecided), 2 a broken walk.
int neighbour_at_vertex(HALFEDGE_s** s, HALFEDGE_s* h, const FACE_s* face, bool at_own_vertex)
{
    *s = nullptr;
    HALFEDGE_s* current = h;
    for (int guard = 0; guard < 100000; ++guard) {
        HALFEDGE_s* next = nullptr;
        if (at_own_vertex) {
            if (current->forward == nullptr) return 2;
            next = current->forward->other;
        } else {
            if (current->other == nullptr) return 2;
            next = current->other->backward;
        }
        if (next == nullptr) return 2;
        if (next == h) return *s == nullptr ? 2 : 0;
        current = next;
        if (*s == nullptr && !on_face(current, face)) {
            *s = at_own_vertex ? current->other
                               : (current->forward == nullptr ? nullptr : current->forward->other);
            if (*s == nullptr) return 2;
        } else if (*s != nullptr && on_face(current, face)) {
            return 1;
        }
    }
    return 2;
}

}  // namespace

int QSU__halfedge_sense(FACE_s* face, HALFEDGE_s* he, cvec* c, vector direction)
{
    constexpr int undecided = 2;
    if (face == nullptr || he == nullptr || c == nullptr) return undecided;
    if (((QSU__surface_shape_flags(face->surface) >> 8) & 1) == 0) return undecided;
    if (he->other != nullptr && on_face(he->other, face)) return 0;
    const double length = std::sqrt(dot(direction, direction));
    if (!(length > 0.0)) return undecided;
    const vector d = (1.0 / length) * direction;

    const VERTEX_s* own = he->vertex;
    const VERTEX_s* far = he->other == nullptr ? nullptr : he->other->vertex;
    const bool at_own = own != nullptr && own->point != nullptr && coincide(c->pvec, own->point->pvec);
    const bool at_far = !at_own && far != nullptr && far->point != nullptr && coincide(c->pvec, far->point->pvec);

    vector t{};
    if (tangent_along(&t, c, he) != 0) return undecided;
    vector n{};
    if (QTP_face_normal_at_pvec(&n, c->pvec, reinterpret_cast<node*>(face)) != 1) return undecided;
    n = MAT_normalise(n);

    if (!at_own && !at_far) {
        if (along_normal(n, d)) return 1;
        return dot(d, cross(n, t)) >= 0.0 ? 0 : 1;
    }

    HALFEDGE_s* h = at_own ? he : he->backward;
    if (h == nullptr) return undecided;
    HALFEDGE_s* s = nullptr;
    if (neighbour_at_vertex(&s, h, face, at_own) != 0) return undecided;
    if (along_normal(n, d)) return 1;
    // A tolerant edge keeps its curves on its halfedges and offers no edge
    // curve to take the neighbour's tangent from: undecided.
    if (s->edge == nullptr || s->edge->curve == nullptr) return undecided;
    const VERTEX_s* vertex = at_own ? own : far;
    cvec at_vertex{s->edge->curve, vertex->point->pvec, NULL_DOUBLE};
    QCU_parameterise_cvec(&at_vertex, 0);
    if (at_vertex.t == NULL_DOUBLE) return undecided;
    vector t2{};
    if (tangent_along(&t2, &at_vertex, s) != 0) return undecided;
    const double side = dot(MAT_normalise(cross(n, d)), t + t2);
    if (std::fabs(side) < 0.1) return undecided;
    return side < 0.0 ? 0 : 1;
}

bool QSU__face_extremes_into_box(box* b, FACE_s* face, const box* reference)
{
    const DS_temp_scope frame;
    node* surface = face->surface;
    const double lin = RES_linear();
    bool ok = true;
    std::vector<svec*> kept;
    for (int i = 0; i < 6 && ok; ++i) {
        const double ref = reference != nullptr && !is_null(*reference) ? side_value(*reference, i) : NULL_DOUBLE;
        const double own = side_value(*b, i);
        if (ref != NULL_DOUBLE && own != NULL_DOUBLE && ref - own <= lin) {
            if (ref - own > 0.0) set_side(*b, i, ref);
            continue;
        }
        QSU_extreme_t first{};
        const int answer = QSU_surface_extremes_along(&first, direction_of(i), nullptr, surface, NULL_DOUBLE);
        if (answer != QSU_extremes_listed) {
            if (answer < 1 || answer > 3) ok = false;
            continue;
        }
        int guard = 0;
        for (QSU_extreme_t* e = &first; e != nullptr && ++guard < 100000; e = e->next) {
            svec* s = e->svec;
            if (s == nullptr && e->curve != nullptr) {
                cvec c{};
                QCU_any_cvec(&c, e->curve);
                s = static_cast<svec*>(DS_alloc(sizeof(svec), 2, nullptr));
                QCU_set_svec(s, surface, c.pvec, NULL_DOUBLE, NULL_DOUBLE);
            }
            if (s == nullptr || s->pvec.x == NULL_DOUBLE) continue;
            if (!is_null(*b) && COI_pvec_in_box(s->pvec, *b, NULL_DOUBLE)) continue;
            if (s->surface == nullptr) s->surface = surface;
            if (!COI_svec_valid_region(s)) continue;
            kept.push_back(s);
        }
    }
    if (kept.empty()) return ok;

    interval u = null_interval, v = null_interval;
    int loops = 0;
    for (LOOP_s* l = face->loop; l != nullptr && loops < 3; l = l->next) ++loops;
    const int kind = type_of(surface);
    interval ru = null_interval, rv = null_interval;
    if (QTP_parameter_box(&u, &v, reinterpret_cast<node*>(face), 1, nullptr) == 1 &&
        ((kind != SPHERE_nt && kind != TORUS_nt) || loops >= 3 || QTP_face_uv_box(&ru, &rv, face))) {
        for (svec* s : kept) {
            svec p = *s;
            p.u = p.v = NULL_DOUBLE;
            if (QSU_parameterise_svec(&p) != 0) continue;
            if (QSU_parm_in_range(p.u, u.low, u.high, true, surface) &&
                QSU_parm_in_range(p.v, v.low, v.high, false, surface))
                MAT_box_add_point(*b, s->pvec);
        }
    } else {
        const int n = int(kept.size());
        std::vector<int> results(n, 4);
        std::vector<node*> topology(n, nullptr);
        std::vector<svec> points(n);
        for (int i = 0; i < n; ++i) points[i] = *kept[i];
        QTP_point_in_face(results.data(), topology.data(), points.data(), n, face, nullptr);
        for (int i = 0; i < n; ++i)
            if (results[i] == 1 || results[i] == 3) MAT_box_add_point(*b, kept[i]->pvec);
    }
    return ok;
}

void QSU_face_box_by_extremes(box* b, FACE_s* face, const box* reference)
{
    if (QSU__face_extremes_into_box(b, face, reference)) return;
    interval u = null_interval, v = null_interval;
    if (QTP_parameter_box(&u, &v, reinterpret_cast<node*>(face), 1, nullptr) == 1 &&
        QSU_reg_box(b, nullptr, face->surface, u, v, 0) == 0)
        return;
    *b = null_box;
    if (QSU_box(b, face->surface) > 1) *b = RES_size_box();
}
