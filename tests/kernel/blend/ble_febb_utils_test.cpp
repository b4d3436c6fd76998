// The curve of a boundary interval between two points: point intervals and
// their types, the exact intersection curve with its direction and end
// checks, the isoparameter curve turned to run from start to end, the
// near arc of a closed curve that the intersector bounded the far way, the
// approximation retry taken as an exact curve only when small enough, the
// direction test of a piece against its chord, and the small records.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/res.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

class BoundaryCurves : public DerivedGeometry {
protected:
    void SetUp() override
    {
        // A fatal assertion inside the base set-up returns only from that function, so its failure
        // has to be asked for before nodes are built on top of it.
        DerivedGeometry::SetUp();
        if (HasFatalFailure()) return;
        cylinder = as_node(GDS_create_cylinder(origin, Z, 1.0, '+', DS_temporary, X));
        plane = as_node(GDS_create_plane(origin, Z, DS_temporary, X));
    }
    void TearDown() override
    {
        // Tests install doubles but do not remove them; clearing both seams here keeps one test's
        // double from answering the calls of the next, many of which need the real intersector.
        BLE__set_between_pvecs_seam(nullptr);
        BLE__set_intersect_approx_seam(nullptr);
        DerivedGeometry::TearDown();
    }

    // The radial miss and the height above the plane are the two legs of a right triangle, so
    // their hypotenuse is the true distance to the unit circle. For (1 + 2e-8, 0, 0) it is 2e-8.
    static double distance_to_circle(vector p) { return std::hypot(std::hypot(p.x, p.y) - 1.0, p.z); }

    node* cylinder = nullptr;
    node* plane = nullptr;

    // What the intersector test doubles hand back.
    static inline node* double_curve = nullptr;
    // Read by `curve_missing_the_ends` only; `clockwise_loop` takes its ends from its arguments
    // and shares just the curve.
    static inline vector double_start{}, double_end{};
    // Must be at least 2, since `small_sp_curve` divides by one less than this count.
    static inline int approx_vertices = 0;

    // Claims success with status 0 but ignores the points asked for, so the caller's own check of
    // the ends is what has to refuse the curve.
    static int curve_missing_the_ends(ISS_segment* results, svec*, svec*, svec*, svec*, svec*, svec*, int, int)
    {
        results->start = QCU_new_cvec(double_curve, double_start, NULL_DOUBLE);
        results->end = QCU_new_cvec(double_curve, double_end, NULL_DOUBLE);
        return 0;
    }
    // The double's curve between the two given points, whichever way it
    // runs; counts its calls.
    static int clockwise_loop(ISS_segment* results, svec* start_1, svec*, svec* end_1, svec*, svec*, svec*, int, int)
    {
        // Counted before the results are filled, so the test can tell a second request for the
        // other arc from a single one.
        ++calls;
        results->start = QCU_new_cvec(double_curve, start_1->pvec, NULL_DOUBLE);
        results->end = QCU_new_cvec(double_curve, end_1->pvec, NULL_DOUBLE);
        return 0;
    }
    // Carries over from one call under test to the next, so the test sets it to 0 before each
    // count.
    static inline int calls = 0;
    // The two failure codes are told apart by the caller: both end in status 10 from
    // `BLE__create_b_curve`, but 4 is reported as a missing bounded curve while 5 passes without a
    // report.
    static int no_curve(ISS_segment*, svec*, svec*, svec*, svec*, svec*, svec*, int, int) { return 5; }
    static int not_found(ISS_segment*, svec*, svec*, svec*, svec*, svec*, svec*, int, int) { return 4; }

    // An SP-curve on the plane z = 0 along x from 0 to 1e-7 whose B-curve
    // has `approx_vertices` control points.
    static int small_sp_curve(ISS_approx_result* result, const svec* s1, const svec*, const svec*, const svec*,
                              const svec*, const svec*, double, double, int, int)
    {
        const int n = approx_vertices;
        std::vector<double> vertices, knots;
        std::vector<int> mults;
        // Vertices are pairs of surface parameters, evenly spaced from 0 to exactly 1e-7 at i = n
        // - 1. Changing n therefore changes the size of the description but not the curve's shape
        // or length.
        for (int i = 0; i < n; ++i) {
            vertices.push_back(1e-7 * i / (n - 1));
            vertices.push_back(0.0);
        }
        // A degree 1 curve needs n + 2 knots counted with multiplicity. Doubling the two end knots
        // gives that and makes the curve reach its first and last vertices: for n = 19 the sum is
        // 2 + 17 + 2 = 21.
        for (int i = 0; i < n; ++i) {
            knots.push_back(i);
            mults.push_back(i == 0 || i == n - 1 ? 2 : 1);
        }
        B_CURVE_s* b = GDS_create_b_curve(2, 1, n, vertices.data(), n, knots.data(), mults.data(), false, false, false,
                                          DS_temporary);
        // The surface comes from the first start point. Both planes used by the test contain the x
        // axis and take X as reference direction, so the piece runs along x on either.
        node* sp = as_node(GDS_create_sp_curve(b, s1->surface, DS_temporary));
        cvec* start = QCU_new_cvec(nullptr, null_vector, NULL_DOUBLE);
        cvec* end = QCU_new_cvec(nullptr, null_vector, NULL_DOUBLE);
        // Fills the two empty records with the ends of the curve. The same two then serve as the
        // main and the paired ends, with a deviation of 0.5e-8, half the linear resolution.
        CNS_bound_whole_curve(start, end, sp);
        *result = ISS_approx_result{start, end, start, end, 0.5e-8, {0, 0, 0}, nullptr};
        return 0;
    }
};

