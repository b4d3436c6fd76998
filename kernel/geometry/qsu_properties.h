// QSU, one part of kernel/geometry/qsu.h, which includes its parts in order;
// include qsu.h, not this header. It holds:
//  - Normal bounds over boxes (qsu_normal_bound.cpp), then in turn: general
//    properties, curvatures, discontinuities, illegal parameter lines,
//    degeneracies, singular points, services of other modules (scales, blend
//    and rolling-ball fields, grid evaluation, regional scales, minimum radii,
//    generated surfaces, scales in boxes and at points)
#pragma once

// ---------------------------------------------------------------------------
// Normal bounds over boxes (qsu_normal_bound.cpp)
// ---------------------------------------------------------------------------

// The box of the unit normal's components over the part of the surface
// inside a model box; [-1, 1] on every axis where nothing is known (an
// unknown kind also reports "received unknown surface $node", class 2).
void QSU_normal_box(box* out, const box& region, node* surface);
// The box of the unit normal's components over a parameter box, oriented by
// the surface's sense: 0, or 2 when the bounds do not meet.
int QSU_reg_normal_bound(box* out, QSU_region* region, node* surface, interval u, interval v, int span_flag);
// Whether the normals of the two surface pieces can be parallel within the
// angle tolerance: yes also whenever nothing could be bounded.
bool QSU_reg_tangency_possible(node* surface1, interval u1, interval v1, node* surface2, interval u2, interval v2,
                               double angle_tolerance);
// While one is open on the thread, `QSU_reg_tangency_possible` keeps the
// tangent cones it bounds and answers a piece asked about again from them:
// for a pass that tries one face against many while no geometry changes.
// The cones go when the outermost scope closes.
class QSU_tangent_cone_scope {
public:
    QSU_tangent_cone_scope();
    ~QSU_tangent_cone_scope();
    QSU_tangent_cone_scope(const QSU_tangent_cone_scope&) = delete;
    QSU_tangent_cone_scope& operator=(const QSU_tangent_cone_scope&) = delete;
};

// Cone operations of the normal bounds: the cone of u x v for u and v in
// the two cones (no information when they can be parallel); the range of
// cosines between vectors of two cones; the cone of directions from a
// point to a box; the box of the components of a cone's unit vectors; the
// box of unit vectors perpendicular to some vector of a cone.
void normal_cone_of_tangent_cones(direction_cone* out, direction_cone cone1, direction_cone cone2);
void cone_cosine_range(interval* out, direction_cone cone1, direction_cone cone2);
void cone_from_point_to_box(direction_cone* out, const box& region, vector point);
void cone_component_box(box* out, direction_cone cone);
void cone_perpendicular_box(box* out, direction_cone cone);

// The box of unit normals of a parametric patch and of a whole composite
// surface, from their patch data.
void QSU__parasurf_normal_box(box* out, node* surface);
void QSU__cps_normal_box(box* out, node* surface);

// ===========================================================================
// Curvatures, discontinuities, degeneracies, singular points, pseudo
// normals and general properties of surfaces
// ===========================================================================

// ---------------------------------------------------------------- general properties (qsu_general_property.cpp)

// Some point of the surface with its parameters: 0 found, 1 none (PIPE and
// blend kinds silently; an unknown node with a mild report).
int QSU_any_svec(svec* out, node* surface);

// The middle of [low, high] in u (v): 1 written (a B-surface's moved onto a
// nearby knot strictly inside), 0 for kinds without an answer (an unknown
// node reports).
int QSU_mid_u(double* middle, double low, double high, node* surface);
int QSU_mid_v(double* middle, double low, double high, node* surface);

// True when value lies in [low, high] of the u (`in_u`) or v direction, a
// periodic direction's interval possibly wrapping round its end; false for
// a null low end.
bool QSU_parm_in_range(double value, double low, double high, bool in_u, node* surface);

// Shifts a parameter of a periodic direction into its base period.
void QSU_pull_parm_into_range(double* parameter, bool in_u, node* surface);

