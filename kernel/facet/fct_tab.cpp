// FCT_TAB: the facet output tables. While table output is on, every faceted
// face writes its green facets into the work lists of the tables the caller
// chose: fins in loop order, one vertex-data row per fin head (shared by the
// fins of a regular vertex), points, normals and parameter rows, fin
// neighbours with the companion lists that let the interface pair open fins
// and merge points, fin edges, facet faces and error entries.
//
// Invariants:
//  - every index written refers to a row already appended in this call;
//    indices count from 0 across every face and body of the call;
//  - a knot's point is made once, by the first face that writes a vertex at
//    it, and shared by every face meeting there (it is a merge candidate);
//  - a halfedge's `fin_index` is set only while its face is written, and
//    only when fin neighbours are chosen;
//  - a face is written in passes over its green facets in one order: the
//    knots' points and an index record for each vertex at its first fin,
//    then the fins with their vertex-data rows, then the fin neighbours;
//  - rows reach the work lists through per-list stages, which are empty
//    whenever no writing entry runs (an unwind included);
//  - the work lists and counters belong to the calling kernel thread and
//    live from `FCT_init_output_tables` until the interface copies them.

#include "kernel/facet/fct.h"

#include "kernel/base/null_values.h"
#include "kernel/base/pth.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qtp.h"
#include "kernel/maths/gtr.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

constexpr const char* module_name = "FCT";
constexpr const char* file_label = "FCT_TAB";

// A ring or list walk over a net never runs longer than this.
constexpr int walk_cap = 1 << 24;

// Rows wait in a stage of their list before they reach it, a few hundred
// values at a time: appending one value per call costs more than the row.
// Every public entry that writes leaves its stages empty, so that the lists
// read whole between entries; indices come from the counters, never from a
// list's length, so a waiting row changes no index.
constexpr int stage_bytes = 1024;

struct row_stage {
    int n = 0;  // entries waiting
    alignas(double) unsigned char bytes[stage_bytes];
};

// The staged lists: the tables, then the companions of table 1.
constexpr int n_staged = FCT_n_tables + 2;
constexpr int open_fins_stage = FCT_n_tables;
constexpr int point_identities_stage = FCT_n_tables + 1;

// The vertex rows' index records of the face being written come from
// blocks of this many records at most (fewer for the first blocks of a face,
// so that a small face takes little).
constexpr int index_block_cap = 1024;
constexpr int index_block_first = 16;

// An index record as the face's blocks hold it (see `new_vertex_indices`).
struct indexed_vertex {
    fct_vertex_indices record;  // first: an entry's address is its record's
    fct_vertex* vertex;
    fct_knot* knot;
};
static_assert(offsetof(indexed_vertex, record) == 0);

// One step of a face's fins in writing order, gathered before they are
// written so that writing reads them in sequence: a fin with the index
// record of its head vertex (null for a singular vertex, whose rows are
// written at each of its fins), or the start of a loop.
struct fin_step {
    fct_halfedge* fin;  // null: the step starts a loop
    union {
        fct_vertex_indices* head;  // a fin's
        fct_facet* facet;          // a loop's: its facet when it is the facet's first loop, else null
    };
};

// Steps come in blocks: the first in the state, further ones from the node
// store for a large face, freed when it is written.
constexpr int steps_per_block = 256;

struct step_block {
    step_block* next = nullptr;
    int n = 0;
    fin_step steps[steps_per_block];
};

// The calling thread's output state: the work lists, the counters the work
// record does not hold, the last two normals written (for reuse), the
// stages, the index records left in the face's current block and the
// face's fin steps.
struct table_state {
    FCT_work_lists lists;
    int n_points = 0;
    int n_normals = 0;
    int n_params = 0;
    int n_recent = 0;
    vector last{}, before_last{};
    int last_index = -1, before_last_index = -1;
    row_stage stages[n_staged];
    indexed_vertex* spare_indices = nullptr;
    int n_spare_indices = 0;
    int next_index_block = index_block_first;
    node* index_blocks_before = nullptr;  // the net's end mark: its blocks go with the net
    step_block first_steps;
    step_block* last_steps = nullptr;
};

// Made on a thread's first use: built for all nine threads at once, the
// states cost every start of the library their initialiser and pages.
table_state* states[PTH_thread_count];

table_state& state()
{
    table_state*& s = states[PTH_self()];
    if (s == nullptr) s = new table_state;
    return *s;
}

LIST_s* staged_list(const table_state& s, int stage)
{
    if (stage == open_fins_stage) return s.lists.open_fins;
    if (stage == point_identities_stage) return s.lists.point_identities;
    return s.lists.tables[stage];
}

void flush_stage(table_state& s, int stage)
{
    row_stage& r = s.stages[stage];
    const int n = r.n;
    if (n == 0) return;
    // Emptied first: when appending fails (memory) and unwinds, the flush on
    // the way out must not append the same rows again.
    r.n = 0;
    LIS_insert_entries(staged_list(s, stage), r.bytes, NULL_INT, n, LIS_insert_mode);
}

void flush_stages(table_state& s)
{
    for (int stage = 0; stage < n_staged; ++stage) flush_stage(s, stage);
}

// Runs a public entry's writing and empties the stages on every exit, an
// unwind included, so that the lists hold every row written before it. Not
// a guard's destructor: appending can itself fail (memory), and that failure
// must unwind rather than end the process.
template <class Fn>
auto with_stages_flushed(table_state& s, Fn&& write)
{
    try {
        auto result = write();
        flush_stages(s);
        return result;
    } catch (...) {
        flush_stages(s);
        throw;
    }
}

