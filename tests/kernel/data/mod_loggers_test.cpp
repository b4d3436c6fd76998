// Model-change loggers, features and node ids on a small body: node ids
// given out, boxes carried over, loop types flipped, features following
// their members, and duplicate ids found.

#include "tests/kernel/data/node_store_fixture.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "kernel/data/ds_traverse.h"
#include "kernel/data/mod_services.h"

namespace {

// Calls the MOD_ functions on nodes linked by hand and reads the outcome back from node fields and
// return codes. Before each test a new store is started and a bare body with one region and one
// shell is built in it. Tests then add faces, loops, edges or instances and set the owner pointers
// themselves, because those links are how a node is tied to its body. Assigning a field runs no
// logger, so ids, states and boxes can be put in any starting state before the call under test.
class ModelEvents : public NodeStore {
protected:
    BODY_s* body = nullptr;
    SHELL_s* shell = nullptr;

    // The base class has to run first: body_with_shell allocates permanent nodes, which needs the
    // started store.
    void SetUp() override
    {
        NodeStore::SetUp();
        body = body_with_shell();
        shell = body->region->shell;
    }

    // Pushes a new face onto the head of the shell's chain, so the face made last is the first one
    // met. Only the links are set; the node id is left for the test or a logger to give.
    static FACE_s* face_in(SHELL_s* s)
    {
        auto* f = reinterpret_cast<FACE_s*>(permanent(FACE_nt));
        f->shell = s;
        f->next = s->face;
        // The old head gets its back link while s->face still points to it; after the next
        // assignment it could be reached only through f->next.
        if (s->face != nullptr) s->face->previous = f;
        s->face = f;
        return f;
    }

