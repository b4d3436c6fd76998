// Transforming surfaces and point nodes: in place by surface kind, or as a
// transformed copy; whether a surface keeps its parameterisation under a
// map; the mapping of (u, v) onto the transformed surface; and the
// conversion of a surface that refuses a map.
//
// Invariants: an in-place transform changes the node for every owner that
// shares it and never touches its dependents (spines, bases, sections,
// profiles, internal geometry); only planes, PE surfaces and B-surfaces
// accept a general affine map, the others refuse it before anything
// changes; under a mirror exactly the swept, PE and B-surfaces, and offset
// surfaces on one of these, flip their sense; a cached form of a B-surface
// is either mapped with it or dropped (letter "?", node freed); a
// permanent node is logged before its first store.
#include "kernel/construct/cns.h"
#include "kernel/construct/std.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/cns.h"
#include "kernel/geometry/qsu.h"
#include "kernel/base/err.h"
#include "kernel/base/pth.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/gtr.h"
#include "kernel/maths/gtr_map_parts.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <utility>

namespace {

// Maps surface and point nodes through a transform that takes x to s(Rx + t).
// `GTR_transform_surface` first refuses a general map that the kind cannot take, then either swaps
// the holder to a mapped copy or hands the node to `transform_in_place`, the switch that the
// rotate and move entries also use. Positions take the whole map, directions only R, and lengths
// only s. The two parameter functions describe what that switch does to (u, v), so a change to how
// a kind is mapped has to be matched there. `GTR_transform_surface_by_conversion` tries the exact
// copy first and approximates only after a refusal.
constexpr const char* module_name = "GTR";
constexpr const char* file_label = "GTR_SURFACES";
constexpr double two_pi = 6.283185307179586;

using gtr_map::has;
using gtr_map::log_node;
using gtr_map::point_mapped;
using gtr_map::rotated;
using gtr_map::scaled;
using gtr_map::shift_and_scale_box;
using gtr_map::transform_cached_box;
using gtr_map::transform_pe_hull;
using gtr_map::transform_vertices;

// The profile samples that relaxation keeps on a swept or spun surface
// (ephemeral class 59, lock 37) stay where the surface was: a transform in
// place frees them, as a change of shape does.
void drop_profile_samples(node* surface)
{
    // The scoped lock is held until the function returns, so the samples are freed while it is
    // still owned.
    PTH_lock_scope held(37, "GTR", "GTR_transform_surface");
    DS_free_any_ephemeral(surface, 59);
}

// Finds the field by name in the node type's own layout, so one function serves different surface
// structs. The node's type must have a "sense" field. The result is a reference into the node:
// storing through it changes the node without logging it.
char& sense_of(node* geometry)
{
    return *(reinterpret_cast<char*>(geometry) + DS_field_offset(DS_node_type(geometry), "sense"));
}

// A "BASIC_PATCH" of a PE surface's approximation (bicubic, 3-D vertices).
void transform_pe_patch(BASIC_PATCH_s* patch, void* data)
{
    const auto* t = static_cast<const TRANSFORM_s*>(data);
    log_node(patch);
    // The vertex array is flat, three reals to a vertex, so 48 reals are 16 vertices. The -1 says
    // that there is no weight column, as `transform_b_surface` does for a non-rational surface.
    transform_vertices(patch->bezier_vertices, DS_variable_length(patch) / 3, 3, -1, t);
    transform_cached_box(patch->patch_box, t);
    if (patch->hull != nullptr) transform_pe_hull(patch->hull, t);
    if (patch->u_length != NULL_DOUBLE) patch->u_length = scaled(patch->u_length, t);
    if (patch->v_length != NULL_DOUBLE) patch->v_length = scaled(patch->v_length, t);
    // A general affine map stretches by different amounts in different directions, so no single
    // factor can update the old value. It is replaced by the size bound instead.
    patch->scale = has(t, GTR_general_bit) ? RES_ten_size() : scaled(patch->scale, t);
}

// Callback for the patch walk in `transform_pe_surf`. The walk hands the transform back through
// `data`; the const cast at the call is harmless to it because the patch code only reads it. A
// null leaf is skipped, and the parameter range and integer arguments are not used.
int transform_pe_leaf(node* leaf, double, double, double, double, int, int, int, void* data)
{
    if (leaf != nullptr) transform_pe_patch(reinterpret_cast<BASIC_PATCH_s*>(leaf), data);
    return 1;
}

// Works in three stages: check that the surface can be mapped, map its cached patches, then record
// the map. An external surface records it in its own `tf` node, an internal one by scaling the
// first of its reals. The checks come before `log_node` and before any store, so a refused surface
// is left as it was.
void transform_pe_surf(PE_SURF_s* s, const TRANSFORM_s* t)
{
    // A working copy in temporary storage, because composing needs a plain transform without
    // perspective and the caller's `t` must stay unchanged. `GTR_create_general` works the flag
    // bits out again from the matrix, and returns null for a general matrix whose determinant is
    // too close to zero.
    TRANSFORM_s* copy = GTR_create_general(t->translation_vector, t->rotation_matrix, t->scale, DS_temporary,
                                           null_vector, NULL_DOUBLE);
    if (copy == nullptr)
        ERR_report(module_name, file_label, "transform_pe_surf", ERR_severe, 0,
                   "General affine transform has a singular matrix: $f", MAT_determinant(t->rotation_matrix));
    // An internal record that is not one, or has no reals for its scale,
    // is refused as any other internal kind is.
    auto* internal = DS_node_type(s->data) == INT_PE_DATA_nt ? reinterpret_cast<INT_PE_DATA_s*>(s->data) : nullptr;
    const bool external = s->type == 'E';
    if (!external && !(s->type == 'I' && internal != nullptr && internal->geom_type == 2 &&
                       internal->real_array != nullptr && DS_variable_length(internal->real_array) >= 1)) {
        // The refusal path must free the working copy itself, as it leaves before the `DS_free` at
        // the end.
        ERR_report(module_name, file_label, "transform_pe_surf", ERR_warning, 0, " Internal pe surface passed ");
        DS_free(copy);
        return;
    }
    log_node(s);
    // These are lengths, or scale with length, so a uniform factor multiplies them directly: a
    // least radius of 3 under s = 2 becomes 6.
    if (!has(t, GTR_general_bit) && has(t, GTR_scale_bit)) {
        s->min_radii_curvature[0] = scaled(s->min_radii_curvature[0], t);
        s->min_radii_curvature[1] = scaled(s->min_radii_curvature[1], t);
        s->u_parameter_scale = scaled(s->u_parameter_scale, t);
        s->v_parameter_scale = scaled(s->v_parameter_scale, t);
    }
    if (s->approx != nullptr && t->flag != 0)
        QSU_all_basic_patches_do(s->approx, 4, 4, 3, 0.0, 1.0, 0.0, 1.0, &transform_pe_leaf,
                                 const_cast<TRANSFORM_s*>(t));
    if (external) {
        if (t->flag != 0) {
            // With a `tf` already present the new map is applied after it. Otherwise the surface
            // gets a transform node of its own, made with the surface's permanence, since the
            // working copy is temporary and is freed below.
            if (s->tf != nullptr) {
                GTR_compose_transforms(s->tf, copy);
            } else {
                s->tf = reinterpret_cast<TRANSFORM_s*>(
                    GDS_plagiarize(reinterpret_cast<node*>(copy), DS_node_permanence(s)));
            }
        }
    } else if (has(t, GTR_scale_bit)) {
        log_node(internal->real_array);
        internal->real_array->values[0] = scaled(internal->real_array->values[0], t);
    }
    if (has(t, GTR_reflection_bit)) GTR_flip_sense(reinterpret_cast<node*>(s));
    DS_free(copy);
}

// Letters of the cached forms that this transformer maps.
bool is_torus_form(char c) { return c == 'A' || c == 'D' || c == 'L' || c == 'O'; }

// Maps one cached form by its letter; false for a letter it does not know.
bool map_analytic_form(node* form, char letter, const TRANSFORM_s* t)
{
    // Four letters share the torus layout, so they are handled before the switch. In these mappers
    // the letter alone decides which struct the node is cast to; a letter paired with the wrong
    // node type would write into unrelated fields.
    if (is_torus_form(letter)) {
        auto* f = reinterpret_cast<TORUS_FORM_s*>(form);
        log_node(f);
        f->centre = point_mapped(f->centre, t);
        f->axis = rotated(f->axis, t);
        f->major_radius = scaled(f->major_radius, t);
        f->minor_radius = scaled(f->minor_radius, t);
        return true;
    }
    switch (letter) {
    case 'C': {
        auto* f = reinterpret_cast<CYLINDER_FORM_s*>(form);
        log_node(f);
        f->pvec = point_mapped(f->pvec, t);
        f->axis = rotated(f->axis, t);
        f->radius = scaled(f->radius, t);
        return true;
    }
    case 'N': {
        auto* f = reinterpret_cast<CONE_FORM_s*>(form);
        log_node(f);
        f->pvec = point_mapped(f->pvec, t);
        f->axis = rotated(f->axis, t);
        f->radius = scaled(f->radius, t);
        return true;
    }
    case 'P': {
        auto* f = reinterpret_cast<PLANE_FORM_s*>(form);
        log_node(f);
        f->pvec = point_mapped(f->pvec, t);
        f->normal = rotated(f->normal, t);
        return true;
    }
    case 'S': {
        auto* f = reinterpret_cast<SPHERE_FORM_s*>(form);
        log_node(f);
        f->centre = point_mapped(f->centre, t);
        f->radius = scaled(f->radius, t);
        return true;
    }
    default:
        return false;
    }
}

// Letter "D" carries two sweep directions, "U" and "V" one. They are directions, so translation
// and scale do not touch them. Returning false makes `follow_form` free the node, so a new letter
// has to be added here before its forms can survive a transform.
bool map_swept_form(node* form, char letter, const TRANSFORM_s* t)
{
    if (letter == 'D') {
        auto* f = reinterpret_cast<SWEPT_UV_FORM_s*>(form);
        log_node(f);
        f->sweep_u = rotated(f->sweep_u, t);
        f->sweep_v = rotated(f->sweep_v, t);
        return true;
    }
    if (letter == 'U' || letter == 'V') {
        auto* f = reinterpret_cast<SWEPT_FORM_s*>(form);
        log_node(f);
        f->sweep = rotated(f->sweep, t);
        return true;
    }
    return false;
}

// The base is a point on the axis and takes the full map, while the axis itself is only turned.
bool map_spun_form(node* form, char letter, const TRANSFORM_s* t)
{
    if (letter != 'U' && letter != 'V') return false;
    auto* f = reinterpret_cast<SPUN_FORM_s*>(form);
    log_node(f);
    f->base = point_mapped(f->base, t);
    f->axis = rotated(f->axis, t);
    return true;
}

// Only the two radii are stored here, so rotation and translation leave this form's values
// unchanged.
bool map_blend_form(node* form, char letter, const TRANSFORM_s* t)
{
    if (letter != 'V') return false;
    auto* f = reinterpret_cast<VAR_RADIUS_PIPE_FORM_s*>(form);
    log_node(f);
    f->max_radius = scaled(f->max_radius, t);
    f->min_radius = scaled(f->min_radius, t);
    return true;
}

// One cached form: "=" and "?" (and the letters in `kept`) stay as they
// are; a letter the mapper knows is mapped, or set to "?" when its form node
// is missing; any other letter is dropped with its node.
void follow_form(node*& form, char& letter, const char* kept, bool (*map)(node*, char, const TRANSFORM_s*),
                 const TRANSFORM_s* t)
{
    // `form` and `letter` are references into the SURFACE_DATA node, so that node must be logged
    // before this is called; `transform_b_surface` does so. The node pointer and its letter have
    // to change together, since a later call reads the letter to decide how to cast the node.
    if (letter == '=' || letter == '?') return;
    for (const char* k = kept; *k != '\0'; ++k) {
        if (*k == letter) return;
    }
    if (form == nullptr) {
        // A letter that names a form without its node: find it again.
        letter = '?';
        return;
    }
    if (map(form, letter, t)) return;
    DS_free(form);
    form = nullptr;
    letter = '?';
}

// Moving the control points moves the surface, because a B-surface is an affine combination of
// them; knots and weights stay, and so does the parameterisation. What remains is to bring the
// data cached beside the points into line. An identity transform skips that work but still reports
// the change.
void transform_b_surface(B_SURFACE_s* s, const TRANSFORM_s* t)
{
    node* n = reinterpret_cast<node*>(s);
    if (t->flag != 0) {
        NURBS_SURF_s* nurbs = s->nurbs;
        log_node(nurbs->bspline_vertices);
        // For a rational surface the last coordinate of each vertex is its weight, and its index
        // is passed so that the mapping can treat it apart. With `vertex_dim` 4 the index is 3; a
        // non-rational surface passes -1.
        transform_vertices(nurbs->bspline_vertices->vertices, nurbs->n_u_vertices * nurbs->n_v_vertices,
                           nurbs->vertex_dim, nurbs->rational ? nurbs->vertex_dim - 1 : -1, t);
        if (SURFACE_DATA_s* data = s->data) {
            log_node(data);
            // A box is aligned to the axes, and turning it would not give an aligned box round the
            // turned surface, so it is set to null. Translation and scale keep it aligned, so it
            // can be shifted and scaled, unless it was null already.
            if (has(t, GTR_rotation_bit)) {
                data->bx = null_box;
            } else if (data->bx.x.high != NULL_DOUBLE) {
                shift_and_scale_box(data->bx, t);
            }
            for (SU_DEGENERACY_s* d = data->degeneracy; d != nullptr; d = d->next) {
                log_node(d);
                if (!vector_is_null(d->pvec)) d->pvec = point_mapped(d->pvec, t);
                if (!vector_is_null(d->normal)) {
                    d->normal = rotated(d->normal, t);
                    // The surface normal is a cross product of two tangents, and under a mirror
                    // the cross product of the mapped tangents is minus the mapped cross product.
                    // The stored normal is therefore negated to keep agreeing with the parameter
                    // directions.
                    if (has(t, GTR_reflection_bit)) d->normal = -d->normal;
                }
            }
            CNS_delete_surface_tree(n, nullptr, 0);
            // "Q" is the one analytic letter kept as it is, with its node untouched. The other
            // three calls keep no extra letters.
            follow_form(data->analytic_form, data->analytic_form_type, "Q", &map_analytic_form, t);
            follow_form(data->swept_form, data->swept_form_type, "", &map_swept_form, t);
            follow_form(data->spun_form, data->spun_form_type, "", &map_spun_form, t);
            follow_form(data->blend_form, data->blend_form_type, "", &map_blend_form, t);
        }
        if (has(t, GTR_reflection_bit)) GTR_flip_sense(n);
    }
    GDS_change(n, GDS_change_transformed);
}

// A mirror exchanges left and right of the spine. Rather than flip the sense, this swaps the data
// of the two sides. The four swaps belong together: leaving one out would pair a surface with the
// other side's range, weight or boundary. `GTR_transform_surface_parms` matches this by sending v
// to 1 - v.
void transform_blended_edge(BLENDED_EDGE_s* s, const TRANSFORM_s* t)
{
    log_node(s);
    if (has(t, GTR_scale_bit)) {
        s->range[0] = scaled(s->range[0], t);
        s->range[1] = scaled(s->range[1], t);
    }
    if (has(t, GTR_reflection_bit)) {
        std::swap(s->surface[0], s->surface[1]);
        std::swap(s->range[0], s->range[1]);
        std::swap(s->thumb_weight[0], s->thumb_weight[1]);
        std::swap(s->boundary[0], s->boundary[1]);
    }
    if (s->start != nullptr) {
        for (LIMIT_s* limit : {s->start, s->end}) {
            if (limit == nullptr) continue;
            log_node(limit);
            // Only the position of the first hvec of each limit is mapped.
            hvec& h = GDS_hvecs(limit->hvec)[0];
            h.pvec = point_mapped(h.pvec, t);
        }
    }
    GDS_change(reinterpret_cast<node*>(s), GDS_change_transformed);
}

// A cylinder or a cone: its point, axis, reference direction and radius.
template <class Axial>
bool map_axial_surface(Axial* s, const TRANSFORM_s* t)
{
    // The radius is multiplied by s while the axis and reference direction are only turned, so
    // unit directions stay unit under a rotation or mirror. The sense is left alone under a
    // mirror, because u then runs the other way round the axis and the two reversals cancel. The
    // result is true so that the switch can return it directly.
    log_node(s);
    s->pvec = point_mapped(s->pvec, t);
    s->axis = rotated(s->axis, t);
    s->x_axis = rotated(s->x_axis, t);
    s->radius = scaled(s->radius, t);
    return true;
}

bool transform_in_place(node* surface, const TRANSFORM_s* t)
{
    switch (DS_node_type(surface)) {
    case PLANE_nt: {
        auto* s = reinterpret_cast<PLANE_s*>(surface);
        log_node(s);
        s->pvec = point_mapped(s->pvec, t);
        // Under a general map the image of the normal need not be perpendicular to the image of
        // the plane, so two in-plane directions are mapped and crossed. Take normal (0,0,1), x
        // axis (1,0,0) and a map adding x to z. The x axis becomes (1,0,1)/√2, y stays (0,1,0),
        // and the new normal is (-1,0,1)/√2, whereas mapping the normal directly would leave
        // (0,0,1).
        if (has(t, GTR_general_bit)) {
            // y has to be formed from the old normal and old x axis, before the next line
            // overwrites the x axis.
            vector y = cross(s->normal, s->x_axis);
            s->x_axis = MAT_normalise(rotated(s->x_axis, t));
            y = rotated(y, t);
            s->normal = MAT_normalise(cross(s->x_axis, y));
        } else {
            s->normal = rotated(s->normal, t);
            s->x_axis = rotated(s->x_axis, t);
        }
        return true;
    }
    case CYLINDER_nt:
        return map_axial_surface(reinterpret_cast<CYLINDER_s*>(surface), t);
    case CONE_nt:
        return map_axial_surface(reinterpret_cast<CONE_s*>(surface), t);
    case SPHERE_nt: {
        auto* s = reinterpret_cast<SPHERE_s*>(surface);
        log_node(s);
        s->centre = point_mapped(s->centre, t);
        s->axis = rotated(s->axis, t);
        s->x_axis = rotated(s->x_axis, t);
        s->radius = scaled(s->radius, t);
        return true;
    }
    case TORUS_nt: {
        auto* s = reinterpret_cast<TORUS_s*>(surface);
        log_node(s);
        s->centre = point_mapped(s->centre, t);
        s->axis = rotated(s->axis, t);
        s->x_axis = rotated(s->x_axis, t);
        s->major_radius = scaled(s->major_radius, t);
        s->minor_radius = scaled(s->minor_radius, t);
        return true;
    }
    case PIPE_nt: {
        auto* s = reinterpret_cast<PIPE_s*>(surface);
        log_node(s);
        // The radius is the only field changed here; the spine is a dependent, which the caller or
        // the copy has to map.
        s->radius = scaled(s->radius, t);
        return true;
    }
    case BLENDED_EDGE_nt:
        transform_blended_edge(reinterpret_cast<BLENDED_EDGE_s*>(surface), t);
        return true;
    case BLEND_BOUND_nt: {
        auto* s = reinterpret_cast<BLEND_BOUND_s*>(surface);
        // `boundary` 0 or 1 picks a side of the blended edge. Since `transform_blended_edge` swaps
        // the sides under a mirror, the index changes as well: 0 becomes 1 and 1 becomes 0. Other
        // values, and bounds on other kinds of blend, are left as they are.
        if (has(t, GTR_reflection_bit) && s->blend != nullptr && DS_node_type(s->blend) == BLENDED_EDGE_nt &&
            (s->boundary == 0 || s->boundary == 1)) {
            log_node(s);
            s->boundary = static_cast<std::int16_t>(1 - s->boundary);
        }
        return true;
    }
    case OFFSET_SURF_nt: {
        auto* s = reinterpret_cast<OFFSET_SURF_s*>(surface);
        log_node(s);
        s->offset = scaled(s->offset, t);
        // The tree's leaf boxes and points stay where the surface was.
        CNS_delete_surface_tree(surface, nullptr, 0);
        if (has(t, GTR_reflection_bit) && s->surface != nullptr) {
            // The base is a separate node and is not changed here. Its type alone decides the
            // flip, so this list must match the kinds that flip their own sense under a mirror.
            const int base = DS_node_type(s->surface);
            if (base == SWEPT_SURF_nt || base == PE_SURF_nt || base == B_SURFACE_nt) GTR_flip_sense(surface);
        }
        return true;
    }
    case SILH_SURF_nt: {
        auto* s = reinterpret_cast<SILH_SURF_s*>(surface);
        log_node(s);
        // With `from_infinity` the eye is a direction and is only turned. Otherwise it is a point
        // and takes the full map, in the order R, then t, then s: eye (3,0,0) with t = (1,0,0) and
        // s = 2 goes to (8,0,0). Scaling before adding t would give (7,0,0).
        s->eye = rotated(s->eye, t);
        if (!s->from_infinity) {
            if (has(t, GTR_translation_bit)) s->eye = s->eye + t->translation_vector;
            if (has(t, GTR_scale_bit)) s->eye = t->scale * s->eye;
        }
        return true;
    }
    case SWEPT_SURF_nt: {
        auto* s = reinterpret_cast<SWEPT_SURF_s*>(surface);
        log_node(s);
        s->sweep = rotated(s->sweep, t);
        // Both parameter directions are carried along by the map, so a mirror reverses their cross
        // product and the sense flips to make up for it. A spun surface needs no flip, because its
        // angle v reverses instead.
        if (has(t, GTR_reflection_bit)) GTR_flip_sense(surface);
        drop_profile_samples(surface);
        return true;
    }
    case SPUN_SURF_nt: {
        auto* s = reinterpret_cast<SPUN_SURF_s*>(surface);
        log_node(s);
        s->base = point_mapped(s->base, t);
        // A null parameter marks an end that is not set, and its point is then left alone.
        if (s->start_param != NULL_DOUBLE) s->start = point_mapped(s->start, t);
        if (s->end_param != NULL_DOUBLE) s->end = point_mapped(s->end, t);
        s->axis = rotated(s->axis, t);
        if (CNS_spun_has_x_axis(s)) s->x_axis = rotated(s->x_axis, t);
        drop_profile_samples(surface);
        return true;
    }
    case PE_SURF_nt:
        transform_pe_surf(reinterpret_cast<PE_SURF_s*>(surface), t);
        return true;
    case B_SURFACE_nt:
        transform_b_surface(reinterpret_cast<B_SURFACE_s*>(surface), t);
        return true;
    default:
        return false;
    }
}

// Must list just the kinds whose in-place code can take a general affine R. Cylinders, spheres and
// the like hold a single radius and could not describe the result.
bool accepts_general_affine(node* surface)
{
    const int type = DS_node_type(surface);
    return type == PLANE_nt || type == PE_SURF_nt || type == B_SURFACE_nt;
}

}  // namespace

