// Interim bodies of the services of subsystems not built yet that the model
// structure services and the modelling module call (geometry unsharing,
// deltas, curve caches, Euler operators, partition rollback). Each raises
// the kernel's "not available yet" failure, which unwinds like any other
// kernel failure; none answers or succeeds silently.
#include "kernel/data/interim_services.h"
#include "kernel/data/mod_services.h"
#include "kernel/interface/err.h"

void QCU_delete_cache(INTERSECTION_s*) { ERR_not_available_yet("QCU_delete_cache"); }
void EUL_reverse_faces(int, FACE_s* const*) { ERR_not_available_yet("EUL_reverse_faces"); }
void EUL_reverse_faces_and_nodes(int, FACE_s* const*, int, node* const*)
{
    ERR_not_available_yet("EUL_reverse_faces_and_nodes");
}
int EUL_g_delete_entities(LIST_s*, int, int) { ERR_not_available_yet("EUL_g_delete_entities"); }
void EUL_kill_body_topology(BODY_s*) { ERR_not_available_yet("EUL_kill_body_topology"); }
void EUL_set_tracking(bool) { ERR_not_available_yet("EUL_set_tracking"); }
bool MOD_move_nodes_to_partition(node*, PARTITION_s*, PARTITION_s*)
{
    ERR_not_available_yet("MOD_move_nodes_to_partition");
}

void MOD_unshare_geometry(LIST_s*) { ERR_not_available_yet("MOD_unshare_geometry"); }
int DS_delta_size(PARTITION_s*) { ERR_not_available_yet("DS_delta_size"); }
