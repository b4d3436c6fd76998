// Branch hvecs at singular points: at a cone's apex against a plane and a
// cylinder (the apex computer), and at the apex as a degenerate parameter
// line (the constant-parameter curves just off it).
#include "tests/kernel/intersect/iss_special_fixture.h"

#include <cmath>
#include <vector>

namespace {

using SingularHvecs = SpecialPairs;

// The distance of p from the nearer of the two generators from the apex
// along the unit directions.
double off_generators(vector p, vector apex, vector d1, vector d2)
{
    double best = 1e300;
    for (const vector& d : {d1, d2}) {
        const vector w = p - apex;
        const double along = dot(w, d);
        best = std::min(best, along > 0.0 ? gap(w, along * d) : gap(p, apex));
    }
    return best;
}

TEST_F(SingularHvecs, DegenerateLineOfAConeAgainstAPlane)
{
    // Cone of 45 degrees, apex (0, 0, -1), against the plane x = 0: the
    // generators (0, +-0.7071068, 0.7071068) from the apex.
    node* k = cone({0, 0, 0}, z_dir, 1.0, pi / 4.0);
    node* wall = plane({0, 0, 0}, x_dir);
    const vector apex{0, 0, -1};
    const vector g1{0, std::sqrt(0.5), std::sqrt(0.5)}, g2{0, -std::sqrt(0.5), std::sqrt(0.5)};
    for (const bool by_position : {false, true}) {
        SCOPED_TRACE(by_position ? "matched by position" : "matched by parameters");
        start(wall, k);
        svec on_wall = at(wall, apex);
        svec on_cone = at(k, apex);
        ASSERT_EQ(QSU_parameterise_svec(&on_wall), 0);
        QSU_parameterise_svec(&on_cone);
        ISS_terminator found{};
        int answer = -1;
        ASSERT_EQ(raised_by([&] { answer = ISS__p_sings_hvecs(&found, &on_wall, &on_cone, by_position); }), "");
        ASSERT_EQ(answer, 1);
        EXPECT_EQ(found.svec_1, &on_wall) << "surface 1 is the other surface";
        EXPECT_EQ(found.svec_2, &on_cone);
        ASSERT_EQ(found.branch_count, 2);
        for (int i = 0; i < 2; ++i) {
            const vector p = found.branches[i].pvec;
            EXPECT_GT(gap(p, apex), 1e-8) << "off the apex";
            EXPECT_LT(gap(p, apex), 1e-2) << "near the apex";
            EXPECT_LE(off_generators(p, apex, g1, g2), 1e-7) << "branch point " << i;
        }
        EXPECT_LT(found.branches[0].pvec.y * found.branches[1].pvec.y, 0.0) << "one on each generator";
    }
}

// A flat fan in z = 0 closed round the origin, its v = 0 edge collapsed to
// the origin: (u, v) -> v Q(u), Q running round the quadrilateral (1, 0, 0),
// (0, 3, 0), (-1, 0, 0), (0, -3, 0) as u goes from 0 to 4 (u periodic).
// The derivative across the collapsed edge is Q(u), of varying length.
node* singular_hvecs_fan()
{
    const double q[5][3] = {{1, 0, 0}, {0, 3, 0}, {-1, 0, 0}, {0, -3, 0}, {1, 0, 0}};
    std::vector<double> v;
    for (const auto& p : q) v.insert(v.end(), {0, 0, 0, p[0], p[1], p[2]});
    const double uk[] = {0, 1, 2, 3, 4}, vk[] = {0, 1};
    const int um[] = {2, 1, 1, 1, 2}, vm[] = {2, 2};
    return reinterpret_cast<node*>(GDS_create_b_surface_of_data(1, 1, 5, 2, v.data(), 5, 2, uk, vk, um, vm, true,
                                                                false, true, false, false, 3, '+', DS_temporary));
}

TEST_F(SingularHvecs, APositionMatchStepsByTheScaleAtThePointsOwnParameter)
{
    // Matched by position at u = 0.3 on the collapsed edge (no u end to
    // match: u is periodic), the step off the edge is scaled by the
    // derivative across it at u = 0.3, so the branches along u = 0.3 and
    // u = 2.3 start ten resolutions from the origin; the derivative at the
    // middle of the u range would put them further out.
    node* fan = singular_hvecs_fan();
    const vector along = MAT_normalise(vector{0.7, 0.9, 0});
    node* wall = plane({0, 0, 0}, cross(along, z_dir));
    start(wall, fan);
    svec on_wall = at(wall, {0, 0, 0});
    ASSERT_EQ(QSU_parameterise_svec(&on_wall), 0);
    svec on_fan{fan, {0, 0, 0}, 0.3, 0.0};
    ISS_terminator found{};
    int answer = -1;
    ASSERT_EQ(raised_by([&] { answer = ISS__p_sings_hvecs(&found, &on_wall, &on_fan, true); }), "");
    ASSERT_EQ(answer, 1);
    ASSERT_EQ(found.branch_count, 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_NEAR(std::fabs(dot(found.branches[i].pvec, along)), 10.0 * RES_linear(), 0.5 * RES_linear())
            << "branch " << i;
}

TEST_F(SingularHvecs, DegenerateLineFailures)
{
    node* k = cone({0, 0, 0}, z_dir, 1.0, pi / 4.0);
    const vector apex{0, 0, -1};
    // A point of the cone off its apex matches no degenerate end.
    {
        node* wall = plane({0, 0, 0}, x_dir);
        start(wall, k);
        svec on_wall = at(wall, {0, 1, 0});
        svec on_cone = at(k, {0, 1, 0});
        ASSERT_EQ(QSU_parameterise_svec(&on_cone), 0);
        ISS_terminator found{};
        report_capture reports;
        EXPECT_EQ(raised_by([&] { ISS__p_sings_hvecs(&found, &on_wall, &on_cone, false); }),
                  "class 1 ISS__p_sings_hvecs");
        EXPECT_EQ(count_of(reports, "Unexpected singularity on $=node.\nSurface is probably invalid."), 1);
    }
    // A second copy of the cone: every curve off the apex lies on it.
    {
        node* twin = cone({0, 0, 0}, z_dir, 1.0, pi / 4.0);
        start(twin, k);
        svec on_twin = at(twin, apex);
        svec on_cone = at(k, apex);
        ISS_terminator found{};
        report_capture reports;
        int answer = -1;
        ASSERT_EQ(raised_by([&] { answer = ISS__p_sings_hvecs(&found, &on_twin, &on_cone, true); }), "");
        EXPECT_EQ(answer, 0);
        EXPECT_EQ(count_of(reports, "Surfaces locally coincident near singularity"), 1);
        EXPECT_EQ(count_of(reports, "Failure to find hvecs near singularity"), 0);
    }
    // A plane clear of the apex: the first curve misses it.
    {
        node* away = plane({0, 0, 5}, z_dir);
        start(away, k);
        svec on_away = at(away, apex);
        svec on_cone = at(k, apex);
        ISS_terminator found{};
        report_capture reports;
        int answer = -1;
        ASSERT_EQ(raised_by([&] { answer = ISS__p_sings_hvecs(&found, &on_away, &on_cone, true); }), "");
        EXPECT_EQ(answer, 0) << "the first curve misses the plane";
        EXPECT_TRUE(reports.all().empty());
    }
}

TEST_F(SingularHvecs, ApexAgainstASmoothSurface)
{
    struct case_t {
        const char* name;
        vector normal;  // of the plane through the apex
        int answer;
    };
    // Cone of 30 degrees opening along z with its apex at the origin.
    const case_t cases[] = {
        {"normal along the axis: the plane misses the cone", z_dir, 0},
        {"normal across the axis: two branches", x_dir, 1},
        {"normal 70 degrees from the axis: two branches", {std::sin(70 * pi / 180), 0, std::cos(70 * pi / 180)}, 1},
        {"normal 45 degrees from the axis: the plane misses", {std::sqrt(0.5), 0, std::sqrt(0.5)}, 0},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        node* k = cone({0, 0, 1}, z_dir, std::tan(pi / 6.0), pi / 6.0);
        node* wall = plane({0, 0, 0}, c.normal);
        start(k, wall);
        svec on_cone = at(k, {0, 0, 0}), on_wall = at(wall, {0, 0, 0});
        ISS_terminator found{};
        int answer = -1;
        ASSERT_EQ(raised_by([&] {
                      answer = ISS_apex_branch_hvecs(&found, &on_cone, &on_wall, std::cos(pi / 6.0),
                                                     std::sin(pi / 6.0), z_dir, MAT_normalise(c.normal));
                  }),
                  "");
        EXPECT_EQ(answer, c.answer);
        if (answer != 1) continue;
        ASSERT_EQ(found.branch_count, 2);
        for (int i = 0; i < 2; ++i) {
            const vector p = found.branches[i].pvec;
            EXPECT_GT(gap(p, {0, 0, 0}), 1e-8);
            EXPECT_LE(distance_to(k, p), 1e-7);
            EXPECT_LE(distance_to(wall, p), 1e-7);
        }
        EXPECT_GT(gap(found.branches[0].pvec, found.branches[1].pvec), 1e-8) << "two distinct branches";
    }
}

TEST_F(SingularHvecs, ThinConesSearchWithAWiderFan)
{
    // A half angle of sine 0.05: searched as 0.1 rad with a tenfold step;
    // the branch points still lie on both surfaces.
    const double alpha = std::asin(0.05);
    node* k = cone({0, 0, 1}, z_dir, std::tan(alpha), alpha);
    node* wall = plane({0, 0, 0}, x_dir);
    start(k, wall);
    svec on_cone = at(k, {0, 0, 0}), on_wall = at(wall, {0, 0, 0});
    ISS_terminator found{};
    int answer = -1;
    ASSERT_EQ(raised_by([&] {
                  answer = ISS_apex_branch_hvecs(&found, &on_cone, &on_wall, std::cos(alpha), 0.05, z_dir, x_dir);
              }),
              "");
    ASSERT_EQ(answer, 1);
    for (int i = 0; i < 2; ++i) {
        EXPECT_LE(distance_to(k, found.branches[i].pvec), 1e-7);
        EXPECT_LE(distance_to(wall, found.branches[i].pvec), 1e-7);
    }
}

TEST_F(SingularHvecs, AFailedDerivativeIsReportedByTheRoutineThatAsked)
{
    // A null parameter cannot be evaluated: the derivative is zero and the
    // report names the routine that asked for it.
    node* k = cone({0, 0, 0}, z_dir, 1.0, pi / 4.0);
    struct case_t {
        const char* routine;
        vector (*get)(node*, double, double);
    };
    const case_t cases[] = {{"get_Pu", get_Pu}, {"get_Pv", get_Pv}, {"get_Puv", get_Puv}};
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.routine);
        report_capture reports;
        vector d{1, 1, 1};
        ASSERT_EQ(raised_by([&] { d = c.get(k, NULL_DOUBLE, 0.5); }), "");
        EXPECT_TRUE(d.x == 0.0 && d.y == 0.0 && d.z == 0.0);
        int named = 0;
        for (const captured_report& r : reports.all())
            if (r.format == "QSU_svec_at_parms does not return success") {
                ++named;
                EXPECT_EQ(r.routine, c.routine);
                EXPECT_EQ(r.error_class, ERR_mild_internal);
                EXPECT_EQ(r.file, "ISS_SINGULARITY_HELP");
            }
        EXPECT_EQ(named, 1);
    }
}

