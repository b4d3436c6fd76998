// CNS, one part of kernel/construct/cns.h, which includes its parts in order;
// include cns.h, not this header. It holds:
//  - Boundary condition sets, Hermite lofts and the Boolean-sum patch ...
//  - Smoothing a B-surface across its discontinuities (cns_smooth.cpp)
//  - Hole patches: four-sided patches, grids and sectors ...
//  - The cliff contact of a double-chamfer or curvature-continuous side
//  - The vertex blend surface where three blended edges meet ...
#pragma once

// ---------------------------------------------------------------------------
// Boundary condition sets, Hermite lofts and the Boolean-sum patch
// (cns_boolean_sum.cpp)
// ---------------------------------------------------------------------------

// What a new B-surface must match along two opposite sides: `count` rows
// (2, 4 or 6 B-curves of one degree, from the start side to the end side:
// rows k and count - 1 - k are the k-th rows from each side) for
// `continuity` 0 (position), 1 (tangent) or 2 (curvature), and the first-
// and second-derivative scales turning row differences into cross
// derivatives at each side.
struct CNS_boundary_conditions {
    int count;
    B_CURVE_s** rows;
    int continuity;
    double start_scales[2];
    double end_scales[2];
};

// Count 2, 4 or 6 for continuity 0, 1 or 2 (other values give 2 and make
// any loft fail), a row array of the current frame with every row none, and
// null scales.
void CNS__init_boundary_conditions(CNS_boundary_conditions* set, int continuity);
// Deletes each of the `count` rows that is set and frees the array.
void CNS__free_curve_array(int count, B_CURVE_s** rows);
// The control row of the surface as a new temporary B-curve: direction 0
// the vertices (i, index) with the u degree and knots, direction 1 the
// vertices (index, j) with the v ones, stored values copied raw. False when
// the index lies outside the net or the curve maker reports a fault.
bool CNS__b_surface_row_curve(B_CURVE_s** out, B_SURFACE_s* surface, int direction, int index);
// d / h and (d - 1) d / h^2 at each end of the curve of degree d, h its
// first (last) distinct knot span when that end's flag is set, else 1.
void CNS__end_derivative_scales(double start_scales[2], double end_scales[2], const B_CURVE_s* curve,
                                bool use_start_span, bool use_end_span);
// Merges n sorted arrays of distinct knots (equal within the angular
// precision: the largest multiplicity) into new blocks of the current
// frame, dropping knots below `low` or above `high` by more than the
// angular precision (either bound may be null).
bool CNS__merge_knot_vectors(double** out_knots, int** out_mults, int* out_count, const double* const* knots,
                             const int* const* mults, const int* lengths, int n, double low, double high);
// Temporary copies of the n curves with equal knot vectors (their degrees
// unchanged). False after the first failed knot insertion; the copies made
// are left in `out` for the caller to delete.
bool CNS__make_b_curves_compatible(B_CURVE_s** out, B_CURVE_s* const* curves, int n);
// The Hermite loft of a condition set over [e, f]: a temporary B-surface
// through the boundary rows with the cross derivatives the scales give
// (continuity 0 ruled, 1 one cubic span, 2 three cubic spans). Direction 0
// lofts in u (rows run in v), 1 in v. False when the rows disagree, the
// continuity is unknown or the maker returns 10.
bool CNS__loft_boundary_conditions(B_SURFACE_s** out, int count, B_CURVE_s* const* rows, int continuity,
                                   double start_first, double start_second, double end_first, double end_second,
                                   double e, double f, int direction, int vertex_dim, bool make_compatible);
// The transfinite patch L1 + L2 - T1'/2 - T2'/2 of `sets[0]` (sides v =
// start and end, rows in u) and `sets[1]` (sides u = start and end, rows in
// v), in `perm`. 2 made (tensor parts agree, or null tolerance); 3 made,
// the tensor parts differing only inside; 0 failed, or made with the tensor
// parts differing on their boundary.
int CNS__boolean_sum_patch(B_SURFACE_s** out, CNS_boundary_conditions* sets, bool make_compatible, double tolerance,
                           int perm);
// Temporary copies of the n surfaces raised to the largest degrees and
// given equal knots (merged within the bounds, each may be null). False
// after the first failure; the copies made are left in `out`.
bool CNS__make_b_surfaces_compatible(B_SURFACE_s** out, B_SURFACE_s* const* surfaces, int n, double u_low,
                                     double u_high, double v_low, double v_high);
// The weighted sum of the stored values of n compatible surfaces, with the
// first one's degrees, knots and dimension, in `perm`. False when the
// surfaces are not alike or the maker reports a fault.
bool CNS__combine_b_surfaces(B_SURFACE_s** out, int n, B_SURFACE_s* const* surfaces, const double* weights,
                             int perm);
// Compares the control points of two nets: 0 when their counts differ or
// any point on the boundary of the net differs by more than the tolerance,
// 3 when only interior points differ, 2 when none does.
int CNS__compare_b_surface_nets(const B_SURFACE_s* a, const B_SURFACE_s* b, double tolerance);

