// Geometry copy, navigation and delete.
//
// For every geometry node type this module fixes which pointers are
// dependents (other geometry the node is defined on: an offset surface's
// base, a blend's supports) and which are private data (charts, limits,
// spline data, trees, caches, procedural data). Invariants:
//  - a copy owns copies of its source's private data and shares its
//    dependents, and belongs to nothing (no owner, chain links or owner ring);
//  - deleting a node frees its private data and nulls it in every geometry
//    that depends on it (its GEOMETRIC_OWNER ring), freeing those records;
//    dependents themselves are never deleted with it.
#include "kernel/data/gds_copy.h"

#include <cstring>

#include "kernel/geometry/qcu.h"
#include "kernel/maths/gds.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"
#include "kernel/base/err.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/gtr.h"
#include "kernel/maths/qsu.h"

namespace {

constexpr const char* module_name = "GDS";
constexpr const char* file_label = "GDS_COPY";

int type_of(const node* n) { return DS_node_type(n); }
void logged(const void* n) { DS_log_if_old(const_cast<node*>(static_cast<const node*>(n))); }

bool is_curve(int t) { return (DS_class_bits_of(t) & DS_curve_bit) != 0; }
bool is_surface(int t) { return (DS_class_bits_of(t) & DS_surface_bit) != 0; }

template <class T>
T* as(node* n)
{
    return reinterpret_cast<T*>(n);
}

// An internal procedural curve whose internal geometry is a curve it owns.
bool internal_kind_5(node* n)
{
    if (type_of(n) != PE_CURVE_nt) return false;
    auto* c = as<PE_CURVE_s>(n);
    return c->type == 'I' && c->data != nullptr && type_of(c->data) == INT_PE_DATA_nt &&
           as<INT_PE_DATA_s>(c->data)->geom_type == 5 && DS_variable_length(n) > 0;
}

// The slot of dependent n of a node (n from 1), or null for none.
node** dependent_slot(node* g, int t, int n)
{
    switch (t) {
    case PARACURVE_nt: return reinterpret_cast<node**>(&as<PARACURVE_s>(g)->cpc);
    case PATCH_BOUND_nt:
        return n == 1 ? reinterpret_cast<node**>(&as<PATCH_BOUND_s>(g)->lh_patch)
                      : reinterpret_cast<node**>(&as<PATCH_BOUND_s>(g)->rh_patch);
    case INTERSECTION_nt: return &as<INTERSECTION_s>(g)->surface[n == 1 ? 0 : 1];
    case SILHOUETTE_nt: return &as<SILHOUETTE_s>(g)->surface;
    case OFFSET_CURVE_nt: return n == 1 ? &as<OFFSET_CURVE_s>(g)->surface : &as<OFFSET_CURVE_s>(g)->curve;
    case OBSOLETE_SP_CURVE_nt: return &as<OBSOLETE_SP_CURVE_s>(g)->surface;
    case PIPE_nt: return &as<PIPE_s>(g)->spine;
    case BLENDED_EDGE_nt: {
        auto* b = as<BLENDED_EDGE_s>(g);
        switch (n) {
        case 1: return &b->surface[0];
        case 2: return &b->surface[1];
        case 3: return &b->spine;
        case 4: return &b->boundary[0];
        case 5: return &b->boundary[1];
        default: return nullptr;
        }
    }
    case BLENDED_VERTEX_nt: {
        auto* b = as<BLENDED_VERTEX_s>(g);
        if (n < 1 || n > 9) return nullptr;
        if (n <= 3) return &b->surface[n - 1];
        if (n <= 6) return &b->sub_surface[n - 4];
        return &b->boundary[n - 7];
    }
    case BLEND_OVERLAP_nt: {
        auto* b = as<BLEND_OVERLAP_s>(g);
        if (n < 1 || n > 6) return nullptr;
        return n <= 2 ? &b->surface[n - 1] : &b->sub_surface[n - 3];
    }
    case BLEND_BOUND_nt: return &as<BLEND_BOUND_s>(g)->blend;
    case OFFSET_SURF_nt: return &as<OFFSET_SURF_s>(g)->surface;
    case PARASURF_nt: return reinterpret_cast<node**>(&as<PARASURF_s>(g)->cps);
    case SILH_SURF_nt: return &as<SILH_SURF_s>(g)->surface;
    case SWEPT_SURF_nt: return &as<SWEPT_SURF_s>(g)->section;
    case SPUN_SURF_nt: return &as<SPUN_SURF_s>(g)->profile;
    case TRIMMED_CURVE_nt: return &as<TRIMMED_CURVE_s>(g)->basis_curve;
    case SP_CURVE_nt: return n == 1 ? &as<SP_CURVE_s>(g)->surface : &as<SP_CURVE_s>(g)->original;
    case PE_SURF_nt:
        // Only entries of the variable part are dependents.
        if (n < 1 || n > DS_variable_length(g)) return nullptr;
        return &as<PE_SURF_s>(g)->internal_geom[n - 1];
    case PE_CURVE_nt:
        if (n < 1 || n > DS_variable_length(g)) return nullptr;
        if (n == 1 && internal_kind_5(g)) {
            node* held = as<PE_CURVE_s>(g)->internal_geom[0];
            return held != nullptr ? dependent_slot(held, type_of(held), 1) : nullptr;
        }
        return &as<PE_CURVE_s>(g)->internal_geom[n - 1];
    default: return nullptr;
    }
}

int checked_type(node* g, int type, const char* routine, const char* message)
{
    const int actual = type_of(g);
    if (type != actual) ERR_report(module_name, file_label, routine, ERR_mild_interface, 0, message, g, type);
    return actual;
}

// Deep copy of private data: the node and every node its pointer fields
// reach, each copied once.
// Calls `visit` on each pointer slot of `n`, by its type's descriptor: a
// slot of a variable-length field for each element.
template <class Visit>
void each_pointer_slot(node* n, Visit visit)
{
    const DS_type_descriptor* d = DS_type_descriptor_of(type_of(n));
    if (d == nullptr) return;
    for (int f = 0; f < d->n_fields; ++f) {
        const DS_field_descriptor& field = d->fields[f];
        if (!field.is_pointer) continue;
        const int count = field.n_elements == 1 ? DS_variable_length(n) : (field.n_elements > 1 ? field.n_elements : 1);
        auto** slots = reinterpret_cast<node**>(reinterpret_cast<char*>(n) + field.offset);
        for (int k = 0; k < count; ++k) visit(slots[k]);
    }
}

node* copy_private(node* n, int perm)
{
    if (n == nullptr) return nullptr;
    node* copy = DS_copy_node(n, perm);
    each_pointer_slot(copy, [perm](node*& slot) { slot = copy_private(slot, perm); });
    return copy;
}

void free_private(node* n)
{
    if (n == nullptr) return;
    each_pointer_slot(n, [](node*& slot) { free_private(slot); });
    DS_free(n);
}

void make_private_permanent(node* n)
{
    if (n == nullptr || DS_node_permanence(n) == DS_permanent) return;
    DS_make_permanent(n);
    each_pointer_slot(n, [](node*& slot) { make_private_permanent(slot); });
}

// Start and end limits: one copy when both are the same node.
template <class T>
void copy_limits(T* copy, int perm)
{
    const bool same = copy->start == copy->end;
    copy->start = as<LIMIT_s>(copy_private(reinterpret_cast<node*>(copy->start), perm));
    copy->end = same ? copy->start : as<LIMIT_s>(copy_private(reinterpret_cast<node*>(copy->end), perm));
}

template <class T>
void free_limits(T* g)
{
    const bool same = g->start == g->end;
    free_private(reinterpret_cast<node*>(g->start));
    if (!same) free_private(reinterpret_cast<node*>(g->end));
}

// Procedural data: EXT_PE_DATA has foreign data copied by the frustrum.
node* copy_pe_data(node* data, int perm, bool surface)
{
    if (data == nullptr) return nullptr;
    node* copy = copy_private(data, perm);
    if (type_of(data) == EXT_PE_DATA_nt) {
        int status = 0;
        int key_length = 0;
        int int_count = 0;
        int real_count = 0;
        int data_count = DS_variable_length(copy);
        GDS_foreign_geometry_call(surface ? 12 : 11, key_length, nullptr, int_count, nullptr, real_count, nullptr,
                                  data_count, as<EXT_PE_DATA_s>(copy)->data, status);
        if (status != 0)
            ERR_report(module_name, file_label, "GDS_plagiarize", ERR_severe, 233,
                       surface ? "Failure to initialise PE surface - FGCOSU" : "Failure to initialise PE curve - FGCOCU");
    }
    return copy;
}

void free_pe_data(node* data, bool surface)
{
    if (data == nullptr) return;
    if (type_of(data) == EXT_PE_DATA_nt) {
        int status = 0;
        int key_length = 0;
        int int_count = 0;
        int real_count = 0;
        int data_count = DS_variable_length(data);
        GDS_foreign_geometry_call(surface ? 22 : 21, key_length, nullptr, int_count, nullptr, real_count, nullptr,
                                  data_count, as<EXT_PE_DATA_s>(data)->data, status);
        if (status != 0)
            ERR_report(module_name, file_label, "GDS_delete_node", ERR_mild_interface, 0,
                       surface ? "Frustrum fails - FGFRSU" : "Frustrum fails - FGFRCU");
    }
    free_private(data);
}

// Copies the private data of `copy` (a fresh copy of its source).
void copy_private_data(node* copy, int perm)
{
    switch (type_of(copy)) {
    case INTERSECTION_nt: {
        auto* c = as<INTERSECTION_s>(copy);
        c->chart = as<CHART_s>(copy_private(reinterpret_cast<node*>(c->chart), perm));
        copy_limits(c, perm);
        break;
    }
    case SILHOUETTE_nt: copy_limits(as<SILHOUETTE_s>(copy), perm); break;
    case CPC_nt: {
        auto* c = as<CPC_s>(copy);
        c->bezier = as<BEZIER_CURVE_s>(copy_private(reinterpret_cast<node*>(c->bezier), perm));
        c->bspline = as<BSPLINE_CURVE_s>(copy_private(reinterpret_cast<node*>(c->bspline), perm));
        break;
    }
    case BLENDED_EDGE_nt: {
        auto* c = as<BLENDED_EDGE_s>(copy);
        c->start = as<LIMIT_s>(copy_private(reinterpret_cast<node*>(c->start), perm));
        c->end = as<LIMIT_s>(copy_private(reinterpret_cast<node*>(c->end), perm));
        c->approx_spine = GDS_plagiarize(c->approx_spine, perm);
        break;
    }
    case OFFSET_SURF_nt: {
        auto* c = as<OFFSET_SURF_s>(copy);
        c->tree = as<SU_TREE_s>(copy_private(reinterpret_cast<node*>(c->tree), perm));
        break;
    }
    case CPS_nt: {
        auto* c = as<CPS_s>(copy);
        if (c->bezier != nullptr) {
            // The unsanitised record names patches of the tree: not copied.
            BEZIER_SURF_s* bezier = c->bezier;
            UNSANITISED_s* unsanitised = bezier->unsanitised;
            bezier->unsanitised = nullptr;
            c->bezier = as<BEZIER_SURF_s>(copy_private(reinterpret_cast<node*>(bezier), perm));
            bezier->unsanitised = unsanitised;
        }
        c->bspline = as<BSPLINE_SURF_s>(copy_private(reinterpret_cast<node*>(c->bspline), perm));
        c->props = as<SU_PARAM_PROPS_s>(copy_private(reinterpret_cast<node*>(c->props), perm));
        break;
    }
    case PE_SURF_nt: {
        auto* c = as<PE_SURF_s>(copy);
        c->approx = copy_private(c->approx, perm);
        c->tf = as<TRANSFORM_s>(GDS_plagiarize(reinterpret_cast<node*>(c->tf), perm));
        c->props = as<SU_PARAM_PROPS_s>(copy_private(reinterpret_cast<node*>(c->props), perm));
        c->tree = as<SU_TREE_s>(copy_private(reinterpret_cast<node*>(c->tree), perm));
        c->data = copy_pe_data(c->data, perm, true);
        break;
    }
    case B_SURFACE_nt: {
        auto* c = as<B_SURFACE_s>(copy);
        c->nurbs = as<NURBS_SURF_s>(copy_private(reinterpret_cast<node*>(c->nurbs), perm));
        c->data = as<SURFACE_DATA_s>(copy_private(reinterpret_cast<node*>(c->data), perm));
        break;
    }
    case PE_CURVE_nt: {
        auto* c = as<PE_CURVE_s>(copy);
        const bool kind_5 = internal_kind_5(copy);
        c->approx = copy_private(c->approx, perm);
        c->tf = as<TRANSFORM_s>(GDS_plagiarize(reinterpret_cast<node*>(c->tf), perm));
        c->props = as<CU_PARAM_PROPS_s>(copy_private(reinterpret_cast<node*>(c->props), perm));
        c->data = copy_pe_data(c->data, perm, false);
        if (kind_5) c->internal_geom[0] = GDS_plagiarize(c->internal_geom[0], perm);
        break;
    }
    case PCURVE_nt: {
        auto* c = as<PCURVE_s>(copy);
        c->bspline = as<BSPLINE_CURVE_s>(copy_private(reinterpret_cast<node*>(c->bspline), perm));
        break;
    }
    case B_CURVE_nt: {
        auto* c = as<B_CURVE_s>(copy);
        c->nurbs = as<NURBS_CURVE_s>(copy_private(reinterpret_cast<node*>(c->nurbs), perm));
        if (c->data != nullptr) {
            CURVE_DATA_s* data = c->data;
            POLYNOMIAL_SEGMENTS_s* polynomials = data->polynomial_segments;
            data->polynomial_segments = nullptr;
            c->data = as<CURVE_DATA_s>(copy_private(reinterpret_cast<node*>(data), perm));
            data->polynomial_segments = polynomials;
        }
        break;
    }
    case SP_CURVE_nt: {
        auto* c = as<SP_CURVE_s>(copy);
        c->chart = as<SP_CHART_s>(copy_private(reinterpret_cast<node*>(c->chart), perm));
        c->b_curve = as<B_CURVE_s>(GDS_plagiarize(reinterpret_cast<node*>(c->b_curve), perm));
        break;
    }
    default: break;
    }
}

void free_private_data(node* g)
{
    switch (type_of(g)) {
    case INTERSECTION_nt: {
        auto* c = as<INTERSECTION_s>(g);
        QCU_delete_cache(c);
        free_private(reinterpret_cast<node*>(c->chart));
        free_limits(c);
        break;
    }
    case SILHOUETTE_nt: free_limits(as<SILHOUETTE_s>(g)); break;
    case CPC_nt:
        free_private(reinterpret_cast<node*>(as<CPC_s>(g)->bezier));
        free_private(reinterpret_cast<node*>(as<CPC_s>(g)->bspline));
        break;
    case BLENDED_EDGE_nt: {
        auto* c = as<BLENDED_EDGE_s>(g);
        free_private(reinterpret_cast<node*>(c->start));
        free_private(reinterpret_cast<node*>(c->end));
        GDS_delete_node(c->approx_spine);
        break;
    }
    case OFFSET_SURF_nt: free_private(reinterpret_cast<node*>(as<OFFSET_SURF_s>(g)->tree)); break;
    case CPS_nt: {
        auto* c = as<CPS_s>(g);
        if (c->bezier != nullptr && c->bezier->unsanitised != nullptr) {
            DS_free(c->bezier->unsanitised);
            c->bezier->unsanitised = nullptr;
        }
        free_private(reinterpret_cast<node*>(c->bezier));
        free_private(reinterpret_cast<node*>(c->bspline));
        free_private(reinterpret_cast<node*>(c->props));
        break;
    }
    case PE_SURF_nt: {
        auto* c = as<PE_SURF_s>(g);
        free_private(c->approx);
        GDS_delete_node(reinterpret_cast<node*>(c->tf));
        free_private(reinterpret_cast<node*>(c->props));
        free_private(reinterpret_cast<node*>(c->tree));
        free_pe_data(c->data, true);
        break;
    }
    case B_SURFACE_nt:
        QSU_b_surf_free_poly_data(as<B_SURFACE_s>(g));
        free_private(reinterpret_cast<node*>(as<B_SURFACE_s>(g)->nurbs));
        free_private(reinterpret_cast<node*>(as<B_SURFACE_s>(g)->data));
        break;
    case PE_CURVE_nt: {
        auto* c = as<PE_CURVE_s>(g);
        const bool kind_5 = internal_kind_5(g);
        free_private(c->approx);
        GDS_delete_node(reinterpret_cast<node*>(c->tf));
        free_private(reinterpret_cast<node*>(c->props));
        if (kind_5) GDS_delete_node(c->internal_geom[0]);
        free_pe_data(c->data, false);
        break;
    }
    case PCURVE_nt: free_private(reinterpret_cast<node*>(as<PCURVE_s>(g)->bspline)); break;
    case B_CURVE_nt:
        QCU_b_curve_free_poly_data(as<B_CURVE_s>(g));
        free_private(reinterpret_cast<node*>(as<B_CURVE_s>(g)->nurbs));
        free_private(reinterpret_cast<node*>(as<B_CURVE_s>(g)->data));
        break;
    case SP_CURVE_nt:
        free_private(reinterpret_cast<node*>(as<SP_CURVE_s>(g)->chart));
        GDS_delete_node(reinterpret_cast<node*>(as<SP_CURVE_s>(g)->b_curve));
        break;
    default: break;
    }
}

}  // namespace

