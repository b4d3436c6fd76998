// Discontinuity lines of surfaces over parameter boxes (the dispatcher, the
// B-surface knot, control-point and evaluation tests and the continuity
// flag), curve degeneracies, and the evaluation of obsolete SP-curves with
// short or inconsistent file data.
#include "tests/kernel/geometry/surface_shape_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <numbers>
#include <string>
#include <vector>

using namespace surface_shapes;

namespace {

constexpr vector ex{1, 0, 0}, ez{0, 0, 1};

// Aggregate order matters, because the expected tables brace-initialise it: {1, 0, 1, 1.0} reads
// as direction 1, kind 0, level 1, at parameter 1.0. In these tables kind 0 goes with lines found
// by evaluation and kind 1 with lines found from control points.
struct line_record {
    int direction, kind, level;
    double value;
};

// Walks the next pointers from head and ignores list.count, so that the count can be checked
// against the real chain length afterwards.
std::vector<line_record> lines_of(const QSU_discontinuity_list& list)
{
    std::vector<line_record> out;
    for (QSU_discontinuity_t* r = list.head; r != nullptr; r = r->next)
        out.push_back({r->direction, r->kind, r->level, r->direction == 1 ? r->start_u : r->start_v});
    return out;
}

// The list's lines against those expected, in order.
void expect_discontinuity_lines(const QSU_discontinuity_list& list, const std::vector<line_record>& want,
                                const char* name)
{
    const auto got = lines_of(list);
    EXPECT_EQ(list.count, static_cast<int>(got.size())) << name;
    // The sizes must agree before the loop indexes both vectors. A failed ASSERT leaves only this
    // helper, so the calling test carries on and still frees its list.
    ASSERT_EQ(got.size(), want.size()) << name;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].direction, want[i].direction) << name << " line " << i;
        EXPECT_EQ(got[i].kind, want[i].kind) << name << " line " << i;
        EXPECT_EQ(got[i].level, want[i].level) << name << " line " << i;
        // Exact comparison is intended: the expected values are knot parameters such as 1.0 or
        // 2.0, which should be handed through without rounding.
        EXPECT_EQ(got[i].value, want[i].value) << name << " line " << i;
    }
}

}  // namespace

TEST_F(Evaluation, DiscontinuityDispatchByKindAndLevel)
{
    node* cylinder = as_node(GDS_create_cylinder({0, 0, 0}, ez, 1.0, '+', DS_temporary, ex));
    node* sphere = as_node(GDS_create_sphere({0, 0, 0}, 1.0, '+', DS_temporary, ez, ex));
    node* offset = as_node(GDS_create_offset_surf(sphere, 0.5, '+', DS_temporary));
    node* pipe = as_node(GDS_create_pipe(as_node(GDS_create_line({0, 0, 0}, ez, DS_temporary)), 1.0, '+', DS_temporary));
    struct row {
        const char* name;
        node* surface;
        int level;
        int result;
    };
    // The pipe appears twice to show the order of the checks: level 0 answers 0 for it, while
    // level 1 answers 2. The offset of a sphere likewise gives 2 at level 1 but 0 at level 2, so
    // the result depends on the pair of kind and level, not on the kind alone.
    const row rows[] = {
        {"level 0 before the surface is looked at", pipe, 0, 0},
        {"cylinder", cylinder, 2, 0},
        {"sphere", sphere, 1, 0},
        {"pipe", pipe, 1, 2},
        {"offset at level 1", offset, 1, 2},
        {"offset at level 2", offset, 2, 0},
    };
    for (const row& r : rows) {
        // The list starts with a bogus head, pointing at itself, and a count of 7. The null head
        // and zero count expected below therefore prove that the call resets the list on each of
        // these paths, including those that return 2.
        QSU_discontinuity_list list{reinterpret_cast<QSU_discontinuity_t*>(&list), 7};
        EXPECT_EQ(QSU_reg_discontinuities(&list, r.surface, 0, r.level, {0, 1}, {0, 1}, 1.0, 0), r.result) << r.name;
        EXPECT_EQ(list.head, nullptr) << r.name;
        EXPECT_EQ(list.count, 0) << r.name;
    }
    // This form returns the list by value and has no status result, so failure shows as a count of
    // -1 with a null head. A caller must tell that apart from a count of 0, which means no lines
    // were recorded.
    const QSU_discontinuity_list failed = QSU_discontinuities(pipe, 1, 0);
    EXPECT_EQ(failed.head, nullptr);
    EXPECT_EQ(failed.count, -1);
}

