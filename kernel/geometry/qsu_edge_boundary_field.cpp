// Fields of rolling-ball blends: the tube field of a blended edge, the
// field of a blend boundary, the distances from the underlying surfaces of
// a blend, and the test for a blend folding over itself.
//
// A blended edge is the tube swept by a ball whose centre runs along the
// spine. Its distance is measured from the foot of the point on the spine
// minus the ball radius |range[0]|; beyond an end of the spine it is the
// distance from the ring in which the tube ends, and its function the
// distance from the end-tangent line (or, far away, from the end). A blend
// boundary pushes the point off one underlying surface by that side's range
// and measures the offset distance of the other side.
//
// A blend side is the underlying surface offset by that side's range. The
// offset of a cylinder, torus or blend turns inside out when the range
// passes through its axis, centre circle or spine; the distance is then
// folded so that it stays the signed distance from the offset sheet the
// ball actually touches.
//
// Invariants: nothing is cached, made or changed; the spine foot is found at
// the session precision, and the caller's `RES_linear` is back on every
// exit. A fold negates the gradient and second derivatives together with
// the distance, never one alone. Every step from a blend to the surfaces it
// is built from counts one level of `QSU_depth_guard`, so blends received
// with chains or loops of such surfaces answer 3 instead of recursing
// without end. A boundary is 0 or 1 and its blend a blended edge before any
// field of either side is read.
#include "kernel/geometry/qsu.h"

#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "QSU";
constexpr const char* file_label = "QSU_EDGE_BOUNDARY_FIELD";

int type_of(const node* n) { return n == nullptr ? 1 : DS_node_type(n); }

char sense_of(const node* surface)
{
    switch (type_of(surface)) {
    case CYLINDER_nt: return reinterpret_cast<const CYLINDER_s*>(surface)->sense;
    case TORUS_nt: return reinterpret_cast<const TORUS_s*>(surface)->sense;
    case BLENDED_EDGE_nt: return reinterpret_cast<const BLENDED_EDGE_s*>(surface)->sense;
    default: return '+';
    }
}

double length_of(vector v) { return std::sqrt(dot(v, v)); }

// The unit vector along v, or the null vector when v has no length.
vector unit_or_null(vector v)
{
    if (vector_is_null(v)) return null_vector;
    const double l = length_of(v);
    return l > 0.0 ? (1.0 / l) * v : null_vector;
}

double component(vector v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }

// out = M v for a 3 x 3 matrix stored row by row.
vector times(const double* m, vector v)
{
    return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
            m[6] * v.x + m[7] * v.y + m[8] * v.z};
}

// out = a b for 3 x 3 matrices (out may not alias either).
void product(double* out, const double* a, const double* b)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
}

// ---------------------------------------------------------------- the spine

// Relaxes P onto the blend's spine at the session precision: true with the
// foot and the relaxation's `REL_to_curve` code when a foot was found.
bool spine_foot(cvec* foot, int* code, BLENDED_EDGE_s* blend, vector p)
{
    node* spine = blend->spine;
    if (spine == nullptr) return false;
    const double session = RES_session_linear();
    if (!(session > 0.0)) return false;
    RES_linear_scope precision(session);
    if (!precision.accepted()) return false;
    REL_cu_est_s record{};
    REL_est_parm_on_curve(&record, spine, p);
    if (DS_node_type(spine) == INTERSECTION_nt) {
        svec first{nullptr, null_vector, NULL_DOUBLE, NULL_DOUBLE};
        svec second = first;
        return REL_to_intersection_curve(foot, code, &record, &first, &second, REL_orthogonal, 0);
    }
    return REL_to_curve(foot, code, REL_orthogonal, &record, 0);
}

// The unit first derivative of the curve at t, null when it cannot be had.
vector unit_derivative_at(node* curve, double t)
{
    if (t == NULL_DOUBLE) return null_vector;
    cvec at{};
    vector d[2] = {null_vector, null_vector};
    if (QCU_cvec_at_parm(&at, d, 1, t, curve) == 4) return null_vector;
    return unit_or_null(d[1]);
}

