// REL_GEN_TWO_SU_EXT: the two-surface relations of the general solver and
// their checkers. The unknowns are the parameters of the parametric
// surfaces; entity 0 is the implicit, silhouette or blend-bound surface (or
// the first parametric one), entity 1 the parametric surface. Besides the
// two surface conditions each relation has one more: the offset from the
// point to relax, Q, is square to the intersection (orthogonal types 5, 7,
// 8 and 19), the point lies in the plane through Q with the request's plane
// normal (in-plane types 9, 10, 11 and 20), or nothing (loose type 6, whose
// second residue is 0).
//
// Invariants:
// - residues vanish together exactly at a solution; the Jacobian holds
//   their derivatives over the free unknowns, E rows of F entries;
// - an unknown whose derivative vector is short is held unless all are;
// - a parametric surface enters through its scaled normal c (Su x Sv),
//   c = 1/(|Su| |Sv|) with a short derivative counted as of length 1, so
//   that its condition does not grow with the speed of the parameters; the
//   silhouette checkers judge the same scaled value;
// - a checker fills both output svecs before any test, writes nothing to
//   the result but `REL_gen_fail`, and allocates nothing.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* file_label = "REL_GEN_TWO_SU_EXT";

void report(const char* routine, const char* message)
{
    ERR_report("REL", file_label, routine, ERR_mild_internal, 0, message);
}

// The derivative of a surface slot of order n with i u- and j
// v-differentiations.
int at(int n, int i, int j) { return j * (n + 1) - j * (j - 1) / 2 + i; }

// The first request record of the relation data: Q and the plane normal.
const REL_su_est_s& request_of(void* relation_data) { return *static_cast<const REL_su_est_s*>(relation_data); }

// The view vector of a silhouette surface at p.
vector view_at(node* silhouette, vector p)
{
    const auto* s = reinterpret_cast<const SILH_SURF_s*>(silhouette);
    return s->from_infinity ? s->eye : p - s->eye;
}

bool from_infinity(node* silhouette) { return reinterpret_cast<const SILH_SURF_s*>(silhouette)->from_infinity; }

// Only a blend boundary of a blended edge has the support surfaces and
// offsets that its function reads.
bool usable_blend_bound(node* surface)
{
    const auto* bound = reinterpret_cast<const BLEND_BOUND_s*>(surface);
    return bound->blend != nullptr && DS_node_type(bound->blend) == BLENDED_EDGE_nt;
}

// The squared length of a derivative for the scaled normal: 1 when short.
double scale_length(vector d) { return REL__short_vector(d) ? 1.0 : dot(d, d); }

// The scaled normal N = c (Su x Sv) of a parametric slot of order n, with
// its first derivatives (n >= 2) and second derivatives (n >= 3), unless
// `depth` (derivative levels wanted, 0 to 2) asks for fewer.
struct scaled_normal {
    vector N;
    vector Nu, Nv;
    vector Nuu, Nuv, Nvv;
};

