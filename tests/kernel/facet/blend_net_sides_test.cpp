// The net of a rolling-ball blend lies on the blend: each section the net
// keeps, at its u, gives the points the surface gives at (u, v) for v from
// one side to the other, whichever the blend's sense and its spine's, for a
// rounded (convex) edge and a filleted (concave) one.
#include "kernel/geometry/qsu.h"
#include "kernel/interface/gmu.h"
#include "tests/kernel/facet/net_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

namespace {

class BlendNetSides : public ToleranceNet {
protected:
    BlendNetSides() : ToleranceNet(1e-3) {}
};

TEST_F(BlendNetSides, EverySectionOfTheNetLiesOnTheBlendAtItsParameters)
{
    // A ball of radius 1 rolling round the foot of a cylinder of radius 5
    // standing on z = 0 (a fillet: centre on the circle of radius 6 at
    // height 1), or round the top rim of a cylinder of radius 5 whose top is
    // z = 0 (a round: centre on the circle of radius 4 at height -1).
    struct blend_case {
        const char* name;
        bool convex;
        char blend_sense;
        bool spine_reversed;
    };
    const blend_case cases[] = {
        {"fillet, blend '+', spine '+'", false, '+', false}, {"fillet, blend '-', spine '+'", false, '-', false},
        {"fillet, blend '+', spine '-'", false, '+', true},  {"fillet, blend '-', spine '-'", false, '-', true},
        {"round, blend '+', spine '+'", true, '+', false},   {"round, blend '-', spine '+'", true, '-', false},
        {"round, blend '-', spine '-'", true, '-', true},
    };
    for (const blend_case& c : cases) {
        SCOPED_TRACE(c.name);
        const double range = c.convex ? -1.0 : 1.0;
        node* top = reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, {1, 0, 0}));
        node* wall =
            reinterpret_cast<node*>(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 5, '+', DS_temporary, {1, 0, 0}));
        node* spine = reinterpret_cast<node*>(
            GDS_create_circle({0, 0, range}, {0, 0, 1}, 5 + range, DS_temporary, {1, 0, 0}));
        if (c.spine_reversed) GDS_flip_sense(spine);
        node* blend = reinterpret_cast<node*>(GDS_create_blended_edge(
            {top, range, 1, 'R'}, {wall, range, 1, 'R'}, spine, '_', nullptr, nullptr, c.blend_sense, DS_temporary));
        // The surface's own u interval of a quarter turn.
        QSU_p_space_class space{};
        QSU_classify_p_space(&space, blend);
        const interval u{space.u.low, space.u.low + std::numbers::pi / 2};
        fct_net* made = nullptr;
        bool ok = false;
        const std::string failed_in = failure_reached([&] { ok = FCT__make_surface_net(&made, blend, u, {0, 1}); });
        ASSERT_EQ(failed_in, "");
        ASSERT_TRUE(ok);
        ASSERT_NE(made, nullptr);
        ASSERT_EQ(made->su_type, FCT_net_su_blend);
        int sections = 0;
        for (const auto* s = static_cast<const blend_section*>(made->su_data); s != nullptr; s = s->next, ++sections) {
            const double vs[] = {0.0, 0.25, 0.5, 0.75, 1.0};
            vector on_net[5];
            ASSERT_FALSE(blend_section_points(on_net, 5, vs, s)) << "no section shrinks to a point";
            for (int k = 0; k < 5; ++k) {
                svec on_surface{};
                ASSERT_EQ(QSU_svec_at_parms(&on_surface, nullptr, 0, 0, s->u, vs[k], blend, false, false), 0);
                EXPECT_LT(length(on_net[k] - on_surface.pvec), 1e-6)
                    << "section " << sections << " at u " << s->u << ", v " << vs[k];
            }
        }
        EXPECT_GE(sections, 2);
    }
}

// A fillet of radius 1 round the foot of a cylinder of radius 5 standing on
// z = 0, its spine the circle of radius 6 at height 1 about z.
node* foot_fillet()
{
    node* top = reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, {1, 0, 0}));
    node* wall = reinterpret_cast<node*>(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 5, '+', DS_temporary, {1, 0, 0}));
    node* spine = reinterpret_cast<node*>(GDS_create_circle({0, 0, 1}, {0, 0, 1}, 6, DS_temporary, {1, 0, 0}));
    return reinterpret_cast<node*>(
        GDS_create_blended_edge({top, 1, 1, 'R'}, {wall, 1, 1, 'R'}, spine, '_', nullptr, nullptr, '+', DS_temporary));
}

