// Form recognition of B-surface data: cylinders, flat rings and cones of
// revolution from rational nets, swept and ruled nets, the general form,
// the stored form answered without work, and the Bezier knot type recorded
// on the way.
#include "kernel/construct/bsu.h"
#include "tests/kernel/geometry/eval_fixture.h"

#include <vector>

namespace {

// This is the cosine of 45 degrees, the weight a quadratic quarter arc needs at its corner vertex
// when its end vertices have weight 1.
const double h = std::sqrt(0.5);

// The homogeneous full circle of nine quadratic vertices of the given
// radius about the z axis at height z.
std::vector<std::vector<double>> ring(double radius, double z)
{
    // Each entry is x, y and weight. Points on the circle alternate with corners of the enclosing
    // square, and the last entry repeats the first so that the curve closes.
    const double pts[9][3] = {{1, 0, 1}, {1, 1, h}, {0, 1, 1}, {-1, 1, h}, {-1, 0, 1},
                              {-1, -1, h}, {0, -1, 1}, {1, -1, h}, {1, 0, 1}};
    std::vector<std::vector<double>> out;
    for (const auto& p : pts) {
        const double w = p[2];
        // Coordinates are stored already multiplied by the weight. With radius 2 the corner (1, 1)
        // becomes (2h, 2h, zh, h), which divides back to (2, 2, z). Radius 0 puts all nine
        // vertices on the axis but keeps their weights, which is how the cone gets its pole row.
        out.push_back({radius * p[0] * w, radius * p[1] * w, z * w, w});
    }
    return out;
}

const double circle_knots[] = {0, 1, 2, 3, 4};
// The sum is 12 = 9 vertices + degree 2 + 1. Interior knots have multiplicity 2, the degree, so
// each of the four spans is a Bezier quarter arc of its own.
const int circle_mults[] = {3, 2, 2, 2, 3};
const double line_knots[] = {0, 1};
const int line_mults[] = {2, 2};

// A rational surface of revolution: `around_u` picks whether u runs round
// (nine vertices in u, two in v) or v does; the two rings given.
NURBS_SURF_s* revolution(const std::vector<std::vector<double>>& first, const std::vector<std::vector<double>>& second,
                         bool around_u)
{
    std::vector<double> v;
    if (around_u) {
        // The v index runs fastest in the vertex array, so with nine vertices in u the two rings
        // must be interleaved, one vertex from each in turn.
        for (int i = 0; i < 9; ++i)
            for (const auto* r : {&first, &second}) v.insert(v.end(), (*r)[i].begin(), (*r)[i].end());
        return GDS_create_b_surface_of_data(2, 1, 9, 2, v.data(), 5, 2, circle_knots, line_knots, circle_mults,
                                            line_mults, false, false, false, false, true, 4, '+', DS_temporary)
            ->nurbs;
    }
    // Here each ring is a complete u row, so the rings are appended one after the other.
    for (const auto* r : {&first, &second})
        for (int j = 0; j < 9; ++j) v.insert(v.end(), (*r)[j].begin(), (*r)[j].end());
    return GDS_create_b_surface_of_data(1, 2, 2, 9, v.data(), 2, 5, line_knots, circle_knots, line_mults,
                                        circle_mults, false, false, false, false, true, 4, '+', DS_temporary)
        ->nurbs;
}

// The corners come in the order (u0, v0), (u0, v1), (u1, v0), (u1, v1), three doubles each. In the
// parallelogram case the u edge is therefore (3, 0, 0) and the v edge (1, 2, 0).
NURBS_SURF_s* bilinear(std::vector<double> corners)
{
    return GDS_create_b_surface_of_data(1, 1, 2, 2, corners.data(), 2, 2, line_knots, line_knots, line_mults,
                                        line_mults, false, false, false, false, false, 3, '+', DS_temporary)
        ->nurbs;
}

// A non-rational bicubic-by-linear net: a wavy cubic profile in u
// extruded by `lift` in v.
NURBS_SURF_s* extruded_cubic(vector lift)
{
    std::vector<double> v;
    // The second v column is the first plus `lift`, so the two columns differ by one constant
    // vector, while y alternates 0, 0.5, 0, 0.5 along u and keeps that direction from being
    // straight.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 2; ++j) v.insert(v.end(), {i + j * lift.x, (i % 2) * 0.5 + j * lift.y, j * lift.z});
    const double k[] = {0, 1};
    const int um[] = {4, 4};
    return GDS_create_b_surface_of_data(3, 1, 4, 2, v.data(), 2, 2, k, k, um, line_mults, false, false, false, false,
                                        false, 3, '+', DS_temporary)
        ->nurbs;
}

// The vector must have a length other than zero, because it is divided by it.
vector unit(vector v) { return (1.0 / std::sqrt(dot(v, v))) * v; }

}  // namespace