TEST_F(Evaluation, BSurfaceDiscontinuitiesFromKnotsControlPointsAndEvaluations)
{
    struct row {
        const char* name;
        node* surface;
        int mode;
        int level;
        std::vector<line_record> lines;
    };
    // A simple knot in a cubic leaves 3 - 1 = 2 continuous derivatives, so the first two rows
    // expect nothing at either level. The crease lies at u = 1. Mode 0 evaluates, mode 1 reads
    // control points, and mode 2 uses both yet must yield one record of kind 0, not one per test.
    // The flat folds show that a candidate knot without a geometric break gives no line.
    const row rows[] = {
        {"simple knots, level 1", as_node(bicubic()), 0, 1, {}},
        {"simple knots, level 2", as_node(bicubic()), 0, 2, {}},
        {"crease, evaluated", as_node(folded(true)), 0, 1, {{1, 0, 1, 1.0}}},
        {"crease, both tests", as_node(folded(true)), 2, 1, {{1, 0, 1, 1.0}}},
        {"crease, control points", as_node(folded(true)), 1, 1, {{1, 1, 1, 1.0}}},
        {"flat fold, evaluated", as_node(folded(false)), 0, 1, {}},
        {"flat fold, control points", as_node(folded(false)), 1, 1, {}},
    };
    for (const row& r : rows) {
        QSU_discontinuity_list list{};
        ASSERT_EQ(QSU_reg_discontinuities(&list, r.surface, r.mode, r.level, {0, 3}, {0, 1}, 1.0, 0), 0) << r.name;
        expect_discontinuity_lines(list, r.lines, r.name);
        QSU_free_discontinuities(list);
    }
}

// An enquiry can leave a mark on the surface: continuity becomes 4 only if the full range was
// covered, no line was found and the samples could be evaluated. The cases below break one of
// these conditions at a time and expect the flag to differ from 4.
TEST_F(Evaluation, WholeRangeEnquiryThatFindsNoCreaseMarksTheSurfaceContinuous)
{
    auto* smooth = bicubic();
    QSU_discontinuity_list list = QSU_discontinuities(as_node(smooth), 1, 0);
    EXPECT_EQ(list.count, 0);
    ASSERT_NE(smooth->data, nullptr);
    EXPECT_EQ(smooth->data->continuity, 4);

    // A box that does not reach every end leaves the flag alone.
    auto* part = bicubic();
    // The box stops short of the surface's ends in u, so finding nothing in it says nothing about
    // the rest. The list can be reused without freeing because the previous enquiry left it with a
    // count of 0.
    ASSERT_EQ(QSU_reg_discontinuities(&list, as_node(part), 0, 1, {0.5, 2.0}, {0, 1}, 1.0, 0), 0);
    ASSERT_NE(part->data, nullptr);
    EXPECT_NE(part->data->continuity, 4);

    // A creased surface is not marked.
    auto* creased = folded(true);
    list = QSU_discontinuities(as_node(creased), 1, 0);
    EXPECT_EQ(list.count, 1);
    EXPECT_NE(creased->data->continuity, 4);
    QSU_free_discontinuities(list);

    // Nor is one whose samples could not be evaluated: the C0 sheet held
    // in two coordinates, which the evaluator refuses.
    std::vector<double> flat;
    // Fills a net of 5 by 3 vertices with two coordinates each, 30 numbers in all, with the v
    // index running fastest.
    for (const double x : {0.0, 0.5, 1.0, 1.5, 2.0})
        for (int b = 0; b < 3; ++b) flat.insert(flat.end(), {x, 0.5 * b});
    const double uk[] = {0, 1, 2}, vk[] = {0, 1};
    // In u the multiplicities add up to 8 = 5 vertices + degree 2 + 1. The inner knot at 1 has
    // multiplicity 2, equal to the degree, so only continuity of position is assured there and the
    // knot has to be examined.
    const int um[] = {3, 2, 3}, vm[] = {3, 3};
    auto* unevaluated = GDS_create_b_surface_of_data(2, 2, 5, 3, flat.data(), 3, 2, uk, vk, um, vm, false, false,
                                                     false, false, false, 2, '+', DS_temporary);
    list = QSU_discontinuities(as_node(unevaluated), 1, 0);
    // The count is 0 here as well, just as for a smooth surface. Code that needs to know whether
    // smoothness was established must look at the flag, not at the count.
    EXPECT_EQ(list.count, 0);
    ASSERT_NE(unevaluated->data, nullptr);
    EXPECT_NE(unevaluated->data->continuity, 4) << "a test that could not look found nothing";
    QSU_free_discontinuities(list);
}

