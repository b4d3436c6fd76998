// Corner boundary curves: cubic Bezier SP-curves between the svecs of each
// corner record, the tangents chosen at the corners that are solved and
// the chord estimates at the others, the way round a periodic surface, and
// the small solvers behind the conjugate tangents.
#include "kernel/blend/ble.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "tests/kernel/blend/blend_fixture.h"

#include <cmath>
#include <vector>

namespace {

constexpr double corner_mm = 0.001;

class CornerCurves : public BlendCube {
protected:
    static svec on(node* surface, double u, double v)
    {
        svec s{};
        EXPECT_EQ(QSU_svec_at_parms(&s, nullptr, 0, 0, u, v, surface, false, false), 0);
        return s;
    }
    static node* ground_plane()
    {
        return reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, {1, 0, 0}));
    }
    // The Bezier vertices (u, v pairs) of a made corner curve.
    static std::vector<double> bezier_of(node* curve)
    {
        auto* sp = reinterpret_cast<SP_CURVE_s*>(curve);
        auto* b = reinterpret_cast<B_CURVE_s*>(sp->b_curve);
        NURBS_CURVE_s* nurbs = b->nurbs;
        EXPECT_EQ(nurbs->degree, 3);
        EXPECT_EQ(nurbs->n_vertices, 4);
        EXPECT_EQ(nurbs->vertex_dim, 2);
        std::vector<double> knots;
        for (int i = 0; i < nurbs->n_knots; ++i)
            for (int m = 0; m < nurbs->knot_mult->mult[i]; ++m) knots.push_back(nurbs->knots->knots[i]);
        EXPECT_EQ(knots, (std::vector<double>{0, 0, 0, 0, 1, 1, 1, 1}));
        return std::vector<double>(nurbs->bspline_vertices->vertices, nurbs->bspline_vertices->vertices + 8);
    }
};

TEST_F(CornerCurves, OnlyTheFirstCornerOfTwoRecordsIsSolved)
{
    // On a plane the distance Hessian vanishes: the solved corner keeps its
    // corner vectors where the chord pair fails (it runs straight through
    // the corner), while the other corner keeps its chords.
    node* plane = ground_plane();
    const double L = corner_mm;
    svec P = on(plane, 0, 0), Q = on(plane, L, 0), S = on(plane, -L, -0.1 * L);
    svec P_again = P;
    const double k = 1.0 / std::sqrt(2.0);
    BLE_corner_curve_record records[2] = {{0, 0, &P, {k, k, 0}, &Q, {1, 0, 0}},
                                    {0, 0, &S, {1, 0, 0}, &P_again, {k, -k, 0}}};
    node* curves[2] = {};
    ASSERT_TRUE(BLE__corner_sp_curves(curves, 2, records));
    ASSERT_NE(curves[0], nullptr);
    ASSERT_NE(curves[1], nullptr);

    const std::vector<double> first = bezier_of(curves[0]);
    const std::vector<double> expected_first = {0, 0, L / 6, L / 6, 2 * L / 3, 0, L, 0};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(first[i], expected_first[i], 1e-12) << "vertex value " << i;

    const std::vector<double> second = bezier_of(curves[1]);
    const std::vector<double> expected_second = {-L, -0.1 * L, -2 * L / 3, -0.1 * L * 2 / 3, -0.15 * L, 0.15 * L, 0, 0};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(second[i], expected_second[i], 1e-12) << "vertex value " << i;
}

