// FCT: the faceting core: its control record, its work lists of facet
// tables and the entries that make those lists.
//
// The records are the ones the facet interface (kernel/interface/gmu_facet.cpp
// and gmu_facet_tables.cpp) fills and reads.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/data/lis.h"
#include "kernel/base/err.h"
#include "kernel/maths/vec.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <type_traits>
#include <unordered_map>
#include <vector>

struct svec;

struct GM_facet_view_record;

// The control record of one faceting run. The facet interface fills the
// fields below, in this order, and sets no other; the faceting core reads
// them (`REN_default_facet_angles` alone gives unset angles their default).
// Distances are metres, angles radians.
struct FCT_control {
    bool no_net_refinement = false;            // match 20520 or 20523: no crimping or coarse-edge refinement
    bool convex_facets = false;                // shape 20502
    bool holes_allowed = false;                // shape 20500
    bool want_normals = false;                 // vertex normals wanted
    bool want_edge_tags = false;               // edge tags wanted
    bool surface_tolerances_set = false;       // surface group
    double surface_distance_tolerance = 0.0;   // largest distance of a facet from its surface
    double surface_angle_tolerance = 0.0;
    bool edge_tolerances_set = false;          // edge group
    double edge_chord_tolerance = 0.0;
    double edge_max_chord = 0.0;
    double edge_max_angle = 0.0;
    bool max_sides_set = true;                 // always true
    int max_sides = 3;                         // at least 3
    double max_facet_width = 0.0;              // 0: not given
    bool facet_flatness_set = false;           // flatness group, read by triangulation
    double facet_flatness_distance = 0.0;
    double facet_flatness_ratio = 0.0;
    bool shell_threads = false;                // match 20522: shells faceted with shared threads
    bool want_strips = false;                  // graphical strips (rendering only)
    int max_strip_facets = 0;
    bool cull_by_view = false;                 // view_test 20561
    bool min_width_set = false;
    double min_facet_width = 0.0;
    bool want_parameters = false;
    bool view_callbacks_set = false;           // view-dependent refinement
    GM_facet_view_record* view_callbacks = nullptr;
    bool want_derivatives = false;
    int derivative_level = 0;                  // 0 none, 1 first, 2 first and second
    bool refine_for_curve_trim = false;        // match 20523
};

// Number of facet tables, one list each.
inline constexpr int FCT_n_tables = 16;

// One merge candidate: a point index and the point. 32 bytes, the position
// at the record's second 8 bytes.
struct FCT_merge_candidate {
    int point;
    double position[3];
};
static_assert(sizeof(FCT_merge_candidate) == 32 && offsetof(FCT_merge_candidate, position) == 8,
              "a merge candidate is 32 bytes with its position at byte 8");

// The work record the facet interface reads after a faceting run: the
// counts, one list per chosen table (null when not chosen), and the
// auxiliary lists:
//  - open_fins: integer list of triples (fin, first point, second point) of
//    the fins whose neighbour is open; made with table 1;
//  - point_identities: integer list of pairs of point indices known to be
//    one point; made with table 1;
//  - merge_candidates: list of 32-byte FCT_merge_candidate entries, one per
//    point; made with table 6;
//  - body_marks: integer list, after each body the number of merge
//    candidates reached; made with table 6.
// Tables 0 to 5 and 11 to 15 are integer lists, 6 to 10 real lists.
struct FCT_work_lists {
    int n_facets = 0;
    int n_fins = 0;
    int n_data = 0;
    LIST_s* tables[FCT_n_tables] = {};
    LIST_s* open_fins = nullptr;
    LIST_s* point_identities = nullptr;
    LIST_s* merge_candidates = nullptr;
    LIST_s* body_marks = nullptr;
};

// Sets the counts to 0 and makes, in temporary memory, the work list of
// each table whose flag (16, 0 or 1) is set, with the auxiliary lists of
// tables 1 and 6.
void FCT_init_output_tables(const int flags[FCT_n_tables]);

// The work record of the last faceting run of the calling thread.
FCT_work_lists* FCT_ask_output_tables();

// ===========================================================================
// Facet nets, threads and knots
// ===========================================================================
// The faceter's working records. Every one is a zeroed workspace block of
// the current temporary frame (`DS_alloc`), never saved; single records go
// with `DS_free`, whole stages by clearing between a pair of temporary marks
// that the net or thread keeps. A null real, vector, interval or box holds
// NULL_DOUBLE in its first double. A net lives in its surface's parameter
// space; a thread is shared by the nets of every face its edge bounds.


struct fct_net;
struct fct_facet;
struct fct_loop;
struct fct_halfedge;
struct fct_vertex;
struct fct_thread;
struct fct_knot;

// Kinds of net.
enum fct_su_type : int {
    FCT_net_su_unset = 0,
    FCT_net_su_swept = 1,
    FCT_net_su_spun = 2,
    FCT_net_su_cells = 3,
    FCT_net_su_simple = 4,
    FCT_net_su_blend = 5,
    FCT_net_su_tree = 6,
};

// Where a point lies against a facet, a line or a net.
enum fct_where : int {
    FCT_inside_facet = 0,
    FCT_on_edge = 1,
    FCT_at_vertex = 2,
    FCT_outside_facet = 3,
};

// Stage state of a facet: new facets are amber, the exterior facet black,
// facets ready for output green, facets to triangulate first purple.
enum fct_colour : int {
    FCT_black = 0,
    FCT_red = 1,
    FCT_amber = 2,
    FCT_green = 3,
    FCT_purple = 4,
    FCT_moonlight = 5,
    FCT_twilight = 6,
    FCT_sunlight = 7,
};

// Thread kinds.
inline constexpr int FCT_thread_edge = 0;
inline constexpr int FCT_thread_spike = 1;
inline constexpr int FCT_thread_null = 2;

// Whether an edge runs along a constant-parameter line of a net's surface.
inline constexpr int FCT_neither_parm = 0;
inline constexpr int FCT_first_parm = 1;   // constant u
inline constexpr int FCT_second_parm = 2;  // constant v

// Ephemeral kinds that hang faceter records on model nodes.
inline constexpr int FCT_thread_eph = 42;   // EDGE: its fct_thread
inline constexpr int FCT_net_eph = 43;      // FACE: its fct_net
inline constexpr int FCT_vertex_list = 86;  // net vertex: triangulation's list
inline constexpr int FCT_loop_data = 88;    // LOOP: its fct_loop_data
inline constexpr int FCT_ignore_loop = 93;  // LOOP: its halfedges need no thread

// Second derivatives of a facet vertex.
struct fct_derivs {
    vector Puu, Puv, Pvv;
};

// A surface evaluation at one parameter pair. `singular` is 'X' at a regular
// point, 'u' where u is free (`Pu` unused, u never moved by a period), 'v'
// likewise. `u_scale`, `v_scale` are the lengths of `Pu`, `Pv`, null until
// first asked for.
struct fct_fvec {
    vector pvec;
    double u, v;
    double u_scale, v_scale;
    vector Pu, Pv;
    char singular;
    vector normal;
    fct_derivs* derivs;
};

// An fvec with every double null, 'X' and no second derivatives.
fct_fvec FCT_null_fvec();

// Output indices of a vertex written to the facet tables (negative: no row).
struct fct_vertex_indices {
    int vertex_index, point_index, normal_index, param_index;
};

// A vertex of a net; it begins with its evaluation.
struct fct_vertex {
    fct_fvec fvec;
    fct_vertex_indices* indices;
    bool imprinted;
};

// One side of a net edge. It runs from the `vertex` of its `backward` to its
// own `vertex`; `other` is the side in the neighbouring facet.
struct fct_halfedge {
    fct_loop* loop;
    fct_halfedge* backward;
    fct_halfedge* forward;
    fct_halfedge* other;
    fct_vertex* vertex;
    fct_knot* knot;
    int fin_index;
    bool unproc_sil;
};

// A ring of halfedges bounding a facet; the facet's first loop is its outer
// boundary, later loops are holes.
struct fct_loop {
    fct_facet* facet;
    fct_loop* next;
    fct_loop* prev;
    fct_halfedge* halfedge;
};

// A polygonal facet in parameter space with its caches (null until asked).
struct fct_facet {
    fct_net* net;
    fct_facet* next;
    fct_facet* prev;
    fct_loop* loop;
    fct_colour colour;
    vector normal;
    vector centroid;
    interval p_box[2];
    bool may_be_coarse;
    bool imprinted;
    double maximum_cosine;
};

// The most steps a walk round one ring of a net takes: a broken ring ends
// the walk instead of hanging it.
inline constexpr int FCT_ring_step_cap = 1 << 24;

// The lesser and the greater of two numbers, a NaN passed over for the
// other as std::fmin and std::fmax do, without their library calls. Of two
// zeros the first is given: the box tests that use them add the answer to a
// sum begun at +0, square it or take it of magnitudes, where a zero's sign
// is lost.
inline double FCT_lesser(double a, double b) { return b < a || a != a ? b : a; }
inline double FCT_greater(double a, double b) { return b > a || a != a ? b : a; }

