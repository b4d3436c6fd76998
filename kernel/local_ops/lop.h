// LOP (local operations): the face-set services that the fragmenting of
// subsystem 6 calls (lop_face_sets.cpp).
#pragma once

#include "kernel/data/ds.h"

// With the caller's current traversal mark, marks every edge all of whose
// fins lie in faces of the pointer list, and every vertex all of whose edges
// are so marked, and the vertex of each isolated vertex loop of a listed
// face. Fins are marked on the way and cleared again; faces are not marked.
void LOP_mark_set_interior(LIST_s* faces);

// In list order, kills each marked edge of a listed face from that face's
// side: `EUL_kill_ring_face` or `EUL_kill_edge_face` when another face lies
// on the far side (that face is taken out of the list); when the face lies
// on both sides, `EUL_kill_edge_vertex` for a spur ending at a marked vertex,
// `EUL_kill_edge_make_loop` when the two fins share a loop,
// `EUL_kill_edge_loop` when they lie in two loops, `EUL_kill_ring_loops` for
// a ring edge; a vertex loop whose vertex is marked goes with
// `EUL_kill_vertex_loop`. Each connected patch of listed faces ends as one
// face; the list keeps the first face of each patch.
void LOP_merge_listed_faces(LIST_s* faces);

struct HALFEDGE_SET_s;
// Opens the body along the chain its tags name (the first tag's halfedge,
// then the rest of the chain) into a thin sliver face, copying curves and
// points (and vertex tolerances) onto the new edges and vertices; answers
// the sliver face.
FACE_s* LOP_slit_he_set(HALFEDGE_SET_s* set);
// The fragmenting code's name for `LOP_slit_he_set`.
inline FACE_s* LOP__slit_he_set(HALFEDGE_SET_s* set) { return LOP_slit_he_set(set); }

// ---------------------------------------------------------------------------
// Imprinting a trimmed curve on a face (used by the boolean imprint repair)
// ---------------------------------------------------------------------------

struct TRIMMED_CURVE_s;
struct FACE_s;

// Imprints the trimmed curve on the face within `tolerance`, appending the
// edges it makes to `new_edges`; false when it could not. The curve stays
// the caller's, to delete when done (`MOD_delete_unowned_geom` keeps it if
// the imprint gave it to an edge).
bool LOP_imprint_trimmed_curve(LIST_s* new_edges, TRIMMED_CURVE_s* curve, FACE_s* face, double tolerance);

// ===========================================================================
// Face sets, halfedge sets and set element tags (lop_sets.cpp, file label
// "LOP_SETS"). All three are temporary nodes of the current frame. A node's
// ring of face sets is its class-6 ephemeral (circular through `next`); its
// ring of tags is its class-7 ephemeral (circular through `next`). A set's
// members form a circular doubly linked ring through the tags' `forward` and
// `backward`; a face set's halfedge sets one through `next` and `previous`.
// Class matching: a class c matches the bits b when (c & b) == b.
// ===========================================================================

inline constexpr int LOP_eph_face_sets = 6;
inline constexpr int LOP_eph_set_tags = 7;
inline constexpr int LOP_eph_face_integer = 44;

// A new empty face set of `set_class` on `owner`: after `after` in its ring,
// else after the head of the owner's ring, else as the owner's only set.
FACE_SET_s* LOP_create_fa_set(node* owner, FACE_SET_s* after, int set_class);
// A new empty halfedge set of the face set: after `after`, else at the end of
// the ring, else as its only halfedge set.
HALFEDGE_SET_s* LOP_create_he_set(FACE_SET_s* fa_set, HALFEDGE_SET_s* after, int set_class, HALFEDGE_SET_s* co_he_set);
// A new tag of `tag_class` putting `member` (or null) into the set: after
// `set_after` in the set's ring (else at its end), after `node_after` in the
// node's ring (else at its end).
SET_ELEMENT_TAG_s* LOP_add_to_fa_set(FACE_SET_s* set, SET_ELEMENT_TAG_s* node_after, SET_ELEMENT_TAG_s* set_after,
                                     int tag_class, node* member);
SET_ELEMENT_TAG_s* LOP_add_to_he_set(HALFEDGE_SET_s* set, SET_ELEMENT_TAG_s* node_after, SET_ELEMENT_TAG_s* set_after,
                                     int tag_class, node* member);
