// Repair of received pointers that the receive dropped.
//
// The receive nulls a pointer field that names a node of the wrong type and
// notes the node here, in the list of its type and field. The repairs then
// rebuild the dropped pointers from the pointers that point back:
// `DS__rcv_ptr_fix_process` per received node, `DS__rcv_ptr_fix_resolve_slow`
// for what needs every node. Invariants:
//  - a repair only fills a field that is null, logging the node first;
//  - the problem count is the number of entries still pending, less the
//    halfedge entries folded into one entry per edge;
//  - a new entry goes second in its list (first in an empty one), and
//    candidates likewise, so the repairs take the first in that order.
// The pending lists live from `DS__reset_ptr_fixes` to the next reset.
#include "kernel/transfer/ds.h"

#include "kernel/data/ds.h"
#include "kernel/base/err.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The code gathers nodes that lost a pointer and fills the field again from neighbours that still
// point at them. Its state is shared by all the functions: a list per kind of dropped field, two
// lists of knot sets and the problem count. The calls build on each other: reset, register the
// drops, group the halfedge entries by edge, process the received nodes, then resolve. Processing
// mends plain back pointers at once, but for halfedge rings, the loops of a face and knot sets it
// only collects material, which the resolve step joins when collection is complete.
constexpr const char* module_name = "DS";
constexpr const char* file_label = "DS_PTR_FIX";

// The node pointers are borrowed, not owned. Candidates are collected only in the
// `halfedge_other_edge` and `face_loop` lists; elsewhere the vector stays empty.
struct fix_entry {
    node* n;
    std::vector<node*> candidates;
};

// The value indexes both `lists` and `unresolved_formats`, so a new kind needs its format at the
// same position, before `list_count`. Entries of `halfedge_other_edge` hold an edge, not a
// halfedge.
enum fix_list {
    attribute_next,
    attribute_next_of_type,
    attribute_previous,
    attribute_previous_of_type,
    halfedge_backward,
    halfedge_edge,
    halfedge_forward,
    halfedge_loop,
    halfedge_other,
    halfedge_other_edge,
    halfedge_vertex,
    edge_halfedge,
    face_loop,
    face_surface,
    loop_halfedge,
    vertex_halfedge,
    nurbs_knots,
    list_count
};

// The closing report of each list, in the order of the report.
constexpr const char* unresolved_formats[list_count] = {
    "attribute_next: $node",
    "attribute_next_of_type: $node",
    "attribute_previous: $node",
    "attribute_previous_of_type: $node",
    "halfedge_backward: $node",
    "halfedge_edge: $node",
    "halfedge_forward: $node",
    "halfedge_loop: $node",
    "halfedge_other: $node",
    "halfedge_other_edge: $node",
    "halfedge_vertex: $node",
    "edge_halfedge: $node",
    "face_loop: $node",
    "face_surface: $node",
    "loop_halfedge: $node",
    "vertex_halfedge: $node",
    "nurbs_knots: $node",
};

std::vector<fix_entry> lists[list_count];
// Knot sets already processed that no curve or surface processed so far has named; these are free
// to hand out.
std::vector<node*> unclaimed_knot_sets;
// Knot sets named by a curve or surface but not yet processed themselves, or named again
// afterwards.
std::vector<node*> claimed_knot_sets;
int problems = 0;

// Adding A, B, C in turn gives A, C, B: the first stays in front and later ones push in behind it.
template <class T>
void insert_second(std::vector<T>& v, T x)
{
    v.insert(v.empty() ? v.begin() : v.begin() + 1, std::move(x));
}

// The result points into the list's vector, so it holds only until an entry is added to or removed
// from that list.
fix_entry* find_entry(fix_list list, const node* n)
{
    for (fix_entry& e : lists[list])
        if (e.n == n) return &e;
    return nullptr;
}

// Takes out one entry and lowers the count by one, which keeps the two in step. A node that is not
// in the list leaves the count alone.
bool remove_entry(fix_list list, const node* n)
{
    auto& v = lists[list];
    auto it = std::find_if(v.begin(), v.end(), [&](const fix_entry& e) { return e.n == n; });
    if (it == v.end()) return false;
    v.erase(it);
    --problems;
    return true;
}

bool remove_node(std::vector<node*>& v, const node* n)
{
    auto it = std::find(v.begin(), v.end(), n);
    if (it == v.end()) return false;
    v.erase(it);
    return true;
}

