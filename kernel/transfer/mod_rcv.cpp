// The part receive driver (file label "MOD_RCV"): reads a transmit file into
// new nodes, checks what arrived, reconciles the received attribute
// definitions with the session's, runs the conversion schedule that the
// file's modeller version v and schema number s select, attaches the parts
// to the current partition and hands back the top-level parts.
//
// States of one receive, with the call that moves between them:
//
//   idle --DS_receive_start/continue--> stream open
//   stream open --DS_receive_end (early end, or schedule step 10)--> ended
//   stream open --DS_receive_abandon (any failure)--> idle, nothing kept
//   ended --success finish--> idle, parts attached
//   ended --failure--> idle, every live node the stream received freed
//
// Invariants:
//  - no receive returns with its stream open, and the stream is ended once;
//  - a failed receive leaves nothing of the file in the node store: the
//    nodes of the stream are abandoned while it is open, and freed through
//    the tags of its records kept at its end once it is not; reports that
//    unwind out of the conversions are caught here and end the receive with
//    a status, so the session stays usable;
//  - a received part is walked by the conversions only after it passed the
//    bounded structural check, the attribute check and the NURBS check;
//  - the structural check walks the links of the edges on one curve and the
//    ring of the fins of one edge once each, not once per edge or fin met,
//    so a file that puts thousands of them on one curve or edge costs a walk
//    of them and no more;
//  - a chain that one holder heads (a region's shells, a shell's faces,
//    front faces or wire edges, a face's loops, a vertex's fins, a curve's
//    or surface's ring of geometric owners) is walked once: a holder whose
//    chain runs into one that another holder's walk met is refused there,
//    so the conversions after the check never meet a shared chain.
#include "kernel/transfer/mod.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "kernel/data/ass.h"
#include "kernel/data/ds_traverse.h"
#include "kernel/data/gds_copy.h"
#include "kernel/data/mod_services.h"
#include "kernel/base/err.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/res.h"
#include "kernel/geometry/qcu.h"
#include "kernel/model/ass.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"
#include "kernel/model/top.h"
#include "kernel/transfer/ds.h"
#include "kernel/check/qtp.h"
#include "kernel/construct/cns.h"
#include "kernel/maths/spl.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"
#include "kernel/solve/rel.h"
#include "kernel/transfer/rec.h"
#include "kernel/transfer/mod_rcv_walk.h"

using namespace mod_rcv;

namespace {

constexpr const char* file_label = "MOD_RCV";

// Two size settings agree within this relative difference.
constexpr double size_agreement = 1.5987211554602254e-14;

// The receive context of one call.
struct MOD_rcv_context {
    node* part = nullptr;
    node* keyed_part = nullptr;
    bool earlier_format = false;
    KEY_s* key = nullptr;
    LIST_s* attach_list = nullptr;
    LIST_s* drop_list = nullptr;
    LIST_s* created_list = nullptr;
    // Load road: pairs (received part, part in memory) to merge, an entry
    // list of two pointers per entry.
    LIST_s* merge_pairs = nullptr;
    // The attribute definitions already put on the attach and drop lists, so
    // that a definition many parts share is listed once without a search
    // of lists that hold every part of the file.
    pointer_set<const node*> attach_listed;
    pointer_set<const node*> drop_listed;
    int status = 0;
};

// The parts list as `MOD__collect_part` builds it: each part once, in the
// order met.
struct collected_parts {
    std::vector<node*>* list;
    pointer_set<node*>* members;
};

// What a failure must undo.
struct rcv_progress {
    std::vector<int> received_tags;       // the stream's records, kept at its end
    std::vector<node*> attached;          // parts attached to the partition
    std::vector<ATTRIB_DEF_s*> attdefs;   // definitions put on the session chain
};

std::vector<node*> entries_of(LIST_s* list)
{
    std::vector<node*> out;
    if (list == nullptr) return out;
    for (int i = 1; i <= list->list_length; ++i) out.push_back(LIS_pointer_at(list, i));
    return out;
}

int state_of(const node* part)
{
    if (type_of(part) == BODY_nt) return reinterpret_cast<const BODY_s*>(part)->state;
    if (type_of(part) == ASSEMBLY_nt) return reinterpret_cast<const ASSEMBLY_s*>(part)->state;
    return 0;
}
void set_state(node* part, int state)
{
    logged(part);
    if (type_of(part) == BODY_nt) reinterpret_cast<BODY_s*>(part)->state = static_cast<unsigned char>(state);
    else if (type_of(part) == ASSEMBLY_nt) reinterpret_cast<ASSEMBLY_s*>(part)->state = static_cast<unsigned char>(state);
}
KEY_s*& key_of(node* part)
{
    if (type_of(part) == BODY_nt) return reinterpret_cast<BODY_s*>(part)->key;
    return reinterpret_cast<ASSEMBLY_s*>(part)->key;
}
bool is_part(const node* n) { return n != nullptr && (type_of(n) == BODY_nt || type_of(n) == ASSEMBLY_nt); }

// The parts that rule F visits: the first entry always, a later one only
// when its state is neither stored nor unloaded.
std::vector<node*> rule_f(const std::vector<node*>& parts, bool bodies_only)
{
    std::vector<node*> out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        node* p = parts[i];
        if (bodies_only && type_of(p) != BODY_nt) continue;
        if (i == 0 || (state_of(p) != MOD_part_stored && state_of(p) != MOD_part_unloaded)) out.push_back(p);
    }
    return out;
}
std::vector<BODY_s*> bodies_of(const std::vector<node*>& parts)
{
    std::vector<BODY_s*> out;
    for (node* p : parts)
        if (type_of(p) == BODY_nt) out.push_back(reinterpret_cast<BODY_s*>(p));
    return out;
}

bool sizes_agree(double a, double b)
{
    if (a == b) return true;
    const double m = std::fabs(a) >= std::fabs(b) ? a : b;
    const double other = m == a ? b : a;
    if (m == 0) return false;
    return std::fabs(1.0 - other / m) <= size_agreement;
}

// ---------------------------------------------------------------------------
// Structural check of a received part
// ---------------------------------------------------------------------------

// The head of a node's attribute chain, or null: where the head lies
// depends only on the node type, so it is looked up once per type rather
// than by field name for every node of a file.
node** attribute_chain_head(node* n)
{
    static constexpr int unknown = -2;
    static std::array<int, DS_type_table_size> by_type = [] {
        std::array<int, DS_type_table_size> o{};
        o.fill(unknown);
        return o;
    }();
    const int t = type_of(n);
    if (t <= 0 || t >= DS_type_table_size) return ASS_chain_head(n);
    if (by_type[t] == unknown) {
        node** head = ASS_chain_head(n);
        by_type[t] = head == nullptr ? -1 : static_cast<int>(reinterpret_cast<char*>(head) - reinterpret_cast<char*>(n));
    }
    return by_type[t] < 0 ? nullptr : reinterpret_cast<node**>(reinterpret_cast<char*>(n) + by_type[t]);
}

// Names the record at fault as the file numbers it ("received EDGE record
// 34: ..."), or, for a node the receive made itself, by its type and tag.
bool fault(node* n, const char* what)
{
    ERR_report("MOD", file_label, "MOD__rcv_check_structure", ERR_warning, 0, "received $node_record: $s", n, what);
    return false;
}

// The dependents of a geometry node (an offset's base, a trimmed curve's
// basis, a swept section, a spun profile, an SP curve's surface, ...) form
// no cycle, and no chain of them runs deeper than the nesting limit: the
// evaluators and enquiries follow a chain by recursion, once per level and
// often more. The walk keeps its own stack and stops at the first level past
// the limit, so that a chain as long as the file allows costs no call depth
// and a few steps; `proved` holds the nodes already proved sound with the
// length of the longest chain below each, and is shared by every check of
// one part, so that each node is walked once.
class dependent_chains {
public:
    // Null when the dependents of `g` are sound, else what is wrong.
    const char* fault_of(node* g)
    {
        if (g == nullptr || height_of(g) >= 0) return nullptr;
        stack_.clear();
        on_path_.clear();
        stack_.push_back({g, 1, GDS_n_dependents(g), 0});
        on_path_.insert(g);
        while (!stack_.empty()) {
            stack_level& top = stack_.back();
            if (top.next > top.count) {
                const stack_level done = top;
                on_path_.erase(done.n);
                stack_.pop_back();
                if (done.below > 0) heights_[done.n] = done.below;
                else leaves_.insert(done.n);
                if (!stack_.empty()) stack_.back().below = std::max(stack_.back().below, done.below + 1);
                continue;
            }
            node* d = GDS_read_nth_dependent(top.n, type_of(top.n), top.next++);
            if (d == nullptr || !is_geometry(type_of(d))) continue;
            if (on_path_.count(d) != 0) return "cycle among its dependents";
            // The chain from g down to d, and on below d.
            const int depth = static_cast<int>(stack_.size());
            const int known = height_of(d);
            if (depth + std::max(known, 0) > CNS_offset_nesting_limit) return "chain of dependents nested too deep";
            if (known >= 0) {
                top.below = std::max(top.below, known + 1);
                continue;
            }
            on_path_.insert(d);
            stack_.push_back({d, 1, GDS_n_dependents(d), 0});
        }
        return nullptr;
    }

private:
    // The longest chain below a node proved sound, or -1 for one not proved.
    int height_of(node* n) const
    {
        if (leaves_.count(n) != 0) return 0;
        const auto at = heights_.find(n);
        return at != heights_.end() ? at->second : -1;
    }
    pointer_set<node*> leaves_;
    std::unordered_map<const node*, int> heights_;
    pointer_set<node*> on_path_;
    struct stack_level {
        node* n;
        int next;   // the next dependent to look at, from 1
        int count;
        int below;  // the longest chain below n met so far
    };
    std::vector<stack_level> stack_;
};

// The chains that holders of one kind head (the face chains of shells, the
// loop chains of faces, the fin chains of vertices, ...): a node lies on one
// holder's chain only, so each node is walked once, however many holders a
// damaged file gives one chain. A walk follows a holder's chain until it
// ends, comes back on itself, or runs into a node that an earlier walk met
// (whose chain was proved to end).
template <class T>
class chain_holders {
public:
    enum outcome { ends, loops, joins };

    template <class Next>
    outcome walk(T* first, Next next)
    {
        const std::size_t from = members_.size();
        for (T* n = first; n != nullptr; n = next(n)) {
            if (!met_.insert(n).second) {
                joined_ = n;
                return std::find(members_.begin() + static_cast<std::ptrdiff_t>(from), members_.end(), n) !=
                               members_.end()
                           ? loops
                           : joins;
            }
            members_.push_back(n);
        }
        return ends;
    }
    // The node of an earlier walk that the last walk ran into.
    T* joined() const { return joined_; }
    // Every node walked, once each, in the order met.
    const std::vector<T*>& members() const { return members_; }

private:
    pointer_set<const T*> met_;
    std::vector<T*> members_;
    T* joined_ = nullptr;
};

// Rings of geometric owners, one per curve or surface: a ring proved to
// close is never walked again, and a ring that two geometry nodes hold, or
// that leads into another node's ring, is found without walking that ring.
class owner_rings {
public:
    // Null when the ring of `g` is sound, else what is wrong with it.
    const char* fault_of(node* g)
    {
        GEOMETRIC_OWNER_s* first = ring_of(g);
        if (first == nullptr) return nullptr;
        if (met_.count(first) != 0) return "ring of geometric owners held by another geometry";
        GEOMETRIC_OWNER_s* r = first;
        do {
            if (r == nullptr || !met_.insert(r).second) return "ring of geometric owners does not close";
            r = r->next;
        } while (r != first);
        return nullptr;
    }

private:
    pointer_set<const GEOMETRIC_OWNER_s*> met_;
};

// A fin of no edge and no other fin: the one fin of a vertex loop (an
// isolated vertex in a face). It has no ring of fins to walk; the topology
// check holds it to its rules (alone in its loop, sense '?', a vertex).
bool vertex_loop_fin(const HALFEDGE_s* h) { return h->edge == nullptr && h->other == nullptr; }

// Whether the chain from `first` comes back to `first` itself: its last
// member leads back to its first. The sweep of unused geometry cuts such a
// boundary surface chain there (MOD__delete_unused_geom); every other loop
// of a chain is corrupt.
bool leads_back_to_first(node* first)
{
    return first != nullptr && UTL_ring_closes(first, [](node* g) { return next_of(g); });
}

// `may_lead_back`: the chain is a body's boundary surface chain that the
// sweep of unused geometry will cut, so it may also lead back to its first.
bool geometry_chain_sound(node* first, bool (*kind)(int), dependent_chains& dependents, owner_rings& rings,
                          bool may_lead_back = false)
{
    if (!UTL_chain_ends(first, [](node* g) { return next_of(g); }) && !(may_lead_back && leads_back_to_first(first)))
        return fault(first, "geometry chain does not end");
    for (node* g : checked_chain_of(first, [](node* x) { return next_of(x); })) {
        if (!kind(type_of(g))) return fault(g, "geometry of the wrong kind in its chain");
        if (const char* what = rings.fault_of(g); what != nullptr) return fault(g, what);
        if (const char* what = dependents.fault_of(g); what != nullptr) return fault(g, what);
    }
    return true;
}

// Obsolete composites of the oldest files sit in the geometry chains until
// the first conversion step replaces them.
bool is_curve_kind(int t) { return is_curve(t) || t == OBSOLETE_CPC_nt; }
bool is_surface_kind(int t) { return is_surface(t) || t == OBSOLETE_CPS_nt; }
bool is_point_kind(int t) { return t == POINT_nt; }

// Fins whose ring of others (`other`) was proved to close and to have some
// property of the ring as a whole: once one fin's ring is proved, every fin
// on it is, so that a ring of many fins, met from each of them, is walked
// once and not once per fin.
class proved_fin_rings {
public:
    bool holds(const HALFEDGE_s* h) const { return proved_.count(h) != 0; }
    // Records every fin of the ring of `h`, which was proved to close.
    void prove(HALFEDGE_s* h)
    {
        for (HALFEDGE_s* o : checked_chain_of(h, [](HALFEDGE_s* x) { return x->other; })) proved_.insert(o);
    }

private:
    pointer_set<const HALFEDGE_s*> proved_;
};

