// The SILHOUETTE evaluator of `QCU_cvec_at_parm`, and the closed form of the
// silhouette of a SPUN_SURF.
//
// On a spun surface the silhouette is parameterised by the profile
// parameter w: the profile point sweeps a circle about the axis and the
// silhouette point is the point of that circle where the surface normal is
// perpendicular to the line of sight, chosen among the two by the sign of
// `analytic_root`. Every path that cannot give a point answers status 3
// (outside the limits' range) or 4 (failure) with a null point; no
// evaluation failure is passed on as success.
#include "kernel/geometry/qcu.h"

#include "kernel/base/err.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "QCU";
constexpr const char* file_label = "QCU_SILHOUETTE";
constexpr double pi = 3.141592653589793;

double len(vector v) { return std::sqrt(dot(v, v)); }
bool is_null(double x) { return x == NULL_DOUBLE; }

// The set-up record of one profile parameter; `root` null when it failed.
struct spun_data {
    double s;
    vector A;
    vector E;
    // The foot of the profile point on the axis, which is the centre of the circle that the point
    // sweeps; R runs from here to P.
    vector C;
    vector R;
    vector P;
    vector P1;
    // May be null after a good set-up: the point can still be made, but without it the tangent is
    // had just from a limit or not at all.
    vector P2;
    vector AxE;
    // Minus the part of E at right angles to the axis. With AxE it spans the plane of the circle,
    // so points are written as C plus a multiple of each.
    vector AxAxE;
    double root;
};

const hvec* limit_point(const LIMIT_s* limit, int i)
{
    if (limit == nullptr || DS_variable_length(limit) <= i) return nullptr;
    return &GDS_hvecs(const_cast<LIMIT_s*>(limit)->hvec)[i];
}

char limit_type(const LIMIT_s* limit) { return limit == nullptr ? 'B' : limit->type; }

// Whether w lies within `RES_linear` of the parameter of a limit of type 'P'.
bool near_pole_limit(const SILHOUETTE_s* c, double w)
{
    for (const LIMIT_s* limit : {c->start, c->end}) {
        const hvec* h = limit_point(limit, 0);
        if (h != nullptr && limit_type(limit) == 'P' && !is_null(h->u[0]) && std::fabs(w - h->u[0]) <= RES_linear())
            return true;
    }
    return false;
}

bool parallel(vector a, vector b)
{
    a = MAT_snap_small_components(a);
    b = MAT_snap_small_components(b);
    const vector c = cross(a, b);
    // Compares the squared sine of the angle with the squared tolerance, multiplied through by
    // both lengths so that nothing is divided. A zero vector makes both sides 0 and so counts as
    // parallel to everything.
    return dot(c, c) <= RES_angular_squared() * dot(a, a) * dot(b, b);
}

