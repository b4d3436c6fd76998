// The loose buffer: a polyline of a curve piece for callers that want its
// points rather than an exact march. An intersection curve gives the points
// of its chart between the two parameters, refined only where the caller's
// tolerances are tighter than the chart: points in between come from a
// cubic through the interval's ends, or are relaxed onto the curve where
// the cubic strays, and the relaxed ones join the chart for later calls.
// Any other curve is marched by `MAR_buffer_control`.
//
// Invariants:
// - The caller's block holds `capacity` points and, when parameters are
//   asked for, `capacity` parameters right after them; a block handed back
//   is always laid out that way.
// - The thread's `RES_linear` is the session value for the whole call and
//   is put back on every exit.
// - A closed chart (two or more hvecs, the first and last coinciding) is
//   walked modulo c = extended count - 1; its closing hvec c stands in for
//   hvec 0 wherever that is the high-parameter end of an interval.
// - More than 5000 points, in all or for one interval, is never success:
//   the status becomes `MAR_too_many_steps` and the points found are kept.
#include "kernel/solve/mar.h"

#include "kernel/base/err.h"
#include "kernel/base/pth.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

constexpr const char* module_name = "MAR";
constexpr const char* file_label = "MAR_BUFFER";

constexpr int no_index = -32764;
constexpr int point_limit = MAR_step_cap;  // 5000
constexpr int chart_lock = 27;             // "QCU_chart"
// Tolerances at or below this are not in force.
constexpr double in_force = 1.6e-14;

double length_of(vector v) { return std::sqrt(dot(v, v)); }

int modulo(int k, int c) { return ((k % c) + c) % c; }

// ------------------------------------------------------------------ the caller's buffer

struct caller_buffer {
    vector** points;
    int* capacity;
    bool with_parameters;

    // A pointer without a capacity (-32764 or below 1) is no buffer: it is
    // neither read nor freed.
    bool given() const { return *points != nullptr && *capacity != no_index && *capacity > 0; }
    double* parameters() const { return reinterpret_cast<double*>(*points + *capacity); }
};

vector* new_block(int n, bool with_parameters)
{
    const int per_point = static_cast<int>(sizeof(vector)) + (with_parameters ? static_cast<int>(sizeof(double)) : 0);
    return static_cast<vector*>(DS_alloc(std::max(n, 1) * per_point, 2, nullptr));
}

// A new block of n points (and parameters) holding the old contents; the
// old block is freed.
void loose_grow_buffer(const caller_buffer& b, int n)
{
    vector* grown = new_block(n, b.with_parameters);
    if (b.given()) {
        const int old = std::min(*b.capacity, n);
        std::memcpy(grown, *b.points, static_cast<std::size_t>(old) * sizeof(vector));
        if (b.with_parameters)
            std::memcpy(reinterpret_cast<double*>(grown + n), b.parameters(), static_cast<std::size_t>(old) * sizeof(double));
        DS_free(*b.points);
    }
    *b.points = grown;
    *b.capacity = n;
}

// Makes room for n points in the caller's buffer.
void ensure_room(const caller_buffer& b, int n)
{
    if (!b.given() || *b.capacity < n) loose_grow_buffer(b, n);
}

// Moves n points (and parameters) of a block made by a march into the
// caller's buffer: handed over when the caller has none, else copied.
void deliver_block(const caller_buffer& b, vector* block, const double* block_parameters, int n)
{
    if (!b.given()) {
        *b.points = block;
        *b.capacity = n;
        return;
    }
    ensure_room(b, n);
    std::memcpy(*b.points, block, static_cast<std::size_t>(n) * sizeof(vector));
    if (b.with_parameters && block_parameters != nullptr)
        std::memcpy(b.parameters(), block_parameters, static_cast<std::size_t>(n) * sizeof(double));
    DS_free(block);
}

// ------------------------------------------------------------------ the chart

// The chart in its extended order.
struct chart_view {
    CHART_s* chart;
    int m;  // extended count

