// Curvature-continuous sections between two hold lines: the contacts and
// centre of the double-hold-line construction, a depth point from the shape
// law, one cubic per half that meets its side with the side's normal
// curvature, and the eight control points made from them and smoothed.
//
// Invariants:
// - the construction numbers the control points from the driving side's
//   contact (0) to the other's (7); the outputs are put in side order;
// - a section whose contacts coincide collapses to their mid point and is
//   accepted;
// - `g2_length` only grows; the flag byte is cleared by every section that
//   was built;
// - no division by a value that the tests before it allow to be about 0:
//   parallel tangents, a depth tangent across the normal and equal values
//   at the stationary points are caught first.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "CNS";
constexpr const char* file_label = "CNS_VRB";

void report(const char* routine, const char* message)
{
    ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, message);
}

double norm(vector v) { return std::sqrt(dot(v, v)); }

// The point of the line through r1 along d1 closest to the line through r2
// along d2; false when they are parallel.
bool closest_on_first(vector* point, vector r1, vector d1, vector r2, vector d2)
{
    // The second line's closest point is computed because the library call returns both; it is
    // dropped here.
    vector other = null_vector;
    return MAT_closest_points_on_lines(*point, other, r1, d1, r2, d2);
}

// The unit tangent of a section at a contact with normal n, the other
// contact's normal being m: into the section.
vector section_tangent(vector n, vector m) { return cross(n, MAT_normalise(cross(n, m))); }

// The normal curvature of the side at a contact along `direction`, its
// parameters held at the side's degenerate boundaries; negated when the
// side's sense is clear. False when it cannot be found.
bool side_curvature(double* kappa, vector contact, vector direction, int side, const CNS_vrb_data* data)
{
    node* surface = data->surface[side];
    // The parameters start as null so that QSU_parameterise_svec fills them from the position; the
    // section fails when either is still null afterwards.
    svec s{surface, contact, NULL_DOUBLE, NULL_DOUBLE};
    if (QSU_parameterise_svec(&s) == 2 || s.u == NULL_DOUBLE || s.v == NULL_DOUBLE) return false;
    double u = s.u, v = s.v;
    // A null limit leaves that end open. A parameter outside a limit is pulled back to it, so the
    // curvature is read on the near side of the degenerate boundary.
    const interval lu = data->u_disc_ends[side], lv = data->v_disc_ends[side];
    bool moved = false;
    const auto clamp = [&moved](double* value, interval limits) {
        if (limits.low != NULL_DOUBLE && *value < limits.low) {
            *value = limits.low;
            moved = true;
        }
        if (limits.high != NULL_DOUBLE && *value > limits.high) {
            *value = limits.high;
            moved = true;
        }
    };
    clamp(&u, lu);
    clamp(&v, lv);
    svec at{};
    if (QSU_svec_at_parms(&at, nullptr, 0, 0, u, v, surface, false, false) == 1) return false;
    vector along = direction;
    // The clamped point has its own tangent plane, and `direction` belongs to the old one. Its
    // part along the new normal is removed and the rest made unit length again; if nothing is left
    // there is no direction to measure along, and the side fails.
    if (moved) {
        vector n = null_vector;
        const int normal = QSU_normal(&n, &at, true);
        if ((normal != 0 && normal != 1) || vector_is_null(n)) return false;
        along = direction - dot(direction, n) * n;
        if (vrb_short_vector(along)) return false;
        along = MAT_normalise(along);
    }
    double k = NULL_DOUBLE;
    if (QSU_normal_curvature(&k, &at, along) != 0 || k == NULL_DOUBLE) return false;
    *kappa = data->reversed[side] ? k : -k;
    return true;
}

// The quintic Bernstein step rising from 0 to 1 across [0, 1].
double smooth_step(double s)
{
    // Three equal coefficients at each end make the first and second derivatives vanish there, so
    // a blend built on this step joins its neighbours without a jump in slope or curvature. For
    // example, s = 0.5 gives 0.5 and s = 0.25 gives about 0.10.
    static constexpr double coefficients[6] = {0.0, 0.0, 0.0, 1.0, 1.0, 1.0};
    double out[1] = {0.0};
    BGE_bezier_eval(out, s, coefficients, 6, 0, 1, nullptr);
    return out[0];
}

