// BCU: knot removal from B-spline curves given as arrays of control
// vertices, distinct knots and multiplicities (Tiller's method), which
// construction asks for when it reduces joined B-curves.
//
// Other BCU headers: kernel/maths/bcu.h (evaluation), kernel/construct/bcu.h
// (pieces over intervals) and kernel/facet/bcu.h (clamped ends).
// kernel/README.md maps every prefix.
#pragma once

#include "kernel/maths/bge.h"

// The steps of one removal, shared with the B-spline engine: the factor of
// one step of a pass, one pass of new control points from one end, and the
// test and commit when degree minus multiplicity is even.
inline constexpr auto& BCU__removal_factor = BGE__removal_weight;
inline constexpr auto& BCU__removal_pass = BGE__removal_points_one_side;
inline constexpr auto& BCU__accept_even_removal = BGE__commit_knot_removal;

// Removes every copy of each interior knot that can go within `tolerance`
// (the largest distance allowed between the two computations of a new
// vertex, over all `vertex_dim` coordinates). With result true the reduced
// curve stands at the front of the three arrays with `*new_n_vertices`
// vertices and `*new_n_knots` distinct knots. With false nothing was
// removed: the arrays are unchanged and the counts are the input ones, also
// for data that is not a B-spline curve (degree below 1, knots not strictly
// increasing, multiplicities outside 0 to degree + 1 or not summing to
// `n_vertices` + degree + 1). Work memory taken beyond the small stack
// buffers is released on every way out.
bool BCU_remove_knots(int* new_n_vertices, int* new_n_knots, double* vertices, double* knots, BGE_mult* mult,
                      int n_vertices, int n_knots, int degree, int vertex_dim, double tolerance);
