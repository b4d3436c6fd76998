// Phase 2 of the phased method: the analysis of given points, the
// terminators at tangent discontinuities, then (for whole and seeded
// requests) the boundary points of both regions pursued into result pieces
// and the verdict whether phase 3 must still look for closed loops.
//
// Invariants: phase 2 reads the top frame and writes only its phase and
// clean flag; the boundary points it makes live in work memory of the
// request. A search is declared complete only when the pursuit finished
// and loops inside the regions are ruled out (or proved absent by
// relaxation).
#include "kernel/base/err.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"

namespace {
// Chooses a route by the caller stored in the top frame and answers true when the overseer may
// stop without phase 3. Given pairs and special results first add to the known terminators, which
// the pursuit of boundary points then works with. Whole and seeded requests build one linked list
// of boundary points, have it pursued into results and derive the result code from what was found.
// Other requests only gather terminators and leave the curves to phase 3.
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_PHASE2";

// A null surface is of no kind, so the tests built on this one need no null check.
bool is_kind(node* s, int type) { return s != nullptr && DS_node_type(s) == type; }

bool cylinder_or_cone(node* s) { return is_kind(s, CYLINDER_nt) || is_kind(s, CONE_nt); }

// A given pair, copied into new svecs.
ISS_svec_pair copy_pair(svec* a, svec* b)
{
    // The singularity test parameterises svecs in place; working on copies keeps the frame's own
    // svecs unchanged.
    ISS_svec_pair pair{};
    pair.svec_1 = QCU_new_svec(a->surface, a->pvec, a->u, a->v);
    pair.svec_2 = QCU_new_svec(b->surface, b->pvec, b->u, b->v);
    return pair;
}

// Makes a terminator when exactly one of the two svecs is at a singularity. With both regular the
// conic analysis looks for terminators, except for a request at a single point.
void analyse_given_pair(ISS_supp_data* terminators, ISS_given_data* given_data, ISS_stack* stack,
                        ISS_svec_pair* pair, int caller)
{
    const bool singular_1 = ISS2_svec_at_sing(pair->svec_1);
    const bool singular_2 = ISS2_svec_at_sing(pair->svec_2);
    if (singular_1 != singular_2) {
        ISS2_sing_terminator(given_data, pair->svec_1, pair->svec_2, singular_1);
        return;
    }
    // The two flags are equal from here on, so singular_1 stands for both.
    if (caller == ISS_caller_at_pvec || singular_1) return;
    vector out = null_vector;
    // The vector in out is not used; the call is made for what it adds to terminators.
    ISS3_conic_analysis(&out, terminators, stack, pair->svec_1, pair->svec_2, NULL_DOUBLE,
                        caller == ISS_caller_between_pvecs, false);
}

}  // namespace

// Turns the unused boundary seeds into boundary points in the same order. ISS2__preprocess_seeds
// must have run first, since seeds of the isolated and terminator kinds are reported as severe
// errors here.
ISS2_bdry_pvec* ISS2_seed_bdry_pvecs(ISS_seeds* seeds, ISS_stack* stack)
{
    ISS2_bdry_pvec* head = nullptr;
    ISS2_bdry_pvec** tail = &head;
    node* surface_1 = stack->top->surface_1;
    int walked = 0;
    // The count bounds the walk at 65536 seeds, so a list linked in a circle still ends.
    for (ISS_seed* s = seeds->boundary_seeds; s != nullptr && walked < (1 << 16); s = s->next, ++walked) {
        if (s->used) continue;
        int type = s->kind;
        switch (s->kind) {
        case ISS_seed_entry:
        case ISS_seed_exit:
        case ISS_seed_entry_and_exit:
        case ISS_seed_undirected:
            break;
        case ISS_seed_isolated_point:
            ERR_report(module_name, file_label, "ISS__phase2", ERR_severe, 0,
                       "isolated points should have been processed");
            break;
        case ISS_seed_terminator_1:
            ERR_report(module_name, file_label, "ISS__phase2", ERR_severe, 0,
                       "terminator_1 should have been processed");
            break;
        case ISS_seed_terminator_2:
            ERR_report(module_name, file_label, "ISS__phase2", ERR_severe, 0,
                       "terminator_2 should have been processed");
            break;
        default:
            ERR_report(module_name, file_label, "ISS__phase2", ERR_severe, 0,
                       "Cannot coerce seed type to bdry pvec type");
            break;
        }
        auto* p = static_cast<ISS2_bdry_pvec*>(DS_alloc(int(sizeof(ISS2_bdry_pvec)), 2, nullptr));
        // Points into the seed rather than at a copy, so the seeds must live as long as the list.
        p->svec_1 = &s->svec_1;
        p->svec_2 = &s->svec_2;
        if (s->svec_1.surface != surface_1) {
            ERR_report(module_name, file_label, "ISS__phase2", ERR_warning, 0, "Svecs' surfaces wrong way round?");
            p->svec_1 = &s->svec_2;
            p->svec_2 = &s->svec_1;
            // Exchanging the surfaces reverses the cross product of their normals and with it the
            // curve's direction, so an entry becomes an exit and the reverse. The undirected and
            // two-way types read the same either way.
            if (type == ISS2_bdry_entry)
                type = ISS2_bdry_exit;
            else if (type == ISS2_bdry_exit)
                type = ISS2_bdry_entry;
        }
        p->type = type;
        p->done = 0;
        p->direction = null_vector;
        p->status = 0;
        p->owner = nullptr;
        p->next = nullptr;
        *tail = p;
        tail = &p->next;
    }
    return head;
}

