// The general surface/surface method's entry: deferral while the phased
// special step runs, the caller's surface order put right, the filters of
// the at-point and between roads (curves already found are kept without
// marching, only the first of several), the refusal of caller kinds it does
// not serve, and the code it answers from the lists.
#include "kernel/intersect/coi.h"
#include "tests/kernel/intersect/iss_fixture.h"

#include <cmath>

namespace {

// The floor z = 0 and the wall y = 0 meet along the x axis, so a line on that axis is a true
// intersection curve that the tests can put into the lists beforehand. Requests are pushed with
// the results member as their segment, and so the pieces that ISS__general writes can be read
// there afterwards.
class IssGeneralDriver : public IntersectorFrame {
protected:
    void SetUp() override
    {
        IntersectorFrame::SetUp();
        floor = plane(origin, z_dir);
        wall = plane(origin, y_dir);
    }

    // A frame of the caller kind with the svecs of an at-point request or
    // the pairs of a between request.
    ISS_frame* push_request(node* s1, node* s2, int caller, box b, svec* a = nullptr, svec* c = nullptr,
                            ISS_pvec_pair* start = nullptr, ISS_pvec_pair* end = nullptr,
                            ISS_pvec_pair* via = nullptr)
    {
        // Starting the stack anew lets a test push one request per pass of a loop. When svecs or a
        // start pair are given, the frame takes its surfaces from them and not from s1 and s2.
        ISS_init_stack(&stack);
        const uvbox none{null_interval, null_interval};
        return ISS_push_stack(&stack, &results, 0, caller, a, c, start, end, via, nullptr, s1, s2, b, none, none, 1, 0,
                              1, 0, DS_temporary);
    }

    static ISS_svec_pair* pair_at(node* s1, node* s2, vector p)
    {
        // The pair is allocated and not a local because the call under test takes pairs out of the
        // lists it is given.
        auto* pair = static_cast<ISS_svec_pair*>(DS_alloc(int(sizeof(ISS_svec_pair)), 2, nullptr));
        pair->svec_1 = QCU_new_svec(s1, p, NULL_DOUBLE, NULL_DOUBLE);
        pair->svec_2 = QCU_new_svec(s2, p, NULL_DOUBLE, NULL_DOUBLE);
        return pair;
    }

    static int count(node* chain)
    {
        int k = 0;
        for (; chain != nullptr; chain = ISS__next_curve(chain)) ++k;
        return k;
    }

