// The general delete: a list of faces, edges and vertices of one body goes,
// optionally with its boundary, keeping every edge and vertex that still
// bounds a surviving face; what is left isolated becomes wire edges and
// acorn shells; emptied shells go, shells that fell apart are fragmented and
// the body's outer region is repaired.
//
// Invariants kept here (besides those of eul.h):
//  - two traversal marks are held during a delete, Candidate (an edge or
//    vertex still to be examined) and Dying (a face, edge or vertex that
//    will be freed); both are cleared from every surviving node and given
//    back before the delete returns, an unwind included;
//  - every entity that dies is reported to `MOD_delete_logger` (and its
//    geometry released) before any node is freed;
//  - an edge left with no fin in a loop is a wire edge of the shell that
//    held the deleted face; a vertex left with no fin is an acorn in a new
//    shell of that shell's region.
#include <unordered_set>
#include <vector>

#include "kernel/data/ds_traverse.h"
#include "kernel/data/lis.h"
#include "kernel/data/mod_services.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"

namespace {

constexpr const char* file_label = "EUL_GENERAL_DELETE";

node* as_node(void* n) { return reinterpret_cast<node*>(n); }

// A fin counts as real when it lies in a loop. A wire edge still carries fins in its ring, but
// their `loop` is null, so testing for an empty ring would not tell a wire edge from a face edge.
bool has_real_fin(const EDGE_s* edge)
{
    for (HALFEDGE_s* fin : EUL__ring_of(edge))
        if (fin->loop != nullptr) return true;
    return false;
}

// One delete: its marks and the nodes it touched.
class deletion {
public:
    deletion(BODY_s* body, bool with_boundary) : body_(body), with_boundary_(with_boundary)
    {
        // Both scopes are members built before this body runs, so their claim is tested before
        // either bit number is read into `candidate_` and `dying_`.
        if (!candidate_scope_.claimed() || !dying_scope_.claimed())
            ERR_report("EUL", file_label, "EUL_g_delete_entities", ERR_severe, 0, "traverse marks unavailable!");
        candidate_ = candidate_scope_.bit();
        dying_ = dying_scope_.bit();
    }

    void mark(node* entry)
    {
        // Faces go straight to Dying, while edges and vertices become mere candidates, because
        // their fate depends on which faces die. The caller therefore marks the whole list before
        // it logs the first entry; otherwise an edge between two listed faces would look as if the
        // later face still held it.
        switch (DS_node_type(entry)) {
        case FACE_nt: {
            auto* f = reinterpret_cast<FACE_s*>(entry);
            set(f, dying_);
            if (with_boundary_)
                for (LOOP_s* l = f->loop; l != nullptr; l = l->next)
                    for (HALFEDGE_s* fin : fins_of(l)) {
                        // A vertex loop's fin has no edge and the fins of a ring edge have no
                        // vertex, so each pointer is tested separately.
                        if (fin->edge != nullptr) set(fin->edge, candidate_);
                        if (fin->vertex != nullptr) set(fin->vertex, candidate_);
                    }
            break;
        }
        case EDGE_nt: {
            auto* e = reinterpret_cast<EDGE_s*>(entry);
            set(e, candidate_);
            // The entry fin and its `other` stand for the two ends of the edge. A null vertex on
            // the entry fin means a ring edge, which has no ends to mark.
            if (with_boundary_ && e->halfedge->vertex != nullptr) {
                set(e->halfedge->vertex, candidate_);
                set(e->halfedge->other->vertex, candidate_);
            }
            break;
        }
        case VERTEX_nt: set(entry, candidate_); break;
        default: break;
        }
    }

