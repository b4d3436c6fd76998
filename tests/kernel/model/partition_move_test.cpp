// Moving a part's nodes from one partition to another under partition
// rollback: the nodes take the new partition and its new chain, so the part
// rolls with the partition it went to and not with the one it left; a part
// any node of which is older than its partition's current pmark stays
// where it is.
#include "tests/kernel/model/partition_rollback_fixture.h"

#include "kernel/model/mod.h"

namespace {

// The partitions of a body's nodes that the move must rename.
std::vector<PARTITION_s*> partitions_of_body(BODY_s* body, FACE_s* face)
{
    return {DS_partition_of_node(body), DS_partition_of_node(body->region), DS_partition_of_node(body->shell),
            DS_partition_of_node(face),  DS_partition_of_node(body->edge),   DS_partition_of_node(body->vertex)};
}

TEST_F(PartitionRollback, a_moved_part_rolls_with_its_new_partition)
{
    PARTITION_s* other = MOD_make_partition(false);
    ASSERT_NE(other, nullptr);
    PMARK_s* before_old = DS_new_pmark(partition);
    PMARK_s* before_other = DS_new_pmark(other);
    ASSERT_NE(before_old, nullptr);
    ASSERT_NE(before_other, nullptr);
    BODY_s* body = cube();
    const int tag = DS_tag_of_node(body);
    // Off its old partition's chain while its nodes move, as the partition
    // service does it.
    ASSERT_TRUE(MOD_detach_from_partition(N(body)));
    const int live_before = other->n_live_in_new;
    ASSERT_TRUE(MOD_move_part_to_partition(N(body), partition, other));
    for (PARTITION_s* p : partitions_of_body(body, only_face(body))) EXPECT_EQ(p, other);
    EXPECT_GT(other->n_live_in_new, live_before) << "the nodes joined the new partition's new chain";
    ASSERT_EQ(MOD_attach_to_partition(N(body), other), 1);
    PMARK_s* after_other = DS_new_pmark(other);
    ASSERT_NE(after_other, nullptr);
    expect_clean("moving a fresh body");

    ASSERT_EQ(roll(before_old), 0);
    EXPECT_NE(DS_node_of_tag(tag), nullptr) << "rolling the partition it left keeps the part";
    ASSERT_EQ(roll(before_other), 0);
    EXPECT_EQ(DS_node_of_tag(tag), nullptr) << "rolling the partition it joined takes it away";
    ASSERT_EQ(roll(after_other), 0);
    ASSERT_NE(DS_node_of_tag(tag), nullptr) << "and rolling forward brings it back";
    EXPECT_EQ(DS_partition_of_node(DS_node_of_tag(tag)), other);
    expect_clean("rolling both partitions");
}

TEST_F(PartitionRollback, a_part_with_a_node_older_than_the_pmark_does_not_move)
{
    PARTITION_s* other = MOD_make_partition(false);
    ASSERT_NE(other, nullptr);
    BODY_s* body = cube();
    ASSERT_NE(DS_new_pmark(partition), nullptr);
    ASSERT_NE(DS_new_pmark(other), nullptr);
    // One new face in an otherwise older body is not enough.
    HALFEDGE_s* fin = only_face(body)->loop->halfedge;
    ASSERT_NE(EUL_make_edge_face(fin, fin->forward->forward), nullptr);
    const int live_before = other->n_live_in_new;
    // The new face and edge get their partition only at the next pmark.
    const std::vector<PARTITION_s*> before = partitions_of_body(body, only_face(body));
    EXPECT_EQ(before.front(), partition);
    EXPECT_FALSE(MOD_move_part_to_partition(N(body), partition, other));
    EXPECT_EQ(partitions_of_body(body, only_face(body)), before) << "nothing moved";
    EXPECT_EQ(other->n_live_in_new, live_before);
    ASSERT_NE(DS_new_pmark(partition), nullptr);
    expect_clean("refusing a body with older nodes");
}

}  // namespace
