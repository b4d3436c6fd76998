// ISS, one part of kernel/intersect/iss.h, which includes its parts in order;
// include iss.h, not this header. It holds:
//  - The general method: context, known terminators, pursuit, the curve ...
//  - Approximate intersection curves as paired SP-curves.
//  - Special-pair handlers: shared conventions, tangent branches, the ...
//  - Phase-2 boundary data, tangent singularities, singular points and ...
//  - The special step: singular points, tangent discontinuities, swept ...
#pragma once

// ----------------------------------------------------------------------
// The general method: context, known terminators, pursuit, the curve between two points, shaking, march recovery.
// ----------------------------------------------------------------------

// A point left by the terminator processing for later pursuit.
using ISS_G_pending_point = ISS_pending_point;

// One node of the general method's trees: model-space boxes, or parameter
// boxes of the control surface. A leaf has no children; an inner node has
// two. `index` is 0 or 1 for a child, 2 for a node made without a parent;
// `owned` blocks are freed with the node. `spent` is 0, or
// `ISS_G_leaf_done` once the node and its subtree need no further visit
// (the shaking pass leaves 1 on a leaf visited without result). `label`
// is the last marking pass that finished with the node. `level` and
// `parms` belong to parametric trees: a leaf's level is its depth + 1.
struct ISS_G_tree_node {
    ISS_G_tree_node* parent;
    int index;
    ISS_G_tree_node* children[2];
    void* owned[2];
    int spent;
    int label;
    box b;
    int level;
    uvbox parms;
};
inline constexpr int ISS_G_leaf_done = 2147483647;

struct ISS_G_context;

// The stopper of a box tree: (box, user value) -> 0 leaf, 1 split, 2
// nothing in the box.
using ISS_G_stopper = int (*)(const box* b, void* user);
// The stopper of a parametric tree: (patch node, u order, v order, vertex
// dimension, whole-patch byte, patch box, level, user value) -> 0, 1 or 2.
using ISS_G_patch_stopper = int (*)(node* patch, int u_order, int v_order, int dimension, unsigned char whole,
                                    box b, int level, void* user);

// The working record of one call of the general method, in four groups.
struct ISS_G_context {
    // Problem: surfaces in the frame's order, the lists being filled, the
    // working code (6; 3 when the relaxed-point pursuit deems the surfaces
    // coincident), given data, node kind of new nodes, gave-up flag.
    node* surface_1;
    node* surface_2;
    ISS_lists* lists;
    int working_code;
    ISS_given_data* given_data;
    int node_kind;
    unsigned char gave_up;

    // Search: the working box (only grows), the pursuit flags, counters
    // of the relaxed-point pursuit and the salvage, the PE control surface
    // and the other surface, the given pairs, the merge list (chained
    // through the curves' previous link), the stopping hvecs.
    box working_box;
    unsigned char check_closure;
    unsigned char note_pending;
    unsigned char one_way;
    int local_coincidences;
    int unidentified_tangent_curves;
    int fruitless_starts;
    int marching_failures;
    node* control_surface;
    node* other_surface;
    ISS_given_pair* given_pairs;
    node* merge_list;
    int stop_count;
    hvec* stops;
    unsigned char small_tree;
    unsigned char help_given;

    // Tree: the root (or the local one-leaf tree, or null), the depth limit
    // of a PE control surface, the stoppers' leaf count, the single point a
    // stopper may leave, `RES_linear` of the thread, the growth margin.
    ISS_G_tree_node* tree;
    int pe_depth_limit;
    int leaf_count;
    unsigned char single_point;
    ISS_svec_pair* single_pair;
    double linear;
    double growth_margin;
    ISS_G_tree_node* current_leaf;  // the leaf being scanned, or null

    // Counts: terminator points confirmed, known terminators stored, PE
    // flags and the temporary silhouette copy.
    int terminators_confirmed;
    int known_stored;
    unsigned char pe;
    unsigned char other_not_pe;
    unsigned char silhouette_copied;
    node* silhouette_copy;

    // The local one-leaf tree: the working box, already done.
    ISS_G_tree_node local_leaf;
};

// The mid-point of the points of two svecs.
inline vector ISS_G_mid_point(const svec* a, const svec* b) { return 0.5 * (a->pvec + b->pvec); }

// Sets the context up for a call over the box; the local leaf is done.
void ISS_G_init_context(ISS_G_context* context, ISS_lists* lists, node* surface_1, node* surface_2, box b,
                        ISS_given_data* given_data, int node_kind, const ISS_stack* stack);

// Makes the local one-leaf tree (over the working box) the context's tree.
void ISS_G_use_local_tree(ISS_G_context* context);

// The low byte of the first non-zero-low-byte kind of an `ISS_extra` on
// the result curves, else 0.
unsigned char ISS_G_results_carry_extra(const ISS_lists* lists);

// The at-point filter of the lists before tracing (P the mid-point of the
// two svecs): 1 when the curve through P must still be traced.
unsigned char ISS_G_prepare_at_pvec(ISS_lists* lists, const svec* svec_1, const svec* svec_2, double linear);

// The between filter of the lists: keeps the first curve through the start,
// end and (when given) help points; 1 when the curve must still be made.
unsigned char ISS_G_prepare_between(ISS_lists* lists, const ISS_pvec_pair* start, const ISS_pvec_pair* end,
                                    const ISS_pvec_pair* help, double linear);

