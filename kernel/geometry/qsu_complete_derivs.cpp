// Numerical completion of surface derivatives: the entries of orders up to
// (2, 2) that a surface kind leaves null in a derivative array are
// replaced by finite differences of further evaluations of the same
// surface.
//
// Invariants:
// - an entry that is not null is never touched, and an array without null
//   entries costs no evaluation at all;
// - the step and the difference type are chosen once per array, at its
//   first null entry, and shared by every entry;
// - the samplers never ask for completion, so completion does not recurse;
// - a failed sample leaves its entry null; nothing is reported here.
#include "kernel/geometry/qsu.h"

#include "kernel/maths/bge.h"
#include "kernel/maths/qsu.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>


namespace {

int type_of(const node* n) { return n == nullptr ? 1 : DS_node_type(n); }

// Difference types: which neighbours of (u, v) are sampled.
constexpr int central = 0;
constexpr int forward_both = 1;
constexpr int backward_both = 2;
constexpr int backward_u_forward_v = 3;
constexpr int forward_u_backward_v = 4;

// The u side (+1 forward, -1 backward) and v side of a one-sided type.
int u_side(int type) { return type == forward_both || type == forward_u_backward_v ? 1 : -1; }
int v_side(int type) { return type == forward_both || type == backward_u_forward_v ? 1 : -1; }

using sampler = vector (*)(vector* out, double u, double v, node* surface, int type);

// x - y, set to 0 where the two agree to the relative tie threshold, so
// that rounding noise of equal samples does not become a derivative.
double cancelling_difference(double x, double y)
{
    const double ax = std::fabs(x), ay = std::fabs(y);
    if (ax > ay) return std::fabs(1.0 - y / x) > RES_relative ? x - y : 0.0;
    if (ax < ay) return std::fabs(1.0 - x / y) > RES_relative ? x - y : 0.0;
    return x != y ? x - y : 0.0;
}

vector minus(vector a, vector b)
{
    return {cancelling_difference(a.x, b.x), cancelling_difference(a.y, b.y), cancelling_difference(a.z, b.z)};
}

vector plus(vector a, vector b) { return minus(a, -b); }

bool any_null(std::initializer_list<vector> samples)
{
    for (const vector& s : samples)
        if (vector_is_null(s)) return true;
    return false;
}

// Evaluates at (u, v) with orders (n_u, n_v), one-sidedly for types 1 to 4;
// entry `entry` of the array, or null on any non-zero status.
vector sample(double u, double v, node* surface, int type, int n_u, int n_v, int entry)
{
    vector d[3] = {null_vector, null_vector, null_vector};
    svec s{};
    int status;
    vector* array = n_u == 0 && n_v == 0 ? nullptr : d;
    switch (type) {
    case forward_both: status = QSU_handed_svec_at_parms(&s, array, n_u, n_v, u, v, surface, false, true, true); break;
    case backward_both: status = QSU_handed_svec_at_parms(&s, array, n_u, n_v, u, v, surface, false, false, false); break;
    case backward_u_forward_v:
        status = QSU_handed_svec_at_parms(&s, array, n_u, n_v, u, v, surface, false, false, true);
        break;
    case forward_u_backward_v:
        status = QSU_handed_svec_at_parms(&s, array, n_u, n_v, u, v, surface, false, true, false);
        break;
    default: status = QSU_svec_at_parms(&s, array, n_u, n_v, u, v, surface, false, false); break;
    }
    if (status != 0) return null_vector;
    return array == nullptr ? s.pvec : d[entry];
}


// The surface point, the second u derivative and the second v derivative
// at (u, v) with the hands of the difference type; null on failure.
vector QSU__fd_point(vector* out, double u, double v, node* surface, int type)
{
    return *out = sample(u, v, surface, type, 0, 0, 0);
}

vector QSU__fd_d2u(vector* out, double u, double v, node* surface, int type)
{
    return *out = sample(u, v, surface, type, 2, 0, 2);
}

vector QSU__fd_d2v(vector* out, double u, double v, node* surface, int type)
{
    return *out = sample(u, v, surface, type, 0, 2, 2);
}


// First difference along one direction (du, dv one of (1, 0), (0, 1)).
vector first_difference(vector* out, double u, double v, node* surface, sampler f, double h, int type, bool in_u)
{
    *out = null_vector;
    if (type < central || type > forward_u_backward_v) return *out;
    const double du = in_u ? h : 0.0, dv = in_u ? 0.0 : h;
    vector a, b;
    double divisor = h;
    if (type == central) {
        f(&a, u + du, v + dv, surface, type);
        f(&b, u - du, v - dv, surface, type);
        divisor = 2.0 * h;
    } else if ((in_u ? u_side(type) : v_side(type)) < 0) {
        f(&a, u, v, surface, type);
        f(&b, u - du, v - dv, surface, type);
    } else {
        f(&a, u + du, v + dv, surface, type);
        f(&b, u, v, surface, type);
    }
    if (any_null({a, b})) return *out;
    return *out = (1.0 / divisor) * minus(a, b);
}

vector second_difference(vector* out, double u, double v, node* surface, sampler f, double h, int type, bool in_u)
{
    *out = null_vector;
    if (type < central || type > forward_u_backward_v) return *out;
    const double du = in_u ? h : 0.0, dv = in_u ? 0.0 : h;
    vector p0, p1, p2;
    f(&p0, u, v, surface, type);
    if (type == central) {
        f(&p1, u + du, v + dv, surface, type);
        f(&p2, u - du, v - dv, surface, type);
        if (any_null({p0, p1, p2})) return *out;
        return *out = (1.0 / (h * h)) * minus(plus(p1, p2), 2.0 * p0);
    }
    const double side = (in_u ? u_side(type) : v_side(type));
    f(&p1, u + side * du, v + side * dv, surface, type);
    f(&p2, u + 2.0 * side * du, v + 2.0 * side * dv, surface, type);
    if (any_null({p0, p1, p2})) return *out;
    return *out = (-1.0 / (h * h)) * minus(minus(2.0 * p1, p0), p2);
}


vector QSU__fd_first_u(vector* out, double u, double v, node* surface, sampler f, double h, int type)
{
    return first_difference(out, u, v, surface, f, h, type, true);
}

vector QSU__fd_first_v(vector* out, double u, double v, node* surface, sampler f, double h, int type)
{
    return first_difference(out, u, v, surface, f, h, type, false);
}

vector QSU__fd_second_u(vector* out, double u, double v, node* surface, sampler f, double h, int type)
{
    return second_difference(out, u, v, surface, f, h, type, true);
}

vector QSU__fd_second_v(vector* out, double u, double v, node* surface, sampler f, double h, int type)
{
    return second_difference(out, u, v, surface, f, h, type, false);
}

vector QSU__fd_mixed_uv(vector* out, double u, double v, node* surface, sampler f, double h, int type)
{
    *out = null_vector;
    if (type < central || type > forward_u_backward_v) return *out;
    if (type == central) {
        vector pp, mm, pm, mp;
        f(&pp, u + h, v + h, surface, type);
        f(&mm, u - h, v - h, surface, type);
        f(&pm, u + h, v - h, surface, type);
        f(&mp, u - h, v + h, surface, type);
        if (any_null({pp, mm, pm, mp})) return *out;
        return *out = (1.0 / (4.0 * h * h)) * minus(plus(pp, mm), plus(pm, mp));
    }
    const double s = u_side(type), r = v_side(type);
    vector corner, here, along_u, along_v;
    f(&corner, u + s * h, v + r * h, surface, type);
    f(&here, u, v, surface, type);
    f(&along_u, u + s * h, v, surface, type);
    f(&along_v, u, v + r * h, surface, type);
    if (any_null({corner, here, along_u, along_v})) return *out;
    return *out = (1.0 / (s * r * h * h)) * minus(plus(corner, here), plus(along_u, along_v));
}


// The type rule over a parameter box: backward where a step forward would
// leave it, forward where a step back would.
int type_in_box(double u, double v, double h, interval u_range, interval v_range)
{
    if (u + h > u_range.high && v - h < v_range.low) return backward_u_forward_v;
    if (u - h < u_range.low && v + h > v_range.high) return forward_u_backward_v;
    if (u + h > u_range.high || v + h > v_range.high) return backward_both;
    if (u - h < u_range.low || v - h < v_range.low) return forward_both;
    return central;
}

bool unbounded_at_an_end(int start, int end) { return start == QSU_unbounded || end == QSU_unbounded; }

// A null scale sets no bound on the step.
double smaller_scale(double a, double b)
{
    if (a == NULL_DOUBLE || a <= 0.0) return b;
    if (b == NULL_DOUBLE || b <= 0.0) return a;
    return std::min(a, b);
}


double QSU__fd_step(int* type, node* surface, double u, double v)
{
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    double u_scale = NULL_DOUBLE, v_scale = NULL_DOUBLE;
    QSU_parameter_scale(&u_scale, &v_scale, surface);
    const bool u_open = unbounded_at_an_end(space.u_start, space.u_end);
    const bool v_open = unbounded_at_an_end(space.v_start, space.v_end);
    double e;
    if (u_open)
        e = v_open ? 0.001 : 0.001 * (space.v.high - space.v.low);
    else if (v_open)
        e = 0.001 * (space.u.high - space.u.low);
    else
        e = 0.001 * std::min(space.u.high - space.u.low, space.v.high - space.v.low);
    const double h = smaller_scale(smaller_scale(u_scale, v_scale), 1.0) * e;
    *type = type_in_box(u, v, h, space.u, space.v);
    return h;
}


struct knot_row {
    const double* knots;
    int count;
};

knot_row knots_of(const KNOT_SET_s* set, int n)
{
    if (set == nullptr) return {nullptr, 0};
    return {set->knots, std::max(0, std::min(n, DS_variable_length(set)))};
}

// Whether t lies on a knot, with the span [low, high] of the knots about it
// (the next knot in `high` when on one).
bool locate(const knot_row& row, double t, double* low, double* high)
{
    int i = 0;
    const bool on = BGE_locate_knot(&i, row.knots, row.count, t);
    if (on) {
        *low = row.knots[i];
        *high = i + 1 < row.count ? row.knots[i + 1] : row.knots[i];
    } else {
        *low = i > 0 ? row.knots[i - 1] : row.knots[0];
        *high = row.knots[i];
    }
    return on;
}


int QSU__fd_offset_knot_side(node* offset, double u, double v, double h)
{
    node* under = reinterpret_cast<OFFSET_SURF_s*>(offset)->surface;
    switch (type_of(under)) {
    case B_SURFACE_nt: {
        const NURBS_SURF_s* nurbs = reinterpret_cast<B_SURFACE_s*>(under)->nurbs;
        if (nurbs == nullptr) return central;
        const knot_row uk = knots_of(nurbs->u_knots, nurbs->n_u_knots);
        const knot_row vk = knots_of(nurbs->v_knots, nurbs->n_v_knots);
        if (uk.count < 1 || vk.count < 1) return central;
        double ku0, ku1, kv0, kv1;
        const bool u_on = locate(uk, u, &ku0, &ku1);
        const bool v_on = locate(vk, v, &kv0, &kv1);
        if (u_on && v_on) return forward_both;
        if (u_on) return kv1 >= v + h ? forward_both : forward_u_backward_v;
        if (v_on) return ku1 >= u + h ? forward_both : backward_u_forward_v;
        return type_in_box(u, v, h, {ku0, ku1}, {kv0, kv1});
    }
    case SWEPT_SURF_nt:
    case SPUN_SURF_nt: {
        node* curve = type_of(under) == SWEPT_SURF_nt ? reinterpret_cast<SWEPT_SURF_s*>(under)->section
                                                       : reinterpret_cast<SPUN_SURF_s*>(under)->profile;
        if (type_of(curve) != B_CURVE_nt) return central;
        const NURBS_CURVE_s* nurbs = reinterpret_cast<B_CURVE_s*>(curve)->nurbs;
        if (nurbs == nullptr) return central;
        const knot_row k = knots_of(nurbs->knots, nurbs->n_knots);
        if (k.count < 1) return central;
        double low, high;
        if (locate(k, u, &low, &high)) return forward_both;
        return high >= u + h ? central : backward_both;
    }
    default: return central;
    }
}

}  // namespace

