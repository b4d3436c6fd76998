// Refinement of the approximation: the work list of invalid segment pairs,
// its order, and the treatment of each pair (shaping, splitting at a new
// vertex pair near its worst deviation, interior vertex pairs, merging, or
// acceptance at a raised tolerance).
//
// Invariants: a pair is on at most one of the work and done lists; a split
// links the new vertex pair in on both surfaces and in 3-space at once; the
// working tolerance is raised only to gaps and deviations that lie within
// the maximum tolerance.
#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/intersect/iss_approx.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <numbers>

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_APPROX_REFINE";

// Bound of every walk along a chain or a list: far beyond the largest size
// class.
constexpr long walk_limit = 1 << 20;

// Null components are not noticed here, so callers test their points with ISS__vector_complete
// first.
double distance(vector a, vector b)
{
    const vector d = a - b;
    return std::sqrt(dot(d, d));
}

// Takes up to ten improvement steps from a sampled vertex pair. The search walks on from current
// even when a step made things worse, while best remembers the closest pair found, so a poor step
// costs nothing but time. The result is returned through best and best_t; whether its gap will do
// is left to the caller to test.
void improve_steps(ISS_vrtx_pair* best, ISS_three_space_vrtx* best_t, ISS_vrtx* const* end_n, ISS_vrtx* const* start_n,
                   ISS_approx_problem* p, const ISS_surface_infos& info, const ISS_approx_control* c)
{
    double best_gap = ISS__vrtx_pair_gap(best);
    bool good = best_gap != NULL_DOUBLE && ISS__gap_good(best_gap, p, c);
    bool acceptable = best_gap != NULL_DOUBLE && ISS__gap_acceptable(best_gap, p, c);
    ISS_vrtx_pair current = *best;
    ISS_three_space_vrtx current_t = *best_t;
    for (int step = 0; step < 10 && !good; ++step) {
        ISS_vrtx_pair next{};
        ISS_three_space_vrtx next_t{};
        const int r = ISS__improve_vrtx_pair(&next, &next_t, &current, end_n, start_n, p, info, c);
        // The step could not be made, so the best pair so far stands.
        if (r == -1) break;
        if (r == 0) {
            // Nothing left to improve: the pair the steps reached is taken as
            // the best, and good.
            *best = current;
            *best_t = current_t;
            break;
        }
        const double g = ISS__vrtx_pair_gap(&next);
        if (r == 1) {
            // A result of 1 says the gap shrank against current. That pair may itself be worse
            // than best, so the gap is compared again before best is replaced.
            if (g != NULL_DOUBLE && (best_gap == NULL_DOUBLE || g < best_gap)) {
                *best = next;
                *best_t = next_t;
                best_gap = g;
                good = ISS__gap_good(g, p, c);
                acceptable = ISS__gap_acceptable(g, p, c);
                if (good) break;
            }
        } else {
            // A gap test: the new gap exceeds the limit only beyond the slack.
            const bool exceeds = g == NULL_DOUBLE || !ISS__within(g, c->gap_fraction * p->max_tolerance, true);
            // Once an acceptable pair is in hand, a step beyond the maximum limit ends the search.
            // Without one, the search continues even from a bad pair.
            if (exceeds && acceptable) break;
        }
        current = next;
        current_t = next_t;
    }
}
}  // namespace

// ---------------------------------------------------------------------------
// Measures
// ---------------------------------------------------------------------------

double ISS__vrtx_pair_gap(const ISS_vrtx_pair* vp)
{
    // A missing point gives NULL_DOUBLE, which both gap tests below treat as a refusal.
    if (!ISS__vector_complete(vp->v[0].point) || !ISS__vector_complete(vp->v[1].point)) return NULL_DOUBLE;
    return distance(vp->v[0].point, vp->v[1].point);
}

// Measured against the working tolerance, which can rise during refinement; a gap refused early on
// may therefore pass later.
bool ISS__gap_good(double gap, const ISS_approx_problem* p, const ISS_approx_control* c)
{
    return gap != NULL_DOUBLE && ISS__within(gap, c->gap_fraction * p->tolerance, true);
}

// The wider of the two tests. With a gap fraction of 0.5, a tolerance of 0.01 and a maximum of
// 0.04, the limits are 0.005 and 0.02, so a gap of 0.015 is acceptable but not good.
bool ISS__gap_acceptable(double gap, const ISS_approx_problem* p, const ISS_approx_control* c)
{
    return gap != NULL_DOUBLE && (ISS__gap_good(gap, p, c) || ISS__within(gap, c->gap_fraction * p->max_tolerance, true));
}

// Expresses the pair's chords on surface 1, on surface 2 and in 3-space in units of the vertex
// uncertainty, and returns their mean. Entries of single that can't be measured stay NULL_DOUBLE
// and do not count in the mean.
double ISS__length_ratio(double single[3], const ISS_sgmnt_pair* pair, double tol)
{
    single[0] = single[1] = single[2] = NULL_DOUBLE;
    const double a = ISS__vrtx_uncertainty(pair->start, tol), b = ISS__vrtx_uncertainty(pair->end, tol);
    // The smaller uncertainty is used, or the one that is known when the other is not.
    double d = a == NULL_DOUBLE ? b : b == NULL_DOUBLE ? a : std::fmin(a, b);
    if (d == NULL_DOUBLE) return NULL_DOUBLE;
    const int k = ISS__sgmnt_vrtx_count(pair->sgmnt[0]) - 1;
    // The unit grows with the number of legs. Uncertainties of 0.01 and 0.02 on a segment of three
    // vertices give 0.01 * 2 = 0.02, so a chord of 0.1 has ratio 5.
    d *= k;
    // Written as a negated comparison so that a NaN is turned away together with zero and negative
    // values before the division.
    if (!(d > 0.0)) return NULL_DOUBLE;
    vector ends[3][2] = {{pair->sgmnt[0]->start->point, pair->sgmnt[0]->end->point},
                         {pair->sgmnt[1]->start->point, pair->sgmnt[1]->end->point},
                         {pair->start != nullptr ? pair->start->point : null_vector,
                          pair->end != nullptr ? pair->end->point : null_vector}};
    double sum = 0.0;
    int n = 0;
    for (int i = 0; i < 3; ++i)
        if (ISS__vector_complete(ends[i][0]) && ISS__vector_complete(ends[i][1])) {
            single[i] = distance(ends[i][0], ends[i][1]) / d;
            sum += single[i];
            ++n;
        }
    return n == 0 ? NULL_DOUBLE : sum / n;
}

