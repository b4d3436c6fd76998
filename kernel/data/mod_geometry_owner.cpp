// Node ids and geometry ownership.
//
// Invariants:
//  - an entity of a part carries a positive node id at most the part's
//    highest_node_id, or a negative placeholder whose absolute value modulo
//    4 names its type (0 INSTANCE, 1 FACE, 2 EDGE, 3 VERTEX); id 0 only on
//    nodes of no part;
//  - a curve or surface that other geometry depends on heads a ring of
//    GEOMETRIC_OWNER records, one per dependent geometry; a ring of one
//    record points at itself, and no ring is a null geometric_owner;
//  - geometry used by topology lies on its body's boundary chains,
//    construction geometry on the plain chains, and detached geometry on
//    the chains of its partition's WORLD.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kernel/data/ds_traverse.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/gds.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"
#include "kernel/model/mod_geometry_chains.h"
#include "kernel/data/mod_owned_lists.h"
#include "kernel/data/mod_services.h"
#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/base/utl.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/gds.h"

namespace {

constexpr const char* module_name = "MOD";
constexpr const char* file_label = "MOD_GEOMETRY_OWNER";

int type_of(const node* n) { return DS_node_type(n); }
// Writers in this file call this on an existing node before they change its fields. Records and
// copies made a few lines earlier are filled in without it. Taking a void pointer spares the
// callers a cast for each node type.
void logged(const void* n) { DS_log_if_old(const_cast<node*>(static_cast<const node*>(n))); }
bool is_curve(int t) { return (DS_class_bits_of(t) & DS_curve_bit) != 0; }
bool is_surface(int t) { return (DS_class_bits_of(t) & DS_surface_bit) != 0; }

// Finds the id by looking up the field's offset in the type's description, so one function serves
// node types of different layouts. A negative offset means that the type has no such field, and
// the result is then null, which callers must test before they write through it.
std::int32_t* node_id_field(node* n)
{
    const int offset = DS_field_offset(type_of(n), "node_id");
    return offset < 0 ? nullptr : reinterpret_cast<std::int32_t*>(reinterpret_cast<char*>(n) + offset);
}

// Returns 0 both for a node whose id is 0 and for a type that has no id field. Code that must tell
// these apart asks node_id_field instead.
int node_id_of(node* n)
{
    std::int32_t* id = node_id_field(n);
    return id != nullptr ? *id : 0;
}

// Reads the first four bytes of the part, so one function serves BODY and ASSEMBLY alike. This
// holds only while the highest id stays the first field of both structures; MOD_renumber_nodes
// writes the counter through the same assumption.
int highest_id(node* part) { return *reinterpret_cast<std::int32_t*>(part); }

// Geometry chain links of a curve, surface, POINT or TRANSFORM.
using mod_chains::next_of;
using mod_chains::owner_of;
using mod_chains::previous_of;
using mod_chains::push_geometry;
using mod_chains::ring_of;
using mod_chains::unlink_geometry;

// The chain heads of a part or WORLD for the kind of `g`.
node** plain_head(node* holder, node* g)
{
    // The result is the address of the head field, not the first node, so that push_geometry and
    // unlink_geometry can replace the head itself. A holder that is neither a part nor a WORLD
    // gives null.
    const int t = type_of(g);
    switch (type_of(holder)) {
    case BODY_nt: {
        auto* b = reinterpret_cast<BODY_s*>(holder);
        if (t == POINT_nt) return reinterpret_cast<node**>(&b->point);
        // Anything that is not a point or a curve falls through to the surface chain here, as it
        // does for an assembly. Only a WORLD has a separate chain for transforms.
        return is_curve(t) ? &b->curve : &b->surface;
    }
    case ASSEMBLY_nt: {
        auto* a = reinterpret_cast<ASSEMBLY_s*>(holder);
        if (t == POINT_nt) return reinterpret_cast<node**>(&a->point);
        return is_curve(t) ? &a->curve : &a->surface;
    }
    case WORLD_nt: {
        auto* w = reinterpret_cast<WORLD_s*>(holder);
        if (t == POINT_nt) return reinterpret_cast<node**>(&w->point);
        if (is_curve(t)) return &w->curve;
        if (is_surface(t)) return &w->surface;
        return reinterpret_cast<node**>(&w->transform);
    }
    default: return nullptr;
    }
}

// Chooses among the body's chains for geometry in use by topology. A body holds geometry on either
// this chain or the plain one, so callers first ask MOD_part_has_geometry and come here when the
// answer is no.
node** boundary_head(BODY_s* body, node* g)
{
    const int t = type_of(g);
    if (t == POINT_nt) return reinterpret_cast<node**>(&body->boundary_point);
    return is_curve(t) ? &body->boundary_curve : &body->boundary_surface;
}

bool on_chain(node* first, node* g)
{
    // A linear walk along the next links that relies on the chain ending in null. The cost grows
    // with the number of curves or surfaces the part holds.
    for (node* n = first; n != nullptr; n = next_of(n))
        if (n == g) return true;
    return false;
}

void report(node* n, bool log)
{
    // Null is accepted, so callers can pass a shell's region, an instance's assembly or a body
    // without testing it first.
    if (log && n != nullptr) MOD_change_logger(n, 4);
}

void report_shells_of_face(FACE_s* face, bool log)
{
    if (!log) return;
    for (SHELL_s* shell : {face->front_shell, face->shell}) {
        if (shell == nullptr) continue;
        report(reinterpret_cast<node*>(shell), log);
        report(reinterpret_cast<node*>(shell->region), log);
    }
}

void report_face(FACE_s* face, bool log)
{
    if (!log || face == nullptr) return;
    // The loops are reported before the face, and the face before its shells and regions. Unlike
    // report_loop_and_face, this reports each loop of the face, which suits a change of the
    // surface that bounds them all.
    for (LOOP_s* loop = face->loop; loop != nullptr; loop = loop->next) report(reinterpret_cast<node*>(loop), log);
    report(reinterpret_cast<node*>(face), log);
    report_shells_of_face(face, log);
}

// A loop with its face and the face's shells and regions; the face's other
// loops are not changed (a change report would drop their loop types and
// the attributes that go on a change of their owner).
void report_loop_and_face(LOOP_s* loop, bool log)
{
    if (!log || loop == nullptr) return;
    report(reinterpret_cast<node*>(loop), log);
    FACE_s* face = loop->face;
    if (face == nullptr) return;
    report(reinterpret_cast<node*>(face), log);
    report_shells_of_face(face, log);
}

// Reports the loop and face of a halfedge and, with `with_partner`, of its
// partner on the other side of their edge; whether either lies in a loop.
bool report_loops_beside(HALFEDGE_s* h, bool with_partner, bool log)
{
    // Set from the presence of a loop and not from the log flag, so the answer holds even when
    // nothing is reported. Callers use a false result to recognise a wire edge.
    bool in_loops = false;
    for (HALFEDGE_s* he : {h, with_partner && h != nullptr ? h->other : nullptr}) {
        if (he == nullptr || he->loop == nullptr) continue;
        in_loops = true;
        report_loop_and_face(he->loop, log);
    }
    return in_loops;
}

// The topology round a vertex whose point changes: every loop at the vertex
// with its face, shells and regions, and every edge that ends there with
// the loops of its halfedges (for a wire edge, its shell and that shell's
// region). A fin chain that comes back on itself ends the walk.
void report_round_vertex(VERTEX_s* vertex, bool log)
{
    if (!log) return;
    UTL_loop_watch<HALFEDGE_s> watch(nullptr);
    for (HALFEDGE_s* h = vertex->halfedge; h != nullptr && !watch.meets(h); h = h->next_at_vx) {
        EDGE_s* edge = h->edge;
        // A halfedge without an edge has no partner to look for, so its other link is followed
        // only when there is an edge.
        const bool in_loops = report_loops_beside(h, edge != nullptr, log);
        if (edge == nullptr) continue;
        // Neither halfedge lies in a loop and the owner is a shell, which marks a wire edge. No
        // face leads to its shell in that case, so the shell and region are reported from here.
        if (!in_loops && edge->owner != nullptr && type_of(edge->owner) == SHELL_nt) {
            auto* shell = reinterpret_cast<SHELL_s*>(edge->owner);
            report(edge->owner, log);
            report(reinterpret_cast<node*>(shell->region), log);
        }
        report(reinterpret_cast<node*>(edge), log);
    }
}

// Moves geometry and its dependents to the WORLD of the partition that
// holds it.
// Without a WORLD the geometry is left free: no owner and no chain links,
// so nothing still takes it for the entity's or the part's.
void move_to_world(node* g, WORLD_s* world)
{
    // The geometry must already be off its old chain: its links are cleared here without mending
    // the neighbours, which would go on pointing at it.
    logged(g);
    owner_of(g) = nullptr;
    next_of(g) = nullptr;
    previous_of(g) = nullptr;
    if (world == nullptr) return;
    push_geometry(reinterpret_cast<node*>(world), plain_head(reinterpret_cast<node*>(world), g), g);
    owner_of(g) = reinterpret_cast<node*>(world);
}

WORLD_s* world_of(node* g)
{
    // The result is null when the node has no partition or when the partition's model data is not
    // a WORLD. move_to_world accepts that null and leaves the geometry without an owner.
    PARTITION_s* partition = DS_partition_of_node(g);
    if (partition == nullptr || partition->model_data == nullptr || type_of(partition->model_data) != WORLD_nt)
        return nullptr;
    return reinterpret_cast<WORLD_s*>(partition->model_data);
}

}  // namespace

