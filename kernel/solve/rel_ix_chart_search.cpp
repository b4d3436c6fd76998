// REL_IX_CHART_SEARCH: the start estimate for relaxing a point onto an
// intersection curve, found on the curve's chart and terminator branches.
//
// A first estimate comes from the ends of the parameter range (or from a
// terminator branch before or after the chart); a walk along the chart's
// chords then takes the feet of the target as candidates, the nearest one
// winning. Two candidates at about the same distance that lie far apart
// along the chart (the curve passes the target twice) are told apart by
// relaxing both onto the curve and keeping the better answer; so is a
// branch estimate that a chart estimate cannot clearly beat.
//
// Invariants: the curve is never changed; a search record is relaxed at
// most once in each mode (strict, loose), its outcome kept in the record;
// the search always answers a record, at worst the first estimate, whose
// squared distance is at least the square of the modelling size.
#include "kernel/solve/rel.h"

#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Stands in for a missing chord end: consider_candidate finds its point null and then counts the
// chord deviation as zero.
constexpr hvec null_hvec{null_vector, {NULL_DOUBLE, NULL_DOUBLE}, {NULL_DOUBLE, NULL_DOUBLE}, null_vector,
                         NULL_DOUBLE};

// Each component is zeroed on its own, so rounding noise cannot make two equal points or two
// parallel tangents look different.
vector snapped(vector d)
{
    if (std::fabs(d.x) < RES_small) d.x = 0.0;
    if (std::fabs(d.y) < RES_small) d.y = 0.0;
    if (std::fabs(d.z) < RES_small) d.z = 0.0;
    return d;
}

int marched_count(const CHART_s* chart)
{
    // The stored count is held to the length of the array, so every index below the result can be
    // read; a count of 12 on an array of 10 gives 10.
    return std::clamp(static_cast<int>(chart->chart_count), 0, DS_variable_length(chart));
}

// The index is not checked here: callers clamp it or take it modulo marched_count. The cast only
// satisfies GDS_hvecs; nothing is written.
const hvec& chart_hvec(const CHART_s* chart, int i) { return GDS_hvecs(const_cast<CHART_s*>(chart)->hvec)[i]; }

bool has_branch(const LIMIT_s* limit)
{
    // Two hvecs are required because estimate_on_branch reads both entry 0, the terminator, and
    // entry 1, where the branch meets the chart.
    return limit != nullptr && (limit->type == 'T' || limit->type == 'O') && DS_variable_length(limit) >= 2;
}

double null_as_zero(double d) { return d == NULL_DOUBLE ? 0.0 : d; }

double chordal_error_of(const CHART_s* chart) { return null_as_zero(chart->chordal_error); }

bool periodic_parameters(INTERSECTION_s* curve)
{
    // A start limit of type 'H' is what marks the parameters as periodic throughout this search;
    // walk_chart then may cross the seam and skips its fold test.
    return curve->start != nullptr && curve->start->type == 'H';
}

double period_of(INTERSECTION_s* curve)
{
    interval range{};
    QCU_intersection_interval(&range, NULL_INT, curve);
    return range.high - range.low;
}

// The tie margins of two records: g (the same distance) and tolerance + m
// (close).
struct margins {
    // A gap below this makes two distances equal; it is the smaller margin, since a fifteenth of
    // the deviation at most is added to the tolerance.
    double same;
    double close;
};

margins margins_of(const ix_est_record& x, const ix_est_record& y, const CHART_s* chart, double tolerance)
{
    // The larger deviation of the two counts, and an unset one counts as zero. With tolerance
    // 0.001, chordal error 0.05 and m = 0.03, the smaller of 0.001 and 0.002 is added, so same is
    // 0.002 and close is 0.031.
    const double m = std::max(null_as_zero(x.deviation), null_as_zero(y.deviation));
    return {tolerance + std::min(0.02 * chordal_error_of(chart), m / 15.0), tolerance + m};
}

// An unset squared distance reads as zero here, that is, as very near, so callers have to test for
// NULL_DOUBLE apart from the gap they compute.
double root_or_zero(double d) { return d == NULL_DOUBLE ? 0.0 : std::sqrt(d); }

