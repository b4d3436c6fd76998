// Coincidence of a point with a surface, within the calling thread's
// `RES_linear`. Implicit surfaces (pipes included) are tested by their
// signed distance; a swept B-curve surface by the crossings of the line
// through the point along the sweep; offsets of spun surfaces by parameters
// worked out from the geometry; parametric surfaces by box and hull
// exclusions, corner points and relaxation.
//
// Invariant: the out-svec is written on every return, the null svec on
// false.
#include "kernel/intersect/coi.h"

#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <cmath>

namespace {

constexpr const char* module_name = "COI";
constexpr const char* file_label = "COI_PVECS_SURFACES";
constexpr double two_pi = 6.283185307179586;

double snapped(double d) { return std::fabs(d) < RES_small ? 0.0 : d; }

bool within(vector p, vector q, double t)
{
    const double dx = snapped(p.x - q.x), dy = snapped(p.y - q.y), dz = snapped(p.z - q.z);
    return dx * dx + dy * dy + dz * dz <= t * t;
}

const svec null_svec{nullptr, null_vector, NULL_DOUBLE, NULL_DOUBLE};

// A pipe, and every other surface whose signed distance is known: the foot
// along the gradient, parameters left null.
bool pvec_distance_surf(svec* out, vector p, node* surface, double t)
{
    char exact = 0;
    double d = 0.0;
    vector gradient{};
    const int got = QSU_distance(&exact, &d, &gradient, nullptr, surface, p, 1, NULL_DOUBLE);
    if (got == 3) {
        if (DS_node_type(surface) != BLENDED_EDGE_nt) return false;
        svec found{surface, p, NULL_DOUBLE, NULL_DOUBLE};
        if (QSU_parameterise_svec(&found) != 0 || !within(p, found.pvec, RES_linear())) return false;
        *out = found;
        return true;
    }
    if (std::fabs(d) > t) return false;
    if (got == 0 || got == 4) {
        QCU_set_svec(out, surface, p, NULL_DOUBLE, NULL_DOUBLE);
        return true;
    }
    QCU_set_svec(out, surface, p - d * gradient, NULL_DOUBLE, NULL_DOUBLE);
    return true;
}

// Estimate P's parameters on the surface and relax onto it; true when the
// relaxed point lies within t.
bool relax_onto_surface(svec* out, vector p, node* surface, double t)
{
    REL_su_est_s estimate{};
    REL_est_parms_on_surface(&estimate, surface, p, 0, NULL_DOUBLE);
    int code = 0;
    if (!REL_to_surface(out, &code, 1, &estimate)) return false;
    return within(p, out->pvec, t);
}

bool blended_edge(svec* out, vector p, node* surface, double t)
{
    // The spine bound dismisses points clear of the blend without a distance.
    double bound = 0.0;
    if (QSU_blend_distance_bound(&bound, surface, p, 0.0)) return false;
    return pvec_distance_surf(out, p, surface, t);
}

// Evaluates the surface at a corner into `out`; true when it evaluates and
// P lies within t of it.
bool corner_matches(svec* out, vector p, node* surface, double u, double v, double t)
{
    return QSU_svec_at_parms(out, nullptr, 0, 0, u, v, surface, false, false) == 0 && within(p, out->pvec, t);
}

// The offset O of a spun surface whose x axis is set: its v is the angle of
// P about the axis from the x axis, its u the profile parameter of P turned
// into the half-plane of the x axis, brought into O's u range by periods.
bool offset_spun(svec* out, vector p, node* surface, double t)
{
    const auto* offset = reinterpret_cast<const OFFSET_SURF_s*>(surface);
    const auto* spun = reinterpret_cast<const SPUN_SURF_s*>(offset->surface);
    const vector x_axis = spun->x_axis;
    const vector axis = spun->axis;
    const vector y_axis = cross(axis, x_axis);
    const double h = dot(p - spun->base, axis);
    const vector foot = spun->base + h * axis;
    const vector r0 = p - foot;
    const vector r{snapped(r0.x), snapped(r0.y), snapped(r0.z)};
    const double r_length = std::sqrt(dot(r, r));
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);

    if (r_length <= t) {
        if (space.u_start == QSU_degenerate && corner_matches(out, p, surface, space.u.low, space.v.low, t))
            return true;
        if (space.u_end == QSU_degenerate) return corner_matches(out, p, surface, space.u.high, space.v.low, t);
        return false;
    }