// The objective of the cubic's middle points: E(a) = a^2 + b(a)^2 +
// |W - b(a) T_D - a T_A|^2 with b(a) = p a^2 + q.
struct bezier_energy {
    double p, q;
    vector W, TA, TD;
    // Ties the second handle length to the first: for any a, the pair (a, b(a)) gives the cubic
    // the required curvature at its contact, so the search runs over a alone.
    double beta(double a) const { return p * a * a + q; }
    double value(double a) const
    {
        const double b = beta(a);
        const vector gap = W - b * TD - a * TA;
        return a * a + b * b + dot(gap, gap);
    }
};

// The stationary point of E chosen among the roots of E'(a) = 0.
double stationary_alpha(const bezier_energy& E)
{
    // The dot products are gathered first so that E'(a), found by putting b(a) = p a^2 + q into E
    // and differentiating, becomes a plain cubic in a.
    const double taa = dot(E.TA, E.TA), tdd = dot(E.TD, E.TD), c = dot(E.TA, E.TD);
    const double wa = dot(E.W, E.TA), wd = dot(E.W, E.TD);
    const double p = E.p, q = E.q;
    // E'(a) = k3 a^3 + k2 a^2 + k1 a + k0.
    const double k3 = 4.0 * (1.0 + tdd) * p * p;
    const double k2 = 6.0 * c * p;
    const double k1 = 2.0 * (1.0 + taa) + 4.0 * (1.0 + tdd) * p * q - 4.0 * wd * p;
    const double k0 = 2.0 * c * q - 2.0 * wa;
    double roots[3] = {NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE};
    // The solver takes the cubic divided by its leading coefficient, which needs p to be nonzero.
    // The caller ensures this by coming here only when the side is curved.
    const int n = MAT_cubic_roots(roots, k2 / k3, k1 / k3, k0 / k3);
    if (n != 3) return roots[0];
    // E is a quartic with a positive leading coefficient, so in rising order the outer roots are
    // its local minima and the middle one the maximum between them. The result is blended from the
    // two minima instead of jumping from one to the other as the section moves along the spine.
    std::sort(roots, roots + 3);
    const double r1 = roots[0], r2 = roots[1], r3 = roots[2];
    const double E1 = E.value(r1), E2 = E.value(r2), E3 = E.value(r3);
    const double denominator = 2.0 * E2 - E1 - E3;
    // With no measurable difference in E, or no gap between the outer roots, the weights below
    // would divide by about 0; the middle root is returned.
    if (std::fabs(denominator) <= RES_relative || !(r3 > r1)) return r2;
    // The lower minimum gets the larger weight, and the cube root then pushes the result further
    // towards it. With roots at 0 and 1 at the ends and E1 = 1, E2 = 2, E3 = 0: x = 2/3, s = 1/3,
    // its cube root is 0.69, and the result is about 0.85. Equal minima give the midpoint.
    const double x = (r3 * (E2 - E3) + r1 * (E2 - E1)) / denominator;
    const double s = 2.0 * ((x - r1) / (r3 - r1) - 0.5);
    const double root = AGA_exponent(std::fabs(s), 1.0 / 3.0);
    const double signed_root = s < 0.0 ? -root : root;
    return r1 + (1.0 + signed_root) / 2.0 * (r3 - r1);
}

}  // namespace

// Smooth maximum of x and m: exact outside the band m - w to m + w, blended inside it and slightly
// above the true maximum. With m = 0, w = 1 and x = 0 it gives 0.25. A width of 0 gives the plain
// maximum without reaching the division. Callers get a smooth minimum by negating both values and
// the result.
double soft_max(double x, double m, double w)
{
    if (x >= m + w) return x;
    if (x < m - w || !(w > 0.0)) return m;
    const double s = (x - (m - w)) / (2.0 * w);
    const double d = smooth_step(s);
    return d * ((1.0 - d) * (m + w) + d * x) + (1.0 - d) * m;
}

