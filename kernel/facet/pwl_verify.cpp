// PWL_VERIFY: samples the geometry between the points of an approximation
// and measures how far it strays from the chords or triangles. The
// largest distance found is the apparent deviation; what looks wrong is
// reported as verification (class 7) or warning (class 5) reports, which
// return. Evaluation failures skip a sample: the check never fails.
#include "kernel/facet/pwl.h"

#include "kernel/base/null_values.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/ics.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "PWL";
constexpr const char* file_label = "PWL_VERIFY";
// Serves three purposes: slack added to every tolerance test, the shortest edge a triangle may
// have before it counts as degenerate, and the starting value of the apparent deviation, which so
// never comes out as 0.
constexpr double floor_deviation = 1e-8;
constexpr double relative_equal = 1.5987211554602254e-14;

// Components smaller than 1e-18 in size count as exactly 0, so a vector made only of such residue
// has length 0.
double snapped(double d) { return std::fabs(d) < 1e-18 ? 0.0 : d; }

double snapped_length(vector v)
{
    const double x = snapped(v.x), y = snapped(v.y), z = snapped(v.z);
    return std::sqrt(x * x + y * y + z * z);
}

double norm(vector v) { return std::sqrt(dot(v, v)); }

// Relative comparison: values of opposite sign differ, and so do 0 and any non-zero value, since
// small / large is then 0. For 1.0 and 1.1 the result is 1 - 0.909 = 0.09, far above the limit, so
// they differ.
bool equal_reals(double a, double b)
{
    const double small = std::min(std::fabs(a), std::fabs(b)), large = std::max(std::fabs(a), std::fabs(b));
    // Both values are zero here; returning early avoids dividing 0 by 0.
    if (large == 0.0) return true;
    return (a < 0) == (b < 0) && 1.0 - small / large <= relative_equal;
}

// Measures the curve at t against chord i, which runs from point i to point i + 1, so i must be
// below the polyline's n. Raises the running maximum even when the distance is within tolerance.
void check_at_t(double* apparent, const pwl_approximation* a, int i, double t)
{
    node* curve = a->geometry;
    cvec c{};
    // The sample is dropped and the maximum stays as it was.
    if (QCU_cvec_at_parm(&c, nullptr, 0, t, curve) == 4) return;
    const vector* p = a->curve.polyline.points;
    const vector chord = p[i + 1] - p[i];
    const double length = norm(chord);
    const vector offset = c.pvec - p[i];
    // The cross product with the unit chord gives the distance to the infinite line through the
    // chord: chord (2, 0, 0) and offset (1, 0.5, 0) give 0.5. A chord of zero length has no
    // direction, so the distance to its first point is used.
    const double d = length > 0.0 ? norm(cross((1.0 / length) * chord, offset)) : norm(offset);
    *apparent = std::max(*apparent, d);
    if (d - a->dtol > floor_deviation)
        ERR_report(module_name, file_label, "check_at_t", ERR_verification, 0,
                   "Approximation to $=node is duff\nat $f:\nShould be within $f of chord $d\nbut is actually $f "
                   "away -\na factor of $5.2f wrong",
                   static_cast<void*>(curve), t, a->dtol, i, d, a->dtol != 0.0 ? d / a->dtol : 0.0);
}

