// Evaluation on parameter grids: every path gives what single-point
// evaluation gives at each grid point, one svec and one block of
// derivatives per grid point, null entries where a path gives no
// derivative, and the early ends of the grid.
#include "tests/kernel/geometry/eval_fixture.h"

#include <string>
#include <vector>

namespace {

const vector X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};

// The detour through void* lets one helper take each typed pointer the makers return. The address
// is kept unchanged, so this relies on the common node part lying at the start of every such type.
node* as_node(void* p) { return static_cast<node*>(p); }

// Returns nu * nv vertices as flat x, y, z triples with the v index running fastest: vertex (a, b)
// starts at 3 * (a * nv + b), so in the 7 by 5 net vertex (2, 1) starts at 33. The sine and cosine
// terms bend the net in both directions, so exchanged indices change the surface.
std::vector<double> net(int nu, int nv)
{
    std::vector<double> v;
    for (int a = 0; a < nu; ++a)
        for (int b = 0; b < nv; ++b) {
            v.push_back(a + 0.2 * std::sin(b));
            v.push_back(b + 0.3 * std::cos(a));
            v.push_back(std::sin(0.9 * a + 0.4 * b) + 0.1 * a * b);
        }
    return v;
}

// Bicubic over u knots 0, 1, 2.5, 3 and v knots 0, 0.5, 1.
node* bicubic()
{
    const std::vector<double> vertices = net(7, 5);
    const double uk[] = {0, 1, 2.5, 3}, vk[] = {0, 0.5, 1};
    // Multiplicities must add up to vertex count + degree + 1: in u 4 + 1 + 2 + 4 = 11 = 7 + 3 +
    // 1, in v 4 + 1 + 4 = 9 = 5 + 3 + 1. A change to the net sizes needs a matching change here.
    const int um[] = {4, 1, 2, 4}, vm[] = {4, 1, 4};
    return as_node(GDS_create_b_surface_of_data(3, 3, 7, 5, vertices.data(), 4, 3, uk, vk, um, vm, false, false, false,
                                                false, false, 3, '+', DS_temporary));
}

// A u-periodic bicubic over uniform knots 0 ... 7: valid u range [3, 4].
node* periodic_bicubic()
{
    const std::vector<double> vertices = net(4, 4);
    const double uk[] = {0, 1, 2, 3, 4, 5, 6, 7}, vk[] = {0, 1};
    // Eight simple u knots match 4 vertices of degree 3 (4 + 3 + 1). The valid range runs from
    // knot 3 to knot 4, which makes the period 1.
    const int um[] = {1, 1, 1, 1, 1, 1, 1, 1}, vm[] = {4, 4};
    return as_node(GDS_create_b_surface_of_data(3, 3, 4, 4, vertices.data(), 8, 2, uk, vk, um, vm, true, false, true,
                                                false, false, 3, '+', DS_temporary));
}

// A ball of radius 0.75 between the floor z = 0 and the wall x = 0.
node* corner_blend()
{
    const double r = 0.75;
    node* floor = as_node(GDS_create_plane({0, 0, 0}, Z, DS_temporary, X));
    node* wall = as_node(GDS_create_plane({0, 0, 0}, X, DS_temporary, Y));
    // The spine holds the ball centres (0.75, y, 0.75), at distance r from both planes, so the
    // ball touches floor and wall all along it. Changing r must move the spine too.
    node* line = as_node(GDS_create_line({r, 0, r}, Y, DS_temporary));
    return as_node(GDS_create_blended_edge({floor, r, 0.0, 'R'}, {wall, r, 0.0, 'R'}, line, '_', nullptr, nullptr, '+',
                                           DS_temporary));
}

// Which entries of a block a path gives: the point only, the point and the
// first derivatives, or every entry.
enum class served { point, first, all };

// One surface with the u and v values whose product forms the grid. The node is only pointed to,
// so it must outlive the case.
struct grid_case {
    const char* name;
    node* surface;
    std::vector<double> u_values;
    std::vector<double> v_values;
    served gives;
};

// A triangular block keeps the entries whose orders add up to at most n, a square one all pairs up
// to n: for n = 1 that is 3 against 4 entries.
int block_size(int n, bool triangular) { return triangular ? (n + 1) * (n + 2) / 2 : (n + 1) * (n + 1); }

