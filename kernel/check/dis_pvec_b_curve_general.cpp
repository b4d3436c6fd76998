// DIS_PVEC_B_CURVE_GENERAL: the local minima of the distance from a point
// to a bounded piece of any curve, by marching and minimisation.
//
// The march samples the squared distance f along the piece and splits it
// into monotonic runs ("trends"). Every place where a minimum can lie (a
// fall followed by a rise, a flat run lower than its neighbours, an end of
// the piece where the distance falls towards it) becomes a bracketed start
// record with a lower bound of the distance over it from the chords of the
// march. The records are minimised in increasing order of their bounds; in
// nearest-only mode the walk stops at the first that cannot beat the best.
// The march data and the start records are the call's own and are freed
// before it returns; the solutions added to the caller's list survive.
#include "kernel/check/dis.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/data/ds.h"
#include "kernel/facet/fct.h"
#include "kernel/geometry/qcu.h"
#include "kernel/intersect/sol.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/res.h"
#include "kernel/solve/mar.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "DIS";
constexpr const char* file_label = "DIS_PVEC_B_CURVE_GENERAL";
// Parameters closer than this count as equal; also the minimiser's slack.
constexpr double parameter_slack = RES_relative;

// Gives the Euclidean length as the root of the dot product, so it is never negative, and a zero
// vector gives 0.
double norm(vector v) { return std::sqrt(dot(v, v)); }

int sign_with_dead_band(double x, double band) { return x > band ? 1 : (x < -band ? -1 : 0); }

// Travels through the solver as an untyped pointer, and eval_dist_fn casts it back. The object
// must outlive the solver calls, so the entry function keeps it on its own stack.
struct evaluator_data {
    vector P;
    node* curve;
};

// One march sample, also used to stand for the start or the end of a trend. new_sample sets
// first_trend and last_trend to the sample's own trend, so the two agree unless code is added that
// merges samples.
struct trend_sample {
    cvec point;
    double march_parm;
    // Lower bound of the distance itself, not of its square f. It stays NULL_DOUBLE until
    // record_new_trend or update_current_trend fills it in.
    double bound;
    double f;
    int trend;
    int curvature;
    int first_trend;
    int last_trend;
};

// A bracket low <= start <= high in curve parameters, with the distance at its start and the bound
// that orders the list. After a wrap past the seam of a closed curve, start and high may lie
// beyond the piece's own interval.
struct start_parm_p_t {
    double low;
    double high;
    double start;
    double distance;
    double bound;
    start_parm_p_t* next;
    start_parm_p_t* previous;
};

struct minima_candidates {
    dis_curve_data data;
    start_parm_p_t* head;
    start_parm_p_t* tail;
};

// The march's memory between callbacks. Only the samples at trend boundaries are kept: the starts
// of the first two trends and the end of the first, which the boundary tests need once the march
// is over, and the last three that the interior tests compare.
struct march_state {
    trend_sample second_start;
    trend_sample first_end;
    trend_sample first_start;
    trend_sample current;
    trend_sample previous_end;
    trend_sample before_previous_end;
    int trend_count;
    minima_candidates* candidates;
    vector P;
    dis_curve_data* data;
    double parameter_scale;
    // 1 or -1 as the march runs with or against the parameter. Trends are multiplied by it, and
    // brackets are turned round when it is -1.
    int sense;
    // The threshold below which two values of f count as equal. It is a squared length, because f
    // is one.
    double flatness;
    const dis_request* request;
    evaluator_data* evaluator;
    interval range;  // the piece's parameter interval
    bool periodic;   // the curve is periodic
};

// f = |C − P|², f' and f'' at t from the chosen side of t; `count` the
// number of derivatives delivered, −1 when the curve could not be evaluated.
void handed_eval_dist_fn(double* values, int* count, int wanted, double t, evaluator_data* data, bool hand)
{
    cvec c{};
    vector derivatives[3]{};
    // Orders outside 0 to 2 are clamped, since the array holds the position and two derivatives.
    // On failure values is left untouched, so callers must test the count before reading it.
    const int n = std::min(std::max(wanted, 0), 2);
    if (QCU_handed_cvec_at_parm(&c, derivatives, n, t, data->curve, hand) >= 4) {
        ERR_report(module_name, file_label, "handed_eval_dist_fn", 2, 0, "QCU_cvec_at_parm() failed ");
        *count = -1;
        return;
    }
    // The point from the derivative array: a PE curve evaluated beyond its
    // range answers 3 and fills the array but not the cvec.
    const vector d = derivatives[0] - data->P;
    // With P at the origin, C = (3, 4), C' = (1, 0) and C'' = 0, this gives f = 25, f' = 6 and f''
    // = 2.
    values[0] = dot(d, d);
    if (n >= 1) values[1] = 2.0 * dot(derivatives[1], d);
    if (n >= 2) values[2] = 2.0 * (dot(derivatives[2], d) + dot(derivatives[1], derivatives[1]));
    *count = n;
}

