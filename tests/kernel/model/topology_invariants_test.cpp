// Bodies built by the Euler operators keep every topology invariant after
// each step, and the checker catches a corrupted or cyclic fin chain with a
// fault instead of hanging, and a loop of one fin that cannot close.
#include "tests/kernel/model/topology_fixture.h"

namespace {

using BuiltBodies = Topology;

TEST_F(BuiltBodies, a_cube_is_sound_after_every_step_and_has_the_counts_of_a_cube)
{
    BODY_s* body = cube();
    const counts c = count(body);
    EXPECT_EQ(c.vertices, 8);
    EXPECT_EQ(c.edges, 12);
    EXPECT_EQ(c.faces, 6);
    EXPECT_EQ(c.loops, 6);
    EXPECT_EQ(c.regions, 2);
    EXPECT_EQ(body->body_type, EUL_solid_body);
    EXPECT_NE(body->shell, nullptr);
    EXPECT_TRUE(DS_check(2));
}

TEST_F(BuiltBodies, a_sheet_is_sound_after_every_step)
{
    BODY_s* body = sheet();
    const counts c = count(body);
    EXPECT_EQ(c.vertices, 4);
    EXPECT_EQ(c.edges, 4);
    EXPECT_EQ(c.faces, 2);
    EXPECT_EQ(body->body_type, EUL_sheet_body);
}

TEST_F(BuiltBodies, a_wire_triangle_is_sound_after_every_step)
{
    BODY_s* body = wire();
    const counts c = count(body);
    EXPECT_EQ(c.vertices, 3);
    EXPECT_EQ(c.edges, 3);
    EXPECT_EQ(c.faces, 0);
    EXPECT_EQ(body->edge, nullptr) << "wire edges live in their shell's chain";
}

// Each corruption of a cube is named by the checker, which stops on links
// that loop instead of following them.
TEST_F(BuiltBodies, the_checker_names_each_broken_chain_and_ring_of_a_cube)
{
    struct broken_case {
        const char* name;
        void (*corrupt)(BODY_s*);
        const char* fault;
    };
    const broken_case cases[] = {
        {"a loop ring with a null link",
         [](BODY_s* b) { b->edge->halfedge->forward->forward = nullptr; }, "broken loop ring"},
        {"a loop ring that comes back to its second fin",
         [](BODY_s* b) {
             HALFEDGE_s* first = b->edge->halfedge->loop->halfedge;
             HALFEDGE_s* last = first->backward;
             last->forward = first->forward;
         },
         "loop ring does not close"},
        {"a face chain that comes back on itself",
         [](BODY_s* b) {
             FACE_s* f = b->region->next != nullptr ? b->region->next->shell->face : b->region->shell->face;
             f->next->next = f;
         },
         "cyclic face chain"},
        {"an edge chain that loops",
         [](BODY_s* b) { b->edge->next->next->next = b->edge->next; }, "cyclic edge chain"},
        {"a vertex whose fin chain misses the entry fin",
         [](BODY_s* b) {
             HALFEDGE_s* entry = b->edge->halfedge;
             VERTEX_s* v = entry->vertex;
             if (v->halfedge == entry) v->halfedge = entry->next_at_vx;
             else
                 for (HALFEDGE_s* h = v->halfedge; h != nullptr; h = h->next_at_vx)
                     if (h->next_at_vx == entry) h->next_at_vx = entry->next_at_vx;
         },
         "entry fin missing from its vertex's chain"},
        {"a vertex fin chain holding one end twice",
         [](BODY_s* b) {
             VERTEX_s* v = b->vertex;
             HALFEDGE_s* last = v->halfedge;
             while (last->next_at_vx != nullptr) last = last->next_at_vx;
             // A second fin of the first fin's edge end, made by hand.
             auto* twin = reinterpret_cast<HALFEDGE_s*>(DS_copy_node(reinterpret_cast<node*>(v->halfedge), DS_permanent));
             twin->next_at_vx = nullptr;
             last->next_at_vx = twin;
         },
         "edge end twice in a vertex chain"},
        {"a fin of an edge of two vertices alone in a loop of its own, ending at the edge's vertex",
         [](BODY_s* b) {
             HALFEDGE_s* entry = b->edge->halfedge;
             FACE_s* face = entry->loop->face;
             auto* loop = reinterpret_cast<LOOP_s*>(DS_alloc_node(LOOP_nt, 0, DS_permanent, nullptr));
             auto* fin = reinterpret_cast<HALFEDGE_s*>(DS_alloc_node(HALFEDGE_nt, 0, DS_permanent, nullptr));
             loop->face = face;
             loop->halfedge = fin;
             loop->next = face->loop->next;
             face->loop->next = loop;
             fin->loop = loop;
             fin->forward = fin->backward = fin;
             fin->edge = b->edge;
             // A '-' fin ending at the edge's '-' vertex, so the fin alone in
             // its loop is the only fault.
             fin->sense = '-';
             fin->vertex = entry->other->vertex;
             fin->other = entry->other;
             entry->other = fin;
         },
         "fin alone in its loop on an edge of two vertices"},
    };
    for (const broken_case& c : cases) {
        BODY_s* body = cube();
        c.corrupt(body);
        const std::string described = TOP_describe(TOP_check_body(body));
        EXPECT_NE(described.find(c.fault), std::string::npos) << c.name << ":\n" << described;
    }
}

}  // namespace