// Visits every halfedge of every loop of `facet` in loop order. Each
// halfedge's successor is read before its visit, so that a visit may unlink
// the halfedge it is given. A visit that answers a value stops the walk by
// answering true.
template <class Visit>
void FCT_each_halfedge(fct_facet* facet, Visit&& visit)
{
    for (fct_loop* loop = facet->loop; loop != nullptr; loop = loop->next) {
        fct_halfedge* const first = loop->halfedge;
        if (first == nullptr) continue;
        fct_halfedge* h = first;
        int steps = 0;
        do {
            fct_halfedge* const next = h->forward;
            if constexpr (std::is_void_v<decltype(visit(h))>) {
                visit(h);
            } else {
                if (visit(h)) return;
            }
            h = next;
        } while (h != nullptr && h != first && ++steps < FCT_ring_step_cap);
    }
}

// Visits each halfedge of a model face's loops in order, as
// `FCT_each_halfedge` visits a facet's; answers whether a visit stopped the
// walk. Loops and rings are walked at most `FCT_ring_step_cap` steps.
template <class Visit>
bool FCT_each_model_halfedge(node* face, Visit&& visit)
{
    int loops = 0;
    for (LOOP_s* loop = reinterpret_cast<FACE_s*>(face)->loop; loop != nullptr && ++loops < FCT_ring_step_cap;
         loop = loop->next) {
        HALFEDGE_s* const first = loop->halfedge;
        HALFEDGE_s* he = first;
        int steps = 0;
        while (he != nullptr && ++steps < FCT_ring_step_cap) {
            HALFEDGE_s* const next = he->forward;
            if constexpr (std::is_void_v<decltype(visit(he))>) {
                visit(he);
            } else {
                if (visit(he)) return true;
            }
            he = next;
            if (he == first) break;
        }
    }
    return false;
}

// The facet net of one face (the owner of its `FCT_net_eph`) or one surface.
struct fct_net {
    bool refined;
    node* surface;
    double su_error;
    char sense;
    double u_period, v_period;
    interval uu, vv;
    interval closed_uu, closed_vv;
    fct_su_type su_type;
    void* su_data;
    fct_facet* facet;
    node* net_start_mark;
    node* net_end_mark;
    node* facet_start_mark;
    node* facet_end_mark;
    node* tri_start_mark;
    node* tri_end_mark;
    int neighbours;
    int total_neighbours;
    bool temporary_knots;
    void* rectangle_data;
    node* trim_start_mark;
    node* trim_end_mark;
    bool purple_facets;
    bool refine_threads;
    bool easy_face;
};

// Whether parameter direction d (0: u, 1: v) of a net has a period or a
// closed range, across which its parameters are aligned.
inline bool FCT_net_wraps(const fct_net* net, int d)
{
    const double period = d == 0 ? net->u_period : net->v_period;
    return (period != NULL_DOUBLE && period != 0.0) || !interval_is_null(d == 0 ? net->closed_uu : net->closed_vv);
}

// A net that wraps in neither direction: aligning and centring its
// parameters leave them as they are.
inline bool FCT_net_is_plain(const fct_net* net) { return !FCT_net_wraps(net, 0) && !FCT_net_wraps(net, 1); }

// One fin of a thread: a model halfedge of the edge that lies in a loop.
struct fct_fin {
    fct_net* net;
    node* halfedge;
    interval p_box[2];
    double min_u_scale, min_v_scale;
    int const_parm;
    bool same_sense;
};

// The polyline of knots along one model edge (or a spike); `fin_count`
// entries follow, room for at least one.
struct fct_thread {
    fct_knot* first_knot;
    fct_knot* last_knot;
    double max_ctol;
    node* vx_start_mark;
    node* vx_end_mark;
    int n_knots;
    int type;
    fct_thread* forward_spike;
    fct_thread* backward_spike;
    int fin_count;
    fct_fin fins[1];
};

// A knot's evaluation in one fin's net, with where it lies there and the net
// element it lies at (halfedge on an edge, a halfedge ending at it at a
// vertex, the facet inside one).
struct fct_knot_eval {
    fct_fvec fvec;
    fct_where where;
    void* what;
};

// A point of a thread: one evaluation per fin entry of the thread.
struct fct_knot {
    fct_thread* thread;
    fct_knot* next;
    fct_knot* prev;
    double t;
    double ctol;
    int point_index;
    bool permanent;
    fct_knot_eval evals[1];
};

// A segment in a net's parameter space; the owners are the elements the
// ends belong to, reported by the queries when a result falls on an end.
struct fct_line {
    fct_fvec* start;
    void* start_owner;
    fct_fvec* end;
    void* end_owner;
};

// Where two lines meet: the point, then for each line where and at what.
struct fct_x_locn {
    fct_fvec fvec;
    fct_where a_where;
    void* a_what;
    fct_where b_where;
    void* b_what;
};

// Per model LOOP data, the loop's `FCT_loop_data` ephemeral.
struct fct_loop_data {
    bool refine_threads;
    double scale;
};

// Bytes of a thread with room for n fin entries (at least one), and of a knot
// with room for n evaluations.
inline int FCT_thread_size(int n)
{
    return static_cast<int>(offsetof(fct_thread, fins) + sizeof(fct_fin) * (n < 1 ? 1 : n));
}
inline int FCT_knot_size(int n)
{
    return static_cast<int>(offsetof(fct_knot, evals) + sizeof(fct_knot_eval) * (n < 1 ? 1 : n));
}

// ---------------------------------------------------------------------------
// Records and debug printers (fct_records.cpp)
// ---------------------------------------------------------------------------

// A blank net: no surface, kind unset, no facets, no marks, sense '+',
// periods and closed ranges null, `refine_threads` true. Attached to nothing.
fct_net* FCT_new_net();

// Registers the `$fct_...` print escapes of the records; the faceter's start
// calls it only when diagnostic output is on.
void FCT_register_print_escapes();

// The printed names of the enumerations ("bad" out of range).
const char* FCT_su_type_name(int su_type);
const char* FCT_where_name(int where);
const char* FCT_colour_name(int colour);

// ---------------------------------------------------------------------------
// Net Euler operations (fct_euler_ops.cpp)
// ---------------------------------------------------------------------------
// Every change of a net goes through these. They check nothing: the caller
// passes halfedges and facets of one net in the roles stated. They keep the
// rings closed, twins paired, head vertices shared, a facet's first loop its
// outer boundary, and clear the caches of every facet whose boundary changes.
// `pspace` chooses the parameter-space (true) or model-space orientation
// tests where a ring is split.

// A new amber facet without loops, pushed at the head of the net's list.
fct_facet* FCT_make_facet(fct_net* net);
// A new empty loop of the facet, linked second (first when it has none).
fct_loop* FCT_make_loop(fct_facet* facet);
// A new halfedge of the loop with these links; each given neighbour is linked
// back to it and the loop takes it as `halfedge` when it has none.
fct_halfedge* FCT_make_halfedge(fct_loop* loop, fct_halfedge* forward, fct_halfedge* backward,
                                fct_halfedge* other, fct_vertex* vertex);
// A new vertex holding a copy of the whole evaluation.
fct_vertex* FCT_make_vertex(const fct_fvec* fvec);
// A facet with one loop of n sides; side i twins `halfedges[i]` when given,
// vertices are shared with the given halfedges or made from `fvecs` in turn.
fct_facet* FCT_make_polygon_facet(fct_net* net, int n, fct_halfedge* const* halfedges, const fct_fvec* fvecs);
// New loop data: `refine_threads` true, `scale` null.
fct_loop_data* FCT_make_loop_data();
// A thread for the edge with one fin entry per model halfedge in a loop,
// attached to the edge as `FCT_thread_eph`.
fct_thread* FCT_make_edge_thread(node* edge);

// A net edge inside the facet from the head of halfedge 1 to the head of
// halfedge 2; a given fvec makes a new vertex there (splitting the halfedge
// when given). Joins two rings or splits one (a new facet); with `splice`
// only exchanges successors. The new halfedge following halfedge 2, or none.
fct_halfedge* FCT_make_edge(fct_facet* facet, fct_halfedge* h1, const fct_fvec* f1, fct_halfedge* h2,
                            const fct_fvec* f2, bool pspace, bool splice);
// Removes the net edge of the halfedge (which has a twin), merging facets or
// splitting a ring; a merged-away facet is freed or kept black.
void FCT_kill_edge(fct_halfedge* h, bool pspace, bool free_facet);
// Splits the net edge at the vertex; the new first half (ends at the vertex).
// Facet caches are the caller's.
fct_halfedge* FCT_split_edge(fct_halfedge* h, fct_vertex* vertex);
// Splits the halfedge at a new vertex of the fvec and clears the caches.
fct_halfedge* FCT_make_vertex_on_edge(fct_facet* facet, fct_halfedge* h, const fct_fvec* fvec);
// Removes the head vertex of h, where exactly two net edges meet.
void FCT_kill_vertex(fct_facet* facet, fct_halfedge* h);
// Merges the head vertex of h into its start and removes the edge.
void FCT_collapse_edge(fct_halfedge* h);
// Removes a two-sided facet, making its outer neighbours twins.
void FCT_kill_digon(fct_facet* facet);
// Unlinks the facet from its net; frees it, or keeps it black.
void FCT_kill_facet(fct_facet* facet, bool free_it);
// Unlinks and frees the loop; its halfedges are untouched.
void FCT_kill_loop(fct_loop* loop);
// Moves the loop into the facet (linked second, or first).
void FCT_move_loop(fct_loop* loop, fct_facet* facet);
// Sets the facet's normal, centroid, parameter box and largest cosine null.
void FCT_clear_facet_caches(fct_facet* facet);
// Reverses every ring and toggles the net's sense; facet normals go null.
void FCT_reverse_net(fct_net* net);
// Twins every free halfedge in one new black exterior facet, one loop per
// border cycle; that facet, or none when nothing was free.
fct_facet* FCT_close_net(fct_net* net);
// Frees the face's net (or `net` when the face is none) with the temporaries
// between its mark pairs, clearing the thread fin entries that name it.
void FCT_free_net(node* face, fct_net* net);
// Detaches and frees the loop data of every loop of the face.
void FCT_free_loop_data(node* face);
// Frees a thread, its knots and its vertex-matching temporaries; none is
// ignored.
void FCT_free_thread(fct_thread* thread);

