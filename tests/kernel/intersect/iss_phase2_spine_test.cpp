// The blended-edge spine search and the closed-form circle of a blend
// crossing a plane: offsets of simple surfaces, the halving search for a
// contact circle, the outcome of a blend without extent.
#include "tests/kernel/intersect/iss_fixture.h"

#include <cmath>

namespace {

class Phase2Spine : public IntersectorFrame {
protected:
    void TearDown() override
    {
        if (stack.top != nullptr) ISS_clear_stack(&stack);
        IntersectorFrame::TearDown();
    }
    static node* torus(double major, double minor)
    {
        return n(GDS_create_torus({0, 0, 0}, z_dir, major, minor, '+', DS_temporary, x_dir));
    }
};

TEST_F(Phase2Spine, OffsetsOfSimpleSurfaces)
{
    push(plane({0, 0, 0}, z_dir), plane({0, 0, 1}, z_dir), ISS_caller_whole);
    struct row {
        const char* what;
        node* surface;
        double d;
        bool made;
        bool reversed;
        double radius;  // of the offset (cylinder, sphere: radius; torus: minor radius)
    };
    const row rows[] = {
        {"cylinder shrunk through its axis", cylinder({0, 0, 0}, z_dir, 1), -2, true, true, 1},
        {"cylinder grown", cylinder({0, 0, 0}, z_dir, 1), 0.5, true, false, 1.5},
        {"cylinder to its axis", cylinder({0, 0, 0}, z_dir, 1), -1, false, false, 0},
        {"sphere shrunk through its centre", sphere({0, 0, 0}, 1), -3, true, true, 2},
        {"torus to its spine circle", torus(3, 1), -1, false, false, 0},
        {"torus grown", torus(3, 1), 0.5, true, false, 1.5},
        {"plane", plane({0, 0, 0}, z_dir), 2, true, false, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        node* out = nullptr;
        unsigned char reversed = 1;
        EXPECT_EQ(ISS2__offset_simple_surface(&out, &reversed, &stack, r.surface, r.d, nullptr, null_interval),
                  r.made);
        if (!r.made) continue;
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(reversed != 0, r.reversed);
        switch (DS_node_type(out)) {
        case CYLINDER_nt: EXPECT_DOUBLE_EQ(reinterpret_cast<CYLINDER_s*>(out)->radius, r.radius); break;
        case SPHERE_nt: EXPECT_DOUBLE_EQ(reinterpret_cast<SPHERE_s*>(out)->radius, r.radius); break;
        case TORUS_nt: EXPECT_DOUBLE_EQ(reinterpret_cast<TORUS_s*>(out)->minor_radius, r.radius); break;
        case PLANE_nt: EXPECT_DOUBLE_EQ(reinterpret_cast<PLANE_s*>(out)->pvec.z, 2.0); break;
        default: ADD_FAILURE() << "unexpected kind of offset";
        }
    }
    node* out = nullptr;
    unsigned char reversed = 0;
    EXPECT_FALSE(ISS2__offset_simple_surface(&out, &reversed, &stack, b_surface(), 1, nullptr, null_interval));
}

// Spine parameters far from the origin: neighbouring doubles lie further
// apart than the angular precision there, and the halving must still end.
TEST_F(Phase2Spine, TheHalvingSearchEndsWhereParametersCannotBeHalved)
{
    node* blend = blended_edge(plane({0, 0, 0}, z_dir), plane({0, 0, 0}, y_dir), 0.5);
    node* far_plane = plane({0, 0, 100}, z_dir);
    push(far_plane, blend, ISS_caller_whole);
    ISS2_bdry_pvec* points = nullptr;
    bool done = false;
    ASSERT_EQ(raised_by([&] { done = find_closed_curve(&points, &stack, far_plane, blend, 1e6, 1e6 + 1); }), "");
    EXPECT_TRUE(done);
    EXPECT_EQ(points, nullptr);
}

// The contact circles miss a surface whose distance cannot be had (a
// blend bound over no blended edge, or geometry nested deeper than
// enquiries follow): the halving cannot be steered, is reported and fails.
TEST_F(Phase2Spine, TheHalvingSearchFailsWithoutADistance)
{
    node* blend = blended_edge(plane({0, 0, 0}, z_dir), plane({0, 0, 0}, y_dir), 0.5);
    node* far_plane = plane({0, 0, 100}, z_dir);
    node* deep = far_plane;
    for (int i = 0; i <= QSU_geometry_depth_limit; ++i) deep = n(GDS_create_offset_surf(deep, 0.0, '+', DS_temporary));
    struct row {
        const char* what;
        node* other;
    };
    const row rows[] = {
        {"blend bound over a plane", n(GDS_create_blend_bound(far_plane, 0, '+', DS_temporary))},
        {"offsets nested too deep", deep},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        push(r.other, blend, ISS_caller_whole);
        ISS2_bdry_pvec* points = nullptr;
        bool done = true;
        report_capture reports;
        ASSERT_EQ(raised_by([&] { done = find_closed_curve(&points, &stack, r.other, blend, 0, 1); }), "");
        EXPECT_FALSE(done);
        EXPECT_EQ(count_of(reports, "Failed to compute surface distance"), 1);
        EXPECT_EQ(points, nullptr);
        ISS_clear_stack(&stack);
    }
}

TEST_F(Phase2Spine, ABlendWithoutExtentSetsEveryBoundaryFlag)
{
    node* blend = blended_edge(plane({0, 0, 0}, z_dir), plane({0, 0, 0}, y_dir), 0.5);
    node* other = plane({0, 0, 3}, z_dir);
    push(blend, other, ISS_caller_whole);
    ISS_special_outcome outcome{};
    outcome.kind = ISS1_outcome_seed_pwl;
    interval blend_u{0.5, 0.5}, blend_v{0, 1};
    ISS2_bdry_pvec* points = nullptr;
    int result = -1;
    ASSERT_EQ(raised_by([&] {
        result = ISS2__find_pvecs_be_surf(&points, &blend_u, &blend_v, null_interval, null_interval, &outcome, &stack,
                                          blend, other, &outcome.surface[0], &outcome.surface[1]);
    }), "");
    EXPECT_NE(result, 1);
    EXPECT_EQ(outcome.kind, ISS1_outcome_tangent);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(outcome.surface[1].boundary_flags[i], 1) << i;
}

TEST_F(Phase2Spine, ABlendWithoutSpineFailsTheSearch)
{
    node* blend = blended_edge(plane({0, 0, 0}, z_dir), plane({0, 0, 0}, y_dir), 0.5);
    reinterpret_cast<BLENDED_EDGE_s*>(blend)->spine = nullptr;
    node* other = plane({0, 0, 3}, z_dir);
    push(blend, other, ISS_caller_whole);
    ISS_special_outcome outcome{};
    outcome.kind = ISS1_outcome_seed_pwl;
    interval blend_u{0, 1}, blend_v{0, 1};
    ISS2_bdry_pvec* points = nullptr;
    report_capture reports;
    EXPECT_EQ(ISS2__find_pvecs_be_surf(&points, &blend_u, &blend_v, null_interval, null_interval, &outcome, &stack,
                                       blend, other, &outcome.surface[0], &outcome.surface[1]),
              1);
    EXPECT_EQ(outcome.kind, 0);
    EXPECT_EQ(count_of(reports, "spine of blended edge is null"), 1);
}

// The spine (the x axis) crosses the plane x = 0 at right angles: the
// intersection is the ball's circle there, made without marching, from the
// start point round to the boundary point on the circle.
TEST_F(Phase2Spine, APlaneAcrossABlendSpineGivesTheContactCircle)
{
    const double r = 0.5;
    node* blend = blended_edge(plane({0, 0, 0}, z_dir), plane({0, 0, 0}, y_dir), r);
    node* wall = plane({0, 0, 0}, x_dir);
    push(wall, blend, ISS_caller_whole);
    auto make = [&](vector p, int type) {
        auto* rec = static_cast<ISS2_bdry_pvec*>(DS_alloc(int(sizeof(ISS2_bdry_pvec)), 2, nullptr));
        *rec = ISS2_bdry_pvec{QCU_new_svec(wall, p, NULL_DOUBLE, NULL_DOUBLE),
                              QCU_new_svec(blend, p, NULL_DOUBLE, NULL_DOUBLE), type, 0, null_vector, 0, nullptr,
                              nullptr};
        return rec;
    };
    ISS2_bdry_pvec* entry = make({0, r, 0}, ISS2_bdry_entry_and_exit);
    ISS2_bdry_pvec* far = make({0, -r, 0}, ISS2_bdry_entry_and_exit);
    entry->next = far;
    hvec start = GDS_bare_hvec({0, r, 0});
    hvec stops[2] = {GDS_bare_hvec({0, r, 0}), GDS_bare_hvec({0, -r, 0})};
    cvec piece[2] = {};
    bool made = false;
    ASSERT_EQ(raised_by([&] {
        made = ISS2_plane_blend_circle(piece, &stack, null_box, 2, stops, wall, blend, &start, entry, entry, 0);
    }), "");
    ASSERT_TRUE(made);
    ASSERT_NE(piece[0].curve, nullptr);
    EXPECT_EQ(DS_node_type(piece[0].curve), CIRCLE_nt);
    EXPECT_NEAR(piece[0].pvec.y, r, 1e-12);
    EXPECT_NEAR(piece[1].pvec.y, -r, 1e-12);
    EXPECT_EQ(entry->type, ISS2_bdry_exit) << "an entry-and-exit point marched forwards becomes an exit";
    EXPECT_EQ(far->type, ISS2_bdry_entry) << "the far point is reached as an entry";
    EXPECT_EQ(far->done, 0);

    // Tilted away from the spine's normal plane the case does not apply.
    node* tilted = plane({0, 0, 0}, MAT_normalise({1, 1, 0}));
    ISS_clear_stack(&stack);
    push(tilted, blend, ISS_caller_whole);
    EXPECT_FALSE(ISS2_plane_blend_circle(piece, &stack, null_box, 2, stops, tilted, blend, &start, entry, entry, 0));
}

// The contact circle is a result piece's curve: it is stored as the
// request's results are, so that permanent results outlive the clearing of
// temporary memory.
TEST_F(Phase2Spine, TheContactCircleIsStoredAsTheResultsAre)
{
    const double r = 0.5;
    node* blend = blended_edge(plane({0, 0, 0}, z_dir), plane({0, 0, 0}, y_dir), r);
    node* wall = plane({0, 0, 0}, x_dir);
    for (const int storage : {DS_temporary, DS_permanent}) {
        push(wall, blend, ISS_caller_whole)->result_storage = storage;
        auto* entry = static_cast<ISS2_bdry_pvec*>(DS_alloc(int(sizeof(ISS2_bdry_pvec)), 2, nullptr));
        *entry = ISS2_bdry_pvec{QCU_new_svec(wall, {0, r, 0}, NULL_DOUBLE, NULL_DOUBLE),
                                QCU_new_svec(blend, {0, r, 0}, NULL_DOUBLE, NULL_DOUBLE), ISS2_bdry_entry, 0,
                                null_vector, 0, nullptr, nullptr};
        hvec start = GDS_bare_hvec({0, r, 0});
        hvec stops[1] = {GDS_bare_hvec({0, -r, 0})};
        cvec piece[2] = {};
        bool made = false;
        ASSERT_EQ(raised_by([&] {
            made = ISS2_plane_blend_circle(piece, &stack, null_box, 1, stops, wall, blend, &start, entry, entry, 0);
        }), "") << storage;
        ASSERT_TRUE(made) << storage;
        EXPECT_EQ(DS_node_permanence(piece[0].curve), storage);
        GDS_delete_node(piece[0].curve);
        ISS_clear_stack(&stack);
    }
}

// The spine (the x axis from 0) starts on the plus offset of a plane tilted
// across it and runs away from the plane: the hit at the start is dropped,
// and the senses say the spine does not start between the offsets, so the
// ball keeps clear of the plane.
TEST_F(Phase2Spine, ASpineStartingOnAnOffsetDropsTheHitThere)
{
    const double r = 0.5;
    node* blend = blended_edge(plane({0, 0, 0}, z_dir), plane({0, 0, 0}, y_dir), r);
    const vector n = MAT_normalise({1, 0, 1});
    node* slope = plane(-r * n, n);
    push(blend, slope, ISS_caller_whole);
    ISS_special_outcome outcome{};
    outcome.kind = ISS1_outcome_seed_pwl;
    interval blend_u{0, 4}, blend_v{0, 1};
    ISS2_bdry_pvec* points = nullptr;
    int result = -1;
    ASSERT_EQ(raised_by([&] {
                  result = ISS2__find_pvecs_be_surf(&points, &blend_u, &blend_v, null_interval, null_interval,
                                                    &outcome, &stack, blend, slope, &outcome.surface[0],
                                                    &outcome.surface[1]);
              }),
              "");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(points, nullptr);
    EXPECT_EQ(outcome.kind, ISS1_outcome_tangent);
}

// The spine (the x axis) parallel to a plane, never crossing either offset
// of it: when the plane lies nearer than the ball's radius the spine runs
// between the offsets and the ball cuts the plane all along (boundary data
// as usual, no points here); when it lies further away the ball keeps
// clear of it and every boundary flag is set.
TEST_F(Phase2Spine, ASpineParallelToAPlaneCrossesNoOffset)
{
    const double r = 0.5;
    struct row {
        const char* what;
        double height;  // of the plane z = height
        int result;
        int outcome;
        int flags;
    };
    const row rows[] = {
        {"plane within the ball's reach", 0.2, 3, 7, 0},
        {"plane within reach, below", -0.3, 3, 7, 0},
        {"plane out of reach", 3.0, 0, ISS1_outcome_tangent, 4},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.what);
        node* blend = blended_edge(plane({0, 0, 0}, z_dir), plane({0, 0, 0}, y_dir), r);
        node* other = plane({0, 0, c.height}, z_dir);
        push(blend, other, ISS_caller_whole);
        ISS_special_outcome outcome{};
        outcome.kind = ISS1_outcome_seed_pwl;
        interval blend_u{0, 4}, blend_v{0, 1};
        ISS2_bdry_pvec* points = nullptr;
        int result = -1;
        ASSERT_EQ(raised_by([&] {
                      result = ISS2__find_pvecs_be_surf(&points, &blend_u, &blend_v, null_interval, null_interval,
                                                        &outcome, &stack, blend, other, &outcome.surface[0],
                                                        &outcome.surface[1]);
                  }),
                  "");
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(points, nullptr);
        EXPECT_EQ(outcome.kind, c.outcome);
        int flags = 0;
        for (int i = 0; i < 4; ++i) flags += outcome.surface[1].boundary_flags[i];
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ(blend_u.low, 0.0) << "nothing narrows the spine piece";
        EXPECT_EQ(blend_u.high, 4.0);
        ISS_clear_stack(&stack);
    }
}

// A ball of radius 0.5 rolling round the foot of a cylinder of radius 1.5
// standing on z = 0: the spine is the circle of radius 2 in z = 0.5, a
// periodic curve. The wall x = -1 is crossed by the spine's offsets
// x = -0.5 and x = -1.5 twice each; the narrowed spine piece runs from the
// first contact to the last and is given back in the spine's base period,
// as one piece of the same length.
TEST_F(Phase2Spine, TheNarrowedPieceOfAPeriodicSpineLiesInTheBasePeriod)
{
    const double r = 0.5;
    const double two_pi = 2 * M_PI;
    const double near_wall = std::acos(-0.25);  // spine angles where x = -0.5
    const double far_wall = std::acos(-0.75);   // and x = -1.5
    struct row {
        const char* what;
        interval blend_u;
        double low, high;  // the narrowed range
    };
    const row rows[] = {
        {"a whole period past the base period", {2.5 * M_PI, 3.5 * M_PI}, near_wall, two_pi - near_wall},
        {"across the seam of the base period", {M_PI, 3 * M_PI}, two_pi - far_wall, two_pi + far_wall},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.what);
        node* ground = plane({0, 0, 0}, z_dir);
        node* post = cylinder({0, 0, 0}, z_dir, 1.5);
        node* spine = n(GDS_create_circle({0, 0, r}, z_dir, 2.0, DS_temporary, x_dir));
        const GDS_blend_side a{ground, r, NULL_DOUBLE, 'R'}, b{post, r, NULL_DOUBLE, 'R'};
        node* blend = n(GDS_create_blended_edge(a, b, spine, '_', nullptr, nullptr, '+', DS_temporary));
        node* wall = plane({-1, 0, 0}, x_dir);
        push(blend, wall, ISS_caller_whole);
        ISS_special_outcome outcome{};
        outcome.kind = ISS1_outcome_seed_pwl;
        interval blend_u = c.blend_u, blend_v{0, 1};
        ISS2_bdry_pvec* points = nullptr;
        int result = -1;
        ASSERT_EQ(raised_by([&] {
                      result = ISS2__find_pvecs_be_surf(&points, &blend_u, &blend_v, null_interval, null_interval,
                                                        &outcome, &stack, blend, wall, &outcome.surface[0],
                                                        &outcome.surface[1]);
                  }),
                  "");
        ASSERT_EQ(result, 3);
        EXPECT_NEAR(blend_u.low, c.low, 1e-8);
        EXPECT_NEAR(blend_u.high, c.high, 1e-8);
        const ISS_outcome_surface& piece = outcome.surface[0];
        ASSERT_NE(piece.spine_start, nullptr);
        ASSERT_NE(piece.spine_end, nullptr);
        EXPECT_NEAR(piece.spine_start->t, blend_u.low, 1e-8);
        EXPECT_NEAR(piece.spine_end->t, blend_u.high, 1e-8);
        // The ends are the contacts with the wall's offsets.
        for (const cvec* end : {piece.spine_start, piece.spine_end}) {
            EXPECT_NEAR(end->pvec.x, 2 * std::cos(end->t), 1e-8);
            EXPECT_NEAR(end->pvec.y, 2 * std::sin(end->t), 1e-8);
            const double from_wall = std::fabs(end->pvec.x + 1);
            EXPECT_NEAR(from_wall, r, 1e-8);
        }
        ISS_clear_stack(&stack);
    }
}

}  // namespace
