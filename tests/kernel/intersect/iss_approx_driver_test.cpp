// The approximate intersection driver end to end: the quarter ellipse of
// the unit cylinder and the plane z = 0.5x, its tolerances, its failure
// codes and the size limit.
#include "tests/kernel/intersect/iss_approx_fixture.h"

namespace {
// Both points satisfy x² + y² = 1 and z = 0.5x, so the same coordinates can be handed over for
// either surface.
constexpr vector start{1, 0, 0.5};
constexpr vector end{0, 1, 0};
}  // namespace

TEST_F(ApproxIntersection, QuarterEllipseGivesOnePairOfSpCurvesWithinTheTolerance)
{
    ISS_approx_result r{};
    ASSERT_EQ(approx(&r, start, start, end, end, 1e-4, NULL_DOUBLE), 0);
    ASSERT_EQ(records(r), 1);
    EXPECT_LE(r.tolerance, 1e-4);
    const std::vector<vector> on_1 = samples(r.start_1, r.end_1, 100);
    const std::vector<vector> on_2 = samples(r.start_2, r.end_2, 100);
    // The images run in opposite directions, so equal sample numbers do not match up and the
    // distance is taken from a polyline instead. With 4000 chords on an arc about 1.7 long, a
    // chord strays from the curve by some 2e-8, which is negligible against 1e-4.
    const std::vector<vector> dense_2 = samples(r.start_2, r.end_2, 4000);
    for (int i = 0; i <= 100; ++i) {
        // An SP-curve lies on its surface by definition, hence 1e-9 here; the approximation
        // tolerance applies only between the two images.
        EXPECT_LT(off_cylinder(on_1[i]), 1e-9) << "surface-1 image leaves the cylinder at sample " << i;
        EXPECT_LT(off_plane(on_2[i]), 1e-9) << "surface-2 image leaves the plane at sample " << i;
        EXPECT_LE(from_polyline(on_1[i], dense_2), 1e-4) << "images apart at sample " << i;
    }
    // Surface 1 runs from the start to the end, surface 2 back.
    EXPECT_LT(gap(r.start_1->pvec, start), 1e-4);
    EXPECT_LT(gap(r.end_1->pvec, end), 1e-4);
    EXPECT_LT(gap(r.start_2->pvec, end), 1e-4);
    EXPECT_LT(gap(r.end_2->pvec, start), 1e-4);
    EXPECT_EQ(DS_node_type(r.start_1->curve), SP_CURVE_nt);
    EXPECT_EQ(DS_node_type(r.start_2->curve), SP_CURVE_nt);
}

TEST_F(ApproxIntersection, TolerancesDefaultAndRiseToTheGivenPoints)
{
    const svec a = at(cyl, start), b = at(slope, start), c = at(cyl, end), d = at(slope, end);
    // The plane leaves y free, so this point lies exactly on it and is 2e-4 away from the start
    // point on the cylinder.
    const svec b_apart = at(slope, {1, 2e-4, 0.5});
    struct row {
        const char* name;
        const svec* start_2;
        double tol;
        double max_tol;
        double want_tol;
        double want_max;
    };
    // In the last row the gap of 2e-4 exceeds the 1e-4 asked for, so the tolerance becomes 2e-4;
    // the maximum of 1e-3 already covers that and stays.
    const row rows[] = {
        {"a null tolerance is 1e-4", &b, NULL_DOUBLE, NULL_DOUBLE, 1e-4, 1e-4},
        {"a null maximum is the tolerance", &b, 1e-3, NULL_DOUBLE, 1e-3, 1e-3},
        {"a maximum below the tolerance is raised to it", &b, 1e-3, 1e-5, 1e-3, 1e-3},
        {"start points further apart raise the tolerance", &b_apart, 1e-4, 1e-3, 2e-4, 1e-3},
    };
    for (const row& w : rows) {
        ISS_approx_problem p{};
        ISS__init_approx_problem(&p, &a, w.start_2, &c, &d, nullptr, nullptr, w.tol, w.max_tol);
        EXPECT_NEAR(p.tolerance, w.want_tol, 1e-12) << w.name;
        EXPECT_NEAR(p.max_tolerance, w.want_max, 1e-12) << w.name;
    }
    ISS_approx_problem p{};
    ISS__init_approx_problem(&p, &a, &b, &c, &d, &a, nullptr, 1e-4, NULL_DOUBLE);
    EXPECT_EQ(p.middle[0], nullptr) << "a middle svec on one surface only is ignored";
    EXPECT_EQ(p.middle[1], nullptr);
}

TEST_F(ApproxIntersection, StartPointsApartGiveOneWithinTheMaximumAndThreeBeyondIt)
{
    ISS_approx_result r{};
    // The gap of 2e-4 lies between the tolerance and the maximum, so a curve still comes back,
    // with code 1 instead of 0.
    EXPECT_EQ(approx(&r, start, {1, 2e-4, 0.5}, end, end, 1e-4, 1e-3), 1);
    EXPECT_EQ(records(r), 1);
    EXPECT_GT(r.tolerance, 0.0);
    EXPECT_LE(r.tolerance, 1e-3);

    ISS_approx_result refused{};
    // With the maximum down at 1e-4 the tolerance cannot rise to the same gap, so no curve is
    // returned.
    EXPECT_EQ(approx(&refused, start, {1, 2e-4, 0.5}, end, end, 1e-4, 1e-4), 3);
    EXPECT_TRUE(empty(refused));
}

