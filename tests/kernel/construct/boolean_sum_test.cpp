// Condition sets and Hermite lofts, compatible B-surfaces and the
// Boolean-sum patch of two condition sets.
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include <algorithm>

namespace {

// Checks the chain that leads to a Boolean-sum patch, from the merging of knots through the
// lofting of rows, the compatibility of surfaces and the comparison of nets to the patch itself,
// and then the smoothing of creased B-surfaces. Small nets are built by the fixture helpers, so
// that expected control points and scales can be worked out by hand. Result codes recur: in the
// net comparison and in the patch, 2 means the parts agree, 3 that they differ inside and 0 that
// they differ on the boundary.
double length_of(vector v) { return std::sqrt(dot(v, v)); }

// Gives the distinct knot values, without their multiplicities. Direction 0 is u and anything else
// is v.
std::vector<double> knots_of(const B_SURFACE_s* s, int direction)
{
    const KNOT_SET_s* k = direction == 0 ? s->nurbs->u_knots : s->nurbs->v_knots;
    const int n = direction == 0 ? s->nurbs->n_u_knots : s->nurbs->n_v_knots;
    return std::vector<double>(k->knots, k->knots + n);
}

vector control_point(const B_SURFACE_s* s, int i, int j)
{
    // The net is stored with u slowest and three numbers to a vertex, so (1, 2) in a net with 4 v
    // vertices starts at (1 * 4 + 2) * 3 = 18. A rational net, with four numbers to a vertex,
    // would be misread.
    const double* p = s->nurbs->bspline_vertices->vertices + (i * s->nurbs->n_v_vertices + j) * 3;
    return {p[0], p[1], p[2]};
}

}  // namespace

// Makes rows, surfaces and condition sets for the tests. Rows are single Bezier spans and surfaces
// are non-rational, which keeps their control points directly comparable with the expected values.
class BooleanSum : public DerivedGeometry {
protected:
    // A non-rational B-curve of the degree through the points over [0, 1]
    // (one Bezier span).
    static B_CURVE_s* row(std::vector<vector> points)
    {
        const int n = static_cast<int>(points.size());
        std::vector<double> p;
        for (vector v : points) p.insert(p.end(), {v.x, v.y, v.z});
        return reinterpret_cast<B_CURVE_s*>(b_curve(n - 1, p));
    }
    // A non-rational B-surface from its net (u slowest) and knots.
    static B_SURFACE_s* surface(int du, int dv, const std::vector<double>& uk, const std::vector<int>& um,
                                const std::vector<double>& vk, const std::vector<int>& vm,
                                const std::vector<vector>& net)
    {
        // The vertex counts are derived from the multiplicities, as their sum less degree + 1.
        // Multiplicities 2, 1, 2 at degree 1 give 5 - 2 = 3. The net is checked against the
        // product, since a shorter one would be read past its end.
        int nu = -du - 1, nv = -dv - 1;
        for (int m : um) nu += m;
        for (int m : vm) nv += m;
        EXPECT_EQ(static_cast<int>(net.size()), nu * nv);
        std::vector<double> p;
        for (vector v : net) p.insert(p.end(), {v.x, v.y, v.z});
        B_SURFACE_s* s = nullptr;
        EXPECT_EQ(CNS_b_surface(&s, du, dv, nu, nv, p.data(), static_cast<int>(uk.size()),
                                static_cast<int>(vk.size()), uk.data(), vk.data(), um.data(), vm.data(), true, 0, 0,
                                false, false, false, false, false, false, false, false, 3, false, 0, false, 0, '+',
                                DS_temporary),
                  CNS_b_surface_made);
        return s;
    }
    static vector at(B_SURFACE_s* s, double u, double v) { return surface_point(as_node(s), u, v); }

    // The set of two boundary rows, or of four with the inner rows, with
    // unit-span cubic scales.
    static CNS_boundary_conditions set_of(std::vector<B_CURVE_s*> rows)
    {
        CNS_boundary_conditions set{};
        // Two rows mean continuity 0, and any other number is taken as continuity 1. The call sets
        // the count that the loop below relies on, so it must come first, and the rows given must
        // be two or four.
        CNS__init_boundary_conditions(&set, rows.size() == 2 ? 0 : 1);
        for (int k = 0; k < set.count; ++k) set.rows[k] = rows[k];
        // At the end of a cubic span of length h the first derivative scales by 3 / h and the
        // second by 3 * 2 / (h * h), which gives 3 and 6 for a unit span.
        set.start_scales[0] = set.end_scales[0] = 3;
        set.start_scales[1] = set.end_scales[1] = 6;
        return set;
    }
};

