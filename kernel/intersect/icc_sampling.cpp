// The order in which samples of a range are taken (from the middle
// outwards), the number of parameters of each kind of sampled problem, the
// tests that the control values of a B-spline vanish or keep clear of zero
// within a tolerance, and the search for the zeros of a B-spline function
// of one parameter.
//
// The zero search clips the control polygon against the band from minus to
// plus the tolerance and splits the function where clipping stalls: at an
// interior knot where it is clear of zero first, inside its spans
// otherwise. Invariants: the small tests have no memory and no state; the
// search never changes the caller's handler record (a periodic function
// wraps the search's own copy, whose data lives in the frame of the call
// that turned the function), and its spare pieces are freed on every way
// out.
#include "kernel/intersect/icc.h"

#include "kernel/intersect/sol.h"

#include <cmath>

int ICC_centre_out_index(int n, int k)
{
    const int middle = n / 2;
    return k % 2 == 0 ? middle + k / 2 : middle - (k + 1) / 2;
}

int ICC_n_parms_of_kind(int kind)
{
    switch (kind) {
    case 1: return 1;
    case 2: return 3;
    case 3: return 2;
    default: return 0;
    }
}

bool ICC_control_values_near_zero(bool rational, int d, int n, const double* values, double tolerance)
{
    const int stride = d + (rational ? 1 : 0);
    for (int i = 0; i < n; ++i) {
        const double* point = values + i * stride;
        const double weight = rational ? point[d] : 1.0;
        if (d == 1) {
            if (!(std::fabs(point[0] / weight) <= tolerance)) return false;
        } else {
            double sum = 0.0;
            for (int c = 0; c < d; ++c) sum += point[c] * point[c];
            if (!(sum / (weight * weight) <= tolerance * tolerance)) return false;
        }
    }
    return true;
}

bool ICC_control_values_clear_of_zero(bool rational, int n, const double* values, double tolerance)
{
    const int stride = rational ? 2 : 1;
    bool at_most = false;   // a value at most the tolerance was seen
    bool at_least = false;  // a value at least minus the tolerance was seen
    const auto look = [&](int i) {
        const double v = values[i * stride] / (rational ? values[i * stride + 1] : 1.0);
        if (!(v > tolerance)) at_most = true;
        if (!(v < -tolerance)) at_least = true;
        return at_most && at_least;
    };
    if (n < 1) return true;
    // The ends first: a function that reaches the band usually does so there.
    if (look(0) || look(n - 1)) return false;
    for (int i = 1; i < n - 1; ++i)
        if (look(i)) return false;
    return true;
}

namespace {

// Spare pieces of one search call, freed however it ends.
struct spare_piece {
    SOL_bspline_piece piece{};
    spare_piece() = default;
    spare_piece(const spare_piece&) = delete;
    spare_piece& operator=(const spare_piece&) = delete;
    ~spare_piece() { SOL_bspline_piece_free(&piece); }
};

constexpr int max_passes = 20;

// The combined answer of the two parts of a split.
int combine(int earlier, int later)
{
    if (earlier == 3 || later == 3) return 3;
    if (earlier == 0 || later == 0) return 0;
    if (earlier == later) return earlier;
    return 0;
}

// The value of the one-valued piece at x of span `span` (divided by the
// weight when rational): the first control value of a copy cut at x.
double value_at(const SOL_bspline_piece* f, double x, int span)
{
    spare_piece copy;
    SOL_bspline_piece_copy(&copy.piece, f);
    SOL_bspline_piece_split(nullptr, &copy.piece, x, span, 0);
    const double* first = copy.piece.vertices;
    return f->rational ? first[0] / first[1] : first[0];
}

// Splits the piece at the first sample inside the spans from distinct knot
// `first` to distinct knot `last` where its value lies beyond the
// tolerance: the fractions k / (2 degree) of a span, k = 1 to
// 2 degree - 1, taken from the middle outwards, each over the spans from
// the middle outwards. The earlier part goes to the spare piece, the later
// stays in the piece. False when no sample lies beyond.
bool split_in_spans(SOL_bspline_piece** earlier, SOL_bspline_piece** later, SOL_bspline_piece* spare,
                    SOL_bspline_piece* f, int first, int last)
{
    const int d = f->knots.degree;
    const int spans = last - first;
    for (int a = 0; a < 2 * d - 1; ++a) {
        const double fraction = (ICC_centre_out_index(2 * d - 1, a) + 1) / (2.0 * d);
        for (int b = 0; b < spans; ++b) {
            const int span = first + ICC_centre_out_index(spans, b);
            const double x = (1 - fraction) * f->knots.knots[span] + fraction * f->knots.knots[span + 1];
            const double v = value_at(f, x, span);
            if (!(v * v > f->scale_squared)) continue;
            SOL_bspline_piece_split(spare, f, x, span, 0);
            *earlier = spare;
            *later = f;
            return true;
        }
    }
    return false;
}

// The control values of the piece, one per control point (divided by the
// weights when rational), for the clip.
void clip_values(double* out, const SOL_bspline_piece* f)
{
    for (int i = 0; i < f->vertex_count; ++i) {
        const double* v = f->vertices + i * f->stride;
        out[i] = f->rational ? v[0] / v[1] : v[0];
    }
}

}  // namespace

