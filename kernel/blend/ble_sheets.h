// BLE, one part of kernel/blend/ble.h, which includes its parts in order;
// include ble.h, not this header. It holds:
//  - Blend spines and B-surfaces fitted to their faces (ble_spine.cpp).
//  - Blocks across blend ends (ble_febb.cpp)
//  - The blend imprint (ble_imprint.cpp)
//  - Twinning of blend boundaries (ble_twin.cpp)
//  - Patched vertex faces where many blends meet (ble_many_edge_patch.cpp)
//  - Spoke blends of a blended vertex (ble_many_edge_spokes.cpp)
//  - Tidying where blends end (ble_tidy.cpp)
//  - Erasing what the blends replace (ble_erase.cpp)
//  - Sheet positions and the interval walk of blend sheets ...
//  - The sheet queue and sheet bookkeeping (ble_sheet.cpp)
//  - Sheet making (ble_sheet.cpp): each connected set of blend faces ...
//  - Sheet edges: curves and vertex points (ble_sheet_edge.cpp)
//  - Fast check of the faces a blend fix made or touched ...
//  - Phases of the blend fix built in their own modules, as the fix ...
//  - The blend fix (ble_external.cpp): blend requests of one body's ...
//  - Small shared readers of blend records
//  - Relinking the sheets into the body (ble_relink.cpp)
//  - Loops kept by erasing and moved into faces (ble_erase.cpp, ...
#pragma once

// ---------------------------------------------------------------------------
// Blend spines and B-surfaces fitted to their faces (ble_spine.cpp).
// ---------------------------------------------------------------------------

// Fits the face's blend surface to it: extends or trims the spine of a
// blended-edge face, restricts an over-large B-surface. 1 nothing to do or
// done, 2 failure, 3 a blended-edge surface without spine.
int BLE__check_face_spine(FACE_s* face);
// The name the face-checking loop uses.
inline int BLE_check_face_spine(FACE_s* face) { return BLE__check_face_spine(face); }
// Gives a B-surface face the region of its surface over its v range widened
// by a fifth at each end (within the natural range): 1 done or left alone,
// 2 the new surface was refused (nothing attached) or could not be put in.
int extend_b_surface_face(FACE_s* face);
// Extends the face's intersection spine over the box of its edges, trims
// its chart to the face's spine range with a margin, and puts a new spine
// over that range when it clears the face: 1 or 2 (reports under
// "extend_spine").
int extend_spine(FACE_s* face);
// Installs the new blended-edge surface (spine over [low, high]) on the
// face: by substitution when its chart reproduces the old one there, else
// through the face-surface replacement. False on failure.
bool replace_spine_surface(FACE_s* face, node* new_surface, double low, double high);
// Whether every edge of the face lies on the blend the limited spine
// describes: 1 it covers the face, 2 it does not.
int check_limited_spine(FACE_s* face, node* spine);
// The box grown by g on every side.
box box_grown_by(box b, double g);

// Boundary-block checks of blended edges (ble_check_blocks.cpp)
// ---------------------------------------------------------------------------

// The finders of the boundary blocks the checks run (built with the
// boundary-block code): the rescue of a blend whose fbbs cannot be found
// (a status), and a segment's febb, sbb and ebb, made when missing (their
// block statuses; the node at fault handed back).
int BLE__rescue_fbb(node** failure, HALFEDGE_s* H);
int BLE_get_seg_febb(BLE_boundary** febb, node** failure, HALFEDGE_s* H, BLE_segment* S);
int BLE_get_seg_sbb(BLE_boundary** sbb, node** failure, HALFEDGE_s* H, BLE_segment* S);
int BLE_get_seg_ebb(BLE_boundary** ebb, node** failure, HALFEDGE_s* H, BLE_segment* S);
// Whether the fbb of he's blend may be segmented again at the vertex: its
// record has a segment there (its last at he's end vertex, else its first)
// holding an fbb.
bool BLE_fbb_segmentable(HALFEDGE_s* he, VERTEX_s* vertex);
// Test seam: the finders the checks call in place of `BLE_get_he_fbb`,
// `BLE__rescue_fbb`, `BLE_get_seg_febb`, `BLE_get_seg_sbb` and
// `BLE_get_seg_ebb` (a null entry, or a null record: those).
struct BLE_block_finders {
    int (*fbb)(BLE_boundary** fbb, node** failure, HALFEDGE_s* he, bool at_start);
    int (*rescue)(node** failure, HALFEDGE_s* H);
    int (*febb)(BLE_boundary** febb, node** failure, HALFEDGE_s* H, BLE_segment* S);
    int (*sbb)(BLE_boundary** sbb, node** failure, HALFEDGE_s* H, BLE_segment* S);
    int (*ebb)(BLE_boundary** ebb, node** failure, HALFEDGE_s* H, BLE_segment* S);
};
void BLE__set_block_finders(const BLE_block_finders* finders);
// Finds (or makes) he's fbb, with the rescue and, for status 18, the blend
// carried over as second chances: true when in order; with `report` every
// other status with a code goes to the error list with its node.
bool BLE_check_fbb(LIST_s* list, HALFEDGE_s* he, bool report);
// The febbs of every blended segment of rec's chain and of its partners, in
// turn while in order (status 16 may carry the blend over); entries only
// with `report`.
bool BLE_check_febbs(LIST_s* list, BLE_he_data* rec, bool report);
// The sbb (ebb) of a blended segment; failures with a code are recorded.
bool BLE_check_sbb(HALFEDGE_s* he, BLE_segment* seg);
bool BLE_check_ebb(HALFEDGE_s* he, BLE_segment* seg);
// Every boundary block of the edge's blend, phase by phase: true when all
// are in order.
bool BLE_check_edge_boundaries(LIST_s* list, EDGE_s* edge);
// Whether the blend boundaries of the two halfedges, both ending at one
// vertex, run on into each other there within the angle.
bool BLE_he_ends_continue(HALFEDGE_s* he_1, HALFEDGE_s* he_2, double angle);
// Carries he's blend over onto the unblended edge that continues it
// smoothly (an exact rolling ball of the range at the shared vertex) and
// finds its blocks; every edge given an attribute is appended to `list`
// and loses it again on failure.
bool BLE_carry_blend_over(LIST_s* list, HALFEDGE_s* he, EDGE_s* edge, bool keep);
inline bool BLE_make_he_fbbs(LIST_s* list, HALFEDGE_s* he, bool report) { return BLE_check_fbb(list, he, report); }
inline bool BLE_make_he_febbs(LIST_s* list, BLE_he_data* rec, bool report)
{
    return BLE_check_febbs(list, rec, report);
}
inline bool BLE_make_seg_sbb(HALFEDGE_s* he, BLE_segment* seg) { return BLE_check_sbb(he, seg); }
inline bool BLE_make_seg_ebb(HALFEDGE_s* he, BLE_segment* seg) { return BLE_check_ebb(he, seg); }
inline bool BLE_make_edge_blocks(LIST_s* list, EDGE_s* edge) { return BLE_check_edge_boundaries(list, edge); }

