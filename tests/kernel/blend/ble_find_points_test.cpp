// The point search of a face pair between faces of the fixture cube (face 0
// on the plane y = 0, face 1 on x = 0, a 5 mm rolling ball inside the cube),
// and the isoparameter choice of a spine over the face z = 0.
#include "tests/kernel/blend/blend_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include "kernel/base/null_values.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

class FindPointsCube : public BlendCube {
protected:
    void SetUp() override
    {
        BlendCube::SetUp();
        pair.face[0] = face_at_zero(1);
        pair.face[1] = face_at_zero(0);
        floor = face_at_zero(2);
        ASSERT_NE(pair.face[0], nullptr);
        ASSERT_NE(pair.face[1], nullptr);
        ASSERT_NE(floor, nullptr);
        data.type = BLE_exact_rb;
        data.range[0] = data.range[1] = 0.005;
        data.sense[0] = data.sense[1] = 1;
        data.tolerance = NULL_DOUBLE;
        context.data = &data;
        pair.type = BLE_exact_rb;
        pair.sense[0] = pair.sense[1] = 1;
    }


    static vector point_of(VERTEX_s* v) { return reinterpret_cast<POINT_s*>(v->point)->pvec; }

    // The halfedge of the face whose two ends both have the coordinate.
    static HALFEDGE_s* halfedge_at(FACE_s* f, double vector::*axis, double value)
    {
        HALFEDGE_s* h = f->loop->halfedge;
        for (int k = 0; k < 4; ++k, h = h->forward)
            if (std::fabs(point_of(h->vertex).*axis - value) < 1e-9 &&
                std::fabs(point_of(h->other->vertex).*axis - value) < 1e-9)
                return h;
        return nullptr;
    }

    // Describes the blend and opens a search record over the pair.
    void open_search()
    {
        ASSERT_TRUE(face_pair_blend(&blend, &pair, &context));
        search = BLE_fp_search{&pair, &blend, &context, nullptr, LIS_create(LIS_pointer_type, LIS_temporary)};
    }

    std::vector<BLE_he_point_pair*> listed() const
    {
        std::vector<BLE_he_point_pair*> out;
        for (BLE_he_point_pair* p = pair.first_pair; p != nullptr && out.size() < 50; p = p->next) out.push_back(p);
        return out;
    }

    static void expect_near(vector a, vector b, const std::string& what)
    {
        EXPECT_NEAR(a.x, b.x, 1e-7) << what;
        EXPECT_NEAR(a.y, b.y, 1e-7) << what;
        EXPECT_NEAR(a.z, b.z, 1e-7) << what;
    }

    BLE_face_blend_data data{};
    BLE_face_blend context{};
    BLE_face_pair pair{};
    BLE_fp_blend blend{};
    BLE_fp_search search{};
    FACE_s* floor = nullptr;
};

TEST_F(FindPointsCube, TheRollingBallCrossesTheTopAndBottomHalfedgesOnceEachWithOppositeEntries)
{
    ASSERT_NO_FATAL_FAILURE(open_search());
    for (const double z : {0.0, 0.01}) {
        HALFEDGE_s* h = halfedge_at(pair.face[0], &vector::z, z);
        ASSERT_NE(h, nullptr) << z;
        EXPECT_EQ(find_points(reinterpret_cast<node*>(h), &search), 0);
    }
    const std::vector<BLE_he_point_pair*> pairs = listed();
    ASSERT_EQ(pairs.size(), 2u);
    int enters = 0, leaves = 0;
    for (BLE_he_point_pair* p : pairs) {
        const double z = p->pv[0].z;
        EXPECT_TRUE(std::fabs(z) < 1e-9 || std::fabs(z - 0.01) < 1e-9) << z;
        expect_near(p->pv[0], vector{0.005, 0, z}, "the contact on face 0");
        expect_near(p->pv[1], vector{0, 0.005, z}, "the contact on face 1");
        expect_near(p->spine_point, vector{0.005, 0.005, z}, "the centre");
        ASSERT_NE(p->type[0], nullptr);
        enters += p->type[0]->entry == BLE_enter;
        leaves += p->type[0]->entry == BLE_leave;
        EXPECT_EQ(p->type[0]->coi, nullptr);
    }
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(leaves, 1);
    EXPECT_EQ(LIS_length(search.coincident), 0);
}

