// QTP checks: whether one face, one edge or a pair of edges is sound.
//
// Each check answers a status and never reports through the geometry
// checker. With the print flag set its findings are printed as mild
// internal errors of module "QTP"; the offending point goes into the
// caller's result vector and, when a faulty-entity list is passed (a
// pointer to a list pointer, the list made on first use), the offending
// vertices and edges are appended to it. Without a list a walk stops at its
// first fault; with one it goes on to collect every offender.
//
// Other QTP headers: kernel/geometry/qtp.h (bounded curves, containment),
// kernel/facet/qtp.h and kernel/intersect/qtp.h. kernel/README.md maps every
// prefix.
#pragma once

#include "kernel/geometry/qtp.h"

#include <functional>

struct LIST_s;

// The test groups of the face check and the coincidence flag handed to the
// edge check.
struct QTP_check_tests {
    unsigned char geometry;     // vertex and edge geometry on the surface, order at vertices, singular points
    unsigned char edges;        // every edge's geometry against its topology
    unsigned char clashes;      // touching vertices, vertex on edge, edge/edge
    unsigned char loops;        // the combination and containment of the loops
    unsigned char coincidence;  // compare the curves of a tolerant edge's halfedges
    // Leave out the comparison of each whole edge with the surface (the
    // vertices are still tested on it): for callers that do not act on it.
    unsigned char no_edges_on_surface = 0;
};

// --- Faces (qtp_check_face.cpp) ---

// The face's status: 1 acceptable, 2 acceptable on a wire body, 3 acceptable
// as far as tested without a surface; 4 null point, misplaced geometry or a
// rubber loop; 5, 7, 8, 18 an edge's status 3, 4, 5, 8; 6 a vertex off the
// surface; 9 an edge off the surface; 10 a clash of a vertex or edge with an
// edge; 11 touching vertices; 13 edges wrongly ordered at a vertex; 14 wrong
// loops; 16 a singular point inside; 0 anything else. The face's cached box
// and parameter marks are cleared while it runs and put back on every exit.
// A null result vector is replaced by a local one.
int QTP_check_face(vector* result, FACE_s* face, bool print, const QTP_check_tests& tests, LIST_s** faulty);

// Whether the classes of the face's loops form an admissible set and each
// lies inside the others: 1 acceptable, 4 a rubber loop, 14 a fault.
int QTP_check_loops(FACE_s* face, bool print);

// Whether the face's edges meet the vertex in the right number and circular
// order.
bool QTP_check_edges_at_vertex(VERTEX_s* vertex, FACE_s* face, bool print);

// Moves one end (the end with `at_end`, else the start) of a tolerant
// bounded curve of the halfedge a vertex tolerance into the curve: the end
// gets the relaxed point and parameter, the edge's tolerance and a null
// centre. True when it moved; the curve is unchanged otherwise.
bool QTP__trim_tbc_to_vertex(tol_bounded_curve* curve, int at_end, HALFEDGE_s* halfedge);

// --- Edges (qtp_check_edges.cpp) ---

// The edge's status: 1 acceptable; 2 an end vertex without point or
// misplaced geometry; 3 a vertex and a curve end disagree; 4 vertices in the
// wrong order on the curve; 5 a ring edge whose curve is not closed; 6 the
// end vertices touch; 8 halfedge curves that do not coincide or run the
// wrong way; 9 a tolerant vertex on an accurate untrimmed curve; 10
// geometry of the wrong kind; 12 a halfedge curve against the nominal
// curve; 13 an open nominal curve of a ring; 14 a halfedge curve off the
// nominal curve; 15 an accurate curve that has no parameter at a vertex.
int QTP_check_edge(EDGE_s* edge, bool print, bool coincidence, LIST_s** faulty);

// The geometric part of `QTP_check_edge` (statuses 1, 3 to 5, 8 to 10, 12
// to 15), also run by the face check.
int QTP__edge_geom_vs_topol(vector* result, EDGE_s* edge, bool print, bool coincidence, LIST_s** faulty);

// Whether two edges meet anywhere but at the vertices they share: 1 no, 2
// they clash (the point in `result`), 0 undecided or called wrongly. Each
// edge's curve is its halfedge's when that is given, else its own.
int QTP_check_edge_edge(vector* result, EDGE_s* first, EDGE_s* second, node* surface, bool print,
                        HALFEDGE_s* first_halfedge, HALFEDGE_s* second_halfedge);