void spun_set_up_data(spun_data* d, const SILHOUETTE_s* c, double w)
{
    const auto* spun = reinterpret_cast<const SPUN_SURF_s*>(c->surface);
    d->root = NULL_DOUBLE;
    vector derivs[3] = {null_vector, null_vector, null_vector};
    cvec on{};
    const int status = QCU_cvec_at_parm(&on, derivs, 2, w, spun->profile);
    // Status 1 or 2 is let through as long as the point and the first derivative are there, since
    // those two are enough to place the silhouette point.
    if (status > 2 || vector_is_null(derivs[0]) || vector_is_null(derivs[1])) return;
    d->s = c->analytic_root == '+' ? 1.0 : -1.0;
    d->A = spun->axis;
    d->P = derivs[0];
    d->P1 = derivs[1];
    d->P2 = derivs[2];
    // Relies on a unit axis. With the base at the origin, axis (0, 0, 1) and P = (3, 0, 5), C is
    // (0, 0, 5) and R is (3, 0, 0).
    d->C = spun->base + dot(d->P - spun->base, d->A) * d->A;
    d->R = d->P - d->C;
    d->E = c->from_infinity ? c->eye : d->C - c->eye;
    d->AxE = cross(d->A, d->E);
    d->AxAxE = cross(d->A, d->AxE);
    const double D = dot(d->P1, d->A);
    const double e = dot(d->E, d->A);
    const double p1_squared = dot(d->P1, d->P1);
    double B = 0.0;
    double divisor = 1.0;
    if (c->from_infinity) {
        // The condition that the surface normal is perpendicular to E is quadratic, and B is its
        // discriminant up to a positive factor. For P1 = A = (0, 0, 1) and E = (0.6, 0, 0.8), D is
        // 1 and e is 0.8, so B = 1 - 0.64 = 0.36 and the root is 0.6.
        B = D * D - p1_squared * e * e;
    } else {
        B = (dot(d->E, d->E) - dot(d->R, d->R)) * D * D - p1_squared * e * e + 2 * D * e * dot(d->R, d->P1);
        divisor = dot(d->E, d->E);
    }
    // B is divided by the squared eye distance, with which it grows, before the test. A value
    // slightly below zero passes and becomes a root of exactly 0 below, which keeps the square
    // root real.
    if (B / divisor < -RES_linear()) {
        ERR_report(module_name, file_label, "spun_set_up_data", ERR_mild_internal, 0,
                   "r**2 is negative ($f) - silhouette limits must be incorrect", B);
        return;
    }
    d->root = B < RES_linear_squared() ? 0.0 : std::sqrt(B);
}

// The same quantity as B in the set-up, over |P1| squared so that the speed of the profile's
// parameter does not count. spun_angle uses it to tell two separate roots from a double one.
double spun_discriminant(const spun_data& d, const SILHOUETTE_s* c)
{
    const double F = dot(d.P1, d.A);
    const double p1_squared = dot(d.P1, d.P1);
    if (p1_squared == 0.0) return 0.0;
    if (c->from_infinity) {
        const double ea = dot(c->eye, d.A);
        return (F * F - p1_squared * ea * ea) / p1_squared;
    }
    const vector E = d.C - c->eye;
    const double ae = dot(d.A, E);
    double value = (F * F * (dot(E, E) - dot(d.R, d.R)) - ae * ae * p1_squared + 2 * F * ae * dot(d.P1, d.R)) /
                   p1_squared;
    const vector flushed = MAT_snap_small_components(E);
    const double e_length = len(flushed);
    if (e_length > RES_linear()) value /= e_length;
    return value;
}

// Solves V0 x*x + 2 X0 x + W0 = 0 for x, the tangent of half the spin angle. With P1 = A = (0, 0,
// 1) and R = E = (1, 0, 0) from infinity, W0 = -1, V0 = 1 and X0 = 0, so s = 1 gives 2 atan2(1,
// 1), a quarter turn.
double spun_angle(const SILHOUETTE_s* c, const spun_data& d)
{
    const auto* spun = reinterpret_cast<const SPUN_SURF_s*>(c->surface);
    const vector E = MAT_snap_small_components(d.E);
    const vector R = MAT_snap_small_components(d.R);
    const vector P1 = MAT_snap_small_components(d.P1);
    const vector A = d.A;
    const double q = dot(P1, A);
    const double ap = dot(A, E) * dot(P1, R);
    const double qer = q * dot(E, R);
    double W0 = ap - qer;
    double V0 = ap + qer;
    if (!c->from_infinity) {
        W0 -= q * dot(R, R);
        V0 -= q * dot(R, R);
    }
    const double X0 = q * dot(E, cross(R, A));
    // atan2 takes numerator and denominator apart, so V0 = 0 with a nonzero numerator gives a half
    // turn and no division by zero. The clamp at 0 absorbs rounding under the square root.
    if (std::fabs(spun_discriminant(d, c)) > RES_linear())
        return 2 * std::atan2(d.s * std::sqrt(std::fmax(X0 * X0 - W0 * V0, 0.0)) - X0, V0);
    const vector ax = MAT_snap_small_components(cross(A, spun->x_axis));
    const double ed = dot(E, ax);
    // E lies in the plane of the axis and x_axis here, so the answer is 0 or pi, chosen by whether
    // the profile runs along the line of sight.
    if (ed * ed <= RES_angular_squared() * dot(E, E) * dot(ax, ax)) {
        const vector sight = c->from_infinity ? c->eye : d.P - c->eye;
        return parallel(P1, sight) ? 0.0 : pi;
    }
    return 2 * std::atan2(-X0, V0);
}

