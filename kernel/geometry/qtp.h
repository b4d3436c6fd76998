// QTP: topology enquiries and containment: bounded curves of edges and fins,
// and the classification of a point against a shell.
//
// The topology enquiry subsystem is not built yet: each function below raises
// the kernel's "not available yet" failure until its module provides it.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/geometry/qcu.h"
#include "kernel/base/err.h"

// The edge's bounded curve as its start and end cvec: for an edge with a
// curve and no tolerance, its curve between its vertices (sense true);
// otherwise the whole curve of one of its fin curves, preferring a '+' fin
// (sense: whether that fin is '+'). No curve: a class 5 report
// "$=node has no curve geometry" and null cvecs (null `curve`).
void QTP_bcurve_of_edge(bool* sense, cvec* start, cvec* end, EDGE_s* edge, int flag);

// Classifies the point (x, y, z) against the shell by firing rays at its
// faces; `mode` 5 is the one the shell orientation test uses. Answers the
// class (1, 2 and 4 are those the orientation test maps).
int QTP_point_in_shell(node** out, double x, double y, double z, SHELL_s* shell, int mode, bool quick_test);

// QTP: checks one face; 1 to 3 for a face that passes.
int QTP_check_face(FACE_s* face);

// QTP: the face's parameter box; 1 on success.
int QTP_parameter_box(interval* u, interval* v, FACE_s* face, int flag);

// QTP and COI: the tolerant bounded curve of a fin (work memory), whether it
// lies on a surface within a tolerance, and the pull of one of its ends
// (0 start, 1 end) along the curve by the vertex tolerance (true when it
// moved).
struct QTP_tol_bcurve;
QTP_tol_bcurve* QTP_tol_bcurve_of_halfedge(HALFEDGE_s* fin, int flag);

// QTP and COI: the tolerant bounded curve of a fin (work memory), whether it
// lies on a surface within a tolerance, and the pull of one of its ends
// (0 start, 1 end) along the curve by the vertex tolerance (true when it
// moved).
bool QTP_pull_in_tol_bcurve_end(QTP_tol_bcurve* curve, int end, HALFEDGE_s* fin);

// ---------------------------------------------------------------------------
// Face normals at points (asked for by the faceter)
// ---------------------------------------------------------------------------

// The face's unit normal at a point on it; 1 when found.
int QTP_face_normal_at_pvec(vector* normal, vector position, node* face);

// The edge's curve without bounds, or none; `flag` tells whether the curve
// runs with the edge.
node* QTP_unbounded_curve_of_edge(bool* flag, EDGE_s* edge);
// The halfedge's own curve (a tolerant edge's curve in its face's parameter
// space), else its edge's curve with `flag` whether the halfedge runs with
// it; a trimmed curve gives its basis. Null, with a warning, when neither
// has one or the halfedge has no edge.
node* QTP_unbounded_curve_of_halfedge(bool* flag, HALFEDGE_s* halfedge);
