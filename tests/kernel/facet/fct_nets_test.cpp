// Nets of faces and their initial facets: strips of grid lines, the grids
// of spun nets (cylinder, sphere, torus) against the step rule, tree nets
// of a doubly curved B-spline sheet, the kind chosen for a face, the
// simple-plane net drawn from threads, and a spun row that cannot be
// evaluated.

#include "tests/kernel/facet/net_fixture.h"
#include "tests/kernel/facet/paraboloid_sheet.h"

#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"

#include <cmath>
#include <map>
#include <numbers>
#include <set>
#include <vector>

namespace {

using namespace net_test;
constexpr double pi = std::numbers::pi;

int side_count(fct_facet* facet)
{
    int n = 0;
    for (fct_loop* loop : loops(facet)) n += int(ring(loop).size());
    return n;
}

std::set<fct_vertex*> vertices_of(fct_net* net)
{
    std::set<fct_vertex*> out;
    for (fct_facet* f : facets(net))
        for (fct_loop* l : loops(f))
            for (fct_halfedge* h : ring(l)) out.insert(h->vertex);
    return out;
}

std::vector<fct_facet*> coloured(fct_net* net, fct_colour colour)
{
    std::vector<fct_facet*> out;
    for (fct_facet* f : facets(net))
        if (f->colour == colour) out.push_back(f);
    return out;
}

// A line of n planar points at height y, x from 0 step 1.
std::vector<fct_fvec> row_at(double y, int n)
{
    std::vector<fct_fvec> out;
    for (int i = 0; i < n; ++i) out.push_back(planar(i, y));
    return out;
}

// ---------------------------------------------------------------------------
// Strips
// ---------------------------------------------------------------------------

using Strips = FacetNet;

TEST_F(Strips, two_lines_of_three_points_give_two_quadrilaterals_and_close_makes_a_third)
{
    const auto x = row_at(0, 3), y = row_at(1, 3);
    fct_facet* first = make_first_row_strip(net, false, 3, 3, x.data(), 3, y.data());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(facets(net).size(), 2u);
    for (fct_facet* f : facets(net)) EXPECT_EQ(side_count(f), 4);
    EXPECT_EQ(vertices_of(net).size(), 6u) << "the shared side keeps its two vertices once";
    expect_net_invariants(net, false);
    // Counter-clockwise: the first facet's corners in order Y1, Y0, X0, X1.
    const auto r = ring(first->loop);
    EXPECT_EQ(r[0]->vertex->fvec.u, 1);
    EXPECT_EQ(r[0]->vertex->fvec.v, 1);
    EXPECT_EQ(r[0]->backward->vertex->fvec.v, 0) << "the first side runs from X(1) to Y(1)";
    EXPECT_GT(FCT__pspace_loop_is_exterior(first->loop, false), -1);

    fct_net* wrapped = FCT_new_net();
    make_first_row_strip(wrapped, true, 3, 3, x.data(), 3, y.data());
    EXPECT_EQ(facets(wrapped).size(), 3u);
    EXPECT_EQ(vertices_of(wrapped).size(), 6u) << "the closing quadrilateral makes no vertex";
    expect_net_invariants(wrapped, false);
    FCT_close_net(wrapped);
    expect_net_invariants(wrapped, true);
}

TEST_F(Strips, a_pole_line_gives_triangles_round_one_apex_and_the_next_strip_shares_its_line)
{
    const std::vector<fct_fvec> pole{planar(1, 0, 'u')};
    const auto y = row_at(1, 4), z = row_at(2, 4);
    fct_facet* first = make_first_row_strip(net, false, 4, 1, pole.data(), 4, y.data());
    ASSERT_EQ(facets(net).size(), 3u);
    std::set<fct_vertex*> apexes;
    for (fct_facet* f : facets(net)) {
        EXPECT_EQ(side_count(f), 3);
        for (fct_halfedge* h : ring(f->loop))
            if (h->vertex->fvec.v == 0) apexes.insert(h->vertex);
    }
    EXPECT_EQ(apexes.size(), 1u) << "every triangle shares the apex";
    const std::size_t before = vertices_of(net).size();
    EXPECT_EQ(before, 5u);
    make_next_row_strip(net, false, 4, first, 4, z.data());
    EXPECT_EQ(vertices_of(net).size(), before + 4) << "only the new line's vertices are added";
    EXPECT_EQ(facets(net).size(), 6u);
    FCT_close_net(net);
    expect_net_invariants(net, true);
}

TEST_F(Strips, column_strips_and_a_closing_strip_over_a_pole_close_up_a_grid)
{
    // Columns at u = 0, 1, 2 of three points, wrapped back to the first.
    std::vector<std::vector<fct_fvec>> columns;
    for (int c = 0; c < 3; ++c) {
        std::vector<fct_fvec> col;
        for (int i = 0; i < 3; ++i) col.push_back(planar(c, i));
        columns.push_back(col);
    }
    fct_facet* first = make_first_column_strip(net, false, 3, 3, columns[0].data(), 3, columns[1].data());
    fct_facet* next = make_next_column_strip(net, false, 3, first, 3, columns[2].data());
    make_closing_column_strip(net, false, 3, next, 3, first);
    EXPECT_EQ(facets(net).size(), 6u);
    EXPECT_EQ(vertices_of(net).size(), 9u);
    FCT_close_net(net);
    expect_net_invariants(net, true);

    // A first line that is a pole: the closing triangles get one new apex.
    fct_net* polar = FCT_new_net();
    const std::vector<fct_fvec> pole{planar(0, 0, 'u')};
    const auto a = row_at(1, 3), b = row_at(2, 3);
    fct_facet* f0 = make_first_row_strip(polar, false, 3, 1, pole.data(), 3, a.data());
    fct_facet* f1 = make_next_row_strip(polar, false, 3, f0, 3, b.data());
    make_closing_row_strip(polar, false, 3, f1, 1, f0);
    EXPECT_EQ(facets(polar).size(), 6u);
    EXPECT_EQ(vertices_of(polar).size(), 8u) << "one pole, two lines of three, and the copied apex";
    FCT_close_net(polar);
    expect_net_invariants(polar, true);
}

TEST_F(Strips, nearest_facet_edge_takes_the_closest_edge_the_point_is_outside_of)
{
    fct_facet* quad = square(net, 0, 0, 2, 2);
    struct {
        const char* name;
        vector point;
        double head_u, head_v;  // -1: no edge
    } cases[] = {
        {"below the bottom edge", {1, -0.5, 0}, 2, 0},
        {"right of the right edge, nearer it than the bottom", {2.3, 0.5, 0}, 2, 2},
        {"inside every edge", {1, 1, 0}, -1, -1},
        {"beyond the ends of every edge", {3, 3, 0}, -1, -1},
        {"on the bottom edge's line within resolution", {1, -1e-9, 0}, -1, -1},
    };
    for (const auto& c : cases) {
        fct_halfedge* h = nearest_facet_edge(c.point, quad, nullptr);
        if (c.head_u < 0) {
            EXPECT_EQ(h, nullptr) << c.name;
        } else {
            ASSERT_NE(h, nullptr) << c.name;
            EXPECT_EQ(h->vertex->fvec.u, c.head_u) << c.name;
            EXPECT_EQ(h->vertex->fvec.v, c.head_v) << c.name;
        }
    }
}

// ---------------------------------------------------------------------------
// Grid nets of spun surfaces
// ---------------------------------------------------------------------------

// A run with distance tolerance d (metres), no angle and no width.
class GridNets : public ControlledNet {
protected:
    GridNets() { control.surface_tolerances_set = true; }