// The spine's unit tangent at the foot (d = P - C); without a parameter at
// the foot, the end tangent of the spine more nearly across d. Null when
// none can be had.
vector spine_tangent(cvec* foot, vector d)
{
    vector tangent = null_vector;
    if (QCU_tangent(&tangent, foot) == 0 && !vector_is_null(tangent)) return tangent;
    if (foot->t == NULL_DOUBLE) QCU_parameterise_cvec(foot, 0);
    if (foot->t != NULL_DOUBLE) return unit_derivative_at(foot->curve, foot->t);

    cvec start{}, end{};
    CNS_bound_whole_curve(&start, &end, foot->curve);
    const interval range = QCU_parameterise_b_curve(&start, &end);
    const vector at_low = unit_derivative_at(foot->curve, range.low);
    const vector at_high = unit_derivative_at(foot->curve, range.high);
    if (vector_is_null(at_low)) return at_high;
    if (vector_is_null(at_high)) return at_low;
    return std::fabs(dot(d, at_low)) < std::fabs(dot(d, at_high)) ? at_low : at_high;
}

// ---------------------------------------------------------------- tube field

// The tube of radius r about the spine, from the foot C: |P - C| - r with
// its gradient and, where the spine's curvature allows, second derivatives.
int tube_distance(double* value, vector* gradient, double* second, cvec* foot, vector p, double r, int order)
{
    const vector d = p - foot->pvec;
    const double rho = length_of(d);
    *value = rho - r;
    if (order <= 0 || rho <= RES_linear()) return 0;
    const vector g = (1.0 / rho) * d;
    *gradient = g;
    if (order == 1) return 1;
    vector kappa{}, tangent{};
    if (QCU_curvature_and_tangent(&kappa, &tangent, foot, nullptr) != 0) return 1;
    const double q = 1.0 - dot(kappa, d);
    if (std::fabs(q) < RES_linear_squared()) return 1;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const double identity = i == j ? 1.0 : 0.0;
            second[3 * i + j] = (identity - component(g, i) * component(g, j) -
                                 component(tangent, i) * component(tangent, j) / q) /
                                rho;
        }
    return 2;
}

// The tube value alone, for a foot that is not unique.
int tube_distance_value(double* value, const cvec* foot, vector p, double r)
{
    *value = length_of(p - foot->pvec) - r;
    return 0;
}

// Beyond an end of the spine the tube of radius r, offset by e, ends in a
// ring of radius r + e about the end point C across the spine tangent: the
// distance from that ring, plus e.
int end_ring_distance(double* value, vector* gradient, double* second, cvec* foot, vector p, double r, double e,
                      int order)
{
    const vector d = p - foot->pvec;
    const vector tangent = spine_tangent(foot, d);
    if (vector_is_null(tangent)) return 3;
    const double ring_radius = r + e;
    const vector across = d - dot(d, tangent) * tangent;
    const double rho = length_of(across);
    const double linear = RES_linear();
    if (rho <= linear) {
        *value = std::sqrt(dot(d, d) + ring_radius * ring_radius) + e;
        return 0;
    }
    const vector n = (1.0 / rho) * across;
    vector ring = ring_radius * n;
    ring = ring - dot(ring, tangent) * tangent;
    const vector w = d - ring;
    const double l = length_of(w);
    *value = l + e;
    if (order <= 0 || l <= linear) return 0;
    const vector g = (1.0 / l) * w;
    *gradient = g;
    if (order == 1) return 1;
    const double k = ring_radius / rho;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const double identity = i == j ? 1.0 : 0.0;
            const double around = identity - component(tangent, i) * component(tangent, j) -
                                  component(n, i) * component(n, j);
            second[3 * i + j] = (identity - component(g, i) * component(g, j) - k * around) / l;
        }
    return 2;
}

// The model box diagonal of the whole spine; false when it cannot be had.
bool spine_box_diagonal(double* diagonal, node* spine)
{
    cvec start{}, end{};
    CNS_bound_whole_curve(&start, &end, spine);
    box b{};
    if (QCU_box(&b, &start, &end, false) != 0 || b.x.low == NULL_DOUBLE) return false;
    const vector extent{b.x.high - b.x.low, b.y.high - b.y.low, b.z.high - b.z.low};
    *diagonal = length_of(extent);
    return true;
}

