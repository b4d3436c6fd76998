// ISS: surface/surface intersection.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

// ISS: class of a point on the intersection of two surfaces (1 terminator).
int ISS_classify_pvec(const svec* first, const svec* second);

// Runs the intersector's recovery of a failed march on an intersection
// curve, in a problem frame of its own for the curve's two surfaces; nodes
// made on the way follow `storage` (2 permanent, else temporary). True when
// the curve was recovered. The frame is released on every way out.
bool ISS_recover_intersection_march(INTERSECTION_s* curve, int storage);

// ISS: whether the surface may have tangent discontinuities at all: true
// for PARASURF and PE_SURF, for a swept surface whose profile ends (its
// parameter space bounded at its second end), for a spun surface without
// both profile limits whose profile ends, for a blended edge on an open
// spine and for a CPS not closed in both directions; offsets and blend
// bounds answer for their base. Other surfaces, B-surfaces among them, and
// a chain of bases deeper than the geometry depth limit (true) aside,
// answer false.
bool ISS_may_be_discontinuous(node* surface);


// ===========================================================================
// The surface/surface intersector's frame: requests, problem frames, method
// choice, the special-pair gateway, the phased overseer, results and their
// bookkeeping, terminators and branches
// ===========================================================================

struct ISS_supp_terminator;
struct ISS_seed_data;
struct ISS_seed_curve;

// `ISS_seed_type`.
inline constexpr int ISS_seed_entry = 0;
inline constexpr int ISS_seed_exit = 1;
inline constexpr int ISS_seed_entry_and_exit = 2;
inline constexpr int ISS_seed_undirected = 3;
inline constexpr int ISS_seed_isolated_point = 4;
inline constexpr int ISS_seed_terminator_1 = 5;
inline constexpr int ISS_seed_terminator_2 = 6;

// One seed of a seeded request (work memory).
struct ISS_seed {
    vector point;
    svec svec_1;
    svec svec_2;
    int kind;
    unsigned char used;
    ISS_seed_data* data;
    ISS_seed* next;
};

// The seed set of one request: boundary seeds (kinds 0 to 3), interior
// seeds (4 to 6), the curves given with them, whether met terminators may
// be added, and whether phase 2 looks for missed loops.
struct ISS_seeds {
    int boundary_count;
    ISS_seed* boundary_seeds;
    void* unused_1;
    int interior_count;
    ISS_seed* interior_seeds;
    void* unused_2;
    ISS_seed_curve* seed_curves;
    unsigned char append_terminators;
    unsigned char loop_check;
};

// Any node record as a node.
template <class T>
inline node* ISS__node(T* p)
{
    return reinterpret_cast<node*>(p);
}

// The next field of a curve node, which chains result curves.
inline node*& ISS__next_curve(node* curve) { return reinterpret_cast<LINE_s*>(curve)->next; }
// The sense character of a curve or surface node.
inline char& ISS__sense(node* geometry) { return reinterpret_cast<LINE_s*>(geometry)->sense; }

// Coordinates below `RES_small` taken as 0.
inline vector ISS__snapped(vector v)
{
    auto s = [](double x) { return x < RES_small && x > -RES_small ? 0.0 : x; };
    return {s(v.x), s(v.y), s(v.z)};
}

// Two points coincide when their distance is at most `linear` after
// coordinate differences below `RES_small` are taken as 0.
inline bool ISS__points_coincide(vector a, vector b, double linear)
{
    const vector d = ISS__snapped(a - b);
    return dot(d, d) <= linear * linear;
}

// ---------------------------------------------------------------- codes

// `ISS_code`: what a request found.
inline constexpr int ISS_code_curves = 0;                     // result curves, no isolated points
inline constexpr int ISS_code_points = 1;                     // isolated points only
inline constexpr int ISS_code_curves_points = 2;              // result curves and isolated points
inline constexpr int ISS_code_coincident = 3;                 // the surfaces coincide
inline constexpr int ISS_code_not_found = 4;                  // between requests: not found or ambiguous
inline constexpr int ISS_code_none = 5;                       // no intersection
inline constexpr int ISS_code_failure = 6;                    // failure
inline constexpr int ISS_code_secondary = 7;                  // secondary curves only (region on surface)
inline constexpr int ISS_code_curves_secondary = 8;           // result and secondary curves
inline constexpr int ISS_code_points_secondary = 9;           // isolated points and secondary curves
inline constexpr int ISS_code_curves_points_secondary = 10;   // all three
inline constexpr int ISS_code_gave_up = 11;                   // part of the search given up, nothing else
inline constexpr int ISS_code_gave_up_curves = 12;
inline constexpr int ISS_code_gave_up_points = 13;
inline constexpr int ISS_code_gave_up_curves_points = 14;

// Ephemeral classes of the intersector.
inline constexpr int ISS_extra_eph_class = 3;
inline constexpr int ISS_blend_box_eph_class = 41;  // "COI_blend_box_eph"