TEST_F(Evaluation, ControlPointTestSkipsKnotsWhoseVerticesLieOutsideTheNet)
{
    // An unclamped start: the C0 knot at 1 has fewer vertices before it
    // than the test reads; the test is left out rather than read outside.
    std::vector<double> vertices;
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 2; ++b) vertices.insert(vertices.end(), {double(a), double(b), a > 1 ? 0.5 * a : 0.0});
    const double uk[] = {0, 1, 2, 3}, vk[] = {0, 1};
    // The u knots run 0, 1, 1, 2, 3, 3, 3 for degree 2 and four rows of vertices. The double knot
    // at 1 puts the surface there exactly on the first row, so a comparison of the directions on
    // both sides would need a row before index 0.
    const int um[] = {1, 2, 1, 3}, vm[] = {2, 2};
    node* s = as_node(GDS_create_b_surface_of_data(2, 1, 4, 2, vertices.data(), 4, 2, uk, vk, um, vm, false, false,
                                                   false, false, false, 3, '+', DS_temporary));
    QSU_discontinuity_list list{};
    // Only the status is checked: skipping the knot must count as success, and the test makes no
    // claim about which lines are listed.
    EXPECT_EQ(QSU_reg_discontinuities(&list, s, 1, 1, {0, 3}, {0, 1}, 1.0, 0), 0);
    QSU_free_discontinuities(list);
}

TEST_F(Evaluation, CurveDegeneraciesByKind)
{
    QCU_degeneracy_list list{};
    node* line = as_node(GDS_create_line({0, 0, 0}, ez, DS_temporary));
    EXPECT_EQ(QCU_reg_degeneracies(&list, line, 0, 1, 0, nullptr), 0);
    EXPECT_EQ(list.head, nullptr);
    // A cubic whose control points 2 to 5 coincide is constant over its
    // fourth span, in model space and as a curve of two coordinates (the
    // parameter-space form of an SP-curve).
    for (int dimension : {3, 2}) {
        SCOPED_TRACE(dimension == 3 ? "three coordinates" : "two coordinates");
        std::vector<double> vertices;
        // Span [k, k+1] of this cubic is governed by vertices k to k+3, counted from zero.
        // Vertices 2 to 5 all have x = 2 and y = 1, so the curve stands still exactly over [2, 3],
        // the range expected below.
        const double xs[] = {0, 1, 2, 2, 2, 2, 3, 4};
        for (double x : xs) {
            vertices.insert(vertices.end(), {x, 0.5 * x});
            if (dimension == 3) vertices.push_back(0.0);
        }
        const double knots[] = {0, 1, 2, 3, 4, 5};
        const int mult[] = {4, 1, 1, 1, 1, 4};
        node* curve = as_node(
            GDS_create_b_curve(dimension, 3, 8, vertices.data(), 6, knots, mult, false, false, false, DS_temporary));
        int result = -1;
        // The enquiry runs inside raised_by so that a raised failure ends up as text to compare
        // instead of ending the test run. Since result starts at -1, a call cut short before
        // assigning it cannot pass for a status of 0.
        const std::string stopped = raised_by([&] { result = QCU_reg_degeneracies(&list, curve, 0, 5, 0, nullptr); });
        ASSERT_FALSE(stopped == "BCU_extract_interval") << "B-curve interval extraction failed: BCU_extract_interval raised a failure";
        ASSERT_EQ(stopped, "");
        EXPECT_EQ(result, 0);
        ASSERT_EQ(list.count, 1);
        EXPECT_EQ(list.head->range.low, 2.0);
        EXPECT_EQ(list.head->range.high, 3.0);
        // The same list object serves the next dimension, so its records are released within each
        // pass.
        QCU_free_degeneracies(&list);
    }
}

