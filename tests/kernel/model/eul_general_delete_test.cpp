// The general delete and shell fragmentation on cubes: what still bounds a
// surviving face stays, isolated vertices become acorns, emptied shells go,
// shells that fell apart are split, and no traversal mark is left behind.
// The invariant checker runs after every operator.
#include "kernel/data/ds_traverse.h"
#include "kernel/data/lis.h"
#include "tests/kernel/model/topology_fixture.h"

namespace {

// Runs the general delete, fragment and split operators on small bodies and compares what is left
// by count, snapshot or shell membership. Cases that need particular cube faces get them from
// name_faces, which works out the layout through shares_edge, and then pass them to delete_faces.
// Afterwards shells_with_faces tells whether the surface fell apart, and any_mark whether an
// operator left a traversal bit set.
class GeneralDelete : public Topology {
protected:
    static void delete_faces(BODY_s* body, std::initializer_list<FACE_s*> faces, bool with_boundary)
    {
        // The list holds only pointers to the faces and is freed here once the operator has
        // returned, so callers have nothing to release.
        LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
        for (FACE_s* f : faces) LIS_append_pointer(list, f);
        step(body, "g_delete_entities", [&] { EUL_g_delete_entities(list, with_boundary ? 1 : 0, 0); });
        LIS_free(list);
    }

    // Looks across each fin of a to the loop on the other side of its edge. A fin with no other
    // fin, or whose other fin is in no loop, has no face there and is passed over. The walk ends
    // only because forward leads back to the loop's first fin.
    static bool shares_edge(const FACE_s* a, const FACE_s* b)
    {
        for (const LOOP_s* l = a->loop; l != nullptr; l = l->next) {
            const HALFEDGE_s* h = l->halfedge;
            do {
                if (h->other != nullptr && h->other->loop != nullptr && h->other->loop->face == b) return true;
                h = h->forward;
            } while (h != l->halfedge);
        }
        return false;
    }

    // The six faces of a cube as top, bottom and the ring of sides a, b, c, d
    // (a next to b next to c next to d next to a).
    struct cube_faces {
        FACE_s *top, *bottom, *a, *b, *c, *d;
    };
    // Works by elimination and needs a whole cube. The first face found is called top; the four
    // sharing an edge with it are sides, and the one left over is bottom. Among the sides, the one
    // not touching a is c, opposite it. Which neighbour becomes b and which d depends only on
    // chain order, so tests may rely on b and d being opposite, but not on which is which.
    static cube_faces name_faces(const BODY_s* body)
    {
        std::vector<FACE_s*> all;
        for (const REGION_s* r = body->region; r != nullptr; r = r->next)
            for (const SHELL_s* s = r->shell; s != nullptr; s = s->next)
                for (FACE_s* f = s->face; f != nullptr; f = f->next) all.push_back(f);
        cube_faces n{};
        n.top = all[0];
        std::vector<FACE_s*> sides;
        for (FACE_s* f : all) {
            if (f == n.top) continue;
            if (shares_edge(f, n.top))
                sides.push_back(f);
            else
                n.bottom = f;
        }
        n.a = sides[0];
        std::vector<FACE_s*> next_to_a;
        for (FACE_s* f : sides) {
            if (f == n.a) continue;
            if (shares_edge(f, n.a))
                next_to_a.push_back(f);
            else
                n.c = f;
        }
        n.b = next_to_a[0];
        n.d = next_to_a[1];
        return n;
    }

    // Counts only shells with a face chain of their own. A whole cube has two shells but counts as
    // 1, since its faces are chained from their back shell and the front shell is left out.
    static int shells_with_faces(const BODY_s* body)
    {
        int n = 0;
        for (const REGION_s* r = body->region; r != nullptr; r = r->next)
            for (const SHELL_s* s = r->shell; s != nullptr; s = s->next) n += s->face != nullptr ? 1 : 0;
        return n;
    }

