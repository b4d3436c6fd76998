// The surface relations: orthogonal feet on rational B-surfaces (a plane
// patch, a quarter cylinder and a sphere cap with its pole), coincidence,
// the boundary wrapper and the derived skew-offset surface at a fold.
#include "tests/kernel/maths/report_capture.h"
#include "kernel/model/eul.h"
#include "tests/kernel/solve/solve_fixture.h"

#include <cmath>

namespace {

// The cosine of 45 degrees, the weight the middle pole of a quadratic needs to draw an exact
// quarter circle.
const double w = std::sqrt(0.5);

// A rational bilinear plane patch z = 1 over [0, 2] x [0, 1], with uneven
// weights that change its parameterisation but not its shape.
B_SURFACE_s* plane_patch()
{
    // Each pole is stored as (x w, y w, z w, w) with v running fastest. (4, 0, 2, 2) is the point
    // (2, 0, 1) with weight 2, so u runs along x and v along y.
    const double v[] = {0, 0, 1, 1,  0, 2, 2, 2,  4, 0, 2, 2,  2, 1, 1, 1};
    const double k[] = {0, 1};
    const int m[] = {2, 2};
    // The rational flag and the dimension 4 go together, as the weight is the fourth number of a
    // pole; the polynomial patches further down pass false and 3.
    return GDS_create_b_surface_of_data(1, 1, 2, 2, v, 2, 2, k, k, m, m, false, false, false, false, true, 4, '+',
                                        DS_temporary);
}

// A quarter cylinder of radius 2 about z: rational quadratic in u, linear in v.
B_SURFACE_s* quarter_cylinder()
{
    std::vector<double> v;
    const double arc[3][3] = {{2, 0, 1}, {2 * w, 2 * w, w}, {0, 2, 1}};
    // The arc's x and y already carry the weight, so only z is multiplied by it here. The middle
    // entry (2w, 2w, w) is the corner point (2, 2).
    for (const auto& p : arc)
        for (double z : {0.0, 3.0}) v.insert(v.end(), {p[0], p[1], z * p[2], p[2]});
    const double uk[] = {0, 1}, vk[] = {0, 1};
    // End multiplicities are the degree plus one, 3 for the quadratic and 2 for the linear
    // direction, so the patch starts and ends on its outer poles.
    const int um[] = {3, 3}, vm[] = {2, 2};
    return GDS_create_b_surface_of_data(2, 1, 3, 2, v.data(), 2, 2, uk, vk, um, vm, false, false, false, false, true,
                                        4, '+', DS_temporary);
}

// Parameter data of a surface over [0, 1]^2 as the surface set-up makes
// it for a bounded, unconfined B-surface.
REL_su_parm_data surface_parms(const double* start, double scale, bool linear = false)
{
    REL_su_parm_data p = plain_parms(2, start);
    for (int i = 0; i < 2; ++i) {
        REL_parm_entry& e = p.parm[i];
        e.scale = scale;
        e.range = {0.0, 1.0};
        e.period = 1.0;
        e.boundary_given = true;
        // The boundary reaches four range lengths past either end, so iterates may pass the edge
        // of [0, 1] without ending the solve. A test that wants the solve to stop at the edge has
        // to narrow it.
        e.boundary = {-4.0, 5.0};
        e.step_limited = true;
        e.step_limit = 5.0;
        e.freeze_on_huge_step = linear;
    }
    return p;
}

struct foot_result {
    // The defaults of -1 are there so that an output the solver failed to set does not pass for a
    // real answer.
    bool answer = false;
    int code = -1;
    svec s{};
    int free_unknowns = -1;
};

foot_result relax_onto(node* surface, vector target, const double* start, double scale, int relation = REL_rel_su_ortho)
{
    foot_result out;
    REL_eval_set set{};
    REL_gen_header header{};
    // The set-up fills both the evaluator set and the header for the relation, so it has to come
    // before REL_general, which is given both.
    REL_gen_setup_external(&set, &header, relation);
    REL_gen_workspace ws;
    REL_init_gen_workspace(&ws);
    REL_su_parm_data parms = surface_parms(start, scale);
    // The start is passed twice, in the estimate and as the solver's own argument, and the two
    // have to name the same parameters.
    REL_su_est_s estimate{surface, target, null_vector, {start[0], start[1]}, null_vector, false, nullptr, nullptr};
    node* geometry[REL_max_entities] = {surface};
    double unknowns[2];
    // The kind of convergence follows the relation: coincidence asks the point to reach the
    // target, while an orthogonal foot may stay a long way from it.
    out.answer = REL_general(nullptr, &out.s, &out.code, unknowns, &ws, &header, start, geometry, &parms, &estimate,
                             &set, relation == REL_rel_su_coi ? REL_coincidence : REL_orthogonal, REL_iteration_cap,
                             false);
    out.free_unknowns = header.free_unknowns;
    return out;
}

}  // namespace

