// LOP, one part of kernel/local_ops/lop.h, which includes its parts in order;
// include lop.h, not this header. It holds:
//  - Imprinting curves into faces and bodies (lop_imprint.cpp, file ...
//  - Scribing B-curves onto a face; attachable B-curve pieces ...
//  - Scribing curves onto wire bodies, regions and faces (lop_scribe.cpp)
//  - Records of faces whose new surfaces intersect themselves, and the ...
//  - Small services shared by the local operations (lop_shared.cpp)
//  - Scribing faces whose new surfaces fold over themselves, before a ...
//  - Deleting doomed faces (lop_sx_delete.cpp, file label "LOP_SX_DELETE")
//  - Removing doomed faces after a replacement (lop_sx_repair.cpp, file ...
//  - Draft surfaces and the draft's small enquiries ...
//  - Draft of faces (lop_draft.cpp, file label "LOP_DRAFT")
//  - Touching draft surfaces (lop_draft_junctions.cpp, file label ...
//  - Replacing the surfaces of faces (lop_replace_faces.cpp, file label ...
//  - The boundary of a drafted sheet body (lop_draft_sheet.cpp, file ...
#pragma once

// ---------------------------------------------------------------------------
// Imprinting curves into faces and bodies (lop_imprint.cpp, file label
// "LOP_IMPRINT")
// ---------------------------------------------------------------------------

// One face still to visit in an imprint's walk: the face, a point on or
// near the curve there (null when unknown) and its curve parameter (null).
struct LOP_imprint_entry {
    FACE_s* face;
    vector point;
    double t;
};

// The stack of faces still to visit, one per imprint call: 20 entries in
// place; a push that finds it full moves it to a block for twice the count
// (capacity, the last usable index, then twice the count less one). A grown
// block is freed by `release` and by the destructor, an unwind included.
struct LOP_imprint_stack {
    LOP_imprint_entry room[20];
    LOP_imprint_entry* entries = room;
    int count = 0;
    int capacity = 19;
    LOP_imprint_stack() = default;
    LOP_imprint_stack(const LOP_imprint_stack&) = delete;
    LOP_imprint_stack& operator=(const LOP_imprint_stack&) = delete;
    ~LOP_imprint_stack();
    void push(FACE_s* face, vector point, double t);
    // The top entry; "Local stack underflow" (class 1, unwinds) when empty.
    LOP_imprint_entry pop();
    void release();
};

// Imprints each curve into the FACE or BODY `entity`, walking it from face
// to face; the edges made are appended to `new_edges` and lose their marker
// attributes on the way out. 0 when this call made an edge, else 1.
// Reports of class 1 (" VEC failure - give up now ", ...) unwind.
int LOP__imprint_curves(node* entity, int n, node* const* curves, double tolerance, LIST_s* new_edges);
// Whether the piece [low, high] of a bounded curve over the parameter
// range `range` (low to high) begins at the curve's own start (`at_start`)
// and ends at its own end (`at_end`), within the angular precision: a '+'
// curve runs from range.low to range.high, a '-' curve the other way.
void LOP_piece_at_curve_ends(bool* at_start, bool* at_end, double low, double high, interval range, char sense);
// Rebuilds, from the basis curve over its interval, each trimmed fin curve
// of a tolerant edge that fails the curve check; "Failed to attach new
// trimmed curve" (class 2) when the new one cannot be attached.
void LOP__check_n_fix_sps_ed(EDGE_s* edge);
struct PLANE_s;
// Imprints the plane's intersections with the body's faces; the edges made
// are appended to `edges` (once each). 0 when `edges` is not empty at the
// end, else 1. Construction curves made on the way are deleted.
int LOP__imprint_plane(BODY_s* body, PLANE_s* plane, double tolerance, LIST_s* edges);
// Imprints into the body the intersections of its faces with each given
// face (of this or another body), only where they lie on both; the edges
// made are appended to `edges`. 0 when `edges` is not empty at the end,
// else 1. Geometry shared with the given faces' bodies is unshared.
int LOP__imprint_faces(BODY_s* body, int n, FACE_s* const* faces, double tolerance, LIST_s* edges);
// Deletes the regions an imprint without a tool made, keeping those the
// faces select (the others with `choice`): 0 or 1 (1: more than one region
// kept and the first region has more than one shell) after deleting, 2
// when there was one region in all, 3 when nothing could be deleted.
int LOP__delete_imprint_regions(BODY_s* body, int n_faces, FACE_s* const* faces, int n_edges, EDGE_s* const* edges,
                                bool choice);
