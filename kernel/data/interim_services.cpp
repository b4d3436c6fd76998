// Interim bodies of the services of subsystems not built yet that the model
// structure services call (partitions, bulletin board, face and loop marks,
// box merging, geometry attachment, curve caches, Euler operators). Each
// raises the kernel's "not available yet" failure, which unwinds like any
// other kernel failure; none answers or succeeds silently.
#include "kernel/data/interim_services.h"
#include "kernel/data/mod_services.h"
#include "kernel/interface/err.h"

void QCU_delete_cache(INTERSECTION_s*) { ERR_not_available_yet("QCU_delete_cache"); }
void EUL_reverse_faces(int, FACE_s* const*) { ERR_not_available_yet("EUL_reverse_faces"); }
void EUL_reverse_faces_and_nodes(int, FACE_s* const*, int, node* const*)
{
    ERR_not_available_yet("EUL_reverse_faces_and_nodes");
}

PARTITION_s* MOD_partition_of_node(node*) { ERR_not_available_yet("MOD_partition_of_node"); }
int MOD_attach_geometry(node*, node*, int) { ERR_not_available_yet("MOD_attach_geometry"); }
void MOD_attach_to_partition(node*, PARTITION_s*) { ERR_not_available_yet("MOD_attach_to_partition"); }
void MOD_detach_from_partition(node*) { ERR_not_available_yet("MOD_detach_from_partition"); }
bool MOD_bb_set_state(int, bool) { ERR_not_available_yet("MOD_bb_set_state"); }
void MOD_bb_create_event(node*) { ERR_not_available_yet("MOD_bb_create_event"); }
void MOD_bb_change_event(node*) { ERR_not_available_yet("MOD_bb_change_event"); }
void MOD_bb_delete_event(node*) { ERR_not_available_yet("MOD_bb_delete_event"); }
void MOD_bb_transform_event(node*) { ERR_not_available_yet("MOD_bb_transform_event"); }
void MOD_bb_split_event(node*, node*) { ERR_not_available_yet("MOD_bb_split_event"); }
void MOD_bb_merge_event(node*, node*) { ERR_not_available_yet("MOD_bb_merge_event"); }
void MOD_bb_copy_event(node*, node*) { ERR_not_available_yet("MOD_bb_copy_event"); }
void MOD_bb_transfer_event(node*, node*) { ERR_not_available_yet("MOD_bb_transfer_event"); }
void MOD_bb_attrib_event(node*) { ERR_not_available_yet("MOD_bb_attrib_event"); }
void MOD__tighten_boxes(node*, node*) { ERR_not_available_yet("MOD__tighten_boxes"); }
void MOD__merge_boxes(node*, node*) { ERR_not_available_yet("MOD__merge_boxes"); }
void MOD_unset_face_marks(FACE_s*) { ERR_not_available_yet("MOD_unset_face_marks"); }
void MOD_unset_loop_marks(LOOP_s*) { ERR_not_available_yet("MOD_unset_loop_marks"); }
void MOD_unset_halfedge_marks(HALFEDGE_s*) { ERR_not_available_yet("MOD_unset_halfedge_marks"); }
void MOD_affix_geometry(node*, node*, int) { ERR_not_available_yet("MOD_affix_geometry"); }
void MOD_unshare_geometry(LIST_s*) { ERR_not_available_yet("MOD_unshare_geometry"); }
int DS_delta_size(PARTITION_s*) { ERR_not_available_yet("DS_delta_size"); }