// The chord is shared out over the spans between vertices: a chord of 4 with one interior vertex
// gives 2. It is measured on surface 1 alone.
double ISS__span_chord(const ISS_sgmnt_pair* pair)
{
    const ISS_sgmnt* s = pair->sgmnt[0];
    if (!ISS__vector_complete(s->start->point) || !ISS__vector_complete(s->end->point)) return NULL_DOUBLE;
    return distance(s->start->point, s->end->point) / double(ISS__interior_count(s) + 1);
}

// ---------------------------------------------------------------------------
// Lists and their order
// ---------------------------------------------------------------------------

int ISS__distance_to_valid(const ISS_sgmnt_pair* pair)
{
    // Counts steps along the chain in both directions and returns the smaller count; a pair that
    // is valid itself has distance 0. In a chain valid, invalid, unshapeable, valid, the invalid
    // pair finds 1 backwards and 2 forwards and gets 1.
    int forward = NULL_INT, backward = NULL_INT;
    long n = 0;
    for (const ISS_sgmnt_pair* q = pair; q != nullptr && n < walk_limit; q = q->next, ++n)
        if (q->status == ISS_pair_valid) {
            forward = int(n);
            break;
        }
    n = 0;
    for (const ISS_sgmnt_pair* q = pair; q != nullptr && n < walk_limit; q = q->previous, ++n)
        if (q->status == ISS_pair_valid) {
            backward = int(n);
            break;
        }
    // A direction without a valid pair must be set aside before the comparison, since NULL_INT
    // would otherwise count as the smaller distance. With none either way the result is NULL_INT.
    if (forward == NULL_INT) return backward;
    if (backward == NULL_INT) return forward;
    return forward < backward ? forward : backward;
}

namespace {
// Looks for the nearest pair that has been checked, whether found valid or invalid, with the pair
// itself at distance 0.
int distance_to_checked(const ISS_sgmnt_pair* pair)
{
    int forward = NULL_INT, backward = NULL_INT;
    long n = 0;
    for (const ISS_sgmnt_pair* q = pair; q != nullptr && n < walk_limit; q = q->next, ++n)
        if (q->status >= ISS_pair_invalid) {
            forward = int(n);
            break;
        }
    n = 0;
    for (const ISS_sgmnt_pair* q = pair; q != nullptr && n < walk_limit; q = q->previous, ++n)
        if (q->status >= ISS_pair_invalid) {
            backward = int(n);
            break;
        }
    return forward < backward ? forward : backward;
}

// Low deviation first: a pair goes before an entry of lower status (an
// invalid pair with its deviation before an unshapeable one), and among
// checked pairs (invalid or valid) the smaller deviation goes first.
bool order_low_deviation_first(const ISS_sgmnt_pair* pair, const ISS_sgmnt_pair* entry)
{
    if (entry->status < pair->status) return true;
    // Equal deviations give false, so a new pair goes behind its equals and the order of arrival
    // is kept. A pair without a deviation does not pass one that has it.
    if (pair->status >= 2 && entry->status >= 2)
        return pair->deviation != NULL_DOUBLE && (entry->deviation == NULL_DOUBLE || pair->deviation < entry->deviation);
    return false;
}

// High deviation first: a pair of lower status goes first (unshapeable
// before invalid), and among checked pairs the larger deviation.
bool order_high_deviation_first(const ISS_sgmnt_pair* pair, const ISS_sgmnt_pair* entry)
{
    if (pair->status < entry->status) return true;
    if (pair->status >= 2 && entry->status >= 2)
        return pair->deviation != NULL_DOUBLE && (entry->deviation == NULL_DOUBLE || pair->deviation > entry->deviation);
    return false;
}

// Tells whether pair belongs ahead of entry in the work list. Orders 1 and 2 go by status and
// deviation; other values go by nearness to finished parts of the chain, with low deviation
// settling a tie.
bool goes_before(const ISS_sgmnt_pair* pair, const ISS_sgmnt_pair* entry, int order)
{
    switch (order) {
    case 1: return order_low_deviation_first(pair, entry);
    case 2: return order_high_deviation_first(pair, entry);
    default: {
        // Only this order accepts a null entry; the other two read entry straight away.
        // ISS__insert_ordered does not pass one.
        if (entry == nullptr) return true;
        const int n = ISS__compare_nearness(pair, entry);
        if (n != 0) return n < 0;
        return order_low_deviation_first(pair, entry);
    }
    }
}

bool in_list(const ISS_sgmnt_pair* list, const ISS_sgmnt_pair* pair)
{
    long n = 0;
    for (; list != nullptr && n < walk_limit; list = list->next_in_list, ++n)
        if (list == pair) return true;
    return false;
}
}  // namespace

