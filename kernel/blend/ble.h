// BLE: the data layer of blending. A blend request lives on an edge as a
// "ZEL/RADA_BLEND_V9" attribute; every halfedge the blend code looks at
// gets a blend record (`BLE_he_data`, ephemeral class 32) holding a chain of
// segments paired with the chain of its `other`; the drawing data of
// blended edges is read by the box code while faceting.
//
// Records are temporary blocks of the current frame, never logged; the
// class-32 ephemeral is the only link from the model to them.
#pragma once

#include "kernel/base/err.h"
#include "kernel/data/ds.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/vec.h"

#include <cmath>
#include <vector>

struct ren_cvec;
struct bounded_curve;
struct IFA_i;
struct REL_su_est_s;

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
// Whether the face's sense is '-'.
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
// module starts or stops, or the store rolls back or resets.
ATTRIB_DEF_s* BLE_blend_attdef();
// Clears the cached definition and registers its reset routine.
void BLE_reset_blend_attdef_cache();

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

// ---------------------------------------------------------------------------
// Cross curves and help points at blend ends (ble_end_utils.cpp)
// ---------------------------------------------------------------------------

// The cross curve of a blend at P on F1's surface, between ranges r1 (F1's
// side) and r2 (signed): with `find`, the point Q on F2's side into `*Q`
// (else the caller's Q is used); with `make`, the ball's "CIRCLE" (centre
// P + r1 N, radius |r1|, normal reversed with `flip`) or, for a chamfer, a
// "LINE" from Q towards P (from P towards Q with `flip`) into `*C`. Cliff
// curves (or null) hold the blend on their side. False when the ball or Q
// is not found; Q is then the null vector when it was to be found.
bool BLE_make_cross_curve(node** C, vector* Q, FACE_s* F1, FACE_s* F2, vector P, bool flip, bool make, double r1,
                          double r2, bool chamfer, bool find, node* cliff1, node* cliff2);
// The cross curve of segment S of h at P: a parameter line of the blend
// surface for a B-surface or cliff blend (far end at the opposite side of
// the parameter range), else `BLE_make_cross_curve` between S's and its
// partner's faces. A null tolerance uses the segment's.
bool BLE_seg_cross_curve(node** C, vector* Q, HALFEDGE_s* h, BLE_segment* S, vector P, BLE_parameters parameters,
                         bool side, bool make, bool find, double tolerance);
// The curve along which segment S's cliff blend leaves its face; null when S
// has no cliff, and (after a mild report) for a null segment or a cliff on
// both sides.
node* BLE__ed_cliff_curve(BLE_segment* S);
// A help point near the end of a blend boundary: from the vertex between p
// and q (or the middle of the halfedges between them, or the given cvec)
// into p's face by a multiple of |x|. Written to `*out` and returned; a
// face normal that cannot be found is a warning and counts as zero.
vector BLE__boundary_help(vector* out, HALFEDGE_s* p, HALFEDGE_s* q, double x, const cvec* given);
// A help point at the end of S's blend relaxed onto the plane bisecting
// the boundaries' ends and the surfaces SA and SB: `BLE_fbb_ok` with
// `*out` written, else `BLE_fbb_parm_failure` (the relaxation's result 2)
// or `BLE_fbb_numerical`.
int BLE_relaxed_end_point(vector* out, BLE_parameters parameters, HALFEDGE_s* p, BLE_segment* S, HALFEDGE_s* q,
                          node* SB, node* SA, bool from_p_side);

// ---------------------------------------------------------------------------
// Relaxing blend points onto two surfaces (ble_relax_two_surfaces.cpp)
// ---------------------------------------------------------------------------

// Moves P within t onto the intersection of s1 and s2 (a terminator within
// t first, which sets `moved`), or with `onto_curve` onto the curve; true
// when P is left on both surfaces (on the curve). A null or tiny t, or a
// curve given without `onto_curve`, answers true with P unchanged. A point
// beyond the cross-section of the one blended edge among the surfaces is
// corrected onto its bound.
bool BLE_relax_to_2_sf(vector* P, bool* moved, double t, node* s1, node* s2, node* curve, bool onto_curve);
// Whether the point of X, on a blended edge, lies beyond its cross-section
// (v beyond 0 or 1 by more than the angular precision): a new temporary
// "BLEND_BOUND" on that side in `*bound` (the caller deletes it) and the
// supporting surface there in `*support`.
bool BLE_bound_beyond_blend(BLEND_BOUND_s** bound, node** support, svec* X);

// ---------------------------------------------------------------------------
// A bounded curve meeting a surface or a curve (ble_bcurve_meet.cpp)
// ---------------------------------------------------------------------------

// Where the piece (cs, ce) meets the surface near the reference end (`cs`
// when `from_start`, else `ce`), within tolerance t: 1 with P written, 2
// not found. A blend bound or blended edge confines the search to its
// spine's box grown by the mean range; `force` searches even when the
// surface's box test says no; a hit within twice the vertex's tolerance
// of V is passed over; the end code refuses hits of kind 1 (code 1) or 4
// (code 2), swapped when searching from the end. `single` is set only when
// exactly one acceptable hit remained. The halfedge is not read.
int BLE_bcurve_meet_surface(vector* P, bool* single, cvec* cs, cvec* ce, node* S, HALFEDGE_s* he, bool from_start,
                            double t, bool force, VERTEX_s* V, int code);
// `BLE_bcurve_meet_surface`'s work, within the given box.
int BLE_bcurve_surface_hit(vector* P, bool* single, cvec* cs, cvec* ce, node* S, box region, double t,
                           bool from_start, bool force, VERTEX_s* V, int code);
// Whether the hit is acceptable for the end code and, on a spined blend
// bound, lies on its blend; P = the hit's point, the null vector when
// refused.
bool BLE_accept_bound_hit(vector* P, cvec* H, node* S, double t, int kind, int code);
// Where the pieces A (a1, a2) and B (b1, b2) meet on the surface (or null),
// within t: 1 with P (on A) written, 2 not found. Of several meetings the
// first along B (`b_from_start`) or the last; with `check` the one nearest
// the reference Z when the first along A (`a_from_start`) differs, and Z
// itself when the pieces do not meet but both pass within t of it.
// `single` is set only for a lone meeting.
int BLE_bcurve_meet_bcurve(vector* P, bool* single, cvec* a1, cvec* a2, cvec* b1, cvec* b2, node* surface, double t,
                           bool b_from_start, bool check, bool a_from_start, vector Z);

// Test seam: the routine called in place of `QCU_cvecs_order_on_b_curve`
// (null: `QCU_cvecs_order_on_b_curve`).
using BLE_order_on_b_curve_fn = int (*)(int* out_count, int* order, cvec* start, cvec* end, cvec** cvecs, int count);
void BLE__set_order_on_b_curve_seam(BLE_order_on_b_curve_fn fn);

// ---------------------------------------------------------------------------
// Imprint utilities (ble_imprint_utils.cpp): model changes of the imprint.
// Severe reports unwind; "Imprint error" carries the code the blend fix
// catches.
// ---------------------------------------------------------------------------

// The halfedges of the loop from its first, once round (bounded; a
// missing `forward` ends the walk).
std::vector<HALFEDGE_s*> BLE__loop_halfedges(LOOP_s* loop);

// The code of an imprint failure that the blend fix catches.
inline constexpr int BLE_imprint_failure_code = 151;

// The smallest sphere covering the spheres of the two vertices (each its
// tolerance, half the session precision when exact, about its point): V1's
// point and the larger radius when the points coincide, a sphere holding
// the other unchanged.
void merged_vertex_sphere(vector* centre, double* radius, VERTEX_s* v1, VERTEX_s* v2);
// Removes H's edge by the shape round H, keeping one vertex at the merged
// sphere's centre (with its radius when either vertex was tolerant): 1 the
// edge removed, 2 a face removed with it, 3 the kept vertex could not take
// its point or tolerance.
int BLE__remove_he_edge(HALFEDGE_s* H);
// Fits the edge's curve (and a tolerant edge's halfedge curves) to the
// vertex's point; "can't alter vertex geometry" (severe) when an exact edge's
// curve does not pass near it.
void BLE__trim_edge_to_vertex(EDGE_s* edge, VERTEX_s* vertex);
// Moves H's vertex to P and refits the edge after H, giving it a fresh curve
// when the refitted one fails the geometry check; true ("Failed to attach
// curve to edge" is severe).
bool BLE__move_vertex_geom(HALFEDGE_s* H, vector P);
// Gives the edge the curve of the piece (first, second), a copy when
// reversed or owned elsewhere, trimmed when the edge has a tolerant vertex;
// whether attaching succeeded.
bool attach_cvec_curve(EDGE_s* edge, const cvec* first, const cvec* second, bool reverse);
// Gives the face the surface: 1 when it carries it afterwards (also when it
// did already), 0 when the ring edge between the two is not redundant under
// the mode (the face unchanged). Inverted with `invert`; the intersection
// curves of the face's edges follow with `update_curves`.
int BLE__replace_face_surf(FACE_s* face, node* surface, bool invert, bool redundancy_mode, bool update_curves);
// The intersection curves of the face's edges (but the ring's) on the old
// surface, or on a blend bound of it, move onto the new surface.
void replace_surf_in_curves(FACE_s* face, node* old_surface, node* surface, const HALFEDGE_s* ring);
// Imprints the interval as an edge of the face between the start and end
// halfedges (either may be null), the direction flag choosing its sense;
// the result of attaching its curve (1 for a `BLE_pnt_face_ext` interval,
// which gets none). `*new_region` the new halfedge after a split of a loop
// or face. Halfedges in different faces raise "Imprint error" (code 151).
int BLE__imp_interval(HALFEDGE_s** new_region, FACE_s* face, BLE_interval* interval, HALFEDGE_s* sibling,
                      HALFEDGE_s* start, HALFEDGE_s* end, bool direction);
// The halfedge pair of a join: its result halfedge.
struct BLE_he_pair {
    HALFEDGE_s* result;
};
// Joins the result halfedge and `*second` at one vertex moved to P (the
// edge between them made and collapsed), then resettles the loops; a join
// already made moves the pair on instead.
void join_hes(BLE_he_pair* pair, HALFEDGE_s** second, vector P, bool direction);
// Moves the loops of K's face that lie outside it to the face of K's other;
// 0 when a loop could not be classified.
int resettle_loops(HALFEDGE_s* K);
// An isolated vertex at each singular point of the surface of K's face
// inside it; true.
bool add_singular_vertices(HALFEDGE_s* K);

// The halfedges between which an interval's edge runs (ble_imprint_utils.cpp).
// Every link of the records and topology they follow is checked and every
// turn round a vertex bounded: a broken record raises "imprint failure"
// (class 1, code 151), as does a required search that finds nothing.

// The halfedge of the edge the face intersection interval's imprint made
// (by its result sense); null for a point interval, and null after a
// class-4 report when the result is not an edge.
HALFEDGE_s* BLE__old_halfedge(IFA_i* interval);
// Turning about H's end vertex and crossing blended edges: the halfedge
// where the turn comes back to its marker or to H (null when a halfedge
// is missing).
HALFEDGE_s* last_blend_crossing(HALFEDGE_s* H);
// The halfedge at the interval's start (side 0) or end (side 1) vertex on a
// face carrying the interval's face's surface; of two at a three-edge
// vertex the later round for a start, the earlier for an end; null at a
// vertex of another number of edges with two.
HALFEDGE_s* he_at_interval_vertex(BLE_interval* interval, int side);
// Walks H's loop (forward or backward) for the halfedge whose vertex
// (vertex mode) or bounded curve holds Q within T (or `RES_linear`),
// splitting its edge there in curve mode with `split`; the `other` of the
// halfedge found, never H's; null when the walk comes back to H.
HALFEDGE_s* find_he_round_loop(HALFEDGE_s* H, bool forward, vector Q, double T, bool vertex_mode, bool split);
// The interval next to (or before) B among the record's boundaries, crossing
// to the adjacent boundary at a boundary's end; `*boundary` and `*segment`
// (a given segment skips the search) left at the answer's.
BLE_interval* adjacent_interval(BLE_boundary** boundary, BLE_segment** segment, BLE_he_data* record,
                                BLE_interval* B, bool by_identity, bool next);
