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

// The frustrum's `action` on the foreign data of an EXT_PE_DATA record;
// the status it answers.
int foreign_call(node* data, int action)
{
    int status = 0;
    int key_length = 0;
    int int_count = 0;
    int real_count = 0;
    int data_count = DS_variable_length(data);
    GDS_foreign_geometry_call(action, key_length, nullptr, int_count, nullptr, real_count, nullptr, data_count,
                              as<EXT_PE_DATA_s>(data)->data, status);
    return status;
}

// Procedural data: EXT_PE_DATA has foreign data copied by the frustrum.
node* copy_pe_data(node* data, int perm, bool surface)
{
    if (data == nullptr) return nullptr;
    node* copy = copy_private(data, perm);
    if (type_of(data) == EXT_PE_DATA_nt) {
        if (foreign_call(copy, surface ? 12 : 11) != 0)
            ERR_report(module_name, file_label, "GDS_plagiarize", ERR_severe, 233,
                       surface ? "Failure to initialise PE surface - FGCOSU" : "Failure to initialise PE curve - FGCOCU");
    }
    return copy;
}

void free_pe_data(node* data, bool surface)
{
    if (data == nullptr) return;
    if (type_of(data) == EXT_PE_DATA_nt) {
        if (foreign_call(data, surface ? 22 : 21) != 0)
            ERR_report(module_name, file_label, "GDS_delete_node", ERR_mild_interface, 0,
                       surface ? "Frustrum fails - FGFRSU" : "Frustrum fails - FGFRCU");
    }
    free_private(data);
}

// A pointer field of a record as a node slot.
template <class T>
node*& slot_of(T*& field)
{
    return reinterpret_cast<node*&>(field);
}

// The one walk over a geometry node's private parts, by its type, in the
// order copy, free and make-permanent all take them. `parts` says what is
// done to each kind of part:
//  - data(slot): a private record and everything it reaches;
//  - geometry(slot): a geometry node the node owns outright;
//  - limits(start, end): start and end limits, possibly one node;
//  - patches(bezier): a CPS's Bezier patches, whose unsanitised record
//    names patches of the tree (each action treats it its own way);
//  - curve_data(data): a B-curve's data, whose polynomial segments are a
//    cache a copy leaves out;
//  - procedural(data, internal, surface): procedural data, with the
//    internal geometry it owns (or null).
template <class Parts, class... T>
void records(Parts& parts, T*&... fields)
{
    (parts.data(slot_of(fields)), ...);
}

template <class Parts>
void each_private_part(node* g, Parts& parts)
{
    switch (type_of(g)) {
    case INTERSECTION_nt: {
        auto* c = as<INTERSECTION_s>(g);
        records(parts, c->chart);
        parts.limits(slot_of(c->start), slot_of(c->end));
        break;
    }
    case SILHOUETTE_nt: parts.limits(slot_of(as<SILHOUETTE_s>(g)->start), slot_of(as<SILHOUETTE_s>(g)->end)); break;
    case CPC_nt: records(parts, as<CPC_s>(g)->bezier, as<CPC_s>(g)->bspline); break;
    case BLENDED_EDGE_nt: {
        auto* c = as<BLENDED_EDGE_s>(g);
        records(parts, c->start, c->end);
        parts.geometry(c->approx_spine);
        break;
    }
    case OFFSET_SURF_nt: records(parts, as<OFFSET_SURF_s>(g)->tree); break;
    case CPS_nt: {
        auto* c = as<CPS_s>(g);
        parts.patches(c->bezier);
        records(parts, c->bspline, c->props);
        break;
    }
    case PE_SURF_nt: {
        auto* c = as<PE_SURF_s>(g);
        records(parts, c->approx);
        parts.geometry(slot_of(c->tf));
        records(parts, c->props, c->tree);
        parts.procedural(c->data, nullptr, true);
        break;
    }
    case B_SURFACE_nt: records(parts, as<B_SURFACE_s>(g)->nurbs, as<B_SURFACE_s>(g)->data); break;
    case PE_CURVE_nt: {
        auto* c = as<PE_CURVE_s>(g);
        node** internal = internal_kind_5(g) ? &c->internal_geom[0] : nullptr;
        records(parts, c->approx);
        parts.geometry(slot_of(c->tf));
        records(parts, c->props);
        parts.procedural(c->data, internal, false);
        break;
    }
    case PCURVE_nt: records(parts, as<PCURVE_s>(g)->bspline); break;
    case B_CURVE_nt: {
        auto* c = as<B_CURVE_s>(g);
        records(parts, c->nurbs);
        parts.curve_data(c->data);
        break;
    }
    case SP_CURVE_nt: {
        auto* c = as<SP_CURVE_s>(g);
        records(parts, c->chart);
        parts.geometry(slot_of(c->b_curve));
        break;
    }
    default: break;
    }
}

