// BLE, one part of kernel/blend/ble.h, which includes its parts in order;
// include ble.h, not this header. It holds:
//  - Enumerations (names and values as their printers give them)
//  - Records
//  - Records and navigation (ble_records.cpp)
//  - Blend parameters from the edge attribute (ble_params.cpp)
//  - Vertex types at blend ends (ble_vertex.cpp)
//  - Checks of blend requests at vertices (ble_vertex_checks.cpp)
//  - Convexity and segment chains (ble_edge.cpp)
//  - Cubic curves through placed points (ble_curve_through_points.cpp)
//  - Three surfaces and surface pairs (ble_three_surfaces.cpp)
//  - Convexity services at blend ends (ble_convexity.cpp)
//  - Tolerances at blend ends (ble_end_tolerances.cpp)
//  - Halfedge convexity at a blend end (ble_halfedge_convexity.cpp) and ...
//  - Blend end points and bounds (ble_end_points.cpp)
#pragma once

// ---------------------------------------------------------------------------
// Enumerations (names and values as their printers give them)
// ---------------------------------------------------------------------------

// `BLE_type`: the blend type of a request or a segment.
inline constexpr int BLE_unblended = 0;
inline constexpr int BLE_offset = 1;
inline constexpr int BLE_approx_rb = 2;
inline constexpr int BLE_exact_rb = 3;
inline constexpr int BLE_chamfer = 4;
inline constexpr int BLE_var_rad = 5;
inline constexpr int BLE_cliff_edge = 6;
inline constexpr int BLE_thl = 7;
inline constexpr int BLE_double_chl = 8;
inline constexpr int BLE_curv_cts = 9;
inline constexpr int BLE_disc = 10;
inline constexpr int BLE_isoparameter = 11;
inline constexpr int BLE_setback = 12;

// `BLE_convexity_enum`.
inline constexpr int BLE_convex = 1;
inline constexpr int BLE_concave = 2;
inline constexpr int BLE_tangent = 3;
inline constexpr int BLE_cvx_rubber = 4;
inline constexpr int BLE_cvx_error = 5;
inline constexpr int BLE_cvx_unknown = 6;
inline constexpr int BLE_cvx_variable = 7;

// `BLE_bound_type`.
inline constexpr int BLE_no_bound = 1;
inline constexpr int BLE_degen_bound = 2;
inline constexpr int BLE_normal_bound = 3;

// `BLE_interval_type`; 6 to 10 are the point kinds.
inline constexpr int BLE_in_face = 1;
inline constexpr int BLE_in_3s = 2;
inline constexpr int BLE_in_3d = 3;
inline constexpr int BLE_in_blend = 4;
inline constexpr int BLE_in_face_ext = 5;
inline constexpr int BLE_pnt_face = 6;
inline constexpr int BLE_pnt_3s = 7;
inline constexpr int BLE_pnt_3d = 8;
inline constexpr int BLE_pnt_blend = 9;
inline constexpr int BLE_pnt_face_ext = 10;
inline constexpr int BLE_in_4 = 11;
inline constexpr int BLE_in_merged = 12;
inline constexpr int BLE_side_face_ext = 13;
inline constexpr int BLE_in_sheet_edge = 14;
inline constexpr int BLE_many_face_ext = 15;
inline constexpr int BLE_in_many = 16;
inline constexpr int BLE_in_overflow = 17;

// `BLE_x_type`: crossings of a blend boundary (9 has no name).
inline constexpr int BLE_enter_face = 1;
inline constexpr int BLE_leave_face = 2;
inline constexpr int BLE_tan_out_face = 3;
inline constexpr int BLE_tan_in_face = 4;
inline constexpr int BLE_leave_ovlp = 5;
inline constexpr int BLE_enter_ovlp = 6;
inline constexpr int BLE_tan_in_ovlp = 7;
inline constexpr int BLE_tan_out_ovlp = 8;
inline constexpr int BLE_unclassified = 10;
inline constexpr int BLE_enter_coi = 11;
inline constexpr int BLE_leave_coi = 12;

// `BLE_face_type`.
inline constexpr int BLE_bln_edge = 1;
inline constexpr int BLE_bln_vertex = 2;

// `BLE_aff_enum`.
inline constexpr int BLE_aff_ok = 1;
inline constexpr int BLE_aff_no_blend = 2;
inline constexpr int BLE_aff_illegal_vx = 3;
inline constexpr int BLE_aff_illegal_bnd = 4;

// `BLE_fbb_enum` (the fbb operations also pass up 16 to 19).
inline constexpr int BLE_fbb_ok = 1;
inline constexpr int BLE_fbb_unblended = 2;
inline constexpr int BLE_fbb_illegal = 3;
inline constexpr int BLE_fbb_dg_bndry = 4;
inline constexpr int BLE_fbb_illegal_ovlp = 5;
inline constexpr int BLE_fbb_numerical = 6;
inline constexpr int BLE_fbb_start_end = 7;
inline constexpr int BLE_fbb_zero_length = 8;
inline constexpr int BLE_fbb_failure = 9;
inline constexpr int BLE_fbb_cant_chamfer = 10;
inline constexpr int BLE_fbb_parm_failure = 11;
inline constexpr int BLE_fbb_ovlp_loop = 12;
inline constexpr int BLE_fbb_inside_out = 13;
inline constexpr int BLE_fbb_bad_ed_blend = 14;
inline constexpr int BLE_fbb_x_edge = 15;

// `BLE_sbb_enum`.
inline constexpr int BLE_sbb_ok = 1;
inline constexpr int BLE_sbb_start_ovlp = 2;
inline constexpr int BLE_sbb_end_ovlp = 3;
inline constexpr int BLE_sbb_illegal_ovlp = 4;
inline constexpr int BLE_sbb_ovlp_loop = 5;
inline constexpr int BLE_sbb_x_edge = 6;
inline constexpr int BLE_sbb_numerical = 7;
inline constexpr int BLE_sbb_failure = 8;
inline constexpr int BLE_sbb_parm_failure = 9;
inline constexpr int BLE_sbb_inside_out = 10;
inline constexpr int BLE_sbb_bad_ed_blend = 11;

