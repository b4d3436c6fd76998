// Joining B-curves: the join check's results, and the joined B-curve's
// degree, knots, vertices, rationality, closure and agreement with the
// curves it was made of.
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include "kernel/maths/res.h"

#include <vector>

namespace {

// Most tests join a short chain, find the joint with breaks_of, and hand each side of it to
// expect_follows together with the member it came from.
class JoinBCurves : public DerivedGeometry {
protected:
    static B_CURVE_s* as_b(node* n) { return reinterpret_cast<B_CURVE_s*>(n); }

    // The joined curve of the chain with no requested parameters, no knot
    // removal, temporary.
    static B_CURVE_s* joined(const std::vector<node*>& chain)
    {
        std::vector<B_CURVE_s*> b;
        for (node* n : chain) b.push_back(as_b(n));
        return CNS_join_b_curves(b.data(), static_cast<int>(b.size()), NULL_INT, nullptr, 0.0, false, 0.0,
                                 DS_temporary);
    }

    // The break parameters of the joined curve: its distinct knots of
    // multiplicity at least its degree.
    static std::vector<double> breaks_of(const B_CURVE_s* b)
    {
        // In a cubic with knot multiplicities 4, 3, 4 all three knots count, while an inner knot
        // of multiplicity 1 would not. Entry 0 is the curve's start, so entry 1 is the first
        // joint.
        std::vector<double> breaks;
        const NURBS_CURVE_s* d = b->nurbs;
        for (int i = 0; i < d->n_knots; ++i)
            if (d->knot_mult->mult[i] >= d->degree) breaks.push_back(d->knots->knots[i]);
        return breaks;
    }

    // The joined curve over [t0, t1] runs through the member along its
    // sense at 50 points.
    static void expect_follows(node* result, double t0, double t1, node* member)
    {
        QCU_p_space_class space{};
        QCU_classify_p_space(&space, member);
        const bool reversed = as_b(member)->sense == '-';
        // Dividing by 49 makes the 50 samples include both ends, f = 0 and f = 1, so the joints
        // themselves are compared.
        for (int k = 0; k < 50; ++k) {
            const double f = k / 49.0;
            // A '-' member is walked from its high end to its low end. The same fraction f is used
            // on both curves, so the check passes only if the join stretched the member's
            // parameter evenly.
            const double s = reversed ? space.range.high - f * (space.range.high - space.range.low)
                                      : space.range.low + f * (space.range.high - space.range.low);
            const vector a = point_of(result, t0 + f * (t1 - t0)), b = point_of(member, s);
            EXPECT_NEAR(a.x, b.x, 1e-12) << "at " << f;
            EXPECT_NEAR(a.y, b.y, 1e-12) << "at " << f;
            EXPECT_NEAR(a.z, b.z, 1e-12) << "at " << f;
        }
    }

    static std::vector<double> contents(const B_CURVE_s* b)
    {
        // Flattens vertices (with weights when the dimension is 4), knots, multiplicities, degree
        // and rationality into one list, so that a single comparison shows whether a join altered
        // its input.
        const NURBS_CURVE_s* d = b->nurbs;
        std::vector<double> all(d->bspline_vertices->vertices,
                                d->bspline_vertices->vertices + d->n_vertices * d->vertex_dim);
        all.insert(all.end(), d->knots->knots, d->knots->knots + d->n_knots);
        for (int i = 0; i < d->n_knots; ++i) all.push_back(d->knot_mult->mult[i]);
        all.push_back(d->degree);
        all.push_back(d->rational);
        return all;
    }

