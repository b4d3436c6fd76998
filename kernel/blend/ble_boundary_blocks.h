// BLE, one part of kernel/blend/ble.h, which includes its parts in order;
// include ble.h, not this header. It holds:
//  - Overlap work records, face pairs and halfedge point pairs ...
//  - Crossings of law-driven face blends with halfedges (ble_vrb_utils.cpp)
//  - Edge curves beyond their ends (ble_edge_curve_extension.cpp)
//  - Fbb ends against neighbouring edges and blends (ble_fbb_end_cases.cpp)
//  - Face boundary blocks: segmentation of one segment's fbb and its ...
//  - Crossings of blend intervals with fbbs and the meeting point of ...
//  - Sheet-edge curves and intervals between two points ...
//  - Face blend ends at blend corners (ble_corner_end.cpp)
//  - Completing one-sided point pairs (ble_complete_he_pairs.cpp)
#pragma once

// ---------------------------------------------------------------------------
// Overlap work records, face pairs and halfedge point pairs
// (ble_overlap_utils.cpp, ble_he_pair_utils.cpp)
// ---------------------------------------------------------------------------

// Where a point pair's point lies on one side and how the boundary passes it.
struct BLE_he_type {
    int position;      // `BLE_he_position`
    HALFEDGE_s* coi;   // the halfedge the boundary runs along here, or null
    int entry;         // `BLE_entry`
    VERTEX_s* vx;      // the vertex at the point, or null
    int count;         // crossings the entry stands for
};

// Where a face blend's boundary meets a halfedge on either side.
struct BLE_he_point_pair {
    vector pv[2];          // contact points on the left (0) and right (1) face
    vector spine_point;    // the ball centre
    HALFEDGE_s* he[2];
    BLE_he_type* type[2];  // owned
    int entry;             // `BLE_entry` of the pair
    int spine_dir;         // `BLE_sp_dir`
    bool used;
    bool valid;
    double parameter;      // spine parameter, null when unknown
    BLE_he_point_pair* next;
    BLE_he_point_pair* previous;
    double tolerance;      // null when unset
    int spare;
};

// Variable-radius data a face pair carries for itself.
struct BLE_vrb_face_data {
    node* spine;
    node* law;
    interval spine_interval;
    double spine_period;
    double tolerance;
};

// The blend data of a face-pair request.
struct BLE_face_blend_data {
    int type;  // `BLE_type`
    double range[2];
    char sense[2];
    node* spine;
    node* law;  // x and y give the radius on side 0 and side 1
    interval spine_interval;
    double spine_period;
    LIST_s* side_faces[2];
    LIST_s* excluded_edges[8];
    vector guide_point;
    bool vrb_mode_2;
    bool project_normals;
    double tolerance;
    int restrict_to_faces;
    LIST_s* excluded;
    int end_mode;         // 3: an open edge reached by a corner trace does not end the face blend there
    unsigned char through;  // corner ends move on across neighbouring records whose point pair lies outside
};

struct BLE_face_pair;
struct BLE_vertex_work_record;
struct BLE_point_value;

// A blend corner: the two vertex work records meeting there.
struct BLE_corner_record {
    BLE_vertex_work_record* first;
    BLE_vertex_work_record* second;
    BLE_corner_record* next;
    BLE_boundary* traced[4];
};

// The context of one face-pair request.
struct BLE_face_blend {
    BLE_face_pair* pairs;  // newest first
    BLE_face_blend_data* data;
    BLE_corner_record* corners;
    BLE_point_value* point_values;
    int error;
};

// Two faces a blend rolls between (side 0 the first face).
struct BLE_face_pair {
    int type;  // `BLE_type`
    FACE_s* face[2];
    char sense[2];
    BLE_he_point_pair* first_pair;
    BLE_he_point_pair* current_pair;
    HALFEDGE_s* halfedge[2];
    int special[2];  // `BLE_special_type`: 0 none, 1 cliff along the side halfedge, 2 double chamfer or
                     // curvature-continuous, 3 the bounded side of a `BLE_thl` blend
    char flip[2];
    BLE_vrb_face_data* vrb;
    void* iso;
    BLE_face_pair* next;
};

// The face-pair record of a blend end at a corner or junction: the blend
// type, the two faces, a convex flag per side, the head of the end's
// point-pair list, and the cliff of each side with its flag.
struct BLE_junction_faces {
    int type;  // `BLE_type`
    FACE_s* face[2];
    char convex[2];
    BLE_he_point_pair* first_pair;
    HALFEDGE_s* cliff[2];
    char cliff_flag[2];
};

// A vertex work record (the corner layout's end record): one blend end at
// a corner with its side boundaries and the point pairs that settle them.
struct BLE_vertex_work_record {
    BLE_junction_faces* faces;
    node* blend;     // BLENDED_EDGE surface
    node* bound[2];  // BLEND_BOUND surfaces
    double tolerance;
    BLE_boundary* side[2];  // the fbbs of the segment and of its partner
    BLE_boundary* cap[2];   // the end cap and the start cap
    BLE_he_point_pair* pairs[4];
    BLE_vertex_work_record* next;
    BLE_vertex_work_record* previous;
    int index[4];  // null integer when unset
    double real[2];
    int spare;
};
using BLE_junction_end = BLE_vertex_work_record;

// The link record of a corner: its first two words are vertex work records.
struct BLE_link_record {
    BLE_vertex_work_record* first;
    BLE_vertex_work_record* second;
    BLE_boundary* boundary;
    BLE_interval* interval[2];
    int flags[2];
};
using BLE_junction_link = BLE_link_record;

// A point with a flag and a real, chained.
struct BLE_point_value {
    int flag;
    node* reference;
    vector point;
    double value;
    BLE_point_value* next;
};

// The vertex type seen from the other end of a halfedge: 19 and 21 swap.
int BLE__reverse_vx_type(int type);
// Work-record allocators (temporary frame); see each record's fields.
BLE_he_type* BLE__new_he_type();
BLE_he_point_pair* BLE__new_he_point_pair();
BLE_junction_faces* BLE__new_face_pair_record(FACE_s* first, FACE_s* second);
BLE_point_value* BLE__new_point_value();
BLE_vertex_work_record* BLE__new_vertex_work_record();
BLE_link_record* BLE__new_link_record();
// The face halfedge at the upper (or lower) end of an IFA interval on the
// face of he's loop; null when the end names neither halfedge nor vertex.
HALFEDGE_s* BLE__ifa_end_halfedge(IFA_i* interval, HALFEDGE_s* he, bool upper);
inline HALFEDGE_s* BLE_interval_end_halfedge(IFA_i* interval, HALFEDGE_s* he, bool upper)
{
    return BLE__ifa_end_halfedge(interval, he, upper);
}

