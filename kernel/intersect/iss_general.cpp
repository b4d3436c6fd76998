// The general surface/surface method of the old method: the entry that
// analytic handlers fall back on, its working context, the roads of the
// at-point, between and seeded caller kinds, and the code it answers.
//
// Invariants: the general lists, the context and the local one-leaf tree
// live for one call; every road that reaches the end releases what the
// general lists own (`ISS_G_release`); the frame's results-final field is
// 1 from step 4 on; the code returned depends only on the lists, the
// bounding of the at-point road and the gave-up flag.
#include "kernel/base/err.h"
#include "kernel/data/gds_copy.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/mat.h"

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_GENERAL";

void free_pair(ISS_svec_pair* pair) { DS_free(pair); }

// Frees a whole chain. The next pointer is read before the pair goes, as it cannot be read
// afterwards. The guard, here and in the other loops of this kind, puts an upper limit on the
// walk.
void free_pair_chain(ISS_svec_pair* pair)
{
    for (long guard = 0; pair != nullptr && guard < 10000000; ++guard) {
        ISS_svec_pair* next = pair->next;
        free_pair(pair);
        pair = next;
    }
}

// The extra data is found through the curve, so it must be released while the node still exists.
void delete_curve(node* curve)
{
    ISS_free_extra(static_cast<ISS_extra*>(DS_find_ephemeral(curve, ISS_extra_eph_class)));
    GDS_delete_node(curve);
}

// Tests with NULL_DOUBLE in place of a tolerance, unlike the point comparisons, which use the
// context's linear value. The parameter found on the curve is dropped.
bool on_curve(vector point, node* curve)
{
    cvec found{};
    return COI_pvec_curve(&found, point, curve, NULL_DOUBLE);
}

// Deletes every result curve that `keep` rejects, keeping list order.
template <class Keep>
void filter_result_curves(ISS_lists* lists, Keep keep)
{
    // Holds the address of the pointer that leads to the current curve, so the head needs no
    // special case. With curves A, B, C and B rejected, the link is A's next pointer: it is set to
    // C, B is deleted, and the link stays put so that C is tested next.
    node** link = &lists->result_curves;
    for (long guard = 0; *link != nullptr && guard < 10000000; ++guard) {
        node* curve = *link;
        if (keep(curve)) {
            link = &ISS__next_curve(curve);
            continue;
        }
        *link = ISS__next_curve(curve);
        // Must follow the relinking, which still reads the next pointer from this curve.
        delete_curve(curve);
    }
}

// The first curve accepted stays as the only result curve; the others go.
void keep_first_only(ISS_lists* lists, node* first)
{
    // The tail is saved before the chain is cut, and the cut comes before the deletion so that the
    // kept curve does not point at deleted ones.
    node* rest = ISS__next_curve(first);
    ISS__next_curve(first) = nullptr;
    ISS__delete_curves(rest);
    lists->result_curves = first;
}

// Step 2: the caller's data into the frame's surface order.
void exchange_given_data(ISS_given_data* given)
{
    // Changes the caller's own data in place, for a general call whose surfaces arrive in the
    // opposite order to the frame's. Null means there is nothing to turn.
    if (given == nullptr) return;
    long guard = 0;
    for (ISS_terminator* t = given->known_terminators; t != nullptr && guard < 10000000; t = t->next, ++guard) {
        std::swap(t->svec_1, t->svec_2);
        // Exchanging the surfaces also reverses each branch direction, not only the pair of svecs.
        for (int i = 0; i < t->branch_count && t->branches != nullptr; ++i) ISS_reverse_hvec(&t->branches[i]);
    }
    for (ISS_given_pair* p = given->given_pairs; p != nullptr && guard < 10000000; p = p->next, ++guard) {
        std::swap(p->svec_1, p->svec_2);
        // Directions 0 and 1 change places; any other value stays as it is.
        if (p->direction == 0)
            p->direction = 1;
        else if (p->direction == 1)
            p->direction = 0;
    }
}

