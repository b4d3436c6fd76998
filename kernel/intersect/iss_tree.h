// ISS, one part of kernel/intersect/iss.h, which includes its parts in order;
// include iss.h, not this header. It holds:
//  - The tree method: trees, stoppers, walks, wall scanning, local ...
//  - Cones and spheres: view-tangency points, branch hvecs at singular ...
//  - Tori: the torus pairs
//  - Surfaces made from other geometry: swept, spun, pipe, ...
//  - General marching: the curve through a point, recovery, salvage, ...
//  - The phase-2 driver: seeds, pursuit of boundary data, relaxation, ...
//  - The old-method test and special seeds
#pragma once

// ----------------------------------------------------------------------
// The tree method: trees, stoppers, walks, wall scanning, local conics, terminator processing
// ----------------------------------------------------------------------

// ---- trees (iss_tree.cpp). Nodes are zeroed work memory of the current
// temporary frame. Walks of patch trees stop at `QSU_patch_tree_depth_limit`
// levels (a mild report, no subtree).

// The tree of parameter boxes of the control surface (PE_SURF, PARASURF,
// CPS, or an offset of a PARASURF or CPS) along its patch trees, each box
// settled by the stopper; null when every box is dropped or the surface
// kind has no patches ("Bad control surface type $=node", class 2).
ISS_G_tree_node* ISS__parametric_tree_build(node* control_surface, ISS_G_patch_stopper stopper, void* user);
// The roots (count at least 2, row by row) joined pairwise, pass after
// pass, until one is left; an odd last root moves up unchanged.
ISS_G_tree_node* ISS__pair_tree_roots(ISS_G_tree_node** roots, int count);
// The box of a patch tree (a SUPER_PATCH unites its children's boxes).
box ISS__patch_tree_box(node* patch, int u_order, int v_order, int dimension);
// The two halves of a BASIC_PATCH at parameter 1/2 in u or v, as new
// temporary BASIC_PATCH nodes of the same orders.
void ISS__halve_basic_patch(BASIC_PATCH_s** first, BASIC_PATCH_s** second, BASIC_PATCH_s* patch, int u_order,
                            int v_order, int dimension, bool split_in_u);
// The tree of halves of the model box, each settled by the stopper: a
// single leaf, a subdivided tree or null.
ISS_G_tree_node* ISS__box_tree_build(box b, ISS_G_stopper stopper, void* user);
// Bisects the node's box across its longest side (x before y before z on
// ties): the node that now stands for the subtree, or null (node freed).
ISS_G_tree_node* ISS__bisect_box_node(ISS_G_tree_node* tree_node, ISS_G_stopper stopper, void* user);
// The child takes the node's place under its parent; the node is freed.
void ISS__replace_tree_node(ISS_G_tree_node* tree_node, ISS_G_tree_node* child);

// ---- walks (iss_tree_walks.cpp)

// Frees the subtree with its owned blocks, children before parents.
void ISS__free_tree(ISS_G_tree_node* tree);
using ISS_G_leaf_test = bool (*)(ISS_G_tree_node* leaf, void* user);
using ISS_G_node_test = unsigned char (*)(ISS_G_tree_node* tree_node, void* user, int label);
// The first unspent leaf, first child first, that the test accepts; a
// parent is spent once both its children are.
ISS_G_tree_node* ISS__next_unspent_leaf(ISS_G_tree_node* tree, ISS_G_leaf_test test, void* user);
// True when the leaf was not spent; marks it spent.
bool ISS__take_unspent_leaf(ISS_G_tree_node* leaf, void* user);
// A labelled walk: the first leaf that the test accepts in pass `label`.
ISS_G_tree_node* ISS__walk_tree_labelled(ISS_G_tree_node* tree, ISS_G_node_test test, void* user, int label);
// Marks spent the leaves that the piece of curve from `start` to `end`
// passes (marching it); nothing for a spent tree.
void ISS__mark_tree_along_curve(ISS_G_tree_node* tree, ISS_frame* frame, cvec* start, cvec* end,
                                ISS_G_context* context);
// Marks spent the leaves that the frame's result pieces and the located
// pairs already explain.
void ISS__mark_tree_with_results(ISS_G_tree_node* tree, ISS_frame* frame, ISS_segment* pieces,
                                 ISS_svec_pair* located, ISS_G_context* context);
// Whether the (u, v) segment meets the parameter box.
bool ISS__uv_segment_meets_box(double ua, double va, double ub, double vb, const uvbox& parms);
// The leaf holding the svec's parameters (pulled into the natural range of
// periodic directions), by point or parameters; null when none.
ISS_G_tree_node* ISS__tree_leaf_of_svec(ISS_G_tree_node* tree, svec* s);
ISS_G_tree_node* ISS__leaf_of_parms(ISS_G_tree_node* tree, double u, double v);
ISS_G_tree_node* ISS__leaf_of_pvec(ISS_G_tree_node* tree, vector point);
// The hvec of a cvec on both surfaces (tangent and t null); parameters
// that cannot be found stay null ("Failure to parameterise svec", class 2).
hvec* hvec_from_cvec(hvec* out, node* surface_1, node* surface_2, cvec* c);
// Fills the hvec's parameters on both surfaces from its point.
void ISS__fill_hvec_parms(hvec* h, node* surface_1, node* surface_2);

// ---- stoppers (iss_tree_stoppers.cpp). The user value is the
// `ISS_G_context`. Caps: 230 leaves in a wall tree, 3500 in a region tree.
inline constexpr int ISS_G_wall_leaf_cap = 230;
inline constexpr int ISS_G_region_leaf_cap = 3500;
int ISS__tree_stopper(const box* b, void* context);
int ISS__parametric_tree_stopper(node* patch, int u_order, int v_order, int dimension, unsigned char whole, box b,
                                 int level, void* context);
int ISS__pe_tree_stopper(node* patch, int u_order, int v_order, int dimension, unsigned char whole, box b,
                         int level, void* context);
