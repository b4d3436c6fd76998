// MOD_WORLD: the top-level nodes of a partition.
//
// A partition holds its parts, lists, attributes and geometry that belong to
// no part through its WORLD record, one doubly linked chain per kind
// (`assembly`, `body`, `list`, `attribute`, `surface`, `curve`, `point`,
// `transform`), each headed from the WORLD and linked through the node's
// own `next` and `previous`. Invariants:
//  - a top-level node is on at most one chain, and its `owner` is the WORLD
//    exactly while it is on that WORLD's chain;
//  - a new node goes to the head of its chain;
//  - the first (secret) partition holds ROLL_DATA, not a WORLD, and never
//    gets a top-level node;
//  - every write is preceded by the rollback logging of the node written.
#include "kernel/data/mod_services.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/gds.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"
#include "kernel/base/err.h"
#include "kernel/model/mod.h"

namespace {

constexpr const char* module_name = "MOD";
constexpr const char* file_label = "MOD_WORLD";

int type_of(const node* n) { return DS_node_type(n); }
void logged(const void* n) { DS_log_if_old(const_cast<node*>(static_cast<const node*>(n))); }
bool is_curve(int t) { return t > 0 && t < DS_type_table_size && (DS_class_bits_of(t) & DS_curve_bit) != 0; }
bool is_surface(int t) { return t > 0 && t < DS_type_table_size && (DS_class_bits_of(t) & DS_surface_bit) != 0; }
bool is_geometry(int t) { return is_curve(t) || is_surface(t) || t == POINT_nt || t == TRANSFORM_nt; }

// The links of a top-level node: owner, next and previous.
struct top_links {
    node** owner = nullptr;
    node** next = nullptr;
    node** previous = nullptr;
};

top_links links_of(node* n)
{
    switch (type_of(n)) {
    case ASSEMBLY_nt: {
        auto* a = reinterpret_cast<ASSEMBLY_s*>(n);
        return {reinterpret_cast<node**>(&a->owner), reinterpret_cast<node**>(&a->next),
                reinterpret_cast<node**>(&a->previous)};
    }
    case BODY_nt: {
        auto* b = reinterpret_cast<BODY_s*>(n);
        return {reinterpret_cast<node**>(&b->owner), reinterpret_cast<node**>(&b->next),
                reinterpret_cast<node**>(&b->previous)};
    }
    case LIST_nt: {
        auto* l = reinterpret_cast<LIST_s*>(n);
        return {&l->owner, reinterpret_cast<node**>(&l->next), reinterpret_cast<node**>(&l->previous)};
    }
    case ATTRIBUTE_nt: {
        auto* a = reinterpret_cast<ATTRIBUTE_s*>(n);
        return {&a->owner, &a->next, &a->previous};
    }
    case POINT_nt: {
        auto* p = reinterpret_cast<POINT_s*>(n);
        return {&p->owner, reinterpret_cast<node**>(&p->next), reinterpret_cast<node**>(&p->previous)};
    }
    case TRANSFORM_nt: {
        auto* t = reinterpret_cast<TRANSFORM_s*>(n);
        return {&t->owner, reinterpret_cast<node**>(&t->next), reinterpret_cast<node**>(&t->previous)};
    }
    default:
        if (is_curve(type_of(n)) || is_surface(type_of(n))) {
            // Every curve and surface starts with the same geometry header.
            auto* g = reinterpret_cast<LINE_s*>(n);
            return {&g->owner, &g->next, &g->previous};
        }
        return {};
    }
}

// The head of the WORLD chain that holds nodes of n's kind, or null.
node** world_head(WORLD_s* w, node* n)
{
    const int t = type_of(n);
    switch (t) {
    case ASSEMBLY_nt: return reinterpret_cast<node**>(&w->assembly);
    case BODY_nt: return reinterpret_cast<node**>(&w->body);
    case LIST_nt: return reinterpret_cast<node**>(&w->list);
    case ATTRIBUTE_nt: return reinterpret_cast<node**>(&w->attribute);
    case POINT_nt: return reinterpret_cast<node**>(&w->point);
    case TRANSFORM_nt: return reinterpret_cast<node**>(&w->transform);
    default:
        if (is_surface(t)) return &w->surface;
        if (is_curve(t)) return &w->curve;
        return nullptr;
    }
}

void link_at_head(WORLD_s* w, node** head, node* n)
{
    const top_links l = links_of(n);
    node* first = *head;
    logged(n);
    *l.owner = reinterpret_cast<node*>(w);
    *l.next = first;
    *l.previous = nullptr;
    if (first != nullptr) {
        logged(first);
        *links_of(first).previous = n;
    }
    logged(w);
    *head = n;
}

void unlink(WORLD_s* w, node** head, node* n)
{
    const top_links l = links_of(n);
    node* next = *l.next;
    node* previous = *l.previous;
    if (head != nullptr && *head == n) {
        logged(w);
        *head = next;
    }
    if (next != nullptr) {
        logged(next);
        *links_of(next).previous = previous;
    }
    if (previous != nullptr) {
        logged(previous);
        *links_of(previous).next = next;
    }
    logged(n);
    *l.next = nullptr;
    *l.previous = nullptr;
    *l.owner = nullptr;
}

WORLD_s* as_world(node* n) { return n != nullptr && type_of(n) == WORLD_nt ? reinterpret_cast<WORLD_s*>(n) : nullptr; }

}  // namespace

