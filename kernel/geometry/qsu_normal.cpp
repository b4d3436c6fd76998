// Surface normals: the unit normal of every surface kind at an svec, with
// the evaluation of the surface in the same call for facet vertices.
//
// `get_normal` answers by kind: closed forms for the analytic kinds, the
// gradient of the signed distance for blend-like kinds, the underlying
// surface for offsets and P_u x P_v for generated and parametric kinds.
// Where that is undefined the point is singular (result 1): a collapsed
// B-surface point takes the normal stored with its cached degeneracy, any
// other the first non-vanishing term of the expansion of P_u x P_v.
// Invariants: a failure leaves every component of the normal null and a
// null normal is never reversed; the natural normal of a parametric kind is
// along P_u x P_v and the oriented one is reversed for sense '-'; the
// B-surface degeneracy cache is read and filled only under lock 29.
#include "kernel/geometry/qsu.h"

#include "kernel/base/pth.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/qsu.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "QSU";
constexpr const char* file_label = "QSU_NORMAL";
constexpr int degeneracy_lock = 29;  // "QSU_b_surface_degens"
constexpr int highest_order = 10;    // of the expansion at a singular point
constexpr int scratch_vectors = 16;

int type_of(const node* n) { return n == nullptr ? 0 : DS_node_type(n); }

char sense_of(const node* surface)
{
    // Every surface record opens with the same head, `sense` after the owner.
    return reinterpret_cast<const PLANE_s*>(surface)->sense;
}

// Components below 1e-18 count as 0.
vector snapped(vector v)
{
    if (std::fabs(v.x) < RES_small) v.x = 0.0;
    if (std::fabs(v.y) < RES_small) v.y = 0.0;
    if (std::fabs(v.z) < RES_small) v.z = 0.0;
    return v;
}

double length_squared(vector v) { return dot(v, v); }

bool has_null_component(const vector& v)
{
    return v.x == NULL_DOUBLE || v.y == NULL_DOUBLE || v.z == NULL_DOUBLE;
}

int set_null(vector* normal, int result)
{
    *normal = null_vector;
    return result;
}

// Reverses a found normal when any end of the underlying surface's
// parameter space is degenerate and the svec lies beyond it by more than
// the angular precision times the width of that direction's range.
void reverse_beyond_degenerate_ends(vector* normal, const svec* s, node* underlying)
{
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, underlying);
    const double angular = RES_angular();
    auto tolerance = [&](interval range) {
        if (interval_is_null(range) || range.high == NULL_DOUBLE) return 1000.0 * angular;
        return angular * (range.high - range.low);
    };
    bool reverse = false;
    auto test = [&](int end_class, double parm, double end, bool low_end, interval range) {
        if (end_class != QSU_degenerate || parm == NULL_DOUBLE || end == NULL_DOUBLE) return;
        const double beyond = low_end ? end - parm : parm - end;
        if (beyond > 0.0 && beyond > tolerance(range)) reverse = !reverse;
    };
    test(space.u_start, s->u, space.u.low, true, space.u);
    test(space.u_end, s->u, space.u.high, false, space.u);
    test(space.v_start, s->v, space.v.low, true, space.v);
    test(space.v_end, s->v, space.v.high, false, space.v);
    if (reverse && !vector_is_null(*normal)) *normal = -*normal;
}

int offset_normal(vector* normal, svec* s)
{
    auto* offset = reinterpret_cast<OFFSET_SURF_s*>(s->surface);
    if (QSU_parameterise_svec(s) == 2) return set_null(normal, 2);
    svec under{};
    const int evaluated = QSU_svec_at_parms(&under, nullptr, 0, 0, s->u, s->v, offset->surface, false, false);
    if (evaluated != 0 && evaluated != 2 && evaluated != 3) return set_null(normal, 2);
    // On a B-surface a result 2 still carries the point; elsewhere it is
    // the point of the kind's evaluator or null.
    if (vector_is_null(under.pvec)) return set_null(normal, 2);
    const vector direction = offset->offset >= 0.0 ? s->pvec - under.pvec : under.pvec - s->pvec;
    int result;
    if (std::sqrt(length_squared(direction)) > RES_angular()) {
        *normal = MAT_normalise(direction);
        result = 0;
    } else {
        svec foot = under;
        foot.surface = offset->surface;
        result = QSU_normal(normal, &foot, true);
    }
    reverse_beyond_degenerate_ends(normal, s, offset->surface);
    return result;
}