scaled_normal scaled_normal_of(const vector* s, int n, int depth = 2)
{
    scaled_normal r{};
    const vector Su = s[at(n, 1, 0)], Sv = s[at(n, 0, 1)];
    const bool short_u = REL__short_vector(Su), short_v = REL__short_vector(Sv);
    const double lu = scale_length(Su);
    const double lv = scale_length(Sv);
    const double c = 1.0 / (std::sqrt(lu) * std::sqrt(lv));
    const vector X = cross(Su, Sv);
    r.N = c * X;
    if (n < 2 || depth < 1) return r;

    const vector Suu = s[at(n, 2, 0)], Suv = s[at(n, 1, 1)], Svv = s[at(n, 0, 2)];
    const double au = dot(Suu, Su) / lu + dot(Suv, Sv) / lv;
    const double av = dot(Suv, Su) / lu + dot(Svv, Sv) / lv;
    const vector Xu = cross(Suu, Sv) + cross(Su, Suv);
    const vector Xv = cross(Suv, Sv) + cross(Su, Svv);
    r.Nu = c * Xu - au * r.N;
    r.Nv = c * Xv - av * r.N;
    if (n < 3 || depth < 2) return r;

    // Differentiating Nu and Nv once more, with c_u = -au c, c_v = -av c and
    // a length held at 1 (short) having no derivative.
    const vector Suuu = s[at(n, 3, 0)], Suuv = s[at(n, 2, 1)], Suvv = s[at(n, 1, 2)], Svvv = s[at(n, 0, 3)];
    const double lu_u = short_u ? 0.0 : 2.0 * dot(Suu, Su), lu_v = short_u ? 0.0 : 2.0 * dot(Suv, Su);
    const double lv_u = short_v ? 0.0 : 2.0 * dot(Suv, Sv), lv_v = short_v ? 0.0 : 2.0 * dot(Svv, Sv);
    const double au_u = (dot(Suuu, Su) + dot(Suu, Suu)) / lu - dot(Suu, Su) * lu_u / (lu * lu) +
                        (dot(Suuv, Sv) + dot(Suv, Suv)) / lv - dot(Suv, Sv) * lv_u / (lv * lv);
    const double au_v = (dot(Suuv, Su) + dot(Suu, Suv)) / lu - dot(Suu, Su) * lu_v / (lu * lu) +
                        (dot(Suvv, Sv) + dot(Suv, Svv)) / lv - dot(Suv, Sv) * lv_v / (lv * lv);
    const double av_v = (dot(Suvv, Su) + dot(Suv, Suv)) / lu - dot(Suv, Su) * lu_v / (lu * lu) +
                        (dot(Svvv, Sv) + dot(Svv, Svv)) / lv - dot(Svv, Sv) * lv_v / (lv * lv);
    const vector Xuu = cross(Suuu, Sv) + 2.0 * cross(Suu, Suv) + cross(Su, Suuv);
    const vector Xuv = cross(Suuv, Sv) + cross(Suu, Svv) + cross(Su, Suvv);
    const vector Xvv = cross(Suvv, Sv) + 2.0 * cross(Suv, Svv) + cross(Su, Svvv);
    r.Nuu = c * Xuu - (au * c) * Xu - au_u * r.N - au * r.Nu;
    r.Nuv = c * Xuv - (av * c) * Xu - au_v * r.N - au * r.Nv;
    r.Nvv = c * Xvv - (av * c) * Xv - av_v * r.N - av * r.Nv;
    return r;
}

// Sets the derivative orders and evaluates the parametric entities into
// their slots; false (reported) when one cannot be evaluated.
bool evaluate_parametric(REL_gen_workspace* ws, double* unknowns, node** geometry, int order0, int order1,
                         bool both, const char* routine)
{
    ws->derivative_order[0] = order0;
    ws->derivative_order[1] = order1;
    if ((!both || REL__calc_su_derivs(ws, unknowns, 0, geometry, 0)) &&
        REL__calc_su_derivs(ws, unknowns, both ? 2 : 0, geometry, 1))
        return true;
    report(routine, "Failure in QSU_svec_at_parms");
    return false;
}

void start_free(REL_gen_header* header)
{
    header->free_unknowns = header->unknowns;
    header->some_held = false;
}

// The hold rule on Su, Sv, then the two rows given per unknown.
void write_two_rows(REL_gen_workspace* ws, REL_gen_header* header, vector Su, vector Sv, const double row0[2],
                    const double row1[2])
{
    const vector derivatives[2] = {Su, Sv};
    REL__apply_hold_rule(header, derivatives);
    REL__write_jacobian_row(ws, header, 0, row0);
    REL__write_jacobian_row(ws, header, 1, row1);
}

// Two parametric points: all unknowns free and the first three residues
// P0 - P1.
void coincidence_residues(REL_gen_workspace* ws, REL_gen_header* header, vector P0, vector P1)
{
    start_free(header);
    const vector R = P0 - P1;
    ws->residues[0] = R.x;
    ws->residues[1] = R.y;
    ws->residues[2] = R.z;
}

// The hold rule on the four parameter derivatives (Su, Sv of entity 0, then
// of entity 1), then the rows of P0 - P1 and the fourth row `last`.
void write_coincidence_rows(REL_gen_workspace* ws, REL_gen_header* header, const vector derivatives[4],
                            const double last[4])
{
    REL__apply_hold_rule(header, derivatives);
    double rows[4][4];
    for (int j = 0; j < 4; ++j) {
        const vector c = j < 2 ? derivatives[j] : -derivatives[j];
        rows[0][j] = c.x;
        rows[1][j] = c.y;
        rows[2][j] = c.z;
        rows[3][j] = last[j];
    }
    for (int i = 0; i < 4; ++i) REL__write_jacobian_row(ws, header, i, rows[i]);
}

