// Signed distances and implicit functions of the elementary surfaces: the
// values at their special points, derivatives against central differences,
// the sense, the offset surface and the interval forms over boxes.
#include "kernel/geometry/qsu.h"
#include "tests/kernel/geometry/geometry_fixture.h"

#include <functional>
#include <vector>

namespace {

// Height of the cone's apex below its origin plane, since radius 1 / tan 30 degrees = sqrt(3), and
// of the tips of the tori with radii 1 or -1 and 2, since sqrt(2^2 - 1^2) = sqrt(3).
const double root3 = std::sqrt(3.0);

// Builds one surface of each elementary kind in a fixed position, so that the tests can state
// expected distances as plain numbers. Each builder takes the sense, which lets a test make two
// nodes that differ in nothing else.
class Fields : public GeometryEnquiry {
protected:
    node* plane(char sense = '+')
    {
        auto* s = make<PLANE_s>(PLANE_nt);
        s->pvec = {0, 0, 1};
        s->normal = {0, 0, 1};
        s->x_axis = {1, 0, 0};
        s->sense = sense;
        return reinterpret_cast<node*>(s);
    }
    node* cylinder(char sense = '+')
    {
        auto* s = make<CYLINDER_s>(CYLINDER_nt);
        s->pvec = {1, 0, 0};
        // Unit length (0.36 + 0.64 = 1) and oblique in y and z, so the derivatives mix those two
        // coordinates.
        s->axis = {0, 0.6, 0.8};
        s->radius = 2;
        s->x_axis = {1, 0, 0};
        s->sense = sense;
        return reinterpret_cast<node*>(s);
    }
    // Half-angle 30 degrees, radius 1 at pvec = origin: apex at -sqrt(3) z.
    node* cone(char sense = '+')
    {
        auto* s = make<CONE_s>(CONE_nt);
        s->pvec = {0, 0, 0};
        s->axis = {0, 0, 1};
        s->radius = 1;
        s->sin_half_angle = 0.5;
        s->cos_half_angle = root3 / 2;
        s->x_axis = {1, 0, 0};
        s->sense = sense;
        return reinterpret_cast<node*>(s);
    }
    node* sphere(char sense = '+')
    {
        auto* s = make<SPHERE_s>(SPHERE_nt);
        s->centre = {1, 2, 3};
        s->radius = 2;
        s->axis = {0, 0, 1};
        s->x_axis = {1, 0, 0};
        s->sense = sense;
        return reinterpret_cast<node*>(s);
    }
    // The radii choose the shape: 3 and 1 give a ring, 1 and 2 an apple whose tube crosses the
    // axis, and a negative major radius, -1 with 2, the lemon.
    node* torus(double major, double minor, char sense = '+')
    {
        auto* s = make<TORUS_s>(TORUS_nt);
        s->centre = {0, 0, 0};
        s->axis = {0, 0, 1};
        s->major_radius = major;
        s->minor_radius = minor;
        s->x_axis = {1, 0, 0};
        s->sense = sense;
        return reinterpret_cast<node*>(s);
    }
};

using field_fn = std::function<int(double*, vector*, double*, node*, vector, int)>;

// Puts QSU_distance in the shape of field_fn, so that one loop can run both fields. The flag
// starts at 9, so the check for 1 also shows that the call wrote it.
int distance_of(double* v, vector* g, double* h, node* s, vector p, int order)
{
    char exact = 9;
    const int r = QSU_distance(&exact, v, g, h, s, p, order, NULL_DOUBLE);
    EXPECT_EQ(exact, 1);
    return r;
}

// The same shape for the implicit function, which has no exactness flag. For the sphere, cylinder
// and torus cases the expected values follow f = d + d^2 / (2 r), with d the signed distance and r
// the radius (the minor one for a torus); for the plane and cone cases f = d.
int function_of(double* v, vector* g, double* h, node* s, vector p, int order)
{
    return QSU_function(v, g, h, s, p, order, NULL_DOUBLE);
}

TEST_F(Fields, ValuesAtSpecialPoints)
{
    struct point_case {
        const char* what;
        node* surface;
        vector p;
        double distance;
        // The highest derivative order delivered: 2 for gradient and second derivatives, 0 for the
        // value alone. It can differ from function_result: on the cylinder's axis the distance has
        // no gradient direction, while the function, quadratic in the radial distance, is still
        // smooth there.
        int distance_result;  // asked for order 2
        double function;
        int function_result;
    };
    // Distance from (0, 0, 1) to the apple's vertex at z = sqrt(3), about 0.732. The tube circle
    // centred at radius 1 passes nearer, at 2 - sqrt(2) = 0.586, but that point falls at radius 1
    // - sqrt(2), across the axis and off the surface, so the vertex is the nearest point.
    const double apple_gap = root3 - 1;
    // The far cylinder point lies 1e6 along the axis and 1e-6 off it, so the radial part has to
    // survive beside an axial part 1e12 times larger.
    const point_case cases[] = {
        {"plane above", plane(), {3, 4, 6}, 5, 2, 5, 2},
        {"cylinder axis", cylinder(), {1, 3, 4}, -2, 0, -1, 2},
        {"cylinder far along axis, off it by 1e-6",
         cylinder(), {1 + 1e-6, 6e5, 8e5}, 1e-6 - 2, 2, (1e-12 / 2 - 2) / 2, 2},
        {"cone polar region behind apex", cone(), {0, 0, -root3 - 3}, 3, 2, 3, 2},
        {"cone apex", cone(), {0, 0, -root3}, 0, 0, 0, 0},
        {"cone side point", cone(), {2, 0, 0}, 1 * root3 / 2, 2, root3 / 2, 2},
        {"sphere centre", sphere(), {1, 2, 3}, -2, 0, -1, 2},
        {"ring torus on axis", torus(3, 1), {0, 0, 0}, 3 - 1, 0, (9.0 - 1) / 2, 0},
        {"apple vertex region", torus(1, 2), {0, 0, 1}, -apple_gap, 2,
         apple_gap * apple_gap / 4 - apple_gap, 2},
        {"lemon beyond tip", torus(-1, 2), {0, 0, root3 + 0.5}, 0.5, 2, 0.25 / 4 + 0.5, 2},
    };
    for (const point_case& c : cases) {
        SCOPED_TRACE(c.what);
        double v = 0, h[9];
        // A marker value: where only the value is delivered, the distance call must leave the
        // gradient as it was.
        vector g{7, 7, 7};
        EXPECT_EQ(distance_of(&v, &g, h, c.surface, c.p, 2), c.distance_result);
        EXPECT_NEAR(v, c.distance, 1e-12);
        if (c.distance_result == 0) {
            EXPECT_EQ(g, (vector{7, 7, 7})) << "gradient untouched";
        }
        EXPECT_EQ(function_of(&v, &g, h, c.surface, c.p, 2), c.function_result);
        EXPECT_NEAR(v, c.function, 1e-12);
    }
}

// Gradient and second derivatives of both fields against central
// differences of the value (and of the gradient), at ordinary points and
// at points in the vertex and polar regions.
TEST_F(Fields, DerivativesAgreeWithCentralDifferences)
{
    struct surface_case {
        const char* what;
        node* surface;
        std::vector<vector> points;
    };
    const std::vector<surface_case> cases = {
        {"plane", plane(), {{0.3, -2, 4}}},
        {"cylinder", cylinder(), {{4, 1, 2}, {-1, 0.5, 0.2}}},
        {"cone", cone(), {{2, 1, 0.5}, {0.1, 0.2, -4}, {-1, 3, 2}}},
        {"sphere", sphere(), {{4, 1, 2}, {1.5, 2.2, 2.9}}},
        {"ring torus", torus(3, 1), {{4, 1, 0.5}, {-2, 2, -0.7}}},
        {"apple torus", torus(1, 2), {{0.1, 0.05, 1}, {2.5, 0.5, 0.4}}},
        {"lemon torus", torus(-1, 2), {{0.1, 0.05, 2.2}, {0.4, -0.2, 0.3}}},
    };
    // The truncation error of a central difference goes with step^2, about 1e-10, and rounding
    // adds about 1e-11 for values near 1, both well under the 1e-6 tolerance. A new point must lie
    // further than one step from any region boundary, or the two sides would sample different
    // formulas.
    const double step = 1e-5;
    for (const auto& c : cases)
        for (const field_fn& field : {field_fn(distance_of), field_fn(function_of)})
            for (const vector& p : c.points) {
                SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(p.x) + "," + std::to_string(p.y) + "," +
                             std::to_string(p.z));
                double v = 0, h[9];
                vector g;
                // Stops here if derivatives are lacking, since g and h would otherwise be compared
                // without having been set.
                ASSERT_EQ(field(&v, &g, h, c.surface, p, 2), 2);
                const vector axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
                for (int i = 0; i < 3; ++i) {
                    // A separate array for the shifted calls, so that h keeps the second
                    // derivatives at p for the comparisons below.
                    double vp = 0, vm = 0, hh[9];
                    vector gp, gm;
                    field(&vp, &gp, hh, c.surface, p + step * axes[i], 1);
                    field(&vm, &gm, hh, c.surface, p - step * axes[i], 1);
                    const double gi = i == 0 ? g.x : i == 1 ? g.y : g.z;
                    EXPECT_NEAR(gi, (vp - vm) / (2 * step), 1e-6) << "gradient " << i;
                    const vector dg = (1 / (2 * step)) * (gp - gm);
                    // Row i of h is the change of the whole gradient along axis i, so entry 3 i +
                    // j pairs axis i with gradient component j.
                    EXPECT_NEAR(h[3 * i + 0], dg.x, 1e-6) << "row " << i;
                    EXPECT_NEAR(h[3 * i + 1], dg.y, 1e-6) << "row " << i;
                    EXPECT_NEAR(h[3 * i + 2], dg.z, 1e-6) << "row " << i;
                }
            }
}

