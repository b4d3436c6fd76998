// Offset surfaces: the surface at a signed distance along the oriented
// normal of a given one, the kernel's one entry for offsetting.
//
// Invariants:
// - the offset is classified against the smallest radius of curvature on
//   its side before anything is built, so that a surface that would
//   collapse (status 4 or 5) or turn inside out (status 2) is reported, not
//   made;
// - every node made takes the caller's node class; a result is either
//   handed back whole or deleted, and nodes of the given surface are never
//   changed (a blended edge's offset shares the old spine);
// - a negligible offset (at most `RES_linear`) examines nothing: the
//   surface itself, or a copy with its dependents when a copy is asked for;
// - offsets nest (an offset surface over an offset, the sides of a blended
//   edge, blends whose sides are blends); received data may nest without
//   end, so nesting beyond `CNS_offset_nesting_limit` is refused.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr const char* module_name = "CNS";
constexpr const char* file_label = "CNS_OFFSET_SURFACE";

// How far an offset reaches against the smallest radius of curvature on
// its side of the surface.
enum class reach { clear, at_limit, beyond };

int permanence_of(int node_class) { return node_class == DS_permanent ? DS_permanent : DS_temporary; }

char sense_of(const node* surface)
{
    const int offset = DS_field_offset(DS_node_type(surface), "sense");
    return offset < 0 ? '+' : *(reinterpret_cast<const char*>(surface) + offset);
}

double sign_of(const node* surface) { return sense_of(surface) == '+' ? 1.0 : -1.0; }

template <class T>
node* as_node(T* geometry)
{
    return reinterpret_cast<node*>(geometry);
}

reach classify_offset(node* surface, double offset)
{
    const QSU_min_radii_t radii = QSU_min_radii(surface, 0, nullptr, 0);
    const double limit = offset >= 0.0 ? radii.concave_radius : radii.convex_radius;
    if (limit == NULL_DOUBLE) return reach::clear;
    const double size = std::fabs(offset);
    if (size < limit - RES_linear()) return reach::clear;
    if (std::fabs(size - limit) <= RES_linear()) return reach::at_limit;
    return reach::beyond;
}

node* offset_surface(int* status, node* surface, double offset, int node_class, bool check, bool copy, int depth);
node* offset_blended_edge(int* status, BLENDED_EDGE_s* blend, double offset, int node_class, int depth);

// ------------------------------------------------------------ procedural and spline surfaces

// False when a degeneracy of the surface forbids the offset: a collapsed
// side of kind 5 always, of kind 3 inwards, of kind 4 outwards.
bool degeneracies_allow_offset(node* surface, double offset)
{
    const QSU_degeneracies list = QSU_degeneracy_list(surface);
    bool allow = true;
    int walked = 0;
    for (const QSU_degeneracy_t* d = list.head; d != nullptr && allow && walked < list.count; d = d->next, ++walked) {
        if (d->type == 5) allow = false;
        else if (d->type == 3) allow = offset >= -RES_linear();
        else if (d->type == 4) allow = offset <= RES_linear();
    }
    QSU_free_degeneracies(list);
    return allow;
}

bool has_singular_points(node* surface)
{
    int count = 0;
    svec** points = QSU_singularities(&count, surface);
    if (points != nullptr) {
        for (int i = 0; i < count; ++i) DS_free(points[i]);
        DS_free(points);
    }
    return count > 0;
}

// Swept, spun and B-surfaces: an "OFFSET_SURF" over the surface, tested
// first when `check` is set.
node* offset_over(int* status, node* surface, double offset, int node_class, bool check)
{
    if (check) {
        const int type = DS_node_type(surface);
        const bool degeneracies_matter =
            type == B_SURFACE_nt ||
            (type == SPUN_SURF_nt && !CNS_spun_has_x_axis(reinterpret_cast<SPUN_SURF_s*>(surface)));
        if (degeneracies_matter && !degeneracies_allow_offset(surface, offset)) {
            *status = CNS_offset_self_intersects;
            return nullptr;
        }
        if (!QSU_check_continuity(surface)) {
            *status = CNS_offset_refused;
            return nullptr;
        }
    }
    return as_node(GDS_create_offset_surf(surface, offset, sense_of(surface), permanence_of(node_class)));
}