// ---------------------------------------------------------------------------
// Node ids
// ---------------------------------------------------------------------------

bool validate_node_id_in_part(node* n, node* part)
{
    // Asks first which part the node belongs to, since the meaning of its id depends on that. A
    // node of no part passes only with id 0, while a node of a different part is reported as a
    // severe error rather than answered with false.
    node* own = MOD_part_of_entity(n);
    const int id = node_id_of(n);
    if (own == nullptr) return id == 0;
    if (own != part)
        ERR_report(module_name, file_label, "validate_node_id_in_part", ERR_severe, 0,
                   "$=node has owning part $=node, not $=node; cannot check ids!", n, own, part);
    // Inside a part the positive range runs from 1 to the part's highest id, both included. With a
    // highest id of 40, 40 passes and 41 fails.
    if (id > 0) return id <= highest_id(part);
    if (id == 0) return false;
    // Indexed by the magnitude modulo 4. An id of -7 gives 7 % 4 = 3 and so passes only on a
    // VERTEX; -4 gives 0 and passes only on an INSTANCE.
    static constexpr int placeholder_type[4] = {INSTANCE_nt, FACE_nt, EDGE_nt, VERTEX_nt};
    // The magnitude is taken in 64 bits: an id read from a file may be the
    // most negative int.
    return placeholder_type[-static_cast<long long>(id) % 4] == type_of(n);
}

