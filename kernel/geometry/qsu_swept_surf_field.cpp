// Fields of swept surfaces: the implicit function and the signed distance of
// a point P from the surface a section curve C traces moving along the
// sweep vector.
//
// When the sweep stands at right angles to the (planar) section the surface
// is a general cylinder: its normal at S = C(t) + v sweep is
// N = unit(C'(t) x sweep), it curves only along the section, and both
// fields work from the section directly. Any other sweep is handed to the
// parametric field.
// The foot S comes from `QSU__svec_for_pvec_by_swept`. The function
// measures P along N from S (or, off the normal line, from the section's
// tangent line at S); the distance is |P - S| with the side of N as its
// sign. Off the normal line the distance's second derivatives are those of
// the distance from the point S.
// Invariants: derivatives are given only for a foot that relaxed normally
// (code 0), never beyond the order asked; a curvature denominator within
// 72 x 2^-52 of 0 gives no second derivatives (result 1); the sense of the
// surface is applied by the caller.
#include "kernel/geometry/qsu.h"

#include "kernel/construct/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "QSU";
constexpr const char* file_label = "QSU_SWEPT_SURF_FIELD";
constexpr double denominator_floor = 72.0 * 0x1p-52;

double norm(vector v) { return std::sqrt(dot(v, v)); }

// The surface point of P and the frame at it.
struct swept_foot {
    svec s;
    int code;         // of the inversion
    vector C[3];      // the section point and its first two derivatives
    vector N;         // unit(C' x sweep)
    bool on_normal_line;
    int order;        // the order still to be given
};

// The part both fields share: false after a class-2 report when no surface
// point or no section derivatives can be had.
bool find_foot(swept_foot* f, SWEPT_SURF_s* swept, vector P, const char* routine, const char* relax_message)
{
    f->s = {};
    f->code = QSU__svec_for_pvec_by_swept(&f->s, swept, P);
    if (f->code > 5) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, relax_message);
        return false;
    }
    QSU_parameterise_svec(&f->s);
    cvec c{};
    if (QCU_cvec_at_parm(&c, f->C, f->order > 0 ? 2 : 1, f->s.u, swept->section) == 4) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                   "QCU_cvec_at_parm failed to calculate derivatives of section curve");
        return false;
    }
    if (f->order == 0) f->C[2] = {0.0, 0.0, 0.0};
    f->N = MAT_normalise(cross(f->C[1], swept->sweep));
    const vector X = MAT_snap_small_components(cross(P - f->s.pvec, f->N));
    f->on_normal_line = norm(X) <= RES_linear();
    if (f->code != 0) f->order = 0;
    return true;
}

// The second derivatives on the normal line at the value f: the section's
// curvature term. 2 when given, 1 when its denominator vanishes.
int section_curvature(double* second, const swept_foot& foot, double f)
{
    const vector C1 = foot.C[1];
    const double kappa = dot(foot.C[2], foot.N);
    const double c = dot(C1, C1);
    const double denominator = c * (c - kappa * f);
    if (!(std::fabs(c - kappa * f) > denominator_floor) || denominator == 0.0) return 1;
    MAT_zero_matrix(second);
    MAT_add_scaled_outer_product(second, -kappa / denominator, C1);
    return 2;
}

}  // namespace

int QSU__swept_surf_function(double* value, vector* gradient, double* second, node* surface, vector P, int order)
{
    constexpr const char* routine = "QSU__swept_surf_function";
    auto* swept = reinterpret_cast<SWEPT_SURF_s*>(surface);
    if (!CNS_sweep_normal_to_profile(swept))
        return QSU__parametric_function(value, gradient, second, surface, P, order, NULL_DOUBLE);

    swept_foot foot{};
    foot.order = order;
    if (!find_foot(&foot, swept, P, routine, "REL failed to relax to surface => QSU_function_fail")) return 3;
    const vector S = foot.s.pvec;
    vector Q = S;
    if (!foot.on_normal_line) Q = MAT_project_point_on_line(P, S, MAT_normalise(foot.C[1]));
    const double f = dot(P - Q, foot.N);
    *value = f;
    if (foot.order <= 0) return 0;
    *gradient = foot.N;
    if (foot.order == 1) return 1;
    if (foot.on_normal_line) return section_curvature(second, foot, f);
    // Off the normal line the function is that of the plane through the
    // section's tangent line and the sweep.
    MAT_zero_matrix(second);
    return 2;
}

int QSU__swept_surf_distance(double* distance, vector* gradient, double* second, node* surface, vector P, int order)
{
    constexpr const char* routine = "QSU__swept_surf_distance";
    auto* swept = reinterpret_cast<SWEPT_SURF_s*>(surface);
    if (!CNS_sweep_normal_to_profile(swept))
        return QSU__parametric_distance(distance, gradient, second, surface, P, order, NULL_DOUBLE, NULL_DOUBLE,
                                        NULL_DOUBLE);

    swept_foot foot{};
    foot.order = order;
    if (!find_foot(&foot, swept, P, routine, "REL failed to relax to surface => QSU_distance_fail")) return 3;
    const vector D = P - foot.s.pvec;
    const double sign = dot(D, foot.N) >= 0.0 ? 1.0 : -1.0;
    const double f = sign * norm(D);
    *distance = f;
    if (foot.order <= 0) return 0;
    const vector g = foot.on_normal_line ? foot.N : (sign / norm(D)) * D;
    *gradient = g;
    if (foot.order == 1) return 1;
    if (foot.on_normal_line) return section_curvature(second, foot, f);
    MAT_identity_matrix(second);
    MAT_add_scaled_outer_product(second, -1.0, g);
    MAT_scale_matrix(second, second, 1.0 / f);
    return 2;
}
