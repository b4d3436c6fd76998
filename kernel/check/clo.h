// CLO: cheap bounds on the distance between an axis-aligned box and another
// box, a curve or a surface (clo_box_distance.cpp).
//
// The bounds discard pieces of a search without evaluating geometry. Least
// distances are exact for two boxes and for lines, circles, planes,
// cylinders, spheres and tori in the placements described below; where no
// cheap bound is known the answer is the null double ("no bound"). Boxes are
// passed by value. A direction component below 1e-18 in magnitude counts as
// 0, and a direction is parallel to a coordinate axis when the squares of
// its other two components sum to at most the squared angular precision.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/maths/vec.h"

// Two boxes: the least and the greatest distance between their points.
double CLO_box_box_min_distance(box a, box b);
double CLO_box_box_max_distance(box a, box b);

// LINE and CIRCLE; the null double for every other curve.
double CLO_box_curve_min_distance(box b, node* curve);
// PLANE, CYLINDER, CONE, SPHERE and TORUS; the null double for others.
double CLO_box_surface_min_distance(box b, node* surface);
// No cheap upper bound is known: always the null double.
double CLO_box_curve_max_distance(box b, node* curve);
double CLO_box_surface_max_distance(box b, node* surface);

// The line through `root` along the unit `direction`. Least: exact for a
// line parallel to a coordinate axis, otherwise the distance from the box
// centre less half the diagonal (0 when negative). Greatest: exact for an
// axis-parallel line, otherwise the farthest corner from the line.
double CLO_box_line_min_distance(box b, vector root, vector direction);
double CLO_box_line_max_distance(box b, vector root, vector direction);
// Only for a circle whose unit normal is parallel to a coordinate axis;
// the null double otherwise.
double CLO_box_circle_min_distance(box b, vector centre, vector normal, double radius);
// The least distance from a corner to its nearest point of the cone, over
// the corners, when every corner has a single plain nearest point; the null
// double otherwise (a box about the apex, for instance).
double CLO_box_cone_min_distance(box b, node* cone);

// The point (u, v) and the rectangle u_range x v_range: least (0 inside)
// and greatest distance.
double CLO_rect_point_min_distance(double u, double v, interval u_range, interval v_range);
double CLO_rect_point_max_distance(double u, double v, interval u_range, interval v_range);

// ---------------------------------------------------------------------------
// Closest-point records, set-up and solutions (clo_typedef_utils.cpp)
//
// Callers describe the entities to measure in a `CLO_entity_set` and get
// back `CLO_result` records, each pairing the solution on the query side
// with the solution on an entity. Curve, surface, edge and face entries make
// their distance record (with its start estimate and search mode) on first
// use and keep it for later passes. Every record is a workspace block of
// the caller's temporary frame.
// ---------------------------------------------------------------------------

struct dis_curve_data;
struct dis_surface_data;
struct cvec;
struct svec;
struct POINT_s;
struct VERTEX_s;
struct EDGE_s;
struct FACE_s;
struct BODY_s;

// The caller's steering of a search. `upper_bound` is lowered to the best
// distance found; a solution nearer than `lower_bound` ends the search.
struct CLO_options {
    bool all_solutions;
    bool entity_first;
    double tolerance;
    double upper_bound;
    double lower_bound;
};

// Per-kind entries; a null first range or estimate value means none.
struct CLO_curve_data {
    node* curve;
    ::box box;
    double t_low;
    double t_high;
    vector estimate_point;
    double estimate_t;
    dis_curve_data* dis;
};

struct CLO_surface_data {
    node* surface;
    ::box box;
    double u_low;
    double u_high;
    double v_low;
    double v_high;
    vector estimate_point;
    double estimate_u;
    double estimate_v;
    dis_surface_data* dis;
};

struct CLO_edge_data {
    EDGE_s* edge;
    vector estimate_point;
    double estimate_t;
    dis_curve_data* dis;
};

struct CLO_face_data {
    FACE_s* face;
    vector estimate_point;
    double estimate_u;
    double estimate_v;
    dis_surface_data* dis;
};

// Twelve counts, then nine arrays in kind order. The sixth and eighth kinds
// are filled by no operation of this system and read by none.
struct CLO_entity_set {
    int total;
    int geometric;
    int topological;
    int n_points;
    int n_curves;
    int n_surfaces;
    int n_vertices;
    int n_edges;
    int n_kind_6;
    int n_faces;
    int n_kind_8;
    int n_bodies;
    POINT_s** points;
    CLO_curve_data** curves;
    CLO_surface_data** surfaces;
    VERTEX_s** vertices;
    CLO_edge_data** edges;
    void** kind_6;
    CLO_face_data** faces;
    void** kind_8;
    BODY_s** bodies;
};