// The frame's phase while the old method works.
inline constexpr int ISS_phase_unset = -32764;

// `ISS_caller`, as stored in a frame; `ISS__which_caller` answers the
// public number (stored 4 and 5 exchanged).
inline constexpr int ISS_caller_whole = 0;
inline constexpr int ISS_caller_at_pvec = 1;
inline constexpr int ISS_caller_between_pvecs = 2;
inline constexpr int ISS_caller_classify = 3;
inline constexpr int ISS_caller_seeded = 4;
inline constexpr int ISS_caller_between_svecs = 5;

// `ISS_branch_state` of one branch of a terminator.
inline constexpr int ISS_branch_leaving = 0;
inline constexpr int ISS_branch_approaching = 1;
inline constexpr int ISS_branch_analysed = 2;
inline constexpr int ISS_branch_unclassified = 3;
inline constexpr int ISS_branch_both = 4;

// ---------------------------------------------------------------- records

// One bounded result piece, from `start` to `end` on the curve of `start`,
// in the sense of that curve. The first piece of a list lies in the
// caller's storage, the others in work memory; a list is empty while its
// first piece's `start` is null.
struct ISS_segment {
    cvec* start;
    cvec* end;
    unsigned char check_duplicates;  // a later coinciding piece is not added
    unsigned char start_at_terminator;
    unsigned char end_at_terminator;
    ISS_segment* next;
};

// A point common to both surfaces: its svec on the frame's first and
// second surface. Side codes 1 and 2 name the two surfaces and are
// exchanged with them; other values are carried unchanged.
struct ISS_svec_pair {
    svec* svec_1;
    svec* svec_2;
    ISS_svec_pair* next;
    int side;
};

// A pair given to the special-pair step: direction 0 the intersection
// enters the region here, 1 it leaves, 2 neither.
struct ISS_given_pair {
    svec* svec_1;
    svec* svec_2;
    int direction;
    unsigned char accounted;
    ISS_given_pair* next;
};

// A terminator as the analytic handlers report it: its svecs on both
// surfaces and the hvecs of the branches leaving it.
struct ISS_terminator {
    svec* svec_1;
    svec* svec_2;
    hvec* branches;
    int branch_count;
    ISS_terminator* next;
};

// The ephemeral of class 3 on a result curve: kind 0 with two cvecs marks
// the ends of a branch curve; a non-zero kind subjects the curve's pieces
// to the duplicate check; the items are cvecs at which bounding splits it.
struct ISS_extra {
    int kind;
    int count;
    cvec** items;
};

// The start, end or via point of a between request: its svec on each
// surface (either may be null for the via point).
struct ISS_pvec_pair {
    svec* svec_1;
    svec* svec_2;
};

// What a special-pair handler or phase leaves on the top frame for the
// next special-pair step.
struct ISS_given_data {
    unsigned char flag;
    int kind;
    ISS_terminator* known_terminators;
    ISS_given_pair* given_pairs;
};

// One problem of a request.
struct ISS_frame {
    ISS_segment* results;       // the request's first result piece (caller's storage)
    int results_final;          // set by the general method: unswaps and filters leave results alone
    int caller;                 // stored `ISS_caller`
    svec* svec_1;               // at-point requests
    svec* svec_2;
    ISS_pvec_pair* start_pair;  // between requests
    ISS_pvec_pair* end_pair;
    ISS_pvec_pair* via_pair;
    node* surface_1;
    node* surface_2;
    box b;                      // null (first double null) when unbounded
    uvbox ranges_1;
    uvbox ranges_2;
    int result_storage;         // 2 permanent result nodes, else temporary
    int phase;                  // `ISS_phase_unset`, or 1, 2, 3
    ISS_given_data* given_data;
    ISS_seeds* seeds;
    unsigned char seed_flag;
    unsigned char between_flag;
    unsigned char clean_flag;
    unsigned char whole_flag;
    unsigned char blend_flag;
    ISS_frame* previous;
};

// The frames of one request; lives in the entry point's local storage.
struct ISS_stack {
    ISS_frame* top;
    int thread;
    double linear;  // `RES_linear` of `thread` at initialisation
    ISS_frame first;
};

// What the special-pair gateway and the general method fill. The curve
// chains link through the curves' next field.
struct ISS_lists {
    node* result_curves;
    node* secondary_curves;
    ISS_svec_pair* isolated_points;
    ISS_svec_pair* terminator_points;
};

// What the phased method fills; `code` is 6 until a phase settles it.
struct ISS_results {
    ISS_segment first;
    node* result_curves;
    ISS_svec_pair* isolated_points;
    ISS_svec_pair* terminator_points;
    int code;
};

// A point left for later pursuit.
struct ISS_pending_point {
    svec* svec_1;
    svec* svec_2;
    unsigned char done;
    ISS_pending_point* next;
};

// The terminators found by a phased search or the general method.
struct ISS_supp_data {
    ISS_supp_terminator* terminators;
    ISS_pending_point* pending_points;
    node* surface_1;
    node* surface_2;
};

