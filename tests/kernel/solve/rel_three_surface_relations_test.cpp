// The three-surface solver and its relations: the common point of planes,
// B-surface planes and a rational sphere octant by every method, the
// Jacobians of the three-surface, skew-offset, curve/surface and ruled
// relations against central differences, the apparent meeting of two lines
// and the skew-offset checkers.
#include "kernel/maths/mat.h"
#include "tests/kernel/maths/report_capture.h"
#include "tests/kernel/solve/solve_fixture.h"

#include <cmath>
#include <vector>

namespace {

// The middle control point of a rational quadratic quarter circle has weight cos 45° = sqrt(0.5).
// quarter_cylinder uses it in homogeneous form, so {w, w, w} stands for the corner (1, 1)
// multiplied through by its weight.
const double w = std::sqrt(0.5);

node* as_node(void* p) { return static_cast<node*>(p); }

// The root lies on the plane. Callers pass a unit normal: axis directions as they are, oblique
// ones through MAT_normalise first.
node* plane(vector root, vector normal)
{
    return as_node(GDS_create_plane(root, normal, DS_temporary, null_vector));
}

// A bilinear B-surface through four corners: P(u, v) = (1-u)(1-v) a +
// (1-u)v b + u(1-v) c + uv d over [0, 1]^2.
node* bilinear(vector a, vector b, vector c, vector d)
{
    // The v index runs fastest: a to b is a step in v, a to c a step in u. With a = (-1, 0.4, -1),
    // b = (1, 0.4, -1) and c = (-1, 0.4, 1) this gives x = -1 + 2v and z = -1 + 2u. The parameter
    // estimates in the tests depend on this order.
    const double v[] = {a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z, d.x, d.y, d.z};
    const double k[] = {0, 1};
    // End knots of multiplicity degree + 1 make the surface pass through its corner control
    // points. The other B-geometry builders follow the same rule.
    const int m[] = {2, 2};
    return as_node(GDS_create_b_surface_of_data(1, 1, 2, 2, v, 2, 2, k, k, m, m, false, false, false, false, false, 3,
                                                '+', DS_temporary));
}

// A quarter cylinder of radius 1 about z, u round the arc from x to y, v
// along z from 0 to 1; its normal points outwards.
node* quarter_cylinder()
{
    // Four numbers per vertex, (wx, wy, wz, w), hence the dimension 4 and the flag that is true in
    // this call alone. At u = 0.5 x is (0.25 + 0.5w) / (0.5 + w) = 0.7071, and y is the same, so
    // the point lies on the unit circle.
    std::vector<double> v;
    const double arc[3][3] = {{1, 0, 1}, {w, w, w}, {0, 1, 1}};
    // z is multiplied by the weight p[2], so that dividing by it gives back exactly 0 or 1. The z
    // loop is the inner one because v must run fastest. At u = 0 the u tangent is +y and the v
    // tangent +z, whose cross product +x points outwards; swapping the loops would turn the
    // normal, and with it the side on which an offset lies.
    for (const auto& p : arc)
        for (double z : {0.0, 1.0}) v.insert(v.end(), {p[0], p[1], z * p[2], p[2]});
    const double uk[] = {0, 1}, vk[] = {0, 1};
    const int um[] = {3, 3}, vm[] = {2, 2};
    return as_node(GDS_create_b_surface_of_data(2, 1, 3, 2, v.data(), 2, 2, uk, vk, um, vm, false, false, false,
                                                false, true, 4, '+', DS_temporary));
}

// A bicubic bump over [-1, 1]^2.
node* bicubic()
{
    std::vector<double> v;
    // The inner index i is v, so x follows v and y follows u. The x and y of the control points
    // are evenly spaced, which makes both linear in the parameters: (u, v) = (0.4, 0.6) lies at x
    // = 0.2, y = -0.2. Only z is curved.
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            const double x = -1 + 2.0 * i / 3, y = -1 + 2.0 * j / 3;
            v.insert(v.end(), {x, y, 0.3 * std::sin(1.0 + i) * std::cos(0.5 * j)});
        }
    const double k[] = {0, 1};
    const int m[] = {4, 4};
    return as_node(GDS_create_b_surface_of_data(3, 3, 4, 4, v.data(), 2, 2, k, k, m, m, false, false, false, false,
                                                false, 3, '+', DS_temporary));
}