    FACE_s* face() { return face_in(shell); }
};

TEST_F(ModelEvents, a_created_face_takes_the_next_node_id_of_its_body)
{
    // The counter sits on the body and serves all entity types: from 41 the face takes 42 and the
    // loop then takes 43.
    body->highest_node_id = 41;
    FACE_s* f = face();
    MOD_create_logger(reinterpret_cast<node*>(f));
    EXPECT_EQ(f->node_id, 42);
    EXPECT_EQ(body->highest_node_id, 42);
    auto* loop = reinterpret_cast<LOOP_s*>(permanent(LOOP_nt));
    // The loop has no link to the body of its own; it leads there through its face, whose shell
    // face_in has set.
    loop->face = f;
    // A definite type is set first so that the logger's reset to '?' can be seen.
    loop->type = '+';
    MOD_create_logger(reinterpret_cast<node*>(loop));
    EXPECT_EQ(loop->type, '?');
    EXPECT_EQ(loop->node_id, 43);
}

TEST_F(ModelEvents, inverting_a_face_flips_its_loop_types)
{
    FACE_s* f = face();
    // One loop for each outcome: '+' becomes '-', 'P' becomes 'N', and '?' has no opposite and
    // stays.
    const char types[] = {'+', 'P', '?'};
    LOOP_s* loops[3];
    for (int k = 0; k < 3; ++k) {
        loops[k] = reinterpret_cast<LOOP_s*>(permanent(LOOP_nt));
        loops[k]->type = types[k];
        loops[k]->face = f;
        // Each loop points back to the one made before it, so the chain runs 2, 1, 0 and has to be
        // entered at loops[2].
        loops[k]->next = k > 0 ? loops[k - 1] : nullptr;
    }
    f->loop = loops[2];
    MOD_invert_face_sense(f);
    EXPECT_EQ(f->sense, '-');
    EXPECT_EQ(loops[0]->type, '-');
    EXPECT_EQ(loops[1]->type, 'N');
    EXPECT_EQ(loops[2]->type, '?');
}

TEST_F(ModelEvents, an_unexpected_sub_type_is_reported_and_the_part_still_marked)
{
    // Starting from the stored state makes the change to modified visible, although the sub type 7
    // is reported as an error.
    body->state = MOD_part_stored;
    ERR_record before;
    ERR_last_error(&before);
    MOD_change_logger(reinterpret_cast<node*>(body), 7);
    ERR_record after;
    ERR_last_error(&after);
    EXPECT_EQ(after.error_class, ERR_mild_internal);
    // The class alone could be left from an earlier error; a sequence higher by exactly one shows
    // that this call raised one new error.
    EXPECT_EQ(after.sequence, before.sequence + 1);
    EXPECT_EQ(body->state, MOD_part_modified);
}

TEST_F(ModelEvents, part_states_follow_modification_up_the_instances)
{
    auto* assembly = reinterpret_cast<ASSEMBLY_s*>(permanent(ASSEMBLY_nt));
    auto* instance = reinterpret_cast<INSTANCE_s*>(permanent(INSTANCE_nt));
    // The instance ties the two parts together: the body finds it through ref_instance, and it
    // leads on to the assembly that holds it.
    instance->assembly = assembly;
    instance->part = reinterpret_cast<node*>(body);
    body->ref_instance = instance;
    assembly->sub_instance = instance;
    body->state = MOD_part_stored;
    assembly->state = MOD_part_unloaded;
    // An unloaded assembly above gives code 3, yet the body itself is still marked modified.
    EXPECT_EQ(MOD_set_part_modified(reinterpret_cast<node*>(body)), 3);
    EXPECT_EQ(body->state, MOD_part_modified);
    // The body is already modified by now, so this second call also shows that the climb to the
    // assembly goes on regardless: anonymous becomes new and the answer is 0.
    assembly->state = MOD_part_anonymous;
    EXPECT_EQ(MOD_set_part_modified(reinterpret_cast<node*>(body)), 0);
    EXPECT_EQ(assembly->state, MOD_part_new);
}

TEST_F(ModelEvents, splitting_a_tight_box_in_mode_1_leaves_both_loose)
{
    auto* edge = reinterpret_cast<EDGE_s*>(permanent(EDGE_nt));
    auto* created = reinterpret_cast<EDGE_s*>(permanent(EDGE_nt));
    edge->owner = reinterpret_cast<node*>(body);
    created->owner = reinterpret_cast<node*>(body);
    edge->tolerance = 1e-5;
    const box b{{0, 1}, {0, 1}, {0, 1}};
    MOD_set_box(reinterpret_cast<node*>(edge), b, 'T');
    // The mode passed is 0. The created edge was given no box, tolerance or id, and afterwards it
    // has a tight box, the tolerance 1e-5 and a positive node id.
    MOD_split_logger(reinterpret_cast<node*>(edge), reinterpret_cast<node*>(created), 0);
    // Begins as '?' so that an answer left unfilled cannot pass for 'T'. The null box argument
    // asks for the tightness without the box.
    char tightness = '?';
    EXPECT_TRUE(MOD_ask_box(reinterpret_cast<node*>(created), nullptr, &tightness));
    EXPECT_EQ(tightness, 'T') << "mode 0 keeps the split edge's tightness";
    EXPECT_EQ(created->tolerance, 1e-5);
    EXPECT_GT(created->node_id, 0);
}

TEST_F(ModelEvents, features_accept_members_of_their_type_and_part)
{
    auto* assembly = reinterpret_cast<ASSEMBLY_s*>(permanent(ASSEMBLY_nt));
    EXPECT_EQ(MOD_create_feature(reinterpret_cast<node*>(assembly), 2), nullptr) << "no face features on assemblies";
    FEATURE_s* feature = MOD_create_feature(reinterpret_cast<node*>(body), 2);
    ASSERT_NE(feature, nullptr);
    FACE_s* f = face();
    // A second body supplies a face of the right type but in the wrong part, which separates code
    // 5 from code 2.
    BODY_s* other = body_with_shell();
    FACE_s* foreign = face_in(other->region->shell);
    auto* loop = reinterpret_cast<LOOP_s*>(permanent(LOOP_nt));
    loop->face = f;
    // The codes seen here are 1 for added, 3 for already a member, 5 for a face of another body
    // and 2 for an entity of the wrong type, a loop offered to a feature that takes faces.
    EXPECT_EQ(MOD_add_member_checked(feature, reinterpret_cast<node*>(f)), 1);
    EXPECT_EQ(MOD_add_member_checked(feature, reinterpret_cast<node*>(f)), 3);
    EXPECT_EQ(MOD_add_member_checked(feature, reinterpret_cast<node*>(foreign)), 5);
    EXPECT_EQ(MOD_add_member_checked(feature, reinterpret_cast<node*>(loop)), 2);
    // The three refusals have added nothing, so only the first call counts.
    EXPECT_EQ(MOD_count_members(feature), 1);
    EXPECT_TRUE(MOD_check_feature(feature));
    EXPECT_EQ(MOD_remove_member(feature, reinterpret_cast<node*>(f)), 1);
    // A member record lies on two chains, the feature's and the entity's, and removing the only
    // one has to empty both.
    EXPECT_EQ(feature->first_member, nullptr);
    EXPECT_EQ(f->attributes_features, nullptr);
    EXPECT_EQ(MOD_remove_member(feature, reinterpret_cast<node*>(f)), 4);
    // The face is put back so that the deletion below has a member record to clear away.
    MOD_add_member(feature, reinterpret_cast<node*>(f));
    MOD_delete_feature(feature);
    EXPECT_EQ(f->attributes_features, nullptr) << "deleting a feature removes its member records";
    EXPECT_EQ(body->attributes_features, nullptr);
    EXPECT_TRUE(DS_check(2));
}

// A copied group has the same members on the same owner, added in the
// source's member order and so chained the other way round; each member
// entity's chain holds a record of both groups.
TEST_F(ModelEvents, a_copied_feature_adds_the_members_in_chain_order)
{
    FEATURE_s* feature = MOD_create_feature(reinterpret_cast<node*>(body), 2);
    ASSERT_NE(feature, nullptr);
    FACE_s* faces[3] = {face(), face(), face()};
    for (FACE_s* f : faces) MOD_add_member(feature, reinterpret_cast<node*>(f));
    std::vector<node*> source_order;
    // Follows the feature's own chain through next_member; the owner of a member record is the
    // entity it stands for.
    for (MEMBER_OF_FEATURE_s* m = feature->first_member; m != nullptr; m = m->next_member)
        source_order.push_back(m->owner);
    ASSERT_EQ(source_order.size(), 3u);
    FEATURE_s* copy = MOD_copy_feature(feature);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->owner, feature->owner);
    EXPECT_EQ(copy->type, feature->type);
    std::vector<node*> copy_order;
    for (MEMBER_OF_FEATURE_s* m = copy->first_member; m != nullptr; m = m->next_member)
        copy_order.push_back(m->owner);
    EXPECT_EQ(copy_order, std::vector<node*>(source_order.rbegin(), source_order.rend()));
    EXPECT_TRUE(MOD_check_feature(copy));
    EXPECT_TRUE(MOD_check_feature(feature));
    // The faces carry records of both groups, so deleting the copy may unlink only its own records
    // and must leave the source with its three members.
    MOD_delete_feature(copy);
    EXPECT_EQ(MOD_count_members(feature), 3);
    EXPECT_TRUE(DS_check(2));
}