// Stages a row of N entries of type T (int or double) for the list of the
// stage; nothing when the list was not chosen. Rows are a few entries, so
// the copy is of a size known here.
template <class T, int N>
inline void stage_entries(table_state& s, int stage, const T (&values)[N])
{
    if (staged_list(s, stage) == nullptr) return;
    row_stage& r = s.stages[stage];
    constexpr int bytes = N * static_cast<int>(sizeof(T));
    if (r.n * static_cast<int>(sizeof(T)) + bytes > stage_bytes) flush_stage(s, stage);
    std::memcpy(r.bytes + static_cast<std::size_t>(r.n) * sizeof(T), values, static_cast<std::size_t>(bytes));
    r.n += N;
}

template <int N>
inline void stage_ints(table_state& s, int stage, const int (&values)[N])
{
    stage_entries(s, stage, values);
}

void stage_vector(table_state& s, int stage, const vector& v)
{
    const double xyz[3] = {v.x, v.y, v.z};
    stage_entries(s, stage, xyz);
}

// A fresh index record for a vertex of the face being written, in an entry
// that also keeps the vertex and the knot of the fin where the record was
// made, its vertex's first fin: a large net is out of the caches by the
// time that fin writes the vertex's rows, and the rows then load the vertex
// and knot without waiting for the halfedge first.
fct_vertex_indices* new_vertex_indices(table_state& s, fct_vertex* vertex, fct_knot* knot)
{
    if (s.n_spare_indices == 0) {
        const int n = s.next_index_block;
        const int bytes = static_cast<int>(sizeof(indexed_vertex)) * n;
        s.spare_indices = static_cast<indexed_vertex*>(s.index_blocks_before != nullptr
                                                           ? DS_alloc(bytes, 1, s.index_blocks_before)
                                                           : DS_alloc(bytes, 2, nullptr));
        s.n_spare_indices = n;
        if (n < index_block_cap) s.next_index_block = 2 * n;
    }
    --s.n_spare_indices;
    indexed_vertex* entry = s.spare_indices++;
    entry->vertex = vertex;
    entry->knot = knot;
    return &entry->record;
}

// The entry of a record made by `new_vertex_indices`.
const indexed_vertex& entry_of(const fct_vertex_indices* record)
{
    return *reinterpret_cast<const indexed_vertex*>(record);
}

// The index records of a face's vertices come from its own blocks. They are
// read only while the face is written; blocks placed inside the net's range
// (before its end mark) are freed with the net, right after the face's
// output, rather than piling up until the end of the run.
void start_face_indices(table_state& s, const fct_net* net)
{
    s.spare_indices = nullptr;
    s.n_spare_indices = 0;
    s.next_index_block = index_block_first;
    s.index_blocks_before = net != nullptr && net->net_start_mark != nullptr ? net->net_end_mark : nullptr;
}

void start_fin_steps(table_state& s)
{
    s.first_steps.next = nullptr;
    s.first_steps.n = 0;
    s.last_steps = &s.first_steps;
}

void add_fin_step(table_state& s, const fin_step& step)
{
    step_block* b = s.last_steps;
    if (b->n == steps_per_block) {
        auto* more = static_cast<step_block*>(DS_alloc(static_cast<int>(sizeof(step_block)), 2, nullptr));
        more->next = nullptr;
        more->n = 0;
        b->next = more;
        s.last_steps = b = more;
    }
    b->steps[b->n++] = step;
}

void free_fin_steps(table_state& s)
{
    for (step_block* b = s.first_steps.next; b != nullptr;) {
        step_block* const next = b->next;
        DS_free(b);
        b = next;
    }
    start_fin_steps(s);
}

// Entries per block of a table's work list. Tables grow by a row or more
// per fin, so blocks of the standard 20 entries would cost the node store an
// allocation every few fins.
constexpr int table_block_length = 1024;

// An empty temporary typed list whose blocks hold `table_block_length`
// entries.
LIST_s* table_list(int list_type)
{
    LIST_s* list = LIS_create(list_type, LIS_temporary);
    node* const standard = list->list_block;
    node* const block =
        DS_alloc_node(DS_node_type(standard), table_block_length, DS_temporary, reinterpret_cast<node*>(list));
    list->block_length = table_block_length;
    list->list_block = block;
    list->finger_block = block;
    DS_free(standard);
    return list;
}

// An empty temporary list of 32-byte merge candidates.
LIST_s* candidate_list()
{
    auto* list = reinterpret_cast<LIST_s*>(DS_alloc_node(LIST_nt, 0, DS_temporary, nullptr));
    list->list_type = LIS_workspace_type;
    list->list_length = 0;
    list->block_length = table_block_length;
    list->size_of_entry = static_cast<int>(sizeof(FCT_merge_candidate));
    const int bytes = static_cast<int>(offsetof(INTEGER_LIS_BLOCK_s, entries)) +
                      table_block_length * list->size_of_entry;
    void* block = DS_alloc(bytes, 2, reinterpret_cast<node*>(list));
    std::memset(block, 0, static_cast<std::size_t>(bytes));
    list->list_block = static_cast<node*>(block);
    list->finger_block = static_cast<node*>(block);
    list->finger_index = 1;
    return list;
}

bool is_real_table(int index) { return index >= 6 && index <= 10; }

