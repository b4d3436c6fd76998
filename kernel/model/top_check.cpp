// The topology checker: walks a body's regions, shells, faces, loops, fins,
// edges and vertices and reports every broken invariant of eul.h.
//
// It keeps one rule for itself: no walk follows a link twice. Chains and
// rings are walked with a set of the nodes already met; a chain that comes
// back on itself, or a ring that neither closes nor ends, is a fault and the
// walk stops, so a corrupted body is reported, never followed into a hang.
#include <array>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "kernel/base/utl.h"
#include "kernel/model/eul.h"
#include "kernel/model/top.h"

namespace {

// Typed records reach this through void, so an owner field declared as a plain node pointer can be
// compared with a body, shell or other record by address.
const node* as_node(const void* n) { return static_cast<const node*>(n); }

// The edge ends met in one vertex's fin chain. A vertex has few, so they
// are searched in a short array; a vertex of many edges moves them to a
// set.
class edge_ends {
public:
    using end = std::pair<const EDGE_s*, char>;

    // Adds an end; false when it was met already.
    bool insert(end e)
    {
        // Up to eight ends are compared one by one. The ninth distinct end finds count_ at 8,
        // copies the eight into the set, raises count_ to 9 and is then inserted itself; from
        // there on this block is skipped and the set alone decides.
        if (count_ <= few) {
            for (int k = 0; k < count_; ++k)
                if (few_[k] == e) return false;
            // A full array must not return here: its contents have to move to the set first, or
            // later duplicates of the first eight ends would pass as new.
            if (count_ < few) {
                few_[count_++] = e;
                return true;
            }
            many_.insert(few_.begin(), few_.end());
            ++count_;
        }
        return many_.insert(e).second;
    }

private:
    static constexpr int few = 8;
    // Only the first count_ slots hold ends; the rest are value-initialised and must not be
    // compared. Once the ends have moved to the set, the array is no longer read.
    std::array<end, few> few_{};
    int count_ = 0;  // above `few` once the ends moved to the set
    // An ordered set works with the pair's own comparison, whereas the standard library supplies
    // no hash for a pair.
    std::set<end> many_;
};

// Checks one body in a single pass. The region, edge and vertex walks test links locally and
// record what they meet in the member collections; the last step compares those collections, which
// catches nodes that are used somewhere but absent from the chain that should hold them. The
// collections are not cleared, so an object serves for one run.
class checker {
public:
    explicit checker(const BODY_s* body) : body_(body) {}

    // The order matters at the end: check_loose_ends reads sets filled by all three earlier steps,
    // and running it sooner would report sound edges and vertices as missing.
    std::vector<TOP_fault> run()
    {
        check_regions();
        check_edges();
        check_vertices();
        check_loose_ends();
        // A member is not moved implicitly on return, so without the explicit move the list would
        // be copied. The checker's own list is given up here.
        return std::move(faults_);
    }

private:
    const BODY_s* body_;
    std::vector<TOP_fault> faults_;
    std::unordered_set<const EDGE_s*> face_edges_;
    std::unordered_set<const EDGE_s*> wire_edges_;
    std::unordered_set<const VERTEX_s*> vertices_;
    // Edges found through the fins of loops, to be looked up later in the two edge sets gathered
    // from the chains.
    std::unordered_set<const EDGE_s*> edges_in_loops_;
    // Filled from the front-face chains and compared with faces_, which comes from the back-face
    // chains, once all regions have been walked.
    std::unordered_map<const FACE_s*, const SHELL_s*> front_of_;
    std::vector<const FACE_s*> faces_;
    // A vector, so a vertex is kept once per use. A vertex that is missing from the body's chain
    // but ends three edges is therefore reported at least three times.
    std::vector<const VERTEX_s*> vertices_used_;

    void fault(const void* at, std::string what) { faults_.push_back({as_node(at), std::move(what)}); }

