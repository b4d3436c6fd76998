// COI: coincidence of points and curves with curves and surfaces.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qtp.h"

#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/vec.h"

// ===========================================================================
// Duplicate geometry (coi_duplicate_surface.cpp, coi_duplicate_curve.cpp):
// whether two nodes hold the same representation, field by field, not
// whether they are the same point set. With a tolerance, points, vectors
// and reals agree when their squared difference is below its square
// (strict); with the null double, reals agree relatively (`RES_equal_relative`)
// and vectors component by component. Integers, flags and type bytes must be
// equal. Old-style and unrecognised kinds are mild reports and false;
// geometry nested deeper than `QSU_geometry_depth_limit` is false.
// ===========================================================================

// Two surfaces; a tolerance of at most `RES_relative` counts as none.
bool COI_duplicate_surface(node* first, node* second, double tolerance);

// Two curves; any non-null tolerance is used as given.
bool COI_duplicate_curve(node* first, node* second, double tolerance);

// The agreement of the duplicate tests under `tolerance` (null: relative).
bool coi__dup_reals(double a, double b, double tolerance);
bool coi__dup_vectors(vector a, vector b, double tolerance);
char coi__dup_sense(const node* geometry);
struct hvec;
bool coi__dup_hvec(const hvec* a, const hvec* b, double tolerance);

// The parts of a PE surface or curve, always compared relatively: the type
// bytes, the transforms, the internal or foreign data, then the internal
// geometry (surfaces with the surface test, other nodes with the curve test,
// both with the null tolerance).
bool coi__dup_transforms(const TRANSFORM_s* a, const TRANSFORM_s* b);
bool coi__dup_int_pe_data(const node* a, const node* b);
bool coi__dup_ext_pe_data(const node* a, const node* b);
bool coi__dup_int_arrays(const INT_VALUES_s* a, const INT_VALUES_s* b);
bool coi__dup_real_arrays(const REAL_VALUES_s* a, const REAL_VALUES_s* b);
bool coi__dup_keys(const KEY_s* a, const KEY_s* b);
bool coi__dup_pe_parts(char type_a, char type_b, const TRANSFORM_s* tf_a, const TRANSFORM_s* tf_b,
                       const node* data_a, const node* data_b, node* const* geom_a, int n_a, node* const* geom_b,
                       int n_b);

// ===========================================================================
// Approximate coincidence of tolerant bounded curves (coi_bounded.cpp,
// coi_bounded_march.cpp). A null tolerance argument means half of
// `RES_linear`. Every entry taking a `tol_bounded_curve` first writes the
// defaults into the caller's records: a null mid or end tolerance becomes
// half of `RES_linear`, a null centre the end's point (records untouched
// after the null-pointer warnings). Codes of two curves: 0 coincident the
// same way, 1 opposite ways, 3 not coincident, 4 failure. A piece that
// passes its end and inner-point tests is confirmed by marching along it;
// a march that stops short of the far end (the marcher's step cap
// included) answers not coincident.
// ===========================================================================

// Whether the point lies on the piece within `tolerance` (an end's ball
// first), with its cvec in `out` (the null cvec on false).
bool COI_pvec_bcurve_apprx(cvec* out, vector point, double tolerance, tol_bounded_curve* piece);

// The piece against the whole curve.
int COI_bcurve_curve_apprx(tol_bounded_curve* piece, node* curve, double tolerance);

// Two pieces; the first is the one tested on the second.
int COI_bcurve_bcurve_apprx(tol_bounded_curve* first, tol_bounded_curve* second);

// Whether the piece lies in the surface within the tolerance; `fall_back`
// lets the march try relaxation inside a box (B-surfaces) or the point
// test (swept B-curves) for a point the ordinary relaxation put too far.
// The whole-curve test runs with the thread's `RES_linear` at the piece's
// tolerance, the caller's value back afterwards.
bool COI_bcurve_surface_apprx(tol_bounded_curve* piece, node* surface, double tolerance, int fall_back);

// The same for pieces given by their end cvecs with null tolerances.
int COI_cvecs_cvecs_apprx(const cvec* start_1, const cvec* end_1, const cvec* start_2, const cvec* end_2);
bool COI_cvecs_surface_apprx(const cvec* start, const cvec* end, node* surface);
int COI_cvecs_curve_apprx(const cvec* start, const cvec* end, node* curve);

// A point of the piece away from its end balls, or its parametric middle
// when `middle` is set; false with the null cvec when none is found.
bool coi__bcurve_inner_cvec(cvec* out, const tol_cvec* start, const tol_cvec* end, double mid_tol, bool middle,
                            double default_tolerance);
