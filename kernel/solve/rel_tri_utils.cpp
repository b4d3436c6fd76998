// Projections of a point onto a triangle, a segment and a fan of four
// triangles, interpolating two values (such as surface parameters) at the
// nearest point, and the bounded stepping of parameters within the ends
// of a parameter space.
//
// Invariants:
// - the best squared distance only decreases: a candidate replaces the
//   outputs only when strictly nearer;
// - a degenerate triangle is treated as the segment through its distinct
//   vertices, a degenerate segment as its start point.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"
#include "kernel/maths/res.h"

#include <cmath>

// Finds the point of a segment, triangle or four-triangle fan nearest to a target, and keeps
// stepped parameters within their ends. The projections share the caller's u, v and best: the fan
// calls the triangle, which solves for an interior point or hands edges to the segment routine, so
// best must hold a limit before the first call. Separately, REL_step_within_bounds asks
// REL_bound_crossed about each parameter, then shortens, snaps or takes the step.
void proj_onto_segment(double* u, double* v, double* best, vector point, vector segment, double u_start,
                       double v_start, double u_end, double v_end)
{
    const double w = dot(segment, segment);
    const double D = dot(point, point);
    const double k = dot(segment, point);
    if (w > RES_linear_squared() && k > 0.0) {
        if (w <= k) {
            const vector d = point - segment;
            const double dist2 = dot(d, d);
            if (dist2 < *best) {
                *best = dist2;
                *u = u_end;
                *v = v_end;
            }
            return;
        }
        const double lambda = k / w;
        // Pythagoras at the foot of the perpendicular; rounding can leave this slightly below
        // zero, which proj_onto_triangle corrects at its end.
        const double dist2 = D - k * lambda;
        if (dist2 < *best) {
            *best = dist2;
            *u = u_start + lambda * (u_end - u_start);
            *v = v_start + lambda * (v_end - v_start);
        }
        return;
    }
    if (D < *best) {
        *best = D;
        *u = u_start;
        *v = v_start;
    }
}

// Returns 0 for a proper triangle, else the edge that spans a degenerate one: 1 joins the first
// and second vertices, 2 the first and third, 3 the second and third. l1, l2 and l3 are the
// squared lengths of e1, e2 and e3.
int classify_triangle(vector e1, vector e2, vector e3, double l1, double l2, double l3)
{
    const double res2 = RES_linear_squared();
    const double b = dot(e1, e2);
    const double l = dot(e3, e1);
    if (l2 <= res2 || l3 <= res2) return 1;
    if (l1 <= res2) return 2;
    // The left side is the squared distance of the third vertex from the line of e1; b then tells
    // which vertex lies between the others. For e1 = (1,0,0) and e2 = (3,0,0), b is 3 and l1 is 1,
    // so the second vertex is in the middle and the result is 2.
    if (l2 - b * b / l1 <= res2) return b <= 0.0 ? 3 : (l1 <= b ? 2 : 1);
    if (l1 - b * b / l2 <= res2) return b <= 0.0 ? 3 : (l2 > b ? 2 : 1);
    if (l1 - l * l / l3 <= res2) return l >= 0.0 ? 2 : (l3 > -l ? 3 : 1);
    return 0;
}

void proj_onto_triangle(double* u, double* v, double* best, vector p, vector e1, vector e2, double u0, double u1,
                        double u2, double v0, double v1, double v2)
{
    const vector e3 = e2 - e1;
    const auto edge01 = [&] { proj_onto_segment(u, v, best, p, e1, u0, v0, u1, v1); };
    const auto edge02 = [&] { proj_onto_segment(u, v, best, p, e2, u0, v0, u2, v2); };
    const auto edge12 = [&] { proj_onto_segment(u, v, best, p - e1, e3, u1, v1, u2, v2); };
    const int code = classify_triangle(e1, e2, e3, dot(e1, e1), dot(e2, e2), dot(e3, e3));
    switch (code) {
    case 0: {
        const double a = dot(e1, e1), b = dot(e1, e2), c = dot(e2, e2);
        const double den = a * c - b * b;
        const double pe1 = dot(p, e1), pe2 = dot(p, e2);
        const double s = (pe1 * c - pe2 * b) / den;
        const double t = (pe2 * a - pe1 * b) / den;
        // s, t and w weight the second, third and first vertices. A weight not above zero puts the
        // foot on or beyond the edge opposite its vertex, so only such edges are tried.
        const double w = 1.0 - s - t;
        if (s > 0.0 && t <= 0.0) {
            edge01();
            if (w <= 0.0) edge12();
        } else if (s > 0.0 && t > 0.0 && w > 0.0) {
            const vector d = p - s * e1 - t * e2;
            const double dist2 = dot(d, d);
            if (dist2 < *best) {
                *u = w * u0 + s * u1 + t * u2;
                *v = w * v0 + s * v1 + t * v2;
                *best = dist2;
            }
        } else if (s > 0.0) {
            edge12();
        } else {
            edge02();
            if (t <= 0.0)
                edge01();
            else if (w <= 0.0)
                edge12();
        }
        break;
    }
    case 1: edge01(); break;
    case 2: edge02(); break;
    case 3: edge12(); break;
    default:
        ERR_report("REL", "REL_TRI_UTILS", "proj_onto_triangle", ERR_mild_internal, 0, "Unrecognised return");
        break;
    }
    if (*best < 0.0) *best = 0.0;
}