namespace {

// The identifiers met so far: a bit map while it stays small, a hash set
// when the part's highest identifier would make the map pass a few
// megabytes (the highest identifier is read from the file).
class seen_ids {
public:
    explicit seen_ids(int highest)
    {
        // One bit is needed for each id from 0 to the highest, rounded up to whole 32-bit words. A
        // highest id of 100 gives (101 + 31) / 32 = 4 words, which cover ids 0 to 127. The sum is
        // done in 64 bits because adding to the largest int would overflow.
        const long long words = (static_cast<long long>(highest) + 1 + 31) / 32;
        if (words * 4 <= map_limit_bytes) {
            words_ = words;
            map_ = static_cast<std::uint32_t*>(DS_alloc(static_cast<int>(words * 4), 2, nullptr));
            // The words are cleared by hand, since a stray bit would make repeat report an id as
            // met on its first appearance.
            for (long long k = 0; k < words; ++k) map_[k] = 0;
        }
    }
    // Records an identifier; true when it was met before.
    bool repeat(int id)
    {
        // Ids past the end of the map go to the set even when there is a map. An id is looked up
        // in the same one of the two each time, so no repeat is missed between them. The id must
        // not be negative, because it serves as an index.
        if (map_ == nullptr || id / 32 >= words_) return !set_.insert(id).second;
        // Id 70 lies in word 2 at bit 6, as 70 = 2 * 32 + 6.
        std::uint32_t& word = map_[id / 32];
        const std::uint32_t bit = 1u << (id % 32);
        const bool met = (word & bit) != 0;
        word |= bit;
        return met;
    }

private:
    // Four megabytes of map hold 33554432 bits, so the map serves parts whose highest id is at
    // most 33554431. Above that each id costs a set entry instead.
    static constexpr long long map_limit_bytes = 4LL << 20;
    std::uint32_t* map_ = nullptr;  // temporary memory of the caller's frame
    long long words_ = 0;
    std::unordered_set<int> set_;
};

// The state that check_ids_pre and collect_ids_post share during one walk over a part. The first
// judges ids and raises the flags, and the second gathers ids only once a flag is up.
struct id_check {
    node* part;
    // Receives nodes whose id is invalid during the walk, and the nodes with repeated ids after
    // it.
    LIST_s* result;
    // Runs parallel to nodes: entry i here is the id of entry i there. Both must be appended
    // together, or the positions of duplicates would name the wrong nodes.
    LIST_s* ids;
    LIST_s* nodes;
    seen_ids* seen;
    bool duplicate;
    // Raised by a valid placeholder id. Such ids are not entered in seen, so they need the search
    // through the gathered list to find repeats.
    bool negative;
};

bool id_checked_type(int t)
{
    if ((DS_class_bits_of(t) & (DS_curve_bit | DS_surface_bit | DS_geometry_bit)) != 0) return true;
    if (t == FEATURE_nt || t == ATTRIBUTE_nt || t == LIST_nt) return true;
    // Relies on the numeric order of the type codes: whatever lies between INSTANCE_nt and
    // REGION_nt is checked, except bodies and halfedges. A type code added inside that range would
    // be checked too.
    return t >= INSTANCE_nt && t <= REGION_nt && t != BODY_nt && t != HALFEDGE_nt;
}

// Called on a node before the walk goes on from it. It returns stop where the walk would leave the
// part, and follow elsewhere, including at nodes whose own id is not checked but which lead to
// others that are.
int check_ids_pre(node* n, node* from, void* data)
{
    auto* check = static_cast<id_check*>(data);
    const int t = type_of(n);
    if (t == ATTRIB_DEF_nt) return DS_traverse_stop;
    // A part reached through an instance is another part with its own numbering, so the walk does
    // not enter it. The starting part has no such predecessor and passes.
    if ((t == BODY_nt || t == ASSEMBLY_nt) && from != nullptr && type_of(from) == INSTANCE_nt) return DS_traverse_stop;
    if (t == INSTANCE_nt) {
        auto* instance = reinterpret_cast<INSTANCE_s*>(n);
        INSTANCE_s* ref = type_of(check->part) == BODY_nt ? reinterpret_cast<BODY_s*>(check->part)->ref_instance
                                                          : reinterpret_cast<ASSEMBLY_s*>(check->part)->ref_instance;
        // The part's own ref_instance and instances that belong to another assembly are outside
        // the numbering of this part. For a body this stops the instances met, since the assembly
        // of an instance is not the body.
        if (instance == ref || reinterpret_cast<node*>(instance->assembly) != check->part) return DS_traverse_stop;
    }
    if (!id_checked_type(t)) return DS_traverse_follow;
    const int id = node_id_of(n);
    if (!validate_node_id_in_part(n, check->part)) {
        // An invalid id puts the node in the result at once and does not reach the seen ids, where
        // a negative or overlarge value has no place.
        LIS_append_pointer(check->result, n);
    } else if (id > 0) {
        if (check->seen->repeat(id)) check->duplicate = true;
    } else if (id < 0) {
        check->negative = true;
    }
    return DS_traverse_follow;
}

int collect_ids_post(node* n, node*, void* data)
{
    auto* check = static_cast<id_check*>(data);
    // As long as the ids seen are positive and distinct, nothing is gathered, so a sound part
    // costs no list entries.
    if (!check->duplicate && !check->negative) return 0;
    const int t = type_of(n);
    // The list at the head of the part's attribute chains is left out, as it is by the marks set
    // round the part before the walk.
    if (!id_checked_type(t) || (t == LIST_nt && n == reinterpret_cast<node*>(
                                                       type_of(check->part) == BODY_nt
                                                           ? reinterpret_cast<BODY_s*>(check->part)->attribute_chains
                                                           : reinterpret_cast<ASSEMBLY_s*>(check->part)->attribute_chains)))
        return 0;
    if (t == INSTANCE_nt) {
        auto* instance = reinterpret_cast<INSTANCE_s*>(n);
        INSTANCE_s* ref = type_of(check->part) == BODY_nt ? reinterpret_cast<BODY_s*>(check->part)->ref_instance
                                                          : reinterpret_cast<ASSEMBLY_s*>(check->part)->ref_instance;
        if (instance == ref || reinterpret_cast<node*>(instance->assembly) != check->part) return 0;
    }
    const int id = node_id_of(n);
    // Zero means either that the node has no id field or that check_ids_pre has already put it in
    // the result, so it is not compared with other ids.
    if (id == 0) return 0;
    LIS_append_integer(check->ids, id);
    LIS_append_pointer(check->nodes, n);
    return 0;
}

}  // namespace

// Returns the nodes of a part whose ids are invalid or repeated, or null when there are none. A
// list that is returned passes to the caller, who must free it.
LIST_s* MOD_nodes_with_duplicate_ids(node* part)
{
    // Made before the frame is marked, because it is returned after DS_temp_clear. The lists and
    // the bit map made after the mark are working memory that ends with the frame.
    LIST_s* result = LIS_create(LIS_pointer_type, LIS_temporary);
    node* frame = DS_temp_mark();
    seen_ids seen(highest_id(part));
    id_check check{part, result, LIS_create(LIS_integer_type, LIS_temporary),
                   LIS_create(LIS_pointer_type, LIS_temporary), &seen, false, false};
    DS_traverse_start();
    // Nodes next to the part are marked first, so that the walk stays in it.
    node* fences[5] = {};
    // At most five nodes are marked for either kind of part, which is the size of the array. A
    // further neighbour needs a larger array.
    int n_fences = 0;
    auto fence = [&](void* p) {
        auto* n = static_cast<node*>(p);
        // A node that is already marked is not recorded again, so two fields that name the same
        // neighbour lead to one entry and one unmarking.
        if (n != nullptr && !DS_traverse_is_set(n, NULL_INT)) {
            DS_traverse_set(n, NULL_INT);
            fences[n_fences++] = n;
        }
    };
    if (type_of(part) == BODY_nt) {
        auto* b = reinterpret_cast<BODY_s*>(part);
        fence(b->owner);
        fence(b->next);
        fence(b->previous);
        fence(b->ref_instance);
        fence(b->attribute_chains);
    } else {
        auto* a = reinterpret_cast<ASSEMBLY_s*>(part);
        fence(a->owner);
        fence(a->next);
        fence(a->previous);
        fence(a->ref_instance);
        fence(a->attribute_chains);
    }
    DS_traverse(part, check_ids_pre, collect_ids_post, false, &check, &check, NULL_INT);
    // The marks must come off the neighbours again before the traversal ends. Each is tested
    // first, so that only a mark still present is removed.
    for (int k = 0; k < n_fences; ++k)
        if (DS_traverse_is_set(fences[k], NULL_INT)) DS_traverse_unset(fences[k], NULL_INT);
    DS_traverse_end();
    if (check.duplicate || check.negative) {
        // Gives positions in the list of ids, counted from 1, or null when no id repeats. A raised
        // negative flag alone does not mean a repeat: two placeholders such as -5 and -9 both name
        // a FACE and differ.
        LIST_s* positions = LIS_find_duplicates(check.ids);
        if (positions != nullptr) {
            for (int i = 1; i <= positions->list_length; ++i) {
                int position = 0;
                LIS_read_entries(&position, positions, i, 1);
                LIS_append_pointer(result, LIS_pointer_at(check.nodes, position));
            }
        }
    }
    LIS_contains_duplicates(result, 2);
    DS_temp_clear(frame);
    // Callers are given null rather than an empty list, so the unused list is freed here.
    if (result->list_length == 0) {
        LIS_free(result);
        return nullptr;
    }
    return result;
}