    hvec* at(int k) const
    {
        bool extra = false;
        return QCU__e_chart_hvec(chart, k, &extra);
    }
    bool extra_at(int k) const
    {
        bool extra = false;
        QCU__e_chart_hvec(chart, k, &extra);
        return extra;
    }
    // The marched index at or before extended index k.
    int base_index(int k) const
    {
        if (k == no_index) return no_index;
        if (chart->extra_hvecs == nullptr || chart->extended_chart_order == nullptr) return k;
        while (k > 0 && extra_at(k)) --k;
        const int i = chart->extended_chart_order->order[k];
        return i >= 0 ? i : 0;
    }
};

chart_view view_of(CHART_s* chart)
{
    const int marched = std::clamp(static_cast<int>(chart->chart_count), 0, DS_variable_length(chart));
    int m = marched;
    if (chart->extra_hvecs != nullptr && chart->extended_chart_order != nullptr)
        m = std::clamp(static_cast<int>(chart->extended_chart_count), 0, DS_variable_length(chart->extended_chart_order));
    return {chart, m};
}

double chart_angular_error(const CHART_s* chart)
{
    return chart->angular_error == NULL_DOUBLE ? 0.0 : chart->angular_error;
}

bool coincide(vector a, vector b) { return MAR__points_coincide(a, b, RES_linear()); }

// The sum and the largest of the chords between consecutive extended hvecs.
void chart_chords(const chart_view& v, double* sum, double* largest)
{
    *sum = 0.0;
    *largest = 0.0;
    for (int k = 0; k + 1 < v.m; ++k) {
        const double chord = length_of(v.at(k + 1)->pvec - v.at(k)->pvec);
        *sum += chord;
        *largest = std::max(*largest, chord);
    }
}

struct loose_tolerance_values {
    double chordal;
    double angular;
    double max_step;
};

// A given tolerance that is not positive (or not a number) is not in force.
double sane(double value) { return value > 0.0 ? value : 0.0; }

loose_tolerance_values loose_tolerances(const chart_view& v, MAR_controls* controls, double E)
{
    loose_tolerance_values out{0.0, 0.0, 0.0};
    if (controls == nullptr) return out;
    controls->changed = 0;
    const double c = controls->chordal_tol;
    out.chordal = c == NULL_DOUBLE ? 0.002 * RES_size() : c > E ? 0.0 : sane(c);
    const double a = controls->angular_tol;
    out.angular = a == NULL_DOUBLE ? 0.4 : a > chart_angular_error(v.chart) ? 0.0 : sane(a);
    const double m = controls->max_step;
    if (m == NULL_DOUBLE) {
        double sum = 0.0, largest = 0.0;
        chart_chords(v, &sum, &largest);
        out.max_step = v.m < 2 ? 0.0 : std::max(sum / (v.m - 1), RES_linear());
    } else {
        out.max_step = sane(m);
    }
    return out;
}

struct loose_range {
    int first;
    int last;
    int count;
    int c;
    bool closed;
};

loose_range loose_chart_range(double t_start, double t_end, int direction, const chart_view& v)
{
    const double lin = RES_linear();
    loose_range r{0, -1, 0, std::max(v.m, 1), false};
    if (v.m < 1) return r;
    // A chart of one hvec has nothing to close.
    r.closed = v.m >= 2 && coincide(v.at(0)->pvec, v.at(v.m - 1)->pvec);
    r.c = r.closed ? v.m - 1 : v.m;
    double off_s = 0.0, off_e = 0.0;
    const int is = QCU_e_chart_parameter_to_index(&off_s, t_start, v.chart);
    const int ie = QCU_e_chart_parameter_to_index(&off_e, t_end, v.chart);
    const bool start_at = std::fabs(off_s) <= lin, end_at = std::fabs(off_e) <= lin;
    if (direction > 0) {
        r.first = start_at || off_s > 0 ? is + 1 : 0;
        r.last = end_at ? ie - 1 : off_e > 0 ? ie : r.closed ? r.c - 1 : ie - 1;
    } else {
        r.first = start_at ? is - 1 : off_s > 0 ? is : r.closed ? r.c - 1 : is - 1;
        r.last = end_at || off_e > 0 ? ie + 1 : 0;
    }
    r.count = (r.last - r.first) * direction + 1;
    if (r.closed) {
        if (r.count < 0 || (r.count == 0 && !((t_end - t_start) * direction > lin))) r.count += r.c;
    } else {
        // An open chart does not wrap: an empty or reversed range has no points.
        r.count = std::max(r.count, 0);
    }
    return r;
}

