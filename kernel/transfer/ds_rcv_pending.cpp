// Interim body of the reader of partition-mark deltas, which the node-stream
// receive calls for a received partition mark that carries a delta. It
// raises the kernel's "not available yet" failure, which ends the receive
// like any other failure (every node received is freed); it goes when the
// delta receive lands.
#include "kernel/transfer/ds.h"

#include "kernel/base/err.h"

void read_delta(node*, DS_index_table*)
{
    ERR_not_available_yet("read_delta");
}
