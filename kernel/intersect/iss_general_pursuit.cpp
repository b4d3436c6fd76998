// Pursuit of terminators and curves for the general method: every
// unanalysed branch of a terminator becomes a new intersection curve that is
// marched and settled (closed loop, known stopping hvec, new terminator,
// box, failure); terminators met on the way are pursued in turn.
//
// The pursuit of a network runs on an explicit stack of work items, not on
// the call stack: a terminator item walks its branches in order (the
// natural-direction branches, then on the two-way road the exchanged ones)
// and pushes one curve item per branch; a curve item marches its curve and
// then pushes, one at a time, the terminators it met (the meeting
// terminator before the one completion reported). Depth first, in list and
// branch order. The total work is capped, so a hostile network cannot keep
// the pursuit going for ever.
//
// Invariants: branch states move only from 0, 1 or 4 to 2 (4 stays 4); a
// curve made here is appended to the results and accepted, or deleted
// (salvage that leaves a curve sharing one limit at both ends aside); the
// stopping-hvec array is sized by counting before it is filled.
#include "kernel/base/err.h"
#include "kernel/data/gds_copy.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"
#include "kernel/solve/mar.h"

namespace {
// Turns branches, given pairs and pending points into marched curves. A run takes the top item of
// its stack, and what MAR_explore answers for a curve decides whether the curve is kept, completed
// backwards or deleted and which terminators follow. Marches halt at the hvecs in the context's
// `stops`, which ISS_G_stopping_hvecs rebuilds from the branch states and open pairs, so it must
// run again when these or the direction change. ISS_G_accept_curve closes the loop by marking the
// pairs and points a curve explains. The last methods choose what to pursue and set the context
// flags that steer the runs.
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_GENERAL_PURSUIT";
constexpr long chain_limit = 10000000;
constexpr long pursuit_work_limit = 1000000;  // work items of one pursuit

bool on_curve(vector point, node* curve)
{
    cvec found{};
    return COI_pvec_curve(&found, point, curve, NULL_DOUBLE);
}

// Gives null for a null curve and for other node types, so callers can test the result instead of
// the type.
INTERSECTION_s* as_intersection(node* curve)
{
    return curve != nullptr && DS_node_type(curve) == INTERSECTION_nt ? reinterpret_cast<INTERSECTION_s*>(curve)
                                                                      : nullptr;
}

// '_' stands for no start limit; it is also the type passed for the open end when a branch curve
// is created.
char start_type_of(node* curve)
{
    INTERSECTION_s* x = as_intersection(curve);
    return x != nullptr && x->start != nullptr ? x->start->type : '_';
}

hvec* first_hvec(LIMIT_s* limit)
{
    return limit != nullptr && DS_variable_length(limit) >= 1 ? &GDS_hvecs(limit->hvec)[0] : nullptr;
}

// In a "T" limit the second hvec is the branch point, next to the terminator's own point in the
// first.
hvec* second_hvec(LIMIT_s* limit)
{
    return limit != nullptr && DS_variable_length(limit) >= 2 ? &GDS_hvecs(limit->hvec)[1] : nullptr;
}

// True when there is no given data at all; otherwise a non-zero flag or kind 3 turns it off. It
// decides whether the march is asked to return terminators.
bool hunting(const ISS_G_context* context)
{
    const ISS_given_data* g = context->given_data;
    return !(g != nullptr && (g->flag != 0 || g->kind == 3));
}

// A march in the natural direction (0) can only run into a branch that approaches its terminator,
// and one in the exchanged direction (1) into one that leaves it. Other directions accept whatever
// is not analysed, unclassified branches included.
bool stops_in_direction(int state, int direction)
{
    if (state == ISS_branch_analysed) return false;
    if (direction == 0) return state == ISS_branch_approaching || state == ISS_branch_both;
    if (direction == 1) return state == ISS_branch_leaving || state == ISS_branch_both;
    return true;
}

// The codes of given pairs run opposite to the direction: a natural march stops at code 1, an
// exchanged one at code 0. settle_at_stop uses the same rule to find the pair again.
bool pair_in_direction(int code, int direction)
{
    if (direction == 0) return code == 1;
    if (direction == 1) return code == 0;
    return true;
}


void delete_curve(node* curve)
{
    // Has to come before the node is deleted, because the extra data is reached through it.
    ISS_free_extra(static_cast<ISS_extra*>(DS_find_ephemeral(curve, ISS_extra_eph_class)));
    GDS_delete_node(curve);
}

// One item of the pursuit's explicit stack.
struct work_item {
    // Tells which group of fields has meaning; the makers below leave the other group zero.
    enum class kind : unsigned char { terminator, curve } what;
    // Terminator items.
    ISS_supp_terminator* terminator;
    int phase;   // 0 not started, 1 one-way, 2 natural direction, 3 exchanged direction
    int branch;  // next branch to look at
    int looked;
    // Curve items.
    node* curve;
    box b;
    // Points to a counter outside the stack, which must outlive the run; settle_curve raises it
    // without a null test.
    int* pursued;
    int next_action;  // index into the actions below
    int action_count;
    // Three slots are enough: the fullest case, in settle_at_terminator, stores one rebuild and
    // two terminators. add_action does not check the bound, so a new case with more must enlarge
    // the array.
    ISS_supp_terminator* actions[3];  // null entry: rebuild the stopping hvecs for direction 0
    // Separates the first visit, which marches the curve, from later ones, which only push the
    // actions still waiting.
    bool started;
};

// A growable array of work items in work memory.
class work_stack {
public:
    ~work_stack()
    {
        if (items_ != nullptr) DS_free(items_);
    }
    bool empty() const { return size_ == 0; }
    // The reference is good only until the next push, which may move the array. The stack must not
    // be empty.
    work_item& top() { return items_[size_ - 1]; }
    void pop() { --size_; }
    // `item` must not refer to an element of this same stack: when the array grows, the old one is
    // freed before the item is copied in.
    void push(const work_item& item)
    {
        if (size_ == capacity_) {
            // Capacity runs 16, 32, 64 and so on. Items are assigned into raw memory and dropped
            // without destruction, so work_item has to stay plain data.
            const int capacity = capacity_ == 0 ? 16 : 2 * capacity_;
            auto* grown = static_cast<work_item*>(DS_alloc(int(sizeof(work_item)) * capacity, 2, nullptr));
            for (int i = 0; i < size_; ++i) grown[i] = items_[i];
            if (items_ != nullptr) DS_free(items_);
            items_ = grown;
            capacity_ = capacity;
        }
        items_[size_++] = item;
    }

private:
    work_item* items_ = nullptr;
    int size_ = 0;
    int capacity_ = 0;
};

work_item terminator_item(ISS_supp_terminator* t)
{
    // Value initialisation gives phase 0 and branch 0, which step_terminator takes as not started.
    work_item item{};
    item.what = work_item::kind::terminator;
    item.terminator = t;
    return item;
}

work_item curve_item(node* curve, box b, int* pursued)
{
    work_item item{};
    item.what = work_item::kind::curve;
    item.curve = curve;
    item.b = b;
    item.pursued = pursued;
    return item;
}

// Holds the state of one run. The general data, the context and the stack are borrowed, so changes
// made by a pursuit stay visible to the caller afterwards.
class pursuit {
public:
    pursuit(ISS_supp_data* general, ISS_G_context* context, ISS_stack* stack)
        : general_(general), context_(context), stack_(stack)
    {
    }