// Appends to `vertices` the free ends of the given edges (one given edge
// there, no open edge) that another edge of the faces round them comes
// closer to than `tolerance`.
void find_joinable_ends(int n, EDGE_s* const* edges, double tolerance, LIST_s* vertices);
// Whether the vertex at the other end of the edge from `vertex` has more
// than two edges carrying a `TMP_marker` (class 21).
bool LOP__far_vx_marked_eds(EDGE_s* edge, VERTEX_s* vertex);

// ---------------------------------------------------------------------------
// Scribing B-curves onto a face; attachable B-curve pieces (lop_scribe.cpp,
// file label "LOP_SCRIBE"; lop_scribe_utils.cpp, "LOP_SCRIBE_UTILS")
// ---------------------------------------------------------------------------

struct B_CURVE_s;

// A bounded piece of one curve.
struct LOP_cvec_pair {
    cvec start;
    cvec end;
};

// Cuts the B-curve between the two cvecs into attachable pieces (between
// kept discontinuities, or the two halves of a closed curve), each on a new
// B_CURVE: `*out` a workspace array of `*count` pairs, last first for a '-'
// curve. An open curve without discontinuities is the mild report "Only
// one segment for open non-attachable B curve?" and one piece over the
// whole of it; false only when the cvecs take no parameters on the curve.
bool LOP__make_attachable_b_curves(int* count, LOP_cvec_pair** out, const cvec* start, const cvec* end);
// The piece of the B-curve over [t0, t1] as a new permanent B_CURVE of the
// curve's sense and self-intersection mark; "BCU curve extraction failed"
// and "CNS_b_curve_from_nurbs failed" unwind (class 1).
B_CURVE_s* extract_curve(B_CURVE_s* curve, double t0, double t1);
// Imprints the pieces, which must lie in the face's surface, into the face
// and into the faces split off so far (appended to `faces`), appending the
// new edges to `new_edges`. False when a direct imprint fails; "Face does
// not have a surface" (code 72) and "the curves must lie in the surface of
// the face" (code 65) unwind (class 1).
bool LOP_scribe_bcurves_on_face(FACE_s* face, int n, const LOP_cvec_pair* pieces, LIST_s* new_edges, LIST_s* faces);
// `LOP_scribe_bcurves_on_face`; "no new edges will be formed" (class 1,
// code 64) when `new_edges` is still empty.
bool scribe_face(FACE_s* face, int n, const LOP_cvec_pair* pieces, LIST_s* new_edges, LIST_s* faces);

// ---------------------------------------------------------------------------
// Scribing curves onto wire bodies, regions and faces (lop_scribe.cpp)
// ---------------------------------------------------------------------------

// The first option word of `LOP_scribe`: general bodies must not arise;
// check the new edges against the region's faces and wire edges.
struct LOP_scribe_options {
    unsigned char no_general;
    unsigned char check_new_edges;
};
// The second: a curve shared elsewhere may be replaced by a copy.
struct LOP_scribe_copy {
    unsigned char copy_shared;
};

// Scribes each curve, between its start and end point, onto the wire body,
// region or face as new edges (appended to `new_edges`; faces made to
// `new_faces`). 0 success; 1 a refused target or curve count (and a
// trimmed curve, nothing scribed); 4 and 5 crossings of edges and faces; 6
// no new edge; 7 a curve off the face's surface; 8 zero length or ends in
// the wrong order; 9 an end off the curve; 10 invalid sharing; 11 not in
// the region; 12 and 13 general bodies refused; 14 a face without surface.
// An error of another code answers 8, as an unexpected internal state (an
// error that ends the session, or an interrupt, is passed on). Any answer
// but 0 leaves the body and the lists as they were (where the caller set no
// mark) and names where in `*err_topol` when it is given (a permanent tag
// list the caller frees; null on success); nothing unwinds out of the call.
int LOP_scribe(node* entity, int n, node* const* curves, const vector* starts, const vector* ends, LIST_s* new_edges,
               LIST_s* new_faces, LOP_scribe_options options, LOP_scribe_copy copy, LIST_s** err_topol = nullptr);


// ===========================================================================
// Records of faces whose new surfaces intersect themselves, and the small
// operations of scribing them before a replacement (lop_sx_data.cpp, file
// label "LOP_SX_DATA"). The records are class-107 ephemerals in the current
// temporary frame.
// ===========================================================================

struct CNS_self_x_record;