TEST_F(Solving, OrthogonalFeetOnRationalBSurfacesMatchTheClosedForms)
{
    struct foot_case {
        const char* name;
        B_SURFACE_s* (*make)();
        vector target;
        vector foot;
        // The scale is roughly the model length of a unit of parameter: 2 for the plane's long
        // side, 3 for the cylinder's height and near its arc of pi, 1.6 for the cap's arc of pi /
        // 2.
        double start[2];
        double scale;
    } cases[] = {
        {"plane patch", plane_patch, {1.3, 0.4, 3.0}, {1.3, 0.4, 1.0}, {0.5, 0.5}, 2.0},
        {"plane patch from below", plane_patch, {0.2, 0.9, -5.0}, {0.2, 0.9, 1.0}, {0.2, 0.7}, 2.0},
        {"quarter cylinder outside", quarter_cylinder, {3.0, 1.0, 1.2}, {6.0 / std::sqrt(10.0), 2.0 / std::sqrt(10.0), 1.2},
         {0.5, 0.5}, 3.0},
        {"quarter cylinder inside", quarter_cylinder, {0.5, 0.6, 2.5}, {2 * 0.5 / std::hypot(0.5, 0.6), 2 * 0.6 / std::hypot(0.5, 0.6), 2.5},
         {0.2, 0.2}, 3.0},
        {"sphere cap", unit_sphere_octant, {1.0, 2.0, 1.5},
         {1.0 / std::sqrt(7.25), 2.0 / std::sqrt(7.25), 1.5 / std::sqrt(7.25)},
         {0.5, 0.5}, 1.6},
    };
    for (const auto& c : cases) {
        node* surface = reinterpret_cast<node*>(c.make());
        const foot_result r = relax_onto(surface, c.target, c.start, c.scale);
        EXPECT_TRUE(r.answer) << c.name;
        EXPECT_EQ(r.code, REL_gen_converged_normally) << c.name;
        EXPECT_LE(gap(r.s.pvec, c.foot), RES_linear()) << c.name;
        svec check{};
        // The surface is evaluated afresh at the returned u and v, since a solver could return a
        // right point with parameters that belong to another one. A result of 0 means the
        // evaluation worked.
        ASSERT_EQ(QSU_svec_at_parms(&check, nullptr, 0, 0, r.s.u, r.s.v, surface, false, false), 0) << c.name;
        EXPECT_LE(gap(check.pvec, c.foot), RES_linear()) << c.name << ": the parameters reach the foot";
    }
}

TEST_F(Solving, AtThePoleTheCollapsedDirectionIsHeld)
{
    node* cap = reinterpret_cast<node*>(unit_sphere_octant());
    REL_gen_header header{};
    REL_eval_set set{};
    REL_gen_setup_external(&set, &header, REL_rel_su_ortho);
    REL_gen_workspace ws;
    REL_init_gen_workspace(&ws);
    REL_su_est_s estimate{cap, {0.0, 0.0, 2.0}, null_vector, {0.3, 1.0}, null_vector, false, nullptr, nullptr};
    node* geometry[REL_max_entities] = {cap};
    // The edge v = 1 is the pole, where all u give the same point. The u tangent is zero there,
    // and its column would make the system singular.
    double at_pole[] = {0.3, 1.0};
    ASSERT_EQ(REL_su_ortho_evals(&ws, &header, at_pole, geometry, &estimate, REL_first), REL_proceed_normally);
    // The evaluator itself marks u as held and lowers the count in the header from 2 to 1, so the
    // header is changed by evaluation and not just by set-up.
    EXPECT_EQ(header.free_unknowns, 1);
    EXPECT_TRUE(header.held[0]);
    EXPECT_FALSE(header.held[1]);

    // The solve starts off the pole and has to run into it, so the Jacobian becomes singular on
    // the way. Only the point is compared, because u has no meaning at the pole.
    const double start[] = {0.3, 0.9};
    const foot_result r = relax_onto(cap, {0.0, 0.0, 2.0}, start, 1.6);
    EXPECT_TRUE(r.answer);
    EXPECT_LE(gap(r.s.pvec, {0.0, 0.0, 1.0}), RES_linear());
}

