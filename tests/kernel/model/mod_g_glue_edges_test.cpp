// Glueing edges with geometry: edges whose ends do not meet are refused
// before any change; collinear pieces that do not overlap come back
// unchanged; pieces that touch only merge the touching vertices; and two
// overlapping wire edges on one line glue over their common part with the
// rest split off.
#include "tests/kernel/model/merge_cube_fixture.h"

#include <cmath>

#include "kernel/data/lis.h"

namespace {

using GlueEdges = MergeCube;

int list_length(LIST_s* list) { return list->list_length; }

EDGE_s* list_edge(LIST_s* list, int i)
{
    EDGE_s* e = nullptr;
    LIS_read_entries(&e, list, i, 1);
    return e;
}

TEST_F(GlueEdges, edges_whose_ends_lie_apart_are_refused_before_any_change)
{
    EDGE_s* a = edge_between(0, 1);
    EDGE_s* b = edge_between(2, 3);
    const counts before = count(body);
    for (const bool same : {true, false}) {
        SCOPED_TRACE(same ? "same direction" : "opposite directions");
        EXPECT_EQ(raised_by([&] { MOD_glue_edges(a, b, same, nullptr, nullptr); }), "failure 0");
        EXPECT_EQ(count(body), before);
        EXPECT_EQ(a->tolerance, NULL_DOUBLE);
        EXPECT_EQ(vertex(0)->tolerance, NULL_DOUBLE);
        EXPECT_EQ(distance(vertex(0)->point->pvec, corner(0)), 0);
    }
    expect_sound("refused glue");
}

TEST_F(GlueEdges, collinear_pieces_that_do_not_overlap_come_back_unchanged)
{
    // Edge 0-1 cut in three on its shared line.
    EDGE_s* e = edge_between(0, 1);
    EDGE_s* middle = nullptr;
    EDGE_s* last = nullptr;
    split_at(e, {side / 3, 0, 0}, &middle);
    ASSERT_NE(middle, nullptr);
    split_at(middle, {2 * side / 3, 0, 0}, &last);
    ASSERT_NE(last, nullptr);
    const counts before = count(body);
    for (auto [first, second] : {std::pair{e, last}, std::pair{last, e}, std::pair{e, middle}}) {
        LIST_s* list = LIS_create(4, 0);
        MOD_g_glue_edges(first, second, list);
        EXPECT_EQ(count(body), before);
        ASSERT_EQ(list_length(list), 2);
        EXPECT_TRUE((list_edge(list, 1) == first && list_edge(list, 2) == second) ||
                    (list_edge(list, 1) == second && list_edge(list, 2) == first));
        LIS_free(list);
    }
    expect_sound("glueing pieces that do not overlap");
}

// A wire body of two straight edges on the x axis, built by the Euler
// operators in the cube's partition.
class GlueWire : public MergeCube {
protected:
    BODY_s* wire = nullptr;

    void SetUp() override
    {
        MergeCube::SetUp();
        if (HasFatalFailure()) return;
        wire = EUL_make_empty_body(partition);
        EUL_set_body_type(wire, EUL_wire_body);
    }

    VERTEX_s* vertex_at(double x)
    {
        SHELL_s* s = EUL_make_acorn_shell(wire->region);
        VERTEX_s* v = s->vertex;
        EXPECT_EQ(MOD_attach_geometry(as_node(v), as_node(EUL_create_point({x, 0, 0}, DS_permanent)), 0), MOD_done);
        return v;
    }

    EDGE_s* edge_from(VERTEX_s* a, VERTEX_s* b)
    {
        EDGE_s* e = EUL_g_make_wire_edge(a, b, wire->region);
        const double d = b->point->pvec.x - a->point->pvec.x;
        LINE_s* line = GDS_create_line(a->point->pvec, {d > 0 ? 1.0 : -1.0, 0, 0}, DS_permanent);
        EXPECT_EQ(MOD_attach_geometry(as_node(e), as_node(line), 0), MOD_done);
        return e;
    }

    void expect_wire_sound(const std::string& after) const
    {
        const std::vector<TOP_fault> faults = TOP_check_body(wire);
        EXPECT_TRUE(faults.empty()) << "after " << after << ":\n" << TOP_describe(faults);
    }

    int wire_edges() const
    {
        int n = 0;
        for (const REGION_s* r = wire->region; r != nullptr; r = r->next)
            for (const SHELL_s* s = r->shell; s != nullptr; s = s->next)
                for (const EDGE_s* e = s->edge; e != nullptr; e = e->next) ++n;
        for (const EDGE_s* e = wire->edge; e != nullptr; e = e->next) ++n;
        return n;
    }