bool is_conic(node* curve)
{
    const int type = DS_node_type(curve);
    return type == LINE_nt || type == CIRCLE_nt || type == ELLIPSE_nt;
}

// Tells bounded results from curves that are still only in the lists; a results segment without a
// start does not count.
bool has_pieces(const ISS_frame* frame) { return frame->results != nullptr && frame->results->start != nullptr; }

// An extent equal to the tolerance is still flat. With linear 0.01, an axis from 2.0 to 2.005 is
// flat and one from 2.0 to 2.02 is not.
bool axis_flat(const interval& i, double linear) { return i.high - i.low <= linear; }

// The at-point road, steps 7 to 10; answers the request code w and whether
// the request failed.
int at_pvec_road(bool* failed, ISS_supp_data* general, ISS_G_context* context, ISS_stack* stack, box* b)
{
    // The frame must carry both svecs, since they are read without a test. The answer w stays at
    // failure when no curve is found, but the caller then returns it only if the failed flag is
    // set.
    ISS_frame* frame = stack->top;
    const double linear = context->linear;
    context->note_pending = 0;
    ISS_G_use_local_tree(context);
    svec* s1 = frame->svec_1;
    svec* s2 = frame->svec_2;
    const vector p = ISS_G_mid_point(s1, s2);
    // A point outside the box is reported and the box is then grown to take it in. The box is
    // passed by pointer, so the terminator, tracing and bounding steps below all work with the
    // grown one.
    if (!COI_pvec_in_box(p, *b, linear)) {
        ERR_report(module_name, file_label, "ISS__general", ERR_mild_internal, 0,
                   "Given svecs NOT in intersection box!!");
        MAT_box_add_point(*b, p);
    }
    if (!ISS__points_coincide(s1->pvec, s2->pvec, linear))
        ERR_report(module_name, file_label, "ISS__general", ERR_severe, 0,
                   "Given svecs do not correspond to same place!!!");
    // Non-zero means that the lists hold neither a curve nor an isolated point at the position, so
    // a curve has to be traced.
    bool trace = ISS_G_prepare_at_pvec(context->lists, s1, s2, linear) != 0;
    // An isolated point found at the position would end the search, but if it is also a known
    // terminator, curves may leave from it, and tracing is switched on after all.
    if (!trace && context->given_data != nullptr) {
        long guard = 0;
        for (const ISS_terminator* t = context->given_data->known_terminators; t != nullptr && guard < 10000000;
             t = t->next, ++guard)
            if (t->svec_1 != nullptr && t->svec_2 != nullptr &&
                ISS__points_coincide(p, ISS_G_mid_point(t->svec_1, t->svec_2), linear)) {
                trace = true;
                break;
            }
    }
    if (trace) {
        // Known terminators must be stored before tracing starts, and the terminator points are
        // pruned only once the trace has added its own.
        ISS__store_known_terminators(general, context, stack, *b);
        ISS__make_and_add_x(context, general, stack, s1, s2, *b);
        ISS_G_prune_terminator_points(context->lists, linear);
    }
    int w = ISS_code_failure;
    if (context->lists->result_curves != nullptr) {
        // The position is handed over so that the bounding works for the curve through it; the
        // seeded road passes null there.
        w = ISS_bound_results(frame->results, stack, context->lists, *b, ISS_code_failure, frame->surface_1,
                              frame->surface_2, &p, true);
        // A curve without a bounded piece is a failed request. The flag makes ISS__general return
        // w directly, without consulting the lists.
        if (!has_pieces(frame)) {
            ERR_report(module_name, file_label, "ISS__general", ERR_mild_internal, 0, "Failed to bound curves");
            *failed = true;
        }
    }
    return w;
}

