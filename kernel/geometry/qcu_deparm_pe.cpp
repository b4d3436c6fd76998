// Evaluation of PE curves: curves given by an evaluator. An external one is
// answered by the host's evaluator through the frustrum; an internal one is
// built from other kernel geometry: a parameter line of a surface (types 1
// and 4), another PE curve projected onto a plane (2), over a sub-range (3)
// or shifted, scaled and wrapped (6), or a PCURVE through its surface (5).
//
// The kernel parameter runs over [0, 1] and is mapped onto the evaluator's
// own interval `tint` (derivative k scaled by J^k, J the interval's length);
// beyond the interval the curve continues along its end tangent (status 3).
// A transform, when present, moves whatever point the evaluation gave and
// turns and scales the derivatives it gave.
//
// Invariants:
// - The curve's data is file data: the kind of its data node, the lengths
//   of its integer and real arrays and the kind of its internal geometry
//   are checked before they are read; a curve that fails gives status 4.
// - Chains of internal geometry are followed at most as deep as
//   `QSU_depth_guard` allows (one counter with derived surfaces); beyond,
//   status 4.
// - The evaluator's data nodes are logged before the host evaluator runs.
// - Work memory taken for end evaluations is freed before returning.
#include "kernel/geometry/qcu.h"

#include "kernel/geometry/qsu.h"
#include "kernel/maths/gtr.h"
#include "kernel/maths/res.h"
#include "kernel/maths/spl.h"
#include "frustrum/fru.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "QCU";
constexpr const char* file_label = "QCU_DEPARM_PE";

// End evaluations of up to this many vectors stay on the stack.
constexpr int stack_vectors = 4;

int type_of(const node* n) { return n == nullptr ? 1 : DS_node_type(n); }

const vector zero{0.0, 0.0, 0.0};

// The first node of the curve's internal geometry, or null.
node* internal_geometry(const PE_CURVE_s* curve)
{
    return DS_variable_length(curve) < 1 ? nullptr : curve->internal_geom[0];
}

const INT_PE_DATA_s* internal_data(const PE_CURVE_s* curve)
{
    return type_of(curve->data) == INT_PE_DATA_nt ? reinterpret_cast<const INT_PE_DATA_s*>(curve->data) : nullptr;
}

// The real array of the internal data when it holds at least `count` values.
const double* reals_at_least(const PE_CURVE_s* curve, int count)
{
    const INT_PE_DATA_s* data = internal_data(curve);
    if (data == nullptr || data->real_array == nullptr || DS_variable_length(data->real_array) < count) return nullptr;
    return data->real_array->values;
}

bool is_surface(const node* n) { return n != nullptr && DS_type_in_class(DS_node_type(n), SURFACE_cl); }

// The host's evaluator behind an external PE curve's data, or null.
const FRU_evaluator_cell* evaluator_cell(const EXT_PE_DATA_s* data)
{
    const int bytes = DS_variable_length(data) * static_cast<int>(sizeof(double));
    if (bytes < static_cast<int>(sizeof(FRU_evaluator_cell))) return nullptr;
    return reinterpret_cast<const FRU_evaluator_cell*>(data->data);
}

// Multiplies derivative k of the array by factor^k as far as the status
// says the array was filled: all n for 0 and 3, the first for 2.
void scale_by_powers(vector* derivatives, int n, int status, double factor)
{
    if (derivatives == nullptr || n < 1 || factor == 1.0) return;
    const int top = (status == 0 || status == 3) ? n : status == 2 ? 1 : 0;
    double power = 1.0;
    for (int k = 1; k <= top; ++k) {
        power *= factor;
        derivatives[k] = power * derivatives[k];
    }
}

// Scratch vectors: on the stack up to `stack_vectors`, else work memory,
// freed when the scratch goes.
class scratch_vectors {
public:
    explicit scratch_vectors(int count)
    {
        if (count > stack_vectors)
            heap_ = static_cast<vector*>(DS_alloc(count * static_cast<int>(sizeof(vector)), 2, nullptr));
    }
    ~scratch_vectors()
    {
        if (heap_ != nullptr) DS_free(heap_);
    }
    scratch_vectors(const scratch_vectors&) = delete;
    scratch_vectors& operator=(const scratch_vectors&) = delete;
    vector* data() { return heap_ != nullptr ? heap_ : stack_; }

private:
    vector stack_[stack_vectors];
    vector* heap_ = nullptr;
};

