// DIS: deviation of two tolerant bounded curves, and the summary of the
// deviation of two edges.
//
// `DIS_curve_deviation` finds the common pieces of two tolerant bounded
// curves (where the ends of each lie on the other) and samples each piece:
// it walks one curve, relaxes each sample point onto the other and records
// the distance. The answer is a chain of `DIS_deviation` records, one per
// common piece, each holding its samples; the chain is freed with
// `DIS_free_deviation`. Callers treat a chain as usable only when the head's
// status is `DIS_dev_sampled` and its kind on curve 1 is `DIS_piece_length`.
#pragma once

#include "kernel/construct/cns.h"
#include "kernel/geometry/qcu.h"

struct EDGE_s;

// Statuses of a deviation record.
inline constexpr int DIS_dev_sampled = 0;          // sampled; within tolerance, or none given
inline constexpr int DIS_dev_out_of_tolerance = 1;  // a sample beyond the tolerance stopped sampling
inline constexpr int DIS_dev_no_piece = 2;          // the curves have no common piece
inline constexpr int DIS_dev_failed = 3;            // failure (also the status of a record being made)

// Kinds of a piece on either curve.
inline constexpr int DIS_piece_length = 0;  // a piece of length
inline constexpr int DIS_piece_point = 1;   // a single point
inline constexpr int DIS_piece_none = 2;    // no piece

// The caller's options. Sample count 0: adaptive sampling by marching, every
// sample stored; 1: adaptive sampling, only the largest deviation stored;
// n >= 2: n samples evenly spaced in parameter. A tolerance (null: none)
// stops the sampling of a piece at its first sample beyond it. The chordal
// tolerance (null allowed) is the march's chordal control. The end-use flag
// of a curve whose bounded piece is a full loop of a periodic curve lets its
// ends count as contacts.
struct DIS_deviation_options {
    int sample_count;
    double tolerance;
    double chordal_tolerance;
    bool use_ends_1;
    bool use_ends_2;
};

// One sample: the point on curve 1 (whichever curve was walked), the point
// on curve 2 and their distance.
struct DIS_deviation_sample {
    cvec point_1;
    cvec point_2;
    double distance;
};

// One common piece of the two curves. `start_2` and `end_2` are the partners
// on curve 2 of the piece's start and end on curve 1. `piece_1` runs from
// `start_1` to `end_1` (to `start_1` again when it is a single point);
// `piece_2` runs in curve 2's own direction: `start_2` to `end_2`, or `end_2`
// to `start_2` when reversed. A record with no piece has null tol_cvecs and
// mid tolerances, kinds `DIS_piece_none`, reversed false and no samples.
// Records live in the caller's temporary frame; the sample array is a
// separate block grown 32 samples at a time.
struct DIS_deviation {
    int status;
    tol_cvec* start_1;
    tol_cvec* start_2;
    tol_cvec* end_1;
    tol_cvec* end_2;
    bool reversed;
    tol_bounded_curve piece_1;
    tol_bounded_curve piece_2;
    int kind_1;
    int kind_2;
    DIS_deviation_sample* samples;
    int n_samples;
    int capacity;
    DIS_deviation* next;
};

// The deviation chain of two tolerant bounded curves under the options;
// never null. A curve without both ends on one curve node: a no-piece head
// with status 3. No common piece: head status 2, kinds 2. Five or more
// contacts, a failed ordering, a failed march, or a failed relaxation while
// marching: a no-piece head with status 3. A failed relaxation warns
// "Failed to relax from $v to $=bounded_curve"; a record that ends in
// status 3 under even sampling leaves the head at status 3 too, so that the
// chain never reads as sound with a piece unmeasured.
DIS_deviation* DIS_curve_deviation(const tol_bounded_curve* curve_1, const tol_bounded_curve* curve_2,
                                   const DIS_deviation_options* options);

// Frees the sample array of every record of the chain (count and capacity
// set to 0) and every record but the head, which stays until its temporary
// frame is cleared. Answers true.
bool DIS_free_deviation(DIS_deviation* head);

// ---------------------------------------------------------------------------
// Deviation of two edges (dis_edge_deviation.cpp)
// ---------------------------------------------------------------------------

