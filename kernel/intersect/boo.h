// BOO: the boolean module's result codes and face classes, as far as other
// modules and the debug printers name them.
#pragma once

#include "kernel/data/ds.h"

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

// The face of the halfedge's loop (null for a halfedge or loop without one).
inline FACE_s* BOO__face_of(const HALFEDGE_s* halfedge)
{
    return halfedge != nullptr && halfedge->loop != nullptr ? halfedge->loop->face : nullptr;
}

// The vertex the edge's primary fin ends at, and the one its other fin ends
// at (the edge's start); null for a ring edge or a missing fin.
inline VERTEX_s* BOO__edge_end(const EDGE_s* edge)
{
    return edge->halfedge != nullptr ? edge->halfedge->vertex : nullptr;
}
inline VERTEX_s* BOO__edge_start(const EDGE_s* edge)
{
    return edge->halfedge != nullptr && edge->halfedge->other != nullptr ? edge->halfedge->other->vertex : nullptr;
}

// ===========================================================================
// Decision tables, region and face colouring, region enquiry
// ===========================================================================

struct FACE_s;
struct LIST_s;

// The boolean operation record as the tables read it: the operation code
// (0 unite, 1 subtract body 0 from body 1, 2 intersect) is its third word.
struct BOO_operation_record {
    int word0;
    int word1;
    int operation;
};

// The boolean data of a face in an operation (ephemeral class 76): location
// class against the other body, the other face's side class (the outcome
// once decided), and the decision state (2 undecided, 0 surviving, 1 not).
struct BOO_g_face {
    int unused[4];
    int location_class;
    int other_side_class;
    int state;
};
inline constexpr int BOO_g_face_ephemeral = 76;

// Every report of the boolean module carries this code.
inline constexpr int BOO_report_code = 120;

// The face-outcome table's entry: the face's side class after the operation
// (1 to 4), or 0 when the face does not survive. Arguments outside
// operation 0-2, side classes 1-4, location 1-4 or body 0-1 are a severe
// internal report (unwinds).
int BOO__face_outcome_table(const BOO_operation_record* op, int own_class, int location_class,
                            int other_class, int body_index);

// The side class of a face (1 to 4) from the regions of its shell and front
// shell: one plus two for a solid shell side, plus one for a solid front.
int BOO__face_side_class(const FACE_s* face);

// Decides a face's outcome once, from its `BOO_g_face` record (a face
// without one is a severe internal report); a decided face answers its
// state. Answers 1 for a face that does not survive, else the outcome.
int BOO__face_outcome(FACE_s* face, int body_index, const BOO_operation_record* op);

// Sets sides[0] when the shell side is solid after the operation and
// sides[1] when the front is, for a face of class 2 against a face of class
// 4 (location 1) or 1 (otherwise); an entry 0 leaves them as they are.
void BOO__sides_after_operation(unsigned char sides[2], int location_class, int body_index,
                                const BOO_operation_record* op);

// The state-combination tables; a state outside 0 to 3 reads as 4.
int BOO__combine_states(int first, int second);
int BOO__combine_states_alt(int first, int second);

// ---------------------------------------------------------------------------
// Region and face colouring (boo_regions.cpp)
// ---------------------------------------------------------------------------

struct BODY_s;
struct SHELL_s;
struct HALFEDGE_s;
struct BOO_region_record;

inline constexpr int BOO_null_slot = -32764;
inline constexpr int BOO_halfedge_ephemeral = 8;
inline constexpr int BOO_face_ephemeral = 9;
inline constexpr int BOO_shell_ephemeral = 10;

// An imprint halfedge (ephemeral class 8): the flood never crosses it.
struct BOO_halfedge {
    HALFEDGE_s* matching;  // the matching halfedge of the other body, or null
    int kind;              // 1 made by the enquiries; 3 region across via its twin
    int spare;
};

// A face's colouring data (ephemeral class 9).
struct BOO_face {
    BOO_region_record* region;
    int slot;
    int decided;
    unsigned char bytes[2];
    int location_class;
    int survival;  // 2 undecided
    unsigned char byte1;
    int words[4];
};

// A shell's colouring data (ephemeral class 10).
struct BOO_shell {
    int open_slots;
    int final_slot;
    unsigned char seeded;
    int grouping;
    double reals[6];
    int word;
    LIST_s* group;
    void* g_region;
};

