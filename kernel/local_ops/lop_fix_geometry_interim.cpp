// Interim bodies of the fixing of new geometry and the healed-face checker.
#include "kernel/base/err.h"
#include "kernel/local_ops/lop.h"

void LOP_attach_fixed_geometry(node*, node*) { ERR_not_available_yet("LOP_attach_fixed_geometry"); }

int LOP_check_face_list(LIST_s*, int, int, int) { ERR_not_available_yet("LOP_check_face_list"); }