void eval_dist_fn(double* values, int* status, int order, double t, void* data)
{
    // The solver and polished call this form, which has a fixed hand; only the march chooses a
    // side, because it must look at both sides of a discontinuity.
    handed_eval_dist_fn(values, status, order, t, static_cast<evaluator_data*>(data), true);
}

// ---------------------------------------------------------------- start records

void insert_start_parm(minima_candidates* candidates, start_parm_p_t* record)
{
    // Stops at the first record whose bound is not smaller, which keeps the list in increasing
    // order, as the early exit in find_minima requires. A record with an equal bound goes in front
    // of the older one.
    start_parm_p_t* at = candidates->head;
    while (at != nullptr && at->bound < record->bound) at = at->next;
    record->next = at;
    // When nothing lies behind the insertion point the new record follows the old tail. That is
    // null for an empty list, so head and tail then both come to point at the record.
    record->previous = at != nullptr ? at->previous : candidates->tail;
    if (record->previous != nullptr)
        record->previous->next = record;
    else
        candidates->head = record;
    if (at != nullptr)
        at->previous = record;
    else
        candidates->tail = record;
}

start_parm_p_t* make_start_parm(double low, double high, double start, double distance, double bound)
{
    // The record belongs to the candidate list once inserted, and free_candidates releases it.
    auto* record = static_cast<start_parm_p_t*>(DS_alloc(static_cast<int>(sizeof(start_parm_p_t)), 2, nullptr));
    *record = {low, high, start, distance, bound, nullptr, nullptr};
    return record;
}

// A start record from three samples; the lower bound defaults to the
// distance at the start sample.
void add_start_parm(march_state* m, const trend_sample& low_sample, const trend_sample& start_sample,
                    const trend_sample& high_sample, double bound = NULL_DOUBLE)
{
    const trend_sample* low = &low_sample;
    const trend_sample* high = &high_sample;
    // Against the parameter, the sample met first has the larger parameter, so the two ends change
    // places to make low the lower one.
    if (m->sense == -1) std::swap(low, high);
    // The piece's own length serves as the period when a bracket runs over the seam. On a range of
    // 0 to 10 with samples at 9, 10 and 1, the high end 1 is less than the start 10 and becomes
    // 11, giving the bracket 9, 10, 11.
    const double period = std::fabs(m->range.high - m->range.low);
    double start = start_sample.march_parm;
    double high_parm = high->march_parm;
    if (start < low->march_parm) start += period;
    if (high_parm < start) high_parm += period;
    const double distance = norm(start_sample.point.pvec - m->P);
    insert_start_parm(m->candidates, make_start_parm(low->march_parm, high_parm, start, distance,
                                                     bound == NULL_DOUBLE ? distance : bound));
}

void free_candidates(minima_candidates* candidates)
{
    for (start_parm_p_t* r = candidates->head; r != nullptr;) {
        // The link is read before the record is freed, as it cannot be read afterwards.
        start_parm_p_t* next = r->next;
        DS_free(r);
        r = next;
    }
    candidates->head = candidates->tail = nullptr;
}

// ---------------------------------------------------------------- the march

// A lower bound of the distance from P over the step from A to B, the
// curve's sag from its chord bounded by the march's chordal deviation or
// by the parameter scale.
double chord_distance_bound(vector P, const MAR_step* previous, const MAR_step* current, double scale)
{
    // Example with P at the origin, A = (-3, 4), B = (3, 4) and a sag of 0.5: L is 6, h is 24 / 6
    // = 4, the foot of the perpendicular lies inside the chord, and the bound is 3.5.
    const vector A = previous->cvec->pvec, B = current->cvec->pvec;
    const vector chord = B - A;
    const double L = norm(chord);
    vector a = A - P, b = B - P;
    // After the swap a is the nearer end. The line distance h and the foot test below do not
    // depend on the order of the ends.
    if (norm(b) < norm(a)) std::swap(a, b);
    const double d = norm(a);
    const double linear = RES_linear();
    if (L <= linear) return d;
    double sag = current->chordal_dev;
    if (sag == NULL_DOUBLE) {
        // A bound of 0 is the weakest possible; it puts the record at the front of the list
        // instead of letting it be skipped wrongly.
        if (scale == NULL_DOUBLE) return 0.0;  // nothing bounds the sag
        const double dt = std::fabs(current->parameter - previous->parameter);
        // An arc of length S between ends L apart strays at most half the root of S² - L² from the
        // chord. With scale times dt = 5 and L = 3 the sag is 2.
        sag = 0.5 * AGA_sqrt(scale * scale * dt * dt - L * L);
    }
    const double h = norm(cross(a, b)) / L;
    // Here the foot falls outside the chord or on its end, so the nearer end governs. Only the
    // share h / d of the sag points towards P: for ends (3, 4) and (6, 4) seen from the origin
    // with sag 0.5, the bound is 5 - 4 * 0.5 / 5 = 4.6. The test on d prevents a division by zero.
    if (dot(a, chord) * dot(b, chord) >= 0.0) return d <= linear ? 0.0 : std::max(0.0, d - h * sag / d);
    return std::max(0.0, h - sag);
}