// Records an implicit entity's foot point p + d G/|G| (p for a zero G) and
// its gradient.
void set_foot(REL_gen_workspace* ws, vector p, double d, vector G)
{
    ws->derivative_order[0] = 1;
    ws->slots[0][0] = p + d * MAT_normalise_scaled(G);
    ws->slots[0][1] = G;
}

// ---------------------------------------------------------------- orthogonal, one parametric surface

enum class implicit_kind { distance, blend_bound };

// Outcomes of implicit_start other than the derivative level reached.
constexpr int implicit_stop = -1, implicit_fail = -2;

// Types 5, 9, 19 and 20 start alike: entity 1 evaluated to order n, all
// unknowns free, no foot point yet, and entity 0's signed distance (or
// blend-boundary function) d at entity 1's point, with its gradient G
// (level 1 or more) and Hessian H (level 2) where they can be had. Returns
// the derivative level reached (0 to `level`), `implicit_stop` where the
// blend-boundary function stops the relaxation, or `implicit_fail`
// (reported).
int implicit_start(double* d, vector* G, double* H, REL_gen_workspace* ws, REL_gen_header* header, double* unknowns,
                   node** geometry, int n, int level, implicit_kind kind, const char* routine)
{
    if (!evaluate_parametric(ws, unknowns, geometry, 0, n, false, routine)) return implicit_fail;
    const vector* s = ws->slots[1];
    start_free(header);
    ws->slots[0][0] = null_vector;

    int reached = implicit_fail;
    if (kind == implicit_kind::blend_bound) {
        if (!usable_blend_bound(geometry[0])) {
            report(routine, "QSU failure");
            return implicit_fail;
        }
        // 1 stops; 0 is the value alone, 2 and 3 the levels 1 and 2.
        const int code = REL__calc_bb_derivs(d, G, H, geometry[0], geometry[1], &s[0], unknowns, level + 1);
        if (code == 1) return implicit_stop;
        reached = code == 0 ? 0 : code - 1;
    } else {
        char side = 0;
        reached = QSU_distance(&side, d, G, H, geometry[0], s[0], level, NULL_DOUBLE);
    }
    if (reached < 0 || reached > level) {
        report(routine, "QSU failure");
        return implicit_fail;
    }
    return reached;
}

// Types 5 and 19: entity 0 through its signed distance (or blend-boundary
// function) at entity 1's point S, and T = N x G square to S - Q.
REL_external implicit_parm_ortho(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns, node** geometry,
                                 void* relation_data, int degree, implicit_kind kind, const char* routine)
{
    const int n = kind == implicit_kind::blend_bound || degree != REL_function ? 2 : 1;
    double d = NULL_DOUBLE;
    vector G = null_vector;
    double H[9] = {};
    const int reached = implicit_start(&d, &G, H, ws, header, unknowns, geometry, n, 2, kind, routine);
    if (reached == implicit_fail) return REL_fail;
    if (reached == implicit_stop || reached == 0) return REL_stop;
    const bool with_second = reached == 2;
    const vector* s = ws->slots[1];
    const vector S = s[0];

    const scaled_normal sn = scaled_normal_of(s, n, 1);
    const vector Q = request_of(relation_data).relax_pvec;
    const vector T = cross(sn.N, G);
    set_foot(ws, S, d, G);
    ws->residues[0] = d;
    ws->residues[1] = dot(T, S - Q);
    if (!with_second) return REL_function_only;
    if (degree == REL_function) return REL_proceed_normally;

    const vector Su = s[at(n, 1, 0)], Sv = s[at(n, 0, 1)];
    const vector Sk[2] = {Su, Sv};
    const vector Nk[2] = {sn.Nu, sn.Nv};
    double row0[2], row1[2];
    for (int k = 0; k < 2; ++k) {
        const vector Gk = MAT_matrix_times_vector(H, Sk[k]);
        const vector Tk = cross(Nk[k], G) + cross(sn.N, Gk);
        row0[k] = dot(G, Sk[k]);
        row1[k] = dot(Tk, S - Q) + dot(T, Sk[k]);
    }
    write_two_rows(ws, header, Su, Sv, row0, row1);
    return REL_proceed_normally;
}

// ---------------------------------------------------------------- in plane, one parametric surface