// `BLE_ebb_enum`.
inline constexpr int BLE_ebb_ok = 1;
inline constexpr int BLE_ebb_zero_len = 2;
inline constexpr int BLE_ebb_reversed = 3;
inline constexpr int BLE_ebb_x_edge = 4;
inline constexpr int BLE_ebb_x_fbb = 5;
inline constexpr int BLE_xbb_zero_len = 6;
inline constexpr int BLE_xbb_reversed = 7;
inline constexpr int BLE_xbb_overlap = 8;
inline constexpr int BLE_xbb_numerical = 9;
inline constexpr int BLE_ebb_failure = 10;
inline constexpr int BLE_ebb_parm_failure = 11;
inline constexpr int BLE_ebb_bad_ed_blend = 12;

// `BLE_febb_enum`.
inline constexpr int BLE_febb_ok = 1;
inline constexpr int BLE_febb_zero_len = 2;
inline constexpr int BLE_febb_reversed = 3;
inline constexpr int BLE_febb_x_edge = 4;
inline constexpr int BLE_febb_x_fbb = 5;
inline constexpr int BLE_fxbb_zero_len = 6;
inline constexpr int BLE_fxbb_reversed = 7;
inline constexpr int BLE_fxbb_overlap = 8;
inline constexpr int BLE_fxbb_numerical = 9;
inline constexpr int BLE_febb_failure = 10;
inline constexpr int BLE_febb_parm_failure = 11;
inline constexpr int BLE_febb_bad_ed_blend = 12;
inline constexpr int BLE_febb_too_complex = 13;
inline constexpr int BLE_febb_inside_out = 14;

// `BLE_vxe_enum`: the status of a vertex type.
inline constexpr int BLE_vxe_ok = 1;
inline constexpr int BLE_vxe_no_blend = 2;
inline constexpr int BLE_vxe_ed_rubber = 3;
inline constexpr int BLE_vxe_fa_rubber = 4;
inline constexpr int BLE_vxe_ic = 5;
inline constexpr int BLE_vxe_ip = 6;
inline constexpr int BLE_vxe_tme = 7;
inline constexpr int BLE_vxe_illegal_2 = 8;
inline constexpr int BLE_vxe_failure = 9;

// `BLE_fp_enum`: the status of a halfedge's blend parameters.
inline constexpr int BLE_fp_ok = 1;
inline constexpr int BLE_fp_no_blend = 2;
inline constexpr int BLE_fp_tangent = 3;
inline constexpr int BLE_fp_rubber = 4;
inline constexpr int BLE_fp_failure = 5;
inline constexpr int BLE_fp_variable = 6;
inline constexpr int BLE_fp_illegal = 7;

// `BLE_create_enum`: the result of making a vertex blend.
inline constexpr int BLE_vx_create_ok = 1;
inline constexpr int BLE_vx_create_err = 2;
inline constexpr int BLE_vx_create_para = 3;
inline constexpr int BLE_vx_create_overlap = 4;
inline constexpr int BLE_vx_create_intersect = 5;
inline constexpr int BLE_vx_create_invalid = 6;
inline constexpr int BLE_vx_create_wrong_surface = 7;

// `BLE_he_position`.
inline constexpr int BLE_unset = 0;
inline constexpr int BLE_inside = 1;
inline constexpr int BLE_internal = 2;
inline constexpr int BLE_external = 3;
inline constexpr int BLE_outside = 4;
inline constexpr int BLE_he_unset = 5;
inline constexpr int BLE_limit = 6;
inline constexpr int BLE_transition = 7;

// `BLE_entry` (0 is `BLE_unset`, as for the positions).
inline constexpr int BLE_enter = 1;
inline constexpr int BLE_leave = 2;
inline constexpr int BLE_touch = 3;
inline constexpr int BLE_term = 4;

// `BLE_sp_dir`.
inline constexpr int BLE_sp_dir_unset = 0;
inline constexpr int BLE_sp_dir_anomolous = 1;
inline constexpr int BLE_sp_dir_with = 2;
inline constexpr int BLE_sp_dir_against = 3;

// `BLE_error_code`: the codes of the coded-node list (46 to 49 are used
// beyond the named ones).
inline constexpr int BLE_err_internal = 0;
inline constexpr int BLE_err_tangent = 1;
inline constexpr int BLE_err_terminator = 2;
inline constexpr int BLE_err_rubber_ed = 3;
inline constexpr int BLE_err_rubber_fa = 4;
inline constexpr int BLE_err_2_ed = 5;
inline constexpr int BLE_err_too_many = 6;
inline constexpr int BLE_err_range = 7;
inline constexpr int BLE_err_thumb = 8;
inline constexpr int BLE_err_type = 9;
inline constexpr int BLE_err_angles_eq = 10;
inline constexpr int BLE_err_angles_90 = 11;
inline constexpr int BLE_err_adjoin = 12;
inline constexpr int BLE_err_chamfer = 13;
inline constexpr int BLE_err_fbb_unblended = 14;
inline constexpr int BLE_err_fbb_illegal = 15;
inline constexpr int BLE_err_fbb_dg_bnd = 16;
inline constexpr int BLE_err_fbb_ovlp = 17;
inline constexpr int BLE_err_fbb_numerical = 18;
inline constexpr int BLE_err_fbb_reversed = 19;
inline constexpr int BLE_err_fbb_zero_len = 20;
inline constexpr int BLE_err_fbb_failure = 21;
inline constexpr int BLE_err_sbb_start_ovlp = 22;
inline constexpr int BLE_err_sbb_end_ovlp = 23;
inline constexpr int BLE_err_sbb_illegal_ovlp = 24;
inline constexpr int BLE_err_sbb_ovlp_loop = 25;
inline constexpr int BLE_err_sbb_x_edge = 26;
inline constexpr int BLE_err_sbb_numerical = 27;
inline constexpr int BLE_err_sbb_failure = 28;
inline constexpr int BLE_err_ebb_zero_len = 29;
inline constexpr int BLE_err_ebb_reversed = 30;
inline constexpr int BLE_err_ebb_x_edge = 31;
inline constexpr int BLE_err_ebb_x_fbb = 32;
inline constexpr int BLE_err_xbb_zero_len = 33;
inline constexpr int BLE_err_xbb_reversed = 34;
inline constexpr int BLE_err_xbb_overlap = 35;
inline constexpr int BLE_err_xbb_numerical = 36;
inline constexpr int BLE_err_ebb_failure = 37;
inline constexpr int BLE_err_fbb_cant_chamfer = 38;
inline constexpr int BLE_err_ext_psurf = 39;
inline constexpr int BLE_err_var_cvxty = 40;
inline constexpr int BLE_err_fbb_ovlp_loop = 41;
inline constexpr int BLE_err_surface_singularity = 42;
inline constexpr int BLE_err_illegal_blend = 43;
inline constexpr int BLE_err_bad_blend_other_ed = 44;
inline constexpr int BLE_err_fbb_inside_out = 45;

