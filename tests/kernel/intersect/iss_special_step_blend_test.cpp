// Helpers of the blended-edge pairs: coincidence through offsets, the
// closed-form boundary ellipse of a blend on an elliptic spine, and the
// marking of a frame's pieces.
#include "tests/kernel/intersect/iss_special_fixture.h"

#include <cmath>
#include <string>

namespace {

class BlendHelpers : public SpecialPairs {
protected:
    // A blended edge on the elliptic spine (centre c, normal z, x axis x,
    // radii a and b) whose support k is `support` at signed range `range`.
    static node* elliptic_blend(node* support, int k, double range, vector c, double a, double b)
    {
        auto* blend = reinterpret_cast<BLENDED_EDGE_s*>(DS_alloc_node(BLENDED_EDGE_nt, 0, DS_temporary, nullptr));
        blend->sense = '+';
        blend->blend_type = 'R';
        blend->surface[k] = support;
        blend->surface[1 - k] = plane({0, 0, 0}, x_dir);
        blend->range[k] = range;
        blend->range[1 - k] = range;
        blend->spine = n(GDS_create_ellipse(c, z_dir, a, x_dir, b, DS_temporary));
        return n(blend);
    }
    static const ELLIPSE_s* ellipse_of(node* curve) { return reinterpret_cast<const ELLIPSE_s*>(curve); }
};

TEST_F(BlendHelpers, EllipticSpineOnTheBlendsOwnPlane)
{
    struct plane_case {
        const char* name;
        char sense;
        double range;
        double centre_z;  // of the boundary ellipse, the spine at z = 0.5
    };
    const plane_case cases[] = {
        {"positive plane, range 0.5", '+', 0.5, 0.0},
        {"positive plane, range -0.5", '+', -0.5, 1.0},
        {"negative plane, range 0.5", '-', 0.5, 1.0},
    };
    for (const plane_case& c : cases) {
        SCOPED_TRACE(c.name);
        node* floor = plane({0, 0, 0}, z_dir, c.sense);
        node* blend = elliptic_blend(floor, 0, c.range, {0, 0, 0.5}, 3.0, 2.0);
        node* curve = nullptr;
        int code = -1;
        ASSERT_EQ(raised_by([&] { code = ISS__surface_b_edge_ellipse(&curve, floor, blend, DS_temporary, true, 0); }),
                  "");
        EXPECT_EQ(code, ISS_code_curves);
        ASSERT_NE(curve, nullptr);
        ASSERT_EQ(DS_node_type(curve), ELLIPSE_nt);
        EXPECT_TRUE(near(ellipse_of(curve)->centre, {0, 0, c.centre_z}, 1e-12));
        EXPECT_EQ(ellipse_of(curve)->major_radius, 3.0);
        EXPECT_EQ(ellipse_of(curve)->minor_radius, 2.0);
        ASSERT_NE(extra_of(curve), nullptr) << "the attach flag marks the curve";
        EXPECT_EQ(extra_of(curve)->kind, 1);
    }
}

TEST_F(BlendHelpers, EllipseAgainstACylinder)
{
    // Support: the cylinder of radius 4 about z; the spine ellipse of radii
    // 3 and 2 about the origin. Its major ends relax to (+-4, 0, 0): major
    // radius 4, minor 2 - range.
    node* tube = cylinder({0, 0, 0}, z_dir, 4.0);
    node* blend = elliptic_blend(tube, 0, 0.25, {0, 0, 0}, 3.0, 2.0);
    node* curve = nullptr;
    int code = -1;
    ASSERT_EQ(raised_by([&] { code = ISS__surface_b_edge_ellipse(&curve, tube, blend, DS_temporary, true, 0); }), "");
    EXPECT_EQ(code, ISS_code_curves);
    ASSERT_NE(curve, nullptr);
    EXPECT_NEAR(ellipse_of(curve)->major_radius, 4.0, 1e-9);
    EXPECT_NEAR(ellipse_of(curve)->minor_radius, 1.75, 1e-12);
    EXPECT_TRUE(near(ellipse_of(curve)->centre, {0, 0, 0}, 1e-12));
}

TEST_F(BlendHelpers, EllipseOfNoMajorRadiusFails)
{
    // Both major ends of a spine far off the cylinder relax to one point.
    node* tube = cylinder({0, 0, 0}, z_dir, 1.0);
    node* blend = elliptic_blend(tube, 0, 0.25, {5, 0, 0}, 0.5, 0.25);
    report_capture reports;
    node* curve = nullptr;
    int code = -1;
    ASSERT_EQ(raised_by([&] { code = ISS__surface_b_edge_ellipse(&curve, tube, blend, DS_temporary, true, 0); }), "");
    EXPECT_EQ(code, ISS_code_failure);
    EXPECT_EQ(curve, nullptr);
    EXPECT_EQ(count_of(reports, "Ellipse has major radius of 0"), 1);
}

TEST_F(BlendHelpers, OffsetCoincidence)
{
    node* base = plane({0, 0, 0}, z_dir);
    node* twin = plane({0, 0, 0}, z_dir, '-');
    node* off_2 = n(GDS_create_offset_surf(base, 2.0, '+', DS_temporary));
    node* off_half = n(GDS_create_offset_surf(base, 0.5, '+', DS_temporary));
    struct offset_case {
        const char* name;
        node* a;
        node* b;
        bool coincide, opposite;
        double difference;
    };
    const offset_case cases[] = {
        {"offsets 2 and 0.5 of one plane", off_2, off_half, true, false, 1.5},
        {"an offset against its base", off_2, base, true, false, 2.0},
        {"the base against its reverse", base, twin, true, true, 0.0},
        {"planes apart", base, plane({0, 0, 1}, z_dir), false, false, 0.0},
    };
    for (const offset_case& c : cases) {
        SCOPED_TRACE(c.name);
        bool opposite = !c.opposite;
        double difference = -1.0;
        bool coincide = !c.coincide;
        ASSERT_EQ(raised_by([&] { coincide = ISS_offset_coincidence(&opposite, &difference, c.a, c.b); }), "");
        EXPECT_EQ(coincide, c.coincide);
        EXPECT_EQ(opposite, c.opposite);
        EXPECT_DOUBLE_EQ(difference, c.difference);
    }
}

TEST_F(BlendHelpers, BlendOutOfTheBoxMeetsNothing)
{
    // A blend of radius 0.5 between the planes y = 0 and z = 0 along the x
    // axis cannot reach a box far up the z axis.
    node* floor = plane({0, 0, 0}, z_dir);
    node* wall = plane({0, 0, 0}, y_dir);
    node* blend = blended_edge(floor, wall, 0.5);
    start(floor, blend);
    const box far_away{{-1, 1}, {-1, 1}, {100, 101}};
    int code = -1;
    ASSERT_EQ(raised_by([&] { code = ISS__b_edge_face_surf(&lists, &stack, floor, blend, far_away, 1, DS_temporary); }),
              "");
    EXPECT_EQ(code, ISS_code_none);
    EXPECT_TRUE(nothing_stored());
}

TEST_F(BlendHelpers, EachEndOfAnOpenSpineIsATerminatorPoint)
{
    // A blend of radius 0.5 between z = 0 and y = 0 on the spine from
    // (0, 0.5, 0.5) to (2, 0.5, 0.5), both ends terminators: the ball
    // touches the floor at each end, and each touch point is listed once
    // before the general method runs. A closed spine lists its one end once.
    struct spine_case {
        const char* name;
        double end_x;
        int points;
    };
    const spine_case cases[] = {{"open spine", 2.0, 2}, {"closed spine", 0.0, 1}};
    for (const spine_case& c : cases) {
        SCOPED_TRACE(c.name);
        node* floor = plane({0, 0, 0}, z_dir);
        node* wall = plane({0, 0, 0}, y_dir);
        const GDS_blend_side s0{floor, 0.5, NULL_DOUBLE, 'R'}, s1{wall, 0.5, NULL_DOUBLE, 'R'};
        hvec ends[2]{};
        ends[0].pvec = {0, 0.5, 0.5};
        ends[1].pvec = {c.end_x, 0.5, 0.5};
        node* blend = n(GDS_create_blended_edge(s0, s1, line({0, 0.5, 0.5}, x_dir), 'T', &ends[0], &ends[1], '+',
                                                DS_temporary));
        node* bound = n(GDS_create_blend_bound(blend, 1, '+', DS_temporary));
        start(floor, bound);
        int code = -1;
        ASSERT_EQ(raised_by([&] {
                      code = ISS_blend_bound_general(&lists, &stack, floor, blend, bound, null_box, DS_temporary, false);
                  }),
                  "");
        EXPECT_EQ(code, general_answer);
        ASSERT_EQ(general_calls().size(), 1u);
        EXPECT_EQ(general_calls()[0].terminator_points, c.points);
        for (const ISS_svec_pair* p = lists.terminator_points; p != nullptr; p = p->next)
            EXPECT_NEAR(p->svec_1->pvec.z, 0.0, 1e-9) << "the ball's touch on the floor";
    }
}

// The reports of `routine` made since report number `after`.
int blend_helpers_reports_since(int after, const char* routine)
{
    int count = 0;
    for (int k = 0; k > -20; --k) {
        ERR_record r;
        ERR_ask_nth_error(&r, k);
        if (r.sequence <= after) break;
        if (std::string(r.routine) == routine) ++count;
    }
    return count;
}

TEST_F(BlendHelpers, AnEndWithoutATouchPointStillLooksForOneAtItsDirectionPoint)
{
    // The spine's end points lie 3 above the floor, where no ball of radius
    // 0.5 touches it: at each end the touch point is sought at the end and
    // at its direction point (both fail and say so) before the end is given
    // up, and no terminator is filed.
    node* floor = plane({0, 0, 0}, z_dir);
    node* wall = plane({0, 0, 0}, y_dir);
    const GDS_blend_side s0{floor, 0.5, NULL_DOUBLE, 'R'}, s1{wall, 0.5, NULL_DOUBLE, 'R'};
    hvec ends[2]{};
    ends[0].pvec = {0, 0.5, 3};
    ends[1].pvec = {2, 0.5, 3};
    node* blend = n(GDS_create_blended_edge(s0, s1, line({0, 0.5, 3}, x_dir), 'T', &ends[0], &ends[1], '+',
                                            DS_temporary));
    node* bound = n(GDS_create_blend_bound(blend, 1, '+', DS_temporary));
    start(floor, bound);
    ERR_record before;
    ERR_ask_nth_error(&before, 0);
    int code = -1;
    ASSERT_EQ(raised_by([&] {
                  code = ISS_blend_bound_general(&lists, &stack, floor, blend, bound, null_box, DS_temporary, false);
              }),
              "");
    EXPECT_EQ(code, general_answer);
    EXPECT_EQ(blend_helpers_reports_since(before.sequence, "find_surf_pt"), 4) << "end and direction point, twice";
    EXPECT_EQ(blend_helpers_reports_since(before.sequence, "get_term_help"), 2);
    ASSERT_EQ(general_calls().size(), 1u);
    EXPECT_EQ(general_calls()[0].terminator_points, 0);
}

TEST_F(BlendHelpers, MarkingStopsAtAnEmptyPiece)
{
    node* l = line({0, 0, 0}, x_dir);
    cvec* a = QCU_new_cvec(l, {0, 0, 0}, 0.0);
    cvec* b = QCU_new_cvec(l, {1, 0, 0}, 1.0);
    ISS_segment third{nullptr, nullptr, 0, 0, 0, nullptr};
    ISS_segment second{a, b, 0, 0, 0, &third};
    ISS_segment first{a, b, 0, 0, 0, &second};
    push(l, l, ISS_caller_whole, &first);
    ISS_mark_frame_segments(&stack);
    EXPECT_EQ(first.check_duplicates, 1);
    EXPECT_EQ(second.check_duplicates, 1);
    EXPECT_EQ(third.check_duplicates, 0);
}

}  // namespace