// Gives each listed node of a part the next free id of that part and returns the old ids, entry i
// for node i. A null result means that some part has no room, and in that case no node has been
// changed.
LIST_s* MOD_renumber_nodes(LIST_s* nodes)
{
    // Every part must have room for its new identifiers before any is
    // given: past the largest int the count would overflow.
    std::vector<std::pair<node*, long long>> needed;
    // Counts the new ids each part will need. A node listed twice is counted twice, which matches
    // the second loop, where it takes two ids.
    for (int i = 1; i <= nodes->list_length; ++i) {
        node* n = LIS_pointer_at(nodes, i);
        if (node_id_field(n) == nullptr) continue;
        node* part = MOD_part_of_entity(n);
        if (part == nullptr) continue;
        auto found = std::find_if(needed.begin(), needed.end(), [&](const auto& e) { return e.first == part; });
        if (found == needed.end()) {
            needed.emplace_back(part, 1);
        } else {
            ++found->second;
        }
    }
    for (const auto& [part, count] : needed) {
        // With a highest id of 2147483640, seven more nodes still fit and end at 2147483647; an
        // eighth makes the request fail for the whole list.
        if (static_cast<long long>(highest_id(part)) + count > std::numeric_limits<std::int32_t>::max()) return nullptr;
    }
    LIST_s* old_ids = LIS_create(LIS_integer_type, LIS_temporary);
    for (int i = 1; i <= nodes->list_length; ++i) {
        node* n = LIS_pointer_at(nodes, i);
        // Appended for each node before any test that skips it, so the returned list stays in step
        // with the input. A node without an id field contributes 0.
        LIS_append_integer(old_ids, node_id_of(n));
        std::int32_t* id = node_id_field(n);
        if (id == nullptr) continue;
        node* part = MOD_part_of_entity(n);
        const int t = type_of(n);
        if (part != nullptr) {
            logged(part);
            // Raises the part's counter first and uses the new value, so a part whose highest id
            // is 40 hands out 41 and then 42. The counter thereby stays equal to the highest id in
            // use.
            const int value = ++*reinterpret_cast<std::int32_t*>(part);
            logged(n);
            *id = value;
            // Attributes and lists are renumbered without a change report of their own.
            if (t != ATTRIBUTE_nt && t != LIST_nt) MOD_change_logger(n, 2);
        } else if (*id != 0) {
            // A node of no part must carry id 0, so a leftover id is cleared. A node already at 0
            // is neither logged nor written.
            logged(n);
            *id = 0;
        }
    }
    return old_ids;
}

// ---------------------------------------------------------------------------
// Geometric owner rings
// ---------------------------------------------------------------------------

void MOD_attach_geometric_owner(node* shared, node* owner)
{
    // The record takes the permanence of the geometry whose ring it joins, so that it lasts as
    // long as that geometry. No search for an existing record is made: attaching the same owner
    // twice gives two records, and each needs its own detach.
    const int perm = DS_node_permanence(shared) == DS_permanent ? DS_permanent : DS_temporary;
    auto* record = reinterpret_cast<GEOMETRIC_OWNER_s*>(DS_alloc_node(GEOMETRIC_OWNER_nt, 0, perm, nullptr));
    record->owner = owner;
    record->shared_geometry = shared;
    // A reference to the field in the geometry node, so assigning to it changes the node. That is
    // why the shared geometry is logged before each such assignment.
    GEOMETRIC_OWNER_s*& ring = ring_of(shared);
    if (ring == nullptr) {
        record->next = record;
        record->previous = record;
        logged(shared);
        ring = record;
        return;
    }
    // The new record goes in just after the head, which stays the head: a ring A, B becomes A, C,
    // B. With a single record, at and after are the same node and both its links come to point at
    // the new one.
    GEOMETRIC_OWNER_s* at = ring;
    GEOMETRIC_OWNER_s* after = at->next;
    record->previous = at;
    record->next = after;
    logged(at);
    at->next = record;
    logged(after);
    after->previous = record;
}

// Removes the first record that names this owner. An empty ring, or a ring without such a record,
// is left as it is.
void MOD_detach_geometric_owner(node* shared, node* owner)
{
    GEOMETRIC_OWNER_s*& ring = ring_of(shared);
    if (ring == nullptr) return;
    GEOMETRIC_OWNER_s* record = ring;
    while (record->owner != owner) {
        record = record->next;
        if (record == ring) return;
    }
    // The last record cannot be unlinked from itself, so the ring field goes back to null, the
    // form that means no dependents.
    if (record->next == record) {
        logged(shared);
        ring = nullptr;
    } else {
        // In a ring of two, the neighbour on both sides is the same record, and after these writes
        // it points at itself, as a ring of one must.
        logged(record->previous);
        record->previous->next = record->next;
        logged(record->next);
        record->next->previous = record->previous;
        // The geometry must not go on pointing at the record about to be freed, so the head moves
        // to the next one.
        if (ring == record) {
            logged(shared);
            ring = record->next;
        }
    }
    DS_free(record);
}

// ---------------------------------------------------------------------------
// Chains
// ---------------------------------------------------------------------------

bool MOD_part_has_geometry(node* part, node* geometry)
{
    // Searches the plain chain only. For geometry that a body is known to hold, false therefore
    // means that it lies on the boundary chain, and several callers choose the chain to unlink
    // from on that basis.
    node** head = plain_head(part, geometry);
    return head != nullptr && on_chain(*head, geometry);
}

void MOD_move_to_construction_chain(node* geometry, int type, BODY_s* body)
{
    (void)type;
    node* b = reinterpret_cast<node*>(body);
    // Geometry held by topology or by another part stays where it is. Geometry already on the
    // plain chain returns at once, which also ends the recursion when the same geometry is reached
    // by two paths.
    if (geometry == nullptr || owner_of(geometry) != b || MOD_part_has_geometry(b, geometry)) return;
    const int t = type_of(geometry);
    if (t != POINT_nt && t != TRANSFORM_nt && ring_of(geometry) != nullptr) {
        GEOMETRIC_OWNER_s* first = ring_of(geometry);
        GEOMETRIC_OWNER_s* r = first;
        do {
            node* owner = r->owner;
            // A single owner in the ring that is not itself construction geometry of a body keeps
            // this geometry on the boundary chain, because topology may still use it through that
            // owner.
            if (owner == nullptr || owner_of(owner) == nullptr || type_of(owner_of(owner)) != BODY_nt ||
                !MOD_part_has_geometry(owner_of(owner), owner))
                return;
            r = r->next;
        } while (r != first);
    }
    unlink_geometry(b, boundary_head(body, geometry), geometry);
    // Curves go to the curve chain, everything else to the surface chain.
    node** head = is_curve(t) ? &body->curve : &body->surface;
    push_geometry(b, head, geometry);
    // The recursion comes after this geometry has changed chains. Each dependent carries a ring
    // that names this geometry, and its own ring test passes only when this geometry is already
    // found on the plain chain.
    const int n = GDS_n_dependents(geometry);
    for (int i = 1; i <= n; ++i) {
        node* dependent = GDS_read_nth_dependent(geometry, t, i);
        if (dependent != nullptr) MOD_move_to_construction_chain(dependent, type_of(dependent), body);
    }
}