// Types 9 and 20: entity 0 through its signed distance (or blend-boundary
// function) at entity 1's point P, and P in the plane through Q with normal
// N.
REL_external implicit_parm_in_plane(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns,
                                    node** geometry, void* relation_data, int degree, implicit_kind kind,
                                    const char* routine)
{
    const int n = kind == implicit_kind::blend_bound ? 2 : 1;
    double d = NULL_DOUBLE;
    vector g = null_vector;
    const int reached = implicit_start(&d, &g, nullptr, ws, header, unknowns, geometry, n, 1, kind, routine);
    if (reached == implicit_fail) return REL_fail;
    if (reached == implicit_stop) return REL_stop;
    const bool with_gradient = reached == 1;
    const vector* s = ws->slots[1];
    const vector P = s[0];

    const REL_su_est_s& request = request_of(relation_data);
    const vector N = request.plane_normal;
    ws->residues[0] = d;
    ws->residues[1] = dot(P - request.relax_pvec, N);
    if (!with_gradient) return REL_function_only;
    set_foot(ws, P, d, g);
    if (degree != REL_function) {
        const vector Su = s[at(n, 1, 0)], Sv = s[at(n, 0, 1)];
        const double row0[2] = {dot(g, Su), dot(g, Sv)};
        const double row1[2] = {dot(N, Su), dot(N, Sv)};
        write_two_rows(ws, header, Su, Sv, row0, row1);
    }
    return REL_proceed_normally;
}

// ---------------------------------------------------------------- silhouettes

// Types 6, 7 and 10 start alike: entity 1 evaluated to order n, entity 0's
// point is entity 1's, and r0 = N . V.
struct silhouette_point {
    vector S;
    vector V;
    scaled_normal sn;
};

bool silhouette_start(silhouette_point* out, REL_gen_workspace* ws, REL_gen_header* header, double* unknowns,
                      node** geometry, int n, const char* routine)
{
    if (!evaluate_parametric(ws, unknowns, geometry, 0, n, false, routine)) return false;
    out->S = ws->slots[1][0];
    out->V = view_at(geometry[0], out->S);
    out->sn = scaled_normal_of(ws->slots[1], n);
    start_free(header);
    ws->slots[0][0] = out->S;
    ws->residues[0] = dot(out->sn.N, out->V);
    return true;
}

// ---------------------------------------------------------------- checkers

// The output svecs of a checker: entity 0's and entity 1's.
svec* outputs_of(void* second_output) { return static_cast<svec*>(second_output); }

// Checks of steps 1 to 3 shared by every checker: both svecs filled, then
// both previous points present and close.
bool points_agree(svec* out, REL_gen_workspace* ws, node** geometry, double u0, double v0, double u1, double v1)
{
    const vector A = ws->previous_points[0], B = ws->previous_points[1];
    QCU_set_svec(&out[0], geometry[0], A, u0, v0);
    QCU_set_svec(&out[1], geometry[1], B, u1, v1);
    if (vector_is_null(A) || vector_is_null(B)) return false;
    return REL__close_points(A, B);
}

bool within_linear(double value) { return std::fabs(value) <= RES_linear(); }

// The component of D along W is at most RES_linear.
bool orthogonal_to(vector D, vector W)
{
    const double dw = dot(D, W);
    return dw * dw <= RES_linear_squared() * dot(W, W);
}

bool fail_result(int* result)
{
    *result = REL_gen_fail;
    return false;
}

void report_normal_failure(svec* at, const char* routine)
{
    ERR_report("REL", file_label, routine, ERR_warning, 0, "QSU normal failed at $svec", at);
}

// Step 7 of the orthogonal check with entity 0's gradient G at B.
bool orthogonal_to_intersection(int* result, svec* out, vector D, vector G, const char* routine)
{
    vector n = null_vector;
    switch (QSU_normal(&n, &out[1], false)) {
    case 0: {
        const vector T = cross(G, n);
        return REL__short_vector(T) || orthogonal_to(D, T);
    }
    case 1: return orthogonal_to(D, G);
    case 2: report_normal_failure(&out[1], routine); return fail_result(result);
    default: return false;
    }
}

