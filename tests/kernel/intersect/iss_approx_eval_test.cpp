// Evaluation of the approximation's segments, the 2-D vector tests and the
// sampling of vertex pairs.
#include "tests/kernel/intersect/iss_approx_fixture.h"

#include <numbers>

TEST_F(ApproxIntersection, AnglesBetweenParameterVectors)
{
    struct row {
        const char* name;
        ISS_v2 a;
        ISS_v2 b;
        double angle;
    };
    const double pi = std::numbers::pi;
    // The angle is signed from a to b, positive anticlockwise, and does not depend on the lengths.
    // In the last row 1e-19 is dropped, which turns it into the first row again.
    const row rows[] = {
        {"opposite vectors are pi apart", {1, 0}, {-1, 0}, pi},
        {"a zero vector gives 0", {0, 0}, {1, 0}, 0.0},
        {"a quarter turn anticlockwise", {1, 0}, {0, 2}, pi / 2},
        {"a quarter turn clockwise", {0, 1}, {3, 0}, -pi / 2},
        {"components below 1e-18 count as zero", {1, 1e-19}, {-1, 0}, pi},
    };
    for (const row& w : rows) EXPECT_NEAR(ISS__angle_2d(w.a, w.b), w.angle, 1e-15) << w.name;
}

TEST_F(ApproxIntersection, MirrorAndParallelTestsOfParameterVectors)
{
    // A tangent 30 degrees above the chord comes back 30 degrees below it,
    // as at the far end of a circular arc.
    const ISS_v2 t{std::cos(0.5), std::sin(0.5)};
    // Mirroring keeps the component along the chord and negates the one across it; the chord's
    // length of 2 has no influence.
    const ISS_v2 m = ISS__mirror_about_chord(t, {2, 0});
    EXPECT_NEAR(m.u, std::cos(0.5), 1e-15);
    EXPECT_NEAR(m.v, -std::sin(0.5), 1e-15);
    // The result is a sense, not a flag: 1 for the same direction, -1 for the opposite one, 0 for
    // not parallel. Here the sine of the angle is about 5e-10, well under the 1e-6 allowed.
    EXPECT_EQ(ISS__parallel_sense({1, 0}, {2, 1e-9}, 1e-6), 1);
    EXPECT_EQ(ISS__parallel_sense({1, 0}, {-2, 0}, 1e-6), -1);
    EXPECT_EQ(ISS__parallel_sense({1, 0}, {1, 1}, 1e-6), 0);
    EXPECT_TRUE(ISS__parallel_scaled({1e-12, 0}, {0, 1e-12})) << "two vectors within resolution are parallel";
    EXPECT_FALSE(ISS__parallel_scaled({1e-12, 0}, {1, 0})) << "only one within resolution is not";
}

TEST_F(ApproxIntersection, SegmentsAreLinesBezierPiecesOrQuadraticSplinesThroughTheirEnds)
{
    DS_temp_scope frame;
    ISS_sgmnt_pair* pair = ISS__new_sgmnt_pair(3);
    ISS_sgmnt* s = pair->sgmnt[0];
    // Evaluation works in the parameter plane only, so the vertices need no 3-space point.
    set_vrtx(s->start, 0, 0, null_vector);
    set_vrtx(s->end, 4, 0, null_vector);
    // Holds u and v, followed by their first derivatives when one derivative is asked for.
    double e[4];
    ISS__sgmnt_eval(e, s, 0.25, 1, nullptr, nullptr);
    EXPECT_NEAR(e[0], 1.0, 1e-15) << "a segment without interior vertex is its chord";
    // The segment's parameter runs over [0, 1], so the derivative is the whole chord: 4 - 0 = 4.
    EXPECT_NEAR(e[2], 4.0, 1e-15);

    // Setting u and v is what makes the interior vertex count. At t = 0.5 the weights are 1/4,
    // 1/2, 1/4, so u = 0.5 * 2 + 0.25 * 4 = 2 and v = 0.5 * 2 = 1.
    s->interior->u = 2;
    s->interior->v = 2;
    ISS__sgmnt_eval(e, s, 0.5, 1, nullptr, nullptr);
    EXPECT_NEAR(e[0], 2.0, 1e-15) << "one interior vertex gives the quadratic Bezier piece";
    EXPECT_NEAR(e[1], 1.0, 1e-15);

    // Three interior vertices on the line v = u: the clamped spline stays
    // on it and reaches both ends.
    ISS_vrtx extra[2];
    for (ISS_vrtx& v : extra) ISS__fresh_vrtx(&v);
    s->end->u = 4;
    s->end->v = 4;
    s->interior->u = s->interior->v = 1;
    extra[0].u = extra[0].v = 2;
    extra[1].u = extra[1].v = 3;
    // Interior vertices form a list through next, in order from the start of the segment to its
    // end.
    s->interior->next = &extra[0];
    extra[0].next = &extra[1];
    ASSERT_EQ(ISS__interior_count(s), 3);
    // The interior knots are 1/3 and 2/3, so these parameters reach all three spans as well as
    // both ends.
    for (double t : {0.0, 0.1, 0.37, 0.5, 0.9, 1.0}) {
        ISS__sgmnt_eval(e, s, t, 0, nullptr, nullptr);
        EXPECT_NEAR(e[0], e[1], 1e-14) << "t " << t;
    }
    ISS__sgmnt_eval(e, s, 0.0, 0, nullptr, nullptr);
    EXPECT_NEAR(e[0], 0.0, 1e-14);
    ISS__sgmnt_eval(e, s, 1.0, 0, nullptr, nullptr);
    EXPECT_NEAR(e[0], 4.0, 1e-14);
}