    // Turn P about the axis into the half-plane of the x axis and find its
    // profile parameter there.
    const vector q = foot + r_length * x_axis;
    REL_cu_est_s estimate{};
    REL_est_parm_on_curve(&estimate, spun->profile, q);
    cvec on_profile{};
    int code = 0;
    if (!REL_to_curve(&on_profile, &code, 1, &estimate, 0) || (code != 0 && code != 5)) return false;
    QCU_parameterise_cvec(&on_profile, 0);
    if (on_profile.t == NULL_DOUBLE) return false;
    double tau = on_profile.t;

    const double low = space.u.low, high = space.u.high;
    const bool low_open = space.u_start != QSU_degenerate;
    const bool high_open = space.u_end != QSU_degenerate;
    QCU_p_space_class profile_space{};
    QCU_classify_p_space(&profile_space, spun->profile);
    if (profile_space.start == 0) {
        const double period = profile_space.range.high - profile_space.range.low;
        const double e = period == NULL_DOUBLE || profile_space.range.low == NULL_DOUBLE
                             ? 1000 * RES_angular()
                             : std::fabs(period) * RES_angular();
        const auto equal = [e](double a, double b) { return std::fabs(a - b) <= e; };
        for (int i = 0; i < 100 && tau > high; ++i) {
            if (high_open && equal(tau, high)) break;
            tau -= period;
        }
        for (int i = 0; i < 100 && tau < low; ++i) {
            if (low_open && equal(tau, low)) break;
            tau += period;
        }
        if (tau > high && !(high_open && equal(tau, high))) return false;
    } else {
        const bool unset = low == NULL_DOUBLE || high == NULL_DOUBLE || high - low == NULL_DOUBLE;
        const double e = unset ? 1000 * RES_angular() : std::fabs(high - low) * RES_angular();
        const auto equal = [e](double a, double b) { return std::fabs(a - b) <= e; };
        if (low != NULL_DOUBLE && tau < low && (!low_open || !equal(tau, low))) return false;
        if (high != NULL_DOUBLE && tau > high && (!high_open || !equal(tau, high))) return false;
    }

    double phi = std::atan2(dot(r, y_axis), dot(r, x_axis));
    if (phi < 0) phi += two_pi;
    return corner_matches(out, p, surface, tau, phi, t);
}

bool offset_surf(svec* out, vector p, node* surface, double t)
{
    const auto* offset = reinterpret_cast<const OFFSET_SURF_s*>(surface);
    node* underlying = offset->surface;
    if (underlying != nullptr && DS_node_type(underlying) == SPUN_SURF_nt &&
        CNS_spun_has_x_axis(reinterpret_cast<const SPUN_SURF_s*>(underlying)))
        return offset_spun(out, p, surface, t);
    if (pvec_distance_surf(out, p, surface, t)) return true;

    // A degenerate end of the offset is a point the distance may miss.
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    if ((space.u_start == QSU_degenerate || space.v_start == QSU_degenerate) &&
        corner_matches(out, p, surface, space.u.low, space.v.low, t))
        return true;
    if (space.u_end == QSU_degenerate) return corner_matches(out, p, surface, space.u.high, space.v.low, t);
    if (space.v_end == QSU_degenerate) return corner_matches(out, p, surface, space.u.low, space.v.high, t);
    return false;
}

struct swept_crossing {
    svec* out;
    node* surface;
    vector sweep;
};

// Accepts the first isolated crossing of the line along the sweep with the
// section curve as the point's svec; refuses any other.
int take_swept_crossing(void* data, int kind, int, const cvec* crossings, const double* line_parameters)
{
    auto* record = static_cast<swept_crossing*>(data);
    const double line_parm = line_parameters[0];
    if (kind != 1 || record->out->u != NULL_DOUBLE) return 2;
    QCU_set_svec(record->out, record->surface, crossings[0].pvec - line_parm * record->sweep, crossings[0].t,
                 -line_parm);
    return 0;
}

bool swept_surf(svec* out, vector p, node* surface, double t)
{
    const auto* swept = reinterpret_cast<const SWEPT_SURF_s*>(surface);
    if (swept->section != nullptr && DS_node_type(swept->section) == B_CURVE_nt) {
        *out = null_svec;
        swept_crossing record{out, surface, swept->sweep};
        const REL_crossing_callback callback{take_swept_crossing, &record};
        const REL_ray ray{p, swept->sweep};
        const REL_ray_tolerance tolerance{RES_linear(), true};
        const int answer = REL_est_parm_on_b_curve(&callback, &ray, swept->section, &tolerance);
        if (answer == 0) return true;
        if (answer == 2) return false;
    }
    return relax_onto_surface(out, p, surface, t);
}

