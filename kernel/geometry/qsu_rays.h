// QSU, one part of kernel/geometry/qsu.h, which includes its parts in order;
// include qsu.h, not this header. It holds:
//  - Parameter properties of PE surfaces (qsu_pe_utils.cpp)
//  - Ray firing at B-surfaces (qsu_fire_b_surface.cpp; the seam, ...
//  - Silhouette field, composite normal boxes, view properties of ...
#pragma once

// ---------------------------------------------------------------------------
// Parameter properties of PE surfaces (qsu_pe_utils.cpp)
// ---------------------------------------------------------------------------
// `QSU_pe_param_props` (declared above) is built: true when the surface
// has its `props`; false, with `props` left null, when the frustrum fails,
// the internal type is unknown (mild interface report "Unknown internal PE
// surface") or the internal geometry is not a surface. The shape test
// raises "PE evaluator failed in shape evaluation." (severe), also with
// `props` left null.

// What `QSU_pe_shape` finds of a PE surface from its 3 x 3 grid of points.
struct QSU_pe_shape_t {
    interval u;
    interval v;
    bool u_periodic;
    bool v_periodic;
    bool u_closed;
    bool v_closed;
    bool u_start_degenerate;
    bool u_end_degenerate;
    bool v_start_degenerate;
    bool v_end_degenerate;
};

// Fills the closure and degeneracy flags of `shape` from the surface's
// points at u, v in {0, 0.5, 1}; returns the v-closed flag. A failed
// evaluation raises "PE evaluator failed in shape evaluation." (severe).
bool QSU_pe_shape(QSU_pe_shape_t* shape, PE_SURF_s* surface);

// ===========================================================================
// Surface services of the intersectors: the offset relation
// (qsu_offset_surfaces.cpp), the local scale at a point
// (qsu_scale_at_svec.cpp, qsu_general_scale_at_svec.cpp), intersection
// conics (qsu_conic_utils.cpp) and finite parameter ranges
// (qsu_box_property.cpp). `QSU_surfaces_offset` and `QSU_scale_at_svec`
// are declared above with their callers' services.
// ===========================================================================

// ------------------------------------------------ offset relation
// The closed forms of `QSU_surfaces_offset` for two cylinders and for two
// cones: true with the offset along the first's oriented normal and the
// reversed flag; false (offset null) when the pair is not offset.
bool QSU__cylinders_offset(double* offset, bool* reversed, node* first, node* second);
bool QSU__cones_offset(double* offset, bool* reversed, node* first, node* second);

// ------------------------------------------------ local scale at a point
// The general scale `scale` at the svec refined over the parameter
// rectangle of half-sizes scale / |dS/du| by scale / |dS/dv| about it by
// the regional scale, at most three shrinking passes; the refined scale.
double QSU__refine_scale_in_region(svec* at, double scale, double u_length, double v_length);
// A half-size that reaches no further than a degenerate natural end: the
// step is the distance from the parameter to the end, the scale that step
// times the own derivative length, the other step the scale over the other
// derivative length.
void QSU__scale_step_to_end(double* step, double* other_step, double* scale, double natural_end, double parameter,
                            double own_length, double other_length);
// out = h (l Q + m R + o S + t T + v U) for 3 x 3 matrices (nine doubles
// row by row). R to U are optional, and the list ends at the first missing
// one; with h = 1, l = 1 and out the same array as Q the terms are added
// into it. Any output may alias any input.
void QSU__matrix_combination(double* out, double h, double l, const double* Q, double m, const double* R, double o,
                             const double* S, double t, const double* T, double v, const double* U);

// ------------------------------------------------ intersection conics
// A conic A s^2 + C t^2 + 2 D s + 2 E t + F = 0 as the symmetric matrix M
// of (s, t, 1), row by row: A = M[0], C = M[4], D = M[2] = M[6], E = M[5] =
// M[7], F = M[8]. Conics built here have M[1] = M[3] = 0.
struct QSU_conic {
    double M[9];
};