// The point by the spin angle of `spun_angle`; false (reported) when the
// surface does not evaluate there.
bool spun_point_by_angle(vector* point, const SILHOUETTE_s* c, const spun_data& d, double w, const char* routine)
{
    svec at{};
    const int result = QSU_svec_at_parms(&at, nullptr, 0, 0, w, spun_angle(c, d), c->surface, false, false);
    if (result == 1 || vector_is_null(at.pvec)) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                   "QSU_svec_at_parms failed, unable to eval pvec");
        return false;
    }
    *point = at.pvec;
    return true;
}

bool spun_eval_pvec_inf(vector* point, double w, const SILHOUETTE_s* c, const spun_data& d)
{
    // The closed form divides by D (1 - e*e), taking the eye direction as a unit vector. |P1| is
    // at least |D|, so B is at most D*D (1 - e*e), and a root away from zero keeps the divisor
    // away from zero. Otherwise the point is found by its angle.
    if (std::fabs(d.root) >= RES_linear() && !near_pole_limit(c, w)) {
        const double D = dot(d.P1, d.A);
        const double e = dot(d.E, d.A);
        const double rho = len(d.R);
        *point = d.C + (1.0 / (D * (1 - e * e))) *
                           (d.root * rho * d.s * d.AxE - e * dot(d.R, d.P1) * d.AxAxE);
        return true;
    }
    return spun_point_by_angle(point, c, d, w, "spun_eval_pvec_inf");
}

bool spun_eval_pvec_fin(vector* point, double w, const SILHOUETTE_s* c, const spun_data& d)
{
    const vector V = MAT_snap_small_components(d.P - c->eye);
    const vector P1 = MAT_snap_small_components(d.P1);
    const vector VxP1 = cross(V, P1);
    // Three cases in which a stored terminator point is preferred to the formula: the eye on the
    // profile point, V and P1 both across the axis, or both along one line across it. The nonzero
    // test must accompany parallel, which accepts a zero vector.
    const bool degenerate = len(V) <= RES_linear() || (dot(VxP1, VxP1) > 0.0 && parallel(VxP1, d.A)) ||
                            (parallel(V, P1) && dot(P1, d.A) * dot(P1, d.A) <= RES_angular_squared() * dot(P1, P1));
    if (degenerate) {
        for (const LIMIT_s* limit : {c->start, c->end}) {
            const hvec* h = limit_point(limit, 0);
            if (h != nullptr && limit_type(limit) == 'T') {
                *point = h->pvec;
                return true;
            }
        }
    }
    // As for an eye at infinity, a root away from zero rules out D = 0, because B would then be
    // -|P1|^2 e*e, which is not positive.
    if (std::fabs(d.root) >= RES_linear() && !near_pole_limit(c, w)) {
        const double D = dot(d.P1, d.A);
        const double e = dot(d.E, d.A);
        const double rho = len(d.R);
        *point = d.C + (1.0 / (D * (dot(d.E, d.E) - e * e))) *
                           (d.root * rho * d.s * d.AxE + (D * rho * rho - e * dot(d.P1, d.R)) * d.AxAxE);
        return true;
    }
    return spun_point_by_angle(point, c, d, w, "spun_eval_pvec_fin");
}

