// Partition marks, deltas and rolling: what a pmark records, rolling there
// and back across the tree, the size of the next delta, refused deltas and
// callback failures, and moving a part between partitions.
#include "tests/kernel/model/partition_rollback_fixture.h"

#include "kernel/model/mod.h"


// These tests drive the pmark tree of one partition through change, mark and roll, and compare the
// whole partition state before and after. DS_new_pmark turns the unsaved log into a stored delta
// and leaves the log empty; roll then applies deltas along the tree and turns each one it crosses
// to lead the other way. The expectations therefore rest on order: a state or tag is captured
// before the step that alters it, and a size is asked for before the mark that uses up the log.
// RefusedDelta damages one stored delta at known byte offsets and expects roll to leave everything
// untouched.
TEST_F(PartitionRollback, a_fresh_partition_records_its_world_then_empty_pmarks)
{
    EXPECT_FALSE(partition->at_pmark) << "the made WORLD is logged: the root has a WORLD that is not alive";
    PMARK_s* first = DS_new_pmark(partition);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->id, 2);
    // The WORLD counts as changed and not as new, because the root state already holds it, only
    // not alive.
    EXPECT_EQ(first->n_copy_mod_nodes, 1);
    EXPECT_EQ(first->n_new_nodes, 0);
    EXPECT_EQ(first->n_del_nodes, 0);
    expect_clean("the first pmark");

    PMARK_s* second = DS_new_pmark(partition);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->id, 3);
    EXPECT_EQ(second->n_new_nodes + second->n_del_nodes + second->n_copy_mod_nodes, 0);
    // A pmark with nothing to record still gets a delta of its own: the key is set although the
    // delta has no bytes.
    EXPECT_NE(second->delta_key, 0);
    EXPECT_TRUE(delta_of(second).empty());
    EXPECT_TRUE(partition->at_pmark);
    EXPECT_EQ(partition->current_pmark, second);
    EXPECT_EQ(second->preceding, first);
    // False means that the stored delta leads from this pmark back to the preceding one, the
    // direction needed while the partition stands here.
    EXPECT_FALSE(second->delta_is_forward);
    expect_clean("the second pmark");

    const state at_second = state_of(partition);
    ASSERT_EQ(roll(DS_root_pmark(partition)), 0);
    auto* world = reinterpret_cast<WORLD_s*>(partition->model_data);
    EXPECT_FALSE(world->alive) << "the root state";
    expect_clean("rolling to the root");
    ASSERT_EQ(roll(second), 0);
    EXPECT_TRUE(world->alive);
    EXPECT_EQ(state_of(partition), at_second);
    expect_clean("rolling back to the second pmark");
}

TEST_F(PartitionRollback, rolls_there_and_back)
{
    BODY_s* body = cube();
    FACE_s* face = only_face(body);
    node* plane = permanent(PLANE_nt);
    face->surface = plane;
    node* line = permanent(LINE_nt);
    EDGE_s* edge = body->edge;
    edge->curve = line;
    VERTEX_s* vertex = body->vertex;
    PMARK_s* a = DS_new_pmark(partition);
    ASSERT_NE(a, nullptr);
    const state at_a = state_of(partition);
    expect_clean("pmark A");

    // Each edit of an existing node calls change before the write, so that the values from pmark A
    // can still be restored by the roll.
    change(plane);
    reinterpret_cast<PLANE_s*>(plane)->pvec = vector{1, 2, 3};
    change(N(vertex));
    vertex->tolerance = 0.25;
    change(N(edge));
    // The edge lets go of the line before the line is freed, so pmark B holds no pointer to a dead
    // node.
    edge->curve = nullptr;
    DS_free(line);
    BODY_s* second = EUL_make_empty_body(partition);
    ASSERT_NE(second, nullptr);
    PMARK_s* b = DS_new_pmark(partition);
    ASSERT_NE(b, nullptr);
    const state at_b = state_of(partition);
    expect_clean("pmark B");
    ASSERT_NE(at_a, at_b);

    tag_sets sets;
    ASSERT_EQ(roll(a, &sets), 0);
    EXPECT_EQ(state_of(partition), at_a);
    const tag_sets back = difference(at_b, at_a);
    EXPECT_EQ(sets.created, back.created);
    EXPECT_EQ(sets.changed, back.changed);
    EXPECT_EQ(sets.removed, back.removed);
    EXPECT_EQ(partition->current_pmark, a);
    // B's delta has been used to go back, so it now holds what is needed to go from A to B again.
    EXPECT_TRUE(b->delta_is_forward);
    expect_clean("rolling to A");

    ASSERT_EQ(roll(b, &sets), 0);
    EXPECT_EQ(state_of(partition), at_b);
    const tag_sets forth = difference(at_a, at_b);
    EXPECT_EQ(sets.created, forth.created);
    EXPECT_EQ(sets.changed, forth.changed);
    EXPECT_EQ(sets.removed, forth.removed);
    EXPECT_FALSE(b->delta_is_forward);
    expect_clean("rolling to B");
}