    void with_distance(double d) { control.surface_distance_tolerance = d; }

    static QSU_p_space_class space_of(node* surface)
    {
        QSU_p_space_class space{};
        QSU_classify_p_space(&space, surface);
        return space;
    }

    // The surface's net over its natural box.
    fct_net* surface_net(node* surface, interval u, interval v)
    {
        fct_net* made = nullptr;
        bool ok = false;
        EXPECT_EQ(failure_reached([&] { ok = FCT__make_surface_net(&made, surface, u, v); }), "");
        EXPECT_TRUE(ok);
        return made;
    }
};

#define NET_OR_FAIL(name, call) \
    fct_net* name = (call);     \
    ASSERT_NE(name, nullptr)

TEST_F(GridNets, a_full_cylinder_gets_the_step_rule_count_closed_and_within_the_deviation)
{
    struct {
        double radius, d;
    } cases[] = {{0.01, 1e-5}, {0.03, 1e-5}, {0.05, 1e-4}, {0.002, 1e-6}};
    for (const auto& c : cases) {
        with_distance(c.d);
        CYLINDER_s* cyl = GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, c.radius, '+', DS_temporary, {1, 0, 0});
        NET_OR_FAIL(grid_net, surface_net(reinterpret_cast<node*>(cyl), {0, 2 * pi}, {0, 0.02}));
        ASSERT_EQ(grid_net->su_type, FCT_net_su_spun);
        const auto* g = static_cast<const rectangle_grid*>(grid_net->rectangle_data);
        const double s = 2 * std::acos(1 - c.d / c.radius);
        EXPECT_EQ(g->u_count, int(std::ceil(2 * pi / s)) + 1) << "radius " << c.radius;
        EXPECT_TRUE(g->closed_u);
        EXPECT_LE(g->u_deviation, c.d * (1 + 1e-12));
        EXPECT_NEAR(g->u_deviation, (1 - std::cos(s / 2)) * c.radius, 1e-15);
        EXPECT_EQ(g->u_values[0], 0.0);
        EXPECT_EQ(g->u_values[g->u_count - 1], 2 * pi);
        EXPECT_EQ(g->v_count, 2) << "a straight profile needs its two ends";
        EXPECT_EQ(g->v_deviation, 0.0);
    }
}

