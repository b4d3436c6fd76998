// Clipping the parameter range of a scalar B-spline function to a band of
// values. The function is given by its control polygon: values at
// non-decreasing parameters (the Greville abscissae). By the convex-hull
// property each span lies in the hull of its degree + 1 control points, so
// the function can lie in [lo, hi] only where some local hull does; the clip
// walks the lower or upper hull from each end to its first crossing of the
// band's near bound.
//
// A clip is taken only when it moves an end by more than 1 % of the range and
// by more than the relative rounding tolerance; otherwise the end stays.
// Memory: none is taken; the hull walk keeps its list on the stack for up to
// 64 points and in workspace beyond.
#include "kernel/construct/bge.h"

#include "kernel/maths/res.h"

#include <cmath>

namespace {

// The hull walk's list of point indices: on the stack up to 64 points, a
// workspace block of the current frame beyond, released on every return.
class index_list {
public:
    explicit index_list(int count)
        : data_(count <= local_size ? local_
                                    : static_cast<int*>(DS_alloc(static_cast<int>(sizeof(int)) * count, 2, nullptr)))
    {
    }
    ~index_list()
    {
        if (data_ != local_) DS_free(data_);
    }
    index_list(const index_list&) = delete;
    index_list& operator=(const index_list&) = delete;
    int& operator[](int i) { return data_[i]; }

private:
    static constexpr int local_size = 64;
    int local_[local_size];
    int* data_;
};

constexpr int below_band = 0;
constexpr int in_band = 1;
constexpr int above_band = 2;

int band_class(double v, double lo, double hi) { return v < lo ? below_band : (v > hi ? above_band : in_band); }

// The first index, walking from the start (side 0) or the end (side 1),
// whose class differs from that of the end value; NULL_INT when none does.
int first_class_change(int count, const double* values, double lo, double hi, int side)
{
    if (side == 0) {
        const int e = band_class(values[0], lo, hi);
        for (int i = 1; i < count; ++i)
            if (band_class(values[i], lo, hi) != e) return i;
    } else {
        const int e = band_class(values[count - 1], lo, hi);
        for (int i = count - 2; i >= 0; --i)
            if (band_class(values[i], lo, hi) != e) return i;
    }
    return NULL_INT;
}

// The index of the first largest (want_maximum) or first smallest value
// among first ... last.
int extreme_value_index(int first, int last, const double* values, bool want_maximum)
{
    int best = first;
    for (int i = first + 1; i <= last; ++i)
        if (want_maximum ? values[i] > values[best] : values[i] < values[best]) best = i;
    return best;
}

// Where the convex hull of the points (p[i], v[i]), on its side facing x,
// first reaches x walking from the start (side 0) or the end (side 1). False
// when a hull edge is too steep to intersect.
bool hull_crossing(double* out, int count, const double* p, const double* v, double x, int side)
{
    const double tol = RES_relative * std::fabs(x);
    auto level = [&](double value) { return value > x + tol ? above_band : (value < x - tol ? below_band : in_band); };

    // The points still in play, in walking order; s is list[first], r list[last].
    index_list list(count);
    for (int i = 0; i < count; ++i) list[i] = side == 0 ? i : count - 1 - i;
    int first = 0;
    int last = count - 1;
    // Each round drops a point or narrows [first, last], so `count` rounds
    // end every walk over finite values; a value that is not (a gap of
    // overflowed parameters, a NaN) fails the crossing.
    for (int round = 0; round <= count; ++round) {
        const int s = list[first];
        const int r = list[last];
        if (level(v[s]) == in_band) {
            *out = p[s];
            return true;
        }
        const double delta = p[r] - p[s];
        if (std::fabs(delta) <= 1.0 &&
            (std::fabs(v[s]) >= RES_huge * std::fabs(delta) || std::fabs(v[r]) >= RES_huge * std::fabs(delta)))
            return false;
        if (last - first <= 1) {
            const double a = v[r] - x;
            const double b = v[s] - x;
            *out = (a * p[s] - b * p[r]) / (a - b);
            return true;
        }
        // Keep the points beyond the chord on the side facing x; t is the
        // furthest of them.
        const bool from_above = v[s] > x;
        int kept = first + 1;
        int t_position = -1;
        double t_gap = 0.0;
        for (int k = first + 1; k < last; ++k) {
            const int o = list[k];
            const double chord = v[s] * (p[r] - p[o]) / delta + v[r] * (p[o] - p[s]) / delta;
            const double gap = from_above ? chord - v[o] : v[o] - chord;
            if (!std::isfinite(gap)) return false;
            if (gap <= 0.0) continue;
            list[kept] = o;
            if (gap > t_gap) {
                t_gap = gap;
                t_position = kept;
            }
            ++kept;
        }
        list[kept] = r;
        last = kept;
        if (t_position < 0) continue;  // s and r are neighbours now
        const int t = list[t_position];
        const int t_level = level(v[t]);
        if (t_level == in_band) {
            *out = p[t];
            return true;
        }
        if (t_level == level(v[s]))
            first = t_position;
        else
            last = t_position;
    }
    return false;
}

// Clips one end of the polygon: side 0 the start, side 1 the end. Answers 0
// (the bound is that end's parameter), 1 or 2 (that side clipped) or 4
// (no value reaches the band: a null bound); on a failed crossing `ok` is
// false and the answer 0.
int clip_one_side(double* bound, bool* ok, int degree, int count, const double* p, const double* v, double lo,
                  double hi, int side)
{
    const int end = side == 0 ? 0 : count - 1;
    const int e = band_class(v[end], lo, hi);
    *ok = true;
    if (e == in_band) {
        *bound = p[end];
        return BGE_clip_none;
    }
    const int f = first_class_change(count, v, lo, hi, side);
    if (f == NULL_INT) {
        *bound = NULL_DOUBLE;
        return BGE_clip_empty;
    }
    const double x = e == above_band ? hi : lo;
    const bool want_maximum = e == below_band;
    int g = 0;
    int h = 0;
    if (side == 0) {
        g = std::max(0, f - degree);
        h = extreme_value_index(f, std::min(count - 1, f + degree - 1), v, want_maximum);
    } else {
        g = extreme_value_index(std::max(0, f - degree + 1), f, v, want_maximum);
        h = std::min(f + degree, count - 1);
    }
    double t = p[f];
    const int run = degree + 1;
    if (h - g + 1 > run) {
        for (int k = g; k + run - 1 <= h; ++k) {
            double crossing = 0.0;
            if (!hull_crossing(&crossing, run, p + k, v + k, x, side)) {
                *ok = false;
                *bound = NULL_DOUBLE;
                return BGE_clip_none;
            }
            if (side == 0 ? crossing < t : crossing > t) t = crossing;
        }
    } else if (!hull_crossing(&t, h - g + 1, p + g, v + g, x, side)) {
        *ok = false;
        *bound = NULL_DOUBLE;
        return BGE_clip_none;
    }
    const double p_start = p[0];
    const double p_end = p[count - 1];
    const bool far_enough = side == 0 ? t > 0.01 * p_end + 0.99 * p_start : t < 0.99 * p_end + 0.01 * p_start;
    if (far_enough && !RES_equal_relative(t, p[end])) {
        *bound = t;
        return side == 0 ? BGE_clip_start : BGE_clip_end;
    }
    *bound = p[end];
    return BGE_clip_none;
}

int combine(int start, int end)
{
    if (end == BGE_clip_end) return start == BGE_clip_start ? BGE_clip_both : BGE_clip_end;
    return start;
}

}  // namespace