// False means refused: the holder still names the original and nothing was changed. With `copy`,
// the holder is switched to the new node and the original stays as it was, so a caller that still
// needs the original must keep its own pointer. Without `copy`, the holder is not changed and the
// node itself is altered for its other owners too.
bool GTR_transform_surface(node*& holder, TRANSFORM_s* transform, int perm, bool copy)
{
    node* surface = holder;
    if (has(transform, GTR_general_bit) && !accepts_general_affine(surface)) return false;
    if (copy) {
        // A dependent that refuses the map leaves no copy.
        node* image = GDS_copy_transformed(surface, transform, perm);
        if (image == nullptr) return false;
        holder = image;
        return true;
    }
    if (!transform_in_place(surface, transform))
        ERR_report(module_name, file_label, "GTR_transform_surface", ERR_mild_interface, 0,
                   "GTR_transform_surface not given a valid surface");
    return true;
}

void GTR_rotate_surface(node* surface, vector point, vector axis, double sn, double cs)
{
    TRANSFORM_s* t = gtr_map::temporary_rotation(point, axis, sn, cs);
    if (!transform_in_place(surface, t))
        ERR_report(module_name, file_label, "GTR_rotate_surface", ERR_mild_interface, 0,
                   "GTR_rotate_surface not given a valid surface");
}