// Pulls both ends of each non-null interval of a periodic direction into the
// base period, never leaving one reversed or empty.
void QSU_pull_intervals_into_range(interval* u, interval* v, node* surface);

// Carries (u[i], v[i]) of the first surface to parameters of the second
// through their common point; out values null where that fails. The number
// carried.
int QSU_transfer_parms(node* first, node* second, int count, const double* u, const double* v, double* out_u,
                       double* out_v);

// ---------------------------------------------------------------- curvatures (qsu_curvatures.cpp)
// Curvatures are positive where the surface bends away from its (oriented)
// normal. Principal results: 0 two principal curvatures, 1 umbilic (the
// directions any orthonormal tangent pair), 2 failure (reported), 3 not
// defined at this point. Normal-curvature results: 0 found, 1 not defined,
// 2 failure.

// The principal directions and curvatures at the svec, the first of smaller
// magnitude unless the kind says otherwise.
int QSU_curvatures(vector* first_direction, vector* second_direction, double* first, double* second, svec* s,
                   bool oriented);

// The same for a parametric surface at (u, v) against its natural normal,
// with the point; outputs null as far as not reached.
int QSU__curvatures_at_parms(vector* point, vector* first_direction, vector* second_direction, double* first,
                             double* second, node* surface, double u, double v);

// The normal curvature at the svec along a tangent direction (its normal
// part ignored for parametric kinds).
int QSU_normal_curvature(double* curvature, svec* s, vector direction);

// The normal curvatures along u and along v, evaluated from the chosen side
// (hand 1 from above, 0 from below) of a parameter discontinuity.
int QSU__handed_normal_curvature(double* along_u, double* along_v, svec* s, bool hand_u, bool hand_v);

// ---------------------------------------------------------------- discontinuities (qsu_regional_enquiries.cpp)

// One line of constant u (direction 1: start u = end u) or of constant v
// (direction 2) across which the surface is less smooth than asked; the
// parameter running along the line has the ends of the surface kind (null:
// unbounded). Kind 0 found by evaluating, 1 from control points; level 1
// the first derivatives jump, 2 only the second.
struct QSU_discontinuity_t {
    QSU_discontinuity_t* next;
    double start_u;
    double start_v;
    double end_u;
    double end_v;
    int direction;
    int kind;
    int level;
};

// A counted list of discontinuity records in work memory of the caller's frame.
struct QSU_discontinuity_list {
    QSU_discontinuity_t* head;
    int count;
};

// The discontinuity lines of the surface inside the box (mode 0 evaluate, 1
// control points, 2 both; level 1 or 2; factor and flag read by B-surfaces
// only, callers pass 1.0 and 0): 0 answered, 2 not answerable here (empty).
int QSU_reg_discontinuities(QSU_discontinuity_list* list, node* surface, int mode, int level, interval u, interval v,
                            double factor, int flag);

// Frees every record of the list that is a temporary block.
void QSU_free_discontinuities(QSU_discontinuity_list list);

// The discontinuities over the surface's natural box; a null head and count
// -1 when the enquiry failed.
QSU_discontinuity_list QSU_discontinuities(node* surface, int level, int mode);

// ---------------------------------------------------------------- illegal parameter lines (qsu_continuity.cpp)
// A parameter line is a discontinuity record: direction 1 a constant-u
// line, 2 a constant-v line; lines added for degeneracies and closure carry
// kind 0 and level 1.
using QSU_parm_line = QSU_discontinuity_t;
using QSU_parm_line_list = QSU_discontinuity_list;

// A box cut along its illegal lines: n_u x n_v pieces, the breaks of each
// direction ascending from its low to its high end, piece (i, j) at index
// n_v i + j (null where not made). Arrays and pieces are the caller's.
struct QSU_split_pieces {
    int n_u;
    int n_v;
    double* u_breaks;
    double* v_breaks;
    node** pieces;
};

// True when the surface has no illegal parameter line over its natural box
// (always for kinds other than swept, spun and B-surfaces).
bool QSU_check_continuity(node* surface);

