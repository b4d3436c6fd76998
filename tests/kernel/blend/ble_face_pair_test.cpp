// Blend face pairs of the fixture cube: the look-up in the request
// context, the refusals of faces, ranges and specials, and the section
// routines the bounding sides use.
#include "tests/kernel/blend/blend_fixture.h"

#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

// Looks up face pairs in a request context and checks the result code, the pair handed back and
// the list the context keeps. The cube's faces y = 0 and x = 0 are sides 0 and 1, with a 5 mm ball
// as the default request. In these tests 0 means a pair with crossings, 1 no crossings, 2 a
// refusal, and 3 a pair known only through the guide point. The list outlives a call, so tests
// empty context.pairs to begin a new request, and the evaluation counter tells a new pair from one
// found again. Some rules are also tested on their own, without the look-up.
class FacePairLookUp : public BlendCube {
protected:
    void SetUp() override
    {
        BlendCube::SetUp();
        face[0] = face_at_zero(1);
        face[1] = face_at_zero(0);
        floor = face_at_zero(2);
        ASSERT_NE(face[0], nullptr);
        ASSERT_NE(face[1], nullptr);
        data.type = BLE_exact_rb;
        data.range[0] = data.range[1] = 0.005;
        data.sense[0] = data.sense[1] = 1;
        data.tolerance = NULL_DOUBLE;
        data.guide_point = null_vector;
        // The context keeps the address of data, so a test changes the request by writing to data
        // between two calls.
        context.data = &data;
    }


    // Both flips are passed as 0; a test that needs a flip calls BLE__find_face_pair itself.
    int find(BLE_face_pair** out, FACE_s* a, FACE_s* b, HALFEDGE_s* h0 = nullptr, HALFEDGE_s* h1 = nullptr,
             int s0 = 0, int s1 = 0)
    {
        return BLE__find_face_pair(out, a, b, h0, h1, s0, s1, 0, 0, &context, false, false, false);
    }

    BLE_face_blend_data data{};
    BLE_face_blend context{};
    FACE_s* face[2] = {nullptr, nullptr};
    FACE_s* floor = nullptr;
};

