// MOD_DELETE: deleting geometry, parts, instances and shells.
//
// Shared geometry stays consistent through every deletion. Invariants:
//  - a geometry node that other geometry still uses (a non-empty
//    `geometric_owner` ring) is never freed: it leaves the topology and,
//    when only construction geometry of its body uses it, moves to the
//    body's construction chain;
//  - a deleted geometry is first taken out of the rings of the geometry it
//    depends on, then recorded (`MOD_delete_logger`), unhooked from its
//    holder's chain and freed;
//  - a face (edge) leaving a shared surface (curve) leaves its ring, and a
//    ring of one is dissolved;
//  - every write is preceded by its rollback logging.
// Walks of received chains and dependents are bounded: a chain that loops,
// or a dependent met again on its own path, raises the corrupt-file failure
// (class 8, code 164), which a receive turns into a corrupt-file status.
#include <algorithm>
#include <unordered_set>
#include <vector>

#include "kernel/base/utl.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/gds.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"
#include "kernel/data/lis.h"
#include "kernel/data/mod_services.h"
#include "kernel/base/err.h"
#include "kernel/model/ass.h"
#include "kernel/model/mod.h"
#include "kernel/model/mod_geometry_chains.h"
#include "kernel/transfer/ds.h"

namespace {

constexpr const char* module_name = "MOD";
constexpr const char* file_label = "MOD_DELETE";
constexpr int change_kind = 4;

using namespace mod_chains;

// Does nothing for a null node or when logging is off, so callers can pass optional neighbours
// such as a shell's region unchecked.
void record(node* n, bool log)
{
    if (log && n != nullptr) MOD_change_logger(n, change_kind);
}

// A changed face also counts as a change to its loops and to the shells and regions on both of its
// sides. Either shell may be null, as for a face with only one side in use.
void record_face(FACE_s* face, bool log)
{
    if (!log || face == nullptr) return;
    for (LOOP_s* loop = face->loop; loop != nullptr; loop = loop->next) record(as_node(loop), log);
    record(as_node(face), log);
    for (SHELL_s* shell : {face->front_shell, face->shell}) {
        if (shell == nullptr) continue;
        record(as_node(shell), log);
        record(as_node(shell->region), log);
    }
}

// Calls fn on each node of a chain from `first` along `next`, taking each
// successor before the call. A chain that loops is corrupt.
template <class Next, class Fn>
void walk_chain(node* first, Next&& next, const char* routine, const char* what, Fn&& fn)
{
    // slow trails the walk at half speed and is read again later, so fn must not free a node or
    // change its next link. Walks that delete run check_chain first and then use a plain loop.
    node* slow = first;
    long steps = 0;
    for (node* n = first; n != nullptr;) {
        node* after = next(n);
        // In A, B, C with C leading back to B, slow has reached B when C is visited, so C's
        // successor matches it and is reported. fn has already run on A and B by then, and a loop
        // after a long lead-in can be passed more than once before it is caught.
        if (after == first || after == slow) MOD__report_cycle(routine, what);
        if ((++steps & 1) == 0) slow = next(slow);
        fn(n);
        n = after;
    }
}

// Checks a chain for a loop before a walk that changes it.
template <class Next>
void check_chain(node* first, Next&& next, const char* routine, const char* what)
{
    // An empty visit turns the walk into a pure test, so corruption is raised before the caller
    // has freed or relinked anything.
    walk_chain(first, next, routine, what, [](node*) {});
}

node* next_geometry(node* g) { return next_of(g); }

// The faces of a surface ring from `holder`, or the holder alone.
std::vector<FACE_s*> faces_of_ring(FACE_s* holder, const char* routine)
{
    // The ring is gathered into a vector because the callers clear the ring links, which would cut
    // a live walk short.
    std::vector<FACE_s*> faces;
    walk_chain(as_node(holder),
               [&](node* f) -> node* {
                   FACE_s* next = reinterpret_cast<FACE_s*>(f)->next_on_surface;
                   // The step back to the holder is turned into null, so a closed ring ends like a
                   // plain chain. A null link ends it too, which covers a lone face without ring
                   // links. A ring that returns to some other face is reported.
                   return next == holder ? nullptr : as_node(next);
               },
               routine, "surface ring does not close", [&](node* f) { faces.push_back(reinterpret_cast<FACE_s*>(f)); });
    return faces;
}

// Works as faces_of_ring does, along next_on_curve.
std::vector<EDGE_s*> edges_of_ring(EDGE_s* holder, const char* routine)
{
    std::vector<EDGE_s*> edges;
    walk_chain(as_node(holder),
               [&](node* e) -> node* {
                   EDGE_s* next = reinterpret_cast<EDGE_s*>(e)->next_on_curve;
                   return next == holder ? nullptr : as_node(next);
               },
               routine, "curve ring does not close", [&](node* e) { edges.push_back(reinterpret_cast<EDGE_s*>(e)); });
    return edges;
}

// Clears the ring links together with the surface, since a face must not stay in the ring of a
// surface it no longer names. The neighbours are not relinked, so this suits only clearing a whole
// ring.
void clear_face_surface(FACE_s* face, bool log)
{
    logged(face);
    face->surface = nullptr;
    face->next_on_surface = nullptr;
    face->previous_on_surface = nullptr;
    record_face(face, log);
}

void clear_edge_curve(EDGE_s* edge, bool log)
{
    logged(edge);
    edge->curve = nullptr;
    edge->next_on_curve = nullptr;
    edge->previous_on_curve = nullptr;
    if (log) MOD__record_change(as_node(edge), change_kind);
}

// Every topological user of g loses it (no chain is touched).
void strip_topological_users(node* g, bool log)
{
    // The users are found from the owner field: the holder and, for a face or edge, the rest of
    // its ring. Callers must therefore run this before they clear or change the owner. A part,
    // world or null holder leaves nothing to strip.
    node* h = holder_of(g);
    if (h == nullptr) return;
    switch (type_of(h)) {
    case FACE_nt:
        for (FACE_s* f : faces_of_ring(reinterpret_cast<FACE_s*>(h), "MOD_delete_geometry")) clear_face_surface(f, log);
        break;
    case EDGE_nt:
        for (EDGE_s* e : edges_of_ring(reinterpret_cast<EDGE_s*>(h), "MOD_delete_geometry")) clear_edge_curve(e, log);
        break;
    case HALFEDGE_nt: {
        auto* fin = reinterpret_cast<HALFEDGE_s*>(h);
        logged(fin);
        fin->curve = nullptr;
        if (log) MOD__record_change(h, change_kind);
        break;
    }
    case VERTEX_nt:
        logged(h);
        reinterpret_cast<VERTEX_s*>(h)->point = nullptr;
        if (log) MOD__record_change(h, change_kind);
        break;
    case INSTANCE_nt:
        logged(h);
        reinterpret_cast<INSTANCE_s*>(h)->transform = nullptr;
        if (log) MOD__record_change(h, change_kind);
        break;
    default: break;
    }
}

// Unhooks g from its holder: off the holder's chain, users cleared, links
// and owner cleared.
void unhook_geometry(node* g, node* holder, bool log)
{
    if (holder == nullptr) return;
    const int ht = type_of(holder);
    // Geometry held by a world belongs to a partition rather than to a part, so the partition
    // takes it out and no topology has to be cleared.
    if (ht == WORLD_nt) {
        MOD_detach_from_partition(g);
        return;
    }
    node** head = nullptr;
    node* chain_holder = holder;
    if (MOD_is_part(holder)) {
        // A body has two sets of chains. Geometry found among the part's own goes on the
        // construction chain, anything else on the boundary chain; an assembly has only
        // construction chains. A wrong head would leave the chain pointing at a freed node when g
        // is first in it.
        head = MOD_part_has_geometry(holder, g) || ht != BODY_nt ? construction_head(holder, g)
                                                                  : boundary_head(reinterpret_cast<BODY_s*>(holder), g);
        record(holder, log);
    } else if (ht == INSTANCE_nt) {
        // A transform sits in no chain of its assembly, so clearing the instance's field and the
        // owner is enough, and the unlinking below is skipped.
        strip_topological_users(g, log);
        record(as_node(reinterpret_cast<INSTANCE_s*>(holder)->assembly), log);
        logged(g);
        owner_of(g) = nullptr;
        return;
    } else {
        // Geometry owned by a face, edge, fin or vertex is still linked in the boundary chain of
        // the body, so the body, not the owner, supplies the chain head.
        BODY_s* body = MOD_body_of_topol(holder);
        if (body != nullptr) {
            chain_holder = as_node(body);
            head = boundary_head(body, g);
        }
        // Has to precede the clearing of the owner below, which is the only way from g to its
        // users.
        strip_topological_users(g, log);
        record(chain_holder, log);
    }
    unlink_geometry(chain_holder, head, g);
    logged(g);
    owner_of(g) = nullptr;
}

void delete_node(node* g, bool unhook, bool log)
{
    // The deletion is recorded while the node is still whole and linked, before unhooking clears
    // its owner. With unhook false, the caller answers for the chain links and users of g.
    MOD_delete_logger(g);
    if (unhook) unhook_geometry(g, holder_of(g), log);
    GDS_delete_node(g);
}

// Step 1a: every dependent lists g in its ring, recursively through unheld
// dependents that have no ring.
void ensure_rings(node* g, dependent_path& path)
{
    // The path holds the nodes from the start down to g, so a dependent that leads back to one of
    // them raises the corrupt-file failure instead of recursing forever.
    path.enter(g, "MOD_delete_geometry");
    for_each_dependent(g, [&](node* d) {
        const int dt = type_of(d);
        if (!is_curve(dt) && !is_surface(dt)) return;
        // Read before the attach below, which itself gives d a ring. Asked afterwards, the answer
        // would always be yes and the recursion would never go down.
        const bool had_ring = ring_of(d) != nullptr;
        bool listed = false;
        for_each_ring_owner(d, "MOD_delete_geometry", [&](node* o) { listed = listed || o == g; });
        // Attaches only when g is missing from the ring, so that g is not listed twice and one
        // detach later removes it completely.
        if (!listed) MOD_attach_geometric_owner(d, g);
        if (!had_ring && holder_of(d) == nullptr) ensure_rings(d, path);
    });
    path.leave();
}

// Decides what becomes of a geometry that has just lost one user. Held by a face, edge or fin it
// stays; still used by other geometry it stays, moving to the construction chain if it was on a
// body's boundary chain; otherwise it goes, after its own dependents. A base shared by two offsets
// survives the first deletion with one owner left and goes with the second.
void delete_geometry_tree(node* d, bool unhook, bool log, dependent_path& path)
{
    node* h = holder_of(d);
    const int ht = h != nullptr ? type_of(h) : 0;
    if (ht == FACE_nt || ht == EDGE_nt || ht == HALFEDGE_nt) return;
    if (GDS_count_owners(d) > 0) {
        if (ht == BODY_nt && !MOD_part_has_geometry(h, d))
            MOD_move_to_construction_chain(d, type_of(d), reinterpret_cast<BODY_s*>(h));
        return;
    }
    path.enter(d, "MOD_delete_geometry");
    for_each_dependent(d, [&](node* e) {
        // e must lose d from its ring before the recursive call; otherwise its owner count would
        // still include d and e would be kept although nothing else uses it.
        MOD_detach_geometric_owner(e, d);
        delete_geometry_tree(e, unhook, log, path);
    });
    path.leave();
    // d goes last, because the walk over its dependents reads d.
    delete_node(d, unhook, log);
}

// Deletes a geometry nothing uses with its unused dependents.
void delete_unused(node* g, bool log)
{
    const int t = type_of(g);
    // Geometry without a holder may have dependents that do not list it. The rings are completed
    // first, so that the owner counts tested in delete_geometry_tree reflect the real users.
    if (holder_of(g) == nullptr && (is_curve(t) || is_surface(t))) {
        dependent_path path;
        ensure_rings(g, path);
    }
    // A fresh path is used, since the one for ensure_rings tracked a separate walk.
    dependent_path path;
    path.enter(g, "MOD_delete_geometry");
    for_each_dependent(g, [&](node* d) {
        MOD_detach_geometric_owner(d, g);
        delete_geometry_tree(d, true, log, path);
    });
    path.leave();
    delete_node(g, true, log);
}

// ---------------------------------------------------------------------------
// Unused geometry of a received body
// ---------------------------------------------------------------------------

bool is_geometry_node(node* d)
{
    const int t = type_of(d);
    return is_curve(t) || is_surface(t) || t == POINT_nt || t == TRANSFORM_nt;
}

// Geometry that the body's faces, edges or halfedges use: whatever its
// owner field says, it is not unused (a received file may name the body as
// the owner of a surface a face still uses).
// The geometry a body's topology names: gathered first, then asked about,
// so a sorted list serves (sorted on the first question after an insert).
class used_geometry {
public:
    // Takes duplicates without checking; they are removed at the next count. Adding is cheap, but
    // alternating insert and count would sort each time.
    void insert(const node* g)
    {
        members_.push_back(g);
        sorted_ = false;
    }
    // Adds every dependent of the members, and theirs, each once.
    void add_dependents()
    {
        // The walk runs over a separate set and stack because insert grows members_, which would
        // invalidate iterators into it.
        std::unordered_set<const node*> met(members_.begin(), members_.end());
        std::vector<const node*> pending(met.begin(), met.end());
        while (!pending.empty()) {
            node* g = const_cast<node*>(pending.back());
            pending.pop_back();
            for_each_dependent(g, [&](node* d) {
                // Putting d in the set before it is pushed means a dependent shared by several
                // members is expanded once, and geometry that depends on itself in a circle still
                // ends the loop.
                if (is_geometry_node(d) && met.insert(d).second) {
                    insert(d);
                    pending.push_back(d);
                }
            });
        }
    }
    // Answers 1 or 0, never the number of inserts: a node inserted three times still counts 1. The
    // sort and the removal of duplicates happen here, on the first question after an insert, which
    // is why the members are mutable.
    std::size_t count(const node* g) const
    {
        if (!sorted_) {
            std::sort(members_.begin(), members_.end());
            members_.erase(std::unique(members_.begin(), members_.end()), members_.end());
            sorted_ = true;
        }
        return std::binary_search(members_.begin(), members_.end(), g) ? 1 : 0;
    }

private:
    mutable std::vector<const node*> members_;
    // Starts true because an empty list is already in order.
    mutable bool sorted_ = true;
};

// Deletes d and its unused dependents on behalf of a caller that is walking the same chain. result
// is that caller's next node, and it is moved on whenever the node it names is about to leave the
// chain. Geometry not held directly by a body, or found in the used set, is left alone.
void delete_dependent_find_next(node*& result, node* d, BODY_s* body, dependent_path& path,
                                const used_geometry* used = nullptr)
{
    node* b = as_node(body);
    if (holder_of(d) == nullptr || type_of(holder_of(d)) != BODY_nt) return;
    if (used != nullptr && used->count(d) != 0) return;
    if (GDS_count_owners(d) > 0) {
        if (!MOD_part_has_geometry(holder_of(d), d)) {
            // The walk must not follow d onto the construction chain.
            if (result == d) result = next_of(d);
            MOD_move_to_construction_chain(d, type_of(d), reinterpret_cast<BODY_s*>(holder_of(d)));
        }
        return;
    }
    path.enter(d, "MOD__delete_unused_geom");
    for_each_dependent(d, [&](node* e) {
        MOD_detach_geometric_owner(e, d);
        delete_dependent_find_next(result, e, body, path, used);
    });
    path.leave();
    // Tested after the recursion, because deleting a dependent may itself have moved result onto
    // d. In a chain g, e, d where d depends on e, result starts at e, moves to d when e goes, and
    // must then move past d.
    if (result == d) result = next_of(d);
    (void)b;
    delete_node(d, true, true);
}

// Returns the node to visit next whether g was kept or deleted. g is kept when it is held by
// something other than a body, still used by other geometry, or in the used set.
node* delete_and_get_next_geom(node* g, BODY_s* body, const used_geometry& used)
{
    // Taken before anything is freed, then passed by reference so that deleting a dependent
    // further along the chain can correct it.
    node* result = next_of(g);
    node* h = holder_of(g);
    if (h == nullptr || type_of(h) != BODY_nt || GDS_count_owners(g) > 0 || used.count(g) != 0) return result;
    dependent_path path;
    path.enter(g, "MOD__delete_unused_geom");
    for_each_dependent(g, [&](node* d) {
        if (!is_geometry_node(d)) {
            ERR_report(module_name, file_label, "MOD__delete_unused_geom", ERR_warning, 0,
                       "Dependent $=node not geometry - not being deleted.", static_cast<void*>(d));
            return;
        }
        MOD_detach_geometric_owner(d, g);
        delete_dependent_find_next(result, d, body, path, &used);
    });
    path.leave();
    delete_node(g, true, true);
    return result;
}

// A received boundary surface chain whose last member leads back to its
// first is cut there, so that the chain ends at that member; a chain that
// loops anywhere else is corrupt.
void cut_ring_back_to_head(node* head, const char* routine, const char* what)
{
    node* slow = head;
    long steps = 0;
    for (node* n = head; n != nullptr;) {
        node* after = next_of(n);
        // This test must come before the one against slow: slow starts at the head, so a short
        // ring back to the head would otherwise be reported as corrupt. A single node linked to
        // itself is cut here on the first step.
        if (after == head) {
            logged(n);
            next_of(n) = nullptr;
            // The head's back link is cleared only when it names the node just cut off, so that
            // both directions agree on the chain's ends.
            if (previous_of(head) == n) {
                logged(head);
                previous_of(head) = nullptr;
            }
            return;
        }
        if (after == slow) MOD__report_cycle(routine, what);
        if ((++steps & 1) == 0) slow = next_of(slow);
        n = after;
    }
}

void walk_and_delete(BODY_s* body, node*& head, const char* what, const used_geometry& used)
{
    // The loop below frees nodes, so it cannot detect a cycle as it goes; the chain is proved to
    // end before the first deletion.
    check_chain(head, next_geometry, "MOD__delete_unused_geom", what);
    for (node* g = head; g != nullptr;) g = delete_and_get_next_geom(g, body, used);
}

// ---------------------------------------------------------------------------
// Parts
// ---------------------------------------------------------------------------

LIST_s*& list_chain_of(node* part)
{
    // Returns a reference so the caller can clear the head in place. Any part that is not a body
    // is read as an assembly, so nothing else may be passed.
    return type_of(part) == BODY_nt ? reinterpret_cast<BODY_s*>(part)->list : reinterpret_cast<ASSEMBLY_s*>(part)->list;
}

void free_part_lists(node* part)
{
    LIST_s*& head = list_chain_of(part);
    check_chain(as_node(head), [](node* l) { return as_node(reinterpret_cast<LIST_s*>(l)->next); },
                "MOD_delete_part_lists", "list chain loops");
    for (LIST_s* l = head; l != nullptr;) {
        // Read before LIS_free, since l is gone afterwards. The head is cleared once the whole
        // chain is freed.
        LIST_s* next = l->next;
        LIS_free(l);
        l = next;
    }
    logged(part);
    head = nullptr;
}

// Deletes every geometry of a chain, clearing its users; the head cleared.
void delete_chain(node* part, node*& head, const char* routine)
{
    // Deletes the whole chain whatever still uses its members, so it is meant for emptying a part.
    // Single nodes are not unlinked, because no neighbour survives to be read through a stale
    // link.
    check_chain(head, next_geometry, routine, "geometry chain loops");
    // All members leave the rings of their dependents before any is freed. A dependent may sit
    // earlier in the same chain, and detaching from it during the second loop would touch a freed
    // node.
    for (node* g = head; g != nullptr; g = next_of(g))
        for_each_dependent(g, [&](node* d) { MOD_detach_geometric_owner(d, g); });
    for (node* g = head; g != nullptr;) {
        node* next = next_of(g);
        // Topology that still names g must lose it here, or later steps such as
        // release_remaining_geometry would follow a pointer to freed memory.
        strip_topological_users(g, false);
        MOD_delete_logger(g);
        GDS_delete_node(g);
        g = next;
    }
    logged(part);
    head = nullptr;
}

void delete_construction(node* part)
{
    if (type_of(part) == BODY_nt) {
        auto* b = reinterpret_cast<BODY_s*>(part);
        delete_chain(part, b->surface, "MOD_delete_part");
        delete_chain(part, b->curve, "MOD_delete_part");
        delete_chain(part, reinterpret_cast<node*&>(b->point), "MOD_delete_part");
    } else {
        auto* a = reinterpret_cast<ASSEMBLY_s*>(part);
        delete_chain(part, a->surface, "MOD_delete_part");
        delete_chain(part, a->curve, "MOD_delete_part");
        delete_chain(part, reinterpret_cast<node*&>(a->point), "MOD_delete_part");
    }
}

// Handles geometry that topology still names after the body's chains have been deleted, for
// instance a curve that was on no chain. It reads the vertices, edges, fins and faces, so it must
// run before the topology is deleted.
void release_remaining_geometry(BODY_s* body)
{
    for (VERTEX_s* v = body->vertex; v != nullptr; v = v->next)
        if (v->point != nullptr) MOD_release_geometry(as_node(v), false);
    for (EDGE_s* e = body->edge; e != nullptr; e = e->next) {
        if (e->curve != nullptr) MOD_release_geometry(as_node(e), false);
        HALFEDGE_s* first = e->halfedge;
        HALFEDGE_s* fin = first;
        // The fins of an edge form a ring through other. The walk ends at a null link, back at the
        // first fin, or after 1024 steps, so a ring that never closes cannot hang it.
        for (int k = 0; fin != nullptr && k < 1024; ++k) {
            if (fin->curve != nullptr) MOD_release_geometry(as_node(fin), false);
            fin = fin->other;
            if (fin == first) break;
        }
    }
    for (REGION_s* r = body->region; r != nullptr; r = r->next)
        for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
            for (FACE_s* f = s->face; f != nullptr; f = f->next)
                if (f->surface != nullptr) MOD_release_geometry(as_node(f), false);
}

// Empties a part but keeps its node: lists, then construction geometry, then for a body the
// boundary chains, leftover geometry and topology. The topology goes last because the steps before
// it still clear fields in faces, edges and vertices.
void delete_contents(node* part)
{
    free_part_lists(part);
    delete_construction(part);
    if (type_of(part) == BODY_nt) {
        auto* b = reinterpret_cast<BODY_s*>(part);
        delete_chain(part, b->boundary_surface, "MOD_delete_part");
        delete_chain(part, b->boundary_curve, "MOD_delete_part");
        delete_chain(part, reinterpret_cast<node*&>(b->boundary_point), "MOD_delete_part");
        release_remaining_geometry(b);
        EUL_delete_body_topology(b);
    } else {
        // The loop relies on MOD_delete_instance moving sub_instance on to the next instance each
        // time the first one goes, which requires each instance to name this assembly.
        auto* a = reinterpret_cast<ASSEMBLY_s*>(part);
        while (a->sub_instance != nullptr) MOD_delete_instance(a->sub_instance);
    }
}

int collect_part(node* n, void* data)
{
    // Only gathers the part. Deleting it here would pull it away from the walk that is visiting
    // it.
    LIS_append_pointer(static_cast<LIST_s*>(data), n);
    return 0;
}

}  // namespace

