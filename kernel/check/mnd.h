// MND: mending of bodies whose edges have lost their curves, or whose
// curves, SP-curves and vertex points no longer fit the surfaces of their
// faces (after a local operation replaced surfaces). Edges are rebuilt from
// their faces' surfaces, edges left with two candidate curves are settled,
// vertices are refitted and the body is tidied. The mending of bodies
// converted from the earlier modeller is another module's
// (kernel/transfer/mnd.h).
#pragma once

#include "kernel/base/null_values.h"
#include "kernel/data/ds.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/vec.h"

#include <vector>

struct bounded_curve;

// Ephemeral classes of the two mending marks.
inline constexpr int MND_accuracy_eph_class = 50;
inline constexpr int MND_data_eph_class = 51;

// `MND_accuracy` on an edge, from its edge step to the end of the mending
// of a body or an edge list: status 1 the edge's geometry is final, 0 it
// was not mended; the runner-up candidate curve from rebuilding, or null.
struct MND_accuracy {
    unsigned char status;
    node* alternate;
};

// `MND_data` on a provisional POINT made by mending.
struct MND_data {
    unsigned char zero;
    int node_type;
};

// Options that travel unchanged through every mending call.
struct MND_options {
    box mending_box;  // curves without natural bounds are bounded to it
    bool force;       // rebuild even where the geometry already fits
};

// The seven output lists, typed lists made on first use through the
// caller's addresses.
struct MND_outputs {
    LIST_s** mended_edges;       // 1 pointers
    LIST_s** mended_vertices;    // 2 pointers
    LIST_s** failed_edges;       // 3 pointers
    LIST_s** failed_vertices;    // 4 pointers
    LIST_s** edge_codes;         // 5 integers, entry for entry with list 3
    LIST_s** vertex_codes;       // 6 integers, entry for entry with list 4
    LIST_s** replaced_geometry;  // 7 pointers: per mended entity, the geometry detached from it, in order
};

// Edge codes of `MND__edge`.
inline constexpr int MND_edge_rebuilt = 0;
inline constexpr int MND_edge_fits = 1;
inline constexpr int MND_edge_cannot_mend = 2;
inline constexpr int MND_edge_projection_failed = 3;
inline constexpr int MND_edge_coincident_projection_failed = 4;
inline constexpr int MND_edge_intersection_failed = 5;

// Vertex codes of `MND__vertex`.
inline constexpr int MND_vertex_new_point = 0;
inline constexpr int MND_vertex_fits = 1;
inline constexpr int MND_vertex_failed = 2;
inline constexpr int MND_vertex_ends_off = 3;
inline constexpr int MND_vertex_deferred = 4;
inline constexpr int MND_vertex_no_point = 5;

// ===========================================================================
// Driver (mnd_entity.cpp)
// ===========================================================================

// Mends the body that is the first entry of `entities`, or the listed
// edges of one body. True when no edge and no vertex failed; every failure
// goes to a failed list with its code. Provisional points are removed on
// every way out.
bool MND_mend_entities(const MND_outputs& out, LIST_s* entities, const box& mending_box, bool force);

// Turns one tolerant edge back into an exact one: 0 done; 1 the edge is not
// tolerant; 2 rebuilding gave code 3; 3 the edge is near tangent and was
// left alone; 4 failure.
int MND_replace_etol(EDGE_s* edge, bool keep_vertices, bool reuse);

// Checks the SP-curves of a tolerant edge against its faces and raises the
// edge's tolerance to cover them. True when all were dealt with.
bool MND_process_sps(EDGE_s* edge);

// Appends the outcome of an edge or vertex: code 1 of an edge records
// nothing; code 0 appends the entity to its mended list and `detached` to
// list 7; any other code appends the entity to its failed list and the
// code to its codes list.
void MND__record_edge(const MND_outputs& out, EDGE_s* edge, int code, LIST_s* detached);
void MND__record_vertex(const MND_outputs& out, VERTEX_s* vertex, int code, LIST_s* detached);

// ===========================================================================
// Utilities (mnd_utils.cpp)
// ===========================================================================

// Detaches the geometry of an edge or vertex (collected in `detached`,
// except a shared exact curve's link and a provisional point, which is
// deleted) and attaches the new curve or point. An edge with a tolerant
// vertex takes the curve trimmed to its vertices first; false, changing
// nothing, with the warning "Failed to trim $=node to $=node" when that
// fails.
bool MND__replace_geometry(LIST_s* detached, node* entity, node* geometry);

