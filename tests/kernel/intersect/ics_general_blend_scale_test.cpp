// The step length near a silhouette of a blend boundary: the spacing of the
// blend's spine chart about the point (a circle charted every 15 degrees),
// the terminators taken as chart ends, and the region scale as the floor.
#include "kernel/intersect/ics_general.h"

#include "kernel/maths/gds.h"
#include "tests/kernel/solve/charted_circle_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class GeneralMethodBlendScale : public ChartedCircle {
protected:
    static constexpr double region = 1e-3;

    // A context measuring against the boundary of a blend whose spine is
    // the given curve.
    ICS_context context_on(INTERSECTION_s* spine, bool silhouette) const
    {
        node* blend = reinterpret_cast<node*>(GDS_create_blended_edge(
            GDS_blend_side{plane, 0.1, 1.0, 'R'}, GDS_blend_side{cylinder, 0.1, 1.0, 'R'},
            reinterpret_cast<node*>(spine), '_', nullptr, nullptr, '+', DS_temporary));
        ICS_context c{};
        c.surface = reinterpret_cast<node*>(GDS_create_blend_bound(blend, 0, '+', DS_temporary));
        c.surface_type = BLEND_BOUND_nt;
        c.silhouette_of_blend = silhouette;
        c.region_scale = region;
        return c;
    }
};

TEST_F(GeneralMethodBlendScale, TheSpineChartSetsTheSpacing)
{
    const double h = chord(step);
    struct scale_case {
        const char* name;
        int count;             // chart points
        char start_type;
        double start_terminator;  // angle of a 'T' start
        bool silhouette;
        double angle;          // where the point lies along the chart
        double expected;
    };
    const scale_case cases[] = {
        {"mid-chart: the neighbouring chords", 10, 'L', 0.0, true, 4.5 * step, h},
        {"first interval, no terminator: back to the first point", 10, 'L', 0.0, true, 0.5 * step,
         std::sin(step / 2)},
        {"before the first point, towards a terminator: back to the terminator", 10, 'T', -0.5 * step, true,
         -0.25 * step, std::sin(step / 4)},
        {"past the last point: the last chords", 10, 'L', 0.0, true, 9.5 * step, h},
        {"fewer than four chart points: the region scale", 3, 'L', 0.0, true, 0.5 * step, region},
        {"not a silhouette of the blend: the region scale", 10, 'L', 0.0, false, 4.5 * step, region},
    };
    for (const scale_case& c : cases) {
        SCOPED_TRACE(c.name);
        INTERSECTION_s* spine = open_curve(c.count, c.start_type, c.start_terminator);
        ICS_context context = context_on(spine, c.silhouette);
        cvec point = cvec_at(spine, c.angle);
        double scale = NULL_DOUBLE;
        RUN_OR_FAIL([&] { scale = ICS__blend_bound_scale(&point, &context); });
        EXPECT_NEAR(scale, c.expected, 1e-9);
    }
}

TEST_F(GeneralMethodBlendScale, TheRegionScaleIsTheFloor)
{
    // Just past the first chart point the way back is almost nothing.
    INTERSECTION_s* spine = open_curve(10);
    ICS_context context = context_on(spine, true);
    cvec point = cvec_at(spine, 1e-6);
    double scale = NULL_DOUBLE;
    RUN_OR_FAIL([&] { scale = ICS__blend_bound_scale(&point, &context); });
    EXPECT_EQ(scale, region);
}

}  // namespace
