// The searches for the halfedges between which an interval is imprinted,
// on the hand-built cube: the old halfedge of a face intersection
// interval, the halfedge at an interval's vertex at three- and four-edge
// vertices, the loop walk, stepping between intervals of a blend record
// (and a broken record), and a search that joins two vertices that
// neighbouring imprints left apart.
#include "kernel/blend/ble.h"

#include "kernel/intersect/ifa.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"
#include "tests/kernel/blend/blend_fixture.h"
#include "tests/kernel/intersect/imp_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <utility>

namespace {

class ImprintSearch : public ImpCube {
protected:

    // Imprints the segment into the bottom face directly.
    void imprint_segment(vector a, vector b)
    {
        piece p = segment(a, b);
        ASSERT_FALSE(intersect(bottom, p).empty());
        LIST_s* faces = nullptr;
        ASSERT_EQ(BLE_direct_imprint(&faces, bottom, 0, 0, nullptr, nullptr), 0);
        expect_sound();
    }

    VERTEX_s* vertex_near(vector p) const
    {
        for (VERTEX_s* v = body->vertex; v != nullptr; v = v->next) {
            const vector d = v->point->pvec - p;
            if (dot(d, d) < 1e-18) return v;
        }
        return nullptr;
    }

    BLE_interval* interval_at(node* start_vertex, node* end_vertex)
    {
        BLE_interval* i = BLE_create_interval();
        i->face = bottom;
        i->start_vertex = start_vertex;
        i->end_vertex = end_vertex;
        return i;
    }

    static EDGE_s* spur_to(HALFEDGE_s* at, vector tip_point, VERTEX_s** tip)
    {
        *tip = EUL_make_edge_vertex(at);
        EXPECT_EQ(MOD_attach_geometry(N(*tip), N(EUL_create_point(tip_point, DS_permanent)), 1), 1);
        const vector from = at->vertex->point->pvec;
        const vector d = tip_point - from;
        node* line = N(GDS_create_line(from, (1.0 / std::sqrt(dot(d, d))) * d, DS_permanent));
        EDGE_s* edge = (*tip)->halfedge->edge;
        EXPECT_EQ(MOD_attach_geometry(N(edge), line, 1), 1);
        return edge;
    }

    // An in-face interval whose imprint is the edge of U, taken along U.
    BLE_interval* interval_imprinting(HALFEDGE_s* U)
    {
        BLE_interval* A = interval_at(nullptr, nullptr);
        A->type = BLE_in_face;
        A->imp = IFA_new_interval();
        A->imp->type = IFA_in_face;
        A->imp->result = N(U->edge);
        A->imp->result_sense = U == U->edge->halfedge ? '+' : '-';
        return A;
    }

    // The cube's face that shares no edge with the bottom face (the top).
    FACE_s* face_apart_from_bottom()
    {
        FACE_s* top = nullptr;
        for (int f = 0; f < 6; ++f) {
            FACE_s* candidate = face(f);
            bool clear = candidate != bottom;
            for (HALFEDGE_s* w : BLE__loop_halfedges(candidate->loop))
                clear = clear && BLE__he_face(w->other) != bottom;
            if (clear) top = candidate;
        }
        return top;
    }

