// Parameter properties of PE surfaces: the u and v intervals of the
// surface's evaluator and one letter per side of its parameter box ('D'
// the side collapses to a point, 'P' periodic, 'C' closed but not
// periodic, 'B' an ordinary bound), worked out once per surface from the
// frustrum or the internal geometry and from a 3 x 3 grid of points, and
// kept in an SU_PARAM_PROPS node on its `props`.
//
// Invariants:
// - `props` is either absent or complete: the node is hung on the surface
//   before it is filled (the shape evaluations read its intervals), and
//   taken off again (the surface logged) and freed when the call fails or
//   unwinds.
// - The surface and the properties node are logged before they are written.
// - Internal geometry is followed at most as deep as `QSU_depth_guard`
//   allows.
#include "kernel/geometry/qsu.h"

#include "kernel/maths/res.h"
#include "frustrum/fru.h"

#include <cmath>

namespace {

constexpr const char* module_name = "QSU";
constexpr const char* file_label = "QSU_PE_UTILS";

// Components below this magnitude count as zero when points are compared.
constexpr double flush_threshold = 1e-18;

int type_of(const node* n) { return n == nullptr ? 1 : DS_node_type(n); }

bool equal_points(vector a, vector b)
{
    vector d = a - b;
    if (std::fabs(d.x) < flush_threshold) d.x = 0.0;
    if (std::fabs(d.y) < flush_threshold) d.y = 0.0;
    if (std::fabs(d.z) < flush_threshold) d.z = 0.0;
    return dot(d, d) <= RES_linear_squared();
}

// A new properties node hung on the surface for the length of the call:
// kept by `keep`, otherwise taken off again and freed on every other exit.
class props_in_making {
public:
    explicit props_in_making(PE_SURF_s* surface) : surface_(surface)
    {
        node* self = reinterpret_cast<node*>(surface);
        DS_log_if_old(self);
        props_ = reinterpret_cast<SU_PARAM_PROPS_s*>(
            DS_alloc_node(SU_PARAM_PROPS_nt, 0, DS_node_permanence(self) == DS_permanent ? DS_permanent : DS_temporary,
                          self));
        surface->props = props_;
    }
    ~props_in_making()
    {
        if (props_ == nullptr) return;
        DS_log_if_old(reinterpret_cast<node*>(surface_));
        if (surface_->props == props_) surface_->props = nullptr;
        DS_free(props_);
    }
    props_in_making(const props_in_making&) = delete;
    props_in_making& operator=(const props_in_making&) = delete;
    SU_PARAM_PROPS_s* props() const { return props_; }
    void keep() { props_ = nullptr; }

private:
    PE_SURF_s* surface_;
    SU_PARAM_PROPS_s* props_ = nullptr;
};

// The host's evaluator behind external data, or null.
const FRU_evaluator_cell* evaluator_cell(const EXT_PE_DATA_s* data)
{
    const int bytes = DS_variable_length(data) * static_cast<int>(sizeof(double));
    if (bytes < static_cast<int>(sizeof(FRU_evaluator_cell))) return nullptr;
    return reinterpret_cast<const FRU_evaluator_cell*>(data->data);
}

// The frustrum's intervals and periodicity of an external surface: its
// status (0 known, 3 unknown evaluator).
int external_params(QSU_pe_shape_t* shape, PE_SURF_s* surface)
{
    if (type_of(surface->data) != EXT_PE_DATA_nt) return FRU_geom_no_range;
    auto* data = reinterpret_cast<EXT_PE_DATA_s*>(surface->data);
    DS_log_if_old(reinterpret_cast<node*>(data));
    if (data->real_array != nullptr) DS_log_if_old(reinterpret_cast<node*>(data->real_array));
    if (data->int_array != nullptr) DS_log_if_old(reinterpret_cast<node*>(data->int_array));
    const int* ints = data->int_array == nullptr ? nullptr : data->int_array->values;
    const double* reals = data->real_array == nullptr ? nullptr : data->real_array->values;
    const FRU_evaluator_cell* cell = evaluator_cell(data);
    FRU_evaluator_cell none = nullptr;
    double intervals[4] = {NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE};
    int codes[2] = {0, 0}, status = -1;
    FRU_surface_params(ints, reals, cell != nullptr ? cell : &none, intervals, codes, &status);
    if (status == FRU_geom_ok) {
        shape->u = {intervals[0], intervals[1]};
        shape->v = {intervals[2], intervals[3]};
        shape->u_periodic = codes[0] == 2;
        shape->v_periodic = codes[1] == 2;
    }
    return status;
}

char side_letter(bool degenerate, bool periodic, bool closed)
{
    return degenerate ? 'D' : periodic ? 'P' : closed ? 'C' : 'B';
}

}  // namespace