// The quadratic B-curve (t, 0, t^2 - 0.25) over [0, 1].
node* parabola_curve()
{
    // In Bernstein form z = -0.25((1-t)^2 + 2t(1-t)) + 0.75t^2 = -0.25(1 - t^2) + 0.75t^2 = t^2 -
    // 0.25. The x values 0, 0.5, 1 give x = t.
    const double v[] = {0, 0, -0.25, 0.5, 0, -0.25, 1, 0, 0.75};
    const double k[] = {0, 1};
    const int m[] = {3, 3};
    return as_node(GDS_create_b_curve(3, 2, 3, v, 2, k, m, false, false, false, DS_temporary));
}

// What one call of the solver answers: its return value, its code and one surface point per input
// surface.
struct three_result {
    bool found = false;
    int code = -1;
    svec out[3] = {};
};

three_result three_surfaces(const REL_su_est_s estimates[3])
{
    // The null argument is where the parameter boxes go, so these solves run without limits on u
    // and v.
    three_result r;
    r.found = REL__gen_three_su(&r.out[0], &r.out[1], &r.out[2], &r.code, nullptr, estimates, 0);
    return r;
}

// The residues of a relation at the unknowns, evaluated as values only.
std::vector<double> residues_at(const REL_eval_set& set, REL_gen_header header, const double* x, node** geometry,
                                void* relation_data)
{
    // A workspace of its own keeps the caller's Jacobian intact while residues are taken at
    // shifted points. The header comes in by value for the same reason: the copy carries the held
    // flags and the free count that the caller's first evaluation set, and changes made to it are
    // dropped on return.
    REL_gen_workspace ws;
    REL_init_gen_workspace(&ws);
    double u[REL_max_unknowns];
    // The evaluator takes a writable array of unknowns, so it works on a copy and the caller's x
    // stays as it was.
    std::copy(x, x + header.unknowns, u);
    EXPECT_EQ(set.evals(&ws, &header, u, geometry, relation_data, REL_function), REL_proceed_normally);
    return {ws.residues, ws.residues + header.equations};
}

}  // namespace

TEST_F(Solving, ThreeSurfacesMeetByEveryMethod)
{
    node* octant = as_node(unit_sphere_octant());
    // 0.3^2 + 0.4^2 = 0.25, so the point of the unit sphere over (0.3, 0.4) has z = sqrt(0.75),
    // about 0.866.
    const vector on_sphere{0.3, 0.4, std::sqrt(1 - 0.25)};
    node* x_plane = plane({0.3, 0, 0}, {1, 0, 0});
    node* y_plane = plane({0, 0.4, 0}, {0, 1, 0});
    node* z_plane = plane({0, 0, 0.5}, {0, 0, 1});
    // B-surface planes y = 0.4, z = 0.5 and x = 0.3 over [-1, 1]^2.
    node* b_y = bilinear({-1, 0.4, -1}, {1, 0.4, -1}, {-1, 0.4, 1}, {1, 0.4, 1});
    node* b_z = bilinear({-1, -1, 0.5}, {1, -1, 0.5}, {-1, 1, 0.5}, {1, 1, 0.5});
    node* b_x = bilinear({0.3, -1, -1}, {0.3, 1, -1}, {0.3, -1, 1}, {0.3, 1, 1});
    // The start is off the answers in space and in parameters. The solutions are (u, v) = (0.75,
    // 0.65) on b_y, (0.7, 0.65) on b_z and (0.75, 0.7) on b_x, against estimates of (0.6, 0.7),
    // (0.6, 0.6) and (0.6, 0.6), so the solver has to move to pass.
    const vector near{0.35, 0.35, 0.6};
    // The first two cases list their surfaces in an order other than implicit before parametric,
    // the order in which the relations take their entities in the Jacobian test below. That makes
    // the check of which output belongs to which surface mean something.
    struct method_case {
        const char* name;
        REL_su_est_s estimates[3];
        vector expected;
    } cases[] = {
        {"two planes and a sphere octant (relation 12)",
         {surface_estimate(x_plane, near), surface_estimate(octant, near, 0.5, 0.5), surface_estimate(y_plane, near)},
         on_sphere},
        {"a plane and two B-surface planes (relation 13)",
         {surface_estimate(b_y, near, 0.6, 0.7), surface_estimate(x_plane, near),
          surface_estimate(b_z, near, 0.6, 0.6)},
         {0.3, 0.4, 0.5}},
        {"three B-surface planes (relation 14)",
         {surface_estimate(b_x, near, 0.6, 0.6), surface_estimate(b_y, near, 0.6, 0.7),
          surface_estimate(b_z, near, 0.6, 0.6)},
         {0.3, 0.4, 0.5}},
        {"three planes (method 0)",
         {surface_estimate(x_plane, near), surface_estimate(y_plane, near), surface_estimate(z_plane, near)},
         {0.3, 0.4, 0.5}},
    };
    for (const method_case& c : cases) {
        SCOPED_TRACE(c.name);
        const three_result r = three_surfaces(c.estimates);
        EXPECT_TRUE(r.found);
        EXPECT_EQ(r.code, REL_three_su_converged_normally);
        for (int i = 0; i < 3; ++i) {
            // Output i belongs to the caller's surface i whatever order the
            // chooser used.
            EXPECT_EQ(r.out[i].surface, c.estimates[i].surface) << i;
            EXPECT_LT(gap(r.out[i].pvec, c.expected), 1e-6) << i;
            // A plane must leave u at NULL_DOUBLE, while a B-surface, the octant included, must
            // return real parameters.
            const bool parametric = DS_node_type(c.estimates[i].surface) == B_SURFACE_nt;
            EXPECT_EQ(r.out[i].u != NULL_DOUBLE, parametric) << i;
            if (parametric) {
                // Evaluating the surface afresh at the returned (u, v) catches parameters that do
                // not belong to the returned point, which comparing the point alone would miss.
                svec again{};
                ASSERT_EQ(QSU_svec_at_parms(&again, nullptr, 0, 0, r.out[i].u, r.out[i].v, r.out[i].surface, false,
                                            false),
                          0);
                EXPECT_LT(gap(again.pvec, c.expected), 1e-6) << i << ": the parameters reach the point";
            }
        }
    }
}

