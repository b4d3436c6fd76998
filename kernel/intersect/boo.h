// BOO: the boolean module's result codes and face classes, as far as other
// modules and the debug printers name them.
#pragma once

// The result of a boolean operation ("no_errors" ... "bad_face_detected").
inline constexpr int BOO_c_count = 35;
// The result of a face-set boolean ("fi_no_errors" ... "fi_failure").
inline constexpr int BOO_fi_c_count = 20;

// Where a face of one body lies against the other body.
enum BOO__face_class_t : int {
    BOO__unclassified,
    BOO__inside,
    BOO__outside,
    BOO__parallel,
    BOO__opposite,
    BOO__backface
};

// Registers the escapes "BOO_c", "BOO_fi_c" and "BOO__face_class_t"
// (boo_printers.cpp): each value's name, the bare number for another value.
void BOO_register_printers();

// ---------------------------------------------------------------------------
// h13: imprint repair at spurs, joins and redundant edges (boo_repair.cpp)
// ---------------------------------------------------------------------------
//
// Edge pairs are kept in a pointer list, two consecutive entries per pair
// (an imprint edge and the tool edge it coincides with, or a tool edge and
// the edge made from it); a pair always starts at an odd (1-based)
// position.

struct LIST_s;
struct EDGE_s;
struct FACE_s;
struct VERTEX_s;

// The edge's partner in the first pair holding it (null when none or when
// the partner entry was forgotten); `position` (or null) gets the pair's
// odd start position, 0 when no pair holds the edge.
EDGE_s* BOO__paired_edge(int* position, LIST_s* pairs, const EDGE_s* edge);
// Removes the pair starting at the odd position (two entries); an even or
// out-of-range position removes nothing.
void BOO__remove_pair(LIST_s* pairs, int position);
// Every entry equal to the edge becomes null.
void BOO__forget_edge_in_pairs(LIST_s* pairs, EDGE_s* edge);
// Removes the face from both lists (either may be null) where present.
void BOO__forget_face(LIST_s* first, LIST_s* second, FACE_s* face);
// V's point and tolerance become the centre and radius of the smallest
// ball holding both vertices' balls (unset tolerances count as half the
// session precision): a new permanent point replaces V's point and its
// tolerance is set, always, even when nothing moved. Answers what setting
// the tolerance answered (7 done), 0 when neither vertex has a point.
int BOO__merge_vertex_balls(VERTEX_s* v, VERTEX_s* w);

struct HALFEDGE_s;

// Moves the imprint record of H's vertex P to K's vertex Q: an interval of
// an ecvec chained at P that is a point at P becomes a point at Q, one
// whose result is H's edge becomes a point interval at Q, an ecvec at P
// moves to Q; then the chain joins Q's (members Q lacks only). H and K may
// be the same halfedge: the intervals are then re-pointed in place.
void BOO__move_vertex_ecvecs(HALFEDGE_s* h, HALFEDGE_s* k);
// After a split of `face` by the loop of `halfedge`: every other loop of
// the face found outside that loop moves to `new_face`.
void BOO__transfer_outer_loops(FACE_s* new_face, FACE_s* face, HALFEDGE_s* halfedge);

// An edge made degenerate by an elimination, with its paired edge, goes to
// `out` for the next pass: nothing when it is in `out` or `redundant`
// already. Its paired edge is its partner in `pairs` (that pair then
// leaves the list), else the edge of the segment partner of an interval
// imprinted as it at `vertex`; the paired edge is appended too when in
// neither list.
void append_edge_and_paired(LIST_s* out, LIST_s* pairs, LIST_s* redundant, EDGE_s* edge, VERTEX_s* vertex);
