// A torus against a sphere and against a cylinder: circles about the
// torus axis, the meridian circle of a sphere or cylinder that fits the
// tube, touching points, and what the general method is handed.
#include "tests/kernel/intersect/iss_tori_fixture.h"

#include <cmath>
#include <string>

using TorusSphere = ToriPairs;
using CylinderTorus = ToriPairs;

namespace {
// A null_vector normal switches the direction check off; radius and centre are still checked.
struct expected_circle {
    double radius;
    vector centre;
    vector normal;  // null: either way round
};
}  // namespace

// With the sphere's centre on the torus axis the problem is flat: in a half-plane through the
// axis, tube and sphere are two circles, and a common point off the axis sweeps out a circle. A
// sphere centred on the spine with the tube's radius shares one tube circle instead. No case here
// may reach the general method.
TEST_F(TorusSphere, ClosedForms)
{
    struct sphere_case {
        const char* name;
        double major, minor;
        vector centre;
        double radius;
        int code;
        std::vector<expected_circle> circles;
        int touching_circles;
        std::vector<vector> singular;  // side-1 terminator points, marked on the circle
        std::vector<vector> isolated;
    };
    const double s3 = std::sqrt(3.0), s10 = std::sqrt(10.0);
    // Sphere at height 4, radius 4: its centre is 5 = 4 + 1 from the spine, so they touch 4/5 of
    // the way along, at radius 2.4 and height 4 - 3.2 = 0.8. A spindle with radii 1 and 2 cuts its
    // axis at heights of plus and minus sqrt(4 - 1), which is s3.
    const sphere_case cases[] = {
        {"centred at the torus centre", 3, 1, {0, 0, 0}, s10, ISS_code_curves,
         {{3, {0, 0, 1}, z_dir}, {3, {0, 0, -1}, {0, 0, -1}}}, 0, {}, {}},
        {"on the axis touching the tube outside", 3, 1, {0, 0, 4}, 4, ISS_code_curves, {{2.4, {0, 0, 0.8}, null_vector}},
         1, {}, {}},
        {"on the axis touching the tube inside", 3, 1, {0, 0, 0}, 4, ISS_code_curves, {{4, {0, 0, 0}, null_vector}}, 1,
         {}, {}},
        {"on the axis above the centre", 3, 1, {0, 0, 1}, s10, ISS_code_curves,
         {{3.1622499, {0, 0, 0.9867497}, null_vector}, {2.5377501, {0, 0, -0.8867497}, null_vector}}, 0, {}, {}},
        {"fitting the tube of a ring", 3, 1, {3, 0, 0}, 1, ISS_code_curves, {{1, {3, 0, 0}, null_vector}}, 1, {}, {}},
        {"fitting the tube of a horn", 1, 1, {1, 0, 0}, 1, ISS_code_curves, {{1, {1, 0, 0}, null_vector}}, 1,
         {{0, 0, 0}}, {}},
        {"fitting the tube of a spindle", 1, 2, {1, 0, 0}, 2, ISS_code_curves, {{2, {1, 0, 0}, null_vector}}, 1,
         {{0, 0, s3}, {0, 0, -s3}}, {}},
        {"centred on a spindle through its poles", 1, 2, {0, 0, 0}, s3, ISS_code_points, {}, 0, {},
         {{0, 0, s3}, {0, 0, -s3}}},
        {"far away", 3, 1, {20, 0, 0}, 1, ISS_code_none, {}, 0, {}, {}},
    };
    for (const sphere_case& c : cases) {
        SCOPED_TRACE(c.name);
        node* t = torus({0, 0, 0}, z_dir, c.major, c.minor);
        node* s = sphere(c.centre, c.radius);
        start(t, s);
        int code = -1;
        ASSERT_EQ(raised_by([&] { code = ISS__torus_sphere(&lists, &stack, t, s, null_box, DS_temporary); }), "");
        EXPECT_EQ(code, c.code);
        EXPECT_TRUE(torus_general_calls().empty());
        // Largest first, as in the table. The first case has two circles of radius 3; for equal
        // radii the stable sort keeps the handler's order, upper circle first.
        const auto circles = circles_by_radius();
        ASSERT_EQ(circles.size(), c.circles.size());
        int touching = 0;
        for (std::size_t i = 0; i < circles.size(); ++i) {
            EXPECT_NEAR(radius_of(circles[i]), c.circles[i].radius, 1e-6) << "circle " << i;
            EXPECT_TRUE(near(centre_of(circles[i]), c.circles[i].centre, 1e-6)) << "circle " << i;
            if (c.circles[i].normal != null_vector) {
                EXPECT_TRUE(near(normal_of(circles[i]), c.circles[i].normal, 1e-12));
            }
            const ISS_extra* extra = extra_of(circles[i]);
            if (extra != nullptr && extra->kind == 1) ++touching;
            expect_marks_on_circle(circles[i]);
        }
        EXPECT_EQ(touching, c.touching_circles);
        // Two crossing circles must run opposite ways. For the sphere above the centre this is the
        // only check on direction, since its normals are null in the table.
        if (c.circles.size() == 2) {
            EXPECT_LT(dot(normal_of(circles[0]), normal_of(circles[1])), 0.0);
        }
        if (c.name == std::string("fitting the tube of a ring")) {
            EXPECT_NEAR(std::fabs(normal_of(circles[0]).y), 1.0, 1e-12);
        }
        // A torus singularity on the shared circle is listed as a terminator pair, with side 1
        // because the torus is the first surface. Points are compared by index, so the list order
        // is fixed too: upper pole first.
        const auto terminators = points_of(lists.terminator_points);
        ASSERT_EQ(terminators.size(), c.singular.size());
        for (std::size_t i = 0; i < terminators.size(); ++i) {
            EXPECT_TRUE(near(terminators[i].on_1, c.singular[i]));
            EXPECT_EQ(terminators[i].side, 1);
        }
        if (!c.singular.empty()) {
            EXPECT_EQ(extra_of(circles[0])->count, int(c.singular.size()));
        }
        const auto isolated = points_of(lists.isolated_points);
        ASSERT_EQ(isolated.size(), c.isolated.size());
        for (std::size_t i = 0; i < isolated.size(); ++i) {
            EXPECT_TRUE(near(isolated[i].on_1, c.isolated[i]));
            EXPECT_EQ(isolated[i].side, 1);
        }
        expect_pairs_on_surfaces(lists.terminator_points);
        expect_pairs_on_surfaces(lists.isolated_points);
        if (code == ISS_code_none) {
            EXPECT_TRUE(nothing_stored());
        }
        expect_on_both(t, s);
    }
}