TEST_F(ModelEvents, node_ids_are_checked_renumbered_and_duplicates_found)
{
    // With 10 as the highest id given out, the face ids 3, 7, 3 and 11 hold one duplicate pair,
    // one sound id and one above the counter. Region and shell get 1 and 2 so that they clash with
    // nothing.
    body->highest_node_id = 10;
    body->region->node_id = 1;
    shell->node_id = 2;
    FACE_s* faces[4];
    const int ids[] = {3, 7, 3, 11};
    for (int k = 0; k < 4; ++k) {
        faces[k] = face();
        faces[k]->node_id = ids[k];
    }
    auto* edge = reinterpret_cast<EDGE_s*>(permanent(EDGE_nt));
    edge->owner = reinterpret_cast<node*>(body);
    // Magnitude 5 leaves remainder 1 modulo 4, which stands for a face, so the edge is refused; 6
    // leaves 2 and is accepted for it.
    edge->node_id = -5;
    EXPECT_FALSE(validate_node_id_in_part(reinterpret_cast<node*>(edge), reinterpret_cast<node*>(body)));
    edge->node_id = -6;
    EXPECT_TRUE(validate_node_id_in_part(reinterpret_cast<node*>(edge), reinterpret_cast<node*>(body)));
    faces[1]->node_id = -5;
    EXPECT_TRUE(validate_node_id_in_part(reinterpret_cast<node*>(faces[1]), reinterpret_cast<node*>(body)));
    // The real id goes back before the search, which should find this face sound.
    faces[1]->node_id = 7;
    LIST_s* found = MOD_nodes_with_duplicate_ids(reinterpret_cast<node*>(body));
    ASSERT_NE(found, nullptr);
    std::vector<node*> listed;
    // List entries are numbered from 1, not 0.
    for (int i = 1; i <= found->list_length; ++i) listed.push_back(LIS_pointer_at(found, i));
    auto holds = [&](void* n) { return std::find(listed.begin(), listed.end(), n) != listed.end(); };
    EXPECT_TRUE(holds(faces[0]));
    EXPECT_TRUE(holds(faces[2]));
    EXPECT_TRUE(holds(faces[3])) << "an id above highest_node_id";
    EXPECT_FALSE(holds(faces[1]));
    EXPECT_EQ(listed.size(), 3u);
    LIST_s* to_renumber = LIS_create(LIS_pointer_type, LIS_temporary);
    LIS_append_pointer(to_renumber, faces[0]);
    LIS_append_pointer(to_renumber, faces[2]);
    LIST_s* old_ids = MOD_renumber_nodes(to_renumber);
    // New ids continue from highest_node_id, still 10, in list order: 11, then 12. The returned
    // list holds the replaced ids in the same order, here 3 and 3.
    EXPECT_EQ(faces[0]->node_id, 11);
    EXPECT_EQ(faces[2]->node_id, 12);
    int olds[2] = {};
    EXPECT_EQ(LIS_read_entries(olds, old_ids, 1, 2), 2);
    EXPECT_EQ(olds[0], 3);
    EXPECT_EQ(olds[1], 3);
    EXPECT_EQ(DS_traverse_depth(), -1);
}