// Builds the cubic from contact A to depth point D, tangent to T_A and T_D at its ends, with
// normal curvature kappa at A. Note the sense of the result: true means failure, with `cubic` left
// unwritten, and false means success.
bool approx_by_bezier(vector* cubic, vector A, vector D, vector N, vector v, vector T_A, vector T_D, double kappa)
{
    (void)v;
    vector P = null_vector;
    if (!closest_on_first(&P, A, T_A, D, T_D)) {
        report("approx_by_bezier", "Tangents parallel at hold lines");
        return true;
    }
    const double L = norm(A - P), M = norm(D - P);
    const double across = dot(N, T_D);
    if (std::fabs(across) <= RES_angular()) {
        report("approx_by_bezier", "tangent at depth point parallel to tangent at hold line point");
        return true;
    }
    // b(a) = (1.5 kappa a^2 - (D - P) . N) / (-(N . T_D)).
    const bezier_energy E{-1.5 * kappa / across, dot(D - P, N) / across, D - A, T_A, T_D};
    const bool curved = std::fabs(kappa) > RES_ten_size_inverse();

    // A flat side leaves b(a) constant, so the curvature says nothing about a, and half the
    // distance to the tangents' meeting point is taken.
    double alpha = curved ? stationary_alpha(E) : L / 2.0;
    // These two steps hold alpha smoothly between 0.2 L and L. Values from 0.4 L to 0.8 L pass
    // unchanged, while 0.2 L becomes 0.25 L and L becomes 0.95 L.
    alpha = soft_max(alpha, 0.2 * L, 0.2 * L);
    alpha = -soft_max(-alpha, -L, 0.2 * L);
    double beta = E.beta(alpha);
    // A second handle that is too short, or points backwards, is lifted to about 0.2 M or more.
    // Alpha is then solved back from the curvature relation and beta recomputed from it, so the
    // final pair still satisfies that relation.
    if (beta < 0.2 * M && kappa > 0.0 && curved) {
        beta = soft_max(beta, 0.2 * M, 0.1 * M);
        alpha = AGA_sqrt(dot(D - beta * T_D - A, N) / (1.5 * kappa));
        beta = E.beta(alpha);
    }
    cubic[0] = A;
    cubic[1] = A + alpha * T_A;
    cubic[2] = D - beta * T_D;
    cubic[3] = D;
    return false;
}

// Slides points 2 and 5 along their hold-line tangents by a common, limited amount. Movement along
// the tangent leaves their height above the contact's tangent plane unchanged, and with points 1
// and 6 untouched the end curvature is kept.
void improve_curv_ctrl_points(vector* points, const vector* tangents, const vector* normals, vector D, vector e,
                              vector v)
{
    vector& P2 = points[2];
    vector& P5 = points[5];
    const double delta = 0.005 * dot(points[7] - points[0], e);
    const vector G[2] = {P2 + delta * e, P5 - delta * e};

    vector X[2] = {null_vector, null_vector};
    const bool x2 = closest_on_first(&X[0], P2, tangents[0], D, e);
    const bool x5 = closest_on_first(&X[1], P5, tangents[1], D, e);
    if (!x2 || !x5) report("improve_curv_ctrl_points", "Depth tangent parallel to hold line tangent");
    vector unused = null_vector;
    // Only the parallel test matters here; the point found is not used and the work goes on after
    // the report.
    if (!closest_on_first(&unused, G[0], tangents[0], G[1], tangents[1]))
        report("improve_curv_ctrl_points", "Parallel tangents at hold lines");

    // The midpoint that points 3 and 4 will have when vrb_g2_section places them from these points
    // 2 and 5.
    const vector M = D + (1.0 / 6.0) * (2.0 * D - P2 - P5);
    const vector contact[2] = {points[0], points[7]};
    double tau[2];
    for (int k = 0; k < 2; ++k) {
        const double sigma = k == 0 ? 1.0 : -1.0;
        const vector T = tangents[k], N = normals[k], other = tangents[1 - k];
        const vector Ms = M + sigma * dot(-v, P5 - P2) * v;
        const double c = dot(T - other, -v) / 2.0;
        // The smooth maximum keeps m at 0.1 or above, so the division in the next step cannot meet
        // 0.
        const double m = soft_max(-dot(N, (1.0 / 6.0) * (tangents[0] + tangents[1]) - c * v), 0.1, 0.1);
        const double t = dot(Ms - G[k], N) / -m;
        tau[k] = soft_max(0.0, t, 0.2 * dot(D - contact[k], N));
    }
    // Both sides slide by the same amount, the smooth larger of the two wishes, so neither half
    // gets less than it asked for before the limit below.
    const double b = soft_max(tau[0], tau[1], 0.05 * (tau[0] + tau[1]));
    vector* outer[2] = {&P2, &P5};
    for (int k = 0; k < 2; ++k) {
        // W is the room left before the point reaches the depth tangent. The slide is the smooth
        // smaller of b and W: b = 1 with W = 10 moves by 1, and b = 10 with W = 1 also moves by 1.
        const double W = dot(X[k] - *outer[k], tangents[k]);
        *outer[k] = *outer[k] - soft_max(-b, -W, 0.05 * W) * tangents[k];
    }
}

