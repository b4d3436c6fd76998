// The intersection of two polyline approximations end to end, on
// hand-made polylines of LINE nodes with `dtol` 1e-8 each (a combined
// tolerance of 3e-8 at the default resolution): crossings, stretches either
// way round, near misses with and without a retry, the search box, and
// what the callback's answers do to the call.
#include "tests/kernel/facet/pwl_ipp_fixture.h"

namespace {

// Runs PWL_ipp_intersect on pairs of small polylines and checks the code it returns against the
// regions that region_log keeps. A test builds polyline_points, wraps them with approximation_of,
// calls intersect and then reads the log. The approximations hold raw pointers into the
// polyline_points, so those have to stay alive and unchanged until the last run that uses them.
// One test goes past the entry point and calls PWL__ipp_intersect_all_chords with a pool of its
// own, to count hits before they are merged.
constexpr double dtol = 1e-8;
// RUN_FAILING_ON_RAISE takes this name with each run that goes on to compare chords. The refused
// resolution test does without it, since its call is expected to end before the chords phase.
constexpr const char* segment_test = "ICS__segment_approach";

}  // namespace

TEST_F(PolylineIntersection, ChordsCrossingAtRightAnglesGiveOnePoint)
{
    auto pa = straight({0, 0, 0}, {2, 0, 0}, 1, 0, 2);
    // B starts at y = -1 with t = 0, so y = t - 1 and the crossing at (0.5, 0, 0) has t2 = 1. On A
    // the parameter is x itself, which gives t1 = 0.5.
    auto pb = straight({0.5, -1, 0}, {0.5, 1, 0}, 1, 0, 2);
    const pwl_approximation a = approximation_of(line({0, 0, 0}, X), pa, dtol);
    const pwl_approximation b = approximation_of(line({0.5, -1, 0}, Y), pb, dtol);
    region_log log;
    int code = -1;
    RUN_FAILING_ON_RAISE([&] { code = intersect(log, a, b, plain_control()); }, segment_test);
    EXPECT_EQ(code, PWL_ipp_points);
    ASSERT_EQ(log.regions.size(), 1u);
    const pwl_ipp_result& r = log.regions[0];
    EXPECT_EQ(r.is_point, 1);
    EXPECT_NEAR(r.t1, 0.5, 1e-9);
    EXPECT_NEAR(r.t2, 1.0, 1e-9);
    // A crossing inside both polylines has no side to tell in plain mode, so both codes are 5, the
    // undecided value. A 4 would mean that the region stops at a polyline's end.
    EXPECT_EQ(r.end_code_start, 5);
    EXPECT_EQ(r.end_code_end, 5);
    EXPECT_EQ(r.covers_all_1, 0);
    EXPECT_EQ(r.covers_all_2, 0);
    EXPECT_EQ(r.cone1, NULL_DOUBLE) << "no cones unless asked for";
    EXPECT_LE(r.box.x.low, 0.5);
    EXPECT_GE(r.box.x.high, 0.5);
}