// Tangents handed in with the records are the curves' end derivatives
// whatever the corner would do there: solve it, take the chord of a fixed
// record, or take the chord at a corner that is not solved.
TEST_F(CornerCurves, TangentsGivenWithTheRecordsAreTheCurvesEndDerivatives)
{
    node* plane = ground_plane();
    const double L = corner_mm;
    struct given_case {
        const char* name;
        int n;
        unsigned char fixed;
        vector first_tangent[2], second_tangent[2];
        std::vector<double> expected[2];
    };
    // Record 0 runs from (0, 0) to (L, 0); with two records, record 1 runs
    // from (-L, -L/10) back to (0, 0).
    const vector none{0, 0, 0};
    const std::vector<given_case> cases = {
        {"both sides of the solved corner and the far end given",
         2,
         0,
         {{0, L, 0}, none},
         {{0, -L, 0}, {L, 0.5 * L, 0}},
         {{0, 0, 0, L / 3, L, L / 3, L, 0},
          {-L, -0.1 * L, -2 * L / 3, -0.1 * L * 2 / 3, -L / 3, -L / 6, 0, 0}}},
        {"a fixed record's start given",
         1,
         1,
         {{0.3 * L, -0.6 * L, 0}, none},
         {none, none},
         {{0, 0, 0.1 * L, -0.2 * L, 2 * L / 3, 0, L, 0}, {}}},
    };
    for (const given_case& c : cases) {
        SCOPED_TRACE(c.name);
        svec P = on(plane, 0, 0), Q = on(plane, L, 0), S = on(plane, -L, -0.1 * L), P_again = P;
        const double k = 1.0 / std::sqrt(2.0);
        BLE_corner_curve_record records[2] = {{0, c.fixed, &P, {k, k, 0}, &Q, {1, 0, 0}},
                                              {0, c.fixed, &S, {1, 0, 0}, &P_again, {k, -k, 0}}};
        for (int i = 0; i < 2; ++i) {
            records[i].first_tangent = c.first_tangent[i];
            records[i].second_tangent = c.second_tangent[i];
        }
        node* curves[2] = {};
        ASSERT_TRUE(BLE__corner_sp_curves(curves, c.n, records));
        for (int i = 0; i < c.n; ++i) {
            ASSERT_NE(curves[i], nullptr);
            const std::vector<double> vertices = bezier_of(curves[i]);
            for (int m = 0; m < 8; ++m) EXPECT_NEAR(vertices[m], c.expected[i][m], 1e-12) << i << ": value " << m;
        }
    }
}

TEST_F(CornerCurves, ARecordWithoutFirstSvecGivesNoCurveAndItsCornersTakeChords)
{
    node* plane = ground_plane();
    const double L = corner_mm;
    svec a = on(plane, 0, 0), b = on(plane, L, 0), c = on(plane, L, L), d = on(plane, 0, L), e = on(plane, 0, 0);
    BLE_corner_curve_record records[3] = {{0, 0, &a, {1, 0, 0}, &b, {1, 0, 0}},
                                    {0, 0, nullptr, {0, 1, 0}, &c, {0, 1, 0}},
                                    {0, 0, &d, {0, -1, 0}, &e, {0, -1, 0}}};
    node* curves[3] = {reinterpret_cast<node*>(1), reinterpret_cast<node*>(1), reinterpret_cast<node*>(1)};
    ASSERT_TRUE(BLE__corner_sp_curves(curves, 3, records));
    EXPECT_EQ(curves[1], nullptr);
    ASSERT_NE(curves[0], nullptr);
    ASSERT_NE(curves[2], nullptr);
    const std::vector<double> first = bezier_of(curves[0]), last = bezier_of(curves[2]);
    const std::vector<double> first_thirds = {0, 0, L / 3, 0, 2 * L / 3, 0, L, 0};
    const std::vector<double> last_thirds = {0, L, 0, 2 * L / 3, 0, L / 3, 0, 0};
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(first[i], first_thirds[i], 1e-15);
        EXPECT_NEAR(last[i], last_thirds[i], 1e-15);
    }
}

TEST_F(CornerCurves, APeriodicCurveGoesTheWayItsChordRuns)
{
    node* cylinder = reinterpret_cast<node*>(
        GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 0.005, '+', DS_temporary, {1, 0, 0}));
    svec from = on(cylinder, 6.2, 0), to = on(cylinder, 0.1, 0.001);
    BLE_corner_curve_record record{0, 1, &from, {0, 1, 0}, &to, {0, 1, 0}};
    node* curve = nullptr;
    ASSERT_TRUE(BLE__corner_sp_curves(&curve, 1, &record));
    ASSERT_NE(curve, nullptr);
    const std::vector<double> bezier = bezier_of(curve);
    EXPECT_NEAR(bezier[0], 6.2, 1e-12);
    EXPECT_NEAR(bezier[6], 6.383185, 1e-6);
    EXPECT_NEAR(to.u, 0.1 + 2 * M_PI, 1e-12);
    // The parameter path runs monotonically up through the seam.
    EXPECT_LT(bezier[0], bezier[2]);
    EXPECT_LT(bezier[2], bezier[4]);
    EXPECT_LT(bezier[4], bezier[6]);
}