    // The logging pass; answers the entry as the killing pass sees it (null
    // for an edge or vertex left to the faces).
    node* log(node* entry)
    {
        switch (DS_node_type(entry)) {
        case FACE_nt: {
            auto* f = reinterpret_cast<FACE_s*>(entry);
            // Tag, split note, log and geometry are dealt with while the face is still fully
            // linked, since the loops and fins read below are reached through it. Nothing is
            // unlinked or freed until kill().
            EUL_hand_over_tag(entry);
            EUL_forget_split(entry);
            MOD_delete_logger(entry);
            EUL__release_geometry(entry, 1);
            for (LOOP_s* l = f->loop; l != nullptr; l = l->next) {
                MOD_delete_logger(as_node(l));
                for (HALFEDGE_s* fin : fins_of(l)) {
                    EUL__release_geometry(as_node(fin), 1);
                    // An edge or vertex that is not a candidate is left alone by these calls. One
                    // met again through a second face is skipped as well, because the first
                    // decision took its Candidate mark away.
                    if (fin->edge != nullptr) decide_edge(fin->edge);
                    if (fin->vertex != nullptr) decide_vertex(fin->vertex);
                }
            }
            return entry;
        }
        case EDGE_nt: {
            auto* e = reinterpret_cast<EDGE_s*>(entry);
            // An edge that still bounds a face cannot be freed on its own, as the loops run
            // through its fins. It is decided here, and the null answer keeps kill() off it: if it
            // dies, kill_face() frees it with the last dying face round it.
            if (has_real_fin(e)) {
                decide_edge(e);
                return nullptr;
            }
            EUL_hand_over_tag(entry);
            EUL_forget_split(entry);
            MOD_delete_logger(entry);
            EUL__release_geometry(entry, 1);
            // The edge changes from Candidate to Dying before its ends are examined, so that
            // decide_vertex() finds it dying and does not let it keep its own end vertices alive.
            unset(e, candidate_);
            set(e, dying_);
            if (e->halfedge->vertex != nullptr) {
                decide_vertex(e->halfedge->vertex);
                decide_vertex(e->halfedge->other->vertex);
            }
            return entry;
        }
        case VERTEX_nt: {
            auto* v = reinterpret_cast<VERTEX_s*>(entry);
            // A vertex with fins goes when its last edge or vertex loop goes, through
            // settle_vertex(). One without fins is an acorn, which no face or edge leads to, so it
            // is logged here and killed as an entry of its own.
            if (v->halfedge != nullptr) {
                decide_vertex(v);
                return nullptr;
            }
            MOD_delete_logger(entry);
            EUL__release_geometry(entry, 1);
            return entry;
        }
        default: return nullptr;
        }
    }

    void kill(node* entry)
    {
        switch (DS_node_type(entry)) {
        case FACE_nt: kill_face(reinterpret_cast<FACE_s*>(entry)); break;
        case EDGE_nt: {
            auto* e = reinterpret_cast<EDGE_s*>(entry);
            // log() answers an edge only if it had no real fin, so an edge that arrives here is a
            // wire edge and its owner is read as a shell.
            kill_edge(e, reinterpret_cast<SHELL_s*>(e->owner), true);
            break;
        }
        case VERTEX_nt: free_vertex(reinterpret_cast<VERTEX_s*>(entry), true); break;
        default: break;
        }
    }

    // Clears the marks left on surviving nodes and gives both marks back.
    void finish()
    {
        // Freed nodes are recognised by address alone and skipped, since their mark bits can no
        // longer be touched. A node marked twice is in the list twice, and clearing it again does
        // no harm.
        for (node* n : marked_)
            if (freed_.count(n) == 0) {
                DS_traverse_unset(n, candidate_);
                DS_traverse_unset(n, dying_);
            }
        // The marks are given back in the reverse of the order in which the members claimed them.
        dying_scope_.end();
        candidate_scope_.end();
    }

private:
    static std::vector<HALFEDGE_s*> fins_of(LOOP_s* loop)
    {
        // The fins are copied out first because kill_face() clears `forward` and may free fins as
        // it goes. The walk stops either on coming round to the entry fin or on a null `forward`,
        // so a loop of one fin yields that one fin.
        std::vector<HALFEDGE_s*> fins;
        HALFEDGE_s* fin = loop->halfedge;
        do {
            fins.push_back(fin);
            fin = fin->forward;
        } while (fin != nullptr && fin != loop->halfedge);
        return fins;
    }

    void set(void* n, int bit)
    {
        // Each marked node is recorded so that finish() can clear survivors without searching the
        // body for them.
        DS_traverse_set(as_node(n), bit);
        marked_.push_back(as_node(n));
    }
    void unset(void* n, int bit) { DS_traverse_unset(as_node(n), bit); }
    bool is(const void* n, int bit) const { return DS_traverse_is_set(reinterpret_cast<const node*>(n), bit); }
    void free_node(void* n)
    {
        // The address is noted before the memory goes, which is what lets finish() leave it alone.
        freed_.insert(as_node(n));
        DS_free(n);
    }

