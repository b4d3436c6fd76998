// B-surface checks: counts against their arrays, the knots of both
// directions with their own messages, control points in the safe box and
// repeating across a periodic seam, degenerate sides, points and corners,
// the full check's use of the remembered self-intersection state, and the
// self-intersection test itself: corners, knot lines, the search over the
// subdivision tree, and "not checked" when a step had to be passed over.
// After every case the thread's check depth is 0 and every guard is clear.
#include "tests/kernel/check/check_fixture.h"

#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/qsu.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

node* as_node(void* n) { return static_cast<node*>(n); }

// A non-rational B-surface from plain tables: control point (i, j) from
// `point`, i along u and j along v, distinct knots and multiplicities.
struct b_surface_table {
    int u_degree;
    int v_degree;
    int n_u;
    int n_v;
    std::function<vector(int, int)> point;
    std::vector<double> u_knots;
    std::vector<int> u_mults;
    std::vector<double> v_knots;
    std::vector<int> v_mults;
    bool u_periodic = false;
};

B_SURFACE_s* make_b_surface(const b_surface_table& t)
{
    std::vector<double> vertices;
    for (int i = 0; i < t.n_u; ++i)
        for (int j = 0; j < t.n_v; ++j) {
            const vector p = t.point(i, j);
            vertices.insert(vertices.end(), {p.x, p.y, p.z});
        }
    return GDS_create_b_surface_of_data(t.u_degree, t.v_degree, t.n_u, t.n_v, vertices.data(),
                                        static_cast<int>(t.u_knots.size()), static_cast<int>(t.v_knots.size()),
                                        t.u_knots.data(), t.v_knots.data(), t.u_mults.data(), t.v_mults.data(),
                                        t.u_periodic, false, t.u_periodic, false, false, 3, '+', DS_temporary);
}

// A flat grid patch: (i, j) at (i, j, 0).
vector grid(int i, int j) { return {double(i), double(j), 0.0}; }

// A Bezier patch of the given degrees over the grid.
b_surface_table bezier(int u_degree, int v_degree, std::function<vector(int, int)> point = grid)
{
    return {u_degree, v_degree, u_degree + 1, v_degree + 1, std::move(point), {0, 1}, {u_degree + 1, u_degree + 1},
            {0, 1},   {v_degree + 1, v_degree + 1}};
}

// A cone-like biquadratic patch: its low-u row collapses to the apex.
vector cone_like(int i, int j)
{
    if (i == 0) return {0, 0, 0};
    const double angle = 0.4 * j;
    return {i * std::cos(angle), i * std::sin(angle), double(i)};
}

// Collapsed along its low-u row and its low-v column, which meet at the
// shared apex.
vector two_collapsed_sides(int i, int j)
{
    if (i == 0 || j == 0) return {0, 0, 0};
    return {double(i), double(j), 0.1 * i * j};
}

// A bilinear patch whose two rows are each one point.
vector collapsed_rows(int i, int) { return {double(i), 0, 0}; }

// Cubic, periodic in u: four rows round a circle and the first three again,
// uniform knots 0 to 10; linear in v. The copy of row 0 is moved by
// `shift` along x.
b_surface_table periodic_tube(double shift)
{
    auto point = [shift](int i, int j) {
        const double angle = 3.141592653589793 / 2.0 * (i % 4);
        return vector{std::cos(angle) + (i == 4 ? shift : 0.0), std::sin(angle), double(j)};
    };
    std::vector<double> knots;
    for (int i = 0; i < 11; ++i) knots.push_back(i);
    return {3, 1, 7, 2, point, knots, std::vector<int>(11, 1), {0, 1}, {2, 2}, true};
}

class BSurfaceChecks : public GeometryChecks {
protected:
    static const seen_report* report_with(const std::string& format)
    {
        for (const seen_report& r : reports())
            if (r.format == format) return &r;
        return nullptr;
    }

    static std::vector<int> fault_codes()
    {
        std::vector<int> codes;
        for (const seen_report& r : reports())
            if (r.routine == "GCH__report") codes.push_back(r.code);
        return codes;
    }

    static SURFACE_DATA_s* data_of(B_SURFACE_s* s) { return QSU_b_surf_init_data(s); }

    static vector at_parms(node* surface, double u, double v)
    {
        svec at{};
        EXPECT_EQ(QSU_svec_at_parms(&at, nullptr, 0, 0, u, v, surface, false, false), 0);
        return at.pvec;
    }
};