// The leaf size for a surface in a box; true when its scale vanishes there
// and a located point of that surface (number 1 or 2) lies in the box.
bool set_up_surf_scale(double* size, node* surface, const box& b, ISS_G_context* context, int surface_number);
bool ISS__surfaces_reach_box(node* surface_1, node* surface_2, const box& b);
// True when a new point was relaxed at the box centre (the tree then
// stops: the single-point byte is set and the pair kept).
bool ISS__relax_box_centre(const box& b, ISS_G_context* context);
bool ISS__located_pair_in_box(const ISS_svec_pair* located, const box& b, int surface_number);
bool ISS__extra_pair_in_box(node* surface, const box& b, const ISS_given_data* known);
bool ISS__pursuit_pair_in_box(node* surface, const box& b, const ISS_svec_pair* pairs);
box ISS__unite_boxes(const box& a, const box& b);
// Whether the silhouette can cross the patch; true also when the patch's
// normals cannot be bounded (a null normal box proves nothing).
bool ISS__silhouette_patch_test(node* silhouette, node* patch, int u_order, int v_order, int dimension,
                                const box& b);

// ---- wall scanning (iss_wall_scan.cpp). A leaf makes at most
// `ISS_G_leaf_probe_cap` probe moves.
inline constexpr int ISS_G_leaf_probe_cap = 20;
void ISS__locate_boundary_data(ISS_supp_data* general, ISS_G_context* context, ISS_stack* stack, vector first,
                               vector second, vector normal);
unsigned char ISS__scan_leaf(ISS_supp_data* general, ISS_G_context* context, ISS_stack* stack, vector first,
                             vector second, vector normal, double radius, vector centre);
bool ISS__follow_tangency(ISS_G_context* context, double* radius, vector* centre, svec* svec_1, svec* svec_2,
                          vector normal, double old_radius, vector old_centre, int attempt);
// 2 along the wall, 1 leaving through it, 0 entering.
int ISS__wall_crossing_class(vector tangent, vector normal);

// ---- local conic analysis (iss_conic.cpp): 0 ordinary, 1 isolated point
// recorded at the mirror point, 2 terminator at the point, 3 nothing to
// pursue, 4 tangent curve (direction in `out`), 5 second-order agreement,
// 6 failure, 7 a listed terminator found at the hunted point.
int ISS__conic_analysis(hvec* out, ISS_supp_data* general, ISS_G_context* context, ISS_stack* stack, svec* svec_1,
                        svec* svec_2);
bool ISS__isolated_at_mirror_point(ISS_supp_data* general, const hvec& midpoint, vector offset,
                                   ISS_G_context* context);

// ---- terminators (iss_process_terminator.cpp): records a found
// terminator (point, branches) that lies in the box and is new.
void ISS__process_terminator(ISS_supp_data* general, ISS_G_context* context, ISS_stack* stack, hvec* point,
                             int branch_count, hvec* branches, box b);

// ---- normal box and a common point in a sphere (iss_normal_box.cpp)
// The box of unit normals of the B-surface's control nets; null when no
// cross product of the nets exceeds `RES_linear`.
box* ISS__patch_normal_box(box* out, node* surface, int u_order, int v_order, int dimension);
// A point common to both surfaces inside the sphere, iterated from the
// centre within the plane of the two directions; bytes regular, boundary,
// singular as the search went.
bool ISS__relax_in_sphere(svec* svec_1, svec* svec_2, unsigned char* regular, unsigned char* boundary,
                          unsigned char* singular, node* surface_1, node* surface_2, vector first, vector second,
                          double radius, vector centre);

// ----------------------------------------------------------------------
// Cones and spheres: view-tangency points, branch hvecs at singular points, the cone and sphere pairs
// ----------------------------------------------------------------------

// ---------------------------------------------------------------- branch hvecs at singular points (iss_sing_hvecs.cpp)

// What the ray search of `hvec_computer` starts from: a point, a unit ray
// direction, a step factor (multiplied by 10 after every attempt) and the
// svecs of the singular point on surface 1 and surface 2.
struct ISS_hvec_seed {
    vector start;
    vector direction;
    double step_factor;
    svec* svec_1;
    svec* svec_2;
};

// Prepares the branch search at a point where surface 1 or 2 is locally a
// circular cone (half angle of cosine c and sine s, unit axis `k` opening
// from the point) and the other is smooth with unit normal `m` there.
// 0 when the tangent plane misses the cone (an isolated point); otherwise
// the answer of `hvec_computer`: 1 with two branch hvecs in `terminator`,
// 2 after its report "Failure to find hvecs near singularity".
int ISS_apex_branch_hvecs(ISS_terminator* terminator, svec* svec_1, svec* svec_2, double c, double s, vector k,
                          vector m);

// One point on each of `n` branches leaving the singular point: the ray
// from the seed's start is searched for where the two surfaces part by
// `RES_linear`, and trial points either side of it (half-width d s / c
// along `w`) are relaxed onto both surfaces; twelve attempts at most. 1
// with the terminator {svec_1, svec_2, hvecs, n} (the hvec array is the only
// memory kept), 2 after the mild "Failure to find hvecs near singularity".
int hvec_computer(ISS_terminator* out, svec* svec_1, svec* svec_2, double c, double s, vector w, ISS_hvec_seed* seed,
                  int n);

// How far apart the two surfaces lie at distance `d` along the seed's ray
// (the point relaxed onto each), less `RES_linear` times the step factor;
// -`RES_linear` times the factor when a relaxation fails. Answers 0.
int ISS__ray_branch_gap(double* value, double d, ISS_hvec_seed* seed);

// The branches at the common apex of two cones of half angles alpha and
// beta (cosines and sines given in that order) and unit axes `a` and `b`:
// 0 when the axes lie too far apart or too close for the cones to share a
// line, else the answer of `hvec_computer`. A half angle below 0.1 rad
// searches with a tenfold step, and the caller's cos beta and sin beta are
// replaced by those of 0.1 rad.
int ISS__cone_point_hvecs(ISS_terminator* out, svec* svec_1, svec* svec_2, double* cosines, double* sines, vector a,
                          vector b);

// The branches at a point of a degenerate parameter line of the singular
// surface (its svec `singular`; `other` on the other surface), from the
// constant-parameter curves just off the line. The end is found by the
// svec's parameters, or by its position when `by_position`. 1 found, 0 none
// (locally coincident, or no branch), 2 no usable end or failure. Parameters
// matching no degenerate end raise the severe "Unexpected singularity on
// $=node.\nSurface is probably invalid."
int ISS__p_sings_hvecs(ISS_terminator* out, svec* other, svec* singular, bool by_position);

// The per-kind computers behind `ISS__p_sings_hvecs`: `direction` 1 for a
// degenerate line of constant u, 0 of constant v, at `parameter`; `sign`
// +1 at a low end, -1 at a high end. 1 found, 0 none, 2 failed.
int p_surf_hvec_computer(ISS_terminator* out, svec* other, svec* singular, double scale, int direction,
                         double parameter, int sign, bool by_position);
