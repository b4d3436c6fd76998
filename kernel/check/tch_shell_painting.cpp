// TCH_SHELL (painting): whether a shell is all of one connected sheet of faces and edges. Starting
// from one face side (or wire edge) of the shell, painting marks everything
// it reaches by crossing edges from face to face and by passing through
// vertices; the shell is connected when every face side and wire edge it
// lists carries a mark.
//
// Invariants kept:
// - a face side or edge is pushed at most once per test: pushing paints it
//   (traversal mark A for side 0, mark B for side 1 and for wire edges);
// - both marks are claimed for one test and released at its end with no
//   node left marked: the test clears the marks of the shell's own faces and
//   edges, and when more were painted than that (lists that miss a face of
//   the shell) clears both bits everywhere;
// - every walk round an edge's ring of fins or about a vertex is watched
//   for a loop, which counts as a failed step.
//
// The current shell and the two mark slots are kept per kernel thread.
#include "kernel/check/tch.h"

#include "kernel/base/pth.h"
#include "kernel/data/ds_traverse.h"

namespace {

constexpr const char* file_label = "TCH_SHELL";

// The painting's state on one kernel thread.
struct painting_slot {
    SHELL_s* current_shell = nullptr;
    int mark_a = -1;      // face sides facing a face's `shell` (side 0)
    int mark_b = -1;      // face sides facing its `front_shell` (side 1), and wire edges
    long painted = 0;     // marks set by the current test
};
painting_slot slots[PTH_thread_count];

// A work stack in chunks of 100 entries: the first chunk is the caller's,
// each further one a temporary block freed when it is popped empty.
template <class Entry>
class chunked_stack {
public:
    static constexpr int chunk_entries = 100;

    ~chunked_stack()
    {
        while (top_ != &first_) drop_chunk();
    }

    void push(const Entry& e)
    {
        if (top_->count == chunk_entries) {
            auto* next = static_cast<chunk*>(DS_alloc(static_cast<int>(sizeof(chunk)), 2, nullptr));
            next->previous = top_;
            next->count = 0;
            top_ = next;
        }
        top_->entries[top_->count++] = e;
    }

    bool pop(Entry* out)
    {
        while (top_->count == 0) {
            if (top_ == &first_) return false;
            drop_chunk();
        }
        *out = top_->entries[--top_->count];
        if (top_->count == 0 && top_ != &first_) drop_chunk();
        return true;
    }

private:
    struct chunk {
        Entry entries[chunk_entries];
        chunk* previous = nullptr;
        int count = 0;
    };
    void drop_chunk()
    {
        chunk* gone = top_;
        top_ = gone->previous;
        DS_free(gone);
    }

