// The local curvature scale of a surface at one of its points: how large a
// neighbourhood of the point the surface may be treated as gently curved
// over. Analytic kinds answer in closed form; parametric patches from their
// derivatives and orders; PE surfaces from the curvature at the point,
// bounded by the scale cached on their approximation patch; offset,
// B- and spun surfaces from the curvature at the point refined over a
// small parameter rectangle around it.
//
// Invariants:
// - results: 0 the scale is found; 1 the point is degenerate for this
//   purpose and the scale is 0; 2 failure (scale 0);
// - ten times the modelling size stands for a surface that does not bend;
// - a PE approximation patch's cached scale is only ever lowered, and the
//   patch is logged for rollback before it is;
// - chains of silhouette and offset surfaces are followed no deeper than
//   `QSU_geometry_depth_limit` (failure beyond).
#include "kernel/geometry/qsu.h"

#include "kernel/base/err.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "QSU";
constexpr const char* file_label = "QSU_SCALE_AT_SVEC";

int type_of(const node* n) { return n == nullptr ? 0 : DS_node_type(n); }

template <class T>
T* as(node* n)
{
    return reinterpret_cast<T*>(n);
}

double length(vector v) { return std::sqrt(dot(v, v)); }

// Answers a scale: one below `RES_linear` is 0 with result 1.
int answer(double* scale, double value)
{
    if (value < RES_linear()) {
        *scale = 0.0;
        return 1;
    }
    *scale = value;
    return 0;
}

int degenerate(double* scale)
{
    *scale = 0.0;
    return 1;
}

int failed(double* scale)
{
    *scale = 0.0;
    return 2;
}

// The svec's parameters, found when either is null: true when known.
bool find_parameters(svec* at)
{
    if (at->u != NULL_DOUBLE && at->v != NULL_DOUBLE) return true;
    return QSU_parameterise_svec(at) == 0 && at->u != NULL_DOUBLE && at->v != NULL_DOUBLE;
}

// The first derivatives of the svec's surface at its (u, v): the status of
// `QSU_svec_at_parms`.
int first_derivatives(vector* su, vector* sv, const svec* at)
{
    vector d[3] = {null_vector, null_vector, null_vector};
    svec evaluated{};
    const int status = QSU_svec_at_parms(&evaluated, d, 1, 1, at->u, at->v, at->surface, true, false);
    if (status != 1 && (vector_is_null(d[1]) || vector_is_null(d[2]))) return 3;
    *su = d[1];
    *sv = d[2];
    return status;
}

// The curvature value of a PE surface or a corner: 1/|k2|, or `flat`
// where the surface does not bend.
double curvature_value(double k2, double flat)
{
    const double k = std::fabs(k2);
    return k > RES_ten_size_inverse() ? 1.0 / k : flat;
}

// ------------------------------------------------------------ analytic kinds

int cone_scale(double* scale, svec* at)
{
    if (QSU_svec_is_singular(at) == 1) return degenerate(scale);
    const auto* cone = as<CONE_s>(at->surface);
    const double s = cone->sin_half_angle, c = cone->cos_half_angle;
    const double h = dot(cone->pvec - at->pvec, cone->axis);
    *scale = (cone->radius - h * s / c) / (s + 1.0);
    return 0;
}

int torus_scale(double* scale, svec* at)
{
    const int singular = QSU_svec_is_singular(at);
    if (singular == 1 || singular == 4) return degenerate(scale);
    const auto* torus = as<TORUS_s>(at->surface);
    const double R = torus->major_radius, r = torus->minor_radius;
    if (2.0 * r > R) {
        svec on = *at;
        if (!find_parameters(&on)) return failed(scale);
        *scale = std::min(r, (R + r * std::cos(on.v)) / (std::fabs(std::sin(on.v)) + 1.0));
        return 0;
    }
    *scale = r;
    return 0;
}

int blend_bound_scale(double* scale, svec* at)
{
    double general = 0.0;
    if (QSU__general_scale_at_svec(&general, at) == 0 && general <= RES_size()) {
        *scale = general;
        return 0;
    }
    node* blend = as<BLEND_BOUND_s>(at->surface)->blend;
    if (type_of(blend) != BLENDED_EDGE_nt) return failed(scale);
    const auto* b = as<BLENDED_EDGE_s>(blend);
    *scale = std::min(std::fabs(b->range[0]), std::fabs(b->range[1]));
    return 0;
}

// ------------------------------------------------------------ parametric patches

