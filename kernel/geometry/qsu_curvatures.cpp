// Curvatures of surfaces: the principal curvatures and directions at a
// point, the normal curvature along a tangent direction, and the normal
// curvatures along u and v from a chosen side of a parameter discontinuity.
//
// Each kind is answered in closed form where it has one, through its field
// (blend, pipe and silhouette kinds), from the underlying surface (offsets)
// or from the first and second fundamental forms (parametric kinds).
//
// Invariants:
// - A curvature is positive where the surface bends away from its normal;
//   `QSU_curvatures` and `QSU_normal_curvature` measure against the oriented
//   normal, `QSU__curvatures_at_parms` against the natural one.
// - Two principal curvatures within a tenth of the reciprocal of the
//   modelling size are one (umbilic).
// - The parametric routines run at the session linear precision and put the
//   caller's back on every exit, an unwind included.
#include "kernel/geometry/qsu.h"

#include "kernel/construct/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <cmath>

namespace {

constexpr const char* module_name = "QSU";
constexpr const char* file_label = "QSU_CURVATURES";

// A null node gets type 1 instead of being dereferenced, so the switches below can be entered
// without a separate null test.
int type_of(const node* n) { return n == nullptr ? 1 : DS_node_type(n); }

// The sense is read through PLANE_s whatever the kind of surface, so this relies on the surface
// structures keeping that field in the same place.
char sense_of(const node* surface) { return reinterpret_cast<const PLANE_s*>(surface)->sense; }

// Clears components that are mere rounding noise, so that a cross product or difference which
// should vanish along an axis does so exactly before its length is tested.
vector snapped(vector v)
{
    if (std::fabs(v.x) < RES_small) v.x = 0.0;
    if (std::fabs(v.y) < RES_small) v.y = 0.0;
    if (std::fabs(v.z) < RES_small) v.z = 0.0;
    return v;
}

double length(vector v) { return std::sqrt(dot(v, v)); }

// v turned by angle about the unit axis.
vector rotated(vector v, vector axis, double angle)
{
    const double c = std::cos(angle), s = std::sin(angle);
    // Rodrigues' formula, which holds for a unit axis only. With v perpendicular to the axis and a
    // quarter turn, the first and last terms vanish and cross(axis, v) is left.
    return c * v + s * cross(axis, v) + ((1.0 - c) * dot(axis, v)) * axis;
}

double umbilic_tolerance() { return 0.1 / RES_size(); }

// Fundamental coefficients and unit normal from a triangular derivative
// array of side 2: S, Su, Suu, Sv, Suv, Svv.
struct forms {
    double E, F, G, L, M, N;
    vector normal;
};

// Needs all six vectors of a side 2 array. L, M and N are negative where the surface bends away
// from the normal, the reverse of this file's sign rule, so callers negate. On a unit sphere with
// outward normal, L / E is -1 and the curvature reported is 1.
forms QSU__curvature_forms(const vector* d)
{
    const vector su = d[1], suu = d[2], sv = d[3], suv = d[4], svv = d[5];
    forms f{};
    f.normal = MAT_normalise_scaled(cross(su, sv));
    f.E = dot(su, su);
    f.F = dot(su, sv);
    f.G = dot(sv, sv);
    f.L = dot(f.normal, suu);
    f.M = dot(f.normal, suv);
    f.N = dot(f.normal, svv);
    return f;
}

// a and b agree within the relative real tolerance.
bool relatively_equal(double a, double b)
{
    const double ma = std::fabs(a), mb = std::fabs(b);
    // Catches two zeros before the division below, which would otherwise be 0 / 0.
    if (ma == mb) return true;
    const double small = ma < mb ? ma : mb, large = ma < mb ? mb : ma;
    return 1.0 - small / large <= RES_relative;
}

// Gives back 2, the failure status of the routines here, so a caller can report and return in one
// statement.
int report_failure(const char* routine, const char* message)
{
    ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, message);
    return 2;
}

// ---------------------------------------------------------------- implicit route

