// IFA: the position of a point on a piece of a curve whose ends carry
// tolerances, for the face-interval update that compares two intersection
// intervals of one curve.
//
// The face/curve intersection itself is in kernel/intersect/ifa.h;
// kernel/geometry/ifa.h holds halfedges on the sides of a box.
// kernel/README.md maps every prefix.
#pragma once

#include "kernel/geometry/qcu.h"
#include "kernel/maths/vec.h"

// Where a point lies on a tolerant curve piece, and what the output cvec
// then holds.
enum IFA_cf_type {
    IFA_cf_off_intl = 0,  // not on the piece; the output is not defined
    IFA_cf_at_start = 1,  // at the first end; a copy of the first end
    IFA_cf_between = 2,   // between the ends; the point on the first end's curve
    IFA_cf_at_end = 3,    // at the second end; a copy of the second end
};

// Places `point` (tolerance `tp`) on the piece from `first` (tolerance
// `t1`) to `second` (tolerance `t2`), trying the second end before the
// first, on the given point and again on the point coerced onto the first
// end's curve. An end is reached when the plain distance to it is strictly
// less than the sum of the two tolerances; the point is coerced within
// tp + RES_linear / 2. Writes `out` as the answer says; reports nothing.
IFA_cf_type IFA__cf_upper_end(cvec* out, vector point, double tp, const cvec* first, const cvec* second, double t1,
                              double t2);
