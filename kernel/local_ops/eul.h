// EUL (local operations): the entity copier that the face-set operations
// use to copy faces, edges, vertices and regions of one body into a new body
// or beside themselves in their own body (eul_copy_entities.cpp).
//
// The Euler operators themselves are in kernel/model/eul.h. kernel/README.md
// maps every prefix.
#pragma once

#include "kernel/data/ds.h"

// Ephemeral classes of a running copy: a source shell names its copy
// (class 52); a source geometry node or FEATURE names its copy (class 21).
inline constexpr int EUL_eph_mark_fa = 52;
inline constexpr int EUL_eph_tmp_marker = 21;

// Copies the `count` entities (faces, edges, vertices, regions of one body;
// shells and loops are gathered but not copied) with everything they need
// into one new body of the current partition; answers its new REGION. When
// `copies` is given it receives each input entity's copy at its index (null
// for shells and loops). A fin missing from its vertex's chain raises "can't
// unlink $=node from chain with head $=node" (class 8).
REGION_s* EUL_copy_entities(node** copies, int count, node* const* entities);
// Duplicates the entities inside their own body and logs every changed
// owner; `copies` as above.
void EUL_copy_entities_in_place(node** copies, int count, node* const* entities);

// Gives a new node what it takes over from its source: node id, bulletin
// board event, geometry (copied once per source), tolerance, box (a body's
// always loose, "L"), attributes, parameter marks, features, a body's
// `nom_geom_state`.
void EUL__copy_node_data(node* copy, node* source);
// Adds the copy to the copy of the member's feature, making that copy the
// first time the feature is met in this frame.
void EUL__copy_feature(MEMBER_OF_FEATURE_s* member, node* copy);
// Attaches to the entity the copy of the geometry (made once per source in
// this frame) with copies of its dependents.
void EUL__copy_entity_geometry(node* geometry, node* entity);
// The source's copy named by its class-21 marker, else a new copy so marked.
node* EUL__copy_geometry_once(node* geometry);
// Makes the copy of `dependent` the n-th dependent of `parent_copy`, and so
// on down the dependent's own dependents.
void EUL__copy_dependent_geometry(node* dependent, node* parent_copy, int n);
// Marks the node as its own copy unless it already names one.
void EUL__mark_own_copy(node* n);