// Vertex blend surfaces (ble_blended_vertex.cpp)
// ---------------------------------------------------------------------------

// Hangs a new vertex blend record (centre and normal null) on the vertex.
BLE_vertex_blend* BLE__attach_vertex_blend(VERTEX_s* vertex, bool reversed, node* surface, double tolerance);
// The surface of the vertex where the blends of H and the two halfedges
// after it about H's vertex meet (a plane for chamfers), recorded on the
// vertex; a recorded one is answered as it stands. False with a null
// surface when it cannot be made (mild reports for missing fbbs).
bool BLE__get_blended_vertex(node** surface, bool* reversed, HALFEDGE_s* H);
// The surface where one blend runs on past H's vertex (vertex types 9, 13,
// 17, 27, 28): a rolling-ball blended edge, a variable-radius surface or a
// chamfer surface, recorded on the vertex; false with a null surface, "invalid
// vertex type received" for any other type.
bool BLE__get_3d_blend(node** surface, bool* reversed, HALFEDGE_s* H);
// The variable-radius surface along a straight spine between the ball
// centres at the ends of P3's partner's and P4's fbbs; the tolerance is
// written once the law is made. False on any failure.
bool make_3d_vrb(node** surface, double* tolerance, HALFEDGE_s* V, HALFEDGE_s* P3, HALFEDGE_s* P4, bool reversal,
                 int convexity, FACE_s* L, const BLE_parameters* C, const BLE_parameters* A, const BLE_parameters* B,
                 node* S);
// The tolerance of a variable-radius vertex surface: the least blend
// tolerance above `RES_linear`, else the least of 1000 `RES_linear` and a
// tenth of each range magnitude that exceeds `RES_linear` (null entries
// skipped).
double BLE__vrb_tolerance(const double blend_tolerances[3], const double ranges[6]);
// The chamfer surface of the vertex after V: a plane through the four fbb
// ends when they are coplanar (normal flipped unless F), else a bilinear
// B-surface; tolerance 0. False when an fbb or the patch cannot be made.
bool chamfer_vertex_surface(node** surface, double* tolerance, HALFEDGE_s* V, bool F);
// Whether two rolling-ball blends meeting across a vertex differ in range
// by more than `RES_linear` (A's own side against B's partner side, A's
// partner side against B's own); false unless both are exact or variable.
bool ranges_differ(const BLE_parameters* A, HALFEDGE_s* HA, const BLE_parameters* B, HALFEDGE_s* HB);

// ---------------------------------------------------------------------------
// Blocks across blend ends (ble_febb.cpp)
// ---------------------------------------------------------------------------

// The sides of an end that `extend_fbb_for_febb` reworks: the end of the
// current segment, or the start of its partner.
inline constexpr int BLE_febb_end_side = 0;
inline constexpr int BLE_febb_start_side = 1;
// S's febb (made with its xbb and kept in S on first call; a febb without
// xbb only gets its xbb): a `BLE_febb_enum` status, the failure entity set
// by the construction that failed.
int BLE_get_seg_febb(BLE_boundary** febb, node** failure, HALFEDGE_s* H, BLE_segment* S);
// Makes the febb and xbb for the end of S0 by the vertex type there,
// reworking the fbbs at the end (at most 20 times) where a construction may
// be retried; S0's pair is restored when it fails. Not stored in S0.
int find_febb(BLE_boundary** febb, BLE_boundary** xbb, node** failure, HALFEDGE_s* H, BLE_segment* S0);
// Whether X and Y, and their partners, lie on the same faces with the same
// cliffs.
bool same_faces_and_cliffs(const BLE_segment* X, const BLE_segment* Y);
// Reworks the fbb at one side of the end of *S (mode 0 over the face of
// the neighbour N when given, mode 1 along the neighbouring edge): true when
// the fbbs changed so that the febb may be tried again; may set *done, the
// vertex type and move *S.
bool extend_fbb_for_febb(bool* done, int* v, BLE_segment** S, HALFEDGE_s* H, HALFEDGE_s* N, int side, int mode);
// After a rework at the end of S0 changed the fbbs: walks *S on to La, the
// chain's last segment, giving each join between a segment and the next its
// two febbs again (S0's go to febb and xbb); a join whose febbs fail clears
// *changed. True when the chain has come back to Fi, its first segment:
// *S (other than S0) or La lies on Fi's faces with Fi's cliffs.
bool febbs_to_chain_end(BLE_boundary** febb, BLE_boundary** xbb, bool* changed, BLE_segment** S, node** fe,
                        HALFEDGE_s* H, BLE_segment* S0, BLE_segment* Fi, BLE_segment* La);
// The febb at one end of one segment that is no meeting of several blends,
// for vertex type v: 1, 2 zero length, 10 failure, or the interval
// builder's status.
int find_single_febb(BLE_boundary* E, node** failure, HALFEDGE_s* H, int v, BLE_segment* S);
// The febbs and xbbs of every blend round a vertex of type 29 (E is the
// calling segment's, made empty by the caller; its xbb goes to *xbb): 1 or
// 10.
int find_many_edge_febbs(BLE_boundary* E, BLE_boundary** xbb, node** failure, HALFEDGE_s* H, BLE_segment* S);
// Constructions of febbs where blends meet at a vertex, built with the
// overlap code: the neighbour across the next edge (types 3, 4, 12, 15),
// two of four blends (type 25), the climb round the vertex (type 26).
int BLE__multi_neighbour_febb(BLE_boundary* febb, node** culprit, HALFEDGE_s* he, BLE_segment* seg, int vertex_type);
int BLE__multi_2_from_4_febb(BLE_boundary* febb, node** culprit, HALFEDGE_s* he, BLE_segment* seg);
int BLE__febb_by_halfedges(BLE_boundary* febb, BLE_boundary* spare, node** culprit, HALFEDGE_s* he,
                           BLE_segment* seg, BLE_boundary* fbb, BLE_boundary* partner_fbb);
