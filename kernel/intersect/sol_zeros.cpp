// Zeros of a vector B-spline function: where |F(t)| <= eps over F's range.
//
// The search discards F when a coordinate keeps clear of the band, clips
// F's range by the convex hull of its control values projected on one or
// two directions, splits at knots and inside spans when clipping stalls, and
// decides each remaining part by one point report or by searching the
// squared norm |F|^2 as a one-valued function. Invariants:
// - the caller's handler record is never changed: a periodic F wraps the
//   search's own copy, whose data lives in the frame of that search;
// - every scratch piece and work block is released on every exit, a
//   handler's failure unwinding through the search included;
// - F is piecewise Bezier whenever it is sampled in spans or squared.
#include "kernel/intersect/sol.h"

#include "kernel/intersect/icc.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

// Region code for a piece whose two ends both carry code 1 or 2. The interval reporters answer 1
// for it and the squared-norm search answers 3, in each case without calling the handler.
constexpr int region_own_both = 0;
// Limits the clipping rounds only for a piece in Bezier form or with `user_flag` set. Any other
// piece goes on until it is split, reported or found empty.
constexpr int max_iterations = 20;
// A squared-norm clip shrinks G by at least 1 % of its range each time; the
// cap only bounds the loop.
constexpr int max_norm_clips = 1000;

// A scratch piece, freed when it goes out of scope.
struct scratch_piece {
    // Value-initialised because the destructor hands it to the free call even when nothing was
    // ever put in it. Copying is deleted since two copies would free the same storage.
    SOL_bspline_piece piece{};
    scratch_piece() = default;
    scratch_piece(const scratch_piece&) = delete;
    scratch_piece& operator=(const scratch_piece&) = delete;
    ~scratch_piece() { SOL_bspline_piece_free(&piece); }
};

double weight_of(const SOL_bspline_piece* f, int index)
{
    return f->rational ? f->vertices[index * f->stride + f->dimension] : 1.0;
}

// The value of control value `index`, divided by its weight.
void value_of(double* out, const SOL_bspline_piece* f, int index)
{
    const double w = weight_of(f, index);
    for (int c = 0; c < f->dimension; ++c) out[c] = f->vertices[index * f->stride + c] / w;
}

// Codes 1 and 2 mark an end that belongs to this piece. `SOL_region_code` turns the pair of ends
// into the type given to the handler.
bool own_end(int code) { return code == 1 || code == 2; }

// Turns a handler's answer into a search result: 0 stays 0, 1 becomes 2 (the same result as an
// empty clip), and any other answer becomes 3, which `combine` lets win over the other half.
int answer_code(int answer) { return answer == 0 ? 0 : (answer == 1 ? 2 : 3); }

// Merges the results of two halves. A 3 wins, then a 0; equal results stay as they are. What
// remains is 1 with 2, one half zero throughout and the other without zeros, which gives 0 for the
// whole.
int combine(int lower, int upper)
{
    if (lower == 3 || upper == 3) return 3;
    if (lower == 0 || upper == 0) return 0;
    if (lower == upper) return lower;
    return 0;
}

// Raises every interior knot of F below full multiplicity to it, joining
// the parts back, so that F becomes piecewise Bezier.
void make_piecewise_bezier(SOL_bspline_piece* f)
{
    // The end knots are left out. Side 1 puts the part above the knot in the scratch piece, and
    // joining it back into F leaves the knot at full multiplicity, so the shape of F is unchanged.
    for (int i = 1; i < f->knots.n_knots - 1; ++i) {
        if (f->knots.mults[i] >= f->knots.degree) continue;
        scratch_piece upper;
        SOL_bspline_piece_split(&upper.piece, f, NULL_DOUBLE, i, 1);
        SOL_bspline_piece_join(f, f, &upper.piece);
    }
}

