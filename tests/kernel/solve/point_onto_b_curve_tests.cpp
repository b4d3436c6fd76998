// Points onto B-curves: the closed-form feet on a rational circle, the
// singular foot at a centre of curvature, the B-curve start estimate at the
// curve's ends, pieces of a B-curve, and the step limit of the curve
// relation's recovery.
#include "tests/kernel/solve/solve_fixture.h"

#include <cmath>
#include <vector>

namespace {

// Weight of the middle control point of a quarter circle arc, cos 45 degrees; rational_circle's
// points lie on a true circle only with this value.
const double w = std::sqrt(0.5);

class BCurveRelaxation : public Solving {
protected:
    // The base SetUp can fail fatally, which returns only from the base, so the check stops this
    // one from going on with a half-built session. Emptying the curve cache makes entry 0 belong
    // to the running test, which the circle test relies on.
    void SetUp() override
    {
        Solving::SetUp();
        if (HasFatalFailure()) return;
        RES_set_session_precision(RES_linear());
        REL_reset_cu_est_cache(0);
    }
};

node* as_node(void* p) { return static_cast<node*>(p); }

// A full circle of radius r about the origin in z = 0: nine homogeneous
// control points, rational quadratic, parameter 0 to 4.
node* rational_circle(double r)
{
    // Each row is x, y on the unit circle's control polygon and a weight. The last point repeats
    // the first, which closes the curve at parameters 0 and 4.
    const double corners[9][3] = {{1, 0, 1}, {1, 1, w}, {0, 1, 1}, {-1, 1, w}, {-1, 0, 1},
                                  {-1, -1, w}, {0, -1, 1}, {1, -1, w}, {1, 0, 1}};
    std::vector<double> v;
    // Homogeneous points hold coordinates already multiplied by their weight: with r = 2 the
    // corner (1, 1, w) is stored as (1.414, 1.414, 0, 0.7071), and dividing by the weight gives
    // back (2, 2, 0).
    for (const auto& c : corners) v.insert(v.end(), {r * c[0] * c[2], r * c[1] * c[2], 0.0, c[2]});
    const double knots[] = {0, 1, 2, 3, 4};
    // The multiplicities must add up to points + degree + 1, here 9 + 2 + 1 = 12. The double inner
    // knots separate the four quarter arcs.
    const int mults[] = {3, 2, 2, 2, 3};
    return as_node(GDS_create_b_curve(4, 2, 9, v.data(), 5, knots, mults, false, true, true, DS_temporary));
}

// The parabola y = x^2 for x in [-1, 1], a quadratic Bezier with its vertex
// at t = 0.5 and its centre of curvature there at (0, 0.5).
node* parabola()
{
    // These points give x = 2t - 1 and y = (1 - t)^2 - 2t(1 - t) + t^2 = (2t - 1)^2, so y = x^2
    // exactly.
    const double v[] = {-1, 1, 0, 0, -1, 0, 1, 1, 0};
    const double knots[] = {0, 1};
    const int mults[] = {3, 3};
    return as_node(GDS_create_b_curve(3, 2, 3, v, 2, knots, mults, false, false, false, DS_temporary));
}

// A cubic B-curve of eight spans wandering in space.
node* wavy_cubic()
{
    std::vector<double> v;
    // The control points' x grows steadily, so x also grows along the curve and the tangent is
    // never vertical. TargetsOffACubic needs this for its cross product with the z axis.
    for (int i = 0; i < 11; ++i) v.insert(v.end(), {double(i), std::sin(0.9 * i), 0.3 * std::cos(1.3 * i)});
    std::vector<double> knots;
    std::vector<int> mults;
    for (int k = 0; k <= 8; ++k) {
        knots.push_back(k);
        // Fourfold end knots make the curve start and end on its first and last control points;
        // the sum 4 + 7 + 4 = 15 matches 11 points + degree 3 + 1.
        mults.push_back(k == 0 || k == 8 ? 4 : 1);
    }
    return as_node(GDS_create_b_curve(3, 3, 11, v.data(), 9, knots.data(), mults.data(), false, false, false,
                                      DS_temporary));
}

}  // namespace