int GDS_n_dependents(const node* geometry)
{
    switch (type_of(geometry)) {
    case PARACURVE_nt:
    case SILHOUETTE_nt:
    case OBSOLETE_SP_CURVE_nt:
    case PIPE_nt:
    case BLEND_BOUND_nt:
    case OFFSET_SURF_nt:
    case PARASURF_nt:
    case SILH_SURF_nt:
    case SWEPT_SURF_nt:
    case SPUN_SURF_nt:
    case TRIMMED_CURVE_nt: return 1;
    case PATCH_BOUND_nt:
    case INTERSECTION_nt:
    case OFFSET_CURVE_nt:
    case SP_CURVE_nt: return 2;
    case BLENDED_EDGE_nt: return 5;
    case BLENDED_VERTEX_nt: return 9;
    case BLEND_OVERLAP_nt: return 6;
    case PE_SURF_nt:
    case PE_CURVE_nt: return DS_variable_length(geometry);
    default: return 0;
    }
}

node* GDS_read_nth_dependent(node* geometry, int type, int n)
{
    const int t = checked_type(geometry, type, "GDS_read_nth_dependent",
                               "arguments do not match geom $=node, geom_type $node_type");
    node** slot = dependent_slot(geometry, t, n);
    return slot != nullptr ? *slot : nullptr;
}