void proj_onto_quad_fan(double* u, double* v, double* best, vector centre, double u_centre, double v_centre,
                        const REL_fan_corner corners[4], vector target)
{
    const vector p = target - centre;
    const double behind = -RES_linear_squared();
    for (int h = 0; h < 4; ++h) {
        const int m = (h + 1) % 4;
        const vector eh = corners[h].pvec - centre;
        const vector em = corners[m].pvec - centre;
        // With both corners behind the centre as seen towards the target, no point of this
        // triangle is nearer than the centre.
        if (dot(eh, p) < behind && dot(em, p) < behind) continue;
        proj_onto_triangle(u, v, best, p, eh, em, u_centre, corners[h].u, corners[m].u, v_centre, corners[h].v,
                           corners[m].v);
    }
}

// A null pointer or NULL_DOUBLE means no limit on that side. With limits 0 and 1, 1.5 becomes 1
// and gives true, while 1 stays and gives false.
bool REL_clamp_to_interval(double* value, const double* low, const double* high)
{
    if (low != nullptr && *low != NULL_DOUBLE && *low > *value) {
        *value = *low;
        return true;
    }
    if (high != nullptr && *high != NULL_DOUBLE && *high < *value) {
        *value = *high;
        return true;
    }
    return false;
}

// An end of class 3 always stops a parameter, one of class 1 only when hard is set. A trial
// exactly on an end has not crossed it.
bool REL_bound_crossed(double* bound, double trial, const REL_parm_ends* ends, bool hard)
{
    const bool start_hard = ends->start_class == 3 || (hard && ends->start_class == 1);
    if (start_hard && ends->range.low != NULL_DOUBLE && trial < ends->range.low) {
        *bound = ends->range.low;
        return true;
    }
    const bool end_hard = ends->end_class == 3 || (hard && ends->end_class == 1);
    if (end_hard && ends->range.high != NULL_DOUBLE && trial > ends->range.high) {
        *bound = ends->range.high;
        return true;
    }
    *bound = NULL_DOUBLE;
    return false;
}

// Returns 2 for the full step, 1 when crossed parameters were put on their bounds, 0 when the step
// was shortened. The first loop only decides, so every test sees the old values.
int REL_step_within_bounds(char* flags, double* values, const REL_parm_ends* ends, const double* scales,
                           const double* step, int count, bool hard)
{
    if (count <= 0) return 2;
    const double res = RES_linear();
    bool truncate = false;
    bool snap = false;
    int limiting = -1;
    double fraction = 0.0;
    double bounds[REL_max_unknowns];
    bool crossed[REL_max_unknowns];
    const int n = count < REL_max_unknowns ? count : REL_max_unknowns;
    for (int i = 0; i < n; ++i) {
        const double trial = values[i] + step[i];
        flags[i] = 0;
        crossed[i] = REL_bound_crossed(&bounds[i], trial, &ends[i], hard);
        if (!crossed[i]) continue;
        if (std::fabs((bounds[i] - trial) * scales[i]) <= res) {
            snap = true;
        } else if (std::fabs(step[i]) > res) {
            truncate = true;
            flags[i] = step[i] > 0.0 ? 'H' : 'L';
            // The share of the step that reaches the bound; the smallest share is applied to all
            // parameters. From 0.8 with step 0.4 and bound 1 it is 0.5, so another parameter with
            // step 0.2 moves 0.1.
            const double f = std::fabs((bounds[i] - values[i]) / step[i]);
            if (limiting < 0 || f < fraction) {
                limiting = i;
                fraction = f;
            }
        } else {
            snap = true;
        }
    }
    if (truncate) {
        // A value already outside its bound can give a share above 1, hence the cap.
        const double scale = fraction < 1.0 ? fraction : 1.0;
        for (int i = 0; i < n; ++i) values[i] = i == limiting ? bounds[i] : values[i] + scale * step[i];
        return 0;
    }
    if (snap) {
        for (int i = 0; i < n; ++i) values[i] = crossed[i] ? bounds[i] : values[i] + step[i];
        return 1;
    }
    for (int i = 0; i < n; ++i) values[i] += step[i];
    return 2;
}