TEST_F(Fields, NegativeSenseNegatesValueGradientAndSecondDerivatives)
{
    // Away from the axes, the apex and the sphere's centre, so both fields of every pair deliver
    // order 2.
    const vector p{2.5, 0.5, 0.4};
    const std::pair<node*, node*> pairs[] = {
        {plane('+'), plane('-')}, {cylinder('+'), cylinder('-')}, {cone('+'), cone('-')},
        {sphere('+'), sphere('-')}, {torus(1, 2, '+'), torus(1, 2, '-')}};
    for (const auto& [plus, minus] : pairs)
        for (const field_fn& field : {field_fn(distance_of), field_fn(function_of)}) {
            double vp, vm, hp[9], hm[9];
            vector gp, gm;
            ASSERT_EQ(field(&vp, &gp, hp, plus, p, 2), 2);
            ASSERT_EQ(field(&vm, &gm, hm, minus, p, 2), 2);
            // Compared without a tolerance: changing a sign is exact in floating point, so the two
            // senses must agree to the last bit.
            EXPECT_EQ(vm, -vp);
            EXPECT_EQ(gm, -gp);
            for (int i = 0; i < 9; ++i) EXPECT_EQ(hm[i], -hp[i]);
        }
}

TEST_F(Fields, OffsetSurfaceSubtractsItsOffsetAndKeepsTheUnderlyingGradient)
{
    auto* offset = make<OFFSET_SURF_s>(OFFSET_SURF_nt);
    offset->surface = plane();
    offset->offset = 2;
    offset->sense = '+';
    char exact = 9;
    double v = 0, h[9];
    vector g;
    // The plane passes through z = 1.
    EXPECT_EQ(QSU_distance(&exact, &v, &g, h, reinterpret_cast<node*>(offset), {0, 0, 6}, 1, NULL_DOUBLE), 1);
    EXPECT_EQ(exact, 1);
    // The point is 5 above the plane and the offset takes off 2. The offset is constant, so it
    // drops out of the gradient.
    EXPECT_DOUBLE_EQ(v, 3);
    EXPECT_EQ(g, (vector{0, 0, 1}));
    EXPECT_EQ(QSU_function(&v, &g, h, reinterpret_cast<node*>(offset), {0, 0, 6}, 1, NULL_DOUBLE), 1);
    EXPECT_DOUBLE_EQ(v, 3);
}

