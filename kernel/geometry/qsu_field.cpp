// Implicit functions and signed distances of surfaces, with their gradients
// and second derivatives, and the interval form of the function over a box.
//
// The dispatchers `QSU_function` and `QSU_distance` hand each surface kind to
// its own field and then apply the surface's sense: a value positive on the
// side of the oriented normal. The closed forms of the five elementary kinds
// live here too; they never fail and drop their result to 0 at points where
// a derivative does not exist (an axis, a centre, an apex, a torus vertex).
// A result never exceeds the order asked; outputs beyond the result are left
// untouched. Second derivatives are nine doubles row by row. Chains of
// offset surfaces are followed at most `QSU_geometry_depth_limit` deep.
#include "kernel/geometry/qsu.h"

#include "kernel/base/err.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "QSU";
constexpr const char* file_label = "QSU_FIELD";

// One count per thread, shared by every QSU_depth_guard alive on it, so nested evaluations add up
// while other threads are unaffected.
thread_local int geometry_depth = 0;

// Negates what the result says was filled.
void negate_field(double* value, vector* gradient, double* second, int result)
{
    // Result 3 means no output was filled, so negating here would read and alter whatever the
    // caller had in it.
    if (result == 3) return;
    *value = -*value;
    // The gradient and second derivatives are touched only when the result covers them, so a
    // request for the value alone leaves those pointers unread.
    if (result >= 1) *gradient = -*gradient;
    if (result >= 2)
        for (int i = 0; i < 9; ++i) second[i] = -second[i];
}

void negate_interval(interval& i)
{
    // Negation swaps the ends: [2, 5] becomes [-5, -2]. The old low end is kept first because the
    // next line overwrites it.
    const double low = i.low;
    i.low = -i.high;
    i.high = -low;
}

double component(const vector& v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }

// second = s (I - sum of the outer products of the listed unit vectors
// times their weights).
void set_identity_minus(double* second, double s, const vector* dirs, const double* weights, int count)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double e = i == j ? 1.0 : 0.0;
            for (int k = 0; k < count; ++k) e -= weights[k] * component(dirs[k], i) * component(dirs[k], j);
            second[3 * i + j] = s * e;
        }
}

// Expects a length of at least 0. Any negative argument would pass, so callers holding a signed
// distance take its absolute value first.
bool within_tolerance(double length) { return length <= RES_linear(); }

double length_of(const vector& v) { return std::sqrt(dot(v, v)); }

// Axial decomposition of P about the line through `origin` along unit `axis`.
struct axial {
    vector d;
    double t;
    vector r;
    double rho;
};

// The axis must be of unit length, or t and r are wrong. With the origin at 0, axis z and P = (3,
// 4, 7), this gives t = 7, r = (3, 4, 0) and rho = 5.
axial decompose(vector p, vector origin, vector axis)
{
    axial a;
    a.d = p - origin;
    a.t = dot(a.d, axis);
    a.r = a.d - a.t * axis;
    a.rho = length_of(a.r);
    return a;
}

char sense_of(node* surface)
{
    // The sense lies at a different offset in each node type, so it is looked up by name. This
    // reads the node, so the surface must not be null.
    return *(reinterpret_cast<const char*>(surface) + DS_field_offset(DS_node_type(surface), "sense"));
}

// Whether the B-surface's parameter space has a degenerate end.
bool has_degenerate_end(node* surface)
{
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    return space.u_start == 3 || space.u_end == 3 || space.v_start == 3 || space.v_end == 3;
}

// The caller's offset follows this surface's own sense, so it changes sign when that is '-'. With
// an own offset of 2 and a caller's offset of 0.5, the sum is 2.5 for '+' and 1.5 for '-'.
// NULL_DOUBLE means the caller gave none.
double combined_offset(const OFFSET_SURF_s* offset_surf, double offset)
{
    double combined = offset_surf->offset;
    if (offset != NULL_DOUBLE) combined += offset_surf->sense == '-' ? -offset : offset;
    return combined;
}

} // namespace

