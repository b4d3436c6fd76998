// EUL_COPY_ENTITIES: copies faces, edges, vertices and regions of a body,
// with the loops, edges and vertices they need, into a new body or beside
// themselves in their own body.
//
// Invariants while a copy runs (all in the copy's own temporary frame):
//  - a source shell that has been copied names its copy (class 52); a source
//    geometry node or FEATURE names its copy (class 21), so each is copied
//    once and its copy shared as the source was;
//  - new loops and new edges carry the copy's traversal mark until the end,
//    which tells new fins from source fins: a new fin sits in its source
//    edge's ring right after its source fin until its edge is copied, and a
//    new edge is hooked at the source vertices until its vertices are
//    copied;
//  - the source body's topology is as before when the copy returns.
// Every walk is bounded by the length of the chain or ring it follows.
#include "kernel/local_ops/eul.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/base/utl.h"
#include "kernel/data/ass.h"
#include "kernel/data/ds_traverse.h"
#include "kernel/data/gds_copy.h"
#include "kernel/data/mod_services.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"

namespace {

// Duplicates parts of a body's topology with their geometry, attributes and features, by gathering
// the input into runs and copying run by run. Regions precede faces so that faces find the copied
// shells; faces precede edges so that the new fins already sit in the source rings; edges precede
// vertices so that the new ends are there to be rehooked. A `copy_state` carries the mark by which
// a stage recognises what an earlier one made. Entity copies take their data through
// `EUL__copy_node_data`, and `map_copies` finally answers in the caller's order.
constexpr const char* file_label = "EUL_COPY_ENTITIES";
// Walks along next pointers stop quietly after this many nodes, so a chain that loops back ends
// the walk instead of hanging it; a longer chain would be cut short.
constexpr int walk_limit = 1000000;
// Bound of the walk down a geometry node's dependents.
constexpr int dependent_depth_limit = 64;

// The runs of the gathered array.
enum run : int { run_shells_loops = 0, run_regions, run_faces, run_edges, run_vertices, run_count };

node* as_node(const void* p) { return reinterpret_cast<node*>(const_cast<void*>(p)); }
int type_of(const void* p) { return DS_node_type(as_node(p)); }

// One word hung on a node as an ephemeral.
struct word_block {
    // The copy of the node it hangs on, or that node itself after `EUL__mark_own_copy`.
    node* value;
};

// Null means that no copy has been named in this class yet, which callers take as the signal to
// make one or to fall back on another shell.
node* named_copy(const void* n, int eph_class)
{
    const auto* block = static_cast<const word_block*>(DS_find_ephemeral(n, eph_class));
    return block == nullptr ? nullptr : block->value;
}

void name_copy(void* n, node* copy, int eph_class)
{
    auto* block = static_cast<word_block*>(DS_alloc(sizeof(word_block), 2, nullptr));
    block->value = copy;
    DS_attach_ephemeral(n, block, eph_class);
}

// Null in gives null out, so `copy_face` can pass the shell of either side without testing it
// first.
SHELL_s* shell_copy_of(const SHELL_s* shell)
{
    return shell == nullptr ? nullptr : reinterpret_cast<SHELL_s*>(named_copy(shell, EUL_eph_mark_fa));
}

// Null counts as unmarked, so a fin without a loop or edge is not taken for a new one on that
// account.
bool marked(const void* n, int bit) { return n != nullptr && DS_traverse_is_set(as_node(n), bit); }

// The loops are listed before anything is done with them, so the caller's walk does not depend on
// next pointers that change while copies are linked in.
std::vector<LOOP_s*> loops_of(const FACE_s* face)
{
    std::vector<LOOP_s*> out;
    int n = 0;
    for (LOOP_s* l = face->loop; l != nullptr && n < walk_limit; l = l->next, ++n) out.push_back(l);
    return out;
}

std::vector<SHELL_s*> shells_of(const REGION_s* region)
{
    std::vector<SHELL_s*> out;
    int n = 0;
    for (SHELL_s* s = region->shell; s != nullptr && n < walk_limit; s = s->next, ++n) out.push_back(s);
    return out;
}

// The vertices at the '+' and '-' ends of an edge, read from fins that are
// not new (new fins may still sit in the ring).
std::array<VERTEX_s*, 2> end_vertices(const EDGE_s* edge, int new_mark)
{
    // Index 0 is the '+' end and index 1 the '-' end. The first source fin of each sense that has
    // a vertex decides; an entry stays null where there is none, and `copy_edge_in_shell` then
    // hooks nothing at that end.
    std::array<VERTEX_s*, 2> ends{nullptr, nullptr};
    for (HALFEDGE_s* h : EUL__ring_of(edge)) {
        if (h->loop != nullptr && marked(h->loop, new_mark)) continue;
        const int i = h->sense == EUL_plus ? 0 : 1;
        if (ends[i] == nullptr) ends[i] = h->vertex;
    }
    return ends;
}

// Shells and loops have no direct answer and go through their region or face, which must therefore
// be set. Other node types give null, and the entry points then try the next input entity.
BODY_s* body_of_entity(node* n)
{
    switch (type_of(n)) {
    case FACE_nt: return EUL__body_of_face(reinterpret_cast<FACE_s*>(n));
    case EDGE_nt: return EUL__body_of_edge(reinterpret_cast<EDGE_s*>(n));
    case VERTEX_nt: return EUL__body_of_vertex(reinterpret_cast<VERTEX_s*>(n));
    case REGION_nt: return reinterpret_cast<REGION_s*>(n)->body;
    case SHELL_nt: return reinterpret_cast<SHELL_s*>(n)->region->body;
    case LOOP_nt: return EUL__body_of_face(reinterpret_cast<LOOP_s*>(n)->face);
    default: return nullptr;
    }
}

// ---------------------------------------------------------------------------
// Gathering
// ---------------------------------------------------------------------------

struct gathered {
    std::array<std::vector<node*>, run_count> runs;
    std::vector<node*> all;       // the runs one after another
    // With one region, two faces, five edges and some vertices the starts are 0, 0, 1, 3 and 8:
    // the empty first run shares its start with the regions.
    std::array<int, run_count> start{};  // index of each run in `all`
};

class gatherer {
public:
    explicit gatherer(int bit) : bit_(bit) {}