// Clips F against [-eps, eps] along its directions: the clip code or 4.
int clip_along_directions(interval* range, const SOL_bspline_piece* f)
{
    const int n = f->dimension;
    SOL_work_array<6> first(n);
    SOL_work_array<6> second(n);
    const int count = SOL_clip_directions(first.get(), second.get(), f);
    vector d1{0, 0, 0};
    vector d2{0, 0, 0};
    double* parts1[3] = {&d1.x, &d1.y, &d1.z};
    double* parts2[3] = {&d2.x, &d2.y, &d2.z};
    for (int c = 0; c < std::min(n, 3); ++c) {
        *parts1[c] = first.get()[c];
        *parts2[c] = second.get()[c];
    }
    SOL_work_array<30> buffer(f->vertex_count);
    const double eps = f->scale;
    return SOL_bspline_piece_clip_to_slabs(range, buffer.get(), f, count >= 1 ? &d1 : nullptr,
                                           count >= 2 ? &d2 : nullptr, {-eps, eps}, {-eps, eps});
}

double span_of_parameters(const SOL_bspline_piece* f)
{
    return f->vertex_parameters[f->vertex_count - 1] - f->vertex_parameters[0];
}

// Whether the sample of span `span` of a piecewise-Bezier F at `fraction`
// lies beyond eps.
bool sample_beyond(const SOL_bspline_piece* f, int span, double fraction)
{
    // Neighbouring Bezier spans share their end control value, so span s starts at control value s
    // * d: with degree 3, span 2 uses values 6 to 9. This indexing is why F has to be piecewise
    // Bezier here.
    const int d = f->knots.degree;
    SOL_work_array<10> point(f->stride);
    BGE_bezier_eval(point.get(), fraction, f->vertices + span * d * f->stride, d + 1, 0, f->stride, nullptr);
    const double w = f->rational ? point.get()[f->dimension] : 1.0;
    double sum = 0.0;
    for (int c = 0; c < f->dimension; ++c) sum += (point.get()[c] / w) * (point.get()[c] / w);
    return sum > f->scale_squared;
}

}  // namespace

bool SOL_bspline_separated(bool rational, int dimension, int n, const double* values, double eps)
{
    const int stride = dimension + (rational ? 1 : 0);
    for (int c = 0; c < dimension; ++c) {
        bool above = n > 0;
        bool below = n > 0;
        for (int i = 0; i < n && (above || below); ++i) {
            const double v = values[i * stride + c] / (rational ? values[i * stride + dimension] : 1.0);
            above = above && v > eps;
            below = below && v < -eps;
        }
        if (above || below) return true;
    }
    return false;
}

// Reads the first coordinate only, so it stands for the size of the control value just when the
// dimension is 1.
double SOL_control_abs(const SOL_bspline_piece* f, int index)
{
    return std::fabs(f->vertices[index * f->stride] / weight_of(f, index));
}

double SOL_control_norm_sq(const SOL_bspline_piece* f, int index)
{
    const double w = weight_of(f, index);
    double sum = 0.0;
    for (int c = 0; c < f->dimension; ++c) {
        const double v = f->vertices[index * f->stride + c] / w;
        sum += v * v;
    }
    return sum;
}

// A value exactly at the tolerance counts as small. One-valued functions compare with eps
// directly, the others compare squares and so need no root.
bool SOL_control_value_small(const SOL_bspline_piece* f, int index)
{
    if (f->dimension == 1) return SOL_control_abs(f, index) <= f->scale;
    return SOL_control_norm_sq(f, index) <= f->scale_squared;
}

bool SOL_end_value_small(const SOL_bspline_piece* f, int end)
{
    return SOL_control_value_small(f, end == 0 ? 0 : f->vertex_count - 1);
}

// The answer doubles as the type given to the handler: 1 when only the start is owned, 3 when only
// the end is, 2 when neither is. A point report then uses the low end, the high end or the middle.
int SOL_region_code(const SOL_bspline_piece* f)
{
    const bool start = own_end(f->knots.start_code);
    const bool end = own_end(f->knots.end_code);
    if (start && end) return region_own_both;
    if (start) return 1;
    if (end) return 3;
    return 2;
}

