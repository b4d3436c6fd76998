// Elementary surfaces: evaluation and closed-form parameterisation of
// planes, cylinders, cones, spheres and tori.
//
// Each evaluator fills the derivative entries up to order 2 in each
// direction from closed forms (the null vector above that) in the square or
// triangular layout of `QSU_svec_at_parms`. Angles outside their period by
// more than the angular precision are brought into it; inside that margin
// they are kept as given. Points beyond a cone's apex, a sphere's poles or
// in a torus's excluded zone give status 2 with the null point. Nothing
// here reports or allocates.
#include "kernel/geometry/qsu.h"

#include "kernel/maths/res.h"

#include <cmath>
#include <numbers>

namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;
constexpr double pi = std::numbers::pi;

// Entries (i, j), i and j up to 2, of an analytic kind; every other entry
// of a request is the null vector.
struct analytic_entries {
    // Nothing is set on construction here, so an evaluator must either call fill_zero first or
    // assign all nine entries, as the sphere and torus do.
    vector d[3][3];  // [i][j]
};

// Writes the requested entries, v-orders outside, u-orders inside.
void spread_entries(vector* derivatives, const analytic_entries& e, int n_u, int n_v, bool triangular)
{
    // A null array or a negative order leaves the output untouched, so evaluators can call this
    // without checking whether derivatives were asked for.
    if (derivatives == nullptr || n_u < 0 || n_v < 0) return;
    int place = 0;
    for (int j = 0; j <= n_v; ++j) {
        // In the triangular layout each row is one shorter than the last. With n_u = n_v = 2 the
        // order is (0,0), (1,0), (2,0), (0,1), (1,1), (0,2), so (0,2) lands at place 5; in the
        // square layout it lands at place 6.
        const int last_i = triangular ? n_u - j : n_u;
        // The order test also keeps the read inside the 3 by 3 table when more than second order
        // is requested.
        for (int i = 0; i <= last_i; ++i) derivatives[place++] = (i <= 2 && j <= 2) ? e.d[i][j] : null_vector;
    }
}

// Kept apart from null_vector because a vanishing derivative, such as the second v-derivative of a
// cylinder, is a true value.
const vector zero{0.0, 0.0, 0.0};

void fill_zero(analytic_entries& e)
{
    for (auto& row : e.d)
        for (vector& x : row) x = zero;
}

// An angle outside [low - eps, low + period + eps] moved into [low, low + period).
double normalised(double a, double low)
{
    // The margin stops an angle lying on the seam from jumping a whole period through rounding. A
    // result may therefore lie slightly outside the period.
    const double eps = RES_angular();
    if (a >= low - eps && a <= low + two_pi + eps) return a;
    // Going through sine and cosine removes any number of turns at once and gives a value from -pi
    // to pi. With low = 0, an angle of 7.0 becomes about 0.717, and -1.0 becomes -1.0 and then
    // about 5.283.
    double r = std::atan2(std::sin(a), std::cos(a));
    if (low == 0.0) {
        if (r < 0.0) r += two_pi;
        // A tiny negative r plus two_pi can round to two_pi itself, which this takes back to 0.
        if (r >= two_pi) r -= two_pi;
    } else if (r >= pi) {
        r -= two_pi;
    }
    return r;
}

// An angle brought into [0, 2 pi).
double into_period(double a)
{
    // One shift each way is enough only because the callers pass atan2 results, which lie within
    // one turn of the target range.
    if (a < 0.0) a += two_pi;
    if (a >= two_pi) a -= two_pi;
    return a;
}

}  // namespace

vector* QSU__svec_at_parms_plane(vector* point, int* status, vector* derivatives, double u, double v, int n_u,
                                 int n_v, PLANE_s* surface, bool triangular)
{
    const vector x = surface->x_axis;
    const vector y = cross(surface->normal, x);
    *point = surface->pvec + u * x + v * y;
    analytic_entries e;
    fill_zero(e);
    e.d[0][0] = *point;
    e.d[1][0] = x;
    e.d[0][1] = y;
    spread_entries(derivatives, e, n_u, n_v, triangular);
    *status = 0;
    return point;
}