    // A node of any other type is ignored here and gets a null copy in `map_copies`.
    void entity(node* n)
    {
        switch (type_of(n)) {
        case SHELL_nt:
        case LOOP_nt: take(n, run_shells_loops); break;
        case FACE_nt: face(reinterpret_cast<FACE_s*>(n)); break;
        case EDGE_nt: edge(reinterpret_cast<EDGE_s*>(n)); break;
        case VERTEX_nt: take(n, run_vertices); break;
        case REGION_nt: region(reinterpret_cast<REGION_s*>(n)); break;
        default: break;
        }
    }

    gathered finish()
    {
        for (int r = 0; r < run_count; ++r) {
            out_.start[r] = static_cast<int>(out_.all.size());
            for (node* n : out_.runs[r]) {
                // The mark has served once the node is in its run. Clearing it here leaves nothing
                // marked when `gather_entities` ends the scope.
                DS_traverse_unset(n, bit_);
                out_.all.push_back(n);
            }
        }
        return out_;
    }

private:
    // The mark keeps out duplicates: an edge shared by two faces, or an entity given twice, enters
    // its run once, at the place where it was first met.
    void take(node* n, int r)
    {
        if (n == nullptr || DS_traverse_is_set(n, bit_)) return;
        DS_traverse_set(n, bit_);
        out_.runs[r].push_back(n);
    }

    void face(FACE_s* f)
    {
        // `take` would refuse a repeated face too, but without this test its loops would be walked
        // again, for instance for a face that lies on both face chains of a region.
        if (DS_traverse_is_set(as_node(f), bit_)) return;
        take(as_node(f), run_faces);
        for (LOOP_s* l : loops_of(f))
            for (HALFEDGE_s* h : EUL__fins_of_loop(l)) {
                // The edge is taken without a walk of its ring, since the loop's own fins supply
                // the vertices. Neighbouring faces on the same edge are not drawn in.
                if (h->edge != nullptr) take(as_node(h->edge), run_edges);
                if (h->vertex != nullptr) take(as_node(h->vertex), run_vertices);
            }
    }

    void edge(EDGE_s* e)
    {
        // An edge already taken by way of a face ends here, its vertices having come in with the
        // fins of that face's loop.
        if (DS_traverse_is_set(as_node(e), bit_)) return;
        take(as_node(e), run_edges);
        for (HALFEDGE_s* h : EUL__ring_of(e))
            if (h->vertex != nullptr) take(as_node(h->vertex), run_vertices);
    }

    void region(REGION_s* r)
    {
        if (DS_traverse_is_set(as_node(r), bit_)) return;
        take(as_node(r), run_regions);
        for (SHELL_s* s : shells_of(r)) {
            // A shell with a vertex of its own contributes that vertex alone, so its face and edge
            // chains are not looked at.
            if (s->vertex != nullptr) {
                take(as_node(s->vertex), run_vertices);
                continue;
            }
            int n = 0;
            // Faces hang on a shell by two chains, one linked by `next_front` and one by `next`.
            // Both must be followed, or a face that only turns its front to this region would be
            // lost.
            for (FACE_s* f = s->front_face; f != nullptr && n < walk_limit; f = f->next_front, ++n) face(f);
            n = 0;
            for (FACE_s* f = s->face; f != nullptr && n < walk_limit; f = f->next, ++n) face(f);
            n = 0;
            // These are the edges owned by the shell itself; edges that bound faces came in with
            // the faces above.
            for (EDGE_s* e = s->edge; e != nullptr && n < walk_limit; e = e->next, ++n) edge(e);
        }
    }