TEST_F(GridNets, sphere_of_30mm_at_a_hundredth_gets_123_by_62_values_with_single_point_poles)
{
    with_distance(1e-5);
    SPHERE_s* sphere = GDS_create_sphere({0, 0, 0}, 0.03, '+', DS_temporary, {0, 0, 1}, {1, 0, 0});
    const QSU_p_space_class space = space_of(reinterpret_cast<node*>(sphere));
    NET_OR_FAIL(grid_net, surface_net(reinterpret_cast<node*>(sphere), space.u, space.v));
    ASSERT_EQ(grid_net->su_type, FCT_net_su_spun);
    const auto* g = static_cast<const rectangle_grid*>(grid_net->rectangle_data);
    EXPECT_EQ(g->u_count, 123);
    EXPECT_TRUE(g->closed_u);
    EXPECT_EQ(g->v_count, 62);
    EXPECT_FALSE(g->closed_v);

    ASSERT_TRUE(FCT__make_surface_facets(grid_net));
    EXPECT_EQ(coloured(grid_net, FCT_amber).size(), 7442u);
    EXPECT_TRUE(coloured(grid_net, FCT_black).empty()) << "a whole sphere leaves no border to close";
    std::map<double, int> at_height;
    for (fct_vertex* v : vertices_of(grid_net)) ++at_height[std::round(v->fvec.pvec.z * 1e9)];
    EXPECT_EQ(at_height[std::round(0.03 * 1e9)], 1) << "the north pole is one vertex";
    EXPECT_EQ(at_height[std::round(-0.03 * 1e9)], 1) << "the south pole is one vertex";
    EXPECT_EQ(vertices_of(grid_net).size(), 122u * 60u + 2u);
    int triangles = 0;
    for (fct_facet* f : coloured(grid_net, FCT_amber)) triangles += side_count(f) == 3;
    EXPECT_EQ(triangles, 2 * 122) << "the strips at the poles are triangles";
    for (fct_vertex* v : vertices_of(grid_net))
        EXPECT_NEAR(std::sqrt(dot(v->fvec.pvec, v->fvec.pvec)), 0.03, 1e-12);
    expect_net_invariants(grid_net, true);
}

TEST_F(GridNets, torus_of_40_and_10mm_gets_159_by_72_values_closed_both_ways)
{
    with_distance(1e-5);
    TORUS_s* torus = GDS_create_torus({0, 0, 0}, {0, 0, 1}, 0.04, 0.01, '+', DS_temporary, {1, 0, 0});
    const QSU_p_space_class space = space_of(reinterpret_cast<node*>(torus));
    NET_OR_FAIL(grid_net, surface_net(reinterpret_cast<node*>(torus), space.u, space.v));
    ASSERT_EQ(grid_net->su_type, FCT_net_su_spun);
    const auto* g = static_cast<const rectangle_grid*>(grid_net->rectangle_data);
    const auto* d = static_cast<const spun_description*>(grid_net->su_data);
    const int around_axis = d->code == 0 ? g->u_count : g->v_count;
    const int around_tube = d->code == 0 ? g->v_count : g->u_count;
    EXPECT_EQ(around_axis, 159);
    EXPECT_EQ(around_tube, 72);
    EXPECT_TRUE(g->closed_u);
    EXPECT_TRUE(g->closed_v);
    ASSERT_TRUE(FCT__make_surface_facets(grid_net));
    EXPECT_EQ(coloured(grid_net, FCT_amber).size(), 158u * 71u);
    EXPECT_EQ(vertices_of(grid_net).size(), 158u * 71u) << "a closed grid repeats no line";
    expect_net_invariants(grid_net, true);
}

TEST_F(GridNets, with_every_tolerance_zero_a_quarter_turn_gets_two_values)
{
    with_distance(0.0);
    CYLINDER_s* cyl = GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 0.01, '+', DS_temporary, {1, 0, 0});
    NET_OR_FAIL(grid_net, surface_net(reinterpret_cast<node*>(cyl), {0, pi / 2}, {0, 0.01}));
    const auto* g = static_cast<const rectangle_grid*>(grid_net->rectangle_data);
    EXPECT_EQ(g->u_count, 2);
    EXPECT_FALSE(g->closed_u) << "a quarter turn is open";
}

