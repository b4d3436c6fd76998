// Periods and windows of parameters, and knot filling.

#include "tests/kernel/facet/net_fixture.h"

#include <cmath>
#include <numbers>

namespace {

using namespace net_test;
using GeomUtl = FacetNet;

constexpr double two_pi = 2.0 * std::numbers::pi;

// The range includes its start but not its end, so 2 pi with start 0 becomes 0, while -0.5 becomes
// 2 pi - 0.5. A null period leaves the parameter as it is.
TEST(ParmIntoPeriod, lands_in_start_to_start_plus_period_in_one_step_however_far_away)
{
    struct period_case {
        const char* name;
        double parm, start, period, expected;
    };
    const period_case cases[] = {
        {"just below", -0.5, 0, two_pi, two_pi - 0.5},
        {"at the upper end", two_pi, 0, two_pi, 0},
        {"inside", 1, 0, two_pi, 1},
        {"a million periods up", 1 + 1e6 * 4.0, 0, 4.0, 1},
        {"a million periods down", 1 - 1e6 * 4.0, 0, 4.0, 1},
        {"no period", 123, 0, NULL_DOUBLE, 123},
    };
    for (const auto& c : cases) {
        double p = c.parm;
        EXPECT_NEAR(FCT_parm_into_period(&p, c.start, c.period), c.expected, 1e-9) << c.name;
        EXPECT_EQ(p, FCT_parm_into_period(&p, c.start, c.period)) << c.name << ": written in place";
    }
}

// Both ends belong to the window: 7 with period 2 has the image 1, so nothing is written. The end
// is chosen from the value itself, not from its images: -2.5 with period 4 has the image 1.5,
// closer to 1, yet 0 is written.
TEST(ParmIntoWindow, writes_the_nearer_end_only_when_no_periodic_image_is_inside)
{
    struct window_case {
        const char* name;
        double value, low, high, period;
        bool written;
        double out;
    };
    const window_case cases[] = {
        {"above, no period", 7, 0, 1, NULL_DOUBLE, true, 1},
        {"below, no period", -3, 0, 1, NULL_DOUBLE, true, 0},
        {"above, image 1 inside", 7, 0, 1, 2, false, 0},
        {"inside", 0.5, 0, 1, 2, false, 0},
        {"above, images miss the window", 6, 0, 1, 4, true, 1},
        {"below, images miss the window", -2.5, 0, 1, 4, true, 0},
        {"far below, image inside", 0.5 - 1e6 * 4, 0, 1, 4, false, 0},
    };
    for (const auto& c : cases) {
        // This start value lies outside every window, so finding it again shows that the output
        // was left untouched.
        double out = -99;
        EXPECT_EQ(FCT_parm_into_window(c.value, c.low, c.high, c.period, &out), c.written) << c.name;
        EXPECT_EQ(out, c.written ? c.out : -99) << c.name;
    }
}

TEST_F(GeomUtl, setting_a_knot_fills_its_position_in_every_fin)
{
    auto* thread = static_cast<fct_thread*>(DS_alloc(FCT_thread_size(3), 2, nullptr));
    // The block is sized for three fins, so the count set here has to match that size.
    thread->fin_count = 3;
    fct_knot* knot = FCT_create_knot(thread, nullptr);
    // Set before the call, to show that only the position of each evaluation is overwritten.
    knot->evals[1].fvec.u = 0.25;
    FCT_set_knot(knot, {1, 2, 3}, 0.5, 1e-3);
    EXPECT_EQ(knot->t, 0.5);
    EXPECT_EQ(knot->ctol, 1e-3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(knot->evals[i].fvec.pvec, (vector{1, 2, 3}));
    EXPECT_EQ(knot->evals[1].fvec.u, 0.25) << "the rest of an evaluation is kept";
}

TEST_F(GeomUtl, an_fvec_with_parameters_is_left_alone)
{
    fct_fvec f = planar(0.3, 0.4);
    // No surface or tolerance is given, as an fvec that already has its parameters needs neither.
    EXPECT_TRUE(FCT_parameterise_fvec(&f, nullptr, NULL_DOUBLE));
    EXPECT_EQ(f.u, 0.3);
}

TEST_F(GeomUtl, a_sphere_is_periodic_in_u_only)
{
    SPHERE_s* sphere = GDS_create_sphere({0, 0, 0}, 1, '+', 0, {0, 0, 1}, {1, 0, 0});
    interval cu, cv;
    // The periods start at 0 so that the null value for v must have been written by the call; a
    // direction without a period gives null, not zero.
    double pu = 0, pv = 0;
    ASSERT_EQ(failure_reached([&] { FCT_surface_periods(&cu, &cv, &pu, &pv, reinterpret_cast<node*>(sphere)); }), "");
    EXPECT_NEAR(pu, two_pi, 1e-12);
    EXPECT_EQ(pv, NULL_DOUBLE);
    EXPECT_TRUE(interval_is_null(cu));
}

}  // namespace

namespace {

using GeomUtlFaces = FacetNet;

TEST_F(GeomUtlFaces, every_edge_is_coarse_on_the_kinds_the_faceter_nets_by_rows)
{
    for (int kind : {PLANE_nt, CYLINDER_nt, CONE_nt, SPHERE_nt, TORUS_nt, SWEPT_SURF_nt, SPUN_SURF_nt}) {
        auto* face = make<FACE_s>(FACE_nt);
        // The surface gets a type but no geometry here, and the edge is equally bare, so the
        // answer has to come from the kind of surface alone.
        face->surface = DS_alloc_node(kind, 0, DS_temporary, nullptr);
        EXPECT_TRUE(FCT_edge_coarse_for_surface(reinterpret_cast<node*>(face), make<node>(EDGE_nt))) << kind;
    }
}

}  // namespace
