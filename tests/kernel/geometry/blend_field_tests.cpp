// Fields of rolling-ball blends: the tube about a spine against a torus and
// central differences, the ring and the extension beyond a spine's end, the
// blend-boundary field over a plane and a cylinder with its field cache,
// the capsule bound about an intersection spine's chart, and the fold test.
#include "kernel/maths/mat.h"
#include "tests/kernel/geometry/charted_intersection.h"
#include "tests/kernel/geometry/eval_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace {

const vector X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};

node* as_node(void* p) { return static_cast<node*>(p); }

std::string show(vector v)
{
    return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
}

void expect_near(vector got, vector want, double tol, const std::string& what)
{
    EXPECT_LE(gap(got, want), tol) << what << ": got " << show(got) << " want " << show(want);
}

void expect_matrix_near(const double* got, const std::array<double, 9>& want, double tol, const std::string& what)
{
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(got[i], want[i], tol) << what << ", entry " << i;
}

// u uᵀ scaled by s, row by row.
std::array<double, 9> outer(vector u, double s)
{
    const double c[3] = {u.x, u.y, u.z};
    std::array<double, 9> m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[3 * i + j] = s * c[i] * c[j];
    return m;
}

// One evaluation of a field: its value, gradient, second derivatives and
// result.
struct field {
    double value = NULL_DOUBLE;
    vector gradient = null_vector;
    double second[9] = {};
    int result = -1;
    char exact = -1;
};

field distance_of(node* surface, vector p, int order = 2, double offset = NULL_DOUBLE)
{
    field f;
    f.result = QSU_distance(&f.exact, &f.value, &f.gradient, f.second, surface, p, order, offset);
    return f;
}

field function_of(node* surface, vector p, int order = 2)
{
    field f;
    f.result = QSU_function(&f.value, &f.gradient, f.second, surface, p, order, NULL_DOUBLE);
    return f;
}

// A blend of the floor z = 0 with itself about the given spine, ranges
// (range, range): only the spine and |range[0]| shape the tube.
node* tube_about(node* spine, double range = 1.0, char sense = '+')
{
    node* floor = as_node(GDS_create_plane({0, 0, 0}, Z, DS_temporary, X));
    return as_node(GDS_create_blended_edge({floor, range, 0.0, 'R'}, {floor, range, 0.0, 'R'}, spine, '_', nullptr,
                                           nullptr, sense, DS_temporary));
}

// Central differences of a field's gradient (from values) and second
// derivatives (from gradients) agree with its own derivatives.
void expect_derivatives_match(const std::function<field(vector)>& at, vector p, double tol, const std::string& what)
{
    const double h = 1e-5;
    const field f = at(p);
    ASSERT_EQ(f.result, 2) << what;
    const vector steps[3] = {{h, 0, 0}, {0, h, 0}, {0, 0, h}};
    double g[3];
    for (int i = 0; i < 3; ++i) {
        const field plus = at(p + steps[i]), minus = at(p - steps[i]);
        g[i] = (plus.value - minus.value) / (2 * h);
        const vector column = (1.0 / (2 * h)) * (plus.gradient - minus.gradient);
        const double c[3] = {column.x, column.y, column.z};
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(f.second[3 * j + i], c[j], tol) << what << " second derivative (" << j << ", " << i << ")";
    }
    expect_near(f.gradient, {g[0], g[1], g[2]}, tol, what + " gradient");
}

}  // namespace

// ---------------------------------------------------------------- the tube

TEST_F(Evaluation, TubeAboutALineSpine)
{
    node* line = as_node(GDS_create_line({0, 0, 0}, X, DS_temporary));
    node* blend = tube_about(line);

    const field on = distance_of(blend, {2, 0, 0});
    EXPECT_EQ(on.result, 0) << "no gradient on the spine";
    EXPECT_DOUBLE_EQ(on.value, -1.0);
    EXPECT_EQ(on.exact, 1);

    const field off = distance_of(blend, {3, 0, 2});
    ASSERT_EQ(off.result, 2);
    EXPECT_NEAR(off.value, 1.0, 1e-12);
    expect_near(off.gradient, Z, 1e-12, "gradient away from the spine");
    expect_matrix_near(off.second, outer(Y, 0.5), 1e-12, "only the circle round the spine bends");

    const field function = function_of(blend, {3, 0, 2});
    EXPECT_EQ(function.result, 2);
    EXPECT_NEAR(function.value, 1.0, 1e-12);

    node* reversed = tube_about(line, 1.0, '-');
    const field negated = distance_of(reversed, {3, 0, 2});
    ASSERT_EQ(negated.result, 2);
    EXPECT_NEAR(negated.value, -1.0, 1e-12);
    expect_near(negated.gradient, -Z, 1e-12, "sense '-' turns the gradient");
    expect_matrix_near(negated.second, outer(Y, -0.5), 1e-12, "sense '-' negates the second derivatives");

    const field lower = distance_of(blend, {3, 0, 2}, 1);
    EXPECT_EQ(lower.result, 1) << "never more than asked";
}

