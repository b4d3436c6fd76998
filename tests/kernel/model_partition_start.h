// One model partition, made current, with the system attribute definitions
// and a fresh bulletin board, in a started node store; for the fixtures of
// the tests that work on a model. A fixture calls it through
// ASSERT_NO_FATAL_FAILURE.
#pragma once

#include <gtest/gtest.h>

#include "kernel/data/mod_services.h"
#include "kernel/model/ass.h"
#include "kernel/model/mod.h"

namespace model_test {

inline void start_model_partition(PARTITION_s*& partition, WORLD_s*& world)
{
    partition = MOD_make_partition(false);
    ASSERT_NE(partition, nullptr);
    MOD_set_current_partition(partition);
    world = reinterpret_cast<WORLD_s*>(partition->model_data);
    ASS_create_system_attdefs();
    MOD_bb_reset();
}

}  // namespace model_test