// A record at an hvec of the chart.
ix_est_record record_at_hvec(const CHART_s* chart, int i, vector p)
{
    // The record describes a bare hvec: hvec_b, deviation and parameter stay unset until a caller
    // or a relaxation fills them.
    ix_est_record r = ix_empty_record();
    r.hvec_a = chart_hvec(chart, i);
    r.pvec = r.hvec_a.pvec;
    r.offset = p - r.pvec;
    r.dist_sq = dot(r.offset, r.offset);
    r.index = i;
    return r;
}

// The foot of P on a terminator's branch: the terminator H to the hvec H2
// where the branch meets the chart.
bool project_onto_branch(vector* foot, const hvec& h, const hvec& h2, vector u, bool at_start, vector p,
                         double tolerance)
{
    // With no previous point the lower bound is the terminator itself, so a negative class means P
    // lies behind it and the foot is already the terminator. Class 3 means P lies past H2, where
    // the chart takes over.
    const int c1 = classify_along_chord(foot, nullptr, h.pvec, &h2.pvec, u, p, false, tolerance);
    if (c1 < 0) return true;
    if (c1 == 3) return false;
    // The second projection starts at H2 and needs a direction towards H. At the end of the curve
    // the tangent at H2 already runs that way; at the start it runs away from H and is turned
    // round. The chord fallback points to H in both cases.
    vector back = vector_is_null(h2.tangent) ? MAT_normalise(h.pvec - h2.pvec) : h2.tangent;
    if (at_start && !vector_is_null(h2.tangent)) back = -back;
    vector other{};
    const int c2 = classify_along_chord(&other, nullptr, h2.pvec, &h.pvec, back, p, false, tolerance);
    // The branch may bend between its ends, so the foot along the tangent at H2 replaces the first
    // one when it falls within the branch and is strictly nearer.
    if (c2 >= 0 && c2 <= 2 && dot(p - other, p - other) < dot(p - *foot, p - *foot)) *foot = other;
    return c1 <= 2;
}

void estimate_on_branch(ix_est_record* out, vector p, INTERSECTION_s* curve, bool at_start, double tolerance)
{
    // Reads curve->chart directly, so the chart has to exist already; search_intersection_chart
    // sees to that before any estimate is made.
    CHART_s* chart = curve->chart;
    const int n = marched_count(chart);
    const LIMIT_s* limit = at_start ? curve->start : curve->end;
    const hvec& h = GDS_hvecs(const_cast<LIMIT_s*>(limit)->hvec)[0];
    const hvec& h2 = GDS_hvecs(const_cast<LIMIT_s*>(limit)->hvec)[1];
    *out = ix_empty_record();

    interval range{};
    QCU_intersection_interval(&range, NULL_INT, curve);
    vector u = null_vector;
    cvec at{};
    vector derivatives[2];
    if (QCU_cvec_at_parm(&at, derivatives, 1, at_start ? range.low : range.high, reinterpret_cast<node*>(curve)) !=
            4 &&
        !vector_is_null(derivatives[1]) && dot(derivatives[1], derivatives[1]) > 0.0)
        u = MAT_normalise(derivatives[1]);
    else
        u = MAT_normalise(h2.pvec - h.pvec);  // no tangent there: along the branch
    // project_onto_branch expects u to run from the terminator into the branch. At the end of the
    // range the curve's own tangent runs outwards instead, so it is reversed.
    if (!at_start && !vector_is_null(derivatives[1]) && dot(derivatives[1], derivatives[1]) > 0.0) u = -u;

    vector foot{};
    if (project_onto_branch(&foot, h, h2, u, at_start, p, tolerance)) {
        out->status = at_start ? QCU_near_start : QCU_near_end;
        out->index = at_start ? 0 : n - 1;
        // The hvec that comes first in the curve's direction is stored: the terminator at the
        // start, but H2 at the end, where the branch runs from the chart out to the terminator.
        out->hvec_a = at_start ? h : h2;
        out->pvec = foot;
        out->offset = p - foot;
        out->dist_sq = dot(out->offset, out->offset);
        out->deviation = chordal_error_of(chart);
    } else {
        // P lies past the branch, so dist_sq stays NULL_DOUBLE and QCU_between lets
        // prefer_walk_estimate take whatever the walk finds.
        out->status = QCU_between;
        out->index = at_start ? 0 : n - 1;
        out->hvec_a = h2;
    }
}