bool LOP_is_in_fa_set(const node* member, const FACE_SET_s* set);
bool LOP_is_in_he_set(const node* member, const HALFEDGE_SET_s* set);
// The node's tag in the set, or null.
SET_ELEMENT_TAG_s* LOP_find_he_tag(const node* member, const HALFEDGE_SET_s* set);
// Round the vertex at the forward end of the tagged halfedge (from its
// forward halfedge, stepping to the forward of each one's partner, stopping
// before the tagged halfedge's partner): the set's tag of the first halfedge
// met in the set, or null; `count` the number met in the set.
SET_ELEMENT_TAG_s* LOP_find_he_tag_at_vertex(int* count, const SET_ELEMENT_TAG_s* tag, const HALFEDGE_SET_s* set);
// 8 the neighbour is outside the set; 1024 both faces carry differing
// class-44 integers; else 4.
int LOP_classify_fa_in_set(const FACE_s* face, const FACE_s* neighbour, const FACE_SET_s* set);

FACE_SET_s* LOP_find_fa_set_of_class(const node* owner, int bits);
FACE_SET_s* LOP_next_fa_set_of_class(FACE_SET_s* set);
HALFEDGE_SET_s* LOP_find_he_set_of_class(const FACE_SET_s* fa_set, int bits);
HALFEDGE_SET_s* LOP_next_he_set_of_class(HALFEDGE_SET_s* set);
HALFEDGE_SET_s* LOP_nth_he_set_of_class(const FACE_SET_s* fa_set, int n, int bits);

// Kills a face-set tag; its node must be valid ("invalid face tag", class 8).
void LOP__kill_face_tag(SET_ELEMENT_TAG_s* tag);
void LOP_kill_he_tag(SET_ELEMENT_TAG_s* tag);
void LOP_kill_first_face_tag(node* member);
void LOP_kill_he_tags(node* member);
void LOP_empty_he_set(HALFEDGE_SET_s* set);
void LOP_empty_fa_set(FACE_SET_s* set);
void LOP_delete_he_set(HALFEDGE_SET_s* set);
void LOP_delete_he_sets(FACE_SET_s* fa_set);
void LOP_delete_fa_set(FACE_SET_s* set, node* owner);
void LOP_delete_fa_sets(node* owner);
void LOP_move_tag_to_node(SET_ELEMENT_TAG_s* tag, node* member);
// `set` is a FACE_SET or a HALFEDGE_SET.
void LOP_move_tag_to_set(SET_ELEMENT_TAG_s* tag, node* set, SET_ELEMENT_TAG_s* beside, bool after);
void LOP_move_he_set(FACE_SET_s* to, HALFEDGE_SET_s* set, HALFEDGE_SET_s* after);
void LOP_move_fa_set(node* from, node* to, FACE_SET_s* set, FACE_SET_s* after);
// The fragmenting code's name for `LOP_move_fa_set`.
inline void LOP__move_fa_set(node* from, node* to, FACE_SET_s* set, FACE_SET_s* after)
{
    LOP_move_fa_set(from, to, set, after);
}

// A temporary pointer list of the members' nodes in ring order; null (with a
// class-2 report) for an empty set; tags without a node are reported and
// skipped.
LIST_s* LOP__fa_set_to_list(const FACE_SET_s* set);
// Clears `*regions`, then answers the region enquiry of the boolean code for
// the halfedges of `halfedges`.
int LOP_enquire_regions(LIST_s** regions, LIST_s* halfedges);

// ===========================================================================
// Replace data (lop_replace_data.cpp): the record one face-replacing local
// operation carries from its entry through every phase, check and repair.
// It lives with the caller for one operation; `err_topol` (a permanent tag
// list) outlives it for the caller to read.
// ===========================================================================

struct replace_data {
    // 0 success so far; 15 a mild local-check fault (phases go on); 1 failure
    // with error topology; 5 failed edge or edge marked for recovery; 16 face
    // clash; 17 face check failed; 18 edge shared with a face without
    // surface; 19 merge failed. Phases go on while it is 0 or 15.
    int state;
    // 1 draft of faces, 4 the list entries, 5 the offset entry (2 is tested
    // by the replacement; no entry sets it).
    int kind;
    // The parameters of the kind share one place.
    union {
        struct {
            vector direction;
            double angle;  // radians
        } draft;
        struct {
            unsigned char offset_checked;  // set once the trial-curve check passed
            int n_loops;
            LOOP_s** loops;                 // the loops that check goes through
            unsigned char no_containment;  // skips the face-across test of that check
            LIST_s* result_faces;          // kind 5: the final face list
        } offset;
    };
    double tolerance;
    LIST_s* err_topol;           // permanent tag list, or null
    unsigned char err_topol_full;  // a phase stops at the first failing set when set
    int max_err_topol;           // failing faces the local check collects; 0 no limit
    int edge_pass;               // cleared by the edge callback before each edge
    unsigned char sort_regions;  // the post-replace repair re-sorts changed regions
    HALFEDGE_s* first_split_halfedge;  // null until the operation's first vertex split
};

