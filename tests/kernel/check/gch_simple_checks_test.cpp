// Elementary geometry checks run under the check trap: the fault each answers
// at the edges of its range, the order of a sub-check's report and its
// caller's, convex hull structure, and the interface's box argument check.
#include "kernel/check/gch.h"
#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/interface/kiu.h"
#include "kernel/interface/kiu_args.h"
#include "kernel/maths/res.h"
#include "tests/kernel/data/node_store_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

namespace {

constexpr double pi = 3.141592653589793;

// Every test gets its fault number through `fault_of` and builds its nodes with `permanent`. The
// resolution is state shared beyond a single test, so it is initialised on both sides of each one.
class ElementaryChecks : public NodeStore {
protected:
    void SetUp() override
    {
        NodeStore::SetUp();
        RES_init(1);
    }
    void TearDown() override
    {
        // A test may leave a changed precision behind, as ResolutionIsReadAtEachCall does, and the
        // tolerances of later tests would shift with it. This mirrors SetUp: the resolution is
        // reset while the node store still stands.
        RES_init(1);
        NodeStore::TearDown();
    }

    // Gives the fault number of the trapped check, 0 when it passes. The check's own bool is not
    // handed back, so a caller that needs it must capture it inside the lambda.
    static int fault_of(const std::function<bool()>& check)
    {
        return GCH_check_handler("TEST", "elementary", check);
    }

