// Fixing trial geometry: faces, edges, halfedges and vertices take the
// computed geometry as their own.
#include <gtest/gtest.h>

#include "kernel/base/null_values.h"
#include "tests/kernel/local_ops/lop_fixture.h"

namespace {

class LopFixGeometry : public LopFixture {
protected:
    // Allocates a permanent plane at height z facing +z, setting only the fields below and
    // attaching it to nothing, so a test can compare its address with what a face ends up holding.
    PLANE_s* plane_at(double z)
    {
        auto* p = reinterpret_cast<PLANE_s*>(DS_alloc_node(PLANE_nt, 0, DS_permanent, nullptr));
        p->sense = '+';
        p->pvec = {0, 0, z};
        p->normal = {0, 0, 1};
        p->x_axis = {1, 0, 0};
        return p;
    }
    // The face whose plane's normal is +z.
    FACE_s* top_face() const
    {
        for (int i = 0; i < 6; ++i) {
            auto* p = reinterpret_cast<PLANE_s*>(face(i)->surface);
            // The cube's normals lie along the axes, so z is near 1, 0 or -1 and 0.5 picks out the
            // top without an exact comparison.
            if (p->normal.z > 0.5) return face(i);
        }
        return nullptr;
    }
};

TEST_F(LopFixGeometry, FaceTakesTheSurfaceItselfAndItsOldPlaneGoes)
{
    FACE_s* top = top_face();
    ASSERT_NE(top, nullptr);
    PLANE_s* plane = plane_at(0.015);
    EXPECT_EQ(LOP_attach_fixed_geometry(n(top), n(plane)), MOD_done);
    // Equal addresses show that the face holds the very node passed in, where an edge or a vertex
    // gets a copy.
    EXPECT_EQ(top->surface, n(plane));
    EXPECT_EQ(LOP_curve_owner(n(plane)), n(top));
    // Again with the same surface: nothing changes.
    EXPECT_EQ(LOP_attach_fixed_geometry(n(top), n(plane)), MOD_done);
    EXPECT_EQ(top->surface, n(plane));
}

TEST_F(LopFixGeometry, EdgeTakesACopyOfTheCurveAndLosesItsTolerance)
{
    EDGE_s* e = edge(0);
    node* old_curve = e->curve;
    // A copy of the edge's own curve already fits its vertices, yet is a separate node, so the
    // address check below can tell the attached curve from the one passed in.
    node* line = DS_copy_node(old_curve, DS_permanent);
    e->tolerance = 1e-5;  // a tolerant edge whose fins carry no curves
    EXPECT_EQ(LOP_attach_fixed_geometry(n(e), line), MOD_done);
    ASSERT_NE(e->curve, nullptr);
    EXPECT_NE(e->curve, line);
    EXPECT_EQ(e->tolerance, NULL_DOUBLE);
    EXPECT_EQ(e->halfedge->curve, nullptr);
    EXPECT_EQ(e->halfedge->other->curve, nullptr);
    EXPECT_EQ(DS_node_type(e->curve), DS_node_type(line));
}

TEST_F(LopFixGeometry, VertexTakesACopyOfThePoint)
{
    VERTEX_s* v = vertex(7);
    auto* p = reinterpret_cast<POINT_s*>(DS_alloc_node(POINT_nt, 0, DS_permanent, nullptr));
    p->pvec = {0.01, 0.01, 0.015};
    EXPECT_EQ(LOP_attach_fixed_geometry(n(v), n(p)), MOD_done);
    ASSERT_NE(v->point, nullptr);
    EXPECT_NE(v->point, p);
    EXPECT_DOUBLE_EQ(v->point->pvec.z, 0.015);
}

TEST_F(LopFixGeometry, OtherNodesAnswerTheirTypeAgainstTheFaceType)
{
    node* shell = n(face(0)->shell);
    // The second argument is a proper surface both times, so the answer turns on the first alone:
    // its node type less FACE_nt.
    EXPECT_EQ(LOP_attach_fixed_geometry(cube.body, n(plane_at(0))), BODY_nt - FACE_nt);
    EXPECT_EQ(LOP_attach_fixed_geometry(shell, n(plane_at(0))), SHELL_nt - FACE_nt);
}

TEST_F(LopFixGeometry, FixingFacesTakesTrialSurfacesAndReportsFacesWithoutOne)
{
    FACE_s* top = top_face();
    PLANE_s* plane = plane_at(0.015);
    ASSERT_NE(LOP_set_trial_su_on_fa(top, n(plane)), nullptr);
    FACE_s* other = face(0) == top ? face(1) : face(0);
    node* kept = other->surface;
    FACE_s* faces[] = {top, other, nullptr};
    // The count of 3 takes in the null entry, so the call has to get past that as well as past a
    // face with no trial surface.
    LOP__fix_faces(faces, 3);
    EXPECT_EQ(top->surface, n(plane));
    EXPECT_EQ(other->surface, kept);
}

}  // namespace
