// CNS, one part of kernel/construct/cns.h, which includes its parts in order;
// include cns.h, not this header. It holds:
//  - Safe extension limits of surfaces (cns_extension_limit.cpp), knot ...
//  - Knot removal from fitted B-curves (cns_crvfit_remove_knots.cpp), ...
//  - Uniform sampling parameters (bge_uniform_parms.cpp)
//  - PE (evaluator-defined) curves and surfaces: makers, generation and ...
//  - Spun surfaces and their axis crossings (cns_spun_surface.cpp), ...
//  - Variable-radius blends: the work record, its set-up and release.
//  - B-curves through points, SP-curves as cubic B-curves, Bezier ...
//  - Curve intervals as B-curves.
//  - Surface regions.
//  - Blend boundary surfaces: chamfers, rolling balls, blended edges ...
//  - Simplified curves and surfaces; surfaces through curves.
//  - Blend spines: approximate spines, usable ranges, cliff contact.
#pragma once

// ---------------------------------------------------------------------------
// Safe extension limits of surfaces (cns_extension_limit.cpp), knot
// clamping and data renewal of B-geometry (cns_b_geometry_renewal.cpp),
// for the extension of B-curves and B-surfaces
// ---------------------------------------------------------------------------
// Codes of the extension limits: 0 no limit at this end, 1 none could be
// determined, 2 a limit beyond the natural end, 4 the natural end itself
// is the limit, 5 the end must not be passed (no value). The limit is set
// exactly for 2 and 4, else null. Direction 0 u, 1 v; end 0 low, 1 high.
// Nothing is reported.

// The safe limit of one end of one direction of the surface, by its type.
// `closed_flag` goes to the swept and spun cases.
int surface_extension_limit(double* limit, node* surface, int direction, int end, bool closed_flag);

// The limit of the profile direction u of a swept surface (or an offset of
// one) and of a spun surface (or an offset of one).
int swept_extension_limit(double* limit, node* surface, int end, bool closed_flag);
int spun_extension_limit(double* limit, node* surface, int end, bool closed_flag);

// Computes `safe_u_range` and `safe_v_range` of the B-surface's
// SURFACE_DATA once (logged before the store): each end moved out to where
// the surface's extension lines along that side meet, or by 100 times the
// range when they do not, or kept at a corner that cannot be evaluated.
void b_surface_safe_ranges(B_SURFACE_s* surface);

// When the surface has a direction with unclamped knots (types 2, 3) that
// is not closed, replaces its data by the data of its natural region; the
// node is logged, the old data freed, the caches told. Returns 0.
int clamp_b_surface_knots(B_SURFACE_s* surface);

// The same for a B-curve with unclamped knots (closed or not). Returns 0.
int clamp_b_curve_knots(B_CURVE_s* curve);

// Gives the node new, unfilled NURBS data of the sizes asked (vertex
// counts per direction and distinct knot counts), keeping degrees, vertex
// dimension, closed, periodic and rational flags; knot types 1, form 1.
// The old data is freed, the node logged and its caches told.
void renew_b_surface_nurbs(B_SURFACE_s* surface, int n_u_vertices, int n_v_vertices, int n_u_knots,
                           int n_v_knots);
void renew_b_curve_nurbs(B_CURVE_s* curve, int n_vertices, int n_knots);

// ---------------------------------------------------------------------------
// Knot removal from fitted B-curves (cns_crvfit_remove_knots.cpp), the
// plane of a planar B-surface (cns_plane_of_surface.cpp), and SP-curves and
// geometry moved to a coincident surface (cns_sp_substitute_coi_surf.cpp)
// ---------------------------------------------------------------------------

// Thins the knots of the curve within the tolerance (scaled for rational
// data by the smallest weight over one more than the largest point
// length): 0 with *out new workspace data of fewer knots, 1 when nothing
// could be removed (a single Bezier span among them; *out untouched). The
// input is only read.
int CNS_crvfit_remove_knots(NURBS_CURVE_s** out, const NURBS_CURVE_s* curve, double tolerance);

// The plane of the surface: a "PLANE" itself; for a "B_SURFACE" whose
// control points lie in one plane within `RES_linear`, a new plane of the
// allocation kind through its first control point, x axis towards the
// first control point of the last u row; otherwise (also for none or a
// deleted node) null.
node* CNS_plane_of_surface(node* surface, int permanence);

// Re-expresses the SP-curve's control points in the parameters of the
// coincident new surface of the same kind (plane, cylinder, cone, sphere,
// torus) and hangs it on that surface (logged, caches told): true. False,
// with nothing changed, for other kinds or kinds that differ, a rational
// B-curve or one not in two dimensions, spheres whose axes are not
// parallel, or a failing first point. A plane's control points are all
// mapped before any is written; a failing one is the severe report "Oh
// dear", which unwinds with the curve unchanged.
bool CNS_sp_substitute_coi_surf(SP_CURVE_s* sp, node* new_surface);

// Replaces the geometry node by the coincident new one everywhere: in the
// faces or edges on it, in the geometry built on it and, recursively (at
// most 64 levels, else the corrupt-data failure), between their own
// dependents; every node written is logged first and the changes are told
// to the model-change loggers. Then deletes the old node and answers what
// `MOD_delete_geom_and_get_next` answers.
node* CNS_substitute_coi_surface(node* old_node, node* new_node);

// Whether the dependent b may replace a: when b is an offset surface, or
// not both carry an offset surface.
bool CNS_coi_substitute_allowed(node* a, node* b);

// Whether an offset surface is built on the node.
bool CNS_has_offset_owner(node* geometry);

// Whether s1 is an offset surface: an OFFSET_SURF, or a PE surface of the
// internal offset kind. s2, the surface it would give way to, is not read.
bool CNS_is_offset_surface(node* s1, node* s2);

// Moves a node the part holds on its surface (or curve) chain, and then the
// nodes it is built on, to the head of the part's boundary surface (curve)
// chain, logging every node touched; nothing for a node not held there.
void CNS_move_to_boundary_chain(node* geometry, node* part);

// ---------------------------------------------------------------------------
// Uniform sampling parameters (bge_uniform_parms.cpp)
// ---------------------------------------------------------------------------

// The n + 1 parameters k / n, k = 0 .. n, with the first exactly 0 and the
// last exactly 1: on the stack up to 25 values, else in work memory
// released with the record. Empty for n below 1.
class BGE_uniform_parms {
public:
    explicit BGE_uniform_parms(int n);
    ~BGE_uniform_parms();
    BGE_uniform_parms(const BGE_uniform_parms&) = delete;
    BGE_uniform_parms& operator=(const BGE_uniform_parms&) = delete;
    const double* values() const { return values_; }
    int count() const { return count_; }
    bool allocated() const { return values_ != nullptr && values_ != local_; }

private:
    static constexpr int local_size = 25;
    double local_[local_size];
    double* values_ = nullptr;
    int count_ = 0;
};

