// Triangulation of imprinted facets: green facets of small planar nets
// cleaved to the shape rules of the control record, with the net
// invariants checked after each run and the covered area kept.

#include "tests/kernel/facet/net_fixture.h"

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

using namespace net_test;

// Half the sum of the cross products of each side's ends. The unit square run anticlockwise gives
// 0 + 1 + 1 + 0, halved to 1; the same ring run clockwise gives -1. Only x and y are read, so a
// corner lifted in z leaves the answer as it was.
double loop_area(fct_loop* loop)
{
    double a = 0;
    for (fct_halfedge* h : ring(loop)) {
        const vector& s = h->backward->vertex->fvec.pvec;
        const vector& e = h->vertex->fvec.pvec;
        a += s.x * e.y - e.x * s.y;
    }
    return a / 2;
}

// The signed areas of the loops are simply added: a hole run clockwise counts negative and takes
// itself off the outer ring. A piece folded over to run clockwise also comes out negative, which
// is what the tests for an area above 0 catch.
double facet_area(fct_facet* f)
{
    double a = 0;
    for (fct_loop* l : loops(f)) a += loop_area(l);
    return a;
}

// Facets of other colours are left out, so a total that matches the starting area also shows that
// the green facets alone cover it.
double green_area(fct_net* net)
{
    double a = 0;
    for (fct_facet* f : facets(net))
        if (f->colour == FCT_green) a += facet_area(f);
    return a;
}

// Counts the halfedges of all the loops, so the sides of a hole are included: a square with a
// square hole has 8.
int sides(fct_facet* f)
{
    int n = 0;
    for (fct_loop* l : loops(f)) n += static_cast<int>(ring(l).size());
    return n;
}

// Whether every corner of a single-loop facet turns left (convex).
bool convex(fct_facet* f)
{
    // A facet with a hole is never convex, and the walk below sees only the first loop.
    if (loops(f).size() != 1) return false;
    for (fct_halfedge* h : ring(f->loop)) {
        const vector a = h->backward->vertex->fvec.pvec;
        const vector b = h->vertex->fvec.pvec;
        const vector c = h->forward->vertex->fvec.pvec;
        // The cross product of the sides into and out of b, in x and y alone, is positive for a
        // left turn. The small slack lets a straight corner through: (0, 0), (1, 0), (2, 0) gives
        // 0 and still counts as convex.
        if ((b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x) < -1e-12) return false;
    }
    return true;
}

class Triangulate : public FacetNet {
protected:
    void SetUp() override
    {
        // The base comes first because the lines below already use the net.
        FacetNet::SetUp();
        net->su_type = FCT_net_su_cells;
        face = make<FACE_s>(FACE_nt);
        // Triangulation is handed only the face, so the net has to hang on it to be found.
        DS_attach_ephemeral(face, net, FCT_net_eph);
        FCT_run_data()->control = &control;
    }

    void TearDown() override
    {
        // The run data holds a pointer to a member of this fixture, so it is cleared before the
        // fixture goes.
        FCT_run_data()->control = nullptr;
        FacetNet::TearDown();
    }

    // A green facet with corners at (x, y) anticlockwise.
    fct_facet* polygon(const std::vector<std::pair<double, double>>& corners, bool imprinted = true)
    {
        std::vector<fct_fvec> f;
        // Sides end at the fvecs in order: start the ring at the last corner.
        for (std::size_t i = 0; i < corners.size(); ++i) {
            // Shifted by one: four corners go in as 1, 2, 3, 0, so the first side runs from corner
            // 0 to corner 1 and its head is corner 1. Tests that speak of the first head depend on
            // this.
            const auto& [x, y] = corners[(i + 1) % corners.size()];
            f.push_back(planar(x, y));
        }
        fct_facet* facet = FCT_make_polygon_facet(net, static_cast<int>(corners.size()), nullptr, f.data());
        facet->colour = FCT_green;
        facet->imprinted = imprinted;
        return facet;
    }

    void run()
    {
        // A failed assertion here leaves only this helper; the calling test carries on with its
        // own checks.
        ASSERT_TRUE(FCT_triangulate_face(reinterpret_cast<node*>(face)));
        expect_net_invariants(net, false);
    }

    FCT_control control;
    FACE_s* face = nullptr;
};

