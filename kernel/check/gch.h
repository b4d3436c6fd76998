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

// Pushes a report level on the calling thread's active checks for the
// object's life and pops it on every way out, an unwind included. With ten
// checks already active nothing is pushed and `pushed` answers false.
class GCH_level_scope {
public:
    explicit GCH_level_scope(int level);
    ~GCH_level_scope();
    GCH_level_scope(const GCH_level_scope&) = delete;
    GCH_level_scope& operator=(const GCH_level_scope&) = delete;
    bool pushed() const { return pushed_; }

private:
    int thread_;
    bool pushed_;
};

// The worker pre-start: clears the depth and guards of the configured
// workers.
void GCH_init_threads();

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
// Whether two points coincide: their squared distance is at most
// `RES_linear` squared, coordinate differences below `RES_small` taken as
// zero (reports nothing).
bool GCH__points_coincide(vector p, vector q);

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
// Curve checks (gch_curves.cpp). Each answers true when the curve passes,
// else reports its sub-checks' faults first and then its own, and answers
// false. Steps run in order while the earlier ones pass.
// ---------------------------------------------------------------------------

// The full check of any curve: its type is a curve type (fault 16); a CPC,
// trimmed curve, B-curve or SP-curve gets its full check with `result` (a
// fault point) and the self-intersection level `self_int`, which the
// interface takes from `self_int_check_on`; any other type `GCH__curve`.
bool GCH_check_curve(vector* result, node* curve, int self_int);
// The basic check by node type; a type without a check of its own (a
// parabola, a hyperbola) passes on its curve class alone.
bool GCH__curve(node* curve);

// Sense and unit direction (fault 21 "Invalid line $node").
bool GCH__line(node* curve);
// Sense, radius, perpendicular unit normal and x axis (fault 22).
bool GCH__circle(node* curve);
// Sense, both radii, perpendicular unit normal and x axis, minor not above
// major (fault 23); the same on bare values (fault 23 "Invalid ellipse
// arguments").
bool GCH__ellipse(node* curve);
bool GCH_check_ellipse_args(vector normal, vector x_axis, double major_radius, double minor_radius);
// Fail after reporting 24 "Invalid parabola $node" or 25 "Invalid hyperbola
// $node"; no dispatcher calls them.
bool GCH__parabola(node* curve);
bool GCH__hyperbola(node* curve);
// Base curve (not a CPC or silhouette) on the base surface, offset, sense,
// and permanent parts under a permanent curve (fault 45).
bool GCH__offset_curve(node* curve);
// Type letter (55), data record of that letter (56), external key (57),
// approximation (58), then no self-intersection (59); fault 60.
bool GCH__pe_curve(node* curve);
// The attribute checks PE curves and surfaces share, on the node's `type`
// letter and `data` record: the letter 'E' or 'I' (fault 55 "Invalid type
// for node: $node"), a data record of that letter, "EXT_PE_DATA" or
// "INT_PE_DATA" (56 "Invalid data for node: $node"), and for 'E' a nonzero
// key in it (57 "Invalid key for node: $node").
bool GCH__pe_type_of(const void* pe, char type);
bool GCH__pe_data_of(const void* pe, char type, node* data);
bool GCH__pe_key_of(const void* pe, char type, node* data);
// The basis curve (not itself trimmed) passes its basic (full) check and
// the ends lie on it, in its sense, within one period (fault 46).
bool GCH__trimmed_curve(node* curve);
bool GCH__full_trimmed_curve(vector* result, node* curve, int self_int);
// False for a CPC, or for a B-curve closed but not periodic, or, while the
// session's `continuity_check` is 0, for one with a tangent break in its
// natural interval; reports nothing.
bool GCH_check_b_curve_continuity(node* curve);
// Whether a curve may be attached to an edge, for the interface's curve
// arrays (run under `GCH_check_handler`): the full curve check at the
// session's self-intersection level (1 while `self_int_check_on`, else 0),
// then, while the session's `continuity_check` is 0, the continuity test
// above (so a CPC, and a B-curve that fails it, are refused).
bool GCH_curve_attachable(node* curve);

