// Spines and pipe radii of pipe-like surfaces: the temporary line of a
// cylinder, the circle of a torus of either sign of major radius, the own
// spines of pipes and blended edges, and the reports for surfaces without
// a spine or a radius.
#include "kernel/construct/cns.h"
#include "kernel/maths/gds.h"
#include "tests/kernel/geometry/geometry_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Builds small surfaces with the GDS creators and compares what CNS_spine and CNS_pipe_radius
// answer with the values that went in. The static helpers supply the nodes. Where no answer is
// expected, a test makes its surface first, then holds a report_capture across the single enquiry
// and hands it to expect_reported, so the order of those steps matters.
class PipeLikeSurfaces : public GeometryEnquiry {
protected:
    // Changes only the pointer type and checks nothing, so a test asserts DS_node_type before it
    // casts a spine back to a concrete struct.
    static node* N(void* geometry) { return reinterpret_cast<node*>(geometry); }

    static node* line() { return N(GDS_create_line({0, 0, 0}, {1, 0, 0}, DS_temporary)); }
    static node* cone()
    {
        // The squares of 0.5 and sqrt(0.75) sum to 1 (0.25 + 0.75), so the pair is the sine and
        // cosine of one angle.
        return N(GDS_create_cone({0, 0, 0}, {0, 0, 1}, 1, 0.5, std::sqrt(0.75), '+', DS_temporary, {1, 0, 0}));
    }
    // The ranges go in with their signs and do not move the spine, which is the same x-axis line,
    // lying in both planes, for (1, 1) and (-2, 1).
    static node* blended_edge(double first_range, double second_range)
    {
        node* spine = line();
        const GDS_blend_side first{N(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, {1, 0, 0})), first_range,
                                   1.0, 'R'};
        const GDS_blend_side second{N(GDS_create_plane({0, 0, 0}, {0, 1, 0}, DS_temporary, {1, 0, 0})),
                                    second_range, 1.0, 'R'};
        return N(GDS_create_blended_edge(first, second, spine, '_', nullptr, nullptr, '+', DS_temporary));
    }

    // The one report captured came from `routine` of the blend utilities,
    // class 2, with `message`.
    static void expect_reported(const report_capture& capture, const char* routine, const char* message)
    {
        // Guards the index below. A failed ASSERT leaves only this helper, and the calling test
        // carries on.
        ASSERT_EQ(capture.all().size(), 1u) << routine;
        const captured_report& r = capture.all()[0];
        EXPECT_EQ(r.routine, routine);
        EXPECT_EQ(r.module, "CNS");
        EXPECT_EQ(r.file, "CNS_BLEND_UTILS");
        EXPECT_EQ(r.error_class, ERR_mild_internal);
        EXPECT_EQ(r.format, message);
    }
};

TEST_F(PipeLikeSurfaces, ACylinderGivesATemporaryLineOnItsAxis)
{
    // Permanent on purpose: a spine that took over the cylinder's class would fail the permanence
    // check below.
    node* cylinder = N(GDS_create_cylinder({1, 2, 3}, {0, 1, 0}, 0.5, '-', DS_permanent, {1, 0, 0}));
    node* spine = CNS_spine(cylinder);
    ASSERT_NE(spine, nullptr);
    ASSERT_EQ(DS_node_type(spine), LINE_nt);
    EXPECT_EQ(DS_node_permanence(spine), DS_temporary) << "the caller's temporary line, whatever the cylinder's class";
    const auto* l = reinterpret_cast<const LINE_s*>(spine);
    EXPECT_EQ(l->pvec, (vector{1, 2, 3}));
    EXPECT_EQ(l->direction, (vector{0, 1, 0}));
}

