// Face boxes from surface extremes and ruled-surface tests: the box of a
// face's boundary widened by the points where its surface is extreme along
// the six axis directions and which lie in the face; whether every point
// of a surface lies on a straight line of it (so that a face's extremes
// lie on its boundary); and a finer ruled/simple classification.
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
    default: return 2;  // PARASURF and CPS orders are not read here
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
        return flags(false, false);
    }
    default: return flags(false, false);
    }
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