// Samples the B-curve data at n + 1 uniform parameters into `out` through
// `CNS_sample_at_parms` (flag 1), passing `data` and `extra` through, and
// answers its result. n below 1 is a mild internal report (class 2) and
// answers 0 without sampling.
int BGE__uniform_parms_interval(interval* out, int n, void* data, void* extra);

// The B-curve sampler fed with parameters: `data` the B-curve, `extra` (may
// be null: 0) a pointer to the coordinate index 0, 1 or 2; `parms` (count
// values) are curve parameters, or with `flag` fractions of the curve's
// range. `*out` the least and largest value of that coordinate of the
// points there. 1 sampled; 0 (out untouched) for no B-curve, no
// parameters, a coordinate out of range or a failed evaluation.
int CNS_sample_at_parms(interval* out, const double* parms, int count, void* data, void* extra, bool flag);

// ---------------------------------------------------------------------------
// PE (evaluator-defined) curves and surfaces: makers, generation and
// regeneration (cns_pe_curve.cpp, cns_pe_surf.cpp), their Bezier segment and
// bicubic patch tree approximations, and the segment trees of PE parameter
// lines (cns_pe_parm_line.cpp).
//
// Result codes of generation, handed back by every maker in `*status`: 0
// made; 1 unknown evaluator (or internal kind); 2, 3, 8, 9 the frustrum's
// initialisation statuses 5, 6, 7 (bad evaluator data), 8; 4 no first
// derivatives; 5 the approximation failed, or a degenerate or
// self-intersecting curve; 6 invalid maker arguments; 7 any other failure
// (damaged internal data among them). Every maker builds temporary nodes and
// makes them permanent after success when `permanence` is 2; it returns the
// new node, or null when the result is not 0.
// ---------------------------------------------------------------------------

struct svec;

// An external PE curve on the evaluator named by the key (not a C string),
// with its integer and real data copied and the transform deep-copied.
PE_CURVE_s* CNS_ext_pe_curve(int* status, int key_length, const char* key, int data_length, int int_count,
                             const int* ints, int real_count, const double* reals, TRANSFORM_s* transform,
                             int permanence);
// The constant-parameter line of a PE surface, blended edge or offset
// surface as an internal PE curve (direction 0: the parameter is a u value,
// the line runs along v). An illegal surface is a mild report (class 4),
// status 7 and null.
node* CNS_pe_parameter_line(int* status, node* surface, int direction, double parameter, int permanence);
// The piece [low, high] of a PE curve; `approx_piece`, when given, is the
// subtree of the base's approximation over exactly [low, high].
PE_CURVE_s* CNS_pe_curve_segment(int* status, PE_CURVE_s* base, node* approx_piece, double low, double high,
                                 int permanence);
// A PE curve projected along `vector` through `point` (the vector stored
// normalised).
PE_CURVE_s* CNS_pe_projected_curve(int* status, PE_CURVE_s* curve, vector point, vector direction, int permanence);
// The PE curve of a parameter-space B-spline on a surface (a "PCURVE").
PE_CURVE_s* CNS_pe_curve_of_pcurve(int* status, node* surface, int vertex_dimension, int order, int vertex_count,
                                   const double* vertices, const double* knots, bool periodic, bool bsp_parms,
                                   int permanence);
// The base PE curve trimmed to [low, high], through its seam when periodic.
PE_CURVE_s* CNS_pe_trimmed_curve(int* status, PE_CURVE_s* base, double low, double high, int permanence);
// `*status` = `gen_pe_curve(curve)`; returns the curve.
PE_CURVE_s* CNS_generate_pe_curve(int* status, PE_CURVE_s* curve);
// Checks a PE curve and derives its approximation, scales and parameter
// properties; returns a result code. Unknown data or frustrum answers are
// severe reports, which unwind.
int gen_pe_curve(PE_CURVE_s* curve);
// Receive and rollback: resets the scales (the curve logged first) and
// regenerates; a failure leaves no approximation. Returns the curve.
PE_CURVE_s* CNS_regenerate_pe_curve(int* status, PE_CURVE_s* curve);
// Withdrawn: a severe report naming `CNS_pe_parameter_line`.
int CNS_pe_offset_parm_line();
// Withdrawn: warnings "This function is due to be retired."; 0 and 2.
int CNS_bspline_from_sp();
int CNS_split_pe_sp_curve();

// The approximation of a PE curve by a tree of cubic Bezier segments over
// [0, 1]: at most twelve splitting passes, then one forced pass (which marks
// the curve "ZEL/RADA_BAD_FG"). True when `approx` exists afterwards;
// failures free the run's temporaries.
bool CNS_pe_curve_approx(PE_CURVE_s* curve, bool no_second_derivatives);
// The per-segment step of a pass (a `QCU_segment_fn`; `context` is the run's).
int CNS_pe_approx_segment(node* segment, double t0, double t1, int order, int dimension, void* context);
// Whether no two legs of the cubic control polygon turn between about 72
// and 108 degrees; with `want_estimate` the polygon's curvature estimate is
// stored in `*curvature_estimate`.
bool CNS_bezier_polygon_smooth(double* curvature_estimate, const double* segment, int dimension, bool want_estimate,
                               double tolerance);
// A curvature estimate of the three legs of a cubic control polygon (ten
// times the modelling size when a leg is no longer than the tolerance).
double CNS_bezier_polygon_curvature(const vector legs[3], const double squared_lengths[3], double tolerance);
// The sampling test of a cubic segment over [t0, t1] against the curve at
// seven fractions: false when curvature times distance exceeds 1 (unless
// forced). Raises the three maxima; sets `*failed` when the curve has no
// first derivatives there.
bool check_distance(bool* failed, double* max_distance, double* max_curvature, double* max_derivative_squared,
                    bool* no_second_derivatives, const double* segment, double curvature_estimate, double t0,
                    double t1, PE_CURVE_s* curve, bool force, double tolerance);

// External PE surface, as `CNS_ext_pe_curve`.
PE_SURF_s* CNS_ext_pe_surf(int* status, int key_length, const char* key, int data_length, int int_count,
                           const int* ints, int real_count, const double* reals, TRANSFORM_s* transform,
                           int permanence);
