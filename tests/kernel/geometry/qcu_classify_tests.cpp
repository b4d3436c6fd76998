// Curve classes, parameter spaces and scales, representative points, and
// the segment-tree walks of composite curves.
#include "tests/kernel/geometry/intersection_fixture.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace {

// Checks what the curve enquiries report for lines, circles, ellipses, B-curves and intersection
// curves, and then how trees of Bezier segments are walked. The curve tests build small temporary
// curves with known geometry and compare class codes, parameter ranges, scales and points with
// values worked out by hand. The tree tests join leaves by split parameters and pass a callback
// with a void pointer to its log. The callback's answer steers the walk: 1 carries on, while 0 or
// 2 ends it and becomes the result.
class Classification : public IntersectionCurves {
protected:
    // A cubic B-curve of two spans over [0, 2] through control points on a
    // square's sides, open, closed only, or closed and periodic.
    node* b_curve(bool closed, bool periodic)
    {
        // The last control point repeats the first, which closes the curve; the open set below
        // ends at (-1, 2, 0) instead.
        const double v[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0};
        const double open_v[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, -1, 2, 0};
        const double knots[] = {0, 1, 2};
        // The multiplicities add up to 9, which is 5 vertices + degree 3 + 1. Four-fold end knots
        // make the curve start and end on its outer control points.
        const int mults[] = {4, 1, 4};
        return reinterpret_cast<node*>(GDS_create_b_curve(3, 3, 5, closed ? v : open_v, 3, knots, mults, periodic,
                                                          closed, false, DS_temporary));
    }
    node* line() { return reinterpret_cast<node*>(GDS_create_line({1, 2, 3}, {0, 0, 1}, DS_temporary)); }
    node* circle()
    {
        return reinterpret_cast<node*>(GDS_create_circle({0, 0, 0}, {0, 0, 1}, 2.0, DS_temporary, {1, 0, 0}));
    }
    node* ellipse()
    {
        return reinterpret_cast<node*>(GDS_create_ellipse({0, 0, 0}, {0, 0, 1}, 3.0, {1, 0, 0}, 1.0, DS_temporary));
    }
};

TEST_F(Classification, CurveClassesAndParameterSpaces)
{
    const double two_pi = 2 * std::numbers::pi;
    // The terminator sits where the nine-hvec chart ends after a full turn, so the first branch
    // closes at a terminator, while the loop below closes without one.
    const hvec terminator = at_angle(0.0);
    INTERSECTION_s* closed_branch = curve(even_angles(9, two_pi / 8), 'T', 'L', 0.0, terminator);
    INTERSECTION_s* loop = curve(even_angles(9, two_pi / 8), 'L', 'L');
    INTERSECTION_s* arc = curve(even_angles(4, 0.1), 'L', 'L');
    struct class_case {
        const char* name;
        node* curve;
        int curve_class;
        int start, end;
        double low, high;
    };
    // Closing is not enough to be periodic: the B-curve without the periodic flag and the branch
    // that closes at a terminator both get class 3, against class 0 for their periodic
    // counterparts.
    const class_case cases[] = {
        {"line: unbounded, null interval", line(), 1, 3, 3, NULL_DOUBLE, NULL_DOUBLE},
        {"circle: periodic over 0 to 2 pi", circle(), 0, 0, 0, 0.0, two_pi},
        {"ellipse: periodic", ellipse(), 0, 0, 0, 0.0, two_pi},
        {"B-curve closed and periodic", b_curve(true, true), 0, 0, 0, 0.0, 2.0},
        {"B-curve closed only", b_curve(true, false), 3, 1, 1, 0.0, 2.0},
        {"B-curve open", b_curve(false, false), 2, 1, 1, 0.0, 2.0},
        {"intersection closing at a terminator", reinterpret_cast<node*>(closed_branch), 3, 1, 2, NULL_DOUBLE,
         NULL_DOUBLE},
        {"intersection closing without a terminator", reinterpret_cast<node*>(loop), 0, 2, 2, NULL_DOUBLE,
         NULL_DOUBLE},
        {"intersection arc", reinterpret_cast<node*>(arc), 2, 2, 2, 0.0, 3 * chord(0.1)},
    };
    for (const class_case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(QCU_classify_curve(k.curve), k.curve_class);
        QCU_p_space_class space{};
        QCU_classify_p_space(&space, k.curve);
        EXPECT_EQ(space.start, k.start);
        EXPECT_EQ(space.end, k.end);
        // A null low end has two meanings in the table. For the line it is the expected value and
        // is compared; for an intersection curve it means that the range is left unchecked.
        if (k.low != NULL_DOUBLE || DS_node_type(k.curve) != INTERSECTION_nt) {
            EXPECT_NEAR(space.range.low, k.low, 1e-12);
            EXPECT_NEAR(space.range.high, k.high, 1e-12);
        }
    }
    // A limit that holds no hvec (a damaged file) leaves the class unknown
    // rather than reading past the limit.
    for (bool at_start : {true, false}) {
        INTERSECTION_s* damaged = curve(even_angles(4, 0.1), 'L', 'L');
        // The limit is allocated with room for no hvecs, and each end is damaged in turn on a new
        // curve.
        auto* empty = reinterpret_cast<LIMIT_s*>(DS_alloc_node(LIMIT_nt, 0, DS_temporary, nullptr));
        empty->type = 'L';
        (at_start ? damaged->start : damaged->end) = empty;
        EXPECT_EQ(QCU_classify_curve(reinterpret_cast<node*>(damaged)), QCU_unrecognised) << at_start;
    }
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, line());
    EXPECT_TRUE(space.closed_form);
    QCU_classify_p_space(&space, b_curve(false, false));
    EXPECT_FALSE(space.closed_form);
}

