// REL_EST_INTERSECTION: start estimates for relaxing a point onto an
// intersection curve.
//
// Over the whole curve the estimate tries two quick paths before the chart
// search: the curve's cache of recent points (a target met before is
// answered from it as the solution) and, near a cached point whose chord
// nothing else on the chart comes close to, a local solve for the foot of
// the target on both surfaces. Over a piece of the curve only the chart
// search runs. Near a known cvec the estimate is read off the chord that
// holds the cvec, with the surface parameters stepped across the tangent
// planes; whatever fails there falls back to the whole-curve estimate.
//
// Invariants: every entry answers a record and reports nothing; only the
// whole-curve entry sets `whole_curve`; surface parameters go into the
// record as u, v on the first surface then u, v on the second, whereas a
// chart hvec holds both u before both v.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

vector snapped(vector d) { return MAT_snap_small_components(d); }

// Small components are dropped before the comparison, and a distance equal to the tolerance still
// counts as coincident.
bool coincide(vector a, vector b, double tolerance)
{
    const vector d = snapped(a - b);
    return dot(d, d) <= tolerance * tolerance;
}

double distance(vector a, vector b) { return std::sqrt(dot(a - b, a - b)); }

// The stored count is clamped to the length allocated for the node, so an index below the result
// is always inside the hvec array. The chart must not be null.
int marched_count(const CHART_s* chart)
{
    return std::clamp(static_cast<int>(chart->chart_count), 0, DS_variable_length(chart));
}

const hvec* chart_hvec(const CHART_s* chart, int i) { return &GDS_hvecs(const_cast<CHART_s*>(chart)->hvec)[i]; }

// The terminator (0) or branch (1) hvec of a limit that holds both.
const hvec* limit_hvec(const LIMIT_s* limit, int i)
{
    if (limit == nullptr || DS_variable_length(limit) <= i) return nullptr;
    return &GDS_hvecs(const_cast<LIMIT_s*>(limit)->hvec)[i];
}

bool has_branch(const LIMIT_s* limit)
{
    return limit != nullptr && (limit->type == 'T' || limit->type == 'O') && DS_variable_length(limit) >= 2;
}

// A record with the target but no solution: the point and the parameter are null. The estimate
// near a cvec fills in the parameter, the surface parameters and the status itself.
REL_cu_est_s plain_record(node* curve, vector target)
{
    REL_cu_est_s record{};
    REL_init_cu_est(&record, curve, nullptr, target, null_vector, NULL_DOUBLE, REL_no_chart_index, nullptr,
                    QCU_between, false);
    return record;
}

// The solved answer: a point on both surfaces with its parameter.
REL_cu_est_s solution_record(node* curve, vector target, const svec& first, const svec& second, double t)
{
    // The order is u, v of the first surface, then u, v of the second. The point stored is the
    // first svec's, so the two svecs must already agree.
    const double parms[4] = {first.u, first.v, second.u, second.v};
    REL_cu_est_s record{};
    REL_init_cu_est(&record, curve, nullptr, target, first.pvec, t, REL_no_chart_index, parms, QCU_between, true);
    return record;
}

// ---------------------------------------------------------------------------
// The foot of a point on both surfaces
// ---------------------------------------------------------------------------

// Point, first and second derivatives of a parametric surface at (u, v);
// false when the evaluation fails or a first derivative is not longer than
// the tolerance.
struct patch_point {
    vector p, su, sv, suu, suv, svv;
};

bool evaluate(patch_point* out, node* surface, double u, double v, double tolerance)
{
    vector d[6];
    svec s{};
    const int status = QSU_svec_at_parms(&s, d, 2, 2, u, v, surface, true, true);
    if (status != 0 && status != 3) return false;
    // Triangular layout: P, Su, Suu, Sv, Suv, Svv.
    *out = {d[0], d[1], d[3], d[2], d[4], d[5]};
    // A derivative that came back null must be caught before the products below and in the callers
    // use it as a number.
    for (const vector* w : {&out->su, &out->sv, &out->suu, &out->suv, &out->svv})
        if (vector_is_null(*w)) return false;
    return dot(out->su, out->su) > tolerance * tolerance && dot(out->sv, out->sv) > tolerance * tolerance;
}

// The value, gradient and second derivatives of a surface's distance function at a point in space.
// The nine second derivatives are stored row by row, which is how `times` reads them.
struct field_point {
    double value;
    vector gradient;
    double hessian[9];
};