// Vertex types that the records store and compare (the rest belong to the
// vertex-type code): 1 a joint between convexity pieces of one edge, 23 a
// joint made by inserting a segment (and a vertex of exactly two edges).
inline constexpr int BLE_vxt_unset = -1;
inline constexpr int BLE_vxt_convexity_joint = 1;
inline constexpr int BLE_vxt_joint = 23;

// Ephemeral classes: on an edge, its visible pieces or hidden mark (30);
// on a halfedge, its blend record, and on an edge the sheet body drawn for
// its blend (32); on a vertex, its vertex blend record (33).
inline constexpr int BLE_ren_edge_data_ephemeral = 30;
inline constexpr int BLE_he_data_ephemeral = 32;
inline constexpr int BLE_vertex_blend_ephemeral = 33;

// The system attribute of blend requests, "ZEL/RADA_BLEND_V9".
inline constexpr int BLE_blend_attrib_type = 8022;
// Flag-word bit of an attribute written on an edge reached by carrying a
// blend on rather than listed by the caller.
inline constexpr int BLE_carried_flag = 0x400;

// Whether two points coincide within t: coordinate differences below 1e-18
// count as 0 and the squared differences add up to at most t squared.
inline bool BLE__coincide(vector a, vector b, double t)
{
    const vector d = MAT_snap_small_components(a - b);
    return dot(d, d) <= t * t;
}
// The length of v with coordinates below 1e-18 counted as 0.
inline double BLE__snapped_length(vector v)
{
    const vector d = MAT_snap_small_components(v);
    return std::sqrt(dot(d, d));
}

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

struct BLE_segment;
struct BLE_he_data;
struct BLE_boundary;

// A blend point, laid out as a cvec.
using BLE_cvec = cvec;

// The piece of a curve a segment covers, in its halfedge's direction.
struct BLE_bcurve {
    BLE_cvec* start;
    BLE_cvec* end;
};

// A blend request as read from an edge's attribute.
struct BLE_parameters {
    double ranges[4];
    double weights[2];
    double ribspace;
    double tolerance;
    int type;    // `BLE_type`
    int id;      // cliff edge: the cliff sign times the cliff edge's tag; else 0
    bool rib;
    int draw;    // 0: the blend code ignores the request
    int smooth;  // the flag word
};

// The record of a segment's start or end.
struct BLE_seg_end {
    HALFEDGE_s* he;
    vector pvec;
    double tol;
};

// One interval of a blend boundary.
struct BLE_interval {
    BLE_interval* next;
    BLE_interval* previous;
    BLE_boundary* owner;
    FACE_s* face;
    int type;  // `BLE_interval_type`
    double tolerance;
    BLE_cvec start;
    BLE_cvec end;
    node* other;
    cvec* xcurve_start;  // the ends on a crossing curve, or null
    cvec* xcurve_end;
    node* sheet;
    node* sheet_o;
    IFA_i* imp;
    node* imprint;
    node* start_vertex;  // the vertices met at the ends, null until settled
    node* end_vertex;
    BLE_boundary* meeting;  // the end boundary of another blend corner this end interval meets, or null
};

// A list of intervals (one of a segment's boundary blocks).
struct BLE_boundary {
    int type;  // `BLE_bound_type`
    BLE_interval* first;
    BLE_interval* last;
    BLE_segment* segment;  // the segment owning the block, or null
};

// One piece of an edge in the chain of one halfedge's record.
struct BLE_segment {
    BLE_bcurve bcurve;
    int convexity;  // `BLE_convexity_enum`
    HALFEDGE_s* face_he;
    BLE_seg_end* start;
    BLE_seg_end* end;
    int type;  // `BLE_type`
    BLE_parameters* parameters;
    int vxt;  // vertex type at the segment's end; -1 unset
    node* blend;
    node* bound;
    BLE_boundary* fbb;
    BLE_boundary* febb;
    BLE_boundary* sbb;
    BLE_boundary* ebb;
    BLE_boundary* xbb;
    double tolerance;
    BLE_segment* other;
    BLE_segment* previous;
    BLE_segment* next;
    BLE_he_data* eph;
    node* law;
    HALFEDGE_s* cliff;
    double range;         // side range when set, else null
    double vertex_blend;  // the vertex-blend value at the end vertex, else null
    LIST_s* whole_edge_hes;
    LIST_s* part_edge_hes;  // also the halfedges at whose ends the end point was recorded
};

// The blend record of one halfedge.
struct BLE_he_data {
    BLE_segment* first;
    BLE_segment* last;
    BLE_he_data* forward;
    BLE_he_data* backward;
    BLE_he_data* other;
    HALFEDGE_s* he;
    bool primary;  // the halfedge's sense is '+'
};

// A record that the blend fix fills for a tag.
struct BLE_external_record {
    int tag;
    LIST_s* first_list;
    LIST_s* second_list;
    int convexity;
    int status;
    int count;
    void* link;
    int second_tag;
};

