// Vectors, lines and 3x3 matrices.
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "report_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// Checks the MAT_ vector, line and matrix routines against answers worked out by hand, mostly on
// small numbers that allow exact comparison. Vector results go through expect_vector, which
// compares by component and prints the case name on a mismatch; a tolerance of 0 demands equal
// values. Where a routine can refuse its input, as with parallel lines or a tiny determinant, the
// tests also check what its outputs hold afterwards. Each test builds its own inputs.
void expect_vector(const vector& got, const vector& expected, double tol, const char* name)
{
    EXPECT_NEAR(got.x, expected.x, tol) << name;
    EXPECT_NEAR(got.y, expected.y, tol) << name;
    EXPECT_NEAR(got.z, expected.z, tol) << name;
}

TEST(Vectors, Normalising)
{
    const struct {
        const char* name;
        // The scaled rows need their own routine: 1e200 squared is above the largest double, about
        // 1.8e308, and 3e-200 squared vanishes, so a length taken from the plain sum of squares
        // would be infinite or zero.
        vector (*normalise)(vector);
        vector v, expected;
    } cases[] = {
        {"zero stays zero", MAT_normalise, {0, 0, 0}, {0, 0, 0}},
        {"along z", MAT_normalise, {0, 0, 2}, {0, 0, 1}},
        {"general", MAT_normalise, {3, 0, 4}, {0.6, 0, 0.8}},
        {"scaled: huge components do not overflow", MAT_normalise_scaled, {1e200, 1e200, 0},
         {std::sqrt(0.5), std::sqrt(0.5), 0}},
        {"scaled: tiny components do not underflow", MAT_normalise_scaled, {0, 3e-200, -4e-200}, {0, 0.6, -0.8}},
        {"scaled: zero stays zero", MAT_normalise_scaled, {0, 0, 0}, {0, 0, 0}},
    };
    for (const auto& c : cases) expect_vector(c.normalise(c.v), c.expected, 1e-15, c.name);
}

TEST(Vectors, PerpendicularZeroesTheSmallestComponent)
{
    const struct {
        // The expected rows fit (z, 0, -x) where y is zeroed and (0, -z, y) where x is. For (0, 0,
        // 1) x and y tie and y is dropped, which gives (1, 0, -0.0).
        vector v, expected;
    } cases[] = {
        {{0, 0, 1}, {1, 0, -0.0}},
        {{0, 1, 0}, {0, -0.0, 1}},
        {{1, 0, 0}, {0, 0, -1}},
        {{0, 0, 0}, {0, 0, -0.0}},
    };
    for (const auto& c : cases) {
        const vector p = MAT_perpendicular(c.v);
        EXPECT_EQ(p, c.expected);
        // 0.0 and -0.0 compare equal, so the sign of a zero has to be checked on its own.
        EXPECT_EQ(std::signbit(p.x), std::signbit(c.expected.x));
        EXPECT_EQ(std::signbit(p.y), std::signbit(c.expected.y));
        EXPECT_EQ(std::signbit(p.z), std::signbit(c.expected.z));
    }
    // The smallest component goes by magnitude, here x = 0.3 and not y = -2.0.
    const vector v{0.3, -2.0, 0.7};
    const vector p = MAT_perpendicular(v);
    EXPECT_NEAR(dot(p, v), 0.0, 1e-15);
    EXPECT_NEAR(dot(p, p), 1.0, 1e-15);
}

TEST(Vectors, ProductsAndComponents)
{
    double length = 0.0;
    double d = 0.0;
    MAT_cross_length_and_dot(length, d, {1, 0, 0}, {1, 1, 0});
    EXPECT_DOUBLE_EQ(length, 1.0);
    EXPECT_DOUBLE_EQ(d, 1.0);

    double m[9];
    // Entry 3i + j is a[i] * b[j], so m[1] = 1*5 and m[3] = 2*4. A transposed layout would swap
    // these two.
    MAT_outer_product(m, {1, 2, 3}, {4, 5, 6});
    EXPECT_EQ(m[1], 5.0);
    EXPECT_EQ(m[3], 8.0);
    EXPECT_EQ(m[8], 18.0);

    const vector unit{0, 0.6, 0.8};
    // The dot product is 0.6 + 0.8 = 1.4, so the part along unit is 1.4 * (0, 0.6, 0.8) and the
    // removed form is what is left of (1, 1, 1).
    expect_vector(MAT_component_along({1, 1, 1}, unit), {0, 0.84, 1.12}, 1e-15, "along");
    expect_vector(MAT_remove_component({1, 1, 1}, unit), {1, 0.16, -0.12}, 1e-15, "removed");
}