// The entry of a pair from the entries of its two sides.
int combine_entries(int left, int right);
// Enter and leave exchanged; other entries kept.
int reverse_entry(int entry);
// 0 to 3 unchanged; anything else reported (class 2) and 0.
int BLE__convert_special_type(int special);
// The largest radius on a side of the blend; null when none can be had.
double BLE__max_side_radius(const BLE_face_blend* blend, int side);
// The first pair of the list from head that coincides with pair on both
// sides (within the larger of the two pairs' tolerances); null when none.
BLE_he_point_pair* BLE__find_he_pair(BLE_he_point_pair* head, const BLE_he_point_pair* pair);
// Merges what the new pair knows into the existing one.
void BLE__merge_he_pairs(BLE_he_point_pair* existing, const BLE_he_point_pair* added, bool copy_entry);
// The listed pair of the face pair whose point on side is nearest to point
// and closer than limit; null when none.
BLE_he_point_pair* BLE__nearest_he_pair(BLE_he_point_pair* first, vector point, int side, double limit);
// Adds the "BLE_he_type" and "BLE_he_point_pair" print escapes.
void BLE__register_he_pair_printers();
// Marks the pair (when given) and the holder's four pairs used.
void BLE__set_pairs_used(BLE_vertex_work_record* holder, BLE_he_point_pair* pair);

// Settles an end point onto the meeting of two surfaces or onto a curve
// (see `BLE_relax_to_2_sf`; beside a blended-edge surface it relaxes onto
// both surfaces).
inline bool BLE_settle_end_point(vector* P, bool* moved, double t, node* s1, node* s2, node* curve, bool curve_mode)
{
    return BLE_relax_to_2_sf(P, moved, t, s1, s2, curve, curve_mode);
}
// The halfedge at the vertex whose loop lies in the face (with no face,
// the other halfedge of an open edge there); null when none.
inline HALFEDGE_s* BLE_vertex_open_halfedge(VERTEX_s* vertex, FACE_s* face) { return BLE_vertex_he_on_face(vertex, face); }
// The point Q where the ball of segment S at P touches the partner's face
// (side: the partner's side range); the curve is not made.
bool BLE_opposite_contact_point(vector* Q, HALFEDGE_s* h, BLE_segment* S, vector P, BLE_parameters parameters,
                                bool side);
// The fbb of the first (at start) or last segment of he's blend, made for
// the whole edge when missing; a `BLE_fbb_enum` status (16 to 19 beyond),
// with the node at fault.
int BLE_get_he_fbb(BLE_boundary** fbb, node** failure, HALFEDGE_s* he, bool at_start);
// Segments the fbb of seg (in he's chain) again in the mode; a status.
int BLE__segment_fbb(node** failure, HALFEDGE_s* he, BLE_segment* seg, int mode);
// The distance from the svec's point to the measured side's face along a
// law-driven blend; false when it cannot be evaluated.
bool BLE__vrb_distance(double* d, double* half_radius, vector* contact, vector* centre, double* spine_parameter,
                       svec* X, int side, BLE_face_pair* pair, node* law, node* spine, interval spine_interval,
                       double spine_period);
// t pulled into [low, high] by whole periods; false when it cannot be.
bool BLE__parm_in_interval(double* out, double t, double low, double high, double period);

// Reseats seg's pair on another face halfedge and cliff: fresh segments,
// no blend surface or boundary blocks.
void BLE__reseat_segment_pair(BLE_segment* seg, HALFEDGE_s* face_he, HALFEDGE_s* cliff);
inline void BLE_reset_segment_pair(BLE_segment* seg, HALFEDGE_s* face_he, HALFEDGE_s* cliff)
{
    BLE__reseat_segment_pair(seg, face_he, cliff);
}
// Whether a boundary point at an fbb end lies on the right side of the
// cliff halfedge (true when the test cannot be made).
bool BLE__edge_triple_within_tolerance(FACE_s* face, HALFEDGE_s* he, node* surface, vector P);
inline bool BLE_cliff_end_on_side(FACE_s* face, HALFEDGE_s* he, node* surface, vector P)
{
    return BLE__edge_triple_within_tolerance(face, he, surface, P);
}
// The end point of a degenerate boundary where the ball touches both
// surfaces: 1 found, 4 not found, 9 no gradient.
int BLE__ball_contact_point(vector* P, node* surface, node* other_surface, HALFEDGE_s* he, BLE_segment* seg,
                            HALFEDGE_s* neighbour, bool at_start);
inline int BLE_degenerate_end_point(vector* P, node* surface, node* other_surface, HALFEDGE_s* he, BLE_segment* seg,
                                    HALFEDGE_s* neighbour, bool at_start)
{
    return BLE__ball_contact_point(P, surface, other_surface, he, seg, neighbour, at_start);
}
// Whether P lies within t on the curve of he's edge near the edge; an
// intersection curve may be extended at the asked ends.
bool BLE__point_on_edge_curve(HALFEDGE_s* he, vector P, double t, bool extend_start, bool extend_end);
inline bool BLE_edge_reaches_point(HALFEDGE_s* he, vector P, double t, bool extend_start, bool extend_end)
{
    return BLE__point_on_edge_curve(he, P, t, extend_start, extend_end);
}
// The section across seg's face from the blend boundary (its middle) to
// the interval (its middle); false when none.
bool BLE__face_section_curve(bounded_curve* out, BLE_segment* seg, BLE_interval* interval, bool interval_middle,
                             bool boundary_middle);
// The end point of the neighbour blend's fbb where this blend joins it,
// its halfedge and tolerance; false when the blends do not meet there.
bool BLE__matching_seg_end(vector* P, HALFEDGE_s** he, double* tolerance, BLE_he_data* rec, BLE_segment* seg,
                           bool at_end);
inline bool BLE__meet_neighbour_end(vector* P, HALFEDGE_s** he, double* tolerance, BLE_he_data* rec,
                                    BLE_segment* seg, bool at_end)
{
    return BLE__matching_seg_end(P, he, tolerance, rec, seg, at_end);
}

