// The twist, clash and loop phases of the post-replace repair: phase 3
// leaves a sound face with a hole alone and turns an invalid unsigned loop
// into a face of its own; faces sharing an edge are never clashed; a
// collapsed sliver is unslit; each phase gives the body back its type,
// an unwind included.
#include <cmath>

#include "kernel/data/lis.h"
#include "kernel/geometry/qtp.h"
#include "kernel/model/top.h"
#include "tests/kernel/local_ops/lop_prr_fixture.h"

namespace {

// Tests either let LOP__prr_init_loop_data judge a sound body or attach hand-made records with
// face_data and loop_data, which forces states that the geometry alone would not give. Each test
// builds its own body and must pass it to use_body before a phase is run.
class LopPrrPhases : public LopPrrFixture {
protected:
    void SetUp() override
    {
        LopFixture::SetUp();
        start_repair(prr_every_list);
    }

    // The record is attached before it is returned, and callers set its flags through the returned
    // pointer afterwards. That works because the face holds this very record; has_unsigned,
    // invalid_loop and has_collapsed are set that way.
    static LOP_face_loop_data* face_data(FACE_s* face, int loop_count)
    {
        auto* d = static_cast<LOP_face_loop_data*>(DS_alloc(sizeof(LOP_face_loop_data), 2, nullptr));
        d->loop_count = loop_count;
        DS_attach_ephemeral(face, d, LOP_eph_face_loop_data);
        return d;
    }

    // Only the type and the verdict are set here. A caller that needs the slit mark sets it
    // through the returned pointer, as the sliver test does.
    static LOP_loop_data* loop_data(LOOP_s* loop, int type, bool valid)
    {
        auto* d = static_cast<LOP_loop_data*>(DS_alloc(sizeof(LOP_loop_data), 2, nullptr));
        d->loop_type = type;
        d->valid = valid;
        DS_attach_ephemeral(loop, d, LOP_eph_loop_data);
        return d;
    }

    // The pyramid's base with a circular hole (a ring edge round a disc
    // face on the base plane).
    struct holed_base {
        solid s;
        FACE_s* base = nullptr;
        // This stays null if neither side of the ring lies in the base, so the tests assert it
        // before use.
        LOOP_s* hole = nullptr;
    };