int silh_surf_hvec_computer(ISS_terminator* out, svec* other, svec* singular, double scale, int direction,
                            double parameter, int sign);
int pe_surf_hvec_computer(ISS_terminator* out, svec* other, svec* singular, double scale, int direction,
                          double parameter, int sign, bool by_position);

// The branches at a corner of a PE surface (`pe`) against the other
// surface: 1 found, 0 none, 2 failed.
int ISS__pe_corner_hvecs(ISS_terminator* out, svec* other, svec* pe);

// Whether a candidate branch point (svec on the other surface, cvec on the
// constant-parameter curve of `singular`) starts a branch: its parameters
// agree with the expected ones (null: not compared), the conic there is
// not a point, double line or degenerate, and it relaxes onto both
// surfaces where it is.
bool test_conic(svec* candidate, cvec* on_curve, node* singular, double expected_u, double expected_v);

// Whether the candidate svec starts a silhouette branch (its conic
// against the silhouette surface is not a point, double line or
// degenerate).
bool ISS__silh_branch_ok(svec* candidate, node* silhouette);

// Whether the parameter line through a point with first derivative `a` and
// second `b` along it collapses to a point within `RES_linear`.
bool ISS__end_line_degenerate(vector a, vector b);

// The first u, first v and mixed derivative of the surface at (u, v);
// zero vectors after the mild "QSU_svec_at_parms does not return success".
vector get_Pu(node* surface, double u, double v);
vector get_Pv(node* surface, double u, double v);
vector get_Puv(node* surface, double u, double v);

// The relaxation onto two surfaces that the branch searches of the cone
// and sphere pairs use; `ISS_set_branch_relaxation` installs another (a
// seam for tests; null restores `REL_to_two_surfaces`) and answers the
// previous one.
ISS_two_su_relax ISS_set_branch_relaxation(ISS_two_su_relax relax);
ISS_two_su_relax ISS_branch_relaxation();

// ---------------------------------------------------------------- view-tangency points (iss_view_tangency.cpp)

// `ISS__view_tangency_points` (declared with the boundary services above)
// marches the bounded curve under `ISS__view_step`; the pieces it uses:

// The smallest step of the march along the curve on the surface: the
// curve's global scale on spun, planar and extruded surfaces, else 0.002
// of the curve's span; at least 10 `RES_linear`.
double ISS__tangency_min_step(cvec* start, cvec* end, node* surface);

// ---------------------------------------------------------------- sphere, cone and torus pairs (iss_spheres.cpp)

// The apex of a cone.
vector ISS__cone_apex(node* cone);

// ---------------------------------------------------------------- cone pairs (iss_cones*.cpp)

// Cones whose axes neither meet nor run parallel: the general method,
// told of an apex lying on the other cone.
int ISS__two_cones_general(ISS_lists* lists, ISS_stack* stack, node* cone_a, node* cone_b, box b, int storage);

// Cones on parallel axes; `flags` are same direction, opposite direction,
// coaxial.
int ISS__two_cones_parallel(ISS_lists* lists, ISS_stack* stack, node* cone_a, node* cone_b, box b, int storage,
                            const unsigned char* flags);

// Cones with one apex (`apex_a`, `apex_b` within `RES_linear`): 0 the
// generator lines through it, 1 the apex alone.
int ISS__cones_common_apex(ISS_lists* lists, ISS_stack* stack, node* cone_a, node* cone_b, int storage,
                           vector apex_a, vector apex_b);

// Cones whose axes meet at `meet_a` (`meet_b`) with distinct apices.
int ISS__two_cones_int_axes(ISS_lists* lists, ISS_stack* stack, node* cone_a, node* cone_b, box b, int storage,
                            vector meet_a, vector meet_b, vector apex_a, vector apex_b);

// ----------------------------------------------------------------------
// Tori: the torus pairs
// ----------------------------------------------------------------------

// Torus shapes on D = R - r (`ISS__torus_shape`): ring when D exceeds
// `RES_linear`, horn within it, spindle below it. A lemon (negative major
// radius) is always a spindle.
inline constexpr int ISS_torus_ring = 1;
inline constexpr int ISS_torus_horn = 0;
inline constexpr int ISS_torus_spindle = -1;
int ISS__torus_shape(node* torus);

// The terminators a torus case routine collects on its result circle: four
// parallel arrays (svec on the first torus, svec on the second, side code,
// cvec on the circle), `count` entries in use.
inline constexpr int ISS_tori_terminator_room = 6;
struct ISS_tori_terminators {
    svec* svecs_1[ISS_tori_terminator_room];
    svec* svecs_2[ISS_tori_terminator_room];
    int sides[ISS_tori_terminator_room];
    cvec* cvecs[ISS_tori_terminator_room];
    int count;
};

// ---------------------------------------------------------------- meeting axes (iss_tori_meeting_axes.cpp)

// Axes that meet with the centres apart (d the unit vector from the first
// centre to the second): when the spine circles meet at a point of the
// plane of the axes and the tube radii agree, the tube circle there is
// common to both tori; it is made with its singular points and the two
// tangent singularities, whose branches go to the general method. Other
// configurations go to `ISS__two_tori_general`.
int ISS__two_tori_int_axes(ISS_lists* lists, ISS_stack* stack, node* torus_1, node* torus_2, box b, int storage,
                           vector d);

// The unit directions e1, e2 from each centre towards the candidate meeting
// point of the spines (in the plane of the axes, each at right angles to
// its torus's axis), n = a1 x a2 and the orientation factor sigma (+1 or -1).
void ISS__two_tori_spine_dirs(vector* e1, vector* e2, vector* n, double* sigma, node* torus_1, node* torus_2,
                              vector d);

// The signed sine A and cosine B of the angle between the axes.
void ISS__two_tori_axis_terms(double* a_term, double* b_term, node* torus_1, node* torus_2, vector n, vector e1,
                              double sigma);

// Appends the two tangent singularities of the common tube circle at
// positions `*count` and `*count` + 1 of the four arrays (side code 0, the
// cvec relaxed onto the circle), raising `*count` by the number made. A
// point that cannot be evaluated on a torus is left out after the warning
// "Failure getting tangent singularities on torus"; one that cannot be put
// on the circle is the severe "Failure getting tangent singularities on
// circle".
void ISS__two_tori_svecs(svec** svecs_1, svec** svecs_2, cvec** cvecs, int* sides, int* count, node* torus_1,
                         node* torus_2, node* circle, double a_term, double b_term, vector e1, vector e2,
                         double sigma);