int generated_normal(vector* normal, svec* s, vector p_u, vector p_v)
{
    (void)QSU_parameterise_svec(s);
    if (p_u.x == NULL_DOUBLE) {
        vector d[4];
        int evaluated = 1;
        if (s->u != NULL_DOUBLE && s->v != NULL_DOUBLE) {
            svec at{};
            evaluated = QSU_svec_at_parms(&at, d, 1, 1, s->u, s->v, s->surface, false, false);
        }
        if (evaluated == 1) {
            ERR_report(module_name, file_label, "get_normal", ERR_warning, 0, "QSU_svec_at_parms failed.");
            return set_null(normal, 2);
        }
        if (evaluated == 3) return set_null(normal, 2);
        p_u = d[1];
        p_v = d[2];
    }
    const vector n = cross(p_u, p_v);
    const double size = std::sqrt(length_squared(n));
    if (size <= RES_angular()) return set_null(normal, 1);
    *normal = (1.0 / size) * n;
    return 0;
}

// The line flags and direction that a cached degeneracy hands to the
// singular-point rules, and whether its stored normal was taken.
struct singular_hints {
    bool u_line = false;
    bool v_line = false;
    int direction = 3;
    bool stored_normal = false;
};

// Looks up the cached degeneracies of a B-surface at P; true when P lies on
// one of them (the point is then singular).
bool b_surface_degeneracy(vector* normal, svec* s, vector p_u, vector p_v, singular_hints* hints)
{
    auto* surface = reinterpret_cast<B_SURFACE_s*>(s->surface);
    PTH_lock_scope lock(degeneracy_lock, module_name, "get_normal");
    SURFACE_DATA_s* data = surface->data != nullptr ? surface->data : QSU_b_surf_init_data(surface);
    if (data->degeneracy_status == '?') QSU_free_degeneracies(QSU_degeneracy_list(s->surface));
    const double tolerance = RES_linear_squared();
    // The chain is the surface's own data; a chain that loops is bounded by
    // the number of degeneracies a surface can have.
    int guard = 0;
    for (SU_DEGENERACY_s* d = data->degeneracy; d != nullptr && guard < 4096; d = d->next, ++guard) {
        if (vector_is_null(d->pvec)) continue;
        if (length_squared(snapped(d->pvec - s->pvec)) > tolerance) continue;
        *normal = null_vector;
        if (degeneracy_normal(normal, &hints->direction, &hints->u_line, &hints->v_line, d)) {
            hints->stored_normal = true;
            return true;
        }
        *normal = null_vector;
        const double linear = RES_linear();
        if (d->type == 1 && std::sqrt(length_squared(snapped(p_u))) <= linear &&
            std::sqrt(length_squared(snapped(p_v))) <= linear) {
            const double angular = RES_angular();
            if (hints->direction == 0) {
                s->v = std::fabs(s->v - d->v_range.low) <= angular ? d->v_range.high : d->v_range.low;
            } else {
                s->u = std::fabs(s->u - d->u_range.low) <= angular ? d->u_range.high : d->u_range.low;
            }
        }
        return true;
    }
    return false;
}

int parametric_normal(vector* normal, svec* s, vector p_u, vector p_v, singular_hints* hints)
{
    if (QSU_parameterise_svec(s) != 0) return set_null(normal, 2);
    if (p_u.x == NULL_DOUBLE) {
        vector d[4];
        svec at{};
        const int evaluated = QSU_svec_at_parms(&at, d, 1, 1, s->u, s->v, s->surface, false, false);
        if (evaluated != 0 && evaluated != 2) return set_null(normal, 2);
        p_u = d[1];
        p_v = d[2];
    }
    const double linear = RES_linear();
    const double angular = RES_angular();
    const vector su = snapped(p_u);
    const vector sv = snapped(p_v);
    const double su2 = length_squared(su);
    const double sv2 = length_squared(sv);
    const double cross2 = length_squared(snapped(cross(su, sv)));
    const bool singular =
        su2 <= linear * linear || sv2 <= linear * linear || cross2 <= angular * angular * su2 * sv2;
    // A collapsed B-surface point may carry a stored normal and the line
    // along which it collapses, whether or not the test above fired.
    if (type_of(s->surface) == B_SURFACE_nt &&
        (std::sqrt(length_squared(p_u)) < 1e-6 || std::sqrt(length_squared(p_v)) < 1e-6)) {
        if (b_surface_degeneracy(normal, s, p_u, p_v, hints)) return 1;
    }
    if (singular) {
        *normal = null_vector;
        return 1;
    }
    vector n = cross(p_u, p_v);
    if (std::sqrt(length_squared(n)) < angular) n = cross(MAT_normalise(p_u), MAT_normalise(p_v));
    *normal = (1.0 / std::sqrt(length_squared(n))) * n;
    return 0;
}