    // Walks a null-terminated chain; a node met twice ends the walk with a
    // fault.
    template <class T, class Next, class Fn>
    void chain(const char* name, const void* owner, T* head, Next next, Fn fn)
    {
        // Nearly every chain ends, which needs no set of the nodes met.
        if (UTL_chain_ends(head, next)) {
            // The chain is known to end, so the callback can run on every node without
            // bookkeeping. Callbacks may start nested chains of their own.
            for (T* n = head; n != nullptr; n = next(n)) fn(n);
            return;
        }
        // Reached only for a chain that does not end. Its distinct nodes still get their checks
        // before the fault: for A, B, C and back to B, the callback sees A, B and C, then the
        // second B stops the walk. The fault names the owner, as no single node is to blame.
        std::unordered_set<const void*> seen;
        for (T* n = head; n != nullptr; n = next(n)) {
            if (!seen.insert(n).second) {
                fault(owner, std::string("cyclic ") + name + " chain");
                return;
            }
            fn(n);
        }
    }

    // Walks a ring from `start` until it closes; a ring that ends or comes
    // back elsewhere is a fault. Answers whether it closed.
    template <class T, class Next, class Fn>
    bool ring(const char* name, T* start, Next next, Fn fn)
    {
        // Nearly every ring closes, which needs no set of the nodes met.
        if (start != nullptr && UTL_ring_closes(start, next)) {
            // The test stands at the bottom because the walk begins on the node that also ends it;
            // a ring of one node calls the callback once.
            T* n = start;
            do {
                fn(n);
                n = next(n);
            } while (n != start);
            return true;
        }
        // The slow path tells two failures apart. Links 1, 2, 3, null give a broken ring; links 1,
        // 2, 3, 2 give a ring that does not close. In both cases fins 1, 2 and 3 are checked
        // first. A null start also lands here and is reported as broken, with no node to name.
        std::unordered_set<const void*> seen;
        T* n = start;
        do {
            if (n == nullptr) {
                fault(start, std::string("broken ") + name + " ring");
                return false;
            }
            if (!seen.insert(n).second) {
                fault(start, std::string(name) + " ring does not close");
                return false;
            }
            fn(n);
            n = next(n);
        } while (n != start);
        return true;
    }

    // ----- regions, shells, faces, loops

    void check_regions()
    {
        // A general body has its shells found through its regions only, while other body types may
        // also name a first shell directly and must start with a void region.
        if (body_->body_type == EUL_general_body && body_->shell != nullptr)
            fault(body_, "general body has a first shell");
        if (body_->region == nullptr) fault(body_, "body has no region");
        else if (body_->body_type != EUL_general_body && body_->region->type != EUL_void_region)
            fault(body_->region, "first region is not void");
        const REGION_s* previous = nullptr;
        // Starts true when the body names no first shell, so that the test after the walk has
        // nothing to demand.
        bool first_shell_found = body_->shell == nullptr;
        chain("region", body_, body_->region, [](REGION_s* r) { return r->next; }, [&](REGION_s* r) {
            if (r->body != body_) fault(r, "region does not name its body");
            if (r->previous != previous) fault(r, "region previous link broken");
            if (r->type != EUL_solid_region && r->type != EUL_void_region) fault(r, "region type not 'S' or 'V'");
            // Only the head of a region's shell chain counts. A first shell that sits second in
            // its chain is still reported.
            if (body_->shell != nullptr && r->shell == body_->shell) first_shell_found = true;
            previous = r;
            chain("shell", r, r->shell, [](SHELL_s* s) { return s->next; }, [&](SHELL_s* s) { check_shell(r, s); });
        });
        if (!first_shell_found) fault(body_, "first shell does not head a region's shell chain");
        // This waits until every region is walked, because a face's front shell may lie in a later
        // region than its back shell. A face on no front chain, or last seen on the chain of a
        // shell other than the one it names, is a fault.
        for (const FACE_s* f : faces_) {
            auto it = front_of_.find(f);
            if (it == front_of_.end() || it->second != f->front_shell)
                fault(f, "face missing from its front shell's front-face chain");
        }
    }