TEST_F(BCurveRelaxation, ARationalCircleGivesTheClosedFormFeet)
{
    node* circle = rational_circle(2.0);
    // Targets lie outside, inside and off the circle's plane; the last is just past the seam where
    // parameters 0 and 4 meet.
    const vector targets[] = {{3, 4, 0}, {-0.5, 0.2, 1.0}, {0.1, -7, -2}, {-3, -3, 0.5}, {2.5, 0.001, 0}};
    for (const vector& p : targets) {
        REL_cu_est_s record;
        REL_est_parm_on_curve(&record, circle, p);
        cvec out{};
        int code = -1;
        ASSERT_TRUE(REL_to_curve(&out, &code, REL_orthogonal, &record, 0)) << p.x << " " << p.y;
        EXPECT_EQ(code, REL_cu_converged_normally) << p.x << " " << p.y;
        const double r = std::hypot(p.x, p.y);
        // The foot drops z and scales to radius 2: for (3, 4, 0), r = 5 and the foot is (1.2, 1.6,
        // 0). A target on the axis would divide by zero, so none is listed.
        const vector foot{2 * p.x / r, 2 * p.y / r, 0};
        EXPECT_LE(gap(out.pvec, foot), RES_linear()) << p.x << " " << p.y;
        cvec at{};
        ASSERT_NE(QCU_cvec_at_parm(&at, nullptr, 0, out.t, circle), 4);
        EXPECT_LE(gap(at.pvec, foot), RES_linear()) << "the parameter gives the foot";
    }
    EXPECT_EQ(REL_cu_est_cache_entry(0).curve, circle) << "a relaxed B-curve point is remembered";
}

TEST_F(BCurveRelaxation, AtACentreOfCurvatureTheSingularFootAnswersTheVertex)
{
    node* curve = parabola();
    // Half a resolution beside the centre of curvature.
    const vector target{0.5 * RES_linear(), 0.5, 0.0};
    REL_cu_est_s record;
    // The record is made by hand with the start at the vertex's parameter 0.5, so the test
    // exercises the relaxation alone and not the estimate.
    REL_init_cu_est(&record, curve, nullptr, target, null_vector, 0.5, REL_no_chart_index, nullptr, 2, false);
    cvec out{};
    int code = -1;
    ASSERT_TRUE(REL__gen_cu(&out, &code, REL_orthogonal, nullptr, &record, 0));
    EXPECT_EQ(code, REL_cu_converged_normally);
    EXPECT_LE(gap(out.pvec, {0, 0, 0}), RES_linear());
    EXPECT_NEAR(out.t, 0.5, 1e-9);

    // The plain projection's Jacobian vanishes there.
    REL_gen_workspace ws;
    REL_init_gen_workspace(&ws);
    REL_gen_header header{};
    REL_init_gen_header(&header, 1, 1, 1, NULL_DOUBLE);
    node* geometry[REL_max_entities] = {curve};
    double t[1] = {0.5};
    // At t = 0.5 the first derivative is (2, 0) and the second (0, 8). The target lies 0.5 above
    // the vertex, so R.C'' - C'.C' = 0.5 * 8 - 4 = 0, whatever the small x offset. A Newton step
    // would divide by that zero.
    ASSERT_EQ(REL_cu_ortho_evals(&ws, &header, t, geometry, &record, REL_first), REL_proceed_normally);
    EXPECT_NEAR(ws.jacobian[0], 0.0, 1e-12);
    // The singular form must already be satisfied at the vertex, which is why the relaxation above
    // can answer there.
    ASSERT_EQ(REL_cu_singular_evals(&ws, &header, t, geometry, &record, REL_first), REL_proceed_normally);
    EXPECT_NEAR(ws.residues[0], 0.0, 1e-12);
}

TEST_F(BCurveRelaxation, TheEstimateOfAPointOnAnEndIsThatEndAsASolution)
{
    node* curve = wavy_cubic();
    struct end_case {
        const char* name;
        double t;
        bool solution;
    } cases[] = {
        {"low end", 0.0, true},
        {"high end", 8.0, true},
    };
    for (const auto& c : cases) {
        cvec at{};
        ASSERT_NE(QCU_cvec_at_parm(&at, nullptr, 0, c.t, curve), 4);
        vector estimate;
        bool solution = false;
        const double t = REL_est_cu_gpm(&estimate, &solution, at.pvec, curve);
        // Exact equality, not a tolerance: the end's own parameter has to come back, and the
        // solution flag marks it as needing no relaxation.
        EXPECT_EQ(t, c.t) << c.name;
        EXPECT_EQ(solution, c.solution) << c.name;
        EXPECT_LE(gap(estimate, at.pvec), RES_linear()) << c.name;
    }
    // A point on the curve inside finds its own parameter (within the
    // projection's reach of the nearer end).
    cvec inside{};
    ASSERT_NE(QCU_cvec_at_parm(&inside, nullptr, 0, 0.4, curve), 4);
    vector estimate;
    bool solution = false;
    const double t = REL_est_cu_gpm(&estimate, &solution, inside.pvec, curve);
    EXPECT_NEAR(t, 0.4, 1e-7);
}

