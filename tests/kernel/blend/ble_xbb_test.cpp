// Crossing blocks (fxbbs) at blended vertices of the fixture cube: vertex
// types that need none, the early answers and refusals of types 10 and 28,
// an unclassifiable vertex, and the checked appending of intervals to a
// boundary (inside the face, leaving it, unchecked kinds, the one-interval
// rule of type 26); the ranges of two rolling-ball blends compared.
#include "kernel/blend/ble.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "tests/kernel/blend/blend_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Fixture for the crossing-block tests: the blended cube face of the base class, with a seam table
// installed so that asking for another blend's fbb goes to no_fbbs. The tests put one blend on an
// edge of F with blended() and then change single fields of its segments to steer the code under
// test into one branch.
class BlendXbb : public BlendCubeFace {
protected:
    void SetUp() override
    {
        // A failed ASSERT in the base SetUp leaves just that function, so the flag has to be
        // tested before going on with a half-built cube.
        BlendCubeFace::SetUp();
        if (HasFatalFailure()) return;
        BLE_x_fbb_seams seams{&no_fbbs, nullptr, nullptr};
        BLE__set_x_fbb_seams(&seams);
    }
    void TearDown() override
    {
        // The setter is a free function that is not tied to this object, so the table is reset
        // here; otherwise no_fbbs could still answer for a later test of another fixture.
        BLE__set_x_fbb_seams(nullptr);
        BlendCube::TearDown();
    }

    // Other blends of the face have no fbbs to cross.
    static int no_fbbs(BLE_boundary** fbb, node**, HALFEDGE_s*, bool)
    {
        *fbb = nullptr;
        // A null boundary together with the ok status means that nothing was found, which differs
        // from a failed search.
        return BLE_fbb_ok;
    }

    // The blend of P's edge with a normal fbb of one interval on each
    // segment (along P's own line) and the vertex type; its last segment.
    static BLE_segment* blended(HALFEDGE_s* P, int vertex_type)
    {
        BLE_segment* last = blended_with_fbbs(P, true, vertex_type, BLE_no_bound);
        if (last == nullptr) return nullptr;
        for (BLE_he_data* r : {record_of(P), record_of(P)->other}) {
            // A halfedge's vertex is the one at its end, so a is the end of r's halfedge and b its
            // start. For a halfedge from U to V the interval therefore runs from V back to U.
            const vector a = r->he->vertex->point->pvec, b = r->he->other->vertex->point->pvec;
            for (BLE_segment* s = r->first; s != nullptr; s = s->next)
                line_interval_on(s->fbb, BLE__he_face(r->he), a, b);
        }
        return last;
    }
    // A new interval of the kind along the straight line from a to c.
    static BLE_interval* loose_interval(vector a, vector c, int type = BLE_in_face)
    {
        node* l = line_from(a, c);
        BLE_interval* i = BLE_create_interval();
        i->type = type;
        // Both ends lie on the same line node, at parameter 0 and at the snapped distance from a
        // to c. The interval belongs to no boundary until BLE__add_face_interval links it.
        i->start = cvec_on(l, 0);
        i->end = cvec_on(l, BLE__snapped_length(c - a));
        return i;
    }
    // Compares the format text before its arguments are filled in, which is why a placeholder such
    // as $=node appears literally in the expected string. The whole capture is searched, so
    // further reports from the same call do no harm.
    static bool reported(const report_capture& capture, const std::string& format)
    {
        for (const captured_report& r : capture.all())
            if (r.format == format) return true;
        return false;
    }
};

TEST_F(BlendXbb, VertexTypesThatNeedNoFxbbLeaveTheBoundaryEmpty)
{
    const struct {
        const char* name;
        int vertex_type;
    } cases[] = {
        {"a plain end, type 2", 2},
        {"a many-edge vertex, type 26", 26},
        {"neighbouring blends, type 25", 25},
        {"type 3", 3},
        {"type 28 at a vertex of three edges", 28},
    };
    HALFEDGE_s* H = hes[0];
    BLE_segment* s = blended(H, 2);
    ASSERT_NE(s, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One segment serves all the cases; the vertex type is read from it at the call, so
        // overwriting the field is enough to switch cases.
        s->vxt = c.vertex_type;
        BLE_boundary* b = BLE_create_boundary();
        // Starts as a real node rather than null, so that the last check proves the call clears
        // it. With a null start the check would pass even if the call never wrote to it.
        node* crossed = reinterpret_cast<node*>(H->edge);
        EXPECT_EQ(BLE__find_fxbb(b, &crossed, H), BLE_febb_ok);
        EXPECT_EQ(b->first, nullptr);
        EXPECT_EQ(b->type, BLE_no_bound);
        EXPECT_EQ(crossed, nullptr);
    }
}