TEST_F(ApproxIntersection, KnotVectorsAreClampedToTheSegmentsOrder)
{
    DS_temp_scope frame;
    ISS_sgmnt_pair* pair = ISS__new_sgmnt_pair(3);
    ISS_sgmnt* s = pair->sgmnt[0];
    set_vrtx(s->start, 0, 0, null_vector);
    set_vrtx(s->end, 4, 0, null_vector);
    ISS_vrtx extra[2];
    for (ISS_vrtx& v : extra) ISS__fresh_vrtx(&v);
    extra[0].u = extra[0].v = 2;
    extra[1].u = extra[1].v = 3;
    struct row {
        const char* name;
        int interior;  // interior vertices
        std::vector<double> knots;
    };
    const row rows[] = {
        {"a line has order 2", 0, {0, 0, 1, 1}},
        {"one interior vertex: the quadratic Bezier piece", 1, {0, 0, 0, 1, 1, 1}},
        {"three interior vertices: two interior knots", 3, {0, 0, 0, 1.0 / 3, 2.0 / 3, 1, 1, 1}},
    };
    // The knot count is vertices plus order: 2 + 2 = 4 for the line, 3 + 3 = 6 for the Bezier
    // piece, 5 + 3 = 8 for the spline.
    for (const row& w : rows) {
        // Each row starts without interior vertices, so those of the row before cannot be counted
        // again.
        ISS__unset_interior(s);
        if (w.interior > 0) s->interior->u = s->interior->v = 1;
        if (w.interior == 3) {
            s->interior->next = &extra[0];
            extra[0].next = &extra[1];
        }
        double knots[16];
        const int n = ISS__sgmnt_knots(knots, s);
        // This must stop the test on a mismatch, since the loop below indexes the expected knots
        // up to n.
        ASSERT_EQ(n, int(w.knots.size())) << w.name;
        for (int i = 0; i < n; ++i) EXPECT_NEAR(knots[i], w.knots[i], 1e-15) << w.name << " knot " << i;
        EXPECT_EQ(n, ISS__sgmnt_vrtx_count(s) + ISS__sgmnt_order(s)) << w.name;
    }
}

TEST_F(ApproxIntersection, ANullPointWithTwoSvecsSamplesAtTheirMidpointAlongTheNormalsCross)
{
    infos i(cyl, slope);
    DS_temp_scope frame;
    const svec a = at(cyl, {1, 0, 0.5}), b = at(slope, {1, 0, 0.5});
    const svec* pair[2] = {&a, &b};
    ISS_vrtx_pair out{};
    ISS_three_space_vrtx t{};
    // Point and direction are null, so both have to come from the svecs: the point from their
    // midpoint, the direction from their normals.
    ASSERT_TRUE(ISS__sample_vrtxs(&out, &t, nullptr, nullptr, pair, false, nullptr, nullptr, i.info, 1e-4, 0));
    EXPECT_LT(gap(t.point, {1, 0, 0.5}), 1e-12);
    // N1 x N2 of the cylinder (1, 0, 0) and the plane (-0.5, 0, 1)/|.|.
    const vector want = MAT_normalise(cross({1, 0, 0}, MAT_normalise({-0.5, 0, 1})));
    // The cross product is (0, -1, 0) after normalising. The absolute value accepts either sense
    // along the curve.
    EXPECT_NEAR(std::fabs(dot(t.tangent, want)), 1.0, 1e-12);
    for (const ISS_vrtx& v : out.v) {
        EXPECT_NE(v.sample_code, -1);
        EXPECT_EQ(v.tangent_status, 3) << "a tangent sampled along a direction has status 3";
    }
    EXPECT_NE(t.uncertainty, NULL_DOUBLE);

    ISS_vrtx_pair nowhere{};
    EXPECT_FALSE(ISS__sample_vrtxs(&nowhere, &t, nullptr, nullptr, nullptr, false, nullptr, nullptr, i.info, 1e-4, 0))
        << "no point and no svecs: nothing to sample";
    // A refused call leaves the code -1, the value that the successful sampling above must not
    // show.
    EXPECT_EQ(nowhere.v[0].sample_code, -1);
}

