// Parameter estimates on silhouette curves: through the axis line of a
// cylinder, the spine circle of ring and lemon tori and the profile of a
// spun surface; limits at the point, answers brought into the silhouette's
// range by the spine's period, the corrected "D" ends where the spine gives
// no unique foot, and nothing left behind in the temporary frame.
#include "kernel/solve/rel.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

struct estimate_answer {
    int status;
    double t;
};

class SilhouetteEstimate : public DerivedGeometry {
protected:
    static node* cylinder(double radius)
    {
        return as_node(GDS_create_cylinder(origin, Z, radius, '+', DS_temporary, X));
    }
    static node* torus(double major, double minor)
    {
        return as_node(GDS_create_torus(origin, Z, major, minor, '+', DS_temporary, X));
    }
    static node* spun_line(double distance)
    {
        return as_node(
            GDS_create_spun_surf(line({distance, 0, 0}, Z), origin, Z, NULL_DOUBLE, NULL_DOUBLE, X, '+', DS_temporary));
    }
    // Limits of the given type at spine parameters low and high, their
    // points at `low_point` and `high_point`.
    static node* limited(node* surface, GDS_view view, char root, char type, double low, vector low_point,
                         double high, vector high_point)
    {
        hvec a[2] = {GDS_bare_hvec(low_point), GDS_bare_hvec(low_point)};
        hvec b[2] = {GDS_bare_hvec(high_point), GDS_bare_hvec(high_point)};
        a[0].u[0] = a[1].u[0] = low;
        b[0].u[0] = b[1].u[0] = high;
        return as_node(GDS_create_silhouette(surface, view, root, type, a, type, b, DS_temporary));
    }
    // Limits of the type at spine parameters low and high, their points the
    // silhouette's own.
    static node* limited_at(node* surface, GDS_view view, char root, char type, double low, double high)
    {
        node* bare = unlimited(surface, view, root);
        return limited(surface, view, root, type, low, point_of(bare, low), high, point_of(bare, high));
    }
    static node* unlimited(node* surface, GDS_view view, char root)
    {
        return as_node(GDS_create_silhouette(surface, view, root, '_', nullptr, '_', nullptr, DS_temporary));
    }
    static estimate_answer estimate(node* curve, vector p, const cvec* near = nullptr)
    {
        estimate_answer a{-1, NULL_DOUBLE};
        a.t = REL_est_parm_on_silhouette(&a.status, curve, near, p);
        return a;
    }
};

const GDS_view along_x{true, X};
const GDS_view along_z{true, Z};

}  // namespace

TEST_F(SilhouetteEstimate, CylinderPointsGiveTheirAxisHeight)
{
    node* curve = limited_at(cylinder(1.0), along_x, '+', 'B', 0.0, 1.0);
    const vector on = point_of(curve, 0.7);
    ASSERT_NEAR(std::fabs(on.y), 1.0, 1e-12);
    const vector p{0.1, 1.05 * on.y, 0.7};
    const cvec near = at(curve, 0.4);
    struct estimate_case {
        const char* name;
        const cvec* near;
    };
    for (const estimate_case& c : {estimate_case{"from the point", nullptr}, estimate_case{"near a cvec", &near}}) {
        const estimate_answer a = estimate(curve, p, c.near);
        EXPECT_EQ(a.status, 2) << c.name;
        EXPECT_NEAR(a.t, 0.7, 1e-12) << c.name;
    }
    // Relaxation onto the silhouette only evaluates it there.
    REL_cu_est_s record{};
    REL_est_parm_on_curve(&record, curve, p);
    cvec out{};
    int code = -1;
    ASSERT_TRUE(REL_to_curve(&out, &code, 1, &record, 0));
    EXPECT_EQ(code, REL_cu_converged_normally);
    EXPECT_LE(gap(out.pvec, on), 1e-9);
}

TEST_F(SilhouetteEstimate, SpunSurfacePointsGiveTheirProfileParameter)
{
    // The silhouette of the spun line 2 from the axis, seen along x: the
    // point is turned into the profile's half-plane before it is relaxed.
    node* curve = limited_at(spun_line(2.0), along_x, '+', 'B', -5.0, 5.0);
    const vector on = point_of(curve, 0.7);
    ASSERT_NEAR(std::fabs(on.y), 2.0, 1e-12);
    const estimate_answer a = estimate(curve, {0.05, on.y * 1.01, 0.7});
    EXPECT_EQ(a.status, 2);
    EXPECT_NEAR(a.t, 0.7, 1e-9);
}

