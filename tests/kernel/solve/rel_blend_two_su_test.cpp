// The blended-edge special cases on the blend of radius 1 between y = 0 and
// z = 0 (spine y = z = 1 from x = 0 to 10) with the plane x = 5, or a
// B-surface patch lying in it: starts on and off the intersection under
// each control, the bounding sphere of the loose case, and a start beyond a
// terminator end of the spine. The spine estimate is given by hand; the
// entry points make it themselves.
#include "tests/kernel/solve/blend_spine_fixture.h"

namespace {

class BlendedEdge : public BlendSpines {
protected:
    void SetUp() override
    {
        BlendSpines::SetUp();
        line = line_spine();
        blend = blend_on(line);
        cut = plane({5, 0, 0}, {1, 0, 0});
    }

    // The plane x = 5 as a bilinear patch: y = -1 + 3u, z = -1 + 3v.
    static node* patch()
    {
        const double v[] = {5, -1, -1, 5, -1, 2, 5, 2, -1, 5, 2, 2};
        const double k[] = {0, 1};
        const int m[] = {2, 2};
        return as_node(GDS_create_b_surface_of_data(1, 1, 2, 2, v, 2, 2, k, k, m, m, false, false, false, false,
                                                    false, 3, '+', DS_temporary));
    }

    bool relax(REL_blend_case kind, node* a, node* b, vector start, double sq_radius = NULL_DOUBLE,
               vector N = {0, 0, 1}, double us = NULL_DOUBLE, double vs = NULL_DOUBLE)
    {
        spine_estimate = estimate(line, start, {start.x, 1, 1}, static_cast<int>(start.x));
        const REL_cu_est_s* estimates[2] = {a == blend ? &spine_estimate : nullptr,
                                            b == blend ? &spine_estimate : nullptr};
        code = -1;
        return REL__blend_two_su(&a_out, &b_out, &code, kind, a, b, start, start, us, vs, N, sq_radius, estimates);
    }

    void expect_on_both()
    {
        EXPECT_EQ(code, 0);
        EXPECT_LE(std::fabs(a_out.pvec.x - 5), RES_linear());
        EXPECT_LE(std::fabs(from_line(a_out.pvec) - 1), RES_linear());
        EXPECT_EQ(b_out.pvec, a_out.pvec);
    }