namespace {

// Handles a request for the whole intersection. The answer is true when the special step had
// solved it, when the pursuit finished with loops ruled out, or when relaxation settles an empty
// result.
bool whole_request(ISS_results* results, ISS_supp_data* terminators, ISS_special_outcome* outcome,
                   ISS_stack* stack, ISS_given_data* given_data, node* surface_1, node* surface_2,
                   const ISS_frame& frame)
{
    uvbox ranges_1{}, ranges_2{};
    ISS2_surface_ranges(&ranges_1.u, &ranges_1.v, stack, surface_1);
    ISS2_surface_ranges(&ranges_2.u, &ranges_2.v, stack, surface_2);
    const box size_box = RES_size_box();
    ISS2_bdry_pvec* extra = nullptr;
    // Special seeds are made now but joined to the list only after the ordinary boundary points,
    // so that on a duplicate the ordinary point wins.
    if (outcome->kind == ISS1_outcome_seed_pwl)
        extra = ISS__phase2_special_seeds(outcome, ranges_1, ranges_2, stack, surface_1, surface_2, size_box);
    bool done = outcome->kind == ISS1_outcome_solved;
    const bool loops = ISS2_loops_possible(outcome, surface_1, surface_2, ranges_1, ranges_2);
    ISS_take_special_terminators(terminators, given_data, surface_1, size_box);
    ISS2_bdry_pvec* points = nullptr;
    // A solved or tangent outcome makes no boundary points and clears the clean flag instead. A
    // tangent outcome still goes through the pursuit below, with an empty list.
    if (outcome->kind != ISS1_outcome_solved && outcome->kind != ISS1_outcome_tangent)
        points = ISS2_make_bdry_pvecs(results, terminators, stack, outcome, surface_1, surface_2, ranges_1, ranges_2,
                                      frame.b);
    else
        stack->top->clean_flag = 0;
    if (outcome->kind != ISS1_outcome_solved) {
        ISS2_add_extra_points(&points, stack, extra, results, outcome->kind);
        const bool finished = ISS2_pursue_bdry_data(results, terminators, &points, stack, size_box);
        // Finishing the pursuit accounts only for curves reaching a boundary; a closed loop inside
        // touches none, so it must be excluded separately.
        done = finished && !loops;
    }
    const int code = ISS2_update_result_code(results);
    // Only a search with nothing found and loops still open gets here. The B-surface goes first in
    // both calls, with its own ranges, whichever of the two surfaces it is.
    if (code == ISS_code_none && !done) {
        if (is_kind(surface_1, B_SURFACE_nt) && cylinder_or_cone(surface_2))
            return avoid_phase3_by_rel(stack, surface_1, ranges_1.u, ranges_1.v, surface_2, ranges_2.u, ranges_2.v);
        if (is_kind(surface_2, B_SURFACE_nt) && cylinder_or_cone(surface_1))
            return avoid_phase3_by_rel(stack, surface_2, ranges_2.u, ranges_2.v, surface_1, ranges_1.u, ranges_1.v);
    }
    return done;
}

// Handles a request that brings its own seeds. Loops are considered only when the seeds ask for
// it; otherwise the request ends in this phase whether or not the pursuit finished.
bool seeded_request(ISS_results* results, ISS_supp_data* terminators, ISS_special_outcome* outcome,
                    ISS_stack* stack, ISS_given_data* given_data, node* surface_1, node* surface_2,
                    const ISS_frame& frame)
{
    ISS_seeds* seeds = frame.seeds;
    ISS2__preprocess_seeds(results, terminators, given_data, seeds, stack);
    ISS2_bdry_pvec* points = seeds == nullptr ? nullptr : ISS2_seed_bdry_pvecs(seeds, stack);
    uvbox ranges_1{}, ranges_2{};
    ISS2_surface_ranges(&ranges_1.u, &ranges_1.v, stack, surface_1);
    ISS2_surface_ranges(&ranges_2.u, &ranges_2.v, stack, surface_2);
    const box size_box = RES_size_box();
    // Without seeds there is no loop check, so neither special seeds nor the loop test comes into
    // play.
    const bool loop_check = seeds != nullptr && seeds->loop_check != 0;
    if (outcome->kind == ISS1_outcome_seed_pwl && loop_check) {
        ISS2_bdry_pvec* extra =
            ISS__phase2_special_seeds(outcome, ranges_1, ranges_2, stack, surface_1, surface_2, size_box);
        ISS2_add_extra_points(&points, stack, extra, results, outcome->kind);
    }
    const bool loops = loop_check && ISS2_loops_possible(outcome, surface_1, surface_2, ranges_1, ranges_2);
    // When loops are possible phase 3 follows, and the pursuit keeps to the request's box;
    // otherwise the curves may be followed through the whole size box.
    const box pursuit_box = loops ? frame.b : size_box;
    ISS_take_special_terminators(terminators, given_data, surface_1, pursuit_box);
    bool done = false;
    if (ISS2_pursue_bdry_data(results, terminators, &points, stack, pursuit_box)) {
        done = !loops;
    } else if (loops) {
        done = false;
    } else {
        // An unfinished pursuit without a loop check is only warned about; the pieces found so far
        // stand and phase 3 is not run.
        ERR_report(module_name, file_label, "ISS__phase2", ERR_warning, 0,
                   "Seeded method not finished in phase2, but not doing phase3");
        done = true;
    }
    ISS2_update_result_code(results);
    return done;
}

}  // namespace