// Moves points 3 and 4 towards each other along the depth tangent by one shared distance K, so
// their midpoint stays where it was. Points 2 and 5 must be final by now.
void improve_depth_ctrl_points(vector* points, const vector* tangents, const vector* normals, vector D, vector e,
                               vector v)
{
    (void)tangents;
    (void)normals;
    const double h = dot(points[7] - points[0], e) / 600.0;
    const vector M = D + (1.0 / 6.0) * (2.0 * D - points[2] - points[5]);
    const double span = norm(points[0] - points[7]);

    double S[2] = {NULL_DOUBLE, NULL_DOUBLE};
    double Q[2] = {0.0, 0.0};
    for (int k = 0; k < 2; ++k) {
        const double sigma = k == 0 ? 1.0 : -1.0;
        const vector middle = points[k == 0 ? 3 : 4];
        const vector outer = points[k == 0 ? 2 : 5];
        const vector neighbour = points[k == 0 ? 1 : 6];
        vector X = null_vector;
        // S is how far the middle point must travel to reach the line through its two outer
        // neighbours. It stays null when that line is parallel to the depth tangent, and then only
        // the Q limit below decides.
        if (closest_on_first(&X, middle, e, neighbour, MAT_normalise(outer - neighbour)))
            S[k] = soft_max(0.0, sigma * dot(X - middle, e), h);
        vector Y = null_vector;
        // Q is the room before the middle point comes to a small gap short of the midpoint M,
        // which stops points 3 and 4 from passing each other.
        if (!closest_on_first(&Y, middle, e, M - sigma * 0.0005 * span * e, v))
            report("improve_depth_ctrl_points", "Tangent parallel to normal at depth point???");
        Q[k] = soft_max(0.0, sigma * dot(Y - middle, e), h);
    }
    double K = -soft_max(-Q[0], -Q[1], h);
    if (S[0] != NULL_DOUBLE && S[1] != NULL_DOUBLE) {
        // The larger need is taken, then capped by the room. With h = 1, S of 2 and 3 and Q of 10
        // on both sides: the room is 9.75, V is 3, and K becomes 3.
        const double V = soft_max(S[0], S[1], 0.05 * (S[0] + S[1]));
        K = -soft_max(-V, -K, h);
    }
    if (std::fabs(K) > RES_linear()) {
        points[3] = points[3] + K * e;
        points[4] = points[4] - K * e;
    }
}

// Reads the shape law at t: its y is the depth and its x the skew. With `flip` the skew is counted
// from the other contact, so 0.3 becomes 0.7.
bool shape_at_parameter(double* depth, double* skew, double t, node* law, bool flip)
{
    cvec at{};
    vector d[1] = {null_vector};
    if (law == nullptr || QCU_cvec_at_parm(&at, d, 0, t, law) == 4 || vector_is_null(at.pvec)) return false;
    double x = at.pvec.x, y = at.pvec.y;

    QCU_p_space_class space{};
    QCU_classify_p_space(&space, law);
    double end = NULL_DOUBLE;
    const bool start_bounded = space.start == 1 || space.start == 2;
    const bool end_bounded = space.end == 1 || space.end == 2;
    if (start_bounded && space.range.low != NULL_DOUBLE && t < space.range.low)
        end = space.range.low;
    else if (end_bounded && space.range.high != NULL_DOUBLE && t > space.range.high)
        end = space.range.high;
    // Past a bounded end the law is extrapolated and could run out of the usable range. Each value
    // is held between v/3 and (v + 2)/3, v being the value at the end: an end value of 0.6 allows
    // 0.2 to about 0.87. For v between 0 and 1 the limits stay inside that range too.
    if (end != NULL_DOUBLE) {
        cvec at_end{};
        if (QCU_cvec_at_parm(&at_end, nullptr, 0, end, law) == 4 || vector_is_null(at_end.pvec)) return false;
        const auto limit = [](double value, double v) {
            return std::clamp(value, std::fmin(v / 3.0, (v + 2.0) / 3.0), std::fmax(v / 3.0, (v + 2.0) / 3.0));
        };
        x = limit(x, at_end.pvec.x);
        y = limit(y, at_end.pvec.y);
    }
    *depth = y;
    *skew = flip ? 1.0 - x : x;
    return true;
}

