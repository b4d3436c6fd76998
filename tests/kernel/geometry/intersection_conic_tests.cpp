// Intersection conics: the classification table with its modes, centre and
// vertices, the 2 x 2 eigen-decomposition, and conics built where two
// surfaces touch (sum and difference of their fields, either orientation,
// analytic or parametric) and on a silhouette (parametric base, and the
// sampled silhouette field).
#include "tests/kernel/geometry/eval_fixture.h"
#include "tests/kernel/geometry/surface_shape_fixture.h"

#include "kernel/maths/gds.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using surface_shapes::as_node;

// Builds the symmetric 3 x 3 matrix of a x^2 + c y^2 + 2 d x + 2 e y + f = 0. There is no cross
// term, so M[1] and M[3] stay zero. The linear coefficients count twice: d = 0.5 with the rest
// zero is the line x = 0, and e = 1 gives the 2y of the parabola.
QSU_conic conic_of(double a, double c, double d, double e, double f)
{
    return {{a, 0, d, 0, c, e, d, e, f}};
}

// One row of the classification table. In these rows second_code is 0 where C is non-zero, 1 where
// C is zero but A or D is not, and 2 where only F can be non-zero.
struct class_case {
    const char* name;
    QSU_conic conic;
    int mode;
    int conic_class;
    int second_code;
};

// Carries the success flag together with the three outputs, so a test must assert built before it
// reads conic, frame or values.
struct built_conic {
    bool built;
    QSU_conic conic;
    QSU_conic_frame frame;
    QSU_conic_values values;
};

// Arguments come surface by surface, (u1, v1) then (u2, v2), but hvec stores both u values
// together and then both v values. Parameters left out stay NULL_DOUBLE.
hvec point_at(vector p, double u1 = NULL_DOUBLE, double v1 = NULL_DOUBLE, double u2 = NULL_DOUBLE,
              double v2 = NULL_DOUBLE)
{
    return {p, {u1, u2}, {v1, v2}, null_vector, NULL_DOUBLE};
}

// The order of first and second matters to the caller: the parameters in at and the two from_point
// flags are matched to the surfaces by position. The outputs are written through pointers into
// out, which is value-initialised first.
built_conic conic_between(node* first, node* second, hvec at, bool from_point_1 = false, bool from_point_2 = false)
{
    built_conic out{};
    out.built = QSU_intersection_conic({&out.conic, &out.frame, &out.values, first, second, at,
                                        {from_point_1, from_point_2}});
    return out;
}

// These accessors read the same slots that conic_of fills. D and E are therefore half the linear
// coefficients of the equation.
double A(const QSU_conic& c) { return c.M[0]; }
double C(const QSU_conic& c) { return c.M[4]; }
double D(const QSU_conic& c) { return c.M[2]; }
double E(const QSU_conic& c) { return c.M[5]; }
double F(const QSU_conic& c) { return c.M[8]; }

// A degree 1 by 1 patch over the unit square in z = 0. End multiplicities of 2 clamp it to its
// corner vertices, so parameters (0.5, 0.5) give the point (0.5, 0.5, 0).
node* flat_sheet()
{
    const double vertices[] = {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0};
    const double knots[] = {0, 1};
    const int mults[] = {2, 2};
    return as_node(GDS_create_b_surface_of_data(1, 1, 2, 2, vertices, 2, 2, knots, knots, mults, mults, false, false,
                                                false, false, false, 3, '+', DS_temporary));
}

}  // namespace