// Every face of a body is on the face chain of a shell, and in a solid on
// that of a shell of a solid region. A face met only on a front-face chain,
// or only as the face of a fin's loop, is one that a cut chain (a `next`
// naming no record, read as null) left out: the part would lose it. The
// chains and rings walked here were proved to end or close.
bool faces_all_on_face_chains(BODY_s* body)
{
    const bool solid = body->body_type == 1;
    pointer_set<const FACE_s*> on_face_chain;
    for (REGION_s* r : checked_chain_of(body->region, [](REGION_s* x) { return x->next; }))
        for (SHELL_s* s : checked_chain_of(r->shell, [](SHELL_s* x) { return x->next; }))
            for (FACE_s* f : checked_chain_of(s->face, [](FACE_s* x) { return x->next; })) {
                if (solid && r->type != 'S') return fault(as_node(f), "face of a solid on a shell outside its solid regions");
                on_face_chain.insert(f);
            }
    for (SHELL_s* s : shells_of(body))
        for (FACE_s* f : checked_chain_of(s->front_face, [](FACE_s* x) { return x->next_front; }))
            if (on_face_chain.count(f) == 0) return fault(as_node(f), "face on a front-face chain only");
    proved_fin_rings on_chains;
    const auto fin_faces_on_chains = [&](HALFEDGE_s* first) {
        if (on_chains.holds(first)) return true;
        for (HALFEDGE_s* o : checked_chain_of(first, [](HALFEDGE_s* x) { return x->other; }))
            if (o->loop != nullptr && o->loop->face != nullptr && on_face_chain.count(o->loop->face) == 0) return false;
        on_chains.prove(first);
        return true;
    };
    for (FACE_s* f : faces_of(body))
        for (LOOP_s* l : checked_chain_of(f->loop, [](LOOP_s* x) { return x->next; }))
            for (HALFEDGE_s* h : checked_chain_of(l->halfedge, [](HALFEDGE_s* x) { return x->forward; }))
                if (!fin_faces_on_chains(h)) return fault(as_node(h), "fin of a face on no shell's face chain");
    for (EDGE_s* e : edges_of(body))
        if (e->halfedge != nullptr && !fin_faces_on_chains(e->halfedge))
            return fault(as_node(e), "fin of a face on no shell's face chain");
    return true;
}

// The geometry of a tolerant edge (one with a tolerance, 0 included) is the
// curves of its fins: its own curve counts as none, and the writer leaves it
// out of the file. Every fin of such an edge in a loop of a face with a
// surface carries a curve, or the edge has no geometry on that face and the
// face cannot be faceted.
bool tolerant_edges_have_fin_curves(BODY_s* body)
{
    proved_fin_rings with_curves;
    for (EDGE_s* e : edges_of(body)) {
        if (e->tolerance == NULL_DOUBLE || e->halfedge == nullptr || with_curves.holds(e->halfedge)) continue;
        for (HALFEDGE_s* h : checked_chain_of(e->halfedge, [](HALFEDGE_s* x) { return x->other; }))
            if (h->loop != nullptr && h->loop->face != nullptr && h->loop->face->surface != nullptr &&
                h->curve == nullptr)
                return fault(as_node(e), "tolerant edge without a curve on the fin of a face");
        with_curves.prove(e->halfedge);
    }
    return true;
}

// Edges sharing one curve form a ring through `next_on_curve`; a lone edge
// has a null link. The walk from an edge along the links must end in a null
// link, or come back to the edge without meeting another edge twice.
//
// Each edge has at most one successor, so the walk from an edge either ends
// or runs into a cycle, and the edge is sound unless that cycle leaves it
// out (it leads into a ring it is not on). The answers of one body are
// found in one pass over the links: a walk stops at the first edge whose
// answer is known, or at an edge it met before (a cycle: the edges from
// there on are on it, those before lead into it), and hands every edge it
// passed its answer; no edge is walked twice, however long a ring or chain
// a file makes.
class curve_rings {
public:
    // Whether the walk from `e` along `next_on_curve` ends or comes back
    // to `e`.
    bool sound(EDGE_s* e)
    {
        if (ends_.count(e) != 0 || on_cycle_.count(e) != 0) return true;
        if (led_in_.count(e) != 0) return false;
        path_.clear();
        on_path_.clear();
        EDGE_s* x = e;
        for (;;) {
            if (x == nullptr || ends_.count(x) != 0) {
                for (EDGE_s* p : path_) ends_.insert(p);
                break;
            }
            if (on_cycle_.count(x) != 0 || led_in_.count(x) != 0) {
                for (EDGE_s* p : path_) led_in_.insert(p);
                break;
            }
            if (!on_path_.insert(x).second) {
                std::size_t k = path_.size();
                while (path_[k - 1] != x) --k;
                for (std::size_t i = 0; i < path_.size(); ++i) (i + 1 < k ? led_in_ : on_cycle_).insert(path_[i]);
                break;
            }
            path_.push_back(x);
            x = x->next_on_curve;
        }
        return led_in_.count(e) == 0;
    }

private:
    pointer_set<const EDGE_s*> ends_;      // the walk ends in a null link
    pointer_set<const EDGE_s*> on_cycle_;  // the walk comes back to the edge
    pointer_set<const EDGE_s*> led_in_;    // the walk runs into a cycle without it
    std::vector<EDGE_s*> path_;            // the edges of the walk in hand, in order
    pointer_set<const EDGE_s*> on_path_;
};

// Every edge on the ring of edges on one curve is an edge of the body and
// lies on that curve, and no edge is the next on its curve of two edges, so
// that the back links can be made from the forward ones (`mend_back_links`).
// Each edge is walked once, however many walks reach it; a walk stops at an
// edge already walked. A ring that runs into another body would tie the two
// parts together: taking an edge of one off its ring (the tolerance
// conversion, a deletion) relinks the other's, and the curve lies on one
// body's chain only.
class curve_ring_links {
public:
    // `body_edges`: the edges of the body whose rings are walked, or null
    // for rings already proved to stay in their body.
    explicit curve_ring_links(const pointer_set<const EDGE_s*>* body_edges) : body_edges_(body_edges) {}

    bool sound(EDGE_s* e)
    {
        for (EDGE_s* x = e; x != nullptr && walked_.insert(x).second; x = x->next_on_curve) {
            EDGE_s* next = x->next_on_curve;
            if (next == nullptr) break;
            if (body_edges_ != nullptr && body_edges_->count(next) == 0)
                return fault(as_node(next), "edge of another body on a ring of edges on one curve");
            if (next->curve != x->curve)
                return fault(as_node(x), "edge on its ring of edges on one curve lies on another curve");
            const auto [at, fresh] = previous_.emplace(next, x);
            if (!fresh && at->second != x) return fault(as_node(next), "edge is next on its curve to two edges");
        }
        return true;
    }
    // Whether `a` and `b`, edges whose rings `sound` proved, lie on one ring
    // of edges on one curve. Each edge is numbered by its ring once: a walk
    // from an edge not yet numbered stops at a null link, back at its start
    // or at an edge numbered before, whose number the whole walk takes.
    bool on_one_ring(const EDGE_s* a, const EDGE_s* b) { return ring_number(a) == ring_number(b); }
    // The edge whose next on its curve is `e`, or null.
    EDGE_s* previous_of(const EDGE_s* e) const
    {
        const auto at = previous_.find(e);
        return at != previous_.end() ? at->second : nullptr;
    }
    const std::vector<EDGE_s*>& walked() const { return walked_.members(); }

private:
    int ring_number(const EDGE_s* e)
    {
        if (const auto at = ring_numbers_.find(e); at != ring_numbers_.end()) return at->second;
        std::vector<const EDGE_s*> path;
        int number = next_ring_number_;
        for (const EDGE_s* x = e; x != nullptr; x = x->next_on_curve) {
            if (const auto at = ring_numbers_.find(x); at != ring_numbers_.end()) {
                number = at->second;
                break;
            }
            path.push_back(x);
            ring_numbers_.emplace(x, -1);  // on this walk: coming back to it ends the walk
        }
        if (number == -1) number = next_ring_number_;
        if (number == next_ring_number_) ++next_ring_number_;
        for (const EDGE_s* x : path) ring_numbers_[x] = number;
        return number;
    }
    const pointer_set<const EDGE_s*>* body_edges_;
    std::unordered_map<const EDGE_s*, int> ring_numbers_;
    int next_ring_number_ = 0;
    struct walked_edges {
        std::pair<EDGE_s*, bool> insert(EDGE_s* e)
        {
            const bool fresh = met.insert(e).second;
            if (fresh) in_order.push_back(e);
            return {e, fresh};
        }
        const std::vector<EDGE_s*>& members() const { return in_order; }
        pointer_set<const EDGE_s*> met;
        std::vector<EDGE_s*> in_order;
    } walked_;
    std::unordered_map<const EDGE_s*, EDGE_s*> previous_;
};

// The edges that a body's chains, its faces' fins and its vertices' fins
// reach, each once, for a body whose chains and rings were proved sound;
// a fin of a vertex counts only when it lies in a face's loop or on no loop.
std::vector<EDGE_s*> edges_reached(BODY_s* body, const pointer_set<const LOOP_s*>& face_loops)
{
    pointer_set<const EDGE_s*> met;
    std::vector<EDGE_s*> out;
    const auto add = [&](EDGE_s* e) {
        if (e != nullptr && met.insert(e).second) out.push_back(e);
    };
    for (EDGE_s* e : edges_of(body)) add(e);
    for (FACE_s* f : faces_of(body))
        for (LOOP_s* l : checked_chain_of(f->loop, [](LOOP_s* x) { return x->next; }))
            for (HALFEDGE_s* h : checked_chain_of(l->halfedge, [](HALFEDGE_s* x) { return x->forward; })) add(h->edge);
    for (VERTEX_s* v : checked_chain_of(body->vertex, [](VERTEX_s* x) { return x->next; }))
        for (HALFEDGE_s* h : checked_chain_of(v->halfedge, [](HALFEDGE_s* x) { return x->next_at_vx; }))
            if (h->loop == nullptr || face_loops.count(h->loop) != 0) add(h->edge);
    return out;
}

// Puts in `out` the loops of the faces on a body's face chains, proved sound.
void collect_face_loops(BODY_s* body, pointer_set<const LOOP_s*>& out)
{
    for (FACE_s* f : faces_of(body))
        for (LOOP_s* l : checked_chain_of(f->loop, [](LOOP_s* x) { return x->next; })) out.insert(l);
}

// Every fin that an edge or a vertex reaches lies on no loop (a wire edge's)
// or in a loop of a face on a shell's face chain: the faceter, the
// tolerance conversion and the enquiries go from a fin to its loop's face
// and on to its shells. A renumbered face record leaves the loops that named
// it without a face.
bool fins_lie_in_face_loops(BODY_s* body, const pointer_set<const LOOP_s*>& face_loops)
{
    const auto in_face_loop = [&](HALFEDGE_s* h) {
        if (h->loop == nullptr || face_loops.count(h->loop) != 0) return true;
        return fault(as_node(h), h->loop->face == nullptr ? "fin in a loop without a face"
                                                          : "fin in a loop of no face of the body");
    };
    proved_fin_rings in_loops;
    for (EDGE_s* e : edges_of(body)) {
        if (e->halfedge == nullptr || in_loops.holds(e->halfedge)) continue;
        for (HALFEDGE_s* h : checked_chain_of(e->halfedge, [](HALFEDGE_s* x) { return x->other; }))
            if (!in_face_loop(h)) return false;
        in_loops.prove(e->halfedge);
    }
    for (VERTEX_s* v : checked_chain_of(body->vertex, [](VERTEX_s* x) { return x->next; }))
        for (HALFEDGE_s* h : checked_chain_of(v->halfedge, [](HALFEDGE_s* x) { return x->next_at_vx; }))
            if (!in_face_loop(h)) return false;
    return true;
}

// The geometry that faces, edges and fins name, whichever chain holds it
// (a file need not put it on one), meets the rules of dependents. The loop
// and fin rings walked here were proved to end or close.
bool topology_geometry_sound(const std::vector<FACE_s*>& faces, const std::vector<EDGE_s*>& edges,
                             dependent_chains& dependents)
{
    for (FACE_s* f : faces) {
        if (const char* what = dependents.fault_of(f->surface); what != nullptr) return fault(f->surface, what);
        for (LOOP_s* l : checked_chain_of(f->loop, [](LOOP_s* x) { return x->next; }))
            for (HALFEDGE_s* h : checked_chain_of(l->halfedge, [](HALFEDGE_s* x) { return x->forward; }))
                if (const char* what = dependents.fault_of(h->curve); what != nullptr) return fault(h->curve, what);
    }
    for (EDGE_s* e : edges)
        if (const char* what = dependents.fault_of(e->curve); what != nullptr) return fault(e->curve, what);
    return true;
}