// A negative result puts a first. Refinement thus grows outward from the parts of a chain that are
// already settled. Null pairs go last.
int ISS__compare_nearness(const ISS_sgmnt_pair* a, const ISS_sgmnt_pair* b)
{
    if (a == nullptr && b == nullptr) return 0;
    if (a == nullptr) return 1;
    if (b == nullptr) return -1;
    // A checked pair goes ahead of an unchecked one before any distance is counted.
    if (b->status < 2 && a->status >= 2) return -1;
    // NULL_INT (no valid pair either way) compares below every count.
    const int va = ISS__distance_to_valid(a), vb = ISS__distance_to_valid(b);
    if (va < vb) return -1;
    if (va > vb) return 1;
    // Pairs equally far from a valid one are told apart by the distance to a checked one.
    const int ca = distance_to_checked(a), cb = distance_to_checked(b);
    if (ca < cb) return -1;
    if (ca > cb) return 1;
    return 0;
}

// Inserts by walking the links rather than the entries, so the head needs no special case. The
// caller must store the returned head, since the new pair may have become the first.
ISS_sgmnt_pair* ISS__insert_ordered(ISS_sgmnt_pair* list, ISS_sgmnt_pair* pair, int order)
{
    // A pair has a single next_in_list, so inserting it twice would cut the list or turn it into a
    // ring. A pair already listed keeps its place even if its deviation has changed since.
    if (in_list(list, pair)) return list;
    ISS_sgmnt_pair** link = &list;
    long n = 0;
    for (; *link != nullptr && n < walk_limit; link = &(*link)->next_in_list, ++n)
        if (goes_before(pair, *link, order)) break;
    pair->next_in_list = *link;
    *link = pair;
    return list;
}

// A pair that is not in the list leaves the list as it was. The caller must take over the returned
// head, which changes when the first pair goes.
ISS_sgmnt_pair* ISS__remove_from_list(ISS_sgmnt_pair* list, ISS_sgmnt_pair* pair)
{
    ISS_sgmnt_pair** link = &list;
    long n = 0;
    for (; *link != nullptr && n < walk_limit; link = &(*link)->next_in_list, ++n)
        if (*link == pair) {
            *link = pair->next_in_list;
            // The link is cleared because the same field will chain the pair into the done list
            // next.
            pair->next_in_list = nullptr;
            break;
        }
    return list;
}

// Puts the pair in front and returns it as the new head, so the done list is in reverse order of
// treatment. The pair must be off the work list by now, because both lists use next_in_list.
ISS_sgmnt_pair* ISS__push_done(ISS_sgmnt_pair* done, ISS_sgmnt_pair* pair)
{
    // Pushing the present head again would make it point to itself.
    if (in_list(done, pair)) return done;
    pair->next_in_list = done;
    return pair;
}

// Checks every pair of every chain and collects those that need treatment, in the order the
// control asks for. Null means that nothing is left to refine.
ISS_sgmnt_pair* ISS__invalid_sgmnt_pairs(ISS_SP_pair* chains, ISS_approx_problem* p, const ISS_surface_infos& info,
                                         const ISS_approx_control* c)
{
    ISS_sgmnt_pair* work = nullptr;
    for (ISS_SP_pair* chain = chains; chain != nullptr; chain = chain->next) {
        long n = 0;
        for (ISS_sgmnt_pair* pair = chain->first; pair != nullptr && n < walk_limit; pair = pair->next, ++n) {
            const int status = ISS__sgmnt_pair_validity(pair, p, info, c);
            if (status == ISS_pair_unshapeable || status == ISS_pair_invalid) {
                // In the nearness order the place depends on the neighbours' status at this
                // moment, when later pairs may not have been checked yet. ISS__next_pair_to_refine
                // makes up for this by looking at the neighbours afresh.
                work = ISS__insert_ordered(work, pair, c->refinement_order);
            } else if (status == ISS_pair_valid) {
                pair->next_in_list = nullptr;
            } else {
                pair->next_in_list = nullptr;
                // Any other status ends the scan at once: this pair is handed back as a list of
                // its own, in place of the pairs queued so far.
                return pair;
            }
        }
    }
    return work;
}

// Picks the next pair and takes it off the work list, so that the treatment is free to put it on
// the done list.
ISS_sgmnt_pair* ISS__next_pair_to_refine(ISS_sgmnt_pair** work, const ISS_approx_control* c)
{
    ISS_sgmnt_pair* chosen = *work;
    if (chosen == nullptr) return nullptr;
    if (c->refinement_order == 0) {
        // The neighbours meant here are those along the chain, not those in the work list.
        auto next_to = [](const ISS_sgmnt_pair* q, int status) {
            return (q->previous != nullptr && q->previous->status == status) ||
                   (q->next != nullptr && q->next->status == status);
        };
        ISS_sgmnt_pair* found = nullptr;
        // Two passes through the list: first for a pair beside a valid one, then for a pair beside
        // an invalid one. If neither finds any, the head is taken.
        for (int status : {ISS_pair_valid, ISS_pair_invalid}) {
            long n = 0;
            for (ISS_sgmnt_pair* q = *work; q != nullptr && n < walk_limit && found == nullptr; q = q->next_in_list, ++n)
                if (next_to(q, status)) found = q;
            if (found != nullptr) break;
        }
        if (found != nullptr) chosen = found;
    }
    *work = ISS__remove_from_list(*work, chosen);
    return chosen;
}

