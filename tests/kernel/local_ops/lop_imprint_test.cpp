// Imprinting curves into the 10 mm cube: the walk's stack, a line across
// the top face, a circle seen edge-on from it, a curve clear of the body
// with and without earlier edges in the caller's list.
#include "kernel/local_ops/lop.h"

#include "kernel/check/gch.h"
#include "kernel/data/lis.h"
#include "kernel/interface/init.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "kernel/model/ass.h"
#include "kernel/model/eul.h"
#include "kernel/model/top.h"
#include "tests/kernel/forced_failure.h"
#include "tests/kernel/local_ops/lop_fixture.h"
#include "tests/kernel/transfer/shapes_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Fixture for the imprint tests: it adds the marker attribute definition to what LopFixture sets
// up, and helpers that measure the fixture's body before and after a call. Most expectations here
// are topology totals, so a test compares count() with numbers worked out by hand from the plain
// cube's 6 faces, 12 edges and 8 vertices.
class LopImprint : public LopFixture {
protected:
    void SetUp() override
    {
        LopFixture::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so without this
        // check the lines below would run on a half-built fixture.
        if (HasFatalFailure()) return;
        // The definition is created just when the lookup by name finds none, so a definition left
        // by an earlier test in the same process is reused.
        if (marker() == nullptr) LOP__edge_attdefs_init();
        ASSERT_NE(marker(), nullptr);
    }

    // Looks the definition up afresh on each call and returns null while it is not registered,
    // which SetUp relies on. The length passed leaves out the terminating zero.
    static ATTRIB_DEF_s* marker()
    {
        const char* name = "ZEL/LOP/edge/empty";
        return ASS_find_attdef_by_name(name, static_cast<int>(std::strlen(name)));
    }

    // The default initialisers leave this an aggregate, so a case table can write expected totals
    // as {6, 12, 8} in the order faces, edges, vertices.
    struct counts {
        int faces = 0, edges = 0, vertices = 0;
    };
    // Totals the faces, edges and vertices by walking the region, shell and entity chains. Faces
    // are counted through shells, while edges and vertices are also counted where they hang
    // directly from the body.
    static counts count(const BODY_s* b)
    {
        counts c;
        std::vector<const VERTEX_s*> seen;
        for (const REGION_s* r = b->region; r != nullptr; r = r->next)
            for (const SHELL_s* s = r->shell; s != nullptr; s = s->next) {
                for (const FACE_s* f = s->face; f != nullptr; f = f->next) ++c.faces;
                for (const EDGE_s* e = s->edge; e != nullptr; e = e->next) ++c.edges;
                for (const VERTEX_s* v = s->vertex; v != nullptr; v = v->next) ++c.vertices;
            }
        // Edges and vertices on the body's own chains join the same totals, so a test sees the
        // full number whichever chain an entity is on.
        for (const EDGE_s* e = b->edge; e != nullptr; e = e->next) ++c.edges;
        for (const VERTEX_s* v = b->vertex; v != nullptr; v = v->next) ++c.vertices;
        return c;
    }

    // Finds the cube's top by geometry rather than by index: a plane through z = side whose normal
    // is mostly along z. The absolute value accepts a normal pointing either way. Returns null
    // when no face matches, for example after the top has been deleted.
    FACE_s* top() const
    {
        for (FACE_s* f : faces_of(body)) {
            const auto* p = reinterpret_cast<const PLANE_s*>(f->surface);
            // The node type is tested first, and the short circuit keeps the plane's fields from
            // being read on a surface of another type.
            if (DS_node_type(p) == PLANE_nt && std::fabs(p->pvec.z - side) < 1e-12 && std::fabs(p->normal.z) > 0.5)
                return f;
        }
        return nullptr;
    }

    // Builds the straight piece from a to b as a trimmed line. The direction is made unit length,
    // so the line's parameter is distance from a and the trim runs from 0 to l; for x = -0.005 to
    // 0.015, l is 0.02. The points must differ, since l is a divisor.
    static node* segment(vector a, vector b)
    {
        const vector d = b - a;
        const double l = std::sqrt(dot(d, d));
        LINE_s* line = GDS_create_line(a, (1.0 / l) * d, DS_temporary);
        return reinterpret_cast<node*>(GDS_create_trimmed_curve(reinterpret_cast<node*>(line), a, b, 0.0, l,
                                                               DS_temporary));
    }

