// MOD_UNSHARE: cutting the sharing of geometry along a new border, after
// topology has moved between bodies (body mode), for a set of topological
// entities (entity mode) or for a list of geometry nodes (node mode).
//
// Every geometry node reached gets a `MOD_unshare` record (ephemeral 15 in
// the call's temporary frame) with its side and, once it needs one, its
// partner: its copy for the other side, or on a copy the node it was copied
// from. Topological sharers and geometric users on the other side move to
// the partner; then every node is settled in the chain of the body that
// uses it, and chain geometry nothing uses any more is deleted.
//
// Invariants:
//  - the records and marks exist only during a call: the frame is cleared
//    and the traversal marks released on every way out, an unwind included;
//  - a node is copied at most once per call (its record keeps the copy);
//  - every walk ends: nodes are visited, passed and settled under the visit
//    mark, a re-marking stops at a node already marked as wanted, owning
//    bodies are looked for once per node, and nesting deeper than
//    `depth_limit` is reported as a corrupt model.
#include <algorithm>
#include <unordered_set>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/data/ds_traverse.h"
#include "kernel/data/gds_copy.h"
#include "kernel/data/lis.h"
#include "kernel/data/mod_services.h"
#include "kernel/model/mod.h"
#include "kernel/model/mod_geometry_chains.h"

using namespace mod_chains;