bool new_sample(trend_sample* out, const march_state* m, const MAR_step* step, bool hand)
{
    double values[3] = {0.0, 0.0, 0.0};
    int count = 0;
    // The cvec's own parameter is preferred for evaluation, while march_parm below prefers the
    // step's. Each falls back on the other when null.
    const double t = step->cvec->t != NULL_DOUBLE ? step->cvec->t : step->parameter;
    handed_eval_dist_fn(values, &count, 2, t, m->evaluator, hand);
    if (count < 2) {
        ERR_report(module_name, file_label, "new_sample", 2, 0,
                   "External fn failed to evaluate required no of derivatives! Stop march");
        return false;
    }
    const double linear = RES_linear();
    out->point = *step->cvec;
    out->march_parm = step->parameter != NULL_DOUBLE ? step->parameter : t;
    out->bound = NULL_DOUBLE;
    out->f = values[0];
    // The slope is taken along the march: f' > 0 on a curve marched against its parameter is a
    // fall, -1. The second derivative needs no such change, since reversing the direction leaves
    // its sign alone.
    out->trend = m->sense * sign_with_dead_band(values[1], linear);
    out->curvature = sign_with_dead_band(values[2], linear);
    out->first_trend = out->trend;
    out->last_trend = out->trend;
    return true;
}

bool same_trend(const trend_sample& a, const trend_sample& b, double threshold)
{
    // Slopes and values must agree. Two flat samples match only if their values are within the
    // threshold and neither shows curvature; two rising ones only if f has grown by at least the
    // threshold. A rising pair with nearly equal values therefore opens a new trend.
    const bool equal = std::fabs(a.f - b.f) < threshold;
    if (equal && a.last_trend == 0 && b.first_trend == 0 && a.curvature == 0 && b.curvature == 0) return true;
    if (a.f < b.f && !equal && a.last_trend == 1 && b.first_trend == 1) return true;
    return a.f > b.f && !equal && a.last_trend == -1 && b.first_trend == -1;
}

bool at_curve_end(const march_state* m, const MAR_step* step)
{
    // The index test keeps the first point of a closed piece, where start and end coincide, from
    // being taken for the end.
    return step->index > 0 && DIS__points_coincide(step->cvec->pvec, m->data->end->pvec, RES_linear());
}

// Returns 0 for a new trend, 1 to continue the current one, 2 to halve the step and 3 for failure.
// Landing on the end at step 1 or 2 asks for a smaller step, so that a short or closed piece is
// not judged from too few samples; if the current sample is at that point as well, halving is
// given up and 3 is returned.
int decide_trend(const march_state* m, const trend_sample& sample, const MAR_step* step)
{
    const int i = step->index;
    const double linear = RES_linear();
    if (i > 0 && i < 3 && DIS__points_coincide(sample.point.pvec, m->data->end->pvec, linear))
        return DIS__points_coincide(sample.point.pvec, m->current.point.pvec, linear) ? 3 : 2;
    if (i > 0) return same_trend(m->current, sample, m->flatness) ? 1 : 0;
    return 0;
}

void record_new_trend(march_state* m, trend_sample sample, const MAR_step* step, const MAR_step* previous)
{
    ++m->trend_count;
    if (sample.bound == NULL_DOUBLE)
        sample.bound = previous == nullptr ? norm(sample.point.pvec - m->P)
                                           : chord_distance_bound(m->P, previous, step, m->parameter_scale);
    // The order matters: each sample moves back one place before its own place is overwritten.
    // Current then holds the last sample of the finished trend, which becomes previous_end.
    m->before_previous_end = m->previous_end;
    m->previous_end = m->current;
    m->current = sample;
    if (m->trend_count == 1) m->first_start = sample;
    if (m->trend_count == 2) {
        m->second_start = sample;
        // previous_end has just received the last sample of the first trend, so this must come
        // after the shift above.
        m->first_end = m->previous_end;
    }
}

