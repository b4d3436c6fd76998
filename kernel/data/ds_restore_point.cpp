// DS_RESTORE_POINT: the restore point of an operation that must leave the
// store as it was on failure when its caller set no mark (see
// ds_restore_point.h). Invariant: a point taken is settled once, by `undo`
// or `keep`, and the store is unmarked again after either.
#include "kernel/data/ds_restore_point.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/base/pth.h"
#include "kernel/data/ds.h"

DS_restore_point::DS_restore_point() : taken_(DS_change_count() == NULL_INT && !DS_partition_rollback_mode())
{
    if (!taken_) return;
    ERR_hold_scope hold;
    DS__pm_commit(PTH_self());
    DS__set_change_count(0);
}

void DS_restore_point::undo()
{
    if (!open()) return;
    done_ = true;
    ERR_hold_scope hold;
    DS__call_reset_routines();
    // The ephemerals of the nodes the undo frees or rewrites would be left
    // pointing at them: their rings are dissolved first.
    for (DS_node_header* h = DS__pm_first(DS_new_chain); h != nullptr; h = h->chain)
        if (DS_header_kind(*h) == DS_kind_new && DS__eph_byte(*h) != 0) DS__release_ephemerals(h);
    for (DS_node_header* h = DS__pm_first(DS_del_chain); h != nullptr; h = h->chain)
        if (DS_header_kind(*h) == DS_kind_deleted && DS__eph_byte(*h) != 0) DS__release_ephemerals(h);
    for (DS_node_header* h = DS__pm_first(DS_copy_chain); h != nullptr; h = h->chain)
        if (DS_header_kind(*h) == DS_kind_copy && h->ring != nullptr && DS__eph_byte(*h->ring) != 0)
            DS__release_ephemerals(h->ring);
    DS__save_tag_counters();
    DS__pm_undo(PTH_self());
    DS__SA_tidy(DS_domain_log, false);
    DS__restore_tag_table();
    DS__pm_stop_logging(PTH_self());
    DS__set_change_count(NULL_INT);
}

void DS_restore_point::keep()
{
    if (!open()) return;
    done_ = true;
    ERR_hold_scope hold;
    DS__pm_stop_logging(PTH_self());
    DS__set_change_count(NULL_INT);
}