// The vertex blend record of a vertex (ephemeral class 33).
struct BLE_vertex_blend {
    bool reversed;  // the face taking the surface is reversed against it
    node* surface;
    double tolerance;  // null when none
    vector centre;
    vector normal;
};

// One entry of the coded-node list.
struct BLE_error_entry {
    int code;  // `BLE_error_code`
    node* entity;  // the node concerned, or null
};

// ---------------------------------------------------------------------------
// Records and navigation (ble_records.cpp)
// ---------------------------------------------------------------------------

// A new segment over (start, end) with the convexity, two empty end
// records, `vxt` -1, null tolerance, range and vertex-blend value, type
// `BLE_unblended` and every other field null.
BLE_segment* BLE_create_segment(int convexity, BLE_cvec* start, BLE_cvec* end);
// A new `BLE_in_face` interval with null ends and every other field null.
BLE_interval* BLE_create_interval();
// A new empty boundary of type `BLE_no_bound`.
BLE_boundary* BLE_create_boundary();
// A new external record for the tag (convexity `BLE_cvx_unknown`, second
// tag the null integer).
BLE_external_record* BLE_create_external_record(int tag);

// The halfedge after he round its loop; when it has no `forward`, the
// halfedge reached by turning about he's end vertex.
HALFEDGE_s* BLE_next_he(HALFEDGE_s* he);
// The mirror image of `BLE_next_he`.
HALFEDGE_s* BLE_previous_he(HALFEDGE_s* he);
// `BLE_next_he` (he).other, that applied twice, and the previous halfedge of
// he.other.
HALFEDGE_s* BLE_he_across_next(HALFEDGE_s* he);
HALFEDGE_s* BLE_he_across_next_twice(HALFEDGE_s* he);
HALFEDGE_s* BLE_previous_he_of_other(HALFEDGE_s* he);
// The number of halfedges with an edge at he's vertex (0 without vertex).
int BLE_n_edges_at_he_vertex(HALFEDGE_s* he);
// The face of he's loop; null without loop.
inline FACE_s* BLE__he_face(const HALFEDGE_s* he)
{
    return he != nullptr && he->loop != nullptr ? he->loop->face : nullptr;
}
// The blend record on he, or null; none is made.
inline BLE_he_data* BLE__he_record(const HALFEDGE_s* he)
{
    return static_cast<BLE_he_data*>(DS_find_ephemeral(he, BLE_he_data_ephemeral));
}
// Whether he lies in no loop or its face has no surface.
bool BLE_he_face_has_no_surface(HALFEDGE_s* he);
// Whether the face's sense is '-'; false for a null face.
bool BLE_face_reversed(const FACE_s* face);
// The faces of the loops of the edge's `halfedge` and of its `other`.
void BLE_edge_faces(FACE_s** face_1, FACE_s** face_2, EDGE_s* edge);
// True when no wire edge meets he's vertex and at most two of the
// halfedges of its edges lie on faces without surface (or no vertex
// halfedge).
bool BLE_he_vertex_is_plain(HALFEDGE_s* he);
// The halfedge ending at the vertex that lies in the face (with no face:
// the fin off the loop of an edge at the vertex that has one face only);
// null when none.
HALFEDGE_s* BLE_vertex_he_on_face(VERTEX_s* vertex, FACE_s* face);
// Appends the pointer to the list unless it is there; its position.
int BLE_list_add_unique(LIST_s* list, const void* item);

// The blend record of he, making and attaching the records of he and its
// `other` (linked to neighbours that have records) when missing.
BLE_he_data* BLE_get_he_data(HALFEDGE_s* he);
// The record's forward (backward) neighbour, made when missing.
BLE_he_data* BLE_he_data_forward(BLE_he_data* rec);
BLE_he_data* BLE_he_data_backward(BLE_he_data* rec);
// a.forward = b, b.backward = a.
void BLE_link_he_data(BLE_he_data* a, BLE_he_data* b);
// a.other = b, b.other = a.
void BLE_pair_he_data(BLE_he_data* a, BLE_he_data* b);
// Links a and b both ways (and their partners both ways when a and b are
// records of two edges; every record keeps its own partner) and unblends
// every segment of both chains.
void BLE_join_he_data(BLE_he_data* a, BLE_he_data* b);
// The number of records round the end vertex of rec's halfedge (at_end)
// or its start vertex; records are made on the way.
int BLE_count_he_data_round_vertex(BLE_he_data* rec, bool at_end);

// Links seg into rec's chain between prev and next (either null) and its
// partner into partner_rec's chain at the mirrored place.
void BLE_insert_segment_pair(BLE_segment* seg, BLE_segment* partner, BLE_he_data* rec, BLE_he_data* partner_rec,
                             BLE_segment* prev, BLE_segment* next);
// Copies src's contents into dst (not its bcurve, convexity, range or
// other); boundary lists and end records are copied afresh, the fbb and
// febb into the blocks dst already has, so a holder of those stays valid.
void BLE_copy_segment(BLE_segment* dst, const BLE_segment* src);
// A copy of the list, its new intervals carrying all but their links (null for null).
BLE_boundary* BLE_copy_boundary(const BLE_boundary* list);
// Copies src and its partner into dst and its partner (new ones when dst is
// null); returns dst.
BLE_segment* BLE_copy_segment_pair(BLE_segment* dst, const BLE_segment* src);
// Fills seg's start (at_start) or end record; returns it.
BLE_seg_end* BLE_set_seg_end(BLE_segment* seg, HALFEDGE_s* he, vector point, double tol, bool at_start);
// Empties both end records of seg (no halfedge, point or tolerance);
// nothing for a null seg.
inline void BLE_clear_seg_ends(BLE_segment* seg)
{
    if (seg == nullptr) return;
    BLE_set_seg_end(seg, nullptr, null_vector, NULL_DOUBLE, true);
    BLE_set_seg_end(seg, nullptr, null_vector, NULL_DOUBLE, false);
}
// The face of the loop of seg.face_he; null without one.
FACE_s* BLE_seg_face(const BLE_segment* seg);
// seg's type (`BLE_cliff_edge` for an exact rolling ball with a cliff on
// either side); default_type without segment.
int BLE_seg_blend_type(int default_type, const BLE_segment* seg);
// Whether the segment blends against a cliff.
bool BLE_seg_is_cliff(const BLE_parameters* parameters, const BLE_segment* seg);
// Whether seg and its partner lie on the faces of he and he.other.
bool BLE_seg_on_he_faces(const BLE_segment* seg, HALFEDGE_s* he);
// Whether the segment's blend continues past its start (at_start) or end.
bool BLE_seg_end_continues(const BLE_segment* seg, int vertex_type, bool flag, bool at_start);
// Whether the segment's blend breaks at its start (at_start) or end.
bool BLE_seg_end_breaks(HALFEDGE_s* he, const BLE_segment* seg, int vertex_type, bool at_start);
// Relaxes the point onto seg's curve and moves all four ends of the pair
// there; false when relaxation fails or the point lies outside the segment.
bool BLE_collapse_segment_pair(BLE_segment* seg, vector point);

