// A started node store for the benchmarks and the fuzz target: quiet error
// reporting, the frustrum, the node classes, the allocator, temporary and
// permanent memory, the type table, the tag table and the UNIVERSE, started
// as the data-structure start does. Nothing stops it: a program starts it
// once and keeps it to the end.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/base/err.h"
#include "frustrum/fru.h"

// Starts the frustrum in the current directory and, if it started, the node
// store. Answers the frustrum's status (0 when it started).
inline int bench_start_node_store()
{
    ERR_init();
    ERR_empty_handler_stack();
    ERR_set_printing(0);
    int status = 0;
    FRU_start(&status);
    if (status != 0) return status;
    DS_class_init(1);
    DS__SA_init(1);
    DS__TM_init(1);
    DS_PM_init(1);
    DS_init_table();
    DS__init_tags();
    DS_set_user_field_types(nullptr, 0);
    DS_set_user_field_length(0);
    DS__init_universe(1);
    return 0;
}

// The node store started on the first call only, for benchmarks that each
// begin by asking for it.
inline void bench_node_store_once()
{
    static const int status = bench_start_node_store();
    (void)status;
}
