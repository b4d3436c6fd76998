// The spine search of variable blends on the imported 10 mm cube: the
// floor z = 0 and the wall x = 0 meet along the y axis, which is the spine;
// a constant law of 1 mm; the target is the floor's edge at y = 0.01,
// reached where the spine parameter is 0.01. And the spine record of a
// periodic spine: its closed run and its seam.
#include "tests/kernel/blend/blend_fixture.h"

#include "kernel/base/null_values.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

class SpineSearch : public BlendCube {
protected:
    void SetUp() override
    {
        BlendCube::SetUp();
        if (HasFatalFailure()) return;
        he = halfedge_between({0, 0, 0}, {0, 0.01, 0});
        target = halfedge_between({0, 0.01, 0}, {0.01, 0.01, 0});
        ASSERT_NE(he, nullptr);
        ASSERT_NE(target, nullptr);
        if (he->sense != '+') he = he->other;
        BLE_get_he_convexity(he, false);
        ASSERT_NE(record_of(he), nullptr);
        seg = record_of(he)->first;
        ASSERT_NE(seg, nullptr);
        spine_curve = reinterpret_cast<node*>(GDS_create_line({0, 0, 0}, {0, 1, 0}, DS_temporary));
        seg->law = reinterpret_cast<node*>(GDS_create_line({0.001, 0.001, 0.41}, {0, 0, 1}, DS_temporary));
        // The ball lies inside the cube: against the faces' outward normals.
        sign_1 = side_sign(seg);
        sign_2 = side_sign(seg->other);
    }
    static int side_sign(const BLE_segment* s)
    {
        int sign = s->convexity == BLE_convex ? -1 : 1;
        if (BLE_face_reversed(BLE_seg_face(s))) sign = -sign;
        return sign;
    }
    HALFEDGE_s* halfedge_between(vector a, vector b) const
    {
        const auto at = [](const VERTEX_s* v, vector p) {
            if (v == nullptr) return false;
            const vector d = v->point->pvec - p;
            return dot(d, d) < 1e-16;
        };
        for (EDGE_s* e : edges)
            for (HALFEDGE_s* h : {e->halfedge, e->halfedge->other})
                if (at(h->other->vertex, a) && at(h->vertex, b)) return h;
        return nullptr;
    }
    BLE_vrb_spine spine_record()
    {
        BLE_vrb_spine s{};
        s.curve = spine_curve;
        s.law = seg->law;
        s.sense = 1;
        s.seam = null_vector;
        s.t_low = s.t_high = NULL_DOUBLE;
        return s;
    }
    // find_parm from spine points at y = a and y = b.
    bool search(cvec* result, double a, double b)
    {
        cvec s0{spine_curve, {0, a, 0}, NULL_DOUBLE};
        cvec s1{spine_curve, {0, b, 0}, NULL_DOUBLE};
        BLE_find_parm_args args{result, seg, he, target, spine_record(), sign_1, sign_2, null_vector, &s0, &s1};
        return find_parm(&args);
    }

    HALFEDGE_s* he = nullptr;
    HALFEDGE_s* target = nullptr;
    BLE_segment* seg = nullptr;
    node* spine_curve = nullptr;
    int sign_1 = 0, sign_2 = 0;
};

TEST_F(SpineSearch, TheRelationVanishesWhereTheBoundaryMeetsTheTarget)
{
    BLE_vrb_spine s = spine_record();
    BLE_rel_external_data data{};
    node* target_curve = reinterpret_cast<node*>(GDS_create_line({0, 0.01, 0}, {1, 0, 0}, DS_temporary));
    BLE__init_rel_external_data(&data, seg, &s, target_curve, 0, sign_1, sign_2);
    struct {
        double t, expected;
    } cases[] = {{0.002, 0.008}, {0.01, 0.0}, {0.012, -0.002}};
    for (const auto& c : cases) {
        double value = NULL_DOUBLE;
        ASSERT_EQ(rel_external(&value, c.t, &data), 0) << c.t;
        EXPECT_NEAR(value, c.expected, 1e-10) << c.t;
        EXPECT_EQ(data.valid, 1);
    }
    BLE__free_rel_external_data(&data);
}

TEST_F(SpineSearch, AContactFarFromTheTargetAndAcrossItIsNotTrusted)
{
    BLE_vrb_spine s = spine_record();
    BLE_rel_external_data data{};
    // A target parallel to the spine, far off: the distance runs across the
    // spine, so the value (0) is less than a tenth of it.
    node* far_target = reinterpret_cast<node*>(GDS_create_line({0.5, 0, 0}, {0, 1, 0}, DS_temporary));
    BLE__init_rel_external_data(&data, seg, &s, far_target, 0, sign_1, sign_2);
    double value = 0.0;
    EXPECT_EQ(rel_external(&value, 0.005, &data), 0);
    EXPECT_EQ(value, NULL_DOUBLE);
    EXPECT_EQ(data.valid, 0);
    BLE__free_rel_external_data(&data);
}