// Returns 2 when there is nothing to do, because the list has no owner or already belongs to a
// WORLD, and 1 when it was detached.
int MOD_detach_list(LIST_s* list)
{
    node* owner = list->owner;
    if (owner == nullptr || type_of(owner) == WORLD_nt) return 2;
    // Must run while the list still has its next and previous links, which are cleared below.
    mod_owned_lists::unlink_from_owner(list, owner);
    node* part = MOD_part_of_entity(owner);
    logged(list);
    list->owner = nullptr;
    list->next = nullptr;
    list->previous = nullptr;
    // The partition is taken from the former owner, since the list's own owner link has just been
    // cleared. The part was looked up beforehand through the owner too.
    MOD_attach_to_partition(reinterpret_cast<node*>(list), DS_partition_of_node(owner));
    if (part != nullptr) MOD_set_part_modified(part);
    MOD_transfer_logger(reinterpret_cast<node*>(list), part, nullptr);
    return 1;
}

namespace {

// True when other geometry is built on this one or this one is built on other geometry. Points and
// transforms are answered first, so their ring and dependents are not consulted.
bool has_dependents_or_owners(node* g)
{
    const int t = type_of(g);
    if (t == POINT_nt || t == TRANSFORM_nt) return false;
    if (ring_of(g) != nullptr) return true;
    const int n = GDS_n_dependents(g);
    for (int i = 1; i <= n; ++i)
        if (GDS_read_nth_dependent(g, t, i) != nullptr) return true;
    return false;
}

BODY_s* body_of(node* topology) { return MOD_body_of_topol(topology); }

// The members of the ring of faces on one surface (edges on one curve) that
// holds `start`: forward until the walk comes back to `start`, and back from
// `start` when the forward walk ends on a null link. A ring that closes on
// itself away from `start` is cut where the walk first meets it, so a damaged
// ring never keeps a walk going.
template <class T, class Next, class Previous>
std::vector<T*> ring_members(T* start, Next next, Previous previous)
{
    // The start is a member from the outset, so the result is never empty, and the start must not
    // be null. For an open chain A, B, C with start B, the forward walk adds C, and the backward
    // walk puts A in front, giving A, B, C.
    std::vector<T*> members{start};
    std::unordered_set<T*> seen{start};
    bool closed = false;
    for (T* m = next(start); m != nullptr; m = next(m)) {
        if (m == start) {
            closed = true;
            break;
        }
        if (!seen.insert(m).second) break;
        members.push_back(m);
    }
    if (!closed)
        for (T* m = previous(start); m != nullptr && seen.insert(m).second; m = previous(m))
            members.insert(members.begin(), m);
    return members;
}

// The members are returned as a separate vector, so callers can clear the ring links of each face
// while they go through it.
std::vector<FACE_s*> faces_on_surface(FACE_s* face)
{
    return ring_members(
        face, [](FACE_s* f) { return f->next_on_surface; }, [](FACE_s* f) { return f->previous_on_surface; });
}

std::vector<EDGE_s*> edges_on_curve(EDGE_s* edge)
{
    return ring_members(
        edge, [](EDGE_s* e) { return e->next_on_curve; }, [](EDGE_s* e) { return e->previous_on_curve; });
}

// Moves geometry and each of its dependents that a part still holds to the
// WORLD.
void move_with_dependents(node* g, WORLD_s* world)
{
    // The owner changes before the dependents are visited, so a dependent that leads back to this
    // geometry finds it already moved. The caller must have taken the geometry off its chain.
    move_to_world(g, world);
    const int t = type_of(g);
    if (t == POINT_nt || t == TRANSFORM_nt) return;
    const int n = GDS_n_dependents(g);
    for (int i = 1; i <= n; ++i) {
        node* dependent = GDS_read_nth_dependent(g, t, i);
        // A dependent already in the WORLD needs no move. With a null world the same test passes
        // over dependents that have no owner.
        if (dependent == nullptr || owner_of(dependent) == reinterpret_cast<node*>(world)) continue;
        node* owner = owner_of(dependent);
        // Only dependents held directly by a part follow. One that a face, edge or other topology
        // owns remains in use there and is left alone.
        if (owner != nullptr && (type_of(owner) == BODY_nt || type_of(owner) == ASSEMBLY_nt)) {
            node** head = MOD_part_has_geometry(owner, dependent) || type_of(owner) != BODY_nt
                              ? plain_head(owner, dependent)
                              : boundary_head(reinterpret_cast<BODY_s*>(owner), dependent);
            unlink_geometry(owner, head, dependent);
            move_with_dependents(dependent, world);
        }
    }
}

}  // namespace

// Takes geometry away from whatever owns it, clears the pointers to it and moves it to the
// partition's WORLD. Returns 2 when it has no owner or is in a WORLD already, else 1. Geometry
// used by several faces or edges is lost by all of them; MOD_detach_entity_geometry is the entry
// for one entity alone.
int MOD_detach_geometry(node* geometry, bool log)
{
    node* owner = owner_of(geometry);
    if (owner == nullptr || type_of(owner) == WORLD_nt) return 2;
    if (has_dependents_or_owners(geometry)) {
        LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
        LIS_append_pointer(list, geometry);
        MOD_unshare_geometry_nodes(list);
        LIS_free(list);
    }
    // The WORLD and the old part are looked up before anything is unlinked, while the owner links
    // still lead from the geometry to its part. The old part is needed at the very end for
    // MOD_transfer_logger.
    WORLD_s* world = world_of(geometry);
    node* old_part = MOD_part_of_entity(geometry);
    switch (type_of(owner)) {
    case BODY_nt:
    case ASSEMBLY_nt: {
        // A body may hold the geometry on either of its two sets of chains, and unlinking needs
        // the right head. An assembly has only the plain chains.
        node** head = MOD_part_has_geometry(owner, geometry) || type_of(owner) != BODY_nt
                          ? plain_head(owner, geometry)
                          : boundary_head(reinterpret_cast<BODY_s*>(owner), geometry);
        unlink_geometry(owner, head, geometry);
        report(owner, log);
        break;
    }
    case INSTANCE_nt: {
        // A transform hangs from its instance alone and not from a chain of the part, so clearing
        // the pointer is enough.
        auto* instance = reinterpret_cast<INSTANCE_s*>(owner);
        logged(instance);
        instance->transform = nullptr;
        report(owner, log);
        report(reinterpret_cast<node*>(instance->assembly), log);
        break;
    }
    case FACE_nt: {
        BODY_s* body = body_of(owner);
        // The owner is the face, yet the geometry is linked on the boundary chain of the face's
        // body. Topology without a body has no chain to unlink from.
        if (body != nullptr) unlink_geometry(reinterpret_cast<node*>(body), boundary_head(body, geometry), geometry);
        report(reinterpret_cast<node*>(body), log);
        // Every face of the ring loses the surface.
        for (FACE_s* face : faces_on_surface(reinterpret_cast<FACE_s*>(owner))) {
            logged(face);
            face->surface = nullptr;
            face->next_on_surface = nullptr;
            face->previous_on_surface = nullptr;
            report_face(face, log);
        }
        break;
    }
    case EDGE_nt: {
        BODY_s* body = body_of(owner);
        if (body != nullptr) unlink_geometry(reinterpret_cast<node*>(body), boundary_head(body, geometry), geometry);
        report(reinterpret_cast<node*>(body), log);
        // The owner link names one edge only; the others that use the curve are reached through
        // the ring, which is read in full before its links are cleared.
        for (EDGE_s* edge : edges_on_curve(reinterpret_cast<EDGE_s*>(owner))) {
            logged(edge);
            edge->curve = nullptr;
            edge->next_on_curve = nullptr;
            edge->previous_on_curve = nullptr;
            if (log) {
                const bool in_loops = report_loops_beside(edge->halfedge, true, log);
                report(edge->owner, log);
                // A wire edge: its shell's region too.
                if (!in_loops && edge->owner != nullptr && type_of(edge->owner) == SHELL_nt)
                    report(reinterpret_cast<node*>(reinterpret_cast<SHELL_s*>(edge->owner)->region), log);
                report(reinterpret_cast<node*>(edge), log);
            }
        }
        break;
    }
    case HALFEDGE_nt: {
        auto* halfedge = reinterpret_cast<HALFEDGE_s*>(owner);
        BODY_s* body = body_of(owner);
        if (body != nullptr) unlink_geometry(reinterpret_cast<node*>(body), boundary_head(body, geometry), geometry);
        logged(halfedge);
        // The curve of a halfedge is not shared through a ring, so a single pointer is cleared.
        halfedge->curve = nullptr;
        if (log) {
            report(reinterpret_cast<node*>(body), log);
            report(reinterpret_cast<node*>(halfedge->edge), log);
            report_loop_and_face(halfedge->loop, log);
        }
        break;
    }
    case VERTEX_nt: {
        auto* vertex = reinterpret_cast<VERTEX_s*>(owner);
        BODY_s* body = body_of(owner);
        if (body != nullptr) unlink_geometry(reinterpret_cast<node*>(body), boundary_head(body, geometry), geometry);
        logged(vertex);
        vertex->point = nullptr;
        report(owner, log);
        report(reinterpret_cast<node*>(body), log);
        // The loops and edges that meet at the vertex change with its point, so they are reported
        // as well as the vertex and its body.
        report_round_vertex(vertex, log);
        break;
    }
    default: break;
    }
    // By now the geometry is off its chain and no owner points at it, which is what the move to
    // the WORLD requires.
    move_with_dependents(geometry, world);
    MOD_transfer_logger(geometry, old_part, nullptr);
    return 1;
}

