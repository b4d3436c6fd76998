// The body check on received cubes and hand-built bodies: which step
// answers, the entities listed in the walk orders, the fault point, and no
// traversal mark or polyline registration left behind.
#include "kernel/check/qtp.h"

#include "kernel/base/null_values.h"
#include "kernel/data/ds_traverse.h"
#include "kernel/data/lis.h"
#include "kernel/interface/init.h"
#include "kernel/maths/gds.h"
#include "kernel/model/eul.h"
#include "tests/kernel/check/face_pair_fixture.h"
#include "tests/kernel/geometry/ray_cube_fixture.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// A received cube grown a hundredfold (edge 1 m), as the ray cube is.
cube_nodes grown_cube(vector offset, double scale = 100)
{
    // Growing multiplies positions about the origin, so the cube is built at the offset divided by
    // the scale. With scale 100 an offset of 0.5 is built at 0.005 and ends at 0.5 again; the edge
    // of 0.01 becomes 1.
    cube_nodes cube = build_cube(false, (1.0 / scale) * offset);
    for (node* v : cube.vertices) {
        POINT_s* p = reinterpret_cast<VERTEX_s*>(v)->point;
        p->pvec = scale * p->pvec;
    }
    // Scaling about the origin turns no direction, so only the base points of lines and planes
    // change. The casts here and below are unchecked: they hold only while every edge carries a
    // line and every face a plane.
    for (node* e : cube.edges) {
        auto* line = reinterpret_cast<LINE_s*>(reinterpret_cast<EDGE_s*>(e)->curve);
        line->pvec = scale * line->pvec;
    }
    for (node* f : cube.faces) {
        auto* plane = reinterpret_cast<PLANE_s*>(reinterpret_cast<FACE_s*>(f)->surface);
        plane->pvec = scale * plane->pvec;
    }
    return cube;
}

BODY_s* body_of(const cube_nodes& cube) { return reinterpret_cast<BODY_s*>(cube.body); }
// The shell on the back side of the first face. Callers use it as the shell of the solid, since
// the back sides of an unreversed cube look into its material.
SHELL_s* back_shell_of(const cube_nodes& cube) { return reinterpret_cast<FACE_s*>(cube.faces[0])->shell; }

// Answers null for an empty chain. The chain must end in null; one closed into a ring would keep
// this walking for ever.
template <class T>
T* last_of(T* first)
{
    while (first != nullptr && first->next != nullptr) first = first->next;
    return first;
}

// Moves the other cube's edges and vertices onto the body's chains, so
// that the body's walks meet them.
void adopt_edges_and_vertices(BODY_s* body, const cube_nodes& other)
{
    // The body must already have an edge and a vertex, because the last one of each chain is
    // written through without a null test. Clearing the heads of the other body leaves each chain
    // reachable from one body only.
    BODY_s* from = body_of(other);
    last_of(body->edge)->next = from->edge;
    last_of(body->vertex)->next = from->vertex;
    from->edge = nullptr;
    from->vertex = nullptr;
}

// Copies a pointer list into a vector so that whole lists can be compared in order. List positions
// count from 1, vector indices from 0.
std::vector<node*> entries(LIST_s* list)
{
    std::vector<node*> out;
    for (int i = 1; i <= LIS_length(list); ++i) out.push_back(LIS_pointer_at(list, i));
    return out;
}

// Fixture for the checks on the unit cube. Each test damages or rebuilds the topology by hand,
// runs a check through `checked`, and then reads the answer, the fault list, the fault point and
// the captured reports.
class BodyChecks : public RayCube, protected trapped_check {
protected:
    // Replaced at the start of every run under `checked`, so it holds the entities of the latest
    // run only.
    LIST_s* faults = nullptr;
    // Set back to the null vector before each run; a test can therefore tell from `at.x` whether
    // the latest check placed its fault.
    vector at = null_vector;

    void SetUp() override
    {
        RayCube::SetUp();
        // A fatal assertion in the base set-up returns only from that function, so its failure has
        // to be looked up here before going on.
        if (HasFatalFailure()) return;
        previous_diagnostics = ERR_diagnostics_switch(1);
    }
    void TearDown() override
    {
        ERR_diagnostics_switch(previous_diagnostics);
        RayCube::TearDown();
    }

    // Runs a check under the trap with a fresh fault list and point; notes
    // the routine that raised a failure that unwound through it, which
    // fails the test. No traversal mark may stay claimed.
    int checked(const std::function<int()>& check)
    {
        // Receives the name of the routine whose failure unwound through the check, and stays
        // empty if the check returned by itself, even with a failure answer.
        std::string raised_in;
        const int answer = run(
            [&] {
                // The list is made inside the trapped run and before `check` is called. A check
                // that passes `faults` must therefore read the member when it runs, as the lambdas
                // capturing `this` do, and not a copy taken earlier.
                faults = LIS_create(4, 0);
                at = null_vector;
                return check();
            },
            &raised_in);
        // Depth -1 means that no mark is claimed. It is tested after every run, including one that
        // was unwound, because a mark left claimed would carry over into later walks.
        EXPECT_EQ(DS_traverse_depth(), -1) << "a traversal mark is left claimed";
        // Only a failure overwrites the name; a later clean run does not erase it. One
        // REQUIRE_RAN_THROUGH after several runs thus covers all of them.
        if (!raised_in.empty()) stopped_in = raised_in;
        return answer;
    }

    // Answers met in these tests: 1 sound, 3 missing geometry, 5 clashing faces or edges, 7
    // negative body, 10 inconsistent regions, 12 a fault found by the edge check. `report` false
    // silences the reports but not the fault list.
    int body_check(BODY_s* b, bool report = true)
    {
        return checked([&] { return QTP__check_body(faults, &at, b, report); });
    }

    // Empty before the first run, when there is no list yet.
    std::vector<node*> listed() const { return faults != nullptr ? entries(faults) : std::vector<node*>{}; }

