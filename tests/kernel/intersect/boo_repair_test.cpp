// Imprint repair: the edge-pair list (pairs found, removed from their odd
// position only, edges forgotten in place), faces forgotten by both face
// lists, and merging a model vertex's ball with another vertex's.
#include "kernel/intersect/boo.h"

#include "kernel/data/lis.h"
#include "kernel/intersect/ifa.h"
#include "kernel/intersect/imp.h"
#include "tests/kernel/model/tolerant_cube_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

class BooRepair : public TolerantCube {
protected:
    static node* N(void* p) { return static_cast<node*>(p); }

    static LIST_s* pointer_list(const std::vector<void*>& entries)
    {
        LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
        for (void* p : entries) LIS_append_pointer(list, p);
        return list;
    }

    static std::vector<void*> entries(LIST_s* list)
    {
        std::vector<void*> out;
        for (int i = 1; i <= list->list_length; ++i) out.push_back(LIS_pointer_at(list, i));
        return out;
    }

    template <class T>
    static T* make(int type)
    {
        return reinterpret_cast<T*>(DS_alloc_node(type, 0, DS_temporary, nullptr));
    }

    // A vertex outside the model, read only.
    VERTEX_s* loose_vertex(const vector* at, double tolerance)
    {
        auto* v = make<VERTEX_s>(VERTEX_nt);
        if (at != nullptr) {
            auto* p = make<POINT_s>(POINT_nt);
            p->pvec = *at;
            v->point = p;
        }
        v->tolerance = tolerance;
        return v;
    }
};

TEST_F(BooRepair, PairsAreFoundAndRemovedWholeFromTheirOddPosition)
{
    EDGE_s *e1 = edge(0), *t1 = edge(1), *e2 = edge(2), *t2 = edge(3);
    LIST_s* pairs = pointer_list({e1, t1, e2, t2});
    int position = -1;
    EXPECT_EQ(BOO__paired_edge(&position, pairs, t2), e2);
    EXPECT_EQ(position, 3);
    EXPECT_EQ(BOO__paired_edge(&position, pairs, e1), t1);
    EXPECT_EQ(position, 1);
    EXPECT_EQ(BOO__paired_edge(&position, pairs, edge(4)), nullptr);
    EXPECT_EQ(position, 0);

    // An even position would split two pairs: nothing goes.
    BOO__remove_pair(pairs, 2);
    BOO__remove_pair(pairs, 5);
    EXPECT_EQ(entries(pairs), (std::vector<void*>{e1, t1, e2, t2}));
    BOO__remove_pair(pairs, 3);
    EXPECT_EQ(entries(pairs), (std::vector<void*>{e1, t1}));

    // Forgetting keeps the positions of the other entries.
    BOO__forget_edge_in_pairs(pairs, e1);
    EXPECT_EQ(entries(pairs), (std::vector<void*>{nullptr, t1}));
    EXPECT_EQ(BOO__paired_edge(&position, pairs, t1), nullptr);
    EXPECT_EQ(position, 1);
}

TEST_F(BooRepair, AFaceIsForgottenByBothLists)
{
    FACE_s *f0 = face(0), *f1 = face(1);
    LIST_s* first = pointer_list({f0, f1, f0});
    LIST_s* second = pointer_list({f1});
    BOO__forget_face(first, second, f0);
    BOO__forget_face(first, nullptr, nullptr);
    EXPECT_EQ(entries(first), (std::vector<void*>{f1}));
    EXPECT_EQ(entries(second), (std::vector<void*>{f1}));
}

TEST_F(BooRepair, MergedBallsHoldBothAndAlwaysGiveANewPoint)
{
    const double half = IMP__half_precision();
    struct merge_case {
        const char* name;
        vector offset;       // of the other vertex from V
        bool other_has_point;
        double other_tolerance;
        vector centre_offset;  // of the merged centre from V's old point
        double radius;
    };
    const merge_case cases[] = {
        {"same place within the linear resolution", {5e-9, 0, 0}, true, 1e-6, {0, 0, 0}, 1e-6},
        {"apart, balls disjoint", {1e-5, 0, 0}, true, 1e-6, {0.5 * (1e-5 + 1e-6 - half), 0, 0},
         0.5 * (1e-5 + 1e-6 + half)},
        {"the other ball holds V's", {0, 1e-7, 0}, true, 1e-5, {0, 1e-7, 0}, 1e-5},
        {"the other without a point", {0, 0, 0}, false, 2e-6, {0, 0, 0}, 2e-6},
        {"both unset and together", {0, 0, 0}, true, NULL_DOUBLE, {0, 0, 0}, half},
    };
    int corner = 0;
    for (const merge_case& c : cases) {
        SCOPED_TRACE(c.name);
        VERTEX_s* v = vertex(corner++);
        POINT_s* old_point = v->point;
        const vector from = old_point->pvec;
        const vector at = from + c.offset;
        VERTEX_s* w = loose_vertex(c.other_has_point ? &at : nullptr, c.other_tolerance);
        EXPECT_EQ(BOO__merge_vertex_balls(v, w), 7);
        ASSERT_NE(v->point, nullptr);
        EXPECT_NE(v->point, old_point);
        const vector moved = v->point->pvec - from;
        EXPECT_NEAR(moved.x, c.centre_offset.x, 1e-12);
        EXPECT_NEAR(moved.y, c.centre_offset.y, 1e-12);
        EXPECT_NEAR(moved.z, c.centre_offset.z, 1e-12);
        EXPECT_NEAR(v->tolerance, c.radius, 1e-12);
    }
    EXPECT_TRUE(TOP_check_body(body).empty());
}

