// REN: the rendering module: the output switches of a faceting run, the
// facet item list, graphical-output segments, rendering curves with shared
// polylines and the points and parameters on them, views built from a view
// transform, rendering boxes and ray lines.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/facet/fct.h"
#include "kernel/base/err.h"
#include "kernel/maths/vec.h"
#include "kernel/geometry/qcu.h"

// The parts of a view matrix taken from a view transform.
struct REN_view_matrix {
    vector translation;    // translation divided by the scale
    vector perspective;    // perspective vector divided by the scale; zero when none
    double rotation[3][3]; // rotation rows
    double further[2];     // m33, the last entry of the view matrix; the view transform's scale
};

// A view built from a view matrix; the facet interface reads its direction.
// `matrix` maps points of the frame the record is in to image space.
struct REN_view_record {
    vector direction;      // the view direction, from the eye into the scene
    REN_view_matrix matrix;
    bool parallel;         // a parallel view (no perspective)
    vector eye;            // centre of projection; for a parallel view twice the modelling size back
    vector origin;         // the point the matrix maps to the image origin
    vector up;             // the matrix's row 1
    double distance;       // 1 / k for a perspective view, null for a parallel one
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

// The region a faceting call is limited to: a topology is faceted only when
// its box, moved by its instance transform, may touch `region`
// (`REN_item_in_region`); with `faces_only` set every topology that is not a
// face passes untested.
struct BOX_sided_nabx;
struct REN_check_object {
    const BOX_sided_nabx* region;
    bool faces_only;
};

// Adds a body, shell or face with its transform (or null) and its 1-based
// number to the item list held at `items` (made when null), grouping faces of
// one body; `view` is the call's view or null. With a check object, a
// topology it does not select is not added. Answers 0.
int REN_add_facet_item(node* topology, node* transform, int number, const REN_view_record* view,
                       REN_item_list** items, const REN_check_object* check = nullptr);

// Facets every item into the work lists (table output on) or to graphical
// output, as the control record says. Reports made during it stay in the
// calling thread's error ring.
void REN_facet_items(REN_item_list* items, FCT_control* control);

// The view matrix parts of a view transform (null: the identity view):
// its translation and perspective vector divided by its scale, its rotation
// rows, and in `further` the matrix's last entry m33 (1) and the scale.
void REN_view_parts(const TRANSFORM_s* view_transf, REN_view_matrix* parts);

// 1 when the matrix gives a usable view: the rows and first two columns of
// its rotation are unit vectors (fault 153, checked under
// `GCH_check_handler`) with a determinant that is not negative, the
// perspective vector lies along the direction of view, and
// |1 + m23 (q . n) - m33| is below the angular precision. 0 otherwise,
// without a report.
bool REN_validate_view_matrix(const REN_view_matrix& matrix);

// The view record of a view matrix: parallel or perspective, eye, origin,
// direction and up.
void REN_view_of_matrix(const REN_view_matrix& matrix, REN_view_record* view);

// True when the weights of the `count` homogeneous points (x w, y w, z w, w)
// are equal enough for the points' own positions: the spread of the weights
// times the largest distance of the Cartesian points from their centroid is
// at most `RES_linear`. A point of weight 0 counts as unequal.
bool REN_weights_equal(const double* points, int count);

// The control points of the part of a Bezier segment (order points of
// `dimension` values, homogeneous for 4) between local parameters s0 and
// s1.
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

struct ren_curve;

// A point of a rendering curve, on its polyline or on its exact curve; a
// null `curve` means no point.
struct ren_cvec {
    ren_curve* curve;
    bool on_poly;
    vector pvec;  // transformed
    double t;     // curve parameter (interpolated on the polyline)
};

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

// A piece of a rendering curve handed out as an edge ('E') or a line ('P'):
// its two ends, whether it is a whole closed curve, and the instance
// transform of the segment (or null).
struct REN_go_edge_payload {
    ren_cvec start;
    ren_cvec end;
    bool closed;
    TRANSFORM_s* transform;
};

// The payload of a segment, chosen by its kind: a box for 'B', 'F', 'I'
// and 'J'; a facet; a strip; for an error segment 'x' whether the face has
// a surface; a curve piece for edges and lines.
union REN_go_payload {
    box box_of_entity;
    REN_go_facet_payload facet;
    REN_go_strip_payload strip;
    bool has_surface;
    REN_go_edge_payload edge;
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

// The frame every graphical-output call runs in, for the segment routines
// of other files: the segment-type code of a letter (0 for none), and one
// call of an application function with the status preset, lock 42 taken
// with threads on, the in-application flag inverted around it, and a
// refusal raised from `routine` as the severe error 201, which unwinds.
int REN_go_segment_code(char kind);
void REN_go_call(REN_go_function function, const char* routine, int thread, int code, int n_tags, const int* tags,
                 int n_geometry, const double* geometry, int n_integers, const int* integers);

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


// ----------------------------------------------------------------------
// Rendering curves and shared polylines, points and parameters on them, views, boxes and rays.
// ----------------------------------------------------------------------

// A rendering curve is a bounded piece of a curve held in two forms at
// once: the exact curve and a polyline within its chord tolerance `ctol`,
// shared by every rendering curve of the piece. The stored curve and
// polyline are untransformed; every point handed out is transformed by the
// rendering curve's `transform`.
//
// Polyline states: not made (`pv` null, `c` 0), made (`pv` set, `c` + 1
// points), failed (`c` -1, never tried again). `o` counts the rendering
// curves that refer to it (the last `REN_free_curve` frees it), `u` the
// open reservations (`REN_reserve_polyline_rep` / `REN_release_polyline_rep`;
// the last release frees the points of a line or conic, which are cheap to
// make again). Polylines are never put in the approximation cache.

struct EDGE_s;
struct BOX_sided_nabx;

struct ren_polyline {
    int o;        // owners
    int u;        // users: open reservations
    int c;        // chords; -1 when the polyline could not be made
    vector* pv;   // c + 1 points, or null while not made (one block with `pr`)
    double* pr;   // c + 1 curve parameters
};

struct ren_curve {
    cvec start;              // its curve is the curve of the piece
    cvec end;
    ren_polyline* polyline;
    TRANSFORM_s* transform;  // or null
    double ctol;             // not negative
};

struct ren_bounded_curve {
    ren_cvec* start;
    ren_cvec* end;
};

// The outcome of crossing two rendering curves at one place: the point on
// each, how the second curve approaches and leaves the first, and which is
// in front (each a one-byte enumeration: `ren_icc_behaviour`,
// `ren_icc_visibility`).
struct ren_icc_result {
    ren_cvec cvec1;
    ren_cvec cvec2;
    unsigned char approach;
    unsigned char departure;
    unsigned char visibility;
};

struct HALFEDGE_s;
struct VERTEX_s;

// Where a rendering curve meets a face's boundary: the halfedge or vertex
// met and the point on the edge and on the curve.
struct ren_ifc_ecvec {
    HALFEDGE_s* halfedge;
    VERTEX_s* vertex;
    ren_cvec edge_cvec;
    ren_cvec curve_cvec;
};

// The part of a polyline between two points: the first and last polyline
// points strictly inside it (both `NULL_INT` when none is).
struct ren_bounded_polyline {
    ren_polyline* polyline;
    vector start;
    double start_t;
    vector end;
    double end_t;
    int start_index;
    int end_index;
    TRANSFORM_s* transform;
};

// Rendering options, one record per kernel thread.
struct REN_options {
    unsigned char exact_bcurves;    // B-curves handled exactly, like lines and conics
    unsigned char bezier_output;    // exact B-curves output as Bezier segments
    unsigned char tolerances_set;   // the three tolerances below are set
    double ctol;                    // chord tolerance of new rendering curves
    double marcher_tol_3;           // third entry of the marcher's tolerance record
    double marcher_tol_2;           // second entry of the marcher's tolerance record
};

// The tolerances a thread's rendering curves are made with.
// Whether the curve is a line, circle or ellipse; whether its exact form is
// its natural one (a line or conic, or a B-curve while B-curves are exact).
bool REN_is_line_or_conic(const node* curve);
bool REN_exact_is_natural(const node* curve);

struct REN_curve_tols {
    double ctol;
    double tol_2;
    double tol_3;
};

// Ephemeral classes of the rendering module: the rendering curves of an
// edge, one per kernel thread slot; class 81 is registered and never
// attached.
inline constexpr int REN_curve_of_edge_eph = 78;
inline constexpr int REN_reserved_eph = 81;
inline constexpr int REN_curve_of_edge_lock = 41;

// Modes of the point routines: on the polyline, exact, or exact only for
// lines and conics (and B-curves when they are exact).
inline constexpr int REN_mode_polyline = 0;
inline constexpr int REN_mode_exact = 1;
inline constexpr int REN_mode_natural = 2;

// Options (ren_curve.cpp). A negative thread is the calling thread.
// Sets the calling thread's record and copies it to the eight worker slots.
void REN_set_options(const REN_options& options);
// Sets one thread's record while threads run; otherwise the calling
// thread's and, when workers are configured, the workers' too.
void REN_set_thread_options(const REN_options& options, int thread);
REN_options REN_ask_options(int thread);
// The chord tolerance and the marcher's second and third tolerances (0,
// 0.4 and 0 while the tolerances are not set).
REN_curve_tols REN_curve_tolerances(int thread);
void REN_bcurve_flags(bool* exact_bcurves, bool* bezier_output, int thread);

// Rendering curves (ren_curve.cpp). A frame is a temporary block or node
// next to which new blocks are made; null is the current temporary frame.
// Fills `record` (or a new record in the frame) with the piece, the
// polyline (a new empty one when null; its owner count goes up), the
// transform and |ctol|: a null ctol takes the thread's chord tolerance, a
// positive one is capped by the upper suitable tolerance of the piece.
// Both ends get their parameters.
ren_curve* REN_make_curve(const cvec& start, const cvec& end, ren_polyline* polyline, TRANSFORM_s* transform,
                          double ctol, node* frame, int thread, ren_curve* record);
// A new rendering curve sharing the ends, polyline and ctol with another
// transform.
ren_curve* REN_share_curve(const ren_curve* curve, TRANSFORM_s* transform, node* frame);
// A new rendering curve on a transformed copy of the curve (dependents
// copied too), with its own polyline and no transform; null when the curve
// or a dependent refuses the map, so no copy is made.
ren_curve* REN_transformed_curve(const ren_curve* curve, TRANSFORM_s* transform, node* frame);
// Drops one owner of the polyline (freeing it with its points at zero) and
// frees the record.
void REN_free_curve(ren_curve* curve);
ren_cvec* REN_make_cvec(ren_curve* curve, vector point, double t, bool on_poly, node* frame);
// The two exact ends (points transformed) into `*first` and `*second`; a
// null `*first` or `*second` is made in the rendering curve's frame; a
// null holder is skipped.
void REN_end_cvecs(ren_cvec** first, ren_cvec** second, ren_curve* curve);
// A copy of the polyline with its points and parameters, no owners or users.
ren_polyline* REN_copy_polyline(const ren_polyline* polyline, node* frame);

// The rendering curve of an edge along the edge. Without `record` it is
// cached on the edge for the thread (class 78); the chord tolerance is 0
// while the thread's is, else the larger of it and the edge's tolerance.
// An edge without ends raises "Failed to get ends of $=node" (class 1).
ren_curve* REN_curve_of_edge(EDGE_s* edge, int thread, ren_curve* record, ren_polyline* polyline);

// Opens a reservation of the polyline (made on first use, with up to two
// coarser retries, 10 and 50 times ctol, when it is too tight): true when
// the polyline exists afterwards. The user count goes up in every case.
bool REN_reserve_polyline_rep(ren_curve* curve, int thread);
// Closes one; the last frees the points of a line, circle or ellipse.
void REN_release_polyline_rep(ren_curve* curve);

// One reservation of a rendering curve's polyline, released however the
// scope ends; `made` tells whether the polyline could be made.
class REN_polyline_reservation {
public:
    REN_polyline_reservation(ren_curve* curve, int thread)
        : curve_(curve), made_(REN_reserve_polyline_rep(curve, thread))
    {
    }
    ~REN_polyline_reservation() { REN_release_polyline_rep(curve_); }
    REN_polyline_reservation(const REN_polyline_reservation&) = delete;
    REN_polyline_reservation& operator=(const REN_polyline_reservation&) = delete;
    bool made() const { return made_; }

private:
    ren_curve* curve_;
    bool made_;
};

// Makes the polyline of the piece: 1 made, 2 chord tolerance too tight, 0
// failed (both leave `c` -1). A null ctol takes the thread's.
int REN_make_polyline(vector** buffer, int* capacity, ren_polyline* polyline, const cvec* start, const cvec* end,
                      double ctol, node* frame, int thread);
// The index of the polyline point that bounds the chord holding t from
// above (with `lower`, from below), parameters compared within the angular
// precision; "Failed to find start in polyline" (class 2) and the far end
// for t beyond the polyline.
int REN_index_into_poly(const ren_polyline* polyline, double t, bool lower);
// The part of the polyline around the chord that holds t.
ren_bounded_polyline REN_polyline_piece_at_parm(const ren_curve* curve, double t);
// The part of the polyline between two points of one rendering curve,
// the points first moved to the representation `mode` asks for.
ren_bounded_polyline REN_bounded_polyline(ren_cvec* start, ren_cvec* end, int mode);

// Points on rendering curves (ren_curve_points.cpp). Polyline requests on
// a curve whose polyline cannot be reserved are served exactly; every
// reservation taken is released before returning.

// Evaluates the rendering curve at t with `n` derivatives (array of n + 1,
// or null) in the mode: false only when the exact evaluation fails.
bool REN_cvec_at_parm(ren_cvec* out, vector* derivatives, int n, double t, ren_curve* curve, int mode, bool hand);
// The unit tangent at the point (forward with `hand`), or the null vector.
vector REN_cvec_tangent(const ren_cvec* point, bool hand);
// The plain cvec on the exact, untransformed curve (a polyline point is
// translated first).
void REN_exact_cvec(cvec* out, const ren_cvec* point, int thread);
// The exact rendering point of a cvec of the curve (its parameter found
// when null); the point transformed when `transform` is set.
void REN_ren_cvec_of_cvec(ren_cvec* out, cvec* point, ren_curve* curve, bool transform);
// The point in the other representation (exact when `to_exact`); the
// caller's point is overwritten too when that is the curve's natural one.
// "Relaxation failed" (class 2) leaves the point as it was.
void REN_translate_cvec_2(ren_cvec* out, ren_cvec* point, bool to_exact, int thread);

// The nearest point of a bounded rendering curve to `point`.
struct REN_relax_request {
    ren_cvec* result;       // out; no curve when none was found
    double t;               // estimate parameter, or null
    vector point;           // transformed space
    const ren_cvec* start;  // the piece
    const ren_cvec* end;
    int mode;
};
void REN_relax_to_b_curve(REN_relax_request* request);
vector REN_transform_point(vector point, const TRANSFORM_s* transform);

// Parameters on bounded rendering curves (ren_bounded_curve.cpp); the
// parameter tolerance is the angular precision.

// The interval t0 < t1 of the piece, the period (0 unless periodic or
// closed) and whether the piece runs against the curve's sense.
interval REN_parameterise_b_curve(const ren_cvec* start, const ren_cvec* end, double* period, bool* reversed);
// t moved by a period into the piece's interval, or coerced to its nearer
// end with a warning.
double REN_pull_into_p_space(double t, const ren_cvec* start, const ren_cvec* end);
// True when the point lies on the piece, with its parameter in the interval.
bool REN_parm_on_b_curve(const ren_cvec* start, const ren_cvec* end, const ren_cvec* point, double* t,
                         interval* range, double* period);
// The number of points on the piece with their indices ordered along it;
// -1 with "Null cvec passed in" (class 4) for a missing point.
int REN_cvecs_order_on_b_curve(int* indices, ren_cvec* start, ren_cvec* end, ren_cvec** points, int count);
// A point of the piece between its ends (no curve when none is found).
void REN_any_mid_cvec(ren_cvec* result, ren_cvec* start, ren_cvec* end, int mode, const REN_view_record* view,
                      const REN_view_record* view2);
// The box of the piece grown by ctol, in image space when a view is given.
box REN_box_of_b_curve(ren_cvec* start, ren_cvec* end, const REN_view_record* view);

// Views (ren_view.cpp). A view matrix acts on (x, y, z, 1): rows 0 to 2
// are the rotation with the translation in column 3, row 3 the perspective
// vector q and m33. n is row 2, k = -(q . n).

// The decomposed matrix: the rotation (9), rows 1 to 3 columns 0 to 2 (9)
// and the translation column (3).
void REN_decompose_view_matrix(const REN_view_matrix& matrix, double out[21]);
// The sixteen entries row by row.
void REN_view_matrix_entries(const REN_view_matrix& matrix, double out[16]);
// A matrix mapping image points back to model points (exact for a parallel
// view): the transposed rotation, column 2 less k s (s = R^T t), column 3
// -s, row 3 (0, 0, k, 1).
void REN_invert_view_matrix(const REN_view_matrix& matrix, double out[16]);
// The view in another frame: by the transform, or its inverse.
REN_view_record REN_transform_view(const REN_view_record& view, const TRANSFORM_s* transform, bool inverse);
// True for a parallel view with its direction, else false with the eye.
bool REN_sight_source(vector* source, const REN_view_record& view);
// The point in image space; "Image point too large to represent" (class 1)
// when the division would overflow.
vector REN_image_point(vector point, const REN_view_matrix& matrix);
// The box of the eight image corners (transformed first when a transform
// is given), grown by `RES_linear`.
box REN_image_box(const box& b, const REN_view_matrix& matrix, const TRANSFORM_s* transform);
// 1 edge-on, 2 the normal along the line of sight, 0 against it; a null
// tolerance compares with the angular precision.
int REN_side_of_sight(vector point, vector normal, const REN_view_record& view, double tolerance);
// Whether the curve through the point is seen as a straight line, with the
// plane through it that holds the line of sight.
bool REN_line_in_view(const cvec& point, bool parallel, vector sight, vector* plane_point, vector* plane_normal);
// The tangent with its component along the line of sight removed.
vector REN_apparent_tangent(const ren_cvec* point, const REN_view_record& view, bool hand);

// The view record an item hands to face faceting (null when the call has
// no view): the call's view moved by the item's instance transform.
const REN_view_record* REN_item_view(const REN_item_list* item);

// Boxes and rays (ren_box.cpp).
// The entity's box, or the size box when it cannot be made.
box REN_box_of_entity(node* entity);
// The box of the bounded curve, or the size box.
box REN_box_of_cvecs(cvec* start, cvec* end);
// True when the entity (moved by the instance transform) may touch the
// region; a non-face is kept at once with `faces_only`.
bool REN_item_in_region(node* entity, const TRANSFORM_s* transform, const BOX_sided_nabx& region, bool faces_only);
// 0 the body's outer region, 1 inside the region or no box, 2 clashing, 3
// apart (2 for a non-face with `faces_only`).
int REN_item_region_class(node* entity, const TRANSFORM_s* transform, const BOX_sided_nabx& region,
                          bool faces_only);
// The part of the curve inside the box into the two cvecs: true when found.
bool REN_boxed_curve(cvec* start, cvec* end, node* curve, const box& b, int extend);
// Makes `start->curve` (a "LINE") the line of the ray from A to B (either
// may be null: at infinity) along D (null: from A to B) and bounds it: 0,
// or 1 leaving the line as it was when the line fails its check or has no
// direction.
int REN_bcurve_for_ray(cvec* start, cvec* end, vector a, vector b, vector d);

// ----------------------------------------------------------------------
// Debug printers of the rendering module.
// ----------------------------------------------------------------------

// Registers the escapes of the curve/curve crossing enumerations
// (ren_printers.cpp): "ren_icc_visibility" and "ren_icc_behaviour" (one
// byte each) and "ren_icc_intersect".
void REN_register_printers();

// ----------------------------------------------------------------------
// Edge and line output (ren_go_edge.cpp): edges and lines drawn as curves,
// handed to graphical output with their geometry and visibility codes.
// ----------------------------------------------------------------------

struct LIST_s;
struct FACE_s;
struct HALFEDGE_s;
struct BODY_s;
struct ASSEMBLY_s;
struct INSTANCE_s;

// The entities at the two ends of a line and two integers of the caller,
// handed over after the visibility codes.
struct REN_line_ends {
    node* start;
    node* end;
    int integers[2];
};

// The packed geometry of an edge or line segment: its geometry code, the
// count (doubles, or points for a polyline) and array, and the integers that
// follow the visibility codes. `block` is the temporary block the array
// lives in when it was made for the call (freed by the caller), else null.
struct REN_edge_geometry {
    int code;
    int count;
    const double* geometry;
    int n_further;
    int further[4];
    void* block;
};

// Outputs an edge segment ('E') and, with a piece count above 0, its
// hidden-line pieces (segment type 2023, or 2025 with `hidden`). `points`
// and `capacity` are the caller's point buffer, enlarged when too small.
// A visibility string of four characters is mapped to four codes; a
// character not accepted in positions 1, 3 or 4 is a severe internal error.
// A refusal by the application raises 201 "Rendering aborted by GO.".
void REN_go_edge(vector** points, int* capacity, const REN_go_segment* segment, const char* visibility,
                 int piece_geometry_count, const double* piece_geometry, int piece_count, const char* piece_sides,
                 const char* piece_visibility, bool hidden, int thread);
// Outputs a line segment ('P'): its curve with exact end points, the tag of
// its entity and, with `ends`, the tags of the end entities and their two
// integers.
void REN_go_line(vector** points, int* capacity, const REN_go_segment* segment, const char* visibility,
                 const REN_line_ends* ends, int thread);
// Packs the curve of an edge or line segment: true with the geometry, false
// when there is none to output. `exact_points` takes the polyline's inner
// points on the exact curve (lines). A segment transform is applied to a
// copy of the curve, never to the model's own; rational vertices are
// divided by their weights in a copy too. A transform in both the segment
// and its rendering curve is a severe internal error.
bool get_geometry(REN_edge_geometry* out, vector** points, int* capacity, const REN_go_segment* segment,
                  bool exact_points, int thread);
// The edge payload of an edge: its rendering curve (the given record, or
// the edge's cached one), its exact ends, `closed` when the edge has no
// vertex or its ends coincide, the transform. The polyline is made once
// unless the curve is output exactly.
void REN_edge_segment(REN_go_edge_payload* out, EDGE_s* edge, TRANSFORM_s* transform, int thread, ren_curve* record);
// The payload of a line between two points of a rendering curve.
void REN_line_segment(REN_go_edge_payload* out, const ren_cvec& start, const ren_cvec& end, TRANSFORM_s* transform);
// A copy of the whole descriptor, field by field.
REN_go_segment REN_init_go_segment_words(REN_go_segment segment);

// The codes of one visibility character at position 1 to 4 (1001 to 1022),
// or 0 when the character is not accepted there.
int REN_visibility_code(int position, char c);

// Point buffers: a new one of `capacity` points (NULL_INT: 50); freeing
// one (the holder nulled); making room for `count` points (a bigger block
// when too small, the old contents dropped) and copying `source` when given.
void REN_new_point_buffer(vector** buffer, int* capacity, int requested);
void REN_free_point_buffer(vector** buffer, int* capacity);
void REN_fill_point_buffer(vector** buffer, int* capacity, const vector* source, int count);

// Edge classifications. Characters: '+' yes, '-' no, '?' undecided.
// The convexity code (`QCU_convexity`) at a middle point of the edge piece
// (the given one or one found), 10 when it cannot be had or the edge has not
// two faces with surfaces; convex and concave exchanged when neither face's
// front shell lies in the body's outer region.
int REN_edge_convexity(EDGE_s* edge, ren_cvec* start, ren_cvec* end, const ren_cvec* mid);
bool REN_edge_has_one_face(const EDGE_s* edge);
// Smoothness by the faces' normals along the edge ('?' without faces or
// surfaces); for a tolerant edge by the approximate tangency test.
char REN_edge_smoothness(EDGE_s* edge);
// '+' when the two faces or their surfaces are the same or coincide.
char REN_edge_smooth_by_surfaces(EDGE_s* edge);
// The face's outward unit normal at a point of its surface (the null
// vector when none can be had); pipe-like surfaces answer from their spine.
vector REN_face_normal_at(vector point, FACE_s* face);
// Whether the face is thinner than three times `size`.
bool REN_face_is_thin(FACE_s* face, double size);
// The end points of the edge's simplest curve, along the edge; `ring` is
// set when the edge has no vertices.
void REN_edge_end_points(vector* start, vector* end, bool* ring, EDGE_s* edge);

// An entry for `REN_chain_parallel_entries`: a list link, a key, a point,
// two unit directions (used only when `set` is not zero), and the links and
// mark the chaining writes.
struct REN_entry_position {
    vector point;
};
struct REN_entry_directions {
    unsigned char set;
    vector first;
    vector second;
};
struct REN_chain_entry {
    REN_chain_entry* next;
    int key;
    const REN_entry_position* position;      // null: the origin
    const REN_entry_directions* directions;  // null: unset
    REN_chain_entry* chain;                  // ring of entries with one key and parallel first directions
    int hidden;                              // 0 the nearest of a group along the view, 1 the others
    REN_chain_entry* group;                  // ring of a chain's entries that coincide seen along the view
};

// Rings the entries of the list into chains (one key, parallel and alike
// first directions) and, with a view direction, each chain's entries that
// differ only along it into groups, marking all but the nearest hidden.
void REN_chain_parallel_entries(REN_chain_entry* list, const vector* view);
// The first entry's point less the second's (a null record is the origin).
vector REN_entry_point_difference(const REN_chain_entry* first, const REN_chain_entry* second);

// ----------------------------------------------------------------------
// Isoparameter curves for rendering (ren_iso_curves.cpp)
// ----------------------------------------------------------------------

// Kinds of an isoparameter record.
inline constexpr unsigned char REN_iso_same_parameters = 0;
inline constexpr unsigned char REN_iso_extracted = 2;
inline constexpr unsigned char REN_iso_against_tolerant = 3;
inline constexpr unsigned char REN_iso_not_isoparameter = 4;
inline constexpr unsigned char REN_iso_not_set = 5;

struct REN_isoparameter {
    unsigned char iso_kind;
    bool u_or_v;       // true: u is the constant parameter
    bool increasing;   // runs towards increasing parameter
    double value;      // the constant parameter
    interval range;    // the other parameter's interval, low end first
};

// The rendering curve of the isoparameter line `value` of u (`u_or_v`) or v
// from a to b, with its record; null (after a mild report) when it cannot
// be extracted. The curve and its rendering curve are made in the current
// temporary frame.
ren_curve* REN_qcs_extract(REN_isoparameter* record, node* surface, bool u_or_v, double value, double a, double b);
// The isoparameter record of a halfedge on its face's surface.
REN_isoparameter REN_halfedge_isoparameter(HALFEDGE_s* halfedge);
// The unit normal of the surface at a rendering point, or the null vector.
vector REN_normal_at_ren_cvec(const ren_cvec* point, node* surface);

// ----------------------------------------------------------------------
// Transforming entities (ren_transform.cpp). A transform with all flags
// clear, or one that moves nothing, returns at once. Permanent nodes are
// logged for rollback before they change and recorded with the loggers.
// ----------------------------------------------------------------------

// Results: 0 flags all clear, 1 the transform moves nothing; otherwise the
// sub-instance walk's non-zero result for an assembly, else the last
// recording's (not interpreted by callers).
int REN_transform_assembly(ASSEMBLY_s* assembly, TRANSFORM_s* transform);
int REN_transform_instance(INSTANCE_s* instance, TRANSFORM_s* transform);
int REN_transform_body(BODY_s* body, TRANSFORM_s* transform);
// Transforms every geometry node of the list with its dependents, then
// records the owner of the first entry; 1.
int REN_transform_geometry_list(LIST_s* list, TRANSFORM_s* transform);
// Transforms the two points and the curve with its dependents.
void REN_transform_bcurve_geometry(cvec* start, cvec* end, TRANSFORM_s* transform);
// 1 the list's geometry can be transformed without touching other
// geometry, 2 the entries have different owners, 3 a dependent is shared
// with geometry outside the list.
int REN_geometry_list_is_private(LIST_s* list);
// Whether the inverse of the first after the second moves nothing.
bool REN_transforms_equal(const TRANSFORM_s* first, const TRANSFORM_s* second);
// Splits the body into one body per connected set of shells of its
// non-solid regions, appending each body (the given one first) to the list,
// and unshares their geometry.
void REN_disjoin_body(LIST_s* list, BODY_s* body);
// The body's faces in a new temporary array (null when it has none).
FACE_s** REN_collect_faces(BODY_s* body, int* count);
// Turns the body's faces inside out after a reflection, keeping the order
// of their face chains.
void REN_reflect_faces(BODY_s* body);