// With `no_curve` installed no real curve can be made, so status 1 can only mean a point interval
// and status 10 means that the ends were judged too far apart for one.
TEST_F(BoundaryCurves, CloseEndsMakeAPointIntervalOfTheMatchingType)
{
    BLE__set_between_pvecs_seam(&no_curve);
    struct point_case {
        const char* name;
        // Distance between the two ends along y. It is compared with the sum of the end tolerances
        // t0 and t1, not with either one alone.
        double gap;
        double t0, t1;
        int type;
        int expected_status;
        int expected_type;
    };
    // Tolerances of 1e-7 at both ends allow 2e-7, so 1.5e-7 makes a point and 2.5e-7 does not. Two
    // null tolerances together allow 1e-8, not 1e-8 each: 0.9e-8 makes a point, while 1.1e-8 does
    // not, though it would pass a limit of 2e-8.
    const point_case cases[] = {
        {"in-face extension", 1.5e-7, 1e-7, 1e-7, BLE_in_face_ext, 1, BLE_pnt_face_ext},
        {"in blend", 1.5e-7, 1e-7, 1e-7, BLE_in_blend, 1, BLE_pnt_blend},
        {"in face", 1.5e-7, 1e-7, 1e-7, BLE_in_face, 1, BLE_pnt_face},
        {"in 3s becomes a face point", 1.5e-7, 1e-7, 1e-7, BLE_in_3s, 1, BLE_pnt_face},
        {"null tolerances sum to the session precision", 0.9e-8, NULL_DOUBLE, NULL_DOUBLE, BLE_in_face, 1,
         BLE_pnt_face},
        {"beyond the session precision with null tolerances", 1.1e-8, NULL_DOUBLE, NULL_DOUBLE, BLE_in_face, 10,
         BLE_in_face},
        {"beyond the summed tolerances", 2.5e-7, 1e-7, 1e-7, BLE_in_blend, 10, BLE_in_blend},
    };
    for (const point_case& c : cases) {
        SCOPED_TRACE(c.name);
        BLE_cvec* start = nullptr;
        BLE_cvec* end = nullptr;
        // The pair starts out non-null so that the null checks below prove it was cleared by the
        // call, in the refused rows as well as the accepted ones.
        cvec* pair_start = QCU_new_cvec(nullptr, null_vector, NULL_DOUBLE);
        cvec* pair_end = pair_start;
        double tolerance = 3e-6;
        int type = c.type;
        const vector P0{1, 0, 0}, P1{1, c.gap, 0};
        const int status = make_interval_curve(&start, &end, &pair_start, &pair_end, &tolerance, &type, cylinder,
                                               plane, false, P0, c.t0, P1, c.t1, false, false, false);
        EXPECT_EQ(status, c.expected_status);
        EXPECT_EQ(type, c.expected_type);
        EXPECT_EQ(tolerance, 3e-6) << "the tolerance is left as it was";
        EXPECT_EQ(pair_start, nullptr);
        EXPECT_EQ(pair_end, nullptr);
        // A refused row has no ends to look at, and going on would dereference null pointers.
        if (status != 1) continue;
        ASSERT_NE(start, nullptr);
        ASSERT_NE(end, nullptr);
        // A point interval holds positions only; the absent curve and the null parameter are what
        // mark it as one.
        EXPECT_EQ(start->curve, nullptr);
        EXPECT_EQ(end->curve, nullptr);
        EXPECT_EQ(start->t, NULL_DOUBLE);
        EXPECT_LT(gap(start->pvec, P0), 1e-15);
        EXPECT_LT(gap(end->pvec, P1), 1e-15);
    }
}