// The illegal parameter lines of the box: discontinuities and inner
// degeneracies (looked for when `force` is set or the session's
// `continuity_check` is 0), and a middle line of a closed direction that is
// not periodic, or of a periodic one whose only line lies on the seam.
// `on_boundary` tells whether u low, u high, v low and v high lie on the
// natural boundary. Touching corners are reported as warnings and treat
// the direction as closed; a corner that does not evaluate touches nothing.
QSU_parm_line_list illegal_parm_lines(node* surface, double u_low, double u_high, double v_low, double v_high,
                                      const bool on_boundary[4], const QSU_p_space_class* space,
                                      const QSU_p_space_info* info, bool force);

// Cuts the box of a swept, spun or B-surface along its illegal lines into
// extracted pieces: 0 nothing to split (other kinds, or one piece; the
// record stays empty), 1 split, 2 invalid box (a mild interface report),
// 4 a piece could not be extracted (the pieces made stay in the record).
int QSU_split_at_illegal_parm_lines(QSU_split_pieces* out, node* surface, double u_low, double u_high, double v_low,
                                    double v_high, bool force);

// Snaps the ends of the box within the angular precision (or null) to the
// natural ends, setting `flags` (u low, u high, v low, v high on the
// boundary), clips non-periodic directions to the natural interval and
// takes a whole period as the natural interval. False, after a mild
// interface report, for an invalid box.
bool analyse_parm_ranges(bool flags[4], interval* u, interval* v, const QSU_p_space_class* space);

// True when t lies in [low, high] within the angular precision (a null
// bound is open), reduced by whole periods when the period is not 0.
bool parm_in_interval(double t, double low, double high, double period);

// [low, high] cut to the range (period 0; the null interval when nothing is
// left), or moved by whole periods to start in [range low, range low +
// period) (the whole range when at least a period long).
interval clip_interval_to_range(double low, double high, double range_low, double range_high, double period);

// ---------------------------------------------------------------- degeneracies (qsu_regional_enquiries.cpp)

// Where the parameterisation of the surface collapses inside the box: 0
// answered, 2 not answerable or failed (empty). `region` caches a
// B-surface's extracted piece (initialised and freed by the caller); the
// flag is passed on unread. Runs at the session linear precision, the
// caller's put back on every exit.
int QSU_reg_degeneracies(QSU_degeneracies* list, node* surface, interval u, interval v, int flag,
                         QSU_region* region);

// Gives a record without a point the surface's point at its ranges' low
// ends (null when that does not evaluate).
void fill_degeneracy_point(QSU_degeneracy_t* record, node* surface);

// ---------------------------------------------------------------- singular points (qsu_singularities.cpp)

// The singular points of the surface: count pointers to separately
// allocated svecs in the caller's frame (null when none).
svec** QSU_singularities(int* count, node* surface);

// The degeneracies as a contiguous array of svecs, and the direction of the
// last one (0 a line of constant u, 1 of constant v, 2 no line).
svec* QSU_surface_degeneracies(int* count, int* direction, node* surface);

// Singular points and degeneracies combined by kind, without duplicates.
svec* QSU_singularities_and_degeneracies(int* count, node* surface);

// The singularity code of a point known to be singular, from the surface
// where that suffices.
int QSU_singularity_kind(const svec* point);

// The u of an offset of a spun surface at the pole from the profile's start
// (end), or the null double.
double QSU_offset_spun_start_parm(node* offset);
double QSU_offset_spun_end_parm(node* offset);

// The collapsed sides of a whole CPS: whether its side u low, u high, v low,
// v high collapses in every patch along it, and in how many patches along
// each it collapses (the corner flags are not read here).
struct QSU_cps_collapsed_sides_t {
    bool corner[2];
    bool u_low;
    bool u_high;
    bool v_low;
    bool v_high;
    int count[4];
};
QSU_cps_collapsed_sides_t QSU_cps_collapsed_sides(CPS_s* cps);