TEST_F(GridNets, uniform_counts_above_1000_are_flagged_and_from_5000_refused)
{
    struct {
        const char* name;
        double d;
        bool made;
        bool above_1000;
    } cases[] = {
        {"about 1,500 values: made and flagged", 2.2e-8, true, true},
        {"about 70,000 values: refused", 1e-12, false, false},
        {"123 values: made", 1e-5, true, false},
    };
    for (const auto& c : cases) {
        with_distance(c.d);
        CYLINDER_s* cyl = GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 0.01, '+', DS_temporary, {1, 0, 0});
        fct_net* made = nullptr;
        bool ok = false;
        const std::string failed_in = failure_reached(
            [&] { ok = FCT__make_surface_net(&made, reinterpret_cast<node*>(cyl), {0, 2 * pi}, {0, 0.01}); });
        ASSERT_EQ(failed_in, "") << "the call raised a failure in this routine";
        EXPECT_EQ(ok, c.made) << c.name;
        if (!ok) {
            EXPECT_EQ(made, nullptr) << c.name;
            continue;
        }
        const auto* g = static_cast<const rectangle_grid*>(made->rectangle_data);
        EXPECT_EQ(g->u_count > 1000, c.above_1000) << c.name << ": " << g->u_count;
        EXPECT_LT(g->u_count, 5000) << c.name;
    }
}

TEST_F(GridNets, a_plane_without_simple_nets_is_swept_with_two_values_each_way_at_chord_length_zero)
{
    with_distance(1e-5);
    FCT_run_data()->crimp = false;
    PLANE_s* plane = GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, {1, 0, 0});
    NET_OR_FAIL(grid_net, surface_net(reinterpret_cast<node*>(plane), {0, 0.02}, {0, 0.01}));
    FCT_run_data()->crimp = true;
    ASSERT_EQ(grid_net->su_type, FCT_net_su_swept);
    const auto* g = static_cast<const rectangle_grid*>(grid_net->rectangle_data);
    EXPECT_EQ(g->u_count, 2);
    EXPECT_EQ(g->v_count, 2);
    EXPECT_EQ(g->u_deviation, 0.0);
    EXPECT_EQ(g->v_deviation, 0.0);
    ASSERT_TRUE(FCT__make_surface_facets(grid_net));
    const auto amber = coloured(grid_net, FCT_amber);
    ASSERT_EQ(amber.size(), 1u);
    std::set<std::pair<double, double>> corners;
    for (fct_halfedge* h : ring(amber[0]->loop)) corners.insert({h->vertex->fvec.pvec.x, h->vertex->fvec.pvec.y});
    EXPECT_EQ(corners, (std::set<std::pair<double, double>>{{0, 0}, {0.02, 0}, {0.02, 0.01}, {0, 0.01}}));
    expect_net_invariants(grid_net, true);
}

// The spun row whose first point cannot be evaluated must fail the net, not
// place every vertex of the row at an unset point.
TEST_F(GridNets, a_spun_row_that_cannot_be_evaluated_fails_the_nets_facets)
{
    with_distance(1e-4);
    SPHERE_s* sphere = GDS_create_sphere({0, 0, 0}, 0.03, '+', DS_temporary, {0, 0, 1}, {1, 0, 0});
    const QSU_p_space_class space = space_of(reinterpret_cast<node*>(sphere));
    NET_OR_FAIL(grid_net, surface_net(reinterpret_cast<node*>(sphere), space.u, space.v));
    auto* g = static_cast<rectangle_grid*>(grid_net->rectangle_data);
    ASSERT_GE(g->v_count, 3);
    g->v_values[1] = NULL_DOUBLE;  // an unset parameter cannot be evaluated
    bool ok = true;
    const std::string failed_in = failure_reached([&] { ok = FCT__make_surface_facets(grid_net); });
    ASSERT_TRUE(failed_in.empty()) << failed_in;
    EXPECT_FALSE(ok);
}

// ---------------------------------------------------------------------------
// Tree nets
// ---------------------------------------------------------------------------

TEST_F(GridNets, the_sheet_gets_uniform_tree_leaves_on_the_surface_and_no_long_facets)
{
    struct {
        double d;
        std::size_t leaves;
    } cases[] = {{1e-4, 64}, {1e-5, 768}, {2e-6, 4096}};  // a B-surface's cells within twice the distance,
                                                         // thirds in v at 1e-5
    for (const auto& c : cases) {
        with_distance(c.d);
        FCT_run_data()->general_nets_only = false;
        auto* sheet = reinterpret_cast<node*>(paraboloid_sheet(DS_temporary));
        NET_OR_FAIL(tree, surface_net(sheet, {0, 1}, {0, 1}));
        ASSERT_EQ(tree->su_type, FCT_net_su_tree) << "a doubly curved sheet";
        bool ok = false;
        const std::string failed_in = failure_reached([&] { ok = FCT__make_surface_facets(tree); });
        ASSERT_EQ(failed_in, "") << "the call raised a failure in this routine";
        ASSERT_TRUE(ok);
        const auto leaves = coloured(tree, FCT_amber);
        EXPECT_EQ(leaves.size(), c.leaves) << "distance tolerance " << c.d;
        for (fct_facet* f : leaves) EXPECT_LE(side_count(f), 25);
        for (fct_vertex* v : vertices_of(tree)) {
            const vector p = v->fvec.pvec;
            EXPECT_NEAR(p.z, 2.5 * (p.x * p.x + p.y * p.y), RES_linear());
        }
        if (c.d == 1e-4) expect_net_invariants(tree, true);
    }
}

