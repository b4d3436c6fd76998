// Twists in faces after replacement: a bow-tie boundary split at its
// crossing, faces left alone, shared vertices whose tolerance is raised
// within the operation tolerance, a loop collapsed onto itself, and a face
// reduced to one closed edge.
#include <cmath>
#include <numbers>

#include "kernel/base/err.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qtp.h"
#include "kernel/maths/gds.h"
#include "tests/kernel/local_ops/lop_prr_fixture.h"

namespace {

class LopPrrTwist : public LopPrrFixture {
protected:
    LOP_twist_vertex* twist_vertices = nullptr;

    void SetUp() override
    {
        LopFixture::SetUp();
        start_repair(prr_glued_faces | prr_invalid_loop_faces | prr_collapsed_loop_faces | prr_merge_vertices);
    }

    // Two faces on one loop through the points in order, each edge a line;
    // the first face carries the plane z = 0 (normal +z), the second none.
    struct polygon_pair {
        BODY_s* body = nullptr;
        FACE_s* surfaced = nullptr;
        FACE_s* rubber = nullptr;
        std::vector<VERTEX_s*> vertices;
    };

    polygon_pair polygon(const std::vector<vector>& corners, int body_type)
    {
        polygon_pair out;
        out.body = EUL_make_empty_body(partition);
        REGION_s* inside = EUL_make_face_region(out.body->region);
        EUL_set_region_type(inside, true);
        EUL_set_body_type(out.body, EUL_solid_body);
        FACE_s* face = nullptr;
        for (SHELL_s* sh = inside->shell; sh != nullptr && face == nullptr; sh = sh->next) face = sh->face;
        LOOP_s* loop = EUL_make_vertex_loop(face);
        HALFEDGE_s* h0 = loop->halfedge;
        HALFEDGE_s* tip = h0;
        out.vertices.push_back(h0->vertex);
        for (std::size_t k = 1; k < corners.size(); ++k) {
            VERTEX_s* w = EUL_make_edge_vertex(tip);
            out.vertices.push_back(w);
            tip = w->halfedge;
        }
        HALFEDGE_s* p = EUL_make_edge_face(tip, h0);
        for (std::size_t k = 0; k < corners.size(); ++k)
            EXPECT_EQ(MOD_attach_geometry(n(out.vertices[k]), n(EUL_create_point(corners[k], DS_permanent)), 0), 1);
        for (EDGE_s* e = out.body->edge; e != nullptr; e = e->next) {
            const vector a = e->halfedge->other->vertex->point->pvec, b = e->halfedge->vertex->point->pvec;
            const vector d = b - a;
            EXPECT_EQ(MOD_attach_geometry(n(e), n(GDS_create_line(a, (1.0 / std::sqrt(dot(d, d))) * d, DS_permanent)), 0), 1);
        }
        out.surfaced = p->loop->face;
        out.rubber = p->other->loop->face;
        // Faces name themselves as originals, so that the error topology
        // takes them.
        LOP_note_original_tag(n(out.surfaced));
        LOP_note_original_tag(n(out.rubber));
        EXPECT_EQ(MOD_attach_geometry(n(out.surfaced), n(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_permanent, {1, 0, 0})), 0), 1);
        prr.body = out.body;
        prr.body_type = body_type;
        return out;
    }

    int err_entries_of(const void* face)
    {
        const int t = DS_tag_of_node(face);
        int k = 0;
        for (int i = 1; i <= LIS_length(rd.err_topol); ++i) {
            int e = 0;
            LIS_read_entries(&e, rd.err_topol, i, 1);
            if (e == t) ++k;
        }
        return k;
    }

    static int count_faces(const BODY_s* body) { return static_cast<int>(faces_of(body).size()); }

    // The first twist vertex found, which must lie at (x, y, 0) with `face`
    // as its face B; *face_a its face A, the face split off. Call under
    // ASSERT_NO_FATAL_FAILURE.
    void first_twist_at(VERTEX_s** vertex, FACE_s** face_a, double x, double y, const FACE_s* face) const
    {
        ASSERT_NE(twist_vertices, nullptr);
        *vertex = reinterpret_cast<VERTEX_s*>(DS_node_of_tag(twist_vertices->vertex));
        ASSERT_NE(*vertex, nullptr);
        EXPECT_NEAR((*vertex)->point->pvec.x, x, 1e-9);
        EXPECT_NEAR((*vertex)->point->pvec.y, y, 1e-9);
        *face_a = twist_vertices->face_a;
        ASSERT_NE(*face_a, nullptr);
        EXPECT_EQ(twist_vertices->face_b, face);
    }
};

