// A started node store for the tests: the frustrum, the node classes, the
// allocator, temporary and permanent memory, the schema, the tag table and
// the UNIVERSE, started as the data-structure start does; stopped again
// (every hunk back to the frustrum) after each test.
#pragma once

#include <gtest/gtest.h>

#include "kernel/data/ds.h"
#include "kernel/interface/err.h"
#include "translator/fru.h"

class NodeStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        ERR_init();
        ERR_empty_handler_stack();
        ERR_set_printing(0);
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
        ASSERT_EQ(DS__init_universe(1), 1);
    }

    void TearDown() override
    {
        DS__init_universe(2);
        DS_free_table();
        DS_PM_init(2);
        DS__TM_init(2);
        DS__SA_init(2);
        DS_class_init(2);
        EXPECT_EQ(DS__HA_obtained_bytes(), 0) << "every hunk goes back to the frustrum at stop";
        int status = 0;
        FSTOP(&status);
    }

    // Registers the entity types BODY and FACE as user-field types, as the
    // modelling module's start does.
    static void register_entities(int user_field_words = 0)
    {
        const int types[] = {BODY_nt, FACE_nt, EDGE_nt};
        DS_set_user_field_types(types, 3);
        DS_set_user_field_length(user_field_words);
    }

    static node* permanent(int type, int n = 0) { return DS_alloc_node(type, n, DS_permanent, nullptr); }
    static node* temporary(int type, int n = 0) { return DS_alloc_node(type, n, DS_temporary, nullptr); }
    static int kind_of(const void* n) { return DS_header_kind(*DS__header_of(n)); }

    // Runs fn and answers the code of the kernel failure it raised, or -1.
    template <class Fn>
    static int failure_code(Fn&& fn)
    {
        return ERR_protect(
            [&] {
                fn();
                return -1;
            },
            [](const ERR_record& r) { return r.code; });
    }
};