TEST_F(BooleanSum, MergedKnotsTakeTheLargestMultiplicityWithinTheBounds)
{
    const double a[3] = {0, 1, 2}, b[3] = {0, 0.5, 2};
    // The multiplicities at a shared knot are not added: 0 has 4 in both vectors and keeps 4. The
    // knots 0.5 and 1 occur in one vector each and keep their own 2 and 1.
    const int am[3] = {4, 1, 4}, bm[3] = {4, 2, 4};
    const double* knots[2] = {a, b};
    const int* mults[2] = {am, bm};
    const int lengths[2] = {3, 3};
    struct case_t {
        const char* name;
        // Null bounds switch the limits off. Otherwise the bounds are inclusive: with 0.25 and 2
        // the knot at 2 stays.
        double low, high;
        std::vector<double> knots;
        std::vector<int> mults;
    } const cases[] = {
        {"no bounds", NULL_DOUBLE, NULL_DOUBLE, {0, 0.5, 1, 2}, {4, 2, 1, 4}},
        {"bounds 0.25 and 2 drop 0", 0.25, 2, {0.5, 1, 2}, {2, 1, 4}},
    };
    for (const case_t& c : cases) {
        double* out = nullptr;
        int* out_mults = nullptr;
        int n = 0;
        ASSERT_TRUE(CNS__merge_knot_vectors(&out, &out_mults, &n, knots, mults, lengths, 2, c.low, c.high));
        EXPECT_EQ(std::vector<double>(out, out + n), c.knots) << c.name;
        EXPECT_EQ(std::vector<int>(out_mults, out_mults + n), c.mults) << c.name;
    }
    // Knots closer than the angular precision are one.
    const double near[2] = {0, 1 + 1e-13}, far[2] = {0, 1};
    const int m2[2] = {2, 3}, m3[2] = {2, 2};
    const double* close_knots[2] = {near, far};
    const int* close_mults[2] = {m2, m3};
    const int two[2] = {2, 2};
    double* out = nullptr;
    int* out_mults = nullptr;
    int n = 0;
    CNS__merge_knot_vectors(&out, &out_mults, &n, close_knots, close_mults, two, 2, NULL_DOUBLE, NULL_DOUBLE);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(out_mults[1], 3);
}

