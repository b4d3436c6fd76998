// Fields of swept and spun surfaces and the surface points they are measured
// from. A swept circle is a cylinder and a spun circle a torus, so their
// distances are checked against the closed forms; derivatives are checked
// against central differences of the distance itself; and the inversions
// must give points that lie on the surface at the parameters they give.
#include "tests/kernel/geometry/eval_fixture.h"

#include "kernel/maths/mat.h"

#include <array>
#include <string>
#include <vector>

namespace {

const vector X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};

node* as_node(void* p) { return static_cast<node*>(p); }

// The tolerance is on the length of the difference, not on the separate components. The check is
// non-fatal, so a caller goes on and can report several misses of one case.
void expect_near(vector got, vector want, double tol, const std::string& what)
{
    EXPECT_LE(gap(got, want), tol) << what << ": got (" << got.x << ", " << got.y << ", " << got.z << ") want ("
                                   << want.x << ", " << want.y << ", " << want.z << ")";
}

using matrix9 = std::array<double, 9>;

// Builds k times a b-transposed, stored row by row: entry 3 * i + j is k * a[i] * b[j]. For
// instance outer(Y, Y, 1.0 / 3) has 1/3 at entry 4 and zeros elsewhere, the second derivative of a
// field that curves along y alone.
matrix9 outer(vector a, vector b, double k = 1.0)
{
    const double x[3] = {a.x, a.y, a.z}, y[3] = {b.x, b.y, b.z};
    matrix9 m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[3 * i + j] = k * x[i] * y[j];
    return m;
}

// The caller must pass nine readable doubles in the row order of outer(). The tolerance is
// absolute and applies entry by entry; a tolerance of 0.0 asks for exact equality.
void expect_matrix(const double* got, const matrix9& want, double tol, const std::string& what)
{
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(got[k], want[k], tol) << what << " entry " << k;
}

// The field of a surface at a point: value, gradient, matrix and result.
struct field {
    // The expected results below are 0 (value) and 2 (value, gradient and second derivatives), so
    // the starting 3 shows up when a call has not filled the field.
    int result = 3;
    // Two fields that were left unfilled compare equal here, which is why the tests that set one
    // field against another first assert that nothing was raised.
    double value = NULL_DOUBLE;
    vector gradient = null_vector;
    double second[9] = {};
};

// Buffers for the gradient and the matrix are handed over whatever the order, so a caller may ask
// for order 0 and ignore them. The exactness flag is received but not passed on.
field distance_of(node* surface, vector p, int order = 2, double offset = NULL_DOUBLE)
{
    field f;
    char exact = 0;
    f.result = QSU_distance(&exact, &f.value, &f.gradient, f.second, surface, p, order, offset);
    return f;
}

// Takes the same arguments as distance_of and fills the same struct, so a test can loop over both
// and compare like with like. The two values may differ: at the pole of the cone piece below one
// is measured along a normal, the other straight to the point.
field function_of(node* surface, vector p, int order = 2, double offset = NULL_DOUBLE)
{
    field f;
    f.result = QSU_function(&f.value, &f.gradient, f.second, surface, p, order, offset);
    return f;
}