    // Counts the edges on the body's shells that still carry the marker attribute. Tests expect 0
    // after an imprint, which shows that the marks set during the work do not outlive the call.
    int marked_edges() const
    {
        int n = 0;
        for (const REGION_s* r = body->region; r != nullptr; r = r->next)
            for (const SHELL_s* s = r->shell; s != nullptr; s = s->next)
                for (EDGE_s* e = s->edge; e != nullptr; e = e->next)
                    if (ASS_find_attrib(n_(e), marker()) != nullptr) ++n;
        return n;
    }

    // Curves on the body's chain that belong to the body itself.
    int construction_curves() const
    {
        int n = 0;
        // Every node on the chain is read through LINE_s to reach next and owner, whatever kind of
        // curve it is. This depends on the curve nodes keeping those two fields in the same place.
        for (node* c = body->boundary_curve; c != nullptr; c = reinterpret_cast<LINE_s*>(c)->next)
            if (reinterpret_cast<LINE_s*>(c)->owner == n_(body)) ++n;
        return n;
    }

    // Drops const and the type so that a pointer held as const by these read-only walks can be
    // compared with, or passed as, a plain node.
    static node* n_(const void* p) { return reinterpret_cast<node*>(const_cast<void*>(p)); }

    static vector point_of(const VERTEX_s* v) { return v->point->pvec; }

    // The coordinates are in metres, so two points match when they are less than a tenth of a
    // micrometre apart.
    static bool near(vector a, vector b) { return std::sqrt(dot(a - b, a - b)) < 1e-7; }

    // Whether the edge runs between the two points, either way.
    static bool runs_between(const EDGE_s* e, vector a, vector b)
    {
        // An edge's two ends are the vertex of its halfedge and the vertex of the opposite
        // halfedge. A closed ring edge has neither, and the null test then answers false rather
        // than reading a point.
        const VERTEX_s* v1 = e->halfedge->vertex;
        const VERTEX_s* v2 = e->halfedge->other->vertex;
        if (v1 == nullptr || v2 == nullptr) return false;
        return (near(point_of(v1), a) && near(point_of(v2), b)) || (near(point_of(v1), b) && near(point_of(v2), a));
    }
};

// Pushes past the stack's built-in room and checks where the entries live. The expected capacity
// is the highest usable index, one less than the number of slots: 20 slots give 19, 40 give 39 and
// 80 give 79.
TEST_F(LopImprint, TheStackGrowsToFortyThenEightyAndReleasesItsBlock)
{
    LOP_imprint_stack stack;
    FACE_s* f = top();
    struct {
        const char* name;
        int pushes;
        int capacity;
    } cases[] = {
        {"twenty fit in place", 20, 19},
        {"the twenty-first doubles to 40", 21, 39},
        {"the forty-first doubles to 80", 41, 79},
    };
    for (const auto& c : cases) {
        // Releasing first returns the stack to its built-in room, so each case grows from 20 slots
        // and not from the block that the case before it needed.
        stack.release();
        for (int i = 0; i < c.pushes; ++i) stack.push(f, {double(i), 0, 0}, i);
        EXPECT_EQ(stack.capacity, c.capacity) << c.name;
        EXPECT_EQ(stack.count, c.pushes) << c.name;
        // Up to 20 entries stay in the member array; from the 21st push on, entries must point to
        // a separate block.
        EXPECT_EQ(stack.entries == stack.room, c.pushes <= 20) << c.name;
        // Each entry carries its push number as t, so popping from the highest number down checks
        // both the last-in, first-out order and that growing copied the older entries intact.
        for (int i = c.pushes - 1; i >= 0; --i) EXPECT_EQ(stack.pop().t, i) << c.name;
    }
    stack.release();
    EXPECT_EQ(stack.entries, stack.room);
    EXPECT_EQ(unwound_code([&] { stack.pop(); }), 0) << "Local stack underflow unwinds";
}

// The line overhangs the top by 5 mm at both ends, so it has to be cut at the borders x = 0 and x
// = 0.01. The call answers 0 when it has imprinted something.
TEST_F(LopImprint, ALineAcrossTheTopSplitsItIntoTwoFaces)
{
    node* curve = segment({-0.005, 0.005, 0.01}, {0.015, 0.005, 0.01});
    LIST_s* made = LIS_create(LIS_pointer_type, LIS_temporary);
    EXPECT_EQ(LOP__imprint_curves(n(body), 1, &curve, RES_linear(), made), 0);
    const counts c = count(body);
    // Splitting the top adds one face. Two border edges are each split in two and one new edge
    // joins the split points, so 12 + 2 + 1 = 15 edges and 8 + 2 = 10 vertices.
    EXPECT_EQ(c.faces, 7);
    EXPECT_EQ(c.edges, 15);
    EXPECT_EQ(c.vertices, 10);
    ASSERT_EQ(LIS_length(made), 1);
    // Positions in a LIS list start at 1, here and in the loops below.
    const auto* e = reinterpret_cast<const EDGE_s*>(LIS_pointer_at(made, 1));
    EXPECT_TRUE(runs_between(e, {0, 0.005, 0.01}, {0.01, 0.005, 0.01}));
    EXPECT_EQ(marked_edges(), 0) << "no marker attribute is left";
    EXPECT_TRUE(TOP_check_body(body).empty()) << TOP_describe(TOP_check_body(body));
}