// Copying: private data is copied, owned geometry plagiarised.
struct copy_parts {
    int perm;

    void data(node*& slot) { slot = copy_private(slot, perm); }
    void geometry(node*& slot) { slot = GDS_plagiarize(slot, perm); }
    void limits(node*& start, node*& end)
    {
        const bool same = start == end;
        start = copy_private(start, perm);
        end = same ? start : copy_private(end, perm);
    }
    // The unsanitised record names patches of the tree: not copied.
    void patches(BEZIER_SURF_s*& bezier) { copy_leaving_out(bezier, &BEZIER_SURF_s::unsanitised); }
    // The polynomial segments are a cache: not copied.
    void curve_data(CURVE_DATA_s*& data) { copy_leaving_out(data, &CURVE_DATA_s::polynomial_segments); }
    // A copy of the record in `slot` without its field `left_out` (null in
    // the copy, kept in the source).
    template <class T, class F>
    void copy_leaving_out(T*& slot, F* T::*left_out)
    {
        if (slot == nullptr) return;
        T* source = slot;
        F* kept = source->*left_out;
        source->*left_out = nullptr;
        slot = as<T>(copy_private(reinterpret_cast<node*>(source), perm));
        source->*left_out = kept;
    }
    void procedural(node*& data, node** internal, bool surface)
    {
        data = copy_pe_data(data, perm, surface);
        if (internal != nullptr) *internal = GDS_plagiarize(*internal, perm);
    }
};

// Freeing: private data is freed, owned geometry deleted.
struct free_parts {
    void data(node*& slot) { free_private(slot); }
    void geometry(node*& slot) { GDS_delete_node(slot); }
    void limits(node*& start, node*& end)
    {
        const bool same = start == end;
        free_private(start);
        if (!same) free_private(end);
    }
    void patches(BEZIER_SURF_s*& bezier)
    {
        // The unsanitised record is freed alone: the patches it names are
        // the tree's, freed with the tree.
        if (bezier != nullptr && bezier->unsanitised != nullptr) {
            DS_free(bezier->unsanitised);
            bezier->unsanitised = nullptr;
        }
        free_private(reinterpret_cast<node*>(bezier));
    }
    // The polynomial segments went with the curve's caches before the walk.
    void curve_data(CURVE_DATA_s*& data) { free_private(reinterpret_cast<node*>(data)); }
    void procedural(node*& data, node** internal, bool surface)
    {
        if (internal != nullptr) GDS_delete_node(*internal);
        free_pe_data(data, surface);
    }
};

// Making permanent: everything reached, the unsanitised record and the
// polynomial segments included.
struct permanent_parts {
    void data(node*& slot) { make_private_permanent(slot); }
    void geometry(node*& slot) { GDS_make_permanent(slot); }
    void limits(node*& start, node*& end)
    {
        make_private_permanent(start);
        make_private_permanent(end);
    }
    void patches(BEZIER_SURF_s*& bezier) { make_private_permanent(reinterpret_cast<node*>(bezier)); }
    void curve_data(CURVE_DATA_s*& data) { make_private_permanent(reinterpret_cast<node*>(data)); }
    void procedural(node*& data, node** internal, bool)
    {
        make_private_permanent(data);
        if (internal != nullptr) GDS_make_permanent(*internal);
    }
};

// Copies the private data of `copy` (a fresh copy of its source).
void copy_private_data(node* copy, int perm)
{
    copy_parts parts{perm};
    each_private_part(copy, parts);
}

