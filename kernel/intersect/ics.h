// ICS: numerical solvers of the curve intersections.
#pragma once

#include "kernel/maths/vec.h"

// The function of a minimisation: with `with_gradient` fills values[0]
// with f(x) and values[1..n] with its gradient, else values[0] only; false
// when it cannot be evaluated at x.
using ICS_function_fn = bool (*)(double* values, void* data, const double* x, bool with_gradient);

// The most variables a minimisation takes.
inline constexpr int ICS_max_variables = 10;

// Minimises the function of n variables (1 to `ICS_max_variables`) inside
// the box `bounds` (one interval per variable) from `x0`: BFGS with a
// bounded line search, then a coordinate-wise polishing pass that also
// fixes the variables that no longer move, repeated from the last point
// until a BFGS run gains no more than `tolerance` over the polishing or
// after n + 1 runs. `x` receives the minimiser and `*value` f there.
// `use_derivative` lets the line search solve for a root of the slope
// along the line. Answers the code of the last polishing pass: 0 an
// interior minimum; 1 a variable settled at a limit of its line search; 2
// a variable stuck at a bound; 3 the polishing raised f by the tolerance
// or more; 4 the function could not be evaluated where the search needed
// it (x then the last point reached). n outside 1 to 10 is a severe
// internal error (nothing touched).
int ICS_minimise_with_restarts(double* value, double* x, int n, const interval* bounds, const double* x0,
                               ICS_function_fn evaluate, void* data, double tolerance, bool use_derivative);

// ===========================================================================
// Curve/surface intersection (ics_intersect.cpp and the closed forms of
// ics_plane.cpp, ics_cylinder.cpp, ics_sphere.cpp, ics_cone.cpp,
// ics_torus.cpp).
// ===========================================================================

struct cvec;
struct svec;
struct node;
struct box;
struct interval;

// `ICS_intersect_t`: the code of the curve/surface intersector and of every
// producer of hits. The list may be read only under `ICS_intersections`.
using ICS_intersect_t = int;
inline constexpr ICS_intersect_t ICS_nointersection = 0;
inline constexpr ICS_intersect_t ICS_intersections = 1;
inline constexpr ICS_intersect_t ICS_coincidence = 2;
inline constexpr ICS_intersect_t ICS_failure = 5;

// `ICS_crossing_t`: how the curve meets the surface at a hit, sides taken
// about the surface normal after its sense (side 0 the front). Interior hits
// are 4 x (side before) + (side after).
using ICS_crossing_t = int;
inline constexpr ICS_crossing_t ICS_touch_front = 0;
inline constexpr ICS_crossing_t ICS_front_to_back = 1;
inline constexpr ICS_crossing_t ICS_coi_begins_from_front = 2;
inline constexpr ICS_crossing_t ICS_coi_ends_to_front = 3;
inline constexpr ICS_crossing_t ICS_back_to_front = 4;
inline constexpr ICS_crossing_t ICS_touch_back = 5;
inline constexpr ICS_crossing_t ICS_coi_begins_from_back = 6;
inline constexpr ICS_crossing_t ICS_coi_ends_to_back = 7;
inline constexpr ICS_crossing_t ICS_start_to_front = 8;
inline constexpr ICS_crossing_t ICS_start_to_back = 9;
inline constexpr ICS_crossing_t ICS_start_in_coi = 10;
inline constexpr ICS_crossing_t ICS_end_from_front = 11;
inline constexpr ICS_crossing_t ICS_end_from_back = 12;
inline constexpr ICS_crossing_t ICS_end_in_coi = 13;
inline constexpr ICS_crossing_t ICS_undetermined = 14;

// Bits of an item's flags.
inline constexpr int ICS_flag_singular = 1;    // at an apex, pole or degenerate edge of the surface
inline constexpr int ICS_flag_terminator = 2;  // at a terminator of the curve