TEST(Lines, FeetAndClosestPoints)
{
    expect_vector(MAT_project_point_on_line({3, 4, 5}, {1, 0, 0}, {0, 0, 1}), {1, 0, 5}, 0, "project");
    // Takes the line's root first and the point second, the reverse of the call above. With the
    // two swapped the foot would be (3, 4, 0).
    expect_vector(MAT_line_foot_of_point({1, 0, 0}, {3, 4, 5}, {0, 0, 1}), {1, 0, 5}, 0, "foot");

    vector p1, p2;
    EXPECT_TRUE(MAT_closest_points_on_lines(p1, p2, {0, 0, 0}, {1, 0, 0}, {2, 1, 3}, {0, 1, 0}));
    expect_vector(p1, {2, 0, 0}, 1e-15, "skew, on line 1");
    expect_vector(p2, {2, 0, 3}, 1e-15, "skew, on line 2");

    EXPECT_FALSE(MAT_closest_points_on_lines(p1, p2, {0, 5, 0}, {1, 0, 0}, {3, 0, 0}, {1, 0, 0}));
    expect_vector(p1, {0, 5, 0}, 0, "parallel: root 1");
    expect_vector(p2, {0, 0, 0}, 0, "parallel: its foot on line 2");

    // |d1 x d2|^2 just below the angular precision squared counts as parallel.
    const double angle = 0.99e-11;
    EXPECT_FALSE(MAT_closest_points_on_lines(p1, p2, {0, 0, 0}, {1, 0, 0}, {0, 1, 0},
                                             {std::cos(angle), std::sin(angle), 0}));
    // At ten times the limiting angle the squared cross product is about 1e-20, against 0.98e-22
    // in the call above.
    EXPECT_TRUE(MAT_closest_points_on_lines(p1, p2, {0, 0, 0}, {1, 0, 0}, {0, 1, 0},
                                            {std::cos(1e-10), std::sin(1e-10), 0}));
}

TEST(Lines, ClosestParameters)
{
    // 7.0 is the answer to none of these calls, so it shows whether s and t were written.
    double s = 7.0;
    double t = 7.0;
    // Line 1 along x through the origin, line 2 along y through (2, 1, 3).
    EXPECT_TRUE(MAT_closest_parms_on_lines(s, t, {2, 1, 3}, {2, 0, 0}, {0, 1, 0}));
    // Parameters count in lengths of the direction as given: d1 is (2, 0, 0), so reaching x = 2
    // takes s = 1, not 2.
    EXPECT_DOUBLE_EQ(s, 1.0);    // r1 + s d1 = (2, 0, 0)
    EXPECT_DOUBLE_EQ(t, 1.0);    // r2 - t d2 = (2, 0, 3)

    s = t = 7.0;
    EXPECT_FALSE(MAT_closest_parms_on_lines(s, t, {0, 1, 0}, {1, 0, 0}, {2, 0, 0}));
    EXPECT_EQ(s, 7.0) << "parallel lines leave s and t";
    EXPECT_FALSE(MAT_closest_parms_on_lines_or_null(s, t, {0, 1, 0}, {1, 0, 0}, {2, 0, 0}));
    EXPECT_EQ(s, NULL_DOUBLE);
    EXPECT_EQ(t, NULL_DOUBLE);
}

// The turn keeps the height along the axis and the distance from it: (3, 4, 2) has radius 5 and
// height 2, hence (0, 5, 2). A point on the axis has no direction to turn and comes back
// unchanged.
TEST(Lines, RotateIntoHalfPlane)
{
    // Axis z through the origin; the half-plane towards z x x = +y.
    expect_vector(MAT_rotate_into_half_plane({3, 4, 2}, {0, 0, 0}, {0, 0, 1}, {1, 0, 0}), {0, 5, 2}, 1e-14,
                  "general point");
    expect_vector(MAT_rotate_into_half_plane({0, 0, 2}, {0, 0, 0}, {0, 0, 1}, {1, 0, 0}), {0, 0, 2}, 0,
                  "point on the axis");
}

