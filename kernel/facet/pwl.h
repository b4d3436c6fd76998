// PWL: piecewise-linear approximations of geometry (a polyline over a
// curve's parameter interval, triangles over a surface's parameter box)
// and the per-thread cache that keeps them on their geometry nodes.
//
// A node's cache is an ephemeral array of one approximation per kernel
// thread slot; registrations (cachers) are a second array of counts. A
// caller handed an approximation from the cache receives a copy of the
// record that shares the cached blocks: deleting that copy frees nothing,
// and nothing in this system changes a node while holding such a copy (a
// change drops the cache, blocks included).
#pragma once

#include "kernel/base/err.h"
#include "kernel/data/ds.h"
#include "kernel/maths/vec.h"

// Ephemeral classes of the cache and of the registrations.
inline constexpr int PWL_approximation_eph = 91;
inline constexpr int PWL_n_cachers_eph = 92;

// A polyline: n + 1 points and their strictly monotonic curve parameters,
// in one block (the points first); `points` is its handle.
struct pwl_full_polyline {
    vector* points;
    double* parameters;
    int n;
};

// A triangle of a surface approximation: vertex numbers oriented along the
// parametric normal; centroid, normal and radius null until asked for.
struct pwl_triangle {
    int vertices[3];
    vector centroid;
    vector normal;
    double radius;
    unsigned char flag;
};

struct pwl_curve_tail {
    interval range;
    node* transform;
    double spare;
    pwl_full_polyline polyline;
};

struct pwl_surface_tail {
    uvbox parameter_box;
    double u_period, v_period;
    double u_low_degenerate, u_high_degenerate, v_low_degenerate, v_high_degenerate;
    pwl_triangle* triangles;
    vector* points;  // handle of the vertex block: points, then u, then v
    double* u_parms;
    double* v_parms;
    int n_points;
    int n_rows, n_cols;  // null integer when the vertices are not a grid
    int n_triangles;
};

// The approximation of `node` within `dtol`; the curve tail applies to a
// node of a curve type, the surface tail to any other. A null node makes
// the record empty: nothing to free.
struct pwl_approximation {
    node* geometry;  // the curve or surface approximated
    double dtol;
    union {
        pwl_curve_tail curve;
        pwl_surface_tail surface;
    };
};

// Empty records of each kind.
pwl_approximation PWL_empty_curve_approximation();
pwl_approximation PWL_empty_surface_approximation();
// Whether the record is of a curve (its node's type is a curve type).
bool PWL_is_curve_approximation(const pwl_approximation* approximation);

// Opens one registration of the node for the calling thread (null: none).
void PWL_register_as_cacher(node* geometry);
// Closes one: the last of the thread drops the thread's cached
// approximation. Never registered: "n_cachers count has become corrupted"
// (class 1); closed more often than opened: "n_cachers count has become
// zero" (class 8); both unwind and change nothing.
void PWL_unregister_as_cacher(node* geometry);
// One registration of a geometry for a scope, closed on every way out.
class PWL_cacher_scope {
public:
    explicit PWL_cacher_scope(node* geometry) : geometry_(geometry) { PWL_register_as_cacher(geometry_); }
    ~PWL_cacher_scope() { PWL_unregister_as_cacher(geometry_); }
    PWL_cacher_scope(const PWL_cacher_scope&) = delete;
    PWL_cacher_scope& operator=(const PWL_cacher_scope&) = delete;

private:
    node* geometry_;
};
// Detaches and frees the node's cached approximations of every kernel
// thread; registrations stay.
void PWL_notify_modification(node* geometry);
// Frees the approximation's blocks unless they are those of the calling
// thread's cached record of its node; the record itself is the caller's.
void PWL_delete_approximation(pwl_approximation* approximation);

// Cache rules of the constructors. A lookup copies the thread's cached
// record into `out` when it serves the request: a curve range covering
// [low, high] within the angular precision, a surface box equal to the
// request within it. A curve store keeps an INTERSECTION or SP_CURVE
// polyline of more than 64 chords, replacing the thread's record; a
// surface store fills only an empty slot. Stores move the record and its
// blocks into the cache's frame and answer whether they stored.
bool PWL__cached_curve(pwl_approximation* out, node* curve, interval request);
bool PWL__cached_surface(pwl_approximation* out, node* surface, uvbox request);
bool PWL__cache_curve(const pwl_approximation* approximation);
bool PWL__cache_surface(const pwl_approximation* approximation);

