// Branch marches and tree searches of phase three: a branch marched forward
// or backward from a point with the terminators' branches as stopping
// points, both ways united into one result piece, and depth-first searches
// of the phase-three parameter tree whose marks travel up to the ancestors.
#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/intersect/iss.h"
#include "kernel/intersect/iss_march_support.h"
#include "kernel/solve/mar.h"

using namespace iss_march;

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_BRANCH_MARCHES";
constexpr int tree_depth_limit = 200;  // far beyond the builders' depth limit

// Marches one half of a branch from the start point that the svec pair gives. The stops are
// gathered first, then the explorer extends the chart, and its code decides how the end is tied to
// the terminators. A curve comes back in each case, even after a failed recovery, so the caller
// has to look at its chart and delete it when done.
INTERSECTION_s* march_branch(const ISS__branch_march& m, bool backward)
{
    ISS_stack* stack = m.stack;
    const double linear = RES_linear();
    hvec start{};
    ISS_hvec_of_svec_pair(&start, m.svec_1, m.svec_2);
    INTERSECTION_s* curve = GDS_create_intersection(m.svec_1->surface, m.svec_2->surface, 'L', &start, '_',
                                                    nullptr, stack->top->result_storage);
    if (backward) GDS_flip_sense(ISS__node(curve));

    int n_collected = 0;
    // Stops come from the terminators and, when results are given, from the pieces already found,
    // so a march can end where earlier work began.
    hvec* collected = ISS_stop_hvecs(&n_collected, m.terminators, m.results != nullptr ? &m.results->first : nullptr,
                                     backward ? 1 : 0);
    const hvec* stops = collected;
    int n_stops = n_collected;
    hvec* joined = nullptr;
    // The explorer takes one array, so the two sources are copied together only when both have
    // entries: 3 collected and 2 extra stops give 5, with the extras at indices 3 and 4. With
    // nothing collected, the caller's array is used directly and stays the caller's to free.
    if (m.n_extra > 0 && m.extra != nullptr) {
        if (n_collected > 0) {
            n_stops = n_collected + m.n_extra;
            joined = static_cast<hvec*>(DS_alloc(int(sizeof(hvec)) * n_stops, 2, nullptr));
            for (int i = 0; i < n_collected; ++i) joined[i] = collected[i];
            for (int i = 0; i < m.n_extra; ++i) joined[n_collected + i] = m.extra[i];
            DS_free(collected);
            // Cleared because the release after the march frees whatever this still points to;
            // without it the array would be freed twice.
            collected = nullptr;
            stops = joined;
        } else {
            stops = m.extra;
            n_stops = m.n_extra;
        }
    }
    explore_output out{};
    explore_args args{};
    args.output = &out;
    args.curve = curve;
    args.b = m.b;
    args.n_stops = n_stops;
    args.stops = stops;
    args.return_terminator = m.hunting;
    args.conic_analysis = 1;
    args.length_budget = NULL_DOUBLE;
    const int code = ISS__general_explore(args);
    // The stops can be released only now, since args.stops pointed into one of these arrays during
    // the march.
    if (joined != nullptr) DS_free(joined);
    if (collected != nullptr) DS_free(collected);

    switch (code) {
    case MAR_explore_at_stop: {
        const hvec* end = first_hvec(curve->end);
        int index = NULL_INT;
        // The stop reached may have come from the results or the extras rather than from a
        // terminator. No open branch is then found, and the curve is returned with the end it has.
        ISS_supp_terminator* t = end != nullptr ? open_branch_at(&index, m.terminators, end->pvec, linear) : nullptr;
        if (t != nullptr) {
            cvec at{};
            ISS_end_at_terminator(&at, curve, stack, &t->point);
            mark_done(t, index);
        }
        return curve;
    }
    case MAR_explore_at_terminator: {
        // The arrival branch is identified by the hvec next to the end, since the end itself lies
        // on the terminator, where all its branches meet. A chart too short to have one falls back
        // to the end point.
        const hvec* approach = second_hvec(curve->end);
        const vector arrival = approach != nullptr ? approach->pvec : out.end.pvec;
        // The terminator must be in the list before the search below, which looks there for the
        // branch just travelled. Marking that branch done keeps it from counting as open later.
        ISS__append_terminator(m.terminators, out.end, 0, out.n_branches, out.branches, nullptr, backward);
        int index = NULL_INT;
        ISS_supp_terminator* t = open_branch_at(&index, m.terminators, arrival, linear, &out.end.pvec);
        mark_done(t, index);
        return curve;
    }
    case MAR_explore_left_box:
    case MAR_explore_closed:
    case MAR_explore_at_boundary: return curve;
    default:
        // A failure, or trials that kept leaving the relaxation's region:
        // the recovery trims the chart back to hvecs valid on both surfaces
        // and ends the curve there.
        if (!ISS__mar_recovery(stack, curve, m.terminators)) {
            // With no usable chart left, only the chart is dropped. The curve node survives, so
            // the caller can still test and delete it.
            free_chart(curve);
            curve->scale = NULL_DOUBLE;
        }
        return curve;
    }
}