TEST_F(Classification, ParameterScales)
{
    // The expected scales are the speeds of the parameterisation: 1 along a line, the radius on a
    // circle, and the larger radius on an ellipse, where the speed varies between 1 and 3.
    EXPECT_EQ(QCU_parameter_scale(line()), 1.0);
    EXPECT_EQ(QCU_parameter_scale(circle()), 2.0);
    EXPECT_EQ(QCU_parameter_scale(ellipse()), 3.0);
    EXPECT_EQ(QCU_parameter_scale(reinterpret_cast<node*>(curve(even_angles(3, 0.1)))), 1.0);
    EXPECT_GT(QCU_parameter_scale(b_curve(false, false)), 0.0);
    ERR_record before{};
    // The sequence number of the last error is taken before and after the call, so a report raised
    // in between would show as a change even though the call returns normally.
    ERR_last_error(&before);
    auto* offset = GDS_create_offset_curve(plane, circle(), 0.1, DS_temporary);
    EXPECT_EQ(QCU_parameter_scale(reinterpret_cast<node*>(offset)), NULL_DOUBLE);
    ERR_record after{};
    ERR_last_error(&after);
    EXPECT_EQ(after.sequence, before.sequence) << "an offset curve's scale is null without a report";
}

TEST_F(Classification, RepresentativePointsLieOnTheirCurves)
{
    INTERSECTION_s* arc = curve(even_angles(5, 0.1));
    for (node* c : {line(), circle(), ellipse(), b_curve(false, false), reinterpret_cast<node*>(arc)}) {
        SCOPED_TRACE(DS_node_type(c));
        cvec any{};
        QCU_any_cvec(&any, c);
        // The null test comes first because the parameter is used below to evaluate the curve.
        ASSERT_NE(any.t, NULL_DOUBLE);
        if (DS_node_type(c) == INTERSECTION_nt) {
            // An intersection curve answers with its middle chart hvec, index 2 of 5, so its point
            // and parameter are compared with the chart rather than evaluated.
            EXPECT_NEAR(length(any.pvec), R, 1e-12);
            EXPECT_NEAR(any.t, 2 * chord(0.1), 1e-12);
            continue;
        }
        cvec at{};
        // Evaluating at the returned parameter shows that the point and the parameter belong
        // together.
        ASSERT_EQ(QCU_cvec_at_parm(&at, nullptr, 0, any.t, c), 0);
        EXPECT_NEAR(length(at.pvec - any.pvec), 0, 1e-12);
    }
}

TEST_F(Classification, AClosedCirclePieceSpansAWholePeriod)
{
    node* c = circle();
    cvec start{}, end{};
    // Both ends are at parameter 1, which could be read as an empty piece; on a closed curve it
    // has to mean the full turn.
    QCU_cvec_at_parm(&start, nullptr, 0, 1.0, c);
    QCU_cvec_at_parm(&end, nullptr, 0, 1.0, c);
    const interval range = QCU_parameterise_b_curve(&start, &end);
    EXPECT_EQ(range.high - range.low, 2 * std::numbers::pi);
}