TEST_F(BooleanSum, LoftsMeetTheirRowsWithTheScaledCrossDerivatives)
{
    // Continuity 0: the ruled surface between two straight rows.
    B_CURVE_s* low = row({{0, 0, 0}, {1, 0, 0}});
    B_CURVE_s* high = row({{0, 1, 1}, {1, 1, 1}});
    // The rows of a loft run from one boundary to the other. At continuity 0 there are no inner
    // rows, and the four derivative scales are passed as null.
    B_CURVE_s* pair[2] = {low, high};
    B_SURFACE_s* ruled = nullptr;
    ASSERT_TRUE(CNS__loft_boundary_conditions(&ruled, 2, pair, 0, NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE,
                                              0, 1, 1, 3, false));
    EXPECT_EQ(ruled->nurbs->v_degree, 1);
    for (double u : {0.0, 0.3, 1.0})
        for (double v : {0.0, 0.6, 1.0})
            EXPECT_LT(length_of(at(ruled, u, v) - vector{u, v, v}), 1e-12) << u << ", " << v;

    // Continuity 1 with J1 = J0 and J2 = J3: zero cross derivatives.
    B_CURVE_s* J0 = row({{0, 0, 0}, {1, 0, 0}});
    B_CURVE_s* J3 = row({{0, 2, 0}, {1, 2, 1}});
    // Rows are given as boundary, first inside, last inside, other boundary. Repeating a boundary
    // row as its neighbour asks for a zero derivative across that boundary.
    B_CURVE_s* four[4] = {J0, J0, J3, J3};
    B_SURFACE_s* flat = nullptr;
    ASSERT_TRUE(CNS__loft_boundary_conditions(&flat, 4, four, 1, 3, 6, 3, 6, 0, 2, 0, 3, false));
    ASSERT_EQ(flat->nurbs->n_u_vertices, 4) << "the loft runs in u";
    // The end derivative of a cubic is a multiple of the difference of its first two vertices, so
    // a zero derivative shows as two equal rows of control points at each end.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(control_point(flat, 1, i), control_point(flat, 0, i));
        EXPECT_EQ(control_point(flat, 2, i), control_point(flat, 3, i));
    }

    // Continuity 2 over a span of 3 with a = 1, b = 2.
    B_CURVE_s* r[6] = {row({{0, 0, 0}, {1, 0, 0}}), row({{0, 1, 0}, {1, 1, 0}}), row({{0, 3, 1}, {1, 3, 1}}),
                       row({{0, 5, 0}, {1, 5, 0}}), row({{0, 6, 0}, {1, 6, 0}}), row({{0, 7, 0}, {1, 7, 0}})};
    B_SURFACE_s* curved = nullptr;
    ASSERT_TRUE(CNS__loft_boundary_conditions(&curved, 6, r, 2, 1, 2, 1, 2, 0, 3, 1, 3, false));
    // Six rows make a cubic loft with two inner knots, and these divide the span of 3 evenly.
    EXPECT_EQ(knots_of(curved, 1), (std::vector<double>{0, 1, 2, 3}));
    const vector P0{0, 0, 0}, J1{0, 1, 0}, J2{0, 3, 1};
    // The wanted derivative is a * (J1 - P0) with a = 1, and the cubic's own is 3 * (P1 - P0) over
    // a first knot span of 1. Setting them equal gives the factor 1 / 3, so P1 is (0, 1/3, 0).
    const vector P1 = P0 + (1.0 / 3) * (J1 - P0);
    EXPECT_LT(length_of(control_point(curved, 0, 1) - P1), 1e-12);
    // The wanted second derivative is b * (P0 - 2 J1 + J2) with b = 2, here 2 * (0, 1, 1). With
    // the first two spans of length 1 the cubic's own is 6 * (P0 - 1.5 P1 + 0.5 P2). Solving for
    // P2 gives (0, 5/3, 2/3).
    const vector P2 = (2.0 / 3) * (P0 - 2 * J1 + J2) + P0 + (J1 - P0);
    EXPECT_LT(length_of(control_point(curved, 0, 2) - P2), 1e-12);

    B_SURFACE_s* none = nullptr;
    // Continuity 3 is beyond what the loft supports and must be refused by the return value.
    EXPECT_FALSE(CNS__loft_boundary_conditions(&none, 2, pair, 3, 1, 1, 1, 1, 0, 1, 0, 3, false)) << "continuity 3";
}

TEST_F(BooleanSum, RowsOfASurfaceAndTheirScales)
{
    std::vector<vector> net;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) net.push_back({double(i), double(j), double(i * j)});
    // The u range ends at 0.5 and not at 1, so that the span length shows in the derivative scales
    // below.
    B_SURFACE_s* s = surface(2, 3, {0, 0.5}, {3, 3}, {0, 1}, {4, 4}, net);
    B_CURVE_s* last = nullptr;
    // Direction 1 asks for a curve in v and the index counts u rows, so index 2 is the row at the
    // end u = 0.5.
    ASSERT_TRUE(CNS__b_surface_row_curve(&last, s, 1, 2));
    EXPECT_EQ(last->nurbs->n_vertices, 4);
    EXPECT_LT(length_of(point_of(as_node(last), 0.3) - at(s, 0.5, 0.3)), 1e-12) << "the last u row as a curve in v";
    B_CURVE_s* column = nullptr;
    ASSERT_TRUE(CNS__b_surface_row_curve(&column, s, 0, 0));
    double start[2], end[2];
    CNS__end_derivative_scales(start, end, column, true, true);
    // For degree p over a span h the scales are p / h and p * (p - 1) / (h * h): 2 / 0.5 = 4 and 2
    // / 0.25 = 8.
    EXPECT_DOUBLE_EQ(start[0], 4) << "degree 2 over a span of 0.5";
    EXPECT_DOUBLE_EQ(start[1], 8);
    // With both flags off the span plays no part, and the factors are those of the degree alone: 2
    // and 2 * 1.
    CNS__end_derivative_scales(start, end, column, false, false);
    EXPECT_DOUBLE_EQ(end[0], 2);
    EXPECT_DOUBLE_EQ(end[1], 2);
    B_CURVE_s* outside = nullptr;
    // The surface has three u rows, so index 3 is one past the last. The call must fail and leave
    // no curve.
    EXPECT_FALSE(CNS__b_surface_row_curve(&outside, s, 1, 3));
    EXPECT_EQ(outside, nullptr);
}

