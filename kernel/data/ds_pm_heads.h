// DS_PM's chain heads, for the roll file and the mark system: a chain head
// is linked on none of the change chains (its word 3 names the first member
// of the chain it heads), so it is held for its chain in a side list instead.
#pragma once

#include "kernel/data/ds.h"

// The i-th chain head held for the new chain ([new]) or the del chain
// (deleted), null past the last.
DS_node_header* DS__pm_held_head(int chain, int i);
