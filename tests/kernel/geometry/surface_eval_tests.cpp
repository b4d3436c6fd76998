// The surface evaluator on the elementary surfaces: closed-form points and
// derivatives in both layouts, normalised parameters, the undefined regions
// and the requests the evaluator refuses; and the parameteriser's round
// trip.
#include "tests/kernel/geometry/eval_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <functional>
#include <vector>

namespace {

// Builds small surfaces with known geometry, evaluates them through QSU_svec_at_parms and compares
// the results with closed-form points and with derivatives differenced numerically from those same
// points. A table pairs a factory with a point formula for five surface kinds, and both the
// derivative test and the parameteriser round trip walk it. The remaining tests fix the contract
// at the edges: which status comes back, and which outputs are cleared, filled or left as they
// were. Several of them preload outputs with marker values, so those must be set before the call
// they check.
struct analytic_case {
    const char* name;
    std::function<node*()> make;
    // The surface point by its geometric definition.
    std::function<vector(double, double)> point;
};

// The factories take Z as the axis and X as the reference direction, so u is measured from X
// towards Y. The closed forms hold only while both sides share this frame.
const vector X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};

vector E(double u) { return std::cos(u) * X + std::sin(u) * Y; }

std::vector<analytic_case> analytic_cases()
{
    // The lambdas capture these locals by value, so they stay valid after the function returns.
    // With the origin off zero, an evaluator that dropped the surface's location would disagree
    // with the closed form. The cone's radius at height v is 2 + v tan(0.3), because s / c is the
    // tangent of its half angle.
    const vector o{1, 2, 3};
    const double s = std::sin(0.3), c = std::cos(0.3);
    return {
        {"plane", [=] { return reinterpret_cast<node*>(GDS_create_plane(o, Z, DS_temporary, X)); },
         [=](double u, double v) { return o + u * X + v * Y; }},
        {"cylinder", [=] { return reinterpret_cast<node*>(GDS_create_cylinder(o, Z, 2.0, '+', DS_temporary, X)); },
         [=](double u, double v) { return o + v * Z + 2.0 * E(u); }},
        {"cone", [=] { return reinterpret_cast<node*>(GDS_create_cone(o, Z, 2.0, s, c, '+', DS_temporary, X)); },
         [=](double u, double v) { return o + v * Z + (2.0 + v * s / c) * E(u); }},
        {"sphere", [=] { return reinterpret_cast<node*>(GDS_create_sphere(o, 3.0, '+', DS_temporary, Z, X)); },
         [=](double u, double v) { return o + 3.0 * (std::cos(v) * E(u) + std::sin(v) * Z); }},
        {"torus", [=] { return reinterpret_cast<node*>(GDS_create_torus(o, Z, 5.0, 1.5, '+', DS_temporary, X)); },
         [=](double u, double v) { return o + (5.0 + 1.5 * std::cos(v)) * E(u) + 1.5 * std::sin(v) * Z; }},
    };
}

// Derivative (i, j) of f by central differences, Richardson-extrapolated.
vector numeric_derivative(const std::function<vector(double, double)>& f, double u, double v, int i, int j)
{
    // Each level takes a central difference in one variable and recurses, using up the u orders
    // before the v orders, so order (i, j) costs 2^(i+j) calls of f. The inner function is a
    // std::function because it has to call itself by name.
    auto diff = [&](double h) {
        std::function<vector(double, double, int, int)> d = [&](double a, double b, int p, int q) -> vector {
            if (p > 0) return (1.0 / (2 * h)) * (d(a + h, b, p - 1, q) - d(a - h, b, p - 1, q));
            if (q > 0) return (1.0 / (2 * h)) * (d(a, b + h, p, q - 1) - d(a, b - h, p, q - 1));
            return f(a, b);
        };
        return d(u, v, i, j);
    };
    // The index is i + j - 1, so (1, 0) uses 1e-4 and (2, 2) uses 5e-2. Order (0, 0) would index
    // before the array and must not be requested.
    const double steps[] = {1e-4, 2e-3, 1e-2, 5e-2};  // by total order: truncation against rounding
    const double h = steps[i + j - 1];
    // The central difference error goes as h squared, so halving h leaves a quarter of it: (4(D +
    // e/4) - (D + e)) / 3 = D, with only higher-order error remaining.
    return (1.0 / 3.0) * (4.0 * diff(h / 2) - diff(h));
}

}  // namespace