TEST_F(Evaluation, ConicClassesByTable)
{
    const std::vector<class_case> cases = {
        {"x^2 + y^2 = 1: ellipse", conic_of(1, 1, 0, 0, -1), 0, 1, 0},
        {"x^2 - y^2 = 1: hyperbola opening along the first axis", conic_of(1, -1, 0, 0, -1), 0, 3, 0},
        {"x^2 - y^2 = -1: hyperbola opening along the second axis", conic_of(1, -1, 0, 0, 1), 0, 2, 0},
        {"x^2 - y^2 = 0: crossing lines", conic_of(1, -1, 0, 0, 0), 0, 0, 0},
        {"x^2 + y^2 = 0: a point", conic_of(1, 1, 0, 0, 0), 0, 4, 0},
        {"x^2 + y^2 = -1: no real points", conic_of(1, 1, 0, 0, 1), 0, 4, 0},
        {"x^2 + 2y = 0: parabola", conic_of(1, 0, 0, 1, 0), 0, 5, 1},
        {"x^2 = 1: parallel lines", conic_of(1, 0, 0, 0, -1), 0, 6, 1},
        {"x^2 = 0: double line", conic_of(1, 0, 0, 0, 0), 0, 7, 1},
        {"x = 0: a line", conic_of(0, 0, 0.5, 0, 0), 0, 8, 1},
        {"all zero: nothing", conic_of(0, 0, 0, 0, 0), 0, 9, 2},
        {"only F: nothing whatever F is", conic_of(0, 0, 0, 0, 7), 0, 9, 2},
        {"mode 1 keeps an ellipse", conic_of(1, 1, 0, 0, -1), 1, 1, 0},
        {"mode 2 refuses a conic with C", conic_of(1, 1, 0, 0, -1), 2, 10, 0},
        {"mode 1 refuses a conic without C", conic_of(1, 0, 0, 0, -1), 1, 10, 1},
        {"mode 1 still finds a line", conic_of(0, 0, 0.5, 0, 0), 1, 8, 1},
    };
    for (const class_case& c : cases) {
        // Starts at a value no row expects, so a classifier that leaves the second code unwritten
        // fails. The code is checked for refused conics (class 10) as well.
        int second = -1;
        EXPECT_EQ(QSU_classify_conic(&second, &c.conic, c.mode), c.conic_class) << c.name;
        EXPECT_EQ(second, c.second_code) << c.name;
    }
}

TEST_F(Evaluation, ConicCentreAndVertices)
{
    const vector o{1, 2, 3};
    vector first{}, second{}, centre{};
    // (s - 1)^2 - t^2 = 1 about o: centre one along the first axis.
    const QSU_conic shifted = conic_of(1, -1, -1, 0, 0);
    // With A = 1 and D = -1 the centre lies at s = -D/A = 1, and with E = 0 at t = 0. From o = (1,
    // 2, 3) that is one step along x, giving (2, 2, 3).
    QSU_conic_centre(&centre, &shifted, 0, o, x_dir, y_dir);
    EXPECT_LE(gap(centre, {2, 2, 3}), 1e-15);
    // centre still holds the result of the call above, so this passes only if the function
    // overwrites it with the null vector.
    QSU_conic_centre(&centre, &shifted, 1, o, x_dir, y_dir);
    EXPECT_TRUE(vector_is_null(centre)) << "a set flag gives no centre";

    const QSU_conic along_first = conic_of(1, -1, 0, 0, -1);
    // The class passed in, 3 here and 2 below, is the one the table gives for the same conic. With
    // A = 1 and F = -1 the vertices are at s = +1 and s = -1, and the positive one comes first.
    ASSERT_TRUE(QSU_conic_vertices(&first, &second, &along_first, 3, origin, x_dir, y_dir));
    EXPECT_LE(gap(first, {1, 0, 0}), 1e-15);
    EXPECT_LE(gap(second, {-1, 0, 0}), 1e-15);
    const QSU_conic along_second = conic_of(1, -1, 0, 0, 1);
    ASSERT_TRUE(QSU_conic_vertices(&first, &second, &along_second, 2, origin, x_dir, y_dir));
    EXPECT_LE(gap(first, {0, 1, 0}), 1e-15);
    EXPECT_LE(gap(second, {0, -1, 0}), 1e-15);
    const QSU_conic ellipse = conic_of(1, 1, 0, 0, -1);
    // An ellipse has no vertices here: the call returns false and must also clear both outputs,
    // which still hold the points of the previous hyperbola.
    EXPECT_FALSE(QSU_conic_vertices(&first, &second, &ellipse, 1, origin, x_dir, y_dir));
    EXPECT_TRUE(vector_is_null(first) && vector_is_null(second));

    EXPECT_TRUE(QSU_conic_through_centre(&along_first) == false);
    const QSU_conic crossing = conic_of(1, -1, 0, 0, 0);
    EXPECT_TRUE(QSU_conic_through_centre(&crossing));
}

