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
// ICS_intersect_t enum" for other values) and the registration of its
// escape "$ICS_intersect".
const char* ICS_intersect_name(ICS_intersect_t code);
void ICS_register_print_escapes();

// ---------------------------------------------------------------------------
// Nearest points of triangulations (interim in ics_nearest_triangle.cpp
// until the hit records of polylines against triangulations land)
// ---------------------------------------------------------------------------

struct pwl_approximation;
struct pwl_triangle;

// The point of the triangle (of the approximation's vertices) nearest to
// `point`, with its interpolated u and v when those are asked for.
void ICS__triangle_closest_point(vector* out, double* u, double* v, pwl_triangle* triangle,
                                 const pwl_approximation* vertex_data, vector point);
// The nearest point to `point` over the approximation's triangles whose
// parameter boxes meet the intervals (null intervals: the whole ranges),
// only the flagged ones when `selected_only`; null when there is none.
void ICS__nearest_triangle(vector* out, double* u, double* v, pwl_approximation* triangulation, vector point,
                           const interval* u_interval, const interval* v_interval, bool selected_only);

// ---------------------------------------------------------------------------
// Segments against segments (interim in ics_nearest_triangle.cpp until the
// hit records of polylines against triangulations land)
// ---------------------------------------------------------------------------

// Where two segments come within a tolerance of each other: the ranges on
// each as fractions from its start, and the closest-point fractions when
// the segments cross (`count` 2; 1 when they are not given).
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
// filling `record` when they do; `length` is the length of p0p1, or null
// to have it computed.
bool ICS__segment_approach(ICS_approach* record, vector p0, vector p1, vector q0, vector q1, double tolerance,
                           const double* length);