// On success one of `lower` and `upper` points to `scratch` and the other to `f`, so F no longer
// holds the whole function and `scratch` must outlive both. On failure F is whole again, with
// `work_flag` set so that the search does not try its knots again.
bool SOL_split_at_knot(SOL_bspline_piece** lower, SOL_bspline_piece** upper, SOL_bspline_piece* scratch,
                       SOL_bspline_piece* f)
{
    const int n = f->knots.n_knots;
    if (n < 3) {
        f->work_flag = true;
        return false;
    }
    auto split_at = [&](int i) {
        // The side with fewer distinct knots goes into the scratch piece.
        const int side = 2 * i < n ? 0 : 1;
        SOL_bspline_piece_split(scratch, f, NULL_DOUBLE, i, side);
        *lower = side == 0 ? scratch : f;
        *upper = side == 0 ? f : scratch;
    };
    {
        SOL_work_array<30> breaks_store(n);
        int breaks_local[30];
        int* breaks = n <= 30 ? breaks_local : reinterpret_cast<int*>(breaks_store.get());
        BGE_knots_breaks(breaks, &f->knots);
        // Knots already at full multiplicity go first: there F passes through a control value, so
        // its size can be read without splitting. A knot where F is within eps is passed over,
        // since a cut there would fall on a zero.
        for (int k = 0; k <= n - 3; ++k) {
            const int i = ICC_centre_out_index(n, k);
            if (f->knots.mults[i] == f->knots.degree && !SOL_control_value_small(f, breaks[i])) {
                split_at(i);
                return true;
            }
        }
    }
    // At a knot of lower multiplicity the value of F appears only once F is split, so the split is
    // made first and then tested by the first control value of the upper part.
    for (int k = 0; k <= n - 3; ++k) {
        const int i = ICC_centre_out_index(n, k);
        if (f->knots.mults[i] == f->knots.degree) continue;
        split_at(i);
        if (!SOL_end_value_small(*upper, 0)) return true;
        // F is within eps just after the knot: join back, leaving a break.
        SOL_bspline_piece_join(f, *lower, *upper);
    }
    // Each interior knot now has full multiplicity, either from the start or through a split
    // joined back. F is therefore piecewise Bezier, as `SOL_split_at_sample` needs.
    f->work_flag = true;
    return false;
}

// Looks for a place inside the spans [first_span, end_span) where F is beyond eps and splits
// there, the lower part going to `scratch` and F keeping the upper. False means that no sample was
// beyond eps, which the search takes as a sign of a zero interval; F is then unchanged.
bool SOL_split_at_sample(SOL_bspline_piece** lower, SOL_bspline_piece** upper, SOL_bspline_piece* scratch,
                         SOL_bspline_piece* f, int first_span, int end_span)
{
    const int d = f->knots.degree;
    const int spans = end_span - first_span;
    // Tries 2d - 1 fractions that are multiples of 1 / (2d), so for degree 3 five multiples of
    // 1/6. One fraction is tried over the whole run of spans before the next is taken.
    for (int a = 0; a < 2 * d - 1; ++a) {
        const double fraction = ICC_centre_out_index(2 * d + 1, a) / (2.0 * d);
        for (int b = 0; b < spans; ++b) {
            const int span = first_span + ICC_centre_out_index(spans, b);
            if (!sample_beyond(f, span, fraction)) continue;
            const double x = (1 - fraction) * f->knots.knots[span] + fraction * f->knots.knots[span + 1];
            SOL_bspline_piece_split(scratch, f, x, span, 0);
            *lower = scratch;
            *upper = f;
            return true;
        }
    }
    return false;
}

