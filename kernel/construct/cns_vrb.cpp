// The work record of a variable-radius blend: its set-up from the caller's
// surfaces, curves and edges, the geometry it owns, and its release.
//
// Invariants:
// - the record is a zeroed block of the temporary frame that was current at
//   set-up; it owns exactly its two `offset` nodes and its `rib_plane`, all
//   temporary, and `CNS_free_vrb_data` deletes those and nothing else;
// - `status` is 2 after set-up; the section evaluators overwrite it;
// - the constant-radius check leaves the offsets at distance 0 unless the
//   spine lies on both offsets at the law's radii, and deletes every
//   candidate surface it made; each offset node is logged before its
//   distance is written.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "CNS";
constexpr const char* file_label = "CNS_VRB";

char sense_of(const node* surface)
{
    const int offset = DS_field_offset(DS_node_type(surface), "sense");
    return offset < 0 ? '+' : *(reinterpret_cast<const char*>(surface) + offset);
}

template <class T>
node* as_node(T* geometry)
{
    return reinterpret_cast<node*>(geometry);
}

bool is_offset_surf(const node* surface) { return DS_node_type(surface) == OFFSET_SURF_nt; }

// The edges given with their kinds: cliff edges (kind 1) and guide curves
// (any other kind), the guide that was stored last choosing `hold_side`.
void store_edges(CNS_vrb_data* data, node* const* edges, const int* edge_kinds)
{
    for (int side = 0; side < 2; ++side) {
        node* edge = edges[side];
        if (edge == nullptr) continue;
        if (edge_kinds[side] == 1) {
            data->cliff_edge[side] = edge;
        } else {
            data->hold_curve[side] = edge;
            data->hold_side = side == 0;
            if (edge_kinds[side] == 2 && data->vrb_type != 3) data->hold_line = true;
        }
    }
    const bool cliff_1 = edge_kinds[0] == 1, cliff_2 = edge_kinds[1] == 1;
    data->cliff_type = cliff_1 ? (cliff_2 ? 3 : 1) : (cliff_2 ? 2 : 0);
}

// The geometry the record owns by its type and variant, and its spine and law.
void choose_curves(CNS_vrb_data* data, node* const curves[2], bool given_hold_side)
{
    switch (data->vrb_type) {
    case 1:
        if (data->variant == 1 && data->cliff_type != 0) {
            const vector zero{0, 0, 0};
            for (int side = 0; side < 2; ++side)
                if (data->cliff_edge[side] != nullptr)
                    data->offset[side] =
                        as_node(GDS_create_cylinder(zero, zero, 0.0, '+', DS_temporary, null_vector));
        } else if (data->variant == 0) {
            for (int side = 0; side < 2; ++side) {
                node* surface = data->surface[side];
                node* base = is_offset_surf(surface) ? reinterpret_cast<OFFSET_SURF_s*>(surface)->surface : surface;
                data->offset[side] = as_node(GDS_create_offset_surf(base, 0.0, sense_of(surface), DS_temporary));
            }
        }
        data->spine = curves[0];
        data->law = curves[1];
        break;
    case 2:
        data->hold_side = curves[0] != nullptr;
        data->spine = curves[0] != nullptr ? curves[0] : curves[1];
        data->law = nullptr;
        break;
    case 3:
        data->hold_side = given_hold_side;
        if (data->variant == 0 && data->section_kind == 1) {
            data->spine = given_hold_side ? curves[0] : curves[1];
            data->law = nullptr;
        } else {
            data->spine = curves[0];
            data->law = curves[1];
        }
        break;
    default:
        data->spine = curves[0];
        data->law = curves[1];
        break;
    }
}

// Writes an offset node's distance, logging it first.
void set_offset_distance(node* offset, double distance)
{
    DS_log_if_old(offset);
    reinterpret_cast<OFFSET_SURF_s*>(offset)->offset = distance;
}