const std::vector<vector> bow_tie = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};

TEST_F(LopPrrTwist, BowTieRubberFaceIsSplitAtItsCrossing)
{
    polygon_pair s = polygon(bow_tie, EUL_sheet_body);
    FACE_s* face = s.rubber;
    ASSERT_EQ(LOP__repair_face_consistency(&prr, &twist_vertices, face), 1);
    EXPECT_TRUE(prr.changed);
    EXPECT_EQ(err_entries_of(face), 1) << "the twisted face is entered once";
    EXPECT_EQ(rd.state, 17);
    VERTEX_s* vertex = nullptr;
    FACE_s* new_face = nullptr;
    ASSERT_NO_FATAL_FAILURE(first_twist_at(&vertex, &new_face, 0.5, 0.5, face));
    EXPECT_EQ(twist_vertices->next, nullptr);
    EXPECT_EQ(DS_find_ephemeral(vertex, LOP_eph_twist_vertex), twist_vertices);
    LOP_split_face *on_old = nullptr, *on_new = nullptr;
    ASSERT_NO_FATAL_FAILURE(split_records(&on_old, &on_new, face, new_face));
    for (const LOP_split_face* r : {on_old, on_new}) {
        EXPECT_EQ(r->new_face, DS_tag_of_node(new_face));
        EXPECT_EQ(r->old_face, DS_tag_of_node(face));
        EXPECT_EQ(r->kind, 1);
        EXPECT_EQ(r->split_vertex, DS_tag_of_node(vertex));
    }
    // Each of the two faces is a triangle through the twist vertex.
    for (FACE_s* f : {face, new_face}) {
        const std::vector<VERTEX_s*> vs = loop_vertices(f);
        EXPECT_EQ(vs.size(), 3u);
        EXPECT_NE(std::find(vs.begin(), vs.end(), vertex), vs.end());
    }
    EXPECT_EQ(count_faces(s.body), 3);
}

TEST_F(LopPrrTwist, TwistedSurfacedFaceInASheetIsTooDangerous)
{
    polygon_pair s = polygon(bow_tie, EUL_sheet_body);
    EXPECT_EQ(LOP__repair_face_consistency(&prr, &twist_vertices, s.surfaced), 0);
    ERR_record last;
    ERR_last_error(&last);
    EXPECT_EQ(last.error_class, ERR_verification);
    EXPECT_STREQ(last.routine, "LOP__repair_face_consistency");
    EXPECT_EQ(err_entries_of(s.surfaced), 1);
    EXPECT_EQ(count_faces(s.body), 2);
    EXPECT_EQ(twist_vertices, nullptr);
}

TEST_F(LopPrrTwist, FacesWithoutTwistsAreLeftAlone)
{
    solid py = pyramid(2, 2);
    prr.body = py.body;
    prr.body_type = EUL_solid_body;
    for (FACE_s* f : py.faces) EXPECT_EQ(LOP__repair_face_consistency(&prr, &twist_vertices, f), 1);
    EXPECT_FALSE(prr.changed);
    EXPECT_EQ(LIS_length(rd.err_topol), 0);
    EXPECT_EQ(twist_vertices, nullptr);
    EXPECT_TRUE(TOP_check_body(py.body).empty());
}

