// Method choice of whole and region requests: pairs that cannot meet are
// rejected, two pipe-like surfaces (one a blended edge) of a region request
// may take the road through their polyline approximations, and every other
// request pushes its frame and runs the old method (the special-pair
// gateway) or the phased method (the overseer).
//
// Invariants: a rejected pair answers 5 without pushing a frame; both
// surfaces are registered as holders of cached polyline approximations
// while the dispatch runs and withdrawn on every way out; the plain road
// pops the frame it pushed before it returns.
#include "kernel/base/err.h"
#include "kernel/facet/pwl.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_DISPATCH";

// The process-wide two-pipes switch; set between requests only.
int two_pipes_switch = 1;

// Only the node type is looked at. The dispatch asks this of both surfaces and separately asks for
// a blended edge, so a cylinder with a torus passes here and still takes the plain road.
bool pipe_like(node* s)
{
    const int t = DS_node_type(s);
    return t == CYLINDER_nt || t == TORUS_nt || t == BLENDED_EDGE_nt;
}

// Registers both surfaces as holders of cached polylines while it lives.
class cacher_registration {
public:
    // The constructor registers a then b and the destructor withdraws them in reverse, so an early
    // return or an unwinding failure in the dispatch needs no cleanup of its own.
    cacher_registration(node* a, node* b) : a_(a), b_(b)
    {
        PWL_register_as_cacher(a_);
        PWL_register_as_cacher(b_);
    }
    ~cacher_registration()
    {
        PWL_unregister_as_cacher(b_);
        PWL_unregister_as_cacher(a_);
    }
    // Copying is barred because each copy would withdraw the same two registrations again when it
    // died.
    cacher_registration(const cacher_registration&) = delete;
    cacher_registration& operator=(const cacher_registration&) = delete;

private:
    node* a_;
    node* b_;
};

bool parametric_kind(node* s)
{
    const int t = DS_node_type(s);
    return t == SWEPT_SURF_nt || t == SPUN_SURF_nt || t == B_SURFACE_nt;
}

// The pointer refers to the caller's interval, so that interval must outlive the call it is passed
// to. A null range becomes a null pointer, as all four do for a whole request.
const interval* range_or_null(const interval& i) { return interval_is_null(i) ? nullptr : &i; }
}  // namespace

// Returns the old value so that a caller can put it back afterwards. Zero closes the two-pipes
// road and any other value opens it.
int ISS_set_two_pipes(int value)
{
    const int previous = two_pipes_switch;
    two_pipes_switch = value;
    return previous;
}

// Side picks one of the two entries of the blend's surface array, 0 or 1. A missing surface or
// support answers false before any node type is read.
bool ISS_is_blend_support(node* surface, BLENDED_EDGE_s* blend, int side)
{
    node* support = blend->surface[side];
    if (support == nullptr || surface == nullptr) return false;
    // A CPS is matched by its meshes instead of by the surface comparison below. Which mesh
    // matched is of no interest here, so that output is dropped.
    if (DS_node_type(surface) == CPS_nt) {
        int which = 0;
        return COI_cps_meshes_match(&which, surface, support);
    }
    const int c = COI_surface_surface(surface, support);
    return c == 0 || c == 1;
}

bool ISS__must_use_old_method(node* surface_1, node* surface_2)
{
    const int t1 = DS_node_type(surface_1), t2 = DS_node_type(surface_2);
    if (t1 == CPS_nt || t1 == PARASURF_nt || t2 == CPS_nt || t2 == PARASURF_nt)
        ERR_report(module_name, file_label, "ISS__must_use_old_method", ERR_mild_internal, 0,
                   "There is no longer ANY method for CPSs, PARASURFs");
    if (t1 == PE_SURF_nt || t2 == PE_SURF_nt) return true;
    // The type test must come before the cast, as only a blended edge has the support array. Both
    // orders of the pair are tried, so the answer does not depend on which surface comes first.
    auto supported_by = [](node* blend, node* other) {
        if (DS_node_type(blend) != BLENDED_EDGE_nt) return false;
        auto* be = reinterpret_cast<BLENDED_EDGE_s*>(blend);
        return ISS_is_blend_support(other, be, 0) || ISS_is_blend_support(other, be, 1);
    };
    return supported_by(surface_1, surface_2) || supported_by(surface_2, surface_1);
}

// True only for a parametric surface, or an offset of one, whose u and v ranges both have a low
// end. One unset direction is enough to answer false.
bool ISS_surface_parm_ranges_set(ISS_stack* stack, node* surface)
{
    node* kind = surface;
    // Looks through one offset only: an offset of a B-surface counts as parametric, an offset of a
    // cylinder does not. The ranges are still asked of the offset itself, not of the surface under
    // it.
    if (DS_node_type(surface) == OFFSET_SURF_nt) kind = reinterpret_cast<OFFSET_SURF_s*>(surface)->surface;
    if (kind == nullptr || !parametric_kind(kind)) return false;
    interval u = null_interval, v = null_interval;
    ISS2_surface_ranges(&u, &v, stack, surface);
    return u.low != NULL_DOUBLE && v.low != NULL_DOUBLE;
}