// Splits the interval at the point settled onto its curve within the
// tolerance: the new interval after the point, linked after it; null (and
// nothing changed) when the point does not settle.
BLE_interval* BLE__split_interval(BLE_interval* interval, vector point, double tolerance);
inline BLE_interval* BLE_split_interval(BLE_interval* interval, vector point, double tolerance)
{
    return BLE__split_interval(interval, point, tolerance);
}
// Intersects the boundary's in-face intervals with their faces, cutting
// them at the results: 1 ok, 5 an interval misses its face, 6 a gap (the
// edge there in `*error_edge`), 8 failure.
int BLE__ifa_boundary(node** error_edge, BLE_boundary* boundary, HALFEDGE_s* he, BLE_segment* seg);
inline int BLE__intersect_new_intervals(node** error_edge, BLE_boundary* boundary, HALFEDGE_s* he, BLE_segment* seg)
{
    return BLE__ifa_boundary(error_edge, boundary, he, seg);
}

// Whether the blend's radius on the side equals the radius of that side's
// face (never for a cliff side).
bool BLE__side_radius_matches(const BLE_face_blend* blend, const BLE_face_pair* pair, int side);
// Sets the position, halfedge and vertex of the pair's side from where the
// point lies on that side's face.
void classify_side_point(BLE_he_point_pair* pair, vector point, int side, BLE_face_pair* fp, BLE_face_blend* fb);
// Makes a point pair from one side's crossing (mode 0 crossing, 1 single
// pair held apart, 2 limit, 3 transition), validates it against the face
// pair's special sides and files it in the face pair's list, merging it
// into a coincident pair; a null spine point is refused with a report.
void BLE__fill_he_pair(HALFEDGE_s* he, vector this_point, vector other_point, double parameter, int entry,
                       int spine_dir, int side, BLE_face_pair* fp, BLE_face_blend* fb, int mode, HALFEDGE_s* coi,
                       VERTEX_s* vertex, vector spine_point, bool check);
// Whether the pair's point P on the side (Q on the other side, S the ball
// centre) suits that side's special type.
bool BLE__check_he_pair_side(vector P, vector Q, vector S, double parameter, int side, BLE_face_pair* fp,
                             BLE_face_blend* fb, node* surface);
// The cliff-side test of P against the side curve.
bool check_edge_blend_side(vector P, vector S, int side, BLE_face_pair* fp, BLE_face_blend* fb, node* surface);
// The radius-side test of P against Q seen from the other side (R that
// side's radius or null).
bool check_radius_side(vector P, vector Q, double R, int side, double parameter, BLE_face_pair* fp,
                       BLE_face_blend* fb);
// The curve the blend follows on a cliff side; null for other sides.
node* BLE__side_curve(BLE_face_pair* fp, int side, node* surface);
// What `BLE__relink_vertex_intervals` links: an end boundary built across
// faces at a blend end, to go into the side boundaries of the vertex work
// records met there.
struct BLE_relink_request {
    BLE_vertex_work_record** duplicate;  // out: the copy made of a record met twice, else null
    BLE_link_record* link;
    BLE_vertex_work_record* record[2];   // the two records of the blend end
    BLE_interval* interval[2];           // each record's interval the end boundary follows
    bool reversed;                       // the junction lies at the far end of the end boundary
    int side;                            // the side boundary (0 or 1) of each record
    BLE_boundary* end_boundary;
    LIST_s* records;  // the records met at the blend end in order; null: the two records
    bool store_pairs;  // keep the point pairs nearest to the new ends in the records
};
// Links the end boundary into the records' side boundaries, one run per
// record up to each climb vertex, after each record's interval (a record
// other than the two follows its side boundary's last interval), and cuts
// the end boundary back to one cap interval. 1 when every junction lies on
// both curves; 2 an interval or boundary is missing or not where it should
// be; 3 a record met twice was duplicated (the copy, with private surfaces,
// in `*duplicate`, linked after it, and the link's second end when the link
// held the record at both ends); 4 a junction that does not settle.
int BLE__relink_vertex_intervals(BLE_relink_request* request);
inline int BLE__link_cross_boundary(BLE_relink_request* request) { return BLE__relink_vertex_intervals(request); }
// Intersects one interval with its face, with the halfedges the curve
// runs along (first list) and those at its ends (second list; collected
// from the face's loops when not given): 1 ok, 4 the interval does not
// fit the results (the edge there in `*error_edge`), 10 failure.
int BLE__ifa_sbb_interval(node** error_edge, HALFEDGE_s* he, BLE_segment* seg, BLE_interval* interval,
                          LIST_s* first_list, LIST_s* second_list);
inline int BLE_intersect_interval_with_face(node** error_edge, HALFEDGE_s* he, BLE_segment* seg,
                                            BLE_interval* interval, LIST_s* first_list, LIST_s* second_list)
{
    return BLE__ifa_sbb_interval(error_edge, he, seg, interval, first_list, second_list);
}
// The direction in which the blend boundary crosses the side halfedge at
// the pair: 1 the assumed one, 2 the opposite, 0 when it cannot be found.
int BLE__crossing_direction(vector P, vector Q, vector S, double parameter, BLE_face_pair* fp, int side,
                            BLE_face_blend* fb, node* surface);

// ---------------------------------------------------------------------------
// Crossings of law-driven face blends with halfedges (ble_vrb_utils.cpp)
// ---------------------------------------------------------------------------

// One crossing of a law-driven blend's boundary with a halfedge; the
// caller supplies the first record, later ones are chained by `next`.
struct BLE_vrb_crossing {
    vector left_pv;      // contact point on face 0
    vector right_pv;     // contact point on face 1
    vector spine_point;  // the ball centre
    double parameter;    // spine parameter
    int entry;           // `BLE_entry`: 0 while the record holds no crossing
    int spine_dir;       // `BLE_sp_dir`
    BLE_vrb_crossing* next;
};


// The box grown by `by` on every side; a null box, or a null `by`, as it is.
inline box BLE_box_grown(box b, double by)
{
    if (b.x.high == NULL_DOUBLE || by == NULL_DOUBLE) return b;
    b.x.low -= by;
    b.x.high += by;
    b.y.low -= by;
    b.y.high += by;
    b.z.low -= by;
    b.z.high += by;
    return b;
}
// Marches the halfedge's curve and records where the blend boundary of the
// face pair crosses it: 0 failure, 1 crossings and the whole halfedge lies
// on the boundary, 2 crossings, 3 none (also when the halfedge's box misses
// `region`, the box the blend may reach). A missing spine or law is severe.
int BLE__get_vrb_intersections(BLE_vrb_crossing* crossings, BLE_face_pair* pair, HALFEDGE_s* he,
                               BLE_face_blend* blend, const box* region);
// For a bounded curve on a periodic curve: the period and one period
// centred on the mean of its end parameters; else a null interval and 0.
void BLE__bcurve_period_interval(interval* out, double* period, bounded_curve curve);
// The two contact points and the centre (in that order) of the blend's
// section at a point and spine parameter, with the spine direction; false
// when there is none.
bool contact_points(vector* points, int* spine_dir, BLE_face_pair* pair, BLE_face_blend* blend, vector point,
                    double parameter, int blend_type);