int implicit_curvatures(vector* d1, vector* d2, double* k1, double* k2, svec* s)
{
    double value = 0.0, second[9];
    vector gradient{};
    const int r = QSU_function(&value, &gradient, second, s->surface, s->pvec, 2, NULL_DOUBLE);
    if (r == 0 || r == 1) return 3;
    if (r == 3) return report_failure("QSU_curvatures", "Cannot evaluate surface function");
    const vector g = MAT_normalise(gradient);
    double l1 = 0.0, l2 = 0.0;
    vector e1{}, e2{};
    // The solver's first pair is handed out as the second principal curvature and its second pair
    // as the first. Keep each value with its own vector if this order is touched.
    MAT_eigenvectors_in_plane(l1, e1, l2, e2, second, g);
    *k2 = l1;
    *d2 = e1;
    *k1 = l2;
    *d1 = e2;
    return std::fabs(l1 - l2) <= umbilic_tolerance() ? 1 : 0;
}

// ---------------------------------------------------------------- offsets

// The foot on the underlying surface of a point of an offset: true with a
// status (0, or the relaxation's) when one was found.
bool QSU__offset_foot_svec(svec* foot, int* status, const svec* s)
{
    auto* offset = reinterpret_cast<OFFSET_SURF_s*>(s->surface);
    node* under = offset->surface;
    // An offset shares its parameters with the underlying surface, so a point with known u and v
    // has its foot at the same u and v and no search is needed.
    if (s->u != NULL_DOUBLE && s->v != NULL_DOUBLE) {
        svec at{};
        const int r = QSU_svec_at_parms(&at, nullptr, 0, 0, s->u, s->v, under, false, false);
        // Only the position is wanted, so status 2 is accepted as long as a position came back.
        if (r == 0 || (r == 2 && !vector_is_null(at.pvec))) {
            QCU_set_svec(foot, under, at.pvec, s->u, s->v);
            *status = 0;
            return true;
        }
    }
    REL_su_est_s estimate{};
    // Without usable parameters the foot is found by relaxation, starting from an estimate made
    // from the point itself. The status is preset to failure for the case where the relaxation
    // does not set it.
    REL_est_parms_on_surface(&estimate, under, s->pvec, 1, NULL_DOUBLE);
    *status = REL_su_fail;
    const bool found = REL_to_surface(foot, status, 1, &estimate);
    return found;
}

// Reads only u and v, so it serves for a point of the offset as well as for its foot. An unset
// parameter or an unset end matches nothing.
bool QSU__on_degenerate_end(const svec* foot, node* under)
{
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, under);
    const double a = RES_angular();
    auto near = [&](double t, double end) { return t != NULL_DOUBLE && end != NULL_DOUBLE && std::fabs(t - end) <= a; };
    return (space.u_start == QSU_degenerate && near(foot->u, space.u.low)) ||
           (space.u_end == QSU_degenerate && near(foot->u, space.u.high)) ||
           (space.v_start == QSU_degenerate && near(foot->v, space.v.low)) ||
           (space.v_end == QSU_degenerate && near(foot->v, space.v.high));
}

// Uses the second derivatives of the offset itself. The parameters are written into the caller's
// svec when they had to be found.
int offset_parametric_fallback(vector* d1, vector* d2, double* k1, double* k2, svec* s)
{
    if (QSU_parameterise_svec(s) != 0) return 2;
    vector point{};
    return QSU__curvatures_at_parms(&point, d1, d2, k1, k2, s->surface, s->u, s->v);
}

