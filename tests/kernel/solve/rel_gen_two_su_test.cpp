// The general two-surface solver: a plane, a silhouette and B-surfaces
// against a rational quarter cylinder under every control, each pair in
// both orders, the boundary re-solve off the patch, the bounding sphere
// and the unsuitable pair.
#include "tests/kernel/maths/report_capture.h"
#include "tests/kernel/solve/two_surface_fixture.h"

#include <cmath>
#include <string>

namespace {

using namespace two_surface;

const double r = std::sqrt(0.5);

struct two_result {
    bool found = false;
    int code = -1;
    svec out[2] = {};
};

two_result relax(const request& q, int control, const interval* region = nullptr, double radius = NULL_DOUBLE)
{
    two_result t;
    t.found = REL__gen_two_su(&t.out[0], &t.out[1], &t.code, control, region, radius, q.records);
    return t;
}

// Each output belongs to the caller's surface of its place, lies at the
// expected point and, when parametric, has parameters that reach it.
void expect_on_both(const two_result& t, const request& q, vector expected, double tolerance = 1e-6)
{
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(t.out[i].surface, q.records[i].surface);
        EXPECT_LT(gap(t.out[i].pvec, expected), tolerance);
        if (DS_node_type(t.out[i].surface) != B_SURFACE_nt) continue;
        ASSERT_NE(t.out[i].u, NULL_DOUBLE);
        EXPECT_LT(gap(point_at(t.out[i].surface, t.out[i].u, t.out[i].v), expected), tolerance);
    }
}

}  // namespace

// The quarter cylinder meets the plane z = 0.25 on the arc (cos a, sin a,
// 0.25); seen from infinity along (1, -1, 0) its silhouette is the line
// x = y = sqrt(1/2).
TEST_F(Solving, EveryPairReachesTheRelationOfItsControl)
{
    node* cylinder = quarter_cylinder();
    node* flat = plane({0, 0, 0.25}, {0, 0, 1});
    node* flat_b = b_plane(0.25);
    node* outline = silhouette(cylinder, true, {1, -1, 0});
    const double u35 = u_at_angle(cylinder, 35 * pi / 180), u30 = u_at_angle(cylinder, pi / 6);
    const vector ortho_foot{2 / std::sqrt(5.0), 1 / std::sqrt(5.0), 0.25};
    const vector Q{2, 1, 0.7}, origin{0, 0, 0}, diagonal{1, -1, 0};

    struct pair_case {
        const char* name;
        node* a;
        node* b;
        int control;
        vector Q;
        vector N;
        double start[4];  // (u, v) of a, then of b; null for an implicit surface
        vector expected;
    } cases[] = {
        // Plane and B-surface: relation 5 unless in plane (relation 9).
        {"plane, cylinder, orthogonal", flat, cylinder, REL_orthogonal, Q, null_vector,
         {NULL_DOUBLE, NULL_DOUBLE, u35, 0.6}, ortho_foot},
        {"cylinder, plane, orthogonal", cylinder, flat, REL_orthogonal, Q, null_vector,
         {u35, 0.6, NULL_DOUBLE, NULL_DOUBLE}, ortho_foot},
        {"plane, cylinder, loose is orthogonal", flat, cylinder, REL_loose, Q, null_vector,
         {NULL_DOUBLE, NULL_DOUBLE, u35, 0.6}, ortho_foot},
        {"plane, cylinder, in plane", flat, cylinder, REL_in_plane, origin, diagonal,
         {NULL_DOUBLE, NULL_DOUBLE, u35, 0.6}, {r, r, 0.25}},
        {"cylinder, plane, in plane", cylinder, flat, REL_in_plane, origin, diagonal,
         {u35, 0.6, NULL_DOUBLE, NULL_DOUBLE}, {r, r, 0.25}},
        // Two B-surfaces: relation 8 unless in plane (relation 11).
        {"B-plane, cylinder, orthogonal", flat_b, cylinder, REL_orthogonal, Q, null_vector,
         {0.7, 0.62, u35, 0.6}, ortho_foot},
        {"cylinder, B-plane, loose is orthogonal", cylinder, flat_b, REL_loose, Q, null_vector,
         {u35, 0.6, 0.7, 0.62}, ortho_foot},
        {"B-plane, cylinder, in plane", flat_b, cylinder, REL_in_plane, origin, diagonal,
         {0.7, 0.62, u35, 0.6}, {r, r, 0.25}},
        // Silhouette and B-surface: relation 6 (loose), 7 (orthogonal), 10
        // (in plane). The loose relation moves along u only here, so z stays.
        {"silhouette, cylinder, orthogonal", outline, cylinder, REL_orthogonal, {2, 2, 0.4}, null_vector,
         {NULL_DOUBLE, NULL_DOUBLE, u35, 0.6}, {r, r, 0.4}},
        {"cylinder, silhouette, orthogonal", cylinder, outline, REL_orthogonal, {2, 2, 0.4}, null_vector,
         {u35, 0.6, NULL_DOUBLE, NULL_DOUBLE}, {r, r, 0.4}},
        {"silhouette, cylinder, in plane", outline, cylinder, REL_in_plane, {0, 0, 0.3}, {0, 0, 1},
         {NULL_DOUBLE, NULL_DOUBLE, u35, 0.6}, {r, r, 0.3}},
        {"silhouette, cylinder, loose from 30 degrees", outline, cylinder, REL_loose, {5, -3, 9}, null_vector,
         {NULL_DOUBLE, NULL_DOUBLE, u30, v_at_height(0.2)}, {r, r, 0.2}},
        {"cylinder, silhouette, loose from 30 degrees", cylinder, outline, REL_loose, {-4, 1, -2}, null_vector,
         {u30, v_at_height(0.2), NULL_DOUBLE, NULL_DOUBLE}, {r, r, 0.2}},
    };
    for (const pair_case& c : cases) {
        SCOPED_TRACE(c.name);
        const request q = make_request(c.a, c.b, c.Q, c.N, c.start[0], c.start[1], c.start[2], c.start[3]);
        const two_result t = relax(q, c.control);
        EXPECT_TRUE(t.found);
        EXPECT_EQ(t.code, REL_two_su_converged_normally);
        expect_on_both(t, q, c.expected);
    }
}

