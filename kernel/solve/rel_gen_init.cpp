// Set-up of the general relaxation solver: the callback set, the relation
// header, the work record and the parameter data of curve and surface
// unknowns.
//
// Invariants:
// - a callback set always has a residue judge and a recovery: an empty slot
//   gets the default;
// - a cleared work record has both residue sums null, so the first judged
//   sum always counts as a decrease, and its step starts as (1, 0, ...);
// - a bounded unknown's start value lies within its bounds once its
//   parameter data is made.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"
#include "kernel/base/pth.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/qsu.h"

#include <cmath>
#include <cstring>

namespace {

constexpr const char* file_label = "REL_GEN_INIT";

void reset_entry(REL_parm_entry& e)
{
    e.start = NULL_DOUBLE;
    e.pe = false;
    e.step_limited = false;
    e.step_limit = NULL_DOUBLE;
    e.scale = NULL_DOUBLE;
    e.freeze_on_huge_step = false;
    e.closed = false;
    e.periodic = false;
    e.boundary_given = false;
    e.boundary = null_interval;
    e.range = null_interval;
    e.period = NULL_DOUBLE;
}

void reset_parm_data(REL_cu_parm_data* parms)
{
    for (REL_parm_entry& e : parms->parm) reset_entry(e);
    parms->region_flag = false;
    parms->region = nullptr;
}

// The null result matters to callers, which use it to tell an unbounded range from one that has a
// length to scale limits by.
double length_of(interval range)
{
    if (range.low == NULL_DOUBLE || range.high == NULL_DOUBLE) return NULL_DOUBLE;
    return std::fabs(range.high - range.low);
}

double start_of(const double* starts, int j) { return starts == nullptr ? NULL_DOUBLE : starts[j]; }

// Moves a set start value onto the nearer bound when it lies outside.
void pull_start_into_bounds(REL_parm_entry& e)
{
    if (e.start == NULL_DOUBLE) return;
    REL_clamp_parm(&e.start, e.boundary.low, e.boundary.high);
}

// Looks through one offset layer to the surface below. Anything but a B-surface answers false, so
// freezing on a huge step can apply to B-surfaces and their offsets alone.
bool is_degree_one(node* surface, bool u_direction)
{
    node* under = surface;
    if (DS_node_type(under) == OFFSET_SURF_nt) under = reinterpret_cast<OFFSET_SURF_s*>(under)->surface;
    if (under == nullptr || DS_node_type(under) != B_SURFACE_nt) return false;
    const auto* b = reinterpret_cast<const B_SURFACE_s*>(under);
    return (u_direction ? QSU_b_surf_u_degree(b) : QSU_b_surf_v_degree(b)) == 1;
}

// The calling thread's working intervals of the surface, when both its u
// and v low ends are set.
const REL_range_slot* working_range_of(node* surface)
{
    const auto* range = static_cast<const REL_range_s*>(DS_find_ephemeral(surface, REL_range_eph_class));
    if (range == nullptr) return nullptr;
    const REL_range_slot& slot = range->slot[PTH_self()];
    if (slot.u_working.low == NULL_DOUBLE || slot.v_working.low == NULL_DOUBLE) return nullptr;
    return &slot;
}

void report_classification_failure()
{
    ERR_report("REL", file_label, "REL_init_su_parm_data", ERR_warning, 0, "probably classification failure");
}

}  // namespace

// With no evaluator the set is still filled in but false is returned, so callers must test the
// result before using it. Unlike the judge and the recovery, check gets no default and may stay
// null.
bool REL_init_externals(REL_eval_set* set, REL_evals_fn evals, REL_residue_fn simple_residue,
                        REL_recover_fn recover, REL_check_fn check)
{
    set->evals = evals;
    set->simple_residue = simple_residue != nullptr ? simple_residue : REL_default_residue;
    set->recover = recover != nullptr ? recover : REL_default_recover;
    set->check = check;
    if (evals == nullptr) {
        ERR_report("REL", file_label, "REL_init_externals", ERR_mild_internal, 0, "missing evaluation function");
        return false;
    }
    return true;
}

bool REL_init_gen_header(REL_gen_header* header, int equations, int entities, int unknowns, double radius)
{
    header->equations = equations;
    header->entities = entities;
    header->unknowns = unknowns;
    header->free_unknowns = unknowns;
    header->some_held = false;
    for (bool& h : header->held) h = false;
    for (vector& c : header->centres) c = null_vector;
    // A null radius must stay null and not be squared, because REL__check_region compares with
    // NULL_DOUBLE to see whether spheres apply. The centres start null as well, so the sphere test
    // stays off until the first one is set.
    header->radius_squared = radius == NULL_DOUBLE ? NULL_DOUBLE : radius * radius;
    return true;
}