// Frees the private data of `g`, its caches first.
void free_private_data(node* g)
{
    switch (type_of(g)) {
    case INTERSECTION_nt: QCU_delete_cache(as<INTERSECTION_s>(g)); break;
    case B_SURFACE_nt: QSU_b_surf_free_poly_data(as<B_SURFACE_s>(g)); break;
    case B_CURVE_nt: QCU_b_curve_free_poly_data(as<B_CURVE_s>(g)); break;
    default: break;
    }
    free_parts parts;
    each_private_part(g, parts);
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

namespace {

// A copy's head cleared: no identifier, owner or chain links.
template <class T>
void unlink_head(T* c)
{
    c->node_id = 0;
    c->owner = nullptr;
    c->next = nullptr;
    c->previous = nullptr;
}

}  // namespace

node* GDS_plagiarize(node* geometry, int perm)
{
    if (geometry == nullptr) return nullptr;
    node* copy = DS_copy_node(geometry, perm);
    const int t = type_of(copy);
    if (t == TRANSFORM_nt) {
        unlink_head(as<TRANSFORM_s>(copy));
    } else if (t == POINT_nt) {
        auto* c = as<POINT_s>(copy);
        unlink_head(c);
        c->attributes_features = nullptr;
    } else if (is_curve(t) || is_surface(t)) {
        // Every curve and surface opens with the same head as a LINE.
        auto* c = as<LINE_s>(copy);
        unlink_head(c);
        c->attributes_features = nullptr;
        c->geometric_owner = nullptr;
    }
    copy_private_data(copy, perm);
    return copy;
}

namespace {

// A copy of `geometry` whose dependents are `copy_dependent`'s copies of
// the source's.
template <class CopyDependent>
node* copy_and_dependents(node* geometry, int perm, CopyDependent copy_dependent)
{
    node* copy = GDS_plagiarize(geometry, perm);
    const int t = type_of(geometry);
    const int n = GDS_n_dependents(geometry);
    for (int i = 1; i <= n; ++i) {
        node* dependent = GDS_read_nth_dependent(geometry, t, i);
        if (dependent != nullptr) GDS_set_nth_dependent(copy, t, i, copy_dependent(dependent));
    }
    return copy;
}

}  // namespace

node* GDS_copy_with_dependents(node* geometry, int perm)
{
    if (geometry == nullptr) return nullptr;
    return copy_and_dependents(geometry, perm, [perm](node* d) { return GDS_copy_with_dependents(d, perm); });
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

namespace {

// Whether the transformers take `transform` for the node and for every
// dependent below it: a general affine map is refused by every curve but
// lines, PE, trimmed and B-curves and by every surface but planes, PE and
// B-surfaces (the rule of GTR_transform_curve and GTR_transform_surface).
bool takes_transform(node* geometry, const TRANSFORM_s* transform)
{
    if (geometry == nullptr) return true;
    const int t = type_of(geometry);
    if ((transform->flag & GTR_general_bit) != 0) {
        if (is_curve(t) && t != LINE_nt && t != PE_CURVE_nt && t != TRIMMED_CURVE_nt && t != B_CURVE_nt)
            return false;
        if (is_surface(t) && t != PLANE_nt && t != PE_SURF_nt && t != B_SURFACE_nt) return false;
    }
    const int n = GDS_n_dependents(geometry);
    for (int i = 1; i <= n; ++i)
        if (!takes_transform(GDS_read_nth_dependent(geometry, t, i), transform)) return false;
    return true;
}

}  // namespace

// A copy that a transformer would refuse, the node's own or a dependent's,
// is not made: null is answered, so that no untransformed copy passes for
// a transformed one (the callers convert the geometry or give up).
node* GDS_copy_transformed(node* geometry, TRANSFORM_s* transform, int perm)
{
    if (geometry == nullptr) return nullptr;
    if (!takes_transform(geometry, transform)) return nullptr;
    node* copy =
        copy_and_dependents(geometry, perm, [&](node* d) { return GDS_copy_transformed(d, transform, perm); });
    const int t = type_of(geometry);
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
    permanent_parts parts;
    each_private_part(geometry, parts);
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

void GDS_replace_cps_data(CPS_s* cps, BEZIER_SURF_s* bezier, BSPLINE_SURF_s* bspline)
{
    GDS_replace_cps_forms(cps, bezier, bspline);
}