// The stored tangent of the start (else end) limit when the point is that
// limit's point and the limit is not a plain boundary.
bool limit_tangent(vector* tangent, const SILHOUETTE_s* c, vector point)
{
    for (const LIMIT_s* limit : {c->start, c->end}) {
        const hvec* h = limit_point(limit, 0);
        if (h == nullptr || (limit_type(limit) != 'T' && limit_type(limit) != 'P')) continue;
        const vector gap = MAT_snap_small_components(point - h->pvec);
        if (dot(gap, gap) <= RES_linear_squared()) {
            *tangent = h->tangent;
            return true;
        }
    }
    return false;
}

vector unit(vector v) { return MAT_normalise(v); }

// C moves along the axis and E is constant, so the tangent is D A plus the changes k and m of the
// two coefficients that spun_eval_pvec_inf puts on AxE and AxAxE.
vector spun_eval_tangent_inf(const SILHOUETTE_s* c, const spun_data& d, vector point)
{
    vector tangent{};
    if (limit_tangent(&tangent, c, point)) return tangent;
    if (vector_is_null(d.P2)) return null_vector;
    const double D = dot(d.P1, d.A);
    const double e = dot(d.E, d.A);
    const double rho = len(d.R);
    const vector T = unit(d.P1);
    const vector U = unit(d.R);
    const double r = d.root;
    const double one_e = 1 - e * e;
    const double pu = dot(d.P1, U);
    const double m = e * ((rho * dot(d.P2, d.A) - pu * D) * pu - D * dot(d.P2, d.R)) / (D * D * one_e);
    double g = 0.0;
    double h = 0.0;
    // Both branches give the same quotient g / h; the second has one factor T.A cancelled from
    // each. Negating g and h together shows only in the direction returned when h vanishes.
    if (D * D > RES_linear()) {
        g = e * e * (dot(T, d.R) * dot(d.P2, d.A) - dot(T, d.A) * dot(d.P2, d.R)) * dot(U, T);
        h = dot(T, d.A) * dot(T, d.A) * one_e * r;
    } else {
        g = e * e * (dot(d.P1, d.R) * dot(d.P2, d.A) / D - dot(d.P2, d.R)) * dot(U, T);
        h = one_e * dot(T, d.A) * r;
        if (dot(d.P1, d.R) < 0.0) {
            g = -g;
            h = -h;
        }
    }
    // At a zero root k would grow without bound, so the direction along AxE is returned instead,
    // at unit length.
    if (std::fabs(h) <= RES_relative) return unit(d.s * g * d.AxE);
    const double k = d.s * (g / h + dot(U, T) * r / (one_e * dot(T, d.A)));
    return D * d.A + k * d.AxE + m * d.AxAxE;
}

// Built like the tangent for an eye at infinity. E now moves with C along the axis, which changes
// e but neither AxE nor E.E - e*e, so those two act as constants.
vector spun_eval_tangent_fin(const SILHOUETTE_s* c, const spun_data& d, vector point)
{
    vector tangent{};
    if (limit_tangent(&tangent, c, point)) return tangent;
    if (vector_is_null(d.P2)) return null_vector;
    const double D = dot(d.P1, d.A);
    const double e = dot(d.E, d.A);
    const double rho = len(d.R);
    const double r = d.root;
    const double e2 = dot(d.E, d.E);
    const double pr = dot(d.P1, d.R);
    const double p2a = dot(d.P2, d.A);
    // Half the derivative of B, that is, r times the derivative of r.
    const double Y = (e2 - rho * rho) * D * p2a + (D * dot(d.P2, d.R) + pr * p2a - dot(d.P1, d.P2) * e) * e;
    if (std::fabs(r) <= RES_relative) return unit(d.s * D * Y * d.AxE);
    const double k = d.s * (((pr / rho) * r + rho * Y / r) * D - r * rho * p2a);
    const double m = D * D * pr - ((dot(d.P1, d.P1) + dot(d.P2, d.R)) * D - D * D * D - pr * p2a) * e;
    return D * d.A + (1.0 / (D * D * (e2 - e * e))) * (k * d.AxE + m * d.AxAxE);
}

