// The adaptive cell net with scripted client tests: a single passing cell;
// required splits near an edge; exempt ranges never tested; the size limit
// with and without free on failure; a client error never ends in code 0;
// ties of the heaps split a column; only rejected cells are retested; a
// grid point that cannot be made undoes its split; and the run leaves
// nothing in temporary memory but the net it returns.
#include "kernel/construct/cns.h"
#include "kernel/maths/res.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

struct call {
    char test;  // 'l', 'b' or 'i'
    double u, v;
    int state;  // of the point when tested
};

// Scripted tests: each answers through its function (accept when none) and
// every call is logged.
struct script {
    std::function<int(const CNS_net_cell*)> left, bottom, inside;
    std::function<bool(double u, double v)> deparm;
    std::vector<call> calls;

    int count(char test, const std::function<bool(const call&)>& which = nullptr) const
    {
        int n = 0;
        for (const call& c : calls)
            if (c.test == test && (!which || which(c))) ++n;
        return n;
    }
};

int run(char test, CNS_net_cell* p, void* test_data)
{
    auto* s = static_cast<script*>(test_data);
    s->calls.push_back({test, p->u, p->v, p->state});
    const auto& fn = test == 'l' ? s->left : test == 'b' ? s->bottom : s->inside;
    return fn ? fn(p) : CNS_test_accept;
}

int left_test(CNS_net_cell* p, void*, void* data) { return run('l', p, data); }
int bottom_test(CNS_net_cell* p, void*, void* data) { return run('b', p, data); }
int inside_test(CNS_net_cell* p, void*, void* data) { return run('i', p, data); }

// The context is the script too; the data block holds u + v.
bool deparm(void* data, CNS_net_cell* p, void* context)
{
    auto* s = static_cast<script*>(context);
    if (s->deparm && !s->deparm(p->u, p->v)) return false;
    *static_cast<double*>(data) = p->u + p->v;
    return true;
}

CNS_approx_net approximate(script& s, int max_size = 10000, bool free_on_failure = true,
                           const CNS_approx_splits* splits = nullptr)
{
    return CNS_approx_surface(0, 1, 0, 1, &s, left_test, bottom_test, inside_test, &s, deparm, sizeof(double),
                              max_size, free_on_failure, splits);
}

// The grid point of row j, column i.
const CNS_net_cell* grid_point(const CNS_approx_net& net, int i, int j)
{
    const CNS_net_cell* p = net.net;
    for (int k = 0; k < j; ++k) p = p->up;
    for (int k = 0; k < i; ++k) p = p->right;
    return p;
}

class CellNet : public DerivedGeometry {
protected:
    void SetUp() override
    {
        DerivedGeometry::SetUp();
        if (HasFatalFailure()) return;
        mark = DS_temp_mark();
    }
    void TearDown() override
    {
        DS_temp_clear(mark);
        DerivedGeometry::TearDown();
    }
    // Frees the net and answers what the run left in temporary memory.
    int left_after_freeing(const CNS_approx_net& net)
    {
        free_net(net.net);
        return left_after(mark);
    }
    node* mark = nullptr;
};

}  // namespace

TEST_F(CellNet, ASinglePassingCellIsTheWholeNet)
{
    script s;
    const CNS_approx_net net = approximate(s);
    ASSERT_NE(net.net, nullptr);
    EXPECT_EQ(net.code, CNS_net_passed);
    EXPECT_EQ(net.rows, 1);
    EXPECT_EQ(net.columns, 1);
    EXPECT_EQ(grid_point(net, 0, 0)->state, CNS_cell_accepted);
    EXPECT_EQ(grid_point(net, 1, 0)->state, CNS_cell_row_end);
    EXPECT_EQ(grid_point(net, 0, 1)->state, CNS_cell_top_row);
    EXPECT_EQ(grid_point(net, 1, 1)->state, CNS_cell_top_right);
    EXPECT_EQ(grid_point(net, 2, 0), net.net) << "rows are circles";
    EXPECT_EQ(grid_point(net, 0, 2), net.net) << "columns are circles";
    EXPECT_EQ(grid_point(net, 1, 1)->u, 1.0);
    EXPECT_EQ(grid_point(net, 1, 1)->v, 1.0);
    EXPECT_EQ(*static_cast<const double*>(grid_point(net, 1, 0)->data), 1.0) << "the client's data sits behind each point";
    // Left edges of the cell and of the row end, bottom edges of the cell
    // and of the top row, and the cell.
    EXPECT_EQ(s.count('l'), 2);
    EXPECT_EQ(s.count('b'), 2);
    EXPECT_EQ(s.count('i'), 1);
    EXPECT_EQ(left_after_freeing(net), 0);
}

