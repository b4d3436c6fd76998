// MOD_ATTACH: attaching geometry to topology, parts, instances and
// partitions.
//
// A geometry node (curve, surface, POINT, TRANSFORM) has one holder, named
// by its `owner`: nothing, a partition's WORLD, a part (construction
// geometry), or the first face, edge, fin or vertex that took it. Invariants
// kept here:
//  - geometry held by a WORLD lies on that WORLD's chain of its kind;
//    construction geometry on its part's `surface`, `curve` or `point`
//    chain; geometry used by topology on its body's boundary chains;
//  - faces (edges) sharing a surface (curve) after the first form a ring
//    through `next_on_surface` / `previous_on_surface` (`next_on_curve` /
//    `previous_on_curve`) with the holder;
//  - a dependent of attached geometry lists that geometry in its
//    `geometric_owner` ring and is held in the same place (the body's
//    boundary chains for topology);
//  - a refused check changes nothing; every write is logged first.
// Dependent walks are bounded: a dependent that is its own ancestor is a
// corrupt model and raises the corrupt-file failure.
#include <algorithm>
#include <unordered_set>
#include <vector>

#include "kernel/data/ds_traverse.h"
#include "kernel/data/gds_copy.h"
#include "kernel/data/mod_services.h"
#include "kernel/base/err.h"
#include "kernel/model/mod.h"
#include "kernel/model/mod_geometry_chains.h"