// A null curve counts as not closed, which lets the caller ask about a backward half that was
// never marched.
bool closed(const INTERSECTION_s* c) { return c != nullptr && limit_type(c->start) == 'H'; }

// One hvec is just the starting point, so a count of 1 means the march made no progress.
bool has_chart_beyond_start(const INTERSECTION_s* c) { return c != nullptr && chart_count(c->chart) > 1; }

// A cvec of the curve at the low (or high) end of its interval.
cvec* cvec_at_end(INTERSECTION_s* curve, bool high)
{
    interval range{};
    QCU_intersection_interval(&range, NULL_INT, curve);
    cvec* c = QCU_new_cvec(ISS__node(curve), null_vector, NULL_DOUBLE);
    QCU_cvec_at_parm(c, nullptr, 0, high ? range.high : range.low, ISS__node(curve));
    return c;
}

// Adds the closed curve whole as a result piece; the cvec bounding it.
cvec* add_closed_piece(ISS_results* results, INTERSECTION_s* curve)
{
    cvec* start = cvec_at_end(curve, false);
    ISS_add_curve_segment(&results->first, start, start, 0, 0, 0, nullptr);
    return start;
}

// Searches below the node; the depth is bounded.
ISS3_tree_node* find_leaf(ISS3_tree_node* n, ISS3_leaf_test test, void* value, int depth)
{
    if (n == nullptr || n->state == ISS3_spent) return nullptr;
    // The root is depth 0, so depth 200 is still searched and 201 is reported.
    if (depth > tree_depth_limit)
        ERR_report(module_name, file_label, "ISS__find_leaf", ERR_severe, 0, "Tree deeper than $d", tree_depth_limit);
    // Inner nodes are not tested here, only leaves; the first child's subtree is finished before
    // the second is entered.
    if (n->first_child != nullptr || n->second_child != nullptr) {
        if (ISS3_tree_node* found = find_leaf(n->first_child, test, value, depth + 1)) return found;
        return find_leaf(n->second_child, test, value, depth + 1);
    }
    if (!test(n, value)) return nullptr;
    // This marks ancestors only. The leaf's own state is not written here, and while it is 0 the
    // climb stops at the first parent.
    ISS__propagate_tree_mark(n, ISS3_exhausted);
    return n;
}

// Unlike find_leaf, this applies the test to inner nodes as well, so one refusal prunes the whole
// subtree.
ISS3_tree_node* find_marked_leaf(ISS3_tree_node* n, ISS3_marked_test test, void* value, int mark, int depth)
{
    if (n == nullptr || n->state == ISS3_spent) return nullptr;
    if (depth > tree_depth_limit)
        ERR_report(module_name, file_label, "ISS__find_marked_leaf", ERR_severe, 0, "Tree deeper than $d",
                   tree_depth_limit);
    if (!test(n, value, mark)) {
        // A refused node still records the pass. If its sibling leaf is accepted later under the
        // same mark, both carry it and the parent can be marked too.
        n->pass = mark;
        return nullptr;
    }
    if (n->first_child != nullptr || n->second_child != nullptr) {
        if (ISS3_tree_node* found = find_marked_leaf(n->first_child, test, value, mark, depth + 1)) return found;
        return find_marked_leaf(n->second_child, test, value, mark, depth + 1);
    }
    // Set before propagating, because the climb compares the pass of this leaf with that of its
    // sibling.
    n->pass = mark;
    ISS__propagate_tree_mark(n, mark);
    return n;
}
}  // namespace

INTERSECTION_s* ISS__march_branch_forward(const ISS__branch_march& m) { return march_branch(m, false); }

// The flag changes the curve's sense, the collecting of stops and the record of a new terminator,
// but not the order of the svecs; a caller wanting the exchanged pair must pass it so.
INTERSECTION_s* ISS__march_branch_backward(const ISS__branch_march& m) { return march_branch(m, true); }

