// Unsharing geometry: a geometry node detached from a face while an offset
// surface of another face uses it, two faces of one surface split apart by
// entity, a body whose geometry is all its own left alone, and cycles in
// received geometry that must end the walks.
#include "kernel/data/ds.h"
#include "kernel/data/ds_traverse.h"
#include "kernel/data/mod_services.h"
#include "tests/kernel/model/topology_fixture.h"
#include "tests/kernel/model_partition_start.h"

namespace {

// Gives each test a cube with its faces collected, and helpers that read the raw links of geometry
// nodes. Tests build sharing either through the attach services or by writing the links by hand,
// run one unshare or detach call, then compare chains and users.
class Unsharing : public Topology {
protected:
    // The partition is made current and the system attribute definitions exist before the cube is
    // built. The faces are gathered in region, shell and face chain order, and the fatal count
    // check ends the test before a body could index a face that is not there.
    void SetUp() override
    {
        Topology::SetUp();
        MOD_set_current_partition(partition);
        ASS_create_system_attdefs();
        MOD_bb_reset();
        body = cube();
        for (const REGION_s* r = body->region; r != nullptr; r = r->next)
            for (const SHELL_s* s = r->shell; s != nullptr; s = s->next)
                for (FACE_s* f = s->face; f != nullptr; f = f->next) faces.push_back(f);
        ASSERT_EQ(faces.size(), 6u);
    }

    template <class T>
    static node* N(T* p)
    {
        return reinterpret_cast<node*>(p);
    }
    static node* plane() { return permanent(PLANE_nt); }
    // Sets only the pointer to the basis. No owner record is added here, so a test that links
    // offsets by hand must call MOD_attach_geometric_owner itself.
    static node* offset_of(node* basis)
    {
        auto* o = reinterpret_cast<OFFSET_SURF_s*>(permanent(OFFSET_SURF_nt));
        o->surface = basis;
        return N(o);
    }
    // Follows next through LINE_s whatever the node's real type, which relies on the geometry
    // structs sharing the place of that field. The limit of 100 nodes ends the walk if a broken
    // chain loops.
    static std::vector<node*> chain(node* head)
    {
        std::vector<node*> out;
        for (node* g = head; g != nullptr && out.size() < 100; g = reinterpret_cast<LINE_s*>(g)->next) out.push_back(g);
        return out;
    }
    // Lists the owners in a node's ring of owner records. The ring closes on its first record, so
    // the walk stops there; it also stops at null, and after 20 entries if the ring never returns
    // to its start.
    static std::vector<node*> users(node* g)
    {
        std::vector<node*> out;
        GEOMETRIC_OWNER_s* first = reinterpret_cast<LINE_s*>(g)->geometric_owner;
        for (GEOMETRIC_OWNER_s* r = first; r != nullptr && out.size() < 20;) {
            out.push_back(r->owner);
            r = r->next;
            if (r == first) break;
        }
        return out;
    }
    // Runs fn; false (after no other failure) when it stops at a service not
    // built yet.
    template <class Fn>
    static bool runs_to_completion(Fn&& fn)
    {
        // failure_code answers -1 when fn raised nothing. For an unexpected code the EXPECT marks
        // the test failed but the function still answers true, so the caller goes on to its other
        // checks.
        const int code = failure_code(fn);
        if (code == ERR_code_not_available) return false;
        EXPECT_EQ(code, -1) << "unexpected kernel failure";
        return true;
    }
    // The traversal depth must be back at -1, its value with no traversal open, so a walk that
    // leaves without releasing its marks is caught here even when the model itself is sound.
    void expect_clean(const char* after)
    {
        expect_sound(body, after);
        EXPECT_TRUE(DS_check(2)) << after;
        EXPECT_EQ(DS_traverse_depth(), -1) << "every traversal mark is released";
    }

