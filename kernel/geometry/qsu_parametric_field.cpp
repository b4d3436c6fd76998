// Field of parametric surfaces: the signed distance of a point from a
// surface without a closed-form equation, with its gradient and Hessian,
// measured from a foot point S(u, v) on the surface.
//
// The foot point is found by relaxation (`QSU__parametric_distance`, held
// inside the natural parameter box), by the general solver's orthogonal
// projection (`QSU__parametric_function`), or given by the caller
// (`QSU_para_svec_dist`). At a regular foot the distance runs along the
// natural unit normal unit(Su x Sv) and the Hessian comes from the
// Weingarten equations; at a foot held on the boundary it is Euclidean; at
// a singular foot the normal comes from the normal enquiries.
// Invariants: nothing here applies the surface's sense except
// `QSU_para_svec_dist`; every enquiry runs at the session linear precision
// and puts the caller's `RES_linear` back on every exit, an unwind
// included (`RES_linear_scope`); a Hessian that cannot be formed is never
// reported as given.
#include "kernel/geometry/qsu.h"

#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <cmath>

namespace {

constexpr const char* module_name = "QSU";
constexpr const char* file_label = "QSU_PARAMETRIC_FIELD";
constexpr double overflow_ratio = 1e36;

int type_of(const node* n) { return n == nullptr ? 0 : DS_node_type(n); }

char sense_of(const node* surface) { return reinterpret_cast<const PLANE_s*>(surface)->sense; }

vector snapped(vector v)
{
    if (std::fabs(v.x) < RES_small) v.x = 0.0;
    if (std::fabs(v.y) < RES_small) v.y = 0.0;
    if (std::fabs(v.z) < RES_small) v.z = 0.0;
    return v;
}

double norm(vector v) { return std::sqrt(dot(v, v)); }

// The entries of a triangular derivative array of side n.
struct triangle {
    const vector* d;
    int n;
    const vector& S() const { return d[0]; }
    const vector& Su() const { return d[1]; }
    const vector& Sv() const { return d[n + 1]; }
    const vector& Suu() const { return d[2]; }  // n = 2 only
    const vector& Suv() const { return d[4]; }
    const vector& Svv() const { return d[5]; }
};

struct forms {
    double E, F, G, L, M, N;
};

// q = numerator / denominator unless that could overflow.
bool guarded_quotient(vector* q, vector numerator, double denominator)
{
    if (std::fabs(denominator) < 1.0 && norm(numerator) > overflow_ratio * std::fabs(denominator)) return false;
    *q = (1.0 / denominator) * numerator;
    return true;
}

// With effective order e: 0 when order is 0, else the derivative order.
int effective_order(int order) { return order == 0 ? 0 : (order == 2 ? 2 : 1); }
int derivative_order(int order) { return order == 2 ? 2 : 1; }

void hessian_from(double* hessian, vector a, vector ga, vector b, vector gb)
{
    const double av[3] = {a.x, a.y, a.z}, bv[3] = {b.x, b.y, b.z};
    const double gav[3] = {ga.x, ga.y, ga.z}, gbv[3] = {gb.x, gb.y, gb.z};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) hessian[3 * i + j] = av[i] * gav[j] + bv[i] * gbv[j];
}

}  // namespace

// True when the foot point is singular for the field: a first derivative
// shorter than the session precision, or (PE surfaces apart) derivatives
// parallel within the angular precision.
static bool QSU__derivs_singular(vector su, vector sv, node* surface, double u, double v)
{
    const double l = RES_session_linear();
    const double alpha = RES_angular();
    const vector a = snapped(su);
    bool singular = dot(a, a) <= l * l;
    vector b{};
    if (!singular) {
        b = snapped(sv);
        singular = dot(b, b) <= l * l;
    }
    if (type_of(surface) != PE_SURF_nt) {
        if (singular) return true;
        const vector c = snapped(cross(a, b));
        return dot(c, c) <= alpha * alpha * dot(a, a) * dot(b, b);
    }
    auto near_unit_end = [l](double p) { return std::fabs(p) <= l || std::fabs(p - 1.0) <= l; };
    if (u != NULL_DOUBLE && v != NULL_DOUBLE && near_unit_end(u) && near_unit_end(v)) {
        const vector c = cross(su, sv);
        return singular || dot(c, c) < 1e-12;
    }
    return singular;
}