void GDS_set_nth_dependent(node* geometry, int type, int n, node* dependent)
{
    const int t = checked_type(geometry, type, "GDS_set_nth_dependent",
                               "argument types do not match geom $node, geom_type $node_type");
    if (t == INTERSECTION_nt) QCU_delete_cache(as<INTERSECTION_s>(geometry));
    node* holder = geometry;
    if (t == PE_CURVE_nt && n == 1 && internal_kind_5(geometry)) holder = as<PE_CURVE_s>(geometry)->internal_geom[0];
    node** slot = dependent_slot(geometry, t, n);
    if (slot == nullptr) return;
    logged(holder);
    *slot = dependent;
}

int GDS_count_owners(const node* geometry)
{
    const int t = type_of(geometry);
    if (t == POINT_nt || t == TRANSFORM_nt) return 0;
    const int offset = DS_field_offset(t, "geometric_owner");
    if (offset < 0) return 0;
    GEOMETRIC_OWNER_s* first =
        *reinterpret_cast<GEOMETRIC_OWNER_s* const*>(reinterpret_cast<const char*>(geometry) + offset);
    if (first == nullptr) return 0;
    int count = 1;
    for (GEOMETRIC_OWNER_s* g = first->next; g != nullptr && g != first; g = g->next) ++count;
    return count;
}

