// Merging the rubber faces of a sheet body into one face per shell.
#include "tests/kernel/model/topology_fixture.h"

#include "kernel/model/lop.h"

namespace {

using MergeRubber = Topology;

TEST_F(MergeRubber, the_rubber_faces_of_a_sheet_become_one)
{
    BODY_s* body = sheet();
    ASSERT_EQ(count(body).faces, 2);
    // The sheet gives 1 here, where the refused bodies below give 2.
    EXPECT_EQ(LOP_merge_sheet_rubber_faces(body), 1);
    expect_sound(body, "merging rubber faces");
    const counts after = count(body);
    EXPECT_EQ(after.faces, 1);
    EXPECT_EQ(after.edges, 4);
    EXPECT_EQ(after.vertices, 4);
}

TEST_F(MergeRubber, a_solid_or_a_wire_is_refused)
{
    for (BODY_s* body : {cube(), wire()}) {
        // The state is recorded before the call and compared after it, since a refusal must also
        // leave the body as it was. The loop asks this of the solid and the wire alike.
        const snapshot before = take(body, true);
        EXPECT_EQ(LOP_merge_sheet_rubber_faces(body), 2);
        EXPECT_EQ(take(body, true), before);
    }
}

}  // namespace