TEST_F(Evaluation, TubeAboutACircleIsATorus)
{
    node* circle = as_node(GDS_create_circle({0, 0, 0}, Z, 5.0, DS_temporary, X));
    node* blend = tube_about(circle);
    node* torus = as_node(GDS_create_torus({0, 0, 0}, Z, 5.0, 1.0, '+', DS_temporary, X));
    const vector points[] = {{6.5, 0.3, 0.4}, {-3.0, 2.5, -1.2}, {0.5, -4.2, 0.1}, {4.0, 4.0, 2.0}};
    for (const vector p : points) {
        const field b = distance_of(blend, p);
        const field t = distance_of(torus, p);
        ASSERT_EQ(b.result, 2) << show(p);
        EXPECT_NEAR(b.value, t.value, 1e-9) << show(p);
        expect_derivatives_match([&](vector q) { return distance_of(blend, q); }, p, 1e-6, "circle tube at " + show(p));
    }
}

// ---------------------------------------------------------------- beyond the ends

namespace {

// A straight degree-1 B-curve from (0, 0, 0) to (10, 0, 0) over [0, 1].
node* straight_b_curve()
{
    const double vertices[] = {0, 0, 0, 10, 0, 0};
    const double knots[] = {0, 1};
    const int mults[] = {2, 2};
    return as_node(GDS_create_b_curve(3, 1, 2, vertices, 2, knots, mults, false, false, false, DS_temporary));
}

}  // namespace

TEST_F(Evaluation, TubeBeyondTheEndsOfABCurveSpine)
{
    node* blend = tube_about(straight_b_curve());

    // Relaxation lets the parameter run on four interval lengths past the
    // end, where the spine continues along its end tangent.
    const field near = distance_of(blend, {12, 0, 3});
    ASSERT_EQ(near.result, 2);
    EXPECT_NEAR(near.value, 2.0, 1e-9);
    expect_near(near.gradient, Z, 1e-9, "foot on the continued spine");

    // Farther out the foot stops at (50, 0, 0): the distance is from the
    // ring in which the tube ends.
    field ring;
    char end_flag = 0;
    ring.result = QSU__blended_edge_distance(&ring.value, &ring.gradient, ring.second, &end_flag, blend, {52, 0, 3},
                                             2, NULL_DOUBLE);
    ASSERT_EQ(ring.result, 2);
    EXPECT_EQ(end_flag, 1);
    EXPECT_NEAR(ring.value, 2 * std::sqrt(2.0), 1e-9);
    expect_near(ring.gradient, (1 / std::sqrt(2.0)) * vector{1, 0, 1}, 1e-9, "from the ring point (50, 0, 1)");
    expect_derivatives_match([&](vector q) { return distance_of(blend, q); }, {52, 0.5, 3}, 1e-6,
                             "end ring");

    // The ring of the tube offset by 0.5 has radius 1.5; the value is the
    // distance from it plus the offset.
    const field offset = distance_of(blend, {52, 0, 3}, 0, 0.5);
    EXPECT_NEAR(offset.value, 2.5 + 0.5, 1e-9);

    // On the spine's line beyond the end: the distance to every ring point.
    const field in_line = distance_of(blend, {55, 0, 0});
    EXPECT_EQ(in_line.result, 0);
    EXPECT_NEAR(in_line.value, std::sqrt(26.0), 1e-9);

    // The function beyond the end is the distance from the end-tangent line,
    // value and gradient only.
    field extension;
    extension.result = QSU__blended_edge_function(&extension.value, &extension.gradient, extension.second,
                                                  &end_flag, blend, {52, 0, 3}, 2);
    EXPECT_EQ(extension.result, 1);
    EXPECT_EQ(end_flag, 1);
    EXPECT_NEAR(extension.value, 2.0, 1e-9);
    expect_near(extension.gradient, Z, 1e-9, "across the end-tangent line");

    // Far along that line (beyond four box diagonals of 10) the distance
    // from the end less 40.
    const field far = function_of(blend, {100, 0, 1}, 1);
    EXPECT_EQ(far.result, 1);
    EXPECT_NEAR(far.value, std::sqrt(2501.0) - 40.0, 1e-9);
    expect_near(far.gradient, (1 / std::sqrt(2501.0)) * vector{50, 0, 1}, 1e-9, "from the end");
    EXPECT_EQ(function_of(blend, {100, 0, 1}, 0).result, 0);
}

TEST_F(Evaluation, BlendWithoutSpineHasNoField)
{
    node* blend = tube_about(nullptr);
    EXPECT_EQ(distance_of(blend, {1, 2, 3}).result, 3);
    EXPECT_EQ(function_of(blend, {1, 2, 3}).result, 3);
}

