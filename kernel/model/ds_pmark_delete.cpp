// DS_PMARK_DELETE: deleting partition marks without losing the history
// their neighbours need.
//
// A leaf pmark goes with its delta; the current pmark's delta folds back
// into the log (`delete_current_delta`); a pmark with one follower merges
// its delta into the follower's (`DS__merge_deltas`); when every pmark of a
// partition but the root goes, the partition is reset to its root and its
// contents become new nodes of the root interval.
//
// Invariants: a pmark in use by a session mark is neither deleted nor
// merged; the traversal bit that marks the given pmarks is released on every
// exit; a given pmark is remembered by tag, so one already deleted is seen.

#include <algorithm>
#include <cstring>

#include "kernel/model/ds.h"
#include "kernel/base/err.h"
#include "kernel/base/pth.h"
#include "kernel/data/ds_traverse.h"
#include "kernel/model/gmf.h"

namespace {

constexpr int most_steps = 1 << 20;

DS_node_header*& first_of(void* chain_head) { return DS__header_of(chain_head)->chain; }

PMARK_s* alive(int tag)
{
    node* n = DS_node_of_tag(tag);
    return n != nullptr && DS_node_type(n) == PMARK_nt ? reinterpret_cast<PMARK_s*>(n) : nullptr;
}

bool deletable_leaf(PMARK_s* m, bool also_current)
{
    const PARTITION_s* p = DS_partition_of_node(m);
    return p != nullptr && !DS_pmark_in_use(m) && m->preceding != nullptr && m->first_following == nullptr &&
           (also_current || p->current_pmark != m);
}

// Turns a node of kind 0 into a `new` entry of its partition.
void make_new(PARTITION_s* p, DS_node_header* h)
{
    DS__set_kind(*h, DS_kind_new);
    h->chain = first_of(p->new_);
    first_of(p->new_) = h;
    ++p->n_live_in_new;
}

struct reset_walk {
    PARTITION_s* partition;
};

int reset_visit(node* n, node*, void* data)
{
    auto* walk = static_cast<reset_walk*>(data);
    DS_node_header* h = DS__header_of(n);
    const int type = DS__header_type(*h);
    if (type == ATTRIB_DEF_nt || DS_header_kind(*h) > DS_kind_mod || DS__partition_of_header(h) != walk->partition)
        return DS_traverse_skip;
    // The model data (a WORLD, or the first partition's ROLL_DATA) is the
    // partition's own: it stays.
    if (type != WORLD_nt && n != walk->partition->model_data && DS_header_kind(*h) == DS_kind_old)
        make_new(walk->partition, h);
    return DS_traverse_follow;
}

int reset_clear(node*, node*, void*) { return DS_traverse_follow; }

}  // namespace

int DS__delete_pmark(PMARK_s* pmark)
{
    PARTITION_s* p = DS_partition_of_node(pmark);
    PMARK_s* root = DS_root_pmark(p);
    if (root != nullptr && root->first_following == pmark) {
        if (p->rcv_key != nullptr) DS_free(p->rcv_key);
        if (p->rcv_tags != nullptr) DS_free(p->rcv_tags);
        p->rcv_key = nullptr;
        p->rcv_tags = nullptr;
    }
    if (p->current_pmark == pmark) return delete_current_delta(pmark);
    {
        ERR_hold_scope hold;
        DS__unlink_pmark(p, pmark);
    }
    if (pmark->delta_key != 0) GMF_delta_delete(pmark->delta_key, true);
    DS_free(pmark);
    return 0;
}

void DS__reset_to_root(PARTITION_s* p)
{
    PMARK_s* root = DS_root_pmark(p);
    p->current_pmark = root;
    // The pmarks below the root, deepest first.
    for (int steps = 0; root->first_following != nullptr && steps < most_steps; ++steps) {
        PMARK_s* deepest = root->first_following;
        while (deepest->first_following != nullptr) deepest = deepest->first_following;
        DS_traverse_unset(reinterpret_cast<node*>(deepest), DS_traverse_current_bit);
        DS__delete_pmark(deepest);
    }
    ERR_hold_scope hold;
    const int thread = PTH_self();
    for (DS_node_header* h = first_of(p->del); h != nullptr;) {
        DS_node_header* next = h->chain;
        if (DS__eph_byte(*h) == 1) DS__release_ephemerals(h);
        DS__SA_free_chunk(reinterpret_cast<char*>(h), thread);
        h = next;
    }
    first_of(p->del) = nullptr;
    DS_node_header* const model_data = DS__header_of(p->model_data);
    for (DS_node_header* c = first_of(p->copy); c != nullptr; c = c->chain) {
        if (DS_header_kind(*c) != DS_kind_copy || DS__header_type(*c->ring) == WORLD_nt || c->ring == model_data)
            continue;
        DS_node_header* h = c->ring;
        DS__kill_copy(p, c);
        make_new(p, h);
    }
    DS__sweep_copy_chain(p);
    reset_walk walk{p};
    DS_traverse(p->model_data, reset_visit, reset_clear, false, &walk, nullptr, DS_traverse_new_bit);
    // Only a WORLD has an `alive` flag to clear at the root.
    auto* world = DS__header_type(*model_data) == WORLD_nt ? reinterpret_cast<WORLD_s*>(p->model_data) : nullptr;
    if (world != nullptr && world->alive) {
        DS_node_header* w = DS__header_of(world);
        if (DS_header_kind(*w) == DS_kind_mod) {
            DS__kill_copy(p, w->chain);
            DS__sweep_copy_chain(p);
        }
        DS__set_kind(*w, DS_kind_old);
        DS__log(reinterpret_cast<node*>(world));
        if (DS_header_kind(*w) == DS_kind_mod) reinterpret_cast<WORLD_s*>(w->chain + 1)->alive = false;
    }
    p->at_pmark = false;
}

