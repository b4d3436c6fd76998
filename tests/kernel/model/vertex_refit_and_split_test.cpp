// A vertex's point and tolerance recomputed from the ends of its trimmed
// curves, and edges split with their curves: a plain curve shared, a
// trimmed one cut in two, the fin curves of a tolerant edge cut at their
// own points round a new tolerant vertex, and a ring edge given a vertex.
#include "tests/kernel/model/tolerant_cube_fixture.h"

#include "kernel/base/err.h"
#include "kernel/data/gds_copy.h"

namespace {

using VertexRefit = TolerantCube;

int edge_count(const BODY_s* body)
{
    int n = 0;
    for (const EDGE_s* e = body->edge; e != nullptr; e = e->next) ++n;
    return n;
}

using EdgeSplit = TolerantCube;

TEST_F(VertexRefit, a_vertex_with_nothing_tolerant_round_it_is_left)
{
    POINT_s* point = vertex(0)->point;
    EXPECT_EQ(EUL_recompute_vertex_tolerance(vertex(0)), 0);
    EXPECT_EQ(vertex(0)->point, point);
    EXPECT_EQ(vertex(0)->tolerance, NULL_DOUBLE);
}

TEST_F(VertexRefit, coinciding_ends_give_twice_the_session_precision_raised_to_the_edge_tolerance)
{
    ASSERT_NO_FATAL_FAILURE(trim_corner_edges(corner(0), corner(0), corner(0)));
    ASSERT_EQ(EUL_recompute_vertex_tolerance(vertex(0)), 0);
    EXPECT_NEAR(vertex(0)->tolerance, 2e-8, 1e-20);
    EXPECT_LE(distance(vertex(0)->point->pvec, corner(0)), 1e-15);

    edge_between(0, 2)->tolerance = 1e-6;
    ASSERT_EQ(EUL_recompute_vertex_tolerance(vertex(0)), 0);
    EXPECT_EQ(vertex(0)->tolerance, 1e-6);
    EXPECT_TRUE(TOP_check_body(body).empty()) << TOP_describe(TOP_check_body(body));

    // Growing a ball that already holds every end changes nothing.
    POINT_s* point = vertex(0)->point;
    EXPECT_EQ(EUL_grow_vertex_tolerance(vertex(0)), 0);
    EXPECT_EQ(vertex(0)->point, point);
    EXPECT_EQ(vertex(0)->tolerance, 1e-6);
}

TEST_F(VertexRefit, a_tolerant_wire_edge_at_the_vertex_raises_the_new_tolerance)
{
    ASSERT_NO_FATAL_FAILURE(trim_corner_edges(corner(0), corner(0), corner(0)));
    vertex(0)->tolerance = 5e-6;
    // A wire edge (its fins in no loop) of tolerance 1e-5 at the corner: a
    // new tolerance below it would be refused, leaving the old 5e-6 round
    // the moved point.
    EDGE_s* wire = EUL_g_make_wire_edge_vertex(vertex(0), body->region);
    ASSERT_NE(wire, nullptr);
    wire->tolerance = 1e-5;
    ASSERT_EQ(EUL_recompute_vertex_tolerance(vertex(0)), 0);
    EXPECT_EQ(vertex(0)->tolerance, 1e-5);
}

TEST_F(EdgeSplit, an_exact_edge_shares_its_line_and_cuts_its_trimmed_curve)
{
    EDGE_s* e = edge_between(0, 1);
    const vector middle = {side / 2, 0, 0};
    const cvec at{e->curve, middle, NULL_DOUBLE};
    EDGE_s* piece = nullptr;
    VERTEX_s* v = nullptr;
    EXPECT_EQ(MOD_g_split_edge(&piece, &v, e, true, &at, 1), 7);
    ASSERT_NE(piece, nullptr);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(piece->curve, e->curve) << "a plain curve is shared";
    EXPECT_EQ(distance(v->point->pvec, middle), 0.0);
    EXPECT_TRUE(TOP_check_body(body).empty()) << TOP_describe(TOP_check_body(body));

    EDGE_s* f = edge_between(0, 2);
    ASSERT_NO_FATAL_FAILURE(trim_edge(f, corner(0), corner(2)));
    const vector quarter = {0, side / 4, 0};
    const cvec on_trimmed{f->curve, quarter, NULL_DOUBLE};
    ASSERT_EQ(MOD_split_edge_at_point(&piece, &v, f, true, on_trimmed), 7);
    ASSERT_EQ(curve_type(f), TRIMMED_CURVE_nt);
    ASSERT_EQ(curve_type(piece), TRIMMED_CURVE_nt);
    ASSERT_NE(piece->curve, f->curve);
    vector a{}, b{}, c{}, d{};
    QCU_trimmed_curve_start(&a, reinterpret_cast<TRIMMED_CURVE_s*>(f->curve));
    QCU_trimmed_curve_end(&b, reinterpret_cast<TRIMMED_CURVE_s*>(f->curve));
    QCU_trimmed_curve_start(&c, reinterpret_cast<TRIMMED_CURVE_s*>(piece->curve));
    QCU_trimmed_curve_end(&d, reinterpret_cast<TRIMMED_CURVE_s*>(piece->curve));
    EXPECT_LE(distance(a, corner(0)), 1e-15);
    EXPECT_LE(distance(b, quarter), 1e-15) << "the edge keeps its start part";
    EXPECT_LE(distance(c, quarter), 1e-15);
    EXPECT_LE(distance(d, corner(2)), 1e-15) << "the new edge takes the plus end";
    EXPECT_TRUE(TOP_check_body(body).empty()) << TOP_describe(TOP_check_body(body));
}

TEST_F(EdgeSplit, a_tolerant_edge_gets_a_tolerant_vertex_between_its_fin_points)
{
    EDGE_s* e = edge_between(0, 1);
    HALFEDGE_s* entry = e->halfedge;
    HALFEDGE_s* other = entry->other;
    // Fin curves: the entry fin's on the edge line, the other's on a copy
    // 2e-6 away in y; both run with their fin.
    node* shifted = GDS_plagiarize(e->curve, DS_permanent);
    reinterpret_cast<LINE_s*>(shifted)->pvec = {0, 2e-6, 0};
    TRIMMED_CURVE_s* c1 = trimmed_on(e->curve, corner(0), corner(1));
    TRIMMED_CURVE_s* c2 = trimmed_on(shifted, {side, 2e-6, 0}, {0, 2e-6, 0});
    ASSERT_EQ(MOD_affix_geometry(reinterpret_cast<node*>(entry), reinterpret_cast<node*>(c1), 0), 1);
    ASSERT_EQ(MOD_affix_geometry(reinterpret_cast<node*>(other), reinterpret_cast<node*>(c2), 0), 1);
    e->tolerance = 1e-6;
    const cvec points[2] = {{reinterpret_cast<node*>(c1), {side / 2, 0, 0}, NULL_DOUBLE},
                            {reinterpret_cast<node*>(c2), {side / 2, 2e-6, 0}, NULL_DOUBLE}};

    // Fewer points than fins in loops is refused before anything changes.
    EDGE_s* piece = nullptr;
    VERTEX_s* v = nullptr;
    const int edges_before = edge_count(body);
    EXPECT_EQ(failure_code([&] { MOD_g_split_edge(&piece, &v, e, true, points, 1); }), 0) << "class 8 unwinds";
    EXPECT_EQ(edge_count(body), edges_before);

    ASSERT_EQ(MOD_g_split_edge(&piece, &v, e, true, points, 2), 7);
    ASSERT_NE(piece, nullptr);
    EXPECT_LE(distance(v->point->pvec, {side / 2, 1e-6, 0}), 1e-15);
    EXPECT_GE(v->tolerance, 1e-6);
    // Each fin keeps its own side's part; the new edge's fins took the rest.
    vector end_1{}, start_2{};
    QCU_trimmed_curve_end(&end_1, c1);
    QCU_trimmed_curve_start(&start_2, c2);
    EXPECT_LE(distance(end_1, {side / 2, 0, 0}), 1e-15);
    EXPECT_LE(distance(start_2, {side / 2, 2e-6, 0}), 1e-15);
    for (HALFEDGE_s* h : {piece->halfedge, piece->halfedge->other})
        EXPECT_EQ(h->curve != nullptr ? DS_node_type(h->curve) : 0, TRIMMED_CURVE_nt);
    EXPECT_TRUE(TOP_check_body(body).empty()) << TOP_describe(TOP_check_body(body));
}

TEST_F(EdgeSplit, a_ring_edge_gets_a_vertex_and_no_edge)
{
    BODY_s* wire = EUL_make_empty_body(partition);
    SHELL_s* shell = EUL_make_ring_shell(wire->region);
    EUL_set_body_type(wire, EUL_wire_body);
    const cvec at{nullptr, {1, 2, 3}, NULL_DOUBLE};
    EDGE_s* piece = reinterpret_cast<EDGE_s*>(1);
    VERTEX_s* v = nullptr;
    EXPECT_EQ(MOD_g_split_edge(&piece, &v, shell->edge, true, &at, 1), 7);
    EXPECT_EQ(piece, nullptr);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(v->point, nullptr);
    EXPECT_EQ(v->point->pvec.y, 2.0);
    EXPECT_TRUE(TOP_check_body(wire).empty()) << TOP_describe(TOP_check_body(wire));
}

}  // namespace
