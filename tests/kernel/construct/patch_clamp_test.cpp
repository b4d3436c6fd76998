// Clamp records of hole-patch sides: their maps, the piece serving a
// parameter, the side's boundary at a piece end, and the twist on a plane.
#include "tests/kernel/construct/derived_geometry_fixture.h"

namespace {

// Euclidean length of any vector. The tests below also use it on differences of points, so it
// doubles as a distance.
double length_of_twist(vector v) { return std::sqrt(dot(v, v)); }

}  // namespace

class PatchClamp : public DerivedGeometry {
protected:
    // Builds the curve vector at parameter t. It comes back by value, while a clamp piece is made
    // of pointers to such ends, so a test must keep the results in variables that outlive the
    // calls on the clamp.
    cvec end_of(node* curve, double t) { return at(curve, t); }
};

// Maps the side's parameter s in [0, 1] to the parameter t of the edge curve, whose ends lie at t
// = 1 and t = 3. Forward, the linear map gives t = 1 + 2s, so s = 0.5 gives 2; reversed it is 3 -
// 2s.
TEST_F(PatchClamp, MapsByKind)
{
    node* x_axis = line(origin, X);
    node* plane = as_node(GDS_create_plane(origin, Z, DS_temporary, X));
    cvec a = end_of(x_axis, 1.0), b = end_of(x_axis, 3.0);
    struct case_t {
        const char* name;
        int kind;
        bool reversed;
        // The first span is b - a and the second d - c. The quadratic rows fit h = 2 * first *
        // second / (first + second): spans 2 and 6 give 24 / 8, halved to 1.5. Kind 1 sets the
        // middle value to b - h, kind 2 to a + h.
        double a, b, c, d;
        double at_0, at_half, at_1;
    } const cases[] = {
        {"linear", 0, false, 1, 3, 0, 0, 1, 2, 3},
        {"reversed linear maps 0 to b and 1 to a", 0, true, 1, 3, 0, 0, 3, 2, 1},
        // Kind 1 on spans 2 and 2: h = 1, values (1, 2, 3).
        {"quadratic kind 1", 1, false, 1, 3, 0, 2, 1, 2, 3},
        // Kind 2 on spans 2 and 6: h = 1.5, values (1, 2.5, 3).
        {"quadratic kind 2", 2, false, 1, 3, 0, 6, 1, 2.25, 3},
    };
    for (const case_t& c : cases) {
        CNS_patch_clamp clamp{};
        CNS__init_patch_clamp(&clamp, &a, &b, plane, c.a, c.b, c.c, c.d, c.kind, c.reversed);
        // A linear map keeps its two end values and a quadratic one keeps three Bezier values. For
        // (1, 2.5, 3) the value at s = 0.5 is (1 + 2 * 2.5 + 3) / 4 = 2.25, which is not the
        // middle value itself.
        EXPECT_EQ(clamp.map_count, c.kind == 0 ? 2 : 3) << c.name;
        double t = 0;
        // The mapped parameter comes back through the first pointer; the outputs that are not
        // wanted are passed as null.
        CNS__clamp_piece_at_parm(&t, nullptr, nullptr, 0.0, &clamp);
        EXPECT_DOUBLE_EQ(t, c.at_0) << c.name;
        CNS__clamp_piece_at_parm(&t, nullptr, nullptr, 0.5, &clamp);
        EXPECT_DOUBLE_EQ(t, c.at_half) << c.name;
        CNS__clamp_piece_at_parm(&t, nullptr, nullptr, 1.0, &clamp);
        EXPECT_DOUBLE_EQ(t, c.at_1) << c.name;
    }
    CNS_patch_clamp q{};
    CNS__init_patch_clamp(&q, &a, &b, plane, 1, 3, 0, 2, 1, false);
    EXPECT_EQ(q.map_values[1], 2.0) << "(a, b - 1, b)";
}

