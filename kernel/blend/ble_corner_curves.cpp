// Corner boundary curves: for n corner records, one cubic Bezier SP-curve
// per record in the parameter space of its face surface, from the record's
// first svec to its second. At each corner, where one curve leaves a face
// and the neighbouring curve arrives on the next, the two end tangents are
// chosen together: unknown ones are made conjugate through the Hessian of
// the faces' distance functions, within checks on their directions, so
// that a corner surface built on them is well formed.
//
// Invariants:
//  - each curve made has knots 0 and 1 of multiplicity 4 and runs from its
//    first svec's parameters to its second svec's;
//  - a curve on a periodic surface takes the way round that its projected
//    chord gives (the second svec's parameter moved by one period);
//  - a tangent known on entry to `end_tangents` is never changed by it, and
//    a tangent given with a record is the curve's derivative at that end;
//  - the work arrays are freed on every exit.
#include "kernel/blend/ble.h"

#include "kernel/construct/cns.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

// Coefficients and values no larger than this count as zero.
constexpr double relative_zero = 1.5987211554602254e-14;

bool is_zero(double value) { return std::fabs(value) <= relative_zero; }

vector unit(vector v)
{
    const double length = std::sqrt(dot(v, v));
    return length > 0.0 ? (1.0 / length) * v : v;
}

bool is_unset(vector v) { return vector_is_null(v); }

// A tangent handed in with a record: neither null nor zero.
bool is_given(vector v) { return !vector_is_null(v) && dot(v, v) > 0.0; }

// The quadratic form a . M b of a 3x3 matrix held row by row.
double form(vector a, const double M[9], vector b) { return dot(a, MAT_matrix_times_vector(M, b)); }

// The u and v derivatives and the unit normal of the surface at the svec
// (parameterised first); false when an evaluation fails or a derivative is
// no longer than `RES_linear`.
bool frame_at(vector* su, vector* sv, vector* normal, svec* s, bool flip)
{
    if (QSU_parameterise_svec(s) != 0) return false;
    svec at{};
    vector d[3];
    if (QSU_svec_at_parms(&at, d, 1, 1, s->u, s->v, s->surface, true, false) != 0) return false;
    const double lin = RES_linear();
    if (dot(d[1], d[1]) <= lin * lin || dot(d[2], d[2]) <= lin * lin) return false;
    svec for_normal = *s;
    if (QSU_normal(normal, &for_normal, true) != 0) return false;
    if (flip) *normal = -1.0 * *normal;
    *su = d[1];
    *sv = d[2];
    return true;
}

// The parameter steps (du, dv) whose combination of su and sv best matches
// v; false when the derivatives are parallel.
bool parameter_steps(double* du, double* dv, vector v, vector su, vector sv)
{
    return MAT_closest_parms_on_lines(*du, *dv, v, su, sv);
}

// Moves the second parameter by one period when the difference from the
// first runs against the parameter steps of both chord projections.
void take_the_chord_way(double* second, double first, double step_at_first, double step_at_second, double period)
{
    const double diff = *second - first;
    const double ang = RES_angular();
    if (diff * step_at_first < -ang && diff * step_at_second < -ang)
        *second += *second <= first ? period : -period;
}

// The work arrays of the corner curves, one vector per record each.
struct corner_work {
    explicit corner_work(int n)
        : start(n), end(n), su_first(n), sv_first(n), su_second(n), sv_second(n), n_first(n), n_second(n)
    {
        for (DS_scratch_array<vector, 8>* a :
             {&start, &end, &su_first, &sv_first, &su_second, &sv_second, &n_first, &n_second})
            for (int i = 0; i < n; ++i) a->data()[i] = null_vector;
    }
    DS_scratch_array<vector, 8> start, end, su_first, sv_first, su_second, sv_second, n_first, n_second;
};

// The chord estimate of a record at its first (second) svec: the parameter
// differences of the record applied to the derivatives there.
vector chord_estimate(const BLE_corner_curve_record& r, vector su, vector sv)
{
    return (r.second->u - r.first->u) * su + (r.second->v - r.first->v) * sv;
}

