// DS (partition rollback): the nodes that keep a partition's own books.
//
// A partition's model data and its pmarks are never logged, so no delta
// this system writes creates or removes one; a delta that names one as a
// node it removes (applied) or as a node it made (folded back into the log)
// is damaged, and is refused before anything changes, as freeing or
// re-logging it would leave the partition pointing at freed storage.
#pragma once

#include "kernel/data/ds.h"

inline bool DS__is_partition_bookkeeping(const node* n, const PARTITION_s* p)
{
    return n == p->model_data || DS_node_type(n) == PMARK_nt;
}