void MOD__report_cycle(const char* routine, const char* what)
{
    // ERR_exception is expected to leave this function without returning. Callers depend on that,
    // since none of them tests for a cycle again after the call.
    ERR_report(module_name, file_label, routine, ERR_exception, DS_code_corrupt, "corrupt file: $s", what);
    __builtin_unreachable();
}

// Returns 1 when the geometry was deleted and 2 when other geometry still needs it. For example, a
// plane on a face that is also the base of an offset surface leaves the face, moves to the body's
// construction chain, and gives 2.
int MOD_delete_geometry(node* geometry, bool log)
{
    const int t = type_of(geometry);
    // Points and transforms go without a look at the owner count; for curves and surfaces the
    // count decides.
    if (t == POINT_nt || t == TRANSFORM_nt || GDS_count_owners(geometry) == 0) {
        delete_unused(geometry, log);
        return 1;
    }
    node* h = holder_of(geometry);
    const int ht = h != nullptr ? type_of(h) : 0;
    if (ht == FACE_nt || ht == EDGE_nt || ht == HALFEDGE_nt) {
        // The body is found through the topology that holds the geometry, and that link is lost
        // once the owner is rewritten below.
        BODY_s* body = MOD_body_of_topol(h);
        strip_topological_users(geometry, log);
        logged(geometry);
        // The owner becomes the body, because the face, edge or fin it named no longer uses the
        // geometry. With no body found, the owner ends up null and the geometry joins no chain.
        owner_of(geometry) = as_node(body);
        if (body != nullptr) MOD_move_to_construction_chain(geometry, t, body);
    }
    return 2;
}

