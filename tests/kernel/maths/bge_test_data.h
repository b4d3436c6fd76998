// NURBS data for the B-spline tests, built in a running node store from
// plain tables, and the fixture that starts the store for each test and
// counts the blocks a test leaves behind.
#pragma once

#include "kernel/data/ds.h"
#include "tests/kernel/data/node_store_fixture.h"

#include <vector>

// One direction of a knot vector: distinct knots and multiplicities.
struct bge_test_knots {
    std::vector<double> knots;
    std::vector<int> mults;
};

// Temporary NURBS data filled from tables; `knot_type` is the
// classification of the knots.
NURBS_CURVE_s* bge_test_curve(int degree, int vertex_dim, bool rational, const bge_test_knots& k,
                              const std::vector<double>& vertices, bool periodic = false);
NURBS_SURF_s* bge_test_surf(int u_degree, int v_degree, int vertex_dim, bool rational, const bge_test_knots& u,
                            const bge_test_knots& v, const std::vector<double>& vertices);

// Makes NURBS curve or surface data permanent, arrays first, or any other
// temporary node; answers the tag the store gave the node.
tag bge_test_make_permanent(void* n);

// A started node store (see NodeStore) that also answers how many live
// blocks, permanent or temporary, the test has made and not freed. The
// store's own blocks (the UNIVERSE, tag tables, marks, rollback copies) are
// not counted.
class BgeNodeStore : public NodeStore {
protected:
    void SetUp() override
    {
        NodeStore::SetUp();
        if (HasFatalFailure()) return;
        baseline_ = store_blocks();
    }

    int live_blocks() const { return store_blocks() - baseline_; }

private:
    static int store_blocks()
    {
        DS_statistics_t s;
        DS_statistics(&s);
        return s.permanent_blocks + s.temporary_blocks;
    }

    int baseline_ = 0;
};
