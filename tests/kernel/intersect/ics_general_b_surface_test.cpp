// The general curve/surface method on B-surfaces: crossings of a B-curve
// with a bicubic sheet against a dense sampling, the extend values of the
// polyline road, and the temporary frame after the call.
#include "kernel/intersect/ics.h"
#include "kernel/intersect/ics_general.h"

#include "kernel/data/ds.h"
#include "kernel/data/gds_copy.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"
#include "tests/kernel/geometry/surface_shape_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Gives each test a fresh bicubic sheet, together with helpers that run the general method and put
// its hits in curve order.
class GeneralMethodOnBSurfaces : public Evaluation {
protected:
    void SetUp() override
    {
        Evaluation::SetUp();
        // A fatal assertion in the base set-up only leaves that function, so without this check
        // the sheet would be built on a kernel that failed to start.
        if (HasFatalFailure()) return;
        sheet = surface_shapes::as_node(surface_shapes::bicubic());
    }

    // The crossings the general method finds of the curve between the two
    // cvecs with the sheet, in curve order, once it has said it found some.
    std::vector<ICS_results> general_crossings(cvec* start, cvec* end)
    {
        ICS_results first{};
        int code = -1;
        // An empty string means that nothing was raised. The code starts at -1 and is set inside
        // the lambda, so a call that raises leaves it at -1.
        EXPECT_EQ(raised_by([&] {
                      code = ICS_general(&first, start, end, sheet, null_box, 2, null_interval, null_interval, 1);
                  }),
                  "");
        EXPECT_EQ(code, ICS_intersections);
        // The returned items are copies and so outlive the local first item, but their cvec and
        // svec pointers still lead to the nodes the call made.
        return ordered(first);
    }

    // A cubic Bezier curve through the four control points.
    static node* cubic(const std::vector<double>& points)
    {
        const double knots[] = {0, 1};
        // Multiplicities of 4 at both ends add up to 8, which is the 4 control points plus the
        // degree 3 plus 1. The curve therefore starts and ends on its first and last points.
        const int mults[] = {4, 4};
        return reinterpret_cast<node*>(
            GDS_create_b_curve(3, 3, 4, points.data(), 2, knots, mults, false, false, false, DS_temporary));
    }
    static cvec at(node* curve, double t)
    {
        cvec c{};
        EXPECT_LT(QCU_cvec_at_parm(&c, nullptr, 0, t, curve), 3);
        return c;
    }
    static std::vector<ICS_results> ordered(const ICS_results& first)
    {
        std::vector<ICS_results> all;
        for (const ICS_results* r = &first; r != nullptr && r->cvec != nullptr; r = r->next) all.push_back(*r);
        // Must come before the sort, which compares t, because a hit may arrive without its
        // parameter. It writes through the shared cvec pointers, so the original list gets the
        // parameters as well.
        for (ICS_results& r : all) QCU_parameterise_cvec(r.cvec, 1);
        std::sort(all.begin(), all.end(), [](const ICS_results& a, const ICS_results& b) { return a.cvec->t < b.cvec->t; });
        return all;
    }
    // Compares the unformatted message, so a placeholder such as $d has to appear in the text
    // looked for.
    static bool reported(const report_capture& capture, const std::string& format)
    {
        for (const captured_report& r : capture.all())
            if (r.format == format) return true;
        return false;
    }

    node* sheet = nullptr;
};