    // Runs the items until the stack is empty; the answer of the first
    // terminator item.
    int run(const work_item& first)
    {
        stack_items_.push(first);
        // Counts steps, not items. On the one-way road a terminator with three leaving branches
        // takes four: one for each branch pushed and one to finish.
        long work = 0;
        while (!stack_items_.empty()) {
            if (++work > pursuit_work_limit)
                ERR_report(module_name, file_label, "ISS__pursue_terminator", ERR_severe, 0,
                           "Pursuit of terminators and curves does not end");
            // Fetched afresh on each turn because the previous step may have pushed or popped.
            work_item& item = stack_items_.top();
            if (item.what == work_item::kind::terminator)
                step_terminator(item);
            else
                step_curve(item);
        }
        return answer_;
    }

private:
    void finish(int answer)
    {
        // Only the item that empties the stack sets the answer, and that is the one pushed first.
        // Terminators pursued on the way lose theirs. A run that starts with a curve does not pass
        // here last, so it answers 0.
        stack_items_.pop();
        if (stack_items_.empty()) answer_ = answer;
    }

    // One branch of the terminator item pursued (or the item finished).
    void step_terminator(work_item& item)
    {
        ISS_supp_terminator* t = item.terminator;
        if (item.phase == 0) {
            if (!begin_terminator(t)) {
                finish(0);
                return;
            }
            // The one-way road uses the stops already in the context; the two-way road builds its
            // own for the natural direction.
            if (context_->one_way) {
                item.phase = 1;
            } else {
                ISS_G_stopping_hvecs(general_, context_, 0);
                item.phase = 2;
            }
            item.branch = 0;
        }
        // Phases 1 and 2 take the leaving branches, phase 3 the approaching ones. Branches that
        // are unclassified or of both directions are walked past. States are read again on each
        // step, because curves pursued in between may have analysed further branches.
        const int wanted = item.phase == 3 ? ISS_branch_approaching : ISS_branch_leaving;
        while (item.branch < t->branch_count && t->states[item.branch] != wanted) ++item.branch;
        if (item.branch < t->branch_count) {
            // Moved on before the push, so that the walk resumes at the following branch when this
            // item is on top again.
            const int i = item.branch++;
            ++item.looked;
            node* curve = item.phase == 3 ? exchanged_branch_curve(t, i) : natural_branch_curve(t, i);
            // The item takes the working box as it is at this moment.
            const work_item next = curve_item(curve, context_->working_box, &pursued_);
            stack_items_.push(next);  // `item` may move: not used below
            return;
        }
        if (item.phase == 1) {
            finish(item.looked);
        } else if (item.phase == 2) {
            // Branches may also have been analysed from the other end by curves that arrived here.
            // If none is left, the exchanged round is skipped.
            if (t->analysed >= t->branch_count) {
                finish(item.looked);
                return;
            }
            // The coming marches run with the surfaces exchanged, so they need the other set of
            // stops, in reversed form.
            ISS_G_stopping_hvecs(general_, context_, 1);
            item.phase = 3;
            item.branch = 0;
        } else {
            for (int k = 0; k < context_->stop_count; ++k) ISS_reverse_hvec(&context_->stops[k]);
            finish(context_->stop_count);
        }
    }