node* GDS_owner(const node* geometry, int index)
{
    const int n = GDS_count_owners(geometry);
    if (index < 1 || index > n) return nullptr;
    const int offset = DS_field_offset(type_of(geometry), "geometric_owner");
    GEOMETRIC_OWNER_s* g =
        *reinterpret_cast<GEOMETRIC_OWNER_s* const*>(reinterpret_cast<const char*>(geometry) + offset);
    for (int i = 1; i < index; ++i) g = g->next;
    return g->owner;
}

node* GDS_plagiarize(node* geometry, int perm)
{
    if (geometry == nullptr) return nullptr;
    node* copy = DS_copy_node(geometry, perm);
    const int t = type_of(copy);
    if (t == TRANSFORM_nt) {
        auto* c = as<TRANSFORM_s>(copy);
        c->node_id = 0;
        c->owner = nullptr;
        c->next = nullptr;
        c->previous = nullptr;
    } else if (t == POINT_nt) {
        auto* c = as<POINT_s>(copy);
        c->node_id = 0;
        c->attributes_features = nullptr;
        c->owner = nullptr;
        c->next = nullptr;
        c->previous = nullptr;
    } else if (is_curve(t) || is_surface(t)) {
        // Every curve and surface opens with the same head as a LINE.
        auto* c = as<LINE_s>(copy);
        c->node_id = 0;
        c->attributes_features = nullptr;
        c->owner = nullptr;
        c->next = nullptr;
        c->previous = nullptr;
        c->geometric_owner = nullptr;
    }
    copy_private_data(copy, perm);
    return copy;
}

