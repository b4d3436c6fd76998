// The curve between two given points for the general method: each end is
// classified (inside a known terminator's sphere, at a terminator, on a
// plain piece of curve, on a tangent curve, or unknown), the end to march
// from, the surface order and the branch are chosen, and each attempt is
// marched towards the other end and kept only when it arrives there.
//
// Invariants: a curve made by `march_the_curve` is appended to the result
// curves when it arrives at the other end and deleted otherwise; a help pair
// made here from a branch hvec lives in the request's frame memory, so that
// it outlives the bounding of the result.
#include "kernel/base/err.h"
#include "kernel/data/gds_copy.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"
#include "kernel/solve/mar.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_GENERAL_BETWEEN";
// Bounds each walk along a linked list, so a chain that loops back on itself still ends; reaching
// the limit counts as not found.
constexpr long chain_limit = 10000000;

double distance(vector a, vector b)
{
    const vector d = a - b;
    return std::sqrt(dot(d, d));
}

// Only the yes or no answer is used; the curve position written to `found` is dropped.
bool on_curve(vector point, node* curve)
{
    cvec found{};
    return COI_pvec_curve(&found, point, curve, NULL_DOUBLE);
}

// Returns null for a missing or empty limit, so callers test the pointer rather than the length.
// The result points into the limit itself and is good only while that limit stays as it is.
hvec* first_hvec(LIMIT_s* limit)
{
    return limit != nullptr && DS_variable_length(limit) >= 1 ? &GDS_hvecs(limit->hvec)[0] : nullptr;
}

hvec* second_hvec(LIMIT_s* limit)
{
    return limit != nullptr && DS_variable_length(limit) >= 2 ? &GDS_hvecs(limit->hvec)[1] : nullptr;
}

// A help pair can be present but still empty. `help_from_branch` may fill such a pair while the
// ends are being classified, so this answer can change during one request.
bool has_first_svec(const ISS_pvec_pair* help) { return help != nullptr && help->svec_1 != nullptr; }

// The help point: the mid-point of the pair, or its first svec's point.
bool help_point(vector* out, const ISS_pvec_pair* help)
{
    // When there is no help, `out` is left untouched and only the false result may be relied on.
    if (!has_first_svec(help)) return false;
    *out = help->svec_2 != nullptr ? ISS_G_mid_point(help->svec_1, help->svec_2) : help->svec_1->pvec;
    return true;
}

// Ten times the size box, each axis from its smaller to its larger bound.
box march_box()
{
    const box s = RES_size_box();
    // Taking the smaller and larger product orders the bounds even if the interval came in
    // reversed: low 5 and high -5 give -50 to 50.
    auto ten = [](interval i) {
        const double a = 10.0 * i.low, b = 10.0 * i.high;
        return interval{std::min(a, b), std::max(a, b)};
    };
    return box{ten(s.x), ten(s.y), ten(s.z)};
}

// The extra data is found through the curve, so it has to be freed before the node is deleted;
// afterwards it could not be reached.
void delete_curve(node* curve)
{
    ISS_free_extra(static_cast<ISS_extra*>(DS_find_ephemeral(curve, ISS_extra_eph_class)));
    GDS_delete_node(curve);
}

// Returns the first terminator in list order within `linear` of the point, not the nearest one,
// and null when none is that close.
ISS_supp_terminator* general_terminator_near(ISS_supp_data* general, vector p, double linear)
{
    long guard = 0;
    for (ISS_supp_terminator* t = general->terminators; t != nullptr && guard < chain_limit; t = t->next, ++guard)
        if (ISS__points_coincide(t->point.pvec, p, linear)) return t;
    return nullptr;
}


