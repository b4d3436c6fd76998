// Derivatives of surface/surface intersection curves: the unit tangent of
// the intersection of two surfaces at a common point and its curvature
// vector, from how the two surface normals turn along the curve.
//
// A working normal is the gradient of the surface's field where the field
// has a Hessian (analytic, blend, pipe, silhouette kinds and their
// offsets) and the oriented P_u x P_v of parametric kinds. Silhouette
// surfaces and a blend boundary against its partner have routes of their
// own. Invariants: the outputs are null unless the result is 0; nothing is
// reported here; quotients are formed under the 1e18 overflow guard, a
// failing guard giving up the derivative (1), not the call.
#include "kernel/geometry/qsu.h"

#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr double curvature_guard = 1e18;

int type_of(const node* n) { return n == nullptr ? 0 : DS_node_type(n); }
char sense_of(const node* surface) { return reinterpret_cast<const PLANE_s*>(surface)->sense; }
double norm(vector v) { return std::sqrt(dot(v, v)); }

vector snapped(vector v)
{
    if (std::fabs(v.x) < RES_small) v.x = 0.0;
    if (std::fabs(v.y) < RES_small) v.y = 0.0;
    if (std::fabs(v.z) < RES_small) v.z = 0.0;
    return v;
}

bool parametric_type(int type)
{
    return type == PARASURF_nt || type == SWEPT_SURF_nt || type == SPUN_SURF_nt || type == CPS_nt ||
           type == PE_SURF_nt || type == B_SURFACE_nt;
}

// One surface's share: its working normal and either the field's Hessian
// or the derivative triangle.
struct working {
    bool field = true;
    vector g{};
    double hessian[9]{};
    vector d[6]{};  // S, Su, Suu, Sv, Suv, Svv (side 2) or S, Su, Sv (side 1)
    int n = 1;
    const vector& Su() const { return d[1]; }
    const vector& Sv() const { return d[n + 1]; }
    const vector& Suu() const { return d[2]; }
    const vector& Suv() const { return d[4]; }
    const vector& Svv() const { return d[5]; }
};

}  // namespace

// True when the surface has a field with a Hessian.
static bool QSU__field_has_hessian(node* surface)
{
    const int type = type_of(surface);
    if (parametric_type(type)) return false;
    if (type == OFFSET_SURF_nt) {
        const int under = type_of(reinterpret_cast<OFFSET_SURF_s*>(surface)->surface);
        return !(under == PARASURF_nt || under == SWEPT_SURF_nt || under == SPUN_SURF_nt || under == CPS_nt ||
                 under == B_SURFACE_nt);
    }
    return true;
}

// Su x Sv, negated for sense '-' (an offset's own sense).
static vector QSU__orient_parametric_normal(vector su, vector sv, node* surface)
{
    const vector g = cross(su, sv);
    return sense_of(surface) == '-' ? -g : g;
}

// The unit vector along v, or null when v is shorter than the angular
// precision.
static bool QSU__unit_or_null(vector* out, vector v)
{
    const double size = norm(v);
    if (size < RES_angular()) {
        *out = null_vector;
        return false;
    }
    *out = (1.0 / size) * v;
    return true;
}

static int QSU__intersection_tangent_and_curvature(vector* tangent, vector* curvature, const working& a,
                                                   const working& b, int order)
{
    const double alpha = RES_angular();
    if (norm(a.g) < alpha || norm(b.g) < alpha) return 1;
    const vector t_prime = cross(a.g, b.g);
    if (!QSU__unit_or_null(tangent, (1.0 / (norm(a.g) * norm(b.g))) * t_prime)) return 1;
    if (order < 2) return 0;

    auto turning = [&](const working& w, const working& other, bool second) {
        if (w.field) return MAT_matrix_times_vector(w.hessian, t_prime);
        const vector n_u = cross(w.Suu(), w.Sv()) + cross(w.Su(), w.Suv());
        const vector n_v = cross(w.Suv(), w.Sv()) + cross(w.Su(), w.Svv());
        const vector c = dot(w.Su(), other.g) * n_v - dot(w.Sv(), other.g) * n_u;
        return second ? -c : c;
    };
    const vector c1 = turning(a, b, false);
    const vector c2 = turning(b, a, true);
    const vector w = cross(c1, b.g) + cross(a.g, c2);
    const double q = dot(t_prime, t_prime);
    const double wt = dot(w, t_prime);
    if (q <= 1.0 && std::fabs(wt) >= curvature_guard * q) return 1;
    const vector difference = w - (wt / q) * t_prime;
    if (q <= 1.0 && norm(difference) >= curvature_guard * q) return 1;
    *curvature = (1.0 / q) * difference;
    return 0;
}

