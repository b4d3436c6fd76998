// QTP: topology enquiries and containment: bounded curves of edges and fins,
// and the classification of a point against a shell.
//
// Other QTP headers: kernel/check/qtp.h (face and edge checks),
// kernel/facet/qtp.h (a face's view property) and kernel/intersect/qtp.h
// (faces against a separating plane); kernel/README.md maps every prefix.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/base/err.h"

#include <vector>

// Classifies the point against the shell (rays, qtp_point_in_shell.cpp):
// 1 on the side where the shell's region lies, 2 on the other, 3 on the
// shell (`*entity` the face, edge or vertex), 4 missing geometry, 5 no
// clean answer. `region_side` is 2 for an outer shell (its region inside
// it), 5 when not known (no box shortcut), anything else for a void shell.
// `special_cases` tries the cheap cases (acorns, wires, boxes, tolerant
// edges) first. Every traversal mark it sets is gone on every exit.
int QTP_point_in_shell(node** entity, vector point, SHELL_s* shell, int region_side, bool special_cases);

// The u and v intervals of the face's surface that a face, loop or
// halfedge covers, from its cache (faces, loops, halfedges) or computed;
// with `flag` set the computed box is cached. `degenerate` (null or four
// svecs: the surface's points at a degenerate u start, u end, v start, v
// end) widens a halfedge's box at a tolerant vertex near a pole. 1 found,
// 2 the entity's face has no surface, 3 no box (failure or another type).
int QTP_parameter_box(interval* u, interval* v, node* entity, int flag, svec* degenerate);


// ---------------------------------------------------------------------------
// Face normals at points (asked for by the faceter)
// ---------------------------------------------------------------------------

// The face's unit normal at a point of its surface (the gradient of the
// surface's implicit function, reversed for a face of sense '-'): 1 found;
// 2 the face has no surface; 3 no gradient where the point lies on the
// surface; 4 failure.
int QTP_face_normal_at_pvec(vector* normal, vector position, node* face);


// ===========================================================================
// Curves of edges and halfedges (qtp_edge.cpp, qtp_halfedge.cpp)
// ===========================================================================
// Cvecs and tol_cvecs passed as null are allocated zeroed in the current
// temporary frame. The sense flag is set true on entry; for edges it tells
// whether the curve handed back runs with the edge, for halfedges whether
// the halfedge runs with it. The may-compute flag false reads the vertex
// parameters of an intersection-curve edge from its cache only. Failures
// warn (class 5) and answer null pointers.

// The edge's curve (a tolerant edge's: a halfedge curve), a trimmed curve
// replaced by its basis; null after "$=node has no curve geometry".
node* QTP_unbounded_curve_of_edge(bool* sense, EDGE_s* edge);
// `EDGE.curve`, a trimmed curve replaced by its basis, or null.
node* QTP_basis_curve_of_edge(bool* sense, EDGE_s* edge);
// The first halfedge of the edge's ring in a loop with a curve, or null.
HALFEDGE_s* QTP_first_curved_halfedge(EDGE_s* edge);
// The edge's bounded curve: its own curve between its vertices, or the
// whole curve of a halfedge (a '+' one first) for a tolerant edge.
bounded_curve QTP_bcurve_of_edge(bool* sense, cvec* start, cvec* end, EDGE_s* edge, bool may_compute);
// The bounded curve of the edge's own curve even when it is tolerant; a
// null pair, unreported, when it has none.
bounded_curve QTP_nominal_bcurve_of_edge(bool* sense, cvec* start, cvec* end, EDGE_s* edge, bool may_compute);
// For a tolerant edge with two or more halfedge curves, the curve on the
// simplest surface (then of the lowest B-curve degree, then a '+' one);
// otherwise `QTP_bcurve_of_edge`.
bounded_curve QTP_simplest_bcurve_of_edge(bool* sense, cvec* start, cvec* end, EDGE_s* edge, bool may_compute);
// The tolerant bounded curve of the edge (through a halfedge curve when
// the edge is tolerant or has no curve), or of its own curve (nominal).
tol_bounded_curve* QTP_tol_bcurve_of_edge(tol_bounded_curve* result, bool* sense, tol_cvec* start, tol_cvec* end,
                                          EDGE_s* edge, bool may_compute);
tol_bounded_curve* QTP_tol_bcurve_of_edge_nominal(tol_bounded_curve* result, bool* sense, tol_cvec* start,
                                                  tol_cvec* end, EDGE_s* edge, bool may_compute);
