// Services of subsystems not built yet that the model structure services
// and the modelling module call, where no header of their module declares
// them. Each body in interim_services.cpp raises "not available yet" until
// its subsystem is built and this declaration moves to that module's header.
#pragma once

#include "kernel/data/ds.h"

// QCU (curve enquiries): deletes the intersection-point cache of an
// INTERSECTION curve.
void QCU_delete_cache(INTERSECTION_s* curve);

// GDS (geometry nodes): moves the owned sub-nodes of a geometry node into the
// node's temporary frame.
void GDS_reincarnate_dependents(node* geometry);

// EUL (Euler operators): reverse the orientation of the topology of a set of
// faces (with further nodes), reporting each changed entity.
void EUL_reverse_faces(int n_faces, FACE_s* const* faces);
void EUL_reverse_faces_and_nodes(int n_faces, FACE_s* const* faces, int n_nodes, node* const* nodes);

// EUL: deletes the faces, edges and vertices of a pointer list with their
// boundary entities; deletes every region, shell, face, loop, edge, fin and
// vertex of a body; switches the tracking lists of faces and edges.
int EUL_g_delete_entities(LIST_s* entities, int mode, int flag);
void EUL_kill_body_topology(BODY_s* body);
void EUL_set_tracking(bool on);

// MOD (partition rollback): gives every node reached from the part (other
// parts and attribute definitions apart) the new partition when all are new
// since the old partition's current pmark; false otherwise.
bool MOD_move_nodes_to_partition(node* part, PARTITION_s* old_partition, PARTITION_s* new_partition);