TEST_F(PartitionRollback, rolling_to_the_current_pmark_undoes_the_unsaved_log)
{
    node* kept = attached_point(1);
    node* freed = attached_point(2);
    PMARK_s* a = DS_new_pmark(partition);
    ASSERT_NE(a, nullptr);
    const state at_a = state_of(partition);

    change(kept);
    reinterpret_cast<POINT_s*>(kept)->pvec = vector{5, 5, 5};
    const tag freed_tag = DS_tag_of_node(freed);
    // An attached point is taken out of the partition's structure before it is freed; otherwise
    // the partition would still refer to it.
    MOD_detach_from_partition(freed);
    DS_free(freed);
    // A new node given the freed node's tag, as a receive may do.
    node* heir = attached_point(3);
    // The heir's own tag is released first, while the header still holds it. Once the header is
    // overwritten, DS_tag_of_node would return the reused tag instead.
    DS__free_tag(DS_tag_of_node(heir), 0);
    DS__header_of(heir)->node_tag = freed_tag;
    ASSERT_NE(DS__register_tag(heir, 0), nullptr);
    node* fresh = attached_point(4);
    // The tag is kept because the roll removes this node, after which its pointer can no longer be
    // used to ask for it.
    const tag fresh_tag = DS_tag_of_node(fresh);

    tag_sets sets;
    ASSERT_EQ(roll(a, &sets), 0);
    EXPECT_EQ(state_of(partition), at_a);
    EXPECT_EQ(partition->current_pmark, a);
    // The reused tag has a node both before and after the roll, so it is reported as changed,
    // although the two nodes are different ones. It must appear in neither the created nor the
    // removed set.
    EXPECT_EQ(sets.changed, (std::set<int>{DS_tag_of_node(kept), freed_tag}));
    EXPECT_TRUE(sets.created.empty());
    EXPECT_EQ(sets.removed, std::set<int>{fresh_tag});
    EXPECT_EQ(deltas().deltas.size(), 1u) << "no delta was applied";
    expect_clean("undoing the log");

    // Written as a delta, the freed node and its heir are one changed node.
    MOD_detach_from_partition(DS_node_of_tag(freed_tag));
    // The node is looked up by tag because the roll brought it back; the old pointer came from
    // before it was freed.
    DS_free(DS_node_of_tag(freed_tag));
    heir = attached_point(3);
    DS__free_tag(DS_tag_of_node(heir), 0);
    DS__header_of(heir)->node_tag = freed_tag;
    ASSERT_NE(DS__register_tag(heir, 0), nullptr);
    // Connected nodes are adopted before the size is asked for, so that the prediction covers the
    // same log that DS_new_pmark writes out.
    DS__adopt_connected_nodes(partition);
    const int predicted = DS_delta_size(partition);
    PMARK_s* b = DS_new_pmark(partition);
    ASSERT_NE(b, nullptr);
    // One deletion and one creation under the same tag cancel out of both counts; a full record
    // and a pair for one tag would contradict each other.
    EXPECT_EQ(b->n_del_nodes, 0);
    EXPECT_EQ(b->n_new_nodes, 0);
    EXPECT_EQ(static_cast<int>(delta_of(b).size()), predicted);
    expect_clean("a pmark over a reused tag");
    ASSERT_EQ(roll(a, &sets), 0);
    EXPECT_EQ(state_of(partition), at_a);
    EXPECT_TRUE(sets.changed.count(freed_tag));
    expect_clean("rolling over a reused tag");
}