// The first split of each quarter of a B-surface's tree makes thirds in a
// direction where the surface bends evenly and thirds give fewer cells than
// halves, so that the cells come closer to the bound than sizes of the box
// over a power of two allow. Each leaf's extent in u and in v is the box's
// over a power of two, or over three times one where thirds were taken; a
// sheet whose bending grows across it keeps halves.
TEST_F(GridNets, an_evenly_bending_sheet_takes_thirds_where_they_save_cells_and_others_keep_halves)
{
    // The paraboloid's profile 2.5 x^2, and a cubic bending from nothing at
    // one side to twice as much as the paraboloid at the other.
    const double even[4] = {0.00625, -0.00625 / 3, -0.00625 / 3, 0.00625};
    const double growing[4] = {0, 0, 0, 0.1 / 6};
    struct {
        const char* name;
        const double (&profile)[4];
        double d;
        std::size_t leaves;
        bool thirds_u, thirds_v;
    } cases[] = {
        {"even, 0.1 mm", even, 1e-4, 64, false, false},
        {"even, 0.01 mm", even, 1e-5, 768, false, true},  // halves: 1,024
        {"even, 0.002 mm", even, 2e-6, 4096, false, false},
        {"growing, 0.01 mm", growing, 1e-5, 835, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        with_distance(c.d);
        FCT_run_data()->general_nets_only = false;
        auto* sheet = reinterpret_cast<node*>(separable_cubic_sheet(c.profile, DS_temporary));
        NET_OR_FAIL(tree, surface_net(sheet, {0, 1}, {0, 1}));
        ASSERT_EQ(tree->su_type, FCT_net_su_tree);
        bool ok = false;
        const std::string failed_in = failure_reached([&] { ok = FCT__make_surface_facets(tree); });
        ASSERT_EQ(failed_in, "") << "the call raised a failure in this routine";
        ASSERT_TRUE(ok);
        const auto leaves = coloured(tree, FCT_amber);
        EXPECT_EQ(leaves.size(), c.leaves);
        // Per direction: whether some leaf spans the box over three times a
        // power of two, and whether every leaf spans it over a power of two
        // or three times one.
        bool third[2] = {false, false}, whole[2] = {true, true};
        for (fct_facet* f : leaves) {
            double low[2] = {1e300, 1e300}, high[2] = {-1e300, -1e300};
            for (fct_halfedge* h : ring(f->loop)) {
                const double at[2] = {h->vertex->fvec.u, h->vertex->fvec.v};
                for (int k = 0; k < 2; ++k) low[k] = std::fmin(low[k], at[k]), high[k] = std::fmax(high[k], at[k]);
            }
            for (int k = 0; k < 2; ++k) {
                const double parts = 1 / (high[k] - low[k]);
                const long rounded = std::lround(parts);
                const bool power = rounded > 0 && (rounded & (rounded - 1)) == 0;
                const bool three_power = rounded % 3 == 0 && ((rounded / 3) & (rounded / 3 - 1)) == 0;
                whole[k] = whole[k] && std::fabs(parts - rounded) < 1e-9 && (power || three_power);
                third[k] = third[k] || three_power;
            }
        }
        EXPECT_TRUE(whole[0] && whole[1]) << "leaves of whole fractions of the box";
        EXPECT_EQ(third[0], c.thirds_u);
        EXPECT_EQ(third[1], c.thirds_v);
        for (fct_vertex* v : vertices_of(tree)) {
            svec s{};
            vector d[1] = {null_vector};
            ASSERT_EQ(QSU_svec_at_parms(&s, d, 0, 0, v->fvec.u, v->fvec.v, sheet, false, false), 0);
            const vector off = d[0] - v->fvec.pvec;
            EXPECT_LE(std::sqrt(dot(off, off)), RES_linear());
        }
        expect_net_invariants(tree, true);
    }
}

TEST_F(GridNets, a_tree_over_a_full_period_pairs_its_seam_and_collapses_its_poles)
{
    with_distance(1e-3);
    FCT_run_data()->general_nets_only = true;
    SPHERE_s* sphere = GDS_create_sphere({0, 0, 0}, 0.03, '+', DS_temporary, {0, 0, 1}, {1, 0, 0});
    const QSU_p_space_class space = space_of(reinterpret_cast<node*>(sphere));
    NET_OR_FAIL(tree, surface_net(reinterpret_cast<node*>(sphere), space.u, space.v));
    FCT_run_data()->general_nets_only = false;
    ASSERT_EQ(tree->su_type, FCT_net_su_tree);
    bool ok = false;
    const std::string failed_in = failure_reached([&] { ok = FCT__make_surface_facets(tree); });
    ASSERT_EQ(failed_in, "") << "the call raised a failure in this routine";
    ASSERT_TRUE(ok);
    expect_net_invariants(tree, true);
    EXPECT_TRUE(coloured(tree, FCT_black).empty() || coloured(tree, FCT_black)[0]->loop == nullptr)
        << "a closed sphere leaves no open border once its pole loops collapse";
    std::map<long long, int> poles;
    for (fct_vertex* v : vertices_of(tree)) {
        EXPECT_NEAR(std::sqrt(dot(v->fvec.pvec, v->fvec.pvec)), 0.03, 1e-12);
        if (std::fabs(std::fabs(v->fvec.pvec.z) - 0.03) < 1e-12) ++poles[std::llround(v->fvec.pvec.z * 1e6)];
    }
    EXPECT_EQ(poles.size(), 2u);
    for (const auto& [z, n] : poles) EXPECT_EQ(n, 1) << "one vertex at the pole at z " << z;
}

// A run without a surface group holds its tree cells to the run's default
// angle, which the run start writes into the control record, exactly as a
// run that gives that angle: the angle is the record's, whichever way it got
// there. An angle of 0 leaves only the sphere's half-period splits.
TEST_F(GridNets, a_tree_takes_the_runs_angle_with_or_without_a_surface_group)
{
    const auto leaves_of = [&](bool group_set, double angle) {
        control.surface_tolerances_set = group_set;
        control.surface_distance_tolerance = 0.0;
        control.surface_angle_tolerance = angle;
        FCT_run_data()->general_nets_only = true;
        SPHERE_s* sphere = GDS_create_sphere({0, 0, 0}, 0.03, '+', DS_temporary, {0, 0, 1}, {1, 0, 0});
        const QSU_p_space_class space = space_of(reinterpret_cast<node*>(sphere));
        fct_net* tree = surface_net(reinterpret_cast<node*>(sphere), space.u, space.v);
        FCT_run_data()->general_nets_only = false;
        if (tree == nullptr || tree->su_type != FCT_net_su_tree) return std::size_t{0};
        bool ok = false;
        EXPECT_EQ(failure_reached([&] { ok = FCT__make_surface_facets(tree); }), "");
        EXPECT_TRUE(ok);
        return coloured(tree, FCT_amber).size();
    };
    const std::size_t given = leaves_of(true, 0.4);
    const std::size_t defaulted = leaves_of(false, 0.4);
    const std::size_t none = leaves_of(true, 0.0);
    EXPECT_GT(given, none) << "an angle of 0.4 splits the sphere's cells further";
    EXPECT_EQ(defaulted, given) << "the default angle of a run without a surface group";
}

// ---------------------------------------------------------------------------
// Nets of faces
// ---------------------------------------------------------------------------

TEST_F(GridNets, faces_get_the_net_kind_of_their_surface)
{
    with_distance(1e-5);
    struct {
        const char* name;
        node* surface;
        interval u, v;
        fct_su_type kind;
    } cases[] = {
        {"block face", reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, {1, 0, 0})),
         {0, 0.01}, {0, 0.01}, FCT_net_su_simple},
        {"cylinder", reinterpret_cast<node*>(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 0.01, '+', DS_temporary,
                                                                 {1, 0, 0})),
         {0, 2 * pi}, {0, 0.02}, FCT_net_su_spun},
        {"cone", reinterpret_cast<node*>(GDS_create_cone({0, 0, 0}, {0, 0, 1}, 0.01, std::sin(0.3), std::cos(0.3),
                                                         '+', DS_temporary, {1, 0, 0})),
         {0, 2 * pi}, {0, 0.01}, FCT_net_su_spun},
        {"sphere", reinterpret_cast<node*>(GDS_create_sphere({0, 0, 0}, 0.03, '+', DS_temporary, {0, 0, 1},
                                                             {1, 0, 0})),
         {0, 2 * pi}, {-pi / 2, pi / 2}, FCT_net_su_spun},
        {"torus", reinterpret_cast<node*>(GDS_create_torus({0, 0, 0}, {0, 0, 1}, 0.04, 0.01, '+', DS_temporary,
                                                           {1, 0, 0})),
         {0, 2 * pi}, {-pi, pi}, FCT_net_su_spun},
        {"doubly curved sheet", reinterpret_cast<node*>(paraboloid_sheet(DS_temporary)), {0, 1}, {0, 1}, FCT_net_su_tree},
    };
    for (const auto& c : cases) {
        FACE_s* face = make<FACE_s>(FACE_nt);
        face->surface = c.surface;
        face->sense = '+';
        bool ok = false;
        const std::string failed_in =
            failure_reached([&] { ok = FCT__make_face_net(reinterpret_cast<node*>(face), c.u, c.v, false); });
        if (!failed_in.empty()) {
            ADD_FAILURE() << c.name << " reached " << failed_in;
            continue;
        }
        ASSERT_TRUE(ok) << c.name;
        auto* made = static_cast<fct_net*>(DS_find_ephemeral(face, FCT_net_eph));
        ASSERT_NE(made, nullptr) << c.name;
        EXPECT_EQ(made->su_type, c.kind) << c.name;
        EXPECT_NE(made->net_start_mark, nullptr) << c.name;
        EXPECT_TRUE(FCT__make_face_net(reinterpret_cast<node*>(face), c.u, c.v, false))
            << c.name << ": a face with a net keeps it";
        EXPECT_EQ(DS_find_ephemeral(face, FCT_net_eph), made) << c.name;
        if (c.kind == FCT_net_su_spun) {
            EXPECT_TRUE(FCT__make_net_facets(reinterpret_cast<node*>(face))) << c.name;
            EXPECT_FALSE(coloured(made, FCT_amber).empty()) << c.name;
            EXPECT_EQ(made->sense, '+') << c.name;
            expect_net_invariants(made, true);
        }
    }
}