// A terminator with the hvecs of its branches near it and a state per
// branch; `analysed` counts the branches in state 2.
struct ISS_supp_terminator {
    hvec point;
    int branch_count;
    hvec* branches;
    int analysed;
    int* states;
    ISS_supp_terminator* next;
};

// The shape of one surface as the swept and spun step sees it: whether it
// is a plane or an extrusion (linear), planar, a surface with a symmetry
// element (an axis or, point symmetric, a centre), a blended edge, a plane
// node; which isoparameter curves are its profiles (0 constant u, 1
// constant v; linearity 2 planar, 3 neither); its extrusion direction (a
// first plane direction when planar), a second plane direction, a point of
// its axis (its centre; null when planar) and the axis direction (the
// plane normal when planar; null when point symmetric).
struct ISS1_surface_shape {
    unsigned char linear;
    unsigned char planar;
    unsigned char symmetric;
    unsigned char point_symmetric;
    unsigned char blended_edge;
    unsigned char plane_node;
    int symmetry_kind;
    int linearity_kind;
    vector direction;
    vector second_direction;
    vector symmetry_point;
    vector symmetry_direction;
};

// Outcome kinds of the special step.
inline constexpr int ISS1_outcome_none = 0;
inline constexpr int ISS1_outcome_solved = 1;
inline constexpr int ISS1_outcome_seed_pwl = 2;
inline constexpr int ISS1_outcome_tangent = 5;

// The part of the outcome record kept for one surface: its shape and form
// (the simpler surface put in its place), the spine piece of a blended edge
// (both null when none) with storage for its two cvecs, and the boundary
// flags u low, u high, v low, v high.
struct ISS_outcome_surface {
    ISS1_surface_shape shape;
    node* form;
    cvec* spine_start;
    cvec* spine_end;
    cvec spine_cvecs[2];
    unsigned char boundary_flags[4];
};

// What the special step and phase 2 leave for each other. `kind` is the
// outcome kind; `code` the code that stands when the tangency step settles
// the request; `direction` and `axis_point` the solvers' extrusion
// direction or axis; `code_only` makes the special step set the code
// without bounding results; `special_done` makes it skip the gateway and
// the singular points.
struct ISS_special_outcome {
    int kind;
    int code;
    vector direction;
    vector axis_point;
    unsigned char code_only;
    unsigned char special_done;
    ISS_outcome_surface surface[2];
};

// ---------------------------------------------------------------- entry points

// The whole intersection of the two surfaces in the box (null: none), into
// `results` with the heads of the isolated and terminator point lists;
// seeded when `seeds` is given. Result nodes permanent for storage 2.
// Answers an `ISS_code`; ordinary failures answer 6, never an error.
int ISS_intersect(ISS_segment* results, ISS_svec_pair** isolated_points, ISS_svec_pair** terminator_points,
                  node* surface_1, node* surface_2, box b, int storage, void* unused, ISS_seeds* seeds);

// The intersection inside parameter regions (null intervals: natural
// ranges); tautness 0 the regions, 1 widened working ranges, 2 no region
// data. `clean_flag` is the caller's byte or null. A failed request whose
// region lies on the other surface answers 7 after the warning "ISS
// recovered from failure. Returning partial coi".
int ISS_intersect_regions(ISS_segment* results, ISS_svec_pair** isolated_points, ISS_svec_pair** terminator_points,
                          node* surface_1, node* surface_2, interval u_range_1, interval v_range_1,
                          interval u_range_2, interval v_range_2, int tautness, box b, int storage,
                          unsigned char* clean_flag);

// The intersection curve through the point given by its svec on each
// surface (the surfaces are theirs), within the box: 0 with the first
// piece on that curve, 1 when the point is an isolated point, other codes
// as above.
int ISS_intersect_at_pvec(ISS_segment* results, ISS_svec_pair** isolated_points, ISS_svec_pair** terminator_points,
                          svec* svec_1, svec* svec_2, box b, int storage);

// The intersection curve from the start point to the end point (each an
// svec on each surface), through the via point when its pair is given:
// 0 found (the first piece), 4 not found or ambiguous, 5 no curve there.
int ISS_intersect_between_pvecs(ISS_segment* results, svec* start_1, svec* start_2, svec* end_1, svec* end_2,
                                svec* via_1, svec* via_2, int between_flag, int storage);

// The same inside the caller's box.
int ISS_intersect_between_svecs(ISS_segment* results, svec* start_1, svec* start_2, svec* end_1, svec* end_2,
                                svec* via_1, svec* via_2, box b, int storage);

// Prepares one surface's region for a region request: completes null
// ranges from its parameter space, opens a blended edge's v range to
// [0, 1] (clearing `*clean_flag` when that changed it), cuts the given
// ranges to the surface and writes the given and working ranges into the
// stack thread's slot of the surface's "REL_range" data. A tautness other
// than 0 to 1 warns "unexpected tautness" and works as 0.
void set_work_ranges(interval* u_range, interval* v_range, ISS_stack* stack, node* surface, int tautness,
                     unsigned char* clean_flag);