// ---------------------------------------------------------------- torus and sphere (iss_torus_sphere.cpp)

int ISS__torus_tube_ball(ISS_lists* lists, ISS_stack* stack, node* torus, node* sphere, int storage, vector w);
int ISS__torus_sphere_general(ISS_lists* lists, ISS_stack* stack, node* torus, node* sphere, box b, int storage,
                              vector w);
int ISS__torus_sphere_coaxial(ISS_lists* lists, ISS_stack* stack, node* torus, node* sphere, int storage);
void ISS__torus_sphere_touch_circle(ISS_lists* lists, node* torus, node* sphere, int storage, double distance);
int ISS__torus_sphere_coaxial_circles(ISS_lists* lists, ISS_stack* stack, node* torus, node* sphere, int storage,
                                      vector u, double h);
int ISS__torus_sphere_concentric(ISS_lists* lists, ISS_stack* stack, node* torus, node* sphere, int storage);

// ---------------------------------------------------------------- cylinder and torus (iss_cylinder_torus.cpp)

// Axis data: P on the cylinder's axis and Q on the torus's, closest to each
// other; d = P - Q, delta its length, `meet` when delta is within tolerance.
int ISS__cylinder_torus_parallel(ISS_lists* lists, ISS_stack* stack, node* cylinder, node* torus, box b,
                                 int storage, bool meet, vector d, double delta, vector p);
int ISS__cylinder_torus_perp(ISS_lists* lists, ISS_stack* stack, node* cylinder, node* torus, box b, int storage,
                             vector p, vector q, vector d, double delta, bool meet);
int ISS__cylinder_on_torus_spine(ISS_lists* lists, ISS_stack* stack, node* cylinder, node* torus, box b,
                                 int storage, vector p, vector n);
int tangent_intersection(ISS_lists* lists, ISS_stack* stack, node* cylinder, node* torus, vector p, vector n, box b,
                         int storage);
// How many of the two tube circles of the torus in the plane the
// cylinder's section K0 touches on the torus: 0, 1 or 2; `*side` -1 for
// K- only, 1 for K+ only, 0 for both.
int ISS__touching_tube_circles(ICC_result* with_minus, ICC_result* with_plus, bounded_curve k0, bounded_curve k_plus,
                               bounded_curve k_minus, node* plane, int* side, node* torus);
int ISS__cylinder_torus_general(ISS_lists* lists, ISS_stack* stack, node* cylinder, node* torus, box b, int storage,
                                bool keep);
void ISS__cylinder_torus_sings(ISS_lists* lists, ISS_given_data** record, ISS_stack* stack, node* cylinder,
                               node* torus, box b, int storage, bool keep);

// ---------------------------------------------------------------- two tori (iss_tori.cpp, iss_tori_*.cpp)

// d is the unit vector from the first centre to the second (zero when they
// lie within `RES_linear`), L their distance.
int ISS__two_tori_general(ISS_lists* lists, ISS_stack* stack, node* torus_1, node* torus_2, box b, int storage);
int ISS__two_tori_coaxial(ISS_lists* lists, ISS_stack* stack, node* torus_1, node* torus_2, int storage, vector d,
                          double l);
int ISS__two_tori_parallel(ISS_lists* lists, ISS_stack* stack, node* torus_1, node* torus_2, box b, int storage,
                           vector d, double l);
int ISS__two_tori_perp(ISS_lists* lists, ISS_stack* stack, node* torus_1, node* torus_2, box b, int storage,
                       vector d, double l);

// Parallel axes, one equatorial plane.
int ISS__tori_spines_touch_outside(ISS_lists* lists, ISS_stack* stack, node* torus_1, node* torus_2, box b,
                                   int storage, vector d);
int tangent_circle2(ISS_lists* lists, ISS_stack* stack, node* torus_1, node* torus_2, box b, int storage, vector d);
// Fills entries n - 2 and n - 1 with the top and bottom points of the
// circle and records their branches; the answer of `ISS__tangent_hvecs`.
int ISS__two_tori_tangent_points(ISS_given_data* known, svec** svecs_1, svec** svecs_2, int* sides, cvec** cvecs,
                                 node* torus_1, node* torus_2, int n, node* circle);
void ISS__two_tori_four_branch_point(ISS_lists* lists, ISS_given_data* known, ISS_stack* stack, node* torus_1,
                                     node* torus_2, double s, vector d, vector n_hat);

// Perpendicular axes: the tube circle of the first torus is an equator of
// the second.
int ISS__two_tori_inner_equator(ISS_lists* lists, ISS_stack* stack, node* torus_1, node* torus_2, box b, int storage,
                                vector d, double l, double inner_1, double inner_2, int shape_1, int shape_2);
int ISS__two_tori_outer_equator(ISS_lists* lists, ISS_stack* stack, node* torus_1, node* torus_2, box b, int storage,
                                vector d, double outer_1, double outer_2, int shape_1);
// Fills entries `first` and `first` + 1 with the inner tangent
// singularities; false when an evaluation failed (nothing recorded).
bool ISS__two_tori_inner_tangents(ISS_given_data* known, svec** svecs_1, svec** svecs_2, cvec** cvecs, int first,
                                  node* torus_1, node* torus_2, node* circle);
void get_lemon_tang(ISS_given_data* known, svec** svecs_1, svec** svecs_2, cvec** cvecs, int* sides, int* count,
                    node* torus_1, node* torus_2, node* circle, vector d);

// Coaxial tori.
int non_tan_circles(ISS_lists* lists, ISS_stack* stack, node* torus_1, node* torus_2, int storage, vector d,
                    double l);
int ISS__two_tori_concentric(ISS_lists* lists, ISS_stack* stack, node* torus_1, node* torus_2, int storage);

// ----------------------------------------------------------------------
// Surfaces made from other geometry: swept, spun, pipe, blended-edge, offset, silhouette and PE pairs
// ----------------------------------------------------------------------

// A pipe as the pipe handlers see it: the surface (a PIPE, a blended edge,
// or a cylinder or torus treated as a pipe), its spine curve and radius.
// Lives on the caller's stack; never allocated.
struct ISS_pipe_operand {
    node* surface;
    node* spine;
    double radius;
};

// ---------------------------------------------------------------- pipes and blended edges (iss_pipes.cpp)