TEST_F(Triangulate, facets_that_already_keep_the_rules_are_left_alone)
{
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> corners;
        int max_sides;
    };
    const Case cases[] = {
        {"a triangle", {{0, 0}, {1, 0}, {0, 1}}, 3},
        {"a flat convex quadrilateral with a maximum of 4", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 4},
        {"a flat convex hexagon with a maximum of 6", {{0, 0}, {2, 0}, {3, 1}, {2, 2}, {0, 2}, {-1, 1}}, 6},
    };
    for (const Case& c : cases) {
        net = FCT_new_net();
        net->su_type = FCT_net_su_cells;
        // The face still carries the net of the case before, or the one from SetUp, so that is
        // detached before the new one is attached.
        DS_detach_ephemeral(DS_find_ephemeral(face, FCT_net_eph));
        DS_attach_ephemeral(face, net, FCT_net_eph);
        control.max_sides = c.max_sides;
        control.convex_facets = true;
        polygon(c.corners);
        run();
        EXPECT_EQ(facets(net).size(), 1u) << c.name;
    }
}

TEST_F(Triangulate, a_hexagon_with_a_maximum_of_three_sides_becomes_four_triangles)
{
    // The control keeps its default limit, which the last check of the test shows to be three
    // sides. Six corners cut into triangles give 6 - 2 = 4 pieces, and the area is a 2 by 2 square
    // plus two end triangles of 1 each.
    polygon({{0, 0}, {2, 0}, {3, 1}, {2, 2}, {0, 2}, {-1, 1}});
    run();
    const auto all = facets(net);
    ASSERT_EQ(all.size(), 4u);
    for (fct_facet* f : all) {
        EXPECT_EQ(sides(f), 3);
        EXPECT_EQ(f->colour, FCT_green);
        EXPECT_GT(facet_area(f), 0);
    }
    EXPECT_NEAR(green_area(net), 6.0, 1e-12);
    EXPECT_EQ(FCT_run_data()->tri_max_sides, 3);
}

TEST_F(Triangulate, strips_are_chopped_into_triangles_covering_the_facet)
{
    control.want_strips = true;
    // Eight corners give 8 - 2 = 6 triangles. The area is a 3 by 3 square less four corner
    // triangles of a half each, which is 7.
    polygon({{0, 0}, {1, -1}, {2, -1}, {3, 0}, {3, 1}, {2, 2}, {1, 2}, {0, 1}});
    run();
    EXPECT_EQ(facets(net).size(), 6u);
    for (fct_facet* f : facets(net)) EXPECT_EQ(sides(f), 3);
    EXPECT_NEAR(green_area(net), 7.0, 1e-12);
}

TEST_F(Triangulate, a_concave_facet_asked_to_be_convex_is_cut_inside_itself_into_convex_pieces)
{
    control.convex_facets = true;
    // The L has six sides, so this limit asks for no cut and only the reflex corner does.
    control.max_sides = 8;
    // An L shape: its corner at (1, 1) is reflex.
    polygon({{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}});
    run();
    EXPECT_GE(facets(net).size(), 2u);
    for (fct_facet* f : facets(net)) {
        EXPECT_TRUE(convex(f)) << ring_text(f->loop);
        EXPECT_GT(facet_area(f), 0) << "every piece lies inside the L";
    }
    EXPECT_NEAR(green_area(net), 3.0, 1e-12);
}

TEST_F(Triangulate, a_facet_with_a_hole_is_joined_to_it_and_cut_on_when_holes_are_not_allowed)
{
    fct_facet* f = polygon({{0, 0}, {4, 0}, {4, 4}, {0, 4}});
    square_hole(f, 1, 1, 2, 2);
    run();
    for (fct_facet* g : facets(net)) {
        EXPECT_EQ(loops(g).size(), 1u) << "no hole is left";
        EXPECT_EQ(sides(g), 3);
    }
    // The square's 16 less the hole's 1.
    EXPECT_NEAR(green_area(net), 15.0, 1e-12);
}

TEST_F(Triangulate, a_hole_in_a_facet_of_24000_sides_is_joined_to_it)
{
    // The cut search's bound on its trials grows with the square of the
    // facet's sides: here past what an int holds.
    control.max_sides = 100000;
    std::vector<std::pair<double, double>> corners;
    const int n = 24000;
    for (int k = 0; k < n; ++k) {
        const double t = 2 * std::numbers::pi * k / n;
        corners.push_back({10 * std::cos(t), 10 * std::sin(t)});
    }
    fct_facet* f = polygon(corners);
    // Taken before the hole is added, and from the polygon itself: it falls about 3.6e-6 short of
    // the circle's 100 pi, far more than the tolerance of the last check.
    const double area = facet_area(f);
    square_hole(f, -1, -1, 1, 1);
    run();
    for (fct_facet* g : facets(net)) EXPECT_EQ(loops(g).size(), 1u) << "no hole is left";
    EXPECT_NEAR(green_area(net), area - 4.0, 1e-9);
}