// Finds the foot on the underlying surface, takes the principal curvatures there and converts
// them. The principal directions are passed on unchanged, because a surface and its offset share
// them at corresponding points.
int QSU__offset_curvatures(vector* d1, vector* d2, double* k1, double* k2, svec* s)
{
    // The underlying surface may itself be an offset, so this routine and `QSU_curvatures` can
    // call each other. The guard bounds the nesting, and a refused entry returns 2.
    QSU_depth_guard depth;
    if (!depth.entered) return 2;
    auto* offset = reinterpret_cast<OFFSET_SURF_s*>(s->surface);
    node* under = offset->surface;
    // Only a point on a degenerate end of the underlying surface is left to
    // the offset's own derivatives: elsewhere the underlying curvatures
    // hold, and an offset of an analytic surface has no third derivatives
    // for the parametric form.
    if (s->u != NULL_DOUBLE && s->v != NULL_DOUBLE && QSU__on_degenerate_end(s, under))
        return offset_parametric_fallback(d1, d2, k1, k2, s);
    svec foot{};
    int status = 0;
    if (!QSU__offset_foot_svec(&foot, &status, s) || status == REL_su_singular || QSU_parameterise_svec(&foot) != 0)
        return offset_parametric_fallback(d1, d2, k1, k2, s);
    const int r = QSU_curvatures(d1, d2, k1, k2, &foot, true);
    if (r == 2 || r == 3) return offset_parametric_fallback(d1, d2, k1, k2, s);
    // A curvature k becomes k / (1 + k h) at distance h along the underlying oriented normal. A
    // sphere of radius 10 has k = 0.1, and with h = 2 this gives 0.1 / 1.2 = 1/12, the curvature
    // of radius 12.
    const double h = offset->offset;
    // The conversion measures against the underlying surface's oriented normal. When the offset
    // has the other sense its normal points the other way, and both signs must turn.
    const bool reversed = sense_of(s->surface) != sense_of(under);
    int result = r;
    const double k = *k1;
    // The offset passes through the centre of curvature here, as with radius 10 and h = -10, and
    // its curvature is unbounded. The status becomes 3 and the first value is left unconverted.
    if (std::fabs(1.0 + k * h) <= RES_linear()) {
        result = 3;
    } else {
        *k1 = k / (1.0 + k * h);
        if (reversed) *k1 = -*k1;
    }
    const double kk = *k2;
    if (std::fabs(1.0 + kk * h) <= RES_linear()) return 3;
    *k2 = kk / (1.0 + kk * h);
    if (reversed) *k2 = -*k2;
    return result;
}

// ---------------------------------------------------------------- swept and spun

int swept_curvatures(vector* d1, vector* d2, double* k1, double* k2, svec* s)
{
    // When the sweep is perpendicular to the profile, one curvature is zero along the sweep and
    // the other is that of the section. An oblique sweep has no such split and goes to the
    // fundamental forms.
    constexpr const char* routine = "QSU_curvatures";
    auto* swept = reinterpret_cast<SWEPT_SURF_s*>(s->surface);
    if (!CNS_sweep_normal_to_profile(swept)) {
        if (QSU_parameterise_svec(s) != 0) return report_failure(routine, "Cannot get parameters on swept surface");
        vector point{};
        return QSU__curvatures_at_parms(&point, d1, d2, k1, k2, s->surface, s->u, s->v);
    }
    if (QSU_parameterise_svec(s) != 0) return report_failure(routine, "Cannot get parameters on swept surface");
    // Slides the point back along the sweep to v = 0, where it lies on the section. The stored
    // sweep is used at its own length because v multiplies that vector.
    const vector X = s->pvec - s->v * swept->sweep;
    cvec c{};
    QCU_set_cvec(&c, swept->section, X, s->u);
    vector kappa{};
    if (QCU_curvature(&kappa, &c) != 0)
        return report_failure(routine, "QCU_curvature failed to find curvature of section");
    vector t{};
    QCU_tangent(&t, &c);
    // Turns the tangent back for a reversed section, so that t x sweep is the natural normal.
    // Otherwise the sign of k2 would depend on the sense of the section. On a circle of radius 5
    // the curvature vector has length 0.2 and points against an outward normal, which makes k2 =
    // +0.2.
    if (reinterpret_cast<const LINE_s*>(swept->section)->sense == '-') t = -t;
    t = MAT_normalise(t);
    // The curvature across the sweep is a normal curvature only along the
    // unit sweep, whatever length is stored.
    const vector sweep = MAT_normalise(swept->sweep);
    *k1 = 0.0;
    *d1 = sweep;
    *k2 = -dot(cross(t, sweep), kappa);
    *d2 = t;
    return 0;
}