// Types 5 and 19.
bool implicit_parm_ortho_check(void* second_output, int* result, double* unknowns, REL_gen_workspace* ws,
                               node** geometry, void* relation_data, int flag, const char* routine)
{
    svec* out = outputs_of(second_output);
    if (!points_agree(out, ws, geometry, NULL_DOUBLE, NULL_DOUBLE, unknowns[0], unknowns[1])) return false;
    const vector B = ws->previous_points[1];
    const vector D = request_of(relation_data).relax_pvec - 0.5 * (ws->previous_points[0] + B);
    if (REL__short_vector(D)) return true;
    const vector G = ws->slots[0][1];
    const bool gradient = ws->derivative_order[0] == 1 && !REL__short_vector(G);

    char side = 0;
    double d = NULL_DOUBLE;
    if (flag == 0) {
        if (gradient) return true;
        if (QSU_distance(&side, &d, nullptr, nullptr, geometry[0], B, 0, NULL_DOUBLE) != 0) {
            report(routine, "Failure in QSU_distance");
            return fail_result(result);
        }
        return within_linear(d);
    }
    if (gradient) return orthogonal_to_intersection(result, out, D, G, routine);

    vector g = null_vector;
    switch (QSU_distance(&side, &d, &g, nullptr, geometry[0], B, 1, NULL_DOUBLE)) {
    case 0: return within_linear(d);
    case 1: return within_linear(d) && orthogonal_to_intersection(result, out, D, g, routine);
    default: report(routine, "Failure in QSU"); return fail_result(result);
    }
}

// The silhouette condition at entity 1's last evaluation, scaled as the
// evaluators scale it: (Su x Sv) . V / (|Su| |Sv|).
bool on_silhouette(REL_gen_workspace* ws, node** geometry, vector B)
{
    const vector N = scaled_normal_of(ws->slots[1], ws->derivative_order[1], 0).N;
    const vector V = view_at(geometry[0], B);
    return within_linear(dot(N, V));
}

// Types 6 and 7.
bool silh_parm_check(void* second_output, double* unknowns, REL_gen_workspace* ws, node** geometry)
{
    svec* out = outputs_of(second_output);
    if (!points_agree(out, ws, geometry, NULL_DOUBLE, NULL_DOUBLE, unknowns[0], unknowns[1])) return false;
    return on_silhouette(ws, geometry, ws->previous_points[1]);
}

// The plane test of the in-plane checkers on a point.
bool in_plane(vector point, void* relation_data)
{
    const REL_su_est_s& request = request_of(relation_data);
    return within_linear(dot(point - request.relax_pvec, request.plane_normal));
}

// The in-plane checkers of types 9 and 20 start alike: both svecs filled
// and the points close, then a point already at Q passes, and where entity
// 0 has a usable gradient only the plane test of entity 0's point remains.
// `undecided` when entity 0's function must still be judged at P1.
enum class in_plane_verdict { fails, passes, undecided };

in_plane_verdict implicit_in_plane_start(svec* out, double* unknowns, REL_gen_workspace* ws, node** geometry,
                                         void* relation_data, int flag)
{
    if (!points_agree(out, ws, geometry, NULL_DOUBLE, NULL_DOUBLE, unknowns[0], unknowns[1]))
        return in_plane_verdict::fails;
    const vector P0 = ws->previous_points[0], P1 = ws->previous_points[1];
    if (REL__close_points(request_of(relation_data).relax_pvec, 0.5 * (P0 + P1))) return in_plane_verdict::passes;
    if (ws->derivative_order[0] == 1 && !REL__short_vector(ws->slots[0][1]))
        return flag == 0 || in_plane(P0, relation_data) ? in_plane_verdict::passes : in_plane_verdict::fails;
    return in_plane_verdict::undecided;
}

}  // namespace

// ---------------------------------------------------------------- orthogonal evaluators

REL_external REL_impl_parm_ortho_evals(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns,
                                       node** geometry, void* relation_data, int degree)
{
    return implicit_parm_ortho(ws, header, unknowns, geometry, relation_data, degree, implicit_kind::distance,
                               "REL_impl_parm_ortho_evals");
}

REL_external REL_bb_parm_ortho_evals(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns,
                                     node** geometry, void* relation_data, int degree)
{
    return implicit_parm_ortho(ws, header, unknowns, geometry, relation_data, degree, implicit_kind::blend_bound,
                               "REL_bb_parm_ortho_evals");
}