int patch_scale(double* scale, svec* at)
{
    node* surface = at->surface;
    const CPS_s* cps = type_of(surface) == PARASURF_nt ? as<PARASURF_s>(surface)->cps : as<CPS_s>(surface);
    const BEZIER_SURF_s* bezier = cps == nullptr ? nullptr : cps->bezier;
    if (bezier == nullptr || bezier->u_order < 2 || bezier->v_order < 2) return failed(scale);
    svec on = *at;
    vector su{}, sv{};
    if (!find_parameters(&on)) return failed(scale);
    const int status = first_derivatives(&su, &sv, &on);
    if (status != 0 && status != 2) return failed(scale);
    return answer(scale, std::min(length(su) / (bezier->u_order - 1), length(sv) / (bezier->v_order - 1)));
}

int pe_scale(double* scale, svec* at)
{
    auto* pe = as<PE_SURF_s>(at->surface);
    const double size = RES_size();
    svec on = *at;
    double value = size;
    int result = 0;
    vector su{}, sv{};
    int status = 1;
    if (find_parameters(&on)) status = first_derivatives(&su, &sv, &on);
    if (status != 0 && status != 2) {
        result = 2;
    } else {
        su = MAT_snap_small_components(su);
        sv = MAT_snap_small_components(sv);
        const vector n = cross(su, sv);
        const double linear = RES_linear();
        if (length(su) > linear && length(sv) > linear &&
            dot(n, n) > dot(su, su) * dot(sv, sv) * RES_angular_squared()) {
            vector d1{}, d2{};
            double k1 = NULL_DOUBLE, k2 = NULL_DOUBLE;
            if (QSU_curvatures(&d1, &d2, &k1, &k2, &on, true) == 2) {
                value = 0.0;
                result = 1;
            } else {
                value = curvature_value(k2, size);
            }
        }
    }
    BASIC_PATCH_s* leaf = nullptr;
    if (on.u != NULL_DOUBLE && on.v != NULL_DOUBLE && pe->approx != nullptr) {
        double local_u = 0.0, local_v = 0.0;
        interval u_range{}, v_range{};
        node* patch = QSU_patch_at_parms(&local_u, &local_v, &u_range, &v_range, 0.0, 1.0, 0.0, 1.0, pe->approx,
                                         on.u, on.v);
        if (type_of(patch) == BASIC_PATCH_nt) leaf = as<BASIC_PATCH_s>(patch);
    }
    *scale = value;
    if (leaf != nullptr) {
        // A null cached scale holds no bound yet.
        if (leaf->scale == NULL_DOUBLE || value < leaf->scale) {
            DS_log_if_old(reinterpret_cast<node*>(leaf));
            leaf->scale = value;
        } else {
            *scale = leaf->scale;
        }
    }
    return result;
}

// ------------------------------------------------------------ generated kinds

int swept_scale(double* scale, svec* at)
{
    double g = NULL_DOUBLE;
    double general = 0.0;
    const int code = QSU__general_scale_at_svec(&general, at);
    if (code == 0 || code == 1) g = general;
    const double s = QSU_global_scale(at->surface);
    double chosen = NULL_DOUBLE;
    if (g == NULL_DOUBLE) {
        chosen = s;
    } else if (s == NULL_DOUBLE) {
        chosen = g;
    } else if (g <= 5.0 * s) {
        chosen = s;
    } else {
        double swept = NULL_DOUBLE;
        chosen = QSU__swept_surf_scale_at_svec(&swept, at) == 0 && swept != NULL_DOUBLE ? swept : s;
    }
    if (chosen == NULL_DOUBLE) return failed(scale);
    return answer(scale, chosen);
}

bool on_spin_axis(const svec* at)
{
    const auto* spun = as<SPUN_SURF_s>(at->surface);
    const vector d = MAT_snap_small_components(cross(at->pvec - spun->base, spun->axis));
    return length(d) <= RES_linear();
}

// The general scale `q` at the svec, or the failure it gives (reported
// under the name of the routine asking): true to go on with q.
bool general_scale_or_answer(int* result, double* scale, double* q, svec* at, const char* routine)
{
    switch (QSU__general_scale_at_svec(q, at)) {
    case 0: return true;
    case 1: *result = degenerate(scale); return false;
    default:
        ERR_report(module_name, file_label, routine, ERR_warning, 0, "General scale at svec has failed\n");
        *result = failed(scale);
        return false;
    }
}