TEST_F(BoundaryCurves, TheExactCurveIsTheQuarterArcAndRunsAgainstTheChordWhenSwapped)
{
    BLE_cvec* start = nullptr;
    BLE_cvec* end = nullptr;
    // The intersection runs along (plane normal) x (cylinder normal):
    // anticlockwise about z with the plane first.
    ASSERT_EQ(BLE__create_b_curve(&start, &end, plane, cylinder, {1, 0, 0}, {0, 1, 0}, false, NULL_DOUBLE,
                                  NULL_DOUBLE, false, false),
              1);
    ASSERT_NE(start, nullptr);
    ASSERT_NE(end, nullptr);
    EXPECT_LT(gap(start->pvec, {1, 0, 0}), 1e-8);
    EXPECT_LT(gap(end->pvec, {0, 1, 0}), 1e-8);
    // Points of the quarter arc lie on the piece, the far side of the circle
    // does not; every point found on the piece lies on both surfaces.
    for (int i = 1; i < 8; ++i) {
        // Runs from pi/16 to 7pi/16, that is from 11.25 to 78.75 degrees, so the samples stay
        // strictly inside the quarter and do not depend on how the ends are treated.
        const double a = 0.25 * M_PI * i / 4.0;
        cvec on{};
        ASSERT_TRUE(COI_pvec_cvecs(&on, {std::cos(a), std::sin(a), 0}, start, end, NULL_DOUBLE)) << "angle " << a;
        EXPECT_LT(distance_to_circle(on.pvec), RES_linear());
    }
    // All three lie exactly on the unit circle (0.36 + 0.64 = 1 for the last), so they can be
    // turned down only because the piece is bounded, not because they miss the curve.
    for (const vector far : {vector{-1, 0, 0}, vector{0, -1, 0}, vector{-0.6, -0.8, 0}}) {
        cvec on{};
        EXPECT_FALSE(COI_pvec_cvecs(&on, far, start, end, NULL_DOUBLE));
    }
    // The flag after the end points reverses the expected direction, so the arc that was accepted
    // above now runs the wrong way and gives 3.
    EXPECT_EQ(BLE__create_b_curve(&start, &end, plane, cylinder, {1, 0, 0}, {0, 1, 0}, true, NULL_DOUBLE, NULL_DOUBLE,
                                  false, false),
              3);
    // Exchanging the surfaces turns their normals' cross product round, which refuses the same arc
    // just as the flag did.
    EXPECT_EQ(BLE__create_b_curve(&start, &end, cylinder, plane, {1, 0, 0}, {0, 1, 0}, false, NULL_DOUBLE, NULL_DOUBLE,
                                  false, false),
              3);
    EXPECT_EQ(BLE__create_b_curve(&start, &end, plane, cylinder, {1, 0, 0}, {0, 1, 0}, true, NULL_DOUBLE, NULL_DOUBLE,
                                  true, false),
              1)
        << "the direction test skipped";
}

// Where two surfaces touch on a closed intersection curve, the direction
// of the intersection turns over there, and the intersector may hand back
// the loop running against the surfaces' order on the near arc: bounded
// from the first point to the second it is then the far arc, against the
// chord. The test double stands for that intersector with the unit circle
// of the plane and the cylinder traced clockwise, against plane x cylinder.
TEST_F(BoundaryCurves, TheNearArcOfAClosedCurveIsTakenWhenItRunsTheWayTheSurfacesMeet)
{
    // Traced clockwise, the way from (1, 0, 0) to (0, 1, 0) covers 270 degrees, while the way from
    // (0, 1, 0) back to (1, 0, 0) covers 90. Asking again with the ends exchanged is therefore
    // what yields the near arc, which then has to be turned round.
    double_curve = circle(origin, Z, 1.0, X, '-');
    BLE__set_between_pvecs_seam(&clockwise_loop);
    calls = 0;
    BLE_cvec* start = nullptr;
    BLE_cvec* end = nullptr;
    ASSERT_EQ(BLE__create_b_curve(&start, &end, plane, cylinder, {1, 0, 0}, {0, 1, 0}, false, NULL_DOUBLE,
                                  NULL_DOUBLE, false, false),
              1);
    EXPECT_EQ(calls, 2) << "the far arc, then the near arc asked for from the far end";
    ASSERT_NE(start, nullptr);
    ASSERT_NE(end, nullptr);
    EXPECT_LT(gap(start->pvec, {1, 0, 0}), 1e-8);
    EXPECT_LT(gap(end->pvec, {0, 1, 0}), 1e-8);
    for (int i = 1; i < 8; ++i) {
        const double a = 0.25 * M_PI * i / 4.0;
        cvec on{};
        EXPECT_TRUE(COI_pvec_cvecs(&on, {std::cos(a), std::sin(a), 0}, start, end, NULL_DOUBLE)) << "angle " << a;
    }
    for (const vector far : {vector{-1, 0, 0}, vector{0, -1, 0}, vector{-0.6, -0.8, 0}}) {
        cvec on{};
        EXPECT_FALSE(COI_pvec_cvecs(&on, far, start, end, NULL_DOUBLE));
    }
    vector tangent{};
    cvec at_start = *start;
    ASSERT_EQ(QCU_tangent(&tangent, &at_start), 0);
    // Anticlockwise, the unit tangent at (1, 0, 0) is (0, 1, 0). Had the near arc been kept in its
    // clockwise sense, y would be close to -1 although both end positions were right.
    EXPECT_GT(tangent.y, 0.9) << "the piece runs from the first point towards the second";

    // With the cylinder first the intersection runs clockwise: the near
    // arc turned round runs against it, and the refusal stands.
    calls = 0;
    EXPECT_EQ(BLE__create_b_curve(&start, &end, cylinder, plane, {1, 0, 0}, {0, 1, 0}, false, NULL_DOUBLE,
                                  NULL_DOUBLE, false, false),
              3);
    // Two calls again: the near arc was tried before status 3 was returned.
    EXPECT_EQ(calls, 2);
}

