// Fields of spun surfaces: the implicit function and the signed distance of
// a point P from the surface a profile C sweeps turning about an axis.
//
// Both find the surface point S nearest P by turning P into the profile's
// half-plane and relaxing onto the profile (`QSU__svec_for_pvec_by_spun`),
// then build the natural normal N = unit(T x Theta) from the surface's
// derivatives at S: T = dS/dt (the profile's derivative turned by the
// angle v) and Theta = dS/dv (tangent to the circle S turns on). Where the
// profile meets the axis Theta is taken as the unit tangent of that circle
// at v, so that N is the normal of the generator through S, not of the one
// at angle 0.
// The function measures P along N from S (or, off the normal line, from
// the profile's tangent line turned to S); the distance is |P - S| with the
// side of N as its sign, so the two always agree in sign. Second
// derivatives come from the two principal curvatures of the surface of
// revolution (along the profile and along the circle); off the normal line
// the distance's foot lies on the circle of radius |Theta| that S turns
// on, and its second derivatives are that circle's.
// Invariants: a result says how far the outputs were written and never
// exceeds the order asked; a point on the axis, or a foot on it, gets the
// value only; a quotient that could overflow is not formed (result 1); a
// surface without `x_axis` is answered by the parametric field with the
// caller's offset; the sense of the surface is applied by the caller.
#include "kernel/geometry/qsu.h"

#include "kernel/construct/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/gtr.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "QSU";
constexpr const char* file_label = "QSU_SPUN_SURF_FIELD";
constexpr double overflow_ratio = 1e36;

double norm(vector v) { return std::sqrt(dot(v, v)); }

bool within_tolerance(vector v) { return norm(MAT_snap_small_components(v)) <= RES_linear(); }

// a / b into q unless the quotient could overflow.
bool guarded_quotient(double* q, double a, double b)
{
    if (!(std::fabs(b) > 1.0 || std::fabs(a) < overflow_ratio * std::fabs(b))) return false;
    *q = a / b;
    return true;
}

vector turned(vector w, vector axis, double angle)
{
    MAT_rotate_vector(w, axis, std::sin(angle), std::cos(angle));
    return w;
}

// The surface point of P and the frame at it.
struct spun_foot {
    svec s;
    vector C[3];      // the profile point and its first two derivatives, in the profile's half-plane
    vector r;         // the profile point's offset from the axis, in that half-plane
    vector T;         // dS/dt
    vector Theta;     // dS/dv
    vector N;         // unit(T x Theta)
    bool on_normal_line;
    int order;        // the order still to be given
};

bool point_on_axis(const SPUN_SURF_s* spun, vector point)
{
    return within_tolerance(cross(point - spun->base, spun->axis));
}

// The part both fields share: false after a class-2 report when no surface
// point or no profile derivatives can be had.
bool find_foot(spun_foot* f, SPUN_SURF_s* spun, vector P, const char* routine, const char* relax_message)
{
    const vector a = spun->axis;
    f->s = {};
    if (QSU__svec_for_pvec_by_spun(&f->s, spun, P) > 4) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, relax_message);
        return false;
    }
    QSU_parameterise_svec(&f->s);
    cvec c{};
    if (QCU_cvec_at_parm(&c, f->C, f->order > 0 ? 2 : 1, f->s.u, spun->profile) == 4) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                   "QCU_cvec_at_parm failed to calculate derivatives of profile curve");
        return false;
    }
    if (f->order == 0) f->C[2] = {0.0, 0.0, 0.0};
    const double v = f->s.v;
    const vector foot = spun->base + dot(f->C[0] - spun->base, a) * a;
    f->r = MAT_snap_small_components(f->C[0] - foot);
    f->T = turned(f->C[1], a, v);
    if (norm(f->r) <= RES_linear())
        f->Theta = cross(a, turned(spun->x_axis, a, v));
    else
        f->Theta = std::cos(v) * cross(a, f->r) - std::sin(v) * f->r;
    f->N = MAT_normalise(cross(f->T, f->Theta));
    const vector X = MAT_snap_small_components(cross(P - f->s.pvec, f->N));
    f->on_normal_line = norm(X) <= RES_linear();
    if (f->order > 0 && point_on_axis(spun, f->s.pvec)) f->order = 0;
    return true;
}

// The second derivatives on the normal line at the value f: the profile's
// and the circle's principal terms. 2 when given, 1 when a quotient could
// overflow.
int curvature_terms(double* second, const spun_foot& foot, const SPUN_SURF_s* spun, double f)
{
    double m[9];
    MAT_zero_matrix(m);
    if (norm(foot.Theta) <= RES_linear()) {
        MAT_copy_reals(second, m, 9);
        return 2;
    }
    const vector a = spun->axis;
    const vector C1 = foot.C[1], C2 = foot.C[2], r = foot.r;
    const double e = dot(foot.Theta, foot.Theta);
    const double h = dot(foot.T, foot.T);
    double A = 0.0;
    if (!guarded_quotient(&A, dot(C2, a) * dot(C1, r) - dot(C1, a) * dot(C2, r), std::sqrt(e * h))) return 1;
    if (e <= 1.0 && h >= overflow_ratio * e) return 1;
    const double B = std::sqrt(e / h) * dot(C1, a);
    double along = 0.0, across = 0.0;
    if (!guarded_quotient(&along, A, h * (f * A - h))) return 1;
    if (!guarded_quotient(&across, B, e * (f * B - e))) return 1;
    MAT_add_scaled_outer_product(m, along, foot.T);
    MAT_add_scaled_outer_product(m, across, foot.Theta);
    MAT_copy_reals(second, m, 9);
    return 2;
}