// ---------------------------------------------------------------------------
// Blend parameters from the edge attribute (ble_params.cpp)
// ---------------------------------------------------------------------------

// The "ZEL/RADA_BLEND_V9" definition, looked up once and cached until the
// module starts or stops, a session mark is made, or the store rolls back,
// resets or releases memory.
ATTRIB_DEF_s* BLE_blend_attdef();
// Clears the cached definition and registers its reset routine.
void BLE_reset_blend_attdef_cache();
// The memory-event callback clearing the cached definition, whatever the
// event.
void BLE_clear_attdef_cache(int event);

// Fills params from the attribute, or the defaults without one.
void BLE_read_blend_parameters(BLE_parameters* params, ATTRIBUTE_s* attrib, EDGE_s* edge);
// A new record of the edge's blend request with its two faces; null when
// the edge has none or it is `BLE_unblended`.
BLE_parameters* BLE_edge_blend_parameters(FACE_s** face_1, FACE_s** face_2, EDGE_s* edge);
// The type of the request on he's edge when drawn, else `BLE_unblended`.
int BLE_he_blend_type(HALFEDGE_s* he);
// Whether he's edge is blended (by its segments once it has any).
bool BLE_he_is_blended(HALFEDGE_s* he);
// The nine options of the request's flag word (defaults without one: then
// false).
bool BLE_read_blend_flags(bool options[9], HALFEDGE_s* he);
// Deletes the edge's blend attribute when it has one.
void BLE_remove_blend_attrib(EDGE_s* edge);
// The request of he's edge as seen from he (ranges negated on a convex
// edge) and its `BLE_fp_enum` status; builds the segment chains.
int BLE_he_blend_parameters(BLE_parameters* params, HALFEDGE_s* he);
// The same with the caller's convexity.
int BLE_he_blend_parameters_with_convexity(BLE_parameters* params, HALFEDGE_s* he, int convexity);
// seg.parameters, or a new record read for a convex or concave segment
// (not stored in it); null when none applies.
BLE_parameters* BLE_segment_parameters(BLE_segment* seg);
// The range on he's side (the second of the pair with `second`), signed by
// the face's sense; the segment's own range when set.
double BLE_he_side_range(const BLE_parameters* params, HALFEDGE_s* he, bool second, const BLE_segment* seg);
// False when the value is at most the (non-null) limit or beyond the
// modelling size.
bool BLE_check_range(double value, double limit);
// False when the ribspace is below -`RES_linear`.
bool BLE_check_ribspace(double ribspace);
// Whether the request's ranges suit the edge.
bool BLE_check_edge_ranges(const BLE_parameters* params, EDGE_s* edge);
// Writes the request onto the edges (appended to as the blend is carried
// on) and lists each edge written in `done`; 1 when all were written, 2
// when refused (edges written before a refusal keep their attributes).
int BLE_attach_blend_attribs(LIST_s* done, BLE_parameters* params, LIST_s* edges, int n, const vector* points,
                             const vector* vectors, bool carry_on);

// ---------------------------------------------------------------------------
// Vertex types at blend ends (ble_vertex.cpp)
// ---------------------------------------------------------------------------

// The vertex type (1 to 29, -1 unset) at the end of he's blend with its
// `BLE_vxe_enum` status: the type stored in the last segment is answered at
// once without any check; otherwise it is classified (`flag` passed to
// every convexity enquiry) and stored only with `BLE_vxe_ok`. A record
// missing after classification is the mild report "ephemeral not found"
// and `BLE_vxe_failure`.
int BLE__get_vx_type(int* type, HALFEDGE_s* he, bool flag);
// The classification without the cache: by how the two faces' offsets meet
// at the vertex, a vanishing variable blend, then by valence.
int BLE__find_vx_type(int* type, HALFEDGE_s* he, bool flag);
// Whether H's variable blend vanishes at its end vertex (both ranges there
// within `RES_linear`); `*status` 7 when the vertex is missing or another
// blended edge there does not vanish too, else 1.
bool BLE__zero_var_rad_end(int* status, const BLE_parameters* p0, HALFEDGE_s* H);
// The classifiers by valence (two, three, four, one or many edges); p0 is
// H's request, `blended` whether H's edge is blended. The three- and
// four-edge ones write the matching types into the neighbours' last
// segments; at three edges the unequal meetings (27, 28) clear the end
// records the neighbouring blends no longer reach.
int BLE__vx_type_two_edges(int* type, const BLE_parameters* p0, HALFEDGE_s* H, bool blended, bool flag);
int BLE__vx_type_three_edges(int* type, const BLE_parameters* p0, HALFEDGE_s* H, bool blended, bool flag);
int BLE__vx_type_four_edges(int* type, const BLE_parameters* p0, HALFEDGE_s* H, bool blended, bool flag);
int BLE__vx_type_many_edges(int* type, const BLE_parameters* p0, HALFEDGE_s* H, bool blended, bool flag);
// The order of the three ranges |r(p0, H, 0)|, |r(p1, H1, 0)|, |r(p2, H2, 0)|:
// 0 H's the smallest; 1 H's equal to H2's, both below H1's; 2 H's equal to
// H1's, both below H2's; 3 H's above the other two, which agree; 4 any
// other order.
int BLE__odd_range_of_three(HALFEDGE_s* H, const BLE_parameters* p0, HALFEDGE_s* H1, const BLE_parameters* p1,
                            HALFEDGE_s* H2, const BLE_parameters* p2);