    // Steps 1 to 3 of the terminator's pursuit: false when it is not pursued.
    bool begin_terminator(ISS_supp_terminator* t)
    {
        if (t == nullptr) return false;
        // With a control surface, the terminator needs parameters on it before curves start there.
        if (context_->pe && context_->control_surface != nullptr) {
            // The index selects the parameter pair in the hvec: a control surface equal to surface
            // 2 gives k = 1, so u[1] and v[1] are tested and filled.
            const int k = context_->control_surface == context_->surface_1 ? 0 : 1;
            if (t->point.u[k] == NULL_DOUBLE || t->point.v[k] == NULL_DOUBLE) {
                svec s{context_->control_surface, t->point.pvec, NULL_DOUBLE, NULL_DOUBLE};
                QSU_parameterise_svec(&s);
                t->point.u[k] = s.u;
                t->point.v[k] = s.v;
                // The list may hold another terminator object at the same point; it gets the same
                // parameters so that the two agree.
                ISS_supp_terminator* listed = ISS_terminator_at_pvec(general_, t->point.pvec);
                if (listed != nullptr && listed != t) {
                    listed->point.u[k] = s.u;
                    listed->point.v[k] = s.v;
                }
            }
        }
        // Between two seeds, only terminators with at least one analysed branch are followed.
        // Others get a warning and count as not pursued, which makes the item finish with 0.
        if (ISS__which_caller(stack_) == ISS_caller_between_svecs && t->analysed == 0) {
            const hvec h = t->point;
            ERR_report(module_name, file_label, "ISS__pursue_terminator", ERR_warning, 0,
                       "Do not pursue new terminator at $h when intersecting between seeds", h);
            return false;
        }
        return true;
    }

    // Builds a curve that starts at the terminator and has no end limit yet. The start limit gets
    // both the point and the branch, so the march knows which way to leave.
    node* natural_branch_curve(ISS_supp_terminator* t, int i)
    {
        hvec start[2] = {t->point, t->branches[i]};
        GDS_hvec_ensure_tangent(context_->surface_1, context_->surface_2, &start[1]);
        // Stored back so that the branch itself also carries the tangent from now on.
        t->branches[i].tangent = start[1].tangent;
        INTERSECTION_s* curve = GDS_create_intersection(context_->surface_1, context_->surface_2, 'T', start, '_',
                                                        nullptr, context_->node_kind);
        // Marked before the march, so the branch is not started twice and drops out when the stops
        // are next rebuilt. State and count have to change together, since the count is what tells
        // other walks that a terminator is finished.
        t->states[i] = ISS_branch_analysed;
        ++t->analysed;
        return ISS__node(curve);
    }

    // An approaching branch is followed away from the terminator by exchanging the surfaces, since
    // normal 2 cross normal 1 is the opposite of normal 1 cross normal 2. Both hvecs are reversed
    // to match that order.
    node* exchanged_branch_curve(ISS_supp_terminator* t, int i)
    {
        hvec start[2] = {t->point, t->branches[i]};
        ISS_reverse_hvec(&start[0]);
        ISS_reverse_hvec(&start[1]);
        GDS_hvec_ensure_tangent(context_->surface_2, context_->surface_1, &start[1]);
        INTERSECTION_s* curve = GDS_create_intersection(context_->surface_2, context_->surface_1, 'T', start, '_',
                                                        nullptr, context_->node_kind);
        t->states[i] = ISS_branch_analysed;
        ++t->analysed;
        // The surfaces were given in exchanged order, so the sense is flipped to make up for it.
        GDS_flip_sense(ISS__node(curve));
        return ISS__node(curve);
    }

    // The march of a curve item, then its pending pursuits one at a time.
    void step_curve(work_item& item)
    {
        if (!item.started) {
            item.started = true;
            settle_curve(item);
        }
        // A null action rebuilds the stops and the loop goes on at once. A terminator is pushed
        // and ends the step, so the next action waits until that terminator and everything it
        // leads to are finished.
        while (item.next_action < item.action_count) {
            ISS_supp_terminator* t = item.actions[item.next_action++];
            if (t == nullptr) {
                ISS_G_stopping_hvecs(general_, context_, 0);
                continue;
            }
            stack_items_.push(terminator_item(t));  // `item` may move: not used below
            return;
        }
        stack_items_.pop();
    }

    // A null terminator adds nothing, so callers can pass `met` without testing it.
    void add_action(work_item& item, ISS_supp_terminator* t, bool stops_first = false)
    {
        if (stops_first) item.actions[item.action_count++] = nullptr;
        if (t != nullptr) item.actions[item.action_count++] = t;
    }

    // The answer takes the place of the curve passed in and may be null, so callers must go on
    // with the returned pointer. A terminator met on the way back comes out through `met`.
    node* complete(ISS_supp_terminator** met, node* curve, box b)
    {
        return ISS__locate_whole_curve(met, context_, general_, stack_, curve, start_type_of(curve), '_', b);
    }