namespace {

constexpr int unshare_eph = 15;
constexpr int depth_limit = 4096;
constexpr int local_list = 10;

enum { node_mode = 0, entity_mode = 1, body_mode = 2 };

// Ends a walk of a received chain or ring that never ends: the nodes met
// are compared with one kept at power-of-two steps (Brent), so that a walk
// into a cycle is caught within twice the cycle's length.
class cycle_guard {
public:
    explicit cycle_guard(const char* routine, const char* what) : routine_(routine), what_(what) {}
    void step(const void* n)
    {
        if (n == saved_) MOD__report_cycle(routine_, what_);
        if (++length_ == power_) {
            saved_ = n;
            power_ *= 2;
            length_ = 0;
        }
    }

private:
    const char* routine_;
    const char* what_;
    const void* saved_ = nullptr;
    long power_ = 1;
    long length_ = 0;
};

struct unshare_record {
    unsigned char side;
    node* partner;
};

struct context {
    LIST_s* bodies = nullptr;
    node* body = nullptr;
    int mode = node_mode;
    bool keep = true;
    int boundary_mark = -1;
    int visit_mark = -1;
};

// Sharer and user lists: ten entries in place, longer ones in temporary
// memory of the call's frame.
class node_list {
public:
    void push(node* n)
    {
        if (count_ < local_list) {
            local_[count_++] = n;
            return;
        }
        if (spill_ == nullptr) spill_ = LIS_create(LIS_pointer_type, LIS_temporary);
        LIS_append_pointer(spill_, n);
        ++count_;
    }
    int size() const { return count_; }
    node* operator[](int i) const { return i < local_list ? local_[i] : LIS_pointer_at(spill_, i - local_list + 1); }
    bool spilled() const { return spill_ != nullptr; }

private:
    node* local_[local_list] = {};
    LIST_s* spill_ = nullptr;
    int count_ = 0;
};

unshare_record* record_of(node* g) { return static_cast<unshare_record*>(DS_find_ephemeral(g, unshare_eph)); }

void attach_record(node* g, int side, node* partner)
{
    auto* r = static_cast<unshare_record*>(DS_alloc(static_cast<int>(sizeof(unshare_record)), 2, nullptr));
    r->side = static_cast<unsigned char>(side);
    r->partner = partner;
    DS_attach_ephemeral(g, r, unshare_eph);
}

bool marked(const node* g, int mark) { return g != nullptr && DS_traverse_is_set(g, mark); }

void check_depth(int depth)
{
    if (depth > depth_limit) MOD__report_cycle("MOD_unshare", "geometry nested too deep");
}

bool is_topology(const node* n)
{
    const int t = type_of(n);
    return t >= ASSEMBLY_nt + 1 && t <= REGION_nt && t != BODY_nt;
}

bool is_geometry_node(const node* g)
{
    const int t = type_of(g);
    return t == POINT_nt || t == TRANSFORM_nt || is_surface(t) || is_curve(t);
}

// The chain heads of a part for g's class: boundary (bodies only) and
// construction.
node** chain_head(node* part, node* g, bool boundary)
{
    if (boundary) return type_of(part) == BODY_nt ? boundary_head(reinterpret_cast<BODY_s*>(part), g) : nullptr;
    return construction_head(part, g);
}

struct chain_place {
    node* body = nullptr;
    bool boundary = false;
};

// The part whose chain holds g.
chain_place MOD__chain_owner(node* g, const context& c)
{
    if (c.mode == body_mode && marked(g, c.boundary_mark)) return {c.body, true};
    if (kind_of(g) == geometry_kind::none || kind_of(g) == geometry_kind::transform) return {};
    node* head = g;
    cycle_guard walk("MOD__chain_owner", "a geometry chain does not end");
    while (previous_of(head) != nullptr) {
        walk.step(head);
        head = previous_of(head);
    }
    const auto matches = [&](node* part) -> chain_place {
        if (node** b = chain_head(part, g, true); b != nullptr && *b == head) return {part, true};
        if (node** p = chain_head(part, g, false); p != nullptr && *p == head) return {part, false};
        return {};
    };
    if (c.mode == body_mode) {
        for (int i = 1; i <= c.bodies->list_length; ++i) {
            const chain_place found = matches(LIS_pointer_at(c.bodies, i));
            if (found.body != nullptr) return found;
        }
        return {};
    }
    return c.body != nullptr ? matches(c.body) : chain_place{};
}

// The body g should belong to, through its owner or its users.
chain_place MOD__owning_body(node* g, const context& c, std::unordered_set<node*>& asking)
{
    node* owner = owner_of(g);
    if (owner != nullptr && type_of(owner) == ASSEMBLY_nt) return {owner, false};
    if (owner != nullptr && is_topology(owner)) return {as_node(MOD_body_of_topol(owner)), true};
    const int t = type_of(g);
    if (t != POINT_nt && t != TRANSFORM_nt && asking.insert(g).second) {
        chain_place last;
        chain_place decided;
        for_each_ring_owner(g, "MOD__owning_body", [&](node* user) {
            if (decided.body != nullptr || asking.count(user) != 0) return;
            const chain_place found = MOD__owning_body(user, c, asking);
            if (found.body == nullptr) return;
            if (found.boundary) {
                decided = found;
            } else {
                last = {found.body, false};
            }
        });
        if (decided.body != nullptr) return decided;
        if (last.body != nullptr) return last;
    }
    const chain_place in_chain = MOD__chain_owner(g, c);
    if (in_chain.body != nullptr && !in_chain.boundary) return in_chain;
    return {};
}

chain_place MOD__owning_body(node* g, const context& c)
{
    std::unordered_set<node*> asking;
    return MOD__owning_body(g, c, asking);
}

void MOD__move_chain_geometry(node* g, node* from, node* to, const context& c, bool from_boundary, bool to_boundary)
{
    if (c.mode == body_mode) {
        if (marked(g, c.boundary_mark)) {
            DS_traverse_unset(g, c.boundary_mark);
        } else if (to == c.body && to_boundary) {
            DS_traverse_set(g, c.boundary_mark);
        }
    }
    if (kind_of(g) == geometry_kind::none || kind_of(g) == geometry_kind::transform) return;
    if (from != nullptr) {
        if (node** head = chain_head(from, g, from_boundary)) unlink_geometry(from, head, g);
    }
    if (to != nullptr) {
        if (node** head = chain_head(to, g, to_boundary)) push_geometry(to, head, g);
    }
    node* owner = owner_of(g);
    if (to != nullptr && (owner == nullptr || type_of(owner) == BODY_nt || type_of(owner) == ASSEMBLY_nt)) {
        logged(g);
        owner_of(g) = to;
    }
    if (from != to) MOD_transfer_logger(g, from, to);
}

// Marks and records the node and, through an explicit stack, its
// dependents.
void MOD__visit_geometry(node* first, const context& c, int mark)
{
    std::vector<node*> stack{first};
    while (!stack.empty()) {
        node* g = stack.back();
        stack.pop_back();
        if (g == nullptr || marked(g, mark)) continue;
        DS_traverse_set(g, mark);
        attach_record(g, c.mode == body_mode ? (c.keep ? 1 : 0) : 0, nullptr);
        if (c.mode == body_mode) {
            const chain_place found = MOD__chain_owner(g, c);
            if (found.body == nullptr) {
                MOD__move_chain_geometry(g, nullptr, c.body, c, false, false);
            } else if (found.body != c.body) {
                MOD__move_chain_geometry(g, found.body, c.body, c, found.boundary, found.boundary);
            }
        }
        // Pushed last first, so that the first dependent and all below it
        // are visited before the second, as a recursive walk would.
        const std::size_t before = stack.size();
        for_each_dependent(g, [&](node* d) { stack.push_back(d); });
        std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(before), stack.end());
    }
}