// The cvec of a vertex's point on the edge's curve: parameterised on the
// curve for an accurate edge, found within the tolerance for a tolerant
// one. True when a parameter was found.
bool QTP__cvec_of_vertex_on_edge(cvec* out, node* curve, vector point, EDGE_s* edge, double tolerance);

// --- Shared by the two files ---

// A tolerant bounded curve whose end records the check owns, so that it may
// trim or retune them; `valid` when the enquiry gave both ends. `sense` is
// the enquiry's (for a halfedge: whether it runs with the curve).
struct QTP__owned_tbc {
    tol_cvec start{}, end{};
    tol_bounded_curve curve{};
    bool sense = true;
    bool valid = false;

    QTP__owned_tbc() = default;
    QTP__owned_tbc(const QTP__owned_tbc&) = delete;
    QTP__owned_tbc& operator=(const QTP__owned_tbc&) = delete;

    void of_halfedge(HALFEDGE_s* h);
    void of_edge(EDGE_s* e);
    void of_nominal(EDGE_s* e);
};

// A vertex's or edge's tolerance, half the session's precision when null.
double QTP__effective_tolerance(double tolerance);

// Whether two points lie within the tolerance of each other (components
// of the difference below 1e-18 taken as 0).
bool QTP__points_within(vector a, vector b, double tolerance);

// Appends the entity to the faulty-entity list (made on first use) when a
// list is given.
void QTP__note_faulty(LIST_s** faulty, node* entity);

// Whether the vertices of the two halfedges are distinct and touch within
// the sum of their tolerances; the finding printed from `file`.
bool QTP__vertices_touch(HALFEDGE_s* a, HALFEDGE_s* b, bool print, const char* file);

// --- The body check (qtp_check.cpp) ---
//
// The checks of a body answer a result code, append the offending entities
// to the caller's `fault_list` (a pointer list; null collects nothing; an
// entity may stand twice) and write a fault position to `fault_point`
// where a sub-check knows one. Their messages are mild internal reports of
// module "QTP", made only with `report` unless said otherwise.

// The whole check of one body, stopping at the first step that finds a
// fault: 1 no fault; 0 a sub-check could not be completed; 3 missing
// geometry or an edge or face of that class; 4 another face fault or a
// failed face pair; 5 a clash or an intersection; 6 a contact fault or a
// coincidence; 7 the body is negative; 8 a fault in the shells of a region
// or the shell contacts; 9 a face result 15; 10 inconsistent regions or an
// exterior region that is not the first; 11 faces out of order round an
// edge; 12 another edge fault. `fault_point` (null: not wanted) is set to
// the null vector first. Changes nothing in the model.
int QTP__check_body(LIST_s* fault_list, vector* fault_point, BODY_s* body, bool report);

// The body check's pair checks and their mapped results: two faces (1
// sound, 5 a clash, 6 a contact fault, 4 anything else; both faces listed
// unless 1), two wire edges and an edge against a face (1 sound, 5 an
// intersection, 6 a coincidence, both listed; 0 failure, nothing listed).
int QTP__check_face_face_pair(LIST_s* fault_list, vector* fault_point, FACE_s* face1, FACE_s* face2, bool report);
int QTP__check_wire_edge_pair(LIST_s* fault_list, vector* fault_point, EDGE_s* edge1, EDGE_s* edge2, bool report);
int QTP__check_edge_face_pair(LIST_s* fault_list, vector* fault_point, EDGE_s* edge, FACE_s* face, bool report);
// Every pair of the region's wire edges, and every wire edge against every
// face of its shells: the first result other than 1, else 1.
int QTP__check_region_wire_edges(LIST_s* fault_list, vector* fault_point, REGION_s* region, bool report);
int QTP__check_region_edges_faces(LIST_s* fault_list, vector* fault_point, REGION_s* region, bool report);

// Appends the entity at the end of the fault list; a null list collects
// nothing.
void QTP__append_fault(LIST_s* fault_list, void* entity);