    void keep(node* curve)
    {
        ISS_append_results(context_->lists, curve);
        ISS_G_note_for_merge(context_, curve);
    }

    // Does nothing for other curve types or for a start limit without hvecs.
    void record_start(node* curve)
    {
        INTERSECTION_s* x = as_intersection(curve);
        if (x == nullptr) return;
        if (hvec* h = first_hvec(x->start)) ISS_G_record_end_point(context_, stack_, h);
    }

    void record_end(node* curve)
    {
        INTERSECTION_s* x = as_intersection(curve);
        if (x == nullptr) return;
        if (hvec* h = first_hvec(x->end)) ISS_G_record_end_point(context_, stack_, h);
    }

    // `ISS__pursue_the_curve` without its nested pursuits, which it leaves
    // as actions of the item.
    void settle_curve(work_item& item)
    {
        ++*item.pursued;
        node* curve = item.curve;
        // The item has to hold an intersection curve, since `x` is used below without a test. Both
        // branch makers and ISS__pursue_the_curve see to that.
        INTERSECTION_s* x = as_intersection(curve);
        // Read before the march, which may change the limits.
        const char start_type = start_type_of(curve);
        explore_output out{};
        explore_args args{};
        args.output = &out;
        args.curve = x;
        args.b = item.b;
        // These must be the stops for the direction of this curve; the terminator item rebuilds
        // them when its phase changes.
        args.n_stops = context_->stop_count;
        args.stops = context_->stops;
        args.return_terminator = hunting(context_) ? 1 : 0;
        args.conic_analysis = 1;
        args.length_budget = NULL_DOUBLE;
        const int result = MAR_explore(args);
        const bool start_t = start_type == 'T';
        // A curve that started at a terminator has nothing behind its start, so it is not
        // completed backwards. Others are, except on the one-way road with closure checking.
        const bool complete_backwards = !start_t && (!context_->one_way || !context_->check_closure);
        // False only for a curve not started at a terminator, on the one-way road, without closure
        // checking; it is then deleted on meeting a terminator. For such starts, one-way with
        // closure checking keeps the curve but does not complete it, and the two-way road does
        // both.
        const bool keeps_meeting = start_t || context_->check_closure || !context_->one_way;
        ISS_supp_terminator* met = nullptr;
        switch (result) {
        case MAR_explore_closed:
            DS_log_if_old(curve);
            x->start->type = 'H';
            // A closed curve shares one "H" limit between both ends. The separate end limit is
            // freed only if it is not already the shared one, which would otherwise be lost with
            // it.
            if (x->end != x->start && x->end != nullptr) DS_free(x->end);
            x->end = x->start;
            ISS_append_results(context_->lists, curve);
            ISS_G_accept_curve(general_, context_, stack_, curve);
            return;
        case MAR_explore_at_stop: settle_at_stop(item, curve, start_t, complete_backwards, keeps_meeting); return;
        case MAR_explore_at_terminator:
            settle_at_terminator(item, curve, out, start_t, complete_backwards, keeps_meeting);
            return;
        case MAR_explore_singular:
        case MAR_explore_failed: {
            const int salvage = ISS__may_salvage(stack_, x, context_, general_, result);
            // The answer 2 means that nothing can be saved: the curve is deleted and a severe
            // error raised.
            if (salvage == 2) {
                delete_curve(curve);
                ERR_report(module_name, file_label, "ISS__pursue_the_curve", ERR_severe, 0,
                           "Failure to complete definition of a curve; MAR_failure");
            }
            if (!start_t) curve = complete(&met, curve, item.b);
            INTERSECTION_s* c = as_intersection(curve);
            if (curve == nullptr || (c != nullptr && c->start == c->end && c->start != nullptr && c->start->type != 'H'))
                return;
            keep(curve);
            if (start_type_of(curve) == 'T') record_start(curve);
            ISS_G_accept_curve(general_, context_, stack_, curve);
            add_action(item, met);
            return;
        }
        case MAR_explore_left_box:
        case MAR_explore_at_boundary:
        case MAR_explore_left_region: {
            // A march stopped by a boundary or by the region may have come back to its own start,
            // which is tested here. Leaving the box is handled in the last branch.
            if (result != MAR_explore_left_box && !start_t) {
                vector s{}, e{};
                hvec* hs = first_hvec(x->start);
                hvec* he = first_hvec(x->end);
                if (hs != nullptr) s = hs->pvec;
                if (he != nullptr) e = he->pvec;
                const bool back_at_start =
                    hs != nullptr && he != nullptr && ISS__points_coincide(s, e, context_->linear);
                if (context_->check_closure && back_at_start) {
                    // A chart of more than one point means the march really went round, so both
                    // ends become "H" while staying separate limits. With less, coinciding ends
                    // prove nothing and the curve is completed backwards.
                    if (x->chart != nullptr && DS_variable_length(x->chart) > 1) {
                        DS_log_if_old(curve);
                        x->start->type = 'H';
                        if (x->end != nullptr) x->end->type = 'H';
                    } else {
                        curve = complete(&met, curve, item.b);
                    }
                } else if (!context_->check_closure || !context_->one_way) {
                    curve = complete(&met, curve, item.b);
                }
            } else if (result == MAR_explore_left_box && complete_backwards) {
                curve = complete(&met, curve, item.b);
            }
            // Completion can leave no curve; there is then nothing to keep and no follow-up.
            if (curve == nullptr) return;
            keep(curve);
            const char t = start_type_of(curve);
            // The start type is read again because completion may have given the curve another
            // start.
            if (t == 'O' || t == 'T') record_start(curve);
            ISS_G_accept_curve(general_, context_, stack_, curve);
            add_action(item, met);
            return;
        }
        default: return;
        }
    }