TEST_F(FindPointsCube, AHalfedgeOfAThirdFaceStopsTheVisitWithAReport)
{
    ASSERT_NO_FATAL_FAILURE(open_search());
    report_capture reports;
    EXPECT_EQ(QTP_visit_face_halfedges(floor, find_points, &search), 1) << "the visitor's 2 stops the walk";
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(reports.all()[0].format, "halfedge does not lie in either face");
    EXPECT_EQ(reports.all()[0].error_class, ERR_mild_internal);
    EXPECT_EQ(pair.first_pair, nullptr);
}

TEST_F(FindPointsCube, AHalfedgeWithoutEdgeGivesNothing)
{
    ASSERT_NO_FATAL_FAILURE(open_search());
    HALFEDGE_s wire = *halfedge_at(pair.face[0], &vector::z, 0.0);
    wire.edge = nullptr;
    EXPECT_EQ(find_points(reinterpret_cast<node*>(&wire), &search), 0);
    EXPECT_EQ(pair.first_pair, nullptr);
}

TEST_F(FindPointsCube, AHalfedgeAlongTheBoundaryGivesTwoCoincidentPairsOfOppositeEntries)
{
    // A 10 mm ball: its boundary on face 0 is the cube's edge x = 10 mm.
    data.range[0] = data.range[1] = 0.01;
    ASSERT_NO_FATAL_FAILURE(open_search());
    HALFEDGE_s* h = halfedge_at(pair.face[0], &vector::x, 0.01);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(find_points(reinterpret_cast<node*>(h), &search), 0);
    const std::vector<BLE_he_point_pair*> pairs = listed();
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0]->type[0]->coi, h);
    EXPECT_EQ(pairs[1]->type[0]->coi, h);
    const int a = pairs[0]->type[0]->entry, b = pairs[1]->type[0]->entry;
    EXPECT_TRUE((a == BLE_enter && b == BLE_leave) || (a == BLE_leave && b == BLE_enter)) << a << " " << b;
    EXPECT_NE(pairs[0]->type[0]->vx, pairs[1]->type[0]->vx) << "one at each end";
    for (BLE_he_point_pair* p : pairs) expect_near(p->spine_point, p->pv[0] + vector{0, 0.01, 0}, "the centre");
    ASSERT_EQ(LIS_length(search.coincident), 1);
    EXPECT_TRUE(LIS_holds_pointer(search.coincident, h));
}

TEST_F(FindPointsCube, TheGuidePointGivesTheCurrentPairOfTheBallThroughIt)
{
    ASSERT_NO_FATAL_FAILURE(open_search());
    EXPECT_FALSE(guide_point_pair(&pair, &context, vector{1, 1, 1}, blend.region)) << "a guide point outside the box";
    EXPECT_EQ(pair.current_pair, nullptr);
    ASSERT_TRUE(guide_point_pair(&pair, &context, vector{0.004, 0.006, 0.003}, blend.region));
    BLE_he_point_pair* p = pair.current_pair;
    ASSERT_NE(p, nullptr);
    expect_near(p->pv[0], vector{0.005, 0, 0.003}, "the contact on face 0");
    expect_near(p->pv[1], vector{0, 0.005, 0.003}, "the contact on face 1");
    expect_near(p->spine_point, vector{0.005, 0.005, 0.003}, "the centre");
    EXPECT_EQ(pair.first_pair, nullptr) << "the guide pair is held apart";
}

// ---------------------------------------------------------------------------
// The isoparameter choice
// ---------------------------------------------------------------------------

class IsoparmChoice : public FindPointsCube {
protected:
    void SetUp() override
    {
        FindPointsCube::SetUp();
        pair.face[0] = floor;
        pair.type = data.type = BLE_isoparameter;
        iso = BLE__create_iso_record();
        pair.iso = iso;
    }

    // The first derivative in u of the floor's surface at its origin.
    vector floor_su() const
    {
        svec at{};
        vector d[4]{};
        EXPECT_EQ(QSU_svec_at_parms(&at, d, 1, 1, 0.0, 0.0, floor->surface, false, false), 0);
        return MAT_normalise_scaled(d[1]);
    }

    BLE_iso_record* iso = nullptr;
};