TEST_F(Evaluation, FormsAreRecognisedFromTheNet)
{
    const vector none = null_vector;
    struct {
        const char* name;
        NURBS_SURF_s* nurbs;
        // The expected direction is 0 for u, 1 for v and 2 for both. For form 4 it is the straight
        // direction, but for form 8 the one that runs round: with `around_u` true the cylinder
        // expects 1 and the flat ring and the cone expect 0.
        int form, direction;
        vector first, second;  // expected particulars (null: must be null); axes compared up to sign
        // The cylinders expect their radius here, and the other forms expect NULL_DOUBLE.
        double real;
    } cases[] = {
        {"cylinder, translated along u", revolution(ring(2, 0), ring(2, 5), false), 4, 0, {0, 0, 1}, {0, 0, 0}, 2.0},
        {"cylinder, translated along v", revolution(ring(2, 0), ring(2, 5), true), 4, 1, {0, 0, 1}, {0, 0, 0}, 2.0},
        {"flat ring of concentric circles", revolution(ring(1, 0), ring(2, 0), true), 8, 0, {0, 0, 1}, {0, 0, 0},
         NULL_DOUBLE},
        {"cone with a pole row", revolution(ring(0, 3), ring(2, 0), true), 8, 0, {0, 0, 1}, {0, 0, 3}, NULL_DOUBLE},
        {"bilinear parallelogram", bilinear({0, 0, 0, 1, 2, 0, 3, 0, 0, 4, 2, 0}), 11, 2, {1, 0, 0}, unit({1, 2, 0}),
         NULL_DOUBLE},
        {"extruded cubic", extruded_cubic({0, 0, 2}), 11, 1, {0, 0, 1}, none, NULL_DOUBLE},
        {"twisted bilinear is ruled", bilinear({0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 1}), 9, 2, none, none, NULL_DOUBLE},
    };
    for (const auto& k : cases) {
        unsigned char form = 0;
        int direction = -1;
        vector first{}, second{};
        double real = 0;
        // The final `true` asks for the particulars as well as the form.
        ASSERT_EQ(BSU_find_form(&form, &direction, &first, &second, &real, k.nurbs, true), 0) << k.name;
        EXPECT_EQ(form, k.form) << k.name;
        EXPECT_EQ(k.nurbs->surface_form, k.form) << k.name << ": kept";
        EXPECT_EQ(direction, k.direction) << k.name;
        if (vector_is_null(k.first)) {
            EXPECT_TRUE(vector_is_null(first)) << k.name;
        } else {
            // The cross product vanishes for parallel vectors of either sense, so an axis of (0,
            // 0, -1) passes as well as (0, 0, 1).
            EXPECT_LT(gap(cross(first, k.first), {0, 0, 0}), 1e-9) << k.name;
        }
        const bool axis_point = k.form == 4 || k.form == 8;
        if (vector_is_null(k.second)) {
            EXPECT_TRUE(vector_is_null(second)) << k.name;
        } else if (axis_point) {
            // Any point of the axis is a correct answer, so only the offset across z is measured:
            // (0, 0, 7) against (0, 0, 0) gives a zero cross product, whereas (1, 0, 7) does not.
            EXPECT_LT(gap(cross(second - k.second, {0, 0, 1}), {0, 0, 0}), 1e-9) << k.name << ": on the axis";
        } else {
            EXPECT_LT(gap(second, k.second), 1e-9) << k.name;
        }
        if (k.real == NULL_DOUBLE) {
            EXPECT_EQ(real, NULL_DOUBLE) << k.name;
        } else {
            EXPECT_NEAR(real, k.real, 1e-9) << k.name;
        }
    }
}

