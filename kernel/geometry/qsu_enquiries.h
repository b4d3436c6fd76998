// QSU, one part of kernel/geometry/qsu.h, which includes its parts in order;
// include qsu.h, not this header. It holds:
//  - Walks over Bezier patch trees (qsu_patch_tree_utils.cpp)
//  - Field of parametric surfaces at a known foot ...
//  - Intersection curves of two surfaces (qsu_intersection_derivs.cpp)
//  - Surface boxes, Bezier patch measures and the plane enquiry ...
//  - Analytic distance (qsu_analytic_distance.cpp): the points of ...
//  - Extremes along a direction (qsu_extremes.cpp, ...
//  - Nearest points of circles (qsu_analytic_distance.cpp)
//  - Scales, normals and blend fields used by the general ...
//  - Normals with evaluation, and singular points (asked for by ...
//  - Global and regional scales (asked for by the faceter)
#pragma once

// ---------------------------------------------------------------------------
// Walks over Bezier patch trees (qsu_patch_tree_utils.cpp)
// ---------------------------------------------------------------------------
// A SUPER_PATCH splits its box at `split` in u ('U') or v (any other
// letter): `first` takes the low side, `last` the high side. Trees deeper
// than `QSU_patch_tree_depth_limit` levels are corrupt: the walks report
// (class 2) and answer 0, the descent answers no leaf.
inline constexpr int QSU_patch_tree_depth_limit = 100;

// Calls the callback on every leaf, depth first, low side first: 0 stopped
// by a 0 answer (or a bad answer, reported), 1 every leaf visited, 2
// stopped by a 2 answer; an answer 3 counts as 1.
int QSU_all_basic_patches_do(node* tree, int int1, int int2, int int3, double u_low, double u_high, double v_low,
                             double v_high, QSU_patch_fn callback, void* data);

// The same on every node, inner nodes first; an answer 3 skips the node's
// children.
int QSU_all_patches_do(node* tree, int int1, int int2, int int3, double u_low, double u_high, double v_low,
                       double v_high, QSU_patch_fn callback, void* data);

// The same on the leaves along one side of the tree's box: the low side
// (`high_side` false) or the high side of direction `direction` ('U' or
// 'V').
int QSU_all_bdry_basic_patches_do(node* tree, int int1, int int2, int int3, double u_low, double u_high,
                                  double v_low, double v_high, char direction, bool high_side,
                                  QSU_patch_fn callback, void* data);

// The leaf holding (u, v) (a value on a split goes to the high side), with
// (u, v) mapped into its unit square and its u and v intervals; null for a
// tree deeper than the limit (reported).
node* QSU_patch_at_parms(double* local_u, double* local_v, interval* u_range, interval* v_range, double u_low,
                         double u_high, double v_low, double v_high, node* tree, double u, double v);

// The tree's corner control point at (u end, v end), each 0 or 1, with the
// weight divided out when the vertex dimension is above 3; false (point
// null) for a tree deeper than the limit or a leaf too short to hold it.
bool QSU_patch_tree_corner(vector* point, node* tree, int u_end, int v_end, int vertex_dimension, int u_order,
                           int v_order);

// ---------------------------------------------------------------------------
// Field of parametric surfaces at a known foot (qsu_parametric_field.cpp)
// ---------------------------------------------------------------------------

// The signed distance of the svec's point from its surface measured from
// the foot at the svec's (u, v), with gradient (order 1) and Hessian (order
// 2, nine doubles; may be null below order 2), the sense applied. A null
// point stands for the foot, which is written into it. 0 to 2 the order
// reached (0 at an isolated singular foot, at most 1 at a degenerate one),
// 3 failure (a failed evaluation is reported).
int QSU_para_svec_dist(double* distance, vector* gradient, double* hessian, svec* s, int order);

// The same from a triangular derivative array of side n already evaluated
// at the svec's (u, v), without the sense.
int QSU__svec_dist_from_derivs(double* distance, vector* gradient, double* hessian, svec* s, const vector* derivs,
                               int n, int order);