// The neighbour N's end point seen from S (side 1 the next-side
// neighbour, 0 the previous-side one): with `adjust`, S's fbb end (or its
// partner's start) moved onto the neighbour's, the end halfedge dropped when
// they were apart; when the neighbour's end lies free in a face (`found`),
// the foot on S's blend surface of the ball centre over it, the neighbour
// point W and its segment U. 1, or 10 on failure (edits made stay).
int neighbour_end_point(vector* foot, vector* W, bool* found, BLE_segment** U, HALFEDGE_s* H, BLE_segment* S,
                        HALFEDGE_s* N, int side, bool adjust);
// A febb interval from A to B along the section of S's blend surface by
// the plane through their mid-point that halves the face normals: the
// interval builder's status, 10 when a face gradient fails.
int plane_febb(BLE_boundary* E, node** failure, vector A, vector B, BLE_segment* S, int v, HALFEDGE_s* H, double tA,
               double tB);
// One entry of the region where many blends meet at a vertex: a blend end
// (points on its blend surface at its two fbb ends, directions into the
// region) or a crossing piece (setback set, no points).
struct BLE_region_entry {
    bool concave;
    bool setback;
    svec start;  // surface null for a crossing entry
    vector start_direction;
    svec end;
    vector end_direction;
};
// One boundary curve per region entry, each parametrised from 0 to 1, made
// as corner curves (the start of entry i meets the end of entry i + 1);
// false when a curve cannot be made, with every slot then empty.
bool BLE_vertex_region_curves(node** curves, int count, BLE_region_entry* entries);
// The centre facing m points along their unit normals at one common
// offset (at most two corrections where a point falls short of a quarter
// of it); false when the best common offset is negative.
bool many_edge_centre(vector* C, int m, const vector* p, const vector* u);
// Test seams: the region curves and the interval split that
// `find_many_edge_febbs` calls (null members: the real ones).
struct BLE_many_edge_seams {
    bool (*region_curves)(node** curves, int count, BLE_region_entry* entries);
    BLE_interval* (*split)(BLE_interval* interval, vector point, double tolerance);
};
void BLE__set_many_edge_seams(const BLE_many_edge_seams* seams);

// ---------------------------------------------------------------------------
// The blend imprint (ble_imprint.cpp)
// ---------------------------------------------------------------------------

// The blended edges of the body: the edge owners, in chain order, of the
// body's chain of blend attributes whose second field holds a value.
std::vector<EDGE_s*> BLE__blended_edges(BODY_s* body);
// Imprints the boundaries of every blend of the body (sbb, xbb and ebb of
// each blended segment) as edges: 1 done, 2 failed. `blended_hes` (aligned
// with `records`) may have dead entries overwritten by their replacements;
// `merged_vertices` collects the tags of vertices the direct imprint split
// or made. A general imprint failure raises code 151.
int BLE__imprint(LIST_s* merged_vertices, BODY_s* body, LIST_s* records, LIST_s* blended_hes);
// Imprints the interval B of H's blend near the blend's end by the handler
// of the vertex type there; true on success. A type without a handler
// raises "should be imprinted via IMP (vxt $d)" (code 151).
bool BLE__direct_imprint(LIST_s* merged_vertices, HALFEDGE_s* H, BLE_interval* B);
// The halfedge an interval's imprint made: that of its face intersection
// interval when it has one, else its own imprint.
HALFEDGE_s* BLE__imprinted_he(const BLE_interval* interval);
// The end of every handler: with a new face or loop made, true only when
// the imprint succeeded and its singular vertices were added; else whether
// it succeeded.
bool BLE__finish_imp(int result, HALFEDGE_s* new_region);
// The general handler: B's edge between the halfedges found before and
// after it (from the partner side at a partner end of type 28, from the xbb
// at ends of types 14 and 10), S the segment owning B. A broken partner
// chain raises "imprint failure" (code 151).
bool BLE__imp_type_2_18_20(HALFEDGE_s* H, BLE_interval* B, BLE_segment* S);
// The handler of ends where the blend meets the blend of a neighbouring
// halfedge (types 12, 15, 25), C the side (0 start, 1 end).
bool imp_type_12_15_25(LIST_s* merged_vertices, HALFEDGE_s* H, BLE_interval* B, int T, int C);
// The handler of many-edge ends (type 26), sbb that of the record's last
// segment.
bool BLE__imp_type_26(HALFEDGE_s* H, BLE_interval* B, BLE_boundary* sbb);

// ---------------------------------------------------------------------------
// Twinning of blend boundaries (ble_twin.cpp)
// ---------------------------------------------------------------------------

// Ephemeral class of the twin record of a body halfedge: the `BLE_interval`
// of the blend boundary the halfedge twins.
inline constexpr int BLE_twin_ephemeral = 37;
// The code of a twinning failure that the blend fix catches.
inline constexpr int BLE_twin_failure_code = 155;

// Twins every blended edge's boundaries with the body halfedges the imprint
// made and fills the blend fix's aligned result lists (blend faces, their
// side-face lists, origin tags); creates the four out lists. False at the
// first blend that fails, or when the body has no blended edge.
bool twin_blends(LIST_s** twinned, LIST_s* blend_faces, LIST_s* side_face_lists, LIST_s** touched, LIST_s** before,
                 LIST_s** after, LIST_s* origins, BODY_s* body, bool vertex_origins);
// The body halfedge now twinned with the interval (its twin record set), or
// null; `*removed_sheet_face` set when a sheet face went. Inconsistent
// twins raise "confused twinning" (code 155).
HALFEDGE_s* twin_interval(bool* removed_sheet_face, LIST_s* touched, BLE_interval* interval);
// Adds once the tags of the halfedges just before and after the imprinted
// interval (by its neighbours, the vertex type V at the blend's end, and
// its sheet halfedge).
void record_boundary_ends(LIST_s* before, LIST_s* after, BLE_interval* interval, int V);
// The body face beside the segment's blend at its end (at_end) or start,
// found through the nearest normal side block; null when none.
FACE_s* side_face_of_segment(BLE_segment* segment, bool at_end);

// ---------------------------------------------------------------------------
// Patched vertex faces where many blends meet (ble_many_edge_patch.cpp)
// ---------------------------------------------------------------------------