int BGE_clip_to_band(interval* out, bool* ok, int degree, int count, const double* parameters,
                     const double* values, double lo, double hi)
{
    *out = null_interval;
    const int start = clip_one_side(&out->low, ok, degree, count, parameters, values, lo, hi, 0);
    if (start == BGE_clip_empty || !*ok) return start;
    const int end = clip_one_side(&out->high, ok, degree, count, parameters, values, lo, hi, 1);
    return combine(start, end);
}

// The function can reach the band at an end only when its upper envelope is
// not below lo and its lower envelope not above hi there. So an end whose
// upper value lies below lo is clipped on the upper envelope, one whose
// lower value lies above hi on the lower envelope; any other end stays.
int BGE_clip_envelope_to_band(interval* out, int degree, int count, const double* parameters,
                              const double* upper, const double* lower, double lo, double hi)
{
    *out = null_interval;
    bool ok = true;
    auto clip_end = [&](double* bound, int side) {
        const int end = side == 0 ? 0 : count - 1;
        if (upper[end] < lo) return clip_one_side(bound, &ok, degree, count, parameters, upper, lo, hi, side);
        if (lower[end] > hi) return clip_one_side(bound, &ok, degree, count, parameters, lower, lo, hi, side);
        *bound = parameters[end];
        return BGE_clip_none;
    };
    const int start = clip_end(&out->low, 0);
    if (start == BGE_clip_empty) return start;
    const int end = clip_end(&out->high, 1);
    return combine(start, end);
}

int band_position(double* distance, const BGE_plane_band* band, const vector& point, double tol_below,
                  double tol_above)
{
    const double s = dot(point - band->origin, band->normal);
    int position = 2;
    if (band->low != NULL_DOUBLE && s <= band->low + tol_below)
        position = s >= band->low - tol_below ? 1 : 0;
    else if (band->high != NULL_DOUBLE && s >= band->high - tol_above)
        position = s <= band->high + tol_above ? 3 : 0;
    *distance = position == 0 ? NULL_DOUBLE : s;
    return position;
}