// The frame of a conic's coordinates: kind 0 parameters of `surface`
// along the (u, v) directions `uv_axis1` and `uv_axis2` (their model-space
// images in `axis1` and `axis2`); kind 1 lengths along the model-space
// axes `axis1` and `axis2` of a tangent plane (surface null, uv axes null).
struct QSU_conic_frame {
    int kind;
    vector axis1;
    vector axis2;
    node* surface;
    double uv_axis1[2];
    double uv_axis2[2];
};

// The value, gradient and second derivatives (row by row) of a method's
// auxiliary function at the point.
struct QSU_conic_values {
    double value;
    vector gradient;
    double second[9];
};

// One request for an intersection conic, passed by value: the outputs,
// the two surfaces, the common point with its parameters on each, and per
// surface whether a parametric surface's distance data are found from the
// point rather than from the given parameters.
struct QSU_intersection_conic_args {
    QSU_conic* conic;
    QSU_conic_frame* frame;
    QSU_conic_values* values;
    node* surface1;
    node* surface2;
    hvec point;
    bool from_point[2];
};

// The conic approximating the intersection of the two surfaces at the
// point to second order: by the sum and difference of their distance
// fields, or, with a silhouette surface, by the silhouette function on a
// parametric base surface or by sampling the silhouette over the base's
// tangent plane. True when built; outputs may be partly filled otherwise.
// Reports: "Failure to set basis vectors" (class 2), "Couldn't get function
// at $v" (class 5).
bool QSU_intersection_conic(QSU_intersection_conic_args request);

// The class of the conic (0 two crossing lines, 1 ellipse, 2 and 3 a
// hyperbola opening along the second or first axis, 4 a point or nothing,
// 5 parabola, 6 parallel lines, 7 a double line or nothing, 8 a line, 9 no
// quadratic or linear part, 10 refused by the mode: 0 accepts all, 1 only
// conics whose C is not negligible, others neither) and its second code
// (0 C not negligible, 1 C negligible, 2 class 9).
int QSU_classify_conic(int* second_code, const QSU_conic* conic, int mode);

// The centre origin - (D / A) axis1 - (E / C) axis2 when the flag is 0,
// else the null vector.
void QSU_conic_centre(vector* centre, const QSU_conic* conic, int flag, vector origin, vector axis1, vector axis2);

// The two vertices of a hyperbola of class 2 (on the second axis) or 3 (on
// the first), the centre plus and minus the half-axis: true; any other
// class nulls both and answers false.
bool QSU_conic_vertices(vector* first, vector* second, const QSU_conic* conic, int conic_class, vector origin,
                        vector axis1, vector axis2);

// True when C is not negligible and the conic passes within the square
// root of `RES_linear` of its centre.
bool QSU_conic_through_centre(const QSU_conic* conic);

// The eigenvalues and unit directions of [[a, b], [b, c]]: 0 two distinct
// values, the larger magnitude (the negative of equal magnitudes) first;
// 1 no real or equal values (both (a + c) / 2, directions null); 2 the
// roots could not be had.
int QSU__symmetric_2x2_eigen(double* lambda1, double d1[2], double* lambda2, double d2[2], double a, double b,
                             double c);

// ------------------------------------------------ finite parameter ranges
// The surface's natural u and v ranges with each unbounded end replaced so
// that the surface over the rectangle covers the model box; a direction
// whose kind has no rule keeps its ends, with the warning "No code to fix
// u range for $=node" ("... v range ...").
void QSU_finite_uv_range(uvbox* out, node* surface, const box& region);
// Merges the covering interval [low, high] into a natural interval with
// one or two unbounded (null) ends: the overlap of the two; both null when
// they miss each other; with both ends unbounded the covering interval
// held within ten times the modelling size.
void QSU__merge_fixed_range(interval* range, double low, double high);