    void decide_edge(EDGE_s* e)
    {
        // The Candidate mark serves as a "not yet decided" flag: it is cleared at once, so a
        // second visit returns here and the outcome then rests on Dying alone.
        if (!is(e, candidate_)) return;
        unset(e, candidate_);
        // One fin on a face that stays is enough to keep the edge. With an edge between faces A
        // and B, deleting A alone leaves B's fin and the edge survives; deleting both leaves no
        // such fin and it dies.
        bool survives = false;
        for (HALFEDGE_s* fin : EUL__ring_of(e))
            if (fin->loop != nullptr && !is(fin->loop->face, dying_)) survives = true;
        if (survives) {
            // A surviving edge needs both its end vertices, so they stop being candidates even if
            // the list names them.
            if (e->halfedge->vertex != nullptr) {
                unset(e->halfedge->vertex, candidate_);
                unset(e->halfedge->other->vertex, candidate_);
            }
            return;
        }
        set(e, dying_);
        EUL_hand_over_tag(as_node(e));
        EUL_forget_split(as_node(e));
        MOD_delete_logger(as_node(e));
        EUL__release_geometry(as_node(e), 1);
    }

    void decide_vertex(VERTEX_s* v)
    {
        if (!is(v, candidate_)) return;
        unset(v, candidate_);
        bool survives = false;
        // The edges round the vertex are decided first, because the vertex may go only if all of
        // them go. decide_edge() never calls back into here, so the two do not recurse.
        for (HALFEDGE_s* fin : EUL__vertex_chain(v, file_label, "EUL_g_delete_entities")) {
            // A fin without an edge belongs to a vertex loop, and there the face itself decides
            // whether the vertex must stay.
            if (fin->edge == nullptr) {
                if (fin->loop != nullptr && !is(fin->loop->face, dying_)) survives = true;
            } else {
                decide_edge(fin->edge);
                if (!is(fin->edge, dying_)) survives = true;
            }
        }
        if (survives) return;
        set(v, dying_);
        MOD_delete_logger(as_node(v));
        EUL__release_geometry(as_node(v), 1);
    }

    void make_acorn(VERTEX_s* v, REGION_s* region)
    {
        // The vertex stays in the body's vertex chain throughout; just its owner changes from the
        // body to the new shell. free_vertex() relies on this when it unlinks an acorn from the
        // body's chain.
        auto* shell = reinterpret_cast<SHELL_s*>(DS_alloc_node(SHELL_nt, 0, DS_permanent, nullptr));
        shell->next = region->shell;
        shell->region = region;
        shell->vertex = v;
        EUL__w(region)->shell = shell;
        EUL__w(v)->owner = as_node(shell);
        MOD_create_logger(as_node(shell));
    }

    // A vertex left without fins: freed when dying, else an acorn.
    void settle_vertex(VERTEX_s* v, REGION_s* region)
    {
        // With fins still chained here, other edges or loops hold the vertex, and the question
        // comes up again when the next of them is killed.
        if (v->halfedge != nullptr) return;
        if (is(v, dying_))
            free_vertex(v, false);
        else
            make_acorn(v, region);
    }

    void free_vertex(VERTEX_s* v, bool acorn)
    {
        // An acorn's owner is its shell, so the body has to be reached through the shell's region.
        // Clearing the shell's `vertex` leaves the shell empty for remove_empty_shells() to free.
        if (acorn) {
            auto* shell = reinterpret_cast<SHELL_s*>(v->owner);
            BODY_s* body = shell->region->body;
            EUL__unlink_vertex(&EUL__w(body)->vertex, v);
            EUL__w(v)->owner = as_node(body);
            EUL__w(shell)->vertex = nullptr;
        } else {
            EUL__unlink_vertex(&EUL__w(reinterpret_cast<BODY_s*>(v->owner))->vertex, v);
        }
        free_node(v);
    }

    void kill_edge(EDGE_s* e, SHELL_s* owner, bool wire)
    {
        // `owner` is the wire edge's own shell or, when called from kill_face(), the back shell of
        // the face. Its region is where a vertex that loses its last fin becomes an acorn.
        HALFEDGE_s* entry = e->halfedge;
        if (entry->vertex != nullptr) {
            VERTEX_s* vp = entry->vertex;
            VERTEX_s* vm = entry->other->vertex;
            EUL__unhook_edge(e, true, vp);
            EUL__unhook_edge(e, false, vm);
            settle_vertex(vp, owner->region);
            // A closed edge has the same vertex at both ends. Settling it twice could touch a
            // vertex already freed, or make two acorn shells for it.
            if (vm != vp) settle_vertex(vm, owner->region);
        }
        for (HALFEDGE_s* fin : EUL__ring_of(e)) {
            freed_.insert(as_node(fin));
            EUL__free_fin(fin);
        }
        // A wire edge is chained in its shell, whereas an edge dying with its faces is still in
        // the body's chain, because kill_face() moves an edge to a shell only if it survives.
        if (wire) {
            EUL__unlink_edge(&EUL__w(owner)->edge, e);
            MOD_change_logger(as_node(owner), 4);
            MOD_change_logger(as_node(owner->region), 4);
        } else {
            EUL__unlink_edge(&EUL__w(body_)->edge, e);
        }
        free_node(e);
    }