// ===========================================================================
// Scales, blend evaluation, derivative completion and grid evaluation
// ===========================================================================

// ------------------------------------------------ services of other modules
// (qsu_curvatures.cpp, qsu_min_radii_curvature.cpp,
// qsu_generated_su_scale.cpp, qsu_edge_boundary_field.cpp)

// The principal directions and curvatures at the svec (oriented by the
// surface's sense when `oriented`): 0 or 1 found, 2 or 3 failure.
int QSU_curvatures(vector* first_direction, vector* second_direction, double* first, double* second, svec* at,
                   bool oriented);

// The smallest radii of curvature of a whole surface on its concave and
// convex sides, with where they occur; a radius is null on a side where the
// surface does not bend.
struct QSU_min_radii_t {
    double concave_radius;
    double convex_radius;
    vector concave_pvec;
    vector convex_pvec;
    double concave_uv[2];
    double convex_uv[2];
};
// The record of the surface; `fine` asks for the denser B-surface sampling,
// `list`/`want_list` for the sample list (callers here pass 0).
QSU_min_radii_t QSU_min_radii(node* surface, int fine, void* list, int want_list);

// Regional radii of a swept (spun) surface over the u interval [low, high]
// (either end null): concave and convex radius, and where each occurs;
// 0 done, 2 failed.
int QSU__swept_surf_reg_scales(double* concave, double* convex, double* concave_parm, double* convex_parm,
                               SWEPT_SURF_s* surface, double low, double high, bool quick);
int QSU__spun_surf_reg_scales(double* concave, double* convex, double* concave_parm, double* convex_parm,
                              SPUN_SURF_s* surface, double low, double high, bool quick);


// ------------------------------------------------ scales (qsu_scales.cpp)
// `QSU_parameter_scale`, `QSU_global_scale` and `QSU_curve_global_scale`
// are declared with the services above; caches are logged before writing.

// ------------------------------------------------ blend fields (qsu_edge_boundary_field.cpp)

// Folds a distance (and the gradient and second derivatives given) from a
// CYLINDER, TORUS or BLENDED_EDGE for an offset `offset` that passes
// through its axis, centre circle or spine: the distance becomes
// -2 D - distance and the derivatives are negated. Other kinds unchanged.
void QSU_fold_offset_distance(double* distance, vector* gradient, double* second, node* surface, double offset,
                              double tolerance);

// ------------------------------------------------ blended-edge and blend-boundary fields
// (qsu_edge_boundary_field.cpp, qsu_distance_bound.cpp)
//
// `QSU__blended_edge_distance` and `QSU__blended_edge_function` (declared
// with the fields above) measure the tube about the spine: the distance
// from the spine's foot minus |range[0]|; the value alone where the foot is
// not unique; beyond an end of the spine (end flag set) the distance from
// the ring in which the tube ends, plus the caller's offset, and for the
// function the distance from the end-tangent line (value and gradient
// only). No foot gives 3 from the distance and the spine bound below (value
// only) or 3 from the function. `QSU_edge_boundary_distance` and
// `QSU_edge_boundary_function` answer 3 unless the BLEND_BOUND's `boundary`
// is 0 or 1 and its `blend` a BLENDED_EDGE; the distance also needs a
// `blend_type` 'E' or 'R' and exact underlying distances (a mild report and
// 3 otherwise). Their `cache` is a `QSU_field_cache_t` of the other side's
// field at the point, used when it reaches the order needed.

// A lower bound on the distance from p to a BLENDED_EDGE whose spine is an
// INTERSECTION, from capsules about the spine's chart widened by `offset`
// (null for 0), plus `offset`: true with the bound; false with bound 0 for
// any other surface or spine, when p lies in a capsule, or when the chart
// or a limit holds fewer hvecs than it claims. A spine whose chart cannot
// be made raises the severe "Failed to calculate chart".
bool QSU_blend_distance_bound(double* bound, node* surface, vector p, double offset);