// Blends of alternating convexity round H's vertex: 27 when H's parity has
// the larger radius (or the flatter openings, or the smaller rank sum, or
// H is convex), else 28; status 7 when the radii of one parity differ.
int BLE__vx_type_alternating(int* type, HALFEDGE_s* H, bool flag);
// Whether he may take the convexity: convex or concave, and its blend
// request under that convexity is neither illegal nor a failure.
bool BLE__convexity_acceptable(HALFEDGE_s* he, int convexity);
// The cliff halfedge of a cliff blend's segment (or its partner's), else
// the one the request's signed id names on the face of he (id positive) or
// of he.other (negative, `on_other` set), then stored in the segment or its
// partner; false when none is known.
bool BLE_find_seg_cliff(HALFEDGE_s** cliff, bool* on_other, const BLE_parameters* params, HALFEDGE_s* he,
                        BLE_segment* seg);

// ---------------------------------------------------------------------------
// Checks of blend requests at vertices (ble_vertex_checks.cpp)
// ---------------------------------------------------------------------------

// One entry of the caller's vertex-blend list: a halfedge and the value the
// blend of its vertex takes.
struct BLE_vertex_blend_entry {
    HALFEDGE_s* he;
    double value;
};

// The options of the blend fix, made by its caller and only read.
struct BLE_fix_options {
    int n_vertex_blends;
    BLE_vertex_blend_entry* vertex_blends;
    const unsigned char* flags;  // five yes/no bytes, given their meaning by the face check
    unsigned char vertex_origins;  // a blend face ending at a suitable vertex takes the vertex as origin
    unsigned char transfer_loops;  // loops are transferred between faces after erasing
};

// Whether H's end vertex allows the blend P of H's edge, with the blends of
// the other edges there: 1 it does, 2 it does not, 3 failure; a refusal or
// failure records its code in the coded-node list.
int check_blend_end_vertex(HALFEDGE_s* H, const BLE_parameters* P);
// Whether the caller's vertex-blend entries can be honoured at H's vertex
// (every edge there a rolling-ball or variable blend, three edges at
// least, a value not below -`RES_linear`); an entry at the vertex sets the
// vertex type 29 in H's last segment, and one naming H stores its value
// there. A refused entry records code 47 with the vertex (none without a
// halfedge).
bool check_vertex_blend_entries(HALFEDGE_s* H, const BLE_fix_options* options);
// 1 when the request of he's edge is readable; else 3, recording code 44
// with the edge for a faulty request, code 0 otherwise.
int check_other_edge_blend(HALFEDGE_s* he);
// Whether a and b match within `RES_linear` (modes 0 and 1 by magnitude,
// mode 4 signed, any other mode always); a mismatch records (code, n).
bool check_ranges_match(double a, double b, int mode, int code, node* n);
// Whether two blend types may meet: a chamfer or cliff-edge blend only with
// its own type; a mismatch records (code, n). The third argument is not
// read.
bool check_types_match(int type_a, int type_b, int unused, int code, node* n);

// ---------------------------------------------------------------------------
// Convexity and segment chains (ble_edge.cpp)
// ---------------------------------------------------------------------------

// The convexity of he's edge: its last segment's, or built.
int BLE_get_he_convexity(HALFEDGE_s* he, bool flag);
// Builds the chains of he and he.other; the last segment's convexity, or
// `BLE_cvx_unknown` when the build failed.
int BLE_build_he_segments(HALFEDGE_s* he, bool flag);
// The `BLE_convexity_enum` of a convexity code of `QCS_convexity`.
int BLE_convexity_of_qcs_code(int code);
// Whether he's segments differ in convexity; a mild report and false when
// he has none.
bool BLE__variable_convexity(HALFEDGE_s* he);
// The ends of he's blend boundary (copies): from its first and last segments,
// else from the halfedge's own curve; false (and null cvecs) when there are
// none, a segment's boundary curve not being made yet among them.
bool BLE_he_bcurve_ends(BLE_cvec* start, BLE_cvec* end, HALFEDGE_s* he);
// The convexity of a tangent edge from the normal curvatures (points and
// angle may be null).
int BLE_tangent_edge_convexity(HALFEDGE_s* he, const vector* start_point, const vector* end_point,
                               double angle);
// The signed radius of he's face's surface; false (radius null) for a
// surface without one.
bool BLE_he_face_radius(double* radius, HALFEDGE_s* he);
// The radius of he.other's face as seen from he; null without one.
double BLE_he_other_face_radius(HALFEDGE_s* he);
// 0 none, 1 the first segment, 2 its partner, 3 both: the blend range
// exceeds the face radius.
int BLE_range_exceeds_face_radius(BLE_he_data* rec);
// How the two faces meet at the end of he.
int BLE_he_end_class(HALFEDGE_s* he);
// 1, 2 or 8: how the offset faces meet at the end of he.
int BLE_he_end_offsets_class(HALFEDGE_s* he, svec* svecs);
// Whether the direction runs forward along the curve at both points.
bool BLE_direction_along_curve(const cvec* cvec_1, const cvec* cvec_2, vector direction, bool flag);

// ---------------------------------------------------------------------------
// Cubic curves through placed points (ble_curve_through_points.cpp)
// ---------------------------------------------------------------------------