    BODY_s* body = nullptr;
    std::vector<FACE_s*> faces;
};

TEST_F(Unsharing, DetachingAPlaneLeavesItsOffsetSurfaceOnACopy)
{
    node* basis = plane();
    node* offset = offset_of(basis);
    // The offset goes on face 1 and its basis directly on face 0, so the plane is used in two
    // ways. The face is not among the plane's geometric owners; the offset is the only one listed.
    ASSERT_EQ(MOD_attach_geometry(N(faces[1]), offset, 3), MOD_done);
    ASSERT_EQ(MOD_attach_geometry(N(faces[0]), basis, 3), MOD_done);
    ASSERT_EQ(users(basis), std::vector<node*>{offset});

    // The filter lets the board record copy events for surfaces, so the copy made by the detach
    // can be expected as event 1 below.
    ASSERT_EQ(MOD_set_bulletin_board_on(1, false), 0);
    LIST_s* kinds = LIS_create(LIS_integer_type, LIS_temporary);
    LIS_append_integer(kinds, MOD_bb_copy);
    const int codes[1] = {SURFACE_cl};
    MOD_bb_set_filters(codes, 1, &kinds);

    ASSERT_FALSE(!runs_to_completion([&] { MOD_detach_geometry(basis, true); })) << "detaching raised a failure";
    node* copy = reinterpret_cast<OFFSET_SURF_s*>(offset)->surface;
    EXPECT_NE(copy, basis);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(DS_node_type(copy), PLANE_nt);
    EXPECT_EQ(users(copy), std::vector<node*>{offset});
    EXPECT_TRUE(users(basis).empty()) << "the detached plane has no users";
    EXPECT_EQ(faces[0]->surface, nullptr);
    // The offset still needs a basis that belongs to the body, so the copy has to stand in the
    // boundary chain where the detached plane no longer may.
    const std::vector<node*> boundary = chain(body->boundary_surface);
    EXPECT_NE(std::find(boundary.begin(), boundary.end(), copy), boundary.end());
    EXPECT_EQ(std::find(boundary.begin(), boundary.end(), basis), boundary.end());
    ASSERT_GE(MOD__bb_n_events(), 1);
    EXPECT_EQ(MOD__bb_event_kind(1), MOD_bb_copy);
    MOD_set_bulletin_board_on(0, false);
    expect_clean("detaching");
}

TEST_F(Unsharing, AListedFaceKeepsItsSurfaceAndTheOtherGetsACopy)
{
    node* shared = plane();
    ASSERT_EQ(MOD_attach_geometry(N(faces[0]), shared, 3), MOD_done);
    ASSERT_EQ(MOD_attach_geometry(N(faces[1]), shared, 3), MOD_done);
    // Attaching one surface to two faces links them through next_on_surface, here face 0 to face
    // 1. Once they are split, each face is alone on its surface and both links must be null.
    ASSERT_EQ(faces[0]->next_on_surface, faces[1]);

    LIST_s* listed = LIS_create(LIS_pointer_type, LIS_temporary);
    LIS_append_pointer(listed, faces[0]);
    // The list names the faces that keep the surface: face 0 is in it and stays on the shared
    // plane, while face 1 is not and must end on a new one.
    MOD_unshare_entity_geometry(listed);
    LIS_free(listed);

    EXPECT_EQ(faces[0]->surface, shared);
    ASSERT_NE(faces[1]->surface, nullptr);
    EXPECT_NE(faces[1]->surface, shared);
    EXPECT_EQ(faces[0]->next_on_surface, nullptr);
    EXPECT_EQ(faces[1]->next_on_surface, nullptr);
    const std::vector<node*> boundary = chain(body->boundary_surface);
    EXPECT_NE(std::find(boundary.begin(), boundary.end(), faces[1]->surface), boundary.end());
    EXPECT_NE(std::find(boundary.begin(), boundary.end(), shared), boundary.end());
    expect_clean("entity mode");
}

TEST_F(Unsharing, ABodyThatSharesNothingIsLeftAsItIs)
{
    // A separate plane for each face, so six surfaces with one user each and nothing to split.
    for (FACE_s* f : faces) ASSERT_EQ(MOD_attach_geometry(N(f), plane(), 3), MOD_done);
    node* construction = permanent(LINE_nt);
    ASSERT_EQ(MOD_attach_geometry(N(body), construction, 3), MOD_done);
    const std::vector<node*> before = chain(body->boundary_surface);
    LIST_s* bodies = LIS_create(LIS_pointer_type, LIS_temporary);
    LIS_append_pointer(bodies, body);
    // Taken just before the call, so that any node created with a higher tag during it shows up as
    // a difference afterwards.
    const int highest = DS_highest_tag();
    ASSERT_FALSE(!runs_to_completion([&] { MOD_unshare_geometry(body, bodies, true); })) << "the call raised a failure";
    LIS_free(bodies);
    EXPECT_EQ(DS_highest_tag(), highest) << "no copy is made";
    // Both chains are sorted before comparing, because the call may relink the surfaces in another
    // order; only the set of nodes has to stay the same.
    std::vector<node*> after = chain(body->boundary_surface);
    std::sort(after.begin(), after.end());
    std::vector<node*> sorted = before;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(after, sorted);
    EXPECT_EQ(chain(body->curve), std::vector<node*>{construction}) << "a visited construction curve stays";
    expect_clean("body mode");
}

TEST_F(Unsharing, AFaceOfAnotherListedBodyGetsACopyInItsOwnBody)
{
    BODY_s* other = cube();
    // Takes the first face found in the other body; the null tests in both loop conditions end the
    // search as soon as a shell supplies one.
    FACE_s* theirs = nullptr;
    for (const REGION_s* r = other->region; r != nullptr && theirs == nullptr; r = r->next)
        for (const SHELL_s* sh = r->shell; sh != nullptr && theirs == nullptr; sh = sh->next) theirs = sh->face;
    ASSERT_NE(theirs, nullptr);
    node* shared = plane();
    ASSERT_EQ(MOD_attach_geometry(N(faces[0]), shared, 3), MOD_done);
    // Topology moved between bodies leaves a face of the other body on the
    // surface, in its sharing ring.
    theirs->surface = shared;
    // A ring of two: each face is both the next and the previous of the other. The links are
    // written by hand, so the other body's boundary chain does not get the shared plane, and after
    // the call it must hold the copy alone.
    faces[0]->next_on_surface = theirs;
    faces[0]->previous_on_surface = theirs;
    theirs->next_on_surface = faces[0];
    theirs->previous_on_surface = faces[0];

    ASSERT_EQ(MOD_set_bulletin_board_on(1, false), 0);
    LIST_s* kinds = LIS_create(LIS_integer_type, LIS_temporary);
    LIS_append_integer(kinds, MOD_bb_copy);
    const int codes[1] = {SURFACE_cl};
    MOD_bb_set_filters(codes, 1, &kinds);

    LIST_s* bodies = LIS_create(LIS_pointer_type, LIS_temporary);
    LIS_append_pointer(bodies, body);
    LIS_append_pointer(bodies, other);
    ASSERT_FALSE(!runs_to_completion([&] { MOD_unshare_geometry(body, bodies, true); })) << "the call raised a failure";
    LIS_free(bodies);

    EXPECT_EQ(faces[0]->surface, shared);
    node* copy = theirs->surface;
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, shared);
    EXPECT_EQ(chain(other->boundary_surface), std::vector<node*>{copy});
    EXPECT_EQ(chain(body->boundary_surface), std::vector<node*>{shared});
    EXPECT_EQ(faces[0]->next_on_surface, nullptr);
    EXPECT_EQ(theirs->next_on_surface, nullptr);
    // Exactly one copy is expected: the target body's face keeps the original, so only the other
    // body's face needs a new surface.
    ASSERT_EQ(MOD__bb_n_events(), 1);
    EXPECT_EQ(MOD__bb_event_kind(1), MOD_bb_copy);
    MOD_set_bulletin_board_on(0, false);
    expect_sound(other, "the other body");
    expect_clean("body mode across bodies");
}