// Goes straight to the switch without the general-affine test, since a translation never carries
// that bit.
void GTR_move_surface(node* surface, vector translation)
{
    TRANSFORM_s* t = GTR_create_translation(translation, DS_temporary);
    if (!transform_in_place(surface, t))
        ERR_report(module_name, file_label, "GTR_move_surface", ERR_mild_interface, 0,
                   "GTR_move_surface not given a valid surface");
}

// True means that a point keeps its (u, v) when the surface is mapped. An offset surface is judged
// by its base. Scale matters where a parameter is a length, such as v on a cylinder, and a mirror
// where it is an angle or a signed distance. Swept and spun surfaces depend on their curve as
// well. A null surface falls to the error case and gives false.
bool GTR_invariant_parm_surface(node* surface, int flags)
{
    if (surface != nullptr && DS_node_type(surface) == OFFSET_SURF_nt)
        surface = reinterpret_cast<OFFSET_SURF_s*>(surface)->surface;
    const auto clear = [flags](int bits) { return (flags & bits) == 0; };
    switch (surface == nullptr ? 0 : DS_node_type(surface)) {
    case PLANE_nt:
        return clear(GTR_scale_bit | GTR_reflection_bit | GTR_general_bit);
    case PE_SURF_nt:
    case B_SURFACE_nt:
        return true;
    case CYLINDER_nt:
    case CONE_nt:
    case BLENDED_EDGE_nt:
        return clear(GTR_scale_bit | GTR_reflection_bit);
    case SPHERE_nt:
    case TORUS_nt:
        return clear(GTR_reflection_bit);
    case SWEPT_SURF_nt:
        return clear(GTR_scale_bit) &&
               GTR_invariant_parm_curve(reinterpret_cast<SWEPT_SURF_s*>(surface)->section, flags);
    case SPUN_SURF_nt:
        return clear(GTR_reflection_bit) &&
               GTR_invariant_parm_curve(reinterpret_cast<SPUN_SURF_s*>(surface)->profile, flags);
    default:
        ERR_report(module_name, file_label, "GTR_invariant_parm_surface", ERR_mild_interface, 0,
                   "GTR_invariant_parm_surface has no case for $=node", surface);
        return false;
    }
}