// u and v orders of each entry of a block of order n.
std::vector<std::pair<int, int>> orders(int n, bool triangular)
{
    std::vector<std::pair<int, int>> o;
    // The u order runs fastest, which must match the layout of the evaluated blocks: for n = 1 the
    // square list is (0,0), (1,0), (0,1), (1,1), and the triangular one stops before (1,1).
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= (triangular ? n - j : n); ++i) o.push_back({i, j});
    return o;
}

// Fills outputs before a call. It is compared exactly, so it must stay far from any point the test
// surfaces can give.
const vector sentinel{7.0e7, 7.0e7, 7.0e7};

// Evaluates the whole grid once, then each grid point singly, and compares the two. It returns
// void because ASSERT_EQ leaves the function with a plain return.
void check_grid(const grid_case& c, int n, bool triangular)
{
    const int nu = static_cast<int>(c.u_values.size()), nv = static_cast<int>(c.v_values.size());
    const int t = block_size(n, triangular);
    // One spare slot after each array: a write past the grid shows there.
    std::vector<svec> svecs(nu * nv + 1, svec{nullptr, sentinel, 0, 0});
    std::vector<vector> blocks(nu * nv * t + 1, sentinel);
    const std::string where = std::string(c.name) + " orders " + std::to_string(n) + (triangular ? " triangular" : "");
    ASSERT_EQ(QSU_svecs_at_grid_parms(svecs.data(), blocks.data(), n, n, nu, c.u_values.data(), nv, c.v_values.data(),
                                      c.surface, triangular),
              0)
        << where;
    EXPECT_TRUE(svecs.back().pvec == sentinel) << where << ": svec written past the grid";
    EXPECT_TRUE(blocks.back() == sentinel) << where << ": block written past the grid";
    const auto entry_orders = orders(n, triangular);
    for (int k = 0; k < nv; ++k)
        for (int j = 0; j < nu; ++j) {
            const double u = c.u_values[j], v = c.v_values[k];
            const std::string at = where + " at (" + std::to_string(u) + ", " + std::to_string(v) + ")";
            std::vector<vector> single(t);
            svec s{};
            ASSERT_EQ(QSU_svec_at_parms(&s, single.data(), n, n, u, v, c.surface, triangular, false), 0) << at;
            // Grid points are stored with u running fastest. With 5 u values and 4 v values, j = 3
            // and k = 2 give index 2 * 5 + 3 = 13, and with t = 3 its block starts at vector 39.
            const svec& got = svecs[k * nu + j];
            EXPECT_LE(gap(got.pvec, s.pvec), 1e-12) << at << ": svec point";
            EXPECT_EQ(got.surface, c.surface) << at;
            const vector* block = &blocks[(k * nu + j) * t];
            for (int e = 0; e < t; ++e) {
                const auto [i, jv] = entry_orders[e];
                // The point is expected from every path. For served::first the orders must add up
                // to exactly 1, so the mixed entry (1,1) of a square block has to come back null.
                const bool given = e == 0 || c.gives == served::all || (c.gives == served::first && i + jv == 1);
                if (given) {
                    EXPECT_LE(gap(block[e], single[e]), 1e-12) << at << ": entry (" << i << ", " << jv << ")";
                } else {
                    EXPECT_TRUE(vector_is_null(block[e])) << at << ": entry (" << i << ", " << jv << ") not given";
                }
            }
        }
}

}  // namespace