// The scale of an offset at the svec, from its underlying surface where
// that is well clear of the offset, else refined from the curvatures at
// the corners of a shrinking parameter rectangle.
int scale_at_offset_svec(double* scale, svec* at)
{
    auto* offset = as<OFFSET_SURF_s>(at->surface);
    const double d = std::fabs(offset->offset);
    svec on = *at;
    if (!find_parameters(&on)) {
        ERR_report(module_name, file_label, "scale_at_offset_svec", ERR_mild_internal, 0,
                   "Scale fails as svec can't be parameterised");
        return failed(scale);
    }
    svec under{};
    const int under_status = QSU_svec_at_parms(&under, nullptr, 0, 0, on.u, on.v, offset->surface, false, false);
    if (under_status != 1 && !vector_is_null(under.pvec)) {
        double under_scale = 0.0;
        if (QSU_scale_at_svec(&under_scale, &under) == 0 && under_scale - d > 2.0 * d) {
            *scale = under_scale - d;
            return 0;
        }
    }
    int result = 2;
    double q = 0.0;
    if (!general_scale_or_answer(&result, scale, &q, &on, "scale_at_offset_svec")) return result;
    vector su{}, sv{};
    const int status = first_derivatives(&su, &sv, &on);
    if (status == 1 || status == 3) {
        ERR_report(module_name, file_label, "scale_at_offset_svec", ERR_mild_internal, 0,
                   "QSU_svec_at_parms has failed");
        return failed(scale);
    }
    const double lu = length(su), lv = length(sv);
    const double linear = RES_linear();
    if (lu <= linear || lv <= linear) return degenerate(scale);

    QSU_p_space_class space{};
    QSU_classify_p_space(&space, at->surface);
    const auto bounds = [](int cls) { return cls == QSU_bounded || cls == QSU_degenerate; };
    const double u_low_end = bounds(space.u_start) ? space.u.low : NULL_DOUBLE;
    const double u_high_end = bounds(space.u_end) ? space.u.high : NULL_DOUBLE;
    const double v_low_end = bounds(space.v_start) ? space.v.low : NULL_DOUBLE;
    const double v_high_end = bounds(space.v_end) ? space.v.high : NULL_DOUBLE;
    // One side of the rectangle about t, held at a bounding end (at t when
    // t already lies beyond it).
    const auto side_low = [](double t, double half, double end) {
        if (end == NULL_DOUBLE) return t - half;
        return t < end ? t : std::max(t - half, end);
    };
    const auto side_high = [](double t, double half, double end) {
        if (end == NULL_DOUBLE) return t + half;
        return t > end ? t : std::min(t + half, end);
    };

    const double ten_size = RES_ten_size();
    double du = q / lu, dv = q / lv;
    double refined = q;
    for (int pass = 1;; ++pass) {
        const double us[2] = {side_low(on.u, du, u_low_end), side_high(on.u, du, u_high_end)};
        const double vs[2] = {side_low(on.v, dv, v_low_end), side_high(on.v, dv, v_high_end)};
        double m = ten_size;
        for (const double cv : vs)
            for (const double cu : us) {
                svec corner{};
                const int corner_status = QSU_svec_at_parms(&corner, nullptr, 0, 0, cu, cv, at->surface, false, false);
                double corner_scale = ten_size;
                if (corner_status == 1 || vector_is_null(corner.pvec) ||
                    QSU__general_scale_at_svec(&corner_scale, &corner) == 2)
                    corner_scale = ten_size;
                m = std::min(m, corner_scale);
            }
        refined = std::min(m, q);
        if (!(m <= q && pass < 4)) break;
        const double f = refined > linear ? std::sqrt(refined / q) : 0.001;
        q *= f;
        du *= f;
        dv *= f;
    }
    return answer(scale, refined);
}

// The scale of a B-surface, or of a spun surface off its axis: the general
// scale refined over a parameter rectangle about the point.
int scale_at_general_svec(double* scale, svec* at)
{
    int result = 2;
    double q = 0.0;
    if (!general_scale_or_answer(&result, scale, &q, at, "scale_at_general_svec")) return result;
    svec on = *at;
    // Without parameters neither the refinement nor the derivative test
    // can run: a failure, as for offsets.
    if (!find_parameters(&on)) return failed(scale);
    vector su{}, sv{};
    const int status = first_derivatives(&su, &sv, &on);
    if (status == 1 || status == 3)
        ERR_report(module_name, file_label, "scale_at_general_svec", ERR_severe, 0, "QSU_svec_at_parms has failed\n");
    const double lu = length(su), lv = length(sv);
    const double linear = RES_linear();
    if (lu > linear && lv > linear) {
        *scale = QSU__refine_scale_in_region(&on, q, lu, lv);
        return 0;
    }
    return degenerate(scale);
}

}  // namespace