namespace {

constexpr const char* module_name = "MOD";
constexpr const char* file_label = "MOD_ATTACH";

using namespace mod_chains;

// Names the curve and surface types that count as built on other geometry.
// has_dependent_ring_or_procedural uses the answer to start the sharing check, so a type left out
// here is checked only when some geometry already stands in its ring.
bool is_procedural(int t)
{
    switch (t) {
    case PARACURVE_nt: case PATCH_BOUND_nt: case INTERSECTION_nt: case SILHOUETTE_nt: case OFFSET_CURVE_nt:
    case OBSOLETE_SP_CURVE_nt: case PIPE_nt: case BLENDED_EDGE_nt: case BLENDED_VERTEX_nt: case BLEND_OVERLAP_nt:
    case BLEND_BOUND_nt: case OFFSET_SURF_nt: case PARASURF_nt: case SILH_SURF_nt: case SWEPT_SURF_nt:
    case SPUN_SURF_nt: case PE_SURF_nt: case PE_CURVE_nt: case TRIMMED_CURVE_nt: case SP_CURVE_nt: return true;
    default: return false;
    }
}

// Maps a caller's log_kind to the kind passed on to the change logger: 1 gives 0, 2 gives 1, and
// anything else gives 4. Zero would also give 4, so MOD_affix_geometry tests for it first and
// records nothing.
int change_kind_of(int log_kind) { return log_kind == 1 ? 0 : log_kind == 2 ? 1 : 4; }

// ---------------------------------------------------------------------------
// The batch check
// ---------------------------------------------------------------------------

bool kind_fits_entity(geometry_kind k, node* entity)
{
    const int t = type_of(entity);
    switch (k) {
    case geometry_kind::surface: return t == ASSEMBLY_nt || t == BODY_nt || t == FACE_nt || t == WORLD_nt;
    case geometry_kind::curve:
        // A fin takes its own curve only when it lies in a loop; a fin without one is refused as
        // not compatible.
        if (t == HALFEDGE_nt) return reinterpret_cast<HALFEDGE_s*>(entity)->loop != nullptr;
        return t == ASSEMBLY_nt || t == BODY_nt || t == EDGE_nt || t == WORLD_nt;
    case geometry_kind::point: return t == ASSEMBLY_nt || t == BODY_nt || t == VERTEX_nt || t == WORLD_nt;
    case geometry_kind::transform: return t == INSTANCE_nt || t == WORLD_nt;
    default: return false;
    }
}

bool has_dependent_ring_or_procedural(node* g)
{
    // A ring on a curve or surface means other geometry may already be built on it, and a
    // procedural type may bring dependents with users of their own. Geometry with neither lets
    // check_dependents skip its two walks.
    const int t = type_of(g);
    if ((is_curve(t) || is_surface(t)) && ring_of(g) != nullptr) return true;
    return is_procedural(t);
}

// Marks g and every geometry it depends on, recursively.
void mark_with_dependents(node* g, std::unordered_set<node*>& marked, dependent_path& path)
{
    // Meeting a marked node again is normal when two curves share a base surface, so the walk
    // simply stops there. Only a node still on the current path is its own ancestor, and
    // check_not_ancestor tells the two cases apart.
    if (!marked.insert(g).second) {
        path.check_not_ancestor(g, "MOD_attach_geometries");
        return;
    }
    path.enter(g, "MOD_attach_geometries");
    for_each_dependent(g, [&](node* d) { mark_with_dependents(d, marked, path); });
    path.leave();
}

// The first unmarked, held user of g (a record of its ring) whose part is
// not `part`, or null.
node* conflicting_user(node* g, const std::unordered_set<node*>& marked, node* part)
{
    node* found = nullptr;
    for_each_ring_owner(g, "MOD_attach_geometries", [&](node* user) {
        // A marked user is in the batch or is a dependent of it, so it moves together with g and
        // cannot conflict. A user with no holder belongs to no part yet and is passed over as
        // well.
        if (found != nullptr || user == nullptr || marked.count(user) != 0) return;
        if (holder_of(user) != nullptr && MOD_part_of_entity(user) != part) found = user;
    });
    return found;
}

// 4 when a user outside `part` is found on a dependent walk of g itself, 5
// when on one of its dependents, else 1.
int sharing_conflicts(node* g, const std::unordered_set<node*>& marked, node* part, dependent_path& path,
                      bool is_batch_geometry)
{
    const int t = type_of(g);
    // The same outside user gives a different code by depth: on a geometry of the batch it is
    // MOD_owned_outside, on something beneath it MOD_dependent_conflict. MOD_can_attach_geometry
    // relies on the difference.
    if ((is_curve(t) || is_surface(t)) && conflicting_user(g, marked, part) != nullptr)
        return is_batch_geometry ? MOD_owned_outside : MOD_dependent_conflict;
    path.enter(g, "MOD_attach_geometries");
    int result = MOD_done;
    for_each_dependent(g, [&](node* d) {
        // The first conflict is kept and later dependents are skipped. The recursion passes false
        // because anything below the starting geometry is a dependent, not a member of the batch.
        if (result == MOD_done) result = sharing_conflicts(d, marked, part, path, false);
    });
    path.leave();
    return result;
}

// Step 9: dependents held by a partition (when refused) and sharing.
int check_dependents(node* const* geometries, int n, node* part, bool refuse_partition_dependents)
{
    // This test looks at direct dependents only and runs before the early return below, so it
    // applies even to geometry that needs no sharing walk.
    if (refuse_partition_dependents) {
        for (int i = 0; i < n; ++i) {
            bool held_by_world = false;
            for_each_dependent(geometries[i], [&](node* d) {
                node* h = holder_of(d);
                if (h != nullptr && type_of(h) == WORLD_nt) held_by_world = true;
            });
            if (held_by_world) return MOD_dependent_conflict;
        }
    }
    // One geometry with a ring or a procedural type is enough to have the whole batch walked,
    // since the marks must cover every member before any user is judged.
    bool needs_sharing_check = false;
    for (int i = 0; i < n; ++i) needs_sharing_check = needs_sharing_check || has_dependent_ring_or_procedural(geometries[i]);
    if (!needs_sharing_check) return MOD_done;
    // Marks are gathered over the whole batch before the first conflict test. With curves C1 and
    // C2 both built on surface S, testing C1 alone would see C2 as a foreign user of S; with both
    // marked, neither counts.
    std::unordered_set<node*> marked;
    {
        dependent_path path;
        for (int i = 0; i < n; ++i) mark_with_dependents(geometries[i], marked, path);
    }
    for (int i = 0; i < n; ++i) {
        const int t = type_of(geometries[i]);
        // Points and transforms are marked with the rest but have no users to compare, so only
        // curves and surfaces start a conflict walk.
        if (!is_curve(t) && !is_surface(t)) continue;
        dependent_path path;
        const int r = sharing_conflicts(geometries[i], marked, part, path, true);
        if (r != MOD_done) return r;
    }
    return MOD_done;
}

bool entity_has_geometry(node* e)
{
    // Only topology has a single slot to find occupied. Parts and partitions keep geometry on
    // chains, so they answer false and can take any number of nodes.
    switch (type_of(e)) {
    case FACE_nt: return reinterpret_cast<FACE_s*>(e)->surface != nullptr;
    case EDGE_nt: return reinterpret_cast<EDGE_s*>(e)->curve != nullptr;
    case HALFEDGE_nt: return reinterpret_cast<HALFEDGE_s*>(e)->curve != nullptr;
    case VERTEX_nt: return reinterpret_cast<VERTEX_s*>(e)->point != nullptr;
    default: return false;
    }
}

int check_batch(int type, node* part, node* const* entities, node* const* geometries, int n)
{
    // Requires n of at least 1, because the first geometry sets the kind that the others must
    // match. Nothing is written here, so a caller can refuse a batch before any of it is attached.
    const geometry_kind k = kind_of(geometries[0]);
    for (int i = 1; i < n; ++i)
        if (kind_of(geometries[i]) != k) return MOD_not_compatible;
    for (int i = 0; i < n; ++i)
        if (!kind_fits_entity(k, entities[i])) return MOD_not_compatible;
    for (int i = 0; i < n; ++i)
        if (entity_has_geometry(entities[i])) return MOD_already_set;

    // Holders are read before anything is attached. For unheld surface S given to faces F1 and F2,
    // both entries see no holder and pass; while attaching, F1 becomes the holder and F2 then
    // joins its ring.
    node* h = holder_of(geometries[0]);
    bool mixed_holders = false;
    for (int i = 1; i < n; ++i) mixed_holders = mixed_holders || holder_of(geometries[i]) != h;
    if (mixed_holders && (type == INSTANCE_nt || type == VERTEX_nt)) return MOD_not_compatible;
    const int ht = h != nullptr ? type_of(h) : 0;

    switch (type) {
    case ASSEMBLY_nt:
    case BODY_nt:
        // A part takes only geometry that is unheld or held by a partition. Which partition it may
        // be is decided later, in attach_to_part.
        if (h == nullptr || ht == WORLD_nt) return check_dependents(geometries, n, part, false);
        return MOD_not_legal;
    case INSTANCE_nt: return h == nullptr || ht == WORLD_nt ? MOD_done : MOD_not_legal;
    case FACE_nt:
    case EDGE_nt:
    case HALFEDGE_nt: {
        if (h == nullptr || ht == WORLD_nt) return check_dependents(geometries, n, part, false);
        // The geometry is already held directly by the part that owns the topology, so it may be
        // taken into use, provided none of its direct dependents is held by a partition.
        if (h == part) return check_dependents(geometries, n, part, true);
        // From here the geometry is held by something other than a partition or this part, so
        // accepting it means sharing. A trimmed curve is not shared when either side is an edge.
        if ((ht == EDGE_nt || type == EDGE_nt) && type_of(geometries[0]) == TRIMMED_CURVE_nt) return MOD_not_legal;
        // Sharing is face with face or edge with edge. A fin never shares its curve, neither as
        // holder nor as newcomer.
        if (ht == HALFEDGE_nt || type == HALFEDGE_nt || ht != type) return MOD_not_legal;
        // Rings do not cross bodies: each entity must lie in the body of the present holder.
        BODY_s* body = MOD_body_of_topol(h);
        for (int i = 0; i < n; ++i)
            if (MOD_body_of_topol(entities[i]) != body) return MOD_not_legal;
        return MOD_done;
    }
    // A point serves one vertex at a time, so one already held by a vertex is refused.
    case VERTEX_nt: return ht == VERTEX_nt ? MOD_not_legal : MOD_done;
    case WORLD_nt: return h != nullptr ? MOD_not_legal : check_dependents(geometries, n, part, false);
    default: return MOD_not_compatible;
    }
}

// ---------------------------------------------------------------------------
// Recording changes on an entity and what encloses it
// ---------------------------------------------------------------------------

void record(node* n, int kind)
{
    // Null is accepted so that callers can pass owners, shells, regions and bodies straight from
    // the model without testing each one.
    if (n != nullptr) MOD_change_logger(n, kind);
}

void record_shell_and_region(SHELL_s* shell, int kind)
{
    if (shell == nullptr) return;
    record(as_node(shell), kind);
    record(as_node(shell->region), kind);
}

void record_face_and_shells(FACE_s* face, int kind)
{
    if (face == nullptr) return;
    record(as_node(face), kind);
    record_shell_and_region(face->front_shell, kind);
    // A face with the same shell on both sides would otherwise have that shell and its region
    // recorded twice.
    if (face->shell != face->front_shell) record_shell_and_region(face->shell, kind);
}

void record_fin_side(HALFEDGE_s* fin, int kind)
{
    if (fin == nullptr || fin->loop == nullptr) return;
    record(as_node(fin->loop), kind);
    FACE_s* face = fin->loop->face;
    if (face == nullptr) return;
    record(as_node(face), kind);
    // Only the shell on the fin's own side is recorded: the front shell for sense '+', the other
    // shell otherwise. The fin across the edge accounts for its own side.
    record_shell_and_region(fin->sense == '+' ? face->front_shell : face->shell, kind);
}

// The fins of an edge: the edge's fin and its partners, bounded.
template <class Fn>
void for_each_fin_of_edge(EDGE_s* edge, Fn&& fn)
{
    HALFEDGE_s* first = edge->halfedge;
    HALFEDGE_s* fin = first;
    // The walk ends on a null link, on return to the first fin, or after 1024 steps. The last
    // bound stops a damaged chain that loops without passing the first fin again.
    for (int steps = 0; fin != nullptr && steps < 1024; ++steps) {
        fn(fin);
        fin = fin->other;
        if (fin == first) break;
    }
}

void record_edge(EDGE_s* edge, int kind)
{
    record(as_node(edge), kind);
    // One fin in a loop is enough to treat the edge as bounding faces. Then loops, faces and
    // shells are recorded through the fins; otherwise the edge's owner leads to what encloses it.
    bool has_faces = false;
    for_each_fin_of_edge(edge, [&](HALFEDGE_s* fin) { has_faces = has_faces || fin->loop != nullptr; });
    if (has_faces) {
        for_each_fin_of_edge(edge, [&](HALFEDGE_s* fin) { record_fin_side(fin, kind); });
        record(edge->owner, kind);
        return;
    }
    node* owner = edge->owner;
    if (owner != nullptr && type_of(owner) == SHELL_nt) {
        // A wire edge owned by a shell has no face to lead to its surroundings, so shell, region
        // and body are recorded from the owner directly.
        record_shell_and_region(reinterpret_cast<SHELL_s*>(owner), kind);
        record(as_node(reinterpret_cast<SHELL_s*>(owner)->body), kind);
    } else {
        record(owner, kind);
    }
}

void record_vertex(VERTEX_s* vertex, int kind)
{
    record(as_node(vertex), kind);
    node* owner = vertex->owner;
    // A vertex without fins that a shell owns has the body recorded in place of the shell; in
    // other cases the owner itself is recorded.
    if (owner != nullptr && type_of(owner) == SHELL_nt && vertex->halfedge == nullptr)
        record(as_node(MOD_body_of_topol(owner)), kind);
    else
        record(owner, kind);
    // The fins at the vertex, bounded by a walk that stops on its return.
    HALFEDGE_s* first = vertex->halfedge;
    HALFEDGE_s* fin = first;
    for (int steps = 0; fin != nullptr && steps < 4096; ++steps) {
        // A fin without an edge still stands in a loop at this vertex, so its loop and face are
        // recorded directly.
        if (fin->edge == nullptr) {
            if (fin->loop != nullptr) {
                record(as_node(fin->loop), kind);
                record_face_and_shells(fin->loop->face, kind);
            }
        } else {
            // The edge's fins at this vertex, each with its loop, face and
            // the face's shells; a wire edge has its shell instead.
            EDGE_s* edge = fin->edge;
            record(as_node(edge), kind);
            bool wire = true;
            for_each_fin_of_edge(edge, [&](HALFEDGE_s* f) {
                if (f->loop == nullptr) return;
                // Cleared before the vertex test on purpose: an edge whose looped fins all name
                // its other vertex is still not a wire edge, and its shell must not be recorded as
                // if it were.
                wire = false;
                if (f->vertex != vertex) return;
                record(as_node(f->loop), kind);
                record_face_and_shells(f->loop->face, kind);
            });
            if (wire && edge->owner != nullptr && type_of(edge->owner) == SHELL_nt)
                record_shell_and_region(reinterpret_cast<SHELL_s*>(edge->owner), kind);
        }
        fin = fin->next_at_vx;
        // The walk around the vertex ends on return to the first fin, on a null link, or after
        // 4096 steps.
        if (fin == first) break;
    }
}

}  // namespace