// A law whose box is flat in x, y and z within `RES_linear` is constant;
// its radii are the box's high x and y. False when it cannot be boxed or
// is not constant.
bool constant_law_radii(double* r1, double* r2, node* law)
{
    if (law == nullptr) return false;
    cvec start{}, end{};
    CNS_bound_whole_curve(&start, &end, law);
    box b{};
    if (QCU_box(&b, &start, &end, false) != 0) return false;
    const double tol = RES_linear();
    if (b.x.high - b.x.low > tol || b.y.high - b.y.low > tol || b.z.high - b.z.low > tol) return false;
    *r1 = b.x.high;
    *r2 = b.y.high;
    return true;
}

// A constant law gives the offsets its radii; they keep them only when the
// spine lies on both offsets.
void check_constant_radius(CNS_vrb_data* data)
{
    double radii[2];
    if (!constant_law_radii(&radii[0], &radii[1], data->law)) return;
    vrb_orient_radii(&radii[0], &radii[1], data);

    node* candidate[2] = {nullptr, nullptr};
    bool made[2] = {false, false};
    for (int side = 0; side < 2; ++side) {
        const double r = radii[side];
        if (std::fabs(r) <= RES_linear())
            ERR_report(module_name, file_label, "CNS_init_vrb_data", ERR_mild_internal, 0,
                       "We appear to have been asked for a zero radius constant radius vrb");
        node* surface = data->surface[side];
        const double own = is_offset_surf(surface) ? reinterpret_cast<OFFSET_SURF_s*>(surface)->offset : 0.0;
        set_offset_distance(data->offset[side], r + own);
        node* result = nullptr;
        made[side] = CNS_offset_surface(&result, surface, r, DS_temporary, 0, 1) == CNS_offset_done;
        candidate[side] = made[side] ? result : data->offset[side];
    }

    unsigned char partial = 0;
    const bool on_both = COI_curve_surface(&partial, data->spine, candidate[0], false) == 0 &&
                         COI_curve_surface(&partial, data->spine, candidate[1], false) == 0;
    if (on_both) {
        data->spine_on_offsets = 1;
    } else {
        for (int side = 0; side < 2; ++side) set_offset_distance(data->offset[side], 0.0);
    }
    for (int side = 0; side < 2; ++side)
        if (made[side] && candidate[side] != nullptr && candidate[side] != data->surface[side])
            GDS_delete_node(candidate[side]);
}

// Section kind 3: the ends of surface i's natural ranges across which it
// has a tangent discontinuity.
void find_discontinuous_ends(CNS_vrb_data* data, int side, const QSU_p_space_class& space)
{
    QSU_discontinuity_list list{nullptr, 0};
    if (QSU_reg_discontinuities(&list, data->surface[side], 0, 2, space.u, space.v, 1.0, 1) != 0) {
        QSU_free_discontinuities(list);
        return;
    }
    const double tol = RES_angular();
    const auto near = [tol](double end, double value) { return end != NULL_DOUBLE && std::fabs(end - value) <= tol; };
    // The list is the caller's frame's; its count bounds the walk.
    int remaining = list.count;
    for (QSU_discontinuity_t* d = list.head; d != nullptr && remaining > 0; d = d->next, --remaining) {
        if (d->direction == 1) {
            if (near(space.u.low, d->start_u)) data->u_disc_ends[side].low = space.u.low;
            if (near(space.u.high, d->start_u)) data->u_disc_ends[side].high = space.u.high;
        } else if (d->direction == 2) {
            if (near(space.v.low, d->start_v)) data->v_disc_ends[side].low = space.v.low;
            if (near(space.v.high, d->start_v)) data->v_disc_ends[side].high = space.v.high;
        }
    }
    QSU_free_discontinuities(list);
}

}  // namespace