bool field_at(field_point* out, node* surface, vector x)
{
    char exact = 0;
    std::fill(out->hessian, out->hessian + 9, 0.0);
    out->gradient = null_vector;
    const int status = QSU_distance(&exact, &out->value, &out->gradient, out->hessian, surface, x, 2, NULL_DOUBLE);
    // The solve needs the gradient; the second derivatives come with
    // status 2 only (a field without them bends the system as a plane).
    if ((status != 1 && status != 2) || vector_is_null(out->gradient)) return false;
    // Cleared a second time because the call may have written into the array without supplying
    // complete second derivatives.
    if (status != 2) std::fill(out->hessian, out->hessian + 9, 0.0);
    return true;
}

vector times(const double h[9], vector w)
{
    return {h[0] * w.x + h[1] * w.y + h[2] * w.z, h[3] * w.x + h[4] * w.y + h[5] * w.z,
            h[6] * w.x + h[7] * w.y + h[8] * w.z};
}

bool all_within(const double* r, int n, double limit)
{
    for (int i = 0; i < n; ++i)
        if (std::fabs(r[i]) > limit) return false;
    return true;
}

// Newton's method for the foot of p on the curve where two implicit surfaces meet, in x, y and z.
// The equations are f1 = 0, f2 = 0 and w . n = 0, where w runs from p to x and n, the cross
// product of the gradients, is the curve's direction. It answers 0 with both svecs set, or 1 when
// no foot was reached. The svecs get no surface parameters.
int foot_impl_impl(const svec* a, const svec* b, vector p, svec solved[2])
{
    vector x = 0.5 * (a->pvec + b->pvec);
    const double huge = RES_ten_size();
    for (int iteration = 0; iteration < 10; ++iteration) {
        field_point f1{}, f2{};
        if (!field_at(&f1, a->surface, x) || !field_at(&f2, b->surface, x)) return 1;
        const vector w = x - p;
        const vector n = cross(f1.gradient, f2.gradient);
        // For the planes z = 0 and y = 0, n is (-1, 0, 0). From x = (1, 0, 0) with p = (3, 2, 5),
        // w is (-2, -2, -5) and the residues are 0, 0 and 2. The step is (2, 0, 0), which lands on
        // the foot (3, 0, 0) at once.
        const double r[3] = {f1.value, f2.value, dot(w, n)};
        if (all_within(r, 3, RES_relative)) {
            QCU_set_svec(&solved[0], a->surface, x, NULL_DOUBLE, NULL_DOUBLE);
            QCU_set_svec(&solved[1], b->surface, x, NULL_DOUBLE, NULL_DOUBLE);
            return 0;
        }
        if (std::fabs(r[0]) > huge && std::fabs(r[1]) > huge && std::fabs(r[2]) > huge) return 1;
        // The gradient of w . n by the product rule. The first term comes from w; the other two
        // come from the turning of each surface's gradient, with the triple product rearranged so
        // that the symmetric second derivatives act on a fixed vector. For planes only n remains.
        const vector row3 = n + times(f1.hessian, cross(f2.gradient, w)) + times(f2.hessian, cross(w, f1.gradient));
        const double m[9] = {f1.gradient.x, f1.gradient.y, f1.gradient.z, f2.gradient.x, f2.gradient.y,
                             f2.gradient.z, row3.x,         row3.y,         row3.z};
        const double rhs[3] = {-r[0], -r[1], -r[2]};
        double step[3];
        if (!MAT_solve_linear_system(step, m, rhs, 3, 1)) return 1;
        const vector dx{step[0], step[1], step[2]};
        // A step as long as the modelling space means nearly parallel surfaces or a lost
        // iteration, so no further point is tried.
        if (dot(dx, dx) >= huge * huge) return 1;
        x = x + dx;
    }
    return 1;
}

