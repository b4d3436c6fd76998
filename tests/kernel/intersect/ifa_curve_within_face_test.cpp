// Face/curve intersection of straight pieces that meet no edge of the
// bottom face (z = 0) of the 10 mm cube: whether the whole piece lies in the
// face is decided by where the face's surface really is at the piece's
// middle, so a piece parallel to the face but off its plane misses it, at
// any distance above the resolution and on either side.
#include "kernel/intersect/ifa.h"
#include "tests/kernel/intersect/imp_fixture.h"

#include <gtest/gtest.h>

namespace {

class CurveWithinCubeFace : public ImpCube {
protected:
    IFA_result_t intersect_bottom(IFA_i** out, vector a, vector b, double tolerance)
    {
        piece p = segment(a, b);
        return IFA_face_x_curve(out, bottom, &p.start, &p.end, IFA_no_singular_points, nullptr, tolerance, nullptr,
                                nullptr, true, NULL_DOUBLE, NULL_DOUBLE);
    }
};

TEST_F(CurveWithinCubeFace, piece_over_the_face_lies_within_it_only_on_its_plane)
{
    struct within_case {
        const char* name;
        vector a, b;
        IFA_result_t expected;
    } const cases[] = {
        {"on the plane inside the face", {0.0025, 0.005, 0}, {0.0075, 0.005, 0}, IFA_inside_face},
        {"parallel 1 m below", {0.0025, 0.005, -1}, {0.0075, 0.005, -1}, IFA_no_intersection},
        {"parallel 1 m above, beyond the cube", {0.0025, 0.005, 1}, {0.0075, 0.005, 1}, IFA_no_intersection},
        {"parallel 1 mm below", {0.0025, 0.005, -1e-3}, {0.0075, 0.005, -1e-3}, IFA_no_intersection},
        {"long and parallel 1 m below", {-1, 0.005, -1}, {1, 0.005, -1}, IFA_no_intersection},
        {"along the normal from 1 m to 2 m below", {0.005, 0.005, -1}, {0.005, 0.005, -2}, IFA_no_intersection},
        {"on the plane 1 m beside the face", {1.0025, 0.005, 0}, {1.0075, 0.005, 0}, IFA_no_intersection},
    };
    for (const within_case& c : cases) {
        SCOPED_TRACE(c.name);
        IFA_i* out = reinterpret_cast<IFA_i*>(this);
        EXPECT_EQ(intersect_bottom(&out, c.a, c.b, 0.0), c.expected);
        if (c.expected != IFA_inside_face) {
            EXPECT_EQ(out, nullptr);
            continue;
        }
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->type, IFA_within);
        EXPECT_EQ(out->next, nullptr);
        EXPECT_EQ(out->face, bottom);
        EXPECT_EQ(out->lower->curve_position, IFA_start_curve);
        EXPECT_EQ(out->upper->curve_position, IFA_end_curve);
    }
}

TEST_F(CurveWithinCubeFace, a_tolerance_above_the_resolution_misses_a_piece_off_the_plane_too)
{
    for (const double tolerance : {1e-6, 1e-5}) {
        SCOPED_TRACE(tolerance);
        IFA_i* out = reinterpret_cast<IFA_i*>(this);
        EXPECT_EQ(intersect_bottom(&out, {0.0025, 0.005, -1}, {0.0075, 0.005, -1}, tolerance), IFA_no_intersection);
        EXPECT_EQ(out, nullptr);
        out = nullptr;
        EXPECT_EQ(intersect_bottom(&out, {0.0025, 0.005, 0}, {0.0075, 0.005, 0}, tolerance), IFA_inside_face);
        EXPECT_NE(out, nullptr);
    }
}

}  // namespace
