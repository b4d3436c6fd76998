// Shell grouping of a boolean on a solid cube built by the Euler operators:
// the solid shell and the void shell share the cube's faces and are
// grouped under one head; a shell sharing no face stands alone; a shell
// grouped once keeps its group. The operation's region items merge and
// take nodes out of their chains.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "kernel/data/lis.h"
#include "kernel/intersect/boo.h"
#include "tests/kernel/model/topology_fixture.h"

namespace {

class BooShells : public Topology {
protected:
    BODY_s* body = nullptr;
    SHELL_s* solid = nullptr;  // the back shell of the cube's faces
    SHELL_s* outer = nullptr;  // their front shell

    void SetUp() override
    {
        Topology::SetUp();
        body = cube();
        FACE_s* f = only_face(body);
        ASSERT_NE(f, nullptr);
        solid = f->shell;
        outer = f->front_shell;
        ASSERT_NE(solid, outer);
    }

    static const BOO_shell* data(const SHELL_s* shell)
    {
        return static_cast<const BOO_shell*>(DS_find_ephemeral(shell, BOO_shell_ephemeral));
    }
    static std::vector<const void*> entries(LIST_s* list)
    {
        std::vector<const void*> out;
        for (int i = 1; list != nullptr && i <= list->list_length; ++i) out.push_back(LIS_pointer_at(list, i));
        return out;
    }
    static int region_count(const BODY_s* b)
    {
        int n = 0;
        for (const REGION_s* r = b->region; r != nullptr; r = r->next) ++n;
        return n;
    }
};

TEST_F(BooShells, TheTwoSidesOfTheCubesFacesAreConnected)
{
    for (bool short_form : {false, true}) {
        SCOPED_TRACE(short_form ? "short form" : "full form");
        EXPECT_EQ(entries(BOO__connected_shells(solid, short_form)), (std::vector<const void*>{solid, outer}));
        EXPECT_EQ(entries(BOO__connected_shells(outer, short_form)), (std::vector<const void*>{outer, solid}));
    }
}

// Grouping the body makes the first shell met the head and the other its
// member, each naming the other; a second grouping changes nothing.
TEST_F(BooShells, BodyShellsGroupUnderOneHeadOnce)
{
    BOO__group_body_shells(body);
    const BOO_shell* a = data(solid);
    const BOO_shell* b = data(outer);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const BOO_shell* head = a->grouping == BOO_shell_head ? a : b;
    const BOO_shell* member = head == a ? b : a;
    const SHELL_s* head_shell = head == a ? solid : outer;
    const SHELL_s* member_shell = head == a ? outer : solid;
    EXPECT_EQ(head->grouping, BOO_shell_head);
    EXPECT_EQ(member->grouping, BOO_shell_member);
    EXPECT_EQ(entries(head->group), std::vector<const void*>{member_shell});
    EXPECT_EQ(entries(member->group), std::vector<const void*>{head_shell});

    LIST_s* head_group = head->group;
    LIST_s* member_group = member->group;
    BOO__group_body_shells(body);
    BOO__group_shell(const_cast<SHELL_s*>(member_shell), false);
    EXPECT_EQ(head->grouping, BOO_shell_head);
    EXPECT_EQ(member->grouping, BOO_shell_member);
    EXPECT_EQ(head->group, head_group);
    EXPECT_EQ(member->group, member_group);
    EXPECT_EQ(entries(head->group), std::vector<const void*>{member_shell});
}

// A shell of a lone vertex shares no face: grouped alone. Grouping from the
// solid shell reaches it through the region of its member.
TEST_F(BooShells, AShellSharingNoFaceStandsAloneAndIsReachedThroughTheMembersRegion)
{
    SHELL_s* acorn = EUL_make_acorn_shell(outer->region);
    ASSERT_NE(acorn, nullptr);
    EXPECT_EQ(entries(BOO__connected_shells(acorn, false)), std::vector<const void*>{acorn});

    BOO__group_shells_from(solid, false);
    ASSERT_NE(data(solid), nullptr);
    EXPECT_EQ(data(solid)->grouping, BOO_shell_head);
    EXPECT_EQ(entries(data(solid)->group), std::vector<const void*>{outer});
    ASSERT_NE(data(acorn), nullptr);
    EXPECT_EQ(data(acorn)->grouping, BOO_shell_single);
    EXPECT_EQ(data(acorn)->group, nullptr);
}

// Merging two items: the shells and lists move, the owner and type are
// taken only where the kept item has none, the shells that named the item
// going name the kept one, and the item leaves the list.
TEST_F(BooShells, MergedItemsKeepTheirOwnOwnerAndType)
{
    struct merge_case {
        const char* name;
        bool kept_has_owner;
        char kept_type;
        char expected_type;
    };
    const merge_case cases[] = {
        {"kept item knows nothing", false, '?', 'S'},
        {"kept item has its own", true, 'V', 'V'},
    };
    for (const merge_case& c : cases) {
        SCOPED_TRACE(c.name);
        LIST_s* items = LIS_create(LIS_pointer_type, LIS_temporary);
        BOO_g_region* kept = BOO__new_region_item(items, nullptr, c.kept_type);
        BOO_g_region* going = BOO__new_region_item(items, nullptr, 'S');
        node* own_owner = reinterpret_cast<node*>(outer);
        node* other_owner = reinterpret_cast<node*>(solid);
        if (c.kept_has_owner) kept->owner = own_owner;
        going->owner = other_owner;
        kept->shells = LIS_create(LIS_pointer_type, LIS_temporary);
        LIS_append_pointer(kept->shells, outer);
        going->shells = LIS_create(LIS_pointer_type, LIS_temporary);
        LIS_append_pointer(going->shells, solid);
        LIST_s* group = LIS_create(LIS_pointer_type, LIS_temporary);
        going->lists = LIS_create(LIS_pointer_type, LIS_temporary);
        LIS_append_pointer(going->lists, group);
        BOO__group_shell(solid, false);
        auto* solid_data = static_cast<BOO_shell*>(DS_find_ephemeral(solid, BOO_shell_ephemeral));
        ASSERT_NE(solid_data, nullptr);
        solid_data->g_region = going;

        BOO__merge_region_records(items, kept, going);
        EXPECT_EQ(entries(items), std::vector<const void*>{kept});
        EXPECT_EQ(entries(kept->shells), (std::vector<const void*>{outer, solid}));
        EXPECT_EQ(entries(kept->lists), std::vector<const void*>{group});
        EXPECT_EQ(kept->owner, c.kept_has_owner ? own_owner : other_owner);
        EXPECT_EQ(kept->type, c.expected_type);
        EXPECT_EQ(solid_data->g_region, kept);
    }
}

// A new item for a region takes the region out of its body's chain; one
// for a shell takes the shell out of its region's chain.
TEST_F(BooShells, ANewItemTakesItsNodeOutOfItsChain)
{
    LIST_s* items = LIS_create(LIS_pointer_type, LIS_temporary);
    REGION_s* region = solid->region;
    const int regions = region_count(body);
    BOO_g_region* item = BOO__new_region_item(items, reinterpret_cast<node*>(region), 'S');
    EXPECT_EQ(entries(items), std::vector<const void*>{item});
    EXPECT_EQ(item->owner, reinterpret_cast<node*>(region));
    EXPECT_EQ(item->type, 'S');
    EXPECT_EQ(region_count(body), regions - 1);
    for (const REGION_s* r = body->region; r != nullptr; r = r->next) EXPECT_NE(r, region);

    SHELL_s* acorn = EUL_make_acorn_shell(outer->region);
    ASSERT_EQ(outer->region->shell, acorn);
    BOO__new_region_item(items, reinterpret_cast<node*>(acorn), '?');
    EXPECT_EQ(items->list_length, 2);
    for (const SHELL_s* s = outer->region->shell; s != nullptr; s = s->next) EXPECT_NE(s, acorn);
}

}  // namespace
