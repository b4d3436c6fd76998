// Closest-point records: entity sets and their counts, single-entity set-up
// with its parameter checks, the lazy distance records of curve and face
// entries, the grid estimate of B-surfaces, and solutions written to suit
// their owner and sub-topology.
#include "kernel/check/clo.h"

#include "kernel/base/null_values.h"
#include "kernel/check/dis.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "tests/kernel/geometry/ray_cube_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks how entities become closest-point records and how found points are written back as
// solutions, on the fixture's cube and small temporary B-geometry. Entities enter a CLO_entity_set
// one at a time or through CLO_set_up_single_entity, and land in an array for their kind. Asking
// an entry for its distance record builds that record from the entry's range and estimate and the
// caller's options, then keeps it in the entry. CLO_write_solution works the other way: owner and
// sub-topology decide whether the result is a point, a cvec or an svec.
class ClosestPointRecords : public RayCube {
protected:
    // A cubic B-curve over [0, 2] (open).
    static node* open_curve()
    {
        // Degree 3 with 5 vertices needs 5 + 3 + 1 = 9 knots, which the multiplicities 4 + 1 + 4
        // supply, so the arrays have to change together. The end multiplicity of 4 makes the curve
        // start at the first vertex and end at the last.
        const double vertices[] = {0, 0, 0, 1, 1, 0, 2, 1, 0, 3, 0, 0, 4, 0, 1};
        const double knots[] = {0, 1, 2};
        const int mults[] = {4, 1, 4};
        return as_node(GDS_create_b_curve(3, 3, 5, vertices, 3, knots, mults, false, false, false, DS_temporary));
    }
    // The bilinear square [0, 1]^2 at z = 0 as a B-surface.
    static node* square()
    {
        // The vertices run with v fastest: (0, 0, 0) is followed by (0, 1, 0). So u follows x and
        // v follows y, and the grid test relies on a point (x, y) having the parameters (x, y).
        const double vertices[] = {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0};
        const double knots[] = {0, 1};
        const int mults[] = {2, 2};
        return as_node(GDS_create_b_surface_of_data(1, 1, 2, 2, vertices, 2, 2, knots, knots, mults, mults, false,
                                                    false, false, false, false, 3, '+', DS_temporary));
    }
    static bool reported(const report_capture& capture, const std::string& format)
    {
        for (const captured_report& r : capture.all())
            if (r.format == format) return true;
        return false;
    }
    static CLO_options nearest_options()
    {
        return CLO_options{false, false, RES_linear(), RES_ten_size(), 0.0};
    }
};

TEST_F(ClosestPointRecords, EntitySetsCountByKindAndClass)
{
    report_capture capture;
    CLO_entity_set set{};
    CLO_make_entity_set(&set, 4);
    EXPECT_EQ(CLO_add_entity(&set, cube.faces[0]), 0);
    EXPECT_EQ(CLO_add_entity(&set, cube.edges[0]), 0);
    EXPECT_EQ(CLO_add_entity(&set, open_curve()), 0);
    // The refused shell must leave the counts alone: four entities are offered and the total stays
    // 3, as 1 geometric (the curve) plus 2 topological (the face and the edge).
    EXPECT_EQ(CLO_add_entity(&set, as_node(back)), 2) << "a shell is no entity of a set";
    EXPECT_TRUE(reported(capture, "The supplied entity type is not supported"));
    EXPECT_EQ(set.total, 3);
    EXPECT_EQ(set.geometric, 1);
    EXPECT_EQ(set.topological, 2);
    EXPECT_EQ(set.n_faces, 1);
    EXPECT_EQ(set.n_edges, 1);
    EXPECT_EQ(set.n_curves, 1);
    EXPECT_EQ(set.faces[0]->face, reinterpret_cast<FACE_s*>(cube.faces[0]));
    EXPECT_EQ(set.curves[0]->t_low, NULL_DOUBLE);
    EXPECT_EQ(set.curves[0]->dis, nullptr) << "distance records wait for their first use";
}

