// The curve through one given point in phase 3: at a known terminator every
// branch is pursued; on a branch of one that branch is marched from the
// terminator; otherwise the curve is marched both ways from the point. On a
// surface that meets itself at an end of its natural range without being
// periodic, the seam crossings found on the marched curves become stops of
// repeated marches.
#include "kernel/base/err.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"
#include "kernel/intersect/iss_march_support.h"
#include "kernel/solve/mar.h"

using namespace iss_march;

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_PHASE3_THROUGH";
constexpr const char* driver_name = "ISS__phase3_at_pvec";

// Hunting is on when there is no given data, or when its flag is 0 and its kind is not 3. The
// driver also reads a non-zero flag as an order to march straight through the point, so such a
// march runs with hunting off.
bool hunting_of(const ISS_given_data* given) { return given == nullptr || (given->flag == 0 && given->kind != 3); }

// Builds one svec per surface of the top frame at the same position, with null parameters because
// the callers have just a position at hand.
void add_terminator_point(ISS_results* results, ISS_stack* stack, vector p)
{
    svec* s1 = QCU_new_svec(stack->top->surface_1, p, NULL_DOUBLE, NULL_DOUBLE);
    svec* s2 = QCU_new_svec(stack->top->surface_2, p, NULL_DOUBLE, NULL_DOUBLE);
    const int side = 0;
    ISS_svec_pair* pair = ISS_make_svec_pair_list(stack, 1, &s1, &s2, &side);
    // A true return leaves the pair with this function, which frees it here; otherwise the pair
    // stays in the list and must not be freed.
    if (ISS_add_pvec_to_list(&results->terminator_points, pair)) DS_free(pair);
}

// Unlike a terminator point, this keeps the surfaces and parameters of the given svecs, so the
// recorded pair carries the u and v it arrived with.
void add_isolated_point(ISS_results* results, ISS_stack* stack, const svec* svec_1, const svec* svec_2)
{
    svec* s1 = QCU_new_svec(svec_1->surface, svec_1->pvec, svec_1->u, svec_1->v);
    svec* s2 = QCU_new_svec(svec_2->surface, svec_2->pvec, svec_2->u, svec_2->v);
    const int side = 0;
    ISS_svec_pair* pair = ISS_make_svec_pair_list(stack, 1, &s1, &s2, &side);
    if (ISS_add_pvec_to_list(&results->isolated_points, pair)) DS_free(pair);
}

// Marches one away or approach branch of the terminator and records the
// piece, with the terminator's point (and a terminator reached) among the
// terminator points.
void curve_through_branch(ISS_results* results, ISS_supp_data* supp, ISS_supp_terminator* t, int index,
                          ISS_stack* stack, node* surface_1, node* surface_2, box b, bool hunting)
{
    // The march runs away from the terminator in both cases. For an approaching branch the point
    // and branch hvecs are therefore reversed and the two surfaces swapped when the curve is
    // created, and the curve's sense is flipped afterwards to make up for it.
    const bool approach = t->states[index] == ISS_branch_approaching;
    hvec start[2] = {t->point, t->branches[index]};
    if (approach) {
        ISS_reverse_hvec(&start[0]);
        ISS_reverse_hvec(&start[1]);
    }
    INTERSECTION_s* curve = GDS_create_intersection(approach ? surface_2 : surface_1, approach ? surface_1 : surface_2,
                                                    'T', start, '_', nullptr, stack->top->result_storage);
    if (approach) GDS_flip_sense(ISS__node(curve));

    int n_stops = 0;
    // The last argument asks for the stops of a reversed march on an approaching branch. The array
    // belongs to this function and is freed straight after the march, before any of the exits
    // below.
    hvec* stops = ISS_stop_hvecs(&n_stops, supp, &results->first, approach ? 1 : 0);
    explore_output out{};
    explore_args args{};
    args.output = &out;
    args.curve = curve;
    args.b = b;
    args.n_stops = n_stops;
    args.stops = stops;
    args.return_terminator = hunting ? 1 : 0;
    args.conic_analysis = 1;
    args.length_budget = NULL_DOUBLE;
    const int code = ISS__general_explore(args);
    if (stops != nullptr) DS_free(stops);

    // `arrived` means the far end is a terminator. It sets the flag of that end in the recorded
    // segment and decides whether a second terminator point is added.
    bool arrived = false;
    bool closed = false;
    switch (code) {
    case MAR_explore_closed: closed = true; break;
    case MAR_explore_left_box:
    case MAR_explore_at_boundary:
    case MAR_explore_left_region: break;
    // A stop may lie on a branch of a terminator already in `supp`. The curve is then ended at
    // that terminator's own point and counts as arrived; at any other stop it keeps the end it
    // has.
    case MAR_explore_at_stop: {
        const hvec* end = first_hvec(curve->end);
        int at = NULL_INT;
        ISS_supp_terminator* reached =
            end != nullptr ? ISS_terminator_with_branch_point(&at, supp, end->pvec) : nullptr;
        if (reached != nullptr) {
            cvec c{};
            ISS_end_at_terminator(&c, curve, stack, &reached->point);
            arrived = true;
        }
        break;
    }
    case MAR_explore_at_terminator:
        // The terminator met by the march joins `supp` with its branches, so later lookups there
        // can find it.
        ISS__append_terminator(supp, out.end, 0, out.n_branches, out.branches, nullptr, approach);
        arrived = true;
        break;
    default:
        // Recovery gets one chance to make the curve usable. If it fails the curve is deleted, a
        // warning is reported and nothing is recorded.
        if (!ISS__mar_recovery(stack, curve, supp)) {
            delete_curve(ISS__node(curve));
            ERR_report(module_name, file_label, "curve_through_branch", ERR_warning, 0,
                       "Failure to complete backwards definitionof a curve; MAR_failure");
            return;
        }
        break;
    }
    // The end is read after the switch because ending the curve at a terminator, or recovering it,
    // may have changed it.
    const hvec* end = first_hvec(curve->end);
    if (end == nullptr) {
        delete_curve(ISS__node(curve));
        ERR_report(module_name, file_label, "curve_through_branch", ERR_warning, 0,
                   "Failure to complete backwards definitionof a curve; MAR_failure");
        return;
    }
    const vector end_point = end->pvec;
    cvec* at_end = QCU_new_cvec(ISS__node(curve), end_point, NULL_DOUBLE);
    // A closed curve starts and ends at one place, so a single cvec serves for both ends of the
    // segment.
    cvec* at_terminator = closed ? at_end : QCU_new_cvec(ISS__node(curve), t->point.pvec, NULL_DOUBLE);
    // Segments are recorded along the curve's sense. With '+' the terminator comes first; with '-'
    // the marched end comes first, and the two terminator flags change places with the ends.
    if (curve->sense == '+')
        ISS_add_curve_segment(&results->first, at_terminator, at_end, 0, 1, arrived ? 1 : 0, nullptr);
    else
        ISS_add_curve_segment(&results->first, at_end, at_terminator, 0, arrived ? 1 : 0, 1, nullptr);
    add_terminator_point(results, stack, at_terminator->pvec);
    if (arrived) add_terminator_point(results, stack, end_point);
}