node* GDS_copy_with_dependents(node* geometry, int perm)
{
    if (geometry == nullptr) return nullptr;
    node* copy = GDS_plagiarize(geometry, perm);
    const int t = type_of(geometry);
    const int n = GDS_n_dependents(geometry);
    for (int i = 1; i <= n; ++i) {
        node* dependent = GDS_read_nth_dependent(geometry, t, i);
        if (dependent != nullptr) GDS_set_nth_dependent(copy, t, i, GDS_copy_with_dependents(dependent, perm));
    }
    return copy;
}

node* GDS_reverse(node* geometry, bool copy, int perm)
{
    node* g = copy ? GDS_plagiarize(geometry, perm) : geometry;
    const int t = type_of(g);
    if (t == POINT_nt || t == TRANSFORM_nt) return g;
    if (t == OFFSET_SURF_nt) {
        auto* offset = as<OFFSET_SURF_s>(g);
        if (copy) offset->surface = GDS_plagiarize(offset->surface, perm);
        GTR_flip_sense(g);
        if (offset->surface != nullptr) GTR_flip_sense(offset->surface);
        logged(g);
        offset->offset = -offset->offset;
    } else if (t == TRIMMED_CURVE_nt) {
        auto* trimmed = as<TRIMMED_CURVE_s>(g);
        if (copy) trimmed->basis_curve = GDS_plagiarize(trimmed->basis_curve, perm);
        GDS_reverse_trimmed_curve(trimmed);
    } else if (is_curve(t)) {
        GDS_flip_sense(g);
    } else if (is_surface(t)) {
        GTR_flip_sense(g);
    }
    return g;
}