// Frees the pending points with their svecs, the terminators of the general
// lists with their branch arrays (a known terminator whose array was taken
// over is left without branches), the stopping hvecs and the silhouette
// copy. Branch-state arrays stay in the request's temporary memory.
void ISS_G_release(ISS_supp_data* general, ISS_G_context* context);

// The whole-box road: widens the box, scans the walls, builds the tree,
// pursues known data and shakes the tree.
void ISS_G_search_box(ISS_supp_data* general, ISS_G_context* context, ISS_stack* stack, box b);

// Widens a working box that has a flattened axis (x, y, z in turn): an
// axis of kind-1 given data that is not flat opens by the modelling size;
// any other by a running margin that falls to each axis's width in turn.
void ISS_G_widen_flat_box(box* working, const box& call_box, double margin, const ISS_given_data* given,
                          double linear);

// Moves every bound out by 20 `linear`, then sets each bound beyond the
// size box by more than `linear` to the size box's bound.
void ISS_G_grow_to_size_box(box* working, double linear);

// Stores the known terminators of the given data that lie in the box as
// working terminators (branch arrays taken over, branches classified) and
// confirms the listed terminator points.
void ISS__store_known_terminators(ISS_supp_data* general, ISS_G_context* context, ISS_stack* stack, box b);

// Unlinks and frees every terminator point that no result curve explains.
void ISS_G_prune_terminator_points(ISS_lists* lists, double linear);

// Marks the given pairs and pending points that results explain; counts
// the rest once each.
void ISS_G_count_unexplained(ISS_given_pair* given_pairs, int* unexplained_pairs, ISS_supp_data* general,
                             int* unexplained_pending, ISS_lists* lists, double linear);

// False when the point lies strictly inside the sphere of a known
// terminator (centre its first svec point, through its first branch point).
unsigned char ISS_G_outside_known_spheres(vector point, const ISS_terminator* known, double linear);

// Appends the hvec's point to the terminator points unless the list is
// empty or holds the point already.
void ISS_G_record_end_point(ISS_G_context* context, ISS_stack* stack, const hvec* h);

// Puts a curve with an "L" or "B" end on the merge list.
void ISS_G_note_for_merge(ISS_G_context* context, node* curve);

// Merges result curves that overlap a piece of another result curve.
void ISS__merge_possible_duplicates(ISS_G_context* context, ISS_stack* stack);

// Pursues every unanalysed branch of the terminator (with the pursuits they
// lead to, depth first in list and branch order, on an explicit stack).
// The number of branches looked at (the stopping count on the two-way
// road); 0 for a null terminator.
int ISS__pursue_terminator(ISS_supp_data* general, ISS_G_context* context, ISS_stack* stack,
                           ISS_supp_terminator* terminator);

// Marches a new intersection curve (start limit set, end "_") and settles
// what it ran into; terminators met are pursued in turn.
void ISS__pursue_the_curve(int* pursued, ISS_supp_data* general, ISS_G_context* context, ISS_stack* stack,
                           INTERSECTION_s* curve, box b);

// Rebuilds the context's stopping hvecs for direction 0 (natural order),
// 1 (exchanged) or 2 (both); their number.
int ISS_G_stopping_hvecs(ISS_supp_data* general, ISS_G_context* context, int direction);

// Marks what the curve explains and adds its result piece.
void ISS_G_accept_curve(ISS_supp_data* general, ISS_G_context* context, ISS_stack* stack, node* curve);

// The pursuit pass of known terminators and given pairs; 0.
int ISS_G_pursue_known(ISS_supp_data* general, ISS_G_context* context, int* pending, ISS_stack* stack);
void ISS_G_pursue_again(ISS_stack* stack, ISS_supp_data* general, ISS_G_context* context);
void ISS_G_pursue_pending(ISS_supp_data* general, ISS_G_context* context, ISS_stack* stack);

// True when a blend-boundary svec of the pair lies off its blend surface.
unsigned char ISS_G_off_blend(svec* svec_1, svec* svec_2, ISS_G_context* context);

// The curve between the start and end pairs (through the help pair when it
// has a first svec): 0 made and appended, 4 nothing tried or made, 6 a
// march ended elsewhere. Class 1 reports unwind.
int ISS__make_between(ISS_G_context* context, ISS_supp_data* general, ISS_stack* stack, ISS_pvec_pair* start,
                      ISS_pvec_pair* end, ISS_pvec_pair* help);

// One march from the from pair to the to pair: 0 the curve arrives and is
// appended, 4 nothing made, 6 the march ended elsewhere (its curve is
// deleted). The branch is the start branch of a "T" start.
int march_the_curve(ISS_G_context* context, ISS_supp_data* general, ISS_stack* stack, ISS_pvec_pair* from,
                    ISS_pvec_pair* to, ISS_pvec_pair* help, char start_type, char end_type, const hvec* branch,
                    bool reversed);

// Looks for curves nothing has found, from the leaves nothing explains.
void ISS_G_shake_the_tree(ISS_supp_data* general, ISS_G_context* context, ISS_stack* stack, ISS_G_tree_node* tree);