// Measures the surface at (u, v) against triangle k and, with check_normal, compares the
// directions of the two normals. The normal has its own status, so a point without a usable normal
// still has its distance checked.
void check_at_u_v(double* apparent, pwl_approximation* a, int k, double u, double v, double dtol, bool check_normal)
{
    node* surface = a->geometry;
    int evaluated = 0, normal_status = 0;
    svec s{};
    vector normal{};
    if (!QSU_normal_derivatives(&evaluated, &s, nullptr, &normal_status, &normal, 0, 0, u, v, surface, false, false))
        return;
    pwl_triangle* triangle = &a->surface.triangles[k];
    vector nearest{};
    ICS__triangle_closest_point(&nearest, nullptr, nullptr, triangle, a, s.pvec);
    const double d = norm(s.pvec - nearest);
    *apparent = std::max(*apparent, d);
    // The search over the other triangles runs only after the sample's own triangle has failed.
    // The maximum already holds d, so a sample that another triangle rescues still counts with its
    // larger distance.
    if (d - dtol > floor_deviation) {
        vector other{};
        ICS__nearest_triangle(&other, nullptr, nullptr, a, s.pvec, nullptr, nullptr, false);
        // With no nearest point found, a distance of ten times the model size stands in for the
        // real one.
        const double d2 = vector_is_null(other) ? RES_size() * 10.0 : norm(s.pvec - other);
        if (d2 - dtol <= floor_deviation)
            ERR_report(module_name, file_label, "check_at_u_v", ERR_warning, 0,
                       "Approximation to $=node gets away with it\nat $f, $f:\nNot within $f of triangle $d\nbut is "
                       "actually within tolerance of another triangle though",
                       static_cast<void*>(surface), u, v, dtol, k);
        else
            ERR_report(module_name, file_label, "check_at_u_v", ERR_verification, 0,
                       "Approximation to $=node is duff\nat $f, $f:\nShould be within $f of triangle $d\nbut is "
                       "actually $f away -\na factor of $5.2f wrong",
                       static_cast<void*>(surface), u, v, dtol, k, d2, dtol != 0.0 ? d2 / dtol : 0.0);
    }
    // A triangle without a stored normal gets one here, even when check_normal is false, so the
    // check may write to the approximation.
    if (vector_is_null(triangle->normal)) PWL_triangle_normal(triangle, &a->surface.points);
    if (!check_normal || normal_status != 0 || vector_is_null(normal)) return;
    const double lin = RES_linear();
    // A normal this short gives no reliable direction to compare.
    if (norm(triangle->normal) <= lin) return;
    const double along = dot(triangle->normal, normal);
    // A dot product within the linear resolution gives 0, which matches neither expected sign, so
    // a triangle standing perpendicular to the surface is reported too.
    const int sign = along > lin ? 1 : along < -lin ? -1 : 0;
    // Triangles face the parametric normal; the surface normal carries the
    // surface's sense.
    const bool reversed = reinterpret_cast<PLANE_s*>(surface)->sense == '-';
    const vector oriented = normal;
    // With sense '-' the two normals must oppose each other: a dot product of -0.98 gives sign -1
    // and passes, while 0.98 is reported.
    if (sign == (reversed ? -1 : 1)) return;
    if (DS_node_type(surface) == OFFSET_SURF_nt)
        ERR_report(module_name, file_label, "check_at_u_v", ERR_warning, 0,
                   "Approximation to $=node is duff\nat $f, $f:\ntriangle normal is in the wrong direction:\n$v "
                   "compared to $v\n\nOn an offset surface this may mean that the surface has\nbeen offset by more "
                   "than its radius of curvature here",
                   static_cast<void*>(surface), u, v, triangle->normal, oriented);
    else
        ERR_report(module_name, file_label, "check_at_u_v", ERR_verification, 0,
                   "Approximation to $=node is duff\nat $f, $f:\ntriangle normal is in the wrong direction:\n$v "
                   "compared to $v",
                   static_cast<void*>(surface), u, v, triangle->normal, oriented);
}

double verify_curve(pwl_approximation* a)
{
    const pwl_full_polyline& p = a->curve.polyline;
    // Without points or parameters nothing can be measured, so the answer is the same huge value
    // that the caller treats as an unbounded tolerance.
    if (p.parameters == nullptr || p.points == nullptr) return 10.0 * RES_size();
    double apparent = floor_deviation;
    const int n = p.n;
    // The end parameters fix the expected direction. Equal ends count as decreasing, and the
    // strict test below then fails somewhere along the polyline.
    const bool decreasing = n > 0 && p.parameters[n] <= p.parameters[0];
    for (int i = 1; i <= n; ++i) {
        const bool ordered = decreasing ? p.parameters[i] < p.parameters[i - 1] : p.parameters[i] > p.parameters[i - 1];
        if (!ordered) {
            ERR_report(module_name, file_label, "PWL__verify_approximation", ERR_verification, 0,
                       "Polyline parameters are not monotonic:\n$pwl_full_polyline", static_cast<const void*>(&p));
            // One report per polyline is enough; the chords are still sampled afterwards.
            break;
        }
    }
    for (int i = 0; i < n; ++i) {
        const double t0 = p.parameters[i], t1 = p.parameters[i + 1];
        // Samples lie at a quarter, half and three quarters of each parameter step: 1, 2 and 3 for
        // a step from 0 to 4. The ends are skipped.
        check_at_t(&apparent, a, i, (3 * t0 + t1) / 4);
        check_at_t(&apparent, a, i, (t0 + t1) / 2);
        check_at_t(&apparent, a, i, (t0 + 3 * t1) / 4);
    }
    return apparent;
}

