// The closing SP-curve check of a face/curve intersection: intervals are
// put on SP-curves of the face's surface when the test-SP flag asks for it
// and the tolerance is looser than half the session precision.
#include "kernel/base/err.h"
#include "kernel/intersect/ifa.h"
#include "tests/kernel/geometry/face_loop_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// The tests cut one unit square with a curve and look at which curve the resulting interval lies
// on. The square's surface is kept in a member because an SP-curve counts only if it refers to
// that very node, not to an equal plane.
class IfaSpCheck : public FaceLoops {
protected:
    FACE_s* square = nullptr;
    node* surface = nullptr;

    void SetUp() override
    {
        FaceLoops::SetUp();
        surface = plane();
        square = face(surface);
        polygon_loop(square, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    }

    static bool on_sp_curve_of(const IFA_i* i, node* s)
    {
        // The order matters: a null curve is ruled out first, and the node type is checked before
        // the cast, which goes through void and checks nothing itself.
        return i->curve != nullptr && DS_node_type(i->curve) == SP_CURVE_nt &&
               static_cast<SP_CURVE_s*>(static_cast<void*>(i->curve))->surface == s;
    }

    static bool near(vector a, vector b, double tol)
    {
        const vector d = a - b;
        return dot(d, d) <= tol * tol;
    }
};

TEST_F(IfaSpCheck, test_sp_flag_and_tolerance_decide_whether_the_interval_moves_onto_an_sp_curve)
{
    struct row {
        double tolerance;
        bool test_sp;
        bool on_sp;
    };
    const std::vector<row> rows = {
        {1e-4, true, true},
        {1e-4, false, false},
        {0.0, true, false},  // half the resolution: within half the precision
    };
    for (const row& r : rows) {
        node* line = as_node(GDS_create_line({-1, 0.5, 0}, {1, 0, 0}, DS_temporary));
        cvec s{line, {-1, 0.5, 0}, 0.0}, e{line, {2, 0.5, 0}, 3.0};
        IFA_i* out = nullptr;
        const std::string failed_in = unavailable_met([&] {
            // An ASSERT inside the lambda returns from the lambda only, so the test goes on after
            // it; the checks on failed_in and out below stop it before a null interval is read.
            ASSERT_EQ(IFA_face_x_curve(&out, square, &s, &e, IFA_no_singular_points, nullptr, r.tolerance, nullptr,
                                       nullptr, r.test_sp, NULL_DOUBLE, NULL_DOUBLE),
                      IFA_normal);
        });
        ASSERT_EQ(failed_in, "") << "the call raised a failure in this routine";
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->next, nullptr);
        EXPECT_EQ(on_sp_curve_of(out, surface), r.on_sp) << r.tolerance << " " << r.test_sp;
        EXPECT_EQ(out->type, IFA_in_face);
        // Moving to an SP-curve may shift the ends, so they get ten times the tolerance: 1e-3 for
        // 1e-4. The floor of 1e-7 serves the row whose tolerance is zero.
        const double tol = std::max(10 * r.tolerance, 1e-7);
        EXPECT_TRUE(near(out->lower->curve_cvec.pvec, {0, 0.5, 0}, tol));
        EXPECT_TRUE(near(out->upper->curve_cvec.pvec, {1, 0.5, 0}, tol));
        // The ends must change curve together with the interval, or their parameters would belong
        // to a curve it no longer has.
        EXPECT_EQ(out->lower->curve_cvec.curve, out->curve);
        EXPECT_EQ(out->upper->curve_cvec.curve, out->curve);
        EXPECT_EQ(out->lower->type, IFA_enter);
        EXPECT_EQ(out->upper->type, IFA_leave);
    }
}

TEST_F(IfaSpCheck, check_skips_point_intervals_and_those_already_on_the_surface)
{
    node* line = as_node(GDS_create_line({-1, 0.5, 0}, {1, 0, 0}, DS_temporary));
    cvec s{line, {-1, 0.5, 0}, 0.0}, e{line, {2, 0.5, 0}, 3.0};
    IFA_i* out = nullptr;
    // The flag is off here, so the interval is still on the line and the check can be called
    // directly below.
    ASSERT_EQ(IFA_face_x_curve(&out, square, &s, &e, IFA_no_singular_points, nullptr, 1e-4, nullptr, nullptr, false,
                               NULL_DOUBLE, NULL_DOUBLE),
              IFA_normal);
    ASSERT_NE(out, nullptr);
    IFA_i* point = IFA_copy_interval(out);
    point->type = IFA_point;
    out->next = point;
    // The list holds two intervals but the result is 1, as only the first is moved.
    ASSERT_EQ(IFA__test_sp_curves(out, surface, 1e-4), 1);
    EXPECT_TRUE(on_sp_curve_of(out, surface));
    EXPECT_EQ(point->curve, line) << "a point interval keeps its curve";
    EXPECT_EQ(out->next, point) << "one piece: no split";
    node* sp = out->curve;
    EXPECT_EQ(IFA__test_sp_curves(out, surface, 1e-4), 0) << "already on an SP-curve of the surface";
    EXPECT_EQ(out->curve, sp);
}

TEST_F(IfaSpCheck, an_arc_lying_on_the_surface_off_its_parameter_lines_keeps_its_shape_on_the_sp_curve)
{
    // An arc of a circle in the square's plane lies on the surface but along
    // no parameter line of it: its SP-curve follows the arc, not a line of
    // constant parameter between the arc's ends.
    node* arc = as_node(GDS_create_circle({0.5, 0, 0}, {0, 0, 1}, 0.4, DS_temporary, {1, 0, 0}));
    cvec s{}, e{};
    // The parameter is the angle from the x axis. At -0.5 and 3.6 the circle is below y = 0,
    // outside the square, so the part inside runs from 0 to pi, from (0.9, 0) to (0.1, 0).
    QCU_cvec_at_parm(&s, nullptr, 0, -0.5, arc);
    QCU_cvec_at_parm(&e, nullptr, 0, 3.6, arc);
    IFA_i* out = nullptr;
    ASSERT_EQ(IFA_face_x_curve(&out, square, &s, &e, IFA_no_singular_points, nullptr, 1e-4, nullptr, nullptr, true,
                               NULL_DOUBLE, NULL_DOUBLE),
              IFA_normal);
    ASSERT_NE(out, nullptr);
    ASSERT_TRUE(on_sp_curve_of(out, surface));
    // These are parameters on the SP-curve, not angles, so they are read from the ends. A null one
    // would make the steps between them meaningless.
    const double t0 = out->lower->curve_cvec.t, t1 = out->upper->curve_cvec.t;
    ASSERT_NE(t0, NULL_DOUBLE);
    ASSERT_NE(t1, NULL_DOUBLE);
    // Only inner points are tested, since the ends fit a straight line as well. Such a line would
    // pass through the centre (0.5, 0) halfway, at distance 0 instead of 0.4.
    for (int k = 1; k < 8; ++k) {
        cvec at{};
        ASSERT_EQ(QCU_cvec_at_parm(&at, nullptr, 0, t0 + (t1 - t0) * k / 8.0, out->curve), 0);
        const vector d = at.pvec - vector{0.5, 0, 0};
        EXPECT_NEAR(std::sqrt(dot(d, d)), 0.4, 1e-3) << "point " << k << " of 8 lies off the arc";
    }
}

}  // namespace