struct BOO_halfedge_entry {
    HALFEDGE_s* halfedge;
    HALFEDGE_s* partner;
    BOO_halfedge* record;
    BOO_halfedge_entry* next;
    unsigned char removed;
};

struct BOO_region_slot {
    int state;  // 1 seeded, 2 closed, 3 merged, 4 final
    int pending;
    int parent;  // BOO_null_slot for a root
    SHELL_s* shell;
    BOO_region_record* record;
    LIST_s* faces;
};

struct BOO_region_record {
    int index;  // from 1
    int kind;   // 1 when its slot was final, else 2
    int decided;
    int flag;
    void* dshell;
    unsigned char chosen;
    SHELL_s* shell;
    BOO_region_record* twin;
    LIST_s* faces;
    int word;
    int body_type;
    BOO_region_record* next;
};

struct BOO_error_record {
    int code;
    int value;
    LIST_s* entities;
};

struct BOO_colour_context {
    BODY_s* body;
    int mode;
    int word2;
    int status;  // 1 well, 0 failed, 3 or 6 survival mismatch
    BOO_error_record* error;
    LIST_s* enclose[2];
    BOO_halfedge_entry* entries;
    LIST_s* dshells;
    BOO_region_record* regions;
    BOO_region_record* last_region;
    int n_regions;
    unsigned char options[4];
    LIST_s* queue_slots;  // the seed queue: slot indices and faces
    LIST_s* queue_faces;
    BOO_region_slot* slots;
    int n_slots;
    int read_position;
    unsigned char simple;
    double reals[2];
};

// A context set up as both enquiries make it (simple mode) for `body`.
void BOO__init_colour_context(BOO_colour_context* context, BODY_s* body);

// Adds an entry for the halfedge and its partner to the context.
BOO_halfedge_entry* BOO__add_entry(BOO_colour_context* context, HALFEDGE_s* halfedge, HALFEDGE_s* partner,
                                   BOO_halfedge* record);
// The live entry of a halfedge, or null.
BOO_halfedge_entry* BOO__entry_of_halfedge(const BOO_colour_context* context, const HALFEDGE_s* halfedge);
// The number of live entries (with `need_record`, only those with a record),
// an entry whose halfedge was met before in the walk counted once.
int BOO__count_entries(const BOO_colour_context* context, bool need_record);

// Union-find over the slots (every slot on the path is pointed at the root)
// and the seed queue.
int BOO__find_root(BOO_colour_context* context, int slot);
void BOO__merge_slots(BOO_colour_context* context, int from, int into);
void BOO__push_seed(BOO_colour_context* context, int slot, FACE_s* face, int bit);
bool BOO__pop_seed(BOO_colour_context* context, int* slot, FACE_s** face, int bit);

// Floods the faces from the entries into slots and makes the region records.
// `selection` 0 seeds only from entries with a `BOO_halfedge` record.
void BOO__colouring_process(BOO_colour_context* context, int selection);

// A dshell: regions that meet at imprint edges, with their destination
// shell (null without kind-1 regions).
struct BOO_dshell_record {
    int index;
    SHELL_s* destination;
    int kind;
    int n_kind1;
    LIST_s* regions;  // of BOO_region_record*
    BOO_dshell_record* next;
};

// Groups the region records that meet at imprint halfedges into dshells
// (the context's `dshells`, a list of BOO_dshell_record*), then chooses
// each dshell's destination shell.
void BOO__make_dshells(BOO_colour_context* context);
// The destination shell: the largest kind-1 region of the context's body,
// else the largest kind-1 region; a kind-1 region without a shell is
// passed over after the warning "EEK".
void BOO__determine_destn_shell(BOO_colour_context* context, BOO_dshell_record* dshell);
// Points every face at its region record and checks that the faces of a
// region agree on their survival (a mismatch unwinds with code 120).
void BOO__update_face_data(BOO_colour_context* context);
// Colouring, dshells and face data; answers the region records.
BOO_region_record* BOO__colour(BOO_colour_context* context, int selection);

// A test seam: called at the start of every colouring run (null: none).
using BOO_colouring_seam = void (*)(BOO_colour_context*);
BOO_colouring_seam BOO__set_colouring_seam(BOO_colouring_seam seam);

// ---------------------------------------------------------------------------
// Region enquiry and identification (boo_enquire.cpp)
// ---------------------------------------------------------------------------

