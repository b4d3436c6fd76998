// Facet parameter boxes kept through net edits: after every edit of a small
// net on a plane, each box a facet still holds must equal, bit for bit, the
// box a walk computes once the cache is cleared; where the walk would give
// a vertex its free parameter again (a pole) or read an unset parameter, or
// where the net is not a plain plane, the edit clears the box.

#include "tests/kernel/facet/net_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace net_test;

class KeptFacetBox : public FacetNet {
protected:
    void SetUp() override
    {
        FacetNet::SetUp();
        auto* plane = xy_plane();
        net->surface = reinterpret_cast<node*>(plane);
    }

    int expect_held_boxes_fresh(const std::string& step) { return net_test::expect_held_boxes_fresh(net, step); }

    // Every facet's box computed, as queries leave them.
    void compute_every_box()
    {
        for (fct_facet* facet : facets(net))
            if (facet->loop != nullptr) FCT_pspace_facet_box(facet);
    }

    static bool box_held(const fct_facet* facet) { return !interval_is_null(facet->p_box[0]); }
};

// The halfedge of a facet (any loop) ending at (u, v), or none.
fct_halfedge* kept_box_ending_at(fct_facet* facet, double u, double v)
{
    for (fct_loop* loop : loops(facet))
        if (fct_halfedge* h = ending_at(loop, u, v)) return h;
    return nullptr;
}

TEST_F(KeptFacetBox, every_box_held_through_a_drawn_hole_equals_a_fresh_walk)
{
    // A closed 4 x 4 square; a hole is drawn in it strand by strand as
    // imprinting does (a lone edge, spurs from its ends, the closing edge),
    // a vertex is made on the square's side beyond it and on an edge inside
    // a loop, and a spur is drawn from a corner of the square.
    fct_facet* plate = square(net, 0, 0, 4, 4);
    fct_facet* exterior = FCT_close_net(net);
    ASSERT_NE(exterior, nullptr);
    compute_every_box();

    const fct_fvec a = planar(1, 1), b = planar(2, 1), c = planar(2, 2), d = planar(1, 2);
    FCT_make_edge(plate, nullptr, &b, nullptr, &a, true, false);
    expect_net_invariants(net, false);
    EXPECT_TRUE(box_held(plate)) << "a lone edge in a new loop keeps the box";
    expect_held_boxes_fresh("lone edge");

    FCT_make_edge(plate, nullptr, &c, kept_box_ending_at(plate, 2, 1), nullptr, true, false);
    EXPECT_TRUE(box_held(plate)) << "a spur from the lone edge's end keeps the box";
    expect_held_boxes_fresh("spur from an end");

    FCT_make_edge(plate, kept_box_ending_at(plate, 1, 1), nullptr, nullptr, &d, true, false);
    EXPECT_TRUE(box_held(plate)) << "a spur from the other end keeps the box";
    expect_held_boxes_fresh("spur from the other end");

    // A vertex far off made on an edge paired within its loop: the walk
    // does not read it, and the box stays as it was.
    const fct_fvec far = planar(9, 9);
    fct_halfedge* inner = kept_box_ending_at(plate, 2, 2);
    ASSERT_NE(inner, nullptr);
    ASSERT_EQ(inner->other->loop, inner->loop);
    FCT_make_vertex_on_edge(plate, inner, &far);
    expect_net_invariants(net, false);
    EXPECT_TRUE(box_held(plate));
    EXPECT_EQ(plate->p_box[0].high, 4.0) << "a vertex on an edge inside a loop is not in the box";
    expect_held_boxes_fresh("vertex on an inner edge");

    // A vertex made on the square's right side, beyond it: both the plate
    // and the exterior now read it.
    const fct_fvec beyond = planar(5, 3);
    fct_halfedge* right = kept_box_ending_at(plate, 4, 4);
    ASSERT_NE(right, nullptr);
    FCT_make_vertex_on_edge(plate, right, &beyond);
    expect_net_invariants(net, true);
    expect_held_boxes_fresh("vertex on a side beyond it");
    EXPECT_EQ(plate->p_box[0].high, 5.0) << "the plate's box reaches the new vertex";
    EXPECT_EQ(exterior->p_box[0].high, 5.0) << "so does the exterior's";

    // A spur from the corner (0, 0) into the plate.
    const fct_fvec inside = planar(0.5, 0.5);
    fct_halfedge* corner = nullptr;
    for (fct_halfedge* h : ring(plate->loop))
        if (h->vertex->fvec.u == 0.0 && h->vertex->fvec.v == 0.0 && h->other->loop->facet == exterior) corner = h;
    ASSERT_NE(corner, nullptr);
    FCT_make_edge(plate, nullptr, &inside, corner, nullptr, true, false);
    expect_net_invariants(net, true);
    EXPECT_TRUE(box_held(plate));
    expect_held_boxes_fresh("spur from a corner");

    // The edge that closes the hole splits the facet: both boxes cleared.
    const int before = static_cast<int>(facets(net).size());
    FCT_make_edge(plate, kept_box_ending_at(plate, 1, 2), nullptr, kept_box_ending_at(plate, 2, 2), nullptr, true,
                  false);
    expect_net_invariants(net, true);
    ASSERT_EQ(static_cast<int>(facets(net).size()), before + 1);
    EXPECT_FALSE(box_held(plate)) << "a facet split in two is walked again";
    EXPECT_FALSE(box_held(net->facet));
    expect_held_boxes_fresh("closing edge");
}