// Whether the BLENDED_EDGE folds over itself at spine parameter t: 0 with
// the fold point written, 1 when it does not (any other surface answers 1),
// `QSU_fold_not_evaluated` when the spine is missing or a spine point, its
// curvature or the contact directions cannot be evaluated, so that no
// caller takes an untested parameter for one without a fold. The ball
// radius is |range[0]|, doubled when `doubling`. The contact directions
// come from the blend's points at (t, v0) and (t, v1) when v0 is not null,
// else from the spine surfaces' normals at chart hvec `chart_index` of an
// INTERSECTION spine (null index for none; an index outside the chart is
// not evaluated), else from the underlying distances.
inline constexpr int QSU_fold_not_evaluated = 2;
int QSU_blend_fold_check(vector* fold, node* surface, double t, int chart_index, bool doubling, double v0,
                         double v1);

// Whether the BLENDED_EDGE is free of self-intersection at spine parameter
// t (qsu_blend_regular.cpp): true when its ball radius |range[0]|, doubled
// when `doubling`, is within the spine's radius of curvature there (plus
// `RES_linear`); otherwise the contact geometry decides, as
// `QSU_blend_fold_check` with the cross-section range `v_range` (null: the
// contacts from the chart hvec `chart_index` of an INTERSECTION spine, or
// from the underlying distances). At a chart hvec whose parameter is t the
// curvature comes from the hvec's surface parameters, without relaxing onto
// the spine. False for any other surface, a blend without spine, a null t,
// a spine that cannot be evaluated or has no curvature there, and a fold
// check that could not evaluate its contacts.
bool QSU_blend_regular_at(node* surface, double t, int chart_index, bool doubling, const interval* v_range);

// ------------------------------------------------ rolling-ball blends (qsu_blended_edge.cpp)

// The cross-section of a blend at one spine parameter: the spine point, the
// vectors from it to the contacts on the first and second side, the spine
// parameter, the angle between the contact vectors and the factors 1/sin
// and cos/sin of that angle (null when the angle vanishes).
struct QSU_r_ball_section {
    vector centre;
    vector start;
    vector end;
    double u;
    double theta;
    double inverse_sine;
    double cotangent;
};

// Evaluates the blend at (u, v) under the caller's `RES_linear`, filling
// the spine cvec and, when given, the section record. Status 0 all asked
// for; 1 failure (null point); 3 the point without every derivative
// (entries written in array order up to the first that cannot be had).
vector QSU_svec_at_parms_r_ball(vector* point, int* status, vector* derivatives, cvec* spine_point,
                                QSU_r_ball_section* section, int n_u, int n_v, double u, double v, node* surface,
                                bool triangular);

// The parameters of the svec's point on its blend: 0 inside the
// cross-section, 1 outside it, 2 failure (u and v null).
int QSU__parameterise_blded_edge(svec* s);

// Whether set parameters lie on the blend: 0 inside, 1 outside, 2 when u
// or v is null or the surface is not a blended edge.
int QSU__check_blend_parms(svec* s);

// Whether the svec's u lies between the blend's limit parameters (moved by
// a period next to their middle on a periodic spine): 0 inside, 1 outside.
// A point record within `tolerance` of a limit point puts u on it.
int QSU__blend_u_in_limits(svec* s, const cvec* at, double tolerance);

// Computes and stores the spine parameters of the blend's limits.
void QSU__set_blend_limit_parms(BLENDED_EDGE_s* blend);

// ------------------------------------------------ grid evaluation (qsu_grid.cpp)

// Evaluates the surface at every (u_values[j], v_values[k]). Grid point
// (j, k) has index k n_uvals + j: its svec (when `svecs` is given) at that
// index, its block of t vectors in `derivatives` at that index times t, t
// the size of the derivative array of orders (n_u, n_v). Every path gives
// the point; B-surfaces and swept surfaces also the first u (n_u = 1) and
// v (n_v = 1) derivatives, spun surfaces every entry; the entries a path
// does not give are null. 0 done; 1 failure; 2 a grid point without a
// surface point; evaluation stops at the first failing point. A triangular
// request with n_u != n_v is a severe report, which unwinds.
int QSU_svecs_at_grid_parms(svec* svecs, vector* derivatives, int n_u, int n_v, int n_uvals, const double* u_values,
                            int n_vvals, const double* v_values, node* surface, bool triangular);

