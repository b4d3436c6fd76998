// Imprinting and gluing at twist vertices: the count of marked edges at the
// far vertex of an edge.
#include "kernel/data/lis.h"
#include "kernel/geometry/qtp.h"
#include "kernel/maths/gds.h"
#include "kernel/local_ops/eul.h"
#include "tests/kernel/local_ops/lop_prr_fixture.h"

namespace {

class LopPrrImprint : public LopPrrFixture {
protected:
    static void mark(EDGE_s* e) { DS_attach_ephemeral(e, DS_alloc(8, 2, nullptr), EUL_eph_tmp_marker); }
};

// On the 2 x 2 pyramid the apex (4) has four edges and each base corner
// three; the edge 0-4 is asked about from either end.
TEST_F(LopPrrImprint, FarVertexNeedsMoreThanTwoMarkedEdges)
{
    struct row {
        const char* name;
        int asked_from;                 // the given vertex of edge 0-4
        std::vector<std::pair<int, int>> marked;
        bool expected;
    };
    const std::vector<row> rows = {
        {"no marks at the apex", 0, {}, false},
        {"two marked edges at the apex are not enough", 0, {{1, 4}, {2, 4}}, false},
        {"three marked edges at the apex", 0, {{1, 4}, {2, 4}, {3, 4}}, true},
        {"the asked edge itself counts", 0, {{0, 4}, {1, 4}, {2, 4}}, true},
        {"marks at the given vertex do not count", 4, {{1, 4}, {2, 4}, {3, 4}}, false},
        {"from the apex the far vertex is corner 0", 4, {{0, 1}, {0, 3}, {0, 4}}, true},
    };
    for (const row& r : rows) {
        DS_temp_scope frame;
        solid s = pyramid(2, 2);
        for (auto [a, b] : r.marked) mark(edge_between(s.body, s.vertices[a], s.vertices[b]));
        EDGE_s* asked = edge_between(s.body, s.vertices[0], s.vertices[4]);
        ASSERT_NE(asked, nullptr);
        EXPECT_EQ(LOP__far_vx_marked_eds(asked, s.vertices[r.asked_from]), r.expected) << r.name;
        for (EDGE_s* e = s.body->edge; e != nullptr; e = e->next) DS_free_any_ephemeral(e, EUL_eph_tmp_marker);
    }
}

// The labels left on a split: records naming each other, the family of the
// new face, and loop data on both faces.
TEST_F(LopPrrImprint, SplitFaceWithoutLoopDataGivesBothFacesFreshLoopData)
{
    solid s = pyramid(2, 2);
    FACE_s* old_face = s.faces[1];
    FACE_s* new_face = s.faces[2];
    EXPECT_EQ(label_split_face(nullptr, old_face, new_face, n(s.vertices[4]), 1), 1);
    for (FACE_s* f : {old_face, new_face}) {
        const LOP_face_loop_data* d = LOP_find_face_loop_data(f);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->loop_count, 1);
        EXPECT_FALSE(d->invalid_loop);
        const LOP_loop_data* l = LOP_find_loop_data(f->loop);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->loop_type, QTP_loop_simple_positive);
        EXPECT_TRUE(l->valid);
        EXPECT_FALSE(l->slit);
    }
    LOP_split_face *on_old = nullptr, *on_new = nullptr;
    ASSERT_NO_FATAL_FAILURE(split_records(&on_old, &on_new, old_face, new_face));
    for (const LOP_split_face* r : {on_old, on_new}) {
        EXPECT_EQ(r->new_face, DS_tag_of_node(new_face));
        EXPECT_EQ(r->old_face, DS_tag_of_node(old_face));
        EXPECT_EQ(r->root, DS_tag_of_node(old_face));
        EXPECT_EQ(r->kind, 1);
        EXPECT_EQ(r->split_vertex, DS_tag_of_node(s.vertices[4]));
    }
    EXPECT_TRUE(on_old->root_flag);
    EXPECT_FALSE(on_new->root_flag);
    ASSERT_NE(on_new->family, nullptr);
    std::vector<int> family(LIS_length(on_new->family));
    LIS_read_entries(family.data(), on_new->family, 1, static_cast<int>(family.size()));
    EXPECT_EQ(family, (std::vector<int>{DS_tag_of_node(old_face), DS_tag_of_node(new_face), DS_tag_of_node(old_face)}));

    // A second split of the new face keeps the first ancestor as root.
    FACE_s* third = s.faces[3];
    label_split_face(LOP_find_loop_data(new_face->loop), new_face, third, nullptr, 0);
    LOP_split_face* on_third = nullptr;
    ASSERT_EQ(LOP__find_split_face(&on_third, n(third)), 1);
    EXPECT_EQ(on_third->root, DS_tag_of_node(old_face));
    EXPECT_EQ(on_third->split_vertex, 0);
    ASSERT_NE(on_new->next, nullptr) << "the new face's record for its own split follows its first";
    EXPECT_FALSE(on_new->next->root_flag);
    EXPECT_NE(LOP_find_face_loop_data(third), nullptr);
}

