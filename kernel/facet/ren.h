// REN: the rendering module's faceting driver and view handling: the output
// switches of a faceting run, the facet item list, and views built from a
// view transform.
//
// The rendering module is not built yet: each function below raises the
// kernel's "not available yet" failure until its module provides it.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/facet/fct.h"
#include "kernel/base/err.h"
#include "kernel/maths/vec.h"

// The parts of a view matrix taken from a view transform.
struct REN_view_matrix {
    vector translation;    // translation divided by the scale
    vector perspective;    // perspective vector divided by the scale; zero when none
    double rotation[3][3]; // rotation rows
    double further[2];
};

// A view built from a view matrix; the facet interface reads its direction.
struct REN_view_record {
    vector direction;      // the view direction
    REN_view_matrix matrix;
};

// The list of topology to facet, grouped by body; made by the first
// `REN_add_facet_item`.
struct REN_item_list;

// Whether graphical output, or table output, is on in the calling thread's
// faceting run record.
bool REN_ask_go_output();

bool REN_ask_table_output();

// Sets the graphical-output, or table-output, switch of the calling
// thread's faceting run record.
void REN_set_go_output(bool on);

void REN_set_table_output(bool on);

// Adds a body, shell or face with its transform (or null) and its 1-based
// number to the item list held at `items` (made when null), grouping faces of
// one body; `view` is the call's view or null.
void REN_add_facet_item(node* topology, node* transform, int number,
                               const REN_view_record* view, REN_item_list** items);

// Facets every item into the work lists (table output on) or to graphical
// output, as the control record says. Reports made during it stay in the
// calling thread's error ring.
void REN_facet_items(REN_item_list* items, FCT_control* control);

// The view matrix parts of a view transform (null: the default view).
void REN_view_parts(const TRANSFORM_s* view_transf, REN_view_matrix* parts);

// Whether the matrix gives a usable view; runs its check under a jump
// handler.
bool REN_validate_view_matrix(const REN_view_matrix& matrix);

// The view built from a view matrix.
void REN_view_record_of_matrix(const REN_view_matrix& matrix, REN_view_record* view);

// True when the weights of the `count` homogeneous points (x w, y w, z w, w)
// are equal enough for the points' own positions: the spread of the weights
// times the largest distance of the Cartesian points from their centroid is
// at most `RES_linear`. A point of weight 0 counts as unequal.
bool REN_weights_equal(const double* points, int count);

// The control points of the part of a Bezier segment (order points of
// `dimension` values, homogeneous for 4) between local parameters s0 and
// s1 (not built yet: raises the "not available yet" failure).
void REN_bezier_subsegment(double* out, const double* control_points, int dimension, int order, double s0,
                           double s1);

// REN: writes the grid of `first` x `second` control points (each of
// `dimension` doubles, first index fastest) into `out` with rows and
// columns exchanged.
void REN_transpose_point_grid(double* out, const double* points, int dimension, int first, int second);

// ---------------------------------------------------------------------------
// Plane of a curve (ren_plane_of_curve.cpp). Both outputs are null vectors
// before anything else; nothing is reported, an undecidable case is 2.
// ---------------------------------------------------------------------------

struct bounded_curve;
struct ICC_parm_line;

// 0 the curve is straight (a point on it; `normal` holds its direction),
// 1 planar (a point of the plane and the unit normal, null when all chart
// points of an intersection curve are collinear), 2 no plane found. The
// bounded curve (or null) gives the point where a point of the curve is
// needed: its start.
int REN_plane_of_curve(vector* point, vector* normal, node* curve, const bounded_curve* piece);

// True when the bounded curve is planar or straight (a straight curve gives
// the null normal).
bool REN_curve_is_planar(vector* point, vector* normal, const bounded_curve* piece);

// Whether the chart points of an intersection curve lie in a plane: true
// with its first point and normal (null when all points are collinear).
bool REN_chart_is_planar(vector* point, vector* normal, INTERSECTION_s* curve);

// The plane of an SP-curve that is an isoparameter line of its surface: the
// results of `REN_plane_of_curve`.
int REN_plane_of_isoparameter(vector* point, vector* normal, node* curve, const ICC_parm_line* line,
                              const bounded_curve* piece);
