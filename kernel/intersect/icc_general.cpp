// Curve/curve intersection. No pair has a method built yet: every call
// resets the caller's list and answers 4 (no method applied), which callers
// treat as the intersector's failure.
#include "kernel/intersect/icc.h"

#include "kernel/construct/cns.h"
#include "kernel/maths/vec.h"

int ICC_intersect_bcurves(ICC_result* results, bounded_curve, bounded_curve, node*, box, const ICC_parm_line*)
{
    *results = ICC_result{nullptr, nullptr, 0, 4, 4, 4, nullptr};
    return 4;
}
