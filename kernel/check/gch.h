// GCH: the geometry checker's elementary checks, its fault report and the
// handlers that run checks for other modules.
//
// A check answers true when the value passed. Inside `GCH_check_handler` a
// failing check's fault report unwinds to the handler, which answers the
// fault number; `GCH_assert_handler` runs a check as an assertion with mild
// faults.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/base/err.h"
#include "kernel/maths/vec.h"

#include <functional>

// Reports geometry fault `fault` with a message with `$` escapes: inside a
// check handler it unwinds to the handler (class 8, the fault as the code).
int GCH__vreport(int fault, const char* format, UTL_args args);

template <class... Args>
int GCH__report(int fault, const char* format, const Args&... args)
{
    const auto list = UTL_make_args(args...);
    return GCH__vreport(fault, format, list);
}

// Runs `check` under a jump handler and a temporary mark (cleared
// afterwards): 0 when it passed, else the fault number its report unwound
// with. A failure that is not a geometry fault is passed on (class 6) with
// the thread's depth back as before and its guards cleared. With ten checks
// already active on the thread the check is not run and the answer is 1.
int GCH_check_handler(const char* module, const char* routine, const std::function<bool()>& check);

// Runs `check` as an assertion for `module` and `routine`: true without
// running it while another geometry check runs on the calling thread;
// otherwise the check's faults are mild, a failure reports class 5
// "*** GCH checking was invoked by module $s routine $s ***", and the answer
// is whether the value passed. The thread's depth is back as before on every
// way out, an unwinding error included.
bool GCH_assert_handler(const char* module, const char* routine, const std::function<bool()>& check);

// ---------------------------------------------------------------------------
// Check control (gch_control.cpp): per kernel thread, the number of active
// checks, the report level of each (at most ten nested) and thirteen guard
// flags. Between calls the depth of every thread is 0 and every guard clear.
// ---------------------------------------------------------------------------

inline constexpr int GCH_max_depth = 10;
inline constexpr int GCH_guard_count = 13;

// Report levels: a fault unwinds (trapped check) or is a mild report.
inline constexpr int GCH_level_trap = ERR_exception;
inline constexpr int GCH_level_assert = ERR_mild_internal;

// `GCH_check_handler` and `GCH_assert_handler` for checks that can say where
// a fault lies: the three doubles of `result` (a local vector when null) are
// set null and handed to the check.
int GCH_run_check(const char* module, const char* routine, const std::function<bool(vector*)>& check,
                  vector* result);
bool GCH_run_assert(const char* module, const char* routine, const std::function<bool(vector*)>& check,
                    vector* result);

// Clears the check depth (guard flags) of one kernel thread, or of all nine
// for a negative index.
void GCH_clear_depth(int thread);
void GCH_clear_guards(int thread);

// The calling thread's check depth, and the report level of its innermost
// active check (level 2 when none is active).
int GCH_check_depth();
int GCH_check_level();

// Whether guard `guard` (1 to 13) of the calling thread is set.
bool GCH_guard_is_set(int guard);

// Sets a guard of the calling thread for the object's life and clears it on
// every way out.
class GCH_guard_scope {
public:
    explicit GCH_guard_scope(int guard);
    ~GCH_guard_scope();
    GCH_guard_scope(const GCH_guard_scope&) = delete;
    GCH_guard_scope& operator=(const GCH_guard_scope&) = delete;

private:
    int guard_;
};

// The worker pre-start: clears the depth and guards of the configured
// workers.
void GCH_prestart_workers();

// ---------------------------------------------------------------------------
// Elementary checks (gch_simple_checks.cpp). Each answers true when its
// values pass, else reports the fault named (a sub-check's fault first) and
// answers false. Resolution values are read at every call.
// ---------------------------------------------------------------------------

// Length above `RES_linear` (fault 3).
bool GCH_check_length(double length);
// |offset| from `RES_linear` to the modelling size, both included (fault 15).
bool GCH_check_offset(double offset);
// Radius above `RES_linear` and below ten times the modelling size (fault 14).
bool GCH_check_radius(double radius);
// Angle in (−2π, 2π] (fault 7); half angle in (−π, π] (fault 8).
bool GCH_check_whole_angle(double angle);
bool GCH_check_half_angle(double angle);
// Sine and cosine above the angular precision and (sine, cosine, 0) a unit
// vector (fault 91).
bool GCH_check_cone_angle(double sine, double cosine);
// Parameter in [0, 1] within the relative tolerance (fault 9).
bool GCH_check_parameter(double t);
// b a length and b + `RES_linear` below a (fault 10).
bool GCH_check_between(double a, double b);
// a not above b (fault 11).
bool GCH_check_not_greater(double a, double b);
// Weight at least the angular precision (fault 17).
bool GCH_check_weight(double weight);
// Parameter farther than the angular precision from every integer (fault 66).
bool GCH_check_split_parm(double parameter);

