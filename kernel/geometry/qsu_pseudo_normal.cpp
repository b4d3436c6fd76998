// Pseudo normals: a representative normal direction at a point where a
// surface has none (a cone's apex, the poles of a lemon or apple torus, a
// spun surface at an end of its profile, a side of a parametric or foreign
// surface collapsed to a point, a degenerate point of a B-surface).
//
// Analytic and generated kinds take a direction fixed by their definition;
// parametric, foreign and B-surface kinds the cross product of one first
// derivative taken at two points of the collapsed side, or the normal found
// a small step away from it.
//
// Invariants:
// - A found pseudo normal is a unit vector for the oriented surface (the
//   natural one reversed once for sense '-'); a "no" leaves the null vector,
//   which is never reversed.
// - A failed evaluation never enters a product: it answers no.
// - The walk off a foreign surface's side takes at most 1000 steps, each a
//   positive finite length.
// - The B-surface degeneracy cache is read and filled under lock 29.
#include "kernel/geometry/qsu.h"

#include "kernel/base/pth.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/qsu.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "QSU";
constexpr const char* file_label = "QSU_PSEUDO_NORMAL";
constexpr int degeneracy_lock = 29;  // "QSU_b_surface_degens"
constexpr int walk_step_limit = 1000;

int type_of(const node* n) { return n == nullptr ? 1 : DS_node_type(n); }

char sense_of(const node* surface) { return reinterpret_cast<const PLANE_s*>(surface)->sense; }

vector snapped(vector v)
{
    if (std::fabs(v.x) < RES_small) v.x = 0.0;
    if (std::fabs(v.y) < RES_small) v.y = 0.0;
    if (std::fabs(v.z) < RES_small) v.z = 0.0;
    return v;
}

double snapped_length_squared(vector v)
{
    const vector s = snapped(v);
    return dot(s, s);
}

bool coincide(vector a, vector b)
{
    if (vector_is_null(a) || vector_is_null(b)) return false;
    return snapped_length_squared(a - b) <= RES_linear_squared();
}

// Relative equality of a parameter with a target (1, `col_count` or
// `row_count`), and the low side.
bool relatively_at(double x, double n)
{
    if (x == NULL_DOUBLE) return false;
    return RES_equal_relative(x, n);
}

bool on_low_side(double x) { return x != NULL_DOUBLE && std::fabs(x) <= RES_relative; }

// A first derivative (orders (1, 0), (0, 1) or (1, 1)); false, reported,
// when the evaluation fails. Result 2 is a failure too unless the caller
// accepts it.
bool derivative(vector* out, const char* routine, int n_u, int n_v, double u, double v, node* surface,
                bool two_accepted = false)
{
    svec at{};
    vector d[4];
    const int r = QSU_svec_at_parms(&at, d, n_u, n_v, u, v, surface, false, false);
    if (r != 0 && !(two_accepted && r == 2)) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "QSU_svec_at_parms does not return success");
        *out = null_vector;
        return false;
    }
    *out = (n_u == 1 && n_v == 1) ? d[3] : d[1];
    return true;
}

bool get_Pu(vector* out, double u, double v, node* surface) { return derivative(out, "get_Pu", 1, 0, u, v, surface); }
bool get_Pv(vector* out, double u, double v, node* surface) { return derivative(out, "get_Pv", 0, 1, u, v, surface); }
bool get_Puv(vector* out, double u, double v, node* surface)
{
    return derivative(out, "get_Puv", 1, 1, u, v, surface);
}

// P_u or P_v at a quarter point of a B-surface's collapsed side, where an
// evaluation answering 2 still gives the first derivatives.
bool quarter_Pu(vector* out, double u, double v, node* surface)
{
    return derivative(out, "get_Pu", 1, 0, u, v, surface, true);
}
bool quarter_Pv(vector* out, double u, double v, node* surface)
{
    return derivative(out, "get_Pv", 0, 1, u, v, surface, true);
}

// One row of the side table: the derivative at two points of a side and
// the order of their product.
struct side_rule {
    bool along_u;  // P_u (true) or P_v
    double u1, v1, u2, v2;
    bool first_cross_second;
};