// The sums of the expansion of P_u x P_v at order k, over a full matrix of
// orders (n_u, n_v): entry (i, j) at j (n_u + 1) + i.
struct expansion {
    const vector* d;
    int n_u;
    const double* binomial;

    const vector& at(int i, int j) const { return d[j * (n_u + 1) + i]; }

    // Adds c a x b; false on a null derivative.
    static bool add(vector& sum, double c, const vector& a, const vector& b)
    {
        if (has_null_component(a) || has_null_component(b)) return false;
        sum = sum + c * cross(a, b);
        return true;
    }
};

enum class sum_kind { u_without_pv, v_without_pu, u_full, v_full };

// Evaluates the orders the sum needs and forms it; false on failure.
bool expansion_sum(vector* sum, sum_kind kind, int k, const svec* s, const double* binomial)
{
    const int n_u = (kind == sum_kind::u_without_pv) ? k : (kind == sum_kind::u_full) ? k + 1 : 1;
    const int n_v = (kind == sum_kind::v_without_pu) ? k : (kind == sum_kind::v_full) ? k + 1 : 1;
    vector d[(highest_order + 2) * 2];
    svec at{};
    const int evaluated = QSU_svec_at_parms(&at, d, n_u, n_v, s->u, s->v, s->surface, false, false);
    if (evaluated != 0 && evaluated != 2) return false;
    const expansion e{d, n_u, binomial};
    vector total{0.0, 0.0, 0.0};
    switch (kind) {
    case sum_kind::u_without_pv:
        for (int i = 1; i <= k; ++i)
            if (!expansion::add(total, binomial[i], e.at(k - i + 1, 0), e.at(i, 1))) return false;
        break;
    case sum_kind::v_without_pu:
        for (int i = 0; i <= k - 1; ++i)
            if (!expansion::add(total, binomial[i], e.at(1, k - i), e.at(0, i + 1))) return false;
        break;
    case sum_kind::u_full:
        for (int i = 0; i <= k; ++i)
            if (!expansion::add(total, binomial[i], e.at(i + 1, 0), e.at(k - i, 1))) return false;
        break;
    case sum_kind::v_full:
        for (int i = 0; i <= k; ++i)
            if (!expansion::add(total, binomial[i], e.at(1, k - i), e.at(0, i + 1))) return false;
        break;
    }
    *sum = total;
    return true;
}

// True when parm lies strictly closer to the high end of the range than to
// its low end.
bool nearer_high_end(double parm, interval range)
{
    if (interval_is_null(range) || range.high == NULL_DOUBLE || parm == NULL_DOUBLE) return false;
    return std::fabs(range.high - parm) < std::fabs(parm - range.low);
}

}  // namespace

bool degeneracy_normal(vector* normal, int* direction, bool* u_line, bool* v_line, SU_DEGENERACY_s* degeneracy)
{
    *normal = degeneracy->normal;
    *direction = 3;
    *u_line = false;
    *v_line = false;
    const int type = degeneracy->type;
    if (type == 1 && !vector_is_null(degeneracy->normal)) return true;
    if (type >= 1 && type <= 5 && !interval_is_null(degeneracy->u_range) && !interval_is_null(degeneracy->v_range)) {
        const double angular = RES_angular();
        const double u_width = degeneracy->u_range.high - degeneracy->u_range.low;
        const double v_width = degeneracy->v_range.high - degeneracy->v_range.low;
        if (u_width <= angular && v_width > angular) {
            *u_line = true;
            *direction = 0;
        } else if (v_width <= angular && u_width > angular) {
            *v_line = true;
            *direction = 1;
        }
    }
    return false;
}

