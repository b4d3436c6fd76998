// Services of subsystems not built yet that the model structure services
// call, where no header of their module declares them. Each body in
// interim_services.cpp raises "not available yet" until its subsystem is
// built and this declaration moves to that module's header.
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