// A received chain of offset surfaces deeper than the kernel follows gives
// a failed field, not a stack overflow.
TEST_F(Fields, DeepOffsetChainFails)
{
    node* under = plane();
    // Each pass wraps the surface made before it, so the outermost node is the one evaluated.
    // Going 5 past the limit keeps the test clear of the exact depth at which the chain is
    // refused.
    for (int i = 0; i < QSU_geometry_depth_limit + 5; ++i) {
        auto* o = make<OFFSET_SURF_s>(OFFSET_SURF_nt);
        o->surface = under;
        o->offset = 0.5;
        o->sense = '+';
        under = reinterpret_cast<node*>(o);
    }
    char exact = 0;
    double v = 0;
    // Order 0 asks for the value alone, so null is passed for the gradient and second derivatives.
    // Result 3 marks a failed field.
    EXPECT_EQ(QSU_distance(&exact, &v, nullptr, nullptr, under, {0, 0, 0}, 0, NULL_DOUBLE), 3);
    EXPECT_EQ(QSU_function(&v, nullptr, nullptr, under, {0, 0, 0}, 0, NULL_DOUBLE), 3);
}

TEST_F(Fields, UnsupportedKindsFailAndABadOrderIsSevere)
{
    // None of the pipe's fields are filled in here; its node type alone should bring the failure.
    node* pipe = DS_alloc_node(PIPE_nt, 0, DS_temporary, nullptr);
    char exact = 0;
    double v = 0;
    for (node* s : {pipe, static_cast<node*>(nullptr)}) {
        EXPECT_EQ(QSU_distance(&exact, &v, nullptr, nullptr, s, {0, 0, 0}, 0, NULL_DOUBLE), 3);
        EXPECT_EQ(QSU_function(&v, nullptr, nullptr, s, {0, 0, 0}, 0, NULL_DOUBLE), 3);
    }
    const int code = ERR_protect(
        [&] {
            // The pipe would give result 3 at a valid order, so a severe error here shows that
            // order 3 is refused before the surface kind matters. If nothing is raised, the -1
            // below fails the check.
            QSU_function(&v, nullptr, nullptr, pipe, {0, 0, 0}, 3, NULL_DOUBLE);
            return -1;
        },
        [](const ERR_record& r) { return r.error_class; });
    EXPECT_EQ(code, ERR_severe);
}