TEST_F(FacePairLookUp, ASecondIdenticalCallReturnsTheFirstPairWithoutEvaluating)
{
    BLE_face_pair* first = nullptr;
    // The counter is compared only by its growth, so evaluations made earlier do not matter.
    const int before = BLE__face_pair_evaluations();
    const int result = find(&first, face[0], face[1]);
    ASSERT_EQ(BLE__face_pair_evaluations(), before + 1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(result, 0) << "the ball crosses the halfedges of both faces";
    EXPECT_EQ(context.pairs, first);
    int n = 0;
    // The bound of 20 ends the walk if the chain should run in a circle; the count below then
    // fails instead of the test hanging.
    for (BLE_he_point_pair* p = first->first_pair; p != nullptr && n < 20; p = p->next) {
        ++n;
        // A 5 mm ball touching both y = 0 and x = 0 has its centre 5 mm from each plane, so x and
        // y are 0.005 at every crossing.
        EXPECT_NEAR(p->spine_point.x, 0.005, 1e-7);
        EXPECT_NEAR(p->spine_point.y, 0.005, 1e-7);
        EXPECT_NE(p->he[0], nullptr);
        EXPECT_NE(p->he[1], nullptr) << "the crossings of one ball on both faces are one pair";
    }
    EXPECT_EQ(n, 2) << "at the top and at the bottom";

    BLE_face_pair* second = nullptr;
    EXPECT_EQ(find(&second, face[0], face[1]), result);
    EXPECT_EQ(second, first);
    EXPECT_EQ(BLE__face_pair_evaluations(), before + 1) << "found in the list, not evaluated";

    BLE_face_pair* flipped = nullptr;
    BLE__find_face_pair(&flipped, face[0], face[1], nullptr, nullptr, 0, 0, 1, 0, &context, false, false, false);
    EXPECT_EQ(BLE__face_pair_evaluations(), before + 2) << "another flip is another pair";
}

TEST_F(FacePairLookUp, RefusedFacesAndRangesGiveTwoAndNoPair)
{
    // The cube's face of the other side, with a curved surface put in its place.
    const bool reversed = BLE_face_reversed(face[1]);
    // Which sense gives the surface a positive radius depends on whether the face is reversed, so
    // it is derived from the face and not fixed.
    const char sense_for_positive_radius = reversed ? 0 : 1;
    node* plane = face[1]->surface;
    struct row {
        const char* what;
        node* surface;  // for face 1; null keeps its plane
        double range;
        bool same_face;
        bool same_surface;
    };
    node* sphere = reinterpret_cast<node*>(
        GDS_create_sphere(vector{0, 0.005, 0.005}, 0.005, '+', DS_temporary, null_vector, null_vector));
    node* cylinder = reinterpret_cast<node*>(
        GDS_create_cylinder(vector{0, 0.005, 0.005}, vector{0, 1, 0}, 0.005, '+', DS_temporary, null_vector));
    const row rows[] = {
        {"one face twice", nullptr, 0.005, true, false},
        {"both faces on one surface", nullptr, 0.005, false, true},
        {"a sphere of the range's radius", sphere, 0.005, false, false},
        {"a range beyond the cylinder's radius", cylinder, 0.005 * (1 + 1e-6), false, false},
    };
    for (const row& r : rows) {
        // A row's own surface comes first, then the surface of face 0, then the plane. It is set
        // again for each row, so a surface from the row before cannot remain.
        face[1]->surface = r.surface != nullptr ? r.surface : r.same_surface ? face[0]->surface : plane;
        data.range[1] = r.range;
        data.sense[1] = r.surface != nullptr ? sense_for_positive_radius : 1;
        // Starts as a non-null address that is never followed, so the null found afterwards must
        // have been written by the call.
        BLE_face_pair* out = reinterpret_cast<BLE_face_pair*>(&data);
        const int before = BLE__face_pair_evaluations();
        EXPECT_EQ(find(&out, face[0], r.same_face ? face[0] : face[1]), 2) << r.what;
        EXPECT_EQ(out, nullptr) << r.what;
        // These refusals come before any evaluation, unlike the refused specials, which cost one
        // evaluation each.
        EXPECT_EQ(BLE__face_pair_evaluations(), before) << r.what;
    }
    face[1]->surface = plane;
    EXPECT_TRUE(range_beyond_face(face[1], nullptr, 0.006, true) == false) << "a plane has no radius";
    face[1]->surface = cylinder;
    data.sense[1] = sense_for_positive_radius;
    // The excess is relative: a factor of 1 + 1e-12 still counts as the radius itself, while the 1
    // + 1e-6 of the last row above is already beyond it.
    EXPECT_FALSE(range_beyond_face(face[1], nullptr, 0.005 * (1 + 1e-12), data.sense[1] != 0))
        << "within a relative RES_linear of a cylinder's radius";
    // The range of 6 mm is well beyond the 5 mm cylinder, so it is the halfedge passed here that
    // keeps the face from being refused.
    EXPECT_FALSE(range_beyond_face(face[1], face[1]->loop->halfedge, 0.006, data.sense[1] != 0))
        << "a bounded side is not tested";
    face[1]->surface = plane;
}

TEST_F(FacePairLookUp, RefusedCombinationsOfSpecialsGiveTwoWithTheEvaluatedPairKept)
{
    // A variable-radius request without a law: its blend is sought in the
    // size box, so that only the specials decide.
    data.type = BLE_var_rad;
    // A special on a side bounds it by a halfedge, so both sides are given one.
    HALFEDGE_s* h0 = face[0]->loop->halfedge;
    HALFEDGE_s* h1 = face[1]->loop->halfedge;
    struct row {
        int special[2];
    };
    for (const row& r : {row{{3, 2}}, row{{2, 3}}, row{{1, 2}}, row{{2, 1}}}) {
        BLE_face_pair* out = nullptr;
        const int before = BLE__face_pair_evaluations();
        EXPECT_EQ(find(&out, face[0], face[1], h0, h1, r.special[0], r.special[1]), 2)
            << r.special[0] << r.special[1];
        EXPECT_EQ(out, nullptr);
        // Each row asks for other specials than the rows before it, so no listed pair matches and
        // one new evaluation is made.
        EXPECT_EQ(BLE__face_pair_evaluations(), before + 1);
        ASSERT_NE(context.pairs, nullptr);
        // The newest pair stands at the head of the list, so context.pairs is the pair of this
        // row.
        EXPECT_EQ(context.pairs->special[0], r.special[0]) << "the refused pair stays in the list";
    }
}

TEST(FacePairRules, EntriesCombineAndReverseAndOnlyTheSpineTypesAreNotSurfaceBlends)
{
    struct row {
        int a, b, combined;
    };
    // Entering and leaving cancel to a touch, a touch gives way to a leave, and a term gives way
    // to an enter; two unset entries also count as a touch.
    for (const row& r : {row{BLE_enter, BLE_leave, BLE_touch}, row{BLE_term, BLE_enter, BLE_enter},
                         row{BLE_leave, BLE_leave, BLE_leave}, row{BLE_touch, BLE_leave, BLE_leave},
                         row{BLE_unset, BLE_unset, BLE_touch}})
        EXPECT_EQ(combine_entries(r.a, r.b), r.combined) << r.a << " " << r.b;
    EXPECT_EQ(reverse_entry(BLE_enter), BLE_leave);
    EXPECT_EQ(reverse_entry(BLE_touch), BLE_touch);
    BLE_face_pair p{};
    for (int type = 1; type <= 11; ++type) {
        p.type = type;
        // Of the types 1 to 11 only 7, 8 and 9 are not surface blends.
        EXPECT_EQ(surface_blend_type(&p), type < 7 || type > 9) << type;
    }
}

TEST_F(FacePairLookUp, ASectionMayEndOnTheSurfaceWhereTheLawVanishesOrTheDirectionsAreSquare)
{
    // The law is the point (t, t, 0), so it vanishes at parameter 0 and not at 0.5.
    node* law = reinterpret_cast<node*>(GDS_create_line(vector{0, 0, 0}, vector{1, 1, 0}, DS_temporary));
    node* surface = face[0]->surface;
    // The face lies in y = 0, so the second point is 1 mm off its surface.
    const vector on{0.004, 0, 0.004}, off{0.004, 0.001, 0.004};
    struct row {
        const char* what;
        double parameter;
        vector point, a, b;
        bool ok;
    };
    // In the first row the directions are parallel and the vanishing law alone lets the section
    // end. At 0.5 the directions decide: (1, 0, 0) and (1, 0, 1) have the product 1 and fail. The
    // last row has both a vanishing law and square directions, and fails because of its point.
    const row rows[] = {
        {"the law vanishes at the parameter", 0.0, on, {1, 0, 0}, {1, 0, 0}, true},
        {"square directions", 0.5, on, {1, 0, 0}, {0, 1e-19, 1}, true},
        {"no parameter, square directions", NULL_DOUBLE, on, {0, 1, 0}, {0, 0, 1}, true},
        {"slanting directions", 0.5, on, {1, 0, 0}, {1, 0, 1}, false},
        {"off the surface", 0.0, off, {1, 0, 0}, {0, 1, 0}, false},
    };
    for (const row& r : rows) EXPECT_EQ(section_end_ok(r.parameter, r.point, r.a, r.b, surface, law), r.ok) << r.what;
}

TEST_F(FacePairLookUp, TheLawSectionThroughAPointOfABoundingCurveFindsItsSpineParameter)
{
    // A constant law of 5 mm along a spine parallel to the cube's edge.
    node* spine = reinterpret_cast<node*>(GDS_create_line(vector{0.005, 0.005, 0}, vector{0, 0, 1}, DS_temporary));
    node* law = reinterpret_cast<node*>(GDS_create_line(vector{0.005, 0.005, 0.414}, vector{0, 0, 1}, DS_temporary));
    node* const curves[2] = {spine, law};
    // The senses of the two surfaces are taken from the faces, so the section lies on the same
    // side of each as the blend would.
    CNS_vrb_data* vrb = CNS_init_vrb_data(1, face[0]->surface, face[1]->surface, !BLE_face_reversed(face[0]),
                                          !BLE_face_reversed(face[1]), false, curves, 1, 0, nullptr, nullptr, nullptr,
                                          0, true, -32764);
    ASSERT_NE(vrb, nullptr);
    double t = NULL_DOUBLE;
    vector points[CNS_vrb_n_section_points];
    const bool found = vrb_section_through_point(&t, points, vector{0.005, 0, 0.004}, vector{0, 0, 1}, spine,
                                                 interval{-1, 1}, NULL_DOUBLE, vrb);
    // Freed before the assertion, which leaves the test when it fails; the parameter and the
    // points are locals and stay readable.
    CNS_free_vrb_data(vrb);
    ASSERT_TRUE(found);
    // The spine starts at z = 0 with a unit direction along z, so its parameter is the height: the
    // point at z = 0.004 has the parameter 0.004.
    EXPECT_NEAR(t, 0.004, 1e-9);
    EXPECT_NEAR(points[2].x, 0.005, 1e-7) << "the centre";
    EXPECT_NEAR(points[2].y, 0.005, 1e-7);
    EXPECT_NEAR(points[2].z, 0.004, 1e-7);
}

}  // namespace