TEST_F(BooleanSum, CoonsPatchesOfStraightSides)
{
    struct case_t {
        const char* name;
        // The corners are named by u and then v, so c10 is at u = 1, v = 0.
        vector c00, c10, c01, c11;
        double tolerance;
        vector middle;
    } const cases[] = {
        {"unit square", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, 1e-6, {0.5, 0.5, 0}},
        {"skew quadrilateral", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}, 1e-6, {0.5, 0.5, 0.25}},
        {"null tolerance", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}, NULL_DOUBLE, {0.5, 0.5, 0.25}},
    };
    for (const case_t& c : cases) {
        // The first set holds the sides that run in u and the second those that run in v. They
        // must share their corner points, since the sum subtracts the corners once and gaps there
        // would remain in the patch.
        CNS_boundary_conditions sets[2] = {set_of({row({c.c00, c.c10}), row({c.c01, c.c11})}),
                                           set_of({row({c.c00, c.c01}), row({c.c10, c.c11})})};
        B_SURFACE_s* patch = nullptr;
        // Straight sides that share their corners agree, hence 2. A null tolerance must not stop
        // the patch from being made.
        EXPECT_EQ(CNS__boolean_sum_patch(&patch, sets, true, c.tolerance, DS_temporary), 2) << c.name;
        ASSERT_NE(patch, nullptr) << c.name;
        EXPECT_LT(length_of(at(patch, 0.5, 0.5) - c.middle), 1e-12) << c.name;
        for (double u : {0.0, 0.25, 1.0})
            for (double v : {0.0, 0.7, 1.0}) {
                // For straight sides the sum of the two ruled surfaces less the corner surface is
                // the bilinear surface. The skew case has one corner at z = 1, so its middle is at
                // 0.5 * 0.5 = 0.25.
                const vector bilinear =
                    (1 - u) * (1 - v) * c.c00 + u * (1 - v) * c.c10 + (1 - u) * v * c.c01 + u * v * c.c11;
                EXPECT_LT(length_of(at(patch, u, v) - bilinear), 1e-12) << c.name << u << ", " << v;
            }
        // The rows belong to the sets made in this pass of the loop, so they are released here,
        // after the last use of the patch.
        CNS__free_curve_array(sets[0].count, sets[0].rows);
        CNS__free_curve_array(sets[1].count, sets[1].rows);
    }
}