TEST_F(Evaluation, CurveSelfIntersectionsAreNotAvailable)
{
    node* line = as_node(GDS_create_line({0, 0, 0}, ez, DS_temporary));
    node* plane = as_node(GDS_create_plane({0, 0, 0}, ez, DS_temporary, ex));
    struct kind_case {
        const char* name;
        node* curve;
        std::size_t reports;
    };
    // Both nodes get the same status 2 and the same answer 0. What separates them is the
    // reporting: a genuine curve is turned down silently, while a node that is no curve also
    // produces one mild internal error.
    const kind_case cases[] = {{"a line", line, 0}, {"a plane is no curve", plane, 1}};
    for (const kind_case& k : cases) {
        SCOPED_TRACE(k.name);
        report_capture capture;
        // Starts at a value other than the expected 0, so the check shows that the call writes the
        // answer even though it returns 2.
        char answer = 7;
        EXPECT_EQ(QCU_reg_self_intersections(&answer, k.curve, 0.0, 1.0), 2);
        EXPECT_EQ(answer, 0);
        ASSERT_EQ(capture.all().size(), k.reports);
        if (k.reports > 0) {
            EXPECT_EQ(capture.all()[0].error_class, ERR_mild_internal);
            EXPECT_EQ(capture.all()[0].format, "received unknown curve;- $node\n");
        }
    }
}

TEST_F(Evaluation, ObsoleteSpCurvesEvaluateThroughTheirSurface)
{
    node* plane = as_node(GDS_create_plane({0, 0, 0}, ez, DS_temporary, ex));
    // Three linear segments through (0, 0), (1, 0), (1, 1), (2, 1).
    auto curve_of = [&](int segments, int order, std::vector<double> uv) {
        // The vertex array has a variable length fixed at allocation, so its size must be passed
        // here. Segment count and order are set independently of it, which lets the rows below
        // build nodes whose counts contradict their data.
        auto* c = reinterpret_cast<OBSOLETE_SP_CURVE_s*>(
            DS_alloc_node(OBSOLETE_SP_CURVE_nt, static_cast<int>(uv.size()), DS_temporary, nullptr));
        c->segment_count = static_cast<short>(segments);
        c->order = static_cast<short>(order);
        c->surface = plane;
        c->sense = '+';
        for (std::size_t i = 0; i < uv.size(); ++i) c->bezier_vertices[i] = uv[i];
        return c;
    };
    const std::vector<double> chain = {0, 0, 1, 0, 1, 1, 2, 1};
    struct row {
        const char* name;
        int segments, order;
        std::vector<double> uv;
        double t;
        int n;
        int status;
        vector point;
    };
    // Segments share end points, so segments * (order - 1) + 1 control points are needed: 3 * 1 +
    // 1 = 4 pairs, or 8 numbers. The short array has 6 and gives status 4, as do zero segments and
    // order 0. Segment i covers [i, i + 1], so t = 1.5 lies halfway from (1, 0) to (1, 1), and t =
    // 3 still belongs to the last segment. At the start there is no tolerance: even -1e-20 gives
    // status 3.
    const row rows[] = {
        {"end of the last segment", 3, 2, chain, 3.0, 1, 0, {2, 1, 0}},
        {"start of the first", 3, 2, chain, 0.0, 1, 0, {0, 0, 0}},
        {"inside the second", 3, 2, chain, 1.5, 1, 0, {1, 0.5, 0}},
        {"just below the start", 3, 2, chain, -1e-20, 1, 3, null_vector},
        {"two derivatives asked", 3, 2, chain, 0.5, 2, 1, {0.5, 0, 0}},
        {"a short vertex array", 3, 2, {0, 0, 1, 0, 1, 1}, 0.5, 1, 4, null_vector},
        {"no segments", 0, 2, chain, 0.0, 1, 4, null_vector},
        {"order 0", 3, 0, chain, 0.0, 1, 4, null_vector},
    };
    for (const row& r : rows) {
        OBSOLETE_SP_CURVE_s* c = curve_of(r.segments, r.order, r.uv);
        vector point = null_vector;
        vector d[3] = {null_vector, null_vector, null_vector};
        int status = -1;
        double parameter = NULL_DOUBLE;
        QCU__deparm_obs_sp_curve(&point, &status, d, &parameter, r.n, r.t, c);
        EXPECT_EQ(status, r.status) << r.name;
        // The parameter is expected back unchanged in each row, including those that yield no
        // point.
        EXPECT_EQ(parameter, r.t) << r.name;
        if (vector_is_null(r.point)) {
            EXPECT_TRUE(vector_is_null(point)) << r.name;
            continue;
        }
        EXPECT_LT(gap(point, r.point), 1e-12) << r.name;
        // Asking for two derivatives gives status 1, but the point is still delivered. The first
        // derivative must stay at its null preset, so a caller cannot rely on getting the part
        // that could have been computed.
        if (r.n == 2) {
            EXPECT_TRUE(vector_is_null(d[1])) << r.name << ": no derivative written";
        }
    }
    // The chain rule: along the second segment the curve runs up v.
    vector point{}, d[2];
    int status = -1;
    double parameter = 0;
    // At t = 1.5 the parameter-space derivative is (0, 1), from (1, 0) to (1, 1) over a unit span.
    // The plane maps u and v to x and y, which gives (0, 1, 0).
    QCU__deparm_obs_sp_curve(&point, &status, d, &parameter, 1, 1.5, curve_of(3, 2, chain));
    ASSERT_EQ(status, 0);
    EXPECT_LT(gap(d[1], {0, 1, 0}), 1e-12);
}