// ---------------------------------------------------------------------------
// Facet-vertex evaluation and facet geometry (fct_data_for_fvec.cpp)
// ---------------------------------------------------------------------------

// Evaluates the surface at (u, v) into `out` (second derivatives when the
// run asks for derivative level 2); the singular letter when asked for.
// The normal is the surface's natural one, whatever its sense; at an apex or
// pole it is the one the normal enquiry finds there, or null. False, with
// warnings, when the surface cannot be evaluated or has no normal at a
// regular point.
bool FCT_fvec_at_parms(fct_fvec* out, double u, double v, node* surface, bool want_letter);
// 'u' or 'v' at a singular point of the svec's surface (the free
// parameter), else 'X'.
char FCT_singular_letter(const svec* point);
// The `sense` field of a geometry node, '+' for a type without one.
char FCT__sense_of(const node* geometry);
// The normal and derivatives of order up to `order` for an output vertex:
// from its cache when possible, else by evaluating `face`'s surface, taking
// the free parameter at a singular point from a loop neighbour of `h`. The
// normal is the face's (reversed once for a '-' surface and once for a '-'
// face). Warns of a vertex that has drifted off the surface.
bool FCT__data_for_fvec(vector* normal, vector* derivs, int* error, fct_fvec* fvec, node* face, fct_halfedge* h,
                        int order, bool want_normal);
// The facet's unit normal (sum of the position cross products), cached.
vector FCT_facet_normal(fct_facet* facet);
// The mean of the facet's vertex positions, cached.
vector FCT_facet_centroid(fct_facet* facet);
// Largest minus smallest of normal . vertex position.
double FCT_facet_thickness(fct_facet* facet);
// Twice the largest distance of a vertex from the centroid's normal line.
double FCT_facet_width(fct_facet* facet);
// a . b > 0.
bool FCT_same_direction(const vector& a, const vector& b);
// A dot product of unit vectors as -1 (below -0.1), 0 (-0.1 to 0.1) or 1
// (above 0.1).
int FCT_dot_class(double dot);
// The largest cosine of the triangle's corners.
double FCT_triangle_max_cosine(const vector& p0, const vector& p1, const vector& p2);

// ---------------------------------------------------------------------------
// Parameter-space queries (fct_pspace_query.cpp)
// ---------------------------------------------------------------------------
// These rewrite the `u`, `v` (and fill the scales) of the evaluations they
// are given in place, choosing the period or closed-range end nearest to a
// partner; positions do not change. Distances are compared with `RES_linear`
// in a scaled parameter space where a unit is about a unit of model space.

// The facet's parameter box (u interval, then v), cached in `p_box`.
const interval* FCT_pspace_facet_box(fct_facet* facet);
// The box of the knots' evaluations for fin i from start to end, with the
// smallest scales; with `update_fin` the fin's box and scales grow.
const interval* FCT__pspace_ext_thread_box(interval box[2], double* u_scale, double* v_scale, fct_thread* thread,
                                           fct_knot* start, fct_knot* end, int fin, bool update_fin);
// The fin's cached box and smallest scales, computed on first use.
const interval* FCT__pspace_fin_box(interval box[2], double* u_scale, double* v_scale, fct_thread* thread, int fin);
// Whether the point lies on the line: 1 on edge (what: end owner), 2 at an
// end (what: its owner), 3 off it.
fct_where FCT__pspace_point_on_line(void** what, fct_fvec* point, fct_line* line, fct_net* net);
// How two lines meet: 0 not, 1 interior crossing (x[0] evaluated there), 2
// one end on the other line, 3 two contacts (or with `after_two` no crossing
// after them), 4 undecided (no length, or the crossing's evaluation failed).
int FCT__pspace_line_x_line(fct_x_locn x[2], fct_line* a, fct_line* b, fct_net* net, bool after_two);
// Whether the line O->T leaves O inside the corner from OA round to OB.
bool FCT__pspace_line_is_between(fct_fvec* o, fct_fvec* a, fct_fvec* t, fct_fvec* b, fct_net* net);

// ---------------------------------------------------------------------------
// Loop and point-in-facet queries (fct_pspace_query.cpp)
// ---------------------------------------------------------------------------

// The winding number of the loop about the point (anticlockwise on a '+'
// net).
int FCT__pspace_dizzy_of_loop(fct_fvec* point, fct_loop* loop);
// 0 the loop follows the net's orientation, 1 it runs against it, 2 it has
// no area (`fine` selects the smaller zero threshold).
int FCT__pspace_loop_is_exterior(fct_loop* loop, bool fine);
// 0 inside the facet (what: the facet) or 3 outside, leaving out one loop.
fct_where FCT__pspace_point_in_facet(void** what, fct_fvec* point, fct_facet* facet, fct_loop* left_out);
// The answers of `FCT__pspace_point_in_facet` (no loop left out) for n
// points of one facet asked in turn, into where[0..n-1]: the same answers
// and the same changes to the points and the facet's box, with the crossings
// of a one-loop facet of a plain net counted over the sides near each point.
void FCT__pspace_points_in_facet(fct_where* where, fct_fvec* const* points, int n, fct_facet* facet);
// As above with the holes ignored.
fct_where FCT__pspace_pt_in_facet_periph(void** what, fct_fvec* point, fct_facet* facet);
// Where the point lies in the net: 0 in a facet, 1 on a net edge (what: the
// halfedge), 2 at a vertex (what: a halfedge ending there), 3 nowhere. The
// facets beside the hint halfedge are tried first.
fct_where FCT__pspace_point_in_net(void** what, fct_fvec* point, fct_net* net, fct_halfedge* hint);
// As above with holes ignored in the inside test.
fct_where FCT__pspace_point_in_net_periph(void** what, fct_fvec* point, fct_net* net, fct_halfedge* hint);

// While a scope lives, the net searches above on its net (when the net is
// plain) try only the facets whose parameter boxes may hold the point, found
// through a grid over the boxes, in the order of the net's facet list: the
// answers, and what the search leaves in the net, are those of trying every
// facet. The net's facets are made, killed and have their caches cleared
// only through the Euler operations, which tell the search. Scopes nest.
struct fct_facet_search;
class FCT_facet_search_scope {
public:
    explicit FCT_facet_search_scope(fct_net* net);
    ~FCT_facet_search_scope();
    FCT_facet_search_scope(const FCT_facet_search_scope&) = delete;
    FCT_facet_search_scope& operator=(const FCT_facet_search_scope&) = delete;
    // The cells of the search's grid; 0 until a search lays it (the net is
    // then large enough).
    std::size_t grid_cells() const;
    // Whether the search holds an index of the facet's sides (see below).
    bool indexes_sides_of(const fct_facet* facet) const;

private:
    fct_facet_search* previous_;
    fct_facet_search* own_;
};
// What the Euler operations tell the search of the run, if any: a facet
// made (at the head of its net's list), killed, or its caches cleared.
void FCT__facet_search_made(fct_facet* facet);
void FCT__facet_search_killed(fct_facet* facet);
void FCT__facet_search_changed(fct_facet* facet);
// The search of a scope also keeps, for one large facet of its net at a
// time, an index of the sides the point-on-edge tests walk (the halfedges
// of its loops not paired within their loop), so that a point is tested
// only against the sides whose parameter boxes it may touch. Any change of
// the facet's rings forgets the index, but for the changes an Euler
// operation announces by a hold: while the hold lives, changes to the facet
// are not heard, and its release keeps the index only when the operation
// left every indexed side in place and added none but the sides it lists.
// Indexes held on any thread are counted, as the side trees are.
extern std::atomic<int> FCT__side_indexes_held;
void FCT__side_index_facet_forget(const fct_facet* facet);
inline void FCT__side_index_facet_changed(const fct_facet* facet)
{
    if (FCT__side_indexes_held.load(std::memory_order_relaxed) != 0) FCT__side_index_facet_forget(facet);
}
// True (and the index held) when the search of the run has an index of
// the facet.
bool FCT__side_index_hold(const fct_facet* facet);
// Ends the hold: with `kept` the index goes on, with the sides of `added`
// (a loop of the facet that had no side before the operation) added to it;
// the index is forgotten otherwise.
void FCT__side_index_release(const fct_facet* facet, bool kept, fct_loop* added);
// What the Euler operations tell the imprint of a face, if one runs: a
// facet made, killed, or its caches cleared (its rings may have changed).
// The imprints running on any thread are counted, so that a change made
// while none runs costs one load.
extern std::atomic<int> FCT__imprints_running;
void FCT__imprint_facet_forget(fct_facet* facet);
inline void FCT__imprint_facet_changed(fct_facet* facet)
{
    if (FCT__imprints_running.load(std::memory_order_relaxed) != 0) FCT__imprint_facet_forget(facet);
}