// A triangle A, V, B whose edge lines at V cross at X = (0, 0, 0) inside
// both edges, V lying `offset` from X: the edge A-V runs along y = 0 past X
// to V's foot, the edge V-B from V's foot through X towards B.
TEST_F(LopPrrTwist, SharedVertexJustOffItsEdgesHasItsToleranceRaised)
{
    struct row {
        const char* name;
        double offset;
        int kind;
        bool raised;
    };
    const std::vector<row> rows = {
        {"5e-8 off within the operation tolerance", 5e-8, 0, true},
        {"1.5e-7 off is beyond the operation tolerance", 1.5e-7, 0, false},
        {"1.5e-7 off is within twice it for kind 2", 1.5e-7, 2, true},
    };
    for (const row& r : rows) {
        const vector v_at = r.offset * vector{0.6, -0.8, 0};
        polygon_pair s = polygon({{-1, 0, 0}, v_at, {1, 1, 0}}, EUL_sheet_body);
        // The lines of the two edges at V, through X.
        for (EDGE_s* e = s.body->edge; e != nullptr; e = e->next) {
            const VERTEX_s* a = e->halfedge->other->vertex;
            const VERTEX_s* b = e->halfedge->vertex;
            vector along{};
            if (a == s.vertices[0] || b == s.vertices[0]) {
                if (a == s.vertices[2] || b == s.vertices[2]) continue;
                along = {1, 0, 0};
            } else {
                along = (1.0 / std::sqrt(2.0)) * vector{1, 1, 0};
            }
            if (b->point->pvec.x < a->point->pvec.x) along = -along;
            ASSERT_EQ(MOD_unattach_geometry(n(e), false), 1);
            ASSERT_EQ(MOD_attach_geometry(n(e), n(GDS_create_line({0, 0, 0}, along, DS_permanent)), 0), 1);
        }
        rd.err_topol = nullptr;
        rd.state = 0;
        rd.kind = r.kind;
        rd.tolerance = 1e-7;
        twist_vertices = nullptr;
        VERTEX_s* v = s.vertices[1];
        // A twist on the surfaced face of a sheet fails at once instead of
        // being processed.
        const int result = LOP__repair_face_consistency(&prr, &twist_vertices, s.surfaced);
        if (r.raised) {
            EXPECT_EQ(result, 1) << r.name;
            ASSERT_NE(v->tolerance, NULL_DOUBLE) << r.name;
            EXPECT_NEAR(v->tolerance, r.offset, 1e-12) << r.name;
            EXPECT_EQ(LIS_length(rd.err_topol), 0) << r.name;
        } else {
            EXPECT_EQ(result, 0) << r.name;
            EXPECT_EQ(v->tolerance, NULL_DOUBLE) << r.name;
            EXPECT_EQ(err_entries_of(s.surfaced), 1) << r.name;
        }
    }
}

TEST_F(LopPrrTwist, LoopOfTwoCoincidentHalfedgesIsMarkedCollapsed)
{
    polygon_pair s = polygon({{0, 0, 0}, {1, 0, 0}}, EUL_solid_body);
    LIST_s* faces = LIS_create(LIS_pointer_type, LIS_temporary);
    LIS_append_pointer(faces, s.surfaced);
    prr.faces = faces;
    LOP__prr_init_loop_data(&prr);
    const int edges_before = [&] {
        int k = 0;
        for (EDGE_s* e = s.body->edge; e != nullptr; e = e->next) ++k;
        return k;
    }();
    ASSERT_EQ(LOP__repair_face_consistency(&prr, &twist_vertices, s.surfaced), 1);
    int edges_after = 0;
    for (EDGE_s* e = s.body->edge; e != nullptr; e = e->next) ++edges_after;
    EXPECT_EQ(edges_after, edges_before);
    EXPECT_EQ(count_faces(s.body), 2);
    ASSERT_EQ(LIS_length(prr.collapsed_loop_faces), 1);
    int tag = 0;
    LIS_read_entries(&tag, prr.collapsed_loop_faces, 1, 1);
    EXPECT_EQ(tag, DS_tag_of_node(s.surfaced));
    EXPECT_TRUE(LOP_find_face_loop_data(s.surfaced)->has_collapsed);
    EXPECT_TRUE(loop_is_slit(s.surfaced->loop));
    EXPECT_EQ(err_entries_of(s.surfaced), 1);
}

// A square with a spike D, E, D' (D and D' two vertices at one place): the
// two halfedges of the spike run along each other, so the spike is cut off
// at D, which becomes a twist vertex, and the face it makes has collapsed
// onto itself.
TEST_F(LopPrrTwist, SpikeOfCoincidentHalfedgesIsCutOffAtItsRoot)
{
    polygon_pair s = polygon({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {1, 2, 0}, {1, 1, 0}, {1, 2, 0}}, EUL_solid_body);
    FACE_s* face = s.surfaced;
    ASSERT_EQ(LOP__repair_face_consistency(&prr, &twist_vertices, face), 1);
    EXPECT_TRUE(prr.changed);
    VERTEX_s* vertex = nullptr;
    FACE_s* spike = nullptr;
    ASSERT_NO_FATAL_FAILURE(first_twist_at(&vertex, &spike, 1, 2, face));
    EXPECT_EQ(loop_vertices(face).size(), 4u);
    EXPECT_EQ(loop_vertices(spike).size(), 2u);
    ASSERT_EQ(LIS_length(prr.collapsed_loop_faces), 1);
    int tag = 0;
    LIS_read_entries(&tag, prr.collapsed_loop_faces, 1, 1);
    EXPECT_EQ(tag, DS_tag_of_node(spike));
}