// The halfedge's own curve, else its (exact) edge's curve; trimmed curves
// replaced by their basis; null after a warning.
node* QTP_unbounded_curve_of_halfedge(bool* sense, HALFEDGE_s* halfedge);
// The bounded curve of the halfedge's own curve, else of its exact edge.
bounded_curve QTP_bcurve_of_halfedge(bool* sense, cvec* start, cvec* end, HALFEDGE_s* halfedge, bool may_compute);
// The tolerant bounded curve of the halfedge (vertex tolerances and
// positions at its ends when its edge has vertices).
tol_bounded_curve* QTP_tol_bcurve_of_halfedge(tol_bounded_curve* result, bool* sense, tol_cvec* start, tol_cvec* end,
                                              HALFEDGE_s* halfedge, bool may_compute);
// The parameter interval of the edge's (halfedge's) bounded curve, found
// without computing caches; null when it has none.
interval QTP_edge_parameter_interval(EDGE_s* edge);
interval QTP_halfedge_parameter_interval(HALFEDGE_s* halfedge);
// The parameters of the start and end vertices on an exact edge's
// intersection curve: from the edge's cache, else (may compute) found
// under the session resolution and cached; nulls otherwise.
void QTP__edge_parms(EDGE_s* edge, bool may_compute, double* start, double* end);
// Bounds the edge's own curve between its vertices into the two cvecs; the
// pointers are nulled after the rubber-vertex warning.
void QTP__bound_edge_curve(cvec** start, cvec** end, EDGE_s* edge, bool may_compute);
// The curve of the edge's first '+' halfedge in a loop with a curve, else
// of the first such halfedge (sense: whether it is '+'); null when none.
node* QTP__halfedge_curve_of_edge(bool* sense, EDGE_s* edge);
// Bounds the exact edge's curve between its vertices (nearly coincident
// distinct vertices moved onto the curve); false after the warning
// `message` about `subject` from `routine` of the halfedge file.
bool QTP__bound_between_vertices(cvec* start, cvec* end, EDGE_s* edge, bool may_compute, const char* routine,
                                 const char* message, const void* subject);
// How simple a surface is to carry SP-curves on (0 analytic ... 40 PE;
// 100 after "Unexpected surface type $=node").
int rate_sp_surface(node* surface);


// ===========================================================================
// Loop classes and point in face (qtp_loop.cpp, qtp_pif.cpp,
// qtp_pif_simple.cpp, qtp_pif_analytic.cpp, qtp_inside_loop.cpp)
// ===========================================================================

struct LIST_s;

// The class of a face loop, cached in `LOOP.type` as the letter beside it.
// 9, 10 and 11 come only from the refinement of `QTP_loop_type` and are
// never stored; 12 is stored as '?'.
enum QTP_loop_status_t : int {
    QTP_loop_simple_positive = 0,   // 'P': an outer boundary
    QTP_loop_simple_negative = 1,   // 'N': a hole
    QTP_loop_simple_unsigned = 2,   // 'U': a side that cannot be told (spheres)
    QTP_loop_winding_positive = 3,  // '+'
    QTP_loop_winding_negative = 4,  // '-'
    QTP_loop_single_non_sep = 5,    // 'S': does not separate the surface alone
    QTP_loop_isolated_vr = 6,       // 'I': one vertex, no edge
    QTP_loop_wire = 7,              // 'W': wire edges only
    QTP_loop_rubber = 8,            // 'R': a vertex without point or edge without curve
    QTP_loop_error = 12,            // no class found
};

// Classes of points against a face or loop.
inline constexpr int QTP_point_inside = 1;
inline constexpr int QTP_point_outside = 2;
inline constexpr int QTP_point_on_boundary = 3;  // the topology entry names the vertex or edge
inline constexpr int QTP_point_failed = 4;       // no surface, or a loop without geometry
inline constexpr int QTP_point_undetermined = 5; // the side of a non-separating loop

// One loop as bounded curves, for the parameter-space loop test. Every
// array has `count` entries and lives in the temporary frame current when
// the record was made.
struct QTP_loop_data {
    LOOP_s* loop;
    int count;                     // halfedges kept; 0 when all were left out
    bounded_curve* bcurves;        // of each kept halfedge (may-compute false)
    cvec* start_cvecs;             // storage of the bounded curves' ends
    cvec* end_cvecs;
    unsigned char* senses;         // true: the halfedge runs along its curve
    interval* u_intervals;         // of each halfedge's parameter box
    interval* v_intervals;
    double* edge_tolerances;       // half the session resolution when unset
    double* vertex_tolerances;     // likewise; null double without a vertex
    HALFEDGE_s** halfedges;
    REAL_VALUES_s** polylines;     // null when no kept halfedge has one
    unsigned char tolerant;        // some kept edge or vertex has a tolerance
};