// Whether the piece is its curve's whole natural extent.
bool coi__bcurve_is_whole(const tol_cvec* start, const tol_cvec* end);
// Orders the two pieces so that the first is the one marched.
void coi__choose_master(tol_bounded_curve* first, tol_bounded_curve* second);

// The smallest ball holding the balls (a, ra) and (b, rb).
void coi__enclosing_ball(vector* centre, double* radius, vector a, double ra, vector b, double rb);

// Marches the master piece against the slave piece (curve mode, `slave`
// set) or the surface (surface mode, under `surface_tol`): true when every
// marched point lay on the slave and the march reached the far end ball.
bool coi__march_compare(const tol_cvec* start, const tol_cvec* end, double mid_tol, const tol_bounded_curve* slave,
                        node* surface, double surface_tol, bool fall_back, bool opposite, bool merge_balls);

// An entity for the separation check: kind 0 a curve, 1 a bounded curve,
// 2 a surface, with its tolerance.
struct coi_entity {
    int kind;
    node* curve;
    const tol_bounded_curve* piece;
    node* surface;
    double tol;
};

// The point relaxed onto the entity; false (out null) when that fails or
// the kind is unknown (mild report).
bool relax_to_entity(vector* out, vector point, const coi_entity& entity);

// Samples the piece at twenty parameters against the entity: true when it
// decided, `verdict` true when the piece lies on it.
bool check_separation(bool* verdict, const tol_cvec* start, const tol_cvec* end, double mid_tol,
                      const coi_entity& entity);

// ===========================================================================
// Coincidence of two surfaces (coi_surfaces.cpp, coi_pe_surfaces.cpp).
// ===========================================================================

// Whether two whole surfaces are the same point set at the calling thread's
// `RES_linear`: 0 coincident with the same orientation (the same node, even
// null, included), 1 with opposite orientations, 2 undecided (also pairs
// not handled; an unrecognised surface is a mild report), 3 not
// coincident, 4 the test failed (an evaluation, an unrecognised internal
// PE kind, or defining geometry nested deeper than
// `QSU_geometry_depth_limit`). Nothing is written or kept.
int COI_surface_surface(node* first, node* second);

// The coincidence option byte: answers it, after setting it to `value` (0
// or 1) when `set` is true. While it is set the surface/surface test may
// skip a further check of the two surfaces; the test as built here makes
// no such check, so the byte only holds its value. The module's start sets
// it to 0 at every session start.
int COI_surface_option(bool set, int value);

// Whether one composite's patch mesh is, patch for patch within
// `RES_linear`, part of the other's: `which` is 1 when the second's mesh
// was looked for in the first's, 2 the other way, written once the larger
// mesh is chosen and untouched when the orders or sizes do not compare.
// Both composites need their whole-patch grids; a missing or short patch
// answers false.
bool COI_cps_meshes_match(int* which, node* first, node* second);

// Two PE surfaces in their natural orientations (null tolerance:
// `RES_linear`): codes as `COI_surface_surface`; an unrecognised internal
// kind is a mild report and 4, data too short for its kind 2.
int COI__pe_surf_pe_surf(node* first, node* second, double tolerance);

// A PE surface against a surface of another kind: 3 when a patch of its
// approximation cannot meet the other surface, else 2.
int coi__pe_surf_other(node* pe, node* other, double tolerance);

// ---------------------------------------------------------------------------
// Point, segment, line and box clash tests (coi_boxes.cpp). A null tolerance
// means the calling thread's `RES_linear`; a box grown by a distance has
// every low bound lowered and every high bound raised by it. An answer of 2
// (apart) is exact; 1 (may meet) only says the test could not exclude a
// meeting. None allocates or raises an error of its own.
// ---------------------------------------------------------------------------

// True when the point lies in the box grown by the tolerance (a coordinate
// exactly the tolerance beyond a bound is inside); false for a null box.
bool COI_pvec_in_box(vector point, box b, double tolerance);

// The box of the segment from `first` to `second`, thickened by `radius`,
// against the box grown by the tolerance: 2 apart, 1 may overlap.
int COI_boxes_clash(vector first, vector second, double radius, box b, double tolerance);

// The segment thickened by `radius` against the box: the line test first,
// then `COI_boxes_clash`; 2 apart, 1 may meet.
int COI_segment_box_clash(vector first, vector second, double radius, box b, double tolerance);

// The infinite line through `root` along the unit `direction`, thickened by
// `radius`, against the box within `RES_linear`: 0 it meets the box, 2 it
// misses.
int COI_line_box_clash(vector root, vector direction, double radius, box b);

