// View-tangency points along a curve on a surface: points where the
// surface's normal is at right angles to the view, found by marching the
// curve; a curve along the silhouette; a view that never grazes.
#include "tests/kernel/intersect/iss_fixture.h"

#include <cmath>
#include <string>

namespace {

class ViewTangency : public IntersectorFrame {
protected:
    // The whole of a closed curve: cvecs at 0 and one period.
    static void whole(cvec* start, cvec* end, node* curve)
    {
        ASSERT_LE(QCU_cvec_at_parm(start, nullptr, 0, 0.0, curve), 1);
        *end = *start;
        end->t = two_pi;
    }
    static void piece(cvec* start, cvec* end, node* curve, double t0, double t1)
    {
        ASSERT_LE(QCU_cvec_at_parm(start, nullptr, 0, t0, curve), 1);
        ASSERT_LE(QCU_cvec_at_parm(end, nullptr, 0, t1, curve), 1);
    }
    static int count(const ISS_silh_point* p)
    {
        int k = 0;
        for (; p != nullptr; p = p->next) ++k;
        return k;
    }
};

TEST_F(ViewTangency, GreatCircleSeenFromInfinity)
{
    // The great circle in the xz-plane seen along x grazes at the poles,
    // marched either way round.
    for (const char sense : {'+', '-'}) {
        SCOPED_TRACE(std::string("circle of sense ") + sense);
        node* ball = sphere({0, 0, 0}, 1.0);
        node* meridian = circle({0, 0, 0}, y_dir, 1.0);
        ISS__sense(meridian) = sense;
        cvec start{}, end{};
        ASSERT_NO_FATAL_FAILURE(whole(&start, &end, meridian));
        const ISS_view view{1, x_dir};
        const double before = RES_linear();
        ISS_silh_point* points = nullptr;
        int answer = -1;
        ASSERT_EQ(raised_by([&] {
                      answer = ISS__view_tangency_points(&points, &start, &end, ball, nullptr, &view, 0);
                  }),
                  "");
        EXPECT_EQ(RES_linear(), before) << "the caller's precision is back";
        ASSERT_EQ(answer, 0);
        ASSERT_EQ(count(points), 2);
        bool north = false, south = false;
        for (const ISS_silh_point* p = points; p != nullptr; p = p->next) {
            north = north || gap(p->cvec_at->pvec, {0, 0, 1}) <= 1e-7;
            south = south || gap(p->cvec_at->pvec, {0, 0, -1}) <= 1e-7;
            EXPECT_NEAR(std::fabs(dot(p->surface_normal, x_dir)), 0.0, 1e-7) << "the normal grazes the view";
            EXPECT_NEAR(std::sqrt(dot(p->tangent, p->tangent)), 1.0, 1e-9);
            EXPECT_EQ(p->svec_at->surface, ball);
        }
        EXPECT_TRUE(north);
        EXPECT_TRUE(south);
    }
}

TEST_F(ViewTangency, ViewsThatNeverGrazeOrAlwaysGraze)
{
    // A latitude circle seen from a far eye on the axis: never grazing.
    {
        SCOPED_TRACE("latitude circle seen from a far eye on the axis");
        node* ball = sphere({0, 0, 0}, 1.0);
        node* latitude = circle({0, 0, 0.5}, z_dir, std::sqrt(0.75));
        cvec start{}, end{};
        ASSERT_NO_FATAL_FAILURE(whole(&start, &end, latitude));
        const ISS_view view{0, {0, 0, 100}};
        ISS_silh_point* points = nullptr;
        EXPECT_EQ(ISS__view_tangency_points(&points, &start, &end, ball, nullptr, &view, 0), 1);
        EXPECT_EQ(points, nullptr);
    }
    // A line of a cylinder seen along the axis: on the silhouette all along.
    {
        SCOPED_TRACE("line of a cylinder seen along its axis");
        node* tube = cylinder({0, 0, 0}, z_dir, 1.0);
        node* along = line({1, 0, 0}, z_dir);
        cvec start{}, end{};
        ASSERT_NO_FATAL_FAILURE(piece(&start, &end, along, 0.0, 2.0));
        const ISS_view view{1, z_dir};
        ISS_silh_point* points = nullptr;
        EXPECT_EQ(ISS__view_tangency_points(&points, &start, &end, tube, nullptr, &view, 0), 2);
    }
}

TEST_F(ViewTangency, SilhouettePointsOfAnEyeNearTheSphere)
{
    // From an eye at (3, 0, 0) the silhouette of the unit sphere is the
    // circle x = 1/3; the equator meets it at (1/3, +-sqrt(8)/3, 0).
    node* ball = sphere({0, 0, 0}, 1.0);
    node* equator = circle({0, 0, 0}, z_dir, 1.0);
    cvec start{}, end{};
    ASSERT_NO_FATAL_FAILURE(whole(&start, &end, equator));
    const ISS_view view{0, {3, 0, 0}};
    ISS_silh_point* points = nullptr;
    ASSERT_EQ(ISS__view_tangency_points(&points, &start, &end, ball, nullptr, &view, 0), 0);
    ASSERT_EQ(count(points), 2);
    for (const ISS_silh_point* p = points; p != nullptr; p = p->next) {
        EXPECT_NEAR(p->cvec_at->pvec.x, 1.0 / 3.0, 1e-7);
        EXPECT_NEAR(std::fabs(p->cvec_at->pvec.y), std::sqrt(8.0) / 3.0, 1e-7);
    }
}

}  // namespace

namespace {

TEST_F(ViewTangency, CircleAcrossABlendedEdgeIsSeenOnItsTube)
{
    // A rolling-ball blend of radius 0.5 on the x axis between y = -0.5 and
    // z = -0.5; its cross-section circle at x = 1 seen along z grazes where
    // the tube's normal is across z.
    node* blend = blended_edge(plane({0, -0.5, 0}, y_dir), plane({0, 0, -0.5}, z_dir), 0.5);
    node* section = circle({1, 0, 0}, x_dir, 0.5);
    cvec start{}, end{};
    ASSERT_NO_FATAL_FAILURE(whole(&start, &end, section));
    const ISS_view view{1, z_dir};
    ISS_silh_point* points = nullptr;
    int answer = -1;
    ASSERT_EQ(raised_by([&] { answer = ISS__view_tangency_points(&points, &start, &end, blend, nullptr, &view, 0); }),
              "");
    ASSERT_EQ(answer, 0);
    ASSERT_EQ(count(points), 2);
    for (const ISS_silh_point* p = points; p != nullptr; p = p->next) {
        EXPECT_NEAR(p->cvec_at->pvec.z, 0.0, 1e-7);
        EXPECT_NEAR(std::fabs(p->cvec_at->pvec.y), 0.5, 1e-7);
    }
}

}  // namespace