// The halfedge after which (before which) the edge of interval B starts
// (ends), H the halfedge of B's blend, P the start halfedge found; null when
// none, "imprint failure" (severe) when `required`. A non-required search
// may join two vertices that neighbouring imprints left apart, recording
// the shared vertex in both intervals.
HALFEDGE_s* BLE__prev_he(HALFEDGE_s* H, BLE_interval* B, bool required);
HALFEDGE_s* BLE__next_he(HALFEDGE_s* H, BLE_interval* B, HALFEDGE_s* P, bool required);

// ---------------------------------------------------------------------------
// Direct imprint of a face's intersection intervals (ble_direct_imprint.cpp)
// ---------------------------------------------------------------------------

// Imprints every interval chained to the face's `IFA_face` into the body by
// the imprint steps, in one go: 0 done (`*faces` the list of faces the face
// became, handed to the caller) or nothing to do (`*faces` null), 2 the
// face was imprinted before, 3 an imprint step failed (its work freed,
// model changes kept). `mode` is the steps' copy mode, `reverse` their fin
// side; the steps add to `kept_edges` the edges they leave to the caller,
// and edges at imprinted vertices go onto `touched_edges` (either list may
// be null). The record is flagged and detached on success.
int BLE_direct_imprint(LIST_s** faces, FACE_s* face, int mode, unsigned char reverse, LIST_s* kept_edges,
                       LIST_s* touched_edges);
// Removes from the body's vertices their imprinted ends (class 75) and
// paired-vertex lists (class 108), and from its edges and every shell's
// their `IFA_edge` records (class 25) with their lists.
void BLE_direct_imprint_clear(BODY_s* body);

// ---------------------------------------------------------------------------
// The coded-node list (ble_errors.cpp)
// ---------------------------------------------------------------------------

// Starts a new empty list of (code, node) entries and returns it.
LIST_s* BLE_reset_error_list();
// Appends one entry to the current list; its new length.
int BLE_add_coded_node(int code, node* n);
// The current list (null before the first reset).
LIST_s* BLE_error_list();
// Forgets the current list and the cached attribute definition; the
// module start and stop call it.
void BLE__reset_module_state();

// ---------------------------------------------------------------------------
// Drawing data of blended edges (ble_draw.cpp)
// ---------------------------------------------------------------------------

// One piece of line drawn for a blended edge: a visible piece of the edge
// ('E') or a piece of a blend boundary ('b'), from `start` to `end` on the
// polyline of its rendering curve.
struct BLE_ren_curve_item {
    BLE_ren_curve_item* next;
    char letter;
    ren_cvec* start;
    ren_cvec* end;
};

// A visible piece of an edge.
struct BLE_ren_piece {
    BLE_cvec start;
    BLE_cvec end;
    BLE_ren_piece* next;
};

// The drawing data of an edge (ephemeral class 30).
struct BLE_ren_edge_data {
    bool hidden;  // draw nothing of the edge
    BLE_ren_piece* first;
};

// Kind letters of curve items.
inline constexpr char BLE_ren_edge_letter = 'E';
inline constexpr char BLE_ren_boundary_letter = 'b';

// The blend drawing of the edge: true with the drawing entity to box
// (`*drawing`) or the list of items (`*items`) when the edge has drawing
// data; false with both null when it has none (also when a blended edge's
// boundary blocks are missing).
bool BLE_ren_edge_pieces(node** drawing, BLE_ren_curve_item** items, EDGE_s* edge);
// Pushes an item for the curve piece from start to end at the head of the
// list.
void BLE_ren_add_piece(BLE_ren_curve_item** items, const BLE_cvec* start, const BLE_cvec* end, char letter);
// Pushes a 'b' item for each interval from `first` on that is not a point
// interval.
void BLE__draw_intervals(BLE_ren_curve_item** items, const BLE_interval* first);
// The module list of sheet bodies made for drawing: made empty, and at the
// close merged into its first body, which is deleted, and freed.
LIST_s* BLE_ren_open();
void BLE_ren_close();
LIST_s* BLE_ren_bodies();
// Marks he's edge hidden unless it has drawing data already.
void BLE_ren_hide_edge(HALFEDGE_s* he);
// Keeps the visible part of he's edge up to the point (from it, for the
// edge's other halfedge); false, with no drawing data left from this call,
// when the edge's ends or the point on its curve cannot be found.
bool clip_halfedge(HALFEDGE_s* he, vector point);
// Attaches the hatching attribute ("ZEL/RADA_HATCHING") for the face's
// surface kind; a spacing within `RES_linear` becomes the smaller of the
// edge's blend ranges 1 and 4.
void BLE_ren_hatch_face(FACE_s* face, double spacing, EDGE_s* edge);
// Whether the sheet of the segment is still to be made, and the sheet body
// made for it (the face pair and face lists may be null; with the drawing
// flag the drawing behaviour); null on failure. Built with the sheet code.
bool BLE__not_processed(HALFEDGE_s* he, BLE_segment* seg);
BODY_s* BLE__make_sheet(LIST_s* pairs, LIST_s* faces, EDGE_s* edge, BLE_segment* seg, bool always_curves,
                        bool drawing);
// Clips the neighbouring edges of the edge's blend back to where its
// boundary blocks meet them and hides the edges it swallows: true when the
// blocks are in order and every clip was made.
bool BLE_ren_clip_neighbours(EDGE_s* edge);
// One sheet body for the segments of the edge's blend still to be made,
// its surfaced faces hatched (a sheet without such a face is taken apart);
// null when none is kept.
BODY_s* BLE_ren_make_sheets(EDGE_s* edge, double spacing);
// Prepares the edge for drawing as if blended: true when it may be drawn
// (also when it has no request); the sheet body made goes on the module
// list and onto the edge (class 32). Error 152 while sheets are made gives
// false; any other error is signalled again.
bool BLE_ren_pre_process(EDGE_s* edge, int mode, double a, double b);

// Registers the escapes of the blending enumerations and records
// (ble_printers.cpp), in the order of the module start: "BLE_error_code",
// "BLE_type", "BLE_x_type", "BLE_interval_type", "BLE_bound_type",
// "BLE_face_type", "BLE_aff_enum", "BLE_convexity_enum", "BLE_fbb_enum",
// "BLE_sbb_enum", "BLE_ebb_enum", "BLE_febb_enum", "BLE_vxe_enum",
// "BLE_fp_enum", "BLE_create_enum", "BLE_he_position", "BLE_entry",
// "BLE_sp_dir", then the records "BLE_cvec", "BLE_parameters", "BLE_x_pnt",
// "BLE_interval", "BLE_boundary", "BLE_segment", "BLE_he_data".
void BLE_register_printers();

// ---------------------------------------------------------------------------
// Names that other parts of the blending code use for these operations
// ---------------------------------------------------------------------------

inline HALFEDGE_s* BLE_he_at_vertex_in_face(VERTEX_s* vertex, FACE_s* face)
{
    return BLE_vertex_he_on_face(vertex, face);
}
inline bool BLE_vertex_is_regular(HALFEDGE_s* he) { return BLE_he_vertex_is_plain(he); }
inline int BLE_add_unique(LIST_s* list, const void* item) { return BLE_list_add_unique(list, item); }
inline int BLE_drawn_blend_type(HALFEDGE_s* he) { return BLE_he_blend_type(he); }
inline void BLE_delete_blend_attrib(EDGE_s* edge) { BLE_remove_blend_attrib(edge); }
inline int BLE_set_edge_blends(LIST_s* done, BLE_parameters* params, LIST_s* edges, int n, const vector* points,
                               const vector* vectors, bool carry_on)
{
    return BLE_attach_blend_attribs(done, params, edges, n, points, vectors, carry_on);
}
inline bool BLE_seg_is_cliff_blend(const BLE_parameters* parameters, const BLE_segment* seg)
{
    return BLE_seg_is_cliff(parameters, seg);
}
inline int BLE_classify_he_end(HALFEDGE_s* he) { return BLE_he_end_class(he); }
inline double BLE_across_face_range(HALFEDGE_s* he) { return BLE_he_other_face_radius(he); }
inline int BLE_he_face_overrun(BLE_he_data* rec) { return BLE_range_exceeds_face_radius(rec); }
inline bool BLE_move_seg_ends_to_point(BLE_segment* seg, vector point) { return BLE_collapse_segment_pair(seg, point); }
inline LIST_s* BLE_start_coded_nodes() { return BLE_reset_error_list(); }
inline LIST_s* BLE_coded_nodes() { return BLE_error_list(); }

// ---------------------------------------------------------------------------
// Blend surfaces of segments (ble_edge.cpp) and variable-radius blends
// (ble_variable.cpp)
// ---------------------------------------------------------------------------

struct CNS_blend_sides;

// The argument record of `BLE__variable_blend`: the result (set null
// first), the request, the edge, the segment, a kind (3, not read) and, for
// a chamfer, the spine of the rolling-ball surface made before.
struct BLE_vrb_args {
    node** result;
    BLE_parameters* parameters;
    EDGE_s* edge;
    BLE_segment* segment;
    int kind;
    node* spine;
};

// The blend surface of seg's pair, found in the pair or built with the two
// bound surfaces, all stored in the pair: 1 (`*surface` the blend,
// `*concave` seg is concave), 2 the construction's offset went beyond its
// limit, 3 failure, 4 the cliff halfedge of a cliff blend is not known.
// "failed to box $=node " (mild) when a face has no box.
int BLE__get_blended_edge(node** surface, bool* concave, HALFEDGE_s* he, BLE_segment* seg);
// The `blend` of seg, else of its partner, with `*concave`; false when
// neither has one, after the mild "Cannot find blend surface in fbb_int"
// when `report` is set.
bool BLE__extract_blended_edge(node** surface, bool* concave, BLE_segment* seg, bool report);
// The point moved by `distance` along the unit gradient of the surface's
// signed distance there; the point itself when that cannot be evaluated.
vector BLE_offset_along_gradient(vector point, double distance, node* surface);
// Turns a PLANE bound of seg's blend so that it faces away from the blend
// at the end of seg's boundary: whether the test could be made.
bool BLE_orient_planar_bound(node* bound, BLE_segment* seg, HALFEDGE_s* he);
// The tolerance a chamfer of zero tolerance is rebuilt with as a variable
// blend: 9.99e-6, or a tenth of the larger of ranges 1 and 4 when that is
// smaller by more than `RES_linear` (not below the session precision).
double BLE__chamfer_fallback_tolerance(const BLE_parameters* params);
// Test seam: the routine called in place of `CNS_blended_edge` (null:
// `CNS_blended_edge`).
using BLE_blended_edge_maker_fn = node* (*)(int* status, CNS_blend_sides* sides, vector help_point,
                                            const vector* side_help_points, const box* within,
                                            const box* side_boxes, int permanence, vector start, vector end);
void BLE__set_blended_edge_seam(BLE_blended_edge_maker_fn fn);

// The variable-radius surface (or, given a spine, the chamfer) of the
// segment's pair through `*args->result`; false when none was made.
bool BLE__variable_blend(BLE_vrb_args* args);
// Whether the variable request of the edge (its law points, or the law its
// ranges make) keeps one radius on both sides with a circular section all
// along it: then its blend is a rolling ball of that radius (`*radius`).
bool BLE__constant_circular_law(double* radius, EDGE_s* edge, const BLE_parameters* p);

// The spine of a variable blend (passed by value): the curve, the law, the
// parameter interval used (the centred period of a periodic spine; null
// ends for a non-periodic B-curve or SP-curve), the sense (+1, or -1 for a
// curve of sense '-'), the seam point at `t_low` of a periodic spine (null
// otherwise) and the spine points where the blend starts and ends.
struct BLE_vrb_spine {
    node* curve;
    node* law;
    double t_low;
    double t_high;
    int sense;
    bool periodic;
    vector seam;
    cvec* start;
    cvec* end;
};