bool params_chosen(const table_state& s)
{
    return s.lists.tables[8] != nullptr || s.lists.tables[9] != nullptr || s.lists.tables[10] != nullptr;
}

// Components below 1e-18 in magnitude count as 0.
vector without_dust(vector v)
{
    if (std::fabs(v.x) < RES_small) v.x = 0.0;
    if (std::fabs(v.y) < RES_small) v.y = 0.0;
    if (std::fabs(v.z) < RES_small) v.z = 0.0;
    return v;
}

bool longer_than_resolution(const vector& v)
{
    const vector d = without_dust(v);
    return d.x * d.x + d.y * d.y + d.z * d.z > RES_linear_squared();
}

const TRANSFORM_s* as_transform(node* t) { return reinterpret_cast<const TRANSFORM_s*>(t); }

// A new point row at the position (transformed); with `record` also a merge
// candidate. Its index.
int new_point(table_state& s, const vector& position, node* transform, bool record)
{
    const int index = s.n_points++;
    vector p = position;
    if (transform != nullptr) MAT_transform_point(p, as_transform(transform));
    if (s.lists.tables[6] != nullptr) {
        stage_vector(s, 6, p);
        if (record && s.lists.merge_candidates != nullptr) {
            const FCT_merge_candidate candidate{index, {p.x, p.y, p.z}};
            LIS_insert_entries(s.lists.merge_candidates, &candidate, NULL_INT, 1, LIS_insert_mode);
        }
    }
    return index;
}

// The threads of a model halfedge in its order (spike A, the edge thread,
// spike B), each only when it applies; the count.
int threads_of_halfedge(fct_thread* out[3], HALFEDGE_s* he, bool spikes_need_fin)
{
    int n = 0;
    if (he->edge == nullptr) return 0;
    auto* thread = static_cast<fct_thread*>(DS_find_ephemeral(he->edge, FCT_thread_eph));
    if (thread == nullptr) return 0;
    fct_thread* const a = he->sense == '-' ? thread->forward_spike : thread->backward_spike;
    fct_thread* const b = he->sense == '-' ? thread->backward_spike : thread->forward_spike;
    auto counts = [&](fct_thread* spike) {
        return spike != nullptr && (!spikes_need_fin || FCT_fin_index_of(spike, reinterpret_cast<node*>(he)) >= 0);
    };
    if (counts(a)) out[n++] = a;
    if (thread->type != FCT_thread_null) out[n++] = thread;
    if (counts(b)) out[n++] = b;
    return n;
}

// Knot fixing: every halfedge round the vertex of an imprinted knot gets the
// knot, so that each face's fins there share the knot's point.
void fix_knots_of_face(FACE_s* face)
{
    int loops = 0;
    for (LOOP_s* loop = face->loop; loop != nullptr && ++loops < walk_cap; loop = loop->next) {
        HALFEDGE_s* const first = loop->halfedge;
        if (first == nullptr || first->edge == nullptr) continue;
        HALFEDGE_s* he = first;
        int steps = 0;
        do {
            fct_thread* threads[3];
            const int n = threads_of_halfedge(threads, he, true);
            for (int k = 0; k < n; ++k) {
                fct_thread* t = threads[k];
                const int fin = FCT_fin_index_of(t, reinterpret_cast<node*>(he));
                if (fin < 0) continue;
                const bool along = t->fins[fin].same_sense;
                fct_knot* knot = along ? t->first_knot : t->last_knot;
                int walked = 0;
                for (knot = knot == nullptr ? nullptr : (along ? knot->next : knot->prev);
                     knot != nullptr && ++walked < walk_cap; knot = along ? knot->next : knot->prev) {
                    const fct_knot_eval& e = knot->evals[fin];
                    if (e.what != nullptr && e.where == FCT_at_vertex)
                        fix_hes_to_knot(static_cast<fct_halfedge*>(e.what));
                }
            }
            he = he->forward;
        } while (he != nullptr && he != first && ++steps < walk_cap);
    }
}

// A point already given at the model vertex of an end knot of an edge
// thread, by another edge's thread at that vertex; -1 when none. A point at
// the same position is taken first. Otherwise the nearest within the reach
// of the vertex: each face puts the vertex on its own surface, and the body
// check passes a face whose surface misses its exact vertices and edges by
// up to the linear resolution, so two faces' images of one exact vertex can
// lie up to twice that apart (a round whose radius is a hair larger than
// the faces it joins are rounded by); a tolerant vertex reaches to twice its
// tolerance. Without this the faces of such a vertex would write it as two
// points and leave the mesh open along their seam.
int point_at_model_vertex(const fct_knot* knot, const vector& position)
{
    const fct_thread* thread = knot->thread;
    if (thread == nullptr || thread->type != FCT_thread_edge || thread->fin_count < 1) return -1;
    if (knot != thread->first_knot && knot != thread->last_knot) return -1;
    auto* he = reinterpret_cast<HALFEDGE_s*>(thread->fins[0].halfedge);
    if (he == nullptr || he->edge == nullptr) return -1;
    EDGE_s* const edge = he->edge;
    VERTEX_s* const ends[2] = {he->vertex, he->other != nullptr ? he->other->vertex : nullptr};
    int nearest = -1;
    double nearest_squared = 0.0;
    for (VERTEX_s* vx : ends) {
        if (vx == nullptr) continue;
        const double reach = 2.0 * (vx->tolerance != NULL_DOUBLE && vx->tolerance > RES_linear() ? vx->tolerance
                                                                                                : RES_linear());
        // The halfedges at the vertex form a chain through `next_at_vx`.
        HALFEDGE_s* const start = vx->halfedge;
        HALFEDGE_s* at = start;
        int steps = 0;
        while (at != nullptr && ++steps < walk_cap) {
            if (at->edge != nullptr && at->edge != edge) {
                auto* other = static_cast<fct_thread*>(DS_find_ephemeral(at->edge, FCT_thread_eph));
                if (other != nullptr && other->type == FCT_thread_edge) {
                    for (const fct_knot* k : {other->first_knot, other->last_knot}) {
                        if (k == nullptr || k->point_index < 0) continue;
                        if (FCT_tab_positions_equal(k->evals[0].fvec.pvec, position)) return k->point_index;
                        const vector d = k->evals[0].fvec.pvec - position;
                        const double squared = dot(d, d);
                        if (squared <= reach * reach && (nearest < 0 || squared < nearest_squared)) {
                            nearest = k->point_index;
                            nearest_squared = squared;
                        }
                    }
                }
            }
            at = at->next_at_vx;
            if (at == start) break;
        }
    }
    return nearest;
}

