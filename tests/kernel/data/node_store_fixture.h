// A started node store for the tests: the frustrum, the node classes, the
// allocator, temporary and permanent memory, the schema, the tag table and
// the UNIVERSE, started as the data-structure start does; stopped again
// (every hunk back to the frustrum) after each test.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "kernel/data/ds.h"
#include "kernel/base/err.h"
#include "tests/kernel/node_store_start.h"
#include "frustrum/fru.h"

class NodeStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        node_store_test::quiet_errors();
        ASSERT_NO_FATAL_FAILURE(node_store_test::start_node_store(partition_rollback()));
    }

    // Fixtures of partition rollback answer true: the store then logs into
    // the partition chains.
    virtual bool partition_rollback() const { return false; }

    void TearDown() override
    {
        node_store_test::stop_node_store();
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
    // A bare body of one region holding one shell, with no faces.
    static BODY_s* body_with_shell()
    {
        auto* body = reinterpret_cast<BODY_s*>(permanent(BODY_nt));
        auto* region = reinterpret_cast<REGION_s*>(permanent(REGION_nt));
        auto* shell = reinterpret_cast<SHELL_s*>(permanent(SHELL_nt));
        body->region = region;
        region->body = body;
        region->shell = shell;
        shell->region = region;
        return body;
    }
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

// A node store with the entity types registered, whose test runs in a
// folder of its own (the roll file is made in the current directory),
// removed after the test.
class NodeStoreInItsOwnFolder : public NodeStore {
protected:
    void SetUp() override
    {
        old_dir_ = std::filesystem::current_path();
        char pattern[] = "/tmp/gravolith-roll-XXXXXX";
        dir_ = mkdtemp(pattern);
        std::filesystem::current_path(dir_);
        NodeStore::SetUp();
        register_entities();
    }
    void TearDown() override
    {
        NodeStore::TearDown();
        std::filesystem::current_path(old_dir_);
        std::filesystem::remove_all(dir_);
    }

private:
    std::filesystem::path old_dir_;
    std::string dir_;
};