// Spreads one change outward from the entity to what encloses it, so that loops, faces, shells,
// regions and bodies also show the change. It runs after the attachment or removal has succeeded.
// For a WORLD, and other types not listed, nothing is recorded.
void MOD__record_change(node* entity, int kind)
{
    switch (type_of(entity)) {
    case ASSEMBLY_nt:
    case BODY_nt: record(entity, kind); break;
    case INSTANCE_nt:
        record(entity, kind);
        record(as_node(reinterpret_cast<INSTANCE_s*>(entity)->assembly), kind);
        break;
    case FACE_nt: {
        auto* face = reinterpret_cast<FACE_s*>(entity);
        for (LOOP_s* loop = face->loop; loop != nullptr; loop = loop->next) record(as_node(loop), kind);
        record_face_and_shells(face, kind);
        record(as_node(MOD_body_of_topol(entity)), kind);
        break;
    }
    case EDGE_nt: record_edge(reinterpret_cast<EDGE_s*>(entity), kind); break;
    case HALFEDGE_nt: {
        auto* fin = reinterpret_cast<HALFEDGE_s*>(entity);
        record(as_node(fin->edge), kind);
        if (fin->loop != nullptr) {
            record(as_node(fin->loop), kind);
            record_face_and_shells(fin->loop->face, kind);
        }
        record(as_node(MOD_body_of_topol(entity)), kind);
        break;
    }
    case VERTEX_nt: record_vertex(reinterpret_cast<VERTEX_s*>(entity), kind); break;
    default: break;
    }
}