// A PE surface: an offset PE surface is folded into one offset of its base.
node* offset_pe_surf(int* status, node* surface, double offset, int node_class)
{
    node* base = surface;
    const auto* pe = reinterpret_cast<const PE_SURF_s*>(surface);
    if (pe->type == 'I' && pe->data != nullptr && DS_node_type(pe->data) == INT_PE_DATA_nt &&
        DS_variable_length(surface) >= 1 && pe->internal_geom[0] != nullptr) {
        const auto* data = reinterpret_cast<const INT_PE_DATA_s*>(pe->data);
        if (data->geom_type == 2 && data->real_array != nullptr && DS_variable_length(data->real_array) >= 1) {
            base = pe->internal_geom[0];
            offset += data->real_array->values[0];
        }
    }
    if (std::fabs(offset) <= RES_linear()) return GDS_copy_with_dependents(base, permanence_of(node_class));
    int pe_status = 0;
    PE_SURF_s* made = CNS_pe_offset_surface(&pe_status, base, offset, permanence_of(node_class));
    if (made == nullptr) *status = CNS_offset_self_intersects;
    return as_node(made);
}

// An offset surface: one offset of its base by the sum of the two offsets
// (the sense of the "OFFSET_SURF" node is not consulted).
node* offset_offset_surf(int* status, OFFSET_SURF_s* surface, double offset, int node_class, bool check, int depth)
{
    const double sum = offset + surface->offset;
    if (std::fabs(sum) <= RES_linear()) {
        if (surface->surface == nullptr) {
            *status = CNS_offset_refused;
            return nullptr;
        }
        return GDS_copy_with_dependents(surface->surface, permanence_of(node_class));
    }
    return offset_surface(status, surface->surface, sum, node_class, check, false, depth + 1);
}

// ------------------------------------------------------------ analytic surfaces

node* offset_plane(const PLANE_s* plane, double d, int perm)
{
    PLANE_s* made = GDS_create_plane(plane->pvec + d * plane->normal, plane->normal, perm, plane->x_axis);
    if (plane->sense == '-') GDS_flip_sense(as_node(made));
    return as_node(made);
}

// A cone keeps its half angle; an inward offset past the reference circle
// moves the apex side along the axis and keeps the radius.
node* offset_cone(const CONE_s* cone, double m, int perm)
{
    vector pvec = cone->pvec - (m * cone->sin_half_angle) * cone->axis;
    double radius = cone->radius + m * cone->cos_half_angle;
    if (m < 0.0 && std::fabs(cone->cos_half_angle * m) > std::fabs(cone->radius)) {
        pvec = cone->pvec - (m / cone->sin_half_angle) * cone->axis;
        radius = cone->radius;
    }
    return as_node(GDS_create_cone(pvec, cone->axis, radius, cone->sin_half_angle, cone->cos_half_angle, cone->sense,
                                   perm, cone->x_axis));
}

// The status of an offset that reaches the limit or beyond it.
int refusal_of(reach r, int at_limit_status)
{
    return r == reach::at_limit ? at_limit_status : CNS_offset_self_intersects;
}