struct LOP_sx_face_data {
    unsigned char piece;     // 1 on a piece made by scribing
    unsigned char doomed;    // the face is to be removed
    unsigned char enclosed;  // set by the repair's face analysis
    int n_loops;             // filled by the repair
    LOOP_s* peripheral;      // filled by the repair
    double offset;           // the face's offset distance, or the null double
};
inline constexpr int LOP_sx_edge_goes = 0;
inline constexpr int LOP_sx_edge_survives = 1;
inline constexpr int LOP_sx_edge_unclassified = 2;
struct LOP_sx_edge_data {
    int kind;                  // LOP_sx_edge_goes, _survives or _unclassified
    unsigned char on_curve;    // the edge lies on a self-intersection curve
    unsigned char boundary;    // the edge bounds the doomed region
    unsigned char convexity;   // set by the repair
    double radius;             // a radius of curvature
};
struct LOP_sx_vertex_data {
    int face_tag;  // the face that gave the vertex its record
};

// The node's record, or null.
LOP_sx_face_data* LOP_sx_face_data_of(const FACE_s* face);
LOP_sx_edge_data* LOP_sx_edge_data_of(const EDGE_s* edge);
LOP_sx_vertex_data* LOP_sx_vertex_data_of(const VERTEX_s* vertex);
// Gives the face a record (not doomed, no loops) unless it has one.
void attach_face_data(FACE_s* face, unsigned char piece, double offset);
// Gives each vertex of the face a record naming the face and each edge an
// unclassified record (radius ten times the modelling size), where they
// have none; with `flag_edges`, the listed edges are flagged on a curve.
void attach_edge_and_vertex_data(FACE_s* face, LIST_s* edges, bool flag_edges);
// Whether the interval box lies within the ranges to `RES_linear`; a null
// range bound limits nothing on its side.
bool box_within_range(double u_low, double u_high, double u_range_low, double u_range_high, double v_low,
                      double v_high, double v_range_low, double v_range_high);
// Whether an edge of the face lies on the curve (as its curve or its trimmed
// curve's basis).
bool face_has_edge_on_curve(FACE_s* face, node* curve);
// Zeroes the smoothness marks (class 67) of the loop's edges and vertices.
void clear_loop_smooth_markers(LOOP_s* loop);
// Frees a chain of self-intersection records.
void free_sx_list(CNS_self_x_record* chain);
// Marks the pieces doomed by the self-intersection type (0, 1, 2) from the
// face's own doomed flag, which is cleared, and classifies the doomed
// pieces' edges; false on an unknown type ("Unknown sx type", class 2) or a
// missing edge record ("No edge data", class 5). A missing face record
// unwinds ("No face data").
bool update_face_and_edge_data(FACE_s* face, const std::vector<FACE_s*>& pieces, int n, const bounded_curve* curves,
                               int type);
// The edges of a piece doomed by a degenerate self-intersection: those
// beside an edge on the curve survive, the others go.
bool update_edge_data_degen(FACE_s* face);
// The edges of a doomed piece: with two curves, an unclassified edge on a
// curve survives and the face's other edges on that curve go; the rest go.
bool update_edge_data_sx_in_1st(FACE_s* face, int n);
// Gives the face the surface as its trial surface when it has none, or in
// place of the one it has when `replace` is set.
void set_face_surface(FACE_s* face, node* surface, bool replace);
// Whether a curve of the loop's halfedges meets one of the curves on the
// loop's face surface (a crossing or an overlap).
bool loop_meets_curves(LOOP_s* loop, int n, const bounded_curve* curves);
// Whether the face's parameter box lies within the surface's natural ranges
// (u bounds of a swept or spun face carried onto its own surface first, and
// tried a period either way when they come out reversed); false for a null
// surface or a face without a box.
bool face_in_surface_range(FACE_s* face, node* surface);

// ---------------------------------------------------------------------------
// Small services shared by the local operations (lop_shared.cpp)
// ---------------------------------------------------------------------------

inline node* LOP_as_node(const void* p) { return reinterpret_cast<node*>(const_cast<void*>(p)); }
// The distance of two points, coordinate differences below 1e-18 counted 0.
double LOP_snapped_distance(vector a, vector b);
inline double LOP_distance(vector a, vector b) { return std::sqrt(dot(a - b, a - b)); }
// The tolerance, or half the session precision when it is null.
inline double LOP_half_session_if_null(double tol) { return tol == NULL_DOUBLE ? 0.5 * RES_session_linear() : tol; }
// The first and last halfedge of a halfedge set.
inline HALFEDGE_s* LOP_set_first_halfedge(const HALFEDGE_SET_s* s) { return reinterpret_cast<HALFEDGE_s*>(s->tag->node); }
inline HALFEDGE_s* LOP_set_last_halfedge(const HALFEDGE_SET_s* s)
{
    SET_ELEMENT_TAG_s* last = s->tag->forward != nullptr ? s->tag->forward : s->tag;
    return reinterpret_cast<HALFEDGE_s*>(last->node);
}
// The halfedge's trial cvec records in list order (none when it has none).
std::vector<LOP_trial_cvec*> LOP_trial_cvec_entries(HALFEDGE_s* h);
// The face of a tag, null when the tag names none; whether a face pointer
// still names a live face.
FACE_s* LOP_live_face(int tag);
// The point relaxed onto the surface and parameterised into `out`; false
// when no foot is found or it cannot be parameterised.
bool LOP_relax_onto(svec* out, node* surface, vector p);
bool LOP_is_live_face(const FACE_s* f);
// The integers of a list (none for a null list).
std::vector<int> LOP_tags_of(LIST_s* list);
// Every face of the body, region by region and shell by shell.
std::vector<FACE_s*> LOP_faces_of_body(BODY_s* body);
// The faces of the body without surface.
std::vector<FACE_s*> LOP_rubber_faces_of(const BODY_s* body);
// Deletes those of the faces that are still rubber faces of the body.
void LOP_delete_rubber_faces_among(BODY_s* body, const std::vector<FACE_s*>& faces);