// Fourth-order central differences of the distance: gradient and second
// derivatives.
void differences(node* surface, vector p, double h, vector* gradient, double* second)
{
    // The axes are indexed so that entry 3 * i + j of the result pairs e[i] with e[j], the layout
    // expect_matrix and the field use.
    const vector e[3] = {X, Y, Z};
    // Asks for order 0, so the derivatives under test take no part in the numbers they are checked
    // against. The result code is dropped; p must lie where the distance is smooth for at least 2
    // * h along every axis and axis pair.
    const auto d = [&](vector q) { return distance_of(surface, q, 0).value; };
    // The first derivative along w at q.
    const auto along = [&](vector q, vector w) {
        // Five-point stencil whose error falls as h to the fourth: with h = 1e-3 that is a factor
        // of about 1e-12, leaving room under the callers' tolerances of 1e-6.
        return (-d(q + 2 * h * w) + 8 * d(q + h * w) - 8 * d(q - h * w) + d(q - 2 * h * w)) / (12 * h);
    };
    const double d0 = d(p);
    *gradient = {along(p, X), along(p, Y), along(p, Z)};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // The diagonal has its own stencil with weights -1, 16, -30, 16, -1. Checked on x * x
            // at 0 it gives (-4 + 16 + 16 - 4) / 12 = 2, as it should. Dividing by h * h magnifies
            // rounding in the distance by about 1e6 for h = 1e-3, so h can't be made much smaller.
            if (i == j) {
                second[3 * i + i] = (-d(p + 2 * h * e[i]) + 16 * d(p + h * e[i]) - 30 * d0 + 16 * d(p - h * e[i]) -
                                     d(p - 2 * h * e[i])) /
                                    (12 * h * h);
                continue;
            }
            // A mixed entry differences the first derivative once more, which costs 16 distances.
            // Entries (i, j) and (j, i) are worked out separately, so a field matrix that isn't
            // symmetric fails against one of them.
            second[3 * i + j] = (-along(p + 2 * h * e[j], e[i]) + 8 * along(p + h * e[j], e[i]) -
                                 8 * along(p - h * e[j], e[i]) + along(p - 2 * h * e[j], e[i])) /
                                (12 * h);
        }
}

// A point on the surface at the svec's (u, v), to compare with its point.
vector surface_point(const svec& s)
{
    svec at{};
    // EXPECT is used since a fatal assertion can't stand in a function that returns a value. On
    // failure the point returned is whatever the call left, so the comparison after it may fail as
    // well. The surface evaluated is the one recorded in the svec itself.
    EXPECT_EQ(QSU_svec_at_parms(&at, nullptr, 0, 0, s.u, s.v, s.surface, false, false), 0);
    return at.pvec;
}

matrix9 identity() { return {1, 0, 0, 0, 1, 0, 0, 0, 1}; }

// Returns a + k * b. The first matrix is taken by value and used as the accumulator, so the
// caller's copy is unchanged; k = -1 subtracts.
matrix9 sum(matrix9 a, const matrix9& b, double k = 1.0)
{
    for (int i = 0; i < 9; ++i) a[i] += k * b[i];
    return a;
}

// A rational quadratic quarter of the circle of radius 2 about z, from
// (2, 0, 0) to (0, 2, 0) over [0, 1].
node* quarter_circle()
{
    const double w = std::sqrt(0.5);
    // Points are homogeneous: the middle one is (2, 2, 0) multiplied by its weight w = 0.7071. At
    // t = 0.5 this gives x = (0.5 + w) / (0.5 + 0.5 * w) = 1.4142, which is 2 cos 45 degrees, so
    // the arc is a true circle and not an approximation.
    const double vertices[] = {2, 0, 0, 1, 2 * w, 2 * w, 0, w, 0, 2, 0, 1};
    const double knots[] = {0, 1};
    // End multiplicity is degree + 1 = 3, which makes the curve start and end on its end control
    // points. The total of 6 must equal 3 vertices + degree 2 + 1.
    const int mults[] = {3, 3};
    return as_node(GDS_create_b_curve(4, 2, 3, vertices, 2, knots, mults, false, false, true, DS_temporary));
}

// A straight B-curve from a to b over [0, 1].
node* straight_b_curve(vector a, vector b)
{
    const double vertices[] = {a.x, a.y, a.z, b.x, b.y, b.z};
    const double knots[] = {0, 1};
    // Degree 1 with double end knots: the curve is a + t * (b - a), so t = 0 is a and t = 1 is b.
    const int mults[] = {2, 2};
    return as_node(GDS_create_b_curve(3, 1, 2, vertices, 2, knots, mults, false, false, false, DS_temporary));
}

}  // namespace