// Unit-vector check (fault 4): each component's absolute value below 1.1
// and |(x² + y² + z²)/2 − 1/2| not above the angular precision.
bool GCH_check_unit_vector(double x, double y, double z);
bool GCH_check_unit_vector(vector v);
// Both unit vectors (each tested) and (a·b)² not above the angular
// precision squared (fault 6).
bool GCH_check_perpendicular(vector a, vector b);
// Each coordinate within half the modelling size, or equal to it within the
// relative tolerance (fault 12).
bool GCH_check_in_size_box(vector position);
// |a − b| above `RES_linear`; when not, a is stored in `result` (fault 62).
bool GCH_check_chord(vector& result, vector a, vector b);

// Box of dimension type 0 (any extent), 1 (a point) or 2 to 4 (one to three
// axes longer than `RES_linear`); no axis inverted by more than `RES_linear`;
// a null box (a partly null one after a warning) passes types 0 and 1 only
// (fault 5).
bool GCH__box(const box& b, int dimension_type);

// Convex hull structure: dimension 0 to 3, its counts for that dimension and
// within its `vecs`, unit plane normals, points in the size box, then its
// corners (fault 18 after a sub-check's fault).
bool GCH_check_hull(const HULL_s* hull);
// Every corner on three of the hull's planes and inside the others
// (fault 19 with the failing corner's index; 18 when the counts exceed `vecs`).
bool GCH_check_hull_corners(const HULL_s* hull);

// low ≤ value ≤ high, a null (`NULL_INT`) bound open (fault 2).
bool GCH_check_index(int value, int low, int high);
// Parametric dimension 3 or 4 (fault 63); order at least 2 (fault 64);
// count at least 1 (fault 65).
bool GCH_check_dimension(int dimension);
bool GCH_check_order(int order);
bool GCH_check_count(int count);

// '+' or '-' (fault 13); 'U' or 'V' (fault 136); 'I', 'S', 'U' or 'V'
// (fault 20).
bool GCH_check_sense(char sense);
bool GCH_check_split_direction(char direction);
bool GCH_check_flag(char flag);

// The node's type is `type_or_class` or lies in that node class; a null node
// is of type 1 (fault 16).
bool GCH_check_node_type(const void* n, int type_or_class);

// Transform checks (faults 152 to 158).
bool GCH_check_transform(const TRANSFORM_s* transform);
bool GCH_check_perspective_transform(const TRANSFORM_s* transform);

// ---------------------------------------------------------------------------
// Curve checks (gch_curves.cpp; not built yet: raises the "not available
// yet" failure).
// ---------------------------------------------------------------------------
// The ends of a bounded piece do not coincide unless the curve is
// periodic, or closed with the ends at its closing point (fault 49 "Open
// curve $p has equal bounds $v, $v").
bool GCH__bounded_length(vector start, vector end, node* curve);

// Surface point checks (gch_surfaces.cpp; not built yet): the svec's
// parameters give its point on its surface (fault 125 "Invalid svec
// $svec").
struct svec;
bool GCH_check_svec(const svec* at);

// The curve check dispatch: true when the curve is a valid curve of its
// kind (interim body in gch_curve.cpp until the curve checks are built).
bool GCH__curve(node* curve);

// ---------------------------------------------------------------------------
// Curve point and bounded curve checks (gch_bounded_curve.cpp). Distances
// are compared squared against `RES_linear` squared, coordinate differences
// below 1e-18 taken as zero. Guards 5, 6 and 7 make the parameter, order and
// point tests pass while their own evaluation runs on the thread.
// ---------------------------------------------------------------------------

struct cvec;
struct tol_cvec;

// Ends of a piece may coincide only on a periodic curve, or on a closed one
// at its closure point (fault 49).
bool GCH__bounded_length(vector start, vector end, node* curve);
// The point lies on the curve within `RES_linear` (fault 52; guard 7).
bool GCH_check_pvec_on_curve(vector point, node* curve);
// The end parameters (found from the points when null) follow the curve's
// sense (fault 53; guard 6).
bool GCH_check_pvecs_in_order(vector start, vector end, double t_start, double t_end, node* curve);
// A non-null parameter evaluates within `RES_linear` of the point (fault
// 50; guard 5); a failed evaluation fails without a report.
bool GCH__cvec_parameter(node* curve, double t, vector point);
// A valid cvec on a valid curve (fault 51 after a sub-check's fault).
bool GCH_check_cvec(cvec c);
// Both cvecs name the same curve node (fault 48).
bool GCH__same_curve(const node* first, const node* second);
// A valid bounded curve: both cvecs, one curve, bounded length and order
// (fault 54 after a sub-check's fault).
bool GCH_check_bounded_curve(cvec start, cvec end);
// A valid tol_cvec, the curve checked when `check_curve` is set, its centre
// within its tolerance (fault 159).
bool GCH__tol_cvec(tol_cvec c, bool check_curve);
bool GCH_check_tol_cvec(tol_cvec c);
// A valid tolerant bounded curve that is not too short for its tolerances
// (fault 160 after a sub-check's fault).
bool GCH_check_tol_bounded_curve(tol_cvec start, tol_cvec end, double mid_tol);