// How one end of the request was classified.
struct end_class {
    // 'L' is a plain piece of curve and 'T' a terminator. '_' means no marching type was settled,
    // and `ISS__make_between` never starts a march from an end while it has that type.
    char type = '_';
    // False makes this end a poor one to march from, so the other end is preferred. The type may
    // still hold a fallback letter used when this end is the target.
    bool classified = true;
    // Stays -1 when a known sphere settled the end, or when the end coincides with the start and
    // only the type and classified flag are copied.
    int analysis = -1;  // -1: not analysed
    // Filled for the start only. The end's terminator is looked up later, when the march is made
    // from that side.
    ISS_supp_terminator* terminator = nullptr;
};

// The known terminator whose sphere holds the point strictly inside.
const ISS_terminator* known_sphere_holding(vector p, const ISS_G_context* context)
{
    if (context->given_data == nullptr) return nullptr;
    long guard = 0;
    for (const ISS_terminator* k = context->given_data->known_terminators; k != nullptr && guard < chain_limit;
         k = k->next, ++guard) {
        // The sphere's radius is measured to the first branch, so a terminator without branches or
        // without both svecs has no sphere to test.
        if (k->branch_count < 1 || k->branches == nullptr || k->svec_1 == nullptr || k->svec_2 == nullptr) continue;
        const vector centre = k->svec_1->pvec;
        // The radius is the distance from the first svec's point to the first branch, less
        // `linear`. With a branch 5 away and `linear` 0.01, a point 4.98 away is inside and one
        // 4.995 away is not.
        if (distance(p, centre) < distance(centre, k->branches[0].pvec) - context->linear) return k;
    }
    return nullptr;
}

// A match on either surface is enough, with first svec compared to first and second to second; a
// terminator lacking one svec can still match on the other.
bool matches_known_terminator(const ISS_pvec_pair& pair, const ISS_G_context* context)
{
    if (context->given_data == nullptr) return false;
    const double linear = context->linear;
    long guard = 0;
    for (const ISS_terminator* k = context->given_data->known_terminators; k != nullptr && guard < chain_limit;
         k = k->next, ++guard)
        if ((k->svec_1 != nullptr && ISS__points_coincide(pair.svec_1->pvec, k->svec_1->pvec, linear)) ||
            (k->svec_2 != nullptr && ISS__points_coincide(pair.svec_2->pvec, k->svec_2->pvec, linear)))
            return true;
    return false;
}

class between {
public:
    between(ISS_G_context* context, ISS_supp_data* general, ISS_stack* stack, ISS_pvec_pair* help)
        : context_(context), general_(general), stack_(stack), help_(help)
    {
    }