TEST_F(Solving, ATargetOnTheSurfaceGivesZeroResiduesForCoincidenceAndProjection)
{
    node* cylinder = reinterpret_cast<node*>(quarter_cylinder());
    svec on{};
    ASSERT_EQ(QSU_svec_at_parms(&on, nullptr, 0, 0, 0.375, 0.625, cylinder, false, false), 0);
    // Starting at the very parameters the target was made from, the first evaluation already meets
    // the tolerance. The exact comparison of u below holds only because nothing is subtracted from
    // it.
    const double start[] = {0.375, 0.625};
    for (int relation : {REL_rel_su_coi, REL_rel_su_ortho}) {
        const foot_result r = relax_onto(cylinder, on.pvec, start, 3.0, relation);
        EXPECT_TRUE(r.answer) << relation;
        EXPECT_EQ(r.s.u, 0.375) << relation << ": no step was taken";
    }
    // From a distant start real steps are needed, so the parameters are compared with a tolerance
    // instead.
    const double away[] = {0.1, 0.1};
    const foot_result r = relax_onto(cylinder, on.pvec, away, 3.0, REL_rel_su_coi);
    EXPECT_TRUE(r.answer);
    EXPECT_NEAR(r.s.u, 0.375, 1e-9);
    EXPECT_NEAR(r.s.v, 0.625, 1e-9);
}

TEST_F(Solving, AFootBeyondTheBoundaryIsFoundAgainOnIt)
{
    node* plane = reinterpret_cast<node*>(plane_patch());
    REL_eval_set set{};
    REL_gen_header header{};
    REL_gen_setup_external(&set, &header, REL_rel_su_ortho);
    REL_gen_workspace ws;
    REL_init_gen_workspace(&ws);
    const double start[] = {0.5, 0.5};
    REL_su_parm_data parms = surface_parms(start, 2.0);
    // The boundary is narrowed to the patch itself. The free foot would be (3, 0.25, 1), which
    // needs u past 1, so the solve has to stop at the edge.
    parms.parm[0].boundary = {0.0, 1.0};
    parms.parm[1].boundary = {0.0, 1.0};
    const vector target{3.0, 0.25, 2.0};  // beyond the edge x = 2
    REL_su_est_s estimate{plane, target, null_vector, {0.5, 0.5}, null_vector, false, nullptr, nullptr};
    node* geometry[REL_max_entities] = {plane};
    double unknowns[2];
    svec s{};
    int code = -1;
    REL_general(nullptr, &s, &code, unknowns, &ws, &header, start, geometry, &parms, &estimate, &set, REL_orthogonal,
                REL_iteration_cap, false);
    // This is fatal because the second solve starts from the unknowns, header and parameter data
    // that the first leaves when it stops at the boundary.
    ASSERT_EQ(code, REL_gen_hit_boundary);

    REL_eval_set boundary{};
    REL_init_externals(&boundary, REL_bdry_evals, nullptr, nullptr, nullptr);
    // The wrapper evaluates the first relation through its set and data, then puts the boundary
    // condition into the equations. No unknown is named yet, hence NULL_INT, and mode 1 is the
    // pinning mode.
    REL_bdry_rel_data data{&set, &estimate, {}, NULL_INT, 1};
    const REL_bdry_output_list list{geometry, 0, 0, 0};
    svec on_edge{};
    double held[2];
    EXPECT_EQ(REL_gen_parm_on_boundary(&on_edge, held, unknowns, &header, &parms, &boundary, &data, &list),
              REL_gen_parm_converged_normally);
    // The pinned unknown takes the boundary value exactly, so no tolerance is needed. With u
    // fixed, v is still free to bring y to the target's 0.25.
    EXPECT_EQ(held[0], 1.0);
    EXPECT_LE(gap(on_edge.pvec, {2.0, 0.25, 1.0}), RES_linear()) << "the foot on the edge x = 2";
}

