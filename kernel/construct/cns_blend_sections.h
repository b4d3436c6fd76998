// CNS, one part of kernel/construct/cns.h, which includes its parts in order;
// include cns.h, not this header. It holds:
//  - Variable-radius blend sections.
//  - Joining B-curves; parametrising a chain of curves.
//  - Law-radius blend sections: laws, centre estimates, zero-radius ...
//  - Curve fitting by C1 cubic Bezier sections (cns_crvfit.cpp) and its ...
//  - Hole patches: the clamp records of their sides (cns_patch_hole.cpp)
//  - Ruled surfaces between two rails (cns_ruled.cpp)
//  - Blended-edge surfaces: the general construction, chamfers, coaxial ...
//  - Newton iteration of a point (cns_iterate_point.cpp)
//  - Adaptive surface cell net (cns_approx_surface.cpp)
#pragma once

// ---------------------------------------------------------------------------
// Variable-radius blend sections.
// ---------------------------------------------------------------------------
// (cns_vrb_points.cpp, cns_vrb_hold.cpp, cns_vrb_g2.cpp, cns_vrb_g2_disc.cpp)
//
// Record fields by their role here: `reversed` is each side's sense (set:
// the side's normal is reversed), `start_parm`/`end_parm` the spine range
// being evaluated, `rib_plane` the spine's normal plane, `g2_length` the
// largest contact-to-centre distance of G2 sections, `u_disc_ends` and
// `v_disc_ends` the degenerate boundaries of G2 sides, `variant` set on
// type-3 records whose hold lines may break, `hold_curve` the hold lines,
// `cliff_edge` the cliff curves, `hold_side` set when the (driving) hold
// line lies on side 0, `swap_law` the law's first value belongs to side 1,
// and `law_z` the current rho of conic sections.

struct REL_iteration_data;
struct REL_su_est_s;
struct REL_cu_parm_data;
enum REL_external : int;

// The number of section points of one evaluation.
inline constexpr int CNS_vrb_n_section_points = 12;

// The section at spine parameter t: the twelve `points` are set null first;
// circular and conic sections fill 0 (contact 0), 1 (contact 1), 2 (centre),
// 3 (apex) and 4 (weights), G2 sections 0 to 7 (control points from side 0
// to side 1), 8 (centre), 9 (tangent apex), 10 and 11 (construction and
// depth points). `spine_tangent` is the driving curve's derivative along
// its sense, `normal_0`/`normal_1` the unit contact normals. `flag` (may be
// null) is cleared by G2 evaluators; `rib` and `rib_position` are handed to
// the law evaluator; `centre_estimate` is null or a start for the centre.
// 0 success; otherwise non-zero with the reason in the record's `status`.
// An unknown `vrb_type` reports "unexpected vrb type" (mild) and answers 1.
int CNS_eval_vrb_points(vector* points, vector* spine_tangent, vector* normal_0, vector* normal_1,
                        unsigned char* flag, CNS_vrb_data* data, double t, void* rib, double rib_position,
                        vector centre_estimate);
// The section of a law-radius record (vrb type 1) by its `variant`: radii
// and rho from the law, the spine at t, then the continuous, cliff, disc or
// isoparameter section. With a rib record (a `CNS_crvfit_section`) a
// failed section is sought again about the centres found nearby, and a
// section whose centre lies beyond the spine's centre of curvature fails
// (`status` 4, with `spine_derivs`). Zero-radius sides take their
// directions from the contact normals or `calc_zero_grads`; contacts that
// turn over fail ("UNEXPECTED GRAD REVERSAL!", `status` 1); `hold_line`
// holds the hold side's contact on its hold curve. 0, or non-zero with the
// reason in `status`.
int eval_law_vrb_points(vector* points, vector* spine_tangent, vector* normal_0, vector* normal_1,
                        unsigned char* flag, CNS_vrb_data* data, double t, void* rib, double rib_position,
                        vector centre_estimate);

// Whether v is shorter than `RES_linear`, components below 1e-18 in size
// taken as 0.
bool vrb_short_vector(vector v);
// Whether a and b are parallel: |a x b|^2 <= |a|^2 |b|^2 (angular)^2, the
// cross product's components below 1e-18 taken as 0.
bool vrb_parallel(vector a, vector b);
// Whether the curve or surface runs against its natural sense ('-').
bool vrb_sense_negative(const node* geometry);

// The signed distance of `point` from the surface less `offset`, with the
// unit gradient (null when the surface gives none: "Failed to get norm of
// surf"). False with both null when no distance is found ("Failed to get
// dist to surf").
bool surf_distance(double* distance, vector* gradient, vector point, node* surface, double offset);
// The distance of `point` from the cliff curve (negated when `negate`)
// less `offset`, with the unit direction from the foot to the point (the
// null vector when the point lies on the curve). False with both null when
// the point cannot be relaxed onto the curve.
bool cliff_distance(double* distance, vector* gradient, vector point, node* cliff, double offset, bool negate);
// The apex and weights of a circular (w, w, w) or conic (rho/(1 - rho),
// rho, 0) section through the contacts p0, p1 about `centre`: 0 found; 1
// with status 6 for an invalid rho (both null), or 8 (9 with a cliff) when
// the tangents meet behind the contacts.
int calculate_apex_weight(vector* apex, vector* weights, vector p0, vector p1, vector centre, vector n0, vector n1,
                          CNS_vrb_data* data);
// Whether the section has shrunk to a point away from both ends of the
// record's spine range (contacts 0 and 1 with centre 2, or 0 and 7 with
// centre 8 for G2 sections).
bool section_collapsed(const vector* points, vector spine_tangent, double t, const CNS_vrb_data* data);
// The spine's point and first derivative at t (`point_and_derivative`, two
// vectors), with its curvature and, for an intersection spine evaluated
// through its chart (`allow_chart`), its two surface points, each output
// optional. A closed ("H") intersection spine takes t one period back into
// its interval. False, with the outputs null, when the spine gives no
// point or a zero derivative.
bool eval_spine(vector* point_and_derivative, vector* curvature, svec* surface_point_0, svec* surface_point_1,
                double t, node* spine, bool allow_chart);