// ---------------------------------------------------------------------------
// Model-space queries (fct_fspace_query.cpp)
// ---------------------------------------------------------------------------
// Points and lines are compared after removing their components along a
// viewing direction (as a rule the facet's normal).

fct_where FCT__fspace_point_on_line(void** what, const vector& point, fct_line* line, const vector& view);
fct_where FCT__fspace_point_on_facet_line(void** what, const vector& point, fct_line* line, fct_facet* facet);
// Codes 0 to 3 as `FCT__pspace_line_x_line`; a crossing carries only its
// position.
int FCT__fspace_line_x_line(fct_x_locn x[2], fct_line* a, fct_line* b, fct_facet* facet);
// False when one segment lies wholly on one side of the other's line.
bool FCT__fspace_lines_may_cross(const vector& as, const vector& ae, const vector& bs, const vector& be,
                                 const vector& view);
// Whether the segment P->Q crosses a halfedge of the loop (the first one
// crossed goes to `out`); halfedges at the P and Q vertices are skipped.
bool FCT__fspace_line_x_loop(fct_halfedge** out, fct_vertex* pv, fct_vertex* qv, const vector& p, const vector& q,
                             fct_loop* loop, const vector& view);
// The halfedges of a facet's loops in walking order (the loops in turn, each
// from its first halfedge), kept in runs with boxes, so that the first one a
// segment crosses, as `FCT__fspace_line_x_loop` asked of each loop in turn
// finds it, is found without testing every halfedge. The index describes the
// facet as it was built: it must be cleared (or built again) before it is
// asked after any change of the facet's rings or of their vertices'
// positions.
class FCT_fspace_crossing_index {
public:
    // False (and the index empty) where a ring is broken or longer than a
    // walk takes, or a position is not finite: such a facet is walked.
    bool build(fct_facet* facet);
    void clear();
    bool built_for(const fct_facet* facet) const { return facet_ != nullptr && facet_ == facet; }
    // The first halfedge the segment P->Q crosses, as `FCT__fspace_line_x_loop`
    // gives it for the first loop it finds crossed, or none.
    fct_halfedge* first_crossing(fct_vertex* pv, fct_vertex* qv, const vector& p, const vector& q,
                                 const vector& view) const;

private:
    struct run_box {
        bool empty = true;
        vector low{}, high{};
    };
    static void widen(run_box& b, const vector& low, const vector& high);
    fct_facet* facet_ = nullptr;
    std::vector<fct_halfedge*> sides_;
    std::vector<run_box> boxes_;
    std::size_t first_run_ = 0;
    double magnitude_ = 0.0;  // the largest coordinate of a vertex, metres
};
// The halfedges of a facet's loops in walking order, as
// `FCT_fspace_crossing_index` holds them, kept through the joins of two of
// its loops by a new edge instead of being built again: a join takes the
// ring of one loop out of the order and puts it, from the halfedge after
// the joined one round to it, between the new edge's two halfedges after
// the joined halfedge of the loop kept. The order is a tree of the
// halfedges, each node with the box of the ends of the halfedges below it.
// Any other change of the facet's rings (an Euler operation on the facet
// that was not announced as a join) empties it; a thread holds at most one.
class FCT_facet_side_tree {
public:
    struct box {
        vector low, high;
    };
    FCT_facet_side_tree() = default;
    FCT_facet_side_tree(const FCT_facet_side_tree&) = delete;
    FCT_facet_side_tree& operator=(const FCT_facet_side_tree&) = delete;
    ~FCT_facet_side_tree() { clear(); }
    // False (and the tree empty) where a ring is broken or longer than a
    // walk takes, a position is not finite, or the thread holds another.
    bool build(fct_facet* facet);
    void clear();
    bool built_for(const fct_facet* facet) const { return facet_ != nullptr && facet_ == facet; }
    int size() const { return root_ < 0 ? 0 : nodes_[static_cast<std::size_t>(root_)].size; }
    // Announces that `FCT_make_edge(facet, h1, nullptr, h2, nullptr, ...)`
    // is about to join the loops of h1 and h2; `joined` follows it with the
    // halfedge it made. Anything else empties the tree.
    void joining(fct_halfedge* h1, fct_halfedge* h2);
    void joined(fct_halfedge* made);
    // The same for a cut of the facet's only ring between h1 and h2 into
    // two facets: the tree goes on with the half of more halfedges (that of
    // the new halfedge's twin, which stays in the facet, when they are
    // equal) and forgets the other.
    void cutting(fct_halfedge* h1, fct_halfedge* h2);
    void cut(fct_halfedge* made);
    // As `FCT_fspace_crossing_index::first_crossing`.
    fct_halfedge* first_crossing(fct_vertex* pv, fct_vertex* qv, const vector& p, const vector& q,
                                 const vector& view) const;
    // Visits the halfedges in walking order until a visit answers true,
    // passing over every node below one whose box `pass` answers true for.
    template <class Pass, class Visit>
    void each(Pass&& pass, Visit&& visit) const
    {
        visit_from(root_, pass, visit);
    }
    // Visits halfedges nearest first by a measure of each node's box that
    // is no more than that of any halfedge below it (`near` of the box),
    // until a visit answers true, `visits` have been made, or the nearest
    // box left measures at least `enough()`.
    template <class Near, class Visit, class Enough>
    void nearest_first(Near&& near, Visit&& visit, Enough&& enough, int visits) const
    {
        if (root_ < 0) return;
        std::vector<std::pair<double, int>> heap;
        const auto later = [](const std::pair<double, int>& a, const std::pair<double, int>& b) { return a.first > b.first; };
        heap.push_back({near(nodes_[static_cast<std::size_t>(root_)].all), root_});
        while (!heap.empty() && visits > 0) {
            std::pop_heap(heap.begin(), heap.end(), later);
            const auto [d, k] = heap.back();
            heap.pop_back();
            if (!(d < enough())) return;
            const item& it = nodes_[static_cast<std::size_t>(k)];
            --visits;
            if (visit(it.h)) return;
            for (const int c : {it.left, it.right}) {
                if (c < 0) continue;
                heap.push_back({near(nodes_[static_cast<std::size_t>(c)].all), c});
                std::push_heap(heap.begin(), heap.end(), later);
            }
        }
    }
    // The largest coordinate of a vertex, metres.
    double magnitude() const { return magnitude_; }
    // What the Euler operations tell the tree of the calling thread.
    static void facet_changed(const fct_facet* facet);
    // The sum from zero, in walking order, of the cross product of each
    // side's tail and head positions (the sum `FCT_facet_normal` takes), by
    // the calling thread's tree where it follows `facet`'s rings; false
    // elsewhere. The products are kept in walking order through joins, in
    // one array, which the sum runs along. A tree lives
    // only while a face's net is triangulated, which moves no vertex.
    static bool side_product_sum(const fct_facet* facet, vector* sum);
    // The products kept, in walking order; empty once a cut dropped them.
    const std::vector<vector>& side_products() const { return side_products_; }

private:
    struct item {
        int left = -1, right = -1, parent = -1;
        unsigned priority = 0;
        int size = 1;
        fct_halfedge* h = nullptr;
        box own{}, all{};
    };
    template <class Pass, class Visit>
    bool visit_from(int k, Pass& pass, Visit& visit) const
    {
        while (k >= 0) {
            const item& it = nodes_[static_cast<std::size_t>(k)];
            if (pass(it.all)) return false;
            if (visit_from(it.left, pass, visit)) return true;
            if (visit(it.h)) return true;
            k = it.right;
        }
        return false;
    }
    int add(fct_halfedge* h);
    void update(int k);
    int merge(int a, int b);
    void split(int t, int count, int* first, int* rest);
    int rank(int k) const;
    int node_of(const fct_halfedge* h) const;
    fct_facet* facet_ = nullptr;
    std::vector<item> nodes_;
    std::unordered_map<const fct_halfedge*, int> where_;
    int root_ = -1;
    unsigned seed_ = 0x9e3779b9u;
    double magnitude_ = 0.0;
    void forget(int t);
    // Each side's product in walking order (while `products_kept_`: a cut
    // drops them).
    std::vector<vector> side_products_;
    bool products_kept_ = false;
    void drop_products();
    // The join or cut announced: the halfedges it joins at (the loop kept
    // first), or those it cuts between.
    bool expecting_ = false;
    bool cutting_ = false;
    fct_halfedge* kept_at_ = nullptr;
    fct_halfedge* gone_at_ = nullptr;
    int gone_first_ = 0, gone_length_ = 0;
};
extern std::atomic<int> FCT__side_trees_held;
// Every change of a facet's rings is told here: to the side tree of the
// calling thread and to the side index of the run's search.
inline void FCT__side_tree_facet_changed(const fct_facet* facet)
{
    if (FCT__side_trees_held.load(std::memory_order_relaxed) != 0) FCT_facet_side_tree::facet_changed(facet);
    FCT__side_index_facet_changed(facet);
}
// The angle from OA to OB about the facet's normal, in [0, 2 pi).
double FCT__fspace_angle_at_vertex(const vector& o, const vector& a, const vector& b, fct_facet* facet);
bool FCT__fspace_line_is_between(const vector& o, const vector& a, const vector& t, const vector& b,
                                 fct_facet* facet);
