// The body check on received cubes and hand-built bodies: which step
// answers, the entities listed in the walk orders, the fault point, and no
// traversal mark or polyline registration left behind.
#include "kernel/check/qtp.h"

#include "kernel/base/null_values.h"
#include "kernel/data/ds_traverse.h"
#include "kernel/data/lis.h"
#include "kernel/model/eul.h"
#include "tests/kernel/check/face_pair_fixture.h"
#include "tests/kernel/geometry/ray_cube_fixture.h"

#include <string>
#include <vector>

namespace {

// A received cube grown a hundredfold (edge 1 m), as the ray cube is.
cube_nodes grown_cube(vector offset)
{
    cube_nodes cube = build_cube(false, (1.0 / 100) * offset);
    constexpr double scale = 100;
    for (node* v : cube.vertices) {
        POINT_s* p = reinterpret_cast<VERTEX_s*>(v)->point;
        p->pvec = scale * p->pvec;
    }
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
SHELL_s* back_shell_of(const cube_nodes& cube) { return reinterpret_cast<FACE_s*>(cube.faces[0])->shell; }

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
    BODY_s* from = body_of(other);
    last_of(body->edge)->next = from->edge;
    last_of(body->vertex)->next = from->vertex;
    from->edge = nullptr;
    from->vertex = nullptr;
}

std::vector<node*> entries(LIST_s* list)
{
    std::vector<node*> out;
    for (int i = 1; i <= LIS_length(list); ++i) out.push_back(LIS_pointer_at(list, i));
    return out;
}

class BodyChecks : public RayCube, protected trapped_check {
protected:
    LIST_s* faults = nullptr;
    vector at = null_vector;

    void SetUp() override
    {
        RayCube::SetUp();
        if (HasFatalFailure()) return;
        previous_diagnostics = ERR_diagnostics_switch(1);
    }
    void TearDown() override
    {
        ERR_diagnostics_switch(previous_diagnostics);
        RayCube::TearDown();
    }

    // Runs a check under the trap with a fresh fault list and point; skips
    // the test when it reached a service not built yet. No traversal mark
    // may stay claimed.
    int checked(const std::function<int()>& check)
    {
        std::string unbuilt;
        const int answer = run(
            [&] {
                faults = LIS_create(4, 0);
                at = null_vector;
                return check();
            },
            &unbuilt);
        EXPECT_EQ(DS_traverse_depth(), -1) << "a traversal mark is left claimed";
        if (!unbuilt.empty()) skipped = unbuilt;
        return answer;
    }

    int body_check(BODY_s* b, bool report = true)
    {
        return checked([&] { return QTP__check_body(faults, &at, b, report); });
    }

    std::vector<node*> listed() const { return faults != nullptr ? entries(faults) : std::vector<node*>{}; }

    std::string skipped;
    int previous_diagnostics = 0;
};

#define SKIP_IF_UNBUILT()                                                      \
    do {                                                                       \
        if (!skipped.empty()) GTEST_SKIP() << "needs " << skipped;             \
    } while (0)

// ---------------------------------------------------------------------------
// The driver
// ---------------------------------------------------------------------------

TEST_F(BodyChecks, TheReceivedCubeIsSoundWithNothingListedAndNoFaultPoint)
{
    EXPECT_EQ(body_check(body), 1) << all_formats();
    SKIP_IF_UNBUILT();
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(at.x, NULL_DOUBLE);
}


TEST_F(BodyChecks, MissingGeometryListsTheFirstFaceWithoutSurfaceAndThenTheFirstEdgeWithoutCurve)
{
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
    e->tolerance = 1e-6;
    e->halfedge->curve = nullptr;
    e->halfedge->other->curve = nullptr;
    EXPECT_EQ(body_check(body), 3);
    EXPECT_EQ(listed(), (std::vector<node*>{as_node(e->halfedge), as_node(e->halfedge->other)}));
}

TEST_F(BodyChecks, AVertexWithoutPointIsMissingGeometry)
{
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
    v->point->pvec = {1 + 1e-7, 1 + 1e-7, 1 + 1e-7};
    EXPECT_EQ(body_check(body, false), 12);
    SKIP_IF_UNBUILT();
    ASSERT_EQ(listed().size(), 1u);
    auto* e = reinterpret_cast<EDGE_s*>(listed()[0]);
    EXPECT_TRUE(e->halfedge->vertex == v || e->halfedge->other->vertex == v) << "an edge at the moved vertex";
}

TEST_F(BodyChecks, TheReversedCubeIsNegative)
{
    EUL_reverse_body(body);
    EXPECT_EQ(body_check(body), 7) << all_formats();
    SKIP_IF_UNBUILT();
    EXPECT_EQ(listed(), std::vector<node*>{as_node(body)});
    EXPECT_TRUE(reported("$=node is negative"));
}

// The second cube's solid shell joins the first cube's solid region.
void two_cubes_in_one_region(BODY_s* body, const cube_nodes& other)
{
    SHELL_s* first = body->region->next->shell;
    SHELL_s* second = back_shell_of(other);
    first->next = second;
    second->region = first->region;
    second->body = body;
    adopt_edges_and_vertices(body, other);
}

TEST_F(BodyChecks, TwoCrossingCubesInOneRegionClash)
{
    const cube_nodes other = grown_cube({0.5, 0.5, 0.5});
    two_cubes_in_one_region(body, other);
    EXPECT_EQ(body_check(body, false), 5) << all_formats();
    SKIP_IF_UNBUILT();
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
    last_of(body->region)->next = second->region;
    for (REGION_s* r = second->region; r != nullptr; r = r->next) r->body = body;
    back_shell_of(other)->body = body;
    adopt_edges_and_vertices(body, other);
    body->body_type = EUL_general_body;
    EXPECT_EQ(body_check(body, false), 10) << all_formats();
    SKIP_IF_UNBUILT();
    EXPECT_EQ(listed(), (std::vector<node*>{as_node(body), as_node(body)})) << "the body stands twice";
}

}  // namespace
