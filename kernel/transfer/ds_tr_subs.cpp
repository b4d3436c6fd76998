// Traversal with substitution (file label "DS_TR_SUBS"): a walk of every
// node reachable from a root in which a caller's routine replaces nodes by
// new ones; afterwards every pointer to a replaced node, in every node
// visited and every node queued by the routine, points to its replacement,
// and the replaced nodes go to a disposal routine in replacement order.
//
// The header bits that could hold the substitution state serve the
// traversal copy, so the state lives in a side table keyed by node: a node
// is `replaced` (with its replacement) and/or `queued` for the pointer
// fix-up. States of one walk:
//
//   idle --DS_traverse_substitute--> walking --(walk ends)--> fixing up
//        --(queue empty)--> disposing --(list empty)--> idle
//
// Invariants:
//  - the side table, the queue, the list and the in-progress flag are empty
//    and clear whenever no walk runs: one guard clears them on every exit of
//    `DS_traverse_substitute`, an unwind included;
//  - a node is queued at most once per walk; pointer fields are read by
//    their descriptors' element counts (`DS__for_each_pointer_slot`);
//  - a node is logged before the fix-up changes it; a walk that replaced
//    nothing changes and logs nothing.
#include "kernel/transfer/ds.h"

#include <cstddef>
#include <unordered_map>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/data/ds.h"
#include "kernel/data/ds_traverse.h"

namespace {

constexpr const char* module_name = "DS";
constexpr const char* file_label = "DS_TR_SUBS";

struct subs_record {
    bool replaced = false;
    bool queued = false;
    node* replacement = nullptr;
};

struct subs_walk {
    bool in_progress = false;
    node* visiting = nullptr;
    DS_substitute_fn substitute = nullptr;
    std::unordered_map<const node*, subs_record> table;
    std::vector<node*> replaced;   // in replacement order
    std::vector<node*> queue;      // in queueing order
};

subs_walk walk;

// Empties the walk's state on every exit of a walk.
struct subs_guard {
    subs_guard()
    {
        walk.in_progress = true;
    }
    ~subs_guard() { walk = subs_walk{}; }
    subs_guard(const subs_guard&) = delete;
    subs_guard& operator=(const subs_guard&) = delete;
};

void DS__subs_queue(node* n)
{
    if (n == nullptr) return;
    subs_record& r = walk.table[n];
    if (r.queued) return;
    r.queued = true;
    walk.queue.push_back(n);
}

// Appends the node being visited to the substitution list.
void DS__subs_record(node* replacement)
{
    subs_record& r = walk.table[walk.visiting];
    if (r.replaced) {
        ERR_report(module_name, file_label, "DS_substitute_node", ERR_severe, 0, "node $node replaced twice",
                   walk.visiting);
    }
    r.replaced = true;
    r.replacement = replacement;
    walk.replaced.push_back(walk.visiting);
}

// Takes a replaced node off the walk's table, in the order of the
// substitution list, and gives its replacement.
node* DS__subs_take(node* replaced)
{
    const auto found = walk.table.find(replaced);
    node* replacement = found->second.replacement;
    walk.table.erase(found);
    return replacement;
}

int DS__subs_visit(node* n, node* from, void*)
{
    walk.visiting = n;
    const int answer = walk.substitute(n, from, nullptr);
    walk.visiting = nullptr;
    const auto r = walk.table.find(n);
    const bool replaced = r != walk.table.end() && r->second.replaced;
    if (!replaced) DS__subs_queue(n);
    return answer;
}

// Points every pointer field of `n` that names a replaced node at its
// replacement.
void fix_pointers(node* n)
{
    DS_node_header* h = DS__header_of(n);
    char* data = reinterpret_cast<char*>(n);
    bool logged = false;
    DS__for_each_pointer_slot(DS_node_type(n), DS__body_bytes(h), [&](const DS_field_descriptor&, int, int offset) {
        node*& target = *reinterpret_cast<node**>(data + offset);
        if (target == nullptr) return;
        const auto r = walk.table.find(target);
        if (r == walk.table.end() || !r->second.replaced) return;
        if (!logged) {
            DS_log_if_old(n);
            logged = true;
        }
        target = r->second.replacement;
    });
}

}  // namespace

bool DS__subs_in_progress() { return walk.in_progress; }

bool DS__subs_has_state(const node* n)
{
    const auto r = walk.table.find(n);
    return r != walk.table.end() && (r->second.replaced || r->second.queued);
}

void DS_substitute_node(node* replacement, node* const* further, int count)
{
    if (!walk.in_progress || walk.visiting == nullptr)
        ERR_report(module_name, file_label, "DS_substitute_node", ERR_severe, 0,
                   "node substitution outside a walk with substitution");
    DS__subs_record(replacement);
    DS__subs_queue(replacement);
    for (int i = 0; i < count; ++i) DS__subs_queue(further[i]);
}

node* DS_traverse_substitute(node* root, DS_substitute_fn substitute, DS_dispose_fn dispose)
{
    if (walk.in_progress)
        ERR_report(module_name, file_label, "DS_traverse_substitute", ERR_severe, 0,
                   "walk with substitution already in progress");
    ERR_handler_scope handler;
    try {
        subs_guard guard;
        walk.substitute = substitute;
        {
            DS_traverse_scope bit;
            DS_traverse(root, DS__subs_visit, nullptr, false, nullptr, nullptr, bit.bit());
        }

        // Fix-up: every queued node in order; pointers change only when
        // something was replaced.
        const bool any_replaced = !walk.replaced.empty();
        for (std::size_t i = 0; i < walk.queue.size(); ++i) {
            node* n = walk.queue[i];
            walk.table[n].queued = false;
            if (any_replaced) fix_pointers(n);
        }
        walk.queue.clear();

        const auto r = walk.table.find(root);
        node* result = r != walk.table.end() && r->second.replaced ? r->second.replacement : root;

        // Disposal in replacement order; each node leaves the table before
        // its routine may free it.
        for (std::size_t i = 0; i < walk.replaced.size(); ++i) {
            node* replaced = walk.replaced[i];
            node* replacement = DS__subs_take(replaced);
            dispose(replacement, replaced, nullptr);
        }
        return result;
    } catch (const ERR_unwind& failure) {
        if (!handler.catches(failure)) throw;
        ERR_report(module_name, file_label, "DS_traverse_substitute", ERR_resignal, failure.record.code, "");
    }
    return root;  // not reached: the resignal unwinds
}