    // Classifies one end (the pair may be replaced by a known terminator's).
    end_class classify(ISS_pvec_pair* pair, bool at_start)
    {
        end_class c;
        const vector p = ISS_G_mid_point(pair->svec_1, pair->svec_2);
        // This test comes first because a point inside a known sphere takes the terminator's
        // diagnosis as it stands, and the conic analysis is skipped.
        if (const ISS_terminator* k = known_sphere_holding(p, context_)) {
            // From here the pair stands for the terminator itself, so a march starts or ends there
            // and not at the point that was given.
            pair->svec_1 = k->svec_1;
            pair->svec_2 = k->svec_2;
            const vector point = ISS_G_mid_point(k->svec_1, k->svec_2);
            // Help is derived only when the given point is apart from the terminator, and so picks
            // out a branch, and when the pair is there but empty. Help that the caller supplied,
            // or that the other end has already made, is kept.
            if (!ISS__points_coincide(p, point, context_->linear) && help_ != nullptr && help_->svec_1 == nullptr)
                help_from_branch(k, p, *pair);
            c.type = 'T';
            if (at_start) c.terminator = general_terminator_near(general_, point, context_->linear);
            return c;
        }
        hvec out{};
        c.analysis = ISS__conic_analysis(&out, general_, context_, stack_, pair->svec_1, pair->svec_2);
        switch (c.analysis) {
        case 0:
        case 1: c.type = 'L'; break;
        // This outcome is accepted as a terminator only if a known terminator backs it up;
        // otherwise it is a severe error.
        case 5:
            if (!matches_known_terminator(*pair, context_))
                ERR_report(module_name, file_label, "ISS__make_between", ERR_severe, 0,
                           "Quadratically indistinguishable with no diagnosis to support a salvage operation");
            [[fallthrough]];
        case 2:
        case 7:
            c.type = 'T';
            if (at_start) {
                c.terminator = general_terminator_near(general_, p, context_->linear);
                if (c.terminator == nullptr)
                    ERR_report(module_name, file_label, "ISS__make_between", ERR_severe, 0,
                               "Unpleasant pvec: conic analysis has found terminator NOT corresponding to given "
                               "svecs AT the given svecs!!!!!");
            }
            break;
        // The end stays classified with type '_', which makes `ISS__make_between` answer not found
        // if this is the end it would march from.
        case 3: break;
        case 4:
            ERR_report(module_name, file_label, "ISS__make_between", ERR_warning, 0,
                       at_start ? "initial position lies on tangent curve not found by analysis"
                                : "End position lies on tangent curve not found by analysis");
            c.classified = false;
            break;
        default:
            ERR_report(module_name, file_label, "ISS__make_between", ERR_mild_internal, 0,
                       at_start ? "Analysis failure at start : DANGER" : "Analysis failure at end : DANGER");
            // The fallback 'L' lets a march from the other end aim at this one as an ordinary
            // point, while the false flag keeps this end from being chosen first.
            c.type = 'L';
            c.classified = false;
            break;
        }
        return c;
    }

    bool help_made() const { return help_from_branch_; }
    vector help_at() const { return h_; }

private:
    // The help pair from the known terminator's branch nearest the point,
    // in the request's frame memory.
    void help_from_branch(const ISS_terminator* k, vector p, const ISS_pvec_pair& pair)
    {
        int best = -1;
        // The search starts from ten times the model size, so a branch at or beyond that distance
        // is not taken and the help pair stays empty. On a tie the earlier branch wins.
        double nearest = 10.0 * RES_size();
        for (int i = 0; i < k->branch_count; ++i) {
            const double d = distance(p, k->branches[i].pvec);
            if (d < nearest) {
                nearest = d;
                best = i;
            }
        }
        if (best < 0) return;
        const hvec& b = k->branches[best];
        // The pair already holds the known terminator's svecs, so parameters at index 0 belong to
        // the first svec's surface and those at index 1 to the second's. This writes into the pair
        // the caller passed in.
        help_->svec_1 = QCU_new_svec(pair.svec_1->surface, b.pvec, b.u[0], b.v[0]);
        help_->svec_2 = QCU_new_svec(pair.svec_2->surface, b.pvec, b.u[1], b.v[1]);
        help_from_branch_ = true;
        h_ = b.pvec;
    }

    ISS_G_context* context_;
    ISS_supp_data* general_;
    ISS_stack* stack_;
    ISS_pvec_pair* help_;
    bool help_from_branch_ = false;
    vector h_ = null_vector;
};

// `march_the_curve` takes its surface order from the pair, so exchanging one end without the other
// would match the target's parameters to the wrong surfaces.
void exchange(ISS_pvec_pair* pair) { std::swap(pair->svec_1, pair->svec_2); }

void flip_first_result(ISS_G_context* context)
{
    if (context->lists->result_curves != nullptr) GDS_flip_sense(context->lists->result_curves);
}
}  // namespace