// Adds builders for the swept and spun surfaces to the evaluation fixture. Their nodes are made as
// DS_temporary, and each test builds its own, so no surface is shared between tests.
class SweptSpunField : public Evaluation {
protected:
    // Runs the body; "" when it ran to its end, else the routine of the
    // not-available failure it met (another kernel failure fails the test).
    template <class Fn>
    static std::string unavailable(Fn&& body)
    {
        // The text from raised_by is sorted by its prefix: empty means the body ran through,
        // "class ..." is a kernel failure, and anything else names a routine that is not
        // available. rfind with position 0 tests the prefix alone.
        const std::string raised = raised_by(body);
        if (raised.rfind("class", 0) == 0) ADD_FAILURE() << "kernel failure: " << raised;
        // A kernel failure has already been recorded by the line above, so "" is returned for it;
        // otherwise the caller's assertion would report it again as a missing routine.
        return raised.rfind("class", 0) == 0 ? std::string() : raised;
    }

    // The circle of radius 2 about the z axis swept along `sweep`.
    node* swept_circle(vector sweep = Z)
    {
        // The circle's normal is Z, so a sweep along Z, of whatever length, gives a circular
        // cylinder, while a sweep with a sideways part does not. The length of the sweep sets the
        // scale of v.
        node* circle = as_node(GDS_create_circle({0, 0, 0}, Z, 2.0, DS_temporary, X));
        return as_node(GDS_create_swept_surf(circle, sweep, '+', DS_temporary));
    }

    // A circle of radius 1 centred 5 from the z axis, spun about it.
    node* spun_torus_profile()
    {
        // cross(X, Z) is (0, -1, 0), which puts the circle in the plane y = 0. That plane holds
        // the spin axis, as it must for the spun surface to be a torus of radii 5 and 1.
        node* circle = as_node(GDS_create_circle(5.0 * X, cross(X, Z), 1.0, DS_temporary, X));
        return as_node(GDS_create_spun_surf(circle, {0, 0, 0}, Z, NULL_DOUBLE, NULL_DOUBLE, X, '+', DS_temporary));
    }

    // The line through (2, 0, 0) along z spun about the z axis.
    node* spun_straight_profile(vector x_axis = X)
    {
        // The line starts at z = 0 with a unit direction, so u is the height, and v is the angle
        // about Z measured from x_axis. A null x_axis leaves that angle without a reference
        // direction.
        node* line = as_node(GDS_create_line(2.0 * X, Z, DS_temporary));
        return as_node(GDS_create_spun_surf(line, {0, 0, 0}, Z, NULL_DOUBLE, NULL_DOUBLE, x_axis, '+', DS_temporary));
    }

    // A straight B-curve profile from a pole at the base to (2, 0, 2).
    node* spun_cone_piece()
    {
        // The profile rises at 45 degrees, so its normals have equal radial and axial parts. Its
        // parameter 0 lies on the axis and is passed as the start; the other end, 2 off the axis,
        // is passed as NULL_DOUBLE.
        node* profile = straight_b_curve({0, 0, 0}, {2, 0, 2});
        return as_node(GDS_create_spun_surf(profile, {0, 0, 0}, Z, 0.0, NULL_DOUBLE, X, '+', DS_temporary));
    }
};

// ---------------------------------------------------------------- swept