// ---------------------------------------------------------------------------
// Smoothing a B-surface across its discontinuities (cns_smooth.cpp)
// ---------------------------------------------------------------------------

// Whether a discontinuity of the kind (1 constant u, 2 constant v) of the
// list lies at x within the angular precision.
bool CNS__discontinuity_at(double x, const QSU_discontinuity_t* list, int count, int kind);
// The B-surface with the region replaced by a Boolean-sum patch meeting the
// rest with continuity `v_continuity` across the sides of constant v and
// `u_continuity` across those of constant u, in `perm`. False (nothing
// made) for a node that is not a live B-surface or when a step fails.
bool CNS__replace_b_surface_region(node** out, node* surface, double u_low, double u_high, double v_low,
                                   double v_high, int v_continuity, int u_continuity, int perm);
// A copy of the surface (in `perm`) whose vertices over the region are the
// patch's; both already compatible over the region. False, nothing made,
// when the patch's net does not fit the region's vertices.
bool CNS__paste_b_surface_net(node** out, B_SURFACE_s* surface, B_SURFACE_s* patch, double u_low, double u_high,
                              double v_low, double v_high, int perm);

// ---------------------------------------------------------------------------
// Hole patches: four-sided patches, grids and sectors (cns_patch_hole.cpp)
// ---------------------------------------------------------------------------

// The surfaces of a patch: 1, 4 (2 x 2) or 9 (3 x 3) "B_SURFACE" nodes, the
// cell of u strip f and v strip i at f + (strips in u) i; count 0 and no
// array until a patch is made.
struct CNS_patch_result {
    int count;
    B_SURFACE_s** surfaces;
};

// Fills the hole bounded by four sides (0 v = 0 and 2 v = 1 running in u, 1
// u = 0 and 3 u = 1 running in v; the pieces of sides 1 and 2 run against
// the patch direction) with a B-surface through the boundaries and tangent
// to each side's clamp surface, or a 3 x 3 grid of them when one would
// exceed `vertex_limit` (-32764: none) and splitting is allowed. 0 failed;
// 1 over the limit without split (nothing made); 2 made; 3 made with
// corner or tensor data disagreeing beyond tolerance.
int CNS_patch_hole(CNS_patch_result* result, const double* distance_tolerances, const double* side_tolerances,
                   node* const* clamp_surfaces, const CNS_clamp_piece* boundary_pieces, double angle_scale,
                   int vertex_limit, bool split_allowed, int perm);
// The rows of the surface before, on and after the split line at the knot
// `a` (direction 0: rows in u at v = a; 1: rows in v at u = a) as new
// temporary B-curves, their ends refitted to the sides' boundary and cross
// rows (either may be none), and the derivative scales before and after the
// line. False when `a` is no knot or an evaluation fails.
bool CNS__side_rows_at_split(B_CURVE_s** before, B_CURVE_s** on, B_CURVE_s** after, double* scale_before,
                             double* scale_after, double a, int direction, B_SURFACE_s* surface,
                             B_CURVE_s* first_boundary, B_CURVE_s* second_boundary, B_CURVE_s* first_cross,
                             B_CURVE_s* second_cross);
// Gives the surface knots of full multiplicity (its degree) at the values;
// no more insertions after the first failure.
bool CNS__split_b_surface_knots(B_SURFACE_s* surface, const double* u_values, const double* v_values, int n_u,
                                int n_v);
// The a x b Boolean-sum patches of a grid: cell (f, i) from the u rows 3i
// ... 3i + 3 cut to [u_f, u_f+1] (scales of v strip i, two per strip) and
// the v rows 3f ... 3f + 3 cut to [v_i, v_i+1] (scales of u strip f), at
// out[f + a i]. 2, 3 (a cell gave 3) or 0 (the remaining cells skipped).
int CNS__sub_patch_grid(B_SURFACE_s** out, B_CURVE_s* const* u_rows, B_CURVE_s* const* v_rows, int a, int b,
                        const double* u_parms, const double* v_parms, double tolerance, const double* u_row_scales,
                        const double* v_row_scales, int perm);

// The curves of one fitted side of a surface: its boundary row and the
// curve of its cross-boundary derivative vectors (both none when unfitted).
struct CNS_side_curves {
    B_CURVE_s* boundary;
    B_CURVE_s* derivative;
};
// Fits, for each side of constant v whose clamp has pieces (side 0 at the
// low v, side 1 at the high v), the boundary row against the clamp
// (tolerance t_k, distance tolerance 10 t_k, tangent limit 0.95) and the
// curve of the cross derivatives 3 (P - C) (side 0) or -3 (P - C) (side 1)
// of its boundary and cross rows, in `perm`. False when a v derivative of
// the surface, a fit or a curve fails.
bool CNS__fit_surface_v_sides(CNS_side_curves* side0, CNS_side_curves* side1, CNS_patch_clamp clamp0,
                              CNS_patch_clamp clamp1, node* surface, const double* tolerances, int perm);