// The working normal of one surface at the mid-point m (fields) or at its
// svec's parameters; false on failure.
static bool working_normal(working* w, svec* s, vector m, int order)
{
    if (QSU__field_has_hessian(s->surface)) {
        double value = 0.0;
        const int want = order == 1 ? 1 : 2;
        if (QSU_function(&value, &w->g, w->hessian, s->surface, m, want, NULL_DOUBLE) != want) return false;
        return std::fabs(value) <= RES_linear();
    }
    w->field = false;
    w->n = order == 1 ? 1 : 2;
    if (QSU_parameterise_svec(s) == 2 || s->u == NULL_DOUBLE || s->v == NULL_DOUBLE) return false;
    svec at{};
    const int evaluated = QSU_svec_at_parms(&at, w->d, w->n, w->n, s->u, s->v, s->surface, true, false);
    if (evaluated != 0 && evaluated != 2) return false;
    w->g = QSU__orient_parametric_normal(w->Su(), w->Sv(), s->surface);
    return true;
}

static int QSU__general_intersection_derivs(vector* tangent, vector* curvature, svec* first, svec* second,
                                            int order)
{
    const vector m = 0.5 * (first->pvec + second->pvec);
    working a, b;
    if (!working_normal(&a, first, m, order)) return 2;
    if (!working_normal(&b, second, m, order)) return 2;
    return QSU__intersection_tangent_and_curvature(tangent, curvature, a, b, order);
}

static int QSU__silhouette_tangent(vector* tangent, svec* first, svec* second)
{
    const bool silhouette_first = type_of(first->surface) == SILH_SURF_nt;
    svec* on_silhouette = silhouette_first ? first : second;
    svec* on_other = silhouette_first ? second : first;
    const auto* silhouette = reinterpret_cast<SILH_SURF_s*>(on_silhouette->surface);
    const vector m = 0.5 * (first->pvec + second->pvec);
    const vector view = silhouette->from_infinity ? silhouette->eye : m - silhouette->eye;
    node* other = on_other->surface;

    vector direction{};
    if (QSU__field_has_hessian(other)) {
        double value = 0.0, hessian[9];
        vector gradient{};
        if (QSU_function(&value, &gradient, hessian, other, m, 2, NULL_DOUBLE) != 2) return 2;
        direction = cross(gradient, MAT_matrix_times_vector(hessian, view));
    } else {
        if (QSU_parameterise_svec(on_other) == 2 || on_other->u == NULL_DOUBLE || on_other->v == NULL_DOUBLE)
            return 2;
        vector d[6];
        svec at{};
        const int evaluated = QSU_svec_at_parms(&at, d, 2, 2, on_other->u, on_other->v, other, true, false);
        if (evaluated != 0 && evaluated != 2) return 2;
        const vector su = snapped(d[1]), sv = snapped(d[3]), v = snapped(view);
        const double l = RES_linear();
        if (norm(su) <= l || norm(sv) <= l || norm(v) <= l) return 1;
        const vector a = cross(su, v), b = cross(sv, v);
        const double w = norm(v) * norm(sv) * norm(su);
        const double ca = (dot(b, d[2]) - dot(a, d[4])) / w;
        const double cb = (dot(b, d[4]) - dot(a, d[5])) / w;
        const double alpha = RES_angular();
        if (std::fabs(ca) < alpha && std::fabs(cb) < alpha) return 1;
        direction = ca * sv - cb * su;
    }
    if (silhouette->sense == '-') direction = -direction;
    if (silhouette_first) direction = -direction;
    return QSU__unit_or_null(tangent, direction) ? 0 : 1;
}