// Answers how many unit directions were set, 0 to 2. On 0 the values that were looked at are
// within eps and give no usable direction. `second` also serves as work space for the chord, so it
// may be written even when the answer is 1.
int SOL_clip_directions(double* first, double* second, const SOL_bspline_piece* f)
{
    const int n = f->dimension;
    const double eps = f->scale;
    // A periodic F closes on itself, so the chord between its end values says nothing. The largest
    // control value gives the direction instead.
    if (f->knots.start_code == BGE_end_periodic) {
        int best = 0;
        for (int i = 1; i < f->vertex_count; ++i)
            if (SOL_control_norm_sq(f, i) > SOL_control_norm_sq(f, best)) best = i;
        const double sum = SOL_control_norm_sq(f, best);
        if (!(sum > f->scale_squared)) return 0;
        value_of(first, f, best);
        for (int c = 0; c < n; ++c) first[c] /= std::sqrt(sum);
        return 1;
    }
    SOL_work_array<6> start(n);
    value_of(start.get(), f, 0);
    value_of(second, f, f->vertex_count - 1);
    double length = 0.0;
    for (int c = 0; c < n; ++c) {
        second[c] -= start.get()[c];
        length += second[c] * second[c];
    }
    length = std::sqrt(length);
    if (length > eps) {
        for (int c = 0; c < n; ++c) second[c] /= length;
        // Only in the plane are two directions used, the normal of the chord first and the chord
        // itself second. A chord (3, 4) gives second (0.6, 0.8) and first (0.8, -0.6).
        if (n != 2) {
            for (int c = 0; c < n; ++c) first[c] = second[c];
            return 1;
        }
        // Unit length, so that the band [-eps, eps] is a distance in F's
        // units across the chord.
        first[0] = second[1];
        first[1] = -second[0];
        return 2;
    }
    // The end values lie within eps of each other, so the chord has no reliable direction. The
    // direction from the origin to the start value is used, provided that value is itself beyond
    // eps.
    double norm = 0.0;
    for (int c = 0; c < n; ++c) norm += start.get()[c] * start.get()[c];
    norm = std::sqrt(norm);
    if (!(norm > eps)) return 0;
    for (int c = 0; c < n; ++c) first[c] = start.get()[c] / norm;
    return 1;
}

// Product of a Bezier function with itself: coefficient k sums the dot products of values i and j
// with i + j = k, weighted by binomials. Degree 1 with values 1 and 3 gives 1, (3 + 3) / 2 = 3 and
// 9; at the middle that is 0.25 + 1.5 + 2.25 = 4, the square of 2. For a rational F the numerators
// and weights are multiplied out separately, so their quotient is the squared norm.
void SOL_bezier_squared_norm(double* coefficients, bool rational, int dimension, int degree, const double* values)
{
    const int stride = dimension + (rational ? 1 : 0);
    const int out_stride = rational ? 2 : 1;
    for (int k = 0; k <= 2 * degree; ++k) {
        double numerator = 0.0;
        double weight = 0.0;
        for (int i = std::max(0, k - degree); i <= std::min(k, degree); ++i) {
            const int j = k - i;
            const double b = BGE_binomial(degree, i) * BGE_binomial(degree, j);
            const double* p = values + i * stride;
            const double* q = values + j * stride;
            double dot_pq = 0.0;
            for (int c = 0; c < dimension; ++c) dot_pq += p[c] * q[c];
            numerator += b * dot_pq;
            if (rational) weight += b * p[dimension] * q[dimension];
        }
        const double scale = BGE_binomial(2 * degree, k);
        coefficients[k * out_stride] = numerator / scale;
        if (rational) coefficients[k * out_stride + 1] = weight / scale;
    }
}