TEST_F(Solving, ParameterBoxesBoundTheParametricSurfacesOfThreeSurfaces)
{
    // Planes x = 0.3 and y = 0.4 and a B-surface plane z = 0.5 whose u runs
    // along y and v along x: the meeting point has (u, v) = (0.7, 0.65).
    node* b_z = bilinear({-1, -1, 0.5}, {1, -1, 0.5}, {-1, 1, 0.5}, {1, 1, 0.5});
    const vector near{0.35, 0.35, 0.6};
    const REL_su_est_s estimates[3] = {surface_estimate(plane({0.3, 0, 0}, {1, 0, 0}), near),
                                       surface_estimate(plane({0, 0.4, 0}, {0, 1, 0}), near),
                                       surface_estimate(b_z, near, 0.4, 0.6)};
    // On b_z y = -1 + 2u, so y = 0.4 needs u = 0.7. The estimate u = 0.4 is inside both boxes; in
    // the second case the solve therefore starts from a legal point and is stopped at u = 0.5,
    // where y is only 0, on its way to the answer.
    struct box_case {
        const char* name;
        // Goes into entry 4 of the boxes: surface i has its u box at 2i and its v box at 2i + 1,
        // and the B-surface is surface 2.
        interval u_box;
        int code;
    } cases[] = {
        {"a box holding the solution", {0.0, 1.0}, REL_three_su_converged_normally},
        {"a box the solution lies beyond is a boundary the solve hits", {0.0, 0.5}, REL_three_su_hit_boundary},
    };
    for (const box_case& c : cases) {
        SCOPED_TRACE(c.name);
        // One box pair per surface in the caller's order; only the
        // parametric surface's is read.
        const interval boxes[6] = {null_interval, null_interval, null_interval,
                                   null_interval, c.u_box,       {0.0, 1.0}};
        svec out[3] = {};
        int code = -1;
        REL__gen_three_su(&out[0], &out[1], &out[2], &code, boxes, estimates, 0);
        EXPECT_EQ(code, c.code);
    }
}