TEST_F(PipeLikeSurfaces, ATorusGivesTheCircleOfItsTubeCentres)
{
    struct {
        const char* name;
        double major_radius;
        vector x_axis;
    } cases[] = {
        {"positive major radius keeps the x axis", 3, {0, 1, 0}},
        {"negative major radius reverses the x axis", -3, {0, -1, 0}},
        {"zero major radius keeps the x axis", 0, {0, 1, 0}},
    };
    for (const auto& c : cases) {
        // The tube radius 4 exceeds the magnitude of every major radius in the table, so their sum
        // stays positive even for -3, where it is 1.
        node* torus = N(GDS_create_torus({1, 1, 1}, {0, 0, 1}, c.major_radius, 4, '+', DS_temporary, {0, 1, 0}));
        node* spine = CNS_spine(torus);
        ASSERT_NE(spine, nullptr) << c.name;
        ASSERT_EQ(DS_node_type(spine), CIRCLE_nt) << c.name;
        const auto* circle = reinterpret_cast<const CIRCLE_s*>(spine);
        EXPECT_EQ(circle->radius, std::fabs(c.major_radius)) << c.name;
        EXPECT_EQ(circle->centre, (vector{1, 1, 1})) << c.name;
        EXPECT_EQ(circle->normal, (vector{0, 0, 1})) << c.name;
        // For -3 the axis {0, 1, 0} comes back as {0, -1, 0} with radius 3; zero counts as not
        // negative and keeps its axis.
        EXPECT_EQ(circle->x_axis, c.x_axis) << c.name;
        EXPECT_EQ(DS_node_permanence(spine), DS_temporary) << c.name;
    }
}

TEST_F(PipeLikeSurfaces, PipesAndBlendedEdgesHandBackTheirOwnSpine)
{
    node* pipe_spine = line();
    node* pipe = N(GDS_create_pipe(pipe_spine, 0.25, '+', DS_temporary));
    EXPECT_EQ(CNS_spine(pipe), pipe_spine) << "the stored spine, not a copy";
    node* blend = blended_edge(1, 1);
    // The helper does not hand out the spine it made, so the pointer is compared with the one
    // stored in the blend.
    EXPECT_EQ(CNS_spine(blend), reinterpret_cast<BLENDED_EDGE_s*>(blend)->spine);
}

TEST_F(PipeLikeSurfaces, SurfacesWithoutASpineAreReportedAndGiveNull)
{
    // The sphere has no spine, yet it does have a pipe radius in the table further down.
    for (node* surface : {cone(), N(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, null_vector)),
                          N(GDS_create_sphere({0, 0, 0}, 1, '+', DS_temporary, null_vector, null_vector))}) {
        // A fresh capture for each surface keeps the count at one report.
        const report_capture capture;
        EXPECT_EQ(CNS_spine(surface), nullptr);
        expect_reported(capture, "CNS_spine", "Spine for surface is not defined");
    }
}

TEST_F(PipeLikeSurfaces, PipeRadiiOfEveryPipeLikeKind)
{
    struct {
        const char* name;
        node* surface;
        double radius;
    } cases[] = {
        {"cylinder radius", N(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 1.5, '+', DS_temporary, null_vector)), 1.5},
        {"sphere radius", N(GDS_create_sphere({0, 0, 0}, 2.5, '-', DS_temporary, null_vector, null_vector)), 2.5},
        {"torus minor radius", N(GDS_create_torus({0, 0, 0}, {0, 0, 1}, 5, 0.75, '+', DS_temporary, null_vector)),
         0.75},
        {"pipe radius", N(GDS_create_pipe(line(), 0.25, '+', DS_temporary)), 0.25},
        {"blended edge: magnitude of the first range", blended_edge(-2, 1), 2},
    };
    // Compared exactly, without tolerance. The blend's ranges -2 and 1 differ in magnitude, so 2
    // can only come from the first.
    for (const auto& c : cases) EXPECT_EQ(CNS_pipe_radius(c.surface), c.radius) << c.name;
}

TEST_F(PipeLikeSurfaces, AConeHasNoPipeRadius)
{
    node* c = cone();
    const report_capture capture;
    // NULL_DOUBLE marks "no radius", so a caller has to test for it before using the result as a
    // length.
    EXPECT_EQ(CNS_pipe_radius(c), NULL_DOUBLE);
    expect_reported(capture, "CNS_pipe_radius", "Pipe radius for surface is not defined");
}

}  // namespace