// The box of the grid points of the calling thread's cached approximation
// over the region u by v, grown by its tolerance: `approximation` is the
// node's cache array. False when the thread has no cached surface record.
bool PWL_surface_region_box(box* out, void* approximation, interval u, interval v);

// The grid cell of a surface approximation holding (u, v): the row and
// column of its far corner, each the null integer when outside (both for
// an approximation that is not a grid). A curve or empty record is a
// severe report (class 1).
void PWL_index_into_approximation(int* row, int* column, double u, double v, const pwl_approximation* approximation);

// ---------------------------------------------------------------------------
// Approximation enquiries (pwl_simple_enquiries.cpp)
// ---------------------------------------------------------------------------

// Fills the triangle's unit normal (b - a) x (c - a) from the vertex block
// whose handle `points` addresses; a collinear triangle gets zero.
void PWL_triangle_normal(pwl_triangle* triangle, vector* const* points);
// Fills the triangle's centroid and the radius of its sphere about it.
void PWL_triangle_sphere(pwl_triangle* triangle, vector* const* points);
// The smallest and largest u and v of the triangle's vertices.
void PWL_triangle_parm_ranges(interval* u, interval* v, const pwl_triangle* triangle, const double* u_parms,
                              const double* v_parms);
// The box of a whole approximation, widened by its `dtol`; null when empty.
box PWL_box_of_approximation(const pwl_approximation* approximation);
// The box of the grid vertices of the cells that the region touches,
// widened by `dtol`; a non-grid gives its whole box, a curve the null box.
box PWL_box_of_approximation_region(const pwl_approximation* approximation, double u_low, double u_high,
                                    double v_low, double v_high);

// ---------------------------------------------------------------------------
// Polyline enquiries (pwl_polyline_enquiries.cpp)
// ---------------------------------------------------------------------------

// The point of the polyline at parameter t, as a piecewise-linear curve in
// its own parameters, then `n_derivatives` derivatives (the first along the
// point order, higher ones zero). `choose_segment` takes the chord before a
// point that t lies below, in place of extrapolating the next one. 1.
unsigned char PWL_evaluate_on_polyline(vector* out, int n_derivatives, double t, const pwl_full_polyline* polyline,
                                       unsigned char choose_segment);
// The curvature vector of the polyline at point i (towards the centre of
// the circle through it and its neighbours, length the curvature); seen
// along `view` when that is not null. Zero for collinear points.
void PWL_polyline_curvature_at_pvec(vector* out, const pwl_full_polyline* polyline, int i, vector view);

// ---------------------------------------------------------------------------
// Polyline of a curve (pwl_approximate_curve.cpp)
// ---------------------------------------------------------------------------

struct cvec;

// Results of `PWL_approximate_curve`.
inline constexpr int PWL_curve_failed = 0;
inline constexpr int PWL_curve_made = 1;
inline constexpr int PWL_curve_ctol_too_tight = 2;

// The proposed chord tolerance of the curve piece by its kind; `range`
// gets (lower, upper) bounds of suitable tolerances. `skip_box` leaves out
// the estimate from the piece's box.
double PWL_default_curve_ctol(double range[2], const cvec* start, const cvec* end, unsigned char skip_box);
// The polyline approximation of the curve piece from start to end (the
// start's curve). `*buffer` of `*capacity` points (null integer: none) is
// the caller's and is never freed here. `ctol` null proposes one, a
// negative one also fixes `dtol` to its size; `tol_2`, `tol_3` go to the
// marcher (null for none); `cache` lets the result be cached. 1 made or
// served from the cache, 2 ctol too tight, 0 other failure (both with the
// empty record).
int PWL_approximate_curve(pwl_approximation* result, vector** buffer, int* capacity, const cvec* start,
                          const cvec* end, double ctol, double tol_2, double tol_3, unsigned char cache);