struct CNS_patch_result;
struct CNS_clamp_piece;
// The hole patch of four sides (`CNS_patch_hole`'s arguments) and of n
// sectors round a centre with a normal; a test may put its own in place.
using BLE_patch_hole_fn = int (*)(CNS_patch_result* result, const double* distance_tolerances,
                                  const double* side_tolerances, node* const* surfaces, const CNS_clamp_piece* sides,
                                  double range, int vertex_limit, bool split_allowed, int perm);
using BLE_patch_hole_sectors_fn = int (*)(CNS_patch_result* results, int m, const double* distance_tolerances,
                                          const double* side_tolerances, node* const* surfaces,
                                          const CNS_clamp_piece* sides, const CNS_clamp_piece* corners,
                                          double range, vector centre, vector normal);
void BLE__set_patch_hole_seam(BLE_patch_hole_fn fn);
void BLE__set_patch_hole_sectors_seam(BLE_patch_hole_sectors_fn fn);
// Patches the face of S's loop over its boundary curves: four halfedges
// make four sides (one patch or a 3 x 3 grid); 2n halfedges make n sectors
// round `centre` (needed), each one patch or 2 x 2. Faces given a patch go
// to `faces` (may be null). False on any failure, odd counts included.
bool patch_face(LIST_s* faces, HALFEDGE_s* S, const vector* centre, const vector* normal, double r);
// Gives the four-sided face of the corner halfedges C[0..3] (sides v low,
// u high, v high, u low of the patch) the points, edge curves (whole
// isoparameter curves on flagged sides) and the patch as its surface.
bool attach_patch(LIST_s* faces, HALFEDGE_s* const C[4], node* patch, const bool flags[4]);
// Cuts the face of C[0..3] into a grid at the split points of each side
// (counts: sides 0 and 2 alike, 1 and 3 alike), answering the first cross
// halfedge. False when a point lies on none of its side's halfedges.
bool split_patch_sides(HALFEDGE_s** first_cross, HALFEDGE_s* const C[4], const vector* const points[4],
                       const int counts[4]);

// ---------------------------------------------------------------------------
// Spoke blends of a blended vertex (ble_many_edge_spokes.cpp)
// ---------------------------------------------------------------------------

// The request a spoke carries: H0's parameters, a variable radius made an
// exact rolling ball of tolerance 0, all four ranges |H0's side range|.
// False when H0's edge has no readable request.
bool BLE__spoke_parameters(BLE_parameters* out, HALFEDGE_s* H0);
// Adds a segment pair over the boundary ends of H and its partner at the
// ends of their records, both of the blend type, the last segments taking
// the vertex types. False when either halfedge has no curve ends.
bool add_segment_pair(HALFEDGE_s* H, int convexity, int type_a, int type_b, int blend_type);
// Removes the spokes held by the tags of one halfedge each, in order: a
// dead tag is skipped, a spoke alone in one loop goes as a spur; `keep`,
// when given, is never the face a removal kills.
void BLE__remove_spokes(const int* tags, int n, const FACE_s* keep = nullptr);

// ---------------------------------------------------------------------------
// Tidying where blends end (ble_tidy.cpp)
// ---------------------------------------------------------------------------

// Offers every blend face to `remove_sliver_face` at its current 1-based
// position; the three result lists stay aligned.
void remove_sliver_faces(LIST_s* blend_faces, LIST_s* side_faces, LIST_s* origins);
// Removes a face of one loop of two coincident edges by unslitting them,
// deleting its entry (at `position`, or looked up when NULL_INT) from the
// three lists (`origins` may be null); true when the face was removed.
bool remove_sliver_face(LIST_s* blend_faces, LIST_s* side_faces, LIST_s* origins, FACE_s* face, int position);
// Tightens the vertex's tolerance to the one it needs and removes the edges
// at it whose far vertex lies within the sum of the two tolerances.
void tidy_vertex(VERTEX_s* vertex);
// Splits and merges the halfedge with its neighbour (forward when
// `forward`, else backward) where one runs back over the other; true when
// the face of the pair may now be a sliver.
bool merge_boundary_edge(HALFEDGE_s* he, bool forward);
// Splits the halfedge's edge at the point's projection on its curve (within
// the edge tolerance plus `tolerance`); the halfedge after the split on the
// `side` given (forward when set, else backward), or null when the point is
// not on the curve.
HALFEDGE_s* split_edge_at_projection(HALFEDGE_s* he, vector point, double tolerance, bool side);

// ---------------------------------------------------------------------------
// Erasing what the blends replace (ble_erase.cpp)
// ---------------------------------------------------------------------------

// Detaches (`keep`) or frees the halfedge's blend record, its edge's
// vertex-blend record when it is the edge's first halfedge, and its
// vertex's vertex-blend record.
void release_blend_records(HALFEDGE_s* he, bool keep);
// Removes a halfedge alone in its loop with the ring its edge makes, and
// the laminar ring, face or loop on its other side.
void kill_ring_halfedge(HALFEDGE_s* he);
// Removes the edges of the listed halfedges from features, attributes and
// blend records and drops their curves; joins bare edges where two meet at
// a vertex (whatever their faces with `keep`), and removes rings and edges
// whose two ends lie within their tolerances.
void erase_edges(LIST_s* halfedges, bool keep);
// Floods the region between the blend boundaries from the twinned
// halfedges (edited in place: zero-width imprints leave it, slit edges
// move their twins), strips its faces and removes its border edges; new
// sliver halfedges go on `slit`. True at once for an empty list; false
// after a mild report when the region escapes through a twinned halfedge.
bool BLE__erase(LIST_s* slit, LIST_s* transfers, LIST_s* twinned, bool transfer_loops);

// ---------------------------------------------------------------------------
// Sheet positions and the interval walk of blend sheets (ble_sheet_utils.cpp)
// ---------------------------------------------------------------------------

// One position of the walk that builds the faces of a blend's sheet body.
struct BLE_sheet_pos {
    int f_type;       // `BLE_face_type`
    bool ring_topol;  // the blend may run round a ring (every ebb met unbounded)
    BLE_interval* intvl;
    HALFEDGE_s* c_he;  // the blended halfedge whose blend is walked
    BLE_segment* seg;  // the current segment of c_he's record
    bool sbb;          // in the segment's sbb, else in its ebb
    bool in_xbb;       // a blended-vertex walk inside a segment's xbb
    bool degen_face;   // the face may degenerate to a sliver
    BLE_sheet_pos* next;
};

// Whether the interval type is one of the point kinds (6 to 10).
inline bool BLE__is_point_interval(int type) { return type >= BLE_pnt_face && type <= BLE_pnt_face_ext; }