// ---------------------------------------------------------------- blend boundaries

namespace {

// A blend of the plane z = 0 (normal +z, side 0) and the cylinder of radius
// 2 about the z axis (side 1), ranges (1, 1), and its boundaries.
struct boundary_fixture {
    node* blend;
    BLEND_BOUND_s* bound[2];
};

boundary_fixture plane_and_cylinder(char blend_type)
{
    node* plane = as_node(GDS_create_plane({0, 0, 0}, Z, DS_temporary, X));
    node* cylinder = as_node(GDS_create_cylinder({0, 0, 0}, Z, 2.0, '+', DS_temporary, X));
    node* spine = as_node(GDS_create_circle({0, 0, 1}, Z, 3.0, DS_temporary, X));
    node* blend = as_node(GDS_create_blended_edge({plane, 1.0, 0.0, blend_type}, {cylinder, 1.0, 0.0, blend_type},
                                                  spine, '_', nullptr, nullptr, '+', DS_temporary));
    return {blend, {GDS_create_blend_bound(blend, 0, '+', DS_temporary),
                    GDS_create_blend_bound(blend, 1, '+', DS_temporary)}};
}

}  // namespace

TEST_F(Evaluation, BlendBoundaryOverAPlaneAndACylinder)
{
    const boundary_fixture b = plane_and_cylinder('R');
    const vector p{3, 1, 0.5};
    const double rho = std::sqrt(10.0);
    const vector radial{3 / rho, 1 / rho, 0};
    const vector around{-1 / rho, 3 / rho, 0};

    // Boundary 1 measures the cylinder offset by 1 from points pushed off
    // the plane: rho - 3, bent only round the axis.
    for (const bool as_function : {false, true}) {
        const std::string what = as_function ? "function" : "distance";
        const field one = as_function ? function_of(as_node(b.bound[1]), p) : distance_of(as_node(b.bound[1]), p);
        ASSERT_EQ(one.result, 2) << what;
        EXPECT_NEAR(one.value, rho - 3, 1e-12) << what;
        expect_near(one.gradient, radial, 1e-12, what + " boundary 1 gradient");
        expect_matrix_near(one.second, outer(around, 1 / rho), 1e-12, what + " boundary 1 second derivatives");

        const field zero = as_function ? function_of(as_node(b.bound[0]), p) : distance_of(as_node(b.bound[0]), p);
        ASSERT_EQ(zero.result, 2) << what;
        EXPECT_NEAR(zero.value, -0.5, 1e-12) << what;
        expect_near(zero.gradient, Z, 1e-12, what + " boundary 0 gradient");
        expect_matrix_near(zero.second, {}, 1e-12, what + " boundary 0 second derivatives");
    }
    EXPECT_EQ(distance_of(as_node(b.bound[1]), p).exact, 0) << "a boundary field is no true distance";
    expect_derivatives_match([&](vector q) { return distance_of(as_node(b.bound[1]), q); }, {1.5, -2.5, 0.8}, 1e-6,
                             "boundary 1");

    // Only blends of type 'E' and 'R' have a boundary distance; every blend
    // has a boundary function.
    const boundary_fixture other = plane_and_cylinder('X');
    EXPECT_EQ(distance_of(as_node(other.bound[1]), p).result, 3);
    const field function = function_of(as_node(other.bound[1]), p);
    EXPECT_EQ(function.result, 2);
    EXPECT_NEAR(function.value, rho - 3, 1e-12);
}

TEST_F(Evaluation, BlendBoundaryFieldCacheServesTheOtherSide)
{
    const boundary_fixture b = plane_and_cylinder('R');
    node* bound = as_node(b.bound[0]);  // its other side is the cylinder
    const vector p{3, 1, 0.5};
    field plain;
    plain.result = QSU_edge_boundary_distance(&plain.value, &plain.gradient, nullptr, bound, p, 1, nullptr);
    ASSERT_EQ(plain.result, 1);

    // Made-up values of the cylinder's field: the push off it follows the
    // cached gradient (0.6, 0.8, 0) and the gradient its second derivatives.
    QSU_field_cache_t cache{};
    cache.exact = 1;
    cache.value = 7.0;
    cache.gradient = {0.6, 0.8, 0};
    for (int i = 0; i < 9; ++i) cache.second[i] = i == 2 ? 0.5 : 0.0;
    cache.order = 2;
    for (const bool as_function : {false, true}) {
        field cached;
        cached.result = as_function
                            ? QSU_edge_boundary_function(&cached.value, &cached.gradient, nullptr, bound, p, 1, &cache)
                            : QSU_edge_boundary_distance(&cached.value, &cached.gradient, nullptr, bound, p, 1, &cache);
        ASSERT_EQ(cached.result, 1);
        EXPECT_NEAR(cached.value, -0.5, 1e-12) << "the plane's side does not depend on the push";
        expect_near(cached.gradient, {0.5, 0, 1}, 1e-12, "(I + H) z with the cached H");
    }

    // A cache of order 1 cannot give the second derivatives an order-1
    // answer needs: the cylinder is asked again.
    cache.order = 1;
    field again;
    again.result = QSU_edge_boundary_distance(&again.value, &again.gradient, nullptr, bound, p, 1, &cache);
    ASSERT_EQ(again.result, 1);
    expect_near(again.gradient, plain.gradient, 1e-15, "cache of order 1 unused");

    // A cache that is no true distance serves the function only.
    cache.order = 2;
    cache.exact = 0;
    field inexact;
    inexact.result = QSU_edge_boundary_distance(&inexact.value, &inexact.gradient, nullptr, bound, p, 1, &cache);
    ASSERT_EQ(inexact.result, 1);
    expect_near(inexact.gradient, plain.gradient, 1e-15, "inexact cache unused by the distance");
}