TEST_F(BooleanSum, DisagreeingTensorPartsInsideOrOnTheBoundary)
{
    // The flat net (i/3, j/3, 0) given twice, as rows in u and as rows in
    // v, with one control point of each set lifted.
    struct case_t {
        const char* name;
        int si, sj;  // the point of the u rows lifted by 0.3
        int ri, rj;  // the point of the v rows lifted by 0.1
        double tolerance;
        int result;
    } const cases[] = {
        {"twists only: 3 and the average", 1, 1, 1, 1, 1e-6, 3},
        {"null tolerance", 1, 1, 1, 1, NULL_DOUBLE, 2},
        {"a boundary point too: 0", 1, 0, 1, 1, 1e-6, 0},
    };
    for (const case_t& c : cases) {
        // Makes one row of the flat net, along u or along v, with the point at index lift_at
        // raised. An index of -1 matches no point and leaves the row flat.
        const auto net_row = [](int fixed, bool in_u, int lift_at, double lift) {
            std::vector<vector> points;
            for (int k = 0; k < 4; ++k) {
                vector p = in_u ? vector{k / 3.0, fixed / 3.0, 0} : vector{fixed / 3.0, k / 3.0, 0};
                if (k == lift_at) p.z = lift;
                points.push_back(p);
            }
            return row(points);
        };
        std::vector<B_CURVE_s*> u_rows, v_rows;
        // A u row is fixed in j and its points are counted by i, so the lifted point (si, sj) is
        // point si of row sj. For the v rows the two change places.
        for (int j : {0, 1, 2, 3}) u_rows.push_back(net_row(j, true, j == c.sj ? c.si : -1, 0.3));
        for (int i : {0, 1, 2, 3}) v_rows.push_back(net_row(i, false, i == c.ri ? c.rj : -1, 0.1));
        // Set order: boundary, first inside, last inside, other boundary.
        CNS_boundary_conditions sets[2] = {set_of({u_rows[0], u_rows[1], u_rows[2], u_rows[3]}),
                                           set_of({v_rows[0], v_rows[1], v_rows[2], v_rows[3]})};
        B_SURFACE_s* patch = nullptr;
        // In the first case the two sets give the inner point (1, 1) the heights 0.3 and 0.1,
        // which is a difference in the twists. In the third the u row on the boundary is lifted at
        // (1, 0), where the v row is flat, so the sets disagree about the boundary itself.
        EXPECT_EQ(CNS__boolean_sum_patch(&patch, sets, true, c.tolerance, DS_temporary), c.result) << c.name;
        ASSERT_NE(patch, nullptr) << c.name << ": made in every case";
        if (c.result != 0) {
            // The average (0.3 + 0.1) / 2 = 0.2 is taken even with a null tolerance, where the
            // result says 2 although the points differ.
            EXPECT_NEAR(control_point(patch, 1, 1).z, 0.2, 1e-12) << c.name;
        }
        CNS__free_curve_array(4, sets[0].rows);
        CNS__free_curve_array(4, sets[1].rows);
    }
}

TEST_F(BooleanSum, NetComparison)
{
    // Builds a biquadratic 3 by 3 net in which (1, 1) is the sole inner vertex. Lifted vertices
    // rise by 1, twice the tolerance of 0.5 used below.
    const auto flat = [this](std::vector<std::pair<int, int>> lifted) {
        std::vector<vector> net;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                vector p{double(i), double(j), 0};
                for (auto [a, b] : lifted)
                    if (a == i && b == j) p.z = 1;
                net.push_back(p);
            }
        return surface(2, 2, {0, 1}, {3, 3}, {0, 1}, {3, 3}, net);
    };
    B_SURFACE_s* base = flat({});
    struct case_t {
        const char* name;
        std::vector<std::pair<int, int>> lifted;
        int result;
    } const cases[] = {
        {"alike", {}, 2},
        {"inside only", {{1, 1}}, 3},
        {"boundary only", {{2, 1}}, 0},
        {"(0, 0) then (1, 1): the boundary decides", {{0, 0}, {1, 1}}, 0},
    };
    // The last case has a difference on the boundary as well as one inside. The inner one must not
    // turn the answer from 0 into 3.
    for (const case_t& c : cases) EXPECT_EQ(CNS__compare_b_surface_nets(base, flat(c.lifted), 0.5), c.result) << c.name;
    // A 2 by 2 net against a 3 by 3 one: with unequal counts there are no matching vertices to
    // compare, and the answer is the same 0 as for a differing boundary.
    B_SURFACE_s* smaller = surface(1, 1, {0, 1}, {2, 2}, {0, 1}, {2, 2}, {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}});
    EXPECT_EQ(CNS__compare_b_surface_nets(base, smaller, 0.5), 0) << "counts differ";
}