// A summary record: the items of a deviation record with a copy of its
// samples, and the two end-use flags the deviation ran with. The status is
// 0, 1, 2 or 3 (any failure).
struct DIS_edge_deviation_record {
    int status;
    tol_cvec* start_1;
    tol_cvec* start_2;
    tol_cvec* end_1;
    tol_cvec* end_2;
    bool reversed;
    tol_bounded_curve piece_1;
    tol_bounded_curve piece_2;
    int kind_1;
    int kind_2;
    DIS_deviation_sample* samples;
    int n_samples;
    bool use_ends_1;
    bool use_ends_2;
    DIS_edge_deviation_record* next;
};

// The deviation of the tolerant bounded curves of two edges (chordal
// tolerance 0); an edge's end-use flag is set only when `closed_ends` is
// given and both its ends are at one vertex. The head record of the chain,
// and the second when there is one, are copied into summary records in the
// current temporary frame (the head first, the second linked behind it);
// the chain and every temporary made for it are released. Never null.
DIS_edge_deviation_record* DIS_edge_deviation(EDGE_s* edge_1, EDGE_s* edge_2, int sample_count, double tolerance,
                                              bool closed_ends);

// Frees the sample copies of every summary record and every record after
// the first. Answers true.
bool DIS_free_edge_deviation(DIS_edge_deviation_record* head);

// The names the boolean imprint repair calls them by.
inline constexpr auto& LOP_edge_deviation = DIS_edge_deviation;
inline constexpr auto& LOP_free_edge_deviation = DIS_free_edge_deviation;

// ---------------------------------------------------------------------------
// Test seam
// ---------------------------------------------------------------------------

// Makes every sample relaxation of the piece at `piece_index` (1 the head)
// fail as a relaxation failure does; 0 turns it off. For tests only.
void DIS__fail_relaxation_of_piece(int piece_index);

// ---------------------------------------------------------------------------
// Distance records and their lists (dis_records.cpp)
//
// Every distance search reports its solutions as `dis_data` records: two
// sides (the query point and the point found on the measured entity) and
// their distance, linked under a `dis_list` header either all in increasing
// order of distance (`DIS_add_entity_data`) or reduced to the nearest one
// (`DIS_keep_nearest_entity_data`). Records are workspace blocks of the
// caller's temporary frame; nothing is logged.
// ---------------------------------------------------------------------------

inline constexpr int DIS_point_side = 0;
inline constexpr int DIS_curve_side = 1;
inline constexpr int DIS_surface_side = 2;

// One side of a result. A point side holds its point in `position`; a curve
// side holds its own work-memory copy of a cvec, a surface side of an svec
// (`position` then zero). `family`: 0 an isolated solution, 1 one of a
// one-parameter family at the same distance, 2 of a two-parameter family;
// `stationary` 1 when the distance is stationary there (always for points).
struct dis_side {
    int kind;
    vector position;
    cvec* curve_point;
    svec* surface_point;
    bool is_isolated;
    bool is_stationary;
    int family;
    int stationary;
};

struct dis_data {
    dis_side side0;
    dis_side side1;
    double distance;
    dis_data* previous;
    dis_data* next;
};

// `bound`: the largest lower bound on the distance established by box tests
// (0 after a reset; the null double counts as unset).
struct dis_list {
    double bound;
    bool marked;
    dis_data* head;
    dis_data* cursor;
};

// Tolerance (null: `RES_linear`), bound (null: none) and whether the general
// marching and minimisation method may run.
struct dis_request {
    double tolerance;
    double bound;
    int general;
};

// End classes of a piece of curve.
inline constexpr int DIS_distinct_ends = 0;
inline constexpr int DIS_closed_ends = 2;
inline constexpr int DIS_periodic_ends = 3;
inline constexpr int DIS_other_coincident_ends = 4;

// Search modes.
inline constexpr int DIS_local_mode = 0;
inline constexpr int DIS_nearest_mode = 1;
inline constexpr int DIS_all_minima_mode = 2;