bool body_sound(BODY_s* body, bool ring_may_be_cut)
{
    node* b = as_node(body);
    if (!UTL_chain_ends(body->region, [](REGION_s* r) { return r->next; })) return fault(b, "region chain does not end");
    // Each chain below has one holder: a shell's chain of shells, faces,
    // front faces or wire edges that runs into another holder's chain is
    // refused at the node where the two meet, which cannot name both. A
    // shell's vertex chain (its acorn vertex) runs on along the body's.
    const auto edge_next = [](EDGE_s* e) { return e->next; };
    const auto vertex_next = [](VERTEX_s* v) { return v->next; };
    chain_holders<EDGE_s> edges;
    chain_holders<VERTEX_s> vertices;
    if (edges.walk(body->edge, edge_next) != edges.ends) return fault(b, "edge chain does not end");
    if (vertices.walk(body->vertex, vertex_next) != vertices.ends) return fault(b, "vertex chain does not end");
    if (!UTL_chain_ends(body->shell, [](SHELL_s* s) { return s->next; })) return fault(b, "shell chain does not end");
    chain_holders<SHELL_s> shells;
    for (REGION_s* r : checked_chain_of(body->region, [](REGION_s* x) { return x->next; })) {
        const auto walked = shells.walk(r->shell, [](SHELL_s* s) { return s->next; });
        if (walked == shells.loops) return fault(as_node(r), "shell chain does not end");
        if (walked == shells.joins) return fault(as_node(shells.joined()), "shell does not name its region");
    }
    chain_holders<FACE_s> faces, front_faces;
    for (SHELL_s* s : shells.members()) {
        const auto on_faces = faces.walk(s->face, [](FACE_s* f) { return f->next; });
        if (on_faces == faces.loops) return fault(as_node(s), "face chain does not end");
        if (on_faces == faces.joins) return fault(as_node(faces.joined()), "face does not name its back shell");
        const auto on_fronts = front_faces.walk(s->front_face, [](FACE_s* f) { return f->next_front; });
        if (on_fronts == front_faces.loops) return fault(as_node(s), "front face chain does not end");
        if (on_fronts == front_faces.joins)
            return fault(as_node(front_faces.joined()), "face does not name its front shell");
        const auto on_edges = edges.walk(s->edge, edge_next);
        if (on_edges == edges.loops) return fault(as_node(s), "edge chain does not end");
        if (on_edges == edges.joins) return fault(as_node(edges.joined()), "wire edge not owned by its shell");
        if (vertices.walk(s->vertex, vertex_next) == vertices.loops) return fault(as_node(s), "vertex chain does not end");
    }
    // A ring of fins that closes, or closes with every fin naming one edge,
    // does so from each of its fins.
    proved_fin_rings closed, one_edge;
    const auto closes = [&](HALFEDGE_s* h) {
        if (closed.holds(h)) return true;
        if (!UTL_ring_closes(h, [](HALFEDGE_s* x) { return x->other; })) return false;
        closed.prove(h);
        return true;
    };
    chain_holders<LOOP_s> loops;
    for (FACE_s* f : faces.members()) {
        const auto on_loops = loops.walk(f->loop, [](LOOP_s* l) { return l->next; });
        if (on_loops == loops.loops) return fault(as_node(f), "loop chain does not end");
        if (on_loops == loops.joins) return fault(as_node(loops.joined()), "loop does not name its face");
        for (LOOP_s* l : checked_chain_of(f->loop, [](LOOP_s* x) { return x->next; })) {
            if (l->face != f) return fault(as_node(l), "loop does not name its face");
            if (!UTL_ring_closes(l->halfedge, [](HALFEDGE_s* h) { return h->forward; }))
                return fault(as_node(l), "fin ring does not close");
            for (HALFEDGE_s* h : checked_chain_of(l->halfedge, [](HALFEDGE_s* x) { return x->forward; })) {
                if (h->loop != l) return fault(as_node(h), "fin names another loop");
                if (one_edge.holds(h) || vertex_loop_fin(h)) continue;
                if (!closes(h)) return fault(as_node(h), "ring of fins of its edge does not close");
                if (h->edge != nullptr) {
                    for (HALFEDGE_s* o : checked_chain_of(h, [](HALFEDGE_s* x) { return x->other; }))
                        if (o->edge != h->edge) return fault(as_node(h), "fins of one edge name different edges");
                    one_edge.prove(h);
                }
            }
        }
    }
    curve_rings rings;
    for (EDGE_s* e : edges.members()) {
        if (e->halfedge != nullptr && !closes(e->halfedge)) return fault(as_node(e), "ring of fins does not close");
        if (!rings.sound(e)) return fault(as_node(e), "curve ring neither ends nor closes");
    }
    if (!faces_all_on_face_chains(body)) return false;
    chain_holders<HALFEDGE_s> vertex_fins;
    for (VERTEX_s* v : checked_chain_of(body->vertex, [](VERTEX_s* x) { return x->next; })) {
        const auto at_vertex = vertex_fins.walk(v->halfedge, [](HALFEDGE_s* h) { return h->next_at_vx; });
        if (at_vertex == vertex_fins.loops) return fault(as_node(v), "fin chain at the vertex does not end");
        if (at_vertex == vertex_fins.joins) return fault(as_node(vertex_fins.joined()), "chain fin does not end at the vertex");
    }
    pointer_set<const LOOP_s*> face_loops;
    collect_face_loops(body, face_loops);
    if (!fins_lie_in_face_loops(body, face_loops)) return false;
    const std::vector<EDGE_s*> reached = edges_reached(body, face_loops);
    pointer_set<const EDGE_s*> body_edges;
    for (EDGE_s* e : reached) body_edges.insert(e);
    curve_ring_links ring_links(&body_edges);
    for (EDGE_s* e : reached) {
        if (!rings.sound(e)) return fault(as_node(e), "curve ring neither ends nor closes");
        if (!ring_links.sound(e)) return false;
        // The owner of an edge's curve is an edge of its ring, so of the
        // body: a curve of another body's edge is that body's geometry, and
        // one owned by an edge of another ring would stay with that edge
        // when this one lets it go (or go with it while this one holds it).
        if (e->curve != nullptr && is_curve(type_of(e->curve))) {
            node* owner = owner_of(e->curve);
            if (owner != nullptr && type_of(owner) == EDGE_nt) {
                auto* owner_edge = reinterpret_cast<EDGE_s*>(owner);
                if (body_edges.count(owner_edge) == 0)
                    return fault(as_node(e), "edge on a curve of another body's edge");
                if (!ring_links.sound(owner_edge)) return false;
                if (!ring_links.on_one_ring(owner_edge, e))
                    return fault(as_node(e), "edge on a curve owned by an edge off its ring of edges on one curve");
            }
        }
    }
    dependent_chains done;
    owner_rings owners;
    if (!geometry_chain_sound(body->surface, is_surface_kind, done, owners) ||
        !geometry_chain_sound(body->boundary_surface, is_surface_kind, done, owners, ring_may_be_cut) ||
        !geometry_chain_sound(body->curve, is_curve_kind, done, owners) ||
        !geometry_chain_sound(body->boundary_curve, is_curve_kind, done, owners) ||
        !geometry_chain_sound(as_node(body->point), is_point_kind, done, owners) ||
        !geometry_chain_sound(as_node(body->boundary_point), is_point_kind, done, owners))
        return false;
    if (!topology_geometry_sound(faces.members(), edges.members(), done)) return false;
    const std::vector<TOP_fault> faults = TOP_check_body(body);
    if (!faults.empty()) return fault(const_cast<node*>(faults.front().entity), faults.front().what.c_str());
    return tolerant_edges_have_fin_curves(body);
}

// A body of the earlier layout (files up to version 600097): shells chained
// from the body only, each with its own vertex and edge chains, no regions
// and no front shells. Its chains and rings are checked here, each shell,
// face, edge and vertex met once across the shells, so that the conversion to
// regions walks only sound chains; the invariant checker runs after it.
bool earlier_layout_sound(BODY_s* body, bool ring_may_be_cut)
{
    node* b = as_node(body);
    if (!UTL_chain_ends(body->shell, [](SHELL_s* s) { return s->next; })) return fault(b, "shell chain does not end");
    // A face, edge or vertex lies in one shell: a shell's chain that runs
    // into another's is not walked again; the first node where chains of
    // each kind meet is refused once every chain is known to end.
    chain_holders<FACE_s> faces_met;
    chain_holders<EDGE_s> edges_met;
    chain_holders<VERTEX_s> vertices_met;
    FACE_s* face_twice = nullptr;
    EDGE_s* edge_twice = nullptr;
    VERTEX_s* vertex_twice = nullptr;
    for (SHELL_s* s : chain_of(body->shell, [](SHELL_s* x) { return x->next; })) {
        const auto on_faces = faces_met.walk(s->face, [](FACE_s* f) { return f->next; });
        if (on_faces == faces_met.loops) return fault(as_node(s), "face chain does not end");
        const auto on_edges = edges_met.walk(s->edge, [](EDGE_s* e) { return e->next; });
        if (on_edges == edges_met.loops) return fault(as_node(s), "edge chain does not end");
        const auto on_vertices = vertices_met.walk(s->vertex, [](VERTEX_s* v) { return v->next; });
        if (on_vertices == vertices_met.loops) return fault(as_node(s), "vertex chain does not end");
        if (on_faces == faces_met.joins && face_twice == nullptr) face_twice = faces_met.joined();
        if (on_edges == edges_met.joins && edge_twice == nullptr) edge_twice = edges_met.joined();
        if (on_vertices == vertices_met.joins && vertex_twice == nullptr) vertex_twice = vertices_met.joined();
    }
    if (face_twice != nullptr) return fault(as_node(face_twice), "face in two shells");
    if (edge_twice != nullptr) return fault(as_node(edge_twice), "edge in two shells");
    if (vertex_twice != nullptr) return fault(as_node(vertex_twice), "vertex in two shells");
    const std::vector<FACE_s*>& faces = faces_met.members();
    const std::vector<EDGE_s*>& edges = edges_met.members();
    const std::vector<VERTEX_s*>& vertices = vertices_met.members();
    // A ring of fins that closes does so from each of its fins, and a
    // vertex's fin chain that ends is walked once, however many fins end
    // there.
    proved_fin_rings closed, vertex_chains_end;
    const auto closes = [&](HALFEDGE_s* h) {
        if (closed.holds(h)) return true;
        if (!UTL_ring_closes(h, [](HALFEDGE_s* x) { return x->other; })) return false;
        closed.prove(h);
        return true;
    };
    // The fin chains of the vertices: a chain that runs into another
    // vertex's is refused at the fin where they meet.
    pointer_set<const VERTEX_s*> chain_walked;
    chain_holders<HALFEDGE_s> vertex_fins;
    const auto fin_chain_fault = [&](VERTEX_s* v) -> bool {
        if (!chain_walked.insert(v).second) return true;
        const auto at_vertex = vertex_fins.walk(v->halfedge, [](HALFEDGE_s* x) { return x->next_at_vx; });
        if (at_vertex == vertex_fins.loops) return fault(as_node(v), "fin chain at the vertex does not end");
        if (at_vertex == vertex_fins.joins) return fault(as_node(vertex_fins.joined()), "chain fin does not end at the vertex");
        return true;
    };
    chain_holders<LOOP_s> loops;
    for (FACE_s* f : faces) {
        const auto on_loops = loops.walk(f->loop, [](LOOP_s* l) { return l->next; });
        if (on_loops == loops.loops) return fault(as_node(f), "loop chain does not end");
        if (on_loops == loops.joins) return fault(as_node(loops.joined()), "loop does not name its face");
        for (LOOP_s* l : chain_of(f->loop, [](LOOP_s* x) { return x->next; })) {
            if (!UTL_ring_closes(l->halfedge, [](HALFEDGE_s* h) { return h->forward; }))
                return fault(as_node(l), "fin ring does not close");
            for (HALFEDGE_s* h : chain_of(l->halfedge, [](HALFEDGE_s* x) { return x->forward; })) {
                if (h->loop != l) return fault(as_node(h), "fin names another loop");
                if (vertex_loop_fin(h)) continue;
                if (!closes(h)) return fault(as_node(h), "ring of fins of its edge does not close");
            }
        }
    }
    curve_rings rings;
    for (EDGE_s* e : edges) {
        if (e->halfedge != nullptr && !closes(e->halfedge)) return fault(as_node(e), "ring of fins does not close");
        if (!rings.sound(e)) return fault(as_node(e), "curve ring neither ends nor closes");
        if (e->halfedge == nullptr || vertex_chains_end.holds(e->halfedge)) continue;
        for (HALFEDGE_s* h : chain_of(e->halfedge, [](HALFEDGE_s* x) { return x->other; }))
            if (h->vertex != nullptr && !fin_chain_fault(h->vertex)) return false;
        vertex_chains_end.prove(e->halfedge);
    }
    for (VERTEX_s* v : vertices)
        if (!fin_chain_fault(v)) return false;
    dependent_chains done;
    owner_rings owners;
    return geometry_chain_sound(body->surface, is_surface_kind, done, owners) &&
           geometry_chain_sound(body->boundary_surface, is_surface_kind, done, owners, ring_may_be_cut) &&
           geometry_chain_sound(body->curve, is_curve_kind, done, owners) &&
           geometry_chain_sound(body->boundary_curve, is_curve_kind, done, owners) &&
           geometry_chain_sound(as_node(body->point), is_point_kind, done, owners) &&
           geometry_chain_sound(as_node(body->boundary_point), is_point_kind, done, owners) &&
           topology_geometry_sound(faces, edges, done);
}

// Makes the back links of a part's geometry chains agree with the forward
// links, which the check proved to end: the writer writes both, a damaged
// file may name anything (the part, a record it lacks) in a `previous`, and
// the steps that take geometry off its chain relink through it.
void mend_back_links(node* part)
{
    const auto mend = [&](node* first) {
        // The first member of a chain that leads back to it may name the
        // last as its previous: the cut of such a chain clears both links.
        node* last = nullptr;
        if (leads_back_to_first(first))
            for (node* g : checked_chain_of(first, [](node* x) { return next_of(x); })) last = g;
        node* previous = nullptr;
        for (node* g : checked_chain_of(first, [](node* x) { return next_of(x); })) {
            if (previous_of(g) != previous && !(g == first && last != nullptr && previous_of(g) == last)) {
                ERR_report("MOD", file_label, "MOD__rcv_check_structure", ERR_warning, 0,
                           "received $node_record: back link of its geometry chain mended", g);
                previous_of(g) = previous;
            }
            previous = g;
        }
    };
    if (type_of(part) == BODY_nt) {
        auto* body = reinterpret_cast<BODY_s*>(part);
        for (node* first : {body->surface, body->boundary_surface, body->curve, body->boundary_curve,
                            as_node(body->point), as_node(body->boundary_point)})
            mend(first);
        // The rings of edges on one curve, likewise: each edge's back link
        // names the edge whose next it is, or nothing.
        pointer_set<const LOOP_s*> face_loops;
        collect_face_loops(body, face_loops);
        curve_ring_links ring_links(nullptr);
        for (EDGE_s* e : edges_reached(body, face_loops)) ring_links.sound(e);
        for (EDGE_s* e : ring_links.walked()) {
            // A ring of one edge is a lone edge: both links null.
            const bool alone = e->next_on_curve == e;
            EDGE_s* previous = alone ? nullptr : ring_links.previous_of(e);
            if (e->previous_on_curve == previous && !alone) continue;
            ERR_report("MOD", file_label, "MOD__rcv_check_structure", ERR_warning, 0,
                       "received $node_record: back link of its ring of edges on one curve mended", as_node(e));
            if (alone) e->next_on_curve = nullptr;
            e->previous_on_curve = previous;
        }
    } else if (type_of(part) == ASSEMBLY_nt) {
        auto* assembly = reinterpret_cast<ASSEMBLY_s*>(part);
        for (node* first : {assembly->surface, assembly->curve, as_node(assembly->point)}) mend(first);
    }
}