// Options of the point-in-face enquiries.
struct QTP_pif_options {
    unsigned char no_coincidence;  // skip the test against vertices and edges
    box* loop_box;                 // model box of the loop (`QTP_svecs_in_loop`)
    LIST_s* loops;                 // loops to use in place of the face's
    unsigned char on_surface;      // the points are known to lie on the surface
};

// --- Loop classification (qtp_loop.cpp) ---

// The loop's class, computed once and cached as its letter (every store
// logged). With `refine`, a class 1 or 2 is refined on periodic surfaces
// into 1, 2, 9, 10, 11 or 12, which is returned but never stored.
int QTP_loop_type(LOOP_s* loop, bool refine);
// True when the loop (with `other`, when given) separates its surface;
// marks a loop 'R' or 'S' on the way when it finds it so.
bool QTP_is_loop_separable(LOOP_s* loop, LOOP_s* other);
// How the surface closes on itself, as the loop classes read it: 1 no
// periodic direction, 2 cylinder-like, 3 sphere-like, 4 cone-like, 5
// periodic in both directions.
int QTP__surface_periodicity(node* surface);
// True when every vertex of the loop has a point and every edge geometry;
// `tolerant` tells whether any vertex or edge has a tolerance.
bool QTP__loop_geometry_ok(bool* tolerant, LOOP_s* loop);
// The class of an unclassified loop: special cases first, then loop data.
int QTP__compute_loop_type(LOOP_s* loop);
// The class of the loop by the general road alone: its loop data tested
// in parameter space, without the special cases of `QTP__compute_loop_type`.
int QTP__general_loop_type(LOOP_s* loop);
// Gives the opposite letter to the unclassified loop that runs along all
// of the loop's edges on a face of the same surface and sense.
void QTP__set_twin_loop_type(LOOP_s* loop);
// The letter of a class, '?' for a class without one.
char QTP__letter_of_loop_type(int type);
// The halfedges of a loop (along `forward`), of an edge (along `other`)
// and the loops of a face, each walk ending where its ring closes or a link
// is null; a ring that never closes is the corrupt-file failure.
std::vector<HALFEDGE_s*> QTP__loop_ring(LOOP_s* loop);
std::vector<HALFEDGE_s*> QTP__edge_ring(EDGE_s* edge);
std::vector<LOOP_s*> QTP__face_loops(FACE_s* face);
// Whether another halfedge of h's edge lies in a loop of h's face (with
// `other_loop`: in another loop of it).
bool QTP__shares_edge_in_face(HALFEDGE_s* h, bool other_loop);

// Special cases (12 when they cannot decide).
int QTP__plane_loop_type(LOOP_s* loop, FACE_s* face, PLANE_s* plane);
int QTP__conic_ring_type(LOOP_s* loop, FACE_s* face, HALFEDGE_s* halfedge, node* curve, node* surface, int surface_type);
int QTP__intersection_ring_type(LOOP_s* loop, FACE_s* face, HALFEDGE_s* halfedge, INTERSECTION_s* curve,
                                node* surface);
// The sides of a B-surface's net: 0 and 1 run along v at the low and high
// end of u, 2 and 3 along u at the low and high end of v.
// The net of a polynomial, non-periodic B-surface whose end knots are full
// both ways (so that it passes through its corner control points and along
// its side rows) and whose arrays hold what its counts say; null otherwise.
const NURBS_SURF_s* QTP__clamped_polynomial_net(node* surface);
// The B-curve's data when it is polynomial and non-periodic and its vertex
// array holds what its count says; null otherwise.
const NURBS_CURVE_s* QTP__polynomial_curve(node* curve);
// The same, when also its end knots are full (so that it starts at its
// first control point and ends at its last) and its knot arrays hold what
// its count says; null otherwise.
const NURBS_CURVE_s* QTP__clamped_polynomial_curve(node* curve);
// Control point (i, j) of such a net, i along u.
vector QTP__net_point(const NURBS_SURF_s& net, int i, int j);
// The corner of such a net within `tol` of `point` (0: i and j low, 1: i
// high, 2: j high, 3: both high); -1 when none is.
int QTP__net_corner_at(const NURBS_SURF_s& net, vector point, double tol);
// The side (0 to 3) that the polynomial, non-periodic B-curve lies along
// within `tol`: the same degree and knots as the side's direction (up to a
// change of scale and origin of the parameter, either way round) and its
// control points within `tol` of the side's row in the same order; -1 when
// it is none, or the curve is of another kind or its arrays do not hold
// what its counts say.
int QTP__net_side_of_curve(node* curve, const NURBS_SURF_s& net, double tol);
// The class of a loop of four accurate edges that are the four sides of
// the face's B-surface net, each from corner to corner: the whole boundary
// of the parameter box, an outer loop or a hole by the way it runs round;
// 12 for any other loop.
int QTP__net_side_loop_type(LOOP_s* loop, FACE_s* face);

