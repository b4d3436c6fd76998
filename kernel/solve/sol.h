// SOL: enclosures of Bezier control points (file "SOL_BEZIER_UTILS"): the
// convex "HULL" node cached on basic segments and basic patches, the hull of
// the cubic segments and bicubic patches of PE geometry, the box of a set of
// control points, a bound on the first derivative along the rows of a net,
// and the turning angle of a control polygon.
//
// Control points are three doubles (x, y, z; dimension 3) or four (x w,
// y w, z w, w; dimension 4, homogeneous). A net of b rows of a points is
// stored row after row; a segment is a net of one row.
//
// The B-spline pieces of the clipping solvers are in kernel/intersect/sol.h.
// kernel/README.md maps every prefix.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/maths/vec.h"

// The hull of a net of `rows` rows of `per_row` points of `dimension`
// doubles, as a new "HULL" node of the permanence asked (2 permanent, any
// other value temporary): a point, a line segment, a triangle or an oriented
// box widened by 10 `RES_linear`. Null when there are no points (or the
// dimension is below 3). Beyond 36 points it takes workspace, freed on every
// exit.
HULL_s* SOL_bezier_hull(int per_row, int rows, int dimension, const double* points, int permanence);

// The oriented box hull of `count` points of a PE segment (4 points) or
// patch (16 points) widened by `tolerance`. A tolerance below -`RES_linear`
// is reported (class 4) and taken as 0; another count is reported (class 5)
// and gets the coordinate axes. A count below 1 or a dimension other than 3
// or 4 is reported (class 2) and gives null.
HULL_s* SOL_pe_hull(int count, int dimension, const double* points, double tolerance, int permanence);

// The box of `count` points of `dimension` doubles (dimension 4 and above
// read as homogeneous points of four doubles, divided by their weight), no
// margin; a null box for no points or a dimension below 3.
void SOL_vertices_box(box* out, int count, int dimension, const double* points);

// A bound on the first derivative along the rows of a net of `rows` rows of
// `per_row` points: the degree times the largest root-sum-square of a row's
// legs (dimension 3), or of the rational form of the row (dimension 4); 0
// for another dimension. A rational row with a weight not above 0 makes the
// bound `RES_huge`. Pass the net transposed for the other direction.
double SOL_bezier_deriv_bound(int per_row, int rows, int dimension, const double* points);

// The total turning angle (radians) of the polygon points[0], points[stride],
// ..., points[(count - 1) stride]; legs not longer than `RES_linear` turn
// nothing.
double SOL_polygon_turning_angle(const vector* points, int count, int stride);

// True, with the unit normal of a x e in `normal`, when a has a component
// longer than `RES_linear` at right angles to the unit vector e.
bool SOL_noncollinear_normal(vector* normal, vector a, vector e);

// The points with the least and the greatest projection onto the direction
// from points[0] to points[1] (points[0] for both when none lies beyond it).
void SOL_collinear_extremes(vector* least, vector* greatest, const vector* points, int count);