void first_chart_estimate(ix_est_record* out, vector p, INTERSECTION_s* curve, double t_lo, double t_hi,
                          double tolerance)
{
    CHART_s* chart = curve->chart;
    const int n = marched_count(chart);
    // A branch matters only if the asked range reaches past the chart on that side; otherwise the
    // chart's own hvecs cover it.
    const bool before = has_branch(curve->start) && QCU_chart_index_to_parameter(0, chart) > t_lo;
    const bool after = has_branch(curve->end) && t_hi > QCU_chart_index_to_parameter(n - 1, chart);
    if (!before && !after) {
        double remainder = 0.0;
        const int i0 = std::clamp(QCU_chart_parameter_to_index(&remainder, t_lo, chart), 0, n - 1);
        int i1 = QCU_chart_parameter_to_index(&remainder, t_hi, chart);
        // A remainder means t_hi lies beyond hvec i1, so the next one is taken to enclose the
        // range: an index of 7 with a remainder becomes 8.
        if (remainder > tolerance && i1 < n - 1) ++i1;
        i1 = std::clamp(i1, 0, n - 1);
        const ix_est_record low = record_at_hvec(chart, i0, p);
        const ix_est_record high = record_at_hvec(chart, i1, p);
        *out = high.dist_sq <= low.dist_sq ? high : low;
        // The floor makes this a weak estimate on purpose of the comparison in consider_candidate:
        // it can refuse a walk candidate only if that one's squared distance is also at least the
        // square of RES_size(). After this, dist_sq need no longer match offset.
        out->dist_sq = std::max(out->dist_sq, RES_size() * RES_size());
        out->deviation = 0.0;
        out->status = QCU_between;
        return;
    }
    if (before && after) {
        ix_est_record start{}, end{};
        estimate_on_branch(&start, p, curve, true, tolerance);
        estimate_on_branch(&end, p, curve, false, tolerance);
        // NULL_DOUBLE must not be compared as a distance, hence the explicit tests. The start wins
        // ties and also the case where neither branch holds a foot.
        const bool take_start = (start.dist_sq != NULL_DOUBLE && end.dist_sq != NULL_DOUBLE &&
                                 start.dist_sq <= end.dist_sq) ||
                                end.dist_sq == NULL_DOUBLE;
        *out = take_start ? start : end;
        return;
    }
    // Exactly one side applies here, so a false value of before selects the end branch.
    estimate_on_branch(out, p, curve, before, tolerance);
}

// The branch-separation count: how many chart intervals apart two
// candidates must lie to count as different passes of the curve.
int separation_count(const CHART_s* chart)
{
    // The count is the number of angular errors that make a half turn: 0.1 gives floor(31.4) = 31.
    // An unset error gives 1, and very small ones are held at 3000 so the quotient cannot grow
    // without bound.
    const double angular = chart->angular_error;
    if (angular == NULL_DOUBLE) return 1;
    if (angular < 0.001) return 3000;
    return static_cast<int>(std::floor(std::numbers::pi / angular));
}

// Whether R should keep Y rather than X, after relaxing both.
bool compare_by_relaxing(ix_est_record* x, ix_est_record* y, vector p, double tolerance, INTERSECTION_s* curve)
{
    // Both records are relaxed in place, so even the one that stays leaves here with its point,
    // distance and parameter moved onto the curve.
    bool x_ok = relax_ix_record(x, p, curve, false);
    bool y_ok = relax_ix_record(y, p, curve, false);
    if (x_ok && y_ok) {
        const vector d = snapped(x->pvec - y->pvec);
        // Both ended at one point in space, which is either one place on the curve or a crossing
        // of two passes. The parameters decide: equal, or one period apart on a periodic curve,
        // means one place.
        if (dot(d, d) <= tolerance * tolerance) {
            bool same = false;
            if (x->parameter != NULL_DOUBLE && y->parameter != NULL_DOUBLE) {
                const double gap = std::fabs(x->parameter - y->parameter);
                same = gap <= RES_angular() ||
                       (periodic_parameters(curve) && std::fabs(gap - period_of(curve)) <= RES_angular());
            }
            if (!same) {
                // The same point at different or unknown parameters is ambiguous, so both are
                // relaxed again in loose mode. Either flag can turn false here, which the tests
                // below then take into account.
                x_ok = relax_ix_record(x, p, curve, true);
                y_ok = relax_ix_record(y, p, curve, true);
            }
        }
    }
    if (y_ok && !x_ok) return true;
    const margins g = margins_of(*x, *y, curve->chart, tolerance);
    const double gap = std::fabs(root_or_zero(x->dist_sq) - root_or_zero(y->dist_sq));
    const bool unclear = gap < g.same || gap < g.close;
    // When distance does not settle it, the record that stayed inside the boundary is preferred.
    // Returning x's flag does that: if x hit the boundary, y did not, and y wins.
    if ((unclear || x->dist_sq == NULL_DOUBLE) && x->hit_boundary != y->hit_boundary) return x->hit_boundary;
    const bool x_nearer = x->dist_sq != NULL_DOUBLE && (y->dist_sq == NULL_DOUBLE || x->dist_sq <= y->dist_sq);
    // X keeps its place on a tie, and also when it alone relaxed, even if y is nearer.
    return !(x_nearer || (x_ok && !y_ok));
}