// Treats pairs until the work list is empty. One failed pair ends the whole refinement with null,
// and null also comes back when no pair reached the done list, so the return value alone does not
// tell the two apart.
ISS_sgmnt_pair* ISS__refine_sgmnt_pairs(ISS_sgmnt_pair** work, ISS_approx_problem* p, const ISS_surface_infos& info,
                                        const ISS_approx_control* c)
{
    ISS_sgmnt_pair* done = nullptr;
    long n = 0;
    // The list can change while a pair is being treated, so its head is read again on each turn.
    // The counter bounds the work in case pairs keep being added.
    while (*work != nullptr && n++ < walk_limit) {
        ISS_sgmnt_pair* pair = ISS__next_pair_to_refine(work, c);
        if (!ISS__refine_sgmnt_pair(work, &done, pair, p, info, c)) return nullptr;
    }
    return done;
}

// ---------------------------------------------------------------------------
// Treatment of one pair
// ---------------------------------------------------------------------------

bool ISS__refine_sgmnt_pair(ISS_sgmnt_pair** work, ISS_sgmnt_pair** done, ISS_sgmnt_pair* pair,
                            ISS_approx_problem* p, const ISS_surface_infos& info, const ISS_approx_control* c)
{
    // An unshaped pair is shaped and nothing more; its validity is not judged in this call. If
    // shaping gives neither 1 nor 2, the pair ends on neither list and refinement still goes on.
    if (pair->status == ISS_pair_unshaped) {
        const int r = ISS__shape_sgmnt_pair(pair, p, info, c, 0, 0);
        if (r == 1 || r == 2) *done = ISS__push_done(*done, pair);
        return true;
    }
    // A pair that leaps across a seam can't be mended by adding vertices, so it stops the
    // refinement.
    if (ISS__sgmnt_pair_jumps_seam(pair, p, info)) return false;
    // The status is tested first, so the validity check runs here for shaped pairs and is skipped
    // for those already known to be bad.
    const bool invalid = pair->status != ISS_pair_shaped ||
                         ISS__sgmnt_pair_validity(pair, p, info, c) != ISS_pair_valid;
    if (!invalid) {
        *done = ISS__push_done(*done, pair);
        return true;
    }
    // The order of the tests from here on matters: recovery has to catch stalled and oversized
    // pairs before they are densified or split once more.
    if (ISS__needs_recovery(pair, p, c)) return ISS__attempt_recovery(done, pair, p, info, c);
    // Pairs with two or more interior vertices get more of them instead of being split.
    if (ISS__interior_count(pair->sgmnt[0]) >= 2) return ISS__densify_interior_vrtxs(done, pair, p, info, c);
    if (pair->status == ISS_pair_invalid) return ISS__split_sgmnt_pair(done, pair, p, info, c, true);
    double single[3];
    const double r = ISS__length_ratio(single, pair, p->tolerance);
    // An unshapeable pair that is long compared with its uncertainty, 200 units or more, has room
    // for a split. If it belongs to a long run of such pairs, the run is merged instead.
    if (r != NULL_DOUBLE && r >= 200.0 && pair->status == ISS_pair_unshapeable) {
        if (ISS__long_unshapeable_run(pair, p)) return ISS__merge_unshapeable_run(work, done, pair, p, info, c);
        return ISS__split_sgmnt_pair(done, pair, p, info, c, true);
    }
    if (ISS__sgmnt_pair_reverses(pair, 1) || ISS__sgmnt_pair_reverses(pair, 0)) return false;
    // What remains is short or can't be measured, so new vertices would crowd together; the pair
    // is given another shape instead.
    return ISS__reshape_unshapeable(done, pair, p, info, c);
}

namespace {
// 3 the parameter barely moves, 0 it moves, 1 or 2 it jumps the seam
// backwards or forwards.
int parm_extent_class(double p0, double p1, bool periodic, double period, double limit)
{
    // With period 1, a move from 0.98 to 0.03 has sum 1.01 and length 0.95. Both pass their limits
    // of 0.05 and 0.9, and as the parameter falls the class is 1. A missing or zero period skips
    // the test.
    if (periodic && period != NULL_DOUBLE && period > 0.0) {
        if (std::fabs(p0 + p1) - period <= 0.05 * period && std::fabs(p1 - p0) >= 0.9 * period)
            return p1 > p0 ? 2 : 1;
    }
    return std::fabs(p1 - p0) < limit ? 3 : 0;
}
}  // namespace

bool ISS__sgmnt_pair_jumps_seam(const ISS_sgmnt_pair* pair, const ISS_approx_problem* p,
                                const ISS_surface_infos& info)
{
    for (int k = 0; k < 2; ++k) {
        const ISS_sgmnt* s = pair->sgmnt[k];
        const double su = s->end->u_scale, sv = s->end->v_scale;
        const double a = RES_angular();
        // A scale this small can't be divided by below, so the pair is reported as jumping.
        if (su <= a || sv <= a) return true;
        // Dividing by the scale turns the 3-space tolerance into a parameter distance: 0.01 at
        // scale 2 is 0.005.
        const int cu = parm_extent_class(s->start->u, s->end->u, info[k].u_periodic, info[k].u_period, p->tolerance / su);
        const int cv = parm_extent_class(s->start->v, s->end->v, info[k].v_periodic, info[k].v_period, p->tolerance / sv);
        // A pair passes if one parameter moves normally or if both stand still. A jump in u with v
        // standing still is reported, while a jump in u with v moving normally is let through.
        if (!(cu == 0 || cv == 0 || (cu == 3 && cv == 3))) return true;
    }
    return false;
}