TEST_F(SweptSpunField, SweptCircleIsMeasuredAsItsCylinder)
{
    node* swept = swept_circle();
    const matrix9 yy = outer(Y, Y);
    struct {
        const char* name;
        vector p;
        double value;
        matrix9 second;
    } cases[] = {
        {"outside, 1 from the wall", {3, 0, 5}, 1.0, outer(Y, Y, 1.0 / 3)},
        {"inside, 1 from the wall", {1, 0, 5}, -1.0, yy},
    };
    for (const auto& c : cases) {
        for (const bool is_distance : {true, false}) {
            const field f = is_distance ? distance_of(swept, c.p) : function_of(swept, c.p);
            const std::string what = std::string(c.name) + (is_distance ? " distance" : " function");
            ASSERT_EQ(f.result, 2) << what;
            EXPECT_NEAR(f.value, c.value, 1e-12) << what;
            expect_near(f.gradient, X, 1e-12, what);
            expect_matrix(f.second, c.second, 1e-12, what);
        }
    }
    svec s{};
    ASSERT_EQ(QSU__svec_for_pvec_by_swept(&s, reinterpret_cast<SWEPT_SURF_s*>(swept), {3, 0, 5}), 0);
    expect_near(s.pvec, {2, 0, 5}, 1e-12, "foot");
    // The sweep vector has length 1 here, so v equals the height 5.
    EXPECT_NEAR(s.v, 5.0, 1e-12);
    expect_near(surface_point(s), s.pvec, 1e-12, "foot at its parameters");

    node* cylinder = as_node(GDS_create_cylinder({0, 0, 0}, Z, 2.0, '+', DS_temporary, X));
    // The points cover both sides of the wall and different heights, including one near the axis
    // at (0.1, 0.2), where the distance is 0.2236 - 2 = -1.7764. Signs are compared too, as no
    // absolute value is taken.
    for (const vector p : {vector{0.3, -4, 1}, vector{-1, 1.2, -7}, vector{5, 5, 0.5}, vector{0.1, 0.2, 3}})
        EXPECT_NEAR(distance_of(swept, p).value, distance_of(cylinder, p).value, 1e-12)
            << "at (" << p.x << ", " << p.y << ", " << p.z << ")";
}

TEST_F(SweptSpunField, SweepLengthScalesVNotTheDistance)
{
    node* swept = swept_circle({0, 0, 2});
    const field f = distance_of(swept, {3, 0, 5});
    ASSERT_EQ(f.result, 2);
    EXPECT_NEAR(f.value, 1.0, 1e-12);
    svec s{};
    ASSERT_EQ(QSU__svec_for_pvec_by_swept(&s, reinterpret_cast<SWEPT_SURF_s*>(swept), {3, 0, 5}), 0);
    // v counts sweep vectors, not length: height 5 over a sweep of 2 gives 2.5. The foot and the
    // distance stay those of the unit sweep.
    EXPECT_NEAR(s.v, 2.5, 1e-12);
    expect_near(s.pvec, {2, 0, 5}, 1e-12, "foot");
    expect_near(surface_point(s), s.pvec, 1e-12, "foot at its parameters");
}

TEST_F(SweptSpunField, StraightSectionGivesAFlatField)
{
    // The line along x swept along z: the plane y = 0, normal x x z = -y.
    node* line = as_node(GDS_create_line({0, 0, 0}, X, DS_temporary));
    node* swept = as_node(GDS_create_swept_surf(line, Z, '+', DS_temporary));
    // A fatal assertion inside the lambda leaves the lambda alone, not the test; the line after it
    // still runs and tells a routine that is not available from a wrong number.
    const std::string missing = unavailable([&] {
        for (const bool is_distance : {true, false}) {
            const field f = is_distance ? distance_of(swept, {1, 3, 2}) : function_of(swept, {1, 3, 2});
            ASSERT_EQ(f.result, 2);
            EXPECT_NEAR(f.value, -3.0, 1e-12);
            expect_near(f.gradient, -1.0 * Y, 1e-12, "gradient");
            // Tolerance 0.0: a plane has no curvature, so the entries must be exact zeros and not
            // small residues.
            expect_matrix(f.second, matrix9{}, 0.0, "second derivatives");
        }
    });
    ASSERT_FALSE(!missing.empty()) << "the call failed in " << missing;
}