// The angle from a to b, signed positive about `axis`; 0 for a short a or b.
double signed_angle(vector a, vector b, vector axis);
// The unit part of a across the unit direction d; the zero vector when that
// part is short.
vector perp_unit(vector a, vector d);

// Tangent hold line (vrb type 2): the ball touches side h along the hold
// line (the record's spine) and side o, or its cliff curve. 0 or 1 with
// `status` 1.
int eval_thl_points(vector* points, vector* spine_tangent, vector* normal_0, vector* normal_1, unsigned char* flag,
                    CNS_vrb_data* data, double t);
// Double hold line (vrb type 3, circular or conic; with section kind 3 only
// the centre, contacts and normals): 0, or 1 with `status` 10 when the
// centre is not found.
int eval_double_hold_points(vector* points, vector* spine_tangent, vector* normal_0, vector* normal_1,
                            unsigned char* flag, CNS_vrb_data* data, double t);
// The iteration callback of the tangent-hold-line centre (context private
// to cns_vrb_hold.cpp).
REL_external thl_centre_equation(REL_iteration_data* iteration, double x, double y, double z, void* context);
// The centre on the line through P along D that lies on the normal of
// surface Y at a point (the contact) of curve X: 2 found, 10 not found.
int find_hold_centre(vector* contact, vector* centre, vector P, vector D, node* X, node* Y);
// The three equations of `find_hold_centre` (context private to
// cns_vrb_hold.cpp).
REL_external hold_centre_equations(REL_iteration_data* iteration, double x, double y, double z, void* context);
// The estimate of the foot of `point` on the ruled surface of Y's normals
// along X: parms[0] the curve parameter t, parms[1] the height d, relax_pvec
// `point`, estimate_pvec C(t) + d N. `on_surface` is set when the point
// lies on that normal line already. False when X or Y cannot be reached.
bool hold_ruled_estimate(REL_su_est_s* estimate, bool* on_surface, node* X, node* Y, vector point);
// Relaxes the estimate onto the ruled surface within `region`: the curve
// point, its point on Y and (t, d) in `parms`. False when it fails.
bool relax_to_hold_ruled(cvec* curve_point, svec* surface_point, double* parms, REL_su_est_s* estimate,
                         REL_cu_parm_data* region, node* X, node* Y);
// The unit normal of the ruled surface at (t, d) = parms; the null vector
// when an evaluation fails.
vector hold_ruled_gradient(vector point, const double* parms, node* X, node* Y);
// The solver's parameter data for X's parameter (unknown 0) by its
// parameter-space class; unknown 1 is left free.
void init_curve_region(REL_cu_parm_data* region, node* X);

// Curvature-continuous section between two hold lines (vrb type 3, section
// kind 3), driven by the hold line of side h at t: 0, or 1 ("Failed to
// evaluate G2 points"; `status` 10 when the centre is not found).
int eval_g2_points(vector* points, vector* spine_tangent, vector* normal_0, vector* normal_1, unsigned char* flag,
                   CNS_vrb_data* data, double t);
// Depth and skew of the shape law at the parameter of the hold point
// relaxed onto the spine, each held within a third of the way from the end
// value beyond a bounded end; skew flipped when `flip`. False on failure.
bool shape_at_hold_point(double* depth, double* skew, node* spine, node* law, bool flip, vector hold_point);
// A cubic from A along T_A to D along T_D honouring the normal curvature
// kappa at A. True (failure) when the end tangents, or the depth tangent
// and N, are parallel; the cubic is then not written.
bool approx_by_bezier(vector* cubic, vector A, vector D, vector N, vector v, vector T_A, vector T_D, double kappa);
// A smooth maximum of x and m across the band [m - w, m + w].
double soft_max(double x, double m, double w);
// Moves control points 2 and 5 along the end tangents (end curvatures kept).
void improve_curv_ctrl_points(vector* points, const vector* tangents, const vector* normals, vector D, vector e,
                              vector v);
// Moves control points 3 and 4 along e towards the depth point.
void improve_depth_ctrl_points(vector* points, const vector* tangents, const vector* normals, vector D, vector e,
                               vector v);
// The G2 construction, control points numbered from side a's contact
// (points[0]) to side b's (points[7]), centre points[8]; `normals` and
// `sides` are those of a and b. Writes control points 1 to 6 and the
// construction points 9 to 11: 0 done; 1 after "Parallel tangents at hold
// lines" for point 10 (points written, reported in the name of `routine`);
// 2 no curvature or no depth point; 3 an end cubic could not be built.
int vrb_g2_section(vector* points, const vector* normals, const int* sides, double skew, double depth,
                   const CNS_vrb_data* data, const char* routine);
// Relaxes `point` onto the curve: true with relaxation code 0 or 5.
bool vrb_relax_to_curve(cvec* out, node* curve, vector point);

// Double hold lines that may break (type 3 with `variant`), driven by the
// spine at t: 0, or 1 (`status` 4 after a spine failure, 1 after a
// collapse).
int eval_g2_disc_points(vector* points, vector* spine_tangent, vector* normal_0, vector* normal_1,
                        unsigned char* flag, CNS_vrb_data* data, double t);
// The point of the curve on the surface near `near`; through the three
// surfaces of an intersection curve when the direct relaxation fails
// (`fallback` set, the parameter null). False when neither finds it.
bool curve_surface_point(cvec* point, bool* fallback, node* curve, node* surface, vector near);
// Depth and skew of the shape law at spine parameter t, held as in
// `shape_at_hold_point`.
bool shape_at_parameter(double* depth, double* skew, double t, node* law, bool flip);


// ----------------------------------------------------------------------
// Joining B-curves; parametrising a chain of curves.
// ----------------------------------------------------------------------
// (cns_join_b_curves.cpp, cns_curve_chain.cpp)

// Results of `CNS_check_join_b_curves`.
enum CNS_join_check_t : int {
    CNS_join_possible = 0,
    CNS_join_nothing = 1,     // fewer than two curves
    CNS_join_bad_curve = 2,   // invalid, closed, periodic, or not evaluable at an end
    CNS_join_gap = 3,         // two consecutive curves do not meet
};

// Whether the n curves, each run along its sense, can be joined into one
// B-curve. Every failure found sets the result, a later one overwriting an
// earlier one; only a failed evaluation is reported (mildly).
int CNS_check_join_b_curves(node* const* curves, int n);