// The test uses the count before this guard is added, so exactly QSU_geometry_depth_limit guards
// can be nested. A refused guard leaves the count alone, and the caller must check `entered`
// before going deeper.
QSU_depth_guard::QSU_depth_guard() : entered(geometry_depth < QSU_geometry_depth_limit)
{
    if (entered) ++geometry_depth;
}

QSU_depth_guard::~QSU_depth_guard()
{
    // Only a guard that raised the count lowers it, which keeps the count balanced when one was
    // refused.
    if (entered) --geometry_depth;
}

// ---------------------------------------------------------------- plane

int QSU__plane_distance(double* value, vector* gradient, double* second, node* surface, vector p, int order)
{
    const auto* plane = reinterpret_cast<const PLANE_s*>(surface);
    *value = dot(p - plane->pvec, plane->normal);
    if (order >= 1) *gradient = plane->normal;
    if (order >= 2) std::fill(second, second + 9, 0.0);
    // The result is the order brought into 0 to 2: asking for 5 returns 2, asking for -1 returns
    // 0, matching what the tests above filled.
    return std::clamp(order, 0, 2);
}

int QSU__plane_function(double* value, vector* gradient, double* second, node* surface, vector p, int order)
{
    // The distance to a plane is already linear in P, so it serves as the implicit function too.
    return QSU__plane_distance(value, gradient, second, surface, p, order);
}

// ---------------------------------------------------------------- cylinder

int QSU__cylinder_distance(double* value, vector* gradient, double* second, node* surface, vector p, int order)
{
    const auto* cyl = reinterpret_cast<const CYLINDER_s*>(surface);
    const vector a = cyl->axis;
    axial x = decompose(p, cyl->pvec, a);
    // The test is one percent of the axial distance on each component of r. At t = 1000 the limit
    // is 10, so r = (3, 4, 0) is projected again and r = (30, 0, 0) is not.
    const double far = 0.01 * std::fabs(x.t);
    if (std::fabs(x.r.x) < far && std::fabs(x.r.y) < far && std::fabs(x.r.z) < far) {
        // Far along the axis: project again from the foot point, which
        // keeps the small radial part to full precision.
        const vector foot = cyl->pvec + x.t * a;
        const vector d2 = p - foot;
        // Rounding in the foot point can leave a little of the axis direction in d2, so that part
        // is taken out once more.
        x.r = d2 - dot(d2, a) * a;
        x.rho = length_of(x.r);
    }
    *value = x.rho - cyl->radius;
    // On the axis the value is still good, but the radial direction would need a division by rho,
    // so the result drops to 0.
    if (order <= 0 || within_tolerance(x.rho)) return 0;
    const vector g = (1.0 / x.rho) * x.r;
    *gradient = g;
    if (order == 1) return 1;
    const vector dirs[2] = {a, g};
    const double weights[2] = {1.0, 1.0};
    // The distance bends only around the axis: it is straight along a and along the radial
    // direction g, so both are removed and the rest is scaled by 1 / rho.
    set_identity_minus(second, 1.0 / x.rho, dirs, weights, 2);
    // 1 - a_i^2 as the sum of the other two squares: an axis close to a
    // coordinate axis would otherwise lose the small term to cancellation.
    for (int i = 0; i < 3; ++i) {
        const double aj = component(a, (i + 1) % 3), ak = component(a, (i + 2) % 3), gi = component(g, i);
        // Index 4 * i picks entries 0, 4 and 8, the diagonal. The other six entries stay as
        // set_identity_minus wrote them.
        second[4 * i] = (aj * aj + ak * ak - gi * gi) / x.rho;
    }
    return 2;
}

int QSU__cylinder_function(double* value, vector* gradient, double* second, node* surface, vector p, int order)
{
    const auto* cyl = reinterpret_cast<const CYLINDER_s*>(surface);
    const double radius = cyl->radius;
    // This form uses rho squared, so it stays smooth on the axis and needs no tolerance test
    // there. It is zero at rho = R with a gradient of unit length, but it is not a distance: for R
    // = 2 and rho = 4 it gives 3, while the distance is 2.
    const axial x = decompose(p, cyl->pvec, cyl->axis);
    *value = (x.rho * x.rho / radius - radius) / 2.0;
    if (order <= 0) return 0;
    *gradient = (1.0 / radius) * x.r;
    if (order == 1) return 1;
    const double weights[1] = {1.0};
    set_identity_minus(second, 1.0 / radius, &cyl->axis, weights, 1);
    return 2;
}