// The bounded piece of curve to measure. `box` is the null box until first
// asked for, then cached.
struct dis_curve_data {
    cvec* start;
    cvec* end;
    int end_class[2];
    ::box box;
    bool endless;
    int mode;
    cvec* estimate;
};

// Sides (index 0 `side0`, 1 `side1`).
void DIS_init_point_side(dis_side* side, vector point);
// Completes the cvec's parameter when null (`QCU_parameterise_cvec`, flag
// 1) and stores a new work-memory copy.
void DIS_init_curve_side(dis_side* side, cvec* c, int family, int stationary);
void DIS_init_surface_side(dis_side* side, svec* s, int family, int stationary);
int DIS_entity_data_side_kind(const dis_data* record, int index);
void DIS_entity_data_side_point(vector* out, const dis_data* record, int index);
cvec* DIS_entity_data_side(const dis_data* record, int index);
svec* DIS_entity_data_side_svec(const dis_data* record, int index);
// The side's point: the held point, the point of its cvec or svec, or the
// null vector for any other kind.
void DIS_entity_data_side_pvec(vector* out, const dis_data* record, int index);
bool DIS_entity_data_side_is_isolated(const dis_data* record, int index);
bool DIS_entity_data_side_is_stationary(const dis_data* record, int index);
int DIS_entity_data_side_family(const dis_data* record, int index);
int DIS_entity_data_side_stationary(const dis_data* record, int index);
double DIS_entity_data_distance(const dis_data* record);

// Lists. A null distance given to an adder is computed from the sides.
dis_list* DIS_clear_entity_data_list(dis_list* list);
dis_list* DIS_mark_entity_data_list(dis_list* list);
// `bound` raised to the distance (set when it was null).
void DIS_update_max(dis_list* list, double distance);
// In increasing order of distance, the newest first among equals (an
// unordered comparison stops the walk); `cursor` = the new record.
void DIS_add_entity_data(dis_list* list, dis_side side0, dis_side side1, double distance);
// Keeps the single nearest record: the head is overwritten in place only by
// a strictly nearer offer; `cursor` is left alone.
void DIS_keep_nearest_entity_data(dis_list* list, dis_side side0, dis_side side1, double distance);
void DIS_insert_entity_data(dis_list* list, dis_data* record);
// Unlinks without freeing: a removed head or cursor moves to the next
// record (the cursor to the previous one at the tail).
void DIS_remove_entity_data(dis_list* list, dis_data* record);
dis_data* DIS_first_entity_data(const dis_list* list);
using DIS_entity_data_fn = void (*)(dis_data* record, void* data);
using DIS_entity_data_predicate = bool (*)(const dis_data* record, void* data);
void DIS_for_each_entity_data(dis_list* list, DIS_entity_data_fn fn, void* data);
dis_data* DIS_find_entity_data(dis_list* list, DIS_entity_data_predicate predicate, void* data);
// Frees every record and its sides' copies, then resets the header.
dis_list* DIS_free_entity_data(dis_list* list);

// Requests.
void DIS_init_best(dis_request* request, double tolerance, double bound, int general);
double DIS_tolerance_or_resolution(const dis_request* request);
double DIS_request_bound(const dis_request* request);
// No without a bound; otherwise whether the distance exceeds bound +
// `RES_linear` strictly.
bool DIS_beyond_bound(const dis_request* request, double distance);
int DIS_request_general(const dis_request* request);

// Curve data. The end class follows the curve's class when the ends
// coincide within `RES_linear`; a whole periodic piece of a curve without
// discontinuities is endless whatever the caller says. `piece_box` may be
// null.
void DIS_init_curve_data(dis_curve_data* data, cvec* start, cvec* end, const box* piece_box, bool endless, int mode,
                         cvec* estimate);
node* DIS_curve_data_curve(const dis_curve_data* data);
void DIS_curve_data_ends(const dis_curve_data* data, cvec** start, cvec** end);
const int* DIS_curve_data_end_class(const dis_curve_data* data);
// The box of the piece, made (`QCU_box`) and cached on first use; false
// with the null box when it cannot be made.
bool DIS_curve_data_box(box* out, dis_curve_data* data);
bool DIS_curve_data_endless(const dis_curve_data* data);
int DIS_curve_data_mode(const dis_curve_data* data);
cvec* DIS_curve_data_estimate(const dis_curve_data* data);