// The surface offset from `base` by `offset` as an internal PE surface.
PE_SURF_s* CNS_pe_offset_surface(int* status, node* base, double offset, int permanence);
// The region [u_low, u_high] x [v_low, v_high] of a PE surface;
// `approx_piece`, when given, is the subtree of the base's patch tree over
// exactly that box.
PE_SURF_s* CNS_pe_surf_region(int* status, PE_SURF_s* base, node* approx_piece, double u_low, double u_high,
                              double v_low, double v_high, int permanence);
// `*status` = `CNS_gen_pe_surf(surface)`; returns the surface.
PE_SURF_s* CNS_generate_pe_surf(int* status, PE_SURF_s* surface);
// Checks a PE surface and derives its approximation, scales and parameter
// properties; returns a result code.
int CNS_gen_pe_surf(PE_SURF_s* surface);
// Receive and rollback, as `CNS_regenerate_pe_curve`.
PE_SURF_s* CNS_regenerate_pe_surf(int* status, PE_SURF_s* surface);

// The bicubic patch tree approximation of a PE surface over [0, 1]^2. True
// when `approx` exists afterwards. Evaluation failures (exception 183) end
// the run without one; other failures are resignalled (class 6).
bool CNS_pe_surf_approx(PE_SURF_s* surface);
// The per-patch step of a pass (a `QSU_patch_fn`).
int CNS_pe_surf_approx_patch(node* patch, double u_low, double u_high, double v_low, double v_high, int u_order,
                             int v_order, int dimension, void* context);
// Evaluates the surface; any status but 0 and 2 raises the exception
// "QSU_svec_at_parms failed to find ..." (class 8, code 183).
int svec_at_parms(svec* out, vector* derivatives, int n_u, int n_v, double u, double v, node* surface,
                  bool triangular);
// The bicubic Bezier patch of four corners of Hermite data (S, Su, Sv, Suv
// each), Su scaled by du, Sv by dv and Suv by du x dv; corners (0, 0),
// (1, 0), (0, 1), (1, 1).
BASIC_PATCH_s* CNS_hermite_patch(const vector c00[4], const vector c10[4], const vector c01[4], const vector c11[4],
                                 double du, double dv, int permanence);
// Splits the box at `fraction` in u or v into a new super patch over two
// new basic patches of the surface (`corner_box`, when given, grows by the
// new corner points). Orders other than 4 by 4 or a dimension other than 3
// are a mild report (class 2).
SUPER_PATCH_s* split_basic(BASIC_PATCH_s* patch, int u_order, int v_order, int dimension, PE_SURF_s* surface,
                           double u_low, double u_high, double v_low, double v_high, bool split_in_u,
                           double fraction, int permanence, box* corner_box);
// `split_basic` for callers outside the approximation; the new patches get
// boxes, hulls and the old patch's `scale`.
SUPER_PATCH_s* CNS_split_basic_patch_pe(BASIC_PATCH_s* patch, int u_order, int v_order, int dimension,
                                        PE_SURF_s* surface, double u_low, double u_high, double v_low,
                                        double v_high, bool split_in_u, double fraction, int permanence);
// The fold test of the border polygons of a patch's control net: true when
// smooth; else `*direction` 1 when the worst fold lies along a row (u), 0
// along a column (v).
bool CNS_patch_polygon_smooth(int* direction, const BASIC_PATCH_s* patch, int dimension, int order);
// Raises `*max` to the largest cos^2 of a pair of legs turning back; true
// when it raised it.
bool CNS_polygon_turning(double* max, const vector legs[3]);
// The sampling test of a patch against the surface at 21 points: false
// when distance times curvature exceeds 0.5 (unless forced). Raises the
// maxima.
bool CNS_pe_patch_check(double* max_distance, double* max_curvature_1, double* max_curvature_2,
                        double* max_su_squared, double* max_sv_squared, const BASIC_PATCH_s* patch, double u_low,
                        double u_high, double v_low, double v_high, PE_SURF_s* surface, bool force);
// Sets `patch_box` to the box of the 16 control points widened by `width`.
void CNS_widen_patch_box(BASIC_PATCH_s* patch, int dimension, double width);
// Marks a surface whose approximation was forced or looks degenerate.
void CNS_pe_surf_quality_check(PE_SURF_s* surface, bool forced, const box* corner_box);
// Attaches "ZEL/RADA_BAD_FG" with the key (or "Internal") and `value`
// unless the surface has one.
void CNS_mark_bad_pe_surf(PE_SURF_s* surface, int value);

// Patch tree utilities, as the segment tree ones above: the node whose box
// equals the wanted box, a copy with hulls, split values mapped between
// boxes (raising `*max_u` and `*max_v`, null meaning none yet, to the
// largest lengths), permanence and freeing.
node* CNS_find_patch_of_box(double u_low, double u_high, double v_low, double v_high, node* tree,
                            double want_u_low, double want_u_high, double want_v_low, double want_v_high);
node* CNS_copy_patch_tree(node* root, int permanence);
void CNS_rescale_patch_tree(double* max_u, double* max_v, node* root, double u_low, double u_high,
                            double target_u_low, double target_u_high, double v_low, double v_high,
                            double target_v_low, double target_v_high);
void CNS_make_patch_tree_permanent(node* root);
void CNS_free_patch_tree(node* root);

// Gives a parameter-line PE curve of a PE surface its scales and its
// segment tree from the surface's patch tree (the general approximation
// when that is one patch); true on success.
bool CNS_pe_parm_line_approx(PE_CURVE_s* curve, PE_SURF_s* surface, bool along_u, double parameter);
// The segment tree of the line over the patch tree under `patch`, whose box
// is [u_low, u_high] x [v_low, v_high]; clears `*ok` on failure.
node* build_pe_segment_tree(node* patch, bool along_u, double parameter, double u_low, double u_high, double v_low,
                            double v_high, int permanence, bool* ok);
// The box of the 16 control points of a basic patch.
box* CNS_patch_control_box(box* out, const BASIC_PATCH_s* patch);

// Pieces the PE curve and surface code shares.
// The data of a new external PE curve or surface (temporary), or null with
// `*status` 6 when the maker's arguments are invalid.
EXT_PE_DATA_s* CNS_new_ext_pe_data(int* status, int key_length, const char* key, int data_length, int int_count,
                                   const int* ints, int real_count, const double* reals);
// A temporary deep copy of a maker's transform; null for none.
TRANSFORM_s* CNS_pe_transform_copy(TRANSFORM_s* transform);
// Logs external data and initialises its evaluator (`kind` 1 for a curve, 2
// for a surface); returns the result code of generation, 7 when the data
// has no slot for the evaluator's handle, and -1 for a status the frustrum
// should not give (the caller reports it).
int CNS_init_pe_evaluator(EXT_PE_DATA_s* data, int kind);
// The control points of the cubic Bezier segment over a unit interval with
// the point and first derivative `start` and `end` at its ends.
void CNS_pe_hermite_segment(double vertices[12], const vector start[2], const vector end[2]);
// Whether two split parameters are the same for the tree searches: the
// smaller magnitude over the larger within `RES_relative` of 1; equal
// magnitudes only when identical.
bool CNS_same_parameter(double x, double y);