TEST_F(ClosestPointRecords, SingleEntitySetUpChecksParameters)
{
    report_capture capture;
    const double angular = RES_angular();
    node* curve = open_curve();
    node* circle_node = as_node(GDS_create_circle({0, 0, 0}, {0, 0, 1}, 1.0, DS_temporary, {1, 0, 0}));
    // The result is 0 for an accepted entity, 1 for a parameter out of range and 2 for an
    // unsupported kind. The range check allows a small overshoot: half the angular resolution past
    // the end at 2.0 passes, 1e-6 past it does not. The circle takes 100.0, nearly 16 turns, since
    // a periodic curve has no end to pass.
    struct {
        const char* name;
        node* entity;
        double parameters[2];
        int result;
        const char* message;
    } cases[] = {
        {"an open curve at its end", curve, {2.0, NULL_DOUBLE}, 0, nullptr},
        {"an open curve just beyond its end", curve, {2.0 + 0.5 * angular, NULL_DOUBLE}, 0, nullptr},
        {"an open curve beyond its end", curve, {2.0 + 1e-6, NULL_DOUBLE}, 1, "Curve parameter is out of range"},
        {"a periodic curve far round", circle_node, {100.0, NULL_DOUBLE}, 0, nullptr},
        {"a B-surface inside", square(), {0.5, 0.5}, 0, nullptr},
        {"a B-surface beyond", square(), {0.5, 1.5}, 1, "Surface parameter/s is out of range"},
        {"a shell", as_node(back), {NULL_DOUBLE, NULL_DOUBLE}, 2, "The supplied entity is not supported: $=node"},
        {"a body", cube.body, {NULL_DOUBLE, NULL_DOUBLE}, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        capture.clear();
        CLO_entity_set set{};
        EXPECT_EQ(CLO_set_up_single_entity(&set, c.entity, null_vector, c.parameters, nullptr), c.result);
        if (c.message != nullptr) {
            EXPECT_TRUE(reported(capture, c.message));
        }
        if (c.result == 0) {
            EXPECT_EQ(set.total, 1);
            EXPECT_EQ(set.geometric + set.topological, 1);
        }
    }
}

TEST_F(ClosestPointRecords, CurveEntriesMeasureTheirRangeWithTheModeOfTheirEstimate)
{
    node* curve = open_curve();
    const CLO_options nearest = nearest_options();
    CLO_options all = nearest;
    all.all_solutions = true;
    // An estimate parameter gives local mode; without one, all_solutions picks all minima and its
    // absence the nearest mode. Four nulls as range leave the whole curve, 0 to 2, while 0.5 and
    // 1.5 in the first pair cut it down to that piece.
    struct {
        const char* name;
        double range[4];
        double t;
        const CLO_options* options;
        double low, high;
        int mode;
    } cases[] = {
        {"whole curve, nearest", {NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE}, NULL_DOUBLE, &nearest, 0, 2,
         DIS_nearest_mode},
        {"a piece, all minima", {0.5, 1.5, NULL_DOUBLE, NULL_DOUBLE}, NULL_DOUBLE, &all, 0.5, 1.5, DIS_all_minima_mode},
        {"an estimate parameter", {NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE}, 1.2, &nearest, 0, 2,
         DIS_local_mode},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CLO_entity_set set{};
        const double parameters[2] = {c.t, NULL_DOUBLE};
        ASSERT_EQ(CLO_set_up_single_entity(&set, curve, null_vector, parameters, c.range), 0);
        dis_curve_data* dis = CLO__curve_data_dis_data(set.curves[0], c.options);
        ASSERT_NE(dis, nullptr);
        EXPECT_EQ(CLO__curve_data_dis_data(set.curves[0], c.options), dis) << "made once";
        EXPECT_NEAR(dis->start->t, c.low, 1e-12);
        EXPECT_NEAR(dis->end->t, c.high, 1e-12);
        EXPECT_EQ(dis->mode, c.mode);
        if (c.t != NULL_DOUBLE) {
            ASSERT_NE(dis->estimate, nullptr);
            EXPECT_EQ(dis->estimate->t, c.t);
        }
    }
}

TEST_F(ClosestPointRecords, AFaceThatDoesNotCoverItsSurfaceSearchesAllMinima)
{
    CLO_entity_set set{};
    ASSERT_EQ(CLO_set_up_single_entity(&set, cube.faces[0], null_vector, nullptr, nullptr), 0);
    // Nearest is asked for, yet the record must come out as all minima: the closest point of the
    // whole plane may lie outside the face, and a search for that one point would then miss the
    // answer on the face.
    const CLO_options nearest = nearest_options();
    dis_surface_data* dis = CLO__face_data_dis_data(set.faces[0], &nearest);
    ASSERT_NE(dis, nullptr);
    EXPECT_EQ(dis->mode, DIS_all_minima_mode);
    EXPECT_FALSE(dis->region_given) << "the face's box is no caller's region";
    ASSERT_NE(dis->region, nullptr);
    EXPECT_NEAR(dis->region->u.high - dis->region->u.low, 1.0, 1e-9) << "the face's parameter box";
    box b{};
    ASSERT_TRUE(DIS_surface_data_box(&b, dis));
    EXPECT_LE(b.x.low, 1e-9);
}

TEST_F(ClosestPointRecords, TheGridEstimateStopsAtAGridPointNearTheEstimate)
{
    report_capture capture;
    node* s = square();
    svec out{};
    // (2/9, 1/3) is a grid point; a point just above it stops the search
    // there, before the grid runs on.
    ASSERT_TRUE(get_est_avoiding_rel_tree(&out, {2.0 / 9, 1.0 / 3, 10 * RES_linear()}, s));
    EXPECT_NEAR(out.u, 2.0 / 9, 1e-12);
    EXPECT_NEAR(out.v, 1.0 / 3, 1e-12);
    EXPECT_TRUE(reported(capture, "Using alternative method to AVOID REL TREE PERFORMANCE OVERHEAD"));
    // Far from the sheet: the nearest grid point all the same.
    ASSERT_TRUE(get_est_avoiding_rel_tree(&out, {0.9, 0.05, 3}, s));
    // The expected values are ninths: 0.9 lies 0.011 from 8/9 but 0.1 from 1, and 0.05 is nearer
    // to 0 than to 1/9. The height of 3 adds the same amount to every squared distance, so it does
    // not change which grid point wins.
    EXPECT_NEAR(out.u, 8.0 / 9, 1e-12);
    EXPECT_NEAR(out.v, 0.0, 1e-12);
}

TEST_F(ClosestPointRecords, SolutionsSuitTheirOwnerAndSubTopology)
{
    report_capture capture;
    FACE_s* top = cube_face({0, 0, 1});
    EDGE_s* edge = cube_edge({0, 0, 1}, {1, 0, 1});
    VERTEX_s* corner = cube_vertex({1, 1, 1});
    CLO_solution s{};

    const vector on_top{0.25, 0.5, 1};
    CLO_write_solution(&s, CLO_point_kind, &on_top, true, 3, as_node(top), nullptr);
    EXPECT_EQ(s.kind, CLO_surface_kind) << "a point on a face becomes an svec";
    ASSERT_NE(s.surface_point, nullptr);
    double parameters[2] = {};
    CLO_solution_parameters(parameters, &s);
    EXPECT_NE(parameters[0], NULL_DOUBLE);
    EXPECT_NE(parameters[1], NULL_DOUBLE);

    cvec along{};
    bool sense = true;
    along.curve = QTP_unbounded_curve_of_edge(&sense, edge);
    along.pvec = {0.5, 0, 1};
    along.t = NULL_DOUBLE;
    // The cvec lies at (0.5, 0, 1) but the corner at (1, 1, 1): the result takes the corner's
    // position, so the sub-topology outranks the point handed in.
    CLO_write_solution(&s, CLO_curve_kind, &along, true, 3, cube.body, as_node(corner));
    EXPECT_EQ(s.kind, CLO_point_kind) << "at a vertex of a body, the vertex's point";
    EXPECT_NEAR(length(s.point - vector{1, 1, 1}), 0.0, 1e-12);
    EXPECT_EQ(s.sub_topology, as_node(corner));

    CLO_write_solution(&s, CLO_curve_kind, &along, true, 3, as_node(edge), as_node(top));
    EXPECT_TRUE(reported(capture, "Unexpected sub-topology type on edge: $node_type"));
    EXPECT_EQ(s.kind, CLO_curve_kind);
    EXPECT_EQ(s.sub_topology, nullptr);

    svec at{top->surface, on_top, NULL_DOUBLE, NULL_DOUBLE};
    // Passes false and 1 where the earlier writes passed true and 3, so the checks of isolated and
    // inside below can tell new values from old ones.
    CLO_write_solution(&s, CLO_surface_kind, &at, false, 1, cube.body, as_node(edge));
    EXPECT_EQ(s.kind, CLO_curve_kind) << "on an edge of a body, a cvec on the edge's curve";
    EXPECT_FALSE(s.isolated);
    EXPECT_EQ(s.inside, 1);

    CLO_point_solution(&s, {1, 2, 3});
    EXPECT_EQ(s.kind, CLO_point_kind);
    EXPECT_TRUE(s.isolated);
    EXPECT_EQ(s.inside, CLO_not_inside);
    EXPECT_EQ(s.owner, nullptr);
    // The array still holds the face's parameters from the first write, so the null expected here
    // has to be written by this call.
    CLO_solution_parameters(parameters, &s);
    EXPECT_EQ(parameters[0], NULL_DOUBLE);
}

TEST_F(ClosestPointRecords, ACvecOnAnUnexpectedSubTopologyNamesTheOwnerOfItsCurve)
{
    FACE_s* top = cube_face({0, 0, 1});
    EDGE_s* edge = cube_edge({0, 0, 1}, {1, 0, 1});
    bool sense = true;
    cvec along{QTP_unbounded_curve_of_edge(&sense, edge), {0.5, 0, 1}, NULL_DOUBLE};
    ASSERT_NE(along.curve, nullptr);
    struct case_row {
        node* owner;
        node* sub_topology;
        const char* message;
        int kind;
    };
    // The owner alone decides the kind: a body keeps the cvec, while a face turns it into an svec.
    // A face and a null as sub-topology are treated alike.
    const case_row rows[] = {
        {cube.body, as_node(top), "Unexpected sub-topology type for cvec solution on body/shell/loop: $node_type",
         CLO_curve_kind},
        {cube.body, nullptr, "Unexpected sub-topology type for cvec solution on body/shell/loop: $node_type",
         CLO_curve_kind},
        {as_node(top), nullptr, "Unexpected sub-topology type for cvec solution on face: $node_type",
         CLO_surface_kind},
        {as_node(top), as_node(top), "Unexpected sub-topology type for cvec solution on face: $node_type",
         CLO_surface_kind},
    };
    for (const case_row& row : rows) {
        // Each row needs its own capture, as two rows share each message and an old report would
        // pass for a new one.
        report_capture capture;
        CLO_solution s{};
        CLO_write_solution(&s, CLO_curve_kind, &along, true, 3, row.owner, row.sub_topology);
        EXPECT_TRUE(reported(capture, row.message)) << row.message;
        EXPECT_EQ(s.kind, row.kind);
        EXPECT_EQ(s.owner, row.owner);
        EXPECT_EQ(s.sub_topology, as_node(edge)) << "the edge that owns the curve, not the curve: " << row.message;
    }
}

TEST_F(ClosestPointRecords, ACvecNearAnEdgesVertexNamesIt)
{
    EDGE_s* edge = cube_edge({0, 0, 1}, {1, 0, 1});
    bool sense = true;
    // The point sits a quarter of the linear resolution off the vertex, so the match has to be
    // made within tolerance, not by equality.
    cvec c{QTP_unbounded_curve_of_edge(&sense, edge), {1, 0, 1 + 0.25 * RES_linear()}, NULL_DOUBLE};
    VERTEX_s* v = nullptr;
    EXPECT_EQ(QTP_cvec_vertex_of_edge(&v, &c, edge), 3);
    EXPECT_EQ(v, cube_vertex({1, 0, 1}));
    // At mid-edge the result is 1 with no vertex. The pointer still holds the vertex found above,
    // so the call has to clear it itself.
    c.pvec = {0.5, 0, 1};
    EXPECT_EQ(QTP_cvec_vertex_of_edge(&v, &c, edge), 1);
    EXPECT_EQ(v, nullptr);
}

}  // namespace