// A start limit of type 'H' marks a closed curve. A null curve counts as not closed, so results of
// failed or skipped marches can be passed in directly.
bool closed_curve(const INTERSECTION_s* c) { return c != nullptr && limit_type(c->start) == 'H'; }

bool charted(const INTERSECTION_s* c) { return c != nullptr && c->chart != nullptr; }

// Whether the point lies on a branch of a known terminator.
bool on_known_branch(ISS_supp_data* supp, ISS_stack* stack, vector p)
{
    // Two lookups are tried: first with the position as a pair on both surfaces, then with the
    // bare position against the branch points.
    svec s1{stack->top->surface_1, p, NULL_DOUBLE, NULL_DOUBLE};
    svec s2{stack->top->surface_2, p, NULL_DOUBLE, NULL_DOUBLE};
    const ISS_pvec_pair pair{&s1, &s2};
    int index = NULL_INT;
    return ISS_terminator_with_branch(&index, supp, &pair, 2) != nullptr ||
           ISS_terminator_with_branch_point(&index, supp, p) != nullptr;
}

// Gives the null vector when there is no curve or no end hvec.
vector end_point_of(const INTERSECTION_s* c)
{
    const hvec* h = c != nullptr ? first_hvec(c->end) : nullptr;
    return h != nullptr ? h->pvec : null_vector;
}