// ------------------------------------------------------------------ interval ends

hvec* limit_hvec(LIMIT_s* limit)
{
    return limit != nullptr && DS_variable_length(limit) >= 1 ? &GDS_hvecs(limit->hvec)[0] : nullptr;
}

hvec loose_hvec_of_cvec(cvec* c, INTERSECTION_s* curve)
{
    hvec h{};
    h.pvec = c->pvec;
    h.u[0] = h.u[1] = h.v[0] = h.v[1] = NULL_DOUBLE;
    h.tangent = null_vector;
    h.t = c->t;
    const int region = c->t == NULL_DOUBLE ? QCU_between : QCU_terminator_region(c->t, curve);
    const hvec* start = limit_hvec(curve->start);
    const hvec* end = limit_hvec(curve->end);
    if (region == QCU_near_start && start != nullptr && coincide(c->pvec, start->pvec)) h.tangent = start->tangent;
    else if (region == QCU_near_end && end != nullptr && coincide(c->pvec, end->pvec)) h.tangent = end->tangent;
    if (vector_is_null(h.tangent)) {
        vector tangent = null_vector;
        if (QCU_tangent(&tangent, c) == 0 && !vector_is_null(tangent))
            h.tangent = curve->sense == '+' ? tangent : -tangent;
    }
    return h;
}

// The interval end at a cvec: a chart end or limit hvec when the point lies
// on it (its t taken from the cvec when it has none), else made from the
// cvec.
hvec interval_end(cvec* c, INTERSECTION_s* curve, const chart_view& v, int direction, bool is_start)
{
    const hvec* candidate = nullptr;
    if (v.m >= 1) {
        const hvec* chart_end = (direction > 0) == is_start ? v.at(0) : v.at(v.m - 1);
        if (coincide(c->pvec, chart_end->pvec)) candidate = chart_end;
    }
    if (candidate == nullptr && (is_start ? direction < 0 : direction > 0)) {
        const hvec* l = limit_hvec(is_start ? curve->start : curve->end);
        if (l != nullptr && coincide(c->pvec, l->pvec)) candidate = l;
    }
    if (candidate == nullptr) return loose_hvec_of_cvec(c, curve);
    hvec h = *candidate;
    if (h.t == NULL_DOUBLE) h.t = c->t;
    return h;
}

// ------------------------------------------------------------------ refinement

struct loose_march {
    INTERSECTION_s* curve;
    chart_view chart;
    loose_range range;
    int direction;
    loose_tolerance_values tol;
    double E;
    double angular_error;
    MAR_point_buffer list;
    std::vector<hvec> extras;
    bool gave_up = false;
    // The parameters of the terminators' branch ends (null: none).
    double start_branch = NULL_DOUBLE;
    double end_branch = NULL_DOUBLE;
};

double branch_parameter(LIMIT_s* limit, double chart_end)
{
    if (limit == nullptr || limit->type != 'T' || DS_variable_length(limit) < 2) return NULL_DOUBLE;
    const double t = GDS_hvecs(limit->hvec)[1].t;
    return t != NULL_DOUBLE ? t : chart_end;
}

bool past_terminator(const loose_march& lm, double t0, double t1)
{
    const double lin = RES_linear();
    auto below = [lin](double t, double b) { return t != NULL_DOUBLE && b != NULL_DOUBLE && t < b - lin; };
    auto above = [lin](double t, double b) { return t != NULL_DOUBLE && b != NULL_DOUBLE && t > b + lin; };
    return below(t0, lm.start_branch) || below(t1, lm.start_branch) || above(t0, lm.end_branch) ||
           above(t1, lm.end_branch);
}