    // The march reports only that it reached a stop, so the stop's origin is found by position:
    // first among the open branches of the working terminators, then among the given pairs.
    void settle_at_stop(work_item& item, node* curve, bool start_t, bool complete_backwards, bool keeps_meeting)
    {
        INTERSECTION_s* x = as_intersection(curve);
        const hvec* end = first_hvec(x->end);
        const vector xp = end != nullptr ? end->pvec : null_vector;
        // A curve made by exchanged_branch_curve has surface 2 first. It runs against the natural
        // direction and so arrives along a branch that leaves its terminator.
        const bool swapped = x->surface[0] == context_->surface_2;
        const int wanted = swapped ? ISS_branch_leaving : ISS_branch_approaching;
        ISS_supp_terminator* meeting = nullptr;
        int branch = -1;
        long guard = 0;
        for (ISS_supp_terminator* t = general_->terminators; t != nullptr && meeting == nullptr && guard < chain_limit;
             t = t->next, ++guard) {
            // Finished terminators supply no stops, so they cannot be the origin.
            if (t->analysed >= t->branch_count) continue;
            for (int i = 0; i < t->branch_count; ++i)
                if ((t->states[i] == wanted || t->states[i] == ISS_branch_both) && end != nullptr &&
                    ISS__points_coincide(t->branches[i].pvec, xp, context_->linear)) {
                    meeting = t;
                    branch = i;
                    break;
                }
        }
        if (meeting == nullptr) {
            const int code = swapped ? 0 : 1;
            for (ISS_given_pair* g = context_->given_pairs; g != nullptr && guard < chain_limit; g = g->next, ++guard)
                if (!g->accounted && g->direction == code && g->svec_1 != nullptr && end != nullptr &&
                    ISS__points_coincide(g->svec_1->pvec, xp, context_->linear)) {
                    // A given pair is not a terminator: the curve is kept as it ends, and no
                    // further pursuit follows.
                    g->accounted = 1;
                    keep(curve);
                    ISS_G_accept_curve(general_, context_, stack_, curve);
                    return;
                }
            const hvec h = end != nullptr ? *end : GDS_bare_hvec(null_vector);
            ERR_report(module_name, file_label, "ISS__pursue_the_curve", ERR_warning, 0,
                       "Stopping hvec $h has not been located in lists", h);
            // Neither kept nor wanted: deleted, not left without an owner.
            delete_curve(curve);
            return;
        }
        ISS_supp_terminator* met = nullptr;
        if (keeps_meeting) {
            // A branch open in both directions keeps its state and is not counted, so it can stop
            // a march from the other side as well. A branch with one direction is used up by this
            // arrival.
            if (meeting->states[branch] != ISS_branch_both) {
                meeting->states[branch] = ISS_branch_analysed;
                ++meeting->analysed;
            }
            // The stop is the branch point, which lies short of the terminator. The end limit is
            // replaced so that the curve ends at the terminator itself, and this is done before
            // the curve is completed backwards.
            ISS_G_end_at_branch(x, context_, meeting->point, meeting->branches[branch], swapped);
            if (complete_backwards) curve = complete(&met, curve, item.b);
            if (curve != nullptr) {
                keep(curve);
                INTERSECTION_s* c = as_intersection(curve);
                if (c != nullptr && start_type_of(curve) == 'T') {
                    hvec* s = first_hvec(c->start);
                    // The curve leaves and returns to the same terminator, so one record covers
                    // both ends.
                    if (s != nullptr && ISS__points_coincide(s->pvec, meeting->point.pvec, context_->linear)) {
                        s->t = NULL_DOUBLE;
                        record_start(curve);
                    } else {
                        record_start(curve);
                        record_end(curve);
                    }
                } else {
                    record_end(curve);
                }
                ISS_G_accept_curve(general_, context_, stack_, curve);
            }
        } else {
            delete_curve(curve);
        }
        // The meeting terminator is pursued even when the curve was deleted, and before the one
        // that completion reported.
        add_action(item, meeting);
        add_action(item, met);
    }