// ---------------------------------------------------------------- cone

int QSU__cone_distance(double* value, vector* gradient, double* second, node* surface, vector p, int order)
{
    const auto* cone = reinterpret_cast<const CONE_s*>(surface);
    const vector a = cone->axis;
    const double sin_h = cone->sin_half_angle;
    const double cos_h = cone->cos_half_angle;
    // pvec is the axis point where the cone has `radius`; the apex lies radius / tan(half angle)
    // behind it. For radius 3, sine 0.6 and cosine 0.8 that is 4. The sine must not be 0.
    const vector apex = cone->pvec - (cone->radius * cos_h / sin_h) * a;
    const vector v = p - apex;
    const double m = length_of(v);
    *value = m;
    // At the apex the value left is m itself, a length within tolerance, and no direction can be
    // formed from it.
    if (within_tolerance(m)) return 0;
    // Compares the cosine of the angle between v and the axis with -sin_h. A point straight behind
    // the apex has cosine -1, so with sine 0.6 it falls in this region.
    if (dot(v, a) / m < -sin_h) {
        // The apex's polar cone: the apex is the nearest point.
        if (order <= 0) return 0;
        *gradient = (1.0 / m) * v;
        if (order == 1) return 1;
        const vector u = (1.0 / m) * v;
        const double weights[1] = {1.0};
        // Here the field is the distance from a single point, so its second derivatives are those
        // of spheres about the apex.
        set_identity_minus(second, 1.0 / m, &u, weights, 1);
        return 2;
    }
    // Elsewhere the value is measured at right angles to the ruling. For radius 3, sine 0.6 and
    // cosine 0.8, a point with t = 0 and rho = 8 gives 5 * 0.8 = 4.
    const axial x = decompose(p, cone->pvec, a);
    *value = (x.rho - cone->radius) * cos_h - x.t * sin_h;
    if (order <= 0 || within_tolerance(x.rho)) return 0;
    const vector u = (1.0 / x.rho) * x.r;
    *gradient = cos_h * u - sin_h * a;
    if (order == 1) return 1;
    const vector dirs[2] = {a, u};
    const double weights[2] = {1.0, 1.0};
    // A cone is straight along its rulings, so the curvature left is the one around the axis,
    // reduced by cos_h because the normal is tilted.
    set_identity_minus(second, cos_h / x.rho, dirs, weights, 2);
    return 2;
}

int QSU__cone_function(double* value, vector* gradient, double* second, node* surface, vector p, int order)
{
    return QSU__cone_distance(value, gradient, second, surface, p, order);
}

// ---------------------------------------------------------------- sphere

int QSU__sphere_distance(double* value, vector* gradient, double* second, node* surface, vector p, int order)
{
    const auto* sphere = reinterpret_cast<const SPHERE_s*>(surface);
    const vector d = p - sphere->centre;
    const double rho = length_of(d);
    *value = rho - sphere->radius;
    // At the centre all directions are equally near, so the value of about -radius is returned
    // without a gradient.
    if (order <= 0 || within_tolerance(rho)) return 0;
    const vector g = (1.0 / rho) * d;
    *gradient = g;
    if (order == 1) return 1;
    const double weights[1] = {1.0};
    set_identity_minus(second, 1.0 / rho, &g, weights, 1);
    return 2;
}

int QSU__sphere_function(double* value, vector* gradient, double* second, node* surface, vector p, int order)
{
    const auto* sphere = reinterpret_cast<const SPHERE_s*>(surface);
    const double radius = sphere->radius;
    // Only the squared length is used, so the gradient exists at the centre as well, where it is
    // 0. For radius 2 and |d| = 4 the value is (16 - 4) / 4 = 3, against a distance of 2.
    const vector d = p - sphere->centre;
    *value = (dot(d, d) - radius * radius) / (2.0 * radius);
    if (order <= 0) return 0;
    *gradient = (1.0 / radius) * d;
    if (order == 1) return 1;
    set_identity_minus(second, 1.0 / radius, nullptr, nullptr, 0);
    return 2;
}