    static constexpr double mid = 0.005;
};

TEST_F(ImprintSearch, OldHalfedgeOfAFaceIntersectionInterval)
{
    report_capture capture;
    IFA_i* point = IFA_new_interval();
    point->type = IFA_point;
    EXPECT_EQ(BLE__old_halfedge(point), nullptr);
    EXPECT_TRUE(capture.all().empty()) << "a point interval has none, silently";

    EDGE_s* edge = bottom->loop->halfedge->edge;
    IFA_i* along = IFA_new_interval();
    along->type = IFA_in_face;
    along->result = N(edge);
    along->result_sense = '+';
    EXPECT_EQ(BLE__old_halfedge(along), edge->halfedge);
    along->result_sense = '-';
    EXPECT_EQ(BLE__old_halfedge(along), edge->halfedge->other);

    along->result = N(bottom);
    EXPECT_EQ(BLE__old_halfedge(along), nullptr);
    ASSERT_EQ(capture.all().size(), 1u);
    EXPECT_EQ(capture.all()[0].error_class, ERR_mild_interface);
}

TEST_F(ImprintSearch, HalfedgeAtAThreeEdgeVertexDependsOnTheSide)
{
    imprint_segment({mid, -0.005, 0}, {mid, 0.015, 0});
    VERTEX_s* split = vertex_near({mid, 0, 0});
    ASSERT_NE(split, nullptr);
    BLE_interval* b = interval_at(N(split), N(split));
    HALFEDGE_s* at_start = he_at_interval_vertex(b, 0);
    HALFEDGE_s* at_end = he_at_interval_vertex(b, 1);
    ASSERT_NE(at_start, nullptr);
    ASSERT_NE(at_end, nullptr);
    EXPECT_NE(at_start, at_end);
    EXPECT_EQ(BLE_n_edges_at_he_vertex(at_start), 3);
    for (HALFEDGE_s* h : {at_start, at_end}) {
        EXPECT_EQ(h->vertex, split);
        EXPECT_EQ(h->loop->face->surface, bottom->surface);
    }
    EXPECT_EQ(at_start, BLE_next_he(at_end)->other) << "the later one round for a start";
}

TEST_F(ImprintSearch, TwoCandidatesAtAFourEdgeVertexGiveNone)
{
    imprint_segment({-0.001, -0.001, 0}, {0.011, 0.011, 0});
    VERTEX_s* corner = vertex_near({0, 0, 0});
    ASSERT_NE(corner, nullptr);
    BLE_interval* b = interval_at(N(corner), N(corner));
    ASSERT_EQ(BLE_n_edges_at_he_vertex(corner->halfedge), 4);
    EXPECT_EQ(he_at_interval_vertex(b, 0), nullptr);
    EXPECT_EQ(he_at_interval_vertex(b, 1), nullptr);
}

TEST_F(ImprintSearch, TheLoopWalkNeverAnswersItsStart)
{
    HALFEDGE_s* H = bottom->loop->halfedge;
    EXPECT_EQ(find_he_round_loop(H, true, H->vertex->point->pvec, NULL_DOUBLE, true, false), nullptr);
    EXPECT_EQ(find_he_round_loop(H, true, H->forward->vertex->point->pvec, NULL_DOUBLE, true, false), H->forward->other);
    const vector on_next = 0.5 * (H->vertex->point->pvec + H->forward->vertex->point->pvec);
    EXPECT_EQ(find_he_round_loop(H, true, on_next, NULL_DOUBLE, false, false), H->forward->other) << "curve mode";
    EXPECT_EQ(last_blend_crossing(H), H) << "no blended edge: the turn comes back";
}

TEST_F(ImprintSearch, SteppingBetweenIntervalsAndABrokenRecord)
{
    BLE_he_data* record = static_cast<BLE_he_data*>(DS_alloc(sizeof(BLE_he_data), 2, nullptr));
    BLE_segment* seg = BLE_create_segment(BLE_convex, nullptr, nullptr);
    record->first = record->last = seg;
    seg->sbb = BLE_create_boundary();
    seg->sbb->type = BLE_normal_bound;
    BLE_interval* first = BLE_create_interval();
    BLE_interval* second = BLE_create_interval();
    first->start.pvec = {0, 0, 0};
    first->end.pvec = second->start.pvec = {1, 0, 0};
    second->end.pvec = {2, 0, 0};
    first->next = second;
    second->previous = first;
    seg->sbb->first = first;
    seg->sbb->last = second;

    BLE_boundary* in = nullptr;
    BLE_segment* at = nullptr;
    EXPECT_EQ(adjacent_interval(&in, &at, record, first, true, true), second);
    EXPECT_EQ(in, seg->sbb);
    EXPECT_EQ(at, seg);

    BLE_interval* copy = BLE_create_interval();
    copy->start.pvec = {1, 0, 0};
    copy->end.pvec = {2, 0, 0};
    in = nullptr;
    at = nullptr;
    EXPECT_EQ(adjacent_interval(&in, &at, record, copy, false, false), first) << "found by its points";

    // Past an empty ebb the search goes straight to the sbb: an interval
    // of the xbb is not found there; with the ebb holding an interval it
    // is, and before it lies the last interval of the sbb.
    seg->ebb = BLE_create_boundary();
    seg->xbb = BLE_create_boundary();
    BLE_interval* crossing = BLE_create_interval();
    crossing->start.pvec = {5, 0, 0};
    crossing->end.pvec = {6, 0, 0};
    seg->xbb->first = seg->xbb->last = crossing;
    in = nullptr;
    at = nullptr;
    EXPECT_EQ(adjacent_interval(&in, &at, record, crossing, true, false), nullptr) << "the ebb is empty";
    BLE_interval* ending = BLE_create_interval();
    ending->start.pvec = {7, 0, 0};
    ending->end.pvec = {8, 0, 0};
    seg->ebb->first = seg->ebb->last = ending;
    in = nullptr;
    at = nullptr;
    EXPECT_EQ(adjacent_interval(&in, &at, record, crossing, true, false), second) << "the ebb holds an interval";
    EXPECT_EQ(in, seg->sbb);

    // Before the first interval of an sbb lies the partner's ebb: the
    // segment has no partner.
    in = nullptr;
    at = nullptr;
    const std::pair<int, int> failure =
        raised_failure([&] { adjacent_interval(&in, &at, record, first, true, false); });
    EXPECT_EQ(failure.first, ERR_severe);
    EXPECT_EQ(failure.second, BLE_imprint_failure_code);
}

TEST_F(ImprintSearch, ANonRequiredSearchJoinsTheVerticesNeighbouringImprintsLeft)
{
    // Spurs from two opposite corners of the bottom face to tips at one
    // place: the previous interval's imprint ends at one tip, the
    // interval starts at the other.
    HALFEDGE_s* S0 = bottom->loop->halfedge;
    HALFEDGE_s* S2 = S0->forward->forward;
    const vector centre{mid, mid, 0};
    VERTEX_s *p = nullptr, *q = nullptr;
    spur_to(S0, centre, &p);
    spur_to(S2, centre, &q);
    expect_sound();
    HALFEDGE_s* E = p->halfedge;
    ASSERT_EQ(E->vertex, p);

    BLE_interval* A = interval_at(nullptr, nullptr);
    A->imp = IFA_new_interval();
    A->imp->type = IFA_in_face;
    A->imp->result = N(E->edge);
    A->imp->result_sense = E == E->edge->halfedge ? '+' : '-';
    A->end.pvec = centre;
    BLE_interval* B = interval_at(N(q), nullptr);
    B->previous = A;
    A->next = B;

    const counts before = count();
    HALFEDGE_s* found = BLE__prev_he(S0, B, false);
    EXPECT_NE(found, nullptr);
    const counts after = count();
    EXPECT_EQ(after.vertices, before.vertices - 1) << "the two tips are one vertex";
    EXPECT_EQ(after.faces, before.faces + 1) << "the joined spurs cut the face";
    EXPECT_NE(A->end_vertex, nullptr);
    EXPECT_EQ(A->end_vertex, B->start_vertex);
    EXPECT_EQ(A->end_vertex, N(E->vertex));
    expect_sound();
}

TEST_F(ImprintSearch, AStartAfterAPointNeighbourFindsThatNeighboursOwnStartAsRequired)
{
    // B follows a point interval A, which follows an interval with nothing
    // imprinted: A's own start must be found (its search is required), so
    // the loop of H is searched for the end of the interval before A, here
    // the middle of H.f's edge, even though B's own search is not required.
    HALFEDGE_s* H = bottom->loop->halfedge;
    HALFEDGE_s* F = H->forward;
    BLE_interval* A0 = interval_at(nullptr, nullptr);
    A0->type = BLE_in_face_ext;
    A0->end.pvec = 0.5 * (F->vertex->point->pvec + F->other->vertex->point->pvec);
    BLE_interval* A = interval_at(nullptr, nullptr);
    A->type = BLE_pnt_face;
    BLE_interval* B = interval_at(nullptr, nullptr);
    A0->next = A;
    A->previous = A0;
    A->next = B;
    B->previous = A;

    HALFEDGE_s* start_of_A = F->other->backward;
    HALFEDGE_s* expected = BLE_previous_he(start_of_A->other);
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(BLE__prev_he(H, B, false), expected);
    expect_sound();
}

TEST_F(ImprintSearch, TheWalkForAStartBesideASpurGoesRoundTheBlendedNeighboursWholeLoop)
{
    // The previous interval's imprint U is a spur into the bottom face
    // (U.o is U.f), while the interval lies in the top face: round U's
    // loop nothing leads into the top face, so the walk goes round the
    // loop of H.f.o, H.f's edge being blended. The halfedge found there is
    // the one before H.f.o, whose next halfedge's other, H.f, lies in the
    // top face.
    HALFEDGE_s* S0 = bottom->loop->halfedge;
    VERTEX_s* tip = nullptr;
    spur_to(S0, {mid, mid, 0}, &tip);
    HALFEDGE_s* U = tip->halfedge;
    ASSERT_EQ(U->other, U->forward);
    FACE_s* top = face_apart_from_bottom();
    ASSERT_NE(top, nullptr);
    HALFEDGE_s* H = top->loop->halfedge;
    ASSERT_NO_FATAL_FAILURE(write_blend_request(H->forward->edge, BLE_exact_rb, 0.001));
    ASSERT_TRUE(BLE_he_is_blended(H->forward));

    BLE_interval* A = interval_imprinting(U);
    A->end.pvec = {mid, mid, 0};
    BLE_interval* B = interval_at(nullptr, nullptr);
    B->face = top;
    B->previous = A;
    A->next = B;

    HALFEDGE_s* expected = H->forward->other->backward;
    ASSERT_EQ(BLE__he_face(expected->forward->other), top);
    EXPECT_EQ(BLE__prev_he(H, B, true), expected);
    expect_sound();
}

TEST_F(ImprintSearch, TheWalkForAnEndBesideASpurAnswersItsStartWhenNothingLeadsIntoTheSpursFace)
{
    // The next interval's imprint is a spur into the bottom face, met at
    // its start (U.o is U.b): the end halfedge is searched from P round
    // P's loop for a halfedge whose next one leads into the bottom face.
    HALFEDGE_s* S0 = bottom->loop->halfedge;
    VERTEX_s* tip = nullptr;
    spur_to(S0, {mid, mid, 0}, &tip);
    expect_sound();
    HALFEDGE_s* U = tip->halfedge->other;
    ASSERT_EQ(U->other, U->backward);

    BLE_interval* A = interval_imprinting(U);
    A->start.pvec = {mid, mid, 0};
    BLE_interval* B = interval_at(nullptr, nullptr);
    B->next = A;
    A->previous = B;

    // From the loop of the top face, which shares no edge with the bottom
    // face, nothing leads into the bottom face: the walk comes back to its start,
    // which is the answer, unjoined.
    FACE_s* top = face_apart_from_bottom();
    ASSERT_NE(top, nullptr);
    HALFEDGE_s* P = top->loop->halfedge;
    const counts ahead = count();
    EXPECT_EQ(BLE__next_he(S0, B, P, false), P);
    const counts after = count();
    EXPECT_EQ(after.vertices, ahead.vertices) << "nothing joined";
    EXPECT_EQ(after.faces, ahead.faces);
    expect_sound();
}

}  // namespace
