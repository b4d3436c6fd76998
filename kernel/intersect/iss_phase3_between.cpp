// The curve between two given points in phase 3. Each end is placed against
// the known terminators (at one, on one of its branches) or, failing that,
// by conic analysis; the placements choose the road: a march forwards from
// the start, backwards from the end, both ways from a help point, or the
// short piece along one branch of a terminator. What is found becomes one
// bounded result piece from the start to the end.
#include "kernel/base/err.h"
#include "kernel/check/gch.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"
#include "kernel/intersect/iss_march_support.h"
#include "kernel/solve/mar.h"

using namespace iss_march;

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_PHASE3_BETWEEN";
constexpr const char* driver_name = "ISS__phase3_between_pvecs";

// End placements.
constexpr int placement_free = 1;
// An ordinary end is a regular point by conic analysis. It has no terminator and no branch, so the
// point itself starts the march or serves as its stop.
constexpr int placement_ordinary = 2;
constexpr int placement_at_terminator = 3;
constexpr int placement_on_branch = 4;
// A refinement of placement_at_terminator: the terminator has exactly one branch of the kind this
// end needs, so the branch index is filled in and the end can drive a march without a help point.
constexpr int placement_single_branch = 5;

// Lookup directions: the branches looked at.
constexpr int look_approach = 0;
// The curve leaves its start and arrives at its end, so the start is looked up with look_away and
// the end with look_approach.
constexpr int look_away = 1;
constexpr int look_all = 2;

// The terminator is null while the placement is free or ordinary. An end at the terminator point
// itself keeps NULL_INT as its branch until a later step picks one, so the index has to pass
// valid_branch before it is used on branches or states.
struct end_place {
    int placement = placement_free;
    ISS_supp_terminator* terminator = nullptr;
    int branch = NULL_INT;
};

// The two surfaces each give their own position for the point; the lookups of terminators use the
// average of both.
vector midpoint(const ISS_pvec_pair* pair) { return 0.5 * (pair->svec_1->pvec + pair->svec_2->pvec); }

// Accepts a null terminator and an unset index, so callers can pass an end_place as it is. With
// branch_count 2, only 0 and 1 pass.
bool valid_branch(const ISS_supp_terminator* t, int index)
{
    return t != nullptr && index != NULL_INT && index >= 0 && index < t->branch_count;
}

// The terminator at the point (placement 3, branch left as it was), else one
// with a branch of the direction through the point, else one with a branch
// hvec at the point (placement 4 with that branch). None: nothing changes.
ISS_supp_terminator* locate_end_terminator(ISS_supp_data* supp, end_place* place, const ISS_pvec_pair* pair,
                                           vector point, int direction)
{
    // This test has to come first: an end at the terminator point belongs to no single branch, and
    // a branch lookup would tie it to one.
    if (ISS_supp_terminator* t = ISS_terminator_at_pvec(supp, point)) {
        place->placement = placement_at_terminator;
        place->terminator = t;
        return t;
    }
    int index = NULL_INT;
    ISS_supp_terminator* t = ISS_terminator_with_branch(&index, supp, pair, direction);
    // The second lookup takes no direction, so it can return a branch of the other kind than the
    // one asked for.
    if (t == nullptr) t = ISS_terminator_with_branch_point(&index, supp, point);
    if (t == nullptr) return nullptr;
    place->placement = placement_on_branch;
    place->terminator = t;
    place->branch = index;
    return t;
}

// Places a free end by conic analysis; true when it found a terminator.
bool analyse_end(ISS_results* results, ISS_supp_data* supp, ISS_stack* stack, end_place* place,
                 const ISS_pvec_pair* pair, vector point, int direction)
{
    // An isolated end falls to the default and leaves the placement free, which the choice of road
    // later treats as loose.
    switch (ISS3_conic_place_end(results, supp, stack, pair, driver_name, false, true)) {
    case ISS3_end_ordinary: place->placement = placement_ordinary; return false;
    case ISS3_end_terminator:
        // The caller comes here after the same lookup has failed, so this one relies on what the
        // analysis has put into supp. A miss means the two disagree, and that is reported as
        // severe.
        if (locate_end_terminator(supp, place, pair, point, direction) == nullptr)
            ERR_report(module_name, file_label, driver_name, ERR_severe, 0,
                       "conic analysis says terminator, but not found in data");
        return true;
    default: return false;
    }
}