TEST_F(LopImprint, ACircleSeenEdgeOnImprintsItsDiameterInANewLoop)
{
    FACE_s* face = top();
    ASSERT_NE(face, nullptr);
    // The circle stands upright in the plane x = 0.005 with its centre on the top face. Seen along
    // the face's normal it collapses to its diameter, from y = 0.005 - 0.002 = 0.003 to y = 0.005
    // + 0.002 = 0.007.
    node* circle = n(GDS_create_circle({0.005, 0.005, 0.01}, {1, 0, 0}, 0.002, DS_temporary, {0, 1, 0}));
    LIST_s* made = LIS_create(LIS_pointer_type, LIS_temporary);
    // The target is a single face here, where the test before passed the whole body; both go in as
    // a plain node.
    EXPECT_EQ(LOP__imprint_curves(n(face), 1, &circle, RES_linear(), made), 0);
    ASSERT_EQ(LIS_length(made), 1);
    const auto* e = reinterpret_cast<const EDGE_s*>(LIS_pointer_at(made, 1));
    EXPECT_TRUE(runs_between(e, {0.005, 0.003, 0.01}, {0.005, 0.007, 0.01}));
    ASSERT_NE(e->halfedge->loop, nullptr);
    EXPECT_EQ(e->halfedge->loop->face, face);
    const HALFEDGE_s* h = e->halfedge;
    // The new edge touches no border, so its loop runs along one side, turns at the end vertex and
    // comes back along the other. Forward and backward from either halfedge therefore both lead to
    // the opposite one.
    EXPECT_EQ(h->forward, h->other) << "a loop of its own holding only the new edge";
    EXPECT_EQ(h->backward, h->other);
    int loops = 0;
    for (const LOOP_s* l = face->loop; l != nullptr; l = l->next) ++loops;
    // The outer border and the new edge's loop make two. An edge floating inside the face does not
    // divide it, so the body keeps its 6 faces.
    EXPECT_EQ(loops, 2);
    EXPECT_EQ(count(body).faces, 6);
    EXPECT_EQ(marked_edges(), 0);
}

TEST_F(LopImprint, ACurveClearOfTheBodyMakesNothingWhateverTheListHeld)
{
    node* curve = segment({0.1, 0.1, 0.1}, {0.2, 0.1, 0.1});
    const counts before = count(body);
    struct {
        const char* name;
        bool earlier_edge;
    } cases[] = {{"an empty list", false}, {"a list holding an earlier edge", true}};
    for (const auto& c : cases) {
        LIST_s* made = LIS_create(LIS_pointer_type, LIS_temporary);
        if (c.earlier_edge) LIS_append_pointer(made, edge(0));
        // The answer 1 means this call made nothing. It must be the same when the list came in
        // with an entry, so it cannot be derived from the list's length.
        EXPECT_EQ(LOP__imprint_curves(n(body), 1, &curve, RES_linear(), made), 1) << c.name;
        EXPECT_EQ(LIS_length(made), c.earlier_edge ? 1 : 0) << c.name;
        if (c.earlier_edge) {
            EXPECT_EQ(LIS_pointer_at(made, 1), n(edge(0))) << c.name;
        }
        EXPECT_EQ(count(body).faces, before.faces) << c.name;
        EXPECT_EQ(count(body).edges, before.edges) << c.name;
    }
}

}  // namespace