struct OFFSET_SURF_s;
struct PLANE_s;
struct CYLINDER_s;

// The data of `rel_external`: the offsets of the two face surfaces and the
// spine's normal plane are rewritten at every evaluation.
struct BLE_rel_external_data {
    node* surface_1;
    node* surface_2;
    node* spine;
    node* law;
    node* target;
    OFFSET_SURF_s* offset_1;
    OFFSET_SURF_s* offset_2;
    int sign_1;
    int sign_2;
    PLANE_s* normal_plane;
    unsigned char valid;
    int side;  // 1: the contact on `offset_2` is tested
};

// The data of `cliff_rel_external`.
struct BLE_cliff_rel_external_data {
    node* surface;
    node* spine;
    node* law;
    vector origin;     // the cliff point
    vector axis;       // unit tangent of the target curve there
    vector direction;  // the face normal there times the cliff side's sign
    PLANE_s* plane;
    OFFSET_SURF_s* offset_surface;
    CYLINDER_s* cylinder;
    int scale;
    unsigned char second;  // the law's second radius is used
    unsigned char valid;
};

// The argument record of `find_parm`.
struct BLE_find_parm_args {
    cvec* result;
    BLE_segment* segment;
    HALFEDGE_s* he;      // sense '+': the segment is worked on, else its partner
    HALFEDGE_s* target;  // its bounded curve is the curve to reach
    BLE_vrb_spine spine;
    int sign_1;
    int sign_2;
    vector cliff_point;  // null vector unless the end is at a cliff
    cvec* trial_0;       // null: the spine point at the segment's start
    cvec* trial_1;       // null: the spine point at the segment's end
};

// Completes a spine record whose curve, law, start and end are set.
void BLE__init_vrb_spine(BLE_vrb_spine* spine);
// Gives the spine point its parameter within the spine's period (the seam
// point `t_low` or `t_high` by the sense and `at_end`).
void BLE__pull_spine_cvec(cvec* c, const BLE_vrb_spine* spine, bool at_end);
// Lengthens an intersection spine over the box of he's faces and relaxes
// the point (when given) onto it into `result`: 1, or 9 on failure.
int BLE__extend_vrb_spine(cvec* result, BLE_vrb_spine* spine, HALFEDGE_s* he, const vector* point);
// Fill the data of the two relations, making their temporary nodes
// (valid 1); the free routines delete those nodes.
void BLE__init_rel_external_data(BLE_rel_external_data* data, BLE_segment* seg, const BLE_vrb_spine* spine,
                                 node* target, int side, int sign_1, int sign_2);
void BLE__init_cliff_rel_external_data(BLE_cliff_rel_external_data* data, BLE_segment* seg,
                                       const BLE_vrb_spine* spine, vector origin, vector axis, vector normal,
                                       int sign_1, int sign_2);
void BLE__free_rel_external_data(BLE_rel_external_data* data);
void BLE__free_cliff_rel_external_data(BLE_cliff_rel_external_data* data);
// The relations in the spine parameter t (data: their records): 0 with the
// value (null when `rel_external` does not trust it), 2 when an evaluation
// fails (`valid` cleared). "No law curve!!" (severe) without a law.
int rel_external(double* value, double t, void* data);
int cliff_rel_external(double* value, double t, void* data);
// Halves (a, b) from the invalid end towards the valid one, at most 10
// times, until the relation (the cliff one when `cliff` is given) has a
// value: whether one was found, the point in `work`.
bool BLE__find_valid_trial_point(cvec* work, double* value, cvec* a, cvec* b, bool move_a,
                                 BLE_cliff_rel_external_data* cliff, BLE_rel_external_data* plain);
// The spine point where the blend's boundary reaches the target (or its
// ball the cliff point): true with `*args->result`; false after a warning
// when no value or no root is found.
bool find_parm(BLE_find_parm_args* args);

struct bounded_curve;
struct CNS_vrb_data;

// The record the blend fix fills for an entity; made by
// `BLE_create_external_point`.
struct BLE_external_point {
    node* entity;
    int flags;
    double real_1;
    int code;
    int word;
    vector point;
    double real_2;
    int words[2];
};

// Ascending order of the parameters by index (a Shell sort with halving
// gaps; parameters within the relative precision keep their order).
void BLE__sort_law_indices(int* indices, int count, const double* parms);
// Whether the circular option is set, both surfaces are planes and neither
// side has a cliff curve.
bool BLE__exact_circular_case(node* surface_1, node* surface_2, bool circular, bool cliff_1, bool cliff_2);
// The spine point in the plane normal to the edge at the edge point; false
// (point null) when the tangent or the relaxation fails.
bool BLE__chamfer_spine_point(cvec* result, node* spine, cvec* edge_point);
// The end parameter t moved by `step` (kept within the spine's range
// unless `fixed`), stopped where a component of the spine's derivative
// changes sign and, with a variable-blend record, drawn back until the
// sections evaluate (at most 5 passes).
double BLE__refine_vrb_end_parm(double t, double step, const BLE_vrb_spine* spine, CNS_vrb_data* data, bool fixed);
// Makes the side bound surfaces of the last segment pair of a neighbouring
// blended halfedge that has none (a variable blend without its own range
// also when it has them): whether they were made. The clear routine sets
// them back to null unless the pair holds a blended edge that is not
// variable.
bool BLE__make_neighbour_bounds(HALFEDGE_s* n);
void BLE__clear_neighbour_bounds(HALFEDGE_s* n);
// A corner of a variable blend by `find_parm` against the neighbour's
// boundary, the next face halfedge or the cliff: 1 (a null point when the
// segment lies on the halfedge's face and has no cliff), 9 not found. The
// halfedge's sense selects the side worked on, as for `find_parm`.
int BLE__vrb_corner_by_search(cvec* corner, HALFEDGE_s* H, BLE_segment* S, BLE_segment* N, BLE_vrb_spine spine,
                              int s1, int s2, bool at_start);
// A corner from the boundary-block end case at the vertex, with the face
// halfedge (and cliff) that case chose: 1, or the case's failure status
// (9 when the point cannot be put on the spine). The segment's own
// `face_he`, `cliff` and halfedge lists are restored.
int BLE__vrb_corner_at_vertex(cvec* corner, HALFEDGE_s** face_he, HALFEDGE_s** cliff, HALFEDGE_s* H, BLE_segment* S,
                              int vertex_type, const BLE_parameters* p, BLE_vrb_spine* spine, bool at_start);
// The isoparameter boundary curve of the blend surface of seg (the first
// or last segment of he's record when null) at the end of its first
// parameter range where the edge's first boundary end lies; false when the
// surface or the curve cannot be had.
bool BLE__blend_edge_param_curve(bounded_curve* out, HALFEDGE_s* he, BLE_segment* seg, bool at_first);
// Lengthens the outward step at an end of a variable blend (its parameter
// t) when the law's radius there exceeds the neighbouring blend's range:
// to where `find_parm` meets the target from a point moved out by the
// excess, plus the margin.
void BLE__extend_vrb_end_for_law(double* step, BLE_segment* seg, HALFEDGE_s* H, HALFEDGE_s* neighbour,
                                  HALFEDGE_s* target, BLE_vrb_spine* spine, double t, bool at_start, double margin,
                                  int s1, int s2);
// A new temporary record for the blend fix naming the entity.
BLE_external_point* BLE_create_external_point(node* entity);

// ---------------------------------------------------------------------------
// Ends of face boundary blocks (ble_fbb_start.cpp, ble_fbb_end.cpp): where a
// segment's blend boundary starts and stops on its face, and the services
// that the end cases share. Statuses are `BLE_fbb_enum` values.
// ---------------------------------------------------------------------------

// One of the two boundaries whose meeting point ends an fbb: a bounded curve
// (`curve` set) or a surface (given, or the segment's bound when null).
// Lives in temporary memory of the current frame.
struct BLE_end_side {
    HALFEDGE_s* he;        // may be null
    BLE_segment* segment;  // null for a bare edge curve
    bool curve;
    const cvec* curve_start;
    const cvec* curve_end;
    node* surface;
    bool bound;  // the given surface is a blend boundary surface
    VERTEX_s* vertex;
};

// The start (end) of seg's fbb on he's blend: 1 with the point, its face
// halfedge (or null) and tolerance written; 5, 9, 11, 12, 17 or 18 passed up
// from the end case of the vertex type. The outputs are cleared on entry.
int BLE__fbb_start(vector* P, HALFEDGE_s** end_he, double* tol, HALFEDGE_s* he, BLE_segment* seg, int vertex_type,
                   BLE_parameters parameters, bounded_curve* var_curve, bool no_bound, bool forced);
int BLE__fbb_end(vector* P, HALFEDGE_s** end_he, double* tol, HALFEDGE_s* he, BLE_segment* seg, int vertex_type,
                 BLE_parameters parameters, bounded_curve* var_curve, bool no_bound, bool forced);
// The end found by walking round the vertex at this end (`at_start`): 1 and
// the end recorded in seg's start or end record, 5 no end on the face and
// no overflow possible (the segment pair as before the call), 9 failure,
// or a status of `find_end_pt`. Overflows may insert segment pairs.
int BLE__end_2(vector* P, HALFEDGE_s** end_he, double* tol, HALFEDGE_s* he, BLE_parameters parameters,
               bounded_curve* var_curve, bool no_bound, int vertex_type, BLE_segment* seg, bool at_start,
               bool skip_blended, bool forced, bool boundary);
// The start (`at_start`) or end of seg's fbb: `BLE__fbb_start` and
// `BLE__fbb_end` in one, reporting under the file label of each.
int BLE__fbb_settle_end(vector* P, HALFEDGE_s** end_he, double* tol, HALFEDGE_s* he, BLE_segment* seg,
                        int vertex_type, BLE_parameters parameters, bounded_curve* var_curve, bool no_bound, bool forced,
                        bool at_start);
// The vertex at the start of he, found through its edge's first halfedge
// (null when the topology is missing); the vertex at this end of he (its
// far vertex at the start, its own at the end).
VERTEX_s* BLE__far_vertex(const HALFEDGE_s* he);
VERTEX_s* BLE__vertex_at_end(const HALFEDGE_s* he, bool at_start);
// The tolerance of a vertex in distance tests: half the session linear
// precision for an exact one (or none).
double BLE__vertex_test_tolerance(const VERTEX_s* v);
// A new end side in the current temporary frame.
BLE_end_side* make_end_side(HALFEDGE_s* he, BLE_segment* seg, bool curve, const cvec* curve_start, const cvec* curve_end,
                            node* surface, bool bound, VERTEX_s* vertex);
// Where the two sides meet on side 1's face, within the tolerance t: 1 with
// P and its tolerance written, 9 not found, 11 a relaxation that could not
// be parameterised. Side 2's bare halfedges are noted in side 1's segment's
// met or missed list.
int find_end_pt(vector* P, double* tol, BLE_end_side* side_1, BLE_end_side* side_2, double t, bool at_start,
                VERTEX_s* vertex, bool estimate, bool partner_ends, bool end_choice);
// The start point of a relaxation onto the two sides' surfaces and the face
// (null when none), written to `*out` and returned.
vector estimate_end_pt(vector* out, bool at_start, BLE_segment* seg_1, BLE_segment* seg_2, HALFEDGE_s* he_1,
                       HALFEDGE_s* he_2, const BLE_parameters* parameters_1, const BLE_parameters* parameters_2,
                       bool partner_ends);
// One overflow trial of seg's pair onto new_he (carried over its edge, or
// against it as a cliff with `cliff`): true with the end written. The pair
// is left re-hung either way; the caller restores it after a failure.
bool find_oflow_pt(vector* P, HALFEDGE_s** end_he, double* tol, HALFEDGE_s* he, BLE_parameters parameters,
                   bounded_curve* var_curve, BLE_segment* seg, bool at_start, HALFEDGE_s* new_he, bool cliff,
                   bool boundary);