    // Name of the routine that last unwound a check in this test; empty while every run has
    // returned normally.
    std::string stopped_in;
    int previous_diagnostics = 0;

    // A planar face with its front side in `shell` (its back side in a
    // second shell), first on the shell's front chain, bounded by one loop
    // of `sides` straight sides round a circle of radius 50 in the plane
    // z = 50. Each side is a new edge whose second halfedge lies in no
    // loop; each vertex's chain holds the two halfedges that have it as
    // their vertex.
    struct polygon {
        // `vertices[i]` is the start of side i and `halfedges[i]` lies along that side, so tests
        // can break a chosen link by its index.
        FACE_s* face = nullptr;
        std::vector<VERTEX_s*> vertices;
        std::vector<HALFEDGE_s*> halfedges;
    };
    // Builds only what a walk over one shell needs. The face is linked into the front chain of
    // `shell`, and neither shell is entered in a body or region here.
    polygon polygon_face(SHELL_s* shell, int sides)
    {
        polygon out;
        out.face = face(as_node(GDS_create_plane({50, 50, 50}, {0, 0, 1}, DS_temporary, null_vector)));
        out.face->shell = make<SHELL_s>(SHELL_nt);
        out.face->front_shell = shell;
        // The face is pushed at the head of the front chain, so the old head has to be saved in
        // `next_front` before it is overwritten.
        out.face->next_front = shell->front_face;
        shell->front_face = out.face;
        for (int i = 0; i < sides; ++i) {
            const double turn = 2 * pi * i / sides;
            // The corners run anticlockwise seen from +z, which agrees with the plane normal. For
            // three sides they are (100, 50), (25, 93.3) and (25, 6.7), all at z = 50.
            out.vertices.push_back(vertex({50 + 50 * std::cos(turn), 50 + 50 * std::sin(turn), 50}));
        }
        std::vector<side> ring;
        for (int i = 0; i < sides; ++i) {
            VERTEX_s* from = out.vertices[i];
            // The remainder closes the ring: for three sides, side 2 runs from vertex 2 back to
            // vertex 0.
            VERTEX_s* to = out.vertices[(i + 1) % sides];
            ring.push_back({line(from->point->pvec, to->point->pvec), from, to});
        }
        out.halfedges = loop(out.face, ring);
        for (HALFEDGE_s* h : out.halfedges)
            for (HALFEDGE_s* k : {h, h->other}) {
                // Each halfedge is pushed at the head of the chain of its vertex. This needs the
                // `vertex` and `other` fields already set, so it comes after the loop has been
                // built.
                k->next_at_vx = k->vertex->halfedge;
                k->vertex->halfedge = k;
            }
        return out;
    }

    // The entities of the polygon that still carry some traversal mark.
    static int marks_left(const polygon& p)
    {
        // Counts entities, not marks: the lambda returns at the first bit found set, so a face
        // carrying three marks adds one. The face, its vertices and its edges are looked at; the
        // halfedges serve only to reach the edges.
        int left = 0;
        const auto count = [&](void* n) {
            for (int bit = 0; bit < 8; ++bit)
                if (DS_traverse_is_set(static_cast<node*>(n), bit)) {
                    ++left;
                    return;
                }
        };
        count(p.face);
        for (VERTEX_s* v : p.vertices) count(v);
        for (HALFEDGE_s* h : p.halfedges) count(h->edge);
        return left;
    }
};

// A macro and not a method, because a fatal assertion returns only from the function it stands in;
// from a helper the test would run on. It names the routine that stopped, which says more than the
// wrong answer that follows from it.
#define REQUIRE_RAN_THROUGH()                                                  \
    do {                                                                       \
        ASSERT_TRUE(stopped_in.empty()) << "stopped in " << stopped_in;        \
    } while (0)

// ---------------------------------------------------------------------------
// The driver
// ---------------------------------------------------------------------------

TEST_F(BodyChecks, TheReceivedCubeIsSoundWithNothingListedAndNoFaultPoint)
{
    EXPECT_EQ(body_check(body), 1) << all_formats();
    REQUIRE_RAN_THROUGH();
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(at.x, NULL_DOUBLE);
}


TEST_F(BodyChecks, MissingGeometryListsTheFirstFaceWithoutSurfaceAndThenTheFirstEdgeWithoutCurve)
{
    // The first face of the solid shell and the first edge of the body are stripped together, so
    // one run shows both that the walk does not stop at the surface and that faces are listed
    // before edges.
    FACE_s* first_face = back->face;
    EDGE_s* first_edge = body->edge;
    first_face->surface = nullptr;
    first_edge->curve = nullptr;
    EXPECT_EQ(body_check(body), 3);
    EXPECT_EQ(listed(), (std::vector<node*>{as_node(first_face), as_node(first_edge)}));
    EXPECT_TRUE(reported("$=node has null surface"));
    EXPECT_TRUE(reported("$=node has null curve"));
}

TEST_F(BodyChecks, ATolerantEdgeWhoseHalfedgesLackCurvesListsBothHalfedges)
{
    EDGE_s* e = cube_edge({0, 0, 0}, {1, 0, 0});
    ASSERT_NE(e, nullptr);
    // A tolerance makes the check look at the curves of the halfedges. The edge keeps its own
    // curve here, and that does not count as geometry for it.
    e->tolerance = 1e-6;
    e->halfedge->curve = nullptr;
    e->halfedge->other->curve = nullptr;
    EXPECT_EQ(body_check(body), 3);
    EXPECT_EQ(listed(), (std::vector<node*>{as_node(e->halfedge), as_node(e->halfedge->other)}));
}

