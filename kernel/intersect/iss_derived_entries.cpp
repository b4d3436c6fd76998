// The special-pair entries of surfaces defined from other surfaces: blended
// edges and blend bounds (whose supports are known), offsets (whose base is
// known), silhouettes and evaluator-defined (PE) surfaces. They recognise
// the pairs in which the other surface is a defining one, turn rolling-ball
// blends into pipes, settle offsets of one base at once, rule out PE pairs
// whose boxes or patch hulls are apart, and otherwise prepare the general
// method with what is known in advance.
//
// Invariants: a "no intersection" answer is only given on a proof (boxes
// apart by more than `RES_linear`, hulls all apart, every control point on
// one side of a plane); a missing patch tree or a walk cut short proves
// nothing and the general treatment goes on.
#include "kernel/base/err.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"

#include <cmath>

namespace {
// A surface matches a support when the two coincide, or, for a CPS, when
// their meshes match.
bool matches(node* surface, node* support)
{
    if (support == nullptr) return false;
    const int coincidence = COI_surface_surface(surface, support);
    if (coincidence == 0 || coincidence == 1) return true;
    int which = 0;
    return DS_node_type(surface) == CPS_nt && COI_cps_meshes_match(&which, surface, support);
}

// Whether the two intervals overlap, each end widened by `linear`.
bool overlap(interval first, interval second, double linear)
{
    return second.low <= first.high + linear && second.high + linear >= first.low;
}

// The boxes of both surfaces, when both have one, lie apart by more than
// `RES_linear` along x, y or z. A box from control data or patches (the
// box of a PE surface, answer 0) counts as well as one in closed form.
bool boxes_apart(node* surface_1, node* surface_2)
{
    box b1{}, b2{};
    if (QSU_box(&b1, surface_1) == 2 || QSU_box(&b2, surface_2) == 2) return false;
    const double linear = RES_linear();
    return !overlap(b1.x, b2.x, linear) || !overlap(b1.y, b2.y, linear) || !overlap(b1.z, b2.z, linear);
}

// The side walk of `ISS__plane_pe_separation`: the plane and the side
// found so far (`unknown_side` until a control point leaves the plane).
constexpr int unknown_side = -32764;

struct side_record {
    vector root;
    vector normal;
    int side;
};

// 1 to go on, 0 at a change of side.
int ISS__control_point_side(const double* points, int count, int dimension, side_record* record)
{
    const double linear = RES_linear();
    for (int i = 0; i < count; ++i) {
        const double* p = points + static_cast<long>(i) * dimension;
        const double w = dimension == 4 && p[3] != 0.0 ? p[3] : 1.0;
        const vector point{p[0] / w, p[1] / w, p[2] / w};
        const double d = dot(point - record->root, record->normal);
        const int side = std::fabs(d) <= linear ? 0 : d > 0.0 ? 1 : -1;
        if (side == 0) continue;
        if (record->side == unknown_side)
            record->side = side;
        else if (record->side != side)
            return 0;
    }
    return 1;
}

int control_point_side(node* patch, double, double, double, double, int u_order, int v_order, int dimension,
                       void* data)
{
    const auto* p = reinterpret_cast<BASIC_PATCH_s*>(patch);
    return ISS__control_point_side(p->bezier_vertices, u_order * v_order, dimension, static_cast<side_record*>(data));
}

// The code the lists held by a handler stand for.
int code_of_lists(const ISS_lists* lists)
{
    const bool curves = lists->result_curves != nullptr, points = lists->isolated_points != nullptr;
    if (curves && points) return ISS_code_curves_points;
    if (curves) return ISS_code_curves;
    if (points) return ISS_code_points;
    return ISS_code_none;
}

// Puts the record's entries, found with the surfaces exchanged, into the
// order of the frame's surfaces.
void swap_known_entries(ISS_given_data* record)
{
    long guard = 0;
    for (ISS_given_pair* pair = record->given_pairs; pair != nullptr && guard < 1000000; pair = pair->next, ++guard) {
        std::swap(pair->svec_1, pair->svec_2);
        if (pair->direction == 0 || pair->direction == 1) pair->direction = 1 - pair->direction;
    }
    for (ISS_terminator* t = record->known_terminators; t != nullptr && guard < 2000000; t = t->next, ++guard) {
        ISS_swap_terminator(t);
        for (int i = 0; i < t->branch_count; ++i)
            if (!vector_is_null(t->branches[i].tangent)) t->branches[i].tangent = -t->branches[i].tangent;
    }
}
}  // namespace

bool ISS__plane_pe_separation(int* code, node* plane, node* pe_surface, ISS_lists* lists)
{
    if (DS_node_type(plane) != PLANE_nt || DS_node_type(pe_surface) != PE_SURF_nt) return true;
    node* tree = reinterpret_cast<PE_SURF_s*>(pe_surface)->approx;
    if (tree == nullptr) return true;
    const auto* p = reinterpret_cast<PLANE_s*>(plane);
    side_record record{p->pvec, p->normal, unknown_side};
    if (QSU_all_basic_patches_do(tree, 4, 4, 3, 0.0, 1.0, 0.0, 1.0, control_point_side, &record) != 1) return true;
    // Every control point within tolerance of the plane: the surface lies
    // in it, which proves no separation.
    if (record.side == unknown_side) return true;
    *code = code_of_lists(lists);
    return false;
}