int GTR_transform_surface_parms(double* out_u, double* out_v, node* surface, TRANSFORM_s* transform, bool fill,
                                int count, const double* in_u, const double* in_v)
{
    // The bit decides rather than the stored value, so an unscaled transform uses exactly 1.0.
    const double s = has(transform, GTR_scale_bit) ? transform->scale : 1.0;
    const bool m = has(transform, GTR_reflection_bit);
    int found = count;
    // The u of a surface generated by a curve follows that curve's parameter.
    const auto u_from_curve = [&](node* curve) {
        if (GTR_invariant_parm_curve(curve, transform->flag)) {
            for (int i = 0; i < count; ++i) out_u[i] = in_u[i];
            return count;
        }
        return GTR_transform_curve_parms(out_u, curve, transform, fill, count, in_u);
    };
    switch (DS_node_type(surface)) {
    case PLANE_nt:
        for (int i = 0; i < count; ++i) {
            out_u[i] = s * in_u[i];
            // The plane's second direction is normal × x axis, which a mirror reverses relative to
            // the mapped one. With s = 2 and a mirror, (3, 5) becomes (6, -10).
            out_v[i] = m ? -s * in_v[i] : s * in_v[i];
        }
        break;
    case CYLINDER_nt:
    case CONE_nt:
        for (int i = 0; i < count; ++i) {
            // A mirror reverses the angle round the axis: π/2 becomes 3π/2. An input of 0 gives 2π
            // rather than 0, so a caller comparing angles has to treat the two as the same place
            // on the seam.
            out_u[i] = m ? two_pi - in_u[i] : in_u[i];
            out_v[i] = s * in_v[i];
        }
        break;
    case SPHERE_nt:
    case TORUS_nt:
        for (int i = 0; i < count; ++i) {
            out_u[i] = m ? two_pi - in_u[i] : in_u[i];
            out_v[i] = in_v[i];
        }
        break;
    case BLENDED_EDGE_nt:
        found = u_from_curve(reinterpret_cast<BLENDED_EDGE_s*>(surface)->spine);
        for (int i = 0; i < count; ++i) out_v[i] = m ? 1.0 - in_v[i] : in_v[i];
        break;
    case SWEPT_SURF_nt:
        found = u_from_curve(reinterpret_cast<SWEPT_SURF_s*>(surface)->section);
        for (int i = 0; i < count; ++i) out_v[i] = s * in_v[i];
        break;
    case SPUN_SURF_nt:
        found = u_from_curve(reinterpret_cast<SPUN_SURF_s*>(surface)->profile);
        for (int i = 0; i < count; ++i) out_v[i] = m ? two_pi - in_v[i] : in_v[i];
        break;
    case OFFSET_SURF_nt:
        // An offset surface takes its (u, v) from the base, so the whole job, the fill step
        // included, is passed on to the base.
        return GTR_transform_surface_parms(out_u, out_v, reinterpret_cast<OFFSET_SURF_s*>(surface)->surface,
                                           transform, fill, count, in_u, in_v);
    default:
        // Kinds with no rule above get null pairs and a count of 0, which leaves them wholly to
        // the fill step.
        for (int i = 0; i < count; ++i) {
            out_u[i] = NULL_DOUBLE;
            out_v[i] = NULL_DOUBLE;
        }
        found = 0;
        break;
    }
    // The fill step reads `in_u` and `in_v` again after the outputs have been written, so the
    // output arrays must not be the input arrays when `fill` is set.
    if (!fill || found >= count) return found;
    node* mark = DS_temp_mark();
    // For pairs still null, this finds the point on the old surface, maps it, and asks the mapped
    // copy for its parameters there. A pair that fails at either step is left as it is and not
    // counted. If no copy can be made the loop does not run. The copy is temporary and goes when
    // the mark is cleared.
    node* image = GDS_copy_transformed(surface, transform, DS_temporary);
    for (int i = 0; image != nullptr && i < count; ++i) {
        if (out_u[i] != NULL_DOUBLE && out_v[i] != NULL_DOUBLE) continue;
        svec at{};
        if (QSU_svec_at_parms(&at, nullptr, 0, 0, in_u[i], in_v[i], surface, false, false) != 0) continue;
        svec on_image{image, point_mapped(at.pvec, transform), NULL_DOUBLE, NULL_DOUBLE};
        if (QSU_parameterise_svec(&on_image) != 0) continue;
        out_u[i] = on_image.u;
        out_v[i] = on_image.v;
        ++found;
    }
    DS_temp_clear(mark);
    return found;
}

