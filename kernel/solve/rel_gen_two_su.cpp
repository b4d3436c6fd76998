// REL_GEN_TWO_SU: moving a point onto the intersection of two surfaces by
// the general method. The method chooser classifies the pair; two implicit
// surfaces and an implicit surface with its silhouette go to the special
// routines, blended edges on intersection spines first to their own
// special cases, and every pair with a parametric surface to the general
// solver with a two-surface relation in the parametric surfaces'
// parameters: `xxxx_parm` (one parametric surface, entity 1, the other
// surface entity 0) or `parm_parm` (both parametric).
//
// Invariants:
// - the caller's estimates, parameter boxes and outputs are taken into
//   entity order (the chooser's swap) and handed back through it, so each
//   output belongs to the caller's surface of the same place;
// - a parameter box bounds its unknowns: a solve that leaves it is solved
//   again held on the bound it passed, with the hit-boundary code;
// - a bounding sphere of radius r holds both entity points within r of
//   the caller's first point to relax from; a null radius tests nothing;
// - every answer writes the code, an unsuitable pair included.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"
#include "kernel/facet/sil.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/res.h"

namespace {

constexpr const char* file_label = "REL_GEN_TWO_SU";

int code_of_general(int general, const char* routine)
{
    switch (general) {
    case REL_gen_converged_normally: return REL_two_su_converged_normally;
    case REL_gen_converged_loosely: return REL_two_su_converged_loosely;
    case REL_gen_slow_convergence:
    case REL_gen_unstable: return REL_two_su_unstable;
    case REL_gen_singular: return REL_two_su_singular;
    case REL_gen_left_region: return REL_two_su_left_region;
    case REL_gen_hit_boundary: return REL_two_su_hit_boundary;
    case REL_gen_loose_failed: return REL_two_su_loose_failed;
    case REL_gen_stopped_by_ext:
    case REL_gen_fail: return REL_two_su_fail;
    default:
        ERR_report("REL", file_label, routine, ERR_mild_internal, 0, "invalid return $d", general);
        return REL_two_su_fail;
    }
}

// A special case's answer (the curve numbering plus 9) as a two-surface
// code; 9 (not handled) stays 9.
int code_of_special(int special)
{
    if (special >= 0 && special <= 6) return special;
    if (special == 7) return REL_two_su_loose_failed;
    return REL_two_su_fail;
}

vector start_point_of(const REL_su_est_s& estimate)
{
    return vector_is_null(estimate.estimate_pvec) ? estimate.relax_pvec : estimate.estimate_pvec;
}

// One solve in entity order: the two estimates, the parameter boxes of the
// parametric unknowns (null for none) and the outputs.
struct two_su_problem {
    REL_su_est_s estimates[2];
    interval boxes[4];
    bool boxed;
    svec outputs[2];
    double sq_radius;  // null: no bounding sphere
    vector centre;     // of the bounding sphere
};

void set_sphere(REL_gen_header* header, const two_su_problem& p)
{
    header->radius_squared = p.sq_radius;
    if (p.sq_radius == NULL_DOUBLE) return;
    header->centres[0] = p.centre;
    header->centres[1] = p.centre;
}

// The general solver on a set-up relation, then, when it hit a parameter
// boundary, the solve held on the bound passed; the code from the first
// solve. `first_with_unknowns` is the first entity whose output carries
// parameters.
bool general_solve(two_su_problem* p, int* code, REL_eval_set* set, REL_gen_header* header, REL_su_parm_data* parms,
                   const double* starts, node** geometry, int check_flag, REL_evals_fn boundary_evals,
                   int first_with_unknowns, const char* routine)
{
    REL_gen_workspace ws;
    REL_init_gen_workspace(&ws);
    double unknowns[REL_max_unknowns];
    int general = REL_gen_fail;
    bool found = REL_general(nullptr, p->outputs, &general, unknowns, &ws, header, starts, geometry, parms,
                             p->estimates, set, check_flag, REL_iteration_cap, false);
    double clamped[REL_max_unknowns];
    if (general == REL_gen_hit_boundary && REL_clamp_parms(clamped, unknowns, header, parms) != NULL_INT) {
        REL_eval_set boundary{};
        REL_init_externals(&boundary, boundary_evals, nullptr, nullptr, nullptr);
        REL_bdry_rel_data data{set, p->estimates, {}, NULL_INT, 0};
        const REL_bdry_output_list list{geometry, 0, first_with_unknowns, 1};
        double held[REL_max_unknowns];
        found = REL_gen_parm_on_boundary(p->outputs, held, unknowns, header, parms, &boundary, &data, &list) ==
                REL_gen_parm_converged_normally;
    }
    *code = code_of_general(general, routine);
    return found;
}

namespace methods {

// Entity 0 used through its function (distance, silhouette condition or
// blend-boundary function), entity 1 parametric with its two unknowns.
bool xxxx_parm(two_su_problem* p, int* code, int check_flag, int relation, bool parm_data_flag)
{
    REL_eval_set set{};
    REL_gen_header header{};
    *code = REL_two_su_fail;
    if (!REL_gen_setup_external(&set, &header, relation)) return false;
    set_sphere(&header, *p);
    node* geometry[REL_max_entities] = {p->estimates[0].surface, p->estimates[1].surface, nullptr};
    const double starts[2] = {p->estimates[1].parms[0], p->estimates[1].parms[1]};
    REL_su_parm_data parms;
    REL_init_su_parm_data(&parms, starts, nullptr, 0, 2, &geometry[1], parm_data_flag, false, true);
    REL_bound_by_boxes(&parms, p->boxed ? &p->boxes[2] : nullptr, 2);
    return general_solve(p, code, &set, &header, &parms, starts, geometry, check_flag, REL_bdry_evals, 1,
                         "xxxx_parm");
}

// Both surfaces parametric: four unknowns, (u, v) of each in entity order.
bool parm_parm(two_su_problem* p, int* code, int control)
{
    REL_eval_set set{};
    REL_gen_header header{};
    *code = REL_two_su_fail;
    const int relation = control == REL_in_plane ? REL_rel_parm_parm_in_plane : REL_rel_parm_parm_ortho;
    if (!REL_gen_setup_external(&set, &header, relation)) return false;
    set_sphere(&header, *p);
    node* geometry[REL_max_entities] = {p->estimates[0].surface, p->estimates[1].surface, nullptr};
    const double starts[4] = {p->estimates[0].parms[0], p->estimates[0].parms[1], p->estimates[1].parms[0],
                              p->estimates[1].parms[1]};
    REL_su_parm_data parms;
    REL_init_su_parm_data(&parms, starts, nullptr, 0, 4, geometry, false, false, true);
    REL_bound_by_boxes(&parms, p->boxed ? p->boxes : nullptr, 4);
    return general_solve(p, code, &set, &header, &parms, starts, geometry, control, REL_parm_parm_bdry_evals, 0,
                         "parm_parm");
}

}  // namespace methods

// The blended-edge special cases of classes 0 and 1: true with `*handled`
// when one answered (its answer is then the driver's); `*handled` false
// when none applies or the one tried gave up.
bool blend_special_case(bool* handled, two_su_problem* p, int* code, int method, int control)
{
    *handled = false;
    const REL_su_est_s& a = p->estimates[0];
    const REL_su_est_s& b = p->estimates[1];
    int special = 9;
    bool found = false;
    svec* out = p->outputs;
    if (method == impl_impl) {
        if (!REL_blend_on_intersection_spine(a.surface) && !REL_blend_on_intersection_spine(b.surface)) return false;
        const vector P = a.relax_pvec, Q0 = start_point_of(a);
        switch (control) {
        case REL_orthogonal:
            found = REL_blend_impl_impl_ortho(&out[0], &out[1], &special, a.surface, b.surface, P, Q0);
            break;
        case REL_in_plane:
            found = REL_blend_impl_impl_in_plane(&out[0], &out[1], &special, a.surface, b.surface, P, Q0,
                                                 a.plane_normal);
            break;
        case REL_loose:
            found = REL_blend_impl_impl_loose(&out[0], &out[1], &special, a.surface, b.surface, P, Q0,
                                              p->sq_radius);
            break;
        default: return false;
        }
    } else {
        if (!REL_blend_on_intersection_spine(a.surface)) return false;
        if (control != REL_orthogonal && control != REL_in_plane) return false;
        // The parametric surface's boundaries judge the blend's answer.
        node* parametric[1] = {b.surface};
        REL_su_parm_data parms;
        REL_init_su_parm_data(&parms, b.parms, nullptr, 0, 2, parametric, false, false, true);
        REL_bound_by_boxes(&parms, p->boxed ? &p->boxes[2] : nullptr, 2);
        const vector P = b.relax_pvec, Q0 = start_point_of(b);
        if (control == REL_orthogonal)
            found = REL_blend_impl_parm_ortho(&out[0], &out[1], &special, a.surface, b.surface, P, Q0, b.parms[0],
                                              b.parms[1]);
        else
            found = REL_blend_impl_parm_in_plane(&out[0], &out[1], &special, a.surface, b.surface, P, Q0,
                                                 b.parms[0], b.parms[1], b.plane_normal);
        if (special != 9) {
            const double uv[2] = {out[1].u, out[1].v};
            bool below = false;
            for (int i = 0; i < 2; ++i) {
                const REL_parm_entry& e = parms.parm[i];
                if (e.boundary_given && REL_parm_outside_range(&below, uv[i], e.boundary.low, e.boundary.high))
                    special = 9;
            }
        }
    }
    if (special < 0 || special > 8) return false;
    *handled = true;
    *code = code_of_special(special);
    return found;
}

}  // namespace

