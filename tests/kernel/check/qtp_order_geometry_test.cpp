// The order of curve pieces about a common point on the plane z = 0 (normal
// +z, sign '+', tolerances 5e-9, pieces listed counterclockwise): straight
// pieces, circles tangent to a line, a single piece, and the helpers of the
// bisection as tables.
#include "kernel/check/qtp.h"

#include "kernel/base/null_values.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "tests/kernel/maths/report_capture.h"
#include "tests/kernel/check/face_pair_fixture.h"
#include "tests/kernel/geometry/face_fixture.h"

#include <cmath>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

namespace {

constexpr double tolerance = 5e-9;

class CurveOrder : public FaceFixture, protected trapped_check {
protected:
    void SetUp() override
    {
        FaceFixture::SetUp();
        QTP__init_ordering();
        at = {as_node(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, null_vector)), {0, 0, 0}, 0, 0};
    }

    // A piece on the curve from parameter t0 (the common point) to t1, '+',
    // its relation to M not yet resolved.
    QTP_order_item piece(node* curve, int type, vector from, double t0, vector to, double t1)
    {
        QTP_order_item k{};
        k.end_a = {curve, from, t0};
        k.end_b = {curve, to, t1};
        ends.push_back(std::make_unique<cvec[]>(2));
        ends.back()[0] = k.end_a;
        ends.back()[1] = k.end_b;
        k.start = &ends.back()[0];
        k.end = &ends.back()[1];
        k.sense = '+';
        k.march_step = NULL_DOUBLE;
        k.curve_type = type;
        k.radius_a = k.radius_b = k.radius_default = tolerance;
        k.earliest_parameter = NULL_DOUBLE;
        k.order_state = 2;  // unresolved until a relation to M is had
        return k;
    }

    // A straight piece of length 1 from the origin along `direction`.
    QTP_order_item straight(vector direction)
    {
        const vector d = (1.0 / length(direction)) * direction;
        return piece(as_node(GDS_create_line({0, 0, 0}, d, DS_temporary)), LINE_nt, {0, 0, 0}, 0, d, 1);
    }

    // A quarter of the circle of radius R tangent to the x axis at the
    // origin, on the +y side, leaving along +x.
    QTP_order_item tangent_circle(double radius)
    {
        node* c = as_node(GDS_create_circle({0, radius, 0}, {0, 0, 1}, radius, DS_temporary, {0, -1, 0}));
        return piece(c, CIRCLE_nt, {0, 0, 0}, 0, {radius, radius, 0}, std::numbers::pi / 2);
    }

    QTP_order_answer order(std::vector<QTP_order_item>& pieces, QTP_order_item& m)
    {
        QTP_order_answer answer{-1, -1};
        run([&] {
            answer = QTP__find_order_of_geometry(pieces.data(), static_cast<int>(pieces.size()), m, &at, tolerance, '+');
            return 0;
        });
        return answer;
    }

    svec at{};
    std::vector<std::unique_ptr<cvec[]>> ends;
};

std::pair<int, int> pair_of(QTP_order_answer a) { return {a.result, a.marker}; }

TEST_F(CurveOrder, StraightPieces)
{
    struct row {
        const char* name;
        std::vector<vector> pieces;
        vector m;
        std::pair<int, int> answer;
    } rows[] = {
        {"M between +x and +y", {{1, 0, 0}, {0, 1, 0}}, {1, 1, 0}, {0, 0}},
        {"M after +y, round to +x", {{1, 0, 0}, {0, 1, 0}}, {-1, -1, 0}, {0, 1}},
        {"M along +y", {{1, 0, 0}, {0, 1, 0}}, {0, 1, 0}, {1, 1}},
        {"M along +x", {{1, 0, 0}, {0, 1, 0}}, {1, 0, 0}, {1, 0}},
        {"a single piece, M at right angles", {{1, 0, 0}}, {0, 1, 0}, {0, 0}},
        {"a single piece, M along it", {{1, 0, 0}}, {1, 0, 0}, {1, 0}},
        {"three pieces, M between the last and the first", {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}}, {1, -1, 0}, {0, 2}},
    };
    for (const row& r : rows) {
        std::vector<QTP_order_item> pieces;
        for (vector d : r.pieces) pieces.push_back(straight(d));
        QTP_order_item m = straight(r.m);
        EXPECT_EQ(pair_of(order(pieces, m)), r.answer) << r.name << "\n" << all_formats();
    }
}

TEST_F(CurveOrder, PiecesLeavingTangentiallyAreSteppedOutUntilTheySeparate)
{
    std::vector<QTP_order_item> pieces = {straight({1, 0, 0}), tangent_circle(2), tangent_circle(1)};
    QTP_order_item m = tangent_circle(1.5);
    EXPECT_EQ(pair_of(order(pieces, m)), std::make_pair(0, 1)) << all_formats();
    EXPECT_GT(pieces[1].current.position.distance, 1e-6) << "the pieces are left stepped beyond the first radius";
}

