// Faces against a separating plane (ifa_separating_plane.cpp): whether a
// plane keeps two faces apart that share some vertices or halfedges, each
// face lying on one side of it and touching it only in the shared
// elements. The body checker's face/face clash test asks this before its
// general analysis.
//
// Sides are taken from the signed distance of a point from the plane's
// `pvec` along its `normal`; neither the plane's nor a face's `sense`
// enters.
//
// Other QTP headers: kernel/geometry/qtp.h (bounded curves, containment),
// kernel/check/qtp.h (checks) and kernel/facet/qtp.h. kernel/README.md maps
// every prefix.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/maths/vec.h"

// Answers of `QTP__faces_side_of_surface` / `QTP__faces_side_of_plane`.
inline constexpr int QTP_sides_both_positive = 0;
inline constexpr int QTP_sides_first_positive_second_negative = 1;
inline constexpr int QTP_sides_second_in_plane_first_positive = 2;
inline constexpr int QTP_sides_both_negative = 3;
inline constexpr int QTP_sides_first_negative_second_positive = 4;
inline constexpr int QTP_sides_second_in_plane_first_negative = 5;
inline constexpr int QTP_sides_first_in_plane_second_positive = 6;
inline constexpr int QTP_sides_first_in_plane_second_negative = 7;
inline constexpr int QTP_sides_no_answer = 8;

// Answers of the one-face tests.
inline constexpr int QTP_face_positive = 0;
inline constexpr int QTP_face_negative = 1;
inline constexpr int QTP_face_undecided = 2;

// 8 when the surface is null or not a PLANE node, else
// `QTP__faces_side_of_plane` with the same arguments.
int QTP__faces_side_of_surface(FACE_s* first, HALFEDGE_s* const* first_halfedges, int n_first_halfedges,
                               VERTEX_s* const* first_vertices, int n_first_vertices, FACE_s* second,
                               HALFEDGE_s* const* second_halfedges, int n_second_halfedges,
                               VERTEX_s* const* second_vertices, int n_second_vertices, node* surface);

// The sides of the two faces against the plane (codes above): from the
// vertices, then proved with bounds on the surfaces' derivatives and the
// edges' tangents that neither face bends back across the plane.
int QTP__faces_side_of_plane(FACE_s* first, HALFEDGE_s* const* first_halfedges, int n_first_halfedges,
                             VERTEX_s* const* first_vertices, int n_first_vertices, FACE_s* second,
                             HALFEDGE_s* const* second_halfedges, int n_second_halfedges,
                             VERTEX_s* const* second_vertices, int n_second_vertices, PLANE_s* plane);

// True when no direction of the cone (axis, cosine of its half-angle) is
// parallel to the plane; `exact` accepts a cone just touching parallel
// when its half-angle is not negligible.
bool QTP__cone_clear_of_plane(vector axis, double cosine, bool exact, const PLANE_s* plane);

// The side of the plane the face lies on, meeting it only along the shared
// halfedges and at the shared vertices: 0 positive, 1 negative, 2 not
// decided. A face on a B-surface tries the control-point test first.
int QTP__face_against_plane(FACE_s* face, HALFEDGE_s* const* halfedges, int n_halfedges, VERTEX_s* const* vertices,
                            int n_vertices, PLANE_s* plane);

// The control-point test of a face on a B-surface (0, 1 or 2 as above):
// every control point of the surface, less the row along the one shared
// halfedge, more than `RES_linear` off the plane on one side.
int QTP__b_face_against_plane(FACE_s* face, HALFEDGE_s* const* halfedges, int n_halfedges, VERTEX_s* const* vertices,
                              int n_vertices, PLANE_s* plane);

// The general test of one face (0, 1 or 2 as above): vertex sides, then
// the proofs on the surface and on the unshared edges, then an interior
// point when every vertex is on the plane.
int QTP__gen_face_against_plane(FACE_s* face, HALFEDGE_s* const* halfedges, int n_halfedges,
                                VERTEX_s* const* vertices, int n_vertices, PLANE_s* plane);