// Calls the solver with the method number given outright, past the step that would choose one to
// suit the surfaces.
TEST_F(Solving, AnUnknownThreeSurfaceMethodAnswersNoWithoutASolve)
{
    report_capture reports;
    node* b_y = bilinear({-1, 0.4, -1}, {1, 0.4, -1}, {-1, 0.4, 1}, {1, 0.4, 1});
    const REL_su_est_s estimates[3] = {surface_estimate(plane({0.3, 0, 0}, {1, 0, 0}), {0, 0, 0}),
                                       surface_estimate(plane({0, 0, 0.5}, {0, 0, 1}), {0, 0, 0}),
                                       surface_estimate(b_y, {0, 0, 0}, 0.5, 0.5)};
    const int identity[3] = {0, 1, 2};
    for (int method : {8, int(no_method), -1}) {
        SCOPED_TRACE(method);
        // The capture collects over the whole loop, so it is emptied before each method for the
        // count of exactly one report to hold.
        reports.clear();
        // Zeroed, so that a surface pointer still null afterwards shows the refusal came before
        // the outputs were written.
        svec out[3] = {};
        int code = -1;
        EXPECT_FALSE(
            REL__three_su_by_method(&out[0], &out[1], &out[2], &code, nullptr, estimates, 0, method, identity));
        EXPECT_EQ(code, REL_three_su_fail);
        ASSERT_EQ(reports.all().size(), 1u);
        EXPECT_EQ(reports.all()[0].format, "unknown method $d");
        EXPECT_EQ(reports.all()[0].file, "REL_GEN_THREE_SU");
        EXPECT_EQ(out[2].surface, nullptr) << "no output is touched";
    }
}

// Each block lists the entities in the order its relation wants and then the unknowns: two per
// parametric surface and one for a curve parameter. The derivatives are compared at arbitrary
// parameters; the entities need not meet there, since a Jacobian must be right away from the
// solution too.
TEST_F(Solving, RelationJacobiansMatchCentralDifferences)
{
    node* sphere = as_node(GDS_create_sphere({0.2, 0.1, 1.5}, 1.3, '+', DS_temporary, null_vector, null_vector));
    node* tilted = plane({0.1, 0.2, 0.3}, MAT_normalise({0.3, -0.2, 1}));
    node* bump = bicubic();
    node* octant = as_node(unit_sphere_octant());
    node* cylinder = quarter_cylinder();
    node* curve = parabola_curve();
    // Serves as entity 0 of the skew-offset relations, which must be a plane. Its tilt gives the
    // normal y and z components, so terms that vanish for an axis plane are compared as well.
    node* skew = plane({0.2, 0, 0}, MAT_normalise({1, 0.1, 0.05}));
    GDS_view view{true, MAT_normalise({0.2, 0.3, 1})};
    // Built over bump itself, the node that is also entity 2 of relation 15. The two share one
    // pair of parameters, which is why that relation has two unknowns although it has three
    // entities.
    node* silhouette = as_node(GDS_create_silh_surf(bump, view, '+', DS_temporary));

    {
        SCOPED_TRACE("12: two implicit surfaces and a parametric one");
        node* g[3] = {sphere, tilted, bump};
        const double x[] = {0.4, 0.6};
        expect_exact_jacobian(REL_rel_impl_impl_parm, g, nullptr, x);
    }
    {
        SCOPED_TRACE("13: an implicit surface and two parametric ones");
        node* g[3] = {sphere, bump, octant};
        const double x[] = {0.4, 0.6, 0.3, 0.55};
        expect_exact_jacobian(REL_rel_impl_parm_parm, g, nullptr, x);
    }
    {
        SCOPED_TRACE("14: three parametric surfaces");
        node* g[3] = {bump, octant, cylinder};
        const double x[] = {0.4, 0.6, 0.3, 0.55, 0.45, 0.25};
        expect_exact_jacobian(REL_rel_parm_parm_parm, g, nullptr, x);
    }
    {
        SCOPED_TRACE("15: an implicit surface, a silhouette and its surface");
        node* g[3] = {sphere, silhouette, bump};
        const double x[] = {0.4, 0.6};
        expect_exact_jacobian(REL_rel_impl_silh_parm, g, nullptr, x);
    }
    {
        SCOPED_TRACE("23: two implicit surfaces and a skew offset");
        node* g[3] = {skew, sphere, cylinder};
        double offset[] = {0.1};
        const double x[] = {0.4, 0.6};
        expect_exact_jacobian(REL_rel_impl_impl_skoff, g, offset, x);
    }
    {
        SCOPED_TRACE("22: an implicit surface and two skew offsets");
        node* g[3] = {skew, cylinder, octant};
        // One signed distance for each of the two offset surfaces; the differing signs cover
        // offsets to either side.
        double offsets[] = {0.1, -0.05};
        const double x[] = {0.4, 0.6, 0.3, 0.55};
        expect_exact_jacobian(REL_rel_impl_skoff_skoff, g, offsets, x);
    }
    {
        SCOPED_TRACE("4: a curve and a surface");
        node* g[3] = {curve, bump, nullptr};
        const double x[] = {0.35, 0.4, 0.6};
        expect_exact_jacobian(REL_rel_cu_su_ortho, g, nullptr, x);
    }
    {
        // The ruled surface's second derivative along the curve leaves out
        // the change of the distance's second derivatives, which is exact
        // on a line along a cylinder's axis.
        SCOPED_TRACE("26: a curve and a ruled surface");
        node* axis_cylinder =
            as_node(GDS_create_cylinder({0.1, 0.2, 0}, MAT_normalise({1, 0.2, 0.1}), 0.8, '+', DS_temporary, null_vector));
        // The line must keep the direction of the cylinder's axis. Its distance from the axis is
        // then constant, the omitted term is zero, and the analytic Jacobian can agree with the
        // differences. Turning either one brings that term back.
        node* line = as_node(GDS_create_line({-0.5, 0.3, 0.2}, MAT_normalise({1, 0.2, 0.1}), DS_temporary));
        node* g[3] = {curve, line, axis_cylinder};
        const double x[] = {0.35, 0.4, 0.3};
        expect_exact_jacobian(REL_rel_cu_su_ruled, g, nullptr, x);
    }
}