TEST_F(CurveOrder, ASinglePieceWhoseRelationCannotBeHadIsAFailureNotAPlace)
{
    // A tolerance of 1 along the piece: it overlaps M at the first radius,
    // and at the next every point lies within the tolerance of the common
    // point, so the piece cannot be stepped.
    std::vector<QTP_order_item> pieces = {straight({1, 0, 0})};
    pieces[0].radius_default = 1;
    QTP_order_item m = straight({0, 1, 0});
    EXPECT_EQ(pair_of(order(pieces, m)), std::make_pair(5, -1)) << all_formats();
    EXPECT_EQ(pieces[0].order_state, 2) << "left as the attempts set it";
}

TEST_F(CurveOrder, AnIntersectionPieceWithATerminatorNearThePointRaisesTheSafeStep)
{
    // The x axis as the intersection of the planes z = 0 and y = 0, its
    // 'T' limit 0.002 from the common point, within the radius there.
    node* floor = at.surface;
    node* wall = as_node(GDS_create_plane({0, 0, 0}, {0, 1, 0}, DS_temporary, null_vector));
    hvec start[2] = {};
    start[0] = {{0.002, 0, 0}, {NULL_DOUBLE, NULL_DOUBLE}, {NULL_DOUBLE, NULL_DOUBLE}, {1, 0, 0}, NULL_DOUBLE};
    start[1] = start[0];
    node* axis = as_node(GDS_create_intersection(floor, wall, 'T', start, '_', nullptr, DS_temporary));
    std::vector<QTP_order_item> pieces = {
        piece(axis, INTERSECTION_nt, {0, 0, 0}, NULL_DOUBLE, {1, 0, 0}, NULL_DOUBLE)};
    pieces[0].radius_a = 0.003;
    QTP_order_item m = straight({0, 1, 0});
    // The curve has no chart: only its limits are read before the pieces
    // are stepped, and stepping along it may fail in any way.
    capture.clear();
    ERR_protect(
        [&] {
            QTP__find_order_of_geometry(pieces.data(), 1, m, &at, tolerance, '+');
            return 0;
        },
        [](const ERR_record&) { return 0; });
    bool warned = false;
    for (const captured_report& r : capture.all())
        if (r.format == "Probably fudging a second-order terminator\nSafe radius is $f\n") {
            warned = true;
            EXPECT_NEAR(r.first_real, 0.002, 1e-12) << "the safe radius is the terminator's distance";
        }
    EXPECT_TRUE(warned) << all_formats();
}

TEST_F(CurveOrder, APieceRunningAgainstItsCurveLeavesAtEndB)
{
    // M on a line from `far` to the origin (end A at `far`, end B at the
    // origin), sense '-': it leaves the point at end B. Along the piece it
    // is marched in the last resort on a flipped copy of its curve.
    const auto reversed = [&](vector far) {
        node* l = as_node(GDS_create_line(far, -1.0 * far, DS_temporary));
        QTP_order_item k = piece(l, LINE_nt, far, 0, {0, 0, 0}, 1);
        k.sense = '-';
        return k;
    };
    std::vector<QTP_order_item> pieces = {straight({0, 1, 0})};
    QTP_order_item m = reversed({-1, 0, 0});
    EXPECT_EQ(pair_of(order(pieces, m)), std::make_pair(0, 0)) << all_formats();
    QTP_order_item along = reversed({0, 1, 0});
    std::vector<QTP_order_item> fresh = {straight({0, 1, 0})};
    EXPECT_EQ(pair_of(order(fresh, along)), std::make_pair(1, 0)) << all_formats();
    EXPECT_EQ(along.current.point.curve, along.end_a.curve) << "M's states are on its own curve afterwards";
}

TEST_F(CurveOrder, APieceEndsWithinHalfTheSessionPrecisionOfItsFarEnd)
{
    // M is a straight piece along +y of the given length. Its far end counts
    // as reached once its point lies within half the session linear
    // precision (plus its radius there) of that end, whatever the thread's
    // own precision; the pieces are never stepped beyond 1e-4 here.
    struct row {
        double session;
        double length;
        bool ended;
    } rows[] = {
        {1e-8, 0.01, false},
        {0.1, 0.01, true},
        {0.1, 0.2, false},
        {0.5, 0.2, true},
    };
    const double kept = RES_session_linear();
    struct restore {
        double value;
        ~restore() { RES_set_session_precision(value); }
    } restored{kept};
    for (const row& r : rows) {
        RES_set_session_precision(r.session);
        std::vector<QTP_order_item> pieces = {straight({1, 0, 0}), straight({-1, 0, 0})};
        node* line = as_node(GDS_create_line({0, 0, 0}, {0, 1, 0}, DS_temporary));
        QTP_order_item m = piece(line, LINE_nt, {0, 0, 0}, 0, {0, r.length, 0}, r.length);
        order(pieces, m);
        EXPECT_EQ(m.current.ended != 0, r.ended) << "session " << r.session << ", length " << r.length << "\n"
                                                 << all_formats();
    }
}