// The function beyond an end of the spine (foot C at the end): the distance
// from the intersection of an INTERSECTION spine's surfaces, else from the
// spine's end-tangent line, minus r; far out along that line, the distance
// from the end less four spine box diagonals. Value and gradient only.
int end_extension_function(double* value, vector* gradient, BLENDED_EDGE_s* blend, cvec* foot, vector p,
                           double r, int order)
{
    node* spine = blend->spine;
    const double linear = RES_linear();
    if (DS_node_type(spine) == INTERSECTION_nt) {
        auto* curve = reinterpret_cast<INTERSECTION_s*>(spine);
        REL_two_su_est_s estimate{};
        REL_est_parms_on_surface(&estimate.first, curve->surface[0], p, 0, NULL_DOUBLE);
        REL_est_parms_on_surface(&estimate.second, curve->surface[1], p, 0, NULL_DOUBLE);
        svec first{}, second{};
        int status = REL_two_su_fail;
        if (REL_to_two_surfaces(&first, &second, &status, REL_orthogonal, &estimate) &&
            status == REL_two_su_converged_normally) {
            const vector v = p - 0.5 * (first.pvec + second.pvec);
            const double s = length_of(v);
            if (s <= linear) {
                *value = -r;
                return 0;
            }
            *value = s - r;
            if (order <= 0) return 0;
            *gradient = (1.0 / s) * v;
            return 1;
        }
    }

    const vector d = p - foot->pvec;
    const vector tangent = spine_tangent(foot, d);
    if (vector_is_null(tangent)) return 3;
    const vector across = d - dot(d, tangent) * tangent;
    const double u = length_of(across);
    const double f = length_of(d);
    if (u < f / 2.0) {
        double diagonal = 0.0;
        if (!spine_box_diagonal(&diagonal, spine)) return 3;
        if (f > 4.0 * diagonal) {
            *value = f - 4.0 * diagonal;
            if (order <= 0) return 0;
            *gradient = (1.0 / f) * d;
            return 1;
        }
    }
    if (u <= linear) {
        *value = -r;
        return 0;
    }
    *value = u - r;
    if (order <= 0) return 0;
    *gradient = (1.0 / u) * across;
    return 1;
}

// ---------------------------------------------------------------- blend boundaries

// The blended edge of a blend boundary and the boundary's side, when the
// boundary is 0 or 1 and its blend a blended edge; null otherwise.
BLENDED_EDGE_s* boundary_blend(node* blend_bound, int* side)
{
    if (type_of(blend_bound) != BLEND_BOUND_nt) return nullptr;
    auto* bound = reinterpret_cast<BLEND_BOUND_s*>(blend_bound);
    if (type_of(bound->blend) != BLENDED_EDGE_nt) return nullptr;
    if (bound->boundary != 0 && bound->boundary != 1) return nullptr;
    *side = bound->boundary;
    return reinterpret_cast<BLENDED_EDGE_s*>(bound->blend);
}

bool cache_reaches(const QSU_field_cache_t* cache, int order)
{
    if (order <= 0) return true;
    if (order == 1) return cache->order == 1 || cache->order == 2;
    return cache->order == 2;
}

// The field of an underlying surface at P: from the caller's cache when it
// is good enough, else the distance of the surface (an exact one when
// `need_exact`, reported and failed otherwise).
int get_under_data(double* value, vector* gradient, double* second, node* surface, vector p, int order,
                   bool need_exact, const QSU_field_cache_t* cache)
{
    if (cache != nullptr && (!need_exact || cache->exact != 0) && cache_reaches(cache, order)) {
        *value = cache->value;
        if (order >= 1) *gradient = cache->gradient;
        if (order >= 2)
            for (int i = 0; i < 9; ++i) second[i] = cache->second[i];
        return order;
    }
    QSU_depth_guard depth;
    if (!depth.entered) return 3;
    char exact = 0;
    const int result = QSU_distance(&exact, value, gradient, second, surface, p, order, NULL_DOUBLE);
    // A kind with no field at all leaves the flag clear: it has no true
    // distance either.
    if (need_exact && exact == 0) {
        ERR_report(module_name, file_label, "get_under_data", ERR_mild_internal, 0,
                   "Cannot compute true distance for 1st under surf");
        return 3;
    }
    return result;
}

bool is_parasurf(const node* surface) { return type_of(surface) == PARASURF_nt; }

// The function of a PARASURF side, one level deeper.
int parasurf_function(double* value, vector* gradient, double* second, node* surface, vector p, int order,
                      double offset)
{
    QSU_depth_guard depth;
    if (!depth.entered) return 3;
    return QSU_function(value, gradient, second, surface, p, order, offset);
}