// Withdraws the surface's "REL_range" data for the stack's thread.
void ISS_clear_work_ranges(ISS_stack* stack, node* surface);

// 7 when region 1 lies on surface 2 or region 2 on surface 1, else 6.
int ISS_recover_region_coincidence(node* surface_1, uvbox ranges_1, node* surface_2, uvbox ranges_2);

// Whether the region of the surface (bounded ranges only) lies on the
// other surface: its four boundary curves and a 5 by 5 grid inside.
bool ISS_region_on_surface(node* surface, interval u_range, interval v_range, node* other);

// The at-point request's filter of the old method's lists: the given
// point as an isolated point gives 1 (every curve deleted), else the
// curves through the point stay (0) or none does (6). Returns the code.
int ISS__at_pvec_filter(ISS_lists* lists, ISS_stack* stack);

// The between requests' filter of the old method's lists, from the
// frame's start, end and via pairs: 0 with the first result piece on the
// one curve between the points, 4 when none or more than one curve
// qualifies, 5 when the start or end point is an isolated point.
int ISS__between_filter(ISS_lists* lists, ISS_stack* stack);

// Deletes a chain of curves (linked through their next field), each with
// its extra data.
void ISS__delete_curves(node* chain);

// ---------------------------------------------------------------- frames

void ISS_init_stack(ISS_stack* stack);

// Pushes a frame (the stack's own first, later ones in work memory); the
// surfaces come from the svecs, else from the start pair, else the two
// given.
ISS_frame* ISS_push_stack(ISS_stack* stack, ISS_segment* results, int results_final, int caller, svec* svec_1,
                          svec* svec_2, ISS_pvec_pair* start_pair, ISS_pvec_pair* end_pair, ISS_pvec_pair* via_pair,
                          ISS_seeds* seeds, node* surface_1, node* surface_2, box b, uvbox ranges_1, uvbox ranges_2,
                          int seed_flag, int between_flag, int whole_flag, int blend_flag, int result_storage);

// Removes the top frame, freeing it unless it is the stack's own.
void ISS__pop_frame(ISS_stack* stack);

// Frees every allocated frame and initialises the stack again.
void ISS_clear_stack(ISS_stack* stack);

// Sets the ranges of the top frame's surface that is `surface`; another
// surface is the mild "No match for $=node, parameter ranges not changed".
void ISS__push_global_parm_ranges(ISS_stack* stack, interval u_range, interval v_range, node* surface);

// A new given-data record on the top frame.
ISS_given_data* ISS_attach_given_data(ISS_stack* stack, int flag, int kind, ISS_terminator* known_terminators);

// The public caller number of the top frame; an unknown stored value is
// the mild "Unknown ISS caller = $d" and 0.
int ISS__which_caller(const ISS_stack* stack);

// ---------------------------------------------------------------- method choice

int ISS_intersect_dispatch(ISS_segment* results, ISS_svec_pair** isolated_points,
                           ISS_svec_pair** terminator_points, ISS_stack* stack, node* surface_1, node* surface_2,
                           uvbox ranges_1, uvbox ranges_2, box b, int storage, ISS_seeds* seeds,
                           unsigned char* clean_flag, int no_two_pipes);

int ISS__intersect_plain(ISS_segment* results, ISS_svec_pair** isolated_points, ISS_svec_pair** terminator_points,
                         ISS_stack* stack, node* surface_1, node* surface_2, uvbox ranges_1, uvbox ranges_2, box b,
                         int storage, ISS_seeds* seeds, unsigned char* clean_flag, int no_two_pipes);

// True for a PE surface or a blended edge against its own support; a CPS
// or PARASURF is the mild "There is no longer ANY method for CPSs,
// PARASURFs" first.
bool ISS__must_use_old_method(node* surface_1, node* surface_2);

// The surface coincides with the blended edge's support on `side`.
bool ISS_is_blend_support(node* surface, BLENDED_EDGE_s* blend, int side);

// Swept, spun and B-surfaces (and offsets of them) whose working ranges
// are both set.
bool ISS_surface_parm_ranges_set(ISS_stack* stack, node* surface);

// Sets the process-wide two-pipes switch; the previous value.
int ISS_set_two_pipes(int value);

// The road of two pipe-like surfaces through their polyline approximations:
// each crossing of the approximations of the two pipes around their spines
// is solved as a sub-problem of the plain road on the spine pieces near it.
// 5 when the approximations do not cross, 6 (results and out-lists
// cleared) when either approximation cannot be made or a sub-problem
// answers other than 0, 1, 2 or 5; otherwise the combined code.
int ISS__intersect_two_pipes(ISS_segment* results, ISS_svec_pair** isolated_points,
                             ISS_svec_pair** terminator_points, ISS_stack* stack, node* surface_1, node* surface_2,
                             uvbox ranges_1, uvbox ranges_2, box b, int storage);