int foot_impl_parm(const svec* implicit, const svec* parametric, vector p, double tolerance, bool implicit_first,
                   svec solved[2])
{
    // The iteration runs in u and v of the parametric surface and needs them as its start; without
    // them the caller falls back to the chart search.
    if (parametric->u == NULL_DOUBLE || parametric->v == NULL_DOUBLE) return 1;
    double u = parametric->u, v = parametric->v;
    double previous[2] = {RES_ten_size(), RES_ten_size()};
    double last_step[2] = {0.0, 0.0};
    for (int iteration = 0; iteration < 6; ++iteration) {
        patch_point s{};
        field_point f{};
        if (!evaluate(&s, parametric->surface, u, v, tolerance) || !field_at(&f, implicit->surface, s.p)) return 1;
        const vector w = s.p - p;
        const vector normal = cross(s.su, s.sv);
        const vector tangent = cross(f.gradient, normal);
        // Points of the parametric surface satisfy that surface by construction, so two equations
        // are left: the distance to the implicit surface, and the offset from p along the curve's
        // direction.
        const double r[2] = {f.value, dot(w, tangent)};
        if (all_within(r, 2, RES_relative)) {
            // The solved svecs go out in the order of the caller's surfaces, whichever of them is
            // the implicit one.
            QCU_set_svec(&solved[implicit_first ? 0 : 1], implicit->surface, s.p, NULL_DOUBLE, NULL_DOUBLE);
            QCU_set_svec(&solved[implicit_first ? 1 : 0], parametric->surface, s.p, u, v);
            return 0;
        }
        // `previous` keeps the values from before the bad step, so every retry is measured against
        // them. If a step of 0.8 in u made things worse, 0.4 is taken back, then 0.2 if it is
        // still worse, leaving 0.2 of the step. Each retry uses up one of the six iterations.
        if (iteration > 0 && std::fabs(r[0]) > previous[0] && std::fabs(r[1]) > previous[1]) {
            // Worse on both counts: take half the last step back.
            last_step[0] *= 0.5, last_step[1] *= 0.5;
            u -= last_step[0], v -= last_step[1];
            continue;
        }
        previous[0] = std::fabs(r[0]), previous[1] = std::fabs(r[1]);
        // The derivatives of the unnormalised normal Su x Sv along u and along v, by the product
        // rule.
        const vector nu = cross(s.suu, s.sv) + cross(s.su, s.suv);
        const vector nv = cross(s.suv, s.sv) + cross(s.su, s.svv);
        // The derivative of w . (gradient x normal) along one parameter: the point moves by `su`,
        // the gradient turns by the second derivatives applied to `su`, and the normal changes by
        // `n_along`. Dropping the last two terms would slow the convergence on curved surfaces.
        const auto row2 = [&](vector su, vector n_along) {
            return dot(su, tangent) + dot(w, cross(times(f.hessian, su), normal) + cross(f.gradient, n_along));
        };
        const double m[4] = {dot(f.gradient, s.su), dot(f.gradient, s.sv), row2(s.su, nu), row2(s.sv, nv)};
        const double rhs[2] = {-r[0], -r[1]};
        double step[2];
        if (!MAT_solve_linear_system(step, m, rhs, 2, 1)) return 1;
        last_step[0] = step[0], last_step[1] = step[1];
        u += step[0], v += step[1];
    }
    return 1;
}

// The same foot for two parametric surfaces, with both parameter pairs as unknowns. Three
// equations close the gap between the two surface points and the fourth puts p in the plane across
// the curve, which makes the system square.
int foot_parm_parm(const svec* a, const svec* b, vector p, double tolerance, svec solved[2])
{
    if (a->u == NULL_DOUBLE || a->v == NULL_DOUBLE || b->u == NULL_DOUBLE || b->v == NULL_DOUBLE) return 1;
    double x[4] = {a->u, a->v, b->u, b->v};
    double previous[4];
    std::fill(previous, previous + 4, RES_ten_size());
    for (int iteration = 0; iteration < 10; ++iteration) {
        patch_point s1{}, s2{};
        if (!evaluate(&s1, a->surface, x[0], x[1], tolerance) || !evaluate(&s2, b->surface, x[2], x[3], tolerance))
            return 1;
        const vector w = s1.p - p;
        const vector n1 = cross(s1.su, s1.sv), n2 = cross(s2.su, s2.sv);
        const vector tangent = cross(n1, n2);
        const vector gap = s1.p - s2.p;
        const double r[4] = {gap.x, gap.y, gap.z, dot(w, tangent)};
        if (all_within(r, 4, RES_relative)) {
            QCU_set_svec(&solved[0], a->surface, s1.p, x[0], x[1]);
            QCU_set_svec(&solved[1], b->surface, s2.p, x[2], x[3]);
            return 0;
        }
        bool all_worse = true;
        // Unlike the mixed case there is no step back: once all four residues have grown the solve
        // is given up. Growth in only some of them is allowed, since they often trade off against
        // each other.
        for (int i = 0; i < 4; ++i) all_worse = all_worse && std::fabs(r[i]) > previous[i];
        if (all_worse) return 1;
        for (int i = 0; i < 4; ++i) previous[i] = std::fabs(r[i]);
        const vector n1u = cross(s1.suu, s1.sv) + cross(s1.su, s1.suv);
        const vector n1v = cross(s1.suv, s1.sv) + cross(s1.su, s1.svv);
        const vector n2u = cross(s2.suu, s2.sv) + cross(s2.su, s2.suv);
        const vector n2v = cross(s2.suv, s2.sv) + cross(s2.su, s2.svv);
        // The columns are u and v of the first surface, then u and v of the second. The second
        // pair has minus signs because the gap subtracts s2. In the last row w depends on the
        // first surface only, so for the second pair just the change of n2 remains.
        const double m[16] = {
            s1.su.x, s1.sv.x, -s2.su.x, -s2.sv.x,
            s1.su.y, s1.sv.y, -s2.su.y, -s2.sv.y,
            s1.su.z, s1.sv.z, -s2.su.z, -s2.sv.z,
            dot(s1.su, tangent) + dot(w, cross(n1u, n2)), dot(s1.sv, tangent) + dot(w, cross(n1v, n2)),
            dot(w, cross(n1, n2u)), dot(w, cross(n1, n2v))};
        const double rhs[4] = {-r[0], -r[1], -r[2], -r[3]};
        double step[4];
        if (!MAT_solve_linear_system(step, m, rhs, 4, 1)) return 1;
        for (int i = 0; i < 4; ++i) x[i] += step[i];
    }
    return 1;
}

