// QTP: topology enquiries and containment: bounded curves of edges and fins,
// and the classification of a point against a shell.
//
// Enquiries not built yet raise the kernel's "not available yet" failure
// until their module provides them.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/base/err.h"

// Classifies the point (x, y, z) against the shell by firing rays at its
// faces; `mode` 5 is the one the shell orientation test uses. Answers the
// class (1, 2 and 4 are those the orientation test maps).
int QTP_point_in_shell(node** out, double x, double y, double z, SHELL_s* shell, int mode, bool quick_test);

// QTP: checks one face; 1 to 3 for a face that passes.
int QTP_check_face(FACE_s* face);

// The u and v intervals of the face's surface that a face, loop or
// halfedge covers, from its cache (faces, loops, halfedges) or computed;
// with `flag` set the computed box is cached. `degenerate` (null or four
// svecs: the surface's points at a degenerate u start, u end, v start, v
// end) widens a halfedge's box at a tolerant vertex near a pole. 1 found,
// 2 the entity's face has no surface, 3 no box (failure or another type).
int QTP_parameter_box(interval* u, interval* v, node* entity, int flag, svec* degenerate);

// QTP and COI: pulls one end (0 start, 1 end) of a tolerant bounded curve
// of a fin along its curve by the vertex tolerance; true when it moved.
bool QTP_pull_in_tol_bcurve_end(tol_bounded_curve* curve, int end, HALFEDGE_s* fin);

// ---------------------------------------------------------------------------
// Face normals at points (asked for by the faceter)
// ---------------------------------------------------------------------------

// The face's unit normal at a point of its surface (the gradient of the
// surface's implicit function, reversed for a face of sense '-'): 1 found;
// 2 the face has no surface; 3 no gradient where the point lies on the
// surface; 4 failure.
int QTP_face_normal_at_pvec(vector* normal, vector position, node* face);


// ===========================================================================
// Curves of edges and halfedges (qtp_edge.cpp, qtp_halfedge.cpp)
// ===========================================================================
// Cvecs and tol_cvecs passed as null are allocated zeroed in the current
// temporary frame. The sense flag is set true on entry; for edges it tells
// whether the curve handed back runs with the edge, for halfedges whether
// the halfedge runs with it. The may-compute flag false reads the vertex
// parameters of an intersection-curve edge from its cache only. Failures
// warn (class 5) and answer null pointers.

// The edge's curve (a tolerant edge's: a halfedge curve), a trimmed curve
// replaced by its basis; null after "$=node has no curve geometry".
node* QTP_unbounded_curve_of_edge(bool* sense, EDGE_s* edge);
// `EDGE.curve`, a trimmed curve replaced by its basis, or null.
node* QTP_basis_curve_of_edge(bool* sense, EDGE_s* edge);
// The first halfedge of the edge's ring in a loop with a curve, or null.
HALFEDGE_s* QTP_first_curved_halfedge(EDGE_s* edge);
// The edge's bounded curve: its own curve between its vertices, or the
// whole curve of a halfedge (a '+' one first) for a tolerant edge.
bounded_curve QTP_bcurve_of_edge(bool* sense, cvec* start, cvec* end, EDGE_s* edge, bool may_compute);
// The bounded curve of the edge's own curve even when it is tolerant; a
// null pair, unreported, when it has none.
bounded_curve QTP_nominal_bcurve_of_edge(bool* sense, cvec* start, cvec* end, EDGE_s* edge, bool may_compute);
// For a tolerant edge with two or more halfedge curves, the curve on the
// simplest surface (then of the lowest B-curve degree, then a '+' one);
// otherwise `QTP_bcurve_of_edge`.
bounded_curve QTP_simplest_bcurve_of_edge(bool* sense, cvec* start, cvec* end, EDGE_s* edge, bool may_compute);
// The tolerant bounded curve of the edge (through a halfedge curve when
// the edge is tolerant or has no curve), or of its own curve (nominal).
tol_bounded_curve* QTP_tol_bcurve_of_edge(tol_bounded_curve* result, bool* sense, tol_cvec* start, tol_cvec* end,
                                          EDGE_s* edge, bool may_compute);
tol_bounded_curve* QTP_tol_bcurve_of_edge_nominal(tol_bounded_curve* result, bool* sense, tol_cvec* start,
                                                  tol_cvec* end, EDGE_s* edge, bool may_compute);
// The halfedge's own curve, else its (exact) edge's curve; trimmed curves
// replaced by their basis; null after a warning.
node* QTP_unbounded_curve_of_halfedge(bool* sense, HALFEDGE_s* halfedge);
// The bounded curve of the halfedge's own curve, else of its exact edge.
bounded_curve QTP_bcurve_of_halfedge(bool* sense, cvec* start, cvec* end, HALFEDGE_s* halfedge, bool may_compute);
// The tolerant bounded curve of the halfedge (vertex tolerances and
// positions at its ends when its edge has vertices).
tol_bounded_curve* QTP_tol_bcurve_of_halfedge(tol_bounded_curve* result, bool* sense, tol_cvec* start, tol_cvec* end,
                                              HALFEDGE_s* halfedge, bool may_compute);