TEST_F(CellNet, RequiredValuesSplitOnlyStrictlyInsideACell)
{
    struct case_t {
        const char* name;
        double u;
        int columns;
    } const cases[] = {
        {"within the angular precision of u low", 0.5 * RES_angular(), 1},
        {"within the angular precision of u high", 1 - 0.5 * RES_angular(), 1},
        {"outside the net", 1.5, 1},
        {"inside", 0.25, 2},
    };
    for (const case_t& c : cases) {
        script s;
        const double v_values[] = {0.5};
        const CNS_approx_splits splits{1, 1, 0, 0, &c.u, v_values, nullptr, nullptr};
        const CNS_approx_net net = approximate(s, 10000, true, &splits);
        ASSERT_NE(net.net, nullptr) << c.name;
        EXPECT_EQ(net.code, CNS_net_passed) << c.name;
        EXPECT_EQ(net.columns, c.columns) << c.name;
        EXPECT_EQ(net.rows, 2) << c.name;
        if (c.columns == 2) {
            EXPECT_EQ(grid_point(net, 1, 0)->u, 0.25) << c.name;
        }
        EXPECT_EQ(left_after_freeing(net), 0) << c.name;
    }
}

TEST_F(CellNet, ExemptCellsAreAcceptedAndNeverTested)
{
    script s;
    const double exempt_u[] = {0, 0.5}, exempt_v[] = {0.75, 1};
    const CNS_approx_splits splits{0, 0, 1, 1, nullptr, nullptr, exempt_u, exempt_v};
    const CNS_approx_net net = approximate(s, 10000, true, &splits);
    ASSERT_NE(net.net, nullptr);
    EXPECT_EQ(net.code, CNS_net_passed);
    ASSERT_EQ(net.columns, 2);
    ASSERT_EQ(net.rows, 2);
    EXPECT_EQ(grid_point(net, 0, 0)->state, CNS_cell_accepted);
    EXPECT_EQ(grid_point(net, 0, 1)->state, CNS_cell_accepted);
    EXPECT_EQ(grid_point(net, 1, 1)->state, CNS_cell_accepted);
    for (const call& c : s.calls) EXPECT_NE(c.state, CNS_cell_accepted) << c.test << " at " << c.u << ", " << c.v;
    // The one cell outside both ranges was tested.
    EXPECT_EQ(s.count('i'), 1);
    EXPECT_EQ(s.count('i', [](const call& c) { return c.u == 0.5 && c.v == 0; }), 1);
    free_net(net.net);
}

TEST_F(CellNet, TheSizeLimitReturnsTheNetOrNothing)
{
    for (bool free_on_failure : {false, true}) {
        script s;
        s.left = [](const CNS_net_cell*) { return CNS_test_reject; };
        report_capture reports;
        const CNS_approx_net net = approximate(s, 1, free_on_failure);
        EXPECT_TRUE(reported(reports, "Maximum net size exceeded")) << "free " << free_on_failure;
        EXPECT_TRUE(reported(reports, "Error when approximating surface")) << "free " << free_on_failure;
        EXPECT_EQ(s.count('l'), 1) << "the first rejected edge ends the run";
        if (free_on_failure) {
            EXPECT_EQ(net.net, nullptr);
            EXPECT_EQ(net.code, CNS_net_failed);
            EXPECT_EQ(net.rows, 0);
            EXPECT_EQ(net.columns, 0);
        } else {
            ASSERT_NE(net.net, nullptr);
            EXPECT_EQ(net.code, CNS_net_returned);
            EXPECT_EQ(net.rows, 1);
            EXPECT_EQ(net.columns, 1);
        }
        EXPECT_EQ(left_after_freeing(net), 0) << "free " << free_on_failure;
    }
}

TEST_F(CellNet, AClientErrorIsNeverAPassedNet)
{
    for (bool free_on_failure : {false, true}) {
        script s;
        s.inside = [](const CNS_net_cell*) { return CNS_test_error; };
        const CNS_approx_net net = approximate(s, 10000, free_on_failure);
        if (free_on_failure) {
            EXPECT_EQ(net.net, nullptr);
            EXPECT_EQ(net.code, CNS_net_failed);
        } else {
            ASSERT_NE(net.net, nullptr);
            EXPECT_EQ(net.code, CNS_net_returned) << "an error taken as it is still is no pass";
            EXPECT_EQ(grid_point(net, 0, 0)->state, CNS_cell_error);
            EXPECT_EQ(net.rows * net.columns, 1);
        }
        EXPECT_EQ(left_after_freeing(net), 0) << "free " << free_on_failure;
    }

    // An edge error without free on failure: the edge is taken as it is.
    script s;
    s.bottom = [](const CNS_net_cell*) { return CNS_test_error; };
    const CNS_approx_net net = approximate(s, 10000, false);
    ASSERT_NE(net.net, nullptr);
    EXPECT_EQ(net.code, CNS_net_returned);
    EXPECT_EQ(net.columns, 1);
    EXPECT_EQ(grid_point(net, 0, 0)->state, CNS_cell_accepted);
    free_net(net.net);
}