// Detaches the geometry of one entity while the others that share it keep an equal shape. Returns
// 1 in each case, also when the entity has no geometry or is of a type that carries none.
int MOD_detach_entity_geometry(node* entity, bool log)
{
    const int t = type_of(entity);
    if (t == HALFEDGE_nt) {
        node* curve = reinterpret_cast<HALFEDGE_s*>(entity)->curve;
        if (curve != nullptr) MOD_detach_geometry(curve, log);
        return 1;
    }
    if (t == VERTEX_nt) {
        POINT_s* point = reinterpret_cast<VERTEX_s*>(entity)->point;
        if (point != nullptr) MOD_detach_geometry(reinterpret_cast<node*>(point), log);
        return 1;
    }
    if (t == FACE_nt) {
        auto* face = reinterpret_cast<FACE_s*>(entity);
        node* surface = face->surface;
        if (surface == nullptr) return 1;
        const bool shared = face->next_on_surface != nullptr || face->previous_on_surface != nullptr;
        if (shared) {
            // One copy serves all the other faces. In a ring F1, F2, F3, detaching from F2 leaves
            // F1 and F3 on the same copy, while F2 takes the original away.
            node* copy = GDS_copy_with_dependents(surface, DS_temporary);
            for (FACE_s* f : faces_on_surface(face)) {
                // The old links are cleared on each face before MOD_affix_geometry is called for
                // it, so no face enters its new ring with links from the old one.
                logged(f);
                f->next_on_surface = nullptr;
                f->previous_on_surface = nullptr;
                if (f != face) {
                    f->surface = nullptr;
                    MOD_affix_geometry(reinterpret_cast<node*>(f), copy, 0);
                }
            }
            logged(surface);
            // MOD_detach_geometry starts from the owner and clears each face of its ring. With
            // this face as owner and its links already null, that ring is this face alone.
            owner_of(surface) = entity;
        }
        MOD_detach_geometry(surface, log);
        return 1;
    }
    if (t == EDGE_nt) {
        auto* edge = reinterpret_cast<EDGE_s*>(entity);
        node* curve = edge->curve;
        if (curve == nullptr) return 1;
        const bool shared = edge->next_on_curve != nullptr || edge->previous_on_curve != nullptr;
        if (shared) {
            // The same scheme as for faces: the other edges move to one copy, and this edge keeps
            // the original and becomes its owner.
            node* copy = GDS_copy_with_dependents(curve, DS_temporary);
            for (EDGE_s* e : edges_on_curve(edge)) {
                logged(e);
                e->next_on_curve = nullptr;
                e->previous_on_curve = nullptr;
                if (e != edge) {
                    e->curve = nullptr;
                    MOD_affix_geometry(reinterpret_cast<node*>(e), copy, 0);
                }
            }
            logged(curve);
            owner_of(curve) = entity;
        }
        MOD_detach_geometry(curve, log);
        return 1;
    }
    return 1;
}