// In a chain of two pieces, piece k covers s from k to k + 1. A junction belongs to the piece that
// ends there, so s = 1.0 gives 0, and an s outside [0, 2] falls to the nearer end piece.
TEST_F(PatchClamp, PieceSelectionAtJunctionsAndBeyondTheChain)
{
    node* x_axis = line(origin, X);
    node* plane = as_node(GDS_create_plane(origin, Z, DS_temporary, X));
    cvec ends[3] = {end_of(x_axis, 0.0), end_of(x_axis, 1.0), end_of(x_axis, 2.0)};
    // Neighbouring pieces share the middle end by pointer, so the chain has one record for its
    // junction.
    CNS_clamp_piece pieces[2] = {{&ends[0], &ends[1]}, {&ends[1], &ends[2]}};
    node* surfaces[2] = {plane, plane};
    CNS_patch_clamp clamp{2, pieces, surfaces, 0, nullptr};
    struct case_t {
        double s;
        int piece;
    } const cases[] = {{0.5, 0}, {1.0, 0}, {1.5, 1}, {-1.0, 0}, {5.0, 1}};
    for (const case_t& c : cases)
        EXPECT_EQ(CNS__clamp_piece_at_parm(nullptr, nullptr, nullptr, c.s, &clamp), c.piece) << c.s;
    // The point lies 3 away from the line, but its foot at x = 1.7 is inside the second piece, [1,
    // 2]. The next point projects to x = -4, before the chain starts, and so gets piece 0.
    EXPECT_EQ(CNS__clamp_piece_nearest(&clamp, {1.7, 3, 0}), 1);
    EXPECT_EQ(CNS__clamp_piece_nearest(&clamp, {-4, 1, 0}), 0);
}

TEST_F(PatchClamp, SideAtAPieceEndIsTheStoredEnd)
{
    node* x_axis = line(origin, X);
    node* plane = as_node(GDS_create_plane(origin, Z, DS_temporary, X));
    cvec a = end_of(x_axis, 1.0), b = end_of(x_axis, 3.0);
    b.pvec = {3, 1e-9, 0};  // a stored end that differs from the curve's
    CNS_patch_clamp clamp{};
    CNS__init_patch_clamp(&clamp, &a, &b, plane, 1, 3, 0, 0, 0, false);
    cvec out{};
    // s = 1 maps to t = 3, where evaluating the line would give y = 0. The exact comparison
    // therefore fails unless the stored end, with its y of 1e-9, is what comes back.
    ASSERT_EQ(CNS__clamp_boundary_at_parm(&out, nullptr, false, 1.0, &clamp), 0);
    EXPECT_EQ(out.pvec, b.pvec) << "copied, not evaluated";
    vector d{};
    // Inside the piece the curve is evaluated: s = 0.5 maps to t = 2. The line has unit speed and
    // the map has slope 3 - 1 = 2, hence a derivative of 2 along x.
    ASSERT_EQ(CNS__clamp_boundary_at_parm(&out, &d, true, 0.5, &clamp), 0);
    EXPECT_NEAR(out.pvec.x, 2.0, 1e-15);
    EXPECT_NEAR(d.x, 2.0, 1e-15) << "the curve's derivative times t'";

    // Filled with sevens so that a call which returns true without writing the twist cannot pass
    // as a zero result.
    vector twist{7, 7, 7};
    ASSERT_TRUE(CNS__clamp_corner_twist(&twist, &a, &clamp, X, Y));
    EXPECT_NEAR(length_of_twist(twist), 0.0, 1e-15) << "a plane bends nowhere";
}