// The signs of the shells on the body's shell list: 1 positive (`*shell_out`
// the outer shell), 2 negative (the negative shell), 3 a fault, 0 a failure
// (the shell whose sign could not be had, reported "QTP_shell_sign failed"
// whatever `report` says). `*shell_out` is null first.
int QTP_check_shells(SHELL_s** shell_out, BODY_s* body, bool report);

// --- Regions (qtp_check_regions.cpp) ---

// Whether the body's regions are consistent: 1 positive, 2 negative (the
// exterior region in `*exterior_out`, null first), 3 a containment fault in
// a region, 4 inconsistent regions (the body listed), 5 a shell clash, 0 a
// failure. A solid body whose regions leave no exterior region is
// inconsistent.
int QTP_check_regions(LIST_s* fault_list, vector* fault_point, REGION_s** exterior_out, BODY_s* body, bool report);

// --- Shell contacts of general bodies (qtp_check_shell.cpp) ---

// Whether whatever of the shell meets one of its face components at a
// vertex (an edge, a face hung by a vertex loop) lies inside that
// component: 1 so; 2 not (the entity and the shell listed); 0 a containment
// test failed, or a loop, edge ring or vertex chain does not close (the
// entity listed, and reported when `report`). No traversal mark is left
// set or claimed.
int QTP_check_shell(LIST_s* fault_list, SHELL_s* shell, bool report);

// --- Geometry and the size box (qtp_check_geometry.cpp) ---

// Runs the geometry checker on every surface and curve the body, face or
// edge uses (a tolerant edge through its halfedges' curves), and on a
// part's own geometry; true when none is faulty. Each faulty node goes to
// `*entities` with its code in `*codes` (1 a fault, 2 degenerate, 3
// self-intersecting) and its position in `*points` (a list of three reals,
// or a null entry); the lists are made on first use and all three may be
// null together. `limit` 0: no limit, else stop after that many faults.
// `topology_flag` asks for the self-intersection tests of geometry that
// carries topology.
bool QTP_check_entity_geometry(LIST_s** entities, LIST_s** codes, LIST_s** points, node* entity, int limit,
                               bool topology_flag);

// Whether the body, face or edge lies in the size box (half the modelling
// size each way); the faces outside, or the edge, go to `*faults` (made on
// first use; null: not wanted). A face or edge whose box cannot be made
// counts as outside. `limit` 0: no limit, else a body's faces stop after
// that many faults. A body's faces go to the worker threads when workers
// are configured.
bool QTP_check_size_box(LIST_s** faults, node* entity, int limit);

// --- The checks of a received body before it is faceted (qtp_check_received.cpp) ---

// The first fault the checks found: the face, edge or vertex (`kind`
// "face", "edge", "vertex"; `node_id` its identifier in the file), the
// geometry at fault or the entity's own (may be null) and its node type,
// and either the geometry checker's fault code (`gch_fault`, non-zero) or
// the edge or face check's status with a short text.
struct QTP_received_fault {
    node* entity = nullptr;
    const char* kind = "";
    int node_id = 0;
    node* geometry = nullptr;
    int geometry_type = 0;
    int gch_fault = 0;
    int status = 0;
    const char* text = nullptr;
    int edge_id = 0;  // the edge a face's finding names ("an edge off the surface"), 0 when none
    // The edge whose gap the finding measured: the edge a face's finding
    // names, or the exact edge at fault whose curve misses its vertices;
    // null when none.
    EDGE_s* edge = nullptr;
    // How far it lies off: the largest distance of its sampled points from
    // the face's surface, or of its vertices from where its curve has them;
    // negative when it could not be measured.
    double gap = -1.0;
    // How much of the gap may be rounding of the coordinates it was
    // measured between (a few units in their last place; 0 when the gap
    // was not measured).
    double gap_rounding = 0.0;
    // The B-curve or B-surface under the geometry that the finding is about
    // (a swept surface's section), null when it is the geometry itself; what
    // it is to the geometry that holds it, and whether that is the geometry.
    node* under = nullptr;
    const char* under_role = nullptr;
    bool under_directly = false;
};

