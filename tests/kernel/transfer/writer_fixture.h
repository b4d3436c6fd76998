// A started node store and frustrum in a scratch directory of its own, with
// the schema archive directory (G_SCHEMA) there too, for the tests of the
// transmit writer, the index tables and the schema archives.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/data/ds_traverse.h"
#include "kernel/base/err.h"
#include "kernel/transfer/ds.h"
#include "tests/kernel/node_store_start.h"
#include "frustrum/fru.h"
#include "transfer_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace transfer_test {

class StartedStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        node_store_test::quiet_errors();
        int status = 0;
        do
            FSTOP(&status);
        while (status == FRU_status_ok);
        old_directory = std::filesystem::current_path();
        char pattern[] = "/tmp/transmit_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        std::filesystem::current_path(directory);
        std::filesystem::create_directory(directory / "schema");
        setenv("G_SCHEMA", (directory / "schema").c_str(), 1);
        ASSERT_NO_FATAL_FAILURE(node_store_test::start_node_store());
        ASSERT_EQ(DS__sch_init(1), 1);
        DS__set_state(0);
        ERR_set_report_filter(&record_report);
        reports().clear();
    }

    void TearDown() override
    {
        ERR_set_report_filter(nullptr);
        if (HasFailure())
            for (const auto& r : reports())
                std::fprintf(stderr, "  report class %d code %d %s: %s\n", r.error_class, r.code, r.routine.c_str(),
                             r.format.c_str());
        DS__xmt_abandon();
        DS__sch_init(2);
        node_store_test::stop_node_store();
        int status = 0;
        do
            FSTOP(&status);
        while (status == FRU_status_ok);
        unsetenv("G_SCHEMA");
        std::filesystem::current_path(old_directory);
        std::filesystem::remove_all(directory);
    }

    static node* permanent(int type, int n = 0) { return DS_alloc_node(type, n, DS_permanent, nullptr); }

    // The graph of the writer's small golden stream (small_graph.xmt_txt):
    // a vertex on a point and a second vertex with no point, for every value
    // letter of the stream (d, c, f, v, p) and the text reals.
    static node* small_graph()
    {
        auto* first = reinterpret_cast<VERTEX_s*>(permanent(VERTEX_nt));
        auto* second = reinterpret_cast<VERTEX_s*>(permanent(VERTEX_nt));
        auto* point = reinterpret_cast<POINT_s*>(permanent(POINT_nt));
        first->node_id = 1;
        first->next = second;
        second->previous = first;
        second->node_id = 2;
        first->point = point;
        point->owner = reinterpret_cast<node*>(first);
        point->pvec = {0.5, 100.0, -0.05};
        first->tolerance = 1.5;
        return reinterpret_cast<node*>(first);
    }

    // Clears the index words a failed transmit left, as its caller does.
    static void clear_indices(node* root)
    {
        DS_traverse(root, nullptr, DS__xmt_clear_node, false, nullptr, nullptr, DS_traverse_new_bit);
    }

    // The body of a file the writer made.
    static std::string written_body(const std::string& file) { return body_of(read_file(file)); }

    std::filesystem::path old_directory;
    std::filesystem::path directory;
};

}  // namespace transfer_test
