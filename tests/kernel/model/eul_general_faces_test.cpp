// General faces, face reversal, laminar rings and wire edges: a face made on
// a wire triangle reuses the wire fins, reversals undo themselves, a laminar
// ring made then killed leaves nothing behind, and wire edges join vertices
// and shells. The invariant checker runs after every operator.
#include <set>

#include "kernel/data/ds_traverse.h"
#include "kernel/data/lis.h"
#include "tests/kernel/model/topology_fixture.h"

namespace {

class GeneralFaces : public Topology {
protected:
    static std::vector<EDGE_s*> wire_edges(const SHELL_s* shell)
    {
        std::vector<EDGE_s*> edges;
        for (EDGE_s* e = shell->edge; e != nullptr; e = e->next) edges.push_back(e);
        return edges;
    }

    static std::set<HALFEDGE_s*> fins_of_edges(const std::vector<EDGE_s*>& edges)
    {
        std::set<HALFEDGE_s*> fins;
        for (EDGE_s* e : edges)
            for (HALFEDGE_s* h : EUL__ring_of(e)) fins.insert(h);
        return fins;
    }

    // Senses for a loop through the edges in order: each fin starts where
    // the one before it ends ('+' fins end at the entry fin's vertex).
    static std::vector<char> loop_senses(const std::vector<EDGE_s*>& edges)
    {
        std::vector<char> plus = {1};
        VERTEX_s* end = edges[0]->halfedge->vertex;
        for (std::size_t i = 1; i < edges.size(); ++i) {
            const bool p = edges[i]->halfedge->other->vertex == end;
            plus.push_back(p ? 1 : 0);
            end = p ? edges[i]->halfedge->vertex : edges[i]->halfedge->other->vertex;
        }
        return plus;
    }

    static int loop_length(const LOOP_s* loop)
    {
        int n = 0;
        const HALFEDGE_s* h = loop->halfedge;
        do {
            ++n;
            h = h->forward;
        } while (h != loop->halfedge && n < 1000);
        return n;
    }

    static bool any_mark(const BODY_s* body)
    {
        auto marked = [](const void* n) {
            for (int bit = 0; bit < 8; ++bit)
                if (DS_traverse_is_set(reinterpret_cast<const node*>(n), bit)) return true;
            return false;
        };
        for (const REGION_s* r = body->region; r != nullptr; r = r->next)
            for (const SHELL_s* s = r->shell; s != nullptr; s = s->next) {
                if (marked(s)) return true;
                for (const FACE_s* f = s->face; f != nullptr; f = f->next)
                    if (marked(f)) return true;
            }
        for (const EDGE_s* e = body->edge; e != nullptr; e = e->next)
            if (marked(e)) return true;
        return false;
    }

    static std::vector<FACE_s*> faces_of(const BODY_s* body)
    {
        std::vector<FACE_s*> faces;
        for (const REGION_s* r = body->region; r != nullptr; r = r->next)
            for (const SHELL_s* s = r->shell; s != nullptr; s = s->next)
                for (FACE_s* f = s->face; f != nullptr; f = f->next) faces.push_back(f);
        return faces;
    }