static forms QSU__fundamental_forms(const triangle& t, vector n)
{
    return {dot(t.Su(), t.Su()), dot(t.Su(), t.Sv()), dot(t.Sv(), t.Sv()),
            dot(n, t.Suu()),     dot(n, t.Suv()),     dot(n, t.Svv())};
}

// The gradients of the foot parameters with respect to the point, at
// signed distance d along the normal.
static bool QSU__foot_parm_gradients(vector* grad_u, vector* grad_v, const forms& f, double d, const triangle& t)
{
    const double a = f.E - d * f.L, b = f.F - d * f.M, c = f.G - d * f.N;
    const double det = a * c - b * b;
    const vector nu = c * t.Su() - b * t.Sv();
    const vector nv = a * t.Sv() - b * t.Su();
    if (std::fabs(det) < 1.0 &&
        (norm(nu) > overflow_ratio * std::fabs(det) || norm(nv) > overflow_ratio * std::fabs(det)))
        return false;
    *grad_u = (1.0 / det) * nu;
    *grad_v = (1.0 / det) * nv;
    return true;
}

// The derivatives of the unit normal along u and v.
static bool QSU__weingarten_derivs(vector* nu, vector* nv, const forms& f, const triangle& t)
{
    const double w = f.E * f.G - f.F * f.F;
    const vector a = (f.F * f.M - f.G * f.L) * t.Su() + (f.F * f.L - f.E * f.M) * t.Sv();
    const vector b = (f.F * f.N - f.G * f.M) * t.Su() + (f.F * f.M - f.E * f.N) * t.Sv();
    if (std::fabs(w) < 1.0 && (norm(a) > overflow_ratio * std::fabs(w) || norm(b) > overflow_ratio * std::fabs(w)))
        return false;
    *nu = (1.0 / w) * a;
    *nv = (1.0 / w) * b;
    return true;
}

// The field at a regular foot point; false when the Hessian could not be
// formed (what was already written stays written).
static bool QSU__normal_distance(double* distance, vector* gradient, double* hessian, const triangle& t, vector p,
                                 int effective)
{
    const vector n = MAT_normalise(cross(t.Su(), t.Sv()));
    const double d = dot(n, p - t.S());
    *distance = d;
    if (effective >= 1) *gradient = n;
    if (effective < 2) return true;
    const forms f = QSU__fundamental_forms(t, n);
    vector gu{}, gv{}, nu{}, nv{};
    if (!QSU__foot_parm_gradients(&gu, &gv, f, d, t)) return false;
    if (!QSU__weingarten_derivs(&nu, &nv, f, t)) return false;
    hessian_from(hessian, nu, gu, nv, gv);
    return true;
}

// The field at a foot held on the parameter boundary: Euclidean distance
// with the sign of the normal side. Answers the effective order reached: a
// Hessian whose parameter gradients cannot be formed is not written and the
// answer is then 1.
static int QSU__boundary_distance(double* distance, vector* gradient, double* hessian, const triangle& t, vector p,
                                  int effective)
{
    const vector n = MAT_normalise(cross(t.Su(), t.Sv()));
    const vector r = p - t.S();
    double d = norm(r);
    if (dot(n, r) < 0.0) d = -d;
    *distance = d;
    if (effective == 0) return 0;
    const vector g = std::fabs(d) > RES_linear() ? (1.0 / d) * r : n;
    *gradient = g;
    if (effective < 2) return 1;

    const forms f = QSU__fundamental_forms(t, n);
    const bool held_u = std::fabs(dot(MAT_normalise(t.Su()), r)) > RES_linear();
    const bool held_v = std::fabs(dot(MAT_normalise(t.Sv()), r)) > RES_linear();
    vector gu{0, 0, 0}, gv{0, 0, 0};
    if (held_u && !held_v) {
        if (!guarded_quotient(&gv, t.Sv(), f.G - dot(t.Svv(), r))) return 1;
    } else if (held_v && !held_u) {
        if (!guarded_quotient(&gu, t.Su(), f.E - dot(t.Suu(), r))) return 1;
    } else if (!held_u && !held_v) {
        if (!QSU__foot_parm_gradients(&gu, &gv, f, d, t)) return 1;
    }
    const double su[3] = {t.Su().x, t.Su().y, t.Su().z}, sv[3] = {t.Sv().x, t.Sv().y, t.Sv().z};
    const double gua[3] = {gu.x, gu.y, gu.z}, gva[3] = {gv.x, gv.y, gv.z}, ga[3] = {g.x, g.y, g.z};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            hessian[3 * i + j] = ((i == j ? 1.0 : 0.0) - su[i] * gua[j] - sv[i] * gva[j] - ga[i] * ga[j]) / d;
    return 2;
}