int ISS__blended_edge_surface(ISS_lists* lists, ISS_stack* stack, node* surface, node* blend, box b, int storage)
{
    auto* edge = reinterpret_cast<BLENDED_EDGE_s*>(blend);
    if (matches(surface, edge->surface[0])) return ISS__b_edge_face_surf(lists, stack, surface, blend, b, 1, storage);
    if (matches(surface, edge->surface[1])) return ISS__b_edge_face_surf(lists, stack, surface, blend, b, 0, storage);
    ISS_pipe_operand pipe{blend, edge->spine, std::fabs(edge->range[0])};
    return ISS__surface_pipe(lists, stack, surface, &pipe, b, storage);
}

int ISS__blend_bound_surface(ISS_lists* lists, ISS_stack* stack, node* surface, node* bound, box b, int storage)
{
    node* blend = reinterpret_cast<BLEND_BOUND_s*>(bound)->blend;
    if (blend == nullptr || DS_node_type(blend) != BLENDED_EDGE_nt)
        return ISS__fall_back_to_general(lists, stack, surface, bound, b, storage);
    auto* edge = reinterpret_cast<BLENDED_EDGE_s*>(blend);
    int side = -1;
    if (matches(surface, edge->surface[0]))
        side = 1;
    else if (matches(surface, edge->surface[1]))
        side = 0;
    if (side < 0) return ISS__fall_back_to_general(lists, stack, surface, bound, b, storage);

    const int spine_type = edge->spine == nullptr ? 0 : DS_node_type(edge->spine);
    const int surface_type = DS_node_type(surface);
    if (spine_type == ELLIPSE_nt && (surface_type == CYLINDER_nt || surface_type == PLANE_nt))
        return ISS__surface_b_edge_ellipse(&lists->result_curves, surface, bound, storage, 0, 1 - side);
    bool ended = spine_type == ELLIPSE_nt && edge->start != nullptr && edge->end != nullptr;
    if (spine_type == INTERSECTION_nt) {
        const auto* spine = reinterpret_cast<INTERSECTION_s*>(edge->spine);
        ended = (spine->start != nullptr && spine->start->type == 'T') ||
                (spine->end != nullptr && spine->end->type == 'T');
    }
    if (ended) return ISS_blend_bound_general(lists, stack, surface, blend, bound, b, storage, 0);
    return ISS__fall_back_to_general(lists, stack, surface, bound, b, storage);
}

int ISS__offset_surface(ISS_lists* lists, ISS_stack* stack, node* surface, node* offset, box b, int storage)
{
    const auto* o = reinterpret_cast<OFFSET_SURF_s*>(offset);
    const int own_base = COI_surface_surface(surface, o->surface);
    // An offset never meets its own base.
    if (own_base == 0 || own_base == 1) return ISS_code_none;
    if (DS_node_type(surface) == OFFSET_SURF_nt) {
        const auto* other = reinterpret_cast<OFFSET_SURF_s*>(surface);
        // Parallel offsets of one base: equal signed distances along one
        // normal coincide, others never meet. Offsets go along the oriented
        // normal, so bases of opposite orientations compare d1 with -d2.
        const int bases = COI_surface_surface(other->surface, o->surface);
        if (bases == 0) return ISS__within_linear(other->offset - o->offset) ? ISS_code_coincident : ISS_code_none;
        if (bases == 1) return ISS__within_linear(other->offset + o->offset) ? ISS_code_coincident : ISS_code_none;
    }
    return ISS__fall_back_to_general(lists, stack, surface, offset, b, storage);
}

int ISS__silhouette_surface(ISS_lists* lists, ISS_stack* stack, node* surface, node* silhouette, box b, int storage,
                            ISS_seed* known)
{
    ISS_given_data* record = nullptr;
    if (known != nullptr) {
        record = ISS__new_known_terminators(0, 4);
        ISS_set_given_pairs(record, known);
    }
    return ISS__handlers_general(lists, stack, surface, silhouette, b, record, storage);
}

int ISS__pe_surface(ISS_lists* lists, ISS_stack* stack, node* surface, node* pe_surface, box b, int storage)
{
    const int type = DS_node_type(surface);
    if ((type == SPHERE_nt || type == TORUS_nt) && boxes_apart(surface, pe_surface)) return ISS_code_none;

    ISS_given_data* record = ISS__new_known_terminators(0, 4);
    ISS_corner_buffer corners{};
    ISS__test_boundaries(lists, record, &corners, stack, surface, pe_surface, b, 0, true);
    ISS__process_sings(lists, record, stack, surface, pe_surface, b, storage);

    const bool none_known = record->given_pairs == nullptr && record->known_terminators == nullptr &&
                            lists->isolated_points == nullptr && lists->terminator_points == nullptr;
    int code = ISS_code_failure;
    if (none_known && type == PLANE_nt && !ISS__plane_pe_separation(&code, surface, pe_surface, lists)) return code;
    return ISS__handlers_general(lists, stack, surface, pe_surface, b, record, storage);
}

int ISS__two_pe_surfaces(ISS_lists* lists, ISS_stack* stack, node* pe_a, node* pe_b, box b, int storage)
{
    if (boxes_apart(pe_a, pe_b)) return ISS_code_none;
    if (COI_pe_surf_hulls(pe_a, pe_b) == 2) return ISS_code_none;

    node* other = nullptr;
    node* control = ISS__control_surface(&other, pe_a, pe_b);
    ISS_given_data* record = ISS__new_known_terminators(0, 4);
    ISS_corner_buffer corners{};
    ISS__test_boundaries(lists, record, &corners, stack, other, control, b, 0, true);
    if (other == pe_b) {
        swap_known_entries(record);
        ISS_unswap_results(lists, stack);
    }
    ISS__process_sings(lists, record, stack, pe_a, pe_b, b, storage);
    return ISS__handlers_general(lists, stack, pe_a, pe_b, b, record, storage);
}