namespace {

// ---------------------------------------------------------------------------
// The core attach
// ---------------------------------------------------------------------------

// How the core attach was called.
enum class attach_call {
    for_part,         // `MOD_affix_geometry` on the part, or construction dependents
    body_adopts,      // a body adopting dependents of geometry its topology uses
    other,            // topology or a WORLD record
};

// Declared ahead because the attach functions and adopt_dependents call each other: attaching a
// node attaches its dependents through this same entry. The shared path is what ends that
// recursion on a cycle.
int core_attach(node* entity, node* g, attach_call call, dependent_path& path);

// Writes only the entity's side of the link, and a null g clears it. Callers set the geometry's
// owner themselves, since an entity that joins a ring must leave the owner naming the first
// holder.
void set_entity_geometry(node* entity, node* g)
{
    logged(entity);
    switch (type_of(entity)) {
    case FACE_nt: reinterpret_cast<FACE_s*>(entity)->surface = g; break;
    case EDGE_nt: reinterpret_cast<EDGE_s*>(entity)->curve = g; break;
    case HALFEDGE_nt: reinterpret_cast<HALFEDGE_s*>(entity)->curve = g; break;
    case VERTEX_nt: reinterpret_cast<VERTEX_s*>(entity)->point = reinterpret_cast<POINT_s*>(g); break;
    default: break;
    }
}

// Guards against listing the same user twice in a dependent's ring, which could happen when
// geometry returns to use after its dependents were already recorded.
bool ring_lists(node* dependent, node* user)
{
    bool found = false;
    for_each_ring_owner(dependent, "MOD_attach_geometry", [&](node* o) { found = found || o == user; });
    return found;
}

// Step 7: the dependents of g follow it to its new holder, attached as g
// was: those of construction geometry stay construction geometry, those of
// geometry the body's topology uses go on the body's boundary chains.
void adopt_dependents(node* g, node* new_holder, bool was_unheld, attach_call call, dependent_path& path)
{
    path.enter(g, "MOD_attach_geometry");
    const bool holder_is_body = type_of(new_holder) == BODY_nt;
    for_each_dependent(g, [&](node* d) {
        const int dt = type_of(d);
        // Decided before the attach below. Only a curve or surface gets an owner record, only when
        // g had no holder, and only if g is not in its ring yet.
        const bool owned = was_unheld && (is_curve(dt) || is_surface(dt)) && !ring_lists(d, g);
        node* dh = holder_of(d);
        // For a body, a dependent already used by a face, edge, fin or vertex stays with that user
        // and is not attached again; it can still receive its owner record below.
        if (!(holder_is_body && dh != nullptr && !MOD_is_part(dh) && type_of(dh) != WORLD_nt))
            core_attach(new_holder, d, call, path);
        // After the attach, which makes d permanent: the owner record takes
        // d's permanence and must not stay behind in temporary memory.
        if (owned) MOD_attach_geometric_owner(d, g);
    });
    path.leave();
}

void record_transfer(node* g, node* old_part)
{
    // Reads the new part from g itself, so it must run after g's owner is set. The old part has to
    // be fetched by the caller before that write.
    MOD_transfer_logger(g, old_part, MOD_part_of_entity(g));
}

// Steps 2, 5 and 8: the entity is a part.
int attach_to_part(node* part, node* g, attach_call call, dependent_path& path)
{
    node* h = holder_of(g);
    if (h != nullptr) {
        const int ht = type_of(h);
        if (MOD_is_part(h)) {
            if (type_of(g) == POINT_nt) return MOD_not_legal;
            // The geometry is already on this body as construction geometry, and topology now
            // depends on it. It moves to the boundary chain and its dependents follow in the same
            // way; a repeated call finds it moved and changes nothing.
            if (h == part && call == attach_call::body_adopts && MOD_part_has_geometry(part, g)) {
                auto* body = reinterpret_cast<BODY_s*>(part);
                unlink_geometry(part, construction_head(part, g), g);
                push_geometry(part, boundary_head(body, g), g);
                logged(g);
                owner_of(g) = part;
                adopt_dependents(g, part, false, attach_call::body_adopts, path);
            }
            return MOD_done;
        }
        // Geometry in use by topology stays where it is: that is success when the topology belongs
        // to this part and a refusal otherwise.
        if (ht == FACE_nt || ht == EDGE_nt || ht == HALFEDGE_nt)
            return as_node(MOD_body_of_topol(h)) == part ? MOD_done : MOD_not_legal;
        if (ht != WORLD_nt) return MOD_not_compatible;
        PARTITION_s* p = MOD_partition_of_node(part);
        // Geometry leaves a partition only for a part in that same partition. Both tests come
        // before the unlinking, so this refusal leaves the partition's chain untouched.
        if (p == nullptr || p->model_data != h) return MOD_not_compatible;
        unlink_geometry(h, construction_head(h, g), g);
        logged(g);
        owner_of(g) = nullptr;
    }
    node* old_part = MOD_part_of_entity(g);
    // This choice keeps the two sets of chains apart: geometry adopted because a body's topology
    // uses it goes on a boundary chain, everything else on the part's construction chain.
    node** head = call == attach_call::body_adopts && type_of(part) == BODY_nt
                      ? boundary_head(reinterpret_cast<BODY_s*>(part), g)
                      : construction_head(part, g);
    if (head == nullptr) return MOD_not_compatible;
    push_geometry(part, head, g);
    logged(g);
    owner_of(g) = part;
    record_transfer(g, old_part);
    // The local h still names the WORLD when the geometry came from a partition, so was_unheld is
    // false then: attach_to_world made the owner records when the geometry joined the partition.
    adopt_dependents(g, part, h == nullptr, call, path);
    return MOD_done;
}

void join_surface_ring(FACE_s* holder, FACE_s* face)
{
    // A null next link means the holder is the only user, and it then stands as its own neighbour.
    // F2 joining F1 gives F1, F2, F1. F3 joining next goes right after the holder: F1, F3, F2, F1.
    FACE_s* after = holder->next_on_surface != nullptr ? holder->next_on_surface : holder;
    logged(face);
    face->previous_on_surface = holder;
    face->next_on_surface = after;
    logged(holder);
    holder->next_on_surface = face;
    logged(after);
    after->previous_on_surface = face;
}

// Builds the ring as join_surface_ring does, inserting directly after the holder. The curve's
// owner is not touched, so the holder stays the one node through which the ring is reached.
void join_curve_ring(EDGE_s* holder, EDGE_s* edge)
{
    EDGE_s* after = holder->next_on_curve != nullptr ? holder->next_on_curve : holder;
    logged(edge);
    edge->previous_on_curve = holder;
    edge->next_on_curve = after;
    logged(holder);
    holder->next_on_curve = edge;
    logged(after);
    after->previous_on_curve = edge;
}

// Step 3: the entity is a face, edge, fin or vertex.
int attach_to_topology(node* entity, node* g, dependent_path& path)
{
    BODY_s* body = MOD_body_of_topol(entity);
    node* b = as_node(body);
    node* h = holder_of(g);
    const int ht = h != nullptr ? type_of(h) : 0;
    if (h != nullptr && ht == WORLD_nt) {
        PARTITION_s* p = body != nullptr ? MOD_partition_of_node(b) : nullptr;
        if (p == nullptr || p->model_data != h) return MOD_not_compatible;
        unlink_geometry(h, construction_head(h, g), g);
        logged(g);
        owner_of(g) = nullptr;
        // Clearing the local holder lets geometry from the partition continue as unheld geometry
        // below, so both cases share one route onto the boundary chain.
        h = nullptr;
    }
    if (h == nullptr) {
        if (body == nullptr) return MOD_not_compatible;
        node* old_part = MOD_part_of_entity(g);
        // The chain belongs to the body while the owner names the face, edge, fin or vertex. Code
        // that unlinks this geometry later must therefore find the chain through the body, not
        // through the owner.
        push_geometry(b, boundary_head(body, g), g);
        logged(g);
        owner_of(g) = entity;
        set_entity_geometry(entity, g);
        record_transfer(g, old_part);
        // Passes true even for geometry just taken from a partition; ring_lists keeps dependents
        // that already list g from getting a second record.
        adopt_dependents(g, b, true, attach_call::body_adopts, path);
        return MOD_done;
    }
    if (ht == BODY_nt) {
        if (h != b) return MOD_not_legal;
        // Geometry held by the body may be construction geometry or may already be on a boundary
        // chain as a dependent of used geometry. Only the first needs moving; in both cases the
        // owner changes from the body to the entity.
        if (MOD_part_has_geometry(b, g)) {
            unlink_geometry(b, construction_head(b, g), g);
            push_geometry(b, boundary_head(body, g), g);
        }
        logged(g);
        owner_of(g) = entity;
        set_entity_geometry(entity, g);
        adopt_dependents(g, b, false, attach_call::body_adopts, path);
        return MOD_done;
    }
    if (ht == FACE_nt) {
        if (type_of(entity) != FACE_nt) return MOD_not_compatible;
        // Joining a ring changes neither the chain nor the owner, and the dependents were adopted
        // when the first face took the surface.
        join_surface_ring(reinterpret_cast<FACE_s*>(h), reinterpret_cast<FACE_s*>(entity));
        set_entity_geometry(entity, g);
        return MOD_done;
    }
    if (ht == EDGE_nt) {
        if (type_of(entity) != EDGE_nt) return MOD_not_compatible;
        join_curve_ring(reinterpret_cast<EDGE_s*>(h), reinterpret_cast<EDGE_s*>(entity));
        set_entity_geometry(entity, g);
        return MOD_done;
    }
    return MOD_not_legal;
}

// Step 4: the entity is a WORLD record.
int attach_to_world(node* world, node* g, dependent_path& path)
{
    node* h = holder_of(g);
    if (h != nullptr) {
        // Attaching again to the same partition is accepted and changes nothing. Another
        // partition, or a holder of another type, is refused: the geometry has to be released
        // first.
        if (type_of(h) == WORLD_nt) return h == world ? MOD_done : MOD_not_compatible;
        return MOD_not_legal;
    }
    node* old_part = MOD_part_of_entity(g);
    push_geometry(world, construction_head(world, g), g);
    logged(g);
    owner_of(g) = world;
    adopt_dependents(g, world, true, attach_call::other, path);
    record_transfer(g, old_part);
    return MOD_done;
}

int core_attach(node* entity, node* g, attach_call call, dependent_path& path)
{
    // Permanence comes before any linking, because permanent chains and owner fields must not
    // refer to a node in temporary memory.
    if (DS_node_permanence(g) != DS_permanent) GDS_make_permanent(g);
    const int t = type_of(entity);
    if (MOD_is_part(entity)) return attach_to_part(entity, g, call, path);
    if (t == FACE_nt || t == EDGE_nt || t == HALFEDGE_nt || t == VERTEX_nt) return attach_to_topology(entity, g, path);
    if (t == WORLD_nt) return attach_to_world(entity, g, path);
    return MOD_not_compatible;
}

int attach_transform(node* entity, node* g)
{
    if (DS_node_permanence(g) != DS_permanent) DS_make_permanent(g);
    auto* transform = reinterpret_cast<TRANSFORM_s*>(g);
    node* h = transform->owner;
    node* old_part = MOD_part_of_entity(g);
    switch (type_of(entity)) {
    case INSTANCE_nt: {
        // A transform serves one instance, so one held by another instance is refused. One held by
        // a partition is first taken off that chain, while its owner still tells which chain that
        // is.
        if (h != nullptr && type_of(h) != WORLD_nt) return MOD_not_legal;
        if (h != nullptr) unlink_geometry(h, construction_head(h, g), g);
        logged(g);
        transform->owner = entity;
        logged(entity);
        reinterpret_cast<INSTANCE_s*>(entity)->transform = transform;
        break;
    }
    case WORLD_nt:
        if (h != nullptr) return MOD_not_legal;
        push_geometry(entity, construction_head(entity, g), g);
        logged(g);
        transform->owner = entity;
        break;
    default: return MOD_not_compatible;
    }
    record_transfer(g, old_part);
    return MOD_done;
}

}  // namespace

