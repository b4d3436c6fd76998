// Regional boxes and derivative bounds of curves: enclosures of dense
// samples over a table of pieces, the closed-form cases, the interval
// normalisation, the whole-curve caches and the region's piece.
#include "kernel/maths/mat.h"
#include "tests/kernel/geometry/bounded_curve_samples.h"

namespace {

// Checks the boxes, speed intervals and tangent cones that the QCU functions give for a curve over
// a parameter interval. Sampled points and derivatives must lie inside the bounds, while lines,
// conics and bare nodes are held to known values. Results for a whole B-curve are kept in the
// curve's data, and a piece cut out for a part of it can be kept in a QCU_region, so some tests
// repeat a call on the same curve or region to see what is reused. Block counts taken before and
// after a call show whether a temporary piece was left behind.
int temporary_blocks()
{
    DS_statistics_t s;
    DS_statistics(&s);
    return s.temporary_blocks;
}

bool in_cone(const direction_cone& cone, vector d, double slack = 1e-9)
{
    const double length = std::sqrt(dot(d, d));
    // A vanishing vector has no direction to test, and dividing by its length would spoil the
    // comparison, so it counts as inside.
    if (length < 1e-12) return true;
    // A cosine of -1 is the cone of all directions. It is accepted before the axis is used, so the
    // axis need not mean anything then.
    return cone.cosine <= -1.0 || dot((1.0 / length) * d, cone.axis) >= cone.cosine - slack;
}

}  // namespace

TEST_F(Evaluation, RegionalBoxesHoldTheirPieces)
{
    for (const pieces::piece& p : pieces::table()) {
        box b = null_box;
        ASSERT_EQ(QCU_reg_box(&b, p.curve, p.t0, p.t1, true, nullptr), 0) << p.name;
        for (const auto& [point, derivative] : pieces::samples(p.curve, p.t0, p.t1))
            EXPECT_TRUE(pieces::holds(b, point)) << p.name << ": (" << point.x << ", " << point.y << ", " << point.z
                                                 << ") lies outside";
    }
}

TEST_F(Evaluation, RegionalBoxOfConicsIsTheRectangleOfTheArc)
{
    // A circle in the plane z = 3 about (1, -1, 3): the quarter [0, pi/2]
    // spans the square between the centre and centre + U + V.
    CIRCLE_s* c = GDS_create_circle({1, -1, 3}, {0, 0, 1}, 2.0, DS_temporary, {1, 0, 0});
    box b = null_box;
    ASSERT_EQ(QCU_reg_box(&b, reinterpret_cast<node*>(c), 0.0, pi / 2, false, nullptr), 0);
    EXPECT_NEAR(b.x.low, 1.0, 1e-12);
    EXPECT_NEAR(b.x.high, 3.0, 1e-12);
    EXPECT_NEAR(b.y.low, -1.0, 1e-12);
    EXPECT_NEAR(b.y.high, 1.0, 1e-12);
    EXPECT_EQ(b.z.low, 3.0);
    EXPECT_EQ(b.z.high, 3.0);

    // Both ends of this arc have y = -1 + 2 sin(pi/4), about 0.414, so a box built from the end
    // points alone would miss the top of the circle at y = 1.
    ASSERT_EQ(QCU_reg_box(&b, reinterpret_cast<node*>(c), pi / 4, 3 * pi / 4, false, nullptr), 0);
    EXPECT_NEAR(b.y.high, 1.0, 1e-12) << "the arc passes pi/2, where the sine is 1";
    EXPECT_NEAR(b.y.low, -1.0 + 2.0 * std::sin(pi / 4), 1e-12);

    ASSERT_EQ(QCU_reg_box(&b, reinterpret_cast<node*>(c), NULL_DOUBLE, NULL_DOUBLE, false, nullptr), 0);
    EXPECT_NEAR(b.x.low, -1.0, 1e-12) << "a null t0 boxes the whole circle";

    // A line has no finite extent of its own, so the null interval that gives a circle its full
    // box gives a line the limits of the model space.
    LINE_s* l = pieces::line();
    ASSERT_EQ(QCU_reg_box(&b, reinterpret_cast<node*>(l), NULL_DOUBLE, NULL_DOUBLE, false, nullptr), 0);
    EXPECT_EQ(b.x.high, RES_size_box().x.high) << "a null t0 on a line gives the size box";
}