    void kill_face(FACE_s* f)
    {
        SHELL_s* s = f->shell;
        SHELL_s* t = f->front_shell;
        // The loops are gathered first since each is freed inside the loop that follows, taking
        // its `next` with it.
        std::vector<LOOP_s*> loops;
        for (LOOP_s* l = f->loop; l != nullptr; l = l->next) loops.push_back(l);
        for (LOOP_s* l : loops) {
            HALFEDGE_s* first = l->halfedge;
            if (first->edge != nullptr) {
                for (HALFEDGE_s* x : fins_of(l)) {
                    // Losing its loop turns the fin into a wire fin, so the ring test below no
                    // longer counts this use of the edge.
                    EUL__w(x)->loop = nullptr;
                    x->forward = nullptr;
                    x->backward = nullptr;
                    EDGE_s* e = x->edge;
                    // The edge waits for the last dying fin in its ring. A seam edge, used twice
                    // by this same face, is passed over at its first fin and handled at its
                    // second, so no fin still to be visited is freed early.
                    bool left_for_another = false;
                    for (HALFEDGE_s* h : EUL__ring_of(e))
                        if (h->loop != nullptr && is(h->loop->face, dying_)) left_for_another = true;
                    if (left_for_another) continue;
                    if (is(e, dying_)) {
                        kill_edge(e, s, false);
                        continue;
                    }
                    EUL_g_fix_edge_fins(e, e->halfedge->vertex, e->halfedge->other->vertex);
                    if (!has_real_fin(e) && !EUL__is_wire_edge(e)) {
                        EUL__unlink_edge(&EUL__w(body_)->edge, e);
                        EUL__push_edge(&EUL__w(s)->edge, e);
                        e->owner = as_node(s);
                    }
                    MOD_change_logger(as_node(e), 2);
                }
            } else {
                // A loop whose first fin has no edge is a vertex loop: that fin alone is unhooked
                // and freed, and the vertex is then settled in the region behind the face.
                VERTEX_s* v = first->vertex;
                EUL__unlink_fin_from_vertex(v, first, file_label, "kill_face");
                freed_.insert(as_node(first));
                EUL__free_fin(first);
                settle_vertex(v, s->region);
            }
            freed_.insert(as_node(l));
            EUL__free_loop(l);
        }
        EUL__unlink_back_face(s, f);
        EUL__unlink_front_face(t, f);
        free_node(f);
        // With one shell on both sides, removing the face joins nothing. Otherwise the face was a
        // wall: its two regions are made one first, then the two shells, which by then lie in the
        // same region.
        if (s == t) {
            MOD_change_logger(as_node(s), 4);
            MOD_change_logger(as_node(s->region), 4);
        } else {
            if (s->region != t->region) EUL_merge_regions(s->region, t->region);
            EUL_merge_shells(s, t);
        }
    }

    BODY_s* body_;
    bool with_boundary_;
    DS_traverse_scope candidate_scope_;
    DS_traverse_scope dying_scope_;
    int candidate_ = -1;
    int dying_ = -1;
    std::vector<node*> marked_;
    // Holds addresses that are compared but never followed.
    std::unordered_set<node*> freed_;
};

BODY_s* body_of_entry(node* entry)
{
    switch (DS_node_type(entry)) {
    case FACE_nt: return EUL__body_of_face(reinterpret_cast<FACE_s*>(entry));
    case EDGE_nt: return EUL__body_of_edge(reinterpret_cast<EDGE_s*>(entry));
    case VERTEX_nt: return EUL__body_of_vertex(reinterpret_cast<VERTEX_s*>(entry));
    default: return nullptr;
    }
}

void remove_empty_shells(BODY_s* body)
{
    for (REGION_s* r = body->region; r != nullptr; r = r->next) {
        // The empty shells are collected before any is freed, as the walk needs each shell's
        // `next`.
        std::vector<SHELL_s*> empty;
        for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
            if (s->face == nullptr && s->front_face == nullptr && s->edge == nullptr && s->vertex == nullptr)
                empty.push_back(s);
        for (SHELL_s* s : empty) {
            MOD_delete_logger(as_node(s));
            EUL__unlink_shell(r, s);
            DS_free(s);
        }
    }
}

void fix_outer_region(BODY_s* body)
{
    REGION_s* outer = body->region;
    while (outer != nullptr && outer->type != EUL_void_region) outer = outer->next;
    // With no void region the first region becomes void, and the first
    // shell is then set from it as from a void region found.
    if (outer == nullptr) {
        outer = body->region;
        EUL__w(outer)->type = EUL_void_region;
    }
    // The void region found must head the body's region chain.
    if (body->region != outer) {
        EUL__unlink_region(body, outer);
        EUL__push_region(body, outer);
    }
    if (outer->shell == nullptr) {
        if (body->shell != nullptr) EUL__w(body)->shell = nullptr;
        return;
    }
    // If the first outer shell carries face fronts, the shell on the back of its first front face
    // is taken. For a plain solid block that is the shell inside the material, so the body's first
    // shell becomes the head of the solid region's chain; for a lone sheet or wire the step leads
    // back to the outer shell.
    SHELL_s* s0 = outer->shell;
    SHELL_s* behind = s0->front_face != nullptr ? s0->front_face->shell : s0;
    if (body->shell != behind->region->shell) EUL__w(body)->shell = behind->region->shell;
    for (REGION_s* r = body->region; r != nullptr; r = r->next)
        for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
            if ((s->face != nullptr || s->front_face == nullptr) && s->body != body) EUL__w(s)->body = body;
}

}  // namespace