// The widest gap between an exact edge and its face's surface, or between
// its curve and its vertices, that a received part is healed of rather than
// refused for (1 micrometre): no mesh at any faceting tolerance the host
// offers, the finest 4 micrometres, can show it.
inline constexpr double QTP_received_healable_gap = 1e-6;
// Whether the fault's measured gap is at most `QTP_received_healable_gap`,
// the rounding of its measure given to it: a gap written as the bound is
// within it wherever the part lies. False when the gap was not measured.
bool QTP_received_gap_within_bound(const QTP_received_fault& fault);

// Whether the body may be faceted: its tolerances in proportion to it, its
// blend data sound, every surface and curve passing the geometry checker
// (self-intersection as the session's switch says), no face covering a
// surface where it meets itself, and every edge and face passing its own
// check. False at the first fault, described in `*fault` (may be null).
// Never unwinds; changes nothing the faceter reads.
bool QTP_check_received_body(BODY_s* body, QTP_received_fault* fault);
// Offered each measured gap of an exact edge the pass finds (an edge off a
// face's surface, an edge whose curve misses its vertices), as the fault
// that would be told; true takes it (the caller heals it) and the pass goes
// on past it to the end of the step that found it, where it stops unjudged
// beyond; false makes it the pass's fault.
using QTP_received_gap_taker = std::function<bool(const QTP_received_fault& gap)>;
// The check above with the measured gaps offered to `take` (an empty taker
// takes none): false when a gap was taken or a fault found, `*fault` then
// the fault (cleared when the pass stopped only for taken gaps). The gaps
// of a step are gathered in one pass, so that a body of many gaps is
// healed in a few passes.
bool QTP_check_received_body(BODY_s* body, QTP_received_fault* fault, const QTP_received_gap_taker& take);
// Told, as a received-body check runs on the calling thread, how much of it
// is done (0 to 1): its edges one each and its faces by their loops and
// halfedges, in steps of at least a 1000th and at its end. Null: nobody is
// told. The hook must not raise a kernel failure; it is for a caller that
// shows progress.
using QTP_received_check_hook = void (*)(double fraction, void* context);
void QTP_set_received_check_hook(QTP_received_check_hook hook, void* context);
// The received-body check's edge check of one edge: the edge check's status
// with fin curves compared (1 when the check could not decide); the edge is
// accepted on 0 and 1. An exact edge at 3 (its curve missing a vertex) is
// one the faceter can find itself (`QTP_received_edge_left_to_the_faceter`):
// the received-body check refuses it with the distance, for the caller to
// heal when that is at most `QTP_received_healable_gap`, and leaves it to the
// faceter only when the distance cannot be measured.
int QTP_received_edge_status(EDGE_s* e);
bool QTP_received_edge_left_to_the_faceter(const EDGE_s* e, int status);

// --- Sub-topology as arrays (qtp_identify_sub_topology.cpp) ---
//
// Each answers the number n of entries and, through its first argument, a
// new array of n pointers in temporary memory; with n 0 no array is made
// and the out argument keeps its value. A list that cannot be read whole
// into the array is a severe internal error (unwinds). No traversal mark
// is left set or claimed.

// The body's faces that have a surface, in the order of the face visitor.
int QTP_id_faces_of_body(FACE_s*** faces, BODY_s* body);
// The distinct edges of the faces (null entries passed over), in the order
// the halfedge visitor meets them, face by face.
int QTP_id_edges_of_faces(EDGE_s*** edges, int count, FACE_s* const* faces);
// The edges of the faces whose every face lies among them, each once.
int QTP_id_body_edges_of_faces(EDGE_s*** edges, int count, FACE_s* const* faces);
// The edges of a body (its edge visitor), or of each halfedge of a face or
// loop (an edge met twice stands twice; a halfedge without edge, a null
// entry); 0 for any other entity. These three give 0 edges, reported
// "$=node does not close" (mild), for a face or loop whose ring the walk
// gives up on, rather than a part.
int QTP_id_edges_of_entity(EDGE_s*** edges, node* entity);

// --- Order of curves about a point (qtp_order_geometry.cpp) ---
//
// The pieces leave a common point; each is ordered counterclockwise about
// the normal of a surface there. Angles are radians, lengths metres.

// The angular position of a point about the basis: half-width (the angle
// the tolerance disc subtends, or 2 pi), tolerance radius, sine and cosine,
// angle in [0, 2 pi), in-plane distance.
struct QTP_order_position {
    double half_width;
    double radius;
    double sine;
    double cosine;
    double angle;
    double distance;
};