TEST_F(Evaluation, BlendBoundaryRefusesBadBoundariesAndBlends)
{
    const boundary_fixture b = plane_and_cylinder('R');
    node* plane = as_node(GDS_create_plane({0, 0, 0}, Z, DS_temporary, X));
    struct bad_case {
        const char* name;
        node* bound;
    };
    const bad_case cases[] = {
        {"boundary 2", as_node(GDS_create_blend_bound(b.blend, 2, '+', DS_temporary))},
        {"boundary -1", as_node(GDS_create_blend_bound(b.blend, -1, '+', DS_temporary))},
        {"blend that is a plane", as_node(GDS_create_blend_bound(plane, 0, '+', DS_temporary))},
        {"no blend", as_node(GDS_create_blend_bound(nullptr, 0, '+', DS_temporary))},
    };
    for (const bad_case& c : cases) {
        field f;
        EXPECT_EQ(QSU_edge_boundary_distance(&f.value, &f.gradient, f.second, c.bound, {3, 1, 0.5}, 2, nullptr), 3)
            << c.name;
        EXPECT_EQ(QSU_edge_boundary_function(&f.value, &f.gradient, f.second, c.bound, {3, 1, 0.5}, 2, nullptr), 3)
            << c.name;
        EXPECT_EQ(distance_of(c.bound, {3, 1, 0.5}).result, 3) << c.name;
        EXPECT_EQ(function_of(c.bound, {3, 1, 0.5}).result, 3) << c.name;
    }
}

// Both sides must give a true distance: the measured side (surface 1 here)
// and the other, from which the point is pushed off (surface 0). A side
// that gives none (a field only, or no answer at all) is reported, whatever
// it answered, before the boundary fails.
TEST_F(Evaluation, BlendBoundaryDistanceReportsASideWithoutATrueDistance)
{
    struct side_case {
        const char* name;
        int side;
        bool silhouette;  // else a curve node, which has no field
        const char* report;
    };
    const side_case cases[] = {
        {"silhouette side", 1, true, "Failed to find true distance for underlying curve, fail"},
        {"side with no field", 1, false, "Failed to find true distance for underlying curve, fail"},
        {"silhouette other side", 0, true, "Cannot compute true distance for 1st under surf"},
        {"other side with no field", 0, false, "Cannot compute true distance for 1st under surf"},
    };
    for (const side_case& c : cases) {
        const boundary_fixture b = plane_and_cylinder('R');
        node* cylinder = reinterpret_cast<BLENDED_EDGE_s*>(b.blend)->surface[1];
        node* side = c.silhouette ? as_node(GDS_create_silh_surf(cylinder, {true, X}, '+', DS_temporary))
                                  : as_node(GDS_create_line({0, 0, 0}, X, DS_temporary));
        reinterpret_cast<BLENDED_EDGE_s*>(b.blend)->surface[c.side] = side;
        report_capture capture;
        field f;
        EXPECT_EQ(QSU_edge_boundary_distance(&f.value, &f.gradient, f.second, as_node(b.bound[1]), {3, 1, 0.5}, 1,
                                             nullptr),
                  3)
            << c.name;
        int reported = 0;
        for (const captured_report& r : capture.all())
            if (r.format == c.report) ++reported;
        EXPECT_EQ(reported, 1) << c.name;
    }
}

TEST_F(Evaluation, BlendBoundaryBuiltOnItselfEndsAtTheDepthLimit)
{
    const boundary_fixture b = plane_and_cylinder('R');
    // The blend's first side is the boundary itself: each field asks the
    // other again, one level deeper, until the depth limit answers 3.
    reinterpret_cast<BLENDED_EDGE_s*>(b.blend)->surface[0] = as_node(b.bound[1]);
    EXPECT_EQ(distance_of(as_node(b.bound[1]), {3, 1, 0.5}).result, 3);
    EXPECT_EQ(function_of(as_node(b.bound[1]), {3, 1, 0.5}).result, 3);
}

