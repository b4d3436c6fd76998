// Imprint repair: the edge-pair list (pairs found, removed from their odd
// position only, edges forgotten in place), faces forgotten by both face
// lists, merging a model vertex's ball with another vertex's; joins of two
// halfedges, spur gaps closed, redundant edges eliminated pass by pass.
#include "kernel/intersect/boo.h"

#include "kernel/data/lis.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/ifa.h"
#include "kernel/intersect/imp.h"
#include "tests/kernel/intersect/imp_fixture.h"
#include "tests/kernel/model/tolerant_cube_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

class BooRepair : public TolerantCube {
protected:
    static node* N(void* p) { return static_cast<node*>(p); }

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

// ---------------------------------------------------------------------------
// Joins, spur gaps and redundant edges on the bottom face (z = 0) of the
// cube; tool edges are spurs on the bottom face of a second cube in the same
// place.
// ---------------------------------------------------------------------------

namespace {

class BooJoin : public ImpCube {
protected:
    cube_nodes tool{};
    FACE_s* tool_bottom = nullptr;

    void SetUp() override
    {
        ImpCube::SetUp();
        tool = build_cube(false);
        ASSERT_EQ(MOD_attach_to_partition(tool.body, partition), 1);
        for (node* n : tool.faces) {
            auto* f = reinterpret_cast<FACE_s*>(n);
            const HALFEDGE_s* h = f->loop->halfedge;
            bool all_low = true;
            for (int k = 0; k < 4; ++k, h = h->forward) all_low = all_low && h->vertex->point->pvec.z == 0.0;
            if (all_low) tool_bottom = f;
        }
        ASSERT_NE(tool_bottom, nullptr);
    }

    static HALFEDGE_s* fin_ending_at(FACE_s* f, const VERTEX_s* v)
    {
        for (LOOP_s* l = f->loop; l != nullptr; l = l->next) {
            HALFEDGE_s* h = l->halfedge;
            int n = 0;
            do {
                if (h->vertex == v) return h;
                h = h->forward;
            } while (h != l->halfedge && ++n < 100);
        }
        return nullptr;
    }

    // A spur of the face from `from` to a new vertex at `to`, on a line.
    static EDGE_s* spur(FACE_s* f, VERTEX_s* from, vector to)
    {
        HALFEDGE_s* fin = fin_ending_at(f, from);
        EXPECT_NE(fin, nullptr);
        if (fin == nullptr) return nullptr;
        VERTEX_s* w = EUL_make_edge_vertex(fin);
        EXPECT_EQ(MOD_attach_geometry(N(w), N(EUL_create_point(to, DS_permanent)), 0), 1);
        const vector a = from->point->pvec;
        const vector d = to - a;
        const double l = std::sqrt(dot(d, d));
        EDGE_s* e = w->halfedge->edge;
        EXPECT_EQ(MOD_attach_geometry(N(e), N(GDS_create_line(a, (1.0 / l) * d, DS_permanent)), 0), 1);
        return e;
    }

    // A fresh pair of cubes (for one case of a table).
    void fresh()
    {
        TearDown();
        bottom = tool_bottom = nullptr;
        made_edges = nullptr;
        context = IMP_context_t{};
        SetUp();
    }

    // The face of one of the edge's fins that is not `not_this`.
    static FACE_s* face_of_other(HALFEDGE_s* fin, const FACE_s* not_this)
    {
        for (HALFEDGE_s* h : {fin, fin->other})
            if (h != nullptr && h->loop != nullptr && h->loop->face != not_this) return h->loop->face;
        return nullptr;
    }

    VERTEX_s* tool_vertex(int i) const { return reinterpret_cast<VERTEX_s*>(tool.vertices[i]); }

    // The free end of a spur.
    static VERTEX_s* free_end(const EDGE_s* e)
    {
        VERTEX_s* a = e->halfedge->vertex;
        return a->halfedge->forward == a->halfedge->other ? a : e->halfedge->other->vertex;
    }