// A silhouette of a torus, pipe, blended edge or spun surface with a valid
// sense, root, eye direction and both limits or neither (fault 44).
bool GCH__silhouette(node* curve);
// An intersection curve: its limits, their pairing, its chart and the
// parameters of both (fault 35). Tangents that agree with the surfaces only
// within 1e-4 pass with the warning "Curve ok except for misaligned
// tangents" when the chart's parameters survive recomputed tangents.
bool GCH__intersection(node* curve);

// Self-intersection of PE geometry over the hull trees of its
// approximation (gch_pe_hulls.cpp), fault 59 "Invalid geometry for node:
// $node". A curve passes untested when it carries "ZEL/RADA_BAD_FG" (or is
// internal of kind 5, or of kind 1 on geometry carrying it); a closed curve
// needs its seam to meet.
bool GCH__pe_curve_geometry(node* curve);
// A PE surface closed in u or v, or collapsed along a u side and a v side,
// fails without a walk; one carrying "ZEL/RADA_BAD_FG" passes untested.
bool GCH__pe_coi_hulls(node* surface);

// ---------------------------------------------------------------------------
// Parametric curve checks (gch_parametric_curves.cpp). Each answers true
// when its geometry passes, else reports its steps' faults first and its own
// last, and answers false; steps run in order while the earlier ones pass.
// A check that can say where a fault lies takes a result vector (a null
// pointer: none), sets it null on entry and leaves the offending point
// there. Counts read from a node are checked against the arrays they index
// before any read: a short array is the fault of that count (84 vertex
// count, 87 knot count, 65 segment count). Control points must lie in the
// safe box, ten times the size box grown by `RES_linear`.
// ---------------------------------------------------------------------------

struct BASIC_SEGMENT_s;

// Whether the point lies in the safe box (reports nothing).
bool GCH__in_safe_box(vector point);

// A B-curve's structure: node types, sense, order, vertex dimension (plus
// one when `two_dimensional`, for an SP-curve's parameter-space curve),
// vertex count, knot count, knot sequence and multiplicities (every one
// tested and reported), periodicity of knots and control points, control
// points in the safe box (3-D curves) and no degeneracy (fault 74).
bool GCH__b_curve(vector* result, node* curve, bool two_dimensional);
// The basic check, then by the self-intersection level 0 to 3 and the
// curve's `self_int` state: level 0 passes; level 3, states 1 and 3, and
// level 2 with state 4 run `GCH__check_curve_sx` (fault 129 with the
// crossing point, or fault 1 "not checked" when a pair of the walk could
// not be decided); state 2, and level 1 with state 4, pass untested; any
// other state warns "unexpected enum for curve self intersection" (fault 74).
bool GCH__full_b_curve(vector* result, node* curve, int level);
// The vertex count is at least the order (fault 84).
bool GCH__vertex_count(int vertex_count, int order);

// The knots of one parameter direction of a B-curve or a B-surface: the
// distinct knots and their multiplicities (arrays of at least `count`
// entries once `GCH__knot_count` passed), degree, vertex count along the
// direction and periodic flag.
struct GCH_knot_direction {
    const KNOT_SET_s* knots;
    const KNOT_MULT_s* mult;
    int count;
    int degree;
    int vertex_count;
    bool periodic;
};
// The messages of the knot tests of one direction, formats with `$`
// escapes: the arrays too short for the count (87: count, knots held,
// multiplicities held), the multiplicities' sum (87: sum, vertex count +
// order), the sequence (88: knot, position, earlier knot, its position), a
// multiplicity below 1 (86: position, multiplicity), an end multiplicity
// (86: position, multiplicity, order), an interior one (86: position,
// multiplicity, degree) and the periodicity (89: knot, its partner, period).
struct GCH_knot_messages {
    const char* count_held;
    const char* count_sum;
    const char* sequence;
    const char* below_one;
    const char* end_multiplicity;
    const char* interior_multiplicity;
    const char* periodicity;
};
// The arrays hold `count` entries and the multiplicities sum to the vertex
// count plus the order (fault 87).
bool GCH__knot_count(const GCH_knot_direction& knots, const GCH_knot_messages& messages);
// Strictly rising knots (88), every multiplicity tested and reported (86),
// and on a periodic direction knots repeating with the period (89).
bool GCH__knots(const GCH_knot_direction& knots, const GCH_knot_messages& messages);
// The first distinct knot, counted from the front (from the back), at which
// the running sum of multiplicities exceeds the degree; -1 when none does.
int GCH__knot_past_degree(const GCH_knot_direction& knots, bool from_front);

