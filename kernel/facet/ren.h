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

// The list of topology to facet: one facet item per body and transform,
// newest first; made by the first `REN_add_facet_item`.
struct REN_item_list;

// A face or edge of a facet item with its topology index; newest first.
struct REN_facet_entry {
    REN_facet_entry* next;
    node* topology;
    int index;
};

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

// ---------------------------------------------------------------------------
// Control-point utilities (ren_control_points.cpp)
// ---------------------------------------------------------------------------
// A control point has `dim` doubles: (x, y, z), or (X, Y, Z, w) in
// homogeneous form for rational geometry. Order is the number of control
// points of a Bezier segment, whose parameter runs from 0 to 1.

// Each (x, y, z, w) of `in` becomes (x w, y w, z w, w) in `out`.
void REN_points_to_homogeneous(double* out, const double* in, int count);

// Cartesian points (3 doubles each) from `count` points of `dim` doubles:
// for dim 4 divided by the weight (a weight of 0 counting as 1); for any
// other dim the doubles copied unchanged. Nothing for a count of 0 or less.
void REN_points_from_homogeneous(double* out, const double* in, int count, int dim);

// True when the weight range of the homogeneous points times their spread
// (largest distance from the centroid) is at most `RES_linear`; true for a
// count of 0 or less.
bool REN_weights_nearly_uniform(const double* points, int count);

// The control points of the part [a, b] of the Bezier segment.
void REN_bezier_subsegment(double* out, const double* in, int dim, int order, double a, double b);

// The control points of the parts [0, x] and [x, 1] of the Bezier segment.
void REN_bezier_split(double* left, double* right, const double* in, int dim, int order, double x);

// The two halves at parameter 1/2 (de Casteljau); an order below 2 is a
// mild internal report and leaves the outputs untouched.
void REN_bezier_halve(double* first, double* second, const double* in, int dim, int order);

// ---------------------------------------------------------------------------
// Graphical-output segments (ren_go.cpp)
// ---------------------------------------------------------------------------

// A facet ('f', mangled 'm') to hand over. `vectors` holds blocks of
// `vertex_count` vectors: positions; then, with `derivatives` 0, normals if
// `has_normals` and parameters if `has_parameters`; with `derivatives` 1
// position, normal, parameters, d/du, d/dv; with 2 those and d2/du2,
// d2/dudv, d2/dv2.
struct REN_go_facet_payload {
    int loop_count;
    const int* loop_sizes;        // vertices per loop
    int vertex_count;             // the sum of the loop sizes
    const vector* vectors;
    bool has_normals;
    bool has_parameters;
    int derivatives;              // 0, 1 or 2
    node* const* side_entities;   // one per side, or null
};

// A strip of triangles ('s'); `side_entities` has 2 x `vertex_count` - 3
// entries (sides and inner diagonals) or is null.
struct REN_go_strip_payload {
    int vertex_count;
    const vector* vectors;
    bool has_normals;
    bool has_parameters;
    int derivatives;
    node* const* side_entities;
};

// The payload of a segment, chosen by its kind: a box for 'B', 'F', 'I'
// and 'J'; a facet; a strip; for an error segment 'x' whether the face has
// a surface.
union REN_go_payload {
    box box_of_entity;
    REN_go_facet_payload facet;
    REN_go_strip_payload strip;
    bool has_surface;
};

// The descriptor of one graphical-output segment, owned by the caller.
struct REN_go_segment {
    char kind;
    node* entity;        // its tag is handed over; 0 when null
    int item;            // the caller's item number, the first integer
    REN_go_payload payload;
    int extra;           // handed over for kind 'S' only
};

// The three graphical-output functions of the frustrum; eight arguments by
// address: segment type, tag count, tags, geometry count, geometry, integer
// count, integers, status.
using REN_go_function = void (*)(const int*, const int*, const int*, const int*, const double*, const int*,
                                 const int*, int*);
struct REN_go_functions {
    REN_go_function open_segment;
    REN_go_function close_segment;
    REN_go_function output_segment;
};

// The table the segment routines call through; it starts with the
// frustrum's own functions.
REN_go_functions& REN_go_table();
// Puts the frustrum's functions back into the table.
void REN_reset_go_table();

// A descriptor of the four arguments with `extra` cleared.
REN_go_segment REN_init_go_segment(char kind, node* entity, int item, const REN_go_payload& payload);

// Open and close a segment; one facet, one strip, one error segment. Each
// presets the status to -1011 and, when the application leaves it non-zero,
// raises the severe internal error 201 "Rendering aborted by GO.", which
// unwinds. `thread` below 0 means the calling thread. Mangled facets and
// error segments are reported as mild internal errors first.
void REN_go_start_segment(const REN_go_segment* segment, int thread);
void REN_go_stop_segment(const REN_go_segment* segment, int thread);
void REN_go_facet(const REN_go_segment* segment, int thread);
void REN_go_facet_strip(const REN_go_segment* segment, int thread);
void REN_go_error_segment(const REN_go_segment* segment, int thread);

// ---------------------------------------------------------------------------
// The faceting driver (ren_facet.cpp)
// ---------------------------------------------------------------------------

// True when the list is empty or holds one item made only of faces or edges.
bool REN_items_are_face_set(const REN_item_list* items);
// Facets one item by its road (face list, few faces, shells with threads or
// face by face) between a temporary mark and its clear.
void REN_facet_body_item(REN_item_list* item);
// Gives unset angles of the current control their default 0.4 and answers
// whether threads may follow constant-parameter lines.
bool REN_default_facet_angles();
// Both local-imprint switches of the run record (nothing calls them).
void REN_set_local_imprint(bool on);
bool REN_ask_local_imprint();

// Parts of the transform of a tag (0 or an unknown tag: the default shown):
// translation / scale (zero), perspective / scale (zero), rotation / scale
// row by row (identity), scale (1), and whether it has no perspective.
vector REN_transform_translation(int transform);
vector REN_transform_perspective(int transform);
void REN_transform_rotation(int transform, double rotation[9]);
double REN_transform_scale(int transform);
bool REN_transform_is_affine(int transform);

// Facets one face alone at a tolerance under a private control; its net, or
// none when faceting failed.
struct fct_net;
fct_net* FCT_facet_face_with_tolerance(node* face, double tolerance);
// Facets a bare surface over a parameter box; its net, or none.
fct_net* FCT_facet_surface(node* surface, interval u, interval v, FCT_control* control);


// ---------------------------------------------------------------------------
// Points of rendering curves (interim in ren_curve_points.cpp until the
// rendering curves are built)
// ---------------------------------------------------------------------------

struct ren_cvec;

// The cvec of a point of a rendering curve, moved by the transform the
// point carries when it has one.
void REN_dual_rep_to_cvec(cvec* out, const ren_cvec* point, int flag);

// ----------------------------------------------------------------------
// Rendering curves and shared polylines, points and parameters on them, views, boxes and rays.
// ----------------------------------------------------------------------

// ----------------------------------------------------------------------
// Debug printers of the rendering module.
// ----------------------------------------------------------------------

// Registers the escapes of the curve/curve crossing enumerations
// (ren_printers.cpp): "ren_icc_visibility" and "ren_icc_behaviour" (one
// byte each) and "ren_icc_intersect".
void REN_register_printers();