// A piece's current point and parameter, its unit tangent along the
// piece's direction (null when unknown), its position, and whether it has
// reached its far end.
struct QTP_order_state {
    ::cvec point;
    vector tangent;
    QTP_order_position position;
    unsigned char ended;
};

// One piece leaving the common point: '+' leaves at end A and runs to end
// B, '-' the other way. Order state 0 undecided, 1 coincident with M, 2
// overlapping and unresolved; the end relation and earliest parameter are
// set when it is found coincident with M.
struct QTP_order_item {
    ::cvec end_a;
    ::cvec end_b;
    ::cvec* start;  // the bounded piece, for the inside-piece and middle tests
    ::cvec* end;
    char sense;
    double march_step;  // null until first needed
    int curve_type;
    unsigned char periodic;
    double period;
    double radius_a;
    double radius_b;
    double radius_default;
    QTP_order_state current;
    QTP_order_state snapshot;  // the last state kept as distinct
    int order_state;
    int end_relation;
    double earliest_parameter;
};

// The frame at the common point: X x Y is the normal, so angles grow
// counterclockwise about it.
struct QTP_order_basis {
    vector origin;
    double centre_tolerance;
    vector x_axis;
    vector y_axis;
    vector normal;
    double angle_offset;
};

// The minimum safe step r0, the current radius r and the basis.
struct QTP_order_params {
    double r0;
    double r;
    QTP_order_basis basis;
};

// A cyclic range of piece indices (first mod n to last mod n); -32764
// marks an unset entry.
struct QTP_order_pair {
    int first;
    int last;
};

// The answer of the ordering: (0, k) M lies after piece k; (1, k) M
// coincides with piece k; (4, -1) a piece leaves against the reference
// direction; (5, -1) failure.
struct QTP_order_answer {
    int result;
    int marker;
};

// A pair callback: how M stands to the pieces i and j (0 inside the sweep
// from i to j, 1 outside, 2 coincident with i, 3 with j, 4 with both, 6 and
// 7 unresolved, 8 undecided at this radius, 9 not stepped).
using QTP_order_pair_callback = int (*)(QTP_order_item& i, QTP_order_item& j, QTP_order_item& m,
                                        const QTP_order_params& params);

// Where M leaves the common point `at` among the pieces, counterclockwise
// about the surface normal there (clockwise for `sign` '-'). The pieces
// keep their last states, order states, end relations and earliest
// parameters. Warnings (class 5) when no marker is found, for a singular
// normal, and for a safe radius raised by an intersection curve's
// terminator beyond 0.001.
QTP_order_answer QTP__find_order_of_geometry(QTP_order_item* pieces, int count, QTP_order_item& m, svec* at,
                                             double centre_tolerance, char sign);

// The pair callbacks: stepping the three pieces outwards, and the last
// resort that marches M (the three current states put back afterwards).
int QTP__relation_to_pair(QTP_order_item& i, QTP_order_item& j, QTP_order_item& m, const QTP_order_params& params);
int QTP__relation_to_pair_M(QTP_order_item& i, QTP_order_item& j, QTP_order_item& m, const QTP_order_params& params);
// The bisection of the range: 0 M located in `*result`, 1 M not in the
// range, 2 undecided (`*result` the narrowest range known).
int QTP__search_pair(QTP_order_pair* result, QTP_order_pair range, QTP_order_item* pieces, int n, QTP_order_item& m,
                     const QTP_order_params& params, QTP_order_pair_callback callback);
// Two undecided halves of a range merged, wrapping round the list when
// the first half ends near its top and the second starts near its bottom.
QTP_order_pair QTP__merge_pairs(QTP_order_pair p1, QTP_order_pair p2, QTP_order_pair range, int n);
// The pair relation from two piece relations (0 distinct, 1 coincident
// and ended, 2 coincident or overlapping), not both 0.
int QTP__combine_relations(int relation_i, int relation_j);
// The counterclockwise angle from p to q in (0, 2 pi] (equal angles give 2
// pi), and the signed angle in (-pi, pi] (within the angular precision of
// -pi counts as pi).
double QTP__ccw_angle(const QTP_order_position& p, const QTP_order_position& q);
double QTP__signed_angle(const QTP_order_position& p, const QTP_order_position& q);
// 0 separated, 2 overlapping or too near the point to tell.
int QTP__positions_overlap(const QTP_order_position& p, const QTP_order_position& q, const QTP_order_params& params);

