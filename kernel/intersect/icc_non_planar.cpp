// Lines, circles and ellipses that do not share a plane, and the test of
// whether two conics do. Each conic is cut with the other's plane; the
// points that both cuts agree on are the meeting points. Where candidates
// lie too close to be told apart the case answers 4 and the general method
// decides.
//
// Invariants: nothing unwinds; the temporary plane of the coplanarity test
// is freed on every path; the only report is the warning of an ambiguous
// pair of conics.
#include "kernel/intersect/icc.h"

#include "kernel/base/err.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "ICC";
constexpr const char* file_label = "ICC_NON_PLANAR";

double snapped(double d) { return std::fabs(d) < RES_small ? 0.0 : d; }

// Component differences below `RES_small` count as zero before squaring, so rounding noise adds
// nothing to the gap. The result is squared and must be compared with a squared tolerance.
double squared_gap(vector p, vector q)
{
    const double dx = snapped(p.x - q.x), dy = snapped(p.y - q.y), dz = snapped(p.z - q.z);
    return dx * dx + dy * dy + dz * dz;
}

bool coincide(vector p, vector q) { return squared_gap(p, q) <= RES_linear_squared(); }

// Any node that is not a circle is read as an ellipse here and in the two helpers below, so
// callers must pass one or the other; a line would be read through the wrong layout.
vector normal_of(node* conic)
{
    return DS_node_type(conic) == CIRCLE_nt ? reinterpret_cast<const CIRCLE_s*>(conic)->normal
                                            : reinterpret_cast<const ELLIPSE_s*>(conic)->normal;
}

vector centre_of(node* conic)
{
    return DS_node_type(conic) == CIRCLE_nt ? reinterpret_cast<const CIRCLE_s*>(conic)->centre
                                            : reinterpret_cast<const ELLIPSE_s*>(conic)->centre;
}

double largest_radius(node* conic)
{
    if (DS_node_type(conic) == CIRCLE_nt) return reinterpret_cast<const CIRCLE_s*>(conic)->radius;
    const auto* e = reinterpret_cast<const ELLIPSE_s*>(conic);
    return std::fmax(e->major_radius, e->minor_radius);
}

// The conic cut with the plane of the other conic.
void cut_with_plane_of(vector* nearest, int* count, vector* points, node* conic, node* other)
{
    vector centre{}, a{}, b{};
    ICC_conic_vectors(&centre, &a, &b, conic);
    const vector n = normal_of(other);
    // The plane is handed over as a normal and a constant d with dot(n, p) + d = 0. The centre of
    // the other conic lies in its plane, which gives d = -dot(centre, n).
    ICC_conic_plane_points(nearest, count, points, centre, a, b, n, -dot(centre_of(other), n));
}

// May-meet from the normals of two conics that do not share a plane: the
// planes cross unless the normals are parallel.
unsigned char planes_cross(node* a, node* b)
{
    // Opposite normals give a zero cross product just as equal ones do, so the sense of either
    // conic does not matter.
    vector x = cross(normal_of(b), normal_of(a));
    x = {snapped(x.x), snapped(x.y), snapped(x.z)};
    return dot(x, x) > RES_angular_squared() ? 1 : 0;
}

}  // namespace

// Radius within which two candidates count as too close to tell apart. Each conic adds sqrt(2re -
// e*e), the half chord over which a circle of radius r strays from its tangent by e, with e the
// linear tolerance and r its largest radius divided by the sine s of the angle between the planes.
// With e = 0.01, radius 0.5 and s = 1 that is 0.01 * sqrt(99), about 0.0995; a smaller s widens
// it.
double ICC__conic_near_tolerance(node* conic_1, node* conic_2)
{
    const vector n1 = MAT_normalise(normal_of(conic_1)), n2 = MAT_normalise(normal_of(conic_2));
    const vector x = cross(n1, n2);
    const double s = std::sqrt(dot(x, x));
    // Nearly parallel planes would make the division by s blow up, so a fixed length is returned
    // instead.
    if (s < RES_angular()) return RES_ten_size();
    const double linear = RES_linear();
    double sum = 0.0;
    for (node* conic : {conic_1, conic_2}) {
        const double r = largest_radius(conic) / s;
        sum += linear * AGA_sqrt(2.0 * r / linear - 1.0);
    }
    return sum;
}