    static node* straight(vector a, vector b, char sense = '+')
    {
        // The sense does not reorder the vertices. With '-', the line is stored from a to b but
        // runs from b to a.
        node* n = b_curve(1, {a.x, a.y, a.z, b.x, b.y, b.z});
        as_b(n)->sense = sense;
        return n;
    }
};

// ------------------------------------------------------------- join check

TEST_F(JoinBCurves, CheckOfNoneOrOneCurveIsNothingToJoin)
{
    // A null array is acceptable here because the count is 0 and there is nothing to read.
    EXPECT_EQ(CNS_check_join_b_curves(nullptr, 0), CNS_join_nothing);
    // A closed curve alone is not even looked at.
    node* loop = b_curve(3, {0, 0, 0, 1, 1, 0, 2, 0, 0, 0, 0, 0});
    EXPECT_EQ(CNS_check_join_b_curves(&loop, 1), CNS_join_nothing);
}

TEST_F(JoinBCurves, CheckMeasuresTheGapAgainstTheLinearResolution)
{
    struct gap_case {
        double apart;  // in units of RES_linear
        int expected;
    };
    for (const gap_case c : {gap_case{2.0, CNS_join_gap}, gap_case{0.5, CNS_join_possible}}) {
        // The second line starts at (1, g, 0) and the first ends at (1, 0, 0), so the gap is
        // exactly g. The two cases lie on either side of the resolution, at 2 and at 0.5 times it.
        const double g = c.apart * RES_linear();
        node* chain[2] = {straight({0, 0, 0}, {1, 0, 0}), straight({1, g, 0}, {2, 1, 0})};
        EXPECT_EQ(CNS_check_join_b_curves(chain, 2), c.expected) << c.apart;
    }
}

TEST_F(JoinBCurves, CheckReadsAMinusCurveFromItsHighEnd)
{
    // The second line is stored from (2, 1, 0) to (1, 0, 0). Read with '-', it starts at (1, 0,
    // 0), where the first line ends. Once the sense is '+', it starts at (2, 1, 0), and the same
    // vertices leave a gap.
    node* chain[2] = {straight({0, 0, 0}, {1, 0, 0}), straight({2, 1, 0}, {1, 0, 0}, '-')};
    EXPECT_EQ(CNS_check_join_b_curves(chain, 2), CNS_join_possible);
    as_b(chain[1])->sense = '+';
    EXPECT_EQ(CNS_check_join_b_curves(chain, 2), CNS_join_gap);
}

TEST_F(JoinBCurves, CheckRefusesAClosedMemberBeforeEvaluatingAny)
{
    node* loop = b_curve(3, {1, 0, 0, 2, 1, 0, 3, 0, 0, 1, 0, 0});
    as_b(loop)->nurbs->closed = true;
    // The last line is far from the loop, so this chain has a gap as well. The answer must still
    // be the bad curve, which shows that closed members are looked for before distances are
    // measured.
    node* chain[3] = {straight({0, 0, 0}, {1, 0, 0}), loop, straight({5, 5, 5}, {6, 6, 6})};
    const report_capture capture;
    EXPECT_EQ(CNS_check_join_b_curves(chain, 3), CNS_join_bad_curve);
    EXPECT_FALSE(reported(capture, "QCU_cvec_at_parm failed"));
}

// ------------------------------------------------------------- joining

TEST_F(JoinBCurves, CubicAndQuadraticJoinAsOneCubicSharingTheJointVertex)
{
    node* cubic = b_curve(3, {0, 0, 0, 1, 2, 0, 2, 2, 1, 3, 0, 0});
    node* quadratic = b_curve(2, {3, 0, 0, 4, -1, 0, 6, 1, 2});
    // Taken before the join, because raising the quadratic's degree or moving its knots in place
    // would spoil a curve that the caller still owns.
    const std::vector<double> before_cubic = contents(as_b(cubic)), before_quadratic = contents(as_b(quadratic));

    B_CURVE_s* b = joined({cubic, quadratic});
    ASSERT_NE(b, nullptr);
    const NURBS_CURVE_s* d = b->nurbs;
    EXPECT_EQ(d->degree, 3);
    EXPECT_FALSE(d->rational);
    // Raised to degree 3, the quadratic has 4 vertices like the cubic, and the shared joint is
    // stored once: 4 + 4 - 1 = 7. The multiplicities agree with this: 4 + 3 + 4 = 11 = 7 + 3 + 1.
    ASSERT_EQ(d->n_vertices, 7);
    ASSERT_EQ(d->n_knots, 3);
    EXPECT_EQ(d->knot_mult->mult[0], 4);
    EXPECT_EQ(d->knot_mult->mult[1], 3);
    EXPECT_EQ(d->knot_mult->mult[2], 4);
    EXPECT_DOUBLE_EQ(d->knots->knots[0], 0.0);
    EXPECT_DOUBLE_EQ(d->knots->knots[2], 1.0);
    const double* v = d->bspline_vertices->vertices;
    // With three numbers to a vertex, offset 9 is vertex 3, the joint. The next vertex must differ
    // from it, or the joint would have been stored twice.
    EXPECT_EQ((std::vector<double>(v + 9, v + 12)), (std::vector<double>{3, 0, 0}));
    EXPECT_NE((std::vector<double>(v + 12, v + 15)), (std::vector<double>{3, 0, 0}));

    const double joint = d->knots->knots[1];
    expect_follows(as_node(b), 0.0, joint, cubic);
    expect_follows(as_node(b), joint, 1.0, quadratic);
    EXPECT_EQ(contents(as_b(cubic)), before_cubic);
    EXPECT_EQ(contents(as_b(quadratic)), before_quadratic);
}

TEST_F(JoinBCurves, JointsMeetWithEqualDerivativeLengths)
{
    // The second line is three times as fast per unit of its knots: it gets
    // three times the parameter.
    node* slow = straight({0, 0, 0}, {1, 0, 0});
    node* fast = straight({1, 0, 0}, {1, 3, 0});
    B_CURVE_s* b = joined({slow, fast});
    ASSERT_NE(b, nullptr);
    const std::vector<double> breaks = breaks_of(b);
    ASSERT_EQ(breaks.size(), 3u);
    // Spans in the ratio 1 to 3 over a total of 1 put the joint at 1/4. Both sides then have the
    // same derivative length: 1 / 0.25 = 4 and 3 / 0.75 = 4.
    EXPECT_NEAR(breaks[1], 0.25, 1e-14);
}

TEST_F(JoinBCurves, RequestedParameterPullsTheJoint)
{
    B_CURVE_s* chain[2] = {as_b(straight({0, 0, 0}, {1, 0, 0})), as_b(straight({1, 0, 0}, {1, 3, 0}))};
    // These are the lines whose joint falls at 0.25 when nothing is requested. Two members have
    // one joint, so one parameter is passed; it lies 0.05 away, and the joint moves onto it
    // exactly, at the price of equal derivative lengths.
    const double requested[] = {0.3};
    B_CURVE_s* b = CNS_join_b_curves(chain, 2, 1, requested, 0.1, false, 0.0, DS_temporary);
    ASSERT_NE(b, nullptr);
    EXPECT_DOUBLE_EQ(breaks_of(b)[1], 0.3);
    expect_follows(as_node(b), 0.0, 0.3, as_node(chain[0]));
    expect_follows(as_node(b), 0.3, 1.0, as_node(chain[1]));
}

TEST_F(JoinBCurves, RationalAndPolynomialJoinRationalWithOneWeightAtTheJoint)
{
    const double w = std::sqrt(0.5);
    node* line = straight({2, -1, 0}, {1, 0, 0});
    // A quarter circle whose homogeneous vertices are all doubled.
    node* arc = b_curve(2, {1, 0, 0, 1, 1, 0, 0, 1, 0}, {2.0, 2.0 * w, 2.0});
    B_CURVE_s* b = joined({line, arc});
    ASSERT_NE(b, nullptr);
    const NURBS_CURVE_s* d = b->nurbs;
    EXPECT_TRUE(d->rational);
    EXPECT_EQ(d->vertex_dim, 4);
    EXPECT_EQ(d->degree, 2);
    // The line is raised to degree 2 and gets 3 vertices, the arc has 3, and the joint is shared:
    // 3 + 3 - 1 = 5.
    ASSERT_EQ(d->n_vertices, 5);
    // The joint vertex (index 2) carries the line's weight 1 for both.
    EXPECT_DOUBLE_EQ(d->bspline_vertices->vertices[2 * 4 + 3], 1.0);
    const double joint = breaks_of(b)[1];
    expect_follows(as_node(b), 0.0, joint, line);
    expect_follows(as_node(b), joint, 1.0, arc);
}

TEST_F(JoinBCurves, MinusCurveEntersReversed)
{
    node* first = b_curve(2, {0, 0, 0, 1, 1, 0, 2, 0, 0});
    // Stored from (4, 2, 1) to (2, 0, 0). Only read backwards does it begin at (2, 0, 0), where
    // the first curve ends.
    node* backwards = b_curve(2, {4, 2, 1, 3, -1, 0, 2, 0, 0});
    as_b(backwards)->sense = '-';
    B_CURVE_s* b = joined({first, backwards});
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->nurbs->n_vertices, 5);
    const double joint = breaks_of(b)[1];
    expect_follows(as_node(b), 0.0, joint, first);
    expect_follows(as_node(b), joint, 1.0, backwards);
}