TEST_F(GeneralMethodOnBSurfaces, CrossingsAreThoseADenseSamplingBrackets)
{
    node* curve = cubic({1.6, 1.3, -2.0, 2.2, 1.9, 3.5, 2.8, 2.2, -1.5, 3.4, 2.7, 4.0});
    cvec start = at(curve, 0.0), end = at(curve, 1.0);

    // Sign changes of the distance from the sheet along the curve.
    constexpr int samples = 2000;
    std::vector<double> brackets;
    double previous_t = NULL_DOUBLE, previous_d = NULL_DOUBLE;
    for (int i = 0; i <= samples; ++i) {
        const double t = static_cast<double>(i) / samples;
        const vector x = at(curve, t).pvec;
        REL_su_est_s estimate{};
        svec foot{};
        int status = 0;
        // A sample without a foot on the sheet is passed over and the previous distance is kept,
        // so a sign change across the gap still gives a bracket.
        if (REL_est_parms_on_surface(&estimate, sheet, x, 0, NULL_DOUBLE) == nullptr ||
            !REL_to_surface(&foot, &status, 1, &estimate))
            continue;
        vector n{};
        if (QSU_normal(&n, &foot, true) != 0) continue;
        // Measured along the sheet's normal at the foot, so the sign tells which side of the sheet
        // the sample is on.
        const double d = dot(n, x - foot.pvec);
        if (previous_d != NULL_DOUBLE && previous_d * d < 0.0) brackets.push_back(0.5 * (previous_t + t));
        previous_t = t;
        previous_d = d;
    }
    // Guards against a test that proves nothing: with no brackets, an empty result would match by
    // count.
    ASSERT_FALSE(brackets.empty());

    const std::vector<ICS_results> got = general_crossings(&start, &end);
    ASSERT_EQ(got.size(), brackets.size());
    for (size_t i = 0; i < got.size(); ++i) {
        // A bracket is the midpoint of two samples, normally 1/2000 apart, so the true crossing is
        // within half a step and a tolerance of one step leaves room.
        EXPECT_NEAR(got[i].cvec->t, brackets[i], 1.0 / samples) << "crossing " << i;
        svec on{};
        EXPECT_TRUE(COI_pvec_surface(&on, got[i].cvec->pvec, sheet)) << "crossing " << i;
        // The stored point must also be the curve's point at the stored parameter; being on the
        // sheet does not show that the two agree.
        EXPECT_LE(gap(at(curve, got[i].cvec->t).pvec, got[i].cvec->pvec), RES_linear()) << "crossing " << i;
        ASSERT_NE(got[i].svec, nullptr);
        EXPECT_EQ(got[i].svec->surface, sheet);
    }
}

// A short straight piece is one segment of polyline, all of it near the
// sheet: its one candidate spans the whole polyline and is marched rather
// than dropped, so that the crossing is found on the road that never redoes
// the piece.
TEST_F(GeneralMethodOnBSurfaces, ACandidateSpanningTheWholePolylineIsMarched)
{
    svec middle{};
    ASSERT_EQ(QSU_svec_at_parms(&middle, nullptr, 0, 0, 1.25, 0.55, sheet, false, false), 0);
    vector normal{};
    ASSERT_EQ(QSU_normal(&normal, &middle, true), 0);
    // The segment is only 0.01 long and runs through the sheet at the middle point along the
    // normal, so the crossing is known in advance.
    const vector above = middle.pvec + 0.005 * normal, below = middle.pvec - 0.005 * normal;
    const double points[] = {above.x, above.y, above.z, below.x, below.y, below.z};
    const double knots[] = {0, 1};
    // For degree 1 the multiplicities add up to 2 points + 1 + 1 = 4.
    const int mults[] = {2, 2};
    node* straight = reinterpret_cast<node*>(
        GDS_create_b_curve(3, 1, 2, points, 2, knots, mults, false, false, false, DS_temporary));
    cvec start = at(straight, 0.0), end = at(straight, 1.0);
    const std::vector<ICS_results> got = general_crossings(&start, &end);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_LE(gap(got[0].cvec->pvec, middle.pvec), 10 * RES_linear());
}

TEST_F(GeneralMethodOnBSurfaces, ExtendValues)
{
    // High above the sheet: the curve misses it.
    node* curve = cubic({1.0, 1.0, 8.0, 2.0, 2.0, 9.0, 3.0, 2.5, 8.5, 4.0, 3.0, 9.0});
    cvec start = at(curve, 0.0), end = at(curve, 1.0);
    // Contains the curve, whose control points have x from 1 to 4, y from 1 to 3 and z from 8 to
    // 9, so the box does not itself cut the curve away.
    const box near_both{{0, 5}, {0, 4}, {-2, 10}};
    const std::string warning = "Got no intersections using PWL - having to redo with vanilla ICS";
    struct extend_case {
        int extend;
        int code;
        bool warned;
    };
    // Only extend 1 does the work again after finding nothing, and the warning is how the test
    // sees it. The answer is the same for 0, 1 and 2, so the code alone could not tell them apart.
    const extend_case cases[] = {
        {1, ICS_nointersection, true},
        {2, ICS_nointersection, false},
        {0, ICS_nointersection, false},
        {3, ICS_failure, false},  // out of range: a severe report, caught
    };
    for (const extend_case& c : cases) {
        SCOPED_TRACE(c.extend);
        // A new capture for each row keeps a warning reported in one row from counting in the
        // next.
        report_capture capture;
        ICS_results first{};
        int code = -1;
        // Even the value out of range must not raise: the failure comes back as a code beside the
        // report.
        ASSERT_EQ(raised_by([&] {
                      code = ICS_general(&first, &start, &end, sheet, near_both, c.extend, null_interval,
                                         null_interval, 1);
                  }),
                  "");
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(reported(capture, warning), c.warned);
        EXPECT_EQ(reported(capture, "Unrecognised ICS_extend enum: $d"), c.extend == 3);
    }
}