struct MAR_controls;
struct MAR_step;
// The external of the last resort's march: accept while the verdict is 6,
// 7 or 8, stop otherwise.
int QTP__march_step_test(MAR_controls* controls, MAR_step** ring, void* context);

// A spare set of four parallel work arrays kept beside the ordering (three
// of integers, one of doubles), with room for ten entries inside the record;
// nothing in the ordering reads them.
struct QTP_order_work {
    static constexpr int inner = 10;
    int inner_a[inner];
    int inner_b[inner];
    int inner_c[inner];
    double inner_d[inner];
    int* a = inner_a;
    int* b = inner_b;
    int* c = inner_c;
    double* d = inner_d;
    int capacity = inner;
    int count = 0;
};
// Enlarges all four arrays to `n` entries in temporary memory (the
// integers 0, 4 and 0, the doubles null) and resets the count; shrinks them
// back to the inner storage, freeing what was enlarged.
void QTP__order_work_enlarge(QTP_order_work& work, int n);
void QTP__order_work_shrink(QTP_order_work& work);

// Sets the inner growth factor 3.01^0.25 and clears the flag beside it (the
// module start); the factor, and the flag's reader.
void QTP__init_ordering();
double QTP__order_growth();
bool QTP__order_flag();

// --- Face pairs (qtp_check_ff.cpp) ---

// Whether two faces clash: whether their surfaces meet anywhere inside
// both faces but along the edges and at the vertices they share. 0 the
// check failed (an argument is not a face, reported "Bad face: ..." class
// 4; a surface intersection, an interval computation or a classification
// failed); 1 no clash; 2 a face of a wire body; 3 a face without surface;
// 4 the faces clash; 7 a contact fault (edges that touch or coincide but
// should not). The clash position goes into `fault_point` (null: not
// wanted). With `report` the detailed findings are reported; with
// `no_pretest` the tangency pre-test is skipped. Never unwinds of its own.
int QTP_check_face_face(vector* fault_point, FACE_s* face1, FACE_s* face2, bool report, bool no_pretest);

// How many face pairs the calling thread's face/face checks have handed to
// the surface intersector since the session started (for measurements).
long QTP__face_pairs_intersected();

// The point relaxed onto the surface (estimated, then relaxed in mode 1,
// then in mode 0), with its parameters; false when neither relaxation
// converged.
bool QTP__relax_onto_surface(svec* out, vector point, node* surface);

// --- Faces round an edge (qtp_faces_order.cpp) ---

// Whether the ring of a non-manifold edge lists its faces in their
// geometric order round it: 0 in order (or fewer than three faces), 1
// faces out of order ("Faces in wrong order around ...") or coincident
// ("Coincident faces around ..."), both reported with `report`; 2 the
// order could not be computed.
int QTP_check_faces_order(EDGE_s* edge, bool report);

// The geometric order round the piece of curve from `curve_start` to
// `curve_end` of the count faces: `order` receives the face indices by
// angle about the curve, `coincident[k]` whether position k cannot be told
// from position k + 1 (cyclically). `senses[j]` tells whether face j's
// halfedge runs along the edge ('+'); `tolerances[j]` is face j's. 0 strict
// order, 1 coincident neighbours, 2 faces that looked coincident although
// their surfaces are not, 3 failure.
int QTP_faces_order(int* order, bool* coincident, int count, FACE_s* const* faces, const bool* senses,
                    cvec* curve_start, cvec* curve_end, double edge_tolerance, const double* tolerances);

// --- Edge against face (qtp_check_edge_face.cpp) ---

// Whether the edge clashes with the face: 1 no; 2 its curve meets the face
// other than at the edge's own vertices lying on the face (the point in
// `fault_point`); 3 it lies in the face (its mid point there); 0 the
// intersection or the classification of a point failed. `fault_point` (null:
// not wanted) is the null vector unless set. With `report` the findings
// are reported; never unwinds of its own.
int QTP_check_edge_face(vector* fault_point, EDGE_s* edge, FACE_s* face, bool report);
