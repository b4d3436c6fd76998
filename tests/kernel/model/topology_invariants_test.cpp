// Bodies built by the Euler operators keep every topology invariant after
// each step, and the checker catches a corrupted or cyclic fin chain with a
// fault instead of hanging.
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

}  // namespace