// The best record takes the candidate (its relaxation outcome cleared; a
// held deferred candidate stays).
void take_candidate(ix_est_record* r, vector pvec, vector offset, double dk, int index, const hvec& a,
                    const hvec& b, bool comparable, double deviation)
{
    // The old record is copied first because the reset on the next line would also wipe the
    // deferred candidate, which walk_chart still needs after its loop.
    const ix_est_record kept = *r;
    *r = ix_empty_record();
    r->pvec = pvec;
    r->offset = offset;
    r->dist_sq = dk;
    r->index = index;
    r->hvec_a = a;
    r->hvec_b = b;
    r->deviation = deviation;
    r->status = QCU_between;
    r->comparable = comparable;
    r->deferred = kept.deferred;
    r->deferred_pvec = kept.deferred_pvec;
    r->deferred_offset = kept.deferred_offset;
    r->deferred_dist_sq = kept.deferred_dist_sq;
    r->deferred_index = kept.deferred_index;
    r->deferred_hvec_a = kept.deferred_hvec_a;
    r->deferred_hvec_b = kept.deferred_hvec_b;
}

struct walk_setting {
    // The estimate from the range ends or branches; until a best record exists, a candidate has to
    // be nearer than this.
    const ix_est_record* first;
    vector p;
    INTERSECTION_s* curve;
    // Set where the curve is classed as neither closed nor unrecognised; a relaxed record near
    // enough to P then ends the walk early.
    bool stop_when_close;
    // The walk crosses the seam, so index distances have to be measured both ways round the chart.
    bool wrap;
    double tolerance;
};