// ---------------------------------------------------------------------------
// Intersection curves of two surfaces (qsu_intersection_derivs.cpp)
// ---------------------------------------------------------------------------

// A field already evaluated at a point, handed to the blend-boundary and
// silhouette fields so that they need not evaluate it again: whether the
// value is an exact distance, the value, gradient, nine second derivatives
// and the order reached.
struct QSU_field_cache_t {
    char exact;
    double value;
    vector gradient;
    double second[9];
    int order;
};

// The unit tangent of the intersection of two surfaces at a point given on
// each (order 1) and its curvature vector (order 2; the output untouched
// and may be null at order 1): 0 found; 1 not defined (a normal too short,
// the surfaces touching, an overflow guard); 2 failure (a field or
// evaluation not had, a silhouette asked for curvature). Both outputs null
// unless 0.
int QSU_intersection_derivs(vector* tangent, vector* curvature, svec* first_svec, svec* second_svec, int order);

// ---------------------------------------------------------------------------
// Surface boxes, Bezier patch measures and the plane enquiry that the
// point tests and the plane of a curve call (qsu_plane_of_surface.cpp).
// ---------------------------------------------------------------------------




// 1 for a planar surface (kind 2, two unit directions spanning the plane),
// 0 when one family of isoparameter lines runs straight along `first`
// (kind 0 or 1 by the parameter along it), 2 otherwise (kind 3).
int QSU_plane_of_surface(vector* first, vector* second, int* kind, node* surface);

// ---------------------------------------------------------------------------
// Analytic distance (qsu_analytic_distance.cpp): the points of a plane,
// cylinder, cone, sphere or torus where the distance from a point is
// stationary.
// ---------------------------------------------------------------------------

// A caller-owned list of new svecs (work memory, u and v null) with tags:
// the dimension of the family of equally good points an entry stands for
// (0 a point, 1 a circle, 2 the whole surface); singular entries tag 0.
// Room: one entry in a minima or maxima list, two in a singular list.
struct QSU_analytic_list {
    int count;
    svec* entries[2];
    int tags[2];
};

// Fills the lists given (any may be null, each count set to 0 first): the
// feet of perpendiculars where the distance is least and greatest, and the
// apexes that are local minima and maxima. 0 for the analytic kinds; 1 for
// any other, reported (class 4, "*** Surface not analytic ***").
int QSU_analytic_distance(QSU_analytic_list* minima, QSU_analytic_list* maxima, QSU_analytic_list* singular_minima,
                          QSU_analytic_list* singular_maxima, vector point, node* surface);

// ---------------------------------------------------------------------------
// Extremes along a direction (qsu_extremes.cpp, qsu_b_surf_extremes.cpp):
// where a surface is highest along a unit direction d, the height of P
// being P . d.
// ---------------------------------------------------------------------------

// One extreme: a curve every point of which is extreme (a LINE, a CIRCLE
// or a moved copy of a spine), or one extreme point. Nodes after the
// caller's first live in work memory.
struct QSU_extreme_t {
    node* curve;
    ::svec* svec;
    unsigned char flag;
    QSU_extreme_t* next;
};

// Result codes of the extreme enquiries.
inline constexpr int QSU_extremes_listed = 0;
inline constexpr int QSU_extremes_unbounded = 1;
inline constexpr int QSU_extremes_level = 2;  // the surface is flat across d; one svec listed
inline constexpr int QSU_extremes_none = 3;
inline constexpr int QSU_extremes_no_answer = 4;

// Lists the extremes of the surface (null: the hint's) along d from the
// caller's first node on, which is cleared first. The hint (may be null)
// gives a representative point or a start; `level` (null for none) drops
// extremes of evaluator-defined surfaces not above it. Codes as above.
int QSU_surface_extremes_along(QSU_extreme_t* first, vector d, svec* hint, node* surface, double level);

