// ISS, one part of kernel/intersect/iss.h, which includes its parts in order;
// include iss.h, not this header. It holds:
//  - Phase-three curves between two points, along a chain of ...
//  - The phase-3 driver and control surface, the phase-3 parameter ...
//  - Phase 3: pursuit of relaxed points and tangent curves ...
//  - Phase 3: seam crossings of the range (iss_phase3_range_exits.cpp)
#pragma once

// ----------------------------------------------------------------------
// Phase-three curves between two points, along a chain of terminators,
// through one point; pursuit of relaxed points and tangent curves
// ----------------------------------------------------------------------

// The one curve of a between request: each end placed against the known
// terminators (or by conic analysis), then a march forwards from the start,
// backwards from the end, both ways from the help point, or along one
// terminator branch; the curve is added as one bounded result piece. The
// result code, also stored in the result record.
int ISS__phase3_between_pvecs(ISS_results* results, ISS_supp_data* supp, ISS_stack* stack);

// What conic analysis (with the kink and tangent flags) makes of a point
// that no known terminator accounts for (the reports of an analysis that
// cannot place it, naming `routine`, unwind): an ordinary point, a
// terminator now recorded (to be looked up), or none (an isolated point is
// recorded as such).
inline constexpr int ISS3_end_ordinary = 0;
inline constexpr int ISS3_end_terminator = 1;
inline constexpr int ISS3_end_isolated = 2;
int ISS3_conic_place_end(ISS_results* results, ISS_supp_data* supp, ISS_stack* stack, const ISS_pvec_pair* pair,
                         const char* routine, bool kink, bool tangent);

// Whether exactly one branch of the terminator leaves it (away) or arrives
// at it (not away); `*index` is that branch.
bool single_branch_of_kind(int* index, const ISS_supp_terminator* terminator, bool away);

// The intersection between two svec pairs when terminators are known: legs
// marched through the terminators that join two branches, up to the
// destination; each leg one bounded result piece. The result code, also
// stored in the result record.
int ISS__phase3_curve_chain(ISS_results* results, ISS_supp_data* supp, ISS_stack* stack);

// The curve through the request's one point: a known terminator there is
// pursued, a branch through it marched, else the curve is marched both ways
// from the point. The result code, also stored in the result record.
int ISS__phase3_at_pvec(ISS_results* results, ISS_supp_data* supp, ISS_stack* stack, ISS_given_data* given_data);

// The seam-crossing scan of the curve through one point is declared with
// its records at the end of this header.

// ----------------------------------------------------------------------
// The phase-3 driver and control surface, the phase-3 parameter tree, marking explained leaves
// ----------------------------------------------------------------------

// The rank of a surface as the carrier of the phase-3 tree: B-surfaces
// first, then spun, then swept surfaces (an offset just below its base),
// a blended edge last; any other kind (and no surface) 0.
int ISS3_control_surface_rank(node* surface);

// The surface whose parameter space carries the phase-3 tree: of the
// ranged surfaces the one of higher rank (equal ranks: surface 2 unless its
// global scale is the greater); null when neither is ranged, and null with
// the warning "Should not have blended edge as control sf, give up on tree
// build" when the choice is a blended edge.
node* ISS3_choose_control_surface(ISS_stack* stack, node* surface_1, node* surface_2);

// The whole-intersection road of phase 3: pursues the terminators, builds
// the tree on the control surface and pursues relaxed points from the
// leaves nothing explains. Sets the result code; false.
bool ISS__phase3_general(ISS_results* results, ISS_supp_data* supp, ISS_stack* stack, ISS_given_data* given_data,
                         node* surface_1, node* surface_2);

// What the tree builder and its leaf evaluation share (owned by the
// general road for the tree work). `relaxed`: `ISS3_no_relaxed_point`,
// -1 a point on the other surface near the box but no common point, 0 a
// pair found for the current box, a positive count the reuses of a pair
// found for an earlier box. The svec buffers are the builder's (null
// outside a build).
struct ISS3_tree_context {
    node* other_surface;
    int leaf_count;
    double linear;
    double extent;  // 0.4 times the largest of `linear` and the problem box's widths
    double control_scale;
    double other_scale;
    svec* control_svec;
    svec* other_svec;
    int relaxed;
    double aspect;
    QSU_region region;
};
inline constexpr int ISS3_no_relaxed_point = -32764;
inline constexpr int ISS3_tree_depth_limit = 16;

// The leaf evaluation: 0 make a leaf, 1 split, 2 nothing here; the model
// box of the control surface over the parameter box goes to `model_box`.
using ISS3_leaf_evaluator = int (*)(box* model_box, ISS_stack* stack, node* control, double u_low, double u_high,
                                    double v_low, double v_high, int depth, ISS3_tree_context* context);
int ISS3_evaluate_leaf(box* model_box, ISS_stack* stack, node* control, double u_low, double u_high, double v_low,
                       double v_high, int depth, ISS3_tree_context* context);

// The tree of parameter boxes over u by v on the control surface (work
// memory, freed with `ISS3_free_tree`); null when no box is kept.
ISS3_tree_node* ISS3_parm_tree_build(ISS_stack* stack, node* control, interval u, interval v,
                                     ISS3_leaf_evaluator evaluate, ISS3_tree_context* context);
