// IFA: face/curve intersection. Where a bounded piece of curve lies on a
// face, as intervals (`IFA_i`) bounded by ecvecs (`IFA_e`) where the curve
// enters, leaves, touches or runs along the face's boundary; the pairing of
// two intervals of one curve piece on two faces into segments (`IFA_s`);
// the ordering, overlapping, updating and splitting of intervals; the
// tolerance of an interval end; the chaining of intervals on faces and edges
// and the edge marks.
//
// All three records live in the current temporary frame and die with it;
// only a single ecvec is ever freed on its own (`IFA_unlink_ecvec`).
// The box-side halfedges of a face are in kernel/geometry/ifa.h and the
// placing of a point on a tolerant piece in kernel/solve/ifa.h.
//
// Other IFA headers: kernel/geometry/ifa.h (halfedges on the sides of a box)
// and kernel/solve/ifa.h (positions on tolerant pieces). kernel/README.md maps
// every prefix.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/maths/vec.h"
#include "kernel/solve/ifa.h"

#include <vector>

struct LIST_s;
struct CNS_sp_result;
struct CNS_uv;

// What kind of end an ecvec is.
enum IFA_ecvec_type : unsigned char {
    IFA_coincident = 0,           // end of a stretch along an edge, in the halfedge's direction
    IFA_coincident_reversed = 1,  // the same against the halfedge's direction
    IFA_singular = 2,             // made where an in-face interval is split in two
    IFA_unusable = 3,             // the curve starts or ends inside the face
    IFA_internal = 4,             // touches an edge from inside, or crosses a seam
    IFA_external = 5,             // touches an edge from outside
    IFA_enter = 6,                // crosses an edge into the face
    IFA_leave = 7,                // crosses an edge out of the face
    IFA_vertex = 8,               // passes through a vertex of the face
    IFA_contact_point = 9,        // both ends of a point interval of a touch
    IFA_unset_ecvec = 10,         // an end of a coincident stretch not yet typed
};

// Where an end lies on the bounded curve.
enum IFA_curve_position : unsigned char {
    IFA_start_curve = 0,
    IFA_middle_curve = 1,
    IFA_end_curve = 2,
};

// The kind of an interval.
enum IFA_interval_type : unsigned char {
    IFA_point = 0,    // a single point of contact
    IFA_on_edge = 1,  // along an edge of the face
    IFA_in_face = 2,  // across the inside of the face
    IFA_within = 3,   // the whole bounded curve, meeting no boundary
};

// An end's role in its interval.
enum IFA__subtype : unsigned char {
    IFA_unset = 0,
    IFA_start = 1,
    IFA_end = 2,
    IFA_start_p = 3,
    IFA_end_p = 4,
};

// The shape of an interval; 3 has no name.
enum IFA_form : unsigned char {
    IFA_ring_intl = 0,
    IFA_c360_intl = 1,
    IFA_part_intl = 2,
    IFA_normal_intl = 4,
    IFA_point_intl = 5,
};

// The answer of a face/curve intersection.
enum IFA_result_t : int {
    IFA_no_intersection = 0,
    IFA_normal = 1,
    IFA_inside_face = 2,
    IFA_failure = 3,
};

// The singular point count that means "no points".
inline constexpr int IFA_no_singular_points = -32764;

struct IFA_i;
struct IFA_s;

// An interval end.
struct IFA_e {
    HALFEDGE_s* halfedge;  // on whose edge the end lies, or null
    VERTEX_s* vertex;      // at which the end lies, or null
    cvec edge_cvec;        // the point on the edge's curve (curve null when not on an edge)
    cvec curve_cvec;       // the point on the intersected curve
    IFA_e* next_on_edge;   // the edge's chain of ends
    IFA_e* ring_next;      // the problem's ring
    IFA_e* ring_previous;
    IFA_i* interval;       // the owner, once paired
    IFA_e* next_at_vertex; // imprinting's chain at a vertex
    unsigned char curve_position;  // IFA_curve_position
    unsigned char type;            // IFA_ecvec_type
    unsigned char interval_type;   // IFA__subtype
    unsigned char ring;            // 1 when the end bounds a ring interval
    double tolerance;              // null until computed
    double interval_ctol;          // the owner's curve tolerance, null until set
};