namespace {

// Both cases work on the same cube, so their order matters: the plane that misses runs first and
// must leave 6, 12 and 8, and after the second case those totals would no longer hold.
TEST_F(LopImprint, APlaneThroughTheCubeCutsItsSidesAndOneClearOfItChangesNothing)
{
    struct {
        const char* name;
        double z;
        int result;
        counts after;
        int listed;
    } cases[] = {
        {"z = 0.02 misses the cube", 0.02, 1, {6, 12, 8}, 0},
        {"z = 0.005 cuts the four sides", 0.005, 0, {10, 20, 12}, 4},
    };
    for (const auto& c : cases) {
        PLANE_s* plane = GDS_create_plane({0, 0, c.z}, {0, 0, 1}, DS_permanent, {1, 0, 0});
        LIST_s* made = LIS_create(LIS_pointer_type, LIS_temporary);
        EXPECT_EQ(LOP__imprint_plane(body, plane, RES_linear(), made), c.result) << c.name;
        const counts got = count(body);
        EXPECT_EQ(got.faces, c.after.faces) << c.name;
        EXPECT_EQ(got.edges, c.after.edges) << c.name;
        EXPECT_EQ(got.vertices, c.after.vertices) << c.name;
        // A fatal check, because the loop below reads the entries as edges.
        ASSERT_EQ(LIS_length(made), c.listed) << c.name;
        for (int i = 1; i <= LIS_length(made); ++i) {
            const auto* e = reinterpret_cast<const EDGE_s*>(LIS_pointer_at(made, i));
            EXPECT_NEAR(point_of(e->halfedge->vertex).z, c.z, 1e-9) << c.name;
            EXPECT_NEAR(point_of(e->halfedge->other->vertex).z, c.z, 1e-9) << c.name;
        }
        EXPECT_EQ(construction_curves(), 0) << c.name << ": no construction curve is left";
        EXPECT_TRUE(TOP_check_body(body).empty()) << c.name << TOP_describe(TOP_check_body(body));
    }
}

}  // namespace

namespace {

TEST_F(LopImprint, AToolFaceImprintsOnlyWhereItLiesOnTheBodysFaces)
{
    // A second cube 5 mm along x: its face x = 0.005 covers the cube's
    // cross-section there; its other faces lie in the cube's planes or
    // beyond it.
    cube_nodes tool = build_cube(false, {0.005, 0, 0});
    ASSERT_EQ(MOD_attach_to_partition(tool.body, partition), 1);
    FACE_s* cut = nullptr;
    for (node* f : tool.faces) {
        const auto* p = reinterpret_cast<const PLANE_s*>(reinterpret_cast<FACE_s*>(f)->surface);
        // The tool's opposite face has the same normal direction but lies at x = 0.015, so the
        // position test is what singles out the wanted one.
        if (std::fabs(p->pvec.x - 0.005) < 1e-12 && std::fabs(p->normal.x) > 0.5) cut = reinterpret_cast<FACE_s*>(f);
    }
    ASSERT_NE(cut, nullptr);
    LIST_s* made = LIS_create(LIS_pointer_type, LIS_temporary);
    EXPECT_EQ(LOP__imprint_faces(body, 1, &cut, RES_linear(), made), 0);
    const counts c = count(body);
    // The result equals that of a full cutting plane at x = 0.005, since the tool face covers the
    // whole cross-section: four faces split, four edges split and four new edges added.
    EXPECT_EQ(c.faces, 10);
    EXPECT_EQ(c.edges, 20);
    EXPECT_EQ(c.vertices, 12);
    ASSERT_EQ(LIS_length(made), 4);
    for (int i = 1; i <= LIS_length(made); ++i) {
        const auto* e = reinterpret_cast<const EDGE_s*>(LIS_pointer_at(made, i));
        EXPECT_NEAR(point_of(e->halfedge->vertex).x, 0.005, 1e-9);
        EXPECT_NEAR(point_of(e->halfedge->other->vertex).x, 0.005, 1e-9);
    }
    EXPECT_EQ(marked_edges(), 0);
    EXPECT_EQ(construction_curves(), 0);
    EXPECT_TRUE(TOP_check_body(body).empty()) << TOP_describe(TOP_check_body(body));
}

TEST_F(LopImprint, ABodyOfOneRegionHasNoImprintRegionToDelete)
{
    FACE_s* f = top();
    const counts before = count(body);
    // With one region the call answers 2 and must leave the faces alone.
    EXPECT_EQ(LOP__delete_imprint_regions(body, 1, &f, 0, nullptr, false), 2);
    EXPECT_EQ(count(body).faces, before.faces);
}

TEST_F(LopImprint, FreeEndsNearAnotherEdgeOfTheirFacesAreJoinable)
{
    node* curve = segment({-0.005, 0.005, 0.01}, {0.015, 0.005, 0.01});
    LIST_s* made = LIS_create(LIS_pointer_type, LIS_temporary);
    ASSERT_EQ(LOP__imprint_curves(n(body), 1, &curve, RES_linear(), made), 0);
    ASSERT_EQ(LIS_length(made), 1);
    EDGE_s* e = reinterpret_cast<EDGE_s*>(LIS_pointer_at(made, 1));
    // The imprinted edge ends at the middle of the top's borders x = 0 and x = 0.01. The halves of
    // those borders meet the ends at distance 0, yet 1 mm must find nothing, so edges sharing the
    // end vertex do not count. The borders y = 0 and y = 0.01 are 5 mm from both ends, which 6 mm
    // reaches.
    struct {
        const char* name;
        double tolerance;
        int joinable;
    } cases[] = {
        {"1 mm: no other edge is that close", 0.001, 0},
        {"6 mm: the cube's edges 5 mm away are", 0.006, 2},
    };
    for (const auto& c : cases) {
        LIST_s* vertices = LIS_create(LIS_pointer_type, LIS_temporary);
        find_joinable_ends(1, &e, c.tolerance, vertices);
        EXPECT_EQ(LIS_length(vertices), c.joinable) << c.name;
        // Checked after each case, so the second search starts without marks from the first.
        EXPECT_EQ(DS_find_ephemeral(e, 21), nullptr) << c.name << ": the marks are freed";
    }
}

}  // namespace

