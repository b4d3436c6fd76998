// Assemblies and instances: instancing refused when it would make a part
// instance itself, the chains and logs of a good instance, and the search
// for shared offsets, which ends on received cycles.
#include "kernel/data/gds_copy.h"
#include "kernel/maths/res.h"
#include "tests/kernel/model/model_fixture.h"

namespace {

// Small graphs of assemblies and bodies are built here, and the tests read back the returned code
// and the chains. The helpers create an assembly, instance a part in it and list what it holds.
// Two chains matter: sub_instance with next_in_part runs over the instances an assembly holds, and
// ref_instance with next_of_part runs over the instances that use a part. Code 0 is success; a
// refusal must leave both chains as they were.
class Assemblies : public Model {
protected:
    ASSEMBLY_s* assembly() { return MOD_create_assembly(nullptr); }

    // Instances the part without a transform; the refusal code.
    static int instance(ASSEMBLY_s* in, node* part, INSTANCE_s** out = nullptr)
    {
        // Starting from null lets the check below show that a refused call left the pointer alone.
        INSTANCE_s* made = nullptr;
        const int code = MOD_create_instance(&made, in, part, nullptr, 1, true);
        if (code != 0) {
            EXPECT_EQ(made, nullptr) << "a refusal makes no instance";
        }
        // The caller's pointer is written after a refusal too, and is then null.
        if (out != nullptr) *out = made;
        return code;
    }

