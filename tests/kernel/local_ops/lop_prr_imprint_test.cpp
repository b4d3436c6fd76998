// Imprinting and gluing at twist vertices: the count of marked edges at the
// far vertex of an edge.
#include <cmath>

#include "kernel/data/lis.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/ifa.h"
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

// An interval round a ring edge of the base whose two ends lie 5e-4 apart:
// taken as the ring itself when the ends lie within the sum of their
// tolerances, else the ring is split at both ends.
TEST_F(LopPrrImprint, ARingIntervalWhoseEndsMeetWithinTheirTolerancesLeavesTheRingWhole)
{
    const struct {
        const char* name;
        double lower_tolerance, upper_tolerance;
        bool whole;
    } rows[] = {
        {"the upper end's tolerance reaches the lower end", 1e-8, 1e-3, true},
        {"the lower end's tolerance reaches the upper end", 1e-3, 1e-8, true},
        {"neither reaches", 1e-8, 1e-8, false},
    };
    for (const auto& r : rows) {
        DS_temp_scope frame;
        solid s = pyramid(2, 2);
        FACE_s* base = face_with(s, {0, 1, 2, 3});
        HALFEDGE_s* ring = EUL_make_ring_face(base);
        node* circle = n(GDS_create_circle({0, 0, 0}, {0, 0, 1}, 0.5, DS_permanent, {1, 0, 0}));
        ASSERT_EQ(MOD_attach_geometry(n(ring->edge), circle, 0), 1) << r.name;
        const double angle = 1e-3;
        const cvec at_lower{circle, {0.5, 0, 0}, 0};
        const cvec at_upper{circle, {0.5 * std::cos(angle), 0.5 * std::sin(angle), 0}, angle};
        IFA_i* interval = IFA_new_interval();
        interval->type = IFA_on_edge;
        interval->face = base;
        interval->curve = circle;
        interval->lower = IFA_new_ecvec(ring, nullptr, &at_lower, &at_lower, 0, 0);
        interval->upper = IFA_new_ecvec(ring, nullptr, &at_upper, &at_upper, 0, 0);
        interval->lower->tolerance = r.lower_tolerance;
        interval->upper->tolerance = r.upper_tolerance;
        LIST_s* edges = LIS_create(LIS_pointer_type, LIS_temporary);
        bool imprinted = false;
        EDGE_s* edge = ring->edge;
        EXPECT_TRUE(imprint_interval(&imprinted, edges, interval, base, nullptr, false)) << r.name;
        ASSERT_EQ(LIS_length(edges), 1) << r.name;
        EXPECT_EQ(LIS_pointer_at(edges, 1), n(edge)) << r.name;
        EXPECT_EQ(edge->halfedge->vertex == nullptr, r.whole) << r.name;
    }
}