struct hyperbola_case {
    const char* name;
    double A, B, C, D;
    bool found;
    std::vector<std::pair<double, double>> accepted;  // any of these
};

TEST_F(CornerCurves, NearestPointOfAHyperbolaToTheOrigin)
{
    const std::vector<hyperbola_case> cases = {
        {"the line x + y = 2", 0, 1, 1, -2, true, {{1, 1}}},
        {"the hyperbola xy = 1", 1, 0, 0, -1, true, {{1, 1}, {-1, -1}}},
        {"the line pair (x - 1)(y - 1) = 0", 1, -1, -1, 1, true, {{1, 0}}},
        {"the line y = 3 (only C and D)", 0, 0, 1, -3, true, {{0, 3}}},
        {"the line x = -2 (only B and D)", 0, 1, 0, 2, true, {{-2, 0}}},
        {"all coefficients zero: the point itself", 0, 0, 0, 0, true, {{0, 0}}},
        {"only D: no point", 0, 0, 0, 1, false, {}},
    };
    for (const hyperbola_case& c : cases) {
        SCOPED_TRACE(c.name);
        double x = NULL_DOUBLE, y = NULL_DOUBLE;
        ASSERT_EQ(nearest_on_hyperbola(&x, &y, 0, 0, c.A, c.B, c.C, c.D), c.found);
        if (!c.found) continue;
        bool matched = false;
        for (auto [ex, ey] : c.accepted) matched |= std::fabs(x - ex) < 1e-9 && std::fabs(y - ey) < 1e-9;
        EXPECT_TRUE(matched) << x << ", " << y;
        EXPECT_NEAR(c.A * x * y + c.B * x + c.C * y + c.D, 0.0, 1e-9);
    }
    // A point off the origin on the line pair: the nearer line wins.
    double x = 0, y = 0;
    ASSERT_TRUE(nearest_on_hyperbola(&x, &y, 0.2, 0.9, 1, -1, -1, 1));
    EXPECT_NEAR(x, 0.2, 1e-12);
    EXPECT_NEAR(y, 1.0, 1e-12);
}

TEST_F(CornerCurves, TangentPairsMustTurnTheRightWayAndMeetAtEnoughAngle)
{
    auto at = [](double cosine) { return vector{cosine, -std::sqrt(1 - cosine * cosine), 0}; };
    const vector X{1, 0, 0}, Z{0, 0, 1};
    struct valid_case {
        const char* name;
        vector t1, t2, G1, G2, R;
        const vector* T1;
        bool valid;
    };
    const vector against{-1, 0, 0};
    const std::vector<valid_case> cases = {
        {"cosine 0.88 is accepted", X, at(0.88), X, at(0.88), Z, nullptr, true},
        {"cosine 0.8801 is refused", X, at(0.8801), X, at(0.8801), Z, nullptr, false},
        {"turning the other way about R", X, at(0.5), X, at(0.5), -1.0 * Z, nullptr, false},
        {"t1 against G1", X, at(0.5), against, at(0.5), Z, nullptr, false},
        {"t2 against G2", X, at(0.5), X, -1.0 * at(0.5), Z, nullptr, false},
        {"t1 with its chord", X, at(0.5), X, at(0.5), Z, &X, true},
        {"t1 against its chord", X, at(0.5), X, at(0.5), Z, &against, false},
    };
    for (const valid_case& c : cases) {
        SCOPED_TRACE(c.name);
        bool flag = !c.valid;
        EXPECT_EQ(tangents_valid(&flag, c.t1, c.t2, c.G1, c.G2, c.R, c.T1, nullptr), c.valid);
        EXPECT_EQ(flag, c.valid);
    }
}