TEST_F(Evaluation, AnalyticPointsAndDerivativesInBothLayouts)
{
    // The v values stay inside the sphere's range of plus or minus pi/2 and well above the cone's
    // apex, near v = -6.47, so all five kinds are defined at these places.
    const double parms[][2] = {{0.0, 0.0}, {0.7, -0.4}, {2.5, 1.1}, {4.0, 0.3}, {6.1, -1.2}};
    for (const analytic_case& k : analytic_cases()) {
        node* surface = k.make();
        for (const auto& p : parms) {
            const double u = p[0], v = p[1];
            vector square[16];
            svec at{};
            ASSERT_EQ(QSU_svec_at_parms(&at, square, 3, 3, u, v, surface, false, false), 0) << k.name;
            EXPECT_LT(gap(at.pvec, k.point(u, v)), 1e-12) << k.name << " at " << u << ", " << v;
            EXPECT_EQ(at.surface, surface);
            for (int j = 0; j <= 3; ++j)
                for (int i = 0; i <= 3; ++i) {
                    // The square layout advances u fastest with a row length of the requested u
                    // order plus one, here 4. The row length stays 4 even though orders above 2
                    // come back null.
                    const vector d = square[j * 4 + i];
                    if (i > 2 || j > 2) {
                        EXPECT_TRUE(vector_is_null(d)) << k.name << " entry " << i << "," << j;
                        continue;
                    }
                    if (i + j == 0) continue;
                    EXPECT_LT(gap(d, numeric_derivative(k.point, u, v, i, j)), 1e-5)
                        << k.name << " entry " << i << "," << j << " at " << u << ", " << v;
                }
            vector tri[6];
            ASSERT_EQ(QSU_svec_at_parms(&at, tri, 2, 2, u, v, surface, true, false), 0);
            // The triangular layout packs only entries with i + j <= 2, so (1, 1) is at place 4
            // there but at 1 * 4 + 1 = 5 in the square. The comparison is exact: both layouts must
            // give identical values.
            const int from_square[6] = {0, 1, 2, 4, 5, 8};  // (0,0) (1,0) (2,0) (0,1) (1,1) (0,2)
            for (int e = 0; e < 6; ++e) EXPECT_EQ(tri[e], square[from_square[e]]) << k.name << " place " << e;
        }
    }
}

TEST_F(Evaluation, PointOnlyRequestWritesEntryZeroOnly)
{
    node* sphere = reinterpret_cast<node*>(GDS_create_sphere({0, 0, 0}, 1.0, '+', DS_temporary, Z, X));
    vector d[3] = {{7, 7, 7}, {7, 7, 7}, {7, 7, 7}};
    svec at{};
    ASSERT_EQ(QSU_svec_at_parms(&at, d, 0, 0, 0.5, 0.5, sphere, false, false), 0);
    // The bound is so small that entry 0 has to equal the svec's point exactly.
    EXPECT_LT(gap(d[0], at.pvec), 0.0 + 1e-300);
    EXPECT_EQ(d[1], (vector{7, 7, 7}));
}