// F must already be piecewise Bezier. `g` is overwritten without being freed, so it must hold no
// storage on entry; afterwards it owns the new block.
void SOL_squared_norm_function(SOL_bspline_piece* g, const SOL_bspline_piece* f)
{
    const int d = f->knots.degree;
    SOL_bspline_piece out{};
    BGE_knots_product(&out.knots, &f->knots);
    out.rational = f->rational;
    out.dimension = 1;
    out.stride = f->rational ? 2 : 1;
    out.vertex_count = BGE_knots_vertex_count(&out.knots);
    // One block holds the control values followed by one parameter each, hence stride + 1 doubles
    // per vertex. Freeing `storage` releases both.
    out.storage = static_cast<double*>(
        DS_alloc(static_cast<int>(sizeof(double)) * std::max(1, out.vertex_count * (out.stride + 1)), 2, nullptr));
    out.vertices = out.storage;
    out.vertex_parameters = out.storage + out.vertex_count * out.stride;
    BGE_knots_greville(out.vertex_parameters, &out.knots, out.vertex_count);
    // G is compared with the square of F's tolerance, so eps squared becomes its `scale` and eps
    // to the fourth its `scale_squared`.
    out.scale = f->scale_squared;
    out.scale_squared = f->scale_squared * f->scale_squared;
    out.user_flag = f->user_flag;
    out.work_flag = false;
    // Span j writes 2d + 1 coefficients from index 2dj. The last one is written again by the next
    // span with the same value, as both come from the control value the spans share.
    for (int j = 0; j + 1 < f->knots.n_knots; ++j)
        SOL_bezier_squared_norm(out.vertices + j * 2 * d * out.stride, f->rational, f->dimension, d,
                                f->vertices + j * d * f->stride);
    *g = out;
}

int SOL_squared_norm_zeros(const SOL_zero_handler* handler, SOL_bspline_piece* g)
{
    const double eps_sq = g->scale;
    for (int round = 0; round < max_norm_clips; ++round) {
        SOL_work_array<30> values(g->vertex_count);
        double largest = 0.0;
        for (int i = 0; i < g->vertex_count; ++i) {
            values.get()[i] = g->vertices[i * g->stride];
            if (g->rational) largest = std::max(largest, g->vertices[i * g->stride + 1]);
        }
        // For a rational G only the numerators are clipped. G <= eps_sq means numerator <= eps_sq
        // * weight, and no weight exceeds the largest, so this looser limit loses no zero: eps_sq
        // 0.01 with weights up to 2 gives 0.02. The lower limit -1 is never reached by G, which is
        // a sum of squares.
        const double high = g->rational ? eps_sq * largest : eps_sq;
        interval range{};
        bool ok = true;
        const int code = BGE_clip_to_band(&range, &ok, g->knots.degree, g->vertex_count, g->vertex_parameters,
                                          values.get(), -1.0, high);
        if (code == BGE_clip_empty) return 2;
        if (!SOL_bspline_piece_restrict(g, code, range)) break;
    }
    int first = 0;
    int last = 0;
    if (BGE_knots_inner_range(&first, &last, &g->knots)) {
        // The test is made on a copy so that G stays whole for the point report below. The cut at
        // `last` comes before the cut at `first`, because removing the lower part first would
        // shift the knot indices.
        scratch_piece copy;
        SOL_bspline_piece_copy(&copy.piece, g);
        SOL_bspline_piece_split(nullptr, &copy.piece, NULL_DOUBLE, last, 1);
        SOL_bspline_piece_split(nullptr, &copy.piece, NULL_DOUBLE, first, 0);
        if (ICC_control_values_near_zero(g->rational, 1, copy.piece.vertex_count, copy.piece.vertices, eps_sq)) {
            const double parameters[2] = {g->knots.knots[first], g->knots.knots[last]};
            return answer_code(handler->callback(handler->data, 2, 3, parameters));
        }
    }
    const int region = SOL_region_code(g);
    if (region == region_own_both) return 3;
    interval range{};
    BGE_knots_interval(&range, &g->knots);
    // No interval was found, so one point stands for the remaining range: its owned end if there
    // is one, otherwise the middle.
    const double t = region == 1 ? range.low : (region == 3 ? range.high : (range.low + range.high) / 2);
    return answer_code(handler->callback(handler->data, region, 1, &t));
}