// True when the B-curve was found free of self-intersection, testing every
// pair of leaves of its cached subdivision tree (level 7) that are not
// neighbours in parameter, nor across the seam of a closed curve, and whose
// boxes meet. A finding writes the crossing on each branch to `first` and
// `second` (a later finding overwrites an earlier one) and stores
// `self_int` 3; a walk with no finding stores 2, unless a pair could not be
// decided (the intersector confused, reported as a warning, or the pieces
// not converted), when nothing is stored. The curve's data is made on first
// use and logged before the write. Each pair's temporary storage is
// released before the next.
bool GCH__check_curve_sx(vector* first, vector* second, node* curve);
// The same walk with its three answers: 0 a self-intersection found, 1 none
// and every pair decided, 2 none found but some pair left undecided.
int GCH__curve_sx_verdict(vector* first, vector* second, node* curve);
// While one is open on the calling thread, the walk keeps the shapes of
// the B-curves it finds free, and a B-curve that is one of them moved
// elsewhere (the same degree, knots, multiplicities and weights, its
// control points the same less a translation) takes the free verdict
// without a walk; the last scope to close forgets them.
class GCH_curve_verdict_scope {
public:
    GCH_curve_verdict_scope();
    ~GCH_curve_verdict_scope();
    GCH_curve_verdict_scope(const GCH_curve_verdict_scope&) = delete;
    GCH_curve_verdict_scope& operator=(const GCH_curve_verdict_scope&) = delete;
};
// Writes a B-curve's `self_int` state, its data node logged first; other
// curves are left alone.
void GCH__store_self_int(node* curve, int state);
// A fault the tests inject where no curve provokes it: every pair of leaves
// the curve self-intersection walk compares finds the intersector confused.
struct GCH_curve_sx_faults {
    bool intersector_confused = false;
};
GCH_curve_sx_faults& GCH__curve_sx_faults();

// A composite curve: node type, sense, then each form present (fault 77).
bool GCH__cpc(vector* result, node* cpc);
// `GCH__cpc`, the full check of the Bezier form and the agreement of the
// two forms when both are present (fault 78).
bool GCH__full_cpc(vector* result, node* cpc, int level);
// A Bezier form's node type, segment count (within its array), order,
// vertex dimension and check flag; the segments are not visited (fault 79).
bool GCH__bezier_curve(vector* result, node* form);
// `GCH__bezier_curve` and the continuity of each pair of neighbouring
// segments; a nonzero level then warns "Old style parametric geometry: can't
// do SX checking any more" and passes (fault 80).
bool GCH__full_bezier_curve(vector* result, node* form, int level);
// A B-spline form's node type, order, dimension, vertex count (within its
// array), knot count (within its array, equal to vertex count + order), the
// order and multiplicities of its expanded knots with their periodicity,
// and its control points in the safe box and periodic (fault 90).
bool GCH__bspline_curve(vector* result, node* form);
// The Bezier form that the B-spline form gives agrees with the stored one
// segment by segment; the first stored control point that disagrees in the
// result (fault 81).
bool GCH__cpc_consistency(vector* result, node* cpc);
// The stored segment (a tree of super segments, descended at most
// `QCU_segment_tree_depth_limit` deep) agrees with the piece of the built
// basic segment over `range` (fault 81).
bool GCH__segment_consistency(vector* result, node* stored, const BASIC_SEGMENT_s* built, int dimension, int order,
                              interval range);
// The last control point of `segment` meets the first of `next`, and their
// weights agree within the angular precision; the first point of `next` in
// the result (fault 69).
bool GCH__segments_continuous(vector* result, node* segment, node* next, int order, int dimension);
// A basic segment's type, box, length, positive weights and control points
// (`vertex_count` of `dimension` values) in the safe box (fault 70).
bool GCH__basic_segment(vector* result, node* segment, int vertex_count, int dimension);
// `GCH__basic_segment` and `GCH__end_chords` on its control points.
bool GCH__full_basic_segment(vector* result, node* segment, int vertex_count, int dimension);
// A super segment's type, segment children and split parameter (fault 71).
bool GCH__super_segment(vector* result, node* segment);
// The first and last chords of a polygon of `count` points taken `stride`
// apart are longer than `RES_linear` (fault 62, the chord's first point in
// the result).
bool GCH__end_chords(vector* result, const vector* points, int count, int stride);
// The old parametric curve: warns "Old style parametric geometry code
// deleted from checker" and passes.
bool GCH__paracurve(node* curve);

