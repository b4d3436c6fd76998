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
//   polynomial segment and patch caches with their entries included.
#include "kernel/maths/gds.h"

#include "kernel/base/err.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/bsu.h"

namespace {


node* as_node(void* p) { return static_cast<node*>(p); }

int node_type_of(node* n) { return static_cast<int>(DS_header_of(n)->kind_bb_type >> DS_header_type_shift); }

void log_before_write(void* n)
{
    if (DS_header_kind(*DS_header_of(as_node(n))) == 0) DS__log(as_node(n));
}

void report_unsound_data(const char* routine, int fault)
{
    ERR_report("GDS", "GDS_DATA", routine, ERR_severe, fault, "NURBS data fails its check: fault $d", fault);
}

void move_into_frame(void* sub, node* owner)
{
    if (sub != nullptr) DS_reincarnate(sub, 2, owner);
}

void move_segment_cache(POLYNOMIAL_SEGMENTS_s* cache, node* owner)
{
    if (cache == nullptr) return;
    const int count = cache->n_segments < DS_variable_length(cache) ? cache->n_segments : DS_variable_length(cache);
    for (int i = 0; i < count; ++i) {
        POLYNOMIAL_SEGMENT_s* entry = cache->segment[i];
        if (entry == nullptr) continue;
        for (void* array : {static_cast<void*>(entry->C), static_cast<void*>(entry->Cdt),
                            static_cast<void*>(entry->Cd2t), static_cast<void*>(entry->W),
                            static_cast<void*>(entry->Wdt), static_cast<void*>(entry->Wd2t)})
            move_into_frame(array, owner);
        move_into_frame(entry, owner);
    }
    move_into_frame(cache, owner);
}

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
        if (SU_TREE_s* tree = data->tree) {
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
        for (SU_DEGENERACY_s* d = data->degeneracy; d != nullptr;) {
            SU_DEGENERACY_s* next = d->next;
            move_into_frame(d, owner);
            d = next;
        }
        move_patch_cache(data->polynomial_patches, owner);
        move_into_frame(data, owner);
    }
}

}  // namespace

void GDS_set_b_curve_nurbs(B_CURVE_s* curve, NURBS_CURVE_s* data)
{
    if (data == curve->nurbs) return;
    if (data != nullptr)
        if (const int fault = BGE_check_nurbs_curve(data)) report_unsound_data("GDS_set_b_curve_nurbs", fault);

    if (curve->nurbs != nullptr) BGE_free_nurbs_curve(curve->nurbs);
    log_before_write(curve);
    curve->nurbs = data;
    if (data == nullptr) return;
    if (DS_node_permanence(curve) == DS_permanent) {
        if (DS_node_permanence(data) == DS_temporary) BGE_make_nurbs_curve_permanent(data);
    } else {
        GDS_reincarnate_dependents(as_node(curve));
    }
}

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

void GDS_reincarnate_dependents(node* geometry)
{
    switch (node_type_of(geometry)) {
    case B_CURVE_nt:
        move_curve_data(reinterpret_cast<B_CURVE_s*>(geometry), geometry);
        return;
    case B_SURFACE_nt:
        move_surface_data(reinterpret_cast<B_SURFACE_s*>(geometry), geometry);
        return;
    default:
        // The sub-node trees of the other geometry types (intersections,
        // composite and foreign geometry, SP-curves) belong to their own
        // modules, which are not built yet.
        ERR_not_available_yet("GDS_reincarnate_dependents");
    }
}
