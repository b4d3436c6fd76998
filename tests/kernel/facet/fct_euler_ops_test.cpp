// Net Euler operations: scripted edits of small planar nets, each followed
// by the full invariant check (rings, twins, head vertices, loops, facet
// lists) and by the facts the edit is meant to produce.

#include "tests/kernel/facet/net_fixture.h"

#include <map>

namespace {

using namespace net_test;
using EulerOps = FacetNet;

// Side i ends at corners[i], so the first side runs from (0,0) to (1,0), and the list order gives
// an anticlockwise ring. The null third argument means that no side starts with a twin.
TEST_F(EulerOps, a_polygon_facet_is_amber_with_one_ring_whose_sides_end_at_the_fvecs_in_order)
{
    const fct_fvec corners[3] = {planar(1, 0), planar(0, 1), planar(0, 0)};
    fct_facet* t = FCT_make_polygon_facet(net, 3, nullptr, corners);
    ASSERT_EQ(loops(t).size(), 1u);
    const auto sides = ring(t->loop);
    ASSERT_EQ(sides.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(sides[i]->vertex->fvec.pvec, corners[i].pvec) << "side " << i;
    EXPECT_EQ(t->colour, FCT_amber);
    EXPECT_TRUE(vector_is_null(t->normal));
    EXPECT_EQ(sides[0]->fin_index, -1);
    // The second argument says whether the net is closed: the tests here pass true once
    // FCT_close_net has run and false while free sides remain.
    expect_net_invariants(net, false);
}

TEST_F(EulerOps, splitting_a_quad_gives_two_triangles_and_the_new_facet_inherits_the_stage_flags)
{
    fct_facet* quad = square(net, 0, 0, 1, 1);
    quad->colour = FCT_green;
    quad->may_be_coarse = true;
    quad->imprinted = true;
    // Filling the cached normal first gives the null check below its meaning, since a fresh
    // polygon facet has a null normal anyway. Green serves the same end, as a fresh one is amber.
    FCT_facet_normal(quad);
    fct_halfedge* to_10 = ending_at(quad->loop, 1, 0);
    fct_halfedge* to_01 = ending_at(quad->loop, 0, 1);
    // Each end of the new edge is given either by a halfedge whose head vertex it uses, or by a
    // null halfedge and an fvec for a new vertex. Here the result runs from (0,1) to (1,0). The
    // two new sides bring the 4 old ones to 6, shared out as 3 and 3.
    fct_halfedge* made = FCT_make_edge(quad, to_10, nullptr, to_01, nullptr, true, false);
    ASSERT_NE(made, nullptr);
    expect_net_invariants(net, false);
    const auto all = facets(net);
    ASSERT_EQ(all.size(), 2u);
    for (fct_facet* f : all) {
        EXPECT_EQ(ring(f->loop).size(), 3u) << ring_text(f->loop);
        EXPECT_EQ(f->colour, FCT_green);
        EXPECT_TRUE(f->may_be_coarse && f->imprinted);
        EXPECT_TRUE(vector_is_null(f->normal)) << "a changed boundary clears the cached normal";
    }
    EXPECT_EQ(made->vertex, to_10->vertex) << "the result ends at the first end";
    EXPECT_EQ(made->backward, to_01) << "the result follows halfedge 2";
    // Exactly one side of the cut stays in the old facet; the check holds whichever side that is.
    EXPECT_EQ(made->other->loop->facet == quad, made->loop->facet != quad);
}

TEST_F(EulerOps, splitting_a_closed_quad_keeps_every_twin)
{
    fct_facet* quad = square(net, 0, 0, 1, 1);
    // Once the net is closed, the border sides have twins in the exterior facet, so the cut must
    // leave those links alone. The 3 facets counted at the end are two triangles and the exterior.
    ASSERT_NE(FCT_close_net(net), nullptr);
    FCT_make_edge(quad, ending_at(quad->loop, 1, 1), nullptr, ending_at(quad->loop, 0, 0), nullptr, true, false);
    expect_net_invariants(net, true);
    EXPECT_EQ(facets(net).size(), 3u);
}

TEST_F(EulerOps, joining_a_hole_to_the_outer_loop_leaves_one_ring_in_the_first_loop)
{
    fct_facet* face = square(net, 0, 0, 4, 4);
    fct_loop* hole = square_hole(face, 1, 1, 2, 2);
    ASSERT_EQ(loops(face).size(), 2u);
    fct_halfedge* outer = ending_at(face->loop, 0, 0);
    fct_halfedge* inner = ending_at(hole, 1, 1);
    // The two ends lie in different loops of one facet, so the edge bridges them instead of
    // cutting the facet in two. The hole's sides must all be moved to the first loop, because the
    // merged ring passes through both.
    fct_halfedge* made = FCT_make_edge(face, outer, nullptr, inner, nullptr, true, false);
    expect_net_invariants(net, false);
    ASSERT_EQ(loops(face).size(), 1u);
    EXPECT_EQ(made->loop, face->loop) << "the result lies in the kept first loop";
    EXPECT_EQ(ring(face->loop).size(), 10u) << "4 + 4 sides and the two sides of the bridge";
    EXPECT_EQ(facets(net).size(), 1u);
}

TEST_F(EulerOps, splitting_off_a_corner_moves_only_the_holes_inside_the_new_facet)
{
    fct_facet* face = square(net, 0, 0, 4, 4);
    square_hole(face, 0.5, 0.5, 1, 1);  // below the cut from (4,0) to (0,4)
    square_hole(face, 3, 3, 3.5, 3.5);  // above it
    FCT_make_edge(face, ending_at(face->loop, 4, 0), nullptr, ending_at(face->loop, 0, 4), nullptr, true, false);
    expect_net_invariants(net, false);
    std::map<fct_facet*, int> holes;
    // The first loop is the outer boundary, so the holes number one less than the loops.
    for (fct_facet* f : facets(net)) holes[f] = static_cast<int>(loops(f).size()) - 1;
    ASSERT_EQ(holes.size(), 2u);
    int total = 0;
    for (auto [f, n] : holes) {
        total += n;
        EXPECT_EQ(n, 1) << "each half keeps the hole that lies in it";
        // The count check above does not stop the test, so this guard keeps a facet without a hole
        // from being read through a null next loop. The point test is needed as well as the count:
        // two holes in exchanged halves would still count one each.
        if (n == 1) {
            fct_vertex* hole_vertex = f->loop->next->halfedge->vertex;
            void* what = nullptr;
            fct_fvec p = hole_vertex->fvec;
            EXPECT_EQ(FCT__pspace_point_in_facet(&what, &p, f, f->loop->next), FCT_inside_facet);
        }
    }
    EXPECT_EQ(total, 2);
}

TEST_F(EulerOps, a_corner_split_off_in_model_space_takes_the_holes_inside_it_and_no_other)
{
    // The corner triangle (0, 0), (10, 0), (0, 10) of a square 40 across is
    // cut off; holes lie inside it (one a hair from the cut), inside its box
    // but past the cut, and all over the rest of the square.
    const fct_fvec corners[6] = {planar(0, 0), planar(10, 0), planar(40, 0), planar(40, 40), planar(0, 40), planar(0, 10)};
    // (10,0) and (0,10) are corners of the polygon, lying along the square's sides, so the cut can
    // join two existing head vertices.
    fct_facet* face = FCT_make_polygon_facet(net, 6, nullptr, corners);
    int inside = 0, holes = 0;
    const auto hole = [&](double x0, double y0, double size) {
        square_hole(face, x0, y0, x0 + size, y0 + size);
        ++holes;
        // The hole's corner nearest to or furthest past the cut x + y = 10 is (x0 + size, y0 +
        // size). For the hole at 4.4 the sum is 8.8 + 1.1998 = 9.9998, so it counts as inside; for
        // the one at 8 it is 18, so it does not.
        if (x0 + y0 + 2 * size < 10) ++inside;
    };
    hole(1, 1, 1);
    hole(4.4, 4.4, 0.5999);  // its far corner 2e-4 short of the cut
    hole(0.5, 7, 0.5);
    hole(8, 8, 1);           // in the corner's box, past the cut
    hole(5.0001, 5.0001, 0.5);  // a hair past the cut
    // Leaving out the four positions with i and j both below 2 gives 36 - 4 = 32 holes, which
    // reach at most 12 + 22.5 + 1 = 35.5 and so stay within the square. With the five above there
    // are 37, of which 34 must stay in the old facet.
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j)
            if (i > 1 || j > 1) hole(12 + 4.5 * i, 12 + 4.5 * j, 1);
    ASSERT_EQ(inside, 3);
    // The order of the ends decides which piece is new: the result runs from (10,0) to (0,10) and
    // its ring closes through (0,0), which makes the corner the new facet. The sixth argument is
    // false here and true in the other FCT_make_edge calls of these tests.
    fct_halfedge* const made = FCT_make_edge(face, ending_at(face->loop, 0, 10), nullptr, ending_at(face->loop, 10, 0),
                                             nullptr, false, false);
    expect_net_invariants(net, false);
    fct_facet* const corner = made->loop->facet;
    ASSERT_NE(corner, face);
    EXPECT_EQ(ring(corner->loop).size(), 3u) << "the new facet is the corner";
    EXPECT_EQ(static_cast<int>(loops(corner).size()) - 1, inside);
    EXPECT_EQ(static_cast<int>(loops(face).size()) - 1, holes - inside);
    for (fct_loop* l : loops(corner)) {
        if (l == corner->loop) continue;
        for (fct_halfedge* h : ring(l)) EXPECT_LT(h->vertex->fvec.u + h->vertex->fvec.v, 10.0);
    }
}

// A cut relabels only the shorter of its two rings; whichever that is, the
// new facet holds the ring of the new halfedge, the facet keeps the ring of
// its twin as its first loop, each hole goes with the half it lies in, and
// killing the edge again leaves one ring in the kept facet.
TEST_F(EulerOps, a_cut_gives_the_new_facet_the_new_halfedge_ring_whichever_ring_is_shorter)
{
    struct cut_case {
        const char* name;
        int to_corner;         // the cut runs from corner 0 to this corner
        // With the cut to corner k, the new halfedge runs from corner 0 to corner k and returns
        // through the corners after k, giving 8 - k old sides and itself. So k = 2, 4 and 6 give
        // 7, 5 and 3. The two rings together hold 8 + 2 = 10 sides.
        int new_edge_sides;    // of the ring of the new halfedge
        // The hole lies around (-1.5, -1.5). The new facet holds it for k = 2 and k = 4, but for k
        // = 6 the new facet is only the triangle past the line from (4,0) to (0,-4), and the hole
        // stays behind.
        bool hole_in_new_facet;
    };
    const cut_case cases[] = {
        {"the twin's ring is shorter", 2, 7, true},
        {"the rings are equal", 4, 5, true},
        {"the new halfedge's ring is shorter", 6, 3, false},
    };
    const double corner_uv[8][2] = {{4, 0}, {3, 3}, {0, 4}, {-3, 3}, {-4, 0}, {-3, -3}, {0, -4}, {3, -3}};
    for (const cut_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new net for each case keeps the facet counts below to that case alone.
        net = FCT_new_net();
        fct_fvec corners[8];
        for (int i = 0; i < 8; ++i) corners[i] = planar(corner_uv[i][0], corner_uv[i][1]);
        fct_facet* octagon = FCT_make_polygon_facet(net, 8, nullptr, corners);
        square_hole(octagon, -1.8, -1.8, -1.2, -1.2);
        fct_halfedge* to_0 = ending_at(octagon->loop, 4, 0);
        fct_halfedge* to_k = ending_at(octagon->loop, corner_uv[c.to_corner][0], corner_uv[c.to_corner][1]);
        ASSERT_TRUE(to_0 != nullptr && to_k != nullptr);
        fct_halfedge* made = FCT_make_edge(octagon, to_k, nullptr, to_0, nullptr, true, false);
        ASSERT_NE(made, nullptr);
        expect_net_invariants(net, false);
        fct_facet* added = made->loop->facet;
        EXPECT_NE(added, octagon) << "the new halfedge's ring is in the new facet";
        EXPECT_EQ(made->other->loop, octagon->loop) << "the twin's ring is the facet's first loop";
        EXPECT_EQ(ring(added->loop).size(), static_cast<std::size_t>(c.new_edge_sides));
        EXPECT_EQ(ring(octagon->loop).size(), static_cast<std::size_t>(10 - c.new_edge_sides));
        EXPECT_EQ(loops(added).size(), c.hole_in_new_facet ? 2u : 1u);
        EXPECT_EQ(loops(octagon).size(), c.hole_in_new_facet ? 1u : 2u);
        FCT_kill_edge(made, true, false);
        expect_net_invariants(net, false);
        const auto all = facets(net);
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(ring(all[0]->loop).size(), 8u);
        // The outer ring and the hole make two loops, whichever half held the hole before the
        // merge.
        EXPECT_EQ(loops(all[0]).size(), 2u) << "the hole stays";
    }
}

TEST_F(EulerOps, a_spur_to_a_new_vertex_and_its_removal)
{
    fct_facet* quad = square(net, 0, 0, 2, 2);
    const fct_fvec centre = planar(1, 1);
    // The first end is a new vertex and the second an existing one, so the edge hangs from (0,0)
    // into the facet. The ring walks it out and back, which adds two sides to the 4 without
    // separating anything.
    fct_halfedge* made = FCT_make_edge(quad, nullptr, &centre, ending_at(quad->loop, 0, 0), nullptr, true, false);
    expect_net_invariants(net, false);
    EXPECT_EQ(facets(net).size(), 1u) << "a spur makes no facet";
    EXPECT_EQ(ring(quad->loop).size(), 6u);
    EXPECT_EQ(made->vertex->fvec.pvec, centre.pvec) << "the result runs out to the new vertex";
    EXPECT_EQ(made->other->vertex->fvec.pvec, (vector{0, 0, 0})) << "its twin runs back";
    FCT_kill_edge(made, true, true);
    expect_net_invariants(net, false);
    EXPECT_EQ(ring(quad->loop).size(), 4u);
}

TEST_F(EulerOps, a_lone_edge_in_a_new_loop_is_killed_with_its_loop)
{
    fct_facet* quad = square(net, 0, 0, 4, 4);
    const fct_fvec a = planar(1, 1), b = planar(2, 2);
    // With both halfedges null the edge touches no existing ring, so it gets a loop of its own,
    // placed after the outer one. Its two sides are each other's neighbours in that ring.
    fct_halfedge* made = FCT_make_edge(quad, nullptr, &a, nullptr, &b, true, false);
    ASSERT_EQ(loops(quad).size(), 2u);
    EXPECT_EQ(ring(quad->loop->next).size(), 2u);
    FCT_kill_edge(made, true, true);
    EXPECT_EQ(loops(quad).size(), 1u);
    expect_net_invariants(net, false);
}

TEST_F(EulerOps, killing_the_edge_between_two_facets_merges_them_and_keeps_the_removed_one_black_on_request)
{
    // The third argument of FCT_kill_edge decides what becomes of the facet that the merge
    // removes: true frees it, false leaves it readable but out of the net.
    for (bool free_it : {true, false}) {
        SCOPED_TRACE(free_it ? "freed" : "kept black");
        net = FCT_new_net();
        fct_facet* quad = square(net, 0, 0, 1, 1);
        fct_halfedge* made =
            FCT_make_edge(quad, ending_at(quad->loop, 1, 0), nullptr, ending_at(quad->loop, 0, 1), nullptr, true, false);
        fct_facet* added = made->loop->facet != quad ? made->loop->facet : made->other->loop->facet;
        FCT_kill_edge(made, true, free_it);
        expect_net_invariants(net, false);
        const auto all = facets(net);
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(ring(all[0]->loop).size(), 4u);
        if (!free_it) {
            // The removed facet is found by elimination, so the test does not depend on which of
            // the two survives. It may be read only in the pass that did not free it.
            fct_facet* gone = all[0] == quad ? added : quad;
            EXPECT_EQ(gone->colour, FCT_black);
            EXPECT_EQ(gone->next, nullptr);
        }
    }
}

TEST_F(EulerOps, a_vertex_made_on_an_edge_splits_both_sides_and_collapsing_it_restores_the_quads)
{
    fct_facet* left = square(net, 0, 0, 1, 1);
    // The right square's sides, anticlockwise from (1,0), end at (2,0),
    // (2,1), (1,1) and (1,0); the last twins the left's side ending at (1,1),
    // so only the first two heads are new.
    fct_halfedge* hs[4] = {nullptr, nullptr, nullptr, ending_at(left->loop, 1, 1)};
    const fct_fvec right_heads[2] = {planar(2, 0), planar(2, 1)};
    fct_facet* right = FCT_make_polygon_facet(net, 4, hs, right_heads);
    expect_net_invariants(net, false);
    ASSERT_EQ(ring(right->loop).size(), 4u);
    fct_halfedge* middle = ending_at(left->loop, 1, 1);
    ASSERT_NE(middle->other, nullptr);
    const fct_fvec mid = planar(1, 0.5);
    // The edge has a side in each square, so the new vertex lengthens both rings from 4 to 5. The
    // result is the half that ends at the new vertex, from (1,0) to (1,0.5), and collapsing that
    // half takes one side out of each ring again.
    fct_halfedge* first_half = FCT_make_vertex_on_edge(left, middle, &mid);
    expect_net_invariants(net, false);
    EXPECT_EQ(ring(left->loop).size(), 5u);
    EXPECT_EQ(ring(right->loop).size(), 5u);
    EXPECT_EQ(first_half->vertex->fvec.pvec, mid.pvec);
    FCT_collapse_edge(first_half);
    expect_net_invariants(net, false);
    EXPECT_EQ(ring(left->loop).size(), 4u);
    EXPECT_EQ(ring(right->loop).size(), 4u);
}

TEST_F(EulerOps, killing_a_vertex_between_two_edges_joins_them_on_both_sides)
{
    fct_facet* quad = square(net, 0, 0, 1, 1);
    FCT_close_net(net);
    const fct_fvec mid = planar(0.5, 0);
    fct_halfedge* first_half = FCT_make_vertex_on_edge(quad, ending_at(quad->loop, 1, 0), &mid);
    expect_net_invariants(net, true);
    // The vertex is named by a halfedge that ends at it. The net is closed, so the exterior ring
    // runs through the vertex too and must lose a side with the quad; the invariant check covers
    // that ring.
    FCT_kill_vertex(quad, first_half);
    expect_net_invariants(net, true);
    EXPECT_EQ(ring(quad->loop).size(), 4u);
}

TEST_F(EulerOps, a_digon_is_removed_and_its_outer_sides_become_twins)
{
    fct_facet* quad = square(net, 0, 0, 1, 1);
    fct_halfedge* to_11 = ending_at(quad->loop, 1, 1);
    fct_halfedge* to_00 = ending_at(quad->loop, 0, 0);
    // This cut puts to_00 in the ring of the new halfedge and leaves to_11 in the ring of its
    // twin. The second cut therefore looks up a side ending at (0,0) again in to_11's loop, since
    // both ends must lie in the facet being cut.
    FCT_make_edge(quad, to_11, nullptr, to_00, nullptr, true, false);
    // A second edge between the same corners makes a two-sided facet.
    fct_halfedge* second = FCT_make_edge(to_11->loop->facet, to_11, nullptr, ending_at(to_11->loop, 0, 0), nullptr,
                                         true, false);
    ASSERT_NE(second, nullptr);
    fct_facet* digon = nullptr;
    for (fct_facet* f : facets(net))
        if (ring(f->loop).size() == 2) digon = f;
    ASSERT_NE(digon, nullptr);
    fct_halfedge* p = digon->loop->halfedge;
    // The sides across from the digon are read before it is killed, because afterwards they can no
    // longer be reached through it.
    fct_halfedge* outer_p = p->other;
    fct_halfedge* outer_q = p->forward->other;
    FCT_kill_digon(digon);
    EXPECT_EQ(outer_p->other, outer_q);
    EXPECT_EQ(outer_q->other, outer_p);
    EXPECT_EQ(facets(net).size(), 2u);
    expect_net_invariants(net, false);
}

TEST_F(EulerOps, closing_a_net_twins_every_free_side_in_one_black_facet)
{
    square(net, 0, 0, 1, 1);
    fct_facet* exterior = FCT_close_net(net);
    ASSERT_NE(exterior, nullptr);
    EXPECT_EQ(exterior->colour, FCT_black);
    EXPECT_EQ(loops(exterior).size(), 1u);
    EXPECT_EQ(ring(exterior->loop).size(), 4u);
    expect_net_invariants(net, true);
    // A second call returns null and not an empty facet, so a caller must check the result before
    // using it.
    EXPECT_EQ(FCT_close_net(net), nullptr) << "nothing left free";
}

TEST_F(EulerOps, closing_a_net_whose_border_passes_a_vertex_twice_gives_the_exterior_two_loops)
{
    // Two squares meeting at the corner (1,1) only.
    fct_facet* a = square(net, 0, 0, 1, 1);
    // The second square has to use this very vertex object, as another vertex at the same position
    // would not join the squares. It is therefore built side by side from halfedges.
    fct_vertex* shared = ending_at(a->loop, 1, 1)->vertex;
    fct_facet* b = FCT_make_facet(net);
    fct_loop* loop = FCT_make_loop(b);
    const fct_fvec heads[3] = {planar(2, 1), planar(2, 2), planar(1, 2)};
    fct_halfedge* first = FCT_make_halfedge(loop, nullptr, nullptr, nullptr, FCT_make_vertex(&heads[0]));
    fct_halfedge* second = FCT_make_halfedge(loop, nullptr, first, nullptr, FCT_make_vertex(&heads[1]));
    fct_halfedge* third = FCT_make_halfedge(loop, nullptr, second, nullptr, FCT_make_vertex(&heads[2]));
    // The ring is closed by the last side, which takes the first as its forward neighbour and the
    // third as its backward one. It ends at the shared vertex, so the first side starts there.
    FCT_make_halfedge(loop, first, third, nullptr, shared);
    expect_net_invariants(net, false);
    fct_facet* exterior = FCT_close_net(net);
    ASSERT_NE(exterior, nullptr);
    expect_net_invariants(net, true);
    EXPECT_EQ(loops(exterior).size(), 2u);
    size_t sides = 0;
    for (fct_loop* l : loops(exterior)) sides += ring(l).size();
    EXPECT_EQ(sides, 8u);
}

TEST_F(EulerOps, closing_a_net_whose_border_passes_two_vertices_twice_gives_the_exterior_a_loop_per_pinch_and_one)
{
    // Three unit squares in a diagonal row, each meeting the next at one
    // corner: the border passes (1,1) and (2,2) twice each, so the chain of
    // twins closes a ring at each pinch and a third at its end.
    std::map<std::pair<int, int>, fct_vertex*> vertices;
    const auto vertex_at = [&](int x, int y) {
        // Indexing the map adds a null entry for a position not seen before, and the reference
        // lets the new vertex be stored in it. Squares k and k + 1 thus share one vertex at (k +
        // 1, k + 1), which makes the pinch.
        fct_vertex*& v = vertices[{x, y}];
        if (v == nullptr) {
            const fct_fvec f = planar(x, y);
            v = FCT_make_vertex(&f);
        }
        return v;
    };
    for (int k = 0; k < 3; ++k) {
        fct_loop* loop = FCT_make_loop(FCT_make_facet(net));
        const int corners[4][2] = {{k + 1, k}, {k + 1, k + 1}, {k, k + 1}, {k, k}};
        // Each side is linked behind the previous one; the fourth also gets the loop's first
        // halfedge as its forward neighbour, which closes the ring.
        fct_halfedge* last = nullptr;
        for (int c = 0; c < 4; ++c)
            last = FCT_make_halfedge(loop, c == 3 ? loop->halfedge : nullptr, last, nullptr,
                                     vertex_at(corners[c][0], corners[c][1]));
    }
    expect_net_invariants(net, false);
    fct_facet* exterior = FCT_close_net(net);
    ASSERT_NE(exterior, nullptr);
    expect_net_invariants(net, true);
    ASSERT_EQ(loops(exterior).size(), 3u);
    size_t sides = 0;
    for (fct_loop* l : loops(exterior)) {
        EXPECT_EQ(ring(l).size(), 4u) << "each square's border closes a loop of its own: " << ring_text(l);
        sides += ring(l).size();
    }
    EXPECT_EQ(sides, 12u);
}

TEST_F(EulerOps, reversing_twice_restores_rings_head_vertices_and_sense)
{
    fct_facet* quad = square(net, 0, 0, 1, 1);
    FCT_make_edge(quad, ending_at(quad->loop, 1, 0), nullptr, ending_at(quad->loop, 0, 1), nullptr, true, false);
    FCT_close_net(net);
    struct snapshot {
        fct_halfedge* forward;
        fct_vertex* vertex;
    };
    // Keyed by halfedge, so the comparison needs the same objects to survive both reversals, not
    // just rings of the same shape. It covers two triangles and the exterior, 3 + 3 + 4 = 10
    // halfedges.
    std::map<fct_halfedge*, snapshot> before;
    for (fct_facet* f : facets(net))
        for (fct_loop* l : loops(f))
            for (fct_halfedge* h : ring(l)) before[h] = {h->forward, h->vertex};
    FCT_reverse_net(net);
    EXPECT_EQ(net->sense, '-');
    expect_net_invariants(net, true);
    FCT_reverse_net(net);
    EXPECT_EQ(net->sense, '+');
    for (auto& [h, s] : before) {
        EXPECT_EQ(h->forward, s.forward);
        EXPECT_EQ(h->vertex, s.vertex);
    }
    expect_net_invariants(net, true);
}

TEST_F(EulerOps, reversing_makes_each_halfedge_end_where_it_started)
{
    fct_facet* quad = square(net, 0, 0, 1, 1);
    std::map<fct_halfedge*, fct_vertex*> start;
    // A halfedge stores only the vertex it ends at; its start is the end of the one before it.
    // This must be noted before the reversal changes both links.
    for (fct_halfedge* h : ring(quad->loop)) start[h] = h->backward->vertex;
    FCT_reverse_net(net);
    for (auto& [h, v] : start) EXPECT_EQ(h->vertex, v);
    void* what = nullptr;
    fct_fvec p = planar(0.5, 0.5);
    EXPECT_EQ(FCT__pspace_loop_is_exterior(quad->loop, true), 0) << "a reversed loop on a reversed net keeps its role";
    EXPECT_EQ(FCT__pspace_point_in_facet(&what, &p, quad, nullptr), FCT_inside_facet);
}

// Reversing a net clears each facet's cached normal, centroid and parameter
// box, which the next query computes again over the reversed rings.
TEST_F(EulerOps, reversing_clears_each_facets_normal_centroid_and_box)
{
    fct_facet* quad = square(net, 0, 0, 1, 1);
    // The caches are filled first, and the asserts below confirm it for the centroid and box, so
    // that finding them null after the reversal shows they were cleared. The two intervals are
    // copies and keep their old values for the last comparison.
    FCT_facet_normal(quad);
    FCT_facet_centroid(quad);
    const interval u = FCT_pspace_facet_box(quad)[0], v = FCT_pspace_facet_box(quad)[1];
    ASSERT_FALSE(vector_is_null(quad->centroid));
    ASSERT_FALSE(interval_is_null(quad->p_box[0]));
    FCT_reverse_net(net);
    EXPECT_TRUE(vector_is_null(quad->normal));
    EXPECT_TRUE(vector_is_null(quad->centroid));
    EXPECT_TRUE(interval_is_null(quad->p_box[0]));
    EXPECT_TRUE(interval_is_null(quad->p_box[1]));
    EXPECT_EQ(FCT_pspace_facet_box(quad)[0].low, u.low);
    EXPECT_EQ(FCT_pspace_facet_box(quad)[1].high, v.high);
}

}  // namespace