TEST_F(GridNets, a_face_against_its_surface_gets_a_reversed_net)
{
    with_distance(1e-4);
    FACE_s* face = make<FACE_s>(FACE_nt);
    face->surface = reinterpret_cast<node*>(
        GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 0.01, '+', DS_temporary, {1, 0, 0}));
    face->sense = '-';
    ASSERT_TRUE(FCT__make_face_net(reinterpret_cast<node*>(face), {0, 2 * pi}, {0, 0.01}, false));
    ASSERT_TRUE(FCT__make_net_facets(reinterpret_cast<node*>(face)));
    auto* made = static_cast<fct_net*>(DS_find_ephemeral(face, FCT_net_eph));
    EXPECT_EQ(made->sense, '-');
    for (fct_facet* f : coloured(made, FCT_amber))
        EXPECT_LT(dot(FCT_facet_normal(f), FCT_facet_centroid(f) - vector{0, 0, FCT_facet_centroid(f).z}), 0.0)
            << "the facets of the reversed face look into the cylinder";
    EXPECT_FALSE(FCT__make_net_facets(reinterpret_cast<node*>(make<FACE_s>(FACE_nt)))) << "a face without a net";
}

TEST_F(GridNets, a_face_without_surface_or_box_gets_no_net)
{
    FACE_s* bare = make<FACE_s>(FACE_nt);
    EXPECT_FALSE(FCT__make_face_net(reinterpret_cast<node*>(bare), {0, 1}, {0, 1}, false));
    EXPECT_EQ(DS_find_ephemeral(bare, FCT_net_eph), nullptr);
    FACE_s* thin = make<FACE_s>(FACE_nt);
    thin->surface = reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, {1, 0, 0}));
    // A face too thin in u is widened, not refused.
    ASSERT_TRUE(FCT__make_face_net(reinterpret_cast<node*>(thin), {0, 1e-9}, {0, 1}, false));
    const auto* made = static_cast<fct_net*>(DS_find_ephemeral(thin, FCT_net_eph));
    EXPECT_NEAR(made->uu.high - made->uu.low, 1e-9 + 200 * RES_linear(), 1e-12);
}