node* MOD__partner_copy(node* g)
{
    unshare_record* r = record_of(g);
    if (r->partner != nullptr) return r->partner;
    node* copy = GDS_plagiarize(g, DS_permanent);
    MOD_copy_logger(copy, g);
    r = record_of(g);
    r->partner = copy;
    attach_record(copy, r->side == 0 ? 1 : 0, g);
    return copy;
}

// The geometry field of a face, edge or fin.
node*& geometry_of(node* entity)
{
    switch (type_of(entity)) {
    case FACE_nt: return reinterpret_cast<FACE_s*>(entity)->surface;
    case EDGE_nt: return reinterpret_cast<EDGE_s*>(entity)->curve;
    default: return reinterpret_cast<HALFEDGE_s*>(entity)->curve;
    }
}

node* ring_next(node* entity)
{
    switch (type_of(entity)) {
    case FACE_nt: return as_node(reinterpret_cast<FACE_s*>(entity)->next_on_surface);
    case EDGE_nt: return as_node(reinterpret_cast<EDGE_s*>(entity)->next_on_curve);
    default: return nullptr;
    }
}

void set_ring_links(node* entity, node* next, node* previous)
{
    logged(entity);
    if (type_of(entity) == FACE_nt) {
        reinterpret_cast<FACE_s*>(entity)->next_on_surface = reinterpret_cast<FACE_s*>(next);
        reinterpret_cast<FACE_s*>(entity)->previous_on_surface = reinterpret_cast<FACE_s*>(previous);
    } else if (type_of(entity) == EDGE_nt) {
        reinterpret_cast<EDGE_s*>(entity)->next_on_curve = reinterpret_cast<EDGE_s*>(next);
        reinterpret_cast<EDGE_s*>(entity)->previous_on_curve = reinterpret_cast<EDGE_s*>(previous);
    }
}

node* ring_previous(node* entity)
{
    switch (type_of(entity)) {
    case FACE_nt: return as_node(reinterpret_cast<FACE_s*>(entity)->previous_on_surface);
    case EDGE_nt: return as_node(reinterpret_cast<EDGE_s*>(entity)->previous_on_curve);
    default: return nullptr;
    }
}

// The owner of g and every entity of its sharing ring, in ring order.
void collect_sharers(node* g, node_list& sharers)
{
    node* first = owner_of(g);
    sharers.push(first);
    cycle_guard walk("MOD__split_sharers", "a sharing ring does not close");
    for (node* e = ring_next(first); e != nullptr && e != first; e = ring_next(e)) {
        walk.step(e);
        sharers.push(e);
    }
}