// One candidate against the best record; false when the walk should stop.
bool consider_candidate(bool* changed, ix_est_record* r, vector k, vector offset, double dk, int index,
                        const hvec& a, const hvec& b, bool comparable, const walk_setting& w)
{
    const CHART_s* chart = w.curve->chart;
    const int n = marched_count(chart);
    const double dev =
        vector_is_null(a.pvec) || vector_is_null(b.pvec) ? 0.0 : QCU_hvec_chord_deviation(&a, &b);
    // With no best record yet, the candidate is dropped unless it is strictly nearer than the
    // first estimate. A chart walk can therefore end with nothing taken, which walk_chart reports
    // as false.
    if (r->dist_sq == NULL_DOUBLE) {
        if (w.first->dist_sq != NULL_DOUBLE && w.first->dist_sq <= dk) return true;
        take_candidate(r, k, offset, dk, index, a, b, comparable, dev);
        *changed = true;
        return true;
    }
    const double m = std::max(dev, null_as_zero(r->deviation));
    const double g = std::min(0.02 * chordal_error_of(chart), m / 15.0);
    const double gap = std::fabs(root_or_zero(r->dist_sq) - std::sqrt(dk));
    // Classes are 0 same distance, 1 close, 2 clearly nearer, 3 clearly farther. With margins of
    // 0.002 and 0.031, a gap of 0.0015 gives 0, a gap of 0.02 gives 1, and a gap of 0.05 gives 2
    // or 3.
    const int cls = gap < g + w.tolerance ? 0 : gap < m + w.tolerance ? 1 : dk < r->dist_sq ? 2 : 3;
    if (cls == 2) {
        take_candidate(r, k, offset, dk, index, a, b, comparable, dev);
        *changed = true;
        return true;
    }
    if (cls == 3) return true;

    int separation = separation_count(chart);
    const double r_dev = null_as_zero(r->deviation);
    // If the distances agree and neither lies within its own chord's deviation, the required
    // separation drops to zero, so even neighbouring candidates count as far apart and can be
    // relaxed. Otherwise the chart's error may explain the tie and the normal count stands.
    if (cls == 0 && !(dk < dev * dev + w.tolerance || r->dist_sq < r_dev * r_dev + w.tolerance)) separation = 0;
    const int apart = std::abs(r->index - index);
    bool far_apart = apart >= separation;
    // Across the seam a large index difference can mean neighbours: with n = 100 and separation
    // 31, indices 2 and 97 differ by 95 but are only 5 apart the other way, so they are not far
    // apart.
    if (w.wrap && far_apart) far_apart = n - apart >= separation;
    if (r->comparable && far_apart) {
        // A candidate marked not comparable never displaces a comparable record on another pass
        // unless it was clearly nearer, which class 2 has already handled.
        if (!comparable) return true;
        ix_est_record candidate = ix_empty_record();
        take_candidate(&candidate, k, offset, dk, index, a, b, comparable, dev);
        if (compare_by_relaxing(r, &candidate, w.p, w.tolerance, w.curve)) {
            // The candidate was built as a fresh record, so the held deferral has to be carried
            // over by hand before it replaces the best one.
            candidate.deferred = r->deferred;
            candidate.deferred_pvec = r->deferred_pvec;
            candidate.deferred_offset = r->deferred_offset;
            candidate.deferred_dist_sq = r->deferred_dist_sq;
            candidate.deferred_index = r->deferred_index;
            candidate.deferred_hvec_a = r->deferred_hvec_a;
            candidate.deferred_hvec_b = r->deferred_hvec_b;
            *r = candidate;
            *changed = true;
        }
        // Stops once the relaxed best record is within twice the tolerance of P: a quarter of the
        // squared distance is compared with the squared tolerance, so 0.001 allows any distance
        // below 0.002.
        return !(w.stop_when_close && r->relax_ok && r->dist_sq * 0.25 < w.tolerance * w.tolerance);
    }
    // Candidates on the same stretch of curve need no relaxing; the nearer wins and a tie keeps
    // the earlier one.
    if (dk < r->dist_sq) {
        take_candidate(r, k, offset, dk, index, a, b, comparable, dev);
        *changed = true;
    }
    return true;
}