// ---------------------------------------------------------------- the capsule bound

namespace {

hvec chart_hvec(vector p, vector tangent, double t)
{
    hvec h{};
    h.pvec = p;
    h.u[0] = h.u[1] = h.v[0] = h.v[1] = NULL_DOUBLE;
    h.tangent = tangent;
    h.t = t;
    return h;
}

// A blend, ranges (1, -1), about an intersection spine whose chart is
// the given hvecs with chordal error 0.001, limits of type 'H'.
struct charted_blend {
    node* blend;
    INTERSECTION_s* spine;
};

charted_blend blend_on_chart(const std::vector<hvec>& hvecs, char end_type = 'H', const hvec* end = nullptr)
{
    node* plane = as_node(GDS_create_plane({0, 0, 0}, Z, DS_temporary, X));
    node* other = as_node(GDS_create_plane({0, 0, 0}, Y, DS_temporary, X));
    INTERSECTION_s* spine =
        GDS_create_intersection(plane, other, 'H', &hvecs.front(), end_type, end == nullptr ? &hvecs.back() : end,
                                DS_temporary);
    const double errors[2] = {1e-6, 1e-6};
    spine->chart =
        GDS_create_chart(static_cast<int>(hvecs.size()), 0.001, 1e-3, errors, 0.0, 1.0, DS_temporary);
    for (size_t i = 0; i < hvecs.size(); ++i) GDS_hvecs(spine->chart->hvec)[i] = hvecs[i];
    node* blend = as_node(GDS_create_blended_edge({plane, 1.0, 0.0, 'R'}, {other, -1.0, 0.0, 'R'}, as_node(spine),
                                                  '_', nullptr, nullptr, '+', DS_temporary));
    return {blend, spine};
}

// (0, 0, 0) to (10, 0, 0), the second tangent as given.
charted_blend segment_blend(vector second_tangent = X)
{
    return blend_on_chart({chart_hvec({0, 0, 0}, X, 0), chart_hvec({10, 0, 0}, second_tangent, 10)});
}

}  // namespace

TEST_F(Evaluation, BlendDistanceBoundFromChartCapsules)
{
    const charted_blend b = segment_blend();
    struct bound_case {
        const char* name;
        vector p;
        double offset;
        bool found;
        double bound;
    };
    const bound_case cases[] = {
        {"beside the chart", {5, 5, 0}, NULL_DOUBLE, true, 4.0},
        {"beside the chart, offset 2", {5, 5, 0}, 2.0, true, 4.0},
        {"inside the capsule", {5, 0.5, 0}, NULL_DOUBLE, false, 0.0},
        {"beyond the end, from the end point", {13, 4, 0}, NULL_DOUBLE, true, 4.0},
        {"on the chart", {10, 0, 0}, NULL_DOUBLE, false, 0.0},
    };
    for (const bound_case& c : cases) {
        double bound = -1;
        EXPECT_EQ(QSU_blend_distance_bound(&bound, b.blend, c.p, c.offset), c.found) << c.name;
        EXPECT_NEAR(bound, c.bound, 1e-6) << c.name;
    }

    // A second tangent turned to (0.6, 0.8, 0) strays 8 from the first
    // point's line: the capsule widens by 8 and holds (5, 5, 0).
    const charted_blend turned = segment_blend({0.6, 0.8, 0});
    double bound = -1;
    EXPECT_FALSE(QSU_blend_distance_bound(&bound, turned.blend, {5, 5, 0}, NULL_DOUBLE));
    EXPECT_EQ(bound, 0.0);

    // A far point is bounded by ten times the modelling size at most.
    EXPECT_TRUE(QSU_blend_distance_bound(&bound, b.blend, {1e12, 0, 0}, NULL_DOUBLE));
    EXPECT_LE(bound, RES_ten_size());
}

TEST_F(Evaluation, BlendDistanceBoundFromLimitSegments)
{
    // An end limit of type 'T' carries the segment from the terminator on
    // to (12, 0, 0); its capsule is widened by its own length.
    const hvec end[2] = {chart_hvec({10, 0, 0}, X, 10), chart_hvec({12, 0, 0}, X, 12)};
    const charted_blend b =
        blend_on_chart({chart_hvec({0, 0, 0}, X, 0), chart_hvec({10, 0, 0}, X, 10)}, 'T', end);
    double bound = -1;
    EXPECT_FALSE(QSU_blend_distance_bound(&bound, b.blend, {14, 0, 0}, NULL_DOUBLE));
    EXPECT_EQ(bound, 0.0);
    EXPECT_TRUE(QSU_blend_distance_bound(&bound, b.blend, {20, 0, 0}, NULL_DOUBLE));
    EXPECT_NEAR(bound, 8 - (2 + 0.001 + 1), 1e-9);
}