int MOD__leave_sharing_ring(node* entity)
{
    const int t = entity != nullptr ? type_of(entity) : 0;
    if (t != FACE_nt && t != EDGE_nt && t != HALFEDGE_nt) return 2;
    node* g = geometry_of(entity);
    node* next = ring_next(entity);
    if (next != nullptr && next != entity) {
        node* previous = ring_previous(entity);
        if (g != nullptr && owner_of(g) == entity) {
            logged(g);
            owner_of(g) = next;
        }
        if (previous == next) {
            set_ring_links(next, nullptr, nullptr);
        } else {
            set_ring_links(previous, next, ring_previous(previous));
            set_ring_links(next, ring_next(next), previous);
        }
        set_ring_links(entity, nullptr, nullptr);
    } else if (g != nullptr && owner_of(g) == entity) {
        logged(g);
        owner_of(g) = nullptr;
    }
    logged(entity);
    geometry_of(entity) = nullptr;
    return 1;
}

node* body_of_sharer(node* sharer) { return as_node(MOD_body_of_topol(sharer)); }

node* MOD__split_sharers(node* g, const context& c, bool forced, int mark)
{
    node* owner = owner_of(g);
    if (owner == nullptr || (type_of(owner) != FACE_nt && type_of(owner) != EDGE_nt && type_of(owner) != HALFEDGE_nt)) {
        return nullptr;
    }
    if (c.mode == node_mode) return record_of(g)->side == 0 ? MOD__partner_copy(g) : nullptr;
    node_list sharers;
    collect_sharers(g, sharers);
    if (forced) {
        bool all_inside = true;
        for (int i = 0; i < sharers.size() && all_inside; ++i) {
            all_inside = c.mode == body_mode ? body_of_sharer(sharers[i]) == c.body : marked(sharers[i], mark);
        }
        if (all_inside) return nullptr;
    }
    node* copy = MOD__partner_copy(g);
    const int side = record_of(g)->side;
    for (int i = 0; i < sharers.size(); ++i) {
        node* sharer = sharers[i];
        const bool move = c.mode == body_mode ? (body_of_sharer(sharer) == c.body) != c.keep
                                              : side == 1 && !marked(sharer, mark);
        if (!move) continue;
        MOD__leave_sharing_ring(sharer);
        MOD_affix_geometry(sharer, copy, 1);
        if (c.mode == body_mode && !c.keep) DS_traverse_set(copy, c.boundary_mark);
        if (owner_of(g) == nullptr) {
            node* body = c.mode == body_mode && !c.keep ? MOD__owning_body(g, c).body : c.body;
            logged(g);
            owner_of(g) = body;
        }
    }
    return copy;
}

void collect_users(node* g, node_list& users)
{
    for_each_ring_owner(g, "MOD__rewire_users", [&](node* user) { users.push(user); });
}

bool MOD__has_outside_user(node* g)
{
    const int t = type_of(g);
    if (t == POINT_nt || t == TRANSFORM_nt) return false;
    bool outside = false;
    for_each_ring_owner(g, "MOD__has_outside_user", [&](node* user) {
        if (record_of(user) == nullptr) outside = true;
    });
    return outside;
}

bool uses(node* user, node* g)
{
    const int t = type_of(user);
    const int n = GDS_n_dependents(user);
    for (int i = 1; i <= n; ++i) {
        if (GDS_read_nth_dependent(user, t, i) == g) return true;
    }
    return false;
}

int side_of_user(node* user)
{
    unshare_record* r = record_of(user);
    if (r == nullptr) return 0;
    return r->side == 1 || r->partner == nullptr ? 1 : 0;
}

// Replaces `from` by `to` in the user's dependent slots; the last index
// replaced, or 0.
int replace_dependent(node* user, node* from, node* to)
{
    const int t = type_of(user);
    const int n = GDS_n_dependents(user);
    int last = 0;
    for (int i = 1; i <= n; ++i) {
        if (GDS_read_nth_dependent(user, t, i) != from) continue;
        logged(user);
        GDS_set_nth_dependent(user, t, i, to);
        last = i;
    }
    return last;
}

