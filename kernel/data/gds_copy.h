// GDS geometry copy, navigation and delete: for every geometry node type,
// which pointers are dependents (other geometry it is defined on) and which
// are private data copied, made permanent and freed with the node.
#pragma once

#include "kernel/data/ds.h"

// Number of dependents of a geometry node.
int GDS_n_dependents(const node* geometry);
// The n-th dependent (from 1), or null. A type different from the node's is
// reported (class 4) and the node's own type used.
node* GDS_read_nth_dependent(node* geometry, int type, int n);
// Stores the n-th dependent (the node logged first).
void GDS_set_nth_dependent(node* geometry, int type, int n, node* dependent);
// GEOMETRIC_OWNER records in the node's ring; 0 for POINT and TRANSFORM.
int GDS_count_owners(const node* geometry);
// The index-th owner (from 1) of a shared geometry node, in the order of
// its GEOMETRIC_OWNER ring; null when it has fewer.
node* GDS_owner(const node* geometry, int index);
// A copy with its private data, of permanence `perm` (2 permanent, 3
// temporary), belonging to nothing and sharing its dependents.
node* GDS_plagiarize(node* geometry, int perm);
// A copy whose dependents are copied recursively.
node* GDS_copy_with_dependents(node* geometry, int perm);
// The reversed node, a copy when `copy` is set.
node* GDS_reverse(node* geometry, bool copy, int perm);
// A copy with copied dependents, all transformed.
node* GDS_copy_transformed(node* geometry, TRANSFORM_s* transform, int perm);
// Makes a temporary geometry node and its private data permanent.
void GDS_make_permanent(node* geometry);
// Deletes the node with its private data, nulling it in the geometry that
// depends on it and freeing those GEOMETRIC_OWNER records.
void GDS_delete_node(node* geometry);
// A copy of a Bezier patch (or segment) tree in permanence `perm`, every
// node and hull of it copied.
node* GDS__copy_patch_tree(node* tree, int perm);
void GDS_replace_bezier_curve(CPC_s* cpc, BEZIER_CURVE_s* bezier);
void GDS_replace_bspline_curve(CPC_s* cpc, BSPLINE_CURVE_s* bspline);
void GDS_replace_bezier_surf(CPS_s* cps, BEZIER_SURF_s* bezier);
void GDS_replace_bspline_surf(CPS_s* cps, BSPLINE_SURF_s* bspline);
// Frees the composite's Bezier and B-spline forms and installs the given
// ones (either may be null); when a new form is temporary the composite's
// dependents are reincarnated with it.
void GDS_replace_cps_forms(CPS_s* cps, BEZIER_SURF_s* bezier, BSPLINE_SURF_s* bspline);
// The same, under the name the geometry services give it.
void GDS_replace_cps_data(CPS_s* cps, BEZIER_SURF_s* bezier, BSPLINE_SURF_s* bspline);
