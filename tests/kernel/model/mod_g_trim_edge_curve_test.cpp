// Trimming the curve of a tolerant edge between its vertices: an exact edge
// needs nothing, vertices off the line within their tolerances are
// projected onto it, given parameters must land within the vertex balls,
// and a vertex without a point is refused. The out curve is null unless
// the trim succeeds.
#include "tests/kernel/model/merge_cube_fixture.h"

#include "kernel/transfer/mod.h"

namespace {

class TrimEdgeCurve : public MergeCube {
protected:
    EDGE_s* e = nullptr;
    node* line = nullptr;
    VERTEX_s* start = nullptr;
    VERTEX_s* end = nullptr;

    void SetUp() override
    {
        MergeCube::SetUp();
        if (HasFatalFailure()) return;
        e = edge_between(0, 1);
        line = e->curve;
        start = e->halfedge->other->vertex;
        end = e->halfedge->vertex;
    }

    // The edge made tolerant by hand, its vertices (tolerance 1e-5) moved
    // 5e-6 off its line.
    void make_tolerant()
    {
        e->tolerance = 1e-6;
        for (VERTEX_s* v : {start, end}) {
            v->tolerance = 1e-5;
            v->point->pvec = v->point->pvec + vector{0, 5e-6, 0};
        }
    }

    // The parameter of a point on the line.
    double parm_of(vector p) const
    {
        cvec c{line, p, NULL_DOUBLE};
        QCU_parameterise_cvec(&c, 0);
        return c.t;
    }
};

TEST_F(TrimEdgeCurve, an_exact_edge_needs_no_trimmed_curve)
{
    TRIMMED_CURVE_s* out = reinterpret_cast<TRIMMED_CURVE_s*>(line);
    EXPECT_EQ(MOD__trim_tolerant_edge_curve(&out, line, e, false, NULL_DOUBLE, NULL_DOUBLE), 1);
    EXPECT_EQ(out, nullptr);
}

TEST_F(TrimEdgeCurve, vertices_off_the_line_within_their_tolerances_are_projected)
{
    make_tolerant();
    TRIMMED_CURVE_s* out = nullptr;
    ASSERT_EQ(MOD__trim_tolerant_edge_curve(&out, line, e, false, NULL_DOUBLE, NULL_DOUBLE), 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->basis_curve, line);
    vector a{}, b{};
    QCU_trimmed_curve_start(&a, out);
    QCU_trimmed_curve_end(&b, out);
    const vector foot_start = start->point->pvec - vector{0, 5e-6, 0};
    const vector foot_end = end->point->pvec - vector{0, 5e-6, 0};
    EXPECT_LE(distance(a, foot_start), 1e-12);
    EXPECT_LE(distance(b, foot_end), 1e-12);
}

TEST_F(TrimEdgeCurve, given_parameters_must_land_within_the_vertex_balls)
{
    make_tolerant();
    const double t0 = parm_of(start->point->pvec - vector{0, 5e-6, 0});
    const double t1 = parm_of(end->point->pvec - vector{0, 5e-6, 0});
    ASSERT_NE(t0, NULL_DOUBLE);
    ASSERT_NE(t1, NULL_DOUBLE);
    // The line runs along x at unit speed: 2e-5 along it leaves the ball.
    const double along = t1 > t0 ? 2e-5 : -2e-5;
    struct parm_case {
        const char* name;
        double t0, t1;
        int result;
    } cases[] = {
        {"both ends on the feet", t0, t1, 0},
        {"start 2e-5 from its vertex", t0 - along, t1, 3},
        {"end 2e-5 from its vertex", t0, t1 + along, 3},
    };
    for (const parm_case& c : cases) {
        SCOPED_TRACE(c.name);
        TRIMMED_CURVE_s* out = nullptr;
        EXPECT_EQ(MOD__trim_tolerant_edge_curve(&out, line, e, false, c.t0, c.t1), c.result);
        EXPECT_EQ(out != nullptr, c.result == 0);
    }
}

TEST_F(TrimEdgeCurve, a_vertex_without_point_is_refused)
{
    make_tolerant();
    end->point = nullptr;
    TRIMMED_CURVE_s* out = nullptr;
    EXPECT_EQ(MOD__trim_tolerant_edge_curve(&out, line, e, false, NULL_DOUBLE, NULL_DOUBLE), 2);
    EXPECT_EQ(out, nullptr);
}

TEST_F(TrimEdgeCurve, a_vertex_beyond_its_tolerance_gives_no_curve)
{
    make_tolerant();
    end->point->pvec = end->point->pvec + vector{0, 1e-4, 0};
    TRIMMED_CURVE_s* out = nullptr;
    EXPECT_EQ(MOD__trim_tolerant_edge_curve(&out, line, e, false, NULL_DOUBLE, NULL_DOUBLE), 1);
    EXPECT_EQ(out, nullptr);
}

TEST_F(TrimEdgeCurve, the_check_compares_the_piece_between_the_vertices_with_the_edge)
{
    int made = -1;
    RUN_FAILING_ON_RAISE([&] { made = MOD_set_edge_tol(nullptr, e, 1e-5, true, true, true); },
                         "CNS__generate_sp_approx",
                   "CNS__polygon_between_samples", "CNS__rel_unfit_at_fraction", "CNS__rel_to_surface_from",
                   "CNS__rel_to_curve_between", "CNS__parm_into_interval", "CNS__seam_step_class",
                   "CNS__seam_crossing", "CNS__nearest_degeneracy", "CNS__degeneracy_inward_direction",
                   "CNS__degen_irregularity", "CNS_uv_points_coincide");
    ASSERT_EQ(made, 7);
    const vector from = start->point->pvec;
    const vector to = end->point->pvec;
    const vector d = (1.0 / side) * (to - from);
    struct check_case {
        const char* name;
        node* curve;
        int result;
    } cases[] = {
        {"a line along the edge", as_node(GDS_create_line(from, d, DS_permanent)), 0},
        // The piece between the feet of the edge's own vertices runs from
        // the start vertex to the end vertex whichever way its line runs; on
        // a line against the edge it is backwards on the line and coincides
        // with nothing, which the check lets pass.
        {"a line against the edge", as_node(GDS_create_line(to, -1.0 * d, DS_permanent)), 0},
    };
    for (const check_case& c : cases) {
        SCOPED_TRACE(c.name);
        TRIMMED_CURVE_s* out = nullptr;
        int result = -1;
        const std::string raised = raised_by(
            [&] { result = MOD__trim_tolerant_edge_curve(&out, c.curve, e, true, NULL_DOUBLE, NULL_DOUBLE); });
        ASSERT_EQ(raised, "");
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(out != nullptr, c.result == 0);
    }
}

}  // namespace