bool REL_init_gen_workspace(REL_gen_workspace* ws)
{
    // Clearing must come first, as the null sums and the unit step written below would be lost
    // otherwise. It also resets stalled_once; a solve that reused an uncleared record could start
    // with its single stall already spent.
    std::memset(static_cast<void*>(ws), 0, sizeof(*ws));
    // The first step computation copies this (1, 0, ...) into the previous
    // step; the sums start null so that the first judged sum is a decrease.
    ws->step[0] = 1.0;
    ws->previous_sum = NULL_DOUBLE;
    ws->current_sum = NULL_DOUBLE;
    return true;
}

// Starts, region and parms are indexed by unknown, curves by position in the call: with first 2,
// the second curve fills parm[3] from starts[3]. Passing init as false keeps the entries of other
// unknowns, so several calls can build one record. The region is kept as a pointer and must
// outlive parms.
bool REL_init_cu_parm_data(REL_cu_parm_data* parms, const double* starts, const interval* region, int first,
                           int n_curves, node* const* curves, bool extend, bool init)
{
    if (init) reset_parm_data(parms);
    parms->region = region;
    parms->region_flag = region != nullptr;

    for (int k = 0; k < n_curves; ++k) {
        const int j = first + k;
        node* curve = curves[k];
        REL_parm_entry& e = parms->parm[j];

        const int closure = QCU_classify_curve(curve);
        QCU_p_space_class space{};
        QCU_classify_p_space(&space, curve);
        const double scale = QCU_parameter_scale(curve);
        const int type = DS_node_type(curve);

        e.start = start_of(starts, j);
        e.scale = scale;
        e.range = space.range;
        const double L = length_of(space.range);
        e.period = L;
        e.pe = type == PE_CURVE_nt;
        e.closed = closure == 0 || closure == 3;
        e.freeze_on_huge_step = false;  // curve unknowns never freeze

        // Parameter and surface curves may not be followed beyond their natural range unless the
        // caller asks for extension.
        const bool confined = !extend && (type == PE_CURVE_nt || type == SP_CURVE_nt);
        // A periodic curve gets no bounds, since a parameter past one end is still on the curve,
        // but a single step may not exceed one period.
        if (space.end == 0 && L != NULL_DOUBLE) {
            e.periodic = true;
            e.step_limited = true;
            e.step_limit = L;
            e.boundary_given = false;
            e.boundary = null_interval;
        } else if ((space.end == 1 || space.end == 2) && L != NULL_DOUBLE) {
            // A bounded curve may be followed past its ends by four lengths on either side. For
            // the range 0 to 1 the bounds become -4 and 5 and the step limit 5, and a start of 7
            // is moved to 5. A confined or closed curve keeps 0 to 1, so the same start moves to
            // 1.
            e.step_limited = true;
            e.boundary_given = true;
            e.step_limit = 5.0 * L;
            if (confined || e.closed)
                e.boundary = space.range;
            else
                e.boundary = {space.range.low - 4.0 * L, space.range.high + 4.0 * L};
            pull_start_into_bounds(e);
        } else {
            e.step_limited = false;
            e.step_limit = NULL_DOUBLE;
        }
    }
    return true;
}