// At the pole the sphere's u derivative vanishes, so the chain rule gives no dependable direction.
// The expected tangent is instead the unit chord between the surface points of the end control
// point and its neighbour, pointing the way the parameter increases.
TEST_F(Evaluation, ObsoleteSpCurvesAtAPoleTakeTheChordOfTheirEndControlPoints)
{
    // The unit sphere: v = pi/2 is its north pole, u = 0 the x direction.
    node* sphere = as_node(GDS_create_sphere({0, 0, 0}, 1.0, '+', DS_temporary, ez, ex));
    const double pole = 0.5 * std::numbers::pi;
    auto curve_of = [&](int segments, int order, std::vector<double> uv) {
        auto* c = reinterpret_cast<OBSOLETE_SP_CURVE_s*>(
            DS_alloc_node(OBSOLETE_SP_CURVE_nt, static_cast<int>(uv.size()), DS_temporary, nullptr));
        c->segment_count = static_cast<short>(segments);
        c->order = static_cast<short>(order);
        c->surface = sphere;
        c->sense = '+';
        for (std::size_t i = 0; i < uv.size(); ++i) c->bezier_vertices[i] = uv[i];
        return c;
    };
    const double r = 1.0 / std::sqrt(2.0);
    const vector up{0, 0, 1};
    const vector at_07{std::cos(0.7), 0, std::sin(0.7)};
    // The last segment ends with v = 0.7 followed by v = pi/2, so the chord runs from the point at
    // 0.7 up to the pole. It is normalised, because the expected tangent has unit length.
    const vector into_pole = (1.0 / std::sqrt(dot(up - at_07, up - at_07))) * (up - at_07);
    // Surface points closer than `RES_linear` are one point to the kernel
    // (the test that put the end on the pole): no direction between them.
    auto leaving_by = [&](double dv) {
        const vector q{std::cos(pole - dv), 0, std::sin(pole - dv)};
        return (1.0 / std::sqrt(dot(q - up, q - up))) * (q - up);
    };
    struct row {
        const char* name;
        int segments, order;
        std::vector<double> uv;
        double t;
        int status;
        vector tangent;  // null: none written
        double tolerance;
    };
    // In the first row the neighbour is (1, 0, 0), so the chord from (0, 0, 1) is (1, 0, -1) /
    // sqrt(2). In the third, u differs but both control points map to the pole, leaving no chord:
    // status 1 and no tangent. The last row has a looser tolerance because subtracting two nearly
    // equal points loses significant digits.
    const row rows[] = {
        {"leaving the pole", 1, 2, {0, pole, 0, 0}, 0.0, 0, {r, 0, -r}, 1e-12},
        {"arriving at the pole on the last segment", 2, 2, {0, 0, 0, 0.7, 0, pole}, 2.0, 0, into_pole, 1e-12},
        {"first two control points both on the pole", 1, 3, {0, pole, 1, pole, 0, 0}, 0.0, 1, null_vector, 0},
        {"second control point a tenth of RES_linear off the pole", 1, 3, {0, pole, 0, pole - 0.1 * RES_linear(), 0, 0},
         0.0, 1, null_vector, 0},
        {"second control point a hundred RES_linear off the pole", 1, 3,
         {0, pole, 0, pole - 100 * RES_linear(), 0, 0}, 0.0, 0, leaving_by(100 * RES_linear()), 1e-7},
    };
    for (const row& k : rows) {
        vector point = null_vector;
        vector d[2] = {null_vector, null_vector};
        int status = -1;
        double parameter = NULL_DOUBLE;
        QCU__deparm_obs_sp_curve(&point, &status, d, &parameter, 1, k.t, curve_of(k.segments, k.order, k.uv));
        EXPECT_EQ(status, k.status) << k.name;
        // The position is checked for each row, since status 1 withholds only the tangent and not
        // the point.
        EXPECT_LT(gap(point, up), 1e-12) << k.name;
        if (vector_is_null(k.tangent))
            EXPECT_TRUE(vector_is_null(d[1])) << k.name;
        else
            EXPECT_LT(gap(d[1], k.tangent), k.tolerance) << k.name;
    }
}