// ------------------------------------------------ regional scales (qsu_reg_scale.cpp)

// Normalises a parameter box against the natural ranges: null intervals
// become the natural ones, periodic intervals are pulled into the base
// period, ends within the angular precision of a natural end are set to
// it; per direction a low-end and a high-end code (-1 below, 0 within, +1
// above; a periodic direction's low code is 0). True when all four are 0.
bool QSU_pbox_in_p_space(int u_codes[2], int v_codes[2], interval* u, interval* v, const QSU_p_space_class* space);

// The regional scale of the surface over the parameter box (null ends
// allowed): 0 a regional scale (or a swept or spun surface asked over a
// whole direction, which gets its global scale); 1 the global scale
// instead; 2 or more the failing part's code, the scale null. `flag` is
// passed to the swept and spun regional radii.
int QSU_reg_scale(double* scale, QSU_region* region, node* surface, double u_low, double u_high, double v_low,
                  double v_high, bool flag);

// The ephemeral (kind 60) in which a B-surface keeps the turning of its
// control net for the regional scale: the record and its two blocks of
// bends, one along u and one along v, which the record owns. A change of the
// surface frees the two blocks and the record together.
inline constexpr int QSU_bend_ephemeral = 60;
struct QSU_bend_record {
    double* u_bends;
    double* v_bends;
};


// ===========================================================================
// Face boxes from surface extremes, ruled-surface tests (qsu_face_box.cpp)
// and B-surface region boxes from control points (qsu_nabx_surfaces.cpp)
// ===========================================================================

// Whether every point of the surface lies on a straight line of it: 0
// ruled, 1 not, 2 undecided (also for the kinds whose orders are not read).
int QSU_surface_is_ruled(node* surface);
// Ruled (low byte) and simple (high byte) flags of the surface.
unsigned QSU__surface_shape_flags(node* surface);
// The side of the face that `direction` points to from the point of `c`, a
// cvec on the halfedge's curve: 0 into the face (to the halfedge's left
// seen from the side the face's normal points to, the side a face lies on;
// also when the halfedge's partner lies on the same face), 1 away from it
// or along the face's normal, 2 undecided (a surface that is not simple, a failed tangent or
// normal, a vertex the face meets more than once, a corner where the two
// edges' tangents cancel across the direction, or a neighbouring edge that
// is tolerant and so has no curve). At a vertex the edge of the face that
// meets the halfedge's there is found by walking round the vertex, and the
// sum of the two tangents decides.
int QSU__halfedge_sense(FACE_s* face, HALFEDGE_s* he, cvec* c, vector direction);
// Widens the box of a face's boundary by the surface's extreme points
// along -x, +x, -y, +y, -z, +z that lie in the face; a reference side
// within `RES_linear` of the box's is taken without a search. False when
// a search failed (extremes kept so far are still added).
bool QSU__face_extremes_into_box(box* b, FACE_s* face, const box* reference);
// Completes a face's boundary box from its surface: by extremes, else the
// surface region over the face's parameter box, else the surface box, else
// the size box.
void QSU_face_box_by_extremes(box* b, FACE_s* face, const box* reference);

// Splits [a, b] of a periodic direction [c, d] into its pieces in the base
// period: true with two pieces; the seam flag set when the piece ends on
// the seam within the angular precision.
bool QSU__periodic_pieces(double a, double b, interval* first, interval* second, double c, double d, bool* seam);
// Widens the running low and high corners (in the frame's coordinates) by
// every row and every column of the Bezier patch's control net. 0.
int QSU__patch_control_box(vector* u_low, vector* u_high, vector* v_low, vector* v_high, const NURBS_SURF_s* patch,
                           const vector frame[3]);