// The between road, steps 11 to 13; true when the request failed.
bool between_road(ISS_supp_data* general, ISS_G_context* context, ISS_stack* stack, box b)
{
    ISS_frame* frame = stack->top;
    context->note_pending = 0;
    ISS_G_use_local_tree(context);
    ISS_pvec_pair* start = frame->start_pair;
    ISS_pvec_pair* end = frame->end_pair;
    ISS_pvec_pair* help = frame->via_pair;
    // Zero means an existing curve already joins the two ends, so nothing is traced and only the
    // bounding below is left. Start and end must be complete pairs; the help pair may be null.
    if (ISS_G_prepare_between(context->lists, start, end, help, context->linear) != 0) {
        ISS__store_known_terminators(general, context, stack, b);
        ISS__make_between(context, general, stack, start, end, help);
    }
    // No curve is not a failure here: the final code is then worked out from the lists and the
    // gave-up flag.
    if (context->lists->result_curves == nullptr) return false;
    // The help pair may have been completed from a branch by the road.
    help = frame->via_pair;
    const vector s = ISS_G_mid_point(start->svec_1, start->svec_2);
    const vector e = ISS_G_mid_point(end->svec_1, end->svec_2);
    // Stays the null vector when there is no complete help pair, and is passed on in that form.
    vector h = null_vector;
    if (help != nullptr && help->svec_1 != nullptr && help->svec_2 != nullptr)
        h = ISS_G_mid_point(help->svec_1, help->svec_2);
    return ISS__between_bound(frame->results, context->lists, context->lists->result_curves, s, e, h, stack) != 0;
}

// The seeded road, steps 14 to 20.
void seeded_road(ISS_supp_data* general, ISS_G_context* context, ISS_stack* stack)
{
    ISS_frame* frame = stack->top;
    const double linear = context->linear;
    const box& wb = context->working_box;
    // One flat axis is enough. The flag is worked out from the working box before the steps below
    // run.
    const bool flattened = axis_flat(wb.x, linear) || axis_flat(wb.y, linear) || axis_flat(wb.z, linear);
    ISS__store_known_terminators(general, context, stack, context->working_box);
    // Stored and confirmed terminators count alike: either kind is a reason to pursue curves even
    // when no given pair is unexplained.
    const int kept = context->known_stored + context->terminators_confirmed;
    int unexplained = 0, pending = 0;
    ISS_G_count_unexplained(context->given_pairs, &unexplained, general, &pending, context->lists, linear);
    ISS_lists* lists = context->lists;
    // Curves already found are bounded before the pursuit starts. The road returns nothing; the
    // final code comes from the lists and the gave-up flag.
    if (lists->result_curves != nullptr || lists->secondary_curves != nullptr)
        context->working_code = ISS_bound_results(frame->results, stack, lists, context->working_box,
                                                  lists->isolated_points != nullptr ? 2 : 0, frame->surface_1,
                                                  frame->surface_2, nullptr, false);
    else if (lists->isolated_points != nullptr)
        context->working_code = ISS_code_points;
    // Has to be cleared before the pursuits below, which receive the context.
    if (flattened) context->one_way = 0;
    if (unexplained > 0 || kept > 0) {
        ISS_G_use_local_tree(context);
        ISS_G_pursue_known(general, context, &pending, stack);
    }
    // Tested only now because the pursuit above is handed the general lists and may change them;
    // the pending points are tested last for the same reason.
    if (general->terminators != nullptr) ISS_G_pursue_again(stack, general, context);
    if (general->pending_points != nullptr) ISS_G_pursue_pending(general, context, stack);
}

// Secondary curves are decided first, and there neither w nor giving up has a say. Otherwise a
// gave-up code is chosen only if w is not coincident. Curves and points give curves_points
// normally and gave_up_curves_points after giving up; with empty lists the answer is none,
// coincident or gave_up. Of w, only the coincident value matters.
int final_code(const ISS_lists* lists, int w, bool gave_up)
{
    const bool curves = lists->result_curves != nullptr;
    const bool secondaries = lists->secondary_curves != nullptr;
    const bool points = lists->isolated_points != nullptr;
    if (secondaries) {
        if (curves) return points ? ISS_code_curves_points_secondary : ISS_code_curves_secondary;
        return points ? ISS_code_points_secondary : ISS_code_secondary;
    }
    if (w == ISS_code_coincident || !gave_up) {
        if (curves) return points ? ISS_code_curves_points : ISS_code_curves;
        if (points) return ISS_code_points;
        return w == ISS_code_coincident ? ISS_code_coincident : ISS_code_none;
    }
    if (curves) return points ? ISS_code_gave_up_curves_points : ISS_code_gave_up_curves;
    return points ? ISS_code_gave_up_points : ISS_code_gave_up;
}
}  // namespace