    chunk first_;
    chunk* top_ = &first_;
};

struct face_side {
    FACE_s* face;
    int side;
};
using face_stack = chunked_stack<face_side>;
using edge_stack = chunked_stack<EDGE_s*>;

SHELL_s* shell_on(const FACE_s* face, int side) { return side == 1 ? face->front_shell : face->shell; }

bool has_loop(const HALFEDGE_s* fin) { return fin != nullptr && fin->loop != nullptr; }

bool edge_has_faces(const EDGE_s* edge)
{
    const HALFEDGE_s* primary = edge->halfedge;
    return primary != nullptr && (has_loop(primary) || (primary->other != nullptr && has_loop(primary->other)));
}

// The adjacent fin across an edge from a face side, and the side of its
// face that the step reaches.
struct faceuse_step {
    HALFEDGE_s* fin = nullptr;
    int side = 0;
    bool consistent = false;
};

faceuse_step HALFEDGE_other_wrt_faceuse(HALFEDGE_s* h, int s)
{
    faceuse_step step;
    const bool forward = (s == 1) == (h->sense == '+');
    HALFEDGE_s* r = nullptr;
    if (forward) {
        r = h->other;
        if (r != nullptr && !has_loop(r)) r = r->other;
    } else {
        // The fin after which h comes, stepping over one loop-less fin at a
        // time from h round the ring.
        UTL_loop_watch<HALFEDGE_s> watch(h);
        for (HALFEDGE_s* x = h; x != nullptr;) {
            HALFEDGE_s* y = x->other;
            if (y != nullptr && !has_loop(y)) y = y->other;
            if (y == nullptr) break;
            if (y == h) {
                r = x;
                break;
            }
            if (watch.meets(y)) break;
            x = y;
        }
    }
    if (r == nullptr || !has_loop(r) || r->loop->face == nullptr || h->loop == nullptr || h->loop->face == nullptr)
        return step;
    step.fin = r;
    step.side = (forward != (r->sense == '+')) ? 1 : 0;
    step.consistent = shell_on(h->loop->face, s) == shell_on(r->loop->face, step.side);
    return step;
}

void report_inconsistent_step(const char* routine, const char* second, const HALFEDGE_s* fin)
{
    const TCH_where at{file_label, routine};
    TCH__report(at, ERR_mild_internal, "inconsistent shells in inline HALFEDGE_other_wrt_faceuse");
    TCH__report(at, ERR_mild_internal, second, TCH__p(fin->edge));
}

int mark_of(const painting_slot& slot, int side) { return side == 1 ? slot.mark_b : slot.mark_a; }

void push_faceside(face_stack& faces, FACE_s* face, int side, painting_slot& slot)
{
    const int bit = mark_of(slot, side);
    if (DS_traverse_is_set(TCH__n(face), bit)) return;
    DS_traverse_set(TCH__n(face), bit);
    ++slot.painted;
    faces.push({face, side});
}

void push_edge(edge_stack& edges, EDGE_s* edge, painting_slot& slot)
{
    if (DS_traverse_is_set(TCH__n(edge), slot.mark_b)) return;
    DS_traverse_set(TCH__n(edge), slot.mark_b);
    ++slot.painted;
    edges.push(edge);
}

// Pushes the sides of a face that face the current shell; answers whether
// it has any.
bool push_sides_in_shell(face_stack& faces, FACE_s* face, painting_slot& slot)
{
    if (face == nullptr) return false;
    bool any = false;
    if (face->shell == slot.current_shell) push_faceside(faces, face, 0, slot), any = true;
    if (face->front_shell == slot.current_shell) push_faceside(faces, face, 1, slot), any = true;
    return any;
}

// Calls fn on each fin of an edge's ring from its primary, once round;
// answers false when the ring does not return to the primary.
template <class Fn>
bool for_each_fin(EDGE_s* edge, Fn&& fn)
{
    HALFEDGE_s* primary = edge->halfedge;
    if (primary == nullptr) return true;
    UTL_loop_watch<HALFEDGE_s> watch(primary);
    HALFEDGE_s* f = primary;
    do {
        fn(f);
        f = f->other;
        if (f == nullptr) return false;
        if (f != primary && watch.meets(f)) return false;
    } while (f != primary);
    return true;
}

// One walk about the vertex at the end of h's predecessor: answers 1 when it
// reaches a fin of e, 0 when it comes back to h, -1 after a failed step.
int walk_about_vertex(HALFEDGE_s* h, int side, const EDGE_s* e, const char* routine, const char* second,
                      void (*record)(HALFEDGE_s*, int, void*), void* data)
{
    HALFEDGE_s* q = h;
    bool forward = true;
    int s = side;
    UTL_loop_watch<HALFEDGE_s> watch(h);
    while (true) {
        if (record != nullptr) record(q, s, data);
        HALFEDGE_s* p = forward ? q->forward : q->backward;
        if (p == nullptr || p->edge == nullptr) return -1;
        const faceuse_step step = HALFEDGE_other_wrt_faceuse(p, s);
        if (step.fin == nullptr || !step.consistent) {
            report_inconsistent_step(routine, second, p);
            return -1;
        }
        HALFEDGE_s* r = step.fin;
        forward = forward ? (p->sense != r->sense) : (p->sense == r->sense);
        s = step.side;
        q = r;
        if (e != nullptr && r->edge == e) return 1;
        if (q == h) return 0;
        if (watch.meets(q)) {
            report_inconsistent_step(routine, second, p);
            return -1;
        }
    }
}

bool find_edge_in_loop(HALFEDGE_s* h, const EDGE_s* e)
{
    constexpr const char* second = "Shell connectedness test at edge $p failed.";
    if (walk_about_vertex(h, 1, e, "find_edge_in_loop", second, nullptr, nullptr) == 1) return true;
    return walk_about_vertex(h, 0, e, "find_edge_in_loop", second, nullptr, nullptr) == 1;
}

// The faces met by a walk about a vertex, with the sides they were met on:
// ten in the routine's storage, more in a temporary block.
struct face_record {
    FACE_s* face;
    unsigned char sides;  // bit 0: side 0 met, bit 1: side 1 met
};

struct face_records {
    face_record local[10];
    face_record* entries = local;
    int count = 0;
    int capacity = 10;
    int limit = 0;   // the walk's step count: more faces than this is a fault
    DS_block_scope block;

