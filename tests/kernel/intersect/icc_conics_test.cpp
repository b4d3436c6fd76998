// Lines, circles and ellipses intersected in closed form: in one plane
// (tangency within and just beyond `RES_linear`, crossings and their
// order, coincident and concentric circles, a circle and an ellipse in
// four points), in space (perpendicular, touching and meeting circles,
// parallel planes, ambiguous pairs, lines across a plane), and the conic
// algebra beneath them.
#include "kernel/intersect/icc.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "tests/kernel/geometry/eval_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Test offsets are written as multiples of this resolution, so each near-tangent case stays on its
// chosen side of the tolerance whatever the default value is.
constexpr double linear = RES_default_linear;
const vector X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};

class Conics : public Evaluation {
protected:
    // The direction may have any non-zero length, so tables can write {0, 1, 1}; it is normalised
    // before the line is created.
    node* line(vector root, vector direction)
    {
        return reinterpret_cast<node*>(GDS_create_line(root, MAT_normalise(direction), DS_temporary));
    }
    // A caller that gives no x_axis gets one derived from the normal. A given axis is passed on
    // unchecked, so it has to be perpendicular to the normal, as X is to Z, -Z and Y in these
    // tests.
    node* circle(vector centre, vector normal, double radius, vector x_axis = null_vector)
    {
        if (vector_is_null(x_axis)) x_axis = MAT_perpendicular(normal);
        return reinterpret_cast<node*>(GDS_create_circle(centre, normal, radius, DS_temporary, x_axis));
    }
    // Fills the node by hand, so nothing here normalises or checks the arguments: pass a unit
    // normal, a unit x_axis perpendicular to it, and the larger radius as major, which lies along
    // x_axis.
    node* ellipse(vector centre, vector normal, vector x_axis, double major, double minor)
    {
        auto* e = reinterpret_cast<ELLIPSE_s*>(DS_alloc_node(ELLIPSE_nt, 0, DS_temporary, nullptr));
        e->centre = centre;
        e->normal = normal;
        e->x_axis = x_axis;
        e->major_radius = major;
        e->minor_radius = minor;
        return reinterpret_cast<node*>(e);
    }
};

// What one intersection call reported. The counts are kept for every status, but points is filled
// only when the status is ICC_conic_points.
struct outcome {
    int status;
    int tangencies;
    int crossings;
    std::vector<vector> points;
};

bool near(vector a, vector b, double within) { return gap(a, b) <= within; }

// True when every expected point is among the found ones (any order).
bool same_points(const std::vector<vector>& found, const std::vector<vector>& expected, double within)
{
    // The size test rejects extra points, since the loop below looks only for the expected ones.
    // With equal sizes, the match is one to one as long as the expected points lie more than twice
    // the tolerance apart.
    if (found.size() != expected.size()) return false;
    for (const vector& e : expected)
        if (std::none_of(found.begin(), found.end(), [&](const vector& f) { return near(f, e, within); })) return false;
    return true;
}

// Adapts the intersection routines to one shape: fn receives the two counts and the point array
// and returns the status.
template <class Case>
outcome run(Case fn)
{
    // Zeroed so that a routine that returns early without writing its counts reads as no
    // tangencies and no crossings.
    outcome o{};
    // Four slots are enough because two distinct conics in a plane share at most four isolated
    // points. Tangencies and crossings share this array, so their sum bounds the loop below.
    vector points[4]{};
    o.status = fn(&o.tangencies, &o.crossings, points);
    if (o.status == ICC_conic_points)
        for (int i = 0; i < o.tangencies + o.crossings; ++i) o.points.push_back(points[i]);
    return o;
}

}  // namespace

