// QTP: topology enquiries and containment: bounded curves of edges and fins,
// and the classification of a point against a shell.
//
// Enquiries not built yet raise the kernel's "not available yet" failure
// until their module provides them.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/base/err.h"

// Classifies the point (x, y, z) against the shell by firing rays at its
// faces; `mode` 5 is the one the shell orientation test uses. Answers the
// class (1, 2 and 4 are those the orientation test maps).
int QTP_point_in_shell(node** out, double x, double y, double z, SHELL_s* shell, int mode, bool quick_test);

// QTP: checks one face; 1 to 3 for a face that passes.
int QTP_check_face(FACE_s* face);

// QTP: the face's parameter box; 1 on success.
int QTP_parameter_box(interval* u, interval* v, FACE_s* face, int flag);

// QTP and COI: pulls one end (0 start, 1 end) of a tolerant bounded curve
// of a fin along its curve by the vertex tolerance; true when it moved.
bool QTP_pull_in_tol_bcurve_end(tol_bounded_curve* curve, int end, HALFEDGE_s* fin);

// ---------------------------------------------------------------------------
// Face normals at points (asked for by the faceter)
// ---------------------------------------------------------------------------

// The face's unit normal at a point on it; 1 when found.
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
// Loop data records (the loop code fills them; the containment test of
// `QCS_inside_loop_data` reads them)
// ===========================================================================

// One loop as bounded curves in its face's parameter space, allocated
// zeroed in the current temporary frame. `senses` are the curves' senses
// along their halfedges; tolerances of edges and vertices without one are
// half the session linear resolution (a vertex tolerance is null where the
// halfedge has no vertex); `polylines` may be null.
struct QTP_loop_data {
    LOOP_s* loop;
    int count;
    bounded_curve* bcurves;
    cvec* start_cvecs;
    cvec* end_cvecs;
    unsigned char* senses;
    interval* u_intervals;
    interval* v_intervals;
    double* edge_tolerances;
    double* vertex_tolerances;
    HALFEDGE_s** halfedges;
    REAL_VALUES_s** polylines;
    unsigned char tolerant;
};