TEST_F(Unsharing, AVertexPointInAnotherListedBodyMovesToTheTargetBody)
{
    BODY_s* other = cube();
    auto* point = reinterpret_cast<POINT_s*>(permanent(POINT_nt));
    VERTEX_s* vertex = body->vertex;
    ASSERT_NE(vertex, nullptr);
    // The point was left in the other body's chain when its vertex moved.
    vertex->point = point;
    point->owner = N(vertex);
    point->next = other->boundary_point;
    other->boundary_point = point;

    LIST_s* bodies = LIS_create(LIS_pointer_type, LIS_temporary);
    LIS_append_pointer(bodies, body);
    LIS_append_pointer(bodies, other);
    ASSERT_FALSE(!runs_to_completion([&] { MOD_unshare_geometry(body, bodies, true); })) << "the call raised a failure";
    LIS_free(bodies);

    EXPECT_EQ(body->boundary_point, point);
    EXPECT_EQ(other->boundary_point, nullptr);
    EXPECT_EQ(point->owner, N(vertex)) << "a topological owner stays";
    expect_sound(other, "the other body");
    expect_clean("moving a vertex point");
}

// The dependents of a visited node are visited in their order, each with
// all below it before the next: the first one reaches the target body's
// chain first, so the second ends at its head.
TEST_F(Unsharing, DependentsMovingChainsReachTheTargetBodyInTheirOrder)
{
    BODY_s* other = cube();
    auto* crossing = reinterpret_cast<INTERSECTION_s*>(permanent(INTERSECTION_nt));
    node* first = plane();
    node* second = plane();
    // Each surface is linked both ways, from the intersection down to it and through an owner
    // record back up.
    crossing->surface[0] = first;
    crossing->surface[1] = second;
    MOD_attach_geometric_owner(first, N(crossing));
    MOD_attach_geometric_owner(second, N(crossing));
    // The intersection curve is construction geometry of the target body;
    // the surfaces it lies on were left in the other body's chain.
    crossing->owner = N(body);
    crossing->next = body->curve;
    if (body->curve != nullptr) reinterpret_cast<LINE_s*>(body->curve)->previous = N(crossing);
    body->curve = N(crossing);
    // Each surface is pushed on the head of the chain, so going through second and then first
    // leaves the chain as first, second.
    for (node* g : {second, first}) {
        auto* s = reinterpret_cast<PLANE_s*>(g);
        s->owner = N(other);
        s->next = other->surface;
        if (other->surface != nullptr) reinterpret_cast<PLANE_s*>(other->surface)->previous = g;
        other->surface = g;
    }
    ASSERT_EQ(chain(other->surface), (std::vector<node*>{first, second}));
    const std::vector<node*> own_surfaces = chain(body->surface);

    LIST_s* bodies = LIS_create(LIS_pointer_type, LIS_temporary);
    LIS_append_pointer(bodies, body);
    LIS_append_pointer(bodies, other);
    ASSERT_FALSE(!runs_to_completion([&] { MOD_unshare_geometry(body, bodies, true); })) << "the call raised a failure";
    LIS_free(bodies);

    // Moved nodes also enter at the head: first goes in, then second lands before it, giving
    // second, first and then the surfaces the body already had. A walk that moved second before
    // first would give the opposite order.
    std::vector<node*> expected{second, first};
    expected.insert(expected.end(), own_surfaces.begin(), own_surfaces.end());
    EXPECT_EQ(chain(body->surface), expected) << "the first dependent moved first";
    EXPECT_EQ(other->surface, nullptr);
    EXPECT_EQ(reinterpret_cast<PLANE_s*>(first)->owner, N(body));
    EXPECT_EQ(crossing->surface[0], first) << "nothing is copied";
    EXPECT_TRUE(DS_check(2));
    EXPECT_EQ(DS_traverse_depth(), -1) << "every traversal mark is released";
}