// An index record made before its vertex's rows are written has no rows:
// its point index is `ring_unknown`, or `ring_alone` when every halfedge met
// turning about the vertex from its first fin ends at the vertex itself, so
// that no coincident vertex can lend it a point.
constexpr int ring_unknown = -1;
constexpr int ring_alone = -2;

// The turn about the head vertex of a first fin that `point_of_plain_vertex`
// makes, taken only to learn whether it meets another vertex. Turns are
// taken several at a time, a step of each in turn, so that their loads from
// scattered halfedges overlap.
struct ring_turn {
    fct_halfedge* first;
    fct_vertex* vertex;
    fct_vertex_indices* record;
    fct_halfedge* at = nullptr;
    int steps = 0;
};
constexpr int turns_at_once = 16;

struct pending_turns {
    ring_turn turns[turns_at_once];
    int n = 0;
};

void take_turns(pending_turns& p)
{
    for (int k = 0; k < p.n; ++k) {
        ring_turn& t = p.turns[k];
        t.at = t.first->forward != nullptr ? t.first->forward->other : nullptr;
        t.record->point_index = ring_alone;
    }
    for (int going = p.n; going > 0;) {
        going = 0;
        for (int k = 0; k < p.n; ++k) {
            ring_turn& t = p.turns[k];
            fct_halfedge* const g = t.at;
            if (g == nullptr) continue;
            if (g == t.first || ++t.steps >= walk_cap) {
                t.at = nullptr;
                continue;
            }
            if (g->vertex != t.vertex) {
                t.record->point_index = ring_unknown;
                t.at = nullptr;
                continue;
            }
            t.at = g->forward != nullptr ? g->forward->other : nullptr;
            ++going;
        }
    }
    p.n = 0;
}

// The points of the facet's knots, and its fin steps in the order the fins
// are written, with an index record for each vertex whose first fin is met
// here; the turn about its vertex from a first fin without a knot's point is
// queued.
void assign_knot_points(table_state& s, pending_turns& turns, fct_facet* facet, node* transform)
{
    // Fins are gathered from as many loops as they are written from; knots'
    // points are made in one loop fewer (the caps of a corrupt net's walks).
    int loops = 0;
    for (fct_loop* loop = facet->loop; loop != nullptr && loops < walk_cap; loop = loop->next, ++loops) {
        const bool knots_here = loops + 1 < walk_cap;
        fin_step opening{nullptr, {}};
        opening.facet = loops == 0 ? facet : nullptr;
        add_fin_step(s, opening);
        fct_halfedge* h = loop->halfedge;
        int steps = 0;
        do {
            fct_knot* knot = h->knot;
            if (knots_here && knot != nullptr && knot->point_index == -1) {
                const vector position = h->vertex->fvec.pvec;
                knot->evals[0].fvec.pvec = position;
                int point = point_at_model_vertex(knot, position);
                if (point < 0) point = new_point(s, position, transform, true);
                knot->point_index = point;
            }
            // A vertex is asked whether it is singular only when met without
            // a record made here: records are made here for regular vertices
            // only, a singular one's rows being written at each of its fins.
            fct_vertex* const v = h->vertex;
            fct_vertex_indices* record = v->indices;
            if (record == nullptr || record->vertex_index >= 0) {
                const bool singular = v->fvec.singular == 'u' || v->fvec.singular == 'v';
                if (singular) {
                    record = nullptr;
                } else if (record == nullptr) {
                    record = new_vertex_indices(s, v, knot);
                    *record = {-1, ring_unknown, -1, -1};
                    v->indices = record;
                    if (knot == nullptr || knot->point_index < 0) {
                        turns.turns[turns.n++] = ring_turn{h, v, record};
                        if (turns.n == turns_at_once) take_turns(turns);
                    }
                }
            }
            add_fin_step(s, fin_step{h, {record}});
            h = h->forward;
        } while (h != nullptr && h != loop->halfedge && ++steps < walk_cap);
    }
}