    // Lists the instances in chain order, newest first. The walk stops at 20, so a chain that
    // closes on itself ends the test with a wrong list, not a hang.
    static std::vector<INSTANCE_s*> sub_instances(ASSEMBLY_s* a)
    {
        std::vector<INSTANCE_s*> out;
        for (INSTANCE_s* i = a->sub_instance; i != nullptr && out.size() < 20; i = i->next_in_part) out.push_back(i);
        return out;
    }
};

TEST_F(Assemblies, ANewAssemblyIsEmptyInTheCurrentPartition)
{
    ASSEMBLY_s* a = assembly();
    EXPECT_EQ(MOD_partition_of_node(N(a)), partition);
    EXPECT_EQ(world->assembly, a);
    EXPECT_EQ(a->state, 1);
    EXPECT_EQ(a->type, 1);
    // Compared with the values in force in the kernel, not with literals, so the test holds for
    // whatever resolution is set.
    EXPECT_EQ(a->res_size, RES_size());
    EXPECT_EQ(a->res_linear, RES_linear());
    EXPECT_EQ(a->sub_instance, nullptr);
    EXPECT_EQ(a->ref_instance, nullptr);
    EXPECT_EQ(a->assembly_box_tightness, '?') << "the box is unset";
}

TEST_F(Assemblies, APartMayNotInstanceItselfAtAnyDepth)
{
    ASSEMBLY_s* top = assembly();
    ASSEMBLY_s* middle = assembly();
    ASSEMBLY_s* bottom = assembly();
    EXPECT_EQ(instance(top, N(top)), 2) << "an assembly in itself";
    ASSERT_EQ(instance(top, N(middle)), 0);
    ASSERT_EQ(instance(middle, N(bottom)), 0);
    // Bottom holds nothing yet, so this list is empty; comparing it after the refusal shows that
    // no half-linked instance stayed behind.
    const std::vector<INSTANCE_s*> before = sub_instances(bottom);
    EXPECT_EQ(instance(bottom, N(top)), 2) << "top already instances bottom two levels down";
    EXPECT_EQ(sub_instances(bottom), before);
    EXPECT_TRUE(DS_check(2));
}

TEST_F(Assemblies, AGoodInstanceHeadsBothChainsAndIsLogged)
{
    ASSEMBLY_s* a = assembly();
    BODY_s* b = make_body();
    INSTANCE_s* first = nullptr;
    ASSERT_EQ(instance(a, N(b), &first), 0);

    // The board goes on only after the first instance is made, so the second is the only one that
    // can be recorded.
    ASSERT_EQ(MOD_set_bulletin_board_on(1, false), 0);
    LIST_s* kinds = LIS_create(LIS_integer_type, LIS_temporary);
    LIS_append_integer(kinds, MOD_bb_create);
    LIS_append_integer(kinds, MOD_bb_change);
    // Both classes ask for creates and changes. The assembly's change missing from the events
    // below is therefore not the filter's doing.
    LIST_s* lists[2] = {kinds, kinds};
    const int codes[2] = {INSTANCE_nt, ASSEMBLY_nt};
    MOD_bb_set_filters(codes, 2, lists);

    INSTANCE_s* second = nullptr;
    ASSERT_EQ(instance(a, N(b), &second), 0);
    // A new instance goes in at the head, so both chains read second, then first.
    EXPECT_EQ(a->sub_instance, second);
    EXPECT_EQ(second->next_in_part, first);
    EXPECT_EQ(b->ref_instance, second);
    EXPECT_EQ(second->next_of_part, first);
    EXPECT_EQ(second->part, N(b));
    EXPECT_EQ(second->assembly, a);

    std::vector<std::pair<int, int>> events;
    for (int i = 1; i <= MOD__bb_n_events(); ++i) events.emplace_back(MOD__bb_event_kind(i), MOD__bb_entity_type(i));
    // The assembly's change goes through the change logger, which puts no
    // event of a part on the board.
    EXPECT_EQ(events, (std::vector<std::pair<int, int>>{{MOD_bb_create, INSTANCE_nt}}));
    MOD_set_bulletin_board_on(0, false);
    EXPECT_TRUE(DS_check(2));
}

TEST_F(Assemblies, TransformsMustBeRigidAndOwnedByAWorldUnlessCopied)
{
    ASSEMBLY_s* a = assembly();
    BODY_s* b = make_body();
    auto* scaled = reinterpret_cast<TRANSFORM_s*>(permanent(TRANSFORM_nt));
    scaled->flag = 8;
    scaled->scale = 2;
    INSTANCE_s* made = nullptr;
    // No real code is -1, so a call that unwinds before it answers cannot pass for one that
    // returned.
    int code = -1;
    const int failure = failure_code([&] { code = MOD_create_instance(&made, a, N(b), scaled, 1, true); });
    ASSERT_FALSE(failure == ERR_code_not_available) << "GTR_transform_is_rigid failed: it raised code " << failure;
    EXPECT_EQ(code, 1);
    EXPECT_EQ(made, nullptr);
    auto* unowned = reinterpret_cast<TRANSFORM_s*>(permanent(TRANSFORM_nt));
    unowned->flag = 0;
    // The last argument is false here, so the transform would be used itself and not copied; that
    // is what makes its missing owner count. The scaled one above was to be copied and failed on
    // rigidity alone.
    EXPECT_EQ(MOD_create_instance(&made, a, N(b), unowned, 1, false), 4);
    EXPECT_EQ(a->sub_instance, nullptr);
}

TEST_F(Assemblies, ChangingThePartFollowsTheSameRules)
{
    ASSEMBLY_s* top = assembly();
    ASSEMBLY_s* sub = assembly();
    BODY_s* b = make_body();
    INSTANCE_s* placed = nullptr;
    ASSERT_EQ(instance(top, N(sub), &placed), 0);
    INSTANCE_s* inner = nullptr;
    ASSERT_EQ(instance(sub, N(b), &inner), 0);
    // Top already holds sub through placed, so pointing inner at top would close the ring top,
    // sub, top.
    EXPECT_EQ(MOD_change_instanced_part(inner, N(top)), 2) << "sub would instance the assembly above it";
    EXPECT_EQ(MOD_change_instanced_part(placed, N(top)), 2) << "an assembly in itself";
    ASSERT_EQ(MOD_change_instanced_part(placed, N(b)), 0);
    // Placed was the only instance of sub, so moving it to the body must empty sub's chain. The
    // body was already used by inner; placed goes in ahead of it, giving placed, then inner.
    EXPECT_EQ(sub->ref_instance, nullptr);
    EXPECT_EQ(b->ref_instance, placed);
    EXPECT_EQ(placed->next_of_part, inner);
}

TEST_F(Assemblies, AssembliesThatInstanceEachOtherInACycleEndTheSearch)
{
    ASSEMBLY_s* first = assembly();
    ASSEMBLY_s* second = assembly();
    ASSEMBLY_s* outside = assembly();
    INSTANCE_s* link = nullptr;
    ASSERT_EQ(instance(first, N(second), &link), 0);
    // A received model can hold what instancing refuses: second instances
    // first again.
    auto* back = reinterpret_cast<INSTANCE_s*>(permanent(INSTANCE_nt));
    // The link is written by hand because instance() would refuse it. Both ends are set, so the
    // cycle can be followed down through sub_instance and up through ref_instance.
    back->assembly = second;
    back->part = N(first);
    second->sub_instance = back;
    first->ref_instance = back;
    ASSERT_EQ(instance(assembly(), N(outside)), 0) << "outside is instanced, so instancing in it searches";
    // The answer is 0 only if the search gets out of the ring first, second, first without having
    // met outside.
    ASSERT_EQ(instance(outside, N(first)), 0) << "outside is nowhere in the cycle";
    // This would close a longer ring: second, outside, first, second. The search has to find it
    // although a smaller ring lies on the way.
    EXPECT_EQ(instance(second, N(outside)), 2) << "outside instances second through first";
}

TEST_F(Assemblies, OffsetsAreSharedWhenTwoOffsetSurfacesUseOneBase)
{
    node* base = plane();
    node* one = offset_of(base);
    MOD_attach_geometric_owner(base, one);
    EXPECT_FALSE(MOD_offsets_shared(base)) << "one offset surface";
    node* two = offset_of(base);
    MOD_attach_geometric_owner(base, two);
    EXPECT_TRUE(MOD_offsets_shared(base));

    node* lower = plane();
    node* middle = offset_of(lower);
    MOD_attach_geometric_owner(lower, middle);
    EXPECT_FALSE(MOD_offsets_shared(middle));
    // Two offsets of middle are recorded as its owners, so middle is now shared in its own right,
    // where before it only rested on a base with a single offset.
    for (int k = 0; k < 2; ++k) MOD_attach_geometric_owner(middle, offset_of(middle));
    EXPECT_TRUE(MOD_offsets_shared(middle));
    // Nothing is offset from outer itself, so a true answer can only come from looking down to
    // middle.
    node* outer = offset_of(middle);
    EXPECT_TRUE(MOD_offsets_shared(outer)) << "the base it depends on is shared";

    // Geometry that uses itself in a cycle ends the search.
    node* a = offset_of(nullptr);
    node* b = offset_of(a);
    // The first surface was made without a base because the second did not exist yet; now each is
    // the base of the other. Each has one offset on it, so neither is shared, and the search must
    // come back with false.
    reinterpret_cast<OFFSET_SURF_s*>(a)->surface = b;
    MOD_attach_geometric_owner(a, b);
    MOD_attach_geometric_owner(b, a);
    EXPECT_FALSE(MOD_offsets_shared(a));
}

TEST_F(Assemblies, OffsettingAnOffsetByItsNegativeCancels)
{
    BODY_s* b = make_body();
    FACE_s* f = make_face(b);
    node* base = plane();
    node* offset = offset_of(base);
    // The distances add up to 0.5 - 0.5 = 0, so the result is the base node itself and not a new
    // offset surface of distance zero.
    reinterpret_cast<OFFSET_SURF_s*>(offset)->offset = 0.5;
    ASSERT_EQ(MOD_attach_geometry(N(f), offset, 3), MOD_done);
    node* result = nullptr;
    int code = -1;
    const int failure = failure_code([&] { code = MOD_offset_surface(&result, offset, -0.5); });
    EXPECT_EQ(failure, -1) << "nothing unwinds";
    EXPECT_EQ(code, 0);
    EXPECT_EQ(result, base) << "the offsets cancel onto the base surface itself";
}

}  // namespace