// Attaches the curve to the edge, a tolerant edge first releasing its
// geometry; false with a mild report when attaching fails.
bool MND__attach_curve_to_edge(EDGE_s* edge, node* curve);

// Whether the tolerant edge now carries a curve made from its own SP-curve
// (with `MND_accuracy` status 1).
bool MND__use_old_sp_curve(EDGE_s* edge);

// Whether the faces of the edge meet smoothly within 0.045 radians.
bool MND__near_tangent(EDGE_s* edge);

// A "TRIMMED_CURVE" of the curve between the edge's vertices (each end the
// foot of the vertex point within half `RES_linear` plus its tolerance), or
// null.
node* MND__trimmed_version(node* curve, EDGE_s* edge);

// The bounded curve of a curve: a trimmed curve's own, the whole of a
// curve with no infinite end, otherwise its part inside the mending box.
// The ends are written into `start` and `end`. A null pair when the curve
// cannot be bounded.
bounded_curve MND__bcurve_of_curve(cvec* start, cvec* end, node* curve, const box& mending_box);

// The foot of the point on the curve (a trimmed curve's basis) or surface;
// false with null components when relaxation failed.
bool MND__point_on_curve(cvec* foot, vector point, node* curve);
bool MND__point_on_surface(svec* foot, vector point, node* surface);

// The marks. `MND__accuracy_of` reads an edge's `MND_accuracy` (or null);
// `MND__is_provisional` whether a point carries `MND_data`.
MND_accuracy* MND__set_accuracy(EDGE_s* edge, unsigned char status, node* alternate);
void MND__clear_accuracy(EDGE_s* edge);
MND_accuracy* MND__accuracy_of(const EDGE_s* edge);
void MND__mark_data(POINT_s* point);
void MND__unmark_data(POINT_s* point);
bool MND__is_provisional(const POINT_s* point);

// Settles the edges that edge mending left with an alternate curve, by
// walking from the settled edges through their vertices; geometry detached
// on the way is deleted when nothing owns it.
void MND__resolve_alternates(BODY_s* body, const MND_options& options);

// The edges of the body: its edge chain, else the edge chains of its
// shells, region by region. A chain that meets an edge a second time (a
// damaged body) raises the corrupt-file failure.
std::vector<EDGE_s*> MND__edges_of(BODY_s* body);

// Applies fn to each edge of the body, in the order of `MND__edges_of`;
// the edges are gathered first, so fn may change the chains.
template <class Fn>
void MND__for_each_edge(BODY_s* body, Fn&& fn)
{
    for (EDGE_s* e : MND__edges_of(body)) fn(e);
}

// ===========================================================================
// Edges (mnd_edge.cpp)
// ===========================================================================

// Gives the edge a curve that fits the surfaces of its faces: an edge code.
// Always leaves `MND_accuracy` on the edge.
int MND__edge(LIST_s* detached, EDGE_s* edge, const MND_options& options);

// Closed-form deviation measures of two conics (the first the reference,
// `circle_to_ellipse` referring to the ellipse); null when a conic fails
// its geometry check.
double MND__circle_to_circle(const CIRCLE_s* reference, const CIRCLE_s* partner);
double MND__circle_to_ellipse(const CIRCLE_s* circle, const ELLIPSE_s* ellipse);
double MND__ellipse_to_ellipse(const ELLIPSE_s* reference, const ELLIPSE_s* partner);

// ===========================================================================
// Vertices and tidying (mnd_vertex.cpp, mnd_tidy.cpp)
// ===========================================================================

// Checks the vertex and, where needed, computes and attaches a new point
// from its edges' curves: a vertex code.
int MND__vertex(LIST_s* detached, VERTEX_s* vertex, const MND_options& options);

// Moves the deferred vertices (vertex loops) to the singular points of
// their faces' surfaces, recording each outcome.
void MND__mend_deferred_vertices(const MND_outputs& out, LIST_s* deferred, bool force);

// Adds a vertex loop at each singular point strictly inside a face.
void MND__add_singular_vertices(BODY_s* body);

// Gives every vertex without a point a provisional one.
void MND__init_body(BODY_s* body);

// The tidy steps. `MND__orient_shells` answers false when a shell has an
// unexpected sign or no outer shell is found.
void MND__rebox_body(BODY_s* body);
bool MND__orient_shells(BODY_s* body);
void MND__delete_stray_geometry(BODY_s* body);
void MND__remove_provisional_points(BODY_s* body);