// ---------------------------------------------------------------------------
// SP-curve checks (gch_sp_curve.cpp). Faults are 61 "Bad SP-curve" unless
// named.
// ---------------------------------------------------------------------------
struct cvec;
struct svec;

// The basic check of an "SP_CURVE" (an "OBSOLETE_SP_CURVE" has its sense
// checked only): its B-curve in two dimensions, its parameter range against
// the surface's (widened by a tenth on B-surfaces, blended edges and
// offsets of B-surfaces), breaks only where its image stands still,
// singular and degenerate points of the surface only at its ends, and no
// unfollowable crease line of the surface crossed. The B-curve check's
// fault point goes to `result`.
bool GCH__sp_curve(vector* result, node* curve);
// The basic check, then at a nonzero level the self-intersection test of
// the B-curve as the B-curve's full check decides it from its `self_int`
// state; a crossing whose two surface points coincide is fault 129, with
// the point in `result`. The only lasting write is that state.
bool GCH__full_sp_curve(vector* result, node* curve, int level);

// A null bound is open; a value below `low` (above `high`) passes while it
// lies less than `RES_linear` / scale beyond it.
bool GCH__parm_within_range(double value, double low, double high, double scale);
// Whether the SP-curve's point `at` is a break not hidden in a collapsed
// end: a point at either end passes when the curve half-way between it and
// that end still stands there.
bool GCH__sp_break_at_parm(const cvec* start, const cvec* end, const cvec* at);
// Whether the curve's image stands still (first and second derivative
// within `RES_linear` of zero) at its start (`at_start`) or end, meeting the
// surface point `point` of degeneracy kind `kind` (2 a singular point):
// yes when the ends differ, or for kinds 0 and 1 when the curve is not a
// parameter line of the point's surface.
bool GCH__sp_end_degenerate(const svec* point, int kind, const cvec* start, const cvec* end, bool at_start);

// A parameter line of a surface and whether it is a crease (not
// tangent-continuous across).
struct GCH_parm_line {
    double value;
    int not_g1;
};

// An array of parameter lines: the first `GCH_parm_lines_local` in the
// record, more in work memory freed with the record.
inline constexpr int GCH_parm_lines_local = 20;
struct GCH_parm_lines {
    GCH_parm_lines() = default;
    GCH_parm_lines(const GCH_parm_lines&) = delete;
    GCH_parm_lines& operator=(const GCH_parm_lines&) = delete;
    GCH_parm_line local[GCH_parm_lines_local]{};
    GCH_parm_line* lines = local;
    int count = 0;
    int capacity = GCH_parm_lines_local;
    DS_block_scope work;
};
// Appends a line, growing into work memory.
void GCH__add_parm_line(GCH_parm_lines* lines, double value, bool not_g1);
// Moves every value of a periodic direction by whole periods, in one step,
// to the first copy at or above the box's low end; without a box (null) the
// lines stay as they are. A value that cannot be moved (not finite, or too
// many periods away to keep its place) warns "Parameter $f invalid, should
// abort" and stays.
void pull_parm_lines_into_uv_box(GCH_parm_lines* lines, interval box, double period);
// For a periodic direction, adds every copy of each line shifted by whole
// periods that lies in the box (within the angular precision at either
// end), keeping its flag; nothing without a box. At most
// `GCH_parm_line_copies` copies of one line are added (a warning beyond).
inline constexpr int GCH_parm_line_copies = 1000;
void GCH__repeat_periodic_lines(GCH_parm_lines* lines, bool periodic, interval box, double period);
// Shell sort by value: the gap starts at half the count and halves each
// round; two entries change places only when the earlier value exceeds the
// later by more than `RES_relative`.
void GCH__sort_parm_lines(GCH_parm_line* lines, int count);