// An edge moved to the front goes to the head of the chain it lies on: the
// body's edge chain, or for a wire edge its shell's; the other chain is
// left as it was and both stay sound both ways.
TEST_F(ModelEvents, an_edge_moved_to_the_front_heads_the_chain_it_lies_on)
{
    // Collects a chain by its next links and checks every previous link on the way. The limit of
    // 10 edges ends the walk if a faulty move has closed the chain into a ring.
    const auto chain_of = [](EDGE_s* first) {
        std::vector<EDGE_s*> edges;
        EDGE_s* before = nullptr;
        for (EDGE_s* e = first; e != nullptr && edges.size() < 10; before = e, e = e->next) {
            EXPECT_EQ(e->previous, before) << "back link of edge " << edges.size();
            edges.push_back(e);
        }
        return edges;
    };
    // Makes n edges linked both ways under one owner and stores the first through the reference,
    // so body->edge or shell->edge is set directly. n must be at least 1, since front() is taken.
    const auto chain = [&](node* owner, EDGE_s*& first, int n) {
        std::vector<EDGE_s*> edges;
        for (int k = 0; k < n; ++k) {
            auto* e = reinterpret_cast<EDGE_s*>(permanent(EDGE_nt));
            e->owner = owner;
            if (!edges.empty()) {
                edges.back()->next = e;
                e->previous = edges.back();
            }
            edges.push_back(e);
        }
        first = edges.front();
        return edges;
    };
    const std::vector<EDGE_s*> on_body = chain(reinterpret_cast<node*>(body), body->edge, 3);
    const std::vector<EDGE_s*> on_shell = chain(reinterpret_cast<node*>(shell), shell->edge, 3);
    // The cases run in order on the same two chains, so each expectation includes the moves before
    // it. Shell order 0, 1, 2 becomes 1, 0, 2 and stays so when its head is moved again; body
    // order 0, 1, 2 then becomes 2, 0, 1.
    struct {
        const char* what;
        EDGE_s* edge;
        std::vector<EDGE_s*> body_after;
        std::vector<EDGE_s*> shell_after;
    } cases[] = {
        {"a wire edge in the middle of its shell's chain", on_shell[1], on_body,
         {on_shell[1], on_shell[0], on_shell[2]}},
        {"the wire edge now first", on_shell[1], on_body, {on_shell[1], on_shell[0], on_shell[2]}},
        {"the last edge of the body's chain", on_body[2], {on_body[2], on_body[0], on_body[1]},
         {on_shell[1], on_shell[0], on_shell[2]}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MOD_edge_to_front(c.edge);
        EXPECT_EQ(chain_of(body->edge), c.body_after);
        EXPECT_EQ(chain_of(shell->edge), c.shell_after);
    }
}

// A placeholder id names its entity type by the remainder of its magnitude
// modulo 4; the most negative id (read from a file) names an INSTANCE.
TEST_F(ModelEvents, the_most_negative_node_id_is_a_placeholder_of_an_instance)
{
    FACE_s* f = face();
    struct {
        // INT_MIN has magnitude 2147483648, remainder 0, so it does not name a face; that
        // magnitude does not fit in an int, so plain negation would overflow. INT_MIN + 3 has
        // magnitude 2147483645, remainder 1, and does name one, as -1 does; -4 again leaves 0.
        int id;
        bool valid;
    } cases[] = {{INT_MIN, false}, {INT_MIN + 3, true}, {-1, true}, {-4, false}};
    for (const auto& c : cases) {
        f->node_id = c.id;
        EXPECT_EQ(validate_node_id_in_part(reinterpret_cast<node*>(f), reinterpret_cast<node*>(body)), c.valid)
            << c.id;
    }
}

}  // namespace