// The lines are (t, 0, 0) and (0, s, 1) and do not meet in space. Seen along z they cross at t = s
// = 0. From the eye (1, 1, 2) the second line, at height 1, is midway between the eye and the
// plane z = 0, so (t + 1) / 2 = 0 and s = (0 + 1) / 2, giving t = -1 and s = 0.5.
TEST_F(Solving, TwoLinesMeetWhenSeenAlongAViewOrFromAnEye)
{
    node* first = as_node(GDS_create_line({0, 0, 0}, {1, 0, 0}, DS_temporary));
    node* second = as_node(GDS_create_line({0, 0, 1}, {0, 1, 0}, DS_temporary));
    node* geometry[REL_max_entities] = {first, second, nullptr};
    struct view_case {
        const char* name;
        REL_cu_cu_view_data view;
        double t;
        double s;
    } cases[] = {
        {"along (0, 0, 1)", {true, {0, 0, 1}}, 0.0, 0.0},
        {"from the eye (1, 1, 2)", {false, {1, 1, 2}}, -1.0, 0.5},
    };
    for (view_case& c : cases) {
        SCOPED_TRACE(c.name);
        REL_eval_set set{};
        REL_gen_header header{};
        ASSERT_TRUE(REL_gen_setup_external(&set, &header, REL_rel_cu_cu_view));
        // This relation comes with no checker, which decides how the driver's answer is to be read
        // below.
        EXPECT_EQ(set.check, nullptr);
        REL_gen_workspace ws;
        REL_init_gen_workspace(&ws);
        // Away from the solutions of both cases, so convergence is not a matter of starting there.
        const double starts[REL_max_unknowns] = {0.3, 0.8};
        REL_cu_parm_data parms;
        REL_init_cu_parm_data(&parms, starts, nullptr, 0, 2, geometry, false, true);
        double unknowns[REL_max_unknowns] = {};
        int code = -1;
        // Without a checker the driver answers no; the code says how it went.
        EXPECT_FALSE(REL_general(nullptr, nullptr, &code, unknowns, &ws, &header, starts, geometry, &parms, &c.view,
                                 &set, 0, REL_iteration_cap, false));
        EXPECT_EQ(code, REL_gen_converged_normally);
        EXPECT_NEAR(unknowns[0], c.t, 1e-9);
        EXPECT_NEAR(unknowns[1], c.s, 1e-9);
    }
}

namespace {

// A solve of the skew-offset relation 23 on (plane x = 0.2, plane z = 0.5,
// third surface offset by 0.1).
struct skew_offset_solve {
    // The constructor runs the whole solve. Its workspace, geometry, offset and unknowns stay in
    // the object, so that a test can read them or hand them to a checker afterwards.
    REL_eval_set set{};
    REL_gen_header header{};
    REL_gen_workspace ws{};
    REL_su_parm_data parms{};
    node* geometry[REL_max_entities] = {};
    double offset[1] = {0.1};
    double unknowns[REL_max_unknowns] = {};
    svec out[3] = {};
    int code = -1;
    bool answer = false;

    skew_offset_solve(node* first, node* third)
    {
        // Order matters: entity 0 is the plane whose normal defines the skew direction, entity 1
        // the second implicit surface, entity 2 the surface that is offset.
        geometry[0] = first;
        geometry[1] = plane({0, 0, 0.5}, {0, 0, 1});
        geometry[2] = third;
        REL_gen_setup_external(&set, &header, REL_rel_impl_impl_skoff);
        REL_init_gen_workspace(&ws);
        const double starts[REL_max_unknowns] = {0.4, 0.4};
        // Only entity 2 has parameters, so the parameter data starts at &geometry[2] and covers
        // its u and v.
        REL_init_su_parm_data(&parms, starts, nullptr, 0, 2, &geometry[2], false, false, true);
        answer = REL_general(nullptr, out, &code, unknowns, &ws, &header, starts, geometry, &parms, offset, &set, 0,
                             REL_iteration_cap, false);
    }
};

}  // namespace