TEST_F(Conics, LineAgainstCircleInItsPlane)
{
    node* c = circle({0, 0, 0}, Z, 2.0, X);
    // Each line is y = offset, so its distance from the centre is the offset itself, compared with
    // the radius 2. An offset of 2 touches, 1 cuts twice, and 2 + 2 * linear misses by more than
    // the resolution.
    struct {
        const char* name;
        double offset;
        int status, tangencies, crossings;
    } cases[] = {
        {"at exactly the radius: one tangency", 2.0, ICC_conic_points, 1, 0},
        {"half a resolution beyond: still one tangency", 2.0 + 0.5 * linear, ICC_conic_points, 1, 0},
        {"two resolutions beyond: none", 2.0 + 2 * linear, ICC_conic_none, 0, 0},
        {"inside: two crossings", 1.0, ICC_conic_points, 0, 2},
    };
    for (const auto& k : cases) {
        node* l = line({0, k.offset, 0}, X);
        const outcome o = run([&](int* t, int* c2, vector* p) { return ICC__pla_line_circle(t, c2, p, l, c); });
        EXPECT_EQ(o.status, k.status) << k.name;
        // Counts are compared only for rows that expect points; for a miss the status alone
        // decides.
        if (o.status != ICC_conic_points) continue;
        EXPECT_EQ(o.tangencies, k.tangencies) << k.name;
        EXPECT_EQ(o.crossings, k.crossings) << k.name;
        if (k.tangencies == 1) {
            // The root is the foot of the perpendicular from the centre, so the tangency is
            // expected there, on the line. In the half-resolution case the circle's own nearest
            // point is (0, 2, 0), which a tolerance of 1e-15 tells apart.
            EXPECT_TRUE(near(o.points[0], {0, k.offset, 0}, 1e-15)) << k.name;
        }
    }
    // Through the centre: centre + r d, then centre - r d.
    node* through = line({-5, 0, 0}, X);
    // The root at x = -5 shows that the order follows the direction and not the distance from the
    // root: (2, 0, 0) comes first although it is 7 away and (-2, 0, 0) only 3.
    const outcome o = run([&](int* t, int* c2, vector* p) { return ICC__pla_line_circle(t, c2, p, through, c); });
    // Has to stop the test on failure, because the next lines index both points.
    ASSERT_EQ(o.crossings, 2);
    EXPECT_TRUE(near(o.points[0], {2, 0, 0}, 1e-14));
    EXPECT_TRUE(near(o.points[1], {-2, 0, 0}, 1e-14));
}

TEST_F(Conics, LineAgainstEllipseInItsPlane)
{
    // Centred at (1, 1) with radii 3 and 1, this ellipse spans x from -2 to 4 and y from 0 to 2.
    // So y = 2 and x = 4 touch it, while y = 2.5, which is 1.5 from the centre, misses although
    // 1.5 is less than the major radius.
    node* e = ellipse({1, 1, 0}, Z, X, 3.0, 1.0);
    struct {
        const char* name;
        vector root;
        vector direction;
        int status, tangencies;
        std::vector<vector> points;
    } cases[] = {
        {"along the major axis at the minor radius: touches the minor vertex", {0, 2, 0}, X, ICC_conic_points, 1,
         {{1, 2, 0}}},
        {"along the minor axis at the major radius: touches the major vertex", {4, 0, 0}, Y, ICC_conic_points, 1,
         {{4, 1, 0}}},
        {"well inside the minor band: two crossings", {0, 1, 0}, X, ICC_conic_points, 0, {{4, 1, 0}, {-2, 1, 0}}},
        {"across the major axis", {1, -3, 0}, Y, ICC_conic_points, 0, {{1, 2, 0}, {1, 0, 0}}},
        {"beyond the major radius: none", {0, 5, 0}, X, ICC_conic_none, 0, {}},
        {"between the radii and outside: none", {0, 2.5, 0}, X, ICC_conic_none, 0, {}},
    };
    for (const auto& k : cases) {
        node* l = line(k.root, k.direction);
        const outcome o = run([&](int* t, int* c, vector* p) { return ICC__pla_line_ellipse(t, c, p, l, e); });
        EXPECT_EQ(o.status, k.status) << k.name;
        EXPECT_EQ(o.tangencies, k.tangencies) << k.name;
        // Also checks the crossing count indirectly: the list holds tangencies plus crossings, so
        // its size fixes the crossings once the tangencies agree.
        EXPECT_TRUE(same_points(o.points, k.points, 1e-9)) << k.name;
    }
}