// ---------------------------------------------------------------- torus

namespace {

// The common part of the torus fields at P.
struct torus_frame {
    double major;      // M
    double minor;      // m
    vector a;          // axis
    axial x;           // d, t, r, rho about the axis
    bool on_axis;      // rho within tolerance
    vector u;          // radial direction (x_axis on the axis)
    vector w;          // P - S, S the nearest point of the centre circle
    double length;     // |w|, or sqrt(|d|^2 + M^2) on the axis for the distance
    vector vertex;     // the nearer vertex of a self-intersecting torus
};

// Both torus fields build on this frame and differ only in `length` on the axis. The vertex is set
// only when M < m and is a plain zero otherwise, so it must not be used outside that case.
torus_frame torus_common(const TORUS_s* torus, vector p, bool for_distance)
{
    torus_frame f;
    f.major = torus->major_radius;
    f.minor = torus->minor_radius;
    f.a = torus->axis;
    f.x = decompose(p, torus->centre, f.a);
    f.on_axis = within_tolerance(f.x.rho);
    if (f.on_axis) {
        // On the axis every point of the centre circle is equally near, so x_axis stands for them
        // all. rho keeps its small value, and callers must test on_axis before dividing by it.
        f.u = torus->x_axis;
        f.x.r = {0, 0, 0};
    } else {
        f.u = (1.0 / f.x.rho) * f.x.r;
    }
    vector s = f.major * f.u;
    // Takes out any axial part that rounding or the stored x_axis brings in, so that S stays in
    // the plane of the centre circle.
    s = s - dot(s, f.a) * f.a;
    f.w = f.x.d - s;
    f.length = length_of(f.w);
    if (f.on_axis && for_distance) f.length = std::sqrt(dot(f.x.d, f.x.d) + f.major * f.major);
    f.vertex = {0, 0, 0};
    if (f.major < f.minor) {
        // The tube meets the axis at height h on either side of the centre: M = 3 and m = 5 give h
        // = 4. The sign of t picks the side, and t = 0 takes the lower vertex.
        const double h = std::sqrt(f.minor * f.minor - f.major * f.major);
        f.vertex = torus->centre + (f.x.t > 0 ? h : -h) * f.a;
    }
    return f;
}

// Second derivatives (I - (M / rho) e e^T) s with e e^T = I - a a^T - u u^T,
// plus `extra` times -g g^T when given.
void torus_second(double* second, const torus_frame& f, double s, const vector* g)
{
    // Divides by rho, so this must not be called on the axis. The factor weakens the curvature
    // around the axis: with M = 6 and rho = 8 the entry in that direction is s * 0.25.
    const double k = f.major / f.x.rho;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const double ai = component(f.a, i), aj = component(f.a, j);
            const double ui = component(f.u, i), uj = component(f.u, j);
            const double ee = (i == j ? 1.0 : 0.0) - ai * aj - ui * uj;
            double e = (i == j ? 1.0 : 0.0) - k * ee;
            // The distance has no curvature along its own gradient, so it passes g. The implicit
            // function does curve along w and passes null.
            if (g != nullptr) e -= component(*g, i) * component(*g, j);
            second[3 * i + j] = s * e;
        }
}

// Field of the nearest vertex: value D signed, D negative for an apple
// (M > 0) and positive for a lemon (M <= 0).
double vertex_distance(const torus_frame& f, vector p)
{
    const double d = length_of(p - f.vertex);
    return f.major > 0 ? -d : d;
}

} // namespace