// An edge laid onto a coincident face: a spur from base corner 0 into the
// side face (0, 1, 4) whose tip lies in the base's plane, so that the spur
// runs across the base from the corner. It is imprinted on the base from the
// halfedge that starts at the corner and glued to the edge made there,
// whichever way the spur's edge and its curves run: a spur ending inside the
// base is glued whole; one leaving the base across its far edge is split
// where it leaves, the base is cut in two and the piece at the corner is the
// one glued.
TEST_F(LopPrrImprint, AnEdgeLaidOntoAFaceFromEitherHalfedgeIsGluedWhole)
{
    const struct {
        const char* name;
        bool tolerant;           // fin curves along each halfedge, no edge curve
        bool from_corner_first;  // the edge's first halfedge starts at the corner
        bool leaves_base;        // the tip lies beyond the base's edge 1-2
    } rows[] = {
        {"exact edge running from the corner", false, true, false},
        {"exact edge running to the corner", false, false, false},
        {"tolerant edge running from the corner", true, true, false},
        {"tolerant edge running to the corner", true, false, false},
        {"exact edge from the corner leaving the base", false, true, true},
        {"exact edge to the corner leaving the base", false, false, true},
        {"tolerant edge from the corner leaving the base", true, true, true},
        {"tolerant edge to the corner leaving the base", true, false, true},
    };
    for (const auto& r : rows) {
        DS_temp_scope frame;
        solid s = pyramid(2, 2);
        FACE_s* base = face_with(s, {0, 1, 2, 3});
        FACE_s* side = face_with(s, {0, 1, 4});
        VERTEX_s* corner = s.vertices[0];
        HALFEDGE_s* into_corner = nullptr;
        for (HALFEDGE_s* h : EUL__fins_of_loop(side->loop))
            if (h->vertex == corner) into_corner = h;
        ASSERT_NE(into_corner, nullptr) << r.name;
        VERTEX_s* tip = EUL_make_edge_vertex(into_corner);
        EDGE_s* spur = tip->halfedge->edge;
        const bool starts_at_corner = spur->halfedge->other->vertex == corner;
        if (starts_at_corner != r.from_corner_first) EUL_reverse_edge(spur);
        ASSERT_EQ(spur->halfedge->other->vertex == corner, r.from_corner_first) << r.name;

        const vector from = corner->point->pvec;
        const vector to = from + (r.leaves_base ? vector{3, 1, 0} : vector{0.25, 0.4, 0});
        EXPECT_EQ(MOD_attach_geometry(n(tip), n(EUL_create_point(to, DS_permanent)), 0), 1);
        const auto line_along = [&](const HALFEDGE_s* h) {
            const vector a = h->vertex == tip ? from : to, b = h->vertex == tip ? to : from;
            const vector d = b - a;
            return std::pair{GDS_create_line(a, (1.0 / std::sqrt(dot(d, d))) * d, DS_permanent), std::pair{a, b}};
        };
        if (r.tolerant) {
            spur->tolerance = 1e-5;
            for (HALFEDGE_s* h : {spur->halfedge, spur->halfedge->other}) {
                auto [line, ends] = line_along(h);
                EXPECT_EQ(MOD_attach_geometry(n(h), n(trimmed_on(n(line), ends.first, ends.second)), 1), 1);
            }
        } else {
            EXPECT_EQ(MOD_attach_geometry(n(spur), n(line_along(spur->halfedge).first), 0), 1);
        }

        auto* loop_data = static_cast<LOP_loop_data*>(DS_alloc(sizeof(LOP_loop_data), 2, nullptr));
        loop_data->loop_type = QTP_loop_simple_positive;
        loop_data->valid = 1;
        DS_attach_ephemeral(base->loop, loop_data, LOP_eph_loop_data);
        auto* record = static_cast<LOP_twist_vertex*>(DS_alloc(sizeof(LOP_twist_vertex), 2, nullptr));
        record->vertex = DS_tag_of_node(corner);
        record->faces = LIS_create(LIS_pointer_type, LIS_temporary);
        for (FACE_s* f : {base, side}) LIS_append_pointer(record->faces, f);
        LOP_prr_record prr_here{};
        prr_here.body = s.body;
        prr_here.glued_faces = LIS_create(LIS_tag_type, LIS_temporary);

        HALFEDGE_s* from_corner = spur->halfedge->other->vertex == corner ? spur->halfedge : spur->halfedge->other;
        const int edges_before = count_edges(s.body);
        const std::size_t faces_before = faces_of(s.body).size();
        bool laid = false;
        EXPECT_EQ(unwound_code([&] { laid = imprint_edge_and_glue(&prr_here, from_corner, base, record); }), -1)
            << r.name;
        EXPECT_TRUE(laid) << r.name;
        EDGE_s* glued = from_corner->edge;
        int in_base = 0;
        for (HALFEDGE_s* h : QTP__edge_ring(glued))
            if (h->loop != nullptr && h->loop->face != side) ++in_base;
        EXPECT_EQ(in_base, 2) << r.name << ": the glued spur borders the base on both sides";
        VERTEX_s* far = glued->halfedge->vertex == corner ? glued->halfedge->other->vertex : glued->halfedge->vertex;
        ASSERT_NE(far, nullptr) << r.name;
        if (r.leaves_base) {
            // Split where it crosses x = 1, the base cut there.
            EXPECT_NEAR(far->point->pvec.x, 1.0, 1e-6) << r.name;
            EXPECT_EQ(faces_of(s.body).size(), faces_before + 1) << r.name;
        } else {
            EXPECT_NEAR(distance(far->point->pvec, to), 0, 1e-6) << r.name << ": the tip, merged with its copy";
            EXPECT_EQ(count_edges(s.body), edges_before) << r.name << ": the spur is not split, its copy glued to it";
            EXPECT_EQ(faces_of(s.body).size(), faces_before) << r.name;
        }
    }
}

}  // namespace