// The point of a vertex without a knot: the point of a coincident vertex met
// turning about it, else a new one.
int point_of_plain_vertex(table_state& s, fct_halfedge* h, node* transform)
{
    fct_vertex* const v = h->vertex;
    if (v->indices != nullptr && v->indices->point_index >= 0) return v->indices->point_index;
    fct_halfedge* g = h->forward != nullptr ? h->forward->other : nullptr;
    int steps = 0;
    while (g != nullptr && g != h && ++steps < walk_cap) {
        fct_vertex* w = g->vertex;
        if (w != v && w->indices != nullptr && w->indices->point_index >= 0 &&
            FCT_tab_positions_equal(w->fvec.pvec, v->fvec.pvec))
            return w->indices->point_index;
        g = g->forward != nullptr ? g->forward->other : nullptr;
    }
    return new_point(s, v->fvec.pvec, transform, false);
}

// The edge a boundary halfedge without a thread lies along: a side of the
// net's box, matched with a model halfedge of the face at that constant
// parameter; none when it lies on no side.
EDGE_s* edge_of_box_side(fct_halfedge* h, node* face, fct_net* net)
{
    fct_fvec* end = &h->vertex->fvec;
    fct_fvec* start = h->other != nullptr ? &h->other->vertex->fvec : nullptr;
    if (start == nullptr) return nullptr;
    double su = start->u, sv = start->v, eu = end->u, ev = end->v;
    if (start->singular == 'u') su = eu;
    if (start->singular == 'v') sv = ev;
    if (end->singular == 'u') eu = su;
    if (end->singular == 'v') ev = sv;
    if (su == NULL_DOUBLE || sv == NULL_DOUBLE || eu == NULL_DOUBLE || ev == NULL_DOUBLE) {
        ERR_report(module_name, file_label, "construct_fin_from_halfedge", ERR_mild_internal, 0,
                   "Can't get non-singular pt from $fct_fvec and $fct_fvec", static_cast<void*>(start),
                   static_cast<void*>(end));
        return nullptr;
    }
    bool constant_u = false;
    double value = NULL_DOUBLE;
    if (same_parameter(su, eu, net->u_period)) {
        if (same_parameter(su, net->uu.low, net->u_period)) value = net->uu.low;
        else if (same_parameter(su, net->uu.high, net->u_period)) value = net->uu.high;
        constant_u = true;
    } else if (same_parameter(sv, ev, net->v_period)) {
        if (same_parameter(sv, net->vv.low, net->v_period)) value = net->vv.low;
        else if (same_parameter(sv, net->vv.high, net->v_period)) value = net->vv.high;
    }
    if (value == NULL_DOUBLE) return nullptr;
    const double period = constant_u ? net->u_period : net->v_period;
    EDGE_s* found = nullptr;
    FCT_each_model_halfedge(face, [&](HALFEDGE_s* he) {
        double constant = NULL_DOUBLE;
        unsigned char is_u = 0;
        char letter = '?';
        interval range = null_interval;
        if (he->edge != nullptr && QTP_halfedge_pbox(&constant, &is_u, &letter, &range, he) == 1 &&
            (is_u != 0) == constant_u && same_parameter(constant, value, period))
            found = he->edge;
        return found != nullptr;
    });
    return found;
}

// One derivative vector for a parameter row: a null one is reported, from
// the routine of its table, and written as zero (true returned); others
// transformed.
bool written_derivative(vector* v, node* transform, const char* routine, const char* message)
{
    if (vector_is_null(*v)) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, message);
        *v = {0, 0, 0};
        return true;
    }
    if (transform != nullptr && longer_than_resolution(*v)) MAT_transform_vector(*v, as_transform(transform));
    return false;
}

// `add_to_normal_vec_table` and the two derivative tables, staged.
int stage_normal_row(table_state& s, bool* was_null, vector normal, node* transform)
{
    *was_null = false;
    if (vector_is_null(normal)) {
        ERR_report(module_name, file_label, "add_to_normal_vec_table", ERR_mild_internal, 0,
                   "found a null facet normal vector (reset to zero)");
        *was_null = true;
        normal = {0, 0, 0};
    } else if (transform != nullptr && longer_than_resolution(normal)) {
        MAT_transform_direction(normal, as_transform(transform));
    }
    if (s.lists.tables[7] == nullptr) return -1;

    const double tolerance = RES_angular();
    auto reusable = [&](const vector& known) {
        if (std::fabs(normal.x - known.x) > tolerance || std::fabs(normal.y - known.y) > tolerance) return false;
        const vector c = without_dust(cross(normal, known));
        return dot(c, c) <= tolerance * tolerance && dot(normal, known) > 0.0;
    };
    if (s.n_recent >= 1 && reusable(s.last)) return s.last_index;
    if (s.n_recent >= 2 && reusable(s.before_last)) return s.before_last_index;

    s.before_last = s.last;
    s.before_last_index = s.last_index;
    s.last = normal;
    s.last_index = s.n_normals++;
    if (s.n_recent < 2) ++s.n_recent;
    stage_vector(s, 7, normal);
    return s.last_index;
}

constexpr const char* dp_routine = "add_to_param_dp_table";
constexpr const char* d2p_routine = "add_to_param_d2p_table";

bool stage_dp_rows(table_state& s, vector Pu, vector Pv, node* transform, bool have_derivs)
{
    bool reset = false;
    if (have_derivs) {
        reset |= written_derivative(&Pu, transform, dp_routine, "found a null facet du vector (reset to zero)");
        reset |= written_derivative(&Pv, transform, dp_routine, "found a null facet dv vector (reset to zero)");
    } else {
        Pu = Pv = {0, 0, 0};
    }
    stage_vector(s, 9, Pu);
    stage_vector(s, 9, Pv);
    return reset;
}