bool QSU_pe_shape(QSU_pe_shape_t* shape, PE_SURF_s* surface)
{
    vector P[3][3];
    node* self = reinterpret_cast<node*>(surface);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            svec at{};
            const int status = QSU_svec_at_parms(&at, nullptr, 0, 0, 0.5 * i, 0.5 * j, self, false, false);
            if (status != 0 && status != 3)
                ERR_report(module_name, file_label, "QSU_pe_shape", ERR_severe, 0,
                           "PE evaluator failed in shape evaluation.");
            P[i][j] = at.pvec;
        }
    shape->v_start_degenerate = equal_points(P[0][0], P[1][0]) && equal_points(P[0][0], P[2][0]);
    shape->u_start_degenerate = equal_points(P[0][0], P[0][1]) && equal_points(P[0][0], P[0][2]);
    shape->v_end_degenerate = equal_points(P[0][2], P[1][2]) && equal_points(P[0][2], P[2][2]);
    shape->u_end_degenerate = equal_points(P[2][0], P[2][1]) && equal_points(P[2][0], P[2][2]);
    shape->u_closed = true;
    shape->v_closed = true;
    for (int k = 0; k < 3; ++k) {
        shape->u_closed = shape->u_closed && equal_points(P[0][k], P[2][k]);
        shape->v_closed = shape->v_closed && equal_points(P[k][0], P[k][2]);
    }
    return shape->v_closed;
}

bool QSU_pe_param_props(PE_SURF_s* surface)
{
    if (surface->props != nullptr) return true;
    const QSU_depth_guard depth;
    if (!depth.entered) return false;
    props_in_making making(surface);
    SU_PARAM_PROPS_s* props = making.props();

    QSU_pe_shape_t shape{};
    shape.u = shape.v = {NULL_DOUBLE, NULL_DOUBLE};
    if (surface->type == 'E') {
        const int status = external_params(&shape, surface);
        if (status != FRU_geom_ok && status != FRU_geom_no_range) return false;
    } else {
        const int geom_type =
            type_of(surface->data) == INT_PE_DATA_nt ? reinterpret_cast<const INT_PE_DATA_s*>(surface->data)->geom_type : 0;
        if (geom_type == 2) {
            node* inner = DS_variable_length(surface) < 1 ? nullptr : surface->internal_geom[0];
            if (inner == nullptr || !DS_type_in_class(DS_node_type(inner), SURFACE_cl)) return false;
            QSU_p_space_class space{};
            QSU_classify_p_space(&space, inner);
            shape.u = space.u;
            shape.v = space.v;
            shape.u_periodic = space.u_start == 0;
            shape.v_periodic = space.v_start == 0;
        } else if (geom_type != 1) {
            ERR_report(module_name, file_label, "QSU_pe_param_props", ERR_mild_interface, 0,
                       "Unknown internal PE surface");
            return false;
        }
    }
    DS_log_if_old(reinterpret_cast<node*>(props));
    props->uint = shape.u;
    props->vint = shape.v;

    QSU_pe_shape(&shape, surface);
    DS_log_if_old(reinterpret_cast<node*>(props));
    props->u_start = side_letter(shape.u_start_degenerate, shape.u_periodic, shape.u_closed);
    props->u_end = side_letter(shape.u_end_degenerate, shape.u_periodic, shape.u_closed);
    props->v_start = side_letter(shape.v_start_degenerate, shape.v_periodic, shape.v_closed);
    props->v_end = side_letter(shape.v_end_degenerate, shape.v_periodic, shape.v_closed);
    making.keep();
    return true;
}
