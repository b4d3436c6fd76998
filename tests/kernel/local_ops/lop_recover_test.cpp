// Recovery of failed short edges: which edges the failure analysis marks,
// which edges count as boundary edges, the attempt on small hand-built
// neighbourhoods and the change made on the body.
#include <gtest/gtest.h>

#include <algorithm>

#include "kernel/base/null_values.h"
#include "kernel/check/tch.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/gds.h"
#include "tests/kernel/local_ops/lop_fixture.h"

namespace {

// Drives the recovery of short edges that a face replacement has failed on, from the marking of an
// edge to the change made on the body. The fixtures take a neighbourhood from the cube or the
// chamfered prism and hang trial geometry on it, then call the failure analysis, the single
// attempt or the whole recovery. A replace_data record goes through these calls and carries the
// outcome in its state and its list of failed tags. Tests that need original tags note them before
// the call, because the entities may be changed or removed by it.
class RecoverEdges : public LopFixture {
protected:
    // Looks only at the halfedges round a and reads an edge's two ends from a halfedge and its
    // partner. Both orders are compared, as the halfedge met may run either way. An edge whose
    // halfedge has no partner is passed over, and null comes back when nothing joins the two
    // vertices.
    static EDGE_s* edge_joining(VERTEX_s* a, VERTEX_s* b)
    {
        for (HALFEDGE_s* h : LOP_halfedges_round_vertex(a, false))
            if (h->edge != nullptr && h->other != nullptr &&
                ((h->vertex == a && h->other->vertex == b) || (h->vertex == b && h->other->vertex == a)))
                return h->edge;
        return nullptr;
    }

    // A class-4 halfedge set on the body's first shell holding the edge's
    // first halfedge.
    static HALFEDGE_SET_s* set_of(EDGE_s* edge)
    {
        // The shell is read through the first halfedge, so that halfedge must lie in a loop of a
        // face.
        SHELL_s* shell = edge->halfedge->loop->face->shell;
        FACE_SET_s* fs = LOP_create_fa_set(n(shell), nullptr, 1);
        HALFEDGE_SET_s* hs = LOP_create_he_set(fs, nullptr, 4, nullptr);
        LOP_add_to_he_set(hs, nullptr, nullptr, 4, n(edge->halfedge));
        return hs;
    }

    // Every face, edge and vertex of the cube carries its own tag.
    void note_cube_tags()
    {
        for (int i = 0; i < 6; ++i) LOP_note_original_tag(n(face(i)));
        for (int i = 0; i < 12; ++i) LOP_note_original_tag(n(edge(i)));
        for (int i = 0; i < 8; ++i) LOP_note_original_tag(n(vertex(i)));
    }

    // A face is met once, but an edge is met through each of its halfedges and a vertex from each
    // loop that passes it. The lookup before each note keeps a second tag from being hung on the
    // same entity.
    static void note_body_tags(BODY_s* b)
    {
        for (FACE_s* f : LOP_faces_of_body(b)) {
            LOP_note_original_tag(n(f));
            for (LOOP_s* l : QTP__face_loops(f))
                for (HALFEDGE_s* h : QTP__loop_ring(l)) {
                    if (h->edge != nullptr && DS_find_ephemeral(h->edge, LOP_eph_original_tag) == nullptr)
                        LOP_note_original_tag(n(h->edge));
                    if (h->vertex != nullptr && DS_find_ephemeral(h->vertex, LOP_eph_original_tag) == nullptr)
                        LOP_note_original_tag(n(h->vertex));
                }
        }
    }