// ---------------------------------------------------------------------------
// Surface point checks (gch_surfaces.cpp). Guards 4, 12 and 13 make them
// pass while their own evaluation runs on the thread.
// ---------------------------------------------------------------------------
struct svec;

// u and v both null, or both set and evaluating within `RES_linear` of the
// point (fault 126; guard 13).
bool GCH_check_svec_parms(node* surface, double u, double v, vector point);
// The point lies on the surface: parametric kinds by parameterising and
// evaluating (guards 13 and 4), the others by the coincidence test (guard
// 12) (fault 108).
bool GCH_check_pvec_on_surface(vector point, node* surface);
// An svec on a silhouette surface passes; one without parameters by its
// point, else by its parameters; reports nothing of its own.
bool GCH__svec(const svec* at);
// `GCH__svec` (fault 125 "Invalid svec $svec"); a missing svec fails.
bool GCH_check_svec(const svec* at);
// A present svec on a valid surface (fault 125).
bool GCH_check_svec_and_surface(const svec* at);

// ---------------------------------------------------------------------------
// Surface checks (gch_surfaces.cpp). Each answers true when the surface
// passes, else reports its sub-checks' faults first and then its own, and
// answers false; steps run in order while the earlier ones pass. A check
// that can say where a fault lies takes a result vector (null: none) and
// leaves the point there. The self-intersection level is 0 (no test), the
// interface's `self_int_check_on` (0 or 1) or 2 (construction); swept, spun
// and offset surfaces test whenever it is not 0.
//
// The basic checks descend into dependent geometry (an offset's surface, a
// swept section, a spun profile) at most `CNS_offset_nesting_limit` levels
// deep; a deeper chain, a cyclic one included, fails with the fault of the
// check that would have descended.
// ---------------------------------------------------------------------------

// The full check of any surface: its type is a surface type (fault 16); a
// blended edge, offset, swept, spun surface or B-surface gets its full check
// with `result` and `level`; any other type `GCH__surface`.
bool GCH_check_surface(vector* result, node* surface, int level);
// The basic check by node type; a type without a check of its own passes on
// its surface class alone.
bool GCH__surface(node* surface);

// Sense, perpendicular unit normal and x axis (fault 109 "Invalid plane:
// $node").
bool GCH__plane(node* surface);
// Sense, radius, perpendicular unit axis and x axis (fault 110).
bool GCH__cylinder(node* surface);
// Sense, a radius that is 0 to `RES_linear` or a valid radius, perpendicular
// unit axis and x axis, and the half angle's sine and cosine (fault 111).
bool GCH__cone(node* surface);
// Sense, radius, perpendicular unit axis and x axis (fault 112).
bool GCH__sphere(node* surface);
// Sense, minor radius, magnitude of the major radius (which may be
// negative), their sum a length, perpendicular unit axis and x axis (fault
// 113).
bool GCH__torus(node* surface);
// The cone radius rule and the half angle (radians) on bare values (fault
// 111 "Invalid cone arguments").
bool GCH_check_cone_args(double radius, double half_angle);
// The torus radii on bare values (fault 113 "Invalid torus arguments").
bool GCH_check_torus_args(double major_radius, double minor_radius);

// Sense, radius and a spine of the curve class (fault 116).
bool GCH__pipe(node* surface);
// Underlying surface of the surface class and of the same sense, offset,
// sense, and the underlying surface's basic check (fault 121). Neither
// reads nor writes the `check` byte.
bool GCH__offset_surf(node* surface);
// Underlying surface of the surface class and, when seen from infinity, a
// unit eye direction (fault 122).
bool GCH__silh_surf(node* surface);
// Type letter (55), data record of that letter (56), external key (57),
// then, when it has an approximation, no self-intersection (fault 123).
bool GCH__pe_surf(node* surface);