// Marches both ways from one point and records a single outcome: a closed curve, a united piece or
// an isolated point. Both marches share the terminator list, so terminators met going forward are
// known to the backward march. The result is 0 unless a piece was added and a tree was given to
// mark.
int ISS__march_whole_branch(ISS_results* results, ISS_supp_data* terminators, ISS3_tree_node* tree,
                            ISS_stack* stack, svec* svec_1, svec* svec_2, int n_extra, const hvec* extra, box b,
                            unsigned char hunting, int flag)
{
    ISS__branch_march m{results, terminators, stack, svec_1, svec_2, b, hunting, n_extra, extra};
    INTERSECTION_s* forward = ISS__march_branch_forward(m);
    INTERSECTION_s* backward = nullptr;
    if (!closed(forward)) {
        // The backward march runs on the exchanged pair (the explorer
        // follows the start hvec's tangent, which the order of the surfaces
        // gives, not the curve's sense), as the uniting of the halves
        // expects; its extra stops in that order too.
        hvec* reversed = nullptr;
        if (n_extra > 0 && extra != nullptr) {
            reversed = static_cast<hvec*>(DS_alloc(int(sizeof(hvec)) * n_extra, 2, nullptr));
            for (int i = 0; i < n_extra; ++i) ISS_reverse_hvec(&(reversed[i] = extra[i]));
        }
        ISS__branch_march back{results, terminators, stack, svec_2, svec_1, b, hunting, n_extra, reversed};
        backward = ISS__march_branch_backward(back);
        if (reversed != nullptr) DS_free(reversed);
    }

    cvec* piece_start = nullptr;
    cvec* piece_end = nullptr;
    if (closed(forward) || closed(backward)) {
        INTERSECTION_s* kept = closed(forward) ? forward : backward;
        // If the forward curve is the closed one, no backward curve exists and nothing needs
        // deleting.
        if (kept == backward) delete_curve(ISS__node(forward));
        piece_start = add_closed_piece(results, kept);
        // A closed piece starts and ends at the same cvec.
        piece_end = piece_start;
    } else if (!has_chart_beyond_start(forward) && !has_chart_beyond_start(backward)) {
        // Neither half moved, so the point stands alone. It is recorded as an isolated pair on new
        // svecs, and the tree is left unmarked.
        svec* s1 = QCU_new_svec(svec_1->surface, svec_1->pvec, svec_1->u, svec_1->v);
        svec* s2 = QCU_new_svec(svec_2->surface, svec_2->pvec, svec_2->u, svec_2->v);
        const int code = 0;
        ISS_svec_pair* pair = ISS_make_svec_pair_list(stack, 1, &s1, &s2, &code);
        ISS_add_pvec_to_list(&results->isolated_points, pair);
        delete_curve(ISS__node(forward));
        delete_curve(ISS__node(backward));
        return 0;
    } else {
        // Uniting reads both halves, so they are deleted only afterwards.
        node* whole = ISS__unite_charts(ISS__node(forward), ISS__node(backward), stack->top->result_storage);
        delete_curve(ISS__node(forward));
        delete_curve(ISS__node(backward));
        INTERSECTION_s* w = as_intersection(whole);
        if (w == nullptr || w->chart == nullptr) {
            delete_curve(whole);
            return 0;
        }
        cvec* s = cvec_at_end(w, false);
        cvec* e = cvec_at_end(w, true);
        // The piece runs along the curve's sense. For '-', it starts at the high end of the
        // interval and its first limit is w->end, so cvecs and limits must be swapped together or
        // the 'T' flags would land on the wrong ends.
        const bool plus = w->sense == '+';
        LIMIT_s* first = plus ? w->start : w->end;
        LIMIT_s* last = plus ? w->end : w->start;
        piece_start = plus ? s : e;
        piece_end = plus ? e : s;
        ISS_add_curve_segment(&results->first, piece_start, piece_end, 0, limit_type(first) == 'T' ? 1 : 0,
                              limit_type(last) == 'T' ? 1 : 0, nullptr);
    }
    if (tree == nullptr) return 0;
    return ISS__mark_tree_along_piece(tree, stack, piece_start, piece_end, flag);
}

ISS3_tree_node* ISS__find_leaf(ISS3_tree_node* tree, ISS3_leaf_test test, void* value, int)
{
    return find_leaf(tree, test, value, 0);
}

ISS3_tree_node* ISS__find_marked_leaf(ISS3_tree_node* tree, ISS3_marked_test test, void* value, int mark, int)
{
    return find_marked_leaf(tree, test, value, mark, 0);
}

// Climbs from the parent of n for as long as both children justify marking it. The node itself is
// not changed, so its state or pass must be set beforehand.
void ISS__propagate_tree_mark(ISS3_tree_node* n, int mark)
{
    int depth = 0;
    for (ISS3_tree_node* p = n != nullptr ? n->parent : nullptr; p != nullptr && depth <= tree_depth_limit;
         p = p->parent, ++depth) {
        const ISS3_tree_node* a = p->first_child;
        const ISS3_tree_node* b = p->second_child;
        // A parent with a single child ends the climb.
        if (a == nullptr || b == nullptr) return;
        if (mark == ISS3_exhausted) {
            // Any nonzero state on both children is enough here; they need not be equal. The
            // parent becomes spent, and both searches then skip its whole subtree.
            if (a->state == 0 || b->state == 0) return;
            p->state = ISS3_spent;
        } else {
            // Children both carrying the mark (as their state, or as the
            // pass that last looked at them) spare their parent the visit.
            const bool by_state = a->state == mark && b->state == mark;
            const bool by_pass = a->pass == mark && b->pass == mark;
            // Both children must qualify in the same way: one matching by state and the other only
            // by pass does not mark the parent.
            if (!by_state && !by_pass) return;
            p->pass = mark;
        }
    }
}

ISS3_tree_node* ISS__leaf_of_svec(ISS3_tree_node* tree, svec* s)
{
    // This comes first because the lookup reads s->u and s->v. An answer of 2 means there is no
    // leaf to look up, and null is returned.
    if (QSU_parameterise_svec(s) == 2) return nullptr;
    return ISS__tree_leaf_at_parms(tree, s->u, s->v, s->surface);
}
