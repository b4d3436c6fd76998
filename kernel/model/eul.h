// EUL: the Euler operators, which edit the topology of bodies through paired
// make and kill operators, and the services they share.
//
// Topology of a body: BODY, REGION, SHELL, FACE, LOOP, HALFEDGE (a fin),
// EDGE and VERTEX. Every operator keeps these invariants:
//  - all '+' fins of an edge end at one vertex and all '-' fins at the other;
//    an edge with no vertex is a ring edge, each of its fins in a loop alone;
//  - a vertex's fin chain (`halfedge`, `next_at_vx`) holds one representative
//    per edge end at the vertex (the entry fin for the '+' end, its `other`
//    for the '-' end) and the fin of each vertex loop at the vertex;
//  - a vertex loop is one fin with null `edge` and `other`, sense '?';
//  - every fin of a loop names the loop; the loop's `halfedge` is one of them;
//  - new edges, vertices, faces, loops and representative fins go at the
//    head of their chains, unless an operator says otherwise;
//  - only bodies, regions, shells, faces, loops, edges and vertices are
//    reported to the model-change loggers, never fins.
// The operators change topology only: each store into a permanent node is
// logged first, new nodes are permanent, and geometry is attached by the
// geometric wrappers and released through `MOD_release_geometry`. They do not
// check their preconditions. The one check they make is that a node they
// unlink from a chain is in it: the walk is bounded (a cyclic chain is caught
// too) and a miss is reported as "can't unlink $=node from chain with head
// $=node" (class 8, code 0), which unwinds.
//
// Change sub-types passed to `MOD_change_logger`: 2 the topology around the
// node changed; 3 the node (edge, face or loop) was reversed; 4 the node's
// box must be recomputed (a loop's class and marks reset).
//
// The entity copier of the face-set operations is in kernel/local_ops/eul.h.
// kernel/README.md maps every prefix.
#pragma once

#include <vector>

#include "kernel/data/ds.h"
#include "kernel/base/err.h"
#include "kernel/maths/vec.h"

// Body types (BODY `body_type`) and region types (REGION `type`).
inline constexpr int EUL_solid_body = 1;
inline constexpr int EUL_wire_body = 2;
inline constexpr int EUL_sheet_body = 3;
inline constexpr int EUL_general_body = 6;
inline constexpr char EUL_solid_region = 'S';
inline constexpr char EUL_void_region = 'V';

// Fin senses.
inline constexpr char EUL_plus = '+';
inline constexpr char EUL_minus = '-';
inline constexpr char EUL_vertex_loop_sense = '?';

// ---------------------------------------------------------------------------
// Services shared by the operators (eul_utils.cpp)
// ---------------------------------------------------------------------------

// Logs a permanent node before its first change since the last mark and
// answers it, so that a store reads `EUL__w(face)->loop = loop`.
template <class T>
inline T* EUL__w(T* n)
{
    DS_log_if_old(reinterpret_cast<node*>(n));
    return n;
}

// A new permanent node of `type` with its defaults, as the record `T`.
template <class T>
inline T* EUL__new_node(int type)
{
    return reinterpret_cast<T*>(DS_alloc_node(type, 0, DS_permanent, nullptr));
}

// Unlinks `fin` from the fin chain of `vertex` (`halfedge`, `next_at_vx`)
// and clears its `next_at_vx`. The walk is bounded: when the chain ends, or
// turns out to be cyclic, without holding the fin, reports "can't unlink
// $=node from chain with head $=node" (module "EUL", the given file label and
// routine, class 8, code 0) with the fin and the chain head; that unwinds.
void EUL__unlink_fin_from_vertex(VERTEX_s* vertex, HALFEDGE_s* fin, const char* file, const char* routine);

// Unlinks `loop` from its face's loop chain, with the same bounded walk and
// report (the loop and the face's first loop).
void EUL__unlink_loop_from_face(FACE_s* face, LOOP_s* loop, const char* file, const char* routine);

// The fins of a vertex's chain in order. The walk is bounded: a cyclic
// chain is reported as "can't unlink $=node from chain with head $=node"
// (the fin that closes the cycle and the head; class 8), which unwinds.
std::vector<HALFEDGE_s*> EUL__vertex_chain(VERTEX_s* vertex, const char* file, const char* routine);
// The fins of an edge's ring in order from its entry fin.
std::vector<HALFEDGE_s*> EUL__ring_of(const EDGE_s* edge);
// The fins of a loop in order along `forward` from its first fin.
std::vector<HALFEDGE_s*> EUL__fins_of_loop(const LOOP_s* loop);