namespace {

TEST_F(FacePairLookUp, WithoutCrossingsTheGuidePointGivesOnlyACurrentPair)
{
    // A 20 mm ball touches both planes beyond the faces: no halfedge is
    // crossed, and the pair through the guide point is held apart.
    data.range[0] = data.range[1] = 0.02;
    // The ball's centre line is x = y = 0.02 and it touches the planes 20 mm from the cube's edge,
    // while the faces end at 10 mm. The guide point is 1 mm off that line, and the pair found has
    // its spine point on the line.
    data.guide_point = vector{0.02, 0.019, 0.005};
    BLE_face_pair* out = nullptr;
    ASSERT_EQ(find(&out, face[0], face[1]), 3);
    ASSERT_NE(out, nullptr);
    // The pair through the guide point is not chained with the crossings, so code that walks
    // first_pair does not meet it.
    EXPECT_EQ(out->first_pair, nullptr);
    ASSERT_NE(out->current_pair, nullptr);
    EXPECT_NEAR(out->current_pair->spine_point.x, 0.02, 1e-7);
    EXPECT_NEAR(out->current_pair->spine_point.y, 0.02, 1e-7);
    EXPECT_NEAR(out->current_pair->pv[0].y, 0.0, 1e-9);
    EXPECT_NEAR(out->current_pair->pv[1].x, 0.0, 1e-9);

    data.guide_point = null_vector;
    EXPECT_EQ(find(&out, face[0], face[1]), 3) << "the pair found again, whatever the request's data now says";
    // With the list emptied the pair is evaluated afresh, and only now does the missing guide
    // point count: 1 in place of 3.
    context.pairs = nullptr;
    EXPECT_EQ(find(&out, face[0], face[1]), 1) << "a new request without guide point: no crossings";
}

}  // namespace