// The common end of the blend-boundary distance and function: with the
// other side's field (result `under`, gradient g_o, second derivatives H_o)
// and side b's field at P' = P + range[o] g_o (result `side`), the value,
// the chain-rule gradient (I + range[o] H_o) g_b and M H_b M.
int combine_boundary(double* value, vector* gradient, double* second, double range_o, int under,
                     const double* h_o, double side_value, vector g_b, const double* h_b, double range_b,
                     int side, int order)
{
    *value = side_value - range_b;
    if (order <= 0 || side < 1 || under != 2) return 0;
    double m[9];
    for (int i = 0; i < 9; ++i) m[i] = range_o * h_o[i] + (i % 4 == 0 ? 1.0 : 0.0);
    *gradient = times(m, g_b);
    if (order < 2 || side != 2) return 1;
    double mh[9];
    product(mh, m, h_b);
    product(second, mh, m);
    return 2;
}

}  // namespace

// ---------------------------------------------------------------- blended edges

int QSU__blended_edge_distance(double* value, vector* gradient, double* second, char* end_flag, node* surface,
                               vector p, int order, double offset)
{
    *end_flag = 0;
    if (type_of(surface) != BLENDED_EDGE_nt) return 3;
    QSU_depth_guard depth;
    if (!depth.entered) return 3;
    auto* blend = reinterpret_cast<BLENDED_EDGE_s*>(surface);
    const double r = std::fabs(blend->range[0]);
    cvec foot{};
    int code = REL_cu_fail;
    if (!spine_foot(&foot, &code, blend, p)) return 3;
    if (code == REL_cu_soln_not_unique) return tube_distance_value(value, &foot, p, r);
    if (code == REL_cu_hit_boundary) {
        *end_flag = 1;
        return end_ring_distance(value, gradient, second, &foot, p, r, offset == NULL_DOUBLE ? 0.0 : offset,
                                 order);
    }
    return tube_distance(value, gradient, second, &foot, p, r, order);
}

int QSU__blended_edge_function(double* value, vector* gradient, double* second, char* end_flag, node* surface,
                               vector p, int order)
{
    *end_flag = 0;
    if (type_of(surface) != BLENDED_EDGE_nt) return 3;
    QSU_depth_guard depth;
    if (!depth.entered) return 3;
    auto* blend = reinterpret_cast<BLENDED_EDGE_s*>(surface);
    const double r = std::fabs(blend->range[0]);
    cvec foot{};
    int code = REL_cu_fail;
    if (!spine_foot(&foot, &code, blend, p)) {
        double bound = 0.0;
        if (!QSU_blend_distance_bound(&bound, surface, p, NULL_DOUBLE)) return 3;
        *value = bound;
        return 0;
    }
    if (code == REL_cu_soln_not_unique) return tube_distance_value(value, &foot, p, r);
    if (code == REL_cu_hit_boundary) {
        *end_flag = 1;
        return end_extension_function(value, gradient, blend, &foot, p, r, order);
    }
    if (order < 0 || order > 2) return 3;
    const int result = tube_distance(value, gradient, second, &foot, p, r, order);
    return result >= 0 && result <= 2 ? result : 3;
}

// ---------------------------------------------------------------- blend boundaries

int QSU_edge_boundary_distance(double* value, vector* gradient, double* second, node* blend_bound, vector p,
                               int order, void* cache)
{
    int b = 0;
    BLENDED_EDGE_s* blend = boundary_blend(blend_bound, &b);
    if (blend == nullptr) return 3;
    if (blend->blend_type != 'E' && blend->blend_type != 'R') return 3;
    QSU_depth_guard depth;
    if (!depth.entered) return 3;
    const int o = 1 - b;
    const int n = order > 0 ? 2 : 1;

    double value_o = 0.0, h_o[9] = {};
    vector g_o{};
    const int under = get_under_data(&value_o, &g_o, h_o, blend->surface[o], p, n, true,
                                     static_cast<const QSU_field_cache_t*>(cache));
    if (under != 1 && under != 2) return 3;

    const vector moved = p + blend->range[o] * g_o;
    char exact = 0;
    double value_b = 0.0, h_b[9] = {};
    vector g_b{};
    const int side = QSU_blend_underlying_distance(&exact, &value_b, &g_b, h_b, reinterpret_cast<node*>(blend), b,
                                                   moved, n, blend->range[b]);
    // A side with no true distance is reported whatever it answered: a
    // kind with no field at all leaves the flag clear as well.
    if (exact == 0) {
        ERR_report(module_name, file_label, "QSU_edge_boundary_distance", ERR_mild_internal, 0,
                   "Failed to find true distance for underlying curve, fail");
        return 3;
    }
    if (side == 3) return 3;
    return combine_boundary(value, gradient, second, blend->range[o], under, h_o, value_b, g_b, h_b,
                            blend->range[b], side, order);
}