// Frees a fin with its cached parameter box and polyline.
void EUL__free_fin(HALFEDGE_s* fin);
// Frees a loop with its cached parameter box.
void EUL__free_loop(LOOP_s* loop);

// Chain upkeep: push at the head (the new head's `previous` null, the old
// head's `previous` the new node) and unlink from a doubly linked chain.
void EUL__push_edge(EDGE_s** head, EDGE_s* edge);
void EUL__unlink_edge(EDGE_s** head, EDGE_s* edge);
void EUL__push_vertex(VERTEX_s** head, VERTEX_s* vertex);
void EUL__unlink_vertex(VERTEX_s** head, VERTEX_s* vertex);
// A face's back-shell chain (`face`, `next`/`previous`) and front-shell chain
// (`front_face`, `next_front`/`previous_front`).
void EUL__push_back_face(SHELL_s* shell, FACE_s* face);
void EUL__unlink_back_face(SHELL_s* shell, FACE_s* face);
void EUL__push_front_face(SHELL_s* shell, FACE_s* face);
void EUL__unlink_front_face(SHELL_s* shell, FACE_s* face);
// A region's singly linked shell chain; when the shell was its body's first
// shell, its successor becomes the body's first shell.
void EUL__unlink_shell(REGION_s* region, SHELL_s* shell);
// A body's region chain (`region`, `next`/`previous`).
void EUL__push_region(BODY_s* body, REGION_s* region);
void EUL__unlink_region(BODY_s* body, REGION_s* region);

// The body of a face (its back shell's region's body), of an edge and of a
// vertex (the owner, or the owning shell's region's body).
BODY_s* EUL__body_of_face(const FACE_s* face);
BODY_s* EUL__body_of_edge(const EDGE_s* edge);
BODY_s* EUL__body_of_vertex(const VERTEX_s* vertex);
// Whether an edge is a wire edge (owned by a shell).
bool EUL__is_wire_edge(const EDGE_s* edge);

// Releases an entity's geometry (surface, curve, fin curve or point) with
// `MOD_release_geometry` when it has some; an entity without geometry is left
// alone.
void EUL__release_geometry(node* entity, int flag);

// Unhooks edge `edge`'s plus end (true: the end of its '+' fins,
// represented by the entry fin; false: the other, represented by the entry
// fin's `other`) from `vertex`'s chain and clears the `vertex` of every fin of
// that sense. A representative missing from the chain is reported from
// "EUL_UTILS" / "EUL__unhook_edge" and unwinds.
void EUL__unhook_edge(EDGE_s* edge, bool plus, VERTEX_s* vertex);

// Appends the geometry chain from `from` at the end of the chain at `*head`;
// when `new_owner` is given, every appended node owned by `old_owner` (or
// every node, when `old_owner` is null) gets it (eul_general_bodies.cpp).
void EUL__append_geometry(node** head, node* from, node* old_owner, node* new_owner);

// ---------------------------------------------------------------------------
// Topological records (eul_general_bodies.cpp)
// ---------------------------------------------------------------------------

// Gives a new body its resolution fields (`res_size` = `RES_size`,
// `res_linear` = the calling thread's `RES_linear`) and its first region.
void EUL__init_body_resolution(BODY_s* body, REGION_s* region);

// ---------------------------------------------------------------------------
// Tag keeping (eul_bodies_shells.cpp)
// ---------------------------------------------------------------------------

// While tag keeping is active (between start and stop), the operators that
// split a face or an edge note the new entity's oldest ancestor, and those
// that kill one hand its tag over to a live descendant first.

// Notes that face or edge `created` was split from `old`; other types are
// ignored.
void EUL_note_split(node* created, node* old);
// Hands the tag of a dying face or edge over to a live descendant: one of the
// same part wins, else the last one of another part; the two exchange tags
// (with user fields) and bulletin-board states, and node ids when in the same
// part. Nothing happens without a descendant.
void EUL_hand_over_tag(node* dying);
// Forgets the note of a face or edge made by a split.
void EUL_forget_split(node* entity);
// The session switch: while off, start and stop do nothing.
void EUL_set_tag_keeping(bool on);
// Creates (or empties) the four tag lists; frees them.
void EUL_start_tag_keeping();
void EUL_stop_tag_keeping();
// For the data-structure start: forgets the lists and turns the switch on.
void EUL__init_tag_keeping();