TEST_F(Solving, AFootOffThePatchIsFoundOnItsBoundary)
{
    node* cylinder = quarter_cylinder();
    node* flat = plane({0, 0, 0.25}, {0, 0, 1});
    // The nearest point of the whole circle lies at 153 degrees, off the
    // quarter; on the quarter it is the end of the arc at y.
    const request q = make_request(flat, cylinder, {-2, 1, 0.7}, null_vector, NULL_DOUBLE, NULL_DOUBLE, 0.9, 0.6);
    const interval boxes[4] = {null_interval, null_interval, {0, 1}, {0, 1}};
    const two_result t = relax(q, REL_orthogonal, boxes);
    EXPECT_TRUE(t.found);
    EXPECT_EQ(t.code, REL_two_su_hit_boundary);
    expect_on_both(t, q, {0, 1, 0.25});
    EXPECT_NEAR(t.out[1].u, 1.0, 1e-9);

    // The same with the pair the other way round: the box follows its
    // surface.
    const request swapped = make_request(cylinder, flat, {-2, 1, 0.7}, null_vector, 0.9, 0.6);
    const interval swapped_boxes[4] = {{0, 1}, {0, 1}, null_interval, null_interval};
    const two_result s = relax(swapped, REL_orthogonal, swapped_boxes);
    EXPECT_TRUE(s.found);
    EXPECT_EQ(s.code, REL_two_su_hit_boundary);
    expect_on_both(s, swapped, {0, 1, 0.25});
}

TEST_F(Solving, TheBoundingSphereIsAroundThePointToRelaxFrom)
{
    node* cylinder = quarter_cylinder();
    node* flat = plane({0, 0, 0.25}, {0, 0, 1});
    // The answer lies 1.32 from Q: a sphere of radius 1.2 is left, one of
    // 1.5 (whose square would be 2.25) is not, and no radius tests nothing.
    const vector Q{2, 1, 0.7};
    const request q = make_request(flat, cylinder, Q, null_vector, NULL_DOUBLE, NULL_DOUBLE,
                                   u_at_angle(cylinder, 0.5), 0.6);
    const vector foot{2 / std::sqrt(5.0), 1 / std::sqrt(5.0), 0.25};
    ASSERT_NEAR(gap(Q, foot), 1.32, 0.01);

    const two_result left = relax(q, REL_orthogonal, nullptr, 1.2);
    EXPECT_FALSE(left.found);
    EXPECT_EQ(left.code, REL_two_su_left_region);
    for (double radius : {1.5, NULL_DOUBLE}) {
        SCOPED_TRACE(radius);
        const two_result t = relax(q, REL_orthogonal, nullptr, radius);
        EXPECT_TRUE(t.found);
        EXPECT_EQ(t.code, REL_two_su_converged_normally);
        expect_on_both(t, q, foot);
    }
}