TEST_F(BooRepair, NoPointOnEitherVertexChangesNothing)
{
    VERTEX_s* v = loose_vertex(nullptr, NULL_DOUBLE);
    VERTEX_s* w = loose_vertex(nullptr, 1e-6);
    EXPECT_EQ(BOO__merge_vertex_balls(v, w), 0);
    EXPECT_EQ(v->point, nullptr);
    EXPECT_EQ(v->tolerance, NULL_DOUBLE);
}

// Moving the imprint record of a vertex P (the end of halfedge H) to a
// vertex Q: a point at P, an interval imprinted as H's edge and an ecvec
// at P all follow to Q; an interval imprinted as another edge stays.
TEST_F(BooRepair, ImprintRecordFollowsTheVertex)
{
    EDGE_s* along = edge(0);
    HALFEDGE_s* h = along->halfedge;
    HALFEDGE_s* k = h->forward;
    ASSERT_NE(h->vertex, k->vertex);
    VERTEX_s* p = h->vertex;
    VERTEX_s* q = k->vertex;

    IFA_i* point_at_p = IFA_new_interval();
    point_at_p->result = N(p);
    IFA_i* as_edge = IFA_new_interval();
    as_edge->type = IFA_in_face;
    as_edge->result = N(along);
    IFA_i* as_other_edge = IFA_new_interval();
    as_other_edge->type = IFA_in_face;
    as_other_edge->result = N(edge(5));
    IFA_e* ends[3] = {};
    IFA_i* intervals[3] = {point_at_p, as_edge, as_other_edge};
    for (int i = 0; i < 3; ++i) {
        ends[i] = IFA_new_ecvec(nullptr, p, nullptr, nullptr, 0, 0);
        ends[i]->interval = intervals[i];
        if (i > 0) ends[i - 1]->next_at_vertex = ends[i];
    }
    IMP_chain_ecvecs_at_vertex(p, ends[0]);
    ASSERT_EQ(IMP__vertex_ecvecs(p), ends[0]);

    BOO__move_vertex_ecvecs(h, k);
    EXPECT_EQ(point_at_p->result, N(q));
    EXPECT_EQ(as_edge->type, IFA_point);
    EXPECT_EQ(as_edge->result, N(q));
    EXPECT_EQ(as_other_edge->type, IFA_in_face);
    EXPECT_EQ(as_other_edge->result, N(edge(5)));
    EXPECT_EQ(IMP__vertex_ecvecs(p), nullptr);
    int held = 0;
    for (IFA_e* e = IMP__vertex_ecvecs(q); e != nullptr && held < 10; e = e->next_at_vertex, ++held)
        EXPECT_EQ(e->vertex, q);
    EXPECT_EQ(held, 3);
}

// A degenerate edge goes for the next pass with its paired edge: from the
// pair list (the pair leaving it), else through the imprint record at the
// vertex; edges already listed are not added again.
TEST_F(BooRepair, DegenerateEdgeGoesWithItsPairedEdge)
{
    EDGE_s *e1 = edge(0), *t1 = edge(1), *done = edge(2), *imprinted = edge(3), *partner_edge = edge(4);
    LIST_s* pairs = pointer_list({e1, t1});
    LIST_s* redundant = pointer_list({done});
    LIST_s* out = pointer_list({});
    VERTEX_s* at = vertex(0);

    append_edge_and_paired(out, pairs, redundant, e1, at);
    EXPECT_EQ(entries(out), (std::vector<void*>{e1, t1}));
    EXPECT_EQ(entries(pairs), std::vector<void*>{});
    append_edge_and_paired(out, pairs, redundant, e1, at);
    append_edge_and_paired(out, pairs, redundant, done, at);
    EXPECT_EQ(entries(out), (std::vector<void*>{e1, t1}));

    // Through the imprint record: an interval imprinted as the edge whose
    // segment partner was imprinted as another edge.
    IFA_i* mine = IFA_new_interval();
    mine->type = IFA_in_face;
    mine->result = N(imprinted);
    IFA_i* theirs = IFA_new_interval();
    theirs->type = IFA_in_face;
    theirs->result = N(partner_edge);
    IFA_s* segment = IFA_new_segment();
    segment->first = mine;
    segment->second = theirs;
    mine->segment = theirs->segment = segment;
    IFA_e* end = IFA_new_ecvec(nullptr, at, nullptr, nullptr, 0, 0);
    end->interval = mine;
    IMP_chain_ecvecs_at_vertex(at, end);
    append_edge_and_paired(out, pairs, redundant, imprinted, at);
    EXPECT_EQ(entries(out), (std::vector<void*>{e1, t1, imprinted, partner_edge}));
}

}  // namespace