TEST_F(Evaluation, NormalisedParametersAndUndefinedRegions)
{
    node* cylinder = reinterpret_cast<node*>(GDS_create_cylinder({0, 0, 0}, Z, 1.0, '+', DS_temporary, X));
    const double s = std::sin(0.5), c = std::cos(0.5);
    node* cone = reinterpret_cast<node*>(GDS_create_cone({0, 0, 0}, Z, 1.0, s, c, '+', DS_temporary, X));
    node* sphere = reinterpret_cast<node*>(GDS_create_sphere({0, 0, 0}, 1.0, '+', DS_temporary, Z, X));
    node* horn = reinterpret_cast<node*>(GDS_create_torus({0, 0, 0}, Z, 1.0, 1.0, '+', DS_temporary, X));
    // The cone's radius 1 + v s / c reaches zero at v = -c / s, about -1.83. Smaller v lies beyond
    // the apex.
    const double apex = -c / s;
    struct row {
        const char* name;
        node* surface;
        double u, v;
        int status;
        double kept_u;  // the svec's u for status 0
    };
    // Wrapping brings 7.0 to about 0.717 and -0.5 to about 5.783, while -1e-12 is near enough to
    // zero to be kept and not sent to almost two pi. The horn torus has equal radii, so its tube
    // meets the axis at v = pi and v = 3.2 is past it.
    const row rows[] = {
        {"cylinder u = 7 wraps", cylinder, 7.0, 0.0, 0, 7.0 - two_pi},
        {"cylinder u = -0.5 wraps", cylinder, -0.5, 0.0, 0, two_pi - 0.5},
        {"cylinder u = -1e-12 kept", cylinder, -1e-12, 0.0, 0, -1e-12},
        {"cone at its apex", cone, 1.0, apex, 0, 1.0},
        {"cone beyond its apex", cone, 1.0, apex - 1e-6, 2, 0},
        {"sphere just past the pole within eps pi", sphere, 1.0, pi / 2 + 1e-12, 0, 1.0},
        {"sphere at v = 1.6", sphere, 1.0, 1.6, 2, 0},
        {"horn torus at v = pi", horn, 1.0, pi, 0, 1.0},
        {"horn torus at v = 3.2", horn, 1.0, 3.2, 2, 0},
    };
    for (const row& r : rows) {
        vector d[4];
        svec at{};
        ASSERT_EQ(QSU_svec_at_parms(&at, d, 1, 1, r.u, r.v, r.surface, false, false), r.status) << r.name;
        if (r.status == 0) {
            EXPECT_DOUBLE_EQ(at.u, r.kept_u) << r.name;
        } else {
            // An undefined region clears the svec as well as returning 2, so no earlier point or
            // parameter survives in it.
            EXPECT_EQ(at.surface, nullptr) << r.name;
            EXPECT_TRUE(vector_is_null(at.pvec)) << r.name;
            EXPECT_EQ(at.u, NULL_DOUBLE) << r.name;
            EXPECT_TRUE(vector_is_null(d[0])) << r.name << ": entry 0 is the kind's null point";
        }
    }
    svec handed{};
    ASSERT_EQ(QSU_handed_svec_at_parms(&handed, nullptr, 0, 0, 7.0, 0.0, cylinder, false, true, true), 0);
    EXPECT_EQ(handed.u, 7.0) << "the handed evaluator keeps the caller's u";
    svec plain{};
    QSU_svec_at_parms(&plain, nullptr, 0, 0, 7.0, 0.0, cylinder, false, false);
    // Sine and cosine repeat every two pi, so u = 7.0 and its wrapped value must give the same
    // point to rounding.
    EXPECT_LT(gap(handed.pvec, plain.pvec), 1e-15);
}

TEST_F(Evaluation, RefusedRequests)
{
    node* plane = reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, Z, DS_temporary, X));
    // The point is off the plane z = 0 and the parameters don't match it, so any write by a
    // refused call would show.
    svec before{plane, {1, 2, 3}, 4.0, 5.0};
    svec at = before;
    vector d[9];
    {
        report_capture reports;
        EXPECT_EQ(QSU_svec_at_parms(&at, d, 1, 1, NULL_DOUBLE, 0.0, plane, false, false), 1);
        ASSERT_EQ(reports.all().size(), 1u);
        EXPECT_EQ(reports.all()[0].format, "null parameters: $f $f");
        EXPECT_EQ(reports.all()[0].error_class, ERR_mild_interface);
    }
    // Null parameters leave the svec as the caller had it, unlike an undefined region or an
    // unsupported kind, which clear its surface.
    EXPECT_EQ(at.pvec, before.pvec);
    EXPECT_EQ(at.u, 4.0);

    // The triangular layout needs equal orders in u and v. Orders 2 and 1 raise an error and
    // unwind instead of returning a status.
    EXPECT_EQ(raised_by([&] { QSU_svec_at_parms(&at, d, 2, 1, 0.0, 0.0, plane, true, false); }),
              "class 1 QSU_svec_at_parms");
    EXPECT_EQ(at.u, 4.0) << "nothing written before the unwind";

    node* pipe = DS_alloc_node(PIPE_nt, 0, DS_temporary, nullptr);
    d[0] = {9, 9, 9};
    EXPECT_EQ(QSU_svec_at_parms(&at, d, 1, 1, 0.0, 0.0, pipe, false, false), 1);
    EXPECT_EQ(at.surface, nullptr);
    EXPECT_EQ(d[0], (vector{9, 9, 9})) << "the array is untouched";
    EXPECT_EQ(QSU_svec_at_parms(&at, d, 1, 1, 0.0, 0.0, nullptr, false, false), 1);

    // Completion finds nothing missing on a cylinder.
    node* cylinder = reinterpret_cast<node*>(GDS_create_cylinder({0, 0, 0}, Z, 1.0, '+', DS_temporary, X));
    EXPECT_EQ(QSU_svec_at_parms(&at, d, 1, 1, 0.3, 0.2, cylinder, false, true), 0);
}