// Euclidean distance from a foot on a degeneracy, signed by the natural
// normal there, with a gradient; 3 when no normal is found.
static int QSU__degenerate_distance(double* distance, vector* gradient, svec* foot, vector p, int effective)
{
    vector n{};
    (void)QSU_normal(&n, foot, false);
    if (vector_is_null(n)) return 3;
    const vector r = p - foot->pvec;
    double d = norm(r);
    if (dot(r, n) < 0.0) d = -d;
    *distance = d;
    if (effective == 0) return 0;
    *gradient = std::fabs(d) > RES_linear() ? (1.0 / d) * r : n;
    return 1;
}

// Euclidean distance from an isolated singular foot, signed by its pseudo
// normal (or normal); never a gradient.
static int QSU__singular_distance(double* distance, svec* foot, vector p)
{
    vector n = null_vector;
    if (foot->u != NULL_DOUBLE && QSU_pseudo_normal(&n, foot)) {
        if (sense_of(foot->surface) == '-' && !vector_is_null(n)) n = -n;
    } else {
        (void)QSU_normal(&n, foot, false);
    }
    if (vector_is_null(n)) return 3;
    const vector r = p - foot->pvec;
    double d = norm(r);
    if (dot(r, n) < 0.0) d = -d;
    *distance = d;
    return 0;
}

static int singular_foot(double* distance, vector* gradient, svec* foot, vector p, int effective)
{
    if (QSU_svec_is_singular(foot) == 2) return QSU__degenerate_distance(distance, gradient, foot, p, effective);
    return QSU__singular_distance(distance, foot, p);
}

int QSU__svec_dist_from_derivs(double* distance, vector* gradient, double* hessian, svec* s, const vector* derivs,
                               int n, int order)
{
    const triangle t{derivs, n};
    if (vector_is_null(s->pvec)) s->pvec = t.S();
    const int effective = effective_order(order);
    if (!QSU__derivs_singular(t.Su(), t.Sv(), s->surface, s->u, s->v) &&
        QSU__normal_distance(distance, gradient, hessian, t, s->pvec, effective))
        return order;
    svec foot{s->surface, t.S(), s->u, s->v};
    return singular_foot(distance, gradient, &foot, s->pvec, effective);
}

int QSU_para_svec_dist(double* distance, vector* gradient, double* hessian, svec* s, int order)
{
    RES_linear_scope precision(RES_session_linear());
    (void)QSU_parameterise_svec(s);
    const int n = derivative_order(order);
    vector d[6];
    svec at{};
    const int evaluated = QSU_svec_at_parms(&at, d, n, n, s->u, s->v, s->surface, true, false);
    if (evaluated != 0 && evaluated != 2) {
        ERR_report(module_name, file_label, "QSU_para_svec_dist", ERR_mild_internal, 0,
                   "Failure in QSU_svec_at_parms\n");
        return 3;
    }
    const int result = QSU__svec_dist_from_derivs(distance, gradient, hessian, s, d, n, order);
    if (sense_of(s->surface) == '-' && result != 3) {
        *distance = -*distance;
        if (result >= 1) *gradient = -*gradient;
        if (result == 2)
            for (int k = 0; k < 9; ++k) hessian[k] = -hessian[k];
    }
    return result;
}

