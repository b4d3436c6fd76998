// Imprinting and gluing at twist vertices: the count of marked edges at the
// far vertex of an edge.
#include "kernel/local_ops/eul.h"
#include "tests/kernel/local_ops/lop_fixture.h"

namespace {

class LopPrrImprint : public LopFixture {
protected:
    static EDGE_s* edge_between(const BODY_s* body, const VERTEX_s* a, const VERTEX_s* b)
    {
        for (EDGE_s* e = body->edge; e != nullptr; e = e->next) {
            const VERTEX_s* p = e->halfedge->vertex;
            const VERTEX_s* q = e->halfedge->other->vertex;
            if ((p == a && q == b) || (p == b && q == a)) return e;
        }
        return nullptr;
    }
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

}  // namespace
