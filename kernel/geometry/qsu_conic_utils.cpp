// Intersection conics: the second-order approximation of the intersection
// of two surfaces at a common point where first-order methods fail (the
// surfaces touch, or one is a silhouette surface), as a quadratic in two
// coordinates of a local frame: lengths in the common tangent plane
// (kind 1) or parameters of a parametric surface (kind 0). Built by the
// sum and difference of the two distance fields, by the silhouette
// function on a parametric surface, or by sampling a silhouette's implicit
// function over the base surface's tangent plane; then classified and
// asked for its centre and vertices.
//
// Invariants:
// - a conic built here has principal axes: M01 = M10 = 0, and A is the
//   half eigenvalue of larger magnitude;
// - a failed build answers false and may leave its outputs partly filled;
// - the hvec of a request is the callee's copy: exchanging its parameters
//   never reaches the caller.
#include "kernel/geometry/qsu.h"

#include "kernel/base/err.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <cmath>
#include <utility>

namespace {

constexpr const char* module_name = "QSU";
constexpr const char* file_label = "QSU_CONIC_UTILS";

int type_of(const node* n) { return n == nullptr ? 0 : DS_node_type(n); }

double length(vector v) { return std::sqrt(dot(v, v)); }

// Exact zero for magnitudes under `RES_small`, so that a sign test on the result is not decided by
// rounding noise.
double snapped(double x) { return std::fabs(x) < RES_small ? 0.0 : x; }


// The matrix is symmetric and stands for a x^2 + c y^2 + 2 d x + 2 e y + f = 0, so callers pass
// halved second derivatives and halved slopes. A field of value 1, slope 6 and second derivative 4
// along the first axis gives a = 2, d = 3, f = 1, that is 2 x^2 + 6 x + 1.
void set_conic(QSU_conic* conic, double a, double c, double d, double e, double f)
{
    double* m = conic->M;
    m[0] = a;
    m[1] = 0.0;
    m[2] = d;
    m[3] = 0.0;
    m[4] = c;
    m[5] = e;
    m[6] = d;
    m[7] = e;
    m[8] = f;
}

double conic_a(const QSU_conic* c) { return c->M[0]; }
double conic_c(const QSU_conic* c) { return c->M[4]; }
double conic_d(const QSU_conic* c) { return c->M[2]; }
double conic_e(const QSU_conic* c) { return c->M[5]; }
double conic_f(const QSU_conic* c) { return c->M[8]; }

// ------------------------------------------------------------ sum and difference

struct field_at_point {
    double value;
    vector gradient;
    double second[9];
};

// One surface's distance, gradient and second derivatives at the point. A parametric surface is
// evaluated at the parameters of its `side` when both are known and `from_point` is off; otherwise
// the position alone is used.
bool field_of(field_at_point* out, node* surface, const hvec& at, int side, bool from_point)
{
    const double u = at.u[side], v = at.v[side];
    int reached = 3;
    if (QSU_parametric_by_type(surface)) {
        if (u == NULL_DOUBLE || v == NULL_DOUBLE || from_point) {
            reached = QSU__parametric_distance(&out->value, &out->gradient, out->second, surface, at.pvec, 2,
                                               NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE);
        } else {
            svec s{surface, at.pvec, u, v};
            reached = QSU_para_svec_dist(&out->value, &out->gradient, out->second, &s, 2);
        }
    } else {
        reached = QSU_function(&out->value, &out->gradient, out->second, surface, at.pvec, 2, NULL_DOUBLE);
    }
    // Only an answer of exactly 2, the order asked for, counts as success; a lower order would
    // leave `second` unusable for the conic.
    return reached == 2;
}

// The two surfaces' distance fields at the point, each with a gradient
// longer than `RES_linear` (small components snapped to 0): false when
// either is not had to second order.
bool QSU__sum_and_difference_fields(field_at_point f[2], const QSU_intersection_conic_args& r)
{
    // Index 0 pairs with surface1 and index 1 with surface2, in the parameters and in `from_point`
    // alike.
    node* surfaces[2] = {r.surface1, r.surface2};
    for (int side = 0; side < 2; ++side) {
        if (!field_of(&f[side], surfaces[side], r.point, side, r.from_point[side])) return false;
        const vector g = MAT_snap_small_components(f[side].gradient);
        // Later steps divide by this length, so a gradient this short ends the build here.
        if (length(g) <= RES_linear()) return false;
        f[side].gradient = g;
    }
    return true;
}

// Scales both fields to unit gradient and combines them. The sum supplies the common normal; the
// difference, whose gradient fades as the surfaces become tangent, supplies the conic in the plane
// across that normal.
bool sum_and_difference_conic(QSU_intersection_conic_args& r)
{
    field_at_point f[2]{};
    if (!QSU__sum_and_difference_fields(f, r)) return false;
    const field_at_point& f1 = f[0];
    const field_at_point& f2 = f[1];
    const double l1 = length(f1.gradient), l2 = length(f2.gradient);
    const vector q1 = (1.0 / l1) * f1.gradient, q2 = (1.0 / l2) * f2.gradient;
    const double c = snapped(dot(q1, q2));
    // Sigma turns the second normal to the side of the first, so the sum of gradients does not
    // cancel. With q1 = (0, 0, 1) and q2 = (0, 0, -1), c = -1 and sigma = -1: the sum's gradient
    // is (0, 0, 2) and the difference's is 0. Nearly perpendicular normals also take -1.
    const double sigma = c > 0.0 && c * c > RES_angular_squared() ? 1.0 : -1.0;

    QSU_conic_values* sum = r.values;
    sum->value = f1.value / l1 + sigma * f2.value / l2;
    sum->gradient = q1 + sigma * q2;
    QSU__matrix_combination(sum->second, 1.0, 1.0 / l1, f1.second, sigma / l2, f2.second, 0.0, nullptr, 0.0,
                            nullptr, 0.0, nullptr);
    // Zero wherever both distances are zero, so the intersection lies on the zero set of this
    // difference.
    const double difference_value = f2.value / l2 - sigma * f1.value / l1;
    const vector difference_gradient = q2 - sigma * q1;
    double difference_second[9];
    QSU__matrix_combination(difference_second, 1.0, 1.0 / l2, f2.second, -sigma / l1, f1.second, 0.0, nullptr,
                            0.0, nullptr, 0.0, nullptr);

    // The difference's gradient may vanish at a tangency, so the plane has to come from the sum's
    // gradient.
    const vector n = MAT_normalise(sum->gradient);
    double lambda1 = 0.0, lambda2 = 0.0;
    vector e1{}, e2{};
    MAT_eigenvectors_in_plane(lambda1, e1, lambda2, e2, difference_second, n);
    QSU_conic_frame* frame = r.frame;
    frame->kind = 1;
    frame->axis1 = e1;
    frame->axis2 = e2;
    frame->surface = nullptr;
    frame->uv_axis1[0] = frame->uv_axis1[1] = NULL_DOUBLE;
    frame->uv_axis2[0] = frame->uv_axis2[1] = NULL_DOUBLE;
    // Taylor terms along the principal axes: half of each eigenvalue, half of each slope, and the
    // full value.
    set_conic(r.conic, lambda1 / 2.0, lambda2 / 2.0, dot(difference_gradient, e1) / 2.0,
              dot(difference_gradient, e2) / 2.0, difference_value);
    return true;
}

// ------------------------------------------------------------ silhouettes

// The eigen-decomposition of [[a, b], [b, c]] for a conic: false when
// there is none; directions (1, 0) and (0, 1) when the values are equal.
bool conic_axes(double* l1, double d1[2], double* l2, double d2[2], double a, double b, double c)
{
    switch (QSU__symmetric_2x2_eigen(l1, d1, l2, d2, a, b, c)) {
    case 0: return true;
    // The eigen routine leaves `NULL_DOUBLE` directions for equal values. Any perpendicular pair
    // is principal then, and without one the nulls would run into the frame's axes.
    case 1:
        d1[0] = 1.0;
        d1[1] = 0.0;
        d2[0] = 0.0;
        d2[1] = 1.0;
        return true;
    default: return false;
    }
}

// Expands g(u, v) = (Su x Sv) . w, with w the viewing vector, to second order about the point; g
// is zero where the view grazes the surface. The coordinates are parameter steps, not lengths, and
// `r.values` is left untouched.
bool QSU__silhouette_conic_on_parametric(QSU_intersection_conic_args& r, node* base, node* other)
{
    const auto* silhouette = reinterpret_cast<SILH_SURF_s*>(other);
    // Index 0 belongs to the base surface here, because QSU_intersection_conic has already
    // arranged the parameters so.
    double u = r.point.u[0], v = r.point.v[0];
    if (u == NULL_DOUBLE || v == NULL_DOUBLE) {
        svec on{base, r.point.pvec, NULL_DOUBLE, NULL_DOUBLE};
        if (QSU_parameterise_svec(&on) != 0 || on.u == NULL_DOUBLE || on.v == NULL_DOUBLE) return false;
        u = on.u;
        v = on.v;
    }
    QSU_conic_frame* frame = r.frame;
    frame->kind = 0;
    frame->surface = base;
    frame->uv_axis1[0] = frame->uv_axis1[1] = NULL_DOUBLE;
    frame->uv_axis2[0] = frame->uv_axis2[1] = NULL_DOUBLE;

    // Square array of orders (3, 3): entry (i, j) at 4 j + i.
    vector d[16];
    for (vector& entry : d) entry = null_vector;
    svec point{};
    // The normal already holds first derivatives, so its second derivatives need the surface's
    // third ones.
    const int status = QSU_svec_at_parms(&point, d, 3, 3, u, v, base, false, false);
    if (status != 0 && status != 2) return false;
    const auto S = [&](int i, int j) { return d[4 * j + i]; };
    // Only the entries of total order up to 3 are used below, so only those must be present; (3,
    // 1), for example, may stay null.
    for (int j = 0; j <= 3; ++j)
        for (int i = 0; i + j <= 3; ++i)
            if (vector_is_null(S(i, j))) return false;
    const vector su = S(1, 0), sv = S(0, 1), suu = S(2, 0), suv = S(1, 1), svv = S(0, 2);
    const vector n = cross(su, sv);
    const vector nu = cross(suu, sv) + cross(su, suv);
    const vector nv = cross(suv, sv) + cross(su, svv);
    const vector nuu = cross(S(3, 0), sv) + 2.0 * cross(suu, suv) + cross(su, S(2, 1));
    // The product rule also yields Suv x Suv, which is zero and therefore left out.
    const vector nuv = cross(S(2, 1), sv) + cross(suu, svv) + cross(su, S(1, 2));
    const vector nvv = cross(S(1, 2), sv) + 2.0 * cross(suv, svv) + cross(su, S(0, 3));

    const bool at_infinity = silhouette->from_infinity;
    // From infinity the eye is a fixed direction, with no derivatives of its own; otherwise w runs
    // from the eye to the surface point.
    const vector w = at_infinity ? silhouette->eye : S(0, 0) - silhouette->eye;
    double g = dot(n, w);
    double gu = dot(nu, w), gv = dot(nv, w);
    double guu = dot(nuu, w), guv = dot(nuv, w), gvv = dot(nvv, w);
    if (!at_infinity) {
        // w moves with the point: w_u = S_u, w_v = S_v.
        gu += dot(n, su);
        gv += dot(n, sv);
        // Since n is perpendicular to Su and Sv, the moving w adds nothing to the first order
        // beyond rounding, but it does add these terms to the second.
        guu += 2.0 * dot(nu, su) + dot(n, suu);
        guv += dot(nu, sv) + dot(nv, su) + dot(n, suv);
        gvv += 2.0 * dot(nv, sv) + dot(n, svv);
    }
    double l1 = 0.0, l2 = 0.0, d1[2], d2[2];
    if (!conic_axes(&l1, d1, &l2, d2, guu, guv, gvv)) return false;
    frame->uv_axis1[0] = d1[0];
    frame->uv_axis1[1] = d1[1];
    frame->uv_axis2[0] = d2[0];
    frame->uv_axis2[1] = d2[1];
    // The parameter directions carried into space by the first derivatives; in general these axes
    // are neither of unit length nor perpendicular.
    frame->axis1 = d1[0] * su + d1[1] * sv;
    frame->axis2 = d2[0] * su + d2[1] * sv;
    set_conic(r.conic, l1 / 2.0, l2 / 2.0, (gu * d1[0] + gv * d1[1]) / 2.0, (gu * d2[0] + gv * d2[1]) / 2.0, g);
    return true;
}

// The surface's function value alone. A failure is reported and answered with `NULL_DOUBLE`, which
// the caller must test before doing arithmetic with it.
double dist(node* surface, vector point)
{
    double value = NULL_DOUBLE;
    if (QSU_function(&value, nullptr, nullptr, surface, point, 0, NULL_DOUBLE) == 3 || value == NULL_DOUBLE) {
        ERR_report(module_name, file_label, "dist", ERR_warning, 0, "Couldn't get function at $v", point);
        return NULL_DOUBLE;
    }
    return value;
}

// Samples the silhouette's function on a 3 x 3 grid in the base's tangent plane and takes second
// derivatives from differences. Value and slopes come from the function itself, not from the grid.
bool represent_impl_silh(QSU_intersection_conic_args& r, node* base, node* other)
{
    QSU_conic_frame* frame = r.frame;
    frame->kind = 1;
    frame->surface = nullptr;
    frame->uv_axis1[0] = frame->uv_axis1[1] = NULL_DOUBLE;
    frame->uv_axis2[0] = frame->uv_axis2[1] = NULL_DOUBLE;
    const vector p = r.point.pvec;

    // The sampling step: a thousandth of the base surface's scale there.
    double scale = 0.0;
    // Starts as a failure, so that a point REL_to_surface does not place falls back to the
    // `RES_linear` step.
    int scale_result = 2;
    if (type_of(base) == BLENDED_EDGE_nt) {
        scale_result = QSU_scale_in_box(&scale, base, RES_size_box());
    } else {
        REL_su_est_s estimate{};
        REL_est_parms_on_surface(&estimate, base, p, 0, NULL_DOUBLE);
        svec on{};
        int status = 0;
        if (REL_to_surface(&on, &status, 1, &estimate)) scale_result = QSU_scale_at_svec(&scale, &on);
    }
    // A zero scale (a singular point) would give no step at all.
    const double h = scale_result == 0 && scale > 0.0 ? 0.001 * scale : RES_linear();

    QSU_conic_values* values = r.values;
    // `r.values` receives the base surface's own field on this route, where the sum and difference
    // route returns the sum.
    if (QSU_function(&values->value, &values->gradient, values->second, base, p, 2, NULL_DOUBLE) != 2) {
        ERR_report(module_name, file_label, "represent_impl_silh", ERR_mild_internal, 0,
                   "Failure to set basis vectors");
        return false;
    }
    const vector n = MAT_normalise(values->gradient);
    const vector e1 = MAT_perpendicular(n);
    const vector e2 = cross(n, e1);
    double f[3][3];
    // Offsets -1 to 1 are stored at 0 to 2, so (-1, 1) is f[0][2]. One missing sample fails the
    // whole build, as the differences use all nine.
    for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j) {
            f[i + 1][j + 1] = dist(other, p + (i * h) * e1 + (j * h) * e2);
            if (f[i + 1][j + 1] == NULL_DOUBLE) return false;
        }
    const auto at = [&](int i, int j) { return f[i + 1][j + 1]; };
    const double h2 = h * h;
    // Central differences. For 3 x^2 and h = 0.5 the outer samples are 0.75 each, giving 1.5 /
    // 0.25 = 6; for x y the four corners sum to 1, giving b = 1 / (4 * 0.25) = 1.
    const double a = (at(1, 0) + at(-1, 0) - 2.0 * at(0, 0)) / h2;
    const double b = (at(-1, -1) + at(1, 1) - at(-1, 1) - at(1, -1)) / (4.0 * h2);
    const double c = (at(0, 1) + at(0, -1) - 2.0 * at(0, 0)) / h2;
    double l1 = 0.0, l2 = 0.0, d1[2], d2[2];
    if (!conic_axes(&l1, d1, &l2, d2, a, b, c)) return false;
    frame->axis1 = d1[0] * e1 + d1[1] * e2;
    frame->axis2 = d2[0] * e1 + d2[1] * e2;
    double f0 = NULL_DOUBLE;
    vector g0{};
    if (QSU_function(&f0, &g0, nullptr, other, p, 1, NULL_DOUBLE) < 1 || f0 == NULL_DOUBLE) return false;
    set_conic(r.conic, l1 / 2.0, l2 / 2.0, dot(g0, frame->axis1) / 2.0, dot(g0, frame->axis2) / 2.0, f0);
    return true;
}

}  // namespace