bool same_point(vector a, vector b) { return length(a - b) <= 1e-9; }

}  // namespace

TEST_F(BSurfaceChecks, StructureAndControlPoints)
{
    struct surface_case {
        const char* name;
        std::function<B_SURFACE_s*()> make;
        int fault;
        const char* message;  // the step's message, when it fails
    };
    const surface_case cases[] = {
        {"a flat bicubic Bezier patch passes", [] { return make_b_surface(bezier(3, 3)); }, 0, nullptr},
        {"a bicubic with 3 control points in v, after every u test",
         [] {
             return make_b_surface({3, 3, 4, 3, grid, {0, 1}, {4, 4}, {0, 1}, {4, 3}});
         },
         84, "Vertex count $d is less than order $d"},
        {"u multiplicities summing past the vertex count",
         [] {
             return make_b_surface({1, 1, 2, 2, grid, {0, 1}, {2, 3}, {0, 1}, {2, 2}});
         },
         87, "Number of u knots = $d should = vertex_count + order (= $d)"},
        {"v knots falling", [] { return make_b_surface({1, 1, 2, 2, grid, {0, 1}, {2, 2}, {1, 0}, {2, 2}}); }, 88,
         "V knot $f at position $d < v knot $f at position $d"},
        {"an interior v knot of multiplicity past the degree",
         [] {
             return make_b_surface({1, 2, 2, 5, grid, {0, 1}, {2, 2}, {0, 0.5, 1}, {3, 3, 2}});
         },
         86, "V knot at position $d multiplicity $d, must be <= $d"},
        {"an end u knot of multiplicity past the order",
         [] {
             return make_b_surface({1, 1, 3, 2, grid, {0, 1}, {3, 2}, {0, 1}, {2, 2}});
         },
         86, "U knot $d multiplicity $d, should be <= $d"},
        {"a control point at x = 5001",
         [] { return make_b_surface(bezier(1, 1, [](int i, int j) { return vector{i == 1 && j == 1 ? 5001.0 : i, double(j), 0}; })); },
         12, "B-spline vertex outside safe box: $v"},
        {"a periodic tube whose first row differs from its last by 2e-8",
         [] { return make_b_surface(periodic_tube(2e-8)); }, 85,
         "Vertices $v and $v not equal, should be if U periodic"},
    };
    for (const surface_case& c : cases) {
        SCOPED_TRACE(c.name);
        node* surface = as_node(c.make());
        reports().clear();
        vector result = null_vector;
        EXPECT_EQ(trapped([&] { return GCH__b_surface(&result, surface); }), c.fault);
        if (c.message != nullptr) {
            EXPECT_EQ(asserted([&] { return GCH__b_surface(&result, surface); }), 0);
            EXPECT_NE(report_with(c.message), nullptr) << c.message;
        }
    }
}

TEST_F(BSurfaceChecks, FaultPointsAreTheOffendingControlPoints)
{
    vector result = null_vector;
    node* far = as_node(make_b_surface(
        bezier(1, 1, [](int i, int j) { return vector{i == 1 && j == 1 ? 5001.0 : i, double(j), 0}; })));
    EXPECT_EQ(trapped([&] { return GCH__b_surface(&result, far); }), 12);
    EXPECT_TRUE(same_point(result, {5001, 1, 0}));

    node* tube = as_node(make_b_surface(periodic_tube(2e-8)));
    EXPECT_EQ(trapped([&] { return GCH__b_surface(&result, tube); }), 85);
    EXPECT_TRUE(same_point(result, {1 + 2e-8, 0, 0})) << "the row's copy at the far end";
    EXPECT_EQ(trapped([&] { return GCH__b_surface(&result, as_node(make_b_surface(periodic_tube(0.0)))); }), 0);
}