// Reports the stretch between two knots of F as a zero interval, kind 3 with two parameters. When
// both ends are owned it answers 1, zero throughout, and leaves the reporting to the caller.
int SOL_report_zero_interval(const SOL_zero_handler* handler, const SOL_bspline_piece* f, int first, int last)
{
    const int region = SOL_region_code(f);
    if (region == region_own_both) return 1;
    const double parameters[2] = {f->knots.knots[first], f->knots.knots[last]};
    return answer_code(handler->callback(handler->data, region, 3, parameters));
}

int SOL_report_zero_interval_scalar(const SOL_scalar_zero_handler* handler, const SOL_bspline_piece* f, int first,
                                    int last)
{
    const int region = SOL_region_code(f);
    if (region == region_own_both) return 1;
    const double parameters[2] = {f->knots.knots[first], f->knots.knots[last]};
    return answer_code(handler->callback(handler->data, region, 1, 3, parameters));
}

// Chooses where in the clipped range the point report goes, from the owned ends and the clip code;
// `SOL_point_report_parm` reads the result as 1 low, 3 high, otherwise middle. Region 0 with clip
// code 2 gives 3, the high end. Codes outside the table give 2.
int SOL_point_report_type(int region, int clip)
{
    static constexpr int table[4][4] = {{0, 1, 3, 2}, {1, 2, 1, 2}, {2, 2, 2, 2}, {3, 3, 2, 2}};
    if (region < 0 || region > 3 || clip < 0 || clip > 3) return 2;
    return table[region][clip];
}

double SOL_point_report_parm(int type, double u0, double u1)
{
    if (type == 1) return u0;
    if (type == 3) return u1;
    return (u0 + u1) / 2;
}

namespace {

// Copies the parameters of a report of `kind` into `out`, each pulled into
// [low, high) by whole periods; answers how many.
int pull_into_period(double* out, int kind, const double* parameters, double low, double high)
{
    const int count = ICC_n_parms_of_kind(kind);
    const double period = high - low;
    // Parameters are pulled one by one, so an interval across the seam comes out with its ends in
    // reverse order: over [0, 10), the pair 8 and 12 becomes 8 and 2.
    for (int i = 0; i < count; ++i) {
        double t = parameters[i];
        if (period > 0) {
            // Over [0, 10), 23 loses floor(2.3) = 2 periods and gives 3, while -4 gains ceil(0.4)
            // = 1 period and gives 6. The loops that follow correct a result that rounding has
            // left just outside.
            if (t >= high) t -= std::floor((t - low) / period) * period;
            if (t < low) t += std::ceil((low - t) / period) * period;
            while (t >= high) t -= period;
            while (t < low) t += period;
        }
        out[i] = t;
    }
    return count;
}

}  // namespace

// Stands in for the caller's handler while a periodic F is searched with its seam moved. `data` is
// the record in the frame of that search, and the wrapped handler's answer is passed back
// unchanged.
int SOL_periodic_handler(void* data, int type, int kind, const double* parameters)
{
    const auto* wrapper = static_cast<const SOL_periodic_data*>(data);
    double pulled[3] = {};
    pull_into_period(pulled, kind, parameters, wrapper->low, wrapper->high);
    return wrapper->handler.callback(wrapper->handler.data, type, kind, pulled);
}

int SOL_periodic_handler_scalar(void* data, int type, int one, int kind, const double* parameters)
{
    const auto* wrapper = static_cast<const SOL_scalar_periodic_data*>(data);
    double pulled[3] = {};
    pull_into_period(pulled, kind, parameters, wrapper->low, wrapper->high);
    return wrapper->handler.callback(wrapper->handler.data, type, one, kind, pulled);
}

