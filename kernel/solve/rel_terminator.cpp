// The terminator hunter: where an intersection curve ends or crosses itself
// (a branch point) or shrinks to an isolated common point of two surfaces.
//
// At the current point the two surfaces are represented together as a
// conic in a plane (their intersection to second order); the conic's
// centre is the next estimate, and the hunt stops when the centre no
// longer moves. A crossing-lines conic is a branch point, a point conic an
// isolated point. At a found terminator one hvec is relaxed on each branch
// leaving it. Tangential contacts and estimates near the edges of a
// surface's parameter space have searches of their own
// (rel_terminator_tangential.cpp).
//
// Invariants:
// - the surfaces' "REL_range" ephemerals are set aside from the start of a
//   hunt to its end and come back on every exit, an unwind included;
// - every loop is bounded: 20 iterations, 10 (20) attempts per branch;
// - branch arrays are temporary blocks (class 2) that the caller owns.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"
#include "kernel/base/pth.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <optional>

namespace {

constexpr const char* module_name = "REL";
constexpr const char* file_label = "REL_TERMINATOR_HUNTER";
constexpr const char* hunter_name = "REL_terminator_hunter";
constexpr int max_iterations = 20;
constexpr int rel_range_lock = 38;

int type_of(const node* n) { return n == nullptr ? 0 : DS_node_type(n); }

struct previous_step {
    hvec start;
    int code;
    bool stale[2];
    hvec output;
};

// One hunt: the caller's request and what the hunt has reached.
struct hunt_state {
    REL_terminator_s* result;
    node* surface[2];
    hvec estimate;
    double radius;
    bool want_branches;
    vector direction;
    bool allow_recovery;
    int state;
    bool stale[2];
    bool recovery_run;
    const REL_hunt_steps* steps;
};

bool radius_given(const hunt_state& h) { return h.radius != NULL_DOUBLE; }

enum class analysis { found, failed, open };

void report_final(const char* message)
{
    ERR_report(module_name, file_label, hunter_name, ERR_mild_internal, 0, message);
}

// The conic at `at` with its class in mode 1; false (reported, state 3)
// when it cannot be made or its class status is not 0.
bool conic_for_analysis(REL_conic_picture* picture, hunt_state& h, const hvec& at, bool stale_1, bool stale_2)
{
    if (!REL_represent_conic(picture, h.surface[0], h.surface[1], at, stale_1, stale_2, 1)) {
        report_final("Failure to represent as conic on final iteration");
        h.state = REL_hunt_conic_failed;
        return false;
    }
    if (picture->status != 0) {
        report_final("Failure to find conic centre on final iteration");
        h.state = REL_hunt_conic_failed;
        return false;
    }
    return true;
}

bool on_both_surfaces(const hunt_state& h, vector p)
{
    return pvec_relaxes_to_surface(p, h.surface[0], true) && pvec_relaxes_to_surface(p, h.surface[1], true);
}

void null_stale_parameters(hvec* terminator, const bool stale[2])
{
    for (int side = 0; side < 2; ++side)
        if (stale[side]) terminator->u[side] = terminator->v[side] = NULL_DOUBLE;
}

bool has_blend_boundary(const hunt_state& h)
{
    return type_of(h.surface[0]) == BLEND_BOUND_nt || type_of(h.surface[1]) == BLEND_BOUND_nt;
}

// Stores the terminator and, when asked, its branches from the branch
// points; the state becomes 0 (1 with a failed branch) when the terminator
// is on both surfaces or has a branch.
bool conclude(hunt_state& h, const hvec& terminator, bool on_both, const vector* points, int n_points,
              REL_branch_variant variant, int step_code)
{
    h.result->hvec = terminator;
    h.result->n_branches = 0;
    h.result->branches = nullptr;
    bool branch_failed = false;
    if (h.want_branches) {
        bool along_direction = false;
        branch_failed = REL_relax_branches(h.result, terminator, points, n_points, h.surface[0], h.surface[1],
                                           on_both, h.direction, step_code, variant, &along_direction);
        if (variant != REL_branch_variant::cycle && h.result->n_branches >= 2 && has_blend_boundary(h))
            check_branch_hvecs(h.result->branches, h.result->n_branches, terminator, h.surface[0], h.surface[1],
                               on_both);
    }
    if (on_both || (h.want_branches && h.result->n_branches > 0)) {
        if (branch_failed) h.state = REL_hunt_found_branch_failed;
        else if (h.state != REL_hunt_found_branch_failed) h.state = REL_hunt_found;
        return true;
    }
    return false;
}

// The final analysis at a converged centre (codes 0 and 2).
analysis final_analysis(hunt_state& h, const hvec& output, int step_code)
{
    REL_conic_picture picture{};
    if (!conic_for_analysis(&picture, h, output, h.stale[0], h.stale[1])) return analysis::failed;
    vector raw = null_vector;
    vector points[4];
    int n_points = 0;
    const hvec centre = get_conic_centre(&h.stale[0], &h.stale[1], &raw, &n_points, points, picture, output,
                                         h.surface[0], h.surface[1], h.want_branches);
    if (vector_is_null(centre.pvec) || !REL_within_linear(centre.pvec, output.pvec)) {
        report_final("Conic centre did not converge on final iteration");
        h.state = REL_hunt_conic_failed;
        return analysis::failed;
    }
    // Confirm the centre by a second conic there (its centre computed on
    // copies of the flags).
    hvec terminator = output;
    REL_conic_picture again{};
    if (REL_represent_conic(&again, h.surface[0], h.surface[1], centre, h.stale[0], h.stale[1], 1) &&
        again.status == 0) {
        bool copy_1 = h.stale[0], copy_2 = h.stale[1];
        vector raw_again = null_vector;
        int none = 0;
        const hvec second = get_conic_centre(&copy_1, &copy_2, &raw_again, &none, nullptr, again, centre,
                                             h.surface[0], h.surface[1], false);
        if (!vector_is_null(second.pvec) && REL_within_linear(second.pvec, centre.pvec)) terminator = centre;
    }
    const bool on_both = on_both_surfaces(h, terminator.pvec);
    null_stale_parameters(&terminator, h.stale);
    terminator.tangent = null_vector;
    terminator.t = NULL_DOUBLE;
    return conclude(h, terminator, on_both, points, n_points, REL_branch_variant::final, step_code) ? analysis::found
                                                                                                 : analysis::open;
}

// The analysis of a two-point cycle: the conic at the caller's estimate,
// its centre placed relative to the last output.
void cycle_analysis(hunt_state& h, const hvec& last_output)
{
    REL_conic_picture picture{};
    if (!conic_for_analysis(&picture, h, h.estimate, false, false)) return;
    vector raw = null_vector;
    vector points[4];
    int n_points = 0;
    hvec centre = get_conic_centre(&h.stale[0], &h.stale[1], &raw, &n_points, points, picture, last_output,
                                   h.surface[0], h.surface[1], h.want_branches);
    if (vector_is_null(centre.pvec) || !REL_within_linear(centre.pvec, last_output.pvec)) {
        report_final("Conic centre did not converge on final iteration");
        h.state = REL_hunt_conic_failed;
        return;
    }
    REL_two_su_est_s estimates{};
    REL_est_parms_on_surface(&estimates.first, h.surface[0], centre.pvec, 0, NULL_DOUBLE);
    REL_est_parms_on_surface(&estimates.second, h.surface[1], centre.pvec, 0, NULL_DOUBLE);
    svec first{}, second{};
    int result = -1;
    if (REL_to_two_surfaces(&first, &second, &result, REL_orthogonal, &estimates) &&
        (result == REL_two_su_converged_normally || result == REL_two_su_hit_boundary)) {
        centre.pvec = 0.5 * (first.pvec + second.pvec);
        centre.u[0] = first.u;
        centre.v[0] = first.v;
        centre.u[1] = second.u;
        centre.v[1] = second.v;
        // The parameters now belong to this point.
        h.stale[0] = h.stale[1] = false;
    } else {
        ERR_report(module_name, file_label, hunter_name, ERR_warning, 0, "REL to two surfaces failed");
    }
    const bool on_both = on_both_surfaces(h, centre.pvec);
    null_stale_parameters(&centre, h.stale);
    centre.tangent = null_vector;
    centre.t = NULL_DOUBLE;
    conclude(h, centre, on_both, points, n_points, REL_branch_variant::cycle, 0);
}

// The analysis after a stall: the last step hardly moved.
void stall_analysis(hunt_state& h, const previous_step& previous)
{
    if (radius_given(h) &&
        REL_distance(previous.start.pvec, h.estimate.pvec) > 1.5 * h.radius + RES_linear())
        return;
    if (previous.code != 0 && previous.code != 2) return;
    REL_conic_picture picture{};
    if (!REL_represent_conic(&picture, h.surface[0], h.surface[1], previous.start, previous.stale[0],
                             previous.stale[1], 1) ||
        picture.frame.kind != 1 || picture.status != 0)
        return;
    vector points[4];
    int n_points = 0;
    if (h.want_branches) get_branches(&n_points, points, picture, previous.start, h.surface[0], h.surface[1]);
    const bool on_both = on_both_surfaces(h, previous.start.pvec);
    hvec terminator = previous.start;
    null_stale_parameters(&terminator, previous.stale);
    terminator.tangent = null_vector;
    terminator.t = NULL_DOUBLE;
    conclude(h, terminator, on_both, points, n_points, REL_branch_variant::stall, previous.code);
}

// Start parameters of a parametric surface: false when its relaxation
// fails.
bool start_parameters(hunt_state& h, hvec* current, int side)
{
    node* surface = h.surface[side];
    if (current->u[side] != NULL_DOUBLE || !QSU_parametric_by_type(surface)) return true;
    REL_su_est_s estimate{};
    REL_est_parms_on_surface(&estimate, surface, current->pvec, 0, NULL_DOUBLE);
    svec on{};
    int status = 0;
    if (!REL_to_surface(&on, &status, REL_orthogonal, &estimate)) return false;
    current->u[side] = on.u;
    current->v[side] = on.v;
    return true;
}

// A hunt about to end with state 2 or 3 goes, once per call and with
// recovery allowed, to the recovery search. True when it gave a new start
// and left the state at 2 or 3: the hunt restarts from that start with the
// previous step forgotten; otherwise the hunt ends as the search left it.
bool recover(hunt_state& h, hvec* current, hvec* earlier, previous_step* previous)
{
    if ((h.state != REL_hunt_not_found && h.state != REL_hunt_conic_failed) || !h.allow_recovery || h.recovery_run)
        return false;
    h.recovery_run = true;
    hvec start = REL_null_hvec();
    if (!h.steps->recover(&start, &h.state, h.result, h.surface[0], h.surface[1], h.estimate, h.want_branches,
                          h.radius, true, true) ||
        (h.state != REL_hunt_not_found && h.state != REL_hunt_conic_failed))
        return false;
    *earlier = *current;
    *current = start;
    *previous = {REL_null_hvec(), 6, {false, false}, REL_null_hvec()};
    return true;
}

// The iterations of the hunt (steps 3 to 7).
void iterate(hunt_state& h)
{
    hvec current = h.estimate;
    hvec earlier = h.estimate;
    if (!start_parameters(h, &current, 0) || !start_parameters(h, &current, 1)) return;
    previous_step previous{REL_null_hvec(), 6, {false, false}, REL_null_hvec()};
    const double linear = RES_linear();
    bool exhausted = true;
    for (int iteration = 0; iteration < max_iterations; ++iteration) {
        bool end = false;
        hvec output{};
        vector raw = null_vector;
        bool hyperbola = false;
        const bool start_stale[2] = {h.stale[0], h.stale[1]};
        const int code =
            h.steps->step(&output, &raw, &hyperbola, &h.stale[0], &h.stale[1], h.surface[0], h.surface[1], current);
        if (code == 6) {
            end = true;
        } else if (code == 5 && !h.allow_recovery) {
            h.state = REL_hunt_tangential;
            end = true;
        } else {
            previous = {current, code, {start_stale[0], start_stale[1]}, output};
            const double dL = REL_distance(raw, h.estimate.pvec);
            const double step = REL_distance(current.pvec, output.pvec);
            if (radius_given(h) &&
                ((dL - 1.5 * h.radius > 0.0 && dL - 1.5 * h.radius > linear) || dL - h.radius > step)) {
                end = true;
            } else {
                bool as_moving = code <= 3;
                if ((code == 0 || code == 2) && step <= linear &&
                    !(radius_given(h) && dL - h.radius > linear) && REL_within_linear(output.pvec, raw)) {
                    as_moving = false;
                    const analysis a = final_analysis(h, output, code);
                    if (a != analysis::open) end = true;
                }
                if (as_moving) {
                    if (step <= linear) {
                        if (hyperbola) {
                            h.result->hyperbolic = 1;
                            h.result->hvec.pvec = raw;
                        }
                        end = true;
                    } else if (REL_within_linear(output.pvec, earlier.pvec) &&
                               (!radius_given(h) || dL <= h.radius)) {
                        end = true;
                        if (code == 0 || code == 2) {
                            h.want_branches = code == 0;
                            cycle_analysis(h, output);
                        }
                    } else {
                        earlier = current;
                        current = output;
                    }
                } else if (code == 4 || code == 5) {
                    if (iteration == 0 && h.allow_recovery)
                        h.state = tangential_terminator(h.result, h.surface[0], h.surface[1], h.estimate,
                                                        h.want_branches, h.estimate.pvec);
                    end = true;
                }
            }
        }
        if (!end) continue;
        if (recover(h, &current, &earlier, &previous)) continue;
        exhausted = false;
        break;
    }
    // A hunt that used all its iterations ends too: it gets the recovery
    // search like any other failing end. A restart then has no iterations
    // left, so the hunt ends with the state the recovery left.
    if (exhausted) recover(h, &current, &earlier, &previous);
    if ((h.state == REL_hunt_not_found || h.state == REL_hunt_conic_failed) && previous.code <= 3 &&
        !vector_is_null(previous.start.pvec) && !vector_is_null(previous.output.pvec) &&
        REL_distance(previous.output.pvec, previous.start.pvec) < 0.5 * linear)
        stall_analysis(h, previous);
}

void widen_by(REL_range_s* range, const REL_terminator_s& result, int side, bool with_branches)
{
    if (range == nullptr) return;
    REL_range_slot* slot = &range->slot[PTH_self()];
    widen_rel_range(slot, result.hvec.u[side], result.hvec.v[side]);
    if (!with_branches || result.branches == nullptr) return;
    for (int i = 0; i < result.n_branches; ++i)
        widen_rel_range(slot, result.branches[i].u[side], result.branches[i].v[side]);
}

}  // namespace