namespace {

// The transfer tests' sphere (one face without loops) and cylinder.
class LopImprintShapes : public LopImprint {};

TEST_F(LopImprintShapes, ACircleThroughThePolesIsCutThereAndOneClearOfThemIsARing)
{
    struct {
        const char* name;
        vector centre;
        vector normal;
        double radius;
        int edges;
        int vertices;
    } cases[] = {
        {"a meridian through both poles", {0, 0, 0}, {1, 0, 0}, 0.005, 2, 2},
        {"a circle of latitude", {0, 0, 0.003}, {0, 0, 1}, 0.004, 1, 0},
    };
    for (const auto& c : cases) {
        // A new sphere per case, so the totals start from a face without edges and the meridian
        // does not cross the circle of latitude.
        const sphere_nodes sphere = build_sphere();
        ASSERT_EQ(MOD_attach_to_partition(sphere.body, partition), 1) << c.name;
        auto* sb = reinterpret_cast<BODY_s*>(sphere.body);
        // The last argument is the circle's reference direction, chosen perpendicular to the
        // normal: y for the normal along x, otherwise x.
        node* circle = n(GDS_create_circle(c.centre, c.normal, c.radius, DS_temporary,
                                          std::fabs(c.normal.x) > 0.5 ? vector{0, 1, 0} : vector{1, 0, 0}));
        LIST_s* made = LIS_create(LIS_pointer_type, LIS_temporary);
        EXPECT_EQ(LOP__imprint_curves(sphere.face, 1, &circle, RES_linear(), made), 0) << c.name;
        EXPECT_EQ(LIS_length(made), c.edges) << c.name;
        const counts k = count(sb);
        EXPECT_EQ(k.vertices, c.vertices) << c.name;
        for (int i = 1; i <= LIS_length(made); ++i) {
            const auto* e = reinterpret_cast<const EDGE_s*>(LIS_pointer_at(made, i));
            for (const VERTEX_s* v : {e->halfedge->vertex, e->halfedge->other->vertex}) {
                // The ring edge has no end vertices, so there is no point to test.
                if (v == nullptr) continue;
                EXPECT_NEAR(std::fabs(point_of(v).z), 0.005, 1e-9) << c.name << ": at a pole";
            }
        }
        EXPECT_TRUE(TOP_check_body(sb).empty()) << c.name << TOP_describe(TOP_check_body(sb));
    }
}

}  // namespace