// Marches both ways from the point and records what is found.
void curve_through_pvec(ISS_results* results, ISS_supp_data* supp, ISS_stack* stack, svec* svec_1, svec* svec_2,
                        box b, bool hunting)
{
    const unsigned char hunt = hunting ? 1 : 0;
    // The backward march takes the two svecs in swapped order. Both marches share `results` and
    // `supp`, so what the first one records is there for the second.
    ISS__branch_march forward_march{results, supp, stack, svec_1, svec_2, b, hunt, 0, nullptr};
    ISS__branch_march backward_march{results, supp, stack, svec_2, svec_1, b, hunt, 0, nullptr};
    INTERSECTION_s* forward = ISS__march_branch_forward(forward_march);
    // A closed forward curve already covers the whole loop, so there is nothing left to march
    // backward.
    INTERSECTION_s* backward = closed_curve(forward) ? nullptr : ISS__march_branch_backward(backward_march);

    // Seam crossings of a surface that meets itself at an end of its range:
    // the marches are repeated with stops around them.
    struct Exits {
        // Owns the list of exits and the stops made from it. The stops are lent to the repeated
        // marches through `extra`, so they must outlive both; the destructor releases them on each
        // way out of the function.
        LIST_s* list;
        hvec* stops = nullptr;
        ~Exits()
        {
            ISS3_free_range_exits(list);
            if (stops != nullptr) DS_free(stops);
        }
    } exits{ISS3_new_range_exits()};
    for (INTERSECTION_s* c : {forward, backward})
        if (charted(c)) ISS3_collect_range_exits(exits.list, c);
    int n_stops = 0;
    if (ISS3_range_exit_stops(&n_stops, &exits.stops, forward, backward, exits.list, stack->top->surface_1)) {
        delete_curve(ISS__node(forward));
        forward_march.n_extra = n_stops;
        forward_march.extra = exits.stops;
        forward = ISS__march_branch_forward(forward_march);
        // If the repeated forward march closes, the old backward curve is left alone here and
        // deleted in the closed case below. If the first forward march closed but the repeated one
        // does not, the backward half is marched here for the first time.
        if (!closed_curve(forward)) {
            delete_curve(ISS__node(backward));
            // The backward march meets the stops from the other side, so they are reversed in
            // place. This has to wait until the forward march has used them.
            for (int i = 0; i < n_stops; ++i) ISS_reverse_hvec(&exits.stops[i]);
            backward_march.n_extra = n_stops;
            backward_march.extra = exits.stops;
            backward = ISS__march_branch_backward(backward_march);
        }
    }

    // When exactly one half ended at a terminator and the other ended on a branch of a known
    // terminator, that other half is marched again with hunting on, whatever the caller asked for.
    // If both or neither ended in 'T', the halves stay as they are.
    if (forward != nullptr && backward != nullptr) {
        const bool forward_t = limit_type(forward->end) == 'T';
        const bool backward_t = limit_type(backward->end) == 'T';
        ISS__branch_march again{results, supp, stack, svec_1, svec_2, b, 1, 0, nullptr};
        if (backward_t && !forward_t && on_known_branch(supp, stack, end_point_of(forward))) {
            delete_curve(ISS__node(forward));
            forward = ISS__march_branch_forward(again);
        } else if (forward_t && !backward_t && on_known_branch(supp, stack, end_point_of(backward))) {
            delete_curve(ISS__node(backward));
            // Swapped as in the first backward march.
            again.svec_1 = svec_2;
            again.svec_2 = svec_1;
            backward = ISS__march_branch_backward(again);
        }
    }

    // One cvec is both ends of a closed segment, and neither end is flagged as a terminator.
    // Without a start hvec the given point stands in for the position.
    auto add_closed = [&](INTERSECTION_s* c) {
        const hvec* h = first_hvec(c->start);
        cvec* at = QCU_new_cvec(ISS__node(c), h != nullptr ? h->pvec : svec_1->pvec, NULL_DOUBLE);
        ISS_add_curve_segment(&results->first, at, at, 0, 0, 0, nullptr);
    };
    if (closed_curve(forward)) {
        add_closed(forward);
        delete_curve(ISS__node(backward));
        return;
    }
    if (closed_curve(backward)) {
        add_closed(backward);
        delete_curve(ISS__node(forward));
        return;
    }
    // A chart count of 1 means that half holds no more than a single point. With counts 1 and 1
    // the result is an isolated point; with 1 and 5 the halves are united into a curve.
    const bool longer = (charted(forward) && chart_count(forward->chart) != 1) ||
                        (charted(backward) && chart_count(backward->chart) != 1);
    if (!longer) {
        add_isolated_point(results, stack, svec_1, svec_2);
        delete_curve(ISS__node(forward));
        delete_curve(ISS__node(backward));
        return;
    }
    node* whole = ISS__unite_charts(ISS__node(forward), ISS__node(backward), stack->top->result_storage);
    // The united curve may be one of the two halves itself, so each half is deleted only if it is
    // not the result.
    if (whole != ISS__node(forward)) delete_curve(ISS__node(forward));
    if (whole != ISS__node(backward)) delete_curve(ISS__node(backward));
    INTERSECTION_s* w = as_intersection(whole);
    if (w == nullptr || w->chart == nullptr) {
        delete_curve(whole);
        return;
    }
    // Both pointers reach into the united curve and are read again at the end of the function, so
    // the curve must not be deleted after this point.
    const hvec* first = first_hvec(w->start);
    const hvec* last = first_hvec(w->end);
    if (first == nullptr || last == nullptr) {
        delete_curve(whole);
        return;
    }
    cvec* at_start = QCU_new_cvec(whole, first->pvec, NULL_DOUBLE);
    cvec* at_end = QCU_new_cvec(whole, last->pvec, NULL_DOUBLE);
    const int start_t = limit_type(w->start) == 'T' ? 1 : 0;
    const int end_t = limit_type(w->end) == 'T' ? 1 : 0;
    // As for a single branch, a '-' sense exchanges the ends together with their flags.
    if (w->sense == '+')
        ISS_add_curve_segment(&results->first, at_start, at_end, 0, start_t, end_t, nullptr);
    else
        ISS_add_curve_segment(&results->first, at_end, at_start, 0, end_t, start_t, nullptr);
    if (start_t) add_terminator_point(results, stack, first->pvec);
    // A curve that leaves a terminator and comes back to it has coinciding ends; the point added
    // for the start then serves for both.
    if (end_t && !ISS__points_coincide(last->pvec, first->pvec, RES_linear()))
        add_terminator_point(results, stack, last->pvec);
}