// An offset surface is judged by the surface directly under it, one level deep: an offset of an
// offset is not parametric, nor is an offset of a PE_SURF, though a PE_SURF itself is.
bool QSU_parametric_by_type(node* surface)
{
    const auto parametric_kind = [](int type) {
        switch (type) {
        case PARASURF_nt:
        case SWEPT_SURF_nt:
        case SPUN_SURF_nt:
        case CPS_nt:
        case PE_SURF_nt:
        case B_SURFACE_nt: return true;
        default: return false;
        }
    };
    const int type = type_of(surface);
    if (type == OFFSET_SURF_nt) {
        const int under = type_of(reinterpret_cast<OFFSET_SURF_s*>(surface)->surface);
        return under != PE_SURF_nt && parametric_kind(under);
    }
    return parametric_kind(type);
}

bool QSU_intersection_conic(QSU_intersection_conic_args request)
{
    // Both branches end with the silhouette as surface1, the base as surface2 and the base's
    // parameters at index 0. Here the surfaces already stand so and only the parameters move; in
    // the other branch the surfaces move and the parameters are already in place.
    if (type_of(request.surface1) == SILH_SURF_nt) {
        std::swap(request.point.u[0], request.point.u[1]);
        std::swap(request.point.v[0], request.point.v[1]);
    } else if (type_of(request.surface2) == SILH_SURF_nt) {
        std::swap(request.surface1, request.surface2);
        std::swap(request.from_point[0], request.from_point[1]);
    }
    node* base = request.surface2;
    node* other = request.surface1;
    // With two silhouettes the base is one as well; it is not parametric by type, so the sampling
    // route takes it.
    if (type_of(base) != SILH_SURF_nt && type_of(other) != SILH_SURF_nt) return sum_and_difference_conic(request);
    if (QSU_parametric_by_type(base)) return QSU__silhouette_conic_on_parametric(request, base, other);
    return represent_impl_silh(request, base, other);
}

