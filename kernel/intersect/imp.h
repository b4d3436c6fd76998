// IMP: imprinting the intervals that face/curve intersection chained on a
// face into the model. Every interval becomes a vertex, an edge (new or
// existing), a spur or a ring edge; ends within tolerance of each other
// share one vertex whose ball grows to hold them; intervals too short for
// their tolerances are condensed; new loops go to the faces that hold
// them. The steps of one imprint are separate routines: the blending
// driver runs them in order (see `IMP_imprint_interval`).
//
// All lengths compare as squared distances with coordinate differences
// below 1e-18 taken as 0 (`IFA__squared_distance`). An unset vertex or edge
// tolerance counts as half the session precision.
#pragma once

#include "kernel/construct/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/intersect/ifa.h"

#include <vector>

struct LIST_s;

// The record of one imprint into one face, made on the caller's frame.
struct IMP_context_t {
    IFA_i* intervals_head;     // the first interval chained on the face
    FACE_s* face;              // the face being imprinted
    LIST_s* faces;             // faces the imprint may use; the last is the fallback
    LIST_s* edges;             // edges made or reused
    LIST_s* intervals;         // intervals in imprint order
    LIST_s* vertices;          // vertices an interval end may snap to
    int copy_mode;             // 1 or 2: `attach` copies the curve first
    unsigned char ok;          // cleared by any step that cannot go on
    unsigned char fin_side;    // which fin of a new splitting edge bounds the new face
    double box[6];             // null
    IFA_i* current_interval;
    LIST_s* degenerate_edges;  // or null: tolerance consistency checks are then skipped
    LIST_s* touched_edges;     // or null
    node* mark;                // work-frame mark of the imprint's temporary lists
};

// Ephemeral kinds hung on vertices: the chain of interval ends imprinted at
// the vertex (through `next_at_vertex`), and the pointer list of vertices
// merged with or replaced by it.
inline constexpr int IMP_vertex_ecvec = 75;
inline constexpr int IMP_paired_vxs = 108;
// The kind of the original-face tag that a split-off face copies.
inline constexpr int BOO_fi_orig_tag = 84;

// ---------------------------------------------------------------------------
// Context, vertex balls, measures, interval chains (imp_utils.cpp)
// ---------------------------------------------------------------------------

// Half the session precision: the tolerance of an exact vertex or edge.
double IMP__half_precision();
// The fins of an edge, its primary halfedge first (bounded walk).
std::vector<HALFEDGE_s*> IMP__fins_of(EDGE_s* edge);
// The edges at a vertex, each once, in the order of its fin chain (bounded
// walk; none for no vertex).
std::vector<EDGE_s*> IMP__edges_at(const VERTEX_s* vertex);
// Whether an edge joins the two vertices.
bool IMP__vertices_share_edge(const VERTEX_s* a, const VERTEX_s* b);
// A vertex's or edge's tolerance, half precision when unset.
double IMP__vertex_tol(const VERTEX_s* vertex);
double IMP__edge_tol(const EDGE_s* edge);
// The head of the vertex's imprinted-ecvec chain, or null.
IFA_e* IMP__vertex_ecvecs(const VERTEX_s* vertex);

void IMP_chain_ecvecs_at_vertex(VERTEX_s* vertex, IFA_e* chain);
// Gives the end the vertex and chains it there alone (its own link cleared
// first); an end already in the vertex's chain keeps its place and the ends
// after it.
void IMP__chain_end_at_vertex(VERTEX_s* vertex, IFA_e* end);
// Takes the end out of the vertex's chain (nothing when it is not there),
// the ends after it staying chained.
void IMP__unchain_end(VERTEX_s* vertex, IFA_e* end);
// The chain with each member of `other` that it lacks appended; its head.
IFA_e* IMP__merge_ecvec_chains(IFA_e* chain, IFA_e* other);
void IMP__replace_vertex(VERTEX_s* old_vertex, VERTEX_s* new_vertex, IMP_context_t* context);
// `keeper` (or null): a list made before the imprint's work mark, in whose
// frame a new paired list is kept.
void IMP__add_paired_vertex(VERTEX_s* vertex, VERTEX_s* paired, LIST_s* keeper);
// A temporary copy of the vertex's paired list, or null.
LIST_s* IMP__copy_paired_vertices(VERTEX_s* vertex);
void IMP_clear_paired_vertices(BODY_s* body);

