// The faceter's blend net reaches a rolling-ball blend through its spine:
// a face on a blended edge whose spine is a circle gets a blend net.
#include "kernel/construct/cns.h"
#include "tests/kernel/construct/failure_raised.h"
#include "tests/kernel/facet/net_fixture.h"

#include <gtest/gtest.h>

#include <numbers>

namespace {

class BlendNets : public ToleranceNet {
protected:
    BlendNets() : ToleranceNet(1e-3) {}
};

TEST_F(BlendNets, ABlendedEdgeOnACircleSpineGetsABlendNet)
{
    // A ball of radius 1 rolling round the foot of a cylinder of radius 5
    // standing on the plane z = 0: its centre runs on the circle of radius 6
    // at height 1.
    node* floor = reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, {1, 0, 0}));
    node* wall = reinterpret_cast<node*>(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 5, '+', DS_temporary, {1, 0, 0}));
    node* spine = reinterpret_cast<node*>(GDS_create_circle({0, 0, 1}, {0, 0, 1}, 6, DS_temporary, {1, 0, 0}));
    node* blend = reinterpret_cast<node*>(GDS_create_blended_edge({floor, 1, 1, 'R'}, {wall, 1, 1, 'R'}, spine, '_',
                                                                  nullptr, nullptr, '-', DS_temporary));
    fct_net* made = nullptr;
    bool ok = false;
    const std::string raised = construct_failure_raised([&] {
        ok = FCT__make_surface_net(&made, blend, {0, std::numbers::pi / 2}, {0, 1});
    });
    ASSERT_EQ(raised, "") << "the net of the blend raised a failure";
    ASSERT_TRUE(ok);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->su_type, FCT_net_su_blend);
}

}  // namespace
