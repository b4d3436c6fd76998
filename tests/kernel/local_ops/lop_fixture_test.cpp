// The fixture's Euler-built solids: their counts, sound topology (checked
// as they are built), and planes whose normals point out of the solid (away
// from an outer shell's centre, towards a cavity's).
#include <functional>
#include <string>
#include <vector>

#include "tests/kernel/local_ops/lop_fixture.h"

namespace {

class LopFixtureSolids : public LopFixture {
protected:
    static int count_edges(const BODY_s* b)
    {
        int k = 0;
        for (const EDGE_s* e = b->edge; e != nullptr; e = e->next) ++k;
        return k;
    }
};

TEST_F(LopFixtureSolids, CountsAndOutwardNormals)
{
    struct shape {
        std::string name;
        std::function<solid()> make;
        int vertices, edges, faces, regions;
    };
    // The counts satisfy V - E + F = 2 for each shell with faces: 10 - 15 + 7 = 2 for the
    // chamfered cube, and 24 - 36 + 18 = 6 for the box with its three shells.
    const std::vector<shape> shapes = {
        {"square pyramid", [&] { return pyramid(2, 2); }, 5, 8, 5, 2},
        {"oblong pyramid", [&] { return pyramid(2, 1); }, 5, 8, 5, 2},
        {"octahedron", [&] { return octahedron(); }, 6, 12, 8, 2},
        {"chamfered cube", [&] { return chamfered_cube(); }, 10, 15, 7, 2},
        {"box with two voids", [&] { return box_with_voids(); }, 24, 36, 18, 4},
    };
    for (const shape& sh : shapes) {
        SCOPED_TRACE(sh.name);
        // Building is put off until here so that failed expectations inside the fixture's finish
        // are reported under the shape's name.
        const solid s = sh.make();
        EXPECT_EQ(static_cast<int>(s.vertices.size()), sh.vertices);
        EXPECT_EQ(count_edges(s.body), sh.edges);
        EXPECT_EQ(static_cast<int>(s.faces.size()), sh.faces);
        int regions = 0;
        for (const REGION_s* r = s.body->region; r != nullptr; r = r->next) ++regions;
        EXPECT_EQ(regions, sh.regions);
        for (const REGION_s* r = s.body->region; r != nullptr; r = r->next)
            for (const SHELL_s* shell = r->shell; shell != nullptr; shell = shell->next) {
                // A shell without faces would leave k at 0 for the division below.
                if (shell->face == nullptr) continue;
                EXPECT_EQ(r->type, 'S') << "faces have the solid behind them";
                vector centre{0, 0, 0};
                int k = 0;
                // A vertex counts once for each face it is on, so this is a weighted mean: in the
                // square pyramid the apex counts 4 times out of 16, giving z = 0.25. That is still
                // inside the solid, which is enough for the sign test.
                for (const FACE_s* f = shell->face; f != nullptr; f = f->next)
                    for (VERTEX_s* v : loop_vertices(f)) centre = centre + v->point->pvec, ++k;
                centre = (1.0 / k) * centre;
                // An outer shell's faces have the body's first region in front of them; a cavity's
                // faces have the void's own region there.
                const bool cavity = shell->face->front_shell->region != s.body->region;
                for (const FACE_s* f = shell->face; f != nullptr; f = f->next) {
                    const auto* plane = reinterpret_cast<const PLANE_s*>(f->surface);
                    ASSERT_EQ(DS_node_type(plane), PLANE_nt);
                    // One vertex will do, since every point of the plane gives the same product.
                    // The pyramid's base, with normal -z, gives 0.25; a face of a 5 mm void gives
                    // -0.0025.
                    const double away = dot(plane->normal, loop_vertices(f)[0]->point->pvec - centre);
                    EXPECT_EQ(away < 0, cavity);
                    for (VERTEX_s* v : loop_vertices(f))
                        EXPECT_NEAR(dot(plane->normal, v->point->pvec - plane->pvec), 0, 1e-12);
                }
            }
    }
}

TEST_F(LopFixtureSolids, ThePyramidApexAndTheChamfer)
{
    const solid p = pyramid(2, 1);
    EXPECT_EQ(p.vertices[4]->point->pvec, (vector{0, 0, 1}));
    EXPECT_NE(face_with(p, {0, 1, 2, 3}), nullptr) << "the base";
    const solid c = chamfered_cube();
    int chamfer_faces = 0;
    for (FACE_s* f : c.faces) {
        const vector nrm = reinterpret_cast<const PLANE_s*>(f->surface)->normal;
        // Equal y and z alone would also admit the two end faces, whose normals have both at 0;
        // the chamfer's are both about 0.707.
        if (std::fabs(nrm.y - nrm.z) < 1e-12 && nrm.y > 0.7) ++chamfer_faces;
    }
    EXPECT_EQ(chamfer_faces, 1);
}

}  // namespace
