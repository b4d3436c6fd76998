// Hole patches: the clamp records of their sides. A clamp holds a side's
// boundary as pieces of curves, the surface the patch must touch along
// each piece, and the map from the side parameter s in [0, 1] to the
// boundary's parameter t. Here a side is evaluated at s, the piece and
// surface serving a parameter or a point are found, and the normal part of
// a corner twist on a clamp surface is formed. Each side's boundary row
// and cross row (the first row inside the patch) are fitted together by
// the curve fitter.
//
// Invariants:
// - a clamp's arrays are blocks of the frame current when it was made;
// - piece lookups never fail: they fall back to the first or last piece;
// - nothing here reports: failed evaluations hand back the callee's code.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/data/gds_copy.h"
#include "kernel/facet/bsu.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <cmath>
#include <vector>

namespace {

template <class T>
T* frame_array(int n)
{
    return static_cast<T*>(DS_alloc(static_cast<int>(sizeof(T)) * n, 2, nullptr));
}

// The two ends may come in either order, because a piece can run down in t as well as up. The
// interval is closed and widened by the tolerance at both ends, so neighbouring pieces both accept
// the parameter of their joint and the order of the caller's search decides between them.
bool within(double x, double a, double b, double tolerance)
{
    const double lo = std::fmin(a, b), hi = std::fmax(a, b);
    return x >= lo - tolerance && x <= hi + tolerance;
}

// Equal relatively, dividing by the larger magnitude; equal values always.
bool relatively_equal(double e, double t)
{
    // This early answer also keeps two zeros away from the division 0 / 0 below. A zero against
    // any other value gives a ratio of 0 and a difference of 1, so a parameter of 0 is matched by
    // exactly 0 and not by a tiny number.
    if (e == t) return true;
    const double big = std::fabs(e) > std::fabs(t) ? e : t;
    const double small = big == e ? t : e;
    return std::fabs(1.0 - small / big) <= RES_relative;
}

double squared(vector v) { return dot(v, v); }

// The surface serving a point: the only one, the piece at s, or the piece
// nearest the point.
node* serving_surface(const CNS_patch_clamp* clamp, vector point, double s)
{
    // With a single piece neither `point` nor `s` is looked at, so callers with a one-piece clamp
    // may hand in a null s or a parameter that the map would not accept.
    if (clamp->count == 1) return clamp->surfaces[0];
    int piece = 0;
    if (s != NULL_DOUBLE) piece = CNS__clamp_piece_at_parm(nullptr, nullptr, nullptr, s, clamp);
    else piece = CNS__clamp_piece_nearest(clamp, point);
    // The range test turns the null index that the nearest-piece search gives for an empty clamp
    // into a null surface, which the callers test for.
    return piece >= 0 && piece < clamp->count ? clamp->surfaces[piece] : nullptr;
}

// The piece serving a boundary parameter t itself (not a side parameter).
node* surface_at_boundary_parm(const CNS_patch_clamp* clamp, double t)
{
    // Here t is compared with the pieces directly. Going through serving_surface instead would
    // send it through the clamp's map a second time, as if it were a side parameter. At a joint
    // the earlier piece wins, and a t on no piece falls back to the first surface.
    const double angular = RES_angular();
    for (int i = 0; i < clamp->count; ++i)
        if (within(t, clamp->pieces[i].start->t, clamp->pieces[i].end->t, angular)) return clamp->surfaces[i];
    return clamp->surfaces[0];
}

}  // namespace

// Makes a clamp of one piece running from a to b. The map values are Bezier coefficients of t(s):
// two for a linear map (kind 0), three for a quadratic one. The values c and d matter to the
// quadratic kinds alone, so kind 0 callers may pass them as null. With a = 0, b = 2 and
// `reversed`, the values are 2, 0 and s = 0.25 maps to t = 1.5.
void CNS__init_patch_clamp(CNS_patch_clamp* clamp, cvec* start, cvec* end, node* surface, double a, double b,
                           double c, double d, int map_kind, bool reversed)
{
    clamp->count = 1;
    clamp->pieces = frame_array<CNS_clamp_piece>(1);
    clamp->pieces[0] = {start, end};
    clamp->surfaces = frame_array<node*>(1);
    clamp->surfaces[0] = surface;
    clamp->map_values = frame_array<double>(3);
    double* v = clamp->map_values;
    if (map_kind == 0) {
        clamp->map_count = 2;
        v[0] = reversed ? b : a;
        v[1] = reversed ? a : b;
        v[2] = NULL_DOUBLE;
        return;
    }
    clamp->map_count = 3;
    // The quadratic maps make this piece, of length m, and its neighbour from c to d, of length o,
    // leave their common point at the same parameter speed 2h. Since h = m o / (m + o) is
    // symmetric, both clamps compute the same h. A piece 0..3 beside a piece 3..4 gives h = 0.75:
    // kind 1 holds 0, 2.25, 3 and kind 2 on the other holds 3, 3.75, 4, a speed of 1.5 at t = 3 on
    // both.
    const double m = std::fabs(b - a), o = std::fabs(d - c);
    // Two pieces of zero length would divide by zero, so h is 0 then. The sign put on h below
    // follows the direction of the piece, which keeps the middle value between a and b on a
    // descending piece too.
    double h = m + o > 0.0 ? m * o / (m + o) : 0.0;
    if (b < a) h = -h;
    v[0] = a;
    v[1] = map_kind == 1 ? b - h : a + h;
    v[2] = b;
    // Reversing a quadratic Bezier exchanges its end coefficients and leaves the middle one. The
    // slow end of kind 1, which is at b, thereby moves from s = 1 to s = 0.
    if (reversed) std::swap(v[0], v[2]);
}

// Maps the side parameter s to the boundary parameter t with its first and second derivatives,
// then gives the index of the piece holding t. Each output may be null when a caller wants just
// the index. The clamp must have at least one piece, since the fallback reads the first and the
// last.
int CNS__clamp_piece_at_parm(double* t, double* dt, double* ddt, double s, const CNS_patch_clamp* clamp)
{
    double value = s, first = 1.0, second = 0.0;
    // A clamp with fewer than two map values has no map: s is taken as t itself, with derivatives
    // 1 and 0. CNS__fit_surface_v_sides sets the count to 0 to get this.
    if (clamp->map_count >= 2) {
        double out[3];
        BGE_bezier_eval(out, s, clamp->map_values, clamp->map_count, 2, 1, nullptr);
        value = out[0];
        first = out[1];
        second = out[2];
    }
    if (t != nullptr) *t = value;
    if (dt != nullptr) *dt = first;
    if (ddt != nullptr) *ddt = second;
    const double angular = RES_angular();
    for (int i = 0; i < clamp->count; ++i)
        if (within(value, clamp->pieces[i].start->t, clamp->pieces[i].end->t, angular)) return i;
    // Beyond the chain: the end piece on the side where t lies.
    const double chain_start = clamp->pieces[0].start->t;
    const double chain_end = clamp->pieces[clamp->count - 1].end->t;
    // The product makes the test independent of the direction of the chain. For a chain from 0
    // down to -2, t = -3 gives (-3)(-2) > 0 and so the last piece, while t = 1 gives a negative
    // product and the first. A t in a gap between two pieces also goes to the last piece.
    const bool beyond_end = (value - chain_start) * (chain_end - chain_start) > 0.0;
    return beyond_end ? clamp->count - 1 : 0;
}

// Finds the piece nearest a point in space, for callers that have no usable parameter. An empty
// clamp gives the null index; otherwise the result is a valid index, since the first piece
// examined is taken whatever its distance.
int CNS__clamp_piece_nearest(const CNS_patch_clamp* clamp, vector point)
{
    if (clamp->count == 1) return 0;
    if (clamp->count < 1) return NULL_INT;
    const double angular = RES_angular();
    int best = NULL_INT;
    double best_distance = 0.0;
    node* previous_curve = nullptr;
    cvec foot{nullptr, null_vector, NULL_DOUBLE};
    bool have_foot = false;
    for (int i = 0; i < clamp->count; ++i) {
        const CNS_clamp_piece& piece = clamp->pieces[i];
        node* curve = piece.start->curve;
        // Consecutive pieces of one curve share a single projection of the point, which is then
        // tested against each piece's own parameter range. The flag must be cleared on a change of
        // curve, or the foot on the previous curve would be measured against this one's
        // parameters.
        if (i == 0 || curve != previous_curve) {
            have_foot = false;
            REL_cu_est_s estimate{};
            REL_est_parm_on_curve(&estimate, curve, point);
            int code = 0;
            // A projection that does not converge, or whose foot gets no parameter, is not an
            // error: the pieces of this curve are then judged by their end points.
            if (REL_to_curve(&foot, &code, REL_orthogonal, &estimate, 0) && code == REL_cu_converged_normally) {
                QCU_parameterise_cvec(&foot, 0);
                have_foot = foot.t != NULL_DOUBLE;
            }
            previous_curve = curve;
        }
        // Distances stay squared because they are just compared with each other. When the foot
        // lies outside the piece, the nearer of its two ends stands for it.
        double distance = 0.0;
        if (have_foot && within(foot.t, piece.start->t, piece.end->t, angular))
            distance = squared(foot.pvec - point);
        else
            distance = std::fmin(squared(piece.start->pvec - point), squared(piece.end->pvec - point));
        // The strict comparison leaves a tie, such as a point nearest to a joint, with the earlier
        // piece.
        if (best == NULL_INT || distance < best_distance) {
            best = i;
            best_distance = distance;
        }
    }
    return best;
}

// Distance from the point to the clamp surface serving it, with gradient and second derivatives as
// far as `order` asks. The result is -1 when no surface serves the point, else the code of
// QSU_distance; the callers here take it as a success when it equals the order they asked for. A
// null s selects the surface by the nearest piece.
int CNS__clamp_distance(char* exact, double* value, vector* gradient, double* second, const CNS_patch_clamp* clamp,
                        vector point, int order, double s)
{
    node* surface = serving_surface(clamp, point, s);
    if (surface == nullptr) return -1;
    return QSU_distance(exact, value, gradient, second, surface, point, order, 0.0);
}

int CNS__clamp_svec(svec* out, const CNS_patch_clamp* clamp, cvec* point)
{
    node* surface = nullptr;
    // The parameter held by a boundary cvec is a t and not a side parameter, so with several
    // pieces the surface is looked up by t directly. Without a t the nearest piece decides.
    if (clamp->count == 1) surface = clamp->surfaces[0];
    else if (point->t != NULL_DOUBLE) surface = surface_at_boundary_parm(clamp, point->t);
    else surface = serving_surface(clamp, point->pvec, NULL_DOUBLE);
    if (surface == nullptr) return 2;
    // Codes of the callee other than 2 are folded into 0, so the callers have one failure value to
    // test.
    return QCS_svec_from_cvec(out, surface, point) == 2 ? 2 : 0;
}

// Evaluates a side at s: the boundary point and, on request, its derivative with respect to s
// rather than t. A result of 1 or 4 is handed back before the derivative is written, so
// `derivative` must not be read after one of them.
int CNS__clamp_boundary_at_parm(cvec* out, vector* derivative, bool with_derivative, double s,
                                const CNS_patch_clamp* clamp)
{
    double t = 0, dt = 0, ddt = 0;
    const int piece = CNS__clamp_piece_at_parm(&t, &dt, &ddt, s, clamp);
    // When just the point is wanted and t is the end of a piece, the stored end cvec is copied, so
    // the side meets its corner at the stored point and not at one evaluated afresh. The last
    // match wins: at a joint the start of the later piece replaces the end of the earlier. The
    // stored ends carry no derivative, so a request for one goes to the curve.
    if (!with_derivative) {
        const cvec* match = nullptr;
        for (int i = 0; i < clamp->count; ++i) {
            if (relatively_equal(clamp->pieces[i].start->t, t)) match = clamp->pieces[i].start;
            if (relatively_equal(clamp->pieces[i].end->t, t)) match = clamp->pieces[i].end;
        }
        if (match != nullptr) {
            *out = *match;
            return 0;
        }
    }
    vector d[2] = {null_vector, null_vector};
    const int result = QCU_cvec_at_parm(out, with_derivative ? d : nullptr, with_derivative ? 1 : 0, t,
                                        clamp->pieces[piece].start->curve);
    if (result == 1 || result == 4) return result;
    // Chain rule: dC/ds = (dt/ds)(dC/dt). With the map t = 2 - 2s and dC/dt = (1, 0, 0) the result
    // is (-2, 0, 0). A null derivative is passed on unscaled, because multiplying it would turn it
    // into an ordinary-looking vector.
    if (with_derivative && derivative != nullptr) {
        *derivative = vector_is_null(d[1]) ? d[1] : dt * d[1];
    }
    return result;
}

