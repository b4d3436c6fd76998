// FIX: surfaces that hold given curves.
//
// The search reads a surface straight from a curve that carries one
// (intersection, silhouette, SP- and procedural curves) or builds the
// simplest analytic surface the curves admit: a plane, a cylinder, a cone,
// or the surfaces through lines and circles. The answer is a chain of
// temporary candidate surfaces linked through their `next` and `previous`
// fields (the first `previous` and the last `next` null) with a status:
#pragma once

#include "kernel/construct/cns.h"

// The surface search status, in and out.
inline constexpr int FIX_no_surface = 0;
inline constexpr int FIX_one_surface = 1;
inline constexpr int FIX_several_surfaces = 2;
inline constexpr int FIX_unchecked_single = 3;  // a single ellipse or circle: its plane, kept unchecked
inline constexpr int FIX_unchecked = 4;         // candidates not yet checked

// The `next` (`previous`) link field of a surface node of any type.
inline node*& FIX_next_of(node* surface)
{
    return *reinterpret_cast<node**>(reinterpret_cast<char*>(surface) + DS_field_offset(DS_node_type(surface), "next"));
}
inline node*& FIX_previous_of(node* surface)
{
    return *reinterpret_cast<node**>(reinterpret_cast<char*>(surface) +
                                     DS_field_offset(DS_node_type(surface), "previous"));
}

// Pieces held in fixed local arrays before work memory is taken.
inline constexpr int FIX_local_pieces = 10;

// The first surface of a chain of temporary candidates that contain all `n`
// pieces, with `*status` 0, 1, 2 or 3 on return. `tolerance` (null for
// none) makes the pieces tolerant for the final check. Candidates that fail
// the check are deleted; with none left a plane fitted to the pieces is
// tried ("Failed!  Trying planar recovery", a warning).
node* FIX_surface_to_bounded(int* status, int n, const bounded_curve* pieces, double tolerance);

// The candidate chain for the `n` curves (whole curves, or the pieces when
// `bounded` is set: `tol_pieces` when a tolerance is given, else `pieces`).
// `check` asks for a swept B-curve surface to be checked. The status is left
// at 4 by the routes that read a surface from a curve.
node* fix_surface_to_curves(int* status, int n, node* const* curves, const bounded_curve* pieces,
                            tol_bounded_curve* tol_pieces, bool bounded, bool check, double tolerance);

// A surface holding the procedural curve, or null ("Invalid pe curve type",
// "Invalid internal pe curve type", class mild interface).
node* fix_surface_to_pe_curve(int* status, node* curve);

// A plane or swept surface holding the B-curves, or null.
node* fix_surface_to_bcurves(int* status, int n, node* const* curves, bool check);

// Puts the simpler of exactly two chained surfaces first.
void order_two_surfaces(node** chain);

// How simple the surface is: "PLANE" 1 up to "PE_SURF" 12, any other 999.
int surface_preference(const node* surface);

// What `REN_plane_of_curve` said of the curves from `start`: the first index
// of each answer (0 straight, 1 planar, 2 neither; -1 none) with its point
// and vector, the scan stopping at the first answer of kind `wanted`.
struct FIX_plane_classes {
    int index[3];
    vector point[3];
    vector direction[3];
};
void classify_planes(FIX_plane_classes* out, int n, node* const* curves, int start, int wanted);

// ---------------------------------------------------------------------------
// Cones and cylinders through conics and lines. Every surface made is
// temporary with sense '+', chained as above; `*status` is set to the
// number found (0, 1 or 2).
// ---------------------------------------------------------------------------

// The retained lines: `first` stays; `second` is the line least parallel
// to it, and among lines parallel to it the farthest; `third` the other.
struct FIX_line_triple {
    int first;
    int second;
    int third;
};

// Places the line `curves[index]` in the triple. `alignment` and `distance`
// (null at first) carry |d0 . d1| and the second line's distance from the
// first between calls.
void choose_line_triple(FIX_line_triple* lines, double* alignment, double* distance, node* const* curves, int index);

// The cylinder or cone about the circle's axis that holds the line (which
// meets the circle), or null.
node* line_circle_surface(int* status, node* line, node* circle);

// The cylinders and cones through the ellipse that hold the line (which
// meets the ellipse): every candidate accepted is chained; two or more give
// status 2.
node* ellipse_line_surfaces(int* status, node* ellipse, node* line);

// The cylinder or cone through the circle that holds the ellipse, or null.
node* ellipse_circle_surface(int* status, node* ellipse, node* circle);

// The cylinders or cones through both ellipses, or null.
node* two_ellipse_surfaces(int* status, node* first, node* second);