// Two pipes: coincident spines give 3 (equal radii) or 5; unequal radii
// the fall-back; equal radii the crossings of the spines (`ISS__equal_pipes`).
int ISS__two_pipes(ISS_lists* lists, ISS_stack* stack, ISS_pipe_operand* pipe_1, ISS_pipe_operand* pipe_2, box b,
                   int storage);

// A temporary offset of one of the blended edge's supports (at its range
// value) on which the other spine lies; null when the operand is not a
// blended edge or neither offset holds the spine. The caller deletes it.
node* ISS__common_offset_of_blend(ISS_pipe_operand* pipe, node* other_spine);

// Two pipes of equal radius: the terminators where their spines cross
// (two on a transversal crossing, a touching circle with its branch points
// on a tangent one) go to the general method with the region box widened
// by both radii. 3 for coincident spines, 6 when a touching circle fails.
int ISS__equal_pipes(ISS_lists* lists, ISS_stack* stack, ISS_pipe_operand* pipe_1, ISS_pipe_operand* pipe_2,
                     node* common, box b, int storage);

// Whether the spines are tangent at the crossing (kinds 0 and 1, or kind 4
// with radius |t1 x t2| within `RES_linear`); fills the branch count and
// the direction from the crossing's end code (adjusted for closed spines).
// A tangent that cannot be found is a warning and leaves the crossing
// alone (false).
bool tangent_spine_int(int* branch_count, vector* direction, const ICC_result* crossing, double radius,
                       bool closed_1, bool closed_2);

// The two terminators of a transversal crossing of spines of equal radius
// r: the spine point plus and minus r n (n = t1 x t2), each with four
// branch hvecs along t1 + t2 and t1 - t2, when wanted by the request.
void two_pipes_two_terminators(ISS_lists* lists, ISS_terminator** list, ISS_stack* stack, ISS_pipe_operand* pipe_1,
                               ISS_pipe_operand* pipe_2, cvec* on_1, cvec* on_2, box b);

// The touching circle of two pipes about tangent spines, and the points on
// it where another branch leaves; true when those were found (or none is
// wanted). Sets `*done` when a seeded request's two points lie on it.
bool two_pipes_tan_circle(ISS_lists* lists, ISS_terminator** list, ISS_stack* stack, ISS_pipe_operand* pipe_1,
                          ISS_pipe_operand* pipe_2, cvec* on_1, cvec* on_2, vector direction, int branch_count,
                          bool* done, int storage);

// True when each of the two svecs on each pipe relaxes onto its pipe
// (codes 0 and 3 accepted).
bool ISS__relax_terminator_points(svec* const* on_a, svec* const* on_b, node* pipe_a, node* pipe_b);

// Blended edge against blended edge: a support of the other goes to the
// blend's boundary routine; else both are pipes about their spines.
int ISS__two_blended_edges(ISS_lists* lists, ISS_stack* stack, node* blend_a, node* blend_b, box b, int storage);

// ---------------------------------------------------------------- surfaces against a pipe (iss_pipes.cpp)

// Plane, cylinder, sphere and torus against a pipe; any other kind the
// fall-back with the pipe's surface.
int ISS__surface_pipe(ISS_lists* lists, ISS_stack* stack, node* surface, ISS_pipe_operand* pipe, box b,
                      int storage);

// ---------------------------------------------------------------- spun and swept pairs (iss_spun_pairs.cpp, iss_swept_pairs.cpp)

int ISS__spun_spun(ISS_lists* lists, ISS_stack* stack, node* spun_a, node* spun_b, box b, int storage);

// The configurations of a surface against a spun surface that reduce to
// plane curves: `*handled` tells whether the code settles the pair.
int ISS__surface_spun_cases(bool* handled, ISS_lists* lists, ISS_stack* stack, node* surface, node* spun, box b,
                            int storage);

// True when one of S's singular points lies on T.
bool ISS__singularity_on_surface(node* s, node* t);

// The configurations of a surface against a swept surface solved here:
// an extrusion along the sweep, or a sphere or torus clear of it.
int ISS__surface_swept_cases(bool* handled, ISS_lists* lists, ISS_stack* stack, node* surface, node* swept, box b,
                             int storage);

int ISS__two_pe_surfaces(ISS_lists* lists, ISS_stack* stack, node* pe_a, node* pe_b, box b, int storage);

// A sphere (torus) lies clear of the other surface: the exact distance of
// its centre from it exceeds its radius (outer radius) by more than
// `RES_linear`. False when the distance cannot be had.
bool ISS__sphere_clear_of_surface(node* sphere, node* other);
bool ISS__torus_clear_of_surface(node* torus, node* other);

// ---------------------------------------------------------------- blend, offset, silhouette and PE entries (iss_derived_entries.cpp)

int ISS__blended_edge_surface(ISS_lists* lists, ISS_stack* stack, node* surface, node* blend, box b, int storage);
int ISS__blend_bound_surface(ISS_lists* lists, ISS_stack* stack, node* surface, node* bound, box b, int storage);
int ISS__offset_surface(ISS_lists* lists, ISS_stack* stack, node* surface, node* offset, box b, int storage);
// `known` is the caller's list of known points (a seeded request's
// boundary seeds) or null.
int ISS__silhouette_surface(ISS_lists* lists, ISS_stack* stack, node* surface, node* silhouette, box b, int storage,
                            ISS_seed* known);

// Whether a plane has every control point of a PE surface on one side
// (within `RES_linear`): false with `*code` from the lists already held
// (2, 0, 1 or 5); true when the general treatment must go on.
bool ISS__plane_pe_separation(int* code, node* plane, node* pe_surface, ISS_lists* lists);

// ----------------------------------------------------------------------
// General marching: the curve through a point, recovery, salvage, relaxed points, whole curves, uniting charts, phase-three marches
// ----------------------------------------------------------------------

struct explore_args;

// The exploring march that the general method's marching routines call:
// `MAR_explore` unless a stand-in has been set (a seam for tests; null
// restores `MAR_explore`). Returns the method it replaces.
using ISS_explore_method = int (*)(explore_args args);
ISS_explore_method ISS_set_general_explore(ISS_explore_method method);
int ISS__general_explore(explore_args args);

// The whole curve of which `half` is the forward half: marches back from
// its start with the surfaces exchanged and unites the halves. The half is
// consumed (deleted, or returned as the result); null when nothing
// survives. A terminator at the whole curve's end comes back in `*met`.
// The two letters are not read.
node* ISS__locate_whole_curve(ISS_supp_terminator** met, ISS_G_context* context, ISS_supp_data* general,
                              ISS_stack* stack, node* half, char unused_1, char unused_2, box b);