// Makes an entity give up its geometry. The last user hands it to MOD_delete_geometry, whose
// result is returned; a face or edge that shares it only leaves the ring, and the geometry stays
// with the others. Types not handled here, instances included, give 1 and are unchanged.
int MOD_release_geometry(node* entity, bool log)
{
    switch (type_of(entity)) {
    case FACE_nt: {
        auto* face = reinterpret_cast<FACE_s*>(entity);
        // A face linked to itself is a ring of one, so both links are read as null and the face
        // counts as the only user.
        FACE_s* next = face->next_on_surface == face ? nullptr : face->next_on_surface;
        FACE_s* previous = face->previous_on_surface == face ? nullptr : face->previous_on_surface;
        if (next == nullptr && previous == nullptr) {
            if (face->next_on_surface != nullptr || face->previous_on_surface != nullptr) {
                logged(face);
                face->next_on_surface = nullptr;
                face->previous_on_surface = nullptr;
            }
            // The face's surface field is cleared inside MOD_delete_geometry, which reaches the
            // face through the surface's owner.
            return face->surface != nullptr ? MOD_delete_geometry(face->surface, log) : 1;
        }
        node* surface = face->surface;
        // The owner must name a face still in the ring, since strip_topological_users finds the
        // other users by starting there. It passes to the next face or, when that link is null, to
        // the previous one.
        if (holder_of(surface) == entity) {
            logged(surface);
            owner_of(surface) = as_node(next != nullptr ? next : previous);
        }
        // Both being null was handled above, so equal links name one real face. In a ring of A and
        // B, releasing A sees B on both sides and leaves B with null links. With A, B and C,
        // releasing B links A and C to each other instead.
        if (next == previous) {
            // One face remains: its ring is dissolved.
            logged(next);
            next->next_on_surface = nullptr;
            next->previous_on_surface = nullptr;
        } else {
            // A walk that trusts both links stops at a null one.
            if (next != nullptr) {
                logged(next);
                next->previous_on_surface = previous;
            }
            if (previous != nullptr) {
                logged(previous);
                previous->next_on_surface = next;
            }
        }
        logged(face);
        face->next_on_surface = nullptr;
        face->previous_on_surface = nullptr;
        face->surface = nullptr;
        if (log) {
            // Recorded after the links are settled. The shells are still in place, so the face's
            // body can be found from it.
            record_face(face, log);
            record(as_node(MOD_body_of_topol(entity)), log);
        }
        return 1;
    }
    case EDGE_nt: {
        auto* edge = reinterpret_cast<EDGE_s*>(entity);
        // Follows the same steps as the face case, on the curve ring: a self link means alone,
        // ownership passes to a neighbour, and a ring of two is dissolved.
        EDGE_s* next = edge->next_on_curve == edge ? nullptr : edge->next_on_curve;
        EDGE_s* previous = edge->previous_on_curve == edge ? nullptr : edge->previous_on_curve;
        if (next == nullptr && previous == nullptr) {
            if (edge->next_on_curve != nullptr || edge->previous_on_curve != nullptr) {
                logged(edge);
                edge->next_on_curve = nullptr;
                edge->previous_on_curve = nullptr;
            }
            return edge->curve != nullptr ? MOD_delete_geometry(edge->curve, log) : 1;
        }
        node* curve = edge->curve;
        if (holder_of(curve) == entity) {
            logged(curve);
            owner_of(curve) = as_node(next != nullptr ? next : previous);
        }
        if (next == previous) {
            logged(next);
            next->next_on_curve = nullptr;
            next->previous_on_curve = nullptr;
        } else {
            // A walk that trusts both links stops at a null one.
            if (next != nullptr) {
                logged(next);
                next->previous_on_curve = previous;
            }
            if (previous != nullptr) {
                logged(previous);
                previous->next_on_curve = next;
            }
        }
        logged(edge);
        edge->next_on_curve = nullptr;
        edge->previous_on_curve = nullptr;
        edge->curve = nullptr;
        if (log) MOD__record_change(entity, change_kind);
        return 1;
    }
    case HALFEDGE_nt: {
        // A fin's own curve is not shared through a ring, so there is no neighbour to pass it to.
        // A vertex's point below is treated the same way.
        node* curve = reinterpret_cast<HALFEDGE_s*>(entity)->curve;
        return curve != nullptr ? MOD_delete_geometry(curve, log) : 1;
    }
    case VERTEX_nt: {
        auto* point = reinterpret_cast<VERTEX_s*>(entity)->point;
        return point != nullptr ? MOD_delete_geometry(as_node(point), log) : 1;
    }
    default: return 1;
    }
}

