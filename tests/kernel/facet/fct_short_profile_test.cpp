// Spun nets of profiles only a few resolutions long: the profile march
// drops every point within 2 `RES_linear` of the profile's ends, which on
// a sphere of radius under about 1.45e-8 m (the resolution 1e-8 m) is
// every point it marches. The net then keeps the profile's middle, so that
// its facets span the sphere rather than collapse onto its axis; a straight
// profile keeps its two ends only.

#include "tests/kernel/facet/net_fixture.h"

#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <numbers>
#include <set>

namespace {

using namespace net_test;

class ShortProfiles : public ToleranceNet {
protected:
    ShortProfiles() : ToleranceNet(1e-5) {}

    // The surface's net over its natural box.
    fct_net* natural_net(node* surface)
    {
        QSU_p_space_class space{};
        QSU_classify_p_space(&space, surface);
        fct_net* made = nullptr;
        EXPECT_TRUE(FCT__make_surface_net(&made, surface, space.u, space.v));
        return made;
    }
};

double corner_gap(const vector& a, const vector& b)
{
    const vector d = a - b;
    return std::sqrt(dot(d, d));
}

TEST_F(ShortProfiles, a_sphere_just_above_the_resolution_keeps_a_row_between_its_poles)
{
    for (const double radius : {1.0000001e-8, 1.01e-8, 1.3e-8, 1.42e-8, 1.5e-8}) {
        SCOPED_TRACE(radius);
        SPHERE_s* sphere = GDS_create_sphere({0, 0, 0}, radius, '+', DS_temporary, {0, 0, 1}, {1, 0, 0});
        fct_net* grid_net = natural_net(reinterpret_cast<node*>(sphere));
        ASSERT_NE(grid_net, nullptr);
        ASSERT_EQ(grid_net->su_type, FCT_net_su_spun);
        const auto* g = static_cast<const rectangle_grid*>(grid_net->rectangle_data);
        ASSERT_NE(g, nullptr);
        ASSERT_EQ(g->v_count, 3) << "the poles and one row between them";
        EXPECT_EQ(g->v_values[0], -std::numbers::pi / 2);
        EXPECT_EQ(g->v_values[2], std::numbers::pi / 2);
        EXPECT_GT(g->v_values[1], g->v_values[0]);
        EXPECT_LT(g->v_values[1], g->v_values[2]);

        ASSERT_TRUE(FCT__make_surface_facets(grid_net));
        int spanning = 0;
        for (fct_facet* f : facets(grid_net)) {
            std::set<fct_vertex*> corners;
            for (fct_loop* l : loops(f))
                for (fct_halfedge* h : ring(l)) {
                    corners.insert(h->vertex);
                    EXPECT_NEAR(std::sqrt(dot(h->vertex->fvec.pvec, h->vertex->fvec.pvec)), radius, 1e-6 * radius);
                }
            // A facet from a pole to the row: its corners lie more than the
            // resolution apart.
            bool apart = corners.size() >= 3;
            for (fct_vertex* a : corners)
                for (fct_vertex* b : corners)
                    if (a != b && corner_gap(a->fvec.pvec, b->fvec.pvec) <= RES_linear()) apart = false;
            spanning += apart;
        }
        EXPECT_EQ(spanning, int(facets(grid_net).size()));
        EXPECT_GT(spanning, 0);
        expect_net_invariants(grid_net, true);
    }
}

TEST_F(ShortProfiles, a_straight_profile_a_few_resolutions_long_keeps_its_two_ends)
{
    CYLINDER_s* cylinder = GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 0.01, '+', DS_temporary, {1, 0, 0});
    fct_net* made = nullptr;
    ASSERT_TRUE(FCT__make_surface_net(&made, reinterpret_cast<node*>(cylinder), {0, 2 * std::numbers::pi}, {0, 3e-8}));
    ASSERT_EQ(made->su_type, FCT_net_su_spun);
    const auto* g = static_cast<const rectangle_grid*>(made->rectangle_data);
    EXPECT_EQ(g->v_count, 2);
}

}  // namespace