// Test seam: the routine the fbb ends call in place of `BLE_make_cross_curve`
// (null: `BLE_make_cross_curve`).
using BLE_cross_curve_fn = bool (*)(node** C, vector* Q, FACE_s* F1, FACE_s* F2, vector P, bool flip, bool make,
                                    double r1, double r2, bool chamfer, bool find, node* cliff1, node* cliff2);
void BLE__set_fbb_cross_curve_seam(BLE_cross_curve_fn fn);

// Services the fbb ends call that are built with other parts of the blend
// code.

// The blend surface of the segment, found or built: 1, 2, 3 or 4 (cliff not
// found); `*concave` whether its convexity is `BLE_concave`.
int BLE__get_blended_edge(node** surface, bool* concave, HALFEDGE_s* he, BLE_segment* seg);
// The blend surface already made for seg or its partner; false when none.
bool BLE__extract_blended_edge(node** surface, bool* concave, BLE_segment* seg, bool report);
// The isoparameter boundary curve of a variable blend's surface at the
// segment (the record's first or last without one); false when not made.
bool BLE__blend_edge_param_curve(bounded_curve* out, HALFEDGE_s* he, BLE_segment* seg, bool at_first);
// The nine blend options for a boundary leaving the face on `first` and
// coming back on `last`: true when worked out and allowed.
bool BLE__overflow_options(bool options[9], HALFEDGE_s* first, HALFEDGE_s* last, cvec* start, cvec* end,
                           BLE_segment* seg, HALFEDGE_s* he, bool force, bool use_ends, bool side_choice);
// Remakes seg's pair on the face halfedge and cliff, without blend surface
// or boundary blocks.
void BLE__reseat_segment_pair(BLE_segment* seg, HALFEDGE_s* face_he, HALFEDGE_s* cliff);
// Whether a boundary point at an fbb end lies on the right side of the
// cliff halfedge.
bool BLE__edge_triple_within_tolerance(FACE_s* face, HALFEDGE_s* he, node* surface, vector P);
// The end point of a degenerate boundary: 1 found, 4 not found, 9 no
// gradient.
int BLE__ball_contact_point(vector* P, node* surface, node* other_surface, HALFEDGE_s* he, BLE_segment* seg,
                            HALFEDGE_s* neighbour, bool at_start);
// The end cases of the other vertex types (statuses as `BLE__fbb_start`).
int BLE__end_1(vector* P, HALFEDGE_s** end_he, double* tol, BLE_parameters parameters, HALFEDGE_s* he,
               BLE_segment* seg, bounded_curve* var_curve, node* face_surface, bool no_bound, bool at_start);
int BLE__end_3(vector* P, HALFEDGE_s** end_he, double* tol, BLE_parameters parameters, HALFEDGE_s* he,
               BLE_segment* seg, int vertex_type, bounded_curve* var_curve, node* face_surface, bool no_bound,
               bool at_start, bool swap);
int BLE__end_10(vector* P, HALFEDGE_s** end_he, double* tol, HALFEDGE_s* he, BLE_parameters parameters,
                bounded_curve* var_curve, bool no_bound, BLE_segment* seg, bool at_start, bool forced, bool end_26);
int BLE__end_19(vector* P, HALFEDGE_s** end_he, double* tol, HALFEDGE_s* he, BLE_parameters parameters,
                bounded_curve* var_curve, bool no_bound, BLE_segment* seg, bool at_start, bool forced);
int BLE__end_21(vector* P, HALFEDGE_s** end_he, double* tol, HALFEDGE_s* he, BLE_parameters parameters,
                bounded_curve* var_curve, int vertex_type, bool no_bound, BLE_segment* seg, bool at_start, bool forced);
int BLE__end_22(vector* P, HALFEDGE_s** end_he, double* tol, BLE_parameters parameters, HALFEDGE_s* he,
                BLE_segment* seg, bounded_curve* var_curve, node* face_surface, bool no_bound, bool at_start);
int BLE__end_24(vector* P, HALFEDGE_s** end_he, double* tol, HALFEDGE_s* he, BLE_parameters parameters,
                BLE_segment* seg, int vertex_type, bounded_curve* var_curve, bool no_bound, bool at_start, bool forced);
int BLE__end_25(vector* P, HALFEDGE_s** end_he, double* tol, HALFEDGE_s* he, BLE_parameters parameters,
                bounded_curve* var_curve, bool no_bound, int vertex_type, BLE_segment* seg, bool at_start,
                node* face_surface, bool forced);
int BLE__end_26(vector* P, HALFEDGE_s** end_he, double* tol, HALFEDGE_s* he, BLE_parameters parameters,
                bounded_curve* var_curve, bool no_bound, BLE_segment* seg, bool at_start, bool forced);
int BLE__end_27(vector* P, HALFEDGE_s** end_he, double* tol, HALFEDGE_s* he, BLE_parameters parameters,
                bounded_curve* var_curve, bool no_bound, BLE_segment* seg, bool at_start);

// ---------------------------------------------------------------------------
// Vertex set-up of the halfedge blend records (ble_vertex_setup.cpp,
// ble_single_blend.cpp): vertex types, links and records taken out of play
// before any boundary block is built. No geometry is made.
// ---------------------------------------------------------------------------

// The first pass for H's blend (V the vertex the recursion came from, or
// null): writes vertex types, relinks or joins records round small faces
// and carries on at three-record vertices. False after recording (0, no
// node) when a vertex type does not read, a triangle cannot be rewired, or
// the recursion passes twice the number of blended edges of the body.
bool link_records_at_vertices(HALFEDGE_s* H, VERTEX_s* V);
// The second pass: relinks H's single-segment blend round a face it
// overruns (types 28 and 27, or 13, 17, 9 and 28 at a three-edge vertex of
// type 27) and resets its segments onto the new faces.
void relink_overrunning_blend(HALFEDGE_s* H);
// A single-segment blend on a face of two edges, the other unblended, takes
// that edge's place (its records joined); types follow at both ends.
void blend_across_two_edge_face(BLE_he_data* P);
// A triangular face with two blended edges and one unblended edge is
// absorbed by the blends round it (its three edges' records joined).
void absorb_triangle_face(BLE_he_data* P);
// The pair of vertex types of the two blends meeting at P's end vertex
// (19/21, 4/3, 16/7, 12/15, 8/11; 23 at a two-record vertex; 26 kept).
void set_vertex_types_at_end(BLE_he_data* P);
// Whether Q's face has a surface and one loop, and turning forward from Q
// comes back after exactly n records.
bool loop_has_n_records(BLE_he_data* Q, int n);
// A blend of P's edge across a triangle whose other two edges are
// unblended: true when the arrangement was found and handled (`*status`
// `BLE_fbb_failure` when it cannot be rewired, else `BLE_fbb_ok`); false
// when not found or given up.
bool blend_across_triangle_face(int* status, BLE_he_data* P);
// Settles H's single-segment blend between typed vertices: leaves it,
// drops it from its vertices, or turns it over onto the neighbouring
// records; true when turned over (or, recursive, when it would be).
bool settle_single_segment_blend(HALFEDGE_s* H, bool recursive);
// The centre of the blend's cross-section at the vertex at h's end (at_end)
// or start, S on h; `*second` a second centre from a walk over unblended
// records, `*walked` whether the vertex is surrounded by blends; null when
// none is found.
vector single_blend_end_point(bool* walked, vector* second, HALFEDGE_s* h, BLE_segment* S, BLE_parameters Pm,
                              bool at_end, bool type_23);

// Test seam: the routine the first pass calls in place of
// `settle_single_segment_blend` (null: that routine).
using BLE_settle_single_blend_fn = bool (*)(HALFEDGE_s* H, bool recursive);
void BLE__set_settle_single_blend_seam(BLE_settle_single_blend_fn fn);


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
// curve or ends off it (warnings).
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

// ---------------------------------------------------------------------------
// Overflow options of a blend across a stretch of loop (ble_overflow_options.cpp)
// ---------------------------------------------------------------------------

// The nine overflow options in their order, as indices of the `bool[9]`
// that `BLE_read_blend_flags` fills and `BLE__overflow_options` narrows.
enum BLE_overflow_option {
    BLE_opt_blend_met = 0,             // a halfedge of the stretch is blended
    BLE_opt_roll = 1,                  // roll over the crossed edges onto the neighbouring faces
    BLE_opt_roll_same_convexity = 2,   // roll across an edge of the blend's own convexity
    BLE_opt_notch = 3,                 // cut back by a notch
    BLE_opt_cliff = 4,                 // run along the crossed edges as a cliff
    BLE_opt_roll_allowed = 5,          // rolling possible regardless of cliff and convexity
    BLE_opt_cliff_allowed = 6,         // a cliff possible regardless of convexity
    BLE_opt_extra = 7,                 // carried only
    BLE_opt_cliff_same_convexity = 8,  // a cliff along an edge of the blend's own convexity
};
// Narrows the options at the vertex between h and its backward halfedge
// (`backward`) or its forward one, for the blend range and convexity.
void vertex_overflow_options(bool options[9], HALFEDGE_s* h, bool backward, double range, int convexity);
// Whether a ball of radius |other_range| rolls along the curve piece
// (start, end) touching the offset surface without gouging; false also
// when no sample could be judged.
bool cliff_rolls_along_edge(cvec* start, cvec* end, bool reversed, bool face_forward, double range,
                            double other_range, node* offset_surface, node* face_surface);
// The point, unit tangent, curvature vector and unit binormal of the curve
// at t; false for a null t or when evaluation fails.
bool curve_binormal(vector* point, vector* tangent, vector* curvature, vector* binormal, node* curve, double t);
// The convexity of he's edge over the stretch between the points (the blend
// boundary's ends when null), from its faces at the ends and the middle:
// `BLE_cvx_variable` when they differ, `BLE_cvx_error` when a face has no
// surface, the edge's own convexity when no point can be judged.
int BLE_he_convexity_between(HALFEDGE_s* he, double range, const vector* start_point, const vector* end_point);
// Test seam: the routine the rolling test calls in place of
// `REL_to_three_surfaces` (null: `REL_to_three_surfaces`).
void BLE__set_cliff_relax_seam(BLE_relax_3_sf_fn fn);

// ---------------------------------------------------------------------------
// Overflow segment services (ble_overflow_segment.cpp)
// ---------------------------------------------------------------------------

// The first and last intervals of seg's fbb on seg's face that hold the
// point within the tolerance, with the cvecs there (null and unset when
// none): the run ends at the first interval that does not hold it.
bool BLE__intervals_at_point(BLE_interval** first, BLE_interval** last, cvec* first_cvec, cvec* last_cvec,
                             BLE_segment* seg, vector point, double tolerance);
// The call record of `BLE__partner_intervals_at_end`: the blended halfedge,
// the segment, a point of its boundary and its blend parameters in; the
// matching point on the partner side and the partner's intervals holding
// it out.
struct BLE_partner_at_end {
    vector point;  // out
    BLE_interval* first;  // out
    BLE_interval* last;  // out
    cvec first_cvec;  // out
    cvec last_cvec;  // out
    HALFEDGE_s* he;
    BLE_segment* seg;
    vector P;
    const BLE_parameters* parameters;
};
// The point where the ball at P touches the partner's face and the
// partner fbb's intervals holding it within `RES_linear`; false when the
// partner has no fbb, no point is found or no interval holds it.
bool BLE__partner_intervals_at_end(BLE_partner_at_end* record);
// Redirects the side surfaces of seg's and its partner's blended edges from
// the old surface to the new one (and, for blended edges, their spines'
// references to the old spine).
void replace_edge_blend_surface(BLE_segment* seg, node* old_surface, node* new_surface);

// ---------------------------------------------------------------------------
// Forcing an overlap at a vertex (ble_fbb_overlap.cpp)
// ---------------------------------------------------------------------------