int QSU_edge_boundary_function(double* value, vector* gradient, double* second, node* blend_bound, vector p,
                               int order, void* cache)
{
    int b = 0;
    BLENDED_EDGE_s* blend = boundary_blend(blend_bound, &b);
    if (blend == nullptr) return 3;
    QSU_depth_guard depth;
    if (!depth.entered) return 3;
    const int o = 1 - b;
    const int n = order > 0 ? 2 : 1;

    double value_o = 0.0, h_o[9] = {};
    vector g_o{};
    node* other = blend->surface[o];
    const int under = is_parasurf(other)
                          ? parasurf_function(&value_o, &g_o, h_o, other, p, n, NULL_DOUBLE)
                          : get_under_data(&value_o, &g_o, h_o, other, p, n, false,
                                           static_cast<const QSU_field_cache_t*>(cache));
    if (under != 1 && under != 2) return 3;

    const vector moved = p + blend->range[o] * g_o;
    double value_b = 0.0, h_b[9] = {};
    vector g_b{};
    node* own = blend->surface[b];
    int side = 3;
    if (is_parasurf(own)) {
        side = parasurf_function(&value_b, &g_b, h_b, own, moved, n, blend->range[b]);
    } else {
        char exact = 0;
        side = QSU_blend_underlying_distance(&exact, &value_b, &g_b, h_b, reinterpret_cast<node*>(blend), b, moved,
                                             n, blend->range[b]);
    }
    if (side < 0 || side > 2) return 3;
    return combine_boundary(value, gradient, second, blend->range[o], under, h_o, value_b, g_b, h_b,
                            blend->range[b], side, order);
}

// ---------------------------------------------------------------- underlying distances

void QSU_fold_offset_distance(double* distance, vector* gradient, double* second, node* surface, double offset,
                              double tolerance)
{
    double radius;
    switch (type_of(surface)) {
    case CYLINDER_nt: radius = reinterpret_cast<CYLINDER_s*>(surface)->radius; break;
    case TORUS_nt: radius = std::fabs(reinterpret_cast<TORUS_s*>(surface)->minor_radius); break;
    case BLENDED_EDGE_nt: radius = std::fabs(reinterpret_cast<BLENDED_EDGE_s*>(surface)->range[0]); break;
    default: return;
    }
    if (radius == NULL_DOUBLE || !(std::fabs(radius) > tolerance)) return;
    if (sense_of(surface) == '-') radius = -radius;
    const double k = offset / radius + 1.0;
    if (std::fabs(k) <= tolerance || k > 0.0) return;
    *distance = -2.0 * radius - *distance;
    if (gradient != nullptr && !vector_is_null(*gradient)) *gradient = -*gradient;
    if (second != nullptr)
        for (int i = 0; i < 9; ++i) second[i] = -second[i];
}

int QSU_blend_underlying_distance(char* exact, double* distance, vector* gradient, double* second, node* blend,
                                  int side, vector p, int order, double offset)
{
    if (type_of(blend) != BLENDED_EDGE_nt || side < 0 || side > 1) return 3;
    QSU_depth_guard depth;
    if (!depth.entered) return 3;
    auto* edge = reinterpret_cast<BLENDED_EDGE_s*>(blend);
    const int result = QSU_distance(exact, distance, gradient, second, edge->surface[side], p, order, offset);
    if (result == 3) return result;
    QSU_fold_offset_distance(distance, result >= 1 ? gradient : nullptr, result == 2 ? second : nullptr,
                             edge->surface[side], edge->range[side], RES_linear());
    return result;
}

// ---------------------------------------------------------------- folds