bool stage_d2p_rows(table_state& s, vector Puu, vector Puv, vector Pvv, node* transform, bool have_derivs)
{
    bool reset = false;
    if (have_derivs) {
        reset |= written_derivative(&Puu, transform, d2p_routine, "found a null facet du2 vector (reset to zero)");
        reset |= written_derivative(&Puv, transform, d2p_routine, "found a null facet dudv vector (reset to zero)");
        reset |= written_derivative(&Pvv, transform, d2p_routine, "found a null facet dv2 vector (reset to zero)");
    } else {
        Puu = Puv = Pvv = {0, 0, 0};
    }
    stage_vector(s, 10, Puu);
    stage_vector(s, 10, Puv);
    stage_vector(s, 10, Pvv);
    return reset;
}

// The parameter row of a vertex; -1 when no parameter table was chosen.
// `null_data` is set when the row's data was missing or reset.
int add_param_row(table_state& s, bool* null_data, fct_fvec* fvec, node* face, const vector* derivs,
                  bool have_derivs, const FCT_control* control, node* transform)
{
    *null_data = false;
    if (!params_chosen(s)) return -1;
    const int index = s.n_params++;
    bool missing = true;
    double u = 0.0, v = 0.0;
    if (control != nullptr && control->want_parameters) {
        u = fvec->u;
        v = fvec->v;
        if ((u == NULL_DOUBLE || v == NULL_DOUBLE) && face != nullptr) {
            fct_fvec estimate = *fvec;
            estimate.u = NULL_DOUBLE;
            estimate.v = NULL_DOUBLE;
            auto* f = reinterpret_cast<FACE_s*>(face);
            if (FCT_parameterise_fvec(&estimate, f->surface, NULL_DOUBLE)) {
                u = estimate.u;
                v = estimate.v;
            }
        }
        missing = u == NULL_DOUBLE || v == NULL_DOUBLE;
    }
    if (missing) u = v = 0.0;
    if (s.lists.tables[8] != nullptr) {
        const double pair[2] = {u, v};
        stage_entries(s, 8, pair);
        if (missing) *null_data = true;
    }
    if (s.lists.tables[9] != nullptr) {
        vector Pu = have_derivs ? derivs[0] : vector{0, 0, 0};
        vector Pv = have_derivs ? derivs[1] : vector{0, 0, 0};
        if (stage_dp_rows(s, Pu, Pv, transform, have_derivs)) *null_data = true;
    }
    if (s.lists.tables[10] != nullptr) {
        if (!have_derivs || control == nullptr || control->derivative_level < 2) {
            *null_data = true;
            const vector zero{0, 0, 0};
            stage_d2p_rows(s, zero, zero, zero, nullptr, false);
        } else if (stage_d2p_rows(s, derivs[2], derivs[3], derivs[4], transform, true)) {
            *null_data = true;
        }
    }
    return index;
}

// What every fin of one face's output shares.
struct face_output {
    table_state& s;
    node* face;
    node* transform;
    const FCT_control* control;
    bool number_fins;  // keep each fin's index on its halfedge for pairing
};