// One hit. The caller holds the first item; later items and every cvec and
// svec they point to are work blocks of the current temporary frame.
struct ICS_results {
    struct cvec* cvec;
    struct svec* svec;
    ICS_crossing_t kind;
    int flags;
    ICS_results* next;
    ICS_results* alternatives;  // other positions of the same hit (general method only)
};

// Intersects the piece of the start's curve from `start` to `end` with the
// surface, within `region` (null box: the piece's box) and the surface
// parameter ranges (null pointers: none). Answers an `ICS_intersect_t`
// with the hits in `results`. A null surface is a mild report and
// `ICS_failure` with `results` untouched; a null start unwinds (class 8).
// Errors of this module beneath are caught (`ICS_failure`, the list freed
// back to the cleared first item); others are resignalled. `distance`
// (or null) goes to and comes back from the general method only.
ICS_intersect_t ICS_intersect(ICS_results* results, cvec* start, cvec* end, node* surface, box region,
                              int partial_check, int extend, const interval* u_range, const interval* v_range,
                              int use_pwl, double* distance);

// The general method alone, after the box test.
ICS_intersect_t ICS_general(ICS_results* results, cvec* start, cvec* end, node* surface, box region, int extend,
                            interval u_range, interval v_range, int use_pwl);

// Orders a list of code `code` along the piece (items swapped in place, the
// first staying in the caller's storage); with `check_first` a list already
// in order is left alone. False when ordering failed (a mild report).
bool ICS_order_results_on_bcurve(ICS_results* first, ICS_intersect_t code, cvec* start, cvec* end, bool check_first);

// The print name of an `ICS_intersect_t` (the warning text "Bad
// ICS_intersect_t enum" for other values).
const char* ICS_intersect_name(ICS_intersect_t code);
// Registers the escape "ICS_intersect" (ics_init.cpp): the name of a code;
// another value prints nothing and is reported (class 2, "Bad
// ICS_intersect_t enum").
void ICS_register_print_escapes();

// ===========================================================================
// Polylines against triangulations (ics_pwl_triangles.cpp), hit records and
// their chains (ics_pwl_hits.cpp), nearest points of triangulations
// (ics_nearest_triangle.cpp) and segments against segments
// (ics_pwl_segment_approach.cpp)
// ===========================================================================

struct pwl_approximation;
struct pwl_triangle;
struct LIST_s;

// One segment/triangle hit of a polyline against a triangulation. `range`
// and `inner_range` are polyline positions (segment index plus the fraction
// along the segment); `inner_range` is the part within the narrow
// tolerance, either end possibly null. `side` is the cosine between the
// segment and the triangle's normal (null when unknown); the u and v
// intervals are the triangle's parameter box.
struct ICS_hit {
    interval range;
    interval inner_range;
    double side;
    interval u_interval;
    interval v_interval;
    int triangle;
    bool merged;
    ICS_hit* next;
};

// Records per block of a hit pool.
inline constexpr int ICS_hit_block_size = 128;

// Where hit records come from: blocks of `ICS_hit_block_size` records held
// in a temporary pointer list, record n in block n / 128 at place n mod
// 128. Blocks live in the list's frame.
struct ICS_hit_pool {
    LIST_s* blocks;
    int count;
};

// A new empty pool (one empty list in the current frame) and the release
// of a pool: its blocks and its list.
ICS_hit_pool ICS__new_hit_pool();
void ICS__free_hit_pool(ICS_hit_pool* pool);

// Takes the next record of the pool (opening a block when the count reaches
// a multiple of 128), copies `source` into it with `shift` added to both
// ends of `range` and of `inner_range` (null ends stay null), clears
// `merged` and `next` and links it after `previous`, or makes it the head
// when `*head` is null. Answers the new record.
ICS_hit* ICS__add_hit(ICS_hit** head, ICS_hit_pool* pool, const ICS_hit* source, double shift, ICS_hit* previous);