TEST_F(BSurfaceChecks, CountsBeyondTheirArraysAreFaultsNotReads)
{
    B_SURFACE_s* many_u = make_b_surface(bezier(1, 1));
    many_u->nurbs->n_u_vertices = 40;
    many_u->nurbs->u_knot_mult->mult[1] = 40;
    B_SURFACE_s* many_v_knots = make_b_surface(bezier(1, 1));
    many_v_knots->nurbs->n_v_knots = 30;
    B_SURFACE_s* no_vertices = make_b_surface(bezier(1, 1));
    no_vertices->nurbs->bspline_vertices = nullptr;

    EXPECT_EQ(trapped([&] { return GCH__b_surface(nullptr, as_node(many_u)); }), 84);
    EXPECT_EQ(trapped([&] { return GCH__b_surface(nullptr, as_node(many_v_knots)); }), 87);
    EXPECT_EQ(trapped([&] { return GCH__b_surface(nullptr, as_node(no_vertices)); }), 84);
    reports().clear();
    EXPECT_EQ(asserted([&] { return GCH__b_surface(nullptr, as_node(many_u)); }), 0);
    const seen_report* r = report_with("Vertex counts $d x $d of dimension $d need $d values, the vertex array holds $d");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->integers, (std::vector<long long>{40, 2, 3, 240, 12})) << "the message names the array's length";
}

TEST_F(BSurfaceChecks, DegenerateSidesPointsAndCorners)
{
    // The cone-like patch's degeneracy list holds exactly its collapsed side.
    B_SURFACE_s* cone = make_b_surface(bezier(2, 2, cone_like));
    QSU_degeneracies list = QSU_degeneracy_list(as_node(cone));
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(list.head->u_range.low, 0.0);
    EXPECT_EQ(list.head->u_range.high, 0.0);
    QSU_free_degeneracies(list);
    vector result = null_vector;
    EXPECT_EQ(trapped([&] { return GCH__b_surface(&result, as_node(cone)); }), 0);

    node* corner = as_node(make_b_surface(bezier(2, 2, two_collapsed_sides)));
    EXPECT_EQ(trapped([&] { return GCH__b_surface(&result, corner); }), 141);
    EXPECT_TRUE(same_point(result, at_parms(corner, 0, 0))) << "the point at (u_lo, v_lo)";

    node* collapsed = as_node(make_b_surface({1, 2, 2, 3, collapsed_rows, {0, 1}, {2, 2}, {0, 2}, {3, 3}}));
    EXPECT_EQ(trapped([&] { return GCH__b_surface(&result, collapsed); }), 140);
    EXPECT_TRUE(same_point(result, at_parms(collapsed, 0.5, 1.0))) << "the middle of the parameter box";
    EXPECT_TRUE(same_point(result, {0.5, 0, 0}));
}

TEST_F(BSurfaceChecks, FullCheckTestsOnlyWhenTheStateAndLevelAskForIt)
{
    struct state_case {
        const char* name;
        int state;
        int level;
        int fault;
        int state_after;  // 2 once the flat patch was tested free
    };
    const state_case cases[] = {
        {"level 0 never tests", 1, 0, 0, 1},
        {"level 1 with state 2 passes untested", 2, 1, 0, 2},
        {"level 1 with state 4 passes untested", 4, 1, 0, 4},
        {"level 1 with state 0", 0, 1, 139, 0},
        {"level 2 with state 7", 7, 2, 139, 7},
        {"level 1 with state 1 tests", 1, 1, 0, 2},
        {"level 2 with state 4 tests", 4, 2, 0, 2},
        {"level 3 tests whatever the state", 2, 3, 0, 2},
    };
    for (const state_case& c : cases) {
        SCOPED_TRACE(c.name);
        B_SURFACE_s* s = make_b_surface(bezier(3, 3));
        data_of(s)->self_int = static_cast<decltype(s->data->self_int)>(c.state);
        reports().clear();
        const int fault = trapped([&] { return GCH__full_b_surface(nullptr, as_node(s), c.level); });
        EXPECT_EQ(fault, c.fault);
        EXPECT_EQ(s->data->self_int, c.state_after) << "only the self-intersection test writes the state";
        bool warned = false;
        for (const seen_report& r : reports())
            warned |= r.error_class == ERR_warning && r.routine == "GCH__full_b_surface" &&
                      r.format == "unexpected enum for self-intersection";
        EXPECT_EQ(warned, c.fault == 139);
    }
}

TEST_F(BSurfaceChecks, AFailingBasicCheckReportsItsStepThenBothSurfaceFaults)
{
    B_SURFACE_s* s = make_b_surface({3, 3, 4, 3, grid, {0, 1}, {4, 4}, {0, 1}, {4, 3}});
    EXPECT_EQ(asserted([&] { return GCH__full_b_surface(nullptr, as_node(s), 1); }), 0);
    EXPECT_EQ(fault_codes(), (std::vector<int>{84, 138, 139}));
    EXPECT_EQ(trapped([&] { return GCH__full_b_surface(nullptr, as_node(s), 1); }), 84);
}

