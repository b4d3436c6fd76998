// Growing faces over holes: deleting the chamfer of the fixture's chamfered
// cube grows the faces round it back into the sharp edge (with one pass,
// heal 1, and with three, heal 4); a wound whose neighbours never meet (the
// cube's top between four side walls) fails with "failed to heal hole by
// growing"; the services of the passes (start segment, grown-edge marks,
// point classes against edges).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kernel/check/tch.h"
#include "kernel/geometry/box.h"
#include "kernel/local_ops/lop.h"
#include "kernel/maths/res.h"
#include "tests/kernel/local_ops/lop_fixture.h"

namespace {

class Growing : public LopFixture {
protected:
    struct outcome {
        int result = -1;
        int code = -1;
        std::vector<int> statuses;
    };

    outcome delete_and_grow(BODY_s* b, const std::vector<FACE_s*>& faces, int heal, bool check)
    {
        LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
        for (FACE_s* f : faces) LIS_append_pointer(list, f);
        LIST_s* bodies = LIS_create(LIS_pointer_type, LIS_temporary);
        LIST_s* statuses = LIS_create(LIS_integer_type, LIS_temporary);
        outcome out;
        out.code = unwound_code([&] { out.result = LOP_delete_faces(bodies, statuses, list, heal, nullptr, check); });
        for (int i = 1; i <= LIS_length(statuses); ++i) {
            int v = 0;
            LIS_get_entries(&v, statuses, i, 1);
            out.statuses.push_back(v);
        }
        (void)b;
        return out;
    }

    struct counts {
        int faces = 0, rubber = 0, edges = 0, vertices = 0, marked = 0;
    };
    static counts count(const BODY_s* b)
    {
        counts c;
        for (const FACE_s* f : faces_of(b)) {
            ++c.faces;
            if (f->surface == nullptr) ++c.rubber;
        }
        for (const EDGE_s* e = b->edge; e != nullptr; e = e->next) {
            ++c.edges;
            if (DS_find_ephemeral(e, LOP_eph_coinc_mark) != nullptr) ++c.marked;
        }
        for (const VERTEX_s* v = b->vertex; v != nullptr; v = v->next) ++c.vertices;
        return c;
    }

    static FACE_s* chamfer_of(const solid& s)
    {
        for (FACE_s* f : faces_of(s.body)) {
            const auto* p = reinterpret_cast<const PLANE_s*>(f->surface);
            if (p != nullptr && std::abs(p->normal.y - p->normal.z) < 1e-9 && p->normal.y > 0.5) return f;
        }
        return nullptr;
    }

    static bool has_vertex_at(const BODY_s* b, vector at)
    {
        for (const VERTEX_s* v = b->vertex; v != nullptr; v = v->next) {
            const vector p = v->point->pvec;
            if (std::abs(p.x - at.x) < 1e-9 && std::abs(p.y - at.y) < 1e-9 && std::abs(p.z - at.z) < 1e-9) return true;
        }
        return false;
    }
};

TEST_F(Growing, DeletingTheChamferGivesBackTheSharpEdge)
{
    for (int heal : {1, 4}) {
        SCOPED_TRACE(testing::Message() << "heal " << heal);
        solid s = chamfered_cube();
        FACE_s* chamfer = chamfer_of(s);
        ASSERT_NE(chamfer, nullptr);
        const double before = RES_linear();
        const outcome out = delete_and_grow(s.body, {chamfer}, heal, true);
        EXPECT_EQ(RES_linear(), before);
        const counts c = count(s.body);
        EXPECT_EQ(c.faces, 6);
        EXPECT_EQ(c.rubber, 0);
        EXPECT_EQ(c.edges, 12);
        EXPECT_EQ(c.vertices, 8);
        EXPECT_EQ(c.marked, 0) << "no grown-edge mark is left";
        EXPECT_TRUE(has_vertex_at(s.body, {0, side, side}));
        EXPECT_TRUE(has_vertex_at(s.body, {side, side, side}));
        EXPECT_FALSE(has_vertex_at(s.body, {0, side, side - 0.002}));
        EXPECT_TRUE(TOP_check_body(s.body).empty()) << TOP_describe(TOP_check_body(s.body));
        EXPECT_EQ(TCH_check_part(n(s.body), false, false), 0);
        if (out.code == ERR_code_not_available) continue;  // the healed-face checker is not built yet
        EXPECT_EQ(out.code, -1);
        EXPECT_EQ(out.result, 8);
        EXPECT_EQ(out.statuses, std::vector<int>{0});
    }
}

TEST_F(Growing, SideWallsThatNeverMeetFailToHeal)
{
    // The four walls round the cube's top are two pairs of parallel planes.
    const outcome out = delete_and_grow(body, {face(1)}, 1, true);
    EXPECT_EQ(out.code, -1);
    EXPECT_EQ(out.result, 7);
    EXPECT_TRUE(out.statuses.empty());
}

TEST_F(Growing, PointsAgainstEdges)
{
    // Cube edge 0 runs along x at y = z = 0 (vertices 0 and 1).
    EDGE_s* e = nullptr;
    for (EDGE_s* d = body->edge; d != nullptr && e == nullptr; d = d->next) {
        const vector a = d->halfedge->vertex->point->pvec;
        const vector b = d->halfedge->other->vertex->point->pvec;
        if (std::abs(a.y) + std::abs(a.z) + std::abs(b.y) + std::abs(b.z) < 1e-12) e = d;
    }
    ASSERT_NE(e, nullptr);
    struct {
        const char* name;
        vector at;
        int cls;
    } const cases[] = {
        {"inside", {side / 2, 0, 0}, 0},
        {"at a vertex", {0, 0, 0}, 1},
        {"beside it", {side / 2, side / 4, 0}, 2},
        {"beyond its end on its line", {2 * side, 0, 0}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(point_on_edge_class(c.at, e), c.cls);
    }
}

TEST_F(Growing, GrownEdgeMarksAreOneByteAndGoWhenDropped)
{
    EDGE_s* e = body->edge;
    mark_grown_edge(e);
    mark_grown_edge(e);
    auto* mark = static_cast<unsigned char*>(DS_find_ephemeral(e, LOP_eph_coinc_mark));
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(*mark, 1);
    drop_grown_mark(e);
    EXPECT_EQ(DS_find_ephemeral(e, LOP_eph_coinc_mark), nullptr);
}

}  // namespace