void update_current_trend(march_state* m, trend_sample sample, const MAR_step* step, const MAR_step* previous)
{
    if (sample.bound == NULL_DOUBLE) {
        const double here = norm(sample.point.pvec - m->P);
        const double chord =
            previous == nullptr ? here : chord_distance_bound(m->P, previous, step, m->parameter_scale);
        // The bound has to cover the part of the run where a minimum can lie. For a fall that is
        // its latest step, for a rise its first step, whose bound is carried along, and for a flat
        // run every step, hence the running minimum.
        if (sample.trend == -1)
            sample.bound = chord;
        else if (sample.trend == 1)
            sample.bound = m->trend_count > 0 ? m->current.bound : here;
        else
            sample.bound = m->trend_count > 0 ? std::min(chord, m->current.bound) : here;
    }
    // The latest sample replaces the previous one entirely, so current is the end of its trend so
    // far; starts needed later were saved by record_new_trend.
    m->current = sample;
}

bool minimum_between_trends(const trend_sample& e, const trend_sample& s, double threshold)
{
    // With a threshold of 0.01, a fall ending at 4.0 and followed by a flat sample at 3.995
    // counts, as f dropped by less than the threshold. If the next sample were 3.9 the distance
    // would still be falling and the place is left to a later test.
    if (e.last_trend == -1 && (s.first_trend == 1 || !(e.f - s.f >= threshold))) return true;
    return s.first_trend == 1 && !(s.f - e.f >= threshold);
}

void est_interior_minima(march_state* m)
{
    const double T = m->flatness;
    // Works on the junction just passed, so it must run right after record_new_trend, while
    // previous_end and current lie on its two sides.
    if (minimum_between_trends(m->previous_end, m->current, T)) {
        const trend_sample& start = m->previous_end.f < m->current.f ? m->previous_end : m->current;
        add_start_parm(m, m->previous_end, start, m->current, m->current.bound);
    }
    // Needs a third trend, because before_previous_end holds no real sample until then.
    if (m->trend_count > 2 && m->previous_end.last_trend == 0) {
        const trend_sample& p = m->previous_end;
        // The bracket runs from the before-previous end to the current sample:
        // the flat run's own bound covers the steps up to its end, the current
        // sample's the step after it. The before-previous end's bound is of a
        // stretch outside the bracket and is no lower bound over it.
        if (p.curvature == 1 ||
            (p.curvature == 0 && p.f <= m->current.f - T && p.f <= m->before_previous_end.f - T))
            add_start_parm(m, m->before_previous_end, p, m->current, std::min(p.bound, m->current.bound));
    }
}

void est_open_bdry_minima(march_state* m)
{
    if (m->trend_count == 0) {
        ERR_report(module_name, file_label, "est_open_bdry_minima", 2, 0, "March failed to record any trends!");
        return;
    }
    if (m->trend_count == 1) {
        // A single trend means the distance is monotonic or flat over the whole piece: a fall has
        // its minimum at the last sample, a rise or a flat run is started from the first.
        const trend_sample& start = m->current.trend == -1 ? m->current : m->first_start;
        add_start_parm(m, m->first_start, start, m->current);
        return;
    }
    const trend_sample& first = m->first_start;
    // Each end is a candidate only if the distance falls towards it, or if it is flat and lower
    // than the neighbouring trend. The start sample then doubles as one end of its own bracket.
    if (first.trend == 1 || (first.trend == 0 && first.f < m->second_start.f))
        add_start_parm(m, first, first, m->second_start);
    if (m->current.trend == -1 || (m->current.trend == 0 && m->current.f < m->previous_end.f))
        add_start_parm(m, m->previous_end, m->current, m->current);
}

