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
// which reports class 2). Under algorithm 2 the caller's svec is left
// parameterised.
int SIL_approx_svec_visibility(svec* point, fct_net* approximation);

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

// ---------------------------------------------------------------------------
// Silhouette zeros and points of spun surfaces (sil_spun_surf_zeros.cpp)
// ---------------------------------------------------------------------------
// Seen from a view, the parallel circle of a spun surface through the
// profile point at t holds two silhouette points where the silhouette
// function s(t) is positive and none where it is negative. A zero of s is a
// profile parameter where that number changes; its code says how s behaves
// there. Lengths are metres, angles radians.

// Zero codes.
inline constexpr int SIL_zero_end_negative = 0;    // profile end, s < 0
inline constexpr int SIL_zero_end_periodic = 1;    // profile end, s > 0, periodic profile without poles
inline constexpr int SIL_zero_end_positive = 2;    // profile end, s > 0, any other end case
inline constexpr int SIL_zero_end_on_zero = 3;     // profile end, s zero (5 or 6 once tidied)
inline constexpr int SIL_zero_touching = 4;        // a zero without a change of sign
inline constexpr int SIL_zero_rising = 5;          // s rises through zero
inline constexpr int SIL_zero_falling = 6;         // s falls through zero
inline constexpr int SIL_zero_pole = 7;            // profile end on the axis

// The view of a silhouette: the unit direction of view when `parallel` is
// set, the eye point otherwise.
struct SIL_spun_view {
    unsigned char parallel;
    vector V;
};

// One zero of the silhouette function (a work block of the caller's frame).
struct spun_zero {
    double t;
    int code;
    spun_zero* next;
};

// One cell of a list of surface points (a work block of the caller's
// frame, as is the svec it holds).
struct SIL_svec_cell {
    ::svec* svec;
    SIL_svec_cell* next;
};

// The silhouette points of the spun surface at the zeros of its silhouette
// function along the profile within the box: for each zero, in list order,
// its one or two points are put in front of the list built so far, so the
// points of the last zero come first. Null when there is no zero. A zero
// whose profile or surface cannot be evaluated unwinds with "SIL failed"
// (class 1).
SIL_svec_cell* SIL_spun_surf_zero_svecs(node* surface, box b, bool parallel, vector V);

// The tidied list of zeros of the spun surface's silhouette function along
// its profile, found by marching the profile; null when there is none or
// the march failed ("Dangerous stop code from MAR", class 2). A list of a
// single entry gives no zero.
spun_zero* SIL__spun_surf_zeros(node* surface, box b, bool parallel, vector V);

// The one or two surface points of the silhouette on the parallel circle of
// the zero, put in front of `list` (the second point of a zero before its
// first); the new head. Unwinds with "SIL failed" (class 1) when the
// profile or the surface cannot be evaluated there. Angles are measured
// from the direction in which the surface's v = 0 lies at the profile
// point; a zero with one point under a view at right angles to the axis
// still gives two points half a turn apart.
SIL_svec_cell* make_new_svec(SIL_svec_cell* list, const spun_zero* zero, const SIL_spun_view* view, node* surface);
