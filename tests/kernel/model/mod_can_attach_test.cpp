// Whether curves may be attached to edges of a body: a free curve may, a
// curve an edge holds only as a copy, a surface not at all; nothing
// changes either way.
#include "kernel/model/mod.h"

#include "kernel/maths/gds.h"
#include "tests/kernel/model/tolerant_cube_fixture.h"

#include <gtest/gtest.h>

namespace {

class CanAttach : public TolerantCube {};

TEST_F(CanAttach, AFreeCurveMayAnEdgesOnlyAsACopyASurfaceNot)
{
    auto N = [](void* p) { return reinterpret_cast<node*>(p); };
    node* free_line = N(GDS_create_line({0, 0, 0}, {1, 0, 0}, DS_permanent));
    node* held = edge(0)->curve;
    ASSERT_NE(held, nullptr);
    node* surface = face(0)->surface;
    struct {
        const char* name;
        node* geometry;
        int answer;
    } cases[] = {
        {"a free line", free_line, MOD_done},
        {"the curve of one of the body's edges", held, MOD_not_legal},
        {"a surface", surface, MOD_not_compatible},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MOD_can_attach_geometry(nullptr, EDGE_nt, body, &c.geometry, 1), c.answer) << c.name;
    }
    EXPECT_EQ(edge(0)->curve, held) << "nothing changes";
    node* both[2] = {free_line, held};
    EXPECT_EQ(MOD_can_attach_geometry(nullptr, EDGE_nt, body, both, 2), MOD_not_legal) << "the worst answer of a batch";
    EXPECT_EQ(MOD_can_attach_geometry(nullptr, FACE_nt, body, &free_line, 1), MOD_not_compatible) << "only edges";
}

}  // namespace