bool walk_chart(ix_est_record* r, const ix_est_record* first, vector p, INTERSECTION_s* curve, double t_lo,
                double t_hi, double tolerance)
{
    CHART_s* chart = curve->chart;
    const int n = marched_count(chart);
    // An empty chart must leave here, as the loop below takes indices modulo n.
    if (n < 1) return false;
    const bool periodic = periodic_parameters(curve);
    bool wrap = false;
    if (periodic) {
        interval range{};
        QCU_intersection_interval(&range, NULL_INT, curve);
        const double period = range.high - range.low;
        // A range reaching over the seam has just one end moved by a period, so the walk runs from
        // a high index over the seam to a low one.
        if (t_hi > range.high + RES_angular()) {
            t_hi -= period;
            wrap = true;
        } else if (t_lo < range.low - RES_angular()) {
            t_lo += period;
            wrap = true;
        }
    }
    const int closure = QCU_classify_curve(reinterpret_cast<node*>(curve));
    const walk_setting w{first, p, curve, closure != QCU_closed && closure != QCU_unrecognised, wrap, tolerance};

    double remainder = 0.0;
    const int i0 = std::max(0, QCU_chart_parameter_to_index(&remainder, t_lo, chart));
    int i1 = QCU_chart_parameter_to_index(&remainder, t_hi, chart);
    // The remainder is the one left by t_hi, because the second call overwrote the first. Stepping
    // up makes the walk include the chord that holds t_hi.
    if (remainder > tolerance && i1 < n) ++i1;
    // A wrapped walk counts on past n and reduces each index modulo n. With n = 10, i0 = 7 and i1
    // = 2, last is 12 and the walk visits 7, 8, 9, 0, 1, 2.
    const int last = wrap ? n + std::max(0, i1) : std::min(i1, n - 1);

    bool changed = false;
    bool go_on = true;
    bool have_previous = false;
    int previous_class = 0;
    double previous_d = 0.0;
    vector previous_foot{}, previous_offset{};
    const hvec* hp = nullptr;
    int previous_index = 0;
    for (int i = i0; i <= last && go_on; ++i) {
        const int ic = i % n;
        const hvec& hc = chart_hvec(chart, ic);
        // The last hvec gets no next neighbour, so a P ahead of it is classed 3 with the foot at
        // the hvec itself.
        const hvec* hn = i < last ? &chart_hvec(chart, (i + 1) % n) : nullptr;
        vector foot{};
        const int c = classify_along_chord(&foot, hp != nullptr ? &hp->pvec : nullptr, hc.pvec,
                                           hn != nullptr ? &hn->pvec : nullptr, hc.tangent, p, true, tolerance);
        const vector offset = p - foot;
        const double d = dot(offset, offset);
        // Kept per step because the fold test below must know whether this very step changed the
        // best record.
        bool step_changed = false;
        // The walk goes on as the last consideration says, whichever of the
        // step's considerations that was.
        const auto consider = [&](vector k, vector k_offset, double dk, int index, const hvec& a, const hvec* b,
                                  bool comparable) {
            go_on = consider_candidate(&step_changed, r, k, k_offset, dk, index, a, b != nullptr ? *b : null_hvec,
                                       comparable, w);
        };
        // P is level with or behind this hvec, so the chord just passed holds the foot. If P was
        // level with or ahead of the previous hvec too, both ends offer a foot, and the previous
        // one is used when it is no farther.
        if (c <= 0) {
            if (have_previous && previous_class >= 0 && d >= previous_d) {
                consider(previous_foot, previous_offset, previous_d, previous_index, *hp, &hc, true);
            } else if (!(c == -3 && have_previous && previous_class < 0)) {
                // Class -3 without a previous hvec puts the foot at the walk's first hvec, a clamp
                // and not a true foot, so it must not force a relaxation against other passes.
                const bool comparable = !(c == -3 && (!have_previous || previous_class == 0));
                if (hp != nullptr) consider(foot, offset, d, previous_index, *hp, &hc, comparable);
                else consider(foot, offset, d, ic, hc, hn, comparable);
            }
        } else if (have_previous && (previous_class <= 2 || hn == nullptr)) {
            // P is still ahead, so the previous foot is only provisional; it is offered as not
            // comparable, which lets a later pass replace it or be compared on better terms.
            consider(previous_foot, previous_offset, previous_d, previous_index, *hp, &hc, false);
        } else if (!have_previous && hn == nullptr) {
            consider(foot, offset, d, ic, hc, nullptr, false);
        }
        // The fold test runs in every step that meets it, also after a
        // consideration of this step asked the walk to stop.
        if (c < 0 && have_previous && previous_class > 0 && !periodic) {
            const vector step = hc.pvec - hp->pvec;
            // The squares are compared, so P must be farther than about 2.65 chord lengths from
            // its foot: with a chord of 1, a distance of 3 passes (7 < 9) and a distance of 2 does
            // not.
            if (7.0 * dot(step, step) < d) {
                // A fold: P lies beyond the turn of the chart.
                if (step_changed && tangents_meet_evenly(hp, &hc, p)) {
                    // The record just taken is set aside before the midpoint is tried, since the
                    // midpoint may replace it; it gets a second hearing after the loop. A later
                    // fold overwrites an earlier deferral.
                    r->deferred = true;
                    r->deferred_pvec = r->pvec;
                    r->deferred_offset = r->offset;
                    r->deferred_dist_sq = r->dist_sq;
                    r->deferred_index = r->index;
                    r->deferred_hvec_a = r->hvec_a;
                    r->deferred_hvec_b = r->hvec_b;
                }
                // P is ahead of one hvec and behind the next, so the midpoint of the two feet
                // serves as the estimate for the turn between them.
                const vector mid = 0.5 * (previous_foot + foot);
                consider(mid, p - mid, dot(p - mid, p - mid), previous_index, *hp, &hc, true);
            }
        }
        changed = changed || step_changed;
        have_previous = true;
        previous_class = c;
        previous_d = d;
        previous_foot = foot;
        previous_offset = offset;
        hp = &hc;
        previous_index = ic;
    }
    if (r->deferred) {
        bool ignored = false;
        // A copy is needed because consider_candidate takes the hvecs by reference and may rewrite
        // r while still reading them. Its change flag can be ignored: a deferral is made only in a
        // step that had already set changed.
        const ix_est_record held = *r;
        consider_candidate(&ignored, r, held.deferred_pvec, held.deferred_offset, held.deferred_dist_sq,
                           held.deferred_index, held.deferred_hvec_a, held.deferred_hvec_b, true, w);
    }
    return changed;
}