node* GDS_copy_transformed(node* geometry, TRANSFORM_s* transform, int perm)
{
    if (geometry == nullptr) return nullptr;
    node* copy = GDS_plagiarize(geometry, perm);
    const int t = type_of(geometry);
    const int n = GDS_n_dependents(geometry);
    for (int i = 1; i <= n; ++i) {
        node* dependent = GDS_read_nth_dependent(geometry, t, i);
        if (dependent != nullptr) GDS_set_nth_dependent(copy, t, i, GDS_copy_transformed(dependent, transform, perm));
    }
    if (is_surface(t))
        GTR_transform_surface(copy, transform, perm, false);
    else if (is_curve(t))
        GTR_transform_curve(copy, transform, perm, false);
    else if (t == POINT_nt)
        GTR_transform_point_node(as<POINT_s>(copy), transform);
    else if (t == TRANSFORM_nt)
        GTR_compose_transforms(as<TRANSFORM_s>(copy), transform);
    return copy;
}

void GDS_make_permanent(node* geometry)
{
    if (geometry == nullptr) return;
    if (DS_node_permanence(geometry) != DS_permanent) DS_make_permanent(geometry);
    switch (type_of(geometry)) {
    case INTERSECTION_nt: {
        auto* g = as<INTERSECTION_s>(geometry);
        make_private_permanent(reinterpret_cast<node*>(g->chart));
        make_private_permanent(reinterpret_cast<node*>(g->start));
        make_private_permanent(reinterpret_cast<node*>(g->end));
        break;
    }
    case SILHOUETTE_nt:
        make_private_permanent(reinterpret_cast<node*>(as<SILHOUETTE_s>(geometry)->start));
        make_private_permanent(reinterpret_cast<node*>(as<SILHOUETTE_s>(geometry)->end));
        break;
    case CPC_nt:
        make_private_permanent(reinterpret_cast<node*>(as<CPC_s>(geometry)->bezier));
        make_private_permanent(reinterpret_cast<node*>(as<CPC_s>(geometry)->bspline));
        break;
    case BLENDED_EDGE_nt: {
        auto* g = as<BLENDED_EDGE_s>(geometry);
        make_private_permanent(reinterpret_cast<node*>(g->start));
        make_private_permanent(reinterpret_cast<node*>(g->end));
        GDS_make_permanent(g->approx_spine);
        break;
    }
    case OFFSET_SURF_nt: make_private_permanent(reinterpret_cast<node*>(as<OFFSET_SURF_s>(geometry)->tree)); break;
    case CPS_nt: {
        auto* g = as<CPS_s>(geometry);
        make_private_permanent(reinterpret_cast<node*>(g->bezier));
        make_private_permanent(reinterpret_cast<node*>(g->bspline));
        make_private_permanent(reinterpret_cast<node*>(g->props));
        break;
    }
    case PE_SURF_nt: {
        auto* g = as<PE_SURF_s>(geometry);
        make_private_permanent(g->approx);
        GDS_make_permanent(reinterpret_cast<node*>(g->tf));
        make_private_permanent(reinterpret_cast<node*>(g->props));
        make_private_permanent(reinterpret_cast<node*>(g->tree));
        make_private_permanent(g->data);
        break;
    }
    case B_SURFACE_nt:
        make_private_permanent(reinterpret_cast<node*>(as<B_SURFACE_s>(geometry)->nurbs));
        make_private_permanent(reinterpret_cast<node*>(as<B_SURFACE_s>(geometry)->data));
        break;
    case PE_CURVE_nt: {
        auto* g = as<PE_CURVE_s>(geometry);
        make_private_permanent(g->approx);
        GDS_make_permanent(reinterpret_cast<node*>(g->tf));
        make_private_permanent(reinterpret_cast<node*>(g->props));
        make_private_permanent(g->data);
        if (internal_kind_5(geometry)) GDS_make_permanent(g->internal_geom[0]);
        break;
    }
    case PCURVE_nt: make_private_permanent(reinterpret_cast<node*>(as<PCURVE_s>(geometry)->bspline)); break;
    case B_CURVE_nt:
        make_private_permanent(reinterpret_cast<node*>(as<B_CURVE_s>(geometry)->nurbs));
        make_private_permanent(reinterpret_cast<node*>(as<B_CURVE_s>(geometry)->data));
        break;
    case SP_CURVE_nt:
        make_private_permanent(reinterpret_cast<node*>(as<SP_CURVE_s>(geometry)->chart));
        GDS_make_permanent(reinterpret_cast<node*>(as<SP_CURVE_s>(geometry)->b_curve));
        break;
    default: break;
    }
}

