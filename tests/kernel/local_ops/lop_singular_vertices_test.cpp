// Isolated vertices at the singular points of a face's surface: a cone face
// (apex at the origin) bounded by one circle at z = 1 gets one isolated
// vertex at its apex, and only once.
#include <cmath>

#include "kernel/data/lis.h"
#include "kernel/local_ops/lop.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "tests/kernel/model/topology_fixture.h"

namespace {

// Builds a face with a known surface by splitting the face of a minimal solid with a ring edge,
// then attaching a circle to the edge and a cone or cylinder to the face on the chosen side. The
// tests call LOP_fix_singular_vertices or LOP_slit_he_set on it and read the outcome from the
// topology, through isolated or the body's counts. Bodies are built inside a temporary mark that
// the test clears at its end.
class LopSingularVertices : public Topology {
protected:
    static node* n(void* p) { return reinterpret_cast<node*>(p); }

    // The cone face: the face of the ring edge's fin of the given sense.
    FACE_s* cone_face(bool plus_side)
    {
        BODY_s* body = minimal_solid();
        FACE_s* face = nullptr;
        for (const REGION_s* r = body->region; r != nullptr; r = r->next)
            for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
                if (s->face != nullptr) face = s->face;
        HALFEDGE_s* plus = EUL_make_ring_face(face);
        HALFEDGE_s* fin = plus_side ? plus : plus->other;
        // The sine and cosine of 45 degrees are both the root of 0.5. At that half angle the
        // radius shrinks by 1 for each unit along the axis, so a radius of 1 at z = 1 reaches 0 at
        // the origin, and the circle lies on the cone.
        const double h = std::sqrt(0.5);
        EXPECT_EQ(MOD_attach_geometry(n(fin->edge),
                                      n(GDS_create_circle(vector{0, 0, 1}, vector{0, 0, 1}, 1.0, 2, vector{1, 0, 0})),
                                      0),
                  MOD_done);
        FACE_s* cone = fin->loop->face;
        EXPECT_EQ(MOD_attach_geometry(n(cone),
                                      n(GDS_create_cone(vector{0, 0, 1}, vector{0, 0, 1}, 1.0, h, h, '+', 2,
                                                        vector{1, 0, 0})),
                                      0),
                  MOD_done);
        return cone;
    }

    // A face of a ring edge on the circle of radius 1 round the z axis at
    // z = 0, with the cylinder of that radius; answers the ring's fin in it.
    HALFEDGE_s* cylinder_fin(bool plus_side)
    {
        BODY_s* body = minimal_solid();
        FACE_s* face = nullptr;
        for (const REGION_s* r = body->region; r != nullptr; r = r->next)
            for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
                if (s->face != nullptr) face = s->face;
        HALFEDGE_s* plus = EUL_make_ring_face(face);
        HALFEDGE_s* fin = plus_side ? plus : plus->other;
        EXPECT_EQ(MOD_attach_geometry(n(fin->edge),
                                      n(GDS_create_circle(vector{0, 0, 0}, vector{0, 0, 1}, 1.0, 2, vector{1, 0, 0})),
                                      0),
                  MOD_done);
        EXPECT_EQ(MOD_attach_geometry(n(fin->loop->face),
                                      n(GDS_create_cylinder(vector{0, 0, 0}, vector{0, 0, 1}, 1.0, '+', 2,
                                                            vector{1, 0, 0})),
                                      0),
                  MOD_done);
        // Answers the fin, not the face, because the slit needs a halfedge; the face is reached
        // through fin->loop.
        return fin;
    }