void est_clsd_bdry_minima(march_state* m)
{
    const bool periodic = m->data->end_class[0] == DIS_periodic_ends && m->periodic;
    if (m->trend_count == 0) {
        ERR_report(module_name, file_label, "est_clsd_bdry_minima", 2, 0, "March failed to record any trends!");
        return;
    }
    if (m->trend_count == 1) {
        // A closed curve returns to its first distance, so a lone trend can only be flat. A sloped
        // one is reported and leaves no record.
        if (m->first_start.trend == 0)
            add_start_parm(m, m->first_start, m->first_start, m->current, m->current.bound);
        else
            ERR_report(module_name, file_label, "est_clsd_bdry_minima", 2, 0,
                       "Non constant distance closed curve has only one trend!\nor\n"
                       "Constant distance closed curve has non-flat trend!");
        return;
    }
    if (m->trend_count == 2) {
        // Only a minimum at the seam is sought here, and that needs the first trend to be above
        // the last, such as a rise followed by a fall. A fall followed by a rise was already
        // recorded as an interior minimum.
        if (!(m->first_start.trend > m->current.trend)) return;
        if (periodic) {
            trend_sample copy = m->first_start;
            // Mirrors the far end through the seam to give the start a neighbour on its other
            // side: a march from 0 to 10 yields -10, and the bracket is -10, 0, 10.
            copy.march_parm = 2.0 * m->first_start.march_parm - m->current.march_parm;
            add_start_parm(m, copy, m->first_start, m->current);
        } else {
            // Without periodicity a bracket cannot cross the seam, so its two sides are tried as
            // separate records over the same interval.
            add_start_parm(m, m->first_start, m->current, m->current);
            add_start_parm(m, m->first_start, m->first_start, m->current);
        }
        return;
    }
    // A fall into the seam and a rise out of it pass at once. Otherwise opposite slopes mean a
    // maximum there, and the remaining cases pass only if the first trend ends lower than both the
    // second trend's start and the last trend's predecessor, as with a flat run at 4 between 4.5
    // and 4.6.
    if (!(m->current.trend == -1 && m->first_start.trend == 1)) {
        if (m->current.trend * m->first_start.trend == -1 || !(m->first_end.f < m->second_start.f) ||
            !(m->first_end.f < m->previous_end.f))
            return;
    }
    if (periodic) {
        // The second start has wrapped round to small parameters; add_start_parm lifts it by one
        // period.
        add_start_parm(m, m->previous_end, m->current, m->second_start);
    } else {
        add_start_parm(m, m->previous_end, m->current, m->current);
        add_start_parm(m, m->first_start, m->first_start, m->second_start);
    }
}

void est_bdry_minima(march_state* m)
{
    const int end_class = m->data->end_class[0];
    if (end_class == DIS_closed_ends || end_class == DIS_periodic_ends)
        est_clsd_bdry_minima(m);
    else
        est_open_bdry_minima(m);
}

int mar_ext_fn(MAR_controls*, MAR_step** ring, void* user_data)
{
    auto* m = static_cast<march_state*>(user_data);
    const MAR_step* step = ring[0];
    // The previous step exists only after the first point. Reading ring[1] relies on the history
    // of 2 requested by the entry function.
    const MAR_step* previous = step->index > 0 ? ring[1] : nullptr;
    const bool first_point = step->index <= 0;
    const bool end = at_curve_end(m, step);
    const bool discontinuity = step->at_discontinuity != 0;
    bool hand = true;
    // The derivatives must come from the side where the piece lies: ahead of the march at the
    // first point, behind it at the end and on arrival at a discontinuity.
    if (first_point) hand = m->sense == 1;
    if (end || discontinuity) hand = m->sense != 1;
    // A discontinuity is sampled twice, from behind and then from ahead, so a sudden change of
    // slope there closes one trend and opens the next. At the end nothing lies ahead, so one pass
    // is enough.
    const int passes = discontinuity && !end ? 2 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        trend_sample sample{};
        if (!new_sample(&sample, m, step, hand)) {
            ERR_report(module_name, file_label, "mar_ext_fn", 2, 0, "Failed to acquire sample. Stop march");
            return MAR_stop;
        }
        switch (decide_trend(m, sample, step)) {
        case 0:
            record_new_trend(m, sample, step, previous);
            if (m->trend_count > 1) est_interior_minima(m);
            // Boundary minima are estimated last, since they compare the first trends with the
            // final state of the last one.
            if (end) est_bdry_minima(m);
            break;
        case 1:
            update_current_trend(m, sample, step, previous);
            if (end) est_bdry_minima(m);
            break;
        // Returns before the sample is recorded, so the march state is unchanged when the shorter
        // step arrives.
        case 2: return MAR_halve;
        default:
            ERR_report(module_name, file_label, "mar_ext_fn", 2, 0,
                       "Unexpected result from decision on function trend");
            return MAR_stop;
        }
        hand = !hand;
    }
    return MAR_accept;
}

// ---------------------------------------------------------------- minimisation

bool curve_is_periodic(node* curve) { return QCU_classify_curve(curve) == QCU_periodic; }