TEST_F(PolylineIntersection, OverlappingLinesGiveOneStretchEitherWayRound)
{
    auto pa = straight({0, 0, 0}, {10, 0, 0}, 10, 0, 10);
    auto forwards = straight({5, 0, 0}, {15, 0, 0}, 10, 0, 10);
    // The overlap is x = 5 to 10 in both cases. Forwards has x = 5 + t, so t2 goes from 0 to 5;
    // backwards has x = 15 - t, so t2 goes from 10 down to 5. Start and end follow the direction
    // of A, which is why t2_start is the larger number when the region is reversed.
    auto backwards = straight({15, 0, 0}, {5, 0, 0}, 10, 0, 10);
    const pwl_approximation a = approximation_of(line({0, 0, 0}, X), pa, dtol);
    struct row {
        const char* name;
        pwl_approximation b;
        bool reversed;
        double t2_start, t2_end;
    } rows[] = {
        {"same direction", approximation_of(line({5, 0, 0}, X), forwards, dtol), false, 0, 5},
        {"opposite direction", approximation_of(line({15, 0, 0}, {-1, 0, 0}), backwards, dtol), true, 10, 5},
    };
    for (const row& r : rows) {
        region_log log;
        int code = -1;
        RUN_FAILING_ON_RAISE([&] { code = intersect(log, a, r.b, plain_control(0, 1)); }, segment_test);
        EXPECT_EQ(code, PWL_ipp_stretches) << r.name;
        ASSERT_EQ(log.regions.size(), 1u) << r.name;
        const pwl_ipp_result& s = log.regions[0];
        EXPECT_EQ(s.is_point, 0) << r.name;
        EXPECT_EQ(s.reversed, r.reversed ? 1 : 0) << r.name;
        // The margin of 1e-7 leaves room for bounds that are off by as much as the combined
        // tolerance of 3e-8.
        EXPECT_NEAR(s.t1_start, 5, 1e-7) << r.name;
        EXPECT_NEAR(s.t1_end, 10, 1e-7) << r.name;
        EXPECT_NEAR(s.t2_start, r.t2_start, 1e-7) << r.name;
        EXPECT_NEAR(s.t2_end, r.t2_end, 1e-7) << r.name;
        EXPECT_EQ(s.covers_all_1, 0) << r.name;
        EXPECT_EQ(s.covers_all_2, 0) << r.name;
        // Straight pieces of straight curves: the cones are their axes.
        EXPECT_NEAR(std::fabs(s.direction1.x), 1.0, 1e-12) << r.name;
        // The cone is given by a cosine, not an angle. Exactly parallel chords still get 0.998 and
        // not 1, so the cone keeps a small margin round its axis.
        EXPECT_NEAR(s.cone1, 0.998, 1e-12) << r.name;
    }
}

TEST_F(PolylineIntersection, AnApproximationAgainstItselfIsOneStretchCoveringBoth)
{
    auto pa = straight({0, 0, 0}, {10, 0, 0}, 10, 0, 10);
    const pwl_approximation a = approximation_of(line({0, 0, 0}, X), pa, dtol);
    region_log log;
    int code = -1;
    // The same approximation goes in twice with behind_only at 0, so each chord also meets itself
    // and its neighbours. With behind_only at 1 the same straight polyline gives nothing, as the
    // test of that flag shows.
    RUN_FAILING_ON_RAISE([&] { code = intersect(log, a, a, plain_control()); }, segment_test);
    EXPECT_EQ(code, PWL_ipp_stretches);
    ASSERT_EQ(log.regions.size(), 1u);
    const pwl_ipp_result& s = log.regions[0];
    EXPECT_EQ(s.covers_all_1, 1);
    EXPECT_EQ(s.covers_all_2, 1);
    // An exact comparison works here because a bound close enough to a polyline's end is replaced
    // by the end parameter itself, which leaves no rounding behind.
    EXPECT_EQ(s.t1_start, 0.0);
    EXPECT_EQ(s.t1_end, 10.0);
    EXPECT_EQ(s.end_code_start, 4) << "both ends lie at the polylines' ends";
    EXPECT_EQ(s.end_code_end, 4);
}

TEST_F(PolylineIntersection, NearMissesThatLieOnTheirCurvesGiveNothingWithoutARetry)
{
    auto pa = straight({0, 0, 0}, {10, 0, 0}, 10, 0, 10);
    const pwl_approximation a = approximation_of(line({0, 0, 0}, X), pa, dtol);
    // Both gaps exceed the combined tolerance of 3e-8, so nothing counts as a meeting, yet they
    // are small enough to be near misses. Each polyline lies exactly on its own line, so the check
    // of the near misses passes and the empty result stands.
    for (const double apart : {4e-8, 5e-8}) {
        auto pb = straight({0, apart, 0}, {10, apart, 0}, 10, 0, 10);
        const pwl_approximation b = approximation_of(line({0, apart, 0}, X), pb, dtol);
        region_log log;
        int code = -1;
        // Made anew for each gap and before the run, so that it holds the reports of this run
        // alone.
        const report_capture reports;
        RUN_FAILING_ON_RAISE([&] { code = intersect(log, a, b, plain_control()); }, segment_test);
        EXPECT_EQ(code, PWL_ipp_none) << apart;
        EXPECT_TRUE(log.regions.empty()) << apart;
        EXPECT_TRUE(reports.all().empty()) << apart << ": no check failed, so no retry";
    }
}