// `BOO_c` codes answered here.
inline constexpr int BOO_c_no_errors = 0;
inline constexpr int BOO_c_user_error = 2;
inline constexpr int BOO_c_topol_not_from_body = 20;
inline constexpr int BOO_c_inconsistent_facesets = 21;

// The face lists of the regions a list of imprint halfedges bounds: 1 with
// `*regions` a list of face lists (the first kind-1 region first), 2 on
// failure.
int BOO_enquire_regions(LIST_s** regions, LIST_s* halfedges);

// The regions into which the cutting edges cut the body, sorted by the
// selection (faces, edges, vertices; null: all selected), and the edges
// bounding the selected regions; appended to the caller's lists.
int BOO_identify_regions_no_tool(LIST_s* selected, LIST_s* boundary_edges, LIST_s* unselected, BODY_s* body,
                                 LIST_s* cutting_edges, LIST_s* selection);

void sort_regions(LIST_s* selected, LIST_s* unselected, LIST_s* surfaceless, LIST_s* region_faces,
                  LIST_s* selection);

// Adds an entity (or every entity of a LIST) to the error record, once
// each; a non-zero code sets the record's code and value.
void BOO__add_error_entity(BOO_error_record* record, void* entity, int code, int value);
// Releases the error record's contents: both codes 0, every entry of its
// list that is itself a LIST freed, then the list; null is ignored.
void BOO__free_error_record(BOO_error_record* record);

// ---------------------------------------------------------------------------
// imprint repair at spurs, joins and redundant edges (boo_repair.cpp)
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

// ---------------------------------------------------------------------------
// Imprint repair: spurs, joins and redundant edges, continued (boo_repair_spurs.cpp)
// ---------------------------------------------------------------------------
//
// The joins close gaps an imprint left (boo_repair_spurs.cpp). Reports name
// module "BOO", file "BOO_FIX_IMPRINT" and carry code 120.

// The record an imprint leaves on a vertex it made (ephemeral class 39),
// chained through `next` from the imprint's head pointer.
struct BOO_imprinted_eph {
    BOO_imprinted_eph* next;
    VERTEX_s* vertex;
};
inline constexpr int BOO_imprinted_ephemeral = 39;

// Makes the record on the vertex and puts it at the head of the chain.
BOO_imprinted_eph* BOO__add_imprinted_record(BOO_imprinted_eph** chain, VERTEX_s* vertex);
// Unlinks the vertex's record from the chain and frees it (nothing when it
// has none).
void BOO__free_imprinted_record(BOO_imprinted_eph** chain, VERTEX_s* vertex);

// An imprint edge with the edge it was paired with and whether the two run
// the same way; `BOO__fudge_spurs` reads a pointer list of these.
struct BOO_spur_record {
    EDGE_s* imprint;
    EDGE_s* paired;
    unsigned char same_direction;
};

// Results of `join_spur_vertices`.
inline constexpr int BOO_join_loops = 1;
inline constexpr int BOO_join_split_face = 2;
inline constexpr int BOO_join_failed = 3;

// Joins the vertices at which H1 and H2 end by a new edge: within one loop
// the face splits (the new face keeps the surface, `*new_face`), across two
// loops of the face they become one. With `collapse`, H1's vertex is then
// merged into H2's (ecvecs, ball) and the new edge collapsed; otherwise the
// edge takes its geometry from the tool edge (SP-curves at `tolerance` when
// either is tolerant or the tolerance exceeds half the precision, else a
// copy of its curve) and (tool edge, new edge) is appended to `pairs`.
// After a split, closed edges of the new face lying along a neighbour
// within its tolerance go to `redundant`. Halfedges of different faces, a
// join without a collapse and without a tool edge, a collapse of two
// halfedges ending at one vertex, and a new edge that could not be given
// geometry fail (3) with the model as it was.
int join_spur_vertices(LIST_s* pairs, LIST_s* to_clear, FACE_s** new_face, HALFEDGE_s* h1, HALFEDGE_s* h2,
                       EDGE_s* tool_edge, bool collapse, double tolerance, LIST_s* redundant);