// ---------------------------------------------------------------------------
// The self-intersection test: the corner stage
// ---------------------------------------------------------------------------

namespace {

// Biquadratic in u, linear in v: its v-low boundary is a loop (its end
// corners meet at the origin, its middle control point does not), closed
// in neither direction.
b_surface_table loop_at_v_low()
{
    auto point = [](int i, int j) {
        const vector low[3] = {{0, 0, 0}, {1, 1, 0}, {0, 0, 0}};
        return j == 0 ? low[i] : vector{double(i), 0, 1};
    };
    return {2, 1, 3, 2, point, {0, 1}, {3, 3}, {0, 1}, {2, 2}};
}

// Quadratic both ways: its v-low row collapses to the origin (whose end
// corners meet as a matter of course), its v-high boundary is a loop from
// (0, 0, 1), and its u boundaries differ.
b_surface_table collapsed_v_low_and_loop_at_v_high()
{
    auto point = [](int i, int j) {
        const vector middle[3] = {{-1, 0, 0.5}, {0, 1, 0.5}, {1, 0, 0.5}};
        const vector high[3] = {{0, 0, 1}, {1, 1, 1}, {0, 0, 1}};
        return j == 0 ? vector{0, 0, 0} : j == 1 ? middle[i] : high[i];
    };
    return {2, 2, 3, 3, point, {0, 1}, {3, 3}, {0, 1}, {3, 3}};
}

// Closed in u: its u-low and u-high boundaries are one line, so every
// pair of corners along u meets.
b_surface_table closed_in_u()
{
    auto point = [](int i, int j) {
        const vector row[3] = {{0, 0, 0}, {1, 1, 0}, {0, 0, 0}};
        return row[i] + vector{0, 0, double(j)};
    };
    return {2, 1, 3, 2, point, {0, 1}, {3, 3}, {0, 1}, {2, 2}};
}

// Linear both ways over knots 0 1 2 3 (interior knots 1 and 2 each way),
// flat: control point (i, j) at (x_i, j, 0). With x = 0 1 1 2 the surface
// stands still in u between the knot lines u = 1 and u = 2, so its normal
// vanishes where u = 1 crosses v = 1.
b_surface_table knot_lines(std::vector<double> x)
{
    const int n_u = static_cast<int>(x.size());
    auto point = [x](int i, int j) { return vector{x[i], double(j), 0}; };
    std::vector<double> u_knots;
    std::vector<int> u_mults(n_u, 1);
    for (int k = 0; k < n_u; ++k) u_knots.push_back(k);
    u_mults.front() = u_mults.back() = 2;
    return {1, 1, n_u, 4, point, u_knots, u_mults, {0, 1, 2, 3}, {2, 1, 1, 2}};
}

}  // namespace

TEST_F(BSurfaceChecks, SelfIntersectionAtCoincidentCornersAndKnotLines)
{
    struct corner_case {
        const char* name;
        b_surface_table table;
        bool closed_u;
        int answer;
        vector point;  // null: the finding is not at a corner or knot crossing
    };
    const corner_case cases[] = {
        {"a loop at v low, found at (u_lo, v_lo)", loop_at_v_low(), false, 0, {0, 0, 0}},
        {"a collapsed v-low row is no finding; the loop at v high is, from (u_lo, v_hi)",
         collapsed_v_low_and_loop_at_v_high(), false, 0, {0, 0, 1}},
        {"closed in u: corners are not compared; the fold back along x = y is found by the tree search",
         closed_in_u(), true, 0, null_vector},
        {"standing still where the first interior knot lines cross", knot_lines({0, 1, 1, 2}), false, 0, {1, 1, 0}},
        {"a single interior knot in u: no knot lines to cross, a flat patch", knot_lines({0, 1, 2}), false, 1,
         null_vector},
    };
    const double caller_linear = RES_linear();
    for (const corner_case& c : cases) {
        SCOPED_TRACE(c.name);
        B_SURFACE_s* s = make_b_surface(c.table);
        s->nurbs->u_closed = c.closed_u;
        vector point = null_vector;
        const int answer = GCH_check_bsurf_self_int(&point, as_node(s));
        EXPECT_EQ(RES_linear(), caller_linear) << "the caller's precision is back";
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(data_of(s)->self_int, c.answer == 0 ? 3 : 2);
        if (c.answer == 0 && !vector_is_null(c.point)) {
            EXPECT_TRUE(same_point(point, c.point));
        } else if (c.answer == 0) {
            EXPECT_NEAR(point.x, point.y, 1e-6) << "on the fold";
        }
    }
}