// Widens the extents (largest, smallest; frame coordinates) by one Bezier
// control polygon of `count` points (homogeneous when rational), halving a
// polygon that turns back on itself so that the bound stays close
// (qsu_bezier_polygon.cpp). Always 0.
int QSU_bezier_polygon_extents(vector* largest, vector* smallest, const double* polygon, int count, bool rational,
                               const vector frame[3]);

// ===========================================================================
// Minimum radii of curvature and curvature scales
// ===========================================================================

// ------------------------------------------------ minimum radii (qsu_min_radii_curvature.cpp)
// `QSU_min_radii_t` and `QSU_min_radii` are declared with the services
// above; the sample list that `QSU_min_radii` fills for a B-surface (its
// `list` argument a `QSU_curvature_sample**`) is made of these blocks, in
// sampling order, in work memory of the caller's frame. Curvatures are
// signed against the parametric normal, null where none was found.
struct QSU_curvature_sample {
    double u;
    double v;
    double first;
    double second;
    QSU_curvature_sample* next;
};

// True when t lies in [a, b] for a below b, else when t >= a or t <= b (a
// range wrapping past the end of a period).
bool parm_in_wrapped_range(double t, double a, double b);

// The radii of a SPUN_SURF whose profile is an ELLIPSE, in closed form:
// writes both radii and the u of both parameter pairs. Reports of class 2
// for a tilted or inconsistent profile do not stop it.
void radii_spun_ellipse(QSU_min_radii_t* result, SPUN_SURF_s* spun);

// The smallest concave and convex radii of the surface over the parameter
// box u x v, with points and parameters: 0 done; 2 nothing could be sampled
// or the kind is not handled (radii 0, reported). `unused` is not read;
// `quick` asks for a blend's closed form and no refinement of generated
// surfaces.
int QSU_reg_min_radii(QSU_min_radii_t* result, void* unused, node* surface, interval u, interval v, bool quick);

// ------------------------------------------------ generated surfaces (qsu_generated_su_scale.cpp)

// The radii of a swept (spun) surface over its natural u interval, missing
// sides as ten times the modelling size: true when the enquiry failed.
bool QSU__swept_surf_min_radii(double* concave, double* convex, SWEPT_SURF_s* surface);
bool QSU__spun_surf_min_radii(double* concave, double* convex, SPUN_SURF_s* surface);

// The local scale of a swept surface at one of its points from the bends
// of its section near it: 0 found; 1 the scale is 0 (the surface is
// singular or bends tighter than `RES_linear` there); 2 failed (scale 0).
// An inconsistent circle through three section points is a severe report,
// which unwinds.
int QSU__swept_surf_scale_at_svec(double* scale, svec* at);

// ------------------------------------------------ scales in boxes (qsu_scale_in_box.cpp)

// The scale over a parameter box for the parameter tree: a B-surface by
// `QSU_reg_scale` (its status); a plane, cylinder or sphere by
// `QSU_scale_in_box` over the model box (0, or 2 on failure); any other
// kind likewise but 1 (a bound from the model box only), or 2.
int QSU_scale_in_region(double* scale, QSU_region* region, node* surface, interval u, interval v, const box& b,
                        bool flag);

// ------------------------------------------------ scales at points

// The scale at the svec from its curvature (qsu_general_scale_at_svec.cpp):
// 1/|k2| (ten times the modelling size when that curvature is negligible);
// 0 found, 1 the scale is below `RES_linear` or the point singular (scale
// 0), 2 the curvatures failed (reported).
int QSU__general_scale_at_svec(double* scale, svec* at);

// The local curvature scale of the surface at the svec
// (qsu_scale_at_svec.cpp): 0 found, 1 the point is degenerate for this
// purpose (scale 0), 2 failure (scale 0; an unknown kind reported). A
// B-surface or spun surface whose derivatives cannot be evaluated at its
// own parameters raises a severe report, which unwinds.
int QSU_scale_at_svec(double* scale, svec* at);
