// Attributes on model events: the default action of each definition on
// split, merge, delete, copy and transform, and the application's callbacks.

#include "tests/kernel/data/node_store_fixture.h"

#include <cstring>
#include <vector>

#include "kernel/data/ass.h"
#include "kernel/data/mod_services.h"
#include "kernel/maths/gtr.h"

namespace {

// Every test starts with a new body of one shell. The helpers hang faces on that shell and
// attributes on the faces, and the tests then send events and look at what is left on each face's
// chain.
class AttributeEvents : public NodeStore {
protected:
    BODY_s* body = nullptr;
    SHELL_s* shell = nullptr;

    void SetUp() override
    {
        // The base class goes first because the body is made in the store that it prepares.
        NodeStore::SetUp();
        body = body_with_shell();
        shell = body->region->shell;
    }

    FACE_s* face()
    {
        // Puts the face at the head of the shell's doubly linked list. The old head gets its back
        // link before `shell->face` is overwritten, and on an empty shell there is none to set.
        auto* f = reinterpret_cast<FACE_s*>(permanent(FACE_nt));
        f->shell = shell;
        f->next = shell->face;
        if (shell->face != nullptr) shell->face->previous = f;
        shell->face = f;
        return f;
    }

    // A definition of one field of `field_type` with the given action bytes.
    static ATTRIB_DEF_s* definition(int field_type, std::vector<unsigned char> actions)
    {
        auto* d = reinterpret_cast<ATTRIB_DEF_s*>(permanent(ATTRIB_DEF_nt, 1));
        d->fields[0] = static_cast<unsigned char>(field_type);
        // Byte 4 rules splits and byte 5 merges, while bytes 0 and 2 rule rotation and
        // translation. Bytes not given keep what the new node holds, and any beyond the eighth are
        // ignored.
        for (std::size_t k = 0; k < actions.size() && k < 8; ++k) d->actions[k] = actions[k];
        return d;
    }

    static ATTRIBUTE_s* real_attribute(ATTRIB_DEF_s* d, node* owner, double value)
    {
        // The number sits in a values node of its own, reached through field 0. Definition and
        // field are filled in before the attribute is attached, so it is complete once it is on
        // the owner's chain.
        auto* a = reinterpret_cast<ATTRIBUTE_s*>(permanent(ATTRIBUTE_nt, 1));
        a->definition = d;
        auto* values = reinterpret_cast<REAL_VALUES_s*>(permanent(REAL_VALUES_nt, 1));
        values->values[0] = value;
        a->fields[0] = reinterpret_cast<node*>(values);
        ASS_attach_attrib(a, owner);
        return a;
    }

    static ATTRIBUTE_s* point_attribute(ATTRIB_DEF_s* d, node* owner, vector p)
    {
        // Built like the real attribute but with a point values node, so the definition passed in
        // must have a point field for the two to agree.
        auto* a = reinterpret_cast<ATTRIBUTE_s*>(permanent(ATTRIBUTE_nt, 1));
        a->definition = d;
        auto* values = reinterpret_cast<POINT_VALUES_s*>(permanent(POINT_VALUES_nt, 1));
        values->values[0] = p;
        a->fields[0] = reinterpret_cast<node*>(values);
        ASS_attach_attrib(a, owner);
        return a;
    }

    static std::vector<ATTRIBUTE_s*> attributes_of(node* entity)
    {
        std::vector<ATTRIBUTE_s*> out;
        // The chain may hold nodes of other types, so the type is tested before the cast. The
        // result keeps the chain's order.
        for (node* n = *ASS_chain_head(entity); n != nullptr; n = ASS_chain_next(n))
            if (DS_node_type(n) == ATTRIBUTE_nt) out.push_back(reinterpret_cast<ATTRIBUTE_s*>(n));
        return out;
    }