// Resets the context before filling it, so fields not set here start at zero or null. The given
// data, the lists and the surfaces are borrowed, not copied.
void ISS_G_init_context(ISS_G_context* context, ISS_lists* lists, node* surface_1, node* surface_2, box b,
                        ISS_given_data* given_data, int node_kind, const ISS_stack* stack)
{
    *context = ISS_G_context{};
    context->surface_1 = surface_1;
    context->surface_2 = surface_2;
    context->lists = lists;
    context->working_code = ISS_code_failure;
    context->given_data = given_data;
    // Every kind other than permanent is taken as temporary.
    context->node_kind = node_kind == DS_permanent ? DS_permanent : DS_temporary;
    context->working_box = b;
    context->check_closure = 1;
    // The default for the whole-box and seeded roads; the at-point and between roads set it back
    // to 0.
    context->note_pending = 1;
    context->one_way = 1;
    context->given_pairs = given_data == nullptr ? nullptr : given_data->given_pairs;
    // Reads the result curves as they stand on entry, so the context must be set up before a road
    // adds to or filters them.
    context->help_given = (stack->top != nullptr && stack->top->blend_flag != 0) || ISS_G_results_carry_extra(lists) != 0;
    context->linear = stack->linear;
    context->growth_margin = 10.0 * RES_size();
    context->pe = DS_node_type(surface_1) == PE_SURF_nt || DS_node_type(surface_2) == PE_SURF_nt;
    context->local_leaf.spent = ISS_G_leaf_done;
    context->local_leaf.index = 2;
    context->local_leaf.b = b;
    context->local_leaf.parms = {null_interval, null_interval};
}

// Replaces the search tree by a single leaf over the present working box. The tree pointer then
// points into the context itself, so the context must not be copied or moved while it is in use.
void ISS_G_use_local_tree(ISS_G_context* context)
{
    context->local_leaf.children[0] = context->local_leaf.children[1] = nullptr;
    context->local_leaf.spent = ISS_G_leaf_done;
    context->local_leaf.b = context->working_box;
    context->tree = &context->local_leaf;
}

// Only the low byte of the kind counts, and the first curve with a non-zero one decides. A kind of
// 0x102 gives 2, while 0x100 is passed over.
unsigned char ISS_G_results_carry_extra(const ISS_lists* lists)
{
    long guard = 0;
    for (node* c = lists->result_curves; c != nullptr && guard < 10000000; c = ISS__next_curve(c), ++guard) {
        const auto* extra = static_cast<const ISS_extra*>(DS_find_ephemeral(c, ISS_extra_eph_class));
        if (extra != nullptr && (extra->kind & 0xff) != 0) return static_cast<unsigned char>(extra->kind & 0xff);
    }
    return 0;
}