// Whether all three vertices evaluate with first derivatives longer than
// the resolution: the triangle is then degenerate in its own right, not
// because the surface collapses there.
bool regular_at_vertices(const pwl_approximation* a, const pwl_triangle& t)
{
    const pwl_surface_tail& s = a->surface;
    for (const int i : t.vertices) {
        svec e{};
        vector d[4]{};
        const int status = QSU_svec_at_parms(&e, d, 1, 1, s.u_parms[i], s.v_parms[i], a->geometry, false, false);
        // Statuses 0 and 3 are the ones whose derivatives are used; any other makes the vertex
        // irregular, which softens the caller's report to a warning.
        if (status != 0 && status != 3) return false;
        if (vector_is_null(d[1]) || vector_is_null(d[2])) return false;
        if (snapped_length(d[1]) <= RES_linear() || snapped_length(d[2]) <= RES_linear()) return false;
    }
    return true;
}

double verify_surface(pwl_approximation* a)
{
    double apparent = floor_deviation;
    pwl_surface_tail& s = a->surface;
    if (s.triangles == nullptr || s.points == nullptr) return apparent;
    for (int k = 0; k < s.n_triangles; ++k) {
        pwl_triangle& t = s.triangles[k];
        const int i0 = t.vertices[0], i1 = t.vertices[1], i2 = t.vertices[2];
        // This must come before any indexing, because the vertex numbers address the points and
        // both parameter arrays.
        if (i0 < 0 || i1 < 0 || i2 < 0 || i0 >= s.n_points || i1 >= s.n_points || i2 >= s.n_points) continue;
        const vector p0 = s.points[i0], p1 = s.points[i1], p2 = s.points[i2];
        if (norm(p1 - p0) < floor_deviation || norm(p2 - p1) < floor_deviation || norm(p0 - p2) < floor_deviation) {
            // Only the class of the report depends on this; a degenerate triangle is sampled like
            // the others.
            if (regular_at_vertices(a, t))
                ERR_report(module_name, file_label, "PWL__verify_approximation", ERR_verification, 0,
                           "Triangle $d of $pwl_approximation\nappears to be degenerate: $pwl_triangle", k,
                           static_cast<const void*>(a), static_cast<const void*>(&t));
            else
                ERR_report(module_name, file_label, "PWL__verify_approximation", ERR_warning, 0,
                           "Triangle $d of $pwl_approximation\nis degenerate at surface internal "
                           "degeneracy:\n$pwl_triangle",
                           k, static_cast<const void*>(a), static_cast<const void*>(&t));
        }
        const double u0 = s.u_parms[i0], u1 = s.u_parms[i1], u2 = s.u_parms[i2];
        const double v0 = s.v_parms[i0], v1 = s.v_parms[i1], v2 = s.v_parms[i2];
        // The centroid is the one sample per triangle that also compares normals.
        check_at_u_v(&apparent, a, k, (u0 + u1 + u2) / 3, (v0 + v1 + v2) / 3, a->dtol, true);
        // The other three samples lie on the edges in parameter space, two thirds of the way
        // along: u0 = 0 and u1 = 3 give 2.
        check_at_u_v(&apparent, a, k, (u0 + 2 * u1) / 3, (v0 + 2 * v1) / 3, a->dtol, false);
        check_at_u_v(&apparent, a, k, (u1 + 2 * u2) / 3, (v1 + 2 * v2) / 3, a->dtol, false);
        check_at_u_v(&apparent, a, k, (u2 + 2 * u0) / 3, (v2 + 2 * v0) / 3, a->dtol, false);
    }
    return apparent;
}

}  // namespace

double PWL__verify_approximation(pwl_approximation* approximation)
{
    if (approximation == nullptr || approximation->geometry == nullptr) return floor_deviation;
    const double apparent = PWL_is_curve_approximation(approximation) ? verify_curve(approximation)
                                                                      : verify_surface(approximation);
    const double unbounded = 10.0 * RES_size();
    // Warns when the stored tolerance is more than ten times what was measured. As the measured
    // value is at least 1e-8, tolerances up to 1e-7 are not reported, and one equal to the
    // unbounded value is exempt.
    if (approximation->dtol > 10.0 * apparent && !equal_reals(approximation->dtol, unbounded))
        ERR_report(module_name, file_label, "PWL__verify_approximation", ERR_warning, 0,
                   "Dtol appears to be over-pessimistic:\nApparent dtol: $f, stored dtol: $f\n$pwl_approximation",
                   apparent, approximation->dtol, static_cast<const void*>(approximation));
    return apparent;
}