// The last usable interval of the sbb of P's segment; null, with P's
// `degen_face` set, when the sbb is not a normal bound. A missing sbb is a
// severe report (code 152).
BLE_interval* last_in_sbb(BLE_sheet_pos* P);
// The last usable interval of the segment's ebb; clears *ring unless the
// ebb is `BLE_no_bound`. A missing ebb is a severe report.
BLE_interval* last_in_ebb(bool* ring, HALFEDGE_s* he, BLE_segment* seg);
// The interval's `previous` (null when none, leaving *ring), updating *ring
// from the segment's ebb as `last_in_ebb` does.
BLE_interval* ebb_previous(bool* ring, HALFEDGE_s* he, BLE_interval* interval, BLE_segment* seg);
// The first interval of the segment's ebb that is not `BLE_in_blend`.
BLE_interval* first_in_ebb(HALFEDGE_s* he, BLE_segment* seg);
// The next interval of the face boundary P walks (blended-edge faces
// against the interval order, blended-vertex faces with it); advances P
// and runs the sliver test. A walk that finds none is a severe report.
BLE_interval* BLE__next_interval(BLE_sheet_pos* P);
// The first usable sbb interval of he's blend that starts at the point
// within `RES_linear`, its segment into *seg; none is a severe report.
BLE_interval* BLE__find_sbb_interval(BLE_segment** seg, HALFEDGE_s* he, vector point);

// ---------------------------------------------------------------------------
// The sheet queue and sheet bookkeeping (ble_sheet.cpp)
// ---------------------------------------------------------------------------

// Empties the module-wide queue of sheet positions.
void BLE__clear_sheet_queue();
// Appends the position at the tail (its `next` cleared); returns it.
BLE_sheet_pos* BLE__queue_sheet_pos(BLE_sheet_pos* pos);
// Removes and returns the head of the queue, or null when it is empty.
BLE_sheet_pos* BLE__next_sheet_pos();
// Whether the sheet of he's segment is still to be made (its first usable
// sbb, ebb or partner sbb interval has no sheet halfedge); missing or
// doubly degenerate blocks are severe reports (code 152).
bool BLE__not_processed(HALFEDGE_s* he, BLE_segment* seg);
// Whether the interval closes on itself within `RES_linear` and its face
// intersection interval, when it has one, is not a point.
bool ring_interval(const BLE_interval* interval);
// Replaces the sheet halfedges A and B in the sbbs and ebbs of every
// blended edge of the body: by B's and A's partners with keep, else by
// null, a changed sbb interval then becoming a point interval.
void update_interval_sheets(node* body, HALFEDGE_s* A, HALFEDGE_s* B, bool keep);

// ---------------------------------------------------------------------------
// Sheet making (ble_sheet.cpp): each connected set of blend faces becomes a
// sheet body of type 3 bounded by sheet edges along the block intervals.
// ---------------------------------------------------------------------------

// One entry of the shell list of the sheet phase: the shell of the face of
// the blended edge's first halfedge and the sheet body made for a segment.
struct BLE_shell_list {
    SHELL_s* shell;
    BODY_s* body;
};
// A new position of the sheet walk whose first sheet edge is made in
// `face`, or null (nothing allocated) when `BLE__first_interval` refuses it.
BLE_sheet_pos* make_sheet_pos(LIST_s* edges, LIST_s* tolerances, HALFEDGE_s* he, BLE_segment* seg, FACE_s* face,
                              int f_type, bool always, bool drawing);
// Starts P at the last usable interval of the segment's ebb, else of its
// sbb, giving it a first halfedge in `face` (a spur, a ring, or the face of
// its existing sheet halfedge merged in); false when the blend has no
// usable interval (a chamfer on a cone then leaves its point in the face).
bool BLE__first_interval(BLE_sheet_pos* P, HALFEDGE_s* he, BLE_segment* seg, FACE_s* face, int f_type);
// Builds the face of P by walking its boundary intervals (and, with `ring`
// while P's ring flag holds, the opposite boundary of a ring); answers it.
FACE_s* complete_face(LIST_s* edges, LIST_s* tolerances, BLE_sheet_pos* P, bool ring, bool always, bool drawing);
// Walks P round the face loop from H until P is back at `start`, joining or
// spurring a sheet halfedge for each interval that has none.
void complete_loop(LIST_s* edges, LIST_s* tolerances, BLE_interval* start, HALFEDGE_s* H, BLE_sheet_pos* P,
                   bool always, bool drawing);
// Finishes the blended-vertex face of P at a vertex where many blended
// edges meet; false when it cannot. The face list may be null.
bool BLE__many_edge_vx_surface(LIST_s* faces, BLE_sheet_pos* P);
// Test seam: the routine called in place of `MOD_affix_geometry` when a
// sheet face takes its surface (null: `MOD_affix_geometry`).
using BLE_sheet_attach_fn = int (*)(node* entity, node* geometry, int log_kind);
void BLE__set_sheet_attach_seam(BLE_sheet_attach_fn fn);

// ---------------------------------------------------------------------------
// Sheet edges: curves and vertex points (ble_sheet_edge.cpp)
// ---------------------------------------------------------------------------

// Attaches a copy of the curve of P's interval (its start curve, else its
// crossing curve) to H as a trimmed fin curve, or untrimmed to H's edge;
// reversed on request; with own_surfaces an intersection copy of an
// interval with `other` takes copies of its surfaces. The attach result.
int attach_edge_curve(HALFEDGE_s* H, BLE_sheet_pos* P, bool from_start, bool own_surfaces, bool reverse, bool trimmed);
// Gives H's vertex a point at C's start (start_first) or end when it has
// none; with widen, widens the tolerances of H's vertex and of its
// partner's (when that has a point) to their distances from C's two ends.
void set_edge_vertices(HALFEDGE_s* H, const BLE_interval* C, bool widen, bool start_first);
// Completes the sheet edge of P's interval on H (H's edge): curve, vertex
// points and tolerance, queueing the position of the face beyond when the
// interval is shared; an edge given a tolerance is listed once in `edges`
// with its tolerance in the real list `tolerances`.
void make_sheet_edge(LIST_s* edges, LIST_s* tolerances, BLE_sheet_pos* P, HALFEDGE_s* H, bool always, bool drawing);
// The sheet edge between a blended-edge face and a blended-vertex face; *T
// is written only when a tolerance is found.
void complete_vx_edge(double* T, BLE_sheet_pos* P, HALFEDGE_s* H, bool drawing);
// The sheet edge where this blend's boundary runs inside another blend; *T
// as above. Missing or ambiguous neighbour intervals are severe reports.
void complete_bln_edge(double* T, BLE_sheet_pos* P, HALFEDGE_s* H, bool drawing);