bool assembly_sound(ASSEMBLY_s* assembly)
{
    node* a = as_node(assembly);
    if (!UTL_chain_ends(assembly->sub_instance, [](INSTANCE_s* i) { return i->next_in_part; }))
        return fault(a, "instance chain does not end");
    if (!UTL_chain_ends(assembly->ref_instance, [](INSTANCE_s* i) { return i->next_of_part; }))
        return fault(a, "chain of referencing instances does not end");
    for (INSTANCE_s* i : chain_of(assembly->sub_instance, [](INSTANCE_s* x) { return x->next_in_part; })) {
        if (i->assembly != assembly) return fault(as_node(i), "instance names another assembly");
        if (!is_part(i->part)) return fault(as_node(i), "instance of no part");
    }
    dependent_chains done;
    owner_rings owners;
    return geometry_chain_sound(assembly->surface, is_surface_kind, done, owners) &&
           geometry_chain_sound(assembly->curve, is_curve_kind, done, owners) &&
           geometry_chain_sound(as_node(assembly->point), is_point_kind, done, owners);
}

// No assembly of the parts instances itself, directly or through other
// assemblies. An iterative walk with three colours: on the path, done.
bool assemblies_acyclic(const std::vector<node*>& parts)
{
    pointer_set<node*> on_path, done;
    struct level {
        std::vector<INSTANCE_s*> instances;
        std::size_t next;
        node* assembly;
    };
    const auto instances_of = [](node* a) {
        return chain_of(reinterpret_cast<ASSEMBLY_s*>(a)->sub_instance, [](INSTANCE_s* i) { return i->next_in_part; });
    };
    for (node* root : parts) {
        if (type_of(root) != ASSEMBLY_nt || done.count(root) != 0) continue;
        std::vector<level> stack;
        stack.push_back({instances_of(root), 0, root});
        on_path.insert(root);
        while (!stack.empty()) {
            level& top = stack.back();
            if (top.next == top.instances.size()) {
                on_path.erase(top.assembly);
                done.insert(top.assembly);
                stack.pop_back();
                continue;
            }
            node* p = top.instances[top.next++]->part;
            if (p == nullptr || type_of(p) != ASSEMBLY_nt || done.count(p) != 0) continue;
            if (!on_path.insert(p).second) return fault(p, "assembly instances itself");
            stack.push_back({instances_of(p), 0, p});
        }
    }
    return true;
}

// The nodes of a part: every node reachable from it, stopping at
// attribute definitions (whose session neighbours are not the part's) and
// at the other parts of `listed`, which are walked in their own turn. Nodes
// already in `met` were walked with an earlier part and are not walked
// again, so that one receive walks each node of the file once however many
// parts link to it.
struct part_walk {
    node* part;
    const pointer_set<node*>* listed;
    node_set* met;
    std::vector<node*> nodes;
};

int collect_reached(node* n, node*, void* data)
{
    auto* walk = static_cast<part_walk*>(data);
    if (n != walk->part && walk->listed->count(n) != 0) return DS_traverse_skip;
    if (!walk->met->insert(n)) return DS_traverse_skip;
    walk->nodes.push_back(n);
    return type_of(n) == ATTRIB_DEF_nt ? DS_traverse_stop : DS_traverse_follow;
}
int clear_nothing(node*, node*, void*) { return 0; }
// A node in `met` was taken by this walk or an earlier one: the walk passes
// it by, as `collect_reached` would skip it.
bool already_met(const node* n, void* data) { return static_cast<part_walk*>(data)->met->contains(n); }

std::vector<node*> nodes_of_part(node* part, const pointer_set<node*>& listed, node_set& met)
{
    part_walk walk{part, &listed, &met, {}};
    DS_traverse_kept_marks(part, collect_reached, already_met, &walk);
    return std::move(walk.nodes);
}

// What a failed receive made of its parts, as they stand when it fails:
// every node the parts reach, short of the session's own nodes (attribute
// definitions and their names, partitions, worlds). The steps after the
// stream (the region conversion, the moves of shell geometry, the geometry
// and tolerance conversions) make nodes that no record of the stream names
// and link each into the parts' graph, so the graph is what their undo frees.
int collect_made(node* n, node*, void* data)
{
    switch (type_of(n)) {
    case ATTRIB_DEF_nt:
    case ATT_DEF_ID_nt:
    case PARTITION_nt:
    case WORLD_nt:
    case UNIVERSE_nt: return DS_traverse_skip;
    default: static_cast<pointer_set<node*>*>(data)->insert(n); return DS_traverse_follow;
    }
}

void collect_nodes_of_parts(const std::vector<node*>& parts, pointer_set<node*>& nodes)
{
    for (node* p : parts)
        if (!nodes.count(p)) DS_traverse(p, collect_made, clear_nothing, false, &nodes, nullptr, DS_traverse_new_bit);
}

std::vector<node*> nodes_of_part(node* part)
{
    const pointer_set<node*> listed;
    node_set met;
    return nodes_of_part(part, listed, met);
}

// Steps taken along attribute chains by the checks of the last receive.
long attribute_chain_steps = 0;

// The attribute chains of the nodes of a receive (attributes and features
// of an entity, from the head its type holds, along `next`). A member lies
// on one chain only, so each is walked once: a chain that comes back on
// itself or runs into another holder's chain is corrupt. Whether an
// attribute lies on its owner's chain is then a look-up, not a walk of that
// chain per attribute.
class attribute_chains {
public:
    // Null when the chain that `holder` heads is sound, else what is wrong.
    const char* fault_of(node* holder)
    {
        node** head = attribute_chain_head(holder);
        if (head == nullptr || *head == nullptr || !walked_.insert(holder).second) return nullptr;
        for (node* x = *head; x != nullptr; x = ASS_chain_next(x)) {
            ++attribute_chain_steps;
            const auto [at, added] = holder_of_.try_emplace(x, holder);
            if (!added)
                return at->second == holder ? "attribute chain does not end" : "attribute chain shared by two owners";
        }
        return nullptr;
    }
    // Whether an attribute with an owner is missing from that owner's chain
    // of attributes: what a pointer the file left dangling (read as null)
    // makes of an owner's link to it.
    bool left_off_its_owner(ATTRIBUTE_s* attribute)
    {
        node* owner = attribute->owner;
        if (owner == nullptr || ASS_chain_head(owner) == nullptr) return false;
        if (fault_of(owner) != nullptr) return true;
        const auto at = holder_of_.find(as_node(attribute));
        return at == holder_of_.end() || at->second != owner;
    }

private:
    pointer_set<node*> walked_;
    std::unordered_map<const node*, node*> holder_of_;
};

// The first entry of a part's index of attribute chains that is set and is
// not an attribute, or null. An index that is not a pointer list is left to
// the attribute redirection, which refuses it.
const node* index_entry_not_an_attribute(node* part)
{
    LIST_s* chains = type_of(part) == BODY_nt ? reinterpret_cast<BODY_s*>(part)->attribute_chains
                                              : reinterpret_cast<ASSEMBLY_s*>(part)->attribute_chains;
    if (chains == nullptr || !LIS_validate(chains, LIS_pointer_type)) return nullptr;
    for (node* entry : entries_of(chains))
        if (entry != nullptr && type_of(entry) != ATTRIBUTE_nt) return entry;
    return nullptr;
}

bool attribute_sound(ATTRIBUTE_s* attribute)
{
    if (!ASS_check_attrib(attribute)) return false;
    const ATTRIB_DEF_s* d = attribute->definition;
    static const char colour[] = "ZEL/RADA_COLOUR";
    const bool is_colour =
        d->type_id == 8001 || (d->identifier != nullptr && DS_variable_length(d->identifier) == 15 &&
                               std::memcmp(d->identifier->string, colour, 15) == 0);
    if (is_colour) {
        // The colour road reads three reals of field 0.
        const node* v = DS_variable_length(attribute) > 0 ? attribute->fields[0] : nullptr;
        if (v == nullptr || type_of(v) != REAL_VALUES_nt || DS_variable_length(v) < 3) return false;
    }
    return true;
}

// Whether the first `count` model-space vertices of a B-spline lie inside
// the size box: each vertex is `dimension` doubles, a rational one ending
// in its weight, by which its coordinates are multiplied (the weights
// themselves are the NURBS check's).
bool bspline_vertices_inside(const double* v, int count, int dimension, bool rational, double half)
{
    for (int i = 0; i < count; ++i, v += dimension) {
        const double w = rational ? v[dimension - 1] : 1.0;
        for (int k = 0; k < 3; ++k)
            if (!(std::fabs(v[k] / w) <= half)) return false;
    }
    return true;
}

// Whether the points of an array of hvecs (each a point and then its
// parameters and tangent) lie inside the size box; a null point stands for
// no point.
bool hvecs_inside(const DS_hvec_data* hvecs, int count, double half)
{
    for (int i = 0; i < count; ++i) {
        const double* p = hvecs[i];
        if (p[0] == NULL_DOUBLE) continue;
        if (!(std::fabs(p[0]) <= half && std::fabs(p[1]) <= half && std::fabs(p[2]) <= half)) return false;
    }
    return true;
}

// Why a node of a received part holds a length or a position beyond what
// the kernel models, or null when it does not: a position outside the size
// box (half the modelling size each way on each axis), a radius, offset or
// tolerance longer than the modelling size, a radius of a circle, ellipse,
// cylinder, sphere or torus tube shorter than the linear resolution, or a
// negative tolerance. Faceting and every intersection assume such values
// away; a file may hold any finite real. B-spline vertices are looked at
// only once their NURBS data passes its own check, and only in model space
// (those of a curve in a surface's parameter space are parameters).
const char* geometry_out_of_range(node* n)
{
    const double half = 0.5 * RES_size();
    const double size = RES_size();
    const double resolution = RES_linear();
    const auto inside = [&](const vector& p) {
        return std::fabs(p.x) <= half && std::fabs(p.y) <= half && std::fabs(p.z) <= half;
    };
    const auto radius_fits = [&](double r) { return r >= resolution && r <= size; };
    const auto length_fits = [&](double d) { return d == NULL_DOUBLE || std::fabs(d) <= size; };
    const auto tolerance_fits = [&](double t) { return t == NULL_DOUBLE || (t >= 0.0 && t <= size); };
    const char* outside = "geometry outside the size box";
    const char* radius = "radius beyond the modelling size or below the resolution";
    const char* length = "offset or radius beyond the modelling size";
    const char* tolerance = "tolerance negative or beyond the modelling size";
    switch (type_of(n)) {
    case POINT_nt: return inside(reinterpret_cast<POINT_s*>(n)->pvec) ? nullptr : outside;
    case LINE_nt: return inside(reinterpret_cast<LINE_s*>(n)->pvec) ? nullptr : outside;
    case PLANE_nt: return inside(reinterpret_cast<PLANE_s*>(n)->pvec) ? nullptr : outside;
    case CIRCLE_nt: {
        auto* c = reinterpret_cast<CIRCLE_s*>(n);
        return !inside(c->centre) ? outside : !radius_fits(c->radius) ? radius : nullptr;
    }
    case ELLIPSE_nt: {
        auto* e = reinterpret_cast<ELLIPSE_s*>(n);
        return !inside(e->centre)                                               ? outside
               : !radius_fits(e->major_radius) || !radius_fits(e->minor_radius) ? radius
                                                                                : nullptr;
    }
    case CYLINDER_nt: {
        auto* c = reinterpret_cast<CYLINDER_s*>(n);
        return !inside(c->pvec) ? outside : !radius_fits(c->radius) ? radius : nullptr;
    }
    case CONE_nt: {
        // A cone's radius at its point may be 0 (the point is the apex).
        auto* c = reinterpret_cast<CONE_s*>(n);
        return !inside(c->pvec) ? outside : !(std::fabs(c->radius) <= size) ? radius : nullptr;
    }
    case SPHERE_nt: {
        auto* s = reinterpret_cast<SPHERE_s*>(n);
        return !inside(s->centre) ? outside : !radius_fits(s->radius) ? radius : nullptr;
    }
    case TORUS_nt: {
        // The major radius may be 0 or negative (apple and lemon tori).
        auto* t = reinterpret_cast<TORUS_s*>(n);
        return !inside(t->centre)                                                       ? outside
               : !(std::fabs(t->major_radius) <= size) || !radius_fits(t->minor_radius) ? radius
                                                                                        : nullptr;
    }
    case B_CURVE_nt: {
        const NURBS_CURVE_s* c = reinterpret_cast<B_CURVE_s*>(n)->nurbs;
        if (c == nullptr || BGE_check_nurbs_curve(c) != BGE_nurbs_ok || c->vertex_dim - c->rational != 3)
            return nullptr;
        return bspline_vertices_inside(c->bspline_vertices->vertices, c->n_vertices, c->vertex_dim, c->rational, half)
                   ? nullptr
                   : outside;
    }
    case B_SURFACE_nt: {
        const NURBS_SURF_s* f = reinterpret_cast<B_SURFACE_s*>(n)->nurbs;
        if (f == nullptr || BGE_check_nurbs_surf(f) != BGE_nurbs_ok || f->vertex_dim - f->rational != 3)
            return nullptr;
        return bspline_vertices_inside(f->bspline_vertices->vertices, f->n_u_vertices * f->n_v_vertices,
                                       f->vertex_dim, f->rational, half)
                   ? nullptr
                   : outside;
    }
    case CHART_nt:
    case LIMIT_nt:
    case HVEC_ARRAY_nt: {
        // Every hvec of a chart, a limit or an array of extra hvecs is laid
        // out alike at the end of its node.
        const DS_hvec_data* hvecs = type_of(n) == CHART_nt   ? reinterpret_cast<CHART_s*>(n)->hvec
                                    : type_of(n) == LIMIT_nt ? reinterpret_cast<LIMIT_s*>(n)->hvec
                                                             : reinterpret_cast<HVEC_ARRAY_s*>(n)->hvec;
        return hvecs_inside(hvecs, DS_variable_length(n), half) ? nullptr : outside;
    }
    case OFFSET_SURF_nt: return length_fits(reinterpret_cast<OFFSET_SURF_s*>(n)->offset) ? nullptr : length;
    case OFFSET_CURVE_nt: return length_fits(reinterpret_cast<OFFSET_CURVE_s*>(n)->offset) ? nullptr : length;
    case PIPE_nt: return length_fits(reinterpret_cast<PIPE_s*>(n)->radius) ? nullptr : length;
    case BLENDED_EDGE_nt: {
        // The two ranges are the blend's radii (or offsets) on its two sides.
        auto* b = reinterpret_cast<BLENDED_EDGE_s*>(n);
        return length_fits(b->range[0]) && length_fits(b->range[1]) ? nullptr : length;
    }
    case TRIMMED_CURVE_nt: {
        auto* t = reinterpret_cast<TRIMMED_CURVE_s*>(n);
        return inside(t->point_1) && inside(t->point_2) ? nullptr : outside;
    }
    case FACE_nt: return tolerance_fits(reinterpret_cast<FACE_s*>(n)->tolerance) ? nullptr : tolerance;
    case VERTEX_nt: return tolerance_fits(reinterpret_cast<VERTEX_s*>(n)->tolerance) ? nullptr : tolerance;
    case EDGE_nt: return tolerance_fits(reinterpret_cast<EDGE_s*>(n)->tolerance) ? nullptr : tolerance;
    default: return nullptr;
    }
}