TEST_F(BlendXbb, AVertexThatCannotBeClassifiedIsReported)
{
    // No blend record on H: its vertex type cannot be worked out.
    HALFEDGE_s* H = hes[1];
    // The premise of the test: with a record present, the call would find a vertex type and take
    // another path.
    ASSERT_EQ(BLE__he_record(H), nullptr);
    BLE_boundary* b = BLE_create_boundary();
    node* crossed = nullptr;
    report_capture capture;
    EXPECT_EQ(BLE__find_fxbb(b, &crossed, H), BLE_febb_failure);
    EXPECT_TRUE(reported(capture, "illegal configuration of blends at $=node"));
    EXPECT_EQ(b->first, nullptr);
}

TEST_F(BlendXbb, Type10EndsEarlyOrRefusesItsFaceConfigurations)
{
    HALFEDGE_s* H = hes[0];
    BLE_segment* s = blended(H, 10);
    ASSERT_NE(s, nullptr);
    BLE_segment* sp = s->other;
    ASSERT_NE(sp, nullptr);
    FACE_s* A = BLE__he_face(H->other);
    {
        SCOPED_TRACE("the partner already ends on a halfedge");
        // A halfedge at the start of the partner segment makes the call answer ok with an empty
        // boundary before it looks at the faces.
        sp->start->he = hes[2];
        BLE_boundary* b = BLE_create_boundary();
        node* crossed = nullptr;
        EXPECT_EQ(BLE__find_fxbb(b, &crossed, H), BLE_febb_ok);
        EXPECT_EQ(b->first, nullptr);
        // Has to be undone, since the two blocks below use the same segment and would otherwise
        // get this early answer instead of their refusals.
        sp->start->he = nullptr;
    }
    {
        SCOPED_TRACE("the partner's blend on a third face not across its face halfedge");
        // hes[2] lies on F, across from the opposite face: neither is A.
        sp->face_he = hes[2];
        ASSERT_NE(BLE__he_face(hes[2]->other), A);
        BLE_boundary* b = BLE_create_boundary();
        node* crossed = nullptr;
        report_capture capture;
        EXPECT_EQ(BLE__find_fxbb(b, &crossed, H), BLE_febb_failure);
        EXPECT_TRUE(reported(capture, "double xbbs not implemented yet"));
        EXPECT_EQ(crossed, nullptr);
    }
    {
        // This block passes the test on the partner's face, which refused the block above, and so
        // reaches the later refusal.
        SCOPED_TRACE("a neighbouring face without surface");
        // A halfedge whose other lies on A, away from H's edge.
        HALFEDGE_s* on_A = H->other->forward->forward;
        // The partner's face halfedge now lies off A while its other lies on A, so the partner's
        // face is a third one that does lie across from A.
        sp->face_he = on_A->other;
        ASSERT_NE(BLE_seg_face(sp), A);
        // B is the halfedge before H's partner on A and ends at the blended vertex; M is the face
        // on its far side.
        HALFEDGE_s* B = BLE_he_data_backward(BLE__he_record(H->other))->he;
        FACE_s* M = BLE__he_face(B->other);
        ASSERT_NE(M, nullptr);
        node* kept = M->surface;
        M->surface = nullptr;
        BLE_boundary* b = BLE_create_boundary();
        node* crossed = nullptr;
        report_capture capture;
        // EXPECT rather than ASSERT, because a failing ASSERT would return at once and leave M
        // without the surface that is put back below.
        EXPECT_EQ(BLE__find_fxbb(b, &crossed, H), BLE_febb_failure);
        EXPECT_TRUE(reported(capture, "xbb not implemented for rubber type 14"));
        M->surface = kept;
    }
}