TEST_F(IsoparmChoice, ASpineAlongAHalfedgeIsBoundedByItAndVotesForTheParameterItFollows)
{
    // The spine is the line of the floor's edge y = 0, z = 0.
    data.spine = reinterpret_cast<node*>(GDS_create_line(vector{0, 0, 0}, vector{1, 0, 0}, DS_temporary));
    BLE_coi_bounds visit{&pair, &context, data.spine, null_interval, NULL_DOUBLE, nullptr};
    QTP_visit_face_halfedges(floor, find_coi_bounds, &visit);
    ASSERT_NE(visit.last, nullptr);
    EXPECT_EQ(visit.last, halfedge_at(floor, &vector::y, 0.0));
    EXPECT_NEAR(visit.bounds.low, 0.0, 1e-9);
    EXPECT_NEAR(visit.bounds.high, 0.01, 1e-9);

    choose_isoparm(&pair, &context);
    const vector su = floor_su();
    EXPECT_EQ(iso->status, std::fabs(su.x) > 0.5 ? 2 : 3) << "every sample follows the x axis";
}

TEST_F(IsoparmChoice, ACircleOverTheFaceSplitsFourToFiveAndTheMajorityDecides)
{
    // A whole circle inside the floor: the bounds are its natural interval,
    // and the samples at 0, 40, ..., 320 degrees from the direction of u
    // vote v at 0, 40, 160, 200 and 320 degrees (five) and u at the other
    // four.
    const vector x = floor_su();
    data.spine = reinterpret_cast<node*>(
        GDS_create_circle(vector{0.005, 0.005, 0}, vector{0, 0, 1}, 0.003, DS_temporary, x));
    choose_isoparm(&pair, &context);
    EXPECT_EQ(iso->status, 3);
}

TEST_F(IsoparmChoice, ASpineBesideTheFaceFailsWithTheReportsOfTheMissedIntersection)
{
    // On the floor's plane, 10 mm beyond the face.
    data.spine = reinterpret_cast<node*>(GDS_create_line(vector{0, 0.02, 0}, vector{1, 0, 0}, DS_temporary));
    report_capture reports;
    choose_isoparm(&pair, &context);
    EXPECT_EQ(iso->status, 1);
    std::vector<std::string> formats;
    for (const captured_report& r : reports.all()) formats.push_back(r.format);
    ASSERT_GE(formats.size(), 2u);
    EXPECT_EQ(formats[formats.size() - 2], "Parm spine not in tol of face");
    EXPECT_EQ(formats.back(), "Couldn't bound parm interval of spine!!");
    EXPECT_FALSE(face_pair_blend(&blend, &pair, &context)) << "a failed choice fails the set-up";
}

}  // namespace

namespace {

TEST_F(FindPointsCube, TheSecondFaceOfAnIsoparameterPairIsSearchedOnlyWhenItsBlendCanBeDescribed)
{
    pair.type = BLE_thl;  // without a bounded side it cannot be described
    BLE_isoparm_caller caller{&pair, {0, 0}};
    report_capture reports;
    BLE__find_isoparm_rhs(&caller, &context);
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(reports.all()[0].format, "Failed to get blend on rhs of isoparm!!");
    EXPECT_EQ(pair.first_pair, nullptr);
}

}  // namespace

namespace {

TEST_F(FindPointsCube, ACliffEndIsSoughtOnlyForARollingBallWithOneCliffSide)
{
    node* curve = reinterpret_cast<node*>(GDS_create_line(vector{0.005, 0.005, 0}, vector{0, 0, 1}, DS_temporary));
    HALFEDGE_s* h0 = halfedge_at(pair.face[0], &vector::z, 0.0);
    HALFEDGE_s* h1 = halfedge_at(pair.face[1], &vector::z, 0.0);
    struct row {
        const char* what;
        int type;
        int special[2];
    };
    const row rows[] = {
        {"not a rolling ball", BLE_var_rad, {1, 0}},
        {"no cliff side", BLE_exact_rb, {0, 0}},
        {"two cliff sides", BLE_exact_rb, {1, 1}},
    };
    for (const row& r : rows) {
        pair.halfedge[0] = h0;
        pair.halfedge[1] = h1;
        pair.special[0] = r.special[0];
        pair.special[1] = r.special[1];
        BLE_cliff_end_record end{&pair, r.type, curve};
        BLE_he_point_pair* found = reinterpret_cast<BLE_he_point_pair*>(&end);
        EXPECT_FALSE(thl_cliff_end(&found, &end, &context)) << r.what;
        EXPECT_EQ(found, nullptr) << r.what;
        EXPECT_EQ(pair.first_pair, nullptr) << r.what;
    }
}

}  // namespace