// An svec on the control surface at a point of the leaf's parameter box
// (choice 0 the centre, 1 to 4 the corners); true when made.
unsigned char get_control_svec(svec* out, const ISS_G_tree_node* leaf, const ISS_G_context* context, int choice);

// A start point in the model box for relaxing onto both surfaces.
vector* ISS_G_leaf_start_point(vector* out, const box& b, const ISS_G_context* context);

// Whether an isolated point, a terminator point or a result curve holds
// the point.
unsigned char ISS_G_point_explained(const ISS_lists* lists, vector point, double linear);

// ---- services of the tree method that the general method calls
// (iss_curve_through_point.cpp, iss_mar_recovery.cpp, iss_salvage.cpp,
// iss_pursue_relaxed.cpp)

bool ISS__make_and_add_x(ISS_G_context* context, ISS_supp_data* general, ISS_stack* stack, svec* svec_1,
                         svec* svec_2, box b);
bool ISS__mar_recovery(ISS_stack* stack, INTERSECTION_s* curve, ISS_supp_data* supp);
int ISS__may_salvage(ISS_stack* stack, INTERSECTION_s* curve, ISS_G_context* context, ISS_supp_data* general,
                     int march_answer);
void ISS__pursue_relaxed_svecs(ISS_supp_data* general, ISS_G_context* context, ISS_stack* stack,
                               ISS_G_tree_node* leaf, svec* svec_1, svec* svec_2);
node* ISS__unite_charts(node* first, node* second, int storage);

// A new "T" end limit of the curve: the terminator's point (tangent and
// curve parameter null) and the branch (both exchanged to the other
// surface order when `swapped`); the old limit is freed and the curve
// evaluated at its new end.
void ISS_G_end_at_branch(INTERSECTION_s* curve, const ISS_G_context* context, const hvec& point, const hvec& branch,
                         bool swapped);

// ----------------------------------------------------------------------
// Approximate intersection curves as paired SP-curves.
// ----------------------------------------------------------------------

// One paired piece of an approximate intersection curve: a bounded
// SP-curve on each surface, the surface-2 piece running against the
// surface-1 piece. An empty record has null cvecs, a null tolerance, zero
// flags and no next; further records of a chain live in the caller's frame.
struct ISS_approx_result {
    cvec* start_1;
    cvec* end_1;
    cvec* start_2;
    cvec* end_2;
    double tolerance;  // largest deviation over the chain the piece comes from
    unsigned char flags[3];
    ISS_approx_result* next;
};

// Approximates the intersection curve of the surfaces of `start_1` and
// `start_2` from the start to the end point (through the middle point when
// both middle svecs are given) by paired SP-curves within `tol` (null:
// 1e-4), the working tolerance never raised above `max_tol` (null: the
// tolerance). `lifetime` 3 keeps the curves in the caller's frame;
// `size_class` 0, 1 or 2 limits the surface-1 curve to 16, 128 or 1024
// control points. Codes: 0 within the tolerance; 1 the tolerance was raised,
// or the size limit was met within the maximum; 3 the given points lie
// further apart than the maximum; 4 refinement failed above the maximum; 6
// failure. On codes other than 0 and 1 `result` is empty. Never unwinds on
// its own account.
int ISS_intersect_approx(ISS_approx_result* result, const svec* start_1, const svec* start_2, const svec* end_1,
                         const svec* end_2, const svec* middle_1, const svec* middle_2, double tol, double max_tol,
                         int lifetime, int size_class);

// Empties the approximation's per-thread evaluation buffers of the calling
// thread.
void ISS_reset_approx_buffers_of_thread();
// Empties the buffers of one kernel thread (0 to 8); the module's start
// empties thread 0's.
void ISS_reset_approx_cache(int thread);
// The worker pre-start routine: empties the buffers of threads 1 to the
// worker count, which the workers about to run will use.
void ISS_init_threads();

// ----------------------------------------------------------------------
// Special-pair handlers: shared conventions, tangent branches, the fall-back; plane, cylinder, sphere and torus pairs.
// ----------------------------------------------------------------------

struct ICC_result;
struct ICS_results;
struct bounded_curve;
struct REL_two_su_est_s;
bool REL_to_two_surfaces(svec* first, svec* second, int* status, int mode, const REL_two_su_est_s* estimate);

// ---------------------------------------------------------------- tests every handler shares

// A length is within tolerance when its size is at most `RES_linear` of the
// calling thread.
bool ISS__within_linear(double length);

// -1, 0 or 1: 0 within tolerance, else the sign.
int ISS__tolerant_sign(double length);

// Two directions are parallel when the squared length of their snapped
// cross product is at most the squared angular precision.
bool ISS__directions_parallel(vector a, vector b);

// The foot of the point on the plane through `root` with unit `normal`.
vector ISS__foot_on_plane(vector point, vector root, vector normal);

// A work-memory pair list of one pair: an svec (null parameters) at each
// point, side code `side`; ordered by the surfaces of the stack's top frame.
ISS_svec_pair* ISS__point_pair(ISS_stack* stack, node* surface_1, vector point_1, node* surface_2, vector point_2,
                               int side);

// Appends the pair list to the end of `*head`.
void ISS__append_pairs(ISS_svec_pair** head, ISS_svec_pair* pairs);

// A known-terminators record in work memory: flag, state, no lists.
ISS_given_data* ISS__new_known_terminators(int flag, int state);