// An interval: a piece of the curve on the face, or a point of contact.
struct IFA_i {
    FACE_s* face;
    node* curve;
    IFA_e* lower;
    IFA_e* upper;
    IFA_i* next;          // the result list
    IFA_i* next_on_face;  // the face's chain
    node* result;         // what imprinting made of it
    IFA_s* segment;       // the pairing with a partner on another face
    unsigned char type;   // IFA_interval_type
    char result_sense;    // '+', '-' or '?'
    unsigned char chained;
    double curve_tolerance;
};

// Two intervals of one curve piece on two faces.
struct IFA_s {
    FACE_s* first_face;
    FACE_s* second_face;
    IFA_i* first;
    IFA_i* second;
    IFA_s* next;
    unsigned char chained;
};

// The result of `IFA_overlap`: both null when there is no overlap.
struct IFA_overlap_t {
    IFA_s* first;
    IFA_s* second;
};

// One face/curve problem: the bounded piece, the face and the ring of ends
// found so far.
struct IFA_problem_t {
    const cvec* start;
    const cvec* end;
    FACE_s* face;
    IFA_e* ring_head;
    int ring_count;
    unsigned char ok;
    unsigned char ends_coincide;
    unsigned char periodic;
    double tolerance;
    double coincidence_tolerance;  // explicit repair tolerance, null when unset
    double coincidence_cap;        // cap on the repair tolerance, null when unset
};

// The ephemeral of kind 24 on a face: its chained intervals, newest first.
struct IFA_face {
    unsigned char flag;
    int count;
    IFA_i* head;
};

// The ephemeral of kind 25 on an edge: its chained ends, newest first, and
// the intervals that lie along it.
struct IFA_edge {
    int count;
    IFA_e* head;
    LIST_s* intervals;
    unsigned char updated;
};

// The known-ends record: its first byte is `IFA_known_ends_kind`, then a
// chain of entries naming halfedges on which the curve is known to start or
// end. Passed to the entries as its first byte's address.
struct IFA_known_end {
    IFA_known_end* next;
    HALFEDGE_s* halfedge;
};
struct IFA_known_ends {
    unsigned char kind;
    IFA_known_end* head;
};
inline constexpr unsigned char IFA_known_ends_kind = 2;

inline constexpr int IFA_face_ephemeral_kind = 24;
inline constexpr int IFA_edge_ephemeral_kind = 25;

// ---------------------------------------------------------------------------
// Records (ifa_records.cpp)
// ---------------------------------------------------------------------------

// A new ecvec: null reals and links, role `IFA_unset`, ring flag 0; the
// given cvecs (either may be null) copied whole.
IFA_e* IFA_new_ecvec(HALFEDGE_s* halfedge, VERTEX_s* vertex, const cvec* edge_cvec, const cvec* curve_cvec,
                     int position, int type);
// A copy with next on edge, both ring links and the owner cleared.
IFA_e* IFA_copy_ecvec(const IFA_e* ecvec);
// A new interval: null pointers, type `IFA_point`, sense '?', not chained,
// null curve tolerance.
IFA_i* IFA_new_interval();
// A copy owning fresh copies of both ends; next null, not chained.
IFA_i* IFA_copy_interval(const IFA_i* interval);
// A zeroed segment.
IFA_s* IFA_new_segment();
// Puts `ecvec` into the problem's ring before `beside` (the head, in every
// caller); it becomes the head when `beside` was the head or null.
void IFA_link_ecvec(IFA_problem_t* problem, IFA_e* beside, IFA_e* ecvec);
// Takes the ecvec out of the ring and frees it.
void IFA_unlink_ecvec(IFA_problem_t* problem, IFA_e* ecvec);
// The shape of an interval.
IFA_form IFA_form_of_interval(const IFA_i* interval);
// The names of the enumerations as printed; "Unknown ..." for other values.
const char* IFA_ecvec_type_name(int type);
const char* IFA_curve_position_name(int position);
const char* IFA_interval_type_name(int type);
const char* IFA_subtype_name(int subtype);
const char* IFA_cf_type_name(int type);
const char* IFA_form_name(int form);
const char* IFA_result_name(int result);
// Registers the print escapes "IFA_s", "IFA_i" and "IFA_e".
void IFA_register_print_escapes();