// 0 inside, 1 on the boundary, 2 outside, 3 undetermined (null parameters).
int QTP__parm_position_in_box(const svec* s, double u_low, double u_high, double v_low, double v_high);
// -1, 0 or 1: the side of b along unit a, with a dead band of 0.2.
int QTP__tangent_sense(vector a, vector b);

// Refinement on periodic surfaces: replaces `value` (1 or 2) when a rule
// applies.
void QTP__refine_loop_type(int* value, LOOP_s* loop);

// --- Loop data (qtp_loop.cpp) ---

// One record per loop, in order, in a temporary pointer list; wire edges
// hanging inside the face are left out. Leaves no traversal marks.
LIST_s* QTP_make_loop_data(LOOP_s** loops, int count);
// Whether the halfedge may be left out of loop data as a wire.
bool ignoreable_wire(HALFEDGE_s* halfedge, LOOP_s** loops, int count, bool quick);
// A point of the loop on its face's surface, parameters null (or found
// when a tolerant vertex is moved onto the surface); none when the loop's
// first halfedge gives no point (its svec then holds the null point).
svec* QTP_loop_test_svec(svec* out, LOOP_s* loop);

// --- Point in face (qtp_pif.cpp) ---

// Classifies each of n points on the face's surface: results 1 to 5, the
// topology entry the vertex or edge of a point on the boundary (else null).
// A face without surface is reported (class 4) and gives 4 everywhere.
void QTP_point_in_face(int* results, node** topology, svec* svecs, int n, FACE_s* face,
                       const QTP_pif_options* options);
// The same for points given by (u, v) pairs (2n doubles) and/or positions.
void QTP_points_in_face(int* results, node** topology, const double* uvs, const vector* positions, int n,
                        FACE_s* face, const QTP_pif_options* options);
// Classifies points against one loop, or against a loop and a second one.
void QTP_svecs_in_loop(int* results, node** topology, svec* svecs, int n, LOOP_s* loop,
                       const QTP_pif_options* options);
void QTP_svecs_in_loop_pair(int* results, node** topology, svec* svecs, int n, LOOP_s* loop, LOOP_s* second,
                            const QTP_pif_options* options);
// Points on a vertex or edge of the loops get 3 and that entity; true when
// every point did.
bool check_coi_topol(int* results, node** topology, unsigned char* decided, svec* svecs, int n, LOOP_s** loops,
                     int n_loops);
// Points off the face's surface, or outside its valid region, get 2; true
// when every undecided point was found off the surface.
bool QTP__svecs_on_face_surface(int* results, unsigned char* decided, svec* svecs, int n, FACE_s* face);
// The loop's heritage (1 without the heritage ephemeral), and its removal.
int QTP_enquire_loop_heritage(LOOP_s* loop);
void QTP_mark_loop_part_old(LOOP_s* loop);
// The face-intersection optimiser's state, which this module only reads.
bool QTP__optimiser_active();
void QTP__optimiser_reset(unsigned char first_switch, unsigned char second_switch);
unsigned char QTP__optimiser_second_switch();
void QTP__optimiser_clear();
// Sets (or clears) the calling thread's activation byte.
void QTP__optimiser_set_thread(bool active);

// --- Closed forms and model-space rays (qtp_pif_simple.cpp, qtp_pif_analytic.cpp) ---

// Ring loops on planes, spheres and cylinders in closed form; true when
// every point was decided.
bool QTP__pif_simple_cases(int* results, unsigned char* decided, LOOP_s** loops, int n_loops, svec* svecs, int n,
                           const box* loop_boxes, char face_sense);
// The interval of d . (corner - p) over the box's corners.
interval QTP__box_axis_interval(const box& b, vector p, vector d);
// Each loop in turn on the points its box cannot exclude; false hands the
// undecided points to the loop-data method.
bool QTP__pif_analytic_face(int* results, node** topology, unsigned char* decided, svec* svecs, int n, FACE_s* face,
                            bool tight_box, LIST_s* loops);
// One loop by straight model-space rays; true when every point is decided.
bool QTP__pil_analytic(int* results, node** topology, unsigned char* decided, svec* svecs, int n, LOOP_s* loop,
                       const box* loop_box);