// The general method as the special-pair handlers call it: `ISS__general`
// unless a stand-in has been set with `ISS_set_handlers_general`, which
// answers the method it replaces (a seam for tests; null restores
// `ISS__general`).
using ISS_general_method = int (*)(ISS_lists* lists, ISS_stack* stack, node* surface_1, node* surface_2, box b,
                                   ISS_given_data* given_data, int storage);
ISS_general_method ISS_set_handlers_general(ISS_general_method method);
int ISS__handlers_general(ISS_lists* lists, ISS_stack* stack, node* surface_1, node* surface_2, box b,
                          ISS_given_data* given_data, int storage);

// ---------------------------------------------------------------- tangent branches (iss_tangent_hvecs.cpp)

// The hvec of a point common to two surfaces: the mid-point of the two
// pvecs, the parameters of the first svec then the second, null tangent
// and curve parameter. Returns `out`.
hvec* ISS__hvec_from_svecs(hvec* out, const svec* svec_1, const svec* svec_2);

// True when the surfaces of the two svecs cross regularly at their point:
// their second-order intersection conic exists and is of kind 0, 1, 2, 3,
// 5, 6 or 8.
bool ISS__is_regular_crossing(svec* svec_1, svec* svec_2);

// The relaxation onto two surfaces that `ISS__tangent_hvecs` uses (a seam
// for tests).
using ISS_two_su_relax = bool (*)(svec* first, svec* second, int* status, int mode,
                                  const REL_two_su_est_s* estimate);

// Finds the non-tangent branches leaving each of the n terminators (svecs
// on surface 1 and surface 2, parameters completed here) by relaxing a
// point one step along `direction` (k = 1) or along it and against it
// (k = 2) onto both surfaces; each terminator all of whose branches were
// found inside the region goes into `*head` with its k branch hvecs
// (unless one within `RES_linear` is listed). The step is `step`, or when
// that is null 10 sqrt(2 `RES_linear` radius); a try that fails doubles it,
// ten tries at most. 0 every terminator recorded; 1 some branch ended on
// the region's boundary (that terminator is not recorded); 2 a terminator
// whose branches were not found after ten tries (mild report "Failure to
// find branch hvecs on non-tangent branch of terminator"), which ends the
// loop.
int ISS__tangent_hvecs(ISS_terminator** head, vector direction, double step, double radius, svec* const* svecs_1,
                       svec* const* svecs_2, int n, int k, ISS_two_su_relax relax = REL_to_two_surfaces);

// ---------------------------------------------------------------- fall-back, common axes, parallel sweeps (iss_special_fall_back.cpp)

// A PE surface A goes to `ISS__pe_surface` exchanged (results then put
// back in the caller's order); otherwise the singular points of both
// surfaces are listed as known terminators and the general method runs.
int ISS__fall_back_to_general(ISS_lists* lists, ISS_stack* stack, node* surface_a, node* surface_b, box b,
                              int storage);

// Whether two axes (a point and a unit direction each) coincide: parallel,
// and the first point within `RES_linear` of the second axis.
bool ISS__axes_coincide(vector point_1, vector direction_1, vector point_2, vector direction_2);

// Two surfaces of revolution about one axis (B a spun surface): each
// crossing of their meridians in one plane through the axis is a circle
// (a point pair of side code 5 on the axis). 3 for coincident meridians;
// what the meridians cannot settle goes to the fall-back.
int ISS__coaxial_surfaces(ISS_lists* lists, ISS_stack* stack, node* surface_a, node* spun_b, box b, int storage);

// The meridians through the point of A (`at_a`): on A its constant
// parameter curve (constant v unless `symmetry_parameter` is 0), on the
// spun surface B its constant-v curve at the point's angle about B's axis,
// each over the natural range, bounded by new cvecs.
void ISS__meridian_profiles(bounded_curve* on_a, bounded_curve* on_b, svec* at_a, node* spun_b,
                            int symmetry_parameter);

// Circles about B's axis through the meridian crossings (cvecs on A's
// meridian first); crossings on the axis become side-code-5 pairs in the
// isolated points. `*handled` is cleared by none here. 0 curves, 1 points,
// 2 both, 5 neither.
int ISS__circles_from_profile_points(bool* handled, ISS_lists* lists, ISS_stack* stack, ICC_result* crossings,
                                     node* surface_a, node* spun_b, int storage);

// Two surfaces whose sweeps are parallel (B a swept surface): the crossings
// of A's isoparameter curve through one of its points with B become lines
// along the sweep. 5 none, 3 coincident; an unhandled crossing or a failed
// intersection goes to the fall-back.
int ISS__parallel_sweeps(ISS_lists* lists, ISS_stack* stack, node* surface_a, node* swept_b, int flag, box b,
                         int storage);

// The isoparameter curve of the surface through the svec: constant v over
// the natural u range when `flag` is set, else constant u over the natural
// v range; bounded by new cvecs. False when it cannot be made.
bool ISS__isoparameter_through_svec(bounded_curve* out, svec* at, node* surface, int flag);

// Lines through the curve/surface crossings: touching crossings (kinds 0
// and 5) along `direction` with a kind-1 extra; transversal ones (1, 4, 8,
// 9, 11, 12) along the cross product of the surfaces' sensed normals; any
// other kind clears `*handled`. 0 when a line was made, else 5.
int ISS__lines_along_sweep(bool* handled, ISS_lists* lists, ICS_results* crossings, vector direction,
                           node* surface_a, node* surface_b, int storage);