int QSU__torus_distance(double* value, vector* gradient, double* second, node* surface, vector p, int order)
{
    const auto* torus = reinterpret_cast<const TORUS_s*>(surface);
    const torus_frame f = torus_common(torus, p, true);
    // The nearest tube point has radial position M + m (rho - M) / |w|; multiplied by |w|, this
    // asks whether it falls on or across the axis, where the vertex is nearer. For M = 3, m = 5
    // and P at the centre, -15 + 9 = -6, so the vertex region applies and the value is -4.
    const bool vertex_region =
        f.major < f.minor && (f.x.rho - f.major) * f.minor + f.length * f.major <= 0;
    if (!vertex_region) {
        *value = f.length - f.minor;
        // There is no single direction on the axis, nor on the centre circle, where w vanishes.
        if (order <= 0 || f.on_axis || within_tolerance(f.length)) return 0;
        const vector g = (1.0 / f.length) * f.w;
        *gradient = g;
        if (order == 1) return 1;
        torus_second(second, f, 1.0 / f.length, &g);
        return 2;
    }
    const double d = vertex_distance(f, p);
    *value = d;
    // Near the plane t = 0 both vertices are equally close and the gradient jumps from one to the
    // other, so only the value is given.
    if (order <= 0 || within_tolerance(std::fabs(d)) || within_tolerance(std::fabs(f.x.t))) return 0;
    const vector pv = p - f.vertex;
    *gradient = (1.0 / d) * pv;
    if (order == 1) return 1;
    // The formula keeps the sign of d: for a negative d both terms change sign, which matches the
    // gradient pointing towards the vertex.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            second[3 * i + j] = (i == j ? 1.0 / d : 0.0) - component(pv, i) * component(pv, j) / (d * d * d);
    return 2;
}

int QSU__torus_function(double* value, vector* gradient, double* second, node* surface, vector p, int order)
{
    const auto* torus = reinterpret_cast<const TORUS_s*>(surface);
    const torus_frame f = torus_common(torus, p, false);
    const double m = f.minor;
    bool vertex_region = false;
    if (f.major < m) {
        // k and q are the axial and radial parts of w. `ratio` is the squared slope of the line
        // from the centre circle to the vertex: M = 3 and m = 5 give 16 / 9, a slope of 4 / 3. An
        // apple's vertex region lies inside that slope on the side of the axis, a lemon's outside
        // it. The test against 1e18 comes first so that k is not divided by a negligible q.
        const double k = dot(f.w, f.a);
        const double q = dot(f.w, f.u);
        const double ratio = (m / f.major) * (m / f.major) - 1.0;
        if (f.major > 0)
            vertex_region = q < 0 && std::fabs(k) < 1e18 * std::fabs(q) && (k / q) * (k / q) < ratio;
        else
            vertex_region = q > 0 && std::fabs(k) < 1e18 * q && (k / q) * (k / q) > ratio;
    }
    if (!vertex_region) {
        *value = (dot(f.w, f.w) - m * m) / (2.0 * m);
        // Unlike the distance, this needs no test on |w|, since the divisor is m. On the centre
        // circle the value is -m / 2 and the gradient 0.
        if (order <= 0 || f.on_axis) return 0;
        *gradient = (1.0 / m) * f.w;
        if (order == 1) return 1;
        torus_second(second, f, 1.0 / m, nullptr);
        return 2;
    }
    const vector pv = p - f.vertex;
    // With D the signed distance, the value is D + D^2 / (2m), the same relation the tube formula
    // has to its distance, so the two regions join without a step. For m = 5 and D = -4 both forms
    // give -2.4.
    const double d = vertex_distance(f, p);
    *value = dot(pv, pv) / (2.0 * m) + d;
    if (order <= 0 || within_tolerance(std::fabs(d)) || within_tolerance(std::fabs(f.x.t))) return 0;
    *gradient = ((1.0 + d / m) / d) * pv;
    if (order == 1) return 1;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            second[3 * i + j] =
                (i == j ? 1.0 / d + 1.0 / m : 0.0) - component(pv, i) * component(pv, j) / (d * d * d);
    return 2;
}

// ---------------------------------------------------------------- box forms

namespace {

// Shifts the box so that the surface's own origin becomes 0; the interval forms below then work on
// P - origin directly.
box moved_box(const box& b, vector origin)
{
    return {{b.x.low - origin.x, b.x.high - origin.x},
            {b.y.low - origin.y, b.y.high - origin.y},
            {b.z.low - origin.z, b.z.high - origin.z}};
}

// A negative factor swaps the ends, hence the ordering: [1, 3] times -2 is [-6, -2].
interval scaled_interval(interval i, double s)
{
    const double a = i.low * s, b = i.high * s;
    return {std::min(a, b), std::max(a, b)};
}

interval& box_axis(box& b, int i) { return i == 0 ? b.x : i == 1 ? b.y : b.z; }

// These second derivatives do not depend on P, so each interval has zero width.
void constant_second(interval* second, const double* values)
{
    for (int i = 0; i < 9; ++i) second[i] = {values[i], values[i]};
}

} // namespace

