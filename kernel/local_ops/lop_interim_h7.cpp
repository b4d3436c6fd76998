// Interim body of closing a two-loop wound by imprinting the segments'
// curves into their neighbouring faces.
#include "kernel/base/err.h"
#include "kernel/local_ops/lop.h"

void ifa_case(FACE_SET_s*, LOP_two_loop_segment*, HALFEDGE_s*, node*) { ERR_not_available_yet("ifa_case"); }