bool singular_normal(vector* normal, const svec* s, bool u_line, bool v_line, int direction)
{
    *normal = null_vector;
    vector d[4];
    svec at{};
    const int evaluated = QSU_svec_at_parms(&at, d, 1, 1, s->u, s->v, s->surface, false, false);
    if (evaluated != 0 && evaluated != 2) return false;
    const double linear = RES_linear();
    const bool pu_vanishes = v_line || std::sqrt(length_squared(snapped(d[1]))) <= linear;
    const bool pv_vanishes = u_line || std::sqrt(length_squared(snapped(d[2]))) <= linear;
    if (pu_vanishes && pv_vanishes) {
        ERR_report(module_name, file_label, "singular_normal", ERR_mild_internal, 0,
                   " Both first derivs are zero at surface  singularity");
        return false;
    }

    const double angular = RES_angular();
    double binomial[highest_order + 1] = {1.0};
    vector n{0.0, 0.0, 0.0};
    bool last_in_v = false;
    int order = 0;
    bool found = false;
    auto shorter = [&](const vector& v) { return std::sqrt(length_squared(v)) < angular; };
    for (int k = 1; k <= highest_order && !found; ++k) {
        for (int j = k; j >= 1; --j) binomial[j] += binomial[j - 1];
        if (pu_vanishes) {
            if (!expansion_sum(&n, sum_kind::v_without_pu, k, s, binomial)) return false;
            last_in_v = true;
            if (shorter(n) && !v_line && direction == 3) {
                if (!expansion_sum(&n, sum_kind::u_without_pv, k, s, binomial)) return false;
                last_in_v = false;
            }
        } else if (pv_vanishes) {
            if (!expansion_sum(&n, sum_kind::u_without_pv, k, s, binomial)) return false;
            last_in_v = false;
            if (shorter(n) && !u_line && direction == 3) {
                if (!expansion_sum(&n, sum_kind::v_without_pu, k, s, binomial)) return false;
                last_in_v = true;
            }
        } else if (direction == 0) {
            if (!expansion_sum(&n, sum_kind::u_full, k, s, binomial)) return false;
            last_in_v = false;
        } else {
            if (!expansion_sum(&n, sum_kind::v_full, k, s, binomial)) return false;
            last_in_v = true;
            if (direction == 3 && shorter(n)) {
                if (!expansion_sum(&n, sum_kind::u_full, k, s, binomial)) return false;
                last_in_v = false;
            }
        }
        order = k;
        found = std::sqrt(length_squared(n)) > angular;
    }
    if (!found) return false;

    vector result = (1.0 / std::sqrt(length_squared(n))) * n;
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, s->surface);
    const bool at_high_end = last_in_v ? nearer_high_end(s->v, space.v) : nearer_high_end(s->u, space.u);
    // An odd first term changes sign across the point: on the high side of
    // the range the surface lies on the decreasing side of the parameter.
    if (at_high_end && order % 2 == 1) result = -result;
    if (sense_of(s->surface) == '-') result = -result;
    *normal = result;
    return true;
}

