// The general approximation of a surface region by a bicubic B-surface: a
// plane is one patch; a full cylinder closes in u with eight columns at
// 2e-3 and stays within the tolerance; an unreachable tolerance fails
// with nothing stored or left behind; a net stopped at the size limit
// still gives a surface, answered 6; mesh interpolation passes through the
// grid; a caller's evaluator is used and its failures end the run; the
// Hermite points of a cell and the registered callbacks.
#include "kernel/construct/std.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/res.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

using GeneralApproximation = DerivedGeometry;

// The braces set whatever is not assigned here to zero, so by default there is no caller's
// evaluator, no interpolation and no own parameters. The null ratio and net size stand for values
// not given. `result` is the address of the caller's pointer, which has to outlive the call.
STD_approx_args args_for(node** result, node* surface, double u0, double u1, double v0, double v1, double tolerance)
{
    STD_approx_args a{};
    a.result = result;
    a.surface = surface;
    a.u_low = u0;
    a.u_high = u1;
    a.v_low = v0;
    a.v_high = v1;
    a.tolerance = tolerance;
    a.allocation = DS_temporary;
    a.ratio = NULL_DOUBLE;
    a.max_net_size = NULL_INT;
    a.free_on_failure = 1;
    return a;
}

// Does no type check, so the node must be a B-surface; a test that is unsure asserts the type
// first.
const NURBS_SURF_s* nurbs_of(node* surface) { return reinterpret_cast<B_SURFACE_s*>(surface)->nurbs; }

vector vertex(const NURBS_SURF_s* s, int i, int j)
{
    // The v index runs fastest: with four vertices in v and dimension 3, vertex (1, 2) starts at
    // (1 * 4 + 2) * 3 = 18. There is no division by a weight, so this suits non-rational surfaces.
    const double* p = s->bspline_vertices->vertices + (i * s->n_v_vertices + j) * s->vertex_dim;
    return {p[0], p[1], p[2]};
}

std::vector<double> u_knots(const NURBS_SURF_s* s)
{
    // These are the distinct knots without their multiplicities, which is why eight columns show
    // nine values.
    return std::vector<double>(s->u_knots->knots, s->u_knots->knots + s->n_u_knots);
}

// The largest distance between the two surfaces at the same parameters on
// a 20 x 20 grid over the box.
double largest_gap(node* a, node* b, double u0, double u1, double v0, double v1)
{
    double worst = 0;
    for (int i = 0; i < 20; ++i)
        for (int j = 0; j < 20; ++j) {
            // Samples the middles of the grid squares, away from the ends of the box; over a full
            // turn the first u is about 0.157. Both surfaces are taken at the same u and v, so a
            // result of the right shape but with other parameters would show a gap.
            const double u = u0 + (u1 - u0) * (i + 0.5) / 20, v = v0 + (v1 - v0) * (j + 0.5) / 20;
            worst = std::max(worst, gap(DerivedGeometry::surface_point(a, u, v), DerivedGeometry::surface_point(b, u, v)));
        }
    return worst;
}

node* unit_cylinder() { return as_node(GDS_create_cylinder(origin, Z, 1.0, '+', DS_temporary, X)); }

// At namespace scope because the evaluator is a plain function pointer and cannot carry state. A
// test must set it to zero before it counts.
int evaluations = 0;

int counting_evaluator(svec* out, vector* derivatives, int n_u, int n_v, double u, double v, node* surface,
                       bool triangular, bool complete)
{
    ++evaluations;
    return QSU_svec_at_parms(out, derivatives, n_u, n_v, u, v, surface, triangular, complete);
}

// A nonzero return reports a failure; the outputs are left untouched.
int failing_evaluator(svec*, vector*, int, int, double, double, node*, bool, bool) { return 1; }

struct registered {
    void (*callback)();
    std::string name;
    std::string description;
};
std::vector<registered> registrations;

// Copies both texts into strings, so the records do not depend on how long the registering routine
// keeps them.
void record_registration(void (*callback)(), const char* name, const char* description)
{
    registrations.push_back({callback, name, description});
}

}  // namespace

TEST_F(GeneralApproximation, APlaneIsOneBicubicPatchInThePlane)
{
    node* plane = as_node(GDS_create_plane({0, 0, 1}, Z, DS_temporary, X));
    node* result = nullptr;
    // The answer 2 is a surface within the tolerance. A plane is linear in u and v, which a
    // bicubic patch reproduces exactly, so no cell has to be split.
    ASSERT_EQ(STD_approx_surface(args_for(&result, plane, 0, 2, 0, 3, 1e-6)), 2);
    ASSERT_EQ(DS_node_type(result), B_SURFACE_nt);
    const NURBS_SURF_s* s = nurbs_of(result);
    EXPECT_EQ(s->u_degree, 3);
    EXPECT_EQ(s->v_degree, 3);
    EXPECT_FALSE(s->rational);
    ASSERT_EQ(s->n_u_vertices, 4);
    ASSERT_EQ(s->n_v_vertices, 4);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(vertex(s, i, j).z, 1.0, 1e-15) << i << ", " << j;
    EXPECT_LT(largest_gap(result, plane, 0, 2, 0, 3), 1e-14);
}