int FCT__fspace_dizzy_of_loop(const vector& point, fct_loop* loop);
// 0, 1 or 2 as `FCT__pspace_loop_is_exterior`, about the facet's normal.
int FCT__fspace_loop_is_exterior(fct_loop* loop);
fct_where FCT__fspace_point_in_facet(void** what, const vector& point, fct_facet* facet, fct_loop* left_out);

// ---------------------------------------------------------------------------
// Knots of threads (fct_make_threads.cpp)
// ---------------------------------------------------------------------------

// A new knot after `after` (at the end when none), every evaluation null and
// "outside facet".
fct_knot* FCT_create_knot(fct_thread* thread, fct_knot* after);
// Unlinks and frees the knot.
void FCT_delete_knot(fct_knot* knot);
// Sets where the knot lies in fin i's net; an end knot hands the location on
// to the end knot of the neighbouring thread at that model vertex.
void FCT_set_knot_location(fct_knot* knot, int fin, fct_where where, void* what);
// Fin i of the knot back to "outside facet" with no element.
void FCT_reset_knot_location(fct_knot* knot, int fin);
void FCT__copy_location_to_adjacent_knot(fct_knot* knot, int fin, fct_where where, void* what);
// The end knot, and its fin index, of the thread met after `thread` going
// backward (forward) round the loop of the model halfedge; false when none.
bool FCT__adjacent_end_knot_backward(fct_knot** knot, int* fin, node* halfedge, fct_thread* thread);
bool FCT__adjacent_end_knot_forward(fct_knot** knot, int* fin, node* halfedge, fct_thread* thread);

// ---------------------------------------------------------------------------
// The run record (fct_run.cpp)
// ---------------------------------------------------------------------------

// One per kernel thread: the control record of the current call and the
// switches of the faceting stages.
struct FCT_run {
    FCT_control* control = nullptr;
    bool crimp = true;
    bool triangulate = true;
    bool imprint_on_net = false;
    bool local_triangulation = false;
    bool refine_by_angle = true;
    bool refine_coarse_edges = true;
    bool general_nets_only = false;
    bool go_output = true;
    bool table_output = false;
    bool match_vertices = true;
    bool const_parm_threads = false;
    bool tolerant_topology = false;
    LIST_s* face_list = nullptr;
    // Imprinting and triangulation of imprinted facets (fct_trim.cpp,
    // fct_triangulate.cpp): the net halfedge made by the last imprinted
    // chord, and the four cleaving settings fixed per net.
    fct_halfedge* imprint_hint = nullptr;
    // The facet search of the net being imprinted, none outside the imprint.
    fct_facet_search* facet_search = nullptr;
    // Set by the edge-deletion imprint when it had to remove a border edge
    // of the net: the net is too small for the chord.
    bool net_too_small = false;
    int tri_max_sides = 3;
    double tri_flatness_distance = 0.0;
    double tri_flatness_ratio = 0.0;
    double tri_crease_cosine = 0.0;
};

// The calling kernel thread's run record.
FCT_run* FCT_run_data();
// Sets the calling thread's run record to its defaults.
void FCT_init_run();
// Copies record 0 over the records of the worker threads.
void FCT_copy_run_to_threads();

// ---------------------------------------------------------------------------
// Geometry utilities (fct_geom_utl.cpp)
// ---------------------------------------------------------------------------

// Sets the knot's t and chord tolerance and its position in every fin's
// evaluation; the knot.
fct_knot* FCT_set_knot(fct_knot* knot, const vector& position, double t, double ctol);
// Gives an fvec without parameters those of its position relaxed onto the
// surface; false when that fails or lands `largest` (unless null) or more
// away. An fvec with `u` is left alone (true).
bool FCT_parameterise_fvec(fct_fvec* fvec, node* surface, double largest);
// Per direction: the period (null unless periodic) and the natural range
// when the surface closes up without being periodic (else null).
void FCT_surface_periods(interval* closed_uu, interval* closed_vv, double* u_period, double* v_period,
                         node* surface);
// The parameter moved by whole periods into [start, start + period); null
// period: unchanged.
double FCT_parm_into_period(double* parm, double start, double period);
// Whether the value has no periodic image in [low, high]: then the nearer
// window end is written to `out` and the answer is true.
bool FCT_parm_into_window(double value, double low, double high, double period, double* out);

// ---------------------------------------------------------------------------
// Face and shell roads, net making and output (later stages)
// ---------------------------------------------------------------------------

struct REN_facet_entry;
struct REN_view_record;

// Facets one face under the transform (fct_facet_face.cpp); `alone` lets an
// easy face be written whole.
void FCT_facet_face(node* face, node* transform, int index, const REN_view_record* view, bool alone);
// Facets one face alone for the mass-property module; its net or none.
fct_net* FCT__facet_face_for_mas(node* face);
// Facets a shell with threads shared between its faces.
void FCT_facet_shell_with_threads(node* shell, node* transform, int index);
// Facets a set of faces of one body with shared threads.
void FCT_facet_face_set_with_threads(REN_facet_entry* faces, node* transform);
// Attaches a blank net to a face that has none (fct_make_net.cpp).
fct_net* FCT_ensure_net(node* face);
// Makes the net of a bare surface over a parameter box; true on success.
bool FCT__make_surface_net(fct_net** net, node* surface, interval u, interval v);
// Makes the initial facets of a net (fct_make_facets.cpp); true on success.
bool FCT__make_surface_facets(fct_net* net);
// Marks the end of a body in the output tables (fct_tab.cpp).
void FCT_tab_mark_body();
// The box of a body's or face's graphical segment under the transform
// (fct_output_facets.cpp).
void FCT_box_for_segment(box* out, node* entity, node* transform);

struct cvec;
struct bounded_curve;

// The edge's bounded curve oriented along the edge into (start, end): a
// reversed copy when the curve runs against the edge (`copied`, owned by
// the caller). `ring` tells a closed edge alone in its loop. False, with a
// severe report, when the edge has no curve.
bool FCT__b_curve_of_edge(bool* copied, bool* ring, cvec* start, cvec* end, node* edge);
// Whether the edge is coarse against its face's surface: always on the
// analytic, swept and spun kinds, else when ten times the curve's global
// scale exceeds the surface's scale.
bool FCT_edge_coarse_for_surface(node* face, node* edge);
// The bounded curve of a strand of a thread between two of its knots, on
// the curve of the thread's edge (ends relaxed onto it where a spike leaves
// the thread). When the edge runs against its curve the bounded curve lies
// on a reversed copy (`copied`, owned by the caller). A null bounded curve,
// with a report, when the edge has no curve.
bounded_curve FCT__b_curve_of_strand(bool* copied, cvec* start, cvec* end, fct_knot* first, fct_knot* last);
// Puts the knot's evaluation for fin `index` onto the curve of that fin's
// halfedge in its face's parameter space (a tolerant edge's own curve),
// parameters pulled into the net's window, the surface evaluated again when
// they moved or were missing. False when the point could not be put on the
// curve; true otherwise, also when the evaluation again failed (the
// evaluation then holds the curve point and the new parameters).
bool FCT_fvec_on_strand(fct_knot* knot, int index);
// The facet vertex of a curve point on the surface; a tolerant edge's
// parameters are pulled into its face's net window.
bool FCT_fvec_of_cvec(fct_fvec* out, const cvec* point, node* surface, bool want_letter, node* halfedge);
// Re-evaluates an fvec from its position: parameters by relaxation (within
// `largest` unless null), the window step for a tolerant edge, then the
// surface.
bool FCT_refit_fvec(fct_fvec* fvec, node* surface, node* halfedge, double largest, bool want_letter);

// ===========================================================================
// Face and shell roads, facet output and the output tables
// ===========================================================================
// (fct_facet_face.cpp, fct_output_facets.cpp, fct_tab.cpp)

// Error entries of table 15 (code, value).
inline constexpr int FCT_note_face_not_faceted = 20700;  // value: the face's tag
inline constexpr int FCT_note_null_normal = 20703;       // value: the vertex-data index
inline constexpr int FCT_note_null_parameters = 20704;   // value: the vertex-data index

// Passes of associating and refining threads on the shell and face-set roads
// at most; further unrefined nets go on with a warning.
inline constexpr int FCT_refine_pass_cap = 20;

