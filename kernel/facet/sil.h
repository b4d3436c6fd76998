// SIL: silhouettes. The kernel-wide choice of how the silhouettes of some
// surfaces are found on an approximation of the surface (the silhouette
// algorithm), the approximation's tolerance, the side of a silhouette a
// surface point lies on by the faceted approximation, and the freeing of
// approximation data.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/geometry/qsu.h"

struct fct_net;
struct ren_cvec;

// Silhouette algorithms. Any value but these two means no approximation.
inline constexpr int SIL_retired_algorithm = 1;  // the retired "V6.0" approximate method, refused
inline constexpr int SIL_facet_algorithm = 2;    // the surface approximated by its facets

// The chord tolerance of a faceted approximation.
inline constexpr double SIL_approx_chord_tolerance = 0.1;

// Answers of `SIL_approx_svec_visibility`.
inline constexpr int SIL_svec_hidden = 1;       // on a "moonlight" facet
inline constexpr int SIL_svec_visible = 0;      // on a "sunlight" facet
inline constexpr int SIL_svec_undecided = 5;

// The approximation data of one surface: under algorithm 1 an approximating
// surface, under algorithm 2 a facet net. The block and what it holds are
// freed together by `SIL_delete_approx_surf_data`.
struct SIL_approx_surf_data {
    node* surface;
    fct_net* net;
};

// Sets the kernel-wide silhouette algorithm. 1 is refused with a class-4
// report and leaves the setting as it was; any other value is stored.
// `SIL_init` sets 2.
void SIL_control_algorithm(int algorithm);

// The silhouette algorithm for a blended-edge, offset, spun, PE or B-surface;
// 0 for any other surface and for none.
int SIL_approx_method_of_surface(node* surface);

// True with `*tolerance` 0.1 when the surface is approximated by facets;
// false with 0 when it is not approximated; false with the tolerance left
// alone under any other algorithm. A null `tolerance` is not written.
bool SIL_approx_tolerance(node* surface, double* tolerance);

// Which side of the silhouette the surface point lies on, by the colour of
// the facets of the approximating net at its parameters: 1 a "moonlight"
// facet, 0 a "sunlight" one, 5 undecided (also when the point has no
// parameters, when it cannot be evaluated, and under any algorithm but 2,
// which reports class 2). The caller's svec is not changed.
int SIL_approx_svec_visibility(const svec* point, fct_net* approximation);

// Frees approximation data: the approximating surface when it is temporary
// (algorithm 1), or the facet net (algorithm 2; any other algorithm reports
// class 2), then the block itself. Null is ignored.
void SIL_delete_approx_surf_data(SIL_approx_surf_data* data);

// The surface point of a rendering point on a silhouette of `surface`,
// mapped through the inverse of `transform` (null for none): through the
// exact curve point for surfaces other than the elementary ones (unless the
// curve is a silhouette on a pipe), by relaxation onto the surface
// otherwise; the point alone with null parameters when that fails.
void SIL_svec_of_ren_cvec(svec* out, const ren_cvec* point, node* surface, node* transform);
