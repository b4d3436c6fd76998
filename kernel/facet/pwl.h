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
// vertex was evaluated.
unsigned char PWL_grid_triangulate(pwl_approximation* record, node* surface, const double* us, int nu,
                                   const double* vs, int nv, double dtol);
// The triangles of a grid of nu by nv vertices (vertex i * nv + j), facing
// the parametric normal; the cells at a degenerate side lose the triangle
// that collapses. Sets the counts of the record.
void PWL__grid_triangles(pwl_approximation* record, int nu, int nv);
// Allocates the vertex block and the triangle block of a record.
void PWL_alloc_arrays(pwl_approximation* record, int n_points, int n_triangles);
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
