// Slitting the 10 mm cube along a halfedge set: round one face the body
// opens into a sliver face of two loops, each new vertex with a copy of its
// source's point and its tolerance; along a ring edge one edge and one face
// more.
#include "kernel/local_ops/lop.h"
#include "kernel/model/eul.h"
#include "tests/kernel/model/body_tally.h"
#include "tests/kernel/model/tolerant_cube_fixture.h"

namespace {

class LopSlit : public TolerantCube {
protected:
    static node* n(void* p) { return reinterpret_cast<node*>(p); }

    using tally = body_tally;
    static tally count(const BODY_s* b) { return tally_of(b); }
    static int n_loops(const FACE_s* f)
    {
        int k = 0;
        for (const LOOP_s* l = f->loop; l != nullptr; l = l->next) ++k;
        return k;
    }
};

TEST_F(LopSlit, RoundOneFaceOpensASliverOfTwoLoops)
{
    for (int i = 0; i < 8; ++i) ASSERT_EQ(MOD_set_vertex_tol(vertex(i), 1e-5 * (i + 1)), 7);
    node* mark = DS_temp_mark();
    FACE_s* top = face(0);
    FACE_SET_s* fs = LOP_create_fa_set(n(top->shell), nullptr, 1);
    HALFEDGE_SET_s* hs = LOP_create_he_set(fs, nullptr, 8, nullptr);
    HALFEDGE_s* h = top->loop->halfedge;
    std::vector<HALFEDGE_s*> chain;
    for (int i = 0; i < 4; ++i, h = h->forward) chain.push_back(h);
    for (HALFEDGE_s* g : chain) LOP_add_to_he_set(hs, nullptr, nullptr, 0, n(g));
    std::set<VERTEX_s*> before;
    for (VERTEX_s* v = body->vertex; v != nullptr; v = v->next) before.insert(v);
    FACE_s* sliver = LOP_slit_he_set(hs);
    ASSERT_NE(sliver, nullptr);
    EXPECT_TRUE(TOP_check_body(body).empty()) << TOP_describe(TOP_check_body(body));
    const tally t = count(body);
    EXPECT_EQ(t.vertices, 12);
    EXPECT_EQ(t.edges, 16);
    EXPECT_EQ(t.faces, 7);
    EXPECT_EQ(n_loops(sliver), 2);
    int made = 0;
    for (VERTEX_s* v = body->vertex; v != nullptr; v = v->next) {
        if (before.count(v) != 0) continue;
        ++made;
        ASSERT_NE(v->point, nullptr);
        bool twin = false;
        for (VERTEX_s* w : before)
            if (w->point != nullptr && w->point->pvec.x == v->point->pvec.x && w->point->pvec.y == v->point->pvec.y &&
                w->point->pvec.z == v->point->pvec.z) {
                EXPECT_NE(w->point, v->point) << "a copy, not a share";
                EXPECT_EQ(w->tolerance, v->tolerance);
                twin = true;
            }
        EXPECT_TRUE(twin);
    }
    EXPECT_EQ(made, 4);
    for (EDGE_s* e = body->edge; e != nullptr; e = e->next) EXPECT_NE(e->curve, nullptr);
    DS_temp_clear(mark);
}

}  // namespace