// ---------------------------------------------------------------------------
// External curves
// ---------------------------------------------------------------------------

int external_pe(vector* point, vector* derivatives, int n, double v, PE_CURVE_s* curve)
{
    if (type_of(curve->data) != EXT_PE_DATA_nt) return 4;
    auto* data = reinterpret_cast<EXT_PE_DATA_s*>(curve->data);
    DS_log_if_old(reinterpret_cast<node*>(data));
    if (data->int_array != nullptr) DS_log_if_old(reinterpret_cast<node*>(data->int_array));
    if (data->real_array != nullptr) DS_log_if_old(reinterpret_cast<node*>(data->real_array));
    const FRU_evaluator_cell* cell = evaluator_cell(data);
    if (cell == nullptr) return 4;
    const int* ints = data->int_array == nullptr ? nullptr : data->int_array->values;
    const double* reals = data->real_array == nullptr ? nullptr : data->real_array->values;
    vector local[1];
    vector* out = derivatives != nullptr ? derivatives : local;
    const int asked = derivatives != nullptr ? n : 0;
    int status = -1;
    FRU_evaluate_curve(ints, reals, cell, &v, &asked, reinterpret_cast<double*>(out), &status);
    if (status != FRU_geom_ok) return 4;
    *point = out[0];
    return 0;
}

// ---------------------------------------------------------------------------
// Internal curves
// ---------------------------------------------------------------------------

// Types 1 and 4: the surface is evaluated with derivatives in the running
// direction only, the other parameter held at the first real.
int QCU__pe_parameter_line(vector* point, vector* derivatives, int n, double t, PE_CURVE_s* curve)
{
    const INT_PE_DATA_s* data = internal_data(curve);
    node* surface = internal_geometry(curve);
    if (data->int_array == nullptr || DS_variable_length(data->int_array) < 1 || !is_surface(surface)) return 4;
    const int held_direction = data->int_array->values[0];
    if (held_direction != 0 && held_direction != 1) return 4;
    const int type = DS_node_type(surface);
    const bool mapped = type == BLENDED_EDGE_nt || type == OFFSET_SURF_nt;
    const double* reals = reals_at_least(curve, mapped ? 3 : 1);
    if (reals == nullptr) return 4;
    double running = t, factor = 1.0;
    if (mapped) {
        factor = reals[2] - reals[1];
        running = reals[1] + factor * t;
    }
    vector local[1];
    if (derivatives == nullptr) n = 0;
    vector* out = derivatives != nullptr ? derivatives : local;
    // Holding u (first integer 0) the curve runs along v; a square request
    // with no orders in the held direction puts the running derivatives at
    // entries 0 to n either way.
    const bool along_v = held_direction == 0;
    const double u = along_v ? reals[0] : running;
    const double v = along_v ? running : reals[0];
    svec at{};
    int result = QSU_svec_at_parms(&at, out, along_v ? 0 : n, along_v ? n : 0, u, v, surface, false, false);
    int status = 4;
    switch (result) {
    case 0: status = 0; break;
    case 2: status = 3; break;
    case 3:
        status = 1;
        if (n >= 2 && QSU_svec_at_parms(&at, out, along_v ? 0 : 1, along_v ? 1 : 0, u, v, surface, false, false) == 0)
            status = 2;
        break;
    default: return 4;
    }
    const vector p = result == 2 ? out[0] : at.pvec;
    if (vector_is_null(p)) return 4;
    *point = p;
    out[0] = p;
    scale_by_powers(derivatives, n, status, factor);
    return status;
}

