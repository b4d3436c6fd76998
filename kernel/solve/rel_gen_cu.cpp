// REL_GEN_CU: moving a point onto a curve that has no closed form, with the
// general solver on the curve's parameter (the orthogonal projection,
// relation 2). A projection that comes back singular (the target at a
// centre of curvature, where the Jacobian vanishes) is solved again for
// the singular foot point, except on PE curves. Every solver outcome maps
// onto one `REL_to_curve` code; an outcome the curve relaxation never
// expects is reported once and becomes `REL_cu_fail`.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

// Folds the general solver's outcomes into the codes a curve caller knows. Slow convergence is
// reported as unstable, and a stop by an external routine counts as a failure. `file` and
// `routine` name the caller in the report, since both projection routines share this mapping.
int curve_code(int general, const char* file, const char* routine)
{
    switch (general) {
    case REL_gen_converged_normally: return REL_cu_converged_normally;
    case REL_gen_slow_convergence:
    case REL_gen_unstable: return REL_cu_unstable;
    case REL_gen_singular: return REL_cu_singular;
    case REL_gen_left_region: return REL_cu_left_region;
    case REL_gen_hit_boundary: return REL_cu_hit_boundary;
    case REL_gen_loose_failed: return REL_cu_loose_failed;
    case REL_gen_stopped_by_ext:
    case REL_gen_fail: return REL_cu_fail;
    default:
        ERR_report("REL", file, routine, ERR_mild_internal, 0, "invalid return $d", general);
        return REL_cu_fail;
    }
}

// Snaps each component below `RES_small` to exactly zero, one at a time, so that rounding noise
// does not count as a direction in the products taken afterwards.
vector zeroed(vector d)
{
    if (std::fabs(d.x) < RES_small) d.x = 0.0;
    if (std::fabs(d.y) < RES_small) d.y = 0.0;
    if (std::fabs(d.z) < RES_small) d.z = 0.0;
    return d;
}

// The crossing of a ray fired along the sweep with a swept surface's
// section: C(u) = P + t s/|s|, so that P = C(u) + v s with v = -t/|s|.
struct sweep_crossing {
    double u;
    double v;
    // With a unit direction along a sweep of length 2 this is 1 * 2 / 4 = 0.5. A crossing at line
    // parameter 3 then lies 1.5 sweeps from P, and v is -1.5 because v leads from the section back
    // to P.
    double sweeps_per_line_unit;  // the line's direction measured in sweeps
};

// P = C(u) + v sweep, where the line from P meets the section at C(u).
int take_sweep_crossing(void* data, int kind, int, const cvec* crossings, const double* line_parameters)
{
    auto* found = static_cast<sweep_crossing*>(data);
    // A crossing of another kind is not recorded, so `u` keeps its NULL_DOUBLE and the caller can
    // tell that nothing was found.
    if (kind != 1) return 2;
    found->u = crossings[0].t;
    found->v = -line_parameters[0] * found->sweeps_per_line_unit;
    return 0;
}

}  // namespace

// Projects the target held in `record` and returns whether `out` holds a result. `code` is set on
// every path, and a true return can come with a code other than normal convergence, such as a
// boundary hit.
bool REL__gen_cu(cvec* out, int* code, int control, const interval* region, REL_cu_est_s* record, int parm_data_flag)
{
    node* curve = record->curve;
    // The estimate is already the answer, so its point and parameter are passed on and no solver
    // runs.
    if (record->solution) {
        QCU_set_cvec(out, curve, record->estimate_pvec, record->parm);
        *code = REL_cu_converged_normally;
        return true;
    }
    REL_gen_workspace ws;
    REL_init_gen_workspace(&ws);
    REL_eval_set set{};
    REL_gen_header header{};
    REL_gen_setup_external(&set, &header, REL_rel_cu_ortho);
    node* geometry[REL_max_entities] = {curve, nullptr, nullptr};
    const double starts[1] = {record->parm};
    REL_cu_parm_data parms;
    REL_init_cu_parm_data(&parms, starts, region, 0, 1, geometry, parm_data_flag != 0, true);
    double unknowns[REL_max_unknowns];
    int general = REL_gen_fail;
    bool found = REL_general(out, nullptr, &general, unknowns, &ws, &header, starts, geometry, &parms, record, &set,
                             control, REL_iteration_cap, false);
    // The solver stopped at the end of the range. The parameter is clamped into the box and the
    // curve evaluated again there, so that point and parameter agree; the code still says that the
    // boundary was hit.
    if (general == REL_gen_hit_boundary) {
        double t = unknowns[0];
        REL_clamp_parm(&t, parms.parm[0].boundary.low, parms.parm[0].boundary.high);
        found = REL__get_cvec(out, nullptr, curve, t, 0);
        if (!found) {
            ERR_report("REL", "REL_GEN_CU", "REL__gen_cu", ERR_mild_internal, 0, "failed to parameterise boundary cvec");
            *code = REL_cu_fail;
            return false;
        }
    } else if (general == REL_gen_singular && DS_node_type(curve) != PE_CURVE_nt) {
        // The second solve gets a fresh workspace, because the first one still carries the flags
        // and sums of the singular attempt. It begins again from `starts`, not from where the
        // first solve ended.
        REL_gen_workspace again;
        REL_init_gen_workspace(&again);
        REL_eval_set singular{};
        REL_init_externals(&singular, REL_cu_singular_evals, nullptr, nullptr, REL_cu_singular_check);
        REL_gen_header one{};
        REL_init_gen_header(&one, 1, 1, 1, NULL_DOUBLE);
        int second = REL_gen_fail;
        found = REL_general(out, nullptr, &second, unknowns, &again, &one, starts, geometry, &parms, record, &singular,
                            control, REL_iteration_cap, false);
        // Only normal convergence of the second solve changes the code. After any other outcome
        // the caller still sees singular, while `found` is the answer of the second solve.
        if (second == REL_gen_converged_normally) general = REL_gen_converged_normally;
    }
    *code = curve_code(general, "REL_GEN_CU", "REL__gen_cu");
    return found;
}