TEST_F(SpineSearch, FindsTheRootFromAnyPairOfTrialPoints)
{
    struct {
        const char* name;
        double a, b;
    } cases[] = {
        {"ends straddling the root", 0.002, 0.012},
        {"both ends below it: secant steps", 0.002, 0.005},
        {"both ends above it", 0.014, 0.02},
        {"an end already at the root", 0.01, 0.004},
    };
    for (const auto& c : cases) {
        cvec result{};
        ASSERT_TRUE(search(&result, c.a, c.b)) << c.name;
        EXPECT_NEAR(result.pvec.x, 0.0, 1e-10) << c.name;
        EXPECT_NEAR(result.pvec.y, 0.01, 1e-10) << c.name;
        EXPECT_NEAR(result.pvec.z, 0.0, 1e-10) << c.name;
        EXPECT_NEAR(result.t, 0.01, 1e-10) << c.name;
    }
}

TEST_F(SpineSearch, EqualEndValuesTakeNoSecantStep)
{
    // Both trial points at one place: the secant through them is undefined;
    // no step is taken and, with no bracket, the search fails.
    cvec result{};
    EXPECT_FALSE(search(&result, 0.002, 0.002));
}

TEST(VrbSpineRecord, APeriodicSpineClosesOnePeriodOnAndTakesItsSeamByTheEnd)
{
    GM_session_start_options options;
    ASSERT_EQ(GM_session_start(&options), 0);
    ERR_set_printing(std::getenv("SHOW") ? 1 : 0);
    node* circle = reinterpret_cast<node*>(GDS_create_circle({0, 0, 0}, {0, 0, 1}, 1.0, DS_temporary, {1, 0, 0}));
    const double period = 2 * M_PI;
    {
        cvec start{circle, {0, 1, 0}, NULL_DOUBLE};
        cvec end{circle, {0, 1, 0}, NULL_DOUBLE};
        BLE_vrb_spine s{circle, nullptr, NULL_DOUBLE, NULL_DOUBLE, 1, false, null_vector, &start, &end};
        BLE__init_vrb_spine(&s);
        EXPECT_TRUE(s.periodic);
        EXPECT_EQ(s.sense, 1);
        EXPECT_NEAR(end.t - start.t, period, 1e-12) << "a closed run ends one period on";
        EXPECT_NEAR(s.t_high - s.t_low, period, 1e-12);
        EXPECT_NEAR(0.5 * (s.t_low + s.t_high), 0.5 * (start.t + end.t), 1e-12);
        ASSERT_NE(s.seam.x, NULL_DOUBLE);

        cvec at_seam{circle, s.seam, NULL_DOUBLE};
        BLE__pull_spine_cvec(&at_seam, &s, false);
        EXPECT_EQ(at_seam.t, s.t_low) << "the seam at the start, sense +";
        at_seam.t = NULL_DOUBLE;
        BLE__pull_spine_cvec(&at_seam, &s, true);
        EXPECT_EQ(at_seam.t, s.t_high) << "the seam at the end, sense +";
        s.sense = -1;
        at_seam.t = NULL_DOUBLE;
        BLE__pull_spine_cvec(&at_seam, &s, false);
        EXPECT_EQ(at_seam.t, s.t_high) << "the seam at the start, sense -";
    }
    {
        // A run from a quarter past to a quarter before: the end follows
        // the start.
        cvec start{circle, {0, 1, 0}, NULL_DOUBLE};
        cvec end{circle, {0, -1, 0}, NULL_DOUBLE};
        BLE_vrb_spine s{circle, nullptr, NULL_DOUBLE, NULL_DOUBLE, 1, false, null_vector, &start, &end};
        BLE__init_vrb_spine(&s);
        EXPECT_GT(end.t, start.t);
        EXPECT_NEAR(end.t - start.t, 0.5 * period, 1e-12);
    }
    EXPECT_EQ(GM_session_stop(), 0);
}

}  // namespace