// The partner's field at its svec, recorded with the surface's sense.
static bool QSU__underlying_field_at_svec(QSU_field_cache_t* cache, svec* s)
{
    cache->exact = 0;
    if (QSU__field_has_hessian(s->surface)) {
        cache->order = QSU_function(&cache->value, &cache->gradient, cache->second, s->surface, s->pvec, 2,
                                    NULL_DOUBLE);
        return cache->order == 2;
    }
    if (QSU_parameterise_svec(s) != 0) return false;
    vector d[6];
    svec at{};
    const int evaluated = QSU_svec_at_parms(&at, d, 2, 2, s->u, s->v, s->surface, true, false);
    if (evaluated != 0 && evaluated != 2) return false;
    svec foot = *s;
    cache->order = QSU__svec_dist_from_derivs(&cache->value, &cache->gradient, cache->second, &foot, d, 2, 2);
    if (cache->order == 2 && sense_of(s->surface) == '-') {
        cache->value = -cache->value;
        cache->gradient = -cache->gradient;
        for (double& e : cache->second) e = -e;
    }
    return cache->order == 2;
}

static bool QSU__blend_bound_field_at_svec(working* w, svec* s, QSU_field_cache_t* partner, int order)
{
    const int want = order == 1 ? 1 : 2;
    double value = 0.0;
    return QSU_edge_boundary_function(&value, &w->g, w->hessian, s->surface, s->pvec, want, partner) == want;
}

static int QSU__blend_bound_intersection_derivs(vector* tangent, vector* curvature, svec* first, svec* second,
                                                bool bound_first, int order)
{
    svec* bound = bound_first ? first : second;
    svec* partner = bound_first ? second : first;
    QSU_field_cache_t cache{};
    if (!QSU__underlying_field_at_svec(&cache, partner)) return 2;
    working wb, wp;
    if (!QSU__blend_bound_field_at_svec(&wb, bound, &cache, order)) return 2;
    wp.g = cache.gradient;
    for (int k = 0; k < 9; ++k) wp.hessian[k] = cache.second[k];
    return bound_first ? QSU__intersection_tangent_and_curvature(tangent, curvature, wb, wp, order)
                       : QSU__intersection_tangent_and_curvature(tangent, curvature, wp, wb, order);
}

// True when `bound` is a BLEND_BOUND whose blend's other side is `partner`.
static bool bounds_against(node* bound, node* partner)
{
    if (type_of(bound) != BLEND_BOUND_nt) return false;
    const auto* b = reinterpret_cast<BLEND_BOUND_s*>(bound);
    if (type_of(b->blend) != BLENDED_EDGE_nt || (b->boundary != 0 && b->boundary != 1)) return false;
    return reinterpret_cast<BLENDED_EDGE_s*>(b->blend)->surface[1 - b->boundary] == partner;
}

int QSU_intersection_derivs(vector* tangent, vector* curvature, svec* first_svec, svec* second_svec, int order)
{
    int result;
    if (type_of(first_svec->surface) == SILH_SURF_nt || type_of(second_svec->surface) == SILH_SURF_nt) {
        result = order == 1 ? QSU__silhouette_tangent(tangent, first_svec, second_svec) : 2;
    } else if (bounds_against(first_svec->surface, second_svec->surface)) {
        result = QSU__blend_bound_intersection_derivs(tangent, curvature, first_svec, second_svec, true, order);
    } else if (bounds_against(second_svec->surface, first_svec->surface)) {
        result = QSU__blend_bound_intersection_derivs(tangent, curvature, first_svec, second_svec, false, order);
    } else {
        result = QSU__general_intersection_derivs(tangent, curvature, first_svec, second_svec, order);
    }
    if (result != 0) {
        *tangent = null_vector;
        if (order == 2 && curvature != nullptr) *curvature = null_vector;
    }
    return result;
}
