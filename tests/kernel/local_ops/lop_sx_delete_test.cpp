// Deleting doomed faces: the cube's top closing into a ridge or a point by
// its surviving edges, the refusals that leave the body as it was, an
// annulus between two ring edges going by one unslit, whether the faces
// beside two surviving edges merge, and whether a face's two loops are
// separated by the faces round them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kernel/check/qtp.h"
#include "kernel/geometry/qtp.h"
#include "kernel/local_ops/lop.h"
#include "kernel/model/mod.h"
#include "tests/kernel/local_ops/lop_fixture.h"
#include "tests/kernel/transfer/shapes_fixture.h"

namespace {

// Faces are doomed by hand and deleted, and the tests check how the neighbours close the gap. Doom
// writes the face and edge records that delete_whole_face reads, the replace data supplies the
// tolerance, and the face's entry in the list is cleared. The outcome is judged by counting
// vertices, edges and faces, and for a closed cube by checking the body again with refitted
// geometry. Reports and loop types pass through hooks that outlast a test, so TearDown resets
// them.
constexpr int sx_delete_top = 1;

class SxDelete : public LopFixture {
protected:
    replace_data rd{};

    void SetUp() override
    {
        // The base fixture comes first because the cube must exist, and the tolerance is set after
        // the initialising call, which would otherwise overwrite it.
        LopFixture::SetUp();
        LOP__init_replace_data(&rd);
        rd.tolerance = 1e-6;
        // The message list is static and would still hold the reports of the previous test.
        sx_delete_messages().clear();
        ERR_set_report_filter(&sx_delete_record);
    }

    void TearDown() override
    {
        // Both hooks are taken off before the base fixture is torn down, so nothing done there
        // reaches this test's functions.
        ERR_set_report_filter(nullptr);
        LOP__set_sx_loop_type_seam(nullptr);
        LopFixture::TearDown();
    }

    // The filter is a plain static function without access to the fixture, so what it collects
    // lives in a static list.
    static std::vector<std::string>& sx_delete_messages()
    {
        static std::vector<std::string> list;
        return list;
    }
    static int sx_delete_record(int, int, const char*, const char*, const char*, const char* format, UTL_args)
    {
        sx_delete_messages().push_back(format);
        return 1;
    }
    // The loop-type hooks below capture nothing, so the loop they must recognise is handed to them
    // through this static pointer.
    static LOOP_s*& sx_delete_rubber_loop()
    {
        static LOOP_s* loop = nullptr;
        return loop;
    }
    static bool reported(const std::string& text)
    {
        for (const std::string& m : sx_delete_messages())
            if (m == text) return true;
        return false;
    }

    // The defaulted comparison lets a whole result be checked at once; the fixture's cube counts
    // as 8, 12, 6.
    struct census {
        int vertices = 0, edges = 0, faces = 0;
        bool operator==(const census&) const = default;
    };
    static census count(const BODY_s* b)
    {
        census c;
        for (const VERTEX_s* v = b->vertex; v != nullptr; v = v->next) ++c.vertices;
        for (const EDGE_s* e = b->edge; e != nullptr; e = e->next) ++c.edges;
        c.faces = static_cast<int>(faces_of(b).size());
        return c;
    }

    // The doomed face with records on it and on its edges; the edges of
    // the loop listed by position survive, the others go.
    static void doom(FACE_s* f, const std::vector<int>& surviving)
    {
        // The face record has to be attached before its doomed flag can be set, and the edge
        // records before their kinds are written.
        attach_face_data(f, 0, NULL_DOUBLE);
        LOP_sx_face_data_of(f)->doomed = 1;
        attach_edge_and_vertex_data(f, nullptr, false);
        // Positions count from the loop's first fin, so 0 and 2 are opposite edges of a four-edged
        // face.
        int k = 0;
        for (HALFEDGE_s* h : EUL__fins_of_loop(f->loop)) {
            bool keeps = false;
            for (int s : surviving) keeps = keeps || s == k;
            LOP_sx_edge_data_of(h->edge)->kind = keeps ? LOP_sx_edge_survives : LOP_sx_edge_goes;
            ++k;
        }
    }