// Type 2: the other PE curve's point and derivatives projected onto the
// plane through the first three reals with the normal of the next three.
int QCU__pe_projected_curve(vector* point, vector* derivatives, int n, double t, PE_CURVE_s* curve)
{
    const double* reals = reals_at_least(curve, 6);
    node* inner = internal_geometry(curve);
    if (reals == nullptr || type_of(inner) != PE_CURVE_nt) return 4;
    const vector origin{reals[0], reals[1], reals[2]};
    vector normal{reals[3], reals[4], reals[5]};
    const double size = std::sqrt(dot(normal, normal));
    if (!(size > 0.0)) return 4;
    normal = (1.0 / size) * normal;
    int status = 4;
    vector p = null_vector;
    QCU__deparm_pe(&p, &status, derivatives, n, t, false, reinterpret_cast<PE_CURVE_s*>(inner));
    if (status == 4) return 4;
    *point = p - dot(p - origin, normal) * normal;
    if (derivatives != nullptr) {
        derivatives[0] = *point;
        const int top = (status == 0 || status == 3) ? n : status == 2 ? std::min(n, 1) : 0;
        for (int k = 1; k <= top; ++k) derivatives[k] = derivatives[k] - dot(derivatives[k], normal) * normal;
    }
    return status;
}

// Type 3: the other PE curve over [a, b].
int QCU__pe_subrange_curve(vector* point, vector* derivatives, int n, double t, PE_CURVE_s* curve)
{
    const double* reals = reals_at_least(curve, 2);
    node* inner = internal_geometry(curve);
    if (reals == nullptr || type_of(inner) != PE_CURVE_nt) return 4;
    const double a = reals[0], b = reals[1];
    int status = 4;
    QCU__deparm_pe(point, &status, derivatives, n, a + (b - a) * t, false, reinterpret_cast<PE_CURVE_s*>(inner));
    if (status != 4) scale_by_powers(derivatives, n, status, b - a);
    return status;
}

// Type 6: the other PE curve at base + h m t, wrapped by one period when
// it leaves the wrap interval in the direction of travel.
int QCU__pe_shifted_curve(vector* point, vector* derivatives, int n, double t, PE_CURVE_s* curve)
{
    const double* reals = reals_at_least(curve, 6);
    node* inner = internal_geometry(curve);
    if (reals == nullptr || type_of(inner) != PE_CURVE_nt) return 4;
    const double base = reals[0], h = reals[2], wrap_low = reals[3], wrap_high = reals[4], m = reals[5];
    double s = base + h * m * t;
    if (wrap_low != NULL_DOUBLE && wrap_high != NULL_DOUBLE) {
        const double period = wrap_high - wrap_low;
        if (h > 0.0 && s > wrap_high)
            s -= period;
        else if (h < 0.0 && s < wrap_low)
            s += period;
    }
    int status = 4;
    QCU__deparm_pe(point, &status, derivatives, n, s, false, reinterpret_cast<PE_CURVE_s*>(inner));
    if (status != 4) scale_by_powers(derivatives, n, status, h * m);
    return status;
}

// Scales the surface derivatives of a composite surface, taken per unit of
// its own parameters, to the knot parameters of its B-spline form (`uv` in
// those parameters). False when the form is missing or damaged.
bool scale_pcurve_basis_derivs(vector* s, int n, CPS_s* cps, double u, double v)
{
    const BSPLINE_SURF_s* b = cps->bspline;
    if (b == nullptr || b->row_knots == nullptr || b->col_knots == nullptr) return false;
    const auto factor = [](double t, const KNOT_VECTOR_s* kv, int order, double* out) {
        const int count = kv->knot_count;
        if (order < 2 || count < 2 * order || count > DS_variable_length(kv)) return false;
        const double* knots = kv->knots;
        const double low = knots[order - 1], high = knots[count - order];
        if (kv->periodic && high > low && (t < low || t > high)) t -= std::floor((t - low) / (high - low)) * (high - low);
        const int span = SPL_knot_span_index(t, order, knots, count);
        if (span < 0 || span + 1 >= count) return false;
        const double width = knots[span + 1] - knots[span];
        *out = width <= RES_angular() ? 1.0 : 1.0 / width;
        return true;
    };
    double fu = 1.0, fv = 1.0;
    if (!factor(u, b->row_knots, b->u_order, &fu) || !factor(v, b->col_knots, b->v_order, &fv)) return false;
    if (n == 1) {
        s[1] = fu * s[1];
        s[2] = fv * s[2];
    } else if (n == 2) {
        s[1] = fu * s[1];
        s[2] = (fu * fu) * s[2];
        s[3] = fv * s[3];
        s[4] = (fu * fv) * s[4];
        s[5] = (fv * fv) * s[5];
    } else {
        ERR_report(module_name, file_label, "scale_pcurve_basis_derivs", ERR_mild_internal, 0,
                   "$d derivs too many for Pcurve!", n);
    }
    return true;
}