REL_external REL_parm_parm_ortho_evals(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns,
                                       node** geometry, void* relation_data, int degree)
{
    const int n = degree == REL_function ? 1 : 2;
    if (!evaluate_parametric(ws, unknowns, geometry, n, n, true, "REL_parm_parm_ortho_evals")) return REL_fail;
    const vector* s0 = ws->slots[0];
    const vector* s1 = ws->slots[1];
    const vector P0 = s0[0], P1 = s1[0];
    const vector D = request_of(relation_data).relax_pvec - 0.5 * (P0 + P1);
    const scaled_normal n0 = scaled_normal_of(s0, n, 1), n1 = scaled_normal_of(s1, n, 1);
    const vector T = cross(n0.N, n1.N);
    coincidence_residues(ws, header, P0, P1);
    ws->residues[3] = dot(T, D);
    if (degree == REL_function) return REL_proceed_normally;

    const vector derivatives[4] = {s0[at(n, 1, 0)], s0[at(n, 0, 1)], s1[at(n, 1, 0)], s1[at(n, 0, 1)]};
    const vector Tk[4] = {cross(n0.Nu, n1.N), cross(n0.Nv, n1.N), cross(n0.N, n1.Nu), cross(n0.N, n1.Nv)};
    double last[4];
    for (int j = 0; j < 4; ++j) last[j] = dot(Tk[j], D) - 0.5 * dot(T, derivatives[j]);
    write_coincidence_rows(ws, header, derivatives, last);
    return REL_proceed_normally;
}

REL_external REL_silh_parm_loose_evals(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns,
                                       node** geometry, void*, int degree)
{
    const int n = degree == REL_function ? 1 : 2;
    silhouette_point p{};
    if (!silhouette_start(&p, ws, header, unknowns, geometry, n, "REL_silh_parm_loose_evals")) return REL_fail;
    ws->residues[1] = 0.0;
    if (degree == REL_function) return REL_proceed_normally;
    const double gu = dot(p.sn.Nu, p.V), gv = dot(p.sn.Nv, p.V);
    const double row0[2] = {gu, gv};
    const double row1[2] = {gv, -gu};
    write_two_rows(ws, header, ws->slots[1][at(n, 1, 0)], ws->slots[1][at(n, 0, 1)], row0, row1);
    return REL_proceed_normally;
}

REL_external REL_silh_parm_ortho_evals(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns,
                                       node** geometry, void* relation_data, int degree)
{
    const int n = degree == REL_function ? 2 : 3;
    silhouette_point p{};
    if (!silhouette_start(&p, ws, header, unknowns, geometry, n, "REL_silh_parm_ortho_evals")) return REL_fail;
    const vector* s = ws->slots[1];
    const vector Su = s[at(n, 1, 0)], Sv = s[at(n, 0, 1)];
    const double gu = dot(p.sn.Nu, p.V), gv = dot(p.sn.Nv, p.V);
    // The direction of the silhouette through S: its parameter direction
    // (gv, -gu) is square to the gradient of r0.
    const vector T = gv * Su - gu * Sv;
    const vector SQ = p.S - request_of(relation_data).relax_pvec;
    ws->residues[1] = dot(T, SQ);
    if (degree == REL_function) return REL_proceed_normally;

    const vector Suu = s[at(n, 2, 0)], Suv = s[at(n, 1, 1)], Svv = s[at(n, 0, 2)];
    const bool finite = !from_infinity(geometry[0]);
    const double guu = dot(p.sn.Nuu, p.V) + (finite ? dot(p.sn.Nu, Su) : 0.0);
    const double guv = dot(p.sn.Nuv, p.V) + (finite ? dot(p.sn.Nv, Su) : 0.0);
    const double gvv = dot(p.sn.Nvv, p.V) + (finite ? dot(p.sn.Nv, Sv) : 0.0);
    const vector Tu = guv * Su + gv * Suu - guu * Sv - gu * Suv;
    const vector Tv = gvv * Su + gv * Suv - guv * Sv - gu * Svv;
    const double row0[2] = {gu, gv};
    const double row1[2] = {dot(Tu, SQ) + dot(T, Su), dot(Tv, SQ) + dot(T, Sv)};
    write_two_rows(ws, header, Su, Sv, row0, row1);
    return REL_proceed_normally;
}

// ---------------------------------------------------------------- in-plane evaluators

REL_external REL_impl_parm_in_plane_evals(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns,
                                          node** geometry, void* relation_data, int degree)
{
    return implicit_parm_in_plane(ws, header, unknowns, geometry, relation_data, degree, implicit_kind::distance,
                                  "REL_impl_parm_in_plane_evals");
}

REL_external REL_bb_parm_in_plane_evals(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns,
                                        node** geometry, void* relation_data, int degree)
{
    return implicit_parm_in_plane(ws, header, unknowns, geometry, relation_data, degree,
                                  implicit_kind::blend_bound, "REL_bb_parm_in_plane_evals");
}