// The B-surface and evaluator-defined cases: 0 listed, else 3 (4 when a
// B-surface refinement failed).
int QSU__b_surf_extreme(QSU_extreme_t* first, vector d, B_SURFACE_s* surface);
int QSU__pe_surf_extreme(QSU_extreme_t* first, vector d, PE_SURF_s* surface, double level);

// Chains a new node holding the svec or curve behind `last`; the new node.
QSU_extreme_t* QSU__append_extreme_node(QSU_extreme_t* last, svec* point, node* curve);



// ---------------------------------------------------------------------------
// Nearest points of circles (qsu_analytic_distance.cpp)
// ---------------------------------------------------------------------------

struct cvec;

// Projects the point into the circle's plane: false when the projection
// lies within `tolerance` of the centre (every circle point equally near);
// else true with the nearest and farthest circle points.
bool QSU__circle_near_far_pvecs(vector* nearest, vector* farthest, vector point, const CIRCLE_s* circle,
                                double tolerance);

// The foot of the perpendicular from the point on the piece of the start
// cvec's circle from `start` to `end`. `type` 0: the nearest circle point,
// or failing that the farthest, lies on the piece (the cvec holds it with a
// null parameter); 3: neither does (the farthest point's cvec); 2: the point
// projects onto the centre and the middle of the piece is answered.
cvec* QSU__bounded_circle_foot(cvec* out, int* type, vector point, const cvec* start, const cvec* end,
                               double tolerance);

// ---------------------------------------------------------------------------
// Scales, normals and blend fields used by the general relaxation solver
// (qsu_surface_enquiry.cpp)
// ---------------------------------------------------------------------------

// The surface's global parameter scales: model length per unit of u and of v.
void QSU_parameter_scale(double* u_scale, double* v_scale, node* surface);


// The signed distance of p from underlying surface `side` of a blended
// edge: answers as `QSU_distance`.
int QSU_blend_underlying_distance(char* exact, double* distance, vector* gradient, double* second, node* blend,
                                  int side, vector p, int order, double offset);

// The field direction of a blend at a point of a parametric surface and its
// derivative matrix: 0 to 4.
int QSU_parametric_field(vector* direction, double* matrix, svec* s, vector p, int order);

// ---------------------------------------------------------------------------
// Normals with evaluation, and singular points (asked for by the faceter)
// ---------------------------------------------------------------------------

// Evaluates the surface at (u, v) into `out` and `derivatives` (as
// `QSU_svec_at_parms`, its status in `status`) and finds the unit normal
// there: `normal_status` 0 found, 1 singular point (the normal null or a
// pseudo normal), 2 failure. True when the point was evaluated.
bool QSU_normal_derivatives(int* status, svec* out, vector* derivatives, int* normal_status, vector* normal,
                            int n_u, int n_v, double u, double v, node* surface, bool triangular, bool complete);

// Whether the point is special on its surface: 0 not; 1 a singular point; 2
// a degeneracy where the surface is smooth; 4 where two poles meet.
int QSU_svec_is_singular(const svec* point);

// ---------------------------------------------------------------------------
// Global and regional scales (asked for by the faceter)
// ---------------------------------------------------------------------------

// The surface's global scale (its smallest radius of curvature where its
// kind has one); null for kinds without one.
double QSU_global_scale(node* surface);
// The curve's global scale; null for kinds without one.
double QSU_curve_global_scale(node* curve);
// The surface's curvature scale within a model-space box into `scale`
// (qsu_scale_in_box.cpp): 0 valid for the box; 1 the box reaches a
// singular point (scale 0); 2 failure.
int QSU_scale_in_box(double* scale, node* surface, const box& region);


// ===========================================================================
// Surface region records, analytic region frames and region boxes
// (qsu_box_property.cpp)
// ===========================================================================

struct nabx;

// A region of an analytic surface as a parallelepiped: the points origin +
// s axis[0] + t axis[1] (+ w axis[2]) for s, t, w in the three ranges;
// kind 2 is flat (axis[2] and range[2] unset), kind 3 solid.
struct QSU_region_frame {
    vector axis[3];
    interval range[3];
    vector origin;
    int kind;
};