// ---------------------------------------------------------------------------
// Spun surfaces and their axis crossings (cns_spun_surface.cpp), projected
// curves (cns_projected_curve.cpp) and swept surfaces
// (cns_swept_surface.cpp). Every node of a result takes the node class
// given (2 permanent, any other value temporary); intermediate geometry
// (the temporary axis line, projections, replacement profiles, refused
// candidates) is deleted before return.
// ---------------------------------------------------------------------------

struct ICC_result;

// What `CNS_spun_surface` makes: a general "SPUN_SURF" always; the exact
// analytic surface of a line, circle or ellipse where one is exact, a
// B-curve profile simplified to a line or circle first; or, as the last
// with every conic whose plane does not hold the axis converted to an exact
// B-curve, and a B-curve profile turned into a B-surface of revolution.
enum CNS_spun_option : int {
    CNS_spun_general = 0,
    CNS_spun_analytic = 1,
    CNS_spun_b_surface = 2,
};

// The surface swept by spinning the piece from `start` to `end` (the
// profile is the end's curve; null parameters are found from the points)
// about the line through `base` along the unit `axis`, into `*result`. The
// piece is first widened to the stretch of the profile between the axis
// crossings around it. `revolution_sine` and `revolution_cosine` give the
// angle of a B-surface of revolution (0 and 1: a full turn). Returns 6 a
// surface made; 0 no surface (a profile other than a line, circle, ellipse
// or B-curve, or a failed "SPUN_SURF" constructor); 4 the piece crosses the
// axis inside while `refuse_crossings` is set, or a closed periodic profile
// given whole does not start at its single crossing; 5 the profile lies
// along the axis. Another option is the severe report "Unknown
// CNS_spun_option enum", which unwinds. Reaches `STD_convert_line_circle`
// for the conics it converts.
int CNS_spun_surface(node** result, const cvec* start, const cvec* end, vector base, vector axis,
                     double revolution_sine, double revolution_cosine, CNS_spun_option option, bool refuse_crossings,
                     int perm);

// Whether the piece lies in a plane normal to the axis (a line whose end
// feet on the axis coincide; a circle or ellipse whose normal runs along
// the axis); false for other curves.
bool profile_normal_to_axis(const cvec* start, const cvec* end, vector base, vector axis);
// Whether the piece lies in a plane that holds the axis.
bool profile_in_axis_plane(const cvec* start, const cvec* end, vector base, vector axis);
// Whether a circle or ellipse must become a B-curve before it is spun: its
// normal line meets the axis off the sphere case (a circle), or along a
// principal direction (an ellipse).
bool conic_needs_b_curve(const cvec* start, const cvec* end, vector base, vector axis);

// Cuts the piece at the profile's axis crossings: fills the cut ends (null
// cvecs for an end of the whole profile) and answers 1, 4 (a refused
// crossing) or 5 (the profile along the axis). A failed intersection is a
// mild report "Failed to intersect spin curve with spin axis" and 1 with
// both cut ends null: the profile is spun whole.
int axis_crossings(cvec* cut_start, cvec* cut_end, const cvec* start, const cvec* end, vector base, vector axis,
                   bool refuse_crossings);
// The cut ends of the piece from the crossings the intersection found
// (`cvec_1` of each record on the profile): the start, the end and the
// crossings ordered along the profile (on the stack up to 5 entries, in
// work memory beyond, with room for the whole-curve end that an open
// profile whose ends meet appends), then lined up (open profiles) or
// circled up (periodic ones) and their parameters repaired to run along
// the sense. Answers 1 or 4.
int cut_at_axis_crossings(cvec* cut_start, cvec* cut_end, const cvec* start, const cvec* end,
                          const ICC_result* crossings, bool refuse_crossings);
// The cut ends chosen from `count` entries (`entries[0]` the start,
// `entries[1]` the end) whose order along the profile is `order` (position
// to index): 1, or 4 for an interior crossing refused.
int line_up_crossings(cvec* cut_start, cvec* cut_end, const cvec* const* entries, const int* order, int count,
                      bool refuse_crossings);
int circle_up_crossings(cvec* cut_start, cvec* cut_end, const cvec* const* entries, const int* order, int count,
                        bool refuse_crossings);

// The exact surfaces of spinning a line (plane, cylinder, cone), a circle
// (plane, sphere, torus) or an ellipse (plane): 6 with the surface, 1 when
// the piece is no such case.
int spin_line(node** result, const cvec* start, const cvec* end, vector base, vector axis, int perm);
int spin_circle(node** result, const cvec* start, const cvec* end, vector base, vector axis, int perm);
int spin_ellipse(node** result, const cvec* start, const cvec* end, vector base, vector axis, int perm);
// The rational B-surface of revolution of the B-curve piece by the angle of
// the given sine and cosine, its sense flipped for a profile of sense '-':
// 6, or 1 with nothing left behind when any step fails.
int spin_b_curve(node** result, const cvec* start, const cvec* end, vector base, vector axis, double revolution_sine,
                 double revolution_cosine, int perm);
// A straight B-curve as a new line, a circular one as a new circle (1, in
// `*replacement`), a B-curve in a plane normal to the axis as that plane
// (6, in `*result`); 0 otherwise.
int simplify_b_profile(node** replacement, node** result, const cvec* start, const cvec* end, vector base, vector axis,
                       int perm);
// The general "SPUN_SURF" over the end's curve between the cut ends (a
// null parameter standing for that end of the whole profile): 6 with the
// surface, 0 with a null result when the constructor fails.
int make_spun_surf(node** result, const cvec* start, const cvec* end, const cvec* cut_start, const cvec* cut_end,
                   vector base, vector axis, int perm);
// The unit `x_axis` of a spun surface of a profile in an axis plane: from
// the axis to a point of the piece that is not a cut end. False, with the
// null vector, when no such point is found ("Unable to compute x_axis. X
// axis set to null !!", a warning, when the middle cannot be found).
bool spun_surf_x_axis(vector* x_axis, vector base, vector axis, const cvec* start, const cvec* end,
                      const cvec* cut_start, const cvec* cut_end);