// A LINE curve as `COI_line_box_clash` with radius 0 (0 or 2); 1 for any
// other curve or none. The tolerance does not enter the test.
int COI_curve_box_clash(node* curve, box b, double tolerance);

// Whether the surface can pass through the box (within `RES_linear`; the
// tolerance does not enter the test): 1 it may, 2 it cannot, 5 the test
// failed. Mild reports for PARASURF, CPS and unknown kinds; errors of the
// services called pass through.
int COI_surface_box(node* surface, box b, double tolerance);

// ---------------------------------------------------------------------------
// Coincidence of a point with a curve or a piece of one
// (coi_pvecs_curves.cpp). A null tolerance means `RES_linear`; the tolerance
// is the thread's `RES_linear` while the test runs and the caller's value is
// back on every way out, an unwinding error included. A point is within
// tolerance of another when, after coordinate differences below 1e-18 are
// set to zero, the squared distance is at most the squared tolerance.
// ---------------------------------------------------------------------------

// True when the point lies on the curve within the tolerance, with `out`
// the point on the curve (a circle leaves its parameter null); false with
// the null cvec otherwise, for a tolerance that is not positive, or for a
// curve kind with no test (mild report). A missing chart of an intersection
// curve is a severe report, which unwinds.
bool COI_pvec_curve(cvec* out, vector point, node* curve, double tolerance);


// ---------------------------------------------------------------------------
// Coincidence of a point with a surface (coi_pvecs_surfaces.cpp), within
// the calling thread's `RES_linear`.
// ---------------------------------------------------------------------------

// True when the point lies on the surface, with `out` the surface, a point
// on it and, where the method finds them, its parameters (null otherwise);
// false with the null svec. An unknown kind is a mild report and false.
bool COI_pvec_surface(svec* out, vector point, node* surface);

// Whether the svec lies in the valid part of its surface's parameter space
// (only blends and offsets of blends can fail); an unknown kind is a mild
// report and true.
bool COI_svec_valid_region(svec* s);

// ---------------------------------------------------------------------------
// Approximate point tests (coi_approximate_tests.cpp): the exact tests to a
// tolerance the caller chooses, with the option to coerce the answer onto
// the geometry with its parameters. A coercion that fails is a warning,
// leaves the null record and answers false. The caller's `RES_linear` is
// back on every way out.
// ---------------------------------------------------------------------------

// `COI_pvec_curve`, then with `coerce` the point evaluated at the found
// parameter (or relaxed onto the curve when the parameter is null).
bool COI_pvec_curve_apprx(cvec* out, vector point, node* curve, double tolerance, bool coerce);

// The point at either end (a copy of that cvec), else the coerced curve
// test and whether the result lies on the piece from `start` to `end`.
bool COI_pvec_cvecs_apprx(cvec* out, vector point, const cvec* start, const cvec* end, double tolerance);

// `COI_pvec_surface` to the tolerance; false at once, `out` untouched, for a
// tolerance that is not positive (the null double included). With `coerce`
// the svec is completed with its parameters and a point on the surface.
bool COI_pvec_surface_apprx(svec* out, vector point, node* surface, double tolerance, bool coerce);

// ---------------------------------------------------------------------------
// Points against boxes and pieces of curves (coi_point_tests.cpp)
// ---------------------------------------------------------------------------


// True when the point lies on the piece of the start cvec's curve from
// `start` to `end` within the tolerance (null: `RES_linear`), with the cvec
// at that point in `out` (an end's cvec when the point meets that end).
bool COI_pvec_cvecs(cvec* out, vector point, const cvec* start, const cvec* end, double tolerance);

// ===========================================================================
// Coincidence of two curves (coi_curves.cpp) and of a curve with a surface
// (coi_curves_surfaces.cpp, coi_gen_curve_surface.cpp,
// coi_curves_cylinders.cpp, coi_pe_curves_surfaces.cpp). Codes: 0 coincident with the same direction
// or sense, 1 with opposite ones, 2 not decided, 3 not coincident, 4
// failure. Callers take 0 and 1 as coincident.
// ===========================================================================

// Whether the two whole curves are the same point set within the tolerance
// (null: `RES_linear`), and whether they run the same way. Mild reports
// (which return) for old-style and unrecognised curves.
int COI_curve_curve(node* curve_1, node* curve_2, double tolerance);

// Whether a representative point of the more complex curve lies on the
// simpler one within the tolerance; false after a mild report for a curve
// kind with no representative point.
bool test_mid_cvec(node* curve_1, node* curve_2, double tolerance);