    // A tetrahedron on the unit corners: planes x = 0, y = 0, z = 0 and
    // x + y + z = 1, each normal pointing in, then the four corners.
    static HULL_s* tetrahedron(int extra_corners = 0)
    {
        // Room for exactly 12 vectors: 4 planes of 2 vectors each plus 4 corners. `extra_corners`
        // raises only the stored count, never the storage, so a nonzero value makes a hull whose
        // counts overrun its node.
        auto* hull = reinterpret_cast<HULL_s*>(permanent(HULL_nt, 12));
        hull->dimension = 3;
        hull->plane_count = 4;
        hull->corner_count = static_cast<short>(4 + extra_corners);
        const double s = 1.0 / std::sqrt(3.0);
        // Plane i takes a point at vecs[2i] and its normal at vecs[2i + 1]; the corners follow at
        // 2 * plane_count. So vecs[3] is the normal of y = 0, and corner 3, (0, 0, 1), is vecs[8 +
        // 3] = vecs[11]. The tests below alter entries by these indices.
        const vector v[12] = {{0, 0, 0}, {1, 0, 0},  {0, 0, 0}, {0, 1, 0},  {0, 0, 0}, {0, 0, 1},
                              {1, 0, 0}, {-s, -s, -s}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        std::memcpy(hull->vecs, v, sizeof v);
        return hull;
    }
};

// A unit vector at `angle` from the x axis in the xy plane.
vector at_angle(double angle)
{
    return {std::cos(angle), std::sin(angle), 0.0};
}

TEST_F(ElementaryChecks, FaultAtTheEdgesOfEachRange)
{
    const double linear = RES_linear();
    const box null_box{{NULL_DOUBLE, NULL_DOUBLE}, {NULL_DOUBLE, NULL_DOUBLE}, {NULL_DOUBLE, NULL_DOUBLE}};
    // Only x has an extent above the linear resolution, so the box passes as type 2 but is refused
    // both as type 3 and as type 1.
    const box line_box{{0, 1}, {0, 1e-9}, {0, 1e-9}};
    const box inverted{{1, 1 - 2e-8}, {0, 1}, {0, 1}};
    auto* circle = permanent(CIRCLE_nt);
    struct check_case {
        const char* name;
        std::function<bool()> check;
        int fault;  // 0: passes
    };
    // Many rows come in pairs that bracket a limit. An excess of about 5e-13 on the coordinate 500
    // is absorbed, while one of 5e-11 gives fault 12. Other rows fix which sub-check answers: (0,
    // 0, 2) and (1, 0, 0) are perpendicular, so their fault 4 can come only from the length of the
    // first vector.
    const check_case cases[] = {
        {"length of exactly RES_linear", [=] { return GCH_check_length(linear); }, 3},
        {"offset of RES_linear", [=] { return GCH_check_offset(linear); }, 0},
        {"offset of -RES_linear", [=] { return GCH_check_offset(-linear); }, 0},
        {"offset below RES_linear", [=] { return GCH_check_offset(linear / 2); }, 15},
        {"radius of ten times the modelling size", [] { return GCH_check_radius(10000); }, 14},
        {"radius of one", [] { return GCH_check_radius(1); }, 0},
        {"whole angle 2 pi", [] { return GCH_check_whole_angle(2 * pi); }, 0},
        {"whole angle -2 pi", [] { return GCH_check_whole_angle(-2 * pi); }, 7},
        {"half angle pi", [] { return GCH_check_half_angle(pi); }, 0},
        {"half angle -pi", [] { return GCH_check_half_angle(-pi); }, 8},
        {"coordinate 500(1 + 1e-15)", [] { return GCH_check_in_size_box({0, -500 * (1 + 1e-15), 0}); }, 0},
        {"coordinate 500(1 + 1e-13)", [] { return GCH_check_in_size_box({0, 0, 500 * (1 + 1e-13)}); }, 12},
        {"null box, type 0", [&] { return GCH__box(null_box, 0); }, 0},
        {"null box, type 1", [&] { return GCH__box(null_box, 1); }, 0},
        {"null box, type 2", [&] { return GCH__box(null_box, 2); }, 5},
        {"null box, type 4", [&] { return GCH__box(null_box, 4); }, 5},
        {"1 x 1e-9 x 1e-9, type 2", [&] { return GCH__box(line_box, 2); }, 0},
        {"1 x 1e-9 x 1e-9, type 3", [&] { return GCH__box(line_box, 3); }, 5},
        {"1 x 1e-9 x 1e-9, type 1", [&] { return GCH__box(line_box, 1); }, 5},
        {"x inverted by 2e-8, type 0", [&] { return GCH__box(inverted, 0); }, 5},
        {"index 5, both bounds null", [] { return GCH_check_index(5, NULL_INT, NULL_INT); }, 0},
        {"index 5 in [6, null]", [] { return GCH_check_index(5, 6, NULL_INT); }, 2},
        {"index 5 in [null, 4]", [] { return GCH_check_index(5, NULL_INT, 4); }, 2},
        {"split parameter 3.0", [] { return GCH_check_split_parm(3.0); }, 66},
        {"split parameter 3 - 1e-12", [] { return GCH_check_split_parm(3 - 1e-12); }, 66},
        {"split parameter 2.5", [] { return GCH_check_split_parm(2.5); }, 0},
        {"5e-12 rad from perpendicular", [] { return GCH_check_perpendicular(at_angle(0), at_angle(pi / 2 + 5e-12)); }, 0},
        {"1e-10 rad from perpendicular", [] { return GCH_check_perpendicular(at_angle(0), at_angle(pi / 2 + 1e-10)); }, 6},
        {"perpendicular, first not unit", [] { return GCH_check_perpendicular({0, 0, 2}, {1, 0, 0}); }, 4},
        {"perpendicular, second not unit", [] { return GCH_check_perpendicular({0, 0, 1}, {1.001, 0, 0}); }, 4},
        {"cone angle, not unit", [] { return GCH_check_cone_angle(0.5, 0.5); }, 4},
        {"cone angle, zero sine", [] { return GCH_check_cone_angle(0.0, 1.0); }, 91},
        {"between, b not a length", [] { return GCH_check_between(1.0, 0.0); }, 3},
        {"between, b too near a", [] { return GCH_check_between(1.0, 1.0 - 5e-9); }, 10},
        {"circle as a curve", [=] { return GCH_check_node_type(circle, CURVE_cl); }, 0},
        {"circle as a surface", [=] { return GCH_check_node_type(circle, SURFACE_cl); }, 16},
        {"null node as type 1", [] { return GCH_check_node_type(nullptr, 1); }, 0},
        {"null node as a circle", [] { return GCH_check_node_type(nullptr, CIRCLE_nt); }, 16},
        {"sense '?'", [] { return GCH_check_sense('?'); }, 13},
        {"split direction 'W'", [] { return GCH_check_split_direction('W'); }, 136},
        {"check flag 'S'", [] { return GCH_check_flag('S'); }, 0},
        {"order 1", [] { return GCH_check_order(1); }, 64},
        {"weight 0", [] { return GCH_check_weight(0); }, 17},
    };
    for (const check_case& c : cases) {
        SCOPED_TRACE(c.name);
        bool answer = false;
        // The assignment keeps the check's answer while still returning it to the handler. It is
        // tested only for passing rows, because a check that faults need not return and may leave
        // `answer` false.
        EXPECT_EQ(fault_of([&] { return answer = c.check(); }), c.fault);
        if (c.fault == 0) {
            EXPECT_TRUE(answer);
        }
    }
}

// Only x is null here. Type 0 accepts such a box with a warning alone; type 3 logs the same
// warning and then faults, so the order of the two records can be checked.
TEST_F(ElementaryChecks, PartlyNullBoxWarnsBeforeItsFault)
{
    const box partly_null{{NULL_DOUBLE, NULL_DOUBLE}, {0, 1}, {0, 1}};
    EXPECT_EQ(fault_of([&] { return GCH__box(partly_null, 0); }), 0) << "taken as null";
    ERR_record warning;
    ERR_ask_nth_error(&warning, 0);
    EXPECT_EQ(warning.error_class, ERR_warning);
    EXPECT_STREQ(warning.routine, "GCH__box");

    EXPECT_EQ(fault_of([&] { return GCH__box(partly_null, 3); }), 5);
    ERR_record fault;
    // Index 0 is the latest record and -1 the one before it, so the warning that was at 0 after
    // the first call is now looked up at -1.
    ERR_ask_nth_error(&warning, -1);
    ERR_ask_nth_error(&fault, 0);
    EXPECT_EQ(warning.error_class, ERR_warning);
    EXPECT_EQ(warning.code, 0);
    EXPECT_STREQ(warning.file, "GCH_SIMPLE_CHECKS");
    EXPECT_EQ(fault.code, 5);
}

// The same two vectors are checked before and after the precision changes, so only the resolution
// can account for the different answer.
TEST_F(ElementaryChecks, ResolutionIsReadAtEachCall)
{
    const vector x = at_angle(0);
    const vector nearly_y = at_angle(pi / 2 + 1e-10);
    ASSERT_EQ(fault_of([&] { return GCH_check_perpendicular(x, nearly_y); }), 6);
    ASSERT_EQ(RES_set_precision(1e-9), 0);  // modelling size 10
    EXPECT_EQ(fault_of([&] { return GCH_check_perpendicular(x, nearly_y); }), 0);
    // With size 10 the coordinate limit is 5 and the radius limit 100, so 6 and 150 now fault.
    // Under the default size of 1000 both lie well inside the limits of 500 and 10000.
    EXPECT_EQ(fault_of([] { return GCH_check_in_size_box({6, 0, 0}); }), 12);
    EXPECT_EQ(fault_of([] { return GCH_check_radius(150); }), 14);
}

TEST_F(ElementaryChecks, ZeroChordStoresItsFirstPoint)
{
    // The sevens match neither point, so a write to the result shows. The points differ only in z,
    // and the exact comparison with 3.0 tells the first from the second.
    vector result{7, 7, 7};
    EXPECT_EQ(fault_of([&] { return GCH_check_chord(result, {1, 2, 3}, {1, 2, 3 + 5e-9}); }), 62);
    EXPECT_EQ(result.z, 3.0);
    result = {7, 7, 7};
    EXPECT_EQ(fault_of([&] { return GCH_check_chord(result, {1, 2, 3}, {1, 2, 3 + 2e-8}); }), 0);
    EXPECT_EQ(result.z, 7.0) << "untouched when the chord is long enough";
}

// Each altered tetrahedron is a fresh hull, so one defect cannot mask another. The segment is
// reused, and is made valid again before its dimension is spoilt.
TEST_F(ElementaryChecks, ConvexHulls)
{
    HULL_s* good = tetrahedron();
    EXPECT_EQ(fault_of([&] { return GCH_check_hull(good); }), 0);

    HULL_s* moved = tetrahedron();
    // Moving z by 2e-8 puts the corner 2e-8 / sqrt(3), about 1.15e-8, outside the slanted plane,
    // since the shift is measured along that plane's normal.
    moved->vecs[11].z += 2e-8;  // corner 3 leaves the slanted plane
    EXPECT_EQ(fault_of([&] { return GCH_check_hull(moved); }), 19) << "the corner's fault comes first";

    // Four planes and five corners need 2 * 4 + 5 = 13 vectors, one more than the node holds.
    HULL_s* past_end = tetrahedron(1);  // five corners in room for four
    EXPECT_EQ(fault_of([&] { return GCH_check_hull(past_end); }), 18);
    EXPECT_EQ(fault_of([&] { return GCH_check_hull_corners(past_end); }), 18);
    HULL_s* many_planes = tetrahedron();
    many_planes->plane_count = 30000;
    EXPECT_EQ(fault_of([&] { return GCH_check_hull(many_planes); }), 18);

    HULL_s* tilted = tetrahedron();
    // The direction stays along y; only the length, 1.01, is wrong.
    tilted->vecs[3] = {0, 1.01, 0};
    EXPECT_EQ(fault_of([&] { return GCH_check_hull(tilted); }), 4) << "a plane's normal is not a unit vector";

    auto* segment = reinterpret_cast<HULL_s*>(permanent(HULL_nt, 2));
    segment->dimension = 1;
    // With no planes the corners start at vecs[0]. They are first 5e-9 apart, too short for a
    // length, and then 1 apart.
    segment->plane_count = 0;
    segment->corner_count = 2;
    segment->vecs[0] = {1, 1, 1};
    segment->vecs[1] = {1, 1, 1 + 5e-9};
    EXPECT_EQ(fault_of([&] { return GCH_check_hull(segment); }), 3);
    segment->vecs[1].z = 2;
    EXPECT_EQ(fault_of([&] { return GCH_check_hull(segment); }), 0);
    segment->dimension = 4;
    EXPECT_EQ(fault_of([&] { return GCH_check_hull(segment); }), 2);
    EXPECT_EQ(fault_of([] { return GCH_check_hull(nullptr); }), 18);
}

TEST_F(ElementaryChecks, InterfaceRefusesAnInvertedBoxArgument)
{
    // `KIU_vld_box` reports by raising, so the recovery lambda turns the raised error into its
    // ifail. The result is 0 when nothing is raised.
    const auto failure_of = [](const box& b) {
        return ERR_protect(
            [&] {
                KIU_vld_box(b, "box");
                return 0;
            },
            [](const ERR_record&) { return KIU_error_state.ifail; });
    };
    EXPECT_EQ(failure_of({{1, 1 - 2e-8}, {0, 1}, {0, 1}}), 909);
    EXPECT_EQ(failure_of({{1, 1 - 5e-9}, {0, 1}, {0, 1}}), 0) << "inverted within RES_linear";
}

}  // namespace