// A bounded piece with two values: the piece's parameter interval and the
// two values in interval order (exchanged when the curve's sense is not '+').
struct DIS_bounded_curve_values {
    cvec* start;
    cvec* end;
    int values[2];
};
void DIS_bounded_curve_interval(interval* range, int values[2], DIS_bounded_curve_values* piece);

// Whether d is perpendicular to t: either no longer than `RES_linear`, the
// component of d along t below 100 `RES_linear`, or the cosine of their
// angle at most 100000 times the angular precision (components below 1e-18
// count as 0).
bool DIS_vectors_perpendicular(vector d, vector t);

// ---------------------------------------------------------------------------
// Point-to-curve distance (dis_pvec_curve_distance.cpp, and
// dis_pvec_b_curve_general.cpp for the general method)
// ---------------------------------------------------------------------------

// Result codes of the distance entries.
inline constexpr int DIS_found = 0;
inline constexpr int DIS_none_within_bound = 1;
inline constexpr int DIS_no_answer = 2;
inline constexpr int DIS_failed = 3;

// The distance from the point to the bounded piece: lines, circles and
// ellipses in closed form with the piece's ends where they are minima;
// other curves (and closed forms that settle nothing) after a box test
// against the bound by the general method when the request allows it.
// Resets the list first. 0 found, 1 none within the bound or on the piece,
// 2 no method allowed, 3 failure.
int DIS_pvec_curve_distance(dis_list* list, vector point, dis_curve_data* data, const dis_request* request);
// The box test: true when the piece's box lies beyond the request's bound
// (the header's `bound` raised to the box distance on the way).
bool DIS_box_beyond_bound(dis_list* list, vector point, dis_curve_data* data, const dis_request* request);

// The local minima of the distance to a bounded piece of any curve by
// marching the squared distance and minimising from each place where a
// minimum can lie (mode 0: once from the estimate). Resets the list. 0 a
// solution was added, 1 none accepted, 3 failure.
int DIS__pvec_b_curve_general(dis_list* list, vector point, dis_curve_data* data, const dis_request* request);

// Shared by the distance sources: whether two points coincide within the
// tolerance (coordinate differences below 1e-18 count as 0), and whether
// the curve has no discontinuity over its natural parameter interval.
bool DIS__points_coincide(vector a, vector b, double tolerance);
bool DIS__curve_has_no_discontinuities(node* curve);

// ---------------------------------------------------------------------------
// Curve sectioning (dis_cu_sectioning.cpp)
//
// A bounded piece of curve cut into sections that can be boxed cheaply and
// bounded for distance: a line on either side of a box, arcs of at most
// sixty degrees of a circle or ellipse, the Bezier segments of a PE curve,
// and stretches of intersection curves and B-curves found by marching over
// which the curve turns little and keeps facing the query point. Sections
// are held by value in a list of fixed capacity, in the order of the piece's
// parameter; the list and its array are workspace blocks.
// ---------------------------------------------------------------------------

// End code of a section end made by a cut.
inline constexpr int DIS_section_cut = 7;

struct dis_surface_data;

struct dis_section {
    dis_curve_data* owner;
    double t_low;
    double t_high;
    int low_code;   // the piece's end class at an end of the piece, 7 at a cut
    int high_code;
    interval piece;  // parameter interval of the whole piece
    int end_class[2];
    cvec* samples;   // owned; null until made
    int n_samples;
    double min_sq;   // squared distance bounds from a reference; null until computed
    double max_sq;
    ::box box;       // the null box when none could be made
    void* block;     // owned, freed with the section
};

struct dis_section_list {
    dis_curve_data* owner;
    dis_section* sections;
    int capacity;
    int count;
    int cursor;  // -1 before the first
};

// The section's interval with the codes of its ends.
struct dis_section_interval {
    interval range;
    int low_code;
    int high_code;
};