// ---------------------------------------------------------------------------
// Optimiser switch (ifa_records.cpp); the state is point in face's
// ---------------------------------------------------------------------------

void IFA_activate_optimiser();
void IFA_deactivate_optimiser();
// Clears both optimiser settings and the switch.
void IFA_reset_optimiser();

// ---------------------------------------------------------------------------
// End tolerances, chaining and edge marks (ifa_tol_of_ecvec.cpp,
// ifa_edge_marks.cpp)
// ---------------------------------------------------------------------------

// The tolerance to use at an imprinted or compared end; half of
// `RES_linear` when nothing sets it. A segment without its partner is
// reported (class 8, unwinds).
double IFA_tol_of_ecvec(const IFA_e* ecvec);
// The tolerance of an end while its problem is solved.
double IFA__ecvec_tol(const IFA_problem_t* problem, const IFA_e* ecvec);
// The face's and the edge's chaining ephemerals, made zeroed on first need
// when `make` is set (else null when absent).
IFA_face* IFA__face_chain(FACE_s* face, bool make);
IFA_edge* IFA__edge_chain(EDGE_s* edge, bool make);
// Appends the interval to the edge's list of intervals on it, made on first
// need to live as long as the edge's chaining record.
void IFA__append_to_edge_list(EDGE_s* edge, IFA_i* interval);
// Chains the interval on its face and its ends on their edges; true.
bool IFA_chain_interval(FACE_s* face, IFA_i* interval);
void IFA__chain_interval_to_face(FACE_s* face, IFA_i* interval);
// Chains an end that has a halfedge and no vertex on its edge.
void IFA__chain_ecvec_to_edge(IFA_e* ecvec);
// Pushes the segment on the list and chains both of its intervals; true.
bool IFA_chain_segment(IFA_s** head, IFA_s* segment);
// The edge marks of the attribute "ZEL/IFA/coi_edge".
void IFA_mark_edge_for_tol(EDGE_s* edge);
bool IFA_unmark_edge_for_tol(EDGE_s* edge);
bool IFA_edge_marked_for_tol(EDGE_s* edge);
bool IFA_edges_marked_for_tol();

// ---------------------------------------------------------------------------
// Face/curve intersection (ifa_face_x_curve.cpp, ifa_edge_tests.cpp,
// ifa_intervals.cpp)
// ---------------------------------------------------------------------------

// Where the bounded piece from `start` to `end` lies on the face, as a
// chain of intervals in `*result` (null for no intersection and failure).
// `n_points` (-32764 or 0 for none) singular points of three doubles each
// split the intervals found; a zero tolerance means half of `RES_linear`.
// `halfedge` (or null) is one along which the curve is known to run.
IFA_result_t IFA_face_x_curve(IFA_i** result, FACE_s* face, const cvec* start, const cvec* end, int n_points,
                              const double* points, double tolerance, HALFEDGE_s* halfedge,
                              const unsigned char* known_ends, bool test_sp, double coi_tolerance,
                              double coi_cap);
// The same with the lists of known halfedges, repeated through an SP-curve
// approximation of the piece when the first pass fails.
IFA_result_t IFA_face_x_curve_recover(IFA_i** result, FACE_s* face, const cvec* start, const cvec* end, int n_points,
                                      const double* points, double tolerance, LIST_s* along, LIST_s* ends,
                                      const unsigned char* known_ends, bool fallback, bool assume_inside,
                                      LIST_s* recheck, double coi_tolerance, double coi_cap);