namespace {

TEST_F(FacePairLookUp, ABoundedSideIsExcludedByTheEdgeListOfItsSideSpecialAndFlip)
{
    HALFEDGE_s* h = face[0]->loop->halfedge;
    // The neighbour that shares the halfedge's edge; further down it is excluded as a face, not
    // through its edge.
    FACE_s* across = h->other->loop->face;
    LIST_s* lists[8];
    for (LIST_s*& l : lists) l = LIS_create(LIS_pointer_type, LIS_temporary);
    // The request holds the same list pointers, so an edge appended to lists[1] afterwards is seen
    // by side_excluded.
    for (int k = 0; k < 8; ++k) data.excluded_edges[k] = lists[k];
    // Special 2 on side 0 with its flip set: the list of side 0, special 2,
    // flip set.
    LIS_append_pointer(lists[1], h->edge);
    BLE_face_pair p{};
    p.type = BLE_var_rad;
    p.face[0] = face[0];
    p.face[1] = face[1];
    p.halfedge[0] = h;
    p.special[0] = 2;
    p.flip[0] = 1;
    EXPECT_TRUE(side_excluded(&p, &data));
    p.flip[0] = 0;
    EXPECT_FALSE(side_excluded(&p, &data)) << "the list of the other flip";
    p.flip[0] = 1;
    p.special[0] = 3;
    EXPECT_FALSE(side_excluded(&p, &data)) << "the list of the other special";
    p.special[0] = 2;
    // The edge is still on its list, but under the restriction that list is not consulted for this
    // type.
    data.restrict_to_faces = 1;
    EXPECT_FALSE(side_excluded(&p, &data)) << "restricted: tested only against excluded or side faces";
    data.excluded = LIS_create(LIS_pointer_type, LIS_temporary);
    LIS_append_pointer(data.excluded, across);
    EXPECT_TRUE(side_excluded(&p, &data)) << "the face across the edge is excluded";
    // The restriction is still on and the excluded faces are gone, so the answer comes from the
    // edge list again: the type alone lifts the restriction.
    p.type = BLE_thl;
    data.excluded = nullptr;
    EXPECT_TRUE(side_excluded(&p, &data)) << "a spine type is always tested";

    // Through the look-up: an excluded side refuses the pair, which stays
    // listed.
    data.restrict_to_faces = 0;
    data.type = BLE_var_rad;
    BLE_face_pair* out = reinterpret_cast<BLE_face_pair*>(&data);
    // Special 2 with flip 1 on side 0 selects the list that holds the edge.
    EXPECT_EQ(BLE__find_face_pair(&out, face[0], face[1], h, nullptr, 2, 0, 1, 0, &context, false, false, false), 2);
    EXPECT_EQ(out, nullptr);
    ASSERT_NE(context.pairs, nullptr);
    EXPECT_EQ(context.pairs->halfedge[0], h);
}

}  // namespace