// Reference kinds of the distance bounds.
inline constexpr int DIS_reference_point = 0;    // a `vector`
inline constexpr int DIS_reference_curve = 1;    // a `dis_curve_data`
inline constexpr int DIS_reference_surface = 2;  // a `dis_surface_data`

// The sections of the piece (`box_doubles`: x low, x high, y low, y high,
// z low, z high, the first null for no box; `point`: the query point, the
// first null for none). Null when a list fills up.
dis_section_list* DIS__cu_sections_generate(dis_curve_data* data, const double* box_doubles, const double* point);
dis_section_list* DIS__new_section_list(dis_curve_data* owner, int capacity);
void DIS__free_section_list(dis_section_list* list);
void DIS__rewind_section_list(dis_section_list* list);
// Null for a null list or at the last section (the cursor then stays).
dis_section* DIS__next_section(dis_section_list* list);
bool DIS__insert_section(dis_section_list* list, const dis_section* section, int index);
bool DIS__append_section(dis_section_list* list, const dis_section* section);
bool DIS__remove_section(dis_section_list* list, int index);
bool DIS__remove_current_section(dis_section_list* list);
dis_section* DIS__section_at(dis_section_list* list, int index);
bool DIS__set_section_at(dis_section_list* list, const dis_section* section, int index);
// The samples (made first when there are none and `make` is set); `worst`,
// when given, receives the worst evaluation status (4 before 3 before any
// other).
cvec* DIS__section_samples(dis_section* section, bool make, int* worst = nullptr);
// out[0] `min_sq`, out[1] `max_sq`, computed on first use.
void DIS__section_bounds(double out[2], dis_section* section, void* reference, int reference_kind);
bool DIS__section_within_bound(dis_section* section, void* reference, int reference_kind, double squared_bound);
void DIS__section_interval_codes(dis_section_interval* out, const dis_section* section);

// The surface data's box (cached; the null box and false when none can
// be made) and its surface (dis_surface_data.cpp).
bool DIS_surface_data_box(box* out, dis_surface_data* data);
node* DIS_surface_data_surface(const dis_surface_data* data);

// Test seam: the most boundaries the general march records (0 restores
// the usual 501).
void DIS__set_section_boundary_limit(int limit);

// ---------------------------------------------------------------------------
// Surface data and parameter regions (dis_surface_data.cpp)
// ---------------------------------------------------------------------------

// End codes of a parameter region.
inline constexpr int DIS_end_bounded = 0;      // a minimum found there is final
inline constexpr int DIS_end_other = 1;        // open, unbounded or cut to a box
inline constexpr int DIS_end_seam = 2;         // the search goes on from the other end
inline constexpr int DIS_end_period = 3;       // the range is a whole period
inline constexpr int DIS_end_degenerate_1 = 4;  // a cone's apex; a torus whose radii differ; singular 1
inline constexpr int DIS_end_degenerate_2 = 5;  // a sphere's pole; singular 2
inline constexpr int DIS_end_degenerate_3 = 6;  // a torus with equal radii; singular 4

struct dis_region {
    interval u;
    int u_low_code;
    int u_high_code;
    interval v;
    int v_low_code;
    int v_high_code;
};

// The surface measured and its region. `region` is made on first use and
// owned; `box` is the null box until first asked for, then cached;
// `region_given` is the flag of the last `DIS_set_surface_region`.
struct dis_surface_data {
    node* surface;
    dis_region* region;
    bool region_given;
    ::box box;
    bool endless;
    int mode;
    svec* estimate;
};

// `surface_box` may be null.
void DIS_init_surface_data(dis_surface_data* data, node* surface, const box* surface_box, bool endless, int mode,
                           svec* estimate);