// ---------------------------------------------------------------------------
// Pipe-like surfaces: the spine as a pipe, and the cross-section arcs of a
// rolling-ball blend (pwl_blended_edge.cpp)
// ---------------------------------------------------------------------------


// The spine's polyline over the box (a cylinder's v interval, any other
// kind's u interval; the whole spine when its low end is null), `dtol`
// including the tube radius: the surface lies within `dtol` of it. 1 made;
// 0 not (a spine that cannot be evaluated at a box end reports "Couldn't
// evaluate on spine", class 2).
unsigned char PWL_approximate_pipe(pwl_approximation* result, node* surface, const uvbox* box);

// One cross-section of a rolling-ball blend: the spine point, the vectors
// from it to the contacts on the first and second support (length the
// radius), the spine parameter, the angle between them, and r^2/|A x B| and
// the cotangent of the angle (both null when the angle vanishes).
struct pwl_blend_section {
    vector centre;
    vector side_a;
    vector side_b;
    double spine_parm;
    double angle;
    double b_factor;
    double a_factor;
    pwl_blend_section* next;
    pwl_blend_section* previous;
};

// The point of the section's arc at v in [0, 1] (v = 0 the first contact,
// 1 the second); a section without factors gives its first contact.
vector PWL_blend_section_point(const pwl_blend_section* section, double v);
// The blend's spine and the piece of it over the parameter interval u (the
// whole spine when an end is null or cannot be evaluated); a spine of
// sense '-' is replaced by a reversed temporary copy and `*reversed` set.
// False when the blend has no spine.
bool PWL_blend_spine_piece(node** spine, cvec* start, cvec* end, bool* reversed, node* blend, interval u);
// t moved by whole periods into [start, start + period); a null period
// leaves it. Returns the new t.
double PWL_pull_into_period(double* t, double start, double period);

// ---------------------------------------------------------------------------
// Triangles of a surface (pwl_approximate_surface.cpp)
// ---------------------------------------------------------------------------

// The approximation of the surface over the box; 1 made or served from the
// cache, 0 no method or a method failed (the record then holds what the
// method left: delete it all the same).
unsigned char PWL_approximate_surface(pwl_approximation* result, node* surface, const uvbox* box);
// The vertex grid of nu by nv values and its triangles; 1 when every
// vertex was evaluated, 0 at once for a grid whose blocks one allocation
// cannot hold.
unsigned char PWL_grid_triangulate(pwl_approximation* record, node* surface, const double* us, int nu,
                                   const double* vs, int nv, double dtol);
// The triangles of a grid of nu by nv vertices (vertex i * nv + j), facing
// the parametric normal; the cells at a degenerate side lose the triangle
// that collapses. Sets the counts of the record.
void PWL__grid_triangles(pwl_approximation* record, int nu, int nv);
// Allocates the vertex block and the triangle block of a record.
void PWL_alloc_arrays(pwl_approximation* record, int n_points, int n_triangles);
// Whether the blocks of a grid of `rows` by `columns` vertices (two
// triangles a cell, `vertex_bytes` a vertex) can each be allocated, counted
// in 64 bits: counts that pass this fit an int.
bool PWL_grid_fits(long long rows, long long columns, long long vertex_bytes);
// Evaluates the record's surface at (u, v) into vertex `index`; 1 stored.
unsigned char PWL_set_vertex(pwl_approximation* record, int index, double u, double v);

// ---------------------------------------------------------------------------
// Verification (pwl_verify.cpp)
// ---------------------------------------------------------------------------

// The largest distance found between the geometry and its approximation
// by sampling (at least 1e-8); what is wrong is reported (classes 5 and 7,
// which return). Never fails.
double PWL__verify_approximation(pwl_approximation* approximation);

// Methods of `PWL_approximate_surface` from a generating curve's polyline:
// an extrusion by its section (pwl_approximate_surface.cpp; `sweep` the
// sweep direction, `sweep_parameter` nonzero when v runs along it), a spun
// surface by its profile turned about the axis, an offset of a spun surface
// by its moved profile (pwl_spun.cpp), and a rolling-ball blend by its
// cross-section arcs (pwl_blended_edge.cpp). 1 on success.
unsigned char triangulate_swept(pwl_approximation* record, node* surface, const uvbox* box, vector sweep,
                                vector second, int sweep_parameter);