// How many interior points the interval needs (capped far above the limit).
int loose_extra_point_count(const loose_march& lm, double third, const vector cp[4], vector T0, vector T1)
{
    const double lin = RES_linear();
    double n = 0.0;
    if (lm.tol.chordal != 0.0 && lm.E - lm.tol.chordal > lin) {
        const double F = std::max(length_of(cp[0] - 2.0 * cp[1] + cp[2]), length_of(cp[1] - 2.0 * cp[2] + cp[3]));
        n = std::max(n, std::floor(std::sqrt(0.75 * F / lm.tol.chordal)));
    }
    if (lm.tol.angular != 0.0 && lm.angular_error - lm.tol.angular > lin) {
        const double c = dot(T0, T1);
        const double angle = c > 1.0 ? 0.0 : c < -1.0 ? std::numbers::pi : std::acos(c);
        n = std::max(n, std::floor(angle / lm.tol.angular));
    }
    if (lm.tol.max_step != 0.0) n = std::max(n, std::floor(3.0 * third / lm.tol.max_step));
    if (!(n == n)) return point_limit + 1;
    return static_cast<int>(std::min(n, 1e9));
}

vector bezier(const vector cp[4], double s)
{
    const double r = 1.0 - s;
    return (r * r * r) * cp[0] + (3.0 * r * r * s) * cp[1] + (3.0 * r * s * s) * cp[2] + (s * s * s) * cp[3];
}

vector bezier_derivative(const vector cp[4], double s)
{
    const double r = 1.0 - s;
    return (3.0 * r * r) * (cp[1] - cp[0]) + (6.0 * r * s) * (cp[2] - cp[1]) + (3.0 * s * s) * (cp[3] - cp[2]);
}

void append(loose_march& lm, vector p, double t) { MAR__buffer_add(&lm.list, p, t); }

// Keeps a relaxed hvec for the chart unless one kept already lies on it
// (a subdivision step can land on the middle point tested before it).
void keep_extra(loose_march& lm, const hvec& h)
{
    for (const hvec& kept : lm.extras)
        if (coincide(kept.pvec, h.pvec)) return;
    lm.extras.push_back(h);
}

// An hvec for a step to fill: a step that fails leaves its point null.
hvec unfilled()
{
    hvec h{};
    h.pvec = null_vector;
    return h;
}

// Whether a step gave a point on the curve with a tangent.
bool stepped(int code, const hvec& result)
{
    return code != REL_two_su_left_region && code != REL_two_su_fail && code != REL_two_su_singular &&
           !vector_is_null(result.pvec) && !vector_is_null(result.tangent);
}

// The unit tangent of an interval end along the curve's own sense; the
// chord (turned to that sense) when it has none.
vector end_tangent(const hvec& h, vector chord, int direction)
{
    if (!vector_is_null(h.tangent)) {
        const vector t = MAR__unit(h.tangent);
        if (dot(t, t) > 0.0) return t;
    }
    return direction * MAR__unit(chord);
}

int interpolate_points(loose_march& lm, const hvec& h0, const hvec& h1, int index, bool few, int depth);

// Fills the interval by relaxed points: k steps along T0 from h0, each
// piece refined in turn; a step that fails leaves the rest to the cubic.
int subdivide(loose_march& lm, const hvec& h0, const hvec& h1, vector T0, int n, int index, int depth)
{
    const int k = std::clamp(n / 5, 1, 3);
    const double step = dot(h1.pvec - h0.pvec, T0) / (k + 1);
    const bool timed = h0.t != NULL_DOUBLE && h1.t != NULL_DOUBLE;
    const double dt = timed ? (h1.t - h0.t) / (k + 1) : 0.0;
    hvec current = h0;
    current.tangent = T0;
    int sum = 0;
    for (int i = 0; i < k; ++i) {
        hvec next = unfilled();
        const int code = MAR__step_from_hvec(&next, &current, step, lm.curve, lm.chart.base_index(index));
        if (!stepped(code, next))
            return sum + interpolate_points(lm, current, h1, index, false, 4 + depth);
        if (next.t == NULL_DOUBLE && current.t != NULL_DOUBLE && timed) next.t = current.t + dt;
        keep_extra(lm, next);
        sum += interpolate_points(lm, current, next, index, false, depth + 1);
        current = next;
    }
    return sum + interpolate_points(lm, current, h1, index, false, depth + 1);
}