// The orthogonal projection of the curve onto the plane through `point`
// with unit `normal`, or null: exact lines, circles and ellipses (a circle
// or ellipse with `normal` as its normal, its sense flipped when the old
// normal opposes it), a B-curve copy with projected control points (weights
// kept), an internal projected PE curve. A line along the normal gives
// null; "PARACURVE" and "CPC" are mild reports (class 2), other types "Curve
// not recognised" (class 4), a failed PE projection the warning "Failed to
// project pe curve $node"; each then gives null.
node* CNS_projected_curve(node* curve, vector point, vector normal, int perm);
node* projected_line(node* curve, vector point, vector normal, int perm);
node* projected_circle(node* curve, vector point, vector normal, int perm);
node* projected_ellipse(node* curve, vector point, vector normal, int perm);
node* projected_b_curve(node* curve, vector point, vector normal, int perm);
node* projected_pe_curve(node* curve, vector point, vector normal, int perm);

// The surface swept by moving the piece from `start` to `end` (the profile
// is the start's curve) along `sweep`, into `*result` (null on entry).
// Options: 0 a general "SWEPT_SURF"; 1 the exact plane or cylinder where
// one is; 2 as 1, an oblique circle or ellipse projected into the plane
// normal to the sweep first, a B-curve as a B-surface of two control rows
// along the sweep; 3 as 2 with four rows; another value as 0. PE profiles
// are projected into the plane normal to the sweep whatever the option, the
// projection taking the surface's node class. Returns 4 a surface made; 0
// an unsupported profile; 2 a line (or straight B-curve) along the sweep,
// or a failed PE sweep; 3 a failed projection of a circle or ellipse.
int CNS_swept_surface(node** result, const cvec* start, const cvec* end, vector sweep, int option, int perm);
// The "SWEPT_SURF" over the curve along the unit direction: 4.
int make_swept_surf(node** result, node* curve, vector direction, int perm);
// The plane of a line swept along `sweep`: 4.
int sweep_line(node** result, const LINE_s* line, vector sweep, int perm);
// The plane or cylinder of a circle or ellipse swept along the unit s: 4,
// or 1 when there is none.
int sweep_circle(node** result, const cvec* start, const cvec* end, vector s, int perm);
int sweep_ellipse(node** result, const cvec* start, const cvec* end, vector s, int perm);
// The plane through the end point holding the chord and s (the fallback
// normal for a closed piece or a chord along s): 4.
int swept_plane(node** result, const cvec* start, const cvec* end, vector s, vector fallback_normal, int perm);
bool sweep_in_profile_plane(const node* curve, vector s);
bool sweep_along_circle_normal(const node* curve, vector s);
// Option 1 for a B-curve: the plane of a straight or planar piece, the
// cylinder of a circular one: 4, 2 (straight along the sweep) or 1.
int sweep_b_profile(node** result, const cvec* start, const cvec* end, vector s, int perm);
// The B-surface of the B-curve swept along the full `sweep` (two or four
// control rows): 4, or 1 with nothing left behind.
int sweep_b_curve(node** result, B_CURVE_s* curve, vector sweep, bool four_rows, int perm);
// A PE profile: the "SWEPT_SURF" over its projection (4), else a temporary
// plane through the start holding the sweep and the piece (warning
// "Recovery attempted and succeeded.", 4), else the warning "Recovery
// attempted and failed." and 2 with a null result.
int sweep_pe_curve(node** result, const cvec* start, const cvec* end, vector s, int perm);

// ---------------------------------------------------------------------------
// Variable-radius blends: the work record, its set-up and release.
// ---------------------------------------------------------------------------
// (cns_vrb.cpp, cns_exact_vrb.cpp)

// The section evaluator a variable-radius blend hands to the curve fitter:
// (status out, points out, derivatives out, t, want derivatives, the
// fitter's sample context) -> the number of points written.
using CNS_vrb_evaluator = int (*)(int* status, vector* points, vector* derivatives, double t, int want_derivatives,
                                  void* context);

// The work record of one variable-radius blend: made by `CNS_init_vrb_data`
// as a zeroed block of the current temporary frame (not a node), completed
// by `CNS_vrb_create`, read and updated by the section evaluators, released
// by `CNS_free_vrb_data`. Side 1 is index 0, side 2 index 1. The record owns
// `offset` and `rib_plane` only; surfaces, spine, law, cliff edges and guide
// curves belong to the caller. Field order is shared with the evaluators.
struct CNS_vrb_data {
    int status;                 // 2 good; 1 failed; 3 no isoparameter rib; 4 spine failed ...
    int vrb_type;               // 1 law radii, 2 held on one side by a curve, 3 G2 between guide curves
    node* surface[2];
    bool reversed[2];           // the ball lies on the negative side of surface i
    bool concave[2];            // surface i is circular in section and the ball lies inside it
    node* spine;
    double start_parm, end_parm;  // null until `CNS_vrb_create`
    bool mid_given;
    int spine_on_offsets;       // 1: a constant-radius spine lies on both offsets
    node* law;                  // type 1 radii (x side 1, y side 2, z third value); type 3 second guide
    bool swap_law;              // the law's x belongs to side 2
    interval law_range;         // section kind 2 only
    double law_end_z[2];        // section kind 2 only: the law's z at the ends of `law_range`
    int cliff_type;             // 0 none, 1 side 1, 2 side 2, 3 both
    node* cliff_edge[2];
    vector zero_grads[4];       // end directions of zero-radius sections, two per end; null at set-up
    vector spare_vectors[3];    // null at set-up
    node* hold_curve[2];
    bool hold_side;             // 1: the side-1 guide drives the construction
    bool spare_byte;
    bool hold_line;             // an edge of kind 2 on a record of type other than 3
    int spare_ints[2];
    double g2_length;           // 0 at set-up; written by the G2 evaluators
    interval u_disc_ends[2];    // section kind 3: tangent-discontinuous ends of surface i's u range
    interval v_disc_ends[2];
    double radius[2];           // signed radii at the last spine parameter evaluated
    double law_z;
    node* offset[2];            // owned: offset surface of side i, or a cliff side's placeholder cylinder
    PLANE_s* rib_plane;         // owned: the plane of the current cross-section
    bool end_conditions;        // a start or end direction was given
    double mid_parm;            // null when there is no mid condition
    vector centre_offset[3];    // start, mid, end: spine point to section centre; zero when not given
    vector spine_point[3];      // start, mid, end
    vector plane_normal[3];     // start, mid, end; null at set-up
    CNS_vrb_evaluator evaluator;  // always `eval_vrb`
    int fit_option;             // 0
    double fit_tolerance[2];    // the first is the fitting tolerance
    double spare_double;        // -1.0 at set-up
    bool periodic;
    int section_kind;           // 1, 2 five-point sections; 3 twelve-point sections
    int variant;                // type 1: 0 offsets, 1 disc, 2 isoparameter rib; type 3: second evaluator
    int iso_direction;          // 0 u, 1 v; any other value no isoparameter rib
    bool offsets_adjusted;
    bool spine_derivs;          // the law evaluator also asks for the spine's second derivative
    int section_output;         // what the fit hands back besides the surface
};