TEST_F(CurveOrder, TheLastResortAnswersAtOnceForPiecesAlreadyCoincident)
{
    QTP_order_item i = straight({1, 0, 0}), j = straight({0, 1, 0}), m = straight({1, 1, 0});
    const QTP_order_params params{};
    const int states[][3] = {{1, 1, 4}, {1, 0, 2}, {0, 1, 3}};
    for (const auto& row : states) {
        i.order_state = row[0];
        j.order_state = row[1];
        EXPECT_EQ(QTP__relation_to_pair_M(i, j, m, params), row[2]) << row[0] << ", " << row[1];
    }
}

TEST_F(CurveOrder, TheSpareWorkArraysGrowAndShrinkBack)
{
    QTP_order_work work;
    QTP__order_work_enlarge(work, 25);
    EXPECT_EQ(work.capacity, 25);
    EXPECT_EQ(work.count, 0);
    EXPECT_EQ(work.b[24], 4);
    EXPECT_EQ(work.d[0], NULL_DOUBLE);
    QTP__order_work_shrink(work);
    EXPECT_EQ(work.a, work.inner_a);
    EXPECT_EQ(work.capacity, 10);
}

TEST_F(CurveOrder, HelperTables)
{
    EXPECT_EQ(QTP__merge_pairs({0, 1}, {3, 4}, {0, 4}, 4).first, 3);
    EXPECT_EQ(QTP__merge_pairs({0, 1}, {3, 4}, {0, 4}, 4).last, 5) << "wraps round the list";
    EXPECT_EQ(QTP__merge_pairs({0, 2}, {2, 4}, {0, 4}, 4).first, 0);
    EXPECT_EQ(QTP__merge_pairs({0, 2}, {2, 4}, {0, 4}, 4).last, 4);

    const QTP_order_position at_one{0, 0, 0, 0, 1.0, 1};
    EXPECT_DOUBLE_EQ(QTP__ccw_angle(at_one, at_one), 2 * std::numbers::pi) << "equal angles";
    const QTP_order_position at_zero{0, 0, 0, 0, 0.0, 1};
    const QTP_order_position near_minus_pi{0, 0, 0, 0, 2 * std::numbers::pi - std::numbers::pi + 1e-13, 1};
    EXPECT_DOUBLE_EQ(QTP__signed_angle(near_minus_pi, at_zero), std::numbers::pi)
        << "within the angular precision of -pi is +pi";
    EXPECT_NEAR(QTP__ccw_angle(at_zero, at_one), 1.0, 1e-15);
    EXPECT_NEAR(QTP__ccw_angle(at_one, at_zero), 2 * std::numbers::pi - 1.0, 1e-15);

    const int table[3][3] = {{-1, 3, 7}, {2, 4, 7}, {6, 6, 8}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (i != 0 || j != 0) {
                EXPECT_EQ(QTP__combine_relations(i, j), table[i][j]) << "row " << i << " col " << j;
            }
    EXPECT_NEAR(QTP__order_growth(), 1.317169373045755, 1e-15);
}

TEST_F(CurveOrder, TwoPositionsAreSeparatedOnlyWhenTheirGapExceedsTheHalfWidthsByMoreThanThePrecision)
{
    // Positions one unit out, apart by `gap` beyond the sum of their
    // half-widths: a gap of exactly the angular precision still overlaps.
    const double a = RES_angular();
    QTP_order_params params{};
    params.r0 = 1e-6;
    params.r = params.r0;
    const struct {
        double half_widths;
        double gap;
        int overlap;
        const char* what;
    } cases[] = {
        {0.0, a, 2, "a gap of exactly the precision"},
        {0.0, 3 * a, 0, "a gap above the precision"},
        {0.0, 0.5 * a, 2, "a gap below the precision"},
        {0.25, 0.25, 0, "half-widths well inside the angle between"},
        {0.25, -0.1, 2, "half-widths reaching over each other"},
    };
    for (const auto& c : cases) {
        const QTP_order_position p{c.half_widths, tolerance, 0, 1, 0.0, 1.0};
        const QTP_order_position q{c.half_widths, tolerance, 0, 1, 2 * c.half_widths + c.gap, 1.0};
        EXPECT_EQ(QTP__positions_overlap(p, q, params), c.overlap) << c.what;
    }
    const QTP_order_position near_point{0.0, tolerance, 0, 1, 0.0, 0.4e-6};
    const QTP_order_position far_off{0.0, tolerance, 0, 1, 1.0, 1.0};
    EXPECT_EQ(QTP__positions_overlap(near_point, far_off, params), 2) << "within r0/2 of the point: undecided";
}

}  // namespace