// SP-curves of the piece on the surface at `tolerance`, tried with the
// sampling mode 4 and then 0; false (nothing kept) when both fail.
// `on_surface` tells the generator the piece runs along a parameter line,
// from `start_uv` to `end_uv` when those are given.
bool IFA__generate_sp_curves(CNS_sp_result* out, const cvec* start, const cvec* end, node* surface, double tolerance,
                             bool not_periodic, bool on_surface, const CNS_uv* start_uv = nullptr,
                             const CNS_uv* end_uv = nullptr);
// Whether the piece, lying on the surface within half the session
// precision plus `tolerance`, runs along a parameter line of it; then the
// parameter pairs at its start and end.
bool IFA__sp_piece_parameter_line(CNS_uv* start_uv, CNS_uv* end_uv, const cvec* start, const cvec* end,
                                  node* surface, double tolerance);
// Whether the recovering entry has given up its SP-curve fall-back.
bool IFA__sp_fallback_given_up();
// Cuts the piece at the curve points of the list's interval ends, in turn,
// where one lies on the last sub-piece farther than `tolerance` from both
// of its ends: `cuts` holds the sub-pieces' ends in order (start, ...,
// end); the number of cuts made.
int IFA__cut_piece_at_ends(std::vector<cvec>* cuts, const cvec* start, const cvec* end, const IFA_i* list,
                           double tolerance);
// Appends `next` to `previous`, dropping a point interval where the two
// meet that repeats the neighbouring interval's end within `tolerance`;
// the joined list.
IFA_i* IFA__join_interval_lists(IFA_i* previous, IFA_i* next, double tolerance);
// The common core of both entries.
IFA_result_t IFA__face_x_curve(IFA_i** result, FACE_s* face, const cvec* start, const cvec* end, int n_points,
                               const double* points, double tolerance, LIST_s* along, LIST_s* ends,
                               const unsigned char* known_ends, bool test_sp, bool assume_inside, LIST_s* recheck,
                               double coi_tolerance, double coi_cap);
// The position of a point on the problem's piece within `tolerance`.
IFA_curve_position IFA__curve_position(const IFA_problem_t* problem, vector point, double tolerance);
// The first ring end at the vertex, or near the point; null on none.
IFA_e* IFA__ecvec_at_vertex(const IFA_problem_t* problem, const VERTEX_s* vertex);
IFA_e* IFA__ecvec_near_point(const IFA_problem_t* problem, vector point, double distance);
// Orders and pairs the ring: 1 intervals made, 0 none, 3 failure.
int IFA__make_intervals(IFA_i** result, IFA_problem_t* problem, LIST_s* along);
// Whether the types of the ends at the vertex (or a spur there) decide the
// face's halfedge through which the curve leaves into the face (side 1) or
// arrives from inside it (side 0); a decided null halfedge means the curve
// is not inside the face on that side.
bool IFA__side_from_neighbours(HALFEDGE_s** out, IFA_problem_t* problem, IFA_e* end, VERTEX_s* vertex, int side,
                               bool other_side_coincident);
// The face's halfedge from vertex a to b (else from b to a), or null.
HALFEDGE_s* IFA__halfedge_between_vertices(const FACE_s* face, const VERTEX_s* a, const VERTEX_s* b);
// The widened tolerance for repairing a ring along the edge: the problem's
// explicit one, else twice the edge and problem tolerances (at least 1e-6),
// capped by the problem's cap.
double IFA__repair_tolerance(const IFA_problem_t* problem, const EDGE_s* edge);
// Turns two consecutive ends at the vertices of an edge of the face, whose
// piece runs along the edge within the repair tolerance, into a coincident
// pair and marks the edge; true when the ring then pairs up.
bool IFA__repair_tolerant_coincidence(IFA_problem_t* problem);

// ---------------------------------------------------------------------------
// Overlap, update and split (ifa_overlap.cpp, ifa_update.cpp)
// ---------------------------------------------------------------------------

