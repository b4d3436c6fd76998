// QSU, one part of kernel/geometry/qsu.h, which includes its parts in order;
// include qsu.h, not this header. It holds:
//  - Derivative bounds over parameter boxes (qsu_derivative_bound.cpp)
//  - Normals, singular points and degeneracies (qsu_normal.cpp)
#pragma once

// ---------------------------------------------------------------------------
// Derivative bounds over parameter boxes (qsu_derivative_bound.cpp)
// ---------------------------------------------------------------------------

// Bounds the first derivative of the given orders ((1, 0) or (0, 1)) over
// the parameter box (a null interval: the natural one): the interval of its
// lengths and a cone holding its directions; either output may be null.
// The knot-span flag bounds B-surfaces over whole knot spans instead of an
// extracted piece. 0 done, 2 failed (unknown kind, invalid request).
int QSU_reg_derivative_bound(interval* magnitude, direction_cone* cone, QSU_region* region, node* surface,
                             int u_order, int v_order, interval u, interval v, int knot_span);

// The smallest cone holding the cone and the unit direction d (an unset
// cone becomes d alone).
void cone_add_direction(direction_cone* cone, vector d);
// A cone holding both cones, or the cone and the unit direction d: the
// wider cone when it holds the other whole, else a cheaper, wider
// enclosure about the plain mean of the axes.
void cone_union(direction_cone* cone, const direction_cone& other);
void cone_widen_to_direction(direction_cone* cone, vector d);

// Services of the region records for the bounds (qsu_box_property.cpp):
// whether the record's extraction is of this surface over this box; the
// extraction of the piece over the box into the record (false when nothing
// was extracted); the knot indices of the spans holding a range.
bool QSU__region_holds(const QSU_region* region, node* surface, interval u, interval v);
bool QSU__region_extract(QSU_region* region, B_SURFACE_s* surface, interval u, interval v);
void QSU__b_surf_span_range(int* first, int* last, const NURBS_SURF_s* nurbs, bool in_u, interval range);


// ===========================================================================
// Generated surfaces: swept, spun and offset surfaces
// ===========================================================================

struct cvec;

// The derivative entries 0 to `order` of a generating curve: a local buffer
// up to order 4, a block of work memory beyond, freed with the buffer.
struct QSU_curve_buffer {
    explicit QSU_curve_buffer(int highest_order);
    QSU_curve_buffer(const QSU_curve_buffer&) = delete;
    QSU_curve_buffer& operator=(const QSU_curve_buffer&) = delete;
    vector local[5];
    vector* entries;
    int order;
    DS_block_scope block;
};

// ------------------------------------------------ swept (qsu_swept_surf_parameter.cpp)
// Evaluates C(u) + v sweep: status 0; 1 with the null point (a mild report)
// when the section fails; 2 beyond a foreign section's range (u kept); 3
// when the section gives no derivatives (u becomes the section's own).
vector* QSU__svec_at_parms_swept(vector* point, int* status, vector* derivatives, double* u, double* v, int n_u,
                                 int n_v, SWEPT_SURF_s* surface, bool triangular);
// Finds (u, v): by a ray along the sweep at a B-curve section, else (or
// when the ray fails) by relaxation. 0 found; 2 not found (u, v null).
int QSU__parameterise_swept_surf(svec* s, double u_guess, double v_guess);
// The crossing callback of the ray firing: accepts the first crossing of
// kind 1 (answer 0); any other call clears the parameters and answers 2.
int QSU__accept_swept_rayfire_hit(void* data, int kind, int count, const cvec* crossings,
                                  const double* line_parameters);

// ------------------------------------------------ spun (qsu_spun_surf_parameter.cpp)
// Evaluates the profile turned by v about the axis; v is pulled into
// [0, 2 pi). Status 0; 1 (null point, a mild report) when the profile
// fails; 2 beyond the profile limits or a foreign profile's range; 3 when
// the profile gives no derivatives.
vector* QSU__svec_at_parms_spun(vector* point, int* status, vector* derivatives, double* u, double* v, int n_u,
                                int n_v, SPUN_SURF_s* surface, bool triangular);
// Finds (u, v) by relaxation: 0 found; 2 not found (u, v null).
int QSU__parameterise_spun_surf(svec* s, double u_guess, double v_guess);

