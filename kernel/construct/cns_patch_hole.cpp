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
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/bge.h"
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

bool within(double x, double a, double b, double tolerance)
{
    const double lo = std::fmin(a, b), hi = std::fmax(a, b);
    return x >= lo - tolerance && x <= hi + tolerance;
}

// Equal relatively, dividing by the larger magnitude; equal values always.
bool relatively_equal(double e, double t)
{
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
    if (clamp->count == 1) return clamp->surfaces[0];
    int piece = 0;
    if (s != NULL_DOUBLE) piece = CNS__clamp_piece_at_parm(nullptr, nullptr, nullptr, s, clamp);
    else piece = CNS__clamp_piece_nearest(clamp, point);
    return piece >= 0 && piece < clamp->count ? clamp->surfaces[piece] : nullptr;
}

// The piece serving a boundary parameter t itself (not a side parameter).
node* surface_at_boundary_parm(const CNS_patch_clamp* clamp, double t)
{
    const double angular = RES_angular();
    for (int i = 0; i < clamp->count; ++i)
        if (within(t, clamp->pieces[i].start->t, clamp->pieces[i].end->t, angular)) return clamp->surfaces[i];
    return clamp->surfaces[0];
}

}  // namespace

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
    const double m = std::fabs(b - a), o = std::fabs(d - c);
    double h = m + o > 0.0 ? m * o / (m + o) : 0.0;
    if (b < a) h = -h;
    v[0] = a;
    v[1] = map_kind == 1 ? b - h : a + h;
    v[2] = b;
    if (reversed) std::swap(v[0], v[2]);
}

int CNS__clamp_piece_at_parm(double* t, double* dt, double* ddt, double s, const CNS_patch_clamp* clamp)
{
    double value = s, first = 1.0, second = 0.0;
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
    const bool beyond_end = (value - chain_start) * (chain_end - chain_start) > 0.0;
    return beyond_end ? clamp->count - 1 : 0;
}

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
        if (i == 0 || curve != previous_curve) {
            have_foot = false;
            REL_cu_est_s estimate{};
            REL_est_parm_on_curve(&estimate, curve, point);
            int code = 0;
            if (REL_to_curve(&foot, &code, REL_orthogonal, &estimate, 0) && code == REL_cu_converged_normally) {
                QCU_parameterise_cvec(&foot, 0);
                have_foot = foot.t != NULL_DOUBLE;
            }
            previous_curve = curve;
        }
        double distance = 0.0;
        if (have_foot && within(foot.t, piece.start->t, piece.end->t, angular))
            distance = squared(foot.pvec - point);
        else
            distance = std::fmin(squared(piece.start->pvec - point), squared(piece.end->pvec - point));
        if (best == NULL_INT || distance < best_distance) {
            best = i;
            best_distance = distance;
        }
    }
    return best;
}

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
    if (clamp->count == 1) surface = clamp->surfaces[0];
    else if (point->t != NULL_DOUBLE) surface = surface_at_boundary_parm(clamp, point->t);
    else surface = serving_surface(clamp, point->pvec, NULL_DOUBLE);
    if (surface == nullptr) return 2;
    return QCS_svec_from_cvec(out, surface, point) == 2 ? 2 : 0;
}

int CNS__clamp_boundary_at_parm(cvec* out, vector* derivative, bool with_derivative, double s,
                                const CNS_patch_clamp* clamp)
{
    double t = 0, dt = 0, ddt = 0;
    const int piece = CNS__clamp_piece_at_parm(&t, &dt, &ddt, s, clamp);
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
    if (with_derivative && derivative != nullptr) {
        *derivative = vector_is_null(d[1]) ? d[1] : dt * d[1];
    }
    return result;
}

bool CNS__clamp_corner_twist(vector* twist, const cvec* boundary, const CNS_patch_clamp* clamp, vector Xa,
                             vector Xb)
{
    char exact = 0;
    double value = 0;
    vector g{};
    double H[9] = {};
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

vector times(const double* H, vector x)
{
    return {H[0] * x.x + H[1] * x.y + H[2] * x.z, H[3] * x.x + H[4] * x.y + H[5] * x.z,
            H[6] * x.x + H[7] * x.y + H[8] * x.z};
}

double norm_of(vector v) { return std::sqrt(dot(v, v)); }

}  // namespace