    // An isolated vertex shows as a loop whose halfedge has no edge. The ring's own loop has a
    // halfedge with an edge, so it is not collected.
    static std::vector<VERTEX_s*> isolated(const FACE_s* f)
    {
        std::vector<VERTEX_s*> out;
        for (const LOOP_s* l = f->loop; l != nullptr; l = l->next)
            if (l->halfedge != nullptr && l->halfedge->edge == nullptr) out.push_back(l->halfedge->vertex);
        return out;
    }
};

TEST_F(LopSingularVertices, ConeApexGetsOneIsolatedVertex)
{
    RES_init(2);
    ASSERT_EQ(RES_init(1), 1);
    int matched = 0;
    // The test does not assume which fin's face holds the apex. It builds a new body for either
    // side and requires through matched that exactly one of them gains the vertex.
    for (bool side : {true, false}) {
        node* mark = DS_temp_mark();
        FACE_s* cone = cone_face(side);
        LIST_s* made = LOP_fix_singular_vertices(cone);
        ASSERT_NE(made, nullptr);
        // The list is empty even on the side where a vertex is added, so the new vertex has to be
        // looked for in the face's loops.
        EXPECT_EQ(made->list_length, 0);
        const std::vector<VERTEX_s*> first = isolated(cone);
        if (first.size() == 1) {
            ++matched;
            ASSERT_NE(first[0]->point, nullptr);
            EXPECT_NEAR(first[0]->point->pvec.x, 0.0, 1e-12);
            EXPECT_NEAR(first[0]->point->pvec.y, 0.0, 1e-12);
            EXPECT_NEAR(first[0]->point->pvec.z, 0.0, 1e-12);
            LOP_fix_singular_vertices(cone);
            EXPECT_EQ(isolated(cone).size(), 1u) << "a second call adds nothing";
        }
        DS_temp_clear(mark);
    }
    EXPECT_EQ(matched, 1) << "the apex lies inside the cone face on one side of the circle only";
    RES_init(2);
}

TEST_F(LopSingularVertices, IsolatedVertexOnACylinderFacesBoundaryGoes)
{
    RES_init(2);
    ASSERT_EQ(RES_init(1), 1);
    node* mark = DS_temp_mark();
    FACE_s* face = cylinder_fin(true)->loop->face;
    LOOP_s* loop = EUL_make_vertex_loop(face);
    // The point (1, 0, 0) lies at distance 1 from the axis at z = 0, so it is on the ring edge's
    // circle and not inside the face.
    ASSERT_EQ(MOD_attach_geometry(n(loop->halfedge->vertex), n(EUL_create_point(vector{1, 0, 0}, 2)), 0), MOD_done);
    // Confirms the vertex is there first; otherwise the empty result after the call would prove
    // nothing.
    ASSERT_EQ(isolated(face).size(), 1u);
    LIST_s* made = LOP_fix_singular_vertices(face);
    EXPECT_EQ(made->list_length, 0);
    EXPECT_TRUE(isolated(face).empty());
    DS_temp_clear(mark);
    RES_init(2);
}

TEST_F(LopSingularVertices, SlittingAlongARingEdgeAddsOneFaceAndOneEdge)
{
    node* mark = DS_temp_mark();
    HALFEDGE_s* fin = cylinder_fin(true);
    BODY_s* body = EUL__body_of_face(fin->loop->face);
    const counts before = count(body);
    FACE_SET_s* fs = LOP_create_fa_set(n(fin->loop->face->shell), nullptr, 1);
    HALFEDGE_SET_s* hs = LOP_create_he_set(fs, nullptr, 8, nullptr);
    LOP_add_to_he_set(hs, nullptr, nullptr, 0, n(fin));
    FACE_s* sliver = step(body, "slit_he_set", [&] { return LOP_slit_he_set(hs); });
    ASSERT_NE(sliver, nullptr);
    const counts after = count(body);
    EXPECT_EQ(after.faces, before.faces + 1);
    EXPECT_EQ(after.edges, before.edges + 1);
    // The ring edge has no end vertices to double, so the slit adds a second edge and the sliver
    // face but leaves the vertex count as it was.
    EXPECT_EQ(after.vertices, before.vertices);
    DS_temp_clear(mark);
}

}  // namespace