// Deletes the curve (made in the request's result storage, so that a report
// that unwinds leaves nothing behind), then reports (the report unwinds).
INTERSECTION_s* fail_to_reach_stop(INTERSECTION_s* curve, const char* routine)
{
    delete_curve(ISS__node(curve));
    ERR_report(module_name, file_label, routine, ERR_severe, 0, "Failure to reach expected stop hvec");
    return nullptr;
}

// The march of `march_forward` and, backward, of `march_backward` (svecs
// given exchanged: the curve is made on (surface 2, surface 1) with its sense
// reversed). The curve, or an unwinding report.
INTERSECTION_s* march_one_way(ISS_results* results, ISS_supp_data* supp, ISS_stack* stack, svec* svec_1,
                              svec* svec_2, ISS_supp_terminator* start_terminator, int branch, const hvec* stop,
                              ISS_supp_terminator* stop_terminator, box b, bool watch, bool backward)
{
    const char* routine = backward ? "march_backward" : "march_forward";
    const int storage = stack->top->result_storage;
    hvec start[2]{};
    // With type 'L' the curve starts from start[0] alone. With type 'T' it needs two hvecs: the
    // terminator point in start[0] and the branch hvec in start[1].
    char start_type = 'L';
    // A terminator without a usable branch does not fix a direction to leave in, so such a march
    // starts from the svec pair like an ordinary point.
    if (start_terminator != nullptr && valid_branch(start_terminator, branch)) {
        start_type = 'T';
        start[0] = start_terminator->point;
        start[1] = start_terminator->branches[branch];
        // The terminator data is stored for the order (surface 1, surface 2). The svecs came in
        // exchanged, so both hvecs are reversed to match the surfaces the curve is created on.
        if (backward) {
            ISS_reverse_hvec(&start[0]);
            ISS_reverse_hvec(&start[1]);
        }
    } else {
        ISS_hvec_of_svec_pair(&start[0], svec_1, svec_2);
    }
    INTERSECTION_s* curve =
        GDS_create_intersection(svec_1->surface, svec_2->surface, start_type, start, '_', nullptr, storage);
    if (backward) GDS_flip_sense(ISS__node(curve));

    int n_stops = 0;
    hvec* collected = nullptr;
    hvec given{};
    const hvec* stops = nullptr;
    // A stop terminator takes precedence over a stop hvec. The collected stops are not limited to
    // that terminator, so a march can halt at another one; the at-stop case below sorts this out.
    if (stop_terminator != nullptr) {
        collected = ISS_stop_hvecs(&n_stops, supp, &results->first, backward ? 1 : 0);
        stops = collected;
    } else if (stop != nullptr) {
        // The caller's hvec is const and in the request's order, so a copy is reversed. The copy
        // lives in this scope because args.stops keeps a pointer to it during the march.
        given = *stop;
        if (backward) ISS_reverse_hvec(&given);
        stops = &given;
        n_stops = 1;
    }
    // With neither a stop terminator nor a stop hvec, n_stops is 0 and stops is null, and the
    // march runs without a target.
    explore_args args{};
    args.curve = curve;
    args.b = b;
    args.n_stops = n_stops;
    args.stops = stops;
    args.return_terminator = stack->top->between_flag;
    args.conic_analysis = watch ? 1 : 0;
    args.length_budget = NULL_DOUBLE;
    const int code = ISS__general_explore(args);
    // Freed before the switch, because several of its cases end in a report that unwinds and would
    // skip a later free.
    if (collected != nullptr) DS_free(collected);

    const double linear = RES_linear();
    switch (code) {
    case MAR_explore_at_stop: {
        // Without a stop terminator the list held at most the one given hvec, so there is no need
        // to find out which stop was met.
        if (stop_terminator == nullptr) return curve;
        const hvec* end = first_hvec(curve->end);
        int index = NULL_INT;
        // The march halts at a branch hvec, so the terminator is found again from that position.
        // Its point is compared with the wanted one by linear tolerance, and arrival at a
        // different terminator counts as a failure.
        ISS_supp_terminator* t =
            end != nullptr ? ISS_terminator_with_branch_point(&index, supp, end->pvec) : nullptr;
        if (t != nullptr && ISS__points_coincide(t->point.pvec, stop_terminator->point.pvec, linear)) {
            cvec at{};
            // The march stopped on the branch, short of the terminator; this call takes the curve
            // on to the terminator point.
            ISS_end_at_terminator(&at, curve, stack, &t->point);
            return curve;
        }
        return fail_to_reach_stop(curve, routine);
    }
    // A closed curve has returned to where it began. That is a valid result when its end lies on
    // start[0], even if a separate stop was given.
    case MAR_explore_closed: {
        const hvec* end = first_hvec(curve->end);
        if (end != nullptr && ISS__points_coincide(end->pvec, start[0].pvec, linear)) return curve;
        // The message needs an hvec even when no stop was given, so a bare hvec of the null vector
        // stands in. It is built before the curve is deleted and the report unwinds.
        const hvec wanted = stop != nullptr ? *stop : GDS_bare_hvec(null_vector);
        delete_curve(ISS__node(curve));
        ERR_report(module_name, file_label, routine, ERR_severe, 0, "Stopped at start $h, not at given stop hvec $h",
                   start[0], wanted);
        return nullptr;
    }
    default: return fail_to_reach_stop(curve, routine);
    }
}

