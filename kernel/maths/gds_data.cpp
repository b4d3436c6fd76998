// Spline data of B-curves and B-surfaces and the frames of temporary
// geometry's sub-nodes.
//
// Invariants:
// - A B-curve or B-surface holds sound spline data (it passed the NURBS
//   check when attached) with the curve's or surface's permanence: permanent
//   data on a permanent node, data in the node's own frame on a temporary
//   one.
// - Replaced data is freed only when it is not the new data; freeing
//   surface data empties the span cache that names it.
// - Sub-nodes owned by a temporary geometry node live in its frame, the
//   polynomial segment and patch caches with their entries included: those
//   caches are made in the frame of the spline data they serve, and the
//   data node keeps pointing at them once it has moved.
#include "kernel/maths/gds.h"

#include "kernel/base/err.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/bsu.h"

namespace {


node* as_node(void* p) { return static_cast<node*>(p); }

// The type code sits above the other fields packed into the same header word, so the shift alone
// isolates it and no mask is needed. The casts from a plain node to a concrete struct further down
// rest on this value, directly or through the switch.
int node_type_of(node* n) { return static_cast<int>(DS_header_of(n)->kind_bb_type >> DS_header_type_shift); }

// Must run before a field of the node is changed: both setters call it just ahead of storing the
// new data pointer. A node whose header kind is not 0 is written without a log call.
void log_before_write(void* n)
{
    if (DS_header_kind(*DS_header_of(as_node(n))) == 0) DS__log(as_node(n));
}

void report_unsound_data(const char* routine, int fault)
{
    ERR_report("GDS", "GDS_DATA", routine, ERR_severe, fault, "NURBS data fails its check: fault $d", fault);
}

// Moves whatever it is given without looking at its permanence, so it suits only parts already
// known to be temporary; move_if_temporary is the variant that tests. Null is accepted, which lets
// callers pass optional arrays straight from the fields.
void move_into_frame(void* sub, node* owner)
{
    if (sub != nullptr) DS_reincarnate(sub, 2, owner);
}

void move_segment_cache(POLYNOMIAL_SEGMENTS_s* cache, node* owner)
{
    if (cache == nullptr) return;
    // The smaller of the stated count and the allocated length bounds the loop, so no slot past
    // the array is read: with n_segments 5 and a length of 3 only slots 0 to 2 are visited. Slots
    // inside that range may still be null and are skipped.
    const int count = cache->n_segments < DS_variable_length(cache) ? cache->n_segments : DS_variable_length(cache);
    for (int i = 0; i < count; ++i) {
        POLYNOMIAL_SEGMENT_s* entry = cache->segment[i];
        if (entry == nullptr) continue;
        // An entry's coefficient arrays are nodes in their own right and do not follow when the
        // entry moves, so each one has to be handed over separately. Those the entry lacks are
        // null and fall through.
        for (void* array : {static_cast<void*>(entry->C), static_cast<void*>(entry->Cdt),
                            static_cast<void*>(entry->Cd2t), static_cast<void*>(entry->W),
                            static_cast<void*>(entry->Wdt), static_cast<void*>(entry->Wd2t)})
            move_into_frame(array, owner);
        move_into_frame(entry, owner);
    }
    move_into_frame(cache, owner);
}

// Works like move_segment_cache with the larger set of arrays a surface patch carries: points and
// weights, each with their u, v and mixed derivatives. An array field added to the patch struct
// has to be added to this list too, or it would stay in its former frame.
void move_patch_cache(POLYNOMIAL_PATCHES_s* cache, node* owner)
{
    if (cache == nullptr) return;
    const int count = cache->n_patches < DS_variable_length(cache) ? cache->n_patches : DS_variable_length(cache);
    for (int i = 0; i < count; ++i) {
        POLYNOMIAL_PATCH_s* patch = cache->patch[i];
        if (patch == nullptr) continue;
        for (void* array : {static_cast<void*>(patch->C), static_cast<void*>(patch->Cdu),
                            static_cast<void*>(patch->Cdv), static_cast<void*>(patch->Cd2u),
                            static_cast<void*>(patch->Cdudv), static_cast<void*>(patch->Cd2v),
                            static_cast<void*>(patch->Cd2udv), static_cast<void*>(patch->Cd2vdu),
                            static_cast<void*>(patch->Cd2ud2v), static_cast<void*>(patch->W),
                            static_cast<void*>(patch->Wdu), static_cast<void*>(patch->Wdv),
                            static_cast<void*>(patch->Wd2u), static_cast<void*>(patch->Wdudv),
                            static_cast<void*>(patch->Wd2v), static_cast<void*>(patch->Wd2udv),
                            static_cast<void*>(patch->Wd2vdu), static_cast<void*>(patch->Wd2ud2v)})
            move_into_frame(array, owner);
        move_into_frame(patch, owner);
    }
    move_into_frame(cache, owner);
}

// The owner is a separate argument because the curve is not always its own owner: a B-curve on its
// own passes itself, while one held by an SP-curve passes the SP-curve. Parts are moved without a
// permanence test, so the curve must be a temporary one whose data is temporary as well.
void move_curve_data(B_CURVE_s* curve, node* owner)
{
    if (NURBS_CURVE_s* nurbs = curve->nurbs) {
        move_into_frame(nurbs->bspline_vertices, owner);
        move_into_frame(nurbs->knot_mult, owner);
        move_into_frame(nurbs->knots, owner);
        move_into_frame(nurbs->knot_mult_sum, owner);
        move_into_frame(nurbs, owner);
    }
    if (CURVE_DATA_s* data = curve->data) {
        if (CU_TREE_s* tree = data->tree) {
            move_into_frame(tree->regular_pvecs, owner);
            move_into_frame(tree->split_parms, owner);
            move_into_frame(tree->branch_parents, owner);
            move_into_frame(tree->branch_lo_children, owner);
            move_into_frame(tree->branch_hi_children, owner);
            move_into_frame(tree->leaf_parents, owner);
            move_into_frame(tree, owner);
        }
        move_segment_cache(data->polynomial_segments, owner);
        move_into_frame(data, owner);
    }
}

void move_su_tree(SU_TREE_s* tree, node* owner)
{
    // One test on the tree node decides for all of its arrays, which are then moved untested; an
    // array therefore has to share the permanence of its tree. A permanent tree is left whole
    // where it is. B-surfaces, PE surfaces and offset surfaces all come through here.
    if (tree == nullptr || DS_node_permanence(tree) != DS_temporary) return;
        for (void* array : {static_cast<void*>(tree->regular_pvecs), static_cast<void*>(tree->split_parms),
                            static_cast<void*>(tree->split_dirs), static_cast<void*>(tree->branch_parents),
                            static_cast<void*>(tree->branch_lo_children),
                            static_cast<void*>(tree->branch_hi_children), static_cast<void*>(tree->leaf_parents),
                            static_cast<void*>(tree->leaf_boxes), static_cast<void*>(tree->leaf_pvecs),
                            static_cast<void*>(tree->leaf_u_lo), static_cast<void*>(tree->leaf_u_hi),
                            static_cast<void*>(tree->leaf_v_lo), static_cast<void*>(tree->leaf_v_hi),
                            static_cast<void*>(tree->bucket_chars), static_cast<void*>(tree->bucket_shorts),
                            static_cast<void*>(tree->bucket_ints), static_cast<void*>(tree->bucket_reals),
                            static_cast<void*>(tree->leaf_u_splits), static_cast<void*>(tree->leaf_v_splits)})
            move_into_frame(array, owner);
        move_into_frame(tree, owner);
}

void move_surface_data(B_SURFACE_s* surface, node* owner)
{
    if (NURBS_SURF_s* nurbs = surface->nurbs) {
        move_into_frame(nurbs->bspline_vertices, owner);
        move_into_frame(nurbs->u_knot_mult, owner);
        move_into_frame(nurbs->v_knot_mult, owner);
        move_into_frame(nurbs->u_knots, owner);
        move_into_frame(nurbs->v_knots, owner);
        move_into_frame(nurbs->u_knot_mult_sum, owner);
        move_into_frame(nurbs->v_knot_mult_sum, owner);
        move_into_frame(nurbs, owner);
    }
    if (SURFACE_DATA_s* data = surface->data) {
        move_into_frame(data->analytic_form, owner);
        move_into_frame(data->swept_form, owner);
        move_into_frame(data->spun_form, owner);
        move_into_frame(data->blend_form, owner);
        move_su_tree(data->tree, owner);
        // Degeneracies form a null-terminated chain. The link is read before the node is moved, so
        // the walk never depends on the node's contents after the move.
        for (SU_DEGENERACY_s* d = data->degeneracy; d != nullptr;) {
            SU_DEGENERACY_s* next = d->next;
            move_into_frame(d, owner);
            d = next;
        }
        move_patch_cache(data->polynomial_patches, owner);
        move_into_frame(data, owner);
    }
}


// Sub-nodes are moved only while temporary: a permanent sub-node is shared
// data the frame does not own.
void move_if_temporary(const void* sub, node* owner)
{
    // Taking a pointer to const lets fields declared const be passed as they are; the cast is
    // needed because DS_reincarnate takes a mutable pointer. Null does nothing.
    if (sub != nullptr && DS_node_permanence(sub) == DS_temporary) DS_reincarnate(const_cast<void*>(sub), 2, owner);
}

// Patch and segment trees are followed at most this deep; a received tree
// is no deeper, and a looped one stops here.
constexpr int tree_depth_limit = 64;

void move_patch_tree(node* tree, node* owner, int depth)
{
    // A permanent node ends the descent, so nothing below it is visited. Roots enter at depth 0
    // and depth 64 is still handled, so up to 65 levels are moved before the limit turns the walk
    // back.
    if (tree == nullptr || depth > tree_depth_limit || DS_node_permanence(tree) != DS_temporary) return;
    // Children are handed over before their parent: a super patch passes on its two branches, a
    // basic patch its hull. Nodes of another type have no followed parts and are only moved
    // themselves.
    if (node_type_of(tree) == SUPER_PATCH_nt) {
        auto* super = reinterpret_cast<SUPER_PATCH_s*>(tree);
        move_patch_tree(super->first, owner, depth + 1);
        move_patch_tree(super->last, owner, depth + 1);
    } else if (node_type_of(tree) == BASIC_PATCH_nt) {
        move_if_temporary(reinterpret_cast<BASIC_PATCH_s*>(tree)->hull, owner);
    }
    move_if_temporary(tree, owner);
}

// Curve counterpart of move_patch_tree, with the same depth limit, the same stop at permanent
// nodes and the same children-first order.
void move_segment_tree(node* tree, node* owner, int depth)
{
    if (tree == nullptr || depth > tree_depth_limit || DS_node_permanence(tree) != DS_temporary) return;
    if (node_type_of(tree) == SUPER_SEGMENT_nt) {
        auto* super = reinterpret_cast<SUPER_SEGMENT_s*>(tree);
        move_segment_tree(super->first, owner, depth + 1);
        move_segment_tree(super->last, owner, depth + 1);
    } else if (node_type_of(tree) == BASIC_SEGMENT_nt) {
        move_if_temporary(reinterpret_cast<BASIC_SEGMENT_s*>(tree)->hull, owner);
    }
    move_if_temporary(tree, owner);
}

void move_bezier_surf(BEZIER_SURF_s* bezier, node* owner)
{
    if (bezier == nullptr) return;
    // The slot count comes from the node's own variable length, there being no separate counter.
    // Null slots are harmless because move_patch_tree returns at once on null.
    const int count = DS_variable_length(reinterpret_cast<node*>(bezier));
    for (int i = 0; i < count; ++i) move_patch_tree(bezier->patch[i], owner, 0);
    // The unsanitised node keeps a second list of patches, which is walked as well so that patches
    // reachable only from there change frame too. The permanence of the Bezier node itself is not
    // consulted first: each patch is judged on its own.
    if (UNSANITISED_s* bad = bezier->unsanitised) {
        const int n = DS_variable_length(reinterpret_cast<node*>(bad));
        for (int i = 0; i < n; ++i) move_patch_tree(reinterpret_cast<node*>(bad->bad_patch[i]), owner, 0);
        move_if_temporary(bad, owner);
    }
    move_if_temporary(bezier, owner);
}

void move_bezier_curve(BEZIER_CURVE_s* bezier, node* owner)
{
    if (bezier == nullptr) return;
    const int count = DS_variable_length(reinterpret_cast<node*>(bezier));
    for (int i = 0; i < count; ++i) move_segment_tree(bezier->segment[i], owner, 0);
    move_if_temporary(bezier, owner);
}

void move_pe_data(node* data, node* owner)
{
    if (data == nullptr) return;
    // The type must be known before the cast, as external and internal data have different layouts
    // and only the external one has a key. Data of another type is moved without looking inside.
    // Geometry belonging to an internal PE curve is not reached here but through
    // owned_internal_geometry.
    if (node_type_of(data) == EXT_PE_DATA_nt) {
        auto* ext = reinterpret_cast<EXT_PE_DATA_s*>(data);
        move_if_temporary(ext->key, owner);
        move_if_temporary(ext->real_array, owner);
        move_if_temporary(ext->int_array, owner);
    } else if (node_type_of(data) == INT_PE_DATA_nt) {
        auto* in = reinterpret_cast<INT_PE_DATA_s*>(data);
        move_if_temporary(in->real_array, owner);
        move_if_temporary(in->int_array, owner);
    }
    move_if_temporary(data, owner);
}

void move_limit(LIMIT_s* limit, node* owner) { move_if_temporary(limit, owner); }

void move_chart(CHART_s* chart, node* owner)
{
    if (chart == nullptr) return;
    move_if_temporary(chart->extra_hvecs, owner);
    move_if_temporary(chart->extended_chart_order, owner);
    move_if_temporary(chart, owner);
}

void move_bspline_curve(BSPLINE_CURVE_s* bspline, node* owner)
{
    if (bspline == nullptr) return;
    move_if_temporary(bspline->knot_vector, owner);
    move_if_temporary(bspline->bspline_vertices, owner);
    move_if_temporary(bspline, owner);
}

// An internal PE curve of geometry kind 5 owns its internal geometry (a
// curve made for it alone); other internal geometry is shared.
node* owned_internal_geometry(PE_CURVE_s* curve)
{
    // The tests build on each other: the node type has to be confirmed before the data is read as
    // INT_PE_DATA_s, and the length before slot 0 is read. A curve of type 'I' with geom_type 5
    // and one slot yields internal_geom[0]; the same curve with geom_type 4 yields null, which
    // move_owned_geometry ignores.
    if (curve->type != 'I' || curve->data == nullptr || node_type_of(curve->data) != INT_PE_DATA_nt) return nullptr;
    if (reinterpret_cast<INT_PE_DATA_s*>(curve->data)->geom_type != 5) return nullptr;
    if (DS_variable_length(reinterpret_cast<node*>(curve)) < 1) return nullptr;
    return curve->internal_geom[0];
}

// Owned internal geometry is followed at most this deep.
constexpr int internal_depth_limit = 8;

// Declared ahead because the two functions call each other: a PE curve's owned geometry can have
// dependents of its own, including further owned geometry.
void reincarnate_dependents(node* geometry, int depth);

void move_owned_geometry(node* inner, node* owner, int depth)
{
    // The outermost geometry calls with depth 0 and each nesting adds one, so depths 0 to 8 pass
    // and up to nine nested geometries are moved.
    if (inner == nullptr || depth > internal_depth_limit || DS_node_permanence(inner) != DS_temporary) return;
    // The inner node is used again after its move and the result of DS_reincarnate is not taken,
    // so the code relies on a moved node keeping its address.
    move_if_temporary(inner, owner);
    // The frames nest: the inner geometry goes into the owner's frame, but its own sub-nodes go
    // into the inner geometry's frame, since the call names it as the owner.
    reincarnate_dependents(inner, depth + 1);
}

// Moves the sub-nodes of a geometry into that geometry's frame, choosing by node type what it
// owns. The geometry node itself stays put; a caller that wants it moved does so separately, as
// move_owned_geometry does.
void reincarnate_dependents(node* geometry, int depth)
{
    switch (node_type_of(geometry)) {
    case B_CURVE_nt:
        move_curve_data(reinterpret_cast<B_CURVE_s*>(geometry), geometry);
        return;
    case B_SURFACE_nt:
        move_surface_data(reinterpret_cast<B_SURFACE_s*>(geometry), geometry);
        return;
    case INTERSECTION_nt: {
        auto* curve = reinterpret_cast<INTERSECTION_s*>(geometry);
        move_chart(curve->chart, geometry);
        move_limit(curve->start, geometry);
        // Both ends may share a single limit node, which is then moved just once.
        if (curve->end != curve->start) move_limit(curve->end, geometry);
        return;
    }
    case SP_CURVE_nt: {
        auto* curve = reinterpret_cast<SP_CURVE_s*>(geometry);
        move_if_temporary(curve->chart, geometry);
        // The permanence test has to stand here because move_curve_data makes none. The B-curve's
        // data goes to the SP-curve rather than to the B-curve, so both end up side by side in the
        // same frame.
        if (B_CURVE_s* b = curve->b_curve; b != nullptr && DS_node_permanence(b) == DS_temporary) {
            move_curve_data(b, geometry);
            move_if_temporary(b, geometry);
        }
        return;
    }
    case PCURVE_nt:
        move_bspline_curve(reinterpret_cast<PCURVE_s*>(geometry)->bspline, geometry);
        return;
    case CPC_nt: {
        auto* curve = reinterpret_cast<CPC_s*>(geometry);
        move_bezier_curve(curve->bezier, geometry);
        move_bspline_curve(curve->bspline, geometry);
        return;
    }
    case CPS_nt: {
        auto* surface = reinterpret_cast<CPS_s*>(geometry);
        move_bezier_surf(surface->bezier, geometry);
        // Each part of the B-spline form is tested separately, so a permanent knot vector shared
        // with other geometry stays where it is while temporary vertices beside it are moved.
        if (BSPLINE_SURF_s* b = surface->bspline) {
            move_if_temporary(b->row_knots, geometry);
            move_if_temporary(b->col_knots, geometry);
            move_if_temporary(b->bspline_vertices, geometry);
            move_if_temporary(b, geometry);
        }
        move_if_temporary(surface->props, geometry);
        return;
    }
    case PE_CURVE_nt: {
        auto* curve = reinterpret_cast<PE_CURVE_s*>(geometry);
        move_pe_data(curve->data, geometry);
        move_if_temporary(curve->tf, geometry);
        move_if_temporary(curve->props, geometry);
        move_segment_tree(curve->approx, geometry, 0);
        move_owned_geometry(owned_internal_geometry(curve), geometry, depth);
        return;
    }
    case PE_SURF_nt: {
        auto* surface = reinterpret_cast<PE_SURF_s*>(geometry);
        move_pe_data(surface->data, geometry);
        move_if_temporary(surface->tf, geometry);
        move_if_temporary(surface->props, geometry);
        move_patch_tree(surface->approx, geometry, 0);
        move_su_tree(surface->tree, geometry);
        return;
    }
    case OFFSET_SURF_nt:
        // Only the tree is owned; the surface being offset is left alone.
        move_su_tree(reinterpret_cast<OFFSET_SURF_s*>(geometry)->tree, geometry);
        return;
    default:
        // Swept and spun surfaces and the elementary kinds own no sub-nodes:
        // their generating curves are geometry of their own.
        return;
    }
}

}  // namespace