bool make_curve(node** out, const BLE_corner_curve_record& r, vector start, vector end, vector su1, vector sv1,
                vector su2, vector sv2)
{
    double su = 0.0, sv = 0.0, eu = 0.0, ev = 0.0;
    if (!parameter_steps(&su, &sv, start, su1, sv1) || !parameter_steps(&eu, &ev, end, su2, sv2)) return false;
    const double vertices[8] = {r.first->u,
                                r.first->v,
                                r.first->u + su / 3.0,
                                r.first->v + sv / 3.0,
                                r.second->u - eu / 3.0,
                                r.second->v - ev / 3.0,
                                r.second->u,
                                r.second->v};
    *out = BLE__bezier_sp_curve(r.first->surface, vertices);
    return *out != nullptr;
}

}  // namespace

node* BLE__bezier_sp_curve(node* surface, const double vertices[8])
{
    const double knots[2] = {0.0, 1.0};
    const int multiplicities[2] = {4, 4};
    B_CURVE_s* b = nullptr;
    if (CNS_b_curve(&b, 3, 4, vertices, 2, knots, multiplicities, false, 1, false, false, false, false, false, false,
                    2, false, 0, DS_temporary) != CNS_b_curve_made ||
        b == nullptr)
        return nullptr;
    return reinterpret_cast<node*>(GDS_create_sp_curve(b, surface, DS_temporary));
}

bool BLE__corner_sp_curves(node** curves, int n, BLE_corner_curve_record* records)
{
    if (n <= 0) return false;
    for (int i = 0; i < n; ++i) curves[i] = nullptr;
    corner_work w(n);

    for (int i = 0; i < n; ++i) {
        BLE_corner_curve_record& r = records[i];
        if (r.first == nullptr) continue;
        if (r.second == nullptr) return false;
        const bool flip = r.flip != 0;
        if (!frame_at(&w.su_first.data()[i], &w.sv_first.data()[i], &w.n_first.data()[i], r.first, flip) ||
            !frame_at(&w.su_second.data()[i], &w.sv_second.data()[i], &w.n_second.data()[i], r.second, flip))
            return false;

        const vector chord = r.second->pvec - r.first->pvec;
        double du1 = 0.0, dv1 = 0.0, du2 = 0.0, dv2 = 0.0;
        if (!parameter_steps(&du2, &dv2, MAT_remove_component(chord, w.n_second.data()[i]), w.su_second.data()[i],
                             w.sv_second.data()[i]) ||
            !parameter_steps(&du1, &dv1, MAT_remove_component(chord, w.n_first.data()[i]), w.su_first.data()[i],
                             w.sv_first.data()[i]))
            return false;
        QSU_p_space_class space{};
        QSU_classify_p_space(&space, r.first->surface);
        if (space.u_start == QSU_periodic)
            take_the_chord_way(&r.second->u, r.first->u, du1, du2, space.u.high - space.u.low);
        if (space.v_start == QSU_periodic)
            take_the_chord_way(&r.second->v, r.first->v, dv1, dv2, space.v.high - space.v.low);
    }

    for (int i = 0; i < n; ++i) {
        const int j = (i + 1) % n;
        BLE_corner_curve_record& ri = records[i];
        BLE_corner_curve_record& rj = records[j];
        const bool have_first = ri.first != nullptr;
        const bool have_second = rj.first != nullptr && rj.second != nullptr;

        const vector n1 = w.n_first.data()[i], n2 = w.n_second.data()[j];
        vector N = null_vector;
        if (!is_unset(n1) && !is_unset(n2))
            N = unit(0.5 * (n1 + n2));
        else if (!is_unset(n1))
            N = n1;
        else if (!is_unset(n2))
            N = n2;

        const vector X1 = have_first ? chord_estimate(ri, w.su_first.data()[i], w.sv_first.data()[i]) : null_vector;
        const vector X2 = have_second ? chord_estimate(rj, w.su_second.data()[j], w.sv_second.data()[j]) : null_vector;
        const vector E1 = have_first ? unit(cross(n1, ri.first_reference)) : null_vector;
        const vector E2 = have_second ? unit(cross(n2, rj.second_reference)) : null_vector;

        vector start = ri.fixed ? X1 : null_vector;
        vector end = rj.fixed ? X2 : null_vector;
        const bool skipped = (n == 2 && i == 1) || (n == 3 && i == 2 && records[1].first == nullptr) ||
                             !have_first || !have_second;
        if (skipped) {
            start = X1;
            end = X2;
        }
        if (have_first && is_given(ri.first_tangent)) start = ri.first_tangent;
        if (have_second && is_given(rj.second_tangent)) end = rj.second_tangent;
        if (!skipped && !end_tangents(&start, &end, E1, E2, ri.first, rj.second, X1, X2, ri.first_reference,
                                      rj.second_reference, N))
            return false;
        w.start.data()[i] = start;
        w.end.data()[j] = end;
    }

    for (int i = 0; i < n; ++i) {
        const BLE_corner_curve_record& r = records[i];
        if (r.first == nullptr) continue;
        if (is_unset(w.start.data()[i]) || is_unset(w.end.data()[i])) return false;
        if (!make_curve(&curves[i], r, w.start.data()[i], w.end.data()[i], w.su_first.data()[i],
                        w.sv_first.data()[i], w.su_second.data()[i], w.sv_second.data()[i]))
            return false;
    }
    return true;
}