TEST_F(SweptSpunField, TiltedSweepIsTheParametricField)
{
    // The sweep (0, 1, 1) / sqrt 2 is not parallel to the circle's normal, so the section square
    // to the sweep is an ellipse and the closed form of a circular cylinder does not hold.
    node* swept = swept_circle(MAT_normalise({0, 1, 1}));
    const vector p{3, 0.5, 1};
    for (const bool is_distance : {true, false}) {
        field mine, theirs;
        const std::string raised = raised_by([&] {
            mine = is_distance ? distance_of(swept, p) : function_of(swept, p);
            if (is_distance)
                theirs.result = QSU__parametric_distance(&theirs.value, &theirs.gradient, theirs.second, swept, p, 2,
                                                         NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE);
            else
                theirs.result = QSU__parametric_function(&theirs.value, &theirs.gradient, theirs.second, swept, p, 2,
                                                         NULL_DOUBLE);
        });
        // Two steps so the message fits the cause: first a routine that is not available, then a
        // kernel failure. Both must pass before the fields are read, since an aborted body leaves
        // them at their starting values.
        ASSERT_FALSE(!raised.empty() && raised.rfind("class", 0) != 0) << "the call failed in " << raised;
        ASSERT_EQ(raised, "");
        EXPECT_EQ(mine.result, theirs.result);
        // Compared for exact equality: the two routes are expected to do the same arithmetic, and
        // a tolerance would also accept a different method that happens to come close.
        EXPECT_EQ(mine.value, theirs.value);
    }
}

TEST_F(SweptSpunField, BSplineSectionBeyondItsEnds)
{
    node* swept = as_node(GDS_create_swept_surf(quarter_circle(), Z, '+', DS_temporary));
    auto* surface = reinterpret_cast<SWEPT_SURF_s*>(swept);
    struct {
        const char* name;
        vector p;
        int code;
        int result;
    } cases[] = {
        {"far past the start: an end point, value only", {3, -20, 0}, 4, 0},
        {"on the start tangent's continuation", {3, -1, 0}, 0, 2},
        {"within the quarter", {2, 2, 1}, 0, 2},
    };
    svec feet[3]{};
    for (int k = 0; k < 3; ++k) {
        const auto& c = cases[k];
        EXPECT_EQ(QSU__svec_for_pvec_by_swept(&feet[k], surface, c.p), c.code) << c.name;
        // The foot is evaluated again from its parameters for code 0 alone; for code 4 the svec is
        // used for its point and nothing more.
        if (c.code == 0) expect_near(surface_point(feet[k]), feet[k].pvec, 1e-9, c.name);
    }
    // The field asks whether the section is planar first.
    const std::string missing = unavailable([&] {
        for (int k = 0; k < 3; ++k) {
            const auto& c = cases[k];
            const field f = distance_of(swept, c.p);
            EXPECT_EQ(f.result, c.result) << c.name;
            // The sign depends on the side of the surface, whereas a gap is not signed, so the
            // absolute value is compared. For (2, 2, 1) both are 2 * sqrt 2 - 2 = 0.8284. feet[k]
            // belongs to cases[k], so the two loops must keep the same order.
            EXPECT_NEAR(std::fabs(f.value), gap(c.p, feet[k].pvec), 1e-9) << c.name;
        }
    });
    ASSERT_FALSE(!missing.empty()) << "the call failed in " << missing;
}

// ---------------------------------------------------------------- spun