// ---------------------------------------------------------------------------
// Body and shell operators (eul_bodies_shells.cpp)
// ---------------------------------------------------------------------------

// Turns loop L of face F into the only loop of a new face in F's shells;
// answers the new face. A loop missing from F's chain is reported as "can't
// unlink $=node from chain with head $=node" (class 8), which unwinds.
FACE_s* EUL_add_face_kill_loop(LOOP_s* loop);
// The same, and the faces connected to the new face across edges move into
// a new back shell (the body's first shell, in F's region) and a new front
// shell in a new first region. The flood takes a traversal mark ("traverse
// marks unavailable!", class 1, when none is free) and gives it back.
FACE_s* EUL_add_face_shell_kill_loop(LOOP_s* loop);
// Moves the listed faces (one back shell, one front shell) into a new back
// shell in the same region and a new front shell in a new first region;
// answers the new back shell.
SHELL_s* EUL_make_shell_pair_from_faces(LIST_s* faces);
// Kills face `kill` (same shells as `keep`), its loops appended to `keep`'s;
// answers the first loop moved, or null.
LOOP_s* EUL_merge_faces(FACE_s* kill, FACE_s* keep);
// Kills face `kill` of other shells than `keep`: regions and shells on both
// sides merge (only those that differ); answers the first loop moved.
LOOP_s* EUL_g_merge_faces(FACE_s* kill, FACE_s* keep);
// Merges back shell `b` with its front shell and front region into back
// shell `a` and its front shell.
void EUL_merge_shell_pairs(SHELL_s* a, SHELL_s* b);
// Makes the shell its body's first shell, and the region in front of its
// first face the first region.
void EUL_make_shell_first(SHELL_s* shell);
// Appends the node to a pointer list; answers fn(node, data), or 0 without fn.
using EUL_node_fn = int (*)(node* n, void* data);
int EUL_collect_node(node* n, LIST_s* list, EUL_node_fn fn, void* data);
// Calls fn on the address of each entry of a copy of the list: 0 every entry
// visited, 1 fn answered 2, 2 fn answered 3 (the walk stops there). The copy
// is freed on every exit.
using EUL_entry_fn = int (*)(void* entry, void* data);
int EUL_apply_to_list(LIST_s* list, EUL_entry_fn fn, void* data);

// A new body of the listed back shells of one body, each with the region in
// front of its first face, in partition `partition` (null: the old body's);
// answers it.
BODY_s* EUL_make_body_from_shells(LIST_s* shells, PARTITION_s* partition);
// Moves back shell S, with the region in front of it, into body `target`.
void EUL_move_shell_to_body(SHELL_s* shell, BODY_s* target);
// Merges body `b` into body `a` (recorded as a merge of bodies, or of parts);
// `b` is freed without a delete record.
void EUL_merge_bodies(BODY_s* a, BODY_s* b);
void EUL_merge_parts(BODY_s* a, BODY_s* b);
// Deletes the body's regions, shells, faces, loops, edges, fins and
// vertices (not its geometry).
void EUL_delete_body_topology(BODY_s* body);
// Deletes the body's topology and the body.
void EUL_kill_body(BODY_s* body);
// Deletes a shell through `MOD_delete_shell`.
void EUL_delete_shell(SHELL_s* shell);

// Reverses every face sense, fin and trimmed fin curve of the body (without
// the face senses for `EUL_reverse_body_topology`), or of one shell. An edge
// of more than two fins is reported as "edge $=node has more than two fins"
// (class 8) before anything changes, which unwinds.
void EUL_reverse_body(BODY_s* body);
void EUL_reverse_body_topology(BODY_s* body);
void EUL_reverse_shell(SHELL_s* shell);

// ---------------------------------------------------------------------------
// General body operators (eul_general_bodies.cpp)
// ---------------------------------------------------------------------------