// ------------------------------------------------ offsets (qsu_offset_surf_parameter.cpp)
// Offset statuses: 0 done; 1 failed (null point); 2 extrapolated beyond the
// underlying surface's defined region; 3 the point without every derivative.
// Orders: the general method serves triangular requests up to 3 and square
// ones with n_u + n_v <= 3; beyond that a mild report and the point only.

// The OFFSET_SURF kind of the evaluator: `QSU__evaluate_offset` on its
// underlying surface and distance.
vector* QSU__svec_at_parms_offset(vector* point, int* status, vector* derivatives, int n_u, int n_v, double u,
                                  double v, OFFSET_SURF_s* surface, bool triangular);
// The surface at the signed distance from `surface` along its normal
// (S_u x S_v; the distance is negated for a surface of sense '-'), with
// exact derivatives. Runs with the thread's `RES_linear` at the session
// value, restored on every exit. Chains of offsets deeper than
// `QSU_geometry_depth_limit` give status 1.
vector* QSU__evaluate_offset(vector* point, int* status, vector* derivatives, int n_u, int n_v, double u,
                             double v, node* surface, double distance, bool triangular);
// The offset where the normal degenerates: kind 0 S_u vanishes, 1 S_v
// vanishes, 2 S_u x S_v vanishes; the normal is expanded about the nearer
// end of the moved parameter. `d` is sense-adjusted, `tol` the session
// linear precision. Orders up to 2.
vector* eval_offset_degenerate(vector* point, int* status, vector* derivatives, int n_u, int n_v, double u,
                               double v, node* surface, double d, bool triangular, int kind, double tol);
// Closed forms of offsets of swept surfaces, of spun surfaces with a planar
// profile (its `x_axis` set) and of other spun surfaces. `eval_offset_spun`
// clears `handled` (nothing evaluated) where the profile point lies on the
// axis.
vector* eval_offset_swept(vector* point, int* status, vector* derivatives, int n_u, int n_v, double u, double v,
                          SWEPT_SURF_s* surface, double d, bool triangular, double tol);
vector* eval_offset_spun_planar_prof(vector* point, int* status, vector* derivatives, int n_u, int n_v, double u,
                                     double v, SPUN_SURF_s* surface, double d, bool triangular, double tol);
vector* eval_offset_spun(vector* point, bool* handled, int* status, vector* derivatives, int n_u, int n_v,
                         double u, double v, SPUN_SURF_s* surface, double d, bool triangular, double tol);

// Finds (u, v) of a point on an offset: by relaxation onto the underlying
// surface at the offset distance (onto the offset itself first where the
// underlying surface has a degenerate end), through the composite surface
// of a PARASURF, or by the offset's degenerate corners. 0 found; 1 found
// outside the range (or the underlying answer 1); 2 not found, the svec's
// parameters untouched.
int QSU__parameterise_offset(svec* s, double u_guess, double v_guess);
// The closed route for offsets of spun surfaces with a planar profile:
// the profile parameter of the point turned into the profile's half-plane
// and its angle of turn; the same results.
int QSU__parameterise_offset_spun(svec* s, double tol);

// ------------------------------------------------ offset parameter spaces (qsu_offset_p_space.cpp)
// Works out and caches the offset's end letters ('P', 'B', 'C', 'D', 'E',
// 'I') and natural intervals, logging the node first.
void QSU__offset_p_space(OFFSET_SURF_s* offset);
// The classification of an offset from its letters (worked out first when
// not yet known); beyond the depth limit a mild report, record unchanged.
void QSU__classify_offset_p_space(QSU_p_space_class* out, OFFSET_SURF_s* offset);
// Re-decides each bounded or degenerate end of the record on the offset:
// degenerate when the offset's boundary line there collapses to a point.
void modify_offset_p_space(QSU_p_space_class* space, OFFSET_SURF_s* offset);
// Moves the end parameter (0 low end, 1 high end) of an inward offset of a
// spun surface to where the offset profile meets the axis: true when found.
bool trim_offset_spun(double* end_parameter, node* profile, vector base, vector axis, vector x_axis, double d,
                      int end);