// Deletes one geometry but keeps its dependents, which only lose it from their rings;
// delete_unused would delete those left without a user. Returns 3, with nothing changed, when
// other geometry still uses a curve or surface, and 1 after deletion.
int MOD_delete_unowned_geom(node* geometry)
{
    const int t = type_of(geometry);
    if ((is_curve(t) || is_surface(t)) && GDS_count_owners(geometry) > 0) return 3;
    if (holder_of(geometry) == nullptr && (is_curve(t) || is_surface(t))) {
        dependent_path path;
        ensure_rings(geometry, path);
    }
    for_each_dependent(geometry, [&](node* d) { MOD_detach_geometric_owner(d, geometry); });
    delete_node(geometry, true, true);
    return 1;
}

// Sweeps a body's boundary surfaces and curves for ones nothing needs. Everything in use is
// gathered first, with missing owners mended on the way; then the set is widened to dependents,
// and the sweep starts only after that. Deleting earlier could free geometry that an entity not
// yet visited still names.
void MOD__delete_unused_geom(BODY_s* body)
{
    const char* routine = "MOD__delete_unused_geom";
    // Every surface, curve and point that a face, edge, fin or vertex of the
    // body names is used, whichever chain reaches that entity: a face only on
    // a front-face chain, a fin's own curve, an edge met only through a fin.
    used_geometry used;
    const auto use_point = [&](VERTEX_s* v) {
        if (v != nullptr && v->point != nullptr) used.insert(as_node(v->point));
    };
    auto mend_edge = [&](node* e) {
        auto* edge = reinterpret_cast<EDGE_s*>(e);
        if (HALFEDGE_s* first = edge->halfedge; first != nullptr) {
            // The watch stops a fin ring that loops without coming back to its first fin, so a
            // damaged ring ends the walk instead of hanging it.
            UTL_loop_watch<HALFEDGE_s> watch(first);
            HALFEDGE_s* h = first;
            do {
                if (h->curve != nullptr) used.insert(h->curve);
                use_point(h->vertex);
                h = h->other;
            } while (h != nullptr && h != first && !watch.meets(h));
        }
        if (edge->curve != nullptr) used.insert(edge->curve);
        // Only a missing owner is mended; an existing one is kept even if it names another edge.
        // For a curve shared by several edges, the first edge met becomes the owner, and the rest
        // find it set.
        if (edge->curve == nullptr || holder_of(edge->curve) != nullptr) return;
        ERR_report(module_name, file_label, routine, ERR_warning, 0, "$=node has curve $node with null owner - mending!",
                   static_cast<void*>(edge), static_cast<void*>(edge->curve));
        logged(edge->curve);
        owner_of(edge->curve) = e;
    };
    auto use_fins_of_loop = [&](node* l) {
        HALFEDGE_s* first = reinterpret_cast<LOOP_s*>(l)->halfedge;
        if (first == nullptr) return;
        UTL_loop_watch<HALFEDGE_s> watch(first);
        HALFEDGE_s* h = first;
        do {
            if (h->curve != nullptr) used.insert(h->curve);
            use_point(h->vertex);
            // Picks up the curve of an edge that is reachable only through this fin and stands on
            // none of the edge chains walked here.
            if (h->edge != nullptr && h->edge->curve != nullptr) used.insert(h->edge->curve);
            h = h->forward;
        } while (h != nullptr && h != first && !watch.meets(h));
    };
    auto mend_face = [&](node* f) {
        auto* face = reinterpret_cast<FACE_s*>(f);
        walk_chain(as_node(face->loop), [](node* l) { return as_node(reinterpret_cast<LOOP_s*>(l)->next); }, routine,
                   "loop chain loops", use_fins_of_loop);
        // A face may be met on both the back and the front chain. The second visit adds a
        // duplicate, which the used set tolerates, and finds the owner already set, so the warning
        // is not repeated.
        if (face->surface != nullptr) used.insert(face->surface);
        if (face->surface == nullptr || holder_of(face->surface) != nullptr) return;
        ERR_report(module_name, file_label, routine, ERR_warning, 0, "$=node has surface $node with null owner - mending!",
                   static_cast<void*>(face), static_cast<void*>(face->surface));
        logged(face->surface);
        owner_of(face->surface) = f;
    };
    auto use_vertex = [&](node* v) { use_point(reinterpret_cast<VERTEX_s*>(v)); };
    auto next_edge = [](node* e) { return as_node(reinterpret_cast<EDGE_s*>(e)->next); };
    auto next_vertex = [](node* v) { return as_node(reinterpret_cast<VERTEX_s*>(v)->next); };
    walk_chain(as_node(body->edge), next_edge, routine, "edge chain loops", mend_edge);
    walk_chain(as_node(body->vertex), next_vertex, routine, "vertex chain loops", use_vertex);
    // Every shell of the body, regions and shells in chain order; their
    // edges are mended before any face, as the body's own edges are.
    const auto for_each_shell = [&](auto&& fn) {
        walk_chain(as_node(body->region), [](node* r) { return as_node(reinterpret_cast<REGION_s*>(r)->next); },
                   routine, "region chain loops", [&](node* r) {
                       walk_chain(as_node(reinterpret_cast<REGION_s*>(r)->shell),
                                  [](node* s) { return as_node(reinterpret_cast<SHELL_s*>(s)->next); }, routine,
                                  "shell chain loops", [&](node* sh) { fn(reinterpret_cast<SHELL_s*>(sh)); });
                   });
    };
    for_each_shell([&](SHELL_s* s) {
        walk_chain(as_node(s->edge), next_edge, routine, "edge chain loops", mend_edge);
        walk_chain(as_node(s->vertex), next_vertex, routine, "vertex chain loops", use_vertex);
    });
    for_each_shell([&](SHELL_s* s) {
        walk_chain(as_node(s->face), [](node* f) { return as_node(reinterpret_cast<FACE_s*>(f)->next); }, routine,
                   "face chain loops", mend_face);
        walk_chain(as_node(s->front_face), [](node* f) { return as_node(reinterpret_cast<FACE_s*>(f)->next_front); },
                   routine, "front face chain loops", mend_face);
    });
    // Must come before the walk over the boundary chains below, which would report a link back to
    // the head as corrupt. Boundary curves get no such repair, so a curve chain leading back to
    // its head raises the failure.
    cut_ring_back_to_head(body->boundary_surface, routine, "boundary surface chain loops");
    // What the construction chains hold stays too; and whatever used
    // geometry depends on (an offset's base, a swept section, a spun
    // profile, a trimmed curve's basis, down every level) is used with it,
    // whether or not the file gave it the ring that says so.
    for (node* first : {body->surface, body->curve, as_node(body->point)})
        walk_chain(first, next_geometry, routine, "construction chain loops", [&](node* g) { used.insert(g); });
    // So does what the sweep below keeps whatever uses it, held by no owner
    // or by a face or edge that does not name it: a spun profile or swept
    // section of such a surface would be freed under it.
    for (node* first : {body->boundary_surface, body->boundary_curve})
        walk_chain(first, next_geometry, routine, "boundary chain loops", [&](node* g) {
            node* h = holder_of(g);
            if (h == nullptr || type_of(h) != BODY_nt) used.insert(g);
        });
    // Runs after the last insert, because only geometry already in the set is expanded; anything
    // added later would leave its dependents open to deletion.
    used.add_dependents();
    // Surfaces are swept before curves. Deleting a surface can already take curves with it, and
    // the curve sweep then starts from the head as it stands afterwards.
    walk_and_delete(body, body->boundary_surface, "boundary surface chain loops", used);
    walk_and_delete(body, body->boundary_curve, "boundary curve chain loops", used);
}