TEST_F(ApproxIntersection, AMiddlePointOnBothSurfacesIsPassed)
{
    const double h = std::sqrt(0.5);
    // The point at 45 degrees, about (0.7071, 0.7071, 0.3536), which again lies on both surfaces.
    const vector middle{h, h, 0.5 * h};
    s1 = at(cyl, start);
    s2 = at(slope, start);
    e1 = at(cyl, end);
    e2 = at(slope, end);
    const svec m1 = at(cyl, middle), m2 = at(slope, middle);
    ISS_approx_result r{};
    // The fixture's approx() passes null for both middle points, so this test fills the svecs and
    // calls the driver itself.
    ASSERT_EQ(ISS_intersect_approx(&r, &s1, &s2, &e1, &e2, &m1, &m2, 1e-4, NULL_DOUBLE, 3, 1), 0);
    ASSERT_EQ(records(r), 1);
    const std::vector<vector> on_1 = samples(r.start_1, r.end_1, 2000);
    EXPECT_LT(from_polyline(middle, on_1), 1e-4);
}

TEST_F(ApproxIntersection, StartPointsThatCannotBePlacedGiveSixAndAnEmptyResult)
{
    {
        ISS_approx_result r{};
        // A value other than NULL_DOUBLE is planted so that empty() below also proves that the
        // driver resets the record when it gives up.
        r.tolerance = 1.0;
        const svec a = at(cyl, start);
        EXPECT_EQ(ISS_intersect_approx(&r, &a, nullptr, &a, &a, nullptr, nullptr, 1e-4, NULL_DOUBLE, 3, 1), 6)
            << "a missing start point";
        EXPECT_TRUE(empty(r));
    }
    // The cylinder's axis has no nearest point on the cylinder.
    ISS_approx_result r{};
    // The origin does lie on the plane, so the cylinder alone causes the failure.
    const int code = approx(&r, {0, 0, 0}, {0, 0, 0}, end, end, 1e-4, NULL_DOUBLE);
    EXPECT_EQ(code, 6);
    EXPECT_TRUE(empty(r));
}

TEST_F(ApproxIntersection, TheSizeLimitAcceptsDeviationsWithinTheMaximumOnly)
{
    // Half the ellipse at a tight tolerance needs more than 16 control
    // points.
    const vector far{-1, 0, -0.5};
    struct row {
        const char* name;
        double max_tol;
        int code;
    };
    const row rows[] = {
        {"deviations within a loose maximum give 1", 1.0, 1},
        {"deviations beyond the maximum give 6", 1e-7, 6},
    };
    for (const row& w : rows) {
        ISS_approx_result r{};
        s1 = at(cyl, start);
        s2 = at(slope, start);
        e1 = at(cyl, far);
        e2 = at(slope, far);
        // The two ends are half a turn apart and both halves of the ellipse join them; the middle
        // point (0, 1, 0) lies on just one half.
        const svec m1 = at(cyl, end), m2 = at(slope, end);
        // The last argument is 0 here, where the other tests pass 1: this selects the size limit.
        // Only the maximum differs between the rows, so it alone decides between 1 and 6.
        const int code = ISS_intersect_approx(&r, &s1, &s2, &e1, &e2, &m1, &m2, 1e-7, w.max_tol, 3, 0);
        EXPECT_EQ(code, w.code) << w.name;
        if (w.code == 6) {
            EXPECT_TRUE(empty(r)) << w.name;
        } else {
            EXPECT_GE(records(r), 1) << w.name;
        }
    }
}

TEST_F(ApproxIntersection, AnArcAcrossTheCylindersSeamStaysContinuousAndItsPiecesPairUp)
{
    // From angle -0.3 to 0.3 on the cylinder, across its seam at angle 0:
    // the vertices keep to one period, so no segment jumps the seam. The
    // SP-curve maker decides whether the curve is split there; however
    // many pieces come back, consecutive records meet and each surface-2
    // piece runs against its partner.
    const vector a{std::cos(-0.3), std::sin(-0.3), 0.5 * std::cos(-0.3)};
    const vector b{std::cos(0.3), std::sin(0.3), 0.5 * std::cos(0.3)};
    ISS_approx_result r{};
    ASSERT_EQ(approx(&r, a, a, b, b, 1e-4, NULL_DOUBLE), 0);
    ASSERT_GE(records(r), 1);
    EXPECT_LT(gap(r.start_1->pvec, a), 1e-4);
    int n = 0;
    for (const ISS_approx_result* q = &r; q != nullptr; q = q->next, ++n) {
        // Surface 2 runs backwards within each record, so its start meets the end on surface 1.
        EXPECT_LT(gap(q->start_2->pvec, q->end_1->pvec), 1e-4) << "record " << n;
        EXPECT_LT(gap(q->end_2->pvec, q->start_1->pvec), 1e-4) << "record " << n;
        EXPECT_LE(q->tolerance, 1e-4) << "record " << n;
        if (q->next != nullptr) {
            // Neighbouring records meet in a cut of one curve, so the bound is far tighter than
            // the approximation tolerance.
            EXPECT_LT(gap(q->end_1->pvec, q->next->start_1->pvec), 1e-9) << "record " << n;
        } else {
            EXPECT_LT(gap(q->end_1->pvec, b), 1e-4);
        }
        for (const vector& p : samples(q->start_1, q->end_1, 50)) EXPECT_LT(off_cylinder(p), 1e-9);
    }
}