// An unsuitable pair used to answer no with the code never written.
TEST_F(Solving, AnUnsuitableMethodAnswersNoWithTheFailureCode)
{
    report_capture reports;
    node* cylinder = quarter_cylinder();
    const request q = make_request(plane({0, 0, 0.25}, {0, 0, 1}), cylinder, {2, 1, 0.7}, null_vector, NULL_DOUBLE,
                                   NULL_DOUBLE, 0.5, 0.6);
    for (int method : {6, 12, -1}) {
        SCOPED_TRACE(method);
        reports.clear();
        svec out[2] = {};
        out[0].u = 7.0;
        int code = -1;
        EXPECT_FALSE(
            REL__two_su_by_method(&out[0], &out[1], &code, REL_orthogonal, nullptr, NULL_DOUBLE, q.records, method,
                                  false));
        EXPECT_EQ(code, REL_two_su_fail);
        EXPECT_EQ(out[0].u, 7.0) << "the outputs are untouched";
        ASSERT_EQ(reports.all().size(), 1u);
        EXPECT_EQ(reports.all()[0].format, "not a suitable surface combination");
        EXPECT_EQ(reports.all()[0].routine, "REL__gen_two_su");
        EXPECT_EQ(reports.all()[0].error_class, ERR_mild_internal);
    }
}

// Two implicit surfaces and a surface with its silhouette go to the special
// routines.
TEST_F(Solving, ImplicitPairsGoToTheSpecialRoutines)
{
    node* cylinder = as_node(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 1.0, '+', DS_temporary, null_vector));
    node* flat = plane({0, 0, 0.25}, {0, 0, 1});
    const request q = make_request(flat, cylinder, {0.9, 0.5, 0.3});
    two_result t;
    const std::string raised = raised_by([&] { t = relax(q, REL_orthogonal); });
    ASSERT_FALSE(raised == "REL__impl_impl") << "the call failed: REL__impl_impl raised a failure";
    ASSERT_EQ(raised, "");
    EXPECT_TRUE(t.found);
    const double a = std::atan2(0.5, 0.9);
    expect_on_both(t, q, {std::cos(a), std::sin(a), 0.25});
    EXPECT_EQ(t.out[0].u, NULL_DOUBLE);
}

// A ball of radius 0.75 rolls between the floor z = 0 (side 0) and the wall
// x = 0 (side 1); its boundary 0 runs on the wall at z = 0.75. Relaxed with
// a B-surface copy of the wall, both relations find that line.
TEST_F(Solving, ABlendBoundaryMeetsItsPartnerSurface)
{
    const double r = 0.75;
    node* floor = plane({0, 0, 0}, {0, 0, 1});
    node* wall = plane({0, 0, 0}, {1, 0, 0});
    node* line = as_node(GDS_create_line({r, 0, r}, {0, 1, 0}, DS_temporary));
    node* blend = as_node(GDS_create_blended_edge({floor, r, 0.0, 'R'}, {wall, r, 0.0, 'R'}, line, '_', nullptr,
                                                  nullptr, '+', DS_temporary));
    node* bound = as_node(GDS_create_blend_bound(blend, 0, '+', DS_temporary));
    node* wall_b = bilinear({0, -2, -2}, {0, -2, 2}, {0, 2, -2}, {0, 2, 2});  // (u, v) = ((y + 2)/4, (z + 2)/4)

    struct bound_case {
        const char* name;
        bool bound_first;
        int control;
        vector Q;
        vector N;
    } cases[] = {
        {"orthogonal (relation 19)", true, REL_orthogonal, {0.5, 0.3, 2}, null_vector},
        {"orthogonal, partner first", false, REL_orthogonal, {0.5, 0.3, 2}, null_vector},
        {"in plane (relation 20)", true, REL_in_plane, {0, 0.3, 0}, {0, 1, 0}},
        {"in plane, partner first", false, REL_in_plane, {0, 0.3, 0}, {0, 1, 0}},
    };
    for (const bound_case& c : cases) {
        SCOPED_TRACE(c.name);
        const request q = c.bound_first ? make_request(bound, wall_b, c.Q, c.N, NULL_DOUBLE, NULL_DOUBLE, 0.6, 0.6)
                                        : make_request(wall_b, bound, c.Q, c.N, 0.6, 0.6);
        const two_result t = relax(q, c.control);
        EXPECT_TRUE(t.found);
        EXPECT_EQ(t.code, REL_two_su_converged_normally);
        expect_on_both(t, q, {0, 0.3, r});
    }
}