// A new record in work memory (`DS_alloc`), initialised; and its release
// with its extracted data.
QSU_region* QSU_create_region();
void QSU_delete_region(QSU_region* region);

// The frame of the surface over the region u by v (angle intervals may be
// given either way round).
void QSU_plane_region_frame(QSU_region_frame* frame, const PLANE_s* plane, interval u, interval v);
void QSU_cylinder_region_frame(QSU_region_frame* frame, const CYLINDER_s* cylinder, interval u, interval v);
void QSU_cone_region_frame(QSU_region_frame* frame, const CONE_s* cone, interval u, interval v);
void QSU_sphere_region_frame(QSU_region_frame* frame, const SPHERE_s* sphere, interval u, interval v);
void QSU_torus_region_frame(QSU_region_frame* frame, const TORUS_s* torus, interval u, interval v);
// The box of the frame's four (kind 2) or eight (kind 3) corners.
box QSU__region_frame_box(const QSU_region_frame* frame);

// The box of the spun surface over the region: 0, or 2 (box untouched)
// when the u interval is null or the profile piece has no box.
int QSU__spun_reg_box(box* out, SPUN_SURF_s* spun, interval u, interval v);
// The exact cases (a single angle, a single profile parameter, a line
// profile): true with the box.
bool QSU__spun_reg_box_special(box* out, SPUN_SURF_s* spun, interval u, interval v);
// The profile piece's box at angle v.low, its corners swept about the
// axis: true with the box.
bool QSU__spun_reg_box_by_corners(box* out, SPUN_SURF_s* spun, interval u, interval v);
// Grows the box (of the profile piece at angle v_low) by the arcs its
// corners sweep through the angle v_high - v_low about the axis; true.
bool QSU__sweep_box_about_axis(box* out, const SPUN_SURF_s* spun, double v_low, double v_high);
// Up to eight points standing for the box: its two corners, four or eight
// by the number of axes wider than `RES_linear`, or its mid point.
void QSU__box_corner_points(vector* points, int* count, const box& b);
// Grows the box by each point turned through the angle w about the axis
// (root, unit direction), ends and per-coordinate extremes of its arc.
void QSU__revolve_points_box(box* out, const vector* points, int count, vector root, vector axis, double w);
// Grows the box by the per-coordinate extremes of the arc centre + rho
// (cos t e1 + sin t e2), t in [0, w], that lie on it.
void QSU__arc_extremes_box(box* out, const double* axis_squares, double rho, double w, vector centre, vector e1,
                           vector e2, vector start);

// The walk callback that unites the boxes of the basic patches meeting the
// region of its context (a patch_box_context); always 1.
int QSU__pe_patch_box_cb(node* patch, double u_low, double u_high, double v_low, double v_high, int int1, int int2,
                         int int3, void* data);

// The region box of a B-surface: regions inside the natural ranges boxed
// directly, crossing ones split, ones beyond a boundary extrapolated. 0 or
// 2; a crossing region that fits no split is a mild report and 2.
int b_surface_boxing(box* out, QSU_region* region, B_SURFACE_s* surface, interval u, interval v, int span_flag);
// Places the region against the natural ranges of `space` (moving periodic
// ends by whole periods, snapping ends within the angular precision) and
// writes the side of each end (-1 below, 0 inside, 1 above): true when all
// four are 0.
bool QSU_b_surf_region_sides(int u_sides[2], int v_sides[2], interval* u, interval* v,
                             const QSU_p_space_class* space);
// The box of a region inside the natural ranges: from the control vertices
// of its spans (span flag), one point, an iso-curve, or the extraction
// cached in the record. 0 or 2.
int QSU__b_surf_reg_box(box* out, QSU_region* region, B_SURFACE_s* surface, interval u, interval v, int span_flag);
// Grows the (null) box by points extrapolated linearly from the net of the
// region clipped to the natural ranges, for a region wholly beyond a
// boundary in u or v. 0, or 2 when extraction fails.
int QSU__b_surf_extension_box(box* out, QSU_region* region, B_SURFACE_s* surface, interval u, interval v,
                              const int u_sides[2], const int v_sides[2], const QSU_p_space_class* space);
