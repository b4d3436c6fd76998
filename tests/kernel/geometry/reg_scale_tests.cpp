// Regional scales: the global scale for kinds without a regional rule,
// swept surfaces asked over a whole direction, B-surface boxes outside the
// natural ranges, and the normalisation of parameter boxes.
#include "tests/kernel/geometry/eval_fixture.h"

#include <string>
#include <vector>

namespace {

// Drives QSU_reg_scale over parameter boxes on planes, spheres, swept surfaces and B-surfaces, and
// QSU_pbox_in_p_space over a hand-made parameter space. The scale tests judge the return code
// together with the scale: 1 goes with a fall back to the surface's global scale, and 0 is the
// code of the swept surface's answers. The B-surface tests first plant a recognisable global scale
// with cache_global_scale, so an answer taken from it can be told from a computed one. The last
// test needs no surface, as it fills in the ranges itself.
const vector X{1, 0, 0}, Z{0, 0, 1};

node* as_node(void* p) { return static_cast<node*>(p); }

// A bicubic over u knots 0, 1, 2 and v knots 0, 1 with 5 x 4 vertices.
node* bicubic(bool u_periodic)
{
    // Coordinates go in with u as the outer index and v as the inner one, three per vertex, so
    // vertex (a, b) starts at 3 * (4 * a + b).
    std::vector<double> v;
    const int nu = u_periodic ? 4 : 5;
    for (int a = 0; a < nu; ++a)
        for (int b = 0; b < 4; ++b) {
            v.push_back(a + 0.2 * std::sin(b));
            v.push_back(b + 0.3 * std::cos(a));
            v.push_back(std::sin(0.9 * a + 0.4 * b));
        }
    const double vk[] = {0, 1};
    const int vm[] = {4, 4};
    if (u_periodic) {
        const double uk[] = {0, 1, 2, 3, 4, 5, 6, 7};
        const int um[] = {1, 1, 1, 1, 1, 1, 1, 1};
        return as_node(GDS_create_b_surface_of_data(3, 3, 4, 4, v.data(), 8, 2, uk, vk, um, vm, true, false, true,
                                                    false, false, 3, '+', DS_temporary));
    }
    // Multiplicities 4 + 1 + 4 make 9 knots, which is 5 vertices plus the degree 3 plus 1; a
    // change to one of these counts must be matched in the others.
    const double uk[] = {0, 1, 2};
    const int um[] = {4, 1, 4};
    return as_node(GDS_create_b_surface_of_data(3, 3, 5, 4, v.data(), 3, 2, uk, vk, um, vm, false, false, false,
                                                false, false, 3, '+', DS_temporary));
}

// Gives the B-surface a cached global scale, so that no minimum radii are
// asked for.
void cache_global_scale(node* surface, double scale)
{
    // The space is not read afterwards. The classification has to come first: the scale is written
    // into the surface's data, which must exist by then.
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    auto* b = reinterpret_cast<B_SURFACE_s*>(surface);
    ASSERT_NE(b->data, nullptr);
    b->data->scale = scale;
}

}  // namespace

TEST_F(Evaluation, RegionalScaleOfKindsWithoutARuleIsTheGlobalScale)
{
    node* plane = as_node(GDS_create_plane({0, 0, 0}, Z, DS_temporary, X));
    node* sphere = as_node(GDS_create_sphere({0, 0, 0}, 2.0, '+', DS_temporary, Z, X));
    for (node* s : {plane, sphere}) {
        // Starts at 0.0, so the NULL_DOUBLE below proves that the call wrote the result. Even the
        // sphere of radius 2 reports a null scale here.
        double scale = 0.0;
        EXPECT_EQ(QSU_reg_scale(&scale, nullptr, s, 0.1, 0.2, 0.1, 0.2, false), 1);
        EXPECT_EQ(scale, NULL_DOUBLE);
    }
}

TEST_F(Evaluation, RegionalScaleOfASweptSurfaceOverAWholeDirection)
{
    // A circle swept along its normal: its global scale is the radius.
    node* circle = as_node(GDS_create_circle({0, 0, 0}, Z, 2.0, DS_temporary, X));
    node* swept = as_node(GDS_create_swept_surf(circle, Z, '+', DS_temporary));
    struct box_case {
        const char* name;
        double u_low, u_high, v_low, v_high;
    };
    // Null ends and a length of two_pi both stand for a whole direction, and one such direction is
    // enough, be it u or v. The box from 7 to 8 is just 1 long but lies past two_pi (about 6.283),
    // and must get the same answer.
    const std::vector<box_case> boxes = {
        {"null u interval", NULL_DOUBLE, NULL_DOUBLE, 0.0, 1.0},
        {"u a whole turn", 1.0, 1.0 + two_pi, 0.0, 1.0},
        {"u wholly above the period", 7.0, 8.0, 0.0, 1.0},
        {"null v interval", 1.0, 2.0, NULL_DOUBLE, NULL_DOUBLE},
    };
    for (const box_case& b : boxes) {
        double scale = 0.0;
        EXPECT_EQ(QSU_reg_scale(&scale, nullptr, swept, b.u_low, b.u_high, b.v_low, b.v_high, false), 0) << b.name;
        // Compared exactly, while the part turn below allows 1e-9 for a radius that is computed
        // over the box.
        EXPECT_EQ(scale, 2.0) << b.name;
    }
    // A part of the turn asks the swept regional radii, which find the
    // circle's radius over that part too.
    double scale = 0.0;
    const std::string raised =
        raised_by([&] { EXPECT_EQ(QSU_reg_scale(&scale, nullptr, swept, 1.0, 2.0, 0.0, 1.0, false), 0); });
    EXPECT_EQ(raised, "");
    EXPECT_NEAR(scale, 2.0, 1e-9);
}