int approx_curve_ext(int* failed, vector* points, vector* derivatives, double s, int need_derivative, void* data)
{
    auto* side = static_cast<CNS_patch_side*>(static_cast<CNS_crvfit_sample_context*>(data)->user_data);
    const bool with_derivative = need_derivative != 0;
    *failed = 0;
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

    const int order = with_derivative ? 2 : 1;
    char exact = 0;
    double value = 0;
    vector n = null_vector;
    double H[9] = {};
    const int reached = CNS__clamp_distance(&exact, &value, &n, H, side->clamp, P, order, s);

    svec at{};
    vector d[4];
    const double u = side->across_u ? side->constant : s, v = side->across_u ? s : side->constant;
    const int evaluated = QSU_svec_at_parms(&at, d, 1, 1, u, v, side->surface, false, true);
    if (evaluated == 1 || evaluated == 2 || reached != order) {
        *failed = 1;
        return 0;
    }
    vector T = side->across_u ? d[1] : d[2];
    vector T2 = d[3];
    if (side->reversed) {
        T = -T;
        T2 = -T2;
    }
    const vector Tp = T - dot(T, n) * n;
    points[1] = P + (1.0 / 3.0) * Tp;

    if (side->tangent_limit != NULL_DOUBLE) {
        const double cosine = std::fabs(dot(MAT_normalise_scaled(T), MAT_normalise_scaled(n)));
        if (cosine > side->tangent_limit) {
            ERR_report(module_name, file_label, "approx_curve_ext", ERR_mild_internal, 0,
                       "projection of tangent of initial approximation surface into the normal plane of clamp "
                       "surface is too small");
            *failed = 1;
            return 0;
        }
    }
    if (with_derivative) {
        const vector dn = times(H, D);
        const vector dTp = T2 - dot(dn, T) * n - dot(n, T2) * n - dot(T, n) * dn;
        derivatives[1] = D + (1.0 / 3.0) * dTp;
    }
    return 0;
}

void CNS__side_curve_error(int* ok, double* error, int, const vector* points, const vector* derivatives, void* data)
{
    auto* side = static_cast<CNS_patch_side*>(data);
    *error = 0.0;
    *ok = 1;
    char exact = 0;
    double value = 0;
    vector gradient = null_vector;
    if (CNS__clamp_distance(&exact, &value, &gradient, nullptr, side->clamp, points[0], 1, NULL_DOUBLE) != 1) {
        *error = 10.0 * RES_size();
        *ok = 0;
        return;
    }
    *error = value;
    const vector n = MAT_normalise_scaled(gradient);
    const vector m = MAT_normalise_scaled(cross(derivatives[0], points[1] - points[0]));
    const double a = norm_of(cross(n, m)) * side->angle_scale;
    if (2 * a > *error) *error = 2 * a;
}