// The side y = 0 of the unit square in z = 0, clamped to that plane, with
// the bilinear square as initial surface.
class PatchSide : public PatchClamp {
protected:
    void SetUp() override
    {
        PatchClamp::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so this one has to
        // check and stop by itself before it builds on a fixture that is not ready.
        if (HasFatalFailure()) return;
        plane = as_node(GDS_create_plane(origin, Z, DS_temporary, X));
        edge = line(origin, X);
        start = end_of(edge, 0.0);
        end = end_of(edge, 1.0);
        CNS__init_patch_clamp(&clamp, &start, &end, plane, 0.0, 1.0, 0.0, 0.0, 0, false);
        // The second parameter varies fastest: (0,0,0), (0,1,0), then (1,0,0), (1,1,0). So u runs
        // along the edge in x and v leads away from it in y, which makes the cross derivative
        // along the side (0, 1, 0).
        const double corners[12] = {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0};
        const double knots[2] = {0, 1};
        const int mults[2] = {2, 2};
        B_SURFACE_s* square = nullptr;
        ASSERT_EQ(CNS_b_surface(&square, 1, 1, 2, 2, corners, 2, 2, knots, knots, mults, mults, true, 0, 0, false,
                                false, false, false, false, false, false, false, 3, false, 0, false, 0, '+',
                                DS_temporary),
                  CNS_b_surface_made);
        // The side refers to the fixture's own clamp by address, so a test that changes the clamp
        // afterwards changes what the side sees.
        side = {&clamp, as_node(square), false, 0.0, false, 1.0, NULL_DOUBLE};
    }

    node* plane = nullptr;
    node* edge = nullptr;
    cvec start{}, end{};
    CNS_patch_clamp clamp{};
    CNS_patch_side side{};
};

// A cubic Bezier has the end derivative 3 (P1 - P0), so the row next to the boundary lies a third
// of the cross derivative away. With P = (s, 0, 0) and T = (0, 1, 0) that is (s, 1/3, 0), or (s,
// -1/3, 0) when reversed.
TEST_F(PatchSide, CrossRowIsAThirdOfTheTangentCrossDerivative)
{
    struct case_t {
        const char* name;
        bool reversed;
        double callback_tolerance;
        double cross_y;
    } const cases[] = {
        {"tangent cross derivative: P + T/3", false, 1e-6, 1.0 / 3},
        {"reversed: the other side of the boundary row", true, 1e-6, -1.0 / 3},
        {"negative callback tolerance: distance only", false, -1.0, 1.0 / 3},
    };
    for (const case_t& c : cases) {
        side.reversed = c.reversed;
        B_CURVE_s* boundary = nullptr;
        B_CURVE_s* cross_row = nullptr;
        ASSERT_TRUE(CNS__fit_side_curves(&boundary, &cross_row, &side, c.callback_tolerance, 1e-6, nullptr, 0, 1))
            << c.name;
        // Both ends and two uneven interior parameters are compared, so the curves must match in
        // parametrisation as well as in shape.
        for (double s : {0.0, 0.25, 0.6, 1.0}) {
            EXPECT_LT(length_of_twist(point_of(as_node(boundary), s) - vector{s, 0, 0}), 1e-9) << c.name << s;
            EXPECT_LT(length_of_twist(point_of(as_node(cross_row), s) - vector{s, c.cross_y, 0}), 1e-9)
                << c.name << s;
        }
    }
}

TEST_F(PatchSide, ErrorCallbackFailsWhereTheClampGivesNoDistance)
{
    // The first point is on the boundary and the second on the cross row. Their difference (0,
    // 1/3, 0) and the derivative (1, 0, 0) span the plane z = 0, so neither distance nor angle
    // contributes an error.
    const vector points[2] = {{0.5, 0, 0}, {0.5, 1.0 / 3, 0}};
    const vector derivatives[2] = {{1, 0, 0}, {1, 0, 0}};
    int ok = 0;
    double error = -1;
    CNS__side_curve_error(&ok, &error, 2, points, derivatives, &side);
    EXPECT_EQ(ok, 1);
    EXPECT_NEAR(error, 0.0, 1e-15) << "on the plane, normal along the patch normal";

    // The boundary point is lifted by 0.1 and the step to the cross row rises as much as it
    // advances, which tilts the normal by 45 degrees. The result is the larger of 0.1 and 2 *
    // 0.7071 = 1.414.
    const vector tilted[2] = {{0.5, 0, 0.1}, {0.5, 1.0 / 3, 0.1 + 1.0 / 3}};
    CNS__side_curve_error(&ok, &error, 2, tilted, derivatives, &side);
    EXPECT_EQ(ok, 1);
    EXPECT_NEAR(error, 2 * std::sqrt(0.5), 1e-12) << "twice the sine of 45 degrees beats the distance 0.1";

    clamp.count = 2;  // no surface serves the point
    CNS_clamp_piece pieces[2] = {{&start, &end}, {&start, &end}};
    node* none[2] = {nullptr, nullptr};
    clamp.pieces = pieces;
    clamp.surfaces = none;
    // With null surfaces for both pieces the callback clears the flag and still writes an error,
    // ten times the modelling size, so the caller does not read the value of the previous call.
    CNS__side_curve_error(&ok, &error, 2, points, derivatives, &side);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(error, 10.0 * RES_size());
}