namespace {

// The sign of x: 0 within `RES_linear`.
double sign_outside_tolerance(double x)
{
    if (std::fabs(x) <= RES_linear()) return 0.0;
    return x > 0.0 ? 1.0 : -1.0;
}

// The vectors from the spine point C towards the two contact points, from
// the blend's own points at (t, v0) and (t, v1).
bool contacts_from_blend(vector* contact, BLENDED_EDGE_s* blend, vector centre, double t, double v0, double v1)
{
    const double v[2] = {v0, v1};
    for (int i = 0; i < 2; ++i) {
        svec at{};
        if (QSU_svec_at_parms(&at, nullptr, 0, 0, t, v[i], reinterpret_cast<node*>(blend), false, false) != 0)
            return false;
        const double s = sign_outside_tolerance(-blend->range[i]);
        contact[i] = (s * -blend->range[i]) * MAT_normalise(at.pvec - centre);
    }
    return true;
}

// The same from the normals of an intersection spine's surfaces at chart
// hvec `index`; an index outside the chart fails.
bool contacts_from_chart(vector* contact, BLENDED_EDGE_s* blend, int index)
{
    auto* spine = reinterpret_cast<INTERSECTION_s*>(blend->spine);
    CHART_s* chart = spine->chart;
    if (chart == nullptr) return false;
    const int count = std::min(static_cast<int>(chart->chart_count), DS_variable_length(chart));
    if (index < 0 || index >= count) return false;
    const hvec& h = GDS_hvecs(chart->hvec)[index];
    const bool in_order = (blend->range[0] * blend->range[1] > 0.0) == (spine->sense == '+');
    for (int i = 0; i < 2; ++i) {
        const int k = in_order ? i : 1 - i;
        svec at{spine->surface[k], h.pvec, h.u[k], h.v[k]};
        vector normal = null_vector;
        if (QSU_normal(&normal, &at, true) != 0 || vector_is_null(normal)) return false;
        contact[i] = -blend->range[i] * normal;
    }
    return true;
}

// The same from the gradients of the blend's underlying distances at C.
bool contacts_from_sides(vector* contact, BLENDED_EDGE_s* blend, vector centre)
{
    for (int i = 0; i < 2; ++i) {
        char exact = 0;
        double distance = 0.0;
        vector gradient{};
        if (QSU_blend_underlying_distance(&exact, &distance, &gradient, nullptr, reinterpret_cast<node*>(blend), i,
                                          centre, 1, NULL_DOUBLE) != 1)
            return false;
        contact[i] = -blend->range[i] * gradient;
    }
    return true;
}

}  // namespace

int QSU_blend_fold_check(vector* fold, node* surface, double t, int chart_index, bool doubling, double v0,
                         double v1)
{
    if (type_of(surface) != BLENDED_EDGE_nt) return 1;
    auto* blend = reinterpret_cast<BLENDED_EDGE_s*>(surface);
    if (blend->spine == nullptr) return QSU_fold_not_evaluated;
    const double linear = RES_linear();
    const double r = std::fabs(blend->range[0]) * (doubling ? 2.0 : 1.0);

    cvec at{};
    if (QCU_cvec_at_parm(&at, nullptr, 0, t, blend->spine) == 4) return QSU_fold_not_evaluated;
    const vector centre = at.pvec;
    vector kappa{};
    if (QCU_curvature(&kappa, &at) != 0 || vector_is_null(kappa)) return QSU_fold_not_evaluated;
    const double curvature = length_of(kappa);
    if (!(1.0 - curvature * r < -linear)) return 1;

    vector contact[2];
    bool found = false;
    if (v0 != NULL_DOUBLE)
        found = contacts_from_blend(contact, blend, centre, t, v0, v1);
    else if (DS_node_type(blend->spine) == INTERSECTION_nt && chart_index != NULL_INT)
        found = contacts_from_chart(contact, blend, chart_index);
    else
        found = contacts_from_sides(contact, blend, centre);
    if (!found) return QSU_fold_not_evaluated;

    // K runs from C to the spine's centre of curvature.
    const vector to_centre = (1.0 / (curvature * curvature)) * kappa;
    for (int i = 0; i < 2; ++i)
        if (length_of(0.5 * contact[i] - to_centre) - r / 2.0 < -linear) {
            *fold = centre + contact[i];
            return 0;
        }
    const vector c0 = MAT_normalise(contact[0]), c1 = MAT_normalise(contact[1]);
    const vector bisector = MAT_normalise(c0 + c1);
    const vector towards = MAT_normalise(to_centre);
    if (dot(towards - c1, bisector) > linear) {
        *fold = centre + r * towards;
        return 0;
    }
    return 1;
}