// The same over curve/curve crossings (cvecs on A's curve first): kinds 0
// and 1 touching, 2 and 3 transversal, 4 and above touching when the
// normals are parallel, else unhandled.
int ISS__lines_from_section_points(bool* handled, ISS_lists* lists, ICC_result* crossings, vector direction,
                                   node* surface_a, node* swept_b, int storage);

// The entry for a plane, cylinder, cone, sphere or torus against a PE
// surface (taken second).
int ISS__pe_surface(ISS_lists* lists, ISS_stack* stack, node* surface, node* pe_surface, box b, int storage);

// ---------------------------------------------------------------- plane pairs (iss_plane_quadrics.cpp, iss_plane_torus.cpp)

// Plane/torus by the angle between the plane's normal and the axis.
int ISS__plane_torus_circles(ISS_lists* lists, ISS_stack* stack, node* plane, node* torus, int storage);
int ISS__plane_torus_perp(ISS_lists* lists, ISS_stack* stack, node* plane, node* torus, box b, int storage);
int ISS__plane_torus_general(ISS_lists* lists, ISS_stack* stack, node* plane, node* torus, box b, int storage);

// A touching point of plane and torus (`at_plane` on the plane, `spine` the
// nearest point of the spine circle) as the one terminator point; the
// record becomes flag 0, state 3, no lists.
void ISS__plane_torus_touch(ISS_lists* lists, ISS_given_data* known, ISS_stack* stack, node* plane, node* torus,
                            vector at_plane, vector spine);

// The torus's singular points (torus first) into the record, state 3.
void ISS__plane_torus_sings(ISS_lists* lists, ISS_given_data* known, ISS_stack* stack, node* plane, node* torus,
                            box b, int storage);

// Splits each loop that starts and ends at one terminator with nearly the
// same tangent (cross product shorter than 0.003) into two halves, among
// the result curves while `first` holds no piece, else among the pieces;
// each split is the warning "Split teardrop in two".
void split_sharp_teardrops(ISS_segment* first, ISS_lists* lists);

// The two halves of an intersection curve, copies of the same permanence
// trimmed at its parametric middle; true when both were made.
bool split_teardrop(node** first_half, node** second_half, node* curve);

// An intersection curve with terminator limits at both ends at one point,
// whose forward and backward tangents there agree within 0.003.
bool is_sharp_teardrop(node* curve);

// ----------------------------------------------------------------------
// Phase-2 boundary data, tangent singularities, singular points and terminator branches.
// ----------------------------------------------------------------------

// ---------------------------------------------------------------- singular points and terminator branches

// Files analysed singular points: `points` holds n one-pair lists and
// `codes` their analysis codes (0 isolated point, 1 terminator made, 2
// failed, others ignored); `terminators` the terminators made, in the
// order of the points of code 1. Code 2 is the mild "Hvec routine
// failure"; the point still goes to the terminator points.
void ISS__analyse_n_sing(ISS_svec_pair** isolated_points, ISS_svec_pair** terminator_points,
                         ISS_terminator** terminator_list, int n, ISS_svec_pair* const* points,
                         ISS_terminator* const* terminators, const int* codes);

// One terminator at the svecs of `first` with the branches of `first`
// followed by those of `second`, written into `result` (which may be
// `first`); the old branch arrays are freed.
ISS_terminator* ISS_merge_terminator_hvecs(ISS_terminator* result, ISS_terminator* first, ISS_terminator* second);

// Turns every known terminator branch ending at a given pair into a
// finished intersection curve between the two, in `storage` (2
// permanent), and takes the branch off its terminator.
void ISS_join_branches_to_given_pairs(ISS_lists* lists, ISS_given_data* given_data, ISS_stack* stack,
                                      node* surface_1, node* surface_2, int storage);

// The intersection curve from the terminator along its branch to the given
// pair (direction 1), or from the pair to the terminator; the terminator's
// point joins the lists' terminator points.
void ISS_make_branch_curve(ISS_lists* lists, ISS_stack* stack, ISS_given_pair* pair, ISS_terminator* terminator,
                           int index, node* surface_1, node* surface_2, int storage, bool first_join);

// Takes the branch off the terminator; the terminator's last branch takes
// the terminator off the given data (an empty list clears the flag and sets
// kind 4).
void ISS_remove_terminator_branch(ISS_given_data* given_data, ISS_terminator* terminator, int index);

// ---------------------------------------------------------------- tangent singularities

// The relative orientation of two touching surfaces before it is decided.
inline constexpr int ISS_orientation_unset = -32764;

// The points along the piece from `start` to `end`, on which the two
// surfaces touch, where the relative normal curvature across the piece
// changes sign: an array of `*count` new cvecs (null when none).
cvec** ISS_get_tangent_sings(int* count, cvec* start, cvec* end, node* surface_1, node* surface_2);

// The relative normal curvature of the two surfaces across the curve at
// the cvec (unit tangent given), k1 - s k2 with s the relative orientation
// of the normals kept in `*orientation`; null when it cannot be had.
double evaluate_fn_value(int* orientation, cvec* c, vector tangent, node* surface_1, node* surface_2);