// Order matters: the given pairs are analysed and the discontinuity terminators added before the
// switch, because the routes below use both terminator lists.
bool ISS__phase2(ISS_results* results, ISS_supp_data* terminators, ISS_special_outcome* outcome, ISS_stack* stack,
                 ISS_given_data* given_data, node* surface_1, node* surface_2)
{
    stack->top->phase = 2;
    // A copy of the frame, taken after the phase is set. Changes to the live frame, such as
    // clearing the clean flag, do not appear in it.
    const ISS_frame frame = *stack->top;
    ISS_svec_pair first{}, second{};
    ISS_svec_pair* first_pair = nullptr;
    ISS_svec_pair* second_pair = nullptr;
    // A request at a point has one pair, held in the frame's svecs; a request between two points
    // has a start and an end pair, either of which may be absent.
    if (frame.caller == ISS_caller_at_pvec && frame.svec_1 != nullptr && frame.svec_2 != nullptr) {
        first = copy_pair(frame.svec_1, frame.svec_2);
        first_pair = &first;
    } else if (frame.caller == ISS_caller_between_pvecs || frame.caller == ISS_caller_between_svecs) {
        if (frame.start_pair != nullptr && frame.start_pair->svec_1 != nullptr && frame.start_pair->svec_2 != nullptr) {
            first = copy_pair(frame.start_pair->svec_1, frame.start_pair->svec_2);
            first_pair = &first;
        }
        if (frame.end_pair != nullptr && frame.end_pair->svec_1 != nullptr && frame.end_pair->svec_2 != nullptr) {
            second = copy_pair(frame.end_pair->svec_1, frame.end_pair->svec_2);
            second_pair = &second;
        }
    }
    if (first_pair != nullptr) analyse_given_pair(terminators, given_data, stack, first_pair, frame.caller);
    if (second_pair != nullptr) analyse_given_pair(terminators, given_data, stack, second_pair, frame.caller);

    // Terminators at tangent discontinuities, for every request (they
    // arise only where one surface is a blend bound or a silhouette).
    ISS1__discontinuity_terminators(given_data, terminators, stack, surface_1, surface_2, frame.b, first_pair,
                                    second_pair);

    switch (frame.caller) {
    case ISS_caller_whole:
        return whole_request(results, terminators, outcome, stack, given_data, surface_1, surface_2, frame);
    case ISS_caller_seeded:
        return seeded_request(results, terminators, outcome, stack, given_data, surface_1, surface_2, frame);
    default:
        // Requests at or between given points always go on to phase 3.
        ISS_take_special_terminators(terminators, given_data, surface_1, frame.b);
        return false;
    }
}

