// Receive of partition-mark deltas: not built yet. A received partition mark
// that carries a delta raises the kernel's "not available yet" failure,
// which ends the receive like any other failure (every node received is
// freed).
#include "kernel/transfer/ds.h"

#include "kernel/base/err.h"

void read_delta(node*, DS_index_table*)
{
    ERR_not_available_yet("read_delta");
}
