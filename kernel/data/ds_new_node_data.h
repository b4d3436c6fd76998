// The data of a new node (internal to kernel/data): written by the node
// allocation from a precomputed image of each type's data (ds_tables.cpp).
#pragma once

#include "kernel/data/ds.h"

// Writes the data of a new node of `type` with n variable elements: zero
// bytes, then the type's defaults when the table is built (the bytes the
// type's filler would give; a permanent node unchanged since the last mark
// is logged first, through the filler).
void DS__write_new_node_data(node* n, int type, int n_elements);