bool prefer_walk_estimate(ix_est_record* walk, ix_est_record* first, vector p, INTERSECTION_s* curve,
                          double tolerance)
{
    // An estimate from the chart's ends, or from a branch that P has passed, gives way to the walk
    // without relaxing.
    if (first->status == QCU_between) return true;
    if (first->dist_sq != NULL_DOUBLE && walk->dist_sq == NULL_DOUBLE) return true;
    const margins g = margins_of(*walk, *first, curve->chart, tolerance);
    const double gap = std::fabs(root_or_zero(walk->dist_sq) - root_or_zero(first->dist_sq));
    // The walk could begin only with a candidate nearer than the first estimate, so a clear gap is
    // read in the walk's favour. Only an unclear one costs two relaxations.
    if (walk->dist_sq != NULL_DOUBLE && gap >= g.same && gap >= g.close) return true;
    // The walk is passed as x, so it wins ties; a true answer means the first estimate is better,
    // hence the negation.
    return !compare_by_relaxing(walk, first, p, tolerance, curve);
}

}  // namespace

ix_est_record ix_empty_record()
{
    // Flags start cleared and distances unset; a null dist_sq is how the rest of the search
    // recognises that no candidate is held yet.
    ix_est_record r{};
    r.pvec = r.offset = null_vector;
    r.hvec_a = r.hvec_b = null_hvec;
    r.index = REL_no_chart_index;
    r.dist_sq = r.deviation = NULL_DOUBLE;
    r.status = QCU_between;
    r.hvec_a_dist_sq = r.hvec_b_dist_sq = r.parameter = NULL_DOUBLE;
    std::fill(r.underlying, r.underlying + 4, NULL_DOUBLE);
    r.deferred_pvec = r.deferred_offset = null_vector;
    r.deferred_dist_sq = NULL_DOUBLE;
    r.deferred_index = REL_no_chart_index;
    r.deferred_hvec_a = r.deferred_hvec_b = null_hvec;
    return r;
}

int classify_along_chord(vector* foot, const vector* previous, vector b, const vector* next, vector u, vector p,
                         bool halve, double tolerance)
{
    // All positions are signed lengths along u from b, which requires u to be of unit length. With
    // a = -4, c = 6 and a tiny tolerance, s = -5, -3, -1, 0, 2, 4, 7 gives classes -3, -2, -1, 0,
    // 1, 2, 3.
    const double s = dot(u, p - b);
    // A missing neighbour leaves its bound at zero, so classes -2 and -1, or 1 and 2, cannot occur
    // on that side: P is either level or beyond the end.
    const double a = previous != nullptr ? dot(u, *previous - b) : 0.0;
    const double c = next != nullptr ? dot(u, *next - b) : 0.0;
    const double h = halve ? 2.0 : 1.0;
    // The outer bounds are tested before the halves; in the other order class -2 would swallow
    // class -3.
    if (s < a - tolerance) {
        *foot = b + (a / h) * u;
        return -3;
    }
    if (s < a / 2 - tolerance) {
        *foot = halve ? b + (a / h) * u : b + s * u;
        return -2;
    }
    if (s > tolerance + c) {
        *foot = b + (c / h) * u;
        return 3;
    }
    if (s > tolerance + c / 2) {
        *foot = halve ? b + (c / h) * u : b + s * u;
        return 2;
    }
    *foot = b + s * u;
    return s < -tolerance ? -1 : s <= tolerance ? 0 : 1;
}