    void settle_at_terminator(work_item& item, node* curve, explore_output& out, bool start_t,
                              bool complete_backwards, bool keeps_meeting)
    {
        INTERSECTION_s* x = as_intersection(curve);
        hvec point = out.end;
        // Working terminators are held in the order surface 1, surface 2, so data from an
        // exchanged curve is reversed before it is passed on and compared.
        if (x->surface[0] == context_->surface_2) {
            ISS_reverse_hvec(&point);
            for (int i = 0; i < out.n_branches && out.branches != nullptr; ++i) ISS_reverse_hvec(&out.branches[i]);
        }
        // Comes before the search so that a terminator it adds to the working list can be found
        // there.
        ISS__process_terminator(general_, context_, stack_, &point, out.n_branches, out.branches, item.b);
        // The branch point by which the curve reached the terminator. Without it no branch can be
        // matched and no follow-up is stored.
        const hvec* arrival = second_hvec(x->end);
        ISS_supp_terminator* found = nullptr;
        int branch = -1;
        long guard = 0;
        for (ISS_supp_terminator* t = general_->terminators; t != nullptr && found == nullptr && guard < chain_limit;
             t = t->next, ++guard) {
            // The point must coincide and, below, the branch too, since several branches may meet
            // at one terminator.
            if (t->analysed >= t->branch_count || !ISS__points_coincide(t->point.pvec, point.pvec, context_->linear))
                continue;
            for (int i = 0; i < t->branch_count && arrival != nullptr; ++i)
                if (ISS__points_coincide(t->branches[i].pvec, arrival->pvec, context_->linear)) {
                    found = t;
                    branch = i;
                    break;
                }
        }
        ISS_supp_terminator* met = nullptr;
        if (keeps_meeting) {
            if (found != nullptr && found->states[branch] != ISS_branch_analysed) {
                found->states[branch] = ISS_branch_analysed;
                ++found->analysed;
            }
            if (complete_backwards) curve = complete(&met, curve, item.b);
            if (curve != nullptr) {
                keep(curve);
                INTERSECTION_s* c = as_intersection(curve);
                hvec* s = c != nullptr ? first_hvec(c->start) : nullptr;
                // If the curve also starts at this terminator, one record is enough. If it starts
                // at another, both ends are recorded; for other starts only the terminator just
                // met is.
                if (c != nullptr && c->start->type == 'T' && s != nullptr &&
                    ISS__points_coincide(s->pvec, point.pvec, context_->linear)) {
                    record_start(curve);
                } else if (c != nullptr && c->start->type == 'T') {
                    record_start(curve);
                    record_end(curve);
                } else {
                    ISS_G_record_end_point(context_, stack_, &point);
                }
                ISS_G_accept_curve(general_, context_, stack_, curve);
            }
        } else {
            delete_curve(curve);
        }
        if (found != nullptr) {
            // The null entry goes first: the arrival has changed the states, so the stops are
            // rebuilt before the next pursuit uses them.
            item.actions[item.action_count++] = nullptr;
            add_action(item, general_->terminators);
            add_action(item, met);
        }
    }

    ISS_supp_data* general_;
    ISS_G_context* context_;
    ISS_stack* stack_;
    work_stack stack_items_;
    int pursued_ = 0;
    int answer_ = 0;
};
}  // namespace

// A new "T" end limit: the terminator's point (tangent and curve parameter
// null) and the branch; the curve is evaluated at its new end.
void ISS_G_end_at_branch(INTERSECTION_s* curve, const ISS_G_context* context, const hvec& point, const hvec& branch,
                   bool swapped)
{
    // Allocated with room for two hvecs, the point and the branch, which is the layout that
    // second_hvec and the search in settle_at_terminator read.
    auto* limit = reinterpret_cast<LIMIT_s*>(DS_alloc_node(LIMIT_nt, 2, context->node_kind, nullptr));
    limit->type = 'T';
    hvec* h = GDS_hvecs(limit->hvec);
    h[0] = point;
    h[0].tangent = null_vector;
    h[0].t = NULL_DOUBLE;
    h[1] = branch;
    // Point and branch come in the order of the context's surfaces; an exchanged curve needs them
    // in its own.
    if (swapped) {
        ISS_reverse_hvec(&h[0]);
        ISS_reverse_hvec(&h[1]);
    }
    LIMIT_s* old = curve->end;
    DS_log_if_old(ISS__node(curve));
    curve->end = limit;
    // When both ends share one limit, the old end still serves as the start and must not be freed.
    if (old != nullptr && old != curve->start) DS_free(old);
    interval range{};
    QCU_intersection_interval(&range, NULL_INT, curve);
    cvec at_end{};
    vector derivative[2]{};
    QCU_cvec_at_parm(&at_end, derivative, 1, range.high, ISS__node(curve));
}