CNS_vrb_data* CNS_init_vrb_data(int vrb_type, node* surface_1, node* surface_2, bool reversed_1, bool reversed_2,
                                bool swap_law, node* const curves[2], int section_kind, int variant,
                                const double* tolerances, node* const* edges, const int* edge_kinds,
                                int spine_on_offsets, bool hold_side, int iso_direction)
{
    auto* data = static_cast<CNS_vrb_data*>(DS_alloc(static_cast<int>(sizeof(CNS_vrb_data)), 2, nullptr));
    data->vrb_type = vrb_type;
    data->surface[0] = surface_1;
    data->surface[1] = surface_2;
    data->reversed[0] = reversed_1;
    data->reversed[1] = reversed_2;
    data->swap_law = swap_law;
    data->section_kind = section_kind;
    data->variant = variant;
    data->spine_on_offsets = spine_on_offsets;
    data->iso_direction = iso_direction;

    data->evaluator = eval_vrb;
    const vector zero{0, 0, 0};
    data->rib_plane = GDS_create_plane(zero, zero, DS_temporary, null_vector);
    data->status = 2;
    data->mid_parm = NULL_DOUBLE;
    data->start_parm = data->end_parm = NULL_DOUBLE;
    data->law_range = null_interval;
    data->law_end_z[0] = data->law_end_z[1] = NULL_DOUBLE;
    data->radius[0] = data->radius[1] = NULL_DOUBLE;
    data->law_z = NULL_DOUBLE;
    for (vector& v : data->plane_normal) v = null_vector;
    for (vector& v : data->zero_grads) v = null_vector;
    for (vector& v : data->spare_vectors) v = null_vector;
    for (int side = 0; side < 2; ++side) data->u_disc_ends[side] = data->v_disc_ends[side] = null_interval;
    data->g2_length = 0.0;
    data->spare_double = -1.0;
    if (tolerances != nullptr) {
        data->fit_tolerance[0] = tolerances[0];
        data->fit_tolerance[1] = tolerances[1];
    }

    if (edges != nullptr) store_edges(data, edges, edge_kinds);
    choose_curves(data, curves, hold_side);
    for (int side = 0; side < 2; ++side) data->concave[side] = vrb_concave_side(data->surface[side], data->reversed[side]);

    if (vrb_type == 1 && data->cliff_type == 0 && variant == 0 && section_kind == 1 && spine_on_offsets == 0)
        check_constant_radius(data);

    for (int side = 0; side < 2; ++side) {
        QSU_p_space_class space{};
        QSU_classify_p_space(&space, data->surface[side]);
        if (section_kind == 3) find_discontinuous_ends(data, side, space);
    }
    return data;
}

void CNS_free_vrb_data(CNS_vrb_data* data)
{
    for (node* offset : data->offset)
        if (offset != nullptr) GDS_delete_node(offset);
    if (data->rib_plane != nullptr) GDS_delete_node(as_node(data->rib_plane));
    DS_free(data);
}

int CNS_vrb_status(const CNS_vrb_data* data) { return data->status; }

bool vrb_concave_side(const node* surface, bool flag)
{
    if (surface == nullptr) return false;
    switch (DS_node_type(surface)) {
    case CYLINDER_nt:
    case CONE_nt:
    case SPHERE_nt:
    case TORUS_nt:
    case PIPE_nt:
    case BLENDED_EDGE_nt:
        return (sense_of(surface) == '+') == flag;
    default:
        return false;
    }
}

void vrb_orient_radii(double* r1, double* r2, const CNS_vrb_data* data)
{
    if (data->swap_law) std::swap(*r1, *r2);
    if (data->reversed[0]) *r1 = -*r1;
    if (data->reversed[1]) *r2 = -*r2;
}

int eval_vrb(int*, vector*, vector*, double, int, void*) { ERR_not_available_yet("eval_vrb"); }

int CNS_vrb_create(node**, int*, double**, vector**, CNS_vrb_data*, double, double, vector, vector, int, int, int,
                   bool)
{
    ERR_not_available_yet("CNS_vrb_create");
}
