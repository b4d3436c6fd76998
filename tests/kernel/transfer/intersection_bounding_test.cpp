// Intersection curves of older files on composite surfaces: the test of a
// point outside a surface's natural box, the test of a curve that runs off
// its composite, the widening of a blend interval across a periodic seam,
// and the high end of a spine interval moved past the low one by whole
// periods (in one step, and refused for a period that cannot end).
#include "receive_driver_fixture.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/transfer/mod.h"

namespace {

using receive_test::ReceiveDriver;

template <class T>
node* N(T* p)
{
    return reinterpret_cast<node*>(p);
}

class IntersectionBounding : public ReceiveDriver {};

TEST_F(IntersectionBounding, PointsOutsideTheNaturalBoxOfNonPeriodicDirectionsOnly)
{
    const double angular = RES_angular();
    QSU_p_space_class box{};
    box.u_start = box.u_end = QSU_bounded;
    box.u = {0, 2};
    box.v_start = box.v_end = QSU_periodic;
    box.v = {0, 1};
    struct {
        double u, v;
        bool outside;
    } const cases[] = {
        {1.0, 0.5, false},                 // inside
        {-0.5, 0.5, true},                 // below the u start
        {2.0 + 10 * angular, 0.5, true},   // above the u end
        {-angular / 2, 0.5, false},        // within the angular precision
        {1.0, 7.0, false},                 // v is periodic: never outside
        {NULL_DOUBLE, 0.5, false},         // an unset value is not tested
    };
    for (const auto& c : cases)
        EXPECT_EQ(MOD__uv_outside_box(c.u, c.v, box), c.outside) << c.u << ", " << c.v;
}

TEST_F(IntersectionBounding, ACurveRunsOutsideOnlyThroughAPointOffItsComposite)
{
    // A bilinear composite over the unit square in z = 0 and the plane
    // y = 0.5 across it.
    const double grid[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    const double knots[] = {0, 0, 1, 1};
    CPS_s* cps = GDS_create_cps(nullptr, GDS_create_bspline_surf(3, 2, 2, 2, 2, grid, knots, false, knots, false,
                                                                 DS_permanent),
                                '+', DS_permanent);
    PLANE_s* plane = GDS_create_plane({0, 0.5, 0}, {0, 1, 0}, DS_permanent, null_vector);
    PLANE_s* other = GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_permanent, null_vector);
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, N(cps));
    const double middle = 0.5 * (space.u.low + space.u.high);
    const double below = space.u.low - 0.5 * (space.u.high - space.u.low);
    auto curve = [&](node* first, double end_u) {
        hvec start = GDS_bare_hvec({0.25, 0.5, 0}), end = GDS_bare_hvec({0.75, 0.5, 0});
        start.u[1] = middle;
        start.v[1] = middle;
        end.u[1] = end_u;
        end.v[1] = middle;
        return GDS_create_intersection(N(plane), first, 'L', &start, 'L', &end, DS_permanent);
    };
    EXPECT_FALSE(MOD__intersection_runs_outside(curve(N(cps), middle)));
    EXPECT_TRUE(MOD__intersection_runs_outside(curve(N(cps), below))) << "end limit below the u start";
    EXPECT_FALSE(MOD__intersection_runs_outside(curve(N(other), below))) << "a plane is not tested";
}

TEST_F(IntersectionBounding, BlendIntervalsJoinAcrossThePeriodicSeamWhenThatIsShorter)
{
    const double P = 2 * std::numbers::pi;
    struct {
        interval blend, added;
        double period;
        interval want;
    } const cases[] = {
        {{6.0, 6.2}, {0.1, 0.3}, P, {6.0, 0.3 + P}},         // shifted up across the seam
        {{0.1, 0.3}, {6.0, 6.2}, P, {6.0 - P, 0.3}},         // shifted down across the seam
        {{1.0, 2.0}, {2.5, 3.0}, P, {1.0, 3.0}},             // no shift is shorter
        {{6.0, 6.2}, {0.1, 0.3}, 0, {0.1, 6.2}},             // not periodic
        {{NULL_DOUBLE, NULL_DOUBLE}, {0.1, 0.3}, P, {0.1, 0.3}},  // the first interval
    };
    for (const auto& c : cases) {
        interval got = c.blend;
        MOD__add_to_blend_interval(&got, c.added, c.period);
        EXPECT_NEAR(got.low, c.want.low, 1e-12) << c.blend.low << " + " << c.added.low;
        EXPECT_NEAR(got.high, c.want.high, 1e-12) << c.blend.low << " + " << c.added.low;
    }
}

TEST_F(IntersectionBounding, SpineHighEndMovesPastTheLowByWholePeriodsOrFails)
{
    const double P = 2 * std::numbers::pi;
    const double angular = RES_angular();
    struct {
        double high, low, period;
        bool ok;
        double want;
    } const cases[] = {
        {0.3, 6.0, P, true, 0.3 + P},
        {2.0, 1.0, P, true, 2.0},                      // already past
        {6.0, 6.0, P, true, 6.0 + P},                  // equal ends take a period
        {6.0 + angular / 2, 6.0, P, true, 6.0 + angular / 2 + P},
        {0.0, 1e12, 1.0, true, 1e12 + 1.0},           // a gap of many periods, in one step
        {0.3, 6.0, 0.0, false, 0.3},                  // no period
        {0.3, 6.0, -P, false, 0.3},
        {0.3, 6.0, std::numeric_limits<double>::infinity(), false, 0.3},
        {0.3, 6.0, std::numeric_limits<double>::quiet_NaN(), false, 0.3},
    };
    for (const auto& c : cases) {
        double high = c.high;
        EXPECT_EQ(MOD__spine_high_past_low(&high, c.low, c.period), c.ok) << c.high << " " << c.low << " " << c.period;
        EXPECT_NEAR(high, c.want, 1e-6 * std::max(1.0, std::fabs(c.want))) << c.high << " " << c.low;
        if (c.ok) {
            EXPECT_GT(high, c.low + angular);
            EXPECT_LE(high, c.low + angular + c.period * (1 + 1e-9)) << "no more periods than needed";
        }
    }
}

}  // namespace