TEST_F(SweptSpunField, SpunStraightProfileIsMeasuredTowardsTheAxis)
{
    node* spun = spun_straight_profile();
    for (const bool is_distance : {true, false}) {
        const field f = is_distance ? distance_of(spun, {0, 3, 1}) : function_of(spun, {0, 3, 1});
        const std::string what = is_distance ? "distance" : "function";
        ASSERT_EQ(f.result, 2) << what;
        // The u direction is Z and the v direction runs round the axis, and their cross product
        // points at the axis. A point 3 off the axis is therefore at 2 - 3 = -1, and the gradient
        // and the second derivative change sign along with it.
        EXPECT_NEAR(f.value, -1.0, 1e-12) << what;
        expect_near(f.gradient, -1.0 * Y, 1e-12, what);
        expect_matrix(f.second, outer(X, X, -1.0 / 3), 1e-12, what);
    }
    svec s{};
    ASSERT_EQ(QSU__svec_for_pvec_by_spun(&s, reinterpret_cast<SPUN_SURF_s*>(spun), {0, 3, 1}), 0);
    expect_near(s.pvec, {0, 2, 1}, 1e-12, "foot");
    EXPECT_NEAR(s.u, 1.0, 1e-12);
    EXPECT_NEAR(s.v, pi / 2, 1e-12);

    // On the axis the whole circle of radius 2 is equally near, so there is no single gradient.
    // The result must stay 0, value alone, even when order 1 or 2 is asked for.
    for (int order = 0; order <= 2; ++order)
        for (const bool is_distance : {true, false}) {
            const field f = is_distance ? distance_of(spun, {0, 0, 5}, order) : function_of(spun, {0, 0, 5}, order);
            EXPECT_EQ(f.result, 0) << "on the axis, order " << order;
            EXPECT_NEAR(f.value, 2.0, 1e-12) << "on the axis, order " << order;
        }
    ASSERT_EQ(QSU__svec_for_pvec_by_spun(&s, reinterpret_cast<SPUN_SURF_s*>(spun), {0, 0, 5}), 0);
    EXPECT_EQ(s.v, 0.0) << "a point on the axis has the angle 0";
}

TEST_F(SweptSpunField, SpunCircleIsMeasuredAsItsTorus)
{
    node* spun = spun_torus_profile();
    node* torus = as_node(GDS_create_torus({0, 0, 0}, Z, 5.0, 1.0, '+', DS_temporary, X));
    int checked = 0;
    for (const double turn : {0.3, 2.0, 4.4})
        for (const double around : {0.2, 1.7, 3.0, 4.5})
            for (const double off : {-0.85, -0.4, 0.3, 0.9}) {
                // A point `off` from the tube's surface along its normal.
                const double radius = 1.0 + off;
                const vector radial{std::cos(turn), std::sin(turn), 0};
                const vector p = (5.0 + radius * std::cos(around)) * radial + radius * std::sin(around) * Z;
                const std::string at = "turn " + std::to_string(turn) + " around " + std::to_string(around) +
                                       " off " + std::to_string(off);
                const field d = distance_of(spun, p);
                const field f = function_of(spun, p);
                ASSERT_EQ(d.result, 2) << at;
                ASSERT_EQ(f.result, 2) << at;
                // Magnitudes are compared, as the spun surface and the torus may have opposite
                // normals. The next check ties the sign of the distance to that of the function
                // instead.
                EXPECT_NEAR(std::fabs(d.value), std::fabs(distance_of(torus, p).value), 1e-9) << at;
                EXPECT_EQ(d.value > 0, f.value > 0) << "function and distance agree in sign " << at;
                vector g{};
                double second[9];
                differences(spun, p, 1e-3, &g, second);
                expect_near(d.gradient, g, 1e-6, at);
                for (int k = 0; k < 9; ++k) EXPECT_NEAR(d.second[k], second[k], 1e-6) << at << " entry " << k;
                svec s{};
                ASSERT_LE(QSU__svec_for_pvec_by_spun(&s, reinterpret_cast<SPUN_SURF_s*>(spun), p), 4) << at;
                expect_near(surface_point(s), s.pvec, 1e-12, at);
                ++checked;
            }
    // 3 turns times 4 angles times 4 offsets.
    EXPECT_EQ(checked, 48);
}