REL_external REL_silh_parm_in_plane_evals(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns,
                                          node** geometry, void* relation_data, int degree)
{
    const int n = degree >= REL_function && degree <= REL_second ? degree + 1 : 1;
    silhouette_point p{};
    if (!silhouette_start(&p, ws, header, unknowns, geometry, n, "REL_silh_parm_in_plane_evals")) return REL_fail;
    const REL_su_est_s& request = request_of(relation_data);
    const vector N = request.plane_normal;
    ws->residues[1] = dot(p.S - request.relax_pvec, N);
    if (degree == REL_function) return REL_proceed_normally;

    const vector Su = ws->slots[1][at(n, 1, 0)], Sv = ws->slots[1][at(n, 0, 1)];
    const bool finite = !from_infinity(geometry[0]);
    const double row0[2] = {dot(p.sn.Nu, p.V) + (finite ? dot(p.sn.N, Su) : 0.0),
                            dot(p.sn.Nv, p.V) + (finite ? dot(p.sn.N, Sv) : 0.0)};
    const double row1[2] = {dot(N, Su), dot(N, Sv)};
    write_two_rows(ws, header, Su, Sv, row0, row1);
    return REL_proceed_normally;
}

REL_external REL_parm_parm_in_plane_evals(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns,
                                          node** geometry, void* relation_data, int degree)
{
    if (!evaluate_parametric(ws, unknowns, geometry, 1, 1, true, "REL_parm_parm_in_plane_evals")) return REL_fail;
    const vector* s0 = ws->slots[0];
    const vector* s1 = ws->slots[1];
    const REL_su_est_s& request = request_of(relation_data);
    const vector N = request.plane_normal;
    coincidence_residues(ws, header, s0[0], s1[0]);
    ws->residues[3] = dot(0.5 * (s0[0] + s1[0]) - request.relax_pvec, N);
    if (degree == REL_function) return REL_proceed_normally;

    const vector derivatives[4] = {s0[at(1, 1, 0)], s0[at(1, 0, 1)], s1[at(1, 1, 0)], s1[at(1, 0, 1)]};
    double last[4];
    for (int j = 0; j < 4; ++j) last[j] = 0.5 * dot(N, derivatives[j]);
    write_coincidence_rows(ws, header, derivatives, last);
    return REL_proceed_normally;
}

REL_external REL_parm_parm_bdry_evals(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns,
                                      node** geometry, void* relation_data, int degree)
{
    auto* data = static_cast<REL_bdry_rel_data*>(relation_data);
    const REL_external answer = data->callbacks->evals(ws, header, unknowns, geometry, data->relation_data, degree);
    // The last equation becomes: the held unknown does not move.
    const int last = header->equations - 1;
    ws->residues[last] = 0.0;
    REL__write_jacobian_row(ws, header, last, data->selector);
    return answer;
}

// ---------------------------------------------------------------- orthogonal checkers

bool REL_impl_parm_ortho_check(void*, void* second_output, int* result, double* unknowns, REL_gen_workspace* ws,
                               node** geometry, void* relation_data, int flag)
{
    return implicit_parm_ortho_check(second_output, result, unknowns, ws, geometry, relation_data, flag,
                                     "REL_impl_parm_ortho_check");
}

bool REL_bb_parm_ortho_check(void*, void* second_output, int* result, double* unknowns, REL_gen_workspace* ws,
                             node** geometry, void* relation_data, int flag)
{
    return implicit_parm_ortho_check(second_output, result, unknowns, ws, geometry, relation_data, flag,
                                     "REL_bb_parm_ortho_check");
}

bool REL_parm_parm_ortho_check(void*, void* second_output, int* result, double* unknowns, REL_gen_workspace* ws,
                               node** geometry, void* relation_data, int flag)
{
    constexpr const char* routine = "REL_parm_parm_ortho_check";
    svec* out = outputs_of(second_output);
    if (!points_agree(out, ws, geometry, unknowns[0], unknowns[1], unknowns[2], unknowns[3])) return false;
    const vector D = request_of(relation_data).relax_pvec - 0.5 * (ws->previous_points[0] + ws->previous_points[1]);
    if (REL__short_vector(D)) return true;
    if (flag == 0) return true;

    vector n0 = null_vector, n1 = null_vector;
    const int first = QSU_normal(&n0, &out[0], false);
    if (first == 2) {
        report_normal_failure(&out[0], routine);
        return fail_result(result);
    }
    if (first != 0 && first != 1) return false;
    switch (QSU_normal(&n1, &out[1], false)) {
    case 0:
        if (first == 1) return orthogonal_to(D, n1);
        {
            const vector T = cross(n0, n1);
            return REL__short_vector(T) || orthogonal_to(D, T);
        }
    case 1: return first == 1 || orthogonal_to(D, n0);
    case 2: report_normal_failure(&out[1], routine); return fail_result(result);
    default: return false;
    }
}