// Null gets a type number of its own, so callers can compare the type of a pointer without testing
// it first.
int type_of(const node* n) { return n == nullptr ? 1 : DS_node_type(n); }

template <class T>
T* as(node* n)
{
    return reinterpret_cast<T*>(n);
}

node* as_node(const void* p) { return static_cast<node*>(const_cast<void*>(p)); }

// Sets a null pointer field of `target` to `value`, logging first, with
// the warning `message`; the target leaves `list` when it is entered there.
template <class Field, class Value>
void repair(node* target, Field& field, Value* value, const char* message, fix_list list)
{
    // A field that already has a value wins, even if it names a different node than the one
    // pointing back.
    if (field != nullptr) return;
    DS_log_if_old(target);
    field = reinterpret_cast<Field>(value);
    ERR_report(module_name, file_label, "DS__rcv_ptr_fix_process", ERR_warning, 0, message,
               static_cast<void*>(target));
    // A null field is filled even if its node was not registered; then nothing is removed and the
    // count stays.
    remove_entry(list, target);
}

// The "owner" field of a surface, null when the type has none.
node* owner_of(node* surface)
{
    // The field is looked up by name because surface types differ in layout; a negative offset
    // means the type has no such field.
    const int offset = DS_field_offset(type_of(surface), "owner");
    if (offset < 0) return nullptr;
    return *reinterpret_cast<node**>(reinterpret_cast<char*>(surface) + offset);
}

// Together with the KNOT_SET case of the processing this works in either order. If the set came
// first, it leaves the unclaimed list here; if not, it is remembered as claimed and skipped when
// it arrives. A set named twice is remembered once.
void note_knot_set_named(node* knot_set)
{
    if (knot_set == nullptr) return;
    if (!remove_node(unclaimed_knot_sets, knot_set) &&
        std::find(claimed_knot_sets.begin(), claimed_knot_sets.end(), knot_set) == claimed_knot_sets.end())
        claimed_knot_sets.push_back(knot_set);
}

}  // namespace

void DS__reset_ptr_fixes()
{
    // Entries from an earlier receive would hold pointers to nodes that may be gone, so lists and
    // count are cleared together.
    for (auto& list : lists) list.clear();
    unclaimed_knot_sets.clear();
    claimed_knot_sets.clear();
    problems = 0;
}

int DS__ptr_fix_count() { return problems; }

void DS__register_ptr_fix(node* n, const char* field)
{
    const int type = type_of(n);
    const auto is = [&](const char* name) { return std::strcmp(field, name) == 0; };
    int list = -1;
    switch (type) {
    case FACE_nt: list = is("loop") ? face_loop : is("surface") ? face_surface : -1; break;
    case LOOP_nt: list = is("halfedge") ? loop_halfedge : -1; break;
    case EDGE_nt: list = is("halfedge") ? edge_halfedge : -1; break;
    case VERTEX_nt: list = is("halfedge") ? vertex_halfedge : -1; break;
    case HALFEDGE_nt:
        list = is("backward") ? halfedge_backward
               : is("edge")   ? halfedge_edge
               : is("forward") ? halfedge_forward
               : is("loop")    ? halfedge_loop
               : is("other")   ? halfedge_other
               : is("vertex")  ? halfedge_vertex
                               : -1;
        break;
    case ATTRIBUTE_nt:
        list = is("next")               ? attribute_next
               : is("next_of_type")     ? attribute_next_of_type
               : is("previous")         ? attribute_previous
               : is("previous_of_type") ? attribute_previous_of_type
                                        : -1;
        break;
    case NURBS_CURVE_nt: list = is("knots") ? nurbs_knots : -1; break;
    // Both knot fields share one list, so a surface that lost both is entered twice and counts as
    // two problems.
    case NURBS_SURF_nt: list = is("u_knots") || is("v_knots") ? nurbs_knots : -1; break;
    default: break;
    }
    // A field without a repair is neither listed nor counted, so it does not show up in the
    // closing report.
    if (list < 0) return;
    insert_second(lists[list], fix_entry{n, {}});
    ++problems;
}

// The ring round an edge is rebuilt as a whole, so its halfedges become one entry for the edge.
// With three dropped halfedges on one edge the count goes from 3 to 1: the first is moved, the
// other two are subtracted. This must run before the nodes are processed, because candidates are
// collected only for edges already entered.
void DS__group_other_fixes()
{
    auto& others = lists[halfedge_other];
    for (auto it = others.begin(); it != others.end();) {
        node* edge = as_node(as<HALFEDGE_s>(it->n)->edge);
        // Without an edge there is no ring to join, so the entry stays under `halfedge_other` as
        // still pending.
        if (edge == nullptr) {
            ++it;
            continue;
        }
        it = others.erase(it);
        if (find_entry(halfedge_other_edge, edge) != nullptr)
            --problems;
        else
            insert_second(lists[halfedge_other_edge], fix_entry{edge, {}});
    }
}