// A branch found by a lookup: marched when it is an away or approach
// branch; a branch already analysed or unclassified gives no road of its
// own, so the curve is marched through the given point instead.
void through_branch_or_point(ISS_results* results, ISS_supp_data* supp, ISS_supp_terminator* t, int index,
                             ISS_stack* stack, svec* svec_1, svec* svec_2, box b, bool hunting)
{
    const int state = t->states[index];
    if (state == ISS_branch_leaving || state == ISS_branch_approaching)
        curve_through_branch(results, supp, t, index, stack, stack->top->surface_1, stack->top->surface_2, b,
                             hunting);
    else
        curve_through_pvec(results, supp, stack, svec_1, svec_2, b, hunting);
}

// A terminator at the point is pursued; one with a branch through the point
// has that branch marched. False when neither is known.
bool through_known_terminator(ISS_results* results, ISS_supp_data* supp, ISS_stack* stack, svec* svec_1,
                              svec* svec_2, vector point, box b, bool hunting)
{
    // A terminator at the point itself takes precedence over branches passing through it, because
    // all its branches are to be pursued.
    if (ISS_supp_terminator* t = ISS_terminator_at_pvec(supp, point)) {
        ISS3_pursue_terminator(results, supp, nullptr, t, stack, stack->top->surface_1, stack->top->surface_2, b,
                               hunting, true, false);
        return true;
    }
    const ISS_pvec_pair pair{svec_1, svec_2};
    int index = NULL_INT;
    ISS_supp_terminator* t = ISS_terminator_with_branch(&index, supp, &pair, 2);
    if (t == nullptr) t = ISS_terminator_with_branch_point(&index, supp, point);
    // Both lookups write the same `index`, which is then used on the terminator's branch arrays,
    // so it must lie from 0 to `branch_count` - 1. A result outside that range counts as not
    // found.
    if (t == nullptr || index == NULL_INT || index < 0 || index >= t->branch_count) return false;
    through_branch_or_point(results, supp, t, index, stack, svec_1, svec_2, b, hunting);
    return true;
}
}  // namespace

// Tries the cheap answers first: a point flagged for marching, then terminators already known,
// then conic analysis at the point. The curve is marched from the point itself when the flag is
// set or the analysis calls the place ordinary.
int ISS__phase3_at_pvec(ISS_results* results, ISS_supp_data* supp, ISS_stack* stack, ISS_given_data* given_data)
{
    const ISS_frame frame = *stack->top;
    svec* svec_1 = frame.svec_1;
    svec* svec_2 = frame.svec_2;
    if (svec_1 == nullptr || svec_2 == nullptr)
        ERR_report(module_name, file_label, "ISS__phase3_at_pvec", ERR_severe, 0,
                   "At-point request without its given point");
    // The two given positions may differ slightly, so lookups use the point halfway: x values of
    // 1.000 and 1.002 give 1.001.
    const vector point = 0.5 * (svec_1->pvec + svec_2->pvec);
    const bool hunting = hunting_of(given_data);

    bool through_point = given_data != nullptr && given_data->flag != 0;
    if (!through_point && !through_known_terminator(results, supp, stack, svec_1, svec_2, point, frame.b, hunting)) {
        const ISS_pvec_pair pair{svec_1, svec_2};
        // Reached when neither the flag nor the known terminators settled the matter. On a
        // terminator answer the lookup is repeated, since the analysis is expected to have put the
        // terminator into `supp`. Other answers add nothing here, and just the result code is
        // updated.
        switch (ISS3_conic_place_end(results, supp, stack, &pair, driver_name, true, false)) {
        case ISS3_end_ordinary: through_point = true; break;
        case ISS3_end_terminator:
            if (!through_known_terminator(results, supp, stack, svec_1, svec_2, point, frame.b, hunting))
                ERR_report(module_name, file_label, driver_name, ERR_severe, 0,
                           "conic analysis says terminator, but not found in data");
            break;
        default: break;
        }
    }
    if (through_point) curve_through_pvec(results, supp, stack, svec_1, svec_2, frame.b, hunting);
    return ISS2_update_result_code(results);
}