// The principal directions of a surface of revolution are the meridian and the parallel. Both
// branches compute one curvature for each, against the natural normal, and put the one of smaller
// magnitude first. A point on the axis returns 3, since the parallel has no radius there.
int spun_curvatures(vector* d1, vector* d2, double* k1, double* k2, svec* s)
{
    constexpr const char* routine = "QSU_curvatures";
    auto* spun = reinterpret_cast<SPUN_SURF_s*>(s->surface);
    if (QSU_parameterise_svec(s) != 0) return report_failure(routine, "Cannot get parameters on spun surface");
    const double u = s->u, v = s->v;
    const vector axis = spun->axis;
    const double tol = RES_linear();
    if (CNS_spun_has_x_axis(spun)) {
        const vector F = MAT_project_point_on_line(s->pvec, spun->base, axis);
        const vector radial = snapped(s->pvec - F);
        if (dot(radial, radial) <= tol * tol) return 3;
        // Brings the point back into the half plane of the profile, so that the profile's
        // curvature can be taken at u. That vector is then turned by v to stand at the real point.
        const vector in_plane = MAT_rotate_into_half_plane(s->pvec, spun->base, axis, cross(spun->x_axis, axis));
        cvec c{};
        QCU_set_cvec(&c, spun->profile, in_plane, u);
        vector kappa{};
        if (QCU_curvature(&kappa, &c) != 0)
            return report_failure(routine, "QCU_curvature failed to find curvature of profile");
        const vector kappa_turned = length(kappa) < tol ? vector{0.0, 0.0, 0.0} : rotated(kappa, axis, v);
        svec at{};
        vector d[3];
        if (QSU_svec_at_parms(&at, d, 1, 1, u, v, s->surface, true, false) != 0)
            return report_failure(routine, "QSU_svec_at_parms unsuccessful => QSU_curvatures_fail");
        // With first derivatives only, the array is S, Su, Sv, so Sv is at index 2 and not at 3 as
        // in the side 2 arrays.
        const vector mu = MAT_normalise(d[1]), pv = MAT_normalise(d[2]);
        const vector n = cross(mu, pv);
        const double distance = length(s->pvec - F);
        // The parallel is a circle of curvature 1 / distance, and its share along the normal is
        // the cosine between radial direction and normal. At distance 4 with the normal 60 degrees
        // off the radial, this is 0.5 / 4 = 0.125.
        const double kp = dot(MAT_normalise(s->pvec - F), n) / distance;
        const double km = -dot(kappa_turned, n);
        // For a profile in a plane through the axis the curvature vector lies along the normal, so
        // its length is the magnitude of km.
        if (length(kappa) < std::fabs(kp)) {
            *k1 = km, *d1 = mu, *k2 = kp, *d2 = pv;
            return 0;
        }
        *k1 = kp, *d1 = pv, *k2 = km, *d2 = mu;
        return std::fabs(length(kappa) - kp) <= umbilic_tolerance() ? 1 : 0;
    }
    cvec c{};
    vector C[3];
    const int status = QCU_cvec_at_parm(&c, C, 2, u, spun->profile);
    if (status == 1 || status == 4)
        return report_failure(routine,
                              "QCU_cvec_at_parms failed / QCU_cvec_at_parm_cvec_only=> cannot compute curvatures.");
    // Splits the profile point into height along the axis and distance rho from it. The profile
    // need not be planar, as what follows works on the meridian traced by height and distance
    // alone.
    const vector d = C[0] - spun->base;
    const double a = dot(d, axis);
    const vector r = d - a * axis;
    const double rho = length(r);
    if (std::fabs(rho) <= tol) return 3;
    const vector rh = (1.0 / rho) * r;
    const vector th = cross(axis, rh);
    const double a1 = dot(C[1], axis), r1 = dot(C[1], rh);
    const double a2 = dot(C[2], axis);
    const double ct = dot(C[1], th);
    // The second derivative of rho, not just the radial part of C''. When the profile also moves
    // round the axis at rate ct, the radial direction turns with it and adds ct * ct / rho.
    const double r2 = dot(C[2], rh) + ct * ct / rho;
    const double speed = std::sqrt(a1 * a1 + r1 * r1);
    // The meridian speed is zero when the profile's derivative has no axial or radial part. Both
    // curvatures divide by it, so this must be tested first.
    if (std::fabs(speed) <= tol)
        return report_failure(routine, "First derivative of profile curve is normal to spin axis ( this shouldnt "
                                       "happen ) => carnt compute one of the principal curvatures.");
    // Plane curve curvature of the meridian. For a circular profile of radius 2 centred on the
    // axis, at its equator with height increasing, a1 = 2, r1 = 0, r2 = -2 and a2 = 0 give km = -4
    // / 8 = -0.5. kp is also -0.5, negative because Su x Sv points inwards there.
    const double km = -(a2 * r1 - r2 * a1) / (speed * speed * speed);
    const double kp = -a1 / (speed * rho);
    const vector m = (1.0 / speed) * ((std::cos(v) * rh + std::sin(v) * th) * r1 + a1 * axis);
    const vector p = std::cos(v) * th - std::sin(v) * rh;
    if (std::fabs(km) < std::fabs(kp)) {
        *k1 = km, *d1 = m, *k2 = kp, *d2 = p;
        return 0;
    }
    *k1 = kp, *d1 = p, *k2 = km, *d2 = m;
    return std::fabs(km - kp) <= umbilic_tolerance() ? 1 : 0;
}