// Whether the face may be written whole as rows and columns (easy), with its
// parameter box in `u`, `v` (both null when it has none); `few` when the
// face is alone or its body has fewer than two faces with a surface.
bool FCT_face_is_easy(interval* u, interval* v, node* face, bool few);
// Imprints, colours, crimps and refines the face's net, retrying once on a
// widened box when a knot lay outside it; true when the net is ready for
// output. Faults of other modules unwind to the caller.
bool FCT__facets_of_face(node* face);
// `FCT__facets_of_face` under a trap: a faceter fault frees the face's net
// (its temporary knots moved out of the trim range first) and gives false;
// other faults resignal.
bool FCT__trapped_facets_of_face(node* face);
// `a` and `b` equal within the angular precision, or (a periodic direction
// of `p_space_start`, class 0) after moving `a` by whole periods of width
// `period` towards `b`.
bool FCT_same_parm_in_class(double a, double b, int p_space_start, double period);
// A widened parameter box of the face's net (10% each way, ends held by the
// surface's parameter space), taking in the knot's evaluation for the fin
// (moved to the period nearest the box) when a knot is given.
void FCT_expand_net_box(interval* u, interval* v, node* face, fct_knot* knot, int fin);
// Counts the distinct other nets that share a thread with the face and have
// not started faceting (`neighbours`, `total_neighbours`); decrements each
// such net's `neighbours` once.
void FCT_count_neighbours(node* face, fct_net* net);
void FCT_leave_neighbours(node* face, fct_net* net);

// Ends the life of the face's net: triangulates it under a trap, writes its
// green facets (graphical output with `go`, tables with `tables`) or an
// error segment or entry, frees the net, the loop data and the threads no
// other net needs. Whether the face had a usable net.
bool FCT__output_facets(node* face, node* transform, int index, bool go, bool tables);

// Called at the end of every `FCT__output_facets`, faceted or not, on the
// faceting thread: the face is done with. Null: nobody is told. The hook must
// not raise a kernel failure; it is for a caller that shows progress.
using FCT_face_done_hook = void (*)(node* face, void* context);
void FCT_set_face_done_hook(FCT_face_done_hook hook, void* context);

// The stages of a face's faceting that tell of their progress before the
// face is done with: its net laid, its edges' threads made, the threads
// joined to the net, the threads imprinted on it, the net triangulated, its
// facets written to the output tables.
enum class FCT_work_stage { net, threads, associate, imprint, triangulate, output };
// Told, on the faceting thread, that `fraction` more of the stage's work on
// the face is done (a stage may be told more than its whole when it runs
// again). Null: nobody is told. The same rules as the face-done hook.
using FCT_face_work_hook = void (*)(node* face, FCT_work_stage stage, double fraction, void* context);
void FCT_set_face_work_hook(FCT_face_work_hook hook, void* context);
// Tells the face-work hook, if any.
void FCT_face_work(node* face, FCT_work_stage stage, double fraction);
// Whether a face-work hook is set: work done only to tell it is skipped
// otherwise.
bool FCT_face_work_told();
// Removes every green two-sided facet of the net.
void FCT_remove_green_digons(fct_net* net);

// A facet data record for graphical output: facets, their vertex counts,
// the vertex blocks (positions, normals, parameters, derivatives), flags.
struct FCT_facet_data {
    int n_facets;
    const int* vertex_counts;
    int n_vertices;
    vector* vertices;
    unsigned char normals;
    unsigned char parameters;
    int derivative_level;
    node* const* edge_tags;
};
// A strip data record for graphical output.
struct FCT_strip_data {
    int n_points;
    vector* vertices;
    unsigned char normals;
    unsigned char parameters;
    int derivative_level;
    node* const* edge_tags;
};
// Transform the vertex blocks in place (positions as points, normals and
// derivatives as directions, parameters untouched) and fill the record.
void FCT_transform_facet_data(FCT_facet_data* out, int n_facets, const int* vertex_counts, vector* vertices,
                              bool normals, bool parameters, int derivative_level, node* const* edge_tags,
                              node* transform);
void FCT_transform_strip_data(FCT_strip_data* out, int n_points, vector* vertices, bool normals, bool parameters,
                              int derivative_level, node* const* edge_tags, node* transform);

// Writes the net's green facets to the calling thread's work lists; the
// number of facets written.
int FCT_tab_output_face(node* face, node* transform, int index, fct_net* net);
// Appends the error entry (20700, tag of the face).
void FCT_tab_error_face(node* face);
// Every green halfedge round the head vertex of g without a knot takes g's
// knot (marked `unproc_sil`); reports when g has none.
void fix_hes_to_knot(fct_halfedge* g);
// The normal row of a normal (reusing either of the last two rows written
// when it matches within the angular precision); -1 without table 7.
// `was_null`: the normal was null and is written as zero.
int add_to_normal_vec_table(bool* was_null, vector normal, node* transform);
// Append first (second) derivative rows; true when a null vector was
// written as zero.
bool add_to_param_dp_table(vector Pu, vector Pv, node* transform, bool have_derivs);
bool add_to_param_d2p_table(vector Puu, vector Puv, vector Pvv, node* transform, bool have_derivs);
// Positions equal coordinate by coordinate to the relative precision.
bool FCT_tab_positions_equal(const vector& a, const vector& b);
// The fin entry of the thread for the model halfedge, -1 when absent.
int FCT_fin_index_of(const fct_thread* thread, const node* halfedge);

// ---------------------------------------------------------------------------
// Stages the roads call from the net, thread, imprinting, crimping,
// triangulation and graphical-output modules
// ---------------------------------------------------------------------------

// Keeps a usable net of the face, else builds one on the box (null: the
// face's own); marks it `easy_face` when easy. False when none was made.
bool FCT__make_face_net(node* face, interval u, interval v, bool easy);
// The net's initial facets, made once; true when the face has a net.
bool FCT__make_net_facets(node* face);
// Thread stages: make the threads of the face's edges; delete their
// non-permanent knots (only those located in this net with `located_only`);
// associate the threads with the net, or dissociate them; visit the strands
// on the surface; check and refine; free the threads no other net uses.
bool FCT__make_face_threads(node* face);
// Makes the thread of one model halfedge's edge (with its spikes); false on
// failure.
bool FCT__make_halfedge_thread(node* halfedge);
// Whether the model halfedge needs a thread.
bool FCT__he_needs_thread(node* halfedge);
// Imprints the face's threads on its net: 0 imprinted, 1 a knot lay outside
// the net (`knot`, `fin` say which), 2 no threads, 3 failed.
int FCT__imprint_threads(fct_knot** knot, int* fin, node* face);
// Triangulates the face's net; false on failure.
bool FCT_triangulate_face(node* face);
// Graphical output of a face's green facets, and of an error segment.
void FCT__go_output_face(node* face, node* transform, int index, fct_net* net);
void output_error_segment(node* face, node* transform, int index, bool has_surface);
// Easy faces straight to graphical output as rows and columns.
void output_swept_face(node* face, node* transform, int index, fct_net* net);
void output_spun_face(node* face, node* transform, int index, fct_net* net);
void output_blend_face(node* face, node* transform, int index, fct_net* net);
void output_cell_face(node* face, node* transform, int index, fct_net* net, bool face_segment);

// ===========================================================================
// Nets of faces and their initial facets.
// ===========================================================================
// A face's net is made (fct_make_net.cpp) with its kind and window, then its
// initial facets (fct_make_facets.cpp): grid nets strip by strip from their
// `rectangle_grid` (fct_make_special_net.cpp), simple-plane nets from the
// threads of their edges, tree nets by splitting the parameter box
// (fct_tree.cpp). Every record lives in the current temporary frame.

struct cvec;

// The tolerances handed to the grid makers: the control's angle and
// distance (0 when not given), the chord length (0: none) and the minimum
// width (null when not given).
struct net_tolerances {
    double angular;
    double distance;
    double chord_length;
    double min_width;
};

// The grid of parameter values of a swept, spun or blend net (its
// `rectangle_data`): ascending values per direction with their count, the
// closure of each direction (the last value repeats the first), and the
// largest chord deviation of the grid lines along v and along u.
struct rectangle_grid {
    double* u_values;
    int u_count;
    bool closed_u;
    double* v_values;
    int v_count;
    bool closed_v;
    double v_deviation;
    double u_deviation;
};

// The `su_data` of a swept net: the surface, its straight direction, 0 when
// u runs straight (rows) or 1 when v does (columns), and the bounded profile.
struct swept_description {
    node* surface;
    vector direction;
    int code;
    cvec* start;
    cvec* end;
};

// The `su_data` of a spun net: the surface, its axis, 0 when u spins (rows)
// or 1 when v does (columns), and the bounded profile.
struct spun_description {
    node* surface;
    vector axis_point;
    vector axis_direction;
    int code;
    cvec* start;
    cvec* end;
};

// One circular cross-section of a blend net; the point at v is centre +
// (cos t - sin t coeff_A) A + (sin t coeff_B) B with t = angle_factor v.
struct blend_section {
    vector centre;
    vector A;
    vector B;
    double u;
    double angle_factor;
    double coeff_B;
    double coeff_A;
    blend_section* next;
    blend_section* previous;
};

// The smallest facet size worth making on the face over the parameter box:
// 0.002 of the box diagonal, at most 0.05 of its shortest edge, at least 2
// `RES_linear`.
double FCT__choose_minimum_size(node* face, interval u, interval v);


// The grid makers; each fills the net's surface, window, kind, data, grid
// and periods. 0 made, 3 made with a count above 1000, 4 failed (nothing
// kept). The simple plane needs no grid and always succeeds.
int make_swept_net(fct_net* net, swept_description* description, interval u, interval v,
                   const net_tolerances* tolerances);