int DS_delete_pmarks(PMARK_s** pmarks, int n, int* n_left, PMARK_s*** left)
{
    auto* tags = static_cast<int*>(DS_alloc(std::max(1, n) * 4, 2, nullptr));
    for (int k = 0; k < n; ++k) tags[k] = DS_tag_of_node(pmarks[k]);
    int result = 0;
    auto leaf_passes = [&](bool also_current) {
        for (bool deleted = true; deleted && result == 0;) {
            deleted = false;
            for (int k = 0; k < n && result == 0; ++k) {
                PMARK_s* m = alive(tags[k]);
                if (m == nullptr || !deletable_leaf(m, also_current)) continue;
                if (also_current) DS_traverse_unset(reinterpret_cast<node*>(m), DS_traverse_current_bit);
                result = DS__delete_pmark(m);
                deleted = result == 0;
            }
        }
    };
    leaf_passes(false);
    PARTITION_s** partitions = static_cast<PARTITION_s**>(DS_alloc(std::max(1, n) * 8, 2, nullptr));
    int n_partitions = 0;
    {
        DS_traverse_scope claimed;
        const int bit = claimed.bit();
        struct unmark {
            int* tags;
            int n;
            int bit;
            ~unmark()
            {
                for (int k = 0; k < n; ++k)
                    if (PMARK_s* m = alive(tags[k])) DS_traverse_unset(reinterpret_cast<node*>(m), bit);
            }
        } cleanup{tags, n, bit};
        for (int k = 0; k < n; ++k)
            if (PMARK_s* m = alive(tags[k])) {
                DS_traverse_set(reinterpret_cast<node*>(m), bit);
                PARTITION_s* p = DS_partition_of_node(m);
                if (std::find(partitions, partitions + n_partitions, p) == partitions + n_partitions)
                    partitions[n_partitions++] = p;
            }
        for (int i = 0; i < n_partitions && result == 0; ++i) {
            PARTITION_s* p = partitions[i];
            PMARK_s** all = nullptr;
            const int count = DS_pmarks_of_partition(&all, p);
            bool every = true;
            for (int k = 0; k < count; ++k) {
                if (all[k]->preceding == nullptr) continue;
                if (!DS_traverse_is_set(reinterpret_cast<node*>(all[k]), bit) || DS_pmark_in_use(all[k])) every = false;
            }
            DS_free(all);
            if (every) DS__reset_to_root(p);
        }
        leaf_passes(true);
        // One merge pass.
        for (int k = 0; k < n && result == 0; ++k) {
            PMARK_s* m = alive(tags[k]);
            if (m == nullptr || DS_pmark_in_use(m) || m->preceding == nullptr) continue;
            PMARK_s* follower = m->first_following;
            const PARTITION_s* p = DS_partition_of_node(m);
            if (follower == nullptr || follower->next_sibling != nullptr || p->current_pmark == m) continue;
            DS_traverse_unset(reinterpret_cast<node*>(m), bit);
            result = DS__merge_deltas(m);
        }
    }
    for (int i = 0; i < n_partitions; ++i)
        DS__free_empty_partition(partitions[i]);
    DS_free(partitions);
    int count = 0;
    for (int k = 0; k < n; ++k)
        if (alive(tags[k]) != nullptr) ++count;
    *n_left = count;
    *left = nullptr;
    if (count > 0) {
        *left = static_cast<PMARK_s**>(DS_alloc(count * 8, 2, nullptr));
        count = 0;
        for (int k = 0; k < n; ++k)
            if (PMARK_s* m = alive(tags[k])) (*left)[count++] = m;
    }
    DS_free(tags);
    if (!DS__session_mark_exists()) DS__SA_tidy(DS_domain_log, false);
    return result;
}