    int bit_;
    gathered out_;
};

gathered gather_entities(int count, node* const* entities)
{
    DS_traverse_scope marks;
    gatherer g(marks.bit());
    for (int i = 0; i < count; ++i)
        if (entities[i] != nullptr) g.entity(entities[i]);
    gathered out = g.finish();
    marks.end();
    return out;
}

int run_of(node* n)
{
    switch (type_of(n)) {
    case SHELL_nt:
    case LOOP_nt: return run_shells_loops;
    case REGION_nt: return run_regions;
    case FACE_nt: return run_faces;
    case EDGE_nt: return run_edges;
    case VERTEX_nt: return run_vertices;
    default: return -1;
    }
}

// Each input entity's copy: searched in its run from where the last search
// of that run stopped, then from the run's start.
void map_copies(node** copies, int count, node* const* entities, const gathered& g, const std::vector<node*>& made)
{
    // Input usually names entities in the order they were gathered, so resuming keeps the search
    // short. For faces given as f0, f1, f2 each search succeeds at its first or second comparison,
    // and an entity given twice in a row is found at once because the search restarts on the last
    // hit.
    std::array<int, run_count> resume{};
    for (int i = 0; i < count; ++i) {
        copies[i] = nullptr;
        const int r = entities[i] == nullptr ? -1 : run_of(entities[i]);
        if (r < 0) continue;
        const std::vector<node*>& run = g.runs[r];
        const int n = static_cast<int>(run.size());
        int found = -1;
        for (int k = resume[r]; k < n && found < 0; ++k)
            if (run[k] == entities[i]) found = k;
        for (int k = 0; k < resume[r] && found < 0; ++k)
            if (run[k] == entities[i]) found = k;
        if (found < 0) continue;
        resume[r] = found;
        // `made` runs parallel to `all`, so a place in a run is shifted by the start of that run:
        // face 1 in a run starting at 3 is `made[4]`. Shells and loops have a null entry there,
        // which is how their copies come out null.
        copies[i] = made[g.start[r] + found];
    }
}

// ---------------------------------------------------------------------------
// Copying topology
// ---------------------------------------------------------------------------

// What the copiers of one call share: the mark of new loops and edges, and
// the new loops and edges to unmark at the end.
struct copy_state {
    // Set on loops and edges, never on fins: a fin is judged new by its loop, or at a vertex by
    // the edge it belongs to.
    int mark;
    std::vector<LOOP_s*> new_loops;
    std::vector<EDGE_s*> new_edges;
};

void log_created(void* n) { MOD_create_logger(as_node(n)); }

// Only the shell node is made; its faces and edges arrive later, when `copy_face` and `copy_edge`
// look up the name left here. The region must already have its body, which the new shell takes
// over.
SHELL_s* copy_shell(SHELL_s* shell, REGION_s* region)
{
    auto* copy = EUL__new_node<SHELL_s>(SHELL_nt);
    copy->region = region;
    copy->body = region->body;
    copy->next = region->shell;
    EUL__w(region)->shell = copy;
    EUL__copy_node_data(as_node(copy), as_node(shell));
    name_copy(shell, as_node(copy), EUL_eph_mark_fa);
    return copy;
}

REGION_s* copy_region(REGION_s* region, BODY_s* body)
{
    auto* copy = EUL__new_node<REGION_s>(REGION_nt);
    copy->type = region->type;
    EUL__push_region(body, copy);
    copy->body = body;
    // Each shell is pushed at the head of the new region's chain, so source shells s1, s2, s3 end
    // up as s3, s2, s1. Nothing here puts them back in order.
    for (SHELL_s* s : shells_of(region)) copy_shell(s, copy);
    EUL__copy_node_data(as_node(copy), as_node(region));
    return copy;
}

// Copies a loop and its fins onto a face but leaves the fins at the source's edges and vertices.
// The edge and vertex copiers finish the work, finding the fins through the mark set at the end.
LOOP_s* copy_loop(LOOP_s* loop, FACE_s* face, copy_state& st)
{
    auto* copy = EUL__new_node<LOOP_s>(LOOP_nt);
    copy->face = face;
    copy->next = face->loop;
    EUL__w(face)->loop = copy;
    EUL__copy_node_data(as_node(copy), as_node(loop));
    HALFEDGE_s* first = loop->halfedge;
    if (first != nullptr && first->edge != nullptr) {
        std::vector<HALFEDGE_s*> made;
        for (HALFEDGE_s* h : EUL__fins_of_loop(loop)) {
            auto* fin = EUL__new_node<HALFEDGE_s>(HALFEDGE_nt);
            fin->loop = copy;
            fin->vertex = h->vertex;
            fin->edge = h->edge;
            fin->sense = h->sense;
            // Each new fin goes into the ring right behind its source: a ring A, B becomes A, A',
            // B, B'. It inherits sense and vertex, so `copy_edge_in_shell` can later split the
            // ring without matching fins again.
            fin->other = h->other;
            EUL__w(h)->other = fin;
            EUL__copy_node_data(as_node(fin), as_node(h));
            made.push_back(fin);
        }
        const std::size_t n = made.size();
        for (std::size_t i = 0; i < n; ++i) {
            made[i]->forward = made[(i + 1) % n];
            // Adding n before taking 1 away keeps the unsigned index from wrapping below zero:
            // with three fins, fin 0 gets (0 + 3 - 1) % 3 = 2 behind it. A single fin is linked to
            // itself both ways.
            made[i]->backward = made[(i + n - 1) % n];
        }
        copy->halfedge = made.empty() ? nullptr : made.front();
    } else if (first != nullptr) {
        // A loop of a single vertex.
        auto* fin = EUL__new_node<HALFEDGE_s>(HALFEDGE_nt);
        fin->loop = copy;
        fin->forward = fin;
        fin->backward = fin;
        fin->sense = EUL_vertex_loop_sense;
        fin->vertex = first->vertex;
        if (first->vertex != nullptr) {
            // With no edge to hold it, the fin waits at the head of the source vertex's chain.
            // `copy_vertex` picks it out there by its missing edge and its marked loop.
            fin->next_at_vx = first->vertex->halfedge;
            EUL__w(first->vertex)->halfedge = fin;
        }
        EUL__copy_node_data(as_node(fin), as_node(first));
        copy->halfedge = fin;
    }
    DS_traverse_set(as_node(copy), st.mark);
    st.new_loops.push_back(copy);
    return copy;
}

FACE_s* copy_face_in_shells(FACE_s* face, SHELL_s* shell, SHELL_s* front_shell, copy_state& st)
{
    auto* copy = EUL__new_node<FACE_s>(FACE_nt);
    copy->sense = face->sense;
    // The face is linked to both shells before its data is copied, because node ids are drawn from
    // the part found for the node and are not given when no part is found.
    EUL__push_back_face(shell, copy);
    EUL__push_front_face(front_shell, copy);
    EUL__copy_node_data(as_node(copy), as_node(face));
    for (LOOP_s* l : loops_of(face)) copy_loop(l, copy, st);
    // The copies were pushed at the head: reverse them into source order.
    LOOP_s* reversed = nullptr;
    for (LOOP_s* l = copy->loop; l != nullptr;) {
        LOOP_s* next = l->next;
        l->next = reversed;
        reversed = l;
        l = next;
    }
    copy->loop = reversed;
    return copy;
}

// Each side is decided on its own, in this order: the copy of the source's shell when its region
// or shell was copied, else the shell passed in for a new body, else the source's own shell. In a
// new body without copied regions both sides thus land in the one new shell.
FACE_s* copy_face(FACE_s* face, SHELL_s* shell, copy_state& st)
{
    SHELL_s* target = shell_copy_of(face->shell);
    if (target == nullptr) target = shell != nullptr ? shell : face->shell;
    SHELL_s* front = shell_copy_of(face->front_shell);
    if (front == nullptr) front = shell != nullptr ? shell : face->front_shell;
    return copy_face_in_shells(face, target, front, st);
}

// Splits the source ring between the old edge and the new one. `owner` matters only when no fin in
// a loop came over, in which case the copy becomes an edge of that shell.
EDGE_s* copy_edge_in_shell(EDGE_s* edge, SHELL_s* owner, copy_state& st)
{
    auto* copy = EUL__new_node<EDGE_s>(EDGE_nt);
    const std::array<VERTEX_s*, 2> ends = end_vertices(edge, st.mark);
    // The new fins leave the source ring for the new edge's.
    std::vector<HALFEDGE_s*> stay;
    std::vector<HALFEDGE_s*> moved;
    // The mark on the loop sorts the fins: A, A', B, B' gives A, B to stay and A', B' to move.
    // Fins without a loop stay, since a copied loop is what makes a fin new.
    for (HALFEDGE_s* h : EUL__ring_of(edge))
        (h->loop != nullptr && marked(h->loop, st.mark) ? moved : stay).push_back(h);
    auto link_ring = [](const std::vector<HALFEDGE_s*>& ring) {
        const std::size_t n = ring.size();
        // The link is written only where it differs, so a source edge whose faces were not copied
        // is left unwritten.
        for (std::size_t i = 0; i < n; ++i)
            if (ring[i]->other != ring[(i + 1) % n]) EUL__w(ring[i])->other = ring[(i + 1) % n];
    };
    link_ring(stay);
    // The source edge must keep naming one of its own fins once the others have gone.
    if (!stay.empty() && std::find(stay.begin(), stay.end(), edge->halfedge) == stay.end())
        EUL__w(edge)->halfedge = stay.front();
    link_ring(moved);
    for (HALFEDGE_s* h : moved) h->edge = copy;
    copy->halfedge = moved.empty() ? nullptr : moved.front();
    // Both senses present; fins without loop sit on the source vertices
    // until the vertices are copied.
    EUL_g_fix_edge_fins(copy, nullptr, nullptr);
    // The hooks are placed at the source vertices, the '-' end by `false` and the '+' end by
    // `true`. `copy_vertex` moves them afterwards, so the vertices have to be in the gathered set.
    if (copy->halfedge != nullptr) {
        if (ends[1] != nullptr) EUL__hook_edge(copy, false, ends[1]);
        if (ends[0] != nullptr) EUL__hook_edge(copy, true, ends[0]);
    }
    bool has_loop = false;
    FACE_s* face = nullptr;
    for (HALFEDGE_s* h : EUL__ring_of(copy))
        if (h->loop != nullptr && !has_loop) {
            has_loop = true;
            face = h->loop->face;
        }
    // An edge bounding a face belongs to the body and hangs on the body's chain; one without a
    // loop belongs to a shell and hangs on that shell's chain. Owner and chain must agree.
    if (!has_loop) {
        copy->owner = as_node(owner);
        EUL__push_edge(&EUL__w(owner)->edge, copy);
    } else {
        BODY_s* body = EUL__body_of_face(face);
        copy->owner = as_node(body);
        EUL__push_edge(&EUL__w(body)->edge, copy);
    }
    EUL__copy_node_data(as_node(copy), as_node(edge));
    DS_traverse_set(as_node(copy), st.mark);
    st.new_edges.push_back(copy);
    return copy;
}

// Picks the shell that would own the copy as a wire edge. An edge that was already a wire follows
// its own shell's copy, then the given shell, then its own shell; the choice is ignored later if
// new loop fins are found.
EDGE_s* copy_edge(EDGE_s* edge, SHELL_s* shell, copy_state& st)
{
    SHELL_s* owner = shell;
    if (EUL__is_wire_edge(edge)) {
        auto* own = reinterpret_cast<SHELL_s*>(edge->owner);
        owner = shell_copy_of(own);
        if (owner == nullptr) owner = shell != nullptr ? shell : own;
    } else if (owner == nullptr) {
        // An edge copied without its faces beside itself: it hangs as a wire
        // edge in the shell of its first face.
        for (HALFEDGE_s* h : EUL__ring_of(edge))
            if (owner == nullptr && h->loop != nullptr) owner = h->loop->face->shell;
    }
    return copy_edge_in_shell(edge, owner, st);
}

// Run after the edge copies, this takes over from the source vertex what belongs to new loops and
// new edges and leaves the source's own fins on the chain.
VERTEX_s* copy_vertex(VERTEX_s* vertex, REGION_s* region, BODY_s* body, copy_state& st)
{
    auto* copy = EUL__new_node<VERTEX_s>(VERTEX_nt);
    copy->owner = as_node(body);
    EUL__push_vertex(&EUL__w(body)->vertex, copy);
    // Vertex-loop fins of new loops move to the new vertex.
    for (HALFEDGE_s* h : EUL__vertex_chain(vertex, file_label, "copy_vertex")) {
        // Only vertex-loop fins pass: they have no edge, and their loop bears the mark. Each is
        // unlinked before its `next_at_vx` is overwritten, as the source chain would otherwise
        // lose its tail.
        if (h->edge != nullptr || h->loop == nullptr || !marked(h->loop, st.mark)) continue;
        EUL__unlink_fin_from_vertex(vertex, h, file_label, "copy_vertex");
        h->next_at_vx = copy->halfedge;
        copy->halfedge = h;
        h->vertex = copy;
    }
    // New edges are rehooked from the source vertex to the new one.
    for (HALFEDGE_s* h : EUL__vertex_chain(vertex, file_label, "copy_vertex")) {
        if (h->edge == nullptr || !marked(h->edge, st.mark)) continue;
        // The fin an edge names as its `halfedge` stands for the '+' end, so this tells which end
        // is hooked here. Unhooking and hooking must use the same end.
        const bool plus = h == h->edge->halfedge;
        EUL__unhook_edge(h->edge, plus, vertex);
        EUL__hook_edge(h->edge, plus, copy);
    }
    // Nothing was moved over, so neither a new loop nor a new edge uses the vertex and it needs a
    // shell of its own. Three vertices given alone, in a shell that was not copied, produce three
    // new shells in `region`.
    if (copy->halfedge == nullptr) {
        // The single vertex of a shell.
        SHELL_s* shell = nullptr;
        if (vertex->owner != nullptr && type_of(vertex->owner) == SHELL_nt)
            shell = shell_copy_of(reinterpret_cast<SHELL_s*>(vertex->owner));
        if (shell == nullptr) {
            shell = EUL__new_node<SHELL_s>(SHELL_nt);
            shell->region = region;
            shell->body = region->body;
            shell->next = region->shell;
            EUL__w(region)->shell = shell;
            log_created(shell);
        }
        EUL__w(shell)->vertex = copy;
        copy->owner = as_node(shell);
    }
    EUL__copy_node_data(as_node(copy), as_node(vertex));
    return copy;
}

// Has to run before the scope that lent the mark is ended, because later traversals would
// otherwise meet loops and edges already marked.
void unmark_new(copy_state& st)
{
    for (LOOP_s* l : st.new_loops) DS_traverse_unset(as_node(l), st.mark);
    for (EDGE_s* e : st.new_edges) DS_traverse_unset(as_node(e), st.mark);
}

// ---------------------------------------------------------------------------
// Node data
// ---------------------------------------------------------------------------

std::int32_t* node_id_field(node* n)
{
    // A negative offset tells that this node type has no such field; callers then leave the node
    // without an id.
    const int offset = DS_field_offset(type_of(n), "node_id");
    return offset < 0 ? nullptr : reinterpret_cast<std::int32_t*>(reinterpret_cast<char*>(n) + offset);
}

// The next node id of the node's part stored in the node.
void give_node_id(node* n)
{
    // Fins get no id. For the rest the owning part must be a body, whose counter is raised first
    // and then stored: a highest id of 41 becomes 42, and the node receives 42. An unattached node
    // is passed over, so linking has to come before.
    if (type_of(n) == HALFEDGE_nt) return;
    std::int32_t* id = node_id_field(n);
    if (id == nullptr) return;
    node* part = MOD_part_of_entity(n);
    if (part == nullptr || type_of(part) != BODY_nt) return;
    auto* body = EUL__w(reinterpret_cast<BODY_s*>(part));
    DS_log_if_old(n);
    *id = ++body->highest_node_id;
}

// Node ids of a new geometry copy and its new dependents (those whose id
// the copy left at 0).
void give_geometry_ids(node* geometry, int depth)
{
    if (geometry == nullptr || depth > dependent_depth_limit) return;
    std::int32_t* id = node_id_field(geometry);
    // Zero is what `clear_node_id` left behind. Geometry that already has an id keeps it, so a
    // dependent reached by two paths is numbered once.
    if (id != nullptr && *id == 0) give_node_id(geometry);
    const int n = GDS_n_dependents(geometry);
    for (int i = 1; i <= n; ++i) give_geometry_ids(GDS_read_nth_dependent(geometry, type_of(geometry), i), depth + 1);
}

void copy_box(node* copy, const node* source)
{
    const int ct = type_of(copy);
    const int st = type_of(source);
    const bool copy_boxed = ct == BODY_nt || ct == FACE_nt || ct == EDGE_nt;
    const bool source_boxed = st == ASSEMBLY_nt || st == BODY_nt || st == FACE_nt || st == EDGE_nt;
    if (!copy_boxed || !source_boxed) return;
    box b{};
    char tightness = '?';
    // A source without a box, or with a null one, leaves the copy without a box rather than giving
    // it a null one.
    if (!MOD_ask_box(source, &b, &tightness) || b.x.high == NULL_DOUBLE) return;
    MOD_set_box(copy, b, ct == BODY_nt ? 'L' : tightness);
}

// Both nodes must be of a kind that carries a chain. The members are collected before any is acted
// on, so creating features and adding members cannot disturb the walk; the watch ends it if the
// chain comes back on itself.
void copy_features(node* copy, node* source)
{
    node** head = ASS_chain_head(source);
    if (head == nullptr || ASS_chain_head(copy) == nullptr) return;
    std::vector<MEMBER_OF_FEATURE_s*> members;
    UTL_loop_watch<node> watch(*head);
    for (node* m = *head; m != nullptr; m = ASS_chain_next(m)) {
        if (type_of(m) == MEMBER_OF_FEATURE_nt) members.push_back(reinterpret_cast<MEMBER_OF_FEATURE_s*>(m));
        if (watch.meets(ASS_chain_next(m))) break;
    }
    for (MEMBER_OF_FEATURE_s* m : members) EUL__copy_feature(m, copy);
}

// Drops the node id a copied geometry node took over from its source.
void clear_node_id(node* n)
{
    // The copy must not keep the source's id, which would then occur twice in one body when
    // copying in place.
    std::int32_t* id = node_id_field(n);
    if (id != nullptr) *id = 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Geometry and features
// ---------------------------------------------------------------------------

node* EUL__copy_geometry_once(node* geometry)
{
    // The marker makes sharing survive: two faces on one surface get two faces on one new surface.
    // The name is given only to the node itself; its dependents are left to the caller.
    if (node* copy = named_copy(geometry, EUL_eph_tmp_marker)) return copy;
    node* copy = GDS_plagiarize(geometry, DS_permanent);
    clear_node_id(copy);
    MOD_copy_logger(copy, geometry);
    name_copy(geometry, copy, EUL_eph_tmp_marker);
    return copy;
}

void EUL__mark_own_copy(node* n)
{
    // A node that names itself is returned unchanged by `EUL__copy_geometry_once`, so copies made
    // afterwards share it instead of getting a new one.
    if (named_copy(n, EUL_eph_tmp_marker) == nullptr) name_copy(n, n, EUL_eph_tmp_marker);
}

namespace {

void copy_dependent_geometry(node* dependent, node* parent_copy, int n, int depth)
{
    if (depth > dependent_depth_limit)
        ERR_report("EUL", file_label, "EUL__copy_dependent_geometry", ERR_severe, 0,
                   "dependent geometry nested too deeply under $=node", parent_copy);
    node* copy = EUL__copy_geometry_once(dependent);
    const int pt = type_of(parent_copy);
    // A dependent already in place ends the descent, which also closes cycles. If A and B depend
    // on each other, B' is set under A', then A' under B', and the third step finds B' already
    // under A' and returns.
    if (GDS_read_nth_dependent(parent_copy, pt, n) == copy) return;
    GDS_set_nth_dependent(parent_copy, pt, n, copy);
    const int count = GDS_n_dependents(dependent);
    for (int i = 1; i <= count; ++i) {
        node* d = GDS_read_nth_dependent(dependent, type_of(dependent), i);
        if (d != nullptr) copy_dependent_geometry(d, copy, i, depth + 1);
    }
}

}  // namespace

void EUL__copy_dependent_geometry(node* dependent, node* parent_copy, int n)
{
    copy_dependent_geometry(dependent, parent_copy, n, 0);
}

void EUL__copy_entity_geometry(node* geometry, node* entity)
{
    // Must be asked before the copy is made, because afterwards the marker is there in either
    // case. A second entity on the same geometry then only attaches the copy and skips dependents
    // and ids.
    const bool fresh = named_copy(geometry, EUL_eph_tmp_marker) == nullptr;
    node* copy = EUL__copy_geometry_once(geometry);
    if (fresh) {
        const int count = GDS_n_dependents(geometry);
        for (int i = 1; i <= count; ++i) {
            node* d = GDS_read_nth_dependent(geometry, type_of(geometry), i);
            if (d != nullptr) EUL__copy_dependent_geometry(d, copy, i);
        }
    }
    MOD_affix_geometry(entity, copy, 0);
    // Ids wait until the geometry is attached, since the part that issues them is found through
    // the attachment.
    if (fresh) give_geometry_ids(copy, 0);
}

void EUL__copy_feature(MEMBER_OF_FEATURE_s* member, node* copy)
{
    FEATURE_s* feature = member->owning_feature;
    if (feature == nullptr) return;
    auto* feature_copy = reinterpret_cast<FEATURE_s*>(named_copy(feature, EUL_eph_tmp_marker));
    // The first member met creates the feature in the part of its copy; later members find it by
    // the marker and join it. Without a part, or if creation yields nothing, the copy simply joins
    // no feature.
    if (feature_copy == nullptr) {
        node* part = MOD_part_of_entity(copy);
        if (part == nullptr) return;
        feature_copy = MOD_create_feature(part, feature->type);
        if (feature_copy == nullptr) return;
        MOD_copy_logger(as_node(feature_copy), as_node(feature));
        name_copy(feature, as_node(feature_copy), EUL_eph_tmp_marker);
    }
    // Membership is asked for each copy, and one that is not allowed is left out without an error.
    if (MOD_member_allowed(feature_copy, copy, true) == 1) MOD_add_member(feature_copy, copy);
}

// Expects the copy to be linked into its body already, as ids and features are looked up through
// its part. It recurses once for a vertex, whose point is handled as a node in its own right.
void EUL__copy_node_data(node* copy, node* source)
{
    const int t = type_of(copy);
    // Node id.
    give_node_id(copy);
    // Bulletin board.
    if (t == BODY_nt)
        MOD_bb_create_event(copy);
    else if (MOD_is_bb_entity(copy))
        MOD_bb_copy_event(copy, source);
    // Geometry.
    switch (t) {
    case FACE_nt:
        if (node* s = reinterpret_cast<FACE_s*>(source)->surface) EUL__copy_entity_geometry(s, copy);
        reinterpret_cast<FACE_s*>(copy)->tolerance = reinterpret_cast<FACE_s*>(source)->tolerance;
        MOD__copy_face_marks(reinterpret_cast<FACE_s*>(copy), reinterpret_cast<FACE_s*>(source));
        break;
    case EDGE_nt:
        if (node* c = reinterpret_cast<EDGE_s*>(source)->curve) EUL__copy_entity_geometry(c, copy);
        reinterpret_cast<EDGE_s*>(copy)->tolerance = reinterpret_cast<EDGE_s*>(source)->tolerance;
        break;
    case HALFEDGE_nt:
        if (node* c = reinterpret_cast<HALFEDGE_s*>(source)->curve) EUL__copy_entity_geometry(c, copy);
        MOD__copy_halfedge_marks(reinterpret_cast<HALFEDGE_s*>(copy), reinterpret_cast<HALFEDGE_s*>(source));
        break;
    case VERTEX_nt:
        if (POINT_s* p = reinterpret_cast<VERTEX_s*>(source)->point) {
            // Points bypass the class-21 marker, so each new vertex gets a point of its own even
            // if the source's point was met before.
            node* point = GDS_plagiarize(as_node(p), DS_permanent);
            clear_node_id(point);
            MOD_affix_geometry(copy, point, 0);
            EUL__copy_node_data(point, as_node(p));
        }
        reinterpret_cast<VERTEX_s*>(copy)->tolerance = reinterpret_cast<VERTEX_s*>(source)->tolerance;
        break;
    case LOOP_nt:
        MOD__copy_loop_marks(reinterpret_cast<LOOP_s*>(copy), reinterpret_cast<LOOP_s*>(source));
        reinterpret_cast<LOOP_s*>(copy)->type = reinterpret_cast<LOOP_s*>(source)->type;
        break;
    case BODY_nt:
        EUL__w(reinterpret_cast<BODY_s*>(copy))->nom_geom_state = reinterpret_cast<BODY_s*>(source)->nom_geom_state;
        break;
    default: break;
    }
    copy_box(copy, source);
    // Attributes and features follow the geometry and box, and each is tried only when the source
    // has any.
    if (MOD_is_attributed(source)) ASS_process_event(source, copy, ASS_copy_event);
    if (MOD_is_feature_member(source)) copy_features(copy, source);
}

// ---------------------------------------------------------------------------
// The copiers
// ---------------------------------------------------------------------------

REGION_s* EUL_copy_entities(node** copies, int count, node* const* entities)
{
    // Opened before gathering so that the markers hung on the source nodes belong to this call and
    // a later copy does not find them.
    const DS_temp_scope frame;
    const gathered g = gather_entities(count, entities);

    auto* body = EUL__new_node<BODY_s>(BODY_nt);
    auto* region = EUL__new_node<REGION_s>(REGION_nt);
    // Catches faces and edges whose own shell was not copied. Copied regions bring their own
    // shells and are added to the body beside the region made here.
    auto* shell = EUL__new_node<SHELL_s>(SHELL_nt);
    EUL__init_body_resolution(body, region);
    region->body = body;
    region->shell = shell;
    shell->region = region;
    shell->body = body;
    body->shell = shell;

    std::vector<node*> made(g.all.size(), nullptr);
    {
        DS_traverse_scope marks;
        copy_state st{marks.bit(), {}, {}};
        for (std::size_t i = 0; i < g.all.size(); ++i) {
            node* n = g.all[i];
            switch (type_of(n)) {
            case FACE_nt: made[i] = as_node(copy_face(reinterpret_cast<FACE_s*>(n), shell, st)); break;
            case EDGE_nt: made[i] = as_node(copy_edge(reinterpret_cast<EDGE_s*>(n), shell, st)); break;
            case VERTEX_nt:
                made[i] = as_node(copy_vertex(reinterpret_cast<VERTEX_s*>(n), region, body, st));
                break;
            case REGION_nt: made[i] = as_node(copy_region(reinterpret_cast<REGION_s*>(n), body)); break;
            default: break;
            }
        }
        unmark_new(st);
        marks.end();
    }
    if (copies != nullptr) map_copies(copies, count, entities, g, made);

    BODY_s* source_body = nullptr;
    for (int i = 0; i < count && source_body == nullptr; ++i)
        if (entities[i] != nullptr) source_body = body_of_entity(entities[i]);
    // All entities belong to one body, so the first that is not null identifies it. With no
    // entities the new body takes no data over, and the answer is an empty region.
    if (source_body != nullptr) EUL__copy_node_data(as_node(body), as_node(source_body));
    MOD_attach_to_partition(as_node(body), DS_roll_data()->current_partition);
    log_created(region);

    // The shell stays empty when only regions or lone vertices were copied. It is unlinked from
    // the region and from the body before being freed, and it is logged as created only if it is
    // kept.
    if (shell->face == nullptr && shell->front_face == nullptr && shell->edge == nullptr) {
        EUL__unlink_shell(region, shell);
        if (body->shell == shell) body->shell = nullptr;
        DS_free(shell);
    } else {
        log_created(shell);
    }
    if (body->shell == nullptr) {
        // The body names a shell that bounds it when it has one.
        for (REGION_s* r = body->region; r != nullptr && body->shell == nullptr; r = r->next)
            for (SHELL_s* s : shells_of(r))
                if (body->shell == nullptr && (s->face != nullptr || s->edge != nullptr)) body->shell = s;
    }
    return region;
}

void EUL_copy_entities_in_place(node** copies, int count, node* const* entities)
{
    const DS_temp_scope frame;
    const gathered g = gather_entities(count, entities);
    BODY_s* part = nullptr;
    for (int i = 0; i < count && part == nullptr; ++i)
        if (entities[i] != nullptr) part = body_of_entity(entities[i]);
    // Without an entity that leads to a body nothing is done, and `copies` is left unwritten.
    if (part == nullptr) return;

    std::vector<node*> made(g.all.size(), nullptr);
    {
        DS_traverse_scope marks;
        copy_state st{marks.bit(), {}, {}};
        for (std::size_t i = 0; i < g.all.size(); ++i) {
            node* n = g.all[i];
            switch (type_of(n)) {
            // Shells and loops are really copied here, unlike in `EUL_copy_entities`, yet `made`
            // keeps its null for them. A shell is copied empty, but its name sends given faces of
            // that shell into the copy.
            case SHELL_nt: {
                auto* s = reinterpret_cast<SHELL_s*>(n);
                copy_shell(s, s->region);
                break;
            }
            case LOOP_nt: {
                auto* l = reinterpret_cast<LOOP_s*>(n);
                copy_loop(l, l->face, st);
                break;
            }
            case FACE_nt: made[i] = as_node(copy_face(reinterpret_cast<FACE_s*>(n), nullptr, st)); break;
            case EDGE_nt: made[i] = as_node(copy_edge(reinterpret_cast<EDGE_s*>(n), nullptr, st)); break;
            case VERTEX_nt:
                // The part's first region receives the shell of a vertex that ends up alone; a
                // vertex of a copied edge or vertex loop has no use for it.
                made[i] = as_node(copy_vertex(reinterpret_cast<VERTEX_s*>(n), part->region, part, st));
                break;
            case REGION_nt: made[i] = as_node(copy_region(reinterpret_cast<REGION_s*>(n), part)); break;
            default: break;
            }
        }
        unmark_new(st);
        marks.end();
    }
    if (copies != nullptr) map_copies(copies, count, entities, g, made);

    // Every owner the copies changed is logged once.
    std::vector<node*> changed;
    // Nulls are dropped and repeats are kept out by a linear search, so two loops of one face log
    // that face, its shells and their regions once.
    auto note = [&changed](void* n) {
        if (n != nullptr && std::find(changed.begin(), changed.end(), as_node(n)) == changed.end())
            changed.push_back(as_node(n));
    };
    for (int i = 0; i < count; ++i) {
        if (entities[i] == nullptr) continue;
        // A new shell is pushed onto its region's chain, so the region is what changed; for a loop
        // the change is followed from the face up through the shells and regions on both sides.
        if (type_of(entities[i]) == SHELL_nt) note(reinterpret_cast<SHELL_s*>(entities[i])->region);
        if (type_of(entities[i]) == LOOP_nt) {
            auto* l = reinterpret_cast<LOOP_s*>(entities[i]);
            FACE_s* f = l->face;
            note(l);
            note(f);
            note(f->shell);
            note(f->front_shell);
            if (f->shell != nullptr) note(f->shell->region);
            if (f->front_shell != nullptr) note(f->front_shell->region);
        }
    }
    for (node* n : changed) MOD_change_logger(n, 4);
    // The body is logged whatever was copied, since its chains and its highest node id may have
    // changed even when no owner was noted above.
    MOD_change_logger(as_node(part), 4);
}