// ---------------------------------------------------------------------------
// Scribing faces whose new surfaces fold over themselves, before a
// replacement (lop_sx_scribe.cpp, file label "LOP_SX_SCRIBE"). An edge
// survives when its record's kind is not 0.
// ---------------------------------------------------------------------------

// (`LOP__pre_replace_repair` is declared with the replacement below.)
// Asks for the face's self-intersection records (kind 0 offset, 1 draft;
// another `rd->kind` is reported, class 2, and runs as 0) and scribes the
// face by each; without records an offset face is doomed whole, a draft
// face refused by the constructor is a warning (true) and a failing one
// false.
bool process_single_face(LIST_s* new_faces, replace_data* rd, FACE_s* face);
// Scribes each face of `faces` along the record's curves, gives the faces
// and pieces their trial surfaces and chooses the faces the next record
// works on; false when a scribing fails or on an unknown next type ("Unknown
// sx type", class 2). A new piece without a record unwinds ("No face data").
bool process_self_intersection(LIST_s* new_faces, std::vector<FACE_s*>& faces, CNS_self_x_record* record,
                               replace_data* rd, int kind, double offset);
// Scribes the face along the curves into pieces with records (piece flag 1,
// the face's offset, its tag as their original tag with `rd->kind` 0),
// dooms pieces by `type` and puts crossed holes back beside a doomed piece.
// No other face in the shell unwinds ("Could not find a transfer face").
bool scribe_self_int_face(LIST_s* new_faces, FACE_s* face, int n, const bounded_curve* curves, int type,
                          bool flag_edges, replace_data* rd);
// Whether a halfedge of the face crosses the loop: a surviving one first
// (answered), else a going one (the face's surviving halfedge answered, or
// none after "Did not set surviving he", class 2). A halfedge without edge
// record unwinds ("No edge data").
bool new_face_intersects_hole(HALFEDGE_s** halfedge, FACE_s* face, LOOP_s* loop);
// The first edge of the loop whose record says it survives, or null.
EDGE_s* surviving_edge_of_loop(LOOP_s* loop);

// ---------------------------------------------------------------------------
// Deleting doomed faces (lop_sx_delete.cpp, file label "LOP_SX_DELETE")
// ---------------------------------------------------------------------------

// Deletes the face by Euler operators, its neighbours closing over it; its
// entry in `faces` becomes null ("Face is not in falist", class 5, when it
// has none). False, with the body unchanged, for a rubber loop ("Rubber
// loop in face - failing") or an unknown loop type ("Spurious return from
// QTP_loop_type - failing"); false when the loops cannot be disposed of.
bool delete_whole_face(FACE_s* face, LIST_s* faces, replace_data* rd);
// Deletes the face of the loop, its only loop: merged into its neighbours,
// or its going edges collapsed and the two left joined into one. More than
// two surviving edges: "Can't delete face - failing" (class 5), false.
bool delete_single_loop_face(LOOP_s* loop, LIST_s* faces, replace_data* rd);
// The loop's first two surviving halfedges, and whether the faces across
// them (both without face record) lie on one surface, orientation and
// senses taken together.
bool face_is_mergeable(HALFEDGE_s** first, HALFEDGE_s** second, LOOP_s* loop);
// Whether the faces reached across `first` (not through holes) never lead
// to `second`.
bool loops_separated(LOOP_s* first, LOOP_s* second);
// Whether the point of the edge's halfedge's vertex, relaxed onto the trial
// surfaces of the edge's two faces, moves farther than 5 |distance|; false
// when the faces lack trial surfaces or the relaxation fails.
bool vertex_moves_far(EDGE_s* edge, double distance);
// Trims the edge of every halfedge round the vertex to its vertices.
void trim_edges_at_vertex(VERTEX_s* vertex);
// A test seam: when set, the loop classification of the deletion calls it
// in place of `QTP_loop_type`. Answers the seam it replaces.
using LOP_sx_loop_type_seam = int (*)(LOOP_s* loop);
LOP_sx_loop_type_seam LOP__set_sx_loop_type_seam(LOP_sx_loop_type_seam seam);

