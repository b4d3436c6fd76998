// CLO: cheap bounds on the distance between an axis-aligned box and another
// box, a curve or a surface (clo_box_distance.cpp).
//
// The bounds discard pieces of a search without evaluating geometry. Least
// distances are exact for two boxes and for lines, circles, planes,
// cylinders, spheres and tori in the placements described below; where no
// cheap bound is known the answer is the null double ("no bound"). Boxes are
// passed by value. A direction component below 1e-18 in magnitude counts as
// 0, and a direction is parallel to a coordinate axis when the squares of
// its other two components sum to at most the squared angular precision.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/maths/vec.h"

// Two boxes: the least and the greatest distance between their points.
double CLO_box_box_min_distance(box a, box b);
double CLO_box_box_max_distance(box a, box b);

// LINE and CIRCLE; the null double for every other curve.
double CLO_box_curve_min_distance(box b, node* curve);
// PLANE, CYLINDER, CONE, SPHERE and TORUS; the null double for others.
double CLO_box_surface_min_distance(box b, node* surface);
// No cheap upper bound is known: always the null double.
double CLO_box_curve_max_distance(box b, node* curve);
double CLO_box_surface_max_distance(box b, node* surface);

// The line through `root` along the unit `direction`. Least: exact for a
// line parallel to a coordinate axis, otherwise the distance from the box
// centre less half the diagonal (0 when negative). Greatest: exact for an
// axis-parallel line, otherwise the farthest corner from the line.
double CLO_box_line_min_distance(box b, vector root, vector direction);
double CLO_box_line_max_distance(box b, vector root, vector direction);
// Only for a circle whose unit normal is parallel to a coordinate axis;
// the null double otherwise.
double CLO_box_circle_min_distance(box b, vector centre, vector normal, double radius);
// The least distance from a corner to its nearest point of the cone, over
// the corners, when every corner has a single plain nearest point; the null
// double otherwise (a box about the apex, for instance).
double CLO_box_cone_min_distance(box b, node* cone);

// The point (u, v) and the rectangle u_range x v_range: least (0 inside)
// and greatest distance.
double CLO_rect_point_min_distance(double u, double v, interval u_range, interval v_range);
double CLO_rect_point_max_distance(double u, double v, interval u_range, interval v_range);