// A new general body (type 6) with one void region and no shell, attached to
// `partition` (null: the session's current partition).
BODY_s* EUL_make_empty_body(PARTITION_s* partition);
// A new acorn shell in `region` holding one new isolated vertex.
SHELL_s* EUL_make_acorn_shell(REGION_s* region);
// A new shell in `region` holding one wire ring edge (two wire fins, no
// vertex).
SHELL_s* EUL_make_ring_shell(REGION_s* region);
// A new loopless face whose back shell lies in a new region (of `region`'s
// type, last in the body's region chain) and whose front shell is a new shell
// of `region`. Answers the new region.
REGION_s* EUL_make_face_region(REGION_s* region);
// Sets the region's type: 'S' when `solid`, else 'V'.
void EUL_set_region_type(REGION_s* region, bool solid);
// Makes the region the first of its body's region chain.
void EUL_set_first_region(REGION_s* region);
// Moves the shells of `gone` to `kept` and frees `gone`; `kept` becomes the
// first region when `gone` was.
void EUL_merge_regions(REGION_s* kept, REGION_s* gone);
// Frees an empty region.
void EUL_kill_region(REGION_s* region);
// Moves a shell to the head of another region's chain (its `body` null).
void EUL_move_shell_to_region(SHELL_s* shell, REGION_s* region);
// Moves a shell into a new void region; answers the region.
REGION_s* EUL_move_shell_to_new_region(SHELL_s* shell);
// Moves the faces, front faces and wire edges of `gone` to `kept` (one
// region) and frees `gone`, which holds no acorn vertex.
void EUL_merge_shells(SHELL_s* kept, SHELL_s* gone);

// A face and the side of it that a shell move takes: false its back side
// (its `shell`), true its front side (its `front_shell`).
struct EUL_face_side {
    FACE_s* face;
    bool front;
};
// Moves the given face sides and wire edges, all of one shell, into a new
// shell of the same region; answers the new shell.
SHELL_s* EUL_g_move_to_new_shell(int n_faces, const EUL_face_side* faces, int n_edges, EDGE_s* const* edges);
// Merges body B (of region r2) into body A (of region r1), region r2 into r1;
// recorded with `MOD_merge_logger`, or the part merge for `EUL_g_merge_parts`.
void EUL_g_merge_bodies(REGION_s* r1, REGION_s* r2);
void EUL_g_merge_parts(REGION_s* r1, REGION_s* r2);
// Merges body b into body a keeping every region.
void EUL_g_merge_body_chains(BODY_s* a, BODY_s* b, bool part_logger);
// Moves everything reachable from the shell, except through its region,
// into a new general body, the shell alone in its new first region. Raises
// "traverse marks unavailable!" (class 1) when the thread holds more than 4
// traversal marks.
BODY_s* EUL_g_disjoin_body(SHELL_s* shell);
// Changes a body's type, keeping the first-shell rules of the new type.
void EUL_set_body_type(BODY_s* body, int type);
// Resets a part's state after a change (flag 1: a stored part becomes new
// and loses its key).
void MOD_reset_part_state(node* part, int flag);

// ---------------------------------------------------------------------------
// General edge and vertex operators (eul_general_edges_vertices.cpp)
// ---------------------------------------------------------------------------

