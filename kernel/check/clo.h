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