struct pwl_approximation;
struct pwl_ipp_result;

// What the two-pipes road hands its crossing callback: the combined code
// (5 until a sub-problem finds something), the request and the two pipe
// approximations.
struct ISS_two_pipes_context {
    int code;
    ISS_segment* results;
    ISS_svec_pair** isolated_points;
    ISS_svec_pair** terminator_points;
    ISS_stack* stack;
    node* surface_1;
    node* surface_2;
    uvbox ranges_1;
    uvbox ranges_2;
    box b;
    int storage;
    const pwl_approximation* pipe_1;
    const pwl_approximation* pipe_2;
};

// The polyline callback of the two-pipes road for one crossing (context an
// `ISS_two_pipes_context`): 0 to go on, 1 to stop (a sub-problem answered
// other than 0, 1, 2 or 5, or the spines could not be stepped along).
int two_pipes_writer(void* context, pwl_ipp_result* hit);

// A piece of a pipe's spine, from `start` to `end` along the spine's sense.
struct ISS_spine_piece {
    cvec start;
    cvec end;
};

// Whether the two pipes run side by side without meeting along the two
// spine pieces: their radii differ by more than 5 `RES_linear` (d), and the
// spine pieces, approximated to d/3, come together only in stretches whose
// chords run parallel. False for a torus whose major radius is smaller than
// its minor radius.
bool ISS_pipes_parallel(const ISS_spine_piece* piece_1, const ISS_spine_piece* piece_2, node* surface_1,
                        node* surface_2);

// The polyline callback of `ISS_pipes_parallel` (context the two spine
// approximations, an array of two): 0 (go on) for a stretch whose spine
// tangents both lie within the chords' directions (absolute cosines above
// 0.9), 1 (stop: not parallel) for a crossing point, a stretch that cannot
// be stepped along, or chords at an angle.
int ISS_parallel_chords(void* context, pwl_ipp_result* hit);

// ---------------------------------------------------------------- special-pair gateway

// How the gateway treats a pair of node types: the handler's name (null:
// no handler, `message` says why), whether it takes the surfaces exchanged,
// whether the results are then put back into the caller's order, and
// whether the PE/B-surface warning comes first.
struct ISS_special_pair {
    const char* handler_name;
    bool exchanged;
    bool unswap;
    const char* message;  // "Unknown surface type!" or the B-surface message, for no handler
    bool warn_pe_b_surface;
};

// The table entry for the two node types.
ISS_special_pair ISS_special_pair_lookup(int type_1, int type_2);

// The old method's front door: coincidence, then the pair's handler under
// an error frame ("ISS" and "MAR" failures give 6, others unwind), then
// the senses of conic results. Clears the lists first.
int ISS__seek_intersections(ISS_lists* lists, ISS_stack* stack, node* surface_1, node* surface_2, box b,
                            int storage, ISS_seed* boundary_seeds);

// ---------------------------------------------------------------- overseer

void ISS__oversee_search(ISS_results* results, ISS_stack* stack, node* surface_1, node* surface_2);

bool ISS_seek_special(ISS_results* results, ISS_given_data* given_data, ISS_special_outcome* outcome,
                      ISS_stack* stack, node* surface_1, node* surface_2);

bool ISS_special_pair_applies(node* surface_1, node* surface_2, int caller);

// ---------------------------------------------------------------- results

void ISS_add_curve_segment(ISS_segment* list, cvec* start, cvec* end, int check_duplicates, int start_at_terminator,
                           int end_at_terminator, const vector* required_point);

void ISS_remove_curve_segment(ISS_segment* list, ISS_segment* piece);

int ISS_bound_results(ISS_segment* results, ISS_stack* stack, ISS_lists* lists, box b, int code, node* surface_1,
                      node* surface_2, const vector* required_point, bool prune);

int ISS_bound_curves(ISS_segment* results, ISS_stack* stack, node* chain, box b, int code, node* surface_1,
                     node* surface_2, const vector* required_point, bool check_duplicates);

void ISS_split_curve_segment(ISS_segment* results, cvec* start, cvec* end, ISS_extra* extra, node* surface_1,
                             node* surface_2, const vector* required_point, bool closed, int start_at_terminator,
                             int end_at_terminator);

bool ISS_flat_cone_and_plane(node* surface, node* other);

// Bounds the one curve of a between request into the first result piece:
// 0 kept, 2 the direction round a closed curve is open, 4 not usable (the
// curve is then deleted and unlinked from the lists).
int ISS__between_bound(ISS_segment* results, ISS_lists* lists, node* curve, vector start, vector end, vector via,
                       ISS_stack* stack);

bool ISS_finish_special(ISS_results* results, ISS_lists* lists, ISS_stack* stack, int code, node* surface_1,
                        node* surface_2);

// ---------------------------------------------------------------- bookkeeping

ISS_svec_pair* ISS_make_svec_pair_list(ISS_stack* stack, int count, svec* const* svecs_1, svec* const* svecs_2,
                                       const int* side_codes);

