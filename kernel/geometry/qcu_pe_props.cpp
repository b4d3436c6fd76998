// Parameter properties of PE curves: the evaluator's own parameter interval
// and whether the curve is periodic ('P'), closed ('D') or open ('B'),
// worked out once per curve and kept in a CU_PARAM_PROPS node on its
// `props`; and which surface parameter a parameter-line PE curve runs along.
//
// Invariants:
// - `props` is either absent or complete: the node is hung on the curve
//   before it is filled (the test evaluations read it), and taken off
//   again (the curve logged) and freed when the call fails or unwinds.
// - The curve and the properties node are logged before they are written.
// - The internal data's integer array is file data: a missing or empty
//   array counts as the curve holding v.
#include "kernel/geometry/qcu.h"

#include "kernel/geometry/qsu.h"
#include "kernel/maths/res.h"
#include "frustrum/fru.h"

#include <cmath>

namespace {

constexpr const char* module_name = "QCU";
constexpr const char* file_label = "QCU_PE_PROPS";

int type_of(const node* n) { return n == nullptr ? 1 : DS_node_type(n); }

// Components below this magnitude count as zero in the closure tests.
constexpr double flush_threshold = 1e-18;

vector flushed(vector a)
{
    if (std::fabs(a.x) < flush_threshold) a.x = 0.0;
    if (std::fabs(a.y) < flush_threshold) a.y = 0.0;
    if (std::fabs(a.z) < flush_threshold) a.z = 0.0;
    return a;
}

// A new properties node hung on the curve for the length of the call:
// kept by `keep`, otherwise taken off again and freed on every other exit.
class props_in_making {
public:
    explicit props_in_making(PE_CURVE_s* curve) : curve_(curve)
    {
        node* self = reinterpret_cast<node*>(curve);
        DS_log_if_old(self);
        props_ = reinterpret_cast<CU_PARAM_PROPS_s*>(
            DS_alloc_node(CU_PARAM_PROPS_nt, 0, DS_node_permanence(self) == DS_permanent ? DS_permanent : DS_temporary,
                          self));
        curve->props = props_;
    }
    ~props_in_making()
    {
        if (props_ == nullptr) return;
        DS_log_if_old(reinterpret_cast<node*>(curve_));
        if (curve_->props == props_) curve_->props = nullptr;
        DS_free(props_);
    }
    props_in_making(const props_in_making&) = delete;
    props_in_making& operator=(const props_in_making&) = delete;
    CU_PARAM_PROPS_s* props() const { return props_; }
    void keep() { props_ = nullptr; }

private:
    PE_CURVE_s* curve_;
    CU_PARAM_PROPS_s* props_ = nullptr;
};

// The host's evaluator behind external data, or null.
const FRU_evaluator_cell* evaluator_cell(const EXT_PE_DATA_s* data)
{
    const int bytes = DS_variable_length(data) * static_cast<int>(sizeof(double));
    if (bytes < static_cast<int>(sizeof(FRU_evaluator_cell))) return nullptr;
    return reinterpret_cast<const FRU_evaluator_cell*>(data->data);
}

// The interval and periodicity the frustrum gives for an external curve:
// 0 known, 3 unknown evaluator (null interval), anything else a failure.
int external_params(interval* tint, bool* periodic, PE_CURVE_s* curve)
{
    *tint = {NULL_DOUBLE, NULL_DOUBLE};
    *periodic = false;
    if (type_of(curve->data) != EXT_PE_DATA_nt) return FRU_geom_no_range;
    auto* data = reinterpret_cast<EXT_PE_DATA_s*>(curve->data);
    DS_log_if_old(reinterpret_cast<node*>(data));
    if (data->int_array != nullptr) DS_log_if_old(reinterpret_cast<node*>(data->int_array));
    if (data->real_array != nullptr) DS_log_if_old(reinterpret_cast<node*>(data->real_array));
    const int* ints = data->int_array == nullptr ? nullptr : data->int_array->values;
    const double* reals = data->real_array == nullptr ? nullptr : data->real_array->values;
    const FRU_evaluator_cell* cell = evaluator_cell(data);
    FRU_evaluator_cell none = nullptr;
    double range[2] = {NULL_DOUBLE, NULL_DOUBLE};
    int code = 0, status = -1;
    FRU_curve_params(ints, reals, cell != nullptr ? cell : &none, range, &code, &status);
    if (status == FRU_geom_ok) {
        *tint = {range[0], range[1]};
        *periodic = code == 2;
    }
    return status;
}

bool is_unit_interval(interval i)
{
    return RES_equal_relative(i.high, 1.0) && std::fabs(i.low) <= RES_relative;
}

}  // namespace