unsigned char triangulate_spun(pwl_approximation* record, node* surface, const uvbox* box);
unsigned char PWL_triangulate_offset_spun(pwl_approximation* record, node* surface, const uvbox* box);
unsigned char PWL_approximate_blended_edge(pwl_approximation* record, node* surface, const uvbox* box);

// ---------------------------------------------------------------------------
// Geometry at polyline parameters (pwl_poly_curve_surface.cpp)
// ---------------------------------------------------------------------------
// A polyline parameter is a curve parameter of the approximation's polyline
// (linear along each chord); the point argument, when null, is the
// polyline's point at t, taken back through the approximation's transform.

struct svec;

// The curve point near the polyline point at t: at the polyline's first or
// last point its end parameter (a periodic curve's high end brought down
// one period), within `dtol` of the curve point at t that point, else the
// point relaxed onto the curve. 1 when the result lies within `dtol` of the
// point; otherwise "Failed to relax within tolerance" (class 2), the null
// cvec and 0.
unsigned char PWL_cvec_at_poly_parm(cvec* out, const pwl_approximation* approximation, double t,
                                    const vector* point);
// The curve points one step (`step`, at least `dtol`; null for `dtol`)
// before t1 and after t2 along the curve's sense, the parameters clamped
// to the approximation's range. 1 when both were found; `after` is the
// null cvec when `before` was not.
unsigned char PWL_step_along_polyline(cvec* before, cvec* after, const pwl_approximation* approximation, double t1,
                                      double t2, double step);
// The surface point of the polyline point at t: through the curve point
// for general surfaces, by relaxation for planes, cylinders, cones, spheres
// and tori (and when the curve point is not found). Never fails: u and v
// are null when nothing was found.
void PWL_svec_at_poly_parm(svec* out, const pwl_approximation* approximation, double t, node* surface,
                           const vector* point);
// The surface's unit normal at the polyline point at t (a blended edge's
// from its spine, parametric kinds' at the curve point, other kinds' the
// gradient of the implicit function); the null vector when none is found.
void PWL_normal_at_poly_parm(vector* out, const pwl_approximation* approximation, double t, node* surface,
                             const vector* point);
// The midpoint of the common perpendicular of two LINE nodes: 1 with
// `*flag` set to 1 and the point, or 0 for parallel lines (nothing written).
unsigned char PWL_line_line_midpoint(int* flag, vector* point, node* line_1, node* line_2);

// ---------------------------------------------------------------------------
// Intersection of two polyline approximations (pwl_ipp.cpp, pwl_ipp_chords.cpp,
// pwl_ipp_merge.cpp, pwl_ipp_analyse_region.cpp)
// ---------------------------------------------------------------------------
// A chord position s on a polyline of n chords: chord i = trunc(s) (n - 1
// when s = n), fraction s - i along it; below 0 it is point 0, at n or
// beyond point n. Hits carry chord positions; results carry curve
// parameters.

// One curve's iso-line description on the common surface (mode 0): `code`
// 4 or 5 means none; `u_or_v` 0 names v.
struct pwl_ipp_iso_line {
    int code;
    unsigned char u_or_v;
    double value;
    unsigned char sense;
};

// Mode 1: a view direction (`by_direction` 1) or an eye point (0).
struct pwl_ipp_view_data {
    unsigned char by_direction;
    vector view;
};

// Mode 0: the surface that holds both curves and their iso-line records.
struct pwl_ipp_surface_data {
    node* surface;
    pwl_ipp_iso_line iso_line_1;
    pwl_ipp_iso_line iso_line_2;
};

// Modes of `pwl_ipp_control`.
inline constexpr int PWL_ipp_on_surface = 0;
inline constexpr int PWL_ipp_in_view = 1;
inline constexpr int PWL_ipp_plain = 2;

// The caller's request; only read.
struct pwl_ipp_control {
    union {
        pwl_ipp_surface_data on_surface;  // mode 0
        pwl_ipp_view_data in_view;        // mode 1
    };
    int mode;
    unsigned char keep_end_order;  // deliver end codes as classified
    unsigned char behind_only;     // skip neighbouring chords; view mode keeps depth order
    unsigned char want_cones;      // results carry the direction cones
};