bool ISS__sgmnt_pair_reverses(const ISS_sgmnt_pair* pair, int at_start)
{
    for (int k = 0; k < 2; ++k) {
        const ISS_sgmnt* s = pair->sgmnt[k];
        const ISS_vrtx *A, *B, *C;
        if (at_start) {
            // A pair at the end of the chain has no join on this side, so there is nothing to
            // compare.
            if (pair->previous == nullptr) continue;
            A = pair->previous->sgmnt[k]->start;
            B = s->start;
            C = s->end;
        } else {
            if (pair->next == nullptr) continue;
            A = s->start;
            B = s->end;
            C = pair->next->sgmnt[k]->end;
        }
        const ISS_v2 ca{C->u - A->u, C->v - A->v}, ba{B->u - A->u, B->v - A->v}, cb{C->u - B->u, C->v - B->v};
        const double half_pi = std::numbers::pi / 2.0;
        if (std::fabs(ISS__angle_2d(ca, ba)) > half_pi && std::fabs(ISS__angle_2d(ca, cb)) > half_pi) return true;
    }
    return false;
}

// Decides whether further splitting has stopped being useful. The tests run from certain to
// uncertain: no neighbours, stalled, too many vertices, still long, and at last the ratio of chord
// to uncertainty.
bool ISS__needs_recovery(const ISS_sgmnt_pair* pair, const ISS_approx_problem* p, const ISS_approx_control* c)
{
    if (pair->previous == nullptr && pair->next == nullptr) return false;
    if (ISS__stalled(pair)) return true;
    if (ISS__sgmnt_vrtx_count(pair->sgmnt[0]) > ISS__approx_size_limit(c)) return true;
    // A long span settles the matter before the ratios are tried: at a tolerance of 0.01, a span
    // chord of 1.5 is above the limit of 1, and the pair can still be refined in the usual way.
    const double chord = ISS__span_chord(pair);
    if (chord != NULL_DOUBLE && chord > 100.0 * p->tolerance) return false;
    double single[3];
    ISS__length_ratio(single, pair, p->tolerance);
    // One ratio below 0.1 is enough. That chord is then under a tenth of the uncertainty unit,
    // where another vertex would add no information. Unknown ratios are passed over.
    for (double r : single)
        if (r != NULL_DOUBLE && r < 0.1) return true;
    return false;
}

bool ISS__attempt_recovery(ISS_sgmnt_pair** done, ISS_sgmnt_pair* pair, ISS_approx_problem* p,
                           const ISS_surface_infos& info, const ISS_approx_control* c)
{
    const bool slack = ISS__deviation_slack(p);
    // A pair marked invalid whose deviation is unknown, or fits the tolerance as it now stands, is
    // checked again. The tolerance may have been raised for another pair since the status was set.
    if (pair->status == ISS_pair_invalid &&
        (pair->deviation == NULL_DOUBLE || ISS__within(pair->deviation, p->tolerance, slack)))
        ISS__validate_sgmnt_pair(pair, p, info, c);
    if (pair->status == ISS_pair_valid) {
        *done = ISS__push_done(*done, pair);
        return true;
    }
    if (pair->status == ISS_pair_invalid && pair->deviation != NULL_DOUBLE &&
        ISS__within(pair->deviation, p->max_tolerance, slack)) {
        // The deviation is adopted as it stands, so the tolerance can pass
        // the maximum by no more than the `RES_linear` slack that admitted
        // it. It is never lowered: pairs accepted at the tolerance reached so
        // far would otherwise deviate beyond what the answer code claims.
        p->tolerance = std::fmax(p->tolerance, pair->deviation);
        pair->status = ISS_pair_valid;
        *done = ISS__push_done(*done, pair);
        return true;
    }
    // Reshaping by itself is not proof of success, so the pair is checked again before recovery
    // counts as achieved.
    if (pair->status == ISS_pair_unshapeable)
        return ISS__reshape_unshapeable(done, pair, p, info, c) &&
               ISS__sgmnt_pair_validity(pair, p, info, c) == ISS_pair_valid;
    ERR_report(module_name, file_label, "ISS__attempt_recovery", ERR_warning, 0,
               "****** Recovery requested, but not implemented! ******");
    if (pair->status != ISS_pair_invalid) return false;
    for (int k = 0; k < 2; ++k) {
        const vector worst = pair->worst_point[k];
        if (!ISS__vector_complete(worst)) continue;
        const int other = 1 - k;
        svec hint{info[other].surface, pair->worst_point[other], NULL_DOUBLE, NULL_DOUBLE};
        const bool use_hint = ISS__vector_complete(hint.pvec) && pair->worst_parm != NULL_DOUBLE;
        if (use_hint) {
            double e[2];
            // The hint takes its (u, v) from the other surface's own curve at the worst parameter,
            // so the search there starts near the right place.
            ISS__sgmnt_eval(e, pair->sgmnt[other], pair->worst_parm, 0, nullptr, nullptr);
            hint.u = e[0];
            hint.v = e[1];
        }
        ISS_relaxed_point r{};
        ISS__relax_point_to_surface(&r, worst, info[other].surface, use_hint ? &hint : nullptr, false);
        if (r.status == 8) continue;
        const bool near = ISS__vector_complete(r.point.pvec) &&
                          distance(r.point.pvec, worst) <= p->max_tolerance;
        if (near && k == 1) return false;
        if (!near)
            ERR_report(module_name, file_label, "ISS__attempt_recovery", ERR_warning, 0,
                       "Surfaces are unacceptably far apart!");
    }
    return false;
}

// ---------------------------------------------------------------------------
// Splitting
// ---------------------------------------------------------------------------