TEST_F(BooleanSum, CompatibleSurfacesTakeTheLargestDegreesAndAllKnots)
{
    std::vector<vector> a_net, b_net;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) a_net.push_back({double(i), double(j), 0.1 * i * j});
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) b_net.push_back({double(i), double(j), 0.2 * (i + j * j)});
    // The inputs are chosen so that neither has both larger degrees or all the knots: 3 by 1 with
    // an inner v knot at 0.5, and 2 by 3 with an inner u knot at 0.25. Both must therefore be
    // changed.
    B_SURFACE_s* in[2] = {surface(3, 1, {0, 1}, {4, 4}, {0, 0.5, 1}, {2, 1, 2}, a_net),
                          surface(2, 3, {0, 0.25, 1}, {3, 1, 3}, {0, 1}, {4, 4}, b_net)};
    B_SURFACE_s* out[2] = {};
    const auto raised = raised_by([&] {
        EXPECT_TRUE(CNS__make_b_surfaces_compatible(out, in, 2, NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE));
    });
    // Stops here if anything was raised, because the outputs are read through their pointers
    // below.
    ASSERT_EQ(raised, "");
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(out[k]->nurbs->u_degree, 3) << k;
        EXPECT_EQ(out[k]->nurbs->v_degree, 3) << k;
        EXPECT_EQ(knots_of(out[k], 0), (std::vector<double>{0, 0.25, 1})) << k;
        EXPECT_EQ(knots_of(out[k], 1), (std::vector<double>{0, 0.5, 1})) << k;
        // Raising degrees and inserting knots change the net but not the surface, so points are
        // compared and not vertices. The samples lie on both sides of the inner knots.
        for (double u : {0.1, 0.6})
            for (double v : {0.2, 0.9})
                EXPECT_LT(length_of(at(out[k], u, v) - at(in[k], u, v)), 1e-12) << "the shape is kept " << k;
    }
    // Equal counts are what allows the nets to be combined vertex by vertex afterwards.
    EXPECT_EQ(out[0]->nurbs->n_u_vertices, out[1]->nurbs->n_u_vertices);
    EXPECT_EQ(out[0]->nurbs->n_v_vertices, out[1]->nurbs->n_v_vertices);

    B_SURFACE_s* sum = nullptr;
    // Weights 1 and -1 give the difference of the surfaces. On a common basis, combining the
    // control points combines the points at any (u, v) in the same way.
    const double weights[2] = {1.0, -1.0};
    ASSERT_TRUE(CNS__combine_b_surfaces(&sum, 2, out, weights, DS_temporary));
    EXPECT_LT(length_of(at(sum, 0.6, 0.2) - (at(in[0], 0.6, 0.2) - at(in[1], 0.6, 0.2))), 1e-12);
}

// Smoothing a bicubic B-surface over [0, 1]^2 across a C0 crease along u =
// 0.5 (a triple knot), with more knots in u when asked.
class Smoothing : public BooleanSum {
protected:
    // Extra knots must be distinct, lie strictly between 0 and 1 and differ from 0.5, because they
    // are entered once each and the crease adds 0.5 itself.
    static B_SURFACE_s* creased(std::vector<double> more_knots = {})
    {
        std::vector<double> uk{0};
        std::vector<int> um{4};
        std::vector<double> inner = more_knots;
        inner.push_back(0.5);
        std::sort(inner.begin(), inner.end());
        for (double k : inner) {
            uk.push_back(k);
            // A triple knot in a cubic removes all guaranteed smoothness but the position, which
            // is what lets the net bend sharply there.
            um.push_back(k == 0.5 ? 3 : 1);
        }
        uk.push_back(1);
        um.push_back(4);
        // The multiplicities add up to 4 + 3 + 4 plus the extra knots. Less degree + 1 = 4 that is
        // 7 plus the extra knots.
        const int n_u = 3 + static_cast<int>(more_knots.size()) + 4;
        int crease = 0;  // the vertex index at u = 0.5
        for (double k : more_knots)
            if (k < 0.5) ++crease;
        // The triple knot makes the surface pass through one row of vertices. It is row 3 without
        // extra knots, and each single knot before 0.5 moves it up by one: with 0.48 and 0.52 it
        // is row 4 of 9.
        crease += 3;
        std::vector<vector> net;
        for (int i = 0; i < n_u; ++i)
            for (int j = 0; j < 4; ++j)
                net.push_back({i / (n_u - 1.0), j / 3.0, 0.3 * std::abs(i - crease) / n_u + 0.05 * j * j / 9.0});
        return surface(3, 3, uk, um, {0, 1}, {4, 4}, net);
    }
    // The multiplicity of the u knot at t (0 when none).
    static int knot_multiplicity(node* s, double t)
    {
        const NURBS_SURF_s* n = reinterpret_cast<B_SURFACE_s*>(s)->nurbs;
        // Knots are matched within 1e-12, since a computed band end such as 0.45 need not be the
        // same double as the literal.
        for (int i = 0; i < n->n_u_knots; ++i)
            if (std::fabs(n->u_knots->knots[i] - t) < 1e-12) return n->u_knot_mult->mult[i];
        return 0;
    }
    // The u derivatives of first and second order at (u, v).
    static void u_derivatives(vector d[3], node* s, double u, double v)
    {
        svec p{};
        // Order 2 in u and 0 in v fills the three places of d by order, so callers read the first
        // derivative from d[1] and the second from d[2].
        EXPECT_EQ(QSU_svec_at_parms(&p, d, 2, 0, u, v, s, false, false), 0);
    }
};