// Steps 3 to 5 shared by the distance and the function: the field at the
// relaxed foot, with the boundary case when `boundary_status` allows it.
static int field_at_foot(double* distance, vector* gradient, double* hessian, svec* foot, vector p, int order,
                         bool hit_boundary, const char* routine, const char* failure_text)
{
    const int n = derivative_order(order);
    const int effective = effective_order(order);
    vector d[6];
    svec at{};
    const int evaluated = QSU_svec_at_parms(&at, d, n, n, foot->u, foot->v, foot->surface, true, false);
    if (evaluated != 0 && evaluated != 2) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, failure_text);
        return 3;
    }
    const triangle t{d, n};
    svec singular{foot->surface, t.S(), foot->u, foot->v};
    if (QSU__derivs_singular(t.Su(), t.Sv(), foot->surface, foot->u, foot->v))
        return singular_foot(distance, gradient, &singular, p, effective);
    const vector gap = snapped(t.S() - p);
    const double l = RES_session_linear();
    const bool on_surface = dot(gap, gap) <= l * l;
    if (hit_boundary && !on_surface) {
        const int reached = QSU__boundary_distance(distance, gradient, hessian, t, p, effective);
        return effective == 0 ? order : (reached < effective ? reached : order);
    }
    if (QSU__normal_distance(distance, gradient, hessian, t, p, effective)) return order;
    return singular_foot(distance, gradient, &singular, p, effective);
}

// Relaxation onto a surface runs on over the linear extension of a bounded
// direction, as its other callers need; the distance is to the surface
// within its natural box. A foot left beyond a bounded end is sought again
// on the natural box from the nearest point of that box, and is then held
// on the edge it reaches (status hit boundary): beyond a corner, the
// corner. Periodic directions have no edge, and relaxation already stops at
// a degenerate or closed end. False when the foot was inside.
static bool QSU__foot_in_natural_box(svec* foot, int* status, vector p)
{
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, foot->surface);
    double u = foot->u, v = foot->v;
    bool outside = false;
    auto pull = [&outside](double* t, int start, int end, interval natural) {
        const double low = start == QSU_bounded ? natural.low : NULL_DOUBLE;
        const double high = end == QSU_bounded ? natural.high : NULL_DOUBLE;
        if (REL_clamp_parm(t, low, high)) outside = true;
    };
    pull(&u, space.u_start, space.u_end, space.u);
    pull(&v, space.v_start, space.v_end, space.v);
    if (!outside) return false;

    REL_su_est_s estimate{};
    REL_init_su_est(&estimate, foot->surface, p, null_vector, u, v, null_vector, false);
    svec found{};
    int code = REL_su_fail;
    if (REL__gen_su(&found, &code, REL_orthogonal, nullptr, &estimate, true) && found.u != NULL_DOUBLE &&
        found.v != NULL_DOUBLE) {
        *foot = found;
        *status = code;
        return true;
    }
    // The solve along the edge failed: the nearest point of the box.
    *foot = {foot->surface, null_vector, u, v};
    *status = REL_su_hit_boundary;
    return true;
}

int QSU__parametric_distance(double* distance, vector* gradient, double* hessian, node* surface, vector p,
                             int order, double offset, double u_hint, double v_hint)
{
    RES_linear_scope precision(RES_session_linear());
    REL_su_est_s estimate{};
    svec hinted{};
    if (u_hint != NULL_DOUBLE && v_hint != NULL_DOUBLE &&
        QSU_svec_at_parms(&hinted, nullptr, 0, 0, u_hint, v_hint, surface, false, false) == 0) {
        REL_est_parms_near_svec(&estimate, &hinted, p - hinted.pvec);
    } else {
        REL_est_parms_on_surface(&estimate, surface, p, 0, offset);
    }
    svec foot{};
    int status = REL_su_fail;
    if (!REL_to_surface(&foot, &status, 1, &estimate)) return 3;
    if (QSU_parameterise_svec(&foot) != 0) return 3;
    (void)QSU__foot_in_natural_box(&foot, &status, p);
    return field_at_foot(distance, gradient, hessian, &foot, p, order, status == REL_su_hit_boundary,
                         "QSU__parametric_distance", "Failure in QSU_svec_at_parms\n");
}