// Joins the n B-curves, each along its sense, into one new "B_CURVE",
// permanent when `node_class` is 2 (else temporary). The count of given
// parameters (null or below 1: none), the parameters, the gap, the
// knot-removal flag and tolerance go to `join_nurbs_curves`. A joined curve
// that closes with a corner stays closed, not periodic, with end codes '?'.
// Every other failure is a severe report, which unwinds.
B_CURVE_s* CNS_join_b_curves(B_CURVE_s* const* curves, int n, int n_parms, const double* parms, double gap,
                             bool remove_knots, double tolerance, int node_class);

// The chain of NURBS data to join, in order, with each member's sense
// ('-': taken reversed) and the join options.
struct CNS_join_nurbs_input {
    const NURBS_CURVE_s* const* curves;
    const char* senses;
    int n;
    int n_parms;
    const double* parms;
    double gap;
    bool remove_knots;
    double tolerance;
};

// New workspace NURBS data of the whole chain (the caller owns it): the
// members brought to one degree with clamped ends, reversed where asked,
// parametrised as a chain, made alike in rationality and concatenated with
// each joint vertex stored once; periodic and closed when the first and last
// vertices meet within `RES_linear`. The inputs are never changed. Null when
// there is nothing to join or a member cannot be brought to clamped ends of
// the common degree and dimension.
NURBS_CURVE_s* join_nurbs_curves(const CNS_join_nurbs_input& input);

// Gives the n members of a chain (one degree) the parameter intervals of
// breaks from 0 to 1 under which consecutive members meet with equal
// first-derivative lengths, breaks pulled onto the m sorted requested
// parameters within `gap` (m null or 0: none), and reparameterises them.
// False, with members possibly reparameterised, when an evaluation fails, a
// derivative at a joint is (nearly) zero or an interval is empty.
bool CNS_parametrise_curve_chain(NURBS_CURVE_s* const* chain, int n, int m, const double* requested, double gap);

// Moves the break b (between `previous` and `next`) to the lower requested
// value lo or the upper hi when it lies within `gap` of it and stays
// strictly between its neighbours; the nearer wins, the upper on a tie.
// True when b moved.
bool CNS__snap_break(double* b, double previous, double next, double lo, double hi, double gap);

// ----------------------------------------------------------------------
// Law-radius blend sections: laws, centre estimates, zero-radius ends, ribs, discs.
// ----------------------------------------------------------------------
// (cns_vrb_law.cpp, cns_vrb_law_estimate.cpp, cns_vrb_law_zero.cpp,
// cns_vrb_law_disc.cpp, cns_vrb_law_iso.cpp; the cliff sections'
// entry in cns_vrb_points.cpp)
//
// Record fields by their role in law-radius sections: `spine_on_offsets` 1
// means constant radii with the offsets fixed at set-up (the spine point is
// the centre); `end_conditions`, `mid_parm`, `mid_given` and the three
// `centre_offset`, `spine_point` and `plane_normal` vectors are the
// centre-estimate data (offsets, spine points and spine derivatives at the
// start, middle and end of the range); `law_range` and `law_end_z` hold a
// conic section's rho outside the law; `variant` is 0 continuous, 1 disc,
// 2 isoparameter rib; `offsets_adjusted` records that blended-edge offsets
// were rebuilt; `spine_derivs` asks for the spine's curvature; `hold_line`
// holds the contact of the hold side on its hold curve.

// One block per fitted component of the curve fitter's section: the four
// Bezier control points, the nine samples at 0, 1/8, ..., 1 of the span and
// their derivatives (null where not found or not asked for).
struct CNS_crvfit_block {
    vector control[4];
    vector sample[9];
    vector derivative[9];
    double max_distance;  // -1 until measured
    double max_angle;     // -1 until measured
};

// One section (span) of the curve fitter's working list. A law-radius
// section reads it as its rib record: the span's parameters, the ball
// centres already found (the samples of component 2), the re-evaluate flag
// (`marked`) and the neighbouring spans (a closed fit links them round).
struct CNS_crvfit_section {
    double t_start, t_end;
    double max_distance_sq;
    double max_angle;
    double max_callback_error;
    unsigned char marked;
    CNS_crvfit_block* blocks;
    CNS_crvfit_section* prev;
    CNS_crvfit_section* next;
};

// The fitter's component of the ball centre of a five-point section.
inline constexpr int CNS_vrb_centre_component = 2;

// ---------------------------------------------------------------------------
// Curve fitting by C1 cubic Bezier sections (cns_crvfit.cpp) and its output
// (cns_crvfit_output.cpp)
// ---------------------------------------------------------------------------

// A component's evaluator: (failure flag out, point out, derivative out, t,
// need derivative, data). A non-zero failure flag means no value at t. An
// evaluator that serves the following kind-1 components writes their
// vectors into the next slots of `point` and `derivative`. The int it
// answers is not read by the fitter.
using CNS_crvfit_evaluator = int (*)(int* failed, vector* point, vector* derivative, double t, int need_derivative,
                                     void* data);

// The context a component's user data is wrapped in (temporary frame): the
// user data, the running sampling's mark flag, the section being sampled,
// the sample's local parameter u and its index. New contexts hold null
// pointers, the null double and -32764. The fitter fills the last four for
// kind-2 components before each evaluation.
struct CNS_crvfit_sample_context {
    void* user_data;
    unsigned char* mark_flag;
    CNS_crvfit_section* section;
    double u;
    int index;
};

// One fitted function. `kind` 1: no evaluator, filled by the preceding
// component of another kind; 2: evaluator handed a filled sample context;
// other: plain evaluator (still handed its wrapped context). `err_method` 0
// none, 1 distance at the same u, 2 distance to the nearest point, 3 the
// composite error of components 0, 1, 3 and 4. `fit` 0 fills the section
// by the fraction rule of conic weights. `weighted`: the section is
// rational with the next component's control x values as weights.
struct CNS_crvfit_component {
    int kind;
    CNS_crvfit_evaluator evaluator;
    void* data;
    int err_method;
    int fit;
    bool weighted;
};