// Makes and fills a variable-radius blend record (see `CNS_vrb_data`).
// `curves` are two curves (spine and law, or the two guide curves; either
// may be null where the type allows); `tolerances` two doubles or null;
// `edges` two curves (either null) or null, with `edge_kinds` two ints:
// kind 1 makes a cliff edge of that side, any other kind a guide curve.
// Type 1 variant 0 makes an offset of each side, variant 1 a placeholder
// cylinder for each cliff side; every record gets a temporary rib plane.
// A constant law on a type-1, variant-0, section-kind-1 record without
// cliffs and without `spine_on_offsets` sets the offsets to the radii and
// keeps them there (with `spine_on_offsets` 1) only when the spine lies on
// both; a radius within `RES_linear` draws the mild report "We appear to
// have been asked for a zero radius constant radius vrb" and set-up goes
// on. Never fails otherwise.
CNS_vrb_data* CNS_init_vrb_data(int vrb_type, node* surface_1, node* surface_2, bool reversed_1, bool reversed_2,
                                bool swap_law, node* const curves[2], int section_kind, int variant,
                                const double* tolerances, node* const* edges, const int* edge_kinds,
                                int spine_on_offsets, bool hold_side, int iso_direction);
// Deletes the record's own offsets and rib plane (each when present) and
// frees the record.
void CNS_free_vrb_data(CNS_vrb_data* data);
// The record's status: 2 after set-up, then what the evaluators left.
int CNS_vrb_status(const CNS_vrb_data* data);
// Whether the ball lies on the concave side of the surface: a cylinder,
// cone, sphere, torus, pipe or blended edge (never an offset surface) whose
// sense being '+' equals `flag`.
bool vrb_concave_side(const node* surface, bool flag);
// The radii as the record's sides take them: swapped under `swap_law`, then
// each negated when its side is `reversed`.
void vrb_orient_radii(double* r1, double* r2, const CNS_vrb_data* data);

// The fitter's section evaluator of a variable-radius blend (context: the
// fitter's sample context holding the record): the section's points at t
// (5, or 12 for section kind 3; the count is returned) and, when asked,
// their t-derivatives by quadratic differences at steps of 1e-6 / |V| (V
// the section plane vector): forward at the start of an open range,
// backward at its end, central otherwise. A check point (the centre, or
// point 8) that turns by more than about 5 degrees across the samples
// retries with double and triple steps. Section kind 2 gives four
// derivatives and a null fifth. By `cliff_type` (0 both, 1 contact 1, 2
// contact 0, 3 none; other: "Unknown cliff type $d", mild) a contact's
// derivative loses its part along that contact's normal.
// `*status` 0, or the failing evaluation's result.
int eval_vrb(int* status, vector* points, vector* derivatives, double t, int want_derivatives, void* context);
// Fits the blend of a set-up record over [t0, t1] as a B-surface (node
// kind 2 permanent, 3 temporary): the record's status (2 made, 1 failed),
// 11 made with a closed spine whose radii are both zero at its start, 4
// "Cannot evaluate parm spineat start or end!" or "Cannot evaluate parm
// spine at mid!", 5 the law cannot be evaluated at an end, 7 "Cannot make
// up blend with zero length parm spine". Start and end vectors (null:
// none) orient the end sections of law-radius blends. The section outputs
// (count, parameters, count x (5 or 12) points; each may be null) receive
// the fitted sections as `section_output` asks (1 on failure only, 2
// instead of the surface, 3 besides it). `spine_is_u` runs the spine along
// u. Writes the record's range, closure, end-condition and output fields.
int CNS_vrb_create(node** surface, int* n_sections, double** section_parms, vector** section_points,
                   CNS_vrb_data* data, double t0, double t1, vector start_vector, vector end_vector, int fit_mode,
                   int section_output, int node_kind, bool spine_is_u);
// Runs the fit of a record whose range and closure are set (`closure` 0
// decide, 1 periodic, 2 open) and builds the surface: rational quadratic
// across and cubic along (section kinds 1, 2), or quintic of two spans
// across, smoothed across its discontinuities (kind 3). Failures set the
// record's status to 1 ("CNS_crvfit failure", "CNS_vrb failure", mild).
void create_lsq_fit_vrb(node** surface, int* n_sections, double** section_parms, vector** section_points,
                        CNS_vrb_data* data, int fit_mode, int closure, int node_kind, bool spine_is_u);
// The section at t oriented by `start_vector`: its plane vector into
// `*plane_normal` (the record's slot), unit(P2 - P0) x unit(P2 - P1) into
// `*plane_vector` (zero when the contacts coincide), and the offset from
// the spine point to the centre, also returned. Null vectors when the
// section or the spine cannot be evaluated.
vector vrb_end_condition(vector* centre_offset, vector* plane_vector, vector* plane_normal, double t,
                         vector start_vector, CNS_vrb_data* data);
// The rib through one set of section points: a POINT (permanent) when a
// point coincides with point 0; n = 5 the rational quadratic arc, n = 12
// the quintic of two spans (permanent B-curves); otherwise "UNKNOWN RIB
// DATA - HAS create_lsq_fit_vrb BEEN CHANGED?!" (mild) and null.
node* CNS_vrb_make_rib_geom(const vector* points, int n);
// The derivative of the quadratic through (ra, a), (rb, b), (rc, c) at the
// first (mode 1), middle (mode 2) or last (mode 3) sample.
vector vrb_quadratic_derivative(vector a, vector b, vector c, double ra, double rb, double rc, int mode);
// Whether the chords a -> b and b -> c turn by less than about 5 degrees
// (cosine 0.9962, within the angular precision), or either is degenerate.
bool vrb_derivative_smooth(vector a, vector b, vector c);

// The exact rational B-surface of the rolling-ball blend between two planes
// along `spine` (a rational cubic B-curve in Bezier form, vertex dimension
// 4) whose radii follow `law` (x on the second plane's side, y on the
// first's): u degree 2 across (row 0 on the first plane, row 1 the arc's
// middle, row 2 on the second), v the spine's knots, temporary. Break
// values inside the spine become triple knots of the spine (the spine
// changes, logged); within the first (last) piece the radius has zero
// slope at the knots unless `start_flag` (`end_flag`) is set. The spine's
// weights end scaled by the arc's middle weight. True when the surface was
// accepted into `*result`. A law that cannot be evaluated at a knot raises
// "could not get radius from law curve" (severe) with the spine's vertices
// as they came.
bool CNS_exact_vrb(node** result, PLANE_s* plane_1, PLANE_s* plane_2, B_CURVE_s* spine, int n_breaks,
                   const double* breaks, bool start_flag, bool end_flag, node* law);