int index_of_dependent(node* user, node* g)
{
    const int t = type_of(user);
    const int n = GDS_n_dependents(user);
    for (int i = 1; i <= n; ++i) {
        if (GDS_read_nth_dependent(user, t, i) == g) return i;
    }
    return 0;
}

bool in_users(node* g, node* user)
{
    bool found = false;
    for_each_ring_owner(g, "MOD__rewire_users", [&](node* u) { found = found || u == user; });
    return found;
}

// Gives the node's users on its own side the node and those on the other
// side its copy.
void MOD__rewire_users(node* g)
{
    node* copy = MOD__partner_copy(g);
    const int t = type_of(g);
    if (t == POINT_nt || t == TRANSFORM_nt) return;
    const int side = record_of(g)->side;
    node_list users;
    collect_users(g, users);
    for (int k = 0; k < users.size(); ++k) {
        node* user = users[k];
        unshare_record* r = record_of(user);
        node* user_partner = r != nullptr ? r->partner : nullptr;
        if (side_of_user(user) != side) {
            int index = 0;
            if (!uses(user, copy)) {
                MOD_detach_geometric_owner(g, user);
                MOD_attach_geometric_owner(copy, user);
                index = replace_dependent(user, g, copy);
            } else {
                index = index_of_dependent(user, copy);
            }
            if (user_partner != nullptr && !in_users(g, user_partner) && index > 0) {
                if (in_users(copy, user_partner)) MOD_detach_geometric_owner(copy, user_partner);
                MOD_attach_geometric_owner(g, user_partner);
                logged(user_partner);
                GDS_set_nth_dependent(user_partner, type_of(user_partner), index, g);
            }
        } else if (user_partner != nullptr && !uses(user_partner, copy)) {
            if (in_users(g, user_partner)) MOD_detach_geometric_owner(g, user_partner);
            MOD_attach_geometric_owner(copy, user_partner);
            const int ut = type_of(user);
            const int n = GDS_n_dependents(user);
            for (int i = 1; i <= n; ++i) {
                if (GDS_read_nth_dependent(user, ut, i) != g) continue;
                logged(user_partner);
                GDS_set_nth_dependent(user_partner, type_of(user_partner), i, copy);
            }
        }
    }
}

void MOD__unshare_dependents(node* g, const context& c, int mark, int depth)
{
    check_depth(depth);
    if (!marked(g, mark)) return;
    DS_traverse_unset(g, mark);
    MOD__split_sharers(g, c, true, mark);
    MOD__rewire_users(g);
    for_each_dependent(g, [&](node* d) { MOD__unshare_dependents(d, c, mark, depth + 1); });
}

void MOD__unshare_pass(node* g, const context& c, int mark, int depth)
{
    check_depth(depth);
    if (g == nullptr || !marked(g, mark)) return;
    DS_traverse_unset(g, mark);
    node* copy = MOD__split_sharers(g, c, true, mark);
    if (copy != nullptr || MOD__has_outside_user(g)) {
        MOD__rewire_users(g);
        if (c.mode == body_mode && !c.keep && copy == nullptr) MOD__split_sharers(g, c, false, mark);
        for_each_dependent(g, [&](node* d) { MOD__unshare_dependents(d, c, mark, depth + 1); });
    } else {
        for_each_dependent(g, [&](node* d) { MOD__unshare_pass(d, c, mark, depth + 1); });
    }
}

void MOD__mark_with_partners(node* g, bool follow, bool set, int mark, int depth)
{
    check_depth(depth);
    if (g == nullptr || marked(g, mark) == set) return;
    if (set) {
        DS_traverse_set(g, mark);
    } else {
        DS_traverse_unset(g, mark);
    }
    for_each_dependent(g, [&](node* d) { MOD__mark_with_partners(d, follow, set, mark, depth + 1); });
    if (!follow) return;
    if (unshare_record* r = record_of(g); r != nullptr && r->partner != nullptr) {
        MOD__mark_with_partners(r->partner, false, set, mark, depth + 1);
    }
}

