// QCU enquiries that local operations make for themselves (file label
// "QCU_MIN_RADIUS_CURVATURE"): the smallest radius of curvature of a curve
// over a parameter interval, and whether a body's void region has several
// shells.
//
// The curve enquiries themselves are in kernel/geometry/qcu.h.
// kernel/README.md maps every prefix.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/maths/vec.h"

// The smallest radius of curvature found, where and at which parameter. A
// radius of ten times the modelling size stands for none (a straight
// curve); the point and parameter are then null.
struct QCU_min_radius_answer {
    double radius;
    vector point;
    double t;
};

// Fills `answer` for the curve over [t0, t1]: lines, circles and ellipses
// in closed form; intersection, PE, B- and SP-curves by marching, sampling
// the radius and refining each sampled local minimum (not with
// `no_refine`); on a closed periodic piece the first sample is replayed one
// period later. 0 answered; 2 the curve's type is not handled or an end of
// the range does not evaluate (the answer then says nothing folds).
int QCU_min_radius_of_curvature(QCU_min_radius_answer* answer, node* curve, double t0, double t1, bool no_refine);

// Whether some region of the body that is not solid has more than one shell.
bool QCU_void_region_has_several_shells(const BODY_s* body);
