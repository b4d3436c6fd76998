// The geometric Euler wrappers on a geometric cube: the merged vertex ball,
// collapsing and merging vertices, slitting with curves and boxes,
// reversing an edge with its curve, and orienting wire chains.
#include "tests/kernel/model/merge_cube_fixture.h"

#include <cmath>

#include "kernel/geometry/qtp.h"
#include "kernel/model/mod_tolerant_curves.h"

namespace {

using MergedVertex = MergeCube;
using Wrappers = MergeCube;

// One row per pair of balls: p with tp and q with tq go in, point and tolerance are expected back.
// A null_vector in point asks for a null answer, which is how the call says that the survivor's
// own point needs no change.
struct merged_case {
    const char* name;
    vector p;
    double tp;  // NULL_DOUBLE: no tolerance
    vector q;
    double tq;
    vector point;     // null_vector: the survivor keeps its point
    double tolerance;
};

TEST_F(MergedVertex, the_smallest_ball_holding_both_tolerance_balls)
{
    // When neither ball holds the other, the result spans both along the line through the centres.
    // In the last row the balls reach from -0.5 to 1.25 on x, so the radius is 1.75 / 2 = 0.875
    // and the centre -0.5 + 0.875 = 0.375. A ball holds the other when distance plus the other
    // radius does not exceed its own: 2 + 1 = 3 in the two rows before.
    const merged_case cases[] = {
        {"exact vertices within RES_linear", {0, 0, 0}, NULL_DOUBLE, {5e-9, 0, 0}, NULL_DOUBLE, null_vector, 5e-9},
        {"within RES_linear, larger tolerance", {0, 0, 0}, 1e-6, {0, 5e-9, 0}, 3e-6, null_vector, 3e-6},
        {"equal balls", {0, 0, 0}, 1, {2, 0, 0}, 1, {1, 0, 0}, 2},
        {"first ball holds the second", {0, 0, 0}, 3, {2, 0, 0}, 1, {0, 0, 0}, 3},
        {"second ball holds the first", {0, 0, 0}, 1, {0, 2, 0}, 3, {0, 2, 0}, 3},
        {"unequal balls", {0, 0, 0}, 0.5, {1, 0, 0}, 0.25, {0.375, 0, 0}, 0.875},
    };
    // Only the points and tolerances of these two vertices are overwritten. The cube's curves and
    // surfaces stay where they were, so the body no longer fits its vertices and no soundness
    // check follows.
    VERTEX_s* v = vertex(0);
    VERTEX_s* w = vertex(7);
    for (const merged_case& c : cases) {
        SCOPED_TRACE(c.name);
        v->point->pvec = c.p;
        v->tolerance = c.tp;
        w->point->pvec = c.q;
        w->tolerance = c.tq;
        double r = 0;
        vector point{};
        MOD_merged_vertex_point_tol(&r, &point, v, w);
        EXPECT_NEAR(r, c.tolerance, 1e-15);
        // The null answer has to be tested on its x alone, because a distance to a null point
        // means nothing.
        if (c.point.x == NULL_DOUBLE) {
            EXPECT_EQ(point.x, NULL_DOUBLE);
        } else {
            EXPECT_NEAR(distance(point, c.point), 0, 1e-15);
        }
    }
}

TEST_F(MergedVertex, a_vertex_without_point_gives_the_other_point_and_the_larger_tolerance)
{
    // Vertex w keeps its cube corner, so its point can be compared with corner(7). With only one
    // point there is no ball to enclose, and both answers are expected exactly, without a rounding
    // margin.
    VERTEX_s* v = vertex(0);
    VERTEX_s* w = vertex(7);
    w->tolerance = 1e-6;
    v->point = nullptr;
    double r = 0;
    vector point{};
    MOD_merged_vertex_point_tol(&r, &point, v, w);
    EXPECT_EQ(r, 1e-6);
    EXPECT_EQ(distance(point, corner(7)), 0);
}

// The expected tolerance after collapsing a piece of the given length, where NULL_DOUBLE means
// that the survivor must still be exact.
struct collapse_case {
    const char* name;
    double length;
    double tolerance;  // NULL_DOUBLE: none set
};

TEST_F(Wrappers, collapsing_a_short_edge_between_exact_vertices)
{
    // An exact vertex counts as a ball of half RES_session_linear, here 5e-9. For a length of 1e-6
    // the enclosing radius is therefore 5e-7 + 5e-9 = 5.05e-7.
    const collapse_case cases[] = {
        {"longer than RES_linear: the mid point in a ball over both", 1e-6, 5.05e-7},
        {"within RES_linear: the point stays, no tolerance", 5e-9, NULL_DOUBLE},
    };
    // The second case moves on to another edge, since the first collapse has already moved corner
    // 0 and made its vertex tolerant.
    int edge_index = 0;
    for (const collapse_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A short edge at the start of an edge of the cube.
        const int from = edge_index == 0 ? 0 : 2;
        EDGE_s* e = edge_between(from, from + 1);
        const vector start = corner(from);
        ++edge_index;
        EDGE_s* rest = nullptr;
        // The split point lies at start plus the length along x, so both chosen edges must run
        // along x away from their first corner.
        VERTEX_s* m = split_at(e, start + vector{c.length, 0, 0}, &rest);
        ASSERT_NE(m, nullptr);
        ASSERT_NE(rest, nullptr);
        // The short piece runs between the corner and m: collapse it onto
        // the corner.
        const auto has_corner = [&](const EDGE_s* x) {
            // Either fin may end at the corner, so both ends of the edge are looked at.
            return x->halfedge->vertex == vertex(from) || x->halfedge->other->vertex == vertex(from);
        };
        // The split may leave the short piece in e or in rest, so the piece is picked by its
        // vertices and not by which pointer holds it.
        EDGE_s* shorter = has_corner(e) ? e : rest;
        // The collapse removes the vertex its fin ends at and keeps the one it starts at. Choosing
        // the fin that ends at m makes the corner's vertex survive.
        HALFEDGE_s* fin = shorter->halfedge->vertex == m ? shorter->halfedge : shorter->halfedge->other;
        VERTEX_s* survivor = fin->other->vertex;
        ASSERT_EQ(survivor, vertex(from));
        MOD_g_collapse_edge(fin);
        expect_sound("collapse");
        ASSERT_NE(survivor->point, nullptr);
        if (c.tolerance == NULL_DOUBLE) {
            EXPECT_EQ(survivor->tolerance, NULL_DOUBLE);
            // The distance must be exactly zero: the point is left alone, not moved to a mid point
            // 2.5e-9 away.
            EXPECT_EQ(distance(survivor->point->pvec, start), 0);
        } else {
            EXPECT_NEAR(survivor->tolerance, c.tolerance, 1e-15);
            EXPECT_NEAR(distance(survivor->point->pvec, start + vector{c.length / 2, 0, 0}), 0, 1e-15);
        }
    }
}

// On an edge with a third fin, a fin's `other` may run the same way as the
// fin: the collapse still merges the fin's own end into the vertex where it
// starts (the edge's start for a '+' fin), which survives.
TEST_F(Wrappers, collapsing_by_a_fin_whose_other_runs_the_same_way_merges_into_its_start)
{
    EDGE_s* e = edge_between(0, 1);
    const vector start = corner(0);
    const double length = 1e-6;
    EDGE_s* rest = nullptr;
    VERTEX_s* m = split_at(e, start + vector{length, 0, 0}, &rest);
    ASSERT_NE(m, nullptr);
    ASSERT_NE(rest, nullptr);
    EDGE_s* shorter = (e->halfedge->vertex == vertex(0) || e->halfedge->other->vertex == vertex(0)) ? e : rest;
    // This adds a fin to the short edge beyond its usual two. The next two assertions fix the
    // situation under test: the new fin and its other are both '+', so other->vertex is the end of
    // the edge and not its start.
    HALFEDGE_s* third = fixup_halfedges(shorter, true, nullptr);
    ASSERT_NE(third, nullptr);
    ASSERT_EQ(third->sense, EUL_plus);
    ASSERT_EQ(third->other->sense, EUL_plus) << "the third fin follows the '-' fin in the ring";
    // The survivor comes from the edge's direction. Reading third->other->vertex, as the test
    // above does with an ordinary fin, would give the vertex that goes away.
    VERTEX_s* survivor = mod_tolerances::start_vertex(shorter);
    ASSERT_NE(survivor, third->vertex);
    // Both positions are copied before the collapse, which moves the survivor's point and removes
    // the other vertex.
    const vector survivor_was = survivor->point->pvec;
    const vector end_was = third->vertex->point->pvec;
    MOD_g_collapse_edge(third);
    ASSERT_NE(survivor->point, nullptr);
    EXPECT_NEAR(distance(survivor->point->pvec, 0.5 * (survivor_was + end_was)), 0, 1e-15)
        << "the merged point goes to the vertex the fin starts at";
    // Half the length covers the distance from the mid point to either old point, and half of
    // RES_session_linear is the ball of an exact vertex.
    EXPECT_NEAR(survivor->tolerance, 0.5 * length + 0.5 * RES_session_linear(), 1e-15);
}

TEST_F(Wrappers, merging_exact_vertices_moves_the_point_and_sets_no_tolerance)
{
    EDGE_s* e = edge_between(0, 1);
    VERTEX_s* m = split_at(e, {1e-6, 0, 0});
    const FACE_s* f = e->halfedge->loop->face;
    // The merge is told its vertices through fins that end at them. Both fins are taken from one
    // face next to the split edge, and the vertex of the first fin is the one that survives.
    HALFEDGE_s* a = fin_ending_at(f, vertex(0));
    HALFEDGE_s* b = fin_ending_at(f, m);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The count is taken after the split, so losing one vertex brings the cube back to the number
    // it had before the split.
    const counts before = count(body);
    MOD_g_merge_vertices(a, b);
    expect_sound("merge vertices");
    VERTEX_s* survivor = a->vertex;
    EXPECT_EQ(survivor->tolerance, NULL_DOUBLE);
    // The point goes half way, 5e-7 along x, yet the vertex stays exact. Collapsing an edge of the
    // same length would have set a tolerance of 5.05e-7.
    EXPECT_NEAR(distance(survivor->point->pvec, {5e-7, 0, 0}), 0, 1e-15);
    EXPECT_EQ(count(body).vertices, before.vertices - 1);
}

TEST_F(Wrappers, slitting_shares_a_plain_curve_copies_a_trimmed_one_and_carries_the_box)
{
    const box b{{0, side}, {0, 0}, {0, 0}};
    struct slit_case {
        const char* name;
        int from, to;
        bool trimmed;
        char tightness;  // 0: no box
    } cases[] = {
        {"plain curve, tight box", 0, 1, false, 'T'},
        {"trimmed curve, box of tightness '?'", 2, 3, true, '?'},
    };
    for (const slit_case& c : cases) {
        SCOPED_TRACE(c.name);
        EDGE_s* e = edge_between(c.from, c.to);
        if (c.trimmed) {
            ASSERT_NO_FATAL_FAILURE(trim_edge(e, corner(c.from), corner(c.to)));
        }
        if (c.tightness != 0) MOD_set_box(as_node(e), b, c.tightness);
        // The returned fin lies on the new edge, which is how the test reaches that edge; e itself
        // stays valid and is compared with it.
        HALFEDGE_s* n = MOD_g_slit_edge(e->halfedge);
        ASSERT_NE(n, nullptr);
        EDGE_s* made = n->edge;
        ASSERT_NE(made, e);
        expect_sound("slit");
        if (c.trimmed) {
            EXPECT_EQ(curve_type(made), TRIMMED_CURVE_nt);
            EXPECT_NE(made->curve, e->curve) << "a trimmed curve is copied";
        } else {
            EXPECT_EQ(made->curve, e->curve) << "a plain curve is shared";
        }
        box got = null_box;
        char tightness = 0;
        // A cleared box may show up in two ways, as a false answer or as a box whose bounds are
        // null. Both count as having none.
        const bool has = MOD_ask_box(as_node(made), &got, &tightness) && got.x.high != NULL_DOUBLE;
        if (c.tightness == '?') {
            EXPECT_FALSE(has) << "a box of tightness '?' is cleared";
        } else {
            ASSERT_TRUE(has);
            EXPECT_EQ(tightness, c.tightness);
            EXPECT_EQ(got.x.high, side);
        }
    }
}

TEST_F(Wrappers, reversing_an_edge_and_its_curve_twice_gives_back_both)
{
    for (const bool trimmed : {false, true}) {
        SCOPED_TRACE(trimmed ? "trimmed curve" : "line");
        // The trimmed case works on an edge of its own, so the line case has not touched it.
        EDGE_s* e = edge_between(trimmed ? 2 : 0, trimmed ? 3 : 1);
        if (trimmed) {
            ASSERT_NO_FATAL_FAILURE(trim_edge(e, corner(2), corner(3)));
        }
        VERTEX_s* end = e->halfedge->vertex;
        cvec start_before{}, end_before{};
        bool sense = true;
        QTP_bcurve_of_edge(&sense, &start_before, &end_before, e, true);
        // These are the ends of the curve as the edge runs, taken before any reversal; later
        // answers are compared with them, swapped after one reversal and in place after two.
        const vector s0 = start_before.pvec, e0 = end_before.pvec;

        ASSERT_EQ(MOD_reverse_edge_and_curve(e), 0);
        EXPECT_NE(e->halfedge->vertex, end) << "the edge runs the other way";
        cvec s1{}, e1{};
        QTP_bcurve_of_edge(&sense, &s1, &e1, e, true);
        EXPECT_LE(distance(s1.pvec, e0), 1e-12) << "the curve runs with the edge";
        EXPECT_LE(distance(e1.pvec, s0), 1e-12);
        expect_sound("reverse");

        ASSERT_EQ(MOD_reverse_edge_and_curve(e), 0);
        EXPECT_EQ(e->halfedge->vertex, end);
        cvec s2{}, e2{};
        QTP_bcurve_of_edge(&sense, &s2, &e2, e, true);
        EXPECT_LE(distance(s2.pvec, s0), 1e-12);
        EXPECT_LE(distance(e2.pvec, e0), 1e-12);
        // The second reversal must also restore the kind of curve: a trimmed curve may not come
        // back as its basis line, nor a line as a trimmed curve.
        EXPECT_EQ(curve_type(e), trimmed ? TRIMMED_CURVE_nt : LINE_nt);
        expect_sound("reverse twice");
    }
}

TEST_F(Wrappers, a_curve_that_cannot_be_reversed_leaves_the_edge_as_it_was)
{
    // An offset curve has no reversed form: the edge must not be left
    // running against its curve.
    EDGE_s* e = edge_between(0, 1);
    node* line = e->curve;
    // The offset curve is built on the edge's own line, which is then taken off the edge so that
    // the offset curve can take its place.
    OFFSET_CURVE_s* offset = GDS_create_offset_curve(face(0)->surface, line, 1e-3, DS_permanent);
    ASSERT_NE(offset, nullptr);
    ASSERT_EQ(MOD_unattach_geometry(as_node(e), false), 1);
    ASSERT_EQ(MOD_affix_geometry(as_node(e), as_node(offset), 0), 1);
    VERTEX_s* end = e->halfedge->vertex;
    EXPECT_EQ(MOD_reverse_edge_and_curve(e), 3);
    // The end vertex and the curve are both checked, because turning only one of them would leave
    // the two running against each other.
    EXPECT_EQ(e->halfedge->vertex, end);
    EXPECT_EQ(e->curve, as_node(offset));
    expect_sound("failed reversal");
}

TEST_F(Wrappers, an_exact_edge_without_curve_answers_1)
{
    EDGE_s* e = edge_between(0, 1);
    ASSERT_EQ(MOD_unattach_geometry(as_node(e), false), 1);
    // The answer 1 marks an edge that is exact and has no curve to turn with it.
    EXPECT_EQ(MOD_reverse_edge_and_curve(e), 1);
    EXPECT_EQ(e->curve, nullptr);
    expect_sound("reversing an edge without curve");
}

TEST_F(Wrappers, orienting_the_chain_of_a_solid_answers_2)
{
    VERTEX_s* end = edge(0)->halfedge->vertex;
    // Nothing may be turned before the refusal, hence the check that the fin still ends at the
    // same vertex.
    EXPECT_EQ(MOD_orient_wire_chain(edge(0)), 2);
    EXPECT_EQ(edge(0)->halfedge->vertex, end);
}

// Wire bodies of straight edges between given points, built by the Euler
// operators in the cube's partition.
class WireChain : public MergeCube {
protected:
    BODY_s* wire = nullptr;