void GDS_delete_node(node* geometry)
{
    if (geometry == nullptr) return;
    GDS_change(geometry, GDS_change_deleting);
    const int t = type_of(geometry);
    if (t != POINT_nt && t != TRANSFORM_nt) {
        const int offset = DS_field_offset(t, "geometric_owner");
        auto** ring = offset < 0 ? nullptr
                                 : reinterpret_cast<GEOMETRIC_OWNER_s**>(reinterpret_cast<char*>(geometry) + offset);
        if (ring != nullptr && *ring != nullptr) {
            GEOMETRIC_OWNER_s* first = *ring;
            GEOMETRIC_OWNER_s* record = first;
            do {
                GEOMETRIC_OWNER_s* next = record->next;
                node* owner = record->owner;
                if (owner != nullptr) {
                    const int owner_type = type_of(owner);
                    const int n = GDS_n_dependents(owner);
                    for (int i = 1; i <= n; ++i) {
                        if (GDS_read_nth_dependent(owner, owner_type, i) == geometry)
                            GDS_set_nth_dependent(owner, owner_type, i, nullptr);
                    }
                }
                DS_free(record);
                record = next;
            } while (record != nullptr && record != first);
            logged(geometry);
            *ring = nullptr;
        }
    }
    free_private_data(geometry);
    DS_free(geometry);
}