// The hole bounded by the four sides of the unit square in z = 0: side 0
// v = 0 and side 2 v = 1 run in x, side 1 u = 0 and side 3 u = 1 in y.
class InitialHoleSurface : public PatchClamp {
protected:
    void SetUp() override
    {
        PatchClamp::SetUp();
        if (HasFatalFailure()) return;
        plane = as_node(GDS_create_plane(origin, Z, DS_temporary, X));
        // Opposite sides run the same way, so corners are shared by fixed ends: sides 0 and 1 both
        // start at the origin, side 0 ends where side 3 starts, side 1 ends where side 2 starts,
        // and sides 2 and 3 both end at (1, 1, 0).
        const vector roots[4] = {origin, origin, Y, X};
        const vector directions[4] = {X, Y, X, Y};
        for (int k = 0; k < 4; ++k) {
            node* edge = line(roots[k], directions[k]);
            ends[k][0] = end_of(edge, 0.0);
            ends[k][1] = end_of(edge, 1.0);
            CNS__init_patch_clamp(&clamps[k], &ends[k][0], &ends[k][1], plane, 0.0, 1.0, 0.0, 0.0, 0, false);
        }
    }

    // Asks for first derivatives in both parameters, which fills four vectors; the last one is the
    // mixed derivative in u and v.
    static vector twist_of(node* surface, double u, double v)
    {
        svec s{};
        vector d[4];
        EXPECT_LE(QSU_svec_at_parms(&s, d, 1, 1, u, v, surface, false, false), 0);
        return d[3];
    }

    node* plane = nullptr;
    cvec ends[4][2]{};
    CNS_patch_clamp clamps[4]{};
};

TEST_F(InitialHoleSurface, SquareOnPlaneClampsIsTheBilinearSquare)
{
    // Sides 2 and 3 carry null tolerances, and the plain result 2 is expected all the same.
    const double tolerances[4] = {1e-6, 1e-6, NULL_DOUBLE, NULL_DOUBLE};
    node* surface = nullptr;
    ASSERT_EQ(CNS__initial_hole_surface(&surface, clamps, tolerances), 2);
    ASSERT_NE(surface, nullptr);
    const NURBS_SURF_s* nurbs = reinterpret_cast<B_SURFACE_s*>(surface)->nurbs;
    EXPECT_EQ(nurbs->u_degree, 3);
    EXPECT_EQ(nurbs->v_degree, 3);
    EXPECT_EQ(nurbs->n_u_vertices, 4);
    for (double u : {0.0, 0.3, 1.0})
        for (double v : {0.0, 0.7, 1.0}) {
            // The surface must reproduce (u, v, 0) pointwise. That map has no uv term, so its
            // mixed derivative vanishes everywhere, at the corners as well as inside.
            EXPECT_LT(length_of_twist(surface_point(surface, u, v) - vector{u, v, 0}), 1e-12) << u << ", " << v;
            EXPECT_LT(length_of_twist(twist_of(surface, u, v)), 1e-12) << "zero twist";
        }
}

