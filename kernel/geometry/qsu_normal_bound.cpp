// Normal bounds over boxes: the box of a surface's unit normal components
// over a parameter box or over the part of the surface inside a model box,
// and whether two surface pieces can have parallel normals at all.
//
// Over a parameter box the normal is bounded from the cones of P_u and P_v
// (qsu_derivative_bound.cpp): the cone of P_u x P_v, intersected with the
// unit vectors perpendicular to each cone. Nothing here evaluates a surface
// densely.
//
// Invariants: [-1, 1] on every axis means no information and is answered
// whenever a bound cannot be made; the tangency test answers yes whenever
// it cannot bound, so that no caller discards a pair wrongly.
#include "kernel/geometry/qsu.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr const char* module_name = "QSU";
constexpr const char* file_label = "QSU_NORMAL_BOUND";
constexpr double pi = std::numbers::pi;

int type_of(const node* n) { return n == nullptr ? 0 : DS_node_type(n); }

char sense_of(const node* surface) { return reinterpret_cast<const PLANE_s*>(surface)->sense; }

constexpr box whole_box{{-1.0, 1.0}, {-1.0, 1.0}, {-1.0, 1.0}};

double component(const vector& v, int k) { return k == 0 ? v.x : (k == 1 ? v.y : v.z); }
interval& axis_of(box& b, int k) { return k == 0 ? b.x : (k == 1 ? b.y : b.z); }

bool cone_is_null(const direction_cone& c) { return vector_is_null(c.axis) || c.cosine == NULL_DOUBLE; }

interval ordered(double a, double b) { return {std::min(a, b), std::max(a, b)}; }

void reverse(box* b)
{
    for (int k = 0; k < 3; ++k) {
        interval& i = axis_of(*b, k);
        i = {-i.high, -i.low};
    }
}

// Skips offset surfaces to the surface they are offset from.
node* underlying(node* surface)
{
    // A chain of offsets is bounded by the node store's size; every step
    // moves to a different node kind or a shorter chain in a sound file.
    for (int steps = 0; type_of(surface) == OFFSET_SURF_nt && steps < 64; ++steps)
        surface = reinterpret_cast<OFFSET_SURF_s*>(surface)->surface;
    return surface;
}

// The natural intervals of a B-surface for a box given as both null.
void natural_if_null(node* surface, interval* u, interval* v)
{
    if (type_of(surface) != B_SURFACE_nt || !interval_is_null(*u) || !interval_is_null(*v)) return;
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    *u = space.u;
    *v = space.v;
}

// The P_u and P_v cones over the box, each with a region record local to
// the call unless one is passed; false when either bound failed.
bool tangent_cones(direction_cone* cu, direction_cone* cv, QSU_region* region, node* surface, interval u, interval v,
                   int span_flag)
{
    *cu = {null_vector, -1.0};
    *cv = {null_vector, -1.0};
    const int su = QSU_reg_derivative_bound(nullptr, cu, region, surface, 1, 0, u, v, span_flag);
    const int sv = QSU_reg_derivative_bound(nullptr, cv, region, surface, 0, 1, u, v, span_flag);
    return su != 2 && sv != 2;
}

// The tangent cones kept while a `QSU_tangent_cone_scope` is open on the
// thread: one record per surface piece asked about, found again by the
// surface and its parameter box.
struct kept_cones {
    node* surface;
    interval u, v;
    direction_cone cu, cv;
    bool bounded;
};

struct cone_store {
    int open = 0;
    std::vector<kept_cones> kept;
};

cone_store& own_cone_store()
{
    thread_local cone_store store;
    return store;
}

bool same_interval(const interval& a, const interval& b) { return a.low == b.low && a.high == b.high; }

// `tangent_cones` over the box, from the records of the open scope when the
// same piece was bounded before.
bool kept_tangent_cones(direction_cone* cu, direction_cone* cv, node* surface, interval u, interval v)
{
    cone_store& store = own_cone_store();
    if (store.open == 0) return tangent_cones(cu, cv, nullptr, surface, u, v, 0);
    for (const kept_cones& k : store.kept)
        if (k.surface == surface && same_interval(k.u, u) && same_interval(k.v, v)) {
            *cu = k.cu;
            *cv = k.cv;
            return k.bounded;
        }
    const bool bounded = tangent_cones(cu, cv, nullptr, surface, u, v, 0);
    store.kept.push_back({surface, u, v, *cu, *cv, bounded});
    return bounded;
}

}  // namespace

QSU_tangent_cone_scope::QSU_tangent_cone_scope() { ++own_cone_store().open; }

QSU_tangent_cone_scope::~QSU_tangent_cone_scope()
{
    cone_store& store = own_cone_store();
    if (--store.open == 0) store.kept.clear();
}