int QSU__plane_box_function(interval* value, interval* gradient, interval* second, node* surface, const box& b,
                            int order)
{
    const auto* plane = reinterpret_cast<const PLANE_s*>(surface);
    *value = AGA_box_dot_vector(moved_box(b, plane->pvec), plane->normal);
    if (order <= 0) return 0;
    for (int i = 0; i < 3; ++i) gradient[i] = {component(plane->normal, i), component(plane->normal, i)};
    if (order == 1) return 1;
    for (int i = 0; i < 9; ++i) second[i] = {0.0, 0.0};
    return 2;
}

int QSU__cylinder_box_function(interval* value, interval* gradient, interval* second, node* surface,
                               const box& b, int order)
{
    const auto* cyl = reinterpret_cast<const CYLINDER_s*>(surface);
    const double radius = cyl->radius;
    const vector a = cyl->axis;
    // The cross product of P - pvec with the unit axis has length rho, so its length interval
    // bounds the distance from the axis over the box.
    const box x = AGA_box_cross_vector(moved_box(b, cyl->pvec), a);
    const interval l = AGA_box_length(x);
    // Products of the ends bound rho squared: for l = [2, 3] the candidates 4, 6 and 9 give [4,
    // 9].
    const double candidates[3] = {l.low * l.low, l.low * l.high, l.high * l.high};
    const double sq_low = *std::min_element(candidates, candidates + 3);
    const double sq_high = *std::max_element(candidates, candidates + 3);
    *value = {(sq_low / radius - radius) / 2.0, (sq_high / radius - radius) / 2.0};
    if (order <= 0) return 0;
    // a x (d x a) is d without its axial part, the radial vector r, so dividing by the radius
    // gives the gradient of the point form.
    box g = AGA_vector_cross_box(a, x);
    for (int i = 0; i < 3; ++i) gradient[i] = scaled_interval(box_axis(g, i), 1.0 / radius);
    if (order == 1) return 1;
    double m[9];
    const double weights[1] = {1.0};
    set_identity_minus(m, 1.0 / radius, &a, weights, 1);
    constant_second(second, m);
    return 2;
}

int QSU__sphere_box_function(interval* value, interval* gradient, interval* second, node* surface,
                             const box& b, int order)
{
    const auto* sphere = reinterpret_cast<const SPHERE_s*>(surface);
    const double radius = sphere->radius;
    box moved = moved_box(b, sphere->centre);
    const interval l = AGA_box_length(moved);
    const interval sq = {l.low * l.low, l.high * l.high};  // l is never negative
    *value = {(sq.low - radius * radius) / (2.0 * radius), (sq.high - radius * radius) / (2.0 * radius)};
    // When the box comes within tolerance of the centre, only the value is returned, so callers
    // must check the result even after asking for order 2.
    if (order <= 0 || RES_linear_squared() >= sq.low) return 0;
    for (int i = 0; i < 3; ++i) gradient[i] = scaled_interval(box_axis(moved, i), 1.0 / radius);
    if (order == 1) return 1;
    double m[9];
    set_identity_minus(m, 1.0 / radius, nullptr, nullptr, 0);
    constant_second(second, m);
    return 2;
}

// ---------------------------------------------------------------- dispatch