TEST_F(BSurfaceChecks, FullCheckReportsAFoundSelfIntersectionWithItsPoint)
{
    B_SURFACE_s* s = make_b_surface(loop_at_v_low());
    vector result = null_vector;
    EXPECT_EQ(trapped([&] { return GCH__full_b_surface(&result, as_node(s), 1); }), 129);
    EXPECT_TRUE(same_point(result, {0, 0, 0}));
    EXPECT_EQ(s->data->self_int, 3);
    EXPECT_EQ(trapped([&] { return GCH__full_b_surface(&result, as_node(s), 0); }), 0) << "level 0 never tests";
}

TEST_F(BSurfaceChecks, SelfIntersectionNotCheckedWhenThePrecisionCannotBeSet)
{
    B_SURFACE_s* s = make_b_surface(loop_at_v_low());
    const double caller_linear = RES_linear();
    const double session = RES_session_linear();
    RES_set_session_precision(0.0);
    vector point = null_vector;
    const int answer = GCH_check_bsurf_self_int(&point, as_node(s));
    const int fault = trapped([&] { return GCH__full_b_surface(nullptr, as_node(s), 1); });
    RES_set_session_precision(session);
    EXPECT_EQ(answer, 2) << "not checked";
    EXPECT_EQ(fault, 1) << "the full check does not pass what was not checked";
    EXPECT_EQ(data_of(s)->self_int, 1) << "the state is left as it was";
    EXPECT_EQ(RES_linear(), caller_linear);
}

// ---------------------------------------------------------------------------
// The self-intersection test: the search over the subdivision tree
// ---------------------------------------------------------------------------

namespace {

// A cubic Bezier curve in the plane z = 0 extruded along z by 1: cubic in
// u, linear in v.
b_surface_table extruded_cubic(std::vector<vector> curve)
{
    auto point = [curve](int i, int j) { return curve[i] + vector{0, 0, double(j)}; };
    return {3, 1, 4, 2, point, {0, 1}, {4, 4}, {0, 1}, {2, 2}};
}

// A tube of radius 1 about the z axis from z = 0 to 1: the rational
// quadratic circle in u (eight control points round the square, weights
// 1 and 1/sqrt 2, double knots at the quarters), closed and periodic, its
// first point repeated at the end; linear in v.
B_SURFACE_s* make_rational_tube()
{
    const double w = std::sqrt(0.5);
    const double square[9][3] = {{1, 0, 1}, {1, 1, w}, {0, 1, 1}, {-1, 1, w}, {-1, 0, 1},
                                 {-1, -1, w}, {0, -1, 1}, {1, -1, w}, {1, 0, 1}};
    std::vector<double> vertices;
    for (const auto& p : square)
        for (int j = 0; j < 2; ++j) vertices.insert(vertices.end(), {p[0] * p[2], p[1] * p[2], j * p[2], p[2]});
    const std::vector<double> u_knots{0, 1, 2, 3, 4}, v_knots{0, 1};
    const std::vector<int> u_mults{3, 2, 2, 2, 3}, v_mults{2, 2};
    return GDS_create_b_surface_of_data(2, 1, 9, 2, vertices.data(), 5, 2, u_knots.data(), v_knots.data(),
                                        u_mults.data(), v_mults.data(), true, false, true, false, true, 4, '+',
                                        DS_temporary);
}

// The control points of the figure-eight cubic (0, 0, 0), (2, 1, 0),
// (-1, 1, 0), (1, 0, 0) over [0, t] (de Casteljau). The whole curve crosses
// itself at (0.5, 0.3, 0), at t = 0.1127 and 0.8873.
std::vector<vector> figure_eight_to(double t)
{
    std::vector<vector> p{{0, 0, 0}, {2, 1, 0}, {-1, 1, 0}, {1, 0, 0}};
    std::vector<vector> part{p[0]};
    for (int level = 1; level <= 3; ++level) {
        for (int k = 0; k + level <= 3; ++k) p[k] = (1 - t) * p[k] + t * p[k + 1];
        part.push_back(p[0]);
    }
    return part;
}

// Temporary nodes after the mark.
int nodes_after(node* mark)
{
    int n = 0;
    for (DS_node_header* h = DS__header_of(mark)->chain; h != nullptr && h->chain != nullptr; h = h->chain)
        if (DS_header_kind(*h) == DS_kind_temp_node) ++n;
    return n;
}

// Sets the injected faults for the scope's life.
class injected_faults {
public:
    explicit injected_faults(GCH_self_int_faults faults) : previous_(GCH__set_self_int_faults(faults)) {}
    ~injected_faults() { GCH__set_self_int_faults(previous_); }
    injected_faults(const injected_faults&) = delete;
    injected_faults& operator=(const injected_faults&) = delete;

private:
    GCH_self_int_faults previous_;
};

}  // namespace