// ---------------------------------------------------------------------------
// The local path near a cached point
// ---------------------------------------------------------------------------

// Whether a chord of the chart other than `i0` may hold the foot of P as
// well as the cached point's chord: the chart search must then decide.
bool another_chord_near(INTERSECTION_s* curve, const CHART_s* chart, int i0, int i1, vector p, double d0)
{
    const int n = marched_count(chart);
    // The sequence of hvecs: a branch hvec before the chart and after it.
    const hvec* before = has_branch(curve->start) ? limit_hvec(curve->start, 0) : nullptr;
    const hvec* after = has_branch(curve->end) ? limit_hvec(curve->end, 0) : nullptr;
    // With a point ahead of the chart, position k in the sequence is chart index k - 1, and the
    // chord leading into the chart has index -1.
    const int shift = before != nullptr ? 1 : 0;
    const int total = n + shift + (after != nullptr ? 1 : 0);
    const auto at = [&](int k) -> const hvec* {
        if (before != nullptr && k == 0) return before;
        if (k - shift < n) return chart_hvec(chart, k - shift);
        return after;
    };
    const double chordal = chart->chordal_error == NULL_DOUBLE ? 0.0 : chart->chordal_error;
    for (int k = 0; k + 1 < total; ++k) {
        const int chord = k - shift;  // chart index of the chord's start
        if (chord == i0) continue;
        const hvec* x = at(k);
        const hvec* y = at(k + 1);
        const vector along = y->pvec - x->pvec;
        const double length = std::sqrt(dot(along, along));
        // A chord of no length is measured from its start point, which avoids the division.
        vector foot = x->pvec;
        if (length > 0.0) {
            const double s = dot(p - x->pvec, along) / length;
            // On the chord just before the cached one, p projects beyond the shared hvec and the
            // tangent there also points towards p. That chord has nothing nearer than the shared
            // hvec, which belongs to the cached chord as well. The next test is its mirror image
            // for the chord that follows.
            if (chord + 1 == i0 && s > length && !vector_is_null(y->tangent) && dot(y->tangent, p - y->pvec) > 0.0)
                continue;
            if (chord == i1 && s < 0.0 && !vector_is_null(x->tangent) && dot(x->tangent, p - x->pvec) < 0.0)
                continue;
            foot = x->pvec + (std::clamp(s, 0.0, length) / length) * along;
        }
        const double reach = distance(p, foot);
        // The curve may bulge from its chord by the chordal error, so a chord is dismissed only
        // beyond that margin. With d0 = 1 and an error of 0.1, a chord at 1.2 is out, while one at
        // 1.05 goes on to the closer test.
        if (reach >= d0 + chordal) continue;
        const bool tangents = !vector_is_null(x->tangent) && !vector_is_null(y->tangent);
        // The tangents give a deviation for this one chord. At a reach of 1.05 a deviation of 0.03
        // rules the chord out, as 1.03 < 1.05; with 0.08 it does not. Without both tangents there
        // is no such figure and the chart search must decide.
        if (!(tangents && QCU_hvec_chord_deviation(x, y) + d0 < reach)) return true;
    }
    return false;
}