void widen_rel_range(REL_range_slot* slot, double u, double v)
{
    const auto widen = [](interval* working, const interval& extent, double x) {
        if (x == NULL_DOUBLE || working->low == NULL_DOUBLE || working->high == NULL_DOUBLE) return;
        const double span = extent.low == NULL_DOUBLE || extent.high == NULL_DOUBLE ? 0.0 : extent.high - extent.low;
        const double margin = std::fmax(10.0 * RES_linear(), 0.1 * span);
        if (x < working->low + margin) working->low = x - margin;
        if (x > working->high - margin) working->high = x + margin;
    };
    widen(&slot->u_working, slot->u_extent, u);
    widen(&slot->v_working, slot->v_extent, v);
}

int REL_terminator_hunter(REL_terminator_s* result, node* surface_1, node* surface_2, hvec estimate, double radius,
                          bool want_branches, vector direction, bool allow_recovery)
{
    return REL_terminator_hunter(result, surface_1, surface_2, estimate, radius, want_branches, direction,
                                 allow_recovery, REL_hunt_steps{});
}

int REL_terminator_hunter(REL_terminator_s* result, node* surface_1, node* surface_2, hvec estimate, double radius,
                          bool want_branches, vector direction, bool allow_recovery, const REL_hunt_steps& steps)
{
    *result = {REL_null_hvec(), 0, 0, nullptr};
    hunt_state h{result,         {surface_1, surface_2}, estimate,       radius,
                 want_branches,  direction,              allow_recovery, REL_hunt_not_found,
                 {false, false}, false,                  &steps};
    REL_range_s* ranges[2] = {nullptr, nullptr};
    {
        std::optional<REL_hidden_range> hidden[2];
        {
            const PTH_lock_scope lock(rel_range_lock, module_name, hunter_name);
            for (int side = 0; side < 2; ++side) {
                ranges[side] = static_cast<REL_range_s*>(DS_find_ephemeral(h.surface[side], REL_range_eph_class));
                hidden[side].emplace(h.surface[side]);
            }
        }
        iterate(h);
    }
    if (h.state == REL_hunt_found) {
        widen_by(ranges[0], *result, 0, h.want_branches);
        widen_by(ranges[1], *result, 1, h.want_branches);
    }
    return h.state;
}