void QSU__scale_step_to_end(double* step, double* other_step, double* scale, double natural_end, double parameter,
                            double own_length, double other_length)
{
    *step = std::fabs(parameter - natural_end);
    *scale = *step * own_length;
    *other_step = *scale / other_length;
}

double QSU__refine_scale_in_region(svec* at, double scale, double u_length, double v_length)
{
    node* surface = at->surface;
    const bool b_surface = type_of(surface) == B_SURFACE_nt;
    const double linear = RES_linear();
    double q = scale;
    double du = q / u_length, dv = q / v_length;
    double result = q;
    for (int pass = 1; pass <= 3; ++pass) {
        double f = NULL_DOUBLE;
        const int code =
            QSU_reg_scale(&f, nullptr, surface, at->u - du, at->u + du, at->v - dv, at->v + dv, true);
        if (code >= 2 || f == NULL_DOUBLE) return q;
        if (code != 0 || f > q) return std::min(q, f);
        result = f;
        const double shrink = b_surface ? (result > linear ? std::sqrt(result / q) : 0.001)
                                        : 0.9 * std::sqrt(f / q) + 0.1;
        q *= shrink;
        du *= shrink;
        dv *= shrink;
        if (pass == 1 && f <= linear) {
            QSU_p_space_class space{};
            QSU_classify_p_space(&space, surface);
            const struct {
                int cls;
                double end;
                bool in_u;
            } ends[4] = {{space.u_start, space.u.low, true},
                         {space.u_end, space.u.high, true},
                         {space.v_start, space.v.low, false},
                         {space.v_end, space.v.high, false}};
            for (const auto& e : ends) {
                if (e.cls != QSU_degenerate || e.end == NULL_DOUBLE) continue;
                const double parameter = e.in_u ? at->u : at->v;
                const double half = e.in_u ? du : dv;
                if (std::fabs(parameter - e.end) >= half) continue;
                if (e.in_u)
                    QSU__scale_step_to_end(&du, &dv, &q, e.end, parameter, u_length, v_length);
                else
                    QSU__scale_step_to_end(&dv, &du, &q, e.end, parameter, v_length, u_length);
            }
        }
    }
    return result;
}

int QSU_scale_at_svec(double* scale, svec* at)
{
    node* surface = at->surface;
    switch (type_of(surface)) {
    case PLANE_nt: *scale = RES_ten_size(); return 0;
    case CYLINDER_nt: *scale = as<CYLINDER_s>(surface)->radius; return 0;
    case CONE_nt: return cone_scale(scale, at);
    case SPHERE_nt: *scale = as<SPHERE_s>(surface)->radius; return 0;
    case TORUS_nt: return torus_scale(scale, at);
    case BLENDED_EDGE_nt: {
        const auto* blend = as<BLENDED_EDGE_s>(surface);
        *scale = std::min(std::fabs(blend->range[0]), std::fabs(blend->range[1]));
        return 0;
    }
    case BLEND_BOUND_nt: return blend_bound_scale(scale, at);
    case OFFSET_SURF_nt: {
        const QSU_depth_guard depth;
        if (!depth.entered) return failed(scale);
        return scale_at_offset_svec(scale, at);
    }
    case PARASURF_nt:
    case CPS_nt: return patch_scale(scale, at);
    case SILH_SURF_nt: {
        const QSU_depth_guard depth;
        if (!depth.entered) return failed(scale);
        svec under{as<SILH_SURF_s>(surface)->surface, at->pvec, NULL_DOUBLE, NULL_DOUBLE};
        if (under.surface == nullptr) return failed(scale);
        return QSU_scale_at_svec(scale, &under);
    }
    case SWEPT_SURF_nt: return swept_scale(scale, at);
    case SPUN_SURF_nt:
        if (on_spin_axis(at)) return degenerate(scale);
        return scale_at_general_svec(scale, at);
    case B_SURFACE_nt: return scale_at_general_svec(scale, at);
    case PE_SURF_nt: return pe_scale(scale, at);
    default:
        ERR_report(module_name, file_label, "QSU_scale_at_svec", ERR_mild_internal, 0,
                   "received an unknown surface type $=node", surface);
        return failed(scale);
    }
}