// The unit tangent of the profile at the foot, turned to S and pointing
// along dS/dt; false when the profile gives none.
bool turned_profile_tangent(vector* tangent, const spun_foot& foot, const SPUN_SURF_s* spun)
{
    cvec c{};
    QCU_set_cvec(&c, spun->profile, foot.C[0], foot.s.u);
    vector t{};
    if (QCU_tangent(&t, &c) != 0 || vector_is_null(t)) return false;
    if (dot(t, foot.C[1]) < 0.0) t = -t;
    *tangent = turned(t, spun->axis, foot.s.v);
    return true;
}

}  // namespace

int QSU__spun_surf_function(double* value, vector* gradient, double* second, node* surface, vector P, int order,
                            double offset)
{
    constexpr const char* routine = "QSU__spun_surf_function";
    auto* spun = reinterpret_cast<SPUN_SURF_s*>(surface);
    if (order > 0 && point_on_axis(spun, P)) order = 0;
    if (!CNS_spun_has_x_axis(spun)) return QSU__parametric_function(value, gradient, second, surface, P, order, offset);

    spun_foot foot{};
    foot.order = order;
    if (!find_foot(&foot, spun, P, routine, "REL failed to relax to surface => QSU_function_fail")) return 3;
    const vector S = foot.s.pvec;
    const vector N = foot.N;

    vector Q = S;
    vector tangent{};
    if (!foot.on_normal_line) {
        // The profile is replaced by its tangent line at the foot.
        if (!turned_profile_tangent(&tangent, foot, spun)) {
            ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "QCU_tangent unsuccessful");
            return 3;
        }
        Q = MAT_project_point_on_line(P, S, tangent);
    }
    const double f = dot(P - Q, N);
    *value = f;
    if (foot.order == 0) return 0;
    *gradient = N;
    if (foot.order == 1) return 1;

    if (foot.on_normal_line) return curvature_terms(second, foot, spun, f);

    // Off the normal line only the circle that Q turns on curves.
    const vector a = spun->axis;
    const vector rQ = Q - MAT_project_point_on_line(Q, spun->base, a);
    const vector ThetaQ = cross(a, rQ);
    const double e = dot(rQ, rQ);
    const double h = dot(tangent, tangent);
    if (e <= 1.0 && h >= overflow_ratio * e) return 1;
    const double B = std::sqrt(e / h) * dot(tangent, a);
    double across = 0.0;
    if (!guarded_quotient(&across, B, e * (f * B - e))) return 1;
    MAT_zero_matrix(second);
    MAT_add_scaled_outer_product(second, across, ThetaQ);
    return 2;
}

int QSU__spun_surf_distance(double* distance, vector* gradient, double* second, node* surface, vector P, int order,
                            double offset)
{
    constexpr const char* routine = "QSU__spun_surf_distance";
    auto* spun = reinterpret_cast<SPUN_SURF_s*>(surface);
    if (order > 0 && point_on_axis(spun, P)) order = 0;
    if (!CNS_spun_has_x_axis(spun))
        return QSU__parametric_distance(distance, gradient, second, surface, P, order, offset, NULL_DOUBLE,
                                        NULL_DOUBLE);

    spun_foot foot{};
    foot.order = order;
    if (!find_foot(&foot, spun, P, routine, "REL failed to relax to surface => QSU_distance_fail")) return 3;
    const vector D = P - foot.s.pvec;
    const double sign = dot(D, foot.N) >= 0.0 ? 1.0 : -1.0;
    const double f = sign * norm(D);
    *distance = f;
    if (foot.order == 0) return 0;
    const vector g = foot.on_normal_line ? foot.N : (sign / norm(D)) * D;
    *gradient = g;
    if (foot.order == 1) return 1;

    if (foot.on_normal_line) return curvature_terms(second, foot, spun, f);

    // The foot lies on the circle of radius |Theta| that S turns on: the
    // distance curves as that circle's, seen from rho off the axis.
    const vector a = spun->axis;
    const double rho = norm(P - MAT_project_point_on_line(P, spun->base, a));
    const double radius = norm(foot.Theta);
    double circle = 0.0;
    if (!guarded_quotient(&circle, 1.0, radius * rho)) return 1;
    MAT_identity_matrix(second);
    MAT_add_scaled_outer_product(second, -1.0, g);
    MAT_add_scaled_outer_product(second, -circle, foot.Theta);
    MAT_scale_matrix(second, second, 1.0 / f);
    return 2;
}