// The caller's `points` needs room for two entries. A tangency is reported with `crossings` left
// at 0, and an undecided answer leaves both counts at 0 even though `points` may already have been
// written.
int ICC__circles_and_ellipses(int* tangencies, int* crossings, vector* points, node* conic_1, node* conic_2)
{
    *tangencies = 0;
    *crossings = 0;
    vector q1{}, q2{}, s1[2]{}, s2[2]{};
    int k1 = 0, k2 = 0;
    cut_with_plane_of(&q1, &k1, s1, conic_1, conic_2);
    cut_with_plane_of(&q2, &k2, s2, conic_2, conic_1);
    // Agreement of the two nearest points settles the case as one contact before the cut points
    // are compared, so the same contact is not also counted as crossings.
    if (coincide(q1, q2)) {
        *tangencies = 1;
        points[0] = 0.5 * (q1 + q2);
        return ICC_conic_points;
    }
    const double near = ICC__conic_near_tolerance(conic_2, conic_1);
    const double near_squared = near * near;
    bool failed = false;
    int n = 0;
    // A cut point of one conic may match the nearest point of the other. A gap between the linear
    // tolerance and `near` proves neither a meeting nor a miss, and one such pair makes the whole
    // case undecided.
    for (int i = 0; i < k1 && !failed; ++i) {
        if (coincide(s1[i], q2)) {
            points[n++] = 0.5 * (s1[i] + q2);
        } else if (squared_gap(s1[i], q2) < near_squared) {
            failed = true;
        }
    }
    // The mirrored test runs only while nothing has been found, otherwise one meeting point could
    // be entered from both sides.
    for (int j = 0; j < k2 && n == 0 && !failed; ++j) {
        if (coincide(s2[j], q1)) {
            points[n++] = 0.5 * (s2[j] + q1);
        } else if (squared_gap(s2[j], q1) < near_squared) {
            failed = true;
        }
    }
    if (n == 0) {
        for (int i = 0; i < k1 && !failed; ++i)
            for (int j = 0; j < k2 && n < 2 && !failed; ++j) {
                if (coincide(s1[i], s2[j])) {
                    points[n++] = 0.5 * (s1[i] + s2[j]);
                } else if (squared_gap(s1[i], s2[j]) < near_squared) {
                    failed = true;
                }
            }
    }
    if (failed) {
        ERR_report(module_name, file_label, "ICC__circles_and_ellipses", ERR_warning, 0,
                   "Circumstances felt more appropriate for general method");
        return ICC_conic_undecided;
    }
    *crossings = n;
    return n > 0 ? ICC_conic_points : ICC_conic_none;
}

// Finds where the line pierces the circle's plane and tests that point against the circle. One
// point at most results, counted as a crossing; `tangencies` stays 0.
int ICC__line_circle(int* tangencies, int* crossings, vector* points, node* line, node* circle)
{
    const auto* l = reinterpret_cast<const LINE_s*>(line);
    const auto* c = reinterpret_cast<const CIRCLE_s*>(circle);
    const double linear = RES_linear();
    *tangencies = 0;
    *crossings = 0;
    const double along = dot(l->direction, c->normal);
    // `along` is the sine of the angle between line and plane for unit vectors. A line parallel to
    // the plane has no piercing point, and the division below needs a non-zero value.
    if (std::fabs(along) <= RES_angular()) return ICC_conic_none;
    const vector meet = l->pvec - (dot(l->pvec - c->centre, c->normal) / along) * l->direction;
    const vector w = meet - c->centre;
    const double w2 = dot(w, w);
    // Estimates the distance to the circle without a square root, as |w2 - r*r| / 2r. For r = 2
    // and a point 2.1 from the centre it gives 0.1025 where the true gap is 0.1.
    if (0.5 * std::fabs(w2 / c->radius - c->radius) < 0.1 * linear) {
        *crossings = 1;
        points[0] = meet;
        return ICC_conic_points;
    }
    // At the centre `w` has no usable direction, so no nearest circle point could be formed from
    // it.
    if (std::sqrt(w2) <= linear) return ICC_conic_none;
    const vector nearest = c->centre + c->radius * MAT_normalise(w);
    // The cross product's length is the distance from the line, given a unit direction. A shallow
    // line can pierce the plane well off the circle and still pass within tolerance of it: a gap g
    // along the line's projection leaves only g * |along| between them.
    const vector off = cross(nearest - l->pvec, l->direction);
    if (dot(off, off) < RES_linear_squared()) {
        *crossings = 1;
        points[0] = nearest;
        return ICC_conic_points;
    }
    // At so shallow an angle a miss is not trusted, and the decision is left to the general
    // method.
    return std::fabs(along) < 1e-5 ? ICC_conic_undecided : ICC_conic_none;
}