// Attaches spline data to a curve, which then owns it: a later replacement frees it. Passing null
// frees the present data and leaves the curve without any.
void GDS_set_b_curve_nurbs(B_CURVE_s* curve, NURBS_CURVE_s* data)
{
    // Has to come first: setting the data already held would otherwise free it and then store the
    // dangling pointer.
    if (data == curve->nurbs) return;
    // The check runs before the old data is freed and before the curve is written. It returns 0
    // for sound data and otherwise a fault number, which goes into the report.
    if (data != nullptr)
        if (const int fault = BGE_check_nurbs_curve(data)) report_unsound_data("GDS_set_b_curve_nurbs", fault);

    if (curve->nurbs != nullptr) BGE_free_nurbs_curve(curve->nurbs);
    log_before_write(curve);
    curve->nurbs = data;
    if (data == nullptr) return;
    // The data takes on the permanence of its curve. On a permanent curve, temporary data is
    // converted, and data already permanent is kept as it is.
    if (DS_node_permanence(curve) == DS_permanent) {
        if (DS_node_permanence(data) == DS_temporary) BGE_make_nurbs_curve_permanent(data);
    } else {
        // Must follow the store into curve->nurbs, because the walk finds the new data through the
        // curve. It also passes again over the curve's other data, such as its tree and segment
        // cache.
        GDS_reincarnate_dependents(as_node(curve));
    }
}

// Follows the same steps as GDS_set_b_curve_nurbs, and the order matters for the same reasons:
// identity test, check, free, log, store, then matching the data's permanence to the surface.
void GDS_set_b_surface_nurbs(B_SURFACE_s* surface, NURBS_SURF_s* data)
{
    if (data == surface->nurbs) return;
    if (data != nullptr)
        if (const int fault = BGE_check_nurbs_surf(data)) report_unsound_data("GDS_set_b_surface_nurbs", fault);

    if (surface->nurbs != nullptr) BGE_free_nurbs_surf(surface->nurbs);
    log_before_write(surface);
    surface->nurbs = data;
    if (data == nullptr) return;
    if (DS_node_permanence(surface) == DS_permanent) {
        if (DS_node_permanence(data) == DS_temporary) BGE_make_nurbs_surf_permanent(data);
    } else {
        GDS_reincarnate_dependents(as_node(surface));
    }
}

// Public entry to the walk, which starts the nesting count of owned geometry at 0. The setters
// call it for temporary nodes only, and a caller must do likewise for B-curves and B-surfaces,
// whose parts are mostly moved without a test.
void GDS_reincarnate_dependents(node* geometry) { reincarnate_dependents(geometry, 0); }