// Distance tolerance, angle tolerance (positive: tangents count), callback
// error tolerance.
struct CNS_crvfit_tolerances {
    double distance;
    double angle;
    double callback;
};

// Per component: 0 fitted; 1 not fitted; 2 its evaluator failed at
// `failure_parm`; 3 a kind-1 follower of such an evaluator; 4 a section
// became too short around `failure_parm`.
struct CNS_crvfit_result {
    int status;
    double max_distance;
    double max_angle;
    double failure_parm;
};

// The error callback: (ok in/out, error out, component count, the
// section's points of every component at one u, their derivatives, data);
// clearing `ok` fails the measurement.
using CNS_crvfit_error_callback = void (*)(int* ok, double* error, int count, const vector* points,
                                           const vector* derivatives, void* data);

// Largest distance, angle and callback errors over a fit's sections (-1
// where none was measured).
struct CNS_crvfit_errors {
    double distance;
    double angle;
    double callback;
};

// Stores the descriptor; a kind-1 descriptor gets no evaluator; non-null
// user data is wrapped into a new sample context of the current frame.
void CNS_crvfit_init_component(CNS_crvfit_component* component, int kind, CNS_crvfit_evaluator evaluator,
                               void* user_data, int err_method, int fit, bool weighted);
// A new sample context around `user_data` (current temporary frame).
CNS_crvfit_sample_context* CNS_crvfit_new_sample_context(void* user_data);

// Fits the `count` components over [t0, t1] by C1 cubic Bezier sections
// sharing their breaks: one section per span of the given expanded knots
// (n_knots of them; none: one span, two when the fit is closed), then, with
// `refine`, passes halving every section whose errors exceed the
// tolerances until none does or a pass leaves `max_sections` or more (the
// limit is read between passes, so a last pass may pass it). `closure` 1 closed, 2 open, other:
// tested at the ends. Method: 2 when the angle tolerance is positive, else
// 1; 0 (least squares, no derivatives) without `use_tangents`; 3 when 1
// and both `method_3` and `derivative_lengths`. `*first` receives the
// section list (current temporary frame; free it with
// `CNS_crvfit_free_sections`), `*closed` the closure; `results` (null or
// `count` records) the per-component outcome. 0 fitted, 3 fitted with a
// marked section, 1 failed (no section for an empty or reversed range).
// Raises "Unknown err_method" and "no bezier segments" (severe); reports
// "segment parametrically too short" (mild).
int CNS_crvfit(CNS_crvfit_section** first, unsigned char* closed, CNS_crvfit_result* results, int count,
               CNS_crvfit_component* components, double t0, double t1, int n_knots, const double* knots,
               const CNS_crvfit_tolerances* tolerances, CNS_crvfit_error_callback error_callback,
               void* callback_data, bool use_tangents, int closure, bool method_3, bool derivative_lengths,
               bool refine, int max_sections, bool tolerate_failures);
// Frees every section of the list (once round a circular one) with its
// blocks.
void CNS_crvfit_free_sections(CNS_crvfit_section* first);

// The C1 cubic B-spline form of a fit of r sections: n = 2r + 2 vertices
// per component (`vertices[i]`, n vectors each) and n + 4 expanded knots,
// interior breaks double; closed fits wrap their end vertices and knots.
// The arrays are new blocks of the current frame (`vertices` itself holds
// `count` pointers). `errors` (may be null) the largest errors.
void CNS_crvfit_bspline_form(int* n_vertices, vector*** vertices, int* n_knots, double** knots, int* n_sections,
                             CNS_crvfit_errors* errors, CNS_crvfit_section* first, bool closed, int count);
// The section breaks of a fit and the points of every component there:
// `*parms` (point count doubles) and `*points` (point count x `count`
// vectors, one row per break) new blocks of the current frame. A closed
// fit (all components' ends meeting within `RES_linear`) has one point per
// section, an open one one more. No section, or a null first point, warns
// "no bezier segs found at all!" and gives 0 points.
void CNS_crvfit_extract_sections(int* n_points, double** parms, vector** points, CNS_crvfit_section* first,
                                 bool closed, int count);
// Runs the fit (closure by test) and makes one cubic B-curve per component
// in `curves` (allocation kind `perm`). `*max_sections` holds the limit and
// receives the section count; `*derivative_lengths` the option and then
// the closed flag. 0; the fit's code after "CNS_crvfit returns fail"
// (mild); 1 when a curve could not be made (the others are still made).
int CNS_crvfit_make_curves(B_CURVE_s** curves, CNS_crvfit_errors* errors, CNS_crvfit_result* results,
                           int* max_sections, int count, CNS_crvfit_component* components, double t0, double t1,
                           int n_knots, const double* knots, const CNS_crvfit_tolerances* tolerances,
                           CNS_crvfit_error_callback error_callback, void* callback_data, bool use_tangents,
                           int perm, bool method_3, unsigned char* derivative_lengths, bool refine,
                           bool tolerate_failures);

// Smooths a fitted B-surface across its lines of discontinuity of constant
// u (`in_u`) or v: `*out` a temporary copy with each band replaced, 1 done,
// 0 when the discontinuities cannot be found (`*out` the surface).
int CNS__smooth_b_surface_discontinuities(node** out, node* surface, bool in_u, double scale);

// ---------------------------------------------------------------------------
// Hole patches: the clamp records of their sides (cns_patch_hole.cpp)
// ---------------------------------------------------------------------------

// The two ends of one piece of a side's boundary; the piece's curve is the
// start's curve.
struct CNS_clamp_piece {
    cvec* start;
    cvec* end;
};

// One side of a hole patch: its boundary pieces, the clamp surface of each
// piece, and the map t(s) from the side parameter s in [0, 1] to the
// boundary's parameter, the Bezier polynomial of `map_count` control
// `map_values` (0: identity).
struct CNS_patch_clamp {
    int count;
    CNS_clamp_piece* pieces;
    node** surfaces;
    int map_count;
    double* map_values;
};