int get_normal(vector* normal, svec* s, vector p_u, vector p_v)
{
    node* surface = s->surface;
    const vector p = s->pvec;
    const double linear = RES_linear();
    singular_hints hints;
    int result = 2;
    bool orient = true;  // offsets and blend gradients are oriented already

    switch (type_of(surface)) {
    case PLANE_nt:
        *normal = reinterpret_cast<PLANE_s*>(surface)->normal;
        result = 0;
        break;
    case CYLINDER_nt: {
        const auto* c = reinterpret_cast<CYLINDER_s*>(surface);
        const vector d = p - c->pvec;
        *normal = MAT_normalise(d - dot(d, c->axis) * c->axis);
        result = 0;
        break;
    }
    case CONE_nt: {
        const auto* c = reinterpret_cast<CONE_s*>(surface);
        const vector apex = c->pvec - (c->radius * c->cos_half_angle / c->sin_half_angle) * c->axis;
        if (length_squared(snapped(p - apex)) <= linear * linear) {
            *normal = null_vector;
            result = 1;
            break;
        }
        const vector d = p - c->pvec;
        const vector r = d - dot(d, c->axis) * c->axis;
        *normal = (c->cos_half_angle / std::sqrt(length_squared(r))) * r - c->sin_half_angle * c->axis;
        result = 0;
        break;
    }
    case SPHERE_nt:
        *normal = MAT_normalise(p - reinterpret_cast<SPHERE_s*>(surface)->centre);
        result = 0;
        break;
    case TORUS_nt: {
        const auto* t = reinterpret_cast<TORUS_s*>(surface);
        const vector d = p - t->centre;
        const vector r = d - dot(d, t->axis) * t->axis;
        const double size = std::sqrt(length_squared(r));
        if (size <= linear) {
            *normal = null_vector;
            result = 1;
            break;
        }
        *normal = MAT_normalise(d - (t->major_radius / size) * r);
        result = 0;
        break;
    }
    case BLENDED_EDGE_nt:
    case BLEND_BOUND_nt:
    case SILH_SURF_nt: {
        char exact = 0;
        double distance = 0.0;
        vector gradient{};
        const int answered = QSU_distance(&exact, &distance, &gradient, nullptr, surface, p, 1, NULL_DOUBLE);
        if (answered == 1) {
            if (std::sqrt(length_squared(gradient)) <= RES_angular()) return set_null(normal, 2);
            *normal = exact ? gradient : MAT_normalise(gradient);
            return 0;
        }
        // No gradient here: the point lies on the spine, or on the axis of
        // a circular one. A blended-edge point carrying its parameters takes
        // the blend's own normal there, from the spine point at u towards
        // the surface point at (u, v), oriented. The expansion of P_u x P_v
        // below assumes that product vanishes at (u, v), which holds only
        // where that section has no radius; it is left for those points.
        *normal = null_vector;
        result = 1;
        orient = false;
        if (type_of(surface) == BLENDED_EDGE_nt && s->u != NULL_DOUBLE && s->v != NULL_DOUBLE) {
            int evaluated = 1;
            int found = 2;
            svec at{};
            vector n = null_vector;
            (void)QSU_normal_derivatives(&evaluated, &at, nullptr, &found, &n, 0, 0, s->u, s->v, surface, false,
                                         false);
            if (found == 0) {
                *normal = n;
                return 1;
            }
        }
        break;
    }
    case OFFSET_SURF_nt:
        result = offset_normal(normal, s);
        orient = false;
        break;
    case SWEPT_SURF_nt:
    case SPUN_SURF_nt:
        result = generated_normal(normal, s, p_u, p_v);
        break;
    case PARASURF_nt:
    case CPS_nt:
    case PE_SURF_nt:
    case B_SURFACE_nt:
        result = parametric_normal(normal, s, p_u, p_v, &hints);
        if (result == 2) return 2;
        break;
    default:
        ERR_report(module_name, file_label, "get_normal", ERR_mild_internal, 0,
                   "QSU_normal has received an unknown surface type $node", surface);
        return set_null(normal, 2);
    }

    const bool reversed = sense_of(surface) == '-';
    if (result == 0 && orient && reversed) *normal = -*normal;
    if (hints.stored_normal) {
        if (reversed && !vector_is_null(*normal)) *normal = -*normal;
        return result;
    }
    if (result == 1 && s->u != NULL_DOUBLE && s->v != NULL_DOUBLE)
        (void)singular_normal(normal, s, hints.u_line, hints.v_line, hints.direction);
    return result;
}

int QSU_normal(vector* normal, svec* s, bool oriented)
{
    node* surface = s->surface;
    if (type_of(surface) == BLENDED_EDGE_nt && s->u != NULL_DOUBLE) {
        auto* blend = reinterpret_cast<BLENDED_EDGE_s*>(surface);
        double u = s->u;
        cvec spine_point{};
        if (blend->spine != nullptr && QSU_pull_parms_into_range(&u, nullptr, surface) &&
            QCU_cvec_at_parm(&spine_point, nullptr, 0, u, blend->spine) == 0) {
            const vector n = MAT_normalise_scaled(s->pvec - spine_point.pvec);
            if (n.x != 0.0 || n.y != 0.0 || n.z != 0.0) {
                *normal = (sense_of(surface) == '-' && oriented) ? -n : n;
                return 0;
            }
        }
    }
    const int result = get_normal(normal, s, null_vector, null_vector);
    if (result != 0) return result;
    if (!oriented && sense_of(surface) == '-') *normal = -*normal;
    return 0;
}

bool QSU_is_simple_for_derivatives(node* surface, int n_u, int n_v)
{
    if (n_u == 0 || n_v == 0) {
        const int a = (n_u == 0 ? 1 : n_u) + 1;
        const int b = (n_v == 0 ? 1 : n_v) + 1;
        if (a * b <= scratch_vectors) return false;
    }
    return QSU_is_simple_surface(surface, n_u, n_v);
}