TEST_F(SilhouetteEstimate, PointAtALimitGivesThatLimitsParameter)
{
    const vector q{0, 1, 0}, r{0, 1, 1};
    struct limit_case {
        const char* name;
        vector low_point, high_point, p;
        double want;
    };
    const limit_case cases[] = {
        {"at the start", q, r, q, 2.0},
        {"at the end", q, r, r, 3.0},
        {"at both: the start wins", q, q, q, 2.0},
    };
    for (const limit_case& c : cases) {
        node* curve = limited(cylinder(1.0), along_x, '+', 'B', 2.0, c.low_point, 3.0, c.high_point);
        const estimate_answer a = estimate(curve, c.p);
        EXPECT_EQ(a.status, 2) << c.name;
        EXPECT_EQ(a.t, c.want) << c.name;
    }
}

TEST_F(SilhouetteEstimate, SpineAnswerIsBroughtIntoTheRangeByOnePeriod)
{
    struct range_case {
        const char* name;
        double low, high, t;
    };
    // The spine circle answers in [0, 2 pi): below 7 or above 0.5 it is
    // moved by one period into the limits.
    const range_case cases[] = {
        {"lifted above low", 7.0, 8.0, 7.5},
        {"lowered below high", -1.0, 0.5, -0.5},
    };
    for (const range_case& c : cases) {
        node* curve = limited_at(torus(2.0, 0.5), along_z, '+', 'B', c.low, c.high);
        const estimate_answer a = estimate(curve, point_of(curve, c.t));
        EXPECT_EQ(a.status, 2) << c.name;
        EXPECT_NEAR(a.t, c.t, 1e-9) << c.name;
    }
}

TEST_F(SilhouetteEstimate, OpenSpineCannotShiftAnAnswerOutsideTheRange)
{
    report_capture capture;
    node* curve = limited_at(cylinder(1.0), along_x, '+', 'B', 5.0, 6.0);
    const vector p = point_of(unlimited(cylinder(1.0), along_x, '+'), 2.0);
    const estimate_answer a = estimate(curve, p);
    EXPECT_TRUE(reported(capture, "Inconsistent results - spine not periodic"));
    EXPECT_EQ(a.status, 2);
    EXPECT_NEAR(a.t, 2.0, 1e-12);
}

TEST_F(SilhouetteEstimate, LemonTorusParameterIsHalfATurnFromItsSpine)
{
    node* surface = torus(-0.5, 1.0);
    node* spine = CNS_spine(surface);
    for (char root : {'+', '-'}) {
        node* curve = unlimited(surface, along_z, root);
        const vector p = point_of(curve, pi / 2);
        // The spine's foot of the point lies at 3 pi / 2.
        REL_cu_est_s record{};
        REL_est_parm_on_curve(&record, spine, p);
        cvec foot{};
        int code = -1;
        ASSERT_TRUE(REL_to_curve(&foot, &code, 1, &record, 0));
        QCU_parameterise_cvec(&foot, 0);
        if (std::fabs(foot.t - 1.5 * pi) > 1e-9) continue;  // the root whose point lies off the spine
        const estimate_answer a = estimate(curve, p);
        EXPECT_EQ(a.status, 2) << root;
        EXPECT_NEAR(a.t, pi / 2, 1e-9) << root;
        const cvec near = at(curve, pi / 2 - 0.1);
        EXPECT_NEAR(estimate(curve, p, &near).t, pi / 2, 1e-9) << root;
        return;
    }
    ADD_FAILURE() << "no lemon silhouette point lies over its spine";
}

TEST_F(SilhouetteEstimate, NoUniqueFootWithoutDegenerateEndsIsSingular)
{
    // A point on the torus axis has every spine point as its foot.
    node* curve = limited_at(torus(2.0, 0.5), along_z, '+', 'B', 1.0, 2.0);
    const vector p{0, 0, 0.3};
    const estimate_answer a = estimate(curve, p);
    EXPECT_EQ(a.status, 3);
    EXPECT_EQ(a.t, NULL_DOUBLE);
    REL_cu_est_s record{};
    REL_est_parm_on_curve(&record, curve, p);
    cvec out{};
    int code = -1;
    EXPECT_FALSE(REL_to_curve(&out, &code, 1, &record, 0));
    EXPECT_EQ(code, REL_cu_singular);
}