bool shape_at_hold_point(double* depth, double* skew, node* spine, node* law, bool flip, vector hold_point)
{
    cvec on_spine{};
    if (spine == nullptr || law == nullptr) return false;
    if (!vrb_relax_to_curve(&on_spine, spine, hold_point)) return false;
    // The relaxation may give a position without a parameter, and the law can only be read at a
    // parameter.
    if (on_spine.t == NULL_DOUBLE) QCU_parameterise_cvec(&on_spine, 0);
    if (on_spine.t == NULL_DOUBLE) return false;
    return shape_at_parameter(depth, skew, on_spine.t, law, flip);
}

// Needs points 0 and 7 set, apart from each other, with normals that are not parallel; fills 1 to
// 6 and 9 to 11 and leaves 8 alone. Returns 0 when built, 1 when built but the final tangent lines
// do not meet, and 2 or 3 on failure, when some points may already be overwritten.
int vrb_g2_section(vector* points, const vector* normals, const int* sides, double skew, double depth,
                   const CNS_vrb_data* data, const char* routine)
{
    const vector A = points[0], B = points[7];
    const vector chord = B - A;
    const vector e = MAT_normalise(chord);
    const vector u = MAT_normalise(cross(normals[0], normals[1]));
    const vector v = MAT_normalise(cross(u, e));
    const vector T[2] = {section_tangent(normals[0], normals[1]), section_tangent(normals[1], normals[0])};
    const vector K = A + skew * chord;

    double kappa[2];
    for (int k = 0; k < 2; ++k)
        if (!side_curvature(&kappa[k], k == 0 ? A : B, T[k], sides[k], data)) return 2;

    vector X = null_vector;
    if (!closest_on_first(&X, A, T[0], B, T[1])) {
        report(routine, "Parallel tangents at hold lines");
        return 2;
    }
    // Depth 0 lies on the chord and depth 1 at the meeting point of the tangents. With contacts
    // (0,0) and (2,0), X at (1,1), skew 0.5 and depth 0.4, D is (1, 0.4).
    const vector D = (1.0 - depth) * K + depth * X;

    for (int k = 0; k < 2; ++k) {
        const vector contact = k == 0 ? A : B;
        vector cubic[4];
        if (approx_by_bezier(cubic, contact, D, normals[k], v, T[k], k == 0 ? e : -e, kappa[k])) return 3;
        // Read as the end of a quintic, these points repeat the cubic's first and second
        // derivatives at the contact: 3/5 = 0.6 scales the first difference and 6/20 = 0.3 the
        // second. That carries the side's curvature over to the section.
        const vector first = contact + 0.6 * (cubic[1] - cubic[0]);
        const vector second = 2.0 * first - contact + 0.3 * (cubic[2] - 2.0 * cubic[1] + cubic[0]);
        points[k == 0 ? 1 : 6] = first;
        points[k == 0 ? 2 : 5] = second;
    }

    // The order matters: points 3 and 4 are computed from the moved points 2 and 5, and the last
    // step then shifts 3 and 4.
    improve_curv_ctrl_points(points, T, normals, D, e, v);
    // The factors leave points 3 and 4 a third as far apart along e as points 2 and 5. A gap of 3
    // gives d = 2.5, and the new gap is 1.6 x 2.5 - 3 = 1.
    const double d = (5.0 / 6.0) * dot(points[5] - points[2], e);
    points[3] = (1.0 / 3.0) * (D + points[5] - 2.0 * points[2]) + D - 0.8 * d * e;
    points[4] = (1.0 / 3.0) * (D + points[2] - 2.0 * points[5]) + D + 0.8 * d * e;
    improve_depth_ctrl_points(points, T, normals, D, e, v);

    points[9] = X;
    points[11] = D;
    vector meet = null_vector;
    if (!closest_on_first(&meet, points[2], T[0], points[5], T[1])) {
        report(routine, "Parallel tangents at hold lines");
        points[10] = meet;
        return 1;
    }
    points[10] = meet;
    return 0;
}