TEST_F(Triangulate, holes_stay_when_allowed_and_the_facet_keeps_the_other_rules)
{
    control.holes_allowed = true;
    // The outer ring and the hole have four sides each, so a limit of 8 is kept even when they are
    // counted together.
    control.max_sides = 8;
    fct_facet* f = polygon({{0, 0}, {4, 0}, {4, 4}, {0, 4}});
    square_hole(f, 1, 1, 2, 2);
    run();
    ASSERT_EQ(facets(net).size(), 1u);
    EXPECT_EQ(loops(f).size(), 2u);
}

TEST_F(Triangulate, an_unimprinted_quadrilateral_that_is_not_flat_is_cut_along_the_diagonal_from_its_first_head)
{
    // Four sides are within the limit, so it is the lifted corner that calls for the cut.
    control.max_sides = 4;
    fct_facet* f = polygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, false);
    fct_halfedge* first = f->loop->halfedge;
    first->forward->vertex->fvec.pvec.z = 0.1;  // lift one corner
    // The ends of the expected diagonal, (1, 0) and (0, 1), are noted before the run changes the
    // ring. The lifted corner (1, 1) is on neither end.
    fct_vertex* a = first->vertex;
    fct_vertex* b = first->forward->forward->vertex;
    run();
    const auto all = facets(net);
    ASSERT_EQ(all.size(), 2u);
    // The two pieces run along the cut in opposite directions, so either order of its ends is
    // accepted.
    bool diagonal = false;
    for (fct_facet* g : all)
        for (fct_halfedge* h : ring(g->loop))
            diagonal |= (h->backward->vertex == a && h->vertex == b) || (h->backward->vertex == b && h->vertex == a);
    EXPECT_TRUE(diagonal);
}

TEST_F(Triangulate, a_cut_that_bends_too_far_is_refused_and_then_made_anyway_as_a_crease)
{
    control.max_sides = 4;
    control.surface_tolerances_set = true;
    control.surface_angle_tolerance = 0.01;
    // An imprinted quadrilateral folded along both diagonals: any cut bends
    // its halves apart by more than twice the angle.
    fct_facet* f = polygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    // With (1, 0) raised by 0.5, the halves meet at about 0.62 radians across one diagonal and
    // 0.64 across the other, both far above the allowed 2 * 0.01 = 0.02.
    f->loop->halfedge->vertex->fvec.pvec.z = 0.5;
    run();
    EXPECT_EQ(facets(net).size(), 2u) << "the best refused cut is made";
    for (fct_facet* g : facets(net)) EXPECT_EQ(sides(g), 3);
    EXPECT_NEAR(FCT_run_data()->tri_crease_cosine, std::cos(0.02), 1e-15);
}

// A cut from the reflex corner A toward the far corner crosses the side that
// ends just before A, a side already tried: that side gives the next end, so
// the search goes on with the ends after it and cuts from A to D next, the
// corner after A's neighbour C, rather than walking on from the far corner.
TEST_F(Triangulate, a_cut_refused_for_crossing_the_side_before_its_start_goes_on_after_that_side)
{
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> corners;  // P, Q, A (at the origin), C, D, then two more
    };
    const Case cases[] = {
        {"a short side before A", {{-1.5, -0.5}, {1.5, 0}, {0, 0}, {0, 1.5}, {-2, 0}, {-3, -3}, {-1.5, -3.5}}},
        {"a steeper side before A", {{-1, -0.5}, {1, 0}, {0, 0}, {0, 1.5}, {-3, 0}, {-3.5, -3}, {-1, -3}}},
        {"a longer side before A", {{-2, -0.5}, {0.5, 0}, {0, 0}, {0.5, 1.5}, {-3.5, 0.5}, {-3, -3}, {-1.5, -3.5}}},
    };
    for (const Case& c : cases) {
        net = FCT_new_net();
        net->su_type = FCT_net_su_cells;
        DS_detach_ephemeral(DS_find_ephemeral(face, FCT_net_eph));
        DS_attach_ephemeral(face, net, FCT_net_eph);
        control.max_sides = 3;
        control.convex_facets = true;
        fct_facet* f = polygon(c.corners);
        // Measured before the run, while the facet is still whole.
        const double area = facet_area(f);
        run();
        // Exact comparison works because the corners are looked up by the same literals they were
        // built from, and cutting is expected to add no points and move none.
        const auto at = [](const fct_halfedge* h, std::pair<double, double> p) {
            return h->vertex->fvec.pvec.x == p.first && h->vertex->fvec.pvec.y == p.second;
        };
        bool acd = false;
        for (fct_facet* g : facets(net)) {
            EXPECT_EQ(sides(g), 3) << c.name;
            EXPECT_TRUE(convex(g)) << c.name << ": " << ring_text(g->loop);
            // One mark each for A, C and D, which are corners 2, 3 and 4 of the case. A to C and C
            // to D are already sides of the facet, so a triangle holding all three must have the
            // cut from A to D as its third side.
            bool has[3] = {false, false, false};
            for (fct_halfedge* h : ring(g->loop))
                for (int k = 0; k < 3; ++k) has[k] = has[k] || at(h, c.corners[2 + k]);
            acd = acd || (has[0] && has[1] && has[2]);
        }
        EXPECT_TRUE(acd) << c.name << ": the cut after the refused one runs from A to D";
        EXPECT_NEAR(green_area(net), area, 1e-12) << c.name;
    }
}