TEST_F(BlendXbb, AnIntervalInsideItsFaceIsLinkedWithItsFacePiece)
{
    HALFEDGE_s* H = hes[0];
    ASSERT_NE(blended(H, 2), nullptr);
    const vector centre = 0.25 * (corners[0] + corners[1] + corners[2] + corners[3]);
    BLE_boundary* b = BLE_create_boundary();
    // From halfway to one corner to halfway to the opposite one. On a square with side 10 and its
    // first corner at (0,0), the centre is (5,5) and the interval runs from (2.5,2.5) to
    // (7.5,7.5), well away from the edges.
    BLE_interval* i = loose_interval(along(centre, corners[0], 0.5), along(centre, corners[2], 0.5));
    node* crossed = nullptr;
    EXPECT_EQ(BLE__add_face_interval(&crossed, b, i, F, 1e-7, H, BLE_normal_bound), BLE_febb_ok);
    EXPECT_EQ(b->first, i);
    EXPECT_EQ(b->last, i);
    EXPECT_EQ(b->type, BLE_normal_bound);
    EXPECT_EQ(i->owner, b);
    EXPECT_EQ(i->face, F);
    EXPECT_EQ(i->tolerance, 1e-7);
    EXPECT_NE(i->imp, nullptr);
    EXPECT_EQ(crossed, nullptr);
}

TEST_F(BlendXbb, AnIntervalLeavingItsFaceNamesTheEdgeItCrosses)
{
    HALFEDGE_s* H = hes[0];
    ASSERT_NE(blended(H, 2), nullptr);
    const vector centre = 0.25 * (corners[0] + corners[1] + corners[2] + corners[3]);
    // From the centre out beyond the middle of the edge from corner 1 to 2.
    const vector mid = along(corners[1], corners[2], 0.5);
    BLE_boundary* b = BLE_create_boundary();
    // The factor 1.5 overshoots the edge: with side 10 the edge is 5 from the centre and the
    // interval is 7.5 long, so it ends 2.5 outside the face.
    BLE_interval* i = loose_interval(centre, along(centre, mid, 1.5));
    node* crossed = nullptr;
    EXPECT_EQ(BLE__add_face_interval(&crossed, b, i, F, NULL_DOUBLE, H, BLE_normal_bound), BLE_febb_x_edge);
    ASSERT_NE(crossed, nullptr);
    EXPECT_EQ(DS_node_type(crossed), EDGE_nt);
    // Stays false if no halfedge joins the two corners, so a failed lookup cannot pass as a match.
    bool on_that_edge = false;
    for (HALFEDGE_s* h : hes) {
        // A halfedge's vertex is the one at its end.
        const vector a = h->backward->vertex->point->pvec, c = h->vertex->point->pvec;
        // The edge is found by the positions of its ends, in either direction, so the test does
        // not depend on how hes is numbered against corners.
        const bool between = (BLE__coincide(a, corners[1], 1e-9) && BLE__coincide(c, corners[2], 1e-9)) ||
                             (BLE__coincide(a, corners[2], 1e-9) && BLE__coincide(c, corners[1], 1e-9));
        if (between) on_that_edge = crossed == reinterpret_cast<node*>(h->edge);
    }
    EXPECT_TRUE(on_that_edge);
}

