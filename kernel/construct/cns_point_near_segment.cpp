// CNS_POINT_NEAR_SEGMENT: whether a point lies within a half-width of a
// line segment, the ends allowed `RES_linear` of slack.
//
// A segment whose ends coincide is a point: the test is then the distance
// to that point, never a division by its zero length.
#include "kernel/construct/cns.h"

#include "kernel/maths/res.h"

#include <cmath>

bool CNS_point_near_segment(vector point, vector a, vector b, double w)
{
    const double R = RES_linear();
    const vector chord = b - a;
    const double length = std::sqrt(dot(chord, chord));
    if (length <= 0.0) {
        const vector d = point - a;
        return std::sqrt(dot(d, d)) < w + 2.0 * R;
    }
    const vector u = (1.0 / length) * chord;
    const double along = dot(point - a, u);
    const vector foot = a + along * u;
    const vector off = point - foot;
    if (!(std::sqrt(dot(off, off)) < 2.0 * R + w)) return false;
    return along >= -R && length - along >= -R;
}

namespace {

// A coordinate difference below 1e-18 in magnitude counts as 0.
vector snapped_difference(vector p, vector q)
{
    const vector d = p - q;
    const auto snap = [](double x) { return std::fabs(x) < RES_small ? 0.0 : x; };
    return {snap(d.x), snap(d.y), snap(d.z)};
}

}  // namespace

// The hull tests' form: as above, with coordinate differences below 1e-18
// counted as 0 before they are squared, as in every hull distance test.
bool CNS_pvec_near_segment(vector point, vector start, vector end, double allowance)
{
    const double R = RES_linear();
    const vector chord = snapped_difference(end, start);
    const double length = std::sqrt(dot(chord, chord));
    if (length <= 0.0) {
        const vector d = snapped_difference(point, start);
        return std::sqrt(dot(d, d)) < allowance + 2.0 * R;
    }
    const vector n = (1.0 / length) * chord;
    const double along = dot(snapped_difference(point, start), n);
    const vector foot = start + along * n;
    const vector off = snapped_difference(point, foot);
    if (!(std::sqrt(dot(off, off)) < allowance + 2.0 * R)) return false;
    if (along < -R) return false;
    const double beyond = length - along;
    return std::fabs(beyond) <= R || beyond > 0.0;
}