// Answers 2 for no zeros, 1 for zero throughout, 3 for a refusal or a handler's answer above 1,
// and 0 otherwise. F is used up: it is clipped, split and joined in place, so the caller must not
// rely on its contents afterwards.
int SOL_bspline_zero_search(const SOL_zero_handler* caller_handler, SOL_bspline_piece* f)
{
    SOL_zero_handler handler = *caller_handler;
    SOL_periodic_data periodic{};
    if (!(std::fabs(span_of_parameters(f)) > RES_relative)) return 3;

    scratch_piece scratch;
    SOL_bspline_piece* lower = nullptr;
    SOL_bspline_piece* upper = nullptr;
    // Both halves are searched even when the lower one answers 3. One half lies in this frame's
    // scratch piece, so it is searched before the frame returns.
    auto search_both = [&] {
        const int low = SOL_bspline_zero_search(&handler, lower);
        const int high = SOL_bspline_zero_search(&handler, upper);
        return combine(low, high);
    };

    // A zero at the seam of a periodic F would be cut in two, so the seam is moved to a place
    // where F is beyond eps. If neither knots nor samples offer such a place, F is taken as zero
    // throughout.
    if (f->knots.start_code == BGE_end_periodic && SOL_end_value_small(f, 0)) {
        interval range{};
        BGE_knots_interval(&range, &f->knots);
        // The record must take the current handler before `handler` is replaced, or the wrapper
        // would call itself. It is needed because the lower part now runs one period on, beyond
        // the original range.
        periodic = {handler, range.low, range.high};
        handler = {&SOL_periodic_handler, &periodic};
        if (!SOL_split_at_knot(&lower, &upper, &scratch.piece, f) &&
            !SOL_split_at_sample(&lower, &upper, &scratch.piece, f, 0, f->knots.n_knots - 1))
            return 1;
        // The seam moves to the split: the upper part, then the lower one
        // period on.
        SOL_bspline_piece_append(f, upper, lower);
        f->knots.start_code = BGE_end_split;
        f->knots.end_code = BGE_end_split;
    }

    int result = 0;
    int iterations = 0;
    bool converged = false;
    bool stuck = false;
    // A piece with several spans and no `user_flag` keeps looping even when converged or past the
    // cap; other pieces stop at either. Within the loop `result` changes only for an empty clip.
    while (result == 0 && ((!BGE_knots_is_bezier_form(&f->knots) && !f->user_flag) ||
                           (!converged && iterations < max_iterations))) {
        interval range{};
        const int code = clip_along_directions(&range, f);
        if (code == BGE_clip_empty) {
            result = 2;
            break;
        }
        bool progress = false;
        // A clip that leaves 80 % or more of the range is passed over in favour of splitting: 10
        // cut to 9 leads to a split, 10 cut to 7 is taken. Once splitting has failed, `stuck` lets
        // weaker clips through.
        const double ratio = (range.high - range.low) / span_of_parameters(f);
        if (!(ratio >= 0.8 && !stuck)) progress = SOL_bspline_piece_restrict(f, code, range);
        if (!progress) {
            int first = 0;
            int last = 0;
            if (!f->work_flag && SOL_split_at_knot(&lower, &upper, &scratch.piece, f)) return search_both();
            // The inner knot range is sampled by itself first. If no sample there is beyond eps,
            // it is reported as a zero interval; a sample beyond eps splits F and both parts are
            // searched.
            if (BGE_knots_inner_range(&first, &last, &f->knots)) {
                if (!SOL_split_at_sample(&lower, &upper, &scratch.piece, f, first, last))
                    return SOL_report_zero_interval(&handler, f, first, last);
                return search_both();
            }
            if (SOL_split_at_sample(&lower, &upper, &scratch.piece, f, 0, f->knots.n_knots - 1)) return search_both();
            stuck = true;
        }
        if (!converged)
            converged = ICC_control_values_near_zero(f->rational, f->dimension, f->vertex_count, f->vertices,
                                                     10 * f->scale);
        ++iterations;
    }
    if (result != 0) return result;

    // Decision by one point: a last clip narrows the range, and its code together with the owned
    // ends selects the parameter to report. Pieces that do not qualify are decided by the squared
    // norm below.
    if (f->user_flag && converged) {
        interval range{};
        const int code = clip_along_directions(&range, f);
        if (code == BGE_clip_empty) return 2;
        const int type = SOL_point_report_type(SOL_region_code(f), code);
        const double t = SOL_point_report_parm(type, range.low, range.high);
        return answer_code(handler.callback(handler.data, type, 1, &t));
    }
    make_piecewise_bezier(f);
    scratch_piece g;
    SOL_squared_norm_function(&g.piece, f);
    return SOL_squared_norm_zeros(&handler, &g.piece);
}