// The solved record near the cached entry, or false for the chart search.
bool near_cached_point(REL_cu_est_s* out, vector p, INTERSECTION_s* curve, vector k_point, double k_t,
                       const svec& k1, const svec& k2)
{
    // Every doubt below answers false, which costs only the chart search. `out` is written, and
    // the cache updated, after all tests have passed.
    CHART_s* chart = curve->chart;
    const int n = marched_count(chart);
    double remainder = 0.0;
    const int i0 = QCU_chart_parameter_to_index(&remainder, k_t, chart);
    if (remainder < 0.0 || i0 < 0 || i0 >= n) return false;
    int i1 = i0 + 1;
    // At the last hvec there is no next chord unless the curve is periodic. There the last hvec
    // repeats hvec 0, so the chord goes on to hvec 1.
    if (i1 > n - 1) {
        if (QCU_classify_curve(reinterpret_cast<node*>(curve)) != QCU_periodic || n < 2) return false;
        i1 = 1;
    }
    const hvec* a = chart_hvec(chart, i0);
    const hvec* b = chart_hvec(chart, i1);
    const vector along = b->pvec - a->pvec;
    const double length = std::sqrt(dot(along, along));
    if (length == 0.0) return false;
    const auto projection = [&](vector x) { return std::clamp(dot(x - a->pvec, along) / length, 0.0, length); };
    // The old and the new target must fall at nearly the same place along the chord, within a
    // tenth of its length: 0.5 on a chord of length 5. Otherwise the cached surface parameters are
    // a poor start for the solve.
    if (std::fabs(projection(k_point) - projection(p)) >= 0.1 * length) return false;
    const double d0 = distance(p, k1.pvec);
    if (another_chord_near(curve, chart, i0, i1, p, d0)) return false;
    svec solved[2];
    if (foot_on_intersection(&k1, &k2, p, RES_linear(), solved) != 0) return false;
    // The cached point is itself on the curve, so a true foot cannot be noticeably farther from p
    // than it is. A result that is farther belongs to another part of the intersection.
    if (distance(solved[0].pvec, p) - d0 >= RES_linear()) return false;
    const double t = parm_near_chart_index(solved[0].pvec, curve, i0);
    if (t == NULL_DOUBLE) return false;
    *out = solution_record(reinterpret_cast<node*>(curve), p, solved[0], solved[1], t);
    // Stored together with its target, so that asking for the same point again is answered
    // directly from the cache.
    QCU_cache_intersection(curve, QCU_between, 0, t, &solved[0], &solved[1], null_vector, p);
    return true;
}

// ---------------------------------------------------------------------------
// Near a known cvec
// ---------------------------------------------------------------------------

// The parameters of a parametric surface that the hvec lacks.
bool fill_hvec_surface_parms(hvec* h, node* surface, int k)
{
    // Half a pair is of no use: if either value is missing, both are computed again from the
    // hvec's point.
    if (h->u[k] != NULL_DOUBLE && h->v[k] != NULL_DOUBLE) return true;
    svec s{surface, h->pvec, NULL_DOUBLE, NULL_DOUBLE};
    if (QSU_parameterise_svec(&s) != 0) return false;
    h->u[k] = s.u, h->v[k] = s.v;
    return true;
}

// The point relaxed onto the surface from (u, v) by the point's orthogonal
// projection: true with its parameters when the solve converged normally or
// hit the surface's boundary and its point lies within the tolerance of the
// point. A slow solve is no estimate, and a boundary hit is taken where the
// solve stopped (not solved again along the boundary).
bool relax_onto_surface_between(double* u, double* v, node* surface, vector point, double tolerance)
{
    REL_su_est_s estimate{};
    REL_init_su_est(&estimate, surface, point, point, *u, *v, null_vector, false);
    svec out{};
    // Set to null beforehand so that a solve which writes no point is noticed by the test further
    // down. The caller's u and v change only on success.
    out.pvec = null_vector;
    int code = REL_su_fail;
    REL__gen_su(&out, &code, REL_orthogonal, nullptr, &estimate, false, false);
    if (code != REL_su_converged_normally && code != REL_su_hit_boundary) return false;
    if (vector_is_null(out.pvec) || !coincide(out.pvec, point, tolerance)) return false;
    *u = out.u, *v = out.v;
    return true;
}

