// Surface point checks: svec parameters against their point, points on
// analytic surfaces by the coincidence test, silhouette surfaces passing
// untested, and the guards that keep the checks from re-entering.
#include "tests/kernel/check/check_fixture.h"

#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"

namespace {

class SurfacePointChecks : public GeometryChecks {
protected:
    void SetUp() override
    {
        GeometryChecks::SetUp();
        plane = reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, {1, 0, 0}));
    }

    // The plane's point at (u, v).
    vector plane_point(double u, double v)
    {
        svec at{};
        EXPECT_EQ(QSU_svec_at_parms(&at, nullptr, 0, 0, u, v, plane, false, false), 0);
        return at.pvec;
    }

    node* plane = nullptr;
};

TEST_F(SurfacePointChecks, SvecsByParametersOrByPoint)
{
    node* torus =
        reinterpret_cast<node*>(GDS_create_torus({0, 0, 0}, {0, 0, 1}, 2.0, 0.5, '+', DS_temporary, {1, 0, 0}));
    node* silhouette_surface = reinterpret_cast<node*>(GDS_create_silh_surf(torus, {false, {0, 0, 10}}, '+', DS_temporary));
    const vector at = plane_point(0.3, 0.4);
    struct svec_case {
        const char* name;
        svec s;
        int fault;
    } cases[] = {
        {"parameters giving the point", {plane, at, 0.3, 0.4}, 0},
        {"u set and v null", {plane, at, 0.3, NULL_DOUBLE}, 126},
        {"u null and v set", {plane, at, NULL_DOUBLE, 0.4}, 126},
        {"parameters evaluating 2e-8 from the point", {plane, {at.x, at.y, 2e-8}, 0.3, 0.4}, 126},
        {"parameters evaluating 0.5e-8 from the point", {plane, {at.x, at.y, 0.5e-8}, 0.3, 0.4}, 0},
        {"no parameters, the point on the plane", {plane, at, NULL_DOUBLE, NULL_DOUBLE}, 0},
        {"no parameters, the point 2e-8 off the plane", {plane, {at.x, at.y, 2e-8}, NULL_DOUBLE, NULL_DOUBLE}, 108},
        {"on a silhouette surface, anywhere", {silhouette_surface, {7, 7, 7}, 0.3, NULL_DOUBLE}, 0},
    };
    for (const svec_case& c : cases) {
        SCOPED_TRACE(c.name);
        const int fault = trapped([&] { return GCH_check_svec(&c.s); });
        if (fault == not_built) GTEST_SKIP() << "reached a service not built yet";
        EXPECT_EQ(fault, c.fault);
        EXPECT_EQ(asserted([&] { return GCH_check_svec(&c.s); }), c.fault == 0 ? 1 : 0);
    }
}

TEST_F(SurfacePointChecks, FailedSvecReportsItsParametersThenTheSvec)
{
    const vector at = plane_point(0.3, 0.4);
    const svec off{plane, {at.x, at.y, 2e-8}, 0.3, 0.4};
    EXPECT_EQ(asserted([&] { return GCH_check_svec(&off); }), 0);
    std::vector<int> codes;
    for (const seen_report& r : reports())
        if (r.routine == "GCH__report") codes.push_back(r.code);
    EXPECT_EQ(codes, (std::vector<int>{126, 125}));
    EXPECT_TRUE(was_reported("Parameters $f, $f do not correspond to pvec $v on surface $p"));
    EXPECT_EQ(trapped([&] { return GCH_check_svec(nullptr); }), 125) << "a missing svec";
}

TEST_F(SurfacePointChecks, PointOnAPlaneIsJudgedByCoincidenceNotParameters)
{
    // With the parameterisation's guards held, a parametric test would pass
    // untested; the plane's coincidence test still finds the point off it.
    const vector off{0.3, 0.4, 1e-6};
    EXPECT_EQ(trapped([&] {
                  GCH_guard_scope evaluating(13);
                  GCH_guard_scope parameterising(4);
                  return GCH_check_pvec_on_surface(off, plane);
              }),
              108);
    // With the coincidence guard held, the test passes untested.
    EXPECT_EQ(trapped([&] {
                  GCH_guard_scope coinciding(12);
                  return GCH_check_pvec_on_surface(off, plane);
              }),
              0);
    // A guarded parameter check passes without evaluating.
    EXPECT_EQ(trapped([&] {
                  GCH_guard_scope evaluating(13);
                  return GCH_check_svec_parms(plane, 0.3, 0.4, off);
              }),
              0);
}

TEST_F(SurfacePointChecks, SvecAndSurfaceNeedsTheSurfaceCheck)
{
    const svec on{plane, plane_point(0.3, 0.4), 0.3, 0.4};
    const int fault = trapped([&] { return GCH_check_svec_and_surface(&on); });
    if (fault == not_built) GTEST_SKIP() << "the surface checks are not built yet";
    EXPECT_EQ(fault, 0);
}

}  // namespace