TEST_F(Conics, CirclesInOnePlane)
{
    // The outcome follows from the centre distance d against r1 + r2 and |r1 - r2|: d = 2 = 1 + 1
    // touches outside, d = 0.5 = 1 - 0.5 touches inside, d = 0.1 < 0.7 is nested and d = 3 > 2 is
    // apart. For d = 1 with unit radii, x = 1/2 and y = ±sqrt(1 - 1/4).
    struct {
        const char* name;
        vector centre;
        double r1, r2;
        int status, tangencies, crossings;
        std::vector<vector> points;
    } cases[] = {
        {"equal circles 2r apart touch at the mid-point", {2, 0, 0}, 1, 1, ICC_conic_points, 1, 0, {{1, 0, 0}}},
        {"inner tangency of a small circle", {0.5, 0, 0}, 1, 0.5, ICC_conic_points, 1, 0, {{1, 0, 0}}},
        {"same centre and radius coincide", {0, 0, 0}, 1, 1, ICC_conic_coincident, 0, 0, {}},
        {"concentric with different radii: none", {0, 0, 0}, 1, 2, ICC_conic_none, 0, 0, {}},
        {"one inside the other: none", {0.1, 0, 0}, 1, 0.3, ICC_conic_none, 0, 0, {}},
        {"apart: none", {3, 0, 0}, 1, 1, ICC_conic_none, 0, 0, {}},
        {"crossing", {1, 0, 0}, 1, 1, ICC_conic_points, 0, 2,
         {{0.5, std::sqrt(0.75), 0}, {0.5, -std::sqrt(0.75), 0}}},
    };
    for (const auto& k : cases) {
        node* a = circle({0, 0, 0}, Z, k.r1, X);
        node* b = circle(k.centre, Z, k.r2, X);
        const outcome o = run([&](int* t, int* c, vector* p) { return ICC__pla_circle_circle(t, c, p, a, b); });
        EXPECT_EQ(o.status, k.status) << k.name;
        // The counts and points of the coincident and empty rows are not compared.
        if (o.status != ICC_conic_points) continue;
        EXPECT_EQ(o.tangencies, k.tangencies) << k.name;
        EXPECT_EQ(o.crossings, k.crossings) << k.name;
        EXPECT_TRUE(same_points(o.points, k.points, 1e-12)) << k.name;
    }
}

TEST_F(Conics, CircleAndEllipseAboutOneCentreCrossInFourPoints)
{
    node* c = circle({0, 0, 0}, Z, 1.0, X);
    node* e = ellipse({0, 0, 0}, Z, X, 1.5, 0.5);
    const outcome o = run([&](int* t, int* n, vector* p) { return ICC__pla_circle_ellipse(t, n, p, c, e); });
    ASSERT_EQ(o.status, ICC_conic_points);
    EXPECT_EQ(o.tangencies, 0);
    EXPECT_EQ(o.crossings, 4);
    // Putting y² = 1 - x² into x²/2.25 + 4y² = 1 gives x² = 0.84375 and y² = 0.15625. The roots
    // are rounded to six decimals, hence the looser tolerance of 1e-6.
    const double x = 0.918559, y = 0.395285;
    EXPECT_TRUE(same_points(o.points, {{x, y, 0}, {x, -y, 0}, {-x, y, 0}, {-x, -y, 0}}, 1e-6));
    // Two ellipses of radii 2 and 1 about one centre, turned a right angle.
    node* along_x = ellipse({0, 0, 0}, Z, X, 2.0, 1.0);
    // The quarter turn is made by giving Y as the major axis; the radii stay the same.
    node* along_y = ellipse({0, 0, 0}, Z, Y, 2.0, 1.0);
    const outcome twin =
        run([&](int* t, int* n, vector* p) { return ICC__pla_ellipse_ellipse(t, n, p, along_x, along_y); });
    ASSERT_EQ(twin.status, ICC_conic_points);
    EXPECT_EQ(twin.crossings, 4);
    // By symmetry the crossings have x² = y², and x²/4 + x² = 1 then gives x² = 0.8.
    const double s = std::sqrt(0.8);
    EXPECT_TRUE(same_points(twin.points, {{s, s, 0}, {s, -s, 0}, {-s, s, 0}, {-s, -s, 0}}, 1e-9));
}