TEST_F(Solving, SkewOffsetOfAQuarterCylinderMeetsTwoPlanes)
{
    skew_offset_solve solve(plane({0.2, 0, 0}, {1, 0, 0}), quarter_cylinder());
    EXPECT_TRUE(solve.answer);
    EXPECT_EQ(solve.code, REL_gen_converged_normally);
    // On the unit cylinder x = 0.2 gives y = sqrt(0.96), about 0.9798, with normal (0.2, 0.9798,
    // 0). Taking out the part along the plane normal (1, 0, 0) leaves the direction (0, 1, 0), so
    // the offset point is (0.2, 1.0798, 0.5) and stays in the plane x = 0.2. An offset along the
    // full normal would have moved x to 0.22.
    const double y = std::sqrt(1 - 0.04);
    EXPECT_LT(gap(solve.ws.previous_points[2], {0.2, y + 0.1, 0.5}), 1e-6) << "the offset point";
    EXPECT_LT(gap(solve.out[2].pvec, {0.2, y, 0.5}), 1e-6) << "the surface point under it";
    EXPECT_LT(gap(solve.out[0].pvec, {0.2, y + 0.1, 0.5}), 1e-6);
    // The implicit entities' foot points lie at minus the distance along
    // the unit gradient: on the planes.
    EXPECT_NEAR(solve.ws.slots[0][0].x, 0.2, 1e-9);
    EXPECT_NEAR(solve.ws.slots[1][0].z, 0.5, 1e-9);
}

TEST_F(Solving, SkewOffsetsFailWithoutASkewDirection)
{
    report_capture reports;
    node* cylinder = quarter_cylinder();
    // This surface lies in x = 1, so its normal is parallel to that of the plane x = 0.2. Nothing
    // is left once the part along the plane normal is removed, and there is no direction to offset
    // in.
    node* x_one = bilinear({1, -1, -1}, {1, 1, -1}, {1, -1, 1}, {1, 1, 1});
    node* not_a_plane = as_node(GDS_create_sphere({0, 0, 0}, 5, '+', DS_temporary, null_vector, null_vector));
    node* z_plane = plane({0, 0, 0.5}, {0, 0, 1});
    struct fail_case {
        const char* name;
        REL_evals_fn evals;
        node* geometry[3];
    } cases[] = {
        {"23: a surface whose normal is the skew direction", REL_impl_impl_skoff_evals,
         {plane({0.2, 0, 0}, {1, 0, 0}), z_plane, x_one}},
        {"23: entity 0 not a plane", REL_impl_impl_skoff_evals, {not_a_plane, z_plane, cylinder}},
        {"22: entity 0 not a plane", REL_impl_skoff_skoff_evals, {not_a_plane, cylinder, cylinder}},
    };
    for (fail_case& c : cases) {
        SCOPED_TRACE(c.name);
        reports.clear();
        REL_gen_header header{};
        // The evaluators are called directly, so the header is set up by hand. Size 4 suits both:
        // relation 22 uses four unknowns, relation 23 the first two. The offsets array is sized
        // for the larger relation in the same way.
        REL_init_gen_header(&header, 4, 3, 4, NULL_DOUBLE);
        REL_gen_workspace ws;
        REL_init_gen_workspace(&ws);
        double offsets[2] = {0.1, 0.1};
        double x[4] = {0.5, 0.5, 0.5, 0.5};
        EXPECT_EQ(c.evals(&ws, &header, x, c.geometry, offsets, REL_first), REL_fail);
        ASSERT_FALSE(reports.all().empty());
        // The last report is the one compared, and it is the same for all three cases although the
        // causes differ.
        EXPECT_EQ(reports.all().back().format, "Failure in QSU_svec_at_parms");
        EXPECT_EQ(reports.all().back().file, "REL_GEN_THREE_SU_EXT");
    }
}

