// The cliff contact of a blend section: the point where the section plane
// meets the bounding curve of a side, and the centre of the section's ball
// of the side's range through it, touching the side's face there. A
// double-chamfer side held on a straight line of a plane, and a
// curvature-continuous side held on a circle of a cylinder.
#include "tests/kernel/geometry/face_fixture.h"

#include "kernel/construct/cns.h"

#include <functional>

namespace {

class SectionOnCliffCurve : public FaceFixture {
protected:
    struct cliff_case {
        const char* name;
        std::function<node*()> surface;
        std::function<node*()> curve;
        vector point;
        vector direction;
        double range;
        bool found;
        vector on_curve;
        vector centre;
    };
};

TEST_F(SectionOnCliffCurve, TableOfSectionsOnPlaneAndCylinderSides)
{
    const double h = std::sqrt(0.5);
    // The plane z = 0 with the line y = 1 on it; the cylinder of radius 2
    // about z (normal outwards) with its circle at z = 1.
    auto plane = [&] { return as_node(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, {1, 0, 0})); };
    auto ruled_line = [&] { return line({0, 1, 0}, {1, 1, 0}); };
    auto cylinder = [&] {
        return as_node(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 2.0, '+', DS_temporary, {1, 0, 0}));
    };
    auto rim = [&] { return circle({0, 0, 1}, {0, 0, 1}, 2.0, {1, 0, 0}); };
    const std::vector<cliff_case> cases = {
        {"double chamfer, section across the line, ball above",
         plane, ruled_line, {0.3, 1.4, 0.5}, {1, 0, 0}, 0.5, true, {0.3, 1, 0}, {0.3, 1, 0.5}},
        {"double chamfer, ball below (negative range)",
         plane, ruled_line, {0.3, 1.4, -0.5}, {-1, 0, 0}, -0.5, true, {0.3, 1, 0}, {0.3, 1, -0.5}},
        {"double chamfer, slanted section meets the line away from the nearest point",
         plane, ruled_line, {0.3, 1.4, 0.5}, {h, h, 0}, 0.25, true, {0.7, 1, 0}, {0.7, 1, 0.25}},
        {"curvature continuous, ball inside the cylinder",
         cylinder, rim, {0, 1.5, 1.2}, {-1, 0, 0}, -0.5, true, {0, 2, 1}, {0, 1.5, 1}},
        {"curvature continuous, section plane through the axis at 45 degrees",
         cylinder, rim, {1, 1, 1}, {h, -h, 0}, 0.5, true, {2 * h, 2 * h, 1}, {2.5 * h, 2.5 * h, 1}},
        {"section plane parallel to the line never meets it",
         plane, ruled_line, {0.3, 1.4, 0.5}, {0, 1, 0}, 0.5, false, {}, {}},
        {"no range", plane, ruled_line, {0.3, 1.4, 0.5}, {1, 0, 0}, NULL_DOUBLE, false, {}, {}},
        {"no direction", plane, ruled_line, {0.3, 1.4, 0.5}, {0, 0, 0}, 0.5, false, {}, {}},
    };
    for (const cliff_case& c : cases) {
        SCOPED_TRACE(c.name);
        const vector unset{7, 7, 7};
        vector on_curve = unset, centre = unset;
        int answer = -1;
        const std::string raised = raised_by([&] {
            answer = CNS_vrb_cliff_contact(&on_curve, &centre, c.point, c.direction, c.curve(), c.surface(), c.range);
        });
        ASSERT_EQ(raised, "");
        if (!c.found) {
            EXPECT_EQ(answer, 10);
            EXPECT_EQ(on_curve.x, unset.x) << "outputs left unset";
            EXPECT_EQ(centre.x, unset.x);
            continue;
        }
        ASSERT_EQ(answer, 2);
        EXPECT_NEAR(length(on_curve - c.on_curve), 0.0, 1e-7);
        EXPECT_NEAR(length(centre - c.centre), 0.0, 1e-7);
        EXPECT_NEAR(length(centre - on_curve), std::fabs(c.range), 1e-9) << "the ball passes through the point";
    }
}

}  // namespace