    static bool is_vertex_of(const BODY_s* b, const VERTEX_s* v)
    {
        for (const VERTEX_s* w = b->vertex; w != nullptr; w = w->next)
            if (w == v) return true;
        return false;
    }
    static bool is_edge_of(const BODY_s* b, const EDGE_s* e)
    {
        for (const EDGE_s* x = b->edge; x != nullptr; x = x->next)
            if (x == e) return true;
        return false;
    }
    static std::vector<void*> entries(LIST_s* list)
    {
        std::vector<void*> out;
        for (int i = 1; i <= list->list_length; ++i) out.push_back(LIS_pointer_at(list, i));
        return out;
    }
    static LIST_s* pointer_list(const std::vector<void*>& items)
    {
        LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
        for (void* p : items) LIS_append_pointer(list, p);
        return list;
    }
};

// Joining the vertices of two fins of one loop splits the face, and the
// face split off keeps the surface; joining a fin to an isolated vertex
// inside the face makes the two loops one. The new edge runs along a copy
// of the tool edge's line and is paired with it.
TEST_F(BooJoin, AJoinSplitsTheFaceWithinALoopAndMergesTwoLoops)
{
    const vector centre{side / 2, side / 2, 0};
    struct join_case {
        const char* name;
        bool to_isolated_vertex;
        int result;
        int extra_faces;
        int bottom_loops_after;
    };
    const join_case cases[] = {
        {"corner to opposite corner", false, BOO_join_split_face, 1, 1},
        {"corner to an isolated vertex", true, BOO_join_loops, 0, 1},
    };
    for (const join_case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        HALFEDGE_s* other_fin = nullptr;
        vector other_at = corner(3);
        if (c.to_isolated_vertex) {
            LOOP_s* hole = EUL_make_vertex_loop(bottom);
            ASSERT_EQ(MOD_attach_geometry(N(hole->halfedge->vertex), N(EUL_create_point(centre, DS_permanent)), 0), 1);
            other_fin = hole->halfedge;
            other_at = centre;
        } else {
            other_fin = fin_ending_at(bottom, vertex(3));
        }
        EDGE_s* tool_edge = spur(tool_bottom, tool_vertex(0), other_at);
        ASSERT_NE(tool_edge, nullptr);
        // A tolerant tool vertex passes its tolerance to the new edge's
        // vertex at its place; where both are exact nothing changes.
        if (c.to_isolated_vertex) {
            ASSERT_EQ(MOD_set_vertex_tol(free_end(tool_edge), 2e-6), 7);
        }
        const counts before = count();
        LIST_s* pairs = pointer_list({});
        FACE_s* made = nullptr;
        const int r = join_spur_vertices(pairs, nullptr, &made, fin_ending_at(bottom, vertex(0)), other_fin, tool_edge,
                                         false, 0.0, nullptr);
        EXPECT_EQ(r, c.result);
        const counts after = count();
        EXPECT_EQ(after.faces, before.faces + c.extra_faces);
        EXPECT_EQ(after.edges, before.edges + 1);
        int bottom_loops = 0;
        for (LOOP_s* l = bottom->loop; l != nullptr; l = l->next) ++bottom_loops;
        EXPECT_EQ(bottom_loops, c.bottom_loops_after);
        if (c.extra_faces > 0) {
            ASSERT_NE(made, nullptr);
            EXPECT_NE(made, bottom);
            EXPECT_EQ(made->surface, bottom->surface);
        } else {
            EXPECT_EQ(made, nullptr);
        }
        ASSERT_EQ(pairs->list_length, 2);
        EXPECT_EQ(LIS_pointer_at(pairs, 1), N(tool_edge));
        auto* joined = reinterpret_cast<EDGE_s*>(LIS_pointer_at(pairs, 2));
        ASSERT_NE(joined, nullptr);
        ASSERT_NE(joined->curve, nullptr);
        EXPECT_NE(joined->curve, tool_edge->curve);
        // (Trimmed to a tolerant vertex where one took a tolerance.)
        bool runs_with = false;
        node* basis = QTP_basis_curve_of_edge(&runs_with, joined);
        ASSERT_NE(basis, nullptr);
        EXPECT_EQ(DS_node_type(basis), LINE_nt);
        EXPECT_NE(basis, tool_edge->curve);
        EXPECT_EQ(vertex(0)->tolerance, NULL_DOUBLE);
        VERTEX_s* far = other_fin->vertex;
        if (c.to_isolated_vertex) {
            EXPECT_NEAR(far->tolerance, 2e-6, 1e-15);
        } else {
            EXPECT_EQ(far->tolerance, NULL_DOUBLE);
        }
        expect_sound();
    }
}

// A join at a tolerance above half the precision makes the new edge
// tolerant: SP-curves on the face's surface for both of its fins (one the
// other reversed) and the tolerance; the exact tool edge becomes tolerant
// at the same value.
TEST_F(BooJoin, AJoinAtALooseToleranceMakesBothEdgesTolerant)
{
    EDGE_s* tool_edge = spur(tool_bottom, tool_vertex(0), corner(3));
    ASSERT_NE(tool_edge, nullptr);
    LIST_s* pairs = pointer_list({});
    FACE_s* made = nullptr;
    const double tolerance = 1e-5;
    ASSERT_EQ(join_spur_vertices(pairs, nullptr, &made, fin_ending_at(bottom, vertex(0)),
                                 fin_ending_at(bottom, vertex(3)), tool_edge, false, tolerance, nullptr),
              BOO_join_split_face);
    ASSERT_EQ(pairs->list_length, 2);
    auto* joined = reinterpret_cast<EDGE_s*>(LIS_pointer_at(pairs, 2));
    EXPECT_NEAR(joined->tolerance, tolerance, 1e-15);
    HALFEDGE_s* a = joined->halfedge;
    HALFEDGE_s* b = a->other;
    ASSERT_NE(a->curve, nullptr);
    ASSERT_NE(b->curve, nullptr);
    EXPECT_NE(a->curve, b->curve);
    // The two fin curves run opposite ways between the same points.
    cvec as{}, ae{}, bs{}, be{};
    bool sense = true;
    QTP_bcurve_of_halfedge(&sense, &as, &ae, a, true);
    QTP_bcurve_of_halfedge(&sense, &bs, &be, b, true);
    ASSERT_NE(as.curve, nullptr);
    ASSERT_NE(bs.curve, nullptr);
    EXPECT_LT(distance(as.pvec, be.pvec), 1e-9);
    EXPECT_LT(distance(ae.pvec, bs.pvec), 1e-9);
    EXPECT_NEAR(tool_edge->tolerance, tolerance, 1e-15);
    expect_sound();
}

// A split whose new face holds a closed edge lying along a neighbouring
// tolerant edge within that edge's tolerance lists the closed edge as
// redundant; a larger closed edge, or one between exact edges, is kept.
TEST_F(BooJoin, ASplitListsAClosedEdgeLyingAlongATolerantNeighbour)
{
    struct petal_case {
        const char* name;
        double radius;
        bool tolerant_neighbour;
        bool listed;
    };
    const petal_case cases[] = {
        {"small, tolerant neighbour", 1e-7, true, true},
        {"large, tolerant neighbour", side / 8, true, false},
        {"small, exact neighbours", 1e-7, false, false},
    };
    for (const petal_case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        EDGE_s* along = edge_between(0, 1);
        ASSERT_NE(along, nullptr);
        EDGE_s* rest = nullptr;
        VERTEX_s* m = nullptr;
        ASSERT_EQ(MOD_split_edge_at_point(&rest, &m, along, true, cvec{along->curve, {side / 2, 0, 0}, NULL_DOUBLE}),
                  7);
        HALFEDGE_s* at = fin_ending_at(bottom, m);
        ASSERT_NE(at, nullptr);
        HALFEDGE_s* petal_fin = EUL_make_edge_face(at, at);
        EDGE_s* closed = petal_fin->edge;
        ASSERT_EQ(MOD_attach_geometry(N(closed),
                                      N(GDS_create_circle({side / 2, c.radius, 0}, {0, 0, 1}, c.radius, DS_permanent,
                                                          {0, -1, 0})),
                                      0),
                  1);
        FACE_s* petal = face_of_other(petal_fin, bottom);
        ASSERT_EQ(MOD_affix_geometry(N(petal), bottom->surface, 0), 1);
        if (c.tolerant_neighbour) {
            ASSERT_EQ(MOD_set_edge_tol(nullptr, at->edge, 1e-6, true, true, true), 7);
        }

        // Corner 0 to corner 3, with the petal's side of the diagonal split
        // off: the fins after the first up to the second go to the new face.
        HALFEDGE_s* h1 = fin_ending_at(bottom, vertex(0));
        HALFEDGE_s* h2 = fin_ending_at(bottom, vertex(3));
        bool petal_between = false;
        for (HALFEDGE_s* h = h1->forward; h != h2; h = h->forward)
            if (h->edge == closed) petal_between = true;
        if (!petal_between) std::swap(h1, h2);
        EDGE_s* tool_edge = spur(tool_bottom, tool_vertex(0), h2->vertex->point->pvec);
        ASSERT_NE(tool_edge, nullptr);
        LIST_s* redundant = pointer_list({});
        FACE_s* made = nullptr;
        ASSERT_EQ(join_spur_vertices(nullptr, nullptr, &made, h1, h2, tool_edge, false, 0.0, redundant),
                  BOO_join_split_face);
        ASSERT_NE(made, nullptr);
        EXPECT_NE(fin_ending_at(made, m), nullptr) << "the petal went to the new face";
        EXPECT_EQ(entries(redundant), c.listed ? std::vector<void*>{closed} : std::vector<void*>{});
    }
}

// A curve copied for an edge that cannot take it (the edge has a curve
// already) is not left behind in the partition.
TEST_F(BooJoin, ACurveCopyThatCannotBeAttachedIsDropped)
{
    const auto live_tags = [] {
        int highest = 0, live = 0, empty = 0;
        DS__tag_statistics(&highest, &live, &empty);
        return live;
    };
    EDGE_s* target = edge(1);
    const void* had = target->curve;
    ASSERT_NE(had, nullptr);
    const int before = live_tags();
    EXPECT_FALSE(generate_edge_curve(target, edge(0)));
    EXPECT_EQ(live_tags(), before);
    EXPECT_EQ(static_cast<const void*>(target->curve), had);
    expect_sound();
}

// Halfedges of two faces cannot be joined by an edge of one face, a join
// that must take geometry from a tool edge needs one, and a collapse needs
// two vertices: each fails with the model untouched.
TEST_F(BooJoin, AJoinThatCannotBeMadeLeavesTheModelAlone)
{
    FACE_s* side_face = nullptr;
    for (HALFEDGE_s* h = vertex(3)->halfedge; h != nullptr && side_face == nullptr; h = h->next_at_vx)
        if (h->loop != nullptr && h->loop->face != bottom) side_face = h->loop->face;
    ASSERT_NE(side_face, nullptr);
    const counts before = count();
    FACE_s* made = reinterpret_cast<FACE_s*>(bottom);
    EXPECT_EQ(join_spur_vertices(nullptr, nullptr, &made, fin_ending_at(bottom, vertex(0)),
                                 fin_ending_at(side_face, vertex(3)), edge(0), false, 0.0, nullptr),
              BOO_join_failed);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(join_spur_vertices(nullptr, nullptr, &made, fin_ending_at(bottom, vertex(0)),
                                 fin_ending_at(bottom, vertex(3)), nullptr, false, 0.0, nullptr),
              BOO_join_failed);
    HALFEDGE_s* at_corner = fin_ending_at(bottom, vertex(0));
    EXPECT_EQ(join_spur_vertices(nullptr, nullptr, &made, at_corner, at_corner, nullptr, true, 0.0, nullptr),
              BOO_join_failed);
    const counts after = count();
    EXPECT_EQ(after.faces, before.faces);
    EXPECT_EQ(after.edges, before.edges);
    expect_sound();
}

// A tool edge without a curve gives the new edge nothing to run along: the
// join fails and is taken back whole (edge, split face, joined loops, pair).
TEST_F(BooJoin, AJoinWhoseEdgeGetsNoGeometryIsTakenBack)
{
    struct bare_case {
        const char* name;
        bool to_isolated_vertex;
        double tolerance;
    };
    const bare_case cases[] = {
        {"split, exact", false, 0.0},
        {"split, tolerant", false, 1e-5},
        {"two loops, exact", true, 0.0},
    };
    for (const bare_case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        const vector centre{side / 2, side / 2, 0};
        HALFEDGE_s* other_fin = fin_ending_at(bottom, vertex(3));
        vector other_at = corner(3);
        if (c.to_isolated_vertex) {
            LOOP_s* hole = EUL_make_vertex_loop(bottom);
            ASSERT_EQ(MOD_attach_geometry(N(hole->halfedge->vertex), N(EUL_create_point(centre, DS_permanent)), 0), 1);
            other_fin = hole->halfedge;
            other_at = centre;
        }
        VERTEX_s* bare_end = EUL_make_edge_vertex(fin_ending_at(tool_bottom, tool_vertex(0)));
        ASSERT_EQ(MOD_attach_geometry(N(bare_end), N(EUL_create_point(other_at, DS_permanent)), 0), 1);
        EDGE_s* bare = bare_end->halfedge->edge;
        const counts before = count();
        LIST_s* pairs = pointer_list({edge(6), edge(7)});
        FACE_s* made = nullptr;
        EXPECT_EQ(join_spur_vertices(pairs, nullptr, &made, fin_ending_at(bottom, vertex(0)), other_fin, bare, false,
                                     c.tolerance, nullptr),
                  BOO_join_failed);
        EXPECT_EQ(made, nullptr);
        const counts after = count();
        EXPECT_EQ(after.faces, before.faces);
        EXPECT_EQ(after.loops, before.loops);
        EXPECT_EQ(after.edges, before.edges);
        EXPECT_EQ(entries(pairs), (std::vector<void*>{edge(6), edge(7)}));
        expect_sound();
    }
}

// A spur from corner 0 whose free end stops short of corner 3: within the
// larger of the two balls' sum and 10 x RES_linear (1e-7 with the
// tolerances unset) the free end is merged into corner 3, whose imprint
// record leaves the chain, and the other edge's vertex at the same place
// takes the gap as its tolerance.
TEST_F(BooJoin, ASpurStoppingShortOfAVertexIsJoinedToIt)
{
    struct gap_case {
        const char* name;
        double gap;
        double tolerances;  // of both vertices; NULL_DOUBLE unset
        bool joined;
        double limit;
    };
    const gap_case cases[] = {
        {"5e-8, tolerances unset", 5e-8, NULL_DOUBLE, true, 1e-7},
        {"2e-7, tolerances unset", 2e-7, NULL_DOUBLE, false, 1e-7},
        {"1.5e-7 within two balls of 1e-7", 1.5e-7, 1e-7, true, 2e-7},
    };
    for (const gap_case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        const vector short_of{side - c.gap, side, 0};
        EDGE_s* s = spur(bottom, vertex(0), short_of);
        ASSERT_NE(s, nullptr);
        VERTEX_s* end = free_end(s);
        if (c.tolerances != NULL_DOUBLE) {
            ASSERT_EQ(MOD_set_vertex_tol(end, c.tolerances), 7);
            ASSERT_EQ(MOD_set_vertex_tol(vertex(3), c.tolerances), 7);
        }
        EDGE_s* paired = edge_between(4, 5);
        ASSERT_NE(paired, nullptr);
        BOO_spur_record record{s, paired, 1};
        LIST_s* records = pointer_list({&record});
        LIST_s* pairs = pointer_list({s, paired});
        BOO_imprinted_eph* chain = nullptr;
        BOO__add_imprinted_record(&chain, vertex(1));
        BOO__add_imprinted_record(&chain, vertex(3));
        const counts before = count();

        BOO__fudge_spurs(records, pairs, &chain);

        const counts after = count();
        if (!c.joined) {
            EXPECT_EQ(after.faces, before.faces);
            EXPECT_EQ(after.vertices, before.vertices);
            EXPECT_TRUE(is_vertex_of(body, end));
            EXPECT_EQ(paired->halfedge->vertex->tolerance, NULL_DOUBLE);
            continue;
        }
        EXPECT_FALSE(is_vertex_of(body, end));
        EXPECT_EQ(after.vertices, before.vertices - 1);
        EXPECT_EQ(after.faces, before.faces + 1);
        const bool spur_reaches_corner = s->halfedge->vertex == vertex(3) || s->halfedge->other->vertex == vertex(3);
        EXPECT_TRUE(spur_reaches_corner);
        // Corner 3's ball now holds its old ball and the spur end's.
        ASSERT_NE(vertex(3)->tolerance, NULL_DOUBLE);
        const double radius = c.tolerances != NULL_DOUBLE ? c.tolerances : IMP__half_precision();
        EXPECT_GE(vertex(3)->tolerance + 1e-15, distance(vertex(3)->point->pvec, short_of) + radius);
        EXPECT_GE(vertex(3)->tolerance + 1e-15, distance(vertex(3)->point->pvec, corner(3)) + radius);
        // Only corner 1's record is left in the chain.
        ASSERT_NE(chain, nullptr);
        EXPECT_EQ(chain->vertex, vertex(1));
        EXPECT_EQ(chain->next, nullptr);
        EXPECT_EQ(DS_find_ephemeral(vertex(3), BOO_imprinted_ephemeral), nullptr);
        // The paired edge's end stands for the spur's end.
        EXPECT_NEAR(paired->halfedge->vertex->tolerance, c.limit, 1e-15);
        // The pair list is left as it was: the join edge was collapsed.
        EXPECT_EQ(entries(pairs), (std::vector<void*>{s, paired}));
        expect_sound();
    }
}

// When closing a spur's gap splits the face, an inner loop goes to the side
// of the split it lies in.
TEST_F(BooJoin, ClosingASpurGapKeepsInnerLoopsInThePartTheyLieIn)
{
    struct loop_case {
        const char* name;
        vector at;
        int corner_with_it;  // a corner of the face holding the inner loop
        int corner_without;
    };
    const loop_case cases[] = {
        {"below the diagonal", {0.75 * side, 0.25 * side, 0}, 1, 2},
        {"above the diagonal", {0.25 * side, 0.75 * side, 0}, 2, 1},
    };
    for (const loop_case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        LOOP_s* hole = EUL_make_vertex_loop(bottom);
        VERTEX_s* inner = hole->halfedge->vertex;
        ASSERT_EQ(MOD_attach_geometry(N(inner), N(EUL_create_point(c.at, DS_permanent)), 0), 1);
        EDGE_s* s = spur(bottom, vertex(0), {side - 5e-8, side, 0});
        ASSERT_NE(s, nullptr);
        BOO_spur_record record{s, edge_between(4, 5), 1};
        BOO__fudge_spurs(pointer_list({&record}), pointer_list({}), nullptr);
        ASSERT_EQ(count().faces, 7);
        FACE_s* holder = inner->halfedge->loop->face;
        int loops = 0;
        for (LOOP_s* l = holder->loop; l != nullptr; l = l->next) ++loops;
        EXPECT_EQ(loops, 2);
        EXPECT_NE(fin_ending_at(holder, vertex(c.corner_with_it)), nullptr);
        EXPECT_EQ(fin_ending_at(holder, vertex(c.corner_without)), nullptr);
        expect_sound();
    }
}

// A redundant spur goes with its free vertex whichever way the edge runs;
// the vertex it hangs from stays, its ball holding the free end's, and the
// spur's pair leaves the pair list.
TEST_F(BooJoin, ARedundantSpurGoesWithItsFreeVertex)
{
    for (const bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "edge running towards the face" : "edge running to its free end");
        fresh();
        const vector tip{3e-8, 4e-8, 0};
        EDGE_s* s = spur(bottom, vertex(0), tip);
        ASSERT_NE(s, nullptr);
        VERTEX_s* end = free_end(s);
        if (reversed) EUL_reverse_edge(s);
        ASSERT_EQ(free_end(s), end);
        EDGE_s* other = edge(5);
        LIST_s* pairs = pointer_list({edge(6), edge(7), s, other});
        LIST_s* redundant = pointer_list({s, s});
        LIST_s* faces = pointer_list({bottom});
        LIST_s* out = pointer_list({edge(8)});
        const counts before = count();

        BOO_eliminate_redundant_edges(out, redundant, faces, nullptr, pairs);

        const counts after = count();
        EXPECT_FALSE(is_edge_of(body, s));
        EXPECT_FALSE(is_vertex_of(body, end));
        EXPECT_TRUE(is_vertex_of(body, vertex(0)));
        EXPECT_EQ(after.edges, before.edges - 1);
        EXPECT_EQ(after.vertices, before.vertices - 1);
        ASSERT_NE(vertex(0)->tolerance, NULL_DOUBLE);
        EXPECT_GE(vertex(0)->tolerance + 1e-15, distance(vertex(0)->point->pvec, tip) + IMP__half_precision());
        EXPECT_EQ(entries(pairs), (std::vector<void*>{edge(6), edge(7)}));
        EXPECT_EQ(entries(faces), std::vector<void*>{bottom});
        EXPECT_EQ(out->list_length, 0);
        expect_sound();
    }
}

// A redundant closed edge bounding a face of its own inside the bottom face
// goes with that face, which leaves the face lists.
TEST_F(BooJoin, ARedundantClosedEdgeGoesWithTheFaceItBounds)
{
    EDGE_s* along = edge_between(0, 1);
    ASSERT_NE(along, nullptr);
    const vector middle{side / 2, 0, 0};
    EDGE_s* rest = nullptr;
    VERTEX_s* m = nullptr;
    ASSERT_EQ(MOD_split_edge_at_point(&rest, &m, along, true, cvec{along->curve, middle, NULL_DOUBLE}), 7);
    HALFEDGE_s* at = fin_ending_at(bottom, m);
    ASSERT_NE(at, nullptr);
    const counts before = count();
    HALFEDGE_s* petal_fin = EUL_make_edge_face(at, at);
    EDGE_s* closed = petal_fin->edge;
    const double r = side / 8;
    ASSERT_EQ(MOD_attach_geometry(N(closed),
                                  N(GDS_create_circle({side / 2, r, 0}, {0, 0, 1}, r, DS_permanent, {0, -1, 0})), 0),
              1);
    FACE_s* petal = face_of_other(petal_fin, bottom);
    ASSERT_NE(petal, nullptr);
    ASSERT_EQ(MOD_affix_geometry(N(petal), bottom->surface, 0), 1);
    ASSERT_EQ(count().faces, before.faces + 1);
    LIST_s* faces = pointer_list({bottom, petal});
    LIST_s* others = pointer_list({petal});
    LIST_s* out = pointer_list({});

    BOO_eliminate_redundant_edges(out, pointer_list({closed}), faces, others, pointer_list({}));

    EXPECT_FALSE(is_edge_of(body, closed));
    const counts after = count();
    EXPECT_EQ(after.faces, before.faces);
    EXPECT_EQ(after.edges, before.edges);
    EXPECT_EQ(entries(faces), std::vector<void*>{bottom});
    EXPECT_EQ(others->list_length, 0);
    expect_sound();
}

// Along the edge from corner 0 to corner 1, two short edges: the middle
// one (4e-8 long) is redundant; eliminating it grows the surviving
// vertex's ball over corner 0, so the edge from corner 0 becomes
// degenerate and goes, with its paired edge, to the next pass, which
// removes it.
TEST_F(BooJoin, AnEdgeMadeDegenerateGoesInTheNextPass)
{
    EDGE_s* along = edge_between(0, 1);
    ASSERT_NE(along, nullptr);
    auto split_at = [&](vector at) -> VERTEX_s* {
        EDGE_s* straddling = nullptr;
        for (EDGE_s* e = body->edge; e != nullptr; e = e->next) {
            const vector a = e->halfedge->other->vertex->point->pvec, b = e->halfedge->vertex->point->pvec;
            if (a.y == 0 && b.y == 0 && a.z == 0 && b.z == 0 && std::min(a.x, b.x) < at.x &&
                std::max(a.x, b.x) > at.x)
                straddling = e;
        }
        EXPECT_NE(straddling, nullptr);
        EDGE_s* made = nullptr;
        VERTEX_s* v = nullptr;
        const cvec c{straddling->curve, at, NULL_DOUBLE};
        EXPECT_EQ(MOD_split_edge_at_point(&made, &v, straddling, true, c), 7);
        return v;
    };
    VERTEX_s* s1 = split_at({4e-8, 0, 0});
    VERTEX_s* s2 = split_at({8e-8, 0, 0});
    ASSERT_NE(s1, nullptr);
    ASSERT_NE(s2, nullptr);
    ASSERT_EQ(MOD_set_vertex_tol(s2, 9e-8), 7);
    auto edge_joining = [&](const VERTEX_s* a, const VERTEX_s* b) -> EDGE_s* {
        for (EDGE_s* e = body->edge; e != nullptr; e = e->next)
            if ((e->halfedge->vertex == a && e->halfedge->other->vertex == b) ||
                (e->halfedge->vertex == b && e->halfedge->other->vertex == a))
                return e;
        return nullptr;
    };
    EDGE_s* middle = edge_joining(s1, s2);
    EDGE_s* from_corner = edge_joining(vertex(0), s1);
    ASSERT_NE(middle, nullptr);
    ASSERT_NE(from_corner, nullptr);
    // The edge from the corner stands paired with an edge of the tool.
    EDGE_s* tool_edge = reinterpret_cast<EDGE_s*>(tool.edges[0]);
    LIST_s* pairs = pointer_list({edge(6), edge(7), from_corner, tool_edge});
    const counts before = count();

    LIST_s* next = pointer_list({});
    BOO_eliminate_redundant_edges(next, pointer_list({middle}), nullptr, nullptr, pairs);
    EXPECT_FALSE(is_edge_of(body, middle));
    EXPECT_TRUE(is_edge_of(body, from_corner));
    EXPECT_EQ(entries(next), (std::vector<void*>{from_corner, tool_edge}));
    EXPECT_EQ(entries(pairs), (std::vector<void*>{edge(6), edge(7)}));

    // The next pass (on the imprint's side only: the tool here is a whole
    // cube) removes the degenerate edge and finds nothing more.
    LIST_s* after_that = pointer_list({});
    BOO_eliminate_redundant_edges(after_that, pointer_list({from_corner}), nullptr, nullptr, pairs);
    EXPECT_FALSE(is_edge_of(body, from_corner));
    EXPECT_EQ(after_that->list_length, 0);
    EXPECT_TRUE(is_vertex_of(body, vertex(0)) || is_vertex_of(body, s1) || is_vertex_of(body, s2));
    const counts after = count();
    EXPECT_EQ(after.edges, before.edges - 2);
    EXPECT_EQ(after.vertices, before.vertices - 2);
    expect_sound();
}

// Passes run on what the previous pass found and stop when one finds
// nothing, or after the limit.
TEST_F(BooJoin, PassesStopWhenNothingIsLeftOrAtTheLimit)
{
    const vector tip{3e-8, 4e-8, 0};
    EDGE_s* first = spur(bottom, vertex(0), tip);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(BOO_eliminate_redundant_edges_passes(pointer_list({first}), nullptr, nullptr, nullptr, 0), 0);
    EXPECT_TRUE(is_edge_of(body, first));
    EXPECT_EQ(BOO_eliminate_redundant_edges_passes(pointer_list({first}), nullptr, nullptr, nullptr, 10), 1);
    EXPECT_FALSE(is_edge_of(body, first));
    expect_sound();
}

}  // namespace