TEST_F(Solving, BlendBoundariesWithoutABlendedEdgeFailTheirThreeSurfaceRelations)
{
    // A blend boundary whose blend is missing, or is no blended edge, has no
    // supports to measure from: its member fails as the function would.
    report_capture reports;
    node* x_one = bilinear({1, -1, -1}, {1, 1, -1}, {1, -1, 1}, {1, 1, 1});
    node* z_plane = plane({0, 0, 0.5}, {0, 0, 1});
    // Two ways to lack supports: orphan has no underlying node at all, while on_a_plane has one
    // that is a plane.
    node* orphan = as_node(GDS_create_blend_bound(nullptr, 0, '+', DS_temporary));
    node* on_a_plane = as_node(GDS_create_blend_bound(z_plane, 0, '+', DS_temporary));
    struct orphan_case {
        const char* name;
        REL_evals_fn evals;
        // Also passed as the second size of the header: 2 with one B-surface, 4 with two, matching
        // a (u, v) pair for each.
        int equations;
        node* geometry[3];
    } cases[] = {
        {"two boundaries, no blend", REL_bb_bb_parm_evals, 2, {orphan, orphan, x_one}},
        {"plane and a boundary on a plane", REL_impl_bb_parm_evals, 2, {z_plane, on_a_plane, x_one}},
        {"boundary, no blend, two B-surfaces", REL_bb_parm_parm_evals, 4, {orphan, x_one, x_one}},
    };
    for (orphan_case& c : cases) {
        SCOPED_TRACE(c.name);
        reports.clear();
        REL_gen_header header{};
        REL_init_gen_header(&header, c.equations, 3, c.equations, NULL_DOUBLE);
        REL_gen_workspace ws;
        REL_init_gen_workspace(&ws);
        double x[4] = {0.5, 0.5, 0.5, 0.5};
        EXPECT_EQ(c.evals(&ws, &header, x, c.geometry, nullptr, REL_first), REL_fail);
        ASSERT_FALSE(reports.all().empty());
        EXPECT_EQ(reports.all().back().format, "QSU failure");
    }

    // The boundary function itself, whoever calls it, fails (4) with its
    // outputs null.
    const vector p{1, 0, 0};
    // x_one at (0.5, 0.5) is the mean of its four corners, (1, 0, 0), which is p. Point and
    // parameters agree, so the failure can only come from the boundary.
    const double uv[2] = {0.5, 0.5};
    for (node* bound : {orphan, on_a_plane}) {
        // The value and the gradient start out non-null, so the checks below prove that the
        // function itself nulls them.
        double value = 0.0;
        vector gradient{1, 1, 1};
        double second[9] = {};
        EXPECT_EQ(REL__calc_bb_derivs(&value, &gradient, second, bound, x_one, &p, uv, 3), 4);
        EXPECT_EQ(value, NULL_DOUBLE);
        EXPECT_TRUE(vector_is_null(gradient));
    }
}