// A new temporary cubic "B_CURVE" in Bezier form through the n points at
// the n parameters, each coordinate's slope chosen so that it does not
// overshoot its neighbours; `closed` closes the last point onto the first
// (periodic and closed), the flat flags ask for zero end derivatives of an
// open curve. Null, with nothing made, when n < 2, a parameter or a
// coordinate is not finite or the parameters do not increase strictly;
// null when the curve maker fails. Work memory is freed on every path.
node* BLE_curve_through_points(int n, const vector* points, const double* parms, bool closed, bool flat_start,
                               bool flat_end);
// `BLE_curve_through_points` through the points of list B (triples x, y,
// z) at the parameters that the points of list A have on the reference
// curve; closed when `first` and `last` coincide within `RES_linear`.
// Null when a list A point is off the curve.
node* curve_through_list_points(LIST_s* list_a, LIST_s* list_b, vector first, vector last, node* curve,
                                bool flat_start, bool flat_end);

// Test seam: the curve maker that `BLE_curve_through_points` calls in
// place of `CNS_b_curve` (null: `CNS_b_curve`).
using BLE_b_curve_maker_fn = int (*)(B_CURVE_s** out, int degree, int n_vertices, const double* vertices, int n_knots,
                                     const double* knots, const int* multiplicities, bool periodic, bool closed);
void BLE__set_b_curve_maker_seam(BLE_b_curve_maker_fn fn);

// ---------------------------------------------------------------------------
// Three surfaces and surface pairs (ble_three_surfaces.cpp)
// ---------------------------------------------------------------------------

// Moves P onto the common point of the three surfaces: 0 moved (also when
// the relaxation failed but P lies on all three: a warning, P unchanged), 1
// failure, 2 the relaxation's own failure code 5. A tangential meeting is
// solved by intersecting the surfaces pairwise when `tangent_fall_back` is
// set. P changes only on 0; the halfedge is not read.
int BLE__relax_to_3_sf(vector* P, node* surface_1, node* surface_2, node* surface_3, HALFEDGE_s* he,
                       bool tangent_fall_back);
// The point near X1 where the three surfaces of a tangential relaxation
// meet: the best-placed pair intersected within a box about X1's point and
// the curves cut with the third surface; the nearest cut point to X1's
// point. False with P the null vector when none is found.
bool BLE_three_surface_tangent_point(vector* P, svec* X1, svec* X2, svec* X3);

// The record of `BLE_unit_distance_gradient`.
struct BLE_distance_gradient {
    vector gradient;  // out
    vector point;
    node* surface;
};
// 1 with the unit gradient of the surface's distance function at the
// point written, 2 when the distance cannot be evaluated.
int BLE_unit_distance_gradient(BLE_distance_gradient* data);
// A point of the intersection of surfaces A and B between the common
// points (A1, B1) and (A2, B2), into A and B; false when none is found.
bool BLE_mid_point_on_two_surfaces(svec* A, svec* B, const svec* A1, const svec* B1, const svec* A2, const svec* B2);
// `out` = S1's surface at (S1's u, mean of S1's and S2's v); whether that
// point lies on T's surface (its svec there into `coincident`). S1 and S2
// gain their parameters.
bool BLE_mid_v_point_on_surface(svec* out, svec* coincident, svec* S1, svec* S2, svec* T);

// Test seam: the routine called in place of `REL_to_three_surfaces` (null:
// `REL_to_three_surfaces`).
using BLE_relax_3_sf_fn = bool (*)(svec* first, svec* second, svec* third, int* status,
                                   const REL_su_est_s* estimates, int flag);
void BLE__set_relax_3_sf_seam(BLE_relax_3_sf_fn fn);

// ---------------------------------------------------------------------------
// Convexity services at blend ends (ble_convexity.cpp)
// ---------------------------------------------------------------------------

// Whether A on SA and B on SB, within t of each other, are the contact
// points of one ball: the centres A + rA nA and B + rB nB lie at their radii
// from the other surface within t and closer than a tenth of |rA| to each
// other (strictly: a zero radius never passes). A failed normal is a mild
// report and false.
bool circle_test(vector A, vector B, node* SA, node* SB, double rA, double rB, double t);
// The distance within which two end points count as one: twice h's edge
// tolerance (0 without h), raised to a variable-radius neighbour's request
// tolerance on a side whose face is not a plane.
double BLE_convexity_tolerance(HALFEDGE_s* h, HALFEDGE_s* own_side, HALFEDGE_s* across);
// Whether the two halfedges' blends (equal ranges) meet at their ends E and
// F as the contact points of one rolling ball on both neighbours.
bool BLE_he_pair_circle_test(HALFEDGE_s* const halfedges[2], HALFEDGE_s* const neighbours[2], const vector E[2],
                             const vector F[2], const BLE_parameters parameters[2]);
// The convexity of h's edge at X: `BLE_convex` or `BLE_concave` where the
// faces are found there (tangent readings only when `strict`), else d.
int BLE_convexity_at_point(int d, vector X, HALFEDGE_s* h, bool strict);
// Whether the blend-boundary tangents at the ends of A and B, at one
// vertex, are parallel: the same-sense flag for equal directions, its
// negation for opposite ones; false at different vertices or when the
// cross product of the unit tangents, times 1000 (10 |size| for a size
// between `RES_linear` and 100), exceeds `RES_linear`.
bool BLE_he_tangents_parallel(HALFEDGE_s* A, HALFEDGE_s* B, double size, bool same_sense);
// Its test on two tangents.
bool BLE__tangents_parallel(vector TA, vector TB, double size, bool same_sense);
// Splits h's last segment pair at the middle of its boundary piece, the new
// pair (of the convexity given) last of h's chain and first of its
// partner's; false when the middle or the partner's point is not found.
bool BLE_split_last_segment(HALFEDGE_s* he, int convexity);

// ---------------------------------------------------------------------------
// Tolerances at blend ends (ble_end_tolerances.cpp)
// ---------------------------------------------------------------------------