TEST_F(Conics, EllipsesThatDoNotMeetGiveNoPoint)
{
    node* a = ellipse({0, 0, 0}, Z, X, 2.0, 1.0);
    // With its major axis along Y, this ellipse spans x from 9 to 11, while the first ends at x =
    // 2.
    node* b = ellipse({10, 0, 0}, Z, Y, 2.0, 1.0);
    const outcome o = run([&](int* t, int* n, vector* p) { return ICC__pla_ellipse_ellipse(t, n, p, a, b); });
    // Either answer is accepted: the closed form may rule out a meeting or leave the pair
    // undecided, but it must not claim points.
    EXPECT_TRUE(o.status == ICC_conic_none || o.status == ICC_conic_undecided) << o.status;
    EXPECT_TRUE(o.points.empty());
}

TEST_F(Conics, PencilFactorsIntoLinesThatRebuildTheMember)
{
    // Unit circle and the ellipse of radii 1.5, 0.5 in the circle's frame.
    const double circle_m[9] = {1, 0, 0, 0, 1, 0, 0, 0, -1};
    // This is x²/2.25 + y²/0.25 = 1 multiplied by 0.5625. A conic's matrix may be scaled freely,
    // since that leaves its zero set unchanged.
    const double ellipse_m[9] = {0.25, 0, 0, 0, 2.25, 0, 0, 0, -0.5625};
    double l1[3], l2[3];
    ASSERT_TRUE(ICC_factor_two_matrices(l1, l2, circle_m, ellipse_m));
    // Each line meets both conics at points that lie on both.
    for (const double* l : {l1, l2}) {
        int count = 0;
        double p1[2], p2[2];
        // The line is cut with the circle only. That the same points also satisfy the ellipse
        // equation below is what shows the line came from a member of the pencil, which contains
        // every common point of the two conics.
        ICC_line_conic_points(&count, p1, p2, l, circle_m);
        // p1 and p2 have no initial values, so they may be read only once two points are
        // confirmed.
        ASSERT_EQ(count, 2);
        for (const double* p : {p1, p2}) {
            EXPECT_NEAR(p[0] * p[0] + p[1] * p[1], 1.0, 1e-12);
            EXPECT_NEAR(p[0] * p[0] / 2.25 + p[1] * p[1] / 0.25, 1.0, 1e-12);
        }
    }
    // A circle of radius r about the origin from its half-axis vectors.
    const double r = 3.0;
    double m[9], swapped[9];
    ICC_conic_matrix_of_vectors(m, {0, 0, 0}, r * X, r * Y, X, Y);
    // Swapping the half-axes reverses their orientation; the matrix must keep both its entries and
    // its sign.
    ICC_conic_matrix_of_vectors(swapped, {0, 0, 0}, r * Y, r * X, X, Y);
    // This is x² + y² = r² multiplied by r²: for r = 3 the diagonal is 9, 9, -81.
    const double expected[9] = {r * r, 0, 0, 0, r * r, 0, 0, 0, -r * r * r * r};
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(m[i], expected[i], 1e-12) << i;
        EXPECT_NEAR(swapped[i], expected[i], 1e-12) << i;
    }
}

TEST_F(Conics, SingularPencilIsWarnedAndTheMatrixItselfFactored)
{
    // Two pairs of lines: x y = 0 and (x - y)(x + y) = 0, both singular.
    const double a[9] = {0, 0.5, 0, 0.5, 0, 0, 0, 0, 0};
    // The third row and column are zero in both matrices, so every combination of a and b has
    // determinant zero and the determinant cannot single out a member to factor.
    const double b[9] = {1, 0, 0, 0, -1, 0, 0, 0, 0};
    ERR_record before{};
    // Earlier calls may have left records, so the sequence number is taken first and the test asks
    // for exactly one more.
    ERR_ask_nth_error(&before, 0);
    // The order of the lines and the split of scale between them are free. For example, (1, 0, 0)
    // and (0, 1, 0) give 1 at entry (0, 1), which is 2 * 0.5, and so do (2, 0, 0) and (0, 0.5, 0).
    double l1[3], l2[3];
    ASSERT_TRUE(ICC_factor_two_matrices(l1, l2, a, b));
    ERR_record warning{};
    ERR_ask_nth_error(&warning, 0);
    EXPECT_EQ(warning.sequence, before.sequence + 1);
    EXPECT_EQ(warning.error_class, ERR_warning);
    EXPECT_STREQ(warning.routine, "ICC_factor_two_matrices");
    // The lines rebuild the member A: l1 l2^T + l2 l1^T = 2 A.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(l1[i] * l2[j] + l2[i] * l1[j], 2 * a[3 * i + j], 1e-12) << i << j;
}