vector* QSU__svec_at_parms_cylinder(vector* point, int* status, vector* derivatives, double* u, double* v,
                                    int n_u, int n_v, CYLINDER_s* surface, bool triangular)
{
    // The axis and x_axis must be perpendicular unit vectors, since y is their cross product and
    // is not normalised. E is then the unit radial direction at u, and dE is its u-derivative.
    const vector x = surface->x_axis;
    const vector y = cross(surface->axis, x);
    const double c = std::cos(*u), s = std::sin(*u);
    const vector E = c * x + s * y;
    const vector dE = -s * x + c * y;
    const double r = surface->radius;
    *point = surface->pvec + *v * surface->axis + r * E;
    analytic_entries e;
    // Entries such as (1,1) and (0,2) stay zero, because v moves the point straight along the axis
    // and leaves the radius alone.
    fill_zero(e);
    e.d[0][0] = *point;
    e.d[1][0] = r * dE;
    e.d[2][0] = -r * E;
    e.d[0][1] = surface->axis;
    spread_entries(derivatives, e, n_u, n_v, triangular);
    *u = normalised(*u, 0.0);
    *status = 0;
    return point;
}

vector* QSU__svec_at_parms_cone(vector* point, int* status, vector* derivatives, double* u, double* v, int n_u,
                                int n_v, CONE_s* surface, bool triangular)
{
    // The v at which the section radius k below reaches zero. With radius 1 and a half angle of 45
    // degrees it is -1. The test allows a linear tolerance below it, and on refusal u and the
    // derivatives are left as they came.
    const double apex = -surface->radius * surface->cos_half_angle / surface->sin_half_angle;
    if (*v < apex - RES_linear()) {
        *point = null_vector;
        *status = 2;
        return point;
    }
    const vector x = surface->x_axis;
    const vector y = cross(surface->axis, x);
    const double c = std::cos(*u), s = std::sin(*u);
    const vector E = c * x + s * y;
    const vector dE = -s * x + c * y;
    const double tau = surface->sin_half_angle / surface->cos_half_angle;
    const double k = surface->radius + *v * tau;
    *point = surface->pvec + *v * surface->axis + k * E;
    *u = normalised(*u, 0.0);
    // A request for the point alone leaves the derivative array untouched, even entry (0,0),
    // unlike the plane and cylinder evaluators, which write that entry whenever an array is given.
    if (n_u > 0 || n_v > 0) {
        analytic_entries e;
        fill_zero(e);
        e.d[0][0] = *point;
        e.d[1][0] = k * dE;
        e.d[2][0] = -k * E;
        e.d[0][1] = surface->axis + tau * E;
        e.d[1][1] = tau * dE;
        // The section radius is linear in v, so u-derivatives survive one v-order with k replaced
        // by its slope tau, and all entries of v-order 2 stay zero.
        e.d[2][1] = -tau * E;
        spread_entries(derivatives, e, n_u, n_v, triangular);
    }
    *status = 0;
    return point;
}

