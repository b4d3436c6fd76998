// Result pieces of the surface/surface intersector: orientation along
// N1 x N2, lines cut to the request's box, the duplicate check, the
// bounding of a between request's curve, and the old method's between
// filter with its answer for more than one curve between the points.
#include "kernel/intersect/coi.h"
#include "tests/kernel/intersect/iss_fixture.h"
#include "tests/kernel/intersect/iss_march_fixture.h"

#include <numbers>

namespace {

// The floor z = 0 and the wall y = 0 meet in the x axis. Their normals give N1 x N2 = z x y = -x,
// so a piece handed out for this pair has to run towards negative x. The tests below choose their
// line directions by this.
class IssResults : public IntersectorFrame {
protected:
    void SetUp() override
    {
        IntersectorFrame::SetUp();
        floor = plane(origin, z_dir);
        wall = plane(origin, y_dir);
    }
    node* floor = nullptr;
    node* wall = nullptr;
};

TEST_F(IssResults, PieceAgainstTheIntersectionIsAddedReversed)
{
    push(floor, wall, ISS_caller_whole);
    // This line runs along +x, against N1 x N2, which is what forces the reversal.
    node* l = line(origin, x_dir);
    cvec start{l, {-1, 0, 0}, -1}, end{l, {1, 0, 0}, 1};
    // The extra point has parameter 5, outside the piece's -1 to 1, so it must not split the piece
    // and the count stays at one.
    cvec off_piece{l, {5, 0, 0}, 5};
    cvec* items[] = {&off_piece};
    ISS_attach_extra(0, 1, items, l);
    auto* extra = static_cast<ISS_extra*>(DS_find_ephemeral(l, ISS_extra_eph_class));
    ASSERT_NE(extra, nullptr);
    ISS_segment results{};
    ISS_split_curve_segment(&results, &start, &end, extra, floor, wall, nullptr, false, 1, 0);
    ASSERT_EQ(pieces(results), 1);
    // The curve passed in keeps its sense, since other pieces or lists may still refer to it; the
    // reversal shows only in the copy.
    EXPECT_NE(results.start->curve, l) << "a reversed copy";
    EXPECT_EQ(ISS__sense(results.start->curve), '-');
    EXPECT_EQ(ISS__sense(l), '+');
    EXPECT_EQ(results.start->pvec.x, 1);
    EXPECT_EQ(results.end->pvec.x, -1);
    // The call flagged the start, at x = -1. After the reversal that point is the end, so the flag
    // has to move with it.
    EXPECT_EQ(results.start_at_terminator, 0) << "flags exchanged";
    EXPECT_EQ(results.end_at_terminator, 1);
    ISS_free_extra(extra);
}

TEST_F(IssResults, PieceAlongTheIntersectionIsAddedAsItIs)
{
    push(floor, wall, ISS_caller_whole);
    // Along -x the parameter is -x: x = 1 has parameter -1 and the extra point at x = 5 has -5.
    // The line already agrees with N1 x N2, so the piece keeps the curve itself and its flags stay
    // where they were.
    node* l = line(origin, {-1, 0, 0});
    cvec start{l, {1, 0, 0}, -1}, end{l, {-1, 0, 0}, 1};
    cvec off_piece{l, {5, 0, 0}, -5};
    ISS_extra extra{0, 1, nullptr};
    cvec* items[] = {&off_piece};
    extra.items = items;
    ISS_segment results{};
    ISS_split_curve_segment(&results, &start, &end, &extra, floor, wall, nullptr, false, 1, 0);
    ASSERT_EQ(pieces(results), 1);
    EXPECT_EQ(results.start->curve, l);
    EXPECT_EQ(results.start_at_terminator, 1);
}

TEST_F(IssResults, LinesMissingTheBoxGiveNoPiece)
{
    push(floor, wall, ISS_caller_whole);
    ISS_lists lists{};
    // Both lines are parallel to x at z = 5 and miss the cube. Two of them make sure that the
    // whole list is gone through before the code for curves is turned into the one for no result.
    lists.result_curves = line({0, 5, 5}, x_dir);
    ISS__next_curve(lists.result_curves) = line({0, -5, 5}, x_dir);
    const box cube{{-1, 1}, {-1, 1}, {-1, 1}};
    ISS_segment results{};
    EXPECT_EQ(ISS_bound_results(&results, &stack, &lists, cube, ISS_code_curves, floor, wall, nullptr, true),
              ISS_code_none);
    EXPECT_EQ(results.start, nullptr);
    // The x axis passes through the cube, so the same call now keeps its code and gives one piece
    // between x = -1 and x = 1.
    lists.result_curves = line(origin, x_dir);
    EXPECT_EQ(ISS_bound_results(&results, &stack, &lists, cube, ISS_code_curves, floor, wall, nullptr, true),
              ISS_code_curves);
    ASSERT_EQ(pieces(results), 1);
    // The absolute value leaves the direction of the piece out of this check, which is about the
    // cut alone.
    EXPECT_NEAR(std::fabs(results.start->pvec.x), 1.0, 1e-12) << "cut to the box";
}

TEST_F(IssResults, CodesWhenNoPieceIsMade)
{
    push(floor, wall, ISS_caller_whole);
    // The lists are empty in every row, so no piece can come out and only the mapping of the code
    // is seen: 2, 9 and 10 all end as 1, for example, while 3 and 6 come back unchanged.
    const struct {
        int before, after;
    } cases[] = {{0, 5}, {7, 5}, {8, 5}, {2, 1}, {9, 1}, {10, 1}, {12, 11}, {14, 13}, {3, 3}, {6, 6}};
    for (const auto& c : cases) {
        ISS_lists lists{};
        ISS_segment results{};
        EXPECT_EQ(ISS_bound_results(&results, &stack, &lists, null_box, c.before, floor, wall, nullptr, false), c.after)
            << "code " << c.before;
    }
}

TEST_F(IssResults, DuplicateCheckNeedsBothPiecesFlagged)
{
    node* l = line(origin, x_dir);
    cvec s{l, {-1, 0, 0}, -1}, e{l, {1, 0, 0}, 1};
    ISS_segment results{};
    // The argument after the two ends is the flag that lets a piece take part in the duplicate
    // check. The curve and ends are the same in both calls, so the flag decides whether the second
    // is kept.
    ISS_add_curve_segment(&results, &s, &e, 1, 0, 0, nullptr);
    ISS_add_curve_segment(&results, &s, &e, 1, 0, 0, nullptr);
    EXPECT_EQ(pieces(results), 1) << "two flagged coincident pieces";
    ISS_segment mixed{};
    ISS_add_curve_segment(&mixed, &s, &e, 0, 0, 0, nullptr);
    ISS_add_curve_segment(&mixed, &s, &e, 1, 0, 0, nullptr);
    EXPECT_EQ(pieces(mixed), 2) << "only one flagged";
    // The last argument is a point the piece must pass through. This one is 3 away from the x
    // axis, so the piece is not added, whatever its flags.
    const vector elsewhere{0, 3, 0};
    ISS_add_curve_segment(&mixed, &s, &e, 0, 0, 0, &elsewhere);
    EXPECT_EQ(pieces(mixed), 2) << "a piece without the required point is dropped";
    // The first piece lives in the caller's own variable and cannot be unlinked like a later one.
    // Its successor is moved into it instead, which the flag 1 of the second piece shows.
    ISS_remove_curve_segment(&mixed, &mixed);
    EXPECT_EQ(pieces(mixed), 1);
    EXPECT_EQ(mixed.check_duplicates, 1) << "the second piece moved into the first";
}

TEST_F(IssResults, BetweenBoundOnACircleWithoutViaIsOpen)
{
    // The unit ball meets the floor in the unit circle. From (1, 0, 0) to (-1, 0, 0) both half
    // circles are possible, and without a via point nothing chooses between them.
    node* ball = sphere(origin, 1);
    ISS_segment results{};
    push(floor, ball, ISS_caller_between_pvecs, &results);
    // The open direction is checked like a found piece: an end off the
    // circle is a geometry fault, and the piece is not found.
    const struct {
        const char* name;
        vector end;
        int answer;
    } rows[] = {
        {"both ends on the circle", {-1, 0, 0}, 2},
        {"the end off the circle", {0, 0, 5}, 4},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // The circle is made anew for each row because the call deletes it; afterwards the pointer
        // must not be followed.
        node* ring = circle(origin, z_dir, 1);
        ISS_lists lists{};
        lists.result_curves = ring;
        ISS_attach_extra(1, 0, nullptr, ring);
        // The frame was pushed with the address of results, so the variable is reset in place for
        // the next row.
        results = ISS_segment{};
        EXPECT_EQ(ISS__between_bound(&results, &lists, ring, {1, 0, 0}, r.end, null_vector, &stack), r.answer);
        EXPECT_EQ(lists.result_curves, nullptr) << "deleted and unlinked";
        EXPECT_EQ(results.start, nullptr);
    }
}

TEST_F(IssResults, AtPointFilterKeepsTheCurvesThroughThePoint)
{
    svec on_floor = at(floor, {0.5, 0, 0}), on_wall = at(wall, {0.5, 0, 0});
    ISS_segment results{};
    ISS_init_stack(&stack);
    const uvbox none{null_interval, null_interval};
    ISS_push_stack(&stack, &results, 0, ISS_caller_at_pvec, &on_floor, &on_wall, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, null_box, none, none, 1, 0, 1, 0, DS_temporary);
    ISS_lists lists{};
    node* through = line(origin, x_dir);
    // The line at z = 3 misses the point (0.5, 0, 0) and stands first, so dropping it has to move
    // the head of the list to the line that stays.
    lists.result_curves = line({0, 0, 3}, x_dir);
    ISS__next_curve(lists.result_curves) = through;
    EXPECT_EQ(ISS__at_pvec_filter(&lists, &stack), ISS_code_curves);
    EXPECT_EQ(lists.result_curves, through);
    EXPECT_EQ(ISS__next_curve(through), nullptr);

    svec far_1 = at(floor, {4, 0, 0}), far_2 = at(wall, {4, 0, 0});
    svec here_1 = at(floor, {0.5, 0, 0}), here_2 = at(wall, {0.5, 0, 0});
    auto* far = static_cast<ISS_svec_pair*>(DS_alloc(int(sizeof(ISS_svec_pair)), 2, nullptr));
    auto* here = static_cast<ISS_svec_pair*>(DS_alloc(int(sizeof(ISS_svec_pair)), 2, nullptr));
    *far = {&far_1, &far_2, here, 0};
    *here = {&here_1, &here_2, nullptr, 0};
    // The curve through the point is still in the list, yet a matching isolated point wins: the
    // answer is points and the curve list ends empty. The pair that does not match stands first,
    // so the head has to move here too.
    lists.isolated_points = far;
    EXPECT_EQ(ISS__at_pvec_filter(&lists, &stack), ISS_code_points) << "the given point is an isolated point";
    EXPECT_EQ(lists.isolated_points, here);
    EXPECT_EQ(lists.result_curves, nullptr);
}

// The two ellipses where the unit cylinders about z and about x meet, in
// the planes x = z and x = -z; both pass through (0, +-1, 0).
class IssBetweenFilter : public IssResults {
protected:
    void SetUp() override
    {
        IssResults::SetUp();
        about_z = cylinder(origin, z_dir, 1);
        about_x = cylinder(origin, x_dir, 1);
        // The ellipses take centre, normal, major radius, major axis and minor radius. The major
        // end is sqrt(2) * (r, 0, r) = (1, 0, 1), which lies on both cylinders, and the minor
        // radius 1 reaches (0, 1, 0) and (0, -1, 0).
        const double r = std::sqrt(0.5);
        in_x_is_z = ellipse(origin, {r, 0, -r}, std::sqrt(2.0), {r, 0, r}, 1);
        in_x_is_minus_z = ellipse(origin, {r, 0, r}, std::sqrt(2.0), {r, 0, -r}, 1);
        start_1 = at(about_z, {0, 1, 0});
        start_2 = at(about_x, {0, 1, 0});
        end_1 = at(about_z, {0, -1, 0});
        end_2 = at(about_x, {0, -1, 0});
        // The pairs hold addresses of the svecs, so these are members of the fixture and outlive
        // the frame that refers to them.
        start = {&start_1, &start_2};
        end = {&end_1, &end_2};
    }
    // Runs the filter on both ellipses with the given via point, or with none when via is null.
    // The frame and the list are built afresh on each call, and the outcome is left in results and
    // lists for the test to look at.
    int filter(const ISS_pvec_pair* via)
    {
        ISS_init_stack(&stack);
        const uvbox none{null_interval, null_interval};
        ISS_push_stack(&stack, &results, 0, ISS_caller_between_pvecs, nullptr, nullptr, &start, &end,
                       const_cast<ISS_pvec_pair*>(via), nullptr, nullptr, nullptr, null_box, none, none, 1, 0, 1, 0,
                       DS_temporary);
        lists = ISS_lists{};
        lists.result_curves = in_x_is_z;
        ISS__next_curve(in_x_is_z) = in_x_is_minus_z;
        ISS__next_curve(in_x_is_minus_z) = nullptr;
        return ISS__between_filter(&lists, &stack);
    }
    node *about_z = nullptr, *about_x = nullptr, *in_x_is_z = nullptr, *in_x_is_minus_z = nullptr;
    svec start_1{}, start_2{}, end_1{}, end_2{};
    ISS_pvec_pair start{}, end{};
    ISS_segment results{};
    ISS_lists lists{};
};

TEST_F(IssBetweenFilter, TwoCurvesWithoutAViaPointAreAmbiguous)
{
    // Start and end lie on both ellipses, so neither can be preferred and no piece is made.
    EXPECT_EQ(filter(nullptr), ISS_code_not_found);
    EXPECT_EQ(results.start, nullptr);
}

TEST_F(IssBetweenFilter, ViaPointOnNeitherCurveIsNotFound)
{
    svec v1 = at(about_z, {5, 5, 5}), v2 = at(about_x, {5, 5, 5});
    const ISS_pvec_pair via{&v1, &v2};
    EXPECT_EQ(filter(&via), ISS_code_not_found);
    EXPECT_EQ(results.start, nullptr);
}

TEST_F(IssBetweenFilter, ViaPointPicksTheCurveThroughIt)
{
    // The point is on both cylinders, as 0.36 + 0.64 = 1, and has x = z, so only the first ellipse
    // contains it; the other has z = -0.6 at x = 0.6.
    svec v1 = at(about_z, {0.6, 0.8, 0.6}), v2 = at(about_x, {0.6, 0.8, 0.6});
    const ISS_pvec_pair via{&v1, &v2};
    EXPECT_EQ(filter(&via), 0);
    ASSERT_NE(results.start, nullptr);
    EXPECT_EQ(results.start->curve, in_x_is_z);
    EXPECT_EQ(lists.result_curves, in_x_is_z);
    EXPECT_EQ(ISS__next_curve(in_x_is_z), nullptr) << "the other ellipse is dropped";
}

TEST_F(IssBetweenFilter, IsolatedStartPointAnswersFive)
{
    svec p = at(about_z, {0, 1, 0}), q = at(about_x, {0, 1, 0});
    ISS_init_stack(&stack);
    const uvbox none{null_interval, null_interval};
    // The frame is pushed here and not through filter(), which would put the two ellipses in the
    // list. This case needs a list with no curves, only the isolated point at the start (0, 1, 0).
    ISS_push_stack(&stack, &results, 0, ISS_caller_between_pvecs, nullptr, nullptr, &start, &end, nullptr, nullptr,
                   nullptr, nullptr, null_box, none, none, 1, 0, 1, 0, DS_temporary);
    lists = ISS_lists{};
    auto* pair = static_cast<ISS_svec_pair*>(DS_alloc(int(sizeof(ISS_svec_pair)), 2, nullptr));
    *pair = {&p, &q, nullptr, 0};
    lists.isolated_points = pair;
    EXPECT_EQ(ISS__between_filter(&lists, &stack), ISS_code_none);
    EXPECT_EQ(lists.isolated_points, pair);
}

// A marched quarter of the unit circle where the floor meets the ball, from
// angle 0 to a right angle, ending at a terminator: a terminator that the
// curve's own limits name stays a terminator of the between piece, whatever
// the extra points of the curve say about its ends.
class IssResultsBetweenLimits : public MarchingFrame {};

TEST_F(IssResultsBetweenLimits, TerminatorLimitsKeepTheirFlags)
{
    const double quarter = std::numbers::pi / 2;
    struct row {
        const char* name;
        bool start_limit_terminator;  // the start limit made a "T" too
        double item;                  // the angle of the one extra point
        int start_flag, end_flag;
    } rows[] = {
        {"point at the start, terminator limit at the end", false, 0.0, 1, 1},
        {"point at the end, terminator limit at the start", true, quarter, 1, 1},
        {"point at the start, no terminator limit there or at the end", false, 0.0, 1, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<double> angles;
        // Seventeen angles, with i = 16 included, so that the last chart point falls exactly on
        // the quarter, where the requested piece ends.
        for (int i = 0; i <= 16; ++i) angles.push_back(quarter * i / 16);
        INTERSECTION_s* curve = half(angles, r.end_flag == 1 && !r.start_limit_terminator ? 'T' : 'L');
        // The start limit is retyped after the curve is built, as the letter handed to half() is
        // for the end limit.
        if (r.start_limit_terminator) curve->start->type = 'T';
        node* c = n(curve);
        // The extra point carries a position but no parameter.
        cvec item{c, on_circle(r.item), NULL_DOUBLE};
        cvec* items[] = {&item};
        ISS_attach_extra(0, 1, items, c);
        ISS_lists between{};
        between.result_curves = c;
        ISS_segment piece{};
        // The curve is open, so there is one way from 0 to the quarter and a null via point is no
        // ambiguity, unlike on the full circle.
        ASSERT_EQ(ISS__between_bound(&piece, &between, c, on_circle(0), on_circle(quarter), null_vector, &stack), 0);
        ASSERT_NE(piece.start, nullptr);
        EXPECT_EQ(piece.start_at_terminator, r.start_flag);
        EXPECT_EQ(piece.end_at_terminator, r.end_flag);
    }
}

}  // namespace
