// MOD_ROLL: model-level rollback: a partition roll followed by the
// regeneration of what a roll leaves missing in PE geometry.
//
// Invariants: a PE node is regenerated only after every PE node it depends
// on has an approximation; the passes over the rolled tags end, at most one
// more than the PE nodes they hold; the dependent search visits each
// geometry node once.

#include <algorithm>

#include "kernel/model/mod.h"
#include "kernel/model/ds.h"
#include "kernel/base/err.h"
#include "kernel/data/ds_traverse.h"
#include "kernel/data/gds_copy.h"
#include "kernel/construct/cns.h"

namespace {

constexpr const char* module_name = "MOD";
constexpr const char* file_label = "MOD_ROLL";

bool is_pe(const node* n)
{
    const int type = DS_node_type(n);
    return type == PE_CURVE_nt || type == PE_SURF_nt;
}

bool lacks_approx(const node* n)
{
    if (DS_node_type(n) == PE_CURVE_nt) return reinterpret_cast<const PE_CURVE_s*>(n)->approx == nullptr;
    return reinterpret_cast<const PE_SURF_s*>(n)->approx == nullptr;
}

// Whether any geometry the node depends on, searched through dependents of
// dependents, is a PE node without an approximation. Each node is visited
// once (a traversal bit marks it), so a cycle of dependents ends.
bool waits_for_dependents(node* geometry)
{
    DS_traverse_scope claimed;
    const int bit = claimed.bit();
    struct release {
        int bit;
        node** seen;
        int n_seen;
        ~release()
        {
            for (int k = 0; k < n_seen; ++k) DS_traverse_unset(seen[k], bit);
            if (seen != nullptr) DS_free(seen);
        }
    } guard{bit, nullptr, 0};
    int capacity = 0;
    node** stack = nullptr;
    int n_stack = 0;
    auto push = [&](node* n) {
        if (n == nullptr || DS_traverse_is_set(n, bit)) return;
        if (guard.n_seen == capacity) {
            const int bigger = capacity == 0 ? 32 : 2 * capacity;
            auto* seen = static_cast<node**>(DS_alloc(bigger * static_cast<int>(sizeof(node*)), 2, nullptr));
            auto* more = static_cast<node**>(DS_alloc(bigger * static_cast<int>(sizeof(node*)), 2, nullptr));
            if (guard.seen != nullptr) {
                std::copy(guard.seen, guard.seen + guard.n_seen, seen);
                std::copy(stack, stack + n_stack, more);
                DS_free(guard.seen);
                DS_free(stack);
            }
            guard.seen = seen;
            stack = more;
            capacity = bigger;
        }
        DS_traverse_set(n, bit);
        guard.seen[guard.n_seen++] = n;
        stack[n_stack++] = n;
    };
    push(geometry);
    bool waiting = false;
    while (n_stack > 0 && !waiting) {
        node* g = stack[--n_stack];
        const int n = GDS_n_dependents(g);
        for (int i = 1; i <= n && !waiting; ++i) {
            node* d = GDS_read_nth_dependent(g, DS_node_type(g), i);
            if (d == nullptr) continue;
            if (is_pe(d) && lacks_approx(d)) waiting = true;
            push(d);
        }
    }
    if (stack != nullptr) DS_free(stack);
    return waiting;
}

}  // namespace

void process_pe(const int* tags, int n_tags)
{
    int n_pe = 0;
    for (int k = 0; k < n_tags; ++k)
        if (node* n = DS_node_of_tag(tags[k]); n != nullptr && is_pe(n)) ++n_pe;
    for (int pass = 0; pass <= n_pe; ++pass) {
        bool productive = false;
        for (int k = 0; k < n_tags; ++k) {
            node* n = DS_node_of_tag(tags[k]);
            if (n == nullptr || !is_pe(n) || waits_for_dependents(n)) continue;
            if (lacks_approx(n)) {
                int status = 0;
                if (DS_node_type(n) == PE_CURVE_nt)
                    CNS_regenerate_pe_curve(&status, reinterpret_cast<PE_CURVE_s*>(n));
                else
                    CNS_regenerate_pe_surf(&status, reinterpret_cast<PE_SURF_s*>(n));
                // A pass counts only when a regeneration left an approximation.
                if (!lacks_approx(n)) productive = true;
            }
            ERR_report(module_name, file_label, "process_pe", ERR_warning, 0, "Ignoring status return from CNS");
        }
        if (!productive) break;
    }
}

int MOD_roll_to_pmark(PMARK_s* target, int* n_created, int** created, int* n_changed, int** changed, int* n_removed,
                      int** removed)
{
    const int result = DS_roll_to_pmark(target, n_created, created, n_changed, changed, n_removed, removed);
    process_pe(*created, *n_created);
    process_pe(*changed, *n_changed);
    return result;
}

int MOD_goto_mark(MARK_s* target, bool keep)
{
    int n_created = 0, n_changed = 0, n_removed = 0;
    int *created = nullptr, *changed = nullptr, *removed = nullptr;
    const int result = DS_goto_mark(target, keep, &n_created, &created, &n_changed, &changed, &n_removed, &removed);
    process_pe(created, n_created);
    process_pe(changed, n_changed);
    for (int* a : {created, changed, removed})
        if (a != nullptr) DS_free(a);
    return result;
}