// Both ends sit 2e-8 outside the circle, between the default resolution of 1e-8 and the 1e-7
// allowed, so the tolerance handed in decides whether they are accepted.
TEST_F(BoundaryCurves, EndsOffTheCircleSettleWithinTheirTolerances)
{
    const vector P0{1 + 2e-8, 0, 0}, P1{0, 1 + 2e-8, 0};
    BLE_cvec* start = nullptr;
    BLE_cvec* end = nullptr;
    ASSERT_EQ(BLE__create_b_curve(&start, &end, plane, cylinder, P0, P1, false, 1e-7, 1e-7, false, false), 1);
    // The ends returned are points of the curve, not the points handed in, which would fail this
    // check at 2e-8 against 1e-8.
    EXPECT_LT(distance_to_circle(start->pvec), RES_linear());
    EXPECT_LT(distance_to_circle(end->pvec), RES_linear());
    EXPECT_LT(gap(start->pvec, P0), 1e-7);

    // Tolerances not above half the session precision act as `RES_linear`.
    BLE_cvec* s1 = nullptr;
    BLE_cvec* e1 = nullptr;
    BLE_cvec* s2 = nullptr;
    BLE_cvec* e2 = nullptr;
    // 1e-9 lies below half of 1e-8, so it is replaced and must give the same status as passing the
    // resolution itself.
    const int tiny = BLE__create_b_curve(&s1, &e1, plane, cylinder, P0, P1, false, 1e-9, 1e-9, false, false);
    const int defaulted =
        BLE__create_b_curve(&s2, &e2, plane, cylinder, P0, P1, false, RES_linear(), RES_linear(), false, false);
    EXPECT_EQ(tiny, defaulted);
    EXPECT_NE(tiny, 1) << "2e-8 off is beyond RES_linear";
}

TEST_F(BoundaryCurves, ACurveMissingTheEndsIsRefused)
{
    // A circle of radius 1.5 in the right plane and centred on the axis: its ends miss the
    // requested points by 0.5, far beyond the 1e-7 allowed.
    double_curve = circle(origin, Z, 1.5, X);
    double_start = {1.5, 0, 0};
    double_end = {0, 1.5, 0};
    BLE__set_between_pvecs_seam(&curve_missing_the_ends);
    report_capture capture;
    BLE_cvec* start = nullptr;
    BLE_cvec* end = nullptr;
    EXPECT_EQ(BLE__create_b_curve(&start, &end, cylinder, plane, {1, 0, 0}, {0, 1, 0}, false, 1e-7, 1e-7, false,
                                  false),
              10);
    EXPECT_TRUE(reported(capture, "end points don't lie on curve\n"));
    // A refused curve leaves the caller's pointers untouched, so null stays null.
    EXPECT_EQ(start, nullptr);

    BLE__set_between_pvecs_seam(&not_found);
    // Drops the reports of the previous case; otherwise the checks below could be met, or upset,
    // by older messages.
    capture.clear();
    EXPECT_EQ(BLE__create_b_curve(&start, &end, cylinder, plane, {1, 0, 0}, {0, 1, 0}, false, 1e-7, 1e-7, false,
                                  false),
              10);
    EXPECT_TRUE(reported(capture, "ISS_intersect_between_pvecs didn't find a bounded curve.\n"));

    BLE__set_between_pvecs_seam(&no_curve);
    capture.clear();
    EXPECT_EQ(BLE__create_b_curve(&start, &end, cylinder, plane, {1, 0, 0}, {0, 1, 0}, false, 1e-7, 1e-7, false,
                                  false),
              10);
    EXPECT_TRUE(capture.all().empty()) << "no curve there is no warning";
}