// Direction 0 collects stops for natural marches, 1 for exchanged ones. Take branches that are
// analysed, approaching and both, plus an open pair of code 1: direction 0 gives three stops,
// direction 1 only the branch open both ways.
int ISS_G_stopping_hvecs(ISS_supp_data* general, ISS_G_context* context, int direction)
{
    // The context owns the array and each call replaces it, so pointers into the old stops do not
    // survive a rebuild.
    if (context->stops != nullptr) DS_free(context->stops);
    context->stops = nullptr;
    context->stop_count = 0;
    // Counted first: terminators found by wall scanning and by terminator
    // processing qualify as well as the known ones.
    int n = 0;
    long guard = 0;
    for (ISS_supp_terminator* t = general->terminators; t != nullptr && guard < chain_limit; t = t->next, ++guard) {
        if (t->analysed >= t->branch_count) continue;
        for (int i = 0; i < t->branch_count; ++i)
            if (stops_in_direction(t->states[i], direction)) ++n;
    }
    for (ISS_given_pair* g = context->given_pairs; g != nullptr && guard < chain_limit; g = g->next, ++guard)
        if (!g->accounted && pair_in_direction(g->direction, direction)) ++n;
    if (n == 0) return 0;
    auto* stops = static_cast<hvec*>(DS_alloc(int(sizeof(hvec)) * n, 2, nullptr));
    int k = 0;
    // Restarted so that the filling pass would be cut off at the same entry as the counting pass
    // if the bound were reached.
    guard = 0;
    for (ISS_supp_terminator* t = general->terminators; t != nullptr && guard < chain_limit; t = t->next, ++guard) {
        if (t->analysed >= t->branch_count) continue;
        for (int i = 0; i < t->branch_count; ++i)
            if (stops_in_direction(t->states[i], direction)) stops[k++] = t->branches[i];
    }
    for (ISS_given_pair* g = context->given_pairs; g != nullptr && guard < chain_limit; g = g->next, ++guard) {
        if (g->accounted || !pair_in_direction(g->direction, direction)) continue;
        // A pair has no ready hvec, so one is built: index 0 takes the parameters of the first
        // svec, index 1 those of the second.
        hvec h = GDS_bare_hvec(g->svec_1->pvec);
        h.u[0] = g->svec_1->u;
        h.u[1] = g->svec_2->u;
        h.v[0] = g->svec_1->v;
        h.v[1] = g->svec_2->v;
        GDS_hvec_ensure_tangent(g->svec_1->surface, g->svec_2->surface, &h);
        stops[k++] = h;
    }
    // Exchanged marches have surface 2 first, so their stops are reversed to the same order.
    if (direction == 1)
        for (int i = 0; i < k; ++i) ISS_reverse_hvec(&stops[i]);
    context->stops = stops;
    context->stop_count = k;
    return k;
}

// Answers 0 when the terminator is null or refused. On the one-way road, or when no branch is left
// after the natural round, the answer is the number of branches started; after an exchanged round
// it is the number of stops.
int ISS__pursue_terminator(ISS_supp_data* general, ISS_G_context* context, ISS_stack* stack,
                           ISS_supp_terminator* terminator)
{
    if (terminator == nullptr) return 0;
    pursuit p(general, context, stack);
    return p.run(terminator_item(terminator));
}

// The curve is given up to the run, which may delete it or replace it during completion, so the
// caller should look in the results and not rely on its pointer.
void ISS__pursue_the_curve(int* pursued, ISS_supp_data* general, ISS_G_context* context, ISS_stack* stack,
                           INTERSECTION_s* curve, box b)
{
    pursuit p(general, context, stack);
    p.run(curve_item(ISS__node(curve), b, pursued));
}

// Does the bookkeeping for a curve that stays: marks the pending points and given pairs whose mid
// point lies on it, adds its piece to the results of the top frame and marks the tree along it.
// The marks are what keep later pursuits from tracing the same curve again.
void ISS_G_accept_curve(ISS_supp_data* general, ISS_G_context* context, ISS_stack* stack, node* curve)
{
    long guard = 0;
    for (ISS_G_pending_point* p = general->pending_points; p != nullptr && guard < chain_limit; p = p->next, ++guard)
        if (!p->done && p->svec_1 != nullptr && p->svec_2 != nullptr &&
            on_curve(ISS_G_mid_point(p->svec_1, p->svec_2), curve))
            p->done = 1;
    for (ISS_given_pair* g = context->given_pairs; g != nullptr && guard < chain_limit; g = g->next, ++guard)
        if (!g->accounted && g->svec_1 != nullptr && g->svec_2 != nullptr &&
            on_curve(ISS_G_mid_point(g->svec_1, g->svec_2), curve))
            g->accounted = 1;
    INTERSECTION_s* x = as_intersection(curve);
    if (x == nullptr) return;
    const hvec* hs = first_hvec(x->start);
    const hvec* he = first_hvec(x->end);
    // Without a point at both ends there is neither a piece to add nor a stretch of the tree to
    // mark; the marks on points and pairs stand.
    if (hs == nullptr || he == nullptr) return;
    cvec* s = QCU_new_cvec(curve, hs->pvec, NULL_DOUBLE);
    cvec* e = QCU_new_cvec(curve, he->pvec, NULL_DOUBLE);
    const int start_flag = x->start->type == 'T' ? 1 : 0;
    const int end_flag = x->end->type == 'T' ? 1 : 0;
    ISS_segment* results = stack->top->results;
    if (results != nullptr) {
        // With sense '-' the ends are swapped, and the terminator flags with them, so that the
        // piece runs in the direction of the curve's sense.
        if (x->sense == '-')
            ISS_add_curve_segment(results, e, s, 0, end_flag, start_flag, nullptr);
        else
            ISS_add_curve_segment(results, s, e, 0, start_flag, end_flag, nullptr);
    }
    // The local one-leaf tree is done already: nothing to mark on it.
    if (context->tree != nullptr && context->tree != &context->local_leaf) {
        if (x->sense == '-')
            ISS__mark_tree_along_curve(context->tree, stack->top, e, s, context);
        else
            ISS__mark_tree_along_curve(context->tree, stack->top, s, e, context);
    }
}