// The model box of each loop (a P loop's grown to hold the others).
void get_loops_boxes(box* boxes, int count, LOOP_s** loops);
// Crossing weights of curves and surfaces for the choice of a ray's half.
int QTP__curve_crossing_weight(node* curve);
int QTP__surface_crossing_weight(node* surface);

// --- Points against loop data (qtp_inside_loop.cpp) ---

// Tests the undecided points loop by loop (outer boxes first); loops can
// only make points outside. `reversed` is 1 for a face of sense '-'.
void QTP__inside_sub_loops(int* results, unsigned char* decided, LIST_s* loop_data, svec* svecs, int n,
                           int reversed, bool box_filter);

// Registers the print escape `$QTP_loop_type`.
void QTP_register_print_escapes();

// --- Parameter boxes and polylines of faces, loops and halfedges ---

// Gives every halfedge of the loop its polyline.
void QTP_loop_polyline(LOOP_s* loop);

// --- Halfedge polylines (qtp_face.cpp) ---

// Stores the parameter-space polylines of the halfedges of the face's
// loops; halfedges of lines, circles and ellipses on elementary surfaces
// keep none. Does nothing for a face without loops.
void QTP_face_polylines(FACE_s* face);
// The same for the face's first `n_loops` loops (lock 35, re-entrant, held
// under the thread-safe flag). Chains with a halfedge lacking geometry are
// left as they are.
void create_polylines(FACE_s* face, int n_loops);

// ---------------------------------------------------------------------------
// Face boxes, constant-parameter halfedges and the view property
// (asked by the faceter's face roads and output tables)
// ---------------------------------------------------------------------------

// The view property of a face lives with the faceter (kernel/facet/qtp.h).


// ===========================================================================
// Parameter boxes, face rectangles and isoparameter halfedges
// (qtp_parameter_box.cpp, qtp_face.cpp, qtp_halfedge.cpp)
// ===========================================================================

// a becomes the hull of a and b, b (or a) moved up one period first when
// that makes the hull narrower; a null a takes b; a null period: the hull.
void unite_periodic_interval(interval* a, interval b, double period);

// Whether a halfedge lies on one isoparameter line of its face's surface
// (cached in its PBOX): 1 with the constant, is-u (1 constant u), the sense
// letter and the running interval; else 0 (outputs null, 1, '?', null).
int QTP_halfedge_pbox(double* constant, unsigned char* is_u, char* sense, interval* running, HALFEDGE_s* halfedge);
// 1 with the face's parameter rectangle when its loops form one (cached as
// 'R' or 'W' in `FACE.type`), else 0 (cached as '=').
int QTP_face_uv_box(interval* u, interval* v, FACE_s* face);
// 1 when the face covers its surface's whole natural parameter range
// (cached as 'W'); 0 otherwise, and after "Unknown face type" (class 2).
int QTP_face_whole_surface(FACE_s* face);
// The rectangle computation behind `QTP_face_uv_box`: true with it.
bool QTP__face_rectangle(interval* u, interval* v, FACE_s* face);
// Whether the surface closes in u (`in_u`) or v: both ends periodic, or a
// bounded end with the points at both ends coincident.
bool QTP__direction_closes(node* surface, const QSU_p_space_class& space, bool in_u);


// ===========================================================================
// Edge and vertex smoothness (qtp_smoothness_enquiries.cpp)
// ===========================================================================

// 0 tangent all along the bounded curve, 1 not tangent, 2 failure, 3 not
// tangent, found after at least one bisection.
int QTP_surfaces_tangent_on_bcurve(node* surface1, node* surface2, cvec* start, cvec* end);

// Whether the two faces of the edge of `halfedge1` meet smoothly. In:
// `*tolerance` the given tolerance (null for none); out: the offset-point
// tolerance met (null without an offset distance). `agreement`: whether
// the normals agree where the faces meet (left unwritten when it cannot
// be had). A null angular tolerance means 0.2 degrees; with `any_point`
// one tangent point along the edge is enough.
bool QTP_smooth_edge(double* tolerance, bool* agreement, HALFEDGE_s* halfedge1, HALFEDGE_s* halfedge2,
                     double offset, double angular_tolerance, bool any_point);
// The marching form of `QTP_smooth_edge`, point by point along the edge.
// A halfedge 1 without geometry is a severe error (unwinds).
bool QTP_tangent_edge_apprx(double* tolerance, bool* agreement, HALFEDGE_s* halfedge1, HALFEDGE_s* halfedge2,
                            double offset, double angular_tolerance, bool any_point);