TEST_F(Smoothing, ACreaseIsReplacedByACurvatureContinuousBand)
{
    B_SURFACE_s* input = creased();
    node* out = nullptr;
    std::string raised = raised_by([&] { EXPECT_EQ(CNS__smooth_b_surface_discontinuities(&out, as_node(input), true, 1.0), 1); });
    ASSERT_EQ(raised, "");
    ASSERT_NE(out, nullptr);
    ASSERT_NE(out, as_node(input)) << "a copy";
    // The band reaches 0.05 to either side of the crease, and 0.44 and 0.56 lie just outside it.
    // Changes must stay within the band.
    for (double u : {0.0, 0.2, 0.44, 0.56, 0.8, 1.0})
        for (double v : {0.0, 0.5, 1.0})
            EXPECT_LT(length_of(surface_point(out, u, v) - at(input, u, v)), 1e-12) << "unchanged at " << u << ", " << v;
    // The band's ends are now knots of full multiplicity.
    EXPECT_EQ(knot_multiplicity(out, 0.45), 3);
    EXPECT_EQ(knot_multiplicity(out, 0.55), 3);
    // Knots of multiplicity 3 guarantee no more than a continuous position, so the smoothness at
    // the band's ends has to come from the control points. It is measured by derivatives taken
    // 1e-9 to each side of the knot.
    for (double edge : {0.45, 0.55})
        for (double v : {0.0, 0.3, 1.0}) {
            vector below[3], above[3];
            u_derivatives(below, out, edge - 1e-9, v);
            u_derivatives(above, out, edge + 1e-9, v);
            EXPECT_LT(length_of(below[1] - above[1]), 1e-6) << "first u-derivative at " << edge << ", " << v;
            // The tolerance grows with the size of the derivative, because second derivatives
            // across a band 0.1 wide can be large.
            EXPECT_LT(length_of(below[2] - above[2]), 1e-3 * (1 + length_of(below[2])))
                << "second u-derivative at " << edge << ", " << v;
        }
    EXPECT_EQ(knot_multiplicity(as_node(input), 0.45), 0) << "the input itself is untouched";
}

TEST_F(Smoothing, TheBandEndsAtNeighbouringKnots)
{
    // Knots at 0.48 and 0.52, closer than the band's margin of 0.05.
    B_SURFACE_s* input = creased({0.48, 0.52});
    node* out = nullptr;
    ASSERT_EQ(raised_by([&] { EXPECT_EQ(CNS__smooth_b_surface_discontinuities(&out, as_node(input), true, 1.0), 1); }), "");
    // The samples at 0.4799 and 0.5201 lie inside the usual margin but outside the narrowed band,
    // so a band that ignored the neighbouring knots would move them.
    for (double u : {0.3, 0.47, 0.4799, 0.5201, 0.53, 0.7})
        EXPECT_LT(length_of(surface_point(out, u, 0.4) - at(input, u, 0.4)), 1e-12) << "outside the band at " << u;
    // The neighbouring knots were single in the input and have full multiplicity after the patch
    // is put in.
    EXPECT_EQ(knot_multiplicity(out, 0.48), 3) << "the band ends at the neighbouring knots";
    EXPECT_EQ(knot_multiplicity(out, 0.52), 3);
    EXPECT_EQ(knot_multiplicity(out, 0.45), 0) << "and not at the margin";
}