TEST_F(Classification, ShortCurvesAtTheSmallestTolerancesAskTheEqualBoundsCheck)
{
    node* l = line();
    cvec start{}, end{};
    QCU_cvec_at_parm(&start, nullptr, 0, 0.0, l);
    QCU_cvec_at_parm(&end, nullptr, 0, 1e-3, l);
    // The resolution is read back after the call, since the short-curve test may change it while
    // it works.
    const double before = RES_linear();
    // Null is passed for all three tolerances, and the call must finish without a not-available
    // error.
    ASSERT_FALSE(not_available([&] { QCU_short_curve(&start, &end, NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, nullptr, nullptr, false); }));
    EXPECT_EQ(RES_linear(), before);
}

TEST_F(Classification, ShortCurveRestoresTheLinearResolutionWhenUnwound)
{
    node* l = line();
    cvec start{}, end{};
    QCU_cvec_at_parm(&start, nullptr, 0, 0.0, l);
    QCU_cvec_at_parm(&end, nullptr, 0, 1e-3, l);
    // Whether the call below returns or unwinds does not matter here; the resolution must be the
    // same afterwards in both cases.
    const double before = RES_linear();
    (void)not_available([&] { QCU_short_curve(&start, &end, 1e-4, 1e-4, 1e-4, nullptr, nullptr, false); });
    EXPECT_EQ(RES_linear(), before) << "the widened resolution is put back on every exit";
}

// ---------------------------------------------------------------------------
// Segment trees

class SegmentTrees : public GeometryEnquiry {
protected:
    // A leaf of a linear (order 2) 3-D segment from (a, 0, 0) to (b, 0, 0).
    node* leaf(double a, double b)
    {
        const double v[] = {a, 0, 0, b, 0, 0};
        return reinterpret_cast<node*>(GDS_create_basic_segment(3, 2, v, DS_temporary));
    }
    node* split(node* first, node* last, double at)
    {
        // The split value is in the parameters of the whole tree, not a fraction of the node's own
        // range.
        return reinterpret_cast<node*>(GDS_create_super_segment(first, last, at, DS_temporary));
    }
};

// The walk stops when the number of visits equals stop_after; the default of -1 cannot match a
// count, so the log then answers 1 throughout.
struct visit_log {
    std::vector<double> lows, highs;
    int stop_after = -1;
    int answer_at_stop = 0;
};

int log_leaf(node*, double low, double high, int a, int b, void* data)
{
    auto* log = static_cast<visit_log*>(data);
    // The order and dimension given to the walk must reach the callback unchanged.
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 3);
    log->lows.push_back(low);
    log->highs.push_back(high);
    if (static_cast<int>(log->lows.size()) == log->stop_after) return log->answer_at_stop;
    return 1;
}

TEST_F(SegmentTrees, WalksVisitLeavesInParameterOrderWithTheirRanges)
{
    // The inner node covers 0.5 to 1 and splits at 0.75, so the leaves cover 0 to 0.5, 0.5 to 0.75
    // and 0.75 to 1.
    node* tree = split(leaf(0, 1), split(leaf(1, 2), leaf(2, 3), 0.75), 0.5);
    {
        visit_log log;
        EXPECT_EQ(QCU_all_basic_segs_do(tree, 2, 3, 0.0, 1.0, log_leaf, &log), 1);
        EXPECT_EQ(log.lows, (std::vector<double>{0.0, 0.5, 0.75}));
        EXPECT_EQ(log.highs, (std::vector<double>{0.5, 0.75, 1.0}));
    }
    for (int answer : {0, 2}) {
        SCOPED_TRACE(answer);
        visit_log log;
        // Stopping at the second of three leaves tells an early end from a completed walk.
        log.stop_after = 2;
        log.answer_at_stop = answer;
        EXPECT_EQ(QCU_all_basic_segs_do(tree, 2, 3, 0.0, 1.0, log_leaf, &log), answer);
        EXPECT_EQ(log.lows.size(), 2u) << "the walk stops at the leaf that answered";
    }
    {
        visit_log log;
        EXPECT_EQ(QCU_all_segs_do(tree, 2, 3, 0.0, 1.0, log_leaf, &log), 1);
        // This walk also visits the joining nodes: the root and the first leaf both start at 0,
        // and the inner node and its first leaf both start at 0.5.
        EXPECT_EQ(log.lows, (std::vector<double>{0.0, 0.0, 0.5, 0.5, 0.75})) << "parents before children";
    }
    vector p{};
    EXPECT_EQ(*QCU_segment_tree_start_point(&p, tree, 3), (vector{0, 0, 0}));
    // The end point needs the order, 2, as well as the dimension, because the last vertex is found
    // by counting; the start point is simply the first vertex.
    EXPECT_EQ(*QCU_segment_tree_end_point(&p, tree, 3, 2), (vector{3, 0, 0}));
}