void MOD__settle_geometry(node* g, bool hint, bool keep_here, const context& c, int mark, int depth)
{
    check_depth(depth);
    if (g == nullptr || !marked(g, mark)) return;
    DS_traverse_unset(g, mark);
    const chain_place present = MOD__chain_owner(g, c);
    const chain_place owning = MOD__owning_body(g, c);
    chain_place destination;
    if (present.body == nullptr) {
        destination = owning;
    } else {
        if (keep_here || c.mode != body_mode) {
            destination.body = c.body;
        } else {
            // A partner copy whose chain owner is the target body but which
            // has no owning body stays in the chain it is in.
            destination.body = present.body == c.body ? owning.body : present.body;
            if (destination.body == nullptr) destination = present;
        }
        // Without a hint the owning body's kind decides; a node with no
        // owning body keeps the kind of chain it is in.
        destination.boundary = hint ? true : owning.body != nullptr ? owning.boundary : present.boundary;
    }
    if (destination.body != nullptr &&
        (destination.body != present.body || destination.boundary != present.boundary)) {
        MOD__move_chain_geometry(g, present.body, destination.body, c, present.boundary, destination.boundary);
    }
    const bool dependent_hint = hint || (destination.body != nullptr && destination.boundary);
    for_each_dependent(g, [&](node* d) { MOD__settle_geometry(d, dependent_hint, keep_here, c, mark, depth + 1); });
    if (unshare_record* r = record_of(g); r != nullptr && r->partner != nullptr) {
        MOD__settle_geometry(r->partner, false, !keep_here, c, mark, depth + 1);
    }
}

void MOD__place_chain_member(node* g, node* body, bool boundary, const context& c)
{
    if (record_of(g) != nullptr) return;
    const chain_place owning = MOD__owning_body(g, c);
    if (owning.body != nullptr && (owning.body != body || owning.boundary != boundary)) {
        MOD__move_chain_geometry(g, body, owning.body, c, boundary, owning.boundary);
        return;
    }
    if (type_of(g) == POINT_nt && owning.body != nullptr) return;
    MOD_delete_geometry(g, true);
}

// The members of a chain, by tag, so that deleting one member (and the
// dependents it takes with it) leaves no dangling pointer in the walk.
std::vector<int> chain_tags(node* head)
{
    std::vector<int> tags;
    cycle_guard walk("MOD__place_body_chains", "a geometry chain does not end");
    for (node* g = head; g != nullptr; g = next_of(g)) {
        walk.step(g);
        tags.push_back(DS_tag_of_node(g));
    }
    return tags;
}

void MOD__place_body_chains(BODY_s* body, const context& c)
{
    const std::vector<int> chains[6] = {chain_tags(body->boundary_surface), chain_tags(body->boundary_curve),
                                        chain_tags(as_node(body->boundary_point)), chain_tags(body->surface),
                                        chain_tags(body->curve), chain_tags(as_node(body->point))};
    for (int k = 0; k < 6; ++k) {
        for (int t : chains[k]) {
            node* g = DS_node_of_tag(t);
            if (g != nullptr && is_geometry_node(g)) MOD__place_chain_member(g, as_node(body), k < 3, c);
        }
    }
}

void set_boundary_chain_marks(BODY_s* body, int mark, bool set)
{
    for (node* head : {body->boundary_surface, body->boundary_curve, as_node(body->boundary_point)}) {
        for (int t : chain_tags(head)) {
            node* g = DS_node_of_tag(t);
            if (g == nullptr) continue;
            if (set) {
                DS_traverse_set(g, mark);
            } else if (DS_traverse_is_set(g, mark)) {
                DS_traverse_unset(g, mark);
            }
        }
    }
}

void MOD__mark_boundary_chains(BODY_s* body, int mark) { set_boundary_chain_marks(body, mark, true); }

void MOD__unmark_boundary_chains(BODY_s* body, int mark) { set_boundary_chain_marks(body, mark, false); }

