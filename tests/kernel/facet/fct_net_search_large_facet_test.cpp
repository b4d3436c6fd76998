// The net search on a plane net with one large facet (a plate with many
// square holes, so that the point-on-edge tests walk hundreds of sides)
// answers as the scan of the facet list does while the search keeps an
// index of the plate's sides: through holes drawn into the plate edge by
// edge as imprinting draws them and closed (each a facet cut from the
// plate), and through a change of the plate the index cannot follow. The
// points lie strictly inside the plate, on the sides of old and new holes
// and of the halves of a split side, at corners, inside a closed hole and
// outside the net.

#include "tests/kernel/facet/net_fixture.h"

#include <string>
#include <vector>

namespace {

using namespace net_test;

class LargeFacetSearch : public FacetNet {
protected:
    void SetUp() override
    {
        FacetNet::SetUp();
        net->surface = reinterpret_cast<node*>(xy_plane());
        plate = square(net, 0, 0, 100, 100);
        // 13 x 10 unit holes: 520 sides besides the plate's 4.
        for (int i = 0; i < 130; ++i) {
            const double x = 2 + 7 * (i % 13), y = 2 + 7 * (i / 13);
            square_hole(plate, x, y, x + 1, y + 1);
        }
    }

    // The halfedge of the plate (any loop) ending at (u, v), or none.
    fct_halfedge* plate_side_ending_at(double u, double v)
    {
        for (fct_loop* loop : loops(plate))
            if (fct_halfedge* h = ending_at(loop, u, v)) return h;
        return nullptr;
    }

    // Searches whole facets and peripheries for a point strictly inside
    // the plate until the search indexes the plate's sides.
    // Draws the square hole from (u0, v0) to (u1, v1) as imprinting draws
    // one, all but its closing side: the lone bottom edge, then spurs up
    // from its ends.
    void draw_hole_but_its_top(double u0, double v0, double u1, double v1)
    {
        const fct_fvec a = planar(u0, v0), b = planar(u1, v0), c = planar(u1, v1), d = planar(u0, v1);
        FCT_make_edge(plate, nullptr, &b, nullptr, &a, true, false);
        FCT_make_edge(plate, nullptr, &c, plate_side_ending_at(u1, v0), nullptr, true, false);
        FCT_make_edge(plate, plate_side_ending_at(u0, v0), nullptr, nullptr, &d, true, false);
    }
    // The closing side of that hole, which cuts the hole's facet off.
    void close_hole(double u0, double v1, double u1)
    {
        FCT_make_edge(plate, plate_side_ending_at(u0, v1), nullptr, plate_side_ending_at(u1, v1), nullptr, true,
                      false);
    }

    void index_the_plate(const FCT_facet_search_scope& search)
    {
        for (int i = 0; i < 4 && !search.indexes_sides_of(plate); ++i) {
            void* found = nullptr;
            fct_fvec p = planar(30.5, 70.5);
            ASSERT_EQ(FCT__pspace_point_in_net(&found, &p, net, nullptr), FCT_inside_facet);
            EXPECT_EQ(found, plate);
        }
        ASSERT_TRUE(search.indexes_sides_of(plate)) << "two searches walking the whole plate index it";
    }

    struct point_case {
        std::string name;
        double u, v;
        fct_where expected;
        fct_where expected_periphery;  // holes ignored
    };
    struct answer {
        fct_where where;
        void* what;
    };

    // The answers of the search for each point, whole facets and periphery,
    // asked first while the index stands, then those of the scan (a scope of
    // no net hides the search, which forgets its index). The hint, a side
    // of the plate's own, has the plate tried before the facets of closed
    // holes.
    void expect_answers_of_the_scan(const std::vector<point_case>& cases)
    {
        fct_halfedge* const hint = plate->loop->halfedge;
        std::vector<answer> searched;
        for (const point_case& c : cases)
            for (auto in_net : {FCT__pspace_point_in_net, FCT__pspace_point_in_net_periph}) {
                void* found = nullptr;
                fct_fvec p = planar(c.u, c.v);
                const fct_where r = in_net(&found, &p, net, hint);
                searched.push_back({r, found});
            }
        FCT_facet_search_scope none(nullptr);
        std::size_t k = 0;
        for (const point_case& c : cases)
            for (auto in_net : {FCT__pspace_point_in_net, FCT__pspace_point_in_net_periph}) {
                const bool periphery = in_net == FCT__pspace_point_in_net_periph;
                SCOPED_TRACE(c.name + (periphery ? ", periphery" : ", whole facets"));
                void* found = nullptr;
                fct_fvec p = planar(c.u, c.v);
                const fct_where r = in_net(&found, &p, net, hint);
                EXPECT_EQ(searched[k].where, periphery ? c.expected_periphery : c.expected);
                EXPECT_EQ(searched[k].where, r);
                EXPECT_EQ(searched[k].what, found);
                ++k;
            }
    }

