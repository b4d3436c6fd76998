// Seams and degeneracies of the SP-curve sampler: steps classed against a
// period, where a segment leaves and re-enters the range at a seam, the
// degeneracy near a parameter point (the poles of the unit sphere, which of
// two candidates wins) with its inward direction, and segments passing a
// degeneracy with the period shift they need.
#include "kernel/construct/cns.h"
#include "kernel/geometry/qsu.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr double half_pi = pi / 2;

// Information of a parameter box alone, periodic where asked, with a
// chain of degeneracies made by the test.
struct box_info {
    CNS_sp_surface_info info{};
    std::vector<QSU_degeneracy_t> chain;

    box_info(interval u, interval v, bool u_periodic, bool v_periodic)
    {
        info.u_periodic = u_periodic ? 1 : 0;
        info.v_periodic = v_periodic ? 1 : 0;
        info.u_period = u_periodic ? u.high - u.low : NULL_DOUBLE;
        info.v_period = v_periodic ? v.high - v.low : NULL_DOUBLE;
        info.uv_box = {u, v};
    }
    // Adds a degeneracy over the u and v intervals at the point; the chain
    // is linked in the order of the calls.
    void degeneracy(interval u, interval v, vector point)
    {
        chain.push_back(QSU_degeneracy_t{nullptr, point, null_vector, u, v, 1});
        for (size_t i = 0; i + 1 < chain.size(); ++i) chain[i].next = &chain[i + 1];
        info.degeneracies = chain.data();
        info.n_degeneracies = static_cast<int>(chain.size());
    }
};

box_info angle_by_unit(bool u_periodic = true) { return box_info({0, two_pi}, {0, 1}, u_periodic, false); }

void expect_uv(CNS_uv got, double u, double v, double within = 1e-6)
{
    EXPECT_NEAR(got.u, u, within);
    EXPECT_NEAR(got.v, v, within);
}

class SpSeams : public DerivedGeometry {
protected:
    // The information record of a surface, freed with the fixture.
    const CNS_sp_surface_info* info_of(node* surface)
    {
        infos.emplace_back();
        return CNS_surface_info(&infos.back(), surface);
    }
    void TearDown() override
    {
        for (CNS_sp_surface_info& i : infos) CNS_free_surface_info(&i);
        DerivedGeometry::TearDown();
    }
    static node* unit_sphere() { return as_node(GDS_create_sphere(origin, 1.0, '+', DS_temporary, Z, X)); }

    std::vector<CNS_sp_surface_info> infos;
};

}  // namespace

// ---------------------------------------------------------------------------
// Steps and seam crossings
// ---------------------------------------------------------------------------

TEST_F(SpSeams, StepsAreClassedAgainstThePeriodOrTheTolerance)
{
    const box_info periodic = angle_by_unit();
    const box_info plain = angle_by_unit(false);
    // A period that does not start at 0: the ends are measured from its low
    // bound.
    const box_info shifted({10, 10 + two_pi}, {0, 1}, true, false);
    struct row {
        const char* name;
        const CNS_sp_surface_info* info;
        double a, b, tolerance;
        int expected;
    };
    const row rows[] = {
        {"up through the high end", &periodic.info, 6.2, 0.1, 1e-3, 1},
        {"down through the low end", &periodic.info, 0.1, 6.2, 1e-3, 2},
        {"short step", &periodic.info, 2.0, 3.0, 1e-3, 3},
        {"step of half a period is a jump", &periodic.info, 1.0, 4.0, 1e-3, 0},
        {"from the high end of a shifted period", &shifted.info, 16.2, 10.1, 1e-3, 1},
        {"not periodic, within five tolerances", &plain.info, 1.0, 1.004, 1e-3, 3},
        {"not periodic, beyond five tolerances", &plain.info, 1.0, 1.006, 1e-3, 0},
        {"not periodic, a long step", &plain.info, 6.2, 0.1, 1e-3, 0},
    };
    for (const row& r : rows) EXPECT_EQ(CNS__seam_step_class(r.info, r.a, r.b, r.tolerance, 0), r.expected) << r.name;
    // Direction 1 reads the v period.
    const box_info v_periodic({0, 1}, {0, two_pi}, false, true);
    EXPECT_EQ(CNS__seam_step_class(&v_periodic.info, 6.2, 0.1, 1e-3, 1), 1);
    EXPECT_EQ(CNS__seam_step_class(&v_periodic.info, 6.2, 0.1, 1e-3, 0), 0);
}