// Both factors |tan(theta / 2)|, theta the angle between r2 N1 and r1 N2
// (the planes' normals, reversed for sense '-').
void vrb_setback_factor(double* factor_1, double* factor_2, const PLANE_s* plane_1, const PLANE_s* plane_2, double r2,
                        double r1);
// Fills whichever of d1, d2 (null vectors) and w (null double) are still
// null: d1 the unit T x N1 turned away from the second plane, d2 the unit
// T x N2 turned away from the first (T the spine's tangent at t), w the
// sine of half the angle between the signed section directions of the law
// point.
void vrb_section_directions(vector* d1, vector* d2, double* w, const PLANE_s* plane_1, const PLANE_s* plane_2,
                            node* spine, double t, const double* spine_vertex, vector law_point);


// ---------------------------------------------------------------------------
// B-curves through points, SP-curves as cubic B-curves, Bezier segment trees.
// ---------------------------------------------------------------------------

// ---------------------------------------------------------------------------
// Curve intervals as B-curves.
// ---------------------------------------------------------------------------

// Shifts [*t_low, *t_high] by whole periods of [a, b] until t_low lies in
// it. More than 100 shifts report "Parameter $f invalid, abort" (mild) and
// answer false with the values reached.
bool interval_in_zeroth(double* t_low, double* t_high, double a, double b);

// Whether [t_low, t_high], pulled into the natural period of an SP-curve
// that counts as periodic by closure, runs past its end (across the seam).
bool sp_interval_crosses_seam(double t_low, double t_high, SP_CURVE_s* curve);

// The control points of the B-curve's Bezier segments, in the curve's
// sense: `*order` x `*vertex_dim` reals per segment, `*n_segments` of them,
// one after another in `*buffer`. A buffer of `*buffer_size` reals (the
// null integer for none) that is too small is freed and replaced by a new
// workspace block (free it with `DS_free`); a large enough one is reused.
void CNS_b_curve_bezier_segments(int* vertex_dim, int* order, int* n_segments, double** buffer, int* buffer_size,
                                 B_CURVE_s* curve);

// ---------------------------------------------------------------------------
// Surface regions.
// ---------------------------------------------------------------------------

// Widens the box of a B-surface so that no bound lies just past a knot: a
// low bound less than tu = 100 `RES_linear` / (u scale) below a knot moves
// to that knot minus tu (not below the middle of the knot's span), a high
// bound just above a knot to the knot plus tu (not above the middle), and
// likewise in v; a high bound beyond the end of a periodic direction is
// adjusted one period back.
void push_box_off_knots(interval* u, interval* v, B_SURFACE_s* surface);

// ---------------------------------------------------------------------------
// Blend boundary surfaces: chamfers, rolling balls, blended edges and sphere vertex blends.
// ---------------------------------------------------------------------------

// Results of the blend bound makers (`CNS_blend_bound` and those below).
enum CNS_blend_bound_status : int {
    CNS_blend_bound_made = 0,
    CNS_blend_bound_failed = 1,
    CNS_blend_bound_unoriented = 3,  // made, but its sense could not be decided
    CNS_blend_bound_none = 5,        // no bound of this kind exists here
};

// The bound of a chamfer-like PLANE, CYLINDER or CONE blend on B: the
// blend's edge on B is found from the spine where B offset by `distance_1`
// meets A offset by `distance_2`, near `point`; the bound is the plane
// through that edge perpendicular to B, or the cone, cylinder or plane swept
// by B's normal about the blend's axis. `*status` 0, 1 or 5 (A's offset does
// not exist).
node* chamfer_bound(int* status, node* blend, node* surface_a, node* surface_b, const vector* point,
                    double distance_1, double distance_2, int node_kind);

// The surface swept by the line through `p` along `normal_b` turning about
// the axis through `axis_point` along unit `axis`: a PLANE when the line is
// square to the axis, a CYLINDER when parallel, else a CONE; its normal
// agrees with `normal_a` where that is not perpendicular. Null (with a
// report) when the line misses the axis or the cone would be flat or be
// met at its apex.
node* spun_line_chamfer_bound(vector axis_point, vector axis, vector p, vector normal_b, vector normal_a,
                              int node_kind);

// Relaxes `point` onto the intersection of two surfaces: true with the
// point on each in `result`.
bool blend_bound_two_surface_point(svec result[2], node* first, node* second, vector point);

// Which of the `count` surfaces of a blend `surface` is: the same node, else
// a composite surface whose patch mesh matches (any composite when
// `count` is 1), else one coincident with it. NULL_INT when none.
int blend_bound_surface_index(int count, node* const* surfaces, node* surface);

// The bound of a rolling-ball CYLINDER or TORUS blend on B: the plane
// through the cylinder's axis and its contact line with B; for a torus the
// cylinder, plane or cone swept by B's normal at the contact about the
// torus's axis. `distance_1` is the ball radius on B (for a torus of
// negative major radius), `distance_2` that on A. Oriented by A; status 3
// when that cannot be decided. Other kinds: a mild report, status 1.
node* implicit_edge_bound(int* status, node* blend, node* surface_a, node* surface_b, const vector* point,
                          int node_kind, double distance_1, double distance_2);

// The bound of a sphere vertex blend on a pipe-like B (CYLINDER, TORUS,
// BLENDED_EDGE): the plane through the sphere's centre square to B's spine
// there; status 5 when the centre is not on the spine, 1 for other B.
node* sphere_bound(int* status, node* sphere, node* surface_a, node* surface_b, int node_kind);

// The bound of a vertex blend: `chamfer_bound` for a PLANE, `sphere_bound`
// for a SPHERE; other kinds a mild report and status 1.
node* CNS_blended_vertex_bnd(int* status, node* blend, node* surface_a, node* surface_b, const vector* point,
                             int node_kind, double distance_1, double distance_2);

// Relaxes `point` onto the surface: true with the foot in `result`.
bool blend_bound_surface_point(svec* result, node* surface, vector point);

// The contact on `surface` of the ball of radius `radius` centred at spine
// point `centre` of `torus`, with the unit normal there: true when found.
bool blend_bound_contact(svec* result, vector* normal, node* torus, node* surface, double radius, vector centre);

// `surface` offset by `distance` as a temporary node of the current frame,
// repaired to hold `point` (a cone turned inside out at its apex, a torus
// tube crossing its axis given a negative major radius). Null with
// `*status` not 0 when there is no offset or it does not hold the point;
// the offset made then stays in the frame.
node* blend_bound_offset(int* status, node* surface, double distance, vector point);


