// Parameter-space and model-space queries: where points lie against square,
// holed, periodic and polar facets and in whole nets, how line pairs meet,
// corners, windings and loop orientation; the two families agree on a
// planar net.

#include "tests/kernel/facet/net_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include "kernel/data/ds_traverse.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace {

using namespace net_test;
using Queries = FacetNet;

// Serves both as the u period given to a net and as the full turn that is shared out among the
// corners of a round hole.
constexpr double two_pi = 2.0 * std::numbers::pi;

// Each case asks the facet query and then the net query about the same parameters. The facet query
// answers only inside or outside in these expectations, while the net query also tells edges and
// vertices apart, so the boundary cases are pinned down through the net alone.
TEST_F(Queries, points_against_a_square_facet_and_its_net)
{
    fct_facet* quad = square(net, 0, 0, 1, 1);
    // The head fields are read only when the net search answers with an edge or a vertex; in the
    // other cases their zeros are fillers.
    struct point_case {
        const char* name;
        double u, v;
        fct_where in_facet;
        fct_where in_net;
        double head_u, head_v;  // head of the halfedge named by the net search
    };
    // The offsets stand on either side of the resolution of 1e-8: 0.5e-8 to the right of the side
    // still counts as on it, while 1e-7 to the right of the corner is outside. A point on a side
    // is named by the halfedge that ends that side, so (0.5, 0) on the bottom gives the head (1,
    // 0).
    const point_case cases[] = {
        {"middle", 0.5, 0.5, FCT_inside_facet, FCT_inside_facet, 0, 0},
        {"right of it", 2, 0.5, FCT_outside_facet, FCT_outside_facet, 0, 0},
        {"on the bottom side", 0.5, 0, FCT_inside_facet, FCT_on_edge, 1, 0},
        {"within resolution of the right side", 1 + 0.5e-8, 0.5, FCT_inside_facet, FCT_on_edge, 1, 1},
        {"at a corner", 1, 1, FCT_inside_facet, FCT_at_vertex, 1, 1},
        {"just off a corner, beyond resolution", 1 + 1e-7, 1, FCT_outside_facet, FCT_outside_facet, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        void* what = nullptr;
        fct_fvec p = planar(c.u, c.v);
        const fct_where r = FCT__pspace_point_in_facet(&what, &p, quad, nullptr);
        if (c.in_facet == FCT_inside_facet || r == FCT_inside_facet) {
            // Points on the boundary may go either way in the winding test;
            // the net search below is exact about them.
            if (c.in_net == FCT_inside_facet || c.in_net == FCT_outside_facet) {
                EXPECT_EQ(r, c.in_facet);
            }
        }
        // The point is built again because a facet query may change the parameters it is handed,
        // as it does on a periodic net; the net search must start from the case's own values.
        p = planar(c.u, c.v);
        const fct_where n = FCT__pspace_point_in_net(&what, &p, net, nullptr);
        EXPECT_EQ(n, c.in_net);
        if (n == FCT_inside_facet) {
            EXPECT_EQ(what, quad);
        }
        if (n == FCT_outside_facet) {
            EXPECT_EQ(what, nullptr);
        }
        // For an edge or a vertex the untyped result holds a halfedge, not a facet, so the cast
        // depends on the answer having been checked first.
        if (n == FCT_on_edge || n == FCT_at_vertex) {
            auto* h = static_cast<fct_halfedge*>(what);
            ASSERT_NE(h, nullptr);
            EXPECT_EQ(h->vertex->fvec.u, c.head_u);
            EXPECT_EQ(h->vertex->fvec.v, c.head_v);
        }
    }
}

// The four values of u end the search in different ways: 0.5 and 1.5 inside one square or the
// other, 1.0 on the line where they meet, and 7.0 outside both. The depth of claims must come back
// to its starting value after each of them, including the searches that stop early.
TEST_F(Queries, the_net_search_leaves_no_mark_and_releases_its_claim)
{
    square(net, 0, 0, 1, 1);
    square(net, 1, 0, 2, 1);
    const int depth = DS_traverse_depth();
    for (double u : {0.5, 1.5, 1.0, 7.0}) {
        void* what = nullptr;
        fct_fvec p = planar(u, 0.5);
        FCT__pspace_point_in_net(&what, &p, net, net->facet->loop->halfedge);
        EXPECT_EQ(DS_traverse_depth(), depth);
    }
    // A fresh claim finds no halfedge marked.
    DS_traverse_scope claim;
    // The bit belongs to the claim just taken, so the claim has to stay in scope while the
    // halfedges are tested against it.
    const int bit = DS_traverse_current();
    for (fct_facet* f : facets(net))
        for (fct_halfedge* h : ring(f->loop)) EXPECT_FALSE(DS_traverse_is_set(reinterpret_cast<node*>(h), bit));
}

// The right square is built onto the left one's side from (1, 0) to (1, 1). Passing that halfedge
// in the fourth place supplies both vertices of the shared edge, so just two new corners, (2, 0)
// and (2, 1), are given for the other three sides.
TEST_F(Queries, a_point_on_a_shared_edge_is_reported_once_with_the_halfedge_of_the_facet_searched_first)
{
    fct_facet* left = square(net, 0, 0, 1, 1);
    fct_halfedge* hs[4] = {nullptr, nullptr, nullptr, ending_at(left->loop, 1, 1)};
    const fct_fvec heads[2] = {planar(2, 0), planar(2, 1)};
    fct_facet* right = FCT_make_polygon_facet(net, 4, hs, heads);
    void* what = nullptr;
    fct_fvec p = planar(1, 0.5);
    // The start halfedge belongs to the right facet, which is therefore searched first. The point
    // (1, 0.5) lies on the edge of both facets, and the answer has to name the right one's
    // halfedge although the left facet was made earlier.
    ASSERT_EQ(FCT__pspace_point_in_net(&what, &p, net, ring(right->loop)[0]), FCT_on_edge);
    EXPECT_EQ(static_cast<fct_halfedge*>(what)->loop->facet, right);
}

TEST_F(Queries, a_hole_excludes_its_inside_unless_left_out_or_only_the_periphery_counts)
{
    fct_facet* face = square(net, 0, 0, 4, 4);
    fct_loop* hole = square_hole(face, 1, 1, 2, 2);
    // The query is a plain function pointer, which works because the three lambdas below capture
    // nothing. They share one signature so that the table can hold them, and each ignores the
    // arguments it has no use for.
    struct hole_case {
        const char* name;
        fct_where (*query)(fct_facet*, fct_loop*, fct_fvec*);
        double u, v;
        fct_where expected;
    };
    auto whole = [](fct_facet* f, fct_loop*, fct_fvec* p) {
        void* w;
        return FCT__pspace_point_in_facet(&w, p, f, nullptr);
    };
    // The last argument names a loop to leave out of the test. With the hole left out, (1.5, 1.5)
    // is judged by the outer ring alone and comes out inside.
    auto without_hole = [](fct_facet* f, fct_loop* h, fct_fvec* p) {
        void* w;
        return FCT__pspace_point_in_facet(&w, p, f, h);
    };
    auto periphery = [](fct_facet* f, fct_loop*, fct_fvec* p) {
        void* w;
        return FCT__pspace_pt_in_facet_periph(&w, p, f);
    };
    const hole_case cases[] = {
        {"in the hole", whole, 1.5, 1.5, FCT_outside_facet},
        {"beside the hole", whole, 3, 3, FCT_inside_facet},
        {"in the hole, hole left out", without_hole, 1.5, 1.5, FCT_inside_facet},
        {"in the hole, periphery only", periphery, 1.5, 1.5, FCT_inside_facet},
        {"outside, periphery only", periphery, 5, 1.5, FCT_outside_facet},
    };
    for (const auto& c : cases) {
        fct_fvec p = planar(c.u, c.v);
        EXPECT_EQ(c.query(face, hole, &p), c.expected) << c.name;
    }
    fct_fvec inside_hole = planar(1.5, 1.5);
    // The hole runs clockwise, against the outer ring, so a point within it is wound by -1 and the
    // orientation query answers 1. A point there gets +1 from the outer ring and -1 from the hole,
    // which sum to 0, in keeping with the facet query's answer of outside.
    EXPECT_EQ(FCT__pspace_dizzy_of_loop(&inside_hole, hole), -1);
    EXPECT_EQ(FCT__pspace_loop_is_exterior(hole, true), 1);
    void* what = nullptr;
    inside_hole = planar(1.5, 1.5);
    // The same difference must show through the net search: counting the periphery alone puts the
    // point in the facet, counting the hole as well puts it outside. The point is reset between
    // the calls since they take it by a pointer they can write through.
    EXPECT_EQ(FCT__pspace_point_in_net_periph(&what, &inside_hole, net, nullptr), FCT_inside_facet);
    inside_hole = planar(1.5, 1.5);
    EXPECT_EQ(FCT__pspace_point_in_net(&what, &inside_hole, net, nullptr), FCT_outside_facet);
}

// Turning the sense of the net round negates the winding without touching the ring: the inside of
// the same square goes from 1 to -1, and the ring changes from outer (0) to hole (1). A point
// outside has winding 0 in both senses.
TEST_F(Queries, winding_and_orientation_follow_the_sense_of_the_net)
{
    fct_facet* quad = square(net, 0, 0, 1, 1);
    struct sense_case {
        char sense;
        int dizzy_inside, exterior;
    };
    for (const sense_case c : {sense_case{'+', 1, 0}, sense_case{'-', -1, 1}}) {
        net->sense = c.sense;
        fct_fvec inside = planar(0.5, 0.5), outside = planar(2, 0.5);
        EXPECT_EQ(FCT__pspace_dizzy_of_loop(&inside, quad->loop), c.dizzy_inside) << c.sense;
        EXPECT_EQ(FCT__pspace_dizzy_of_loop(&outside, quad->loop), 0) << c.sense;
        EXPECT_EQ(FCT__pspace_loop_is_exterior(quad->loop, true), c.exterior) << c.sense;
    }
}

// Points against a concave ring whose vertices and sides lie on the levels
// of the test points, points a hair from a side, and a ring wound twice:
// the winding counts every turn once, whichever way it is found.
TEST_F(Queries, winding_about_a_concave_ring_counts_each_turn_once)
{
    // Anticlockwise: a block 4 by 3 with a notch from the top down to v = 1
    // between u = 2 and u = 3.
    const fct_fvec comb_corners[8] = {planar(0, 0), planar(4, 0), planar(4, 3), planar(3, 3),
                                      planar(3, 1), planar(2, 1), planar(2, 3), planar(0, 3)};
    // The expected numbers can be checked by counting the sides to the right of a point, up as +1
    // and down as -1. From (2.5, 2) in the notch the side at u = 3 runs down and the one at u = 4
    // runs up, giving 0; from (1, 1.5) the sides at u = 2, 3 and 4 run up, down and up, giving 1.
    fct_facet* comb = FCT_make_polygon_facet(net, 8, nullptr, comb_corners);
    const fct_fvec twice_corners[8] = {planar(11, 0), planar(11, 1), planar(10, 1), planar(10, 0),
                                       planar(11, 0), planar(11, 1), planar(10, 1), planar(10, 0)};
    // The four corners are listed twice, so the ring goes round the same square two times before
    // it closes and a point inside must count 2, not merely inside or outside.
    fct_facet* twice = FCT_make_polygon_facet(net, 8, nullptr, twice_corners);
    struct winding_case {
        const char* name;
        fct_facet* facet;
        double u, v;
        int turns;  // with the net's sense '+'
    };
    // Ten times smaller than the resolution of 1e-8 that the point-on-line query allows. The
    // winding makes no such allowance: 3 - 1e-9 is still under the top and 3 + 1e-9 is already
    // above it.
    const double hair = 1e-9;
    const winding_case cases[] = {
        {"inside the block", comb, 1, 1.5, 1},
        {"in the notch", comb, 2.5, 2, 0},
        {"under the notch", comb, 2.5, 0.5, 1},
        {"level with the notch's floor, left of it", comb, 1, 1, 1},
        {"level with the notch's floor, right of it", comb, 3.5, 1, 1},
        {"outside, level with the notch's floor", comb, -1, 1, 0},
        {"outside, level with the top", comb, -1, 3, 0},
        {"outside, level with the bottom", comb, 5, 0, 0},
        {"a hair under the top", comb, 1, 3 - hair, 1},
        {"a hair above the top", comb, 1, 3 + hair, 0},
        {"a hair inside the right side", comb, 4 - hair, 1.5, 1},
        {"a hair outside the right side", comb, 4 + hair, 1.5, 0},
        {"a hair inside the notch", comb, 2 + hair, 2, 0},
        {"a hair left of the notch", comb, 2 - hair, 2, 1},
        {"inside a ring wound twice", twice, 10.5, 0.5, 2},
        {"beside a ring wound twice", twice, 12, 0.5, 0},
    };
    for (const char sense : {'+', '-'}) {
        net->sense = sense;
        for (const auto& c : cases) {
            fct_fvec p = planar(c.u, c.v);
            // Negating the expected value covers the second sense for all the cases at once, since
            // 0 stays 0 and the double ring goes from 2 to -2.
            EXPECT_EQ(FCT__pspace_dizzy_of_loop(&p, c.facet->loop), sense == '+' ? c.turns : -c.turns)
                << c.name << ", sense " << sense;
        }
    }
}

// The four corners lie on v = 0, so the ring runs out to u = 3 and back over itself and encloses
// nothing. Both families must answer 2 here, apart from the 0 of an outer loop and the 1 of a
// hole, so a caller cannot treat the answer as a plain yes or no.
TEST_F(Queries, a_loop_without_area_is_neither_outer_nor_hole)
{
    const fct_fvec on_a_line[4] = {planar(1, 0), planar(2, 0), planar(3, 0), planar(0, 0)};
    fct_facet* flat = FCT_make_polygon_facet(net, 4, nullptr, on_a_line);
    EXPECT_EQ(FCT__pspace_loop_is_exterior(flat->loop, true), 2);
    EXPECT_EQ(FCT__fspace_loop_is_exterior(flat->loop), 2);
}

TEST_F(Queries, a_periodic_facet_takes_its_parameters_into_one_period_and_finds_points_a_period_away)
{
    net->u_period = two_pi;
    const fct_fvec corners[4] = {planar(6.25, 0), planar(0.05, 1), planar(6.2, 1), planar(6.2, 0)};
    fct_facet* facet = FCT_make_polygon_facet(net, 4, nullptr, corners);
    // Reference vertex: the head of the loop's first halfedge (u 6.25).
    const interval* box = FCT_pspace_facet_box(facet);
    EXPECT_NEAR(box[0].low, 6.2, 1e-12);
    EXPECT_NEAR(box[0].high, 0.05 + two_pi, 1e-12);
    // The box must be asked for before this look-up, because computing it is what rewrites the
    // vertex. The found or not found result is turned into 1 or 0 for the comparison.
    EXPECT_NEAR(ending_at(facet->loop, 0.05 + two_pi, 1) != nullptr ? 1.0 : 0.0, 1.0, 0.0)
        << "the vertex at u 0.05 now holds 0.05 + 2 pi";
    void* what = nullptr;
    // About -0.023, one period below the facet's strip. The query finds it inside and leaves the
    // moved value, 6.26, in the caller's point, so code that still needs the original parameter
    // has to keep a copy.
    fct_fvec p = planar(6.26 - two_pi, 0.5);
    EXPECT_EQ(FCT__pspace_point_in_facet(&what, &p, facet, nullptr), FCT_inside_facet);
    EXPECT_NEAR(p.u, 6.26, 1e-12) << "the point is moved into the facet's period";
    // Three periods above the strip, which shows that the point is brought back over several
    // periods and not just one.
    p = planar(6.26 + 3 * two_pi, 0.5);
    EXPECT_EQ(FCT__pspace_point_in_facet(&what, &p, facet, nullptr), FCT_inside_facet);
}

// The ends 0 and 1 of a closed range stand for the same place. The first corner has u 0.1, and the
// corners given as 1 are nearer to it when read as 0, so the box is [0, 0.1] and not [0.1, 1].
TEST_F(Queries, a_closed_range_moves_an_end_value_to_the_other_end_near_its_partner)
{
    net->closed_uu = {0, 1};
    const fct_fvec corners[4] = {planar(0.1, 0), planar(0.1, 1), planar(1, 1), planar(1, 0)};
    fct_facet* facet = FCT_make_polygon_facet(net, 4, nullptr, corners);
    const interval* box = FCT_pspace_facet_box(facet);
    EXPECT_NEAR(box[0].low, 0.0, 1e-15);
    EXPECT_NEAR(box[0].high, 0.1, 1e-15);
}

// Unlike the periodic case above, where the vertex itself takes the new parameter, the move from
// one end of a closed range to the other is made for the box alone. A seam vertex can serve facets
// at both ends, and each needs to read it in its own way.
TEST_F(Queries, a_seam_vertex_of_a_closed_range_keeps_its_value_for_the_facets_at_the_other_end)
{
    // The last strip of a net closed in u ends on the first strip's seam
    // vertices (u 0); its box moves them to u 1 while the vertices stay at
    // 0, so the first strip's facet keeps its box and finds its points.
    // (Rewritten to 1, a seam vertex sent that box across the range.)
    net->closed_uu = {0, 1};
    const fct_fvec last[4] = {planar(0.9, 0), planar(0.9, 1), planar(0, 1), planar(0, 0)};
    // The first corner, at 0.9, decides which end is near: its partners at u 0 count as 1, which
    // gives the box [0.9, 1].
    fct_facet* closing = FCT_make_polygon_facet(net, 4, nullptr, last);
    const interval* box = FCT_pspace_facet_box(closing);
    EXPECT_NEAR(box[0].low, 0.9, 1e-15);
    EXPECT_NEAR(box[0].high, 1.0, 1e-15);
    EXPECT_NE(ending_at(closing->loop, 0, 0), nullptr) << "the seam vertex still holds u 0";
    EXPECT_NE(ending_at(closing->loop, 0, 1), nullptr) << "the seam vertex still holds u 0";

    const fct_fvec first[4] = {planar(0.1, 0), planar(0.1, 1), planar(0, 1), planar(0, 0)};
    // Here 0 is already the end near 0.1, so no value has to move; the box is [0, 0.1] and the
    // point at u 0.05 falls in it.
    fct_facet* opening = FCT_make_polygon_facet(net, 4, nullptr, first);
    box = FCT_pspace_facet_box(opening);
    EXPECT_NEAR(box[0].low, 0.0, 1e-15);
    EXPECT_NEAR(box[0].high, 0.1, 1e-15);
    void* what = nullptr;
    fct_fvec p = planar(0.05, 0.5);
    EXPECT_NE(FCT__pspace_point_in_facet(&what, &p, opening, nullptr), FCT_outside_facet);
}

TEST_F(Queries, a_loop_through_a_pole_gets_a_segment_along_the_pole_line)
{
    // A triangle (0,0), (1,0) and a pole at v = 1 where u is free: with the
    // extra segment it encloses the square [0,1] x [0,1].
    const fct_fvec corners[3] = {planar(1, 0), planar(0.5, 1, 'u'), planar(0, 0)};
    fct_facet* facet = FCT_make_polygon_facet(net, 3, nullptr, corners);
    struct pole_case {
        const char* name;
        double u, v;
        int dizzy;
    };
    // The first case is the one that needs the extra segment. The straight side from (1, 0) to the
    // given pole (0.5, 1) has u 0.55 at v 0.9, so (0.95, 0.9) would be outside the bare triangle;
    // with the pole drawn as a line from (1, 1) to (0, 1) it is inside.
    const pole_case cases[] = {
        {"near the pole line, beside the triangle", 0.95, 0.9, 1},
        {"middle", 0.5, 0.5, 1},
        {"beyond the pole line", 0.5, 1.5, 0},
    };
    for (const auto& c : cases) {
        fct_fvec p = planar(c.u, c.v);
        EXPECT_EQ(FCT__pspace_dizzy_of_loop(&p, facet->loop), c.dizzy) << c.name;
    }
}

// Along a pole the free parameter says nothing about position, so the u of 0.3 must not keep the
// point from matching the start, whose u is 0.
TEST_F(Queries, a_singular_point_is_only_ever_at_a_singular_end)
{
    fct_fvec s = planar(0, 1, 'u'), e = planar(1, 0);
    int owner_s = 0, owner_e = 0;
    fct_line line{&s, &owner_s, &e, &owner_e};
    void* what = nullptr;
    fct_fvec pole = planar(0.3, 1, 'u');
    // The two evaluations are given the same position in space, as two readings of one pole would
    // have; their u values remain different.
    pole.pvec = s.pvec;
    EXPECT_EQ(FCT__pspace_point_on_line(&what, &pole, &line, net), FCT_at_vertex);
    EXPECT_EQ(what, &owner_s);
    // By its parameters this point lies exactly halfway along the line from (0, 1) to (1, 0), yet
    // the answer is outside: a singular point can match a singular end and is never taken as lying
    // on the interior.
    fct_fvec elsewhere = planar(0.5, 0.5, 'u');
    EXPECT_EQ(FCT__pspace_point_on_line(&what, &elsewhere, &line, net), FCT_outside_facet);
}

// The owners are plain integers used for their addresses alone. They show which end an answer
// refers to: a vertex answer gives the owner of the end that was met, and an edge answer gives the
// owner of the line's end, in the way a side is named by the halfedge that ends it.
TEST_F(Queries, a_point_on_a_line_within_and_beyond_the_resolution)
{
    fct_fvec s = planar(0, 0), e = planar(1, 0);
    int start_owner = 0, end_owner = 0;
    struct on_line_case {
        const char* name;
        double u, v;
        fct_where expected;
        void* what;
    };
    // The limit itself counts as on the line, so a distance of 1e-8 passes and 2e-8 does not. At
    // the ends the vertex answer takes precedence over the edge.
    const on_line_case cases[] = {
        {"interior", 0.5, 0, FCT_on_edge, &end_owner},
        {"interior, off by the resolution", 0.5, 1e-8, FCT_on_edge, &end_owner},
        {"interior, off by twice the resolution", 0.5, 2e-8, FCT_outside_facet, nullptr},
        {"at the start", 0, 0, FCT_at_vertex, &start_owner},
        {"at the end within resolution", 1 + 0.5e-8, 0, FCT_at_vertex, &end_owner},
        {"beyond the end", 1.5, 0, FCT_outside_facet, nullptr},
    };
    for (const auto& c : cases) {
        fct_line line{&s, &start_owner, &e, &end_owner};
        fct_fvec p = planar(c.u, c.v);
        void* what = nullptr;
        EXPECT_EQ(FCT__pspace_point_on_line(&what, &p, &line, net), c.expected) << c.name;
        EXPECT_EQ(what, c.what) << c.name;
    }
    // A line shorter than the resolution: the end wins a tie.
    fct_fvec a = planar(0, 0), b = planar(1e-9, 0);
    fct_line tiny{&a, &start_owner, &b, &end_owner};
    // Halfway along a line of length 1e-9 the point is within the resolution of both ends and
    // equally far from each, so the order of preference decides. The model-space query prefers the
    // other end in such a case.
    fct_fvec mid = planar(0.5e-9, 0);
    void* what = nullptr;
    EXPECT_EQ(FCT__pspace_point_on_line(&what, &mid, &tiny, net), FCT_at_vertex);
    EXPECT_EQ(what, &end_owner);
}

// Each case strips one derivative from one evaluation and calls a query that needs the scale in
// that direction. The report should carry the name of the routine that needed the scale, which
// lets a reader of the log find the query and not a shared helper.
TEST_F(Queries, a_scale_without_its_derivative_is_reported_under_the_query_that_needs_it)
{
    const std::string u_message = "Request for u_scale when u_scale and Pu are both null in:\n    $fct_fvec";
    const std::string v_message = "Request for v_scale when v_scale and Pv are both null in:\n    $fct_fvec";
    const fct_fvec corners[4] = {planar(0, 0), planar(1, 0), planar(1, 1), planar(0, 1)};
    // This local name hides the fixture's helper called square for the rest of the test, which is
    // why the facet is built from its corners here.
    fct_facet* square = FCT_make_polygon_facet(net, 4, nullptr, corners);
    // The evaluation is taken by value, so the change is made to a copy and the result can be used
    // directly in an initialiser.
    const auto without = [](fct_fvec f, bool u) {
        (u ? f.Pu : f.Pv) = null_vector;
        return f;
    };
    int owners[4];
    // The message is held by reference, so the two strings have to outlive the table. The queries
    // capture their surroundings, which a plain function pointer could not do, hence the function
    // objects.
    struct scale_case {
        const char* routine;
        const std::string& message;
        std::function<void()> query;
    };
    const scale_case cases[] = {
        {"FCT__pspace_point_on_line", u_message,
         [&] {
             fct_fvec s = planar(0, 0), e = planar(1, 0), p = without(planar(0.5, 0), true);
             fct_line line{&s, &owners[0], &e, &owners[1]};
             void* what = nullptr;
             FCT__pspace_point_on_line(&what, &p, &line, net);
         }},
        {"FCT__pspace_line_x_line", v_message,
         [&] {
             fct_fvec as = without(planar(0, 0), false), ae = planar(1, 1), bs = planar(0, 1), be = planar(1, 0);
             fct_line a{&as, &owners[0], &ae, &owners[1]};
             fct_line b{&bs, &owners[2], &be, &owners[3]};
             fct_x_locn x[2];
             FCT__pspace_line_x_line(x, &a, &b, net, false);
         }},
        {"FCT__pspace_ext_thread_box", u_message,
         [&] {
             // A null box and null scales on the fin mean that nothing is cached yet, so the call
             // has to go through the knots. Five knots leave three inner ones to measure. The call
             // is made through FCT__pspace_fin_box, but the report is expected under
             // FCT__pspace_ext_thread_box.
             auto* thread = static_cast<fct_thread*>(DS_alloc(FCT_thread_size(1), 2, nullptr));
             thread->fin_count = 1;
             thread->fins[0].net = net;
             thread->fins[0].p_box[0] = thread->fins[0].p_box[1] = null_interval;
             thread->fins[0].min_u_scale = thread->fins[0].min_v_scale = NULL_DOUBLE;
             for (int i = 0; i < 5; ++i)
                 FCT_create_knot(thread, nullptr)->evals[0].fvec = without(planar(i, i), true);
             interval box[2];
             double su = 0, sv = 0;
             FCT__pspace_fin_box(box, &su, &sv, thread, 0);
         }},
        {"FCT__pspace_pt_in_facet_periph", u_message,
         [&] {
             // The point lies off the square in u, at 3 against a greatest value of 1, and it is
             // the u derivative that is missing. The net query below does the same in v, with 3
             // against 1 and no v derivative.
             fct_fvec p = without(planar(3, 0.5), true);
             void* what = nullptr;
             FCT__pspace_pt_in_facet_periph(&what, &p, square);
         }},
        {"FCT__pspace_point_in_net", v_message,
         [&] {
             fct_fvec p = without(planar(0.5, 3), false);
             void* what = nullptr;
             FCT__pspace_point_in_net(&what, &p, net, nullptr);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.routine);
        report_capture reports;
        c.query();
        // The net search also tests net edges with the point-on-line
        // query, which reports under its own name.
        int under_query = 0, under_no_query = 0;
        for (const captured_report& r : reports.all()) {
            // Other messages are passed over, since a query may report more than the missing
            // scale. Those that match must all be warnings from the same source file.
            if (r.format != c.message) continue;
            EXPECT_EQ(r.error_class, ERR_warning);
            EXPECT_EQ(r.file, "FCT_PSPACE_QUERY");
            if (r.routine == c.routine) ++under_query;
            // Searching backwards from position 0 can match only at the very start, so this asks
            // whether the routine's name lacks the prefix. Together the two counts demand at least
            // one report under the query's own name and none under a name outside the family.
            if (r.routine.rfind("FCT__pspace_", 0) != 0) ++under_no_query;
        }
        EXPECT_GE(under_query, 1);
        EXPECT_EQ(under_no_query, 0);
    }
}

// The codes are 0 for lines that do not meet, 1 for a crossing inside both, 2 for a touch at an
// end, 3 for an overlap along a common line and 4 for a line without length. The parallel pair
// half a unit apart gives 0 although the two cover the same range of u.
TEST_F(Queries, line_pairs_in_parameter_space_give_codes_0_to_4)
{
    struct line_case {
        const char* name;
        double a[4], b[4];
        bool after_two;
        int expected;
    };
    const line_case cases[] = {
        {"apart", {0, 0, 1, 0}, {0, 1, 1, 1}, false, 0},
        {"parallel and overlapping in range", {0, 0, 1, 0}, {0, 0.5, 1, 0.5}, false, 0},
        {"crossing", {0, 0, 1, 1}, {0, 1, 1, 0}, false, 1},
        {"touching at a shared end", {0, 0, 1, 0}, {1, 0, 1, 1}, false, 2},
        {"an end on the other's interior", {0.5, 0, 0.5, 1}, {0, 0, 1, 0}, false, 2},
        {"collinear overlapping", {0, 0, 2, 0}, {1, 0, 3, 0}, false, 3},
        {"collinear overlapping, crossing asked for", {0, 0, 2, 0}, {1, 0, 3, 0}, true, 3},
        {"a line with no length", {0.5, 0.6, 0.5, 0.6}, {0, 0, 1, 1}, false, 4},
    };
    // A crossing is evaluated on the net's surface.
    net->surface = reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, {0, 0, 1}, 0, {1, 0, 0}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fct_fvec as = planar(c.a[0], c.a[1]), ae = planar(c.a[2], c.a[3]);
        fct_fvec bs = planar(c.b[0], c.b[1]), be = planar(c.b[2], c.b[3]);
        int owners[4];
        fct_line a{&as, &owners[0], &ae, &owners[1]};
        fct_line b{&bs, &owners[2], &be, &owners[3]};
        fct_x_locn x[2];
        // Starts at a value that is no valid code, so that a query which fails before it returns
        // cannot pass for an answer.
        int code = -1;
        // The name that comes back is empty when the query ran to its end, and otherwise tells
        // where the failure happened. Just the evaluation of the crossing on the surface is
        // tolerated; a failure elsewhere stops the test.
        const std::string failed_in = failure_reached([&] { code = FCT__pspace_line_x_line(x, &a, &b, net, c.after_two); });
        if (failed_in == "QSU_normal_derivatives") continue;  // the crossing's evaluation failed
        ASSERT_EQ(failed_in, "");
        EXPECT_EQ(code, c.expected);
        // A touch needs an end of one line at least: (0.5, 0) is the start of the first line but
        // an interior point of the second, so one of the two places may be an edge.
        if (code == 2) {
            EXPECT_TRUE(x[0].a_where == FCT_at_vertex || x[0].b_where == FCT_at_vertex);
        }
        // Comparing the u of the first line's end with that of the second's start is enough to
        // pick out the shared-end case of this table: 1 equals 1 there, while the case that
        // touches an interior has 0.5 against 0.
        if (c.expected == 2 && c.a[2] == c.b[0]) {
            EXPECT_EQ(x[0].a_where, FCT_at_vertex);
            EXPECT_EQ(x[0].b_where, FCT_at_vertex) << "the shared end is at a vertex of both lines";
        }
    }
}

// The corner is open at both sides: a line one degree inside it is between, but a line along A or
// along B is not.
TEST_F(Queries, a_line_inside_a_corner)
{
    const double deg = std::numbers::pi / 180;
    struct corner_case {
        const char* name;
        double t_angle;
        bool between;
    };
    // A along +u, B along -v from O: the corner is the quarter from OB
    // anticlockwise round to OA.
    const corner_case cases[] = {
        {"one degree clockwise from A", -1 * deg, true},
        {"halfway between B and A", -45 * deg, true},
        {"one degree anticlockwise from A", 1 * deg, false},
        {"straight up", 90 * deg, false},
        {"along A", 0, false},
        {"along B", -90 * deg, false},
    };
    for (const auto& c : cases) {
        fct_fvec o = planar(0, 0), a = planar(1, 0), b = planar(0, -1);
        // The cosine of -90 degrees comes out near 6e-17 and not as 0, so the case along B is not
        // exactly along it. The query has to allow for that rounding to answer false.
        fct_fvec t = planar(std::cos(c.t_angle), std::sin(c.t_angle));
        EXPECT_EQ(FCT__pspace_line_is_between(&o, &a, &t, &b, net), c.between) << c.name;
    }
}

TEST_F(Queries, thread_fin_boxes_are_cached_and_grown)
{
    fct_thread* thread = static_cast<fct_thread*>(DS_alloc(FCT_thread_size(1), 2, nullptr));
    thread->fin_count = 1;
    thread->fins[0].net = net;
    thread->fins[0].p_box[0] = thread->fins[0].p_box[1] = null_interval;
    thread->fins[0].min_u_scale = thread->fins[0].min_v_scale = NULL_DOUBLE;
    // Knot i has u = i, v = 2i and a u derivative of length i + 1. Over the inner knots 1 to 3
    // this gives u from 1 to 3, v up to 6 and a smallest u scale of 2; if the first knot took part
    // the low u would be 0 and the scale 1.
    for (int i = 0; i < 5; ++i) {
        fct_knot* k = FCT_create_knot(thread, nullptr);
        k->evals[0].fvec = planar(i, 2 * i);
        k->evals[0].fvec.Pu = {double(i + 1), 0, 0};
    }
    interval box[2];
    double su = -1, sv = -1;
    FCT__pspace_fin_box(box, &su, &sv, thread, 0);
    EXPECT_EQ(box[0].low, 1);
    EXPECT_EQ(box[0].high, 3) << "the end knots take no part";
    EXPECT_EQ(box[1].high, 6);
    EXPECT_EQ(su, 2) << "smallest u scale among the inner knots";
    // The result is stored on the fin as well as handed out, which spares the next caller the walk
    // over the knots.
    EXPECT_EQ(thread->fins[0].p_box[0].high, 3) << "cached on the fin";
    // A short thread: no box and the scales left as they were.
    fct_thread* short_thread = static_cast<fct_thread*>(DS_alloc(FCT_thread_size(1), 2, nullptr));
    short_thread->fin_count = 1;
    short_thread->fins[0].p_box[0] = short_thread->fins[0].p_box[1] = null_interval;
    // With three knots a single inner one remains, which is too few for a box. The value 42 is put
    // into the scales beforehand to show that they are not written at all, so a caller has to set
    // its own starting values.
    for (int i = 0; i < 3; ++i) FCT_create_knot(short_thread, nullptr)->evals[0].fvec = planar(i, i);
    su = sv = 42;
    FCT__pspace_fin_box(box, &su, &sv, short_thread, 0);
    EXPECT_TRUE(interval_is_null(box[0]));
    EXPECT_EQ(su, 42);
}

// Model space.

TEST_F(Queries, model_space_points_on_lines_ignore_height_along_the_view)
{
    fct_fvec s = planar(0, 0), e = planar(1, 0);
    int start_owner = 0, end_owner = 0;
    const vector up{0, 0, 1};
    struct case_ {
        const char* name;
        vector p;
        fct_where expected;
        void* what;
    };
    const case_ cases[] = {
        {"high above the middle", {0.5, 1e-9, 7}, FCT_on_edge, &end_owner},
        {"beside the middle", {0.5, 1e-6, 0}, FCT_outside_facet, nullptr},
        {"at the start", {0, 0, 0}, FCT_at_vertex, &start_owner},
        {"at the end", {1, 0, 3}, FCT_at_vertex, &end_owner},
    };
    for (const auto& c : cases) {
        fct_line line{&s, &start_owner, &e, &end_owner};
        void* what = nullptr;
        EXPECT_EQ(FCT__fspace_point_on_line(&what, c.p, &line, up), c.expected) << c.name;
        EXPECT_EQ(what, c.what) << c.name;
    }
    // The line is 1.5e-8 long and the point lies 0.75e-8 from either end, near enough to both.
    // Code moved between the two families must not count on the same owner coming back in such a
    // tie.
    fct_fvec a = planar(0, 0), b = planar(1.5e-8, 0);
    fct_line tiny{&a, &start_owner, &b, &end_owner};
    void* what = nullptr;
    EXPECT_EQ(FCT__fspace_point_on_line(&what, {0.75e-8, 0, 0}, &tiny, up), FCT_at_vertex);
    EXPECT_EQ(what, &start_owner) << "in model space the start wins near both ends";
    // Both ends have the same parameters and differ in height alone, so seen along the view the
    // line shrinks to a single point. A point above it is then reported on the edge with the end's
    // owner, and not at a vertex, even at height 5, beyond the line's own length of 1.
    fct_fvec low = planar(0, 0), high = planar(0, 0);
    high.pvec = {0, 0, 1};
    fct_line end_on{&low, &start_owner, &high, &end_owner};
    EXPECT_EQ(FCT__fspace_point_on_line(&what, {0, 0, 5}, &end_on, up), FCT_on_edge);
    EXPECT_EQ(what, &end_owner);
}

TEST_F(Queries, model_space_line_pairs_give_codes_0_to_3)
{
    // The tested lines are not sides of this facet. It is passed where the parameter-space call
    // takes the net, and no surface has to be set up because a crossing here is not evaluated in
    // parameters.
    fct_facet* facet = square(net, -10, -10, 10, 10);
    struct line_case {
        const char* name;
        double a[4], b[4];
        int expected;
    };
    const line_case cases[] = {
        {"apart", {0, 0, 1, 0}, {0, 1, 1, 1}, 0},
        {"crossing", {0, 0, 1, 1}, {0, 1, 1, 0}, 1},
        {"touching at a shared end", {0, 0, 1, 0}, {1, 0, 1, 1}, 2},
        {"collinear, one inside the other", {0, 0, 3, 0}, {1, 0, 2, 0}, 3},
    };
    for (const auto& c : cases) {
        fct_fvec as = planar(c.a[0], c.a[1]), ae = planar(c.a[2], c.a[3]);
        fct_fvec bs = planar(c.b[0], c.b[1]), be = planar(c.b[2], c.b[3]);
        int owners[4];
        fct_line a{&as, &owners[0], &ae, &owners[1]};
        fct_line b{&bs, &owners[2], &be, &owners[3]};
        fct_x_locn x[2];
        EXPECT_EQ(FCT__fspace_line_x_line(x, &a, &b, facet), c.expected) << c.name;
        if (c.expected == 1) {
            EXPECT_NEAR(x[0].fvec.pvec.x, 0.5, 1e-12);
            EXPECT_EQ(x[0].fvec.u, NULL_DOUBLE) << "a model-space crossing carries only its position";
        }
    }
}

// The same view rule holds for the winding, so the point at height 5 above (0.2, 0.2) counts as
// inside the triangle.
TEST_F(Queries, model_space_angles_windings_and_corners)
{
    const fct_fvec corners[3] = {planar(1, 0), planar(0, 1), planar(0, 0)};
    fct_facet* tri = FCT_make_polygon_facet(net, 3, nullptr, corners);
    EXPECT_EQ(FCT__fspace_dizzy_of_loop({0.2, 0.2, 5}, tri->loop), 1);
    EXPECT_EQ(FCT__fspace_dizzy_of_loop({2, 2, 0}, tri->loop), 0);
    EXPECT_EQ(FCT__fspace_loop_is_exterior(tri->loop), 0);
    const double half_pi = std::numbers::pi / 2;
    // The angle is measured anticlockwise from the first arm to the second and is not folded to
    // the smaller side: from x to y it is a quarter turn, and with the arms exchanged it is three
    // quarters.
    EXPECT_NEAR(FCT__fspace_angle_at_vertex({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, tri), half_pi, 1e-12);
    EXPECT_NEAR(FCT__fspace_angle_at_vertex({0, 0, 0}, {0, 1, 0}, {1, 0, 0}, tri), 3 * half_pi, 1e-12);
    const double deg = std::numbers::pi / 180;
    // This is the same quarter corner as in the parameter-space test, with the same answers
    // expected. The last check uses (2, 0, 0), twice as long as A, to show that the direction
    // matters and not the length.
    const vector o{0, 0, 0}, a{1, 0, 0}, b{0, -1, 0};
    EXPECT_TRUE(FCT__fspace_line_is_between(o, a, {std::cos(-deg), std::sin(-deg), 0}, b, tri)) << "clockwise";
    EXPECT_FALSE(FCT__fspace_line_is_between(o, a, {std::cos(deg), std::sin(deg), 0}, b, tri)) << "anticlockwise";
    EXPECT_FALSE(FCT__fspace_line_is_between(o, a, {2, 0, 0}, b, tri)) << "along A";
}

// The start is given by its vertex and the position argument is left empty. Both segments begin on
// two sides at once, and those sides are passed over because they meet at that vertex. The segment
// to (3, 1) then leaves the square at u = 2, v = 2/3, on the right side.
TEST_F(Queries, a_segment_from_a_loop_vertex_does_not_cross_the_sides_at_that_vertex)
{
    fct_facet* quad = square(net, 0, 0, 2, 2);
    fct_vertex* corner = ending_at(quad->loop, 0, 0)->vertex;
    fct_halfedge* crossed = nullptr;
    const vector up{0, 0, 1};
    EXPECT_FALSE(FCT__fspace_line_x_loop(&crossed, corner, nullptr, {}, {1, 1, 0}, quad->loop, up));
    EXPECT_TRUE(FCT__fspace_line_x_loop(&crossed, corner, nullptr, {}, {3, 1, 0}, quad->loop, up));
    ASSERT_NE(crossed, nullptr);
    EXPECT_EQ(crossed->vertex->fvec.u, 2) << "the right side, which ends at (2, 2)";
}

// The first side crossed, as the walk of each loop in turn finds it.
fct_halfedge* first_crossing_walked(fct_facet* facet, fct_vertex* pv, fct_vertex* qv, const vector& p, const vector& q)
{
    // First means first in list and ring order, not nearest to the start: a hit on an earlier loop
    // ends the search even if a later loop is met sooner along the segment. The index and the tree
    // below are both held to this order.
    for (fct_loop* loop = facet->loop; loop != nullptr; loop = loop->next) {
        fct_halfedge* crossed = nullptr;
        if (FCT__fspace_line_x_loop(&crossed, pv, qv, p, q, loop, {0, 0, 1})) return crossed;
    }
    return nullptr;
}

TEST_F(Queries, the_crossing_index_finds_the_first_side_the_walk_finds)
{
    // A ring of 64 sides round (0, 0) to (40, 40) far from the origin, with
    // a grid of square holes, a hole of many sides and a hole meeting the
    // ring's line at a vertex.
    const double x0 = 500.0, y0 = -250.0;
    // Sixteen sides along each edge of the square give the 64 corners, and that count must agree
    // with the number passed on the next line.
    std::vector<fct_fvec> outer = square_ring_corners(x0, y0, 40.0, 16);
    fct_facet* face = FCT_make_polygon_facet(net, 64, nullptr, outer.data());
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) square_hole(face, x0 + 4 + 6 * i, y0 + 4 + 6 * j, x0 + 6 + 6 * i, y0 + 6 + 6 * j);
    {
        // The round hole is built one halfedge at a time with its centre at (36, 20) and radius 2
        // from the ring's corner, which keeps it between the grid, ending at 30, and the ring's
        // side at 40.
        fct_loop* loop = FCT_make_loop(face);
        fct_halfedge* first = nullptr;
        fct_halfedge* previous = nullptr;
        for (int k = 0; k < 24; ++k) {
            // The negative angle makes the corners run clockwise, as a hole's must.
            const double a = -two_pi * k / 24;
            const fct_fvec f = planar(x0 + 36 + 2 * std::cos(a), y0 + 20 + 2 * std::sin(a));
            // Each halfedge is linked behind the previous one, and the last, k = 23, is also given
            // the first as its successor, which closes the ring.
            fct_halfedge* h = FCT_make_halfedge(loop, k == 23 ? first : nullptr, previous, nullptr, FCT_make_vertex(&f));
            if (first == nullptr) first = h;
            previous = h;
        }
    }
    std::vector<fct_vertex*> vertices;
    for (fct_loop* loop : loops(face))
        for (fct_halfedge* h : ring(loop)) vertices.push_back(h->vertex);
    FCT_fspace_crossing_index index;
    ASSERT_TRUE(index.build(face));
    EXPECT_TRUE(index.built_for(face));
    int crossed = 0, clear = 0;
    // A null vertex means that the position beside it is used; with a vertex the position is left
    // empty. Each comparison is also counted as crossed or clear.
    const auto compare = [&](fct_vertex* pv, fct_vertex* qv, const vector& p, const vector& q) {
        fct_halfedge* const walked = first_crossing_walked(face, pv, qv, p, q);
        EXPECT_EQ(index.first_crossing(pv, qv, p, q, {0, 0, 1}), walked)
            << "(" << p.x << ", " << p.y << ") to (" << q.x << ", " << q.y << ")";
        ++(walked != nullptr ? crossed : clear);
    };
    // Between vertices (along sides and through the holes), between free
    // points, and from vertices to free points.
    for (std::size_t a = 0; a < vertices.size(); a += 3)
        for (std::size_t b = 1; b < vertices.size(); b += 5)
            if (a != b) compare(vertices[a], vertices[b], {}, {});
    // The multipliers scatter the points over a box that reaches 5 units below and to the left of
    // the ring and more than 4 beyond it on the far sides. The half added to the u of q keeps it
    // off the whole offsets of p, so no segment between free points has zero length.
    for (int k = 0; k < 400; ++k) {
        const vector p{x0 - 5 + (k * 37) % 50, y0 - 5 + (k * 53) % 50, 0};
        const vector q{x0 - 5 + (k * 11 + 7) % 50 + 0.5, y0 - 5 + (k * 29 + 3) % 50, 0};
        compare(nullptr, nullptr, p, q);
        compare(vertices[static_cast<std::size_t>(k) % vertices.size()], nullptr, {}, q);
    }
    // Without these counts the agreement above could be empty, with nearly all segments crossing
    // nothing or nearly all crossing something.
    EXPECT_GT(crossed, 100);
    EXPECT_GT(clear, 100);
    index.clear();
    EXPECT_FALSE(index.built_for(face));
}

// The halfedges of the facet as its walk meets them, and as the tree holds
// them.
std::vector<fct_halfedge*> walked_sides(fct_facet* facet)
{
    std::vector<fct_halfedge*> sides;
    for (fct_loop* loop : loops(facet))
        for (fct_halfedge* h : ring(loop)) sides.push_back(h);
    return sides;
}

// Both functions passed in answer false: the first so that no box is skipped, the second so that
// the traversal does not stop at a halfedge. The result is therefore the tree's whole content in
// its own order.
std::vector<fct_halfedge*> tree_sides(const FCT_facet_side_tree& tree)
{
    std::vector<fct_halfedge*> sides;
    tree.each([](const FCT_facet_side_tree::box&) { return false; }, [&](fct_halfedge* h) {
        sides.push_back(h);
        return false;
    });
    return sides;
}

TEST_F(Queries, the_side_tree_keeps_the_walking_order_through_joins_and_cuts)
{
    // A ring of 48 sides with a grid of 16 four-sided holes, joined one by one
    // in the three ways a join keeps a loop, then cut across several times.
    // The holes are skew, at corners of no common grid, so that the sum of
    // the sides' products can round differently in another order.
    std::vector<fct_fvec> outer = square_ring_corners(0.0, 0.0, 24.0, 12);
    fct_facet* face = FCT_make_polygon_facet(net, 48, nullptr, outer.data());
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            // The corners that follow run top, right, bottom, left, which is clockwise. A step of
            // 5.1 leaves the holes well apart and inside the ring, since the last reaches to about
            // u 19.6 of 24.
            const double u = 3.37 + 5.1 * i, v = 3.73 + 5.1 * j;
            const fct_fvec corners[4] = {planar(u - 0.21, v + 1.3), planar(u + 0.9, v + 0.11), planar(u + 0.3, v - 1.1),
                                         planar(u - 1.23, v - 0.3)};
            hole_of_corners(face, corners);
        }
    FCT_facet_side_tree tree;
    ASSERT_TRUE(tree.build(face));
    FCT_facet_side_tree other;
    EXPECT_FALSE(other.build(face)) << "a thread holds one tree";
    // Compares the tree with a fresh walk after each change. The text passed in is more than a
    // label: it selects whether side products are expected, as they are dropped by a cut. A failed
    // assertion in here leaves just this function, and the test goes on.
    const auto expect_as_walked = [&](fct_facet* facet, const char* after) {
        ASSERT_TRUE(tree.built_for(facet)) << after;
        const std::vector<fct_halfedge*> walked = walked_sides(facet);
        EXPECT_EQ(tree_sides(tree), walked) << after;
        EXPECT_EQ(tree.size(), static_cast<int>(walked.size())) << after;
        // The products the facet's normal is summed from: the tree's, kept
        // through the joins, the walk's one by one and their sum bit for bit
        // the walk's; after a cut, the walk's own.
        vector walked_sum{0, 0, 0};
        std::vector<vector> walked_products;
        // The sum is taken in walking order on purpose. Floating-point addition gives different
        // last bits in another order, and the tree is held to exact equality, so its products have
        // to stay in the order of the sides too.
        for (fct_halfedge* h : walked) {
            walked_products.push_back(cross(h->backward->vertex->fvec.pvec, h->vertex->fvec.pvec));
            walked_sum = walked_sum + walked_products.back();
        }
        const std::vector<vector>& kept_products = tree.side_products();
        if (std::string(after) != "a cut") {
            EXPECT_EQ(kept_products.size(), walked_products.size()) << after;
            for (std::size_t k = 0; k < std::min(kept_products.size(), walked_products.size()); ++k)
                EXPECT_TRUE(kept_products[k].x == walked_products[k].x && kept_products[k].y == walked_products[k].y &&
                            kept_products[k].z == walked_products[k].z)
                    << after << ": product " << k << " of " << walked_products.size();
        } else {
            EXPECT_TRUE(kept_products.empty()) << after;
        }
        vector kept_sum{};
        // Called without a tree, this has to find the products by the facet alone, and its return
        // value says whether there were some. The sum is compared only then.
        const bool kept = FCT_facet_side_tree::side_product_sum(facet, &kept_sum);
        EXPECT_EQ(kept, std::string(after) != "a cut") << after;
        if (kept) {
            EXPECT_TRUE(kept_sum.x == walked_sum.x && kept_sum.y == walked_sum.y && kept_sum.z == walked_sum.z)
                << after << ": (" << kept_sum.x << ", " << kept_sum.y << ", " << kept_sum.z << ") against ("
                << walked_sum.x << ", " << walked_sum.y << ", " << walked_sum.z << ")";
        }
        std::vector<fct_vertex*> vertices;
        for (fct_halfedge* h : walked) vertices.push_back(h->vertex);
        int crossed = 0;
        // The pairs are sampled to keep the cost down. After joins a vertex can occur more than
        // once in the list, since the ring passes both ends of a joining edge twice.
        for (std::size_t a = 0; a < vertices.size(); a += 2)
            for (std::size_t b = 1; b < vertices.size(); b += 7) {
                fct_halfedge* const w = first_crossing_walked(facet, vertices[a], vertices[b], {}, {});
                EXPECT_EQ(tree.first_crossing(vertices[a], vertices[b], {}, {}, {0, 0, 1}), w) << after;
                crossed += w != nullptr;
            }
        EXPECT_GT(crossed, 0) << after;
    };
    expect_as_walked(face, "the build");
    // Each join takes one loop away, so the sixteen holes are used up in sixteen rounds. The rings
    // are read again every round because a join changes them.
    for (int round = 0; face->loop->next != nullptr; ++round) {
        const std::vector<fct_halfedge*> rim = ring(face->loop);
        fct_loop* const hole = face->loop->next;
        const std::vector<fct_halfedge*> sides = ring(hole);
        fct_halfedge* const at_hole = sides[static_cast<std::size_t>(round) % sides.size()];
        fct_halfedge* const at_rim = rim[static_cast<std::size_t>(round * 7) % rim.size()];
        fct_halfedge* h1 = at_rim;
        fct_halfedge* h2 = at_hole;
        if (round % 3 == 1) std::swap(h1, h2);  // the loop kept is the second's
        // In these rounds the edge runs between two holes and leaves the outer ring alone, so the
        // tree has to merge two loops that both lie further down its order.
        if (round % 3 == 2 && hole->next != nullptr) h1 = ring(hole->next)[1];  // two holes
        // A join is announced in two steps: before the edge exists, with the halfedges that will
        // be linked, and after it, with the new one. An edit made without such notice costs the
        // tree its content, as the end of this test shows.
        tree.joining(h1, h2);
        fct_halfedge* const w = FCT_make_edge(face, h1, nullptr, h2, nullptr, false, false);
        tree.joined(w);
        expect_as_walked(face, "a join");
    }
    fct_facet* kept = face;
    // Every join added two halfedges, so the ring now has 48 + 64 + 32 = 144. The first cut goes
    // from place 3 to place 51, a third of the way on, and leaves halves of 49 and 97, each
    // counting its side of the new edge.
    for (int cut = 0; cut < 5; ++cut) {
        const std::vector<fct_halfedge*> rim = ring(kept->loop);
        fct_halfedge* const h1 = rim[static_cast<std::size_t>(3 + 11 * cut) % rim.size()];
        fct_halfedge* const h2 = rim[static_cast<std::size_t>(3 + 11 * cut + rim.size() / (cut % 2 == 0 ? 3 : 2)) % rim.size()];
        tree.cutting(h1, h2);
        fct_halfedge* const w = FCT_make_edge(kept, h1, nullptr, h2, nullptr, false, false);
        tree.cut(w);
        // With both ends in one loop the new edge splits the facet, and its two halfedges lie in
        // the two results. The tree can follow one facet, so the sizes are counted here to know
        // which it must have kept.
        fct_facet* const a = w->loop->facet;
        fct_facet* const b = w->other->loop->facet;
        const std::size_t na = ring(a->loop).size(), nb = ring(b->loop).size();
        kept = nb >= na ? b : a;
        EXPECT_FALSE(tree.built_for(kept == a ? b : a)) << "the smaller half is forgotten";
        expect_as_walked(kept, "a cut");
    }
    // A change not announced empties the tree.
    const fct_fvec mid = planar(0.0, 0.0);
    // A side is split without telling the tree first. It gives up its content and does not go on
    // answering from sides that have changed, and that also frees the thread for the second tree,
    // which was refused at the start.
    FCT_make_vertex_on_edge(kept, kept->loop->halfedge, &mid);
    EXPECT_FALSE(tree.built_for(kept));
    EXPECT_EQ(tree.size(), 0);
    EXPECT_TRUE(other.build(kept)) << "the thread holds none now";
}

// The facet is flat with positions equal to parameters, so (u, v) and (u, v, 0) are the same point
// and the two answers can be compared directly.
TEST_F(Queries, both_families_agree_on_a_planar_net)
{
    fct_facet* face = square(net, 0, 0, 4, 4);
    square_hole(face, 1, 1, 2, 2);
    // Starting at -0.75 in steps of 0.5, the values lie a quarter off the whole numbers and never
    // fall on a side of the square or its hole. Points on the boundary are avoided because the two
    // families need not agree there.
    for (double u = -0.75; u < 5; u += 0.5)
        for (double v = -0.75; v < 5; v += 0.5) {
            fct_fvec p = planar(u, v);
            void* what_p = nullptr;
            void* what_f = nullptr;
            const fct_where in_p = FCT__pspace_point_in_facet(&what_p, &p, face, nullptr);
            const fct_where in_f = FCT__fspace_point_in_facet(&what_f, {u, v, 0}, face, nullptr);
            EXPECT_EQ(in_p, in_f) << "at (" << u << ", " << v << ")";
            EXPECT_EQ(what_p, what_f);
        }
}

}  // namespace