int make_spun_net(fct_net* net, spun_description* description, interval u, interval v,
                  const net_tolerances* tolerances);
int make_blend_net(fct_net* net, node* surface, interval u, interval v, const net_tolerances* tolerances);
bool make_simple_plane_net(fct_net* net, node* surface, interval u, interval v);
// The largest distance of the profile from the axis (a cylinder's radius),
// at most the modelling size.
double max_profile_radius(node* surface, cvec* start, cvec* end, vector axis_point, vector axis_direction);

// The initial facets of a tree net: the parameter box split into cells
// until each is flat within the control's tolerances; reversed when asked.
// False when a faceter fault stopped the build (facets made so far stay).
bool FCT__build_tree(fct_net* net, bool reverse);
// The net of a simple-plane face drawn from the permanent knots of its
// threads; false after "Gaps between threads. Fail" (no facets kept).
bool FCT__create_net_from_threads(node* face);

// Strip makers: a strip of facets between two lines of n fvecs (rows at one
// v value, columns at one u value); a count of 1 is a line collapsed to a
// pole. Each returns the first facet of its strip, which the next maker
// takes as the strip beside it; `close` wraps each strip round its lines.
fct_facet* make_first_row_strip(fct_net* net, bool close, int n, int count_x, const fct_fvec* x, int count_y,
                                const fct_fvec* y);
fct_facet* make_next_row_strip(fct_net* net, bool close, int n, fct_facet* previous, int count_y,
                               const fct_fvec* y);
fct_facet* make_closing_row_strip(fct_net* net, bool close, int n, fct_facet* last, int count_first,
                                  fct_facet* first);
fct_facet* make_first_column_strip(fct_net* net, bool close, int n, int count_x, const fct_fvec* x, int count_y,
                                   const fct_fvec* y);
fct_facet* make_next_column_strip(fct_net* net, bool close, int n, fct_facet* previous, int count_y,
                                  const fct_fvec* y);
fct_facet* make_closing_column_strip(fct_net* net, bool close, int n, fct_facet* last, int count_first,
                                     fct_facet* first);
// The edge of the facet (outside the excluded loop) nearest to the point on
// its outer side, the point projecting inside the edge; none when no edge
// qualifies.
fct_halfedge* nearest_facet_edge(const vector& point, fct_facet* facet, fct_loop* excluded);

// ===========================================================================
// Imprinting, crimping, vertex matching and triangulation of imprinted nets
// ===========================================================================

// The threads of a model halfedge in walking order: the spike at its start,
// its edge's own thread, the spike at its end (a spike only when the
// halfedge is one of its fins). Unused slots are none; the count found.
int FCT__halfedge_threads(fct_thread* out[3], node* halfedge);
// The position of the model halfedge among the thread's fin entries, -1
// when absent.
int FCT__fin_index(const fct_thread* thread, const node* halfedge);


// ===========================================================================
// Binary heap (fct_heap.cpp)
// ===========================================================================
// A small priority queue of untyped pointers, used by the local
// triangulation, by imprinting and by the approximation of surfaces. Item i
// has children 2i + 1 and 2i + 2; `compare`(parent, item) is false for every
// item but the first, which comes out next. Storage is temporary memory of
// the current frame; the array grows by doubling and never shrinks.

// True when y must come out before x. Every comparison in use is strict.
using FCT_heap_compare = bool (*)(void* x, void* y);

struct FCT_heap {
    int capacity;
    int count;
    void** items;
    FCT_heap_compare compare;
};

// A heap of `capacity` slots (at least one) ordered by `compare`; none
// orders by address, the lowest first.
FCT_heap* FCT_heap_create(int capacity, FCT_heap_compare compare);
// Adds the item, doubling the array when it is full.
void FCT_heap_push(FCT_heap* heap, void* item);
// Removes and returns the first item; none when the heap is empty.
void* FCT_heap_pop(FCT_heap* heap);
// Removes the item (its first slot); false when it is not held.
bool FCT_heap_remove(FCT_heap* heap, void* item);
// Whether the item is held (a linear search).
bool FCT_heap_contains(const FCT_heap* heap, const void* item);
// Applies `each` (unless none) to every held item in array order, then
// frees the array and the record.
void FCT_heap_free(FCT_heap* heap, void (*each)(void* item));
// A copy with the same count and order: an array of max(count, 1) slots.
FCT_heap* FCT_heap_copy(const FCT_heap* heap);

// Triangulates one facet in parameter space, and flips diagonals of a net
// (local triangulation module); the number flipped.
void FCT__triangulate_facet(fct_facet* facet);
int FCT_flip_edges(fct_net* net);

// How near two points on one thread must lie, beside a chord of length
// `chord`, to be taken as one: a point that near would only leave a sliver
// between the two (a needle as long as the facets beside the boundary, where
// two nets' grids put points a hair apart on one edge). A small share of the
// run's finer chord tolerance, never more than a share of the chord and
// never below the linear resolution (fct_trim.cpp).
double FCT__merge_distance(double chord);

// Crimping and refinement after imprinting (fct_crimp.cpp). Each answers
// true unless stated.
// Makes the positions of the halfedge's threads agree across their fins
// (every fin with `all_fins`, else this halfedge's fin only).
bool FCT__crimp_halfedge(node* halfedge, bool all_fins);
// `FCT__crimp_halfedge` with this fin only for every halfedge of the face.
bool FCT__crimp_face(node* face);
// Puts the net vertices at temporary knots onto the chords between the
// permanent knots around them, for every thread of the face.
bool FCT__straighten_face_strands(node* face);
// Gives the two nets of a two-fin thread the same vertices between each
// pair of permanent knots; false (with a warning) when a walk does not
// reach its target. Any other thread answers true. Raises a severe report
// when a walk loses the thread in a net.
bool FCT__vertex_match_thread(fct_thread* thread);
// Colours the facets inside the face's imprinted boundary green and
// removes the slivers imprinting left.
bool FCT__colour_imprinted_net(node* face);
// Smooths net vertices near the imprinted boundary where facets fold.
void FCT__smooth_folds(node* face);
// Refines net edges of green facets whose boundary crosses itself in
// model space.
bool FCT__refine_coarse_edges(node* face);

// Triangulation of imprinted facets (fct_triangulate.cpp); `FCT_triangulate_face`
// is declared with the face roads above.
// Cleaves every facet of the net (the settings fixed first), telling the
// face-work hook of `face`'s progress when a face is given.
void triangulate_net(fct_net* net, node* face = nullptr);
// Makes every purple facet green again as a fan of triangles; false when
// the face has no net.
bool triangulate_purple_facets(node* face);

// ===========================================================================
// Threads along model edges (fct_make_threads.cpp, fct_geom_spool.cpp,
// fct_refine.cpp)
// ===========================================================================
// A model halfedge's threads are, in order, the spike at its start, its
// edge's own thread (unless null) and the spike at its end; a spike counts
// only when the halfedge is one of its fins. Integer results: 0 success, 4
// failure.

// Nets the threads read (made by net creation, fct_make_net.cpp).

// (`rectangle_grid`, declared with the nets above.)
// The up-to-three threads of a model halfedge in their order (spike at its
// start, its edge's thread, spike at its end; `reversed` swaps the spikes),
// each with the halfedge's fin index in it; the count.
int FCT__threads_of_halfedge(const HALFEDGE_s* h, fct_thread* out[3], int fins[3], bool reversed);

// Knots along edge curves (fct_geom_spool.cpp).

// With no knots: makes the thread of the halfedge's edge and fills it by
// marching the edge's curve vertex to vertex (the caller frees the thread
// on 4). With two consecutive knots: adds knots between them.
int FCT__march_strand_add_knots(fct_knot* start, fct_knot* end, node* halfedge);
// Gives the thread knots at the given surface points that lie on its strand
// (or, on a tolerant edge, the end knots near them their evaluations).
void FCT__include_singularities(fct_thread* thread, int count, const svec* points, node* halfedge);
// The knot at the curve point between `first` and `last`, made (permanent)
// when none coincides; 4 with a report when the point is on no segment.
int FCT__search_strand_add_knot(fct_knot** out, const cvec* point, fct_knot* first, fct_knot* last,
                                node* halfedge);
// Inserts a temporary knot inside the segment from k's `prev` to k; false,
// with a report, when the thread is no edge thread or no point is found.
bool FCT__divide_segment(fct_knot* k, bool report);
// Evaluates the knots from `from` to `to` on the surface of the halfedge's
// face; inner knots that cannot be placed are deleted; 4 when an end knot
// cannot be placed. Raises "Curve of edge is unobtainable" (severe).
int FCT__visit_strand_on_surface(fct_knot* from, fct_knot* to, node* halfedge, fct_thread* thread);

// Threads (fct_make_threads.cpp).