// ---------------------------------------------------------------- normal curvature routes

int implicit_norm_curv(double* curvature, svec* s, vector direction)
{
    char exact = 0;
    double distance = 0.0, second[9];
    vector gradient{};
    const int r = QSU_distance(&exact, &distance, &gradient, second, s->surface, s->pvec, 2, NULL_DOUBLE);
    if (r == 0 || r == 1) return 1;
    if (r == 3) return report_failure("implicit_norm_curv", "Cannot evaluate distance function");
    *curvature = dot(direction, MAT_matrix_times_vector(second, direction));
    return 0;
}

// Evaluates -II / I, measured against the natural normal; the caller applies the sense. The
// direction's length cancels in the ratio. Returns 1 where Su and Sv are too short or too nearly
// parallel to span a tangent plane.
int parametric_norm_curv(double* curvature, svec* s, vector direction)
{
    constexpr const char* routine = "parametric_norm_curv";
    if (QSU_parameterise_svec(s) != 0) return report_failure(routine, "Cannot get parameters for svec");
    const double precision = RES_session_linear();
    const RES_linear_scope session(precision);
    svec at{};
    vector d[6];
    if (QSU_svec_at_parms(&at, d, 2, 2, s->u, s->v, s->surface, true, false) != 0)
        return report_failure(routine, "Cannot get derivatives at svec");
    const vector su = d[1], sv = d[3];
    if (length(su) <= precision || length(sv) <= precision || length(cross(su, sv)) <= precision) return 1;
    double a = 0.0, b = 0.0;
    // The least-squares components of the direction in the basis (Su, Sv).
    if (!MAT_closest_parms_on_lines_or_null(a, b, direction, su, sv)) return 1;
    const forms f = QSU__curvature_forms(d);
    // On a cylinder of radius 2 with u the angle and outward normal, E = 4, G = 1, L = -2 and the
    // rest are zero. A unit direction at 45 degrees has a * a = 0.125 and b * b = 0.5, so I = 1,
    // II = -0.25 and the curvature is 0.25.
    const double I = f.E * a * a + 2.0 * f.F * a * b + f.G * b * b;
    const double II = f.L * a * a + 2.0 * f.M * a * b + f.N * b * b;
    // Refuses a quotient too large to mean anything. It also catches I = 0, including a null
    // direction where II is zero too, before the division.
    if (std::fabs(I) <= 1.0 && std::fabs(II) >= 1e36 * std::fabs(I))
        return report_failure(routine, "Cannot get curvature");
    *curvature = -II / I;
    return 0;
}

int offset_normal_curvature(double* curvature, svec* s, vector direction)
{
    QSU_depth_guard depth;
    if (!depth.entered) return 2;
    auto* offset = reinterpret_cast<OFFSET_SURF_s*>(s->surface);
    node* under = offset->surface;
    svec foot{};
    int status = 0;
    const bool found = QSU__offset_foot_svec(&foot, &status, s);
    if (!found && status != 0) return 2;
    if (QSU_parameterise_svec(&foot) != 0)
        return report_failure("offset_normal_curvature", "Got underlying svec but failed to parameterise it");
    // The underlying curvature cannot be relied on at a singular foot or on a degenerate end, so
    // the offset's own derivatives are used. They measure against the natural normal, hence the
    // sense is applied here.
    if (status == REL_su_singular || (status == REL_su_hit_boundary && QSU__on_degenerate_end(&foot, under))) {
        const int r = parametric_norm_curv(curvature, s, direction);
        if (r == 0 && sense_of(s->surface) == '-') *curvature = -*curvature;
        return r;
    }
    double k = 0.0;
    const int r = QSU_normal_curvature(&k, &foot, direction);
    if (r != 0) return r;
    const double h = offset->offset;
    const double denominator = 1.0 + k * h;
    if (std::fabs(denominator) <= RES_relative) return 1;
    *curvature = k / denominator;
    if (sense_of(s->surface) != sense_of(under)) *curvature = -*curvature;
    return 0;
}

}  // namespace