TEST_F(Evaluation, SineAndCosineIntervals)
{
    struct row {
        const char* name;
        double a, b;
        interval sine, cosine;
    };
    // An extreme inside the interval counts as well as the ends: from pi to 2 pi the sine is 0 at
    // both ends but reaches -1 between them. The last two rows are longer than two_pi, so both
    // functions take their full range. Doubles near 1e15 are 0.125 apart, so adding 7.0 there is
    // exact.
    const row rows[] = {
        {"quarter turn", 0.0, pi / 2, {0, 1}, {0, 1}},
        {"given high to low", pi / 2, 0.0, {0, 1}, {0, 1}},
        {"about pi/2", pi / 4, 3 * pi / 4, {std::sin(pi / 4), 1}, {std::cos(3 * pi / 4), std::cos(pi / 4)}},
        {"half turn from pi", pi, 2 * pi, {-1, 0}, {-1, 1}},
        {"past a turn", -0.5, 7.0, {-1, 1}, {-1, 1}},
        // Floors of parameters this large do not fit an integer.
        {"far out", 1e15, 1e15 + 7.0, {-1, 1}, {-1, 1}},
    };
    for (const row& r : rows) {
        interval s{}, k{};
        QCU__sine_interval(&s, r.a, r.b);
        QCU__cosine_interval(&k, r.a, r.b);
        EXPECT_NEAR(s.low, r.sine.low, 1e-12) << r.name;
        EXPECT_NEAR(s.high, r.sine.high, 1e-12) << r.name;
        EXPECT_NEAR(k.low, r.cosine.low, 1e-12) << r.name;
        EXPECT_NEAR(k.high, r.cosine.high, 1e-12) << r.name;
    }
}

TEST_F(Evaluation, BCurveIntervalNormalisation)
{
    B_CURVE_s* open = pieces::open_cubic();
    B_CURVE_s* periodic = pieces::periodic_cubic();  // range [3, 9], period 6
    // The classes place the start and the end against the curve's range: -1 before it, 0 within
    // it, 1 beyond it. The expected interval is what the call must leave in its in-out argument.
    struct row {
        const char* name;
        B_CURVE_s* curve;
        interval in, out;
        int start_class, end_class;
        char inside;
    };
    const double eps = RES_angular();
    // Periodic intervals move by whole periods of 6, so [16, 17] drops by 12 to [4, 5]. One that
    // is a full period long, such as [4, 10], becomes the range itself. A start at 9 counts as the
    // start of the next period and goes to 3. [8, 10] begins inside and ends beyond 9, so no shift
    // can fit it and it is left alone with end class 1.
    const row rows[] = {
        {"null is the whole range", open, null_interval, {0, 5}, 0, 0, 1},
        {"ends within eps snap to the range", open, {eps / 2, 5 - eps / 2}, {0, 5}, 0, 0, 1},
        {"before the start", open, {-1, 2}, {-1, 2}, -1, 0, 0},
        {"wholly beyond the end", open, {6, 7}, {6, 7}, 1, 1, 0},
        {"a period covers the range", periodic, {4, 10}, {3, 9}, 0, 0, 1},
        {"moved down by periods", periodic, {16, 17}, {4, 5}, 0, 0, 1},
        {"moved up by periods", periodic, {-2, -1}, {4, 5}, 0, 0, 1},
        {"starting at the range end", periodic, {9, 10}, {3, 4}, 0, 0, 1},
        {"running over the end", periodic, {8, 10}, {8, 10}, 0, 1, 0},
    };
    for (const row& r : rows) {
        interval range = r.in;
        // 7 is not a class, so a class that the call failed to write would show up.
        int sc = 7, ec = 7;
        EXPECT_EQ(QCU__normalise_b_curve_interval(&sc, &ec, &range, r.curve->nurbs), r.inside) << r.name;
        EXPECT_NEAR(range.low, r.out.low, 1e-12) << r.name;
        EXPECT_NEAR(range.high, r.out.high, 1e-12) << r.name;
        EXPECT_EQ(sc, r.start_class) << r.name;
        EXPECT_EQ(ec, r.end_class) << r.name;
    }
}