// Type 5: a PCURVE, its B-spline's (U, V) mapped through its surface with
// the chain rule. At most two derivatives are made: asked for more, the
// answer is status 2 with the first two written.
int pe_pcurve(vector* point, vector* derivatives, int n, double t, PE_CURVE_s* curve)
{
    node* inner = internal_geometry(curve);
    if (type_of(inner) != PCURVE_nt) return 4;
    auto* pcurve = reinterpret_cast<PCURVE_s*>(inner);
    node* surface = pcurve->surface;
    if (!is_surface(surface)) return 4;
    if (derivatives == nullptr) n = 0;
    const int m = std::min(n, 2);

    vector uv[3];
    int b_status = 4;
    QCU__deparm_pcurve_bspline(uv, m, t, inner, true, &b_status);
    if (b_status != 0) {
        ERR_report(module_name, file_label, "pe_pcurve", ERR_warning, 0, "QCU_cvec_at_parm_failed at t=$f on $=node",
                   t, static_cast<void*>(inner));
        return 4;
    }
    double u = uv[0].x, v = uv[0].y;
    const double bspline_u = u, bspline_v = v;
    const int surface_type = DS_node_type(surface);
    CPS_s* cps = surface_type == CPS_nt && pcurve->bsp_parms ? reinterpret_cast<CPS_s*>(surface) : nullptr;
    bool from_below = false;
    if (cps != nullptr) {
        u = SPL_cps_u_parm_from_bspline(u, cps);
        v = SPL_cps_v_parm_from_bspline(v, cps);
        const BSPLINE_CURVE_s* bspline = pcurve->bspline;
        const int high = bspline->knot_vector->knot_count - bspline->order;
        from_below = std::fabs(t - bspline->knot_vector->knots[high]) <= RES_angular();
    }

    vector s[6];
    svec at{};
    const int result = from_below ? QSU_handed_svec_at_parms(&at, s, m, m, u, v, surface, true, false, false)
                                  : QSU_svec_at_parms(&at, s, m, m, u, v, surface, true, false);
    const bool accept_outside = surface_type == CPS_nt || surface_type == PARASURF_nt;
    if (result == 2 && !accept_outside) {
        ERR_report(module_name, file_label, "pe_pcurve", ERR_warning, 0,
                   "QSU_svec_at_parms out of range on $=node, u=$f, v=$f", static_cast<void*>(surface), u, v);
        return 4;
    }
    if (result != 0 && result != 2 && result != 3) {
        ERR_report(module_name, file_label, "pe_pcurve", ERR_warning, 0, "QSU_svec_at_parms failed on $=node, u=$f, v=$f",
                   static_cast<void*>(surface), u, v);
        return 4;
    }
    const vector S = result == 2 ? s[0] : at.pvec;
    if (vector_is_null(S)) return 4;
    *point = S;
    if (derivatives != nullptr) derivatives[0] = S;
    if (result == 3) return m > 0 ? 1 : 0;
    if (m == 0) return 0;

    if (cps != nullptr && !scale_pcurve_basis_derivs(s, m, cps, bspline_u, bspline_v)) return 1;
    const double u1 = uv[1].x, v1 = uv[1].y;
    const vector su = s[1], sv = s[m + 1];
    derivatives[1] = u1 * su + v1 * sv;
    if (m == 2) {
        const double u2 = uv[2].x, v2 = uv[2].y;
        const vector suu = s[2], suv = s[4], svv = s[5];
        derivatives[2] = (u1 * u1) * suu + (2.0 * u1 * v1) * suv + (v1 * v1) * svv + u2 * su + v2 * sv;
    }
    return n > 2 ? 2 : 0;
}