node* offset_analytic(int* status, node* surface, double offset, int node_class, int depth)
{
    const int perm = permanence_of(node_class);
    const double d = sign_of(surface) * offset;
    switch (DS_node_type(surface)) {
    case PLANE_nt: return offset_plane(reinterpret_cast<const PLANE_s*>(surface), d, perm);
    case CONE_nt: return offset_cone(reinterpret_cast<const CONE_s*>(surface), d, perm);
    case CYLINDER_nt: {
        const reach r = classify_offset(surface, offset);
        if (r != reach::clear) {
            *status = refusal_of(r, CNS_offset_to_curve);
            return nullptr;
        }
        const auto* c = reinterpret_cast<const CYLINDER_s*>(surface);
        return as_node(GDS_create_cylinder(c->pvec, c->axis, c->radius + d, c->sense, perm, c->x_axis));
    }
    case SPHERE_nt: {
        const reach r = classify_offset(surface, offset);
        if (r != reach::clear) {
            *status = refusal_of(r, CNS_offset_to_point);
            return nullptr;
        }
        const auto* s = reinterpret_cast<const SPHERE_s*>(surface);
        return as_node(GDS_create_sphere(s->centre, s->radius + d, s->sense, perm, s->axis, s->x_axis));
    }
    case TORUS_nt: {
        // Growing the tube never collapses it, even past the major radius.
        if (d < 0.0) {
            const reach r = classify_offset(surface, offset);
            if (r != reach::clear) {
                *status = refusal_of(r, CNS_offset_to_curve);
                return nullptr;
            }
        }
        const auto* t = reinterpret_cast<const TORUS_s*>(surface);
        return as_node(GDS_create_torus(t->centre, t->axis, t->major_radius, t->minor_radius + d, t->sense, perm,
                                        t->x_axis));
    }
    case BLENDED_EDGE_nt: {
        const reach r = classify_offset(surface, offset);
        if (r != reach::clear) {
            *status = refusal_of(r, CNS_offset_to_curve);
            return nullptr;
        }
        return offset_blended_edge(status, reinterpret_cast<BLENDED_EDGE_s*>(surface), offset, node_class, depth);
    }
    case BLEND_BOUND_nt:
        ERR_report(module_name, file_label, "CNS_offset_surface", ERR_mild_interface, 0,
                   "Are you sure you want to offset a blend boundary?\nReceived surface is: $=node ", surface);
        *status = CNS_offset_refused;
        return nullptr;
    default:
        // Pipes, blended vertices, blend overlaps and any other kind have no
        // offset here: refused, so that no caller takes the null result for
        // a surface.
        *status = CNS_offset_refused;
        return nullptr;
    }
}

// ------------------------------------------------------------ blended edges

// A side of a blend whose offset collapsed to a curve becomes a zero-range
// blend along that curve: 0 done, 5 (the record untouched) when the side
// has no such curve or an offset of its underlying surfaces fails.
int degenerate_blend_side(GDS_blend_side* side_record, node* side, int node_class, int depth)
{
    const int perm = permanence_of(node_class);
    node* spine = nullptr;
    node* first = nullptr;
    node* second = nullptr;
    switch (DS_node_type(side)) {
    case CYLINDER_nt: {
        const auto* c = reinterpret_cast<const CYLINDER_s*>(side);
        spine = as_node(GDS_create_line(c->pvec, c->axis, perm));
        first = as_node(GDS_create_plane(c->pvec, MAT_normalise(c->x_axis), perm, null_vector));
        second = as_node(GDS_create_plane(c->pvec, MAT_normalise(cross(c->axis, c->x_axis)), perm, null_vector));
        break;
    }
    case TORUS_nt: {
        const auto* t = reinterpret_cast<const TORUS_s*>(side);
        spine = as_node(GDS_create_circle(t->centre, t->axis, t->major_radius, perm, null_vector));
        first = as_node(GDS_create_plane(t->centre, t->axis, perm, null_vector));
        second = as_node(GDS_create_cylinder(t->centre, t->axis, t->major_radius, '+', perm, null_vector));
        break;
    }
    case BLENDED_EDGE_nt: {
        auto* b = reinterpret_cast<BLENDED_EDGE_s*>(side);
        if (b->spine == nullptr) return CNS_offset_to_curve;
        int status = 0;
        first = offset_surface(&status, b->surface[0], b->range[0], node_class, false, true, depth);
        if (status != 0) return CNS_offset_to_curve;
        second = offset_surface(&status, b->surface[1], b->range[1], node_class, false, true, depth);
        if (status != 0) {
            CNS__delete_made_surface(first, b->surface[0]);
            return CNS_offset_to_curve;
        }
        spine = GDS_copy_with_dependents(b->spine, perm);
        if (b->range[0] * b->range[1] < 0.0) GDS_flip_sense(spine);
        break;
    }
    default: return CNS_offset_to_curve;
    }
    const GDS_blend_side zero_first{first, 0.0, NULL_DOUBLE, 'R'};
    const GDS_blend_side zero_second{second, 0.0, NULL_DOUBLE, 'R'};
    side_record->surface =
        as_node(GDS_create_blended_edge(zero_first, zero_second, spine, '_', nullptr, nullptr, '+', perm));
    side_record->range = std::fabs(side_record->range);
    return CNS_offset_done;
}