// Moves a start outside [low, high] onto the piece; false (after a warning)
// when it had to be moved.
bool start_parm_in_bounds(double* start, double low, double high, node* curve)
{
    const double given = *start;
    if (low - parameter_slack <= given && given <= high + parameter_slack) return true;
    QCU_p_space_class space{};
    space.range = null_interval;
    QCU_classify_p_space(&space, curve);
    // A null range gives a period of 0, which sends the start to the nearer bound, as for a curve
    // that is not periodic.
    const double period = interval_is_null(space.range) ? 0.0 : space.range.high - space.range.low;
    if (!curve_is_periodic(curve) || !(period > 0.0)) {
        *start = given < low - parameter_slack ? low : high;
    } else {
        // Whole periods are removed first, and if that is enough the result is true with no
        // warning. For bounds 0 to 4 and period 10, 23 becomes 3 and is valid; 29 becomes 9, which
        // is 1 from low across the seam and 5 from high, so it moves to low with a warning.
        double moved = given - AGA_floor((given - low) / period) * period;
        if (moved > high + parameter_slack) {
            const double to_low = low + period - moved, to_high = moved - high;
            moved = to_low < to_high ? low : high;
            *start = moved;
        } else {
            *start = moved;
            return true;
        }
    }
    const interval bounds{low, high};
    ERR_report(module_name, file_label, "start_parm_in_bounds", 5, 0,
               "Bounds offered don't form valid bounds around start parm:\nbounds: $i, parm: $f", bounds, given);
    return false;
}

bool accept_minimum(const dis_curve_data* data, const dis_request* request, vector P, const cvec& C, bool confirmed,
                    double distance)
{
    if (distance == NULL_DOUBLE) distance = norm(C.pvec - P);
    // The request's bound is tested first, so even a confirmed minimum is refused beyond it.
    if (DIS_beyond_bound(request, distance)) return false;
    if (confirmed) return true;
    if (data->endless) return false;
    const double linear = RES_linear();
    // An unconfirmed point has no perpendicular foot. It can still be a minimum at an end of the
    // piece or at a discontinuity, so it is accepted at an end or on a curve that may have
    // discontinuities.
    if (DIS__points_coincide(C.pvec, data->start->pvec, linear) ||
        DIS__points_coincide(C.pvec, data->end->pvec, linear))
        return true;
    return !DIS__curve_has_no_discontinuities(C.curve);
}

// The minimiser stops on relative equality of values, which leaves the
// foot loose where the well is shallow: a few Newton steps on f' inside the
// bracket, each kept only when it does not raise f.
double polished(double t, double low, double high, evaluator_data* evaluator)
{
    for (int k = 0; k < 8; ++k) {
        double values[3] = {0.0, 0.0, 0.0}, trial[3] = {0.0, 0.0, 0.0};
        int count = 0;
        eval_dist_fn(values, &count, 2, t, evaluator);
        // Without positive curvature a Newton step could head for a maximum, so the present t is
        // kept. For f = (t - 2)² at t = 5, f' = 6 and f'' = 2 give 2 in one step.
        if (count < 2 || !(values[2] > 0.0)) break;
        const double next = t - values[1] / values[2];
        if (!(next >= low && next <= high)) break;
        eval_dist_fn(trial, &count, 0, next, evaluator);
        if (count < 0 || trial[0] > values[0]) break;
        // Measured before t is overwritten; afterwards the difference would be zero and the loop
        // would end after one step.
        const bool settled = std::fabs(next - t) <= parameter_slack * std::max(1.0, std::fabs(t));
        t = next;
        if (settled) break;
    }
    return t;
}

