// The relative curvature of two touching surfaces across a curve, and the
// search for the points where it changes sign along a tangent curve.
#include "tests/kernel/intersect/iss_fixture.h"

namespace {

class TangentSingularities : public IntersectorFrame {
protected:
    static node* torus(double major, double minor)
    {
        return n(GDS_create_torus({0, 0, 0}, z_dir, major, minor, '+', DS_temporary, null_vector));
    }
    // The tube circle of the torus R = 3, r = 1 in the plane y = 0, on
    // which the unit sphere about (3, 0, 0) touches it.
    static node* tube_circle() { return circle({3, 0, 0}, y_dir, 1); }

    static double value_at(vector p, node* curve, node* s1, node* s2)
    {
        cvec c{curve, p, NULL_DOUBLE};
        vector t{};
        EXPECT_EQ(QCU_tangent(&t, &c), 0);
        int orientation = ISS_orientation_unset;
        return evaluate_fn_value(&orientation, &c, t, s1, s2);
    }
};

TEST_F(TangentSingularities, RelativeCurvatureAcrossTheTubeCircle)
{
    node* t = torus(3, 1);
    node* s = sphere({3, 0, 0}, 1);
    node* c = tube_circle();
    struct row {
        vector p;
        double magnitude;
    };
    for (const row r : {row{{4, 0, 0}, 0.75}, row{{2, 0, 0}, 1.5}}) {
        SCOPED_TRACE(r.p.x);
        const double f = value_at(r.p, c, t, s);
        ASSERT_NE(f, NULL_DOUBLE);
        EXPECT_NEAR(std::fabs(f), r.magnitude, 1e-9);
        // The same value with the surfaces exchanged, up to sign.
        EXPECT_NEAR(std::fabs(value_at(r.p, c, s, t)), r.magnitude, 1e-9);
    }
}

TEST_F(TangentSingularities, NormalsAtAnAngleGiveNoValue)
{
    // Planes at right angles along the y axis: the orientation stays unset.
    node* a = plane({0, 0, 0}, z_dir);
    node* b = plane({0, 0, 0}, x_dir);
    node* l = line({0, 0, 0}, y_dir);
    cvec c{l, {0, 0, 0}, NULL_DOUBLE};
    int orientation = ISS_orientation_unset;
    EXPECT_EQ(evaluate_fn_value(&orientation, &c, y_dir, a, b), NULL_DOUBLE);
    EXPECT_EQ(orientation, ISS_orientation_unset);
}

TEST_F(TangentSingularities, NoSingularityWhereTheSurfacesKeepTheirSides)
{
    node* t = torus(3, 1);
    node* s = sphere({3, 0, 0}, 1);
    node* c = tube_circle();
    cvec start{}, end{};
    (void)CNS_bound_whole_curve(&start, &end, c);
    int count = -1;
    cvec** points = nullptr;
    points = ISS_get_tangent_sings(&count, &start, &end, t, s);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(points, nullptr);
}

TEST_F(TangentSingularities, SurfacesAlikeAcrossTheCurveGiveNoSingularity)
{
    // Two coincident unit spheres along the equator: the relative curvature
    // stays in the zero band everywhere. The seam of the whole circle is
    // moved on at most ten times before the search gives up moving it.
    report_capture reports;
    node* a = sphere({0, 0, 0}, 1);
    node* b = sphere({0, 0, 0}, 1);
    node* c = circle({0, 0, 0}, z_dir, 1);
    cvec start{}, end{};
    (void)CNS_bound_whole_curve(&start, &end, c);
    int count = -1;
    cvec** points = ISS_get_tangent_sings(&count, &start, &end, a, b);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(points, nullptr);
    EXPECT_EQ(count_of(reports, "Too hard to rebound curve at non-solution points"), 1);
    // The seam moved by whole thirds of a turn: it lies on one of the
    // three points a third of a turn apart from the first.
    const double angle = std::atan2(start.pvec.y, start.pvec.x);
    const double thirds = angle / (2.0943951023931953);
    EXPECT_NEAR(thirds, std::round(thirds), 1e-9);
    EXPECT_TRUE(ISS__points_coincide(start.pvec, end.pvec, 1e-9));
}

}  // namespace
