// Parametrisation of a chain of B-curve data: breaks by derivative
// lengths, breaks pulled onto requested parameters, members reparameterised,
// and a member that cannot scale the next.
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include "kernel/maths/bcu.h"

#include <vector>

namespace {

class CurveChain : public DerivedGeometry {
protected:
    // The data of a B-curve through the points, over knots 0 ... range.
    static NURBS_CURVE_s* member(int degree, const std::vector<double>& points, double range = 0.0)
    {
        NURBS_CURVE_s* d = reinterpret_cast<B_CURVE_s*>(b_curve(degree, points))->nurbs;
        if (range > 0.0) BCU_reparameterise(d, 0.0, range);
        return d;
    }
    // Straight members along x of the given lengths over knots [0, 1].
    static std::vector<NURBS_CURVE_s*> straight_chain(const std::vector<double>& lengths)
    {
        std::vector<NURBS_CURVE_s*> chain;
        double x = 0.0;
        for (const double l : lengths) {
            chain.push_back(member(1, {x, 0, 0, x + l, 0, 0}));
            x += l;
        }
        return chain;
    }
    static std::vector<double> breaks_of(const std::vector<NURBS_CURVE_s*>& chain)
    {
        std::vector<double> breaks{chain[0]->knots->knots[0]};
        for (const NURBS_CURVE_s* d : chain) breaks.push_back(d->knots->knots[d->n_knots - 1]);
        return breaks;
    }
    static void expect_breaks(const std::vector<NURBS_CURVE_s*>& chain, const std::vector<double>& expected)
    {
        const std::vector<double> breaks = breaks_of(chain);
        ASSERT_EQ(breaks.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(breaks[i], expected[i], 1e-14) << i;
        for (size_t i = 1; i + 1 < chain.size(); ++i)
            EXPECT_DOUBLE_EQ(chain[i]->knots->knots[0], chain[i - 1]->knots->knots[chain[i - 1]->n_knots - 1]);
    }
};

TEST_F(CurveChain, BreaksMakeJointDerivativesEqual)
{
    struct chain_case {
        const char* what;
        std::vector<NURBS_CURVE_s*> (*chain)();
        std::vector<double> breaks;
    };
    const chain_case cases[] = {
        {"two identical lines", [] { return straight_chain({1, 1}); }, {0, 0.5, 1}},
        // Twice the derivative at the joint, over a knot range of 2: twice
        // the share per unit of range, 4 of 5 in all.
        {"faster member", [] { return std::vector{member(1, {0, 0, 0, 1, 0, 0}), member(1, {1, 0, 0, 5, 0, 0}, 2.0)}; },
         {0, 0.2, 1}},
        // The scale carries on: the third line is as fast as the scaled second.
        {"three members", [] { return straight_chain({1, 2, 1}); }, {0, 0.25, 0.75, 1}},
        // A quadratic slowing down to a derivative of 1 at its end.
        {"curved member",
         [] { return std::vector{member(2, {0, 0, 0, 2, 0, 0, 2.5, 0, 0}), member(1, {2.5, 0, 0, 3.5, 0, 0})}; },
         {0, 0.5, 1}},
        {"twelve members", [] { return straight_chain(std::vector<double>(12, 1.0)); },
         {0, 1 / 12., 2 / 12., 3 / 12., 4 / 12., 5 / 12., 6 / 12., 7 / 12., 8 / 12., 9 / 12., 10 / 12., 11 / 12., 1}},
    };
    for (const chain_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<NURBS_CURVE_s*> chain = c.chain();
        ASSERT_TRUE(CNS_parametrise_curve_chain(chain.data(), static_cast<int>(chain.size()), NULL_INT, nullptr, 0.0));
        expect_breaks(chain, c.breaks);
    }
}

TEST_F(CurveChain, SnapBreakTakesTheNearerValueInsideItsNeighbours)
{
    struct snap_case {
        double b, previous, next, lo, hi, gap;
        bool moved;
        double after;
    };
    const snap_case cases[] = {
        {0.49, 0.0, 1.0, 0.0, 0.5, 0.02, true, 0.5},
        {0.49, 0.0, 1.0, 0.0, 0.5, 0.005, false, 0.49},
        {0.5, 0.0, 1.0, 0.25, 0.75, 0.3, true, 0.75},   // a tie goes up
        {0.47, 0.0, 1.0, 0.45, 0.55, 0.1, true, 0.45},  // the nearer value
        {0.47, 0.0, 0.5, 0.45, 0.55, 0.1, true, 0.45},  // hi beyond the next break
        {0.47, 0.45, 1.0, 0.45, 0.55, 0.1, true, 0.55}, // lo not above the previous break
        {0.47, 0.45, 0.55, 0.45, 0.55, 0.1, false, 0.47},
    };
    for (const snap_case& c : cases) {
        double b = c.b;
        EXPECT_EQ(CNS__snap_break(&b, c.previous, c.next, c.lo, c.hi, c.gap), c.moved) << c.b << " " << c.gap;
        EXPECT_DOUBLE_EQ(b, c.after) << c.b << " " << c.previous << " " << c.next;
    }
}

TEST_F(CurveChain, BreaksSnapOntoRequestedParameters)
{
    struct request_case {
        std::vector<double> lengths;
        std::vector<double> requested;
        double gap;
        std::vector<double> breaks;
    };
    const request_case cases[] = {
        {{0.49, 0.51}, {0.5}, 0.02, {0, 0.5, 1}},
        {{0.49, 0.51}, {0.5}, 0.005, {0, 0.49, 1}},
        {{0.49, 0.51}, {0.45}, 0.05, {0, 0.45, 1}},        // every value below the break
        {{0.49, 0.51}, {0.0, 0.485, 0.5}, 0.02, {0, 0.485, 1}},  // between two values, the nearer
        {{0.4, 0.2, 0.4}, {0.35, 0.65}, 0.06, {0, 0.35, 0.65, 1}},
    };
    for (const request_case& c : cases) {
        const std::vector<NURBS_CURVE_s*> chain = straight_chain(c.lengths);
        ASSERT_TRUE(CNS_parametrise_curve_chain(chain.data(), static_cast<int>(chain.size()),
                                                static_cast<int>(c.requested.size()), c.requested.data(), c.gap));
        SCOPED_TRACE(c.gap);
        expect_breaks(chain, c.breaks);
    }
}

TEST_F(CurveChain, ZeroDerivativeAtAJointFailsWithoutChangingTheChain)
{
    // Coincident last vertices: no derivative at the end of the first member
    // (or, reversed, at the start of the second).
    const std::vector<double> stalled{0, 0, 0, 1, 0, 0, 1, 0, 0};
    const std::vector<std::vector<NURBS_CURVE_s*>> chains{
        {member(2, stalled), member(1, {1, 0, 0, 2, 0, 0})},
        {member(1, {2, 0, 0, 1, 0, 0}), member(2, {1, 0, 0, 1, 0, 0, 0, 0, 0})},
        {member(1, {-1, 0, 0, 0, 0, 0}), member(2, stalled), member(1, {1, 0, 0, 2, 0, 0})},
    };
    for (const std::vector<NURBS_CURVE_s*>& chain : chains) {
        EXPECT_FALSE(CNS_parametrise_curve_chain(chain.data(), static_cast<int>(chain.size()), NULL_INT, nullptr, 0));
        for (const NURBS_CURVE_s* d : chain) {
            EXPECT_EQ(d->knots->knots[0], 0.0);
            EXPECT_EQ(d->knots->knots[d->n_knots - 1], 1.0);
        }
    }
}

TEST_F(CurveChain, StalledEndOfTheLastMemberScalesNothingAndIsAccepted)
{
    // The derivative at the end of the last member (or of a lone one) is
    // never divided by: a zero there leaves the breaks as they are.
    struct stalled_case {
        const char* what;
        std::vector<NURBS_CURVE_s*> (*chain)();
        std::vector<double> breaks;
    };
    const stalled_case cases[] = {
        {"a lone member", [] { return std::vector{member(2, {0, 0, 0, 1, 0, 0, 1, 0, 0}, 2.0)}; }, {0, 1}},
        // The quadratic starts twice as fast as the line ends: twice the share.
        {"the last of two",
         [] { return std::vector{member(1, {0, 0, 0, 1, 0, 0}), member(2, {1, 0, 0, 2, 0, 0, 2, 0, 0})}; },
         {0, 1 / 3., 1}},
    };
    for (const stalled_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<NURBS_CURVE_s*> chain = c.chain();
        ASSERT_TRUE(CNS_parametrise_curve_chain(chain.data(), static_cast<int>(chain.size()), NULL_INT, nullptr, 0.0));
        expect_breaks(chain, c.breaks);
    }
}

TEST_F(CurveChain, NothingIsLeftInTheFrame)
{
    for (const int n : {2, 11, 15}) {
        EXPECT_EQ(left_behind([n] {
                      std::vector<node*> made;
                      std::vector<NURBS_CURVE_s*> chain;
                      for (int i = 0; i < n; ++i) {
                          made.push_back(b_curve(1, {1.0 * i, 0, 0, i + 1.0, 0, 0}));
                          chain.push_back(reinterpret_cast<B_CURVE_s*>(made.back())->nurbs);
                      }
                      const double requested[] = {0.1, 0.9};
                      EXPECT_TRUE(CNS_parametrise_curve_chain(chain.data(), n, 2, requested, 0.01));
                      return made;
                  }),
                  0)
            << n;
    }
}

}  // namespace