bool CNS__fit_side_curves(B_CURVE_s** boundary_row, B_CURVE_s** cross_row, CNS_patch_side* side,
                          double callback_tolerance, double distance_tolerance, node* knot_curve, double s0,
                          double s1)
{
    *boundary_row = *cross_row = nullptr;
    CNS_crvfit_component components[2];
    CNS_crvfit_init_component(&components[0], 0, approx_curve_ext, side, 1, 1, false);
    DS_block_scope context_guard(components[0].data);
    CNS_crvfit_init_component(&components[1], 1, nullptr, nullptr, 1, 1, false);
    // A null distance tolerance is handed on: the fitter then never refines
    // for distance.
    const CNS_crvfit_tolerances tolerances{distance_tolerance, -1.0, callback_tolerance};
    const bool with_callback = callback_tolerance >= 0.0;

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

bool short_vector(vector v)
{
    const auto snap = [](double x) { return std::fabs(x) < 1e-18 ? 0.0 : x; };
    const vector s{snap(v.x), snap(v.y), snap(v.z)};
    return std::sqrt(dot(s, s)) <= RES_linear();
}

struct corner_ij {
    int i, j;
};

// The corners in pass order.
void corner_order(corner_ij* order, bool first_corner)
{
    const corner_ij from_origin[4] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    for (int k = 0; k < 4; ++k) order[k] = from_origin[(k + (first_corner ? 0 : 1)) % 4];
}

}  // namespace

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
        const double si = i == 0 ? 1.0 : -1.0, sj = j == 0 ? 1.0 : -1.0;
        const vector P = G[point_at(i, j)], Pu = G[u_tangent_at(i, j)], Pv = G[v_tangent_at(i, j)];
        const vector n = MAT_normalise_scaled(cross(Pu, Pv));
        normal[i][j] = n;
        const auto into_plane = [&](vector x) { return MAT_line_foot_of_point(x, P, n); };
        const vector b1 = at(1 + i, 3 * j), f1 = into_plane(at(1 + i, 3 - 3 * j));
        const vector D1 = sj * (f1 - b1);
        const vector b2 = at(3 * i, 1 + j), f2 = into_plane(at(3 - 3 * i, 1 + j));
        const vector D2 = si * (f2 - b2);
        const vector E = 0.5 * (3 * si * (D1 - Pv) + 3 * sj * (D2 - Pu));
        G[twist_at(i, j)] = G[twist_at(i, j)] + MAT_remove_component(E, n);
    }

    for (int pass = 0; pass < 3; ++pass) {
        bezier_net(B, G);
        bool changed = false;
        for (const corner_ij& c : order) {
            const int i = c.i, j = c.j;
            const vector P = G[point_at(i, j)], n = normal[i][j];
            const auto into_plane = [&](vector x) { return MAT_line_foot_of_point(x, P, n); };
            const vector b2 = into_plane(at(3 * i, 1 + j)), q2 = into_plane(at(2 - i, 1 + j));
            const vector b1 = into_plane(at(1 + i, 3 * j)), q1 = into_plane(at(1 + i, 2 - j));
            if (short_vector(q2 - b2) || short_vector(q1 - b1)) continue;
            const vector e1 = MAT_normalise_scaled(q1 - b1), e2 = MAT_normalise_scaled(q2 - b2);
            vector m1{}, m2{};
            if (!MAT_closest_points_on_lines(m1, m2, b1, e1, b2, e2)) continue;
            vector M = 0.5 * (m1 + m2);
            const double t2 = dot(M - b2, e2) / std::sqrt(dot(q2 - b2, q2 - b2));
            const double t1 = dot(M - b1, e1) / std::sqrt(dot(q1 - b1, q1 - b1));
            const auto in_range = [](double t) { return t > 0.25 && t < 0.75; };
            if (!in_range(t1) && !in_range(t2)) continue;
            if (!in_range(t2)) M = t2 < 0.25 ? 0.75 * b2 + 0.25 * q2 : 0.25 * b2 + 0.75 * q2;
            if (!in_range(t1)) M = t1 < 0.25 ? 0.75 * b1 + 0.25 * q1 : 0.25 * b1 + 0.75 * q1;
            const auto straightness = [&](vector X) {
                return std::fmin(dot(MAT_normalise_scaled(q2 - X), MAT_normalise_scaled(X - b2)),
                                 dot(MAT_normalise_scaled(q1 - X), MAT_normalise_scaled(X - b1)));
            };
            if (straightness(M) <= straightness(into_plane(at(1 + i, 1 + j)))) continue;
            const double sigma = i == j ? 1.0 : -1.0;
            const vector twist = G[twist_at(i, j)];
            G[twist_at(i, j)] = dot(twist, n) * n + MAT_remove_component(9 * sigma * (P - b1 - b2 + M), n);
            changed = true;
        }
        if (!changed) break;
    }
    return true;
}

int CNS__initial_hole_surface(node** surface, const CNS_patch_clamp* clamps, const double* tolerances)
{
    *surface = nullptr;
    vector G[16];
    for (vector& g : G) g = {0, 0, 0};
    // Corner k = (i, j) joins side k (at s_a) and side k + 1 (at s_b).
    const corner_ij corners[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    const double s_a[4] = {0, 1, 1, 0}, s_b[4] = {0, 0, 1, 1};
    const bool a_runs_in_u[4] = {true, false, true, false};
    bool failed = false;
    int result = 2;
    for (int k = 0; k < 4 && !failed; ++k) {
        const int a = k, b = (k + 1) % 4;
        const int i = corners[k].i, j = corners[k].j;
        cvec ends[2]{};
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
        if (!CNS__clamp_corner_twist(&wa, &at_a, &clamps[a], Da, Db) ||
            !CNS__clamp_corner_twist(&wb, &at_b, &clamps[b], Da, Db)) {
            failed = true;
            break;
        }
        double limit = NULL_DOUBLE;
        const double ta = tolerances != nullptr ? tolerances[a] : NULL_DOUBLE;
        const double tb = tolerances != nullptr ? tolerances[b] : NULL_DOUBLE;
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
    CNS__improve_hole_twists(G, true);
    return CNS__b_surface_of_hermite(surface, G) ? result : 0;
}