// ---------------------------------------------------------------------------
// Removing doomed faces after a replacement (lop_sx_repair.cpp, file label
// "LOP_SX_REPAIR")
// ---------------------------------------------------------------------------

// (`LOP__sx_repair`, the entry, is declared with the replacement below: a
// repair in which every face with a surface would go answers false with the
// body unchanged.)
// Puts at the front of `doomed` (with a face record, piece flag 0) each
// island face bounded by one boundary circuit of a doomed region with
// several circuits, when it meets the region at an edge that is not smooth
// or is enclosed by it.
void extend_marked_faces(std::vector<FACE_s*>& doomed, BODY_s* body);
// Fills the record's loop count, peripheral loop and enclosed flag (no edge
// on the doomed region's boundary); an edge without record unwinds.
bool analyse_face(FACE_s* face, LOP_sx_face_data* record);
// Classifies the unclassified peripheral edges (convexity, radius of
// curvature against the offset) and keeps at most two survivors; false on
// a missing peripheral record or a failed curvature enquiry (class 2).
bool analyse_edges(FACE_s* face, LOP_sx_face_data* record, replace_data* rd);
// The unit tangent along the halfedge at its start or (`at_end`) its end.
bool halfedge_end_tangent(vector* tangent, HALFEDGE_s* halfedge, bool at_end);
// Deletes every shell all of whose faces are doomed; its faces leave
// `doomed` and their entries of `faces` become null. A body or head shell
// that is not a valid node unwinds (class 8).
void delete_whole_shells(std::vector<FACE_s*>& doomed, LIST_s* faces, BODY_s* body);

// ---------------------------------------------------------------------------
// Draft surfaces and the draft's small enquiries (lop_draft_surface.cpp,
// file label "LOP_DRAFT_SURFACE")
// ---------------------------------------------------------------------------

// The draft surface of the face through its reference curve (the given
// curve, a reference edge's curve, or where a reference surface meets the
// face): 0 success (also at once for a face reference), 1 failure. `*made`
// set for an exact or apex-inside surface; `*parameter` and
// `*direction_flag` the isoparameter line holding the curve. A surface that
// folds over itself sets `*self_intersecting` when given, else gives the
// face a self-intersection record. An unknown reference is a warning
// ("Reference entity type not implemented yet") entered as error topology.
// Ruling distances stay within the modelling size along the direction.
int get_draft_surface(char* made, node** surface, double* parameter, char* direction_flag, replace_data* rd,
                      FACE_s* face, node* reference, vector direction, double angle, double tolerance,
                      const box* given_box, bool reverse, char* self_intersecting, const bounded_curve* given_curve);
// The face's halfedges of the listed edges in loop order into `out`: 0, or
// 1 after a class-4 report ("Edge ref must lie in face", "Edges not all in
// same loop", "Multiple edge references must be adjacent").
int order_halfedges(LIST_s* out, LIST_s* edges, FACE_s* face);
// Whether two unit normals are parallel: within the angular precision for
// two planes, else within 0.2 degrees.
bool normals_parallel(vector n1, vector n2, node* s1, node* s2);
// Whether the edge lies on the surface (at its tolerance when tolerant);
// `*out` (when given) its plain bounded curve.
bool edge_on_surface(EDGE_s* edge, node* surface, bounded_curve* out);
// A test seam: when set, called in place of `CNS_draft_surface`. Answers
// the seam it replaces.
using LOP_draft_surface_maker = int (*)(node** surface, double* parameter, bool* has_parameter, const cvec* start,
                                        const cvec* end, node* reference, vector direction, double angle, bool side,
                                        double tolerance, double low, double high);
LOP_draft_surface_maker LOP__set_draft_surface_seam(LOP_draft_surface_maker seam);
// Splits a face with several reference edges (adjacent in its loop) along
// the curves where the draft surfaces of consecutive references meet (the
// reversed draft direction made tangent to the surface where they touch),
// each piece taking its reference's surface; new pieces between are
// appended to `faces` with a face reference. 0 success, 1 failure (class 5
// reports; "Imprinting did not split face", class 2).
int preprocess_multiple_references(replace_data* rd, LIST_s* faces, LIST_s* references, FACE_s* face,
                                   LIST_s* reference_edges, LIST_s* positions, vector direction, double angle,
                                   double tolerance);