namespace {

TEST_F(FacePairLookUp, CleaningThatRemovesEveryPairGivesTwoWithThePairKept)
{
    // A constant law of 5 mm along the cube's edge x = y = 0, side 0 bounded
    // by its halfedge z = 0 as a double-chamfer side. The direction of the
    // crossings over that halfedge comes from the two planes' normals and
    // is the same for every pair; the flip of side 0 turns it: one flip
    // keeps the pairs, the other removes them all.
    data.type = BLE_var_rad;
    data.spine = reinterpret_cast<node*>(GDS_create_line(vector{0.005, 0.005, 0}, vector{0, 0, 1}, DS_temporary));
    data.law = reinterpret_cast<node*>(GDS_create_line(vector{0.005, 0.005, 0.414}, vector{0, 0, 1}, DS_temporary));
    // The window from -1 to 1 contains the whole height of the cube, 0 to 0.01, so it cuts off no
    // crossing.
    data.spine_interval = {-1, 1};
    data.spine_period = NULL_DOUBLE;
    HALFEDGE_s* h = face[0]->loop->halfedge;
    // Stops at the halfedge with both ends at z = 0. One end is not enough, since the neighbouring
    // halfedges share an end with it.
    for (int k = 0; k < 4 && !(std::fabs(reinterpret_cast<POINT_s*>(h->vertex->point)->pvec.z) < 1e-9 &&
                               std::fabs(reinterpret_cast<POINT_s*>(h->other->vertex->point)->pvec.z) < 1e-9);
         ++k)
        h = h->forward;
    int results[2];
    BLE_face_pair* pairs[2];
    for (int flip = 0; flip < 2; ++flip) {
        // Emptied for each flip, so that the head of the list below belongs to this flip.
        context.pairs = nullptr;
        // A failure raised by the kernel is caught here and reported with the name of its routine,
        // so it shows as a test failure and is not mistaken for a refusal.
        const int code = ERR_protect(
            [&] {
                results[flip] = BLE__find_face_pair(&pairs[flip], face[0], face[1], h, nullptr, 2, 0,
                                                    static_cast<char>(flip), 0, &context, false, false, false);
                return 0;
            },
            [](const ERR_record& r) {
                ADD_FAILURE() << "unexpected failure in " << r.routine;
                return r.code;
            });
        ASSERT_EQ(code, 0);
        ASSERT_NE(context.pairs, nullptr) << flip;
        if (results[flip] == 2) {
            EXPECT_EQ(pairs[flip], nullptr);
            EXPECT_EQ(context.pairs->first_pair, nullptr) << "every pair removed";
            EXPECT_EQ(context.pairs->flip[0], flip) << "the pair stays listed as it was asked";
        }
    }
    // Holds when exactly one of the two flips is refused: the results 2 and 0 give true on both
    // sides, while 2 and 2 give true and false. Which flip it is stays open.
    EXPECT_EQ(results[0] == 2, results[1] != 2) << results[0] << " " << results[1];
    const int kept = results[0] == 2 ? 1 : 0;
    EXPECT_EQ(results[kept], 0);
    ASSERT_NE(pairs[kept], nullptr);
    int n = 0;
    for (BLE_he_point_pair* p = pairs[kept]->first_pair; p != nullptr && n < 20; p = p->next) ++n;
    EXPECT_GE(n, 1);
}

}  // namespace