    // Only for attributes made by `real_attribute`: the cast isn't checked and field 0 must be
    // set.
    static double real_of(const ATTRIBUTE_s* a) { return reinterpret_cast<REAL_VALUES_s*>(a->fields[0])->values[0]; }
};

// One row of the table. The first face gets an attribute in every row, the second only if
// `second_value` isn't 0, so 0 can't serve as a value there. The last two members count the
// attributes expected on each face after the event.
struct event_case {
    const char* name;
    int field_type;
    std::vector<unsigned char> actions;
    double first_value;   // on the first face
    double second_value;  // on the second face (merges), 0 for none
    int event;            // 0 split, 1 merge, 2 delete, 3 copy
    int left_on_first;
    int left_on_second;
};

TEST_F(AttributeEvents, a_table_of_events_gives_the_results_the_rules_say)
{
    // In the first class 5 row the values differ by 1e-15, which a double near 1 can still
    // represent, so equality there means within a tolerance and not bit for bit; 1.001 is already
    // different.
    const event_case cases[] = {
        {"split with action delete", ASS_real_field, {0, 0, 0, 0, 1}, 1.0, 0, ASS_split_event, 0, 0},
        {"split with action copy", ASS_real_field, {0, 0, 0, 0, 3}, 1.0, 0, ASS_split_event, 1, 1},
        {"split with action keep", ASS_real_field, {0, 0, 0, 0, 0}, 1.0, 0, ASS_split_event, 1, 0},
        {"delete", ASS_real_field, {}, 1.0, 0, ASS_delete_event, 0, 0},
        {"copy", ASS_real_field, {}, 1.0, 0, ASS_copy_event, 1, 1},
        {"merge class 5 with equal values keeps the survivor's", ASS_real_field, {0, 0, 0, 0, 0, 5}, 1.0,
         1.0 + 1e-15, ASS_merge_event, 1, 0},
        {"merge class 5 with different values deletes both", ASS_real_field, {0, 0, 0, 0, 0, 5}, 1.0, 1.001,
         ASS_merge_event, 0, 0},
        {"merge class 4 moves the merged one to the survivor", ASS_real_field, {0, 0, 0, 0, 0, 4}, 1.0, 2.0,
         ASS_merge_event, 1, 0},
        {"merge class 6 keeps the survivor's and moves unequal ones", ASS_real_field, {0, 0, 0, 0, 0, 6}, 1.0, 2.0,
         ASS_merge_event, 2, 0},
        {"merge class 0 deletes the merged one", ASS_real_field, {}, 1.0, 2.0, ASS_merge_event, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // New faces and a new definition for each row keep the attributes left by earlier rows out
        // of the counts.
        FACE_s* first = face();
        FACE_s* second = face();
        ATTRIB_DEF_s* d = definition(c.field_type, c.actions);
        real_attribute(d, reinterpret_cast<node*>(first), c.first_value);
        if (c.second_value != 0) real_attribute(d, reinterpret_cast<node*>(second), c.second_value);
        // A merge has its own entry, with the surviving face first. For the other events the first
        // face carries the attribute and the second is the one that a split or copy may give an
        // attribute to.
        if (c.event == ASS_merge_event)
            ASS_merge_attribs(reinterpret_cast<node*>(first), reinterpret_cast<node*>(second));
        else
            ASS_process_event(reinterpret_cast<node*>(first), reinterpret_cast<node*>(second), c.event);
        const auto on_first = attributes_of(reinterpret_cast<node*>(first));
        EXPECT_EQ(static_cast<int>(on_first.size()), c.left_on_first);
        EXPECT_EQ(static_cast<int>(attributes_of(reinterpret_cast<node*>(second)).size()), c.left_on_second);
        // Classes 4 and 6 move attributes between faces. Being on the new chain isn't enough: the
        // owner must have been changed as well.
        for (ATTRIBUTE_s* a : on_first) EXPECT_EQ(a->owner, reinterpret_cast<node*>(first));
        // Reached by the split and copy rows that leave one attribute on each face; the one on the
        // second must carry the same value.
        if (c.left_on_second == 1 && c.event != ASS_merge_event) {
            EXPECT_EQ(real_of(attributes_of(reinterpret_cast<node*>(second))[0]), c.first_value) << "a copy";
        }
    }
    // Run once at the end, so it covers what all the rows have left in the store.
    EXPECT_TRUE(DS_check(2));
}

TEST_F(AttributeEvents, transforms_select_the_action_bytes_by_the_transform_flag)
{
    struct transform_case {
        const char* name;
        unsigned char rotation, translation;
        bool deleted;
        vector after;
    };
    // A quarter turn about z, then a move of 1 along x.
    auto* t = reinterpret_cast<TRANSFORM_s*>(permanent(TRANSFORM_nt));
    // Stored by rows: (1, 0, 0) turns into (0, 1, 0), and the move along x then gives (1, 1, 0),
    // the point expected in the first case.
    const double turn[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(t->rotation_matrix, turn, sizeof turn);
    t->translation_vector = vector{1, 0, 0};
    t->scale = 1;
    // Both bits are set, so the rotation and the translation byte both count. In the second case
    // the 1 for translation deletes the attribute although the 2 for rotation alone would have
    // transformed it.
    t->flag = GTR_rotation_bit | GTR_translation_bit;
    const transform_case cases[] = {
        {"rotate 2 and translate 0 transform the point", 2, 0, false, vector{1, 1, 0}},
        {"a translation byte of 1 deletes", 2, 1, true, vector{}},
        {"all keep leaves the point", 0, 0, false, vector{1, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FACE_s* f = face();
        ATTRIB_DEF_s* d = definition(ASS_point_field, {c.rotation, 0, c.translation, 0});
        ATTRIBUTE_s* a = point_attribute(d, reinterpret_cast<node*>(f), vector{1, 0, 0});
        ASS_transform_attribs(reinterpret_cast<node*>(f), t);
        const auto left = attributes_of(reinterpret_cast<node*>(f));
        ASSERT_EQ(left.empty(), c.deleted);
        // Once deleted, the attribute behind `a` must not be read, so the comparison is skipped
        // and the row's `after` is unused.
        if (c.deleted) continue;
        const vector p = reinterpret_cast<POINT_VALUES_s*>(a->fields[0])->values[0];
        EXPECT_NEAR(p.x, c.after.x, 1e-12);
        EXPECT_NEAR(p.y, c.after.y, 1e-12);
        EXPECT_NEAR(p.z, c.after.z, 1e-12);
    }
}

// Callbacks record their calls; the deleting one removes the attribute
// named in `doomed`.
std::vector<int> calls;
// The tag of the attribute to delete, or 0 for none.
int doomed = 0;

// Only notes the tags and makes no attribute, so nothing new on the target shows that the default
// copy was left out.
void on_copy(int, int count, const int* tags, int) { calls.insert(calls.end(), tags, tags + count); }

void on_delete(int, int count, const int* tags)
{
    calls.insert(calls.end(), tags, tags + count);
    // Works once: the tag is cleared after the deletion, so a further call won't look up an
    // attribute that is gone.
    if (doomed != 0) {
        ASS_delete_attrib(reinterpret_cast<ATTRIBUTE_s*>(DS_node_of_tag(doomed)));
        doomed = 0;
    }
}

TEST_F(AttributeEvents, callbacks_take_over_only_when_switched_on)
{
    FACE_s* first = face();
    FACE_s* second = face();
    ATTRIB_DEF_s* d = definition(ASS_real_field, {});
    auto* callbacks = reinterpret_cast<ATTRIB_CALLBACKS_s*>(permanent(ATTRIB_CALLBACKS_nt));
    // The function is stored under a general type. Its parameters must match those it is called
    // with, since the cast hides any difference from the compiler.
    callbacks->copy_fn = reinterpret_cast<DS_routine>(on_copy);
    callbacks->copy_on = false;
    d->callbacks = callbacks;
    real_attribute(d, reinterpret_cast<node*>(first), 3.0);
    // The list is shared by the tests, so calls noted by an earlier one have to be dropped first.
    calls.clear();
    ASS_process_event(reinterpret_cast<node*>(first), reinterpret_cast<node*>(second), ASS_copy_event);
    EXPECT_TRUE(calls.empty()) << "copy_fn set but switched off: the default copy";
    EXPECT_EQ(attributes_of(reinterpret_cast<node*>(second)).size(), 1u);
    // Switched on after the attribute was attached and a first copy made, which shows that the
    // flag is read at each event. The second face keeps its one attribute from the default copy;
    // another default copy would have made it two.
    callbacks->copy_on = true;
    ASS_process_event(reinterpret_cast<node*>(first), reinterpret_cast<node*>(second), ASS_copy_event);
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(attributes_of(reinterpret_cast<node*>(second)).size(), 1u) << "the callback decides, nothing copied";
}

TEST_F(AttributeEvents, an_attribute_deleted_by_a_callback_is_not_passed_again)
{
    FACE_s* f = face();
    ATTRIB_DEF_s* d = definition(ASS_real_field, {});
    auto* callbacks = reinterpret_cast<ATTRIB_CALLBACKS_s*>(permanent(ATTRIB_CALLBACKS_nt));
    callbacks->delete_fn = reinterpret_cast<DS_routine>(on_delete);
    callbacks->delete_on = true;
    d->callbacks = callbacks;
    // The attribute attached last comes first on the chain, so the event meets `earlier` first.
    // Its callback deletes `later`, whose tag must then not appear in `calls`.
    ATTRIBUTE_s* later = real_attribute(d, reinterpret_cast<node*>(f), 1.0);
    ATTRIBUTE_s* earlier = real_attribute(d, reinterpret_cast<node*>(f), 2.0);  // first on the chain
    calls.clear();
    doomed = DS_tag_of_node(later);
    // Both tags are taken before the event, because afterwards neither attribute exists to be
    // asked for one.
    const int earlier_tag = DS_tag_of_node(earlier);
    ASS_process_event(reinterpret_cast<node*>(f), nullptr, ASS_delete_event);
    EXPECT_EQ(calls, std::vector<int>{earlier_tag});
    EXPECT_TRUE(attributes_of(reinterpret_cast<node*>(f)).empty()) << "the rest is deleted after the calls";
    EXPECT_TRUE(DS_check(2));
}

TEST_F(AttributeEvents, unknown_events_are_severe)
{
    // 7 is none of the events used above. -1 is what `failure_code` gives when nothing was raised,
    // so any other value means the event was refused.
    EXPECT_NE(failure_code([] { callback_on(nullptr, 7); }), -1);
}

}  // namespace
