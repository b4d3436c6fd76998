// Partitions' top-level chains, attaching geometry with its refusals and
// owner rings, releasing and deleting shared geometry, and the removal of a
// received body's unused geometry, which fails as a corrupt file on cycles.
#include <algorithm>
#include <string>

#include "kernel/data/gds_copy.h"
#include "tests/kernel/model/model_fixture.h"

namespace {

using Partitions = Model;
using Geometry = Model;

// Lists the bodies from the head of the world's chain. It stops at ten, so a chain damaged into a
// loop gives a failed comparison and not a test that hangs.
std::vector<node*> bodies_of(WORLD_s* w)
{
    std::vector<node*> out;
    for (BODY_s* b = w->body; b != nullptr && out.size() < 10; b = b->next) out.push_back(reinterpret_cast<node*>(b));
    return out;
}

TEST_F(Partitions, top_level_nodes_are_linked_at_the_head_and_unlinked)
{
    BODY_s* b1 = make_body();
    BODY_s* b2 = make_body();
    BODY_s* b3 = make_body();
    // Each new body is linked in at the head, so the last one made comes first.
    EXPECT_EQ(bodies_of(world), (std::vector<node*>{N(b3), N(b2), N(b1)}));
    EXPECT_EQ(MOD_attach_to_partition(N(b2), partition), 0) << "already owned";
    EXPECT_EQ(bodies_of(world).size(), 3u);
    EXPECT_TRUE(MOD_detach_from_partition(N(b3)));
    EXPECT_EQ(bodies_of(world), (std::vector<node*>{N(b2), N(b1)}));
    // The new head must not keep a link back to the body that was unlinked.
    EXPECT_EQ(b2->previous, nullptr);
    EXPECT_EQ(b3->owner, nullptr);
    // A body without an owner is on no chain, so detaching it a second time answers false.
    EXPECT_FALSE(MOD_detach_from_partition(N(b3)));

    FACE_s* f = make_face(b1);
    EXPECT_EQ(MOD_attach_to_partition(N(f), partition), 0) << "a partition holds no faces";
    ERR_set_printing(0);
    // At this point b3 has no owner, so the refusal comes from the partition and not from the rule
    // that refuses b2 above.
    EXPECT_EQ(MOD_attach_to_partition(N(b3), DS_universe()->first_partition), 0) << "the secret partition";
    EXPECT_EQ(b3->owner, nullptr);

    // The list gets its owner by hand. It belongs to a body and not to the partition's top level,
    // so detaching must refuse although the owner is not null.
    LIST_s* owned = LIS_create(LIS_pointer_type, LIS_permanent);
    owned->owner = N(b1);
    EXPECT_FALSE(MOD_detach_from_partition(N(owned))) << "a list a body owns";
    EXPECT_TRUE(DS_check(2));
}

TEST_F(Partitions, a_node_without_a_header_partition_finds_its_holders)
{
    node* p = plane();
    // With the header's partition cleared, the partition can only be found through whatever holds
    // the plane: its owner is the world once it is attached.
    DS__set_partition_of_header(DS__header_of(p), nullptr);
    ASSERT_EQ(MOD_attach_geometry(N(world), p, 0), MOD_done);
    EXPECT_EQ(reinterpret_cast<PLANE_s*>(p)->owner, N(world));
    EXPECT_EQ(world->surface, p);
    EXPECT_EQ(MOD_partition_of_node(p), partition);
}

TEST_F(Geometry, kinds_must_fit_their_entities)
{
    BODY_s* b = make_body();
    FACE_s* f = make_face(b);
    EDGE_s* e = make_edge(b);
    // This fin gets an edge but no loop, and that is what makes it a wire fin to the code under
    // test.
    auto* wire_fin = reinterpret_cast<HALFEDGE_s*>(permanent(HALFEDGE_nt));
    wire_fin->edge = e;
    struct {
        const char* name;
        node* entity;
        node* geometry;
        int result;
    } cases[] = {
        {"a surface on an edge", N(e), plane(), MOD_not_compatible},
        {"a curve on a face", N(f), line(), MOD_not_compatible},
        {"a curve on a wire fin", N(wire_fin), line(), MOD_not_compatible},
        {"a face is not a geometry", N(e), N(f), MOD_not_compatible},
    };
    // One call covers the table, since a mismatch of kinds must be answered before anything is
    // attached. None of these entities has geometry yet, so MOD_already_set cannot be the reason.
    for (const auto& c : cases) EXPECT_EQ(MOD_attach_geometry(c.entity, c.geometry, 3), c.result) << c.name;
    node* s = plane();
    ASSERT_EQ(MOD_attach_geometry(N(f), s, 3), MOD_done);
    // A face holds one surface: a second is refused, and the first must stay in place.
    EXPECT_EQ(MOD_attach_geometry(N(f), plane(), 3), MOD_already_set);
    EXPECT_EQ(f->surface, s);
}

TEST_F(Geometry, a_shared_surface_rings_its_faces_and_survives_until_its_last_face)
{
    BODY_s* b = make_body();
    FACE_s* f1 = make_face(b);
    FACE_s* f2 = make_face(b);
    FACE_s* f3 = make_face(b);
    BODY_s* other = make_body();
    // The foreign face has the right kind and no surface of its own; only its body differs from
    // that of the surface's other faces.
    FACE_s* foreign = make_face(other);
    node* s = plane();
    ASSERT_EQ(MOD_attach_geometry(N(f1), s, 3), MOD_done);
    // With a single face the surface simply names it as owner. The ring through next_on_surface
    // comes into being with the second face.
    EXPECT_EQ(reinterpret_cast<PLANE_s*>(s)->owner, N(f1));
    EXPECT_EQ(chain(b->boundary_surface), std::vector<node*>{s});
    ASSERT_EQ(MOD_attach_geometry(N(f2), s, 3), MOD_done);
    ASSERT_EQ(MOD_attach_geometry(N(f3), s, 3), MOD_done);
    EXPECT_EQ(MOD_attach_geometry(N(foreign), s, 3), MOD_not_legal) << "a face of another body";
    // f1 -> f3 -> f2 -> f1
    EXPECT_EQ(f1->next_on_surface, f3);
    // A new face goes in right behind the owner f1. After f2 the ring is f1, f2; adding f3 then
    // gives f1, f3, f2.
    EXPECT_EQ(f3->next_on_surface, f2);
    EXPECT_EQ(f2->next_on_surface, f1);
    EXPECT_EQ(f1->previous_on_surface, f2);

    // Here f1 is both the surface's owner and a ring member, so releasing it must hand on the
    // ownership as well as close the ring around the gap.
    EXPECT_EQ(MOD_release_geometry(N(f1), true), 1);
    EXPECT_EQ(f1->surface, nullptr);
    EXPECT_EQ(reinterpret_cast<PLANE_s*>(s)->owner, N(f3)) << "the holder passes to the next face";
    EXPECT_EQ(f3->next_on_surface, f2);
    EXPECT_EQ(f2->next_on_surface, f3);

    // Again the owner is released, now from a ring of two. The face left over must end with null
    // links and not with links to itself.
    EXPECT_EQ(MOD_release_geometry(N(f3), true), 1);
    EXPECT_EQ(f2->next_on_surface, nullptr) << "a ring of one is dissolved";
    EXPECT_EQ(f2->previous_on_surface, nullptr);
    EXPECT_EQ(reinterpret_cast<PLANE_s*>(s)->owner, N(f2));

    // No face is left after this, so the surface is deleted and must also leave the body's
    // boundary chain.
    ASSERT_TRUE(runs_to_completion([&] { EXPECT_EQ(MOD_release_geometry(N(f2), true), 1); }));
    EXPECT_EQ(f2->surface, nullptr);
    EXPECT_EQ(b->boundary_surface, nullptr) << "the last face deletes the surface";
    EXPECT_TRUE(DS_check(2));
}

TEST_F(Geometry, an_offset_surface_brings_its_basis_and_keeps_rings_consistent)
{
    BODY_s* b = make_body();
    FACE_s* f = make_face(b);
    node* basis = plane();
    node* offset = offset_of(basis);
    // Only the offset surface is attached by name. The checks below show what follows for its
    // basis: an entry for the offset surface in its owner list, the body as its owner, and a place
    // on the same chain.
    ASSERT_EQ(MOD_attach_geometry(N(f), offset, 3), MOD_done);
    EXPECT_EQ(GDS_count_owners(basis), 1) << "the basis lists the offset surface";
    EXPECT_EQ(reinterpret_cast<GEOMETRIC_OWNER_s*>(reinterpret_cast<PLANE_s*>(basis)->geometric_owner)->owner, offset);
    // No face uses the basis directly, so its owner is the body, while the offset surface is owned
    // by the face.
    EXPECT_EQ(reinterpret_cast<PLANE_s*>(basis)->owner, N(b)) << "the body adopts the dependent";
    EXPECT_EQ(chain(b->boundary_surface), (std::vector<node*>{basis, offset}));

    // A refused deletion must leave the offset surface's pointer intact, which the next check
    // confirms.
    EXPECT_EQ(MOD_delete_geometry(basis, true), 2) << "the offset surface still uses its basis";
    EXPECT_EQ(reinterpret_cast<OFFSET_SURF_s*>(offset)->surface, basis);

    BODY_s* other = make_body();
    FACE_s* g = make_face(other);
    // The new offset surface itself is free. The conflict comes from its basis, which already
    // belongs to the geometry of b.
    EXPECT_EQ(MOD_attach_geometry(N(g), offset_of(basis), 3), MOD_dependent_conflict)
        << "its basis is used by another part's geometry";

    // The release works down the dependency: once the offset surface is gone, nothing uses the
    // basis any more, and it is deleted too.
    ASSERT_TRUE(runs_to_completion([&] { EXPECT_EQ(MOD_release_geometry(N(f), true), 1); }));
    EXPECT_EQ(b->boundary_surface, nullptr) << "offset and unused basis both go";
    EXPECT_TRUE(DS_check(2));
}

TEST_F(Geometry, a_received_body_loses_unused_geometry_after_owners_are_mended)
{
    BODY_s* b = make_body();
    FACE_s* f = make_face(b);
    node* used = plane();
    ASSERT_EQ(MOD_attach_geometry(N(f), used, 0), MOD_done);
    // As received: a face whose surface names no owner, and a surface with
    // its basis on the boundary chain that no face uses.
    reinterpret_cast<PLANE_s*>(used)->owner = nullptr;
    node* basis = plane();
    node* unused = offset_of(basis);
    // The link from the basis back to its dependent is made by hand, because this pair never goes
    // through MOD_attach_geometry.
    MOD_attach_geometric_owner(basis, unused);
    // Pushing basis and then unused at the head gives the chain unused, basis, used. The casts to
    // LINE_s serve only to reach owner, next and previous, which these tests read and write
    // through either geometry type.
    for (node* g : {basis, unused}) {
        reinterpret_cast<LINE_s*>(g)->owner = N(b);
        reinterpret_cast<LINE_s*>(g)->next = b->boundary_surface;
        // No null test is needed here, as the attached surface is already on the chain.
        reinterpret_cast<LINE_s*>(b->boundary_surface)->previous = g;
        b->boundary_surface = g;
    }
    // Mending has to come before the sweep, or the used surface would still have no owner when
    // unused geometry is picked out. The basis goes as well, since its only user is the unused
    // offset surface.
    ASSERT_TRUE(runs_to_completion([&] { MOD__delete_unused_geom(b); }));
    EXPECT_EQ(reinterpret_cast<PLANE_s*>(used)->owner, N(f)) << "mended";
    EXPECT_EQ(chain(b->boundary_surface), std::vector<node*>{used});
    EXPECT_TRUE(DS_check(2));
}

TEST_F(Geometry, a_received_surface_a_face_uses_stays_whatever_owner_it_names)
{
    // A damaged file names the body as the owner of a surface that a face
    // still uses: freeing it as unused would leave the face pointing at a
    // freed node.
    BODY_s* b = make_body();
    FACE_s* f = make_face(b);
    node* used = plane();
    ASSERT_EQ(MOD_attach_geometry(N(f), used, 0), MOD_done);
    node* unused = plane();
    for (node* g : {used, unused}) {
        reinterpret_cast<PLANE_s*>(g)->owner = N(b);
        // The attach has already put used at the head of the chain. Pushing it once more would
        // make its next point to itself.
        if (g == b->boundary_surface) continue;
        reinterpret_cast<LINE_s*>(g)->next = b->boundary_surface;
        if (b->boundary_surface != nullptr) reinterpret_cast<LINE_s*>(b->boundary_surface)->previous = g;
        b->boundary_surface = g;
    }
    // Both surfaces now name the body as owner, so the owner cannot tell them apart. Only the
    // face's own surface pointer shows which one is in use.
    ASSERT_TRUE(runs_to_completion([&] { MOD__delete_unused_geom(b); }));
    EXPECT_EQ(f->surface, used);
    EXPECT_TRUE(DS_validate(used, PLANE_nt));
    EXPECT_EQ(chain(b->boundary_surface), std::vector<node*>{used}) << "only the surface no face uses goes";
    EXPECT_TRUE(DS_check(2));
}

TEST_F(Geometry, cycles_in_received_chains_or_dependents_fail_as_a_corrupt_file)
{
    struct {
        const char* name;
        // Each case supplies its damage as a function run on a fresh body. Here s1 is the offset
        // surface at the head of the chain and s2 the plane behind it.
        void (*corrupt)(BODY_s* b, node* s1, node* s2);
    } cases[] = {
        {"a boundary surface chain that loops onto its second node",
         [](BODY_s*, node*, node* s2) { reinterpret_cast<LINE_s*>(s2)->next = s2; }},
        {"an offset surface that is its own basis",
         [](BODY_s*, node* s1, node*) { reinterpret_cast<OFFSET_SURF_s*>(s1)->surface = s1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BODY_s* b = make_body();
        // The offset surface starts without a basis; the second case then makes it its own basis.
        node* s1 = offset_of(nullptr);
        node* s2 = plane();
        // Pushing s2 first and s1 second puts s1 at the head. The loop of the first case therefore
        // closes on the second node and never returns to the head, unlike the ring in the next
        // test, which is repaired.
        for (node* g : {s2, s1}) {
            reinterpret_cast<LINE_s*>(g)->owner = N(b);
            reinterpret_cast<LINE_s*>(g)->next = b->boundary_surface;
            if (b->boundary_surface != nullptr) reinterpret_cast<LINE_s*>(b->boundary_surface)->previous = g;
            b->boundary_surface = g;
        }
        c.corrupt(b, s1, s2);
        // Without a guard against cycles the sweep would not end, so a failure with this code is
        // the wanted result.
        EXPECT_EQ(failure_code([&] { MOD__delete_unused_geom(b); }), 164);
    }
}

// A received boundary surface chain whose last surface leads back to the
// first is cut there and then swept as a chain.
TEST_F(Geometry, a_boundary_surface_ring_back_to_its_head_is_cut_there)
{
    BODY_s* b = make_body();
    FACE_s* f = make_face(b);
    node* used = plane();
    ASSERT_EQ(MOD_attach_geometry(N(f), used, 0), MOD_done);
    node* unused = plane();
    auto* u = reinterpret_cast<PLANE_s*>(unused);
    u->owner = N(b);
    // The unused surface becomes the head with used behind it, so the link that closes the ring
    // leads back to the very node that the sweep is going to delete.
    u->next = b->boundary_surface;
    reinterpret_cast<PLANE_s*>(b->boundary_surface)->previous = unused;
    b->boundary_surface = unused;
    // unused -> used -> unused
    reinterpret_cast<PLANE_s*>(used)->next = unused;
    u->previous = used;
    ASSERT_TRUE(runs_to_completion([&] { MOD__delete_unused_geom(b); }));
    EXPECT_EQ(chain(b->boundary_surface), std::vector<node*>{used}) << "the surface no face uses goes";
    // Both links of the remaining surface must be null: next was the link closing the ring, and
    // previous named the deleted head.
    EXPECT_EQ(reinterpret_cast<PLANE_s*>(used)->next, nullptr);
    EXPECT_EQ(reinterpret_cast<PLANE_s*>(used)->previous, nullptr);
    EXPECT_EQ(f->surface, used);
    EXPECT_TRUE(DS_check(2));
}

TEST_F(Geometry, transforms_go_to_instances_and_worlds_only)
{
    auto* i1 = reinterpret_cast<INSTANCE_s*>(permanent(INSTANCE_nt));
    auto* i2 = reinterpret_cast<INSTANCE_s*>(permanent(INSTANCE_nt));
    node* t = permanent(TRANSFORM_nt);
    ASSERT_EQ(MOD_attach_geometry(N(world), t, 0), MOD_done);
    EXPECT_EQ(N(world->transform), t);
    // The transform has an owner already, the world, and the instance takes it over. Held by an
    // instance it is no longer free, so the attach to i2 is refused.
    ASSERT_EQ(MOD_attach_geometry(N(i1), t, 0), MOD_done);
    EXPECT_EQ(world->transform, nullptr) << "taken off the WORLD chain";
    EXPECT_EQ(N(i1->transform), t);
    EXPECT_EQ(MOD_attach_geometry(N(i2), t, 0), MOD_not_legal);

    PARTITION_s* other = MOD_make_partition(false);
    node* p = plane();
    // The plane is given to the other partition's own data first, so its kind fits the face below
    // and only the partition is wrong.
    ASSERT_EQ(MOD_attach_geometry(other->model_data, p, 0), MOD_done);
    BODY_s* b = make_body();
    EXPECT_EQ(MOD_attach_geometry(N(make_face(b)), p, 0), MOD_not_compatible) << "held by another partition";
}

}  // namespace

namespace {

using GeometryAttachRecords = Model;

// The tags of the entities the board saw change, in event order.
std::vector<int> geometry_test_changed_tags()
{
    // Events are numbered from 1, so the loop includes the last number. Events of other kinds are
    // skipped.
    std::vector<int> out;
    for (int k = 1; k <= MOD__bb_n_events(); ++k)
        if (MOD__bb_event_kind(k) == MOD_bb_change) out.push_back(MOD__bb_event_entity(k));
    return out;
}

}  // namespace

// Construction geometry keeps its dependents as construction geometry; only
// geometry the body's topology uses brings its dependents onto the
// boundary chains.
TEST_F(GeometryAttachRecords, a_construction_surface_brings_its_basis_to_the_construction_chain)
{
    BODY_s* b = make_body();
    node* basis = plane();
    node* offset = offset_of(basis);
    ASSERT_EQ(MOD_attach_geometry(N(b), offset, 0), MOD_done);
    // The basis is linked in after its offset surface and therefore stands at the head. Both are
    // on the body's construction chain, and the boundary chain stays empty.
    EXPECT_EQ(chain(b->surface), (std::vector<node*>{basis, offset}));
    EXPECT_EQ(b->boundary_surface, nullptr);
    EXPECT_EQ(reinterpret_cast<PLANE_s*>(basis)->owner, N(b));
    EXPECT_EQ(GDS_count_owners(basis), 1);

    // A face then taking the offset surface moves both to the boundary.
    FACE_s* f = make_face(b);
    // The face makes the offset surface boundary geometry, and its basis has to follow. Otherwise
    // a boundary surface would rest on one still listed as construction geometry.
    ASSERT_EQ(MOD_attach_geometry(N(f), offset, 0), MOD_done);
    EXPECT_EQ(b->surface, nullptr);
    EXPECT_EQ(chain(b->boundary_surface).size(), 2u);
    EXPECT_TRUE(DS_check(2));
}

// A point given to a vertex records the change on what encloses the vertex:
// through an edge with faces, each face at the vertex with both its shells;
// through a wire edge, the wire's shell and region.
TEST_F(GeometryAttachRecords, a_vertex_point_records_the_shells_and_regions_around_the_vertex)
{
    BODY_s* b = make_body();
    FACE_s* f = make_face(b);
    // This is kept because f->shell is pointed elsewhere below, and the shell the face was made on
    // must still be reported as its other side.
    SHELL_s* face_shell = b->shell;
    auto* back = reinterpret_cast<SHELL_s*>(permanent(SHELL_nt));
    back->body = b;
    back->region = reinterpret_cast<REGION_s*>(permanent(REGION_nt));
    back->region->body = b;
    f->shell = back;  // the face's back lies on another shell
    auto* loop = reinterpret_cast<LOOP_s*>(permanent(LOOP_nt));
    loop->face = f;
    f->loop = loop;

    auto* wire_shell = reinterpret_cast<SHELL_s*>(permanent(SHELL_nt));
    wire_shell->body = b;
    wire_shell->region = reinterpret_cast<REGION_s*>(permanent(REGION_nt));
    wire_shell->region->body = b;

    VERTEX_s* v = make_vertex(b);
    EDGE_s* face_edge = make_edge(b);
    EDGE_s* wire = make_edge(b);
    // A wire edge has its shell as owner. Its fin has no loop and so no face, which leaves this
    // owner as the way from the vertex to the wire's shell and region.
    wire->owner = N(wire_shell);
    auto* on_face = reinterpret_cast<HALFEDGE_s*>(permanent(HALFEDGE_nt));
    auto* on_wire = reinterpret_cast<HALFEDGE_s*>(permanent(HALFEDGE_nt));
    on_face->edge = face_edge;
    on_face->loop = loop;
    on_face->vertex = v;
    on_face->sense = '+';
    // Each edge gets one fin, whose ring through other closes on itself, so a walk round the edge
    // ends after one step.
    on_face->other = on_face;
    face_edge->halfedge = on_face;
    on_wire->edge = wire;
    on_wire->vertex = v;
    on_wire->other = on_wire;
    wire->halfedge = on_wire;
    v->halfedge = on_face;
    // The two fins form the ring round the vertex. Starting from v->halfedge, a walk through
    // next_at_vx meets the face edge first and then the wire.
    on_face->next_at_vx = on_wire;
    on_wire->next_at_vx = on_face;

    int codes[2] = {SHELL_nt, REGION_nt};
    LIST_s* kinds = LIS_create(LIS_integer_type, LIS_temporary);
    LIS_append_integer(kinds, MOD_bb_change);
    LIST_s* lists[2] = {kinds, kinds};
    // The filters admit change events on shells and regions, using the same list of kinds for both
    // types. The board is switched on once the structure is complete, right before the attach
    // under test.
    MOD_bb_set_filters(codes, 2, lists);
    ASSERT_EQ(MOD_set_bulletin_board_on(1, false), 0);
    ASSERT_EQ(MOD_attach_geometry(N(v), permanent(POINT_nt), 1), MOD_done);
    const std::vector<int> changed = geometry_test_changed_tags();
    for (node* n : {N(face_shell), N(face_shell->region), N(back), N(back->region), N(wire_shell),
                    N(wire_shell->region)}) {
        SCOPED_TRACE(DS_node_type(n));
        // Each of the six entities must occur somewhere in the record; order, repeats and further
        // events are left open.
        EXPECT_NE(std::find(changed.begin(), changed.end(), DS_tag_of_node(n)), changed.end());
    }
    // The board is switched off again so that later tests do not run with it on.
    EXPECT_EQ(MOD_set_bulletin_board_on(0, true), 0);
}

namespace {

// The report filter is a plain function and cannot capture anything, so the running test lends it
// a list through this pointer. While it is null, warnings are not kept.
std::vector<std::string>* geometry_test_warnings = nullptr;

int geometry_test_keep_warnings(int error_class, int, const char*, const char*, const char*, const char* format,
                                UTL_args)
{
    // The format is kept and not the finished message, so the comparison does not depend on node
    // tags.
    if (error_class == ERR_warning && geometry_test_warnings != nullptr) geometry_test_warnings->push_back(format);
    return 1;
}

}  // namespace

// Owners are mended edges first, then faces, whichever shells they lie on:
// a face on the first shell is warned about after a wire on the second.
TEST_F(GeometryAttachRecords, received_owners_are_mended_for_every_edge_before_any_face)
{
    BODY_s* b = make_body();
    FACE_s* f = make_face(b);
    node* surface = plane();
    ASSERT_EQ(MOD_attach_geometry(N(f), surface, 0), MOD_done);
    reinterpret_cast<PLANE_s*>(surface)->owner = nullptr;
    auto* second = reinterpret_cast<SHELL_s*>(permanent(SHELL_nt));
    second->body = b;
    second->region = b->region;
    // The second shell comes after the one that holds the face. A walk that mended shell by shell
    // would therefore warn about the face first, which is the order this test rules out.
    b->shell->next = second;
    auto* wire = reinterpret_cast<EDGE_s*>(permanent(EDGE_nt));
    wire->owner = N(second);
    second->edge = wire;
    node* curve = line();
    wire->curve = curve;
    // The curve is put on the boundary chain without naming an owner, just like the surface whose
    // owner was cleared above.
    reinterpret_cast<LINE_s*>(curve)->next = b->boundary_curve;
    b->boundary_curve = curve;

    std::vector<std::string> warnings;
    geometry_test_warnings = &warnings;
    ERR_set_report_filter(geometry_test_keep_warnings);
    ERR_set_printing(0);
    // The outcome is stored and asserted only after the filter is taken off. A fatal assertion
    // here would leave the function with the filter still set and the pointer aimed at a local
    // list that no longer exists.
    const bool ran = runs_to_completion([&] { MOD__delete_unused_geom(b); });
    ERR_set_report_filter(nullptr);
    geometry_test_warnings = nullptr;
    ASSERT_TRUE(ran);
    EXPECT_EQ(warnings, (std::vector<std::string>{"$=node has curve $node with null owner - mending!",
                                                  "$=node has surface $node with null owner - mending!"}));
    EXPECT_EQ(reinterpret_cast<LINE_s*>(curve)->owner, N(wire));
    EXPECT_EQ(reinterpret_cast<PLANE_s*>(surface)->owner, N(f));
    // Once mended, the curve counts as used by the wire, so the sweep must leave it on the chain.
    EXPECT_EQ(chain(b->boundary_curve), std::vector<node*>{curve}) << "the wire's curve is used";
}
