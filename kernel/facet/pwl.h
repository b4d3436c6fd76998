// PWL: piecewise-linear approximations of geometry (a polyline over a
// curve's parameter interval, triangles over a surface's parameter box)
// and the per-thread cache that keeps them on their geometry nodes.
//
// A node's cache is an ephemeral array of one approximation per kernel
// thread slot; registrations (cachers) are a second array of counts. A
// caller handed an approximation from the cache receives a copy of the
// record that shares the cached blocks: deleting that copy frees nothing,
// and nothing in this system changes a node while holding such a copy (a
// change drops the cache, blocks included). Everything else of the
// polyline subsystem is not built yet.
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

// The box of the approximation's grid points over the region u by v, grown
// by its tolerance; false when the approximation does not cover the region
// (not built yet).
bool PWL_surface_region_box(box* out, void* approximation, interval u, interval v);

// ---------------------------------------------------------------------------
// Enquiries of approximations (interim in pwl_simple_enquiries.cpp until
// they are built)
// ---------------------------------------------------------------------------

// The grid cell of a surface approximation holding (u, v): the row and
// column of its far corner, each the null integer when outside.
void PWL_index_into_approximation(int* row, int* column, double u, double v, const pwl_approximation* approximation);
