// How two faces meet at one point of their shared curve: transverse
// crossings by the triple product, tangent joins by the curvatures across
// the curve, and the tolerance bands of the triple product.
#include "kernel/geometry/qcu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"
#include "tests/kernel/geometry/face_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <cmath>
#include <string>

namespace {

// Checks the code QCU_convexity gives for two faces meeting at the origin. The helpers build
// planes and cylinders through that point, evaluate each into an svec, evaluate the shared line
// into a cvec and pass all three on with the two reversal flags, a mode and an optional tolerance.
// The tests first let the triple product decide, then the curvatures, then the bands set by a
// tolerance. One test calls QCU_convexity directly, because it needs the two surface points to
// differ.
class PointConvexity : public FaceFixture {
protected:
    static node* plane(vector point, vector normal)
    {
        return as_node(GDS_create_plane(point, MAT_normalise(normal), DS_temporary, null_vector));
    }
    // A cylinder along y through `centre`.
    static node* cylinder(vector centre, double radius, char sense = '+')
    {
        return as_node(GDS_create_cylinder(centre, {0, 1, 0}, radius, sense, DS_temporary, {1, 0, 0}));
    }
    // The surface must pass through the origin, as nothing here tests it. A cylinder therefore
    // needs its axis exactly one radius away, such as centre z = 2 with radius 2.
    static svec at_origin(node* surface)
    {
        svec s{};
        QCU_set_svec(&s, surface, {0, 0, 0}, NULL_DOUBLE, NULL_DOUBLE);
        return s;
    }
    // The shared curve: a line through the origin along `direction`.
    cvec along(vector direction)
    {
        cvec c{};
        QCU_set_cvec(&c, line({0, 0, 0}, direction), {0, 0, 0}, 0.0);
        return c;
    }
    int convexity(node* s1, bool r1, node* s2, bool r2, vector direction, int mode, double x = NULL_DOUBLE)
    {
        svec a = at_origin(s1), b = at_origin(s2);
        cvec c = along(direction);
        return QCU_convexity(&a, r1, &b, r2, &c, mode, x);
    }
};

TEST_F(PointConvexity, TransverseCrossingsFollowTheTripleProduct)
{
    node* floor = plane({0, 0, 0}, {0, 0, 1});
    node* wall = plane({0, 0, 0}, {1, 0, 0});
    // With normals +z and +x and T = +y, the triple product is (z × x) · y = 1, hence convex.
    // Turning T round, or reversing one face, makes it -1.
    EXPECT_EQ(convexity(floor, false, wall, false, {0, 1, 0}, 1), QCU_convex);
    EXPECT_EQ(convexity(floor, false, wall, false, {0, -1, 0}, 1), QCU_concave);
    EXPECT_EQ(convexity(floor, true, wall, false, {0, 1, 0}, 1), QCU_concave) << "one reversed face flips it";
    EXPECT_EQ(convexity(floor, false, wall, false, {0, 1, 0}, 0), QCU_knife_flat)
        << "mode 0 never asks the triple product: two flat surfaces, normals not agreeing";
}

TEST_F(PointConvexity, CoincidentPlanesInModeOneWarnAndGoToTheCurvatures)
{
    node* a = plane({0, 0, 0}, {0, 0, 1});
    node* b = plane({0, 0, 0}, {0, 0, 1});
    // Coincident planes give a triple product of 0 and have no curvature, so the agreement of the
    // normals is what separates smooth from knife. A new capture in each pass keeps the count at
    // one.
    for (const auto& [reversed, expected] : {std::pair{false, QCU_smooth_flat}, std::pair{true, QCU_knife_flat}}) {
        report_capture capture;
        EXPECT_EQ(convexity(a, false, b, reversed, {0, 1, 0}, 1), expected);
        // Stops the test if nothing was captured, since the next lines index entry 0.
        ASSERT_EQ(capture.all().size(), 1u);
        EXPECT_EQ(capture.all()[0].format, "Triple product $f looks tangent, but ISS failed to spot it");
        EXPECT_EQ(capture.all()[0].error_class, ERR_warning);
        EXPECT_EQ(capture.all()[0].file, "QCU_CONVEXITY");
    }
}

TEST_F(PointConvexity, TangentJoinsAreClassifiedByCurvatureAcrossTheCurve)
{
    node* floor = plane({0, 0, 0}, {0, 0, 1});
    node* below = cylinder({0, 0, -1}, 1);  // touches the floor at the origin, outward normal +z
    node* above = cylinder({0, 0, 1}, 1);   // touches it from above, outward normal -z
    node* big_above = cylinder({0, 0, 2}, 2);
    struct row {
        const char* name;
        node* s1;
        bool r1;
        node* s2;
        bool r2;
        int expected;
    };
    // Near the origin `below` falls as -x²/2, `above` rises as x²/2, `big_above` rises as x²/4 and
    // the floor stays at 0. Measured against a common normal +z, falling is convex and rising is
    // concave. One face of each kind leaves the join undecided.
    const row rows[] = {
        {"plane and a cylinder curving away", floor, false, below, false, QCU_smooth_convex},
        {"plane and a cylinder curving towards it", floor, false, above, true, QCU_smooth_concave},
        {"convex against concave cylinder", below, false, big_above, true, QCU_smooth_undecided},
        {"both reversed turns 2 into 3", floor, true, below, true, QCU_smooth_concave},
        {"knife edge, convex", floor, false, below, true, QCU_knife_convex},
        {"knife edge, both reversed: concave", floor, true, below, false, QCU_knife_concave},
        {"knife edge of two flat planes", floor, false, plane({0, 0, 0}, {0, 0, -1}), false, QCU_knife_flat},
    };
    for (const row& r : rows)
        EXPECT_EQ(convexity(r.s1, r.r1, r.s2, r.r2, {0, 1, 0}, 0), r.expected) << r.name;
}

TEST_F(PointConvexity, AGivenToleranceBandsTheTripleProduct)
{
    node* floor = plane({0, 0, 0}, {0, 0, 1});
    const double x = 1e-3;
    // The second plane's normal leans from +z towards +x by asin(l), which
    // makes the triple product with T = +y exactly l.
    auto leaning = [](double l) { return plane({0, 0, 0}, {l, 0, std::sqrt(1 - l * l)}); };
    struct row {
        const char* name;
        double l;
        bool reversed;
        int expected;
    };
    // With x = 1e-3 the bands change at 1e-3 and 1e-2. Both planes are flat, yet below x the
    // expected codes are the undecided ones, not the flat ones that coincident planes give without
    // a tolerance.
    const row rows[] = {
        {"above 10x: transverse", 0.1, false, QCU_convex},
        {"below x, normals agreeing", 1e-4, false, QCU_smooth_undecided},
        {"below x, normals opposed", 1e-4, true, QCU_knife_undecided},
    };
    for (const row& r : rows) EXPECT_EQ(convexity(floor, false, leaning(r.l), r.reversed, {0, 1, 0}, 1, x), r.expected) << r.name;

    // In the middle band, points apart from each other decide by the sign.
    svec a = at_origin(floor), b{};
    // The leaning normal has no y component, so this point lies on the plane and on the shared
    // line, 1e-3 from the first point. The triple product 5e-3 is positive, hence convex.
    QCU_set_svec(&b, leaning(5e-3), {0, 1e-3, 0}, NULL_DOUBLE, NULL_DOUBLE);
    cvec c = along({0, 1, 0});
    EXPECT_EQ(QCU_convexity(&a, false, &b, false, &c, 1, x), QCU_convex);
}

TEST_F(PointConvexity, MiddleBandAtOnePointAsksTheIntersector)
{
    node* floor = plane({0, 0, 0}, {0, 0, 1});
    node* leaning = plane({0, 0, 0}, {5e-3, 0, std::sqrt(1 - 25e-6)});
    int code = -1;
    // The triple product is 5e-3 again, but both svecs now sit at the origin. The lambda returns
    // nothing, so the result leaves it through `code`.
    RUN_FAILING_ON_RAISE([&] { code = convexity(floor, false, leaning, false, {0, 1, 0}, 1, 1e-3); },
                         "ISS_classify_pvec");
    EXPECT_EQ(code, QCU_convex) << "planes crossing at a line are not special";
}

}  // namespace