// The unit product of the rule, true when its length exceeds `RES_linear`.
bool side_product(vector* normal, const side_rule& rule, node* surface)
{
    vector a{}, b{};
    const bool ok = rule.along_u ? get_Pu(&a, rule.u1, rule.v1, surface) && get_Pu(&b, rule.u2, rule.v2, surface)
                                 : get_Pv(&a, rule.u1, rule.v1, surface) && get_Pv(&b, rule.u2, rule.v2, surface);
    if (!ok) {
        *normal = null_vector;
        return false;
    }
    const vector product = rule.first_cross_second ? cross(a, b) : cross(b, a);
    if (snapped_length_squared(product) <= RES_linear_squared()) {
        *normal = null_vector;
        return false;
    }
    *normal = MAT_normalise(product);
    return true;
}

bool parasurf_pseudo_normal(vector* normal, svec* s)
{
    (void)QSU_parameterise_svec(s);
    const QSU_side_flags sides = QSU_cps_degenerate_sides(reinterpret_cast<PARASURF_s*>(s->surface));
    const side_rule rules[4] = {{true, 0, 0.25, 0, 0.75, true},
                                {true, 1, 0.25, 1, 0.75, false},
                                {false, 0.25, 0, 0.75, 0, false},
                                {false, 0.25, 1, 0.75, 1, true}};
    const bool on[4] = {on_low_side(s->u), relatively_at(s->u, 1.0), on_low_side(s->v), relatively_at(s->v, 1.0)};
    for (int i = 0; i < 4; ++i)
        if (sides.side[i] && on[i]) return side_product(normal, rules[i], s->surface);
    *normal = null_vector;
    return false;
}

bool cps_pseudo_normal(vector* normal, svec* s)
{
    auto* cps = reinterpret_cast<CPS_s*>(s->surface);
    (void)QSU_parameterise_svec(s);
    const QSU_cps_collapsed_sides_t sides = QSU_cps_collapsed_sides(cps);
    const BEZIER_SURF_s* b = cps->bezier;
    if (b == nullptr) {
        *normal = null_vector;
        return false;
    }
    const double cols = b->col_count, rows = b->row_count;
    const double u = s->u, v = s->v;
    const bool u_low = on_low_side(u), u_high = relatively_at(u, cols);
    const bool v_low = on_low_side(v), v_high = relatively_at(v, rows);
    struct test {
        bool holds;
        side_rule rule;
    };
    const test tests[8] = {
        {sides.u_low && u_low, {true, 0, 0.25, 0, 0.75, true}},
        {sides.u_high && u_high, {true, cols, 0.25, cols, 0.75, false}},
        {sides.v_low && v_low, {false, 0.25, 0, 0.75, 0, false}},
        {sides.v_high && v_high, {false, 0.25, rows, 0.75, rows, true}},
        {sides.count[0] > 0 && u_low, {true, u, v + 0.25, u, v + 0.75, true}},
        {sides.count[1] > 0 && u_high, {true, u, v + 0.25, u, v + 0.75, false}},
        {sides.count[2] > 0 && v_low, {false, u + 0.25, v, u + 0.75, v, false}},
        {sides.count[3] > 0 && v_high, {false, u + 0.25, v, u + 0.75, v, true}},
    };
    for (const test& t : tests)
        if (t.holds) return side_product(normal, t.rule, s->surface);
    *normal = null_vector;
    return false;
}

// The first degenerate side of a foreign surface on which (u, v) lies: 0
// u = 0, 1 u = 1, 2 v = 0, 3 v = 1; -1 none.
int pe_side(double u, double v, node* surface)
{
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    const bool degenerate[4] = {space.u_start == QSU_degenerate, space.u_end == QSU_degenerate,
                                space.v_start == QSU_degenerate, space.v_end == QSU_degenerate};
    if (!degenerate[0] && !degenerate[1] && !degenerate[2] && !degenerate[3]) return -1;
    vector pu{}, pv{};
    if (!get_Pu(&pu, u, v, surface) || !get_Pv(&pv, u, v, surface)) return -1;
    const double lu = std::sqrt(dot(pu, pu)), lv = std::sqrt(dot(pv, pv));
    const double distance[4] = {std::fabs(u) * lu, std::fabs(1.0 - u) * lu, std::fabs(v) * lv,
                                std::fabs(1.0 - v) * lv};
    for (int i = 0; i < 4; ++i)
        if (degenerate[i] && distance[i] <= RES_linear()) return i;
    return -1;
}