TEST_F(LopPrrImprint, SplitOfAFaceWithLoopDataNeedsTheSplitLoopsData)
{
    solid s = pyramid(2, 2);
    FACE_s* old_face = s.faces[1];
    auto* d = static_cast<LOP_face_loop_data*>(DS_alloc(sizeof(LOP_face_loop_data), 2, nullptr));
    DS_attach_ephemeral(old_face, d, LOP_eph_face_loop_data);
    EXPECT_NE(unwound_code([&] { label_split_face(nullptr, old_face, s.faces[2], nullptr, 0); }), -1)
        << "No face loop data here";
}

// Gluing sense: edges between the same two vertices glue with the same
// sense when they run the same way, crossed with the opposite; ring edges
// by the tangents of their curves.
TEST_F(LopPrrImprint, GlueSenseFollowsTheEndVerticesElseTheTangents)
{
    solid s = pyramid(2, 2);
    EDGE_s* e01 = edge_between(s.body, s.vertices[0], s.vertices[1]);
    EDGE_s* e14 = edge_between(s.body, s.vertices[1], s.vertices[4]);
    ASSERT_NE(e01, nullptr);
    ASSERT_NE(e14, nullptr);
    bool decided = false;
    EXPECT_TRUE(LOP_glue_same_sense(&decided, e01, e01));
    EXPECT_TRUE(decided);
    // The two edges share corner 1: same sense when it is the same end of
    // both, opposite when it is crossed.
    const bool one_ends_e01 = e01->halfedge->vertex == s.vertices[1];
    const bool one_ends_e14 = e14->halfedge->vertex == s.vertices[1];
    EXPECT_EQ(LOP_glue_same_sense(&decided, e01, e14), one_ends_e01 == one_ends_e14);

    FACE_s* base = face_with(s, {0, 1, 2, 3});
    const auto ring_on = [&](vector normal) {
        EDGE_s* ring = EUL_make_ring_face(base)->edge;
        EXPECT_EQ(MOD_attach_geometry(n(ring), n(GDS_create_circle({0, 0, 0}, normal, 0.5, DS_permanent, {1, 0, 0})), 0), 1);
        return ring;
    };
    EDGE_s* up = ring_on({0, 0, 1});
    EDGE_s* also_up = ring_on({0, 0, 1});
    EDGE_s* down = ring_on({0, 0, -1});
    EXPECT_TRUE(LOP_glue_same_sense(&decided, up, also_up));
    EXPECT_TRUE(decided);
    EXPECT_FALSE(LOP_glue_same_sense(&decided, up, down));
    EXPECT_TRUE(decided);
}

TEST_F(LopPrrImprint, CurveWhoseIntervalsDoNotOverlapImprintsNothing)
{
    solid s = pyramid(2, 2);
    FACE_s* base = face_with(s, {0, 1, 2, 3});
    FACE_s* side = face_with(s, {0, 1, 4});
    LOP_prr_record prr{};
    prr.body = s.body;
    prr.glued_faces = LIS_create(LIS_tag_type, LIS_temporary);
    LINE_s* line = GDS_create_line({-0.5, 0.2, 0}, {1, 0, 0}, DS_temporary);
    const struct {
        const char* name;
        double t0, t1;
    } rows[] = {{"a piece inside the base, missing the side", 0, 1}, {"a piece beyond both faces", 5, 6}};
    for (const auto& r : rows) {
        cvec ends[2] = {{n(line), {-0.5 + r.t0, 0.2, 0}, r.t0}, {n(line), {-0.5 + r.t1, 0.2, 0}, r.t1}};
        const bounded_curve piece{&ends[0], &ends[1]};
        const std::size_t before = faces_of(s.body).size();
        EXPECT_TRUE(imprint_and_glue(&prr, nullptr, 0, nullptr, base, side, 1, &piece)) << r.name;
        EXPECT_EQ(faces_of(s.body).size(), before) << r.name;
        EXPECT_EQ(LIS_length(prr.glued_faces), 0) << r.name;
    }
    EXPECT_TRUE(TOP_check_body(s.body).empty());
}

// Without a twist vertex the new face lies on the right when the face's
// boundary borders a face with an invalid loop and no split record, or else
// a face split off earlier.
TEST_F(LopPrrImprint, NewFaceSideWithoutTwistVertexFollowsTheFacesAcross)
{
    solid s = pyramid(2, 2);
    FACE_s* base = face_with(s, {0, 1, 2, 3});
    FACE_s* side = face_with(s, {0, 1, 4});
    EXPECT_FALSE(new_face_is_on_right(nullptr, base, side, nullptr)) << "nothing flagged round the base";

    auto* invalid = static_cast<LOP_face_loop_data*>(DS_alloc(sizeof(LOP_face_loop_data), 2, nullptr));
    invalid->invalid_loop = 1;
    DS_attach_ephemeral(side, invalid, LOP_eph_face_loop_data);
    EXPECT_TRUE(new_face_is_on_right(nullptr, base, nullptr, nullptr)) << "an invalid unsplit face across";
    DS_free_any_ephemeral(side, LOP_eph_face_loop_data);

    auto* record = static_cast<LOP_split_face*>(DS_alloc(sizeof(LOP_split_face), 2, nullptr));
    record->new_face = DS_tag_of_node(side);
    record->old_face = record->root = DS_tag_of_node(base);
    DS_attach_ephemeral(side, record, LOP_eph_split_face);
    EXPECT_TRUE(new_face_is_on_right(nullptr, base, nullptr, nullptr)) << "a face split off earlier across";
}

}  // namespace