    node* floor = nullptr;
    node* wall = nullptr;
    ISS_segment results{};
    // Spans -2 to 2 on each axis in spite of its name: x = 1 is inside, x = 3 is outside.
    const box unit_box{{-2, 2}, {-2, 2}, {-2, 2}};
};

TEST_F(IssGeneralDriver, WhilePhaseOneRunsTheGivenDataIsLeftOnTheFrame)
{
    for (const bool with_data : {true, false}) {
        SCOPED_TRACE(with_data ? "with given data" : "without given data");
        ISS_frame* frame = push_request(floor, wall, ISS_caller_whole, unit_box);
        // Set after the push, which leaves the phase unset. In phase 1 the call hands the given
        // data to the frame and answers the failure code, which here stands for a postponed
        // problem and not for an error, so nothing may be raised.
        frame->phase = 1;
        svec a = at(floor, origin), b = at(wall, origin);
        ISS_terminator known{&a, &b, nullptr, 0, nullptr};
        ISS_given_data given{1, 3, &known, nullptr};
        ISS_lists lists{};
        int code = -1;
        ASSERT_EQ(raised_by([&] {
                      code = ISS__general(&lists, &stack, floor, wall, unit_box, with_data ? &given : nullptr,
                                          DS_temporary);
                  }),
                  "");
        EXPECT_EQ(code, ISS_code_failure);
        EXPECT_EQ(frame->results_final, 0) << "nothing else is done";
        if (with_data) {
            ASSERT_NE(frame->given_data, nullptr);
            EXPECT_EQ(frame->given_data->flag, 1);
            EXPECT_EQ(frame->given_data->kind, 3);
            EXPECT_EQ(frame->given_data->known_terminators, &known);
        } else {
            EXPECT_EQ(frame->given_data, nullptr);
        }
    }
}

// A classify frame is not served: the data only passes the surface-order
// step, so what reaches the search can be seen in the given data.
TEST_F(IssGeneralDriver, SurfacesTheOtherWayRoundExchangeTheGivenData)
{
    ISS_frame* frame = push_request(floor, wall, ISS_caller_classify, unit_box);
    svec a = at(floor, {1, 0, 0}), b = at(wall, {1, 0, 0});
    hvec branch = GDS_bare_hvec({1.5, 0, 0});
    branch.u[0] = 1, branch.u[1] = 2, branch.v[0] = 3, branch.v[1] = 4;
    branch.tangent = {1, 0, 0};
    ISS_terminator known{&b, &a, &branch, 1, nullptr};
    // Separate svecs at one and the same point: the pointer checks can then tell which svec landed
    // where, which the positions could not.
    svec p1 = at(floor, origin), p2 = at(wall, origin), q1 = at(floor, origin), q2 = at(wall, origin);
    ISS_given_pair second{&q2, &q1, 1, 0, nullptr};
    ISS_given_pair first{&p2, &p1, 0, 0, &second};
    ISS_given_data given{0, 0, &known, &first};
    ISS_lists lists{};
    report_capture reports;
    int code = -1;
    // The frame was pushed as (floor, wall) but the call passes (wall, floor), and the given data
    // matches the call. The exchange is done in place on the caller's own structures, so the local
    // variables themselves show it afterwards.
    ASSERT_EQ(raised_by([&] { code = ISS__general(&lists, &stack, wall, floor, unit_box, &given, DS_temporary); }), "");
    EXPECT_EQ(code, ISS_code_none) << "a classify request with empty lists";
    EXPECT_EQ(count_of(reports, "ISS__general called in peculiar context !!!!!!!"), 1);
    EXPECT_EQ(frame->results_final, 1);
    EXPECT_EQ(known.svec_1, &a);
    EXPECT_EQ(known.svec_2, &b);
    EXPECT_EQ(branch.u[0], 2);
    EXPECT_EQ(branch.u[1], 1);
    EXPECT_EQ(branch.v[0], 4);
    EXPECT_EQ(branch.v[1], 3);
    EXPECT_EQ(branch.tangent.x, -1) << "tangent negated";
    EXPECT_EQ(first.svec_1, &p1);
    EXPECT_EQ(first.direction, 1) << "codes 0 and 1 exchanged";
    EXPECT_EQ(second.direction, 0);
}

TEST_F(IssGeneralDriver, CodeFollowsTheListsAndSecondaryCurvesAlwaysShow)
{
    const struct {
        const char* name;
        bool curves, secondaries, points;
        int code;
    } cases[] = {
        {"nothing", false, false, false, ISS_code_none},
        {"curves", true, false, false, ISS_code_curves},
        {"points", false, false, true, ISS_code_points},
        {"curves and points", true, false, true, ISS_code_curves_points},
        {"secondaries", false, true, false, ISS_code_secondary},
        {"curves and secondaries", true, true, false, ISS_code_curves_secondary},
        {"points and secondaries", false, true, true, ISS_code_points_secondary},
        {"all three", true, true, true, ISS_code_curves_points_secondary},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        push_request(floor, wall, ISS_caller_classify, unit_box);
        ISS_lists lists{};
        if (c.curves) lists.result_curves = line(origin, x_dir);
        // This line is off the floor, yet it counts: a classify request applies no filter, so the
        // lists reach the code as they stand. The table holds the eight combinations of the three
        // flags.
        if (c.secondaries) lists.secondary_curves = line({0, 0, 1}, x_dir);
        if (c.points) lists.isolated_points = pair_at(floor, wall, {1, 0, 0});
        int code = -1;
        ASSERT_EQ(raised_by([&] { code = ISS__general(&lists, &stack, floor, wall, unit_box, nullptr, DS_temporary); }),
                  "");
        EXPECT_EQ(code, c.code);
    }
}

TEST_F(IssGeneralDriver, AtPointKeepsTheFirstCurveThroughThePointWithoutMarching)
{
    svec a = at(floor, origin), b = at(wall, origin);
    push_request(floor, wall, ISS_caller_at_pvec, unit_box, &a, &b);
    ISS_lists lists{};
    node* elsewhere = line({0, 0, 1}, x_dir);
    node* first = line(origin, x_dir);
    // Lies on the x axis like the first line but starts at x = -1 and runs the other way, so it
    // too passes through the origin. The chain thus has one curve off the point followed by two
    // through it.
    node* second = line({-1, 0, 0}, {-1, 0, 0});
    ISS__next_curve(elsewhere) = first;
    ISS__next_curve(first) = second;
    lists.result_curves = elsewhere;
    lists.isolated_points = pair_at(floor, wall, {1, 0, 0});
    int code = -1;
    ASSERT_EQ(raised_by([&] { code = ISS__general(&lists, &stack, floor, wall, unit_box, nullptr, DS_temporary); }),
              "");
    EXPECT_EQ(code, ISS_code_curves);
    ASSERT_EQ(lists.result_curves, first);
    EXPECT_EQ(ISS__next_curve(first), nullptr) << "only the first curve through the point";
    EXPECT_EQ(lists.isolated_points, nullptr);
    // After the call the pointer is tested for validity and not read through, since the node
    // behind it is gone.
    EXPECT_FALSE(DS_validate(elsewhere, LINE_nt)) << "a curve off the point is deleted";
    EXPECT_FALSE(DS_validate(second, LINE_nt)) << "a second curve through the point is deleted";
    ASSERT_EQ(pieces(results), 1);
    EXPECT_EQ(results.start->curve, first);
}

TEST_F(IssGeneralDriver, AtPointWithSvecsApartUnwinds)
{
    svec a = at(floor, origin), b = at(wall, {1, 0, 0});
    push_request(floor, wall, ISS_caller_at_pvec, unit_box, &a, &b);
    ISS_lists lists{};
    lists.result_curves = line(origin, x_dir);
    report_capture reports;
    // The helper returns the text of the error that unwound the call, and an empty string when the
    // call returned normally. The svecs are 1 apart, so the request is refused even though a curve
    // through both places is listed.
    EXPECT_EQ(raised_by([&] { ISS__general(&lists, &stack, floor, wall, unit_box, nullptr, DS_temporary); }),
              "class 1 ISS__general");
    EXPECT_EQ(count_of(reports, "Given svecs do not correspond to same place!!!"), 1);
}

TEST_F(IssGeneralDriver, AtPointOutsideTheBoxGrowsItAndGoesOn)
{
    // The point x = 3 lies beyond the box's limit of 2. The call reports this and enlarges the box
    // instead of refusing; a piece cut to the old box would stop at x = 2 and miss the point.
    svec a = at(floor, {3, 0, 0}), b = at(wall, {3, 0, 0});
    push_request(floor, wall, ISS_caller_at_pvec, unit_box, &a, &b);
    ISS_lists lists{};
    lists.result_curves = line(origin, x_dir);
    report_capture reports;
    int code = -1;
    ASSERT_EQ(raised_by([&] { code = ISS__general(&lists, &stack, floor, wall, unit_box, nullptr, DS_temporary); }),
              "");
    EXPECT_EQ(count_of(reports, "Given svecs NOT in intersection box!!"), 1);
    EXPECT_EQ(code, ISS_code_curves);
    ASSERT_EQ(pieces(results), 1);
    cvec on{};
    EXPECT_TRUE(COI_pvec_cvecs(&on, {3, 0, 0}, results.start, results.end, NULL_DOUBLE))
        << "the piece reaches the point in the grown box";
}

TEST_F(IssGeneralDriver, BetweenKeepsTheFirstCurveThroughBothPointsWithoutMarching)
{
    // From +x to -x: along N1 x N2 = -x of the two planes.
    svec s1 = at(floor, {1, 0, 0}), s2 = at(wall, {1, 0, 0}), e1 = at(floor, {-1, 0, 0}), e2 = at(wall, {-1, 0, 0});
    ISS_pvec_pair start{&s1, &s2}, end{&e1, &e2};
    push_request(floor, wall, ISS_caller_between_pvecs, unit_box, nullptr, nullptr, &start, &end);
    ISS_lists lists{};
    // Runs along +x although the request goes towards -x, and is still kept. The second line has
    // the same axis from another base point, so it passes through both points too and is dropped
    // for coming later.
    node* first = line(origin, x_dir);
    node* second = line({0.5, 0, 0}, x_dir);
    ISS__next_curve(first) = second;
    lists.result_curves = first;
    lists.terminator_points = pair_at(floor, wall, {0.5, 0, 0});
    int code = -1;
    ASSERT_EQ(raised_by([&] { code = ISS__general(&lists, &stack, floor, wall, unit_box, nullptr, DS_temporary); }),
              "");
    EXPECT_EQ(code, ISS_code_curves);
    ASSERT_EQ(lists.result_curves, first);
    EXPECT_EQ(ISS__next_curve(first), nullptr);
    EXPECT_FALSE(DS_validate(second, LINE_nt));
    EXPECT_EQ(lists.terminator_points, nullptr) << "a terminator point at neither end goes";
    ASSERT_EQ(pieces(results), 1);
    EXPECT_EQ(results.start->curve, first);
}

TEST_F(IssGeneralDriver, SeededRequestDoesNotPursueANewTerminator)
{
    node* ball = sphere(origin, 1);
    push_request(floor, ball, ISS_caller_seeded, unit_box);
    // The floor cuts the ball in the unit circle, and the branch point at angle 0.05, about
    // (0.9988, 0.05, 0), lies on it close to the terminator at (1, 0, 0).
    const double a = 0.05;
    svec t1 = at(floor, {1, 0, 0}), t2 = at(ball, {1, 0, 0});
    hvec branch = GDS_bare_hvec({std::cos(a), std::sin(a), 0});
    // Allocated, unlike the local branch in the exchange test above, because this request takes
    // the array over and leaves known.branches null.
    auto* branches = static_cast<hvec*>(DS_alloc(int(sizeof(hvec)), 2, nullptr));
    branches[0] = branch;
    ISS_terminator known{&t1, &t2, branches, 1, nullptr};
    ISS_given_data given{0, 0, &known, nullptr};
    ISS_lists lists{};
    report_capture reports;
    int code = -1;
    ASSERT_EQ(raised_by([&] { code = ISS__general(&lists, &stack, floor, ball, unit_box, &given, DS_temporary); }),
              "");
    EXPECT_EQ(count_of(reports, "Do not pursue new terminator at $h when intersecting between seeds"), 1);
    EXPECT_EQ(lists.result_curves, nullptr);
    EXPECT_EQ(code, ISS_code_none);
    EXPECT_EQ(known.branches, nullptr) << "the taken-over branch array went with the call";
}

TEST_F(IssGeneralDriver, ResultsCarryExtraAnswersTheFirstNonZeroKind)
{
    ISS_lists lists{};
    node* plain = line(origin, x_dir);
    node* marked = line({0, 0, 1}, x_dir);
    node* later = line({0, 0, 2}, x_dir);
    ISS__next_curve(plain) = marked;
    ISS__next_curve(marked) = later;
    lists.result_curves = plain;
    EXPECT_EQ(ISS_G_results_carry_extra(&lists), 0);
    // The kind is the low byte of the first argument: 0x100 gives 0 and is passed over, 0x203
    // gives 3 and is the answer. The 5 on the last curve does not matter, since the first non-zero
    // kind in chain order wins.
    ISS_attach_extra(0x100, 0, nullptr, plain);  // low byte 0: not counted
    ISS_attach_extra(0x203, 0, nullptr, marked);
    ISS_attach_extra(5, 0, nullptr, later);
    EXPECT_EQ(ISS_G_results_carry_extra(&lists), 3);
}

}  // namespace