// Projects `point` from a given start without a region. The solver's own answer is not used for
// `out`: the curve is evaluated again at the final parameter and the foot is tested here. A false
// return can come with a converged code, so callers must look at both.
bool REL__paracurve(cvec* out, int* code, node* curve, vector point, double start)
{
    REL_cu_est_s record;
    REL_init_cu_est(&record, curve, nullptr, point, point, start, REL_no_chart_index, nullptr, 2, false);
    REL_gen_workspace ws;
    REL_init_gen_workspace(&ws);
    REL_eval_set set{};
    REL_gen_header header{};
    REL_gen_setup_external(&set, &header, REL_rel_cu_ortho);
    node* geometry[REL_max_entities] = {curve, nullptr, nullptr};
    const double starts[1] = {start};
    REL_cu_parm_data parms;
    REL_init_cu_parm_data(&parms, starts, nullptr, 0, 1, geometry, false, true);
    double unknowns[REL_max_unknowns];
    int general = REL_gen_fail;
    cvec solved{};
    REL_general(&solved, nullptr, &general, unknowns, &ws, &header, starts, geometry, &parms, &record, &set, 0,
                REL_iteration_cap, false);
    if (general == REL_gen_fail) {
        *code = REL_cu_fail;
        return false;
    }
    *code = curve_code(general, "REL_PARACURVE", "REL__paracurve");
    cvec at{};
    vector d[2];
    const int status = QCU_cvec_at_parm(&at, d, 1, unknowns[0], curve);
    if (status == 1 || status == 4) {
        *code = REL_cu_fail;
        return false;
    }
    // At the end of a curve the offset need not be square to the tangent, so a boundary hit skips
    // the test.
    if (general != REL_gen_hit_boundary) {
        const vector offset = zeroed(point - d[0]);
        const vector T = zeroed(d[1]);
        const double along = dot(offset, T);
        const bool on = dot(offset, offset) <= RES_linear_squared();
        // Tests |offset . T| / |T| against the linear resolution in squared form, without a
        // division. A vanishing tangent gives 0 > 0 and passes. With T = (2,0,0) and offset
        // (0.5,3,0), `along` is 1 and the distance tested is 0.5.
        if (!on && along * along > RES_linear_squared() * dot(T, T)) return false;
    }
    QCU_set_cvec(out, curve, d[0], unknowns[0]);
    return true;
}

// Makes a single Newton step from `*t` with the same relation and setup as the full projection.
// `*t` is overwritten whatever the result, so a caller that may reject the step must keep its old
// value.
int REL_cu_one_NR_iter(double* t, node* curve, vector point)
{
    REL_cu_est_s record;
    REL_init_cu_est(&record, curve, nullptr, point, point, *t, REL_no_chart_index, nullptr, 2, false);
    REL_gen_workspace ws;
    REL_init_gen_workspace(&ws);
    REL_eval_set set{};
    REL_gen_header header{};
    REL_gen_setup_external(&set, &header, REL_rel_cu_ortho);
    node* geometry[REL_max_entities] = {curve, nullptr, nullptr};
    const double starts[1] = {*t};
    REL_cu_parm_data parms;
    REL_init_cu_parm_data(&parms, starts, nullptr, 0, 1, geometry, false, true);
    double unknowns[REL_max_unknowns] = {*t};
    const int result = REL__one_NR_iter(unknowns, &ws, &header, starts, geometry, &parms, &record, &set);
    *t = unknowns[0];
    return result;
}

// Returns 1 with both parameters set, or 3 with `parms` untouched. It works only for a ray
// parallel to the sweep, which meets the surface along a whole line and so is traced back to the
// section curve.
int REL_swept_parm_estimate(const REL_ray* ray, node* swept, double parms[2])
{
    const auto* surface = reinterpret_cast<const SWEPT_SURF_s*>(swept);
    const vector sweep = surface->sweep;
    const vector c = zeroed(cross(ray->direction, sweep));
    // The squared limit 1e-22 means a cross product no longer than 1e-11. It grows with the length
    // of the sweep, so it is not a pure angle.
    if (dot(c, c) > 1e-22) return 3;
    sweep_crossing found{NULL_DOUBLE, NULL_DOUBLE, dot(ray->direction, sweep) / dot(sweep, sweep)};
    const REL_crossing_callback callback{take_sweep_crossing, &found};
    const REL_ray_tolerance tolerance{RES_linear(), true};
    // A zero return alone does not prove that a crossing was stored, since the callback may have
    // turned it down; hence the second test on `u`.
    if (REL_est_parm_on_b_curve(&callback, ray, reinterpret_cast<node*>(surface->section), &tolerance) != 0 ||
        found.u == NULL_DOUBLE)
        return 3;
    parms[0] = found.u;
    parms[1] = found.v;
    return 1;
}