TEST_F(GridNets, a_face_box_ending_near_a_pole_is_snapped_to_it)
{
    with_distance(1e-4);
    FACE_s* face = make<FACE_s>(FACE_nt);
    face->surface =
        reinterpret_cast<node*>(GDS_create_sphere({0, 0, 0}, 0.03, '+', DS_temporary, {0, 0, 1}, {1, 0, 0}));
    face->sense = '+';
    ASSERT_TRUE(FCT__make_face_net(reinterpret_cast<node*>(face), {0, 2 * pi}, {-pi / 2 + 5e-6, pi / 2 - 2e-5},
                                   false));
    const auto* made = static_cast<fct_net*>(DS_find_ephemeral(face, FCT_net_eph));
    EXPECT_EQ(made->vv.low, -pi / 2) << "within 1e-5 of the pole";
    EXPECT_EQ(made->vv.high, pi / 2 - 2e-5) << "further than 1e-5 from the pole";
}

// ---------------------------------------------------------------------------
// Simple-plane nets from threads
// ---------------------------------------------------------------------------

// A square face on the plane z = 0 with one loop of four edges, each with a
// thread of two permanent knots from its start to its end.
class PlaneFromThreads : public GridNets {
protected:
    void SetUp() override
    {
        GridNets::SetUp();
        face = make<FACE_s>(FACE_nt);
        face->surface = reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, {1, 0, 0}));
        face->sense = '+';
        LOOP_s* loop = make<LOOP_s>(LOOP_nt);
        face->loop = loop;
        loop->face = face;
        const double corner[5][2] = {{0, 0}, {0.01, 0}, {0.01, 0.01}, {0, 0.01}, {0, 0}};
        VERTEX_s* vertices[4];
        for (auto& v : vertices) v = make<VERTEX_s>(VERTEX_nt);
        for (int i = 0; i < 4; ++i) {
            edges[i] = make<EDGE_s>(EDGE_nt);
            fins[i] = make<HALFEDGE_s>(HALFEDGE_nt);
            HALFEDGE_s* outside = make<HALFEDGE_s>(HALFEDGE_nt);
            fins[i]->loop = loop;
            fins[i]->edge = outside->edge = edges[i];
            fins[i]->sense = '+';
            outside->sense = '-';
            fins[i]->vertex = vertices[(i + 1) % 4];
            outside->vertex = vertices[i];
            fins[i]->other = outside;
            outside->other = fins[i];
            edges[i]->halfedge = fins[i];
        }
        for (int i = 0; i < 4; ++i) {
            fins[i]->forward = fins[(i + 1) % 4];
            fins[i]->backward = fins[(i + 3) % 4];
        }
        loop->halfedge = fins[0];
        net = FCT_ensure_net(reinterpret_cast<node*>(face));
        make_simple_plane_net(net, face->surface, {0, 0.01}, {0, 0.01});
        for (int i = 0; i < 4; ++i) {
            threads[i] = FCT_make_edge_thread(reinterpret_cast<node*>(edges[i]));
            threads[i]->fins[0].net = net;
            add_knot(i, corner[i][0], corner[i][1]);
            add_knot(i, corner[i + 1][0], corner[i + 1][1]);
        }
    }

    fct_knot* add_knot(int i, double x, double y, bool permanent = true)
    {
        fct_knot* k = FCT_create_knot(threads[i], threads[i]->last_knot);
        k->evals[0].fvec = planar(x, y);
        k->permanent = permanent;
        return k;
    }

    FACE_s* face = nullptr;
    EDGE_s* edges[4] = {};
    HALFEDGE_s* fins[4] = {};
    fct_thread* threads[4] = {};
};