// Eigenvalues of [[a, b], [b, c]] as roots of x^2 - (a + c) x + (a c - b^2). Answers 0 for
// distinct values, 1 for equal ones with null directions, and 2 with the outputs unwritten.
int QSU__symmetric_2x2_eigen(double* lambda1, double d1[2], double* lambda2, double d2[2], double a, double b,
                             double c)
{
    double roots[2] = {NULL_DOUBLE, NULL_DOUBLE};
    const int kind = MAT_quadratic_roots(roots, 1.0, -(a + c), a * c - b * b);
    // The exact discriminant, (a - c)^2 + 4 b^2, is never negative, so no real root can only mean
    // rounding at nearly equal values.
    bool equal = kind == MAT_no_real_root;
    if (kind == MAT_two_roots) {
        equal = roots[0] == roots[1] || RES_equal_relative(roots[0], roots[1]);
    } else if (kind != MAT_no_real_root) {
        return 2;
    }
    if (equal) {
        *lambda1 = *lambda2 = (a + c) / 2.0;
        d1[0] = d1[1] = d2[0] = d2[1] = NULL_DOUBLE;
        return 1;
    }
    // The root of larger magnitude first; of equal magnitudes the negative.
    const double r0 = roots[0], r1 = roots[1];
    // Roots -3 and 3 therefore give lambda1 = -3, which makes the order independent of how the
    // roots arrive.
    const bool first_is_larger = std::fabs(r0) > std::fabs(r1) || (std::fabs(r0) == std::fabs(r1) && r0 < r1);
    *lambda1 = first_is_larger ? r0 : r1;
    *lambda2 = first_is_larger ? r1 : r0;
    // p + q equals lambda2 - lambda1, so the two are not both zero; dividing by the larger keeps
    // the ratio bounded. For a = c = 2, b = 1 the values are 3 and 1, p = q = -1, r = -1, and d1 =
    // (1, 1) / sqrt(2), d2 = (-1, 1) / sqrt(2).
    const double p = a - *lambda1, q = c - *lambda1;
    if (std::fabs(p) > std::fabs(q)) {
        const double r = b / p, w = std::sqrt(r * r + 1.0);
        d1[0] = -r / w;
        d1[1] = 1.0 / w;
        d2[0] = 1.0 / w;
        d2[1] = r / w;
    } else {
        const double r = b / q, w = std::sqrt(r * r + 1.0);
        d1[0] = 1.0 / w;
        d1[1] = -r / w;
        d2[0] = r / w;
        d2[1] = 1.0 / w;
    }
    return 0;
}