TEST_F(BlendXbb, OtherKindsAreLinkedWithoutChecksAndType26TakesOneInterval)
{
    HALFEDGE_s* H = hes[0];
    BLE_segment* s = blended(H, 2);
    ASSERT_NE(s, nullptr);
    // Far outside the face: an in-blend interval is not tested against it.
    const vector far = corners[0] + vector{1, 1, 1};
    {
        BLE_boundary* b = BLE_create_boundary();
        BLE_interval* i = loose_interval(far, far + vector{0, 0, 1}, BLE_in_blend);
        node* crossed = nullptr;
        EXPECT_EQ(BLE__add_face_interval(&crossed, b, i, F, NULL_DOUBLE, H, BLE_normal_bound), BLE_febb_ok);
        EXPECT_EQ(b->first, i);
        EXPECT_EQ(i->owner, b);
        // Unlike the in-face interval of the earlier test, this one gets no face piece.
        EXPECT_EQ(i->imp, nullptr);
        EXPECT_EQ(b->type, BLE_normal_bound);
        // The second interval goes to the same boundary, which checks that appending links both
        // neighbours and moves last on while first stays.
        BLE_interval* j = loose_interval(far, far + vector{0, 1, 0}, BLE_pnt_blend);
        EXPECT_EQ(BLE__add_face_interval(&crossed, b, j, F, NULL_DOUBLE, H, BLE_normal_bound), BLE_febb_ok);
        EXPECT_EQ(i->next, j);
        EXPECT_EQ(j->previous, i);
        EXPECT_EQ(b->last, j);
    }
    {
        SCOPED_TRACE("type 26");
        s->vxt = 26;
        // A fresh boundary, so that the count for type 26 starts at none: the first interval is
        // accepted and the second refused, although both are of a kind that is otherwise linked
        // freely.
        BLE_boundary* b = BLE_create_boundary();
        node* crossed = nullptr;
        EXPECT_EQ(BLE__add_face_interval(&crossed, b, loose_interval(far, far + vector{0, 0, 1}, BLE_in_blend), F,
                                         NULL_DOUBLE, H, BLE_normal_bound),
                  BLE_febb_ok);
        EXPECT_EQ(BLE__add_face_interval(&crossed, b, loose_interval(far, far + vector{0, 1, 0}, BLE_in_blend), F,
                                         NULL_DOUBLE, H, BLE_normal_bound),
                  BLE_febb_failure);
    }
}

TEST_F(BlendXbb, IntervalsAlongAnEdgeTakeTheEdgeCurveAndTolerance)
{
    HALFEDGE_s* E = hes[1];
    const vector a = E->backward->vertex->point->pvec, c = E->vertex->point->pvec;
    BLE_interval* i = nullptr;
    // Both points lie on E, at a quarter and three quarters of its length, so its curve can carry
    // the interval although no surfaces are passed.
    ASSERT_EQ(interval_between_points(&i, along(a, c, 0.25), along(a, c, 0.75), nullptr, nullptr, hes[0], BLE_in_face,
                                      nullptr, NULL_DOUBLE, NULL_DOUBLE, true, false, E),
              1);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->type, BLE_in_face);
    EXPECT_EQ(i->start.curve, i->end.curve);
    EXPECT_NE(i->start.curve, nullptr);
    EXPECT_TRUE(BLE__coincide(i->start.pvec, along(a, c, 0.25), RES_linear()));
    EXPECT_TRUE(BLE__coincide(i->end.pvec, along(a, c, 0.75), RES_linear()));
    // No tolerance was passed in, so this value comes from the call itself: half the session's
    // linear resolution.
    EXPECT_DOUBLE_EQ(i->tolerance, RES_session_linear() / 2.0);
    {
        SCOPED_TRACE("points off the edge without surfaces to build on");
        BLE_interval* j = nullptr;
        // Moving just the start by 1e-3 is enough: the end still lies on E, but the edge curve no
        // longer fits both points and there is nothing else to build a curve from.
        EXPECT_EQ(interval_between_points(&j, along(a, c, 0.25) + 1e-3 * MAT_normalise(corners[2] - corners[1]), along(a, c, 0.75), nullptr,
                                          nullptr, hes[0], BLE_in_face, nullptr, NULL_DOUBLE, NULL_DOUBLE, true, false,
                                          E),
                  BLE_febb_failure);
        EXPECT_EQ(j, nullptr);
    }
}

TEST_F(BlendXbb, RollingBallRangesDifferOnlyBeyondTheLinearResolution)
{
    HALFEDGE_s* H0 = hes[0];
    HALFEDGE_s* H1 = hes[1];
    ASSERT_NE(blended(H0, 2), nullptr);
    ASSERT_NE(blended(H1, 2), nullptr);
    BLE_parameters p0{}, p1{};
    BLE_he_blend_parameters(&p0, H0);
    BLE_he_blend_parameters(&p1, H1);
    EXPECT_FALSE(BLE_blend_ranges_differ(&p0, H0, &p1, H1));
    // All four ranges are doubled, so a range of 1 becomes 2, a change far beyond the linear
    // resolution.
    p1.ranges[0] *= 2;
    p1.ranges[1] *= 2;
    p1.ranges[2] *= 2;
    p1.ranges[3] *= 2;
    EXPECT_TRUE(BLE_blend_ranges_differ(&p0, H0, &p1, H1));
    // The doubled ranges stay in place, so the answer now turns on the type alone: ranges are not
    // reported as different once one of the blends is a chamfer.
    p1.type = BLE_chamfer;
    EXPECT_FALSE(BLE_blend_ranges_differ(&p0, H0, &p1, H1));
}

}  // namespace