// A surface lying on the clamp keeps distance f = 0, and differentiating f(S(u, v)) = 0 once in
// each parameter gives g . Suv = -(Xb . H Xa), with g the unit gradient and H the second
// derivatives. The twist returned is that multiple of g. On a plane H is 0 and so is the twist. On
// a sphere of radius 2 with g = (0, 0, 1), Xa = (1, 0, 0) and Xb = (1, 1, 0) it is (0, 0, -0.5).
bool CNS__clamp_corner_twist(vector* twist, const cvec* boundary, const CNS_patch_clamp* clamp, vector Xa,
                             vector Xb)
{
    char exact = 0;
    double value = 0;
    vector g{};
    double H[9] = {};
    // Order 2 must really be reached, since H is needed; any lower result fails and leaves `twist`
    // unwritten.
    if (CNS__clamp_distance(&exact, &value, &g, H, clamp, boundary->pvec, 2, boundary->t) != 2) return false;
    const vector HXa{H[0] * Xa.x + H[1] * Xa.y + H[2] * Xa.z, H[3] * Xa.x + H[4] * Xa.y + H[5] * Xa.z,
                     H[6] * Xa.x + H[7] * Xa.y + H[8] * Xa.z};
    *twist = -dot(Xb, HXa) * g;
    return true;
}

// ---------------------------------------------------------------------------
// Boundary and cross rows of a side.
// ---------------------------------------------------------------------------

namespace {

constexpr const char* module_name = "CNS";
constexpr const char* file_label = "CNS_PATCH_HOLE";

// H is stored by rows: entry (r, c) is at 3 r + c.
vector times(const double* H, vector x)
{
    return {H[0] * x.x + H[1] * x.y + H[2] * x.z, H[3] * x.x + H[4] * x.y + H[5] * x.z,
            H[6] * x.x + H[7] * x.y + H[8] * x.z};
}

double norm_of(vector v) { return std::sqrt(dot(v, v)); }

}  // namespace

// The fitter's sampler for both rows of a side at once. Point 0 is the boundary at s; point 1 is
// the first row inside the patch, found by taking the cross derivative of the initial surface and
// projecting it into the tangent plane of the clamp surface. The return value is 0 throughout and
// failure is told through `failed`.
int approx_curve_ext(int* failed, vector* points, vector* derivatives, double s, int need_derivative, void* data)
{
    auto* side = static_cast<CNS_patch_side*>(static_cast<CNS_crvfit_sample_context*>(data)->user_data);
    const bool with_derivative = need_derivative != 0;
    *failed = 0;
    // Every output gets a value before the first evaluation, so an early return leaves nulls
    // rather than whatever the fitter's arrays held.
    points[0] = points[1] = null_vector;
    if (with_derivative) derivatives[0] = derivatives[1] = null_vector;

    cvec boundary{};
    vector D = null_vector;
    if (CNS__clamp_boundary_at_parm(&boundary, &D, with_derivative, s, side->clamp) != 0) {
        *failed = 1;
        return 0;
    }
    const vector P = boundary.pvec;
    points[0] = P;
    if (with_derivative) derivatives[0] = D;

    // Differentiating point 1 along the side needs the derivative of the clamp normal, and that
    // comes from the second derivatives of the distance. A sample without derivatives needs the
    // gradient alone.
    const int order = with_derivative ? 2 : 1;
    char exact = 0;
    double value = 0;
    vector n = null_vector;
    double H[9] = {};
    const int reached = CNS__clamp_distance(&exact, &value, &n, H, side->clamp, P, order, s);

    svec at{};
    vector d[4];
    // A side across u lies at constant u and runs in v, so s takes the place of v there. The
    // fitted range must therefore be the surface's own parameter range along the side, as well as
    // what the clamp's map expects.
    const double u = side->across_u ? side->constant : s, v = side->across_u ? s : side->constant;
    const int evaluated = QSU_svec_at_parms(&at, d, 1, 1, u, v, side->surface, false, true);
    if (evaluated == 1 || evaluated == 2 || reached != order) {
        *failed = 1;
        return 0;
    }
    // The evaluation with one derivative in each direction fills d with the point, the u
    // derivative, the v derivative and the mixed one. T is the derivative that leaves the side,
    // and the mixed one is T's rate of change along it, whichever way the side runs.
    vector T = side->across_u ? d[1] : d[2];
    vector T2 = d[3];
    // At the far end of the parameter range the cross derivative points out of the patch. It is
    // turned inwards together with its own derivative; turning one alone would give a point and a
    // derivative that disagree.
    if (side->reversed) {
        T = -T;
        T2 = -T2;
    }
    // Taking out the part along n leaves the direction in which the patch touches the clamp
    // surface; n must have unit length for this. One third of it is the step to the next row of a
    // cubic, whose end derivative is 3 (C - B). With T = (3, 0, 1) and n = (0, 0, 1) the cross
    // point is P + (1, 0, 0).
    const vector Tp = T - dot(T, n) * n;
    points[1] = P + (1.0 / 3.0) * Tp;

    // When T runs nearly along the clamp normal, little of it is left after the projection and the
    // direction is unreliable. A limit of 0.95 refuses angles to the normal below about 18
    // degrees. A null limit switches the test off, as the hole patches do.
    if (side->tangent_limit != NULL_DOUBLE) {
        const double cosine = std::fabs(dot(MAT_normalise_scaled(T), MAT_normalise_scaled(n)));
        if (cosine > side->tangent_limit) {
            ERR_report(module_name, file_label, "approx_curve_ext", ERR_mild_internal, 0,
                       "projection of tangent of initial approximation surface into the normal plane of clamp "
                       "surface is too small");
            // The sample fails, but point 1 and its derivative are still
            // handed back.
            *failed = 1;
        }
    }
    if (with_derivative) {
        // The normal is the gradient of the distance, so moving along the boundary with derivative
        // D changes it by H D.
        const vector dn = times(H, D);
        // Product rule on T - (T . n) n, with T2 the derivative of T and dn that of n. Leaving out
        // the two dn terms would be right on a flat clamp alone.
        const vector dTp = T2 - dot(dn, T) * n - dot(n, T2) * n - dot(T, n) * dn;
        derivatives[1] = D + (1.0 / 3.0) * dTp;
    }
    return 0;
}

// Error measure of a fitted side: the larger of the distance of the boundary point from the clamp
// surface and an angle error turned into a length. No side parameter is handed in, so a clamp of
// several pieces is searched by the nearest piece.
void CNS__side_curve_error(int* ok, double* error, int, const vector* points, const vector* derivatives, void* data)
{
    auto* side = static_cast<CNS_patch_side*>(data);
    *error = 0.0;
    *ok = 1;
    char exact = 0;
    double value = 0;
    vector gradient = null_vector;
    // A failed evaluation reports an error of ten times the modelling size besides clearing `ok`,
    // so that a reader of the number alone does not take the sample for a good one.
    if (CNS__clamp_distance(&exact, &value, &gradient, nullptr, side->clamp, points[0], 1, NULL_DOUBLE) != 1) {
        *error = 10.0 * RES_size();
        *ok = 0;
        return;
    }
    *error = value;
    const vector n = MAT_normalise_scaled(gradient);
    // The fitted derivative along the side and the step to the cross row span the tangent plane of
    // the patch, so m is its normal and the length of n x m is the sine of its angle to the clamp
    // normal. At 30 degrees and an angle scale of 10, a is 5 and the error 10. The sine makes
    // opposite normals count as agreeing.
    const vector m = MAT_normalise_scaled(cross(derivatives[0], points[1] - points[0]));
    const double a = norm_of(cross(n, m)) * side->angle_scale;
    if (2 * a > *error) *error = 2 * a;
}

// Fits the boundary row and the cross row of a side over [s0, s1]. On success the caller owns both
// curves, made as temporary; on failure both outputs are null. A negative callback tolerance fits
// without CNS__side_curve_error.
bool CNS__fit_side_curves(B_CURVE_s** boundary_row, B_CURVE_s** cross_row, CNS_patch_side* side,
                          double callback_tolerance, double distance_tolerance, node* knot_curve, double s0,
                          double s1)
{
    *boundary_row = *cross_row = nullptr;
    CNS_crvfit_component components[2];
    CNS_crvfit_init_component(&components[0], 0, approx_curve_ext, side, 1, 1, false);
    DS_block_scope context_guard(components[0].data);
    // The second component has no sampler of its own: approx_curve_ext writes the points of both
    // rows in one call. Fitting them together is what lets later steps pair the two rows vertex by
    // vertex.
    CNS_crvfit_init_component(&components[1], 1, nullptr, nullptr, 1, 1, false);
    // A null distance tolerance is handed on: the fitter then never refines
    // for distance.
    const CNS_crvfit_tolerances tolerances{distance_tolerance, -1.0, callback_tolerance};
    const bool with_callback = callback_tolerance >= 0.0;

    // The fitter is handed starting knots as a flat list, each knot repeated by its multiplicity:
    // knots 0 and 1 with multiplicity 4 give eight entries. A knot curve that is no B-curve, or
    // has no NURBS data, gives an empty list, which is passed as a null pointer.
    std::vector<double> knots;
    if (knot_curve != nullptr && DS_node_type(knot_curve) == B_CURVE_nt) {
        const NURBS_CURVE_s* nurbs = reinterpret_cast<B_CURVE_s*>(knot_curve)->nurbs;
        for (int i = 0; nurbs != nullptr && i < nurbs->n_knots; ++i)
            for (int m = 0; m < nurbs->knot_mult->mult[i]; ++m) knots.push_back(nurbs->knots->knots[i]);
    }
    B_CURVE_s* rows[2] = {nullptr, nullptr};
    int max_sections = 400;
    unsigned char derivative_lengths = 1;
    const int fitted = CNS_crvfit_make_curves(
        rows, nullptr, nullptr, &max_sections, 2, components, s0, s1, static_cast<int>(knots.size()),
        knots.empty() ? nullptr : knots.data(), &tolerances, with_callback ? CNS__side_curve_error : nullptr,
        with_callback ? side : nullptr, true, DS_temporary, true, &derivative_lengths, true, false);
    // A failed fit may still have made one of the rows, so whatever exists is deleted before
    // returning.
    if (fitted != 0) {
        for (B_CURVE_s* row : rows)
            if (row != nullptr) GDS_delete_node(reinterpret_cast<node*>(row));
        return false;
    }
    *boundary_row = rows[0];
    *cross_row = rows[1];
    return true;
}

// ---------------------------------------------------------------------------
// The initial surface of a four-sided hole.
// ---------------------------------------------------------------------------

namespace {

// Places in the Hermite geometry matrix of a corner (i, j).
int point_at(int i, int j) { return 4 * i + j; }
// The rows of G belong to u and the columns to v, each in the order value at 0, value at 1,
// derivative at 0, derivative at 1. Corner (1, 0) thus has its point at 4, its v tangent at 6, its
// u tangent at 12 and its twist at 14.
int v_tangent_at(int i, int j) { return 4 * i + 2 + j; }
int u_tangent_at(int i, int j) { return 4 * (2 + i) + j; }
int twist_at(int i, int j) { return 4 * (2 + i) + 2 + j; }

// The Bezier net of G: net[4 a + b] the vertex at u index a, v index b.
void bezier_net(vector* net, const vector* G)
{
    // The basis conversion takes v slowest; G holds u slowest.
    double hermite[48];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            const vector g = G[4 * r + c];
            // The place is transposed on the way in and back again on the way out: G[6], in row 1
            // and column 2, goes to vertex 4 * 2 + 1 = 9 of the conversion's input. Changing one
            // of the two loops alone would exchange u and v.
            double* h = hermite + 3 * (4 * c + r);
            h[0] = g.x;
            h[1] = g.y;
            h[2] = g.z;
        }
    double* bezier =
        BGE_convert_surface_basis(BGE_basis_hermite, BGE_basis_bezier, 3, 4, 4, 1, 1, hermite, true);
    DS_block_scope bezier_guard(bezier);
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b) {
            const double* p = bezier + 3 * (4 * b + a);
            net[4 * a + b] = {p[0], p[1], p[2]};
        }
}

