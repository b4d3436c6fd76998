// MOD_PARTITION: making partitions, and moving a part's nodes between
// partitions in partition-rollback mode.
//
// Invariants: the UNIVERSE's first partition stays first (a new partition
// goes right after it); every partition has model data that names it,
// a current PMARK that names it, and three chain heads; a new partition is
// at its partition mark; a part moves to another partition only while every
// node it reaches is new since its old partition's current pmark.

#include <cstring>

#include "kernel/model/mod.h"
#include "kernel/data/ds_traverse.h"

namespace {

node* MOD__permanent(int type)
{
    return DS_alloc_node(type, 0, DS_permanent, nullptr);
}

}  // namespace

PARTITION_s* MOD_make_partition(bool is_option_partition)
{
    node* model_data = MOD__permanent(is_option_partition ? ROLL_DATA_nt : WORLD_nt);
    if (model_data == nullptr) return nullptr;
    if (DS_partition_rollback_mode()) DS__set_kind(*DS__header_of(model_data), DS_kind_old);

    auto* p = reinterpret_cast<PARTITION_s*>(MOD__permanent(PARTITION_nt));
    if (p == nullptr) return nullptr;
    p->model_data = model_data;
    p->highest_id = 1;
    DS__set_partition_of_header(DS__header_of(model_data), p);

    UNIVERSE_s* u = DS_universe();
    DS_log_if_old(reinterpret_cast<node*>(u));
    if (u->first_partition == nullptr) {
        u->first_partition = p;
    } else {
        PARTITION_s* first = u->first_partition;
        DS_log_if_old(reinterpret_cast<node*>(first));
        if (first->next != nullptr) {
            DS_log_if_old(reinterpret_cast<node*>(first->next));
            first->next->previous = p;
        }
        p->next = first->next;
        p->previous = first;
        first->next = p;
    }

    auto* pmark = reinterpret_cast<PMARK_s*>(MOD__permanent(PMARK_nt));
    if (pmark == nullptr) return nullptr;
    pmark->delta_key = 0;
    pmark->id = 1;
    p->current_pmark = pmark;
    p->at_pmark = true;
    DS__set_partition_of_header(DS__header_of(pmark), p);
    if (!(DS_partition_rollback_mode() && !is_option_partition)) p->at_current_mark = false;

    p->new_ = reinterpret_cast<CHAIN_HEAD_s*>(MOD__permanent(CHAIN_HEAD_nt));
    p->del = reinterpret_cast<CHAIN_HEAD_s*>(MOD__permanent(CHAIN_HEAD_nt));
    p->copy = reinterpret_cast<CHAIN_HEAD_s*>(MOD__permanent(CHAIN_HEAD_nt));

    if (!is_option_partition) {
        // In partition-rollback mode the WORLD is already a node of the root
        // state: logged first, the root keeps a WORLD that is not alive.
        DS_log_if_old(model_data);
        reinterpret_cast<WORLD_s*>(model_data)->alive = true;
    }
    return p;
}

// ---------------------------------------------------------------------------
// Moving a part's nodes to another partition
// ---------------------------------------------------------------------------

namespace {

struct move_walk {
    node* part = nullptr;
    PARTITION_s* old = nullptr;
    DS_node_header** found = nullptr;
    int n_found = 0;
    int capacity = 0;
    bool all_new = true;
};

bool stays_behind(int type)
{
    switch (type) {
    case WORLD_nt: case PARTITION_nt: case PMARK_nt: case UNIVERSE_nt: case ROLL_DATA_nt: case SESSION_DATA_nt:
    case ATTRIB_DEF_nt: case ATT_DEF_ID_nt: case ATTRIB_CALLBACKS_nt:
        return true;
    default:
        return false;
    }
}

int MOD__reach_node(node* n, node*, void* data)
{
    auto* walk = static_cast<move_walk*>(data);
    const int type = DS_node_type(n);
    DS_node_header* h = DS__header_of(n);
    if (stays_behind(type) || DS_header_kind(*h) > DS_kind_mod) return DS_traverse_skip;
    if (n != walk->part && (type == BODY_nt || type == ASSEMBLY_nt)) return DS_traverse_skip;
    PARTITION_s* holder = DS__partition_of_header(h);
    if (holder != nullptr && holder != walk->old) return DS_traverse_skip;
    if (DS_header_kind(*h) != DS_kind_new) walk->all_new = false;
    if (walk->n_found == walk->capacity) {
        const int bigger = walk->capacity == 0 ? 64 : 2 * walk->capacity;
        auto* fresh = static_cast<DS_node_header**>(DS_alloc(bigger * static_cast<int>(sizeof(void*)), 2, nullptr));
        if (walk->found != nullptr) {
            std::memcpy(fresh, walk->found, static_cast<std::size_t>(walk->n_found) * sizeof(void*));
            DS_free(walk->found);
        }
        walk->found = fresh;
        walk->capacity = bigger;
    }
    walk->found[walk->n_found++] = h;
    return DS_traverse_follow;
}

int MOD__reach_nothing(node*, node*, void*) { return DS_traverse_follow; }

}  // namespace

bool MOD_move_part_to_partition(node* part, PARTITION_s* old, PARTITION_s* partition)
{
    if (!DS_partition_rollback_mode() || old == partition) return true;
    move_walk walk;
    walk.part = part;
    walk.old = old;
    DS_traverse(part, MOD__reach_node, MOD__reach_nothing, false, &walk, nullptr, DS_traverse_new_bit);
    if (!walk.all_new) {
        if (walk.found != nullptr) DS_free(walk.found);
        return false;
    }
    ERR_hold_scope hold;
    const int new_tag = DS_tag_of_node(partition);
    auto push_on_new = [&](DS_node_header* h) {
        DS_node_header*& first = DS__header_of(partition->new_)->chain;
        h->chain = first;
        first = h;
        ++partition->n_live_in_new;
        partition->at_pmark = false;
    };
    for (int k = 0; k < walk.n_found; ++k) {
        DS_node_header* h = walk.found[k];
        if (DS__partition_of_header(h) == old) {
            h->partition_tag = new_tag;
        } else if (h->partition_tag != 0) {
            DS__unlink_universe_new(h);
            DS__set_partition_of_header(h, partition);
            push_on_new(h);
        }
    }
    // One pass over the old partition's new chain moves the renamed entries.
    DS_node_header* before = old == nullptr ? nullptr : DS__header_of(old->new_);
    for (DS_node_header* h = before == nullptr ? nullptr : before->chain; h != nullptr;) {
        DS_node_header* next = h->chain;
        if (h->partition_tag == new_tag && DS_header_kind(*h) == DS_kind_new) {
            before->chain = next;
            --old->n_live_in_new;
            push_on_new(h);
        } else {
            before = h;
        }
        h = next;
    }
    if (walk.found != nullptr) DS_free(walk.found);
    return true;
}