// ---------------------------------------------------------------------------
// Edge curves beyond their ends (ble_edge_curve_extension.cpp)
// ---------------------------------------------------------------------------

// For a tolerant edge of tangent convexity: moves both boundary end points
// onto an isoparameter curve of one of its faces running along it (a
// B-curve lengthened at both ends); true when both were moved. The model
// is not changed.
bool tangent_edge_curve(cvec* A, cvec* B, HALFEDGE_s* H);
// For an exact edge: a circle or ellipse between a plane and a B-surface is
// replaced by the B-surface's isoparameter curve; the B-curve A lies on (the
// edge's own or a caller's copy) is lengthened at the end the boundary point
// reaches (A's with `at_start`, else B's).
// After a change the edge's blend records and A and B lie on two copies of
// the curve (one flipped). Changes the model, logged; no result.
void extend_edge_curve(cvec* A, cvec* B, HALFEDGE_s* H, bool at_start);
inline bool BLE_tolerant_he_ends(cvec* A, cvec* B, HALFEDGE_s* H) { return tangent_edge_curve(A, B, H); }
inline void BLE_fit_edge_curve_to_ends(cvec* A, cvec* B, HALFEDGE_s* H, bool at_start)
{
    extend_edge_curve(A, B, H, at_start);
}

// ---------------------------------------------------------------------------
// Fbb ends against neighbouring edges and blends (ble_fbb_end_cases.cpp)
// ---------------------------------------------------------------------------

// The neighbouring halfedge's boundary curve carried on beyond the vertex
// at this end, within its face's box grown by `distance`: 1 with the
// extension's two ends written (round a closed curve back to its start), 9
// when it cannot be had. The boundary ends may first be moved onto a curve
// reaching beyond the edge (`*moved` when onto an isoparameter curve); an
// unboxable face is reported.
int extend_edge_10(cvec* ext_start, cvec* ext_end, cvec* b_start, cvec* b_end, bool* moved, double distance,
                   HALFEDGE_s* nbr, bool at_start);
// Whether seg's blend, failing to end against the next edge round its face
// at this end, would run on round the vertex onto the face across it.
bool blend_meets_next_face(BLE_parameters parameters, HALFEDGE_s* he, BLE_segment* seg, bool at_start);
// The point where a spherical (or conical) blend surface touches the face
// surface, found by intersecting the two in a box about the sphere (about
// the cone's reference point, holding its circle and apex): true with the
// single isolated point written, false for any other surface or result.
bool sphere_face_point(vector* P, node* blend_surface, node* face_surface);
// Carries a point Q of the partner's side across seg's blend by the
// partner's cross curve (for a ball of one sphere, by a walk round the
// vertex): 1 with P written and no end halfedge, 9, or a status of
// `BLE__end_2`.
int carry_partner_end(vector* P, HALFEDGE_s** end_he, double* tol, HALFEDGE_s* he, BLE_segment* seg, vector Q,
                      BLE_parameters parameters, bool no_bound, bool at_start, bool forced);
// Test seam: the routine the end cases call in place of the variable
// boundary curve of a segment (null: `BLE__blend_edge_param_curve`).
using BLE_variable_curve_fn = bool (*)(bounded_curve* out, HALFEDGE_s* he, BLE_segment* seg, bool at_first);
void BLE__set_end_variable_curve_seam(BLE_variable_curve_fn fn);
// Whether the end point P of seg lies on the side of the neighbouring blend
// at this end that the two blends' convexities and faces ask for (true when
// it cannot be told).
bool end_on_correct_side(BLE_segment* seg, vector P, bool at_start);

// ---------------------------------------------------------------------------
// Face boundary blocks: segmentation of one segment's fbb and its curve
// (ble_fbb_segment.cpp); blend extent, the fbbs of a blended edge
// (ble_fbb.cpp). Statuses are `BLE_fbb_enum` values (16 to 18 beyond).
// ---------------------------------------------------------------------------

// The tolerance for intersecting the interval's curve with its face: the
// larger of the interval's and the segment's (`RES_linear` when neither is
// set); false without segment or interval.
bool BLE_fbb_intersection_tolerance(double* tolerance, const BLE_segment* seg, const BLE_interval* interval);
// The intersection of the two surfaces from start to end as `BLE_in_face`
// intervals at the fbb's tail, the given points written into its first and
// last: 1 (also with nothing to add), 4 no curve and not of zero length
// (with the zero-length flag one curve-less interval and 1), 6 numerical
// failure, 9 failure or more than 25 pieces. r widens the search box.
int fbb_intersection_curve(node** failure, BLE_boundary* fbb, bool* zero_length, HALFEDGE_s* he, BLE_segment* seg,
                           vector start, vector end, node* first, node* second, double r);
// Whether an fbb whose ends meet is a point (`*zero_length` set) or a
// closed boundary: true when that could be decided.
bool zero_length_fbb(bool* zero_length, HALFEDGE_s* he, BLE_segment* seg, bool no_bound, double tolerance);
// The side ranges of seg's blend on he's side (r) and the other (d), the
// larger of each pair of ranges; a variable-radius blend takes its largest
// recorded radii when they agree in sign with them.
void BLE__seg_side_ranges(double* r, double* d, HALFEDGE_s* he, BLE_segment* seg, const BLE_parameters* parameters);
// 13 and the face (seg's or its partner's) whose minimum radius on the
// blend's side the blend reaches within `RES_linear`, else 9 and null.
int BLE__fbb_inside_out(node** face, HALFEDGE_s* he, BLE_segment* seg, BLE_parameters parameters);
// The bounded boundary curve of a variable-radius, setback or B-surface
// chamfer blend's segment; false when it cannot be made.
inline bool BLE_variable_bound_curve(bounded_curve* out, HALFEDGE_s* he, BLE_segment* seg, bool flag)
{
    return BLE__blend_edge_param_curve(out, he, seg, flag);
}
// The fbb of the first (at start) or last segment of he's blend lives in
// `BLE_get_he_fbb` above; these build and check the fbbs of a whole edge.
// Builds, checks and joins the fbbs of both chains of H's edge; on any
// failure no fbb is left on either chain.
int find_fbbs(node** failure, HALFEDGE_s* H);
// Intersects every fbb of H's edge with the faces until a traversal of both
// chains changes nothing (9 after 100 traversals).
int ifa_fbbs(node** failure, HALFEDGE_s* H);
// `ifa_fbbs`, then resolves the overflow runs of both sides (three passes
// at most); 15 with the crossing halfedge for a run that cannot be.
int BLE__check_fbb_overflows(node** failure, HALFEDGE_s* H);
// The class (1 overflow, 2 on the face, 3 overflow to the blend's end) of
// one end of an overflow run (side 0 the before-interval's end, 1 the
// after-interval's start); false when the partner side crosses the wrong way.
bool classify_overflow_end(int* klass, bool* crossing, BLE_segment* seg, BLE_interval* interval, int side,
                           const BLE_parameters* parameters, HALFEDGE_s* he);