vector* QSU__svec_at_parms_sphere(vector* point, int* status, vector* derivatives, double* u, double* v, int n_u,
                                  int n_v, SPHERE_s* surface, bool triangular)
{
    const vector x = surface->x_axis;
    const vector a = surface->axis;
    const vector y = cross(a, x);
    const double cu = std::cos(*u), su = std::sin(*u);
    const double cv = std::cos(*v), sv = std::sin(*v);
    const vector E = cu * x + su * y;
    const vector dE = -su * x + cu * y;
    const double rho = surface->radius;
    *point = surface->centre + rho * (cv * E + sv * a);
    if (n_u > 0 || n_v > 0) {
        analytic_entries e;
        e.d[0][0] = *point;
        // The factor cv makes the u-derivatives vanish at the poles, so a caller cannot take a
        // normal from the cross product of first derivatives there.
        e.d[1][0] = rho * cv * dE;
        e.d[2][0] = -rho * cv * E;
        e.d[0][1] = rho * (-sv * E + cv * a);
        e.d[1][1] = -rho * sv * dE;
        e.d[2][1] = rho * sv * E;
        e.d[0][2] = -rho * (cv * E + sv * a);
        e.d[1][2] = -rho * cv * dE;
        e.d[2][2] = rho * cv * E;
        spread_entries(derivatives, e, n_u, n_v, triangular);
    }
    // This check comes after the derivatives are written, so with status 2 the array may hold
    // values for the refused v. Callers must go by the status.
    const double eps_pi = RES_angular() * pi;
    if ((*v > pi / 2 && *v - pi / 2 > eps_pi) || (*v < -pi / 2 && -pi / 2 - *v > eps_pi)) {
        *point = null_vector;
        *status = 2;
        return point;
    }
    *u = normalised(*u, 0.0);
    *status = 0;
    return point;
}

vector* QSU__svec_at_parms_torus(vector* point, int* status, vector* derivatives, double* u, double* v, int n_u,
                                 int n_v, TORUS_s* surface, bool triangular)
{
    const double R = surface->major_radius;
    const double r = surface->minor_radius;
    const double linear = RES_linear();
    const double cv0 = std::cos(*v), sv0 = std::sin(*v);
    bool excluded = false;
    if (R < 0.0) {
        const double a = std::fabs(r * cv0) - linear;
        excluded = a * a > r * r - R * R;
    }
    if (!excluded) {
        if (std::fabs(R - r) >= RES_session_linear()) {
            if (R < r && cv0 < 0.0) {
                // For 0 <= R < r the tube crosses the axis, and the part with R + r cos v < 0 is
                // refused. That is the same as r² sin² v < r² - R² on the side where cos v is
                // negative. With R = 1 and r = 2, v = pi gives roughly 3 > 0 and is excluded.
                // Adding the tolerance to b keeps points just at the crossing.
                const double b = std::fabs(r * sv0) + linear;
                excluded = r * r - R * R > b * b;
            }
        } else {
            // With equal radii the tube touches the axis only at v = pi or -pi. The test needs v
            // as given, so it must run before v is normalised.
            excluded = std::fabs(*v) - pi > RES_angular();
        }
    }
    if (excluded) {
        *point = null_vector;
        *status = 2;
        return point;
    }
    *u = normalised(*u, 0.0);
    *v = normalised(*v, -pi);
    const vector x = surface->x_axis;
    const vector a = surface->axis;
    const vector y = cross(a, x);
    const double cu = std::cos(*u), su = std::sin(*u);
    const double cv = std::cos(*v), sv = std::sin(*v);
    const vector E = cu * x + su * y;
    const vector dE = -su * x + cu * y;
    // Distance of the point from the axis, which also scales the u-derivatives.
    const double k = R + r * cv;
    *point = surface->centre + k * E + r * sv * a;
    if (n_u > 0 || n_v > 0) {
        analytic_entries e;
        e.d[0][0] = *point;
        e.d[1][0] = k * dE;
        e.d[2][0] = -k * E;
        e.d[0][1] = r * (-sv * E + cv * a);
        e.d[1][1] = -r * sv * dE;
        e.d[2][1] = r * sv * E;
        e.d[0][2] = -r * (cv * E + sv * a);
        e.d[1][2] = -r * cv * dE;
        e.d[2][2] = r * cv * E;
        spread_entries(derivatives, e, n_u, n_v, triangular);
    }
    *status = 0;
    return point;
}

// ---------------------------------------------------------------------------
// Parameterisers
// ---------------------------------------------------------------------------

int QSU__parameterise_plane(svec* s)
{
    const auto* p = reinterpret_cast<const PLANE_s*>(s->surface);
    // Any offset of the point along the normal is dropped, so a point off the plane gets the
    // parameters of its foot.
    const vector d = s->pvec - p->pvec;
    s->u = dot(d, p->x_axis);
    s->v = dot(d, cross(p->normal, p->x_axis));
    return 0;
}