// Treats the node as the intact side: each pointer it still has is used to fill the opposite
// pointer of the node it names.
void DS__rcv_ptr_fix_process(node* n)
{
    if (n == nullptr) return;
    const int type = type_of(n);
    switch (type) {
    case EDGE_nt: {
        auto* h = as<EDGE_s>(n)->halfedge;
        if (h != nullptr) repair(as_node(h), h->edge, n, "fixup HALFEDGE->edge produces $node", halfedge_edge);
        break;
    }
    case HALFEDGE_nt: {
        auto* h = as<HALFEDGE_s>(n);
        if (HALFEDGE_s* f = h->forward)
            repair(as_node(f), f->backward, h, "fixup HALFEDGE->backward produces $node", halfedge_backward);
        if (HALFEDGE_s* b = h->backward)
            repair(as_node(b), b->forward, h, "fixup HALFEDGE->forward produces $node", halfedge_forward);
        if (EDGE_s* e = h->edge) {
            repair(as_node(e), e->halfedge, h, "fixup EDGE->halfedge produces $node", edge_halfedge);
            // Every processed halfedge of such an edge is a candidate, including those whose own
            // `other` survived, since the ring needs them all.
            if (fix_entry* entry = find_entry(halfedge_other_edge, as_node(e))) insert_second(entry->candidates, n);
        }
        // The next halfedge in the chain at a vertex shares that vertex, so it can be copied
        // across even when the vertex itself does not point back.
        if (h->vertex != nullptr)
            if (HALFEDGE_s* next = h->next_at_vx)
                repair(as_node(next), next->vertex, h->vertex, "fixup HALFEDGE->vertex produces $node",
                       halfedge_vertex);
        if (LOOP_s* l = h->loop) repair(as_node(l), l->halfedge, h, "fixup LOOP->halfedge produces $node", loop_halfedge);
        break;
    }
    case VERTEX_nt:
        if (HALFEDGE_s* h = as<VERTEX_s>(n)->halfedge)
            repair(as_node(h), h->vertex, n, "fixup HALFEDGE->vertex produces $node", halfedge_vertex);
        break;
    case LOOP_nt:
        if (FACE_s* f = as<LOOP_s>(n)->face)
            if (f->loop == nullptr)
                if (fix_entry* entry = find_entry(face_loop, as_node(f))) insert_second(entry->candidates, n);
        break;
    case ATTRIBUTE_nt: {
        auto* a = as<ATTRIBUTE_s>(n);
        // `next` and `previous` may name a node of another type, so the type is checked before the
        // cast; a null fails the same check.
        if (type_of(a->next) == ATTRIBUTE_nt) {
            auto* x = as<ATTRIBUTE_s>(a->next);
            repair(a->next, x->previous, a, "fixup ATTRIBUTE->previous produces $node", attribute_previous);
        }
        if (type_of(a->previous) == ATTRIBUTE_nt) {
            auto* x = as<ATTRIBUTE_s>(a->previous);
            repair(a->previous, x->next, a, "fixup ATTRIBUTE->next produces $node", attribute_next);
        }
        if (ATTRIBUTE_s* x = a->next_of_type)
            repair(as_node(x), x->previous_of_type, a, "fixup ATTRIBUTE->previous_of_type produces $node",
                   attribute_previous_of_type);
        if (ATTRIBUTE_s* x = a->previous_of_type)
            repair(as_node(x), x->next_of_type, a, "fixup ATTRIBUTE->next_of_type produces $node",
                   attribute_next_of_type);
        break;
    }
    default:
        break;
    }
    // The lookup by field name is done only while a face still waits for its surface. The owner
    // may be something other than a face, hence the type check.
    if (!lists[face_surface].empty() && DS_type_in_class(type, SURFACE_cl)) {
        node* owner = owner_of(n);
        if (type_of(owner) == FACE_nt)
            repair(owner, as<FACE_s>(owner)->surface, n, "fixup FACE->surface produces $node", face_surface);
    }
    // The bookkeeping runs only while a knots entry is pending, so drops must be registered before
    // processing starts. Otherwise a curve processed earlier would not have claimed its set, and
    // the set would look free.
    if (!lists[nurbs_knots].empty()) {
        if (type == NURBS_CURVE_nt) {
            note_knot_set_named(as_node(as<NURBS_CURVE_s>(n)->knots));
        } else if (type == NURBS_SURF_nt) {
            note_knot_set_named(as_node(as<NURBS_SURF_s>(n)->u_knots));
            note_knot_set_named(as_node(as<NURBS_SURF_s>(n)->v_knots));
        } else if (type == KNOT_SET_nt) {
            if (!remove_node(claimed_knot_sets, n)) unclaimed_knot_sets.push_back(n);
        }
    }
}

