// Crossings of a law-driven face blend with the halfedges of its faces,
// between two faces of the fixture cube (the planes y = 0 and x = 0 meeting
// along the z axis), with a straight spine parallel to that edge and a
// constant law; and the periodic pulls of spine parameters.
#include "tests/kernel/blend/blend_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace {

TEST(ParmInInterval, PullsByWholePeriodsAndComparesEndsRelatively)
{
    GM_session_start_options options;
    ASSERT_EQ(GM_session_start(&options), 0);
    const double two_pi = 2 * std::numbers::pi;
    struct row {
        const char* what;
        double t, low, high, period;
        bool inside;
        double out;
    };
    // Only one period is added or taken away: -7 + 6.283 is -0.717, still below 0, so that row
    // stays out although a second period would bring it in. The end test is relative, so 2 pi * (1
    // + 1e-15) passes and 2 pi * (1 + 1e-12) does not; at a low end of 0 a relative margin is
    // nothing, which is why -1e-16 is outside.
    const row rows[] = {
        {"one period below is pulled up", -0.5, 0, two_pi, two_pi, true, two_pi - 0.5},
        {"two periods below stays out", -7, 0, two_pi, two_pi, false, NULL_DOUBLE},
        {"one period above is pulled down", two_pi + 0.5, 0, two_pi, two_pi, true, 0.5},
        {"the high end within the relative test", two_pi * (1 + 1e-15), 0, two_pi, NULL_DOUBLE, true,
         two_pi * (1 + 1e-15)},
        {"the high end beyond it", two_pi * (1 + 1e-12), 0, two_pi, NULL_DOUBLE, false, NULL_DOUBLE},
        {"the low end within it", 1 - 1e-15, 1, 2, NULL_DOUBLE, true, 1 - 1e-15},
        {"below a low end of 0 is below, however near", -1e-16, 0, 1, NULL_DOUBLE, false, NULL_DOUBLE},
        {"a null t", NULL_DOUBLE, 0, 1, NULL_DOUBLE, false, NULL_DOUBLE},
        {"no high bound", 1e6, 0, NULL_DOUBLE, NULL_DOUBLE, true, 1e6},
        {"no bounds", -3, NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, true, -3},
    };
    for (const row& r : rows) {
        // Starts at a value no row expects, so a null result shows that a refusal also writes the
        // output.
        double out = 42;
        EXPECT_EQ(BLE__parm_in_interval(&out, r.t, r.low, r.high, r.period), r.inside) << r.what;
        if (r.out == NULL_DOUBLE) EXPECT_EQ(out, NULL_DOUBLE) << r.what;
        else EXPECT_NEAR(out, r.out, 1e-12) << r.what;
    }
    EXPECT_EQ(GM_session_stop(), 0);
}

TEST(ParmInInterval, ABoundedCircleGivesOnePeriodAboutItsMiddle)
{
    GM_session_start_options options;
    ASSERT_EQ(GM_session_start(&options), 0);
    node* circle = reinterpret_cast<node*>(
        GDS_create_circle(vector{0, 0, 0}, vector{0, 0, 1}, 1.0, DS_temporary, vector{1, 0, 0}));
    cvec start{}, end{};
    ASSERT_LE(QCU_cvec_at_parm(&start, nullptr, 0, 1.0, circle), 3);
    ASSERT_LE(QCU_cvec_at_parm(&end, nullptr, 0, 2.0, circle), 3);
    interval window{};
    double period = 0;
    BLE__bcurve_period_interval(&window, &period, bounded_curve{&start, &end});
    EXPECT_NEAR(period, 2 * std::numbers::pi, 1e-12);
    // The ends lie at 1 and 2, so the window is centred on 1.5 and reaches pi to each side, from
    // about -1.642 to 4.642.
    EXPECT_NEAR(window.low, 1.5 - std::numbers::pi, 1e-9);
    EXPECT_NEAR(window.high, 1.5 + std::numbers::pi, 1e-9);

    node* line = reinterpret_cast<node*>(GDS_create_line(vector{0, 0, 0}, vector{1, 0, 0}, DS_temporary));
    ASSERT_LE(QCU_cvec_at_parm(&start, nullptr, 0, 0.0, line), 3);
    ASSERT_LE(QCU_cvec_at_parm(&end, nullptr, 0, 1.0, line), 3);
    // The outputs still hold the circle's values here; a curve without period must overwrite them
    // with period 0 and a null low end.
    BLE__bcurve_period_interval(&window, &period, bounded_curve{&start, &end});
    EXPECT_EQ(period, 0.0);
    EXPECT_EQ(window.low, NULL_DOUBLE) << "not periodic";
    EXPECT_EQ(GM_session_stop(), 0);
}