// The square 0..2 with a triangular hole (1, 1), (3, 1.5), (1.5, -1) that
// crosses its boundary at (2, 1.25) and (1.25, 0): the first crossing joins
// the two loops, the second then splits the face, whose new face is face A
// of both twist vertices.
TEST_F(LopPrrTwist, HoleCrossingTheOuterLoopIsJoinedThenSplitOff)
{
    polygon_pair s = polygon({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}, EUL_solid_body);
    FACE_s* face = s.surfaced;
    LOOP_s* hole = EUL_make_vertex_loop(face);
    HALFEDGE_s* h0 = hole->halfedge;
    std::vector<VERTEX_s*> vs{h0->vertex};
    HALFEDGE_s* tip = h0;
    for (int k = 0; k < 2; ++k) {
        VERTEX_s* w = EUL_make_edge_vertex(tip);
        vs.push_back(w);
        tip = w->halfedge;
    }
    HALFEDGE_s* closing = EUL_make_edge_face(tip, h0);
    // The hole's loop is the one left in the square's face.
    ASSERT_TRUE(closing->loop->face == face || closing->other->loop->face == face);
    const std::vector<vector> at = {{1, 1, 0}, {3, 1.5, 0}, {1.5, -1, 0}};
    for (int k = 0; k < 3; ++k)
        ASSERT_EQ(MOD_attach_geometry(n(vs[k]), n(EUL_create_point(at[k], DS_permanent)), 0), 1);
    for (EDGE_s* e = s.body->edge; e != nullptr; e = e->next) {
        if (e->curve != nullptr) continue;
        const vector a = e->halfedge->other->vertex->point->pvec, b = e->halfedge->vertex->point->pvec;
        const vector d = b - a;
        ASSERT_EQ(MOD_attach_geometry(n(e), n(GDS_create_line(a, (1.0 / std::sqrt(dot(d, d))) * d, DS_permanent)), 0), 1);
    }
    ASSERT_EQ(QTP__face_loops(face).size(), 2u);
    const int faces_before = count_faces(s.body);
    ASSERT_EQ(LOP__repair_face_consistency(&prr, &twist_vertices, face), 1);
    std::vector<vector> points;
    FACE_s* split_off = nullptr;
    for (LOP_twist_vertex* tv = twist_vertices; tv != nullptr; tv = tv->next) {
        auto* v = reinterpret_cast<VERTEX_s*>(DS_node_of_tag(tv->vertex));
        ASSERT_NE(v, nullptr);
        points.push_back(v->point->pvec);
        EXPECT_EQ(tv->face_b, face);
        ASSERT_NE(tv->face_a, nullptr);
        if (split_off == nullptr) split_off = tv->face_a;
        EXPECT_EQ(tv->face_a, split_off);
    }
    ASSERT_EQ(points.size(), 2u);
    std::sort(points.begin(), points.end(), [](vector p, vector q) { return p.x < q.x; });
    EXPECT_NEAR(points[0].x, 1.25, 1e-9);
    EXPECT_NEAR(points[0].y, 0, 1e-9);
    EXPECT_NEAR(points[1].x, 2, 1e-9);
    EXPECT_NEAR(points[1].y, 1.25, 1e-9);
    EXPECT_EQ(count_faces(s.body), faces_before + 1);
    EXPECT_EQ(QTP__face_loops(face).size(), 1u);
    EXPECT_EQ(QTP__face_loops(split_off).size(), 1u);
}

// A side of the pyramid labelled with two faces split off it, the second
// with a tiny edge at a corner, and a twist vertex already in the repair's
// list that lacks its face A: the repair of the first split-off face ends
// with that record found wanting, which stops the walk over the split
// records, so the second is neither collapsed nor repaired.
TEST_F(LopPrrTwist, ATwistVertexWithoutFaceAStopsTheWalkOverTheSplitFaces)
{
    solid s = pyramid(2, 2);
    prr.body = s.body;
    prr.body_type = EUL_solid_body;
    FACE_s* parent = face_with(s, {0, 1, 4});
    FACE_s* first_split = face_with(s, {1, 2, 4});
    FACE_s* second_split = face_with(s, {2, 3, 4});
    LOP_loop_data sound{};
    sound.valid = 1;
    label_split_face(&sound, parent, first_split, nullptr, 1);
    label_split_face(&sound, parent, second_split, nullptr, 1);
    EDGE_s* e = edge_between(s.body, s.vertices[2], s.vertices[3]);
    ASSERT_NE(e, nullptr);
    const vector a = s.vertices[3]->point->pvec, b = s.vertices[2]->point->pvec;
    const vector d = b - a;
    HALFEDGE_s* piece = nullptr;
    VERTEX_s* near_corner = nullptr;
    LOP__split_edge_at_pvec(&piece, &near_corner, e, true, a + (1e-10 / std::sqrt(dot(d, d))) * d);
    ASSERT_NE(near_corner, nullptr);
    auto* wanting = static_cast<LOP_twist_vertex*>(DS_alloc(sizeof(LOP_twist_vertex), 1, nullptr));
    wanting->vertex = DS_tag_of_node(s.vertices[0]);
    wanting->face_b = parent;
    wanting->faces = LIS_create(LIS_pointer_type, LIS_temporary);
    twist_vertices = wanting;
    const int edges = count_edges(s.body);
    EXPECT_EQ(LOP__repair_face_consistency(&prr, &twist_vertices, parent), 0);
    EXPECT_EQ(count_edges(s.body), edges) << "the tiny edge of the second split-off face is not collapsed";
    EXPECT_TRUE(DS_validate(n(near_corner), VERTEX_nt));
}