// The smallest ball holding ball a (radius ra) and ball b (radius rb).
void IMP__enclosing_ball(vector* centre, double* radius, vector a, vector b, double ra, double rb);
void IMP__grow_vertex(VERTEX_s* vertex, vector point, double vertex_radius, double point_radius, bool force);
VERTEX_s* IMP__find_vertex_near(IMP_context_t* context, vector point, double tolerance);
VERTEX_s* IMP__make_isolated_vertex(IMP_context_t* context, vector point, double tolerance, bool no_relax);
// The face of the context holding the point: with several faces each is
// tested, the last one too; null when none holds it.
FACE_s* IMP__find_face(IMP_context_t* context, vector point, bool no_relax);
bool IMP__face_in_context(IMP_context_t* context, FACE_s* face);

double IMP__intl_tol(const IFA_i* interval);
bool IMP__intl_midpoint(cvec* out, IFA_i* interval);
bool IMP__intl_too_short(IFA_i* interval, double factor);

IFA_edge* IMP__edge_ifa_record(EDGE_s* edge);
void IMP_attach_ecvecs_to_edge(EDGE_s* edge);
void IMP__attach_ecvec_to_fin(IFA_e* ecvec, HALFEDGE_s* fin, double end_tolerance, double edge_tolerance);

IMP_context_t* IMP_order_intervals(IMP_context_t* context);
// Moves both cvecs to their common midpoint on their curves; false (both
// untouched) unless both relaxations succeed.
bool fudge_interval_ends(cvec* a, cvec* b);

// ---------------------------------------------------------------------------
// Loops to faces (imp_loops.cpp)
// ---------------------------------------------------------------------------

// L1 and L2, two loops of one face made by a split; L2 becomes a new face
// and every other loop goes to the face that holds it (the new face is
// merged back when neither loop separates the surface). 1 done, 0 a loop
// was left unclassified.
int IMP_set_faces(LIST_s* faces, LOOP_s* first, LOOP_s* second, bool force);
bool IMP__loops_separate(LOOP_s* a, LOOP_s* b);
bool IMP__simple_loop_preferred(LOOP_s* x, LOOP_s* y);

// ---------------------------------------------------------------------------
// Halfedges and existing edges for an interval (imp_halfedges.cpp)
// ---------------------------------------------------------------------------

bool IMP__find_halfedges(HALFEDGE_s** lower, HALFEDGE_s** upper, bool* dropped, IMP_context_t* context,
                         IFA_i* interval);
HALFEDGE_s* IMP__find_halfedge(bool* dropped, IMP_context_t* context, int end, IFA_i* interval);
bool IMP__find_coincident_edge(IMP_context_t* context, IFA_i* interval);
bool IMP__coerce_intl_to_tol_edge(IFA_i* interval, IMP_context_t* context);
HALFEDGE_s* IMP__edge_of_intl(char* sense, IMP_context_t* context, IFA_i* interval);
bool IMP__intl_on_inner_side(IMP_context_t* context, HALFEDGE_s* halfedge, IFA_i* interval);
bool IMP__equivalent_vertex(VERTEX_s** vertex, IMP_context_t* context);
int IMP__intl_in_sector(int order[3], bool* coincident, int end, IFA_i* interval, HALFEDGE_s* halfedge);
// The vertex at the far end of the halfedge's edge from `vertex`.
VERTEX_s* IMP__far_vertex(HALFEDGE_s* halfedge, VERTEX_s* vertex);
// The end tolerances an interval's vertex searches use: the segment
// partner's ends when it has one, else its own ends'.
void IMP__search_end_tols(double* lower, double* upper, IFA_i* interval);

// ---------------------------------------------------------------------------
// Condensing, coercing and tolerant edges (imp_condense.cpp)
// ---------------------------------------------------------------------------