TEST_F(Evaluation, BlendDistanceBoundWithoutAnIntersectionSpine)
{
    double bound = -1;
    EXPECT_FALSE(QSU_blend_distance_bound(&bound, tube_about(straight_b_curve()), {5, 5, 0}, NULL_DOUBLE));
    EXPECT_EQ(bound, 0.0);
    bound = -1;
    node* plane = as_node(GDS_create_plane({0, 0, 0}, Z, DS_temporary, X));
    EXPECT_FALSE(QSU_blend_distance_bound(&bound, plane, {5, 5, 0}, NULL_DOUBLE));
    EXPECT_EQ(bound, 0.0);
    bound = -1;
    EXPECT_FALSE(QSU_blend_distance_bound(&bound, tube_about(nullptr), {5, 5, 0}, NULL_DOUBLE));
    EXPECT_EQ(bound, 0.0);
}

TEST_F(Evaluation, BlendDistanceBoundDistrustsCountsBeyondTheNodes)
{
    // A limit of type 'T' holding one hvec, and a chart count beyond the
    // chart's hvecs: no bound, and nothing read past either node.
    const charted_blend short_limit = segment_blend();
    short_limit.spine->end->type = 'T';
    double bound = -1;
    EXPECT_FALSE(QSU_blend_distance_bound(&bound, short_limit.blend, {5, 5, 0}, NULL_DOUBLE));
    EXPECT_EQ(bound, 0.0);

    const charted_blend long_count = segment_blend();
    long_count.spine->chart->chart_count = 40;
    bound = -1;
    EXPECT_FALSE(QSU_blend_distance_bound(&bound, long_count.blend, {5, 5, 0}, NULL_DOUBLE));
    EXPECT_EQ(bound, 0.0);

    long_count.spine->chart->chart_count = -3;
    EXPECT_FALSE(QSU_blend_distance_bound(&bound, long_count.blend, {5, 5, 0}, NULL_DOUBLE));
}

// ---------------------------------------------------------------- folds

namespace {

// A blend about a circle of the given radius round the z axis (t = 0 at
// (radius, 0, 0)) between two sides given as planes.
node* blend_on_circle(double radius, double range, PLANE_s* first, PLANE_s* second, char sense = '+')
{
    node* circle = as_node(GDS_create_circle({0, 0, 0}, Z, radius, DS_temporary, X));
    return as_node(GDS_create_blended_edge({as_node(first), range, 0.0, 'R'}, {as_node(second), range, 0.0, 'R'},
                                           circle, '_', nullptr, nullptr, sense, DS_temporary));
}

PLANE_s* plane_at(vector p, vector normal)
{
    return GDS_create_plane(p, normal, DS_temporary, MAT_perpendicular(normal));
}

}  // namespace

TEST_F(Evaluation, BlendFoldCheckBySides)
{
    const double r2 = 1 / std::sqrt(2.0);
    struct fold_case {
        const char* name;
        double spine_radius;
        double range;
        PLANE_s* first;
        PLANE_s* second;
        bool doubling;
        bool folds;
        vector fold;
    };
    const vector c19{1.9, 0, 0};
    const fold_case cases[] = {
        {"centre of curvature in the ball's half-way sphere", 1.0, 2.0, plane_at({0, 0, -2}, Z),
         plane_at({-1, 0, 0}, X), false, true, {-1, 0, 0}},
        {"contact arc turned away from the centre", 1.0, 2.0, plane_at({0, 0, -2}, Z), plane_at({3, 0, 0}, -X), false,
         false, {}},
        {"centre of curvature within the contact arc", 1.9, 2.0, plane_at(c19 - 2.0 * vector{r2, 0, r2}, {r2, 0, r2}),
         plane_at(c19 - 2.0 * vector{r2, 0, -r2}, {r2, 0, -r2}), false, true, {-0.1, 0, 0}},
        {"ball radius equal to the spine's", 2.0, 2.0, plane_at({0, 0, -2}, Z), plane_at({0, 0, 0}, X), false, false,
         {}},
        {"ball inside the spine's curvature", 1.2, 1.0, plane_at({0, 0, -1}, Z), plane_at({0.2, 0, 0}, X), false,
         false, {}},
        {"doubled ball outside it", 1.2, 1.0, plane_at({0, 0, -1}, Z), plane_at({0.2, 0, 0}, X), true, true,
         {0.2, 0, 0}},
    };
    for (const fold_case& c : cases) {
        node* blend = blend_on_circle(c.spine_radius, c.range, c.first, c.second);
        vector fold = null_vector;
        EXPECT_EQ(QSU_blend_fold_check(&fold, blend, 0.0, NULL_INT, c.doubling, NULL_DOUBLE, NULL_DOUBLE),
                  c.folds ? 0 : 1)
            << c.name;
        if (c.folds) expect_near(fold, c.fold, 1e-12, c.name);
    }

    node* line = as_node(GDS_create_line({0, 0, 0}, X, DS_temporary));
    node* straight = as_node(GDS_create_blended_edge({as_node(plane_at({0, 0, -2}, Z)), 2.0, 0.0, 'R'},
                                                     {as_node(plane_at({0, -2, 0}, Y)), 2.0, 0.0, 'R'}, line, '_',
                                                     nullptr, nullptr, '+', DS_temporary));
    vector fold = null_vector;
    EXPECT_EQ(QSU_blend_fold_check(&fold, straight, 0.5, NULL_INT, true, NULL_DOUBLE, NULL_DOUBLE), 1)
        << "a straight spine never folds";
    EXPECT_EQ(QSU_blend_fold_check(&fold, tube_about(nullptr), 0.0, NULL_INT, false, NULL_DOUBLE, NULL_DOUBLE),
              QSU_fold_not_evaluated)
        << "a blend without spine is not evaluated";
}

