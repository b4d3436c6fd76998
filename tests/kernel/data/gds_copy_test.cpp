// Geometry copy, navigation and delete: dependents by type, private data
// copied once, owner rings, and deletion that nulls what depends on a node.

#include "tests/kernel/data/node_store_fixture.h"

#include "kernel/data/gds_copy.h"
#include "kernel/data/mod_services.h"

namespace {

using Geometry = NodeStore;

// T and the type number must name the same node type. The cast is unchecked, so a mismatched pair
// would compile and then read fields at the wrong offsets. The count n sizes the variable part and
// stays 0 for types used without one.
template <class T>
T* make(int type, int n = 0)
{
    return reinterpret_cast<T*>(DS_alloc_node(type, n, DS_permanent, nullptr));
}

// Taking void* lets a pointer to any node struct pass without a cast at the call, although the
// structs have no inheritance the compiler could use. The compiler therefore accepts any pointer
// here, node or not.
node* as_node(void* p) { return static_cast<node*>(p); }

TEST_F(Geometry, dependent_counts_by_type)
{
    // The count n is handed to make as the size of the variable part. Just the PE_SURF row uses
    // it, and there the expected count follows it: 3 slots give 3 dependents. The other rows have
    // a count fixed by their type.
    struct count_case {
        int type;
        int n;
        int expected;
    };
    const count_case cases[] = {{PLANE_nt, 0, 0}, {BLENDED_VERTEX_nt, 0, 9}, {BLENDED_EDGE_nt, 0, 5},
                                {OFFSET_SURF_nt, 0, 1}, {INTERSECTION_nt, 0, 2}, {PE_SURF_nt, 3, 3}};
    for (const auto& c : cases) {
        // The rows share one expectation, so the type number in the trace is what tells a failing
        // row from the others.
        SCOPED_TRACE(c.type);
        EXPECT_EQ(GDS_n_dependents(make<node>(c.type, c.n)), c.expected);
    }
}

TEST_F(Geometry, reading_dependents_by_position)
{
    auto* offset_curve = make<OFFSET_CURVE_s>(OFFSET_CURVE_nt);
    auto* plane = make<PLANE_s>(PLANE_nt);
    auto* line = make<LINE_s>(LINE_nt);
    // The two fields get nodes of different types, so a read that picks the wrong field cannot
    // pass by accident.
    offset_curve->surface = as_node(plane);
    offset_curve->curve = as_node(line);
    EXPECT_EQ(GDS_read_nth_dependent(as_node(offset_curve), OFFSET_CURVE_nt, 1), as_node(plane));
    EXPECT_EQ(GDS_read_nth_dependent(as_node(offset_curve), OFFSET_CURVE_nt, 7), as_node(line))
        << "any other n reads the second";
    ERR_record before;
    ERR_last_error(&before);
    // The node is an offset curve but PLANE_nt is passed. The answer is still the offset curve's
    // first dependent, and the mismatch shows up in the last error record as a mild interface
    // error.
    EXPECT_EQ(GDS_read_nth_dependent(as_node(offset_curve), PLANE_nt, 1), as_node(plane))
        << "a wrong type is reported and the node's own type used";
    ERR_record after;
    ERR_last_error(&after);
    EXPECT_EQ(after.error_class, ERR_mild_interface);
    auto* blend = make<BLENDED_VERTEX_s>(BLENDED_VERTEX_nt);
    // A blended vertex has 9 dependents, so 10 is the first position past the end. Reading there
    // gives null.
    EXPECT_EQ(GDS_read_nth_dependent(as_node(blend), BLENDED_VERTEX_nt, 10), nullptr);
    GDS_set_nth_dependent(as_node(blend), BLENDED_VERTEX_nt, 10, as_node(plane));  // changes nothing
    // Position 5 reaches sub_surface[1]: positions number the dependents over the whole node, not
    // the elements of this one array.
    GDS_set_nth_dependent(as_node(blend), BLENDED_VERTEX_nt, 5, as_node(plane));
    EXPECT_EQ(blend->sub_surface[1], as_node(plane));
}

TEST_F(Geometry, procedural_dependents_outside_the_variable_part_are_none)
{
    // With two slots the valid positions are 1 and 2, and position n stands for internal_geom[n -
    // 1]. The positions tried below, 0 and 3, are the nearest ones outside on either side.
    auto* pe = make<PE_SURF_s>(PE_SURF_nt, 2);
    auto* plane = make<PLANE_s>(PLANE_nt);
    pe->internal_geom[0] = as_node(plane);
    EXPECT_EQ(GDS_read_nth_dependent(as_node(pe), PE_SURF_nt, 1), as_node(plane));
    EXPECT_EQ(GDS_read_nth_dependent(as_node(pe), PE_SURF_nt, 0), nullptr);
    EXPECT_EQ(GDS_read_nth_dependent(as_node(pe), PE_SURF_nt, 3), nullptr);
    GDS_set_nth_dependent(as_node(pe), PE_SURF_nt, 3, as_node(plane));  // sets nothing
    // A third slot would lie behind the two that were allocated, so the store is checked after the
    // attempt to set it.
    EXPECT_TRUE(DS_check(2));
}

TEST_F(Geometry, copies_share_or_copy_dependents_and_copy_private_data_once)
{
    auto* intersection = make<INTERSECTION_s>(INTERSECTION_nt);
    auto* limit = make<LIMIT_s>(LIMIT_nt, 1);
    // Both ends point at one limit, so the test can tell a copy made once per node from a copy
    // made once per pointer. The latter would leave the copy with two separate limits.
    intersection->start = limit;
    intersection->end = limit;
    auto* copy = reinterpret_cast<INTERSECTION_s*>(GDS_plagiarize(as_node(intersection), DS_permanent));
    EXPECT_NE(copy->start, limit);
    EXPECT_EQ(copy->start, copy->end) << "one shared limit stays one limit";

    auto* plane = make<PLANE_s>(PLANE_nt);
    auto* offset = make<OFFSET_SURF_s>(OFFSET_SURF_nt);
    offset->surface = as_node(plane);
    // The original gets a real owner first. Without it, a null owner in the copy would prove
    // nothing, as it could simply have been carried over.
    offset->owner = as_node(make<BODY_s>(BODY_nt));
    auto* shared = reinterpret_cast<OFFSET_SURF_s*>(GDS_plagiarize(as_node(offset), DS_permanent));
    EXPECT_EQ(shared->surface, as_node(plane));
    EXPECT_EQ(shared->owner, nullptr) << "a copy belongs to nothing";
    // The same offset is copied by the other route. GDS_plagiarize kept pointing at the original
    // plane, while this call gives the copy a plane of its own.
    auto* deep = reinterpret_cast<OFFSET_SURF_s*>(GDS_copy_with_dependents(as_node(offset), DS_permanent));
    EXPECT_NE(deep->surface, as_node(plane));
    // The inequality above would also hold for a null surface. Asking for the type shows that a
    // plane really is there.
    EXPECT_EQ(DS_node_type(deep->surface), PLANE_nt);
    EXPECT_TRUE(DS_check(2));
}

// Both forms of a composite surface are replaced in one call: the old ones
// are freed, the new ones installed.
TEST_F(Geometry, replacing_the_forms_of_a_composite_frees_the_old_ones)
{
    auto* cps = make<CPS_s>(CPS_nt);
    auto* old_bezier = make<BEZIER_SURF_s>(BEZIER_SURF_nt);
    auto* old_bspline = make<BSPLINE_SURF_s>(BSPLINE_SURF_nt);
    // The old forms stay in locals because the composite no longer leads to them after the
    // replacement, and their addresses are needed to ask whether they were freed.
    cps->bezier = old_bezier;
    cps->bspline = old_bspline;
    auto* bezier = make<BEZIER_SURF_s>(BEZIER_SURF_nt);
    auto* bspline = make<BSPLINE_SURF_s>(BSPLINE_SURF_nt);
    GDS_replace_cps_data(cps, bezier, bspline);
    EXPECT_EQ(cps->bezier, bezier);
    EXPECT_EQ(cps->bspline, bspline);
    EXPECT_FALSE(DS_validate(old_bezier, BEZIER_SURF_nt)) << "the old Bezier form is freed";
    EXPECT_FALSE(DS_validate(old_bspline, BSPLINE_SURF_nt)) << "the old B-spline form is freed";
    EXPECT_TRUE(DS_check(2));
}

TEST_F(Geometry, owner_rings_grow_and_shrink)
{
    auto* plane = make<PLANE_s>(PLANE_nt);
    auto* a = make<OFFSET_SURF_s>(OFFSET_SURF_nt);
    auto* b = make<OFFSET_SURF_s>(OFFSET_SURF_nt);
    MOD_attach_geometric_owner(as_node(plane), as_node(a));
    // The next line reads through this pointer, so the test stops here if attaching made no
    // record.
    ASSERT_NE(plane->geometric_owner, nullptr);
    EXPECT_EQ(plane->geometric_owner->next, plane->geometric_owner) << "a ring of one points at itself";
    EXPECT_EQ(GDS_count_owners(as_node(plane)), 1);
    MOD_attach_geometric_owner(as_node(plane), as_node(b));
    EXPECT_EQ(GDS_count_owners(as_node(plane)), 2);
    // The first owner attached leaves first, so the ring has to close again around the record of
    // b.
    MOD_detach_geometric_owner(as_node(plane), as_node(a));
    EXPECT_EQ(GDS_count_owners(as_node(plane)), 1);
    MOD_detach_geometric_owner(as_node(plane), as_node(b));
    // Removing the last owner must null the pointer in the plane, since no record is left for it
    // to point at.
    EXPECT_EQ(plane->geometric_owner, nullptr);
    EXPECT_TRUE(DS_check(2));
}

TEST_F(Geometry, the_owners_of_a_shared_surface_are_read_by_their_index_in_the_ring)
{
    auto* plane = make<PLANE_s>(PLANE_nt);
    EXPECT_EQ(GDS_owner(as_node(plane), 1), nullptr) << "no owner yet";
    auto* a = make<OFFSET_SURF_s>(OFFSET_SURF_nt);
    auto* b = make<OFFSET_SURF_s>(OFFSET_SURF_nt);
    MOD_attach_geometric_owner(as_node(plane), as_node(a));
    MOD_attach_geometric_owner(as_node(plane), as_node(b));
    ASSERT_EQ(GDS_count_owners(as_node(plane)), 2);
    const node* first = GDS_owner(as_node(plane), 1);
    const node* second = GDS_owner(as_node(plane), 2);
    // The order within the ring is left open: either owner may have index 1. What is required is
    // that the two indices together give both owners, so one owner returned twice fails.
    EXPECT_TRUE((first == as_node(a) && second == as_node(b)) || (first == as_node(b) && second == as_node(a)));
    EXPECT_EQ(GDS_owner(as_node(plane), 0), nullptr) << "indices start at 1";
    EXPECT_EQ(GDS_owner(as_node(plane), 3), nullptr) << "beyond the count";
    MOD_detach_geometric_owner(as_node(plane), as_node(a));
    MOD_detach_geometric_owner(as_node(plane), as_node(b));
}

TEST_F(Geometry, deleting_a_surface_nulls_it_in_both_offsets_and_frees_the_records)
{
    auto* plane = make<PLANE_s>(PLANE_nt);
    OFFSET_SURF_s* offsets[2];
    for (auto*& o : offsets) {
        o = make<OFFSET_SURF_s>(OFFSET_SURF_nt);
        o->surface = as_node(plane);
        // The link is made in both directions. The surface field leads from the offset to the
        // plane, and the owner record leads back. Assigning the field alone would leave the
        // plane's ring empty.
        MOD_attach_geometric_owner(as_node(plane), as_node(o));
    }
    // The records are picked up before the deletion, because the plane that leads to them is freed
    // by it. With two owners, the head and its next are the whole ring.
    GEOMETRIC_OWNER_s* records[2] = {plane->geometric_owner, plane->geometric_owner->next};
    ERR_record failure;
    // Both lambdas return bool, so the result tells whether the deletion ran to its end. On a
    // failure the handler keeps the record, and the assertion below can then name the routine that
    // failed.
    const bool deleted = ERR_protect(
        [&] {
            GDS_delete_node(as_node(plane));
            return true;
        },
        [&](const ERR_record& r) {
            failure = r;
            return false;
        });
    ASSERT_TRUE(deleted) << failure.routine;
    // The offsets themselves must survive: they are still read here, and just their surface is
    // null.
    for (auto* o : offsets) EXPECT_EQ(o->surface, nullptr);
    for (auto* r : records) EXPECT_FALSE(DS_validate(r, GEOMETRIC_OWNER_nt)) << "the record is freed";
    EXPECT_FALSE(DS_validate(plane, PLANE_nt));
    EXPECT_TRUE(DS_check(2));
}

TEST_F(Geometry, reversing_an_offset_surface_negates_it_and_flips_both_senses)
{
    auto* plane = make<PLANE_s>(PLANE_nt);
    auto* offset = make<OFFSET_SURF_s>(OFFSET_SURF_nt);
    offset->surface = as_node(plane);
    offset->offset = 2.0;
    auto* reversed = reinterpret_cast<OFFSET_SURF_s*>(GDS_reverse(as_node(offset), true, DS_permanent));
    EXPECT_EQ(reversed->offset, -2.0);
    EXPECT_EQ(reversed->sense, '-');
    EXPECT_NE(reversed->surface, as_node(plane)) << "a reversed copy reverses a copy of its base";
    EXPECT_EQ(reinterpret_cast<PLANE_s*>(reversed->surface)->sense, '-');
    // The inputs are looked at last: the plane keeps its sense and the offset its distance of 2.0,
    // so the reversal worked on copies alone.
    EXPECT_EQ(plane->sense, '+');
    EXPECT_EQ(offset->offset, 2.0);
}

TEST_F(Geometry, copies_of_geometry_sharing_a_dependent_share_one_copy)
{
    auto* plane = make<PLANE_s>(PLANE_nt);
    node* offsets[2];
    for (auto*& o : offsets) {
        auto* s = make<OFFSET_SURF_s>(OFFSET_SURF_nt);
        s->surface = as_node(plane);
        o = as_node(s);
    }
    // Both offsets go into one call, which is what allows the plane's copy to be shared. The
    // result is an array in the store, released below with DS_free; that frees the array, not the
    // copied nodes.
    node** copies = MOD_copy_geometries(offsets, 2);
    auto* first = reinterpret_cast<OFFSET_SURF_s*>(copies[0]);
    auto* second = reinterpret_cast<OFFSET_SURF_s*>(copies[1]);
    EXPECT_NE(first->surface, as_node(plane));
    EXPECT_EQ(first->surface, second->surface);
    // The marker is looked for on the original plane, the node both offsets had in common.
    EXPECT_EQ(DS_find_ephemeral(plane, 5), nullptr) << "the copy markers go with the call's frame";
    DS_free(copies);
    EXPECT_TRUE(DS_check(2));
}

}  // namespace