// Relies on |A| >= |C|: a C above the threshold means A is too, so both divisions below have
// usable divisors. Code 10 is returned when `mode` does not admit the branch reached.
int QSU_classify_conic(int* second_code, const QSU_conic* conic, int mode)
{
    const double a = conic_a(conic), c = conic_c(conic), d = conic_d(conic), e = conic_e(conic),
                 f = conic_f(conic);
    const double epsilon = RES_session_linear();
    const double z = RES_ten_size_inverse();
    if (std::fabs(c) > z) {
        *second_code = 0;
        if (mode != 0 && mode != 1) return 10;
        // Completing the squares turns the conic into a x^2 + c y^2 = g about its centre.
        const double g = e * e / c + d * d / a - f;
        // True exactly when a and c differ in sign: a hyperbola, or a pair of crossing lines when
        // g is within epsilon of zero.
        const bool opposite = std::fabs(a + c) < std::fabs(a - c);
        if (opposite) {
            if (std::fabs(g) <= epsilon) return 0;
            // Compares the signs of g and a. With a = 2, c = -1, g = 8 it is 10 >= 6, class 3,
            // vertices on the first axis; with g = -4 it is 2 against 6, class 2, vertices on the
            // second.
            return std::fabs(g + a) >= std::fabs(a - g) ? 3 : 2;
        }
        const double sign_a = a < 0.0 ? -1.0 : 1.0;
        // An ellipse has real points only when g shares the sign of a: 2 x^2 + y^2 = 8 is class 1,
        // while g = 0 leaves a single point, class 4.
        return std::fabs(g) > epsilon && g * sign_a > epsilon ? 1 : 4;
    }
    *second_code = 1;
    if (std::fabs(a) > z) {
        if (mode != 0) return 10;
        // With no y^2 term, a remaining linear y term makes a parabola. Without one, a x^2 + 2 d x
        // + f is left, and its discriminant separates two parallel lines (a = 1, d = 0, f = -4
        // gives x = -2 and 2, class 6) from class 7.
        if (std::fabs(2.0 * e / a) > epsilon) return 5;
        return d * d - a * f > epsilon * std::fabs(a) ? 6 : 7;
    }
    const double p = RES_angular();
    // No square terms are left: a linear part still describes a straight line, otherwise only the
    // constant remains.
    if (std::fabs(2.0 * d) > p || std::fabs(2.0 * e) > p) return 8;
    *second_code = 2;
    return 9;
}