bool tangents_meet_evenly(const hvec* a, const hvec* b, vector p)
{
    const vector ta = snapped(a->tangent), tb = snapped(b->tangent);
    const vector normal = cross(ta, tb);
    const double angular = RES_angular();
    // Gives up when the sine of the angle between the tangents is at most RES_angular(), which
    // also covers a null tangent; the lines would have no usable meeting point.
    if (dot(normal, normal) <= dot(ta, ta) * dot(tb, tb) * angular * angular) return false;
    // Work in the plane of the two tangents through A.
    const vector n = MAT_normalise(normal);
    // Dropping the part along the normal brings B and P into one plane with A, so the two tangent
    // lines really meet and on_a can serve as that point.
    const auto flat = [&](vector x) { return x - dot(x - a->pvec, n) * n; };
    const vector pa = a->pvec, pb = flat(b->pvec), pp = flat(p);
    vector on_a{}, on_b{};
    MAT_closest_points_on_lines(on_a, on_b, pa, MAT_normalise(ta), pb, MAT_normalise(tb));
    const double la = dot(pa - on_a, pa - on_a), lb = dot(pb - on_a, pb - on_a);
    const double qa = dot(pp - pa, pp - pa), qb = dot(pp - pb, pp - pb);
    const double l = std::min(la, lb), q = std::max(qa, qb);
    // The values are squares, so 4/9 allows a length ratio of up to 3 to 2 either way. If the
    // shorter leg is 3, the farther end must lie between 2 and 4.5 from P.
    return q > 4.0 / 9.0 * l && l > 4.0 / 9.0 * q;
}

bool relax_ix_record(ix_est_record* record, vector p, INTERSECTION_s* curve, bool loose)
{
    // A repeat in the mode last used returns the stored outcome, so comparing one best record with
    // several candidates does not solve for it each time.
    if (record->relaxed && record->relaxed_loose == loose) return record->relax_ok;
    // The flags are set before the solve, so every early return below leaves a remembered failure,
    // with the chart estimate's point and distance untouched.
    record->relaxed = true;
    record->relaxed_loose = loose;
    record->relax_ok = false;
    record->hit_boundary = false;
    REL_cu_est_s estimate = ix_record_to_estimate(record, p, curve);
    cvec out{};
    svec first{}, second{};
    int code = REL_cu_fail;
    if (!REL_to_intersection_curve(&out, &code, &estimate, &first, &second, loose ? REL_loose : REL_orthogonal, 0))
        return false;
    if (code != REL_cu_converged_normally && code != REL_cu_hit_boundary) return false;
    // The solution may come back without surface parameters, and these are filled in before they
    // are copied into the record.
    for (svec* s : {&first, &second})
        if (s->surface != nullptr && (s->u == NULL_DOUBLE || s->v == NULL_DOUBLE)) QSU_parameterise_svec(s);
    // Only the point and its measures move; index, hvecs and deviation keep the place on the
    // chart, which the separation test still relies on.
    record->pvec = out.pvec;
    record->offset = p - out.pvec;
    record->dist_sq = dot(record->offset, record->offset);
    record->parameter = out.t;
    const double parms[4] = {first.u, first.v, second.u, second.v};
    std::copy(parms, parms + 4, record->underlying);
    record->hit_boundary = code == REL_cu_hit_boundary;
    record->relax_ok = true;
    return true;
}

void search_intersection_chart(ix_est_record* out, vector p, INTERSECTION_s* curve, double t_lo, double t_hi,
                               double tolerance)
{
    CHART_s* chart = QCU_ensure_chart(curve);
    *out = ix_empty_record();
    // Without a usable chart the caller receives an empty record, recognisable by its null
    // dist_sq.
    if (chart == nullptr || marched_count(chart) < 1) return;
    ix_est_record first = ix_empty_record();
    first_chart_estimate(&first, p, curve, t_lo, t_hi, tolerance);
    ix_est_record walk = ix_empty_record();
    // The preference test runs only if the walk took something, and it may relax both records in
    // place, so the copy below hands on the improved version.
    if (walk_chart(&walk, &first, p, curve, t_lo, t_hi, tolerance) &&
        prefer_walk_estimate(&walk, &first, p, curve, tolerance))
        *out = walk;
    else
        *out = first;
}