// Orders the list by the low end of `range`, ascending; records with equal
// lows keep their order. `*head` becomes the new first record.
void ICS__sort_hits(ICS_hit** head);

// Joins [low, high] into `range` directly, or shifted by one period either
// way, when they overlap within the angular precision: `range` becomes the
// union and the answer is true; otherwise false and `range` is unchanged.
// A null period allows only the direct test.
bool ICS__periodic_union(interval* range, double low, double high, double period);

// A candidate intersection from one chain of hits: a stretch of the curve's
// polyline close to part of the surface's triangulation.
struct ICS_pwl_candidate {
    interval t_range;   // curve parameters of the chain's polyline stretch
    interval u_range;   // the chain's parameter box on the surface
    interval v_range;
    box uncertainty;    // the stretch's box grown by both tolerances
    double t;           // curve parameter at the middle of the stretch
    double u;           // parameters of the nearest triangulation point (null: none)
    double v;
    vector point;       // that nearest point (null: none)
    int from_side;      // 1 the curve comes from side 1, 0 from side 0, 2 not known
    int to_side;        // the other mark (2 when not known)
};

// The callback that receives candidates: non-zero asks to stop.
using ICS_candidate_fn = int (*)(void* context, const ICS_pwl_candidate* candidate);

// Sorts the list and merges its records into chains of hits on
// consecutive or overlapping segments whose parameter boxes join
// (periodically with the triangulation's periods); each chain goes to
// `ICS__hit_chain_candidate` with `handler` and `context` when a handler is
// given. 0 no chain, 1 chains made, 2 the handler asked to stop.
int ICS__merge_hits(void* context, ICS_candidate_fn handler, ICS_hit** head, const pwl_approximation* polyline,
                    pwl_approximation* triangulation);

// Turns one chain into a candidate for `callback`: its curve parameter
// range through the polyline, its parameter box (the triangulation's own
// range where the chain spans it), its box of uncertainty, the nearest
// triangulation point to the stretch's middle and the side marks (2, 2 for
// a grazing chain, |side| <= 0.4). A chain with a null range gives 0 and
// no call; otherwise the callback's answer.
int ICS__hit_chain_candidate(void* context, ICS_candidate_fn callback, interval u_interval, interval v_interval,
                             interval range, interval inner_range, double side, const pwl_approximation* polyline,
                             pwl_approximation* triangulation);

// Every segment/triangle pair of the polyline and the triangulation that
// comes within the tolerance RES_linear + both approximations' tolerances,
// as hit records from the pool, in segment order; null when there is none.
// Only triangles near `region` are tried, and only segments near it. The
// calling thread's `RES_linear` is the session's for the call and is put
// back on every exit; when it cannot be set the answer is null.
ICS_hit* ICS__polyline_x_triangles(ICS_hit_pool* pool, const pwl_approximation* polyline,
                                   pwl_approximation* triangulation, box region);

// Whether the triangle's vertices, each grown by the tolerance, overlap the
// box on every axis and the triangle's plane (within the tolerance) passes
// through the box. Fills the triangle's normal and sphere when null.
bool ICS__triangle_near_box(pwl_triangle* triangle, const pwl_approximation* vertex_data, box region,
                            double tolerance);

// Whether the segment p0p1 may pass within `radius` of `centre`.
bool ICS__segment_near_sphere(vector p0, vector p1, vector centre, double radius);

// Whether the segment p0p1 (of length `length`) comes within `tolerance` of
// the triangle: [*low, *high] the fractions of the segment that do, `*side`
// the cosine between the segment and the triangle's normal (0 for a segment
// parallel to its plane). False with null outputs otherwise.
bool ICS__segment_x_triangle(double* low, double* high, double* side, vector p0, vector p1, double length,
                             const pwl_approximation* vertex_data, pwl_triangle* triangle, double tolerance);