TEST_F(Evaluation, ParameteriseReturnsTheParameters)
{
    // These lie within one turn of u and inside plus or minus pi/2 in v, so the parameters are
    // unique on all five kinds and can be compared without wrapping.
    const double us[] = {0.0, 0.4, 1.9, 3.3, 5.9};
    const double vs[] = {-0.9, -0.2, 0.5, 1.3};
    for (const analytic_case& k : analytic_cases()) {
        node* surface = k.make();
        for (double u : us)
            for (double v : vs) {
                svec at{};
                ASSERT_EQ(QSU_svec_at_parms(&at, nullptr, 0, 0, u, v, surface, false, false), 0) << k.name;
                // Only the surface and the point are carried over. The null parameters make the
                // parameteriser compute both from position.
                svec s{surface, at.pvec, NULL_DOUBLE, NULL_DOUBLE};
                ASSERT_EQ(QSU_parameterise_svec(&s), 0) << k.name;
                EXPECT_NEAR(s.u, u, 1e-12) << k.name << " at " << u << ", " << v;
                EXPECT_NEAR(s.v, v, 1e-12) << k.name << " at " << u << ", " << v;
            }
    }
    node* sphere = reinterpret_cast<node*>(GDS_create_sphere({0, 0, 0}, 2.0, '+', DS_temporary, Z, X));
    // Every u gives the same point at a pole, so the parameteriser has to settle on one, and that
    // is zero.
    svec pole{sphere, {0, 0, 2}, NULL_DOUBLE, NULL_DOUBLE};
    ASSERT_EQ(QSU_parameterise_svec(&pole), 0);
    EXPECT_EQ(pole.u, 0.0);
    EXPECT_DOUBLE_EQ(pole.v, pi / 2);

    node* cone = reinterpret_cast<node*>(GDS_create_cone({0, 0, 0}, Z, 1.0, 0.5, std::sqrt(0.75), '+', DS_temporary, X));
    // The cone has radius 1 at this height, so the point is on the axis and off the surface. It
    // has no angle, yet the call succeeds with u = 0.
    svec centre{cone, {0, 0, 0}, NULL_DOUBLE, NULL_DOUBLE};
    ASSERT_EQ(QSU_parameterise_svec(&centre), 0);
    EXPECT_EQ(centre.u, 0.0);

    // Apple torus: a point of the inner part lies in the excluded zone.
    node* apple = reinterpret_cast<node*>(GDS_create_torus({0, 0, 0}, Z, 1.0, 2.0, '+', DS_temporary, X));
    // From the tube centre the point is 1 inwards and 1 up, giving v = 3 pi / 4, about 2.36. That
    // is past 2 pi / 3, about 2.09, where 1 + 2 cos v falls to zero.
    svec inner{apple, {0, 0, 1.0}, NULL_DOUBLE, NULL_DOUBLE};
    EXPECT_EQ(QSU_parameterise_svec(&inner), 1);
    svec outer{apple, {3, 0, 0}, NULL_DOUBLE, NULL_DOUBLE};
    EXPECT_EQ(QSU_parameterise_svec(&outer), 0);

    // Both set: nothing happens, even off the surface.
    node* plane = reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, Z, DS_temporary, X));
    svec set{plane, {5, 5, 5}, 1.0, 2.0};
    EXPECT_EQ(QSU_parameterise_svec(&set), 0);
    EXPECT_EQ(set.u, 1.0);
    node* pipe = DS_alloc_node(PIPE_nt, 0, DS_temporary, nullptr);
    svec unsupported{pipe, {0, 0, 0}, NULL_DOUBLE, NULL_DOUBLE};
    // Here 2 means an unsupported kind and 1 the excluded zone. The evaluator uses 1 for the
    // unsupported kind and 2 for an undefined region, so the two sets of codes can't be
    // interchanged.
    EXPECT_EQ(QSU_parameterise_svec(&unsupported), 2);
    EXPECT_EQ(unsupported.u, NULL_DOUBLE);
}