// Hooks the edge's plus end onto `vertex` (the representative at the head of
// its chain, every fin of that sense ending there).
void EUL__hook_edge(EDGE_s* edge, bool plus, VERTEX_s* vertex);
// Replaces fin `old_fin` by `new_fin` in `old_fin`'s vertex chain.
void change_he_at_vx(HALFEDGE_s* new_fin, HALFEDGE_s* old_fin);
// Takes every fin of `edge` out of `vertex`'s chain.
void unlink_vx(EDGE_s* edge, VERTEX_s* vertex);
// Reports sub-type `t` on the entities around an edge or a vertex.
void EUL__log_edge_neighbourhood(EDGE_s* edge, int t);
void EUL__log_vertex_neighbourhood(VERTEX_s* vertex, int t);
// Puts a new vertex on a ring edge, making it a loop edge.
VERTEX_s* EUL_g_make_vertex_on_ring(EDGE_s* edge);
// Removes the only vertex of a loop edge, making it a ring edge.
void EUL_g_kill_vertex_make_ring(VERTEX_s* vertex);
// Splits the edge at a new vertex; the part at its plus end becomes the new
// edge, which follows it in its owner's chain. Answers the new edge.
EDGE_s* EUL_g_split_edge(EDGE_s* edge, bool plus);
// Removes the edge and the vertex at its not-plus end, extending the other
// edge there to the edge's plus-end vertex.
void EUL_g_join_edges(EDGE_s* edge, bool plus);
// Removes the edge, merging its plus-end vertex into its other vertex.
void EUL_g_collapse_edge(EDGE_s* edge, bool plus);
// Reverses the edge: ring order and every sense; the curve is untouched.
void EUL_g_reverse_edge(EDGE_s* edge);
// Moves every fin of `emptied`'s chain onto `kept`.
void EUL__move_vertex_fins(VERTEX_s* kept, VERTEX_s* emptied);
// Glues `dying` into `kept`; with a region, merges their shells in it when
// they differ. Raises "invalid vertices: $=node $=node" (class 8) when either
// is not a vertex.
void EUL_g_glue_vertices(VERTEX_s* kept, VERTEX_s* dying, REGION_s* region);
// Glues edge `dying` into `kept` (fins moved, vertices glued).
void EUL_g_glue_edges(EDGE_s* kept, EDGE_s* dying, bool same_direction, HALFEDGE_s* fin);
// Adds a fin to an edge's ring after `after` (null: the entry fin), with the
// sense of `plus`, fixing the representatives.
void EUL__add_fin_to_edge(HALFEDGE_s* fin, EDGE_s* edge, bool plus, HALFEDGE_s* after);
// Takes a fin out of its edge's ring (the entry fin moves on when needed).
void EUL__unlink_fin_from_ring(HALFEDGE_s* fin);
// Frees a shell left with no wire edge, face or front face, and its region
// when left with no shell.
void EUL__delete_empty_shell(SHELL_s* shell);
// Normalises an edge's fin ring (at least one fin of each sense, wire fins
// only for a missing sense, the entry fin a '+' fin whose `other` is '-'),
// rehooking its ends on the given vertices when `plus_vertex` is given.
void EUL_g_fix_edge_fins(EDGE_s* edge, VERTEX_s* plus_vertex, VERTEX_s* minus_vertex);
// Sets the ring order of an edge's fins.
void EUL_g_set_fin_order(EDGE_s* edge, int n, HALFEDGE_s* const* fins);
// The shell of an edge or a vertex in a region, or null.
SHELL_s* EUL__shell_of_edge_in_region(EDGE_s* edge, REGION_s* region);
SHELL_s* EUL__shell_of_vertex_in_region(VERTEX_s* vertex, REGION_s* region);

// ---------------------------------------------------------------------------
// Edge and vertex Euler operators (eul_edges_vertices.cpp)
// ---------------------------------------------------------------------------

// Slits fin `fin`'s edge into a new slit face between the edge and a new
// edge; answers the new fin on the new edge (paired with the old partner).
HALFEDGE_s* EUL_slit_edge(HALFEDGE_s* fin);
// Removes the slit face of `fin`; `fin`'s edge dies, its loop-mate's edge stays.
void EUL_unslit_edge(HALFEDGE_s* fin);
// Splits the fin's edge at a new vertex; answers the new fin after `fin`.
HALFEDGE_s* EUL_split_edge(HALFEDGE_s* fin);
// Removes the fin's edge and the vertex at which the fin starts.
void EUL_join_edges(HALFEDGE_s* fin);
// Puts a vertex on the ring edge of `fin`.
VERTEX_s* EUL_make_vertex_on_ring(HALFEDGE_s* fin);
void EUL_kill_vertex_make_ring(VERTEX_s* vertex);
// A spur from the vertex at which `fin` ends to a new vertex; answers it.
VERTEX_s* EUL_make_edge_vertex(HALFEDGE_s* fin);
// Removes the spur whose free end is `vertex`.
void EUL_kill_edge_vertex(VERTEX_s* vertex);
// A new edge from the vertex at which `a` and `b` end to a new vertex;
// answers its fin in `a`'s loop.
HALFEDGE_s* EUL_split_vertex(HALFEDGE_s* a, HALFEDGE_s* b);
// Removes the fin's edge, merging its end vertex into its start vertex.
void EUL_collapse_edge(HALFEDGE_s* fin);
// Doubles the edge of `z` lengthwise into the loop of `a`; answers the new
// fin on `z`'s edge.
HALFEDGE_s* EUL_open_zip(HALFEDGE_s* a, HALFEDGE_s* z);
// Extends a slit that ends at `slit` across the edge of `next`, the next
// halfedge of the chain: a new vertex (without point), a new edge and two
// halfedges in the loop of `slit`; answers the new halfedge on the old edge,
// whose forward halfedge lies on the new edge.
inline HALFEDGE_s* EUL_extend_slit(HALFEDGE_s* slit, HALFEDGE_s* next) { return EUL_open_zip(slit, next); }
// Folds the edges of `fin` and its forward fin together.
void EUL_close_zip(HALFEDGE_s* fin, bool keep_second);
// Reverses the edge; answers its new entry fin.
HALFEDGE_s* EUL_reverse_edge(EDGE_s* edge);