TEST_F(JoinBCurves, SmoothlyClosingChainIsPeriodic)
{
    // The control polygons match at both meeting points: upper ends and lower starts along (1, -1,
    // 0), while lower ends and upper starts along (1, 1, 0). The derivatives therefore agree in
    // direction and length at the seam too, which is what makes the loop periodic and not merely
    // closed.
    node* upper = b_curve(3, {0, 0, 0, 1, 1, 0, 2, 1, 0, 3, 0, 0});
    node* lower = b_curve(3, {3, 0, 0, 4, -1, 0, -1, -1, 0, 0, 0, 0});
    B_CURVE_s* b = joined({upper, lower});
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->nurbs->periodic);
    EXPECT_TRUE(b->nurbs->closed);
}

TEST_F(JoinBCurves, ChainClosingWithACornerIsClosedWithUnknownEnds)
{
    // A triangle. It comes back to the origin along (0, -1, 0) and leaves along (1, 0, 0), so the
    // ends meet in position but not in direction.
    B_CURVE_s* b = joined({straight({0, 0, 0}, {1, 0, 0}), straight({1, 0, 0}, {0, 1, 0}),
                           straight({0, 1, 0}, {0, 0, 0})});
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->nurbs->periodic);
    EXPECT_TRUE(b->nurbs->closed);
    ASSERT_NE(b->data, nullptr);
    EXPECT_EQ(b->data->t_start, '?');
    EXPECT_EQ(b->data->t_end, '?');
}