int ISS_intersect_dispatch(ISS_segment* results, ISS_svec_pair** isolated_points,
                           ISS_svec_pair** terminator_points, ISS_stack* stack, node* surface_1, node* surface_2,
                           uvbox ranges_1, uvbox ranges_2, box b, int storage, ISS_seeds* seeds,
                           unsigned char* clean_flag, int no_two_pipes)
{
    const bool pipes = pipe_like(surface_1) && pipe_like(surface_2);
    const bool blend = DS_node_type(surface_1) == BLENDED_EDGE_nt || DS_node_type(surface_2) == BLENDED_EDGE_nt;
    // Declared ahead of the rejection tests, so the registration covers them and both roads after
    // them.
    cacher_registration registration(surface_1, surface_2);
    // The box test is the cheaper one; either test alone settles 5.
    if (!interval_is_null(b.x) &&
        (COI_surface_box(surface_1, b, NULL_DOUBLE) == 2 || COI_surface_box(surface_2, b, NULL_DOUBLE) == 2))
        return ISS_code_none;
    // Runs even when there is no box, and is the test that takes the parameter ranges into
    // account.
    if (COI_clash_surface_surface(surface_1, range_or_null(ranges_1.u), range_or_null(ranges_1.v), surface_2,
                                  range_or_null(ranges_2.u), range_or_null(ranges_2.v), b) == 2)
        return ISS_code_none;
    // The two-pipes call has no parameter for seeds or a clean flag, so a request carrying either
    // must go the plain way. A failure there is not final: the plain road then tries the same
    // pair.
    if (pipes && blend && seeds == nullptr && clean_flag == nullptr && !no_two_pipes && two_pipes_switch) {
        const int code = ISS__intersect_two_pipes(results, isolated_points, terminator_points, stack, surface_1,
                                                  surface_2, ranges_1, ranges_2, b, storage);
        if (code != ISS_code_failure) return code;
    }
    return ISS__intersect_plain(results, isolated_points, terminator_points, stack, surface_1, surface_2, ranges_1,
                                ranges_2, b, storage, seeds, clean_flag, no_two_pipes);
}

int ISS__intersect_plain(ISS_segment* results, ISS_svec_pair** isolated_points, ISS_svec_pair** terminator_points,
                         ISS_stack* stack, node* surface_1, node* surface_2, uvbox ranges_1, uvbox ranges_2, box b,
                         int storage, ISS_seeds* seeds, unsigned char* clean_flag, int no_two_pipes)
{
    const int caller = seeds != nullptr ? ISS_caller_seeded : ISS_caller_whole;
    // Without seeds the flag defaults to 1; with them the caller's own choice is passed on.
    const int seed_flag = seeds != nullptr ? seeds->append_terminators : 1;
    // The frame goes on before the method is chosen, since the range and pair tests below are
    // handed the stack.
    ISS_frame* frame = ISS_push_stack(stack, results, 0, caller, nullptr, nullptr, nullptr, nullptr, nullptr, seeds,
                                      surface_1, surface_2, b, ranges_1, ranges_2, seed_flag, 0, no_two_pipes, 0,
                                      storage);
    if (clean_flag != nullptr) frame->clean_flag = *clean_flag;
    bool phased = false;
    // The order decides the method. A blend paired with its own support goes to the old method
    // whatever its ranges; otherwise set ranges on either surface settle for the phased one, and
    // only then is the special-pair test asked.
    if (!ISS__must_use_old_method(surface_1, surface_2))
        phased = ISS_surface_parm_ranges_set(stack, surface_1) || ISS_surface_parm_ranges_set(stack, surface_2) ||
                 !ISS__old_method_pair(stack, surface_1, surface_2, ranges_1, ranges_2);
    int code = ISS_code_failure;
    if (phased) {
        ISS_results found{};
        // Preset so that a search which leaves the code untouched is answered as a failure, not as
        // the zero of the cleared struct.
        found.code = ISS_code_failure;
        ISS__oversee_search(&found, stack, surface_1, surface_2);
        *isolated_points = found.isolated_points;
        *terminator_points = found.terminator_points;
        *results = found.first;
        code = found.code;
    } else {
        // Drops the value copied in from the caller, so the old method reports 0 unless something
        // sets the frame's flag again during the search.
        frame->clean_flag = 0;
        ISS_lists lists{};
        code = ISS__seek_intersections(&lists, stack, surface_1, surface_2, b, storage,
                                       seeds != nullptr ? seeds->boundary_seeds : nullptr);
        // Curves are bounded only if the search found some, did not fail and left results without
        // a start. Results must therefore arrive emptied, or a stale start would suppress the
        // bounding.
        if ((lists.result_curves != nullptr || lists.secondary_curves != nullptr) && results->start == nullptr &&
            code != ISS_code_failure)
            code = ISS_bound_results(results, stack, &lists, b, code, surface_1, surface_2, nullptr, true);
        *isolated_points = lists.isolated_points;
        *terminator_points = lists.terminator_points;
    }
    // Must come before the pop, while the frame is still on the stack.
    if (clean_flag != nullptr) *clean_flag = frame->clean_flag;
    ISS__pop_frame(stack);
    return code;
}