// Reduces the lists to what lies at one position and answers 1 when nothing does, so that a trace
// is needed. A curve through the position has priority over an isolated point.
unsigned char ISS_G_prepare_at_pvec(ISS_lists* lists, const svec* svec_1, const svec* svec_2, double linear)
{
    const vector p = ISS_G_mid_point(svec_1, svec_2);
    filter_result_curves(lists, [&](node* curve) { return on_curve(p, curve); });
    if (lists->result_curves != nullptr) {
        node* kept = lists->result_curves;
        // The curves after the first are deleted, not left without an owner.
        keep_first_only(lists, kept);
        // With a curve through the position, isolated points no longer answer the request, and all
        // are freed.
        free_pair_chain(lists->isolated_points);
        lists->isolated_points = nullptr;
        ISS_svec_pair** link = &lists->terminator_points;
        for (long guard = 0; *link != nullptr && guard < 10000000; ++guard) {
            ISS_svec_pair* t = *link;
            // Terminator points are kept only if they lie on the curve that stays.
            if (on_curve(ISS_G_mid_point(t->svec_1, t->svec_2), kept)) {
                link = &t->next;
                continue;
            }
            *link = t->next;
            free_pair(t);
        }
        return 0;
    }
    ISS_svec_pair* found = nullptr;
    ISS_svec_pair* rest = lists->isolated_points;
    lists->isolated_points = nullptr;
    for (long guard = 0; rest != nullptr && guard < 10000000; ++guard) {
        ISS_svec_pair* next = rest->next;
        // Both svecs must coincide with the position. The first match is kept and later duplicates
        // are freed with the rest.
        if (found == nullptr && ISS__points_coincide(rest->svec_1->pvec, p, linear) &&
            ISS__points_coincide(rest->svec_2->pvec, p, linear)) {
            found = rest;
            found->next = nullptr;
        } else {
            free_pair(rest);
        }
        rest = next;
    }
    lists->isolated_points = found;
    return found == nullptr ? 1 : 0;
}

// Leaves at most one curve, the first that passes through start, end and, if given, the help
// position. Answers 1 when there is none and the curve has to be made.
unsigned char ISS_G_prepare_between(ISS_lists* lists, const ISS_pvec_pair* start, const ISS_pvec_pair* end,
                                    const ISS_pvec_pair* help, double linear)
{
    const vector s = ISS_G_mid_point(start->svec_1, start->svec_2);
    const vector e = ISS_G_mid_point(end->svec_1, end->svec_2);
    const bool has_help = help != nullptr && help->svec_1 != nullptr && !vector_is_null(help->svec_1->pvec);
    vector h = null_vector;
    // A help pair with only its first svec can still be used here, by that position alone.
    if (has_help) h = help->svec_2 != nullptr ? ISS_G_mid_point(help->svec_1, help->svec_2) : help->svec_1->pvec;
    node* kept = nullptr;
    // The test changes kept as it runs, and so relies on the filter visiting curves in list order.
    // If A misses the end while B and C pass both points, A is deleted, B is kept, and C is
    // deleted because a curve has been chosen.
    filter_result_curves(lists, [&](node* curve) {
        if (kept != nullptr) return false;
        if (on_curve(s, curve) && on_curve(e, curve) && (!has_help || on_curve(h, curve))) kept = curve;
        return kept == curve;
    });
    free_pair_chain(lists->isolated_points);
    lists->isolated_points = nullptr;
    ISS_svec_pair** link = &lists->terminator_points;
    for (long guard = 0; *link != nullptr && guard < 10000000; ++guard) {
        ISS_svec_pair* t = *link;
        // Only terminator points at one of the two ends survive, judged by the first svec; the
        // isolated points above are dropped in either case.
        if (ISS__points_coincide(t->svec_1->pvec, s, linear) || ISS__points_coincide(t->svec_1->pvec, e, linear)) {
            link = &t->next;
            continue;
        }
        *link = t->next;
        free_pair(t);
    }
    return kept == nullptr ? 1 : 0;
}