// Appends copies of the two svecs, as one pair ordered by the context's
// surfaces, to the isolated points of the results.
void ISS__add_isolated_start_pair(ISS_G_context* context, ISS_stack* stack, const svec* svec_1,
                                  const svec* svec_2);

// Salvage pieces: 0 the curve keeps an end limit of its own, 1 its end
// limit is its start limit, 2 nothing could be saved (the caller deletes
// it).
int ISS__trim_failed_march(INTERSECTION_s* curve, ISS_G_context* context);

// Gives the curve an "L" end limit at its last trustworthy chart hvec
// (made closed, or shrunk to its start, when the ends meet).
void ISS__end_at_last_hvec(INTERSECTION_s* curve, int storage);

// True when u (or v), when set, lies beyond a bounded end of the surface's
// parameter range by more than the angular precision.
bool ISS__beyond_bounded_end(double u, double v, node* surface);

// A temporary curve running the other way: surfaces exchanged, limits
// exchanged and every hvec reversed (curve parameter null), no chart;
// sense toggled when the curve's is "+".
INTERSECTION_s* ISS__reversed_curve(INTERSECTION_s* curve);

// A new chart: all hvecs of `a`, then those of `b` from its second on; each
// error the larger of the two; base parameter 0, base scale 1; every curve
// parameter null.
CHART_s* ISS__join_charts(const CHART_s* a, const CHART_s* b, int storage);

// Nulls the curve parameters of the limit's hvecs (unless its type is "_").
void ISS__clear_limit_parms(LIMIT_s* limit);

// Whether `surface`, an offset of a B-surface, folds between the two hvecs
// (their parameters of surface `index`, 0 or 1): the offset reaches past
// the base's smallest radius of curvature on the side it is offset to (the
// concave side for a positive offset, the convex side for a negative one)
// over the parameter box they span. A point that cannot be parameterised,
// or radii that cannot be found, count as a fold; false for any other
// surface.
bool check_for_self_int(const hvec& a, const hvec& b, node* surface, int index);

// The first fold of a marched half on one of its surfaces that is an offset
// of a B-surface: `index` the first chart hvec of the first consecutive
// pair between which a surface folds (-1 when none, the rest then unset);
// `cut` whether the middle of that pair relaxed onto both surfaces, giving
// `cut_hvec` (point the middle of the relaxed points, their parameters,
// null tangent and curve parameter); `cured` whether no fold lies between
// the pair's first hvec (`fold_hvec`) and the cut point.
struct ISS_half_fold {
    int index = -1;
    bool cut = false;
    bool cured = false;
    hvec fold_hvec{};
    hvec cut_hvec{};
};
ISS_half_fold ISS__find_fold(INTERSECTION_s* half);

// The constant-parameter curve of `surface` (index 0 u fixed, 1 v fixed,
// at `value` over `range` of the free parameter; the whole curve when the
// value is the null double): true with `*out` bounded when it lies on
// `other`, else false with `*out` empty and nothing left behind.
bool ISS__try_parameter_curve(bounded_curve* out, node* surface, int index, double value, interval range,
                              int storage, node* other);

// Point tests of the relaxed-point pursuit.
bool ISS__pvec_on_curve_chain(vector point, node* chain);
bool ISS__pvec_on_marked_curve(vector point, node* chain);
// An isolated point of the finds counts once its flag (`done`) is set.
bool ISS__pvec_at_isolated_point(vector point, const ISS_pending_point* points, double linear);
bool ISS__pvec_at_terminator(vector point, const ISS_supp_data* general, double linear);

// ---- phase three: branch marches and tree searches

// One node of the phase-three parameter tree. `state`: 0 open, 1 the
// relaxation failed, `ISS3_spent` visited or explained; `pass` the mark of
// the last search that looked at it.
struct ISS3_tree_node {
    ISS3_tree_node* parent;
    int child_index;
    ISS3_tree_node* first_child;
    ISS3_tree_node* second_child;
    svec* svec_1;
    svec* svec_2;
    int state;
    int pass;
    int depth;
    box b;
    double u_low;
    double u_high;
    double v_low;
    double v_high;
};
inline constexpr int ISS3_spent = 2147483647;
// The mark that `ISS__propagate_tree_mark` reads as exhaustion.
inline constexpr int ISS3_exhausted = -32764;

// The arguments of the branch marches of phase three: the svecs of the
// start on the curve's first and second surface, the region box, the
// hunting option and extra stopping hvecs (after the terminators' own).
struct ISS__branch_march {
    ISS_results* results;
    ISS_supp_data* terminators;
    ISS_stack* stack;
    svec* svec_1;
    svec* svec_2;
    box b;
    unsigned char hunting;
    int n_extra;
    const hvec* extra;
};

// A new curve from the pair with an "L" start, marched forward (stops: the
// terminators' approaching branches) or backward (sense toggled first;
// stops: the leaving branches); a terminator branch reached is marked
// done and ends the curve with a "T" limit; a failure goes to recovery,
// and a curve recovery cannot save keeps no chart. The driver's
// `ISS__march_from_svecs_forward` and `_backward`.
INTERSECTION_s* ISS__march_branch_forward(const ISS__branch_march& m);
INTERSECTION_s* ISS__march_branch_backward(const ISS__branch_march& m);

// Marches both ways from the pair, unites the halves and adds the result
// piece (terminator flags from its limits), or the pair as an isolated
// point when no curve results; marks the tree along the piece when a tree
// is given. The phase-three `ISS_make_through_svecs`. Returns what the
// marking returns, else 0.
int ISS__march_whole_branch(ISS_results* results, ISS_supp_data* terminators, ISS3_tree_node* tree,
                            ISS_stack* stack, svec* svec_1, svec* svec_2, int n_extra, const hvec* extra, box b,
                            unsigned char hunting, int flag);

// Depth-first searches of the phase-three tree (first child first; spent
// subtrees skipped). `ISS_tree_first_leaf` and `ISS_tree_search`.
using ISS3_leaf_test = bool (*)(ISS3_tree_node* node, void* value);
using ISS3_marked_test = bool (*)(ISS3_tree_node* node, void* value, int mark);
ISS3_tree_node* ISS__find_leaf(ISS3_tree_node* tree, ISS3_leaf_test test, void* value, int extra);
ISS3_tree_node* ISS__find_marked_leaf(ISS3_tree_node* tree, ISS3_marked_test test, void* value, int mark,
                                      int extra);