TEST_F(Evaluation, SweptSurfaceInheritsTheLinesOfItsSection)
{
    // A cubic section with corners at t = 1 and t = 2.
    const double points[10][3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {3, 1, 0},
                                  {3, 2, 0}, {3, 3, 0}, {2, 4, 0}, {1, 5, 0}, {0, 6, 0}};
    std::vector<double> vertices;
    for (const auto& p : points) vertices.insert(vertices.end(), {p[0], p[1], p[2]});
    const double knots[] = {0, 1, 2, 3};
    // A multiplicity of 3 equals the degree, so the curve passes through vertices 3 and 6 and may
    // turn there. At t = 1 it changes from direction (1, 0, 0) to (0, 1, 0), and at t = 2 from (0,
    // 1, 0) to (-1, 1, 0).
    const int mults[] = {4, 3, 3, 4};
    node* section =
        as_node(GDS_create_b_curve(3, 3, 10, vertices.data(), 4, knots, mults, false, false, false, DS_temporary));
    node* swept = as_node(GDS_create_swept_surf(section, ez, '+', DS_temporary));
    QSU_discontinuity_list list{};
    // Mode 2 is taken as mode 0 for every kind but a B-surface.
    ASSERT_EQ(QSU_reg_discontinuities(&list, swept, 2, 1, {0, 3}, {-1, 1}, 1.0, 0), 0);
    const auto got = lines_of(list);
    ASSERT_EQ(got.size(), 2u);
    // The curve's records in reverse order, each a line of constant u
    // unbounded in v.
    EXPECT_EQ(got[0].value, 2.0);
    EXPECT_EQ(got[1].value, 1.0);
    for (QSU_discontinuity_t* r = list.head; r != nullptr; r = r->next) {
        EXPECT_EQ(r->direction, 1);
        EXPECT_EQ(r->kind, 0);
        EXPECT_EQ(r->start_u, r->end_u);
        // The box asked for v in [-1, 1], yet the records hold NULL_DOUBLE at both ends: an
        // inherited line is not trimmed to the box.
        EXPECT_EQ(r->start_v, NULL_DOUBLE);
        EXPECT_EQ(r->end_v, NULL_DOUBLE);
    }
    QSU_free_discontinuities(list);
}