// Every interval of a box form encloses the values sampled in its box, for
// both senses; a box round a sphere's centre gives the value only.
TEST_F(Fields, BoxFormsEncloseSampledValues)
{
    const box boxes[] = {{{0, 1}, {-1, 0.5}, {2, 3}}, {{-3, -2}, {1, 4}, {-0.5, 0.5}}, {{0.5, 1.5}, {1.5, 2.5}, {2.5, 3.5}}};
    for (node* s : {plane(), cylinder(), sphere(), plane('-'), cylinder('-'), sphere('-')})
        for (const box& b : boxes) {
            interval value, gradient[3], second[9];
            const int result = QSU_box_function(&value, gradient, second, s, b, 2);
            // Bounds count as inside. The third box is centred on (1, 2, 3), the sphere's centre,
            // and is the one box here that holds it.
            const bool holds_centre = DS_node_type(s) == SPHERE_nt && b.x.low <= 1 && 1 <= b.x.high &&
                                      b.y.low <= 2 && 2 <= b.y.high && b.z.low <= 3 && 3 <= b.z.high;
            EXPECT_EQ(result, holds_centre ? 0 : 2);
            // Five samples a side, ends included, so the corners are tested, where extremes often
            // lie. In the third box i = j = k = 2 hits the sphere's centre itself, where the point
            // form still gives order 2 although the box form gives 0.
            for (int i = 0; i <= 4; ++i)
                for (int j = 0; j <= 4; ++j)
                    for (int k = 0; k <= 4; ++k) {
                        const vector p{b.x.low + (b.x.high - b.x.low) * i / 4,
                                       b.y.low + (b.y.high - b.y.low) * j / 4,
                                       b.z.low + (b.z.high - b.z.low) * k / 4};
                        double v, h[9];
                        vector g;
                        ASSERT_EQ(function_of(&v, &g, h, s, p, 2), 2);
                        // The slack allows for rounding only. The test shows that the intervals
                        // enclose the samples, not that they are tight.
                        EXPECT_LE(value.low - 1e-12, v);
                        EXPECT_GE(value.high + 1e-12, v);
                        // With result 0 the gradient and second intervals are not delivered, so
                        // there is nothing to compare.
                        if (result < 2) continue;
                        const double gs[3] = {g.x, g.y, g.z};
                        for (int a = 0; a < 3; ++a) {
                            EXPECT_LE(gradient[a].low - 1e-12, gs[a]);
                            EXPECT_GE(gradient[a].high + 1e-12, gs[a]);
                        }
                        for (int a = 0; a < 9; ++a) {
                            EXPECT_LE(second[a].low - 1e-12, h[a]);
                            EXPECT_GE(second[a].high + 1e-12, h[a]);
                        }
                    }
        }
    interval value, gradient[3], second[9];
    // The torus has no box form, so the call fails whatever the box.
    EXPECT_EQ(QSU_box_function(&value, gradient, second, torus(3, 1), boxes[0], 2), 3);
}