void QSU__complete_derivatives(vector* derivatives, int n_u, int n_v, double u, double v, node* surface,
                               bool triangular)
{
    double h = 0.0;
    int type = central;
    int place = 0;
    for (int j = 0; j <= n_v; ++j) {
        const int last_i = triangular ? n_u - j : n_u;
        for (int i = 0; i <= last_i; ++i, ++place) {
            vector& entry = derivatives[place];
            if (!vector_is_null(entry)) continue;
            if (i > 2 || j > 2) continue;
            if (!(h > RES_relative)) {
                h = QSU__fd_step(&type, surface, u, v);
                if (type == central && type_of(surface) == OFFSET_SURF_nt)
                    type = QSU__fd_offset_knot_side(surface, u, v, h);
            }
            switch (j * 3 + i) {
            case 1: QSU__fd_first_u(&entry, u, v, surface, QSU__fd_point, h, type); break;
            case 2: QSU__fd_second_u(&entry, u, v, surface, QSU__fd_point, h, type); break;
            case 3: QSU__fd_first_v(&entry, u, v, surface, QSU__fd_point, h, type); break;
            case 4: QSU__fd_mixed_uv(&entry, u, v, surface, QSU__fd_point, h, type); break;
            case 5: QSU__fd_first_v(&entry, u, v, surface, QSU__fd_d2u, h, type); break;
            case 6: QSU__fd_second_v(&entry, u, v, surface, QSU__fd_point, h, type); break;
            case 7: QSU__fd_first_u(&entry, u, v, surface, QSU__fd_d2v, h, type); break;
            case 8: QSU__fd_second_u(&entry, u, v, surface, QSU__fd_d2v, h, type); break;
            default: break;
            }
        }
    }
}