// 0 a solution was added, 1 none accepted, 3 failure.
int find_a_minimum(dis_list* list, int mode, vector P, const dis_curve_data* data, const dis_request* request,
                   double start, double low, double high, evaluator_data* evaluator)
{
    constexpr const char* routine = "find_a_minimum";
    node* curve = evaluator->curve;
    start_parm_in_bounds(&start, low, high, curve);
    const double linear = RES_linear();
    cvec C{};
    vector derivatives[2]{};
    bool confirmed = false;
    int family = 0;
    bool flat_well = false;
    bool have_candidate = false;
    bool retry = false;
    // A second attempt happens only when the first asks for it, which is the periodic restart
    // below.
    for (int attempt = 0; attempt == 0 || (retry && attempt < 2); ++attempt) {
        retry = false;
        double abscissae[3], values[3], slopes[3];
        bool with_slopes = false;
        const int code =
            SOL_find_bracket_general(abscissae, values, slopes, &with_slopes, start, low, high, eval_dist_fn, evaluator);
        if (code == 0) {
            double minimum = 0.0, at = 0.0;
            int minimised = ISS_minimise_in_bracket(&minimum, &at, abscissae, eval_dist_fn, evaluator, 1.0);
            // Only result 0 is polished, as result 1 is recorded with family 1, the value also
            // given to a flat well.
            if (minimised == 0) at = polished(at, abscissae[0], abscissae[2], evaluator);
            if (minimised == 0 || minimised == 1) {
                if (QCU_cvec_at_parm(&C, nullptr, 0, at, curve) >= 4) {
                    ERR_report(module_name, file_label, routine, 2, 0, "Failed to get cvec for minimum.");
                    return 3;
                }
                confirmed = true;
                family = minimised == 1 ? 1 : 0;
                have_candidate = true;
            } else if (minimised == 2 || minimised == 3) {
                if (minimised == 3)
                    ERR_report(module_name, file_label, routine, 2, 0, "SOL produced insufficiently accurate solution.");
                if (QCU_cvec_at_parm(&C, derivatives, 1, abscissae[1], curve) >= 4) {
                    ERR_report(module_name, file_label, routine, 2, 0, "Failed to get cvec for minimum.");
                    return 3;
                }
                // The minimiser did not settle, so the middle of the bracket stands in and counts
                // as confirmed only if the line to the point is perpendicular to the tangent
                // there.
                confirmed = DIS_vectors_perpendicular(C.pvec - P, derivatives[1]);
                have_candidate = true;
            } else if (minimised == 4) {
                ERR_report(module_name, file_label, routine, 2, 0, "SOL failed to find local minimum");
                return 3;
            } else {
                return 1;
            }
        } else if (code == 1 || code == 2) {
            if (attempt == 0 && data->end_class[0] == DIS_periodic_ends) {
                // The search ended without a bracket, perhaps only because it met the seam. It is
                // restarted once from the opposite end: a search that ended at high begins again
                // at low.
                start = std::fabs(abscissae[0] - low) > RES_angular() ? low : high;
                retry = true;
                continue;
            }
            double t = abscissae[0];
            // At an end of the interval the slope need not vanish, so only points strictly inside
            // are polished.
            if (t > low && t < high) t = polished(t, low, high, evaluator);
            if (QCU_cvec_at_parm(&C, derivatives, 1, t, curve) >= 4) {
                ERR_report(module_name, file_label, routine, 2, 0, "Failed to get cvec for minimum.");
                return 3;
            }
            const double distance = norm(C.pvec - P);
            // When the point lies practically on the curve the connecting vector is too short to
            // have a useful direction, so the distance alone confirms it.
            confirmed = distance <= linear || DIS_vectors_perpendicular(C.pvec - P, derivatives[1]);
            have_candidate = true;
        } else if (code == 3) {
            // No minimum stands out here, so the start itself is taken as the solution.
            if (QCU_cvec_at_parm(&C, nullptr, 0, start, curve) >= 4) {
                ERR_report(module_name, file_label, routine, 2, 0, "Failed to get cvec for minimum.");
                return 3;
            }
            confirmed = true;
            family = 1;
            flat_well = true;
            have_candidate = true;
        } else {
            ERR_report(module_name, file_label, routine, 5, 0, "Failed to bracket minimum.");
            return 3;
        }
    }
    if (!have_candidate) return 1;
    if (!accept_minimum(data, request, P, C, confirmed, NULL_DOUBLE)) return 1;
    if (flat_well)
        ERR_report(module_name, file_label, routine, 5, 0,
                   "Making claim to flat well bottom in belief that guestimate was good");
    dis_side point_side{}, curve_side{};
    DIS_init_point_side(&point_side, P);
    DIS_init_curve_side(&curve_side, &C, family, confirmed ? 1 : 0);
    // Modes other than the all-minima one, local mode included, keep just the nearest solution.
    if (mode == DIS_all_minima_mode)
        DIS_add_entity_data(list, point_side, curve_side, NULL_DOUBLE);
    else
        DIS_keep_nearest_entity_data(list, point_side, curve_side, NULL_DOUBLE);
    return 0;
}