// Takes the geometry off one face, edge or halfedge without sending it to the WORLD. Returns 2
// when the entity has no geometry or is of another type, such as a vertex, and 1 otherwise.
int MOD_unhook_entity_geometry(node* entity, bool log)
{
    const int t = type_of(entity);
    node* geometry = nullptr;
    if (t == FACE_nt) geometry = reinterpret_cast<FACE_s*>(entity)->surface;
    if (t == EDGE_nt) geometry = reinterpret_cast<EDGE_s*>(entity)->curve;
    if (t == HALFEDGE_nt) geometry = reinterpret_cast<HALFEDGE_s*>(entity)->curve;
    if (geometry == nullptr) return 2;
    BODY_s* body = body_of(entity);
    node* b = reinterpret_cast<node*>(body);
    node* next = nullptr;
    node* previous = nullptr;
    // Only faces and edges have ring links. For a halfedge both stay null, so its curve is treated
    // as having a single user.
    if (t == FACE_nt) {
        next = reinterpret_cast<node*>(reinterpret_cast<FACE_s*>(entity)->next_on_surface);
        previous = reinterpret_cast<node*>(reinterpret_cast<FACE_s*>(entity)->previous_on_surface);
    } else if (t == EDGE_nt) {
        next = reinterpret_cast<node*>(reinterpret_cast<EDGE_s*>(entity)->next_on_curve);
        previous = reinterpret_cast<node*>(reinterpret_cast<EDGE_s*>(entity)->previous_on_curve);
    }
    logged(entity);
    if (next != nullptr || previous != nullptr) {
        // Shared: leave the ring; the geometry passes to the next entity.
        if (t == FACE_nt) {
            auto* f = reinterpret_cast<FACE_s*>(entity);
            if (f->next_on_surface != nullptr) {
                logged(f->next_on_surface);
                // The neighbours are joined to each other before this face's own links are
                // cleared, because both writes read them.
                f->next_on_surface->previous_on_surface = f->previous_on_surface;
            }
            if (f->previous_on_surface != nullptr) {
                logged(f->previous_on_surface);
                f->previous_on_surface->next_on_surface = f->next_on_surface;
            }
            f->next_on_surface = nullptr;
            f->previous_on_surface = nullptr;
            f->surface = nullptr;
        } else {
            auto* e = reinterpret_cast<EDGE_s*>(entity);
            if (e->next_on_curve != nullptr) {
                logged(e->next_on_curve);
                e->next_on_curve->previous_on_curve = e->previous_on_curve;
            }
            if (e->previous_on_curve != nullptr) {
                logged(e->previous_on_curve);
                e->previous_on_curve->next_on_curve = e->next_on_curve;
            }
            e->next_on_curve = nullptr;
            e->previous_on_curve = nullptr;
            e->curve = nullptr;
        }
        // Geometry names just one of its users as owner. If that is the entity leaving, the next
        // one takes over, or the previous one when the entity stood at the end of an open chain.
        if (owner_of(geometry) == entity) {
            logged(geometry);
            owner_of(geometry) = next != nullptr ? next : previous;
        }
    } else {
        if (t == FACE_nt) reinterpret_cast<FACE_s*>(entity)->surface = nullptr;
        if (t == EDGE_nt) reinterpret_cast<EDGE_s*>(entity)->curve = nullptr;
        if (t == HALFEDGE_nt) reinterpret_cast<HALFEDGE_s*>(entity)->curve = nullptr;
        if (body != nullptr) {
            // The last user is gone, so the geometry leaves the boundary chain whatever happens to
            // it next.
            unlink_geometry(b, boundary_head(body, geometry), geometry);
            logged(geometry);
            // Geometry still tied to other geometry stays in the body as construction geometry on
            // the plain chain. Otherwise its owner is cleared and no entity or chain of the body
            // leads to it any more.
            if (has_dependents_or_owners(geometry)) {
                owner_of(geometry) = b;
                push_geometry(b, plain_head(b, geometry), geometry);
            } else {
                owner_of(geometry) = nullptr;
            }
        }
        if (t == EDGE_nt && owner_of(geometry) != nullptr && MOD_part_of_entity(geometry) != b)
            MOD_transfer_logger(geometry, b, MOD_part_of_entity(geometry));
    }
    if (log) {
        // The entity, its loops, face and shell, and the body: no region,
        // and no loop the entity does not lie in.
        report(entity, log);
        const auto report_face_and_shell = [log](FACE_s* face) {
            if (face == nullptr) return;
            report(reinterpret_cast<node*>(face), log);
            report(reinterpret_cast<node*>(face->shell), log);
        };
        if (t == FACE_nt) {
            auto* face = reinterpret_cast<FACE_s*>(entity);
            for (LOOP_s* loop = face->loop; loop != nullptr; loop = loop->next)
                report(reinterpret_cast<node*>(loop), log);
            report_face_and_shell(face);
        }
        // An edge or halfedge: the loops it lies in, with their faces and
        // those faces' shells.
        HALFEDGE_s* fin = t == EDGE_nt       ? reinterpret_cast<EDGE_s*>(entity)->halfedge
                          : t == HALFEDGE_nt ? reinterpret_cast<HALFEDGE_s*>(entity)
                                             : nullptr;
        // An edge has up to two halfedges to report. When the halfedge is its own partner, the
        // second entry stays null so that its loop is not reported twice.
        HALFEDGE_s* other = t == EDGE_nt && fin != nullptr && fin->other != fin ? fin->other : nullptr;
        for (HALFEDGE_s* he : {fin, other}) {
            if (he == nullptr || he->loop == nullptr) continue;
            report(reinterpret_cast<node*>(he->loop), log);
            report_face_and_shell(he->loop->face);
        }
        report(b, log);
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Reversing trimmed bases, and chain order
// ---------------------------------------------------------------------------

namespace {

// Both lists hold distinct curves: one flip is due for each basis, however many trimmed curves
// share it, and one exchange of ends for each trimmed curve.
struct basis_collection {
    LIST_s* bases;
    LIST_s* trimmed;
};

void collect_trimmed(node* curve, basis_collection& c)
{
    if (curve == nullptr || type_of(curve) != TRIMMED_CURVE_nt) return;
    node* basis = reinterpret_cast<TRIMMED_CURVE_s*>(curve)->basis_curve;
    LIS_add_unique(c.trimmed, &curve);
    // The traversal mark stands for membership in the list of bases and saves a search. It works
    // only between DS_traverse_start and DS_traverse_end, and the caller must remove the marks
    // afterwards.
    if (basis != nullptr && !DS_traverse_is_set(basis, NULL_INT)) {
        DS_traverse_set(basis, NULL_INT);
        LIS_append_pointer(c.bases, basis);
    }
}

// A copy of a basis curve for the trimmed curves that turn round while
// others keep the basis. It takes the basis's permanence, is held by the
// basis's holder on the same chain and names its own dependents' rings, so
// that it lives as long as the trimmed curves that use it.
node* copy_basis_beside(node* basis)
{
    const bool permanent = DS_node_permanence(basis) == DS_permanent;
    node* copy = GDS_plagiarize(basis, permanent ? DS_permanent : DS_temporary);
    const int n = GDS_n_dependents(copy);
    for (int i = 1; i <= n; ++i) {
        // The geometry under the basis is now used by the copy as well, so each curve or surface
        // there gets a ring record that names the copy.
        node* dependent = GDS_read_nth_dependent(copy, type_of(copy), i);
        if (dependent != nullptr && (is_curve(type_of(dependent)) || is_surface(type_of(dependent))))
            MOD_attach_geometric_owner(dependent, copy);
    }
    node* holder = owner_of(basis);
    // A temporary basis, or one that nothing holds, gives a copy that is likewise on no chain.
    if (!permanent || holder == nullptr) return copy;
    node** head = type_of(holder) == BODY_nt && !MOD_part_has_geometry(holder, basis)
                      ? boundary_head(reinterpret_cast<BODY_s*>(holder), basis)
                      : plain_head(holder, basis);
    if (head == nullptr) return copy;
    push_geometry(holder, head, copy);
    owner_of(copy) = holder;
    MOD_transfer_logger(copy, nullptr, MOD_part_of_entity(copy));
    return copy;
}

}  // namespace

void MOD_reverse_trimmed_bases(int n_faces, FACE_s* const* faces, int n_nodes, node* const* nodes)
{
    // Works in two passes. The first gathers the trimmed curves of the faces' halfedges and of the
    // given nodes with their bases; the second flips each basis once and then exchanges the ends
    // of each trimmed curve on it. Flipping during the first pass could turn a shared basis twice
    // and so undo the change.
    basis_collection c{LIS_create(LIS_pointer_type, LIS_temporary), LIS_create(LIS_pointer_type, LIS_temporary)};
    DS_traverse_start();
    for (int k = 0; k < n_faces; ++k)
        for (LOOP_s* loop = faces[k]->loop; loop != nullptr; loop = loop->next) {
            HALFEDGE_s* first = loop->halfedge;
            // The halfedges of a loop form a ring. The walk ends when it returns to the first one,
            // or on a null link.
            HALFEDGE_s* h = first;
            while (h != nullptr) {
                collect_trimmed(h->curve, c);
                h = h->forward;
                if (h == first) break;
            }
        }
    for (int k = 0; k < n_nodes; ++k) collect_trimmed(nodes[k], c);
    for (int i = 1; i <= c.bases->list_length; ++i) DS_traverse_unset(LIS_pointer_at(c.bases, i), NULL_INT);
    DS_traverse_end();
    for (int i = 1; i <= c.bases->list_length; ++i) {
        node* basis = LIS_pointer_at(c.bases, i);
        // A trimmed curve outside the set keeps the old basis.
        bool outside = false;
        GEOMETRIC_OWNER_s* first = ring_of(basis);
        if (first != nullptr) {
            GEOMETRIC_OWNER_s* r = first;
            do {
                // Only trimmed curves in the ring are considered. One that is missing from the
                // gathered list would have its basis turned under it, with its ends left as they
                // were.
                if (type_of(r->owner) == TRIMMED_CURVE_nt &&
                    LIS_index_of_entry(c.trimmed, 1, &r->owner) == NULL_INT)
                    outside = true;
                r = r->next;
            } while (r != first);
        }
        // With trimmed curves T1 in the set and T2 outside it on one basis, a copy is flipped for
        // T1, and T2 keeps the basis unchanged.
        node* used = outside ? copy_basis_beside(basis) : basis;
        GDS_flip_sense(used);
        for (int j = 1; j <= c.trimmed->list_length; ++j) {
            auto* trimmed = reinterpret_cast<TRIMMED_CURVE_s*>(LIS_pointer_at(c.trimmed, j));
            if (trimmed->basis_curve != basis) continue;
            if (outside) {
                // The record leaves the old ring before the basis pointer changes, and a new one
                // joins the copy's ring after it, so that both rings agree with the pointers.
                MOD_detach_geometric_owner(basis, reinterpret_cast<node*>(trimmed));
                logged(trimmed);
                trimmed->basis_curve = used;
                MOD_attach_geometric_owner(used, reinterpret_cast<node*>(trimmed));
            }
            logged(trimmed);
            const vector point = trimmed->point_1;
            // A reversed curve starts where it used to end, so the two end points change places.
            trimmed->point_1 = trimmed->point_2;
            trimmed->point_2 = point;
            const double parm = trimmed->parm_1;
            trimmed->parm_1 = trimmed->parm_2;
            trimmed->parm_2 = parm;
            // The parameters are worked out anew on the flipped basis. The points and the old
            // parameters have changed places by then, so the QCU calls are given a curve that
            // already runs the new way, and the second call also sees the new start.
            trimmed->parm_1 = QCU_trimmed_curve_start_t(trimmed);
            trimmed->parm_2 = QCU_trimmed_curve_end_t(trimmed);
        }
    }
    LIS_free(c.bases);
    LIS_free(c.trimmed);
}

void MOD_reverse_face_set(int n_faces, FACE_s* const* faces)
{
    // The topology is reversed first, and the bases are then treated for the same set of faces.
    // Both steps need the same list, or some trimmed curves would disagree with the sense of their
    // halfedges.
    EUL_g_reverse_faces(n_faces, faces);
    MOD_reverse_trimmed_bases(n_faces, faces, 0, nullptr);
}

void MOD_reverse_face_set_and_nodes(int n_faces, FACE_s* const* faces, int n_nodes, node* const* nodes)
{
    EUL_reverse_faces_and_nodes(n_faces, faces, n_nodes, nodes);
    // The extra nodes may be of any type, since collect_trimmed passes over whatever is not a
    // trimmed curve.
    MOD_reverse_trimmed_bases(n_faces, faces, n_nodes, nodes);
}

void MOD_face_to_front(FACE_s* face)
{
    // A face lies on two independent chains: that of its shell, through next and previous, and
    // that of its front shell, through next_front and previous_front. Each is treated in turn, and
    // either shell may be null.
    SHELL_s* shell = face->shell;
    if (shell != nullptr && shell->face != face) {
        logged(face);
        if (face->previous != nullptr) {
            logged(face->previous);
            face->previous->next = face->next;
        }
        if (face->next != nullptr) {
            logged(face->next);
            face->next->previous = face->previous;
        }
        face->previous = nullptr;
        // For a chain A, B, C and face C, B has by now become the last. C is then linked before A,
        // and the shell's head moves to C, which gives C, A, B.
        face->next = shell->face;
        if (shell->face != nullptr) {
            logged(shell->face);
            shell->face->previous = face;
        }
        logged(shell);
        shell->face = face;
    }
    SHELL_s* front = face->front_shell;
    // A face that already leads this chain is left alone, so nothing is logged or written for it.
    if (front != nullptr && front->front_face != face) {
        logged(face);
        if (face->previous_front != nullptr) {
            logged(face->previous_front);
            face->previous_front->next_front = face->next_front;
        }
        if (face->next_front != nullptr) {
            logged(face->next_front);
            face->next_front->previous_front = face->previous_front;
        }
        face->previous_front = nullptr;
        face->next_front = front->front_face;
        if (front->front_face != nullptr) {
            logged(front->front_face);
            front->front_face->previous_front = face;
        }
        logged(front);
        front->front_face = face;
    }
}

void MOD_edge_to_front(EDGE_s* edge)
{
    // An edge lies on the edge chain of its owner: the body's, or for a
    // wire edge its shell's. It goes to the front of that chain; moved onto
    // the body's chain, a wire edge would leave its shell's chain running
    // on into the body's.
    node* owner = edge->owner;
    // Stays null for an edge without an owner or with an owner of another type, and the function
    // then returns without a change.
    EDGE_s** head = nullptr;
    if (owner != nullptr && type_of(owner) == BODY_nt) head = &reinterpret_cast<BODY_s*>(owner)->edge;
    if (owner != nullptr && type_of(owner) == SHELL_nt) head = &reinterpret_cast<SHELL_s*>(owner)->edge;
    if (head == nullptr || *head == edge) return;
    logged(edge);
    if (edge->previous != nullptr) {
        logged(edge->previous);
        // The neighbours are joined while the edge still has its old links; only then are those
        // overwritten for the front position.
        edge->previous->next = edge->next;
    }
    if (edge->next != nullptr) {
        logged(edge->next);
        edge->next->previous = edge->previous;
    }
    edge->previous = nullptr;
    edge->next = *head;
    if (*head != nullptr) {
        logged(*head);
        (*head)->previous = edge;
    }
    // The head is a field of the owner, body or shell, so it is the owner that is logged before
    // the head changes.
    logged(owner);
    *head = edge;
}