PARTITION_s* MOD_partition_of_node(node* n)
{
    if (PARTITION_s* p = DS_partition_of_node(n); p != nullptr) return p;
    node* holder = MOD_part_of_entity(n);
    // A part is its own part; what holds it is its WORLD.
    if (holder == n) holder = nullptr;
    if (holder == nullptr && n != nullptr && type_of(n) != ATTRIB_DEF_nt) {
        const top_links l = links_of(n);
        if (l.owner != nullptr) {
            holder = *l.owner;
        } else {
            const int offset = DS_field_offset(type_of(n), "owner");
            if (offset >= 0) holder = *reinterpret_cast<node**>(reinterpret_cast<char*>(n) + offset);
        }
    }
    if (holder != nullptr) {
        if (PARTITION_s* p = DS_partition_of_node(holder); p != nullptr) return p;
    }
    ERR_report(module_name, file_label, "MOD_partition_of_node", ERR_mild_internal, 0,
               "Unable to find partition for $node", static_cast<void*>(n));
    return nullptr;
}

int MOD_attach_to_partition(node* n, PARTITION_s* partition)
{
    if (n == nullptr || partition == nullptr) return 0;
    if (DS_is_first_partition(partition)) {
        // The secret partition's model data is ROLL_DATA: no chain of it may
        // be written, so nothing is linked after the report.
        ERR_report(module_name, file_label, "MOD_attach_to_partition", ERR_mild_internal, 0,
                   "Attempt to attach to secret partition.\n$node", static_cast<void*>(n));
        return 0;
    }
    WORLD_s* w = as_world(partition->model_data);
    if (w == nullptr) return 0;
    const int t = type_of(n);
    switch (t) {
    case ASSEMBLY_nt:
    case BODY_nt:
    case LIST_nt:
    case ATTRIBUTE_nt: {
        if (*links_of(n).owner != nullptr) return 0;
        link_at_head(w, world_head(w, n), n);
        return 1;
    }
    default:
        if (is_geometry(t)) return MOD_attach_geometry(reinterpret_cast<node*>(w), n, 3) == MOD_done ? 1 : 0;
        return 0;
    }
}

bool MOD_detach_from_partition(node* n)
{
    if (n == nullptr) return false;
    const int t = type_of(n);
    if (!(t == ASSEMBLY_nt || t == BODY_nt || t == LIST_nt || t == ATTRIBUTE_nt || is_geometry(t))) return false;
    // The chain to leave is the one of the WORLD that owns the node; a node
    // that no WORLD owns is on no partition chain.
    WORLD_s* w = as_world(*links_of(n).owner);
    if (w == nullptr) return false;
    unlink(w, world_head(w, n), n);
    return true;
}

int MOD_move_to_partition(node* part, PARTITION_s* partition)
{
    const int t = type_of(part);
    INSTANCE_s* referencing = t == BODY_nt       ? reinterpret_cast<BODY_s*>(part)->ref_instance
                              : t == ASSEMBLY_nt ? reinterpret_cast<ASSEMBLY_s*>(part)->ref_instance
                                                 : nullptr;
    if (referencing != nullptr) return 1;
    // A part's WORLD names its partition even before the part's nodes are
    // given one (partition rollback gives them at the next pmark).
    PARTITION_s* old = nullptr;
    if (node** owner = links_of(part).owner; owner != nullptr && *owner != nullptr && type_of(*owner) == WORLD_nt)
        old = DS_partition_of_node(*owner);
    if (old == nullptr) old = MOD_partition_of_node(part);
    if (old == partition) return 0;
    if (!MOD_move_part_to_partition(part, old, partition)) return 2;
    MOD_detach_from_partition(part);
    MOD_attach_to_partition(part, partition);
    return 0;
}