// Returns 0 when the curve was accepted, 6 when the march stopped in a recognised way but not
// where it was wanted, and 4 when it failed or gave an outcome not handled here. The order of
// surfaces comes from the svecs in `from`, so `to` must use the same order.
int march_the_curve(ISS_G_context* context, ISS_supp_data* general, ISS_stack* stack, ISS_pvec_pair* from,
                    ISS_pvec_pair* to, ISS_pvec_pair* help, char start_type, char end_type, const hvec* branch,
                    bool reversed)
{
    const double linear = context->linear;
    const vector f = ISS_G_mid_point(from->svec_1, from->svec_2);
    const vector e = ISS_G_mid_point(to->svec_1, to->svec_2);
    const ISS_given_data* given = context->given_data;
    // True when neither help nor flagged given data guides the march; the marcher is then asked to
    // return the terminator it meets.
    const bool hunting = !(context->help_given || (given != nullptr && given->flag != 0));

    // Stopping hvecs of this march: the target first unless the end is a
    // terminator, then the context's.
    const bool target = end_type != 'T';
    // With three stops in the context, an 'L' end gives four, the target at index 0, and a 'T' end
    // gives three.
    const int n_stops = context->stop_count + (target ? 1 : 0);
    hvec* stops = n_stops > 0 ? static_cast<hvec*>(DS_alloc(int(sizeof(hvec)) * n_stops, 2, nullptr)) : nullptr;
    // Frees the array on both returns, after the marcher has finished reading it.
    struct stops_guard {
        hvec* p;
        ~stops_guard()
        {
            if (p != nullptr) DS_free(p);
        }
    } free_stops{stops};
    int k = 0;
    if (target) {
        hvec t = GDS_bare_hvec(e);
        t.u[0] = to->svec_1->u;
        t.u[1] = to->svec_2->u;
        t.v[0] = to->svec_1->v;
        t.v[1] = to->svec_2->v;
        stops[k++] = t;
    }
    for (int i = 0; i < context->stop_count; ++i) stops[k++] = context->stops[i];

    hvec start[2];
    start[0] = GDS_bare_hvec(f);
    start[0].u[0] = from->svec_1->u;
    start[0].u[1] = from->svec_2->u;
    start[0].v[0] = from->svec_1->v;
    start[0].v[1] = from->svec_2->v;
    node* s1 = from->svec_1->surface;
    node* s2 = from->svec_2->surface;
    // From a terminator the first hvec is the terminator point and the second the branch that says
    // which way to leave. The tangent is then settled at the branch; any other start has it
    // settled at the start point.
    if (start_type == 'T' && branch != nullptr) {
        start[1] = *branch;
        GDS_hvec_ensure_tangent(s1, s2, &start[1]);
    } else {
        GDS_hvec_ensure_tangent(s1, s2, &start[0]);
    }
    INTERSECTION_s* curve = GDS_create_intersection(s1, s2, start_type, start, '_', nullptr, context->node_kind);
    node* c = ISS__node(curve);

    explore_output out{};
    explore_args args{};
    args.output = &out;
    args.curve = curve;
    args.b = march_box();
    args.n_stops = n_stops;
    args.stops = stops;
    args.return_terminator = hunting ? 1 : 0;
    args.conic_analysis = 1;
    args.length_budget = NULL_DOUBLE;
    const int result = MAR_explore(args);

    vector h{};
    // Help is checked only where the march meets a terminator or stops at a terminator's branch.
    // Other outcomes are judged by arrival alone.
    const bool has_help = help_point(&h, help);
    auto end_near = [&](vector target_point) {
        const hvec* x = first_hvec(curve->end);
        return x != nullptr && ISS__points_coincide(x->pvec, target_point, linear);
    };
    // Several branches may leave a terminator, so meeting another one proves little without help.
    // The curve is deleted before the report, and the code after it still uses the curve, so the
    // severe report must not return.
    auto need_help = [&] {
        if (start_type == 'T' && !has_first_svec(help)) {
            delete_curve(c);
            ERR_report(module_name, file_label, "march_the_curve", ERR_severe, 0, "Help needed and none provided!!!!!");
        }
    };
    bool accepted = false;
    int answer = 4;
    switch (result) {
    // A closed curve comes back to where it began, so it joins the two ends only if the wanted end
    // lies within `linear` of its start.
    case MAR_explore_closed: {
        const hvec* s = first_hvec(curve->start);
        accepted = s != nullptr && ISS__points_coincide(s->pvec, e, linear);
        answer = 6;
        break;
    }
    case MAR_explore_at_stop: {
        const hvec* x = first_hvec(curve->end);
        // The stop reached may be one of the context's and not the target, so arrival still has to
        // be checked.
        if (end_type == 'L') {
            accepted = end_near(e);
            answer = 6;
        } else if (end_type == 'T') {
            answer = 6;
            ISS_supp_terminator* found = nullptr;
            long guard = 0;
            for (ISS_supp_terminator* t = general->terminators; t != nullptr && found == nullptr && guard < chain_limit;
                 t = t->next, ++guard) {
                // Terminators whose branches have all been analysed are passed over; the stop has
                // to match a branch of one that still has some left.
                if (t->analysed >= t->branch_count) continue;
                for (int i = 0; i < t->branch_count && x != nullptr; ++i)
                    if (ISS__points_coincide(t->branches[i].pvec, x->pvec, linear)) {
                        found = t;
                        break;
                    }
            }
            if (found != nullptr) {
                need_help();
                if (!has_help || on_curve(h, c)) {
                    // `x` points into the curve's own end limit, so the value is copied before the
                    // call that ends the curve at the branch.
                    const hvec arrived = *x;
                    ISS_G_end_at_branch(curve, context, found->point, arrived, false);
                    accepted = true;
                }
            }
        }
        break;
    }
    case MAR_explore_at_terminator: {
        need_help();
        answer = 6;
        // The wanted end and the help point, if there is one, must both lie on the curve; reaching
        // some other terminator is not enough.
        if (on_curve(e, c) && (!has_help || on_curve(h, c))) {
            accepted = true;
        } else if (end_type == 'T') {
            ISS_supp_terminator* t = general_terminator_near(general, e, linear);
            hvec* h0 = first_hvec(curve->end);
            hvec* h1 = second_hvec(curve->end);
            if (t != nullptr && t->analysed < t->branch_count && h0 != nullptr && t->branch_count > 0) {
                // The march may stop just short of the wanted terminator, so the branch nearest to
                // its last point is tried as the place to end the curve.
                int nearest = 0;
                for (int i = 1; i < t->branch_count; ++i)
                    if (distance(t->branches[i].pvec, h0->pvec) < distance(t->branches[nearest].pvec, h0->pvec))
                        nearest = i;
                hvec b = t->branches[nearest];
                double d = distance(e, b.pvec);
                if (h1 != nullptr) d = std::min(d, distance(h0->pvec, h1->pvec));
                // The stopping point must be within a tenth of the smaller of two lengths:
                // terminator to branch, and between the end limit's two hvecs. With 2 and 0.5, `d`
                // is 0.5 and the point must be less than 0.05 from the end.
                if (on_curve(b.pvec, c) && distance(h0->pvec, e) < 0.1 * d) {
                    if (reversed && !vector_is_null(b.tangent)) b.tangent = -b.tangent;
                    CHART_s* chart = curve->chart;
                    const int count = chart != nullptr ? DS_variable_length(chart) : 0;
                    if (count > 0) {
                        // The chart is changed in place, so this call has to stay ahead of the
                        // write.
                        DS_log_if_old(ISS__node(chart));
                        // The last chart point is replaced by the branch, so that the chart
                        // finishes at the same hvec as the end limit set below.
                        GDS_hvecs(chart->hvec)[count - 1] = b;
                    }
                    ISS_G_end_at_branch(curve, context, t->point, b, false);
                    accepted = true;
                }
            }
        }
        break;
    }
    case MAR_explore_at_boundary:
    case MAR_explore_left_region:
        accepted = end_near(e);
        answer = 6;
        break;
    case MAR_explore_singular:
    case MAR_explore_failed: {
        // An answer of 2 is fatal, 0 leaves a curve that must still arrive at the end, and any
        // other value drops the curve.
        const int salvage = ISS__may_salvage(stack, curve, context, general, result);
        if (salvage == 2) {
            delete_curve(c);
            ERR_report(module_name, file_label, "march_the_curve", ERR_severe, 0,
                       "Failure to complete definition of a curve; MAR_failure");
        }
        if (salvage == 0) {
            accepted = end_near(e);
            if (!accepted)
                ERR_report(module_name, file_label, "march_the_curve", ERR_warning, 0,
                           "Salvage from marching failure worked but NOT at end!!!");
        }
        answer = 4;
        break;
    }
    default: answer = 4; break;
    }
    if (accepted) {
        ISS_append_results(context->lists, c);
        return 0;
    }
    // A march that ends elsewhere leaves no curve behind.
    delete_curve(c);
    return answer;
}