    void note(FACE_s* face, int side)
    {
        for (int i = 0; i < count; ++i)
            if (entries[i].face == face) {
                entries[i].sides |= static_cast<unsigned char>(1 << side);
                return;
            }
        if (count >= limit)
            TCH__report({file_label, "closed_face_set"}, ERR_severe, "Algorithm seriously hosed");
        if (count == capacity) {
            const int grown = capacity * 2;
            auto* more = static_cast<face_record*>(DS_alloc(static_cast<int>(sizeof(face_record)) * grown, 2, nullptr));
            for (int i = 0; i < count; ++i) more[i] = entries[i];
            block.reset(more);
            entries = more;
            capacity = grown;
        }
        entries[count++] = {face, static_cast<unsigned char>(1 << side)};
    }
};

void record_face(HALFEDGE_s* fin, int side, void* data)
{
    if (fin->loop != nullptr && fin->loop->face != nullptr)
        static_cast<face_records*>(data)->note(fin->loop->face, side);
}

void count_step(HALFEDGE_s*, int, void* data) { ++*static_cast<int*>(data); }

bool closed_face_set(HALFEDGE_s* f)
{
    constexpr const char* second = "Shell connectedness test at edge $p failed.";
    int steps = 0;
    if (walk_about_vertex(f, 1, nullptr, "closed_face_set", second, count_step, &steps) != 0) return true;
    face_records records;
    records.limit = steps;
    walk_about_vertex(f, 1, nullptr, "closed_face_set", second, record_face, &records);
    for (int i = 0; i < records.count; ++i)
        if (records.entries[i].sides != 3) return true;
    return false;
}

bool paint_from_vx(edge_stack& edges, face_stack& faces, VERTEX_s* vertex, painting_slot& slot)
{
    const TCH_where at{file_label, "paint_from_vx"};
    bool faces_present = false;
    bool closed = false;
    UTL_loop_watch<HALFEDGE_s> watch(vertex->halfedge);
    for (HALFEDGE_s* g = vertex->halfedge; g != nullptr && !closed; g = g->next_at_vx) {
        if (g->edge == nullptr) {
            faces_present = true;
            closed = true;
            break;
        }
        for_each_fin(g->edge, [&](HALFEDGE_s* f) {
            if (closed || !has_loop(f)) return;
            faces_present = true;
            if ((f->sense == '+') == (g->sense == '+') && closed_face_set(f)) closed = true;
        });
        if (g->next_at_vx != nullptr && watch.meets(g->next_at_vx)) break;
    }
    bool painted = false;
    UTL_loop_watch<HALFEDGE_s> paint_watch(vertex->halfedge);
    for (HALFEDGE_s* g = vertex->halfedge; g != nullptr; g = g->next_at_vx) {
        if (EDGE_s* e = g->edge; e != nullptr) {
            if (edge_has_faces(e)) {
                for_each_fin(e, [&](HALFEDGE_s* f) {
                    if (has_loop(f) && push_sides_in_shell(faces, f->loop->face, slot)) painted = true;
                });
            } else if (e->owner == TCH__n(slot.current_shell)) {
                push_edge(edges, e, slot);
            } else if (!closed) {
                TCH__report(at, ERR_mild_internal, "Found connected edge not in same shell at vertex $p", TCH__p(vertex));
                return false;
            }
        }
        if (g->next_at_vx != nullptr && paint_watch.meets(g->next_at_vx)) break;
    }
    UTL_loop_watch<HALFEDGE_s> isolated_watch(vertex->halfedge);
    for (HALFEDGE_s* g = vertex->halfedge; g != nullptr; g = g->next_at_vx) {
        if (g->edge == nullptr && g->loop != nullptr && push_sides_in_shell(faces, g->loop->face, slot)) painted = true;
        if (g->next_at_vx != nullptr && isolated_watch.meets(g->next_at_vx)) break;
    }
    if (faces_present != painted)
        TCH__report(at, ERR_mild_internal, " Have not painted any face sides from vertex $p in connectedness check.",
                    TCH__p(vertex));
    return true;
}

bool paint_from_edges(edge_stack& edges, face_stack& faces, EDGE_s* edge, painting_slot& slot)
{
    for (EDGE_s* e = edge; e != nullptr;) {
        HALFEDGE_s* primary = e->halfedge;
        HALFEDGE_s* secondary = primary != nullptr ? primary->other : nullptr;
        VERTEX_s* first = secondary != nullptr ? secondary->vertex : nullptr;
        if (first != nullptr && !paint_from_vx(edges, faces, first, slot)) return false;
        if (primary != nullptr && primary->vertex != nullptr && primary->vertex != first &&
            !paint_from_vx(edges, faces, primary->vertex, slot))
            return false;
        if (!edges.pop(&e)) break;
    }
    return true;
}

bool paint_facesides(edge_stack& edges, face_stack& faces, FACE_s* start, int start_side, painting_slot& slot)
{
    face_side current{start, start_side};
    do {
        FACE_s* face = current.face;
        const int side = current.side;
        for (LOOP_s* loop = face->loop; loop != nullptr; loop = loop->next) {
            HALFEDGE_s* first = loop->halfedge;
            if (first == nullptr) continue;
            HALFEDGE_s* h = first;
            do {
                if (h->edge != nullptr) {
                    const faceuse_step step = HALFEDGE_other_wrt_faceuse(h, side);
                    if (step.fin == nullptr || !step.consistent) {
                        report_inconsistent_step("paint_facesides",
                                                 "Shell connectedness test fails. Painting across edge $p into a new shell.",
                                                 h);
                        return false;
                    }
                    push_faceside(faces, step.fin->loop->face, step.side, slot);
                }
                if (VERTEX_s* v = h->vertex; v != nullptr) {
                    UTL_loop_watch<HALFEDGE_s> watch(v->halfedge);
                    for (HALFEDGE_s* g = v->halfedge; g != nullptr; g = g->next_at_vx) {
                        if (EDGE_s* e = g->edge; e != nullptr) {
                            if (!edge_has_faces(e)) {
                                if (e->owner == TCH__n(slot.current_shell)) push_edge(edges, e, slot);
                            } else if (h->edge == nullptr || !find_edge_in_loop(h, e)) {
                                for_each_fin(e, [&](HALFEDGE_s* f) {
                                    if (has_loop(f)) push_sides_in_shell(faces, f->loop->face, slot);
                                });
                            }
                        }
                        if (g->next_at_vx != nullptr && watch.meets(g->next_at_vx)) break;
                    }
                    UTL_loop_watch<HALFEDGE_s> isolated_watch(v->halfedge);
                    for (HALFEDGE_s* g = v->halfedge; g != nullptr; g = g->next_at_vx) {
                        if (g->edge == nullptr && g->loop != nullptr) push_sides_in_shell(faces, g->loop->face, slot);
                        if (g->next_at_vx != nullptr && isolated_watch.meets(g->next_at_vx)) break;
                    }
                }
                h = h->forward;
            } while (h != nullptr && h != first);
        }
    } while (faces.pop(&current));
    return true;
}

bool paint_shell(FACE_s* face, int side, EDGE_s* edge, painting_slot& slot)
{
    face_stack faces;
    edge_stack edges;
    if (face != nullptr) push_faceside(faces, face, side, slot);
    if (edge != nullptr) push_edge(edges, edge, slot);
    bool result = true;
    while (true) {
        face_side popped{};
        EDGE_s* popped_edge = nullptr;
        const bool got_face = faces.pop(&popped);
        const bool got_edge = edges.pop(&popped_edge);
        if (!got_face && !got_edge) break;
        if (got_face) result = paint_facesides(edges, faces, popped.face, popped.side, slot);
        if (!result) break;
        if (got_edge) result = paint_from_edges(edges, faces, popped_edge, slot);
        if (!result) break;
    }
    return result;
}

// Tests and clears the marks of the faces of one of the shell's chains.
template <class Next>
bool all_marked(FACE_s* first, int bit, Next&& next, long& cleared)
{
    bool all = true;
    for (FACE_s* f = first; f != nullptr; f = next(f)) {
        if (DS_traverse_is_set(TCH__n(f), bit)) {
            DS_traverse_unset(TCH__n(f), bit);
            ++cleared;
        } else {
            all = false;
        }
    }
    return all;
}

}  // namespace