namespace {

// Follows "other" from a halfedge to the end of its chain; a chain that
// comes back to a halfedge already passed ends there.
HALFEDGE_s* end_of_other_chain(HALFEDGE_s* h)
{
    std::vector<HALFEDGE_s*> passed{h};
    while (h->other != nullptr &&
           std::find(passed.begin(), passed.end(), h->other) == passed.end()) {
        h = h->other;
        passed.push_back(h);
    }
    return h;
}

bool reached_by_other(HALFEDGE_s* from, const HALFEDGE_s* target)
{
    // The walk begins after `from`, so a halfedge reaches itself only through a closed ring. The
    // passed list stops a chain that runs into a ring without the target.
    std::vector<HALFEDGE_s*> passed{from};
    for (HALFEDGE_s* h = from->other; h != nullptr; h = h->other) {
        if (h == target) return true;
        if (std::find(passed.begin(), passed.end(), h) != passed.end()) return false;
        passed.push_back(h);
    }
    return false;
}

void warn(const char* message, node* n)
{
    ERR_report(module_name, file_label, "DS__rcv_ptr_fix_resolve_slow", ERR_warning, 0, message,
               static_cast<void*>(n));
}

// Example: candidates A, B and C, where only A.other = B is left. B is reached from A and drops
// out, leaving the starts A and C; then B.other = C and C.other = A close the ring.
void join_other_rings()
{
    auto& v = lists[halfedge_other_edge];
    for (auto it = v.begin(); it != v.end();) {
        if (it->candidates.empty()) {
            warn("No HALFEDGE->other fix round $node", it->n);
            ++it;
            continue;
        }
        std::vector<HALFEDGE_s*> starts;
        for (node* c : it->candidates) starts.push_back(as<HALFEDGE_s>(c));
        // Starts are removed one at a time and the rest are tested against those remaining. In a
        // ring that is already closed, each is reached from another, yet the last one stays, so
        // there is still a start.
        for (std::size_t i = 0; i < starts.size();) {
            bool reached = false;
            for (std::size_t j = 0; j < starts.size() && !reached; ++j)
                reached = j != i && reached_by_other(starts[j], starts[i]);
            if (reached)
                starts.erase(starts.begin() + static_cast<long>(i));
            else
                ++i;
        }
        for (std::size_t i = 0; i < starts.size(); ++i) {
            HALFEDGE_s* end = end_of_other_chain(starts[i]);
            DS_log_if_old(as_node(end));
            // The modulo links the last chain to the first. The ring closes only with that final
            // step, so the earlier walks still find open chains.
            end->other = starts[(i + 1) % starts.size()];
        }
        it = v.erase(it);
        --problems;
    }
}

// Example: candidates L1, L2 and L3 with L1.next = L2. L2 is dropped as part of L1's chain, the
// face gets L1, and L2.next becomes L3.
void join_face_loops()
{
    auto& v = lists[face_loop];
    for (auto it = v.begin(); it != v.end();) {
        if (it->candidates.empty()) {
            warn("no FACE->loop fix for $node", it->n);
            ++it;
            continue;
        }
        std::vector<LOOP_s*> loops;
        for (node* c : it->candidates) loops.push_back(as<LOOP_s>(c));
        auto* face = as<FACE_s>(it->n);
        // Reduces the candidates to the heads of separate chains. The loop being walked from is
        // not erased itself, so at least one remains for `loops.front()`.
        for (std::size_t i = 0; i < loops.size(); ++i) {
            std::vector<LOOP_s*> passed{loops[i]};
            for (LOOP_s* l = loops[i]->next; l != nullptr; l = l->next) {
                if (std::find(passed.begin(), passed.end(), l) != passed.end()) break;
                passed.push_back(l);
                // A loop found along the chain belongs to the same face, so a missing face pointer
                // is filled on the way.
                if (l->face == nullptr) {
                    DS_log_if_old(as_node(l));
                    l->face = face;
                }
                auto at = std::find(loops.begin(), loops.end(), l);
                if (at != loops.end() && at != loops.begin() + static_cast<long>(i)) {
                    // Erasing an earlier element shifts the current start down by one. With i = 2
                    // and a hit at 0, the start moves to 1, and i must follow it.
                    if (at < loops.begin() + static_cast<long>(i)) --i;
                    loops.erase(at);
                }
            }
        }
        DS_log_if_old(it->n);
        face->loop = loops.front();
        warn("fixup FACE->loop produces $node", it->n);
        // From here on `it` stands for the next entry; the linking below uses only the local
        // loops.
        it = v.erase(it);
        --problems;
        for (std::size_t i = 1; i < loops.size(); ++i) {
            LOOP_s* last = loops.front();
            std::vector<LOOP_s*> passed{last};
            // The end is searched afresh from the front for each head, because the chain has grown
            // by the one linked before.
            while (last->next != nullptr &&
                   std::find(passed.begin(), passed.end(), last->next) == passed.end()) {
                last = last->next;
                passed.push_back(last);
            }
            // If the head is itself the end of the front chain, linking it would make it its own
            // successor.
            if (last == loops[i]) continue;
            DS_log_if_old(as_node(last));
            last->next = loops[i];
        }
    }
}

// Length is the only criterion; among several sets of equal length the one processed first is
// taken.
node* unclaimed_knot_set_of_length(int length)
{
    for (node* k : unclaimed_knot_sets)
        if (DS_variable_length(k) == length) return k;
    return nullptr;
}

void take_knot_sets()
{
    // With no free set the entries stay pending and get no warning of their own here, only the
    // closing report.
    if (unclaimed_knot_sets.empty()) return;
    auto& v = lists[nurbs_knots];
    for (auto it = v.begin(); it != v.end();) {
        node* n = it->n;
        bool repaired = false;
        if (type_of(n) == NURBS_CURVE_nt) {
            auto* c = as<NURBS_CURVE_s>(n);
            if (node* k = unclaimed_knot_set_of_length(c->n_knots)) {
                DS_log_if_old(n);
                c->knots = as<KNOT_SET_s>(k);
                repaired = true;
            } else {
                warn("No NURBS_CURVE->knots fix round $node", n);
            }
        } else if (type_of(n) == NURBS_SURF_nt) {
            auto* s = as<NURBS_SURF_s>(n);
            // One entry fills one field. A surface that lost both has two: the first sets
            // `u_knots`, the second then finds it filled and goes on to `v_knots`.
            if (s->u_knots == nullptr) {
                if (node* k = unclaimed_knot_set_of_length(s->n_u_knots)) {
                    DS_log_if_old(n);
                    s->u_knots = as<KNOT_SET_s>(k);
                    repaired = true;
                } else {
                    warn("No NURBS_CURVE->u_knots fix round $node", n);
                }
            } else if (s->v_knots == nullptr) {
                if (node* k = unclaimed_knot_set_of_length(s->n_v_knots)) {
                    DS_log_if_old(n);
                    s->v_knots = as<KNOT_SET_s>(k);
                    repaired = true;
                } else {
                    warn("No NURBS_CURVE->v_knots fix round $node", n);
                }
            }
        }
        if (repaired) {
            it = v.erase(it);
            --problems;
        } else {
            ++it;
        }
    }
}

}  // namespace

// To be called after the last node is processed, since the joins rely on complete candidate lists
// and on the back pointers mended by then.
void DS__rcv_ptr_fix_resolve_slow()
{
    if (problems <= 0) return;
    join_other_rings();
    join_face_loops();
    take_knot_sets();
    // The joins lower the count as they succeed, so the report appears only if something is left
    // over.
    if (problems <= 0) return;
    ERR_report(module_name, file_label, "DS__rcv_ptr_fix_resolve_slow", ERR_warning, DS_code_corrupt,
               "%d problem%s unresolved", problems, problems == 1 ? " was" : "s were");
    for (int list = 0; list < list_count; ++list) {
        for (const fix_entry& e : lists[list])
            ERR_report(module_name, file_label, "DS__rcv_ptr_fix_resolve_slow", ERR_warning, 0,
                       unresolved_formats[list],
                       static_cast<void*>(e.n));
    }
}