TEST_F(PolylineIntersection, APolylineOffItsCurveIsRetriedWithWiderTolerances)
{
    // A's polyline lies 5e-7 off its line, so its near misses do not relax
    // onto the curve; B's polyline is 4e-8 from A's.
    auto pa = straight({0, 5e-7, 0}, {10, 5e-7, 0}, 10, 0, 10);
    // The gap of 5.4e-7 - 5e-7 = 4e-8 is one that gives nothing in the test above. The difference
    // is that A fails its check, being 5e-7 off its line with a dtol of 1e-8; the second pass with
    // wider tolerances then takes the same gap as a stretch.
    auto pb = straight({0, 5.4e-7, 0}, {10, 5.4e-7, 0}, 10, 0, 10);
    const pwl_approximation a = approximation_of(line({0, 0, 0}, X), pa, dtol);
    const pwl_approximation b = approximation_of(line({0, 5.4e-7, 0}, X), pb, dtol);
    region_log log;
    int code = -1;
    const report_capture reports;
    RUN_FAILING_ON_RAISE([&] { code = intersect(log, a, b, plain_control()); }, segment_test);
    int retries = 0;
    // Reports with other texts may be captured on the way and are passed over. Exactly one match
    // means that the intersection is repeated once, not over and over until it settles.
    for (const captured_report& r : reports.all())
        if (r.format == std::string("Polylines wrong at near miss: try again")) {
            ++retries;
            EXPECT_EQ(r.error_class, ERR_mild_internal);
            EXPECT_EQ(r.file, "PWL_IPP");
        }
    EXPECT_EQ(retries, 1);
    EXPECT_EQ(code, PWL_ipp_stretches);
    ASSERT_EQ(log.regions.size(), 1u);
    EXPECT_EQ(log.regions[0].covers_all_1, 1);
}

TEST_F(PolylineIntersection, ACrossingAtTheLastPointOfAnApproximationEndsThere)
{
    auto pa = straight({0, 0, 0}, {10, 0, 0}, 10, 0, 10);
    // B has y = t - 5, so it meets A's last point at t2 = 5, which is also the joint of its fifth
    // and sixth chords. Whatever the two chords contribute has to end up in a single region.
    auto pb = straight({10, -5, 0}, {10, 5, 0}, 10, 0, 10);
    const pwl_approximation a = approximation_of(line({0, 0, 0}, X), pa, dtol);
    const pwl_approximation b = approximation_of(line({10, -5, 0}, Y), pb, dtol);
    region_log log;
    int code = -1;
    RUN_FAILING_ON_RAISE([&] { code = intersect(log, a, b, plain_control(1)); }, segment_test);
    EXPECT_EQ(code, PWL_ipp_points);
    ASSERT_EQ(log.regions.size(), 1u);
    const pwl_ipp_result& r = log.regions[0];
    EXPECT_EQ(r.end_code_end, 4);
    // t1 is compared exactly and t2 only nearly: t1 is moved to A's end parameter, while 5 lies
    // inside B's range and stays as computed.
    EXPECT_EQ(r.t1, 10.0) << "the point is put on the polyline's last point";
    EXPECT_NEAR(r.t2, 5.0, 1e-9);
}

TEST_F(PolylineIntersection, ARegionOutsideTheSearchBoxIsDroppedWithoutARetry)
{
    // The diagonals cross at (5, 0.5); the box holds parts of both chords
    // but not the crossing.
    auto pa = straight({0, 0, 0}, {10, 1, 0}, 1, 0, 1);
    auto pb = straight({0, 1, 0}, {10, 0, 0}, 1, 0, 1);
    const vector da = MAT_normalise({10, 1, 0}), db = MAT_normalise({10, -1, 0});
    const pwl_approximation a = approximation_of(line({0, 0, 0}, da), pa, dtol);
    const pwl_approximation b = approximation_of(line({0, 1, 0}, db), pb, dtol);
    // For x from 8 to 9, A has y from 0.8 to 0.9 and B has y from 0.2 to 0.1, all inside the box,
    // so the box alone rules out neither chord. That makes the region at (5, 0.5) the thing to be
    // dropped, rather than the chords.
    const box search{{8, 9}, {0.1, 0.9}, {-1, 1}};
    region_log log;
    int code = -1;
    const report_capture reports;
    RUN_FAILING_ON_RAISE([&] { code = intersect(log, a, b, plain_control(), &search); }, segment_test);
    EXPECT_EQ(code, PWL_ipp_none);
    EXPECT_TRUE(log.regions.empty());
    EXPECT_TRUE(reports.all().empty()) << "a dropped region is no reason to retry";

    // Without the box the same crossing is delivered.
    RUN_FAILING_ON_RAISE([&] { code = intersect(log, a, b, plain_control()); }, segment_test);
    // The log is shared with the first run, which has to leave it empty, so the one region counted
    // below comes from this run.
    EXPECT_EQ(code, PWL_ipp_points);
    EXPECT_EQ(log.regions.size(), 1u);
}