namespace {

TEST_F(BlendXbb, Type14RunsAlongTheNextEdgeFromTheFbbEndToTheVertex)
{
    HALFEDGE_s* H = hes[0];
    BLE_segment* s = blended(H, 14);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(BLE_seg_face(s), F);
    // The halfedge after H on F starts at H's end vertex, so the line from V to W below runs along
    // it.
    HALFEDGE_s* Fh = BLE_he_data_forward(BLE__he_record(H))->he;
    ASSERT_EQ(BLE__he_face(Fh), F);
    // The fbb of s ends 1 mm along F's edge from the blended vertex.
    const vector V = H->vertex->point->pvec;
    const vector W = Fh->vertex->point->pvec;
    const vector P = along(V, W, 0.1);
    BLE_interval* last = s->fbb->last;
    last->end.pvec = P;
    // The old parameter belongs to the position just replaced; clearing it keeps a stale value
    // from contradicting the new point.
    last->end.t = NULL_DOUBLE;

    BLE_boundary* b = BLE_create_boundary();
    node* crossed = nullptr;
    ASSERT_EQ(BLE__find_fxbb(b, &crossed, H), BLE_febb_ok);
    ASSERT_NE(b->first, nullptr);
    EXPECT_EQ(b->first, b->last);
    EXPECT_EQ(b->type, BLE_normal_bound);
    EXPECT_EQ(b->first->face, F);
    EXPECT_EQ(b->first->type, BLE_in_face);
    // The new interval starts where the fbb of s ends and leads back to the vertex, so the two
    // boundaries join at P.
    EXPECT_TRUE(BLE__coincide(b->first->start.pvec, P, RES_linear()));
    EXPECT_TRUE(BLE__coincide(b->first->end.pvec, V, RES_linear()));
    EXPECT_EQ(crossed, nullptr);
}

}  // namespace

namespace {

TEST_F(BlendXbb, Type10RunsOnThePartnersFaceAlongThePreviousEdgeFromTheVertex)
{
    HALFEDGE_s* H = hes[0];
    BLE_segment* s = blended(H, 10);
    ASSERT_NE(s, nullptr);
    BLE_segment* sp = s->other;
    FACE_s* A = BLE__he_face(H->other);
    ASSERT_EQ(BLE_seg_face(sp), A);
    // The halfedge before H's partner on A ends at the blended vertex, so here the edge is
    // followed backwards, from B's vertex towards its start.
    HALFEDGE_s* B = BLE_he_data_backward(BLE__he_record(H->other))->he;
    ASSERT_EQ(BLE__he_face(B), A);
    // The partner's fbb starts 1 mm along B's edge from the blended vertex.
    const vector V = B->vertex->point->pvec;
    ASSERT_TRUE(BLE__coincide(V, H->vertex->point->pvec, RES_linear()));
    const vector P = along(V, B->backward->vertex->point->pvec, 0.1);
    // The mirror image of the type 14 test: the start of the partner's first interval is moved,
    // not the end of the last one.
    sp->fbb->first->start.pvec = P;
    sp->fbb->first->start.t = NULL_DOUBLE;

    BLE_boundary* b = BLE_create_boundary();
    node* crossed = nullptr;
    ASSERT_EQ(BLE__find_fxbb(b, &crossed, H), BLE_febb_ok);
    ASSERT_NE(b->first, nullptr);
    EXPECT_EQ(b->first, b->last);
    EXPECT_EQ(b->first->face, A);
    EXPECT_EQ(b->first->type, BLE_in_face);
    // The direction is reversed against type 14: the interval leaves the vertex and ends at P,
    // where the partner's fbb takes over.
    EXPECT_TRUE(BLE__coincide(b->first->start.pvec, V, RES_linear()));
    EXPECT_TRUE(BLE__coincide(b->first->end.pvec, P, RES_linear()));
    EXPECT_EQ(crossed, nullptr);
}

}  // namespace