class LawCrossings : public BlendCube {
protected:
    void SetUp() override
    {
        BlendCube::SetUp();
        pair.face[0] = face_at_zero(1);
        pair.face[1] = face_at_zero(0);
        ASSERT_NE(pair.face[0], nullptr);
        ASSERT_NE(pair.face[1], nullptr);
        // Both balls roll inside the cube, whichever way the faces lie on
        // their planes.
        pair.sense[0] = pair.sense[1] = 1;
        // The type stands both in the pair and in the blend data. Tests change one or both after
        // SetUp, and a change to data reaches the blend because blend.data points at this member.
        pair.type = BLE_var_rad;
        data.type = BLE_var_rad;
        data.sense[0] = data.sense[1] = 1;
        data.tolerance = NULL_DOUBLE;
        // The spine's parameter equals z, so this range holds the whole cube, which runs from 0 to
        // 0.01.
        data.spine_interval = {-1, 1};
        data.spine_period = NULL_DOUBLE;
        blend.data = &data;
    }


    // A halfedge's vertex is the one at its end, so its start is the vertex of the partner.
    static vector start_of(HALFEDGE_s* h) { return reinterpret_cast<POINT_s*>(h->other->vertex->point)->pvec; }
    static vector end_of(HALFEDGE_s* h) { return reinterpret_cast<POINT_s*>(h->vertex->point)->pvec; }

    // The halfedge of face 0 from a to b in either direction.
    HALFEDGE_s* face_0_halfedge(vector a, vector b) const
    {
        HALFEDGE_s* h = pair.face[0]->loop->halfedge;
        for (int k = 0; k < 4; ++k, h = h->forward) {
            const vector s = start_of(h), e = end_of(h);
            const auto near = [](vector p, vector q) { return std::fabs(p.x - q.x) + std::fabs(p.y - q.y) + std::fabs(p.z - q.z) < 1e-9; };
            // Either direction matches, so a caller may not assume that the result starts at a;
            // tests that depend on direction read it back with start_of and end_of. Null comes
            // back when no edge fits.
            if ((near(s, a) && near(e, b)) || (near(s, b) && near(e, a))) return h;
        }
        return nullptr;
    }

    // A spine along z through (r, r) and a constant law of radius r.
    void constant_law(double r)
    {
        // The line is r from both faces, so a ball of radius r centred on it touches both. It
        // starts at z = 0 with a unit direction, which makes the spine parameter equal to z.
        data.spine = reinterpret_cast<node*>(GDS_create_line(vector{r, r, 0}, vector{0, 0, 1}, DS_temporary));
        data.law = reinterpret_cast<node*>(GDS_create_line(vector{r, r, 0.414}, vector{0, 0, 1}, DS_temporary));
    }

    // d at a point of face 0, measured from face 1.
    double d_at(vector p)
    {
        svec X{};
        QCU_set_svec(&X, pair.face[0]->surface, p, NULL_DOUBLE, NULL_DOUBLE);
        double d = NULL_DOUBLE, half = 0, spine = 0;
        vector contact{}, centre{};
        // EXPECT and not ASSERT, because gtest's ASSERT macros cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(BLE__vrb_distance(&d, &half, &contact, &centre, &spine, &X, 1, &pair, data.law, data.spine,
                                      data.spine_interval, data.spine_period));
        return d;
    }

    static int count(const BLE_vrb_crossing* c)
    {
        int n = 0;
        // The caller owns the first record, so an empty result is a head whose entry is BLE_unset
        // and not a null pointer. The limit of 100 ends the walk on a list that runs in a circle.
        for (; c != nullptr && c->entry != BLE_unset && n < 100; c = c->next) ++n;
        return n;
    }


    BLE_face_blend_data data{};
    BLE_face_blend blend{};
    BLE_face_pair pair{};
};

TEST_F(LawCrossings, TheDistanceMeasuresTheBallFromTouchingTheOtherFace)
{
    constant_law(0.005);
    svec X{};
    QCU_set_svec(&X, pair.face[0]->surface, vector{0.008, 0, 0.004}, NULL_DOUBLE, NULL_DOUBLE);
    double d = NULL_DOUBLE, half = 0, spine = 0;
    vector contact{}, centre{};
    ASSERT_TRUE(BLE__vrb_distance(&d, &half, &contact, &centre, &spine, &X, 1, &pair, data.law, data.spine,
                                  data.spine_interval, data.spine_period));
    // The ball touching y = 0 at x = 0.008 has its centre at (0.008, 0.005), and 0.008 less the
    // radius 0.005 leaves 0.003. Its nearest point on x = 0 is (0, 0.005), the contact checked
    // below.
    EXPECT_NEAR(std::fabs(d), 0.003, 1e-9) << "the ball at x = 0.008 is 0.003 from touching x = 0";
    EXPECT_NEAR(half, 0.0025, 1e-12);
    EXPECT_NEAR(centre.x, 0.008, 1e-9);
    EXPECT_NEAR(centre.y, 0.005, 1e-9);
    EXPECT_NEAR(contact.x, 0.0, 1e-9);
    EXPECT_NEAR(contact.y, 0.005, 1e-9);
    EXPECT_NEAR(spine, 0.004, 1e-9);
    // At x = 0.002 the same sum gives -0.003. Only the opposite sign is required, since the test
    // leaves open which side counts as positive.
    EXPECT_NEAR(d_at(vector{0.002, 0, 0.004}), -d, 1e-9) << "opposite sign on the other side of the boundary";
}

