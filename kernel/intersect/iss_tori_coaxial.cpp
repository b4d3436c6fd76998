// Two tori on one axis. Both are surfaces of revolution about it, so they
// meet along circles about the axis (or at points on it) where their tube
// circles meet in one half-plane through the axis: touching tube circles
// give one touching circle, crossing ones two circles, equal tori
// coincide.
//
// Invariants: the touching formulas divide only by lengths beyond
// `RES_linear` (tubes of equal radius that touch from inside within the
// tolerance are solved as crossing tubes); nothing needs the general
// method.
#include "kernel/intersect/iss_tori.h"

#include "kernel/base/err.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/mat.h"

#include <cmath>

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_TWO_TORI_COI_AXES";

// The normal of the common circles: the mean of the axes taken the same
// way round (not renormalised).
vector mean_normal(const ISS_torus_data& t1, const ISS_torus_data& t2)
{
    return dot(t1.axis, t2.axis) >= 0.0 ? 0.5 * (t1.axis + t2.axis) : 0.5 * (t1.axis - t2.axis);
}

ISS_svec_pair* axis_pair(ISS_stack* stack, node* torus_1, vector at_1, node* torus_2, vector at_2)
{
    return ISS__point_pair(stack, torus_1, at_1, torus_2, at_2, 3);
}

// The touching circle (or axis point) at radius rho about the axis through x.
int touching_result(ISS_lists* lists, ISS_stack* stack, node* torus_1, node* torus_2, int storage, vector x,
                    double rho, vector normal)
{
    if (ISS__within_linear(rho)) {
        lists->isolated_points = axis_pair(stack, torus_1, x, torus_2, x);
        return ISS_code_points;
    }
    if (rho < 0.0) return ISS_code_none;
    node* circle = ISS__new_circle(x, normal, rho, storage);
    ISS_attach_extra(1, 0, nullptr, circle);
    ISS_append_results(lists, circle);
    return ISS_code_curves;
}
}  // namespace

int ISS__two_tori_coaxial(ISS_lists* lists, ISS_stack* stack, node* torus_1, node* torus_2, int storage, vector d,
                          double l)
{
    const ISS_torus_data t1 = ISS__torus_data(torus_1), t2 = ISS__torus_data(torus_2);
    const vector q1 = t1.centre + t1.major * t1.x_axis;
    const vector q2 = t2.centre + t2.major * t1.x_axis;
    const double delta_tubes = std::sqrt(dot(q1 - q2, q1 - q2));
    const double delta_major = t1.major - t2.major;
    const double r1 = t1.minor, r2 = t2.minor;
    const vector normal = mean_normal(t1, t2);

    const double e = delta_tubes - (r1 + r2);
    if (ISS__within_linear(e)) {
        // The tube circles touch from outside.
        const double rho = t2.major + delta_major * r2 / (r1 + r2);
        const vector x = t1.centre + (l * r1 / (r1 + r2)) * d;
        return touching_result(lists, stack, torus_1, torus_2, storage, x, rho, normal);
    }
    if (e > 0.0) return ISS_code_none;

    const double delta = r1 - r2;
    const double e2 = delta_tubes - std::fabs(delta);
    if (ISS__within_linear(e2)) {
        if (ISS__within_linear(delta) && ISS__within_linear(delta_tubes) && ISS__within_linear(l))
            return ISS_code_coincident;
        if (!ISS__within_linear(delta)) {
            // The tube circles touch from inside.
            const double rho = t1.major - delta_major * r1 / delta;
            const vector x = t1.centre + (l * r1 / delta) * d;
            return touching_result(lists, stack, torus_1, torus_2, storage, x, rho, normal);
        }
        // Equal tubes within the tolerance whose circles lie within it of
        // each other: they cross, at a distance the tolerance cannot tell.
    } else if (e2 < 0.0) {
        return ISS_code_none;
    }
    if (ISS__within_linear(l)) return ISS__two_tori_concentric(lists, stack, torus_1, torus_2, storage);
    return non_tan_circles(lists, stack, torus_1, torus_2, storage, d, l);
}