// Tries the start first, then the end, then a trace through the help point, then a march from an
// end lying close to a terminator's branch. The first case that applies decides the answer; a
// failed march does not fall through to the next.
int ISS__make_between(ISS_G_context* context, ISS_supp_data* general, ISS_stack* stack, ISS_pvec_pair* start_pair,
                      ISS_pvec_pair* end_pair, ISS_pvec_pair* help)
{
    const double linear = context->linear;
    // Classifying can swap in a known terminator's svecs, so copies are used and the caller's two
    // end pairs stay unchanged. The help pair is not copied.
    ISS_pvec_pair start = *start_pair;
    ISS_pvec_pair end = *end_pair;
    // Both points are taken before classification, so the coincidence test below compares the ends
    // as they were given.
    const vector s = ISS_G_mid_point(start.svec_1, start.svec_2);
    const vector e = ISS_G_mid_point(end.svec_1, end.svec_2);
    const bool exchanged = start.svec_1->surface != context->surface_1;
    between ends(context, general, stack, help);

    const end_class from = ends.classify(&start, true);
    end_class to;
    if (!ISS__points_coincide(s, e, linear)) {
        to = ends.classify(&end, false);
    } else {
        to.type = from.type;
        to.classified = from.classified;
    }
    const bool help_made = ends.help_made();
    const vector h = ends.help_at();
    // Only help made from a known branch filters the branches, leaving just the one at that point.
    // Help supplied by the caller passes over none here.
    auto passed_over = [&](const hvec& b) { return help_made && !ISS__points_coincide(b.pvec, h, linear); };

    // A terminator start is used only when the end is unclassified, since it may need one march
    // per branch. So 'L' to 'T' marches from the start, while 'T' to 'L' is left to the next case
    // and marches from the end.
    if (from.classified && (from.type != 'T' || !to.classified)) {
        // Has to come before the march, which copies the context's stops into its own list.
        ISS_G_stopping_hvecs(general, context, 0);
        if (from.type == 'L') return march_the_curve(context, general, stack, &start, &end, help, 'L', to.type, nullptr, false);
        if (from.type == '_') return ISS_code_not_found;
        ISS_supp_terminator* t = from.terminator;
        // The loop below reads through `t`, so it depends on this severe report not returning.
        if (t == nullptr)
            ERR_report(module_name, file_label, "ISS__make_between", ERR_severe, 0,
                       "Start is misunderstood terminator -  can go no further");
        // Remains the answer when no branch qualifies; otherwise the result is that of the last
        // march tried.
        int r = ISS_code_not_found;
        for (int i = 0; i < t->branch_count; ++i) {
            if (t->states[i] != ISS_branch_leaving) continue;
            hvec b = t->branches[i];
            if (passed_over(b)) continue;
            // The march uses the pair's surface order, so the branch tangent is negated when that
            // order is opposite to the context's.
            if (exchanged && !vector_is_null(b.tangent)) b.tangent = -b.tangent;
            r = march_the_curve(context, general, stack, &start, &end, help, 'T', to.type, &b, false);
            if (r == 0) break;
        }
        return r;
    }
    if (to.classified && (to.type != 'T' || (!from.classified && !has_first_svec(help)))) {
        // The curve is marched from the end back to the start with the surfaces exchanged, and an
        // accepted result is flipped afterwards to restore its sense.
        exchange(&start);
        exchange(&end);
        ISS_G_stopping_hvecs(general, context, 1);
        // A start of type '_' is aimed at as a plain point, because a march that halts at a stop
        // is accepted only for 'L' and 'T' ends.
        const char from_type = from.type == '_' ? 'L' : from.type;
        if (to.type == 'L') {
            const int r = march_the_curve(context, general, stack, &end, &start, help, 'L', from_type, nullptr, true);
            if (r == 0) flip_first_result(context);
            return r;
        }
        if (to.type == '_') return ISS_code_not_found;
        ISS_supp_terminator* t = general_terminator_near(general, e, linear);
        if (t == nullptr)
            ERR_report(module_name, file_label, "ISS__make_between", ERR_severe, 0,
                       "End is misunderstood terminator -  can go no further");
        int r = ISS_code_not_found;
        for (int i = 0; i < t->branch_count; ++i) {
            // Marching backwards from the end follows the branches that approach its terminator,
            // where a march from the start takes those that leave.
            if (t->states[i] != ISS_branch_approaching) continue;
            hvec b = t->branches[i];
            // The exchange above reversed the pair's order, so the test is the opposite of the one
            // used from the start: a pair that first agreed with the context now disagrees.
            if (!exchanged && !vector_is_null(b.tangent)) b.tangent = -b.tangent;
            if (passed_over(b)) continue;
            r = march_the_curve(context, general, stack, &end, &start, help, 'T', from_type, &b, true);
            if (r == 0) {
                flip_first_result(context);
                break;
            }
        }
        return r;
    }
    // Reached, for example, when both ends are classified terminators. The answer is not found
    // even after a trace, so it does not tell whether the trace added a curve.
    if (has_first_svec(help)) {
        // A help pair without its second svec names no place on surface 2:
        // there is nothing to trace through.
        if (help->svec_2 != nullptr)
            ISS__make_and_add_x(context, general, stack, help->svec_1, help->svec_2, march_box());
        return ISS_code_not_found;
    }
    // With no help, an end lying on a branch near a terminator can still be marched from as a
    // plain point towards the terminator at the start.
    if (from.type == 'T' && to.analysis == ISS_conic_on_branch) {
        exchange(&start);
        exchange(&end);
        ISS_G_stopping_hvecs(general, context, 1);
        const int r = march_the_curve(context, general, stack, &end, &start, help, 'L', 'T', nullptr, true);
        if (r == 0) flip_first_result(context);
        ERR_report(module_name, file_label, "ISS__make_between", ERR_warning, 0,
                   "I have an intersection curvewhose end is 'dangerously' close\n to aterminator but no help was "
                   "supplied. Thecurve's\n end will not be properly classified");
        return r;
    }
    // The mirror case: the start lies on a branch, so the march runs forwards and needs neither
    // exchange nor flip. The warning is given whether or not the march succeeds.
    if (to.type == 'T' && from.analysis == ISS_conic_on_branch) {
        ISS_G_stopping_hvecs(general, context, 0);
        const int r = march_the_curve(context, general, stack, &start, &end, help, 'L', 'T', nullptr, false);
        ERR_report(module_name, file_label, "ISS__make_between", ERR_warning, 0,
                   "I have an intersection curvewhose start is 'dangerously' close\n to aterminator but no help was "
                   "supplied. Thecurve's\n start will not be properly classified");
        return r;
    }
    // Two classified terminators with no help also come here, since nothing then tells which
    // branch joins them.
    ERR_report(module_name, file_label, "ISS__make_between", ERR_severe, 0,
               "Both start and end unclassified and no help");
    return ISS_code_failure;
}