int interpolate_points(loose_march& lm, const hvec& h0, const hvec& h1, int index, bool few, int depth)
{
    const vector P0 = h0.pvec, P3 = h1.pvec;
    const vector chord = P3 - P0;
    const vector T0 = end_tangent(h0, chord, lm.direction), T1 = end_tangent(h1, chord, lm.direction);
    const double s = lm.direction;
    const double d = length_of(chord) / 3.0;
    const vector cp[4] = {P0, P0 + (s * d) * T0, P3 - (s * d) * T1, P3};
    const bool past = past_terminator(lm, h0.t, h1.t);
    const int n = loose_extra_point_count(lm, d, cp, T0, T1);
    if (n > point_limit) {
        ERR_report(module_name, file_label, "interpolate_points", ERR_warning, 0,
                   "$d looks like too many extra points, give up on interpolation", n);
        lm.gave_up = true;
        append(lm, P0, h0.t);
        return 1;
    }

    bool bad = false;
    const bool tolerances = lm.tol.chordal != 0.0 || lm.tol.angular != 0.0;
    if (depth < 4 && !past && tolerances && n > 5) {
        hvec from = h0;
        from.tangent = T0;
        hvec middle = unfilled();
        const int code = MAR__step_from_hvec(&middle, &from, 0.5 * dot(chord, T0), lm.curve, lm.chart.base_index(index));
        if (stepped(code, middle)) {
            if (middle.t == NULL_DOUBLE && h0.t != NULL_DOUBLE && h1.t != NULL_DOUBLE) middle.t = 0.5 * (h0.t + h1.t);
            keep_extra(lm, middle);
            if (lm.tol.chordal != 0.0) bad = length_of(middle.pvec - bezier(cp, 0.5)) > lm.tol.chordal;
            if (!bad && lm.tol.angular != 0.0) {
                const vector along = MAR__unit(bezier_derivative(cp, 0.5));
                const double c = dot(s * MAR__unit(middle.tangent), along);
                bad = c < 0.0 || std::acos(std::min(c, 1.0)) > lm.tol.angular;
            }
        }
    }
    if (!past && (bad || (few && n > 0))) return subdivide(lm, h0, h1, T0, n, index, depth);

    append(lm, P0, h0.t);
    const bool timed = h0.t != NULL_DOUBLE && h1.t != NULL_DOUBLE;
    for (int i = 1; i <= n; ++i) {
        const double f = static_cast<double>(i) / (n + 1);
        append(lm, bezier(cp, f), timed ? h0.t + (h1.t - h0.t) * f : NULL_DOUBLE);
    }
    return n + 1;
}

// Chart point of range position k (unwrapped). On a closed chart hvec 0
// becomes the closing hvec c where it is the high-parameter end of its
// interval: the later point forwards, the earlier point backwards, with
// the interval's other end above it.
const hvec& chart_point(const loose_march& lm, int k, bool later, double other_t)
{
    const loose_range& r = lm.range;
    int p = modulo(k, r.c);
    if (r.closed && p == 0 && later == (lm.direction > 0)) {
        const double t0 = lm.chart.at(0)->t;
        if (other_t != NULL_DOUBLE && t0 != NULL_DOUBLE && other_t > t0 + RES_linear()) p = r.c;
    }
    return *lm.chart.at(p);
}

// One look at the running total: past the limit the status says so and the
// total is reported (each look that finds it past the limit reports it).
void too_many(MAR_result* result, int sum)
{
    if (sum <= point_limit) return;
    result->status = MAR_too_many_steps;
    ERR_report(module_name, file_label, "make_buffer_from_interpolant", ERR_warning, 0,
               "Marched $d points; this is too many. March stopped", sum);
}

// The interval index of the chart for the pair of range positions (k, k + direction).
int pair_index(const loose_march& lm, int k) { return modulo(lm.direction > 0 ? k : k - 1, lm.range.c); }