TEST_F(PartitionRollback, rolls_across_branches)
{
    node* pt = attached_point(1);
    PMARK_s* a = DS_new_pmark(partition);
    change(pt);
    reinterpret_cast<POINT_s*>(pt)->pvec = vector{2, 0, 0};
    attached_point(7);
    PMARK_s* b = DS_new_pmark(partition);
    const state at_b = state_of(partition);
    // Going back to A before the next change makes C a second follower of A, beside B.
    ASSERT_EQ(roll(a), 0);
    change(pt);
    reinterpret_cast<POINT_s*>(pt)->pvec = vector{3, 0, 0};
    PMARK_s* c = DS_new_pmark(partition);
    ASSERT_NE(c, nullptr);
    // A new follower is put at the head of its parent's list: A's first follower becomes C, and B
    // moves to C's next sibling. The listing is thus root, A, C, B.
    EXPECT_EQ(c->preceding, a);
    EXPECT_EQ(a->first_following, c);
    EXPECT_EQ(c->next_sibling, b);
    const std::vector<PMARK_s*> listed = pmarks_of(partition);
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_EQ(listed[1], a);
    EXPECT_EQ(listed[2], c) << "first followers first";
    EXPECT_EQ(listed[3], b) << "then the later siblings' subtrees";
    expect_clean("a second branch");

    // C and B share only A and the root, so this roll goes back over C's delta to A and then
    // forward over B's.
    ASSERT_EQ(roll(b), 0);
    EXPECT_EQ(state_of(partition), at_b);
    for (PMARK_s* m : pmarks_of(partition)) {
        // The root has no preceding pmark, so there is no step for a delta to describe.
        if (m->preceding == nullptr) continue;
        bool on_path = false;
        for (PMARK_s* x = b; x != nullptr; x = x->preceding) on_path |= x == m;
        // The rule for the whole tree: deltas on the path from the root to the current pmark lead
        // back, the others lead forward. With B current, A and B lead back and C leads forward.
        EXPECT_EQ(m->delta_is_forward, !on_path) << "pmark " << m->id;
    }
    expect_clean("rolling from C to B");
}

TEST_F(PartitionRollback, delta_size_predicts_the_delta)
{
    struct log_case {
        const char* name;
        int expected;
        void (*make)(PartitionRollback& t, node* a, node* b);
    };
    // The sizes follow from the layout, with a POINT body of 64 bytes. A created node is a 6 byte
    // pair of tag and type; a deleted one is a 12 byte head and its body, 76; a changed one is
    // tag, type, length and body, 4 + 2 + 4 + 64 = 74. The mix adds up to 162.
    const log_case cases[] = {
        {"empty", 0, [](PartitionRollback&, node*, node*) {}},
        {"one created POINT", 6, [](PartitionRollback& t, node*, node*) { t.loose_point(9); }},
        {"one deleted POINT", 76, [](PartitionRollback&, node* a, node*) { DS_free(a); }},
        {"one changed POINT", 74,
         [](PartitionRollback&, node* a, node*) {
             change(a);
             reinterpret_cast<POINT_s*>(a)->pvec = vector{0, 1, 0};
         }},
        {"a mix", 74 + 76 + 6 + 6,
         [](PartitionRollback& t, node* a, node* b) {
             change(a);
             DS_free(b);
             t.loose_point(9);
             t.loose_point(10);
         }},
    };
    ASSERT_NE(DS_new_pmark(partition), nullptr);
    for (const log_case& c : cases) {
        node* a = loose_point(1);
        node* b = loose_point(2);
        // This mark makes a and b part of an earlier state. Without it, freeing one would be the
        // end of a node created in the same interval, not a deletion to record.
        ASSERT_NE(DS_new_pmark(partition), nullptr);
        c.make(*this, a, b);
        const int predicted = DS_delta_size(partition);
        EXPECT_EQ(predicted, c.expected) << c.name;
        PMARK_s* m = DS_new_pmark(partition);
        ASSERT_NE(m, nullptr) << c.name;
        EXPECT_EQ(static_cast<int>(delta_of(m).size()), predicted) << c.name;
        expect_clean(c.name);
    }
}