// Loops are ruled out by certain outcomes of the special step, and otherwise only where the two
// regions cannot be tangent to each other.
bool ISS2_loops_possible(const ISS_special_outcome* outcome, node* surface_1, node* surface_2, uvbox ranges_1,
                         uvbox ranges_2)
{
    switch (outcome->kind) {
    case ISS1_outcome_solved:
    case ISS1_outcome_tangent:
    case 6:
    case 7:
        return false;
    default:
        return QSU_reg_tangency_possible(surface_1, ranges_1.u, ranges_1.v, surface_2, ranges_2.u, ranges_2.v,
                                         NULL_DOUBLE);
    }
}

// True when the curvature evaluation answers 3 on a parametric surface, or on an offset of one. It
// parameterises s as a side effect, and a failure to do so counts as not singular.
bool ISS2_svec_at_sing(svec* s)
{
    node* surface = s->surface;
    auto parametric = [](node* n, bool pe_allowed) {
        switch (DS_node_type(n)) {
        case PARASURF_nt:
        case SWEPT_SURF_nt:
        case SPUN_SURF_nt:
        case CPS_nt:
        case B_SURFACE_nt:
            return true;
        case PE_SURF_nt:
            return pe_allowed;
        default:
            return false;
        }
    };
    bool candidate = parametric(surface, true);
    if (!candidate && DS_node_type(surface) == OFFSET_SURF_nt) {
        node* base = reinterpret_cast<OFFSET_SURF_s*>(surface)->surface;
        // A PE surface qualifies by itself but not as the base of an offset.
        candidate = base != nullptr && parametric(base, false);
    }
    if (!candidate || QSU_parameterise_svec(s) != 0) return false;
    vector d1{}, d2{};
    double k1 = 0, k2 = 0;
    return QSU_curvatures(&d1, &d2, &k1, &k2, s, false) == 3;
}

// Adds a known terminator for a pair with one singular svec, unless one at the same point is
// already listed.
void ISS2_sing_terminator(ISS_given_data* given_data, svec* svec_1, svec* svec_2, bool first_singular)
{
    svec* copy_1 = QCU_new_svec(svec_1->surface, svec_1->pvec, svec_1->u, svec_1->v);
    svec* copy_2 = QCU_new_svec(svec_2->surface, svec_2->pvec, svec_2->u, svec_2->v);
    const double linear = RES_linear();
    // List entries are in surface order, so their svec_1 can be compared with copy_1 whichever
    // svec is singular.
    for (const ISS_terminator* t = given_data->known_terminators; t != nullptr; t = t->next)
        if (ISS__points_coincide(t->svec_1->pvec, copy_1->pvec, linear)) return;
    auto* terminator = static_cast<ISS_terminator*>(DS_alloc(int(sizeof(ISS_terminator)), 2, nullptr));
    *terminator = ISS_terminator{};
    svec* singular = first_singular ? copy_1 : copy_2;
    svec* regular = first_singular ? copy_2 : copy_1;
    terminator->svec_1 = regular;
    terminator->svec_2 = singular;
    // The branch finder takes the regular svec first and the singular one second; any answer but 1
    // means no terminator is added.
    if (ISS__p_sings_hvecs(terminator, regular, singular, false) != 1) {
        DS_free(terminator);
        return;
    }
    terminator->svec_1 = regular;
    terminator->svec_2 = singular;
    // Back to the order of surface 1 and surface 2, which the branch check and the list rely on.
    if (first_singular) ISS_swap_terminator(terminator);
    hvec point{};
    ISS__hvec_from_svecs(&point, terminator->svec_1, terminator->svec_2);
    int kept = 0;
    for (int i = 0; i < terminator->branch_count; ++i) {
        INTERSECTION_s* curve = nullptr;
        // Valid branches are packed to the front in place: if branches 0 and 2 of three pass,
        // branch 2 moves to slot 1 and the count becomes 2.
        if (QCU_check_branch_valid(&curve, point, terminator->branches[i], terminator->svec_1->surface,
                                   terminator->svec_2->surface))
            terminator->branches[kept++] = terminator->branches[i];
    }
    terminator->branch_count = kept;
    terminator->next = nullptr;
    ISS_add_terminator_to_list(&given_data->known_terminators, terminator);
}