TEST_F(Smoothing, NothingOfTheWantedKindOrNoBSurface)
{
    B_SURFACE_s* input = creased();
    node* out = nullptr;
    // With the flag off the crease is not of the wanted kind. The call still returns 1 and gives a
    // copy, so a caller can treat its result in the same way in both cases.
    ASSERT_EQ(raised_by([&] { EXPECT_EQ(CNS__smooth_b_surface_discontinuities(&out, as_node(input), false, 1.0), 1); }), "");
    ASSERT_NE(out, as_node(input));
    const NURBS_SURF_s* a = input->nurbs;
    const NURBS_SURF_s* b = reinterpret_cast<B_SURFACE_s*>(out)->nurbs;
    ASSERT_EQ(a->n_u_vertices * a->n_v_vertices, b->n_u_vertices * b->n_v_vertices);
    for (int q = 0; q < 3 * a->n_u_vertices * a->n_v_vertices; ++q)
        EXPECT_EQ(a->bspline_vertices->vertices[q], b->bspline_vertices->vertices[q]) << "an unchanged copy";

    node* plane = as_node(GDS_create_plane(origin, Z, DS_temporary, X));
    // The mark is taken after the plane is made, so the plane does not count among the nodes left
    // by the call.
    node* mark = DS_temp_mark();
    // The pointer starts as something other than null, so the check below proves that the call
    // cleared it. It is not followed here.
    node* replaced = reinterpret_cast<node*>(&out);
    EXPECT_FALSE(CNS__replace_b_surface_region(&replaced, plane, 0, 1, 0, 1, 0, 2, DS_temporary));
    EXPECT_EQ(replaced, nullptr);
    EXPECT_EQ(left_after(mark), 0) << "nothing made";
    DS_temp_clear(mark);
}

TEST_F(Smoothing, APatchNetOfAnotherSizeIsNotPasted)
{
    // The region [0.45, 0.55] of the creased surface made compatible has
    // more vertices than a bilinear patch: nothing is read past its net.
    B_SURFACE_s* input = creased({0.45, 0.55});
    // A bilinear patch over the same region with a net of 2 by 2, against the four v vertices that
    // the cubic surface has in v alone.
    B_SURFACE_s* small = surface(1, 1, {0.45, 0.55}, {2, 2}, {0, 1}, {2, 2},
                                 {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}});
    // Starts at the input so that the failing call has to write the null itself.
    node* out = as_node(input);
    EXPECT_FALSE(CNS__paste_b_surface_net(&out, input, small, 0.45, 0.55, 0, 1, DS_temporary));
    EXPECT_EQ(out, nullptr);
}

// The offset of a creased B-surface reports the crease of the surface under
// it, but has no knots of its own to bound a band: it comes back as an
// unchanged copy.
TEST_F(Smoothing, AnOffsetOfACreasedSurfaceComesBackUnchanged)
{
    B_SURFACE_s* under = creased();
    node* input = as_node(GDS_create_offset_surf(as_node(under), 0.01, '+', DS_temporary));
    node* out = nullptr;
    ASSERT_EQ(raised_by([&] { EXPECT_EQ(CNS__smooth_b_surface_discontinuities(&out, input, true, 1.0), 1); }), "");
    ASSERT_NE(out, nullptr);
    ASSERT_NE(out, input) << "a copy";
    // The copy must still be an offset of a B-surface, at the same distance, and not a surface
    // fitted in its place.
    ASSERT_EQ(DS_node_type(out), OFFSET_SURF_nt);
    const auto* copy = reinterpret_cast<OFFSET_SURF_s*>(out);
    EXPECT_EQ(copy->offset, 0.01);
    ASSERT_EQ(DS_node_type(copy->surface), B_SURFACE_nt);
    const NURBS_SURF_s* a = under->nurbs;
    const NURBS_SURF_s* b = reinterpret_cast<B_SURFACE_s*>(copy->surface)->nurbs;
    ASSERT_EQ(a->n_u_vertices * a->n_v_vertices, b->n_u_vertices * b->n_v_vertices);
    // The comparison goes down to the surface under the offset, where the crease is, and is exact.
    for (int q = 0; q < 3 * a->n_u_vertices * a->n_v_vertices; ++q)
        EXPECT_EQ(a->bspline_vertices->vertices[q], b->bspline_vertices->vertices[q]) << "the crease is kept";
}