// Whether offsetting every face at the vertex by d keeps the offset points
// within the vertex's tolerance of each other.
bool QTP_smooth_vertex(VERTEX_s* vertex, double d);

// What the approximate edge test hands its march callback.
struct QTP_smoothness_record {
    HALFEDGE_s* halfedge1;
    HALFEDGE_s* halfedge2;
    node* sp_curve1;  // tolerant edge: the SP-curve of each halfedge; else null
    node* sp_curve2;
    double offset;    // null for the angle test
    double s1;        // the offset, or 1
    double s2;        // s1, negated when the faces' senses differ (or at the first point)
    double given_tolerance;
    double tolerance;     // the given one, else the edge's
    double running_max;   // largest offset-point distance met at accepted points
    int agreement;        // 0 once the faces met only with s2 negated
    double angular_tolerance;
    bool any_point;
    bool failed;  // the callback stopped the march on a failure, not a pass
};

struct MAR_controls;
struct MAR_step;
// The march callback of the approximate edge test: 1 accept and march on,
// 0 stop. `record` is a `QTP_smoothness_record`.
int check_normals(MAR_controls* controls, MAR_step** ring, void* record);

// ---------------------------------------------------------------------------
// Topology visitors (qtp_visit.cpp). A visitor answers 2 to stop the walk
// (the walker answers 1), 3 to abort it (2), anything else to go on (0
// when the walk completes). The next entity is read before the visitor is
// called, so a visitor may unlink the entity it is given.
// ---------------------------------------------------------------------------

using QTP_visitor = int (*)(node* entity, void* data);
// Every halfedge of every loop of the face.
int QTP_visit_face_halfedges(FACE_s* face, QTP_visitor visitor, void* data);
// Every loop of the face.
int QTP_visit_face_loops(FACE_s* face, QTP_visitor visitor, void* data);
// Every face of every shell of every region of the body.
int QTP_visit_body_faces(BODY_s* body, QTP_visitor visitor, void* data);
// The body's own edges, then the wire edges of every shell.
int QTP_visit_body_edges(BODY_s* body, QTP_visitor visitor, void* data);
// The vertices of the body's list.
int QTP_visit_body_vertices(BODY_s* body, QTP_visitor visitor, void* data);

// ----------------------------------------------------------------------
// Debug printers of the topology enquiries.
// ----------------------------------------------------------------------

// Registers the escape "QTP_convexity_enum" (qtp_printers.cpp): the
// convexity's name and value, "unknown enum (n)" for another value.
void QTP_register_printers();

// ----------------------------------------------------------------------
// The loop-heritage mark.
// ----------------------------------------------------------------------

// A loop's heritage mark is a workspace block of one 32-bit integer (0: new)
// attached under this ephemeral class; the enquiry and removal of the mark
// hold this numbered lock when the kernel runs thread-safe.
inline constexpr int QTP_loop_heritage_eph = 80;
inline constexpr int QTP_loop_heritage_lock = 34;

// ----------------------------------------------------------------------
// Rays against faces, shells and bodies; interior points and extents of faces; edge enquiries; point in shell, body and part.
// ----------------------------------------------------------------------

struct PLANE_s;
struct BODY_s;

// --- Rays against faces, shells and bodies (qtp_ray.cpp) ---

// The crossing states handed to a ray's hit callback.
inline constexpr int QTP_ray_front_to_back = 1;  // through the face against its normal
inline constexpr int QTP_ray_back_to_front = 2;  // along its normal
inline constexpr int QTP_ray_touching = 3;       // touches, or a passage without a class
inline constexpr int QTP_ray_in_surface = 4;     // lies in the surface: null point, no entity

// A ray's hit callback: (data, hit point, face, boundary edge or vertex or
// null, crossing state). 2 stops the firing (which answers 1), 3 stops it
// as a failure (2), anything else goes on.
struct QTP_ray_hit_callback {
    int (*fn)(void* data, vector hit, FACE_s* face, node* entity, int state);
    void* data;
};

// Options of a ray firing; a null record means all off.
struct QTP_ray_options {
    unsigned char ignore_front_to_back;
    unsigned char ignore_back_to_front;
    unsigned char ignore_coincidence;
    unsigned char ignore_touching;
    unsigned char ignore_at_start;  // within the start tolerance of the start
    int use_given_tolerance;        // the caller's tolerance, else `RES_linear`
    unsigned char spare;            // handed on to the B-surface firing
};