TEST_F(Evaluation, BlendFoldCheckSaysWhatItCouldNotEvaluate)
{
    // Where the ball is wider than the spine's curvature the contacts
    // decide; contacts that cannot be found leave the parameter untested:
    // answer 2, and the blend is not called regular there.
    struct unevaluated_case {
        const char* name;
        node* blend;
    };
    node* plane = as_node(plane_at({0, 0, -2}, Z));
    node* line = as_node(GDS_create_line({0, 0, 0}, X, DS_temporary));
    const unevaluated_case cases[] = {
        {"an underlying surface without a distance (a line)",
         as_node(GDS_create_blended_edge({plane, 2.0, 0.0, 'R'}, {line, 2.0, 0.0, 'R'},
                                         as_node(GDS_create_circle({0, 0, 0}, Z, 1.0, DS_temporary, X)), '_',
                                         nullptr, nullptr, '+', DS_temporary))},
        {"no spine", tube_about(nullptr)},
    };
    for (const unevaluated_case& c : cases) {
        vector fold = null_vector;
        int answer = -1;
        const std::string stopped = raised_by(
            [&] { answer = QSU_blend_fold_check(&fold, c.blend, 0.0, NULL_INT, false, NULL_DOUBLE, NULL_DOUBLE); });
        ASSERT_EQ(stopped, "") << "the call raised a failure in this routine";
        EXPECT_EQ(answer, QSU_fold_not_evaluated) << c.name;
        EXPECT_TRUE(vector_is_null(fold)) << c.name;
        EXPECT_FALSE(QSU_blend_regular_at(c.blend, 0.0, NULL_INT, false, nullptr)) << c.name;
    }
}

TEST_F(Evaluation, BlendFoldCheckFromBlendPoints)
{
    // The contact points read off the blend at (t, v0) and (t, v1).
    node* blend = blend_on_circle(1.0, 2.0, plane_at({0, 0, -2}, Z), plane_at({-1, 0, 0}, X));
    svec at_zero{}, at_one{};
    const std::string stopped = raised_by([&] {
        ASSERT_EQ(QSU_svec_at_parms(&at_zero, nullptr, 0, 0, 0.0, 0.0, blend, false, false), 0);
        ASSERT_EQ(QSU_svec_at_parms(&at_one, nullptr, 0, 0, 0.0, 1.0, blend, false, false), 0);
    });
    ASSERT_EQ(stopped, "") << "the call raised a failure in this routine";
    // Whichever end of v touches the plane x = -1 is side 1's.
    const bool zero_on_wall = std::fabs(at_zero.pvec.x + 1) < 1e-9;
    const double v0 = zero_on_wall ? 1.0 : 0.0, v1 = 1.0 - v0;
    vector fold = null_vector;
    EXPECT_EQ(QSU_blend_fold_check(&fold, blend, 0.0, NULL_INT, false, v0, v1), 0);
    expect_near(fold, {-1, 0, 0}, 1e-9, "the contact on the wall");
}