    fct_facet* plate = nullptr;
};

TEST_F(LargeFacetSearch, the_indexed_search_answers_as_the_scan_through_drawn_holes_and_a_split_side)
{
    FCT_facet_search_scope search(net);
    index_the_plate(search);
    expect_answers_of_the_scan({
        {"strictly inside the plate", 50.5, 50.5, FCT_inside_facet, FCT_inside_facet},
        {"on a side of an old hole", 16.5, 9, FCT_on_edge, FCT_on_edge},
        {"within resolution of a side of an old hole", 16.5, 9 + 0.5e-8, FCT_on_edge, FCT_on_edge},
        {"beyond resolution of a side of an old hole", 16.5, 9 - 1e-7, FCT_inside_facet, FCT_inside_facet},
        {"at a corner of an old hole", 2, 2, FCT_at_vertex, FCT_at_vertex},
        {"inside an old hole", 2.5, 2.5, FCT_outside_facet, FCT_inside_facet},
        {"on the plate's side", 100, 40.25, FCT_on_edge, FCT_on_edge},
        {"outside the net", 100.5, 50, FCT_outside_facet, FCT_outside_facet},
    });

    // A hole drawn as imprinting draws it (a lone edge, spurs from its ends,
    // the closing edge), strictly inside the plate's box: the closing edge
    // cuts the hole's facet off the plate, which keeps its box and index.
    index_the_plate(search);
    draw_hole_but_its_top(90.2, 90.2, 90.8, 90.8);
    EXPECT_TRUE(search.indexes_sides_of(plate)) << "edges paired within their loop leave the index standing";
    const std::size_t facets_before = facets(net).size();
    close_hole(90.2, 90.8, 90.8);
    expect_net_invariants(net, false);
    ASSERT_EQ(facets(net).size(), facets_before + 1);
    EXPECT_FALSE(interval_is_null(plate->p_box[0])) << "a hole closed strictly inside the box keeps it";
    expect_held_boxes_fresh(net, "closed hole");
    EXPECT_TRUE(search.indexes_sides_of(plate)) << "the closed hole's ring joins the index";
    expect_answers_of_the_scan({
        {"on a side of the closed hole", 90.5, 90.2, FCT_on_edge, FCT_on_edge},
        {"on the closing side", 90.5, 90.8, FCT_on_edge, FCT_on_edge},
        {"at a corner of the closed hole", 90.8, 90.2, FCT_at_vertex, FCT_at_vertex},
        {"inside the closed hole", 90.5, 90.5, FCT_inside_facet, FCT_inside_facet},
        {"strictly inside the plate", 89.5, 90.5, FCT_inside_facet, FCT_inside_facet},
        {"on a side of an old hole", 16.5, 9, FCT_on_edge, FCT_on_edge},
    });

    // A hole drawn round an old one: closing it takes the old hole into the
    // facet cut off, and the plate's walk loses the old hole's sides, which
    // the index does not follow; it goes.
    index_the_plate(search);
    draw_hole_but_its_top(1.5, 1.5, 3.5, 3.5);
    close_hole(1.5, 3.5, 3.5);
    expect_net_invariants(net, false);
    EXPECT_FALSE(search.indexes_sides_of(plate)) << "a hole taken off the plate drops the index";
    expect_answers_of_the_scan({
        {"on a side of the hole round the old one", 2.5, 1.5, FCT_on_edge, FCT_on_edge},
        {"between the two holes", 1.7, 2.5, FCT_inside_facet, FCT_inside_facet},
        {"on a side of the old hole", 2.5, 3, FCT_on_edge, FCT_inside_facet},
        {"inside the old hole", 2.5, 2.5, FCT_outside_facet, FCT_inside_facet},
    });

    // A vertex on a side of the closed hole: the plate now walks two sides
    // where it walked one, which the index does not follow; it goes.
    index_the_plate(search);
    fct_halfedge* side = nullptr;
    for (fct_loop* loop : loops(plate))
        for (fct_halfedge* h : ring(loop))
            if (h->vertex->fvec.v == 90.2 && h->backward->vertex->fvec.v == 90.2) side = h;
    ASSERT_NE(side, nullptr);
    const fct_fvec middle = planar(90.4, 90.2);
    FCT_make_vertex_on_edge(plate, side, &middle);
    expect_net_invariants(net, false);
    EXPECT_FALSE(search.indexes_sides_of(plate)) << "a split side of the plate's walk drops the index";
    expect_answers_of_the_scan({
        {"on one half of the split side", 90.3, 90.2, FCT_on_edge, FCT_on_edge},
        {"on the other half", 90.6, 90.2, FCT_on_edge, FCT_on_edge},
        {"at the new vertex", 90.4, 90.2, FCT_at_vertex, FCT_at_vertex},
        {"inside the closed hole", 90.5, 90.5, FCT_inside_facet, FCT_inside_facet},
    });
    // Indexed again, the plate's walk with the split side, and a spur into
    // the plate from the new vertex: the two halves of the split side both
    // hold that vertex, and the first in the walk names the halfedge before
    // the spur, the second the spur's return.
    index_the_plate(search);
    const fct_fvec tip = planar(90.4, 90.0);
    FCT_make_edge(plate, nullptr, &tip, plate_side_ending_at(90.4, 90.2), nullptr, true, false);
    expect_net_invariants(net, false);
    EXPECT_TRUE(search.indexes_sides_of(plate)) << "a spur leaves the index standing";
    expect_answers_of_the_scan({
        {"on one half of the split side", 90.3, 90.2, FCT_on_edge, FCT_on_edge},
        {"on the other half", 90.6, 90.2, FCT_on_edge, FCT_on_edge},
        {"at the new vertex, where the spur starts", 90.4, 90.2, FCT_at_vertex, FCT_at_vertex},
        {"on the spur", 90.4, 90.1, FCT_inside_facet, FCT_inside_facet},
    });
}

}  // namespace