int find_minima(dis_list* list, int mode, vector P, minima_candidates* candidates, const dis_request* request,
                evaluator_data* evaluator)
{
    // The caller's bound is the first value to beat and may be null, in which case no record is
    // skipped until a solution is found.
    double best = request->bound;
    int result = 1;
    const double linear = RES_linear();
    for (start_parm_p_t* record = candidates->head; record != nullptr; record = record->next) {
        // Ending the walk, rather than skipping one record, is valid because later bounds are at
        // least as large. With a best of 2.0 a record bounded by 2.5 ends it; the linear slack
        // keeps near ties in play.
        if (best != NULL_DOUBLE && record->bound >= best + linear) break;
        const int found = find_a_minimum(list, mode, P, &candidates->data, request, record->start, record->low,
                                         record->high, evaluator);
        if (found == 0) {
            result = 0;
            // Only nearest mode tightens the limit; otherwise farther local minima would be lost.
            if (mode == DIS_nearest_mode && list->head != nullptr)
                best = best == NULL_DOUBLE ? list->head->distance : std::min(best, list->head->distance);
        } else if (found == 3) {
            ERR_report(module_name, file_label, "find_minima", 5, 0, "Minimisation failed on $=start_parm_p_t",
                       record);
            // A failure ends the call only while nothing has been found; after a success the
            // remaining records are still tried and the result stays 0.
            if (result != 0) return 3;
        }
    }
    return result;
}

}  // namespace

// Returns 0 when a solution was added, 1 when none was accepted and 3 on failure. The list is
// emptied first, so solutions from an earlier call do not survive.
int DIS__pvec_b_curve_general(dis_list* list, vector point, dis_curve_data* data, const dis_request* request)
{
    DIS_clear_entity_data_list(list);
    const int mode = data->mode;
    evaluator_data evaluator{point, data->start->curve};
    if (mode == DIS_local_mode) {
        // Local mode skips the march and refines the caller's estimate over the whole piece, so a
        // missing estimate or one without a parameter is a failure.
        cvec* estimate = data->estimate;
        if (estimate == nullptr) return 3;
        QCU_parameterise_cvec(estimate, 1);
        const interval range = QCU_parameterise_b_curve(data->start, data->end);
        if (estimate->t == NULL_DOUBLE || interval_is_null(range)) return 3;
        return find_a_minimum(list, mode, point, data, request, estimate->t, range.low, range.high, &evaluator);
    }

    march_state m{};
    // The records carry a copy of the curve data, whereas the march state points at the caller's.
    minima_candidates candidates{*data, nullptr, nullptr};
    m.trend_count = 0;
    m.candidates = &candidates;
    m.P = point;
    m.data = data;
    m.parameter_scale = QCU_parameter_scale(evaluator.curve);
    const char sense = FCT__sense_of(evaluator.curve);
    m.sense = sense == '+' ? 1 : (sense == '-' ? -1 : 0);
    if (m.sense == 0)
        ERR_report(module_name, file_label, "DIS__pvec_b_curve_general", 2, 0, "Unexpected sense to curve $node",
                   evaluator.curve);
    const double tolerance = DIS_tolerance_or_resolution(request);
    m.flatness = tolerance * tolerance;
    m.request = request;
    m.evaluator = &evaluator;
    m.range = QCU_parameterise_b_curve(data->start, data->end);
    m.periodic = curve_is_periodic(evaluator.curve);
    // Leaving here needs no clean-up, since no record has been allocated yet.
    if (interval_is_null(m.range)) return 3;

    // Default step controls rather than none: the angular limit alone lets a
    // step pass over whole wiggles of a nearly straight piece, and the nearest
    // point with them; the controls' default caps a step at a part of the piece.
    MAR_controls controls{NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, 0, 0};
    MAR_step_request step_request{};
    // The chordal deviation feeds the sag in chord_distance_bound, and a history of two steps
    // supplies the previous point of each chord.
    step_request.chordal_dev = 1;
    step_request.history = 2;
    step_request.parameter = 0;
    MAR_result march{};
    MAR_control(&march, data->start, data->end, &controls, nullptr, &step_request, mar_ext_fn, &m);

    int result = 3;
    // Records from a march that did not reach the end are not minimised, as they may miss the
    // nearest point, but they are still freed below.
    if (march.status != MAR_stopped_at_end) {
        ERR_report(module_name, file_label, "DIS__pvec_b_curve_general", 2, 0, "Dangerous stop code from MAR");
    } else if (candidates.head != nullptr) {
        result = find_minima(list, mode, point, &candidates, request, &evaluator);
    } else {
        // The march completed without a candidate, so one search is made from the middle of the
        // piece over its full interval. If no middle point can be had, the result stays 3.
        cvec middle{};
        if (QCU_mid_cvec(&middle, data->start, data->end, 0) != 4 && middle.t != NULL_DOUBLE)
            result = find_a_minimum(list, mode, point, data, request, middle.t, m.range.low, m.range.high, &evaluator);
    }
    // Each path after the march must come through here, because the records are released nowhere
    // else.
    free_candidates(&candidates);
    return result;
}