TEST_F(PartitionRollback, a_failing_write_makes_no_pmark)
{
    PMARK_s* a = DS_new_pmark(partition);
    node* pt = attached_point(1);
    change(pt);
    DS__adopt_connected_nodes(partition);
    const int size = DS_delta_size(partition);
    const int live_new = partition->n_live_in_new;
    const int live_copies = partition->n_live_in_copy;
    // This is a copy of the stored deltas, not a reference, so the comparison below can show a
    // change made by the failed call.
    const auto stored = deltas().deltas;
    // The counter is absolute: one more than the writes done so far makes the very next write
    // fail.
    deltas().fail_write = deltas().writes + 1;
    EXPECT_EQ(DS_new_pmark(partition), nullptr);
    deltas().fail_write = 0;
    EXPECT_EQ(partition->current_pmark, a);
    // The pmark must not stay linked in the tree after its delta could not be written.
    EXPECT_EQ(a->first_following, nullptr);
    EXPECT_EQ(DS_delta_size(partition), size);
    EXPECT_EQ(partition->n_live_in_new, live_new);
    EXPECT_EQ(partition->n_live_in_copy, live_copies);
    EXPECT_EQ(deltas().deltas, stored);
    expect_clean("a failed pmark");
}

// Pmark A holds a point and a line; B's delta (read when rolling from B to
// A) brings back a freed LINE (its one full record), removes a new POINT
// (its one pair) and restores a changed POINT.
class RefusedDelta : public PartitionRollback {
public:
    void SetUp() override
    {
        PartitionRollback::SetUp();
        kept = attached_point(1);
        line = permanent(LINE_nt);
        ASSERT_EQ(MOD_attach_to_partition(line, partition), 1);
        a = DS_new_pmark(partition);
        // Tag and body length are read while the line is alive; the offsets into the delta depend
        // on them after it is freed.
        line_tag = DS_tag_of_node(line);
        line_bytes = static_cast<int>(DS__body_bytes(DS__header_of(line)));
        change(kept);
        reinterpret_cast<POINT_s*>(kept)->pvec = vector{4, 0, 0};
        MOD_detach_from_partition(line);
        DS_free(line);
        created = attached_point(2);
        b = DS_new_pmark(partition);
        ASSERT_NE(b, nullptr);
        // The offset helpers hold only for exactly one full record followed by one pair, so the
        // setup stops if the counts differ.
        ASSERT_EQ(b->n_del_nodes, 1);
        ASSERT_EQ(b->n_new_nodes, 1);
        at_b = state_of(partition);
    }

    node* model_data() const { return partition->model_data; }
    // The full record comes first: tag at 0, type at 4, length at 8, body from 12. A body of 80
    // bytes would put the pair at 92 and the changed nodes at 98.
    int pair_at() const { return 12 + line_bytes; }
    int changed_at() const { return pair_at() + 6; }

    // Callers name T because its size decides how many bytes are overwritten: 4 for a tag or
    // length, 2 for a type, 8 for a pointer field. The copy goes through memcpy since an offset
    // need not be aligned for T.
    template <class T>
    void patch(int offset, T value)
    {
        std::vector<char>& d = delta_of(b);
        ASSERT_LE(offset + static_cast<int>(sizeof(T)), static_cast<int>(d.size()));
        std::memcpy(d.data() + offset, &value, sizeof(T));
    }

    node* kept = nullptr;
    node* line = nullptr;
    node* created = nullptr;
    PMARK_s* a = nullptr;
    PMARK_s* b = nullptr;
    int line_tag = 0;
    int line_bytes = 0;
    state at_b;
};