TEST_F(Unsharing, CurvesThatUseEachOtherInACycleEndTheWalks)
{
    for (FACE_s* f : faces) ASSERT_EQ(MOD_attach_geometry(N(f), plane(), 3), MOD_done);
    // Two offset surfaces on each other, as a damaged file can hold them,
    // in the body's construction chain.
    node* a = offset_of(nullptr);
    node* b = offset_of(a);
    reinterpret_cast<OFFSET_SURF_s*>(a)->surface = b;
    MOD_attach_geometric_owner(a, b);
    MOD_attach_geometric_owner(b, a);
    for (node* g : {a, b}) {
        auto* s = reinterpret_cast<OFFSET_SURF_s*>(g);
        s->owner = N(body);
        s->next = body->surface;
        if (body->surface != nullptr) reinterpret_cast<OFFSET_SURF_s*>(body->surface)->previous = g;
        body->surface = g;
    }
    LIST_s* bodies = LIS_create(LIS_pointer_type, LIS_temporary);
    LIS_append_pointer(bodies, body);
    // The code is taken directly, since runs_to_completion would count 164 as an unexpected
    // failure, and here that is an accepted way to end.
    const int code = failure_code([&] { MOD_unshare_geometry(body, bodies, true); });
    LIS_free(bodies);
    ASSERT_FALSE(code == ERR_code_not_available) << "the call failed: it raised code " << code;
    EXPECT_TRUE(code == -1 || code == 164) << "ends, or reports a corrupt model; code " << code;
    // Checked for both outcomes, so a walk that is broken off by the failure must release its
    // marks just like one that ends normally.
    EXPECT_EQ(DS_traverse_depth(), -1) << "every traversal mark is released";
}

}  // namespace