// Reseats a single-segment blend on its own face halfedge and cliff and
// segments its fbbs again in a forcing mode, at the free end (vertex types
// 14, 21) or start (10, 19): 1, 12 when the segment is unsuitable or no end
// may be forced, 3 (with a warning) when the start vertex is unclassified,
// else the failing segmentation's status with the pair restored.
int force_overlap(HALFEDGE_s* he, BLE_segment* seg, bool start_not_free, bool end_not_free);
// Whether a notch cut from the start (`at_start`) or end of seg's boundary
// along the neighbouring edge of he meets the face's boundary at or beyond
// the end halfedge (from the cvec on it onwards).
bool notch_reaches_edge(HALFEDGE_s* he, BLE_segment* seg, HALFEDGE_s* end_he, cvec* at, bool at_start);

// Cuts the overflow intervals off the start (side 0) or end (side 1) of
// seg's fbb: the interval now at that end, the halfedge where the boundary
// crosses its face's edge and the point on the edge curve, and seg's record
// at that end moved there (tolerance raised to the crossing edge's). With
// nothing but overflows, or no face intersection, nothing changes (nulls).
void trim_overflow_end(BLE_interval** interval, HALFEDGE_s** crossing, cvec* crossing_point, HALFEDGE_s* he,
                       BLE_segment* seg, int side);
// The junction end record of S's blend end for a cross boundary, with an
// end cap and a start cap across the blend when asked and missing (S and
// its partner get empty normal fbbs when they have none).
BLE_junction_end* make_end_record(HALFEDGE_s* H, BLE_segment* S, bool end_cap, bool start_cap);
// Relabels a freshly built cross boundary: face-extension intervals become
// side intervals, vertex marks set where consecutive side intervals run
// along different halfedges, imprint fields cleared.
void BLE__relabel_cross_boundary(BLE_boundary* cross);
// Closes an overflowing end of H's blend (side 0 its start, 1 its end):
// the overflow is cut off, the boundary carried over the face beyond the
// crossing to the vertex and the end given an xbb. 1 capped, 2 nothing to
// cap, 3 not capped (the crossing edge at fault; the overflow stays cut).
int BLE__cap_fbb_overflow(node** failure, HALFEDGE_s* H, int side);
// The intervals of a cross boundary from P over the face towards another
// blend end or boundary (ble_febb_boundary.cpp): a boundary trace of the
// end record's blend (or `surface`), forward at side 0 and backward at side
// 1, meeting the record's caps in modes 1 and 2 and only the other face in
// mode 0. 1 the other face reached, 3 failure (or a side boundary met), 4
// and 5 the end or start cap met; the interval at which it stopped.
int BLE__febb_boundary(BLE_boundary* boundary, LIST_s* scratch, BLE_interval** returned, vector P, FACE_s* face,
                       double tolerance, BLE_junction_end* end, int side, bool not_convex, node* surface,
                       bool surface_reversed, FACE_s* other_face, double end_tolerance, int mode, HALFEDGE_s* he,
                       double range);

// ---------------------------------------------------------------------------
// Climbing end boundaries (ble_climb.cpp): a febb built face by face round
// the end vertex of a blended halfedge.
// ---------------------------------------------------------------------------

// Whether the record's halfedge is transparent to the climb: on he's edge
// (he may be null), or, with surfaces on both its faces, on an edge of the
// climbed list that joins the same two faces (in either order).
bool he_on_listed_edge(LIST_s* climbed, HALFEDGE_s* he, BLE_he_data* record);
// The vertex type as seen from the partner side: 10 and 14, 18 and 20
// exchanged; any other type unchanged.
int BLE__partner_vx_type(int type);
// The climb decision by vertex type: 2, 6, 10, 18, 26 climb when the
// blended and next convexities differ, 14 when they agree, 20 answers the
// neighbour-face-test flag when the halfedge across lies at the neighbour
// face (else as 2); false (no decision) for any other type.
bool BLE__climb_by_vertex_type(bool* climb, int type, int blended_convexity, int next_convexity,
                               bool across_at_neighbour_face, bool neighbour_test_on);
// The constant-parameter section of seg's blend surface at the blend's end
// on he's edge (at its first parameter end with `at_first`); false when
// there is none.
bool BLE_blend_end_section(bounded_curve* out, HALFEDGE_s* he, BLE_segment* seg, bool at_first);
// Builds the febb of seg from A (end of seg's fbb, on he_A) to B (start of
// the partner's fbb, on he_B) over the faces round the blended halfedge's
// end vertex; appended at the tail with `forward`, else prepended from B to
// A. 1 done (a `BLE_many_face_ext` marker interval at the growing end, its
// imprint the bounding halfedge, when the stop vertex was met); 10 failure
// ("failed to find list of bounding halfedges" when the walk repeats); 15
// with the face to build through in `*culprit`; else the interval
// builder's status. Intervals added before a failure stay in the febb.
int BLE__multi_2_febb(BLE_boundary* febb, node** culprit, HALFEDGE_s* blended, BLE_segment* seg, vector A, vector B,
                      HALFEDGE_s* he_A, HALFEDGE_s* he_B, double tol_A, double tol_B, bool neighbour_test_off,
                      bool forward, VERTEX_s* stop);
// Cuts a notch into an fbb across the loop stretch from start_he to the
// target: intervals linked after `before`, the last one to `after`, each
// on a face round the stretch (a sheet edge where a face has no surface).
// 1 done; 9 failure (the intervals made stay linked); or the failing
// status of the sheet-edge curve. The first argument is not written.
int BLE__notch_fbb(node** caller_out, HALFEDGE_s* blended, BLE_segment* seg, HALFEDGE_s* start_he, HALFEDGE_s* target,
                   BLE_interval* before, BLE_interval* after);
// The convexity of he's edge over the stretch between the points (the
// blend boundary's ends when null), from its faces' normals; 5 when a face
// has no surface.
int BLE_he_convexity_between(HALFEDGE_s* he, double range, const vector* start_point, const vector* end_point);

// ---------------------------------------------------------------------------
// Overlap of an fbb across its face's loop (ble_fbb_overlap.cpp)
// ---------------------------------------------------------------------------

// The call record of `BLE__overlap_segment`: one new segment pair carrying
// the blend across one crossed halfedge, between `segment` and `following`.
struct BLE_overlap_segment_args {
    node** error_entity;      // out: for the caller's report
    BLE_segment* segment;     // the segment before the new piece, or null
    BLE_segment* following;   // the segment after it, or null
    HALFEDGE_s* he;           // the blended halfedge
    BLE_interval* exit;       // interval of segment's fbb ending at the piece's start, or null
    BLE_interval* entry;      // interval at the piece's end, or null
    bool first;               // the piece is the first of a stretch
    bool last;                // the piece is the last of a stretch
    vector start_point;
    double start_tol;
    vector end_point;
    double end_tol;
    HALFEDGE_s* face_he;      // face halfedge of the new segment
    HALFEDGE_s* cliff;        // set for a cliff piece, else null
    bool wrap;                // the following segment is the halfedge's first
    bool keep;                // move the ends of the existing pair only
};
// Builds (or, keeping, moves) the pair and segments the affected fbbs
// again: true when done.
bool BLE__overlap_segment(BLE_overlap_segment_args* args);
// Resolves one overflow run of seg's fbb, from the exit interval (its IFA
// interval's upper end leaves the face) to the entry interval (lower end
// comes back): the neighbouring blend is met, the blend rolls or runs as a
// cliff across the stretch, or a notch is cut. True with the segment and
// interval where the scan resumes; false leaves those unwritten. The edge
// of the exit halfedge goes to `*error_edge`; a null exit halfedge raises
// "overlap halfedge is null" (class 8). A failed roll or cliff leaves the
// segment pair as it was.
bool BLE__overlap(BLE_segment** out_seg, BLE_interval** out_interval, node** error_edge, HALFEDGE_s* he,
                  BLE_segment* seg, BLE_interval* exit, BLE_interval* entry, IFA_i* exit_ifa, IFA_i* entry_ifa,
                  bool wrap);

// The blend of a face pair (ble_face_pair_blend.cpp)
// ---------------------------------------------------------------------------

// The description of a face pair's blend: its type (5 after the tolerant
// cliff fall-back), for an exact rolling ball the "BLEND_BOUND" surface on
// each side's face (null otherwise), and the box where it is sought.
struct BLE_fp_blend {
    int type;
    node* bound[2];
    box region;
};
// Describes the face pair's blend; false when the pair cannot be blended.
bool face_pair_blend(BLE_fp_blend* blend, BLE_face_pair* pair, BLE_face_blend* context);
// A tolerant cliff-edge blend made as a variable-radius blend of constant
// law along the cliff halfedge's curve (the pair's own `vrb`); false with a
// report when no cliff side has a tolerance above `RES_linear` or the law
// cannot be made.
bool tol_cliff_rb(BLE_fp_blend* blend, BLE_face_pair* pair, BLE_face_blend* context);
// Chooses the isoparameter direction of an isoparameter pair: its `iso`
// status 2 (u), 3 (v) or 1 (failed).
void choose_isoparm(BLE_face_pair* pair, BLE_face_blend* context);

// Crossing boundary blocks at blended vertices (ble_xbb.cpp)
// ---------------------------------------------------------------------------

// Fills the empty boundary with the fxbb that H's end vertex needs (vertex
// types 10, 14, 17 and 28; any other type leaves it empty): a
// `BLE_febb_enum` value, 1 also when none is needed. `*crossed` is the edge
// the fxbb would cross, set only with 4, 8 and 12. Reports on failure.
int BLE__find_fxbb(BLE_boundary* boundary, node** crossed, HALFEDGE_s* H);
// Stores face and tolerance in the interval, checks an in-face interval
// against the face's fbbs and edges and links it (or its parts) at the end
// of the boundary (`bound_type` set with the first interval): 1, 4 (the
// crossed edge in `*crossed`), 8, 12 or 10. At vertex type 17 a gap only
// across the vertex turns it into one `BLE_in_face_ext` interval; at type 26
// a second interval gives 10.
int BLE__add_face_interval(node** crossed, BLE_boundary* boundary, BLE_interval* interval, FACE_s* face,
                           double tolerance, HALFEDGE_s* H, int bound_type);
// A new interval from P0 to P1: along E's edge curve when E is given and
// both points lie on it, else the isoparameter curve of S2 (with
// `single_surface`, the low u end when `sense`) or the intersection of S1
// and S2 (order swapped by `sense`): 1, or a `BLE_febb_enum` failure.
int interval_between_points(BLE_interval** out, vector P0, vector P1, node* S1, node* S2, HALFEDGE_s* H, int type,
                            node* other, double t0, double t1, bool sense, bool single_surface, HALFEDGE_s* E);
// Whether both blends are exact or variable rolling balls whose side ranges
// differ in size by more than `RES_linear` on either side.
bool BLE_blend_ranges_differ(const BLE_parameters* p0, HALFEDGE_s* h0, const BLE_parameters* p1, HALFEDGE_s* h1);
// Where the blend boundary piece from start to end meets the surface within
// the tolerance: 1 with the point, 2 when the boxes miss (a blend surface
// boxed by its spine grown by its range) or none is found (also for a piece
// without curve). The hit nearest the start is taken when `direction` is
// set, else the one nearest the end; `flags` is the end code of
// `BLE_bcurve_meet_surface`; `*flag` tells whether one hit alone was
// acceptable.
int BLE_bcurve_x_surface(vector* point, bool* flag, const BLE_cvec* start, const BLE_cvec* end, node* surface,
                         HALFEDGE_s* he, bool direction, double tolerance, int flags);

// ---------------------------------------------------------------------------
// Face intersection of an fbb (ble_fbb_face.cpp)
// ---------------------------------------------------------------------------