    // The defaulted comparison covers all three numbers, so one EXPECT_EQ on two records finds a
    // change in any of them.
    struct counts {
        int faces = 0, edges = 0, vertices = 0;
        bool operator==(const counts&) const = default;
    };
    // Collects edges and vertices in lists and adds a pointer only if it is not there yet. On the
    // cube 24 halfedges are walked, which gives 6 faces, 12 edges and 8 vertices. An edge or
    // vertex that no face loop reaches is not counted.
    static counts count(BODY_s* b)
    {
        counts c;
        std::vector<EDGE_s*> edges;
        std::vector<VERTEX_s*> vertices;
        for (FACE_s* f : LOP_faces_of_body(b)) {
            ++c.faces;
            for (LOOP_s* l : QTP__face_loops(f))
                for (HALFEDGE_s* h : QTP__loop_ring(l)) {
                    if (h->edge != nullptr && std::find(edges.begin(), edges.end(), h->edge) == edges.end())
                        edges.push_back(h->edge);
                    if (h->vertex != nullptr && std::find(vertices.begin(), vertices.end(), h->vertex) == vertices.end())
                        vertices.push_back(h->vertex);
                }
        }
        c.edges = static_cast<int>(edges.size());
        c.vertices = static_cast<int>(vertices.size());
        return c;
    }
};

// Starts each row from a set with one edge for which every condition holds and breaks at most one
// of them, so a wrong count points at a single condition.
TEST_F(RecoverEdges, AnEdgeIsMarkedOnlyWhenEveryConditionHolds)
{
    struct row {
        const char* name;
        int broken;  // 0 none; else the condition broken
        // Length of the failure list after the call, not the number of entries the call added: row
        // 5 puts one in beforehand and expects exactly that one.
        int entries;
    };
    const row rows[] = {
        {"all hold", 0, 1},
        {"a boundary edge (one face without surface)", 1, 0},
        {"no trial curve on the edge", 2, 0},
        {"an end vertex with a trial point", 3, 0},
        {"an end vertex of four edges", 4, 0},
        {"an edge at an end already failed", 5, 1},
        {"another edge at an end with a trial curve", 6, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // The rows change the cube's topology and geometry, so each gets a fresh one. The
        // framework's own final TearDown then matches the last SetUp here.
        TearDown();
        SetUp();
        note_cube_tags();
        EDGE_s* e = edge_between(4, 5);
        ASSERT_NE(e, nullptr);
        // The first halfedge may end at vertex 4 or at vertex 5, which is why the cases below work
        // out the index again from a.
        VERTEX_s* a = e->halfedge->vertex;
        replace_data rd{};
        LOP__init_replace_data(&rd);
        if (r.broken != 2) LOP_set_trial_cu_on_ed(e, e->curve);
        switch (r.broken) {
        // Only the face of the first halfedge loses its surface. With both faces bare the boundary
        // test unwinds instead of answering, as BoundaryEdges shows.
        case 1: ASSERT_EQ(MOD_unattach_geometry(n(e->halfedge->loop->face), false), 1); break;
        // The trial point is the vertex's present point: its presence alone breaks the condition,
        // not a changed position.
        case 3: LOP_set_trial_pt_on_vx(a, n(a->point)); break;
        // A cube corner has three edges; the new edge made at this halfedge brings the vertex to
        // four.
        case 4: EUL_make_edge_vertex(a->halfedge); break;
        case 5: {
            for (EDGE_s* other : edges_at(a == vertex(4) ? 4 : 5))
                if (other != e) {
                    LOP__add_err_topol(&rd, n(other), 5);
                    break;
                }
            // Adding the entry has set the state to 5. It goes back to 0 so that the check after
            // the call shows whether the analysis itself marked anything.
            rd.state = 0;
            break;
        }
        case 6:
            for (EDGE_s* other : edges_at(a == vertex(4) ? 4 : 5))
                if (other != e) {
                    LOP_set_trial_cu_on_ed(other, other->curve);
                    break;
                }
            break;
        default: break;
        }
        // The return value is 0 in every row, marked or not, so the outcome has to be read from
        // the list and the state.
        EXPECT_EQ(LOP_he_set_find_failures(&rd, set_of(e), 1), 0);
        EXPECT_EQ(LIS_length(rd.err_topol), r.entries);
        if (r.broken == 0) {
            EXPECT_EQ(rd.state, 5);
            int tag = 0;
            // List positions count from 1: this reads one entry starting at the first.
            LIS_get_entries(&tag, rd.err_topol, 1, 1);
            EXPECT_EQ(tag, DS_tag_of_node(e));
        } else {
            EXPECT_EQ(rd.state, 0);
        }
        // The list exists only once something has been entered, and the test has to free it.
        if (rd.err_topol != nullptr) LIS_free(rd.err_topol);
    }
}

// Takes the surfaces off the edge's two faces one after the other, so the same edge goes through
// none, one and two bare faces: false, true, then an unwind.
TEST_F(RecoverEdges, BoundaryEdges)
{
    EDGE_s* e = edge_between(0, 1);
    EXPECT_FALSE(is_boundary_edge(e)) << "between two faces with surfaces";
    FACE_s* f = e->halfedge->loop->face;
    FACE_s* g = e->halfedge->other->loop->face;
    ASSERT_EQ(MOD_unattach_geometry(n(f), false), 1);
    EXPECT_TRUE(is_boundary_edge(e)) << "one face without surface";
    ASSERT_EQ(MOD_unattach_geometry(n(g), false), 1);
    // unwound_code gives -1 when nothing unwinds, so the 0 expected here is the code of an unwind
    // and not a sign of success.
    EXPECT_EQ(unwound_code([&] { is_boundary_edge(e); }), 0) << "both faces without surface unwind";
}

// Deleting the top leaves its four edges with a loop on one side only. Edge 4-5 is one of them,
// while edge 0-1 at the bottom keeps both its faces.
TEST_F(RecoverEdges, BoundaryEdgeOfASheet)
{
    FACE_s* top = nullptr;
    for (int i = 0; i < 6; ++i)
        if (reinterpret_cast<PLANE_s*>(face(i)->surface)->normal.z > 0.5) top = face(i);
    EUL_g_delete_entities(pointer_list({top}), 0, 0);
    EXPECT_TRUE(is_boundary_edge(edge_between(4, 5))) << "one halfedge in a loop";
    EXPECT_FALSE(is_boundary_edge(edge_between(0, 1)));
}

// The ring edge gets a single vertex, so it starts and ends there, and the attempt has no two
// distinct ends to bring together.
TEST_F(RecoverEdges, EdgeFromAVertexToItselfCannotChange)
{
    FACE_s* top = face(1);
    HALFEDGE_s* ring = EUL_make_ring_face(top);
    EUL_make_vertex_on_ring(ring);
    replace_data rd{};
    LOP__init_replace_data(&rd);
    LOP_recovery_copy out{};
    EXPECT_EQ(process_local_copy(&out, &rd, ring->edge), 11);
}

TEST_F(RecoverEdges, EdgeAtATwoEdgeVertexIsJoinedWithItsNeighbour)
{
    // The result tells which end the two-edge vertex is at: 9 at the end of the half's first
    // halfedge, 10 at its start.
    for (bool at_end : {true, false}) {
        SCOPED_TRACE(at_end ? "two-edge vertex at the halfedge's end" : "at its start");
        TearDown();
        SetUp();
        EDGE_s* e = edge_between(0, 1);
        HALFEDGE_s* h = e->halfedge;
        // Splits the edge; the half to work on runs into the new vertex or
        // out of it.
        EUL_split_edge(h);
        VERTEX_s* mid = h->vertex;  // the fin now ends at the new vertex
        ASSERT_NE(mid, vertex(0));
        ASSERT_NE(mid, vertex(1));
        // The midpoint lies on the old edge's line, so the two halves run straight on into each
        // other and can be joined again.
        const vector p = (vertex(0)->point->pvec + vertex(1)->point->pvec) * 0.5;
        ASSERT_EQ(MOD_attach_geometry(n(mid), n(EUL_create_point(p, DS_permanent)), 0), 1);
        EDGE_s* half = nullptr;
        // Two edges meet at the new vertex. The comparison with at_end picks the one whose first
        // halfedge runs into it for true, and the one whose first halfedge runs out of it for
        // false.
        for (HALFEDGE_s* g : LOP_halfedges_round_vertex(mid, false))
            if (g->edge != nullptr && (g->edge->halfedge->vertex == mid) == at_end) half = g->edge;
        ASSERT_NE(half, nullptr);
        replace_data rd{};
        LOP__init_replace_data(&rd);
        LOP_recovery_copy out{};
        // Taken after the split, so it holds 13 edges and 9 vertices; the join must bring the cube
        // back to 12 and 8.
        const counts before = count(body);
        EXPECT_EQ(process_local_copy(&out, &rd, half), at_end ? 9 : 10);
        EXPECT_EQ(count(body).edges, before.edges - 1);
        EXPECT_EQ(count(body).vertices, before.vertices - 1);
        if (rd.err_topol != nullptr) LIS_free(rd.err_topol);
    }
}

}  // namespace

namespace {

// The chamfered prism's chamfer edge at x = 0, between two three-edge
// vertices; every face keeps its own surface as its trial surface.
struct chamfer_case {
    BODY_s* body = nullptr;
    EDGE_s* edge = nullptr;
    FACE_s* side = nullptr;  // the face y = 0.01
    FACE_s* top = nullptr;   // the face z = 0.01
};

class RecoverChamfer : public RecoverEdges {
protected:
    // Notes the tags first, then gives every face its own surface as trial surface, so nothing
    // really moves. The chamfer edge gets its present curve and its two ends a null trial point.
    chamfer_case make()
    {
        chamfer_case c;
        solid s = chamfered_cube();
        c.body = s.body;
        note_body_tags(s.body);
        for (FACE_s* f : LOP_faces_of_body(s.body)) {
            LOP_set_trial_su_on_fa(f, n(f->surface));
            const vector normal = reinterpret_cast<PLANE_s*>(f->surface)->normal;
            // Unit normals along an axis pass the 0.99 limit; a slanted one such as (0, 0.71,
            // 0.71) does not, so the chamfer face is taken for neither.
            if (normal.y > 0.99) c.side = f;
            if (normal.z > 0.99) c.top = f;
        }
        c.edge = edge_joining(s.vertices[2], s.vertices[3]);
        LOP_set_trial_cu_on_ed(c.edge, c.edge->curve);
        // No position is supplied for the two ends before the attempt, which is why the flip test
        // asks afterwards whether they have trial points.
        LOP_set_trial_pt_on_vx(c.edge->halfedge->vertex, nullptr);
        LOP_set_trial_pt_on_vx(c.edge->halfedge->other->vertex, nullptr);
        return c;
    }
};

// The old edge separates the chamfer face from the face x = 0 and ends at the faces y = 0.01 and z
// = 0.01. After the flip the new edge separates those two faces instead.
TEST_F(RecoverChamfer, ShortEdgeIsFlippedBetweenTheFacesAtItsEnds)
{
    chamfer_case c = make();
    ASSERT_NE(c.edge, nullptr);
    ASSERT_NE(c.side, nullptr);
    ASSERT_NE(c.top, nullptr);
    const counts before = count(c.body);
    replace_data rd{};
    LOP__init_replace_data(&rd);
    // Set after the initialisation, which clears the kind to 0.
    rd.kind = 4;
    LOP_recovery_copy out{};
    const int result = process_local_copy(&out, &rd, c.edge);
    ASSERT_NE(out.new_edge, nullptr);
    EXPECT_EQ(count(c.body), before) << "a collapse and a split keep the counts";
    std::vector<FACE_s*> faces;
    // Halfedges without a loop belong to no face and are left out. Both face lists are sorted by
    // address, so the order round the edge does not matter.
    for (HALFEDGE_s* h : QTP__edge_ring(out.new_edge))
        if (h->loop != nullptr) faces.push_back(h->loop->face);
    std::sort(faces.begin(), faces.end());
    std::vector<FACE_s*> expected{c.side, c.top};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(faces, expected) << "the new edge runs between the faces at the old edge's ends";
    EXPECT_TRUE(LOP_has_trial_cu_on_ed(out.new_edge)) << "the new edge is worked out again";
    ASSERT_NE(out.new_vertex, nullptr);
    ASSERT_NE(out.new_vertex->point, nullptr);
    EXPECT_EQ(distance(out.new_vertex->point->pvec, out.vertex_a->point->pvec), 0.0)
        << "the new vertex starts at vertex A";
    // The flip stands only when both vertices and the edge have trial
    // geometry.
    const bool complete = LOP_has_trial_pt_on_vx(out.vertex_a) && LOP_has_trial_pt_on_vx(out.new_vertex);
    // Either result is accepted as long as it agrees with the trial points found: 0 when both
    // vertices have one, 11 when one is missing. The body check below must pass in both cases.
    EXPECT_EQ(result, complete ? 0 : 11);
    EXPECT_EQ(TCH_check_part(n(c.body), true, false), 0);
    if (rd.err_topol != nullptr) LIS_free(rd.err_topol);
}

// Does not fix whether the edge can be mended, but holds each outcome to its own rules: two
// entries left mean an untouched body, one means the edge was flipped and only the face entry
// remains.
TEST_F(RecoverChamfer, RecoveryLeavesWhatItCannotMendAndNoLocalBody)
{
    chamfer_case c = make();
    replace_data rd{};
    LOP__init_replace_data(&rd);
    rd.kind = 4;
    // A face entry is passed over; the edge is tried on a copy.
    LOP__add_err_topol(&rd, n(c.top), 5);
    LOP__add_err_topol(&rd, n(c.edge), 5);
    const counts before = count(c.body);
    int bodies_before = 0;
    for (BODY_s* b = c.body; b != nullptr; b = b->next) ++bodies_before;
    LIST_s* to_add = LIS_create(LIS_tag_type, LIS_temporary);
    LIST_s* to_drop = LIS_create(LIS_tag_type, LIS_temporary);
    EXPECT_EQ(unwound_code([&] { LOP_recover_replace(to_add, to_drop, c.body, &rd); }), -1);
    int bodies_after = 0;
    for (BODY_s* b = c.body; b != nullptr; b = b->next) ++bodies_after;
    EXPECT_EQ(bodies_after, bodies_before) << "the local body is deleted";
    const std::vector<int> left = LOP_tags_of(rd.err_topol);
    EXPECT_NE(std::find(left.begin(), left.end(), DS_tag_of_node(c.top)), left.end()) << "the face entry stays";
    if (left.size() == 2) {
        EXPECT_EQ(rd.state, 5) << "entries left: the recovery failed";
        EXPECT_EQ(count(c.body), before) << "nothing was done to the body";
    } else {
        EXPECT_EQ(left.size(), 1u);
        // The state stays 5 although the edge was mended, because the face entry is still in the
        // list.
        EXPECT_EQ(rd.state, 5);
        EXPECT_EQ(count(c.body), before) << "a flip keeps the counts";
        EXPECT_EQ(TCH_check_part(n(c.body), true, false), 0);
    }
    if (rd.err_topol != nullptr) LIS_free(rd.err_topol);
}

// Enters an edge, which the recovery could otherwise try, under state 16. State and list must come
// back as they were.
TEST_F(RecoverEdges, RecoveryRunsOnlyOnAFailedEdgeState)
{
    note_cube_tags();
    replace_data rd{};
    LOP__init_replace_data(&rd);
    LOP__add_err_topol(&rd, n(edge(0)), 16);
    LIST_s* to_add = LIS_create(LIS_tag_type, LIS_temporary);
    LIST_s* to_drop = LIS_create(LIS_tag_type, LIS_temporary);
    LOP_recover_replace(to_add, to_drop, body, &rd);
    EXPECT_EQ(rd.state, 16);
    EXPECT_EQ(LIS_length(rd.err_topol), 1);
    LIS_free(rd.err_topol);
}

// The cube's right face moved onto the left face's plane: the faces at the
// two ends of the top front edge then lie on coincident surfaces, and the
// flip of that edge kills the new edge merging them.
class RecoverMerge : public RecoverEdges {
protected:
    // Uses EXPECT and not ASSERT, since a fatal assertion can only stand in a function that
    // returns void.
    EDGE_s* prepare()
    {
        note_cube_tags();
        FACE_s* left = nullptr;
        FACE_s* right = nullptr;
        for (int i = 0; i < 6; ++i) {
            const vector normal = reinterpret_cast<PLANE_s*>(face(i)->surface)->normal;
            if (normal.x < -0.5) left = face(i);
            if (normal.x > 0.5) right = face(i);
        }
        EXPECT_EQ(MOD_unattach_geometry(n(right), false), 1);
        EXPECT_EQ(
            MOD_attach_geometry(n(right), n(GDS_create_plane({0, 0, 0}, {-1, 0, 0}, DS_permanent, {0, 1, 0})), 0), 1);
        // Guards the set-up: 0 means that the two planes coincide. Otherwise the flip would keep
        // its new edge and the merge would not be reached.
        EXPECT_EQ(COI_surface_surface(n(left->surface), n(right->surface)), 0);
        EDGE_s* e = edge_between(4, 5);
        LOP_set_trial_cu_on_ed(e, e->curve);
        return e;
    }
};

// Runs the change twice from equal cubes, first directly and then through the recovery, and uses
// the counts of the first run as the expected counts of the second.
TEST_F(RecoverMerge, BodyTakesTheChangeMadeOnTheCopy)
{
    // The attempt alone, on the body itself as if it were the copy.
    EDGE_s* e = prepare();
    replace_data local{};
    LOP__init_replace_data(&local);
    local.kind = 4;
    LOP_recovery_copy out{};
    const int result = process_local_copy(&out, &local, e);
    EXPECT_EQ(result, 5) << "merged, and no edges joined after: the lines at the vertices do not run on";
    const counts on_copy = count(body);
    // Collapse and split leave 8 vertices, 12 edges and 6 faces; killing the new edge then takes
    // away one edge and one face, which leaves 8, 11 and 5.
    EXPECT_EQ(on_copy.faces, 5) << "two faces merged";
    if (local.err_topol != nullptr) LIS_free(local.err_topol);

    // The recovery on a fresh cube: the same change, made through a copy.
    TearDown();
    SetUp();
    e = prepare();
    replace_data rd{};
    LOP__init_replace_data(&rd);
    rd.kind = 4;
    LOP__add_err_topol(&rd, n(e), 5);
    ASSERT_EQ(rd.state, 5);
    // The vertex at the edge's first halfedge carries a marker and a trial
    // point, which its copy takes along.
    VERTEX_s* hv = e->halfedge->vertex;
    // A separate point at the vertex's present position: nothing moves, yet the node can be told
    // apart when the trial geometry is compared by address below.
    POINT_s* trial = EUL_create_point(hv->point->pvec, DS_permanent);
    LOP_set_trial_pt_on_vx(hv, n(trial));
    DS_attach_ephemeral(hv, DS_alloc(1, 2, nullptr), LOP_eph_smoothness);
    LIST_s* to_add = LIS_create(LIS_tag_type, LIS_temporary);
    LIST_s* to_drop = LIS_create(LIS_tag_type, LIS_temporary);
    EXPECT_EQ(unwound_code([&] { LOP_recover_replace(to_add, to_drop, body, &rd); }), -1);
    EXPECT_EQ(rd.state, 0) << "every entry recovered";
    // With every entry recovered no list is left, so this test has nothing to free.
    EXPECT_EQ(rd.err_topol, nullptr);
    EXPECT_EQ(count(body), on_copy);
    EXPECT_EQ(TCH_check_part(n(body), true, false), 0);
    // hv was taken before the call, which may delete vertices, so it is validated before anything
    // is read through it.
    ASSERT_TRUE(DS_validate(n(hv), VERTEX_nt));
    ASSERT_NE(LOP_get_trial_data(n(hv)), nullptr);
    EXPECT_EQ(LOP_get_trial_data(n(hv))->geometry, n(trial)) << "the trial geometry comes back from the copy";
    EXPECT_EQ(DS_find_ephemeral(hv, LOP_eph_smoothness), nullptr) << "its marker is dropped";
}

}  // namespace
