// New loops of the cube's bottom face sent to the faces that hold them:
// circles imprinted one around the other, and a cut from the boundary to a
// hole.
#include "tests/kernel/intersect/imp_fixture.h"

namespace {

constexpr double mid = 0.005;

class ImpLoops : public ImpCube {
protected:
    static int loops_of(const FACE_s* f)
    {
        int n = 0;
        for (const LOOP_s* l = f->loop; l != nullptr && n < 100; l = l->next) ++n;
        return n;
    }

    // Imprints a circle about the face's middle; its ring edge.
    EDGE_s* ring(double radius)
    {
        piece p = full_circle({mid, mid, 0}, radius);
        const std::vector<IFA_i*> got = intersect(bottom, p);
        EXPECT_EQ(got.size(), 1u);
        EXPECT_EQ(imprint(bottom), 0);
        expect_sound();
        return got.empty() ? nullptr : reinterpret_cast<EDGE_s*>(got[0]->result);
    }
};

TEST_F(ImpLoops, closed_edge_around_a_hole_makes_the_inner_face_and_takes_the_hole_into_it)
{
    fin_side = 1;  // the '-' fin's side (inside the circles here) becomes the new face
    EDGE_s* small = ring(0.001);
    ASSERT_NE(small, nullptr);
    ASSERT_EQ(loops_of(bottom), 2) << "the square keeps the small hole";
    const int faces = count().faces;
    EDGE_s* big = ring(0.003);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(count().faces, faces + 1);
    // The annulus between the circles holds the big circle's inner loop and
    // the small hole; the square keeps its boundary and the big hole.
    const FACE_s* annulus = big->halfedge->loop->face == bottom ? big->halfedge->other->loop->face
                                                                  : big->halfedge->loop->face;
    EXPECT_EQ(loops_of(annulus), 2);
    EXPECT_EQ(loops_of(bottom), 2);
    const FACE_s* small_sides[2] = {small->halfedge->loop->face, small->halfedge->other->loop->face};
    EXPECT_TRUE(small_sides[0] == annulus || small_sides[1] == annulus) << "the small hole moved into the annulus";
    EXPECT_TRUE(small_sides[0] != bottom && small_sides[1] != bottom);
}

TEST_F(ImpLoops, cut_from_the_boundary_to_a_hole_joins_the_two_loops_into_one)
{
    fin_side = 1;
    ASSERT_NE(ring(0.001), nullptr);
    ASSERT_EQ(loops_of(bottom), 2);
    const int faces = count().faces;
    piece p = segment({mid, -0.005, 0}, {mid, mid - 0.001, 0});
    ASSERT_EQ(intersect(bottom, p).size(), 1u);
    ASSERT_EQ(imprint(bottom), 0);
    expect_sound();
    EXPECT_EQ(count().faces, faces);
    EXPECT_EQ(loops_of(bottom), 1);
}

}  // namespace