// ---------------------------------------------------------------------------
// Face and loop Euler operators (eul_faces_loops.cpp)
// ---------------------------------------------------------------------------

LOOP_s* EUL_make_vertex_loop(FACE_s* face);
void EUL_kill_vertex_loop(LOOP_s* loop);
// A new edge from the end of `a` (kept loop) to the end of `c` (another loop
// of the face), whose loop dies; answers the edge's entry fin.
HALFEDGE_s* EUL_add_edge_kill_loop(HALFEDGE_s* a, HALFEDGE_s* c);
// Removes the fin's edge, whose two fins share a loop, splitting the loop;
// answers the new loop.
LOOP_s* EUL_kill_edge_make_loop(HALFEDGE_s* fin);
// A new edge from the end of `a` to the end of `z` (one loop) splitting the
// face; answers the edge's '+' fin.
HALFEDGE_s* EUL_make_edge_face(HALFEDGE_s* a, HALFEDGE_s* z);
// Removes the fin's edge and the face on its other side.
void EUL_kill_edge_face(HALFEDGE_s* fin);
// A ring edge splitting off a new face; answers its '+' fin.
HALFEDGE_s* EUL_make_ring_face(FACE_s* face);
void EUL_kill_ring_face(HALFEDGE_s* fin);
// A new edge from the end of `a` to the end of `z` splitting the loop in two
// loops of the face; answers its '+' fin.
HALFEDGE_s* EUL_make_edge_loop(HALFEDGE_s* a, HALFEDGE_s* z);
void EUL_kill_edge_loop(HALFEDGE_s* fin);
// A ring edge bounding two new loops of the face; answers its '+' fin.
HALFEDGE_s* EUL_make_ring_loops(FACE_s* face);
void EUL_kill_ring_loops(HALFEDGE_s* fin);
// Moves a loop to another face.
void EUL_transfer_loop(LOOP_s* loop, FACE_s* face);
// The side of a closed shell on which its region lies, classified from a far
// corner point: 6 no answer (acorn, wire, or a sheet with one shell on both
// sides); 2, 3 or 4 from the containment classes; 1 otherwise.
int EUL_shell_sign(SHELL_s* shell);
// A point of the shell (acorn point, middle of an edge, or a point of a
// face's surface); the null vector when none is found.
vector EUL_any_point_of_shell(SHELL_s* shell);

// A new POINT node at `position`, of allocation class `perm` (2 permanent,
// 3 temporary). No model-change logger is called.
POINT_s* EUL_create_point(vector position, int perm);

// ---------------------------------------------------------------------------
// Vertex tolerance from curve ends (eul_vertex_tolerance.cpp)
// ---------------------------------------------------------------------------
// Moves the vertex to the centroid of the ends of the trimmed curves of its
// fins (or of an edge's trimmed curve where its first fin in a loop has
// none) and sets its tolerance (`MOD_set_vertex_tol`) to their largest
// distance plus 2 x `RES_session_linear`, at least every edge tolerance at
// it. With `grow` a vertex whose ball already holds every end is left, and
// a new ball also holds the old one. 1 the vertex (of a vertex loop) took
// its face's tolerance; 0 handled (a vertex with a point and nothing
// tolerant round it is left); 2 no point and nothing found to set.
int EUL__set_vertex_tolerance_from_curves(VERTEX_s* vertex, bool grow);
int EUL_grow_vertex_tolerance(VERTEX_s* vertex);
int EUL_recompute_vertex_tolerance(VERTEX_s* vertex);
// Whether the vertex, or an edge at it with a fin in a loop, has a
// tolerance, or such an edge has a trimmed curve.
bool EUL__vertex_is_tolerant(VERTEX_s* vertex);
// The number of fins in loops of the edges at the vertex (a loop edge once).
int EUL__count_vertex_fins(VERTEX_s* vertex);
// Whether the vertex has a point whose tolerance ball (the default
// tolerance when it has none), at least `edge_tolerance`, holds every point.
bool EUL__vertex_covers_points(VERTEX_s* vertex, const vector* points, int n, double edge_tolerance);

