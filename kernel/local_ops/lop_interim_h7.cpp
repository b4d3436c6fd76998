// Interim body of growing between the two loops of a rubber face.
#include "kernel/base/err.h"
#include "kernel/local_ops/lop.h"

void LOP__grow_2_loops(FACE_SET_s*, const box&, int) { ERR_not_available_yet("LOP__grow_2_loops"); }