// Fires the ray (two cvecs on one LINE, start to end) at the face, handing
// every hit to the callback: 0 all hits reported, 1 stopped by the
// callback, 2 failure (the intersector failed, or a hit could not be
// classified). `tolerance` (null double: none) is the start tolerance when
// the options ask for it. A true `ignore_tolerances` is refused (class 1).
int QTP_ray_x_face(const QTP_ray_hit_callback* callback, cvec* start, cvec* end, FACE_s* face,
                   const QTP_ray_options* options, double tolerance, bool ignore_tolerances);
// The same over the shell's front faces then its other faces with a
// surface; the first non-zero answer, else 0.
int QTP_ray_x_shell(const QTP_ray_hit_callback* callback, cvec* start, cvec* end, SHELL_s* shell,
                    const QTP_ray_options* options);
// The same over every face with a surface of the body (0 at once when the
// segment misses the body's box).
int QTP_ray_x_body(const QTP_ray_hit_callback* callback, cvec* start, cvec* end, BODY_s* body,
                   const QTP_ray_options* options);
// The entity's box, or the modelling size box after "Boxing failed on
// $=node; size box used." (class 5).
void box_of_topol(box* out, node* entity);
// Clips the ray's ends that lie outside the box to the box grown by 100
// `RES_linear`; a line missing the box leaves them.
void box_ray(cvec* start, cvec* end, box b);
// Whether the point lies on a vertex (within `RES_linear`) or an edge of the
// face; `*entity` that vertex or edge.
bool QTP__hit_on_face_boundary(node** entity, vector point, FACE_s* face);

// --- Interior points and extents of faces (qtp_interior_point.cpp) ---

// The interval weights of an interior point: 0.573573 high + 0.426427 low.
inline constexpr double QTP_interior_high_weight = 0.573573;
inline constexpr double QTP_interior_low_weight = 0.426427;

// A point strictly inside the face on its surface: 1 found; 2 an edge
// without geometry or a vertex without a point; 3 none found.
int QTP_interior_point_of_face(svec* out, FACE_s* face);
// An interior point from a plane across the edge away from its ends: 1
// found, 3 not (also after "$node has no geom", class 2).
int interior_point_from_edge(svec* out, EDGE_s* edge, FACE_s* face);
// True with a point inside the face on the plane's section of its surface
// through the cvec's point.
bool intersect_face_plane(svec* out, FACE_s* face, PLANE_s* plane, cvec* at);
// True with a point of the bounded curve farther than the tolerances from
// its start and its end.
bool QTP__point_away_from_ends(cvec* out, bounded_curve curve, double start_tolerance, double end_tolerance);
// 1 when the face's parameter box runs past a bounded end of its B-surface
// (or B-curve swept or spun surface) extended range, the intervals then
// enlarged to cover it; else 0 (intervals as found, or null).
int QTP_face_outside_surface(interval* u, interval* v, FACE_s* face);
// Whether an edge of a loop of the face has a tolerance.
bool QTP_face_has_tolerant_edge(FACE_s* face);

// --- Edge enquiries (qtp_edge_enquiry.cpp) ---

// Point-on-edge codes.
inline constexpr int QTP_on_edge_interior = 1;
inline constexpr int QTP_on_edge_off = 2;
inline constexpr int QTP_on_edge_vertex = 3;
inline constexpr int QTP_on_edge_no_geometry = 4;

// The point against the edge (tolerance null: half `RES_linear`): a
// point-on-edge code, `*vertex` the vertex for 3.
int QTP_pvec_on_edge(VERTEX_s** vertex, vector point, double tolerance, EDGE_s* edge);
// 3 with `*vertex` when the cvec's point lies within a vertex's tolerance
// (null: half the session precision) plus half `RES_linear` of one of the
// edge's vertices (the start's first), 4 for an edge without a curve,
// else 1.
int QTP_cvec_vertex_of_edge(VERTEX_s** vertex, const cvec* c, EDGE_s* edge);
// A cvec of the edge's curve against the edge's bounds: 1 inside, 2
// outside, 3 at a vertex (`*vertex`), 4 no bounded curve.
int QTP__point_on_edge_bcurve(VERTEX_s** vertex, cvec* c, EDGE_s* edge);
// 1 when the two halfedges end at one vertex with parallel tangents there
// (within `angle`), opposed when `same_direction` is clear, alike when set;
// else 0.
int QTP__two_edge_tangent(HALFEDGE_s* first, HALFEDGE_s* second, double angle, bool same_direction);
// 1 tangent, 0 not, 2 the chosen ends (true: the end vertex) differ.
int QTP_edges_tangent_at_vertex(EDGE_s* first, bool first_end, EDGE_s* second, bool second_end);
// The halfedge's bounded curve oriented along the halfedge (a reversed copy
// when needed); false when it has none.
bool QTP__halfedge_ends(cvec* start, cvec* end, HALFEDGE_s* halfedge);