// Follows the same steps as the circle case, with a first-order distance in place of the exact
// one. It has no undecided answer: a failed test means no point.
int ICC__line_ellipse(int* tangencies, int* crossings, vector* points, node* line, node* ellipse)
{
    const auto* l = reinterpret_cast<const LINE_s*>(line);
    const auto* e = reinterpret_cast<const ELLIPSE_s*>(ellipse);
    const double linear = RES_linear(), linear_squared = RES_linear_squared();
    *tangencies = 0;
    *crossings = 0;
    const double along = dot(l->direction, e->normal);
    if (std::fabs(along) <= RES_angular()) return ICC_conic_none;
    const vector meet = l->pvec - (dot(l->pvec - e->centre, e->normal) / along) * l->direction;
    const vector w = meet - e->centre;
    // A line through the centre meets the ellipse's plane where the
    // gradient of the ellipse's function vanishes: no point, and no
    // division by its length.
    if (std::sqrt(dot(w, w)) <= linear) return ICC_conic_none;
    const double a = e->major_radius, b = e->minor_radius;
    // The sign of `small` is immaterial, because the ellipse is symmetric and `gy` changes sign
    // along with it in the step below.
    const vector big = e->x_axis, small = cross(e->x_axis, e->normal);
    // `at` is relative to the centre. `gx` and `gy` are half the true gradient, so the distance to
    // the ellipse is about |f| / (2 * sqrt(gg)). With a = 2, b = 1 and the point (2.1, 0), f =
    // 0.1025 and gx = 0.525, giving 0.0976 against a true 0.1.
    auto field = [&](double* f, double* gx, double* gy, vector at) {
        const double x = dot(at, big) / a, y = dot(at, small) / b;
        *f = x * x + y * y - 1.0;
        *gx = x / a;
        *gy = y / b;
    };
    double f = 0.0, gx = 0.0, gy = 0.0;
    field(&f, &gx, &gy, w);
    double gg = gx * gx + gy * gy;
    // Compares squares: 0.01 of the squared tolerance means a tenth of the linear tolerance.
    if (f * f / 4.0 / gg < 0.01 * linear_squared) {
        *crossings = 1;
        points[0] = meet;
        return ICC_conic_points;
    }
    // One Newton step along the gradient towards the ellipse. It is only approximate, so the field
    // is evaluated again at the landing point, which must lie within tolerance of both ellipse and
    // line.
    const vector stepped = w - (f / (2.0 * gg)) * (gx * big + gy * small);
    const vector nearest = e->centre + stepped;
    field(&f, &gx, &gy, stepped);
    gg = gx * gx + gy * gy;
    const vector off = cross(nearest - l->pvec, l->direction);
    if (gg > 0.0 && f * f / 4.0 / gg < linear_squared && dot(off, off) < linear_squared) {
        *crossings = 1;
        points[0] = nearest;
        return ICC_conic_points;
    }
    return ICC_conic_none;
}

// Returns 1 when the conics share a plane. `may_meet` is cleared only where the planes are found
// parallel; every unclear outcome leaves it 1 so that no meeting is ruled out too early.
int ICC__conics_coplanar(unsigned char* may_meet, node* conic_1, node* conic_2)
{
    PLANE_s* plane = GDS_create_plane(centre_of(conic_2), normal_of(conic_2), DS_temporary, null_vector);
    DS_block_scope plane_scope(plane);
    unsigned char partial = 0;
    const int first = COI_curve_surface(&partial, conic_1, reinterpret_cast<node*>(plane), false);
    if (first == 0) {
        *may_meet = 1;
        return 1;
    }
    if (first == 3) {
        *may_meet = planes_cross(conic_1, conic_2);
        return 0;
    }
    // Only code 2 goes on to the second test, with the roles of the conics exchanged.
    if (first != 2) {
        *may_meet = 1;
        return 0;
    }
    // The same temporary plane is moved onto the first conic, so no second node has to be created
    // and released.
    plane->pvec = centre_of(conic_1);
    plane->normal = normal_of(conic_1);
    const int second = COI_curve_surface(&partial, conic_2, reinterpret_cast<node*>(plane), false);
    if (second == 0) {
        *may_meet = 1;
        return 1;
    }
    if (second == 3) {
        *may_meet = planes_cross(conic_1, conic_2);
        return 0;
    }
    *may_meet = 1;
    return 0;
}