TEST_F(JoinBCurves, NothingIsLeftInTheFrame)
{
    const auto chain = [] {
        return std::vector<node*>{b_curve(3, {0, 0, 0, 1, 2, 0, 2, 2, 1, 3, 0, 0}),
                                  b_curve(2, {3, 0, 0, 4, -1, 0, 6, 1, 2}, {1.0, 0.5, 2.0})};
    };
    // The lambda hands back the nodes it made, inputs and result alike, so that the count covers
    // only what the join itself did not clean up.
    EXPECT_EQ(left_behind([&] {
                  std::vector<node*> made = chain();
                  made.push_back(as_node(joined(made)));
                  return made;
              }),
              0);
    // Eleven members: the working copies no longer fit on the stack.
    EXPECT_EQ(left_behind([&] {
                  std::vector<node*> made;
                  for (int i = 0; i < 11; ++i)
                      made.push_back(straight({1.0 * i, 0.1 * (i % 2), 0}, {i + 1.0, 0.1 * ((i + 1) % 2), 0}));
                  made.push_back(as_node(joined(made)));
                  return made;
              }),
              0);
    // Nothing to join: the severe report, and nothing left behind.
    const report_capture capture;
    EXPECT_EQ(left_behind([&] {
                  // The empty chain passes a count of 0, and the join raises an error instead of
                  // returning. Nothing is handed back, so whatever remained after the unwinding
                  // would be counted.
                  EXPECT_EQ(raised_by([] { joined({}); }), "class 1 CNS_join_b_curves");
                  return std::vector<node*>{};
              }),
              0);
    EXPECT_TRUE(reported(capture, "Failed to construct a B curve using calculated NURBS data"));
}

}  // namespace