// A swept surface: sense, unit sweep, a permanent section under a permanent
// surface, a section that is no silhouette and passes its basic (full)
// check; the full check at a nonzero level also refuses a section swept
// within its own plane, with a point of the section in `result` (fault 114).
bool GCH__swept_surf(node* surface);
bool GCH__full_swept_surf(vector* result, node* surface, int level);
// A spun surface: sense, a permanent profile under a permanent surface that
// is neither a silhouette nor an intersection curve and passes its basic
// (full) check, consistent ends, a perpendicular x axis when set, and a
// profile meeting the axis only at its ends; the full check at a nonzero
// level without an x axis also tests self-intersection (fault 115).
bool GCH__spun_surf(node* surface);
bool GCH__full_spun_surf(vector* result, node* surface, int level);
// `start` and `start_param` both set or both null, the profile evaluating at
// `start_param` within `RES_linear` of `start`; the same for the end. Both
// ends are always tested (fault 115).
bool GCH__spun_ends(node* surface);
// A set x axis perpendicular to the axis, then `GCH__profile_cuts_axis`.
bool GCH__spun_axis(node* surface);
// The used piece of the profile meets the axis only at its ends, and at all
// only when its end parameters are set (fault 115 "Profile cuts axis badly
// on spun surface: $node").
bool GCH__profile_cuts_axis(node* surface);
// With a set x axis, the used piece of the profile (its ends and seven
// points between) lies within `RES_linear` of the half-plane from the axis
// through the x axis (fault 115 "Profile off the half-plane of the x axis
// on spun surface: $node"); gch_spun_frame.cpp.
bool GCH__profile_in_x_axis_half_plane(node* surface);

// ---------------------------------------------------------------------------
// Self-intersection of spun and offset surfaces
// (gch_surface_self_intersection.cpp)
// ---------------------------------------------------------------------------

// No self-intersection of the spun surface: the profile is marched into a
// polyline of (distance from the axis, height along it) and pairs of
// segments left in doubt are tested exactly. A crossing stores its point in
// `result` (fault 129); a profile that cannot be marched is not tested,
// which warns "Profile of $node not marched: self-intersection not tested"
// and fails with fault 1.
bool GCH__spun_self_intersection(vector* result, node* surface);
// Whether two segments of the plane z = 0 are certainly apart; when not,
// `out` may hold a point where they come close (else null).
bool GCH__segments_apart(vector* out, vector a0, vector a1, vector b0, vector b1);
// The full check of an offset surface, its verdict cached in `check`: 'V'
// passes and, at level 0, 'I' fails (121) at once. Otherwise the basic check and the
// smoothness of the underlying surface over the offset's range, then at a
// nonzero level the minimum radii of curvature (a radius below
// −`RES_linear` is fault 129 with its point in `result`; radii that are all
// zero fail with 121) and, over a CPS, samples. At a nonzero level the
// verdict is written into `check` ('V' or 'I'), the node logged first when
// permanent; level 0 leaves it. A stored 'I' is rechecked at a nonzero
// level so that a fold is named 129 again; it is never overturned.
bool GCH__full_offset_surf(vector* result, node* surface, int level);
// Whether the surface under an offset is smooth over the offset's extended
// range: no listed crease strictly inside it (one at or beyond an end, where
// a face split at the crease ends, is no fault), and under a B-surface
// periodic in neither direction no degenerate derivatives where its inner
// knots cross inside it. A crease search that cannot answer (pipes, PE
// surfaces, CPS) fails nothing. Reports nothing.
enum class GCH_smoothness { smooth, creased };
GCH_smoothness GCH__offset_smooth(node* offset);

// ---------------------------------------------------------------------------
// B-surface checks (gch_parametric_surfaces.cpp). A check that can say
// where a fault lies takes a result vector (null: none), sets it null on
// entry and leaves the point there. Counts read from the "NURBS_SURF" are
// checked against the arrays they index before any read (84, 87).
// ---------------------------------------------------------------------------