    void check_shell(const REGION_s* region, const SHELL_s* shell)
    {
        if (shell->region != region) fault(shell, "shell does not name its region");
        // An acorn shell consists of a lone vertex: the shell owns it, no fin ends at it, and the
        // shell has no faces or wire edges beside it.
        if (shell->vertex != nullptr) {
            if (shell->vertex->owner != as_node(shell)) fault(shell, "acorn vertex not owned by its shell");
            if (shell->vertex->halfedge != nullptr) fault(shell, "acorn vertex has fins");
            if (shell->face != nullptr || shell->front_face != nullptr || shell->edge != nullptr)
                fault(shell, "acorn shell holds faces or edges");
            vertices_used_.push_back(shell->vertex);
        }
        // A face is on two chains at once, linked by next and previous from its back shell and by
        // next_front and previous_front from its front shell. Its loops are checked on the back
        // chain only, so they are not checked twice.
        const FACE_s* previous = nullptr;
        chain("face", shell, shell->face, [](FACE_s* f) { return f->next; }, [&](FACE_s* f) {
            if (f->shell != shell) fault(f, "face does not name its back shell");
            if (f->previous != previous) fault(f, "face previous link broken");
            if (f->front_shell == nullptr) fault(f, "face has no front shell");
            previous = f;
            faces_.push_back(f);
            check_face(f);
        });
        // The same variable serves the second chain and must start from null again, since the head
        // of a chain has no previous node.
        previous = nullptr;
        chain("front-face", shell, shell->front_face, [](FACE_s* f) { return f->next_front; }, [&](FACE_s* f) {
            if (f->front_shell != shell) fault(f, "face does not name its front shell");
            if (f->previous_front != previous) fault(f, "face previous_front link broken");
            previous = f;
            front_of_[f] = shell;
        });
        const EDGE_s* previous_edge = nullptr;
        chain("wire-edge", shell, shell->edge, [](EDGE_s* e) { return e->next; }, [&](EDGE_s* e) {
            if (e->owner != as_node(shell)) fault(e, "wire edge not owned by its shell");
            if (e->previous != previous_edge) fault(e, "edge previous link broken");
            previous_edge = e;
            wire_edges_.insert(e);
            // Wire edges hang on their shell rather than on the body, so they are checked here and
            // told apart by the flag.
            check_edge(e, true);
        });
    }

    void check_face(const FACE_s* face)
    {
        if (face->sense != EUL_plus && face->sense != EUL_minus) fault(face, "face sense not '+' or '-'");
        chain("loop", face, face->loop, [](LOOP_s* l) { return l->next; }, [&](LOOP_s* l) {
            if (l->face != face) fault(l, "loop does not name its face");
            if (l->halfedge == nullptr) {
                fault(l, "loop has no fin");
                // Leaves only this loop's callback; the walk goes on to the face's next loop.
                return;
            }
            ring("loop", l->halfedge, [](HALFEDGE_s* h) { return h->forward; }, [&](HALFEDGE_s* h) {
                if (h->loop != l) fault(h, "fin does not name its loop");
                // Testing the backward link at every fin of the forward ring proves the ring in
                // both directions without a second walk.
                if (h->forward == nullptr || h->forward->backward != h) fault(h, "fin forward/backward links disagree");
                // A fin without an edge stands for a loop that is just a vertex, and has rules of
                // its own.
                if (h->edge == nullptr) {
                    check_vertex_loop_fin(h);
                } else {
                    edges_in_loops_.insert(h->edge);
                    if (h->sense != EUL_plus && h->sense != EUL_minus) fault(h, "edge fin sense not '+' or '-'");
                }
            });
        });
    }

