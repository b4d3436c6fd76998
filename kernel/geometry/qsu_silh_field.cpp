// The field of a SILH_SURF: the points of the underlying surface whose
// normal is at right angles to the line of sight. The function is the
// underlying gradient dotted with the line of sight, so it needs the
// underlying field one order higher than asked; orders 0 and 1 only. At a
// singular point of a parametric underlying surface the gradient says
// nothing, so the distance first decides there from the range of normals.
// The list of singular points and every svec in it are freed on every
// path, an unwind included.
#include "kernel/geometry/qsu.h"

#include "kernel/base/err.h"
#include "kernel/data/ds.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "QSU";
constexpr const char* file_label = "QSU_SILH_SURF_FIELD";

double len(vector v) { return std::sqrt(dot(v, v)); }

vector times(const double* H, vector v)
{
    return {H[0] * v.x + H[1] * v.y + H[2] * v.z, H[3] * v.x + H[4] * v.y + H[5] * v.z,
            H[6] * v.x + H[7] * v.y + H[8] * v.z};
}

// Frees the singular points and their array when it goes.
struct singular_list {
    svec** points = nullptr;
    int count = 0;
    ~singular_list()
    {
        if (points == nullptr) return;
        for (int i = 0; i < count; ++i)
            if (points[i] != nullptr) DS_free(points[i]);
        DS_free(points);
    }
};

bool parametric_kind(int type)
{
    switch (type) {
    case PARASURF_nt:
    case SWEPT_SURF_nt:
    case SPUN_SURF_nt:
    case CPS_nt:
    case B_SURFACE_nt: return true;
    default: return false;
    }
}

// Whether the silhouette distance first looks for a singular point.
bool tests_singular_points(node* underlying)
{
    const int type = DS_node_type(underlying);
    if (parametric_kind(type) || type == PE_SURF_nt) return true;
    if (type != OFFSET_SURF_nt) return false;
    node* base = reinterpret_cast<OFFSET_SURF_s*>(underlying)->surface;
    return base != nullptr && parametric_kind(DS_node_type(base));
}

// The sign of a bound: 1 above the angular precision, -1 below its
// negation, 0 between.
int strict_sign(double x)
{
    if (x > RES_angular()) return 1;
    if (x < -RES_angular()) return -1;
    return 0;
}

// The parameter box next to a singular point on a degenerate boundary.
void get_degen_intervals(interval* u_box, interval* v_box, const svec& point)
{
    *u_box = {point.u, point.u};
    *v_box = {point.v, point.v};
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, point.surface);
    const double angular = RES_angular();
    auto at_degenerate_end = [&](double x, const interval& range, int start, int end, bool* low) {
        if (start == QSU_degenerate && range.low != NULL_DOUBLE && std::fabs(x - range.low) <= angular) {
            *low = true;
            return true;
        }
        if (end == QSU_degenerate && range.high != NULL_DOUBLE && std::fabs(x - range.high) <= angular) {
            *low = false;
            return true;
        }
        return false;
    };
    bool low = true;
    bool along_u = false;
    if (at_degenerate_end(point.u, space.u, space.u_start, space.u_end, &low)) {
        along_u = true;
    } else if (!at_degenerate_end(point.v, space.v, space.v_start, space.v_end, &low)) {
        ERR_report(module_name, file_label, "get_degen_intervals", ERR_mild_internal, 0,
                   "parameter singularity not on a boundary");
        return;
    }
    // The step away from the degenerate end: 10 RES_linear along the
    // derivative across it, longer where that derivative turns along the
    // end.
    const interval& across = along_u ? space.u : space.v;
    const interval& along = along_u ? space.v : space.u;
    const double fixed = along_u ? point.u : point.v;
    auto derivative_at = [&](double other, vector* d) {
        vector derivs[4] = {null_vector, null_vector, null_vector, null_vector};
        svec at{};
        const double u = along_u ? fixed : other;
        const double v = along_u ? other : fixed;
        const int result = QSU_svec_at_parms(&at, derivs, along_u ? 1 : 0, along_u ? 0 : 1, u, v, point.surface,
                                             false, false);
        if (result == 1 || result == 2 || vector_is_null(derivs[1])) return false;
        *d = derivs[1];
        return true;
    };
    double step = 0.0;
    vector middle{}, end{};
    const bool along_known = along.low != NULL_DOUBLE && along.high != NULL_DOUBLE;
    if (along_known && derivative_at(0.5 * (along.low + along.high), &middle) && len(middle) > RES_linear()) {
        step = 10 * RES_linear() / len(middle);
        if (derivative_at(along.low, &end) && len(end) > RES_linear()) {
            const double c = dot(MAT_normalise(middle), MAT_normalise(end));
            if (std::fabs(1 - c) > RES_linear()) step /= 1 - c;
        }
    }
    if (across.low != NULL_DOUBLE && across.high != NULL_DOUBLE) step = std::fmin(step, across.high - across.low);
    const interval box = low ? interval{across.low, across.low + step} : interval{across.high - step, across.high};
    if (along_u) {
        *u_box = box;
        *v_box = space.v;
    } else {
        *v_box = box;
        *u_box = space.u;
    }
}