namespace {

// A line just off the cylinder's side, along its axis: it does not lie in
// the surface, so its image in the side face's parameter box is imprinted
// as an SP-curve from the bottom rim to the top rim.
TEST_F(LopImprintShapes, ALineJustOffACylinderImprintsItsImageAcrossTheSide)
{
    const cylinder_nodes cyl = build_cylinder();
    ASSERT_EQ(MOD_attach_to_partition(cyl.body, partition), 1);
    auto* cb = reinterpret_cast<BODY_s*>(cyl.body);
    const double off = cylinder_radius + 1e-7;
    node* curve = segment({0, off, -0.005}, {0, off, 0.015});
    LIST_s* made = LIS_create(LIS_pointer_type, LIS_temporary);
    // The tolerance is passed as 1e-6 because the line is 1e-7 off the surface and has to count as
    // lying on it.
    EXPECT_EQ(LOP__imprint_curves(cyl.body, 1, &curve, 1e-6, made), 0);
    ASSERT_EQ(LIS_length(made), 1);
    const auto* e = reinterpret_cast<const EDGE_s*>(LIS_pointer_at(made, 1));
    ASSERT_NE(e->halfedge->vertex, nullptr);
    ASSERT_NE(e->halfedge->other->vertex, nullptr);
    const vector a = point_of(e->halfedge->vertex), b = point_of(e->halfedge->other->vertex);
    // The absolute value allows for the edge running up or down.
    EXPECT_NEAR(std::fabs(a.z - b.z), cylinder_height, 1e-6) << "from rim to rim";
    EXPECT_NEAR(a.y, cylinder_radius, 1e-6);
    EXPECT_NEAR(b.y, cylinder_radius, 1e-6);
    const counts k = count(cb);
    // One cut from rim to rim opens the side without dividing it, so there are still 3 faces. Each
    // rim gains a vertex but remains one closed edge, giving two rims and the new edge.
    EXPECT_EQ(k.faces, 3);
    EXPECT_EQ(k.edges, 3);
    EXPECT_EQ(k.vertices, 2);
    EXPECT_EQ(marked_edges(), 0);
    EXPECT_TRUE(TOP_check_body(cb).empty()) << TOP_describe(TOP_check_body(cb));
}

}  // namespace