TEST_F(BoundaryCurves, APieceRunsWithItsChordByItsEndTangents)
{
    node* l = line(origin, X);
    cvec a = at(l, 0), b = at(l, 4);
    EXPECT_TRUE(BLE_bcurve_runs_with_chord(&a, &b, {4, 0, 0}, false));
    EXPECT_FALSE(BLE_bcurve_runs_with_chord(&a, &b, {-4, 0, 0}, false));
    EXPECT_FALSE(BLE_bcurve_runs_with_chord(&a, &b, {-4, 0, 0}, true));

    // A hook: the start tangent along the chord, the end tangent against it.
    node* hook = b_curve(3, {0, 0, 0, 2, 0, 0, 2, 1, 0, 0.5, 1, 0});
    cvec hs = at(hook, 0), he = at(hook, 1);
    const vector chord = he.pvec - hs.pvec;
    EXPECT_TRUE(BLE_bcurve_runs_with_chord(&hs, &he, chord, false)) << "not an intersection curve";
}

TEST_F(BoundaryCurves, AnIsoparameterCurveIsTurnedToRunFromStartToEnd)
{
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, cylinder);
    // Holding u at the low end of its range and changing only v puts both points on one straight
    // ruling of the cylinder, 1.5 apart.
    const double u = space.u.low;
    const vector high = surface_point(cylinder, u, 2.0);
    const vector low = surface_point(cylinder, u, 0.5);
    for (bool falling : {true, false}) {
        SCOPED_TRACE(falling ? "parameters fall from start to end" : "parameters rise");
        const vector P0 = falling ? high : low;
        const vector P1 = falling ? low : high;
        BLE_cvec* start = nullptr;
        BLE_cvec* end = nullptr;
        ASSERT_EQ(BLE__create_iso_curve(&start, &end, cylinder, P0, P1, NULL_DOUBLE, NULL_DOUBLE, true), 1);
        ASSERT_NE(start->curve, nullptr);
        EXPECT_EQ(start->curve, end->curve);
        // The line's own sense has to be turned when v falls from 2.0 to 0.5; exchanging the ends
        // alone would leave the curve running against the piece.
        EXPECT_EQ(reinterpret_cast<LINE_s*>(start->curve)->sense, falling ? '-' : '+');
        EXPECT_TRUE(BLE_bcurve_runs_with_chord(start, end, P1 - P0, false));
        EXPECT_LT(gap(start->pvec, P0), 1e-9);
        EXPECT_LT(gap(end->pvec, P1), 1e-9);
    }
}

TEST_F(BoundaryCurves, ATinyApproximationIsTakenAsExactOnlyWhenSmallEnough)
{
    // The gap, the deviation and the vertex counts below were chosen for this resolution, so the
    // test stops at once under another value.
    ASSERT_EQ(RES_linear(), 1e-8);
    // Makes the exact intersection fail, so the call goes on to the approximator double.
    BLE__set_between_pvecs_seam(&not_found);
    BLE__set_intersect_approx_seam(&small_sp_curve);
    node* other = as_node(GDS_create_plane(origin, Y, DS_temporary, X));
    struct size_case {
        int vertices;
        int expected;
    };
    // Length and deviation are the same in both rows, so the change from accepted to refused
    // between 19 and 20 vertices comes from the vertex count alone.
    for (const size_case c : {size_case{19, 1}, size_case{20, 10}}) {
        SCOPED_TRACE(c.vertices);
        approx_vertices = c.vertices;
        BLE_cvec* start = nullptr;
        BLE_cvec* end = nullptr;
        cvec* pair_start = nullptr;
        cvec* pair_end = nullptr;
        double tolerance = NULL_DOUBLE;
        int type = BLE_in_face;
        // Ends 1e-7 apart are ten times the 1e-8 that null tolerances allow, so no point interval
        // is made. The final flag permits approximation; without it the double would not be asked.
        const int status = make_interval_curve(&start, &end, &pair_start, &pair_end, &tolerance, &type, other, plane,
                                               false, {0, 0, 0}, NULL_DOUBLE, {1e-7, 0, 0}, NULL_DOUBLE, false,
                                               false, true);
        EXPECT_EQ(status, c.expected);
        if (status != 1) continue;
        // Taken as exact, the piece reports zero tolerance instead of the double's 0.5e-8 and
        // drops the paired curve that an ordinary approximation keeps.
        EXPECT_EQ(tolerance, 0.0);
        EXPECT_EQ(pair_start, nullptr);
        EXPECT_EQ(pair_end, nullptr);
        EXPECT_EQ(type, BLE_in_face);
        ASSERT_NE(start, nullptr);
        EXPECT_EQ(DS_node_type(start->curve), SP_CURVE_nt);
    }
}