TEST_F(Evaluation, GridEvaluationEqualsSinglePointEvaluationOnEveryPath)
{
    node* b = bicubic();
    node* circle = as_node(GDS_create_circle({0, 0, 0}, Z, 2.0, DS_temporary, X));
    node* swept = as_node(GDS_create_swept_surf(circle, vector{0.2, 0.1, 1.0}, '+', DS_temporary));
    node* profile = as_node(GDS_create_circle({5, 0, 0}, cross(X, Z), 1.5, DS_temporary, X));
    // The profile lies in the XZ plane with its centre 5 from the axis and radius 1.5, so it stays
    // at least 3.5 away and the spun surface has no degenerate point.
    node* spun = as_node(GDS_create_spun_surf(profile, {0, 0, 0}, Z, NULL_DOUBLE, NULL_DOUBLE, X, '+', DS_temporary));
    node* torus = as_node(GDS_create_torus({1, 0, 0}, Z, 4.0, 1.0, '+', DS_temporary, X));
    node* offset = as_node(GDS_create_offset_surf(b, 0.1, '+', DS_temporary));
    // The B-surface values include knots and both range ends (u 0 to 3, v 0 to 1), and the next
    // case lies outside both ranges. Several cases have unequal u and v counts, which exposes a
    // swap of the two directions in the indexing.
    const std::vector<grid_case> cases = {
        {"B-surface", b, {0.0, 0.4, 1.0, 2.7, 3.0}, {0.0, 0.25, 0.5, 1.0}, served::first},
        {"B-surface beyond its ranges", b, {-0.5, 3.5}, {-0.2, 1.3}, served::first},
        {"swept circle", swept, {0.0, 1.0, 4.0}, {-1.0, 0.0, 2.5}, served::first},
        {"spun circle", spun, {0.3, 2.0, 5.0}, {0.0, 1.0, 4.0, 6.0}, served::all},
        {"blend", corner_blend(), {-1.0, 0.0, 2.0}, {0.0, 0.3, 1.0}, served::point},
        {"offset of a B-surface", offset, {0.2, 1.5, 2.9}, {0.1, 0.6}, served::point},
        {"torus by the general path", torus, {0.0, 1.0, 6.0}, {0.5, 3.0}, served::point},
    };
    for (const grid_case& c : cases)
        for (const auto& [n, triangular] : {std::pair{0, false}, std::pair{1, false}, std::pair{1, true}}) {
            const std::string raised = raised_by([&] { check_grid(c, n, triangular); });
            EXPECT_EQ(raised, "") << c.name;
        }
}

TEST_F(Evaluation, GridOnAPeriodicBSurfaceBeyondItsPeriodEnd)
{
    // u_high + 2 eps is evaluated one period lower, on the iso-curve path.
    node* b = periodic_bicubic();
    const double u = 4.0 + 2 * RES_angular();
    const double us[] = {u}, vs[] = {0.3};
    svec s{};
    vector block[3];
    ASSERT_EQ(QSU_svecs_at_grid_parms(&s, block, 1, 1, 1, us, 1, vs, b, true), 0);
    // The period is 1, so the expected parameter is 3 + 2 eps. The tolerance leaves room for about
    // two rounding steps of a double near 3.
    EXPECT_NEAR(s.u, u - 4.0 + 3.0, 1e-15) << "pulled by one period";
    svec single{};
    vector d[3];
    ASSERT_EQ(QSU_svec_at_parms(&single, d, 1, 1, u, 0.3, b, true, false), 0);
    for (int e = 0; e < 3; ++e) EXPECT_LE(gap(block[e], d[e]), 1e-12) << "entry " << e;
}

TEST_F(Evaluation, GridEmptyAndRefusedRequests)
{
    node* b = bicubic();
    const double us[] = {0.5}, vs[] = {0.5};
    vector out[4] = {sentinel, sentinel, sentinel, sentinel};
    // Either count being zero is enough to end the call with 0 and leave the output untouched. The
    // null first argument asks for no svecs.
    EXPECT_EQ(QSU_svecs_at_grid_parms(nullptr, out, 0, 0, 0, us, 1, vs, b, false), 0);
    EXPECT_EQ(QSU_svecs_at_grid_parms(nullptr, out, 0, 0, 1, us, 0, vs, b, false), 0);
    EXPECT_TRUE(out[0] == sentinel) << "nothing evaluated";

    // The u and v orders differ while the triangular layout is requested. This is expected to
    // raise a failure, not to return a code.
    const std::string raised = raised_by([&] { QSU_svecs_at_grid_parms(nullptr, out, 1, 2, 1, us, 1, vs, b, true); });
    EXPECT_EQ(raised, "class 1 QSU_svecs_at_grid_parms");

    // A grid point without a surface point ends the general path with 2:
    // a cone beyond its apex (at v = -sqrt(3)).
    node* cone = as_node(GDS_create_cone({0, 0, 0}, Z, 1.0, 0.5, std::sqrt(0.75), '+', DS_temporary, X));
    // The radius 1 shrinks by tan = 0.5 / sqrt(0.75), about 0.577 per unit of v, so v = -10 is
    // well past the apex. The good value comes first so that one point is written before the grid
    // ends early.
    const double cone_v[] = {0.0, -10.0};
    vector points[2] = {sentinel, sentinel};
    const int result = QSU_svecs_at_grid_parms(nullptr, points, 0, 0, 1, us, 2, cone_v, cone, false);
    EXPECT_EQ(result, 2);
    EXPECT_FALSE(points[0] == sentinel) << "the first grid point was evaluated";
}