// A new node over the parameter box with copies of the svecs (either may
// be null).
ISS3_tree_node* ISS3_make_tree_node(double u_low, double u_high, double v_low, double v_high, int depth,
                                    const box& model_box, const svec* svec_1, const svec* svec_2);
void ISS3_free_tree(ISS3_tree_node* tree);

// Marks explained the leaves the results pass through and those holding
// their isolated points.
void ISS3_mark_leaves_of_results(ISS3_tree_node* tree, ISS_stack* stack, ISS_results* results, bool control_is_1);

// Whether the segment between the (u, v) ends meets the parameter box.
bool ISS3_segment_meets_box(const double first[2], const double second[2], double u_low, double u_high,
                            double v_low, double v_high);
// Brings the two parameters of a step into the period of [low, high]:
// true when the step stays outside the range.
bool ISS3_shift_into_period(double* first, double* second, double low, double high, double period);

// ---- the pursuit of relaxed points
// The next relaxed pair from an unvisited leaf, growing `explored` to take
// it in; leaves whose relaxation fails loosely or singularly get state 1.
// False when no unvisited leaf is left.
bool ISS3_next_relaxed_svecs(svec* svec_1, svec* svec_2, box* explored, ISS3_tree_node* tree, ISS_stack* stack,
                             ISS_results* results, bool control_is_1);
// Classifies the pair by conic analysis and pursues it: the terminators,
// the curve marched both ways, the isolated point, the tangent curve
// (class-2 "Pvec $v found to lie on UNIDENTIFIED tangent curve" when none
// is found), or result code 7 with "Surfaces indistinguishable at pvec $v".
void ISS3_pursue_relaxed_svecs(ISS_results* results, ISS_supp_data* supp, ISS3_tree_node* tree, ISS_stack* stack,
                               svec* svec_1, svec* svec_2, box b, bool hunting, bool control_is_1);

// ---------------------------------------------------------------------------
// Phase 3: pursuit of relaxed points and tangent curves (iss_phase3_relaxed.cpp)
// ---------------------------------------------------------------------------

// Keeps the bounded curve when it lies on `other` (approximate test): true;
// else deletes the curve, frees both cvecs, empties `*out` and answers false.
bool ISS__keep_curve_on_surface(bounded_curve* out, node* other);
// Deletes the bounded curve's node and frees its cvecs; `*out` emptied.
void ISS__discard_bounded_curve(bounded_curve* out);

// The isolated points (each pair's two svecs and its record freed) whose
// middle lies on the curve piece from `start` to `end`; true when any went.
bool ISS2_remove_pieces_on_curve(ISS_svec_pair** list, const cvec* start, const cvec* end);

// The terminators at tangent singular points of a curve along which the
// surfaces touch: at each point the branches N2 x T and its negative are
// sought with `ISS__tangent_hvecs` (the "Failed to find any tangent hvecs"
// report, class 2 under `file` and `routine`, stops the loop when neither
// is found) and the terminator goes to the frame's given data's known
// terminators. When every point succeeded those lying in the frame's box
// join `terminators` (reversed unless their svec 1 lies on `surface`).
// The frame is left with a new given-data record, flag 1, of the old kind
// (4 when it had none) holding the known terminators. True when every
// point succeeded.
bool ISS2_tangent_sing_terminators(ISS_supp_data* terminators, ISS_stack* stack, cvec* const* sings, int count,
                                   node* surface, const char* file, const char* routine);


// ---------------------------------------------------------------------------
// Phase 3: seam crossings of the range (iss_phase3_range_exits.cpp)
// ---------------------------------------------------------------------------

// A surface whose natural range may end where it meets itself without
// being periodic: a B-surface, or a swept or spun surface with a B-curve
// profile, each also under one offset.
bool ISS3_range_bounded_surface(node* surface);

// One march's passage near a seam crossing: the hvecs just before and just
// after the crossing point (each the null hvec when it could not be made)
// and whether the curve runs inside the natural range there.
struct ISS3_exit_branch {
    hvec before;
    hvec after;
    unsigned char inside;
};

// A seam crossing found on a marched curve: the point on the bounded
// surface relaxed from the parameters beyond its range and from those moved
// to the opposite ends, the point on the other surface, the passages of the
// marched curves (a pointer list of `ISS3_exit_branch` in work memory) and
// how many of them run outside and inside the range.
struct ISS3_range_exit {
    svec outside;
    svec opposite;
    svec other;
    LIST_s* branches;
    int outside_count;
    int inside_count;
};

// A temporary pointer list for `ISS3_range_exit` records.
LIST_s* ISS3_new_range_exits();
// Frees every exit record with its passages, then the list (null: nothing).
void ISS3_free_range_exits(LIST_s* exits);

// Scans the chart of a marched curve, for each of its surfaces that is
// range-bounded, for the places where it passes an end of the surface's
// natural range, and appends a record to `exits` for each seam crossing
// found there (a point already listed is not added again).
void ISS3_collect_range_exits(LIST_s* exits, INTERSECTION_s* curve);

// Records the passages of the forward and the backward curve (either may
// be null) near each listed crossing, and gathers the hvecs around the
// crossings as stops (work memory, in the order of `surface_1` first, at
// most one per point): true with their count when there is at least one.
bool ISS3_range_exit_stops(int* count, hvec** stops, INTERSECTION_s* forward, INTERSECTION_s* backward,
                           LIST_s* exits, node* surface_1);