TEST(Matrices, ArithmeticAndInPlaceProducts)
{
    double a[9] = {1, 2, 3, 4, 5, 6, 7, 8, 10};
    double b[9] = {2, 0, 1, 1, 3, 0, 0, 1, 4};
    double out[9];
    MAT_add_matrices(out, a, b);
    EXPECT_EQ(out[8], 14.0);
    MAT_subtract_matrices(out, a, b);
    EXPECT_EQ(out[0], -1.0);
    MAT_scale_matrix(out, a, 2.0);
    EXPECT_EQ(out[5], 12.0);

    double expected[9];
    MAT_multiply_matrices(expected, a, b);
    EXPECT_EQ(expected[0], 4.0);   // 1*2 + 2*1 + 3*0
    EXPECT_EQ(expected[5], 28.0);  // row 1 . column 2 = 4*1 + 5*0 + 6*4
    double in_place[9];
    std::copy(a, a + 9, in_place);
    // Writing straight into the shared array would spoil later entries: with out[0] = 4 already
    // over a[0] = 1, entry 2 would come to 4*1 + 3*4 = 16 instead of 13.
    MAT_multiply_matrices(in_place, in_place, b);
    for (int k = 0; k < 9; ++k) EXPECT_EQ(in_place[k], expected[k]) << "out may be the first factor";

    MAT_transpose_matrix(in_place, a);
    MAT_transpose_matrix(in_place, in_place);
    for (int k = 0; k < 9; ++k) EXPECT_EQ(in_place[k], a[k]) << "transposing twice in place";

    // The vector is a column on the right: row 2 gives 7 - 10 = -3. Taken as a row on the left it
    // would give (-6, -6, -7).
    const vector v = MAT_matrix_times_vector(a, {1, 0, -1});
    EXPECT_EQ(v, (vector{-2, -2, -3}));

    double i4[16] = {};
    double m4[16];
    double p4[16];
    for (int k = 0; k < 16; ++k) m4[k] = k;
    for (int k = 0; k < 4; ++k) i4[5 * k] = 1.0;
    MAT_multiply_4x4(p4, m4, i4);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(p4[k], m4[k]);
}