    void SetUp() override
    {
        MergeCube::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so without this
        // test the code below would go on with an unfinished fixture.
        if (HasFatalFailure()) return;
        wire = EUL_make_empty_body(partition);
        EUL_set_body_type(wire, EUL_wire_body);
    }

    VERTEX_s* vertex_at(vector p)
    {
        // Each vertex starts alone in an acorn shell of its own in the wire's region; edge_from
        // then connects such vertices.
        SHELL_s* s = EUL_make_acorn_shell(wire->region);
        VERTEX_s* v = s->vertex;
        // EXPECT is used because a function that returns a value cannot contain a fatal ASSERT.
        EXPECT_EQ(MOD_attach_geometry(as_node(v), as_node(EUL_create_point(p, DS_permanent)), 0), MOD_done);
        return v;
    }

    // A straight wire edge from a to b.
    EDGE_s* edge_from(VERTEX_s* a, VERTEX_s* b)
    {
        EDGE_s* e = EUL_g_make_wire_edge(a, b, wire->region);
        const vector d = b->point->pvec - a->point->pvec;
        // The line needs a unit direction, so the difference is divided by its length. The two
        // vertices must have points at different places, otherwise this divides by zero.
        const double l = std::sqrt(dot(d, d));
        LINE_s* line = GDS_create_line(a->point->pvec, (1.0 / l) * d, DS_permanent);
        EXPECT_EQ(MOD_attach_geometry(as_node(e), as_node(line), 0), MOD_done);
        return e;
    }