    // The wire triangle filled by one face (a general body).
    FACE_s* triangle_face(BODY_s** out)
    {
        BODY_s* body = wire();
        EUL_set_body_type(body, EUL_general_body);
        const std::vector<EDGE_s*> edges = wire_edges(body->region->shell);
        const std::vector<char> senses = loop_senses(edges);
        bool plus[3] = {senses[0] != 0, senses[1] != 0, senses[2] != 0};
        FACE_s* face = step(body, "g_make_face", [&] { return EUL_g_make_face(3, edges.data(), plus, nullptr, false); });
        *out = body;
        return face;
    }
};

TEST_F(GeneralFaces, a_face_on_the_wire_triangle_reuses_the_wire_fins)
{
    BODY_s* body = wire();
    EUL_set_body_type(body, EUL_general_body);
    SHELL_s* shell = body->region->shell;
    const std::vector<EDGE_s*> edges = wire_edges(shell);
    ASSERT_EQ(edges.size(), 3u);
    const std::set<HALFEDGE_s*> before = fins_of_edges(edges);
    const std::vector<char> senses = loop_senses(edges);
    bool plus[3] = {senses[0] != 0, senses[1] != 0, senses[2] != 0};
    FACE_s* face = step(body, "g_make_face", [&] { return EUL_g_make_face(3, edges.data(), plus, nullptr, false); });

    EXPECT_EQ(count(body).faces, 1);
    EXPECT_EQ(face->shell, shell);
    EXPECT_EQ(face->front_shell, shell) << "the face's other side is reached round its boundary: no split";
    ASSERT_NE(face->loop, nullptr);
    EXPECT_EQ(face->loop->next, nullptr);
    EXPECT_EQ(loop_length(face->loop), 3);
    EXPECT_TRUE(fins_of_edges(edges) == before) << "the six wire fins are reused, none added";
    EXPECT_EQ(shell->edge, nullptr);
    for (EDGE_s* e : edges) {
        EXPECT_EQ(e->owner, reinterpret_cast<node*>(body)) << "a face edge is owned by the body";
        int real = 0;
        for (HALFEDGE_s* h : EUL__ring_of(e)) real += h->loop != nullptr ? 1 : 0;
        EXPECT_EQ(real, 1);
    }
    EXPECT_EQ(count(body).edges, 3);
    EXPECT_EQ(step(body, "g_split_shell_at_face", [&] { return EUL_g_split_shell_at_face(face, true, true); }),
              nullptr);
    EXPECT_EQ(DS_traverse_depth(), -1);
}

TEST_F(GeneralFaces, a_laminar_ring_made_then_killed_restores_the_face)
{
    BODY_s* body = nullptr;
    FACE_s* face = triangle_face(&body);
    const snapshot before = take(body, true);
    EDGE_s* ring = step(body, "g_make_laminar_ring", [&] { return EUL_g_make_laminar_ring(face); });
    EXPECT_EQ(ring->halfedge->vertex, nullptr);
    EXPECT_EQ(face->loop, ring->halfedge->loop) << "the ring's loop heads the face's chain";
    EXPECT_EQ(loop_length(face->loop), 1);
    EXPECT_EQ(count(body).edges, 4);
    EXPECT_EQ(count(body).shells, 1) << "the same shell on both sides merges nothing";
    step(body, "g_kill_laminar_ring", [&] { EUL_g_kill_laminar_ring(ring, false); });
    EXPECT_TRUE(take(body, true) == before);
    EXPECT_EQ(DS_traverse_depth(), -1);
}

TEST_F(GeneralFaces, a_laminar_ring_joins_the_two_sides_of_a_face_and_its_kill_parts_them)
{
    BODY_s* body = cube();
    EUL_set_body_type(body, EUL_general_body);
    FACE_s* top = only_face(body);
    ASSERT_NE(top->shell, top->front_shell);
    EDGE_s* ring = step(body, "g_make_laminar_ring", [&] { return EUL_g_make_laminar_ring(top); });
    EXPECT_EQ(count(body).regions, 1);
    EXPECT_EQ(count(body).shells, 1);
    EXPECT_EQ(top->shell, top->front_shell);
    step(body, "g_kill_laminar_ring", [&] { EUL_g_kill_laminar_ring(ring, false); });
    EXPECT_EQ(count(body).regions, 2) << "the closed shell's two sides part again";
    EXPECT_EQ(count(body).shells, 2);
    EXPECT_NE(top->shell, top->front_shell);
    EXPECT_EQ(count(body).faces, 6);
    EXPECT_EQ(count(body).edges, 12);
    EXPECT_FALSE(any_mark(body));
}

TEST_F(GeneralFaces, reversing_a_face_flips_its_sense_and_swaps_its_shells)
{
    struct reversal_case {
        const char* name;
        bool cube;
    };
    for (const reversal_case c : {reversal_case{"the wire triangle's face", false}, reversal_case{"a cube's face", true}}) {
        SCOPED_TRACE(c.name);
        BODY_s* body = nullptr;
        FACE_s* face = nullptr;
        if (c.cube) {
            body = cube();
            EUL_set_body_type(body, EUL_general_body);
            face = only_face(body);
            // At the head of its front chain too, where reversing twice
            // leaves it, so that chain order can be compared.
            EUL__move_face_to_shell(face, true, face->front_shell);
        } else {
            face = triangle_face(&body);
        }
        const snapshot before = take(body, false);
        const char sense = face->sense;
        SHELL_s* back = face->shell;
        SHELL_s* front = face->front_shell;
        std::vector<std::pair<HALFEDGE_s*, char>> fins;
        HALFEDGE_s* h = face->loop->halfedge;
        do {
            fins.emplace_back(h, h->sense);
            h = h->forward;
        } while (h != face->loop->halfedge);

        step(body, "g_reverse_face", [&] { EUL_g_reverse_face(face); });
        EXPECT_NE(face->sense, sense);
        EXPECT_EQ(face->shell, front);
        EXPECT_EQ(face->front_shell, back);
        for (auto [fin, old] : fins) EXPECT_NE(fin->sense, old);
        EXPECT_EQ(face->loop->halfedge->backward, fins[1].first) << "the loop runs the other way";
        EXPECT_FALSE(any_mark(body));

        step(body, "g_reverse_face", [&] { EUL_g_reverse_face(face); });
        EXPECT_TRUE(take(body, false) == before) << "reversing twice restores the face";
        EXPECT_EQ(DS_traverse_depth(), -1);
    }
}

TEST_F(GeneralFaces, reversing_loops_given_as_extra_loops_settles_their_edges)
{
    // A cube's six loops reversed as extra loops (no face listed), then
    // again through their faces: each pass leaves a sound body, and the two
    // together give back the cube.
    BODY_s* body = cube();
    const snapshot before = take(body, false);
    const std::vector<FACE_s*> faces = faces_of(body);
    std::vector<LOOP_s*> loops;
    for (FACE_s* f : faces) loops.push_back(f->loop);
    step(body, "g_reverse_face_loops", [&] {
        EUL_g_reverse_face_loops(0, nullptr, static_cast<int>(loops.size()), loops.data());
    });
    EXPECT_FALSE(any_mark(body));
    EXPECT_FALSE(take(body, false) == before);
    step(body, "g_reverse_face_loops",
         [&] { EUL_g_reverse_face_loops(static_cast<int>(faces.size()), faces.data(), 0, nullptr); });
    EXPECT_TRUE(take(body, false) == before);

    // The face set reversal with further nodes: loops among them are
    // reversed with the faces, other nodes skipped.
    std::vector<node*> further = {reinterpret_cast<node*>(body->region)};
    for (std::size_t i = 1; i < faces.size(); ++i) further.push_back(reinterpret_cast<node*>(faces[i]->loop));
    step(body, "reverse_faces_and_nodes", [&] {
        EUL_reverse_faces_and_nodes(1, faces.data(), static_cast<int>(further.size()), further.data());
    });
    for (FACE_s* f : faces) {
        const HALFEDGE_s* h = f->loop->halfedge;
        do {
            EXPECT_NE(h->other->sense, h->sense) << "every edge keeps one fin of each sense";
            h = h->forward;
        } while (h != f->loop->halfedge);
    }
    EXPECT_EQ(DS_traverse_depth(), -1);
}

TEST_F(GeneralFaces, wire_edges_join_vertices_and_their_shells)
{
    struct wire_case {
        const char* name;
        int acorns;     // acorn shells made in an empty body
        int joins;      // 0: edge to a new vertex from acorn 0; 1: acorn 0 to acorn 1; 2: acorn 0 to itself
        int vertices;   // afterwards
    };
    for (const wire_case c : {wire_case{"an acorn to a new vertex", 1, 0, 2}, wire_case{"two acorns", 2, 1, 2},
                              wire_case{"an acorn to itself", 1, 2, 1}}) {
        SCOPED_TRACE(c.name);
        BODY_s* body = EUL_make_empty_body(partition);
        REGION_s* region = body->region;
        std::vector<VERTEX_s*> acorns;
        for (int i = 0; i < c.acorns; ++i) acorns.push_back(EUL_make_acorn_shell(region)->vertex);
        expect_sound(body, "acorns");
        EDGE_s* edge = nullptr;
        if (c.joins == 0)
            edge = step(body, "g_make_wire_edge_vertex", [&] { return EUL_g_make_wire_edge_vertex(acorns[0], region); });
        else
            edge = step(body, "g_make_wire_edge", [&] {
                return EUL_g_make_wire_edge(acorns[0], acorns[c.joins == 1 ? 1 : 0], region);
            });
        EXPECT_EQ(count(body).shells, 1);
        EXPECT_EQ(count(body).edges, 1);
        EXPECT_EQ(count(body).vertices, c.vertices);
        EXPECT_EQ(edge->halfedge->other->vertex, acorns[0]) << "the first vertex takes the '-' end";
        EXPECT_EQ(region->shell->vertex, nullptr) << "no acorn is left";
        for (VERTEX_s* v : acorns) EXPECT_EQ(v->owner, reinterpret_cast<node*>(body));

        // A second edge between the two ends of the first stays in its shell.
        VERTEX_s* a = edge->halfedge->other->vertex;
        VERTEX_s* b = edge->halfedge->vertex;
        step(body, "g_make_wire_edge", [&] { return EUL_g_make_wire_edge(b, a, region); });
        EXPECT_EQ(count(body).shells, 1);
        EXPECT_EQ(count(body).edges, 2);
    }
}

TEST_F(GeneralFaces, fragmenting_keeps_what_meets_only_at_a_vertex)
{
    // A wire edge from a cube's corner lies in the cube's outer shell and
    // stays there when that shell is fragmented.
    BODY_s* body = cube();
    EUL_set_body_type(body, EUL_general_body);
    REGION_s* outside = body->region;
    VERTEX_s* corner = body->vertex;
    EDGE_s* spur = step(body, "g_make_wire_edge_vertex", [&] { return EUL_g_make_wire_edge_vertex(corner, outside); });
    auto* shell = reinterpret_cast<SHELL_s*>(spur->owner);
    ASSERT_EQ(DS_node_type(shell), SHELL_nt);
    EXPECT_EQ(shell->region, outside);
    const snapshot before = take(body, true);
    step(body, "g_fragment_shell", [&] { EUL_g_fragment_shell(shell); });
    EXPECT_TRUE(take(body, true) == before);

    // A second wire edge from the spur's free end joins the same shell.
    EDGE_s* tail = step(body, "g_make_wire_edge_vertex",
                        [&] { return EUL_g_make_wire_edge_vertex(spur->halfedge->vertex, outside); });
    EXPECT_EQ(tail->owner, spur->owner);
    EXPECT_EQ(count(body).vertices, 10);
    EXPECT_FALSE(any_mark(body));
    EXPECT_EQ(DS_traverse_depth(), -1);

    // Two cubes in one shell glued at a corner: their faces meet only
    // there, and fragmenting keeps them together.
    BODY_s* a = cube();
    BODY_s* b = cube();
    SHELL_s* sb = only_face(b)->shell;
    VERTEX_s* ka = a->vertex;
    VERTEX_s* kb = b->vertex;
    EUL_merge_bodies(a, b);
    EUL_set_body_type(a, EUL_general_body);
    SHELL_s* sa = nullptr;
    for (const REGION_s* r = a->region; r != nullptr; r = r->next)
        for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
            if (s->face != nullptr && s != sb) sa = s;
    ASSERT_EQ(sa->region, sb->region);
    step(a, "merge_shells", [&] { EUL_merge_shells(sa, sb); });
    step(a, "g_glue_vertices", [&] { EUL_g_glue_vertices(ka, kb, a->region); });
    const snapshot glued = take(a, true);
    step(a, "g_fragment_shell", [&] { EUL_g_fragment_shell(sa); });
    EXPECT_TRUE(take(a, true) == glued);
    EXPECT_EQ(count(a).faces, 12);
}

TEST_F(GeneralFaces, a_face_on_the_rim_of_an_open_box_closes_it)
{
    // The cube's top deleted (its edges stay, each with a wire fin where
    // the top's fin was); a face on those edges in the top's order and
    // senses takes the wire fins and closes the box, its front side then
    // parted from its back into a shell and region of its own.
    BODY_s* body = cube();
    EUL_set_body_type(body, EUL_general_body);
    FACE_s* top = only_face(body);
    std::vector<EDGE_s*> rim;
    std::vector<char> senses;
    HALFEDGE_s* h = top->loop->halfedge;
    do {
        rim.push_back(h->edge);
        senses.push_back(h->sense == EUL_plus ? 1 : 0);
        h = h->forward;
    } while (h != top->loop->halfedge);
    LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
    LIS_append_pointer(list, top);
    step(body, "g_delete_entities", [&] { EUL_g_delete_entities(list, 1, 0); });
    LIS_free(list);
    ASSERT_EQ(count(body).shells, 1);
    const std::set<HALFEDGE_s*> before = fins_of_edges(rim);

    bool plus[4] = {senses[0] != 0, senses[1] != 0, senses[2] != 0, senses[3] != 0};
    FACE_s* lid = step(body, "g_make_face", [&] { return EUL_g_make_face(4, rim.data(), plus, nullptr, false); });
    EXPECT_EQ(loop_length(lid->loop), 4);
    EXPECT_TRUE(fins_of_edges(rim) == before) << "the wire fins are taken, none added";
    for (EDGE_s* e : rim) {
        EXPECT_EQ(EUL__ring_of(e).size(), 2u);
        EXPECT_NE(e->halfedge->loop, nullptr);
        EXPECT_NE(e->halfedge->other->loop, nullptr);
    }
    const counts c = count(body);
    EXPECT_EQ(c.faces, 6);
    EXPECT_EQ(c.edges, 12);
    EXPECT_EQ(c.regions, 2);
    EXPECT_EQ(c.shells, 2);
    EXPECT_NE(lid->shell, lid->front_shell);
    EXPECT_EQ(DS_traverse_depth(), -1);
}

}  // namespace