// A clamp of one piece (start, end) on `surface`, its arrays and three map
// values new blocks of the current frame. Map kind 0: linear (a, b), or
// (b, a) when `reversed`; kinds 1 and 2: quadratic (a, x, b) with h =
// |b - a| |d - c| / (|b - a| + |d - c|) (negated for b < a), x = b - h
// (kind 1) or a + h (kind 2), the ends exchanged when `reversed`.
void CNS__init_patch_clamp(CNS_patch_clamp* clamp, cvec* start, cvec* end, node* surface, double a, double b,
                           double c, double d, int map_kind, bool reversed);
// The map at s (t, t', t''; each may be null) and the piece serving it:
// the first whose interval holds t within the angular precision; else the
// last when t lies beyond the chain's far end, the first otherwise.
int CNS__clamp_piece_at_parm(double* t, double* dt, double* ddt, double s, const CNS_patch_clamp* clamp);
// The piece nearest the point (0 for one piece, -32764 for none): by the
// squared distance to its foot on the piece's curve when that lies on the
// piece, else to the nearer end; earlier pieces win ties.
int CNS__clamp_piece_nearest(const CNS_patch_clamp* clamp, vector point);
// `QSU_distance` (order 1 value and gradient, 2 also the second
// derivatives) of the clamp surface serving the point: the only one, the
// piece at s (not null), or the piece nearest the point.
int CNS__clamp_distance(char* exact, double* value, vector* gradient, double* second, const CNS_patch_clamp* clamp,
                        vector point, int order, double s);
// `QCS_svec_from_cvec` of the cvec on the clamp surface serving it (the
// only one, the piece at its parameter, or the nearest piece): 0 placed, 2
// failed.
int CNS__clamp_svec(svec* out, const CNS_patch_clamp* clamp, cvec* point);
// The side's boundary at s, with its s-derivative when asked: a parameter
// on a piece end (relatively) without derivative copies that end's cvec;
// otherwise the piece's curve is evaluated and its derivative scaled by
// t'. 0, or the evaluation's failure code (1 and 4 at once).
int CNS__clamp_boundary_at_parm(cvec* out, vector* derivative, bool with_derivative, double s,
                                const CNS_patch_clamp* clamp);
// The normal part -(X_b . H X_a) g of the twist of a surface lying on the
// clamp surface at the boundary point (g, H the gradient and second
// derivatives of its distance function). False when they are not found.
bool CNS__clamp_corner_twist(vector* twist, const cvec* boundary, const CNS_patch_clamp* clamp, vector Xa,
                             vector Xb);

// The initial surface of a four-sided hole (sides 0 v = 0 and 2 v = 1
// running in u, 1 u = 0 and 3 u = 1 running in v, all from 0 to 1): one
// temporary bicubic Bezier patch in Hermite form from the corner points
// (midpoints of the two sides' ends), the sides' corner derivatives and
// corner twists that touch the clamps, improved by
// `CNS__improve_hole_twists`. 2 made; 3 made with two clamps' twists at a
// corner differing beyond the larger side tolerance (null tolerances: the
// other, or the modelling size); 0 failed.
int CNS__initial_hole_surface(node** surface, const CNS_patch_clamp* clamps, const double* tolerances);
// The temporary bicubic B-surface over [0, 1]^2 of the Hermite geometry
// matrix G (16 vectors row by row: rows P(0, j), P(1, j), Pu(0, j), Pu(1, j);
// columns j = P(., 0), P(., 1), Pv(., 0), Pv(., 1)). False when refused.
bool CNS__b_surface_of_hermite(node** surface, const vector* G);
// Gives the twists of G tangential parts from the Bezier net and then
// straightens the net at the corners (at most three passes), corners from
// (0, 0) or, with `first_corner` clear, from (0, 1). False when no surface
// could be made.
bool CNS__improve_hole_twists(vector* G, bool first_corner);

// One side of a hole patch as its rows are fitted: the clamp, the initial
// surface over [0, 1] x [0, 1], whether the side runs in v (`across_u`: the
// cross derivative is d/du) at parameter `constant`, `reversed` (the cross
// derivative negated to point into the patch), the length scaling twice the
// sine of a normal deviation in the error, and the largest cosine allowed
// between the cross derivative and the clamp normal (null: no test).
struct CNS_patch_side {
    CNS_patch_clamp* clamp;
    node* surface;
    bool across_u;
    double constant;
    bool reversed;
    double angle_scale;
    double tangent_limit;
};

// The boundary row (the side over s) and the cross row (the boundary moved
// a third of the initial surface's cross derivative, made tangent to the
// clamp) of the side as two temporary cubic B-curves fitted over [s0, s1]
// to `distance_tolerance` (null: distance errors never refine) and, when
// `callback_tolerance` is not negative, to the clamp errors of
// `CNS__side_curve_error`. A "B_CURVE" `knot_curve` gives the initial
// knots. False when the fit fails (no rows).
bool CNS__fit_side_curves(B_CURVE_s** boundary_row, B_CURVE_s** cross_row, CNS_patch_side* side,
                          double callback_tolerance, double distance_tolerance, node* knot_curve, double s0,
                          double s1);
// The fitter's evaluator of a side (data: a sample context holding the
// side): the boundary point and the cross point at s, with their
// s-derivatives when asked. A cross derivative within the side's tangent
// limit of the clamp normal reports "projection of tangent of initial
// approximation surface into the normal plane of clamp surface is too
// small" (mild) and fails.
int approx_curve_ext(int* failed, vector* points, vector* derivatives, double s, int need_derivative, void* data);
// The fitter's error callback of a side: the signed clamp distance of the
// boundary point, raised to twice the scaled sine between the clamp normal
// and the patch normal estimate; ten times the modelling size and not ok
// when the distance cannot be found.
void CNS__side_curve_error(int* ok, double* error, int count, const vector* points, const vector* derivatives,
                           void* data);

// ---------------------------------------------------------------------------
// Ruled surfaces between two rails (cns_ruled.cpp)
// ---------------------------------------------------------------------------

// The ruled B-surface (u degree 1: row 0 rail 1, row 1 rail 2; v cubic
// with the fit's knots) of the two rails the section callback gives at
// once (its data is wrapped in a sample context), fitted over [low, high]
// (`closure` as `CNS_crvfit`'s) to the distance and angle `tolerances`.
// `*status` the fit's result (0, 3), or 1 when it failed, its knots have
// an interior multiplicity above 3, or the surface is refused (null).
node* CNS_fit_ruled_surface(int* status, CNS_crvfit_evaluator section, void* data, double low, double high,
                            int closure, int perm, const double* tolerances, bool use_tangents);