// Whether the first and last rows (along u, or along v) of a B-surface's
// net coincide: what its closed flag claims when it is not periodic. The
// net and its weights passed the NURBS check.
bool net_closes(const NURBS_SURF_s* f, bool along_u)
{
    const int dim = f->vertex_dim;
    const int n_u = f->n_u_vertices;
    const int n_v = f->n_v_vertices;
    const double* v = f->bspline_vertices->vertices;
    const auto point = [&](int i, int j) {
        const double* p = v + static_cast<std::ptrdiff_t>(dim) * (static_cast<std::ptrdiff_t>(n_v) * i + j);
        const double w = f->rational ? p[dim - 1] : 1.0;
        return vector{p[0] / w, p[1] / w, p[2] / w};
    };
    // The writer flags a net closed when its rows meet within the session's
    // precision; a gap a hundred times that is no rounding.
    const double gap = 100.0 * RES_linear();
    const int rows = along_u ? n_v : n_u;
    for (int k = 0; k < rows; ++k) {
        const vector a = along_u ? point(0, k) : point(k, 0);
        const vector b = along_u ? point(n_u - 1, k) : point(k, n_v - 1);
        if (!(std::sqrt(dot(a - b, a - b)) <= gap)) return false;
    }
    return true;
}

// Why the links or flags of a node do not describe geometry the kernel
// can evaluate, or null: an offset, swept, spun or trimmed geometry
// without what it is made from; a rolling-ball blend without a spine
// curve, or
// whose two supports are one surface; a B-surface whose vertices are not
// points in space (3 values, and a weight when rational), or that claims to
// close where its net stays open. Before, such files ended in tessellation
// errors or faces left out.
const char* links_unsound(node* n)
{
    // The reader reads a link to a node of the wrong kind as null, so a
    // swept or spun surface that names itself as its section or profile
    // arrives without one.
    const char* missing = "geometry without the geometry it is made from";
    switch (type_of(n)) {
    case OFFSET_SURF_nt: return reinterpret_cast<OFFSET_SURF_s*>(n)->surface == nullptr ? missing : nullptr;
    case SWEPT_SURF_nt: return reinterpret_cast<SWEPT_SURF_s*>(n)->section == nullptr ? missing : nullptr;
    case SPUN_SURF_nt: return reinterpret_cast<SPUN_SURF_s*>(n)->profile == nullptr ? missing : nullptr;
    case TRIMMED_CURVE_nt: return reinterpret_cast<TRIMMED_CURVE_s*>(n)->basis_curve == nullptr ? missing : nullptr;
    case OFFSET_CURVE_nt: {
        const auto* c = reinterpret_cast<OFFSET_CURVE_s*>(n);
        return c->curve == nullptr || c->surface == nullptr ? missing : nullptr;
    }
    case BLENDED_EDGE_nt: {
        const auto* b = reinterpret_cast<BLENDED_EDGE_s*>(n);
        if (b->blend_type != 'R') return nullptr;
        if (b->spine == nullptr || b->spine == n || !is_curve(type_of(b->spine))) return "rolling-ball blend without a spine curve";
        if (b->surface[0] != nullptr && b->surface[0] == b->surface[1]) return "rolling-ball blend with one surface on both sides";
        return nullptr;
    }
    case B_SURFACE_nt: {
        const NURBS_SURF_s* f = reinterpret_cast<B_SURFACE_s*>(n)->nurbs;
        if (f == nullptr || BGE_check_nurbs_surf(f) != BGE_nurbs_ok) return nullptr;
        if (f->vertex_dim - (f->rational ? 1 : 0) != 3) return "B-surface whose vertices are not points in space";
        if ((f->u_closed && !f->u_periodic && !net_closes(f, true)) ||
            (f->v_closed && !f->v_periodic && !net_closes(f, false)))
            return "B-surface flagged closed on an open net";
        return nullptr;
    }
    default: return nullptr;
    }
}

// ---------------------------------------------------------------------------
// Attribute definitions, attaching and freeing
// ---------------------------------------------------------------------------

int redirect_attributes(node* part, MOD_rcv_context& context)
{
    LIST_s* chains = type_of(part) == BODY_nt ? reinterpret_cast<BODY_s*>(part)->attribute_chains
                                              : reinterpret_cast<ASSEMBLY_s*>(part)->attribute_chains;
    if (chains == nullptr) return 0;
    if (!LIS_validate(chains, LIS_pointer_type)) {
        ERR_report("MOD", file_label, "redirect_attributes", ERR_mild_internal, 0, "bad attributes_chains on $node", part);
        return 10;
    }
    int result = 0;
    for (node* entry : entries_of(chains)) {
        if (entry == nullptr || type_of(entry) != ATTRIBUTE_nt) continue;
        auto* first = reinterpret_cast<ATTRIBUTE_s*>(entry);
        ATTRIB_DEF_s* d = first->definition;
        if (d == nullptr) continue;
        if (d->identifier == nullptr) {
            ATT_DEF_ID_s* id = ASS_attdef_id_of_type(d->type_id);
            if (id != nullptr) {
                logged(d);
                d->identifier = id;
                LIS_append_pointer(context.created_list, id);
            }
        }
        ATTRIB_DEF_s* e = d->identifier != nullptr ? ASS_find_attdef_by_id(d->identifier) : nullptr;
        if (e != nullptr && e != d) {
            if (!ASS_attdefs_equal(e, d)) {
                result = 4;
                continue;
            }
            for (ATTRIBUTE_s* a : chain_of(first, [](ATTRIBUTE_s* x) { return x->next_of_type; })) {
                logged(a);
                a->definition = e;
            }
            if (context.drop_listed.insert(as_node(d)).second) LIS_append_pointer(context.drop_list, d);
        } else if (context.attach_listed.insert(as_node(d)).second) {
            LIS_append_pointer(context.attach_list, d);
        }
    }
    return result;
}

void MOD__free_received(node* n)
{
    if (n == nullptr) return;
    if (type_of(n) == ATTRIB_DEF_nt) {
        auto* d = reinterpret_cast<ATTRIB_DEF_s*>(n);
        if (d->identifier != nullptr) DS_free(d->identifier);
        d->identifier = nullptr;
    }
    DS_free(n);
}

void MOD__attach_received(node* n, rcv_progress& progress)
{
    if (type_of(n) == ATTRIB_DEF_nt) {
        auto* d = reinterpret_cast<ATTRIB_DEF_s*>(n);
        logged(d);
        d->next = DS_session_data()->attrib_def;
        DS_set_attrib_def_chain(d);
        progress.attdefs.push_back(d);
        return;
    }
    if (MOD_attach_to_partition(n, DS_roll_data()->current_partition) == 1) progress.attached.push_back(n);
}

// What the linking of one receive's sub-instances knows: the parts whose
// chains of referencing instances it has walked, and the instances of those
// parts met on them, so that each chain is walked once however many
// instances name its part.
struct linked_instances {
    pointer_set<node*> walked_parts;
    pointer_set<INSTANCE_s*> on_chains;
};

int MOD__link_sub_instance(node* n, void* data)
{
    auto* instance = reinterpret_cast<INSTANCE_s*>(n);
    auto* linked = static_cast<linked_instances*>(data);
    node* part = instance->part;
    if (!is_part(part)) return 0;
    INSTANCE_s*& head = type_of(part) == BODY_nt ? reinterpret_cast<BODY_s*>(part)->ref_instance
                                                 : reinterpret_cast<ASSEMBLY_s*>(part)->ref_instance;
    if (linked->walked_parts.insert(part).second)
        for (INSTANCE_s* i : chain_of(head, [](INSTANCE_s* x) { return x->next_of_part; }))
            if (i->part == part) linked->on_chains.insert(i);
    if (!linked->on_chains.insert(instance).second) return 0;
    logged(instance);
    instance->next_of_part = head;
    instance->prev_of_part = nullptr;
    if (head != nullptr) {
        logged(head);
        head->prev_of_part = instance;
    }
    logged(part);
    head = instance;
    return 0;
}

int MOD__collect_part(node* part, void* data)
{
    auto* collected = static_cast<collected_parts*>(data);
    if (collected->members->insert(part).second) collected->list->push_back(part);
    return 0;
}

// ---------------------------------------------------------------------------
// The load road: received parts against the parts held under their keys
// ---------------------------------------------------------------------------

struct merge_pair {
    node* received;
    node* in_memory;
};

void reset_highest_node_id(node* part)
{
    logged(part);
    if (type_of(part) == BODY_nt) reinterpret_cast<BODY_s*>(part)->highest_node_id = 0;
    else reinterpret_cast<ASSEMBLY_s*>(part)->highest_node_id = 0;
}

// One received part on the load road, by its state: a new or anonymous
// part is attached; a stored or unloaded one is paired with the part held
// under its key (the receive's key for the first part), or, when none is
// held, attached unloaded. 2 stops the checks with status 3 (another node
// type) or 2 (a cycle); 3 stops them with 18 (a modified part inside a
// stored one).
int make_checks(node* part, void* data)
{
    auto& context = *static_cast<MOD_rcv_context*>(data);
    switch (state_of(part)) {
    case MOD_part_new:
    case MOD_part_anonymous: LIS_append_pointer(context.attach_list, part); return 0;
    case MOD_part_stored:
    case MOD_part_unloaded: {
        const KEY_s* key = context.key != nullptr ? context.key : key_of(part);
        node* found = MOD_find_keyed_part(key);
        if (found == nullptr) {
            if (part != context.part) {
                set_state(part, MOD_part_unloaded);
                reset_highest_node_id(part);
            }
            LIS_append_pointer(context.attach_list, part);
            return 0;
        }
        if (type_of(found) != type_of(part)) {
            context.status = MOD_rcv_keyed_type_differs;
            return 2;
        }
        // Merging would close a cycle when the part held under this key
        // instances the part being loaded: that part would then instance
        // itself. (The received node is new and instanced by nothing held.)
        if (found != context.keyed_part && type_of(found) == ASSEMBLY_nt && state_of(found) != MOD_part_unloaded &&
            context.keyed_part != nullptr &&
            MOD_apply_to_instanced_parts(found, 0, MOD__is_same_assembly, context.keyed_part) == 1) {
            context.status = MOD_rcv_cyclic_assembly;
            return 2;
        }
        auto* pair = static_cast<merge_pair*>(LIS_open_entries(context.merge_pairs, NULL_INT, 1));
        pair->received = part;
        pair->in_memory = found;
        return 0;
    }
    case MOD_part_modified:
        ERR_report("MOD", file_label, "make_checks", ERR_mild_internal, 0, "$part found in archived part", part);
        context.status = MOD_rcv_internal;
        return 3;
    default: return 0;
    }
}

// The checks of the load road on the first part and, for an assembly, on
// every part it instances, each looked up under its own key.
int MOD__check_keyed_parts(MOD_rcv_context& context)
{
    make_checks(context.part, &context);
    if (context.status == 0 && type_of(context.part) == ASSEMBLY_nt) {
        // The receive's key names the first part only.
        KEY_s* key = context.key;
        context.key = nullptr;
        MOD_apply_to_instanced_parts(context.part, 0, make_checks, &context);
        context.key = key;
    }
    return context.status;
}

INSTANCE_s*& ref_instance_of(node* part)
{
    return type_of(part) == BODY_nt ? reinterpret_cast<BODY_s*>(part)->ref_instance
                                    : reinterpret_cast<ASSEMBLY_s*>(part)->ref_instance;
}

// Deletes a part dropped by a merge with its contents, its attributes and
// its key, and then each new or anonymous part it instanced that nothing
// instances any more: such a part came with the dropped one and belongs to
// nothing else.
void delete_dropped_part(node* dropped)
{
    std::vector<node*> pending{dropped};
    while (!pending.empty()) {
        node* part = pending.back();
        pending.pop_back();
        std::vector<int> instanced_tags;
        if (type_of(part) == ASSEMBLY_nt)
            for (INSTANCE_s* i : chain_of(reinterpret_cast<ASSEMBLY_s*>(part)->sub_instance,
                                          [](INSTANCE_s* x) { return x->next_in_part; }))
                if (is_part(i->part)) instanced_tags.push_back(DS_tag_of_node(i->part));
        const int tag = DS_tag_of_node(part);
        ASS_delete_attribs_of_owner(part);
        MOD_delete_part(part);
        for (const int t : instanced_tags) {
            node* p = DS_node_of_tag(t);
            if (t == tag || p == nullptr || ref_instance_of(p) != nullptr) continue;
            const int state = state_of(p);
            if ((state == MOD_part_new || state == MOD_part_anonymous) &&
                std::find(pending.begin(), pending.end(), p) == pending.end())
                pending.push_back(p);
        }
    }
}