// Links the face's net into its threads' fin entries and adds knots at the
// surface's degeneracies; false when the face has no net or a needed thread
// is missing.
bool FCT__associate_face_threads(node* face);
// Unlinks the face's net from its threads and resets their locations.
void FCT__dissociate_face_threads(node* face);
// Evaluates every strand of the face on its surface; false when any fails.
bool FCT__visit_face_strands(node* face);
// End matching, then refinement (with at most three spike attempts) of the
// face's threads; every knot becomes permanent and the net's `refined` holds
// the outcome.
void FCT__check_and_refine_threads(node* face, bool first_pass);
// Deletes the temporary knots of the face's threads (with `located_only`
// only those located in the net); always true.
bool FCT__delete_temporary_knots(node* face, bool located_only);
// Frees the face's threads and spikes that no face with a net still needs.
void FCT__free_face_threads(node* face);
// The most `FCT__refine_face_threads` passes one refinement runs before it
// counts as failed.
inline constexpr int FCT_max_refine_passes = 50;

// Refinement of threads and loops (fct_refine.cpp). `changed` is set when
// knots were added or deleted; results are false on failure.

bool FCT__refine_backward_loops(bool* changed, node* face);
bool FCT__refine_threads_for_curve_trim(bool* changed, node* face);
bool FCT__refine_missing_loops(bool* changed, node* face);
// Refines every pair of the face's threads whose chords cross or touch in
// its parameter space (deleting a knot next to a shared vertex when
// `deletions` allows).
bool FCT__refine_face_threads(bool* changed, node* face, bool deletions);
// The pairs of loops whose halfedges `FCT__refine_face_threads` has walked
// in this process (pairs of loops of a plane whose boxes are apart are not).
long FCT__refine_loop_pairs_walked();
// Splits the net halfedge at its parametric middle (the knot of a thread
// that runs along it too); false, with the facet purple, on failure.
bool FCT__refine_halfedge(fct_halfedge* h);

// Spike threads (fct_refine.cpp): where two edges of a loop of the face
// leave a vertex together, cuts both threads back and hands the common run
// to a spike; false when a step failed.
bool FCT__make_spikes(bool* changed, node* face);

// ===========================================================================
// Facets to graphical output (fct_go.cpp, fct_go_utl.cpp, fct_go_spun.cpp,
// fct_go_swept.cpp, fct_go_blend.cpp)
// ===========================================================================
// A face goes out as an 'F' segment holding its facets: single facets 'f'
// (purple ones 'm') and strips 's'. Vertex data travel as blocks of n
// vectors: 0 positions, 1 normals, parameter triples (u, v, t) in block 2
// (block 1 without normals), `Pu`, `Pv` in blocks 3 and 4 and `Puu`, `Puv`,
// `Pvv` in 5 to 7 whatever else is present. Edge tags give a model edge (or
// none) per facet side: n for a facet (entry k: the side ending at vertex
// k), 2n - 3 for a strip.

struct REN_go_segment;

// One model edge along one side of an untrimmed net's parameter rectangle;
// `range` is the stretch of the running parameter its halfedge covers.
struct edge_info {
    node* edge;
    node* curve;
    interval range;
    edge_info* next;
};

// The side lists: 0 u low, 1 u high, 2 v low, 3 v high. A side's first
// record is the writer's static one, further records are pushed in front.
struct edge_info_table {
    edge_info* sides[4];
};

// A writer's per-thread edge info: its table and four static records.
struct FCT_go_edge_store {
    edge_info records[4];
    edge_info_table table;
};

// What a writer sends with each vertex, from the run's control. With no
// face, normals, parameters and edge tags are off; derivatives come only
// when asked for (level 0 otherwise); `max_strip` is the caller's limit.
struct FCT_go_options {
    bool normals;
    bool parameters;
    bool edge_tags;
    bool strips;
    int level;
    int max_strip;
};
FCT_go_options FCT__go_options(node* face);
// Vectors per vertex of the block layout (at least every block read
// downstream) and the parameter block.
int FCT__go_blocks(const FCT_go_options& options);
// The most points of a strip whose `n_blocks` blocks of vectors fit one
// allocation of work memory (its 2n - 3 side tags take less): a longer run
// of triangles goes out as several strips.
long long FCT__go_most_strip_points(int n_blocks);
inline int FCT__go_parameter_block(const FCT_go_options& options) { return options.normals ? 2 : 1; }
// Copies a triangular derivative array of the level into vertex k's
// derivative blocks (n vertices).
void FCT__go_copy_derivatives(vector* blocks, int n, int k, const vector* derivatives, int level);

// The face segment of a writer: opened by the constructor ('F' with the
// face's box), closed by `close` or, on any other way out, by the
// destructor, which also frees edge info built by `setup_edge_info`.
class FCT_go_face_segment {
public:
    FCT_go_face_segment(node* face, node* transform, int index);
    ~FCT_go_face_segment();
    FCT_go_face_segment(const FCT_go_face_segment&) = delete;
    FCT_go_face_segment& operator=(const FCT_go_face_segment&) = delete;
    void setup_edge_info(FCT_go_edge_store* store, node* face, fct_net* net);
    void close();

private:
    node* face_;
    int index_;
    box box_;
    bool open_;
    FCT_go_edge_store* store_ = nullptr;
};

// Whether a equals b within the angular precision, b compared with the
// nearest whole-period images of a when the period is not null. A null
// parameter equals nothing.
bool same_parameter(double a, double b, double period);
// Builds the four side lists of the face's net (edges without a curve raise
// the severe "Curve of edge is unobtainable"); frees the allocated records.
void FCT__setup_edge_info(edge_info records[4], edge_info_table* table, node* face, fct_net* net);
void FCT__free_edge_info(edge_info records[4], edge_info_table* table);
// The edge of the side at the svec (by range when the side has several),
// and with `want_t` its curve parameter there (null when unknown).
void FCT__edge_info_at_svec(node** edge, double* t, svec* point, int side, bool want_t,
                            const edge_info_table* table);
edge_info* set_edge_info(edge_info* record, node* edge, node* curve, interval range, edge_info* next);

// One grid corner of an easy face's writer: position, oriented normal,
// derivatives (`Pu`, `Pv`, `Puu`, `Puv`, `Pvv`) and parameters; `ok` false
// when its point was not evaluated.
struct FCT_go_corner {
    vector position;
    vector normal;
    vector derivs[5];
    double u, v;
    bool ok;
};
// The borders of the grid a cell touches: u low, u high, v low, v high.
struct FCT_go_cell_borders {
    bool side[4];
};
// Sends the lower (A, B, C) then the upper (A, C, D) triangle of a grid
// cell as single facets, vertex order by the sense flag; with `test` a
// triangle is dropped when one of its two outer sides has no length. A
// triangle with a corner not evaluated is never sent. Border sides take the
// side's edge (and t at their end vertex) from the table when given.
void FCT__go_cell_triangles(node* face, node* transform, int index, node* surface, const FCT_go_options& options,
                            const FCT_go_corner* a, const FCT_go_corner* b, const FCT_go_corner* c,
                            const FCT_go_corner* d, bool same_sense, bool test, FCT_go_cell_borders borders,
                            const edge_info_table* table);
// Sends one triangle of grid corners as a single facet; `borders[k]` is
// the grid side (0 to 3) of the triangle side ending at vertex k, -1 inside.
void FCT__go_grid_triangle(node* face, node* transform, int index, node* surface, const FCT_go_options& options,
                           const FCT_go_corner* const corner[3], const int borders[3], const edge_info_table* table);
// Hands a prepared facet (kind 'f' or 'm') or strip to graphical output.
void FCT__go_send_facet(char kind, node* face, int index, const FCT_facet_data& data);
void FCT__go_send_strip(node* face, int index, const FCT_strip_data& data);
// Whether two points coincide within `RES_linear` (differences below 1e-18
// taken as 0).
bool FCT__go_coincident(const vector& a, const vector& b);

// Facet writer parts (fct_go.cpp).
void output_facet(node* face, node* transform, int index, fct_facet* facet, bool trimmed);
void output_facet_strip(node* face, node* transform, int index, fct_facet* seed, bool trimmed);
node* edge_of_he(fct_halfedge* h, bool trimmed);
vector* parameter_info(vector* out, fct_halfedge* h, node* surface, bool trimmed);

// The nodes of a cell net's grid, each with its evaluation. `kind` 3 ends
// the chain in the first direction, 4 the chain in the second.
struct cell_point {
    vector position;
    vector Pu;
    vector Pv;
    vector normal;
};
struct cell_node {
    int kind;
    cell_point point;
    cell_node* next_first;
    cell_node* next_second;
    double u, v;
};
// The `su_data` of a cell net.
struct cell_net_data {
    cell_node* start;
    int n_second;  // cells along the second direction
    int n_first;   // cells along the first direction
};
// The cell net's initial facets (fct_make_facets.cpp).
bool make_cell_facets(fct_net* net, bool reversed);
// Cell writers (fct_go.cpp).
void output_cell(cell_node* a, node* face, node* transform, int index, bool same_sense);
void output_cell_strips(cell_node* row, node* face, node* transform, int index, bool same_sense);
// Blend writer parts (fct_go_blend.cpp): a section's points (only the
// first for a section shrunk to a point, the answer true) and radial unit
// normals; the writer over the sections from the first.
bool blend_section_points(vector* points, int nv, const double* v_values, const blend_section* section);
void blend_section_normals(vector* normals, int nv, const vector* points, const vector& centre, bool degenerate,
                           bool same_sense);
void output_blend_cols(node* face, node* transform, int index, const double* v_values, int nv,
                       const blend_section* first, bool same_sense, const FCT_go_options& options,
                       const edge_info_table* table);