TEST_F(Solving, TheBoundaryWrapperHoldsItsUnknownByMode)
{
    // A wrapped relation with Jacobian [[1, 2], [3, 4]] and residues (5, 6).
    synthetic_relation inner;
    inner.fn = [](const double*, double* r, double* J) {
        r[0] = 5, r[1] = 6;
        J[0] = 1, J[1] = 2, J[2] = 3, J[3] = 4;
    };
    REL_eval_set wrapped{};
    REL_init_externals(&wrapped, synthetic_evals, nullptr, nullptr, nullptr);
    struct mode_case {
        // Mode 1 replaces the held unknown's equation by a unit row with residue 0 and also clears
        // its column elsewhere: pinning u turns the 3 of the second row into 0. Mode 0 replaces
        // the second row but leaves the 2 in the first.
        const char* name;
        unsigned char mode;
        int held;
        double r0, r1;
        double J[4];
    } cases[] = {
        {"mode 1 on u pins u", 1, 0, 0, 6, {1, 0, 0, 4}},
        {"mode 1 on v pins v", 1, 1, 5, 0, {1, 0, 0, 1}},
        {"mode 0 replaces the second equation", 0, 1, 5, 0, {1, 2, 0, 1}},
    };
    for (const auto& c : cases) {
        REL_bdry_rel_data data{&wrapped, &inner, {}, c.held, c.mode};
        // The selector is the unit vector of the held unknown. In mode 0 it becomes the second
        // row, here (0, 1).
        for (int i = 0; i < REL_max_unknowns; ++i) data.selector[i] = i == c.held ? 1.0 : 0.0;
        REL_gen_header header;
        REL_init_gen_header(&header, 2, 1, 2, NULL_DOUBLE);
        REL_gen_workspace ws;
        REL_init_gen_workspace(&ws);
        double u[] = {0, 0};
        REL_bdry_evals(&ws, &header, u, nullptr, &data, REL_first);
        EXPECT_EQ(ws.residues[0], c.r0) << c.name;
        EXPECT_EQ(ws.residues[1], c.r1) << c.name;
        for (int k = 0; k < 4; ++k) EXPECT_EQ(ws.jacobian[k], c.J[k]) << c.name << " entry " << k;
    }
}

TEST_F(Solving, TheSkewOffsetHasNoNormalAtAFold)
{
    // S = (u + v, 0, u v): at (0, 0) both tangents are (1, 0, 0).
    const double v[] = {0, 0, 0, 1, 0, 0, 1, 0, 0, 2, 0, 1};
    // One span without weights makes the patch bilinear, with tangents (1, 0, v) and (1, 0, u).
    // They are parallel wherever u = v, and the normal needed for the offset vanishes there.
    const double k[] = {0, 1};
    const int m[] = {2, 2};
    node* fold = reinterpret_cast<node*>(GDS_create_b_surface_of_data(1, 1, 2, 2, v, 2, 2, k, k, m, m, false, false,
                                                                      false, false, false, 3, '+', DS_temporary));
    node* direction = reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, null_vector));
    node* geometry[REL_max_entities] = {fold};
    REL_gen_workspace ws;
    REL_init_gen_workspace(&ws);
    ws.derivative_order[0] = 2;
    double at_fold[] = {0.0, 0.0};
    EXPECT_FALSE(REL__calc_skoff_derivs(&ws, at_fold, 0, geometry, 0, direction, 0.1));
    // Here the tangents are (1, 0, 0.25) and (1, 0, 0.5), whose cross product (0, -0.25, 0) gives
    // a normal again.
    double away[] = {0.5, 0.25};
    EXPECT_TRUE(REL__calc_skoff_derivs(&ws, away, 0, geometry, 0, direction, 0.1));
    EXPECT_TRUE(std::isfinite(ws.slots[0][0].x));
}

TEST_F(Solving, AFailedRuledSolveIsRescuedOnlyByAnEstimateOnTheTarget)
{
    node* line = reinterpret_cast<node*>(GDS_create_line({0, 0, 0}, {1, 0, 0}, DS_temporary));
    node* plane = reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, null_vector));
    node* geometry[REL_max_entities] = {line, plane};
    for (double target_y : {0.0, 3.0}) {
        // The parameters (0.5, 0) give the point (0.5, 0, 0) on the swept line. It is the target
        // when target_y is 0 and lies 3 away from it otherwise.
        REL_su_est_s estimate{plane, {0.5, target_y, 0.0}, null_vector, {0.5, 0.0}, null_vector, false, nullptr, nullptr};
        cvec c{};
        svec s{};
        // The failed solve is played by setting the result beforehand; the routine has to turn it
        // into a converged one or leave it alone.
        int result = REL_gen_fail;
        bool answer = false;
        // An error raised inside the call is caught and named, so it shows as a failed assertion
        // with its source instead of ending the test program.
        const std::string raised =
            raised_by([&] { answer = test_initial_ruled(&c, &s, nullptr, &result, &estimate, geometry); });
        ASSERT_FALSE(!raised.empty()) << "the call failed in " << raised;
        EXPECT_EQ(answer, target_y == 0.0) << target_y;
        EXPECT_EQ(result, target_y == 0.0 ? REL_gen_converged_normally : REL_gen_fail) << target_y;
    }
}