TEST_F(RefusedDelta, leaves_every_node_and_delta_as_it_was)
{
    struct corruption {
        const char* name;
        void (*apply)(RefusedDelta& t);
    };
    const corruption cases[] = {
        {"record tag 0", [](RefusedDelta& t) { t.patch<int>(0, 0); }},
        {"record tag beyond the table", [](RefusedDelta& t) { t.patch<int>(0, 0x10000000); }},
        {"record tag of a live node", [](RefusedDelta& t) { t.patch<int>(0, DS_tag_of_node(t.kept)); }},
        {"record type without descriptor", [](RefusedDelta& t) { t.patch<std::int16_t>(4, 183); }},
        {"record length no size of its type", [](RefusedDelta& t) { t.patch<int>(8, t.line_bytes - 4); }},
        {"negative changed count", [](RefusedDelta& t) { t.b->n_copy_mod_nodes = -1; }},
        {"pair naming the node it creates", [](RefusedDelta& t) { t.patch<int>(t.pair_at(), t.line_tag); }},
        {"pair naming a dead tag", [](RefusedDelta& t) { t.patch<int>(t.pair_at(), 0x0FFFFFF0); }},
        {"pair naming the partition's model data",
         [](RefusedDelta& t) {
             t.patch<int>(t.pair_at(), DS_tag_of_node(t.model_data()));
             // The type in the pair is replaced too, as the one there belongs to the created POINT
             // and not to this node.
             t.patch<std::int16_t>(t.pair_at() + 4, static_cast<std::int16_t>(NULLP_nt));
         }},
        {"pair naming a pmark",
         [](RefusedDelta& t) {
             t.patch<int>(t.pair_at(), DS_tag_of_node(t.a));
             t.patch<std::int16_t>(t.pair_at() + 4, static_cast<std::int16_t>(NULLP_nt));
         }},
        {"changed node of another size",
         [](RefusedDelta& t) {
             const int n = t.b->n_copy_mod_nodes;
             // The tags and types of the n changed nodes take 6 bytes each and stand before the
             // lengths, so this offset is the length of the first changed node.
             t.patch<int>(t.changed_at() + 6 * n, 8);
         }},
        {"pointer to a node its field does not admit",
         [](RefusedDelta& t) {
             const int owner = DS_field_offset(LINE_nt, "owner");
             // Inside a record a pointer is stored as the tag of its target in 8 bytes, counted
             // from the body's start at 12.
             t.patch<std::int64_t>(12 + owner, DS_tag_of_node(t.kept));
         }},
        {"a failing read", [](RefusedDelta& t) { t.deltas().fail_read = t.deltas().reads + 3; }},
    };
    for (const corruption& c : cases) {
        const std::vector<char> original = delta_of(b);
        const int original_new = b->n_new_nodes;
        const int original_changed = b->n_copy_mod_nodes;
        c.apply(*this);
        // Taken after the damage, so the check is that roll leaves even the damaged delta as it
        // found it.
        const auto stored = deltas().deltas;
        const int key = b->delta_key;
        EXPECT_EQ(roll(a), 1) << c.name;
        deltas().fail_read = 0;
        EXPECT_EQ(state_of(partition), at_b) << c.name;
        EXPECT_EQ(partition->current_pmark, b) << c.name;
        // An unchanged key shows that no reversed delta was put in place of this one.
        EXPECT_EQ(b->delta_key, key) << c.name;
        EXPECT_EQ(deltas().deltas, stored) << c.name;
        expect_clean(c.name);
        // The next case patches the same delta, so bytes and counts are put back to keep the cases
        // independent.
        delta_of(b) = original;
        b->n_new_nodes = original_new;
        b->n_copy_mod_nodes = original_changed;
    }
    // Success on the restored delta shows that the refusals came from the damage and not from the
    // setup.
    ASSERT_EQ(roll(a), 0) << "the mended delta applies";
    ASSERT_NE(DS_node_of_tag(line_tag), nullptr);
    expect_clean("the mended delta");
}

TEST_F(PartitionRollback, moves_only_fresh_parts_to_another_partition)
{
    PARTITION_s* other = MOD_make_partition(false);
    ASSERT_NE(other, nullptr);
    // Both partitions are marked first, so the body made next is new since the latest pmark of its
    // own partition.
    ASSERT_NE(DS_new_pmark(partition), nullptr);
    ASSERT_NE(DS_new_pmark(other), nullptr);
    BODY_s* body = cube();
    ASSERT_NE(DS_new_pmark(other), nullptr);
    EXPECT_EQ(MOD_move_to_partition(N(body), other), 0);
    ASSERT_NE(DS_new_pmark(other), nullptr);
    // Moving the body takes its region and vertex along; a part is never split between partitions
    // here.
    EXPECT_EQ(DS_partition_of_node(body), other);
    EXPECT_EQ(DS_partition_of_node(body->region), other);
    EXPECT_EQ(DS_partition_of_node(body->vertex), other);
    ASSERT_NE(DS_new_pmark(partition), nullptr);
    expect_clean("moving a fresh body");

    BODY_s* old = cube();
    // The only difference from the first body is this mark: the body now belongs to a recorded
    // state, so the move returns 2 and it stays where it is.
    ASSERT_NE(DS_new_pmark(partition), nullptr);
    EXPECT_EQ(MOD_move_to_partition(N(old), other), 2);
    EXPECT_EQ(DS_partition_of_node(old), partition);
    expect_clean("refusing a body of an earlier pmark");
}