int eval_g2_points(vector* points, vector* spine_tangent, vector* normal_0, vector* normal_1, unsigned char* flag,
                   CNS_vrb_data* data, double t)
{
    // The driving side h is 0 when `hold_side` is set. Up to the reversal near the end, points and
    // N are in driving order, while the record's arrays stay in side order and are indexed by h
    // and o.
    const int h = data->hold_side ? 0 : 1, o = 1 - h;
    const auto fail = []() {
        report("eval_g2_points", "Failed to evaluate G2 points");
        return 1;
    };
    if (data->hold_curve[0] == nullptr || data->hold_curve[1] == nullptr || data->surface[0] == nullptr ||
        data->surface[1] == nullptr)
        return fail();

    cvec q{};
    vector qd[2] = {null_vector, null_vector};
    const int evaluated = QCU_cvec_at_parm(&q, qd, 1, t, data->hold_curve[h]);
    if ((evaluated != 0 && evaluated != 3) || vector_is_null(qd[1])) return fail();
    svec on_hold{};
    if (QCS_svec_from_cvec(&on_hold, data->surface[h], &q) == 2 || QSU_parameterise_svec(&on_hold) == 2)
        return fail();
    vector N[2] = {null_vector, null_vector};
    const int normal_h = QSU_normal(&N[0], &on_hold, true);
    if ((normal_h != 0 && normal_h != 1) || vector_is_null(N[0])) return fail();
    if (data->reversed[h]) N[0] = -N[0];
    points[0] = q.pvec;

    cvec across{};
    if (!vrb_relax_to_curve(&across, data->hold_curve[o], q.pvec)) return fail();
    // The centre is sought on the normal line through the driving contact, so the nearest point of
    // the other hold curve is projected onto that line as a start.
    const vector start = MAT_project_point_on_line(across.pvec, q.pvec, N[0]);
    data->status = find_hold_centre(&points[7], &points[8], start, N[0], data->hold_curve[o], data->surface[o]);
    // Status 2 is the one outcome accepted here, and it stays in the record after a successful
    // section.
    if (data->status != 2) return fail();
    cvec contact{data->hold_curve[o], points[7], NULL_DOUBLE};
    QCU_parameterise_cvec(&contact, 0);
    svec on_other{data->surface[o], points[7], NULL_DOUBLE, NULL_DOUBLE};
    if (QSU_parameterise_svec(&on_other) == 2) return fail();
    const int normal_o = QSU_normal(&N[1], &on_other, true);
    if ((normal_o != 0 && normal_o != 1) || vector_is_null(N[1])) return fail();
    if (data->reversed[o]) N[1] = -N[1];

    int result = 0;
    // This test comes before the shape law and the section because a chord of no length cannot be
    // normalised. Point 8 keeps the centre that was found.
    if (vrb_short_vector(points[7] - points[0])) {
        const vector mid = 0.5 * (points[0] + points[7]);
        for (int i : {1, 2, 3, 4, 5, 6, 9, 10, 11}) points[i] = mid;
    } else {
        if (vrb_parallel(N[0], N[1])) return fail();
        double skew = NULL_DOUBLE, depth = NULL_DOUBLE;
        // The section wants its skew from the driving contact. With `swap_law` clear the law
        // counts from side 0, so side 1 driving needs the flip; setting `swap_law` turns this
        // round.
        if (!shape_at_hold_point(&depth, &skew, data->spine, data->law, data->hold_side == data->swap_law, q.pvec))
            return fail();
        const int sides[2] = {h, o};
        result = vrb_g2_section(points, N, sides, skew, depth, data, "eval_g2_points");
        if (result >= 2) return fail();
    }

    // Only the eight control points are reversed; the centre and the construction points 9 to 11
    // keep their places. The vectors to the centre are taken after this, so they are in side order
    // already, whereas N has to be reordered by hand.
    if (h == 1) std::reverse(points, points + 8);
    *spine_tangent = vrb_sense_negative(data->hold_curve[h]) ? -qd[1] : qd[1];
    const vector side_normal[2] = {N[h == 0 ? 0 : 1], N[h == 0 ? 1 : 0]};
    const vector to_0 = points[8] - points[0], to_7 = points[8] - points[7];
    *normal_0 = vrb_short_vector(to_0) ? side_normal[0] : MAT_normalise(to_0);
    *normal_1 = vrb_short_vector(to_7) ? side_normal[1] : MAT_normalise(to_7);
    data->g2_length = std::max({data->g2_length, norm(to_0), norm(to_7)});
    // Failures return before this line, so a flag set by the caller survives them.
    if (flag != nullptr) *flag = 0;
    return result;
}