TEST_F(Evaluation, GeneralAndStoredFormsAnswerWithoutParticulars)
{
    // A wavy non-rational net: neither straight nor spun.
    std::vector<double> v;
    // The height depends on i + 2j through a sine, so rows and columns are bent and differ by more
    // than a constant vector.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) v.insert(v.end(), {double(i), double(j), std::sin(i + 2.0 * j)});
    const double k[] = {0, 1};
    const int m[] = {4, 4};
    NURBS_SURF_s* wavy = GDS_create_b_surface_of_data(3, 3, 4, 4, v.data(), 2, 2, k, k, m, m, false, false, false,
                                                      false, false, 3, '+', DS_temporary)
                             ->nurbs;
    unsigned char form = 0;
    int direction = -1;
    vector first{}, second{};
    double real = 0;
    ASSERT_EQ(BSU_find_form(&form, &direction, &first, &second, &real, wavy, false), 0);
    EXPECT_EQ(form, 2);
    // Direction 3 goes with an answer that has no particulars.
    EXPECT_EQ(direction, 3);

    // Asked again with details: known forms 2 and 9 come back at once.
    for (NURBS_SURF_s* known : {wavy, bilinear({0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 1})}) {
        // This call makes sure that a form is stored before the detailed request. It does so for
        // the bilinear net, which is new here, and merely repeats the answer for `wavy`.
        BSU_find_form(&form, &direction, &first, &second, &real, known, false);
        const unsigned char stored = known->surface_form;
        ASSERT_EQ(BSU_find_form(&form, &direction, &first, &second, &real, known, true), 0);
        EXPECT_EQ(form, stored);
        // The same twisted net gave direction 2 when it was first recognised with details, as the
        // table above expects. Once its form is stored, the answer is 3 with null particulars.
        EXPECT_EQ(direction, 3);
        EXPECT_TRUE(vector_is_null(first) && vector_is_null(second));
        EXPECT_EQ(real, NULL_DOUBLE);
    }
}

TEST_F(Evaluation, BezierKnotsAreRecordedEvenWhenTheNetIsNotSpun)
{
    // Rational, Bezier-structured in u, but the rows are straight, not arcs.
    std::vector<double> v;
    // All weights are 1, so the homogeneous coordinates equal the positions, and the vertices form
    // an evenly spaced flat grid.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j) v.insert(v.end(), {double(i), double(j), 0.0, 1.0});
    const double uk[] = {0, 1};
    const int um[] = {3, 3};
    NURBS_SURF_s* flat = GDS_create_b_surface_of_data(2, 1, 3, 2, v.data(), 2, 2, uk, line_knots, um, line_mults,
                                                      false, false, false, false, true, 4, '+', DS_temporary)
                             ->nurbs;
    unsigned char form = 0;
    int direction = -1;
    vector first{}, second{};
    double real = 0;
    ASSERT_EQ(BSU_find_form(&form, &direction, &first, &second, &real, flat, false), 0);
    EXPECT_EQ(form, 11) << "straight rows and columns of equal vectors";
    // The knot type must be written although no particulars were asked for and the net turned out
    // to be form 11.
    EXPECT_EQ(flat->u_knot_type, 5);

    // Degree 4 in u is never a spin candidate, whatever its net.
    std::vector<double> w;
    // The vertices lie on the unit circle at steps of 0.3 radians and are extruded in v, so the
    // net looks round and the degree is what must rule it out.
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 2; ++j) w.insert(w.end(), {std::cos(i * 0.3), std::sin(i * 0.3), double(j), 1.0});
    const int m4[] = {5, 5};
    NURBS_SURF_s* quartic = GDS_create_b_surface_of_data(4, 1, 5, 2, w.data(), 2, 2, uk, line_knots, m4, line_mults,
                                                         false, false, false, false, true, 4, '+', DS_temporary)
                                ->nurbs;
    // This establishes that the knots do have Bezier structure, so they cannot be why the forms 4
    // and 8 are refused below.
    ASSERT_EQ(check_bezier_knots(quartic, true), true);
    ASSERT_EQ(BSU_find_form(&form, &direction, &first, &second, &real, quartic, false), 0);
    EXPECT_NE(form, 4);
    EXPECT_NE(form, 8);
}
