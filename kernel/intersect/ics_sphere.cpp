// A line against a sphere, in closed form over the whole line.
#include "kernel/intersect/ics_results.h"

#include "kernel/maths/res.h"

#include <cmath>

// Drops a perpendicular from the centre onto the line at F and steps half a chord along d either
// way, so the direction must be a unit vector. With R = 10 and F 6 from the centre, N = 64 and the
// hits are F + 8 d and F - 8 d.
ICS_intersect_t ICS__line_sphere(ICS_results* results, cvec* start, cvec*, node* sphere_node)
{
    auto* line = reinterpret_cast<LINE_s*>(start->curve);
    auto* sphere = reinterpret_cast<SPHERE_s*>(sphere_node);
    const vector d = line->direction, C = sphere->centre;
    const double R = sphere->radius;
    const vector F = line->pvec + dot(C - line->pvec, d) * d;
    const vector off = F - C;
    const double N = R * R - dot(off, off);
    ICS_result_writer writer = ICS__writer(results);
    // N is (R - b)(R + b) for a distance b, about 2R(R - b) near tangency, so this tests |R - b|
    // against the linear tolerance.
    if (2 * RES_linear() * R > std::fabs(N)) {
        ICS__append_point(&writer, start->curve, sphere_node, F, NULL_DOUBLE,
                          sphere->sense == '+' ? ICS_touch_front : ICS_touch_back, 0);
        return writer.code;
    }
    if (N < 0) return ICS_nointersection;
    const double s = std::sqrt(N);
    const bool same = line->sense == sphere->sense;
    // The line leaves the ball at F + s d.
    ICS__append_point(&writer, start->curve, sphere_node, F + s * d, NULL_DOUBLE,
                      same ? ICS_back_to_front : ICS_front_to_back, 0);
    ICS__append_point(&writer, start->curve, sphere_node, F - s * d, NULL_DOUBLE,
                      same ? ICS_front_to_back : ICS_back_to_front, 0);
    return writer.code;
}