// The range [low, high] of the first surface parameters of the limits;
// a side without a limit is open.
interval silhouette_range(const SILHOUETTE_s* c)
{
    const hvec* a = limit_point(c->start, 0);
    const hvec* b = limit_point(c->end, 0);
    const double x = a != nullptr && !is_null(a->u[0]) ? a->u[0] : NULL_DOUBLE;
    const double y = b != nullptr && !is_null(b->u[0]) ? b->u[0] : NULL_DOUBLE;
    if (is_null(x) || is_null(y)) {
        const double one = is_null(x) ? y : x;
        if (is_null(one)) return {-RES_huge, RES_huge};
        return is_null(x) ? interval{-RES_huge, one} : interval{one, RES_huge};
    }
    return {std::fmin(x, y), std::fmax(x, y)};
}

}  // namespace

vector* QCU__deparm_silhouette(vector* point, int* status, vector* derivatives, double* parameter, int n, double t,
                               SILHOUETTE_s* curve)
{
    *status = 0;
    // Second and higher derivatives are not made: the request falls to the point alone, no
    // derivative is written, and success becomes status 1. A status of 3 or 4 is kept.
    const bool dropped = n > 1;
    if (dropped) n = 0;
    if (curve->surface != nullptr && DS_node_type(curve->surface) == SPUN_SURF_nt)
        QCU__deparm_spun_silhouette(point, status, derivatives, parameter, n, t, curve);
    else
        QCU__deparm_pipe_silhouette(point, status, derivatives, parameter, n, t, curve);
    if (dropped && *status == 0) {
        *status = 1;
        ERR_report(module_name, file_label, "QCU__deparm_silhouette", ERR_warning, 0,
                   "downgrading success to cvec only");
    }
    return point;
}

vector* QCU__deparm_spun_silhouette(vector* point, int* status, vector* derivatives, double* parameter, int n,
                                    double t, SILHOUETTE_s* curve)
{
    *parameter = t;
    *point = null_vector;
    const auto* spun = reinterpret_cast<const SPUN_SURF_s*>(curve->surface);
    const interval range = silhouette_range(curve);
    const double angular = RES_angular();
    double w = t;
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, spun->profile);
    const double period = space.range.high - space.range.low;
    if (space.start == 0 && !is_null(space.range.low) && std::isfinite(period) && period > 0.0) {
        // Whole periods at once: the limits are file data, so a loop of one
        // period per turn could run without end.
        w = t - std::floor((t - space.range.low) / period) * period;
        // With period 6 from 0 and limits [7, 9], t = 14 first becomes 2, then one period up gives
        // 8, inside the limits.
        if (w < range.low - angular) w += std::ceil((range.low - angular - w) / period) * period;
        if (w > range.high + angular) w -= std::ceil((w - range.high - angular) / period) * period;
    }
    if (!std::isfinite(w) || w < range.low - angular || w > range.high + angular) {
        *status = 3;
        return point;
    }
    spun_data d{};
    spun_set_up_data(&d, curve, w);
    if (is_null(d.root)) {
        *status = 4;
        return point;
    }
    vector at{};
    const bool made = curve->from_infinity ? spun_eval_pvec_inf(&at, w, curve, d) : spun_eval_pvec_fin(&at, w, curve, d);
    if (!made) {
        *status = 4;
        return point;
    }
    *point = at;
    if (n == 1 && derivatives != nullptr) {
        derivatives[0] = at;
        derivatives[1] = curve->from_infinity ? spun_eval_tangent_inf(curve, d, at) : spun_eval_tangent_fin(curve, d, at);
        // The point stays valid; status 1 tells that the tangent is missing. On full success the
        // status is not written here, so the caller must have cleared it.
        if (vector_is_null(derivatives[1])) *status = 1;
    }
    return point;
}