namespace {

class IsoCurveCrossings : public FindPointsCube {
protected:
    void SetUp() override
    {
        FindPointsCube::SetUp();
        // A constant law of 5 mm along a spine parallel to the cube's edge
        // x = y = 0.
        data.type = pair.type = BLE_isoparameter;
        data.spine = reinterpret_cast<node*>(GDS_create_line(vector{0.005, 0.005, 0}, vector{0, 0, 1}, DS_temporary));
        data.law = reinterpret_cast<node*>(GDS_create_line(vector{0.005, 0.005, 0.414}, vector{0, 0, 1}, DS_temporary));
        data.spine_interval = {-1, 1};
        data.spine_period = NULL_DOUBLE;
        // The spine runs 5 mm off face 0, where no direction can be chosen
        // for it on that face: the pair's isoparameter record is made here,
        // with the direction of face 0's surface that runs along z, as the
        // choice would make it for a spine lying on the face.
        auto* iso = BLE__create_iso_record();
        svec at{};
        vector d[4]{};
        ASSERT_EQ(QSU_svec_at_parms(&at, d, 1, 1, 0.0, 0.0, pair.face[0]->surface, false, false), 0);
        iso->status = std::fabs(MAT_normalise_scaled(d[1]).z) > 0.5 ? 2 : 3;
        iso->real_1 = 0;
        iso->real_2 = 0.01;
        pair.iso = iso;
    }

    // The iso curve of the pair: the line on face 1 at height y along z.
    void iso_curve_at(double y)
    {
        auto* iso = static_cast<BLE_iso_record*>(pair.iso);
        ASSERT_NE(iso, nullptr);
        node* line = reinterpret_cast<node*>(GDS_create_line(vector{0, y, 0}, vector{0, 0, 1}, DS_temporary));
        ASSERT_LE(QCU_cvec_at_parm(iso->curve.start, nullptr, 0, -0.001, line), 3);
        ASSERT_LE(QCU_cvec_at_parm(iso->curve.end, nullptr, 0, 0.011, line), 3);
    }

    // The entries on side 1 of the listed pairs, by height.
    void entries(int* at_bottom, int* at_top) const
    {
        *at_bottom = *at_top = -1;
        for (BLE_he_point_pair* p : listed()) (p->pv[1].z < 0.005 ? *at_bottom : *at_top) = p->type[1]->entry;
    }
};

TEST_F(IsoCurveCrossings, TheSecondFaceIsCrossedWhereItsHalfedgesMeetTheIsoCurve)
{
    ASSERT_NO_FATAL_FAILURE(open_search());
    ASSERT_NO_FATAL_FAILURE(iso_curve_at(0.005));
    BLE_isoparm_caller caller{&pair, {0, 0}};
    BLE__find_isoparm_rhs(&caller, &context);
    const std::vector<BLE_he_point_pair*> pairs = listed();
    ASSERT_EQ(pairs.size(), 2u);
    for (BLE_he_point_pair* p : pairs) {
        const double z = p->pv[1].z;
        expect_near(p->pv[1], vector{0, 0.005, z}, "on the iso curve");
        expect_near(p->pv[0], vector{0.005, 0, z}, "the section's contact on face 0");
        expect_near(p->spine_point, vector{0.005, 0.005, z}, "the centre");
        EXPECT_NEAR(p->parameter, z, 1e-9);
        EXPECT_EQ(p->he[1]->loop->face, pair.face[1]);
    }
    int bottom = 0, top = 0;
    entries(&bottom, &top);
    EXPECT_TRUE((bottom == BLE_enter && top == BLE_leave) || (bottom == BLE_leave && top == BLE_enter))
        << bottom << " " << top;

    // Differing flags of the caller reverse every entry.
    BLE__free_face_pair_points(&pair);
    caller.flag[1] = 1;
    BLE__find_isoparm_rhs(&caller, &context);
    int flipped_bottom = 0, flipped_top = 0;
    entries(&flipped_bottom, &flipped_top);
    EXPECT_EQ(flipped_bottom, top);
    EXPECT_EQ(flipped_top, bottom);
}

TEST_F(IsoCurveCrossings, AHalfedgeAlongTheIsoCurveGivesTwoCoincidentPairsAndIsListed)
{
    ASSERT_NO_FATAL_FAILURE(open_search());
    ASSERT_NO_FATAL_FAILURE(iso_curve_at(0.01));
    HALFEDGE_s* h = halfedge_at(pair.face[1], &vector::y, 0.01);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(find_points(reinterpret_cast<node*>(h), &search), 0);
    const std::vector<BLE_he_point_pair*> pairs = listed();
    ASSERT_EQ(pairs.size(), 2u);
    const int a = pairs[0]->type[1]->entry, b = pairs[1]->type[1]->entry;
    EXPECT_TRUE((a == BLE_enter && b == BLE_leave) || (a == BLE_leave && b == BLE_enter)) << a << " " << b;
    for (BLE_he_point_pair* p : pairs) EXPECT_EQ(p->type[1]->coi, h);
    EXPECT_TRUE(LIS_holds_pointer(search.coincident, h));
}

}  // namespace