// Solves the quadratic for the principal curvatures and recovers a tangent direction for each
// root. Outputs are reset first, so an early exit leaves null vectors and NULL_DOUBLE. Returns 3
// where the parametrisation is degenerate.
int QSU__curvatures_at_parms(vector* point, vector* first_direction, vector* second_direction, double* first,
                             double* second, node* surface, double u, double v)
{
    constexpr const char* routine = "QSU__curvatures_at_parms";
    *point = *first_direction = *second_direction = null_vector;
    *first = *second = NULL_DOUBLE;
    const double precision = RES_session_linear();
    const RES_linear_scope session(precision);
    svec at{};
    vector d[6];
    if (QSU_svec_at_parms(&at, d, 2, 2, u, v, surface, true, false) != 0)
        return report_failure(routine, "Cannot get derivatives at svec");
    const vector su = d[1], sv = d[3];
    if (length(su) <= precision || length(sv) <= precision) return 3;
    // Unit vectors make the next test one of the angle between Su and Sv, independent of how fast
    // the parameters run.
    const vector uh = snapped(MAT_normalise(su)), vh = snapped(MAT_normalise(sv));
    const vector c = snapped(cross(uh, vh));
    const double a = RES_angular();
    if (dot(c, c) <= a * a) return 3;
    *point = d[0];
    const forms f = QSU__curvature_forms(d);
    // The expansion of det(II + k I) = 0, whose plus sign builds in this file's sign rule. With E
    // = 4, G = 1, L = -2 and the rest zero, 4k² - 2k = 0 gives k = 0 and k = 0.5, a cylinder of
    // radius 2.
    const double A = f.E * f.G - f.F * f.F;
    const double B = f.G * f.L + f.E * f.N - 2.0 * f.F * f.M;
    const double C = f.L * f.N - f.M * f.M;
    // The larger root is about B / A in size, so this rejects a radius of curvature below the
    // linear precision, and the case where both coefficients are zero.
    if (std::fabs(A) <= precision * std::fabs(B)) return 3;
    if (relatively_equal(f.E * f.G, f.F * f.F)) return 3;
    double roots[2] = {NULL_DOUBLE, NULL_DOUBLE};
    MAT_quadratic_roots(roots, A, B, C);
    if (roots[0] == NULL_DOUBLE || roots[1] == NULL_DOUBLE) return 3;
    vector dir[2];
    for (int i = 0; i < 2; ++i) {
        const double k = roots[i];
        double p, q;
        // Both rows of the singular system (II + k I)(p, q) = 0 give the same direction, but one
        // of them may vanish. The row with the larger diagonal entry is used. In the cylinder
        // example, k = 0.5 makes L + kE zero, and the second row gives p = -0.5, q = 0, which is
        // along Su.
        if (std::fabs(f.L + k * f.E) > std::fabs(f.N + k * f.G)) {
            p = -(f.M + k * f.F);
            q = f.L + k * f.E;
        } else {
            p = -(f.N + k * f.G);
            q = f.M + k * f.F;
        }
        dir[i] = p * su + q * sv;
    }
    const double k1 = roots[0], k2 = roots[1];
    // At an umbilic both rows are close to zero and the directions above are meaningless. An
    // arbitrary perpendicular pair in the tangent plane is returned instead.
    if (std::fabs(k1 - k2) > umbilic_tolerance()) {
        const bool second_first = std::fabs(k2) <= std::fabs(k1);
        *first = second_first ? k2 : k1;
        *second = second_first ? k1 : k2;
        *first_direction = MAT_normalise_scaled(second_first ? dir[1] : dir[0]);
        *second_direction = MAT_normalise_scaled(second_first ? dir[0] : dir[1]);
        return 0;
    }
    *first = k2;
    *second = k1;
    *second_direction = MAT_perpendicular(f.normal);
    *first_direction = cross(f.normal, *second_direction);
    return 1;
}