// Solution kinds.
inline constexpr int CLO_point_kind = 0;
inline constexpr int CLO_curve_kind = 1;
inline constexpr int CLO_surface_kind = 2;

// Classification of a solution against a solid body.
inline constexpr int CLO_not_classified = 0;
inline constexpr int CLO_inside = 1;
inline constexpr int CLO_not_inside = 3;

// One side of a result: a point (`point`), or a cvec or svec it owns.
struct CLO_solution {
    int kind;
    vector point;
    cvec* curve_point;
    svec* surface_point;
    bool isolated;
    int inside;
    node* owner;
    node* sub_topology;
};

struct CLO_result {
    double distance;
    CLO_solution first;
    CLO_solution second;
    CLO_result* next;
    int reserved;
};

// The result list's header (caller's storage): `best` the smallest
// distance in the list.
struct CLO_results {
    double best;
    CLO_result* head;
    int reserved;
};

// Zeroes the counts and gives each array room for n pointers.
void CLO_make_entity_set(CLO_entity_set* set, int n);
// Appends the entity to the array of its kind, without estimates or
// ranges: 0, or 2 after "The supplied entity type is not supported"
// (class 2) for a node of another type.
int CLO_add_entity(CLO_entity_set* set, node* entity);
// Fills a set of exactly the one entity with its estimate point (null
// vector: none), parameters (t, or u and v; null: none) and range (t low,
// t high, or u low, u high, v low, v high; a null first value: none): 0; 1
// when a parameter lies off the curve or surface; 2 for an entity not
// supported. Each refusal is reported (class 2).
int CLO_set_up_single_entity(CLO_entity_set* set, node* entity, vector estimate, const double parameters[2],
                             const double range[4]);
// Whether t lies on the curve (within the angular precision of a bounded
// end), and (u, v) on the surface.
bool CLO__curve_parameter_ok(node* curve, double t);
bool CLO__surface_parameters_ok(node* surface, double u, double v);

// The entry's distance record, made on first use with its estimate and
// search mode.
dis_curve_data* CLO__curve_data_dis_data(CLO_curve_data* data, const CLO_options* options);
dis_surface_data* CLO__surface_data_dis_data(CLO_surface_data* data, const CLO_options* options);
dis_curve_data* CLO__edge_data_dis_data(CLO_edge_data* data, const CLO_options* options);
dis_surface_data* CLO__face_data_dis_data(CLO_face_data* data, const CLO_options* options);
// The start svec of a face entry in `out`, or null when it has none.
svec* CLO__face_data_estimate(svec* out, CLO_face_data* data);
// The nearest point to `point` of a 10 x 10 grid over the B-surface's
// natural parameter box, stopping at one within 100 `RES_linear`; false
// when no grid point evaluates.
bool get_est_avoiding_rel_tree(svec* out, vector point, node* surface);

// Fills the solution from a point (kind 0), cvec (1) or svec (2) at `data`,
// converted to suit its owner and sub-topology (see the messages that begin
// "Unexpected sub-topology type", class 2).
void CLO_write_solution(CLO_solution* solution, int kind, const void* data, bool isolated, int inside, node* owner,
                        node* sub_topology);
// A query-side point solution: isolated, `inside` 3, no owner.
void CLO_point_solution(CLO_solution* solution, vector point);
// The solution's parameters: nulls for a point, (t, null) for a curve
// point, (u, v) for a surface point, completed first when missing.
void CLO_solution_parameters(double out[2], CLO_solution* solution);

// ---------------------------------------------------------------------------
// Closest-point bounds and inside/outside classification (clo_utils.cpp)
//
// Bound answers: 0 go on (the upper bound possibly lowered), 2 nearer than
// `lower_bound`, 3 beyond `upper_bound`. An all-solutions search never
// prunes and never lowers a bound.
// ---------------------------------------------------------------------------

struct dis_data;