TEST_F(SegmentTrees, HomogeneousEndPointsAreDividedByTheirWeights)
{
    // The fourth number of each vertex is its weight: (2, 4, 6) / 2 gives (1, 2, 3) and (3, 3, 3)
    // / 3 gives (1, 1, 1).
    const double v[] = {2, 4, 6, 2, 3, 3, 3, 3};
    node* single = reinterpret_cast<node*>(GDS_create_basic_segment(4, 2, v, DS_temporary));
    vector p{};
    EXPECT_EQ(*QCU_segment_tree_start_point(&p, single, 4), (vector{1, 2, 3}));
    EXPECT_EQ(*QCU_segment_tree_end_point(&p, single, 4, 2), (vector{1, 1, 1}));
}

TEST_F(SegmentTrees, ABadCallbackAnswerIsReportedAndEndsTheWalk)
{
    node* tree = split(leaf(0, 1), leaf(1, 2), 0.5);
    visit_log log;
    log.stop_after = 1;
    // 7 is not one of the answers 0, 1 or 2, so the walk returns 0 and records an error under its
    // own name instead of passing the 7 back.
    log.answer_at_stop = 7;
    EXPECT_EQ(QCU_all_basic_segs_do(tree, 2, 3, 0.0, 1.0, log_leaf, &log), 0);
    ERR_record r{};
    ERR_last_error(&r);
    EXPECT_STREQ(r.routine, "QCU_all_basic_segs_do");
}

TEST_F(SegmentTrees, ALoopingTreeEndsInAFailureNotAnEndlessWalk)
{
    auto* loop = reinterpret_cast<SUPER_SEGMENT_s*>(split(nullptr, nullptr, 0.5));
    // The node becomes both of its own children, so a descent on either side would not reach a
    // leaf.
    loop->first = loop->last = reinterpret_cast<node*>(loop);
    visit_log log;
    // The walk's answers are not negative, so true can come only from the handler, and only for an
    // error of the exception class.
    const bool unwound = ERR_protect(
        [&] { return QCU_all_basic_segs_do(reinterpret_cast<node*>(loop), 2, 3, 0.0, 1.0, log_leaf, &log) < 0; },
        [](const ERR_record& r) { return r.error_class == ERR_exception; });
    EXPECT_TRUE(unwound);
    vector p{};
    EXPECT_TRUE(ERR_protect([&] { return QCU_segment_tree_start_point(&p, reinterpret_cast<node*>(loop), 3) == nullptr; },
                            [](const ERR_record&) { return true; }));
}

int count_piece(const double* points, int order, int dimension, void* data)
{
    EXPECT_EQ(order, 2);
    EXPECT_EQ(dimension, 3);
    // The x of the first vertex is enough to tell which leaf a piece came from and where it was
    // cut.
    static_cast<std::vector<double>*>(data)->push_back(points[0]);
    return 1;
}

TEST_F(SegmentTrees, RangeWalkVisitsOnlyTheLeavesItOverlaps)
{
    // The tree runs straight from x = 0 to x = 2 over parameters 0 to 1, so x is twice the
    // parameter.
    node* tree = split(leaf(0, 1), leaf(1, 2), 0.5);
    std::vector<double> firsts;
    // A range beyond both ends takes every leaf whole.
    EXPECT_EQ(QCU_all_bsegs_in_range_do(tree, 2, 3, -1.0, 2.0, 0.0, 1.0, count_piece, &firsts), 1);
    EXPECT_EQ(firsts, (std::vector<double>{0.0, 1.0}));
    // A range inside the second leaf visits it alone, cut to the range.
    firsts.clear();
    ASSERT_FALSE(not_available([&] { QCU_all_bsegs_in_range_do(tree, 2, 3, 0.6, 0.9, 0.0, 1.0, count_piece, &firsts); }));
    ASSERT_EQ(firsts.size(), 1u);
    // The piece begins at parameter 0.6, where x is 1.2; an uncut second leaf would have given 1.
    EXPECT_NEAR(firsts[0], 1.2, 1e-12);
}

}  // namespace