TEST_F(InitialHoleSurface, ClampsBendingDifferentlyAtACornerGiveThreeAndTheAverageTwist)
{
    // Side 1 clamped to the cylinder of radius 1 about the line through
    // (0, 0, 1) along (1, 1, 0), which touches z = 0 at the origin and bends
    // there in x and y together.
    node* cylinder = as_node(GDS_create_cylinder({0, 0, 1}, MAT_normalise({1, 1, 0}), 1.0, '+', DS_temporary,
                                                 MAT_normalise({1, -1, 0})));
    // Near the origin this cylinder is z = (x - y)^2 / 4 to second order, so its mixed derivative
    // in x and y is -1/2, while the plane of side 0 has 0.
    clamps[1].surfaces[0] = cylinder;
    vector bent{}, flat{};
    ASSERT_TRUE(CNS__clamp_corner_twist(&bent, &ends[1][0], &clamps[1], X, Y));
    ASSERT_TRUE(CNS__clamp_corner_twist(&flat, &ends[0][0], &clamps[0], X, Y));
    // Fatal because the average checked below would say nothing if both clamps gave the same
    // twist.
    ASSERT_GT(length_of_twist(bent - flat), 1e-3) << "the clamps disagree at corner 0";

    const double tolerances[4] = {1e-3, 1e-3, 1e-3, 1e-3};
    node* surface = nullptr;
    ASSERT_EQ(CNS__initial_hole_surface(&surface, clamps, tolerances), 3);
    EXPECT_NEAR(twist_of(surface, 0, 0).z, (bent.z + flat.z) / 2, 1e-12) << "the normal part is the average";

    // The clamps are unchanged and still disagree. Only the tolerances differ from the run above,
    // and that alone turns the result from 3 to 2.
    const double none[4] = {NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE};
    EXPECT_EQ(CNS__initial_hole_surface(&surface, clamps, none), 2) << "the modelling size is the limit";
}

TEST_F(PatchSide, NullDistanceToleranceNeverRefinesForDistance)
{
    // The straight side fits in one section; a null distance tolerance
    // must neither refuse the fit nor split it.
    B_CURVE_s* boundary = nullptr;
    B_CURVE_s* cross_row = nullptr;
    ASSERT_TRUE(CNS__fit_side_curves(&boundary, &cross_row, &side, -1.0, NULL_DOUBLE, nullptr, 0, 1));
    // A single cubic section has 3 + 1 vertices, so any split would show here as a larger count.
    EXPECT_EQ(boundary->nurbs->n_vertices, 4) << "one section";
    EXPECT_LT(length_of_twist(point_of(as_node(cross_row), 0.5) - vector{0.5, 1.0 / 3, 0}), 1e-9);
}

TEST_F(PatchSide, TangentLimitFailureStillGivesTheCrossRowDerivative)
{
    // The initial surface stands upright on the clamp plane: its cross
    // derivative is the clamp normal, beyond any tangent limit below 1.
    const double upright[12] = {0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0, 1};
    const double knots[2] = {0, 1};
    const int mults[2] = {2, 2};
    B_SURFACE_s* wall = nullptr;
    ASSERT_EQ(CNS_b_surface(&wall, 1, 1, 2, 2, upright, 2, 2, knots, knots, mults, mults, true, 0, 0, false, false,
                            false, false, false, false, false, false, 3, false, 0, false, 0, '+', DS_temporary),
              CNS_b_surface_made);
    side.surface = as_node(wall);
    side.tangent_limit = 0.95;
    // The sampler is called directly instead of through the fit, so the failure flag and the
    // values of the failed sample can both be seen.
    CNS_crvfit_sample_context context{&side, nullptr, nullptr, 0.0, 0};
    int failed = 0;
    vector points[2] = {}, derivatives[2] = {};
    report_capture reports;
    // The failure has to come back through the flag and a report. Nothing may be raised, because
    // an unwound call would leave the outputs below unfilled.
    ASSERT_EQ(raised_by([&] { approx_curve_ext(&failed, points, derivatives, 0.5, 1, &context); }), "");
    EXPECT_EQ(failed, 1);
    EXPECT_TRUE(reported(reports, "projection of tangent of initial approximation surface into the normal plane of "
                                  "clamp surface is too small"));
    EXPECT_LT(length_of_twist(points[1] - vector{0.5, 0, 0}), 1e-12) << "no tangential part: point 1 is P";
    // The failed sample still carries the derivative of point 1 along s.
    ASSERT_FALSE(vector_is_null(derivatives[1]));
    EXPECT_LT(length_of_twist(derivatives[1] - vector{1, 0, 0}), 1e-12);
}