TEST_F(BodyChecks, AVertexWithoutPointIsMissingGeometry)
{
    // The second vertex is taken, not the head of the chain, so the walk has to move along to find
    // it.
    VERTEX_s* v = body->vertex->next;
    v->point = nullptr;
    EXPECT_EQ(body_check(body, false), 3);
    EXPECT_EQ(listed(), std::vector<node*>{as_node(v)});
    EXPECT_TRUE(capture.all().empty()) << "no reports without the flag:\n" << all_formats();
}

TEST_F(BodyChecks, AVertexOffItsPlanesIsFoundByTheEdgeCheckFirst)
{
    VERTEX_s* v = cube_vertex({1, 1, 1});
    ASSERT_NE(v, nullptr);
    // The corner moves 1e-7 along each axis, so it is 1e-7 off each of its three planes and about
    // 1.4e-7 off each of its three edge lines. Both faults exist at once; the answer 12 shows that
    // the edge check comes first.
    v->point->pvec = {1 + 1e-7, 1 + 1e-7, 1 + 1e-7};
    EXPECT_EQ(body_check(body, false), 12);
    REQUIRE_RAN_THROUGH();
    ASSERT_EQ(listed().size(), 1u);
    auto* e = reinterpret_cast<EDGE_s*>(listed()[0]);
    EXPECT_TRUE(e->halfedge->vertex == v || e->halfedge->other->vertex == v) << "an edge at the moved vertex";
}

TEST_F(BodyChecks, TheReversedCubeIsNegative)
{
    EUL_reverse_body(body);
    EXPECT_EQ(body_check(body), 7) << all_formats();
    REQUIRE_RAN_THROUGH();
    EXPECT_EQ(listed(), std::vector<node*>{as_node(body)});
    EXPECT_TRUE(reported("$=node is negative"));
}

// The second cube's solid shell joins the first cube's solid region.
void two_cubes_in_one_region(BODY_s* body, const cube_nodes& other)
{
    // The first region of the cube is the void and the next one the solid. The second shell is
    // hung directly behind the first, overwriting its `next`, so the first must be the last of its
    // chain.
    SHELL_s* first = body->region->next->shell;
    SHELL_s* second = back_shell_of(other);
    first->next = second;
    second->region = first->region;
    second->body = body;
    adopt_edges_and_vertices(body, other);
}

TEST_F(BodyChecks, TwoCrossingCubesInOneRegionClash)
{
    // This cube fills 0.5 to 1.5 on each axis and the body 0 to 1, so they overlap in the box from
    // 0.5 to 1 and their faces cross.
    const cube_nodes other = grown_cube({0.5, 0.5, 0.5});
    two_cubes_in_one_region(body, other);
    EXPECT_EQ(body_check(body, false), 5) << all_formats();
    REQUIRE_RAN_THROUGH();
    // One clashing pair is listed although several pairs of faces cross.
    ASSERT_EQ(listed().size(), 2u);
    EXPECT_EQ(DS_node_type(listed()[0]), FACE_nt);
    EXPECT_EQ(DS_node_type(listed()[1]), FACE_nt);
    EXPECT_NE(reinterpret_cast<FACE_s*>(listed()[0])->shell, reinterpret_cast<FACE_s*>(listed()[1])->shell)
        << "one face of each cube";
    EXPECT_NE(at.x, NULL_DOUBLE) << "the clash is placed";
}

TEST_F(BodyChecks, FacesOfAGeneralBodyThatBoundNoCommonRegionAreNeverPaired)
{
    // Each cube keeps its own two regions; the crossing faces never meet in
    // a pair, and the check goes on to the regions.
    const cube_nodes other = grown_cube({0.5, 0.5, 0.5});
    BODY_s* second = body_of(other);
    // The body then has four regions in one chain: void, solid, void, solid. The loop below starts
    // at the first region of the second cube, so the two regions the body already had are left
    // alone.
    last_of(body->region)->next = second->region;
    for (REGION_s* r = second->region; r != nullptr; r = r->next) r->body = body;
    back_shell_of(other)->body = body;
    adopt_edges_and_vertices(body, other);
    body->body_type = EUL_general_body;
    EXPECT_EQ(body_check(body, false), 10) << all_formats();
    REQUIRE_RAN_THROUGH();
    EXPECT_EQ(listed(), (std::vector<node*>{as_node(body), as_node(body)})) << "the body stands twice";
}


TEST_F(BodyChecks, AWireBodyRunsItsEdgeStepsAndItsWireEdgePairs)
{
    // Four points of the square [0, 1]² and wire edges between them.
    const auto wire_body = [&](std::vector<std::pair<int, int>> ends) {
        auto* b = make<BODY_s>(BODY_nt);
        auto* r = make<REGION_s>(REGION_nt);
        auto* sh = make<SHELL_s>(SHELL_nt);
        b->body_type = EUL_wire_body;
        b->region = r;
        r->body = b;
        r->shell = sh;
        sh->region = r;
        sh->body = b;
        std::vector<VERTEX_s*> corners;
        for (vector p : {vector{0, 0, 0}, vector{1, 0, 0}, vector{0, 1, 0}, vector{1, 1, 0}}) {
            VERTEX_s* v = vertex(p);
            // Vertices belong to the body and hang from its chain, whereas the wire edges below
            // belong to the shell and hang from `shell->edge`.
            v->owner = as_node(b);
            if (!corners.empty()) corners.back()->next = v;
            corners.push_back(v);
        }
        b->vertex = corners.front();
        EDGE_s* last = nullptr;
        for (auto [from, to] : ends) {
            auto* e = make<EDGE_s>(EDGE_nt);
            auto* plus = make<HALFEDGE_s>(HALFEDGE_nt);
            auto* minus = make<HALFEDGE_s>(HALFEDGE_nt);
            plus->sense = '+';
            minus->sense = '-';
            plus->other = minus;
            minus->other = plus;
            plus->edge = minus->edge = e;
            // The positive halfedge has the end of the edge as its vertex and the negative one the
            // start, in step with the curve, which runs from start to end.
            plus->vertex = corners[to];
            minus->vertex = corners[from];
            for (HALFEDGE_s* h : {plus, minus}) {
                // Pushing at the head lets any number of edges share a corner: each new halfedge
                // takes over the old chain.
                h->next_at_vx = h->vertex->halfedge;
                h->vertex->halfedge = h;
            }
            e->halfedge = plus;
            e->owner = as_node(sh);
            e->curve = line(corners[from]->point->pvec, corners[to]->point->pvec);
            if (last == nullptr) sh->edge = e;
            else last->next = e;
            last = e;
        }
        return b;
    };
    // These are the sides y = 0 and y = 1 of the square, parallel and a distance 1 apart, so the
    // pair is tried and found clear.
    EXPECT_EQ(body_check(wire_body({{0, 1}, {2, 3}})), 1) << all_formats();
    REQUIRE_RAN_THROUGH();
    EXPECT_TRUE(listed().empty());

    // The two diagonals cross at (0.5, 0.5, 0) and share no vertex, so the contact is a clash.
    // They are listed in the order of the shell's edge chain.
    BODY_s* crossing = wire_body({{0, 3}, {1, 2}});
    EXPECT_EQ(body_check(crossing, false), 5) << all_formats();
    REQUIRE_RAN_THROUGH();
    EXPECT_EQ(listed(), (std::vector<node*>{as_node(crossing->region->shell->edge),
                                            as_node(crossing->region->shell->edge->next)}));
}