namespace {

void replace_spline(node* holder, node*& field, node* data)
{
    free_private(field);
    logged(holder);
    field = data;
    if (data != nullptr && DS_node_permanence(data) != DS_permanent) GDS_reincarnate_dependents(holder);
}

}  // namespace

node* GDS__copy_patch_tree(node* tree, int perm) { return copy_private(tree, perm); }

void GDS_replace_bezier_curve(CPC_s* cpc, BEZIER_CURVE_s* bezier)
{
    replace_spline(reinterpret_cast<node*>(cpc), reinterpret_cast<node*&>(cpc->bezier), reinterpret_cast<node*>(bezier));
}

void GDS_replace_bspline_curve(CPC_s* cpc, BSPLINE_CURVE_s* bspline)
{
    replace_spline(reinterpret_cast<node*>(cpc), reinterpret_cast<node*&>(cpc->bspline),
                   reinterpret_cast<node*>(bspline));
}

void GDS_replace_bezier_surf(CPS_s* cps, BEZIER_SURF_s* bezier)
{
    replace_spline(reinterpret_cast<node*>(cps), reinterpret_cast<node*&>(cps->bezier), reinterpret_cast<node*>(bezier));
}

void GDS_replace_bspline_surf(CPS_s* cps, BSPLINE_SURF_s* bspline)
{
    replace_spline(reinterpret_cast<node*>(cps), reinterpret_cast<node*&>(cps->bspline),
                   reinterpret_cast<node*>(bspline));
}

void GDS_replace_cps_forms(CPS_s* cps, BEZIER_SURF_s* bezier, BSPLINE_SURF_s* bspline)
{
    // The list of whole patches may share its patches with the form's own
    // trees: the list alone goes, as when the composite is deleted.
    if (cps->bezier != nullptr && cps->bezier != bezier && cps->bezier->unsanitised != nullptr) {
        logged(reinterpret_cast<node*>(cps->bezier));
        DS_free(cps->bezier->unsanitised);
        cps->bezier->unsanitised = nullptr;
    }
    GDS_replace_bezier_surf(cps, bezier);
    GDS_replace_bspline_surf(cps, bspline);
}