void make_buffer_from_interpolant(loose_march& lm, MAR_result* result, const hvec& start, const hvec& end,
                                  const caller_buffer& b)
{
    const loose_range& r = lm.range;
    const bool few = r.count < 3;
    int sum = 0;
    if (r.count == 0) {
        sum += interpolate_points(lm, start, end, no_index, few, 1);
    } else {
        const int dir = lm.direction;
        sum += interpolate_points(lm, start, chart_point(lm, r.first, true, start.t), no_index, few, 1);
        too_many(result, sum);
        for (int j = 0; j + 1 < r.count; ++j) {
            const int k = r.first + j * dir;
            const hvec& later_guess = *lm.chart.at(modulo(k + dir, r.c));
            const hvec& a = chart_point(lm, k, false, later_guess.t);
            const hvec& z = chart_point(lm, k + dir, true, a.t);
            sum += interpolate_points(lm, a, z, pair_index(lm, k), few, 1);
            too_many(result, sum);
            if (sum > point_limit) break;
        }
        const int last = r.first + (r.count - 1) * dir;
        const int end_index = dir > 0 ? modulo(last, r.c) : r.closed || modulo(last, r.c) > 0 ? modulo(last - 1, r.c) : no_index;
        sum += interpolate_points(lm, chart_point(lm, last, false, end.t), end, end_index, few, 1);
    }
    too_many(result, sum);
    if (lm.gave_up) result->status = MAR_too_many_steps;
    append(lm, end.pvec, end.t);
    result->n_steps = sum;

    double* block_parameters = nullptr;
    vector* block = MAR__buffer_finish(&lm.list, b.with_parameters, &block_parameters);
    deliver_block(b, block, block_parameters, sum + 1);
}

// ------------------------------------------------------------------ the plain copy

void loose_copy_chart_points(MAR_result* result, const cvec* start, const cvec* end, const loose_march& lm,
                       const caller_buffer& b)
{
    const loose_range& r = lm.range;
    const int points = r.count + 2;
    ensure_room(b, points);
    vector* out = *b.points;
    double* parms = b.with_parameters ? b.parameters() : nullptr;
    out[0] = start->pvec;
    if (parms != nullptr) parms[0] = start->t;
    const int c = r.c;
    int k = modulo(r.first, c);
    const int step = lm.direction > 0 ? 1 : c - 1;
    for (int j = 1; j <= r.count; ++j) {
        const hvec* h = lm.chart.at(k);
        out[j] = h->pvec;
        if (parms != nullptr) parms[j] = h->t;
        k += step;
        if (k >= c) k -= c;
    }
    out[points - 1] = end->pvec;
    if (parms != nullptr) parms[points - 1] = end->t;
    result->n_steps = r.count + 1;
}

// ------------------------------------------------------------------ intersection curves

// Frees the output list's chunks when the march unwinds before copying them.
struct list_guard {
    MAR_point_buffer* list;
    ~list_guard()
    {
        if (list->first != nullptr) MAR__buffer_free(list);
    }
};

// A worker thread's private copy of the chart, freed on every exit.
struct chart_copy {
    CHART_s* chart = nullptr;
    ~chart_copy()
    {
        if (chart != nullptr) QCU_delete_chart(chart);
    }
};