// Walks up from the node (`ISS_tree_raise`): with `ISS3_exhausted` each
// ancestor whose children are both not open becomes spent; with a mark each
// ancestor whose children's states both equal the mark takes it as its
// pass.
void ISS__propagate_tree_mark(ISS3_tree_node* node, int mark);

// The leaf holding the svec's parameters, null when it cannot be
// parameterised.
ISS3_tree_node* ISS__leaf_of_svec(ISS3_tree_node* tree, svec* s);

// Services of phase three that these routines call: the leaf at the
// parameters (iss_phase3_tree.cpp), and the marking of the leaves a bounded
// piece crosses (iss_phase3_marks.cpp).
ISS3_tree_node* ISS__tree_leaf_at_parms(ISS3_tree_node* tree, double u, double v, node* surface);
int ISS__mark_tree_along_piece(ISS3_tree_node* tree, ISS_stack* stack, cvec* start, cvec* end, int flag);

// ----------------------------------------------------------------------
// The phase-2 driver: seeds, pursuit of boundary data, relaxation, the blended-edge spine search, boundary-point analysis
// ----------------------------------------------------------------------

// ---------------------------------------------------------------- seeds

// What a seed may carry beside its point: the seed curves it is known to
// lie on (the first `known_count` of four), the side code of the svec pair
// made from it, and for a tangent terminator its tangent direction, the
// real handed to the branch finder and the number of branches.
struct ISS_seed_data {
    int known_count;
    ISS_seed_curve* known_curves[4];
    int side;
    unsigned char tangent_valid;
    vector tangent;
    double radius;
    int branch_count;
};

// A curve piece given with the seeds: from `start` to `end`; kind 1 asks
// for the duplicate check on the pieces made along it.
struct ISS_seed_curve {
    cvec* start;
    cvec* end;
    int kind;
    ISS_seed_curve* next;
};

// Cuts every result curve into pieces between the unused seeds on it. A
// null seed set warns "ISS__postprocess_seeds called with null seeds" and
// answers false.
bool ISS1__process_seeds_on_curves(ISS_results* results, ISS_stack* stack, node* result_curves, ISS_seeds* seeds);

// The pieces of one curve between `count` seeds (`order` their order along
// it); false when a piece could not be made.
bool ISS__process_seeds_on_curve(ISS_results* results, ISS_seed* const* seeds, const int* order, int count,
                                 node* curve, bool check_duplicates, int storage);

// One piece between consecutive seeds A and B (A first along the curve),
// kept or reversed by their kinds; a kind 2 seed is rewritten to 0 or 1.
bool process_curve_segment(ISS_results* results, ISS_seed* a, ISS_seed* b, node* curve, bool check_duplicates,
                           int storage);

// Registers the debug printer of a seed's kind, "$ISS_seed_type": the
// kind's name, or "Unknown enum <kind>" for a kind without one.
void ISS_register_print_escapes();

// Analyses one interior seed into an isolated point or a terminator.
void ISS__analyse_seed(ISS_results* results, ISS_seeds* seeds, ISS_supp_data* terminators,
                       ISS_given_data* given_data, ISS_stack* stack, ISS_seed* seed);

// Appends every unused seed of the list lying on the curve (on the seed
// curve) with its cvec there; `count` grows, never beyond `capacity`.
void collect_seeds_on_curve(ISS_seed** seeds, int* count, int capacity, cvec* cvecs, node* curve, ISS_seed* list);
void collect_seeds_on_bdry_curve(ISS_seed** seeds, int* count, int capacity, cvec* cvecs, ISS_seed_curve* curve,
                                 ISS_seed* list);

// ---------------------------------------------------------------- phase 2

// The seed set's interior seeds analysed and the pieces along its seed
// curves made; a null set warns "ISS2__process_seeds called with null
// seeds" and answers false.
bool ISS2__preprocess_seeds(ISS_results* results, ISS_supp_data* terminators, ISS_given_data* given_data,
                            ISS_seeds* seeds, ISS_stack* stack);
bool ISS2_process_seed_set(ISS_results* results, ISS_supp_data* terminators, ISS_given_data* given_data,
                           ISS_seeds* seeds, ISS_stack* stack);

// The unused boundary seeds as boundary points, in the list's order, each
// with its svecs in the frame's order (a seed given the other way round is
// the warning "Svecs' surfaces wrong way round?", and entry and exit are
// exchanged). Interior kinds unwind (class 1).
ISS2_bdry_pvec* ISS2_seed_bdry_pvecs(ISS_seeds* seeds, ISS_stack* stack);

// Whether closed loops of intersection may lie inside the two regions.
bool ISS2_loops_possible(const ISS_special_outcome* outcome, node* surface_1, node* surface_2, uvbox ranges_1,
                         uvbox ranges_2);

// The svec lies at a singular point of its surface's parametrisation.
bool ISS2_svec_at_sing(svec* s);

// A terminator at the pair, one of whose svecs is singular (`first_singular`
// for the first), into the given data's list.
void ISS2_sing_terminator(ISS_given_data* given_data, svec* svec_1, svec* svec_2, bool first_singular);

// The request's code from what the results hold and the code stored.
int ISS2_update_result_code(ISS_results* results);

// Appends the extra points to the boundary points, setting done those that
// cannot be used or repeat another.
void ISS2_add_extra_points(ISS2_bdry_pvec** points, ISS_stack* stack, ISS2_bdry_pvec* extra, ISS_results* results,
                           int outcome_kind);

ISS2_bdry_pvec* ISS2_find_bdry_pvec(vector point, ISS2_bdry_pvec* list);
bool ISS2_point_listed(vector point, const ISS_svec_pair* list);

// ---------------------------------------------------------------- pursuit of boundary data

// Pursues the boundary points into result pieces; true when every point is
// done and every terminator's branches are all analysed.
bool ISS2_pursue_bdry_data(ISS_results* results, ISS_supp_data* terminators, ISS2_bdry_pvec** points,
                           ISS_stack* stack, box b);

// Marches forwards from an entry point (backwards from an exit point);
// false only when a failed march could not be recovered.
bool do_simple_entry(ISS2_bdry_pvec* point, ISS_results* results, ISS_supp_data* terminators,
                     ISS2_bdry_pvec* points, ISS_stack* stack, box b, bool terminators_allowed, bool append_new);