TEST_F(CornerCurves, ConjugatePairsSatisfyTheFormAndStayInTheirPlanes)
{
    const double M[9] = {2, 0.5, 0, 0.5, 1, 0.3, 0, 0.3, 3};
    auto form = [&](vector a, vector b) { return dot(a, MAT_matrix_times_vector(M, b)); };
    vector t1{}, t2{};
    const vector V1{1, 0, 0}, V2{0, 1, 0}, V3{0, 1, 0}, V4{0, 0, 1};
    ASSERT_TRUE(make_conjugate(&t1, &t2, V1, V2, V3, V4, M));
    EXPECT_NEAR(form(t1, t2), 0.0, 1e-12);
    EXPECT_NEAR(dot(t1, t1), 1.0, 1e-12);
    EXPECT_NEAR(dot(t2, t2), 1.0, 1e-12);
    EXPECT_NEAR(t1.z, 0.0, 1e-15);  // V1 + x V3
    EXPECT_NEAR(t2.x, 0.0, 1e-15);  // V2 + y V4

    // Already conjugate: handed back as they are.
    const double diagonal[9] = {1, 0, 0, 0, 2, 0, 0, 0, 3};
    ASSERT_TRUE(make_conjugate(&t1, &t2, {2, 0, 0}, {0, 0, 5}, V3, V4, diagonal));
    EXPECT_EQ(t1.x, 2.0);
    EXPECT_EQ(t2.z, 5.0);
}

TEST_F(CornerCurves, AKnownTangentGetsAConjugatePartnerInTheTangentPlane)
{
    // A cylinder face meeting a plane along its x = R line: the distance
    // Hessian at the corner is the cylinder's, curving about z.
    const double R = 0.005;
    node* cylinder = reinterpret_cast<node*>(
        GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, R, '+', DS_temporary, {1, 0, 0}));
    node* plane = reinterpret_cast<node*>(GDS_create_plane({R, 0, 0}, {1, 0, 0}, DS_temporary, {0, 1, 0}));
    svec on_cylinder = on(cylinder, 0, 0);
    svec on_plane{plane, on_cylinder.pvec, NULL_DOUBLE, NULL_DOUBLE};
    double M[9];
    ASSERT_TRUE(distance_hessian(M, &on_cylinder, &on_plane));
    EXPECT_NEAR(M[4], 1.0 / R, 1e-6);  // d2/dy2 of the cylinder's distance

    const vector N{1, 0, 0};
    const vector known{0, 0.7, 0.7};  // the start tangent, fixed
    const vector X1{0, 0.001, 0.001}, X2{0, -0.001, 0.002};
    vector start = known, end = null_vector;
    end_tangents(&start, &end, {0, 0, 1}, {0, 0, 1}, &on_cylinder, &on_plane, X1, X2, {0, 1, 1}, {0, -1, 1}, N);
    EXPECT_EQ(start.y, known.y);
    EXPECT_EQ(start.z, known.z);
    ASSERT_FALSE(vector_is_null(end));
    EXPECT_NEAR(dot(MAT_matrix_times_vector(M, known), end), 0.0, 1e-12);
    EXPECT_NEAR(dot(end, N), 0.0, 1e-12);
    EXPECT_GT(dot(end, X2), 0.0);  // sized by its chord estimate
}

TEST_F(CornerCurves, DistanceHessiansAddWhereTheFacesGradientsOppose)
{
    // Cylinder A about z and cylinder B about a y line touch at (R, 0, 0):
    // A's outward gradient is +x, B's -x (or +x with B reversed). Either way
    // the corner's form curves both ways: A's y term and B's z term both
    // count positively.
    const double R = 0.005;
    node* a = reinterpret_cast<node*>(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, R, '+', DS_temporary, {1, 0, 0}));
    for (char sense : {'+', '-'}) {
        SCOPED_TRACE(sense);
        node* b = reinterpret_cast<node*>(
            GDS_create_cylinder({2 * R, 0, 0}, {0, 1, 0}, R, sense, DS_temporary, {1, 0, 0}));
        svec on_a = on(a, 0, 0);
        svec on_b{b, on_a.pvec, NULL_DOUBLE, NULL_DOUBLE};
        double M[9];
        ASSERT_TRUE(distance_hessian(M, &on_a, &on_b));
        EXPECT_NEAR(M[4], 1.0 / R, 1e-6);
        EXPECT_NEAR(M[8], 1.0 / R, 1e-6);
        EXPECT_NEAR(M[0], 0.0, 1e-6);
    }
}