bool end_tangents(vector* start, vector* end, vector E1, vector E2, svec* s1, svec* s2, vector X1, vector X2,
                  vector V1, vector V2, vector N)
{
    const double lin = RES_linear();
    const vector c = unit(0.5 * (V1 - V2));
    vector b = unit(cross(N, c));
    if (dot(b, X1) < -lin) b = -1.0 * b;
    const bool start_known = !is_unset(*start);
    const bool end_known = !is_unset(*end);
    if (!start_known) *start = vector{0, 0, 0};
    if (!end_known) *end = vector{0, 0, 0};

    double M[9];
    if (!distance_hessian(M, s1, s2)) return false;
    if (start_known && end_known) return true;

    const vector X1n = unit(X1), X2n = unit(X2);
    bool valid = false;
    if (!start_known && !end_known) {
        vector t1{0, 0, 0}, t2{0, 0, 0};
        auto accept = [&](vector a, vector e) {
            t1 = a;
            t2 = e;
            return tangents_valid(&valid, a, e, V1, V2, N, &X1n, &X2n);
        };
        auto along_v1 = [&](vector* a, vector* e) {
            if (dot(*a, V1) < -lin) {
                *a = -1.0 * *a;
                *e = -1.0 * *e;
            }
        };
        vector a{}, e{};
        if (make_conjugate(&a, &e, X1n, X2n, E1, E2, M) && accept(a, e)) {
        } else if (make_conjugate(&a, &e, V1, V2, E1, E2, M) && accept(a, e)) {
        } else {
            const double phi = 0.5235987755982988;
            const double sn = std::sin(phi), k = std::cos(phi);
            // The pair is checked whatever the fallback answers: without a
            // kept candidate it holds the last one tried (zero vectors, which
            // never pass, when it tried none).
            a = e = vector{0, 0, 0};
            conjugate_fallback(&a, &e, M, c, b, sn, k);
            along_v1(&a, &e);
            bool passed = accept(a, e);
            if (!passed) {
                std::swap(a, e);
                along_v1(&a, &e);
                passed = accept(a, e);
            }
            if (!passed && make_conjugate(&a, &e, k * b + sn * c, k * b - sn * c, E1, E2, M)) accept(a, e);
        }
        *start = dot(t1, X1) * t1;
        *end = dot(t2, X2) * t2;
        return valid;
    }

    // One tangent known: the other is conjugate to it through M in the plane
    // normal to N, or its chord estimate.
    const vector known = start_known ? *start : *end;
    const vector known_unit = unit(known);
    const vector X = start_known ? X2 : X1;
    const vector corner_vector = start_known ? V2 : V1;
    vector t = std::fabs(dot(MAT_matrix_times_vector(M, known), X)) > lin
                   ? unit(cross(MAT_matrix_times_vector(M, known_unit), N))
                   : unit(X);
    if (dot(t, corner_vector) < -lin) t = -1.0 * t;
    if (start_known)
        tangents_valid(&valid, known_unit, t, V1, V2, N, nullptr, &X2n);
    else
        tangents_valid(&valid, t, known_unit, V1, V2, N, &X1n, nullptr);
    (start_known ? *end : *start) = dot(t, X) * t;
    return valid;
}

bool distance_hessian(double M[9], svec* s1, svec* s2)
{
    char exact = 0;
    double distance[2];
    vector gradient[2];
    double second[2][9];
    svec* const s[2] = {s1, s2};
    for (int i = 0; i < 2; ++i)
        if (QSU_distance(&exact, &distance[i], &gradient[i], second[i], s[i]->surface, s[i]->pvec, 2, NULL_DOUBLE) !=
            2)
            return false;
    if (dot(gradient[0], gradient[1]) > -RES_linear())
        MAT_subtract_matrices(M, second[0], second[1]);
    else
        MAT_add_matrices(M, second[0], second[1]);
    return true;
}