// Deletes the geometry without asking whether anything uses it, so the caller must have settled
// that. The returned node is the next survivor in the chain: if a dependent that was next in line
// is deleted as well, the result moves past it.
node* MOD_delete_geom_and_get_next(node* geometry)
{
    node* result = next_of(geometry);
    BODY_s* body = nullptr;
    if (node* h = holder_of(geometry); h != nullptr && type_of(h) == BODY_nt) body = reinterpret_cast<BODY_s*>(h);
    dependent_path path;
    path.enter(geometry, "MOD_delete_geom_and_get_next");
    for_each_dependent(geometry, [&](node* d) {
        MOD_detach_geometric_owner(d, geometry);
        delete_dependent_find_next(result, d, body, path);
    });
    path.leave();
    delete_node(geometry, true, true);
    return result;
}

// A shell with its own vertex is deleted through that vertex, any other through its faces and
// edges. They are listed first because deleting entities changes the chains being read. An empty
// shell hands over an empty list.
int MOD_delete_shell(SHELL_s* shell)
{
    LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
    if (shell->vertex != nullptr) {
        LIS_append_pointer(list, shell->vertex);
    } else {
        for (FACE_s* f = shell->face; f != nullptr; f = f->next) LIS_append_pointer(list, f);
        for (EDGE_s* e = shell->edge; e != nullptr; e = e->next) LIS_append_pointer(list, e);
    }
    EUL_g_delete_entities(list, 1, 1);
    LIS_free(list);
    return 0;
}