    holed_base pyramid_with_hole()
    {
        holed_base h;
        h.s = pyramid(2, 2);
        h.base = face_with(h.s, {0, 1, 2, 3});
        // The new ring edge has one halfedge in the base and one in the disc face. Which of the
        // two is returned is not relied on: the loop below picks the one whose loop belongs to the
        // base.
        HALFEDGE_s* ring = EUL_make_ring_face(h.base);
        EXPECT_EQ(MOD_attach_geometry(n(ring->edge), n(GDS_create_circle({0, 0, 0}, {0, 0, 1}, 0.25, DS_permanent, {1, 0, 0})), 0), 1);
        for (HALFEDGE_s* f : {ring, ring->other})
            if (f->loop->face == h.base) h.hole = f->loop;
        use_body(h.s);
        return h;
    }
};

TEST_F(LopPrrPhases, Phase3LeavesASoundFaceWithAHoleAlone)
{
    holed_base h = pyramid_with_hole();
    ASSERT_NE(h.hole, nullptr);
    LIS_append_pointer(prr.faces, h.base);
    add_tag(prr.face_tags, h.base);
    // Phase 3 reads the face-loop data and unwinds when a listed face has none, so the judgement
    // has to come first.
    LOP__prr_init_loop_data(&prr);
    ASSERT_TRUE(face_loops_valid(h.base));
    const std::size_t faces = faces_of(h.s.body).size();
    // Phase 3 takes its faces as a list of tags, unlike prr.faces, which holds pointers.
    LIST_s* list = LIS_create(LIS_tag_type, LIS_temporary);
    add_tag(list, h.base);
    EXPECT_TRUE(LOP__prr_phase_3(&prr, list, true));
    EXPECT_EQ(faces_of(h.s.body).size(), faces);
    EXPECT_EQ(h.hole->face, h.base);
    EXPECT_EQ(h.s.body->body_type, EUL_solid_body);
}

TEST_F(LopPrrPhases, Phase3TurnsAnInvalidUnsignedLoopIntoAFace)
{
    holed_base h = pyramid_with_hole();
    ASSERT_NE(h.hole, nullptr);
    // The hole is sound, so a real judgement would find nothing to repair. The records are
    // therefore written by hand: two loops, both simple unsigned, with the hole alone marked
    // invalid.
    LOP_face_loop_data* d = face_data(h.base, 2);
    d->has_unsigned = 1;
    d->invalid_loop = 1;
    // The hole may stand first or second in the base's loop list. If it is first, the outer loop
    // is the next one; otherwise the outer loop is the first.
    loop_data(h.base->loop == h.hole ? h.base->loop->next : h.base->loop, QTP_loop_simple_unsigned, true);
    loop_data(h.hole, QTP_loop_simple_unsigned, false);
    LIST_s* list = LIS_create(LIS_tag_type, LIS_temporary);
    add_tag(list, h.base);
    const std::size_t faces = faces_of(h.s.body).size();
    EXPECT_TRUE(LOP__prr_phase_3(&prr, list, true));
    EXPECT_TRUE(prr.changed);
    ASSERT_EQ(faces_of(h.s.body).size(), faces + 1);
    // The hole's loop is moved, not copied, so its face pointer now leads to the new face.
    FACE_s* made = h.hole->face;
    ASSERT_NE(made, h.base);
    EXPECT_EQ(made->loop, h.hole);
    EXPECT_EQ(made->loop->next, nullptr);
    EXPECT_EQ(made->shell, h.base->shell);
    // The new face uses the same surface node with the same sense as the base, so both faces keep
    // their normal on the same side.
    EXPECT_EQ(made->surface, h.base->surface);
    EXPECT_EQ(made->sense, h.base->sense);
    EXPECT_EQ(h.base->loop->next, nullptr) << "the base keeps its outer loop alone";
    EXPECT_EQ(h.s.body->body_type, EUL_solid_body);
}

TEST_F(LopPrrPhases, FacesSharingAnEdgeAreNeverClashed)
{
    solid s = pyramid(2, 2);
    use_body(s);
    // The two sides have corners 1 and 4 in common and so meet along the edge between them. Both
    // are put on the glued list, which makes them candidates for a clash.
    FACE_s* a = face_with(s, {0, 1, 4});
    FACE_s* b = face_with(s, {1, 2, 4});
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    add_tag(prr.glued_faces, a);
    add_tag(prr.glued_faces, b);
    const int edges = count_edges(s.body);
    // Finding nothing to clash counts as success, so the answer alone proves little. The edge
    // count, the five faces and the unset changed flag show that the body was left as it was.
    EXPECT_TRUE(clash_face_list(&prr, prr.glued_faces));
    EXPECT_EQ(count_edges(s.body), edges);
    EXPECT_EQ(faces_of(s.body).size(), 5u);
    EXPECT_FALSE(prr.changed);
}

// A sliver of one loop of two halfedges on the collapsed-loop list is
// unslit into one edge between the pyramid's faces; the edge, between two
// planes that differ, is not merged.
TEST_F(LopPrrPhases, CollapsedSliverIsUnslitIntoOneEdge)
{
    solid s;
    FACE_s *sliver = nullptr, *f1 = nullptr, *f2 = nullptr;
    // A fatal assertion inside the helper only leaves the helper; this wrapper stops the test as
    // well, before null pointers are used.
    ASSERT_NO_FATAL_FAILURE(pyramid_with_sliver(&s, &sliver, &f1, &f2));
    // Edges that came without a curve get the line from corner 0 at (-1, -1, 0) along (1, 1, 1),
    // divided by the square root of 3 to make it a unit direction.
    for (EDGE_s* x = s.body->edge; x != nullptr; x = x->next)
        if (x->curve == nullptr) MOD_attach_geometry(n(x), n(GDS_create_line({-1, -1, 0}, (1.0 / std::sqrt(3.0)) * vector{1, 1, 1}, DS_permanent)), 0);
    LOP_face_loop_data* d = face_data(sliver, 1);
    d->has_collapsed = 1;
    // The loop is valid and simple positive; the slit mark, together with has_collapsed on the
    // face, is what describes it as collapsed.
    loop_data(sliver->loop, QTP_loop_simple_positive, true)->slit = 1;
    add_tag(prr.collapsed_loop_faces, sliver);
    const int edges = count_edges(s.body);
    // The tag is read while the sliver still exists. Afterwards the pointer must not be followed,
    // and a tag that leads to no node shows that the face is gone.
    const int sliver_tag = DS_tag_of_node(sliver);
    EXPECT_TRUE(LOP__prr_clash_faces(&prr, true));
    EXPECT_EQ(DS_node_of_tag(sliver_tag), nullptr);
    EXPECT_EQ(count_edges(s.body), edges - 1);
    EDGE_s* left = edge_between(s.body, s.vertices[0], s.vertices[4]);
    ASSERT_NE(left, nullptr);
    FACE_s* x = left->halfedge->loop->face;
    FACE_s* y = left->halfedge->other->loop->face;
    // Either halfedge may come first on the remaining edge, so both orders of the two faces are
    // accepted.
    EXPECT_TRUE((x == f1 && y == f2) || (x == f2 && y == f1));
    EXPECT_EQ(s.body->body_type, EUL_solid_body);
    EXPECT_TRUE(TOP_check_body(s.body).empty()) << TOP_describe(TOP_check_body(s.body));
}

// The base cut by an edge from corner 0 to corner 2 into two faces on one
// plane: the edge is redundant. Faces of different face types keep it;
// otherwise it merges and the surviving face takes the other's family.
TEST_F(LopPrrPhases, MergingAnEdgeRespectsFaceTypesAndHandsOverTheFamily)
{
    // Each round cuts a pyramid of its own, because the round without types removes the edge.
    for (const bool typed : {true, false}) {
        SCOPED_TRACE(typed ? "different face types" : "no face types");
        solid s = pyramid(2, 2);
        use_body(s);
        FACE_s* base = face_with(s, {0, 1, 2, 3});
        HALFEDGE_s *at0 = nullptr, *at2 = nullptr;
        for (HALFEDGE_s* h : EUL__fins_of_loop(base->loop)) {
            if (h->vertex == s.vertices[0]) at0 = h;
            if (h->vertex == s.vertices[2]) at2 = h;
        }
        ASSERT_NE(at0, nullptr);
        ASSERT_NE(at2, nullptr);
        HALFEDGE_s* cut = EUL_make_edge_face(at0, at2);
        // The new face may be on either side of the cut, so it is found as the side that is not
        // the base.
        FACE_s* half = cut->loop->face == base ? cut->other->loop->face : cut->loop->face;
        // The new face is given the base's own surface node. With one surface on both sides, the
        // edge no longer separates anything.
        ASSERT_EQ(MOD_attach_geometry(n(half), base->surface, 0), 1);
        // A halfedge's vertex is its end and the other halfedge's vertex is its start, so the line
        // runs from a to b along the edge, with d scaled to unit length.
        const vector a = cut->other->vertex->point->pvec, b = cut->vertex->point->pvec;
        const vector d = b - a;
        ASSERT_EQ(MOD_attach_geometry(n(cut->edge), n(GDS_create_line(a, (1.0 / std::sqrt(dot(d, d))) * d, DS_permanent)), 0), 1);
        if (typed) {
            // The types are allocated, not local, because the faces refer to them after this block
            // has ended.
            int* t1 = static_cast<int*>(DS_alloc(sizeof(int), 2, nullptr));
            int* t2 = static_cast<int*>(DS_alloc(sizeof(int), 2, nullptr));
            *t1 = 1, *t2 = 2;
            DS_attach_ephemeral(base, t1, LOP_eph_face_type);
            DS_attach_ephemeral(half, t2, LOP_eph_face_type);
        }
        // Each face's family names a face of its own.
        const int from_base = DS_tag_of_node(s.vertices[0]), from_half = DS_tag_of_node(s.vertices[2]);
        LOP__add_to_split_face_list(from_base, nullptr, base);
        LOP__add_to_split_face_list(from_half, nullptr, half);
        const int edges = count_edges(s.body);
        const int edge_tag = DS_tag_of_node(cut->edge);
        const int base_tag = DS_tag_of_node(base);
        const int answer = merge_edge_families(cut->edge);
        if (typed) {
            // The answer 2 means the edge was kept because the types differ, while 1 means it was
            // merged. The checks after this block apply to a merge alone, hence the continue.
            EXPECT_EQ(answer, 2);
            EXPECT_EQ(count_edges(s.body), edges);
            continue;
        }
        ASSERT_EQ(answer, 1);
        EXPECT_EQ(DS_node_of_tag(edge_tag), nullptr);
        EXPECT_EQ(count_edges(s.body), edges - 1);
        // The merge may remove either face. The base's saved tag tells which one is left without
        // following a pointer that may be dead.
        FACE_s* survivor = DS_node_of_tag(base_tag) != nullptr ? base : half;
        LOP_split_face* r = nullptr;
        ASSERT_EQ(LOP__find_split_face(&r, n(survivor)), 1);
        ASSERT_NE(r->family, nullptr);
        std::vector<int> family(static_cast<std::size_t>(LIS_length(r->family)));
        LIS_read_entries(family.data(), r->family, 1, static_cast<int>(family.size()));
        // The survivor must hold its own entry as well as the one handed over, whichever face was
        // removed.
        for (int t : {from_base, from_half})
            EXPECT_NE(std::find(family.begin(), family.end(), t), family.end()) << "family entry " << t;
    }
}

TEST_F(LopPrrPhases, AnUnwindGivesTheBodyBackItsType)
{
    solid s = pyramid(2, 2);
    use_body(s);
    LIST_s* list = LIS_create(LIS_tag_type, LIS_temporary);
    // LOP__prr_init_loop_data is not called in this test, so the face has no data and phase 3
    // unwinds part of the way through.
    add_tag(list, s.faces[0]);  // without face-loop data
    EXPECT_NE(unwound_code([&] { LOP__prr_phase_3(&prr, list, true); }), -1) << "No face loop data";
    EXPECT_EQ(s.body->body_type, EUL_solid_body);
}

TEST_F(LopPrrPhases, TheTwistPhaseOfASoundBodyChangesNothing)
{
    solid s = pyramid(2, 2);
    use_body(s);
    for (FACE_s* f : s.faces) {
        LIS_append_pointer(prr.faces, f);
        add_tag(prr.face_tags, f);
    }
    // Both phases below run on this one judgement. The body type is checked after each, so a phase
    // that fails to restore it is told apart from the other.
    LOP__prr_init_loop_data(&prr);
    EXPECT_TRUE(LOP__prr_repair_twists(&prr));
    EXPECT_FALSE(prr.changed);
    EXPECT_EQ(faces_of(s.body).size(), 5u);
    EXPECT_EQ(s.body->body_type, EUL_solid_body);
    EXPECT_TRUE(LOP__prr_clash_faces(&prr, false));
    EXPECT_EQ(faces_of(s.body).size(), 5u);
    EXPECT_EQ(s.body->body_type, EUL_solid_body);
}

}  // namespace