// The overflow checks of every blended edge with fbbs round the end vertex
// of K's halfedge.
int check_fbbs_round_vertex(node** failure, BLE_he_data* K);
// Unlinks segment pairs whose fbbs are coinciding points (never the only
// pair); always 1.
int drop_degenerate_pairs(node** failure, HALFEDGE_s* H);
// Carries S's pair on along the face loop at the end of H's blend (S last)
// and its partner at the start: 1 extended, 2 nothing done, 3 failed.
int extend_fbb(node** failure, HALFEDGE_s* H, BLE_segment* S, int vertex_type);
// Whether no other edge at the end vertex of K's halfedge is blended.
bool sole_blend_at_end(BLE_he_data* K);
// Carries S's pair on over the face halfedges from F to L (side 0 at the
// end of the chain, walking backward; 1 at its start) and segments the new
// pairs; the chain is cut back to the last that segmented (S restored when
// none did). The segment now at that end.
BLE_segment* BLE__extend_segment_pair(bool* extended, node** failure, HALFEDGE_s* H, BLE_segment* S, HALFEDGE_s* F,
                                      HALFEDGE_s* L, bool option_1, int side, BLE_he_data* neighbour,
                                      BLE_seg_end* end_record);
// Test seams: the routines `find_fbbs` and `ifa_fbbs` call in place of
// `BLE__segment_fbb`, `BLE__intersect_fbb_intervals` and
// `join_fbbs_at_vertex` (null: those).
using BLE_fbb_segment_fn = int (*)(node** failure, HALFEDGE_s* he, BLE_segment* seg, int mode);
using BLE_fbb_intersect_fn = int (*)(node** failure, bool* changed, HALFEDGE_s* he, BLE_segment* seg,
                                     BLE_boundary* fbb);
using BLE_fbb_join_fn = int (*)(node** failure, BLE_he_data* record, bool no_start, bool no_end, bool check);
void BLE__set_fbb_seams(BLE_fbb_segment_fn segment_fn, BLE_fbb_intersect_fn intersect_fn, BLE_fbb_join_fn join_fn);
// Test seam: the routine the vertex junctions of `find_fbbs` call in place
// of `meet_fbbs_at_vertex` (null: that).
using BLE_fbb_meet_fn = int (*)(node** failure, HALFEDGE_s* ending, HALFEDGE_s* starting, int vertex_type);
void BLE__set_fbb_meet_seam(BLE_fbb_meet_fn fn);

// Services of the fbbs built with other parts of the blend code.
// Resolves an overflow run between two intervals of seg's fbb: true with
// the segment and interval to go on from.
bool BLE__overlap(BLE_segment** seg_out, BLE_interval** interval_out, node** failure, HALFEDGE_s* he,
                  BLE_segment* seg, BLE_interval* before, BLE_interval* after, IFA_i* before_ifa, IFA_i* after_ifa,
                  bool closed);
// The point on the partner side matching a boundary point and the partner
// fbb's intervals within `RES_linear` of it; false when none.
bool BLE__partner_intervals(vector* point, BLE_interval** first, BLE_interval** second, HALFEDGE_s* he,
                            BLE_segment* seg, vector P, const bool* options, const BLE_parameters* parameters);
// At a vertex of type 29: resolves the fbbs of all its halfedges together.
int BLE__resolve_vertex_fbbs(node** failure, HALFEDGE_s* he);
// A new segment pair carrying the blend on over a face halfedge, linked
// after the end segment or before the start segment; true when made.
bool BLE__add_segment_on_halfedge(node** failure, BLE_segment* end_seg, BLE_segment* start_seg, HALFEDGE_s* he,
                                  BLE_interval* last, BLE_interval* first, vector end_point, double end_tol,
                                  vector start_point, double start_tol, HALFEDGE_s* face_he, HALFEDGE_s* edge_he);
// The nine options for one end of a boundary meeting the run of face
// halfedges from `first` to `current`; true when they allow that end.
inline bool BLE__end_options(bool options[9], HALFEDGE_s* first, HALFEDGE_s* current, cvec* start, cvec* end,
                             BLE_segment* seg, HALFEDGE_s* he, bool on_face, bool exact, bool flag)
{
    return BLE__overflow_options(options, first, current, start, end, seg, he, on_face, exact, flag);
}
// The junctions of fbbs at a vertex: where blends of two edges meet (1
// met, 2 nothing to do, 3 no meeting), the continuation join round a loop
// (1 changed, 2 nothing to join, 3 crossing, 4 failure), and the closing
// of a short fbb's gap (false on failure).
int meet_fbbs_at_vertex(node** failure, HALFEDGE_s* ending, HALFEDGE_s* starting, int vertex_type);
int join_fbbs_at_vertex(node** failure, BLE_he_data* record, bool no_start, bool no_end, bool check);
bool BLE__extend_small_fbb(node** failure, HALFEDGE_s* H, BLE_segment* S);
// Boundary curves and febb intervals (ble_febb_utils.cpp). Statuses are
// `BLE_febb_enum` values: 1 ok, 3 the curve runs against the chord (or the
// approximation gave several pieces), 4, 5, 9 an end did not settle, 10
// failure, 12. Curves made here are temporary.
// ---------------------------------------------------------------------------

struct ISS_segment;
struct ISS_approx_result;

// Whether the piece (start, end) runs along the chord: the chord against
// the tangents at both ends (see `BLE_direction_along_curve`).
inline bool BLE_bcurve_runs_with_chord(const BLE_cvec* start, const BLE_cvec* end, vector chord, bool lenient)
{
    return BLE_direction_along_curve(start, end, chord, lenient);
}
// A guide point pair between two ends of an intersection when both ends are
// special points of it: the middle of the ends relaxed onto both surfaces
// and confirmed on a branch of the intersection; false otherwise (no
// blend-surface special cases are made).
bool BLE__guide_between_pvecs(svec* guide_1, svec* guide_2, const svec* start_1, const svec* start_2,
                              const svec* end_1, const svec* end_2);