// The merge of one pair, with the first part received. The node kept is
// the received one when it is the first part (it takes the tag and the
// partition of the part it replaces), else the one in memory; the
// instances of the other move to it, and the other is deleted with its
// contents.
struct merge_data {
    node* first;
};

int MOD__merge_keyed_part(void* entry, void* data)
{
    const auto* pair = static_cast<const merge_pair*>(entry);
    node* first = static_cast<merge_data*>(data)->first;
    const bool keep_received = pair->received == first;
    node* kept = keep_received ? pair->received : pair->in_memory;
    node* dropped = keep_received ? pair->in_memory : pair->received;
    INSTANCE_s*& dropped_head = ref_instance_of(dropped);
    if (dropped_head != nullptr) {
        INSTANCE_s* last = nullptr;
        for (INSTANCE_s* i : chain_of(dropped_head, [](INSTANCE_s* x) { return x->next_of_part; })) {
            logged(i);
            i->part = kept;
            last = i;
        }
        INSTANCE_s*& kept_head = ref_instance_of(kept);
        logged(last);
        last->next_of_part = kept_head;
        if (kept_head != nullptr) {
            logged(kept_head);
            kept_head->prev_of_part = last;
        }
        logged(kept);
        kept_head = dropped_head;
        logged(dropped);
        dropped_head = nullptr;
    }
    if (keep_received) {
        DS_swap_tags(kept, dropped, false);
        PARTITION_s* partition = MOD_partition_of_node(dropped);
        MOD_detach_from_partition(dropped);
        MOD_attach_to_partition(kept, partition);
    }
    delete_dropped_part(dropped);
    return 0;
}

// Gives a received body without region the least body there is: a void
// region holding an acorn shell whose vertex sits at the origin.
void make_minimal_body(BODY_s* body)
{
    auto* region = reinterpret_cast<REGION_s*>(DS_alloc_node(REGION_nt, 0, DS_permanent, nullptr));
    region->type = 'V';
    region->body = body;
    logged(body);
    body->region = region;
    body->body_type = 2;
    body->boundary_surface = nullptr;
    body->boundary_curve = nullptr;
    body->boundary_point = nullptr;
    MOD_create_logger(as_node(region));
    SHELL_s* shell = EUL_make_acorn_shell(region);
    body->shell = shell;
    logged(shell);
    shell->body = body;
    POINT_s* point = EUL_create_point({0.0, 0.0, 0.0}, DS_permanent);
    if (shell->vertex != nullptr) MOD_attach_geometry(as_node(shell->vertex), as_node(point), 3);
}

// The earlier modeller's reader takes over a file the node stream refused as
// missing or corrupt; its answer becomes the receive's status.
int MOD__receive_earlier(MOD_rcv_context& context, node** root, MOD_problems* problems, const char* key, int format)
{
    const int result = REC_part(root, problems, key, static_cast<int>(std::strlen(key)), format == 2);
    switch (result) {
    case 0: return 10;
    case 1: return 11;
    case 2: return 9;
    case 3: return 4;
    case 4: return 5;
    case 5: return context.status;
    case 6: return 17;
    case 7: context.earlier_format = true; return 0;
    default: return 18;
    }
}

// A chart holds at least one marched hvec and no more than its array.
bool chart_sound(const CHART_s* chart)
{
    return chart->chart_count >= 1 && chart->chart_count <= DS_variable_length(chart);
}

// A terminator ('T') or bounded ('O') limit of an intersection curve holds
// its point and the chart end it touches.
bool limit_sound(const LIMIT_s* limit)
{
    if (limit == nullptr) return true;
    if (DS_variable_length(limit) < 1) return false;
    return !((limit->type == 'T' || limit->type == 'O') && DS_variable_length(limit) < 2);
}

bool limits_sound(const INTERSECTION_s* curve) { return limit_sound(curve->start) && limit_sound(curve->end); }

// The limits of a blended edge or a silhouette curve hold at least the
// point each stands at: their evaluators read hvec 0 of both.
bool limits_hold_points(const LIMIT_s* start, const LIMIT_s* end)
{
    for (const LIMIT_s* limit : {start, end})
        if (limit != nullptr && DS_variable_length(limit) < 1) return false;
    return true;
}

// The segment trees of a Bezier form are trees: no node is reached twice,
// no path is deeper than the walks follow, and every leaf holds order x
// dimension values.
bool segment_trees_sound(node* const* roots, int count, int values)
{
    pointer_set<const node*> met;
    struct level {
        node* n;
        int depth;
    };
    std::vector<level> stack;
    for (int i = 0; i < count; ++i) stack.push_back({roots[i], 0});
    while (!stack.empty()) {
        const level top = stack.back();
        stack.pop_back();
        if (top.n == nullptr) continue;
        if (!met.insert(top.n).second || top.depth > QCU_segment_tree_depth_limit) return false;
        if (type_of(top.n) == SUPER_SEGMENT_nt) {
            const auto* s = reinterpret_cast<const SUPER_SEGMENT_s*>(top.n);
            stack.push_back({s->first, top.depth + 1});
            stack.push_back({s->last, top.depth + 1});
        } else if (type_of(top.n) == BASIC_SEGMENT_nt && DS_variable_length(top.n) < values) {
            return false;
        }
    }
    return true;
}

bool bezier_curve_sound(const BEZIER_CURVE_s* bezier)
{
    const int count = std::clamp(static_cast<int>(bezier->segment_count), 0, DS_variable_length(bezier));
    return segment_trees_sound(bezier->segment, count, bezier->order * bezier->vertex_dimension);
}

// Step 9 of the schedule: every intersection of a part's curve chains has
// both surfaces and both limits.
bool intersections_complete(node* part)
{
    bool complete = true;
    for (node* c : curves_of_part(part)) {
        if (type_of(c) != INTERSECTION_nt) continue;
        auto* i = reinterpret_cast<INTERSECTION_s*>(c);
        if (i->surface[0] == nullptr || i->surface[1] == nullptr || i->start == nullptr || i->end == nullptr)
            complete = false;
    }
    return complete;
}

// ---------------------------------------------------------------------------
// Tolerances of files older than version 10
// ---------------------------------------------------------------------------

struct vertex_tol_data {
    double r, t, h;
    VERTEX_s* vertex;
};

int MOD__vertex_tol_for_face(FACE_s* face, void* data)
{
    auto* d = static_cast<vertex_tol_data*>(data);
    if (face->tolerance == NULL_DOUBLE || d->vertex->point == nullptr) return 0;
    svec foot{};
    if (!COI_pvec_surface_apprx(&foot, d->vertex->point->pvec, face->surface, d->t + d->h, false))
        d->r = std::fmax(d->r, face->tolerance + d->r - d->h);
    return 0;
}

struct edge_tol_data {
    double r, h;
    EDGE_s* edge;
};

int MOD__edge_tol_for_face(FACE_s* face, void* data)
{
    auto* d = static_cast<edge_tol_data*>(data);
    EDGE_s* edge = d->edge;
    if (face->tolerance == NULL_DOUBLE || edge->tolerance != NULL_DOUBLE || edge->curve == nullptr) return 0;
    HALFEDGE_s* fin = edge->halfedge;
    if (fin == nullptr) return 0;
    tol_bounded_curve piece{};
    bool sense = true;
    tol_bounded_curve* curve = QTP_tol_bcurve_of_halfedge(&piece, &sense, nullptr, nullptr, fin, true);
    if (COI_bcurve_surface_apprx(curve, face->surface, d->h, 1)) return 0;
    bool moved = false;
    if (fin->vertex != nullptr && fin->vertex->tolerance != NULL_DOUBLE)
        moved = QTP__trim_tbc_to_vertex(curve, 1, fin) || moved;
    if (fin->other != nullptr && fin->other->vertex != nullptr && fin->other->vertex->tolerance != NULL_DOUBLE)
        moved = QTP__trim_tbc_to_vertex(curve, 0, fin->other) || moved;
    if (moved && COI_bcurve_surface_apprx(curve, face->surface, d->h, 0)) return 0;
    d->r = std::fmax(d->r, face->tolerance + d->r - d->h);
    return 0;
}

}  // namespace

void MOD__rcv_fix_tolerances(BODY_s* body)
{
    const double h = 0.5 * RES_session_linear();
    for (VERTEX_s* v : chain_of(body->vertex, [](VERTEX_s* x) { return x->next; })) {
        if (v->point == nullptr) continue;
        const double t = v->tolerance != NULL_DOUBLE ? v->tolerance : h;
        vertex_tol_data data{t, t, h, v};
        MOD_for_faces_at_vertex(v, MOD__vertex_tol_for_face, &data);
        if (data.r != t) MOD_set_vertex_tol(v, data.r);
    }
    for (EDGE_s* e : edges_of(body)) {
        edge_tol_data data{h, h, e};
        MOD_for_faces_of_edge(e, MOD__edge_tol_for_face, &data);
        if (data.r != h) MOD_set_edge_tol(nullptr, e, data.r, true, true, true);
    }
}

namespace {

// ---------------------------------------------------------------------------
// The driver
// ---------------------------------------------------------------------------

struct driver {
    int* n_parts = nullptr;
    node*** out_parts = nullptr;
    MOD_problems* problems = nullptr;
    const char* key = nullptr;
    int format = 0;
    bool user_fields = false;
    bool load = false;

    MOD_rcv_context context;
    rcv_progress progress;
    node* root = nullptr;
    node** array = nullptr;
    int count = 0;
    std::vector<node*> parts;
    pointer_set<node*> part_set;   // the members of `parts`
    node_set checked_nodes;
    attribute_chains attribute_walks;
    LIST_s* deferred = nullptr;
    unsigned char sp_kind = 0;
    unsigned char all_good = 1;
    int v = 0, s = 0;

    int& status = context.status;

    // The stream ends once, keeping its tag list for a failure that follows.
    // The records of the stream that nothing of the receive reaches go
    // first: no part holds them, so nothing would ever check, convert or
    // free them, and each such receive would leave them in the session.
    void end_stream()
    {
        if (!DS__rcv_in_progress()) return;
        free_unreached();
        progress.received_tags = DS__rcv_received_tags();
        DS_receive_end(false);
    }
    void free_unreached();

    // Frees everything of a failed receive.
    void undo()
    {
        for (node* p : progress.attached) MOD_detach_from_partition(p);
        for (ATTRIB_DEF_s* d : progress.attdefs) {
            SESSION_DATA_s* session = DS_session_data();
            if (session->attrib_def == d) {
                DS_set_attrib_def_chain(d->next);
            } else {
                for (ATTRIB_DEF_s* x : chain_of(session->attrib_def, [](ATTRIB_DEF_s* y) { return y->next; }))
                    if (x->next == d) {
                        logged(x);
                        x->next = d->next;
                        break;
                    }
            }
        }
        progress.attached.clear();
        progress.attdefs.clear();
        // The nodes the steps after the stream made, found before any node
        // is freed; the stream's own nodes among them go with the stream.
        pointer_set<node*> made;
        collect_nodes_of_parts(parts, made);
        const bool open = DS__rcv_in_progress();
        const std::vector<int> tags = open ? DS__rcv_received_tags() : progress.received_tags;
        for (const int tag : tags)
            if (node* live = DS_node_of_tag(tag); live != nullptr) made.erase(live);
        if (open) {
            DS_receive_abandon();
        } else {
            for (const int tag : tags)
                if (node* live = DS_node_of_tag(tag); live != nullptr) DS_free(live);
        }
        made.for_each([](node* n) { DS_free(n); });
        if (context.created_list != nullptr)
            for (node* n : entries_of(context.created_list))
                if (n != nullptr && DS_node_type(n) == ATT_DEF_ID_nt) DS_free(n);
    }

    int failure_status(const ERR_record& record)
    {
        return record.code == DS_code_corrupt ? MOD_rcv_corrupt : MOD_rcv_internal;
    }

    // Attributes dropped from a received part; freed once the stream has
    // ended, so that no tag of the stream is reused while it is open.
    std::vector<ATTRIBUTE_s*> dropped;
    pointer_set<node*> dropped_values;   // values and definitions only dropped attributes held
    void drop_attribute(node* part, ATTRIBUTE_s* attribute);