// The interval before (after = false) or after iv: its list neighbour, else
// the last (first) interval of seg's previous (next) segment, else, when the
// halfedge before (after) he is blended, the last (first) interval of its
// last (first) segment; else null.
BLE_interval* neighbour_interval(HALFEDGE_s* he, BLE_segment* seg, BLE_interval* iv, bool after);
// Whether seg's blend record is met walking forward round the records of
// its face halfedge's loop.
bool BLE__seg_eph_on_face_chain(BLE_segment* seg);
// Intersects every `BLE_in_face` and `BLE_pnt_face` interval of seg's fbb
// that has no IFA interval with its face: pieces on the face get their IFA
// intervals, runs off it become `BLE_in_overflow`, the blend's ends are
// settled; `BLE_fbb_ok`, else a `BLE_fbb_enum` failure with the segment pair
// restored (after trying `force_overlap` where an end was free). `changed`
// is set when segments were replaced; `error` names the entity at fault.
int BLE__ifa_fbb(node** error, bool* changed, HALFEDGE_s* he, BLE_segment* seg, BLE_boundary* fbb);
inline int BLE__intersect_fbb_intervals(node** error, bool* changed, HALFEDGE_s* he, BLE_segment* seg,
                                        BLE_boundary* fbb)
{
    return BLE__ifa_fbb(error, changed, he, seg, fbb);
}
inline bool BLE_seg_face_in_own_loop(BLE_segment* seg) { return BLE__seg_eph_on_face_chain(seg); }
// Reseats a segment whose boundary misses its face over the crossed
// halfedge (found by sectioning the face when null); `BLE_fbb_ok` with the
// first interval of the new fbb, 9 or 12 on failure.
int reseat_missing_segment(BLE_interval** out, node** error, HALFEDGE_s* he, BLE_segment* seg, BLE_interval* iv,
                           BLE_cvec* curve_start, BLE_cvec* curve_end, HALFEDGE_s* crossed);
// Settles a boundary leaving its face at the start or end of the blend by
// rolling, cliffing or notching across the edge at the IFA interval's end;
// the interval the walk goes on from, false with the edge as error entity.
bool overflow_at_end(BLE_interval** out, node** error, HALFEDGE_s* he, BLE_segment* seg, BLE_interval* iv, IFA_i* r,
                     bool at_start);
// Links a restored segment back between its neighbours (or at the ends of
// its record's chain) without touching its own fields.
void BLE__relink_segment(BLE_segment* s);

// ---------------------------------------------------------------------------
// Overlaps at the ends of an sbb (ble_sbb_end.cpp, ble_sbb_start.cpp)
// ---------------------------------------------------------------------------

// Whether the sbb interval, where it crosses the edge after (before) the
// blended halfedge, runs into the blend of the next (previous) halfedge,
// then handed back in `out`: `BLE_sbb_ok`; `BLE_sbb_illegal_ovlp` when it
// runs into the blend beyond the crossed edge; `BLE_sbb_failure` when a
// neighbouring fbb cannot be found. `out` is cleared on entry.
int BLE__sbb_end_overlap(HALFEDGE_s** out, HALFEDGE_s* he, BLE_interval* sbb);
int BLE__sbb_start_overlap(HALFEDGE_s** out, HALFEDGE_s* he, BLE_interval* sbb);
inline int BLE_sbb_end_overlap(HALFEDGE_s** out, HALFEDGE_s* he, BLE_interval* sbb)
{
    return BLE__sbb_end_overlap(out, he, sbb);
}
inline int BLE_sbb_start_overlap(HALFEDGE_s** out, HALFEDGE_s* he, BLE_interval* sbb)
{
    return BLE__sbb_start_overlap(out, he, sbb);
}
// The checks themselves, once the vertex type has called for them.
int spot_end_overlap(HALFEDGE_s** out, HALFEDGE_s* he, BLE_interval* sbb);
int spot_start_overlap(HALFEDGE_s** out, HALFEDGE_s* he, BLE_interval* sbb);
// The single blended ring halfedge of the other loop of he's face (which
// has exactly two loops); false (out cleared) when there is none.
bool blended_ring_of_other_loop(HALFEDGE_s** out, HALFEDGE_s* he);
// Whether the section from the start of seg's boundary to the start of the
// sbb interval crosses the ring interval away from the section's end.
bool ring_boundaries_cross(BLE_segment* seg, BLE_interval* sbb, BLE_interval* ring);
// Shared by both ends: the piece of f's curve from the vertex given (the
// one f shares with the blended halfedge) to the crossing point; the fbb at the start or end of
// h's blend, reporting "Cannot find fbb" for the routine when it is missing;
// whether a point lies on the piece away from the crossing point.
bool BLE__sbb_piece_from_crossing(cvec piece[2], HALFEDGE_s* f, const cvec& p, const VERTEX_s* near_vertex);
int BLE__sbb_neighbour_fbb(BLE_boundary** fbb, HALFEDGE_s* h, bool at_start, const char* file, const char* routine);
bool BLE__sbb_point_on_piece(vector point, const cvec piece[2], vector crossing);

// ---------------------------------------------------------------------------
// Corner boundary curves with conjugate end tangents (ble_corner_curves.cpp)
// ---------------------------------------------------------------------------

struct svec;

// One curve of a corner: from `first` to `second` on one face surface. The
// first svec of record i and the second svec of record (i + 1) mod n are
// the two sides of one corner; `flip` reverses the surface normals of this
// record, `fixed` makes both end tangents of its curve their chord
// estimates. `first` may be null (no curve). A tangent given at an end
// (neither null nor zero) is known there: the curve leaves `first` (reaches
// `second`) with exactly that derivative, and the corner solves only the
// tangent on its other side.
struct BLE_corner_curve_record {
    unsigned char flip;
    unsigned char fixed;
    svec* first;
    vector first_reference;
    svec* second;
    vector second_reference;
    vector first_tangent{0, 0, 0};
    vector second_tangent{0, 0, 0};
};

// Makes curves[i] for each of the n records: a cubic Bezier SP-curve on the
// first svec's surface from its parameters to the second svec's, with end
// tangents made conjugate through the faces' distance Hessian at each
// corner; null for a record without first svec. May move a second svec's
// periodic parameter by one period. False when a curve or corner failed;
// curves already made stay in the frame.
bool BLE__corner_sp_curves(node** curves, int n, BLE_corner_curve_record* records);
// The start tangent of the curve leaving a corner and the end tangent of
// the curve arriving there (null vector on entry: unknown, computed),
// sized by their chord estimates X1 and X2; true when the pair is valid.
bool end_tangents(vector* start, vector* end, vector E1, vector E2, svec* s1, svec* s2, vector X1, vector X2,
                  vector V1, vector V2, vector N);
// The first svec's distance Hessian less the second's (their sum when the
// distance gradients oppose); false when a distance fails.
bool distance_hessian(double M[9], svec* s1, svec* s2);
// Whether t1 and t2 run along G1 and G2, turn positively about R, meet at
// more than about 28.4 degrees (t1 . t2 <= 0.88) and, where given, run with
// T1 and T2; also into `*valid`.
bool tangents_valid(bool* valid, vector t1, vector t2, vector G1, vector G2, vector R, const vector* T1,
                    const vector* T2);
// Unit t1 = V1 + x V3 and t2 = V2 + y V4 conjugate through M, (x, y) the
// nearest such pair to the origin; V1 and V2 as they are when already
// conjugate. False when no pair exists.
bool make_conjugate(vector* t1, vector* t2, vector V1, vector V2, vector V3, vector V4, const double M[9]);
// The point of A x y + B x + C y + D = 0 nearest to (a, b); false when the
// curve has no point.
bool nearest_on_hyperbola(double* x, double* y, double a, double b, double A, double B, double C, double D);
// A pair conjugate through M whose end tangent lies in the plane of e1 and
// e2 and meets the start tangent at the cone angle (sine s, cosine k);
// false with the last candidate when none is found.
bool conjugate_fallback(vector* start, vector* end, const double M[9], vector e1, vector e2, double s, double k);
// A cubic Bezier SP-curve on `surface` (temporary) over the four (u, v)
// vertices, knots 0 and 1 of multiplicity 4; null when it cannot be made.
node* BLE__bezier_sp_curve(node* surface, const double vertices[8]);
// The unit directions (xs[i], ys[i]) with C x^2 + B x y + A y^2 = 0, null
// slots without one; true (arrays untouched) when every direction solves it.
bool BLE__quadratic_unit_directions(double xs[4], double ys[4], double A, double B, double C);

// ---------------------------------------------------------------------------
// Setback vertex blends (ble_setback.cpp, ble_setback_geometry.cpp)
// ---------------------------------------------------------------------------

// The frame of a corner at a point of a boundary curve on a face.
struct BLE_corner_normals {
    vector tangent;               // of the curve
    vector second_derivative;     // of the curve
    vector direction;             // across the curve in the face: normal x tangent
    vector direction_derivative;  // along the curve, without its part along the direction
    vector normal;                // unit normal of the face
};

// The curve on the face from one set-back edge's section to the next's.
struct BLE_setback_boundary {
    cvec start;            // where this edge's section meets the face
    cvec end;              // where the next edge's section meets it
    vector start_tangent;
    vector end_tangent;
    cvec curve_start;      // the bounded SP-curve between them
    cvec curve_end;
};

// The corner between two consecutive set-back edges: the corner point on
// each face, the unit normals and the first and second derivatives the
// corner curves and patches meet there.
struct BLE_setback_corner {
    bool made;
    cvec point[2];         // on the face before and after the corner
    vector normal[2];
    vector direction[2];
    vector second_derivative;
    node* curves[2];       // the closing curves leaving the corner (this record's) and
                           // arriving there (the next record's)
    vector middle;         // the middle of the point pair
    double curvature;      // signed normal curvature of the closing curves there
    double length;         // the common length of the two first derivatives
};

// One edge at a setback vertex, in order round the vertex.
struct BLE_vertex_edge {
    HALFEDGE_s* halfedge;           // the halfedge of the edge ending at the vertex
    BLE_parameters parameters;      // of the halfedge
    BLE_parameters other_parameters;  // of its other halfedge
    BLE_segment* segment;           // the last segment of the halfedge's blend
    int status;                     // bit 1: setback towards the next edge, bit 2: from the previous one
    double radius;                  // the larger magnitude of the two side ranges
    cvec section[2];                // the setback section's start and end
    node* section_surface;
    cvec section_curve[2];
    node* patch_surface;            // the set-back segment's new blend surface
    BLE_setback_boundary boundary;  // towards the next edge
    BLE_setback_corner corner;      // the corner after this edge (the next edge's corner before)
    double tolerance;               // the setback tolerance, null until set
    bool xbb;                       // the face towards the next edge gets a direct curve
    cvec face_curve[2];             // that curve's start and end
    BLE_corner_normals start_frame;  // at the start of the boundary curve (own mark)
    BLE_corner_normals end_frame;    // at the end of the previous record's boundary curve
    cvec closing[2];                // the patch's side across the corner region: its end on
                                    // the segment's face and its end on the partner's face
};

// At a vertex whose edges are all blended: 1 when it needs nothing (an
// edge without blend record, last segment or fbb, or a blend already set
// back), else the result of `setback_vertex_blend` in mode 2.
int setback_vertex(node** crossed, HALFEDGE_s* he);
// Sets blends back from the vertex and fills the corner with patches; the
// model changes only once every geometry stage succeeded. 1 done (or
// nothing marked), 9 failed, 19 a given setback distance cannot be placed
// (`*crossed` the segment's face halfedge). Mode 3 sets back every edge.
int setback_vertex_blend(node** crossed, HALFEDGE_s* he, int n_edges, int mode);
// Fills `count` records round the vertex from `he`; false when a blend's
// parameters are not usable (the walk still completes).
bool init_vertex_edges(BLE_vertex_edge* records, HALFEDGE_s* he, int count, int mode);
// Decides the statuses from the section lengths and the setback distances;
// false when an edge with a distance lies between two edges of zero
// distance. `*marked` says whether any edge was marked.
bool classify_setbacks(bool* marked, BLE_vertex_edge* records, int count);
// The marks from each record's section length (null when unknown) and side
// code (0 none, 1 towards the next edge, 2 from the previous, 3 both), with
// the setback distances read from the segments.
bool mark_setbacks(bool* marked, BLE_vertex_edge* records, int count, double* lengths, int* codes);
// The length of the blend's section at its end and the side of the
// setback the ends' offset asks for (0 none, 1, 2); null length and 0 when
// the sections fail.
void setback_side(double* length, int* code, BLE_vertex_edge* record);
// The blend's sections at the segment's end point and at the partner's
// start point: ball centres and section directions; false on failure.
bool blend_end_sections(vector centre[2], vector direction[2], BLE_vertex_edge* record);
// Joins neighbouring set-back blends that do not meet well on the face
// between them by a curve there; false when a point or curve fails.
bool connect_face_neighbours(BLE_vertex_edge* records, int count);
// A cubic SP-curve on `surface` from A to B with the end tangents given
// (sized by `bezier_tangents`), bounded by new cvecs at 0 and 1 into `out`;
// false when a point is off the surface or the curve cannot be made.
bool sp_bezier_between(cvec out[2], node* surface, vector A, vector tA, vector B, vector tB, double tol_A,
                       double tol_B);