// Frees the region; then no surface, no region, not given, null box,
// endless, mode 2, no estimate.
void DIS_reset_surface_data(dis_surface_data* data);
// The caller's region: a whole period of a periodic direction codes 3, 3;
// other ends 0, save a degenerate natural end, which keeps its degenerate
// code. Answers the flag, which is stored as `region_given`.
bool DIS_set_surface_region(dis_surface_data* data, interval u, interval v, bool given);
// The region, worked out on first use from the classification of the
// parameter space (unbounded surfaces narrowed to the data's box).
dis_region* DIS_surface_data_region(dis_surface_data* data);
bool DIS_surface_data_endless(const dis_surface_data* data);
int DIS_surface_data_mode(const dis_surface_data* data);
svec* DIS_surface_data_estimate(const dis_surface_data* data);
// Yes without a box, or when the point lies within the box widened by
// `RES_linear`.
bool DIS_svec_in_surface_box(dis_surface_data* data, const svec* s);
// The u range (which 0) or v range (which 1) with its codes.
dis_section_interval* DIS_region_range(dis_section_interval* out, const dis_region* region, int which);

// The region of an unbounded surface (plane, cylinder, cone, swept and spun
// surfaces) narrowed to a box from the classified one; false when the
// narrowing gives up (a point without parameters), and the region is then
// the classified one with every unbounded end at -+ the modelling size,
// code 1. A spun line not parallel to its axis whose profile points have
// no parameters gets the u range [-1000, 1000].
bool DIS__narrow_region_to_box(dis_region* region, node* surface, const box& b);
// Test seam: makes every narrowing give up.
void DIS__fail_region_narrowing(bool fail);

// ---------------------------------------------------------------------------
// A point against the faces of a component by ray (dis_classify_by_ray.cpp)
// ---------------------------------------------------------------------------

struct FACE_s;

// The faces of a component: the next face after `*face` carrying `mark`,
// its kind in `*kind` (as `QTP_next_marked_face`); null when none.
using DIS_face_iterator = void (*)(FACE_s** face, int* kind, int mark);

// The verdict with the entity that decides it when the point lies on the
// component, the nearest face or entity hit and the hit point.
struct DIS_ray_verdict {
    int code;
    node* answer_entity;
    node* best_entity;
    vector best_point;
};

// Classifies the point against the faces `first` (of kind `kind`) and those
// the iterator gives under `mark`, firing a ray from the point towards an
// interior point of one face (a plane's first, B-surfaces last) and reading
// the nearest hit: 1 and 2 the verdicts of the nearest-hit tracker, 3 on
// the component, 5 undecided (every face tried). A failed firing or an
// undecided hit tries the next face; with no face or no interior point the
// answer is 1 before any ray was fired, 5 after. The answer is also stored
// in `result->code`. The faces are left unmarked by this call's own
// traversal mark on every exit.
int DIS_classify_point_by_ray(DIS_ray_verdict* result, vector point, FACE_s* first, int kind, DIS_face_iterator next,
                              int mark);

// ---------------------------------------------------------------------------
// Point-to-surface distance by patches and minimisation
// (dis_su_patch_utils.cpp: patches, samples, evaluation; dis_pt_su_general.cpp:
// the searches)
//
// The squared distance from the query point is minimised over the surface
// parameters, from the caller's estimate (mode 0) or from the best samples
// of a grid laid over patches of the surface. Minima on the region's
// boundary are carried across seams and off degenerate edges, and kept only
// where they are true minima. Patches and samples are workspace blocks of
// the search, freed at its end.
// ---------------------------------------------------------------------------

// One sample of a patch: the surface point and its first derivatives.
struct dis_patch_sample {
    svec point;
    vector su;
    vector sv;
};

// One patch: its parameter intervals with their end codes (the region's
// where the patch reaches the region's end, 7 at a cut between patches),
// its model-space box (the null box when it has none) and, once sampled,
// its grid of (u_cells + 1) x (v_cells + 1) samples, u varying fastest.
struct dis_patch {
    node* surface;
    dis_section_interval u_range;
    dis_section_interval v_range;
    double u_width;
    double v_width;
    ::box box;
    int u_level;  // null integer until sampled
    int v_level;
    int u_cells;
    int v_cells;
    int n_samples;
    double u_step;
    double v_step;
    dis_patch_sample* samples;
};

struct dis_patch_set {
    int count;
    dis_patch* patches;
    int n_in_play;
    int* in_play;  // indices of the patches still in play
    bool sampled;
};