// Attaches one geometry without the batch check: only an occupied slot and the holder rules of the
// attach functions are tested here. Callers that need the sharing rules go through
// MOD_attach_geometries. Null geometry raises an exception instead of returning a code.
int MOD_affix_geometry(node* entity, node* geometry, int log_kind)
{
    if (geometry == nullptr)
        ERR_report(module_name, file_label, "MOD_affix_geometry", ERR_exception, 0, "geometry is null");
    if (entity_has_geometry(entity)) return MOD_already_set;
    int result;
    if (type_of(geometry) == TRANSFORM_nt) {
        result = attach_transform(entity, geometry);
    } else {
        dependent_path path;
        result = core_attach(entity, geometry, MOD_is_part(entity) ? attach_call::for_part : attach_call::other, path);
    }
    // Recording follows success only. With log_kind 0 the entity and its surroundings are not
    // recorded, though the geometry's transfer between parts still is.
    if (result == MOD_done && log_kind != 0) MOD__record_change(entity, change_kind_of(log_kind));
    return result;
}

int MOD_attach_geometries(node* const* entities, node* const* geometries, int count, int log_kind)
{
    if (count <= 0) return MOD_done;
    const int t0 = type_of(entities[0]);
    node* part0 = t0 == WORLD_nt ? nullptr : MOD_part_of_entity(entities[0]);
    // A batch is mixed when its entities differ in type or in part. A WORLD has no part to
    // compare, so entries that are all WORLD records are never mixed.
    bool mixed = false;
    for (int i = 1; i < count && !mixed; ++i) {
        const int t = type_of(entities[i]);
        mixed = t != t0 || (t != WORLD_nt && MOD_part_of_entity(entities[i]) != part0);
    }
    // Every geometry is validated before its type is read by the checks, and null is refused here,
    // so it does not reach the exception in MOD_affix_geometry.
    for (int i = 0; i < count; ++i)
        if (geometries[i] == nullptr || !DS_validate(geometries[i], GEOMETRY_cl)) return MOD_not_compatible;
    if (!mixed) {
        const int r = check_batch(t0, part0, entities, geometries, count);
        if (r != MOD_done) return r;
    } else {
        // Entries of a mixed batch are checked one at a time, each against its own part, so they
        // are not marked together as one batch. All are checked before the first is attached.
        for (int i = 0; i < count; ++i) {
            const int t = type_of(entities[i]);
            node* part = t == WORLD_nt ? nullptr : MOD_part_of_entity(entities[i]);
            const int r = check_batch(t, part, &entities[i], &geometries[i], 1);
            if (r != MOD_done) return r;
        }
    }
    int result = MOD_done;
    // Stops at the first refusal and returns its code. Entries attached before it stay attached.
    for (int i = 0; i < count && result == MOD_done; ++i) result = MOD_affix_geometry(entities[i], geometries[i], log_kind);
    return result;
}

