// MOD_PARTITION: making partitions.
//
// Invariants: the UNIVERSE's first partition stays first (a new partition
// goes right after it); every partition has model data that names it,
// a current PMARK that names it, and three chain heads; a new partition is
// at its partition mark.

#include "kernel/model/mod.h"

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

    if (!is_option_partition) reinterpret_cast<WORLD_s*>(model_data)->alive = true;
    return p;
}