// Combines what the lists hold now with any secondary code set earlier. A secondary code is never
// lost: with curves_secondary set and only points listed, the answer is curves_points_secondary.
// Other earlier codes are replaced.
int ISS2_update_result_code(ISS_results* results)
{
    const bool pieces = results->first.start != nullptr;
    const bool points = results->isolated_points != nullptr;
    const int a = pieces ? (points ? ISS_code_curves_points : ISS_code_curves)
                         : (points ? ISS_code_points : ISS_code_none);
    int code = a;
    switch (results->code) {
    case ISS_code_secondary:
        code = a == ISS_code_none     ? ISS_code_secondary
               : a == ISS_code_points ? ISS_code_points_secondary
               : a == ISS_code_curves ? ISS_code_curves_secondary
                                      : ISS_code_curves_points_secondary;
        break;
    case ISS_code_curves_secondary:
        code = (a == ISS_code_none || a == ISS_code_curves) ? ISS_code_curves_secondary
                                                            : ISS_code_curves_points_secondary;
        break;
    case ISS_code_points_secondary:
        code = (a == ISS_code_none || a == ISS_code_points) ? ISS_code_points_secondary
                                                            : ISS_code_curves_points_secondary;
        break;
    case ISS_code_curves_points_secondary:
        code = ISS_code_curves_points_secondary;
        break;
    default:
        break;
    }
    results->code = code;
    return code;
}

// Appends the extra points and marks the unusable ones done instead of unlinking them, which
// leaves the links intact while the list is walked.
void ISS2_add_extra_points(ISS2_bdry_pvec** points, ISS_stack* stack, ISS2_bdry_pvec* extra, ISS_results* results,
                           int outcome_kind)
{
    if (extra == nullptr) return;
    node* surface_1 = stack->top->surface_1;
    node* surface_2 = stack->top->surface_2;
    interval u_1{}, v_1{}, u_2{}, v_2{};
    ISS2_surface_ranges(&u_1, &v_1, stack, surface_1);
    ISS2_surface_ranges(&u_2, &v_2, stack, surface_2);
    ISS2_bdry_pvec** tail = points;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = extra;
    for (ISS2_bdry_pvec* p = extra; p != nullptr; p = p->next) {
        // Parameters must be found first, because the range test below reads u and v.
        if (QSU_parameterise_svec(p->svec_1) == 1 || QSU_parameterise_svec(p->svec_2) == 1) {
            // The range test is waived for a tangent outcome, but the duplicate tests still apply.
            p->done = 1;
        } else if (outcome_kind != ISS1_outcome_tangent &&
                   (!ISS2_parms_in_ranges(p->svec_1->u, p->svec_1->v, u_1, v_1, surface_1) ||
                    !ISS2_parms_in_ranges(p->svec_2->u, p->svec_2->v, u_2, v_2, surface_2))) {
            p->done = 1;
        } else if (ISS2_point_listed(p->svec_1->pvec, results->isolated_points)) {
            // The extras are already in the list, so a point is new only if the search finds the
            // point itself first. Of two coinciding extras, the earlier finds itself and stays
            // while the later finds the earlier and is marked done.
            p->done = 1;
        } else if (ISS2_find_bdry_pvec(p->svec_1->pvec, *points) != p) {
            p->done = 1;
        }
    }
}

// Returns the first match in list order, which the duplicate test for extra points depends on;
// done points are matched too.
ISS2_bdry_pvec* ISS2_find_bdry_pvec(vector point, ISS2_bdry_pvec* list)
{
    const double linear = RES_linear();
    for (ISS2_bdry_pvec* p = list; p != nullptr; p = p->next)
        if (ISS__points_coincide(p->svec_1->pvec, point, linear)) return p;
    return nullptr;
}

// Compares only the points on the first surface, within the linear tolerance; an empty list gives
// false.
bool ISS2_point_listed(vector point, const ISS_svec_pair* list)
{
    const double linear = RES_linear();
    for (const ISS_svec_pair* p = list; p != nullptr; p = p->next)
        if (ISS__points_coincide(p->svec_1->pvec, point, linear)) return true;
    return false;
}