namespace {

TEST(LawIndices, SortAscendingLeavingNearlyEqualParametersInTheirOrder)
{
    const double parms[6] = {0.5, 0.0, 1.0, 0.2, 0.2 + 1e-15, 0.7};
    int indices[6] = {0, 1, 2, 3, 4, 5};
    BLE__sort_law_indices(indices, 6, parms);
    const int expected[6] = {1, 3, 4, 0, 5, 2};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(indices[i], expected[i]) << i;
    int reversed[6] = {4, 3, 5, 2, 1, 0};
    BLE__sort_law_indices(reversed, 6, parms);
    EXPECT_EQ(reversed[1], 4) << "0.2 + 1e-15 stays before 0.2 as it came";
    EXPECT_EQ(reversed[2], 3);
}

TEST(RefineVrbEndParm, StopsAtTheRangeAndWhereTheSpineTurns)
{
    GM_session_start_options options;
    ASSERT_EQ(GM_session_start(&options), 0);
    ERR_set_printing(std::getenv("SHOW") ? 1 : 0);
    node* line = reinterpret_cast<node*>(GDS_create_line({0, 0, 0}, {1, 0, 0}, DS_temporary));
    BLE_vrb_spine straight{line, nullptr, 0.0, 1.0, 1, false, null_vector, nullptr, nullptr};
    struct {
        const char* name;
        double t, step, expected;
        bool fixed;
    } cases[] = {
        {"a step inside the range", 0.5, 0.2, 0.7, false},
        {"a step past the high end stops there", 0.9, 0.3, 1.0, false},
        {"a step past the low end stops there", 0.1, -0.3, 0.0, false},
        {"an end beyond the range stays", 1.2, 0.3, 1.2, false},
        {"a fixed step may leave the range", 0.9, 0.3, 1.2, true},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(BLE__refine_vrb_end_parm(c.t, c.step, &straight, nullptr, c.fixed), c.expected, 1e-12) << c.name;
    // On a circle the derivative's x changes sign at a quarter turn: the
    // step stops about there (interpolated linearly).
    node* circle = reinterpret_cast<node*>(GDS_create_circle({0, 0, 0}, {0, 0, 1}, 1.0, DS_temporary, {1, 0, 0}));
    BLE_vrb_spine round{circle, nullptr, -M_PI, M_PI, 1, true, null_vector, nullptr, nullptr};
    const double moved = BLE__refine_vrb_end_parm(1.4, 0.4, &round, nullptr, false);
    EXPECT_GT(moved, 1.4);
    EXPECT_LT(moved, 1.8);
    EXPECT_NEAR(moved, M_PI / 2, 0.01);
    // A periodic spine's range is its centred period: an end is not moved
    // out of it either way (past the seam it would run over the other end).
    BLE_vrb_spine centred{circle, nullptr, 0.0, M_PI, 1, true, null_vector, nullptr, nullptr};
    EXPECT_NEAR(BLE__refine_vrb_end_parm(M_PI - 0.1, 0.3, &centred, nullptr, false), M_PI, 1e-12);
    EXPECT_NEAR(BLE__refine_vrb_end_parm(0.1, -0.3, &centred, nullptr, false), 0.0, 1e-12);
    EXPECT_EQ(GM_session_stop(), 0);
}

TEST(ExternalPoint, ANewRecordNamesItsEntity)
{
    GM_session_start_options options;
    ASSERT_EQ(GM_session_start(&options), 0);
    node* entity = reinterpret_cast<node*>(GDS_create_line({0, 0, 0}, {1, 0, 0}, DS_temporary));
    BLE_external_point* record = BLE_create_external_point(entity);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->entity, entity);
    EXPECT_EQ(record->flags, 1);
    EXPECT_EQ(record->real_1, NULL_DOUBLE);
    EXPECT_EQ(record->code, 6);
    EXPECT_EQ(record->word, 0);
    EXPECT_EQ(record->point.x, NULL_DOUBLE);
    EXPECT_EQ(record->real_2, NULL_DOUBLE);
    EXPECT_EQ(record->words[0], 0);
    EXPECT_EQ(record->words[1], 0);
    EXPECT_EQ(GM_session_stop(), 0);
}

}  // namespace

namespace {

TEST_F(SpineSearch, AnEndWithoutTrustedValueIsHalvedTowardsTheOther)
{
    // The target edge's curve turned nearly parallel to the spine: far from
    // the root the boundary runs almost along it and the value is not
    // trusted; near it the value is.
    auto* line = reinterpret_cast<LINE_s*>(target->edge->curve);
    ASSERT_EQ(DS_node_type(target->edge->curve), LINE_nt);
    line->pvec = {0.001, 0.01, 0};
    line->direction = MAT_normalise({0.05, 1, 0});
    BLE_vrb_spine s = spine_record();
    BLE_rel_external_data data{};
    BLE__init_rel_external_data(&data, seg, &s, target->edge->curve, 0, sign_1, sign_2);
    double far_value = 0.0;
    ASSERT_EQ(rel_external(&far_value, 0.05, &data), 0);
    EXPECT_EQ(far_value, NULL_DOUBLE) << "not trusted far off";
    BLE__free_rel_external_data(&data);

    cvec result{};
    ASSERT_TRUE(search(&result, 0.0, 0.05));
    EXPECT_NEAR(result.pvec.y, 0.01, 1e-10);
}

TEST_F(SpineSearch, AChamferSpinePointLiesInTheEdgesNormalPlane)
{
    node* spine = reinterpret_cast<node*>(GDS_create_line({0.001, 0, 0.001}, {0, 1, 0}, DS_temporary));
    cvec on_edge{he->edge->curve, {0, 0.004, 0}, NULL_DOUBLE};
    QCU_parameterise_cvec(&on_edge, 1);
    cvec found{};
    ASSERT_TRUE(BLE__chamfer_spine_point(&found, spine, &on_edge));
    EXPECT_EQ(found.curve, spine);
    EXPECT_NEAR(found.pvec.x, 0.001, 1e-12);
    EXPECT_NEAR(found.pvec.y, 0.004, 1e-12);
    EXPECT_NEAR(found.pvec.z, 0.001, 1e-12);
    cvec without_curve{nullptr, {0, 0.004, 0}, NULL_DOUBLE};
    EXPECT_FALSE(BLE__chamfer_spine_point(&found, spine, &without_curve));
    EXPECT_EQ(found.pvec.x, NULL_DOUBLE);
}

}  // namespace