TEST_F(BoundaryCurves, TheSmallRecordsHoldWhatTheyAreGiven)
{
    node* law = line(origin, X);
    // The six arguments all differ, so a field filled from the wrong one would show.
    const BLE_law_record* law_record = BLE__create_law_record(plane, law, 0.25, 0.75, 1.0, 2.0);
    EXPECT_EQ(law_record->owner, plane);
    EXPECT_EQ(law_record->law, law);
    EXPECT_EQ(law_record->low, 0.25);
    EXPECT_EQ(law_record->high, 0.75);
    EXPECT_EQ(law_record->value_2, 2.0) << "the later value comes first";
    EXPECT_EQ(law_record->value_1, 1.0);

    const BLE_iso_record* iso = BLE__create_iso_record();
    EXPECT_EQ(iso->index, 0);
    ASSERT_NE(iso->curve.start, nullptr);
    ASSERT_NE(iso->curve.end, nullptr);
    // Two separate records are needed because the ends are filled one after the other later on; if
    // shared, the second would overwrite the first.
    EXPECT_NE(iso->curve.start, iso->curve.end);
    EXPECT_EQ(iso->curve.start->curve, nullptr);
    EXPECT_EQ(iso->curve.start->t, NULL_DOUBLE);
    // Stands for no choice made yet: `choose_isoparm` leaves 1 when it fails and 2 or 3 for the
    // parameter it picks.
    EXPECT_EQ(iso->status, 0);
    EXPECT_FALSE(iso->flag);
    EXPECT_EQ(iso->real_1, NULL_DOUBLE);
    EXPECT_EQ(iso->real_2, NULL_DOUBLE);
    EXPECT_EQ(iso->last, 0);
}

TEST_F(BoundaryCurves, IntervalsLinkAtTheHeadOrTail)
{
    BLE_boundary* b = BLE_create_boundary();
    const BLE_cvec p{nullptr, {0, 0, 0}, NULL_DOUBLE}, q{nullptr, {1, 0, 0}, NULL_DOUBLE};
    // On an empty boundary the new interval becomes both first and last, whichever end is asked
    // for.
    BLE_interval* only = BLE_add_interval(b, &p, &q, nullptr, nullptr, BLE_in_face, nullptr, nullptr, 1e-6, true);
    EXPECT_EQ(b->first, only);
    EXPECT_EQ(b->last, only);
    EXPECT_EQ(only->owner, b);
    EXPECT_EQ(only->tolerance, 1e-6);
    EXPECT_LT(gap(only->end.pvec, {1, 0, 0}), 1e-15);
    // The last argument picks the end of the list: true puts the interval before `first`, false
    // after `last`. The order becomes head, only, tail, and both directions of the links are
    // checked.
    BLE_interval* head = BLE_add_interval(b, &q, &p, nullptr, nullptr, BLE_pnt_face, nullptr, nullptr, 0, true);
    BLE_interval* tail = BLE_add_interval(b, &q, &p, nullptr, nullptr, BLE_in_blend, nullptr, nullptr, 0, false);
    EXPECT_EQ(b->first, head);
    EXPECT_EQ(b->last, tail);
    EXPECT_EQ(head->next, only);
    EXPECT_EQ(only->previous, head);
    EXPECT_EQ(only->next, tail);
    EXPECT_EQ(tail->previous, only);
    EXPECT_EQ(head->previous, nullptr);
    EXPECT_EQ(tail->next, nullptr);
}

}  // namespace