    void check_vertex_loop_fin(const HALFEDGE_s* h)
    {
        // Such a loop is a ring of one, so both links of the fin lead back to itself.
        if (h->forward != h || h->backward != h) fault(h, "vertex-loop fin not alone in its loop");
        if (h->other != nullptr) fault(h, "vertex-loop fin has an other fin");
        if (h->sense != EUL_vertex_loop_sense) fault(h, "vertex-loop fin sense not '?'");
        if (h->vertex == nullptr) fault(h, "vertex-loop fin has no vertex");
        else vertices_used_.push_back(h->vertex);
    }

    // ----- edges

    void check_edges()
    {
        const EDGE_s* previous = nullptr;
        chain("edge", body_, body_->edge, [](EDGE_s* e) { return e->next; }, [&](EDGE_s* e) {
            if (e->owner != as_node(body_)) fault(e, "face edge not owned by the body");
            if (e->previous != previous) fault(e, "edge previous link broken");
            previous = e;
            face_edges_.insert(e);
            check_edge(e, false);
        });
    }

    // The entry fin and its other stand for the two ends of the edge. The remaining fins of the
    // ring are measured against them, by sense. The flag says whether the edge came from a shell's
    // wire chain or from the body's chain.
    void check_edge(const EDGE_s* edge, bool wire)
    {
        const HALFEDGE_s* entry = edge->halfedge;
        if (entry == nullptr) {
            fault(edge, "edge has no entry fin");
            return;
        }
        if (entry->sense != EUL_plus) fault(edge, "entry fin is not '+'");
        if (entry->other == nullptr || entry->other->sense != EUL_minus) fault(edge, "entry fin's other is not '-'");
        const VERTEX_s* plus_end = entry->vertex;
        // A missing other fin leaves this null; the ring walk below then reports the break, and
        // the checks after it are skipped.
        const VERTEX_s* minus_end = entry->other != nullptr ? entry->other->vertex : nullptr;
        // Set once any fin of the ring lies in a loop, which is what separates a face edge from a
        // wire edge.
        bool real = false;
        const bool closed = ring("edge", const_cast<HALFEDGE_s*>(entry), [](HALFEDGE_s* h) { return h->other; },
                                 [&](HALFEDGE_s* h) {
            if (h->edge != edge) fault(h, "fin does not name its edge");
            if (h->loop != nullptr) real = true;
            // Fins of the same sense end at the same vertex: with '+' ending at V1 and '-' at V2,
            // a third fin of sense '+' must name V1 too.
            const VERTEX_s* end = h->sense == EUL_plus ? plus_end : minus_end;
            if (h->vertex != end) fault(h, "fin does not end at its edge's vertex of its sense");
            if ((plus_end == nullptr) != (minus_end == nullptr)) fault(h, "edge has one vertex only");
            // An edge with neither vertex is a closed ring, so a fin of it makes up a whole loop
            // by itself.
            if (plus_end == nullptr && h->loop != nullptr && h->forward != h) fault(h, "ring-edge fin not alone in its loop");
            // A fin alone in its loop starts where it ends: only on a ring
            // edge or a loop edge.
            if (plus_end != nullptr && minus_end != nullptr && plus_end != minus_end && h->loop != nullptr &&
                h->forward == h)
                fault(h, "fin alone in its loop on an edge of two vertices");
        });
        // If the ring did not close, some fins may be unseen, so the absence of a loop fin would
        // prove nothing about the kind of edge.
        if (!closed) return;
        if (wire && real) fault(edge, "wire edge has a fin in a loop");
        if (!wire && !real) fault(edge, "face edge has no fin in a loop");
        // Each end must be represented in its vertex's chain, '+' by the entry fin and '-' by its
        // other. On a loop edge both ends are at one vertex, whose chain then has to hold both
        // fins.
        if (plus_end != nullptr) {
            vertices_used_.push_back(plus_end);
            if (!chain_holds(plus_end, entry)) fault(entry, "entry fin missing from its vertex's chain");
        }
        if (minus_end != nullptr) {
            vertices_used_.push_back(minus_end);
            if (!chain_holds(minus_end, entry->other)) fault(entry->other, "entry's other fin missing from its vertex's chain");
        }
    }