// The centre lies at (-d / a, -e / c) in the frame, so a = 2, d = 4 puts it at -2 along the first
// axis. With `flag` 0 both a and c must be nonzero.
void QSU_conic_centre(vector* centre, const QSU_conic* conic, int flag, vector origin, vector axis1, vector axis2)
{
    if (flag != 0) {
        *centre = null_vector;
        return;
    }
    *centre = origin - (conic_d(conic) / conic_a(conic)) * axis1 - (conic_e(conic) / conic_c(conic)) * axis2;
}

bool QSU_conic_vertices(vector* first, vector* second, const QSU_conic* conic, int conic_class, vector origin,
                        vector axis1, vector axis2)
{
    if (conic_class != 2 && conic_class != 3) {
        *first = *second = null_vector;
        return false;
    }
    const double a = conic_a(conic), c = conic_c(conic);
    // The same quantity as g in QSU_classify_conic. Class 2 means it has the sign of c and class 3
    // that of a, so the ratio under the root is positive for the class that was found.
    const double delta = conic_e(conic) * conic_e(conic) / c + conic_d(conic) * conic_d(conic) / a - conic_f(conic);
    vector centre{};
    QSU_conic_centre(&centre, conic, 0, origin, axis1, axis2);
    const vector step = conic_class == 2 ? AGA_sqrt(delta / c) * axis2 : AGA_sqrt(delta / a) * axis1;
    *first = centre + step;
    *second = centre - step;
    return true;
}

// The conic's value at its own centre is the negative of this expression, so a small one means the
// curve passes through the centre, as crossing lines do. A vanishing C has no such centre and
// answers false before the division.
bool QSU_conic_through_centre(const QSU_conic* conic)
{
    const double a = conic_a(conic), c = conic_c(conic), d = conic_d(conic), e = conic_e(conic);
    if (std::fabs(c) <= RES_ten_size_inverse()) return false;
    return std::fabs(d * d / a + e * e / c - conic_f(conic)) <= std::sqrt(RES_linear());
}