// ---------------------------------------------------------------------------
// Shell signs
// ---------------------------------------------------------------------------

// A cube of edge `size` at `offset` whose solid shell joins the body's
// shell list and solid region; reversed, it is a void.
SHELL_s* add_shell(BODY_s* body, vector offset, double size, bool reversed)
{
    // The built cube has an edge of 0.01, so a scale of a hundred times the size gives the size
    // wanted: 0.2 makes a scale of 20, and 0.01 times 20 is 0.2.
    const cube_nodes other = grown_cube(offset, size * 100);
    SHELL_s* shell = back_shell_of(other);
    if (reversed) EUL_reverse_shell(shell);
    // The body must already have a shell; its first one also supplies the region that the new
    // shell joins.
    SHELL_s* last = body->shell;
    while (last->next != nullptr) last = last->next;
    last->next = shell;
    shell->region = body->shell->region;
    shell->body = body;
    return shell;
}

TEST_F(BodyChecks, ShellSigns)
{
    // Receives the outer shell. Answers met here and in the next test: 1 for shells that make a
    // body, 3 for a wrong count or nesting, 0 when the sign of a shell cannot be found.
    SHELL_s* shell = nullptr;
    EXPECT_EQ(checked([&] { return QTP_check_shells(&shell, body, true); }), 1);
    EXPECT_EQ(shell, back) << "the cube's one shell is its outer shell";

    // The voids fill 0.1 to 0.3 and 0.6 to 0.8 on each axis: both inside the unit cube and clear
    // of each other.
    SHELL_s* first_void = add_shell(body, {0.1, 0.1, 0.1}, 0.2, true);
    add_shell(body, {0.6, 0.6, 0.6}, 0.2, true);
    EXPECT_EQ(checked([&] { return QTP_check_shells(&shell, body, true); }), 1) << all_formats();
    REQUIRE_RAN_THROUGH();
    EXPECT_EQ(shell, back) << "two voids inside the outer shell";

    // The second void replaced by one outside the outer shell.
    first_void->next = nullptr;
    // The new void runs from 1.6 to 1.8 in x, beyond the outer shell, which ends at 1.
    add_shell(body, {1.6, 0.6, 0.6}, 0.2, true);
    EXPECT_EQ(checked([&] { return QTP_check_shells(&shell, body, true); }), 3) << all_formats();
    EXPECT_TRUE(reported("Void $=node is outside Outer $=node"));
}

TEST_F(BodyChecks, ShellCountsThatMakeNoBody)
{
    SHELL_s* shell = nullptr;
    // Without shells there are neither positive nor negative ones, and a solid needs an outer
    // shell.
    body->shell = nullptr;
    EXPECT_EQ(checked([&] { return QTP_check_shells(&shell, body, true); }), 3);
    EXPECT_TRUE(reported("Body has $d positive and $d negative shells"));

    body->shell = back;
    // Both sides of the cube's faces now count as shells of one sheet body, which may have only
    // one. Taking `front` off again makes the same body pass.
    back->next = front;
    body->body_type = EUL_sheet_body;
    EXPECT_EQ(checked([&] { return QTP_check_shells(&shell, body, true); }), 3);
    EXPECT_TRUE(reported("Sheet or wire body $=node has $d shells"));
    back->next = nullptr;
    EXPECT_EQ(checked([&] { return QTP_check_shells(&shell, body, true); }), 1);
    EXPECT_EQ(shell, back);

    // An acorn vertex leaves a solid's shell unsigned: a failure, reported
    // whether or not reports were asked for.
    body->body_type = EUL_solid_body;
    back->vertex = body->vertex;
    EXPECT_EQ(checked([&] { return QTP_check_shells(&shell, body, false); }), 0);
    EXPECT_EQ(shell, back);
    EXPECT_TRUE(reported("QTP_shell_sign failed"));
}

// ---------------------------------------------------------------------------
// Regions
// ---------------------------------------------------------------------------