// The face drafted about the parting surface (appended to
// `surface_faces`); its reference edges on the surface get their trial
// geometry, the others are split where they cross it and given sliver faces
// (appended too) whose draft surfaces are tried from pi/2 down to the draft
// angle. 0 success, 1 failure (also for an angle above pi/2).
int preprocess_surface_references(replace_data* rd, LIST_s* faces, LIST_s* references, LIST_s* surface_faces,
                                  node* surface, FACE_s* face, LIST_s* face_references, LIST_s* positions,
                                  vector direction, double angle, double tolerance);

// ---------------------------------------------------------------------------
// Draft of faces (lop_draft.cpp, file label "LOP_DRAFT")
// ---------------------------------------------------------------------------

// Merges the face across the halfedge's edge into the halfedge's face (the
// edge and the other face go), first giving the edges that meet at the
// edge's ends curves that let them become one ("Not implemented for split
// ring" and "Mixture of accurate and approximate edges: can't merge vx" are
// warnings; the merge is still made).
void kill_edge_and_vertices(HALFEDGE_s* halfedge);
// The trial geometry of a reference edge once the face's draft surface is
// its trial surface: its own curve while exact (made tolerant when the
// surfaces part from it), else on the face's halfedge the draft surface's
// isoparameter line at `parameter` (u when `direction_flag`); a new
// smoothness mark, set when both faces share one surface.
void set_ref_edge_geometry(EDGE_s* edge, bool made, double tolerance, FACE_s* face, double parameter,
                           bool direction_flag);
// Whether the edge's mid point lies within the tolerance of its relaxation
// onto the new surfaces of its faces; true when that cannot be told.
bool edge_near_new_surfaces(EDGE_s* edge, double tolerance);
// Reverses a new periodic SP-curve that runs against the trimmed curve it
// replaces; any failure leaves it as it is.
void orient_periodic_sp_curve(node* curve, node* old);
// Replaces the edge's smoothness mark (class 67) with a new one.
void LOP_set_edge_smoothness(EDGE_s* edge, bool smooth);
// Drafts the listed faces, each about its reference (an edge, a parting
// surface or another listed face), by the angle against the direction: fills
// `rd` (kind 1), stores the replace mode as the check level, makes the
// draft surfaces and trial geometry and hands the faces to
// `LOP_replace_faces`. 0 done (`rd->state` says whether every face
// succeeded), 1 failed (a face reference to an undrafted face, a failed
// split of a face with several references, a failed replacement, or an
// error raised inside, which does not unwind out of the call). Any failure
// leaves the body and the two lists as they were (lop_restore_point.h).
int LOP_draft_faces(replace_data* rd, BODY_s* body, LIST_s* faces, LIST_s* references, vector direction, double angle,
                    int replace_mode, double tolerance, int check_flag);
// The trial points and curves of the vertices and boundary edges of a
// drafted sheet body.
void LOP__draft_sheet_boundary(replace_data* rd, LIST_s* faces, BODY_s* body);

// ---------------------------------------------------------------------------
// Touching draft surfaces (lop_draft_junctions.cpp, file label
// "LOP_DRAFT_JUNCTIONS")
// ---------------------------------------------------------------------------

// The unit tangent at the point of the reference curve that governs the
// halfedge's face; false when it cannot be had (the tangent null).
using LOP_ref_tangent_fn = bool (*)(vector point, HALFEDGE_s* halfedge, void* data, vector* tangent);
// Over the faces and references lists (`data` two lists): the tangent of
// the face's reference edge (its last occurrence) at the point.
bool ref_edge_tangent(vector point, HALFEDGE_s* halfedge, void* data, vector* tangent);
// The direction of the parting line (`data` the parting surface's record):
// the face's normal crossed with the parting surface's.
bool parting_line_tangent(vector point, HALFEDGE_s* halfedge, void* data, vector* tangent);
// Whether every face with trial geometry round the vertex is drafted about
// a reference edge ending there (or is in `only`, when given); true for a
// null vertex or one that has a trial point.
bool vertex_is_hinge(VERTEX_s* vertex, LIST_s* faces, LIST_s* references, LIST_s* only);
// At a hinge vertex: each edge whose faces both have trial surfaces gets
// its own curve when it is a reference, else is checked for touching
// surfaces.
void check_edges_at_vertex(VERTEX_s* vertex, vector direction, double tolerance, LIST_s* faces,
                           LIST_s* references, BODY_s* body);