    void run();
    void checks();
    void schedule();
    void success_finish();
};

// Takes an attribute out of its definition's chain and the part's index of
// chains, with a warning: the model stays sound without it (its owner shows
// what a part without the attribute shows, the fallback colour for a face).
// What the receive holds while its stream is open: the parts and the nodes
// they reach, the root list, the nodes of the driver's lists and the
// attributes dropped from the parts with their values (freed at the success
// finish).
// The walk passes by the session's nodes: partitions and worlds, and the
// definitions and parts that the receive did not read.
struct kept_walk {
    node_set kept;
    const node_set* received;
};

int mark_kept(node* n, node*, void* data)
{
    auto* walk = static_cast<kept_walk*>(data);
    const int t = type_of(n);
    if (t == PARTITION_nt || t == WORLD_nt || t == UNIVERSE_nt) return DS_traverse_skip;
    if (!walk->kept.insert(n)) return DS_traverse_skip;
    // A definition's `next` is the file's chain of definitions, which the
    // attach replaces: a definition is kept with its name when something
    // of the receive holds it, not for being next to one.
    if (t == ATTRIB_DEF_nt) {
        if (node* name = as_node(reinterpret_cast<ATTRIB_DEF_s*>(n)->identifier); name != nullptr)
            walk->kept.insert(name);
        return DS_traverse_stop;
    }
    if (!walk->received->contains(n) && is_part(n)) return DS_traverse_stop;
    return DS_traverse_follow;
}

void driver::free_unreached()
{
    if (status != 0) return;
    std::vector<node*> received;
    node_set received_set;
    for (const int tag : DS__rcv_received_tags())
        if (node* live = DS_node_of_tag(tag); live != nullptr && received_set.insert(live)) received.push_back(live);
    kept_walk walk{{}, &received_set};
    const auto keep = [&](node* n) {
        if (n != nullptr && !walk.kept.contains(n))
            DS_traverse(n, mark_kept, clear_nothing, false, &walk, nullptr, DS_traverse_new_bit);
    };
    for (node* p : parts) keep(p);
    // The root list is freed at the success finish: what it names past the
    // parts (entries beyond its count, the blocks chained behind it) is
    // what no part reaches.
    if (root != nullptr) walk.kept.insert(root);
    for (LIST_s* list : {context.attach_list, context.drop_list, context.created_list, deferred})
        if (list != nullptr)
            for (node* n : entries_of(list)) keep(n);
    for (ATTRIBUTE_s* a : dropped) keep(as_node(a));
    dropped_values.for_each([&](node* n) { keep(n); });
    for (node* n : received)
        if (!walk.kept.contains(n)) DS_free(n);
}

void driver::drop_attribute(node* part, ATTRIBUTE_s* attribute)
{
    ERR_report("MOD", file_label, "MOD__rcv_check_structure", ERR_warning, 0,
               "received $node_name: attribute off its owner's chain dropped", as_node(attribute));
    ATTRIBUTE_s* before = attribute->previous_of_type;
    ATTRIBUTE_s* after = attribute->next_of_type;
    if (before != nullptr && before->next_of_type == attribute) before->next_of_type = after;
    if (after != nullptr && after->previous_of_type == attribute) after->previous_of_type = before;
    LIST_s* chains = type_of(part) == BODY_nt ? reinterpret_cast<BODY_s*>(part)->attribute_chains
                                              : reinterpret_cast<ASSEMBLY_s*>(part)->attribute_chains;
    if (chains != nullptr && LIS_validate(chains, LIS_pointer_type)) {
        const node* entry = as_node(attribute);
        const int at = LIS_index_of_entry(chains, 1, &entry);
        if (at >= 1 && after != nullptr) LIS_set_entries(chains, &after, at, 1, 2);
        else if (at >= 1) LIS_delete_entries(chains, at, 1);
    }
    attribute->previous_of_type = attribute->next_of_type = nullptr;
    attribute->owner = nullptr;
    dropped.push_back(attribute);
}

void driver::checks()
{
    for (node* p : parts) {
        // Bodies of files up to version 600097 have the earlier layout until
        // they are given regions.
        const bool earlier_layout = !context.earlier_format && v <= 600097;
        // A boundary surface chain whose last surface leads back to its
        // first is cut by the sweep of unused geometry, which an earlier
        // modeller's part does not get. Nor may the moves of shell geometry
        // put chains before its first surface: the loop would then not come
        // back to the chain's first.
        const bool ring_may_be_cut = !context.earlier_format && v >= 500000 && s >= 5031;
        const bool sound = type_of(p) != BODY_nt ? assembly_sound(reinterpret_cast<ASSEMBLY_s*>(p))
                           : earlier_layout      ? earlier_layout_sound(reinterpret_cast<BODY_s*>(p), ring_may_be_cut)
                                                 : body_sound(reinterpret_cast<BODY_s*>(p), ring_may_be_cut);
        if (!sound) {
            status = MOD_rcv_corrupt;
            return;
        }
        mend_back_links(p);
    }
    for (node* p : parts) {
        // The part's index of attributes holds the first attribute of each
        // definition's chain and nothing else: what a heal or a deletion
        // frees is taken off its owner, never off this list.
        if (index_entry_not_an_attribute(p) != nullptr) {
            fault(p, "its index of attribute chains holds a node that is not an attribute");
            status = MOD_rcv_corrupt;
            return;
        }
        const std::vector<node*> nodes = nodes_of_part(p, part_set, checked_nodes);
        for (node* n : nodes)
            if (const char* what = attribute_walks.fault_of(n); what != nullptr) {
                fault(n, what);
                status = MOD_rcv_corrupt;
                return;
            }
        for (node* n : nodes) {
            const int t = type_of(n);
            bool sound = true;
            if (t == ATTRIBUTE_nt && attribute_walks.left_off_its_owner(reinterpret_cast<ATTRIBUTE_s*>(n))) {
                drop_attribute(p, reinterpret_cast<ATTRIBUTE_s*>(n));
                continue;
            }
            if (const char* what = geometry_out_of_range(n); what != nullptr) {
                fault(n, what);
                status = MOD_rcv_corrupt;
                return;
            }
            if (const char* what = links_unsound(n); what != nullptr) {
                fault(n, what);
                status = MOD_rcv_corrupt;
                return;
            }
            int nurbs_fault = BGE_nurbs_ok;
            if (t == ATTRIBUTE_nt) sound = attribute_sound(reinterpret_cast<ATTRIBUTE_s*>(n));
            else if (t == NURBS_CURVE_nt || t == NURBS_SURF_nt) {
                nurbs_fault = t == NURBS_CURVE_nt ? BGE_check_nurbs_curve(reinterpret_cast<NURBS_CURVE_s*>(n))
                                                  : BGE_check_nurbs_surf(reinterpret_cast<NURBS_SURF_s*>(n));
                sound = nurbs_fault == BGE_nurbs_ok;
            }
            else if (t == CHART_nt) sound = chart_sound(reinterpret_cast<CHART_s*>(n));
            else if (t == INTERSECTION_nt) sound = limits_sound(reinterpret_cast<INTERSECTION_s*>(n));
            else if (t == BLENDED_EDGE_nt) {
                const auto* b = reinterpret_cast<BLENDED_EDGE_s*>(n);
                sound = limits_hold_points(b->start, b->end);
            } else if (t == SILHOUETTE_nt) {
                const auto* c = reinterpret_cast<SILHOUETTE_s*>(n);
                sound = limits_hold_points(c->start, c->end);
            }
            else if (t == BEZIER_CURVE_nt) sound = bezier_curve_sound(reinterpret_cast<BEZIER_CURVE_s*>(n));
            else if (t == PE_CURVE_nt) sound = segment_trees_sound(&reinterpret_cast<PE_CURVE_s*>(n)->approx, 1, 4 * 3);
            if (!sound) {
                fault(n, t == ATTRIBUTE_nt ? "attribute does not fit its definition"
                         : t == NURBS_CURVE_nt || t == NURBS_SURF_nt ? BGE_nurbs_fault_text(nurbs_fault)
                                                                     : "invalid chart, limit or segment tree");
                status = MOD_rcv_corrupt;
                return;
            }
        }
    }
    if (!dropped.empty()) {
        // A dropped attribute that the parts still reach by another link
        // cannot go: the drop does not mend such a file. Its values go
        // with it unless something else holds them.
        node_set met;
        part_set.for_each([&](node* q) { nodes_of_part(q, part_set, met); });
        for (ATTRIBUTE_s* a : dropped)
            if (met.contains(as_node(a))) {
                fault(as_node(a), "attribute off its owner's chain is linked from elsewhere");
                status = MOD_rcv_corrupt;
                return;
            }
        for (ATTRIBUTE_s* a : dropped) {
            const int n_fields = DS_variable_length(a);
            for (int k = 0; k < n_fields; ++k)
                if (a->fields[k] != nullptr && !met.contains(a->fields[k])) dropped_values.insert(a->fields[k]);
            ATTRIB_DEF_s* d = a->definition;
            if (d != nullptr && !met.contains(as_node(d))) {
                dropped_values.insert(as_node(d));
                if (d->identifier != nullptr) dropped_values.insert(as_node(d->identifier));
            }
        }
    }
}

void driver::schedule()
{
    const bool earlier = context.earlier_format;
    const auto parts_f = rule_f(parts, false);
    const auto bodies_f = bodies_of(rule_f(parts, true));
    const auto every_body = bodies_of(parts);
    const auto step = [&](bool condition, bool for_earlier) { return status == 0 && condition && (!earlier || for_earlier); };
    if (step(v < 200, false))
        for (int i = 0; i < count; ++i) array[i] = MOD__rcv_substitute_top_part(array[i]);
    if (step(200 <= v && v <= 301024, false))
        for (node* p : parts_f) MOD__rcv_sanitise_cps_chains(p);
    if (step(v < 301000, false))
        for (node* p : parts_f) MOD__rcv_convert_offset_sense(p);
    if (step(v < 400000, false))
        for (node* p : parts_f) MOD__rcv_convert_para_sense(p);
    if (step(v < 500000, false))
        for (node* p : parts_f) MOD__rcv_convert_spun(p);
    if (step(v < 504000, false))
        for (node* p : parts_f) MOD__rcv_convert_offsets(p);
    if (step(v < 300 || (v == 300 && s < 1018), false))
        for (node* p : parts_f) MOD__rcv_convert_intersections(p);
    if (step(v < 200 || (1000 < s && s < 1010), false))
        for (BODY_s* b : bodies_f) MOD__rcv_convert_blend_limits(b);
    if (step(true, true)) {
        for (node* p : parts)
            if (!intersections_complete(p)) status = MOD_rcv_corrupt;
    }
    if (step(true, false)) {
        LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
        for (node* p : parts) LIS_append_pointer(list, p);
        bool cyclic = false;
        if (!MOD__rcv_fill_charts(nullptr, list, deferred, all_good != 0, v, &cyclic)) {
            status = cyclic ? MOD_rcv_corrupt : MOD_rcv_fg_failure;
            for (node* p : parts_f) MOD__rcv_free_pe_caches(p);
        } else if (v >= 400000) {
            const int converted = MOD__rcv_convert_sp(list, all_good != 0, v);
            if (converted == 1) status = MOD_rcv_internal;
            else if (converted == 2) status = MOD_rcv_corrupt;
        }
        LIS_free(list);
        if (status == 0) end_stream();
    }
    if (step(403000 <= v && v < 500000, false))
        for (node* p : parts) MOD__rcv_bound_intersections(p, all_good != 0);
    if (step(v < 500000 || s <= 5053, false)) {
        for (node* p : parts) {
            if (type_of(p) != ASSEMBLY_nt && !all_good && MOD__part_has_bad_fg(p, p)) continue;
            if (!MOD__convert_b_geom_part(p)) status = MOD_rcv_corrupt;
            if (status != 0) break;
        }
    }
    if (step(400000 <= v && v < 502000, false))
        for (BODY_s* b : every_body) MOD__rcv_extend_face_surfaces(b, all_good != 0);
    if (step(v <= 501280, false))
        for (BODY_s* b : every_body) MOD__rcv_convert_flat_cones(b, all_good != 0);
    if (step(502000 <= v && v <= 503025, false))
        for (node* p : parts) MOD__rcv_reextend_b_surfaces(p, all_good != 0);
    if (step(true, false))
        for (node* p : parts_f) MOD__rcv_reset_self_int(p);
    if (step(v <= 504043, false))
        for (BODY_s* b : bodies_f) MOD__rcv_convert_blend_ranges(b);
    if (step(v <= 900123, true))
        for (BODY_s* b : every_body) MOD__convert_blend_attributes(b, v < 600190);
    if (step(v < 1000000, true))
        for (BODY_s* b : bodies_f) MOD__rcv_fix_tolerances(b);
}

void driver::success_finish()
{
    dropped_values.for_each([](node* value) { DS_free(value); });
    for (ATTRIBUTE_s* a : dropped) DS_free(a);
    dropped_values.clear();
    dropped.clear();
    linked_instances linked;
    for (node* p : parts)
        if (type_of(p) == ASSEMBLY_nt)
            MOD_apply_to_sub_instances(reinterpret_cast<ASSEMBLY_s*>(p), MOD__link_sub_instance, &linked);
    if (load && context.merge_pairs != nullptr && context.merge_pairs->list_length > 0) {
        // The merges delete the nodes they drop, and with a dropped
        // assembly the new parts only it instanced: the parts list keeps
        // the parts still alive under their tags (the first part, which
        // takes the tag of the part it replaces, is never dropped).
        std::vector<int> tags;
        for (node* p : parts) tags.push_back(DS_tag_of_node(p));
        const std::unordered_set<node*> received(parts.begin(), parts.end());
        merge_data data{context.part};
        EUL_apply_to_list(context.merge_pairs, MOD__merge_keyed_part, &data);
        std::vector<node*> alive;
        part_set.clear();
        for (std::size_t i = 0; i < parts.size(); ++i)
            if (parts[i] == context.part || DS_node_of_tag(tags[i]) == parts[i]) {
                alive.push_back(parts[i]);
                part_set.insert(parts[i]);
            }
        parts = std::move(alive);
        for (node* n : entries_of(context.attach_list))
            if (received.count(n) == 0 || part_set.count(n) != 0) MOD__attach_received(n, progress);
    } else {
        for (node* n : entries_of(context.attach_list)) MOD__attach_received(n, progress);
    }
    for (node* p : parts) MOD_log_received_part(p);
    for (node* n : entries_of(context.drop_list)) MOD__free_received(n);
    LIS_clear(context.drop_list);
    context.drop_listed.clear();
    if (v <= 600192)
        for (BODY_s* b : bodies_of(rule_f(parts, true))) MOD__rcv_convert_delete_rubber(b);
    // Loaded parts keep their states and keys.
    for (node* p : load ? std::vector<node*>{} : parts) {
        const int state = state_of(p);
        if (state == MOD_part_unloaded || state == MOD_part_stored) {
            if (key_of(p) != nullptr) {
                KEY_s* old = key_of(p);
                logged(p);
                key_of(p) = nullptr;
                DS_free(old);
            }
            set_state(p, MOD_part_new);
            if (type_of(p) == BODY_nt && reinterpret_cast<BODY_s*>(p)->region == nullptr)
                make_minimal_body(reinterpret_cast<BODY_s*>(p));
        } else {
            MOD_make_part_new(p, true);
        }
    }
    if (root != nullptr && type_of(root) == POINTER_LIS_BLOCK_nt) {
        DS_free(root);
        root = nullptr;
    }
    if (load)
        for (node* p : parts)
            if (state_of(p) == MOD_part_new) set_state(p, MOD_part_anonymous);
}

void driver::run()
{
    // Steps 1 and 2: the key and the part held under it.
    const int key_length = static_cast<int>(std::strlen(key));
    context.key = MOD_make_key(key, key_length, DS_permanent);
    context.keyed_part = MOD_find_keyed_part(context.key);
    if (load && context.keyed_part != nullptr && state_of(context.keyed_part) == MOD_part_stored) {
        status = MOD_rcv_already_stored;
        return;
    }
    // Step 3: the node stream.
    if (char* comment = DS_receive_start(key, key_length, DS_xmt_type_part, format, user_fields)) {
        DS_free(comment);
        root = DS_receive_continue(MOD__rcv_withdrawn_blend, [](node* n) { MOD__rcv_fill_x_axis(n); }, nullptr);
        if (root == nullptr) status = MOD__rcv_status_of_state(DS_state());
    } else {
        status = MOD__rcv_status_of_state(DS_state());
        DS_receive_abandon();
    }
    // Step 4: the earlier modeller's files.
    if ((status == MOD_rcv_key_not_found || status == MOD_rcv_corrupt) && format != DS_xmt_format_applio)
        status = MOD__receive_earlier(context, &root, problems, key, format);
    if (status != 0) return;
    // Step 5: the top-level parts.
    if (is_part(root)) {
        count = 1;
    } else if (type_of(root) == POINTER_LIS_BLOCK_nt) {
        auto* block = reinterpret_cast<POINTER_LIS_BLOCK_s*>(root);
        // The count of the file is trusted only as far as the block holds.
        count = block->n_entries;
        if (count < 1 || count > DS_variable_length(block)) {
            status = MOD_rcv_corrupt;
            return;
        }
        for (int i = 0; i < count; ++i)
            if (!is_part(block->entries[i])) {
                status = MOD_rcv_corrupt;
                return;
            }
        load = false;
    } else {
        status = MOD_rcv_corrupt;
        return;
    }
    for (int i = 0; i < count; ++i) {
        node* p = count == 1 && is_part(root) ? root : reinterpret_cast<POINTER_LIS_BLOCK_s*>(root)->entries[i];
        collected_parts collected{&parts, &part_set};
        if (MOD__collect_part(p, &collected) == 0 && parts.size() != static_cast<std::size_t>(i + 1)) {
            status = MOD_rcv_corrupt;  // a part listed twice
            return;
        }
    }
    array = static_cast<node**>(DS_alloc(static_cast<int>(sizeof(node*)) * count, 2, nullptr));
    for (int i = 0; i < count; ++i) array[i] = parts[static_cast<std::size_t>(i)];
    context.part = array[0];
    context.attach_list = LIS_create(LIS_pointer_type, LIS_temporary);
    context.drop_list = LIS_create(LIS_pointer_type, LIS_temporary);
    context.created_list = LIS_create(LIS_pointer_type, LIS_temporary);
    deferred = LIS_create(LIS_pointer_type, LIS_temporary);

    // Step 7.1: versions and the parts list, each part checked before it is
    // walked.
    if (!context.earlier_format) DS_receive_schema(&v, &s);
    checks();
    if (status != 0) return;
    for (int i = 0; i < count; ++i)
        if (type_of(array[i]) == ASSEMBLY_nt) {
            collected_parts collected{&parts, &part_set};
            MOD_apply_to_instanced_parts(array[i], 0, MOD__collect_part, &collected);
        }
    if (!assemblies_acyclic(parts)) {
        status = MOD_rcv_corrupt;
        return;
    }
    if (parts.size() > static_cast<std::size_t>(count)) {
        // The instanced parts are checked in their turn.
        std::vector<node*> all = parts;
        parts.assign(all.begin() + count, all.end());
        checks();
        parts = all;
        if (status != 0) return;
        // Checked, the list takes its order: each top-level part followed,
        // for an assembly, by the parts it instances. The order is the
        // order of attaching, so of the partition's chains.
        std::vector<node*> ordered;
        pointer_set<node*> listed;
        collected_parts collected{&ordered, &listed};
        for (int i = 0; i < count; ++i) {
            MOD__collect_part(array[i], &collected);
            if (type_of(array[i]) == ASSEMBLY_nt)
                MOD_apply_to_instanced_parts(array[i], 0, MOD__collect_part, &collected);
        }
        parts = std::move(ordered);
    }
    // Step 7.2: size settings. With a problem record a disagreement is
    // noted there and the receive goes on.
    for (int i = 0; i < count; ++i) {
        node* p = array[i];
        const bool body = type_of(p) == BODY_nt;
        const double res_size = body ? reinterpret_cast<BODY_s*>(p)->res_size : reinterpret_cast<ASSEMBLY_s*>(p)->res_size;
        const double res_linear = body ? reinterpret_cast<BODY_s*>(p)->res_linear : reinterpret_cast<ASSEMBLY_s*>(p)->res_linear;
        if (sizes_agree(res_size, RES_size()) && sizes_agree(res_linear, RES_linear())) continue;
        if (problems != nullptr) MOD__update_problems(problems, 0, nullptr, null_vector, false);
        else status = MOD_rcv_size_mismatch;
    }
    // Step 7.3: what to attach; on the load road the checks against the
    // parts held under the received keys decide.
    if (status == 0 && load) {
        context.merge_pairs = LIS_create_entry_list(static_cast<int>(sizeof(merge_pair)));
        set_state(context.part, MOD_part_stored);
        status = MOD__check_keyed_parts(context);
    } else if (status == 0) {
        for (node* p : parts) LIS_append_pointer(context.attach_list, p);
    }
    // Step 7.4: attribute definitions.
    if (status == 0 && !context.earlier_format)
        for (node* p : parts) {
            status = redirect_attributes(p, context);
            if (status != 0) break;
        }
    if (status == 0) {
        for (BODY_s* b : bodies_of(rule_f(parts, true))) MOD__rcv_convert_body_type(b);
        if (!context.earlier_format) {
            if (v < 500000 || s < 5031)
                for (BODY_s* b : bodies_of(rule_f(parts, true))) MOD__rcv_convert_shell_geometry(b);
            if (v <= 600097)
                for (BODY_s* b : bodies_of(rule_f(parts, true))) {
                    EUL_add_regions_to_body(b);
                    const std::vector<TOP_fault> faults = TOP_check_body(b);
                    if (!faults.empty()) {
                        fault(const_cast<node*>(faults.front().entity), faults.front().what.c_str());
                        status = MOD_rcv_corrupt;
                        return;
                    }
                }
            // A later part that is stored or unloaded is not swept: a ring
            // of its boundary surfaces would stay uncut in the session.
            const std::vector<BODY_s*> swept = bodies_of(rule_f(parts, true));
            for (BODY_s* b : bodies_of(parts))
                if (std::find(swept.begin(), swept.end(), b) == swept.end() &&
                    leads_back_to_first(b->boundary_surface)) {
                    fault(b->boundary_surface, "geometry chain does not end");
                    status = MOD_rcv_corrupt;
                    return;
                }
            for (BODY_s* b : swept) MOD__delete_unused_geom(b);
            if (v >= 400000) {
                LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
                for (node* p : parts) LIS_append_pointer(list, p);
                if (!MOD__rcv_prepare_pe(nullptr, list, deferred, &sp_kind, &all_good)) {
                    status = MOD_rcv_fg_failure;
                    for (node* p : rule_f(parts, false)) MOD__rcv_free_pe_caches(p);
                }
                LIS_free(list);
            }
        }
    }
    // Step 7.10: the stream ends early when nothing deferred needs it.
    if (sp_kind == 0 && deferred->list_length == 0 && status == 0) end_stream();
    if (status != 0) return;
    // Step 7.11: the conversion schedule.
    schedule();
    if (status != 0) return;
    // Step 7.12: on the load road the first part keeps the receive's key.
    if (load) {
        KEY_s* old = key_of(context.part);
        logged(context.part);
        key_of(context.part) = context.key;
        context.key = nullptr;
        if (old != nullptr) DS_free(old);
        set_state(context.part, MOD_part_stored);
    }
    success_finish();
}

}  // namespace