TEST_F(CellNet, EqualHeapWeightsSplitAColumn)
{
    script s;
    bool first = true;
    s.inside = [&first](const CNS_net_cell*) {
        const bool reject = first;
        first = false;
        return reject ? CNS_test_reject : CNS_test_accept;
    };
    const CNS_approx_net net = approximate(s);
    ASSERT_NE(net.net, nullptr);
    EXPECT_EQ(net.code, CNS_net_passed);
    EXPECT_EQ(net.rows, 1);
    EXPECT_EQ(net.columns, 2);
    EXPECT_EQ(grid_point(net, 1, 0)->u, 0.5);
    free_net(net.net);
}

// The column heap starts with every column, rejected cells or none, and the
// row heap with the rows that have some: which of equally weighted columns
// is split first follows from the heap as built. Cells are rejected by a
// fixed pattern of sixteenths while wider than a sixteenth.
TEST_F(CellNet, EveryColumnStandsInTheColumnHeap)
{
    script s;
    s.inside = [](const CNS_net_cell* p) {
        const int i = static_cast<int>(p->u * 16), j = static_cast<int>(p->v * 16);
        const bool wide = p->right->u - p->u > 1.0 / 16 || p->up->v - p->v > 1.0 / 16;
        return wide && (31 * i + 17 * j) % 5 < 2 ? CNS_test_reject : CNS_test_accept;
    };
    const double u_values[] = {0.25};
    const CNS_approx_splits splits{1, 0, 0, 0, u_values, nullptr, nullptr, nullptr};
    const CNS_approx_net net = approximate(s, 10000, true, &splits);
    ASSERT_NE(net.net, nullptr);
    EXPECT_EQ(net.code, CNS_net_passed);
    EXPECT_EQ(net.rows, 10);
    EXPECT_EQ(net.columns, 6);
    const std::vector<std::pair<double, double>> expected = {
        {0, 0},       {0.25, 0},      {0, 0},          {0.125, 0},      {0, 0},       {0.0625, 0},
        {0, 0},       {0.03125, 0},   {0, 0},          {0, 0.5},        {0.03125, 0}, {0.03125, 0.5},
        {0.0625, 0},  {0.0625, 0.5},  {0.03125, 0},    {0.046875, 0},   {0.03125, 0.5}, {0.046875, 0.5},
        {0, 0},       {0, 0.25},      {0.03125, 0},    {0.03125, 0.25}, {0.046875, 0}, {0.046875, 0.25},
    };
    std::vector<std::pair<double, double>> inside;
    for (const call& c : s.calls)
        if (c.test == 'i') inside.emplace_back(c.u, c.v);
    ASSERT_GE(inside.size(), expected.size());
    inside.resize(expected.size());
    EXPECT_EQ(inside, expected);
    free_net(net.net);
}

TEST_F(CellNet, OnlyRejectedCellsAreRetested)
{
    // Three columns; the two left cells fail their first test. Two rejected
    // cells in the one row outweigh one in each column, so the row splits.
    script s;
    s.inside = [](const CNS_net_cell* p) {
        if (p->u < 0.6 && p->v == 0 && p->up->v == 1) return CNS_test_reject;
        return CNS_test_accept;
    };
    const double u_values[] = {1.0 / 3, 2.0 / 3};
    const CNS_approx_splits splits{2, 0, 0, 0, u_values, nullptr, nullptr, nullptr};
    const CNS_approx_net net = approximate(s, 10000, true, &splits);
    ASSERT_NE(net.net, nullptr);
    EXPECT_EQ(net.code, CNS_net_passed);
    EXPECT_EQ(net.columns, 3);
    ASSERT_EQ(net.rows, 2);
    EXPECT_EQ(grid_point(net, 0, 1)->v, 0.5);
    EXPECT_EQ(s.count('i', [](const call& c) { return c.u > 0.6; }), 1) << "the accepted cell is not retested";
    EXPECT_EQ(grid_point(net, 2, 1)->state, CNS_cell_accepted) << "its upper half stays accepted";
    EXPECT_EQ(s.count('i'), 3 + 4);
    EXPECT_EQ(s.count('l'), 4) << "a split runs no edge test";
    free_net(net.net);
}

TEST_F(CellNet, AGridPointThatCannotBeMadeUndoesItsSplit)
{
    script s;
    s.bottom = [](const CNS_net_cell* p) { return p->right->u - p->u > 0.3 ? CNS_test_reject : CNS_test_accept; };
    s.deparm = [](double u, double v) { return !(u == 0.5 && v == 1); };
    report_capture reports;
    const CNS_approx_net net = approximate(s, 10000, false);
    EXPECT_TRUE(reported(reports, "Client deparameterisation failed!"));
    EXPECT_EQ(net.net, nullptr) << "a net with a half-made split is never returned";
    EXPECT_EQ(net.code, CNS_net_failed);
    EXPECT_EQ(left_after(mark), 0);

    script corner;
    corner.deparm = [](double u, double v) { return !(u == 1 && v == 1); };
    const CNS_approx_net none = approximate(corner);
    EXPECT_TRUE(reported(reports, "Failed to approximate surface at first hurdle"));
    EXPECT_EQ(none.net, nullptr);
    EXPECT_EQ(none.code, CNS_net_failed);
    EXPECT_EQ(left_after(mark), 0);
}