// Two open curves of different kinds: 2 when two of their ends meet or lie
// on the other curve, else 3; 4 for a kind whose ends cannot be had.
int limited_limited(node* curve_1, node* curve_2, double tolerance);

// Two PE curves, by their definitions and then their segment trees.
int coi__pe_pe_curve(node* pe_1, node* pe_2, double tolerance);

// Whether the whole curve lies in the surface at the thread's
// `RES_linear`, by the pair of node types; `partial` is set when the answer
// 0 holds for part of the curve only. With `quick` the general sampling
// test is not run (2 instead).
int COI_curve_surface(unsigned char* partial, node* curve, node* surface, bool quick);

// The case routines that `COI_curve_surface` chooses. Each answers a code
// above; the null tolerance means `RES_linear`.
int COI__line_plane(node* curve, node* surface, double tolerance);
int COI__circle_plane(node* curve, node* surface, double tolerance);
int COI__ellipse_plane(node* curve, node* surface, double tolerance);

// The general sampling test: the curve at a third, two thirds and the end
// of its parameter range (an unbounded end replaced by a tenth of the
// modelling size) against the surface: 3 at the first sample off it, else
// 2; 2 at once for a surface that may have tangent discontinuities.
int COI__gen_curve_surface(node* curve, node* surface);
int COI__int_plane(node* curve, node* surface, double tolerance);
int COI__b_curve_plane(node* curve, node* surface, double tolerance);
int COI__b_curve_b_surface(node* curve, node* surface, bool quick, double tolerance);
int COI__line_cylinder(node* curve, node* surface, double tolerance);
int COI__circle_cylinder(node* curve, node* surface, double tolerance);
int COI__ellipse_cylinder(node* curve, node* surface, double tolerance);
int COI__line_cone(node* curve, node* surface, double tolerance);
int COI__circle_cone(node* curve, node* surface, double tolerance);
int COI__ellipse_cone(node* curve, node* surface, double tolerance);
int COI__circle_sphere(node* curve, node* surface, double tolerance);
int COI__circle_torus(node* curve, node* surface, double tolerance);
int COI__circle_blended_edge(node* curve, node* surface, double tolerance);
int COI__line_swept(node* curve, node* surface, double tolerance);
int COI__conic_swept(node* curve, node* surface, double tolerance);
int COI__int_swept(node* curve, node* surface, bool quick, double tolerance);
int COI__line_spun(node* curve, node* surface, bool quick, double tolerance);
int COI__circle_spun(node* curve, node* surface, bool quick, double tolerance);
int COI__ellipse_spun(node* curve, node* surface, bool quick, double tolerance);
int COI__int_spun(node* curve, node* surface, bool quick, double tolerance);
int COI__int_surface(node* curve, node* surface, bool quick, double tolerance);
int COI__silh_surface(node* curve, node* surface, bool quick, double tolerance);
int COI__offset_offset_surf(node* curve, node* surface, bool quick, double tolerance);
int COI__line_offset_swept(node* curve, node* surface, double tolerance);
int COI__circle_offset_spun(node* curve, node* surface, double tolerance);
int COI__circle_b_surface(unsigned char* partial, node* curve, node* surface, double tolerance);
int COI__sp_curve_surface(node* curve, node* surface, double tolerance);
int COI__pe_curve_pe_surf(node* curve, node* surface, double tolerance);
int COI__pe_approx_surface(node* curve, node* surface, double tolerance);
int COI__pe_kind4_plane(node* curve, node* surface, double tolerance);
int COI__pe_kind4_offset(node* curve, node* surface, double tolerance);
int COI__pe_kind5_surface(node* curve, node* surface, double tolerance);

// ===========================================================================
// Clash tests of curves and surfaces (coi_clash_geometry.cpp) and the chart
// walks of intersection curves they use (coi_clash_charts.cpp). Answers: 2
// the two cannot meet (certain), 1 they may meet; 0 only from the
// line/spun-cylinder test, for a line lying on it without ranges. Every
// test works to the calling thread's `RES_linear`; none raises an error of
// its own, and temporary nodes are made in a frame of the test's own,
// cleared before it returns.
// ===========================================================================

// Whether the piece of the start's curve from `start` to `end` can meet the
// surface, within its parameter ranges when both are given with all four
// bounds set.
int COI_clash_curve_surface(cvec* start, cvec* end, node* surface, const interval* u_range,
                            const interval* v_range);

// Whether two curve pieces can meet (a line or an intersection curve against
// an intersection curve; 1 for any other pair).
int COI_clash_curves(cvec* start_1, cvec* end_1, cvec* start_2, cvec* end_2);