TEST_F(Evaluation, BCurveRegionalBoxEdgeCases)
{
    node* b = reinterpret_cast<node*>(pieces::open_cubic());
    box whole = null_box, same = null_box, reversed = null_box;
    ASSERT_EQ(QCU_reg_box(&whole, b, NULL_DOUBLE, NULL_DOUBLE, true, nullptr), 0);
    // Half the angular resolution snaps to 0, which turns the interval into the full [0, 5]. The
    // memcmp then asks for identical bits, not merely close values.
    ASSERT_EQ(QCU_reg_box(&same, b, RES_angular() / 2, 5.0, true, nullptr), 0);
    EXPECT_EQ(std::memcmp(&whole, &same, sizeof(box)), 0) << "the range within eps boxes like the whole curve";

    EXPECT_EQ(QCU_reg_box(&reversed, b, 3.0, 2.0, true, nullptr), 2);
    EXPECT_EQ(reversed.x.low, NULL_DOUBLE) << "a reversed interval gives a null box";

    // An interval leaving the range keeps the extrapolated end points.
    box outside = null_box;
    ASSERT_EQ(QCU_reg_box(&outside, b, -1.0, 2.0, true, nullptr), 0);
    cvec at{};
    // Parameter -1 lies outside [0, 5], so other non-zero codes are tolerated and 4 alone is ruled
    // out before the point is used.
    ASSERT_NE(QCU_cvec_at_parm(&at, nullptr, 0, -1.0, b), 4);
    EXPECT_TRUE(pieces::holds(outside, at.pvec));
    box beyond = null_box;
    ASSERT_EQ(QCU_reg_box(&beyond, b, 6.0, 7.0, true, nullptr), 0);
    ASSERT_NE(QCU_cvec_at_parm(&at, nullptr, 0, 7.0, b), 4);
    EXPECT_TRUE(pieces::holds(beyond, at.pvec));

    box point = null_box;
    // A zero-length interval is valid, unlike the reversed one above, and its box shrinks to a
    // single position.
    ASSERT_EQ(QCU_reg_box(&point, b, 2.5, 2.5, true, nullptr), 0);
    EXPECT_EQ(point.x.low, point.x.high) << "an interval within eps is the point";
}

TEST_F(Evaluation, WholeCurveCachesAreWrittenOnce)
{
    B_CURVE_s* b = pieces::open_cubic();
    node* curve = reinterpret_cast<node*>(b);
    box first = null_box, second = null_box;
    ASSERT_EQ(QCU_reg_box(&first, curve, NULL_DOUBLE, NULL_DOUBLE, true, nullptr), 0);
    EXPECT_EQ(b->data->bx.x.high, first.x.high);
    // Moving a vertex coordinate far away after the first call would shift a recomputed box. The
    // unchanged low end shows that the second call read the stored one, so an edit to the vertices
    // does not refresh it.
    b->nurbs->bspline_vertices->vertices[0] = -100.0;
    ASSERT_EQ(QCU_reg_box(&second, curve, NULL_DOUBLE, NULL_DOUBLE, true, nullptr), 0);
    EXPECT_EQ(second.x.low, first.x.low) << "the box is cached";

    // A new curve is needed, as the vertices of the first have been changed.
    B_CURVE_s* c = pieces::open_cubic();
    direction_cone cone = null_direction_cone;
    ASSERT_EQ(QCU_reg_derivative_bound(nullptr, &cone, reinterpret_cast<node*>(c), 1, NULL_DOUBLE, NULL_DOUBLE, true,
                                       nullptr),
              0);
    EXPECT_FALSE(vector_is_null(cone.axis)) << "the first call gives the computed axis";
    // Despite its name, the field holds the cosine of the half-angle. The axis has no place in the
    // cache, so a caller that needs it cannot rely on a repeated whole-curve call.
    EXPECT_EQ(c->data->tangent_half_angle, cone.cosine);
    direction_cone again = null_direction_cone;
    ASSERT_EQ(QCU_reg_derivative_bound(nullptr, &again, reinterpret_cast<node*>(c), 1, NULL_DOUBLE, NULL_DOUBLE, true,
                                       nullptr),
              0);
    EXPECT_TRUE(vector_is_null(again.axis)) << "later calls give the cached cosine alone";
    EXPECT_EQ(again.cosine, cone.cosine);
}

TEST_F(Evaluation, LocalRegionPieceIsFreedWhenExtractionUnwinds)
{
    node* b = reinterpret_cast<node*>(pieces::open_cubic());
    // Counted after the curve is built, so that the curve's own blocks are not taken for a
    // leftover piece.
    const int before = temporary_blocks();
    box out = null_box;
    // [1, 2] is a true part of the curve's [0, 5]. With no region passed in, nobody outside the
    // call could free a piece, so the block count must be back where it was on return.
    const std::string raised = raised_by([&] { QCU_reg_box(&out, b, 1.0, 2.0, false, nullptr); });
    EXPECT_EQ(raised, "");
    EXPECT_EQ(temporary_blocks(), before);

    // With a region, the piece outlives the call and is found again by the next one. The equal
    // pointers show that no second extraction took place.
    QCU_region* region = QCU_new_region();
    ASSERT_EQ(QCU_reg_box(&out, b, 1.0, 2.0, false, region), 0);
    NURBS_CURVE_s* piece = region->piece;
    ASSERT_EQ(QCU_reg_box(&out, b, 1.0, 2.0, false, region), 0);
    EXPECT_EQ(region->piece, piece) << "one region, one interval: extracted once";
    // The region belongs to the caller, and it must not be deleted before the last use of its
    // piece.
    QCU_delete_region(region);
}

