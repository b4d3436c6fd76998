// Interim body of growing faces over holes.
#include "kernel/base/err.h"
#include "kernel/local_ops/lop.h"
#include "kernel/maths/vec.h"

void LOP__grow_over_holes_on_body(BODY_s*, int, const box&, int)
{
    ERR_not_available_yet("LOP__grow_over_holes_on_body");
}