int QSU__parameterise_cylinder(svec* s)
{
    const auto* c = reinterpret_cast<const CYLINDER_s*>(s->surface);
    const vector d = s->pvec - c->pvec;
    // The x_axis is the zero of u, and the angle grows towards cross(axis, x_axis), matching the
    // evaluator.
    s->u = into_period(std::atan2(dot(d, cross(c->axis, c->x_axis)), dot(d, c->x_axis)));
    s->v = dot(d, c->axis);
    return 0;
}

int QSU__parameterise_cone(svec* s)
{
    const auto* c = reinterpret_cast<const CONE_s*>(s->surface);
    const vector d = s->pvec - c->pvec;
    const double x = dot(d, c->x_axis);
    const double y = dot(d, cross(c->axis, c->x_axis));
    s->u = (x == 0.0 && y == 0.0) ? 0.0 : into_period(std::atan2(y, x));
    // Inverts whichever relation is better conditioned. A narrow cone uses the height, since its
    // radius hardly changes with v. A wide one solves k = radius + v tau: with radius 1, sine 0.8,
    // cosine 0.6 and a point 5 from the axis, v = 4 * 0.6 / 0.8 = 3.
    if (c->cos_half_angle > c->sin_half_angle)
        s->v = dot(d, c->axis);
    else
        s->v = (std::sqrt(x * x + y * y) - c->radius) * c->cos_half_angle / c->sin_half_angle;
    return 0;
}

int QSU__parameterise_sphere(svec* s)
{
    const auto* c = reinterpret_cast<const SPHERE_s*>(s->surface);
    const vector d = s->pvec - c->centre;
    const double x = dot(d, c->x_axis);
    const double y = dot(d, cross(c->axis, c->x_axis));
    // Close to a pole x and y are mostly rounding noise and would give an arbitrary angle, so u is
    // fixed at 0.
    const bool on_axis = std::fabs(x) <= RES_relative && std::fabs(y) <= RES_relative;
    s->u = on_axis ? 0.0 : into_period(std::atan2(y, x));
    // The square root is never negative, so v stays within -pi/2 to pi/2. The radius is not used,
    // so a point off the sphere gets the parameters of its radial projection.
    s->v = std::atan2(dot(d, c->axis), std::sqrt(x * x + y * y));
    return 0;
}

int QSU__parameterise_torus(svec* s)
{
    const auto* t = reinterpret_cast<const TORUS_s*>(s->surface);
    const double R = t->major_radius;
    const double r = t->minor_radius;
    const vector d = s->pvec - t->centre;
    const double x = dot(d, t->x_axis);
    const double y = dot(d, cross(t->axis, t->x_axis));
    s->u = (x == 0.0 && y == 0.0) ? 0.0 : std::atan2(y, x);
    // The angle about the tube centre, which lies at distance R from the axis in the half-plane of
    // u.
    s->v = std::atan2(dot(d, t->axis), std::sqrt(x * x + y * y) - R);
    if (r - R > RES_session_linear()) {
        const double q = dot(d, d);
        // The squared distance from the centre at which the tube crosses the axis. For R >= 0 the
        // excluded part lies nearer than this, and for R < 0 it lies farther. With R = 1 and r =
        // 2, J is 3, and the inner point at distance 1 gives q = 1 and answer 1.
        const double J = r * r - R * R;
        const double eps = RES_angular();
        // On answer 1, u and v are already set but not yet brought into their periods.
        if ((R >= 0.0 && q < J * (1.0 - eps)) || (R < 0.0 && q > J * (1.0 + eps))) return 1;
    }
    s->u = into_period(s->u);
    // atan2 can return pi itself; v is kept in [-pi, pi), so that becomes -pi.
    if (s->v >= pi) s->v -= two_pi;
    return 0;
}