namespace {

// The workspace is a member so that a test can read the foot from previous_points after the solve,
// as REL_gen_parm itself returns just a code and the unknowns.
struct derived_solve {
    REL_eval_set set{};
    REL_gen_header header{};
    REL_gen_workspace ws{};
    int run(int relation, node** geometry, vector target, const double* start, double* unknowns)
    {
        REL_gen_setup_external(&set, &header, relation);
        REL_init_gen_workspace(&ws);
        // The unknowns get none of the ranges, boundaries or step limits that surface_parms adds,
        // so these solves cannot end on a boundary.
        REL_cu_parm_data parms = plain_parms(2, start);
        REL_su_est_s estimate{geometry[0], target, null_vector, {start[0], start[1]}, null_vector, false, nullptr,
                              nullptr};
        return REL_gen_parm(unknowns, &ws, &header, start, geometry, &parms, &estimate, &set, REL_iteration_cap);
    }
};

}  // namespace

TEST_F(Solving, TheRuledRelationFindsTheFootOnACurveSweptAlongTheNormals)
{
    // The line along x swept along the normals of the plane z = 0 is the
    // plane y = 0: P(t, s) = (t, 0, s).
    node* line = reinterpret_cast<node*>(GDS_create_line({0, 0, 0}, {1, 0, 0}, DS_temporary));
    node* plane = reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, null_vector));
    // The order counts: the curve comes first and the surface whose normals sweep it second.
    node* geometry[REL_max_entities] = {line, plane};
    derived_solve s;
    const double start[] = {0.0, 0.0};
    double unknowns[2];
    // The relation is linear in t and s. Dropping the target onto y = 0 removes its 2.0 and leaves
    // t = 0.7 and s = 0.4.
    ASSERT_EQ(s.run(REL_rel_su_ruled, geometry, {0.7, 2.0, 0.4}, start, unknowns), REL_gen_parm_converged_normally);
    EXPECT_NEAR(unknowns[0], 0.7, 1e-12);
    EXPECT_NEAR(unknowns[1], 0.4, 1e-12);
    EXPECT_LE(gap(s.ws.previous_points[0], {0.7, 0.0, 0.4}), RES_linear());
}

TEST_F(Solving, TheSkewOffsetRelationFindsTheFootOnTheOffsetSurface)
{
    // The plane z = 0 offset by 0.5 along its normal less its part along x.
    const double v[] = {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0};
    const double k[] = {0, 1};
    const int m[] = {2, 2};
    node* patch = reinterpret_cast<node*>(GDS_create_b_surface_of_data(1, 1, 2, 2, v, 2, 2, k, k, m, m, false, false,
                                                                       false, false, false, 3, '+', DS_temporary));
    // The offset direction is the surface normal less its part along this plane's normal. (0, 0,
    // 1) has no part along x, so the full 0.5 goes into z.
    node* direction = reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, {1, 0, 0}, DS_temporary, null_vector));
    // The distance travels as the x coordinate of a point, because the geometry array holds nodes
    // and has no place for a number.
    node* distance = reinterpret_cast<node*>(EUL_create_point({0.5, 0, 0}, DS_temporary));
    node* geometry[REL_max_entities] = {patch, direction, distance};
    derived_solve s;
    const double start[] = {0.5, 0.5};
    double unknowns[2];
    ASSERT_EQ(s.run(REL_rel_su_skoff, geometry, {0.3, 0.6, 2.0}, start, unknowns), REL_gen_parm_converged_normally);
    // The offset patch is (u, v, 0.5), so the foot keeps the target's x and y and takes 0.5 for z.
    EXPECT_LE(gap(s.ws.previous_points[0], {0.3, 0.6, 0.5}), RES_linear());
}