TEST_F(CornerCurves, TheConeFallbackNeedsTheUnitDirectionSolver)
{
    // Start tangents conjugate to the end tangent through M and meeting it
    // at 30 degrees: a saddle form has one (the end tangent at 30 degrees
    // to e1); an elliptic form with these ratios has none.
    struct fallback_case {
        const char* name;
        double M[9];
        bool found;
    };
    const fallback_case cases[] = {
        {"a saddle form has a pair at the cone angle", {1, 0, 0, 0, -1, 0, 0, 0, 0}, true},
        {"an elliptic form cannot open that wide", {2, 0, 0, 0, 1, 0, 0, 0, 0}, false},
    };
    for (const fallback_case& c : cases) {
        SCOPED_TRACE(c.name);
        vector start{}, end{};
        bool found = false;
        const int code = ERR_protect(
            [&] {
                found = conjugate_fallback(&start, &end, c.M, {1, 0, 0}, {0, 1, 0}, 0.5, std::sqrt(3.0) / 2);
                return 0;
            },
            [](const ERR_record& r) { return r.code; });
        ASSERT_FALSE(code == ERR_code_not_available) << "the unit-direction solver failed: it raised code " << code;
        ASSERT_EQ(code, 0);
        ASSERT_EQ(found, c.found);
        if (!c.found) continue;
        EXPECT_NEAR(dot(start, MAT_matrix_times_vector(c.M, end)), 0.0, 1e-12);
        EXPECT_NEAR(dot(start, end), std::sqrt(3.0) / 2, 1e-9);
    }
}

// At a corner where neither conjugate pair through the chords or the corner
// vectors passes and the cone fallback keeps none of its candidates (an
// elliptic form whose solutions turn across e1), the last candidate it
// tried is still checked, and here it passes.
TEST_F(CornerCurves, TheConeFallbacksLastCandidateIsCheckedWhenItKeepsNone)
{
    // Cylinder A about x of radius 0.05 below the origin, cylinder B about y
    // of radius 1 above it: opposed gradients, so M = diag(1, 20, 0).
    const double R = 0.05;
    node* a = reinterpret_cast<node*>(GDS_create_cylinder({0, 0, -R}, {1, 0, 0}, R, '+', DS_temporary, {0, 0, 1}));
    node* b = reinterpret_cast<node*>(GDS_create_cylinder({0, 0, 1}, {0, 1, 0}, 1.0, '+', DS_temporary, {0, 0, -1}));
    svec s1{a, {0, 0, 0}, NULL_DOUBLE, NULL_DOUBLE};
    svec s2{b, {0, 0, 0}, NULL_DOUBLE, NULL_DOUBLE};
    double M[9];
    ASSERT_TRUE(distance_hessian(M, &s1, &s2));
    ASSERT_NEAR(M[0], 1.0, 1e-9);
    ASSERT_NEAR(M[4], 20.0, 1e-9);
    const vector x{1, 0, 0};
    vector fa{}, fe{};
    ASSERT_FALSE(conjugate_fallback(&fa, &fe, M, x, {0, 1, 0}, 0.5, std::sqrt(3.0) / 2)) << "no candidate kept";

    vector start = null_vector, end = null_vector;
    const vector V1{1, -3, 0}, V2{-1, -3, 0};
    ASSERT_TRUE(end_tangents(&start, &end, x, x, &s1, &s2, x, x, V1, V2, {0, 0, 1}));
    // The pair is the fallback's last candidate, scaled by the chords.
    bool valid = false;
    const vector su = (1.0 / std::sqrt(dot(start, start))) * start;
    const vector eu = (1.0 / std::sqrt(dot(end, end))) * end;
    EXPECT_TRUE(tangents_valid(&valid, su, eu, V1, V2, {0, 0, 1}, &x, &x));
    EXPECT_NEAR(dot(su, MAT_matrix_times_vector(M, eu)), 0.0, 1e-9) << "conjugate through M";
    EXPECT_NEAR(dot(su, eu), std::sqrt(3.0) / 2, 1e-9) << "at the cone angle";
}

}  // namespace