// The ruled surface between the contact curves of the ball keeping the
// distances r1 and r2 from the two surfaces, its centre on `spine` from
// `start` to `end` (either order): the contacts are the spine point moved
// back along each offset's normal. A range within the angular precision
// gives the plane through the first contact holding the chord and a
// rail's derivative. `*status` 0 made, 1 failed (null). The section plane
// and offsets it makes are temporary and deleted.
node* CNS_ruled_blend(int* status, node* surface_1, node* surface_2, node* spine, double r1, double r2, double start,
                      double end, int perm, const double* tolerances, bool use_tangents);

// The section of a record with cliffs (`cliff_type` non-zero) at spine
// parameter t: `spine` is the spine point and unit tangent, `hints` two
// surface points (either may be null). The ball centre is iterated within
// the plane normal to the tangent until its distances from the two sides
// (surfaces, or cliff curves by `cliff_type`) equal the radii. 0, or 1 with
// the reason in `status`: 1 no centre (also "Unknown cliff_type $d" for a
// type outside 0 to 3), 4 a centre found only loosely while a radius is
// not zero. Never unwinds.
int cliff_vrb_points(vector* points, vector* normal_0, vector* normal_1, CNS_vrb_data* data, double t,
                     const vector* spine, vector centre_estimate, const svec* hints);

// Reads the law at t into `radius` (oriented by `vrb_orient_radii`) and
// `law_z`; a conic section keeps `law_end_z` before and after `law_range`.
// False with both null and `status` 5 when the law cannot be evaluated
// ("QCU_cvec_at_parm_failure:$d", "QCU_cvec_at_parm on law gives
// null_vector at $f", mild).
bool eval_law(CNS_vrb_data* data, double t);

// The section of a continuous law-radius record without cliffs, the ball
// centre found where both offsets meet the plane normal to `spine[1]`
// through `spine[0]`: moves and logs `rib_plane`, writes and logs the
// offsets' distances (unless `spine_on_offsets` is 1), and corrects a
// centre found on the wrong branch between nearly tangent sides. Hints
// (either may be null) seed the relaxation. 0; 1 with `status` 1 (no
// centre) or 3 (no normal at a contact).
int eval_law_section(vector* points, vector* normal_0, vector* normal_1, CNS_vrb_data* data, double t,
                     const vector* spine, vector centre_estimate, const svec* hint_0, const svec* hint_1);

// The offset from the spine point `spine[0]` (unit tangent `spine[1]`) to
// the ball centre at t interpolated from the record's start, middle and end
// conditions; the zero vector without them.
vector estimate_centre_offset(double t, const vector* spine, const CNS_vrb_data* data);

// The sample offset V, taken at spine point P with spine derivative D,
// carried into the normal plane at spine point S with unit tangent T:
// turned about D x T by the angle from D to T (a component along D
// dropped), unchanged for equal directions, turned half about the normal of
// the chord S - P and D for opposite ones (unchanged when that chord is
// zero or along D).
vector combine_offset_estimates(vector V, vector P, vector D, vector S, vector T);

// The weights of b and c for a value a between them: ((c - a)/(c - b),
// (a - b)/(c - b)); (1, 0) when b and c are equal.
void interp_weights(double* w_b, double* w_c, double a, double b, double c);

// Once per record (`offsets_adjusted`, set whatever the outcome): for each
// blended-edge side whose offset surface lies over a blended edge, that
// offset's base becomes a copy of the blended edge with its spine cut near
// `estimate`. True when either side changed.
bool rebuild_blend_offsets(CNS_vrb_data* data, double radius_0, double radius_1, vector estimate);

// The directions from the contacts to the centre of a zero-radius section
// near spine parameter t, from the nearest section whose radii are still
// 2 x `RES_linear`, evaluated on a copy of the record; cached per end of
// the range in `zero_grads`. 0; 1 with `status` 1 (no such section, or a
// nested call).
int calc_zero_grads(vector* direction_0, vector* direction_1, CNS_vrb_data* data, unsigned char* flag, void* rib,
                    double rib_position, vector centre_estimate, vector spine_point, double t);

// The residual of `calc_zero_grads`' search: how far the law's radii at the
// foot of (x, y, z) on the spine are from 2 x `RES_linear` (context private
// to cns_vrb_law_zero.cpp). 3, or 8 after "Failed to evaluate law curve from
// $v" (warning).
REL_external res_lin_law_ext(REL_iteration_data* iteration, double x, double y, double z, void* context);

// Moves the record's `rib_plane` (logged) to the plane through `point`
// normal to the unit `normal`, its x axis `MAT_perpendicular` of the normal.
void vrb_move_rib_plane(CNS_vrb_data* data, vector point, vector normal);

// The section of a disc record (`variant` 1) at t, in the plane normal to
// `spine[1]` through `spine[0]` (written to `rib_plane`, logged), cliff
// sides met where their edges cross that plane: 0, or 1 ("Unknown cliff
// type!" for a `cliff_type` outside 0 to 3; `status` 1 when a cliff edge
// misses the plane).
int disc_vrb_points(vector* points, vector* normal_0, vector* normal_1, CNS_vrb_data* data, double t,
                    const vector* spine, vector start_estimate);
// Moves the cliff cylinder of `side` to where its cliff edge crosses the
// rib plane (axis the plane's normal, radius |`radius`|), logged, giving
// the crossing. False with a null crossing and `status` 1 when the edge
// does not cross the plane.
bool vrb_cliff_cylinder(vector* crossing, CNS_vrb_data* data, int side);
// The coefficients (s, t) of the projection of a onto the plane of u and v.
void vrb_projection_coefficients(double* result, vector a, vector u, vector v);
// Whether b does not lie behind a along c: true when a and b agree within
// `RES_linear`, false only when unit(b - a) (negated by `reverse`) . c is
// below -`RES_linear`.
bool vrb_points_agree(vector a, vector b, bool reverse, vector c);
// Relaxes `point` onto the meeting of the surface and the plane (onto the
// surface alone when that fails): true with the parameterised point.
bool vrb_surface_in_plane(svec* out, vector point, node* surface, node* plane);
// Contact estimates (`estimates`, one per side) of a disc section without
// cliffs for the centre estimate, which it refines in at most three
// passes: 0, or 1 when a relaxation or a normal fails.
int vrb_disc_start(vector* centre, svec* estimates, CNS_vrb_data* data);