// Returns 0 for two distinct curvatures, 1 for an umbilic, 2 for a failure and 3 where no
// curvature exists, such as a cone's apex. The svec may come back with parameters filled in.
int QSU_curvatures(vector* first_direction, vector* second_direction, double* first, double* second, svec* s,
                   bool oriented)
{
    constexpr const char* routine = "QSU_curvatures";
    node* surface = s->surface;
    const int kind = type_of(surface);
    bool implicit = false;
    int result;
    auto normal_or = [&](vector* n, const char* message) {
        if (QSU_normal(n, s, oriented) != 0 || vector_is_null(*n)) {
            report_failure(routine, message);
            return false;
        }
        return true;
    };
    switch (kind) {
    case PLANE_nt: {
        auto* p = reinterpret_cast<PLANE_s*>(surface);
        *first = *second = 0.0;
        *first_direction = p->x_axis;
        *second_direction = cross(p->x_axis, p->normal);
        result = 1;
        break;
    }
    case CYLINDER_nt: {
        auto* c = reinterpret_cast<CYLINDER_s*>(surface);
        vector n{};
        if (!normal_or(&n, "Cannot find cylinder normal")) return 2;
        *first = 0.0;
        *first_direction = c->axis;
        *second = 1.0 / c->radius;
        *second_direction = cross(c->axis, n);
        result = 0;
        break;
    }
    case CONE_nt: {
        auto* c = reinterpret_cast<CONE_s*>(surface);
        const double h = dot(s->pvec - c->pvec, c->axis);
        // The radius of the cone's circle at the height of this point. With radius 5, a half angle
        // of 45 degrees and h = -5 it is zero, which is the apex.
        const double rho = c->radius + h * c->sin_half_angle / c->cos_half_angle;
        if (std::fabs(rho) <= RES_session_linear()) return 3;
        vector n{};
        if (!normal_or(&n, "Cannot find cone normal")) return 2;
        const vector t = MAT_normalise(cross(c->axis, n));
        *first = 0.0;
        *first_direction = cross(n, t);
        *second = c->cos_half_angle / rho;
        *second_direction = t;
        result = 0;
        break;
    }
    case SPHERE_nt: {
        auto* sp = reinterpret_cast<SPHERE_s*>(surface);
        vector n{};
        if (!normal_or(&n, "Cannot find sphere normal")) return 2;
        *first = *second = 1.0 / sp->radius;
        *first_direction = MAT_perpendicular(n);
        *second_direction = cross(*first_direction, n);
        result = 1;
        break;
    }
    case TORUS_nt: {
        auto* t = reinterpret_cast<TORUS_s*>(surface);
        if (QSU_parameterise_svec(s) != 0) return report_failure(routine, "Cannot get parameters on torus");
        // The signed distance from the axis. With radii 5 and 2 it is 7 at v = 0, where the
        // parallel curvature is 1/7, and 3 at v = pi, where it is -1/3.
        const double rho = t->major_radius + t->minor_radius * std::cos(s->v);
        if (std::fabs(rho) <= RES_session_linear()) return 3;
        const double meridian = 1.0 / t->minor_radius;
        const double parallel = std::cos(s->v) / rho;
        const vector projection = s->pvec - dot(s->pvec - t->centre, t->axis) * t->axis;
        // Dividing by the signed rho keeps this pointing at the tube's centre even where the tube
        // has crossed the axis and rho is negative.
        const vector radial = (1.0 / rho) * (projection - t->centre);
        const vector along = cross(t->axis, radial);
        const vector tube_centre = t->centre + t->major_radius * radial;
        const vector across = MAT_normalise(cross(along, tube_centre - s->pvec));
        if (std::fabs(parallel) < std::fabs(meridian)) {
            *first = parallel, *first_direction = along, *second = meridian, *second_direction = across;
        } else {
            *first = meridian, *first_direction = across, *second = parallel, *second_direction = along;
        }
        result = 0;
        break;
    }
    case PIPE_nt:
    case BLENDED_EDGE_nt:
    case BLEND_BOUND_nt:
    case SILH_SURF_nt:
        // Exempts these kinds from the sign change at the end, as their values are taken with the
        // sign the surface function gives.
        implicit = true;
        result = implicit_curvatures(first_direction, second_direction, first, second, s);
        if (result == 2 || result == 3) return result;
        break;
    case OFFSET_SURF_nt:
        // The offset's own sense is applied through its underlying surface.
        return QSU__offset_curvatures(first_direction, second_direction, first, second, s);
    case PARASURF_nt:
    case CPS_nt:
    case PE_SURF_nt:
    case B_SURFACE_nt: {
        if (s->u == NULL_DOUBLE) (void)QSU_parameterise_svec(s);
        vector point{};
        result = QSU__curvatures_at_parms(&point, first_direction, second_direction, first, second, surface, s->u,
                                          s->v);
        if (result == 2 || result == 3) return result;
        break;
    }
    case SWEPT_SURF_nt:
        result = swept_curvatures(first_direction, second_direction, first, second, s);
        if (result == 2 || result == 3) return result;
        break;
    case SPUN_SURF_nt:
        result = spun_curvatures(first_direction, second_direction, first, second, s);
        if (result == 2 || result == 3) return result;
        break;
    default:
        ERR_report(module_name, file_label, routine, ERR_mild_interface, 0,
                   "QSU_curvatures has received an unknown surface type");
        return 2;
    }
    // The kinds that reach this point, implicit ones aside, were measured against the natural
    // normal. Changing both signs leaves the ordering by magnitude and the directions valid.
    if ((result == 0 || result == 1) && sense_of(surface) == '-' && oriented && !implicit) {
        *first = -*first;
        *second = -*second;
    }
    return result;
}