// The sphere's centre is on neither the axis nor the spine, so the pair is passed on. A record
// goes along only in the case where the horn centre lies on the sphere.
TEST_F(TorusSphere, OffTheAxisTheGeneralMethodRuns)
{
    struct general_case {
        const char* name;
        double major, minor;
        vector centre;
        double radius;
        int state;  // of the record handed on, -1 for none
        int isolated, terminators;
    };
    // A sphere of radius a centred at (a, 0, 0) meets a horn with both radii 1, away from the horn
    // centre, where the cosine of the angle about the axis is 1/a. For a = 0.5 that would be 2, so
    // the horn centre is the only common point and is listed as isolated.
    const general_case cases[] = {
        {"a ring", 3, 1, {3, 0, 1.5}, 1, -1, 0, 0},
        {"a horn whose centre the sphere misses", 1, 1, {3, 0, 0}, 1.5, -1, 0, 0},
        {"a sphere inside the horn's tube through its centre", 1, 1, {0.5, 0, 0}, 0.5, 4, 1, 0},
    };
    for (const general_case& c : cases) {
        SCOPED_TRACE(c.name);
        node* t = torus({0, 0, 0}, z_dir, c.major, c.minor);
        node* s = sphere(c.centre, c.radius);
        start(t, s);
        int code = -1;
        ASSERT_EQ(raised_by([&] { code = ISS__torus_sphere(&lists, &stack, t, s, null_box, DS_temporary); }), "");
        EXPECT_EQ(code, general_answer);
        ASSERT_EQ(torus_general_calls().size(), 1u);
        EXPECT_EQ(torus_general_calls()[0].state, c.state);
        EXPECT_EQ(count(lists.isolated_points), c.isolated);
        EXPECT_EQ(count(lists.terminator_points), c.terminators);
        if (c.isolated > 0) {
            EXPECT_EQ(lists.isolated_points->side, 1);
            EXPECT_TRUE(near(lists.isolated_points->svec_1->pvec, {0, 0, 0}));
        }
    }
}

// With radius 2 and centre (2, 0, 0) the surfaces meet where the cosine of the angle about the
// axis is 1/2, at 60 degrees to either side. Those curves run through the horn centre, so it is a
// terminator, not an isolated point.
TEST_F(TorusSphere, BranchesThroughTheHornPoint)
{
    node* t = torus({0, 0, 0}, z_dir, 1, 1);
    node* s = sphere({2, 0, 0}, 2);
    start(t, s);
    int code = -1;
    RUN_FAILING_ON_RAISE([&] { code = ISS__torus_sphere(&lists, &stack, t, s, null_box, DS_temporary); },
                   "ISS_apex_branch_hvecs");
    EXPECT_EQ(code, general_answer);
    ASSERT_EQ(torus_general_calls().size(), 1u);
    EXPECT_EQ(torus_general_calls()[0].state, 3);
    EXPECT_EQ(torus_general_calls()[0].known_terminators, 1);
    ASSERT_EQ(count(lists.terminator_points), 1);
    EXPECT_EQ(lists.terminator_points->side, 1);
}