// Sizes the end tangents of a cubic from P0 to P3 along their directions:
// half the chord each when the lines are parallel or meet behind an end.
bool bezier_tangents(vector* t0, vector* t3, vector P0, vector P3);

// The geometry stages, each over the records round the vertex; true when
// done. The section stage may set `*result` 19 with `*crossed`.
bool setback_sections(int* result, node** crossed, BLE_vertex_edge* records, int count);
bool balance_corners(BLE_vertex_edge* records, int count);
bool corner_frames(BLE_vertex_edge* records, int count);
bool section_surfaces(BLE_vertex_edge* records, int count);
bool setback_patches(BLE_vertex_edge* records, int count);
// The setback distance of record i: its segment's distance when that
// exceeds `RES_linear` (`*given` set), else a quarter of twice its radius
// plus its neighbours' radii.
double setback_distance(bool* given, const BLE_vertex_edge* records, int count, int i);
// Brings a periodic curve's parameter of c between those of start and end
// (within the angular precision); true when c then lies inside the bounded
// curve from start to end.
bool param_between(cvec* c, cvec* start, cvec* end);
// The six control points of a section boundary from P0 to P5 with end
// derivatives T0, T1 and second-order terms A, B (knots 0, 0.25, 0.75, 1 of
// multiplicities 4, 1, 1, 4).
void section_polygon(vector out[6], vector P0, vector P5, vector T0, vector T1, vector A, vector B);
// Moves the middle points of polygon B so that its point and derivative at
// 0.5 are those of polygon A plus X and Y.
void match_mid_polygon(vector B[6], const vector A[6], vector X, vector Y);
// The start tangent and the signed curvature at P0 of the cubic joining
// two corner points across their normals; false with zero outputs when
// the tangents cannot be sized.
bool corner_curvature(vector* T0, double* curvature, vector P0, vector N0, vector P3, vector N3);

// Corner balancing along a boundary curve: the stretch of the curve between
// `start` and `end` (bounded cvecs), the face surface it lies on (its normal
// turned when `reversed`) and the two reference points either side.
struct BLE_setback_balance {
    cvec start;
    cvec end;
    node* surface;
    bool reversed;
    vector before;  // towards the start of the stretch
    vector after;   // towards its end
};
// At s in [0, 1] along the stretch: the component, across the curve in the
// face, of the direction towards `before` less that towards `after`; false
// when the curve or the face cannot be evaluated there.
bool balance_value(double* value, const BLE_setback_balance* data, double s);
// Root callback of `balance_point` (data a `BLE_setback_balance`).
int balance_root(double* value, double s, void* data);
// The point of the stretch where the balance value changes sign: an end
// whose value is below 0.001 in magnitude, else the root between opposite
// end values. False (corner untouched) when there is none.
bool balance_point(cvec* corner, const BLE_setback_balance* data);

// Fills `block` at cvec `at` of a curve on `surface`; `flip` turns the
// direction, its derivative and the normal. False when the surface gives no
// second derivatives there or the tangent or the gradient is not longer
// than the linear resolution.
bool corner_normals(BLE_corner_normals* block, cvec at, node* surface, bool flip);
// At the middle of the bounded curve from `start` to `end` (of negative
// sense when `negative`) and at 0.5 of `second`: the chord between the two
// points scaled to length L, and the difference of their derivatives times
// L over the chord length, at most L/2 long. False with zero outputs when
// the chord is not longer than the linear resolution.
bool section_mid_tangent(vector* chord, vector* derivative, cvec start, cvec end, bool negative, node* second,
                         double L);
// The second-order terms at (u, v) of `surface` along tangent t and, mixed,
// along t and w, each without its part in the surface's tangent plane
// (along Su and Sv, and along t and w). False when the surface cannot be
// evaluated or t or w is not a combination of its derivatives there.
bool section_directions(vector* second_order, vector* mixed, node* surface, double u, double v, vector t, vector w);
// The unit normal of the segment's face at the point, turned for a reversed
// face; false when the face or its surface is missing or gives none.
bool setback_face_normal(vector* normal, const BLE_segment* seg, vector point);
// The section on its arc from `start` to `end` (short way on a closed
// curve) over [0, 1]: its end points and derivatives and its point and
// derivative at the middle. False when the arc cannot be evaluated there.
bool section_mid_point(vector ends[2], vector end_derivatives[2], vector* mid, vector* mid_derivative, cvec start,
                       cvec end);
// The unit direction along the blend towards the vertex at the record's
// section, normal to the plane of the section's end tangents; false when
// they are parallel.
bool section_frame(vector* along, BLE_vertex_edge* record, vector T0, vector T1);
// A temporary cubic Bezier B-curve from P0 to P3 with end derivatives d0
// and d3, bounded by `ends` at 0 and 1; null when it cannot be made.
node* closing_cubic(cvec ends[2], vector P0, vector d0, vector P3, vector d3);

// Meeting blends at a vertex (ble_fbb.cpp): H1's blend (record Q1, last
// segment U) ends at the vertex where H2's blend (record Q2, first segment
// W) starts. A failed attempt puts both segment pairs and both vertex
// types back.
// ---------------------------------------------------------------------------

// The nine blend options of the four ends at a meeting.
struct meeting_option_records {
    bool u_end[9];    // U's end
    bool u_start[9];  // U's partner's start
    bool w_start[9];  // W's start
    bool w_end[9];    // W's partner's end
};
// Whether the blends of H1 and H2 already meet; the two flags say how
// (the first lets a cliff attempt follow, the second makes a failure 2).
bool ends_meet(bool* first_flag, bool* second_flag, HALFEDGE_s* H1, HALFEDGE_s* H2, BLE_he_data* Q1, BLE_he_data* Q2,
               int vertex_type, bool straight);
// How the end of `ending` meets the start of `starting`: 1 across an edge,
// 2 one way only, 3 both still at the vertex's own halfedges, 4 neither
// has a halfedge and both lie on one face, 5 anything else; `*he` the
// halfedge found for classes 1 and 2.
int classify_end_pair(HALFEDGE_s** he, HALFEDGE_s* H1, HALFEDGE_s* H2, BLE_segment* ending, BLE_segment* starting);
// The options of S's end (side 0) or start (side 1) and of its partner's
// corresponding end; an end whose point does not map across the blend
// while the other's does gets none.
void meeting_end_options(bool end_options[9], bool partner_options[9], HALFEDGE_s* G, BLE_segment* S, int side,
                         bool fixed, bool corner, BLE_segment* other);
// Maps the vertex type for a meeting (straight: 3, 15 to 21; 4, 12 to 19;
// 25 to 24; others kept; else 25), stores it at the end of the record's
// blend and returns it.
int set_meeting_vertex_type(int type, BLE_he_data* record, bool straight);
// One attempt (0 first, 1 second) at carrying both blends on until they
// meet; false with both pairs and vertex types put back.
bool merge_meeting_fbbs(node** failure, HALFEDGE_s* H1, HALFEDGE_s* H2, BLE_segment* U, BLE_segment* W,
                        BLE_he_data* Q1, BLE_he_data* Q2, meeting_option_records* options, bool straight, int attempt);
// Carries S's end (or its partner's start) on, at most six rounds: 1
// nothing to carry, 2 no progress (the pair put back), 3 the ends reached
// a listed face pair, 4 an end reached its stop halfedge, 5 both wanted
// to move, no loop across an end, or six rounds; `*out` the segment now
// at the end.
int advance_to_meeting(node** failure, BLE_segment** out, BLE_segment* S, HALFEDGE_s* G, BLE_he_data* R,
                       bool end_options[9], bool start_options[9], const FACE_s* const list_a[2],
                       const FACE_s* const list_b[2], int n_listed, HALFEDGE_s* end_stop_he,
                       HALFEDGE_s* start_stop_he, BLE_he_data* neighbour, bool end_stop, bool start_stop,
                       BLE_segment* other);
// Brings U's end and W's start together (cutting or segmenting again);
// true when they coincide afterwards within their tolerances.
bool reconcile_meeting(BLE_segment** U_out, BLE_segment** W_out, BLE_segment* U0, BLE_segment* U, BLE_segment* W,
                       BLE_segment* W0, BLE_he_data* Q1, BLE_he_data* Q2, vector vertex_point, bool met, bool u_flag,
                       bool w_flag);
// Cuts S's fbb at the point in interval I (side 0 its end, 1 its start),
// sets S's record there and relinks the pair as last (first) of the
// record's chains; the partner is segmented again when its end there has
// no halfedge. True when done.
bool cut_fbb_at_point(BLE_segment** out, vector point, double tolerance, HALFEDGE_s* he, BLE_segment* S,
                      BLE_interval* I, BLE_he_data* record, int side);

// ---------------------------------------------------------------------------
// Continuation joins (ble_fbb.cpp): the start of the blend of record P
// (first segment W) and the end of the blend of the record before it in
// its loop (B, last segment U). `join_fbbs_at_vertex` is declared with the
// fbb junctions above.
// ---------------------------------------------------------------------------

// Carries W's start back from the start crossing S (at most five steps)
// and U's end on from the end crossing E (at most six), settles the ends
// that do not carry, and checks them; false with both pairs put back.
bool join_segments_at_vertex(node** failure, BLE_he_data* P, BLE_he_data* B, HALFEDGE_s* S, cvec* start_point,
                             HALFEDGE_s* E, cvec* end_point, bool end_open, bool start_open, bool start_option_7,
                             bool end_option_7, bool second);
// Test seam: the routine `join_fbbs_at_vertex` calls in place of
// `join_segments_at_vertex` (null: that one).
using BLE_join_segments_fn = bool (*)(node** failure, BLE_he_data* P, BLE_he_data* B, HALFEDGE_s* S,
                                      cvec* start_point, HALFEDGE_s* E, cvec* end_point, bool end_open,
                                      bool start_open, bool start_option_7, bool end_option_7, bool second);
void BLE__set_join_segments_seam(BLE_join_segments_fn fn);

// ---------------------------------------------------------------------------
// Rescue of a failed blend by its neighbour (ble_fbb.cpp)
// ---------------------------------------------------------------------------

// One more chance for the fbbs of H's blend when one end runs on into a
// neighbouring blend and the other stands alone: the blend is cut back to
// its first pair and rebuilt as the neighbour's continuation, or merged
// with it. 9 when the rescue does not apply or fails, else the status of
// its last step (1 success). The chains stay edited either way.
int BLE__rescue_fbb(node** failure, HALFEDGE_s* H);

// ---------------------------------------------------------------------------
// Extension of a short fbb (ble_fbb_segment.cpp)
// ---------------------------------------------------------------------------

// Test seam: the search for the far end of a short fbb's extension in
// place of the end cases of vertex types 28 and 27 (null: those). Answers
// a `BLE_fbb_enum` status with the point, halfedge and tolerance.
using BLE_small_fbb_end_fn = int (*)(vector* X, HALFEDGE_s** end_he, double* tol, HALFEDGE_s* q, BLE_segment* U,
                                     bool at_start, bool next_blended);
void BLE__set_small_fbb_end_seam(BLE_small_fbb_end_fn fn);

// Face-pair point search and isoparameter choice (ble_find_points.cpp,
// ble_isoparm.cpp)
// ---------------------------------------------------------------------------

