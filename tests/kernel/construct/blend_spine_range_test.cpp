// The usable run of a blend's spine: spines with nothing to cut, the run
// chosen about a help point, the precision of the cut ends, a closed spine
// cut across its seam, and runs that must hold given parameters.
//
// The blends lie on the ellipse of the fixture with a ball of radius 1.2:
// usable about (+-1, 0, 0), folding about the far ends (0, +-1, +-sqrt 3).
#include "tests/kernel/construct/blend_spine_fixture.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include "kernel/intersect/coi.h"
#include "kernel/maths/res.h"

namespace {

using namespace blend_spine_test;

// Lies between the ellipse's smallest radius of curvature, 0.5, and its largest, 4, so each spine
// below has both usable and folding stretches. A ball under 0.5 would fit everywhere and leave
// nothing to cut.
constexpr double ball = 1.2;

double apart(vector a, vector b)
{
    const vector d = a - b;
    return std::sqrt(dot(d, d));
}

// The helpers work out the expected limits from blend_valid_at_parm alone, never from spine_range,
// so the runs under test are judged against a separate search.
class SpineRange : public ModelEvaluation {
protected:
    // The natural start and end points of a curve along its sense.
    static void ends_of(vector* start, vector* end, node* curve)
    {
        // Both cvecs start with null points and parameters, so what is read back below comes from
        // the bounding call.
        cvec s{curve, null_vector, NULL_DOUBLE}, e{curve, null_vector, NULL_DOUBLE};
        CNS_bound_whole_curve(&s, &e, curve);
        *start = s.pvec;
        *end = e.pvec;
    }

    // The validity limit between a usable parameter and an unusable one,
    // found far more finely than the four halvings under test.
    static double validity_limit(BLENDED_EDGE_s* blend, double valid, double invalid)
    {
        // Bisection that keeps `valid` usable and `invalid` unusable: the conditional below picks
        // which of the two the middle overwrites. The caller must pass one of each kind, in either
        // order. Forty halvings shrink an interval of 0.1 to about 1e-13, and the usable side is
        // returned.
        for (int i = 0; i < 40; ++i) {
            const double middle = 0.5 * (valid + invalid);
            (blend_valid_at_parm(blend, middle, NULL_INT, false) ? valid : invalid) = middle;
        }
        return valid;
    }

    // A failed evaluation is recorded with EXPECT, since ASSERT cannot be used in a function that
    // returns a value; the caller then carries on with whatever point is in `c`.
    static vector point_at(node* curve, double t)
    {
        cvec c{};
        EXPECT_NE(QCU_cvec_at_parm(&c, nullptr, 0, t, curve), 4);
        return c.pvec;
    }