// The parameter interval of the edge's (halfedge's) bounded curve, found
// without computing caches; null when it has none.
interval QTP_edge_parameter_interval(EDGE_s* edge);
interval QTP_halfedge_parameter_interval(HALFEDGE_s* halfedge);
// The parameters of the start and end vertices on an exact edge's
// intersection curve: from the edge's cache, else (may compute) found
// under the session resolution and cached; nulls otherwise.
void QTP__edge_parms(EDGE_s* edge, bool may_compute, double* start, double* end);
// Bounds the edge's own curve between its vertices into the two cvecs; the
// pointers are nulled after the rubber-vertex warning.
void QTP__bound_edge_curve(cvec** start, cvec** end, EDGE_s* edge, bool may_compute);
// The curve of the edge's first '+' halfedge in a loop with a curve, else
// of the first such halfedge (sense: whether it is '+'); null when none.
node* QTP__halfedge_curve_of_edge(bool* sense, EDGE_s* edge);
// Bounds the exact edge's curve between its vertices (nearly coincident
// distinct vertices moved onto the curve); false after the warning
// `message` about `subject` from `routine` of the halfedge file.
bool QTP__bound_between_vertices(cvec* start, cvec* end, EDGE_s* edge, bool may_compute, const char* routine,
                                 const char* message, const void* subject);
// How simple a surface is to carry SP-curves on (0 analytic ... 40 PE;
// 100 after "Unexpected surface type $=node").
int rate_sp_surface(node* surface);


// ===========================================================================
// Parameter boxes, face rectangles and isoparameter halfedges
// (qtp_parameter_box.cpp, qtp_face.cpp, qtp_halfedge.cpp)
// ===========================================================================

// a becomes the hull of a and b, b (or a) moved up one period first when
// that makes the hull narrower; a null a takes b; a null period: the hull.
void unite_periodic_interval(interval* a, interval b, double period);

// Whether a halfedge lies on one isoparameter line of its face's surface
// (cached in its PBOX): 1 with the constant, is-u (1 constant u), the sense
// letter and the running interval; else 0 (outputs null, 1, '?', null).
int QTP_halfedge_pbox(double* constant, unsigned char* is_u, char* sense, interval* running, HALFEDGE_s* halfedge);
// 1 with the face's parameter rectangle when its loops form one (cached as
// 'R' or 'W' in `FACE.type`), else 0 (cached as '=').
int QTP_face_uv_box(interval* u, interval* v, FACE_s* face);
// 1 when the face covers its surface's whole natural parameter range
// (cached as 'W'); 0 otherwise, and after "Unknown face type" (class 2).
int QTP_face_whole_surface(FACE_s* face);
// The rectangle computation behind `QTP_face_uv_box`: true with it.
bool QTP__face_rectangle(interval* u, interval* v, FACE_s* face);
// Whether the surface closes in u (`in_u`) or v: both ends periodic, or a
// bounded end with the points at both ends coincident.
bool QTP__direction_closes(node* surface, const QSU_p_space_class& space, bool in_u);

// ---------------------------------------------------------------------------
// Point in face (qtp_pif.cpp; not built yet: raises the "not available yet"
// failure)
// ---------------------------------------------------------------------------

// Options of the point-in-face enquiries.
struct QTP_pif_options {
    unsigned char no_coincidence;  // skip the test against vertices and edges
    box* loop_box;                 // model box of the loop (`QTP_svecs_in_loop`)
    LIST_s* loops;                 // loops to use in place of the face's
    unsigned char on_surface;      // the points are known to lie on the surface
};

// Classifies each of n points on the face's surface: results 1 inside, 2
// outside, 3 on the boundary, 4 failed, 5 undetermined; the topology entry
// the vertex or edge of a point on the boundary (else null).
void QTP_point_in_face(int* results, node** topology, svec* svecs, int n, FACE_s* face,
                       const QTP_pif_options* options);

// ---------------------------------------------------------------------------
// Topology visitors (qtp_visit.cpp). A visitor answers 2 to stop the walk
// (the walker answers 1), 3 to abort it (2), anything else to go on (0
// when the walk completes). The next entity is read before the visitor is
// called, so a visitor may unlink the entity it is given.
// ---------------------------------------------------------------------------

using QTP_visitor = int (*)(node* entity, void* data);
// Every halfedge of every loop of the face.
int QTP_visit_face_halfedges(FACE_s* face, QTP_visitor visitor, void* data);
// Every loop of the face.
int QTP_visit_face_loops(FACE_s* face, QTP_visitor visitor, void* data);
// Every face of every shell of every region of the body.
int QTP_visit_body_faces(BODY_s* body, QTP_visitor visitor, void* data);
// The body's own edges, then the wire edges of every shell.
int QTP_visit_body_edges(BODY_s* body, QTP_visitor visitor, void* data);
// The vertices of the body's list.
int QTP_visit_body_vertices(BODY_s* body, QTP_visitor visitor, void* data);
