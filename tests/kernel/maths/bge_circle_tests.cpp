// Recognition of circular arcs in rational Bezier spans: quadratic, cubic
// and higher-order spans made from known circles, and the near misses that
// must not pass (parabolas, perturbed weights, mirrored inner points,
// weights that are not positive, huge radii).
#include "kernel/maths/bge.h"
#include "tests/kernel/maths/geometry_fixture.h"

#include <vector>

namespace {

using span = std::vector<double>;

// The rational quadratic of the arc of angle `angle` from (r, 0, 0) about the
// z axis on the circle of radius r centred at `c`.
span quadratic_arc(double r, double angle, vector c = {0, 0, 0})
{
    const double half = angle / 2, w = std::cos(half);
    const vector p0 = c + vector{r, 0, 0};
    const vector p1 = c + (r / w) * vector{std::cos(half), std::sin(half), 0};
    const vector p2 = c + r * vector{std::cos(angle), std::sin(angle), 0};
    return {p0.x, p0.y, p0.z, 1, w * p1.x, w * p1.y, w * p1.z, w, p2.x, p2.y, p2.z, 1};
}

// The span raised by one degree (homogeneous points).
span elevated(const span& s)
{
    const int n = static_cast<int>(s.size()) / 4 - 1;  // degree
    span out(4 * (n + 2));
    for (int i = 0; i <= n + 1; ++i)
        for (int d = 0; d < 4; ++d) {
            const double a = i > 0 ? s[4 * (i - 1) + d] * i / (n + 1.0) : 0.0;
            const double b = i <= n ? s[4 * i + d] * (n + 1.0 - i) / (n + 1.0) : 0.0;
            out[4 * i + d] = a + b;
        }
    return out;
}

// The cubic arc as the kernel writes it: end weights 1, inner weights
// (2 cos(half) + 1) / 3, the degree-raised quadratic.
span cubic_arc(double r, double angle, vector c = {0, 0, 0}) { return elevated(quadratic_arc(r, angle, c)); }

class CircleOfSpan : public Geometry {
protected:
    int test(const span& s)
    {
        return BGE_circle_of_span(&centre, &normal, &radius, static_cast<int>(s.size()) / 4, s.data());
    }
    void expect_circle(vector c, double r)
    {
        EXPECT_NEAR(distance(centre, c), 0, 1e-9);
        EXPECT_NEAR(std::fabs(normal.z), 1, 1e-12);
        EXPECT_NEAR(radius, r, 1e-9);
    }
    void expect_null()
    {
        EXPECT_TRUE(vector_is_null(centre));
        EXPECT_TRUE(vector_is_null(normal));
        EXPECT_EQ(radius, NULL_DOUBLE);
    }
    vector centre, normal;
    double radius = 0;
};

TEST_F(CircleOfSpan, RecognisesArcsOfEveryForm)
{
    const vector c{1, -2, 0.5};
    struct arc_case {
        const char* what;
        span s;
        vector centre;
        double r;
    };
    const vector o{0, 0, 0};
    const arc_case cases[] = {
        {"quarter quadratic", quadratic_arc(1, M_PI / 2), o, 1},
        {"quadratic off the origin", quadratic_arc(2, 2.0, c), c, 2},
        {"cubic 120 degrees", cubic_arc(1.5, 2 * M_PI / 3, c), c, 1.5},
        {"cubic 30 degrees", cubic_arc(3, M_PI / 6), o, 3},
        {"cubic half turn", {1, 0, 0, 1, 1.0 / 3, 2.0 / 3, 0, 1.0 / 3, -1.0 / 3, 2.0 / 3, 0, 1.0 / 3, -1, 0, 0, 1}, o, 1},
        {"order 5 raised from a quadratic", elevated(elevated(quadratic_arc(2, 1.2, c))), c, 2},
        {"order 8", elevated(elevated(elevated(elevated(elevated(quadratic_arc(1, 2.5)))))), o, 1},
    };
    for (const arc_case& a : cases) {
        SCOPED_TRACE(a.what);
        ASSERT_EQ(test(a.s), 0);
        expect_circle(a.centre, a.r);
    }
}

TEST_F(CircleOfSpan, RejectsNearMissesWithNullOutputs)
{
    span parabola = quadratic_arc(1, M_PI / 2);
    parabola[4] /= parabola[7], parabola[5] /= parabola[7], parabola[6] /= parabola[7], parabola[7] = 1;
    span heavier = cubic_arc(1.5, 2 * M_PI / 3);
    for (int d = 0; d < 4; ++d) heavier[4 + d] *= 1 + 1e-6;
    span perturbed = elevated(elevated(quadratic_arc(2, 1.2)));
    perturbed[8] += 1e-6;
    // The inner control points mirrored behind the end points: the same
    // tangent lines, angles and weights, but the tangents point away.
    span mirrored = cubic_arc(1, 2 * M_PI / 3);
    for (int k : {1, 2}) {
        const int end = k == 1 ? 0 : 3;
        const double w = mirrored[4 * k + 3];
        for (int d = 0; d < 3; ++d) {
            const double p = mirrored[4 * k + d] / w, e = mirrored[4 * end + d] / mirrored[4 * end + 3];
            mirrored[4 * k + d] = w * (2 * e - p);
        }
    }
    span zero_weight = quadratic_arc(1, M_PI / 2);
    for (int d = 0; d < 4; ++d) zero_weight[4 + d] = 0;
    span negative = cubic_arc(1, 1.0);
    for (int d = 0; d < 4; ++d) negative[d] = -negative[d];
    const struct {
        const char* what;
        span s;
    } cases[] = {
        {"parabola", parabola},
        {"collinear", {0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 1}},
        {"cubic inner weight off by 1e-6", heavier},
        {"order 5 perturbed", perturbed},
        {"cubic with mirrored inner points", mirrored},
        {"zero inner weight", zero_weight},
        {"negative end weight", negative},
        {"radius beyond ten times the size", quadratic_arc(RES_ten_size() * 2, 0.001)},
        {"order 11", span(44, 1.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        centre = normal = {7, 7, 7};
        radius = 7;
        EXPECT_EQ(test(c.s), 1);
        expect_null();
    }
}

} // namespace