// One region handed to the callback (on the stack during the call).
// `t2_start` meets `t1_start` (so runs backwards when `reversed`); end
// codes: 0 or 1 the side of approximation 2 on which approximation 1 lies,
// 4 at an end of a polyline, 5 undecided.
struct pwl_ipp_result {
    ::box box;
    double t1_start, t1_end;
    double t2_start, t2_end;
    double t1, t2;  // representative point, or null
    int end_code_start, end_code_end;
    int view_code;  // 5 outside view mode
    unsigned char is_point;
    unsigned char reversed;
    unsigned char split_on_second;
    unsigned char covers_all_1, covers_all_2;
    vector direction1, direction2;  // cone axes, null unless asked for
    double cone1, cone2;            // cone cosines, null unless asked for
};

// A close approach of two chords, in chord positions once pooled.
// `within`: 0 near miss, 1 parallel stretch within tolerance, 2 single
// nearest point within tolerance. `code` 5, or the depth order 0, 2, 4 in
// view mode with `behind_only`.
struct pwl_ipp_hit {
    double s1_start;
    double s2_start;
    double s1, s2;  // both null for a parallel approach
    double s1_end;
    double s2_end;
    int within;
    int code;
    pwl_ipp_hit* next;
};

// Hits live 128 to a block of 8192 bytes held by the caller's result list.
inline constexpr int PWL_ipp_hits_per_block = 128;
inline constexpr int PWL_ipp_block_bytes = 8192;
static_assert(PWL_ipp_hits_per_block * sizeof(pwl_ipp_hit) <= PWL_ipp_block_bytes,
              "a pool block holds 128 hits");

// The hit pool: the caller's pointer list of blocks and the count of hits
// written in this run; `last` is the latest hit, `head` the first.
struct pwl_ipp_pool {
    LIST_s* list;
    int count;
    pwl_ipp_hit* head;
    pwl_ipp_hit* last;
};

// The caller's callback: 0 goes on; 1 stops (the call answers 7); any
// other value stops with the code formed from the counts.
using PWL_ipp_callback = int (*)(void* data, pwl_ipp_result* result);

// Return codes of `PWL_ipp_intersect`.
inline constexpr int PWL_ipp_none = 0;
inline constexpr int PWL_ipp_points = 1;
inline constexpr int PWL_ipp_stretches = 3;
inline constexpr int PWL_ipp_points_and_stretches = 4;
inline constexpr int PWL_ipp_view_stop_1 = 5;
inline constexpr int PWL_ipp_view_stop_2 = 6;
inline constexpr int PWL_ipp_callback_stopped = 7;

// Every place where the two polylines come within the combined tolerance
// (`RES_linear` plus both `dtol`s; null end tolerances take it) inside the
// search box (null: the size box), one callback per region. The chords
// phase runs at the session's linear precision. When nothing is delivered
// although chords came near, up to five near misses are checked against
// the curves and a failed check ("Polylines wrong at near miss: try
// again", class 2) reruns both phases once with tripled tolerances. The
// hits live in blocks of `results` (an empty temporary pointer list), which
// the caller frees with `PWL_ipp_delete`. Answers a `PWL_ipp_...` code.
int PWL_ipp_intersect(void* data, PWL_ipp_callback callback, LIST_s* results, const pwl_approximation* approximation_1,
                      const pwl_approximation* approximation_2, const pwl_ipp_control* control, double end_tolerance_1,
                      double end_tolerance_2, const box* search_box);
// Frees every block of the result list, then the list.
void PWL_ipp_delete(LIST_s* results);

// Two curve approximations and an empty temporary pointer list for the
// hits of `PWL_ipp_intersect`, all freed however the scope ends.
LIST_s* PWL_ipp_new_list();
class PWL_ipp_scope {
public:
    PWL_ipp_scope() : crossings_(PWL_ipp_new_list())
    {
        approximation[0] = PWL_empty_curve_approximation();
        approximation[1] = PWL_empty_curve_approximation();
    }
    ~PWL_ipp_scope()
    {
        PWL_ipp_delete(crossings_);
        PWL_delete_approximation(&approximation[1]);
        PWL_delete_approximation(&approximation[0]);
    }
    PWL_ipp_scope(const PWL_ipp_scope&) = delete;
    PWL_ipp_scope& operator=(const PWL_ipp_scope&) = delete;