// Trimmed SP-curves for a new tolerant edge from the tool edge's bounded
// curve on the surfaces of its fins' faces; then the edge's tolerance.
bool generate_sp_curves(EDGE_s* new_edge, EDGE_s* tool_edge, double tolerance);
// A copy of the tool edge's curve, running with it, for the new edge; the
// new edge's vertices take the larger of their own tolerance and that of
// the tool edge's vertex at the same place.
bool generate_edge_curve(EDGE_s* new_edge, EDGE_s* tool_edge);
// Joins the free end of a spur (a vertex with one edge) of each record's
// edges to a vertex of its face within the larger of the sum of their
// tolerances and 10 x `RES_linear`: the spur end merges into that vertex,
// whose imprint record leaves `chain`; the corresponding vertex of the
// record's other edge takes that tolerance.
void BOO__fudge_spurs(LIST_s* records, LIST_s* pairs, BOO_imprinted_eph** chain);
// One pass of eliminating redundant edges (each leaves `pairs`): closed
// edges are killed with the face they bound, open edges collapsed (spurs
// killed with their free vertex) into the surviving vertex's merged ball;
// edges the pass made too short for their vertices' balls go to `out`, with
// their paired edges, for the next pass. Faces split off leave both face
// lists.
void BOO_eliminate_redundant_edges(LIST_s* out, LIST_s* redundant, LIST_s* faces, LIST_s* faces2, LIST_s* pairs);
// Up to `max_passes` passes, each on what the previous one found; answers
// the number of passes run.
int BOO_eliminate_redundant_edges_passes(LIST_s* redundant, LIST_s* faces, LIST_s* faces2, LIST_s* pairs,
                                         int max_passes);

// `BOO__add_error_entity` for the entity of a tag; a dead tag is the
// warning "Tag #%d is dead" and adds nothing.
void BOO__add_error_tag(BOO_error_record* record, int tag, int code, int value);

// Colouring (boo_regions.cpp): walks over the live entries (with
// `need_record`, only those with a record), in order, each halfedge once: a
// halfedge is marked visited (a one-byte ephemeral of class 14) as its
// entry is taken, later entries of it are passed over, and every mark is
// cleared when the walk ends, on every way out.
inline constexpr int BOO_traverse_ephemeral = 14;
using BOO_entry_fn = void (*)(BOO_colour_context* context, BOO_halfedge_entry* entry);
using BOO_entry_value_fn = void (*)(BOO_colour_context* context, BOO_halfedge_entry* entry, void* value);
void BOO__for_each_entry(BOO_colour_context* context, bool need_record, BOO_entry_fn fn);
void BOO__for_each_entry_value(BOO_colour_context* context, bool need_record, BOO_entry_value_fn fn, void* value);

// ---------------------------------------------------------------------------
// Imprint repair across gaps (boo_gaps.cpp) and shell grouping (boo_shells.cpp)
// ---------------------------------------------------------------------------

// Shell grouping (boo_shells.cpp). A shell's grouping state in its
// `BOO_shell` record: 5 not grouped yet, 6 single, 3 head of a group (its
// group list holds the other shells), 2 member (its group list holds the
// head). A shell grouped once keeps its group.

struct node;

inline constexpr int BOO_g_region_ephemeral = 77;
inline constexpr int BOO_shell_ungrouped = 5;
inline constexpr int BOO_shell_single = 6;
inline constexpr int BOO_shell_head = 3;
inline constexpr int BOO_shell_member = 2;

// The shell's `BOO_shell` record (ephemeral class 10), made when missing:
// ungrouped, no final slot, its reals unset; null for a null shell.
BOO_shell* BOO__shell_data(SHELL_s* shell);

// One item of an operation's list of regions to be: the shells that go
// to it, the group lists it took over, the node it stands for (or null)
// and its type ('S' solid, 'V' void, '?' not known).
struct BOO_g_region {
    LIST_s* shells;
    LIST_s* lists;
    node* owner;
    char type;
};

// The shells that share faces with `shell`, the shell itself first, each
// once (a temporary list). The short form takes only the shell and the
// other side's shell of its first face.
LIST_s* BOO__connected_shells(SHELL_s* shell, bool short_form);
// Groups the shell with its connected shells; a shell grouped before, and
// a connected shell grouped before, is left as it is. The shell is given
// its `BOO_shell` record when it has none.
void BOO__group_shell(SHELL_s* shell, bool short_form);
// Groups the shell, then the other shells of each member's region.
void BOO__group_shells_from(SHELL_s* shell, bool short_form);
// Groups every shell of every region of the body (the short form unless the
// body is a general body).
void BOO__group_body_shells(BODY_s* body);
// Moves the shells and lists of `from` into `into` (shells that named
// `from` in their `BOO_shell` record name `into`), `into` takes the owner
// when it had none and the type when its own is '?'; `from` leaves the
// item list and is freed.
void BOO__merge_region_records(LIST_s* items, BOO_g_region* into, BOO_g_region* from);
// Appends a new item for the node with the type to the list; a region
// leaves its body's region chain, a shell its region's shell chain.
BOO_g_region* BOO__new_region_item(LIST_s* items, node* n, char type);