// The bound answer for one distance; lowers `upper_bound` to it on 0.
int CLO__consider_dist_bounds(CLO_options* options, double distance);
// Sets `*status` to 3 when the box lies beyond `upper_bound`, to 2 when all
// of it lies nearer than `lower_bound`; otherwise lowers `upper_bound` to
// the farthest point of the box. A null box changes nothing.
void CLO__consider_dist_to_box(CLO_options* options, int* status, vector point, const box& b);
// The same for the distances between two boxes.
void CLO__consider_boxes(CLO_options* options, int* status, const box& a, const box& b);
// Sets `inside` of a solution on a solid body from the outward normals at
// its point against `point`, the other side's point: 1 inside, 3 not.
void CLO_classify_solution(CLO_solution* solution, vector point);
// The point of a solution of any kind.
vector CLO__solution_pvec(const CLO_solution* solution);

// ---------------------------------------------------------------------------
// The search and its result list (clo_point_entity.cpp)
// ---------------------------------------------------------------------------

// Shared arithmetic of the closest-point files: differences with
// coordinates below 1e-18 taken as 0, coincidence within a tolerance,
// parallel directions (squared cross product at most the squared angular
// precision times the squared lengths), and the bound on walks round
// rings and vertex chains of received topology.
inline constexpr int CLO__ring_limit = 100000;
vector CLO__zero_tiny(vector v);
vector CLO__difference(vector a, vector b);
bool CLO__points_coincide(vector a, vector b, double tolerance);
bool CLO__parallel(vector a, vector b);

// Search status of `CLO_point_entity`.
inline constexpr int CLO_status_found = 0;
inline constexpr int CLO_status_lower_bound = 1;
inline constexpr int CLO_status_nothing = 2;
inline constexpr int CLO_status_failed = 3;

// Answers of the per-entity measuring routines.
inline constexpr int CLO_measured = 0;
inline constexpr int CLO_nothing_found = 1;
inline constexpr int CLO_nearer_than_lower = 2;
inline constexpr int CLO_beyond_upper = 3;
inline constexpr int CLO_measure_failed = 4;

// The nearest points of the set's entities to the query's point (or every
// local closest point), added to `results`; solutions on solid bodies are
// classified at the end. 0 found, 1 stopped nearer than `lower_bound`, 2
// nothing found, 3 failure (results so far stay, unclassified).
int CLO_point_entity(CLO_results* results, CLO_options* options, CLO_solution* query, CLO_entity_set* set);
// -1 for a single entity; else 2 with bodies, 1 with curves, edges,
// surfaces or faces, 0 with points and vertices only.
int CLO_max_pass(const CLO_entity_set* set);
// A result of the two solutions in the order `entity_first` asks.
void CLO_make_result(CLO_result* result, double distance, const CLO_solution* query, const CLO_solution* entity,
                     const CLO_options* options);
// Adds a result: all-solutions searches drop results that are no local
// minimum and keep one of two same solutions (the preferred); nearest-only
// searches replace the head.
void CLO_add_result(CLO_results* results, const CLO_result* result, const CLO_options* options);
// Links a copy in distance order and lowers `best`.
void CLO_insert_result(CLO_results* results, const CLO_result* result);
// Links the record in front of the first not nearer by more than 1e-11.
void CLO_insert_in_order(CLO_result** head, CLO_result* result);
// Overwrites the record at the index (0 the head) and resets `best`.
void CLO_replace_result(CLO_results* results, const CLO_result* result, int index);
// Frees every record: `best` ten times the modelling size, no records.
void CLO_reset_results(CLO_results* results);
void CLO_free_results(CLO_result* head);
// The record of least distance (the earliest among equals), or null.
CLO_result* CLO_nearest_result(const CLO_results* results);
int CLO_count_results(const CLO_results* results);
// Whether two results have the same distance, owners and points within
// the larger of 1.2644e-7 and the options' tolerance.
bool CLO_same_solution(const CLO_result* a, const CLO_result* b, const CLO_options* options);
// The one of the two whose sub-topologies cover the other's on both sides
// (a first), or null.
const CLO_result* CLO_preferred_result(const CLO_result* a, const CLO_result* b);
// Ranks none < FACE < EDGE < VERTEX: whether x ranks at least as y.
bool CLO_sub_topology_covers(node* x, node* y);
// Whether the result is a local minimum of the distance at the boundary
// entities its solutions lie on.
bool CLO_result_is_minimum(const CLO_result* result);
bool CLO_minimum_at_sub_topology(const CLO_solution* solution, const CLO_solution* other);
// The unit direction in the face's surface leaving the face across the
// edge at the point; the null vector when it cannot be made.
vector CLO_face_outward_at_edge(FACE_s* face, EDGE_s* edge, vector point);
// The unit tangent of the edge leaving its body at the vertex, away from
// the edge; the null vector when none.
vector CLO_edge_outward_at_vertex(EDGE_s* edge, VERTEX_s* vertex);
// Classifies each side of the result against the other's point.
void CLO_classify_results(CLO_result* result);
// A solution from one side (`side`, 0 or 1) of a distance record, with its
// owner and sub-topology; `RES_linear` is moved for the moment to the
// edge's tolerance to find a cvec on an edge of a body.
void CLO_solution_from_dis_data(CLO_solution* solution, const dis_data* record, int side, vector point, node* owner,
                                node* sub_topology);