// A new interval with copies of the two cvecs, linked as the boundary's
// only element, else at its head (`at_head`) or tail; returns it.
BLE_interval* BLE_add_interval(BLE_boundary* boundary, const BLE_cvec* start, const BLE_cvec* end, cvec* pair_start,
                               cvec* pair_end, int type, node* other, FACE_s* face, double tolerance, bool at_head);
// The bounded intersection curve of A and B from P0 to P1 (surfaces in the
// order B, A with `swap`), ends settled within t0 and t1 (defaults:
// `RES_linear`): 1 with the new cvecs, 3 the curve runs against P1 - P0
// (decided after its ends were checked), 9 an end did not settle, 10 no
// curve or ends off it (warnings). On a closed curve bounded the far way
// round, the near arc is taken when it runs with P1 - P0 and the way the
// surfaces in that order meet.
int BLE__create_b_curve(BLE_cvec** start, BLE_cvec** end, node* A, node* B, vector P0, vector P1, bool swap,
                        double t0, double t1, bool skip_direction, bool lenient);
// The isoparameter curve at the low (`low_u`) or high end of the surface's
// u range, running from P0 to P1 (its sense flipped where needed): 1, 9 an
// end did not settle on it, 10 no curve.
int BLE__create_iso_curve(BLE_cvec** start, BLE_cvec** end, node* surface, vector P0, vector P1, double t0, double t1,
                          bool low_u);
// The curve of an interval from P0 to P1: a point interval (type mapped to
// its point kind, cvecs without curve) when the ends are within t0 + t1, an
// isoparameter curve of B with `iso`, the exact intersection, else (with
// `approx_allowed`) paired SP-curves. Null tolerances default to the
// session linear precision.
int make_interval_curve(BLE_cvec** start, BLE_cvec** end, cvec** pair_start, cvec** pair_end, double* tolerance,
                        int* type, node* A, node* B, bool swap, vector P0, double t0, vector P1, double t1, bool iso,
                        bool skip_direction, bool approx_allowed);
// Paired SP-curves approximating the intersection of A and B from P0 to P1
// within tol: 1, 3 against the chord or several pieces, 10 failure.
int approx_interval_curve(BLE_cvec** start, BLE_cvec** end, cvec** pair_start, cvec** pair_end, double* tolerance,
                          node* A, node* B, vector P0, vector P1, double tol, bool exact);
// Makes the curve of a new interval, links it into the boundary and checks
// an in-face interval against the face's fbbs and edges: 1, 4, 5, 10, 12 or
// a status of the curve (then nothing is linked); `*culprit` the node at
// fault. A linked interval stays linked whatever the status.
int BLE__febb_interval(node** culprit, BLE_boundary* boundary, node* A, node* B, vector P0, vector P1, bool swap,
                       int type, FACE_s* face, node* other, HALFEDGE_s* he, double t0, double t1, double tolerance,
                       bool at_head, bool iso, LIST_s* list_a, LIST_s* list_b);
// Refills the interval with the exact intersection curve (other and face
// cleared): 1, 3 or 10. The first and ninth arguments are not read.
int BLE__set_interval_b_curve(void* unused_1, BLE_interval* interval, node* A, node* B, vector P0, vector P1,
                              bool swap, int type, void* unused_2, double t0, double t1);
// Refills the interval through `make_interval_curve` (never isoparameter):
// its type, tolerance, ends and pair ends.
int BLE__set_interval_curve(BLE_interval* interval, node* A, node* B, vector P0, vector P1, bool swap, int type,
                            double tolerance, double t0, double t1, bool skip_direction, bool approx_allowed);

// The law record of the face-pair code.
struct BLE_law_record {
    node* owner;
    node* law;
    double low;
    double high;
    double value_2;
    double value_1;
};
// A new law record (the two values stored in reverse order).
BLE_law_record* BLE__create_law_record(node* owner, node* law, double low, double high, double value_1,
                                       double value_2);
// The isoparameter record of the face-pair code.
struct BLE_iso_record {
    int index;
    BLE_bcurve curve;
    int status;
    bool flag;
    double real_1;
    double real_2;
    int last;
};
// A new isoparameter record: two new empty cvecs, nulls and zeros.
BLE_iso_record* BLE__create_iso_record();

// Test seams: the routines the boundary curves call in place of
// `ISS_intersect_between_pvecs` and `ISS_intersect_approx` (null: those).
using BLE_between_pvecs_fn = int (*)(ISS_segment* results, svec* start_1, svec* start_2, svec* end_1, svec* end_2,
                                     svec* via_1, svec* via_2, int between_flag, int storage);
void BLE__set_between_pvecs_seam(BLE_between_pvecs_fn fn);
using BLE_intersect_approx_fn = int (*)(ISS_approx_result* result, const svec* start_1, const svec* start_2,
                                        const svec* end_1, const svec* end_2, const svec* middle_1,
                                        const svec* middle_2, double tol, double max_tol, int lifetime,
                                        int size_class);
void BLE__set_intersect_approx_seam(BLE_intersect_approx_fn fn);

// ---------------------------------------------------------------------------
// Crossings of blend intervals with fbbs and the meeting point of two blend
// chains (ble_x_fbb.cpp)
// ---------------------------------------------------------------------------

struct ICC_result;

// A crossing point of a tested interval with another blend's interval, in
// temporary memory.
struct BLE_x_pnt {
    BLE_x_pnt* next;
    int type;            // `BLE_x_type`
    cvec* at;            // the point on the tested interval's curve; null for a coincidence marker
    HALFEDGE_s* he;      // the halfedge of the other blend
    BLE_interval* given; // the tested interval
    BLE_interval* other; // the interval crossed
};

// Whether the ebb or fxbb interval I of H, on face F, crosses the fbb of
// another blended edge of F: 1 no, 2 yes (`*crossed` that halfedge's edge),
// 4 a neighbouring blend is illegal (`*crossed` its edge, after a mild
// report).
int BLE__ebb_intv_x_fbb(node** crossed, HALFEDGE_s* H, BLE_interval* I, FACE_s* F);
// The crossings of the fbb interval I of segment S (of H) with the other
// fbbs of F, sorted from I's start: 1 with the list (null when none) and
// the opening and closing coincidence markers, 3 when they cannot be found
// or ordered, 4 a neighbouring blend is illegal (`*crossed` its edge). I, or
// an interval it meets, may come back collapsed to a `BLE_pnt_face`.
int BLE__fbb_intv_x_fbb(BLE_x_pnt** list, BLE_x_pnt** opening, BLE_x_pnt** closing, node** crossed, HALFEDGE_s* H,
                        BLE_segment* S, BLE_interval* I, FACE_s* F);