int non_tan_circles(ISS_lists* lists, ISS_stack* stack, node* torus_1, node* torus_2, int storage, vector d,
                    double l)
{
    const ISS_torus_data t1 = ISS__torus_data(torus_1), t2 = ISS__torus_data(torus_2);
    const double R1 = t1.major, R2 = t2.major, r1 = t1.minor, r2 = t2.minor;
    const double dR = R1 - R2;
    const double k = (R2 * R2 - R1 * R1) + (r1 * r1 - r2 * r2) + l * l;
    const double m = dR * dR + l * l;
    const double b_coeff = (k * dR - 2.0 * l * l * R1) / m;
    const double c_coeff = ((R1 * R1 - r1 * r1) * l * l + k * k / 4.0) / m;
    double roots[2] = {NULL_DOUBLE, NULL_DOUBLE};
    const int found = MAT_quadratic_roots(roots, 1.0, b_coeff, c_coeff);
    if (found != MAT_two_roots) {
        ERR_report(module_name, file_label, "non_tan_circles", ERR_mild_internal, 0,
                   "Cannot solve quadratic to get radii");
        return ISS_code_none;
    }
    int sign[2]{};
    vector centre[2]{}, normal[2]{};
    for (int i = 0; i < 2; ++i) {
        sign[i] = ISS__tolerant_sign(roots[i]);
        const double z = (2.0 * dR * roots[i] + k) / (2.0 * l);
        centre[i] = t1.centre + z * d;
        normal[i] = roots[1 - i] <= roots[i] ? d : -1.0 * d;
    }
    auto circle = [&](int i) { return ISS__new_circle(centre[i], normal[i], roots[i], storage); };
    switch (sign[0] * sign[1]) {
    case -1:
        ISS_append_results(lists, circle(roots[0] > 0.0 ? 0 : 1));
        return ISS_code_curves;
    case 0: {
        const int zero = sign[0] != 0 ? 1 : 0;
        const int other = 1 - zero;
        lists->isolated_points = axis_pair(stack, torus_1, centre[zero], torus_2, centre[zero]);
        if (sign[other] < 0) return ISS_code_points;
        if (sign[other] == 0) {
            ISS__append_pairs(&lists->isolated_points,
                              axis_pair(stack, torus_1, centre[other], torus_2, centre[other]));
            return ISS_code_points;
        }
        ISS_append_results(lists, circle(other));
        return ISS_code_curves_points;
    }
    default:
        if (sign[0] < 0) return ISS_code_none;
        ISS_append_results(lists, circle(0));
        ISS_append_results(lists, circle(1));
        return ISS_code_curves;
    }
}

int ISS__two_tori_concentric(ISS_lists* lists, ISS_stack* stack, node* torus_1, node* torus_2, int storage)
{
    const ISS_torus_data t1 = ISS__torus_data(torus_1), t2 = ISS__torus_data(torus_2);
    const double R1 = t1.major, r1 = t1.minor, r2 = t2.minor;
    const double dR = R1 - t2.major;
    const double x = (dR * dR + r1 * r1 - r2 * r2) / (2.0 * dR);
    const double h = AGA_sqrt(r1 * r1 - x * x);
    const double rho = R1 - x;
    if (!ISS__within_linear(rho)) {
        if (rho < 0.0) return ISS_code_none;
        vector n = MAT_normalise(h * t2.axis);
        if (R1 < t2.major) n = -1.0 * n;
        ISS_append_results(lists, ISS__new_circle(t1.centre + h * t2.axis, n, rho, storage));
        ISS_append_results(lists, ISS__new_circle(t1.centre - h * t2.axis, -1.0 * n, rho, storage));
        return ISS_code_curves;
    }
    const double k = dot(t1.axis, t2.axis) > 0.0 ? 1.0 : -1.0;
    lists->isolated_points = axis_pair(stack, torus_1, t1.centre + h * t1.axis, torus_2, t2.centre + (k * h) * t2.axis);
    ISS__append_pairs(&lists->isolated_points,
                      axis_pair(stack, torus_1, t1.centre - h * t1.axis, torus_2, t2.centre - (k * h) * t2.axis));
    return ISS_code_points;
}