// Pursues the working terminators first, then the given pairs that no curve has explained by then.
// Pairs of direction 0 are marched one way, the rest both ways. The answer is 0 throughout; what
// is left to do comes back in `pending`.
int ISS_G_pursue_known(ISS_supp_data* general, ISS_G_context* context, int* pending, ISS_stack* stack)
{
    const ISS_terminator* known = context->given_data != nullptr ? context->given_data->known_terminators : nullptr;
    ISS_G_stopping_hvecs(general, context, 0);
    context->check_closure = 1;
    long guard = 0;
    for (ISS_supp_terminator* t = general->terminators; t != nullptr && guard < chain_limit; t = t->next, ++guard)
        ISS__pursue_terminator(general, context, stack, t);
    // Saved because both loops over the pairs need their own setting; it is put back before the
    // count.
    const unsigned char one_way = context->one_way;
    context->one_way = 1;
    // A pair inside the sphere of a known terminator is not used as a start.
    auto outside = [&](const ISS_given_pair* g) {
        return known == nullptr || ISS_G_outside_known_spheres(g->svec_1->pvec, known, context->linear);
    };
    for (ISS_given_pair* g = context->given_pairs; g != nullptr && guard < chain_limit; g = g->next, ++guard) {
        if (g->accounted || g->direction != 0) continue;
        if (outside(g)) ISS__pursue_relaxed_svecs(general, context, stack, nullptr, g->svec_1, g->svec_2);
        // Marked whether or not it was marched, so the next loop leaves it alone and it no longer
        // serves as a stop.
        g->accounted = 1;
    }
    for (ISS_given_pair* g = context->given_pairs; g != nullptr && guard < chain_limit; g = g->next, ++guard) {
        // Tested for each pair in turn, since a curve accepted for an earlier pair may have
        // explained this one.
        if (!g->accounted && outside(g) && !ISS_G_off_blend(g->svec_1, g->svec_2, context)) {
            context->one_way = 0;
            ISS__pursue_relaxed_svecs(general, context, stack, nullptr, g->svec_1, g->svec_2);
        }
        g->accounted = 1;
    }
    context->one_way = one_way;
    // Counted last, because the pursuits above mark pending points through ISS_G_accept_curve.
    int count = 0;
    for (ISS_G_pending_point* p = general->pending_points; p != nullptr && guard < chain_limit; p = p->next, ++guard)
        if (!p->done) ++count;
    *pending = count;
    return 0;
}

// A one-way pursuit starts only from leaving branches. This goes back, on the two-way road, to the
// terminators that still have an approaching one. The context stays on the two-way road
// afterwards.
void ISS_G_pursue_again(ISS_stack* stack, ISS_supp_data* general, ISS_G_context* context)
{
    context->one_way = 0;
    long guard = 0;
    for (ISS_supp_terminator* t = general->terminators; t != nullptr && guard < chain_limit; t = t->next, ++guard) {
        if (t->analysed >= t->branch_count) continue;
        bool approaching = false;
        for (int i = 0; i < t->branch_count && !approaching; ++i)
            approaching = t->states[i] == ISS_branch_approaching;
        if (approaching) ISS__pursue_terminator(general, context, stack, t);
    }
}

// The three flags are not restored, so they hold for whatever runs next. With closure checking off
// and both ways allowed, a curve started from a pending point is completed backwards.
void ISS_G_pursue_pending(ISS_supp_data* general, ISS_G_context* context, ISS_stack* stack)
{
    context->check_closure = 0;
    context->note_pending = 0;
    context->one_way = 0;
    const ISS_terminator* known = context->given_data != nullptr ? context->given_data->known_terminators : nullptr;
    long guard = 0;
    for (ISS_G_pending_point* p = general->pending_points; p != nullptr && guard < chain_limit; p = p->next, ++guard) {
        // `done` is read at each turn because a curve traced from an earlier point may already
        // pass through this one.
        if (!p->done &&
            (known == nullptr || ISS_G_outside_known_spheres(p->svec_1->pvec, known, context->linear)))
            ISS__pursue_relaxed_svecs(general, context, stack, nullptr, p->svec_1, p->svec_2);
        // Set even when the point was skipped or its march gave no curve, so that it is tried at
        // most once.
        p->done = 1;
    }
}

// Answers 1 when the point of an svec on a blend bound does not lie on the blend that the bound
// refers to.
unsigned char ISS_G_off_blend(svec* svec_1, svec* svec_2, ISS_G_context*)
{
    auto off = [](svec* s) {
        // Valid only for a blend bound, so both callers test the node type first.
        auto* bound = reinterpret_cast<BLEND_BOUND_s*>(s->surface);
        svec on{};
        return !COI_pvec_surface(&on, s->pvec, bound->blend);
    };
    // If the second surface is a blend bound, it alone decides and the first is not looked at.
    if (svec_2 != nullptr && svec_2->surface != nullptr && DS_node_type(svec_2->surface) == BLEND_BOUND_nt)
        return off(svec_2) ? 1 : 0;
    if (svec_1 != nullptr && svec_1->surface != nullptr && DS_node_type(svec_1->surface) == BLEND_BOUND_nt &&
        off(svec_1))
        return 1;
    return 0;
}