// Tells whether a vector is too short to give a direction. It guards the normalisations and the
// divisions by length in CNS__improve_hole_twists.
bool short_vector(vector v)
{
    const auto snap = [](double x) { return std::fabs(x) < 1e-18 ? 0.0 : x; };
    const vector s{snap(v.x), snap(v.y), snap(v.z)};
    return std::sqrt(dot(s, s)) <= RES_linear();
}

// A corner by its ends: i is the value of u there and j the value of v, each 0 or 1. The same
// numbers serve as offsets into G and into the Bezier net.
struct corner_ij {
    int i, j;
};

// The corners in pass order.
void corner_order(corner_ij* order, bool first_corner)
{
    const corner_ij from_origin[4] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    // Without `first_corner` the list is rotated by one place: (0, 1), (1, 0), (1, 1) and last (0,
    // 0).
    for (int k = 0; k < 4; ++k) order[k] = from_origin[(k + (first_corner ? 0 : 1)) % 4];
}

}  // namespace

// Turns a Hermite matrix into a bicubic B-surface over the unit square, with knots 0 and 1 of
// multiplicity 4 so that it is a single Bezier patch. The surface is temporary and belongs to the
// caller. The net is passed as plain doubles, which relies on a vector being three consecutive
// coordinates.
bool CNS__b_surface_of_hermite(node** surface, const vector* G)
{
    *surface = nullptr;
    vector net[16];
    bezier_net(net, G);
    const double knots[2] = {0.0, 1.0};
    const int mults[2] = {4, 4};
    B_SURFACE_s* made = nullptr;
    const CNS_b_surface_result_t result =
        CNS_b_surface(&made, 3, 3, 4, 4, &net[0].x, 2, 2, knots, knots, mults, mults, true, 0, 0, false, false, false,
                      false, false, false, false, false, 3, false, 0, false, 0, '+', DS_temporary);
    if (result != CNS_b_surface_made) {
        if (made != nullptr) GDS_delete_node(reinterpret_cast<node*>(made));
        return false;
    }
    *surface = reinterpret_cast<node*>(made);
    return true;
}

// Chooses the tangential part of the four corner twists in place; points, tangents and the normal
// part of each twist stay as they are, since those are what the clamps fix. A first estimate comes
// from the chords of the net, then up to three passes move inner vertices to where the net bends
// less.
bool CNS__improve_hole_twists(vector* G, bool first_corner)
{
    corner_ij order[4];
    corner_order(order, first_corner);
    vector normal[2][2];
    vector B[16];
    bezier_net(B, G);
    const auto at = [&B](int a, int b) { return B[4 * a + b]; };

    for (const corner_ij& c : order) {
        const int i = c.i, j = c.j;
        // The signs turn differences taken from a corner inwards into derivatives in the growing u
        // and v, so the same formulas serve all four corners.
        const double si = i == 0 ? 1.0 : -1.0, sj = j == 0 ? 1.0 : -1.0;
        const vector P = G[point_at(i, j)], Pu = G[u_tangent_at(i, j)], Pv = G[v_tangent_at(i, j)];
        const vector n = MAT_normalise_scaled(cross(Pu, Pv));
        // The normals are kept for the passes below. They remain valid there because the passes
        // alter twists and no tangent.
        normal[i][j] = n;
        const auto into_plane = [&](vector x) { return MAT_line_foot_of_point(x, P, n); };
        const vector b1 = at(1 + i, 3 * j), f1 = into_plane(at(1 + i, 3 - 3 * j));
        const vector D1 = sj * (f1 - b1);
        const vector b2 = at(3 * i, 1 + j), f2 = into_plane(at(3 - 3 * i, 1 + j));
        const vector D2 = si * (f2 - b2);
        // D1 is the chord in v taken at the edge vertex one third along u from the corner, and Pv
        // the v tangent at the corner, so 3 si (D1 - Pv) estimates the rate of change of Pv in u.
        // The other term does the same for Pu in v, and the two are averaged. If D1 - Pv is (0.2,
        // 0, 0) at a corner with i = 0, that term is (0.6, 0, 0).
        const vector E = 0.5 * (3 * si * (D1 - Pv) + 3 * sj * (D2 - Pu));
        G[twist_at(i, j)] = G[twist_at(i, j)] + MAT_remove_component(E, n);
    }

    for (int pass = 0; pass < 3; ++pass) {
        // The net is rebuilt from the changed twists at the start of a pass and then stays fixed,
        // so a change at one corner reaches the others in the next pass. A pass without a change
        // ends the loop, since a further one would see the same net.
        bezier_net(B, G);
        bool changed = false;
        for (const corner_ij& c : order) {
            const int i = c.i, j = c.j;
            const vector P = G[point_at(i, j)], n = normal[i][j];
            const auto into_plane = [&](vector x) { return MAT_line_foot_of_point(x, P, n); };
            // The inner vertex belonging to this corner, (1 + i, 1 + j), has an edge vertex b and
            // the next inner vertex q on either side of it in both net directions. For i = 0 the u
            // indices are 0, 1, 2 and for i = 1 they are 3, 2, 1.
            const vector b2 = into_plane(at(3 * i, 1 + j)), q2 = into_plane(at(2 - i, 1 + j));
            const vector b1 = into_plane(at(1 + i, 3 * j)), q1 = into_plane(at(1 + i, 2 - j));
            // A pair of points closer than the linear precision gives no direction for its line,
            // and its length is a divisor below, so such a corner keeps its twist.
            if (short_vector(q2 - b2) || short_vector(q1 - b1)) continue;
            const vector e1 = MAT_normalise_scaled(q1 - b1), e2 = MAT_normalise_scaled(q2 - b2);
            vector m1{}, m2{};
            if (!MAT_closest_points_on_lines(m1, m2, b1, e1, b2, e2)) continue;
            // Seen at M, both net lines through the inner vertex would be straight, or as nearly
            // so as two lines that may miss each other allow. The fractions t1 and t2 tell how far
            // M lies from b towards q on each line.
            vector M = 0.5 * (m1 + m2);
            const double t2 = dot(M - b2, e2) / std::sqrt(dot(q2 - b2, q2 - b2));
            const double t1 = dot(M - b1, e1) / std::sqrt(dot(q1 - b1, q1 - b1));
            const auto in_range = [](double t) { return t > 0.25 && t < 0.75; };
            // A corner with neither fraction strictly inside the middle half is left alone. With
            // one of them outside, M is moved to a quarter point of that line: t2 = 0.1 puts it at
            // 0.75 b2 + 0.25 q2.
            if (!in_range(t1) && !in_range(t2)) continue;
            if (!in_range(t2)) M = t2 < 0.25 ? 0.75 * b2 + 0.25 * q2 : 0.25 * b2 + 0.75 * q2;
            if (!in_range(t1)) M = t1 < 0.25 ? 0.75 * b1 + 0.25 * q1 : 0.25 * b1 + 0.75 * q1;
            // The smaller cosine of the two turns that the net makes at X; 1 means straight in
            // both directions.
            const auto straightness = [&](vector X) {
                return std::fmin(dot(MAT_normalise_scaled(q2 - X), MAT_normalise_scaled(X - b2)),
                                 dot(MAT_normalise_scaled(q1 - X), MAT_normalise_scaled(X - b1)));
            };
            // The present inner vertex is replaced by a strictly straighter one and by no other,
            // so a pass cannot make this measure worse at the corner and a corner already at its
            // best does not count as changed.
            if (straightness(M) <= straightness(into_plane(at(1 + i, 1 + j)))) continue;
            const double sigma = i == j ? 1.0 : -1.0;
            const vector twist = G[twist_at(i, j)];
            // The twist of a bicubic Bezier patch at a corner is 9 times the corner point minus
            // its two edge neighbours plus the inner vertex, negated at the corners (0, 1) and (1,
            // 0). With P at the origin, b1 = (1, 0, 0), b2 = (0, 1, 0) and M = (1.1, 1, 0) it is
            // (0.9, 0, 0). The old normal part is put back because it carries the clamp's
            // curvature.
            G[twist_at(i, j)] = dot(twist, n) * n + MAT_remove_component(9 * sigma * (P - b1 - b2 + M), n);
            changed = true;
        }
        if (!changed) break;
    }
    return true;
}