// Moves the seam of a whole circle or ellipse (start and end cvecs) a third
// of a turn on while it lies where the surfaces may stop touching; at most
// ten levels deep.
void consider_re_bounding_curve(cvec* start, cvec* end, node* surface_1, node* surface_2, int depth);

// ---------------------------------------------------------------- boundary records

// `ISS2_bdry_pvec_type`.
inline constexpr int ISS2_bdry_entry = 0;
inline constexpr int ISS2_bdry_exit = 1;
inline constexpr int ISS2_bdry_entry_and_exit = 2;
inline constexpr int ISS2_bdry_undirected = 3;
inline constexpr int ISS2_bdry_touching = 4;

// Status of a boundary point when its maker makes it.
inline constexpr int ISS2_bdry_status_made = 6;

// One piece of a boundary curve lying in the other surface (work memory);
// its curve a copy owned by the record, its two end cvecs on that copy.
struct ISS2_bdry_curve {
    node* curve;
    cvec* first;
    cvec* second;
    unsigned char tangent;
    unsigned char first_special;
    unsigned char second_special;
    unsigned char processed;
    ISS2_bdry_curve* next;
};

// One boundary point common to both surfaces (work memory).
struct ISS2_bdry_pvec {
    svec* svec_1;
    svec* svec_2;
    int type;
    unsigned char done;
    vector direction;
    int status;
    void* owner;
    ISS2_bdry_pvec* next;
};

// One hit of a boundary curve with the other surface, as the corner
// bookkeeping keeps it: an `ICS_results` item or a silhouette point.
struct ISS_silh_point;

struct ISS2_held_hit {
    cvec* cvec_at;
    svec* svec_at;
    int kind;
    int flags;
    ISS_silh_point* silh;
};

// The corner state of one sweep over the four boundaries of a region.
struct ISS2_corner_state {
    unsigned char first_coincident;
    unsigned char previous_coincident;
    unsigned char second_coincident;
    unsigned char corner_held;
    unsigned char u_closed;
    unsigned char v_closed;
    unsigned char u_zero_width;
    unsigned char v_zero_width;
    int start_index;
    int end_index;
    int pair_count;
    ISS2_held_hit held;
    ISS2_held_hit first_member;
    cvec* held_start;
    cvec* held_end;
    cvec* first_start;
    cvec* first_end;
};

// A silhouette point of a curve: cvec, svec on the surface, its unit
// normal, the silhouette surface's unit normal (null when unavailable), the
// curve's unit tangent.
struct ISS_silh_point {
    cvec* cvec_at;
    svec* svec_at;
    vector surface_normal;
    vector silh_normal;
    vector tangent;
    ISS_silh_point* next;
};

// ---------------------------------------------------------------- boundary curves and points

// Appends the pieces of the boundary curve from `start` to `end` (lying in
// the other surface) to the list, cut at the terminators found on it,
// which go to `terminators`. `low`/`high` are the region's range of the
// running parameter (u when `u_runs`); `low` null when unknown.
void ISS2_append_bdry_curve(ISS2_bdry_curve** list, ISS_supp_data* terminators, ISS_stack* stack, cvec* start,
                            cvec* end, node* surface, double low, double high, bool u_runs);

// True when either surface cannot be evaluated at the cvec or they are
// tangent there; else sets `*flag` (when 0) to 1 if the curve runs against
// N1 x N2.
bool ISS2_bdry_sense(unsigned char* flag, node* surface_1, node* surface_2, cvec* c);

// A boundary piece record from `first` to `second` on a copy of the curve,
// oriented along the intersection unless `tangent`.
ISS2_bdry_curve* ISS2_make_bdry_curve(node* curve, cvec* first, bool first_special, cvec* second,
                                      bool second_special, bool tangent, node* surface_1, node* surface_2,
                                      ISS2_bdry_curve* next);

// Marks analysed the terminator's branches that run along the boundary
// curve beyond the region's range of the running parameter.
void ISS2_mark_outward_branches(ISS_supp_terminator* terminator, ISS_stack* stack, cvec* start, cvec* end,
                                node* surface, double low, double high, bool u_runs, int index);

// x outside [low, high] by more than the angular precision.
bool ISS2_parm_outside(double x, double low, double high);

// Appends a boundary point (svec `a` on the other surface, `b` on the
// boundary surface) with the entry/exit code turned to its type; returns
// the record.
ISS2_bdry_pvec* ISS2_append_bdry_pvec(ISS2_bdry_pvec** list, ISS_stack* stack, svec* a, svec* b, int code);

// Fills the corner state for a sweep over [u_lo, u_hi] x [v_lo, v_hi].
void ISS2_init_corner_state(ISS2_corner_state* state, node* surface, double u_lo, double u_hi, double v_lo,
                            double v_hi);

// The boundary data of one surface's parameter region against the other
// surface: boundary points (returned), boundary pieces in `curves`.
ISS2_bdry_pvec* ISS2_parm_bdry_data(ISS2_bdry_curve** curves, ISS_svec_pair** points, ISS_supp_data* terminators,
                                    ISS_stack* stack, node* surface, double u_lo, double u_hi, double v_lo,
                                    double v_hi, node* other, const interval* other_u, const interval* other_v,
                                    box b);