// Answers whether curves could go on edges of the body, without attaching them; any other entity
// type is refused. Each curve is judged alone, by the same dependent checks that check_batch uses.
int MOD_can_attach_geometry(node* /*reserved*/, int entity_type, BODY_s* body, node* const* geometries, int n)
{
    if (entity_type != EDGE_nt) return MOD_not_compatible;
    node* part = reinterpret_cast<node*>(body);
    for (int i = 0; i < n; ++i) {
        node* g = geometries[i];
        if (g == nullptr || !DS_validate(g, GEOMETRY_cl) || !is_curve(type_of(g))) return MOD_not_compatible;
        node* h = holder_of(g);
        const int ht = h != nullptr ? type_of(h) : 0;
        int r = MOD_done;
        if (h == nullptr || ht == WORLD_nt)
            r = check_dependents(&g, 1, part, false);
        else if (h == part)
            r = check_dependents(&g, 1, part, true);
        else
            return MOD_not_legal;  // held elsewhere: legal only as a copy
        // An outside user of the curve itself is reported as not legal, like a curve held
        // elsewhere, while a conflict on a dependent keeps its own code.
        if (r == MOD_owned_outside) return MOD_not_legal;
        if (r != MOD_done) return r;
    }
    return MOD_done;
}

int MOD_attach_geometry(node* entity, node* geometry, int log_kind)
{
    return MOD_attach_geometries(&entity, &geometry, 1, log_kind);
}