TEST_F(Conics, CirclesAndEllipsesInSpace)
{
    // Every second circle has radius 1 and lies in a plane of constant y. Centred at (2, 0, 0) it
    // cuts z = 0 at x = 1 and x = 3, and only the first is on the unit circle. Centred at (0, 1,
    // 1) its lowest point is (0, 1, 0), where both tangents run along X, so it counts as a
    // tangency.
    struct {
        const char* name;
        vector centre;
        vector normal;
        int status, tangencies, crossings;
        std::vector<vector> points;
    } cases[] = {
        {"common centre, perpendicular planes: the ends of the common diameter", {0, 0, 0}, Y, ICC_conic_points, 0,
         2, {{1, 0, 0}, {-1, 0, 0}}},
        {"touching at (0, 1, 0)", {0, 1, 1}, Y, ICC_conic_points, 1, 0, {{0, 1, 0}}},
        {"meeting only at (1, 0, 0)", {2, 0, 0}, Y, ICC_conic_points, 0, 1, {{1, 0, 0}}},
        {"apart", {5, 0, 0}, Y, ICC_conic_none, 0, 0, {}},
    };
    node* first = circle({0, 0, 0}, Z, 1.0, X);
    for (const auto& k : cases) {
        node* second = circle(k.centre, k.normal, 1.0, X);
        const outcome o =
            run([&](int* t, int* n, vector* p) { return ICC__circles_and_ellipses(t, n, p, first, second); });
        EXPECT_EQ(o.status, k.status) << k.name;
        EXPECT_EQ(o.tangencies, k.tangencies) << k.name;
        EXPECT_EQ(o.crossings, k.crossings) << k.name;
        EXPECT_TRUE(same_points(o.points, k.points, 1e-9)) << k.name;
    }
}

TEST_F(Conics, AmbiguousConicsInSpaceAreLeftToTheGeneralMethod)
{
    // The second circle passes a few resolutions from the first one's
    // plane points: closer than the ambiguity distance, not coincident.
    node* first = circle({0, 0, 0}, Z, 1.0, X);
    // This circle cuts z = 0 at x = 1 + 5 * linear, five resolutions outside the first circle's
    // point (1, 0, 0).
    node* second = circle({2 + 5 * linear, 0, 0}, Y, 1.0, X);
    ERR_record before{};
    ERR_ask_nth_error(&before, 0);
    const outcome o = run([&](int* t, int* n, vector* p) { return ICC__circles_and_ellipses(t, n, p, first, second); });
    EXPECT_EQ(o.status, ICC_conic_undecided);
    // An undecided answer must carry no counts, so that a caller cannot take a doubtful point for
    // a result.
    EXPECT_EQ(o.tangencies + o.crossings, 0);
    ERR_record warning{};
    ERR_ask_nth_error(&warning, 0);
    EXPECT_EQ(warning.sequence, before.sequence + 1);
    EXPECT_STREQ(warning.routine, "ICC__circles_and_ellipses");
}

TEST_F(Conics, CoplanarityOfTwoConics)
{
    node* base = circle({0, 0, 0}, Z, 1.0, X);
    struct {
        const char* name;
        node* other;
        int coplanar;
        // Concerns the planes, not the curves: it is 1 in the first row although those circles are
        // apart, their centres being sqrt(10), about 3.16, from each other with radii adding to 3.
        // Only the parallel plane gives 0.
        unsigned char may_meet;
    } cases[] = {
        {"the same plane, opposite normal", circle({3, 1, 0}, {0, 0, -1}, 2.0, X), 1, 1},
        {"an ellipse in the same plane", ellipse({0, 4, 0}, Z, X, 2.0, 1.0), 1, 1},
        {"a parallel plane above", circle({0, 0, 1}, Z, 1.0, X), 0, 0},
        {"a crossing plane", circle({0, 0, 0}, Y, 1.0, X), 0, 1},
    };
    for (const auto& k : cases) {
        // Starts at a value no row expects, so a routine that leaves it unwritten fails the
        // comparison.
        unsigned char may_meet = 7;
        EXPECT_EQ(ICC__conics_coplanar(&may_meet, k.other, base), k.coplanar) << k.name;
        EXPECT_EQ(may_meet, k.may_meet) << k.name;
    }
}

