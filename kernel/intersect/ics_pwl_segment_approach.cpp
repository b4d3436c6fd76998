// Where two straight segments come within a tolerance of each other.
//
// Positions are worked in lengths along each segment's line from its start
// and handed back as fractions of the segment. Invariants:
// - a range handed back lies in [0, 1] with low <= high; a low end below
//   the angular precision is 0 and a high end within it of 1 is 1;
// - the closest-point fractions are given (count 2) only for segments that
//   are not nearly parallel and whose closest points of the lines lie on
//   both segments within `RES_linear`; otherwise both are null (count 1);
// - a false answer leaves the record with null ranges and count 0.
#include "kernel/intersect/ics.h"

#include "kernel/base/null_values.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Below this squared sine the segments count as parallel: their lines have
// no usable closest points.
constexpr double parallel_sine_squared = 1e-6;
// Below this cosine the segments count as perpendicular: the range on the
// second is the feet of the first's range grown by the tolerance.
constexpr double perpendicular_cosine = 0.001;

struct range {
    double low;
    double high;
    bool null;
};

// A range is empty when its high end lies below its low end and the two
// are not equal to the relative rounding tolerance.
range checked(double low, double high)
{
    const bool empty = high < low && !RES_equal_relative(low, high);
    return {low, high, empty};
}

range clipped(double low, double high, double limit) { return checked(std::max(low, 0.0), std::min(high, limit)); }

double length_of(vector v) { return std::sqrt(dot(v, v)); }

// Fractions of the range, sorted, with its ends snapped onto 0 and 1.
void as_fractions(double& low, double& high, range r, double length)
{
    low = r.low / length;
    high = r.high / length;
    if (high < low) std::swap(low, high);
    const double angular = RES_angular();
    if (low < angular) low = 0.0;
    if (high > 1.0 - angular) high = 1.0;
}

}  // namespace

bool ICS__segment_approach(ICS_approach* record, vector p0, vector p1, vector q0, vector q1, double tolerance,
                           const double* length)
{
    *record = {NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, 0, 5};

    const double l1 = (length != nullptr && *length != NULL_DOUBLE) ? *length : length_of(p1 - p0);
    const double l2 = length_of(q1 - q0);
    if (l1 <= RES_relative || l2 <= RES_relative) return false;

    const double t = tolerance;
    const vector u1 = (1.0 / l1) * (p1 - p0);
    const vector u2 = (1.0 / l2) * (q1 - q0);
    double sine = 0.0;
    double c = 0.0;
    MAT_cross_length_and_dot(sine, c, u1, u2);
    const vector w0 = p0 - q0;
    const double angular = RES_angular();

    range first{0, 0, true};
    range second{0, 0, true};
    double closest_1 = NULL_DOUBLE;
    double closest_2 = NULL_DOUBLE;

    if (sine * sine < parallel_sine_squared) {
        // Nearly parallel: the overlap of the projections, widened by the
        // half-chord of the tolerance circle at the lines' distance.
        const vector across = w0 - dot(w0, u2) * u2;
        const double d = length_of(across);
        if (d > t) return false;
        const double w = std::sqrt(std::max(t * t - d * d, 0.0));
        double a = dot(q0 - p0, u1);
        double b = dot(q1 - p0, u1);
        if (b < a) std::swap(a, b);
        first = clipped(a - w, b + w, l1);
        a = dot(w0, u2);
        b = dot(p1 - q0, u2);
        if (b < a) std::swap(a, b);
        second = clipped(a - w, b + w, l2);
        if (first.null || second.null) return false;
    } else {
        const double sine_squared = sine * sine;
        const double s = (dot(w0, u2) * c - dot(w0, u1)) / sine_squared;
        const double r = dot(w0, u2) + s * c;
        const double d = length_of(w0 + s * u1 - r * u2);
        if (d >= t) return false;
        const double h = std::sqrt(t * t - d * d) / sine;
        const double q0_foot = std::min(r - h * c, r + h * c);
        const double q1_foot = std::max(r - h * c, r + h * c);

        if (std::fabs(c) < perpendicular_cosine) {
            first = clipped(s - h, s + h, l1);
            second = clipped(q0_foot - t, q1_foot + t, l2);
            if (first.null || second.null) return false;
        } else {
            // m maps a position on the first line to its foot on the second.
            const auto m = [&](double x) { return r + (x - s) * c; };
            const auto m_inverse = [&](double y) { return s + (y - r) / c; };
            first = clipped(s - h, s + h, l1);
            if (!first.null) {
                double y0 = 0.0;
                double y1 = 0.0;
                if (first.high - first.low <= angular) {
                    // A point-like range maps to the foot of that point.
                    y0 = y1 = m(0.5 * (first.low + first.high));
                } else {
                    y0 = std::min(m(first.low), m(first.high));
                    y1 = std::max(m(first.low), m(first.high));
                }
                const range image = checked(std::max(y0, -t), std::min(y1, l2 + t));
                if (image.null) {
                    first.null = true;
                } else {
                    double x0 = 0.0;
                    double x1 = 0.0;
                    if (image.high - image.low <= angular) {
                        x0 = x1 = m_inverse(0.5 * (image.low + image.high));
                    } else {
                        x0 = std::min(m_inverse(image.low), m_inverse(image.high));
                        x1 = std::max(m_inverse(image.low), m_inverse(image.high));
                    }
                    first = clipped(x0, x1, l1);
                    if (!first.null) {
                        second = clipped(y0, y1, l2);
                        if (second.null) {
                            const double end = y0 > l2 ? l2 : 0.0;
                            second = {end, end, false};
                        }
                    }
                }
            }
        }

        const double f1 = s / l1;
        const double f2 = r / l2;
        const double slack = RES_linear();
        if (f1 >= -slack && f1 <= 1.0 + slack && f2 >= -slack && f2 <= 1.0 + slack) {
            closest_1 = f1;
            closest_2 = f2;
        }
        if (first.null) {
            if (closest_1 == NULL_DOUBLE) return false;
            first = {s, s, false};
            second = {r, r, false};
        }
    }

    as_fractions(record->low_1, record->high_1, first, l1);
    as_fractions(record->low_2, record->high_2, second, l2);
    record->closest_1 = closest_1;
    record->closest_2 = closest_2;
    record->count = closest_1 == NULL_DOUBLE ? 1 : 2;
    return true;
}
