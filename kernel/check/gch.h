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
// with. A failure that is not a geometry fault is passed on (class 6).
int GCH_check_handler(const char* module, const char* routine, const std::function<bool()>& check);

// Runs `check` as an assertion for `module` and `routine`: true without
// running it while another geometry check runs on the calling thread;
// otherwise the check's faults are mild, a failure reports class 5
// "*** GCH checking was invoked by module $s routine $s ***", and the answer
// is whether the value passed.
bool GCH_assert_handler(const char* module, const char* routine, const std::function<bool()>& check);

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