struct patch_walk {
    vector p;
    svec* out;
    node* surface;
    double t;
    bool found;
};

// One basic patch over [u_low, u_high] x [v_low, v_high] of the surface's
// parameters: the estimate is made on this patch and mapped into its box;
// the first patch whose relaxed point lies within t stops the walk.
int pe_patch(node* leaf, double u_low, double u_high, double v_low, double v_high, int, int, int, void* data)
{
    if (leaf == nullptr || DS_node_type(leaf) != BASIC_PATCH_nt) return 1;
    auto* patch = reinterpret_cast<BASIC_PATCH_s*>(leaf);
    auto* walk = static_cast<patch_walk*>(data);
    if (!COI_pvec_in_box(walk->p, patch->patch_box, walk->t)) return 1;
    if (!CNS_pvec_in_hull(walk->p, patch->hull)) return 1;
    REL_su_est_s estimate{};
    REL_su_est_from_patch(&estimate, walk->surface, walk->p, {u_low, u_high}, {v_low, v_high}, patch);
    int code = 0;
    if (!REL_to_surface(walk->out, &code, 1, &estimate)) return 1;
    walk->found = within(walk->p, walk->out->pvec, walk->t);
    return walk->found ? 2 : 1;
}

bool pe_surf(svec* out, vector p, node* surface, double t)
{
    for (const double u : {0.0, 1.0}) {
        for (const double v : {0.0, 1.0}) {
            svec corner{};
            const int status = QSU_svec_at_parms(&corner, nullptr, 0, 0, u, v, surface, false, false);
            if (status == 1) {
                ERR_report(module_name, file_label, "coi_pvec_pe_surf", ERR_mild_internal, 0,
                           "svec at parms failure for parameter corner ?");
            } else if (status == 2) {
                ERR_report(module_name, file_label, "coi_pvec_pe_surf", ERR_mild_internal, 0,
                           "svec_at_parms out of range for parameter corner ?");
            } else if (within(p, corner.pvec, t)) {
                QCU_set_svec(out, surface, p, u, v);
                return true;
            }
        }
    }
    patch_walk walk{p, out, surface, t, false};
    QSU_all_basic_patches_do(reinterpret_cast<PE_SURF_s*>(surface)->approx, 4, 4, 3,  0.0, 1.0, 0.0, 1.0, pe_patch,
                             &walk);
    return walk.found;
}

int parasurf_patch(node* leaf, double, double, double, double, int, int, int, void* data)
{
    if (leaf == nullptr || DS_node_type(leaf) != BASIC_PATCH_nt) return 1;
    auto* patch = reinterpret_cast<BASIC_PATCH_s*>(leaf);
    auto* walk = static_cast<patch_walk*>(data);
    const auto* parasurf = reinterpret_cast<const PARASURF_s*>(walk->surface);
    const auto* bezier = parasurf->cps->bezier;
    box patch_box{};
    QSU_basic_patch_box(&patch_box, patch, bezier->vertex_dimension, bezier->u_order * bezier->v_order);
    if (!COI_pvec_in_box(walk->p, patch_box, walk->t)) return 1;
    if (!CNS_pvec_in_hull(walk->p, QSU_basic_patch_hull(patch, bezier->u_order, bezier->v_order,
                                                         bezier->vertex_dimension)))
        return 1;
    walk->found = relax_onto_surface(walk->out, walk->p, walk->surface, walk->t);
    return walk->found ? 2 : 1;
}

bool parasurf(svec* out, vector p, node* surface, double t)
{
    const auto* parasurf_node = reinterpret_cast<const PARASURF_s*>(surface);
    if (parasurf_node->cps == nullptr || parasurf_node->cps->bezier == nullptr) return false;
    const auto* bezier = parasurf_node->cps->bezier;
    const int index = bezier->col_count * parasurf_node->row + parasurf_node->col;
    // The patch index comes from received data: it must name a held patch.
    if (index < 0 || index >= DS_variable_length(bezier)) return false;
    patch_walk walk{p, out, surface, t, false};
    QSU_all_basic_patches_do(bezier->patch[index], bezier->u_order, bezier->v_order, bezier->vertex_dimension,  0.0, 1.0, 0.0, 1.0, parasurf_patch, &walk);
    return walk.found;
}