TEST_F(BodyChecks, TheExteriorRegionOfACubeInEitherOrder)
{
    // The built cube has its void region first and its solid region second; the rest of the test
    // depends on that order.
    REGION_s* void_region = body->region;
    REGION_s* solid_region = void_region->next;
    REGION_s* exterior = nullptr;
    EXPECT_EQ(checked([&] { return QTP_check_regions(faults, &at, &exterior, body, true); }), 1) << all_formats();
    EXPECT_EQ(exterior, void_region);

    // Turns the chain round to solid, then void. The end must be set to null, or the two regions
    // would point at each other and the walk would not end.
    body->region = solid_region;
    solid_region->next = void_region;
    void_region->next = nullptr;
    EXPECT_EQ(checked([&] { return QTP_check_regions(faults, &at, &exterior, body, true); }), 1);
    EXPECT_EQ(exterior, void_region) << "the region of class 5 is the exterior";
    EXPECT_TRUE(listed().empty());
}

TEST_F(BodyChecks, AnExteriorWhoseShellHasNoFrontFacesMakesTheBodyNegative)
{
    // Reversed, the solid region's shell is the negative one and has only
    // back faces: the positive region becomes the exterior.
    EUL_reverse_body(body);
    REGION_s* exterior = nullptr;
    // Answers of the region check met in these tests: 1 consistent, 2 negative body, 3 shells of a
    // region that do not nest, 4 inconsistent regions.
    EXPECT_EQ(checked([&] { return QTP_check_regions(faults, &at, &exterior, body, true); }), 2) << all_formats();
    EXPECT_EQ(exterior, body->region);
}

TEST_F(BodyChecks, InconsistentRegions)
{
    REGION_s* exterior = nullptr;
    // Two regions without shells (class 7 each).
    auto* empty_body = make<BODY_s>(BODY_nt);
    empty_body->body_type = EUL_solid_body;
    auto* first = make<REGION_s>(REGION_nt);
    auto* second = make<REGION_s>(REGION_nt);
    empty_body->region = first;
    first->next = second;
    first->body = second->body = empty_body;
    EXPECT_EQ(checked([&] { return QTP_check_regions(faults, &at, &exterior, empty_body, true); }), 4);
    EXPECT_EQ(listed(), std::vector<node*>{as_node(empty_body)});
    EXPECT_TRUE(reported("$=node has inconsistent regions."));

    // The cube's solid region alone (class 6): no region becomes the
    // exterior one.
    body->region = body->region->next;
    body->region->next = nullptr;
    EXPECT_EQ(checked([&] { return QTP_check_regions(faults, &at, &exterior, body, true); }), 4);
    EXPECT_EQ(listed(), std::vector<node*>{as_node(body)});
    EXPECT_EQ(body_check(body, false), 10);
    // The region check by itself lists the body once, as seen just above; run through the whole
    // body check, the body is listed a second time.
    EXPECT_EQ(listed(), (std::vector<node*>{as_node(body), as_node(body)}));
}

TEST_F(BodyChecks, ARegionOfOnePositiveAndOneNegativeShellIsTriedAsClassOneQuietlyThenAsClassThree)
{
    REGION_s* solid_region = body->region->next;
    REGION_s* exterior = nullptr;
    // A small cube inside the reversed cube: the positive shell lies in the
    // hole of the negative one (class 3).
    EUL_reverse_shell(back);
    // The small cube fills 0.4 to 0.6 on each axis, in the middle of the reversed one. It joins
    // the region of the body's first shell, which is the solid region.
    add_shell(body, {0.4, 0.4, 0.4}, 0.2, false);
    // The body is cut down to the one region under test, so the answer comes from its two shells
    // alone.
    body->region = solid_region;
    solid_region->next = nullptr;
    EXPECT_EQ(checked([&] { return QTP_check_regions(faults, &at, &exterior, body, true); }), 2) << all_formats();
    REQUIRE_RAN_THROUGH();
    EXPECT_FALSE(reported("$=node is unexpectedly $s $=node")) << "the class-1 attempt reports nothing";

    // Moved out of the negative cube, it nests in neither reading.
    back->next = nullptr;
    add_shell(body, {3, 0.4, 0.4}, 0.2, false);
    EXPECT_EQ(checked([&] { return QTP_check_regions(faults, &at, &exterior, body, true); }), 3) << all_formats();
    int unexpected = 0;
    // Adds 1 for each report with this format, so the sum tells one attempt reporting from two.
    for (const captured_report& r : capture.all()) unexpected += r.format == "$=node is unexpectedly $s $=node";
    EXPECT_EQ(unexpected, 1) << "only the class-3 attempt reports";
}

// ---------------------------------------------------------------------------
// Shell contacts
// ---------------------------------------------------------------------------

TEST_F(BodyChecks, AFaceConnectedShellOfAGeneralBodyIsSound)
{
    body->body_type = EUL_general_body;
    // The shells on the two sides of the same faces are checked separately. With no wire edge or
    // hung face there is a single component and nothing to place inside it. Answers met in these
    // tests: 1 sound, 2 something outside the component, 0 failure.
    EXPECT_EQ(checked([&] { return QTP_check_shell(faults, back, true); }), 1);
    EXPECT_EQ(checked([&] { return QTP_check_shell(faults, front, true); }), 1);
    EXPECT_EQ(body_check(body), 1) << all_formats();
    EXPECT_TRUE(listed().empty());
}