// A point on the spine, or on the axis of a circular spine, has no distance
// gradient: the normal there is the blend's own at the point's parameters,
// from the spine point at u towards the surface point at (u, v), and null
// when the point carries no parameters.
TEST_F(Evaluation, BlendNormalWithoutAGradientIsTheBlendsOwnAtThePointsParameters)
{
    // Quarter sections about the unit circle from the wall x = -1 (v = 0)
    // to the floor z = -2 (v = 1); at u = 0 the section is centred on
    // (1, 0, 0) and its middle normal is (-1, 0, -1) / sqrt 2.
    node* quarter = blend_on_circle(1.0, 2.0, plane_at({0, 0, -2}, Z), plane_at({-1, 0, 0}, X));
    // Half sections of radius 2 from the roof z = 2 to the floor z = -2,
    // turning towards the axis: a spindle whose sections all pass through
    // the pole (0, 0, -sqrt 3) at v = 1/6, and whose inner sheet crosses
    // the spine at v = 1/2.
    auto spindle = [](char sense) {
        return blend_on_circle(1.0, 2.0, plane_at({0, 0, 2}, -1.0 * Z), plane_at({0, 0, -2}, Z), sense);
    };
    const double r2 = 1 / std::sqrt(2.0), r3 = std::sqrt(3.0);
    struct row {
        const char* name;
        node* blend;
        vector point;
        double u, v;
        bool through_get_normal;  // else QSU_normal, oriented
        vector normal;            // null: none found
    };
    const row rows[] = {
        {"the spine point with the parameters of a section's middle", quarter, {1, 0, 0}, 0.0, 0.5, false,
         {-r2, 0, -r2}},
        {"the section's end on the wall, lying on the spine", quarter, {-1, 0, 0}, 0.0, 0.0, true, {-1, 0, 0}},
        {"without parameters", quarter, {1, 0, 0}, NULL_DOUBLE, NULL_DOUBLE, false, null_vector},
        {"the spindle's pole along u = 0", spindle('+'), {0, 0, -r3}, 0.0, 1.0 / 6, true, {-0.5, 0, -r3 / 2}},
        {"the spindle's pole along u = 1", spindle('+'), {0, 0, -r3}, 1.0, 1.0 / 6, true,
         {-0.5 * std::cos(1.0), -0.5 * std::sin(1.0), -r3 / 2}},
        {"the spindle's pole, sense '-'", spindle('-'), {0, 0, -r3}, 0.0, 1.0 / 6, true, {0.5, 0, r3 / 2}},
        {"the spindle's inner sheet on the spine", spindle('+'), {-1, 0, 0}, 0.0, 0.5, true, {-1, 0, 0}},
    };
    for (const row& r : rows) {
        svec at{r.blend, r.point, r.u, r.v};
        vector n{};
        int result = -1;
        const std::string stopped = raised_by([&] {
            result = r.through_get_normal ? get_normal(&n, &at, null_vector, null_vector) : QSU_normal(&n, &at, true);
        });
        ASSERT_EQ(stopped, "") << r.name;
        EXPECT_EQ(result, 1) << r.name;
        if (vector_is_null(r.normal)) {
            EXPECT_TRUE(vector_is_null(n)) << r.name << ": got " << show(n);
        } else {
            EXPECT_FALSE(vector_is_null(n)) << r.name;
            expect_near(n, r.normal, 1e-9, r.name);
        }
    }
}

TEST_F(Evaluation, BlendFoldCheckFromAnIntersectionSpinesChart)
{
    // The spine is the unit circle where the cylinder of radius 1 about the
    // z axis meets the plane z = 0, charted at angles -0.5 to 0.5 (hvec 5
    // at (1, 0, 0)); the contacts lie along the two surfaces' normals.
    INTERSECTION_s* spine = charted_unit_circle();
    node* far_plane = as_node(plane_at({0, 0, -50}, Z));
    node* blend = as_node(GDS_create_blended_edge({far_plane, 2.0, 0.0, 'R'}, {far_plane, 2.0, 0.0, 'R'},
                                                  as_node(spine), '_', nullptr, nullptr, '+', DS_temporary));

    vector fold = null_vector;
    int answer = -1;
    const std::string stopped =
        raised_by([&] { answer = QSU_blend_fold_check(&fold, blend, 0.0, 5, false, NULL_DOUBLE, NULL_DOUBLE); });
    ASSERT_EQ(stopped, "") << "the call raised a failure in this routine";
    EXPECT_EQ(answer, 0);
    expect_near(fold, {-1, 0, 0}, 1e-6, "the contact along the cylinder's normal");

    // An index outside the chart, or beyond the hvecs the chart holds while
    // its count claims more, gives no contacts: not evaluated, and the
    // blend is not regular there, though its ball is wider than the spine's
    // curvature.
    EXPECT_EQ(QSU_blend_fold_check(&fold, blend, 0.0, 11, false, NULL_DOUBLE, NULL_DOUBLE), QSU_fold_not_evaluated);
    EXPECT_EQ(QSU_blend_fold_check(&fold, blend, 0.0, -1, false, NULL_DOUBLE, NULL_DOUBLE), QSU_fold_not_evaluated);
    EXPECT_FALSE(QSU_blend_regular_at(blend, 0.0, 11, false, nullptr));
    spine->chart->chart_count = 40;
    EXPECT_EQ(QSU_blend_fold_check(&fold, blend, 0.0, 30, false, NULL_DOUBLE, NULL_DOUBLE), QSU_fold_not_evaluated);
}