namespace {

TEST_F(FindPointsCube, TheCliffSidePointIsWhereTheBallAcrossTheCliffMeetsItsEdge)
{
    // Side 0 runs as a cliff along the cube's top edge of face 0; the ball
    // rolled between the top face and face 1 meets that edge at x = 5 mm,
    // its centre 5 mm below it.
    HALFEDGE_s* cliff = halfedge_at(pair.face[0], &vector::z, 0.01);
    ASSERT_NE(cliff, nullptr);
    pair.halfedge[0] = cliff;
    pair.special[0] = 1;
    node* curve = reinterpret_cast<node*>(GDS_create_line(vector{0, 0, 0.005}, vector{1, 0, 0}, DS_temporary));
    BLE_cliff_end_record end{&pair, BLE_exact_rb, curve};
    FACE_s* const cliff_face = pair.face[0];
    vector point = null_vector, centre = null_vector;
    ASSERT_TRUE(cliff_side_points(&point, &centre, 0, &end, &context));
    expect_near(point, vector{0.005, 0, 0.01}, "on the cliff edge");
    expect_near(centre, vector{0.005, 0, 0.005}, "the centre");
    EXPECT_EQ(pair.first_pair, nullptr) << "the temporary pair's points are not the face pair's";
    EXPECT_EQ(pair.face[0], cliff_face) << "the face pair itself keeps its faces";
}

}  // namespace

namespace {

// With a cliff on side 1 only, the section is the ball held on that cliff
// curve at X's foot on it, touching face 0: both contact points lie at the
// ball's radius from its centre. (Held at X's foot on face 0 instead, the
// cliff curve's point nearest the centre would generally lie off the ball.)
TEST_F(FindPointsCube, ARollingBallWithACliffOnSideOneIsHeldOnTheCliffCurve)
{
    // Face 1's top edge (x = 0, z = 10 mm), running along y.
    HALFEDGE_s* cliff = halfedge_at(pair.face[1], &vector::z, 0.01);
    ASSERT_NE(cliff, nullptr);
    pair.halfedge[1] = cliff;
    pair.special[1] = 1;
    const struct {
        const char* what;
        double range;
        vector X;
        vector on_face_0, on_cliff, centre;
    } rows[] = {
        {"5 mm ball below the edge", 0.005, {0.005, 0.005, 0.005}, {0.005, 0, 0.01}, {0, 0.005, 0.01},
         {0.005, 0.005, 0.01}},
        {"7.5 mm ball", 0.0075, {0.007, 0.0075, 0.005}, {0.0075, 0, 0.01}, {0, 0.0075, 0.01},
         {0.0075, 0.0075, 0.01}},
    };
    for (const auto& r : rows) {
        data.range[0] = data.range[1] = r.range;
        vector points[3];
        int spine_dir = -1;
        ASSERT_TRUE(contact_points(points, &spine_dir, &pair, &context, r.X, NULL_DOUBLE, BLE_exact_rb)) << r.what;
        expect_near(points[0], r.on_face_0, std::string(r.what) + ": the contact on face 0");
        expect_near(points[1], r.on_cliff, std::string(r.what) + ": the contact on the cliff edge");
        expect_near(points[2], r.centre, std::string(r.what) + ": the centre");
        EXPECT_EQ(spine_dir, BLE_sp_dir_unset) << r.what;
    }
    // Wherever X lies, an answer is a ball: both contacts at its radius.
    data.range[0] = data.range[1] = 0.005;
    for (const vector X : {vector{0.003, 0.006, 0.013}, vector{0.002, 0.004, 0.012}, vector{0.004, 0.006, 0.007}}) {
        vector points[3];
        int spine_dir = -1;
        if (!contact_points(points, &spine_dir, &pair, &context, X, NULL_DOUBLE, BLE_exact_rb)) continue;
        for (int k = 0; k < 2; ++k) {
            const vector d = points[k] - points[2];
            EXPECT_NEAR(std::sqrt(dot(d, d)), 0.005, 1e-7) << "side " << k << " at " << X.x << " " << X.y << " " << X.z;
        }
    }
}

}  // namespace
