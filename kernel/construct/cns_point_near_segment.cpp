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

bool CNS_pvec_near_segment(vector point, vector start, vector end, double allowance)
{
    return CNS_point_near_segment(point, start, end, allowance);
}