// The section of an isoparameter-rib record (`variant` 2) at t: the
// contact on the driving surface (side 1 under `swap_law`, else side 0)
// runs along its constant-u (`iso_direction` 0) or constant-v curve
// through the spine point. 0; 1 with `status` 3 when the point or its
// curve cannot be had, 1 when the solve fails or `iso_direction` is
// neither 0 nor 1. `rib_plane`'s normal is rewritten (logged).
int vrb_iso_rib_points(vector* points, vector* normal_0, vector* normal_1, CNS_vrb_data* data, double t,
                       const vector* spine);

// The residual callbacks of the cliff sections (context: the record), one
// per `cliff_type` 0 to 3: no cliff, a cliff on side 0, on side 1, on both.
// Each writes f_1, grad_1 (side 0) and f_2, grad_2 (side 1), the distance
// of the point from that side less its radius, and leaves G_1 and G_2 as
// the caller set them. A side's distance is taken within `rib_plane` when
// `variant` is 1. `REL_proceed_normally`; `REL_function_only` with both
// gradients null when either is missing; `REL_fail` after "Failed to
// evaluate distances & grads - failing" (mild) when a distance fails.
// Where the two gradients are parallel, a cliff side's gradient is tilted
// by that side's own surface gradient.
REL_external no_cliff_ext(REL_iteration_data* iteration, double x, double y, double z, void* record);
REL_external left_cliff_ext(REL_iteration_data* iteration, double x, double y, double z, void* record);
REL_external rite_cliff_ext(REL_iteration_data* iteration, double x, double y, double z, void* record);
REL_external double_cliff_ext(REL_iteration_data* iteration, double x, double y, double z, void* record);
// The signed distance of `point` from the curve where the surface meets
// `plane`, less `radius`, with the surface normal there made parallel to
// the plane and normalised (null when that leaves nothing). False when the
// point cannot be relaxed onto that curve or the normal fails.
bool edge_distance(double* distance, vector* gradient, vector point, node* surface, node* plane, double radius);
// The distance of `point` from the point where the cliff curve crosses
// `plane` (negated when `negate`) less `radius`, with the unit direction
// from that crossing to the point (negated likewise; null when the point
// is the crossing). False when the curve does not cross the plane.
bool cliff_plane_distance(double* distance, vector* gradient, vector point, node* cliff, node* plane,
                          double radius, bool negate);


// ----------------------------------------------------------------------
// Blended-edge surfaces: the general construction, chamfers, coaxial and degenerate blends.
// ----------------------------------------------------------------------

// The offsets of a blend's sides: side 0, side 1, companion 0, companion 1,
// each with its `CNS_offset_surface` status (null and 0 where none).
struct CNS_blend_offsets {
    node* surface[4];
    int status[4];
};

// The general construction (cns_blended_edge_general.cpp): the spine is the
// intersection of the two side offsets, between the relaxed start and end
// vectors when both are given and relax, else the branch through the help
// point within `*within` (extended to the spine point; a null box for
// none). Answers a cylinder or torus for a line or circle spine, a chamfer
// surface for side 0 of type "C", else a "BLENDED_EDGE" on the spine.
// `*status` 0 made, 1 failed (null), 6 a chamfer made only as a temporary
// construction "BLENDED_EDGE"; `*relaxed` is set when a relaxation of the
// end vectors needed the fall-back modes.
node* make_blended_edge(int* status, unsigned char* relaxed, CNS_blend_offsets* offsets, CNS_blend_sides* sides,
                        vector help_point, box* within, int permanence, vector start, vector end);

// Relaxes the point onto the intersection of the two surfaces (first the
// orthogonal mode, then the quadratic and the loose modes, which set
// `*flag`): true with the svecs on each surface.
bool relax_to_offsets(unsigned char* flag, svec* on_first, svec* on_second, node* first, node* second,
                      vector point);

// The pipe of `radius` about a LINE (a cylinder) or CIRCLE (a torus) spine,
// of `permanence`, sense "+": 0 with `*surface` and `*status` 0; 1 for any
// other spine (nothing made, `*status` untouched).
int pipe_of_spine(node** surface, int* status, double radius, node* spine, int permanence);

// The terminator limit parameters of a closed spine of period `period`
// whose ranges run `forward` (sense "+"): the end parameter (else the
// start) is raised by the whole number of periods that puts it above the
// other by more than the angular precision. False, nothing changed, when
// the period is not above the angular precision or a parameter is null.
bool raise_limit_parameters(double* start_t, double* end_t, double period, bool forward);

// Chamfers (cns_chamfer.cpp). The exact chamfer through the two contact
// curves found from the spine's svecs on the offsets: `*status` 0 made, 1
// failed before the contact curves were found, 6 the contact curves give no
// plane, cylinder or cone (null). `*sign_changed` is set when a chamfer
// distance has the opposite sign to its side's range. The side records are
// not changed.
node* chamfer_surface(int* status, bool* sign_changed, const GDS_blend_side* side_0, const GDS_blend_side* side_1,
                      node* offset_0, node* offset_1, node* spine, vector help_point, svec* on_offset_0,
                      svec* on_offset_1, int permanence);
// The contact curve of a chamfer on the side's surface: the branch of its
// intersection with the other side's offset through the help point, within
// `distance_sum` of the relaxed point; null when none.
node* chamfer_contact_curve(const GDS_blend_side* side, node* other_offset, vector help_point, double distance_sum,
                            int permanence);
// The plane, cylinder or cone through two parallel lines or two coaxial
// circles: `*status` 0 made, else 6 and null.
node* chamfer_of_contact_curves(int* status, node* contact_0, node* contact_1, int permanence);

// The blend of two surfaces of revolution about one axis
// (cns_blended_edge_coaxial.cpp): a torus or, when the ball's centre lies
// on the axis, a sphere. `*status` 0 made, 2 not applicable or not made
// (null).
node* coaxial_blend(int* status, CNS_blend_sides* sides, vector help_point, int permanence);