// Whether the point, taken in the plane of the triangle v0 v1 v2 with the
// given unit normal, lies inside it or on its edges.
bool ICS__point_in_triangle(vector point, vector v0, vector v1, vector v2, vector normal);

// The point of the triangle (of the approximation's vertices) nearest to
// `point`, with its interpolated u and v when those are asked for (null
// pointers: not asked). Fills the triangle's normal and centre when null.
void ICS__triangle_closest_point(vector* out, double* u, double* v, pwl_triangle* triangle,
                                 const pwl_approximation* vertex_data, vector point);
// The nearest point to `point` over the approximation's triangles whose
// parameter boxes meet the intervals (null intervals: the whole ranges),
// only the flagged ones when `selected_only`; null when there is none.
void ICS__nearest_triangle(vector* out, double* u, double* v, pwl_approximation* triangulation, vector point,
                           const interval* u_interval, const interval* v_interval, bool selected_only);

// Where two segments come within a tolerance of each other: the ranges on
// each as fractions from its start, and the closest-point fractions when
// they are given (`count` 2; 1 when they are not).
struct ICS_approach {
    double low_1;
    double low_2;
    double closest_1;
    double closest_2;
    double high_1;
    double high_2;
    int count;
    int kind;  // always 5
};

// Whether the segments p0p1 and q0q1 come within `tolerance` of each other,
// filling `record` when they do (ranges null and count 0 when they do not);
// `length` is the length of p0p1, or null (or pointing at a null value) to
// have it computed. Segments shorter than the relative rounding tolerance
// never meet.
bool ICS__segment_approach(ICS_approach* record, vector p0, vector p1, vector q0, vector q1, double tolerance,
                           const double* length);

// ----------------------------------------------------------------------
// B-spline strips and the B-curve/plane route.
// ----------------------------------------------------------------------

struct SOL_bspline_piece;
struct NURBS_CURVE_s;

// Sets `piece` up over the part of the start's B-curve between t0 and t1
// (scale `scale`, user flag set, ends clamped). False, after a warning
// under `module` and `file`, for t0 > t1, and false when the cut or the
// set-up fails.
bool extract_clip_b_curve(const cvec* start, const cvec* end, double t0, double t1, double scale,
                          SOL_bspline_piece* piece, const char* file, const char* module = "ICS");

// Sets `piece` up over a copy of the vertices of B-curve data whose vertex
// dimension is 2 (2-D), 3 (2-D rational, or 3-D) or 4 (3-D rational), then
// clamps its ends. Any other dimension is a mild report under `module`
// and `file` and the answer false, the piece untouched.
bool init_clip_3d(const NURBS_CURVE_s* nurbs, double scale, SOL_bspline_piece* piece, const char* file,
                  const char* module = "ICS");

// ----------------------------------------------------------------------
// Debug printers of the curve/surface intersector.
// ----------------------------------------------------------------------

// ----------------------------------------------------------------------
// The general curve/surface method.
// ----------------------------------------------------------------------

// The piecewise-linear switch of the general method (on at start): the
// polyline roads run only while it is on. Sets it and answers the old value.
bool ICS_set_use_pwl(bool on);

// ----------------------------------------------------------------------
// Lines against B-surfaces.
// ----------------------------------------------------------------------

// The B-surface a line is fired at: the piece over the calling thread's
// parameter box of the surface (the u and v extents of its "REL_range"
// ephemeral), a new B_SURFACE the caller deletes; or the surface itself when
// there is no such box, it leaves the natural ranges, is empty or covers
// them, or extraction fails.
node* ICS__restricted_b_surface(node* surface);
// The hit callback of the line firing (`record` the firing's record): each
// hit becomes a result item with its crossing kind. 1 to go on; 0 stops
// the firing, which then fails, for another hit kind or a tangent hit
// whose side cannot be told.
int ICS_line_b_surface_hit(void* record, int side, int position, int hit_kind, const svec* hit,
                           double line_parameter);