bool REL_silh_parm_loose_check(void*, void* second_output, int*, double* unknowns, REL_gen_workspace* ws,
                               node** geometry, void*, int)
{
    return silh_parm_check(second_output, unknowns, ws, geometry);
}

bool REL_silh_parm_ortho_check(void*, void* second_output, int*, double* unknowns, REL_gen_workspace* ws,
                               node** geometry, void*, int)
{
    return silh_parm_check(second_output, unknowns, ws, geometry);
}

// ---------------------------------------------------------------- in-plane checkers

bool REL_impl_parm_in_plane_check(void*, void* second_output, int* result, double* unknowns, REL_gen_workspace* ws,
                                  node** geometry, void* relation_data, int flag)
{
    svec* out = outputs_of(second_output);
    const in_plane_verdict start = implicit_in_plane_start(out, unknowns, ws, geometry, relation_data, flag);
    if (start != in_plane_verdict::undecided) return start == in_plane_verdict::passes;
    const vector P0 = ws->previous_points[0], P1 = ws->previous_points[1];
    char side = 0;
    double d = NULL_DOUBLE;
    if (QSU_distance(&side, &d, nullptr, nullptr, geometry[0], P1, 0, NULL_DOUBLE) != 0) {
        report("REL_impl_parm_in_plane_check", "Failure in QSU_distance");
        return fail_result(result);
    }
    return within_linear(d) && (flag == 0 || in_plane(P0, relation_data));
}

bool REL_bb_parm_in_plane_check(void*, void* second_output, int* result, double* unknowns, REL_gen_workspace* ws,
                                node** geometry, void* relation_data, int flag)
{
    constexpr const char* routine = "REL_bb_parm_in_plane_check";
    svec* out = outputs_of(second_output);
    const in_plane_verdict start = implicit_in_plane_start(out, unknowns, ws, geometry, relation_data, flag);
    if (start != in_plane_verdict::undecided) return start == in_plane_verdict::passes;
    const vector P0 = ws->previous_points[0], P1 = ws->previous_points[1];

    // The ball centre over P1 must lie at the other support's offset from it.
    double d = NULL_DOUBLE;
    vector n = null_vector;
    if (!usable_blend_bound(geometry[0]) || QSU_para_svec_dist(&d, &n, nullptr, &out[1], 1) != 1) {
        report(routine, "Failure in QSU_distance");
        return fail_result(result);
    }
    const auto* bound = reinterpret_cast<const BLEND_BOUND_s*>(geometry[0]);
    const auto* blend = reinterpret_cast<const BLENDED_EDGE_s*>(bound->blend);
    const int k = bound->boundary != 0 ? 1 : 0;
    const vector centre = P1 + blend->range[1 - k] * n;
    char side = 0;
    if (QSU_distance(&side, &d, nullptr, nullptr, blend->surface[k], centre, 0, NULL_DOUBLE) != 0) {
        report(routine, "Failure in QSU_distance");
        return fail_result(result);
    }
    return within_linear(d - blend->range[k]) && (flag == 0 || in_plane(P0, relation_data));
}

bool REL_silh_parm_in_plane_check(void*, void* second_output, int*, double* unknowns, REL_gen_workspace* ws,
                                  node** geometry, void* relation_data, int flag)
{
    svec* out = outputs_of(second_output);
    if (!points_agree(out, ws, geometry, NULL_DOUBLE, NULL_DOUBLE, unknowns[0], unknowns[1])) return false;
    const vector P1 = ws->previous_points[1];
    return on_silhouette(ws, geometry, P1) && (flag == 0 || in_plane(P1, relation_data));
}

bool REL_parm_parm_in_plane_check(void*, void* second_output, int*, double* unknowns, REL_gen_workspace* ws,
                                  node** geometry, void* relation_data, int flag)
{
    svec* out = outputs_of(second_output);
    if (!points_agree(out, ws, geometry, unknowns[0], unknowns[1], unknowns[2], unknowns[3])) return false;
    const vector M = 0.5 * (ws->previous_points[0] + ws->previous_points[1]);
    if (REL__close_points(request_of(relation_data).relax_pvec, M)) return true;
    return flag == 0 || in_plane(M, relation_data);
}