// True (list unchanged) when a listed pair's svec 1 lies within
// `RES_linear` of the new one's; else appends it and answers false.
bool ISS_add_pvec_to_list(ISS_svec_pair** head, ISS_svec_pair* pair);

void ISS_add_terminator_to_list(ISS_terminator** head, ISS_terminator* terminator);

ISS_terminator* ISS_swap_terminator(ISS_terminator* terminator);

void ISS_set_given_pairs(ISS_given_data* given_data, ISS_seed* boundary_seeds);

void ISS_attach_extra(int kind, int count, cvec* const* items, node* n);

void ISS_free_extra(ISS_extra* extra);

void ISS_append_results(ISS_lists* lists, node* chain);
void ISS_append_results(ISS_results* results, node* chain);
void ISS_append_secondary(ISS_lists* lists, node* chain);
void ISS_remove_result(ISS_lists* lists, node* curve);

void ISS_unswap_results(ISS_lists* lists, ISS_stack* stack);
void ISS_unswap_conic_results(ISS_stack* stack);

// True when the other surface passes clear of the sphere or torus.
bool ISS_side_of_sphere_or_torus(node* surface, node* other);

node* ISS__control_surface(node** other, node* surface_1, node* surface_2);

// The patch-walk callback of `ISS__control_surface`.
int ISS_count_patch(node* patch, double u_low, double u_high, double v_low, double v_high, int int1, int int2,
                    int int3, void* counter);

// ---------------------------------------------------------------- terminators

bool ISS__append_terminator(ISS_supp_data* supp, hvec point, int unused_byte, int branch_count, hvec* branches,
                            void* unused_word, bool reverse);

void ISS_take_special_terminators(ISS_supp_data* supp, ISS_given_data* given_data, node* surface, box b);

ISS_supp_terminator* ISS_terminator_at_pvec(ISS_supp_data* supp, vector point);

ISS_supp_terminator* ISS_terminator_with_branch_point(int* index, ISS_supp_data* supp, vector point);

ISS_supp_terminator* ISS_terminator_with_branch(int* index, ISS_supp_data* supp, const ISS_pvec_pair* point,
                                                int filter);

// Whether the point (its svec on each surface) lies on a branch of the
// terminator passing the filter (0 approaching, 1 leaving, 2 all).
bool ISS_branch_of_terminator(int* index, const ISS_pvec_pair* point, ISS_supp_terminator* terminator, int filter,
                              node* surface_1, node* surface_2);

bool ISS_same_branch(const ISS_supp_terminator* terminator, const hvec& a, int state_a, const hvec& b, int state_b);

void ISS__mark_branch(ISS_supp_terminator* terminator, int index);

bool ISS_branch_stops(int state, int direction);

hvec* ISS_reverse_hvec(hvec* h);

hvec* ISS_hvec_of_svec_pair(hvec* out, const svec* svec_1, const svec* svec_2);

hvec* ISS_stop_hvecs(int* count, ISS_supp_data* supp, ISS_segment* pieces, int direction);

// Ends the intersection curve at the terminator point with a "T" limit in
// the frame's result storage; returns the curve evaluated at its new end
// (code of the evaluation; the cvec in `*at_end`).
int ISS_end_at_terminator(cvec* at_end, INTERSECTION_s* curve, ISS_stack* stack, const hvec* point);

// ===========================================================================
// Services of other parts of the intersector that this frame calls (interim
// bodies in iss_handlers_interim.cpp until they are built)
// ===========================================================================

// The analytic pair handlers of the gateway table.
int ISS__plane_plane(ISS_lists*, node*, node*, int);
int ISS__plane_cylinder(ISS_lists*, ISS_stack*, node*, node*, box, int);
int ISS__plane_cone(ISS_lists*, ISS_stack*, node*, node*, box, int);
int ISS__plane_sphere(ISS_lists*, ISS_stack*, node*, node*, int);
int ISS__plane_torus(ISS_lists*, ISS_stack*, node*, node*, box, int);
int ISS__plane_swept(ISS_lists*, ISS_stack*, node*, node*, box, int);
int ISS__plane_spun(ISS_lists*, ISS_stack*, node*, node*, box, int);
int ISS__two_cylinders(ISS_lists*, ISS_stack*, node*, node*, box, int);
int ISS__cylinder_cone(ISS_lists*, ISS_stack*, node*, node*, box, int);
int ISS__cylinder_sphere(ISS_lists*, ISS_stack*, node*, node*, box, int);
int ISS__cylinder_torus(ISS_lists*, ISS_stack*, node*, node*, box, int);
int ISS__cylinder_swept(ISS_lists*, ISS_stack*, node*, node*, box, int);
int ISS__cylinder_spun(ISS_lists*, ISS_stack*, node*, node*, box, int);
int ISS__two_cones(ISS_lists*, ISS_stack*, node*, node*, box, int);
int ISS__cone_sphere(ISS_lists*, ISS_stack*, node*, node*, box, int);
int ISS__cone_torus(ISS_lists*, ISS_stack*, node*, node*, box, int);
int ISS__cone_swept(ISS_lists*, ISS_stack*, node*, node*, box, int);
int ISS__cone_spun(ISS_lists*, ISS_stack*, node*, node*, box, int);
int ISS__two_spheres(ISS_lists*, ISS_stack*, node*, node*, int);
int ISS__torus_sphere(ISS_lists*, ISS_stack*, node*, node*, box, int);
int ISS__sphere_swept(ISS_lists*, ISS_stack*, node*, node*, box, int);
int ISS__sphere_spun(ISS_lists*, ISS_stack*, node*, node*, box, int);
int ISS__two_tori(ISS_lists*, ISS_stack*, node*, node*, box, int);
int ISS__torus_swept(ISS_lists*, ISS_stack*, node*, node*, box, int);
int ISS__torus_spun(ISS_lists*, ISS_stack*, node*, node*, box, int);
int ISS__surface_swept(ISS_lists*, ISS_stack*, node*, node*, box, int);
int ISS__surface_spun(ISS_lists*, ISS_stack*, node*, node*, box, int);
int ISS__swept_spun(ISS_lists*, ISS_stack*, node*, node*, box, int);