// Imprint repair across gaps (boo_gaps.cpp). Unset tolerances are
// NULL_DOUBLE throughout.

struct IFA_e;

// Closes the gaps the imprint left between its edges and the tool body's:
// 1 when every gap tried was closed or left alone, 0 when a gap edge could
// not be added. Only faces of the joined face lists (when either is given)
// receive new edges.
int BOO__imprint_across_gaps(LIST_s* pairs, LIST_s* imprint_edges, LIST_s* redundant, LIST_s* faces_a,
                             LIST_s* faces_b, double bridging_tol, double pairing_tol);
// Joins vertices A and B in a face they share (out: the new face of a
// split, the face and the halfedge at A joined); the join's result (1
// loops joined, 2 face split, 3 failed), or 0 when no halfedges were found.
int BOO__bridge_vertices(LIST_s* pairs, FACE_s** new_face, FACE_s** face, HALFEDGE_s** halfedge, LIST_s* faces,
                         LIST_s* redundant, bool collapse, VERTEX_s* a, VERTEX_s* b, EDGE_s* gap_edge,
                         double tolerance);
int BOO__join_across_gap(LIST_s* pairs, FACE_s** new_face, FACE_s** face, HALFEDGE_s** halfedge, bool collapse,
                         FACE_s* in_face, HALFEDGE_s* at_a, HALFEDGE_s* at_b, EDGE_s* gap_edge, double tolerance,
                         LIST_s* redundant);
// 1 when the edge lies on the face within its tolerance (or twice it),
// with `*out_tolerance` the tolerance that passed; 0 otherwise.
int gap_edge_coi_tool_face(EDGE_s* edge, FACE_s* face, double tolerance, double* out_tolerance);
// Whether the gap edge, leaving the fin's vertex at `end` (0 its start, 1
// its end), lies on the face between the fin's neighbour and the fin.
bool BOO__gap_edge_in_sector(EDGE_s* gap_edge, int end, HALFEDGE_s* fin, FACE_s* face);
// Pairs the imprint edge with the tool edge when they coincide within
// three times their larger tolerance, setting both to it.
bool BOO__pair_coincident_edges(LIST_s* pairs, EDGE_s* imprint_edge, EDGE_s* tool_edge, LIST_s* faces,
                                double tolerance);
// Whether X lies along T (T's tolerances raised to `extra` when set).
bool BOO__edges_coincide(EDGE_s* t, EDGE_s* x, double extra);
// Imprints tool edge T across the gap between A and B of the imprint
// body and pairs the new edges with T (split where the chain has inner
// vertices): 2 when done, 0 otherwise.
int BOO__imprint_tool_edge(LIST_s* pairs, LIST_s* faces, VERTEX_s* a, VERTEX_s* b, EDGE_s* tool_edge,
                           double pairing_tol);
// Pairs P and Q when their deviation is within the pairing tolerance (or
// 5 times their summed tolerances, at least 0.0005), making both tolerant
// to it when needed; their faces join `faces` (when given).
bool BOO__pair_edges_by_deviation(LIST_s* pairs, LIST_s* faces, EDGE_s* p, EDGE_s* q, double tolerance);
// True, after a warning, when an edge at either vertex has one fin, more
// than two, or a fin in no loop.
bool vx_config_too_complex(VERTEX_s* a, VERTEX_s* b);
// The interval end at the same place (lower or upper) of the segment
// partner of the ecvec's interval, or null.
IFA_e* BOO__paired_ecvec(const IFA_e* ecvec);
// Whether either fin of the edge lies in a face without a surface.
bool BOO__edge_by_bare_face(const EDGE_s* edge);
// An edge joining the two vertices, or null.
EDGE_s* BOO__edge_joining(const VERTEX_s* a, const VERTEX_s* b);
// Whether a fin of the edge lies in a loop of the face.
bool BOO__edge_in_face(const EDGE_s* edge, const FACE_s* face);