TEST_F(LawCrossings, AHalfedgeAcrossTheBoundaryCrossesOnceWithTheEntryOfItsSignChange)
{
    constant_law(0.005);
    HALFEDGE_s* h = face_0_halfedge(vector{0, 0, 0}, vector{0.01, 0, 0});
    ASSERT_NE(h, nullptr);
    BLE_vrb_crossing crossings{};
    crossings.entry = 99;
    // The result tells the kind of find: 2 for a crossing by a change of sign, as here at x =
    // 0.005 halfway along the edge, 1 for a halfedge on the boundary throughout and 3 for one
    // whose box misses the region.
    EXPECT_EQ(BLE__get_vrb_intersections(&crossings, &pair, h, &blend, nullptr), 2);
    ASSERT_EQ(count(&crossings), 1);
    EXPECT_NEAR(crossings.left_pv.x, 0.005, 1e-7);
    EXPECT_NEAR(crossings.left_pv.y, 0.0, 1e-9);
    EXPECT_NEAR(crossings.left_pv.z, 0.0, 1e-9);
    EXPECT_NEAR(crossings.right_pv.x, 0.0, 1e-7);
    EXPECT_NEAR(crossings.right_pv.y, 0.005, 1e-7);
    EXPECT_NEAR(crossings.spine_point.x, 0.005, 1e-7);
    EXPECT_NEAR(crossings.spine_point.y, 0.005, 1e-7);
    // This is the spine's parameter and not the halfedge's: the edge lies at z = 0, where the
    // spine starts.
    EXPECT_NEAR(crossings.parameter, 0.0, 1e-7);
    // d runs from start to end of the halfedge: + to - enters, - to + leaves.
    const double first = d_at(start_of(h)), last = d_at(end_of(h));
    ASSERT_LT(first * last, 0.0);
    // The expected entry is worked out from d at both ends because face_0_halfedge may return the
    // halfedge running either way.
    EXPECT_EQ(crossings.entry, first > 0 ? BLE_enter : BLE_leave);
    EXPECT_NE(crossings.spine_dir, BLE_sp_dir_anomolous);

}

TEST_F(LawCrossings, AHalfedgeWhoseBoxMissesTheRegionIsNotMarched)
{
    constant_law(0.005);
    HALFEDGE_s* h = face_0_halfedge(vector{0, 0, 0}, vector{0.01, 0, 0});
    ASSERT_NE(h, nullptr);
    const box far{{1, 2}, {1, 2}, {1, 2}};
    BLE_vrb_crossing crossings{};
    EXPECT_EQ(BLE__get_vrb_intersections(&crossings, &pair, h, &blend, &far), 3);
    EXPECT_EQ(crossings.entry, BLE_unset);
    EXPECT_EQ(crossings.next, nullptr);
}

TEST_F(LawCrossings, AHalfedgeOnTheBoundaryThroughoutEntersAtItsStartAndLeavesAtItsEnd)
{
    // Radius 0.01: the boundary on face 0 is the cube's edge x = 0.01.
    constant_law(0.01);
    HALFEDGE_s* h = face_0_halfedge(vector{0.01, 0, 0}, vector{0.01, 0, 0.01});
    ASSERT_NE(h, nullptr);
    BLE_vrb_crossing crossings{};
    // d is 0.01 - 0.01 = 0 at both ends, so there is no change of sign to find. The whole halfedge
    // is given instead as an enter in the caller's record and a leave in the next one.
    EXPECT_EQ(BLE__get_vrb_intersections(&crossings, &pair, h, &blend, nullptr), 1);
    ASSERT_EQ(count(&crossings), 2);
    const BLE_vrb_crossing* leave = crossings.next;
    EXPECT_EQ(crossings.entry, BLE_enter);
    EXPECT_EQ(leave->entry, BLE_leave);
    const vector s = start_of(h), e = end_of(h);
    EXPECT_NEAR(crossings.left_pv.z, s.z, 1e-9) << "the enter at the start";
    EXPECT_NEAR(leave->left_pv.z, e.z, 1e-9) << "the leave at the end";
}

