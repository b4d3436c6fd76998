// Whether a rolling-ball blend is usable at a spine parameter: the ball
// against the spine's curvature and then the contact geometry, the contact
// test of side blends, "L" ends of side blends in a box, and whether one
// spine leaves another.
#include "tests/kernel/construct/blend_spine_fixture.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include "kernel/intersect/coi.h"

namespace {

using namespace blend_spine_test;

// A blend about the circle of the given radius round the z axis (t = 0 at
// (radius, 0, 0)) between two planes whose normals at t = 0 are `first`
// and `second` (unit vectors), each one unit from the spine point: the
// contacts lie along minus those normals.
node* blend_between_planes(double spine_radius, vector first, vector second)
{
    const vector centre{spine_radius, 0, 0};
    node* circle = as_node(GDS_create_circle({0, 0, 0}, Z, spine_radius, DS_temporary, X));
    node* p0 = as_node(GDS_create_plane(centre - first, first, DS_temporary, MAT_perpendicular(first)));
    node* p1 = as_node(GDS_create_plane(centre - second, second, DS_temporary, MAT_perpendicular(second)));
    return as_node(GDS_create_blended_edge({p0, 1.0, 1.0, 'R'}, {p1, 1.0, 1.0, 'R'}, circle, '_', nullptr, nullptr,
                                           '+', DS_temporary));
}

class BlendRegularity : public ModelEvaluation {};

TEST_F(BlendRegularity, BallAgainstTheSpinesCurvatureThenTheContacts)
{
    const double h = 1 / std::sqrt(2.0);
    // Contacts down-inwards and up-inwards: the arc between them passes the
    // spine's centre of curvature, so a ball wider than the curvature folds.
    const vector towards_axis[2] = {{h, 0, h}, {h, 0, -h}};
    // Contacts down-outwards and up-outwards: the arc turns away from it.
    const vector away_from_axis[2] = {{-h, 0, h}, {-h, 0, -h}};
    struct regular_case {
        const char* name;
        double spine_radius;
        const vector* normals;
        bool doubling;
        bool regular;
    };
    const regular_case cases[] = {
        {"ball of radius 1 on a spine of radius 2", 2.0, towards_axis, false, true},
        {"ball of radius 1 on a spine of radius 0.5", 0.5, towards_axis, false, false},
        {"doubled ball on a spine of radius 1.5", 1.5, towards_axis, true, false},
        {"single ball on a spine of radius 1.5", 1.5, towards_axis, false, true},
        {"ball wider than the curvature, contacts turned away", 0.5, away_from_axis, false, true},
    };
    for (const regular_case& c : cases) {
        node* blend = blend_between_planes(c.spine_radius, c.normals[0], c.normals[1]);
        EXPECT_EQ(QSU_blend_regular_at(blend, 0.0, NULL_INT, c.doubling, nullptr), c.regular) << c.name;
    }

    node* line = as_node(GDS_create_line({0, 0, 0}, X, DS_temporary));
    node* straight = as_node(GDS_create_blended_edge(
        {as_node(GDS_create_plane({0, 0, -1}, Z, DS_temporary, X)), 1.0, 1.0, 'R'},
        {as_node(GDS_create_plane({0, -1, 0}, Y, DS_temporary, X)), 1.0, 1.0, 'R'}, line, '_', nullptr, nullptr, '+',
        DS_temporary));
    EXPECT_TRUE(QSU_blend_regular_at(straight, 0.3, NULL_INT, true, nullptr)) << "a straight spine never folds";
    EXPECT_FALSE(QSU_blend_regular_at(straight, NULL_DOUBLE, NULL_INT, false, nullptr)) << "no parameter";
    EXPECT_FALSE(QSU_blend_regular_at(line, 0.3, NULL_INT, false, nullptr)) << "not a blend";
    reinterpret_cast<BLENDED_EDGE_s*>(straight)->spine = nullptr;
    EXPECT_FALSE(QSU_blend_regular_at(straight, 0.3, NULL_INT, false, nullptr)) << "a blend without spine";
}

TEST_F(BlendRegularity, AtAChartHvecAgreesWithTheSpineEvaluation)
{
    // On the ellipse the ball of radius 1.2 is narrower than the curvature
    // near (1, 0, 0) and wider near the far ends.
    INTERSECTION_s* spine = ellipse_spine(0.0, M_PI, 41, false, 3.0);
    ASSERT_NE(spine, nullptr);
    node* blend = as_node(blend_on(spine, 1.2));
    for (const int index : {0, 5, 14, 20, 26, 40}) {
        const double t = QCU_chart_index_to_parameter(index, spine->chart);
        bool at_hvec = false, evaluated = false;
        RUN_FAILING_ON_RAISE([&] {
            at_hvec = QSU_blend_regular_at(blend, t, index, false, nullptr);
            evaluated = QSU_blend_regular_at(blend, t, NULL_INT, false, nullptr);
        }, "ISS_intersect_between_pvecs", "ISS_recover_intersection_march", "ISS__mar_recovery", "ISS_intersect");
        EXPECT_EQ(at_hvec, evaluated) << "hvec " << index;
    }
    EXPECT_TRUE(QSU_blend_regular_at(blend, QCU_chart_index_to_parameter(0, spine->chart), 0, false, nullptr));
    EXPECT_FALSE(QSU_blend_regular_at(blend, QCU_chart_index_to_parameter(20, spine->chart), 20, false, nullptr));
}

TEST_F(BlendRegularity, ValidityWithoutTheContactTestIsTheBlendsRegularity)
{
    INTERSECTION_s* spine = ellipse_spine(0.0, M_PI, 41, false, 3.0);
    ASSERT_NE(spine, nullptr);
    BLENDED_EDGE_s* blend = blend_on(spine, 1.2);
    const double near_end = QCU_chart_index_to_parameter(2, spine->chart);
    const double far_end = QCU_chart_index_to_parameter(20, spine->chart);
    EXPECT_TRUE(blend_valid_at_parm(blend, near_end, 2, false));
    EXPECT_FALSE(blend_valid_at_parm(blend, far_end, 20, false));
    // With the contact test only side blends are examined: the sides here
    // are a cylinder and a plane.
    EXPECT_TRUE(blend_valid_at_parm(blend, far_end, 20, true));
    EXPECT_FALSE(blend_valid_at_parm(blend, NULL_DOUBLE, NULL_INT, false));
}

TEST_F(BlendRegularity, BlendEndInvalidOnlyForLEndsInTheBoxWhereTheSideBlendFolds)
{
    // The spine of the new blend is an intersection whose first surface is a
    // side blend between two planes on an intersection circle: its contacts
    // at (radius, 0, 0) point down-inwards and up-inwards, so its doubled
    // ball folds on a circle of radius 1.5 and not on one of radius 4. The
    // spine's start lies on the side blend there; its end is a "B" limit.
    const auto make = [](double side_radius, char start_type) {
        const double h = 1 / std::sqrt(2.0);
        const vector n0{h, 0, h}, n1{h, 0, -h};
        const vector centre{side_radius, 0, 0};
        INTERSECTION_s* side_spine = circle_spine(side_radius, -1.0, 1.0, 21, false, 0.0);
        node* p0 = as_node(GDS_create_plane(centre - n0, n0, DS_temporary, MAT_perpendicular(n0)));
        node* p1 = as_node(GDS_create_plane(centre - n1, n1, DS_temporary, MAT_perpendicular(n1)));
        BLENDED_EDGE_s* side = GDS_create_blended_edge({p0, 1.0, 1.0, 'R'}, {p1, 1.0, 1.0, 'R'},
                                                       as_node(side_spine), '_', nullptr, nullptr, '+', DS_temporary);
        hvec ends[2]{};
        ends[0].pvec = centre - n0;
        ends[1].pvec = centre + vector{0, 0.3, 0};
        for (hvec& e : ends) {
            e.tangent = Y;
            e.t = NULL_DOUBLE;
            e.u[0] = e.v[0] = e.u[1] = e.v[1] = NULL_DOUBLE;
        }
        INTERSECTION_s* spine = GDS_create_intersection(as_node(side), plane_through_origin(Z), start_type, &ends[0],
                                                        'B', &ends[1], DS_temporary);
        return as_node(GDS_create_blended_edge({as_node(side), 0.5, 1.0, 'R'}, {plane_through_origin(Z), 0.5, 1.0, 'R'},
                                               as_node(spine), '_', nullptr, nullptr, '+', DS_temporary));
    };
    const box around{{-5, 5}, {-5, 5}, {-5, 5}};
    const box elsewhere{{20, 30}, {20, 30}, {20, 30}};
    struct end_case {
        const char* name;
        double side_radius;
        char end_type;
        box within;
        bool invalid;
    };
    const end_case cases[] = {
        {"L end in the box on a side blend that folds doubled", 1.5, 'L', around, true},
        {"L end outside the box", 1.5, 'L', elsewhere, false},
        {"B end in the box", 1.5, 'B', around, false},
        {"L end on a side blend that stays regular", 4.0, 'L', around, false},
    };
    for (const end_case& c : cases) {
        node* blend = make(c.side_radius, c.end_type);
        bool answer = !c.invalid;
        RUN_FAILING_ON_RAISE([&] { answer = blend_end_invalid(blend, c.within); }, "ISS_intersect_between_pvecs", "ISS_recover_intersection_march", "ISS__mar_recovery", "ISS_intersect");
        EXPECT_EQ(answer, c.invalid) << c.name;
    }
    EXPECT_FALSE(blend_end_invalid(plane_through_origin(Z), around)) << "not a blend";
}

TEST_F(BlendRegularity, SpineLeavesSpine)
{
    node* closed = as_node(GDS_create_circle({0, 0, 0}, Z, 1.0, DS_temporary, X));
    INTERSECTION_s* arc = circle_spine(1.0, -0.5, 0.5, 11, false, 0.0);
    INTERSECTION_s* longer = circle_spine(1.0, -1.0, 1.0, 21, false, 0.0);
    INTERSECTION_s* elsewhere = circle_spine(2.0, -0.5, 0.5, 11, false, 0.0);
    ASSERT_NE(arc, nullptr);
    struct leave_case {
        const char* name;
        node* first;
        node* second;
        bool leaves;
    };
    const leave_case cases[] = {
        {"the first spine is periodic", closed, as_node(elsewhere), false},
        {"only the second spine is periodic", as_node(arc), closed, true},
        {"the second runs within the first", as_node(longer), as_node(arc), false},
        {"the second's ends lie off the first", as_node(arc), as_node(longer), true},
        {"the second lies elsewhere", as_node(arc), as_node(elsewhere), true},
    };
    for (const leave_case& c : cases) {
        bool answer = !c.leaves;
        RUN_FAILING_ON_RAISE([&] { answer = spine_leaves_spine(c.first, c.second); }, "ISS_intersect_between_pvecs", "ISS_recover_intersection_march", "ISS__mar_recovery", "ISS_intersect");
        EXPECT_EQ(answer, c.leaves) << c.name;
    }
}

}  // namespace