vector* intersection_buffer(MAR_result* result, const caller_buffer& b, cvec* start, cvec* end,
                            MAR_controls* controls, const MAR_buffer_request* request)
{
    const RES_linear_scope resolution(RES_session_linear());
    if (!resolution.accepted()) return nullptr;
    auto* curve = reinterpret_cast<INTERSECTION_s*>(start->curve);
    CHART_s* shared = QCU_ensure_chart(curve);
    if (shared == nullptr)
        ERR_report(module_name, file_label, "MAR_loose_buffer", ERR_severe, 0, "failed to calcuate chart");
    chart_copy copy;
    CHART_s* chart = shared;
    if (PTH_self() != 0) chart = copy.chart = QCU_copy_chart(shared);
    const double E = QCU_e_chart_chordal_error(chart);
    result->status = MAR_stopped_at_end;

    QCU_parameterise_cvec(start, 0);
    QCU_parameterise_cvec(end, 0);
    if (start->t == NULL_DOUBLE || end->t == NULL_DOUBLE) {
        ERR_report(module_name, file_label, "MAR_loose_buffer", ERR_mild_internal, 0,
                   "no parameter for an end of the piece");
        result->status = MAR_failure;
        return nullptr;
    }

    loose_march lm{};
    lm.curve = curve;
    lm.chart = view_of(chart);
    lm.direction = curve->sense == '+' ? 1 : -1;
    lm.E = E;
    lm.angular_error = chart_angular_error(chart);
    lm.tol = loose_tolerances(lm.chart, controls, E);
    lm.range = loose_chart_range(start->t, end->t, lm.direction, lm.chart);

    const bool any = lm.tol.chordal != 0.0 || lm.tol.angular != 0.0 || lm.tol.max_step != 0.0;
    if (!any || lm.chart.m < 1) {
        loose_copy_chart_points(result, start, end, lm, b);
    } else {
        const int marched = std::clamp(static_cast<int>(chart->chart_count), 0, DS_variable_length(chart));
        lm.start_branch = branch_parameter(curve->start, QCU_chart_index_to_parameter(0, chart));
        lm.end_branch = branch_parameter(curve->end, QCU_chart_index_to_parameter(marched - 1, chart));
        const hvec first = interval_end(start, curve, lm.chart, lm.direction, true);
        const hvec last = interval_end(end, curve, lm.chart, lm.direction, false);
        MAR__buffer_start(&lm.list, 60);
        const list_guard guard{&lm.list};
        lm.extras.reserve(10);
        make_buffer_from_interpolant(lm, result, first, last, b);
        if (!lm.extras.empty()) {
            const PTH_lock_scope held(chart_lock, module_name, "MAR_loose_buffer");
            QCU_insert_hvecs(curve, lm.extras.data(), static_cast<int>(lm.extras.size()));
        }
    }

    if (request != nullptr) {
        if (request->chordal_error) result->chordal_error = lm.tol.chordal > in_force ? std::min(lm.tol.chordal, E) : E;
        if (request->angular_error)
            result->angular_error = lm.tol.angular > in_force ? std::min(lm.tol.angular, lm.angular_error) : lm.angular_error;
        if (request->step_length) {
            double sum = 0.0, largest = 0.0;
            chart_chords(lm.chart, &sum, &largest);
            result->step_length = lm.chart.m < 2 ? 0.0 : largest;
        }
    }
    return *b.points;
}

}  // namespace

vector* MAR_loose_buffer(MAR_result* result, vector** buffer, int* capacity, cvec* start, cvec* end,
                         MAR_controls* controls, const MAR_buffer_request* request, double** parameters)
{
    if (parameters != nullptr) *parameters = nullptr;
    result->chordal_error = result->angular_error = result->step_length = NULL_DOUBLE;
    result->spare[0] = result->spare[1] = NULL_DOUBLE;
    result->n_steps = NULL_INT;
    result->status = MAR_failure;
    const bool with_parameters = request != nullptr && request->parameters;
    vector* none = nullptr;
    int no_capacity = no_index;
    const caller_buffer b{buffer != nullptr ? buffer : &none, capacity != nullptr ? capacity : &no_capacity,
                          with_parameters};

    if (start == nullptr || end == nullptr) return nullptr;
    vector* points = nullptr;
    if (start->curve != nullptr && DS_node_type(start->curve) == INTERSECTION_nt) {
        points = intersection_buffer(result, b, start, end, controls, request);
    } else {
        double* marched_parameters = nullptr;
        vector* marched = MAR_buffer_control(result, start, end, controls, request, &marched_parameters);
        if (marched == nullptr) return nullptr;
        deliver_block(b, marched, marched_parameters, result->n_steps + 1);
        points = *b.points;
    }
    if (points != nullptr && with_parameters && parameters != nullptr) *parameters = b.parameters();
    return points;
}