namespace {

// Inherits the cylinder, the plane and the clearing of the seams, and adds an approximator that
// logs each tolerance it is asked for.
class BoundaryCurveRetries : public BoundaryCurves {
protected:
    // An approximator that succeeds only from a tolerance of 1e-6 up, with
    // paired curves and the deviation it was given.
    static int only_loose(ISS_approx_result* result, const svec* s1, const svec* s2, const svec* e1, const svec* e2,
                          const svec*, const svec*, double tol, double, int, int)
    {
        // Logged before the refusal, so that failed attempts appear in the list too.
        asked.push_back(tol);
        if (tol < 1e-6) return 4;
        node* l = line(s1->pvec, e1->pvec - s1->pvec);
        cvec* a = QCU_new_cvec(l, s1->pvec, 0);
        // A line's parameter is the distance along it, so the end parameter is the chord length:
        // the square root of 2 for the quarter arc's ends.
        cvec* b = QCU_new_cvec(l, e1->pvec, std::sqrt(dot(e1->pvec - s1->pvec, e1->pvec - s1->pvec)));
        cvec* c = QCU_new_cvec(l, s2->pvec, 0);
        cvec* d = QCU_new_cvec(l, e2->pvec, 1);
        *result = ISS_approx_result{a, b, c, d, 0.7 * tol, {0, 0, 0}, nullptr};
        return 0;
    }
    static inline std::vector<double> asked;
};

TEST_F(BoundaryCurveRetries, AFailedApproximationIsRetriedAtTheLargerEndTolerance)
{
    BLE__set_between_pvecs_seam(&not_found);
    BLE__set_intersect_approx_seam(&only_loose);
    asked.clear();
    BLE_cvec* start = nullptr;
    BLE_cvec* end = nullptr;
    cvec* pair_start = nullptr;
    cvec* pair_end = nullptr;
    // Goes in as the tolerance to try first and comes back as the deviation reached. The first try
    // at 1e-7 is refused, the retry uses the larger of 1e-6 and 2e-6, and the double answers 0.7 x
    // 2e-6 = 1.4e-6.
    double tolerance = 1e-7;
    int type = BLE_in_face;
    ASSERT_EQ(make_interval_curve(&start, &end, &pair_start, &pair_end, &tolerance, &type, cylinder, plane, false,
                                  {1, 0, 0}, 1e-6, {0, 1, 0}, 2e-6, false, false, true),
              1);
    // Fatal, because the next lines index both entries.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], 1e-7) << "first at the given tolerance";
    EXPECT_EQ(asked[1], 2e-6) << "then at the larger end tolerance";
    EXPECT_DOUBLE_EQ(tolerance, 1.4e-6) << "the deviation found";
    EXPECT_NE(pair_start, nullptr);
    EXPECT_NE(pair_end, nullptr);

    asked.clear();
    // The tolerance still holds 1.4e-6 from the first call, which the double would accept, so
    // status 10 can come only from its not being asked.
    EXPECT_EQ(make_interval_curve(&start, &end, &pair_start, &pair_end, &tolerance, &type, cylinder, plane, false,
                                  {1, 0, 0}, 1e-6, {0, 1, 0}, 2e-6, false, false, false),
              10)
        << "no approximation unless allowed";
    EXPECT_TRUE(asked.empty());
}

TEST_F(BoundaryCurves, RefillingAnIntervalReplacesItsCurveAndKind)
{
    BLE_interval* interval = BLE_create_interval();
    // Both fields are set beforehand so that finding them null afterwards shows that refilling
    // clears them.
    interval->other = plane;
    interval->face = reinterpret_cast<FACE_s*>(plane);  // any non-null marker
    ASSERT_EQ(BLE__set_interval_b_curve(nullptr, interval, plane, cylinder, {1, 0, 0}, {0, 1, 0}, false, BLE_in_blend,
                                        nullptr, NULL_DOUBLE, NULL_DOUBLE),
              1);
    EXPECT_EQ(interval->type, BLE_in_blend);
    EXPECT_EQ(interval->other, nullptr);
    EXPECT_EQ(interval->face, nullptr);
    ASSERT_NE(interval->start.curve, nullptr);
    EXPECT_LT(gap(interval->end.pvec, {0, 1, 0}), 1e-8);

    BLE_interval* other = BLE_create_interval();
    // The ends are 1e-9 apart, within the 1e-8 that null tolerances allow, so the requested kind
    // is replaced by its point counterpart and no curve is stored.
    ASSERT_EQ(BLE__set_interval_curve(other, plane, cylinder, {1, 0, 0}, {1, 0, 1e-9}, false, BLE_in_face_ext,
                                      NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, false, false),
              1);
    EXPECT_EQ(other->type, BLE_pnt_face_ext) << "ends together make a point";
    EXPECT_EQ(other->start.curve, nullptr);
    EXPECT_EQ(other->xcurve_start, nullptr);

    // Going from (0, 1, 0) to (1, 0, 0) is clockwise, against plane x cylinder. The refusal must
    // come before anything is written, so the kind stays as the first call set it and not
    // `BLE_in_face`.
    EXPECT_EQ(BLE__set_interval_b_curve(nullptr, interval, plane, cylinder, {0, 1, 0}, {1, 0, 0}, false, BLE_in_face,
                                        nullptr, NULL_DOUBLE, NULL_DOUBLE),
              3)
        << "against the intersection's direction";
    EXPECT_EQ(interval->type, BLE_in_blend) << "left as it was";
}

TEST_F(BoundaryCurves, OrdinaryEndsNeedNoGuide)
{
    // Each end is given twice, once on each surface. At both points the plane's normal is along z
    // and the cylinder's is radial, so the surfaces cross squarely and the curve's direction is
    // well defined.
    svec s1{}, s2{}, e1{}, e2{};
    QCU_set_svec(&s1, plane, {1, 0, 0}, NULL_DOUBLE, NULL_DOUBLE);
    QCU_set_svec(&s2, cylinder, {1, 0, 0}, NULL_DOUBLE, NULL_DOUBLE);
    QCU_set_svec(&e1, plane, {0, 1, 0}, NULL_DOUBLE, NULL_DOUBLE);
    QCU_set_svec(&e2, cylinder, {0, 1, 0}, NULL_DOUBLE, NULL_DOUBLE);
    svec g1{}, g2{};
    EXPECT_FALSE(BLE__guide_between_pvecs(&g1, &g2, &s1, &s2, &e1, &e2));
}

TEST_F(BoundaryCurves, AnIsoparameterIntervalUsesTheSecondSurface)
{
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, cylinder);
    const vector P0 = surface_point(cylinder, space.u.low, 0.0), P1 = surface_point(cylinder, space.u.low, 1.0);
    BLE_cvec* start = nullptr;
    BLE_cvec* end = nullptr;
    cvec* pair_start = nullptr;
    cvec* pair_end = nullptr;
    double tolerance = NULL_DOUBLE;
    int type = BLE_in_blend;
    // The flag after the end tolerances asks for an isoparameter curve. The ruling from v = 0 to v
    // = 1 rises along z and leaves the plane at once, so only the cylinder, passed second, can
    // supply it.
    ASSERT_EQ(make_interval_curve(&start, &end, &pair_start, &pair_end, &tolerance, &type, plane, cylinder, false, P0,
                                  NULL_DOUBLE, P1, NULL_DOUBLE, true, false, false),
              1);
    ASSERT_NE(start->curve, nullptr);
    EXPECT_EQ(type, BLE_in_blend);
    for (double f : {0.25, 0.5, 0.75}) {
        cvec on{};
        EXPECT_TRUE(COI_pvec_cvecs(&on, P0 + f * (P1 - P0), start, end, NULL_DOUBLE)) << f;
    }
}

}  // namespace