// The lines a swept surface inherits carry the order of the section's
// break as their level: a corner is a first-derivative jump at either level
// asked, a bend that keeps its tangent only a second-derivative one.
TEST_F(Evaluation, SweptSurfaceLinesTakeTheLevelOfTheSectionsBreak)
{
    // Corners at t = 1 and t = 2 (triple knots).
    const double corners[10][3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {3, 1, 0},
                                   {3, 2, 0}, {3, 3, 0}, {2, 4, 0}, {1, 5, 0}, {0, 6, 0}};
    const double corner_knots[] = {0, 1, 2, 3};
    const int corner_mults[] = {4, 3, 3, 4};
    // A straight first span meeting a bent second one along the same
    // tangent at t = 1 (double knot).
    const double bend[6][3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 1, 0}, {5, 3, 0}};
    const double bend_knots[] = {0, 1, 2};
    // The double knot leaves one continuous derivative. Vertices 2 and 3 put the knot point at
    // (2.5, 0, 0), with first derivative (1.5, 0, 0) on both sides, while the second derivative
    // jumps from (-3, 0, 0) to (3, 6, 0).
    const int bend_mults[] = {4, 2, 4};
    auto sweep_of = [](const double (*points)[3], int n, const double* knots, const int* mults, int n_knots) {
        std::vector<double> vertices;
        for (int i = 0; i < n; ++i) vertices.insert(vertices.end(), {points[i][0], points[i][1], points[i][2]});
        node* section = as_node(
            GDS_create_b_curve(3, 3, n, vertices.data(), n_knots, knots, mults, false, false, false, DS_temporary));
        return as_node(GDS_create_swept_surf(section, ez, '+', DS_temporary));
    };
    node* cornered = sweep_of(corners, 10, corner_knots, corner_mults, 4);
    node* bent = sweep_of(bend, 6, bend_knots, bend_mults, 3);
    struct row {
        const char* name;
        node* surface;
        int level;
        std::vector<line_record> lines;
    };
    const row rows[] = {
        {"corners asked at level 1", cornered, 1, {{1, 0, 1, 2.0}, {1, 0, 1, 1.0}}},
        {"corners asked at level 2", cornered, 2, {{1, 0, 1, 2.0}, {1, 0, 1, 1.0}}},
        {"tangent bend asked at level 1", bent, 1, {}},
        {"tangent bend asked at level 2", bent, 2, {{1, 0, 2, 1.0}}},
    };
    for (const row& r : rows) {
        QSU_discontinuity_list list{};
        // All rows share the u box [0, 3], although the bent section ends at 2, so the box may
        // reach beyond the section's range.
        ASSERT_EQ(QSU_reg_discontinuities(&list, r.surface, 0, r.level, {0, 3}, {-1, 1}, 1.0, 0), 0) << r.name;
        expect_discontinuity_lines(list, r.lines, r.name);
        QSU_free_discontinuities(list);
    }
}

// A square ring of period 4 in u (degree 1, its corners at u = 0 to 3, the
// seam at the corner u = 0 = 4) extruded along z. A box that crosses the
// seam but is narrower than the period still holds the seam's corner.
TEST_F(Evaluation, BoxAcrossThePeriodicSeamExaminesTheSeam)
{
    const double corners[5][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {1, 0}};
    std::vector<double> vertices;
    for (const auto& c : corners)
        for (double z : {0.0, 1.0}) vertices.insert(vertices.end(), {c[0], c[1], z});
    const double uk[] = {-1, 0, 1, 2, 3, 4, 5}, vk[] = {0, 1};
    // With degree 1 and simple knots starting at -1, the row of corner i lies at u = i. Five rows
    // therefore cover u = 0 to 4, the last repeating the first to close the ring.
    const int um[] = {1, 1, 1, 1, 1, 1, 1}, vm[] = {2, 2};
    node* ring = as_node(GDS_create_b_surface_of_data(1, 1, 5, 2, vertices.data(), 7, 2, uk, vk, um, vm, true, false,
                                                      true, false, false, 3, '+', DS_temporary));
    struct row {
        const char* name;
        int mode;
        interval u;
        std::vector<line_record> lines;
    };
    // The two tests name the seam differently: control points report it as 0, after the other
    // corners and even for a box [3.5, 4.5] that does not contain 0, whereas evaluation reports 4.
    // The whole range must list the seam once, not at both ends.
    const row rows[] = {
        {"whole range, control points", 1, {0, 4}, {{1, 1, 1, 1.0}, {1, 1, 1, 2.0}, {1, 1, 1, 3.0}, {1, 1, 1, 0.0}}},
        {"inside one period, control points", 1, {1.5, 2.5}, {{1, 1, 1, 2.0}}},
        {"across the seam, control points", 1, {3.5, 4.5}, {{1, 1, 1, 0.0}}},
        {"across the seam and a corner, control points", 1, {2.5, 4.5}, {{1, 1, 1, 3.0}, {1, 1, 1, 0.0}}},
        {"across the seam, evaluated", 0, {3.5, 4.5}, {{1, 0, 1, 4.0}}},
    };
    for (const row& r : rows) {
        QSU_discontinuity_list list{};
        ASSERT_EQ(QSU_reg_discontinuities(&list, ring, r.mode, 1, r.u, {0, 1}, 1.0, 0), 0) << r.name;
        expect_discontinuity_lines(list, r.lines, r.name);
        QSU_free_discontinuities(list);
    }
}