bool ISS__pair_split_point(double point[3], double direction[3], svec hints[2], ISS_sgmnt_pair* pair,
                           ISS_approx_problem* p, const ISS_surface_infos& info, const ISS_approx_control* c)
{
    // Point and direction are found separately, each from the best source available: first the
    // worst deviation, then the pair's chord, then the surface at the start vertex. A later source
    // fills in just what is still missing.
    vector pt = null_vector, dir = null_vector;
    for (int k = 0; k < 2; ++k) hints[k] = svec{info[k].surface, null_vector, NULL_DOUBLE, NULL_DOUBLE};
    // A valid pair draws a warning but still gets a split point; a status outside the three
    // expected ones is refused.
    const int validity = ISS__sgmnt_pair_validity(pair, p, info, c);
    if (validity == ISS_pair_valid)
        ERR_report(module_name, file_label, "ISS__pair_split_point", ERR_warning, 0,
                   "Request made for split point on valid segment pair!");
    else if (validity != ISS_pair_unshapeable && validity != ISS_pair_invalid)
        return false;
    // For an unshapeable pair the worst point is not consulted, so it goes on to the chord.
    if (validity != ISS_pair_unshapeable) {
        const bool w1 = ISS__vector_complete(pair->worst_point[0]), w2 = ISS__vector_complete(pair->worst_point[1]);
        if (w1 && w2) {
            pt = 0.5 * (pair->worst_point[0] + pair->worst_point[1]);
            // Hints are given when both surfaces have a worst point, since the two are used
            // together; otherwise their points stay null.
            if (pair->worst_parm != NULL_DOUBLE)
                for (int k = 0; k < 2; ++k) {
                    double e[2];
                    ISS__sgmnt_eval(e, pair->sgmnt[k], pair->worst_parm, 0, nullptr, nullptr);
                    hints[k] = svec{info[k].surface, pair->worst_point[k], e[0], e[1]};
                }
        } else if (w1 || w2) {
            pt = w1 ? pair->worst_point[0] : pair->worst_point[1];
        }
        const bool t1 = ISS__vector_complete(pair->worst_tangent[0]), t2 = ISS__vector_complete(pair->worst_tangent[1]);
        if (t1 && t2) dir = 0.5 * (pair->worst_tangent[0] + pair->worst_tangent[1]);
        else if (t1 || t2) dir = t1 ? pair->worst_tangent[0] : pair->worst_tangent[1];
    }
    if (!ISS__vector_complete(pt) || !ISS__vector_complete(dir)) {
        if (pair->start == nullptr || pair->end == nullptr || !ISS__vector_complete(pair->start->point) ||
            !ISS__vector_complete(pair->end->point))
            return false;
        const double chord = distance(pair->start->point, pair->end->point);
        // Above the tolerance the chord serves: its middle is the split point and it supplies the
        // direction. Below it, as with a pair that returns to its own start, the chord fixes no
        // direction.
        if (chord > p->tolerance) {
            if (!ISS__vector_complete(pt)) pt = 0.5 * (pair->start->point + pair->end->point);
            if (!ISS__vector_complete(dir)) dir = MAT_normalise(pair->end->point - pair->start->point);
        } else {
            int k = -1;
            // Takes the first surface on which the two ends have different (u, v), because the
            // curve really moves there. If the ends agree on both surfaces there is nothing to
            // split.
            for (int j = 0; j < 2 && k < 0; ++j) {
                const ISS_sgmnt* s = pair->sgmnt[j];
                if (!ISS__parms_within_tol({s->start->u, s->start->v}, {s->end->u, s->end->v}, s->start->u_scale,
                                           s->start->v_scale, p->tolerance))
                    k = j;
            }
            if (k < 0) return false;
            const ISS_vrtx* v = pair->sgmnt[k]->start;
            svec at{};
            vector d[4] = {null_vector, null_vector, null_vector, null_vector};
            const int r = QSU_svec_at_parms(&at, d, 1, 1, v->u, v->v, info[k].surface, false, false);
            if (r != 0 && r != 2 && r != 3) return false;
            if ((r == 0 || r == 2) && !ISS__vector_complete(dir) && v->du != NULL_DOUBLE &&
                ISS__vector_complete(d[1]))
                dir = MAT_normalise(d[1] * v->du + d[2] * v->dv);
            if (!ISS__vector_complete(pt)) pt = ISS__vector_complete(d[0]) ? d[0] : at.pvec;
        }
    }
    point[0] = pt.x, point[1] = pt.y, point[2] = pt.z;
    direction[0] = dir.x, direction[1] = dir.y, direction[2] = dir.z;
    // True promises the caller a complete point and a complete direction, never just one of them.
    return ISS__vector_complete(pt) && ISS__vector_complete(dir);
}