TEST_F(SingularHvecs, DegenerateLineTests)
{
    // A line collapses when its first derivative is within ten RES_linear,
    // or when a stationary step makes it so.
    struct case_t {
        const char* name;
        vector a, b;
        bool degenerate;
    };
    const case_t cases[] = {
        {"zero first derivative", {0, 0, 0}, {1, 0, 0}, true},
        {"unit first derivative, no second", {1, 0, 0}, {0, 0, 0}, false},
        {"first derivative 5e-8", {5e-8, 0, 0}, {0, 0, 0}, true},
        {"unit first derivative, second along it", {1, 0, 0}, {1, 0, 0}, false},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ISS__end_line_degenerate(c.a, c.b), c.degenerate);
    }
}

}  // namespace

namespace {

TEST_F(SingularHvecs, DegenerateLineOfAConeAgainstItsSilhouette)
{
    // Seen along x from infinity, the cone of 45 degrees with apex
    // (0, 0, -1) has the generators (0, +-0.7071068, 0.7071068) for its
    // silhouette: the branches leave the apex along them.
    node* k = cone({0, 0, 0}, z_dir, 1.0, pi / 4.0);
    node* silh = n(GDS_create_silh_surf(k, GDS_view{true, x_dir}, '+', DS_temporary));
    const vector apex{0, 0, -1};
    start(silh, k);
    svec on_silh = at(silh, apex);
    svec on_cone = at(k, apex);
    ISS_terminator found{};
    int answer = -1;
    ASSERT_EQ(raised_by([&] { answer = ISS__p_sings_hvecs(&found, &on_silh, &on_cone, true); }), "");
    ASSERT_EQ(answer, 1);
    ASSERT_EQ(found.branch_count, 2);
    const vector g1{0, std::sqrt(0.5), std::sqrt(0.5)}, g2{0, -std::sqrt(0.5), std::sqrt(0.5)};
    for (int i = 0; i < 2; ++i) {
        EXPECT_GT(gap(found.branches[i].pvec, apex), RES_linear());
        EXPECT_LE(off_generators(found.branches[i].pvec, apex, g1, g2), 1e-7) << "branch point " << i;
    }
    EXPECT_LT(found.branches[0].pvec.y * found.branches[1].pvec.y, 0.0) << "one on each generator";
}

}  // namespace