bool tangents_valid(bool* valid, vector t1, vector t2, vector G1, vector G2, vector R, const vector* T1,
                    const vector* T2)
{
    const double lin = RES_linear();
    auto positive = [lin](double value) { return value > lin; };
    *valid = positive(dot(t1, G1)) && positive(dot(t2, G2)) && positive(-dot(cross(t1, t2), R)) &&
             dot(t1, t2) <= 0.88 && (T1 == nullptr || positive(dot(t1, *T1))) &&
             (T2 == nullptr || positive(dot(t2, *T2)));
    return *valid;
}

bool make_conjugate(vector* t1, vector* t2, vector V1, vector V2, vector V3, vector V4, const double M[9])
{
    if (std::fabs(form(V2, M, V1)) <= RES_linear()) {
        *t1 = V1;
        *t2 = V2;
        return true;
    }
    const double A = form(V3, M, V4), B = form(V3, M, V2), C = form(V1, M, V4), D = form(V1, M, V2);
    double x = 0.0, y = 0.0;
    if (!nearest_on_hyperbola(&x, &y, 0.0, 0.0, A, B, C, D)) return false;
    *t1 = unit(V1 + x * V3);
    *t2 = unit(V2 + y * V4);
    return true;
}

bool nearest_on_hyperbola(double* x, double* y, double a, double b, double A, double B, double C, double D)
{
    if (!is_zero(A)) {
        const double u = A * D - B * C;
        if (!is_zero(u)) {
            const double A3 = A * A * A;
            const double c3 = A * A * (3 * C - a * A);
            const double c2 = 3 * A * C * (C - a * A);
            const double c1 = C * C * C - 3 * a * A * C * C - (B + A * b) * u;
            const double c0 = -(D + b * C) * u - a * C * C * C;
            double roots[4];
            const int count = MAT_quartic_roots(roots, c3 / A3, c2 / A3, c1 / A3, c0 / A3);
            bool found = false;
            double best = 0.0;
            for (int i = 0; i < count; ++i) {
                const double denominator = A * roots[i] + C;
                if (denominator == 0.0) continue;
                const double cx = roots[i], cy = -(B * cx + D) / denominator;
                const double d2 = (cx - a) * (cx - a) + (cy - b) * (cy - b);
                if (!found || d2 < best) {
                    found = true;
                    best = d2;
                    *x = cx;
                    *y = cy;
                }
            }
            return found;
        }
        if (std::fabs(b + B / A) < std::fabs(a + C / A)) {
            *x = a;
            *y = -B / A;
        } else {
            *x = -C / A;
            *y = b;
        }
        return true;
    }
    if (!is_zero(B) && !is_zero(C)) {
        const double s = B * B + C * C;
        *x = (a * C * C - b * B * C - D * B) / s;
        *y = (b * B * B - a * B * C - C * D) / s;
        return true;
    }
    if (!is_zero(C)) {
        *x = a;
        *y = -D / C;
        return true;
    }
    if (!is_zero(B)) {
        *x = -D / B;
        *y = b;
        return true;
    }
    if (!is_zero(D)) return false;
    *x = a;
    *y = b;
    return true;
}

bool conjugate_fallback(vector* start, vector* end, const double M[9], vector e1, vector e2, double s, double k)
{
    const double lin = RES_linear();
    const double h = form(e1, M, e1), f = form(e1, M, e2), m = form(e2, M, e2);
    const vector normal = cross(e1, e2);
    double ys[4], xs[4];
    if (BLE__quadratic_unit_directions(ys, xs, h * k + f * s, (m - h) * s + 2 * f * k, m * k - f * s)) {
        const double half = 0.5 * AGA_acos(k);
        *end = std::cos(half) * e2 + std::sin(half) * e1;
        *start = unit(cross(normal, MAT_matrix_times_vector(M, *end)));
        return true;
    }
    auto sign = [lin](double value) { return value > lin ? 1 : (value < -lin ? -1 : 0); };
    for (int i = 0; i < 4; ++i) {
        if (xs[i] == NULL_DOUBLE || ys[i] == NULL_DOUBLE) continue;
        const vector t = xs[i] * e1 + ys[i] * e2;
        vector st = unit(cross(normal, MAT_matrix_times_vector(M, t)));
        if (dot(st, t) < -lin) st = -1.0 * st;
        *start = st;
        *end = t;
        if (sign(dot(st, e2)) == sign(dot(t, e2)) && std::fabs(dot(st, t) - k) <= RES_angular()) return true;
    }
    return false;
}