bool convert_derivs(vector* destination, int n_u, int n_v, const vector* source, int source_n_u, int source_n_v,
                    int eval_result, bool triangular)
{
    (void)source_n_v;
    if (eval_result == 3 || triangular) {
        destination[0] = source[0];
        return true;
    }
    if (eval_result != 0 && eval_result != 2) return true;
    if (n_u != 0 && n_v != 0) {
        ERR_report(module_name, file_label, "convert_derivs", ERR_mild_internal, 0,
                   "neither u_derivatives $d nor v_derivatives $d zero", n_u, n_v);
        return false;
    }
    if (n_v == 0) {
        for (int i = 0; i <= n_u; ++i) destination[i] = source[i];
    } else {
        // Rows of the scratch matrix hold source_n_u + 1 (that is 2) vectors.
        for (int j = 0; j <= n_v; ++j) destination[j] = source[j * (source_n_u + 1)];
    }
    return true;
}

bool QSU_normal_derivatives(int* eval_result, svec* out, vector* derivatives, int* normal_result, vector* normal,
                            int n_u, int n_v, double u, double v, node* surface, bool triangular, bool complete)
{
    *eval_result = 1;
    *normal_result = 2;
    *normal = null_vector;

    // With an order of 0 the normal still needs P_u and P_v: a scratch
    // matrix with that order raised to 1, on the stack when it is small.
    const bool direct = n_u != 0 && n_v != 0;
    const int m_u = direct ? n_u : (n_u == 0 ? 1 : n_u);
    const int m_v = direct ? n_v : (n_v == 0 ? 1 : n_v);
    vector local[scratch_vectors];
    struct workspace {
        vector* block = nullptr;
        ~workspace()
        {
            if (block != nullptr) DS_free(block);
        }
    } held;
    vector* matrix = derivatives;
    if (!direct) {
        const int needed = (m_u + 1) * (m_v + 1);
        if (needed <= scratch_vectors) {
            matrix = local;
        } else {
            held.block = static_cast<vector*>(DS_alloc(needed * static_cast<int>(sizeof(vector)), 2, nullptr));
            matrix = held.block;
        }
    } else if (matrix == nullptr) {
        held.block = static_cast<vector*>(
            DS_alloc((n_u + 1) * (n_v + 1) * static_cast<int>(sizeof(vector)), 2, nullptr));
        matrix = held.block;
    }
    const bool scratch_triangular = triangular;

    bool answer = true;
    if (type_of(surface) == BLENDED_EDGE_nt) {
        if (!QSU_pull_parms_into_range(&u, &v, surface)) return false;
        cvec spine_point{};
        vector point{};
        int result = 1;
        (void)QSU__svec_at_parms_blded_edge(&point, &result, matrix, &spine_point, m_u, m_v, u, v, surface,
                                            scratch_triangular);
        *eval_result = result;
        if (result == 1 || vector_is_null(point)) return false;
        matrix[0] = point;
        QCU_set_svec(out, surface, point, u, v);
        const vector n = MAT_normalise_scaled(point - spine_point.pvec);
        if (n.x == 0.0 && n.y == 0.0 && n.z == 0.0) {
            *normal_result = 2;
        } else {
            *normal = sense_of(surface) == '-' ? -n : n;
            *normal_result = 0;
        }
        if (complete && n_u > 0 && n_v > 0 && derivatives != nullptr)
            QSU_complete_derivs(derivatives, n_u, n_v, u, v, surface, triangular);
    } else {
        const int result =
            QSU_svec_at_parms(out, matrix, m_u, m_v, u, v, surface, scratch_triangular, complete);
        *eval_result = result;
        if (result == 1 || vector_is_null(out->pvec)) {
            *normal_result = 2;
            *normal = null_vector;
            return false;
        }
        vector p_u = null_vector;
        vector p_v = null_vector;
        if (result == 0 || result == 2) {
            p_u = matrix[1];
            p_v = matrix[m_u + 1];  // square and triangular alike
        }
        *normal_result = get_normal(normal, out, p_u, p_v);
    }
    if (!direct && derivatives != nullptr && answer)
        answer = convert_derivs(derivatives, n_u, n_v, matrix, m_u, m_v, *eval_result, scratch_triangular);
    return answer;
}