    static bool runs(const EDGE_s* e, const VERTEX_s* from, const VERTEX_s* to)
    {
        // A fin's vertex is the one it ends at, so the start of the edge is read from the fin's
        // other.
        return e->halfedge->other->vertex == from && e->halfedge->vertex == to;
    }

    void expect_wire_sound(const std::string& after) const
    {
        const std::vector<TOP_fault> faults = TOP_check_body(wire);
        EXPECT_TRUE(faults.empty()) << "after " << after << ":\n" << TOP_describe(faults);
    }
};

TEST_F(WireChain, a_middle_edge_running_against_the_chain_is_reversed)
{
    VERTEX_s* v[4] = {vertex_at({0, 0, 0}), vertex_at({1, 0, 0}), vertex_at({1, 1, 0}), vertex_at({0, 1, 0})};
    EDGE_s* a = edge_from(v[0], v[1]);
    // Both a and b end at v[1]. Starting from a, whose direction is kept, the walk has to turn b
    // so that it leaves v[1] and reaches v[2], where c already starts.
    EDGE_s* b = edge_from(v[2], v[1]);  // against the chain
    EDGE_s* c = edge_from(v[2], v[3]);
    expect_wire_sound("building");
    ASSERT_EQ(MOD_orient_wire_chain(a), 0);
    EXPECT_TRUE(runs(a, v[0], v[1]));
    EXPECT_TRUE(runs(b, v[1], v[2]));
    EXPECT_TRUE(runs(c, v[2], v[3]));
    // The reversed edge's curve runs with it.
    cvec s{}, e{};
    bool sense = true;
    QTP_bcurve_of_edge(&sense, &s, &e, b, true);
    EXPECT_LE(distance(s.pvec, {1, 0, 0}), 1e-12);
    EXPECT_LE(distance(e.pvec, {1, 1, 0}), 1e-12);
    expect_wire_sound("orienting");

    // From the last edge the backward walk does the same work: nothing left.
    ASSERT_EQ(MOD_orient_wire_chain(c), 0);
    EXPECT_TRUE(runs(a, v[0], v[1]));
    EXPECT_TRUE(runs(b, v[1], v[2]));
}

TEST_F(WireChain, a_walk_into_a_cycle_that_avoids_the_start_edge_ends)
{
    // A stick from s into a triangle (a lasso): the walk from the stick
    // enters the triangle and would go round it for ever.
    VERTEX_s* s = vertex_at({-1, 0, 0});
    VERTEX_s* v0 = vertex_at({0, 0, 0});
    VERTEX_s* v1 = vertex_at({1, 0, 0});
    VERTEX_s* v2 = vertex_at({0, 1, 0});
    // Three edges meet at v0: the stick and two sides of the triangle. A walk that only stops on
    // coming back to its start edge would never do so, as the stick is not part of the cycle.
    EDGE_s* stick = edge_from(s, v0);
    edge_from(v0, v1);
    edge_from(v1, v2);
    edge_from(v2, v0);
    expect_wire_sound("building");
    // What counts here is that the call returns at all and leaves a sound body; the directions of
    // the edges are not checked.
    EXPECT_EQ(MOD_orient_wire_chain(stick), 0);
    expect_wire_sound("orienting");
}

}  // namespace