// ------------------------------------------------------------------- cone operations

void normal_cone_of_tangent_cones(direction_cone* out, direction_cone cone1, direction_cone cone2)
{
    *out = null_direction_cone;
    if (cone_is_null(cone1) || cone_is_null(cone2) || cone1.cosine <= 0.0 || cone2.cosine <= 0.0) return;
    const double alpha1 = AGA_acos(cone1.cosine), alpha2 = AGA_acos(cone2.cosine);
    const double theta = AGA_acos(dot(cone1.axis, cone2.axis));
    if (theta <= alpha1 + alpha2 || pi - theta <= alpha1 + alpha2 || std::fabs(theta) <= RES_angular()) return;
    // |cos theta|: with the axes more than a right angle apart the plain
    // cosine would give a cone too narrow to hold every u x v.
    const double s = std::sin(theta);
    const double l = -(std::sin(alpha2) + std::sin(alpha1) * std::fabs(std::cos(theta))) / (s * s);
    const double q = 1.0 - std::sin(alpha1) * std::sin(alpha1) - l * l;
    out->axis = MAT_normalise(cross(cone1.axis, cone2.axis));
    out->cosine = q > 1.0 ? 1.0 : (q < 0.0 ? 0.0 : std::sqrt(q));
}

void cone_cosine_range(interval* out, direction_cone cone1, direction_cone cone2)
{
    if (cone_is_null(cone1) || cone_is_null(cone2)) {
        *out = {-1.0, 1.0};
        return;
    }
    const double alpha1 = AGA_acos(cone1.cosine), alpha2 = AGA_acos(cone2.cosine);
    const double theta = AGA_acos(dot(cone1.axis, cone2.axis));
    out->high = theta - alpha1 - alpha2 <= 0.0 ? 1.0 : std::cos(theta - alpha1 - alpha2);
    out->low = theta + alpha1 + alpha2 >= pi ? -1.0 : std::cos(theta + alpha1 + alpha2);
}

void cone_from_point_to_box(direction_cone* out, const box& region, vector point)
{
    *out = null_direction_cone;
    const vector c{0.5 * (region.x.low + region.x.high), 0.5 * (region.y.low + region.y.high),
                   0.5 * (region.z.low + region.z.high)};
    const vector half{0.5 * (region.x.high - region.x.low), 0.5 * (region.y.high - region.y.low),
                      0.5 * (region.z.high - region.z.low)};
    const double r = std::sqrt(dot(half, half));
    const double distance = std::sqrt(dot(c - point, c - point));
    const double d = distance - r;
    if (std::fabs(d) > RES_linear() && d > 0.0) {
        out->axis = MAT_normalise(c - point);
        out->cosine = std::cos(AGA_asin(r / distance));
    }
}

void cone_component_box(box* out, direction_cone cone)
{
    if (cone_is_null(cone)) {
        *out = whole_box;
        return;
    }
    const double k = cone.cosine, s = AGA_sqrt(1.0 - k * k);
    for (int i = 0; i < 3; ++i) {
        const double a = component(cone.axis, i), t = AGA_sqrt(1.0 - a * a);
        axis_of(*out, i) = {a < -k ? -1.0 : a * k - s * t, a > k ? 1.0 : s * t + a * k};
    }
}

void cone_perpendicular_box(box* out, direction_cone cone)
{
    if (cone_is_null(cone) || cone.cosine <= 0.0) {
        *out = whole_box;
        return;
    }
    const double k = cone.cosine, s = AGA_sqrt(1.0 - k * k);
    for (int i = 0; i < 3; ++i) {
        const double a = std::fabs(component(cone.axis, i)), t = AGA_sqrt(1.0 - a * a);
        const double g = s >= a ? 1.0 : s * a + k * t;
        axis_of(*out, i) = {-g, g};
    }
}

// ------------------------------------------------------------------- normal boxes

int QSU_reg_normal_bound(box* out, QSU_region* region, node* surface, interval u, interval v, int span_flag)
{
    QSU_region own{};
    const bool local = region == nullptr;
    if (local) region = QSU_init_region(&own);
    struct free_on_exit {
        QSU_region* region;
        bool local;
        ~free_on_exit()
        {
            if (local) QSU_free_region(region);
        }
    } scope{region, local};

    surface = underlying(surface);
    natural_if_null(surface, &u, &v);
    direction_cone cu{}, cv{};
    tangent_cones(&cu, &cv, region, surface, u, v, span_flag);
    direction_cone normal{};
    normal_cone_of_tangent_cones(&normal, cu, cv);
    box b1{}, b2{}, b3{};
    cone_component_box(&b1, normal);
    cone_perpendicular_box(&b2, cu);
    cone_perpendicular_box(&b3, cv);
    box both{};
    if (!MAT_box_intersect(both, b1, b2) || !MAT_box_intersect(*out, both, b3)) return 2;
    if (sense_of(surface) == '-') reverse(out);
    return 0;
}