bool pe_degenerate_side_normal(vector* normal, node* surface, double u, double v)
{
    const int side = pe_side(u, v, surface);
    *normal = null_vector;
    if (side < 0) return false;
    const side_rule rules[4] = {{true, 0, 0.25, 0, 0.75, true},
                                {true, 1, 0.25, 1, 0.75, false},
                                {false, 0.25, 0, 0.75, 0, false},
                                {false, 0.25, 1, 0.75, 1, true}};
    return side_product(normal, rules[side], surface);
}

bool pe_walk_off_side_normal(vector* normal, node* surface, double u, double v)
{
    *normal = null_vector;
    const int side = pe_side(u, v, surface);
    if (side < 0) return false;
    const bool across_u = side <= 1;
    const double sign = (side == 0 || side == 2) ? 1.0 : -1.0;
    const double tol = RES_linear();
    double walked = 0.0;
    for (int step = 0; step < walk_step_limit; ++step) {
        vector pu{}, pv{};
        if (!get_Pu(&pu, u, v, surface) || !get_Pv(&pv, u, v, surface)) return false;
        const vector n = cross(pu, pv);
        if (snapped_length_squared(n) > tol * tol) {
            *normal = MAT_normalise(n);
            return true;
        }
        vector puv{};
        if (!get_Puv(&puv, u, v, surface)) return false;
        double h;
        if (snapped_length_squared(puv) > tol * tol) {
            h = tol / std::sqrt(dot(puv, puv));
        } else {
            vector d{};
            if (!(across_u ? get_Pu(&d, u, v, surface) : get_Pv(&d, u, v, surface))) return false;
            h = snapped_length_squared(d) > tol * tol ? tol / std::sqrt(dot(d, d)) : tol;
        }
        // A step that vanishes or is not finite never gets off the side.
        if (!(h > 0.0) || !std::isfinite(h)) return false;
        if (across_u)
            u += sign * h;
        else
            v += sign * h;
        walked += h;
        if (walked >= 0.5) return false;
    }
    return false;
}

bool pe_nearby_normal(vector* normal, svec* s)
{
    *normal = null_vector;
    double u = s->u, v = s->v;
    if (u == NULL_DOUBLE || v == NULL_DOUBLE) return false;
    const double su = u > 0.5 ? -1.0 : 1.0, sv = v > 0.5 ? -1.0 : 1.0;
    const double tol = RES_linear();
    for (int trial = 0; trial < 5; ++trial) {
        svec at{};
        vector d[3];
        const int r = QSU_svec_at_parms(&at, d, 1, 1, u, v, s->surface, true, false);
        if (r != 0 && r != 2) return false;
        const vector n = cross(d[1], d[2]);
        if (std::sqrt(dot(n, n)) > RES_angular()) {
            *normal = MAT_normalise(n);
            return true;
        }
        u += su * 10.0 * tol / (std::sqrt(dot(d[1], d[1])) + 1000.0 * tol);
        v += sv * 10.0 * tol / (std::sqrt(dot(d[2], d[2])) + 1000.0 * tol);
    }
    return false;
}