enum QTP_convexity_enum : int {
    QTP__convex = 1,
    QTP__concave = 2,
    QTP__tangent = 3,
    QTP__cvx_rubber = 4,
    QTP__cvx_error = 5,
    QTP__cvx_unknown = 6,
    QTP__cvx_variable = 7,
};
// The convexity class of the halfedge's edge.
QTP_convexity_enum QTP__edge_convexity(HALFEDGE_s* halfedge);
// The edges continuing the edge smoothly, in a temporary pointer list
// (`*list`): 1 chained, 2 the edge's convexity varies, 3 no chain (only
// the edge listed in both).
int QTP_smooth_edge_chain(LIST_s** list, EDGE_s* edge, double angle, bool same_convexity);
// Whether the two edges coincide (with `circle_check`, a circle edge on a
// B-curve edge's face surface too).
bool QTP_edges_coincide(EDGE_s* first, EDGE_s* second, bool circle_check);

// --- Point in shell, body and part (qtp_point_in_shell.cpp) ---

// The nearest hit of a ray fired from the point: callback
// `QTP__nearest_hit` (0 kept, 1 not nearer; both go on).
struct QTP_nearest_hit_record {
    vector direction;
    vector point;    // null until a first hit is kept
    double distance; // along the direction; the modelling size at first
    FACE_s* face;
    node* entity;    // edge or vertex hit, or null
    int state;       // crossing state, 3 at first
};
int QTP__nearest_hit(void* record, vector hit, FACE_s* face, node* entity, int state);
// How readily a ray is aimed at a face with a surface: 0 a plane, 1 a
// cylinder, cone or sphere, 2 any other surface.
int QTP__face_ray_rating(const FACE_s* face);
// The special cases of the shell test: true with `*code` (and `*entity`)
// when they decide.
bool QTP__point_in_shell_special(int* code, node** entity, vector point, SHELL_s* shell, int region_side);
// The point against the body: 1 in a solid region, 2 in a void region
// (`*entity` the region), 3 on the body (the face, edge or vertex), 4
// failure, 5 undetermined.
int QTP_point_in_body(node** entity, vector point, BODY_s* body);
// The point against every body of the part (a body or an assembly): 1
// inside one, 2 in none, 3 on one (`*entity`), else a failure code; the
// code is also the answer.
int QTP_point_in_part(int* code, node** entity, vector point, node* part);
// Which regions meet a face, edge, region or vertex: 1 only solid, 2 only
// void, 3 both; "Unexpected topology." (class 2) for another entity.
int QTP_regions_of_topol(node* entity);

// --- The nearest-hit tracker of the region walks (qtp_ray_tracker.cpp) ---

// The tracker's data; its handle is a `QTP_ray_hit_callback` of temporary
// memory whose data points at it.
struct QTP_nearest_hit_data {
    vector point;
    int face_kind;  // 0 a front face, 1 a face of the shell, 2 a face with the shell on both sides
    double best_distance;
    node* best_entity;
    vector best_point;
    node* answer_entity;
    int code;  // 3 on the boundary, 5 undecided, 1 and 2 the verdicts
};
// Allocates the handle on first use (null `*handle`), sets its callback and
// resets its data at P with the caller's code.
void QTP_nearest_hit_init(QTP_ray_hit_callback** handle, vector point, int code);
// The tracker's hit callback: 1 when the hit is not nearer, else 0.
int QTP_nearest_hit_consider(void* data, vector hit, FACE_s* face, node* other, int kind);
// The tracker's code, with its answer entity, best entity and best point.
int QTP_nearest_hit_result(node** answer_entity, node** best_entity, vector* best_point,
                           const QTP_ray_hit_callback* handle);
// Frees the handle and its data and nulls it.
void QTP_nearest_hit_free(QTP_ray_hit_callback** handle);
// The face iterator of the region walks: the next marked face after `*face`
// (the front list, then the faces of a shell), its kind in `*kind`; null
// when none. `mark` a traversal bit, or the null integer for the current.
using QTP_face_iterator = void (*)(FACE_s** face, int* kind, int mark);
void QTP_next_marked_face(FACE_s** face, int* kind, int mark);
// Fires the ray at `first` and then at every face the iterator gives,
// keeping the kind current; the first non-zero answer of the firing, else 0.
int QTP_nearest_hit_fire(QTP_ray_hit_callback* handle, cvec* start, cvec* end, const QTP_ray_options* options,
                         FACE_s* first, int kind, QTP_face_iterator next, int mark);