int QCU_pe_parm_line_direction(PE_CURVE_s* curve)
{
    const node* data = curve->data;
    if (data == nullptr || DS_node_type(data) != INT_PE_DATA_nt) return 2;
    const INT_VALUES_s* ints = reinterpret_cast<const INT_PE_DATA_s*>(data)->int_array;
    if (ints == nullptr || DS_variable_length(ints) < 1) return 2;
    return ints->values[0] == 0 ? 1 : 2;
}

void QCU__pe_internal_interval(interval* out, PE_CURVE_s* curve)
{
    *out = {0.0, 1.0};
    if (curve->type == 'E' || type_of(curve->data) != INT_PE_DATA_nt) return;
    node* inner = DS_variable_length(curve) < 1 ? nullptr : curve->internal_geom[0];
    switch (reinterpret_cast<const INT_PE_DATA_s*>(curve->data)->geom_type) {
    case 1: {
        if (inner == nullptr || !DS_type_in_class(DS_node_type(inner), SURFACE_cl)) return;
        QSU_p_space_class space{};
        QSU_classify_p_space(&space, inner);
        const interval running = QCU_pe_parm_line_direction(curve) == 1 ? space.v : space.u;
        if (!interval_is_null(running)) *out = running;
        return;
    }
    case 5: {
        if (type_of(inner) != PCURVE_nt) return;
        const BSPLINE_CURVE_s* bspline = reinterpret_cast<PCURVE_s*>(inner)->bspline;
        if (bspline == nullptr || bspline->knot_vector == nullptr) return;
        const KNOT_VECTOR_s* knots = bspline->knot_vector;
        const int order = bspline->order, count = knots->knot_count;
        if (order < 1 || count < 2 * order || count > DS_variable_length(knots)) return;
        *out = {knots->knots[order - 1], knots->knots[count - order]};
        return;
    }
    default: return;
    }
}

bool QCU_pe_param_props(PE_CURVE_s* curve)
{
    if (curve->props != nullptr) return true;
    props_in_making making(curve);
    CU_PARAM_PROPS_s* props = making.props();

    interval tint{NULL_DOUBLE, NULL_DOUBLE};
    bool periodic = false;
    if (curve->type == 'E') {
        const int status = external_params(&tint, &periodic, curve);
        if (status != FRU_geom_ok && status != FRU_geom_no_range) return false;
    } else {
        QCU__pe_internal_interval(&tint, curve);
        if (is_unit_interval(tint)) tint = {NULL_DOUBLE, NULL_DOUBLE};
    }
    DS_log_if_old(reinterpret_cast<node*>(props));
    props->tint = tint;

    node* self = reinterpret_cast<node*>(curve);
    vector start[2], end[2];
    cvec c{};
    const int at_start = QCU_cvec_at_parm(&c, start, 1, 0.0, self);
    const int at_end = QCU_cvec_at_parm(&c, end, 1, 1.0, self);
    if (at_start == 4 || at_end == 4) {
        ERR_report(module_name, file_label, "QCU_pe_param_props", ERR_severe, 0,
                   "PE curve evaluator failed in properties function.");
        return false;
    }
    const double R = RES_linear();
    const vector gap = flushed(start[0] - end[0]);
    const bool closed = dot(gap, gap) <= R * R;
    if (closed && !periodic && at_start != 1 && at_end != 1) {
        const vector d0 = flushed(start[1]), d1 = flushed(end[1]);
        const double l0 = dot(d0, d0), l1 = dot(d1, d1);
        const vector cross_product = cross(d0, d1);
        const double angular = RES_angular();
        periodic = l0 > R * R && l1 > R * R &&
                   dot(cross_product, cross_product) <= l0 * l1 * angular * angular;
    }
    const char letter = periodic ? 'P' : closed ? 'D' : 'B';
    DS_log_if_old(reinterpret_cast<node*>(props));
    props->t_start = letter;
    props->t_end = letter;
    making.keep();
    return true;
}