// The geometry sets of body mode, in order: face surfaces, fin curves,
// edge curves, then the construction surfaces and curves.
struct body_sets {
    std::vector<node*> face_surfaces, fin_curves, edge_curves, surfaces, curves;
};

body_sets sets_of(BODY_s* body)
{
    body_sets s;
    const char* const routine = "MOD_unshare_geometry";
    const char* const what = "the body's topology does not end";
    cycle_guard regions(routine, what);
    for (REGION_s* r = body->region; r != nullptr; r = r->next) {
        regions.step(r);
        cycle_guard shells(routine, what);
        for (SHELL_s* sh = r->shell; sh != nullptr; sh = sh->next) {
            shells.step(sh);
            cycle_guard faces(routine, what);
            for (FACE_s* f = sh->face; f != nullptr; f = f->next) {
                faces.step(f);
                if (f->surface != nullptr) s.face_surfaces.push_back(f->surface);
                cycle_guard loops(routine, what);
                for (LOOP_s* l = f->loop; l != nullptr; l = l->next) {
                    loops.step(l);
                    cycle_guard fins(routine, what);
                    HALFEDGE_s* fin = l->halfedge;
                    while (fin != nullptr) {
                        fins.step(fin);
                        if (fin->curve != nullptr) s.fin_curves.push_back(fin->curve);
                        fin = fin->forward;
                        if (fin == l->halfedge) break;
                    }
                }
            }
        }
    }
    cycle_guard edges(routine, what);
    for (EDGE_s* e = body->edge; e != nullptr; e = e->next) {
        edges.step(e);
        if (e->curve != nullptr) s.edge_curves.push_back(e->curve);
    }
    for (REGION_s* r = body->region; r != nullptr; r = r->next) {
        for (SHELL_s* sh = r->shell; sh != nullptr; sh = sh->next) {
            cycle_guard shell_edges(routine, what);
            for (EDGE_s* e = sh->edge; e != nullptr; e = e->next) {
                shell_edges.step(e);
                if (e->curve != nullptr) s.edge_curves.push_back(e->curve);
            }
        }
    }
    cycle_guard surfaces(routine, what);
    for (node* g = body->surface; g != nullptr; g = next_of(g)) {
        surfaces.step(g);
        s.surfaces.push_back(g);
    }
    cycle_guard curves(routine, what);
    for (node* g = body->curve; g != nullptr; g = next_of(g)) {
        curves.step(g);
        s.curves.push_back(g);
    }
    return s;
}

node* geometry_of_entity(node* e)
{
    switch (type_of(e)) {
    case FACE_nt: return reinterpret_cast<FACE_s*>(e)->surface;
    case EDGE_nt: return reinterpret_cast<EDGE_s*>(e)->curve;
    case HALFEDGE_nt: return reinterpret_cast<HALFEDGE_s*>(e)->curve;
    case VERTEX_nt: return as_node(reinterpret_cast<VERTEX_s*>(e)->point);
    default: return nullptr;
    }
}

}  // namespace