// The record of one point search over a face pair's halfedges.
struct BLE_fp_search {
    BLE_face_pair* pair;
    BLE_fp_blend* blend;
    BLE_face_blend* context;
    void* caller;         // null, or a `BLE_isoparm_caller`
    LIST_s* coincident;   // pointer list of halfedges lying along the blend boundary
};
// The record of a caller of `BLE__find_isoparm_rhs`: its first word is the
// face pair; the two flags reverse the entries found on face 1 when they
// differ.
struct BLE_isoparm_caller {
    BLE_face_pair* pair;
    unsigned char flag[2];
};
// The end record of the cliff-end routines: the face pair, a blend type and
// the curve the end's centre is settled onto.
struct BLE_cliff_end_record {
    BLE_face_pair* pair;
    int type;  // `BLE_type`
    node* curve;
};
// The section record of `thl_cliff_refine`.
struct BLE_cliff_section {
    vector points[3];  // out: the point, the other contact point and the centre
    vector point;
    vector centre;
    int side;
};

// The visitor of a face's halfedges (`QTP_visit_face_halfedges`, data a
// `BLE_fp_search`): files the point pairs where the blend boundary crosses
// or runs along the halfedge; 2 stops the visit (a halfedge of neither face,
// reported), 0 goes on.
int find_points(node* halfedge, void* search);
// Frees the face pair's listed point pairs and its `current_pair`.
void BLE__free_face_pair_points(BLE_face_pair* pair);
// Makes the pair's `current_pair` through the guide point G within the box;
// true when it was made.
bool guide_point_pair(BLE_face_pair* pair, BLE_face_blend* context, vector G, const box& region);
// The point on the cliff side (on the cliff halfedge's edge) and the centre
// of the blend rolled against the face across the cliff halfedge.
bool cliff_side_points(vector* point, vector* centre, int side, BLE_cliff_end_record* end, BLE_face_blend* context);
// The section through the cliff-side point between the pair's two faces,
// whose centre lies within `RES_linear` of the given one.
bool thl_cliff_refine(BLE_cliff_section* section, BLE_cliff_end_record* end, BLE_face_blend* context);
// A transition pair on the cliff halfedge at the end of an exact rolling
// ball with one cliff side; true with the pair when it was filed.
bool thl_cliff_end(BLE_he_point_pair** pair, BLE_cliff_end_record* end, BLE_face_blend* context);
// The visit data of `find_coi_bounds`.
struct BLE_coi_bounds {
    BLE_face_pair* pair;
    BLE_face_blend* context;
    node* spine;
    interval bounds;     // null ends are unset
    double period;       // null for an open spine
    HALFEDGE_s* last;    // the last halfedge found coincident
};
// The visitor (data a `BLE_coi_bounds`) that narrows the spine interval of
// an isoparameter choice to the halfedges coincident with the spine; never
// stops the walk.
int find_coi_bounds(node* halfedge, void* data);
// Runs the point search over face 1 of the caller's isoparameter pair
// (reports "Failed to get blend on rhs of isoparm!!" when its blend cannot
// be described).
void BLE__find_isoparm_rhs(BLE_isoparm_caller* caller, BLE_face_blend* context);

// ---------------------------------------------------------------------------
// Blend face pairs: look-up and evaluation (ble_face_pair.cpp)
// ---------------------------------------------------------------------------

// The face pair of the two faces (with the bounding halfedges, specials and
// flips given) from the context's list, else evaluated: 0 it has point
// pairs in its list, 1 none (also when its blend cannot be described), 2 no
// face pair (refused: `*pair` null; or emptied by cleaning), 3 only a
// `current_pair`.
int BLE__find_face_pair(BLE_face_pair** pair, FACE_s* face_0, FACE_s* face_1, HALFEDGE_s* halfedge_0,
                        HALFEDGE_s* halfedge_1, int special_0, int special_1, char flip_0, char flip_1,
                        BLE_face_blend* context, bool allow_flip_0, bool allow_flip_1, bool allow_cliff_flip);
// Evaluates a new face pair and links it at the head of the context's
// `pairs` (unless its blend cannot be described); the result as above.
int BLE__make_face_pair(BLE_face_pair** pair, FACE_s* face_0, FACE_s* face_1, HALFEDGE_s* halfedge_0,
                        HALFEDGE_s* halfedge_1, int special_0, int special_1, char flip_0, char flip_1,
                        BLE_face_blend* context, bool allow_flip_0, bool allow_flip_1, bool allow_cliff_flip);
// The number of face-pair evaluations made so far (a test seam).
int BLE__face_pair_evaluations();
// Whether the unbounded side's range is beyond the face's radius (a sphere
// face also when they are equal).
bool range_beyond_face(FACE_s* face, HALFEDGE_s* he, double range, bool negate);
// Whether a side with special 2 or 3 is excluded by its edge list.
bool side_excluded(const BLE_face_pair* pair, const BLE_face_blend_data* data);
// True unless the pair's type is 7, 8 or 9.
bool surface_blend_type(const BLE_face_pair* pair);
// The spine parameter (with the section's twelve points) of the section of
// a law-driven blend through X, a point of a bounding curve of tangent
// `tangent`; false when it is not found within `RES_linear`.
bool vrb_section_through_point(double* parameter, vector* points, vector X, vector tangent, node* spine,
                               interval window, double period, CNS_vrb_data* data);
// The contact points and centre (in that order) of the constant-radius
// blend through X on side's bounding curve; false when not found.
bool rb_section_through_point(vector points[3], int side, vector X, vector tangent, BLE_face_pair* pair,
                              BLE_face_blend* context);
// Whether a spine section may end at the point: it lies on the surface and
// the law vanishes at the parameter or the two directions are
// perpendicular.
bool section_end_ok(double parameter, vector point, vector a, vector b, node* surface, node* law);

// End boundaries round a vertex of many edges: halfedge by halfedge
// (ble_febb_halfedges.cpp) and the join of two partial boundaries
// (ble_febb_join.cpp).
// ---------------------------------------------------------------------------

// Joins the forward febb and the backward boundary, grown round the blended
// vertex from the segment's fbb end and the partner fbb's start, at a point
// where the blend meets a face reached by each; the passes started at the
// two halfedges given. True when joined (the febb then ends and the backward
// boundary starts at the meeting point, or an fbb end moved there); false
// leaves both boundaries as they were. The spare boundary is emptied.
bool join_partial_febbs(node** culprit, BLE_boundary* febb, BLE_boundary* backward, BLE_boundary* spare,
                        HALFEDGE_s* blended, BLE_segment* seg, BLE_boundary* fbb, BLE_boundary* partner_fbb,
                        HALFEDGE_s* forward_start, HALFEDGE_s* backward_start);
// The febb at a vertex of type 26, from the end of fbb to the start of the
// partner's fbb, face by face round the vertex (a climb first, a backward
// pass and a join when the forward pass fails): 1 done (no climb marker
// left); 10 failure; 16 at a four-edge vertex whose edge two round (in
// `*culprit`) has the segment's convexity; else an interval builder's
// status. The spare boundary is handed to the join.
int BLE__febb_by_halfedges(BLE_boundary* febb, BLE_boundary* spare, node** culprit, HALFEDGE_s* blended,
                           BLE_segment* seg, BLE_boundary* fbb, BLE_boundary* partner_fbb);
// The name the febb search uses (its xbb is the spare boundary).
inline int BLE_climb_febb(BLE_boundary* febb, BLE_boundary* xbb, node** culprit, HALFEDGE_s* blended,
                          BLE_segment* seg, BLE_boundary* fbb, BLE_boundary* partner_fbb)
{
    return BLE__febb_by_halfedges(febb, xbb, culprit, blended, seg, fbb, partner_fbb);
}

// ---------------------------------------------------------------------------
// End boundaries over neighbouring blends at a vertex (ble_febb_multi.cpp).
// Range states of `vertex_range`: 1 the two blends' ends meet in one point
// at the vertex; 2 the meeting lies at the end of the first blend's fbb; 4
// at the start of the second blend's fbb; 5 undecided.
// ---------------------------------------------------------------------------

// The febb at a vertex of type 25 (the neighbour blend two edges round):
// up to three pieces over the neighbour. 1 done; 10 when the first range
// fails (mild "febb at end of $ = node fails" naming the blended
// halfedge) or a later range fails; else the status of the last piece.
int BLE__multi_2_from_4_febb(BLE_boundary* febb, node** culprit, HALFEDGE_s* blended, BLE_segment* seg);
// The same for vertex types 3, 4, 12 and 15 (the neighbour blend on the
// next edge): the status of the last piece built, 10 when the range fails.
int BLE__multi_neighbour_febb(BLE_boundary* febb, node** culprit, HALFEDGE_s* blended, BLE_segment* seg,
                              int vertex_type);
// The name the febb search uses.
inline int BLE_multi_febb(BLE_boundary* febb, node** culprit, HALFEDGE_s* blended, BLE_segment* seg, int vertex_type)
{
    return BLE__multi_neighbour_febb(febb, culprit, blended, seg, vertex_type);
}
// The halfedge where A's blend ends and B's begins, or null.
HALFEDGE_s* shared_end_halfedge(BLE_segment* A, BLE_segment* B);
// The point where the first blend's (record `first`, at its end) boundary
// reaches the second blend (record `second`, at its start) at the vertex,
// with its tolerance and range state: 1, or 10 (state 5) when fbbs, a shared
// halfedge or a placing fail; the warning "COI_pvec_curve_apprx returns
// false" when the point cannot be put on the shared edge's curve.
int vertex_range(int* state, vector* point, double* tol, EDGE_s* edge, HALFEDGE_s* shared, BLE_he_data* second,
                 BLE_he_data* first, bool same_convexity);
// The first piece: from P at the segment's fbb end to the range point R,
// along the fbb and the segment's face (`walk`, range state 2) or climbing
// to the start of the neighbour partner's fbb (state 4). A febb status.
int febb_to_range_start(BLE_boundary* febb, node** culprit, BLE_segment* seg, BLE_segment* nbr, HALFEDGE_s* shared,
                        vector P, vector R, double tol_P, double tol_R, bool same_convexity, bool walk);
// The middle piece from R1 to R2 across the neighbour: its own febb
// reversed when it has one (R2 then its start), else the meeting of the two
// blends (through the third point, when given, if the direct interval
// fails). A febb status.
int febb_between_ranges(BLE_boundary* febb, node** culprit, BLE_segment* seg, BLE_segment* nbr, HALFEDGE_s* shared,
                        vector R1, double tol_1, vector* R2, double tol_2, const vector* third, double tol_3,
                        HALFEDGE_s* walk_1, HALFEDGE_s* walk_2);
// Appends a copy, reversed, of the first blend interval (type 4 or 9) of
// `from` that ends within tolerance of the point; its start into `*start`.
// 1, or 10 when no interval fits.
int copy_reversed_blend_interval(BLE_boundary* febb, vector* start, BLE_boundary* from, HALFEDGE_s* he, vector point,
                                 double tol);
// The last piece: from the range point R to P at the partner fbb's start,
// the mirror of `febb_to_range_start`.
int febb_from_range_end(BLE_boundary* febb, node** culprit, BLE_segment* seg, BLE_segment* nbr, HALFEDGE_s* shared,
                        vector R, vector P, double tol_R, double tol_P, bool same_convexity, bool walk);

// ---------------------------------------------------------------------------
// Unit directions in a plane (ble_unit_directions.cpp). A direction set is
// two arrays of four reals, xs and ys; an empty slot holds the null double.
// ---------------------------------------------------------------------------

// The points of the unit circle on the line a x + b y + c = 0 into slots 0
// and 1 (a tangent line gives one point twice), `*count` 2; count 0 and the
// slots untouched when the line misses the circle (or a = b = 0).
void line_x_unit_circle(double* xs, double* ys, int* count, double a, double b, double c);
// The unit (x, y) with C x^2 + B x y + A y^2 = 0: two directions from each
// factor into slots 0, 1 and 2, 3 (null where a factor has none). True, with
// the arrays untouched, when every direction solves it (A = B = C = 0).
bool BLE__quadratic_unit_directions(double* xs, double* ys, double A, double B, double C);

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