TEST_F(BCurveRelaxation, TargetsOffACubicRelaxToOrthogonalFeet)
{
    node* curve = wavy_cubic();
    // The starts fall in the first, third, fifth and last of the eight spans.
    for (double t0 : {0.3, 2.6, 4.1, 7.7}) {
        cvec at{};
        vector d[2];
        ASSERT_NE(QCU_cvec_at_parm(&at, d, 1, t0, curve), 4);
        // Off the curve across its tangent, close enough to keep the foot.
        const vector side = cross(d[1], {0, 0, 1});
        // Moved 0.05 across the tangent, so t0 itself still satisfies the orthogonality condition
        // and serves as the reference foot.
        const vector target = at.pvec + (0.05 / std::sqrt(dot(side, side))) * side;
        REL_cu_est_s record;
        REL_est_parm_on_curve(&record, curve, target);
        cvec out{};
        int code = -1;
        ASSERT_TRUE(REL_to_curve(&out, &code, REL_orthogonal, &record, 0)) << t0;
        EXPECT_EQ(code, REL_cu_converged_normally) << t0;
        vector e[2];
        ASSERT_NE(QCU_cvec_at_parm(&at, e, 1, out.t, curve), 4);
        const vector R = target - e[0];
        // Dividing by the tangent's length turns the dot product into a distance along the curve,
        // so the limit is a length and does not depend on how fast the parameter runs.
        EXPECT_LE(std::fabs(dot(R, e[1])), RES_linear() * std::sqrt(dot(e[1], e[1]))) << t0;
        EXPECT_NEAR(out.t, t0, 0.05) << t0;
    }
}

TEST_F(BCurveRelaxation, ATargetBeyondTheEndOfAPieceGetsThatEnd)
{
    node* curve = wavy_cubic();
    cvec start{}, end{};
    ASSERT_NE(QCU_cvec_at_parm(&start, nullptr, 0, 2.0, curve), 4);
    ASSERT_NE(QCU_cvec_at_parm(&end, nullptr, 0, 3.0, curve), 4);
    cvec beyond{};
    // Parameter 3.6 lies on the whole curve, where the distance would be zero, but outside the
    // piece from 2 to 3. The answer must therefore be the end at exactly 3.0.
    ASSERT_NE(QCU_cvec_at_parm(&beyond, nullptr, 0, 3.6, curve), 4);
    cvec out{};
    int code = -1;
    ASSERT_TRUE(REL_to_bounded_curve(&out, &code, &start, &end, beyond.pvec, REL_orthogonal, nullptr));
    EXPECT_EQ(code, REL_b_cu_hit_boundary);
    EXPECT_LE(gap(out.pvec, end.pvec), RES_linear());
    EXPECT_EQ(out.t, 3.0);
}

TEST_F(BCurveRelaxation, ARetreatIsLimitedByTheStepLimit)
{
    REL_gen_header header{};
    REL_init_gen_header(&header, 1, 1, 1, NULL_DOUBLE);
    REL_cu_parm_data parms = plain_parms(1);
    parms.parm[0].start = 1.0;
    parms.parm[0].step_limited = true;
    parms.parm[0].step_limit = 2.0;
    struct limit_case {
        const char* name;
        // All cases have start 1, limit 2 and current value 4. A step of 1.5 passes unchanged; 5
        // after a move becomes 1 - 4 = -3, which leads back to the start; -5 without a move
        // becomes a tenth of the limit with its sign kept, -0.2. The last step is about 1e-9, far
        // below the limit, and passes too.
        double step;
        bool moved;
        double limited;
    } cases[] = {
        {"within the limit", 1.5, true, 1.5},
        {"moved: back to the start", 5.0, true, 1.0 - 4.0},
        {"not moved: a tenth of the limit", -5.0, false, -0.2},
        {"not moved, tiny", 3e-12 + 2.0 + 1e-9 - 2.0, false, 3e-12 + 2.0 + 1e-9 - 2.0},
    };
    for (const auto& c : cases) {
        // A fresh workspace for each case, so no step or state is carried over from the one
        // before.
        REL_gen_workspace ws;
        REL_init_gen_workspace(&ws);
        ws.step[0] = c.step;
        const double values[1] = {4.0};
        REL_cu_limit_step(&ws, &header, values, &parms, c.moved);
        EXPECT_DOUBLE_EQ(ws.step[0], c.limited) << c.name;
    }

    // The retreat lands at twice the value minus the start, then reverses.
    REL_gen_workspace ws;
    REL_init_gen_workspace(&ws);
    ws.step[0] = 5.0;
    const double previous[1] = {4.0};
    double next[1] = {0.0};
    // The three calls get the same previous value, so 7, then 4, then false depend on what earlier
    // calls left behind; their order matters. The first value is 2 * 4 - 1 = 7.
    ASSERT_TRUE(REL_cu_ortho_retreat(next, &ws, &header, previous, &parms));
    EXPECT_DOUBLE_EQ(next[0], 7.0);
    ASSERT_TRUE(REL_cu_ortho_retreat(next, &ws, &header, previous, &parms));
    EXPECT_DOUBLE_EQ(next[0], 4.0);
    EXPECT_FALSE(REL_cu_ortho_retreat(next, &ws, &header, previous, &parms)) << "a retreat and its reversal once";
}