bool IMP__condense_intl(IMP_context_t* context, IFA_i* interval);
bool IMP__coalesce_intl_end_vrs(IMP_context_t* context, IFA_i* interval);
void IMP__tol_consistency_at_vr(IMP_context_t* context, VERTEX_s* vertex, bool check_option);
void IMP__condense_along_edge(IMP_context_t* context, VERTEX_s* vertex, EDGE_s* edge);
bool IMP__coerce_coi_intl_to_edge(IFA_i* interval, EDGE_s* edge);
void IMP__make_edge_tolerant(IMP_context_t* context, EDGE_s* edge, double tolerance);
void IMP_set_marked_edge_tols(IMP_context_t* context, FACE_s* face);
bool IMP__set_edge_tol_from_intls(IMP_context_t* context, EDGE_s* edge);
// The interval's segment partner, or null.
IFA_i* IMP__partner(const IFA_i* interval);

// The seam through which the imprint sets an edge tolerance: the landed
// `MOD_set_edge_tol` unless a test puts another routine in its place.
using IMP_set_edge_tol_fn = int (*)(LIST_s** new_edges, EDGE_s* edge, double tolerance, bool check_vertices,
                                    bool make_sp_curves, bool drop_edge_curve);
void IMP__set_edge_tol_seam(IMP_set_edge_tol_fn fn);

// ---------------------------------------------------------------------------
// Splitting edges at imprint points (imp_split.cpp)
// ---------------------------------------------------------------------------

struct IMP_cluster_t {
    IFA_e* ecvecs;
    int count;
    vector centre;
    double tolerance;
    unsigned char exact;
    VERTEX_s* vertex;
    unsigned char alive;
};

void IMP__split_edge(IMP_context_t* context, EDGE_s* edge);
double IMP__vertex_ball_radius(VERTEX_s* vertex);
void IMP__set_cluster_ecvecs(IFA_e* chain, EDGE_s* new_edge, VERTEX_s* vertex);
void IMP__condense_degenerate_intls(IMP_context_t* context, IMP_cluster_t* cluster, VERTEX_s* vertex);

// ---------------------------------------------------------------------------
// Imprinting intervals into the model (imp_model.cpp)
// ---------------------------------------------------------------------------

void IMP_imprint_interval(IMP_context_t* context, IFA_i* interval);
void IMP__imprint_point(IMP_context_t* context, IFA_i* interval);
void IMP__imprint_on_edge(IMP_context_t* context, IFA_i* interval);
void IMP__imprint_edge(IMP_context_t* context, IFA_i* interval);
void imp_ring(IMP_context_t* context, IFA_i* interval);
void attach(IMP_context_t* context, EDGE_s* edge, node* curve, const cvec* lower, const cvec* upper,
            double tolerance);
bool adjust_vx_to_contain_ecvec(VERTEX_s* vertex, IFA_e* ecvec, IFA_e* other, double tolerance);
bool IMP__zip_vertices(IMP_context_t* context, IFA_e* lower, IFA_e* upper);
void IMP__condense_pair(IMP_context_t* context, IFA_i* interval);
bool IMP__coerce_intl_to_face_edges(IFA_i* interval, LIST_s* faces);
bool IMP__edge_one_sided(EDGE_s* edge);

// The steps of one imprint into a face, run in this order by the caller.
// Step 1: brings the face's intervals and those along its edges up to date;
// step 2: chains free ends lying on its edges onto them.
void IMP_update_face_intervals(FACE_s* face);
void IMP_attach_face_ecvecs(FACE_s* face);
// Step 3: fills the context under a new work mark (false when the face has
// no chained intervals or was imprinted before; `*answer` then 0 or 2).
bool IMP_start_context(int* answer, IMP_context_t* context, FACE_s* face, int copy_mode, int fin_side,
                       LIST_s* degenerate_edges, LIST_s* touched_edges);
// Step 4 is `IMP_order_intervals`. Step 5: splits every edge of the face
// carrying interval ends; false when the ok flag was cleared.
bool IMP_split_face_edges(IMP_context_t* context);
// Step 6 is `IMP_set_marked_edge_tols`. Step 7: every interval in order;
// false when the ok flag was cleared.
bool IMP_imprint_intervals(IMP_context_t* context);
// Step 8: existing edges with imprinted vertices onto the touched list.
void IMP_note_touched_edges(IMP_context_t* context);
// Step 9: the edge list handed back (kept past the mark), the mark
// cleared, the face's record flagged done and detached.
LIST_s* IMP_finish_context(IMP_context_t* context);