// The trim's equation at profile parameter t: its value and derivative; 3
// done, 8 (a mild report) when the profile gives no second derivative.
int trim_ext_fn(double* value, double* derivative, double t, node* profile, vector base, vector axis,
                vector x_axis, double d);
// The extended parameter range of any surface kind (the natural one but for
// extended B-surfaces and their offsets); an unknown kind is a mild report.
void QSU_extended_p_range(interval* u, interval* v, node* surface);
// Classes and intervals of the extended range.
void QSU_classify_extended_p_space(QSU_p_space_class* out, node* surface);

// ===========================================================================
// Evaluator-defined (PE) surfaces (qsu_pe_surf_parameter.cpp)
// ===========================================================================

// Evaluates a PE surface on the unit square: status 0; 1 not evaluated
// (unknown kind, failed evaluator, unsound internal data); 2 outside the
// square, continued linearly from its edge. A transform moves the point
// and turns and scales the derivatives.
vector* QSU__svec_at_parms_pe(vector* point, int* status, vector* derivatives, int n_u, int n_v, double u, double v,
                              PE_SURF_s* surface, bool triangular);
// The external kind: the host's evaluator at the parameters clamped to the
// square, extended linearly beyond it.
vector* QSU__svec_at_parms_external_pe(vector* point, int* status, vector* derivatives, int n_u, int n_v, double u,
                                       double v, PE_SURF_s* surface, bool triangular);
// Calls the host's evaluator with each parameter mapped onto its interval of
// the surface's box (mode 1 triangular, 2 square), logging the evaluator's
// data first; derivatives are scaled back to the unit square. Answers the
// evaluator's status (0 done, 2 derivatives incomplete, others failure).
// Missing properties are a severe report, which unwinds.
int deparm_FG(PE_SURF_s* surface, double u, double v, int n_u, int n_v, int mode, vector* array);
// Replaces every null entry by the derivative of the approximating bicubic
// patch that holds (u, v).
void QSU__fill_pe_derivs_from_patch(vector* derivatives, int n_u, int n_v, double u, double v, PE_SURF_s* surface,
                                    bool triangular);
// Internal type 1: the internal PE surface over the box held in the first
// four reals; status 1 when the data is unsound or the inner evaluation
// fails, else 2 outside the unit square, 0 inside.
vector* deparm_reparm(vector* point, int* status, vector* derivatives, int n_u, int n_v, double u, double v,
                      PE_SURF_s* surface, bool triangular);
// Internal type 2: the offset of the internal surface by the first real.
vector* QSU__svec_at_parms_offset_pe(vector* point, int* status, vector* derivatives, int n_u, int n_v, double u,
                                     double v, PE_SURF_s* surface, bool triangular);
// Applies the transform to the point and to each derivative (as a vector).
void QSU__transform_pe_derivs(vector* point, vector* derivatives, int n_u, int n_v, bool triangular,
                              const TRANSFORM_s* transform);
// (u, v) by the corners of the unit square, else by coincidence: 0 or 2.
int QSU__parameterise_pe(svec* s);

// The k-th derivative (k 0 to 3) of the cubic Bernstein polynomial of
// index i (0 to 3) at x.
double QSU__cubic_bernstein(int index, double x, int order);
// The derivative (c in u, d in v) of the bicubic patch of 16 control points
// (three doubles each, u fastest) at (u, v).
vector QSU__bicubic_patch_point(const double* control, double u, double v, int c, int d);
// Writes the point, P_u, P_uu, P_v, P_uv and P_vv as far as (n_u, n_v) ask
// (P_uv left out of a triangular first-order request).
void QSU_bicubic_patch_derivs(const double* patch, vector* derivatives, int n_u, int n_v, double u, double v,
                              node* owner, bool triangular);

// Makes the PE surface's parameter properties: false when its evaluator
// gives none.
bool QSU_pe_param_props(PE_SURF_s* surface);

// ===========================================================================
// Composite surfaces and their patches (qsu_cps_parameter.cpp)
// ===========================================================================

// Side flags of a patch, 1 where a side collapses: u = 0, u = 1, v = 0, v = 1.
struct QSU_side_flags {
    bool side[4];
};