// Frees what the search itself owns and leaves the result lists alone, as they belong to the
// caller. Each pointer is cleared or unlinked, so a second call would find nothing to free.
void ISS_G_release(ISS_supp_data* general, ISS_G_context* context)
{
    for (long guard = 0; general->pending_points != nullptr && guard < 10000000; ++guard) {
        ISS_G_pending_point* p = general->pending_points;
        general->pending_points = p->next;
        if (p->svec_1 != nullptr) DS_free(p->svec_1);
        if (p->svec_2 != nullptr) DS_free(p->svec_2);
        DS_free(p);
    }
    for (long guard = 0; general->terminators != nullptr && guard < 10000000; ++guard) {
        ISS_supp_terminator* t = general->terminators;
        general->terminators = t->next;
        if (t->branches != nullptr) {
            // A known terminator whose array was taken over no longer points at it.
            if (context->given_data != nullptr) {
                long inner = 0;
                // The branch array may be shared with the caller's given data. Each known
                // terminator that still points at it is emptied before the array is freed, or the
                // caller would be left with a dangling pointer.
                for (ISS_terminator* k = context->given_data->known_terminators; k != nullptr && inner < 10000000;
                     k = k->next, ++inner)
                    if (k->branches == t->branches) {
                        k->branches = nullptr;
                        k->branch_count = 0;
                    }
            }
            DS_free(t->branches);
        }
        DS_free(t);
    }
    if (context->stops != nullptr) DS_free(context->stops);
    context->stops = nullptr;
    context->stop_count = 0;
    if (context->silhouette_copy != nullptr) GDS_delete_node(context->silhouette_copy);
    context->silhouette_copy = nullptr;
}

// Brings everything into the frame's surface order and sense, runs the road for the frame's caller
// kind, releases the working data and derives the code from the lists. The stack must have a top
// frame, which is read at once.
int ISS__general(ISS_lists* lists, ISS_stack* stack, node* surface_1, node* surface_2, box b,
                 ISS_given_data* given_data, int storage)
{
    ISS_frame* frame = stack->top;
    // In this phase nothing is searched: the given data is only attached to the stack for later
    // use, and the failure code goes back.
    if (frame->phase == 1) {
        if (given_data != nullptr)
            ISS_attach_given_data(stack, given_data->flag, given_data->kind, given_data->known_terminators);
        return ISS_code_failure;
    }
    // The second test matters when both arguments are the same surface: that pair is not turned
    // round and must not be exchanged.
    if (surface_2 == frame->surface_1 && surface_1 != frame->surface_1) {
        ISS_unswap_results(lists, stack);
        exchange_given_data(given_data);
    }
    surface_1 = frame->surface_1;
    surface_2 = frame->surface_2;
    // Done before the search, so it corrects only results that came in with the call. Curves the
    // roads add later are not flipped here.
    if (ISS__sense(surface_1) != ISS__sense(surface_2)) {
        if (has_pieces(frame)) {
            ISS_unswap_conic_results(stack);
        } else {
            long guard = 0;
            for (node* c = lists->result_curves; c != nullptr && guard < 10000000; c = ISS__next_curve(c), ++guard)
                if (is_conic(c)) GDS_flip_sense(c);
        }
    }
    // Tells the gateway that the senses are settled, so that it skips its own flip.
    frame->results_final = 1;

    ISS_G_context context;
    ISS_G_init_context(&context, lists, surface_1, surface_2, b, given_data, storage, stack);
    ISS_supp_data general{nullptr, nullptr, surface_1, surface_2};

    int w = ISS_code_failure;
    bool failed = false;
    switch (frame->caller) {
    case ISS_caller_whole:
        ISS_G_search_box(&general, &context, stack, b);
        // Possible duplicates are merged only on the whole-box and seeded roads, and only after
        // the road has finished.
        if (context.merge_list != nullptr) ISS__merge_possible_duplicates(&context, stack);
        break;
    case ISS_caller_at_pvec: w = at_pvec_road(&failed, &general, &context, stack, &b); break;
    case ISS_caller_between_pvecs:
    case ISS_caller_between_svecs: failed = between_road(&general, &context, stack, b); break;
    case ISS_caller_seeded:
        seeded_road(&general, &context, stack);
        if (context.merge_list != nullptr) ISS__merge_possible_duplicates(&context, stack);
        break;
    // An unknown caller kind still passes through the release, and its code comes from whatever
    // the lists held on entry.
    default:
        ERR_report(module_name, file_label, "ISS__general", ERR_mild_internal, 0,
                   "ISS__general called in peculiar context !!!!!!!");
        break;
    }
    ISS_G_release(&general, &context);
    // The at-point road brings its bounding code in w, while the between road leaves w at the
    // initial failure value.
    if (failed) return w;
    return final_code(lists, w, context.gave_up != 0);
}