// The shared record of a chart walk and its chord tests.
struct coi_clash_record {
    const cvec* other_start;  // the other curve's piece, or the line's cvec
    const cvec* other_end;
    node* surface;            // the plane or cylinder of a surface test
    const interval* u_range;  // the surface's ranges, or null
    const interval* v_range;
    double previous_value;    // the previous chord end's distance or height
    double width;             // allowance of the other curve's chords
    double tolerance;
    int previous_side;        // 10 before the first chord
    int result;               // 2 until a chord may clash
};

// A record for a walk: result 2, previous side 10, tolerance `RES_linear`.
coi_clash_record coi_new_clash_record();

// A chord test: (record, chord start, chord end, allowance) -> 0 go on, 1 a
// clash was found (the record's result is then 1).
using coi_chord_test = int (*)(coi_clash_record* record, vector a, vector b, double allowance);

// Walks the chart of the intersection curve of `start` over the piece, chord
// by chord, each thickened by `width` and the chart's own deviation bound;
// stops at the first chord the test finds may clash. Answers the test's
// last answer; a piece whose span cannot be formed sets the result to 1.
int coi_walk_chart(coi_clash_record* record, cvec* start, cvec* end, double width, coi_chord_test test);

// The first and last chart index strictly inside the piece [s, e] and the
// number of chart points to visit (indices taken modulo the chart's period
// by the caller); false when a parameter is null.
bool coi_chart_span(double s, double e, CHART_s* chart, int closure, double tolerance, int* first, int* last,
                    int* count);

// How far the curve may stray from the chord between two chart hvecs.
double coi_chord_deviation(const hvec& p, const hvec& q);

int coi_chord_line_clash(coi_clash_record* record, vector a, vector b, double allowance);
int coi_chord_chart_clash(coi_clash_record* record, vector a, vector b, double allowance);
int coi_chord_plane_clash(coi_clash_record* record, vector a, vector b, double allowance);
int coi_chord_cylinder_clash(coi_clash_record* record, vector a, vector b, double allowance);

// The piece of a blend's spine that the blend tests walk, from the blend's
// u range (or the whole spine), and the blend's width; false when the spine
// is not an intersection curve. `routine` names the caller's reports.
bool coi_blend_spine_piece(cvec* start, cvec* end, double* width, node* blend, const interval* u_range,
                           const char* routine);

// ---------------------------------------------------------------------------
// Whether two surfaces can meet (coi_clash_geometry.cpp): the offset tests
// of blends, the closed forms by pair of types, then facet approximations
// ---------------------------------------------------------------------------

// Whether the first surface, within its u and v ranges (null: whole), and
// the second within its own can meet inside the box (null: anywhere): 2
// they cannot, 1 they may. Every failure of a test answers 1.
int COI_clash_surface_surface(node* surface_1, const interval* u_range_1, const interval* v_range_1,
                              node* surface_2, const interval* u_range_2, const interval* v_range_2, box b);

// ---------------------------------------------------------------------------
// Hull tests of PE surfaces (coi_pe_hulls.cpp): whether the convex hulls of
// the Bezier patches of two PE surfaces meet
// ---------------------------------------------------------------------------

// The contact of the hulls of two basic patches (orders and dimension of
// each): 2 apart, 3 touching only at one shared corner control point, 0, 1
// and 4 the clash codes of `CNS_hulls_clash` (0 also for more than one
// shared corner).
int COI_patch_hull_contact(node* patch_1, int u_order_1, int v_order_1, int dimension_1, node* patch_2,
                           int u_order_2, int v_order_2, int dimension_2);

// Folds one patch pair's contact code into the running result (which
// starts at 2): 0 and 1 set it and stop, 2 leaves it, 3 makes 2 into 3 and
// anything else into 4, 4 sets 4; any other code is the mild
// "Unrecognised COI hulls return enum" and stops. True to stop.
bool COI_fold_hull_contact(int* running, int pair_code);

// The same for the contact of the two patches: true to stop.
bool COI__test_hulls(int* running, node* patch_1, int u_order_1, int v_order_1, int dimension_1, node* patch_2,
                     int u_order_2, int v_order_2, int dimension_2);

// The folded contact of every pair of basic patches of the two PE
// surfaces' trees: 0 or 1 at the first clashing pair, 2 when all are
// apart, 3 when exactly one pair touches at one corner and the rest are
// apart, 4 otherwise.
int COI_pe_surf_hulls(node* pe_1, node* pe_2);