// The chain of count crossings sorted along (start, end); records not
// placed are dropped; null after the mild "failed to order cvecs $d".
BLE_x_pnt* sort_x_list(BLE_x_pnt* head, int count, cvec* start, cvec* end);
// Whether interval ia (of segment sa on ha) ends where ib (of sb on hb)
// starts, so that their touching is no crossing.
bool intervals_adjacent(HALFEDGE_s* ha, BLE_segment* sa, BLE_interval* ia, HALFEDGE_s* hb, BLE_segment* sb,
                        BLE_interval* ib);
// Whether the point lies on the piece within t (the session precision when
// half of t is within half of it).
bool point_on_bcurve(const cvec* start, const cvec* end, vector point, double t);
// Adds the crossings of I with O (of P's blend) on F within the pair
// tolerance to the list and markers, counting them: 1, or 3 when the curve
// intersection fails.
int intv_x_intv(BLE_x_pnt** list, BLE_x_pnt** opening, BLE_x_pnt** closing, int* count, HALFEDGE_s* P,
                BLE_interval* I, BLE_interval* O, FACE_s* F, double pair_tolerance);
// Chord i of an intersection curve's chart (to the end limit after the
// last chart point, which must be a terminator): false when there is none.
bool chart_chord(vector* a, vector* b, double* width, node* curve, int i);
// The larger distance of each chord end from the tangent line at the other.
double chord_width(const hvec* a, const hvec* b);
// Pushes a crossing for each hit away from I's ends, typed by its crossing
// code and the face's reversal; the number pushed.
int hit_x_pnts(BLE_x_pnt** list, ICC_result* hits, HALFEDGE_s* P, BLE_interval* I, BLE_interval* O, bool reversed,
               double pair_tolerance);
// The coincidence markers and crossings of O overlapping I (O taken to run
// against I); the number of crossings pushed.
int coincidence_x_pnts(BLE_x_pnt** list, BLE_x_pnt** opening, BLE_x_pnt** closing, HALFEDGE_s* P, BLE_interval* I,
                       BLE_interval* O, ICC_result* hits);
// A new crossing record in temporary memory.
BLE_x_pnt* new_x_pnt(BLE_x_pnt* next, int type, cvec* at, HALFEDGE_s* he, BLE_interval* given, BLE_interval* other);

// The point where the chain from `first_a` (walked back to `last_a`) and
// the chain from `first_b` (forward to `last_b`) are to be cut: segment ends
// on one edge or fbbs meeting on a shared face, the candidate nearest the
// reference; true only when that candidate is unique. The outputs describe
// the best candidate (point null, tolerance 0, the rest null without one).
bool nearest_blend_meeting(vector* point, double* tolerance, HALFEDGE_s** he_a, HALFEDGE_s** he_b,
                           BLE_segment** seg_a, BLE_segment** seg_b, BLE_interval** interval_a,
                           BLE_interval** interval_b, BLE_segment* last_a, BLE_segment* first_a,
                           BLE_segment* first_b, BLE_segment* last_b, vector reference);
// The name the fbb code of the blend fix uses for the meeting point.
inline bool BLE__fbbs_cross(vector* point, double* tolerance, HALFEDGE_s** he_a, HALFEDGE_s** he_b,
                            BLE_segment** seg_a, BLE_segment** seg_b, BLE_interval** interval_a,
                            BLE_interval** interval_b, BLE_segment* last_a, BLE_segment* first_a,
                            BLE_segment* first_b, BLE_segment* last_b, vector reference)
{
    return nearest_blend_meeting(point, tolerance, he_a, he_b, seg_a, seg_b, interval_a, interval_b, last_a, first_a,
                                 first_b, last_b, reference);
}
// Offers a new point with its intervals as the best (the first offer is
// taken; one within t of the best is not; one as near the reference within
// t clears `*unique` and is taken); true when it was taken.
bool keep_nearest_point(bool* unique, vector* best, BLE_interval** best_a, BLE_interval** best_b, vector point,
                        BLE_interval* interval_a, BLE_interval* interval_b, double t, vector reference);
// The first point where the fbbs of A and B meet on A's face, within the
// sum of the segment tolerances: true with it, its tolerance and intervals.
bool fbbs_meeting_point(vector* point, double* tolerance, BLE_interval** interval_a, BLE_interval** interval_b,
                        bool* unique, BLE_segment* A, BLE_segment* B, vector reference);

// Test seams of the crossing tests (each null: the kernel's routine).
struct BLE_x_fbb_seams {
    int (*he_fbb)(BLE_boundary** fbb, node** failure, HALFEDGE_s* he, bool at_start);  // `BLE_get_he_fbb`
    // The bounded-curve intersector; a null tolerance asks for the exact one.
    int (*intersect)(ICC_result* results, bounded_curve first, bounded_curve second, node* surface,
                     double tolerance);
    int (*order)(int* out_count, int* order, cvec* start, cvec* end, cvec** cvecs, int count);
};
void BLE__set_x_fbb_seams(const BLE_x_fbb_seams* seams);

// ---------------------------------------------------------------------------
// Sheet-edge curves and intervals between two points (ble_sheet_edge.cpp).
// H0 and H1 are the halfedges of the neighbouring faces at the two points
// (either may be null), each with a flag asking for an end tangent there.
// ---------------------------------------------------------------------------

// Adds the interval of a sheet edge of the blend surface from P0 to P1 to
// the boundary (head or tail): a `BLE_pnt_face` interval without curve when
// the points lie within t0 + t1, else a `BLE_in_sheet_edge` interval on a
// new curve: 1, or 10 when no curve could be made.
int BLE__sheet_edge_interval(BLE_boundary* boundary, node* blend, vector P0, vector P1, HALFEDGE_s* H0,
                             bool want_0, HALFEDGE_s* H1, bool want_1, HALFEDGE_s* he, BLE_he_data* record,
                             unsigned char direction, double t0, double t1, bool at_head);
// The curve of such a sheet edge into `*curve`: 1, or 9 when none could be
// made.
int BLE__sheet_edge_curve(node** curve, node* blend, vector P0, vector P1, HALFEDGE_s* H0, bool want_0,
                          HALFEDGE_s* H1, bool want_1, HALFEDGE_s* he, BLE_he_data* record, unsigned char direction,
                          double t0, double t1);