TEST_F(Conics, LinesAcrossTheirPlaneMeetCirclesAndEllipses)
{
    node* c = circle({0, 0, 0}, Z, 1.0, X);
    node* e = ellipse({0, 0, 0}, Z, X, 2.0, 1.0);
    // What matters is where the line pierces z = 0. {1, -1, -1} plus {0, 1, 1} lands on (1, 0, 0),
    // while the steep misses land inside the curve. The nearly parallel line lands at (1, 0.5, 0),
    // about 0.118 outside the circle, yet at a slope of 1e-6 the expected answer is undecided
    // rather than none.
    struct {
        const char* name;
        bool ellipse;
        vector root;
        vector direction;
        int status;
        std::vector<vector> points;
    } cases[] = {
        {"circle: through a point of it", false, {1, -1, -1}, {0, 1, 1}, ICC_conic_points, {{1, 0, 0}}},
        {"circle: steep miss", false, {0.5, 0, -1}, Z, ICC_conic_none, {}},
        {"circle: nearly parallel miss", false, {0, 0.5, -1e-6}, {1, 0, 1e-6}, ICC_conic_undecided, {}},
        {"circle: through the centre", false, {0, 0, -1}, Z, ICC_conic_none, {}},
        {"ellipse: through a vertex", true, {2, -1, -1}, {0, 1, 1}, ICC_conic_points, {{2, 0, 0}}},
        {"ellipse: steep miss", true, {1, 0, -1}, Z, ICC_conic_none, {}},
        {"ellipse: through the centre (no division by zero)", true, {-0.3, -0.1, -1}, {0.3, 0.1, 1}, ICC_conic_none, {}},
        {"ellipse: parallel to the plane", true, {0, 0, 1}, X, ICC_conic_none, {}},
    };
    for (const auto& k : cases) {
        node* l = line(k.root, k.direction);
        // Both routines take the same arguments, so one table serves circles and ellipses and the
        // flag picks the routine along with its curve.
        const outcome o = run([&](int* t, int* n, vector* p) {
            return k.ellipse ? ICC__line_ellipse(t, n, p, l, e) : ICC__line_circle(t, n, p, l, c);
        });
        EXPECT_EQ(o.status, k.status) << k.name;
        EXPECT_TRUE(same_points(o.points, k.points, 1e-9)) << k.name;
        // A NaN point would already fail the comparison above; this check tells it apart from a
        // point that is merely misplaced.
        for (const vector& p : o.points) EXPECT_FALSE(std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z)) << k.name;
    }
}

TEST_F(Conics, ConicAgainstAPlane)
{
    vector nearest{}, points[2]{};
    int count = 0;
    // The unit circle in z = 0 against the plane x = 0.5.
    ICC_conic_plane_points(&nearest, &count, points, {0, 0, 0}, X, Y, X, -0.5);
    ASSERT_EQ(count, 2);
    for (const vector& p : points) {
        EXPECT_NEAR(p.x, 0.5, 1e-15);
        EXPECT_NEAR(p.x * p.x + p.y * p.y, 1.0, 1e-15);
    }
    // Expected at the end of the circle's diameter along the plane normal, not at either meeting
    // point.
    EXPECT_TRUE(near(nearest, {1, 0, 0}, 1e-15));
    // Parallel and away: no point; in the plane itself: no point either.
    ICC_conic_plane_points(&nearest, &count, points, {0, 0, 0}, X, Y, Z, -1.0);
    // count still held 2 from the first call, so this also shows that the routine resets it.
    EXPECT_EQ(count, 0);
    ICC_conic_plane_points(&nearest, &count, points, {0, 0, 0}, X, Y, Z, 0.0);
    // A count of 0 therefore does not tell a conic lying in the plane from one that misses it; a
    // caller has to separate the two beforehand.
    EXPECT_EQ(count, 0);
}