void EUL_g_delete_entities(LIST_s* list, int with_boundary, int no_fragment)
{
    // Three full passes run over the list: mark, log, kill. Each relies on the one before being
    // complete for all entries, so they cannot be folded into one loop.
    const int n = list->list_length;
    std::vector<node*> entries;
    // List positions count from 1.
    for (int i = 1; i <= n; ++i) entries.push_back(LIS_pointer_at(list, i));
    // The body is that of the first face, edge or vertex; with none there is
    // nothing to delete.
    BODY_s* body = nullptr;
    for (node* e : entries)
        if (e != nullptr && (body = body_of_entry(e)) != nullptr) break;
    if (body == nullptr) return;
    // Taken before anything is killed, because the delete may leave the body without shells. A
    // body that had no first shell at the start skips the outer region repair.
    const bool had_first_shell = body->shell != nullptr;
    {
        // The block ends the deletion's hold on its two marks before the shells are fragmented,
        // which claims a mark of its own.
        deletion d(body, with_boundary != 0);
        for (node* e : entries)
            if (e != nullptr) d.mark(e);
        // The entry is bound by reference so that the answer of log() replaces it; entries turned
        // to null are skipped by the killing pass.
        for (node*& e : entries)
            if (e != nullptr) e = d.log(e);
        for (node* e : entries)
            if (e != nullptr) d.kill(e);
        remove_empty_shells(body);
        d.finish();
    }
    if (no_fragment == 0) {
        // The shells are listed beforehand because fragmenting pushes new shells at the head of
        // the same region chains.
        std::vector<SHELL_s*> shells;
        for (REGION_s* r = body->region; r != nullptr; r = r->next)
            for (SHELL_s* s = r->shell; s != nullptr; s = s->next) shells.push_back(s);
        for (SHELL_s* s : shells) EUL_g_fragment_shell(s);
    }
    // This comes after fragmenting since new pieces and acorn shells are made without their `body`
    // being set, and the repair fills it in.
    if (had_first_shell) fix_outer_region(body);
    MOD_change_logger(as_node(body), 4);
}

// ---------------------------------------------------------------------------
// Minimal bodies
// ---------------------------------------------------------------------------

BODY_s* EUL_make_minimal_solid_body(PARTITION_s* partition)
{
    // The region made from the body's first region is the one turned solid; the first region keeps
    // its type.
    BODY_s* body = EUL_make_empty_body(partition);
    REGION_s* inside = EUL_make_face_region(body->region);
    EUL_set_region_type(inside, true);
    EUL_set_body_type(body, EUL_solid_body);
    return body;
}

BODY_s* EUL_make_minimal_sheet_body(PARTITION_s* partition)
{
    // Built as the solid body is, except that the new region is not made solid.
    BODY_s* body = EUL_make_empty_body(partition);
    EUL_make_face_region(body->region);
    EUL_set_body_type(body, EUL_sheet_body);
    return body;
}

BODY_s* EUL_make_minimal_wire_body(PARTITION_s* partition)
{
    // No second region is made: the ring shell goes straight into the body's first region.
    BODY_s* body = EUL_make_empty_body(partition);
    EUL_make_ring_shell(body->region);
    EUL_set_body_type(body, EUL_wire_body);
    return body;
}