// Tries one step that brings the two surface points closer together. Returns 1 if the gap shrank,
// 0 if it was good already, -1 if no step could be made, and 2 or 3 if a new pair was found
// without a smaller gap, in the tangent and the crossing case respectively.
int ISS__improve_vrtx_pair(ISS_vrtx_pair* out, ISS_three_space_vrtx* out_t, const ISS_vrtx_pair* current,
                           ISS_vrtx* const* end_neighbours, ISS_vrtx* const* start_neighbours, ISS_approx_problem* p,
                           const ISS_surface_infos& info, const ISS_approx_control* c)
{
    *out = *current;
    vector n[2] = {null_vector, null_vector};
    for (int k = 0; k < 2; ++k) {
        svec s{info[k].surface, current->v[k].point, current->v[k].u, current->v[k].v};
        const int r = QSU_normal(&n[k], &s, false);
        if (r == 1)
            ERR_report(module_name, file_label, "ISS__improve_vrtx_pair", ERR_warning, 0, "Suspect normal at $=svec",
                       static_cast<const void*>(&s));
        // Result 1 still yields a normal, if a doubtful one, and it is used after the warning.
        // Other failures leave it null, which ends the step further down.
        if (r != 0 && r != 1) n[k] = null_vector;
    }
    const double gap = ISS__vrtx_pair_gap(current);
    // At this return out is a copy of current, but out_t has not been written. The caller has to
    // use the 3-space vertex it already holds, as improve_steps does.
    if (gap != NULL_DOUBLE && ISS__gap_good(gap, p, c)) return 0;
    if (!ISS__vector_complete(n[0]) || !ISS__vector_complete(n[1]) || gap == NULL_DOUBLE) {
        ERR_report(module_name, file_label, "ISS__improve_vrtx_pair", ERR_warning, 0, "Couldn't get info to improve pair");
        return -1;
    }
    const vector p1 = current->v[0].point, p2 = current->v[1].point;
    const vector mid = 0.5 * (p1 + p2);
    vector target = mid, dir = null_vector;
    int mode = 0, not_improved = 3;
    // Where the normals are almost parallel their cross product has no reliable direction, so the
    // curve tangents at the two vertices are used instead.
    if (ISS__nearly_tangent(n[0], n[1], p->tolerance)) {
        vector t[2];
        for (int k = 0; k < 2; ++k)
            t[k] = ISS__vrtx_3_space_tangent(&current->v[k], end_neighbours != nullptr ? end_neighbours[k] : nullptr,
                                             start_neighbours != nullptr ? start_neighbours[k] : nullptr, &info[k]);
        const bool a = ISS__vector_complete(t[0]), b = ISS__vector_complete(t[1]);
        // Both tangents are brought to unit length before averaging, otherwise the longer one
        // would pull the direction its way.
        if (a && b) dir = 0.5 * (MAT_normalise(t[0]) + MAT_normalise(t[1]));
        else if (a || b) dir = a ? t[0] : t[1];
        else return -1;
        mode = 2;
        not_improved = 2;
    } else {
        dir = MAT_normalise(cross(n[0], n[1]));
        // The line of the tangent planes: a point on both planes.
        const vector g = MAT_normalise(p2 - p1);
        vector a = null_vector, b = null_vector;
        const double d1 = dot(n[0], p1), d2 = dot(n[1], p2);
        const double n12 = dot(n[0], n[1]);
        const double det = 1.0 - n12 * n12;
        if (det > 0.0 && ISS__vector_complete(g) && dot(g, g) > 0.0) {
            // Solves for the point c1 * n1 + c2 * n2 lying on both tangent planes. With n12 = 0.5,
            // d1 = 1 and d2 = 2, det is 0.75, c1 is 0 and c2 is 2; the planes check as 0 + 2 * 0.5
            // = 1 and 0 + 2 = 2. The test on det keeps out parallel planes.
            const double c1 = (d1 - d2 * n12) / det, c2 = (d2 - d1 * n12) / det;
            const vector root = n[0] * c1 + n[1] * c2;
            if (MAT_closest_points_on_lines(a, b, p1, g, root, dir)) {
                // The good limit divided by the present gap sets how far the target stays from b:
                // a limit of 0.005 and a gap of 0.02 give f = 0.25, a quarter of the way to the
                // midpoint. If the closest points can't be found, the target stays at the
                // midpoint.
                const double f = c->gap_fraction * p->tolerance / gap;
                target = b + f * (mid - b);
            }
        }
    }
    const double pt[3] = {target.x, target.y, target.z};
    const double d[3] = {dir.x, dir.y, dir.z};
    ISS_vrtx_pair sampled{};
    // The sampling limit is the maximum tolerance, not the working one: a pair still on its way to
    // a good gap must not be refused.
    if (!ISS__sample_vrtxs(&sampled, out_t, pt, d, nullptr, false, end_neighbours, start_neighbours, info,
                           p->max_tolerance, mode))
        return -1;
    *out = sampled;
    const double g = ISS__vrtx_pair_gap(&sampled);
    // An equal gap does not count as an improvement.
    return g != NULL_DOUBLE && g < gap ? 1 : not_improved;
}