// Each edge of the face is checked for touching surfaces where it crosses
// the parting surface (its curve extended over twice the body's box when it
// does not); nothing for a sheet body.
void check_parting_vertices(node* surface, FACE_s* face, vector direction, double tolerance, BODY_s* body);
// Where the trial surfaces of the edge's faces touch at the point (normals
// parallel), the edge gets an explicit curve: an exact edge the line down
// the surface against the direction, a tolerant one on each halfedge the
// isoparameter line nearer the reference tangent on a B-surface, elsewhere
// the SP-curve of that line on the side's surface; smoothness mark 1. A
// failed relaxation is reported ("Parallelity test failed", class 2).
void check_smooth_edge(EDGE_s* edge, vector point, LOP_ref_tangent_fn callback, void* data, vector direction,
                       double tolerance, BODY_s* body);
// ===========================================================================
// Replacing the surfaces of faces (lop_replace_faces.cpp, file label
// "LOP_REPLACE_FACES"), the entries that hang new surfaces on faces
// (lop_replace_entries.cpp, "LOP_REPLACE_ENTRIES") and the recovery of
// failed edges on local copies (lop_recover.cpp, "LOP_RECOVER").
// ===========================================================================

// Class 90 on a face given a surface by a list entry: one byte holding 0.
inline constexpr int LOP_eph_list_entry_marker = 90;

// Attaches a smooth-edge marker holding 0 unless the entity has one.
void LOP_attach_zero_marker(void* entity);
// The entity's original tag becomes its own (a stale record freed).
void LOP_note_own_tag(void* entity);
// Replaces the surfaces of the listed faces by their trial surfaces: new
// vertices and edges set by set, failed short edges recovered on local
// copies, the new geometry fixed, the faces checked locally (level 2) and,
// with `repair`, the body repaired (the check level then back to
// `restore_level`). The list keeps step with the live faces; failures are
// `state` and error topology. The result of the last phase that failed, 0
// when none did; an empty list answers 0 with `state` 0 at once.
int LOP_replace_faces(replace_data* rd, BODY_s* body, LIST_s* faces, int restore_level, double tolerance, bool repair);
// Gives the face its own surface as trial surface, and its vertices and
// edges trial geometry equal to their own (markers 0 where missing; entities
// carrying self-intersection data keep theirs). A tolerant edge's halfedge
// without curve unwinds ("Can't attach ephemeral to curve of: $node").
void add_trial_geom_ephs(FACE_s* face);
// Rebuilds, as straight parameter lines, the halfedge SP-curves of tolerant
// edges of the body that fail the SP-curve check.
void fix_up_invalid_geometry(BODY_s* body);
// The operation's passes over halfedge sets (for `LOP__process_he_sets`).
int LOP_he_set_prepare(replace_data* rd, HALFEDGE_SET_s* set, int first);
int LOP_he_set_modify_vertices(replace_data* rd, HALFEDGE_SET_s* set, int first);
// `LOP__modify_edge` on each element (only first halfedges with `first`),
// stopping at a nonzero answer or a failure while `stop_on_failure` is set.
int LOP_he_set_modify_edges(replace_data* rd, HALFEDGE_SET_s* set, int first);
int LOP_he_set_fix_vertex_geometry(replace_data* rd, HALFEDGE_SET_s* set, int first);
int LOP_he_set_fix_edge_geometry(replace_data* rd, HALFEDGE_SET_s* set, int first);
int LOP_he_set_fix_faces(replace_data* rd, HALFEDGE_SET_s* set, int first);
int LOP_he_set_trim_edges(replace_data* rd, HALFEDGE_SET_s* set, int first);
int LOP_he_set_check_edges(replace_data* rd, HALFEDGE_SET_s* set, int first);

// Scribes faces whose new surfaces intersect themselves before the
// replacement: `*self_intersecting` set once such a face exists, new pieces
// appended to `new_faces`; true when every such face was processed.
bool LOP__pre_replace_repair(unsigned char* self_intersecting, LIST_s* new_faces, replace_data* rd, BODY_s* body);
// Removes the doomed pieces after the replacement (entries of deleted faces
// become null); true when it succeeded or had nothing to do.
bool LOP__sx_repair(LIST_s* faces, replace_data* rd, BODY_s* body);

// The failure analysis: enters with code 5 every edge of the set whose new
// curve exists but whose end points cannot be found (a short edge between
// two three-edge vertices, alone so at both). Answers 0.
int LOP_he_set_find_failures(replace_data* rd, HALFEDGE_SET_s* set, int first);
// With `state` 5: tries each failed edge on a local copy of its
// neighbourhood and makes the change that worked there on the body; faces
// to add to and drop from the operation go into the two tag lists. `state`
// ends 0 when every entry was recovered, else 5.
void LOP_recover_replace(LIST_s* to_add, LIST_s* to_drop, BODY_s* body, replace_data* rd);