// An hvec at the known cvec, from the chord's hvecs.
bool hvec_at_cvec(hvec* out, const cvec* known, const hvec* a, const hvec* b, INTERSECTION_s* curve,
                  double tolerance)
{
    // At an end of the chord the stored hvec is taken as it stands, which saves the relaxation.
    if (coincide(known->pvec, a->pvec, tolerance)) {
        *out = *a;
        return true;
    }
    if (coincide(known->pvec, b->pvec, tolerance)) {
        *out = *b;
        return true;
    }
    *out = {known->pvec, {NULL_DOUBLE, NULL_DOUBLE}, {NULL_DOUBLE, NULL_DOUBLE}, null_vector, known->t};
    const vector ab = b->pvec - a->pvec;
    const double squared = dot(ab, ab);
    // The position of the point along the chord as a fraction, 0 at a and 1 at b. It is not
    // clamped, as it only serves to find a start for the relaxation.
    const double s = squared > 0.0 ? dot(ab, known->pvec - a->pvec) / squared : 0.0;
    // Copies, so that parameters filled in below do not change the hvecs in the chart.
    hvec ends[2] = {*a, *b};
    for (int k = 0; k < 2; ++k) {
        node* surface = curve->surface[k];
        // The parameters for an implicit surface stay NULL_DOUBLE in the result.
        if (REL_surface_is_implicit(surface)) continue;
        if (!fill_hvec_surface_parms(&ends[0], surface, k) || !fill_hvec_surface_parms(&ends[1], surface, k))
            return false;
        // The parameters are interpolated along the chord: with u of 2 and 6 at the ends and s =
        // 0.25 the start is 3. The chord leaves a curved surface, so the start must still be
        // relaxed onto it.
        double u = ends[0].u[k] + s * (ends[1].u[k] - ends[0].u[k]);
        double v = ends[0].v[k] + s * (ends[1].v[k] - ends[0].v[k]);
        if (!relax_onto_surface_between(&u, &v, surface, known->pvec, tolerance)) return false;
        out->u[k] = u, out->v[k] = v;
    }
    return true;
}