TEST_F(Evaluation, SymmetricTwoByTwoEigen)
{
    double l1 = 0, l2 = 0, d1[2], d2[2];
    // The last three arguments are the entries a, b, c of [[a, b], [b, c]]. A return of 1 means
    // equal eigenvalues, with the directions set to null; 0 means distinct ones.
    ASSERT_EQ(QSU__symmetric_2x2_eigen(&l1, d1, &l2, d2, 3.0, 0.0, 3.0), 1);
    EXPECT_EQ(l1, 3.0);
    EXPECT_EQ(l2, 3.0);
    EXPECT_EQ(d1[0], NULL_DOUBLE) << "no directions for equal values";

    ASSERT_EQ(QSU__symmetric_2x2_eigen(&l1, d1, &l2, d2, 1.0, 0.0, -2.0), 0);
    EXPECT_EQ(l1, -2.0) << "the larger magnitude first";
    EXPECT_EQ(l2, 1.0);
    // An eigenvector's sign is arbitrary, so only the magnitude is compared. The value -2 belongs
    // to the second axis.
    EXPECT_NEAR(std::fabs(d1[1]), 1.0, 1e-15);

    ASSERT_EQ(QSU__symmetric_2x2_eigen(&l1, d1, &l2, d2, 1.0, 0.0, -1.0), 0);
    EXPECT_EQ(l1, -1.0) << "of equal magnitudes the negative first";

    // [[2, 1], [1, 2]]: 3 along (1, 1), 1 along (1, -1).
    ASSERT_EQ(QSU__symmetric_2x2_eigen(&l1, d1, &l2, d2, 2.0, 1.0, 2.0), 0);
    EXPECT_NEAR(l1, 3.0, 1e-14);
    EXPECT_NEAR(l2, 1.0, 1e-14);
    // Equal components put d1 along (1, 1) with either sign, and the zero dot product below makes
    // d2 perpendicular to it.
    EXPECT_NEAR(std::fabs(d1[0] - d1[1]), 0.0, 1e-14);
    EXPECT_NEAR(d1[0] * d2[0] + d1[1] * d2[1], 0.0, 1e-14);
}

TEST_F(Evaluation, ConicWhereAPlaneTouchesASphereOrACylinder)
{
    node* plane = as_node(GDS_create_plane(origin, z_dir, DS_temporary, x_dir));
    struct touch_case {
        const char* name;
        node* other;
        // Expected A and C. A surface of radius R leaves its tangent plane by about s^2 / (2R), so
        // radius 1 gives 0.5 in each curved direction and 0 along the cylinder's rulings.
        double a, c;
        int conic_class;
    };
    const touch_case cases[] = {
        {"a sphere above, opposed normals",
         as_node(GDS_create_sphere(z_dir, 1.0, '+', DS_temporary, null_vector, null_vector)), 0.5, 0.5, 4},
        {"a sphere below, normals the same way",
         as_node(GDS_create_sphere({0, 0, -1}, 1.0, '+', DS_temporary, null_vector, null_vector)), 0.5, 0.5, 4},
        {"a cylinder along x above",
         as_node(GDS_create_cylinder(z_dir, x_dir, 1.0, '+', DS_temporary, null_vector)), 0.5, 0.0, 7},
    };
    // Both spheres must give the same positive coefficients although their outward normals at the
    // origin are opposite. Equal signs with F = 0 classify as a point (4), and a lone A as a
    // double line (7).
    for (const touch_case& c : cases) {
        const built_conic b = conic_between(plane, c.other, point_at(origin));
        ASSERT_TRUE(b.built) << c.name;
        EXPECT_EQ(b.frame.kind, 1) << c.name;
        EXPECT_NEAR(A(b.conic), c.a, 1e-12) << c.name;
        EXPECT_NEAR(C(b.conic), c.c, 1e-12) << c.name;
        EXPECT_NEAR(D(b.conic), 0.0, 1e-12) << c.name;
        EXPECT_NEAR(E(b.conic), 0.0, 1e-12) << c.name;
        EXPECT_NEAR(F(b.conic), 0.0, 1e-12) << c.name;
        EXPECT_NEAR(std::sqrt(dot(b.values.gradient, b.values.gradient)), 2.0, 1e-12)
            << c.name << ": the sum function's gradient adds the normals, the second turned as needed";
        int second = -1;
        EXPECT_EQ(QSU_classify_conic(&second, &b.conic, 0), c.conic_class) << c.name;
        if (c.c == 0.0) {
            // The cylinder runs along x and curves only across y, so the first axis, which carries
            // the non-zero A, must be y up to sign.
            EXPECT_NEAR(std::fabs(dot(b.frame.axis1, y_dir)), 1.0, 1e-12) << c.name << ": A along y";
        }
    }
}

