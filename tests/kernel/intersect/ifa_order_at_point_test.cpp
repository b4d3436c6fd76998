// Undecided crossings of face/curve intersection: a curve that starts or
// ends on an edge of the unit square is typed by the order of the edge's
// and the curve's directions about the point.
#include "kernel/intersect/ifa.h"
#include "tests/kernel/geometry/face_loop_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

class IfaOrderAtPoint : public FaceLoops {
protected:
    FACE_s* square = nullptr;

    void SetUp() override
    {
        FaceLoops::SetUp();
        square = face(plane());
        polygon_loop(square, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    }
};

TEST_F(IfaOrderAtPoint, curve_ending_on_an_edge_is_typed_by_the_side_it_lies_on)
{
    struct row {
        const char* name;
        vector a, b;
        IFA_result_t result;
        int lower_type, upper_type;  // of the single interval
        vector lower, upper;
    };
    const std::vector<row> rows = {
        {"starts on the bottom edge, runs in", {0.5, 0, 0}, {0.5, 0.5, 0}, IFA_normal, IFA_enter, IFA_unusable,
         {0.5, 0, 0}, {0.5, 0.5, 0}},
        {"runs out, ends on the bottom edge", {0.5, 0.5, 0}, {0.5, 0, 0}, IFA_normal, IFA_unusable, IFA_leave,
         {0.5, 0.5, 0}, {0.5, 0, 0}},
        {"starts on the right edge, runs in slanting", {1, 0.5, 0}, {0.5, 0.25, 0}, IFA_normal, IFA_enter,
         IFA_unusable, {1, 0.5, 0}, {0.5, 0.25, 0}},
        {"starts on the bottom edge, runs out", {0.5, 0, 0}, {0.5, -0.5, 0}, IFA_no_intersection, 0, 0, {}, {}},
    };
    for (const row& r : rows) {
        const vector d0 = r.b - r.a;
        const double length = std::sqrt(dot(d0, d0));
        node* line = as_node(GDS_create_line(r.a, (1.0 / length) * d0, DS_temporary));
        cvec s{line, r.a, 0.0}, e{line, r.b, length};
        IFA_i* out = nullptr;
        const IFA_result_t answer = IFA_face_x_curve(&out, square, &s, &e, IFA_no_singular_points, nullptr, 0.0, nullptr,
                                                     nullptr, true, NULL_DOUBLE, NULL_DOUBLE);
        if (r.result == IFA_no_intersection) {
            // Touching the boundary from outside at its start at most gives
            // a point of contact.
            EXPECT_NE(answer, IFA_failure) << r.name;
            for (IFA_i* i = out; i != nullptr; i = i->next) EXPECT_EQ(i->type, IFA_point) << r.name;
            continue;
        }
        ASSERT_EQ(answer, r.result) << r.name;
        ASSERT_NE(out, nullptr) << r.name;
        EXPECT_EQ(out->next, nullptr) << r.name;
        EXPECT_EQ(out->type, IFA_in_face) << r.name;
        EXPECT_EQ(out->lower->type, r.lower_type) << r.name;
        EXPECT_EQ(out->upper->type, r.upper_type) << r.name;
        const vector dl = out->lower->curve_cvec.pvec - r.lower, du = out->upper->curve_cvec.pvec - r.upper;
        EXPECT_LT(dot(dl, dl), 1e-14) << r.name;
        EXPECT_LT(dot(du, du), 1e-14) << r.name;
    }
}

}  // namespace