bool underlying_parms_near_cvec(double out[4], const cvec* known, vector displacement, const hvec* a,
                                const hvec* b, INTERSECTION_s* curve, double tolerance)
{
    hvec at{};
    if (!hvec_at_cvec(&at, known, a, b, curve, tolerance)) return false;
    REL__est_parms_from_hvec(out, &at, curve->surface[0], curve->surface[1], displacement);
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Entries
// ---------------------------------------------------------------------------

int foot_on_intersection(const svec* first, const svec* second, vector p, double tolerance, svec solved[2])
{
    // Answers 0 with `solved` filled in the order of the arguments, or 1 when no foot was found.
    // An implicit surface takes part through its distance function and needs no start parameters;
    // a parametric one needs u and v in its svec.
    const bool implicit[2] = {REL_surface_is_implicit(first->surface), REL_surface_is_implicit(second->surface)};
    if (implicit[0] && implicit[1]) return foot_impl_impl(first, second, p, solved);
    if (implicit[0]) return foot_impl_parm(first, second, p, tolerance, true, solved);
    // The surfaces are swapped so that the implicit one comes first, and the false flag makes the
    // solver put its results back in the caller's order.
    if (implicit[1]) return foot_impl_parm(second, first, p, tolerance, false, solved);
    return foot_parm_parm(first, second, p, tolerance, solved);
}

double parm_near_chart_index(vector x, INTERSECTION_s* curve, int index)
{
    CHART_s* chart = curve->chart;
    const int n = marched_count(chart);
    const bool periodic = QCU_classify_curve(reinterpret_cast<node*>(curve)) == QCU_periodic;
    // The foot may have slid over an hvec into the next chord, so the neighbours are tried after
    // the index itself, and the first one to give a parameter wins.
    for (int i : {index, index + 1, index - 1}) {
        // The first and last hvecs of a periodic chart are one point and must not count twice.
        // With n = 10, the index after 9 becomes 1 and the one before 0 becomes 8.
        if (periodic && i > n - 1) i = 1;
        if (periodic && i < 0) i = n - 2;
        if (i < 0 || i >= n) continue;
        const double t = QCU_intersection_parm_estimate(x, curve, i, QCU_between);
        if (t != NULL_DOUBLE) return t;
    }
    return NULL_DOUBLE;
}

// Finds the two hvecs around a cvec. With five hvecs, index 2 gives hvecs 2 and 3; index 4 gives
// hvec 4 and the end's terminator, or hvecs 3 and 4 if there is none. Either pointer may come back
// null, so callers have to test them, as `project_onto_chord` does.
void bracket_cvec_in_chart(const hvec** a, const hvec** b, int* status, const cvec* known, double tolerance)
{
    *a = *b = nullptr;
    *status = QCU_between;
    auto* curve = reinterpret_cast<INTERSECTION_s*>(known->curve);
    CHART_s* chart = QCU_required_chart(curve);
    const int n = marched_count(chart);
    if (n < 1 || known->t == NULL_DOUBLE) return;
    double remainder = 0.0;
    const int i = std::max(0, QCU_chart_parameter_to_index(&remainder, known->t, chart));
    // A parameter ahead of the chart lies between the start's limit and the first hvec. When the
    // limit is not of type 'T', `a` stays null and the chord is unusable.
    if (i == 0 && remainder < -tolerance) {
        *status = QCU_near_start;
        if (curve->start != nullptr && curve->start->type == 'T') *a = limit_hvec(curve->start, 0);
        *b = chart_hvec(chart, 0);
    } else if (i < n - 1) {
        *a = chart_hvec(chart, i);
        *b = chart_hvec(chart, i + 1);
    } else if (curve->end != nullptr && curve->end->type == 'T' && limit_hvec(curve->end, 0) != nullptr) {
        *status = QCU_near_end;
        *a = chart_hvec(chart, n - 1);
        *b = limit_hvec(curve->end, 0);
    } else if (n >= 2) {
        *a = chart_hvec(chart, n - 2);
        *b = chart_hvec(chart, n - 1);
    }
}

bool project_onto_chord(vector* foot, const hvec* a, const hvec* b, vector q)
{
    // A missing end (no terminator before the chart, or a chart of one
    // hvec) is no chord.
    if (a == nullptr || b == nullptr || vector_is_null(a->tangent)) return false;
    // The projection is made on the tangent at a, not on the chord itself, and relies on that
    // tangent having unit length. With a at the origin, tangent (1, 0, 0) and b = (2, 1, 0), the
    // target (1.5, 3, 0) gives s = 1.5 and the foot (1.5, 0, 0), while a target at x = 2.5 is past
    // the limit of 2.
    const double s = dot(q - a->pvec, a->tangent);
    if (s < 0.0 || s > dot(b->pvec - a->pvec, a->tangent)) return false;
    *foot = a->pvec + s * a->tangent;
    return true;
}

REL_cu_est_s REL_est_parm_on_intersection(vector point, node* curve_node)
{
    auto* curve = reinterpret_cast<INTERSECTION_s*>(curve_node);
    // Called for its effect on the curve: `near_cached_point` and the code it calls read
    // `curve->chart` directly.
    QCU_required_chart(curve);
    cvec start{}, end{};
    CNS_bound_whole_curve(&start, &end, curve_node);
    interval range = QCU_parameterise_b_curve(&start, &end);
    // When the two bounds give no usable range, the interval of the curve itself is searched
    // instead.
    if (range.low == NULL_DOUBLE || range.high == NULL_DOUBLE || !(range.high > range.low))
        QCU_intersection_interval(&range, NULL_INT, curve);

    REL_cu_est_s record{};
    vector k_point = null_vector;
    int entry = -1;
    double k_t = NULL_DOUBLE;
    svec k1{}, k2{};
    bool found = false;
    if (QCU_closest_rel_cached_svecs(curve, point, &k_point, &entry, &k_t, &k1, &k2, nullptr) &&
        !vector_is_null(k_point) && k_t != NULL_DOUBLE) {
        // The target is the one the cache entry was made for, so its stored foot is returned as a
        // solution, and the entry's use is counted.
        if (RES_equal_relative(point.x, k_point.x) && RES_equal_relative(point.y, k_point.y) &&
            RES_equal_relative(point.z, k_point.z)) {
            record = solution_record(curve_node, point, k1, k2, k_t);
            QCU_increment_cache(curve, entry);
            found = true;
        } else {
            const double r = RES_linear();
            const double a = distance(k_point, k1.pvec);
            const double b = distance(k_point, point);
            // Here a is how far the cached target was from its foot and b how far the new target
            // is from the cached one. In units of r: with a = 0.5 a move of 8 is near, the limit
            // being 10; with a = 100 a move of 60 is near but one of 150 is not. With a exactly r
            // the move must stay below r.
            const bool near = a < r ? b < 10.0 * r : a > r ? b < a : b < r;
            if (near) found = near_cached_point(&record, point, curve, k_point, k_t, k1, k2);
        }
    }
    if (!found) {
        ix_est_record search = ix_empty_record();
        search_intersection_chart(&search, point, curve, range.low, range.high, RES_linear());
        record = ix_record_to_estimate(&search, point, curve);
    }
    record.whole_curve = true;
    return record;
}

REL_cu_est_s REL_est_parm_on_bounded_intersection(vector point, const cvec* start, const cvec* end)
{
    auto* curve = reinterpret_cast<INTERSECTION_s*>(start->curve);
    QCU_required_chart(curve);
    // Copies, because parameterising writes into the cvecs while the caller's are const. The curve
    // is taken from the start alone, so both cvecs must lie on the same curve.
    cvec s = *start, e = *end;
    const interval range = QCU_parameterise_b_curve(&s, &e);
    ix_est_record search = ix_empty_record();
    search_intersection_chart(&search, point, curve, range.low, range.high, RES_linear());
    REL_cu_est_s record = ix_record_to_estimate(&search, point, curve);
    record.whole_curve = false;
    return record;
}

REL_cu_est_s REL_est_parm_near_intersection_cvec(const cvec* known, vector displacement)
{
    node* curve_node = known->curve;
    auto* curve = reinterpret_cast<INTERSECTION_s*>(curve_node);
    const vector q = known->pvec + displacement;
    REL_cu_est_s record = plain_record(curve_node, q);
    CHART_s* chart = QCU_required_chart(curve);
    cvec v = *known;
    if (v.t == NULL_DOUBLE) QCU_parameterise_cvec(&v, 0);
    const double r = RES_linear();
    // On a closed curve the start point is also the end, so a chord on one side of it would miss a
    // displacement to the other side. The whole-curve estimate covers both.
    if (QCU_classify_curve(curve_node) == QCU_closed && curve->start != nullptr &&
        coincide(limit_hvec(curve->start, 0)->pvec, v.pvec, r))
        return REL_est_parm_on_intersection(q, curve_node);
    if (v.t == NULL_DOUBLE) return REL_est_parm_on_intersection(q, curve_node);

    double remainder = 0.0;
    QCU_chart_parameter_to_index(&remainder, v.t, chart);
    if (remainder >= -RES_relative) {
        // This is the parameter of the hvec at the beginning of the chord: 7.3 with a remainder of
        // 0.3 gives 7. Ahead of the chart there is no such hvec, and the low end of the curve's
        // interval is used.
        record.parm = v.t - remainder;
    } else {
        interval range{};
        QCU_intersection_interval(&range, NULL_INT, curve);
        record.parm = range.low;
    }
    const hvec* a = nullptr;
    const hvec* b = nullptr;
    int status = QCU_between;
    bracket_cvec_in_chart(&a, &b, &status, &v, r);
    vector foot{};
    // Both steps must succeed. The displacement passed on runs from the known point to the foot on
    // the chord, not to q, because the surface parameters have to follow the curve.
    if (project_onto_chord(&foot, a, b, q) &&
        underlying_parms_near_cvec(record.underlying_parms, &v, foot - v.pvec, a, b, curve, r)) {
        record.estimate_status = status;
        return record;
    }
    return REL_est_parm_on_intersection(q, curve_node);
}

REL_cu_est_s ix_record_to_estimate(ix_est_record* record, vector p, INTERSECTION_s* curve)
{
    // The derived values are made once and kept in the search record, so a second conversion uses
    // them unchanged, even for another p.
    if (!record->parms_made) {
        const bool have_a = !vector_is_null(record->hvec_a.pvec);
        const bool have_b = !vector_is_null(record->hvec_b.pvec);
        record->hvec_a_dist_sq = have_a ? dot(p - record->hvec_a.pvec, p - record->hvec_a.pvec) : NULL_DOUBLE;
        record->hvec_b_dist_sq = have_b ? dot(p - record->hvec_b.pvec, p - record->hvec_b.pvec) : NULL_DOUBLE;
        // The nearer hvec gives the better start for the step across the tangent planes. On a tie
        // hvec_a is used, and with neither present the surface parameters are all null.
        const hvec* nearer = have_b && (!have_a || record->hvec_b_dist_sq < record->hvec_a_dist_sq)
                                 ? &record->hvec_b
                                 : have_a ? &record->hvec_a : nullptr;
        if (nearer != nullptr) {
            const vector d = vector_is_null(record->pvec) ? vector{0, 0, 0} : record->pvec - nearer->pvec;
            REL__est_parms_from_hvec(record->underlying, nearer, curve->surface[0], curve->surface[1], d);
        } else {
            std::fill(record->underlying, record->underlying + 4, NULL_DOUBLE);
        }
        CHART_s* chart = curve->chart;
        // An index outside the marched hvecs, as for an estimate beyond an end of the chart, has
        // no chart parameter.
        record->parameter = chart != nullptr && record->index >= 0 && record->index < marched_count(chart)
                                ? QCU_chart_index_to_parameter(record->index, chart)
                                : NULL_DOUBLE;
        record->parms_made = true;
    }
    REL_cu_est_s out{};
    // The record counts as a solution only if the search relaxed its point and did so without
    // loosening; otherwise it is just a start for the solver.
    REL_init_cu_est(&out, reinterpret_cast<node*>(curve), nullptr, p, record->pvec, record->parameter,
                    record->index, record->underlying, record->status, record->relax_ok && !record->relaxed_loose);
    return out;
}