namespace {

// Whether F's data can be searched: degree at least 1, interior
// multiplicities at most the degree, a vertex count that fits the knots,
// positive weights.
bool searchable(bool rational, int dimension, int degree, const BGE_knots& k, int n_values, const double* values)
{
    // The control values must number the sum of the multiplicities less degree + 1: degree 3 with
    // multiplicities 4, 1, 4 needs 9 - 4 = 5. Knots must strictly increase, and the negated
    // comparisons also turn away NaN knots and weights.
    if (degree < 1 || dimension < 1 || k.n_knots < 2) return false;
    int sum = 0;
    for (int i = 0; i < k.n_knots; ++i) {
        if (k.mults[i] < 1 || k.mults[i] > degree + 1) return false;
        if (i > 0 && i + 1 < k.n_knots && k.mults[i] > degree) return false;
        if (i > 0 && !(k.knots[i] > k.knots[i - 1])) return false;
        sum += k.mults[i];
    }
    if (sum - degree - 1 != n_values || n_values < degree + 1) return false;
    if (rational) {
        const int stride = dimension + 1;
        for (int i = 0; i < n_values; ++i)
            if (!(values[i * stride + dimension] > 0)) return false;
    }
    return true;
}

}  // namespace

// Entry point: checks the data, settles the two easy cases from the control values alone, and
// searches only what remains. It gives the same result codes as `SOL_bspline_zero_search`, with 3
// for data that cannot be searched.
int SOL_bspline_zeros(const SOL_zero_handler* handler, double* values, bool rational, int dimension, int degree,
                      int knot_count, const double* knots, const BGE_mult* multiplicities, int n_values,
                      bool periodic, const SOL_zero_tolerance* tolerance)
{
    if (degree < 1 || dimension < 1 || knot_count < 2 || n_values < 1) return 3;
    {
        // These knots are built for the check only and are freed before either outcome. Without
        // multiplicities, `knots` is read as a full list in which repeated knots are written out.
        BGE_knots k{};
        if (multiplicities != nullptr)
            BGE_knots_init(&k, degree, knot_count, knots, multiplicities, periodic);
        else
            BGE_knots_from_full(&k, degree, knot_count, knots, periodic);
        const bool ok = searchable(rational, dimension, degree, k, n_values, values);
        BGE_knots_free(&k);
        if (!ok) return 3;
    }
    const double eps = tolerance->tolerance;
    // Must follow the check above, since it divides by the weights. Data clear of the band answers
    // 2 and data wholly within it answers 1, both without calling the handler.
    if (SOL_bspline_separated(rational, dimension, n_values, values, eps)) return 2;
    if (ICC_control_values_near_zero(rational, dimension, n_values, values, eps)) return 1;
    // Declared before `f` so that it is destroyed after it, as the piece is set up with this
    // array.
    SOL_work_array<30> parameters(n_values);
    scratch_piece f;
    SOL_bspline_piece_init(&f.piece, parameters.get(), rational, dimension, degree, knot_count, knots,
                           multiplicities, n_values, values, periodic, eps, tolerance->points);
    return SOL_bspline_zero_search(handler, &f.piece);
}