TEST_F(SilhouetteEstimate, DegenerateEndsAnswerWhereTheFootIsNotUnique)
{
    // The axis point has no unique foot on the spine circle. The ends at 0
    // and 2 pi are one point, so the two corrected ends tie: the high end
    // wins.
    struct end_case {
        const char* name;
        char start_type, end_type;
        double want;
    };
    const end_case cases[] = {
        {"both ends degenerate: the tie goes high", 'D', 'D', two_pi},
        {"only the start degenerate", 'D', 'B', 0.0},
        {"only the end degenerate", 'B', 'D', two_pi},
    };
    node* surface = torus(2.0, 0.5);
    node* bare = unlimited(surface, along_z, '+');
    for (const end_case& c : cases) {
        hvec a = GDS_bare_hvec(point_of(bare, 0.0)), b = GDS_bare_hvec(point_of(bare, two_pi));
        a.u[0] = 0.0;
        b.u[0] = two_pi;
        node* curve = as_node(GDS_create_silhouette(surface, along_z, '+', c.start_type, &a, c.end_type, &b,
                                                    DS_temporary));
        const estimate_answer e = estimate(curve, {0, 0, 0.2});
        EXPECT_EQ(e.status, 2) << c.name;
        EXPECT_NEAR(e.t, c.want, 1e-12) << c.name;
    }
}

TEST_F(SilhouetteEstimate, DegenerateEndCorrectionUsesOnlyARealRadius)
{
    // One first-order step from the end along the silhouette, divided by the
    // cylinder's radius (2) or the torus's major radius; dropped when it
    // leaves the range; none on a spun surface, whose node holds no radius.
    node* cyl = limited_at(cylinder(2.0), along_x, '+', 'B', 0.0, 1.0);
    node* ring = limited_at(torus(2.0, 0.5), along_z, '+', 'B', 0.0, 1.0);
    node* spun = limited_at(spun_line(2.0), along_x, '+', 'B', 0.0, 1.0);
    const vector ring_end = point_of(ring, 0.0);
    vector d[2];
    cvec c{};
    ASSERT_EQ(QCU_cvec_at_parm(&c, d, 1, 0.0, ring), 0);
    const vector ring_step = (0.25 * dot(d[1], d[1]) / std::sqrt(dot(d[1], d[1]))) * MAT_normalise(d[1]);
    struct correction_case {
        const char* name;
        node* curve;
        vector p;
        double want;
    };
    const correction_case cases[] = {
        {"cylinder: half up, over radius 2", cyl, point_of(cyl, 0.0) + vector{0, 0, 0.5}, 0.25},
        {"cylinder: below the range, dropped", cyl, point_of(cyl, 0.0) - vector{0, 0, 0.5}, 0.0},
        {"torus: a quarter of the speed ahead, over 2", ring, ring_end + ring_step, 0.125},
        {"spun surface: no radius", spun, point_of(spun, 0.0) + vector{0, 0, 0.5}, 0.0},
    };
    for (const correction_case& k : cases) {
        QCU_p_space_class space{};
        QCU_classify_p_space(&space, k.curve);
        EXPECT_NEAR(rel__est_at_degenerate_end(k.curve, 0.0, k.p, &space), k.want, 1e-12) << k.name;
    }
}

TEST_F(SilhouetteEstimate, EstimatesLeaveNothingBehind)
{
    node* ring = limited_at(torus(2.0, 0.5), along_z, '+', 'B', 1.0, 2.0);
    node* cyl = limited_at(cylinder(1.0), along_x, '+', 'B', 0.0, 1.0);
    const std::vector<std::pair<node*, vector>> calls = {
        {ring, point_of(ring, 1.5)}, {ring, {0, 0, 0.3}}, {cyl, {0.1, 1.05, 0.7}}, {cyl, {0.1, -1.05, 0.7}}};
    for (const auto& [curve, p] : calls) {
        const int left = left_behind([&] {
            estimate(curve, p);
            return std::vector<node*>{};
        });
        EXPECT_EQ(left, 0);
    }
}
