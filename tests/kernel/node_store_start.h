// The node store's start and stop for the test fixtures: the frustrum, the
// node classes, the allocator, temporary and permanent memory, the type
// table, the tag table and the UNIVERSE, started as the data-structure
// start does and stopped in the reverse order. A fixture calls the start
// through ASSERT_NO_FATAL_FAILURE, after quieting the error reports and
// choosing the current directory.
#pragma once

#include <gtest/gtest.h>

#include "kernel/data/ds.h"
#include "kernel/base/err.h"
#include "frustrum/fru.h"

namespace node_store_test {

// Quiet error reporting with no handlers left from an earlier test.
inline void quiet_errors()
{
    ERR_init();
    ERR_empty_handler_stack();
    ERR_set_printing(0);
}

// With `partition_rollback` the node store logs into the partition chains;
// the mode goes on before the UNIVERSE is built.
inline void start_node_store(bool partition_rollback = false)
{
    int status = 0;
    FRU_start(&status);
    ASSERT_EQ(status, 0);
    ASSERT_NE(DS_class_init(1), 3);
    ASSERT_EQ(DS__SA_init(1), 1);
    ASSERT_EQ(DS__TM_init(1), 1);
    ASSERT_EQ(DS_PM_init(1), 1);
    DS_init_table();
    ASSERT_NE(DS__init_tags(), nullptr);
    DS_set_user_field_types(nullptr, 0);
    DS_set_user_field_length(0);
    if (partition_rollback) DS_set_partition_rollback_mode();
    ASSERT_EQ(DS__init_universe(1), 1);
}

// Stops what start_node_store started, but for the frustrum.
inline void stop_node_store()
{
    DS__init_universe(2);
    DS_free_table();
    DS_PM_init(2);
    DS__TM_init(2);
    DS__SA_init(2);
    DS_class_init(2);
}

}  // namespace node_store_test