    // New lines through the edges' vertices and planes through the faces'
    // loops (keeping each face's side), as the replacement would give them.
    static void refit_geometry(BODY_s* b)
    {
        for (EDGE_s* e = b->edge; e != nullptr; e = e->next) {
            const vector a = e->halfedge->other->vertex->point->pvec, z = e->halfedge->vertex->point->pvec;
            const vector d = z - a;
            // A zero-length edge has no direction, and scaling by the inverse of its length would
            // divide by zero.
            ASSERT_GT(dot(d, d), 0.0);
            // The old curve is released before the new line is attached; the new line starts at
            // the edge's start vertex.
            MOD_release_geometry(n(e), false);
            LINE_s* line = GDS_create_line(a, (1.0 / std::sqrt(dot(d, d))) * d, DS_permanent);
            ASSERT_EQ(MOD_attach_geometry(n(e), n(line), 0), 1);
            if (e->halfedge->vertex->tolerance != NULL_DOUBLE || e->halfedge->other->vertex->tolerance != NULL_DOUBLE)
                LOP__trim_edge(e->halfedge);
        }
        for (FACE_s* f : faces_of(b)) {
            std::vector<vector> ps;
            for (HALFEDGE_s* h : EUL__fins_of_loop(f->loop)) ps.push_back(h->vertex->point->pvec);
            vector normal{0, 0, 0};
            // Summing the cross products of successive corners gives a normal twice the loop's
            // area long. A unit square run anticlockwise in the xy plane gives 0 + 1 + 1 + 0 = 2
            // along z, scaled to length 1 next.
            for (std::size_t k = 0; k < ps.size(); ++k) normal = normal + cross(ps[k], ps[(k + 1) % ps.size()]);
            normal = (1.0 / std::sqrt(dot(normal, normal))) * normal;
            // The old normal is read before the surface is released below; it decides the sign, so
            // the face's sense stays valid.
            const vector old = reinterpret_cast<const PLANE_s*>(f->surface)->normal;
            if (dot(normal, old) < 0) normal = -normal;
            vector x = ps[1] - ps[0];
            // Subtracting the part along the normal makes the axis perpendicular to it, as the
            // plane needs, before it is scaled to unit length.
            x = x - dot(x, normal) * normal;
            x = (1.0 / std::sqrt(dot(x, x))) * x;
            MOD_release_geometry(n(f), false);
            ASSERT_EQ(MOD_attach_geometry(n(f), n(GDS_create_plane(ps[0], normal, DS_permanent, x)), 0), 1);
        }
    }

    // The topology is checked on the body as the deletion left it. The lines and planes no longer
    // pass through the moved vertices, so they are refitted before the geometric check.
    void expect_sound_solid()
    {
        EXPECT_TRUE(TOP_check_body(body).empty()) << TOP_describe(TOP_check_body(body));
        ASSERT_NO_FATAL_FAILURE(refit_geometry(body));
        EXPECT_EQ(QTP__check_body(nullptr, nullptr, body, false), 1);
    }

    // A fresh fixture cube whose top is doomed, the edges of its loop listed
    // by position surviving, handed to check within one temporary frame.
    template <class Check>
    void on_fresh_doomed_top(const std::vector<int>& surviving, Check&& check)
    {
        TearDown();
        SetUp();
        // The frame opens after the rebuild and holds the records and lists of this round, closing
        // before the next TearDown.
        const DS_temp_scope frame;
        FACE_s* top = face(sx_delete_top);
        doom(top, surviving);
        check(top);
    }