TEST_F(PolylineIntersection, TheCallbacksAnswersDecideHowFarTheMergeGoes)
{
    // B zigzags across A twice, at x = 2.5 and x = 7.5.
    auto pa = straight({0, 0, 0}, {10, 0, 0}, 10, 0, 10);
    // On the first chord x = 5t and y = 2t - 1, which is zero at t = 0.5, so x = 2.5. The second
    // chord falls from y = 1 to -1 over x = 5 to 10 and crosses halfway, at 7.5.
    polyline_points pb{{{0, -1, 0}, {5, 1, 0}, {10, -1, 0}}, {0, 1, 2}};
    const pwl_approximation a = approximation_of(line({0, 0, 0}, X), pa, dtol);
    // B's curve is not followed by its polyline; no near miss is checked
    // when regions are delivered.
    const pwl_approximation b = approximation_of(line({0, -1, 0}, X), pb, dtol);
    struct row {
        const char* name;
        std::vector<int> answers;
        bool with_callback;
        int code;
        // Counts the regions that reach the log, not those that were found. The two differ without
        // a callback: the code is still PWL_ipp_points although nothing is delivered.
        std::size_t delivered;
    } rows[] = {
        {"every region", {0, 0}, true, PWL_ipp_points, 2},
        {"1 on the first region stops with 7", {1}, true, PWL_ipp_callback_stopped, 1},
        {"2 on the first region stops, the code from the counts", {2}, true, PWL_ipp_points, 1},
        {"no callback: still counted", {}, false, PWL_ipp_points, 0},
    };
    for (const row& r : rows) {
        region_log log;
        log.answers = r.answers;
        int code = -1;
        RUN_FAILING_ON_RAISE([&] { code = intersect(log, a, b, plain_control(), nullptr, r.with_callback); },
                       segment_test);
        EXPECT_EQ(code, r.code) << r.name;
        EXPECT_EQ(log.regions.size(), r.delivered) << r.name;
        // The row without a callback leaves the log empty, so there is no first region to read. In
        // the other rows the first is the one at 2.5, because regions are delivered in order along
        // A.
        if (!log.regions.empty()) {
            EXPECT_NEAR(log.regions[0].t1, 2.5, 1e-9) << r.name;
        }
    }
}

// The polylines are those of the crossing at right angles, which gives one point at the normal
// resolution. An empty result here therefore comes from the refused scale and not from the
// geometry.
TEST_F(PolylineIntersection, ARefusedSessionResolutionSkipsTheChordsPhase)
{
    auto pa = straight({0, 0, 0}, {2, 0, 0}, 1, 0, 2);
    auto pb = straight({0.5, -1, 0}, {0.5, 1, 0}, 1, 0, 2);
    const pwl_approximation a = approximation_of(line({0, 0, 0}, X), pa, dtol);
    const pwl_approximation b = approximation_of(line({0.5, -1, 0}, Y), pb, dtol);
    const double session = RES_session_linear();
    RES_set_session_precision(0.0);
    region_log log;
    int code = -1;
    const report_capture reports;
    // A raise comes back from raised_by as a string, and no assertion stands between the two calls
    // that set the precision. The session value is thus put back even if the run raises, and later
    // tests do not inherit 0.
    const std::string failure = raised_by([&] { code = intersect(log, a, b, plain_control()); });
    RES_set_session_precision(session);
    EXPECT_EQ(failure, "");
    EXPECT_EQ(code, PWL_ipp_none);
    EXPECT_TRUE(log.regions.empty());
    EXPECT_EQ(RES_linear(), RES_default_linear) << "the thread's resolution is back";
    ASSERT_FALSE(reports.all().empty());
    EXPECT_EQ(reports.all()[0].format, std::string("Length scale $f was supplied but not accepted"));
}