// The vertex-data row of the head vertex v of h, whose knot is `knot`:
// point, normal and parameter rows, and the vertex's index record.
void write_vertex_rows(face_output& out, fct_halfedge* h, fct_vertex* v, fct_knot* knot, fct_facet* facet)
{
    table_state& s = out.s;
    const FCT_control* control = out.control;
    node* const face = out.face;
    int point;
    if (knot != nullptr && knot->point_index >= 0)
        point = knot->point_index;
    else if (v->indices != nullptr && v->indices->point_index == ring_alone)
        point = new_point(s, v->fvec.pvec, out.transform, false);
    else
        point = point_of_plain_vertex(s, h, out.transform);
    const int data_index = s.lists.n_data++;
    const int level = control != nullptr ? control->derivative_level : 0;
    const bool want_normal = control != nullptr && control->want_normals;
    vector normal = null_vector;
    vector derivs[6] = {};
    int error = 0;
    bool have =
        face != nullptr && FCT__data_for_fvec(&normal, derivs, &error, &v->fvec, face, h, level, want_normal);
    if (!have) {
        normal = want_normal ? FCT_facet_normal(facet) : null_vector;
    } else if (!want_normal) {
        normal = null_vector;
    }
    // Pu, Pv, Puu, Puv, Pvv in the order the parameter rows take them.
    vector ordered[5] = {derivs[1], derivs[2], {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    if (level == 2) {
        ordered[0] = derivs[1];
        ordered[1] = derivs[3];
        ordered[2] = derivs[2];
        ordered[3] = derivs[4];
        ordered[4] = derivs[5];
    }
    stage_ints(s, 3, {point});
    bool normal_null = false;
    int normal_index = -1;
    if (s.lists.tables[7] != nullptr || s.lists.tables[4] != nullptr) {
        normal_index = stage_normal_row(s, &normal_null, normal, out.transform);
        if (normal_null) stage_ints(s, 15, {FCT_note_null_normal, data_index});
    }
    stage_ints(s, 4, {normal_index});
    bool param_null = false;
    const int param_index =
        add_param_row(s, &param_null, &v->fvec, face, ordered, have && level >= 1, control, out.transform);
    if (param_null) stage_ints(s, 15, {FCT_note_null_parameters, data_index});
    stage_ints(s, 5, {param_index});
    if (v->indices == nullptr) v->indices = new_vertex_indices(s, v, knot);
    *v->indices = {data_index, point, normal_index, param_index};
}

// The rows of a fin whose head vertex has its index record `head` written.
int write_fin_rows(face_output& out, int* facet_index, fct_halfedge* h, const fct_vertex_indices* head,
                   fct_facet* facet)
{
    table_state& s = out.s;
    node* const face = out.face;
    const int fin = s.lists.n_fins++;
    stage_ints(s, 2, {head->vertex_index});
    if (s.lists.tables[0] != nullptr) {
        if (*facet_index == -1) {
            *facet_index = s.lists.n_facets++;
            stage_ints(s, 11, {face != nullptr ? DS_tag_of_node(face) : 0});
        }
        stage_ints(s, 0, {*facet_index, fin});
    }
    if (s.lists.tables[13] != nullptr && !h->unproc_sil) {
        EDGE_s* edge = nullptr;
        if (h->knot != nullptr) {
            const fct_thread* t = h->knot->thread;
            if (t != nullptr && t->type == FCT_thread_edge && t->fin_count > 0) {
                auto* he = reinterpret_cast<HALFEDGE_s*>(t->fins[0].halfedge);
                edge = he != nullptr ? he->edge : nullptr;
            }
        } else if (h->other != nullptr && h->other->loop != nullptr && h->other->loop->facet != nullptr &&
                   h->other->loop->facet->colour == FCT_black && face != nullptr) {
            edge = edge_of_box_side(h, face, facet->net);
        }
        if (edge != nullptr) stage_ints(s, 13, {DS_tag_of_node(edge), fin});
    }
    if (out.number_fins) h->fin_index = fin;
    return fin;
}

// The point index of a vertex's row, -1 when it has none.
int point_of_vertex(const fct_vertex* v)
{
    return v != nullptr && v->indices != nullptr ? v->indices->point_index : -1;
}

void pair_fins_of_facet(table_state& s, fct_facet* facet)
{
    int loops = 0;
    for (fct_loop* loop = facet->loop; loop != nullptr && ++loops < walk_cap; loop = loop->next) {
        fct_halfedge* h = loop->halfedge;
        int steps = 0;
        do {
            fct_halfedge* p = h->backward;
            int neighbour = -1;
            if (h->other != nullptr && h->other->other == h) {
                neighbour = h->other->fin_index;
                if (neighbour == -1) {
                    neighbour = -2;
                    const int start = p->knot != nullptr ? p->knot->point_index : -1;
                    const int end = h->knot != nullptr ? h->knot->point_index : -1;
                    stage_ints(s, open_fins_stage,
                               {h->fin_index, start < end ? start : end, start < end ? end : start});
                    const int start_vertex = point_of_vertex(p->vertex);
                    const int end_vertex = point_of_vertex(h->vertex);
                    if (start_vertex != start && start_vertex != -1 && start != -1)
                        stage_ints(s, point_identities_stage, {start_vertex, start});
                    if (end_vertex != end && end_vertex != -1 && end != -1)
                        stage_ints(s, point_identities_stage, {end_vertex, end});
                }
            }
            stage_ints(s, 1, {neighbour});
            h = h->forward;
        } while (h != nullptr && h != loop->halfedge && ++steps < walk_cap);
    }
}

// The rows of the net's green facets: knot points first, then the fins in
// facet and ring order, then the fin neighbours when chosen.
int write_face(table_state& s, node* face, node* transform, fct_net* net)
{
    start_face_indices(s, net);

    // Every facet of the net's list (ended by null, kept by the Euler
    // operations), however many: none of a large net is left out.
    auto each_green = [&](auto&& fn) {
        for (fct_facet* f = net->facet; f != nullptr; f = f->next)
            if (f->colour == FCT_green) fn(f);
    };
    pending_turns turns;
    start_fin_steps(s);
    int written = 0;
    each_green([&](fct_facet* f) {
        assign_knot_points(s, turns, f, transform);
        ++written;
    });
    take_turns(turns);
    // The face's progress: a fifth for its points, three fifths as its fin
    // rows go, the rest when its fins are paired.
    FCT_face_work(face, FCT_work_stage::output, 0.2);
    long long steps_to_write = 0;
    for (const step_block* b = &s.first_steps; b != nullptr; b = b->next) steps_to_write += b->n;
    constexpr int told_every = 1024;
    const double share_told = steps_to_write > 0 ? 0.6 * told_every / static_cast<double>(steps_to_write) : 0.0;
    long long steps_written = 0;
    double rows_told = 0.0;

    // Fin indices stay on the halfedges only while the neighbours are
    // paired, and only when they are.
    const bool pairing = s.lists.tables[1] != nullptr;
    face_output out{s, face, transform, FCT_run_data()->control, pairing};
    fct_facet* facet = nullptr;
    int facet_index = -1;
    for (const step_block* b = &s.first_steps; b != nullptr; b = b->next)
        for (int k = 0; k < b->n; ++k) {
            if (++steps_written % told_every == 0 && rows_told + share_told <= 0.6) {
                FCT_face_work(face, FCT_work_stage::output, share_told);
                rows_told += share_told;
            }
            const fin_step& step = b->steps[k];
            if (step.fin == nullptr) {
                if (step.facet != nullptr) {
                    facet = step.facet;
                    facet_index = -1;
                } else {
                    stage_ints(s, 0, {facet_index, -1});
                }
            } else if (step.head == nullptr) {
                // A singular vertex.
                fct_halfedge* const h = step.fin;
                write_vertex_rows(out, h, h->vertex, h->knot, facet);
                write_fin_rows(out, &facet_index, h, h->vertex->indices, facet);
            } else if (step.head->vertex_index < 0) {
                // A vertex whose rows are not written yet: this is the fin
                // where its record was made.
                const indexed_vertex& entry = entry_of(step.head);
                write_vertex_rows(out, step.fin, entry.vertex, entry.knot, facet);
                write_fin_rows(out, &facet_index, step.fin, step.head, facet);
            } else {
                write_fin_rows(out, &facet_index, step.fin, step.head, facet);
            }
        }
    free_fin_steps(s);
    FCT_face_work(face, FCT_work_stage::output, 0.6 - rows_told);
    if (!pairing) return written;
    each_green([&](fct_facet* f) { pair_fins_of_facet(s, f); });
    each_green([&](fct_facet* f) {
        int loops = 0;
        for (fct_loop* loop = f->loop; loop != nullptr && ++loops < walk_cap; loop = loop->next) {
            fct_halfedge* h = loop->halfedge;
            int steps = 0;
            do {
                h->fin_index = -1;
                h = h->forward;
            } while (h != nullptr && h != loop->halfedge && ++steps < walk_cap);
        }
    });
    return written;
}

}  // namespace

// ---------------------------------------------------------------------------
// The work lists
// ---------------------------------------------------------------------------

void FCT_init_output_tables(const int flags[FCT_n_tables])
{
    table_state& s = state();
    s = table_state{};
    for (int index = 0; index < FCT_n_tables; ++index) {
        if (flags[index] == 0) continue;
        s.lists.tables[index] = table_list(is_real_table(index) ? LIS_real_type : LIS_integer_type);
    }
    if (flags[1] != 0) {
        s.lists.open_fins = table_list(LIS_integer_type);
        s.lists.point_identities = table_list(LIS_integer_type);
    }
    if (flags[6] != 0) {
        s.lists.merge_candidates = candidate_list();
        s.lists.body_marks = table_list(LIS_integer_type);
    }
}

FCT_work_lists* FCT_ask_output_tables() { return &state().lists; }

bool FCT_tab_positions_equal(const vector& a, const vector& b)
{
    auto equal = [](double p, double q) {
        const double ap = std::fabs(p), aq = std::fabs(q);
        if (ap > aq) return std::fabs(1.0 - q / p) <= RES_relative;
        if (aq > ap) return std::fabs(1.0 - p / q) <= RES_relative;
        return p == q;
    };
    return equal(a.x, b.x) && equal(a.y, b.y) && equal(a.z, b.z);
}

int FCT_fin_index_of(const fct_thread* thread, const node* halfedge)
{
    if (thread == nullptr) return -1;
    for (int k = 0; k < thread->fin_count; ++k)
        if (thread->fins[k].halfedge == halfedge) return k;
    return -1;
}

void FCT_tab_error_face(node* face)
{
    table_state& s = state();
    with_stages_flushed(s, [&] {
        stage_ints(s, 15, {FCT_note_face_not_faceted, face != nullptr ? DS_tag_of_node(face) : 0});
        return 0;
    });
}

void FCT_tab_mark_body()
{
    table_state& s = state();
    if (s.lists.body_marks == nullptr) return;
    const int reached = s.lists.merge_candidates != nullptr ? s.lists.merge_candidates->list_length : 0;
    LIS_append_integer(s.lists.body_marks, reached);
}

// ---------------------------------------------------------------------------
// Rows
// ---------------------------------------------------------------------------

void fix_hes_to_knot(fct_halfedge* g)
{
    if (g->knot == nullptr) {
        ERR_report(module_name, file_label, "fix_hes_to_knot", ERR_mild_internal, 0,
                   "Unexpectedly no knot at $fct_halfedge", static_cast<void*>(g));
        return;
    }
    fct_halfedge* h = g;
    int steps = 0;
    do {
        if (h->loop != nullptr && h->loop->facet != nullptr && h->loop->facet->colour == FCT_green &&
            h->knot == nullptr) {
            h->knot = g->knot;
            h->unproc_sil = true;
        }
        h = h->forward != nullptr ? h->forward->other : nullptr;
    } while (h != nullptr && h != g && ++steps < walk_cap);
}

int add_to_normal_vec_table(bool* was_null, vector normal, node* transform)
{
    table_state& s = state();
    return with_stages_flushed(s, [&] { return stage_normal_row(s, was_null, normal, transform); });
}

bool add_to_param_dp_table(vector Pu, vector Pv, node* transform, bool have_derivs)
{
    table_state& s = state();
    return with_stages_flushed(s, [&] { return stage_dp_rows(s, Pu, Pv, transform, have_derivs); });
}

bool add_to_param_d2p_table(vector Puu, vector Puv, vector Pvv, node* transform, bool have_derivs)
{
    table_state& s = state();
    return with_stages_flushed(s, [&] { return stage_d2p_rows(s, Puu, Puv, Pvv, transform, have_derivs); });
}

int FCT_tab_output_face(node* face, node* transform, int /*index*/, fct_net* net)
{
    if (transform != nullptr && GTR_classify_transform(as_transform(transform)) == 0) transform = nullptr;
    if (face != nullptr) fix_knots_of_face(reinterpret_cast<FACE_s*>(face));
    table_state& s = state();
    // The net's end mark goes with the net: no later block is placed by it.
    struct forget_net_mark {
        table_state& s;
        ~forget_net_mark() { s.index_blocks_before = nullptr; }
    } forget{s};
    return with_stages_flushed(s, [&] { return write_face(s, face, transform, net); });
}