// Splits a pair in two at a given vertex pair: pair keeps the first part and the new one takes the
// second. The addresses of vp and t are linked into the chain, so they must be lasting storage and
// not the caller's locals. The list links are left to the caller.
bool ISS__split_at_vrtx_pair(ISS_sgmnt_pair* pair, ISS_vrtx_pair* vp, ISS_three_space_vrtx* t, ISS_approx_problem* p,
                             const ISS_surface_infos& info, const ISS_approx_control* c, bool shape)
{
    ISS_sgmnt_pair* added = ISS__new_sgmnt_pair(0);
    // The new pair takes over the old successor before pair->next is overwritten; the other way
    // round, the rest of the chain would be lost.
    added->next = pair->next;
    added->previous = pair;
    if (pair->next != nullptr) pair->next->previous = added;
    pair->next = added;
    for (int k = 0; k < 2; ++k) {
        ISS_sgmnt* old_s = pair->sgmnt[k];
        ISS_sgmnt* new_s = added->sgmnt[k];
        ISS_vrtx* v = &vp->v[k];
        // The vertex was copied from a sample, so leftover links are cleared before it joins the
        // segments.
        v->interior = nullptr;
        v->next = nullptr;
        // The same order as above: the old end passes to the new segment, and its back pointer is
        // corrected, before the old segment gets v as its end.
        new_s->end = old_s->end;
        new_s->end->ends = new_s;
        new_s->start = v;
        v->starts = new_s;
        old_s->end = v;
        v->ends = old_s;
        // The interior vertices shaped the undivided segment and don't fit its first part.
        ISS__unset_interior(old_s);
    }
    // The 3-space vertices are relinked in the same manner, so both surfaces and the 3-space curve
    // break at the same place.
    added->end = pair->end;
    added->end->ends = added;
    added->start = t;
    t->starts = added;
    t->ends = pair;
    pair->end = t;
    for (ISS_sgmnt_pair* q : {pair, added}) {
        // The old deviation and status described the whole pair and say nothing about either half.
        q->deviation = NULL_DOUBLE;
        q->status = ISS_pair_unshaped;
    }
    if (shape) {
        // The half nearer to a valid pair is shaped first, so shaping proceeds from the settled
        // side. If the valid pair comes just before pair, the distances are 1 and 2 and pair goes
        // first. With no valid pair in the chain, the new half goes first.
        const int old_distance = ISS__distance_to_valid(pair), new_distance = ISS__distance_to_valid(added);
        const bool new_first = old_distance == NULL_INT || (new_distance != NULL_INT && new_distance < old_distance);
        if (new_first) {
            ISS__shape_sgmnt_pair(added, p, info, c, 0, 1);
            ISS__shape_sgmnt_pair(pair, p, info, c, 1, 0);
        } else {
            ISS__shape_sgmnt_pair(pair, p, info, c, 1, 0);
            ISS__shape_sgmnt_pair(added, p, info, c, 0, 1);
        }
    }
    return true;
}

// Finds a split point, samples and improves a vertex pair there, and links it in. The chain is
// left untouched until the vertex pair has passed its tests, so a false return leaves the pair
// undivided.
bool ISS__split_sgmnt_pair(ISS_sgmnt_pair** done, ISS_sgmnt_pair* pair, ISS_approx_problem* p,
                           const ISS_surface_infos& info, const ISS_approx_control* c, bool shape)
{
    double single[3];
    const double r = ISS__length_ratio(single, pair, p->tolerance);
    // Short pairs, and those of unknown length, are sampled in mode 2, the mode
    // ISS__improve_vrtx_pair uses for nearly tangent surfaces. A ratio of 20 or more gets mode 0.
    const int tangent_mode = r == NULL_DOUBLE || r < 20.0 ? 2 : 0;
    double point[3], direction[3];
    svec hints[2];
    if (!ISS__pair_split_point(point, direction, hints, pair, p, info, c)) return false;
    // Hints are passed on as a couple or not at all; half a set would give one surface a starting
    // point and the other null values.
    const bool have_hints = ISS__vector_complete(hints[0].pvec) && ISS__vector_complete(hints[1].pvec) &&
                            hints[0].u != NULL_DOUBLE && hints[1].u != NULL_DOUBLE;
    const svec* hint_pair[2] = {&hints[0], &hints[1]};
    // The pair's own end vertices serve as neighbours of the new one on either surface.
    ISS_vrtx* end_n[2] = {pair->sgmnt[0]->end, pair->sgmnt[1]->end};
    ISS_vrtx* start_n[2] = {pair->sgmnt[0]->start, pair->sgmnt[1]->start};
    ISS_vrtx_pair best{};
    ISS_three_space_vrtx best_t{};
    if (!ISS__sample_vrtxs(&best, &best_t, point, direction, have_hints ? hint_pair : nullptr, false, end_n, start_n,
                           info, p->tolerance, tangent_mode))
        return false;
    improve_steps(&best, &best_t, end_n, start_n, p, info, c);
    const double gap = ISS__vrtx_pair_gap(&best);
    // A null gap is turned away here too, before it could reach the fmax below.
    if (!ISS__gap_acceptable(gap, p, c)) return false;
    // A gap that is merely acceptable raises the working tolerance of the whole problem, so pairs
    // treated later are measured against the larger value. The fmax keeps it from being lowered.
    if (!ISS__gap_good(gap, p, c)) p->tolerance = std::fmax(p->tolerance, gap);
    if (best.v[0].sample_code == -1 || best.v[1].sample_code == -1) return false;
    // The samples are locals, so they are copied to allocated storage before the chain takes their
    // addresses.
    auto* vp = static_cast<ISS_vrtx_pair*>(ISS__approx_alloc(sizeof(ISS_vrtx_pair)));
    auto* t = static_cast<ISS_three_space_vrtx*>(ISS__approx_alloc(sizeof(ISS_three_space_vrtx)));
    *vp = best;
    *t = best_t;
    // Both halves go on the done list whatever shaping made of them. Done means treated in this
    // pass, not valid; after the split pair->next is the new half.
    if (!ISS__split_at_vrtx_pair(pair, vp, t, p, info, c, shape)) return false;
    *done = ISS__push_done(*done, pair);
    *done = ISS__push_done(*done, pair->next);
    return true;
}

// The shared improvement loop of the interior vertex pairs.
void ISS__improve_to_acceptable(ISS_vrtx_pair* best, ISS_three_space_vrtx* best_t, ISS_vrtx* const* end_n,
                                ISS_vrtx* const* start_n, ISS_approx_problem* p, const ISS_surface_infos& info,
                                const ISS_approx_control* c)
{
    // Nothing is returned, so the caller has to measure the gap of best itself to learn whether it
    // became acceptable.
    improve_steps(best, best_t, end_n, start_n, p, info, c);
}