namespace {

TEST_F(SpineSearch, BothEndsUntrustedTakeTheTrialPointOfTheNextSegment)
{
    // The target nearly parallel to the spine, as above, with both trial
    // points far from the root, so neither end has a trusted value. The next
    // segment's boundary starts near the root; that neighbour has no
    // tolerance set and no blend surface yet (as made), so its point is put
    // on the spine directly.
    auto* line = reinterpret_cast<LINE_s*>(target->edge->curve);
    ASSERT_EQ(DS_node_type(target->edge->curve), LINE_nt);
    line->pvec = {0.001, 0.01, 0};
    line->direction = MAT_normalise({0.05, 1, 0});

    struct {
        const char* name;
        double tolerance;
        bool found;
    } cases[] = {
        {"exact neighbour (tolerance null)", NULL_DOUBLE, true},
        {"tight neighbour", 0.25 * RES_linear(), true},
        {"tolerant neighbour without a blend surface", 1e-3, false},
    };
    BLE_segment* saved_next = seg->next;
    for (const auto& c : cases) {
        BLE_segment* neighbour = BLE_create_segment(seg->convexity, nullptr, nullptr);
        neighbour->tolerance = c.tolerance;
        neighbour->fbb = BLE_create_boundary();
        BLE_interval* interval = BLE_create_interval();
        interval->start = cvec{nullptr, {0.0002, 0.012, 0.0001}, NULL_DOUBLE};
        neighbour->fbb->first = neighbour->fbb->last = interval;
        seg->next = neighbour;
        cvec result{};
        EXPECT_EQ(search(&result, -0.05, 0.07), c.found) << c.name;
        if (c.found) {
            EXPECT_NEAR(result.pvec.y, 0.01, 1e-10) << c.name;
        }
    }
    seg->next = saved_next;
}

}  // namespace

namespace {

TEST_F(SpineSearch, ACornerAgainstANeighbourTakesItsBoundaryPointOnTheSpine)
{
    // The partner's side (not on he's face) at the end shared with a
    // neighbour whose boundary starts at y = 0.012: the corner is that point
    // put on the spine when the neighbour is exact or tight; a tolerant
    // neighbour without a blend surface gives none.
    BLE_segment* side = seg->other;
    ASSERT_NE(BLE_seg_face(side), BLE__he_face(he));
    struct {
        const char* name;
        double tolerance;
        int status;
    } cases[] = {
        {"exact neighbour (tolerance null)", NULL_DOUBLE, 1},
        {"tight neighbour", 0.25 * RES_linear(), 1},
        {"tolerant neighbour without a blend surface", 1e-3, 9},
    };
    for (const auto& c : cases) {
        BLE_segment* neighbour = BLE_create_segment(side->convexity, nullptr, nullptr);
        neighbour->tolerance = c.tolerance;
        neighbour->fbb = BLE_create_boundary();
        BLE_interval* interval = BLE_create_interval();
        interval->start = cvec{nullptr, {0.0002, 0.012, 0.0001}, NULL_DOUBLE};
        neighbour->fbb->first = neighbour->fbb->last = interval;
        cvec corner{};
        EXPECT_EQ(BLE__vrb_corner_by_search(&corner, he, side, neighbour, spine_record(), sign_1, sign_2, false),
                  c.status)
            << c.name;
        if (c.status == 1) {
            EXPECT_EQ(corner.curve, spine_curve) << c.name;
            EXPECT_NEAR(corner.pvec.x, 0.0, 1e-12) << c.name;
            EXPECT_NEAR(corner.pvec.y, 0.012, 1e-12) << c.name;
            EXPECT_NEAR(corner.t, 0.012, 1e-12) << c.name;
        }
    }
}

}  // namespace