int MOD_attach_list_to_part(node* part, LIST_s* list)
{
    node* list_node = as_node(list);
    PARTITION_s* p = MOD_partition_of_node(part);
    // A list held by the part's own partition is detached first. The owner is then tested again,
    // so a list that still has one is refused.
    if (list->owner != nullptr && p != nullptr && list->owner == p->model_data) MOD_detach_from_partition(list_node);
    if (list->owner != nullptr) return MOD_not_legal;
    LIST_s** head = type_of(part) == BODY_nt ? &reinterpret_cast<BODY_s*>(part)->list
                                             : &reinterpret_cast<ASSEMBLY_s*>(part)->list;
    logged(list_node);
    // The list goes to the front of the part's chain, and the old head gets its back link before
    // the head is replaced. An empty chain has no back link to set.
    list->next = *head;
    list->previous = nullptr;
    list->owner = part;
    if (*head != nullptr) {
        logged(as_node(*head));
        (*head)->previous = list;
    }
    logged(part);
    *head = list;
    MOD_transfer_logger(list_node, nullptr, part);
    MOD_set_part_modified(part);
    return MOD_done;
}

// Takes the surface or curve off a face, edge or fin without deleting it. Returns 2 when there is
// nothing to take, when the entity is of another type such as a vertex, or when releasing a shared
// one fails.
int MOD_unattach_geometry(node* entity, bool report)
{
    node* g = nullptr;
    bool shared = false;
    switch (type_of(entity)) {
    case FACE_nt:
        g = reinterpret_cast<FACE_s*>(entity)->surface;
        // A lone user has a null next link, as the join functions show, so a non-null link means
        // that other faces or edges still use the geometry.
        shared = reinterpret_cast<FACE_s*>(entity)->next_on_surface != nullptr;
        break;
    case EDGE_nt:
        g = reinterpret_cast<EDGE_s*>(entity)->curve;
        shared = reinterpret_cast<EDGE_s*>(entity)->next_on_curve != nullptr;
        break;
    case HALFEDGE_nt: g = reinterpret_cast<HALFEDGE_s*>(entity)->curve; break;
    default: return 2;
    }
    if (g == nullptr) return 2;
    // A shared surface or curve stays with the others of its ring.
    if (shared) return MOD_release_geometry(entity, report) == MOD_done ? MOD_done : 2;
    set_entity_geometry(entity, nullptr);
    BODY_s* body = MOD_body_of_topol(entity);
    // If the entity held the geometry, the body takes over as owner and the node moves from the
    // boundary chain to the construction chain. It thus stays in the body and can be attached
    // again later.
    if (holder_of(g) == entity) {
        logged(g);
        owner_of(g) = as_node(body);
        if (body != nullptr) MOD_move_to_construction_chain(g, type_of(g), body);
    }
    // Here 4 is already the logger's own kind, not a log_kind, so it does not pass through
    // change_kind_of.
    if (report) MOD__record_change(entity, 4);
    return MOD_done;
}