// Unknowns come in pairs, u then v, for one surface after another. With first 1 and two unknowns,
// parm[1] is u and parm[2] is v of surfaces[0]. As in the curve version, the region is held by
// pointer and init false leaves other entries alone.
bool REL_init_su_parm_data(REL_su_parm_data* parms, const double* starts, const interval* region, int first,
                           int n_unknowns, node* const* surfaces, bool first_flag, bool second_flag, bool init)
{
    if (init) reset_parm_data(parms);
    parms->region = region;
    parms->region_flag = region != nullptr;

    QSU_p_space_info info{};
    double scales[2] = {NULL_DOUBLE, NULL_DOUBLE};
    bool linear[2] = {false, false};
    bool pe[2] = {false, false};
    bool confined = false;
    const REL_range_slot* working = nullptr;

    for (int k = 0; k < n_unknowns; ++k) {
        const int j = first + k;
        const bool is_u = k % 2 == 0;
        node* surface = surfaces[k / 2];
        // The surface is queried once, at its u unknown, and the answers are carried over to the v
        // unknown that follows. The first unknown of a call must therefore be a u.
        if (is_u) {
            const int type = DS_node_type(surface);
            linear[0] = is_degree_one(surface, true);
            linear[1] = is_degree_one(surface, false);
            QSU_p_space_data(&info, surface);
            QSU_parameter_scale(&scales[0], &scales[1], surface);
            // second_flag marks u alone as pe, yet it confines both directions to the natural
            // range.
            pe[0] = type == PE_SURF_nt || second_flag;
            pe[1] = type == PE_SURF_nt;
            confined = type == PE_SURF_nt || first_flag || second_flag;
            working = working_range_of(surface);
        }
        const int d = is_u ? 0 : 1;
        const int start_class = is_u ? info.u_start : info.v_start;
        const int end_class = is_u ? info.u_end : info.v_end;
        const interval natural = is_u ? info.u : info.v;
        const bool closed = is_u ? info.u_closed : info.v_closed;
        const interval limit = working == nullptr ? null_interval : (is_u ? working->u_working : working->v_working);

        REL_parm_entry& e = parms->parm[j];
        const double L = length_of(natural);
        e.start = start_of(starts, j);
        e.range = natural;
        e.period = L;
        e.scale = scales[d];
        e.closed = closed;
        e.pe = pe[d];
        e.freeze_on_huge_step = linear[d];
        e.periodic = false;
        e.boundary_given = false;
        e.step_limited = false;
        e.step_limit = NULL_DOUBLE;
        e.boundary = null_interval;

        // A hard direction is held to its natural ends. Otherwise an end of class 1 is widened by
        // four lengths, while class 3 stays at the natural end in either case.
        const bool hard = confined || closed;
        // The low end.
        if (start_class == 2 || start_class == 4) {
            e.boundary.low = NULL_DOUBLE;
        } else if (start_class == 0) {
            e.periodic = true;
            e.step_limited = true;
            e.step_limit = L;
        } else {
            bool bounded = true;
            if (!hard && start_class != 3) {
                if (start_class == 1) {
                    e.boundary.low = natural.low - 4.0 * L;
                } else {
                    // A warning only: the low end stays open, the variable
                    // is still ranged.
                    report_classification_failure();
                    bounded = false;
                }
            } else {
                e.boundary.low = natural.low;
            }
            // A working interval can tighten the bound but not loosen it. For a natural range 0 to
            // 2 the widened low end is -8; a working low of -3 raises it to -3, and one of -20
            // changes nothing.
            if (bounded && limit.low != NULL_DOUBLE && limit.low > e.boundary.low) e.boundary.low = limit.low;
            e.boundary_given = true;
            e.step_limited = true;
            e.step_limit = 5.0 * L;
        }
        // The high end.
        if (end_class == 2 || end_class == 4 || end_class == 0) continue;
        if (!hard && end_class != 3) {
            if (end_class == 1) {
                e.boundary.high = natural.high + 4.0 * L;
            } else {
                report_classification_failure();
                // An unclassified high end withdraws the limits altogether, including a low bound
                // set just above, whereas an unclassified low end leaves the variable ranged.
                e.periodic = false;
                e.boundary_given = false;
                e.step_limited = false;
                e.step_limit = NULL_DOUBLE;
                e.boundary = null_interval;
                continue;
            }
        } else {
            e.boundary.high = natural.high;
        }
        if (limit.high != NULL_DOUBLE && limit.high < e.boundary.high) e.boundary.high = limit.high;
        e.boundary_given = true;
        e.step_limited = true;
        e.step_limit = 5.0 * L;
        pull_start_into_bounds(e);
    }
    return true;
}

// A box replaces the earlier boundary outright, even when it is wider, so this must run after the
// parameter data is made, which would overwrite it. Boxes are matched to unknowns from parm[0] on.
void REL_bound_by_boxes(REL_su_parm_data* parms, const interval* boxes, int n)
{
    if (boxes == nullptr) return;
    for (int i = 0; i < n; ++i) {
        const interval b = boxes[i];
        // A box with both ends null leaves its unknown untouched, but one with a single end set is
        // applied as it stands.
        if (b.low == NULL_DOUBLE && b.high == NULL_DOUBLE) continue;
        REL_parm_entry& e = parms->parm[i];
        e.boundary = b;
        e.boundary_given = true;
        // A periodic unknown that has been given a box is treated as bounded from here on.
        e.periodic = false;
    }
}