bool do_simple_exit(ISS2_bdry_pvec* point, ISS_results* results, ISS_supp_data* terminators, ISS2_bdry_pvec* points,
                    ISS_stack* stack, box b, bool terminators_allowed, bool append_new);

// Follows the curve along which the surfaces touch through a status-4 point.
bool seek_simple_tangent(ISS2_bdry_pvec* point, ISS_results* results, ISS_supp_data* terminators,
                         ISS2_bdry_pvec* points, ISS_stack* stack);

// Pursues the unanalysed branches of every terminator of the list.
void do_interior_terms(ISS_results* results, ISS_supp_data* terminators, ISS2_bdry_pvec* points, ISS_stack* stack,
                       box b, bool terminators_allowed);

void ISS2_pursue_undirected(ISS2_bdry_pvec* point, ISS_results* results, ISS_supp_data* terminators,
                            ISS_stack* stack, box b, bool terminators_allowed);
void ISS2_record_touching_point(ISS2_bdry_pvec* point, ISS_results* results, ISS_stack* stack);

// The first point not done whose mid point lies at `point` (or whose owner
// is `owner` when that is not null); set done unless it is an entry and
// exit.
ISS2_bdry_pvec* ISS2_match_bdry_pvec(ISS2_bdry_pvec* points, ISS_stack* stack, void* owner, vector point);

// A blended edge against a plane its spine crosses at right angles: the
// circle piece (start and end cvecs in `piece`) from the hvec, its far end
// at a stop hvec on the circle. `direction` 0 forwards, 1 backwards.
bool ISS2_plane_blend_circle(cvec* piece, ISS_stack* stack, box b, int count, const hvec* stops, node* surface_1,
                             node* surface_2, const hvec* start, ISS2_bdry_pvec* point, ISS2_bdry_pvec* points,
                             int direction);

bool ISS2_free_terminator_points(ISS2_bdry_pvec* points, const ISS_supp_terminator* terminator);
bool ISS2_all_pursued(const ISS2_bdry_pvec* points, const ISS_supp_data* terminators);

// ---------------------------------------------------------------- avoiding phase 3

// Relaxes patch by patch between the B-surface's region and the other
// surface; true when no common point was found (phase 3 is not needed).
bool avoid_phase3_by_rel(ISS_stack* stack, node* b_surface, interval u_range, interval v_range, node* other,
                         interval other_u, interval other_v);

// The walk's test of one patch of the B-surface (data the test's record):
// false once a common point has been found.
struct REL_estimate_ref;
bool ISS2_try_patch(void* data, const REL_estimate_ref* ref);

// ---------------------------------------------------------------- blended-edge spine search

// Where the blended edge's spine crosses the offsets of the other surface
// by its radius: boundary points appended, the outcome kind and the other
// surface's boundary flags set. 1 failed, 0 the spine keeps clear of both
// offsets, 3 otherwise.
int ISS2__find_pvecs_be_surf(ISS2_bdry_pvec** points, interval* blend_u, interval* blend_v, interval other_u,
                             interval other_v, ISS_special_outcome* outcome, ISS_stack* stack, node* blend,
                             node* other, ISS_outcome_surface* blend_record, ISS_outcome_surface* other_record);

// The exact offset of a plane, cylinder, cone, sphere or torus by `d` (a
// temporary node); `*reversed` when its normal points against the
// surface's. False for other kinds or a degenerate offset.
bool ISS2__offset_simple_surface(node** out, unsigned char* reversed, ISS_stack* stack, node* surface, double d,
                                 node* test_surface, interval region_v);

// Halves the spine interval towards the other surface looking for a
// contact circle of the ball that meets it; true when the search ended
// (with or without a point), false when a distance failed.
bool find_closed_curve(ISS2_bdry_pvec** points, ISS_stack* stack, node* other, node* blend, double from,
                       double to);

// ---------------------------------------------------------------- boundary-point analysis and stop points

// Gives every boundary point its status: owned by a known terminator, or
// the class of the conic analysis.
void ISS2_bdry_data_analysis(ISS2_bdry_pvec* points, ISS_supp_data* terminators, ISS_stack* stack);

// The hvecs at which a march in `direction` (0 forwards, 1 backwards) must
// stop: the unresolved boundary points and the unanalysed branches; work
// memory, null when none.
hvec* collect_stop_hvecs(int* count, ISS2_bdry_pvec* points, ISS_supp_data* terminators, int direction);

// The leaf of the phase-3 tree whose box holds (u, v) on the surface,
// first child first; null when none.
ISS3_tree_node* ISS2__find_tree_leaf(ISS3_tree_node* tree, double u, double v, node* surface);

// ---------------------------------------------------------------- services of other parts (phase three's pursuit and phase one's terminators)

// Phase 3's pursuit of a terminator's unanalysed branches; whether it was
// already among the terminator points.
bool ISS3_pursue_terminator(ISS_results* results, ISS_supp_data* supp, ISS3_tree_node* tree,
                            ISS_supp_terminator* terminator, ISS_stack* stack, node* surface_1, node* surface_2,
                            box b, bool hunting, bool control_is_1, bool forced);

// The terminators at tangent discontinuities crossing a blend bound or a
// silhouette, into the given data's list.
bool ISS1__discontinuity_terminators(ISS_given_data* given_data, ISS_supp_data* terminators, ISS_stack* stack,
                                     node* surface_1, node* surface_2, box b, ISS_svec_pair* first_pair,
                                     ISS_svec_pair* second_pair);

// ----------------------------------------------------------------------
// The old-method test and special seeds
// ----------------------------------------------------------------------

// Phase 2's special seeds: for pairs whose surfaces have the kinds of
// symmetry noted in the outcome record's shapes, start points of the
// intersection found by cutting characteristic lines and circles of one
// surface with the other, or from the silhouette zeros of a spun surface
// against its silhouette surface, relaxed onto both surfaces and appended
// as undirected boundary points (type 3). Sets the outcome kind: what the
// relaxation gives (7, or 1 with the outcome code 5 when nothing was found
// and the kind was 5) when seeds were looked for, 0 when no finder applies,
// 5 after silhouette zeros, as the blended-edge spine search leaves it, 4
// when a curve/surface intersection failed. The list of points found
// (work memory; null when none).
ISS2_bdry_pvec* ISS__phase2_special_seeds(ISS_special_outcome* outcome, uvbox ranges_1, uvbox ranges_2,
                                          ISS_stack* stack, node* surface_1, node* surface_2, box size_box);