TEST_F(SweptSpunField, FootAtAPoleUsesTheGeneratorThroughIt)
{
    // Foot the pole at the base, seen from the angle pi: the normal is the
    // generator's at pi, (1, 0, 1) / sqrt 2, not the one at angle 0.
    node* spun = spun_cone_piece();
    // The generator at angle pi has direction (-1, 0, 1) / sqrt 2. Its product with p is (0.1 - 1)
    // / sqrt 2, which is negative, so the nearest point of the generator is its start, the pole.
    const vector p{-0.1, 0, -1};
    svec s{};
    ASSERT_EQ(QSU__svec_for_pvec_by_spun(&s, reinterpret_cast<SPUN_SURF_s*>(spun), p), 3);
    EXPECT_NEAR(s.v, pi, 1e-12);
    expect_near(s.pvec, {0, 0, 0}, 1e-9, "the pole");
    const field f = function_of(spun, p);
    EXPECT_EQ(f.result, 0);
    // The function is p times the normal at pi: (-0.1 - 1) / sqrt 2 = -0.7778. The normal at angle
    // 0, (-1, 0, 1) / sqrt 2, would give -0.6364, so the value tells which generator was used.
    EXPECT_NEAR(f.value, -1.1 / std::sqrt(2.0), 1e-9);
    const field d = distance_of(spun, p);
    EXPECT_EQ(d.result, 0);
    // The distance is the full length to the pole, sqrt(0.01 + 1) = 1.00499, with the sign of the
    // function.
    EXPECT_NEAR(d.value, -std::sqrt(1.01), 1e-9);
}

TEST_F(SweptSpunField, DistanceBeyondTheRimCurvesAsTheRimCircle)
{
    // Foot the end (2, 0, 2) of the profile, P off the normal line: the
    // distance is that from the rim circle of radius 2 seen 3 off the axis.
    node* spun = spun_cone_piece();
    const vector p{3, 0, 2};
    svec s{};
    ASSERT_EQ(QSU__svec_for_pvec_by_spun(&s, reinterpret_cast<SPUN_SURF_s*>(spun), p), 3);
    expect_near(s.pvec, {2, 0, 2}, 1e-9, "the rim");
    const field d = distance_of(spun, p);
    ASSERT_EQ(d.result, 2);
    EXPECT_NEAR(d.value, -1.0, 1e-9);
    expect_near(d.gradient, -1.0 * X, 1e-9, "gradient");
    const vector g = d.gradient;
    // I - g g is the matrix for a point at distance 1. Round the axis the curvature is 1/3, not 1,
    // so 2/3 (rim radius 2 over 3) is taken off the y entry. This leaves the diagonal (0, 1/3, 1),
    // which the next line negates because the distance here is negative.
    const matrix9 want = sum(sum(identity(), outer(g, g), -1.0), outer(Y, Y), -2.0 / 3);
    expect_matrix(d.second, sum(matrix9{}, want, -1.0), 1e-9, "second derivatives");
    vector dg{};
    double second[9];
    differences(spun, p, 1e-3, &dg, second);
    expect_near(d.gradient, dg, 1e-6, "gradient by differences");
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(d.second[k], second[k], 1e-5) << "entry " << k;
}

TEST_F(SweptSpunField, SpunWithoutXAxisIsTheParametricField)
{
    // With a null x axis there is no direction to measure the spin angle from, and the expected
    // answer is that of the general parametric routines. The offset 0.25 goes to both routes, so
    // its handling is compared as well.
    node* spun = spun_straight_profile(null_vector);
    const vector p{0.5, 3, 1};
    for (const bool is_distance : {true, false}) {
        field mine, theirs;
        const std::string raised = raised_by([&] {
            mine = is_distance ? distance_of(spun, p, 2, 0.25) : function_of(spun, p, 2, 0.25);
            if (is_distance)
                theirs.result = QSU__parametric_distance(&theirs.value, &theirs.gradient, theirs.second, spun, p, 2,
                                                         0.25, NULL_DOUBLE, NULL_DOUBLE);
            else
                theirs.result = QSU__parametric_function(&theirs.value, &theirs.gradient, theirs.second, spun, p, 2,
                                                         0.25);
        });
        ASSERT_FALSE(!raised.empty() && raised.rfind("class", 0) != 0) << "the call failed in " << raised;
        ASSERT_EQ(raised, "");
        EXPECT_EQ(mine.result, theirs.result);
        EXPECT_EQ(mine.value, theirs.value);
    }
}

// ---------------------------------------------------------------- damaged curves