TEST_F(BodyChecks, AWireEdgeHangingFromTheComponentMustLieInsideIt)
{
    body->body_type = EUL_general_body;
    VERTEX_s* corner = cube_vertex({0, 0, 0});
    // Hangs a straight wire edge from the corner at the origin to `to`. The edge replaces any wire
    // edge the shell had, while its halfedge at the corner is pushed onto the chain already there.
    const auto hang = [&](vector to) {
        VERTEX_s* end = vertex(to);
        end->owner = as_node(back);
        auto* e = make<EDGE_s>(EDGE_nt);
        auto* plus = make<HALFEDGE_s>(HALFEDGE_nt);
        auto* minus = make<HALFEDGE_s>(HALFEDGE_nt);
        plus->sense = '+';
        minus->sense = '-';
        plus->other = minus;
        minus->other = plus;
        plus->edge = minus->edge = e;
        plus->vertex = end;
        minus->vertex = corner;
        end->halfedge = plus;
        minus->next_at_vx = corner->halfedge;
        corner->halfedge = minus;
        e->halfedge = plus;
        e->owner = as_node(back);
        e->curve = line(corner->point->pvec, to);
        back->edge = e;
        return e;
    };
    // The centre of the cube: apart from its start at the corner, the whole wire lies in the
    // material.
    hang({0.5, 0.5, 0.5});
    const int inside = checked([&] { return QTP_check_shell(faults, back, true); });
    REQUIRE_RAN_THROUGH();
    EXPECT_EQ(inside, 1);
    EXPECT_TRUE(listed().empty());

    // Unhooks the first wire from the corner. Its halfedge is at the head of the chain because it
    // was pushed last, so this has to come before the second wire is hung.
    corner->halfedge = corner->halfedge->next_at_vx;
    // Leads away from the corner along the outer diagonal, so all of it but the start is outside
    // the cube.
    EDGE_s* outside = hang({-0.5, -0.5, -0.5});
    EXPECT_EQ(checked([&] { return QTP_check_shell(faults, back, true); }), 2);
    EXPECT_EQ(listed(), (std::vector<node*>{as_node(outside), as_node(back)}));
    EXPECT_TRUE(reported("$=node not inside $=node"));
}

TEST_F(BodyChecks, AFaceHungByAVertexLoopIsJudgedByItsInteriorPoint)
{
    // A second face of the solid shell, on the plane x = 0.5 inside the
    // cube, touching the component only through a vertex loop at the
    // corner (0, 0, 0).
    body->body_type = EUL_general_body;
    VERTEX_s* corner = cube_vertex({0, 0, 0});
    auto* hung = make<FACE_s>(FACE_nt);
    auto* loop = make<LOOP_s>(LOOP_nt);
    auto* fin = make<HALFEDGE_s>(HALFEDGE_nt);
    // The corner lies 0.5 off this plane. The loop ties the face to the component by topology
    // alone, so the corner's position cannot stand for the face.
    hung->surface = as_node(GDS_create_plane({0.5, 0, 0}, {1, 0, 0}, DS_temporary, null_vector));
    hung->sense = '+';
    hung->shell = hung->front_shell = back;
    hung->loop = loop;
    loop->face = hung;
    loop->halfedge = fin;
    fin->loop = loop;
    // A vertex loop is a ring of one halfedge linked to itself. It has a vertex but no edge, hence
    // the sense '?' below.
    fin->forward = fin->backward = fin;
    fin->vertex = corner;
    fin->sense = '?';
    fin->next_at_vx = corner->halfedge;
    corner->halfedge = fin;
    last_of(back->face)->next = hung;
    const int inside = checked([&] { return QTP_check_shell(faults, back, true); });
    REQUIRE_RAN_THROUGH();
    // The face has no bounding loop, so where its interior point falls is
    // the classifier's to say; an outside verdict lists the face and the
    // shell.
    if (inside == 2) {
        EXPECT_EQ(listed(), (std::vector<node*>{as_node(hung), as_node(back)}));
    } else {
        EXPECT_EQ(inside, 1);
        EXPECT_TRUE(listed().empty());
    }
}

TEST_F(BodyChecks, AComponentBoundedByALoopOfMoreThan65536SidesIsWalkedWhole)
{
    body->body_type = EUL_general_body;
    auto* shell = make<SHELL_s>(SHELL_nt);
    // On the circle of radius 50 each side is about 0.0045 long (100 pi / 70000), so neighbouring
    // corners are still distinct points.
    const polygon plate = polygon_face(shell, 70000);
    EXPECT_EQ(checked([&] { return QTP_check_shell(faults, shell, true); }), 1) << all_formats();
    REQUIRE_RAN_THROUGH();
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(marks_left(plate), 0);
}