// ---------------------------------------------------------------------------
// Fast check of the faces a blend fix made or touched (ble_fast_check.cpp).
// Check flags: five bytes; 0 self-intersection test of a blend face on a
// surface neither analytic nor B-surface, 1 the same on a B-surface (and,
// with 4, of touched faces' surfaces), 2 the body checker's face test of
// each blend face, 3 clash tests, 4 see 1. Faulty faces go to `out` (when
// given), in pairs for a clash.
// ---------------------------------------------------------------------------

// 0 no fault; 1 a touched face's surface cannot be extended over it; 2 a
// surface intersects itself; 3 a blend face fails its spine, extension or
// face test; 4 two faces clash.
int BLE__fast_check(LIST_s* out, LIST_s* blend_faces, LIST_s* side_face_lists, LIST_s* relinked_faces,
                    LIST_s* touched_faces, BODY_s* body, const unsigned char* flags);
// Checks F alone as the flags ask: sets `result` to 3 (extension or face
// test failed) or 2 (self-intersecting surface, F appended to `out`).
void check_single_face(int* result, LIST_s* out, FACE_s* F, const unsigned char* flags);
// Clash tests among the blend faces X (side-face lists Y alongside), of
// each with the relinked faces Z, and among relinked faces of which one is
// touched (W); faces that share a side face or touch are not tested. True
// when none clash; the first clash appends its pair to `out`.
bool check_face_clashes(LIST_s* out, LIST_s* X, int n_x, LIST_s* Y, int n_y, LIST_s* Z, int n_z, LIST_s* W,
                        int n_w);
// Clash tests of every pair (x of X, y of Y) under a filter: kind 1 only x
// in `filter_1`; kind 2 not y whose tag is in the tag list at x's position
// of `filter_1`; kind 3 all; kind 4 not x in `filter_2` (or `filter_3`) with
// y outside it. True when none clash; a clash appends x and y to `out`.
bool check_face_pairs(LIST_s* out, LIST_s* X, int n_x, LIST_s* Y, int n_y, LIST_s* filter_1, LIST_s* filter_2,
                      LIST_s* filter_3, int kind);
// Whether F1 and F2 share an edge of two halfedges, or meet at a vertex of
// F1 where their surfaces touch (`ISS_classify_pvec` not 0).
bool faces_touch(FACE_s* F1, FACE_s* F2);
// The fast check over the caller's own lists: 0, the single-face results,
// 4 a clash of a blend face, 5 a clash between the third and fourth lists.
int BLE__fast_check_lists(LIST_s* out, LIST_s* blend_faces, LIST_s* skip_tags, LIST_s* third, LIST_s* fourth,
                          LIST_s* fifth, BODY_s* body, bool go_on, const unsigned char* flags);

// ---------------------------------------------------------------------------
// Phases of the blend fix built in their own modules, as the fix calls them.
// ---------------------------------------------------------------------------

// The boundary-block phases (`BLE_make_he_fbbs` and the others), the
// imprint, twinning, erasing and tidying are declared with their modules.
// The sheet bodies of the blends: 1 made, 2 none needed, 3 failure.
int BLE_make_sheets(LIST_s** shells, LIST_s** faces, LIST_s* face_pairs, BODY_s* body);
// What the last failure of `BLE_make_sheets` (result 3) failed on: the tag
// of the blended edge whose sheet could not be made and the blend error code
// that names the cause (`BLE_err_xbb_numerical` when the patch of a vertex
// face where many blends meet could not be made, else `BLE_err_internal`);
// a tag of 0 before any failure.
struct BLE_sheet_failure {
    int edge_tag = 0;
    int code = 0;
};
BLE_sheet_failure BLE__last_sheet_failure();
// Relinks the sheets into the body, creating the relinked-face list.
bool BLE__relink(LIST_s** relinked_faces, BODY_s* body, LIST_s* shells, LIST_s* twinned, bool flag);
// Moves waiting loops between faces; `redo` set when one could not be
// assessed.
bool transfer_loops_to_faces(unsigned char* redo, LIST_s** blend_faces, LIST_s** side_face_lists,
                             LIST_s** relinked_faces, LIST_s** touched_faces, LIST_s* transfers);

// ---------------------------------------------------------------------------
// The blend fix (ble_external.cpp): blend requests of one body's edges made
// into blend faces. The result lists (blend faces, side-face lists, blend
// origins) and the coded-node list go to the caller; failures of a request
// or of a boundary block are (code, node) entries, not a false answer.
// ---------------------------------------------------------------------------

// The fix. True when the blends were made, nothing was to be made, or a
// request or boundary block failed (the failing edge set); false when a
// later phase failed. All five outputs are written on every return. A
// kernel error with a code of the blend module (151 to 155) is caught and
// answered false; any other is raised again (class 6) to the caller.
bool BLE__fix(LIST_s** blend_faces, LIST_s** side_face_lists, LIST_s** origins, LIST_s** coded_nodes,
              EDGE_s** failing_edge, BODY_s* body, bool nested, const BLE_fix_options* options);
// The fix as an outer call; null options take the defaults (flag bytes 2
// and 3 from the session's local checking switch).
bool BLE_fix_blends(LIST_s** blend_faces, LIST_s** side_face_lists, LIST_s** origins, LIST_s** coded_nodes,
                    EDGE_s** failing_edge, BODY_s* body, const BLE_fix_options* options);
// Whether the blend of one edge can be made, making nothing: 1 yes, else 2
// or 3 with the failure in the coded-node list. Mode 2 also builds and
// discards the edge's boundary blocks.
int BLE_check_edge(LIST_s** coded_nodes, EDGE_s* edge, int mode);