TEST_F(ApproxIntersection, TangentModeTwoAlwaysTakesTheNeighboursTangent)
{
    infos i(cyl, slope);
    DS_temp_scope frame;
    // Neighbours on both surfaces whose chord runs along +v only; the
    // sampled direction along the ellipse is not along it.
    ISS_vrtx n_after[2], n_before[2];
    for (int k = 0; k < 2; ++k) {
        ISS__fresh_vrtx(&n_after[k]);
        ISS__fresh_vrtx(&n_before[k]);
        // The chord from (0, -1) to (0, 1) is (0, 2), so the neighbours' unit tangent is (0, 1),
        // the value expected in mode 2.
        set_vrtx(&n_after[k], 0.0, 1.0, null_vector);
        set_vrtx(&n_before[k], 0.0, -1.0, null_vector);
    }
    ISS_vrtx* first[2] = {&n_after[0], &n_after[1]};
    ISS_vrtx* second[2] = {&n_before[0], &n_before[1]};
    const double point[3] = {1, 0, 0.5};
    // This direction is (0, -1, 0), which runs around the cylinder, along u. It cannot be mistaken
    // for the neighbours' tangent along v.
    const vector d = MAT_normalise(cross({1, 0, 0}, MAT_normalise({-0.5, 0, 1})));
    const double direction[3] = {d.x, d.y, d.z};
    for (int mode : {0, 2}) {
        ISS_vrtx_pair out{};
        ISS_three_space_vrtx t{};
        ASSERT_TRUE(ISS__sample_vrtxs(&out, &t, point, direction, nullptr, false, first, second, i.info, 1e-4, mode));
        for (const ISS_vrtx& v : out.v) {
            if (mode == 2) {
                // The status tells where the tangent came from: 1 for the neighbours, 3 for the
                // sampled direction.
                EXPECT_EQ(v.tangent_status, 1);
                EXPECT_NEAR(v.du, 0.0, 1e-15);
                EXPECT_NEAR(v.dv, 1.0, 1e-15);
            } else {
                EXPECT_EQ(v.tangent_status, 3) << "mode 0 keeps the sampled tangent";
            }
        }
    }
}

TEST_F(ApproxIntersection, AFailedEvaluationEndsTheClosestPointSearchWithoutAParameter)
{
    // A "surface" whose kind has no evaluator: every evaluation of the
    // objective fails, so the search fails; it never brackets unset values.
    CNS_sp_surface_info none{};
    // A line stands in the place of the surface, and the null box sets no parameter range.
    none.surface = line({0, 0, 0}, x_dir);
    none.uv_box = uvbox{null_interval, null_interval};
    DS_temp_scope frame;
    ISS_sgmnt_pair* pair = ISS__new_sgmnt_pair(3);
    ISS_sgmnt* s = pair->sgmnt[1];
    set_vrtx(s->start, 0, 0, null_vector);
    set_vrtx(s->end, 1, 0, null_vector);
    report_capture reports;
    // NULL_DOUBLE is the failure value, so a caller has to test for it before using the parameter.
    EXPECT_EQ(ISS__stationary_parm_on_sgmnt(s, {1, 0, 1}, 0.5, &none, nullptr, nullptr), NULL_DOUBLE);
    EXPECT_EQ(count_of(reports, "Failed to bracket minimum."), 1);

    // Matched by closest point, the pair then has status 2 on surface 2.
    infos i(cyl, cyl);
    // The first entry is a copy of a record that i still owns and frees, so i has to outlive this
    // array.
    const ISS_surface_infos both = {i.info[0], none};
    // The segment on the cylinder gets proper ends, so that its point is found and the failure can
    // only come from the second surface.
    set_vrtx(pair->sgmnt[0]->start, 0, 0, null_vector);
    set_vrtx(pair->sgmnt[0]->end, 0.5, 0, null_vector);
    const ISS_approx_control c{nullptr, 3, 0.75, true, 0, 1};
    ISS_tangent_space ts[2];
    // The status is the number of the surface that failed; the point found on surface 1 is still
    // delivered.
    EXPECT_EQ(ISS__sgmnt_pair_tangent_spaces(ts, pair, 0.5, both, &c, nullptr), 2);
    EXPECT_TRUE(ISS__vector_complete(ts[0].point));
    EXPECT_FALSE(ISS__vector_complete(ts[1].point));
}
