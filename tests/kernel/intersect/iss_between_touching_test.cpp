// The curve between two points where the two surfaces also touch: two
// cylinders of radius 1 about the x and the y axis meet in two ellipses, in
// the planes x = y and x = -y, which cross at (0, 0, 1) and (0, 0, -1)
// where the cylinders touch. A piece asked for from a touching point to a
// point of one ellipse (or back) is the short arc of that ellipse, which
// holds no other touching point, whichever sense the ellipse was made in.
#include "kernel/geometry/qcu.h"
#include "kernel/intersect/coi.h"
#include "tests/kernel/intersect/iss_fixture.h"

#include <cmath>

namespace {

class TouchingCylinders : public IntersectorFrame {
protected:
    static node* cylinder_of_sense(vector axis, char sense)
    {
        return n(GDS_create_cylinder({0, 0, 0}, axis, 1.0, sense, DS_temporary, null_vector));
    }

    ISS_segment results{};
};

TEST_F(TouchingCylinders, FromOrToATouchingPointThePieceIsTheShortArcOfItsEllipse)
{
    const double s = std::sqrt(0.5);
    const vector top{0, 0, 1};
    struct row {
        const char* name;
        vector far;    // the other end, on the ellipse in the plane x = side * y
        double side;
        bool from_top;
        char sense;
    } rows[] = {
        {"to the side of x = -y", {1, -1, 0}, -1, true, '+'},
        {"to the side of x = y", {1, 1, 0}, 1, true, '+'},
        {"to a point above the side, x = -y", {s, -s, s}, -1, true, '+'},
        {"from the side of x = -y", {1, -1, 0}, -1, false, '+'},
        {"from the side of x = y", {-1, -1, 0}, 1, false, '+'},
        {"to the side of x = -y, inward cylinders", {-1, 1, 0}, -1, true, '-'},
        {"from the side of x = y, inward cylinders", {1, 1, 0}, 1, false, '-'},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        node* along_x = cylinder_of_sense(x_dir, r.sense);
        node* along_y = cylinder_of_sense(y_dir, r.sense);
        const vector from = r.from_top ? top : r.far;
        const vector to = r.from_top ? r.far : top;
        svec a1 = at(along_x, from), a2 = at(along_y, from), b1 = at(along_x, to), b2 = at(along_y, to);
        results = ISS_segment{};
        int code = -1;
        const std::string raised = raised_by([&] {
            code = ISS_intersect_between_pvecs(&results, &a1, &a2, &b1, &b2, nullptr, nullptr, 0, DS_temporary);
        });
        ASSERT_EQ(raised, "");
        ASSERT_EQ(code, 0);
        ASSERT_EQ(pieces(results), 1);
        EXPECT_LT(gap(results.start->pvec, from), 1e-6);
        EXPECT_LT(gap(results.end->pvec, to), 1e-6);
        EXPECT_EQ(results.start_at_terminator, r.from_top ? 1 : 0);
        EXPECT_EQ(results.end_at_terminator, r.from_top ? 0 : 1);

        // The piece runs the short way: its middle lies between the ends on
        // the upper half of the same ellipse, on both cylinders.
        cvec middle{};
        ASSERT_NE(QCU_mid_cvec(&middle, results.start, results.end, 2), 4);
        const vector m = middle.pvec;
        EXPECT_GT(m.z, std::fmin(from.z, to.z) - 1e-9) << "the long way passes (0, 0, -1)";
        EXPECT_LT(std::fabs(m.x - r.side * m.y), 1e-6) << "on the ellipse of the far end";
        EXPECT_NEAR(m.y * m.y + m.z * m.z, 1.0, 1e-6);
        EXPECT_NEAR(m.x * m.x + m.z * m.z, 1.0, 1e-6);
    }
}

}  // namespace