TEST_F(Evaluation, RegionalScaleOfABSurfaceBoxOutsideItsRanges)
{
    node* b = bicubic(false);
    cache_global_scale(b, 0.125);
    struct box_case {
        const char* name;
        double u_low, u_high, v_low, v_high;
    };
    // The natural ranges are u in [0, 2] and v in [0, 1]. In each row one direction misses its
    // range entirely while the other lies inside; that alone must bring back the planted 0.125
    // with code 1.
    const std::vector<box_case> boxes = {
        {"wholly beyond u high", 2.5, 3.0, 0.2, 0.4},
        {"wholly below u low", -2.0, -1.0, 0.2, 0.4},
        {"wholly beyond v high", 0.2, 0.4, 1.5, 2.0},
    };
    for (const box_case& c : boxes) {
        double scale = 0.0;
        EXPECT_EQ(QSU_reg_scale(&scale, nullptr, b, c.u_low, c.u_high, c.v_low, c.v_high, false), 1) << c.name;
        EXPECT_EQ(scale, 0.125) << c.name;
    }
}

TEST_F(Evaluation, RegionalScaleOfABSurfaceBoxInsideItsRanges)
{
    node* b = bicubic(false);
    // The planted scale acts as a floor: whichever of the two accepted codes comes back, the
    // answer may not be below 1e-3.
    cache_global_scale(b, 1e-3);
    double scale = 0.0;
    // If the call raises, code is not assigned and keeps -1, which matches neither accepted code.
    int code = -1;
    const std::string raised = raised_by([&] { code = QSU_reg_scale(&scale, nullptr, b, 0.2, 0.8, 0.1, 0.9, false); });
    ASSERT_FALSE(raised == "QSU_curvatures") << "principal curvatures failed: QSU_curvatures raised a failure";
    ASSERT_EQ(raised, "");
    EXPECT_TRUE(code == 0 || code == 1);
    EXPECT_GE(scale, 1e-3);
}

TEST_F(Evaluation, ParameterBoxesAgainstTheNaturalRanges)
{
    QSU_p_space_class space{};
    space.u_start = space.u_end = QSU_bounded;
    space.u = {0.0, 2.0};
    space.v_start = space.v_end = QSU_periodic;
    space.v = {0.0, two_pi};
    // u and v are rewritten in place, and u_after and v_after are what they must become. The codes
    // describe the low end and then the high end: 0 within the range, -1 below it, 1 above it.
    struct box_case {
        const char* name;
        interval u, v;
        int u_codes[2], v_codes[2];
        interval u_after, v_after;
        bool inside;
    };
    const double eps = RES_angular();
    // A bounded u is not shifted, so 2.5 against [0, 2] stays and is coded 1. A periodic v moves
    // by whole periods when that brings it inside, so 1 + two_pi becomes 1. The box from 6 to 7
    // straddles two_pi, no shift can fit it, and it stays with its high end coded 1.
    const std::vector<box_case> cases = {
        {"inside", {0.5, 1.5}, {1.0, 2.0}, {0, 0}, {0, 0}, {0.5, 1.5}, {1.0, 2.0}, true},
        {"null intervals become the natural ones", null_interval, null_interval, {0, 0}, {0, 0}, {0, 2}, {0, two_pi},
         true},
        {"ends within eps snap onto the range", {-eps / 2, 2.0 + eps / 2}, {1.0, 2.0}, {0, 0}, {0, 0}, {0, 2},
         {1.0, 2.0}, true},
        {"u beyond the high end", {1.5, 2.5}, {1.0, 2.0}, {0, 1}, {0, 0}, {1.5, 2.5}, {1.0, 2.0}, false},
        {"u wholly below", {-2.0, -1.0}, {1.0, 2.0}, {-1, -1}, {0, 0}, {-2.0, -1.0}, {1.0, 2.0}, false},
        {"v a period up is pulled down", {0.5, 1.5}, {1.0 + two_pi, 2.0 + two_pi}, {0, 0}, {0, 0}, {0.5, 1.5},
         {1.0, 2.0}, true},
        {"v across the seam", {0.5, 1.5}, {6.0, 7.0}, {0, 0}, {0, 1}, {0.5, 1.5}, {6.0, 7.0}, false},
    };
    // Taken by copy, because the call writes through &c.u and &c.v while the table is const.
    for (box_case c : cases) {
        int u_codes[2], v_codes[2];
        const bool inside = QSU_pbox_in_p_space(u_codes, v_codes, &c.u, &c.v, &space);
        EXPECT_EQ(inside, c.inside) << c.name;
        EXPECT_EQ(u_codes[0], c.u_codes[0]) << c.name;
        EXPECT_EQ(u_codes[1], c.u_codes[1]) << c.name;
        EXPECT_EQ(v_codes[0], c.v_codes[0]) << c.name;
        EXPECT_EQ(v_codes[1], c.v_codes[1]) << c.name;
        EXPECT_NEAR(c.u.low, c.u_after.low, 1e-12) << c.name;
        EXPECT_NEAR(c.u.high, c.u_after.high, 1e-12) << c.name;
        EXPECT_NEAR(c.v.low, c.v_after.low, 1e-12) << c.name;
        EXPECT_NEAR(c.v.high, c.v_after.high, 1e-12) << c.name;
    }
}