int QSU__parametric_function(double* value, vector* gradient, double* hessian, node* surface, vector p, int order,
                             double offset)
{
    RES_linear_scope precision(RES_session_linear());
    REL_eval_set external{};
    REL_gen_header header{};
    REL_gen_workspace work{};
    REL_gen_setup_external(&external, &header, REL_rel_su_ortho);
    REL_init_gen_workspace(&work);

    REL_su_est_s estimate{};
    double u = NULL_DOUBLE, v = NULL_DOUBLE;
    auto composite_estimate = [&](node* on, node* for_surface) {
        if (type_of(on) == PARASURF_nt) {
            const auto* patch = reinterpret_cast<PARASURF_s*>(on);
            REL_est_parms_on_parasurf(&u, &v, p, reinterpret_cast<node*>(patch->cps), patch->col, patch->row);
        } else if (type_of(on) == CPS_nt) {
            REL_est_parms_on_cps(&u, &v, p, on);
        } else {
            REL_est_parms_on_pe_surf(&u, &v, p, on);
        }
        REL_init_su_est(&estimate, for_surface, p, null_vector, u, v, null_vector, false);
    };
    switch (type_of(surface)) {
    case PARASURF_nt:
    case CPS_nt:
    case PE_SURF_nt: composite_estimate(surface, surface); break;
    case SWEPT_SURF_nt:
    case SPUN_SURF_nt:
    case B_SURFACE_nt: REL_est_parms_on_surface(&estimate, surface, p, 0, offset); break;
    case OFFSET_SURF_nt: {
        node* under = reinterpret_cast<OFFSET_SURF_s*>(surface)->surface;
        const int kind = type_of(under);
        if (kind == PARASURF_nt || kind == CPS_nt) {
            composite_estimate(under, surface);
            break;
        }
        if (kind == SWEPT_SURF_nt || kind == SPUN_SURF_nt || kind == B_SURFACE_nt) {
            REL_est_parms_on_surface(&estimate, surface, p, 0, offset);
            break;
        }
        [[fallthrough]];
    }
    default:
        ERR_report(module_name, file_label, "QSU__parametric_function", ERR_severe, 0,
                   "Unexpected surface type $node", surface);
        return 3;
    }
    u = estimate.parms[0];
    v = estimate.parms[1];

    REL_su_parm_data data{};
    node* surfaces[1] = {surface};
    const double start[2] = {u, v};
    REL_init_su_parm_data(&data, start, nullptr, 0, 2, surfaces, false, false, true);
    int status = REL_gen_fail;
    double unknowns[2] = {u, v};
    svec found{}; // the solver's checks write the point they accept here
    REL_general(nullptr, &found, &status, unknowns, &work, &header, start, surfaces, &data, &estimate, &external, 0,
                20, false);
    if (status != REL_gen_converged_normally) return 3;
    svec foot{surface, null_vector, unknowns[0], unknowns[1]};
    return field_at_foot(value, gradient, hessian, &foot, p, order, false, "QSU__parametric_function",
                         "Failure in QSU_svec_at_parms");
}

// The field along which a blend moves a point of one of its support
// surfaces towards its ball centre: the unit normal of the support surface
// with its sense (the gradient of the signed distance measured from the
// foot at the svec's (u, v)) and, at order 2, its derivative matrix there
// (the distance's Hessian). Answers 1 with the direction, 2 with the
// matrix as well, 0 at an isolated singular foot (no direction), 3 when
// the surface cannot be evaluated, 4 for a request without a surface or a
// point, or of an order other than 1 or 2.
int QSU_parametric_field(vector* direction, double* matrix, svec* s, vector p, int order)
{
    *direction = null_vector;
    if (s == nullptr || s->surface == nullptr || vector_is_null(p) || (order != 1 && order != 2)) return 4;
    svec at{s->surface, p, s->u, s->v};
    double distance = NULL_DOUBLE;
    vector gradient = null_vector;
    double hessian[9];
    const int reached = QSU_para_svec_dist(&distance, &gradient, order == 2 ? hessian : nullptr, &at, order);
    if (reached == 1 || reached == 2) *direction = gradient;
    if (reached == 2 && matrix != nullptr)
        for (int k = 0; k < 9; ++k) matrix[k] = hessian[k];
    return reached;
}
