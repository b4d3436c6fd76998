// The net of a rolling-ball blend lies on the blend: each section the net
// keeps, at its u, gives the points the surface gives at (u, v) for v from
// one side to the other, whichever the blend's sense and its spine's, for a
// rounded (convex) edge and a filleted (concave) one.
#include "kernel/geometry/qsu.h"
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
        const std::string interim = interim_reached([&] { ok = FCT__make_surface_net(&made, blend, u, {0, 1}); });
        ASSERT_EQ(interim, "");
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

}  // namespace
