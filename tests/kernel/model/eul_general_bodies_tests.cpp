// The POINT constructor of the general body operators.
#include "kernel/model/eul.h"
#include "tests/kernel/data/node_store_fixture.h"

namespace {

using Points = NodeStore;

TEST_F(Points, a_point_holds_its_position_with_the_given_permanence)
{
    // Both permanences go through the same checks because the caller chooses the permanence; in
    // either case the new point must come back unlinked, with null owner and next and a node_id of
    // 0.
    for (int perm : {DS_permanent, DS_temporary}) {
        POINT_s* p = EUL_create_point({1.5, -2, 3}, perm);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(DS_node_type(p), POINT_nt);
        EXPECT_EQ(DS_node_permanence(p), perm);
        EXPECT_EQ(p->pvec, (vector{1.5, -2, 3}));
        EXPECT_EQ(p->owner, nullptr);
        EXPECT_EQ(p->next, nullptr);
        EXPECT_EQ(p->node_id, 0);
    }
}

}  // namespace