int QSU_distance(char* exact, double* distance, vector* gradient, double* second, node* surface, vector p,
                 int order, double offset)
{
    // A null surface is given type 1 without reading the node.
    const int type = surface == nullptr ? 1 : DS_node_type(surface);
    int result = 3;
    switch (type) {
    case PLANE_nt: *exact = 1; result = QSU__plane_distance(distance, gradient, second, surface, p, order); break;
    case CYLINDER_nt:
        *exact = 1;
        result = QSU__cylinder_distance(distance, gradient, second, surface, p, order);
        break;
    case CONE_nt: *exact = 1; result = QSU__cone_distance(distance, gradient, second, surface, p, order); break;
    case SPHERE_nt: *exact = 1; result = QSU__sphere_distance(distance, gradient, second, surface, p, order); break;
    case TORUS_nt: *exact = 1; result = QSU__torus_distance(distance, gradient, second, surface, p, order); break;
    case BLENDED_EDGE_nt: {
        *exact = 1;
        // The blend field needs somewhere to put this flag; the dispatcher does not pass it on.
        char end_flag = 0;
        result = QSU__blended_edge_distance(distance, gradient, second, &end_flag, surface, p, order, offset);
        break;
    }
    case BLEND_BOUND_nt: {
        *exact = 0;
        node* blend = reinterpret_cast<BLEND_BOUND_s*>(surface)->blend;
        // The boundary distance is tried only when the bound refers to a blended edge; otherwise
        // the distance is left untouched.
        if (blend == nullptr || DS_node_type(blend) != BLENDED_EDGE_nt) return 3;
        result = QSU_edge_boundary_distance(distance, gradient, second, surface, p, order, nullptr);
        break;
    }
    case OFFSET_SURF_nt: {
        auto* offset_surf = reinterpret_cast<OFFSET_SURF_s*>(surface);
        node* under = offset_surf->surface;
        // With a degenerate end below, the offset surface itself goes to the parametric solver
        // instead of its underlying surface. This path breaks out of the switch, so the offset
        // surface's own sense is applied at the end.
        if (under != nullptr && DS_node_type(under) == B_SURFACE_nt && has_degenerate_end(under)) {
            *exact = 1;
            result = QSU__parametric_distance(distance, gradient, second, surface, p, order, NULL_DOUBLE,
                                              NULL_DOUBLE, NULL_DOUBLE);
            break;
        }
        QSU_depth_guard guard;
        // A chain that is too deep, or that leads back to itself, ends here with result 3 instead
        // of recursing without limit.
        if (!guard.entered) return 3;
        result = QSU_distance(exact, distance, gradient, second, under, p, order,
                              combined_offset(offset_surf, offset));
        // Moving a surface by a constant shifts the distance alone: 5 from the underlying surface
        // with an offset of 2 becomes 3, and the derivatives stay as they are. After result 3
        // there is no distance to shift.
        if (result != 3) *distance -= offset_surf->offset;
        return result;  // the underlying surface applied its own sense
    }
    case PARASURF_nt:
    case CPS_nt:
    case PE_SURF_nt:
        *exact = 1;
        result = QSU__parametric_distance(distance, gradient, second, surface, p, order, NULL_DOUBLE, NULL_DOUBLE,
                                          NULL_DOUBLE);
        break;
    case SILH_SURF_nt:
        *exact = 0;
        result = QSU_silh_surf_distance(distance, gradient, second, surface, p, order, nullptr);
        break;
    case SWEPT_SURF_nt:
        *exact = 1;
        result = QSU__swept_surf_distance(distance, gradient, second, surface, p, order);
        break;
    case SPUN_SURF_nt:
        *exact = 1;
        result = QSU__spun_surf_distance(distance, gradient, second, surface, p, order, offset);
        break;
    case B_SURFACE_nt:
        *exact = 1;
        result = QSU__parametric_distance(distance, gradient, second, surface, p, order, offset, NULL_DOUBLE,
                                          NULL_DOUBLE);
        break;
    default: return 3;
    }
    // Any other code from a field becomes 3 before the sense is applied, so negate_field sees only
    // results that say what was filled.
    if (result < 0 || result > 2) return 3;
    if (sense_of(surface) == '-') negate_field(distance, gradient, second, result);
    return result;
}

int use_distance(double* value, vector* gradient, double* second, node* surface, vector p, int order,
                 double offset)
{
    if (order < 0 || order > 2)
        ERR_report(module_name, file_label, "use_distance", ERR_severe, 0, "unexpected value of 'order'\n");
    char exact = 0;
    // `exact` is dropped, so callers of this route cannot tell an exact distance from an
    // approximate one.
    const int result = QSU_distance(&exact, value, gradient, second, surface, p, order, offset);
    return result >= 0 && result <= 2 ? result : 3;
}