// ---------------------------------------------------------------------------
// Ray firing at B-surfaces (qsu_fire_b_surface.cpp; the seam, bound and
// winding operations on the 2-D patch in qsu_fire_b_surface_seams.cpp)
//
// The control net is projected onto the plane across the ray, so that a hit
// is a parameter pair where the projected surface passes through the
// origin; the net is clipped by lines through the origin, subdivided when
// clipping stalls, and each converged patch gives a hit polished onto the
// two planes through the ray. Results of the firing: 0 the hit callback
// asked to stop, 1 finished (all hits reported, or none), 2 the callback
// answered 2, 3 failure (the caller then takes its general method).
// ---------------------------------------------------------------------------

// The ray: origin, unit direction and the distances along it it covers.
struct QSU_ray_record {
    vector origin;
    vector direction;
    double start;
    double end;
};

// The ray followed by two unit axes across it: a1 = `MAT_perpendicular` of
// the direction and a2 = direction x a1.
struct QSU_ray_frame {
    QSU_ray_record ray;
    vector a1;
    vector a2;
};

// The options of a firing. `region` (null x.low when unset) bounds the
// wanted hits, grown by `box_tolerance`; `tolerance` is the clipping band's
// half-width; a hit within `start_tolerance` of the ray's start distance is
// at the start (class 1), within `end_tolerance` of its end at the end
// (class 3), between them inside (class 2).
struct QSU_ray_options {
    box region;
    double tolerance;
    double box_tolerance;
    double start_tolerance;
    double end_tolerance;
    bool ignore_side_1;
    bool ignore_side_2;
    bool ignore_touching;
    bool nonconverging_miss;  // a patch that does not converge counts as a miss, not a failure
    bool unsplittable_miss;   // so does a patch that cannot be split
    bool ignore_at_start;
    bool allow_at_end;        // keep hits at the ray's end (class 3)
    int caller_int;
    char caller_byte;
};

// A hit callback: (data, side 0 touching / 1 entering against the normal /
// 2 leaving, class along the ray 1 to 3, kind 1 crossing or 2 touching,
// the surface point, its distance along the ray (point - origin) . d);
// answers 0 stop, 1 go on, 2 stop with result 2.
struct QSU_ray_hit_callback {
    int (*fn)(void* data, int side, int ray_class, int kind, const svec* point, double ray_parameter);
    void* data;
};

// The 2-D patch being clipped. Its arrays sit in one half of `block`
// (counts m = n[0] along u, n[1] along v): the Greville abscissae of u and
// of v, the 2-D points (point (i, j) at 2 (j m + i)), and the per-index
// lowest and highest distances of the last clip; the other half receives
// the next cut. Knot records and blocks are workspace of the current frame,
// released by `QSU__free_ray_patch`.
struct QSU_ray_patch {
    double* block;
    int block_size;    // doubles in the whole block
    int half;          // 0 or 1: the half in use
    BGE_knots knots[2];
    int n[2];
    double* parms[2];
    double* points;
    double* lows;
    double* highs;
    bool seam_tried[2];
    bool periodic[2];   // the surface's direction is periodic
    interval range[2];  // the surface's valid range in each direction
    double tolerance;
    bool rational;
    bool reversed;
};

// Fires the ray at the B-surface: 0 to 3 as above. Answers 3 without firing
// for NURBS data the firing cannot read soundly (refused by
// `BGE_check_nurbs_surf`, a degree below 1, an interior multiplicity above
// the degree, a vertex dimension other than 3, or 4 when rational).
int QSU_fire_b_surface(const QSU_ray_hit_callback* callback, const QSU_ray_record* ray, node* surface,
                       const QSU_ray_options* options);

// Hands a hit to the caller's callback unless the options drop it: side 1
// or side 2 when ignored, a point outside the options' box, a point before
// the ray's start or beyond its end, class 1 when hits at the start are
// ignored, class 3 unless allowed. A dropped hit answers 1, else the
// callback's answer.
int QSU_record_ray_hit(const QSU_ray_hit_callback* callback, int side, int kind, int one, const svec* hit,
                       node* surface, const QSU_ray_options* options, const QSU_ray_record* ray);