    LIST_s* list_of_faces() const
    {
        LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
        for (FACE_s* f : faces_of(body)) LIS_append_pointer(list, f);
        return list;
    }
    // List positions run from 1 to the length, and a cleared entry matches no face.
    static bool list_holds(LIST_s* list, const FACE_s* f)
    {
        for (int i = 1; i <= LIS_length(list); ++i)
            if (LIS_pointer_at(list, i) == reinterpret_cast<const node*>(f)) return true;
        return false;
    }
};

// Keeping two opposite edges merges the top's corners in pairs: 8 - 2 vertices, 12 - 2 collapsed -
// 1 merged edges, 6 - 1 faces. Keeping one edge draws all four corners into one: 8 - 3 vertices
// and 12 - 4 edges. Both results satisfy V - E + F = 2.
TEST_F(SxDelete, TheTopClosesOntoItsSurvivingEdges)
{
    struct {
        const char* name;
        std::vector<int> surviving;
        census after;
    } const cases[] = {
        {"two opposite edges leave one ridge edge", {0, 2}, {6, 9, 5}},
        {"one edge collapses the top to one vertex", {1}, {5, 8, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        on_fresh_doomed_top(c.surviving, [&](FACE_s* top) {
            LIST_s* list = list_of_faces();
            EXPECT_TRUE(delete_whole_face(top, list, &rd));
            EXPECT_FALSE(list_holds(list, top)) << "its entry is cleared";
            // The entry is emptied in place, so the length stays 6 and the positions of the other
            // faces do not shift.
            EXPECT_EQ(LIS_length(list), 6);
            EXPECT_EQ(count(body), c.after);
            expect_sound_solid();
        });
    }
}

TEST_F(SxDelete, AnEdgeCollapsedWhileClosingTheTopKeepsItsMoreTolerantEnd)
{
    // The top closes onto its edges 0 and 2; edge 3 collapses, keeping the
    // end whose tolerance was the larger before both ends were given the
    // operation's tolerance.
    struct {
        const char* name;
        bool halfedge_end_larger;
    } const cases[] = {
        {"the halfedge's end is the more tolerant", true},
        {"the partner's end is the more tolerant", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        on_fresh_doomed_top({0, 2}, [&](FACE_s* top) {
            EDGE_s* collapsed = EUL__fins_of_loop(top->loop)[3]->edge;
            VERTEX_s* own = collapsed->halfedge->vertex;
            VERTEX_s* partner = collapsed->halfedge->other->vertex;
            // 1e-5 exceeds the operation's tolerance of 1e-6, so this end is the more tolerant
            // before the deletion begins.
            MOD_set_vertex_tol(c.halfedge_end_larger ? own : partner, 1e-5);
            // The tags are taken beforehand because one of the two vertices will be gone; looking
            // up a tag afterwards tells which without touching a dead node.
            const int own_tag = DS_tag_of_node(own), partner_tag = DS_tag_of_node(partner);
            LIST_s* list = list_of_faces();
            ASSERT_TRUE(delete_whole_face(top, list, &rd));
            EXPECT_EQ(DS_node_of_tag(own_tag) != nullptr, c.halfedge_end_larger);
            EXPECT_EQ(DS_node_of_tag(partner_tag) != nullptr, !c.halfedge_end_larger);
            EXPECT_EQ(count(body), (census{6, 9, 5}));
        });
        // A failed assertion inside the lambda leaves the lambda alone, so the loop has to be
        // stopped here.
        if (HasFatalFailure()) return;
    }
}

// Three refusals run on one cube: three surviving edges, a rubber loop, and a loop type that is
// not recognised. Edge and face counts must stay the same through all of them.
TEST_F(SxDelete, RefusedDeletionsLeaveTheBodyAsItWas)
{
    const DS_temp_scope frame;
    const census before = count(body);
    FACE_s* top = face(sx_delete_top);
    LIST_s* list = list_of_faces();
    doom(top, {0, 1, 2});
    EXPECT_FALSE(delete_whole_face(top, list, &rd));
    EXPECT_TRUE(reported("Can't delete face - failing"));
    EXPECT_EQ(count(body), before);

    // Loops classified before a rubber loop are not disposed of either:
    // the vertex loops ahead of it stay (the last loop is typed rubber).
    EUL_make_vertex_loop(top);
    EUL_make_vertex_loop(top);
    std::vector<LOOP_s*> loops;
    for (LOOP_s* l = top->loop; l != nullptr; l = l->next) loops.push_back(l);
    ASSERT_EQ(loops.size(), 3u);
    // The order matters: the refusal has to come after the vertex loops have been classified, so
    // that disposing of them too early would show.
    ASSERT_EQ(loops.front()->halfedge->edge, nullptr) << "the vertex loops are met first";
    sx_delete_rubber_loop() = loops.back();
    LOP__set_sx_loop_type_seam([](LOOP_s* l) {
        if (l == sx_delete_rubber_loop()) return int{QTP_loop_rubber};
        return l->halfedge->edge == nullptr ? int{QTP_loop_isolated_vr} : int{QTP_loop_simple_positive};
    });
    // The top is listed again so that the clearing of its entry can be seen in this call.
    LIS_append_pointer(list, top);
    EXPECT_FALSE(delete_whole_face(top, list, &rd));
    EXPECT_TRUE(reported("Rubber loop in face - failing"));
    EXPECT_FALSE(list_holds(list, top)) << "only the face's entry changes";
    int left = 0;
    for (LOOP_s* l = top->loop; l != nullptr; l = l->next) ++left;
    // The outer loop and the two vertex loops must all still be there.
    EXPECT_EQ(left, 3);
    EXPECT_EQ(count(body).edges, before.edges);
    EXPECT_EQ(count(body).faces, before.faces);

    // The last loop is now typed 11, which the deletion reports as spurious and refuses.
    LOP__set_sx_loop_type_seam([](LOOP_s* l) {
        if (l == sx_delete_rubber_loop()) return 11;
        return l->halfedge->edge == nullptr ? int{QTP_loop_isolated_vr} : int{QTP_loop_simple_positive};
    });
    EXPECT_FALSE(delete_whole_face(top, list, &rd));
    EXPECT_TRUE(reported("Spurious return from QTP_loop_type - failing"));
    left = 0;
    for (LOOP_s* l = top->loop; l != nullptr; l = l->next) ++left;
    EXPECT_EQ(left, 3);
    EXPECT_EQ(count(body).edges, before.edges);
}

// The list is empty here; the missing entry is reported, but the top still closes into its ridge
// as with a full list.
TEST_F(SxDelete, AFaceMissingFromTheListIsStillDeleted)
{
    const DS_temp_scope frame;
    FACE_s* top = face(sx_delete_top);
    doom(top, {0, 2});
    LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
    EXPECT_TRUE(delete_whole_face(top, list, &rd));
    EXPECT_TRUE(reported("Face is not in falist"));
    EXPECT_EQ(count(body), (census{6, 9, 5}));
}

// The cylinder's side lies between two ring edges without vertices. Once it goes, one ring edge is
// left between the top and bottom faces, which gives the counts 0, 1, 2.
TEST_F(SxDelete, AnAnnulusBetweenTwoRingsGoesByOneUnslit)
{
    const DS_temp_scope frame;
    const cylinder_nodes cyl = build_cylinder();
    ASSERT_EQ(MOD_attach_to_partition(cyl.body, partition), 1);
    auto* side = reinterpret_cast<FACE_s*>(cyl.side);
    attach_face_data(side, 1, NULL_DOUBLE);
    LOP_sx_face_data_of(side)->doomed = 1;
    // The two neighbours get records as well, but they are not doomed.
    attach_face_data(reinterpret_cast<FACE_s*>(cyl.top), 0, NULL_DOUBLE);
    attach_face_data(reinterpret_cast<FACE_s*>(cyl.bottom), 0, NULL_DOUBLE);
    attach_edge_and_vertex_data(side, nullptr, false);
    LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
    LIS_append_pointer(list, side);
    EXPECT_TRUE(delete_whole_face(side, list, &rd));
    auto* b = reinterpret_cast<BODY_s*>(cyl.body);
    EXPECT_EQ(count(b), (census{0, 1, 2}));
    EXPECT_EQ(LIS_pointer_at(list, 1), nullptr);
    EXPECT_TRUE(TOP_check_body(b).empty()) << TOP_describe(TOP_check_body(b));
}

TEST_F(SxDelete, FacesBesideTwoSurvivingEdgesMergeWhenTheyLieOnOneSurface)
{
    const DS_temp_scope frame;
    FACE_s* top = face(sx_delete_top);
    doom(top, {0, 2});
    HALFEDGE_s* first = top->loop->halfedge;
    // Two steps forward from the first edge reach the opposite one, matching the positions 0 and 2
    // that survive.
    HALFEDGE_s* second = first->forward->forward;
    FACE_s* a = first->other->loop->face;
    FACE_s* b = second->other->loop->face;
    const auto* plane = reinterpret_cast<const PLANE_s*>(a->surface);
    const auto give_b = [&](node* surface, char sense) {
        // The old surface is released before the new one is attached, and the sense is set
        // separately because it belongs to the face.
        MOD_release_geometry(n(b), false);
        ASSERT_EQ(MOD_attach_geometry(n(b), surface, 0), 1);
        b->sense = sense;
    };
    struct {
        const char* name;
        bool flipped;
        bool mergeable;
    } const cases[] = {
        {"different planes", false, false},
        {"the same plane and sense", false, true},
        {"opposite planes and senses", true, true},
    };
    // The order of the rows counts: the first uses the cube's own planes, and the later ones
    // replace b's surface.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.mergeable)
            give_b(n(GDS_create_plane(plane->pvec, c.flipped ? -plane->normal : plane->normal, DS_permanent,
                                      plane->x_axis)),
                   c.flipped ? (a->sense == '+' ? '-' : '+') : a->sense);
        HALFEDGE_s *p = nullptr, *q = nullptr;
        EXPECT_EQ(face_is_mergeable(&p, &q, top->loop), c.mergeable);
        // The two surviving halfedges are handed back even when the faces cannot merge.
        EXPECT_EQ(p, first);
        EXPECT_EQ(q, second);
    }
    // With the second edge marked as going, one survivor remains and there is no pair of faces to
    // merge.
    LOP_sx_edge_data_of(second->edge)->kind = LOP_sx_edge_goes;
    HALFEDGE_s *p = nullptr, *q = nullptr;
    EXPECT_FALSE(face_is_mergeable(&p, &q, top->loop)) << "one surviving edge";
}

TEST_F(SxDelete, ALoopIsSeparatedFromAnotherUnlessTheFacesRoundItLeadThere)
{
    FACE_s* top = face(sx_delete_top);
    LOOP_s* outer = top->loop;
    // The ring edge gives the top a hole loop and a partner loop, and the partner then becomes the
    // loop of a new face. Across the hole's edge lies that island alone, so no chain of faces
    // leads to the outer loop.
    HALFEDGE_s* ring = EUL_make_ring_loops(top);
    LOOP_s* hole = ring->loop;
    FACE_s* island = EUL_add_face_kill_loop(ring->other->loop);
    ASSERT_EQ(hole->face, top);
    EXPECT_TRUE(loops_separated(hole, outer)) << "the island meets only the hole";
    // The island's loop moved onto the bottom: the hole's neighbour now
    // reaches the sides and through them the outer loop.
    EUL_transfer_loop(island->loop, face(0));
    EXPECT_FALSE(loops_separated(hole, outer));
}

}  // namespace

namespace {

// The top closing onto a ridge moves the ends of each edge that goes to its
// middle: every moved point is logged before it changes (its kind leaves
// "unchanged since the last mark"), so a rollback can put it back.
TEST_F(SxDelete, VerticesMovedWhileClosingTheTopAreLoggedFirst)
{
    const DS_temp_scope frame;
    FACE_s* top = face(sx_delete_top);
    struct held {
        POINT_s* point;
        vector before;
    };
    std::vector<held> points;
    for (VERTEX_s* v = body->vertex; v != nullptr; v = v->next) {
        ASSERT_NE(v->point, nullptr);
        // Each point is set to the old kind by hand, so that a change of kind during the deletion
        // can be told apart.
        DS__set_kind(*DS__header_of(n(v->point)), DS_kind_old);
        points.push_back({v->point, v->point->pvec});
    }
    doom(top, {0, 2});
    LIST_s* list = list_of_faces();
    ASSERT_TRUE(delete_whole_face(top, list, &rd));
    int moved = 0;
    // The walk covers the vertices that are left, and a stored point is read only if one of them
    // still uses it, so points of removed vertices are not touched.
    for (VERTEX_s* v = body->vertex; v != nullptr; v = v->next) {
        const held* found = nullptr;
        for (const held& p : points)
            if (p.point == v->point) found = &p;
        if (found == nullptr) continue;
        const held& p = *found;
        const vector d = p.point->pvec - p.before;
        // A point that stayed in place needs no log entry, so its kind is not checked.
        if (dot(d, d) == 0.0) continue;
        ++moved;
        EXPECT_NE(DS_header_kind(*DS__header_of(n(p.point))), DS_kind_old) << "a point moved without a log entry";
    }
    // Without a moved point the check in the loop would never run and the test would pass without
    // proving anything.
    EXPECT_GT(moved, 0) << "the ridge's ends moved";
}

}  // namespace