TEST_F(KeptFacetBox, a_new_vertex_at_a_zero_of_the_other_sign_gives_the_box_the_zero_the_walk_gives)
{
    // The square's left side lies at u = +0. A vertex at u = -0 made on the
    // side ending at (1, 1) is read second by the walk, before either
    // corner at +0, so the walk's low end is -0 there.
    for (const double zero : {-0.0, 0.0}) {
        SCOPED_TRACE(std::signbit(zero) ? "minus zero" : "plus zero");
        fct_facet* facet = square(net, 0, 0, 1, 1);
        FCT_pspace_facet_box(facet);
        const fct_fvec at_zero = planar(zero, 0.5);
        FCT_make_vertex_on_edge(facet, ending_at(facet->loop, 1, 1), &at_zero);
        expect_held_boxes_fresh("vertex at a zero");
        FCT_kill_facet(facet, false);
    }
}

TEST_F(KeptFacetBox, an_edit_that_changes_what_the_walk_gives_a_vertex_clears_the_box)
{
    // The unit square's corner (1, 1) is a pole or has no u. Each edit makes
    // a new vertex (0.5, 0.5) follow that corner: the walk gives the pole
    // the new vertex's u, and reports the corner without u again; a box
    // kept through the edit would do neither.
    struct edit_case {
        const char* name;
        fct_fvec corner;
        bool on_side;  // a vertex on the side leaving the corner, else a spur from it
    };
    const edit_case cases[] = {
        {"spur from a pole", planar(1, 1, 'u'), false},
        {"vertex on the side leaving a pole", planar(1, 1, 'u'), true},
        {"spur from a vertex without u", planar(NULL_DOUBLE, 1), false},
        {"vertex on the side leaving a vertex without u", planar(NULL_DOUBLE, 1), true},
    };
    const std::string message = "Can't get non-singular pt from $fct_fvec and $fct_fvec";
    for (const edit_case& c : cases) {
        SCOPED_TRACE(c.name);
        report_capture reports;
        const fct_fvec corners[4] = {planar(1, 0), c.corner, planar(0, 1), planar(0, 0)};
        fct_facet* facet = FCT_make_polygon_facet(net, 4, nullptr, corners);
        fct_halfedge* to_corner = ring(facet->loop)[1];
        fct_vertex* const corner = to_corner->vertex;
        FCT_pspace_facet_box(facet);
        const size_t reported = reports.all().size();
        const fct_fvec inside = planar(0.5, 0.5);
        if (c.on_side)
            FCT_make_vertex_on_edge(facet, to_corner->forward, &inside);
        else
            FCT_make_edge(facet, nullptr, &inside, to_corner, nullptr, true, false);
        expect_net_invariants(net, false);
        EXPECT_FALSE(box_held(facet));
        FCT_pspace_facet_box(facet);
        if (c.corner.singular == 'u') {
            EXPECT_EQ(corner->fvec.u, 0.5) << "the pole takes its u from the new vertex after it";
        } else {
            EXPECT_GT(reports.all().size(), reported) << "the walk reports the unset parameter again";
            EXPECT_EQ(reports.all().back().format, message);
        }
        expect_held_boxes_fresh(c.name);
        FCT_kill_facet(facet, false);
    }
}

TEST_F(KeptFacetBox, a_net_that_is_not_a_plain_plane_clears_the_box_on_every_edit)
{
    struct net_case {
        const char* name;
        void (*shape)(fct_net*);
    };
    const net_case cases[] = {
        {"no surface", [](fct_net* n) { n->surface = nullptr; }},
        {"a period in u", [](fct_net* n) { n->u_period = 8.0; }},
        {"a closed range in v", [](fct_net* n) { n->closed_vv = {0.0, 8.0}; }},
    };
    node* const surface = net->surface;
    const double u_period = net->u_period;
    const interval closed_vv = net->closed_vv;
    for (const net_case& c : cases) {
        SCOPED_TRACE(c.name);
        c.shape(net);
        fct_facet* facet = square(net, 0, 0, 4, 4);
        FCT_pspace_facet_box(facet);
        const fct_fvec inside = planar(1, 1);
        const fct_fvec tip = planar(2, 1);
        FCT_make_edge(facet, nullptr, &inside, nullptr, &tip, true, false);
        EXPECT_FALSE(box_held(facet)) << "lone edge";
        FCT_pspace_facet_box(facet);
        FCT_make_vertex_on_edge(facet, ending_at(facet->loop, 4, 4), &tip);
        EXPECT_FALSE(box_held(facet)) << "vertex on a side";
        FCT_kill_facet(facet, false);
        net->surface = surface;
        net->u_period = u_period;
        net->closed_vv = closed_vv;
    }
}

}  // namespace