// The poles, at heights 1.73 and -1.73, are about 1.24 and 2.91 from the sphere's centre, so
// neither is on the sphere of radius 1.5. The test checks the answer and the single call, not the
// record's contents.
TEST_F(TorusSphere, SpindleOffTheAxisHandsOnItsPoles)
{
    node* t = torus({0, 0, 0}, z_dir, 1, 2);
    node* s = sphere({1, 0, 1}, 1.5);
    start(t, s);
    int code = -1;
    RUN_FAILING_ON_RAISE([&] { code = ISS__torus_sphere(&lists, &stack, t, s, null_box, DS_temporary); },
                   "ISS__process_sings");
    EXPECT_EQ(code, general_answer);
    ASSERT_EQ(torus_general_calls().size(), 1u);
}

// The cylinder is the first surface now. A coaxial one gives circles or nothing, decided by its
// radius; the parallel and perpendicular ones in this table only touch the tube at points or miss
// it.
TEST_F(CylinderTorus, ClosedForms)
{
    struct cylinder_case {
        const char* name;
        double major, minor;
        vector root, axis;
        double radius;
        int code;
        std::vector<expected_circle> circles;
        bool touching;
        std::vector<vector> isolated;
    };
    // Radius 2.5 about the torus axis: (2.5 - 3)^2 + z^2 = 1 gives z = h or -h. The cylinder
    // across the axis at height 2 has its lowest line at height 1, which meets the torus's top
    // circle of radius 3 at x = 3 and x = -3.
    const double h = std::sqrt(0.75);
    const cylinder_case cases[] = {
        {"coaxial, on the outer equator", 3, 1, {0, 0, 0}, z_dir, 4, ISS_code_curves, {{4, {0, 0, 0}, null_vector}},
         true, {}},
        {"coaxial, on the inner equator", 3, 1, {0, 0, 5}, z_dir, 2, ISS_code_curves, {{2, {0, 0, 0}, null_vector}},
         true, {}},
        {"coaxial, through the tube", 3, 1, {0, 0, 0}, z_dir, 2.5, ISS_code_curves,
         {{2.5, {0, 0, h}, {0, 0, -1}}, {2.5, {0, 0, -h}, z_dir}}, false, {}},
        {"coaxial, enclosing the torus", 3, 1, {0, 0, 0}, z_dir, 5, ISS_code_none, {}, false, {}},
        {"coaxial, inside the hole", 3, 1, {0, 0, 0}, z_dir, 1.5, ISS_code_none, {}, false, {}},
        {"across the axis at height 2", 3, 1, {0, 0, 2}, x_dir, 1, ISS_code_points, {}, false,
         {{3, 0, 1}, {-3, 0, 1}}},
        {"parallel, touching outside", 3, 1, {5, 0, 0}, z_dir, 1, ISS_code_points, {}, false, {{4, 0, 0}}},
        {"parallel, touching the inner equator", 3, 1, {1.5, 0, 0}, z_dir, 0.5, ISS_code_points, {}, false,
         {{2, 0, 0}}},
        {"parallel, inside the hole", 3, 1, {1, 0, 0}, z_dir, 0.5, ISS_code_none, {}, false, {}},
        {"perpendicular in the mid-plane, touching outside", 3, 1, {5, 0, 0}, y_dir, 1, ISS_code_points, {}, false,
         {{4, 0, 0}}},
        {"perpendicular above the mid-plane, touching the tube top", 3, 1, {3, 0, 2}, y_dir, 1, ISS_code_points, {},
         false, {{3, 0, 1}}},
        {"perpendicular beyond the torus", 3, 1, {6, 0, 3}, y_dir, 1, ISS_code_none, {}, false, {}},
    };
    for (const cylinder_case& c : cases) {
        SCOPED_TRACE(c.name);
        node* cyl = cylinder(c.root, c.axis, c.radius);
        node* t = torus({0, 0, 0}, z_dir, c.major, c.minor);
        start(cyl, t);
        int code = -1;
        ASSERT_EQ(raised_by([&] { code = ISS__cylinder_torus(&lists, &stack, cyl, t, null_box, DS_temporary); }), "");
        EXPECT_EQ(code, c.code);
        EXPECT_TRUE(torus_general_calls().empty());
        // Not sorted: the cylinder through the tube gives two circles of equal radius, and the
        // table expects the upper one first.
        const auto circles = curves();
        ASSERT_EQ(circles.size(), c.circles.size());
        for (std::size_t i = 0; i < circles.size(); ++i) {
            EXPECT_NEAR(radius_of(circles[i]), c.circles[i].radius, 1e-9) << "circle " << i;
            EXPECT_TRUE(near(centre_of(circles[i]), c.circles[i].centre)) << "circle " << i;
            if (c.circles[i].normal != null_vector) {
                EXPECT_TRUE(near(normal_of(circles[i]), c.circles[i].normal, 1e-12));
            }
            const ISS_extra* extra = extra_of(circles[i]);
            EXPECT_EQ(extra != nullptr && extra->kind == 1, c.touching);
        }
        const auto isolated = points_of(lists.isolated_points);
        ASSERT_EQ(isolated.size(), c.isolated.size());
        for (std::size_t i = 0; i < isolated.size(); ++i) {
            EXPECT_TRUE(near(isolated[i].on_1, c.isolated[i])) << "point " << i;
            EXPECT_EQ(isolated[i].side, 0);
        }
        expect_pairs_on_surfaces(lists.isolated_points);
        if (code == ISS_code_none) {
            EXPECT_TRUE(nothing_stored());
        }
        expect_on_both(cyl, t);
    }
}