TEST_F(GeneralMethodOnBSurfaces, CrossingKindsFromBounds)
{
    // A small parameter box of the sheet and its normal at the middle.
    const interval u{1.2, 1.3}, v{0.5, 0.6};
    svec middle{};
    ASSERT_EQ(QSU_svec_at_parms(&middle, nullptr, 0, 0, 1.25, 0.55, sheet, false, false), 0);
    vector normal{};
    ASSERT_EQ(QSU_normal(&normal, &middle, true), 0);
    // The cross product with the normal is perpendicular to it, which makes the line graze the
    // sheet at the middle, so no side can be settled from bounds.
    const vector across = MAT_normalise(cross(normal, {1, 0, 0}));  // in the tangent plane at the middle
    const interval whole_u{0, 3}, whole_v{0, 1};

    struct bounds_case {
        const char* name;
        vector direction;
        char sense;
        interval t_range;
        interval u, v;
        int kind;
    };
    // A kind is given only when the bounds settle the direction of crossing. Going along the
    // normal is back to front. With sense '-' the stretch has to run from 1 down to -1 and the
    // line is travelled against its direction, which reverses the kind. A stretch that disagrees
    // with the sense, or a missing u range, gives undetermined even for a line straight along the
    // normal.
    const bounds_case cases[] = {
        {"along the normal", normal, '+', {-1, 1}, u, v, ICS_back_to_front},
        {"against the normal", -1.0 * normal, '+', {-1, 1}, u, v, ICS_front_to_back},
        {"along the normal, travelled backwards", normal, '-', {1, -1}, u, v, ICS_front_to_back},
        {"in the tangent plane", across, '+', {-1, 1}, u, v, ICS_undetermined},
        {"over the whole sheet, whose normals turn", across, '+', {-1, 1}, whole_u, whole_v, ICS_undetermined},
        {"a stretch running against the sense", normal, '+', {1, -1}, u, v, ICS_undetermined},
        {"no parameter box", normal, '+', {-1, 1}, null_interval, v, ICS_undetermined},
    };
    for (const bounds_case& c : cases) {
        SCOPED_TRACE(c.name);
        LINE_s* line = GDS_create_line(middle.pvec, c.direction, DS_temporary);
        // Set on the node as well as passed to the call, so that the two agree.
        line->sense = c.sense;
        EXPECT_EQ(ICS__crossing_from_bounds(reinterpret_cast<node*>(line), c.sense, c.t_range, sheet, c.u, c.v),
                  c.kind);
    }

    // The sheet's sense turns the normals and with them the kinds.
    node* turned = surface_shapes::as_node(surface_shapes::bicubic('-'));
    LINE_s* line = GDS_create_line(middle.pvec, normal, DS_temporary);
    EXPECT_EQ(ICS__crossing_from_bounds(reinterpret_cast<node*>(line), '+', {-1, 1}, turned, u, v),
              ICS_front_to_back);
}

TEST_F(GeneralMethodOnBSurfaces, TheFrameHoldsOnlyTheResults)
{
    node* curve = cubic({1.6, 1.3, -2.0, 2.2, 1.9, 3.5, 2.8, 2.2, -1.5, 3.4, 2.7, 4.0});
    cvec start = at(curve, 0.0), end = at(curve, 1.0);
    // Taken after the curve and its end cvecs exist, so that they are not counted among what the
    // call leaves.
    node* mark = DS_temp_mark();
    ICS_results first{};
    ASSERT_EQ(raised_by([&] {
                  ICS_general(&first, &start, &end, sheet, null_box, 2, null_interval, null_interval, 1);
              }),
              "");
    int held = 0;
    // Each hit accounts for its cvec and its svec, and each item but the first for itself, since
    // the first is the local variable above. Three hits would make 2 + 3 + 3 = 8.
    for (const ICS_results* r = &first; r != nullptr && r->cvec != nullptr; r = r->next)
        held += 2 + (r != &first ? 1 : 0);
    int left = 0;
    // Starts just after the mark and stops at the header with no successor, which is not counted.
    // Only temporary nodes and workspace blocks are tallied, so scratch memory left behind shows
    // up as well as stray nodes.
    for (DS_node_header* h = DS__header_of(mark)->chain; h != nullptr && h->chain != nullptr; h = h->chain) {
        const int kind = DS_header_kind(*h);
        if (kind == DS_kind_temp_node || kind == DS_kind_workspace) ++left;
    }
    // The frame is cleared only after both counts are done, because the result nodes and the chain
    // being walked belong to it.
    DS_temp_clear(mark);
    // Without this, a call that found nothing and left nothing would pass with 0 equal to 0.
    EXPECT_GT(held, 0);
    EXPECT_EQ(left, held);
}

}  // namespace