// The options of `LOP_replace_fa_surfs_senses` and what it hands back.
struct LOP_replace_options {
    unsigned char local_check;  // full local checks; clear: shells only
    double tolerance;
};
struct LOP_replace_result {
    int state;
    LIST_s* err_topol;  // permanent tag list, or null; the caller frees it
};
// Gives each listed face the surface at its position (owned surfaces
// copied once, '-' faces sharing a surface with '+' faces a reversed copy)
// and replaces them (kind 4; `local_check` clear: shell checks only). 1
// when the input is refused (warnings, nothing changed), a face could not
// be merged (code 19) or take its surface (code 18), or the replacement
// answered 1; else the replacement's result.
int LOP_replace_fa_surfs(replace_data* rd, LIST_s* faces, LIST_s* surfaces, double tolerance, bool local_check);
// The same on a record of its own, each face taking a surface whose sense
// agrees with its flag in `senses` (an integer list, or null for all set).
int LOP_replace_fa_surfs_senses(LOP_replace_result* out, LIST_s* faces, LIST_s* surfaces, LIST_s* senses,
                                const LOP_replace_options* options);
// Replaces the face's surface in offset mode, the loops in `keep` staying
// as they are: true when the replacement succeeded with `state` 0.
// `*offset_checked` tells whether the offset trial-curve check passed;
// `*result_tags` is an integer list in the caller's frame of the resulting
// faces that are not neighbours of the face, or null.
bool LOP_replace_face_offset(unsigned char* offset_checked, LIST_s** result_tags, FACE_s* face, int n_loops,
                             LOOP_s** keep, unsigned char no_containment, double tolerance, bool local_check);
// The surfaces the list entries hang on the faces, position by position:
// a surface owned by an entity copied once for all its positions; then,
// without `with_senses`, a surface shared by faces of both senses reversed
// (one copy) for the '-' faces, one held by '-' faces alone reversed in
// place; with it, a reversed copy for each face whose surface's sense does
// not agree with its flag in `senses` (null: all flags set).
std::vector<node*> LOP_prepare_list_surfaces(LIST_s* faces, LIST_s* surfaces, LIST_s* senses, bool with_senses);
// True (with class-5 warnings) when the lists cannot be used: empty or of
// different lengths, entries that are no faces or no surfaces, faces of
// different bodies.
bool check_replace_fa_surf_data(LIST_s* faces, LIST_s* surfaces, LIST_s* senses);

// What the attempt on a local copy made there: its vertex A (the first
// halfedge's vertex), the new vertex and edge of the flip, and the edge
// that survived a join.
struct LOP_recovery_copy {
    VERTEX_s* vertex_a;
    VERTEX_s* new_vertex;
    EDGE_s* new_edge;
    EDGE_s* joined_edge;
};
// True when the edge has exactly two halfedges of which one lies in a
// loop, or exactly one of its two faces has a surface; both faces without
// surface unwind ("$=node has no associated surfaces!", class 1).
bool is_boundary_edge(EDGE_s* edge);
// The attempt on the copy edge: 0 flipped edge kept; 1 to 4 flipped edge
// killed in one face, 5 to 8 killed merging two faces (then no joins, a
// join at the second vertex, at the first, at both); 9 and 10 joined with
// its neighbour at a two-edge vertex (its end, its start); 11 no change.
int process_local_copy(LOP_recovery_copy* out, replace_data* rd, EDGE_s* edge);
// The recovery loop over the error topology's edges (see
// `LOP_recover_replace`).
void edge_mod_rec(LIST_s* to_add, LIST_s* to_drop, BODY_s* body, replace_data* rd);

// ---------------------------------------------------------------------------
// The boundary of a drafted sheet body (lop_draft_sheet.cpp, file label
// "LOP_DRAFT_SHEET"): trial points of its boundary vertices and trial
// curves of its boundary and ring edges.
// ---------------------------------------------------------------------------

// Halfedge visitor (`QTP_visit_face_halfedges`, answers 0): the halfedge's
// vertex, when on the sheet's boundary and not yet looked at, gets a trial
// point from the one to three faces with surfaces round it (relaxed onto
// their new surfaces, or slid along an edge that keeps its curve).
int sheet_vertex_point(node* halfedge, void* data);
// Halfedge visitor (answers 0): a boundary edge between two vertices with
// trial points gets the straight parameter line between them on the new
// surface of the halfedge's face, the way round a period nearer its present
// middle. Neither way relaxing that middle is a severe report ("Can't
// relaxe $v on neither $=node nor $=node").
int sp_line_rel_pts(node* halfedge, void* data);
// The SP-curve of the straight parameter line between the two points of one
// surface (parameterised here when not yet), in the temporary frame; null
// when none or more than one piece was made.
SP_CURVE_s* sp_curve_between_svecs(svec* s1, svec* s2);