// Closure of a CPS: closed in u, in v, and its collapsed sides.
struct QSU_cps_closure {
    bool closed_u;
    bool closed_v;
    bool u_low_collapsed;
    bool u_high_collapsed;
    bool v_low_collapsed;
    bool v_high_collapsed;
};

// Evaluates a CPS or PARASURF: the patch of (u, v) (a CPS's chosen by the
// hands at patch lines, the end patches extrapolated beyond the surface),
// evaluated in Bernstein form. Status 0; 1 when the CPS's counts, orders,
// dimension, the patch index or the patch's control points are unsound.
vector* QSU__svec_at_parms_cps(vector* point, int* status, vector* derivatives, int n_u, int n_v, double u,
                               double v, node* surface, bool triangular, bool hand_u, bool hand_v);
// The point and derivatives of one Bezier patch at local (s, t); false when
// a rational patch's weight vanishes there.
bool QSU__evaluate_cps_patch(vector* point, vector* derivatives, int n_u, int n_v, double s, double t,
                             const double* control, int u_order, int v_order, int dimension, bool triangular);
// (u, v) of a point on a CPS or PARASURF: the patch corners, then
// coincidence: 0 found, 2 not found.
int QSU__parameterise_cps(svec* s);

// The corner (0 or 1 in each direction) control point of a patch tree,
// dehomogenised; null when the tree's patch is unsound.
vector QSU_patch_tree_corner(const node* tree, int u_corner, int v_corner, int dimension, int u_order,
                             int v_order);
// The collapsed sides of a patch, of a patch tree, of a PARASURF's patch
// (none for a PARASURF outside its CPS).
QSU_side_flags QSU_patch_degenerate_sides(const double* control, int u_order, int v_order, int dimension);
QSU_side_flags QSU_patch_tree_degenerate_sides(const node* tree, int dimension, int u_order, int v_order);
QSU_side_flags QSU_cps_degenerate_sides(PARASURF_s* parasurf);
// The whole patch (column, row) of a Bezier surface's grid, or null when
// the form is unsound, the indices lie outside it, or the grid or the patch
// is too short for its counts.
const BASIC_PATCH_s* QSU_cps_grid_patch(const BEZIER_SURF_s* bezier, int column, int row);
// The patch tree of a PARASURF with its composite's Bezier form in
// `bezier`, or null when its CPS, form or indices are unsound.
node* QSU_parasurf_root_patch(PARASURF_s* parasurf, const BEZIER_SURF_s** bezier);
// The closure record of a CPS.
QSU_cps_closure QSU_patch_corner_normal(CPS_s* cps);
// The seam test of a CPS collapsed at its low side (u: closure in u).
bool QSU__cps_seam_closed(CPS_s* cps, const QSU_cps_closure* record, bool in_u);
// Makes the CPS's parameter properties when it has none; true.
bool QSU__cps_param_props(CPS_s* cps);
// Stores the largest patch lengths as the CPS's parameter scales.
void QSU__cps_parameter_scales(CPS_s* cps);

// Cached measures of Bezier patches: the box of the control points, the
// convex hull (kept in a temporary patch's frame), the bounds on the first
// derivatives (null for a patch shorter than its orders).
box* QSU_basic_patch_box(box* out, BASIC_PATCH_s* patch, int dimension, int count);
box* QSU_parasurf_box(box* out, PARASURF_s* parasurf);
HULL_s* QSU_basic_patch_hull(BASIC_PATCH_s* patch, int u_order, int v_order, int dimension);
double QSU_basic_patch_u_length(BASIC_PATCH_s* patch, int u_order, int v_order, int dimension);
double QSU_basic_patch_v_length(BASIC_PATCH_s* patch, int u_order, int v_order, int dimension);
void QSU__basic_patch_lengths(BASIC_PATCH_s* patch, int u_order, int v_order, int dimension, double* work);
// The parameter scales of a PARASURF's patch tree (null outside its CPS).
double QSU_parasurf_u_scale(PARASURF_s* parasurf);
double QSU_parasurf_v_scale(PARASURF_s* parasurf);
double QSU__patch_tree_scales(node* root, int u_order, int v_order, int dimension, bool in_u);

// ---------------------------------------------------------------------------
// Normals, singular points and degeneracies (qsu_normal.cpp)
// ---------------------------------------------------------------------------
// Result codes of the normal enquiries: 0 found; 1 the point is singular
// (the normal null, or found by the singular-point rules); 2 failure (the
// null vector). A found normal is of unit length.