    // Whether the vertex's chain holds the fin; a cyclic chain holds nothing.
    bool chain_holds(const VERTEX_s* vertex, const HALFEDGE_s* fin)
    {
        const auto next = [](const HALFEDGE_s* h) { return h->next_at_vx; };
        // Tested first because the plain search below would not stop on a cyclic chain when the
        // fin is not in it. The edge end then counts as missing, even if the fin is somewhere in
        // the cycle.
        if (!UTL_chain_ends(vertex->halfedge, next)) return false;
        for (const HALFEDGE_s* h = vertex->halfedge; h != nullptr; h = next(h))
            if (h == fin) return true;
        return false;
    }

    // ----- vertices

    void check_vertices()
    {
        const VERTEX_s* previous = nullptr;
        chain("vertex", body_, body_->vertex, [](VERTEX_s* v) { return v->next; }, [&](VERTEX_s* v) {
            if (v->previous != previous) fault(v, "vertex previous link broken");
            previous = v;
            vertices_.insert(v);
            // An acorn vertex belongs to its shell but is still linked in the body's vertex chain,
            // so both kinds of owner occur on this walk. The shell must point back at the vertex;
            // check_shell tests the opposite direction.
            const bool acorn = v->owner != nullptr && DS_node_type(v->owner) == SHELL_nt;
            if (acorn) {
                if (reinterpret_cast<const SHELL_s*>(v->owner)->vertex != v) fault(v, "acorn vertex's shell does not hold it");
            } else if (v->owner != as_node(body_)) {
                fault(v, "vertex not owned by the body");
            }
            edge_ends ends;
            chain("vertex fin", v, v->halfedge, [](HALFEDGE_s* h) { return h->next_at_vx; }, [&](HALFEDGE_s* h) {
                if (h->vertex != v) fault(h, "chain fin does not end at the vertex");
                // A vertex-loop fin has no edge, hence no edge end to compare. The walk continues
                // with the next fin.
                if (h->edge == nullptr) return;
                const HALFEDGE_s* entry = h->edge->halfedge;
                // An edge with four fins still puts only two into vertex chains, its entry fin and
                // that fin's other; a chain holding one of the remaining two is at fault.
                if (h != entry && (entry == nullptr || h != entry->other))
                    fault(h, "chain fin is not its edge's representative");
                // The key is the edge together with the sense, so a loop edge may appear twice in
                // one chain, once as '+' and once as '-', but not twice with the same sense.
                if (!ends.insert({h->edge, h->sense})) fault(h, "edge end twice in a vertex chain");
            });
        });
    }

    void check_loose_ends()
    {
        // An edge reached from a loop has to be on the body's chain or on a shell's wire chain.
        // The set is unordered, so the order of these faults is not fixed and output should not be
        // compared by it.
        for (const EDGE_s* e : edges_in_loops_)
            if (face_edges_.count(e) == 0 && wire_edges_.count(e) == 0)
                fault(e, "edge of a loop missing from the body's edge chain");
        for (const VERTEX_s* v : vertices_used_)
            if (vertices_.count(v) == 0) fault(v, "vertex missing from the body's vertex chain");
    }
};

}  // namespace

std::vector<TOP_fault> TOP_check_body(const BODY_s* body)
{
    // A null body answers one fault without a node, so the caller does not take an empty result
    // for a sound body.
    if (body == nullptr) return {{nullptr, "no body"}};
    return checker(body).run();
}

std::string TOP_describe(const std::vector<TOP_fault>& faults)
{
    // No faults give an empty string; otherwise every fault ends with a newline, the last one
    // included.
    std::string text;
    for (const TOP_fault& f : faults) {
        text += f.what;
        // The node's type can only be read if there is a node. The fault for a null body therefore
        // prints as "no body" with no type in parentheses.
        if (f.entity != nullptr) {
            text += " (";
            text += DS_target_name(DS_node_type(f.entity));
            text += ")";
        }
        text += "\n";
    }
    return text;
}
