// COI: coincidence of points and curves with curves and surfaces.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qtp.h"

#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/vec.h"

// COI: whether the tolerant bounded curve lies on the surface within the
// tolerance.
bool COI_bcurve_surface_apprx(const tol_bounded_curve* curve, node* surface, double tolerance, int flag);

// COI: whether two tolerant bounded curves coincide within their
// tolerances: 0 running the same way, 1 running opposite ways, any other
// value when they do not coincide.
int COI_bcurve_bcurve_apprx(const tol_bounded_curve* first, const tol_bounded_curve* second);


// COI: true when the two surfaces are the same surface within the tolerance
// (null: `RES_linear`).
bool COI_duplicate_surface(node* first, node* second, double tolerance);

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

// Whether the stretch of a curve from `start` to `end` lies on the other
// curve: codes as above. (Interim until the approximate bounded-curve
// tests land: raises the "not available yet" failure.)
int COI_cvecs_curve_apprx(const cvec* start, const cvec* end, node* other_curve, double tolerance);