// The tolerance of h's blend: its edge's (0.0 when exact) when unblended,
// else its last segment's when that segment pair has a blend surface and
// the tolerance is set, else 0.0.
double BLE_he_blend_tolerance(HALFEDGE_s* h);
// The tolerances at a segment's start and end: each the edge tolerance of
// the halfedge there (0.0 when exact), or its own value (null as 0.0)
// without one, raised to the segment's tolerance. `he` is not read.
void BLE_end_tolerances(double* ts, double* te, HALFEDGE_s* he, const BLE_segment* seg, HALFEDGE_s* start_he,
                        HALFEDGE_s* end_he);
// t0 from the vertex blend record of a vertex p, or the blend tolerance of a
// blended halfedge p, raised to a blended q's; t1 = a (else r's blend
// tolerance, else 0) and t2 = b (else s's), neither below t0.
void BLE_end_point_tolerances(double* t0, double* t1, double* t2, node* p, HALFEDGE_s* q, HALFEDGE_s* r,
                              HALFEDGE_s* s, double a, double b);
// One tolerance per halfedge round h's vertex (from h, turning with next
// then other) into `out`: its last segment's tolerance (or the default from
// the blend requests round the vertex), limited by an eighth of the
// smallest point spacing of its own row of `points_per_row` points and of
// its two neighbours' rows. The work buffer holds at least one entry per
// halfedge and per row, whatever `buffer_length` says; a halfedge without a
// row is limited by none.
void BLE_vertex_edge_tolerances(double* out, HALFEDGE_s* h, int points_per_row, int buffer_length,
                                const vector* rows, int n_rows);

// ---------------------------------------------------------------------------
// Halfedge convexity at a blend end (ble_halfedge_convexity.cpp) and from
// directions at the vertex (ble_rubber_convexity.cpp)
// ---------------------------------------------------------------------------

// The convexity of h's edge at h's end vertex (a `BLE_convexity_enum`),
// given the neighbour across (before h.other in its loop) and on h's own
// side (after h), their segments meeting this end and their edges' blend
// requests (each may be null). `*status`: 1 the end is tangent or behaves
// as tangent, 3 the convexity stands, 2 a rubber edge turning back. A null
// `end_point` means not known. Unless `keep` is set, end points found are
// recorded in the neighbour segments, and the last segment pair is split
// where the convexity at the end differs from the edge's own. An
// unclassifiable convexity is a mild report, returned with status 3.
int BLE__halfedge_convexity(int* status, HALFEDGE_s* h, HALFEDGE_s* across, BLE_segment* across_seg,
                            HALFEDGE_s* own, BLE_segment* own_seg, const BLE_parameters* across_params,
                            const BLE_parameters* own_params, bool keep, vector end_point);
// The convexity of a rubber edge from the neighbouring blend boundary at the
// vertex against the normal of the face that has a surface: true with
// `BLE_convex`, `BLE_concave`, or `BLE_tangent` with status 1 (the next
// boundary carries on) or 2 (it turns back); false (convexity
// `BLE_cvx_rubber`, status 3) with a mild report when a tangent or the
// normal is not found.
bool BLE__get_rubber_convexity(int* convexity, int* status, HALFEDGE_s* h);
// The convexity of a rubber edge whose neighbouring boundary runs tangent
// to the face: from the boundary's curvature against the face's normal
// curvature (swapped with `swap`); `BLE_cvx_unknown` when they agree or,
// after a mild report, when a quantity is not found.
int BLE__tangent_rubber_convexity(HALFEDGE_s* h, bool swap);
// Whether the corner from h's blend boundary into the next halfedge's turns
// convexly (`BLE_convex`) or concavely about the face normal, within the
// vertex tolerance (the session precision without one); `BLE_tangent`
// otherwise and, after a mild report, when a tangent or normal fails.
int BLE__vertex_convexity(HALFEDGE_s* h);

// ---------------------------------------------------------------------------
// Blend end points and bounds (ble_end_points.cpp)
// ---------------------------------------------------------------------------

// Where the neighbour n's blend (segment S, or null) cuts h's blend
// boundary, at S's start (`at_start`) or end: the point of S's end record
// when that names h, else the meeting of h's boundary with the neighbour's
// blend bound. With `record` the point is written into that end record
// (with h and h's edge tolerance) and, for a lone hit on a blend that is
// not variable, h is appended to S's end list. False (P null) when h's edge
// is blended, n has no plain blend request or no point is found.
bool BLE_he_end_point(vector* P, HALFEDGE_s* n, BLE_segment* S, HALFEDGE_s* h, bool at_start, bool record);
// The blend-bound surface of n's blend on the side of `side` (on S's face
// with a segment): the bound of n's first or last segment for a cliff-edge
// blend, else the bound of a rolling-ball blend made between the two faces'
// surfaces (a variable blend held by a cliff gets a blended edge along the
// cliff on that side). Null when a cliff's cutting surface is not found.
node* BLE_he_blend_bound(BLE_parameters parameters, HALFEDGE_s* n, bool side, BLE_segment* S);
// A "BLENDED_EDGE" between the two surfaces with the two ranges (each
// negated when asked), without spine or limits, made with `owner` as its
// node kind, and its two bound surfaces: bound 1 of the blend on surface 1
// against surface 2, bound 2 the other way. Returns bound 2 (null when it
// cannot be made).
// The tolerance of he's edge as end records hold it: 0.0 for an exact edge
// (and without a halfedge or edge).
double BLE__edge_tolerance_or_zero(const HALFEDGE_s* he);
// The tolerance of he's edge in distance tests: half the session linear
// precision for an exact edge.
double BLE__edge_test_tolerance(const HALFEDGE_s* he);
node* BLE_make_rb_blend_and_bounds(node** bound_1, node** bound_2, node* surface_1, node* surface_2, double range_1,
                                   double range_2, bool negate_1, bool negate_2, int owner);
// The bound surface of a segment (making its blended edge when neither it
// nor its partner has one): 1 found, 2 still none after the blend was
// made, 3 the blend could not be made (bound null).
int BLE_get_seg_bound(node** bound, HALFEDGE_s* he, BLE_segment* seg);
