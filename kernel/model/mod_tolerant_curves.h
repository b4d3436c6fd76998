// Routines of the tolerant-topology files of kernel/model (internal to the
// folder): the edge-curve operations that vertex and edge tolerances need,
// shared by mod_tolerances.cpp (vertex tolerances), the edge-tolerance code
// and mod_euler_interface.cpp (splitting edges with geometry).
//
// Every tolerance write is logged first and then reported through
// `note_tolerance_change`; a curve replaced on an edge is detached before the
// new one is attached, and put back when the attach is refused, so that an
// edge never ends up without a curve it had.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/geometry/qcu.h"

struct LIST_s;

namespace mod_tolerances {

// The tolerance of an entity that has none: 0.5 x `RES_session_linear`.
double default_tolerance();
// The tolerance, or the default tolerance when it is null.
double tolerance_in_use(double tolerance);

// The start vertex of an edge (its entry fin's other's vertex) and its end
// vertex (its entry fin's vertex); null for a ring edge.
VERTEX_s* start_vertex(const EDGE_s* edge);
VERTEX_s* end_vertex(const EDGE_s* edge);

// Gives the edge a trimmed curve whose ends match its (tolerant) vertices.
// Nothing changes when the edge has no curve, or already has a trimmed
// curve, no tolerance, and (unless `grew` and it reaches past the end of its
// B-curve basis) needs no new one. A bounded curve that cannot be found, or a
// refused attach of the new curve, is reported (class 2) and the edge keeps
// its old curve.
void trim_edge_curve(EDGE_s* edge, double tolerance, bool grew);

// When the edge's curve is trimmed and `other_end` has no tolerance, the
// edge gets the basis back and the trimmed curve is deleted. A refused
// attach of the basis is reported (class 5) and the trimmed curve stays.
void untrim_edge_curve(EDGE_s* edge, VERTEX_s* other_end);

// The bounded curve of the edge's own curve between its vertices, in the
// caller's two cvecs, with the sense `QTP_bcurve_of_edge` reports. The edge's
// tolerance is cleared while the curve is bounded and written back on every
// exit. With `extra`, a closed edge's ends are placed and the ends matched to
// the vertices (unless `skip_vertex_match`). False when no bounded curve was
// found (`*start_out` null) or a vertex match failed.
bool bcurve_of_edge(const cvec** start_out, const cvec** end_out, bool* sense, cvec* start, cvec* end,
                    EDGE_s* edge, bool skip_vertex_match, bool extra);

// Moves the cvec onto the curve at the point nearest the vertex's point (an
// end of the curve when that is nearer); false when the vertex has no point
// or the relaxation fails.
bool match_cvec_to_vertex(cvec* c, node* curve, const VERTEX_s* vertex);

// Snaps the ends of a bounded curve onto the ends of an open B-curve (within
// 0.5 x `RES_session_linear` + tolerance, warning " Snapping to end of
// curve.") or of an open intersection curve (within `RES_angular` of its
// parameter ends) it lies on.
void extra_checks(cvec* start, cvec* end, double tolerance);

// Whether an isoparametric SP-curve construction may extend the surface to
// the parameter box of the curve's ends: a B-surface, a swept surface of a
// B-curve section, a spun surface of a B-curve profile, or an offset of one
// of these.
bool extendable_surface(const node* surface);

// True when the trimmed curve's basis is an open B-curve and an end
// parameter lies outside its interval by more than `RES_angular`.
bool trim_outside_bcurve(TRIMMED_CURVE_s* trimmed);

// The largest tolerance of the edges at the vertex; null when none is
// tolerant.
double max_edge_tol_at_vertex(const VERTEX_s* vertex);

// Reports a box change (`MOD_change_logger` sub-type 4) for an edge or a
// vertex whose tolerance changed, and for the entities whose boxes depend
// on it.
void note_tolerance_change(node* entity);

// Splits a trimmed curve at the cvec: the node keeps [start, C] with
// `keep_first` (else [C, end]) and a new permanent copy takes the rest,
// which is returned. Both are logged before their changes.
TRIMMED_CURVE_s* split_trimmed_curve(TRIMMED_CURVE_s* trimmed, const cvec& at, bool keep_first);

// What one `MOD_set_edge_tol` call changed, so that a refusal can undo it
// (defined in mod_tolerances.cpp); every routine below accepts null.
struct edge_tol_journal;

// Whether the point lies on the trimmed curve's bounded piece within twice
// the tolerance (`*out` its place there).
bool pvec_on_trimmed_curve(cvec* out, vector point, TRIMMED_CURVE_s* piece, double tolerance);

// Attaches the i-th piece of the list to the fin, splitting the fin's edge
// after each piece but the last and going on along the new edge's fin; the
// new edges are appended to `new_edges`.
void split_edge_at_trim_points(LIST_s* new_edges, LIST_s* pieces, HALFEDGE_s* fin, edge_tol_journal* journal);

// Pairs the pieces of the entry fin (`l1`, from the edge's start) with those
// of its other (`l2`, from the edge's end), splitting the pieces and the
// edge where they meet, so that each edge carries one piece per side; a
// ring edge first gets a vertex, and every vertex the split made or ends at
// grows to hold its curve ends. With one list empty the other's pieces
// alone split the edge. False, after "Jump out to avoid hanging" (class 2),
// when the pieces do not meet or a pass would step past either list.
bool match_trimmed_curves(LIST_s* new_edges, LIST_s* l1, LIST_s* l2, EDGE_s* edge, double tolerance,
                          edge_tol_journal* journal);

}  // namespace mod_tolerances