// The curve on the surface from P0 to P1 (ends within t0 and t1): the cut
// with an analytic surface common to the faces of H0 and H1 when end
// tangents are wanted there, else an SP-curve; false when a point does not
// lie on the surface. P2 is the help point of a wanted tangent.
bool make_sheet_edge_curve(BLE_bcurve* out, vector P0, vector P1, node* surface, HALFEDGE_s* H0, bool want_0,
                           HALFEDGE_s* H1, bool want_1, unsigned char flip, unsigned char r0, unsigned char r1,
                           double t0, double t1, vector P2);
// A plane, cylinder, cone, sphere or torus holding the curves of both
// halfedges and crossing both faces' surfaces (for one halfedge, the surface
// cutting its face along it); null when none.
node* common_analytic_surface(HALFEDGE_s* A, HALFEDGE_s* B);
// The SP-curve on the surface of s0 from s0 to s1 (the short way round a
// closed direction), with the unit 3-D end tangents where flagged (s2 the
// help point bounding their length); false when none is made.
bool sp_sheet_edge_curve(BLE_bcurve* out, const svec* s0, const svec* s1, const svec* s2, bool tangent_0,
                         vector T0, bool tangent_1, vector T1);

// Boundary traces across faces at blend corners (ble_trace_boundary.cpp,
// ble_trace_meeting.cpp, ble_blend_section.cpp)
// ---------------------------------------------------------------------------

// The cross-section of a rolling-ball blend through P on `face` towards
// `other_face` (signed radii of the two sides, the curves a cliff side
// follows or null): `section[0]` at P and `section[1]` at the contact point
// on the other face, on a temporary circle running the short way from the
// first to the second; `*centre` (when given) the ball's centre. False when
// the section cannot be found.
bool BLE_blend_section_at_point(cvec section[2], vector* centre, FACE_s* face, FACE_s* other_face, vector P,
                                double radius, double other_radius, node* curve, node* other_curve);
// Whether a trace that started beside boundary `index` (0 or 1) of `first`
// at the start point, and met `met` of that boundary from work record
// `current` with the branch (start, end), has come round to it: 1 accept
// (the meeting ends the boundary), 0 reject. Any step that cannot be made
// accepts. Nothing is changed.
int genuine_fbb_meeting(BLE_vertex_work_record* first, vector start_point, double trace_tolerance,
                        BLE_vertex_work_record* current, BLE_interval* met, int index, bool forward,
                        LIST_s* visited, BLE_boundary* boundary, cvec* branch_start, cvec* branch_end);
// The arguments of `BLE__trace_boundary`, in order.
struct BLE_trace_request {
    BLE_boundary** boundary;   // the boundary the intervals are linked into (made when null)
    LIST_s* visited;           // pointer list: each step appends its work record
    BLE_interval** met;        // out: the interval of another boundary met, or null
    vector start_point;
    FACE_s* start_face;
    double tolerance;          // null: half the session linear precision
    BLE_vertex_work_record* record;  // the work record of the first step
    bool forward;              // clear: backwards, each interval linked at the head
    node* blend;               // null: the work record's blend surface
    unsigned char orientation;
    FACE_s* target_face;       // or null: reaching a vertex of it ends the trace
    vector end_point;          // null vector: none
    double end_tolerance;
    int corner_side;           // 1 or 2 (0: other boundaries are not met)
    HALFEDGE_s* start_he;      // or null: the trace first follows this halfedge
    double largest_tolerance;  // the largest tolerance met so far
    double box_margin;         // null: from the work record's point pairs
    vector start_direction;    // null vector: none
    bool keep_imprint;
};
// Traces one boundary of a blend face by face from the start point (at
// most ten steps): 0 failure; 1 the end point or the target face reached;
// 2 and 3 an interval of boundary 0 or 1 met; 4 and 5 one of boundary 2 or
// 3; 6 an open edge reached at a vertex; 7 a step along the start halfedge
// reached the target face without meeting its curve. Intervals made before
// a failure stay in the boundary.
int BLE__trace_boundary(BLE_trace_request* request);
// Test seam: the routine the trace calls in place of `ISS_intersect_at_pvec`
// (null: `ISS_intersect_at_pvec`).
struct ISS_segment;
struct ISS_svec_pair;
using BLE_trace_intersector_fn = int (*)(ISS_segment* results, ISS_svec_pair** isolated_points,
                                         ISS_svec_pair** terminator_points, svec* svec_1, svec* svec_2, box b,
                                         int storage);
void BLE__set_trace_intersector_seam(BLE_trace_intersector_fn fn);
// Boundary 0 to 3 of the work record (its two sides, then its two caps);
// null for any other index.
BLE_boundary* work_boundary(int index, BLE_vertex_work_record* record);
// The context of `other_face_at_vertex`: the single face found at a vertex
// other than the work record's two faces and the current one.
struct BLE_other_face_context {
    BLE_vertex_work_record* record;
    FACE_s* current;
    FACE_s* found;
};
// The `MOD_for_faces_at_vertex` callback: keeps the first other face, 2 at
// a second.
int other_face_at_vertex(FACE_s* face, void* context);

// ---------------------------------------------------------------------------
// Face blend ends at blend corners (ble_corner_end.cpp)
// ---------------------------------------------------------------------------

// Which face of a face pair is curved more tightly than the face blend's
// radius (an exact rolling ball's first range, or the mean of the law's box
// for a variable radius): 0 the first, 1 the second, -1 neither (also for
// another blend type, a null radius or a law that cannot be boxed).
int face_too_curved(FACE_s* const faces[2], BLE_face_blend* fb);
// Settles where the face blend ends at the corner in the direction: 0
// nothing to do or failure; 2 an end found and pushed (flag 4) onto the face
// blend's point values with the entity that stops it; 3 the end boundary
// begins with an interval kind that is not handled. A traced boundary may
// be left in a slot of the corner and meeting boundaries set, whatever the
// result.
int BLE__face_blend_corner_end(BLE_corner_record* corner, bool forward, BLE_face_blend* fb);

// ---------------------------------------------------------------------------
// Completing one-sided point pairs (ble_complete_he_pairs.cpp)
// ---------------------------------------------------------------------------

// Frees a point pair and its two types.
void BLE__free_he_pair(BLE_he_point_pair* pair);
// A copy of the pair with copies of its types, linked nowhere.
BLE_he_point_pair* BLE__copy_he_pair(const BLE_he_point_pair* pair);
// Completes the face pair's one-sided point pairs (both faces blends of
// the blend's radius) from complementary pairs of the same rolling ball,
// orients their entries, merges coincident pairs and splits terminal ones
// into a leave and an enter pair; false when a ball's pairs cannot all be
// completed (the list then as far as it got).
bool BLE__complete_he_pairs(BLE_face_pair* pair, BLE_face_blend* blend);