// The recursive core on a prepared patch (knot ranges clamped): 0 to 3.
// `found` receives the converged parameter intervals.
int bspline_2d_rayfire(const QSU_ray_hit_callback* callback, QSU_ray_patch* patch, node* surface, interval* found_u,
                       interval* found_v, const QSU_ray_frame* frame, const QSU_ray_options* options, int direction,
                       bool u_converged, bool v_converged, int depth);

// Patch making, storage, cuts and splits (qsu_fire_b_surface.cpp).
void QSU__ray_frame(QSU_ray_frame* out, const QSU_ray_record* ray);
void QSU__make_ray_patch(QSU_ray_patch* patch, const QSU_ray_frame* frame, node* surface,
                         const QSU_ray_options* options);
// Frees knot records and storage, and resets the counts to -32764.
void QSU__free_ray_patch(QSU_ray_patch* patch);
// Points the arrays at storage for the current counts: a fresh block of two
// halves on first use; on reuse the other half, or a block four times the
// need when the old is below twice it (the old block then goes to
// `*retired`, for the caller to free once it has read the old arrays).
void QSU__ray_patch_arrays(QSU_ray_patch* patch, bool reuse, double** retired);
// Recomputes the Greville abscissae of both directions.
void QSU__ray_patch_greville(QSU_ray_patch* patch);
// True when every control point has coordinate `coordinate` (0 s, 1 t)
// beyond the patch tolerance on one side.
bool QSU__ray_patch_misses(const QSU_ray_patch* patch, int coordinate);
// The unit sum of the two border edges of `direction`; false (both null)
// when that sum is not longer than the patch tolerance.
bool QSU__ray_patch_line(double* x, double* y, const QSU_ray_patch* patch, int direction);
bool QSU__ray_patch_converged(int count, const double* lows, const double* highs, double tolerance);
// The interval of `direction` where the hull of each line's distances meets
// the tolerance band: bits 1 (low moved) and 2 (high moved), or 4 empty.
// `converged` tells whether every line's distances kept within ten times
// the tolerance.
int QSU__clip_ray_patch(interval* out, QSU_ray_patch* patch, int direction, int n_lines, const double* xs,
                        const double* ys, bool* converged);
// Cuts `direction` at parameter t (null: at distinct knot `index`; else t
// lies in the span starting there) by knot insertion. side 1 keeps the part
// below the cut, 0 the part above; `second`, when given, receives the
// other part as a patch of its own.
void QSU__ray_patch_insert_knot(QSU_ray_patch* second, QSU_ray_patch* patch, int direction, double t, int index,
                                int side);
// A deep copy (fresh knot records and storage).
void QSU__copy_ray_patch(QSU_ray_patch* out, const QSU_ray_patch* patch);
// Splits at the middle interior distinct knot of `direction` into two new
// patches (the first below the knot); false when there is none.
bool QSU__split_patch_at_knot(QSU_ray_patch* first, QSU_ray_patch* second, const QSU_ray_patch* patch, int direction);
// Splits at the middle of knots first ... last (first NULL_INT: from the
// first knot); false when that range is empty.
bool QSU__split_patch_at_parm(QSU_ray_patch* first, QSU_ray_patch* second, const QSU_ray_patch* patch, int direction,
                              int first_index, int last_index);
// The surface point at (u, v) relaxed onto the two planes through the ray:
// false when evaluation or relaxation fails. Both planes are deleted on
// every exit.
bool QSU__refine_ray_hit(svec* out, node* surface, double u, double v, const QSU_ray_record* ray);