// The boundary data of a blended edge whose region spans its cross range,
// its contact lines found from the spine piece.
ISS2_bdry_pvec* ISS2_blend_bdry_data(ISS2_bdry_curve** curves, ISS_svec_pair** points, ISS_supp_data* terminators,
                                     ISS_stack* stack, ISS_special_outcome* outcome, node* blend, cvec* spine_start,
                                     cvec* spine_end, double u_lo, double u_hi, double v_lo, double v_hi,
                                     node* other, const unsigned char* boundary_flags, box b);

// The boundary data of a surface's region against a silhouette surface.
ISS2_bdry_pvec* ISS2_silh_bdry_data(ISS2_bdry_curve** curves, ISS_svec_pair** points, ISS_supp_data* terminators,
                                    ISS_stack* stack, node* surface, double u_lo, double u_hi, double v_lo,
                                    double v_hi, node* silhouette, box b);

// Whether silhouette points can lie on the surface over the parameter box.
bool silh_possible_on_strip(node* silhouette, double u_lo, double u_hi, double v_lo, double v_hi, box b);

// ---------------------------------------------------------------- boundary points from boundary data

// Chooses the boundary-data maker of each surface, then merges and settles
// what they found: the merged boundary points.
ISS2_bdry_pvec* ISS2_make_bdry_pvecs(ISS_results* results, ISS_supp_data* terminators, ISS_stack* stack,
                                     ISS_special_outcome* outcome, node* surface_1, node* surface_2,
                                     uvbox ranges_1, uvbox ranges_2, box b);

ISS2_bdry_pvec* ISS2_process_bdry_data(ISS_results* results, ISS2_bdry_pvec* points_1, ISS2_bdry_pvec* points_2,
                                       ISS_stack* stack, ISS2_bdry_curve* pieces_1, ISS2_bdry_curve* pieces_2,
                                       ISS_svec_pair* isolated_1, ISS_svec_pair* isolated_2, node* surface_1,
                                       node* surface_2);

void ISS2_add_bdry_points(ISS_results* results, ISS_stack* stack, ISS_svec_pair* isolated_1,
                          ISS_svec_pair* isolated_2);

ISS2_bdry_pvec* ISS2_merge_bdry_pvecs(ISS2_bdry_pvec* list_1, ISS2_bdry_pvec* list_2, ISS_stack* stack,
                                      ISS_results* results);

void ISS2_settle_bdry_curves(ISS_results* results, ISS_stack* stack, ISS2_bdry_pvec* merged,
                             ISS2_bdry_curve* pieces_1, ISS2_bdry_curve* pieces_2, node* surface_1,
                             node* surface_2);

// ---------------------------------------------------------------- services of other parts (iss_view_tangency.cpp)

// The view of a silhouette search: an eye point, or a direction from
// infinity.
struct ISS_view {
    unsigned char from_infinity;
    vector eye;
};

// The points of the bounded curve where the surface's normal is at right
// angles to the view: 0 found, 1 none, 2 the curve lies on the silhouette,
// 3 failure.
int ISS__view_tangency_points(ISS_silh_point** out, cvec* start, cvec* end, node* surface, node* second,
                              const ISS_view* view, int caller_flag);

// ----------------------------------------------------------------------
// The special step: singular points, tangent discontinuities, swept and spun shapes, extrusion, revolution and planar solvers, blend helpers
// ----------------------------------------------------------------------

// ---------------------------------------------------------------- singular points (iss_sings.cpp)
// `ISS__process_sings` is declared with the frame's services above: every
// singular point of either surface lying on the other is classified on
// both, its branches found, and it is filed as an isolated point or as a
// terminator point with its terminator in the given data.

// The branch hvecs of a degenerate parameter line and of a PE corner
// (`ISS__p_sings_hvecs`, `ISS__pe_corner_hvecs`) are declared with the
// cone pairs' section; they are in iss_sing_hvecs.cpp.

// ---------------------------------------------------------------- swept and spun shapes (iss_swept_spun.cpp)

// Fills the shape of the surface: the plane and symmetry enquiries, the
// plane normal as symmetry direction of a planar surface (symmetry point
// null) and a null symmetry direction for a point-symmetric one.
void ISS1_fill_surface_shape(ISS1_surface_shape* shape, node* surface);

// ---------------------------------------------------------------- extrusion, revolution and planar solvers (iss_sweep_solvers.cpp, iss_planar_pair.cpp)
// Each answers an `ISS_code`; 6 on any failure, the code-only byte of the
// outcome then clear. For a whole request (code-only set) the pieces go to
// `results`, otherwise the curves to the lists. Forms, profile curves and
// crossings are released before return; result curves use `storage`.

// Two extrusions along one direction: each crossing of a profile with the
// other surface is a line along the direction.
int ISS1__parallel_extrusions(ISS_results* results, ISS_lists* lists, ISS_special_outcome* outcome, ISS_stack* stack,
                              node* surface_1, node* surface_2, box b, int storage);
// Two surfaces of revolution about one axis: each crossing of a meridian
// with the other surface is a circle about the axis (a point on it).
int ISS1__coaxial_revolutions(ISS_results* results, ISS_lists* lists, ISS_special_outcome* outcome, ISS_stack* stack,
                              node* surface_1, node* surface_2, box b, int storage);