TEST_F(LawCrossings, ContactPointsWithinTheToleranceGiveAnAnomalousDirectionOnlyForACliffEdgeBlend)
{
    // The halfedge x = 0.01 on the boundary of a blend of radius 0.01 whose
    // tolerance exceeds the distance between its contact points there.
    constant_law(0.01);
    // The contact points are (0.01, 0) and (0, 0.01), 0.01414 apart, so a tolerance of 0.02 covers
    // them. Only pair.type varies in the loop; data.type stays BLE_var_rad.
    data.tolerance = 0.02;
    HALFEDGE_s* h = face_0_halfedge(vector{0.01, 0, 0}, vector{0.01, 0, 0.01});
    ASSERT_NE(h, nullptr);
    for (const int type : {BLE_var_rad, BLE_cliff_edge}) {
        pair.type = type;
        BLE_vrb_crossing crossings{};
        EXPECT_EQ(BLE__get_vrb_intersections(&crossings, &pair, h, &blend, nullptr), 1) << type;
        ASSERT_EQ(count(&crossings), 2) << type;
        for (const BLE_vrb_crossing* c = &crossings; c != nullptr; c = c->next) {
            if (type == BLE_cliff_edge) EXPECT_EQ(c->spine_dir, BLE_sp_dir_anomolous);
            else EXPECT_NE(c->spine_dir, BLE_sp_dir_anomolous) << "from the faces' normals and the spine";
        }
    }
}

TEST_F(LawCrossings, ADiscBlendCrossesWhereItsSectionPlaneMeetsTheBoundary)
{
    // The disc's section lies in the plane normal to the spine: here the
    // same ball as the variable-radius blend's. Its crossings are confirmed
    // by the section's contact points.
    constant_law(0.005);
    pair.type = data.type = BLE_disc;
    HALFEDGE_s* h = face_0_halfedge(vector{0, 0, 0}, vector{0.01, 0, 0});
    ASSERT_NE(h, nullptr);
    BLE_vrb_crossing crossings{};
    int result = -1;
    // The handler turns a raised error into its code, and an undisturbed run gives 0. The first
    // assertion picks out ERR_code_not_available for a clearer message; result stays -1 if the
    // call was cut short.
    const int code = ERR_protect(
        [&] {
            result = BLE__get_vrb_intersections(&crossings, &pair, h, &blend, nullptr);
            return 0;
        },
        [](const ERR_record& r) { return r.code; });
    ASSERT_FALSE(code == ERR_code_not_available) << "the section's contact points failed: it raised code " << code;
    ASSERT_EQ(code, 0);
    EXPECT_EQ(result, 2);
    ASSERT_EQ(count(&crossings), 1);
    EXPECT_NEAR(crossings.left_pv.x, 0.005, 1e-7);
    EXPECT_NEAR(crossings.spine_point.y, 0.005, 1e-7);
}

TEST_F(LawCrossings, TheSectionAtASpineParameterGivesBothContactPointsAndTheCentre)
{
    constant_law(0.005);
    vector points[3];
    int spine_dir = -1;
    ASSERT_TRUE(contact_points(points, &spine_dir, &pair, &blend, vector{0.005, 0.005, 0.004}, 0.004, BLE_var_rad));
    const vector expected[3] = {{0.005, 0, 0.004}, {0, 0.005, 0.004}, {0.005, 0.005, 0.004}};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(points[k].x, expected[k].x, 1e-9) << k;
        EXPECT_NEAR(points[k].y, expected[k].y, 1e-9) << k;
        EXPECT_NEAR(points[k].z, expected[k].z, 1e-9) << k;
    }
    EXPECT_TRUE(spine_dir == BLE_sp_dir_with || spine_dir == BLE_sp_dir_against);
    // These arguments have just succeeded with BLE_var_rad, so the type alone causes the refusal.
    for (const int type : {BLE_chamfer, BLE_cliff_edge, 1, 12})
        EXPECT_FALSE(contact_points(points, &spine_dir, &pair, &blend, vector{0.005, 0.005, 0.004}, 0.004, type))
            << type;
}

TEST_F(LawCrossings, AMissingLawIsSevere)
{
    constant_law(0.005);
    data.law = nullptr;
    HALFEDGE_s* h = face_0_halfedge(vector{0, 0, 0}, vector{0.01, 0, 0});
    ASSERT_NE(h, nullptr);
    // Has to exist before the call to catch its report. The law is removed after constant_law has
    // run, so the spine stays in place and only the law is missing.
    report_capture reports;
    BLE_vrb_crossing crossings{};
    const std::pair<int, int> failure =
        raised_failure([&] { BLE__get_vrb_intersections(&crossings, &pair, h, &blend, nullptr); });
    EXPECT_EQ(failure.first, ERR_severe);
    ASSERT_FALSE(reports.all().empty());
    EXPECT_EQ(reports.all().back().format, "law/parm not found");
    EXPECT_EQ(reports.all().back().routine, "BLE__get_vrb_intersections");
}

}  // namespace