// Seams, bounds and winding (qsu_fire_b_surface_seams.cpp).
// Per row (row-wise: per v index) or per column, the lowest and highest
// a x + b y of its control points.
void QSU__rf_projection_bounds(double* lows, double* highs, const QSU_ray_patch* patch, bool row_wise, double a,
                               double b);
// Whether the line of control points at `index` of `direction` (a column
// for u, a row for v) may pass through the origin.
bool QSU__rf_boundary_hits(const QSU_ray_patch* patch, int direction, int index);
// The same for the iso-line of `direction` at that fraction of distinct
// span `span`.
bool QSU__rf_iso_line_hits(const QSU_ray_patch* patch, int direction, int span, double fraction);
// Open a periodic direction at an interior knot (or at a sampled iso-line
// of spans first ... last) whose iso-line misses the origin: `first`
// receives the part above the cut, `second` the part below, ready for
// `QSU__rf_move_seam`; false (seam-tried byte set) when none served.
bool QSU__rf_open_at_knot(QSU_ray_patch* first, QSU_ray_patch* second, QSU_ray_patch* patch, int direction);
bool QSU__rf_open_at_sample(QSU_ray_patch* first, QSU_ray_patch* second, QSU_ray_patch* patch, int direction,
                            int first_span, int last_span);
// `result` becomes `first` followed by `second` along `direction` (sharing
// its first line with `first`'s last); both inputs are freed. `result` may
// be one of them.
void QSU__rf_join(QSU_ray_patch* result, QSU_ray_patch* first, QSU_ray_patch* second, int direction);
// Shifts `second` to start where `first` ends, then joins.
void QSU__rf_move_seam(QSU_ray_patch* result, QSU_ray_patch* first, QSU_ray_patch* second, int direction);
// Cuts `direction` to its valid knot range.
void QSU__rf_trim(QSU_ray_patch* patch, int direction);
// Turns of the border polygon about the origin: 1, 0 or -1, negated for a
// reversed surface.
int QSU__rf_winding(const QSU_ray_patch* patch);
// True when both ends of `direction` are cut ends (codes 4 or 5).
bool QSU__rf_ends_settled(const QSU_ray_patch* patch, int direction);
// Opens the periodic direction(s) at a seam the ray does not cross, then
// fires: the firing's result, 3 when no seam could be found.
int QSU__rf_fire_one_periodic(const QSU_ray_hit_callback* callback, QSU_ray_patch* patch, node* surface,
                              const QSU_ray_frame* frame, const QSU_ray_options* options, int direction);
int QSU__rf_fire_both_periodic(const QSU_ray_hit_callback* callback, QSU_ray_patch* patch, node* surface,
                               const QSU_ray_frame* frame, const QSU_ray_options* options);

// ----------------------------------------------------------------------
// Silhouette field, composite normal boxes, view properties of surfaces.
// ----------------------------------------------------------------------

// The box of normal directions at a singular point on a collapsed side of
// a PARASURF or a CPS (the fan of the control points next to the side
// around the point); a null box when the point has no parameters or the
// side's patches cannot be read.
void QSU__parasurf_normal_at_sing(box* out, PARASURF_s* surface, svec* point);
void QSU__cps_normal_at_sing(box* out, CPS_s* surface, svec* point);

// A view: `vec` is the view direction (from the viewer into the scene)
// when `from_infinity` is set, the eye point otherwise.
struct QSU_view_t {
    unsigned char from_infinity;
    vector vec;
};

// View codes of `QSU_view`.
inline constexpr int QSU_view_front = 0;   // the oriented normal faces the viewer over the region
inline constexpr int QSU_view_back = 1;    // it faces away over the region
inline constexpr int QSU_view_edge_on = 2; // the region is seen edge-on
inline constexpr int QSU_view_mixed = 3;   // some of each, or undecided

// How the part of the surface inside `region` presents itself to the view.
int QSU_view(node* surface, const box& region, const QSU_view_t& view);

// Whether a surface of this kind can hide parts of itself.
bool QSU_self_obscuring(node* surface);