TEST_F(SpSeams, SegmentsCrossingASeamLeaveAndReenterOnTheUnwrappedSegment)
{
    const box_info cylinder = angle_by_unit();
    const box_info torus({0, two_pi}, {0, two_pi}, true, true);
    const double y_up = (two_pi - 6.2) / (0.1 + two_pi - 6.2);  // 0.454105
    struct row {
        const char* name;
        const CNS_sp_surface_info* info;
        double ua, va, ub, vb;
        CNS_uv first, second, shift;
    };
    const row rows[] = {
        {"u up", &cylinder.info, 6.2, 0, 0.1, 1, {two_pi, y_up}, {0, y_up}, {two_pi, 0}},
        {"u down", &cylinder.info, 0.1, 0, 6.2, 1, {0, 1 - y_up}, {two_pi, 1 - y_up}, {-two_pi, 0}},
        {"both up", &torus.info, 6.2, 6.2, 0.1, 0.1, {two_pi, two_pi}, {0, 0}, {two_pi, two_pi}},
        {"u up, v down", &torus.info, 6.2, 0.1, 0.1, 6.2, {two_pi, 0}, {0, two_pi}, {two_pi, -two_pi}},
        {"v up alone", &torus.info, 1.0, 6.2, 1.2, 0.1, {1.0 + 0.2 * y_up, two_pi}, {1.0 + 0.2 * y_up, 0},
         {0, two_pi}},
        {"v down alone", &torus.info, 1.0, 0.1, 1.2, 6.2, {1.2 - 0.2 * y_up, 0}, {1.2 - 0.2 * y_up, two_pi},
         {0, -two_pi}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // v of the cylinder is not periodic: a tolerance of 0.25 makes its
        // step of 1 continuous.
        const pspace_crossing c = CNS__seam_crossing(r.ua, r.va, r.ub, r.vb, r.info, 0.25);
        EXPECT_EQ(c.kind, 2);
        expect_uv(c.first_uv, r.first.u, r.first.v);
        expect_uv(c.second_uv, r.second.u, r.second.v);
        expect_uv(c.shift, r.shift.u, r.shift.v, 1e-12);
        EXPECT_TRUE(vector_is_null(c.degenerate_point));
    }

    // No crossing: a short step, a jump in u, a jump in v with u crossing
    // (periodic, or beyond five tolerances), and any step on a surface
    // periodic in neither direction.
    const box_info plain = angle_by_unit(false);
    const struct {
        const CNS_sp_surface_info* info;
        double ua, va, ub, vb, tolerance;
    } none[] = {{&cylinder.info, 1.0, 0, 2.0, 1, 0.25},
                {&cylinder.info, 1.0, 0, 4.0, 1, 0.25},
                {&torus.info, 6.2, 1.0, 0.1, 4.0, 0.25},
                {&cylinder.info, 6.2, 0, 0.1, 1, 1e-3},
                {&plain.info, 6.2, 0, 0.1, 1, 0.25}};
    for (const auto& r : none) {
        const pspace_crossing c = CNS__seam_crossing(r.ua, r.va, r.ub, r.vb, r.info, r.tolerance);
        EXPECT_EQ(c.kind, 0);
        EXPECT_EQ(c.first_uv.u, NULL_DOUBLE);
        EXPECT_EQ(c.second_uv.u, NULL_DOUBLE);
        EXPECT_EQ(c.shift.u, 0.0);
        EXPECT_EQ(c.shift.v, 0.0);
    }
}

TEST_F(SpSeams, SegmentPointsAtAParameterInEitherDirection)
{
    // At an end the end's other coordinate is taken as it is; a segment
    // without extent in the direction gives its far end.
    expect_uv(CNS__segment_point_at(0, 0, 2, 4, 1, 0), 1, 2, 1e-15);
    expect_uv(CNS__segment_point_at(0, 0, 2, 4, 2, 0), 2, 4, 0);
    expect_uv(CNS__segment_point_at(0, 0, 2, 4, 0, 0), 0, 0, 0);
    expect_uv(CNS__segment_point_at(0, 0, 2, 4, 1, 1), 0.5, 1, 1e-15);
    expect_uv(CNS__segment_point_at(3, 1, 3, 5, 7, 0), 7, 5, 0);
    // Beyond the segment the line is extended.
    expect_uv(CNS__segment_point_at(0, 0, 1, 1, 3, 0), 3, 3, 1e-15);
}

// ---------------------------------------------------------------------------
// Nearest degeneracies
// ---------------------------------------------------------------------------

TEST_F(SpSeams, PolesOfTheUnitSphereAreFoundOnlyWithinTheTolerance)
{
    // u longitude, v latitude; tolerance 1e-6, lengths 1, window 0.02. The
    // window lets latitude pi/2 - 0.01 be a candidate of the north pole; the
    // model-space test must still refuse it, as it does at the south pole.
    const CNS_sp_surface_info* info = info_of(unit_sphere());
    struct row {
        const char* name;
        double v;
        int found;  // 1 north, -1 south, 0 none
    };
    const row rows[] = {
        {"1e-9 below the north pole", half_pi - 1e-9, 1},
        {"1e-9 above the south pole", -half_pi + 1e-9, -1},
        {"0.01 below the north pole", half_pi - 0.01, 0},
        {"0.01 above the south pole", -half_pi + 0.01, 0},
        {"on the equator", 0.0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        QSU_degeneracy_t d{};
        RUN_FAILING_ON_RAISE([&] { d = CNS__nearest_degeneracy(1.0, r.v, info, 1e-6, 1.0, 1.0, 0.02); },
                             "CNS_clamp_uv");
        if (r.found == 0) {
            EXPECT_EQ(d.type, -1);
            EXPECT_EQ(d.next, nullptr);
            EXPECT_TRUE(vector_is_null(d.point));
            continue;
        }
        ASSERT_NE(d.type, -1);
        EXPECT_NEAR(d.point.z, r.found, 1e-9);
        expect_uv(CNS__degeneracy_inward_direction(&d, info), 0, -r.found, 0);
    }
}

TEST_F(SpSeams, OfTwoCandidatesTheNearerAlongItsInwardDirectionIsTaken)
{
    // A unit square with degenerate lines at u = 0 and at v = 0; the point
    // lies 1e-9 from the first and 5e-10 from the second. Either chain
    // order gives the second.
    for (bool u_line_first : {true, false}) {
        SCOPED_TRACE(u_line_first ? "u = 0 first" : "v = 0 first");
        box_info square({0, 1}, {0, 1}, false, false);
        const vector at_u0{0, 0, 1}, at_v0{0, 0, 2};
        if (u_line_first) square.degeneracy({0, 0}, {0, 1}, at_u0);
        square.degeneracy({0, 1}, {0, 0}, at_v0);
        if (!u_line_first) square.degeneracy({0, 0}, {0, 1}, at_u0);
        QSU_degeneracy_t d{};
        RUN_FAILING_ON_RAISE([&] { d = CNS__nearest_degeneracy(1e-9, 5e-10, &square.info, 1e-6, 1.0, 1.0, 0.02); },
                       "CNS_clamp_uv");
        EXPECT_EQ(d.point.z, 2.0);
    }
}

TEST_F(SpSeams, InwardDirectionsLeadFromTheDegeneracyIntoTheBox)
{
    box_info square({0, 1}, {0, 1}, false, false);
    box_info open_top({0, 1}, {0, NULL_DOUBLE}, false, false);
    struct row {
        const char* name;
        const box_info* box;
        interval u, v;
        CNS_uv expected;
    };
    const row rows[] = {
        {"line at v low", &square, {0, 1}, {0, 0}, {0, 1}},
        {"line at v high", &square, {0, 1}, {1, 1}, {0, -1}},
        {"line at u low", &square, {0, 0}, {0, 1}, {1, 0}},
        {"line at u high", &square, {1, 1}, {0, 1}, {-1, 0}},
        {"u interval open", &square, {0, NULL_DOUBLE}, {1, 1}, {0, -1}},
        {"surface open above", &open_top, {0, 1}, {5, 5}, {0, 1}},
    };
    for (const row& r : rows) {
        const QSU_degeneracy_t d{nullptr, null_vector, null_vector, r.u, r.v, 1};
        expect_uv(CNS__degeneracy_inward_direction(&d, &r.box->info), r.expected.u, r.expected.v, 0);
    }
}

// ---------------------------------------------------------------------------
// Segments passing a degeneracy
// ---------------------------------------------------------------------------

TEST_F(SpSeams, SegmentsNearAPoleOfASurfacePeriodicAlongItGetItsShift)
{
    // u latitude bounded by the poles, v longitude periodic: the pole lines
    // run along v. Passing over the north pole from higher to lower v
    // crosses the seam of v.
    box_info sphere({-half_pi, half_pi}, {0, two_pi}, false, true);
    sphere.degeneracy({-half_pi, -half_pi}, {0, two_pi}, {0, 0, -1});
    sphere.degeneracy({half_pi, half_pi}, {0, two_pi}, {0, 0, 1});
    const double near_north = half_pi - 1e-4, near_south = -half_pi + 1e-4;
    struct row {
        const char* name;
        double ua, va, ub, vb;
        int kind;
        double pole_u, shift_v;
    };
    const row rows[] = {
        {"north, v falling", near_north, 1.0, near_north, 0.5, 1, half_pi, two_pi},
        {"north, v level", near_north, 1.0, near_north, 1.0, 1, half_pi, two_pi},
        {"north, v rising", near_north, 0.5, near_north, 1.0, 1, half_pi, 0},
        {"south, v rising", near_south, 0.5, near_south, 1.0, 1, -half_pi, -two_pi},
        {"south, v falling", near_south, 1.0, near_south, 0.5, 1, -half_pi, 0},
        {"only one end near", near_north, 1.0, 0.0, 1.0, 0, 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        pspace_crossing c{};
        RUN_FAILING_ON_RAISE([&] { c = CNS__degen_irregularity(r.ua, r.va, r.ub, r.vb, &sphere.info, 1e-6, 0.02); },
                       "CNS_clamp_uv", "CNS_clamp");
        EXPECT_EQ(c.kind, r.kind);
        if (r.kind == 0) {
            EXPECT_TRUE(vector_is_null(c.degenerate_point));
            continue;
        }
        expect_uv(c.first_uv, r.pole_u, r.va, 0);
        expect_uv(c.second_uv, r.pole_u, r.vb, 0);
        expect_uv(c.shift, 0, r.shift_v, 0);
        EXPECT_EQ(c.degenerate_point.z, r.pole_u > 0 ? 1.0 : -1.0);
    }
}

TEST_F(SpSeams, SegmentsOverAPoleOfTheUnitSphereGetTheShiftOfItsSeam)
{
    // The sphere itself: u longitude periodic, the poles along u at the
    // ends of v.
    const CNS_sp_surface_info* info = info_of(unit_sphere());
    const double v = half_pi - 1e-4;
    pspace_crossing rising{}, falling{};
    RUN_FAILING_ON_RAISE(
        [&] {
            rising = CNS__degen_irregularity(1.0, v, 1.5, v, info, 1e-6, 0.02);
            falling = CNS__degen_irregularity(1.5, v, 1.0, v, info, 1e-6, 0.02);
        },
        "CNS_clamp_uv", "CNS_clamp");
    ASSERT_EQ(rising.kind, 1);
    expect_uv(rising.first_uv, 1.0, half_pi, 1e-12);
    expect_uv(rising.second_uv, 1.5, half_pi, 1e-12);
    expect_uv(rising.shift, -two_pi, 0, 1e-12);
    ASSERT_EQ(falling.kind, 1);
    expect_uv(falling.shift, 0, 0, 0);
}

TEST_F(SpSeams, OfTwoDegeneraciesTheSmallerSumOfDistancesWinsAndTheFirstOfEquals)
{
    struct row {
        const char* name;
        bool u_line_first;
        CNS_uv a, b;
        double expected_point;  // 1 the u = 0 line, 2 the v = 0 line
    };
    const row rows[] = {
        {"nearer the u line, chain v first", false, {0.001, 0.003}, {0.001, 0.003}, 1},
        {"nearer the u line, chain u first", true, {0.001, 0.003}, {0.001, 0.003}, 1},
        {"equal sums, u first", true, {0.001, 0.002}, {0.002, 0.001}, 1},
        {"equal sums, v first", false, {0.001, 0.002}, {0.002, 0.001}, 2},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        box_info square({0, 1}, {0, 1}, false, false);
        if (r.u_line_first) square.degeneracy({0, 0}, {0, 1}, {0, 0, 1});
        square.degeneracy({0, 1}, {0, 0}, {0, 0, 2});
        if (!r.u_line_first) square.degeneracy({0, 0}, {0, 1}, {0, 0, 1});
        pspace_crossing c{};
        RUN_FAILING_ON_RAISE([&] { c = CNS__degen_irregularity(r.a.u, r.a.v, r.b.u, r.b.v, &square.info, 1e-6, 0.02); },
                       "CNS_clamp_uv", "CNS_clamp");
        ASSERT_EQ(c.kind, 1);
        EXPECT_EQ(c.degenerate_point.z, r.expected_point);
        // Neither direction periodic: no shift.
        expect_uv(c.shift, 0, 0, 0);
    }

    // No degeneracies at all.
    box_info bare({0, 1}, {0, 1}, false, false);
    EXPECT_EQ(CNS__degen_irregularity(0.001, 0.001, 0.002, 0.002, &bare.info, 1e-6, 0.02).kind, 0);
}

TEST_F(SpSeams, ADegeneracyInsideThePeriodicSurfaceIsReportedAndGetsNoShift)
{
    box_info sphere({-half_pi, half_pi}, {0, two_pi}, false, true);
    sphere.degeneracy({0, 0}, {0, two_pi}, {0, 0, 0});
    const report_capture capture;
    pspace_crossing c{};
    RUN_FAILING_ON_RAISE([&] { c = CNS__degen_irregularity(1e-4, 1.0, 1e-4, 0.5, &sphere.info, 1e-6, 0.02); },
                   "CNS_clamp_uv", "CNS_clamp");
    EXPECT_EQ(c.kind, 1);
    expect_uv(c.shift, 0, 0, 0);
    ASSERT_EQ(capture.all().size(), 1u);
    EXPECT_EQ(capture.all()[0].format, "Degeneracy in interior of surface at $i x $i");
    EXPECT_EQ(capture.all()[0].error_class, ERR_mild_internal);
}

TEST_F(SpSeams, DegeneraciesTouchTheEndsTheirIntervalsReach)
{
    const box_info square({0, 1}, {0, 1}, false, false);
    struct row {
        interval u;
        int expected;
    };
    const row rows[] = {{{0, 0}, 1}, {{1, 1}, 2}, {{0, 1}, 3}, {{0.5, 0.5}, 0}, {{NULL_DOUBLE, NULL_DOUBLE}, 3}};
    for (const row& r : rows) {
        const QSU_degeneracy_t d{nullptr, null_vector, null_vector, r.u, {0, 1}, 1};
        int got = -1;
        RUN_FAILING_ON_RAISE([&] { got = CNS__degeneracy_touches_ends(&d, &square.info, 0); }, "CNS_clamp");
        EXPECT_EQ(got, r.expected) << r.u.low;
    }
}

TEST_F(SpSeams, AChainLongerThanItsCountIsNotWalkedPastTheCount)
{
    // A chain that loops on itself, counted as one record: the searches end.
    box_info square({0, 1}, {0, 1}, false, false);
    square.degeneracy({0, 0}, {0, 1}, {0, 0, 1});
    square.chain[0].next = &square.chain[0];
    QSU_degeneracy_t d{};
    pspace_crossing c{};
    RUN_FAILING_ON_RAISE(
        [&] {
            d = CNS__nearest_degeneracy(1e-9, 0.5, &square.info, 1e-6, 1.0, 1.0, 0.02);
            c = CNS__degen_irregularity(1e-4, 0.5, 1e-4, 0.6, &square.info, 1e-6, 0.02);
        },
        "CNS_clamp_uv", "CNS_clamp");
    EXPECT_EQ(d.point.z, 1.0);
    EXPECT_EQ(c.kind, 1);
}