    // Tests bits 0 to 7 on the faces and on the edges chained from the body. Wire edges, which
    // hang from a shell, are not looked at, nor are shells and vertices.
    static bool any_mark(const BODY_s* body)
    {
        for (const REGION_s* r = body->region; r != nullptr; r = r->next)
            for (const SHELL_s* s = r->shell; s != nullptr; s = s->next)
                for (const FACE_s* f = s->face; f != nullptr; f = f->next)
                    for (int bit = 0; bit < 8; ++bit)
                        if (DS_traverse_is_set(reinterpret_cast<const node*>(f), bit)) return true;
        for (const EDGE_s* e = body->edge; e != nullptr; e = e->next)
            for (int bit = 0; bit < 8; ++bit)
                if (DS_traverse_is_set(reinterpret_cast<const node*>(e), bit)) return true;
        return false;
    }
};

TEST_F(GeneralDelete, deleting_faces_keeps_what_still_bounds_a_surviving_face)
{
    // The top face with its boundary: every edge and vertex still bounds a
    // side, the two shells and regions join, and the one region is void.
    BODY_s* body = cube();
    const cube_faces n = name_faces(body);
    delete_faces(body, {n.top}, true);
    counts c = count(body);
    EXPECT_EQ(c.faces, 5);
    EXPECT_EQ(c.edges, 12);
    EXPECT_EQ(c.vertices, 8);
    EXPECT_EQ(c.regions, 1);
    EXPECT_EQ(c.shells, 1);
    EXPECT_EQ(body->region->type, EUL_void_region);
    EXPECT_FALSE(any_mark(body));
    EXPECT_EQ(DS_traverse_depth(), -1);

    // All six: nothing is left.
    BODY_s* all = cube();
    const cube_faces m = name_faces(all);
    delete_faces(all, {m.top, m.bottom, m.a, m.b, m.c, m.d}, true);
    c = count(all);
    // Counts cannot be negative, so a zero sum means that each of the four is zero. Regions are
    // left out of the sum.
    EXPECT_EQ(c.faces + c.edges + c.vertices + c.shells, 0);

    // An empty list, or one with no face, edge or vertex, changes nothing.
    BODY_s* kept = cube();
    const snapshot before = take(kept, true);
    LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
    EUL_g_delete_entities(list, 1, 0);
    // The same list now holds a region, a node that is neither face, edge nor vertex, so the
    // second call covers a list that is not empty but has nothing to delete.
    LIS_append_pointer(list, kept->region);
    EUL_g_delete_entities(list, 1, 0);
    LIS_free(list);
    EXPECT_TRUE(take(kept, true) == before);
    EXPECT_TRUE(DS_check(2));
}

TEST_F(GeneralDelete, a_vertex_loops_vertex_left_alone_becomes_an_acorn)
{
    BODY_s* body = cube();
    const cube_faces n = name_faces(body);
    LOOP_s* loop = EUL_make_vertex_loop(n.top);
    VERTEX_s* v = loop->halfedge->vertex;
    delete_faces(body, {n.top}, false);
    // A vertex can be owned by a body or by a shell, so the cast proves nothing yet; the node type
    // is asserted before any shell field is read.
    auto* shell = reinterpret_cast<SHELL_s*>(v->owner);
    ASSERT_EQ(DS_node_type(shell), SHELL_nt);
    EXPECT_EQ(shell->vertex, v);
    EXPECT_EQ(v->halfedge, nullptr);
    EXPECT_EQ(count(body).faces, 5);
    // The cube's 8 vertices plus the one made for the vertex loop.
    EXPECT_EQ(count(body).vertices, 9);
}

TEST_F(GeneralDelete, the_middle_face_of_three_in_a_row_leaves_two_shells)
{
    BODY_s* body = cube();
    const cube_faces n = name_faces(body);
    // This leaves d, a and b in a row. Only a touches both others, so the three still form one
    // shell until a goes.
    delete_faces(body, {n.top, n.bottom, n.c}, true);
    EXPECT_EQ(count(body).faces, 3);
    EXPECT_EQ(shells_with_faces(body), 1);
    delete_faces(body, {n.a}, true);
    EXPECT_EQ(count(body).faces, 2);
    EXPECT_EQ(shells_with_faces(body), 2) << "the two faces left do not touch";
    EXPECT_NE(n.b->shell, n.d->shell);
}

TEST_F(GeneralDelete, fragmenting_splits_a_shell_only_where_it_falls_apart)
{
    BODY_s* body = cube();
    SHELL_s* shell = only_face(body)->shell;
    const snapshot before = take(body, true);
    step(body, "g_fragment_shell", [&] { EUL_g_fragment_shell(shell); });
    EXPECT_TRUE(take(body, true) == before) << "a connected shell is left as it was";
    EXPECT_FALSE(any_mark(body));

    BODY_s* a = cube();
    BODY_s* b = cube();
    // Taken before the merge, while b still leads to its own faces.
    SHELL_s* sb = only_face(b)->shell;
    EUL_merge_bodies(a, b);
    EUL_set_body_type(a, EUL_general_body);
    SHELL_s* sa = only_face(a)->shell;
    // After the merge, only_face may return a face of either cube. If it gave the shell already
    // held in sb, the search below finds the other one that has faces.
    if (sa == sb) sa = nullptr;
    for (const REGION_s* r = a->region; r != nullptr && sa == nullptr; r = r->next)
        for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
            if (s->face != nullptr && s != sb) sa = s;
    // The merge below is tried only on two shells of one region.
    ASSERT_EQ(sa->region, sb->region);
    step(a, "merge_shells", [&] { EUL_merge_shells(sa, sb); });
    ASSERT_EQ(shells_with_faces(a), 1);
    step(a, "g_fragment_shell", [&] { EUL_g_fragment_shell(sa); });
    EXPECT_EQ(shells_with_faces(a), 2);
    for (const REGION_s* r = a->region; r != nullptr; r = r->next)
        for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
            if (s->face != nullptr) {
                int faces = 0;
                for (FACE_s* f = s->face; f != nullptr; f = f->next) ++faces;
                // Two shells alone would not prove a correct split, since 12 faces could also part
                // as 7 and 5; each cube must get its own 6 back.
                EXPECT_EQ(faces, 6);
            }
    EXPECT_FALSE(any_mark(a));
    EXPECT_EQ(DS_traverse_depth(), -1);
}

TEST_F(GeneralDelete, deleting_the_middle_edge_of_a_wire_chain_with_the_check_leaves_two_shells)
{
    // A closed wire of four edges, opened by deleting one without the check
    // (still one piece), then cut in the middle with it.
    BODY_s* body = wire();
    EUL_set_body_type(body, EUL_general_body);
    SHELL_s* shell = body->region->shell;
    step(body, "g_split_edge", [&] { EUL_g_split_edge(shell->edge, true); });
    ASSERT_EQ(count(body).edges, 4);
    EDGE_s* opened = shell->edge;
    // The end vertices are read now because the edge and its fins are gone after the delete.
    VERTEX_s* a = opened->halfedge->vertex;
    VERTEX_s* b = opened->halfedge->other->vertex;
    // True leaves out the check for a shell that fell apart; the later call passes false to have
    // it made.
    EXPECT_EQ(step(body, "g_delete_wf_edge", [&] { return EUL_g_delete_wf_edge(opened, true); }), 0);
    EXPECT_EQ(count(body).shells, 1);
    EXPECT_EQ(count(body).vertices, 4) << "the end vertices stay";
    // The middle edge of the chain a - x - y - b joins x and y.
    EDGE_s* middle = nullptr;
    for (EDGE_s* e = shell->edge; e != nullptr; e = e->next) {
        VERTEX_s* p = e->halfedge->vertex;
        VERTEX_s* q = e->halfedge->other->vertex;
        // Of the three edges left, a - x and y - b each touch an end, so only x - y passes.
        // Deleting it leaves two edges, one in each shell.
        if (p != a && p != b && q != a && q != b) middle = e;
    }
    ASSERT_NE(middle, nullptr);
    step(body, "g_delete_wf_edge", [&] { EUL_g_delete_wf_edge(middle, false); });
    EXPECT_EQ(count(body).shells, 2);
    EXPECT_EQ(count(body).edges, 2);
    EXPECT_EQ(DS_traverse_depth(), -1);
}

TEST_F(GeneralDelete, the_minimal_bodies_have_their_types_and_regions)
{
    struct minimal_case {
        BODY_s* (*make)(PARTITION_s*);
        int type;
        // Zero means that no second region is expected, and the look at the region after the first
        // is then skipped.
        char inner_region;
        int shells;
    };
    for (const minimal_case c : {minimal_case{EUL_make_minimal_solid_body, EUL_solid_body, EUL_solid_region, 2},
                                 minimal_case{EUL_make_minimal_sheet_body, EUL_sheet_body, EUL_void_region, 2},
                                 minimal_case{EUL_make_minimal_wire_body, EUL_wire_body, 0, 1}}) {
        BODY_s* body = c.make(partition);
        expect_sound(body, "minimal body");
        EXPECT_EQ(body->body_type, c.type);
        EXPECT_EQ(body->region->type, EUL_void_region);
        EXPECT_EQ(count(body).shells, c.shells);
        if (c.inner_region != 0) {
            ASSERT_NE(body->region->next, nullptr);
            EXPECT_EQ(body->region->next->type, c.inner_region);
        }
    }
}

TEST_F(GeneralDelete, splitting_a_shell_at_a_face_follows_the_sides_reached)
{
    // A cube's shell is reached whole from any face's back.
    BODY_s* body = cube();
    FACE_s* top = only_face(body);
    const snapshot before = take(body, true);
    // A null result means that no new shell was split off.
    EXPECT_EQ(step(body, "g_split_shell_at_face", [&] { return EUL_g_split_shell_at_face(top, false, false); }),
              nullptr);
    EXPECT_TRUE(take(body, true) == before);

    // Two cubes' faces in one shell split into two shells of six faces.
    BODY_s* a = cube();
    BODY_s* b = cube();
    SHELL_s* sb = only_face(b)->shell;
    EUL_merge_bodies(a, b);
    EUL_set_body_type(a, EUL_general_body);
    SHELL_s* sa = nullptr;
    for (const REGION_s* r = a->region; r != nullptr; r = r->next)
        for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
            if (s->face != nullptr && s != sb) sa = s;
    EUL_merge_shells(sa, sb);
    step(a, "g_fragment_shell_faces", [&] { EUL_g_fragment_shell_faces(sa); });
    EXPECT_EQ(shells_with_faces(a), 2);
    EXPECT_EQ(DS_traverse_depth(), -1);
    EXPECT_FALSE(any_mark(a));
}

}  // namespace
