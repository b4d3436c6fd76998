// ISS, one part of kernel/intersect/iss.h, which includes its parts in order;
// include iss.h, not this header. It holds:
//  - The surface/surface intersector's frame: requests, problem frames, ...
//  - Services of other parts of the intersector that this frame calls ...
//  - Conic analysis and classification of points common to two ...
#pragma once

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

// The terminator listed at `met` when one of its own branches has its point
// at `branch_point`, with that branch's index; null (index NULL_INT)
// otherwise. Another terminator's branch at the same point is not taken.
ISS_supp_terminator* ISS_terminator_branch_at(int* index, ISS_supp_data* supp, vector met, vector branch_point);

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
// Services of other parts of the intersector that this frame calls: the
// pair handlers (iss_plane_quadrics.cpp, iss_cylinders.cpp, iss_spheres.cpp,
// iss_swept_pairs.cpp, iss_spun_pairs.cpp and the files of the other pairs),
// the general method and phase two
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