TEST_F(GeneralApproximation, AFullCylinderClosesInUWithEightColumns)
{
    node* cylinder = unit_cylinder();
    node* result = nullptr;
    ASSERT_EQ(STD_approx_surface(args_for(&result, cylinder, 0, two_pi, 0, 1, 2e-3)), 2);
    const NURBS_SURF_s* s = nurbs_of(result);
    // Each column adds three vertices to the first: 3 * 8 + 1 = 25, and one row gives 3 + 1 = 4.
    // Eight columns are needed because a cubic over a quarter turn misses the circle by about
    // 1.5e-2, while over an eighth it misses by about 1e-3, below 2e-3.
    EXPECT_EQ(s->n_u_vertices, 25);
    EXPECT_EQ(s->n_v_vertices, 4);
    const std::vector<double> knots = u_knots(s);
    ASSERT_EQ(knots.size(), 9u);
    for (int i = 0; i <= 8; ++i) EXPECT_NEAR(knots[i], i * two_pi / 8, 1e-15) << "knot " << i;
    EXPECT_TRUE(s->u_periodic);
    EXPECT_TRUE(s->u_closed);
    EXPECT_FALSE(s->v_periodic);
    EXPECT_FALSE(s->v_closed);
    EXPECT_LT(largest_gap(result, cylinder, 0, two_pi, 0, 1), 2e-3);
}

TEST_F(GeneralApproximation, AnUnreachableToleranceStoresNothing)
{
    node* cylinder = unit_cylinder();
    node* result = nullptr;
    int code = 0;
    const int left = left_behind([&] {
        // At 1e-20 the tolerance is far below the rounding of doubles on a unit cylinder, so
        // refining cannot reach it.
        code = STD_approx_surface(args_for(&result, cylinder, 0, two_pi, 0, 1, 1e-20));
        return std::vector<node*>{result};
    });
    EXPECT_EQ(code, 3);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(left, 0);
}

TEST_F(GeneralApproximation, ANetStoppedAtTheSizeLimitStillGivesASurface)
{
    node* cylinder = unit_cylinder();
    node* result = nullptr;
    STD_approx_args a = args_for(&result, cylinder, 0, two_pi, 0, 1, 2e-3);
    // Four columns are too few for 2e-3, so the net stops early. With free_on_failure 0 the rough
    // surface is kept and the answer is 6; with 1 the same run gives 3 and no surface.
    a.max_net_size = 4;
    a.free_on_failure = 0;
    ASSERT_EQ(STD_approx_surface(a), 6);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(nurbs_of(result)->n_u_vertices, 13) << "four columns";

    node* none = nullptr;
    a.result = &none;
    a.free_on_failure = 1;
    EXPECT_EQ(STD_approx_surface(a), 3);
    EXPECT_EQ(none, nullptr);
}

TEST_F(GeneralApproximation, MeshInterpolationPassesThroughTheGrid)
{
    struct case_t {
        const char* name;
        node* surface;
        double u1;
        bool own_parameters;
    } const cases[] = {
        {"an open patch of the cylinder", unit_cylinder(), 2.0, false},
        {"the full cylinder, periodic in u", unit_cylinder(), two_pi, false},
        {"an open patch with its own parameters", unit_cylinder(), 2.0, true},
    };
    for (const case_t& c : cases) {
        node* result = nullptr;
        STD_approx_args a = args_for(&result, c.surface, 0, c.u1, 0, 1, 2e-3);
        a.interpolate = true;
        a.own_parameters = c.own_parameters;
        ASSERT_EQ(STD_approx_surface(a), 2) << c.name;
        ASSERT_EQ(DS_node_type(result), B_SURFACE_nt) << c.name;
        const NURBS_SURF_s* s = nurbs_of(result);
        EXPECT_EQ(s->u_degree, 3) << c.name;
        EXPECT_EQ(s->v_degree, 3) << c.name;
        if (c.u1 == two_pi) {
            EXPECT_TRUE(s->u_periodic) << c.name;
        }
        // With its own parameters the result need not match the cylinder at equal u and v, so a
        // comparison point by point would mean nothing.
        if (c.own_parameters) continue;
        // These are points where the surface must be met exactly: the bound is 1e-10, far tighter
        // than the fitting tolerance of 2e-3. The middle u counts on a grid line there.
        for (double u : {0.0, c.u1 / 2})
            for (double v : {0.0, 1.0})
                EXPECT_LT(gap(surface_point(result, u, v), surface_point(c.surface, u, v)), 1e-10)
                    << c.name << " at " << u << ", " << v;
    }
}