// Returns 1 and deletes nothing while an instance still refers to the body, since the instance
// would be left with a dangling part pointer. MOD_delete_part makes no such test, so its callers
// must.
int MOD_delete_body(BODY_s* body)
{
    if (body->ref_instance != nullptr) return 1;
    MOD_delete_part(as_node(body));
    return 0;
}

int MOD_delete_part(node* part)
{
    delete_contents(part);
    // A reference into the part, so the field itself can be cleared after the key is freed. It
    // must not be used once the part is freed below.
    KEY_s*& key = type_of(part) == BODY_nt ? reinterpret_cast<BODY_s*>(part)->key : reinterpret_cast<ASSEMBLY_s*>(part)->key;
    if (key != nullptr) {
        DS_free(key);
        logged(part);
        key = nullptr;
    }
    // The part leaves its partition and is recorded while its memory is still valid; the node
    // itself goes last.
    MOD_detach_from_partition(part);
    MOD_delete_logger(part);
    DS_free(part);
    return 0;
}

// An instance sits in two doubly linked chains, one of its assembly's instances and one of all
// instances of the same part. It must leave both before it is freed. When the first of I1, I2, I3
// goes, I2 gets a null back link and sub_instance becomes I2.
void MOD_delete_instance(INSTANCE_s* instance)
{
    ASSEMBLY_s* assembly = instance->assembly;
    if (assembly != nullptr) MOD_change_logger(as_node(assembly), change_kind);
    if (instance->next_in_part != nullptr) {
        logged(instance->next_in_part);
        instance->next_in_part->prev_in_part = instance->prev_in_part;
    }
    if (instance->prev_in_part != nullptr) {
        logged(instance->prev_in_part);
        instance->prev_in_part->next_in_part = instance->next_in_part;
    } else if (assembly != nullptr && assembly->sub_instance == instance) {
        logged(assembly);
        assembly->sub_instance = instance->next_in_part;
    }
    node* part = instance->part;
    if (instance->next_of_part != nullptr) {
        logged(instance->next_of_part);
        instance->next_of_part->prev_of_part = instance->prev_of_part;
    }
    if (instance->prev_of_part != nullptr) {
        logged(instance->prev_of_part);
        instance->prev_of_part->next_of_part = instance->next_of_part;
    } else if (part != nullptr) {
        // Bodies and assemblies both can be instanced and keep the head in different structs. When
        // the last instance goes, the head becomes null, which is what lets MOD_delete_body
        // proceed.
        INSTANCE_s*& first = type_of(part) == BODY_nt ? reinterpret_cast<BODY_s*>(part)->ref_instance
                                                      : reinterpret_cast<ASSEMBLY_s*>(part)->ref_instance;
        if (first == instance) {
            logged(part);
            first = instance->next_of_part;
        }
    }
    // Done while the instance still exists, since unhooking the transform writes to the instance
    // that owns it.
    if (instance->transform != nullptr) MOD_delete_geometry(as_node(instance->transform), true);
    MOD_delete_logger(as_node(instance));
    DS_free(instance);
}