// A B-surface's structure: node types, sense, vertex dimension, orders,
// vertex counts (and the vertex array holding them), knot counts and knots
// of u then v, control points, degeneracy (fault 138 after a step's fault).
bool GCH__b_surface(vector* result, node* surface);
// The basic check (fault 139 after its faults), then by the level 0 to 3
// and the surface's `self_int` state: level 0 passes; level 3, states 1 and
// 3, and level 2 with state 4 run `GCH_check_bsurf_self_int` (fault 129
// with its point; fault 1 when the test could not check); state 2, and
// level 1 with state 4, pass untested; any other state warns "unexpected
// enum for self-intersection" (fault 139).
bool GCH__full_b_surface(vector* result, node* surface, int level);
// The steps of the basic check, each after the earlier ones passed: the
// knot counts of one direction (87), its knots (88, 86, 89, with "U" or "V"
// messages), the control points in the safe box (12) and periodic rows and
// columns repeating (85), and no collapsed surface, degenerate point or
// degenerate lines or sides meeting at a corner (140; 141 for a degenerate
// u side next to a degenerate v side).
bool GCH__b_surface_u_knot_count(node* surface);
bool GCH__b_surface_v_knot_count(node* surface);
bool GCH__b_surface_u_knots(node* surface);
bool GCH__b_surface_v_knots(node* surface);
bool GCH__b_surface_vertices(node* surface, vector* result);
bool GCH__b_surface_degeneracy(vector* result, node* surface);
// The self-intersection test of a B-surface (gch_bsurf_self_int.cpp), run
// with `RES_linear` at the session linear precision: 1 when none was found
// (`self_int` becomes 2), 0 with a point of one in `point` (`self_int`
// becomes 3), 2 when it could not be checked or passed over a step (an
// evaluation, an extraction or a boundary intersection that failed; those
// of a boundary are mild reports): `self_int` is then left as it was. Findings: coincident corners of a boundary that is not
// collapsed, on a surface closed in neither direction; a singular point
// where the first and last interior knot lines cross; a singular point off
// the boundaries found from a marked leaf of the surface's subdivision
// tree; a confirmed common point of two leaves that are not neighbours; a
// boundary stepped across by a relaxation that crosses the far half of the
// surface. Errors of the services called unwind to the caller.
int GCH_check_bsurf_self_int(vector* point, node* surface);

// Faults the tests inject where no geometry provokes them: every extraction
// of a leaf's piece failing, every extraction of a boundary's region
// failing. Off unless a test sets them; the setter answers the previous
// setting.
struct GCH_self_int_faults {
    bool fail_piece_extraction;
    bool fail_boundary_extraction;
};
GCH_self_int_faults GCH__set_self_int_faults(GCH_self_int_faults faults);
const GCH_self_int_faults& GCH__self_int_faults();

// ---------------------------------------------------------------------------
// Blend checks (gch_blends.cpp): rolling-ball blended edges and the blend
// bounds beside them. Mild reports (class 2, "GCH_BLENDS") of the limit and
// boundary steps do not unwind; the caller's own fault follows.
// ---------------------------------------------------------------------------

// A blended edge: its type, sides of the surface class and sense, matching
// ranges, a spine on both offset sides, and its limits (fault 117 after a
// step's fault).
bool GCH_check_blended_edge(node* surface);
// The basic check, then when `full` the self-intersection search over the
// faces on the surface (fault 129 with its point in `result`). True only
// when both passed. A search that could not run (a surface on no face, a
// face without a parameter box, a section not evaluated) is fault 1.
bool GCH_full_check_blended_edge(vector* result, node* surface, int full);
// ||r0| - |r1|| within `RES_linear` (fault 94).
bool GCH_check_blend_ranges(double r0, double r1);
// A spine (fault 98 with the blend) lying on both sides offset by their
// ranges (fault 98 with the spine; a coincidence test that cannot tell is
// no proof). Passes at once under blend guard 1 or 10, which it holds while
// it makes offsets, and for an intersection spine.
bool GCH_check_blend_spine(node* surface);
// Both limits null, or both set and each a LIMIT on the spine with null
// surface parameters and tangent; a mild report and false otherwise.
bool GCH__blend_limits(node* surface);
// The self-intersection search over the ring of faces on the blend: true
// when it found nothing; false with the fault point in `result`, or, when
// `untested` is set, because some part could not be searched.
bool GCH_blend_self_intersection(vector* result, bool* untested, node* surface);
// The parameter interval from a to b: in a periodic direction (`period`
// not null) the shorter way round, running up from its low end.
interval GCH_parameter_span(double a, double b, double period);
// A blend bound: type, sense, a BLENDED_EDGE as its blend and side 0 or 1
// (fault 120).
bool GCH_check_blend_bound(node* surface);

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

// Whether the curve is smooth enough to stand as one edge curve: false for
// a CPC, a B-curve closed but not periodic, or (while the session's
// continuity check asks for it) a B-curve with a tangent break in its
// natural interval.
inline bool GCH_curve_is_smooth(node* curve) { return GCH_check_b_curve_continuity(curve); }