// Takes the svecs in the request's order. A usable branch on start_terminator makes the march
// leave along it; otherwise it starts at the svec pair.
INTERSECTION_s* march_forward(ISS_results* results, ISS_supp_data* supp, ISS_stack* stack, svec* svec_1,
                              svec* svec_2, ISS_supp_terminator* start_terminator, int branch, const hvec* stop,
                              ISS_supp_terminator* stop_terminator, box b, bool watch)
{
    return march_one_way(results, supp, stack, svec_1, svec_2, start_terminator, branch, stop, stop_terminator, b,
                         watch, false);
}

// The caller exchanges the svecs, passing the one on surface 2 first, but leaves the stop hvec and
// the terminator data in the request's order: march_one_way reverses those itself. Reversing them
// outside as well would undo it.
INTERSECTION_s* march_backward(ISS_results* results, ISS_supp_data* supp, ISS_stack* stack, svec* svec_1,
                               svec* svec_2, ISS_supp_terminator* start_terminator, int branch, const hvec* stop,
                               ISS_supp_terminator* stop_terminator, box b, bool watch)
{
    return march_one_way(results, supp, stack, svec_1, svec_2, start_terminator, branch, stop, stop_terminator, b,
                         watch, true);
}

// A chart with one hvec holds the start position and nothing else, so the march made no progress.
// A null curve or a missing chart also gives false.
bool has_more_than_one_hvec(const INTERSECTION_s* c)
{
    return c != nullptr && c->chart != nullptr && chart_count(c->chart) != 1;
}

// Marches both ways from the help point and unites the halves; none when the
// help point is isolated (it is then recorded as such).
node* march_from_help(ISS_results* results, ISS_supp_data* supp, ISS_stack* stack, svec* via_1, svec* via_2,
                      ISS_supp_terminator* start_terminator, ISS_supp_terminator* end_terminator, box b)
{
    // No start terminator or branch is passed, so the march begins at the help point itself. The
    // end's terminator is the target here and the start's terminator is the target of the backward
    // half.
    INTERSECTION_s* forward =
        march_forward(results, supp, stack, via_1, via_2, nullptr, NULL_INT, nullptr, end_terminator, b, true);
    INTERSECTION_s* backward =
        march_backward(results, supp, stack, via_2, via_1, nullptr, NULL_INT, nullptr, start_terminator, b, true);
    // Progress in one direction is enough to unite the halves. When both charts hold just the help
    // point there is no curve through it.
    if (has_more_than_one_hvec(forward) || has_more_than_one_hvec(backward)) {
        node* whole = ISS__unite_charts(ISS__node(forward), ISS__node(backward), stack->top->result_storage);
        delete_curve(ISS__node(forward));
        delete_curve(ISS__node(backward));
        return whole;
    }
    // New svecs are made for the record, so the isolated point does not refer to the svecs of the
    // request.
    svec* s1 = QCU_new_svec(via_1->surface, via_1->pvec, via_1->u, via_1->v);
    svec* s2 = QCU_new_svec(via_2->surface, via_2->pvec, via_2->u, via_2->v);
    const int side = 0;
    ISS_svec_pair* isolated = ISS_make_svec_pair_list(stack, 1, &s1, &s2, &side);
    // A true return leaves the pair with this routine, which then frees it; otherwise the results
    // list holds it.
    if (ISS_add_pvec_to_list(&results->isolated_points, isolated)) DS_free(isolated);
    delete_curve(ISS__node(forward));
    delete_curve(ISS__node(backward));
    return nullptr;
}

