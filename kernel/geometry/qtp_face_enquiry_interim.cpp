// Face boxes, constant-parameter halfedges and the view property: not built
// yet; each raises the kernel's "not available yet" failure until its
// module provides it.
#include "kernel/geometry/qtp.h"

bool QTP_face_uv_box(interval*, interval*, FACE_s*) { ERR_not_available_yet("QTP_face_uv_box"); }

bool QTP_halfedge_pbox(double*, bool*, char*, interval*, HALFEDGE_s*)
{
    ERR_not_available_yet("QTP_halfedge_pbox");
}

int QTP_view_property(node*, const REN_view_record*) { ERR_not_available_yet("QTP_view_property"); }