// One four-sided sector of a hole patch around a centre, over [0, 1]^2
// with the centre at (0, 0): its Hermite matrix, its first outer side (v =
// 1, running in u) and second (u = 1, running in v) with their clamps,
// tolerances, side records and fitted rows, its initial surface, the
// correction data (Y1, X1, Y2, X2) of its inner sides u = 0 and v = 0, the
// clamp normal at the boundary end of its side u = 0, its vertex estimate,
// whether it is split, and its result.
struct CNS_hole_sector {
    vector G[16];
    CNS_patch_clamp clamps[2];
    double distance_tolerances[2];
    double side_tolerances[2];
    CNS_patch_side sides[2];
    B_CURVE_s* boundary_rows[2];
    B_CURVE_s* cross_rows[2];
    B_SURFACE_s* surface;
    vector side_u0[4];
    vector side_v0[4];
    vector boundary_normal;
    long estimate;
    bool split;
    CNS_patch_result result;
};

// Fills a hole of 2m boundary pieces with m four-sided sectors meeting at
// a central point (first estimate `centre_x`, ...): sector k's first outer
// side is first_pieces[k] on clamp_surfaces[k], its second second_pieces[k
// + 1] on clamp_surfaces[k + 1] (indices modulo m). `results` (m records)
// receive each sector's patch, or its 2 x 2 grid when it would exceed the
// vertex limit and splitting is allowed. 0 failed; 1 over the limit
// without split; 2 made; 3 made with disagreements beyond tolerance.
int CNS_patch_hole_sectors(CNS_patch_result* results, int m, const double* distance_tolerances,
                           const double* side_tolerances, node* const* clamp_surfaces,
                           const CNS_clamp_piece* first_pieces, const CNS_clamp_piece* second_pieces,
                           double angle_scale, bool split_allowed, int vertex_limit, double centre_x,
                           double centre_y, double centre_z, int perm);
// The initial surfaces of all sectors, sharing the central point, its
// tangent plane and their inner sides. 2, 3 (clamp twists or corner data
// disagreeing beyond tolerance) or 0.
int CNS__initial_sector_surfaces(CNS_hole_sector* sectors, int m, vector centre);
// The central point C and vectors U, V of the weighted least-squares fit
// of parabolas from C (derivative cos U + sin V) to each sector's boundary
// end of its side u = 0, set with the ring of centre twists into every
// sector's matrix. False when the system is singular or U or V is short.
bool CNS__sector_centre(CNS_hole_sector* sectors, int m, vector centre, bool weighted);
// The correction data of every inner side from the surfaces of the two
// sectors sharing it. False when an evaluation fails.
bool CNS__match_inner_sides(CNS_hole_sector* sectors, int m);
// The bicubic correction over [0, 1]^2 that adds Y1, the along-side
// derivative Y2, the cross derivative X1 and the twist X2 at the middle of
// the side v = 0 (`along_u`) or u = 0, vanishing at its ends and far side.
bool CNS__inner_side_correction(B_SURFACE_s** out, const vector data[4], bool along_u);

// ---------------------------------------------------------------------------
// The cliff contact of a double-chamfer or curvature-continuous side
// ---------------------------------------------------------------------------

// (cns_cliff_contact.cpp) The section of a blend held on `curve` (a curve
// of `surface`): the section plane passes through `point` at right angles
// to `direction`. `out_point` is where that plane meets the curve (found
// from the curve point nearest `point`), `out_centre` the centre of the
// section's ball of the signed `range` that passes through it and touches
// the surface there (the contact plus `range` times the surface's natural
// normal, turned into the section plane). 2 when found (both outputs set),
// 10 otherwise (outputs unset).
int CNS_vrb_cliff_contact(vector* out_point, vector* out_centre, vector point, vector direction, node* curve,
                          node* surface, double range);

// ---------------------------------------------------------------------------
// The vertex blend surface where three blended edges meet
// (cns_blended_vertex.cpp)
// ---------------------------------------------------------------------------

// The surface closing the corner of three blended edges: a plane when the
// three edge blends are planes, a sphere about the common point of the
// sides' offsets when side 1 is a rolling ball ('R'), or the sphere of a
// degenerate corner (edge blends that are spheres about one centre).
// `*status` 0 with the surface, 1 with null; the one report is "unexpected
// degeneracy" (class 2). `mode` is the new node's permanence. Makes no other
// node: the sides' offsets are deleted on every exit.
node* CNS_blended_vertex(int* status, node* blend_1, node* blend_2, node* blend_3, GDS_blend_side* side_1,
                         GDS_blend_side* side_2, GDS_blend_side* side_3, vector estimate, int mode);
// The common point of three surfaces relaxed from `estimate`; false when
// the relaxation fails.
bool common_offset_point(vector* point, node* first, node* second, node* third, vector estimate);
// The plane through the three contact points of three chamfer planes (each
// side's surface with the other two offsets, relaxed from `centre`), facing
// away from `centre`; `*status` 0 with it, null (status untouched) when a
// point is not found or the points are collinear.
node* three_plane_blend(int* status, node* const offsets[3], GDS_blend_side* const sides[3], vector centre, int mode);