// Taking the minimum and maximum on each axis makes the order of the points irrelevant. For (0, 5,
// 1) and (2, 3, 1) the ranges are x 0 to 2, y 3 to 5 and z 1 to 1.
box box_of_two(vector a, vector b)
{
    return box{{std::min(a.x, b.x), std::max(a.x, b.x)},
               {std::min(a.y, b.y), std::max(a.y, b.y)},
               {std::min(a.z, b.z), std::max(a.z, b.z)}};
}

// The short curve along one branch of the terminator, marched only within
// the box of the terminator's point and the branch point.
INTERSECTION_s* tiny_curve(ISS_stack* stack, svec* start_1, svec* start_2, ISS_supp_terminator* t, int branch,
                           svec* end_1)
{
    // The branch index is used unchecked here; the caller has already tested it with valid_branch.
    const box b = box_of_two(t->point.pvec, t->branches[branch].pvec);
    hvec start[2] = {t->point, t->branches[branch]};
    // The march sets out from the terminator in either case. On an approaching branch that runs
    // against the curve's direction, so the hvecs are reversed, the surfaces exchanged and the
    // sense flipped, as in a backward march.
    const bool approach = t->states[branch] == ISS_branch_approaching;
    node* surface_1 = start_1->surface;
    node* surface_2 = start_2->surface;
    if (approach) {
        ISS_reverse_hvec(&start[0]);
        ISS_reverse_hvec(&start[1]);
        std::swap(surface_1, surface_2);
    }
    INTERSECTION_s* curve =
        GDS_create_intersection(surface_1, surface_2, 'T', start, '_', nullptr, stack->top->result_storage);
    if (approach) GDS_flip_sense(ISS__node(curve));

    // No stops are set, so the value-initialised args carry a count of 0. The small box is what
    // ends the march, and leaving it is the one outcome accepted below.
    explore_args args{};
    args.curve = curve;
    args.b = b;
    args.return_terminator = 0;
    args.conic_analysis = 1;
    args.length_budget = NULL_DOUBLE;
    if (ISS__general_explore(args) == MAR_explore_left_box) {
        const double linear = RES_linear();
        cvec from{};
        cvec to{};
        // Both given points must lie on the marched piece within linear tolerance. The
        // bounded-curve check that follows needs both positions filled in, so it runs only after
        // both lookups succeed.
        const bool found = COI_pvec_curve(&from, start_1->pvec, ISS__node(curve), linear) &&
                           COI_pvec_curve(&to, end_1->pvec, ISS__node(curve), linear);
        if (found && GCH_assert_handler(module_name, "tiny_curve", [&] { return GCH_check_bounded_curve(from, to); }))
            return curve;
    }
    // Reached when the march ended in another way, when a point misses the curve, or when the
    // bounded-curve check fails. The curve is deleted in each case.
    return fail_to_reach_stop(curve, "tiny_curve");
}

bool placement_is(int placement, std::initializer_list<int> set)
{
    for (int p : set)
        if (p == placement) return true;
    return false;
}
}  // namespace

// Reduces the many outcomes of the conic analysis to the three end kinds that both the between
// road and the chain road work with. The direction returned in out is not used. An isolated
// outcome also adds the point to the results, so callers need not record it.
int ISS3_conic_place_end(ISS_results* results, ISS_supp_data* supp, ISS_stack* stack, const ISS_pvec_pair* pair,
                         const char* routine, bool kink, bool tangent)
{
    vector out = null_vector;
    const int kind = ISS3_conic_analysis(&out, supp, stack, pair->svec_1, pair->svec_2, NULL_DOUBLE, kink, tangent);
    switch (kind) {
    case 0:
    case 1: return ISS3_end_ordinary;
    case ISS_conic_terminator:
    case ISS_conic_on_branch: return ISS3_end_terminator;
    case ISS_conic_isolated: {
        svec* s1 = QCU_new_svec(pair->svec_1->surface, pair->svec_1->pvec, pair->svec_1->u, pair->svec_1->v);
        svec* s2 = QCU_new_svec(pair->svec_2->surface, pair->svec_2->pvec, pair->svec_2->u, pair->svec_2->v);
        const int side = 0;
        ISS_svec_pair* isolated = ISS_make_svec_pair_list(stack, 1, &s1, &s2, &side);
        if (ISS_add_pvec_to_list(&results->isolated_points, isolated)) DS_free(isolated);
        return ISS3_end_isolated;
    }
    case ISS_conic_tangent_curve:
        ERR_report(module_name, file_label, routine, ERR_severe, 0,
                   "initial position lies on tangentcurve not found by analysis");
        return ISS3_end_isolated;
    case ISS_conic_indistinct:
        ERR_report(module_name, file_label, routine, ERR_severe, 0, "Quadratically indistinguishable surfaces");
        return ISS3_end_isolated;
    // The mild report returns, so control goes on to the severe one below, which ends the request.
    case ISS_conic_failure:
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                   "Conic analysis failure; possibly muddled svecs ?");
        [[fallthrough]];
    default:
        ERR_report(module_name, file_label, routine, ERR_severe, 0,
                   "Internal algorithm is confused : cannot cope with this");
        return ISS3_end_isolated;
    }
}