// ---------------------------------------------------------------------------
// Entry points
// ---------------------------------------------------------------------------

int MOD__rcv_status_of_state(int ds_state)
{
    switch (ds_state) {
    case 1: return 5;
    case 2: return 6;
    case 4: return 7;
    case 5:
    case 6:
    case 7: return 8;
    case 8: return 10;
    case 9: return 11;
    case 10: return 17;
    case 13: return 12;
    case 14: return 16;
    case 15:
    case 17:
    case 18: return 14;
    case 19: return 15;
    case 21: return 21;
    case 22: return 22;
    case 23: return 26;
    default: return 18;
    }
}

int MOD_receive_part(int* n_parts, node*** parts, const char* key, int format, bool receive_user_fields)
{
    return MOD__receive_parts(n_parts, parts, nullptr, key, format, receive_user_fields, false);
}

int MOD__receive_parts(int* n_parts, node*** parts, MOD_problems* problems, const char* key, int format,
                       bool receive_user_fields, bool load)
{
    *n_parts = 0;
    *parts = nullptr;
    driver d;
    d.n_parts = n_parts;
    d.out_parts = parts;
    d.problems = problems;
    d.key = key;
    d.format = format;
    d.user_fields = receive_user_fields;
    d.load = load;
    attribute_chain_steps = 0;
    node* mark = DS_temp_mark();
    const bool completed = ERR_protect(
        [&] {
            d.run();
            return true;
        },
        [&](const ERR_record& record) {
            d.status = d.failure_status(record);
            return false;
        });
    if (d.status != 0) {
        const bool undone = ERR_protect(
            [&] {
                d.undo();
                return true;
            },
            [](const ERR_record&) { return false; });
        (void)undone;
        if (d.root != nullptr && DS_node_type(d.root) == POINTER_LIS_BLOCK_nt && DS_node_of_tag(DS_tag_of_node(d.root)) == d.root)
            DS_free(d.root);
    }
    (void)completed;
    if (d.context.key != nullptr) DS_free(d.context.key);
    // The array of parts outlives the driver's temporary memory.
    node** result = nullptr;
    if (d.status == 0 && d.count > 0) {
        const std::vector<node*> top(d.array, d.array + d.count);
        DS_temp_clear(mark);
        result = static_cast<node**>(DS_alloc(static_cast<int>(sizeof(node*)) * d.count, 2, nullptr));
        for (int i = 0; i < d.count; ++i) result[i] = top[static_cast<std::size_t>(i)];
        *n_parts = d.count;
        *parts = result;
    } else {
        DS_temp_clear(mark);
    }
    return d.status;
}

int MOD_receive_single_part(node** part, const char* key, int format, bool receive_user_fields)
{
    *part = nullptr;
    int n = 0;
    node** array = nullptr;
    const int status = MOD__receive_parts(&n, &array, nullptr, key, format, receive_user_fields, false);
    if (status != 0) return status;
    if (n > 1) {
        DS_free(array);
        return MOD_rcv_more_than_one;
    }
    *part = array[0];
    DS_free(array);
    return 0;
}

bool MOD__rcv_check_structure(node* part, bool ring_may_be_cut)
{
    if (type_of(part) == BODY_nt) return body_sound(reinterpret_cast<BODY_s*>(part), ring_may_be_cut);
    if (type_of(part) == ASSEMBLY_nt) return assembly_sound(reinterpret_cast<ASSEMBLY_s*>(part));
    return false;
}

bool MOD__rcv_assemblies_acyclic(const std::vector<node*>& parts) { return assemblies_acyclic(parts); }

long MOD__rcv_attribute_chain_steps() { return attribute_chain_steps; }

bool MOD__rcv_check_attributes(node* part)
{
    if (index_entry_not_an_attribute(part) != nullptr) return false;
    attribute_chains chains;
    for (node* n : nodes_of_part(part))
        if (chains.fault_of(n) != nullptr) return false;
    for (node* n : nodes_of_part(part))
        if (type_of(n) == ATTRIBUTE_nt && !attribute_sound(reinterpret_cast<ATTRIBUTE_s*>(n))) return false;
    return true;
}

bool MOD__rcv_check_nurbs(node* part)
{
    for (node* n : nodes_of_part(part)) {
        if (type_of(n) == NURBS_CURVE_nt && BGE_check_nurbs_curve(reinterpret_cast<NURBS_CURVE_s*>(n)) != BGE_nurbs_ok)
            return false;
        if (type_of(n) == NURBS_SURF_nt && BGE_check_nurbs_surf(reinterpret_cast<NURBS_SURF_s*>(n)) != BGE_nurbs_ok)
            return false;
    }
    return true;
}

node* MOD_find_keyed_part(const KEY_s* key)
{
    if (key == nullptr) return nullptr;
    const auto matches = [&](node* part, const KEY_s* part_key) {
        const int state = state_of(part);
        return part_key != nullptr && (state == MOD_part_stored || state == MOD_part_unloaded) &&
               MOD_same_key(part_key, key);
    };
    for (PARTITION_s* p : chain_of(DS_universe()->first_partition, [](PARTITION_s* x) { return x->next; })) {
        if (p->model_data == nullptr || type_of(p->model_data) != WORLD_nt) continue;
        auto* world = reinterpret_cast<WORLD_s*>(p->model_data);
        for (BODY_s* b : chain_of(world->body, [](BODY_s* x) { return x->next; }))
            if (matches(as_node(b), b->key)) return as_node(b);
        for (ASSEMBLY_s* a : chain_of(world->assembly, [](ASSEMBLY_s* x) { return x->next; }))
            if (matches(as_node(a), a->key)) return as_node(a);
    }
    return nullptr;
}

void MOD_log_received_part(node* part) { MOD_process_part_receive(part); }

void MOD_make_part_new(node* part, bool make_new)
{
    switch (state_of(part)) {
    case MOD_part_stored:
        MOD_set_part_modified(part);
        if (!make_new) return;
        [[fallthrough]];
    case MOD_part_modified:
        if (KEY_s* key = key_of(part); key != nullptr) {
            logged(part);
            key_of(part) = nullptr;
            DS_free(key);
        }
        set_state(part, MOD_part_new);
        return;
    case MOD_part_anonymous: MOD_set_part_modified(part); return;
    default: return;
    }
}