void MOD_unshare_geometry(BODY_s* body, LIST_s* bodies, bool keep)
{
    context c;
    c.bodies = bodies;
    c.body = as_node(body);
    c.mode = body_mode;
    c.keep = keep;
    DS_traverse_scope boundary;
    c.boundary_mark = boundary.bit();
    MOD__mark_boundary_chains(body, c.boundary_mark);
    // The boundary marks are cleared before the mark goes back, on every
    // way out.
    struct boundary_clear {
        BODY_s* body;
        int mark;
        ~boundary_clear() { MOD__unmark_boundary_chains(body, mark); }
    } clear_boundary{body, c.boundary_mark};
    DS_traverse_scope visit;
    c.visit_mark = visit.bit();
    DS_temp_scope frame;

    const body_sets sets = sets_of(body);
    const std::vector<node*>* all[5] = {&sets.face_surfaces, &sets.fin_curves, &sets.edge_curves, &sets.surfaces,
                                        &sets.curves};
    for (const auto* set : all) {
        for (node* g : *set) MOD__visit_geometry(g, c, c.visit_mark);
    }
    cycle_guard vertices("MOD_unshare_geometry", "the vertex chain does not end");
    for (VERTEX_s* v = body->vertex; v != nullptr; v = v->next) {
        vertices.step(v);
        node* point = as_node(v->point);
        if (point == nullptr) continue;
        const chain_place found = MOD__chain_owner(point, c);
        if (found.body == c.body) continue;
        MOD__move_chain_geometry(point, found.body, c.body, c, found.boundary, true);
    }
    MOD__place_body_chains(body, c);
    for (const auto* set : all) {
        for (node* g : *set) MOD__unshare_pass(g, c, c.visit_mark, 0);
    }
    for (const auto* set : all) {
        for (node* g : *set) MOD__mark_with_partners(g, true, true, c.visit_mark, 0);
    }
    for (int k = 0; k < 5; ++k) {
        for (node* g : *all[k]) MOD__settle_geometry(g, k < 3, true, c, c.visit_mark, 0);
    }
}

void MOD_unshare_entity_geometry(LIST_s* entities)
{
    if (entities == nullptr || entities->list_length == 0) return;
    context c;
    c.body = MOD_part_of_entity(LIS_pointer_at(entities, 1));
    c.mode = entity_mode;
    DS_traverse_scope visit;
    c.visit_mark = visit.bit();
    DS_temp_scope frame;
    std::vector<node*> listed;
    std::vector<node*> geometry;
    for (int i = 1; i <= entities->list_length; ++i) {
        node* e = LIS_pointer_at(entities, i);
        const int t = e != nullptr ? type_of(e) : 0;
        if (t != FACE_nt && t != EDGE_nt && t != HALFEDGE_nt && t != VERTEX_nt) continue;
        listed.push_back(e);
        DS_traverse_set(e, c.visit_mark);
    }
    // The entities' marks go before the mark does, on every way out.
    struct entity_clear {
        std::vector<node*>& entities;
        int mark;
        ~entity_clear()
        {
            for (node* e : entities) {
                if (DS_traverse_is_set(e, mark)) DS_traverse_unset(e, mark);
            }
        }
    } clear_entities{listed, c.visit_mark};
    for (node* e : listed) {
        node* g = geometry_of_entity(e);
        if (g == nullptr) continue;
        MOD__visit_geometry(g, c, c.visit_mark);
        geometry.push_back(g);
    }
    for (node* g : geometry) record_of(g)->side = 1;
    for (node* g : geometry) MOD__unshare_pass(g, c, c.visit_mark, 0);
    for (node* g : geometry) MOD__mark_with_partners(g, true, true, c.visit_mark, 0);
    for (node* g : geometry) MOD__settle_geometry(g, true, true, c, c.visit_mark, 0);
}

void MOD_unshare_geometry_nodes(LIST_s* nodes)
{
    if (nodes == nullptr || nodes->list_length == 0) return;
    context c;
    c.body = MOD_part_of_entity(LIS_pointer_at(nodes, 1));
    c.mode = node_mode;
    DS_traverse_scope visit;
    c.visit_mark = visit.bit();
    DS_temp_scope frame;
    std::vector<node*> listed;
    for (int i = 1; i <= nodes->list_length; ++i) {
        node* g = LIS_pointer_at(nodes, i);
        if (g == nullptr || !is_geometry_node(g)) continue;
        MOD__visit_geometry(g, c, c.visit_mark);
        listed.push_back(g);
    }
    for (node* g : listed) record_of(g)->side = 1;
    for (node* g : listed) MOD__unshare_pass(g, c, c.visit_mark, 0);
    for (node* g : listed) MOD__mark_with_partners(g, true, true, c.visit_mark, 0);
    for (node* g : listed) MOD__settle_geometry(g, false, true, c, c.visit_mark, 0);
}