// Phases the fix runs through these hooks so that a caller can stand in for
// one (null: the built phase).
struct BLE_fix_hooks {
    int (*make_sheets)(LIST_s** shells, LIST_s** faces, LIST_s* face_pairs, BODY_s* body);
    int (*imprint)(LIST_s* merged_vertices, BODY_s* body, LIST_s* records, LIST_s* halfedges);
    bool (*twin)(LIST_s** twinned, LIST_s* blend_faces, LIST_s* side_face_lists, LIST_s** touched, LIST_s** before,
                 LIST_s** after, LIST_s* origins, BODY_s* body, bool vertex_origins);
    bool (*erase)(LIST_s* slit, LIST_s* transfers, LIST_s* twinned, bool transfer_loops);
    bool (*relink)(LIST_s** relinked_faces, BODY_s* body, LIST_s* shells, LIST_s* twinned, bool flag);
    void (*remove_slivers)(LIST_s* blend_faces, LIST_s* side_face_lists, LIST_s* origins);
    int (*fast_check)(LIST_s* out, LIST_s* blend_faces, LIST_s* side_face_lists, LIST_s* relinked_faces,
                      LIST_s* touched_faces, BODY_s* body, const unsigned char* flags);
};
// Sets the calling thread's hooks; answers the previous ones.
BLE_fix_hooks BLE_set_fix_hooks(BLE_fix_hooks hooks);

// ---------------------------------------------------------------------------
// Small shared readers of blend records
// ---------------------------------------------------------------------------

// The intervals of a boundary in chain order (none for no boundary).
std::vector<BLE_interval*> BLE_intervals_of(const BLE_boundary* b);
// The segments of a record in chain order (none for no record).
std::vector<BLE_segment*> BLE_segments_of(const BLE_he_data* rec);
// The curve of a halfedge's bounded curve (its own for a tolerant edge), or
// null for a halfedge without edge.
node* BLE__halfedge_curve(HALFEDGE_s* he);
// The unit tangent of the curve at its point nearest `point` (the normal
// of a cliff side's section plane there); the null vector when there is
// none.
vector BLE__curve_tangent_near(node* curve, vector point);

// ---------------------------------------------------------------------------
// Relinking the sheets into the body (ble_relink.cpp)
// ---------------------------------------------------------------------------

// The code of a relinking failure that the blend fix catches.
inline constexpr int BLE_relink_failure_code = 153;
// The sheet entries (`BLE_shell_list`, above) name the body shell a sheet
// belongs to and the sheet body (null once merged).
// Stitches the sheet loop of T to the body loop of H's `other`: equalises
// their lengths, brings them into one face and zips them; the twinned
// halfedges the zip consumes get the traversal `bit` (their tags appended to
// `marked` when given). 1 done; mismatched loops raise "loop lengths do not
// match (sh $d $=node, og $d $=node)" and a missing halfedge "null halfedge
// in twinned pair" (class 1, code 153).
int relink_loop(LIST_s* shells, BODY_s* body, HALFEDGE_s* H, HALFEDGE_s* T, int bit,
                std::vector<int>* marked = nullptr);

// Vertex faces where many blends meet (ble_many_edge.cpp, the spokes in
// ble_many_edge_spokes.cpp, the patch in ble_many_edge_patch.cpp)
// ---------------------------------------------------------------------------

// The halfedge of the vertex face at P: the partner of the `sheet_o` of P's
// interval, or of the interval before it when that is `BLE_in_many` (or,
// with any_previous, whenever there is one); null when there is none.
HALFEDGE_s* many_edge_face_halfedge(const BLE_sheet_pos* P, bool any_previous);
// Finishes the vertex face at P: spoke blends at vertex types 27 and 28, a
// hole patch otherwise. Faces given a patch go to `faces` (may be null).
bool BLE__many_edge_vx_surface(LIST_s* faces, BLE_sheet_pos* P);
// Cuts the vertex face into sectors by spokes from a relaxed centre, gives
// each spoke an exact rolling-ball request and runs the blend fix nested
// on the sheet; the spokes are removed again on every way out. False when
// the face's loop does not alternate two-edge and many-edge vertices (then
// nothing changed) or a step failed.
bool blend_vertex_spokes(LIST_s* faces, BLE_sheet_pos* P);
// Patches the vertex face (true at once when it has a surface) and moves
// the xbb intervals round P's vertex onto the sheet halfedges the patch
// split; false on any failure.
bool patch_vertex_face(LIST_s* faces, BLE_sheet_pos* P);
// Stand-ins a test may put in place of attaching a spoke's line and of the
// nested blend fix (null: the built ones).
using BLE_spoke_line_fn = int (*)(EDGE_s* spoke, LINE_s* line);
using BLE_spoke_fix_fn = bool (*)(LIST_s** blend_faces, LIST_s** side_face_lists, LIST_s** origins,
                                  LIST_s** coded_nodes, EDGE_s** failing_edge, BODY_s* body, bool nested,
                                  const BLE_fix_options* options);
void BLE__set_spoke_line_seam(BLE_spoke_line_fn fn);
void BLE__set_spoke_fix_seam(BLE_spoke_fix_fn fn);

// Side and end blocks of a blend's sheet (ble_sbb.cpp; `BLE_get_seg_sbb`
// and `BLE_get_seg_ebb` are declared with the block checks above)
// ---------------------------------------------------------------------------

// Cleans a crossing list in place: near crossings of one blend (or of a
// neighbouring halfedge of it) are merged into one, a coincidence pair is
// put leaving first, and a tangent (8) or unclassified (10) crossing with a
// near neighbour is dropped. The holder gets the new first crossing.
void tidy_crossings(BLE_x_pnt** list);
// Replaces the interval I of S's sbb F, which runs through another blend
// from the entering crossing xs to the leaving crossing xe, by the curve
// where the two blend surfaces meet, typed `BLE_in_blend` along that blend:
// 1, or 4 when the crossings do not make a legal overlap or the curve
// cannot be made.
int close_overlap_run(BLE_boundary* F, HALFEDGE_s* H, BLE_segment* S, BLE_interval* I, BLE_x_pnt* xs, BLE_x_pnt* xe);
// The segment of K's blend whose fbb holds J, or null.
BLE_segment* segment_holding_interval(HALFEDGE_s* K, BLE_interval* J);
// Marks the intervals of the sbb F that run along an edge and coincide with
// the fbb of a blend on the face beyond as lying in that blend, and tests
// the others against that face: a `BLE_sbb_enum` status (6 with the edge as
// failure entity when the face intersection fails).
int check_sbb_edges(BLE_boundary* F, node** failure, HALFEDGE_s* H, BLE_segment* S);
// Cuts the cursor's interval of F at the ends of K (an interval of the fbb
// of h's blend) and marks the pieces that coincide with K as lying in h's
// blend (setting `*merged`); the cursor moves to the first piece. True.
bool merge_coincident_interval(bool* merged, BLE_boundary* F, BLE_interval** cursor, BLE_interval* K, HALFEDGE_s* h);
// Test seam: the routine the sbb code calls in place of `BLE_split_interval`
// (null: that one).
using BLE_sbb_split_fn = BLE_interval* (*)(BLE_interval* interval, vector point, double tolerance);
void BLE__set_sbb_split_seam(BLE_sbb_split_fn fn);