// The cylinder's axis touches the spine and its radius is the tube's. The two equations then leave
// y = 0, the shared tube circle, and y^2 = 4 * major * (major - x), a second curve that reaches
// the circle only at the top and bottom of the tube. The handler stores the circle and leaves the
// rest to the general method, with those two points as known terminators.
TEST_F(CylinderTorus, CylinderOnTheSpineSharesATubeCircle)
{
    struct spine_case {
        const char* name;
        double major, minor;
        std::vector<vector> singular;  // side-2 points on the circle
    };
    const spine_case cases[] = {
        {"a ring", 3, 1, {}},
        {"a horn", 1, 1, {{0, 0, 0}}},
    };
    for (const spine_case& c : cases) {
        SCOPED_TRACE(c.name);
        node* cyl = cylinder({c.major, 0, 0}, y_dir, c.minor);
        node* t = torus({0, 0, 0}, z_dir, c.major, c.minor);
        start(cyl, t);
        int code = -1;
        ASSERT_EQ(raised_by([&] { code = ISS__cylinder_torus(&lists, &stack, cyl, t, null_box, DS_temporary); }), "");
        EXPECT_EQ(code, general_answer);
        const auto circles = curves();
        ASSERT_EQ(circles.size(), 1u);
        EXPECT_TRUE(near(centre_of(circles[0]), {c.major, 0, 0}));
        EXPECT_NEAR(std::fabs(normal_of(circles[0]).y), 1.0, 1e-12);
        EXPECT_NEAR(radius_of(circles[0]), c.minor, 1e-12);
        ASSERT_NE(extra_of(circles[0]), nullptr);
        EXPECT_EQ(extra_of(circles[0])->kind, 1);
        expect_marks_on_circle(circles[0]);
        expect_on_both(cyl, t);
        const auto terminators = points_of(lists.terminator_points);
        ASSERT_EQ(terminators.size(), c.singular.size() + 2);
        for (const vector& x : c.singular) {
            // Found by position, so the pairs may come in any order; -1 must stop the test before
            // it becomes an index.
            const int k = pair_at(terminators, x);
            ASSERT_GE(k, 0);
            EXPECT_EQ(terminators[k].side, 2);
        }
        for (double z : {1.0, -1.0}) {
            const int k = pair_at(terminators, {c.major, 0, z * c.minor});
            ASSERT_GE(k, 0);
            EXPECT_EQ(terminators[k].side, 0);
        }
        ASSERT_EQ(torus_general_calls().size(), 1u);
        EXPECT_EQ(torus_general_calls()[0].state, 3);
        // Two terminators of two branches each, 2 * 2 = 4, in both cases. The horn centre is
        // listed but not handed on: at x = 0 the second curve has y = 2 or -2, so no branch leaves
        // from there.
        EXPECT_EQ(torus_general_calls()[0].known_terminators, 2);
        EXPECT_EQ(torus_general_calls()[0].branches, 4);
    }
}

// An axis at 45 degrees to the torus axis fits no closed form. A record is still handed on, since
// its state is not -1.
TEST_F(CylinderTorus, ObliqueAxesGoToTheGeneralMethod)
{
    node* cyl = cylinder({0, 0, 0}, MAT_normalise({1, 0, 1}), 1);
    node* t = torus({0, 0, 0}, z_dir, 3, 1);
    start(cyl, t);
    int code = -1;
    RUN_FAILING_ON_RAISE([&] { code = ISS__cylinder_torus(&lists, &stack, cyl, t, null_box, DS_temporary); },
                   "ISS__process_sings");
    EXPECT_EQ(code, general_answer);
    ASSERT_EQ(torus_general_calls().size(), 1u);
    EXPECT_EQ(torus_general_calls()[0].state, 4);
}