// Blends whose side offset collapsed to the side's spine
// (cns_blended_edge_degenerate.cpp): a sphere about the pinning point, or
// for a chamfer a cone there with its apex on the other side. `*status` 0
// made, 1 no pinning point, 2 a chamfer without a valid apex (null).
node* degenerate_blend(int* status, const int offset_status[2], CNS_blend_offsets* offsets, CNS_blend_sides* sides,
                       vector help_point, int permanence);
// Where the two curves meet nearest the help point; the null vector when
// they do not, or when two meeting points are equally near.
vector spines_meeting_point(node* curve_a, node* curve_b, vector help_point);
// Where the curve meets the surface nearest the help point (the help point
// itself when there is no meeting but it lies on both); the null vector
// otherwise, or when two meeting points are equally near.
vector spine_surface_meeting_point(node* curve, node* surface, vector help_point);

// ---------------------------------------------------------------------------
// Newton iteration of a point (cns_iterate_point.cpp)
// ---------------------------------------------------------------------------

// The record the callback fills at each point: up to three residues with
// their gradients, and the directions (none: any direction) whose span the
// steps keep to.
struct CNS_iterate_record {
    int n_equations;
    double residue[3];
    vector gradient[3];
    int n_directions;
    vector direction[3];
};

// The callback at a point: 3 go on (the record filled), 4 singular, 5, 7
// (left the region) or 8 (evaluation failure) end the iteration.
using CNS_iterate_fn = int (*)(CNS_iterate_record* record, vector point, void* data);

// Newton steps from the start point, at most `CNS_iterate_step_limit`,
// halving a step (at most ten times) while the residue grows: 0 converged,
// 2 singular (a step of ten modelling sizes or more, or the callback's 4),
// 3 not converged, 4 the callback's 7, 5 the callback's 8 (point null), 6
// the callback's 5. `out` holds the last point reached.
inline constexpr int CNS_iterate_step_limit = 20;
int CNS__iterate_point(vector* out, CNS_iterate_record* record, vector start, CNS_iterate_fn callback, void* data);

// ---------------------------------------------------------------------------
// Adaptive surface cell net (cns_approx_surface.cpp)
// ---------------------------------------------------------------------------

// One grid point of the net, allocated as one temporary block of the record
// followed by the client's data block (`data` points at it). Rows and
// columns are circular: `right` of a row's last point is its first point,
// `up` of a column's top point its bottom point. A point of state 0, 1, 5
// or 6 is the lower-left corner of the cell it spans with `right`, `up` and
// the `right` of `up`.
struct CNS_net_cell {
    int state;
    void* data;
    CNS_net_cell* right;
    CNS_net_cell* up;
    double u;
    double v;
};

// Cell states.
inline constexpr int CNS_cell_rejected = 0;   // the inside test failed: waits for refinement
inline constexpr int CNS_cell_accepted = 1;   // passed the inside test or lies in an exempt range
inline constexpr int CNS_cell_top_right = 2;  // the top-right corner of the net
inline constexpr int CNS_cell_row_end = 3;    // last point of a row below the top
inline constexpr int CNS_cell_top_row = 4;    // point of the top row other than the last
inline constexpr int CNS_cell_untested = 5;
inline constexpr int CNS_cell_error = 6;      // a client test reported an error for this cell

// Answers of the client's tests.
inline constexpr int CNS_test_reject = 0;
inline constexpr int CNS_test_accept = 1;
inline constexpr int CNS_test_error = 6;

// Result codes of the net.
inline constexpr int CNS_net_passed = 0;    // every test that ran accepted
inline constexpr int CNS_net_returned = 5;  // a net although not every cell or edge passed
inline constexpr int CNS_net_failed = 3;    // no net

// The net (its lower-left grid point, or none), its cell rows (in v) and
// columns (in u), and the result code.
struct CNS_approx_net {
    CNS_net_cell* net;
    int rows;
    int columns;
    int code;
};

// Splits a net must have before it is tested: u and v values, and exempt u
// and v ranges (pairs low, high) whose cells are accepted untested.
struct CNS_approx_splits {
    int n_u_values;
    int n_v_values;
    int n_exempt_u;
    int n_exempt_v;
    const double* u_values;
    const double* v_values;
    const double* exempt_u;
    const double* exempt_v;
};

// A client test of the edge from the point to its `up` neighbour (left), to
// its `right` neighbour (bottom) or of the point's cell (inside): 1 accept,
// 0 reject (split), 6 error.
using CNS_cell_test = int (*)(CNS_net_cell* point, void* context, void* test_data);
// Fills the data block of the grid point for its (u, v): true when done.
using CNS_deparm_fn = bool (*)(void* data, CNS_net_cell* point, void* context);

// Divides [u_low, u_high] x [v_low, v_high] into a grid of cells the tests
// accept, splitting whole rows (at the middle of a rejected left edge or
// rejected cell row) and whole columns, the heavier in rejected cells
// first, within `max_net_size` cells. The required splits (or none) come
// first. `free_on_failure` discards an unfinished net ("Free net and
// fail"), else returns it ("Return net as is"). Code 0 with the net when
// every test that ran accepted; 5 with the net when a limit or a client
// error stopped the refinement and the net is returned; 3 and no net
// otherwise. Reports are warnings or mild; none unwinds. The net is
// temporary and the caller's, to free with `free_net`.
CNS_approx_net CNS_approx_surface(double u_low, double u_high, double v_low, double v_high, void* context,
                                  CNS_cell_test left, CNS_cell_test bottom, CNS_cell_test inside, void* test_data,
                                  CNS_deparm_fn deparm, int data_size, int max_net_size, bool free_on_failure,
                                  const CNS_approx_splits* splits);

// A grid point at (u, v) with `data_size` bytes of data behind it, filled by
// the client; none, after the warning "Client deparameterisation failed!",
// when the client refuses (the point is freed).
CNS_net_cell* construct_cell(double u, double v, void* context, CNS_deparm_fn deparm, int data_size);

// Frees every grid point of a net, row after row; none does nothing.
void free_net(CNS_net_cell* net);