int internal_pe(vector* point, vector* derivatives, int n, double v, PE_CURVE_s* curve)
{
    const INT_PE_DATA_s* data = internal_data(curve);
    if (data == nullptr) return 4;
    switch (data->geom_type) {
    case 1:
    case 4: return QCU__pe_parameter_line(point, derivatives, n, v, curve);
    case 2: return QCU__pe_projected_curve(point, derivatives, n, v, curve);
    case 3: return QCU__pe_subrange_curve(point, derivatives, n, v, curve);
    case 5: return pe_pcurve(point, derivatives, n, v, curve);
    case 6: return QCU__pe_shifted_curve(point, derivatives, n, v, curve);
    default: return 4;
    }
}

// Moves the point by the curve's transform and turns and scales the
// derivatives that the status says were given.
void QCU__pe_transform(vector* point, vector* derivatives, int n, int status, const TRANSFORM_s* transform)
{
    MAT_transform_point(*point, transform);
    if (derivatives == nullptr) return;
    derivatives[0] = *point;
    const int top = (status == 0 || status == 3) ? n : status == 2 ? std::min(n, 1) : 0;
    for (int k = 1; k <= top; ++k) MAT_transform_vector(derivatives[k], transform);
}

// The evaluation at an end of the interval (`end`, in the evaluator's
// parameter) for a parameter `v` beyond it by `beyond` (signed): within the
// tolerance the end's own values, otherwise the continuation along the end
// tangent with status 3. An end that gives no tangent cannot be continued.
int beyond_end(vector* point, vector* derivatives, int n, double v, double end, bool within, PE_CURVE_s* curve)
{
    const int count = std::max(n, 1) + 1;
    scratch_vectors scratch(count);
    vector* e = scratch.data();
    for (int k = 0; k < count; ++k) e[k] = zero;
    vector p = null_vector;
    int status = 4;
    QCU__deparm_pe(&p, &status, e, std::max(n, 1), end, true, curve);
    if (status == 4) return 4;
    if (within) {
        *point = p;
        if (derivatives != nullptr) {
            const int top = (status == 0 || status == 3) ? n : status == 2 ? std::min(n, 1) : 0;
            derivatives[0] = p;
            for (int k = 1; k <= top; ++k) derivatives[k] = e[k];
        }
        return status;
    }
    if (status == 1) return 4;
    *point = p + (v - end) * e[1];
    if (derivatives != nullptr) {
        derivatives[0] = *point;
        if (n >= 1) derivatives[1] = e[1];
        for (int k = 2; k <= n; ++k) derivatives[k] = zero;
    }
    return 3;
}

}  // namespace

vector* QCU__deparm_pe(vector* point, int* status, vector* derivatives, int n, double t, bool internal,
                       PE_CURVE_s* curve)
{
    *point = null_vector;
    *status = 4;
    if (n < 0) n = 0;
    const QSU_depth_guard depth;
    if (!depth.entered) return point;

    double ps = curve->parameter_scale;
    if (ps == NULL_DOUBLE) {
        ERR_report(module_name, file_label, "QCU__deparm_pe", ERR_warning, 0,
                   "Curve parameter scale is null, using 1 instead.");
        ps = 1.0;
    }
    ps = std::max(ps, 1.0);

    double low = 0.0, high = 1.0, v = t, J = 1.0;
    if (!internal && curve->props == nullptr && !QCU_pe_param_props(curve))
        ERR_report(module_name, file_label, "QCU__deparm_pe", ERR_severe, 0, "PE curve properties failure.");
    if (curve->props != nullptr && !interval_is_null(curve->props->tint)) {
        low = curve->props->tint.low;
        high = curve->props->tint.high;
    }
    const bool mapped = !internal;
    if (mapped) {
        J = high - low;
        v = low + J * t;
    }

    const double tolerance = RES_linear() / ps;
    if (v > high) {
        *status = beyond_end(point, derivatives, n, v, high, v < high + tolerance, curve);
    } else if (v < low) {
        *status = beyond_end(point, derivatives, n, v, low, v > low - tolerance, curve);
    } else {
        if (curve->type == 'E')
            *status = external_pe(point, derivatives, n, v, curve);
        else if (curve->type == 'I')
            *status = internal_pe(point, derivatives, n, v, curve);
        if (*status == 4)
            *point = null_vector;
        else if (curve->tf != nullptr)
            QCU__pe_transform(point, derivatives, n, *status, curve->tf);
    }
    if (mapped && *status != 4) scale_by_powers(derivatives, n, *status, J);
    return point;
}