// A side whose offset passes through its pipe axis is offset on through to
// the far side, I = -2 (signed pipe radius) - s, and turned round. Keeps
// status 2 for a side without a pipe radius.
int offset_through_axis(GDS_blend_side* side_record, node* side, double s, int node_class, bool* zero_range,
                        int depth)
{
    const double radius = CNS_pipe_radius(side);
    if (radius == NULL_DOUBLE) return CNS_offset_self_intersects;
    const double through = -2.0 * (sense_of(side) == '-' ? -radius : radius) - s;
    const int perm = permanence_of(node_class);
    int status = 0;
    if (DS_node_type(side) == BLENDED_EDGE_nt) {
        auto* blend = reinterpret_cast<BLENDED_EDGE_s*>(side);
        const bool stands_for_curve = *zero_range;
        *zero_range = false;
        node* spine = blend->spine;
        const int spine_type = spine != nullptr ? DS_node_type(spine) : 0;
        if (stands_for_curve && spine_type == LINE_nt) {
            const auto* line = reinterpret_cast<const LINE_s*>(spine);
            side_record->surface =
                as_node(GDS_create_cylinder(line->pvec, line->direction, through, '+', perm, null_vector));
        } else if (stands_for_curve && spine_type == CIRCLE_nt) {
            const auto* circle = reinterpret_cast<const CIRCLE_s*>(spine);
            side_record->surface = as_node(GDS_create_torus(circle->centre, circle->normal, circle->radius, through,
                                                            '+', perm, null_vector));
        } else {
            side_record->surface = offset_blended_edge(&status, blend, through, node_class, depth);
        }
    } else {
        side_record->surface = offset_surface(&status, side, through, node_class, false, true, depth);
        if (status == 0 && DS_node_type(side) == CYLINDER_nt) {
            auto* cylinder = reinterpret_cast<CYLINDER_s*>(side_record->surface);
            DS_log_if_old(as_node(cylinder));
            if (!vector_is_null(cylinder->x_axis)) cylinder->x_axis = -cylinder->x_axis;
        }
    }
    if (status == 0) GDS_flip_sense(side_record->surface);
    return status;
}