TEST_F(Triangulate, the_settings_are_fixed_per_run_record_from_the_control)
{
    struct Case {
        const char* name;
        bool surface_set;
        double angle;
        bool shell_threads;
        double crease;
    };
    // The crease cosine is that of twice the angle in force. An angle of 0 becomes 2 pi / 3, whose
    // double has cosine -0.5; a given 1.0 is cut to 0.4 with shared threads, the same 0.8 as when
    // no tolerances are set.
    const Case cases[] = {
        {"no surface tolerances", false, 0.0, false, std::cos(0.8)},
        {"an angle of 0 means two thirds of pi", true, 0.0, false, std::cos(2 * 2.0943951023931953)},
        {"a given angle", true, 0.3, false, std::cos(0.6)},
        {"shared threads cap the angle at 0.4", true, 1.0, true, std::cos(0.8)},
    };
    // A triangle already keeps the rules, so one net serves all the runs and only the settings
    // differ between them.
    polygon({{0, 0}, {1, 0}, {0, 1}});
    for (const Case& c : cases) {
        control.surface_tolerances_set = c.surface_set;
        control.surface_angle_tolerance = c.angle;
        control.shell_threads = c.shell_threads;
        run();
        EXPECT_NEAR(FCT_run_data()->tri_crease_cosine, c.crease, 1e-15) << c.name;
    }
    control.facet_flatness_set = true;
    control.facet_flatness_distance = 0.5;
    control.facet_flatness_ratio = 0.25;
    control.max_sides = 5;
    run();
    EXPECT_EQ(FCT_run_data()->tri_flatness_distance, 0.5);
    EXPECT_EQ(FCT_run_data()->tri_flatness_ratio, 0.25);
    EXPECT_EQ(FCT_run_data()->tri_max_sides, 5);
    // The distance and ratio keep their values of 0.5 and 0.25; clearing the flag alone must bring
    // back the resolutions.
    control.facet_flatness_set = false;
    run();
    EXPECT_EQ(FCT_run_data()->tri_flatness_distance, RES_linear());
    EXPECT_EQ(FCT_run_data()->tri_flatness_ratio, RES_angular());
}

TEST_F(Triangulate, purple_facets_are_made_green_as_a_fan_from_the_first_head)
{
    fct_facet* f = polygon({{0, 0}, {2, 0}, {3, 1}, {2, 2}, {0, 2}, {-1, 1}});
    f->colour = FCT_purple;
    // The colour was written straight into the facet, so the net's own mark is set by hand to
    // agree with it.
    net->purple_facets = true;
    // Corner 1, at (2, 0), noted before the facet is cut up.
    fct_vertex* apex = f->loop->halfedge->vertex;
    ASSERT_TRUE(triangulate_purple_facets(reinterpret_cast<node*>(face)));
    expect_net_invariants(net, false);
    const auto all = facets(net);
    ASSERT_EQ(all.size(), 4u);
    for (fct_facet* g : all) {
        EXPECT_EQ(g->colour, FCT_green);
        EXPECT_EQ(sides(g), 3);
        // Other ways of cutting a hexagon also give four triangles, but only a fan has one corner
        // common to all of them.
        bool has_apex = false;
        for (fct_halfedge* h : ring(g->loop)) has_apex |= h->vertex == apex;
        EXPECT_TRUE(has_apex) << "a fan about the first head";
    }
    EXPECT_NEAR(green_area(net), 6.0, 1e-12);
}

TEST_F(Triangulate, a_face_without_a_net_answers_false)
{
    // Unlike the fixture's face, this one has no net attached; both entry points must report that
    // by their answer.
    auto* bare = make<FACE_s>(FACE_nt);
    EXPECT_FALSE(FCT_triangulate_face(reinterpret_cast<node*>(bare)));
    EXPECT_FALSE(triangulate_purple_facets(reinterpret_cast<node*>(bare)));
}

}  // namespace