TEST_F(Evaluation, DerivativeBoundsHoldTheirPieces)
{
    for (const pieces::piece& p : pieces::table()) {
        // Rational pieces take part in the box test above but not in this one.
        if (p.rational) continue;
        interval magnitude = null_interval;
        direction_cone cone = null_direction_cone;
        ASSERT_EQ(QCU_reg_derivative_bound(&magnitude, &cone, p.curve, 1, p.t0, p.t1, true, nullptr), 0) << p.name;
        for (const auto& [point, derivative] : pieces::samples(p.curve, p.t0, p.t1)) {
            const double speed = std::sqrt(dot(derivative, derivative));
            EXPECT_GE(speed, magnitude.low - 1e-9) << p.name;
            EXPECT_LE(speed, magnitude.high + 1e-9) << p.name;
            EXPECT_TRUE(in_cone(cone, derivative)) << p.name << ": a tangent lies outside the cone";
        }
        direction_cone alone = null_direction_cone;
        // Asking for the cone alone must give exactly the cosine of the combined call, so the two
        // entry points cannot drift apart.
        ASSERT_EQ(QCU_reg_tangent_cone(&alone, p.curve, 1, p.t0, p.t1, true, nullptr), 0) << p.name;
        EXPECT_EQ(alone.cosine, cone.cosine) << p.name;
    }
}

TEST_F(Evaluation, DerivativeBoundClosedForms)
{
    CIRCLE_s* c = GDS_create_circle({0, 0, 0}, {0, 0, 1}, 2.0, DS_temporary, {1, 0, 0});
    interval magnitude{};
    direction_cone cone{};
    // The speed is the radius, 2, throughout. Over the half turn the tangent swings from +y
    // through -x to -y, so the axis is the middle tangent -x and the half-angle is pi/2.
    ASSERT_EQ(QCU_reg_derivative_bound(&magnitude, &cone, reinterpret_cast<node*>(c), 1, 0.0, pi, false, nullptr), 0);
    EXPECT_EQ(magnitude.low, 2.0);
    EXPECT_NEAR(cone.cosine, 0.0, 1e-15) << "a half circle: the tangent at pi/2 with cosine cos(pi/2)";
    EXPECT_NEAR(cone.axis.x, -1.0, 1e-15);

    ELLIPSE_s* e = pieces::ellipse();
    ASSERT_EQ(QCU_reg_derivative_bound(&magnitude, &cone, reinterpret_cast<node*>(e), 1, NULL_DOUBLE, NULL_DOUBLE, false,
                                       nullptr),
              0);
    EXPECT_EQ(cone.cosine, -1.0) << "a whole ellipse";
    EXPECT_EQ(cone.axis, e->x_axis);
    EXPECT_EQ(magnitude.high, 3.0);
    // The same full turn, now given by its ends instead of nulls, so the cosine is compared with a
    // tolerance. A null magnitude pointer is accepted when the cone alone is wanted.
    ASSERT_EQ(QCU_reg_derivative_bound(nullptr, &cone, reinterpret_cast<node*>(e), 1, 0.7, 0.7 + two_pi, false, nullptr), 0);
    EXPECT_NEAR(cone.cosine, -1.0, 1e-12) << "a full turn";

    auto* x = reinterpret_cast<INTERSECTION_s*>(DS_alloc_node(INTERSECTION_nt, 0, DS_temporary, nullptr));
    // With no chart to work from, the call still succeeds and gives a fixed speed interval about 1
    // with the cone of all directions. That fallback covers the first derivative alone; order 2
    // returns code 2.
    ASSERT_EQ(QCU_reg_derivative_bound(&magnitude, &cone, reinterpret_cast<node*>(x), 1, 0.0, 1.0, false, nullptr), 0);
    EXPECT_EQ(magnitude.low, 0.9);
    EXPECT_EQ(magnitude.high, 1.1);
    EXPECT_EQ(cone.cosine, -1.0) << "no chart: every direction";
    EXPECT_EQ(QCU_reg_derivative_bound(&magnitude, &cone, reinterpret_cast<node*>(x), 2, 0.0, 1.0, false, nullptr), 2);

    auto* sp = reinterpret_cast<SP_CURVE_s*>(DS_alloc_node(SP_CURVE_nt, 0, DS_temporary, nullptr));
    // Code 2 does not mean that nothing was written: the magnitude comes back null, while the cone
    // is set to all directions.
    EXPECT_EQ(QCU_reg_derivative_bound(&magnitude, &cone, reinterpret_cast<node*>(sp), 1, 0.0, 1.0, false, nullptr), 2)
        << "an SP-curve gives no magnitude";
    EXPECT_EQ(magnitude.low, NULL_DOUBLE);
    EXPECT_EQ(cone.cosine, -1.0);

    LINE_s* l = pieces::line();
    ASSERT_EQ(QCU_reg_derivative_bound(&magnitude, &cone, reinterpret_cast<node*>(l), 1, 0.0, 1.0, false, nullptr), 0);
    EXPECT_EQ(magnitude.low, 1.0);
    EXPECT_EQ(cone.axis, l->direction);
    EXPECT_EQ(cone.cosine, 1.0);

    // Reversed on an open B-curve fails; wholly beyond its end gives the
    // extrapolated speed.
    node* b = reinterpret_cast<node*>(pieces::open_cubic());
    EXPECT_EQ(QCU_reg_derivative_bound(&magnitude, &cone, b, 1, 3.0, 2.0, true, nullptr), 2);
    // [6, 7] lies wholly past the end at 5. The equal speed limits and the cosine of 1 say that
    // the extension has one speed and one direction.
    ASSERT_EQ(QCU_reg_derivative_bound(&magnitude, &cone, b, 1, 6.0, 7.0, true, nullptr), 0);
    EXPECT_EQ(magnitude.low, magnitude.high);
    EXPECT_EQ(cone.cosine, 1.0);
}