TEST_F(PlaneFromThreads, a_square_gives_one_facet_ringed_by_an_exterior_whose_knots_are_at_its_heads)
{
    // A temporary knot in the middle of the first edge is left out.
    fct_knot* middle = FCT_create_knot(threads[0], threads[0]->first_knot);
    middle->evals[0].fvec = planar(0.005, 0);
    ASSERT_TRUE(FCT__create_net_from_threads(reinterpret_cast<node*>(face)));
    const auto amber = coloured(net, FCT_amber);
    const auto black = coloured(net, FCT_black);
    ASSERT_EQ(amber.size(), 1u);
    ASSERT_EQ(black.size(), 1u);
    EXPECT_EQ(loops(amber[0]).size(), 1u);
    EXPECT_EQ(ring(amber[0]->loop).size(), 4u);
    ASSERT_EQ(ring(black[0]->loop).size(), 4u);
    for (fct_halfedge* x : ring(black[0]->loop)) {
        ASSERT_NE(x->knot, nullptr);
        EXPECT_EQ(x->knot->evals[0].fvec.pvec, x->vertex->fvec.pvec) << "the exterior knot sits at its head";
    }
    for (fct_halfedge* h : ring(amber[0]->loop)) {
        ASSERT_NE(h->knot, nullptr);
        EXPECT_EQ(h->knot->evals[0].where, FCT_at_vertex);
        EXPECT_EQ(h->knot->evals[0].what, h);
        EXPECT_TRUE(h->vertex->imprinted);
    }
    expect_net_invariants(net, true);
}

TEST_F(PlaneFromThreads, strands_that_do_not_meet_fail_the_net)
{
    threads[2]->first_knot->evals[0].fvec.pvec.x += 10 * RES_linear();
    EXPECT_FALSE(FCT__create_net_from_threads(reinterpret_cast<node*>(face)));
    EXPECT_EQ(net->facet, nullptr) << "no facets are kept";
}

TEST_F(PlaneFromThreads, a_single_strand_with_a_gap_gives_an_empty_net)
{
    for (int i = 1; i < 4; ++i) DS_detach_ephemeral(threads[i]);
    threads[0]->last_knot->evals[0].fvec.pvec.x += 10 * RES_linear();
    EXPECT_TRUE(FCT__create_net_from_threads(reinterpret_cast<node*>(face)));
    EXPECT_EQ(net->facet, nullptr);
}

}  // namespace