// ---------------------------------------------------------------------------
// Measuring one entity (clo_point_geometry.cpp, clo_point_edge.cpp,
// clo_point_face.cpp, clo_point_body.cpp, clo_pt_entity_all_exts.cpp)
//
// Each routine answers 0 measured, 1 nothing found, 2 nearer than
// `lower_bound`, 3 beyond `upper_bound`, 4 failure, and measures in the
// passes its kind is given: a single entity in pass -1 covers them all.
// ---------------------------------------------------------------------------

int CLO__point_curve(CLO_results* results, CLO_solution* query, CLO_curve_data* data, CLO_options* options, int pass);
int CLO__point_surface(CLO_results* results, CLO_solution* query, CLO_surface_data* data, CLO_options* options,
                       int pass);
int CLO__point_edge(CLO_results* results, CLO_solution* query, CLO_edge_data* data, CLO_options* options, int pass);
int CLO__point_face(CLO_results* results, CLO_solution* query, CLO_face_data* data, CLO_options* options, int pass);
int CLO__point_body(CLO_results* results, CLO_solution* query, BODY_s* body, CLO_options* options, int pass);
int CLO__point_face_no_estimate(CLO_results* results, CLO_solution* query, CLO_face_data* data, CLO_options* options,
                                int pass);
int CLO__point_face_with_estimate(CLO_results* results, CLO_solution* query, CLO_face_data* data,
                                  CLO_options* options, int pass);
// The closest points of the face's surface that lie on the face, recorded
// with `owner` (the face, or the body being measured).
int CLO__point_surface_of_face(CLO_results* results, CLO_solution* query, CLO_face_data* data, CLO_options* options,
                               node* owner, int pass);
// The vertex as a solution on the edge (at the vertex's point).
int CLO__vertex_of_edge(CLO_results* results, CLO_options* options, CLO_solution* query, VERTEX_s* vertex,
                        EDGE_s* edge);
// The vertices of a body (each once), a face (once per fin) or an edge
// (both ends) in a new temporary array; gives the count (0: no array).
int CLO__collect_vertices(VERTEX_s*** out, node* entity);

// What travels through the vertex, face and edge visits of a body or face.
struct CLO_visit_state {
    int* answer;
    CLO_results* results;
    node* owner;
    CLO_solution* query;
    CLO_options* options;
    int pass;
    svec* estimate;             // the face's estimate, for edges measured from it
    double estimate_distance;   // the nearest found from the estimate; null at first
};

// Whether an answer ends the routine that got it (the stop test).
bool CLO__answer_stops(int answer, const CLO_options* options, const CLO_results* results);
// Maps a distance-module answer that is not 0: 1 to 3, 2 to 1, any other
// to 4 after "DIS failed => CLO__internal_failure" (class 2).
int CLO__map_dis_failure(int dis_answer, const char* file_label, const char* routine);
// Records one distance-module solution through the bounds: the answer of
// `CLO__consider_dist_bounds`.
int CLO__record_dis_solution(CLO_results* results, CLO_solution* query, const dis_data* record, node* owner,
                             node* sub_topology, CLO_options* options);
// Writes a point found on the edge's curve for a body or face owner (the
// sub-topology the vertex at the point, or the edge) and adds it through
// the bounds; the bound answer, or -1 when the owner is of another type.
int CLO__record_edge_solution(CLO_visit_state* state, const cvec* point, EDGE_s* edge, double distance,
                              const char* file_label, const char* routine);
// Moves the bounded curve onto a flipped copy of its curve, its ends
// exchanged, so that it runs the other way.
void CLO__flip_bounded_curve(cvec* start, cvec* end);
// Visitors: a vertex; the vertex of a fin; the edge of a fin; an edge
// without fin (answers 2 stop the visit).
int CLO__process_vertex_ext(node* vertex, void* state);
int CLO__process_fin_vertex_ext(node* fin, void* state);
int CLO__process_fin_edge_ext(node* fin, void* state);
int CLO__process_edge_ext(node* edge, void* state);