TEST_F(PolylineIntersection, AcrossTheLineOfSightChordsExactlyTheNearDistanceApartArePruned)
{
    // End tolerances of 0.25 make the near distance D = 0.375. Two parallel
    // chords exactly D apart pass the plain box test (at least) and, seen
    // along z, fail the projected one (strictly more); a smaller gap is a
    // near miss either way.
    LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
    // The pool starts empty and its blocks belong to the list. One pool serves every row while n
    // is counted from the head each run returns, so a run must not hand back hits of the row
    // before it.
    pwl_ipp_pool pool{list, 0, nullptr, nullptr};
    pwl_ipp_control seen_along_z = plain_control();
    seen_along_z.mode = PWL_ipp_in_view;
    seen_along_z.in_view.by_direction = 1;
    seen_along_z.in_view.view = {0, 0, 1};
    struct row {
        const char* name;
        pwl_ipp_control control;
        double gap;
        int hits;
    } rows[] = {
        {"plain, exactly D apart", plain_control(), 0.375, 1},
        {"in view, exactly D apart", seen_along_z, 0.375, 0},
        {"in view, closer than D", seen_along_z, 0.37, 1},
    };
    for (const row& r : rows) {
        auto pa = straight({0, 0, 0}, {1, 0, 0}, 1, 0, 1);
        auto pb = straight({0, r.gap, 0}, {1, r.gap, 0}, 1, 0, 1);
        // Lifted by 5 along the view direction, the chords are far more than 0.375 apart in space,
        // and only their distance as seen along z equals the gap. A hit in this mode can therefore
        // come only from a test made in projection.
        if (r.control.mode == PWL_ipp_in_view) pb = straight({0, r.gap, 5}, {1, r.gap, 5}, 1, 0, 1);
        const pwl_approximation a = approximation_of(line({0, 0, 0}, X), pa, dtol);
        const pwl_approximation b = approximation_of(line({0, r.gap, 0}, X), pb, dtol);
        int n = 0;
        RUN_FAILING_ON_RAISE(
            [&] {
                // The chords phase is called directly, because near misses yield no region and
                // could not be counted after the merge. Both 0.25 and 0.375 have exact binary
                // forms, so rounding of the inputs does not blur the case of a gap exactly equal
                // to D.
                for (const pwl_ipp_hit* h = PWL__ipp_intersect_all_chords(&pool, &a, &b, &r.control, RES_size_box(),
                                                                           0.1, 0.25, 0.25);
                     h != nullptr; h = h->next)
                    ++n;
            },
            segment_test);
        EXPECT_EQ(n, r.hits) << r.name;
    }
    PWL_ipp_delete(list);
}

TEST_F(PolylineIntersection, BehindOnlySkipsEachChordsOwnNeighbourhood)
{
    // Against itself a straight polyline meets only its own neighbours;
    // a loop whose fourth chord crosses its first at (1, 0) is found from
    // both chords.
    auto line_points = straight({0, 0, 0}, {10, 0, 0}, 10, 0, 10);
    // Chord 0 runs from x = 0 to 2 and passes (1, 0) at t = 0.5. Chord 3 falls from y = 1 to -1 at
    // x = 1 and passes the same point at t = 3.5. The one crossing thus gives two regions, in the
    // order of t1.
    polyline_points loop{{{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, -1, 0}}, {0, 1, 2, 3, 4}};
    node* curve = line({0, 0, 0}, X);
    pwl_ipp_control control = plain_control();
    control.behind_only = 1;
    struct row {
        const char* name;
        pwl_approximation a;
        int code;
        std::vector<double> t1;
    } rows[] = {
        {"a straight polyline", approximation_of(curve, line_points, dtol), PWL_ipp_none, {}},
        {"a loop crossing itself", approximation_of(curve, loop, dtol), PWL_ipp_points, {0.5, 3.5}},
    };
    for (const row& r : rows) {
        region_log log;
        int code = -1;
        RUN_FAILING_ON_RAISE([&] { code = intersect(log, r.a, r.a, control); }, segment_test);
        EXPECT_EQ(code, r.code) << r.name;
        ASSERT_EQ(log.regions.size(), r.t1.size()) << r.name;
        for (std::size_t k = 0; k < r.t1.size(); ++k) {
            EXPECT_EQ(log.regions[k].is_point, 1) << r.name;
            EXPECT_NEAR(log.regions[k].t1, r.t1[k], 1e-9) << r.name;
        }
    }
}