// The common part of two intervals of one curve as one or two segments of
// new intervals: 0 none, 1 one segment, 2 two, 3 failure.
int IFA_overlap(IFA_overlap_t* result, const cvec* start, const cvec* end, IFA_i* first, IFA_i* second);
// Puts the end on the halfedge's edge when it lies on it within its
// tolerance plus the edge's (and on a vertex of the edge it reaches).
bool IFA__ecvec_he_coerce(IFA_e* ecvec, HALFEDGE_s* halfedge);
// Puts both ends of the interval on the halfedge's edge, as coincident ends
// of an on-edge interval, when its piece runs along it: the coincidence
// answer (0 or 1 when put there), -1 when no halfedge of the edge lies in
// the interval's face.
int IFA__intl_he_coerce(IFA_i* interval, HALFEDGE_s* halfedge);
// Where a point lies against a tolerant piece; `out` as the answer says.
IFA_cf_type IFA__cf_of_point(cvec* out, vector point, double point_tol, const cvec* start, const cvec* end,
                             double middle_tol, double start_tol, double end_tol);
// Splits the interval at the point (and its partner when it has one): false
// only when a split failed; `changed` tells whether one was made.
bool IFA__compare_intl(bool* changed, LIST_s* list, IFA_i* interval, IFA_form form, double lower_tol,
                       double upper_tol, bool chain, vector point, double point_tol, bool quiet, bool retry);
// Splits the interval at the cvec; the new upper half in `*out`.
bool IFA__split_interval(IFA_i** out, IFA_i* interval, IFA_s* segment, bool chain, const cvec* at, double tolerance);
// The surface of the interval's intersection curve that is not its face's
// surface; null when its curve is no intersection curve.
node* IFA__other_surface(const IFA_i* interval);
// Splits the intervals chained along the edge at each other's ends: 0 none
// split (or no chain), 1 some split, 2 already updated, 3 failure.
int IFA_update_intervals(EDGE_s* edge);
// Whether the points chained along a straight exact edge (its ends and the
// vertex ends of its on-edge intervals) do not yet meet end to end, so
// that `IFA_update_intervals` must work on it.
bool IFA__update_needed(EDGE_s* edge);
// Splits the result's intervals at the given points: 1 changed, 0 not, 3
// failure.
int IFA__test_singularities(IFA_i* result, int n_points, const double* points);
// Puts the result's intervals (other than points and those already on an
// SP-curve of the surface) on SP-curves of the surface: 1 changed, 0 not,
// 3 failure.
int IFA__test_sp_curves(IFA_i* result, node* surface, double tolerance);
// Puts one interval (and its partner) on the SP-curve pieces of its piece
// on the surface, splitting it where the pieces meet: 1 changed, 0 not
// (no SP-curve could be made), 3 failure.
int IFA__sp_curve_for_interval(IFA_i* interval, IFA_i* result, node* surface, double tolerance);

// ---------------------------------------------------------------------------
// Small tests shared by the face/curve intersector's files
// ---------------------------------------------------------------------------

// Half the session's linear precision: the tolerance of an exact entity.
inline double IFA__half_precision() { return 0.5 * RES_session_linear(); }
inline bool IFA__is_set(double d) { return d != NULL_DOUBLE; }
inline double IFA__tolerance_or(double tolerance, double otherwise) { return IFA__is_set(tolerance) ? tolerance : otherwise; }
// The squared distance of two points, differences below 1e-18 taken as 0.
inline double IFA__squared_distance(vector a, vector b)
{
    const vector d = MAT_snap_small_components(a - b);
    return dot(d, d);
}
inline bool IFA__within(vector a, vector b, double tolerance)
{
    return IFA__squared_distance(a, b) <= tolerance * tolerance;
}
inline bool IFA__closer_than(vector a, vector b, double distance)
{
    return IFA__squared_distance(a, b) < distance * distance;
}
inline bool IFA__is_coincident(const IFA_e* e) { return e->type == IFA_coincident || e->type == IFA_coincident_reversed; }