// Clears every field (state 0, no error topology, no parameters); returns
// the record.
replace_data* LOP__init_replace_data(replace_data* rd);

// ===========================================================================
// Trial geometry (lop_trial_geometry.cpp, file label "LOP_TRIAL_GEOM"): the
// geometry a local operation computes for an entity waits in the entity's
// class-20 slot until checked. The slot holds either a trial record (a
// workspace block of one pointer: a surface for a face, a curve for an edge
// or halfedge, a point for a vertex; null while still to be computed) or a
// trial list (a LIST node); the two are told apart by node type.
// ===========================================================================

inline constexpr int LOP_eph_trial_geometry = 20;
inline constexpr int LOP_eph_original_tag = 68;

struct LOP_trial_record {
    node* geometry;
};

// True when the entity's class-20 slot is occupied.
bool LOP_has_trial_pt_on_vx(const VERTEX_s* vertex);
bool LOP_has_trial_cu_on_he(const HALFEDGE_s* halfedge);
bool LOP_has_trial_cu_on_ed(const EDGE_s* edge);
bool LOP_has_trial_su_on_fa(const FACE_s* face);
// Attaches a new trial record holding the node; an entity whose slot is
// already occupied is refused (class-2 report, null).
LOP_trial_record* LOP_set_trial_pt_on_vx(VERTEX_s* vertex, node* point);
LOP_trial_record* LOP_set_trial_cu_on_he(HALFEDGE_s* halfedge, node* curve);
LOP_trial_record* LOP_set_trial_cu_on_ed(EDGE_s* edge, node* curve);
LOP_trial_record* LOP_set_trial_su_on_fa(FACE_s* face, node* surface);
// Detaches and frees the record, if any; the geometry stays.
void LOP_remove_trial_pt_on_vx(VERTEX_s* vertex);
void LOP_remove_trial_cu_on_he(HALFEDGE_s* halfedge);
void LOP_remove_trial_cu_on_ed(EDGE_s* edge);
void LOP_remove_trial_su_on_fa(FACE_s* face);

// The trial record of the node, or null (also when the slot holds a list).
LOP_trial_record* LOP_get_trial_data(const node* entity);
void LOP_attach_trial_list(node* entity, LIST_s* list);
LIST_s* LOP_find_trial_list(const node* entity);
void LOP_free_trial_list(node* entity);
// Attaches the entity's own tag as its class-68 record (one int).
void LOP_note_original_tag(node* entity);

// Checked readers: a null geometry is a warning (class 5) and the record is
// still answered; an invalid surface, or an intersection curve whose
// surfaces are not both valid, unwinds (class 1).
LOP_trial_record* LOP__get_trial_su_on_fa(FACE_s* face);
LOP_trial_record* LOP__get_trial_cu_on_he(HALFEDGE_s* halfedge);
LOP_trial_record* LOP__get_trial_cu_on_ed(EDGE_s* edge);

// Reverses the curve and logs the change for the edge that owns it (its
// faces once each, their shells and regions, the edge's owner, the edge).
void LOP_log_curve_change(node* curve);
// Reverses a bounded curve given by references to its start and end cvecs
// (the two are exchanged) and logs the change as above.
void LOP_log_curve_pair_change(void* ends[2]);

// The halfedges with an edge in the chain of the halfedge's vertex.
int LOP_n_edges_at_he_vertex(const HALFEDGE_s* halfedge);
// That number, less one when some face at the vertex has no surface.
int LOP_n_edges_at_he_vertex_adjusted(const HALFEDGE_s* halfedge);
// Deletes a face, edge or vertex with the entities that bound it.
void LOP_delete_entity(node* entity);

// Brings the face's isolated vertices into line with the singular points of
// its surface: a point on an edge splits it, one inside the face gets an
// isolated vertex unless one is near, isolated vertices near a point outside
// or on the boundary away from every point go. Answers a new temporary
// pointer list of the vertices made on edges.
LIST_s* LOP_fix_singular_vertices(FACE_s* face);