// A new blended edge over the offsets of both sides, sharing the old spine;
// 1 when a side cannot be offset.
node* offset_blended_edge(int* status, BLENDED_EDGE_s* blend, double offset, int node_class, int depth)
{
    if (depth > CNS_offset_nesting_limit) {
        *status = CNS_offset_refused;
        return nullptr;
    }
    const double x = blend->sense == '+' ? -offset : offset;
    std::array<GDS_blend_side, 2> sides{};
    std::array<bool, 2> zero_range{};
    for (int i = 0; i < 2; ++i) {
        node* side = blend->surface[i];
        sides[i] = {nullptr, 0.0, 1.0, 'R'};
        zero_range[i] = side != nullptr && DS_node_type(side) == BLENDED_EDGE_nt &&
                        std::fabs(reinterpret_cast<const BLENDED_EDGE_s*>(side)->range[0]) <= RES_linear();
        const double s = blend->range[i] < -RES_linear() ? -x : x;
        sides[i].range = blend->range[i] - s;
        int side_status = 0;
        sides[i].surface = offset_surface(&side_status, side, s, node_class, false, true, depth + 1);
        if (side_status == CNS_offset_to_curve) {
            side_status = degenerate_blend_side(&sides[i], side, node_class, depth + 1);
            zero_range[i] = true;
        } else if (side_status == CNS_offset_self_intersects) {
            side_status = offset_through_axis(&sides[i], side, s, node_class, &zero_range[i], depth + 1);
        }
        if (side_status != 0) {
            CNS__delete_made_surface(sides[i].surface, side);
            if (i == 1) CNS__delete_made_surface(sides[0].surface, blend->surface[0]);
            *status = CNS_offset_refused;
            return nullptr;
        }
    }
    const char type = zero_range[0] || zero_range[1] ? 'E' : 'R';
    sides[0].blend_type = sides[1].blend_type = type;
    char limit_type = '_';
    const hvec* start_hvec = nullptr;
    const hvec* end_hvec = nullptr;
    if (blend->start != nullptr && DS_variable_length(blend->start) >= 1) {
        limit_type = blend->start->type;
        start_hvec = GDS_hvecs(blend->start->hvec);
        const bool own_end = blend->end != nullptr && DS_variable_length(blend->end) >= 1;
        end_hvec = own_end ? GDS_hvecs(blend->end->hvec) : start_hvec;
    }
    BLENDED_EDGE_s* made = GDS_create_blended_edge(sides[0], sides[1], blend->spine, limit_type, start_hvec, end_hvec,
                                                   '+', permanence_of(node_class));
    if (blend->sense == '-') GDS_flip_sense(as_node(made));
    return as_node(made);
}

// ------------------------------------------------------------ dispatch

node* offset_surface(int* status, node* surface, double offset, int node_class, bool check, bool copy, int depth)
{
    *status = CNS_offset_done;
    if (surface == nullptr || depth > CNS_offset_nesting_limit) {
        *status = CNS_offset_refused;
        return nullptr;
    }
    if (std::fabs(offset) <= RES_linear()) {
        return copy ? GDS_copy_with_dependents(surface, permanence_of(node_class)) : surface;
    }
    switch (DS_node_type(surface)) {
    case OFFSET_SURF_nt:
        return offset_offset_surf(status, reinterpret_cast<OFFSET_SURF_s*>(surface), offset, node_class, check, depth);
    case SWEPT_SURF_nt:
    case SPUN_SURF_nt:
    case B_SURFACE_nt: return offset_over(status, surface, offset, node_class, check);
    case PE_SURF_nt:
        if (check && has_singular_points(surface)) {
            *status = CNS_offset_refused;
            return nullptr;
        }
        return offset_pe_surf(status, surface, offset, node_class);
    default: return offset_analytic(status, surface, offset, node_class, depth);
    }
}

}  // namespace

// Also deletes what a failed offset made before it gave up.
void CNS__delete_made_surface(node* made, node* original)
{
    if (made == nullptr || made == original) return;
    const int type = DS_node_type(made);
    std::array<node*, 8> dependents{};
    std::array<node*, 8> originals{};
    const int count = std::min<int>(GDS_n_dependents(made), dependents.size());
    const bool same_kind = original != nullptr && DS_node_type(original) == type;
    for (int n = 1; n <= count; ++n) {
        dependents[n - 1] = GDS_read_nth_dependent(made, type, n);
        if (same_kind && n <= GDS_n_dependents(original)) originals[n - 1] = GDS_read_nth_dependent(original, type, n);
    }
    GDS_delete_node(made);
    for (int i = 0; i < count; ++i) {
        node* d = dependents[i];
        if (d == nullptr || d == original || d == originals[i]) continue;
        CNS__delete_made_surface(d, originals[i]);
    }
}

int CNS_offset_surface(node** result, node* surface, double offset, int node_class, int check, int copy)
{
    int status = CNS_offset_done;
    *result = offset_surface(&status, surface, offset, node_class, check != 0, copy != 0, 0);
    if (status != CNS_offset_done) *result = nullptr;
    return status;
}