int QSU_normal_curvature(double* curvature, svec* s, vector direction)
{
    node* surface = s->surface;
    int result;
    // True while the value is measured against the natural normal and still needs the sense. The
    // distance function and offset routes clear it, because a second sign change would undo
    // theirs.
    bool adjust = true;
    switch (type_of(surface)) {
    case PLANE_nt:
        *curvature = 0.0;
        result = 0;
        break;
    case SPHERE_nt:
        *curvature = 1.0 / reinterpret_cast<SPHERE_s*>(surface)->radius;
        result = 0;
        break;
    case CYLINDER_nt:
    case CONE_nt:
    case TORUS_nt:
    case PIPE_nt:
    case BLENDED_EDGE_nt:
    case BLEND_BOUND_nt:
    case SILH_SURF_nt:
        result = implicit_norm_curv(curvature, s, direction);
        adjust = false;
        break;
    case OFFSET_SURF_nt:
        result = offset_normal_curvature(curvature, s, direction);
        adjust = false;
        break;
    case PARASURF_nt:
    case SWEPT_SURF_nt:
    case SPUN_SURF_nt:
    case CPS_nt:
    case PE_SURF_nt:
    case B_SURFACE_nt:
        result = parametric_norm_curv(curvature, s, direction);
        break;
    default:
        ERR_report(module_name, file_label, "QSU_normal_curvature", ERR_mild_interface, 0,
                   "QSU_normal_curvature has received an unknown surface type");
        return 2;
    }
    if (result != 0) return result;
    if (adjust && sense_of(surface) == '-') *curvature = -*curvature;
    return 0;
}

// Takes the curvatures straight from the forms, for use where the second derivatives jump and the
// two sides differ. Returns 1 with both outputs zero when the tangent plane is degenerate.
int QSU__handed_normal_curvature(double* along_u, double* along_v, svec* s, bool hand_u, bool hand_v)
{
    constexpr const char* routine = "QSU__handed_normal_curvature";
    *along_u = *along_v = 0.0;
    if (QSU_parameterise_svec(s) != 0) return report_failure(routine, "Cannot get parameters for svec");
    int result;
    {
        const double precision = RES_session_linear();
        const RES_linear_scope session(precision);
        svec at{};
        vector d[6];
        if (QSU_handed_svec_at_parms(&at, d, 2, 2, s->u, s->v, s->surface, true, hand_u, hand_v) != 0)
            return report_failure(routine, "Cannot get derivatives at svec");
        const vector su = d[1], sv = d[3];
        if (length(su) > precision && length(sv) > precision && length(cross(su, sv)) > RES_angular()) {
            const forms f = QSU__curvature_forms(d);
            *along_u = -f.L / f.E;
            *along_v = -f.N / f.G;
            result = 0;
        } else {
            result = 1;
        }
    }
    if (result == 0 && sense_of(s->surface) == '-' && type_of(s->surface) != OFFSET_SURF_nt) {
        *along_u = -*along_u;
        *along_v = -*along_v;
    }
    return result;
}