namespace {

TEST_F(BoundaryCurves, TheExactCurveDefaultsToTheThreadsResolutionTheChoiceToTheSession)
{
    RES_linear_scope coarse(1e-7);
    ASSERT_TRUE(coarse.accepted());
    // The two resolutions must differ, 1e-7 for the thread and 1e-8 for the session, or the cases
    // below could not tell which one was used.
    ASSERT_EQ(RES_session_linear(), 1e-8);
    {
        SCOPED_TRACE("ends 2e-8 off settle within the thread's 1e-7");
        BLE_cvec* start = nullptr;
        BLE_cvec* end = nullptr;
        // Neither the 1e-9 nor the null tolerance is used as it stands; both ends fall back to the
        // thread's 1e-7, which covers their 2e-8 offset. The session's 1e-8 would not.
        EXPECT_EQ(BLE__create_b_curve(&start, &end, plane, cylinder, {1 + 2e-8, 0, 0}, {0, 1 + 2e-8, 0}, false, 1e-9,
                                      NULL_DOUBLE, false, false),
                  1);
    }
    {
        SCOPED_TRACE("null tolerances sum to the session's 1e-8 when choosing a point interval");
        // Installed only now, because the block above needs the real intersector.
        BLE__set_between_pvecs_seam(&no_curve);
        BLE_cvec* start = nullptr;
        BLE_cvec* end = nullptr;
        cvec* pair_start = nullptr;
        cvec* pair_end = nullptr;
        double tolerance = NULL_DOUBLE;
        int type = BLE_in_face;
        // A gap of 5e-8 lies between the two resolutions: judged by the thread's 1e-7 it would
        // become a point interval with status 1, judged by the session's 1e-8 it does not.
        EXPECT_EQ(make_interval_curve(&start, &end, &pair_start, &pair_end, &tolerance, &type, plane, cylinder, false,
                                      {1, 0, 0}, NULL_DOUBLE, {1, 5e-8, 0}, NULL_DOUBLE, false, false, false),
                  10);
        EXPECT_EQ(type, BLE_in_face);
    }
}

}  // namespace