    LIST_s* crossings() const { return crossings_; }
    pwl_approximation approximation[2];

private:
    LIST_s* crossings_;
};

// The point and the curve parameter of a polyline at a chord position
// (null stays null for the parameter).
vector PWL__ipp_point_at(const pwl_full_polyline* polyline, double s);
double PWL__ipp_parm_at(const pwl_full_polyline* polyline, double s);
// The chord holding a chord position (0 to n - 1; 0 for an empty polyline).
int PWL__ipp_chord_of(const pwl_full_polyline* polyline, double s);
// Copies the hit into the pool, its positions offset by chord i of
// approximation 1 and chord j of approximation 2, and links it last.
void PWL__ipp_add_hit(pwl_ipp_pool* pool, const pwl_ipp_hit* hit, int i, int j);
// The chords phase: every chord pair that comes within 1.5 times its
// tolerance as a near miss, followed by a hit when within it. Restarts the
// pool; answers the head of the hit list (null for none).
pwl_ipp_hit* PWL__ipp_intersect_all_chords(pwl_ipp_pool* pool, const pwl_approximation* approximation_1,
                                           const pwl_approximation* approximation_2, const pwl_ipp_control* control,
                                           box search_box, double tolerance, double end_tolerance_1,
                                           double end_tolerance_2);

// What the merge keeps for the region analysis: the callback and its last
// answer, the analysis's stop reason (0 none, 1, 2) and the counts.
struct pwl_ipp_delivery {
    void* data;
    PWL_ipp_callback callback;
    int callback_result;
    int stop_reason;
    int n_points;
    int n_stretches;
    int n_dropped;
};

// The merge: sorts the hits by `s1_start` (stable), gathers regions and
// analyses each; `*dropped` is set when a region lay outside the box.
// Answers the call's code; counts that fit none are "Got confused over
// return status" (class 1, unwinds).
int PWL__ipp_merge(void* data, PWL_ipp_callback callback, bool* dropped, pwl_ipp_hit** head,
                   const pwl_approximation* approximation_1, const pwl_approximation* approximation_2,
                   const pwl_ipp_control* control, double tolerance, box search_box);
// The next region from `from` on: its start hit (null when no hit is
// left), the two intervals and the scan extents.
pwl_ipp_hit* PWL__ipp_next_region(interval* interval_1, interval* interval_2, double* scan_end_1, interval* scan_2,
                                  pwl_ipp_hit* from, const pwl_approximation* approximation_1,
                                  const pwl_approximation* approximation_2, const pwl_ipp_control* control,
                                  pwl_ipp_hit* head, double ptol);
// Analyses one region (records `start` up to, not including, `after`) and
// delivers it as a point or a stretch; 1 when the merge must stop.
int PWL__ipp_analyse_region(pwl_ipp_delivery* delivery, interval interval_1, interval interval_2, pwl_ipp_hit* start,
                            pwl_ipp_hit* after, const pwl_approximation* approximation_1,
                            const pwl_approximation* approximation_2, const pwl_ipp_control* control,
                            double tolerance, box search_box, bool split_on_second, double ptol);

// ---------------------------------------------------------------------------
// Stretches of a polyline (pwl_polyline_stretch.cpp)
// ---------------------------------------------------------------------------

// The box of the polyline between chord positions a <= b: its two end
// points and every vertex strictly between.
void PWL_polyline_piece_box(box* out, const pwl_full_polyline* polyline, double a, double b);
// A cone of directions holding every chord of the stretch [lo, hi] with one
// chord of margin each side: the unit axis (the middle chord's direction)
// and the cosine of the half-angle (the smallest |axis . chord| times
// 0.998, and at a polyline end the curve's tangent there).
void PWL_polyline_piece_cone(vector* axis, double* cosine, const pwl_approximation* approximation, double lo,
                             double hi);