// The general method: (lists, stack, surfaces, box, given data, result
// storage) -> `ISS_code`.
int ISS__general(ISS_lists* lists, ISS_stack* stack, node* surface_1, node* surface_2, box b,
                 ISS_given_data* given_data, int storage);

// The polyline test of the plain road's method choice: true sends the pair
// to the old method.
bool ISS__old_method_pair(ISS_stack* stack, node* surface_1, node* surface_2, uvbox ranges_1, uvbox ranges_2);

// The swept and spun tangency step of the special step: true when the
// outcome is solved.
bool ISS1__seek_swept_spun(ISS_results* results, ISS_lists* lists, ISS_given_data* given_data,
                           ISS_special_outcome* outcome, ISS_stack* stack, node* surface_1, node* surface_2, box b,
                           int storage);

// The singular points of the surfaces, for the special step.
int ISS__process_sings(ISS_lists* lists, ISS_given_data* given_data, ISS_stack* stack, node* surface_1,
                       node* surface_2, box b, int storage);

// Phase 2: true when the search is complete.
bool ISS__phase2(ISS_results* results, ISS_supp_data* terminators, ISS_special_outcome* outcome, ISS_stack* stack,
                 ISS_given_data* given_data, node* surface_1, node* surface_2);

// Phase 3.
bool ISS_phase3(ISS_results* results, ISS_supp_data* supp, ISS_stack* stack, ISS_given_data* given_data,
                node* surface_1, node* surface_2);

// The seeds of a seeded request on the result curves the phases made.
bool ISS1__postprocess_seeds(ISS_results* results, ISS_stack* stack, node* result_curves, ISS_seeds* seeds);

// The working ranges of a surface of the top frame.
void ISS2_surface_ranges(interval* u_range, interval* v_range, ISS_stack* stack, node* surface);

// Whether the two svecs, at one point of both surfaces, make an ordinary
// point of the intersection (one branch through it).
bool ISS_is_ordinary_point(svec* svec_1, svec* svec_2);

// ===========================================================================
// Conic analysis and classification of points common to two surfaces;
// working parameter ranges and point tests of the phases
// ===========================================================================

// `ISS_conic_class`, the answer of `ISS3_conic_analysis`.
inline constexpr int ISS_conic_ordinary = 0;         // one branch through the point
inline constexpr int ISS_conic_terminator = 2;       // branches cross (or a kink) within `RES_linear`
inline constexpr int ISS_conic_isolated = 3;         // the surfaces touch at the point only
inline constexpr int ISS_conic_tangent_curve = 4;    // the surfaces touch along a curve
inline constexpr int ISS_conic_indistinct = 5;       // alike to second order
inline constexpr int ISS_conic_failure = 6;          // no conic, or an unknown kind
inline constexpr int ISS_conic_on_branch = 7;        // on a branch of a terminator found near it

// `ISS_pvec_class`, the answer of `ISS_classify_pvec`.
inline constexpr int ISS_pvec_ordinary = 0;
inline constexpr int ISS_pvec_crossing = 1;
inline constexpr int ISS_pvec_tangent_curve = 2;
inline constexpr int ISS_pvec_singular_1 = 3;
inline constexpr int ISS_pvec_singular_2 = 4;
inline constexpr int ISS_pvec_singular_both = 5;
inline constexpr int ISS_pvec_isolated = 6;
inline constexpr int ISS_pvec_coincident = 7;
inline constexpr int ISS_pvec_failure = 10;