bool TCH__shell_connected(node* shell_node)
{
    auto* shell = reinterpret_cast<SHELL_s*>(shell_node);
    painting_slot& slot = slots[PTH_self()];
    slot.current_shell = shell;
    DS_traverse_scope mark_b;
    DS_traverse_scope mark_a;
    // A refused claim (reported by the mark service) leaves the shell
    // untested, which must not pass as connected.
    if (!mark_b.claimed() || !mark_a.claimed()) return false;
    slot.mark_b = mark_b.bit();
    slot.mark_a = mark_a.bit();
    slot.painted = 0;

    bool result = true;
    if (shell->face != nullptr)
        result = paint_shell(shell->face, 0, nullptr, slot);
    else if (shell->front_face != nullptr)
        result = paint_shell(shell->front_face, 1, nullptr, slot);
    else if (shell->edge != nullptr)
        result = paint_shell(nullptr, 0, shell->edge, slot);

    // The shell's chains were checked before the painting runs, so these
    // walks end.
    long cleared = 0;
    bool all = all_marked(shell->front_face, slot.mark_b, [](FACE_s* f) { return f->next_front; }, cleared);
    if (!all_marked(shell->face, slot.mark_a, [](FACE_s* f) { return f->next; }, cleared)) all = false;
    for (EDGE_s* e = shell->edge; e != nullptr; e = e->next) {
        if (DS_traverse_is_set(TCH__n(e), slot.mark_b)) {
            DS_traverse_unset(TCH__n(e), slot.mark_b);
            ++cleared;
        } else {
            all = false;
        }
    }
    if (cleared != slot.painted) {
        // Something outside the shell's lists was painted: clear the bits
        // wherever they are.
        DS__traverse_clear_bit(slot.mark_a);
        DS__traverse_clear_bit(slot.mark_b);
    }
    mark_a.end();
    mark_b.end();
    return result && all;
}