TEST_F(GeneralApproximation, TheCallersEvaluatorIsUsedAndItsFailuresEndTheRun)
{
    node* cylinder = unit_cylinder();
    node* result = nullptr;
    STD_approx_args a = args_for(&result, cylinder, 0, two_pi, 0, 1, 2e-3);
    evaluations = 0;
    a.evaluator = counting_evaluator;
    ASSERT_EQ(STD_approx_surface(a), 2);
    // 18 grid points and the test points of 8 cells and their edges.
    EXPECT_GT(evaluations, 18 + 8 * 5);

    node* none = nullptr;
    a.result = &none;
    a.evaluator = failing_evaluator;
    // Created after the successful run, so the report found below comes from the run with the
    // failing evaluator.
    report_capture reports;
    EXPECT_EQ(STD_approx_surface(a), 3);
    EXPECT_EQ(none, nullptr);
    EXPECT_TRUE(reported(reports, "Failed to approximate surface at first hurdle"));
}

TEST_F(GeneralApproximation, HermitePointsOfACellFollowItsCornerData)
{
    // A cell of the cylinder over [0, pi/2] x [0, 1]: exact at the corners
    // and along the straight edges; the circular edge misses by less than
    // 1.6e-2 at its middle (a quarter turn is too long at 2e-3).
    struct corner_data {
        vector s, su, sv, suv;
    };
    struct grid_point {
        CNS_net_cell cell;
        corner_data data;
    };
    grid_point p[4]{};
    const double u[4] = {0, pi / 2, 0, pi / 2}, v[4] = {0, 0, 1, 1};
    for (int k = 0; k < 4; ++k) {
        p[k].cell.u = u[k];
        p[k].cell.v = v[k];
        // Each cell points at the data beside it in the same element, so the array must not be
        // copied or moved once these pointers are set.
        p[k].cell.data = &p[k].data;
        p[k].data = {{std::cos(u[k]), std::sin(u[k]), v[k]}, {-std::sin(u[k]), std::cos(u[k]), 0}, {0, 0, 1}, {0, 0, 0}};
    }
    // The corners are numbered with u first: 1 is to the right of 0, 2 is above it and 3 is
    // opposite. Corner 3 is linked from both neighbours, so it can be reached by either way round.
    p[0].cell.right = &p[1].cell;
    p[0].cell.up = &p[2].cell;
    p[2].cell.right = &p[3].cell;
    p[1].cell.up = &p[3].cell;
    EXPECT_LT(gap(cell_hermite_point(&p[0].cell, 0, 0), {1, 0, 0}), 1e-15);
    EXPECT_LT(gap(cell_hermite_point(&p[0].cell, 0, 0.3), {1, 0, 0.3}), 1e-15);
    // The arguments are fractions of the cell, so 0.5 is the angle pi / 4. The cubic gives x = y =
    // 0.5 + pi / 16 = 0.6963 against 0.7071, a miss of about 1.52e-2.
    const double edge_miss = gap(cell_hermite_point(&p[0].cell, 0.5, 0), {std::sqrt(0.5), std::sqrt(0.5), 0});
    EXPECT_GT(edge_miss, 2e-3);
    EXPECT_LT(edge_miss, 1.6e-2);
    const double inside_miss =
        gap(cell_hermite_point(&p[0].cell, 0.5, 0.5), {std::sqrt(0.5), std::sqrt(0.5), 0.5});
    EXPECT_NEAR(inside_miss, edge_miss, 1e-15) << "the cell is a ruled patch";
    EXPECT_LT(gap(cell_hermite_point(&p[0].cell, 1, 1), {0, 1, 1}), 1e-15);
}

TEST_F(GeneralApproximation, CallbacksAreRegisteredByName)
{
    // The records outlive a single test, so entries from an earlier run would spoil the count of
    // four.
    registrations.clear();
    register_approx_callbacks(record_registration);
    ASSERT_EQ(registrations.size(), 4u);
    const char* names[] = {"STD_GENERAL/test_inside", "STD_GENERAL/test_left", "STD_GENERAL/test_bottom",
                           "STD_GENERAL/deparm_cell"};
    const char* descriptions[] = {"Inside test for CNS_approx_surface", "Left test for CNS_approx_surface",
                                  "Bottom test for CNS_approx_surface",
                                  "Deparameterisation function for CNS_approx_surface"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(registrations[i].name, names[i]);
        EXPECT_EQ(registrations[i].description, descriptions[i]);
        EXPECT_NE(registrations[i].callback, nullptr);
    }
}