// Builds the first bicubic surface of a four-sided hole from corner data alone. Gives 0 on
// failure, 2 when done, and 3 when done but the two clamps of some corner ask for twists further
// apart than the tolerance; their mean is used in that case too.
int CNS__initial_hole_surface(node** surface, const CNS_patch_clamp* clamps, const double* tolerances)
{
    *surface = nullptr;
    vector G[16];
    for (vector& g : G) g = {0, 0, 0};
    // Corner k = (i, j) joins side k (at s_a) and side k + 1 (at s_b).
    const corner_ij corners[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    // The tables fix the layout of the sides: side 0 is v = 0, side 1 is u = 0, side 2 is v = 1
    // and side 3 is u = 1, each running in growing u or v. Corner 1, at (0, 1), is thus the end of
    // side 1 and the start of side 2. CNS_patch_hole fills its side records to the same layout, so
    // the two must change together.
    const double s_a[4] = {0, 1, 1, 0}, s_b[4] = {0, 0, 1, 1};
    const bool a_runs_in_u[4] = {true, false, true, false};
    bool failed = false;
    int result = 2;
    for (int k = 0; k < 4 && !failed; ++k) {
        const int a = k, b = (k + 1) % 4;
        const int i = corners[k].i, j = corners[k].j;
        cvec ends[2]{};
        // The corner point is asked for without a derivative, because that form takes the stored
        // end of the boundary piece when there is one. The tangents below need a second evaluation
        // on the curve.
        if (CNS__clamp_boundary_at_parm(&ends[0], nullptr, false, s_a[k], &clamps[a]) == 4 ||
            CNS__clamp_boundary_at_parm(&ends[1], nullptr, false, s_b[k], &clamps[b]) == 4 ||
            vector_is_null(ends[0].pvec) || vector_is_null(ends[1].pvec)) {
            failed = true;
            break;
        }
        G[point_at(i, j)] = 0.5 * (ends[0].pvec + ends[1].pvec);

        cvec at_a{}, at_b{};
        vector Da{}, Db{};
        if (CNS__clamp_boundary_at_parm(&at_a, &Da, true, s_a[k], &clamps[a]) != 0 ||
            CNS__clamp_boundary_at_parm(&at_b, &Db, true, s_b[k], &clamps[b]) != 0) {
            failed = true;
            break;
        }
        // Side a runs in u at corners 0 and 2 and in v at corners 1 and 3.
        G[a_runs_in_u[k] ? u_tangent_at(i, j) : v_tangent_at(i, j)] = Da;
        G[a_runs_in_u[k] ? v_tangent_at(i, j) : u_tangent_at(i, j)] = Db;

        vector wa{}, wb{};
        // Both clamps get the same pair of tangents, so the two twists differ through the
        // curvature and the normals of their surfaces alone and can be compared directly.
        if (!CNS__clamp_corner_twist(&wa, &at_a, &clamps[a], Da, Db) ||
            !CNS__clamp_corner_twist(&wb, &at_b, &clamps[b], Da, Db)) {
            failed = true;
            break;
        }
        double limit = NULL_DOUBLE;
        const double ta = tolerances != nullptr ? tolerances[a] : NULL_DOUBLE;
        const double tb = tolerances != nullptr ? tolerances[b] : NULL_DOUBLE;
        // The corner uses the more generous of its two sides' tolerances; a side without one
        // leaves the choice to the other, and with neither the modelling size is the limit.
        if (ta == NULL_DOUBLE && tb == NULL_DOUBLE) limit = RES_size();
        else if (ta == NULL_DOUBLE) limit = tb;
        else if (tb == NULL_DOUBLE) limit = ta;
        else limit = std::fmax(ta, tb);
        const auto snap = [](double x) { return std::fabs(x) < 1e-18 ? 0.0 : x; };
        const vector gap = wa - wb;
        const vector snapped{snap(gap.x), snap(gap.y), snap(gap.z)};
        if (std::sqrt(dot(snapped, snapped)) > limit) result = 3;
        G[twist_at(i, j)] = 0.5 * (wa + wb);
    }
    if (failed) return 0;
    // The twists set so far are purely normal, being multiples of the clamps' gradients. This step
    // must come before the surface is made, as it supplies their tangential part.
    CNS__improve_hole_twists(G, true);
    return CNS__b_surface_of_hermite(surface, G) ? result : 0;
}

// ---------------------------------------------------------------------------
// The four-sided hole patch and its 3 x 3 split.
// ---------------------------------------------------------------------------

namespace {

// Sets the caller's pointer to null after deleting, so clean-up code may run over curves already
// deleted or not made.
void delete_curve(B_CURVE_s*& curve)
{
    if (curve != nullptr) GDS_delete_node(reinterpret_cast<node*>(curve));
    curve = nullptr;
}

// The distinct knots and multiplicities of a direction of a surface (0 u).
struct knots_of_direction {
    // The two arrays belong to the surface. The record is a view of its present knots and must be
    // taken again after an insertion.
    int degree;
    int count;
    const double* knots;
    const BGE_mult* mults;
};

knots_of_direction direction_knots(const B_SURFACE_s* surface, int direction)
{
    const NURBS_SURF_s* s = surface->nurbs;
    if (direction == 0) return {s->u_degree, s->n_u_knots, s->u_knots->knots, s->u_knot_mult->mult};
    return {s->v_degree, s->n_v_knots, s->v_knots->knots, s->v_knot_mult->mult};
}

// A point and first derivative of a curve at t; a missing curve gives
// nothing and true, a failed evaluation false.
bool curve_at(bool* set, vector* point, vector* derivative, B_CURVE_s* curve, double t)
{
    *set = false;
    if (curve == nullptr) return true;
    cvec c{};
    vector d[2] = {null_vector, null_vector};
    // Codes up to 2 count as evaluated here; anything above is the failure that makes the callers
    // give up their rows.
    const int status = QCU_cvec_at_parm(&c, d, 1, t, reinterpret_cast<node*>(curve));
    if (status > 2) return false;
    *point = c.pvec;
    *derivative = d[1];
    *set = true;
    return true;
}

void set_vertex(B_CURVE_s* curve, int index, vector p)
{
    // Vertices are spaced by the curve's own dimension, and x, y and z alone are written; a
    // further coordinate of a vertex would keep its value.
    double* v = curve->nurbs->bspline_vertices->vertices + index * curve->nurbs->vertex_dim;
    v[0] = p.x;
    v[1] = p.y;
    v[2] = p.z;
}

// Refits one end of the three rows at a split line to a side: the point E
// and derivative T of its boundary there and, with the cross row, the cross
// derivative D = 3 (Q - E) and its derivative D' = 3 (U - T).
void refit_row_end(B_CURVE_s* rows[3], bool at_end, double before, double after, bool have_boundary, vector E,
                   vector T, bool have_cross, vector Q, vector U)
{
    // A side that was not given leaves this end of the rows as it came from the surface. The inner
    // sides of a split sector rely on this.
    if (!have_boundary) return;
    const NURBS_CURVE_s* n = rows[1]->nurbs;
    const int last = n->n_vertices - 1;
    const int end_vertex = at_end ? last : 0, next_vertex = at_end ? last - 1 : 1;
    const double* knots = n->knots->knots;
    const double span = at_end ? knots[n->n_knots - 1] - knots[n->n_knots - 2] : knots[1] - knots[0];
    // The scales are degree over knot span, so derivative = scale times (vertex on the line -
    // vertex before). Solving for the outer vertices gives E - T / before and E + T / after. With
    // degree 3, a span of 0.5 and T = (6, 0, 0), the scale is 6 and the row before starts one unit
    // from E.
    set_vertex(rows[0], end_vertex, E - (1.0 / before) * T);
    set_vertex(rows[1], end_vertex, E);
    set_vertex(rows[2], end_vertex, E + (1.0 / after) * T);
    if (!have_cross) return;
    const vector D = 3.0 * (Q - E), dD = 3.0 * (U - T);
    // The same rule along the row: w is degree over the row's end span, so a step of D / w inwards
    // gives the cross derivative D. The outer rows take the point and D carried over to their own
    // place by first-order steps with T and dD, which makes the mixed derivative agree with the
    // side as well.
    const double w = n->degree / span;
    set_vertex(rows[0], next_vertex, (E - (1.0 / before) * T) + (1.0 / w) * (D - (1.0 / before) * dD));
    set_vertex(rows[1], next_vertex, E + (1.0 / w) * D);
    set_vertex(rows[2], next_vertex, (E + (1.0 / after) * T) + (1.0 / w) * (D + (1.0 / after) * dD));
}

// A continuity-1 set of four rows with first-derivative scales.
void tangent_set(CNS_boundary_conditions* set, B_CURVE_s* r0, B_CURVE_s* r1, B_CURVE_s* r2, B_CURVE_s* r3)
{
    CNS__init_boundary_conditions(set, 1);
    set->rows[0] = r0;
    set->rows[1] = r1;
    set->rows[2] = r2;
    set->rows[3] = r3;
}

// Two parameters closer than this count as the same knot throughout the splitting code.
bool apart(double a, double b) { return std::fabs(a - b) > RES_angular(); }

// The split parameters of a fitted boundary row: 1/3 and 2/3 when it has
// fewer than 3k distinct knots, else its knots at k and (count - k).
bool split_parameters(double split[2], const B_CURVE_s* row, int k)
{
    // Counts distinct knots, not multiplicities. For 10 knots and k = 3 the splits are knots 3 and
    // 7; 5 knots are fewer than 9, so the splits are 1/3 and 2/3.
    const NURBS_CURVE_s* n = row->nurbs;
    if (n->n_knots < 3 * k) {
        split[0] = 1.0 / 3.0;
        split[1] = 2.0 / 3.0;
    } else {
        split[0] = n->knots->knots[k];
        split[1] = n->knots->knots[n->n_knots - k];
    }
    // Splits that coincide with each other or with an end of [0, 1] would leave an empty cell, so
    // they are refused.
    return apart(split[0], 0.0) && apart(split[1], split[0]) && apart(split[1], 1.0);
}

}  // namespace

// Raises each value to a knot of multiplicity equal to the degree, inserting it where it is
// missing. The surface keeps its shape but then has a row of vertices lying on each split line,
// which CNS__side_rows_at_split picks out.
bool CNS__split_b_surface_knots(B_SURFACE_s* surface, const double* u_values, const double* v_values, int n_u,
                                int n_v)
{
    for (int direction = 0; direction < 2; ++direction) {
        const double* values = direction == 0 ? u_values : v_values;
        const int n = direction == 0 ? n_u : n_v;
        for (int k = 0; k < n; ++k) {
            // Taken afresh for every value, because the insertions for the previous one changed
            // the surface's knots.
            const knots_of_direction d = direction_knots(surface, direction);
            // A cubic needs three insertions for a new value and two for one already a simple
            // knot. An end knot of multiplicity 4 gives -1 and the loop does nothing, so callers
            // may include the ends 0 and 1 in their values.
            int times = d.degree;
            for (int i = 0; i < d.count; ++i)
                if (!apart(d.knots[i], values[k])) times = d.degree - d.mults[i];
            for (int r = 0; r < times; ++r)
                if (!BSU_insert_knot_in_place(surface, direction, values[k])) return false;
        }
    }
    return true;
}

// Takes from the surface the three rows of vertices around the split line at a: the one before,
// the one on the line and the one after, running in `direction`. Their ends are then moved to fit
// the boundary and cross rows of the sides they run into. The surface must have been through
// CNS__split_b_surface_knots with this value first.
bool CNS__side_rows_at_split(B_CURVE_s** before, B_CURVE_s** on, B_CURVE_s** after, double* scale_before,
                             double* scale_after, double a, int direction, B_SURFACE_s* surface,
                             B_CURVE_s* first_boundary, B_CURVE_s* second_boundary, B_CURVE_s* first_cross,
                             B_CURVE_s* second_cross)
{
    *before = *on = *after = nullptr;
    // The split runs across the knots of the other direction.
    const knots_of_direction d = direction_knots(surface, direction == 0 ? 1 : 0);
    int m = -1;
    for (int i = 0; i < d.count && m < 0; ++i)
        if (!apart(d.knots[i], a)) m = i;
    // The split must be an interior knot: the scales below need a knot span on either side of it.
    if (m < 1 || m + 1 >= d.count) return false;
    int s = 0;
    // Here s counts the knots up to and including the split with their multiplicities, and the row
    // on the line has index s - degree - 1. For a cubic with multiplicities 4, 3, 4 and the split
    // in the middle, s = 7 and the rows taken are 2, 3 and 4 of 0 to 6.
    for (int i = 0; i <= m; ++i) s += d.mults[i];
    B_CURVE_s* rows[3] = {nullptr, nullptr, nullptr};
    for (int r = 0; r < 3; ++r)
        if (!CNS__b_surface_row_curve(&rows[r], surface, direction, s - d.degree - 2 + r)) {
            for (B_CURVE_s*& row : rows) delete_curve(row);
            return false;
        }
    *scale_before = d.degree / (d.knots[m] - d.knots[m - 1]);
    *scale_after = d.degree / (d.knots[m + 1] - d.knots[m]);

    bool e1 = false, q1 = false, e2 = false, q2 = false;
    vector E1{}, T1{}, Q1{}, U1{}, E2{}, T2{}, Q2{}, U2{};
    // The ends are evaluated before any row is altered. A curve that was not given is no failure;
    // one that cannot be evaluated deletes all three rows, and the outputs stay null.
    if (!curve_at(&e1, &E1, &T1, first_boundary, a) || !curve_at(&q1, &Q1, &U1, first_cross, a) ||
        !curve_at(&e2, &E2, &T2, second_boundary, a) || !curve_at(&q2, &Q2, &U2, second_cross, a)) {
        for (B_CURVE_s*& row : rows) delete_curve(row);
        return false;
    }
    refit_row_end(rows, false, *scale_before, *scale_after, e1, E1, T1, q1, Q1, U1);
    refit_row_end(rows, true, *scale_before, *scale_after, e2, E2, T2, q2, Q2, U2);
    // The vertices were overwritten in place, so each row is reported as changed in shape.
    for (B_CURVE_s* row : rows) GDS_change(reinterpret_cast<node*>(row), GDS_change_shape);
    *before = rows[0];
    *on = rows[1];
    *after = rows[2];
    return true;
}

// Makes a x b patches, a in u and b in v, with cell (f, i) at out[f + a i]. Each row array holds 3
// rows per cell plus one: entry 3 i is the line shared by cells i - 1 and i, followed by the row
// after it and the row before the next line. The scales go in pairs, the start and end of each
// cell. Gives 0, 2 or 3 as the patch functions do.
int CNS__sub_patch_grid(B_SURFACE_s** out, B_CURVE_s* const* u_rows, B_CURVE_s* const* v_rows, int a, int b,
                        const double* u_parms, const double* v_parms, double tolerance, const double* u_row_scales,
                        const double* v_row_scales, int perm)
{
    int result = 2;
    // The rows of a set cut to [low, high].
    const auto cut_rows = [](CNS_boundary_conditions* set, B_CURVE_s* const* rows, double low, double high) {
        for (int k = 0; k < 4; ++k) {
            // When a row is missing or cannot be cut, the pieces cut so far stay in the set and
            // are freed with it below, so this helper does not clean up after itself.
            if (rows[k] == nullptr) return false;
            node* piece = CNS_extract_curve_interval(reinterpret_cast<node*>(rows[k]), low, high, 1, DS_temporary,
                                                     false);
            if (piece == nullptr || DS_node_type(piece) != B_CURVE_nt) {
                if (piece != nullptr) GDS_delete_node(piece);
                return false;
            }
            set->rows[k] = reinterpret_cast<B_CURVE_s*>(piece);
        }
        return true;
    };
    for (int i = 0; i < b; ++i)
        for (int f = 0; f < a; ++f) {
            CNS_boundary_conditions sets[2]{};
            CNS__init_boundary_conditions(&sets[0], 1);
            CNS__init_boundary_conditions(&sets[1], 1);
            int cell = 0;
            if (cut_rows(&sets[0], u_rows + 3 * i, u_parms[f], u_parms[f + 1]) &&
                cut_rows(&sets[1], v_rows + 3 * f, v_parms[i], v_parms[i + 1])) {
                sets[0].start_scales[0] = u_row_scales[2 * i];
                sets[0].end_scales[0] = u_row_scales[2 * i + 1];
                sets[1].start_scales[0] = v_row_scales[2 * f];
                sets[1].end_scales[0] = v_row_scales[2 * f + 1];
                cell = CNS__boolean_sum_patch(&out[f + a * i], sets, true, tolerance, perm);
            }
            // The pieces are this cell's own cuts and go whether or not the patch was made; the
            // full rows still belong to the caller. After a failure the cells already made are
            // left in `out`.
            CNS__free_curve_array(4, sets[0].rows);
            CNS__free_curve_array(4, sets[1].rows);
            if (cell == 0) return 0;
            if (cell == 3) result = 3;
        }
    return result;
}

// Fills a four-sided hole with one patch or, above the vertex limit and when allowed, a 3 x 3
// grid. Gives 0 on failure, 1 when the limit is exceeded and splitting is not allowed, 2 when
// done, and 3 when done with clamps that disagree beyond tolerance. After 0 the result may hold a
// count with null entries, so the code must be read first.
int CNS_patch_hole(CNS_patch_result* result, const double* distance_tolerances, const double* side_tolerances,
                   node* const* clamp_surfaces, const CNS_clamp_piece* boundary_pieces, double angle_scale,
                   int vertex_limit, bool split_allowed, int perm)
{
    *result = {0, nullptr};
    double max_tolerance = 0.0;
    for (int k = 0; k < 4; ++k)
        if (side_tolerances[k] != NULL_DOUBLE) max_tolerance = std::fmax(max_tolerance, side_tolerances[k]);
    // With no side tolerance at all the parts of the sum are compared within
    // the linear precision: at 0, rounding noise on the boundary would fail
    // an exact patch.
    if (max_tolerance == 0.0) max_tolerance = RES_linear();

    CNS_patch_clamp clamps[4]{};
    for (int k = 0; k < 4; ++k) {
        const CNS_clamp_piece& piece = boundary_pieces[k];
        // Sides 1 and 2 are reversed because the pieces run round the hole while the sides run in
        // growing u or v. Read in the layout of the corner tables, the pieces go from (0, 0) to
        // (1, 0), (1, 1), (0, 1) and back.
        CNS__init_patch_clamp(&clamps[k], piece.start, piece.end, clamp_surfaces[k], piece.start->t, piece.end->t,
                              NULL_DOUBLE, NULL_DOUBLE, 0, k == 1 || k == 2);
    }
    node* initial = nullptr;
    const int initial_result = CNS__initial_hole_surface(&initial, clamps, side_tolerances);
    if (initial_result == 0) return 0;
    auto* S0 = reinterpret_cast<B_SURFACE_s*>(initial);

    // Boundary row B and cross row C of each side.
    B_CURVE_s* B[4] = {};
    B_CURVE_s* C[4] = {};
    CNS_patch_side sides[4]{};
    bool fitted = true;
    for (int k = 0; k < 4 && fitted; ++k) {
        // Sides 1 and 3 lie at constant u; sides 2 and 3 lie at parameter 1, where the initial
        // surface's cross derivative points outwards and has to be reversed. No tangent limit is
        // set.
        sides[k] = {&clamps[k], initial, k == 1 || k == 3, k < 2 ? 0.0 : 1.0, k >= 2, angle_scale, NULL_DOUBLE};
        if (side_tolerances[k] != NULL_DOUBLE) {
            fitted = CNS__fit_side_curves(&B[k], &C[k], &sides[k], side_tolerances[k], distance_tolerances[k],
                                          nullptr, 0.0, 1.0);
        } else {
            node* curve = boundary_pieces[k].start->curve;
            // A side without a tolerance is fitted with no error callback and the modelling size
            // as distance tolerance. The knots of its boundary curve, if that is a B-curve, then
            // give the fitter its starting knots.
            node* knot_curve = curve != nullptr && DS_node_type(curve) == B_CURVE_nt ? curve : nullptr;
            fitted = CNS__fit_side_curves(&B[k], &C[k], &sides[k], -1.0, RES_size(), knot_curve, 0.0, 1.0);
        }
    }
    if (!fitted) {
        for (int k = 0; k < 4; ++k) {
            delete_curve(B[k]);
            delete_curve(C[k]);
        }
        return 0;
    }
    // Opposite sides share one direction of the patch, so the larger of their two vertex counts is
    // what that direction needs. The product is formed as a long before it is compared, and a null
    // limit means no limit.
    const int n_u = std::max<int>(B[0]->nurbs->n_vertices, B[2]->nurbs->n_vertices);
    const int n_v = std::max<int>(B[1]->nurbs->n_vertices, B[3]->nurbs->n_vertices);
    const long needed = static_cast<long>(n_u) * n_v;
    const bool limited = vertex_limit != NULL_INT && needed > vertex_limit;
    if (limited && !split_allowed) {
        for (int k = 0; k < 4; ++k) {
            delete_curve(B[k]);
            delete_curve(C[k]);
        }
        return 1;
    }

    if (!limited) {
        CNS_boundary_conditions sets[2]{};
        // The rows of a set go across the patch from one side to the other: boundary, its cross
        // row, the far side's cross row, the far boundary. The scales of each set are taken from a
        // row of the other direction, since they concern the knots across the set.
        tangent_set(&sets[0], B[0], C[0], C[2], B[2]);
        tangent_set(&sets[1], B[1], C[1], C[3], B[3]);
        CNS__end_derivative_scales(sets[0].start_scales, sets[0].end_scales, B[1], false, false);
        CNS__end_derivative_scales(sets[1].start_scales, sets[1].end_scales, B[0], false, false);
        B_SURFACE_s* patch = nullptr;
        const int summed = CNS__boolean_sum_patch(&patch, sets, true, max_tolerance, perm);
        if (patch != nullptr) {
            result->count = 1;
            result->surfaces = static_cast<B_SURFACE_s**>(DS_alloc(static_cast<int>(sizeof(B_SURFACE_s*)), 2, nullptr));
            result->surfaces[0] = patch;
        }
        // The sets hold the sides' own curves here, so freeing the sets frees B and C; nothing may
        // delete those again afterwards.
        CNS__free_curve_array(4, sets[0].rows);
        CNS__free_curve_array(4, sets[1].rows);
        if (summed == 0) return 0;
        return summed == 3 ? 3 : initial_result;
    }

    // A 3 x 3 grid split at knots of the boundary rows.
    result->count = 9;
    result->surfaces = static_cast<B_SURFACE_s**>(DS_alloc(9 * static_cast<int>(sizeof(B_SURFACE_s*)), 2, nullptr));
    // The entries are cleared at once, so that after any early return below the caller finds null
    // or a patch in each place.
    for (int c = 0; c < 9; ++c) result->surfaces[c] = nullptr;
    B_CURVE_s* split_rows[2][2][3] = {};  // [direction][line][before, on, after]
    double scales[2][2][2] = {};          // [direction][line][before, after]
    const auto free_all = [&]() {
        for (int k = 0; k < 4; ++k) {
            delete_curve(B[k]);
            delete_curve(C[k]);
        }
        for (auto& direction : split_rows)
            for (auto& line : direction)
                for (B_CURVE_s*& row : line) delete_curve(row);
    };
    // A limit below 1 leaves no split knot (k = 0 would put the first on
    // knot 0 and seek the second past the last): the patch fails.
    const int k = vertex_limit >= 1 ? static_cast<int>(std::sqrt(static_cast<double>(vertex_limit))) : 0;
    double p[2], q[2];
    // The splits in u come from side 0, which runs in u, and those in v from side 1. The knots
    // must be in the initial surface before the rows around the splits can be read from it.
    if (k < 1 || !split_parameters(p, B[0], k) || !split_parameters(q, B[1], k) ||
        !CNS__split_b_surface_knots(S0, p, q, 2, 2)) {
        free_all();
        return 0;
    }
    bool rows_made = true;
    for (int line = 0; line < 2 && rows_made; ++line) {
        // Rows running in u lie at a split in v and end on sides 1 and 3; rows running in v lie at
        // a split in u and end on sides 0 and 2. Exchanging either pair would fit the rows to the
        // wrong sides.
        rows_made = CNS__side_rows_at_split(&split_rows[0][line][0], &split_rows[0][line][1], &split_rows[0][line][2],
                                            &scales[0][line][0], &scales[0][line][1], q[line], 0, S0, B[1], B[3],
                                            C[1], C[3]) &&
                    CNS__side_rows_at_split(&split_rows[1][line][0], &split_rows[1][line][1], &split_rows[1][line][2],
                                            &scales[1][line][0], &scales[1][line][1], p[line], 1, S0, B[0], B[2],
                                            C[0], C[2]);
    }
    if (!rows_made) {
        free_all();
        return 0;
    }
    B_CURVE_s* u_rows[10] = {B[0], C[0]};
    B_CURVE_s* v_rows[10] = {B[1], C[1]};
    for (int line = 0; line < 2; ++line)
        for (int r = 0; r < 3; ++r) {
            // Places 3 and 6 receive the rows on the two split lines, with the rows before and
            // after them on either side. This is the spacing of three that CNS__sub_patch_grid
            // steps by.
            u_rows[2 + 3 * line + r] = split_rows[0][line][r];
            v_rows[2 + 3 * line + r] = split_rows[1][line][r];
        }
    u_rows[8] = C[2];
    u_rows[9] = B[2];
    v_rows[8] = C[3];
    v_rows[9] = B[3];
    // An outer side has scale 3 because its cross row was set at a third of the cross derivative.
    // At a split line the cell before takes the scale of the span before and the cell after that
    // of the span after, which keeps the derivative across the line the same for both.
    const double u_row_scales[6] = {3, scales[0][0][0], scales[0][0][1], scales[0][1][0], scales[0][1][1], 3};
    const double v_row_scales[6] = {3, scales[1][0][0], scales[1][0][1], scales[1][1][0], scales[1][1][1], 3};
    const double u_parms[4] = {0, p[0], p[1], 1}, v_parms[4] = {0, q[0], q[1], 1};
    const int grid = CNS__sub_patch_grid(result->surfaces, u_rows, v_rows, 3, 3, u_parms, v_parms, max_tolerance,
                                         u_row_scales, v_row_scales, perm);
    // The grid worked on cut copies of these rows, so they can go before its result is looked at.
    free_all();
    if (grid == 0) return 0;
    return grid == 3 ? 3 : initial_result;
}

// ---------------------------------------------------------------------------
// The sides of constant v of a surface.
// ---------------------------------------------------------------------------

bool CNS__fit_surface_v_sides(CNS_side_curves* side0, CNS_side_curves* side1, CNS_patch_clamp clamp0,
                              CNS_patch_clamp clamp1, node* surface, const double* tolerances, int perm)
{
    *side0 = {nullptr, nullptr};
    *side1 = {nullptr, nullptr};
    // Fits the boundary of each constant-v side of a surface to a clamp and gives, with it, a
    // curve of derivatives across the side. The clamps come by value because their map count is
    // overwritten below; the caller's records keep theirs.
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    const double ua = space.u.low, ub = space.u.high, va = space.v.low, vb = space.v.high;

    // The angle scale: the mean length of the v derivative at four places
    // along each side.
    bool ok = true;
    double sum = 0.0;
    for (int k = 0; k < 4; ++k)
        for (double v : {va, vb}) {
            // The places are 0, 1/5, 2/5 and 3/5 of the u range, on both sides. No u derivative is
            // asked for, so d[1] is the v derivative here, unlike in approx_curve_ext. The mean
            // turns an angle error into a length of the surface's own size.
            svec at{};
            vector d[2] = {null_vector, null_vector};
            const int status = QSU_svec_at_parms(&at, d, 0, 1, ua + k * (ub - ua) / 5, v, surface, false, true);
            if (status == 1 || status == 2) ok = false;
            else sum += norm_of(d[1]);
        }
    const double r = sum / 8;

    CNS_patch_clamp* clamps[2] = {&clamp0, &clamp1};
    CNS_side_curves* outs[2] = {side0, side1};
    for (int k = 0; k < 2; ++k) {
        CNS_patch_clamp& clamp = *clamps[k];
        // A clamp without pieces means that this side is not wanted: its output stays null and the
        // result is not made false by it.
        if (clamp.count <= 0) continue;
        // Without a map the side parameter is the boundary parameter, so the boundary must carry
        // the same parameters as the surface has in u. The fit then runs over the surface's own u
        // range instead of [0, 1].
        clamp.map_count = 0;
        const double constant = k == 0 ? va : vb;
        CNS_patch_side side{&clamp, surface, false, constant, k == 1, r, 0.95};
        // The surface's own curve along this side supplies starting knots for the fit and is
        // deleted straight after it. A failed fit makes the result false but the other side is
        // still tried.
        node* knot_curve = CNS_extracted_curve(surface, 1, constant, false, false, DS_temporary);
        B_CURVE_s* boundary = nullptr;
        B_CURVE_s* cross_row = nullptr;
        const bool fitted = CNS__fit_side_curves(&boundary, &cross_row, &side, tolerances[k], 10 * tolerances[k],
                                                 knot_curve, ua, ub);
        if (knot_curve != nullptr) GDS_delete_node(knot_curve);
        if (!fitted) {
            ok = false;
            continue;
        }
        // The cross derivatives 3 (P - C), negated at the far side.
        const NURBS_CURVE_s* b = boundary->nurbs;
        const NURBS_CURVE_s* c = cross_row->nurbs;
        const int n = b->n_vertices;
        double* vectors = static_cast<double*>(DS_alloc(3 * n * static_cast<int>(sizeof(double)), 2, nullptr));
        DS_block_scope vectors_guard(vectors);
        // Both sides give the negative of the v derivative. At the low side C - P is a third of
        // the derivative, so 3 (P - C) is its negative; at the far side C was stepped the other
        // way, and the change of sign makes up for it.
        const double sign = k == 0 ? 3.0 : -3.0;
        // Subtracting vertex by vertex gives the difference of the curves when both have the same
        // basis. The two rows are fitted together; if their counts or dimensions still differ, the
        // loop is skipped and the side fails.
        const bool alike = c->n_vertices == n && b->vertex_dim == 3 && c->vertex_dim == 3;
        for (int j = 0; alike && j < n; ++j)
            for (int q = 0; q < 3; ++q)
                vectors[3 * j + q] =
                    sign * (b->bspline_vertices->vertices[3 * j + q] - c->bspline_vertices->vertices[3 * j + q]);
        int* mults = static_cast<int*>(DS_alloc(b->n_knots * static_cast<int>(sizeof(int)), 2, nullptr));
        DS_block_scope mults_guard(mults);
        for (int i = 0; i < b->n_knots; ++i) mults[i] = b->knot_mult->mult[i];
        B_CURVE_s* derivative = nullptr;
        const CNS_b_curve_result_t made =
            alike ? CNS_b_curve(&derivative, b->degree, n, vectors, b->n_knots, b->knots->knots, mults, true, 0,
                                false, false, false, false, false, false, 3, false, 0, perm)
                  : CNS_b_curve_error;
        GDS_delete_node(reinterpret_cast<node*>(cross_row));
        if (made != CNS_b_curve_made) {
            if (derivative != nullptr) GDS_delete_node(reinterpret_cast<node*>(derivative));
            GDS_delete_node(reinterpret_cast<node*>(boundary));
            ok = false;
            continue;
        }
        // The fit makes temporary curves, so the boundary is converted here, once nothing can fail
        // for this side any more. The derivative curve was created with the wanted permanence.
        if (perm == DS_permanent) GDS_make_permanent(reinterpret_cast<node*>(boundary));
        *outs[k] = {boundary, derivative};
    }
    return ok;
}

// ---------------------------------------------------------------------------
// Hole patches of four-sided sectors around a centre.
// ---------------------------------------------------------------------------

namespace {

// The larger of two tolerances; a null one gives the other, both null the
// modelling size.
double larger_tolerance(double a, double b)
{
    if (a == NULL_DOUBLE && b == NULL_DOUBLE) return RES_size();
    if (a == NULL_DOUBLE) return b;
    if (b == NULL_DOUBLE) return a;
    return std::fmax(a, b);
}

// The length of a vector with coordinates below 1e-18 counted as 0.
double snapped_length(vector v)
{
    const auto snap = [](double x) { return std::fabs(x) < 1e-18 ? 0.0 : x; };
    const vector s{snap(v.x), snap(v.y), snap(v.z)};
    return std::sqrt(dot(s, s));
}

// Adding m first keeps the remainder from going negative: for k = 0 and m = 5 it gives 4.
int previous_of(int k, int m) { return (k + m - 1) % m; }

vector scaled_to(vector v, double length) { return length * MAT_normalise_scaled(v); }

// Sector k's boundary end of its side u = 0, shared with sector k - 1:
// points, tangents, the clamp normal and the inner tangent there.
bool inner_ends_at_boundary(CNS_hole_sector* sectors, int m, int k, vector centre)
{
    // Sector k's side u = 0 is the side v = 0 of sector k - 1, so corner (0, 1) of the one is
    // corner (1, 0) of the other. What is stored for the shared point and the shared inner tangent
    // goes to both; storing it in one would open the side.
    CNS_hole_sector& s = sectors[k];
    CNS_hole_sector& p = sectors[previous_of(k, m)];
    cvec first{}, second{};
    vector Du{}, Dv{};
    if (CNS__clamp_boundary_at_parm(&first, &Du, true, 0.0, &s.clamps[0]) != 0 ||
        CNS__clamp_boundary_at_parm(&second, &Dv, true, 0.0, &p.clamps[1]) != 0)
        return false;
    const vector P = 0.5 * (first.pvec + second.pvec);
    s.G[point_at(0, 1)] = P;
    s.G[u_tangent_at(0, 1)] = Du;
    p.G[point_at(1, 0)] = P;
    p.G[v_tangent_at(1, 0)] = Dv;
    cvec at = first;
    at.pvec = P;
    svec on{};
    // The normal is taken on sector k's clamp surface, and on the neighbour's if the averaged
    // point cannot be placed on the first.
    if (CNS__clamp_svec(&on, &s.clamps[0], &at) != 0) {
        at = second;
        at.pvec = P;
        if (CNS__clamp_svec(&on, &p.clamps[1], &at) != 0) return false;
    }
    vector n{};
    if (QSU_normal(&n, &on, true) != 0) return false;
    s.boundary_normal = n;
    // The inner side has to arrive within the clamp's tangent plane, so the direction from the
    // centre loses its normal part and then gets the full distance as its length. With the centre
    // at the origin, P = (3, 0, 4) and n = (0, 0, 1) the tangent is (5, 0, 0).
    const vector w = MAT_remove_component(P - centre, n);
    const vector tangent = scaled_to(w, norm_of(centre - P));
    // Written as a negated comparison so that a length that is not a number fails too. A centre
    // straight along the normal from P, or at P, leaves no direction.
    if (!(norm_of(tangent) > RES_linear())) return false;
    s.G[v_tangent_at(0, 1)] = tangent;
    p.G[u_tangent_at(1, 0)] = tangent;
    return true;
}

// The clamp twist at a boundary point on the piece nearest it.
bool twist_nearest(vector* twist, const CNS_patch_clamp* clamp, vector point, double t, vector Xa, vector Xb)
{
    const int piece = CNS__clamp_piece_nearest(clamp, point);
    if (piece < 0 || piece >= clamp->count) return false;
    // A view of the clamp narrowed to the chosen piece; its pointers lead into the original
    // arrays. With a count of 1 the surface is settled and t is not sent through the clamp's map.
    CNS_patch_clamp one = *clamp;
    one.count = 1;
    one.pieces = clamp->pieces + piece;
    one.surfaces = clamp->surfaces + piece;
    cvec at{clamp->pieces[piece].start->curve, point, t};
    return CNS__clamp_corner_twist(twist, &at, &one, Xa, Xb);
}

// Sector k's sector surface with the corrections of its two inner sides
// added.
bool add_inner_corrections(CNS_hole_sector& s)
{
    // Entry 0 is the sector's own surface and the other two are corrections made here, which is
    // why the clean-up loops over `parts` start at 1.
    B_SURFACE_s* parts[3] = {s.surface, nullptr, nullptr};
    if (!CNS__inner_side_correction(&parts[1], s.side_v0, true) ||
        !CNS__inner_side_correction(&parts[2], s.side_u0, false)) {
        for (int i = 1; i < 3; ++i)
            if (parts[i] != nullptr) GDS_delete_node(reinterpret_cast<node*>(parts[i]));
        return false;
    }
    B_SURFACE_s* compatible[3] = {};
    bool ok = CNS__make_b_surfaces_compatible(compatible, parts, 3, NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE);
    B_SURFACE_s* sum = nullptr;
    const double weights[3] = {1.0, 1.0, 1.0};
    if (ok) ok = CNS__combine_b_surfaces(&sum, 3, compatible, weights, DS_temporary);
    for (int i = 0; i < 3; ++i)
        if (compatible[i] != nullptr) GDS_delete_node(reinterpret_cast<node*>(compatible[i]));
    for (int i = 1; i < 3; ++i) GDS_delete_node(reinterpret_cast<node*>(parts[i]));
    if (!ok) return false;
    // The old surface is replaced once the sum exists, so on failure the sector still owns a valid
    // one.
    GDS_delete_node(reinterpret_cast<node*>(s.surface));
    s.surface = sum;
    return true;
}

}  // namespace

// A surface that is zero except near the middle of one side, where it has a given value, across
// derivative, along derivative and mixed derivative, in the order of `data`. Its value and first
// derivatives vanish on the other three sides, and so do they at both ends of this one, so adding
// it disturbs neither the corners nor the outer sides.
bool CNS__inner_side_correction(B_SURFACE_s** out, const vector data[4], bool along_u)
{
    *out = nullptr;
    const vector Y1 = data[0], X1 = data[1], Y2 = data[2], X2 = data[3];
    // Along the side there are six vertices on the knots 0, 0.5, 1, and all but the middle two
    // stay zero.
    double net[6 * 4 * 3] = {};
    const int n_u = along_u ? 6 : 4, n_v = along_u ? 4 : 6;
    // (along index, across index) -> the stored vertex.
    const auto put = [&](int along, int across, vector p) {
        const int i = along_u ? along : across, j = along_u ? across : along;
        double* v = net + 3 * (i * n_v + j);
        v[0] = p.x;
        v[1] = p.y;
        v[2] = p.z;
    };
    // At 0.5 the curve passes through the mean of vertices 2 and 3, and its derivative is 3 times
    // their difference. With Y1 = (0, 0, 1) and Y2 = (0, 0, 6) the vertices are 0 and 2 high: mean
    // 1, derivative 6. The next row adds a third of the across derivative in the same way.
    put(2, 0, Y1 - (1.0 / 6) * Y2);
    put(3, 0, Y1 + (1.0 / 6) * Y2);
    put(2, 1, Y1 - (1.0 / 6) * Y2 + (1.0 / 3) * X1 - (1.0 / 18) * X2);
    put(3, 1, Y1 + (1.0 / 6) * Y2 + (1.0 / 3) * X1 + (1.0 / 18) * X2);
    const double along_knots[3] = {0, 0.5, 1}, across_knots[2] = {0, 1};
    const int along_mults[3] = {4, 2, 4}, across_mults[2] = {4, 4};
    const CNS_b_surface_result_t made = CNS_b_surface(
        out, 3, 3, n_u, n_v, net, along_u ? 3 : 2, along_u ? 2 : 3, along_u ? along_knots : across_knots,
        along_u ? across_knots : along_knots, along_u ? along_mults : across_mults,
        along_u ? across_mults : along_mults, true, 0, 0, false, false, false, false, false, false, false, false, 3,
        false, 0, false, 0, '+', DS_temporary);
    if (made != CNS_b_surface_made) {
        if (*out != nullptr) GDS_delete_node(reinterpret_cast<node*>(*out));
        *out = nullptr;
        return false;
    }
    return true;
}

// Finds the centre point, the tangents of the inner sides there and the centre twists of all
// sectors, writing them to each sector and its predecessor. It reads the boundary points and inner
// tangents, so inner_ends_at_boundary must have run for every sector.
bool CNS__sector_centre(CNS_hole_sector* sectors, int m, vector centre, bool weighted)
{
    const double pi = 3.14159265358979323846;
    double* v = static_cast<double*>(DS_alloc(m * static_cast<int>(sizeof(double)), 2, nullptr));
    DS_block_scope v_guard(v);
    double sum_v = 0.0;
    for (int k = 0; k < m; ++k) {
        // Near boundary points weigh more. The bound by the linear precision avoids dividing by
        // zero for a point at the centre. The weights are scaled to a mean of 1 and squared:
        // distances 1, 1, 1, 3 give 1.44 for the first three and 0.16 for the last.
        v[k] = weighted ? 1.0 / std::fmax(norm_of(sectors[k].G[point_at(0, 1)] - centre), RES_linear()) : 1.0;
        sum_v += v[k];
    }
    double A[9] = {}, B[9] = {};
    for (int k = 0; k < m; ++k) {
        const double ratio = m * v[k] / sum_v;
        const double w = ratio * ratio;
        const double c = std::cos(2 * pi * k / m), s = std::sin(2 * pi * k / m);
        // An inner side is a cubic from C with tangent D to P with tangent T, and its cubic term
        // vanishes when D + T = 2 (P - C). With D = c U + s V this reads c U + s V + 2 C = -Q, one
        // equation per sector, solved for U, V and C in the weighted least-squares sense.
        const vector Q = sectors[k].G[v_tangent_at(0, 1)] - 2.0 * sectors[k].G[point_at(0, 1)];
        const double row_factor[3] = {1.0, c, s};
        for (int r = 0; r < 3; ++r) {
            A[3 * r + 0] += w * row_factor[r] * c;
            A[3 * r + 1] += w * row_factor[r] * s;
            A[3 * r + 2] += 2 * w * row_factor[r];
            B[3 * r + 0] -= w * row_factor[r] * Q.x;
            B[3 * r + 1] -= w * row_factor[r] * Q.y;
            B[3 * r + 2] -= w * row_factor[r] * Q.z;
        }
    }
    double X[9] = {};
    if (!MAT_solve_linear_system(X, A, B, 3, 3)) return false;
    const vector U{X[0], X[1], X[2]}, V{X[3], X[4], X[5]}, C{X[6], X[7], X[8]};
    // If U or V vanishes the tangents at the centre do not span a plane, so no common tangent
    // plane exists there.
    if (!(norm_of(U) > RES_linear()) || !(norm_of(V) > RES_linear())) return false;

    for (int k = 0; k < m; ++k) {
        const double c = std::cos(2 * pi * k / m), s = std::sin(2 * pi * k / m);
        // All the tangents are combinations of the same U and V, which gives the sectors one
        // tangent plane at the centre. Each serves as v tangent of sector k and as u tangent of
        // the sector before.
        const vector D = c * U + s * V;
        sectors[k].G[point_at(0, 0)] = C;
        sectors[k].G[v_tangent_at(0, 0)] = D;
        sectors[previous_of(k, m)].G[u_tangent_at(0, 0)] = D;
    }
    // The ring of centre twists t_(k-1) + t_k = 2 g_k.
    vector* g = static_cast<vector*>(DS_alloc(2 * m * static_cast<int>(sizeof(vector)), 2, nullptr));
    DS_block_scope g_guard(g);
    vector* t = g + m;
    const double factor = -2 * std::cos(2 * pi / m);
    vector alternating{0, 0, 0};
    for (int k = 0; k < m; ++k) {
        const CNS_hole_sector& s = sectors[k];
        g[k] = factor * (3.0 * (C - s.G[point_at(0, 1)]) + 4.0 * s.G[v_tangent_at(0, 0)] + s.G[v_tangent_at(0, 1)]);
        alternating = alternating + (k % 2 == 0 ? 1.0 : -1.0) * g[k];
    }
    // For odd m the ring has one solution, and alternating sums give its last member: for m = 3,
    // t2 = g0 - g1 + g2.
    if (m % 2 == 1) {
        t[m - 1] = alternating;
    } else {
        // The ring is singular: its right-hand sides are first made
        // consistent.
        for (int k = 0; k < m; ++k) g[k] = g[k] - ((k % 2 == 0 ? 1.0 : -1.0) / m) * alternating;
        vector last{0, 0, 0};
        // For even m an alternating pattern can be added to the twists freely. This choice of the
        // last member makes their own alternating sum zero, the smallest solution: for m = 2 with
        // both g equal, both twists equal g.
        for (int k = 0; k < m; ++k) last = last + ((k % 2 == 0 ? 1.0 : -1.0) * (m - k)) * g[k];
        t[m - 1] = (2.0 / m) * last;
    }
    // The first step, k = 0, reads t[m - 1], so that entry has to be set beforehand.
    for (int k = 0; k + 1 < m; ++k) t[k] = 2.0 * g[k] - t[previous_of(k, m)];
    for (int k = 0; k < m; ++k) sectors[k].G[twist_at(0, 0)] = t[k];
    return true;
}

// Computes the correction for the middle of every inner side, from both neighbours evaluated
// there: (0, 0.5) in sector k and (0.5, 0) in the one before. It stores corrections and changes no
// surface, so every sector is measured in its uncorrected state.
bool CNS__match_inner_sides(CNS_hole_sector* sectors, int m)
{
    const double pi = 3.14159265358979323846;
    const double b = -2 * std::cos(2 * pi / m);
    for (int k = 0; k < m; ++k) {
        CNS_hole_sector& s = sectors[k];
        CNS_hole_sector& p = sectors[previous_of(k, m)];
        svec at{}, at_p{};
        vector d[4], dp[4];
        if (QSU_svec_at_parms(&at, d, 1, 1, 0.0, 0.5, reinterpret_cast<node*>(s.surface), false, true) == 1 ||
            QSU_svec_at_parms(&at_p, dp, 1, 1, 0.5, 0.0, reinterpret_cast<node*>(p.surface), false, true) == 1)
            return false;
        const vector C = s.G[point_at(0, 0)], D = s.G[v_tangent_at(0, 0)];
        const vector twists = s.G[twist_at(0, 0)] + p.G[twist_at(0, 0)];
        // Neighbours have u and v exchanged, so d[1] pairs with dp[2]. Subtracting the mean from
        // both across derivatives makes them opposite, which is what a smooth crossing needs: 3
        // and -1 have mean 1 and become 2 and -2. The value and along derivative get a target
        // besides, as these must be equal and not opposite.
        const vector data[4] = {
            C + D - (1.0 / (8 * b)) * twists - 0.5 * (d[0] + dp[0]),
            -0.5 * (d[1] + dp[2]),
            3.0 * D - (1.0 / (2 * b)) * twists - 0.5 * (d[2] + dp[1]),
            -0.5 * (d[3] + dp[3]),
        };
        for (int i = 0; i < 4; ++i) {
            s.side_u0[i] = data[i];
            p.side_v0[i] = data[i];
        }
    }
    return true;
}

// Builds one initial surface per sector, with smooth joins along the inner sides. Gives 0 on
// failure, 2 when done and 3 when clamp twists disagree beyond tolerance. On failure, surfaces
// already made stay in the sectors for the caller to delete.
int CNS__initial_sector_surfaces(CNS_hole_sector* sectors, int m, vector centre)
{
    int result = 2;
    // Outer corners (1, 1).
    for (int k = 0; k < m; ++k) {
        // The outer corner is where both clamps of the sector are at s = 1; the clamps run away
        // from the inner sides.
        CNS_hole_sector& s = sectors[k];
        cvec a{}, b{};
        vector Du{}, Dv{};
        if (CNS__clamp_boundary_at_parm(&a, &Du, true, 1.0, &s.clamps[0]) != 0 ||
            CNS__clamp_boundary_at_parm(&b, &Dv, true, 1.0, &s.clamps[1]) != 0)
            return 0;
        s.G[point_at(1, 1)] = 0.5 * (a.pvec + b.pvec);
        s.G[u_tangent_at(1, 1)] = Du;
        s.G[v_tangent_at(1, 1)] = Dv;
        vector wa{}, wb{};
        if (!CNS__clamp_corner_twist(&wa, &a, &s.clamps[0], Du, Dv) ||
            !CNS__clamp_corner_twist(&wb, &b, &s.clamps[1], Du, Dv))
            return 0;
        if (snapped_length(wa - wb) > larger_tolerance(s.side_tolerances[0], s.side_tolerances[1])) result = 3;
        s.G[twist_at(1, 1)] = 0.5 * (wa + wb);
    }
    // Boundary ends of the inner sides.
    for (int k = 0; k < m; ++k)
        if (!inner_ends_at_boundary(sectors, m, k, centre)) return 0;
    if (!CNS__sector_centre(sectors, m, centre, true)) return 0;

    for (int k = 0; k < m; ++k) {
        CNS_hole_sector& s = sectors[k];
        CNS_hole_sector& p = sectors[previous_of(k, m)];
        const vector P = s.G[point_at(0, 1)], C = s.G[point_at(0, 0)], D = s.G[v_tangent_at(0, 0)];
        // Keeps the direction of the boundary tangent but gives it the length that the vanishing
        // cubic term asks for, 2 (P - C) - D. With C at the origin, P = (2, 0, 0) and D = (3, 0,
        // 0) the length becomes 1.
        const vector tangent = scaled_to(s.G[v_tangent_at(0, 1)], norm_of(2.0 * (P - C) - D));
        s.G[v_tangent_at(0, 1)] = tangent;
        p.G[u_tangent_at(1, 0)] = tangent;
        // The first clamp is reversed, so its s = 0 is the end of its piece; the neighbour's
        // second clamp starts at the start of its own.
        const double t_first = s.clamps[0].pieces[0].end->t, t_second = p.clamps[1].pieces[0].start->t;
        vector w{}, w_p{};
        if (!twist_nearest(&w, &s.clamps[0], P, t_first, s.G[u_tangent_at(0, 1)], tangent) ||
            !twist_nearest(&w_p, &p.clamps[1], P, t_second, p.G[v_tangent_at(1, 0)], tangent))
            return 0;
        s.G[twist_at(0, 1)] = w;
        p.G[twist_at(1, 0)] = w_p;
        // The two boundary tangents leave the shared point in opposite directions while the inner
        // tangent is the same, so the twists should be opposite. Their sum, not their difference,
        // measures the disagreement.
        if (snapped_length(w + w_p) > larger_tolerance(s.side_tolerances[0], p.side_tolerances[1])) result = 3;
    }
    // The centre is solved again because the tangents it depends on have new lengths; the weights
    // now use the distances from the centre found first.
    if (!CNS__sector_centre(sectors, m, sectors[0].G[point_at(0, 0)], true)) return 0;

    for (int k = 0; k < m; ++k) CNS__improve_hole_twists(sectors[k].G, false);
    for (int k = 0; k < m; ++k) {
        CNS_hole_sector& s = sectors[k];
        CNS_hole_sector& p = sectors[previous_of(k, m)];
        // Improving the twists treats each sector by itself, so the pair at the shared boundary
        // point is made exactly opposite again afterwards: 1 and -0.8 become 0.9 and -0.9.
        const vector half = 0.5 * (s.G[twist_at(0, 1)] - p.G[twist_at(1, 0)]);
        s.G[twist_at(0, 1)] = half;
        p.G[twist_at(1, 0)] = -half;
    }
    for (int k = 0; k < m; ++k) {
        node* made = nullptr;
        if (!CNS__b_surface_of_hermite(&made, sectors[k].G)) return 0;
        sectors[k].surface = reinterpret_cast<B_SURFACE_s*>(made);
    }
    // All surfaces must exist before the inner sides are matched, and all sides be matched before
    // the first correction is added, or a sector would be compared with an already corrected
    // neighbour.
    if (!CNS__match_inner_sides(sectors, m)) return 0;
    for (int k = 0; k < m; ++k)
        if (!add_inner_corrections(sectors[k])) return 0;
    return result;
}

namespace {

// Sector k split 2 x 2 at knots of its outer sides' boundary rows.
int build_split_sector(CNS_hole_sector& s, int vertex_limit, int perm)
{
    // A negative limit has no square root: no split knot can be chosen.
    if (vertex_limit < 0) return 0;
    // A limit of 64 gives w = 5: a boundary row with 12 distinct knots is then split at knot 7,
    // and one with fewer than 10 at 0.5.
    const int w = static_cast<int>((std::sqrt(static_cast<double>(vertex_limit)) + 4) / 2 - 1);
    double split[2];
    for (int side = 0; side < 2; ++side) {
        const NURBS_CURVE_s* row = s.boundary_rows[side]->nurbs;
        split[side] = row->n_knots < 2 * w ? 0.5 : row->knots->knots[row->n_knots - w];
        if (!apart(split[side], 0.0) || !apart(split[side], 1.0)) return 0;
    }
    const double u_values[3] = {0, split[0], 1}, v_values[3] = {0, split[1], 1};
    if (!CNS__split_b_surface_knots(s.surface, u_values, v_values, 3, 3)) return 0;

    // Rows in u along the v split, fitted at their ends to the second outer
    // side; rows in v along the u split, fitted to the first.
    B_CURVE_s* at_split[2][3] = {};
    double scales[2][2] = {};
    B_CURVE_s* inner[2][2] = {};
    const auto free_rows = [&]() {
        for (auto& line : at_split)
            for (B_CURVE_s*& row : line) delete_curve(row);
        for (auto& pair : inner)
            for (B_CURVE_s*& row : pair) delete_curve(row);
    };
    // The first pair of curves is null because these rows start on an inner side, which has no
    // fitted row; that end stays as the corrected sector surface has it.
    if (!CNS__side_rows_at_split(&at_split[0][0], &at_split[0][1], &at_split[0][2], &scales[0][0], &scales[0][1],
                                 split[1], 0, s.surface, nullptr, s.boundary_rows[1], nullptr, s.cross_rows[1]) ||
        !CNS__side_rows_at_split(&at_split[1][0], &at_split[1][1], &at_split[1][2], &scales[1][0], &scales[1][1],
                                 split[0], 1, s.surface, nullptr, s.boundary_rows[0], nullptr, s.cross_rows[0])) {
        free_rows();
        return 0;
    }
    for (int direction = 0; direction < 2; ++direction)
        for (int index = 0; index < 2; ++index)
            if (!CNS__b_surface_row_curve(&inner[direction][index], s.surface, direction, index)) {
                free_rows();
                return 0;
            }
    // The inner side's scale: degree over the first knot span.
    const NURBS_SURF_s* n = s.surface->nurbs;
    // On an inner side the two rows are the first rows of vertices of the sector surface, so the
    // scale follows from its knots: degree 3 over a first span of 0.5 gives 6. It is read after
    // the splits were inserted, as these can shorten the first span.
    const double v_inner = n->v_degree / (n->v_knots->knots[1] - n->v_knots->knots[0]);
    const double u_inner = n->u_degree / (n->u_knots->knots[1] - n->u_knots->knots[0]);
    B_CURVE_s* u_rows[7] = {inner[0][0], inner[0][1], at_split[0][0], at_split[0][1], at_split[0][2],
                            s.cross_rows[0], s.boundary_rows[0]};
    B_CURVE_s* v_rows[7] = {inner[1][0], inner[1][1], at_split[1][0], at_split[1][1], at_split[1][2],
                            s.cross_rows[1], s.boundary_rows[1]};
    const double u_row_scales[4] = {v_inner, scales[0][0], scales[0][1], 3};
    const double v_row_scales[4] = {u_inner, scales[1][0], scales[1][1], 3};
    const double u_parms[3] = {0, split[0], 1}, v_parms[3] = {0, split[1], 1};
    s.result.count = 4;
    s.result.surfaces = static_cast<B_SURFACE_s**>(DS_alloc(4 * static_cast<int>(sizeof(B_SURFACE_s*)), 2, nullptr));
    for (int c = 0; c < 4; ++c) s.result.surfaces[c] = nullptr;
    const int grid = CNS__sub_patch_grid(s.result.surfaces, u_rows, v_rows, 2, 2, u_parms, v_parms,
                                         std::fmax(s.side_tolerances[0], s.side_tolerances[1]), u_row_scales,
                                         v_row_scales, perm);
    // Deletes what was taken from the sector surface. The boundary and cross rows in u_rows and
    // v_rows belong to the sector and are left to its clean-up.
    free_rows();
    return grid;
}

// Sector k as one Boolean-sum patch.
int build_single_sector(CNS_hole_sector& s, int perm)
{
    CNS_boundary_conditions sets[2]{};
    CNS__init_boundary_conditions(&sets[0], 1);
    CNS__init_boundary_conditions(&sets[1], 1);
    // Only the inner rows belong to the sets here; the outer rows are the
    // sector's.
    bool ok = true;
    for (int direction = 0; direction < 2 && ok; ++direction)
        ok = CNS__b_surface_row_curve(&sets[direction].rows[0], s.surface, direction, 0) &&
             CNS__b_surface_row_curve(&sets[direction].rows[1], s.surface, direction, 1);
    int result = 0;
    if (ok) {
        for (int direction = 0; direction < 2; ++direction) {
            sets[direction].rows[2] = s.cross_rows[direction];
            sets[direction].rows[3] = s.boundary_rows[direction];
        }
        CNS__end_derivative_scales(sets[0].start_scales, sets[0].end_scales, sets[1].rows[0], true, false);
        CNS__end_derivative_scales(sets[1].start_scales, sets[1].end_scales, sets[0].rows[0], true, false);
        B_SURFACE_s* patch = nullptr;
        result = CNS__boolean_sum_patch(&patch, sets, true,
                                        std::fmax(s.side_tolerances[0], s.side_tolerances[1]), perm);
        if (patch != nullptr) {
            s.result.count = 1;
            s.result.surfaces = static_cast<B_SURFACE_s**>(DS_alloc(static_cast<int>(sizeof(B_SURFACE_s*)), 2, nullptr));
            s.result.surfaces[0] = patch;
        }
    }
    for (CNS_boundary_conditions& set : sets) {
        // The outer rows are borrowed from the sector. They are taken out of the sets before these
        // are freed; otherwise the sector's clean-up would delete them a second time.
        set.rows[2] = set.rows[3] = nullptr;
        CNS__free_curve_array(set.count, set.rows);
    }
    return result;
}

}  // namespace

// Fills an m-sided hole with m sectors meeting at a centre, each one patch or a 2 x 2 split. Gives
// 0 on failure, 1 when a sector exceeds the limit and splitting is not allowed, 2 when done and 3
// when done with a disagreement beyond tolerance. After a failure of a later sector, `results`
// still holds the patches made.
int CNS_patch_hole_sectors(CNS_patch_result* results, int m, const double* distance_tolerances,
                           const double* side_tolerances, node* const* clamp_surfaces,
                           const CNS_clamp_piece* first_pieces, const CNS_clamp_piece* second_pieces,
                           double angle_scale, bool split_allowed, int vertex_limit, double centre_x,
                           double centre_y, double centre_z, int perm)
{
    if (m < 2) return 0;
    for (int k = 0; k < m; ++k) results[k] = {0, nullptr};
    auto* sectors =
        static_cast<CNS_hole_sector*>(DS_alloc(m * static_cast<int>(sizeof(CNS_hole_sector)), 2, nullptr));
    // Every row and working surface of the sectors goes with the array.
    struct sectors_cleanup {
        CNS_hole_sector* sectors;
        int m;
        ~sectors_cleanup()
        {
            for (int k = 0; k < m; ++k) {
                for (int side = 0; side < 2; ++side) {
                    delete_curve(sectors[k].boundary_rows[side]);
                    delete_curve(sectors[k].cross_rows[side]);
                }
                if (sectors[k].surface != nullptr) GDS_delete_node(reinterpret_cast<node*>(sectors[k].surface));
            }
            DS_free(sectors);
        }
    } cleanup{sectors, m};
    for (int k = 0; k < m; ++k) {
        CNS_hole_sector& s = sectors[k];
        // Every sector is set to empty before the first possible return, because the clean-up
        // walks all m of them and deletes whatever pointers it finds.
        s = CNS_hole_sector{};
        const int next = (k + 1) % m;
        const CNS_clamp_piece& first = first_pieces[k];
        const CNS_clamp_piece& second = second_pieces[next];
        // Each clamp also gets the range of the other piece of its side. Sector k's first clamp
        // and sector k - 1's second clamp thereby compute the same h and leave their shared point
        // with equal and opposite parameter speeds.
        CNS__init_patch_clamp(&s.clamps[0], first.start, first.end, clamp_surfaces[k], first.start->t, first.end->t,
                              second_pieces[k].start->t, second_pieces[k].end->t, 1, true);
        CNS__init_patch_clamp(&s.clamps[1], second.start, second.end, clamp_surfaces[next], second.start->t,
                              second.end->t, first_pieces[next].start->t, first_pieces[next].end->t, 2, false);
        s.distance_tolerances[0] = distance_tolerances[k];
        s.distance_tolerances[1] = distance_tolerances[next];
        s.side_tolerances[0] = side_tolerances[k];
        s.side_tolerances[1] = side_tolerances[next];
    }
    const vector centre{centre_x, centre_y, centre_z};
    int result = CNS__initial_sector_surfaces(sectors, m, centre);
    if (result == 0) return 0;

    long largest = 0;
    for (int k = 0; k < m; ++k) {
        CNS_hole_sector& s = sectors[k];
        for (int side = 0; side < 2; ++side) {
            // The first outer side is v = 1 (running in u), the second u = 1.
            s.sides[side] = {&s.clamps[side], reinterpret_cast<node*>(s.surface), side == 1, 1.0, true, angle_scale,
                             NULL_DOUBLE};
            // All sectors are fitted before any is built, since one estimate above the limit can
            // refuse the whole patch.
            if (!CNS__fit_side_curves(&s.boundary_rows[side], &s.cross_rows[side], &s.sides[side],
                                      s.side_tolerances[side], s.distance_tolerances[side], nullptr, 0.0, 1.0))
                return 0;
        }
        // At least 6 vertices are counted per direction, the number that the corrections of the
        // inner sides have along them, so the smallest estimate is 36.
        s.estimate = static_cast<long>(std::max(6, static_cast<int>(s.boundary_rows[0]->nurbs->n_vertices))) *
                     std::max(6, static_cast<int>(s.boundary_rows[1]->nurbs->n_vertices));
        largest = std::max(largest, s.estimate);
    }
    const bool limited = vertex_limit != NULL_INT;
    if (limited && largest > vertex_limit && !split_allowed) return 1;

    for (int k = 0; k < m; ++k) {
        CNS_hole_sector& s = sectors[k];
        // The decision is made for each sector: large ones are split while their neighbours stay
        // whole.
        s.split = limited && split_allowed && s.estimate > vertex_limit;
        const int built = s.split ? build_split_sector(s, vertex_limit, perm) : build_single_sector(s, perm);
        results[k] = s.result;
        // A failed sector fails the whole patch, whatever the later ones give.
        if (built == 0) result = 0;
        else if (built == 3 && result != 0) result = 3;
    }
    return result;
}