    int wire_vertices() const
    {
        int n = 0;
        for (const VERTEX_s* v = wire->vertex; v != nullptr; v = v->next) ++n;
        return n;
    }
};

// Two closed wire edges on one circle whose vertices lie 1e-6 apart along
// it, far beyond their tolerances: a loop edge's ends are not matched, so
// the glue goes ahead, and the kept vertex moves to the middle of the two
// (still on the circle, so it stays exact).
TEST_F(GlueWire, loop_edges_glue_though_their_vertices_lie_apart)
{
    const double angle = 1e-6;
    auto loop_edge_at = [&](double a) {
        SHELL_s* s = EUL_make_acorn_shell(wire->region);
        VERTEX_s* v = s->vertex;
        EXPECT_EQ(MOD_attach_geometry(as_node(v), as_node(EUL_create_point({std::cos(a), std::sin(a), 0}, DS_permanent)),
                                      0),
                  MOD_done);
        EDGE_s* e = EUL_g_make_wire_edge(v, v, wire->region);
        CIRCLE_s* circle = GDS_create_circle({0, 0, 0}, {0, 0, 1}, 1, DS_permanent, {1, 0, 0});
        EXPECT_EQ(MOD_attach_geometry(as_node(e), as_node(circle), 0), MOD_done);
        return e;
    };
    EDGE_s* a = loop_edge_at(0);
    EDGE_s* b = loop_edge_at(angle);
    ASSERT_EQ(a->halfedge->vertex, a->halfedge->other->vertex) << "a loop edge";
    expect_wire_sound("building");
    VERTEX_s* kept = a->halfedge->vertex;
    EXPECT_EQ(raised_by([&] { MOD_glue_edges(a, b, true, nullptr, nullptr); }), "");
    expect_wire_sound("glueing");
    EXPECT_EQ(wire_edges(), 1);
    ASSERT_EQ(wire_vertices(), 1);
    EXPECT_EQ(wire->vertex, kept);
    ASSERT_NE(kept->point, nullptr);
    const vector middle{0.5 * (1 + std::cos(angle)), 0.5 * std::sin(angle), 0};
    EXPECT_LE(distance(kept->point->pvec, middle), 1e-15);
    EXPECT_EQ(kept->tolerance, NULL_DOUBLE);
}

TEST_F(GlueWire, pieces_touching_end_to_start_only_merge_the_touching_vertices)
{
    VERTEX_s* a0 = vertex_at(0);
    VERTEX_s* a1 = vertex_at(1);
    VERTEX_s* b0 = vertex_at(1);
    VERTEX_s* b1 = vertex_at(2);
    EDGE_s* a = edge_from(a0, a1);
    EDGE_s* b = edge_from(b0, b1);
    expect_wire_sound("building");
    LIST_s* list = LIS_create(4, 0);
    MOD_g_glue_edges(a, b, list);
    expect_wire_sound("glueing");
    EXPECT_EQ(wire_edges(), 2);
    EXPECT_EQ(wire_vertices(), 3);
    EXPECT_EQ(list_length(list), 2);
    EXPECT_EQ(a->halfedge->vertex, b->halfedge->other->vertex) << "a ends where b starts";
    LIS_free(list);
}

TEST_F(GlueWire, overlapping_edges_glue_over_their_common_part)
{
    // a from 0 to 2 and b from 3 back to 1 (their lines run opposite ways):
    // the common part [1, 2] becomes one edge, [0, 1] and [2, 3] split off.
    for (const bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "b runs against a" : "b runs with a");
        VERTEX_s* a0 = vertex_at(0);
        VERTEX_s* a1 = vertex_at(2);
        VERTEX_s* b0 = vertex_at(reversed ? 3 : 1);
        VERTEX_s* b1 = vertex_at(reversed ? 1 : 3);
        EDGE_s* a = edge_from(a0, a1);
        EDGE_s* b = edge_from(b0, b1);
        const int edges_before = wire_edges();
        const int vertices_before = wire_vertices();
        LIST_s* list = LIS_create(4, 0);
        MOD_g_glue_edges(a, b, list);
        expect_wire_sound("glueing");
        // Two splits and one glue: one edge more, and of the two new
        // vertices each merged with an old one.
        EXPECT_EQ(wire_edges(), edges_before + 1);
        EXPECT_EQ(wire_vertices(), vertices_before);
        EXPECT_EQ(list_length(list), 3);
        LIS_free(list);
    }
}

}  // namespace