// A planar surface that is not a plane node against a sphere, through a
// plane put in its place.
int ISS1__plane_sphere(ISS_results* results, ISS_lists* lists, ISS_special_outcome* outcome, ISS_stack* stack,
                       node* surface_1, node* surface_2, box b, int storage);
// Two planar surfaces, not both plane nodes, through their planes: 0 a
// line, 1 an isolated point, 3 one region lies in the other, 5 the planes
// do not meet, 6 nothing usable. A null box is the size box.
int ISS1__planar_pair(ISS_results* results, ISS_lists* lists, ISS_special_outcome* forms, ISS_stack* stack,
                      node* surface_1, node* surface_2, box b);
// What the sweep and planar solvers found: `curve` (when not null) as a
// segment from `at_start` to `at_end` of the request's results, or else
// appended to the lists; otherwise the isolated `point` (when given).
void ISS1_keep_solution(ISS_results* results, ISS_lists* lists, ISS_stack* stack, node* curve, bool as_segment,
                        vector at_start, vector at_end, const vector* point, node* surface_1, node* surface_2);

// ---------------------------------------------------------------- boundaries of PE surfaces (iss_parasurf_utils.cpp)

// The corners of collapsed boundaries, up to four.
struct ISS_corner_buffer {
    int count;
    vector points[4];
};

// Cuts the four boundary curves of the PE surface P with A: given pairs
// (svec on A, svec on P, direction) pushed on the given data, isolated
// touching points and boundary curves lying in A (with the terminators at
// their tangent singular points) in the lists; the corners of collapsed
// boundaries in `corners`. The terminator points of the lists are cleared
// first. A point request against a blend bound does nothing; P not a PE
// surface, or a corner that cannot be evaluated, is a severe report.
void ISS__test_boundaries(ISS_lists* lists, ISS_given_data* given_data, ISS_corner_buffer* corners, ISS_stack* stack,
                          node* a, node* p, box b, double unused, bool corner_test);

// Whether A and P are tangent at six samples of the boundary curve (t = 0,
// 0.2, ..., 1); at the first sample where they cross, the curve's sense is
// turned to run along N_A x N_P and the answer is false.
bool ISS_test_tangent_boundary(node* a, node* p, cvec* start, cvec* end, bool v_fixed, double fixed);

// A touching hit of the boundary: true (direction 2) when the intersection
// may run into P's square there; otherwise the point is added to the
// isolated points (side 4) and the answer is false.
bool ISS_classify_touch_point(ISS_lists* lists, int* direction, ISS_stack* stack, svec* on_a, svec* on_p,
                              cvec* hit, bool v_fixed, double fixed, node* p, bool kind_0);

// The corner between the hit `first` ending one boundary and `second`
// starting the next: true with the direction when it becomes a given pair;
// an isolated corner is added to the isolated points.
bool ISS_classify_corner_point(ISS_lists* lists, int* direction, ISS_stack* stack, ICS_results* first,
                               ICS_results* second, svec* on_p, bool corner_test);

// ---------------------------------------------------------------- blend helpers (iss_blend_utils.cpp)

// Whether the two surfaces coincide once offsets are replaced by their
// underlying surfaces: `*opposite` when with opposite sense, `*difference`
// the absolute difference of the offset distances (0 for a non-offset).
bool ISS_offset_coincidence(bool* opposite, double* difference, node* surface_a, node* surface_b);

// The boundary of a blend on an elliptic spine against a plane or a
// cylinder coinciding with its support `k`, as an ellipse in `*curve`
// (storage 2 permanent, else temporary): 0 made, 6 not (a failed
// relaxation onto the cylinder, or a major radius within `RES_linear`:
// mild reports). With `attach` the curve carries a kind-1 `ISS_extra`;
// without it the curve is oriented along the intersection.
int ISS__surface_b_edge_ellipse(node** curve, node* surface, node* blend, int storage, bool attach, int k);

// Sets the duplicate-check byte of the top frame's result pieces, from the
// head to the end or to a piece without a start cvec.
void ISS_mark_frame_segments(ISS_stack* stack);

// A blended edge B against a surface S that coincides with its support
// 1 - s: the intersection is the blend's boundary s on S, found by the
// closed-form ellipse (an elliptic spine on a plane or cylinder), by the
// general method with the spine-end terminators, by a between request
// along the boundary, or along a bounded piece of the spine. An `ISS_code`
// (5 when B cannot pass through the box). Class 1 reports unwind.
int ISS__b_edge_face_surf(ISS_lists* lists, ISS_stack* stack, node* surface, node* blend, box b, int side,
                          int storage);

// Appends the curve of the last piece to that of the first when the list
// has two pieces or more; the last piece leaves the list when that worked.
void ISS_join_last_segment_to_first(ISS_segment* list);

// The surface S against the blend boundary L of the blended edge B through
// the general method, with the terminators at the ends of B's spine as
// known terminators: an `ISS_code`. With `own_frame` the general method
// runs in a problem frame of its own (popped on every way out), whose
// pieces are then marked and whose result curves get a kind-1 extra. A
// spine end without a tangent gives 6.
int ISS_blend_bound_general(ISS_lists* lists, ISS_stack* stack, node* surface, node* blend, node* bound, box b,
                            int storage, bool own_frame);