// ---------------------------------------------------------------------------
// Simplified curves and surfaces; surfaces through curves.
// ---------------------------------------------------------------------------

// The simpler exact form of a curve, a new node of class `perm` (2
// permanent), or null when there is none; the argument is never changed. A
// rational B-curve of constant weights becomes non-rational, a straight open
// B-curve a line, a circular one a circle; an SP-curve along a parameter
// line becomes that parameter curve, a straight one on a plane a line.
// "PARACURVE" and "CPC" are reported (class 2) and give null.
node* CNS_simplified_curve(node* curve, int perm);
// The simpler exact form of a B-surface (non-rational, plane, extrusion or
// surface of revolution of an exact profile, oriented like the B-surface),
// a new node, or null; other kinds give null ("PARASURF" and "CPS" reported,
// class 2).
node* CNS_simplified_surface(node* surface, int perm);
// The B-curve (B-surface) with its weights divided out, when all weights
// are equal; null otherwise or when the maker refuses.
node* nonrational_b_curve(node* curve, int perm);
node* nonrational_b_surface(node* surface, int perm);
// A line or circle equal to the B-curve, or null.
node* simple_form_of_b_curve(node* curve, int perm);
// A plane, or an analytic extrusion or surface of revolution equal to the
// B-surface and oriented like it, or null.
node* simple_form_of_b_surface(node* surface, int perm);
// True with `*plane` the plane of the surface: a plane itself, or a new
// plane for a B-surface whose control points lie in one.
bool try_planar_form(node** plane, node* surface, int perm);

// A new empty temporary "LIST" of pointers.
LIST_s* CNS_new_pointer_list();


// ---------------------------------------------------------------------------
// Blend spines: approximate spines, usable ranges, cliff contact.
// ---------------------------------------------------------------------------

// A B-curve standing in for a pipe-like surface's spine within `tolerance`,
// with the tolerance it meets in `*ctol` (null when there is none)
// (cns_blend_utils.cpp). A null tolerance answers only what a BLENDED_EDGE
// stores (`approx_spine`; a stored ctol not above 1.6e-14 reads as null);
// a stored approximation within tolerance + `RES_linear` is reused. An
// INTERSECTION spine of a BLENDED_EDGE is converted: stored in the surface
// (in its permanence, the surface logged first, an older approximation
// deleted with a warning "Substituting ...") when the chart's chordal error
// exceeds tolerance + `RES_linear`, otherwise handed back as a temporary
// B-curve that the caller owns. Any other spine is answered itself with
// ctol `RES_linear`. A failed conversion is a mild report "Failure to
// approximate spine of $node" and null.
node* CNS_approx_spine(node* surface, double tolerance, double* ctol);

// The usable run of a blend's spine (cns_spine_range.cpp, file
// "CNS_BLENDED_EDGE"). Parameters are compared within the angular
// precision; chart indices are kept within [0, count - 1] of a chart whose
// count its hvec array holds.

// Whether the blend is usable at spine parameter t (chart index `index`, or
// the null integer): without `contact_test` `QSU_blend_regular_at` of the
// blend; with it every side surface that is itself a BLENDED_EDGE must be
// regular (ball doubled) where the spine runs over it, in the cross-section
// range the nearby chart hvecs reach on it.
bool blend_valid_at_parm(BLENDED_EDGE_s* blend, double t, int index, bool contact_test);

// A new spine of `permanence` cut to the usable run of the blend's
// INTERSECTION spine about `help_point` (or, with `start` not null, the
// run that must hold [start, end]): true when `*new_spine` was made (null
// otherwise). `*nothing_to_cut` is set for a spine that is missing or not
// an INTERSECTION, and for a blend usable along its whole chart. Each end
// is found within four halvings of its chart interval.
bool spine_range(node** new_spine, bool* nothing_to_cut, BLENDED_EDGE_s* blend, vector help_point, double start,
                 double end, bool contact_test, int permanence);

// `spine_range` without the contact test, for a surface that must be a
// BLENDED_EDGE (false otherwise).
bool CNS_blend_spine_range(node** new_spine, node* surface, vector help_point, double start, double end,
                           int permanence);

// A copy of the start cvec's spine, of `permanence`, running from the start
// cvec's point to the end cvec's: true with `*new_spine`; false (nothing
// left behind) otherwise. On a periodic spine an end below the start is
// moved to the natural end (`wrapped` clear) or the start to the natural
// start (`wrapped` set); a piece that runs past the natural end is cut
// across the seam.
bool cut_spine(node** new_spine, cvec* start, cvec* end, bool wrapped, int permanence);

// The piece of the spine between the two points as a new curve of the
// spine's permanence (cns_blended_edge.cpp): an INTERSECTION is intersected
// afresh between them (a warning "ISS didn't find a bounded curve.\n" when
// that fails), an ELLIPSE gives the exact B-curve of its arc; false for
// other spines.
bool trim_spine(node** new_curve, vector start, vector end, node* spine);

// Whether the second spine leaves the first: false when the first is
// periodic, true when only the second is, else whether an end of the second
// does not lie on the first.
bool spine_leaves_spine(node* first, node* second);

// Whether an "L" end limit in the box of a side blend's INTERSECTION spine
// lies where that side blend cannot be parameterised or is not regular
// (doubled ball).
bool blend_end_invalid(node* blend, box b);

// Cuts blend B's spine, and the spine of the pipe P on side k, to where the
// ball touches the pipe (cns_spine_cliff.cpp): true when B's spine was
// replaced (B logged first; with the pipe's spine cut, B's side-k blend is
// given it). Only for B of type "E" or with `other_side` given, and a spine
// that is an INTERSECTION or an ELLIPSE. At most two attempts, the second
// from `*target` when the first missed it; a failed attempt leaves B as it
// was and frees what it made. New curves are of `permanence`.
bool trim_to_cliff(BLENDED_EDGE_s* blend, node* pipe, int side, vector spine_point, node* other_side,
                   double other_range, double radius_sum, const vector* target, int permanence);

// The cosine between the unit tangent of curves[0] at t and that of
// curves[1] at the point relaxed onto it: 0 with `*value`, 2 when an
// evaluation fails.
int cliff_tangent_dot(double* value, double t, node* const curves[2]);

// With T the curve's unit tangent at the point and the distance d and unit
// gradient G of the point from the surface, w = |a - d| - |G x T| b: 1 when
// |w| <= `RES_linear`, 0 when w is larger, -1 when smaller; a failed
// tangent or distance answers -2.
int cliff_distance_test(vector point, node* curve, node* surface, double a, double b);