int ICC_bspline_piece_zeros(const SOL_scalar_zero_handler* caller_handler, SOL_bspline_piece* f)
{
    SOL_scalar_zero_handler handler = *caller_handler;
    SOL_scalar_periodic_data periodic{};
    const double t = f->scale;
    spare_piece spare;
    SOL_bspline_piece* earlier = nullptr;
    SOL_bspline_piece* later = nullptr;
    const auto search_both = [&] {
        const int a = ICC_bspline_piece_zeros(&handler, earlier);
        const int b = ICC_bspline_piece_zeros(&handler, later);
        return combine(a, b);
    };

    // A periodic function that is near zero at its seam is turned so that
    // its seam lies where it is clear of zero; the parameters reported are
    // pulled back into its period.
    if (f->knots.start_code == BGE_end_periodic && SOL_end_value_small(f, 0)) {
        interval range{};
        BGE_knots_interval(&range, &f->knots);
        periodic = {handler, range.low, range.high};
        handler = {&SOL_periodic_handler_scalar, &periodic};
        if (!SOL_split_at_knot(&earlier, &later, &spare.piece, f) &&
            !split_in_spans(&earlier, &later, &spare.piece, f, 0, f->knots.n_knots - 1))
            return 2;
        SOL_bspline_piece_append(f, later, earlier);
        f->knots.start_code = BGE_end_split;
        f->knots.end_code = BGE_end_split;
    }

    bool flat = false;
    bool split_failed = false;
    for (int pass = 0; pass < max_passes && !flat; ++pass) {
        interval range{};
        bool ok = true;
        int code = BGE_clip_none;
        {
            SOL_work_array<30> values(f->vertex_count);
            clip_values(values.get(), f);
            code = BGE_clip_to_band(&range, &ok, f->knots.degree, f->vertex_count, f->vertex_parameters, values.get(),
                                    -t, t);
        }
        if (code == BGE_clip_empty) return 2;
        if (ICC_control_values_near_zero(f->rational, 1, f->vertex_count, f->vertices, 10 * t)) {
            flat = true;
            continue;
        }
        const double whole = f->vertex_parameters[f->vertex_count - 1] - f->vertex_parameters[0];
        const double r = (range.high - range.low) / whole;
        if ((r < 0.8 || split_failed) && SOL_bspline_piece_restrict(f, code, range)) continue;
        // Clipping stalls: split, at a knot clear of zero first.
        if (!f->work_flag && SOL_split_at_knot(&earlier, &later, &spare.piece, f)) return search_both();
        int first = 0, last = 0;
        if (BGE_knots_inner_range(&first, &last, &f->knots)) {
            if (split_in_spans(&earlier, &later, &spare.piece, f, first, last)) return search_both();
            return SOL_report_zero_interval_scalar(&handler, f, first, last);
        }
        if (split_in_spans(&earlier, &later, &spare.piece, f, 0, f->knots.n_knots - 1)) return search_both();
        split_failed = true;
    }

    // Flat, or out of passes: a run over the inner knots when the function
    // lies within the tolerance there.
    int first = 0, last = 0;
    if (!BGE_knots_inner_range(&first, &last, &f->knots)) return 0;
    spare_piece copy;
    SOL_bspline_piece_copy(&copy.piece, f);
    SOL_bspline_piece_split(nullptr, &copy.piece, NULL_DOUBLE, last, 1);
    SOL_bspline_piece_split(nullptr, &copy.piece, NULL_DOUBLE, first, 0);
    if (ICC_control_values_near_zero(f->rational, 1, copy.piece.vertex_count, copy.piece.vertices, t))
        return SOL_report_zero_interval_scalar(&handler, f, first, last);
    return 0;
}

int ICC_bspline_function_zeros(const SOL_scalar_zero_handler* handler, double* values, bool rational, int degree,
                               int n_knots, const double* knots, const std::int16_t* multiplicities, int n,
                               bool periodic, const SOL_zero_tolerance* tolerance)
{
    const double t = tolerance->tolerance;
    if (ICC_control_values_clear_of_zero(rational, n, values, t)) return 2;
    if (ICC_control_values_near_zero(rational, 1, n, values, t)) return 1;
    double local[30];
    spare_piece f;
    SOL_bspline_piece_init(&f.piece, n <= 30 ? local : nullptr, rational, 1, degree, n_knots, knots, multiplicities, n,
                           values, periodic, t, tolerance->points);
    return ICC_bspline_piece_zeros(handler, &f.piece);
}