TEST_F(SweptSpunField, SegmentOutsideTheCompositeCurveNamesNoEndPoint)
{
    // A one-segment composite curve whose PARACURVE names segment 5.
    const double vertices[] = {0, 0, 0, 1, 1, 0, 2, 0, 0};
    // Order 3 in three dimensions takes 3 points, 9 values. This is the one segment of the curve,
    // so the index 5 given to the paracurve below has nothing to refer to.
    node* segment = as_node(GDS_create_basic_segment(3, 3, vertices, DS_temporary));
    node* const segments[] = {segment};
    auto* bezier = GDS_create_bezier_curve(3, 1, 3, segments, 'N', DS_temporary);
    auto* cpc = GDS_create_cpc(bezier, nullptr, DS_temporary);
    node* profile = as_node(GDS_create_paracurve(cpc, 5, DS_temporary));
    node* spun = as_node(
        GDS_create_spun_surf(profile, {0, 0, -1}, Y, NULL_DOUBLE, NULL_DOUBLE, X, '+', DS_temporary));
    ASSERT_NE(spun, nullptr);
    svec s{};
    // Starts at -1 so that a call which returns nothing fails the lower bound of the range check
    // at the end.
    int code = -1;
    const std::string raised =
        raised_by([&] { code = QSU__svec_for_pvec_by_spun(&s, reinterpret_cast<SPUN_SURF_s*>(spun), {1, 1, 1}); });
    ASSERT_FALSE(!raised.empty() && raised.rfind("class", 0) != 0) << "the call failed in " << raised;
    // No chart can be marched to a limit without a point: the enquiry either
    // answers or fails cleanly.
    if (raised == "class 1 QCU_required_chart") return;
    EXPECT_EQ(raised, "");
    EXPECT_GE(code, 0);
    EXPECT_LE(code, 6);
}

TEST_F(SweptSpunField, LimitWithoutHvecsNamesNoEndPoint)
{
    // An intersection profile whose end limit holds no hvec.
    node* plane = as_node(GDS_create_plane({0, 0, 0}, Y, DS_temporary, X));
    node* cylinder = as_node(GDS_create_cylinder({0, 0, 0}, Z, 2.0, '+', DS_temporary, X));
    // Limits of type 'T' hold two hvecs each.
    hvec start_hvecs[2]{}, end_hvecs[2]{};
    start_hvecs[0].pvec = start_hvecs[1].pvec = {2, 0, 0};
    end_hvecs[0].pvec = end_hvecs[1].pvec = {2, 0, 1};
    auto* curve = GDS_create_intersection(plane, cylinder, 'T', start_hvecs, 'T', end_hvecs, DS_temporary);
    // The sound limit is replaced after the intersection is made, so the creation itself sees
    // complete data. The new node is allocated with 0 hvecs yet typed 'T', so code that trusts the
    // type would look for points that aren't there.
    curve->end = reinterpret_cast<LIMIT_s*>(DS_alloc_node(LIMIT_nt, 0, DS_temporary, nullptr));
    curve->end->type = 'T';
    node* spun = as_node(
        GDS_create_spun_surf(as_node(curve), {0, 0, 0}, Z, NULL_DOUBLE, NULL_DOUBLE, X, '+', DS_temporary));
    if (spun == nullptr) GTEST_SKIP() << "the intersection profile cannot be evaluated yet";
    svec s{};
    int code = -1;
    const std::string raised =
        raised_by([&] { code = QSU__svec_for_pvec_by_spun(&s, reinterpret_cast<SPUN_SURF_s*>(spun), {0, 3, 1}); });
    ASSERT_FALSE(!raised.empty() && raised.rfind("class", 0) != 0) << "the call failed in " << raised;
    // No chart can be marched to a limit without a point: the enquiry either
    // answers or fails cleanly.
    if (raised == "class 1 QCU_required_chart") return;
    EXPECT_EQ(raised, "");
    EXPECT_GE(code, 0);
    EXPECT_LE(code, 6);
}