namespace {

TEST_F(FacePairLookUp, AHoldLineBoundingSideEndsItsBlendAtBothEndsOfTheHalfedge)
{
    // A tangent-hold-line blend held on face 0 along the cube's edge x = 10
    // mm and touching face 1 (x = 0): its ball of 10 mm is centred over the
    // hold line. The pairs at the two ends of the hold line lie on its
    // neighbours, the one at its own vertex entering.
    HALFEDGE_s* h = face[0]->loop->halfedge;
    // The break skips the step to the next halfedge, so h stays on the one found.
    for (int k = 0; k < 4; ++k, h = h->forward)
        if (std::fabs(reinterpret_cast<POINT_s*>(h->vertex->point)->pvec.x - 0.01) < 1e-9 &&
            std::fabs(reinterpret_cast<POINT_s*>(h->other->vertex->point)->pvec.x - 0.01) < 1e-9)
            break;
    data.type = BLE_thl;
    // The hold line x = 0.01 is 10 mm from the plane x = 0, so a 10 mm ball resting on y = 0 at
    // the line has its centre at (0.01, 0.01) and touches face 1 at y = 0.01. The expectations in
    // the loop below are these values.
    data.range[0] = data.range[1] = 0.01;
    BLE_face_pair* out = nullptr;
    ASSERT_EQ(BLE__find_face_pair(&out, face[0], face[1], h, nullptr, 3, 0, 0, 0, &context, false, false, false), 0);
    ASSERT_NE(out, nullptr);
    int n = 0, enters = 0, leaves = 0;
    const vector own = reinterpret_cast<POINT_s*>(h->vertex->point)->pvec;
    for (BLE_he_point_pair* p = out->first_pair; p != nullptr && n < 20; p = p->next) {
        ++n;
        const double z = p->pv[0].z;
        EXPECT_NEAR(p->pv[0].x, 0.01, 1e-9);
        EXPECT_NEAR(p->pv[1].x, 0.0, 1e-7);
        EXPECT_NEAR(p->pv[1].y, 0.01, 1e-7);
        EXPECT_NEAR(p->spine_point.x, 0.01, 1e-7);
        EXPECT_NEAR(p->spine_point.y, 0.01, 1e-7);
        EXPECT_NEAR(p->spine_point.z, z, 1e-7);
        // The hold line itself is not what is crossed: each pair names the neighbouring halfedge
        // at that end, the forward one at the halfedge's own vertex and the backward one at the
        // other.
        EXPECT_TRUE(p->he[0] == h->forward || p->he[0] == h->backward);
        ASSERT_NE(p->type[0], nullptr);
        if (p->type[0]->entry == BLE_enter) {
            ++enters;
            EXPECT_NEAR(z, own.z, 1e-9) << "entering at the halfedge's own vertex";
            EXPECT_EQ(p->he[0], h->forward);
        }
        if (p->type[0]->entry == BLE_leave) {
            ++leaves;
            EXPECT_EQ(p->he[0], h->backward);
        }
    }
    // Two pairs with one entry and one exit mean that each end of the hold line gives a single
    // pair.
    EXPECT_EQ(n, 2);
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(leaves, 1);
}

// The halfedge of the face's loop that runs along the line x = value (axis
// 0) or y = value (axis 1).
HALFEDGE_s* halfedge_on_line(FACE_s* f, int axis, double value)
{
    // Both ends must lie on the line, because a neighbouring halfedge also has one end there. Null
    // is returned when none of the four fits.
    HALFEDGE_s* h = f->loop->halfedge;
    for (int k = 0; k < 4; ++k, h = h->forward) {
        const vector a = reinterpret_cast<POINT_s*>(h->vertex->point)->pvec;
        const vector b = reinterpret_cast<POINT_s*>(h->other->vertex->point)->pvec;
        if (std::fabs((axis == 0 ? a.x : a.y) - value) < 1e-9 && std::fabs((axis == 0 ? b.x : b.y) - value) < 1e-9)
            return h;
    }
    return nullptr;
}

TEST_F(FacePairLookUp, BetweenTwoBoundingCurvesBothSidesEndAtTheEndsOfTheirHalfedges)
{
    // Both sides bounded as double-chamfer sides, by the parallel edges
    // x = 10 mm of face 0 and y = 10 mm of face 1: the blend runs between
    // the two lines. Each halfedge's two ends give the pairs at its
    // neighbours, so each pair carries an entering or leaving record on
    // both sides, its points on their own faces.
    HALFEDGE_s* h0 = halfedge_on_line(face[0], 0, 0.01);
    HALFEDGE_s* h1 = halfedge_on_line(face[1], 1, 0.01);
    ASSERT_NE(h0, nullptr);
    ASSERT_NE(h1, nullptr);
    // The two types must give the same crossings: both sides are bounded by lines, so the points
    // on the faces do not depend on the type.
    for (const int type : {BLE_exact_rb, BLE_double_chl}) {
        // The second type must not meet the pair listed for the first.
        context.pairs = nullptr;
        data.type = type;
        BLE_face_pair* out = nullptr;
        ASSERT_EQ(BLE__find_face_pair(&out, face[0], face[1], h0, h1, 2, 2, 0, 0, &context, false, false, false), 0)
            << type;
        ASSERT_NE(out, nullptr);
        int n = 0, crossings[2] = {0, 0};
        for (BLE_he_point_pair* p = out->first_pair; p != nullptr && n < 20; p = p->next) {
            ++n;
            EXPECT_NEAR(p->pv[0].x, 0.01, 1e-9) << type;
            EXPECT_NEAR(p->pv[0].y, 0.0, 1e-9) << type << " side 0's point on face 0";
            EXPECT_NEAR(p->pv[1].x, 0.0, 1e-9) << type << " side 1's point on face 1";
            EXPECT_NEAR(p->pv[1].y, 0.01, 1e-9) << type;
            for (int k = 0; k < 2; ++k) {
                ASSERT_NE(p->type[k], nullptr);
                EXPECT_TRUE(p->he[k] == (k == 0 ? h0 : h1)->forward || p->he[k] == (k == 0 ? h0 : h1)->backward)
                    << type << " side " << k;
                if (p->type[k]->entry == BLE_enter || p->type[k]->entry == BLE_leave) ++crossings[k];
            }
        }
        // The two halfedges have four ends, but those at the same height share a section, so they
        // make two pairs with a record on each side and not four pairs.
        EXPECT_EQ(n, 2) << type << ": the ends of the two halfedges meet in the same two sections";
        EXPECT_EQ(crossings[0], 2) << type;
        EXPECT_EQ(crossings[1], 2) << type << ": side 1's own ends are found too";
    }
}

}  // namespace