// ---------------------------------------------------------------------------
// Loops kept by erasing and moved into faces (ble_erase.cpp, ble_transfer.cpp)
// ---------------------------------------------------------------------------

// One face that may take a kept loop.
struct BLE_transfer_face {
    int face_tag;
    bool valid;        // still usable
    double tolerance;  // of the blend segment next to the face, null when unknown
    int convexity;     // `BLE_convexity_enum` of that segment, 6 when unknown
    vector point;      // the face's point nearest the loop's centre, null until scored
    double distance;   // squared distance from `point` to the loop's nearest sample
    bool mismatch;     // the loop's kind differs from `convexity` (loop not tangent)
};

// One loop kept by erasing, waiting to be placed in a face.
struct BLE_transfer_loop {
    int loop_tag;    // tag of a halfedge of the loop
    LIST_s* first;   // candidates (pointer list of `BLE_transfer_face`) met while erasing
    LIST_s* second;  // candidates met once the loop has a face of its own
    int kind;        // `BLE_convexity_enum` summing up the loop's edges
    int status;      // 0 pending, 1 placed, 2 not placed, 3 not assessable, 4 fatal
    int n_samples;
    vector* samples;  // temporary memory, n_samples points of the loop
    int fallback;     // face tag to merge the loop into, `NULL_INT` when none
};

inline constexpr int BLE_transfer_pending = 0;
inline constexpr int BLE_transfer_placed = 1;
inline constexpr int BLE_transfer_not_placed = 2;
inline constexpr int BLE_transfer_not_assessable = 3;
inline constexpr int BLE_transfer_fatal = 4;

// A new transfer record in the current temporary frame: the tag, no
// candidate lists, kind 6, status 0, no samples, no fallback face.
BLE_transfer_loop* BLE_create_transfer_loop(int halfedge_tag);
// A new valid candidate for the face tag: tolerance and point null,
// convexity 6, mismatch clear.
BLE_transfer_face* BLE_create_transfer_face(int face_tag);
// Adds to the candidate list the faces that could take a loop of `face`:
// beyond each twinned neighbour's sheet halfedge, the face of its partner
// or the surfaced faces round that partner's vertex; each face once.
void collect_transfer_faces(LIST_s* candidates, FACE_s* face);
// Appends a valid candidate with the tolerance and convexity unless the
// list already names the face; answers the candidate naming it.
BLE_transfer_face* add_transfer_face(LIST_s* candidates, FACE_s* face, double tolerance, int convexity);
// The next halfedge along the border of the marked region (`forward` when
// set, else backward): steps over halfedges both of whose faces carry the
// mark `bit`.
HALFEDGE_s* next_region_boundary_he(HALFEDGE_s* he, bool forward, int bit);
// A new temporary pointer list of the body's blended edges, in the order
// every per-edge phase of the blend fix walks them.
LIST_s* BLE_blended_edges_of(BODY_s* body);

// The face fitting that places loops: fits the face's surface round the
// loops moved into it, making new faces where needed; true on success with
// an integer list of the tags of the faces made; on failure `*changed`
// tells whether the body was changed.
using BLE_face_fitting = bool (*)(unsigned char* changed, LIST_s** new_face_tags, FACE_s* face, int n_loops,
                                  LOOP_s** loops, unsigned char mismatch, double tolerance);
// Sets the calling thread's face fitting (null: local operations' offset
// replacement of the face); answers the previous one.
BLE_face_fitting BLE_set_face_fitting(BLE_face_fitting fitting);
// Computes the record's samples (two for each halfedge of its loop, on
// the partners' curves) and their centre; false, with no samples, when
// there are none.
bool loop_sample_points(vector* centre, BLE_transfer_loop* rec);
// The point of the face nearest `point`: relaxed onto the surface and
// brought into the face's parameter box; false when any step fails.
bool nearest_face_point(vector* out, FACE_s* face, vector point);
// The smallest squared distance from the point to the record's samples;
// the null double when it has none.
double nearest_sample_distance(vector point, const BLE_transfer_loop* rec);
// Replaces the candidate list by one in increasing order of distance (a
// shell sort that never exchanges distances within 1.5987211554602254e-14).
void sort_candidates_by_distance(LIST_s** candidates);
// A new record for the loop of `he` split from R's neighbourhood: R's kind
// and fallback, and copies of R's valid candidates on its second list that
// are nearer it than four times their distance from R's loop.
BLE_transfer_loop* split_transfer_record(BLE_transfer_loop* rec, HALFEDGE_s* he);
// After no candidate took R's loop: R is not placed; drops R's mismatched
// candidates and, when some remain, strips the faces round the loop and
// makes records, appended to `transfers`, for the loops beyond them.
// Raises "failed to move loop out of face" (class 1, code 0).
void process_transfer_failure(LIST_s* transfers, BLE_transfer_loop* rec);
// Moves the loops of the group's records into `target` and fits it round
// them: 1 placed, 0 not placed (loops moved back out), 4 fatal. New faces'
// tags go on the relinked tags (and, with `mismatch`, the touched tags).
// Raises "failed to move loop into face" and "failed to move loop back out
// of face" (class 1, code 0).
int transfer_loop_to_face(LIST_s* relinked_tags, LIST_s* touched_tags, const std::vector<BLE_transfer_loop*>& group,
                          FACE_s* target, bool mismatch, double tolerance);
// A new integer list of the faces' tags (`NULL_INT` for a null entry).
LIST_s* faces_to_tags(LIST_s* faces);
// A new pointer list holding, for each face list, the list of its tags.
LIST_s* face_lists_to_tags(LIST_s* lists);
// A new pointer list of the faces of the tags: a null tag gives a null
// entry; a dead face is dropped with `drop_dead`, else a null entry that
// clears `*all_alive`.
LIST_s* tags_to_faces(bool* all_alive, LIST_s* tags, bool drop_dead);
// The lists of faces of the tag lists (null entries for null tags; a dead
// face gives a null entry and clears `*all_alive`).
LIST_s* tag_lists_to_face_lists(bool* all_alive, LIST_s* lists);