int QSU_function(double* value, vector* gradient, double* second, node* surface, vector p, int order,
                 double offset)
{
    const int type = surface == nullptr ? 1 : DS_node_type(surface);
    int result = 3;
    switch (type) {
    case PLANE_nt: result = QSU__plane_function(value, gradient, second, surface, p, order); break;
    case CYLINDER_nt: result = QSU__cylinder_function(value, gradient, second, surface, p, order); break;
    case CONE_nt: result = QSU__cone_function(value, gradient, second, surface, p, order); break;
    case SPHERE_nt: result = QSU__sphere_function(value, gradient, second, surface, p, order); break;
    case TORUS_nt: result = QSU__torus_function(value, gradient, second, surface, p, order); break;
    case BLENDED_EDGE_nt: {
        char end_flag = 0;
        result = QSU__blended_edge_function(value, gradient, second, &end_flag, surface, p, order);
        break;
    }
    case BLEND_BOUND_nt:
        result = QSU_edge_boundary_function(value, gradient, second, surface, p, order, nullptr);
        break;
    case OFFSET_SURF_nt: {
        auto* offset_surf = reinterpret_cast<OFFSET_SURF_s*>(surface);
        node* under = offset_surf->surface;
        const int under_type = under == nullptr ? 1 : DS_node_type(under);
        // For these underlying kinds the parametric solver takes the offset surface and the whole
        // offset in one step, and the sense is applied below. Other kinds go through the distance.
        if (under_type == PARASURF_nt || under_type == CPS_nt || under_type == B_SURFACE_nt) {
            result = QSU__parametric_function(value, gradient, second, surface, p, order,
                                              combined_offset(offset_surf, offset));
            break;
        }
        // The distance of the offset surface forms the combined offset
        // itself, so it is handed the caller's offset alone.
        return use_distance(value, gradient, second, surface, p, order, offset);
    }
    case PARASURF_nt:
    case CPS_nt:
    case PE_SURF_nt:
        result = QSU__parametric_function(value, gradient, second, surface, p, order, NULL_DOUBLE);
        break;
    case SILH_SURF_nt:
        result = QSU_silh_surf_function(value, gradient, second, surface, p, order, nullptr);
        break;
    case SWEPT_SURF_nt: result = QSU__swept_surf_function(value, gradient, second, surface, p, order); break;
    case SPUN_SURF_nt:
        result = QSU__spun_surf_function(value, gradient, second, surface, p, order, offset);
        break;
    case B_SURFACE_nt:
        // For a B-surface the implicit function is its distance, with the order brought into 0 to
        // 2 first.
        result = QSU__parametric_distance(value, gradient, second, surface, p, std::clamp(order, 0, 2), offset,
                                          NULL_DOUBLE, NULL_DOUBLE);
        break;
    // Returned directly because QSU_distance has already applied the sense; falling through to the
    // code below would negate the field a second time.
    default: return use_distance(value, gradient, second, surface, p, order, offset);
    }
    if (result < 0 || result > 2) return 3;
    if (sense_of(surface) == '-') negate_field(value, gradient, second, result);
    return result;
}

int QSU_box_function(interval* value, interval* gradient, interval* second, node* surface, const box& b,
                     int order)
{
    const int type = surface == nullptr ? 1 : DS_node_type(surface);
    int result = 3;
    switch (type) {
    case PLANE_nt: result = QSU__plane_box_function(value, gradient, second, surface, b, order); break;
    case CYLINDER_nt: result = QSU__cylinder_box_function(value, gradient, second, surface, b, order); break;
    case SPHERE_nt: result = QSU__sphere_box_function(value, gradient, second, surface, b, order); break;
    // Kinds without an interval form, the cone and torus among them, return 3 with all outputs
    // untouched.
    default: return 3;
    }
    // The three forms above return 0, 1 or 2, so the value is filled here and needs no check. Each
    // interval is negated end for end, which also exchanges its bounds.
    if (sense_of(surface) == '-') {
        negate_interval(*value);
        if (result >= 1)
            for (int i = 0; i < 3; ++i) negate_interval(gradient[i]);
        if (result >= 2)
            for (int i = 0; i < 9; ++i) negate_interval(second[i]);
    }
    return result;
}