// The spine's sections as a view asks for them: finer only where the spine
// runs along the line of sight. Without a distance tolerance the marcher
// hands the spine's steps over without their tangents or the step before:
// the view still sets the step angle, from the spine's own tangents and the
// points the march passed.
TEST_F(BlendNetSides, AViewFinersTheSpineOnlyWhereItRunsAlongTheSight)
{
    node* blend = foot_fillet();
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, blend);
    // A half turn from (6, 0, 1) to (-6, 0, 1): at (0, 6, 1) the spine runs
    // along -x.
    const interval u{space.u.low, space.u.low + std::numbers::pi};
    const auto sections = [&](double distance, GM_facet_view_record* view) {
        const net_tolerances tolerances{0.2, distance, 0.0, NULL_DOUBLE};
        control.view_callbacks_set = view != nullptr;
        control.view_callbacks = view;
        fct_net* made = FCT_new_net();
        const int result = make_blend_net(made, blend, u, {0, 1}, &tolerances);
        control.view_callbacks_set = false;
        control.view_callbacks = nullptr;
        EXPECT_EQ(result, 0);
        return result == 0 ? static_cast<const rectangle_grid*>(made->rectangle_data)->u_count : 0;
    };
    vector across{0, 0, 1}, along{1, 0, 0};
    const struct {
        const char* name;
        double distance;
        int kind;
        vector* direction;
        bool finer;
    } cases[] = {
        {"seen from above, the spine always crosses the sight", 0.5, 1, &across, false},
        {"seen along x, the end of the spine runs along the sight", 0.5, 1, &along, true},
        {"a fixed view of kind 3 likewise", 0.5, 3, &along, true},
        {"a view of a kind that holds no direction", 0.5, 7, &along, false},
        {"seen from above, no distance tolerance", 0.0, 1, &across, false},
        {"seen along x, no distance tolerance", 0.0, 1, &along, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const int plain = sections(k.distance, nullptr);
        ASSERT_GE(plain, 16) << "the angular tolerance rules the march";
        GM_facet_view_record view;
        view.one = k.kind;
        view.view_angle = 0.02;
        view.direction = k.direction;
        const int seen = sections(k.distance, &view);
        if (k.finer)
            EXPECT_GT(seen, plain);
        else
            EXPECT_EQ(seen, plain);
    }
}

TEST_F(BlendNetSides, ABlendWithoutOneOfItsSurfacesGetsNoNet)
{
    node* blend = foot_fillet();
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, blend);
    const interval u{space.u.low, space.u.low + std::numbers::pi};
    const net_tolerances tolerances{0.2, 0.5, 0.0, NULL_DOUBLE};
    reinterpret_cast<BLENDED_EDGE_s*>(blend)->surface[1] = nullptr;
    fct_net* one_sided = FCT_new_net();
    EXPECT_EQ(make_blend_net(one_sided, blend, u, {0, 1}, &tolerances), 4);
    EXPECT_EQ(one_sided->rectangle_data, nullptr);
}

// A set minimum width of 0 with a view bounds no step across the blend: the
// net is made with the values the other tolerances give.
TEST_F(BlendNetSides, AMinimumWidthOfZeroUnderAViewBoundsNoStepAcrossTheBlend)
{
    node* blend = foot_fillet();
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, blend);
    const interval u{space.u.low, space.u.low + std::numbers::pi};
    vector across{0, 0, 1};
    GM_facet_view_record view;
    view.one = 1;
    view.view_angle = 0.02;
    view.direction = &across;
    const auto across_count = [&](double min_width, int* result) {
        const net_tolerances tolerances{0.2, 0.5, 0.0, min_width};
        control.view_callbacks_set = true;
        control.view_callbacks = &view;
        fct_net* made = FCT_new_net();
        *result = make_blend_net(made, blend, u, {0, 1}, &tolerances);
        control.view_callbacks_set = false;
        control.view_callbacks = nullptr;
        return *result == 0 ? static_cast<const rectangle_grid*>(made->rectangle_data)->v_count : 0;
    };
    int unset_result = -1, zero_result = -1;
    const int unset = across_count(NULL_DOUBLE, &unset_result);
    const int zero = across_count(0.0, &zero_result);
    ASSERT_EQ(unset_result, 0);
    EXPECT_EQ(zero_result, 0);
    EXPECT_EQ(zero, unset);
}

}  // namespace