TEST_F(BodyChecks, AChainOfHalfedgesThatNeverClosesIsReportedAndLeavesNoMark)
{
    body->body_type = EUL_general_body;
    // Each case breaks one chain of a triangle and answers the entity
    // whose chain it is.
    const struct {
        const char* what;
        // Damages the triangle it is given and answers the node expected in the fault list.
        node* (*breaking)(const polygon&);
    } cases[] = {
        {"a loop whose halfedges run back short of its first",
         [](const polygon& p) {
             // The loop now runs 0, 1, 2, 1, 2 and so on. A walk that waits to meet halfedge 0
             // again would never end.
             p.halfedges[2]->forward = p.halfedges[1];
             return as_node(p.face->loop);
         }},
        {"a vertex whose chain of halfedges runs round for ever",
         [](const polygon& p) {
             VERTEX_s* v = p.vertices[1];
             // The chain of a polygon vertex has two halfedges; linking the second back to the
             // first replaces the null end by a ring.
             v->halfedge->next_at_vx->next_at_vx = v->halfedge;
             return as_node(v);
         }},
        {"an edge whose ring runs round without its halfedge in the face",
         [](const polygon& p) {
             // The face's halfedge turned against its edge, so that the
             // face across is sought round the ring behind it.
             HALFEDGE_s* h = p.halfedges[0];
             h->sense = '-';
             h->other->sense = '+';
             h->edge->halfedge = h->other;
             // The ring started at the edge now goes from `h->other` to `stray` and back, and
             // never meets `h`, although `h` still names the edge as its own.
             auto* stray = make<HALFEDGE_s>(HALFEDGE_nt);
             stray->edge = h->edge;
             stray->sense = '-';
             stray->other = h->other;
             h->other->other = stray;
             return as_node(h->edge);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto* shell = make<SHELL_s>(SHELL_nt);
        // A new shell and triangle for each case, so the damage of one does not reach the next.
        const polygon triangle = polygon_face(shell, 3);
        node* broken = c.breaking(triangle);
        // The broken chain ends in the answer 0 with a report and a listed entity. It is not a
        // failure that unwinds, which the next line confirms.
        EXPECT_EQ(checked([&] { return QTP_check_shell(faults, shell, true); }), 0) << all_formats();
        REQUIRE_RAN_THROUGH();
        EXPECT_TRUE(reported("$=node has a chain of halfedges that does not close")) << all_formats();
        EXPECT_EQ(listed(), std::vector<node*>{broken});
        EXPECT_EQ(marks_left(triangle), 0);
    }
}

// ---------------------------------------------------------------------------
// The size box
// ---------------------------------------------------------------------------

// Caches a tight box on the face, as the box code would.
void set_face_box(FACE_s* face, box b)
{
    // With tightness 'T' the size check takes this box as it stands, so a test can give a unit
    // face any extent without changing its geometry.
    face->face_box = b;
    face->face_box_tightness = 'T';
}

TEST_F(BodyChecks, SizeBoxBounds)
{
    LIST_s* outside = nullptr;
    EXPECT_TRUE(QTP_check_size_box(&outside, as_node(body), 0));
    // The list is made only when there is something to put in it.
    EXPECT_EQ(outside, nullptr);

    FACE_s* face = back->face;
    // The bounds are 500, 500 + 5e-10 and about 500 + 5e-13. The last is still several steps of a
    // double above 500 (each about 5.7e-14), so it passes by a tolerance and not by rounding.
    struct row {
        const char* name;
        double high;
        bool inside;
    } rows[] = {
        {"a bound exactly at half the modelling size", 500, true},
        {"a bound a relative 1e-12 beyond it", 500 * (1 + 1e-12), false},
        {"a bound a relative 1e-15 beyond it", 500 * (1 + 1e-15), true},
    };
    for (const row& r : rows) {
        set_face_box(face, {{0, 1}, {0, 1}, {0, r.high}});
        LIST_s* list = nullptr;
        EXPECT_EQ(QTP_check_size_box(&list, as_node(face), 0), r.inside) << r.name;
        // The other five faces lie within the unit cube, so the body's answer follows from this
        // one face. It also shows that the list may be left out.
        EXPECT_EQ(QTP_check_size_box(nullptr, as_node(body), 0), r.inside) << r.name;
        // The same bound on the low side of x, since the size box reaches equally far in both
        // directions.
        set_face_box(face, {{-r.high, 1}, {0, 1}, {0, 1}});
        EXPECT_EQ(QTP_check_size_box(nullptr, as_node(face), 0), r.inside) << r.name << ", low";
    }
}

TEST_F(BodyChecks, TheSizeBoxLimitAndTheFacesThatCannotBeMeasured)
{
    FACE_s* first = back->face;
    FACE_s* second = first->next;
    set_face_box(first, {{0, 1}, {0, 1}, {0, 600}});
    set_face_box(second, {{0, 1}, {0, 1}, {-600, 1}});
    LIST_s* outside = nullptr;
    // The last argument is the number of entities after which the walk stops; 0 sets no limit.
    EXPECT_FALSE(QTP_check_size_box(&outside, as_node(body), 1));
    EXPECT_EQ(entries(outside), std::vector<node*>{as_node(first)}) << "the walk stops at the first";
    outside = nullptr;
    EXPECT_FALSE(QTP_check_size_box(&outside, as_node(body), 0));
    EXPECT_EQ(entries(outside), (std::vector<node*>{as_node(first), as_node(second)}));

    // A face whose box cannot be made was never measured: it fails.
    FACE_s* third = second->next;
    third->surface = nullptr;
    // The cached box has to go together with the surface. With the box and its tightness both
    // unset, the check must make a new one, which fails without a surface.
    third->face_box = {{NULL_DOUBLE, NULL_DOUBLE}, {NULL_DOUBLE, NULL_DOUBLE}, {NULL_DOUBLE, NULL_DOUBLE}};
    third->face_box_tightness = '?';
    outside = nullptr;
    EXPECT_FALSE(QTP_check_size_box(&outside, as_node(third), 0));
    EXPECT_EQ(entries(outside), std::vector<node*>{as_node(third)});

    // So does an edge without curve; a sound edge passes.
    EDGE_s* edge = body->edge;
    EXPECT_TRUE(QTP_check_size_box(nullptr, as_node(edge), 0));
    EDGE_s* bare = edge->next;
    bare->curve = nullptr;
    bare->edge_box_tightness = '?';
    outside = nullptr;
    EXPECT_FALSE(QTP_check_size_box(&outside, as_node(bare), 0));
    EXPECT_EQ(entries(outside), std::vector<node*>{as_node(bare)});
    // The shell passes although its first two faces reach 600 and its third cannot be measured:
    // the check does not go down into the faces of a shell.
    EXPECT_TRUE(QTP_check_size_box(nullptr, as_node(back), 0)) << "another entity passes";
}

TEST_F(BodyChecks, WorkerThreadsShareTheFacesOut)
{
    PTH_set_worker_count(2);
    PTH_apply_worker_config();
    // Asked after the configuration is applied, since the machine may grant no workers even though
    // two were requested.
    const bool workers = PTH_multiprocessing_available;
    std::vector<FACE_s*> all;
    for (FACE_s* f = back->face; f != nullptr; f = f->next) all.push_back(f);
    set_face_box(all[1], {{0, 1}, {0, 1}, {0, 600}});
    set_face_box(all[4], {{0, 1}, {0, 1}, {0, 600}});
    LIST_s* outside = nullptr;
    const bool inside = QTP_check_size_box(&outside, as_node(body), 0);
    // The worker count is put back before the skip and the assertions, because leaving the test
    // early would pass the workers on to later tests.
    PTH_set_worker_count(0);
    PTH_apply_worker_config();
    if (!workers) GTEST_SKIP() << "the machine runs no workers";
    EXPECT_FALSE(inside);
    std::vector<node*> got = entries(outside);
    // With several threads the order in which the faces are listed is not fixed, so both sides are
    // sorted before they are compared.
    std::sort(got.begin(), got.end());
    std::vector<node*> expected = {as_node(all[1]), as_node(all[4])};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
    EXPECT_EQ(PTH_lock_owner(33), PTH_lock_free_owner) << "the face-box lock is free again";
}

// ---------------------------------------------------------------------------
// Geometry of entities
// ---------------------------------------------------------------------------

TEST_F(BodyChecks, TheCubesGeometryIsSound)
{
    LIST_s *entities = nullptr, *codes = nullptr, *points = nullptr;
    // Starts at the opposite of the expected answer, so a check that is unwound before it answers
    // also fails the test. The tests that expect a fault start from true.
    bool sound = false;
    checked([&] {
        sound = QTP_check_entity_geometry(&entities, &codes, &points, as_node(body), 0, true);
        // The result is carried out in `sound`; the 0 only satisfies the signature that `checked`
        // needs, which is run here for its trap and its mark test.
        return 0;
    });
    REQUIRE_RAN_THROUGH();
    EXPECT_TRUE(sound);
    EXPECT_EQ(entities, nullptr);
}

TEST_F(BodyChecks, ADegenerateBCurveOfAnEdgeIsListedWithCodeTwoAndItsPosition)
{
    // Four control points of a cubic with one span. The first two coincide, so the derivative at
    // the start, three times their difference, is zero there, while the curve still runs from (0,
    // 0, 0) to (1, 0, 0).
    const double vertices[] = {0, 0, 0, 0, 0, 0, 0.5, 0, 0, 1, 0, 0};
    const double knots[] = {0, 1};
    const int mults[] = {4, 4};
    node* degenerate = as_node(GDS_create_b_curve(3, 3, 4, vertices, 2, knots, mults, false, false, false,
                                                  DS_temporary));
    EDGE_s* e = cube_edge({0, 0, 0}, {1, 0, 0});
    e->curve = degenerate;
    LIST_s *entities = nullptr, *codes = nullptr, *points = nullptr;
    bool sound = true;
    checked([&] {
        entities = codes = points = nullptr;
        sound = QTP_check_entity_geometry(&entities, &codes, &points, as_node(e), 0, true);
        return 0;
    });
    REQUIRE_RAN_THROUGH();
    EXPECT_FALSE(sound);
    ASSERT_EQ(LIS_length(entities), 1);
    // The faulty curve is listed, not the edge that was passed in.
    EXPECT_EQ(LIS_pointer_at(entities, 1), degenerate);
    int code = 0;
    LIS_get_entries(&code, codes, 1, 1);
    EXPECT_EQ(code, 2);
    // The points list runs parallel to the entities and codes. Each entry is itself a list of
    // three reals, or null when no position is known.
    auto* point = reinterpret_cast<LIST_s*>(LIS_pointer_at(points, 1));
    ASSERT_NE(point, nullptr) << "the position is known";
    double xyz[3] = {};
    EXPECT_EQ(LIS_get_reals(xyz, point, 1, 3), 3);
    EXPECT_LT(length(vector{xyz[0], xyz[1], xyz[2]}), 1e-6);

    // A tolerant edge is checked through its halfedges' curves: sound ones
    // pass although the edge's own curve is degenerate.
    e->tolerance = 1e-6;
    for (HALFEDGE_s* h : {e->halfedge, e->halfedge->other}) h->curve = line({0, 0, 0}, {1, 0, 0});
    checked([&] {
        entities = codes = points = nullptr;
        sound = QTP_check_entity_geometry(&entities, &codes, &points, as_node(e), 0, true);
        return 0;
    });
    EXPECT_TRUE(sound);
    // One faulty halfedge curve is enough to fail the edge; the sound one opposite adds no entry.
    e->halfedge->other->curve = degenerate;
    checked([&] {
        entities = codes = points = nullptr;
        sound = QTP_check_entity_geometry(&entities, &codes, &points, as_node(e), 0, true);
        return 0;
    });
    EXPECT_FALSE(sound);
    EXPECT_EQ(LIS_length(entities), 1);
}

TEST_F(BodyChecks, TheGeometryWalkStopsAtItsLimit)
{
    const double vertices[] = {0, 0, 0, 0, 0, 0, 0.5, 0, 0, 1, 0, 0};
    const double knots[] = {0, 1};
    const int mults[] = {4, 4};
    FACE_s* face = back->face;
    // Gives each of the four edges of the face its own degenerate curve. The end is tested after
    // the step, so the first edge is done once and the ring still ends.
    for (HALFEDGE_s* h = face->loop->halfedge;;) {
        h->edge->curve =
            as_node(GDS_create_b_curve(3, 3, 4, vertices, 2, knots, mults, false, false, false, DS_temporary));
        h = h->forward;
        if (h == face->loop->halfedge) break;
    }
    for (int limit : {0, 1, 2}) {
        LIST_s *entities = nullptr, *codes = nullptr, *points = nullptr;
        bool sound = true;
        checked([&] {
            entities = codes = points = nullptr;
            sound = QTP_check_entity_geometry(&entities, &codes, &points, as_node(face), limit, false);
            return 0;
        });
        REQUIRE_RAN_THROUGH();
        EXPECT_FALSE(sound);
        // Four faults are there to be found: limits 1 and 2 cut the list to that length, and 0
        // lets all four through.
        EXPECT_EQ(LIS_length(entities), limit == 0 ? 4 : limit) << "limit " << limit;
        EXPECT_EQ(LIS_length(codes), LIS_length(points)) << "the lists are kept in step";
    }
    EXPECT_FALSE(QTP_check_entity_geometry(nullptr, nullptr, nullptr, as_node(face), 0, false))
        << "without lists only the count is kept";
}

}  // namespace