    // Walks the chart's hvecs from `from` in strides of `step`, which may be negative but not
    // zero, and returns the first unusable index, or -1 once it runs off either end.
    static int first_invalid_index(BLENDED_EDGE_s* blend, INTERSECTION_s* spine, int from, int step)
    {
        for (int i = from; i >= 0 && i < spine->chart->chart_count; i += step)
            if (!blend_valid_at_parm(blend, QCU_chart_index_to_parameter(i, spine->chart), i, false)) return i;
        return -1;
    }
};

TEST_F(SpineRange, NothingToCutOnSpinesThatAreNoIntersectionOrUsableThroughout)
{
    node* line = as_node(GDS_create_line({0, 0, 0}, X, DS_temporary));
    node* circle = as_node(GDS_create_circle({0, 0, 0}, Z, 3.0, DS_temporary, X));
    // Radius 2 against a ball of 1 leaves the blend usable at every hvec, so this spine is an
    // intersection that still needs no cut.
    INTERSECTION_s* roomy = circle_spine(2.0, 0.0, 2 * M_PI, 41, true, 0.0);
    ASSERT_NE(roomy, nullptr);
    struct flag_case {
        const char* name;
        BLENDED_EDGE_s* blend;
    };
    const flag_case cases[] = {
        {"a line spine", GDS_create_blended_edge({plane_through_origin(Z), 1.0, 1.0, 'R'},
                                                 {plane_through_origin(Y), 1.0, 1.0, 'R'}, line, '_', nullptr, nullptr,
                                                 '+', DS_temporary)},
        {"a circle spine", GDS_create_blended_edge({z_cylinder(2.0), 1.0, 1.0, 'R'},
                                                   {plane_through_origin(Z), 1.0, 1.0, 'R'}, circle, '_', nullptr,
                                                   nullptr, '+', DS_temporary)},
        {"a closed spine usable all round", blend_on(roomy, 1.0)},
    };
    for (const flag_case& c : cases) {
        // Starts as its own address, a non-null value, so the null check below passes only if the
        // call clears the result. `nothing_to_cut` and `answer` likewise start at the opposite of
        // what is expected.
        node* made = as_node(&made);
        bool nothing_to_cut = false;
        bool answer = true;
        RUN_FAILING_ON_RAISE([&] {
            answer = spine_range(&made, &nothing_to_cut, c.blend, {2, 0, 0}, NULL_DOUBLE, NULL_DOUBLE, false,
                                 DS_temporary);
        }, "ISS_intersect_between_pvecs", "ISS_recover_intersection_march", "ISS__mar_recovery", "ISS_intersect");
        EXPECT_FALSE(answer) << c.name;
        EXPECT_TRUE(nothing_to_cut) << c.name;
        EXPECT_EQ(made, nullptr) << c.name;
    }
    // Goes through the public entry with a plane in place of the blend, which must be refused.
    node* made = nullptr;
    EXPECT_FALSE(CNS_blend_spine_range(&made, plane_through_origin(Z), {0, 0, 0}, NULL_DOUBLE, NULL_DOUBLE,
                                       DS_temporary))
        << "not a blend";
}

// The help point lies in or at the edge of the folding stretch, so the choice between the runs on
// either side rests on parameter distance.
TEST_F(SpineRange, HelpPointBetweenTwoRunsTakesTheRunNearerInParameter)
{
    // The chart's parameters run from 20 in steps of 0.1, symmetric about
    // the fold at hvec 20: compared as numbers with the parameter, its index
    // numbers would pick the far run.
    INTERSECTION_s* spine = marched_ellipse_spine(0.0, M_PI, 41, false, 20.0, DS_temporary, 0.1);
    // Hvec i is at angle 4.5 i degrees and parameter 20 + 0.1 i, which puts the fold at 22. A help
    // point at 75 degrees is near 21.67, below the fold; read as an index, 21.67 would fall past
    // hvec 20, on the upper side.
    ASSERT_NE(spine, nullptr);
    BLENDED_EDGE_s* blend = blend_on(spine, ball);
    // Without an unusable hvec in the middle there would be one run and nothing to choose between.
    ASSERT_FALSE(blend_valid_at_parm(blend, QCU_chart_index_to_parameter(20, spine->chart), 20, false));
    struct help_case {
        const char* name;
        double angle;
        bool lower_run;
    };
    const help_case cases[] = {
        {"nearer the lower run", 75 * M_PI / 180, true},
        {"nearer the upper run", 105 * M_PI / 180, false},
        {"half-way: the upper run", M_PI / 2, false},
    };
    for (const help_case& c : cases) {
        node* made = nullptr;
        bool nothing_to_cut = true;
        bool answer = false;
        RUN_FAILING_ON_RAISE([&] {
            answer = spine_range(&made, &nothing_to_cut, blend, on_ellipse(c.angle).point, NULL_DOUBLE, NULL_DOUBLE,
                                 false, DS_temporary);
        }, "ISS_intersect_between_pvecs", "ISS_recover_intersection_march", "ISS__mar_recovery", "ISS_intersect");
        ASSERT_TRUE(answer) << c.name;
        EXPECT_FALSE(nothing_to_cut) << c.name;
        vector start{}, end{};
        ends_of(&start, &end, made);
        // The end at the chart's limit is uncut and must match to 1e-6. The cut end is only held
        // to its side of the fold: x above 0.1 means an angle below about 84 degrees.
        if (c.lower_run) {
            EXPECT_LT(apart(start, {1, 0, 0}), 1e-6) << c.name << ": the run from the chart's start";
            EXPECT_GT(end.x, 0.1) << c.name;
        } else {
            EXPECT_LT(apart(end, {-1, 0, 0}), 1e-6) << c.name << ": the run to the chart's end";
            EXPECT_LT(start.x, -0.1) << c.name;
        }
    }
}

// Only the upper end is cut here; its expected place comes from scanning the hvecs and then
// bisecting the interval where usability changes.
TEST_F(SpineRange, CutEndsLieWithinFourHalvingsOfTheValidityLimits)
{
    INTERSECTION_s* spine = marched_ellipse_spine(0.0, M_PI, 41, false, 0.0);
    ASSERT_NE(spine, nullptr);
    BLENDED_EDGE_s* blend = blend_on(spine, ball);
    node* made = nullptr;
    bool nothing_to_cut = true;
    bool answer = false;
    RUN_FAILING_ON_RAISE([&] {
        answer = spine_range(&made, &nothing_to_cut, blend, on_ellipse(0.3).point, NULL_DOUBLE, NULL_DOUBLE, false,
                             DS_temporary);
    }, "ISS_intersect_between_pvecs", "ISS_recover_intersection_march", "ISS__mar_recovery", "ISS_intersect");
    ASSERT_TRUE(answer);
    const int invalid = first_invalid_index(blend, spine, 0, 1);
    // Rules out both -1 (no unusable hvec) and 0, so that `invalid - 1` is a real index and the
    // hvec there is usable, as validity_limit requires.
    ASSERT_GT(invalid, 0);
    const double valid_t = QCU_chart_index_to_parameter(invalid - 1, spine->chart);
    const double invalid_t = QCU_chart_index_to_parameter(invalid, spine->chart);
    const double limit = validity_limit(blend, valid_t, invalid_t);
    vector start{}, end{};
    ends_of(&start, &end, made);
    EXPECT_LT(apart(start, {1, 0, 0}), 1e-6) << "the run reaches the chart's start";
    // Four halvings leave a sixteenth of the interval: 0.00625 for one 0.1 long. A parameter
    // difference can bound a distance in space here because this chart's parameters are chord
    // lengths; with a fixed step it could not.
    EXPECT_LE(apart(end, point_at(as_node(spine), limit)), (invalid_t - valid_t) / 16 + 1e-6)
        << "the end within a sixteenth of its chart interval of the limit";
    // Checks the reference limit itself: a hair below it the blend must still be usable.
    EXPECT_TRUE(blend_valid_at_parm(blend, limit - 1e-9, NULL_INT, false));
}

// Hvecs 0 and 80 are the same point (1, 0, 0), so the usable run about it appears in index order
// as two pieces, one at each end of the chart, which must be joined into one.
TEST_F(SpineRange, ClosedSpineUsableAcrossItsSeamIsCutAcrossIt)
{
    INTERSECTION_s* spine = marched_ellipse_spine(0.0, 2 * M_PI, 81, true, 5.0);
    ASSERT_NE(spine, nullptr);
    BLENDED_EDGE_s* blend = blend_on(spine, ball);
    node* made = nullptr;
    bool nothing_to_cut = true;
    bool answer = false;
    RUN_FAILING_ON_RAISE([&] {
        answer = spine_range(&made, &nothing_to_cut, blend, on_ellipse(0.2).point, NULL_DOUBLE, NULL_DOUBLE, false,
                             DS_temporary);
    }, "ISS_intersect_between_pvecs", "ISS_recover_intersection_march", "ISS__mar_recovery", "ISS_intersect");
    ASSERT_TRUE(answer);
    EXPECT_FALSE(nothing_to_cut);
    vector start{}, end{};
    ends_of(&start, &end, made);
    // A run stopped at the seam would start at y = 0 and fail here.
    EXPECT_LT(start.y, -0.1) << "starts below the seam at (1, 0, 0)";
    EXPECT_GT(end.y, 0.1) << "ends above it";
    // The y checks alone would also accept ends on the far side; positive x keeps both ends near
    // the seam.
    EXPECT_GT(start.x, 0.0);
    EXPECT_GT(end.x, 0.0);
    cvec on{};
    EXPECT_TRUE(COI_pvec_curve(&on, {1, 0, 0}, made, NULL_DOUBLE)) << "the piece runs through the seam";
    EXPECT_FALSE(COI_pvec_curve(&on, {-1, 0, 0}, made, NULL_DOUBLE)) << "and not round the far side";
}

// With a null help point the two given parameters alone select the run.
TEST_F(SpineRange, GivenParametersMustLieWithinOneRun)
{
    INTERSECTION_s* spine = marched_ellipse_spine(0.0, M_PI, 41, false, 0.0);
    ASSERT_NE(spine, nullptr);
    BLENDED_EDGE_s* blend = blend_on(spine, ball);
    const double t2 = QCU_chart_index_to_parameter(2, spine->chart);
    // The extra 0.01 puts the parameter between hvecs 5 and 6, so it is tried off the chart's own
    // points.
    const double t5 = QCU_chart_index_to_parameter(5, spine->chart) + 0.01;
    const double t20 = QCU_chart_index_to_parameter(20, spine->chart);
    node* made = nullptr;
    bool nothing_to_cut = true;
    bool answer = false;
    RUN_FAILING_ON_RAISE([&] {
        answer = spine_range(&made, &nothing_to_cut, blend, null_vector, t2, t5, false, DS_temporary);
    }, "ISS_intersect_between_pvecs", "ISS_recover_intersection_march", "ISS__mar_recovery", "ISS_intersect");
    ASSERT_TRUE(answer) << "a given stretch inside the usable run";
    vector start{}, end{};
    ends_of(&start, &end, made);
    // The run still begins at the chart's start although t2 lies at hvec 2: the given parameters
    // select the run and do not trim it.
    EXPECT_LT(apart(start, {1, 0, 0}), 1e-6);
    cvec on{};
    EXPECT_TRUE(COI_pvec_curve(&on, point_at(as_node(spine), t5), made, NULL_DOUBLE)) << "the run holds the given end";

    // Cleared because the first call left its piece here. `answer` is still true from that call,
    // so the second must turn it false.
    made = nullptr;
    RUN_FAILING_ON_RAISE([&] {
        answer = spine_range(&made, &nothing_to_cut, blend, null_vector, t2, t20, false, DS_temporary);
    }, "ISS_intersect_between_pvecs", "ISS_recover_intersection_march", "ISS__mar_recovery", "ISS_intersect");
    EXPECT_FALSE(answer) << "a given end where the blend folds";
    EXPECT_EQ(made, nullptr);
}

}  // namespace