TEST_F(Evaluation, ConicOnAParametricSurfaceFromItsParametersOrThePoint)
{
    node* sheet = flat_sheet();
    // Centred one radius above the middle of the sheet, the sphere touches it at (0.5, 0.5, 0), so
    // A and C are 0.5 as for an analytic plane.
    node* sphere = as_node(GDS_create_sphere({0.5, 0.5, 1}, 1.0, '+', DS_temporary, null_vector, null_vector));
    // Both passes supply the same parameters and point; only the flag for the first surface
    // changes, and the conic must agree either way.
    for (const bool from_point : {false, true}) {
        built_conic b{};
        const std::string stopped =
            raised_by([&] { b = conic_between(sheet, sphere, point_at({0.5, 0.5, 0}, 0.5, 0.5), from_point); });
        ASSERT_EQ(stopped, "") << from_point;
        ASSERT_TRUE(b.built) << from_point;
        EXPECT_NEAR(A(b.conic), 0.5, 1e-9) << from_point;
        EXPECT_NEAR(C(b.conic), 0.5, 1e-9) << from_point;
        EXPECT_NEAR(F(b.conic), 0.0, 1e-9) << from_point;
    }
}

TEST_F(Evaluation, SilhouetteConicOnAParametricSurface)
{
    // The rational cylinder of radius 1 about z seen along x: its
    // silhouette runs through (0, 1, z), at u = 1 on the surface.
    node* cylinder = as_node(surface_shapes::rational_cylinder(1.0));
    // With the view along x the silhouette lies where the cylinder's normal is perpendicular to x,
    // that is at y = 1 and y = -1.
    node* silhouette = as_node(GDS_create_silh_surf(cylinder, {true, x_dir}, '+', DS_temporary));
    const vector p{0, 1, 1};
    const built_conic base_first = conic_between(cylinder, silhouette, point_at(p, 1.0, 0.5));
    // The cylinder is now the second surface, so its parameters (1.0, 0.5) move to the second pair
    // and the first pair stays null.
    const built_conic silhouette_first = conic_between(silhouette, cylinder, point_at(p, NULL_DOUBLE, NULL_DOUBLE, 1.0, 0.5));
    for (const built_conic* b : {&base_first, &silhouette_first}) {
        ASSERT_TRUE(b->built);
        EXPECT_EQ(b->frame.kind, 0);
        // Whichever argument comes first, the frame must refer to the parametric base and not to
        // the silhouette built on it.
        EXPECT_EQ(b->frame.surface, cylinder);
        EXPECT_NEAR(F(b->conic), 0.0, 1e-12) << "the point is on the silhouette";
        // A non-zero linear term means the field changes sign across a curve through the point,
        // unlike the tangent cases, where D and E vanish.
        EXPECT_GT(std::fabs(D(b->conic)) + std::fabs(E(b->conic)), 1e-6) << "the silhouette crosses the point";
        EXPECT_NEAR(std::hypot(b->frame.uv_axis1[0], b->frame.uv_axis1[1]), 1.0, 1e-12);
    }
    // Swapping the arguments must leave every matrix entry the same, sign included, and not merely
    // describe the same curve.
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(base_first.conic.M[k], silhouette_first.conic.M[k], 1e-12) << k;
}

TEST_F(Evaluation, SilhouetteConicSampledOverAnAnalyticBase)
{
    node* plane = as_node(GDS_create_plane(origin, z_dir, DS_temporary, x_dir));
    node* sphere = as_node(GDS_create_sphere(origin, 1.0, '+', DS_temporary, null_vector, null_vector));
    // Seen along z, the unit sphere's silhouette is its equator, which lies in the plane z = 0 and
    // passes through (1, 0, 0).
    node* silhouette = as_node(GDS_create_silh_surf(sphere, {true, z_dir}, '+', DS_temporary));
    built_conic b{};
    const std::string stopped = raised_by([&] { b = conic_between(silhouette, plane, point_at({1, 0, 0})); });
    // Tested before the general check so that a failure raised by the silhouette field gets its
    // own message.
    ASSERT_FALSE(stopped == "QSU_silh_surf_function") << "the silhouette field failed: QSU_silh_surf_function raised a failure";
    ASSERT_EQ(stopped, "");
    ASSERT_TRUE(b.built);
    // Over an analytic base the frame is of kind 1, as for two analytic surfaces, and its axes are
    // directions in space, here perpendicular to the plane's normal.
    EXPECT_EQ(b.frame.kind, 1);
    EXPECT_NEAR(dot(b.frame.axis1, z_dir), 0.0, 1e-12) << "the axes lie in the plane";
    EXPECT_NEAR(dot(b.frame.axis2, z_dir), 0.0, 1e-12);
    // The tolerance is far wider than the 1e-12 used with the parametric base, because here the
    // silhouette field is sampled.
    EXPECT_NEAR(F(b.conic), 0.0, 1e-6) << "the point is on the silhouette";
}