// Empties a part but keeps its node, which stays with the unloaded state and a node id count of
// zero. For an assembly, the parts gathered from its instances are deleted as well.
void MOD_unload_part(node* part)
{
    const bool assembly = type_of(part) == ASSEMBLY_nt;
    LIST_s* collected = nullptr;
    if (assembly) {
        collected = LIS_create(LIS_pointer_type, LIS_temporary);
        // The parts are collected now because the instances that lead to them are deleted with the
        // contents.
        MOD_apply_to_new_instanced_parts(part, 0, collect_part, collected);
    }
    auto set_state = [&](int state) {
        logged(part);
        if (assembly)
            reinterpret_cast<ASSEMBLY_s*>(part)->state = static_cast<unsigned char>(state);
        else
            reinterpret_cast<BODY_s*>(part)->state = static_cast<unsigned char>(state);
    };
    set_state(MOD_part_modified);
    delete_contents(part);
    MOD_delete_features_of_owner(part);
    ASS_delete_attribs_of_owner(part);
    // Set only after contents, features and attributes are gone, so a part marked unloaded has
    // none of them left.
    set_state(MOD_part_unloaded);
    logged(part);
    if (assembly)
        reinterpret_cast<ASSEMBLY_s*>(part)->highest_node_id = 0;
    else
        reinterpret_cast<BODY_s*>(part)->highest_node_id = 0;
    if (collected != nullptr) {
        // Deleted after the assembly's instances, because MOD_delete_instance still updates the
        // instance chain of the part it refers to. List positions start at 1.
        for (int i = 1; i <= collected->list_length; ++i) MOD_delete_part(LIS_pointer_at(collected, i));
        LIS_free(collected);
    }
}