bool REL__gen_two_su(svec* first, svec* second, int* code, int control, const interval* region, double radius,
                     const REL_su_est_s* estimates)
{
    bool swap = false;
    int chosen = control;
    const int method = REL_choose_two_su_method(&swap, &chosen, estimates[0].surface, estimates[1].surface);
    return REL__two_su_by_method(first, second, code, chosen, region, radius, estimates, method, swap);
}

bool REL__two_su_by_method(svec* first, svec* second, int* code, int control, const interval* region,
                           double radius, const REL_su_est_s* estimates, int method, bool swap)
{
    const int e0 = swap ? 1 : 0;  // the caller's index of entity 0
    two_su_problem p{};
    p.estimates[0] = estimates[e0];
    p.estimates[1] = estimates[1 - e0];
    p.boxed = region != nullptr;
    if (p.boxed)
        for (int k = 0; k < 2; ++k) {
            p.boxes[k] = region[2 * e0 + k];
            p.boxes[2 + k] = region[2 * (1 - e0) + k];
        }
    for (int e = 0; e < 2; ++e)
        QCU_set_svec(&p.outputs[e], p.estimates[e].surface, null_vector, NULL_DOUBLE, NULL_DOUBLE);
    p.sq_radius = radius == NULL_DOUBLE ? NULL_DOUBLE : radius * radius;
    // No caller passes the sphere's centre: it is the point the caller
    // relaxes from.
    p.centre = estimates[0].relax_pvec;

    svec* const outputs[2] = {swap ? second : first, swap ? first : second};
    const auto hand_back = [&] {
        for (int e = 0; e < 2; ++e)
            if (outputs[e] != nullptr) *outputs[e] = p.outputs[e];
    };

    *code = REL_two_su_fail;
    bool found = false;
    if (method == impl_impl || method == impl_parm) {
        bool handled = false;
        found = blend_special_case(&handled, &p, code, method, control);
        if (handled) {
            hand_back();
            return found;
        }
        // A blend answer that was not taken is not handed on.
        for (int e = 0; e < 2; ++e)
            QCU_set_svec(&p.outputs[e], p.estimates[e].surface, null_vector, NULL_DOUBLE, NULL_DOUBLE);
        *code = REL_two_su_fail;
    }

    const REL_su_est_s& a = p.estimates[0];
    switch (method) {
    case impl_impl:
        found = REL__impl_impl(&p.outputs[0], &p.outputs[1], code, a.surface, p.estimates[1].surface, a.relax_pvec,
                               p.sq_radius, start_point_of(a), a.plane_normal, control, RES_linear());
        break;
    case impl_parm:
        found = methods::xxxx_parm(&p, code, control,
                                   control == REL_in_plane ? REL_rel_impl_parm_in_plane : REL_rel_impl_parm_ortho,
                                   false);
        break;
    case impl_silh:
        found = REL__impl_silh(&p.outputs[0], &p.outputs[1], code, a.surface, p.estimates[1].surface, &a, control);
        break;
    case parm_parm: found = methods::parm_parm(&p, code, control); break;
    case silh_parm: {
        const int relation = control == REL_in_plane ? REL_rel_silh_parm_in_plane
                             : control == REL_loose  ? REL_rel_silh_parm_loose
                                                     : REL_rel_silh_parm_ortho;
        // An exact silhouette keeps to the surface's own parameter range.
        const bool exact = SIL_approx_method_of_surface(p.estimates[1].surface) == 0;
        found = methods::xxxx_parm(&p, code, control, relation, exact);
        break;
    }
    case bb_parm:
        found = methods::xxxx_parm(&p, code, control,
                                   control == REL_in_plane ? REL_rel_bb_parm_in_plane : REL_rel_bb_parm_ortho,
                                   false);
        break;
    default:
        ERR_report("REL", file_label, "REL__gen_two_su", ERR_mild_internal, 0, "not a suitable surface combination");
        *code = REL_two_su_fail;
        return false;
    }
    hand_back();
    return found;
}