TEST(Matrices, DeterminantCofactorsAndInverse)
{
    const double a[9] = {2, 0, 1, 1, 3, 0, 0, 1, 4};
    EXPECT_DOUBLE_EQ(MAT_determinant(a), 25.0);
    EXPECT_DOUBLE_EQ(MAT_cofactor(a, 0, 1), -4.0);  // -(1*4 - 0*0)
    EXPECT_DOUBLE_EQ(MAT_cofactor(a, 2, 2), 6.0);

    double inverse[9];
    // An assertion, because the product below reads the inverse, which a refusal leaves unwritten.
    ASSERT_TRUE(MAT_invert_matrix(inverse, a));
    double product[9];
    MAT_multiply_matrices(product, a, inverse);
    double identity[9];
    MAT_identity_matrix(identity);
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(product[k], identity[k], 1e-15);

    // The limit is on the determinant, not on conditioning: a multiple of the identity is refused
    // once its cubed diagonal is too small.
    const struct {
        const char* name;
        double diagonal;
        bool invertible;
    } cases[] = {
        {"determinant 1e-9 is below the linear resolution", 1e-3, false},
        {"determinant 1e-6 inverts", 1e-2, true},
    };
    for (const auto& c : cases) {
        double d[9];
        MAT_zero_matrix(d);
        d[0] = d[4] = d[8] = c.diagonal;
        double out[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
        EXPECT_EQ(MAT_invert_matrix(out, d), c.invertible) << c.name;
        if (c.invertible) {
            EXPECT_DOUBLE_EQ(out[4], 1.0 / c.diagonal);
        } else {
            EXPECT_EQ(out[4], 7.0) << "out is not written";
        }
    }
}

TEST(Matrices, Eigenvalues)
{
    const double a[9] = {2, 1, 0, 1, 2, 0, 0, 0, 5};
    MAT_eigen_record r{};
    EXPECT_EQ(MAT_eigenvalues(r, a), 0);
    ASSERT_EQ(r.count, 3);
    double values[3] = {r.values[0], r.values[1], r.values[2]};
    // Sorted first, so the test does not depend on the order in which the roots are found.
    std::sort(values, values + 3);
    EXPECT_NEAR(values[0], 1.0, 1e-12);
    EXPECT_NEAR(values[1], 3.0, 1e-12);
    EXPECT_NEAR(values[2], 5.0, 1e-12);
    for (const vector& v : r.vectors) EXPECT_TRUE(vector_is_null(v));

    // A quarter turn about z has the eigenvalues 1, i and -i. Only the real one is counted, so
    // count drops from 3 to 1 in the reused record.
    const double rotation[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(MAT_eigenvalues(r, rotation), 0);
    EXPECT_EQ(r.count, 1);
    EXPECT_NEAR(r.values[0], 1.0, 1e-12);
}

TEST(Matrices, EigenvectorsInPlane)
{
    double identity[9];
    MAT_identity_matrix(identity);
    double l1, l2;
    vector d1, d2;
    // Under the identity every direction in the plane is an eigenvector, so the answer falls back
    // on the plane's own axes.
    MAT_eigenvectors_in_plane(l1, d1, l2, d2, identity, {0, 0, 1});
    EXPECT_EQ(l1, 1.0);
    EXPECT_EQ(l2, 1.0);
    EXPECT_EQ(d1, MAT_perpendicular({0, 0, 1}));
    EXPECT_EQ(d2, cross({0, 0, 1}, MAT_perpendicular({0, 0, 1})));

    // A symmetric form with values 3 and 1 along (1, 1, 0) and (1, -1, 0).
    const double q[9] = {2, 1, 0, 1, 2, 0, 0, 0, 9};
    // The larger value comes first, and the 9 along the normal must not appear. The sign of an
    // eigenvector is arbitrary, hence the fabs below.
    MAT_eigenvectors_in_plane(l1, d1, l2, d2, q, {0, 0, 1});
    EXPECT_NEAR(l1, 3.0, 1e-14);
    EXPECT_NEAR(l2, 1.0, 1e-14);
    EXPECT_NEAR(std::fabs(dot(d1, {std::sqrt(0.5), std::sqrt(0.5), 0})), 1.0, 1e-14);
    EXPECT_NEAR(std::fabs(dot(d2, {std::sqrt(0.5), -std::sqrt(0.5), 0})), 1.0, 1e-14);
}

TEST(Matrices, EigenvectorsInPlaneWithoutADistinguishedDirection)
{
    // A form that is not symmetric in the plane, given with a normal of
    // length 2: its larger value 2 leaves a shifted form with no diagonal
    // terms along either axis (F = H = 0) while the discriminant is 2.25. The
    // plane's axes answer, with the values as computed.
    const double q[9] = {2, 2, 0, -3, 2, 0, 0, 0, 1};
    const vector n{0, 0, 2};
    double l1 = 0.0, l2 = 0.0;
    vector d1, d2;
    MAT_eigenvectors_in_plane(l1, d1, l2, d2, q, n);
    EXPECT_EQ(l1, 2.0);
    EXPECT_EQ(l2, -1.0);
    EXPECT_EQ(d1, MAT_perpendicular(n));
    // With n of length 2 this axis is (0, 2, 0): it carries the length of n and is not a unit
    // vector.
    EXPECT_EQ(d2, cross(n, MAT_perpendicular(n)));
}

TEST(Matrices, EigenvectorsAreNotProvided)
{
    // Has to exist before the call whose report it collects.
    report_capture reports;
    EXPECT_EQ(MAT_eigenvectors(), 0);
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(reports.all()[0].format, "Function not implemented yet");
    EXPECT_EQ(reports.all()[0].routine, "MAT_eigenvectors");
    EXPECT_EQ(reports.all()[0].file, "MAT_FUNCTIONS");
    EXPECT_EQ(reports.all()[0].error_class, ERR_mild_internal);
}

}  // namespace