// A loop that runs twice along (0, 0) .. (1, 0) the same way: round the
// square above, then round the square below (corners at one place are
// distinct vertices). The square above is split off at (0, 0) and the two
// coincident edges, which run the same way, are glued into one; the twist
// vertices at both ends of the glued edge have the split-off face as their
// face A.
TEST_F(LopPrrTwist, LoopRunningTwiceAlongOneStretchIsSplitAndGlued)
{
    polygon_pair s = polygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {1, -1, 0}, {0, -1, 0}},
                             EUL_solid_body);
    FACE_s* face = s.rubber;
    ASSERT_EQ(LOP__repair_face_consistency(&prr, &twist_vertices, face), 1);
    EXPECT_TRUE(prr.changed);
    EXPECT_EQ(count_faces(s.body), 3);
    bool at_origin = false, at_one = false;
    for (const LOP_twist_vertex* tv = twist_vertices; tv != nullptr; tv = tv->next) {
        EXPECT_NE(tv->face_a, nullptr);
        EXPECT_NE(tv->face_a, face);
        EXPECT_EQ(tv->face_b, face);
        const auto* v = reinterpret_cast<const VERTEX_s*>(DS_node_of_tag(tv->vertex));
        ASSERT_NE(v, nullptr);
        at_origin = at_origin || (std::fabs(v->point->pvec.x) < 1e-9 && std::fabs(v->point->pvec.y) < 1e-9);
        at_one = at_one || (std::fabs(v->point->pvec.x - 1) < 1e-9 && std::fabs(v->point->pvec.y) < 1e-9);
    }
    EXPECT_TRUE(at_origin && at_one) << "twist vertices at both ends of the glued edge";
    // The two edges along (0, 0) .. (1, 0) are one now.
    int along = 0;
    for (EDGE_s* e = s.body->edge; e != nullptr; e = e->next) {
        const vector a = e->halfedge->vertex->point->pvec, b = e->halfedge->other->vertex->point->pvec;
        if (std::fabs(a.y) < 1e-9 && std::fabs(b.y) < 1e-9 && std::fabs(a.x - b.x) > 0.5) ++along;
    }
    EXPECT_EQ(along, 1);
}

TEST_F(LopPrrTwist, FaceReducedToOneClosedEdgeIsDeleted)
{
    solid py = pyramid(2, 2);
    prr.body = py.body;
    FACE_s* base = face_with(py, {0, 1, 2, 3});
    HALFEDGE_s* fin = EUL_make_ring_face(base);
    EDGE_s* ring = fin->edge;
    FACE_s* inner = fin->loop->face == base ? fin->other->loop->face : fin->loop->face;
    ASSERT_EQ(MOD_attach_geometry(n(ring), n(GDS_create_circle({0, 0, 0}, {0, 0, 1}, 0.5, DS_permanent, {1, 0, 0})), 0), 1);
    VERTEX_s* v = EUL_g_make_vertex_on_ring(ring);
    ASSERT_EQ(MOD_attach_geometry(n(v), n(EUL_create_point({0.5, 0, 0}, DS_permanent)), 0), 1);
    const int before = count_faces(py.body);
    bool killed = false;
    EXPECT_EQ(LOP__collapse_short_edges(&killed, inner, &prr), 1);
    EXPECT_TRUE(killed);
    EXPECT_TRUE(prr.changed);
    EXPECT_EQ(count_faces(py.body), before - 1);

    // A face of ordinary edges keeps them all.
    bool base_killed = true;
    prr.changed = 0;
    EXPECT_EQ(LOP__collapse_short_edges(&base_killed, face_with(py, {0, 1, 4}), &prr), 1);
    EXPECT_FALSE(base_killed);
    EXPECT_FALSE(prr.changed);
}

}  // namespace