// A cylinder whose axis lies close to a coordinate axis: the diagonal
// second derivative across that coordinate is small, and forming it as
// 1 - a_i^2 would lose most of its digits to cancellation.
TEST_F(Fields, CylinderSecondDerivativesKeepSmallDiagonalTermsExact)
{
    struct axis_case {
        const char* what;
        vector axis;
    };
    // Makes 1 - a_i^2 about 1e-10. Subtracting from 1 leaves a rounding error near 1e-16, a
    // relative error of about 1e-6, far beyond the 1e-12 allowed below.
    const double e = 1e-5;
    const double n = std::sqrt(1.0 + e * e);
    const axis_case cases[] = {{"axis near x", {1.0 / n, e / n, 0.0}}, {"axis near y", {0.0, 1.0 / n, e / n}}};
    for (const axis_case& c : cases) {
        auto* cyl = make<CYLINDER_s>(CYLINDER_nt);
        cyl->pvec = {0, 0, 0};
        cyl->axis = c.axis;
        cyl->radius = 1;
        cyl->x_axis = {0, 0, 1};
        cyl->sense = '+';
        // Off the axis along the coordinate at right angles to the axis'
        // plane, so that the gradient has no share in the small terms.
        const vector off = c.axis.z == 0.0 ? vector{0, 0, 3} : vector{3, 0, 0};
        double v = 0, h[9] = {};
        vector g{};
        ASSERT_EQ(distance_of(&v, &g, h, reinterpret_cast<node*>(cyl), off, 2), 2) << c.what;
        // Exactly e^2 / (1 + e^2) / 3 for the entry across the near axis.
        const int k = c.axis.z == 0.0 ? 0 : 4;
        // Written as a quotient, which needs no subtraction and so loses no digits. The 3 is the
        // point's distance from the axis, not the radius, which is 1.
        const long double small = (long double)e * e / (1.0L + (long double)e * e) / 3.0L;
        // A relative error, because the entry is only about 3.3e-11: an absolute tolerance of
        // 1e-12 would let through an error of 3 percent.
        EXPECT_LT(std::fabs((double)((h[k] - small) / small)), 1e-12) << c.what << " entry " << k;
    }
}

} // namespace