void QSU_normal_box(box* out, const box& region, node* surface)
{
    switch (type_of(surface)) {
    case PLANE_nt: {
        const vector n = reinterpret_cast<const PLANE_s*>(surface)->normal;
        *out = {{n.x, n.x}, {n.y, n.y}, {n.z, n.z}};
        break;
    }
    case CYLINDER_nt: {
        const auto* c = reinterpret_cast<const CYLINDER_s*>(surface);
        const box offsets{{region.x.low - c->pvec.x, region.x.high - c->pvec.x},
                          {region.y.low - c->pvec.y, region.y.high - c->pvec.y},
                          {region.z.low - c->pvec.z, region.z.high - c->pvec.z}};
        const box radial = AGA_vector_cross_box(c->axis, AGA_box_cross_vector(offsets, c->axis));
        for (int k = 0; k < 3; ++k) {
            const interval& i = axis_of(const_cast<box&>(radial), k);
            axis_of(*out, k) = ordered(i.low / c->radius, i.high / c->radius);
        }
        break;
    }
    case SPHERE_nt: {
        const auto* s = reinterpret_cast<const SPHERE_s*>(surface);
        const box& r = region;
        out->x = ordered((r.x.low - s->centre.x) / s->radius, (r.x.high - s->centre.x) / s->radius);
        out->y = ordered((r.y.low - s->centre.y) / s->radius, (r.y.high - s->centre.y) / s->radius);
        out->z = ordered((r.z.low - s->centre.z) / s->radius, (r.z.high - s->centre.z) / s->radius);
        break;
    }
    case OFFSET_SURF_nt: {
        const auto* offset = reinterpret_cast<const OFFSET_SURF_s*>(surface);
        const int kind = type_of(offset->surface);
        if (kind == PARASURF_nt || kind == CPS_nt || kind == B_SURFACE_nt) {
            const double d = offset->offset;
            const box widened{{region.x.low - d, region.x.high + d},
                              {region.y.low - d, region.y.high + d},
                              {region.z.low - d, region.z.high + d}};
            QSU_normal_box(out, widened, offset->surface);
        } else {
            // Swept, spun and every other kind under an offset: unbounded.
            *out = whole_box;
        }
        return;
    }
    // The patch data bound the natural normal: the sense applies below.
    case PARASURF_nt:
        QSU__parasurf_normal_box(out, surface);
        break;
    case CPS_nt:
        QSU__cps_normal_box(out, surface);
        break;
    case B_SURFACE_nt:
        if (QSU_reg_normal_bound(out, nullptr, surface, null_interval, null_interval, 1) != 0) *out = whole_box;
        return;
    default:
        ERR_report(module_name, file_label, "QSU_normal_box", ERR_mild_internal, 0, "received unknown surface $node",
                   surface);
        *out = whole_box;
        return;
    }
    if (sense_of(surface) == '-' && out->x.low != NULL_DOUBLE) reverse(out);
}

// ------------------------------------------------------------------- tangency

bool QSU_reg_tangency_possible(node* surface1, interval u1, interval v1, node* surface2, interval u2, interval v2,
                               double angle_tolerance)
{
    surface1 = underlying(surface1);
    surface2 = underlying(surface2);
    natural_if_null(surface1, &u1, &v1);
    natural_if_null(surface2, &u2, &v2);
    double s = RES_linear();
    if (angle_tolerance != NULL_DOUBLE) {
        if (angle_tolerance <= 0.0 || angle_tolerance >= 1.0) return true;
        s = std::max(std::sin(angle_tolerance), RES_linear());
    }
    direction_cone cu1{}, cv1{}, cu2{}, cv2{};
    if (!kept_tangent_cones(&cu1, &cv1, surface1, u1, v1) || !kept_tangent_cones(&cu2, &cv2, surface2, u2, v2))
        return true;
    direction_cone n1{}, n2{};
    normal_cone_of_tangent_cones(&n1, cu1, cv1);
    normal_cone_of_tangent_cones(&n2, cu2, cv2);
    const std::pair<const direction_cone*, const direction_cone*> pairs[4] = {
        {&n1, &cu2}, {&n1, &cv2}, {&n2, &cu1}, {&n2, &cv1}};
    for (const auto& [n, t] : pairs) {
        interval range{};
        cone_cosine_range(&range, *n, *t);
        if (!(range.low < s && range.high >= -s)) return false;
    }
    return true;
}