// One degeneracy of a surface: its point (null when not known), a normal
// oriented by the surface's sense (null or zero for none), the u and v
// extents of the degenerate set and its type (1 a smooth pole, 2 a singular
// point or stretch, 3 to 5 collapsed sides of B-surfaces).
struct QSU_degeneracy_t {
    QSU_degeneracy_t* next;
    vector point;
    vector normal;
    interval u_range;
    interval v_range;
    int type;
};

// A counted list of degeneracy records in work memory of the caller's frame.
struct QSU_degeneracies {
    QSU_degeneracy_t* head;
    int count;
};

// The degeneracies over the whole surface; for a B-surface this fills its
// degeneracy cache in "SURFACE_DATA".
QSU_degeneracies QSU_degeneracy_list(node* surface);

// Frees every record of the list that is a temporary block.
void QSU_free_degeneracies(QSU_degeneracies list);


// A limiting normal at a singular point: true when one was found.
bool QSU_pseudo_normal(vector* normal, svec* s);

// The unit normal at the svec, oriented by the surface's sense when
// `oriented`, else the natural one. The svec may gain its u and v, or have
// one moved along a degenerate line of a B-surface.
int QSU_normal(vector* normal, svec* s, bool oriented);

// The oriented unit normal by surface kind. P_u and P_v are the caller's
// first derivatives at the svec, or null (x the null double) to have the
// kinds that need them evaluate them.
int get_normal(vector* normal, svec* s, vector p_u, vector p_v);

// Reads a cached B-surface degeneracy: true when its stored normal is the
// answer; otherwise the direction (0 a line of constant u, 1 of constant v,
// 3 none) and line flags for `singular_normal`.
bool degeneracy_normal(vector* normal, int* direction, bool* u_line, bool* v_line, SU_DEGENERACY_s* degeneracy);

// The oriented normal at a singular point from the first non-vanishing
// term (orders 1 to 10) of the expansion of P_u x P_v: true when found,
// else the null vector.
bool singular_normal(vector* normal, const svec* s, bool u_line, bool v_line, int direction);

// Evaluates the surface at (u, v) into `out` and the caller's matrix (none
// allowed) of orders (n_u, n_v) and finds the normal there. True when the
// point was evaluated and the matrix filled; `eval_result` is that of
// `QSU_svec_at_parms`, `normal_result` a normal result code.
bool QSU_normal_derivatives(int* eval_result, svec* out, vector* derivatives, int* normal_result, vector* normal,
                            int n_u, int n_v, double u, double v, node* surface, bool triangular, bool complete);

// Copies a scratch matrix of orders (source_n_u, source_n_v) into the
// caller's of orders (n_u, n_v), one of which is 0; false, after a mild
// report, when neither is.
bool convert_derivs(vector* destination, int n_u, int n_v, const vector* source, int source_n_u, int source_n_v,
                    int eval_result, bool triangular);

// False when one order is 0 and the scratch matrix with it raised to 1
// holds at most sixteen vectors; else `QSU_is_simple_surface`.
bool QSU_is_simple_for_derivatives(node* surface, int n_u, int n_v);

// The blended-edge evaluator: the point, the matrix and the spine cvec at
// u (already pulled into range); `result` 1 with a null point on failure.
struct cvec;
vector QSU__svec_at_parms_blded_edge(vector* point, int* result, vector* derivatives, cvec* spine_point, int n_u,
                                     int n_v, double u, double v, node* surface, bool triangular);

// Completes the null entries of a derivative matrix numerically.
void QSU__complete_derivatives(vector* derivatives, int n_u, int n_v, double u, double v, node* surface,
                               bool triangular);
// The same, under the short name its older callers use.
inline void QSU_complete_derivs(vector* derivatives, int n_u, int n_v, double u, double v, node* surface,
                                bool triangular)
{
    QSU__complete_derivatives(derivatives, n_u, n_v, u, v, surface, triangular);
}

// The parameter ranges to which the surface extends beyond its natural
// ones (an end null where unbounded).
void QSU_extended_p_range(interval* u, interval* v, node* surface);
