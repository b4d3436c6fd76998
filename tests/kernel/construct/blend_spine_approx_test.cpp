// The B-curve standing in for a blend's spine: what a blend stores, when a
// stored approximation is reused, when a new one is stored (replacing and
// deleting an older one) or handed back temporary, and spines that need
// none.
#include "tests/kernel/construct/blend_spine_fixture.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include "kernel/intersect/coi.h"
#include "kernel/maths/res.h"

namespace {

using namespace blend_spine_test;

// Checks which curve `CNS_approx_spine` answers for a blend's spine and the tolerance (`ctol`) it
// reports with it. `blend_holding` plants a stored curve and ctol on a line-spined blend, which is
// enough to test lookup and reuse. The later tests use circular intersection spines, where the
// chart's chordal error against the requested tolerance decides between a temporary curve and a
// permanent one stored on the blend. The stored pair is state shared between calls, so the last
// test calls twice to see the first result reused.
class ApproximateSpine : public ModelEvaluation {
protected:
    // A blend on a line spine holding `stored` as its approximation.
    static BLENDED_EDGE_s* blend_holding(node* stored, double ctol)
    {
        node* line = as_node(GDS_create_line({0, 0, 0}, X, DS_temporary));
        BLENDED_EDGE_s* blend = GDS_create_blended_edge({plane_through_origin(Z), 1.0, 1.0, 'R'},
                                                        {plane_through_origin(Y), 1.0, 1.0, 'R'}, line, '_', nullptr,
                                                        nullptr, '+', DS_temporary);
        // Writing the fields directly lets a test plant pairs such as a curve with a ctol of 0 or
        // with none.
        blend->approx_spine = stored;
        blend->approx_spine_ctol = ctol;
        return blend;
    }
};

TEST_F(ApproximateSpine, NullToleranceAnswersOnlyWhatIsStored)
{
    node* stored = as_node(GDS_create_line({0, 0, 0}, X, DS_temporary));
    struct stored_case {
        const char* name;
        double ctol;
        double answered;
    };
    // The curve is answered in every row; only the ctol is filtered. A value too small to be a
    // real tolerance comes back as `NULL_DOUBLE`.
    const stored_case cases[] = {
        {"a stored ctol of 0 reads as none", 0.0, NULL_DOUBLE},
        {"a ctol below 1.6e-14 reads as none", 1e-15, NULL_DOUBLE},
        {"a real ctol is answered", 1e-5, 1e-5},
        {"no ctol stored", NULL_DOUBLE, NULL_DOUBLE},
    };
    for (const stored_case& c : cases) {
        // The start value 7.0 matches no expected answer, so a call that leaves ctol unwritten is
        // caught.
        double ctol = 7.0;
        EXPECT_EQ(CNS_approx_spine(as_node(blend_holding(stored, c.ctol)), NULL_DOUBLE, &ctol), stored) << c.name;
        EXPECT_EQ(ctol, c.answered) << c.name;
    }
    double ctol = 7.0;
    EXPECT_EQ(CNS_approx_spine(as_node(blend_holding(nullptr, NULL_DOUBLE)), NULL_DOUBLE, &ctol), nullptr);
    EXPECT_EQ(CNS_approx_spine(z_cylinder(1.0), NULL_DOUBLE, &ctol), nullptr) << "not a blend";
    EXPECT_EQ(ctol, NULL_DOUBLE);
}

TEST_F(ApproximateSpine, StoredApproximationWithinToleranceIsReused)
{
    node* stored = as_node(GDS_create_line({0, 0, 0}, X, DS_temporary));
    const double tolerance = 1e-4;
    double ctol = NULL_DOUBLE;
    // Reuse allows some slack: a stored ctol half a `RES_linear` above the request still passes,
    // while two above it does not. The ctol answered is the stored one, not the tolerance asked
    // for.
    BLENDED_EDGE_s* close = blend_holding(stored, tolerance + 0.5 * RES_linear());
    EXPECT_EQ(CNS_approx_spine(as_node(close), tolerance, &ctol), stored);
    EXPECT_EQ(ctol, tolerance + 0.5 * RES_linear());

    // Too coarse: the line spine itself answers, with `RES_linear`.
    BLENDED_EDGE_s* coarse = blend_holding(stored, tolerance + 2 * RES_linear());
    EXPECT_EQ(CNS_approx_spine(as_node(coarse), tolerance, &ctol), coarse->spine);
    EXPECT_EQ(ctol, RES_linear());
    EXPECT_EQ(coarse->approx_spine, stored) << "a spine that needs no approximation leaves the cache alone";
}

// Unlike a blended edge on such a spine, a pipe gets the intersection curve itself back, with no
// B-curve made.
TEST_F(ApproximateSpine, PipeOnAnIntersectionSpineAnswersTheSpine)
{
    INTERSECTION_s* spine = circle_spine(1.0, -1.0, 1.0, 21, false, 0.0);
    ASSERT_NE(spine, nullptr);
    node* pipe = as_node(GDS_create_pipe(as_node(spine), 0.2, '+', DS_temporary));
    double ctol = NULL_DOUBLE;
    EXPECT_EQ(CNS_approx_spine(pipe, 1e-3, &ctol), as_node(spine));
    EXPECT_EQ(ctol, RES_linear());
}

TEST_F(ApproximateSpine, FineChartGivesATemporaryCurveAndLeavesTheBlend)
{
    INTERSECTION_s* spine = circle_spine(1.0, -1.0, 1.0, 41, false, 0.0);
    ASSERT_NE(spine, nullptr);
    BLENDED_EDGE_s* blend = blend_on(spine, 0.3);
    // Ten times the chordal error puts the chart well within tolerance, which selects the branch
    // that stores nothing.
    const double tolerance = 10 * spine->chart->chordal_error;
    node* made = nullptr;
    double ctol = NULL_DOUBLE;
    RUN_FAILING_ON_RAISE([&] { made = CNS_approx_spine(as_node(blend), tolerance, &ctol); }, "ISS_intersect_between_pvecs", "ISS_recover_intersection_march", "ISS__mar_recovery", "ISS_intersect");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(DS_node_type(made), B_CURVE_nt);
    EXPECT_EQ(DS_node_permanence(made), DS_temporary);
    EXPECT_EQ(blend->approx_spine, nullptr) << "a chart within tolerance needs no stored approximation";
    // The loop uses ctol as its search tolerance, so it must be a real value first.
    ASSERT_NE(ctol, NULL_DOUBLE);
    // The bound 41 repeats the number of chart points asked of `circle_spine` above; change both
    // together.
    for (int i = 0; i < 41; ++i) {
        cvec on{};
        EXPECT_TRUE(COI_pvec_curve(&on, GDS_hvecs(spine->chart->hvec)[i].pvec, made, ctol + RES_linear()))
            << "chart point " << i << " within ctol " << ctol;
    }
}

TEST_F(ApproximateSpine, CoarseChartStoresAPermanentApproximationReplacingTheOld)
{
    // Spine, blend and old approximation are all permanent here, and the replacement is expected
    // to be permanent too.
    INTERSECTION_s* spine = circle_spine(1.0, -1.0, 1.0, 21, false, 0.0, DS_permanent);
    ASSERT_NE(spine, nullptr);
    BLENDED_EDGE_s* blend = blend_on(spine, 0.3, DS_permanent);
    node* old = as_node(GDS_create_line({0, 0, 0}, X, DS_permanent));
    blend->approx_spine = old;
    // The old curve is a straight line with a ctol of 0.5, too coarse to be reused for the
    // tolerance below.
    blend->approx_spine_ctol = 0.5;
    const double tolerance = spine->chart->chordal_error / 4;
    // Guards the setup: the chordal error must exceed the tolerance by more than `RES_linear`, or
    // the chart would count as fine enough and nothing would be stored.
    ASSERT_GT(spine->chart->chordal_error - RES_linear(), tolerance);

    // The capture must exist before the call, since the warning is raised while the old curve is
    // being replaced.
    report_capture reports;
    node* made = nullptr;
    double ctol = NULL_DOUBLE;
    RUN_FAILING_ON_RAISE([&] { made = CNS_approx_spine(as_node(blend), tolerance, &ctol); }, "ISS_intersect_between_pvecs", "ISS_recover_intersection_march", "ISS__mar_recovery", "ISS_intersect");
    // From here on `old` must not be read, because replacing it deletes it; the checks compare
    // only with `made`.
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(blend->approx_spine, made);
    EXPECT_EQ(blend->approx_spine_ctol, ctol);
    EXPECT_EQ(DS_node_permanence(made), DS_permanent);
    EXPECT_LE(ctol, tolerance + RES_linear());
    bool warned = false;
    // `rfind` with position 0 tests for a prefix, so the rest of the message may change freely.
    for (const captured_report& r : reports.all())
        warned = warned || (r.error_class == ERR_warning && r.routine == "CNS_approx_spine" &&
                            r.format.rfind("Substituting", 0) == 0);
    EXPECT_TRUE(warned) << "the replacement is announced";

    // The stored approximation is now reused.
    double again = NULL_DOUBLE;
    // The ctol just stored is at most tolerance + `RES_linear`, so the same request now finds it
    // acceptable and must return the same node instead of building another.
    EXPECT_EQ(CNS_approx_spine(as_node(blend), tolerance, &again), made);
    EXPECT_EQ(again, ctol);
}

}  // namespace