// ---------------------------------------------------------------------------
// General face operators (eul_general_faces.cpp)
// ---------------------------------------------------------------------------

// Gives edge `edge` a fin of sense `plus` for a new loop: its wire fin of
// that sense when it has one, else a new fin; the fin goes into the ring
// after `after` (null: next to the edge's fin of the other sense), the
// entry fin and the vertex representatives are set again, and a wire edge
// becomes a face edge of the body. The fin's `loop`, `forward` and
// `backward` are the caller's to set. A representative missing from its
// vertex chain raises "can't unlink $=node from chain with head $=node"
// (class 8).
HALFEDGE_s* fixup_halfedges(EDGE_s* edge, bool plus, HALFEDGE_s* after);
// A new face with one loop through the n edges in order (edge i with a fin
// of sense `plus[i]`, put after fin `after[i]` of its ring; `after` or its
// entries may be null), the same shell on both sides: that of the first
// edge (its owner when wire, else the side of the given or entry fin's face).
// Unless `no_split`, the face's front side then goes to a new shell and
// region when its back side is not reached round the face
// (`EUL_g_split_region_at_face`). Answers the face.
FACE_s* EUL_g_make_face(int n, EDGE_s* const* edges, const bool* plus, HALFEDGE_s* const* after, bool no_split);
// Reverses the loops of the faces and the extra loops (fin senses flipped,
// `forward` and `backward` swapped), reversing each edge's fin ring and
// re-hooking its ends; face senses and shells stay. Takes a traversal mark
// and gives it back ("traverse marks unavailable!", class 1, when none).
void EUL_g_reverse_face_loops(int n_faces, FACE_s* const* faces, int n_loops, LOOP_s* const* loops);
// Flips each face's sense and swaps its shells, then reverses its loops as
// above without reordering the edges' rings.
void EUL_g_reverse_faces(int n_faces, FACE_s* const* faces);
void EUL_g_reverse_face(FACE_s* face);
// `EUL_g_reverse_faces`, the further nodes that are loops reversed with the
// faces' own loops (other nodes are skipped).
void EUL_reverse_faces_and_nodes(int n_faces, FACE_s* const* faces, int n_nodes, node* const* nodes);
// A laminar ring in the face: a ring edge with a '+' fin alone in a new loop
// of the face and a '-' wire fin; the face's two shells (and regions) merge
// when they differ. Answers the edge.
EDGE_s* EUL_g_make_laminar_ring(FACE_s* face);
// Kills a laminar ring and its loop; unless `no_split`, the face's region is
// then split at the face when its sides no longer meet. A loop missing from
// its face's chain raises "can't unlink $=node from chain with head $=node"
// (class 8).
void EUL_g_kill_laminar_ring(EDGE_s* edge, bool no_split);
// A wire edge from `vertex` ('-' end) to a new vertex ('+' end) in the
// vertex's shell in `region`; an acorn vertex stops being one. Answers it.
EDGE_s* EUL_g_make_wire_edge_vertex(VERTEX_s* vertex, REGION_s* region);
// A wire edge from `v1` ('-' end) to `v2` ('+' end) in `region`; acorns stop
// being acorns and the two vertices' shells merge when they differ. Answers
// the edge.
EDGE_s* EUL_g_make_wire_edge(VERTEX_s* v1, VERTEX_s* v2, REGION_s* region);
// The scribing code's names: a new wire edge between two vertices (the
// same vertex twice gives a closed edge), a new wire edge from a vertex to
// a new vertex, a new shell holding one ring edge (the shell's `edge`), and
// the logging of an edge's change with its neighbourhood.
inline EDGE_s* EUL_g_make_wf_edge(VERTEX_s* a, VERTEX_s* b, REGION_s* region)
{
    return EUL_g_make_wire_edge(a, b, region);
}
inline EDGE_s* EUL_g_make_wf_edge_to_new_vertex(VERTEX_s* v, REGION_s* region)
{
    return EUL_g_make_wire_edge_vertex(v, region);
}
inline SHELL_s* EUL_make_ring_edge_shell(REGION_s* region) { return EUL_make_ring_shell(region); }
inline void EUL_g_note_edge_change(EDGE_s* edge) { EUL__log_edge_neighbourhood(edge, 2); }