TEST_F(BSurfaceChecks, SelfIntersectionFoundOrRuledOutOverTheSubdivisionTree)
{
    struct tree_case {
        const char* name;
        std::function<B_SURFACE_s*()> make;
        int answer;  // 0 found, 1 free
        std::function<void(vector)> check_point;
    };
    const auto on_figure_eight_crossing = [](vector p) {
        EXPECT_NEAR(p.x, 0.5, 1e-6);
        EXPECT_NEAR(p.y, 0.3, 1e-6);
        EXPECT_GE(p.z, -1e-9);
        EXPECT_LE(p.z, 1 + 1e-9);
    };
    const tree_case cases[] = {
        {"a flat bilinear patch", [] { return make_b_surface(bezier(1, 1)); }, 1, nullptr},
        {"the extruded figure eight crosses itself at x = 0.5, y = 0.3",
         [] { return make_b_surface(extruded_cubic(figure_eight_to(1.0))); }, 0,
         on_figure_eight_crossing},
        {"the extruded arch with a doubled control point",
         [] { return make_b_surface(extruded_cubic({{0, 0, 0}, {0.5, 1, 0}, {0.5, 1, 0}, {1, 0, 0}})); }, 1,
         nullptr},
        {"a cone whose apex is a collapsed side", [] { return make_b_surface(bezier(2, 2, cone_like)); }, 1,
         nullptr},
        {"a periodic rational tube: its leaves meet across the seam", make_rational_tube, 1, nullptr},
        {"the figure eight cut short of its crossing: the boundary stepped across meets nothing",
         [] { return make_b_surface(extruded_cubic(figure_eight_to(0.88))); }, 1, nullptr},
    };
    const double caller_linear = RES_linear();
    for (const tree_case& c : cases) {
        SCOPED_TRACE(c.name);
        B_SURFACE_s* s = c.make();
        SURFACE_DATA_s* data = data_of(s);
        node* mark = DS_temp_mark();
        vector point = null_vector;
        const int answer = GCH_check_bsurf_self_int(&point, as_node(s));
        EXPECT_EQ(nodes_after(mark), 0) << "no tree, piece or boundary geometry is left in the frame";
        DS_temp_clear(mark);
        EXPECT_EQ(RES_linear(), caller_linear) << "the caller's precision is back";
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(data->self_int, c.answer == 0 ? 3 : 2);
        if (c.check_point) c.check_point(point);

        data->self_int = 1;
        vector result = null_vector;
        EXPECT_EQ(trapped([&] { return GCH__full_b_surface(&result, as_node(s), 2); }), c.answer == 0 ? 129 : 0);
        if (c.check_point) c.check_point(result);
        EXPECT_EQ(RES_linear(), caller_linear);
    }
}