// Whether p is a singular point of the underlying surface; when it is,
// `result` (0 on the silhouette, 3 not) and `value` are set.
bool silh_at_singularity(int* result, double* value, node* surface, vector p)
{
    auto* silh = reinterpret_cast<SILH_SURF_s*>(surface);
    node* underlying = silh->surface;
    singular_list list;
    list.points = QSU_singularities(&list.count, underlying);
    const svec* found = nullptr;
    for (int i = 0; i < list.count && list.points != nullptr; ++i) {
        const svec* s = list.points[i];
        if (s == nullptr) continue;
        const vector gap = MAT_snap_small_components(p - s->pvec);
        if (dot(gap, gap) <= RES_linear_squared()) {
            found = s;
            break;
        }
    }
    if (found == nullptr) return false;
    svec point = *found;
    box normals = null_box;
    switch (DS_node_type(underlying)) {
    case PARASURF_nt: QSU__parasurf_normal_at_sing(&normals, reinterpret_cast<PARASURF_s*>(underlying), &point); break;
    case CPS_nt: QSU__cps_normal_at_sing(&normals, reinterpret_cast<CPS_s*>(underlying), &point); break;
    default: {
        interval u{}, v{};
        get_degen_intervals(&u, &v, point);
        if (QSU_reg_normal_bound(&normals, nullptr, underlying, u, v, 0) != 0) normals = null_box;
        break;
    }
    }
    if (normals.x.low == NULL_DOUBLE) {
        *result = 3;
        return true;
    }
    // A finite eye sees the point along P - eye, as the function does.
    const vector sight = silh->from_infinity ? silh->eye : p - silh->eye;
    const interval range = AGA_box_dot_vector(normals, sight);
    const int low = strict_sign(range.low);
    const int high = strict_sign(range.high);
    if (low != 0 && low == high) {
        *result = 3;
        return true;
    }
    *value = 0.0;
    *result = 0;
    return true;
}

}  // namespace

int QSU_silh_surf_function(double* value, vector* gradient, double* second, node* surface, vector p, int order,
                           void* cache)
{
    (void)second;
    if (order < 0 || order > 1) return 3;
    auto* silh = reinterpret_cast<SILH_SURF_s*>(surface);
    const int need = order + 1;
    auto* field = static_cast<QSU_field_cache_t*>(cache);
    double f = 0.0;
    vector g = null_vector;
    double H[9] = {};
    int reached = 0;
    if (field != nullptr && field->order >= need) {
        g = field->gradient;
        std::copy(field->second, field->second + 9, H);
        reached = need;
    } else {
        reached = QSU_function(&f, &g, H, silh->surface, p, need, NULL_DOUBLE);
        if (reached != 1 && reached != 2) return 3;
    }
    const int result = std::min(reached - 1, order);
    const vector sight = silh->from_infinity ? silh->eye : p - silh->eye;
    *value = dot(g, sight);
    if (result == 1 && gradient != nullptr) {
        *gradient = times(H, sight);
        if (!silh->from_infinity) *gradient = *gradient + g;
    }
    return result;
}

int QSU_silh_surf_distance(double* value, vector* gradient, double* second, node* surface, vector p, int order,
                           void* cache)
{
    auto* silh = reinterpret_cast<SILH_SURF_s*>(surface);
    if (silh->surface != nullptr && tests_singular_points(silh->surface)) {
        int result = 3;
        if (silh_at_singularity(&result, value, surface, p)) return result;
    }
    const int result = QSU_silh_surf_function(value, gradient, second, surface, p, std::clamp(order, 0, 2), cache);
    return result >= 0 && result <= 2 ? result : 3;
}