void MOD_delete_construction_geometry(node* part)
{
    delete_construction(part);
    // One change record for the whole part is enough, as the chains are deleted without recording
    // each change to their users.
    MOD_change_logger(part, change_kind);
}

void MOD_delete_part_lists(node* part)
{
    free_part_lists(part);
    MOD_change_logger(part, change_kind);
}

void MOD_delete_partition_geometry()
{
    UNIVERSE_s* u = DS_universe();
    if (u == nullptr || u->first_partition == nullptr) return;
    // Starts at the second partition, so the geometry of the first is left untouched. Partitions
    // whose data is absent or not a world are skipped.
    for (PARTITION_s* p = u->first_partition->next; p != nullptr; p = p->next) {
        node* md = p->model_data;
        if (md == nullptr || type_of(md) != WORLD_nt) continue;
        auto* w = reinterpret_cast<WORLD_s*>(md);
        // Points and transforms have typed heads, so they are viewed as node heads here to let one
        // loop serve all four chains.
        for (node** head : {reinterpret_cast<node**>(&w->transform), reinterpret_cast<node**>(&w->point), &w->curve,
                            &w->surface}) {
            // Checked before any node is freed, as the loop below has no guard of its own against
            // a cycle.
            check_chain(*head, next_geometry, "MOD_delete_partition_geometry", "geometry chain loops");
            for (node* g = *head; g != nullptr;) {
                // The link is read before the node is freed. Nodes are not unlinked one by one,
                // because the head is cleared once the whole chain is gone.
                node* next = next_of(g);
                for_each_dependent(g, [&](node* d) { MOD_detach_geometric_owner(d, g); });
                GDS_delete_node(g);
                g = next;
            }
            logged(md);
            *head = nullptr;
        }
    }
}