namespace {

// A plane or a tool face clear of the cube imprints nothing: the answer is
// "nothing made" whether or not the caller's list already held an edge of
// an earlier imprint, and that edge stays listed alone.
TEST_F(LopImprint, APlaneOrToolFaceClearOfTheCubeAnswersNothingMadeWithEarlierEdgesListed)
{
    cube_nodes tool = build_cube(false, {0.05, 0, 0});
    ASSERT_EQ(MOD_attach_to_partition(tool.body, partition), 1);
    // The tool spans x = 0.05 to 0.06 while the cube ends at x = 0.01, so whichever of its faces
    // comes first is clear of the cube.
    FACE_s* far_face = reinterpret_cast<FACE_s*>(tool.faces[0]);
    // Taken once for all four cases, which works because none of them may change the cube.
    const counts before = count(body);
    const struct {
        const char* name;
        bool plane;
        bool earlier_edge;
    } cases[] = {
        {"a plane at z = 0.02, an empty list", true, false},
        {"a plane at z = 0.02, a list holding an earlier edge", true, true},
        {"a face of a cube 50 mm away, an empty list", false, false},
        {"a face of a cube 50 mm away, a list holding an earlier edge", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LIST_s* made = LIS_create(LIS_pointer_type, LIS_temporary);
        if (c.earlier_edge) LIS_append_pointer(made, edge(0));
        const int answer =
            c.plane ? LOP__imprint_plane(body, GDS_create_plane({0, 0, 0.02}, {0, 0, 1}, DS_permanent, {1, 0, 0}),
                                         RES_linear(), made)
                    : LOP__imprint_faces(body, 1, &far_face, RES_linear(), made);
        EXPECT_EQ(answer, 1) << "nothing was imprinted";
        ASSERT_EQ(LIS_length(made), c.earlier_edge ? 1 : 0);
        if (c.earlier_edge) {
            EXPECT_EQ(LIS_pointer_at(made, 1), n(edge(0)));
        }
        EXPECT_EQ(count(body).faces, before.faces);
        EXPECT_EQ(count(body).edges, before.edges);
        LIS_free(made);
    }
}

}  // namespace

namespace {

// The ends of an image piece that are the curve's own ends, which stop the
// walk from following the curve past them: a '-' curve starts at the top
// of its parameter range and ends at the bottom.
TEST(LopImprintPieceEnds, APieceAtTheCurvesOwnEndsIsFlaggedWhicheverWayTheCurveRuns)
{
    const interval range{0.0, 10.0};
    const struct {
        const char* name;
        char sense;
        double low, high;
        bool at_start, at_end;
    } cases[] = {
        {"'+' the whole curve", '+', 0.0, 10.0, true, true},
        {"'+' from its start", '+', 0.0, 4.0, true, false},
        {"'+' up to its end", '+', 6.0, 10.0, false, true},
        {"'+' a middle piece", '+', 3.0, 7.0, false, false},
        {"'-' the whole curve", '-', 0.0, 10.0, true, true},
        {"'-' the low piece runs to its end", '-', 0.0, 4.0, false, true},
        {"'-' the high piece runs from its start", '-', 6.0, 10.0, true, false},
        {"'-' a middle piece", '-', 3.0, 7.0, false, false},
    };
    for (const auto& c : cases) {
        // Each flag starts as the opposite of what is expected, so a call that leaves one
        // unwritten fails the case.
        bool at_start = !c.at_start, at_end = !c.at_end;
        // For '-' the start is at 10 and the end at 0, so the piece from 0 to 4 touches the
        // curve's end: at_start is false and at_end true. The same piece with '+' gives the
        // reverse.
        LOP_piece_at_curve_ends(&at_start, &at_end, c.low, c.high, range, c.sense);
        EXPECT_EQ(at_start, c.at_start) << c.name;
        EXPECT_EQ(at_end, c.at_end) << c.name;
    }
}

}  // namespace

namespace {

// A parabolic arc inside the top face, imprinted on that face: its
// projection onto the top plane is a copy of it, and the edge lies on that.
// When the check of the projection finds a fault, the projection is dropped
// and the image of the curve in the face is imprinted instead (an SP-curve).
TEST_F(LopImprint, AFaultyProjectionOntoTheTopImprintsTheCurvesImageInstead)
{
    FACE_s* face = top();
    ASSERT_NE(face, nullptr);
    for (const bool faulty : {false, true}) {
        SCOPED_TRACE(faulty ? "the projection found faulty" : "a sound projection");
        // Both passes imprint on the same face, so the second arc is moved to y = 0.007. Each arc
        // rises 0.0005 at its middle, half the offset of its middle control point, so the first
        // stays within 0.003 to 0.0035 and the two edges do not meet.
        const double y = faulty ? 0.007 : 0.003;
        const double vertices[] = {0.002, y, 0.01, 0.005, y + 0.001, 0.01, 0.008, y, 0.01};
        const double knots[] = {0, 1};
        // Full multiplicity at both ends of a degree 2 curve makes it start and finish on its
        // outer control points, which is why the edge is expected between x = 0.002 and x = 0.008.
        const int multiplicities[] = {3, 3};
        node* curve = n(GDS_create_b_curve(3, 2, 3, vertices, 2, knots, multiplicities, false, false, false,
                                           DS_temporary));
        LIST_s* made = LIS_create(LIS_pointer_type, LIS_temporary);
        {
            // The failure is raised just while a GCH check is in progress, so other work in the
            // imprint is not hit. The enclosing block ends the object's life before TOP_check_body
            // runs below.
            forced_failure fault([faulty] { return faulty && GCH_check_depth() > 0; }, "GCH", "forced_failure", 1);
            EXPECT_EQ(LOP__imprint_curves(n(face), 1, &curve, RES_linear(), made), 0);
            // Confirms that the faulty pass did reach the check; otherwise the later expectations
            // would not be testing the fallback.
            EXPECT_EQ(forced_failure::raised(), faulty);
        }
        ASSERT_EQ(LIS_length(made), 1);
        const auto* e = reinterpret_cast<const EDGE_s*>(LIS_pointer_at(made, 1));
        EXPECT_TRUE(runs_between(e, {0.002, y, 0.01}, {0.008, y, 0.01}));
        // A tolerant edge carries its geometry on its halfedges.
        node* geometry = e->curve != nullptr ? e->curve : e->halfedge->curve;
        ASSERT_NE(geometry, nullptr);
        // A trimmed curve is a wrapper, so the node type that matters is that of its basis curve.
        if (DS_node_type(geometry) == TRIMMED_CURVE_nt)
            geometry = reinterpret_cast<const TRIMMED_CURVE_s*>(geometry)->basis_curve;
        EXPECT_EQ(DS_node_type(geometry) == SP_CURVE_nt, faulty) << "node type " << DS_node_type(geometry);
        EXPECT_EQ(marked_edges(), 0);
        EXPECT_TRUE(TOP_check_body(body).empty()) << TOP_describe(TOP_check_body(body));
    }
}

}  // namespace

namespace {

// The cube without its top, a sheet, and an SP-curve on a plane 1e-7
// outside its side x = 0, so that its image is what is imprinted there: a
// polyline in that plane from beyond the upright edge at y = 0 straight
// through the side and out at its top corner at y = 10 mm, where two open
// edges meet, then back in across the open top edge and out again across
// the upright edge. The walk leaves the side at the corner vertex and finds
// the rest of the curve beyond it: two edges, each across the side.
TEST_F(LopImprint, ACurveLeavingASheetAtABoundaryVertexIsFollowedBeyondIt)
{
    FACE_s* lid = top();
    ASSERT_NE(lid, nullptr);
    // Taking the top away leaves its four borders open, with a face on one side only, and the body
    // is then retyped as a sheet to match.
    EUL_g_delete_entities(pointer_list({lid}), 0, 0);
    EUL_set_body_type(body, EUL_sheet_body);
    const double off = -1e-7;
    node* plane = n(GDS_create_plane({off, 0, 0}, {-1, 0, 0}, DS_temporary, {0, 1, 0}));
    // (y, z) in metres; the first leg passes exactly through (0.01, 0.01).
    const double p0[2] = {-0.0005, 0.002}, p1[2] = {0.010525, 0.0104}, p2[2] = {-0.0005, 0.005};
    std::vector<double> uv;
    for (const double* p : {p0, p1, p2}) {
        // The null parameters are filled in by the call below from the position, which turns each
        // (y, z) point into the plane's own (u, v).
        svec at{plane, {off, p[0], p[1]}, NULL_DOUBLE, NULL_DOUBLE};
        ASSERT_LE(QSU_parameterise_svec(&at), 1);
        uv.insert(uv.end(), {at.u, at.v});
    }
    // A degree 1 curve through three points: the single inner knot at 1 is the bend at p1, which
    // lies outside the side.
    const double knots[] = {0, 1, 2};
    const int multiplicities[] = {2, 1, 2};
    B_CURVE_s* in_plane = GDS_create_b_curve(2, 1, 3, uv.data(), 3, knots, multiplicities, false, false, false,
                                             DS_temporary);
    node* curve = n(GDS_create_sp_curve(in_plane, plane, DS_temporary));
    // Where a leg from a to b meets y = y0 or z = z0, on the side.
    auto at_y = [](const double* a, const double* b, double y0) {
        // The fraction of the leg at which y reaches y0, applied to z. For the first leg at y =
        // 0.01 it is 0.0105 / 0.011025, about 0.952, and z = 0.002 + 0.0084 * 0.952 = 0.01, the
        // corner. The leg must not run at constant y.
        const double f = (y0 - a[0]) / (b[0] - a[0]);
        return vector{0, y0, a[1] + f * (b[1] - a[1])};
    };
    auto at_z = [](const double* a, const double* b, double z0) {
        const double f = (z0 - a[1]) / (b[1] - a[1]);
        return vector{0, a[0] + f * (b[0] - a[0]), z0};
    };
    // In (y, z), the first edge runs from about (0, 0.00238) to the corner, and the second from
    // about (0.00971, 0.01) to (0, 0.00524). The second starts some 0.29 mm from the corner, so it
    // does not continue from the vertex where the first one ends.
    const vector expected[2][2] = {{at_y(p0, p1, 0.0), {0, 0.01, 0.01}}, {at_z(p1, p2, 0.01), at_y(p1, p2, 0.0)}};
    LIST_s* made = LIS_create(LIS_pointer_type, LIS_temporary);
    EXPECT_EQ(LOP__imprint_curves(n(body), 1, &curve, 1e-6, made), 0);
    ASSERT_EQ(LIS_length(made), 2) << "the piece beyond the corner is imprinted too";
    // Looser than near(), whose limit of 1e-7 equals the distance between the curve's plane and
    // the side.
    auto close = [](vector a, vector b) { return std::sqrt(dot(a - b, a - b)) < 1e-6; };
    // Neither the order of the two edges in the list nor the direction of each is fixed, so every
    // expected pair of ends is searched for among all listed edges, both ways round.
    for (const auto& ends : expected) {
        bool found = false;
        for (int i = 1; i <= LIS_length(made); ++i) {
            const auto* e = reinterpret_cast<const EDGE_s*>(LIS_pointer_at(made, i));
            const VERTEX_s* v1 = e->halfedge->vertex;
            const VERTEX_s* v2 = e->halfedge->other->vertex;
            if (v1 == nullptr || v2 == nullptr) continue;
            const vector a = point_of(v1), b = point_of(v2);
            if ((close(a, ends[0]) && close(b, ends[1])) || (close(a, ends[1]) && close(b, ends[0]))) found = true;
        }
        EXPECT_TRUE(found) << "an edge from (" << ends[0].y << ", " << ends[0].z << ") to (" << ends[1].y << ", "
                           << ends[1].z << ")";
    }
    EXPECT_EQ(marked_edges(), 0);
    EXPECT_TRUE(TOP_check_body(body).empty()) << TOP_describe(TOP_check_body(body));
}

}  // namespace