// The patches of the data's surface over its region, by surface type
// (`point`: the query point, for sectioning the curve of a blended-edge,
// swept or spun surface); null when they cannot be made.
dis_patch_set* DIS__surface_patches(dis_surface_data* data, vector point);
// Samples the patch at levels (a, b): 2^a x 2^b cells. False when a point
// fails to evaluate.
bool DIS__sample_patch(dis_patch* patch, int u_level, int v_level);
void DIS__free_patch_set(dis_patch_set* set);

// Surface evaluation with a fall-back: `QSU_svec_at_parms`, and where it
// gives the point without derivatives (3), first derivatives by forward
// differences (answer 0). A difference evaluation that fails warns "We're
// probably about to crash" and answers 3 (the point, no derivatives): the
// derivatives are never left unset behind a success. One operation under
// two names, each warning under its own: `local_svec_at_parms` is the
// search's (dis_pt_su_general.cpp), `safe_svec_at_parms` the sampling's
// (dis_su_patch_utils.cpp).
int local_svec_at_parms(svec* out, vector* derivatives, int n_u, int n_v, double u, double v, node* surface,
                        bool triangular);
int safe_svec_at_parms(svec* out, vector* derivatives, int n_u, int n_v, double u, double v, node* surface,
                       bool triangular);
// The evaluation of both, its warning under the file label and routine
// given.
int DIS__svec_at_parms_with_differences(svec* out, vector* derivatives, int n_u, int n_v, double u, double v,
                                        node* surface, bool triangular, const char* file, const char* routine);

// The squared distance from the point to the surface at (x[0], x[1]) in
// values[0] and, when asked, its gradient in values[1], values[2] (the
// minimiser's function; `data` a `dis_point_on_surface`). A failed
// evaluation raises "svec at parms has failed - no option but to fail."
// (class 1), which unwinds.
struct dis_point_on_surface {
    vector point;
    node* surface;
};
bool pt_su_dist_sqrd_evaluator(double* values, void* data, const double* x, bool with_gradient);

// The end-code combiners of the patch utilities: 1 when neither code is 2
// and one is 1, else 0; 2 when the code is 2 or the flag set, else 3; the
// common code of two ends (0 when either is 0, the other when one is 3, the
// code when equal, else 0).
int DIS__end_codes_other(int a, int b);
int DIS__end_code_seam(int code, bool flag);
int DIS__combine_end_codes(int a, int b);

// The local minima of the distance from the point to the data's surface
// over its region: mode 0 a local search from the estimate, other modes
// the patch search (mode 1 the nearest only, 2 every minimum), added to
// what the list holds already. 0 solutions found, 1 none, 2 no answer, 3 failure: a failed
// evaluation and every other kernel failure beneath the search are caught and answered 3,
// so nothing unwinds out of it (unless the handler stack is full, when a failure goes on
// to the caller's handler).
int DIS_pvec_surface_general(dis_list* list, vector point, dis_surface_data* data, const dis_request* request);

// The most starts the tried-starts table remembers per search.
inline constexpr int DIS_tried_start_capacity = 40;
// Starts remembered by the calling thread's table since its last clear.
int DIS__tried_start_count();

// Test seam of the surface evaluation: 0 none; 1 every evaluation fails;
// 2 evaluations asked for derivatives give none (3) and the difference
// evaluations fail; 3 evaluations asked for derivatives fail.
void DIS__set_surface_evaluation_fault(int fault);

// ---------------------------------------------------------------------------
// Point-to-surface distance (dis_pvec_surface_distance.cpp)
// ---------------------------------------------------------------------------

// The closest points of the data's surface to the point: closed forms for
// analytic surfaces (whole surfaces only, mode not 0), degenerate points
// at the point, the box test against the bound, then the general method
// (when the request allows it, or always when the point is degenerate) and
// a last relaxation after its failure. Resets the list. 0 found, 1 none
// within the bound, 2 no answer by the methods allowed, 3 failure.
int DIS_pvec_surface_distance(dis_list* list, vector point, dis_surface_data* data, const dis_request* request);
// The box test: true when the surface's box lies beyond the bound (the
// list's `bound` raised to the box distance on the way); no box, false.
bool DIS_surface_box_beyond_bound(dis_list* list, vector point, dis_surface_data* data, const dis_request* request);