TEST_F(Evaluation, ConesWidenAndUnite)
{
    direction_cone cone = null_direction_cone;
    QCU__widen_cone(&cone, {1, 0, 0}, RES_linear());
    EXPECT_EQ(cone.cosine, 1.0) << "an empty cone becomes the vector";
    // The two vectors are 90 degrees apart, so the cone is centred between them with a half-angle
    // of 45 degrees and a cosine of about 0.707.
    QCU__widen_cone(&cone, {0, 1, 0}, RES_linear());
    EXPECT_NEAR(cone.cosine, std::sqrt(0.5), 1e-12);
    EXPECT_GE(dot(cone.axis, {1, 0, 0}), cone.cosine - 1e-12);
    EXPECT_GE(dot(cone.axis, {0, 1, 0}), cone.cosine - 1e-12);
    // The new vector is 135 degrees from the present axis. The checks ask that the cone holds it
    // and still holds y; they do not ask for the narrowest such cone.
    QCU__widen_cone(&cone, {-1, 0, 0}, RES_linear());
    EXPECT_GE(dot(cone.axis, {-1, 0, 0}), cone.cosine - 1e-12) << "widened past a half-space";
    EXPECT_GE(dot(cone.axis, {0, 1, 0}), cone.cosine - 1e-12);

    const direction_cone narrow{{1, 0, 0}, std::cos(0.1)};
    direction_cone same = narrow;
    QCU__unite_cones(&same, narrow);
    EXPECT_EQ(same.axis, narrow.axis);
    EXPECT_EQ(same.cosine, narrow.cosine) << "a cone united with itself is unchanged";

    direction_cone a = narrow;
    // The result is a bound and not the tightest cone: 0.1 + pi/2 is about 1.671, where a cone
    // centred between the two would need about 0.86. Past pi/2 the cosine turns negative, here
    // about -0.0998.
    QCU__unite_cones(&a, {{0, 1, 0}, std::cos(0.05)});
    EXPECT_NEAR(std::acos(a.cosine), 0.1 + pi / 2, 1e-12) << "the wider half-angle plus arccos(0)";

    // A null cone adds nothing on either side of a union, so it can serve as the starting value
    // when cones are gathered one by one.
    direction_cone empty = null_direction_cone;
    QCU__unite_cones(&empty, narrow);
    EXPECT_EQ(empty.cosine, narrow.cosine);
    direction_cone kept = narrow;
    QCU__unite_cones(&kept, null_direction_cone);
    EXPECT_EQ(kept.cosine, narrow.cosine);
}