bool b_surface(svec* out, vector p, node* surface, double t)
{
    box whole{};
    QSU_reg_box(&whole, nullptr, surface, null_interval, null_interval, 0);
    if (!COI_pvec_in_box(p, whole, t)) return false;
    REL_su_est_s estimate{};
    REL_est_parms_on_surface(&estimate, surface, p, 0, NULL_DOUBLE);
    int code = 0;
    if (REL_to_surface(out, &code, 1, &estimate) && within(p, out->pvec, t)) return true;
    if (within(p, estimate.estimate_pvec, t)) {
        ERR_report(module_name, file_label, "coi_pvec_b_surface", ERR_warning, 0,
                   "REL to surface failed but estimate $v is satisfactory.", estimate.estimate_pvec);
        QCU_set_svec(out, surface, estimate.estimate_pvec, estimate.parms[0], estimate.parms[1]);
        return true;
    }
    // The last rescue: short lines fired through the point within a small
    // box about it.
    svec rescued{surface, p, NULL_DOUBLE, NULL_DOUBLE};
    if (REL_to_surface_in_box(&rescued) != 0) return false;
    ERR_report(module_name, file_label, "coi_pvec_b_surface", ERR_warning, 0, "Sederberg succeeded where REL failed");
    *out = rescued;
    return true;
}

bool pvec_surface_by_type(svec* out, vector p, node* surface, double t)
{
    const int type = surface == nullptr ? 0 : DS_node_type(surface);
    switch (type) {
    case PLANE_nt:
    case CYLINDER_nt:
    case CONE_nt:
    case SPHERE_nt:
    case TORUS_nt:
    case PIPE_nt:
    case BLENDED_VERTEX_nt:
    case BLEND_OVERLAP_nt:
    case BLEND_BOUND_nt:
    case SILH_SURF_nt: return pvec_distance_surf(out, p, surface, t);
    case BLENDED_EDGE_nt: return blended_edge(out, p, surface, t);
    case OFFSET_SURF_nt: return offset_surf(out, p, surface, t);
    case SWEPT_SURF_nt: return swept_surf(out, p, surface, t);
    case SPUN_SURF_nt:
    case CPS_nt: return relax_onto_surface(out, p, surface, t);
    case PARASURF_nt: return parasurf(out, p, surface, t);
    case PE_SURF_nt: return pe_surf(out, p, surface, t);
    case B_SURFACE_nt: return b_surface(out, p, surface, t);
    default:
        ERR_report(module_name, file_label, "COI_pvec_surface", ERR_mild_internal, 0, "Unrecognised surface $node\n",
                   static_cast<void*>(surface));
        return false;
    }
}

}  // namespace

bool COI_pvec_surface(svec* out, vector point, node* surface)
{
    out->pvec = null_vector;
    const bool found = pvec_surface_by_type(out, point, surface, RES_linear());
    if (!found) *out = null_svec;
    return found;
}

bool COI_svec_valid_region(svec* s)
{
    const int type = s->surface == nullptr ? 0 : DS_node_type(s->surface);
    switch (type) {
    case PLANE_nt:
    case CYLINDER_nt:
    case CONE_nt:
    case SPHERE_nt:
    case TORUS_nt:
    case PIPE_nt:
    case BLEND_BOUND_nt:
    case PARASURF_nt:
    case SWEPT_SURF_nt:
    case SPUN_SURF_nt:
    case CPS_nt:
    case PE_SURF_nt:
    case B_SURFACE_nt: return true;
    case OFFSET_SURF_nt: {
        const node* underlying = reinterpret_cast<const OFFSET_SURF_s*>(s->surface)->surface;
        if (underlying == nullptr || DS_node_type(underlying) != BLENDED_EDGE_nt) return true;
        [[fallthrough]];
    }
    case BLENDED_EDGE_nt: {
        const int answer = QSU_parameterise_svec(s);
        return answer != 1 && answer != 2;
    }
    default:
        ERR_report(module_name, file_label, "COI_svec_valid_region", ERR_mild_internal, 0,
                   "Unrecognised surface $node\n", static_cast<void*>(s->surface));
        return true;
    }
}