// The index is written at each match, so it can change even when the result is false. For leaving,
// approaching, leaving with away true, index ends as 2, found is 2 and the answer is false; read
// the index only after true.
bool single_branch_of_kind(int* index, const ISS_supp_terminator* t, bool away)
{
    const int wanted = away ? ISS_branch_leaving : ISS_branch_approaching;
    int found = 0;
    for (int i = 0; i < t->branch_count; ++i)
        if (t->states[i] == wanted) {
            *index = i;
            ++found;
        }
    return found == 1;
}

// Works in a fixed order: place both ends, reconcile them if they share a terminator, settle
// single branches, choose a road, then bound the curve. The road depends on the final placements,
// so changes to them belong before start_loose and end_loose are computed.
int ISS__phase3_between_pvecs(ISS_results* results, ISS_supp_data* supp, ISS_stack* stack)
{
    const ISS_frame frame = *stack->top;
    ISS_pvec_pair* start_pair = frame.start_pair;
    ISS_pvec_pair* end_pair = frame.end_pair;
    if (start_pair == nullptr || end_pair == nullptr || start_pair->svec_1 == nullptr ||
        start_pair->svec_2 == nullptr || end_pair->svec_1 == nullptr || end_pair->svec_2 == nullptr)
        ERR_report(module_name, file_label, "ISS__phase3_between_pvecs", ERR_severe, 0, "Between request without its given points");
    const vector start_point = midpoint(start_pair);
    const vector end_point = midpoint(end_pair);
    const double linear = RES_linear();

    end_place start;
    end_place end;
    bool analysis_found_terminator = false;
    locate_end_terminator(supp, &start, start_pair, start_point, look_away);
    if (start.placement == placement_free)
        analysis_found_terminator |= analyse_end(results, supp, stack, &start, start_pair, start_point, look_away);

    // One point given twice asks for a closed curve. The end takes over the start's placement,
    // which spares a second analysis that could record an isolated point again.
    if (ISS__points_coincide(end_point, start_point, linear)) {
        end = start;
    } else {
        locate_end_terminator(supp, &end, end_pair, end_point, look_approach);
        if (end.placement == placement_free)
            analysis_found_terminator |= analyse_end(results, supp, stack, &end, end_pair, end_point, look_approach);
    }

    // Analysing the end can bring in a terminator that was unknown when the start was placed as
    // ordinary. The start is looked up again in a fresh place and changed only if it shares the
    // end's terminator, so a miss keeps the ordinary placement.
    if (analysis_found_terminator && start.placement == placement_ordinary) {
        end_place again;
        if (locate_end_terminator(supp, &again, start_pair, start_point, look_away) != nullptr &&
            again.placement != placement_free && again.terminator == end.terminator)
            start = again;
    }

    // The directed lookups may have put two points of one branch on different branches. Looking at
    // all branches shows where each point really lies relative to the shared terminator.
    if (start.terminator != nullptr && start.terminator == end.terminator) {
        end_place a;
        end_place b;
        ISS_supp_terminator* ta = locate_end_terminator(supp, &a, start_pair, start_point, look_all);
        ISS_supp_terminator* tb = locate_end_terminator(supp, &b, end_pair, end_point, look_all);
        ISS_supp_terminator* t = start.terminator;
        if (ta == t && tb == t) {
            // Suppose the start was placed on branch 0 and the end on branch 1, and both lookups
            // now give 1. Then a.branch equals end.branch and the start moves to branch 1, which
            // selects the short piece.
            if (a.branch == b.branch && (a.branch == end.branch || a.branch == start.branch)) {
                if (a.branch == end.branch) {
                    start.branch = a.branch;
                    start.placement = a.placement;
                } else {
                    end.branch = start.branch;
                    end.placement = b.placement;
                }
            } else if (a.placement == placement_at_terminator && valid_branch(t, b.branch) &&
                       t->states[b.branch] == ISS_branch_leaving) {
                // The start is the terminator and the end lies on a leaving branch, so that branch
                // joins them. The single-branch step below cannot contradict this: if just one
                // branch leaves, it is this one.
                start.branch = end.branch = b.branch;
            } else if (b.placement == placement_at_terminator && valid_branch(t, a.branch) &&
                       t->states[a.branch] == ISS_branch_approaching) {
                start.branch = end.branch = a.branch;
            }
        }
    }

    int index = NULL_INT;
    // A start at a terminator needs one leaving branch and an end needs one approaching branch.
    // With two leaving branches the choice is open, and the start stays loose.
    if (start.placement == placement_at_terminator && single_branch_of_kind(&index, start.terminator, true)) {
        start.placement = placement_single_branch;
        start.branch = index;
    }
    if (end.placement == placement_at_terminator && single_branch_of_kind(&index, end.terminator, false)) {
        end.placement = placement_single_branch;
        end.branch = index;
    }

    INTERSECTION_s* curve = nullptr;
    node* united = nullptr;
    // A loose end gives no definite way to set out. Ordinary, on-branch and single-branch ends do,
    // so a march can begin at them.
    const bool start_loose = placement_is(start.placement, {placement_free, placement_at_terminator});
    const bool end_loose = placement_is(end.placement, {placement_free, placement_at_terminator});
    const bool has_via = frame.via_pair != nullptr && frame.via_pair->svec_1 != nullptr;
    // Tested before the loose cases, because an end may still be placed at the terminator although
    // the reconciling step has given it a branch.
    if (start.terminator != nullptr && start.terminator == end.terminator && start.branch != NULL_INT &&
        start.branch == end.branch && valid_branch(start.terminator, start.branch)) {
        curve = tiny_curve(stack, start_pair->svec_1, start_pair->svec_2, start.terminator, start.branch,
                           end_pair->svec_1);
    } else if (start_loose && end_loose) {
        if (has_via)
            united = march_from_help(results, supp, stack, frame.via_pair->svec_1, frame.via_pair->svec_2,
                                     start.terminator, end.terminator, frame.b);
        else
            ERR_report(module_name, file_label, driver_name, ERR_mild_internal, 0, "No help supplied when needed");
    } else if (start_loose) {
        // The end is the side that can be marched from, so its svecs are passed exchanged and the
        // start's terminator, if there is one, becomes the target.
        curve = march_backward(results, supp, stack, end_pair->svec_2, end_pair->svec_1, end.terminator, end.branch,
                               nullptr, start.terminator, frame.b, true);
    } else {
        hvec stop{};
        const hvec* stop_at = nullptr;
        // An explicit stop is built just for an ordinary end. For other placements stop_at stays
        // null and the end's terminator, where known, supplies the stops.
        if (end.placement == placement_ordinary) stop_at = ISS_hvec_of_svec_pair(&stop, end_pair->svec_1, end_pair->svec_2);
        curve = march_forward(results, supp, stack, start_pair->svec_1, start_pair->svec_2, start.terminator,
                              start.branch, stop_at, end.terminator, frame.b, true);
    }
    // At most one of united and curve is set, since a single road was taken. Both are null if no
    // help point was given when needed or the help point was isolated.
    node* found = united != nullptr ? united : ISS__node(curve);

    if (found != nullptr) {
        INTERSECTION_s* c = as_intersection(found);
        cvec on{};
        if (c != nullptr && c->chart == nullptr) {
            delete_curve(found);
        } else if (has_via && !COI_pvec_curve(&on, frame.via_pair->svec_1->pvec, found, linear)) {
            // A curve that misses the help point is not the one asked for.
            delete_curve(found);
        } else {
            // Both cvecs are built from the surface 1 positions with the parameter left unset.
            // They are handed to the results list with the segment and not freed here.
            cvec* from = QCU_new_cvec(found, start_pair->svec_1->pvec, NULL_DOUBLE);
            cvec* to = QCU_new_cvec(found, end_pair->svec_1->pvec, NULL_DOUBLE);
            auto at_terminator = [](int p) {
                // A single-branch end still lies at the terminator point, so it is flagged as
                // well. An end on a branch is some way from the terminator and is not.
                return p == placement_at_terminator || p == placement_single_branch ? 1 : 0;
            };
            ISS_add_curve_segment(&results->first, from, to, 0, at_terminator(start.placement),
                                  at_terminator(end.placement), nullptr);
        }
    }
    return ISS2_update_result_code(results);
}