// What the intersection looks like at the point (its svec on each surface,
// whose parameters may be completed here), from the second-order conic of
// the intersection there. `out` is nulled, then holds the conic's centre,
// the tangent curve's direction or the terminator found. Terminators found
// go into `supp` (not in classification, the top frame's caller 3).
// `tolerance` changes no answer. The kink flag runs the tangent-
// discontinuity test; the tangent flag hunts terminators of tangent kinds.
int ISS3_conic_analysis(vector* out, ISS_supp_data* supp, ISS_stack* stack, svec* svec_1, svec* svec_2,
                        double tolerance, bool kink, bool tangent);

// The tangent-discontinuity test at the point: true when a blend bound
// meets a tangent discontinuity of the other surface there (the terminator
// recorded in `supp` and put in `out`, except in classification).
bool ISS3_kink_test(ISS_supp_data* supp, vector* out, ISS_stack* stack, svec* svec_1, svec* svec_2);

// The terminator hunt from `point` for a conic of kind `conic_kind`: may
// change `*answer` and `out`, and records what it finds in `supp`.
void ISS3_hunt_terminator(int* answer, ISS_supp_data* supp, vector* out, node* surface_1, node* surface_2,
                          const hvec& point, int conic_kind, double linear, bool tangent);

// The tangent-discontinuity test of one point common to a blend bound and
// another surface: true with `terminator` filled (svec on each surface, two
// branch hvecs) when the point lies on a tangent discontinuity.
bool ISS1__given_point_kink(ISS_terminator* terminator, ISS_supp_data* supp, ISS_stack* stack, svec* svec_1,
                            svec* svec_2);

// The working ranges of a surface of the top frame, clipped for an offset
// of a B-surface to the offset's natural interval in each direction that
// is not periodic.
void ISS2_surface_ranges_clipped(interval* u_range, interval* v_range, ISS_stack* stack, node* surface);

// Fill an unbounded or unset range of the surface with the parameters
// whose points can lie in the box; a kind without a rule is reported
// ("No code to fix u range for surface $=node", class 2) and left alone.
void fixup_u_range(interval* u_range, node* surface, const box& b);
void fixup_v_range(interval* v_range, node* surface, const box& b, bool other_is_cylinder);

// Whether (u, v) lies in the ranges (null ends impose nothing), allowing a
// shift by one period of a periodic direction and any v on a degenerate
// u edge (and the same with u and v exchanged).
bool ISS2_parms_in_ranges(double u, double v, interval u_range, interval v_range, node* surface);

// A silhouette surface or a blend bound: no parametric region of its own.
bool ISS2_no_parm_region(node* surface);

// Whether the point is already part of the results: an isolated or
// terminator point, or on a bounded result piece (whose two cvecs are then
// copied into `piece`, two cvecs, when given).
bool ISS2_point_known(cvec* piece, const ISS_results* results, vector point);

// Removes from the list every piece whose mid point lies on the curve
// piece from `start` to `end`, freeing its cvecs and its record; true when
// any was removed.
bool ISS2_remove_pieces_on_curve(ISS_segment** list, const cvec* start, const cvec* end);

// The SP-curve of the straight segment from (u0, v0) to (u1, v1) in the
// surface's parameter space, over [0, 1], made by the SP-curve generator at
// tolerance 0.01; permanent for `storage` 2, else temporary. Null unless the
// generator makes exactly one curve.
SP_CURVE_s* ISS2_sp_line(double u0, double v0, double u1, double v1, node* surface, int storage);
// The same curve bounded whole by two new cvecs (freed by the caller); both
// null when the generator fails.
bounded_curve ISS2_bounded_sp_line(double u0, double v0, double u1, double v1, node* surface, int storage);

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

// ---- services of the tree method that the general method calls (interim
// bodies in iss_general_interim.cpp until they are built)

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
// thread (the intersector's start) and of every worker slot (registered as
// a worker pre-start routine).
void ISS_reset_approx_buffers_of_thread();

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

// ---------------------------------------------------------------- services of other parts (interim bodies in iss_boundary_interim.cpp)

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
// cone pairs' section; interim bodies in
// iss_special_step_needs_interim.cpp until they are built.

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

// The constant-parameter curve of `surface` (index 0 u fixed, 1 v fixed,
// at `value` over `range` of the free parameter; the whole curve when the
// value is the null double): true with `*out` bounded when it lies on
// `other`, else false with `*out` empty and nothing left behind.
bool ISS__try_parameter_curve(bounded_curve* out, node* surface, int index, double value, interval range,
                              int storage, node* other);

// Point tests of the relaxed-point pursuit.
bool ISS__pvec_on_curve_chain(vector point, node* chain);
bool ISS__pvec_on_marked_curve(vector point, node* chain);
bool ISS__pvec_at_isolated_point(vector point, const ISS_svec_pair* points, double linear);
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

// Services of phase three that these routines call (interim bodies in
// iss_march_needs_interim.cpp): the leaf at the parameters, and the
// marking of the leaves a bounded piece crosses.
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

// ---------------------------------------------------------------- services of other parts (interim bodies in iss_phase2_needs_interim.cpp)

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