TEST_F(Solving, SkewOffsetCheckersFillTheSurfacePointWhateverTheResult)
{
    // A real converged solve supplies the workspace and unknowns. The checkers are then called by
    // hand with other result codes, which exercises them without having to provoke those outcomes
    // in the driver.
    skew_offset_solve solve(plane({0.2, 0, 0}, {1, 0, 0}), quarter_cylinder());
    ASSERT_TRUE(solve.answer);
    const double y = std::sqrt(1 - 0.04);
    // Set up after the solve, so that only what the checkers report is counted.
    report_capture reports;

    // After a boundary hit the caller still reads the surface point.
    for (int result : {REL_gen_hit_boundary, REL_gen_slow_convergence}) {
        svec out[3] = {};
        int code = result;
        EXPECT_TRUE(REL_impl_impl_skoff_check(nullptr, out, &code, solve.unknowns, &solve.ws, solve.geometry,
                                              solve.offset, 0));
        // Neither result is turned into a success or a failure: the checker fills in the point,
        // answers yes and leaves the code alone.
        EXPECT_EQ(code, result);
        EXPECT_LT(gap(out[2].pvec, {0.2, y, 0.5}), 1e-6);
        // Exact equality is meant: the parameter is handed through, not computed again.
        EXPECT_EQ(out[2].u, solve.unknowns[0]);
    }
    EXPECT_TRUE(reports.all().empty());

    // Parameters that do not evaluate: the result becomes a failure and the
    // answer is no, though the points in the workspace agree.
    double lost[REL_max_unknowns] = {NULL_DOUBLE, NULL_DOUBLE};
    svec out[3] = {};
    int code = REL_gen_converged_normally;
    EXPECT_FALSE(REL_impl_impl_skoff_check(nullptr, out, &code, lost, &solve.ws, solve.geometry, solve.offset, 0));
    EXPECT_EQ(code, REL_gen_fail);
    ASSERT_FALSE(reports.all().empty());
    EXPECT_EQ(reports.all().back().format, "QSU failed to verify REL success");

    // The same for type 22, on the first surface and on the second.
    REL_gen_workspace ws = solve.ws;
    node* geometry[3] = {solve.geometry[0], solve.geometry[2], solve.geometry[2]};
    // Both offset surfaces are the same cylinder at the same parameters, so the offset points of
    // entities 1 and 2 must coincide. Entity 0 then gets (1, 0, 0), the normal of the plane x =
    // 0.2, in its slot after the point, with derivative order 1 to match.
    ws.previous_points[1] = ws.previous_points[2];
    ws.derivative_order[0] = 1;
    ws.slots[0][1] = {1, 0, 0};
    double both[REL_max_unknowns] = {solve.unknowns[0], solve.unknowns[1], solve.unknowns[0], solve.unknowns[1]};
    for (int result : {REL_gen_converged_normally, REL_gen_hit_boundary}) {
        svec pair[3] = {};
        code = result;
        EXPECT_TRUE(REL_impl_skoff_skoff_check(nullptr, pair, &code, both, &ws, geometry, solve.offset, 0));
        EXPECT_LT(gap(pair[1].pvec, {0.2, y, 0.5}), 1e-6);
        EXPECT_LT(gap(pair[2].pvec, {0.2, y, 0.5}), 1e-6);
    }
    // Index 0 is u on the first offset surface and index 2 is u on the second. Spoiling one at a
    // time shows that either surface alone is enough to turn the result into a failure.
    for (int k : {0, 2}) {
        double bad[REL_max_unknowns] = {both[0], both[1], both[2], both[3]};
        bad[k] = NULL_DOUBLE;
        svec pair[3] = {};
        code = REL_gen_converged_normally;
        EXPECT_FALSE(REL_impl_skoff_skoff_check(nullptr, pair, &code, bad, &ws, geometry, solve.offset, 0)) << k;
        EXPECT_EQ(code, REL_gen_fail) << k;
    }
}

// Where the curve's derivative is zero, the column of its parameter says nothing about how to
// move, so the evaluator holds that unknown and the system keeps only u and v.
TEST_F(Solving, AStationaryCurvePointHoldsItsParameterInEveryRow)
{
    // A cubic whose first two control points coincide: C'(0) = 0.
    const double cv[] = {0, 0, 0.5, 0, 0, 0.5, 1, 0, 1, 2, 0, 0};
    const double k[] = {0, 1};
    const int m[] = {4, 4};
    node* curve = as_node(GDS_create_b_curve(3, 3, 4, cv, 2, k, m, false, false, false, DS_temporary));
    node* g[3] = {curve, bicubic(), nullptr};
    REL_eval_set set{};
    REL_gen_header header{};
    ASSERT_TRUE(REL_gen_setup_external(&set, &header, REL_rel_cu_su_ortho));
    REL_gen_workspace ws;
    REL_init_gen_workspace(&ws);
    // t = 0 is the stationary point itself: C'(0) = 3(P1 - P0) = 0.
    double x[3] = {0.0, 0.4, 0.6};
    // Has to run before the differences: this call marks the held unknown in the header and fills
    // the Jacobian that they are compared with.
    ASSERT_EQ(set.evals(&ws, &header, x, g, nullptr, REL_first), REL_proceed_normally);
    EXPECT_EQ(header.free_unknowns, 2);
    EXPECT_TRUE(header.held[0]);
    // Three rows over the two free columns (u, v), as the solver reads them.
    const double h = 1e-6;
    // Starts at 1 because unknown 0 is held and has no column. The Jacobian is stored by rows with
    // a stride of 2, the free count, so unknown j sits in column j - 1: row 2 for v (j = 2) is
    // entry 5. A stride of 3 would read the wrong entries.
    for (int j = 1; j < 3; ++j) {
        double a[3] = {x[0], x[1], x[2]}, b[3] = {x[0], x[1], x[2]};
        a[j] += h;
        b[j] -= h;
        const std::vector<double> ra = residues_at(set, header, a, g, nullptr);
        const std::vector<double> rb = residues_at(set, header, b, g, nullptr);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR((ra[i] - rb[i]) / (2 * h), ws.jacobian[i * 2 + j - 1], 1e-6) << "row " << i << " column " << j;
    }
}