// Tries an exact copy, then a swept surface for a cylinder or swept surface, then conversion
// followed by mapping. The result code tells which happened, and the new surface replaces
// `request.geometry`. The request's u and v ranges are also written: if one of their four ends is
// null, both ranges are replaced by the surface's own.
int GTR_transform_surface_by_conversion(GTR_conversion_request& request)
{
    node* surface = request.geometry;
    if (request.u.low == NULL_DOUBLE || request.u.high == NULL_DOUBLE || request.v.low == NULL_DOUBLE ||
        request.v.high == NULL_DOUBLE) {
        QSU_p_space_class space{};
        QSU_classify_p_space(&space, surface);
        request.u = space.u;
        request.v = space.v;
    }
    if (GTR_transform_surface(request.geometry, request.transform, request.perm, true)) return GTR_transformed_exactly;
    const int type = DS_node_type(surface);
    // An affine map sends parallel straight lines to parallel straight lines, so the sweep stays a
    // sweep. Only the section curve may need approximating, and just the u range is passed on for
    // it.
    if (type == CYLINDER_nt || type == SWEPT_SURF_nt) {
        node* section = nullptr;
        vector sweep{};
        if (type == CYLINDER_nt) {
            auto* cylinder = reinterpret_cast<CYLINDER_s*>(surface);
            section = reinterpret_cast<node*>(
                GDS_create_circle(cylinder->pvec, cylinder->axis, cylinder->radius, DS_temporary, null_vector));
            sweep = cylinder->axis;
        } else {
            auto* swept = reinterpret_cast<SWEPT_SURF_s*>(surface);
            section = swept->section;
            sweep = swept->sweep;
        }
        GTR_conversion_request curve_request{section, request.transform, request.u, null_interval,
                                             request.tolerance, DS_permanent};
        const int code = GTR_transform_curve_by_conversion(curve_request);
        MAT_transform_direction(sweep, request.transform);
        request.geometry = reinterpret_cast<node*>(
            GDS_create_swept_surf(curve_request.geometry, sweep, sense_of(surface), DS_permanent));
        return code;
    }
    double tolerance = request.tolerance;
    // The conversion error is stretched along with the surface, so the tolerance is divided by the
    // largest stretch beforehand. With tolerance 1e-5 and a stretch of 4, converting to 2.5e-6
    // leaves at most 1e-5 afterwards. A stretch below 1 loosens it in the same way, and the test
    // avoids dividing by nearly zero.
    const double largest = MAT_max_transform_scale(request.transform);
    if (largest > RES_linear()) tolerance /= largest;
    node* converted = nullptr;
    const int result = STD_convert_surface(&converted, surface, request.u.low, request.u.high, request.v.low,
                                           request.v.high, tolerance, false, false, request.perm);
    int code = 0;
    if (result == 1) {
        code = GTR_converted_1;
    } else if (result == 2) {
        code = GTR_converted_2;
    } else {
        return GTR_conversion_failed;
    }
    request.geometry = converted;
    // The converted surface was made just above, so mapping it in place disturbs no other owner
    // and avoids a second copy.
    return GTR_transform_surface(request.geometry, request.transform, request.perm, false) ? code
                                                                                           : GTR_conversion_failed;
}

char GTR_flip_sense(node* surface) { return GDS_flip_sense(surface); }

// ---------------------------------------------------------------------------
// Points
// ---------------------------------------------------------------------------

void GTR_transform_point_node(POINT_s* point, const TRANSFORM_s* transform)
{
    log_node(point);
    MAT_transform_point(point->pvec, transform);
}

// With `copy` the holder takes whatever the copy call returns, so the caller must keep its own
// pointer to the original point if it still needs it.
void GTR_transform_point(node*& holder, TRANSFORM_s* transform, int perm, bool copy)
{
    if (copy) {
        holder = GDS_copy_transformed(holder, transform, perm);
        return;
    }
    GTR_transform_point_node(reinterpret_cast<POINT_s*>(holder), transform);
}

// `sn` and `cs` are the sine and cosine of the angle and must belong to the same angle. Working on
// the point directly avoids making a transform node.
void GTR_rotate_point(POINT_s* point, vector q, vector axis, double sn, double cs)
{
    log_node(point);
    MAT_rotate_point_about_line(point->pvec, q, axis, sn, cs);
}

void GTR_move_point(POINT_s* point, vector translation)
{
    log_node(point);
    point->pvec = point->pvec + translation;
}