// Deletes the faces, edges and vertices of a pointer list (other entries
// are skipped) of one body, with their boundary edges and vertices when
// `with_boundary`; what still bounds a surviving face stays, what is left
// isolated becomes wire edges and acorn shells. Emptied shells go; unless
// `no_fragment`, shells that fell apart are fragmented; the outer region is
// repaired. A list with no face, edge or vertex changes nothing
// (eul_general_delete.cpp).
void EUL_g_delete_entities(LIST_s* list, int with_boundary, int no_fragment);

// Moves one side of a face (front: its `front_shell`) to the head of
// another shell's chain; no logger (eul_general_edges_vertices.cpp).
void EUL__move_face_to_shell(FACE_s* face, bool front, SHELL_s* shell);
// Moves a wire edge to the head of another shell's edge chain.
void EUL__move_wire_edge_to_shell(EDGE_s* edge, SHELL_s* shell);
// Splits a shell into one shell per connected piece (faces across edges on
// the sides in the shell, faces and wire edges round shared vertices); the
// last piece found stays in the shell. Takes a traversal mark and gives it
// back, an unwind included.
void EUL_g_fragment_shell(SHELL_s* shell);
// Moves the faces of a shell that one side of `face` reaches across edges
// (on the sides reached) into a new shell of the same region; answers it,
// or null when nothing splits: with `check`, when the face's other side is
// reached too; without, when every face of the shell is reached on its side
// in the shell. Takes two traversal marks and gives them back.
SHELL_s* EUL_g_split_shell_at_face(FACE_s* face, bool front, bool check);
// The front side's split with the check, the new shell in a new region.
SHELL_s* EUL_g_split_region_at_face(FACE_s* face);
// Splits a shell at its first face again and again while a new shell results.
void EUL_g_fragment_shell_faces(SHELL_s* shell);

// Deletes a wire edge and its fins; its end vertices stay, also without
// fins. Unless `no_fragment_check_needed`, the shell is then fragmented, as
// the deletion may have split it. Answers 0 (eul_general_wf_edges.cpp).
int EUL_g_delete_wf_edge(EDGE_s* edge, bool no_fragment_check_needed);
// Minimal bodies: a solid of one loopless face (its back shell in a solid
// region), a sheet of one loopless face, a wire of one ring edge.
BODY_s* EUL_make_minimal_solid_body(PARTITION_s* partition);
BODY_s* EUL_make_minimal_sheet_body(PARTITION_s* partition);
BODY_s* EUL_make_minimal_wire_body(PARTITION_s* partition);

// ---------------------------------------------------------------------------
// Manifold conversion (eul_manifold_conversion.cpp)
// ---------------------------------------------------------------------------

// Closes the hole whose fins lie in no loop from the edge's entry fin (or,
// with `entry_side` false, its `other`) with a new rubber face of one loop,
// the hole's shell on both sides; the hole's wire edges become face edges.
// Unless `keep_shared`, the face's sides are split into separate shells and
// regions. Answers the face, or null when no fin may follow one of the loop
// (reported "failed to find next halfedge after $=node", class 2, which
// returns) or the walk passes the shell's fin count; the partial loop is
// then undone.
FACE_s* EUL_fill_manifold_hole(EDGE_s* edge, bool entry_side, bool keep_shared);
// Brings a wire, sheet or acorn body into manifold form: a rubber face on an
// acorn, every hole filled and the filled faces' sides split apart; a wire
// body's pair of faces in one shell merged into one face.
void EUL_make_body_manifold(BODY_s* body);
// Removes the rubber faces again: an acorn face gives back the acorn shell;
// otherwise every face without a surface is deleted (without its boundary,
// no fragmentation).
void EUL_unfill_manifold_holes(BODY_s* body);
// Gives a body of the earlier layout (shells chained from the body, each
// with its own vertex and edge chains, no regions nor front shells) the
// region layout: one region of every shell ('S' for a solid body), the
// body's vertex and edge chains, and a front shell in a new void region per
// shell, the first of them first. Trusts its input: the caller checks the
// earlier layout's chains before and the result after.
void EUL_add_regions_to_body(BODY_s* body);
// The first half of that: the body's single region ('S' for a solid body,
// else 'V') holding every shell, the shells' vertex and edge chains moved to
// the body's, each edge's entry halfedge of sense '+' and its other '-',
// and the halfedges threaded at their vertices. No front shells.
void EUL_make_body_region(BODY_s* body);
