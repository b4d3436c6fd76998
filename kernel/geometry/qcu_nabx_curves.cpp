// Boxes of B-curve pieces in given axes: the interval form of the span
// box of the curve hulls.
#include "kernel/geometry/qcu.h"

int QCU_reg_nabx_bcurve(nabx* out, node* curve, interval range, vector axis1, vector axis2, vector axis3)
{
    return QCU__reg_nabx_b_curve(out, curve, range.low, range.high, axis1, axis2, axis3);
}