TEST_F(BSurfaceChecks, AnExtractionThatFailsLeavesTheSurfaceNotChecked)
{
    struct fault_case {
        const char* name;
        std::function<B_SURFACE_s*()> make;
        GCH_self_int_faults faults;
        const char* report;  // the mild report expected, or null
    };
    const fault_case cases[] = {
        {"the tube's leaf pieces", make_rational_tube, {true, false}, nullptr},
        {"the figure eight's leaf pieces: its crossing goes unseen",
         [] { return make_b_surface(extruded_cubic(figure_eight_to(1.0))); }, {true, false}, nullptr},
        {"the region beyond the boundary a relaxation stepped across",
         [] { return make_b_surface(extruded_cubic(figure_eight_to(0.88))); }, {false, true}, "Extraction failed"},
    };
    const double caller_linear = RES_linear();
    for (const fault_case& c : cases) {
        SCOPED_TRACE(c.name);
        B_SURFACE_s* s = c.make();
        SURFACE_DATA_s* data = data_of(s);
        {
            const injected_faults failing(c.faults);
            reports().clear();
            node* mark = DS_temp_mark();
            vector point = null_vector;
            EXPECT_EQ(GCH_check_bsurf_self_int(&point, as_node(s)), 2) << "not checked";
            EXPECT_EQ(nodes_after(mark), 0);
            DS_temp_clear(mark);
            EXPECT_EQ(data->self_int, 1) << "the state is left as it was";
            if (c.report != nullptr) {
                const seen_report* r = report_with(c.report);
                ASSERT_NE(r, nullptr);
                EXPECT_EQ(r->error_class, ERR_mild_internal);
                EXPECT_EQ(r->routine, "gch_bsurf_self_intersect");
            }
            EXPECT_EQ(trapped([&] { return GCH__full_b_surface(nullptr, as_node(s), 2); }), 1)
                << "the full check does not pass what was not checked";
            EXPECT_EQ(data->self_int, 1);
            EXPECT_EQ(RES_linear(), caller_linear);
        }
        data->self_int = 2;
        const injected_faults failing(c.faults);
        EXPECT_EQ(trapped([&] { return GCH__full_b_surface(nullptr, as_node(s), 1); }), 0)
            << "a check at level 1 answers from the state without testing";
    }
}

// A net that is a graph over a plane (its u legs all lean one way across
// its v sides and its v legs the other way, with little of each along the
// other) cannot meet itself: it is found free without the pieces of a
// subdivision tree, so that it stays free even when no piece could be
// extracted. A net that is no graph still goes to the tree.
TEST_F(BSurfaceChecks, ANetThatIsAGraphIsFreeWithoutItsTree)
{
    // A bicubic height sheet over an uneven 5 x 4 grid, turned by 40
    // degrees about (1, 1, 1) out of the axis planes; flat at its corners.
    const auto tilted_sheet = [] {
        const double xs[] = {0, 0.7, 1.5, 2.6, 3}, ys[] = {0, 1, 1.8, 3};
        const double c = std::cos(0.7), s = std::sin(0.7), k = (1 - c) / 3, r = s / std::sqrt(3.0);
        auto point = [=](int i, int j) {
            const double z = (i == 0 || i == 4) && (j == 0 || j == 3) ? 0.0 : 0.8 * std::sin(1.3 * i) * std::cos(j);
            const vector p{xs[i], ys[j], z};
            // Rodrigues' rotation about the unit diagonal.
            const double d = k * (p.x + p.y + p.z);
            return vector{c * p.x + d + r * (p.z - p.y), c * p.y + d + r * (p.x - p.z), c * p.z + d + r * (p.y - p.x)};
        };
        return make_b_surface({3, 3, 5, 4, point, {0, 0.3, 1}, {4, 1, 4}, {0, 1}, {4, 4}});
    };
    struct graph_case {
        const char* name;
        std::function<B_SURFACE_s*()> make;
        int answer;             // 0 found, 1 free
        int without_pieces;     // the answer when no piece can be extracted
    };
    const graph_case cases[] = {
        {"a bicubic height sheet turned out of the axis planes", tilted_sheet, 1, 1},
        {"a flat bilinear patch", [] { return make_b_surface(bezier(1, 1)); }, 1, 1},
        {"the extruded figure eight, no graph", [] { return make_b_surface(extruded_cubic(figure_eight_to(1.0))); },
         0, 2},
    };
    for (const graph_case& c : cases) {
        SCOPED_TRACE(c.name);
        B_SURFACE_s* s = c.make();
        vector point = null_vector;
        EXPECT_EQ(GCH_check_bsurf_self_int(&point, as_node(s)), c.answer);
        EXPECT_EQ(data_of(s)->self_int, c.answer == 0 ? 3 : 2);
        data_of(s)->self_int = 1;
        {
            const injected_faults failing({true, false});
            EXPECT_EQ(GCH_check_bsurf_self_int(&point, as_node(s)), c.without_pieces);
        }
    }
}