bool b_surface_pseudo_normal(vector* normal, svec* s)
{
    auto* b = reinterpret_cast<B_SURFACE_s*>(s->surface);
    *normal = null_vector;
    {
        PTH_lock_scope lock(degeneracy_lock, module_name, "b_surface_pseudo_normal");
        SURFACE_DATA_s* data = b->data != nullptr ? b->data : QSU_b_surf_init_data(b);
        if (data->degeneracy_status == '?') QSU_free_degeneracies(QSU_degeneracy_list(s->surface));
        int guard = 0;
        for (SU_DEGENERACY_s* d = data->degeneracy; d != nullptr && guard < 4096; d = d->next, ++guard) {
            if (vector_is_null(d->pvec) || vector_is_null(d->normal)) continue;
            if (!coincide(d->pvec, s->pvec)) continue;
            // The cache holds the natural normal (the oriented one of the
            // degeneracy list, flipped back for sense '-'); the common end
            // orients it.
            *normal = d->normal;
            return true;
        }
    }
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, s->surface);
    if (QSU_parameterise_svec(s) == 2) return false;
    svec at{};
    vector d[3];
    const int r = QSU_svec_at_parms(&at, d, 1, 1, s->u, s->v, s->surface, true, false);
    if (r != 0 && r != 2) return false;
    const double tol = RES_linear();
    const double lu = std::sqrt(dot(d[1], d[1])), lv = std::sqrt(dot(d[2], d[2]));
    vector product{};
    if (lu <= tol && lv > tol) {
        const double w = space.u.high - space.u.low;
        vector a{}, c{};
        if (!quarter_Pv(&a, space.u.low + 0.25 * w, s->v, s->surface)) return false;
        if (!quarter_Pv(&c, space.u.low + 0.75 * w, s->v, s->surface)) return false;
        product = cross(a, c);
        if (std::fabs(space.v.low - s->v) <= RES_angular()) product = -product;
    } else if (lv <= tol && lu > tol) {
        const double w = space.v.high - space.v.low;
        vector a{}, c{};
        if (!quarter_Pu(&a, s->u, space.v.low + 0.25 * w, s->surface)) return false;
        if (!quarter_Pu(&c, s->u, space.v.low + 0.75 * w, s->surface)) return false;
        product = cross(a, c);
        if (std::fabs(space.u.high - s->u) <= RES_angular()) product = -product;
    } else {
        return false;
    }
    const vector unit = MAT_normalise_scaled(product);
    if (snapped_length_squared(unit) <= tol * tol) return false;
    *normal = unit;
    return true;
}

bool spun_pseudo_normal(vector* normal, svec* s)
{
    auto* spun = reinterpret_cast<SPUN_SURF_s*>(s->surface);
    cvec start{}, end{};
    CNS_spun_profile_bcurve(&start, &end, spun);
    const double profile_sense = reinterpret_cast<const LINE_s*>(spun->profile)->sense == '+' ? 1.0 : -1.0;
    const bool at_start = coincide(s->pvec, start.pvec);
    const bool at_end = coincide(s->pvec, end.pvec);
    if (at_start && at_end) return false;
    if (at_start) {
        *normal = profile_sense * spun->axis;
        return true;
    }
    if (at_end) {
        *normal = -profile_sense * spun->axis;
        return true;
    }
    ERR_report(module_name, file_label, "QSU_pseudo_normal", ERR_mild_internal, 0,
               "Function called with unexpected svec on spun surface");
    return false;
}

}  // namespace

bool QSU_pseudo_normal(vector* normal, svec* s)
{
    *normal = null_vector;
    node* surface = s->surface;
    bool found = false;
    switch (type_of(surface)) {
    case CONE_nt:
        *normal = -reinterpret_cast<CONE_s*>(surface)->axis;
        found = true;
        break;
    case TORUS_nt: {
        auto* t = reinterpret_cast<TORUS_s*>(surface);
        const double R = std::fabs(t->major_radius), r = std::fabs(t->minor_radius);
        if (R < r && r - R > RES_linear()) {
            *normal = MAT_normalise(s->pvec - t->centre);
            found = true;
        }
        break;
    }
    case SPUN_SURF_nt:
        found = spun_pseudo_normal(normal, s);
        break;
    case PARASURF_nt:
        found = parasurf_pseudo_normal(normal, s);
        break;
    case CPS_nt:
        found = cps_pseudo_normal(normal, s);
        break;
    case PE_SURF_nt:
        (void)QSU_parameterise_svec(s);
        found = pe_degenerate_side_normal(normal, surface, s->u, s->v) ||
                pe_walk_off_side_normal(normal, surface, s->u, s->v) || pe_nearby_normal(normal, s);
        break;
    case B_SURFACE_nt:
        found = b_surface_pseudo_normal(normal, s);
        break;
    default:
        break;
    }
    if (!found) {
        *normal = null_vector;
        return false;
    }
    if (sense_of(surface) == '-') *normal = -*normal;
    return true;
}