// A control vertex of `dimension` doubles as a Cartesian point and weight.
void QSU__vertex_point_weight(vector* point, double* weight, const double* vertex, int dimension, bool rational);

// The box of the region in axes of the surface's own, by node type: 0
// found, 2 none; an unknown type is a mild report, 2 and an empty nabx.
int QSU_reg_non_aligned_box(nabx* out, node* surface, interval u, interval v);

// Boxes in own axes by surface kind: 0 made, 2 failed (qsu_nabx_surfaces.cpp).
int QSU__reg_nabx_plane(nabx* out, node* surface, interval u, interval v);
int QSU__reg_nabx_cylinder(nabx* out, node* surface, interval u, interval v);
int QSU__reg_nabx_cone(nabx* out, node* surface, interval u, interval v);
int QSU__reg_nabx_sphere(nabx* out, node* surface, interval u, interval v);
int QSU__reg_nabx_torus(nabx* out, node* surface, interval u, interval v);
int QSU__reg_nabx_swept(nabx* out, node* surface, interval u, interval v);
int QSU__reg_nabx_spun(nabx* out, node* surface, interval u, interval v);
int QSU__reg_nabx_blend(nabx* out, node* surface, interval u, interval v);
int QSU__reg_nabx_offset(nabx* out, node* surface, interval u, interval v);
int QSU__reg_nabx_pe(nabx* out, node* surface, interval u, interval v);
// The axes of a B-surface region's own box, and its box in them.
int QSU__bsurf_nabx_axes(nabx* out, node* surface, interval u, interval v);
// The B-surface region's box in the frame given by `out->axis` on entry,
// from the control points of the Bezier patch of each knot span: 0 made; 2
// (nabx unchanged) when the region leaves a non-periodic range, a patch
// cannot be extracted ("B geometry conversion failed", class 2) or every
// span is shorter than `RES_linear`.
int QSU_reg_nabx_bsurf(nabx* out, node* surface, interval u, interval v);

// The toolkit of the boxes in own axes above (qsu_nabx_surfaces.cpp); the
// boxes made hold half-extents (centre +- extent i along axis i).
// The eight corners of the box: corner k takes the minus sign on axis i+1
// when bit i of k is set (corner 0 all plus, corner 7 all minus).
void QSU__nabx_corners(vector corners[8], const nabx* b);
// The corner farthest from the line through `point` along the unit
// `direction`; ties keep the earlier corner.
vector QSU__nabx_farthest_corner(const nabx* b, vector point, vector direction);
// Widens extent interval i to hold the point's projection on axis i.
void QSU__extend_extents(interval extents[3], const vector axes[3], vector point);
// The box in the axes whose centre is the middle of the extents and whose
// half-extents are `factor` times their widths; its kind counts the
// half-extents above `RES_linear`.
void QSU__nabx_of_extents(nabx* out, const interval extents[3], const vector axes[3], double factor);
// The box of an analytic region frame (kind copied; a flat frame's third
// axis is the zero vector).
void QSU__nabx_of_region_frame(nabx* out, const QSU_region_frame* frame);
// The box of the curve piece [t_lo, t_hi] turned about the line through
// `point` along the unit `direction` from angle a0 to a1: 0 made, 2 when
// the piece has no box.
int QSU__nabx_of_revolved_curve(nabx* out, node* curve, vector direction, vector point, double a0, double a1,
                                double t_lo, double t_hi);
// The orthonormal frame with axis 1 from p0 to p1 and axis 3 normal to the
// plane of the three points; the model axes when they span none.
void QSU__axes_of_points(vector axes[3], vector p0, vector p1, vector p2);
// The factor by which the extents of an offset's facet approximation of
// tolerance `tolerance` are widened into half-extents, `length` being the
// length of the vector of the extents' widths: at least 0.55.
double QSU__offset_extent_factor(double tolerance, double length);