    INTERSECTION_s* line = nullptr;
    node* blend = nullptr;
    node* cut = nullptr;
    REL_cu_est_s spine_estimate{};
    svec a_out{}, b_out{};
    int code = -1;
    const vector on_both{5, 0.5, 1 - std::sqrt(0.75)};
};

TEST_F(BlendedEdge, AStartOnBothSurfacesConvergesAtOnce)
{
    ASSERT_TRUE(relax(REL_blend_case::impl_impl_ortho, cut, blend, on_both));
    expect_on_both();
    EXPECT_NEAR(gap(a_out.pvec, on_both), 0.0, 1e-12);
    EXPECT_EQ(a_out.surface, cut);
    EXPECT_EQ(b_out.surface, blend);
    EXPECT_EQ(a_out.u, NULL_DOUBLE);
    EXPECT_EQ(a_out.v, NULL_DOUBLE);
}

TEST_F(BlendedEdge, StartsOffTheIntersectionConvergeOntoBoth)
{
    const vector off = on_both + vector{0.01, 0.01, 0.01};
    for (REL_blend_case kind :
         {REL_blend_case::impl_impl_ortho, REL_blend_case::impl_impl_in_plane, REL_blend_case::impl_impl_loose}) {
        SCOPED_TRACE(static_cast<int>(kind));
        ASSERT_TRUE(relax(kind, cut, blend, off));
        expect_on_both();
        if (kind == REL_blend_case::impl_impl_in_plane) {
            EXPECT_NEAR(a_out.pvec.z, off.z, 1e-12);
        }
    }
    // Either order of the surfaces.
    ASSERT_TRUE(relax(REL_blend_case::impl_impl_ortho, blend, cut, off));
    EXPECT_LE(std::fabs(b_out.pvec.x - 5), RES_linear());
    EXPECT_LE(std::fabs(from_line(b_out.pvec) - 1), RES_linear());
}

TEST_F(BlendedEdge, TheParametricCasesStepTheirPatchParameters)
{
    node* flat = patch();
    const double us = (on_both.y + 1) / 3 + 0.004, vs = (on_both.z + 1) / 3 - 0.003;
    const vector start{5, -1 + 3 * us, -1 + 3 * vs};
    for (REL_blend_case kind : {REL_blend_case::impl_parm_ortho, REL_blend_case::impl_parm_in_plane}) {
        SCOPED_TRACE(static_cast<int>(kind));
        ASSERT_TRUE(relax(kind, blend, flat, start, NULL_DOUBLE, {0, 0, 1}, us, vs));
        EXPECT_EQ(code, 0);
        EXPECT_LE(std::fabs(from_line(a_out.pvec) - 1), RES_linear());
        EXPECT_NEAR(b_out.pvec.y, -1 + 3 * b_out.u, 1e-12);
        EXPECT_NEAR(b_out.pvec.z, -1 + 3 * b_out.v, 1e-12);
        if (kind == REL_blend_case::impl_parm_in_plane) {
            EXPECT_NEAR(b_out.pvec.z, start.z, RES_linear());
        }
    }
}

TEST_F(BlendedEdge, TheLooseCaseAndItsBoundingSphere)
{
    const vector off = on_both + vector{0.01, 0.01, 0.01};
    EXPECT_FALSE(relax(REL_blend_case::impl_impl_loose, cut, blend, off, 1e-6));
    EXPECT_EQ(code, 6);
    // A null squared radius tests no sphere.
    ASSERT_TRUE(relax(REL_blend_case::impl_impl_loose, cut, blend, off, NULL_DOUBLE));
    expect_on_both();

    // Starts outside the unit sphere about P = (5, 0, 0): the sphere is
    // tested once a Newton step exists, so parallel planes (no step) fail.
    struct sphere_case {
        const char* name;
        node* other;
        double sq_radius;
        int code;
    };
    const sphere_case sphere_cases[] = {
        {"no step from outside the sphere fails", plane({6, 0, 0}, {1, 0, 0}), 1.0, 8},
        {"no step without a sphere fails", plane({6, 0, 0}, {1, 0, 0}), NULL_DOUBLE, 8},
        {"a step from outside the sphere leaves the region", plane({0, 0, 0}, {0, 1, 0}), 1.0, 6},
    };
    for (const sphere_case& c : sphere_cases) {
        code = -1;
        EXPECT_FALSE(REL_blend_impl_impl_loose(&a_out, &b_out, &code, cut, c.other, {5, 0, 0}, {5, 3, 3}, c.sq_radius))
            << c.name;
        EXPECT_EQ(code, c.code) << c.name;
    }
}

TEST_F(BlendedEdge, AStartBeyondATerminatorEndGivesUp)
{
    line = line_spine('T');
    blend = blend_on(line);
    node* before = plane({-1, 0, 0}, {1, 0, 0});
    EXPECT_FALSE(relax(REL_blend_case::impl_impl_ortho, before, blend, {-1, 0.5, 1 - std::sqrt(0.75)}));
    EXPECT_EQ(code, 9);
}

TEST_F(BlendedEdge, AFailureBeyondAnOpenEndHitsTheBoundary)
{
    // The plane x = 12 misses the pipe, which ends at x = 10.
    node* beyond = plane({12, 0, 0}, {1, 0, 0});
    EXPECT_FALSE(relax(REL_blend_case::impl_impl_ortho, beyond, blend, {12, 0.5, 1 - std::sqrt(0.75)}));
    EXPECT_EQ(code, 5);
}

TEST_F(BlendedEdge, TheEntryPointsEstimateOnTheSpine)
{
    bool found = false;
    const std::string raised =
        raised_by([&] { found = REL_blend_impl_impl_ortho(&a_out, &b_out, &code, cut, blend, on_both, on_both); });
    ASSERT_EQ(raised, "");
    ASSERT_TRUE(found);
    expect_on_both();
}

}  // namespace
