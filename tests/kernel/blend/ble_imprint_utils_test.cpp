// The imprint utilities on the hand-built cube: the merged vertex sphere,
// removing the edge of a halfedge by the shape round it, replacing a face's
// surface, and imprinting one blend interval (no halfedges, a split of a
// loop or a face, halfedges of different faces).
#include "kernel/blend/ble.h"

#include "kernel/model/eul.h"
#include "kernel/model/mod.h"
#include "tests/kernel/blend/blend_fixture.h"
#include "tests/kernel/intersect/imp_fixture.h"

#include <string>

namespace {

// Adds small builders to the cube fixture so that a test can grow loose topology on the bottom
// face, give it positions and describe an interval to imprint. The tests share one pattern: they
// take count() first, run one utility, then compare the new counts and the status returned.
// Several also finish with expect_sound(), because matching counts alone would not show a broken
// ring of halfedges.
class ImprintUtilities : public ImpCube {
protected:

    // Vertices made by the Euler operators in these tests get their position here. A failed ASSERT
    // leaves only this helper, not the calling test, so the test runs on with a vertex that may
    // have no point.
    static void give_point(VERTEX_s* v, vector p)
    {
        ASSERT_EQ(MOD_attach_geometry(N(v), N(EUL_create_point(p, DS_permanent)), 1), 1);
    }

    static double distance(vector a, vector b)
    {
        const vector d = a - b;
        return std::sqrt(dot(d, d));
    }


    // An interval of the bottom face from a to b on a new permanent line.
    static BLE_interval* interval_between(vector a, vector b, int type = BLE_in_face)
    {
        BLE_interval* i = BLE_create_interval();
        const vector d = b - a;
        // The line direction is divided by l to make it a unit vector, so the parameter along the
        // line is a distance: 0 at a and l at b. From (0.004, 0.004, 0) to (0.006, 0.004, 0) that
        // gives an end parameter of 0.002. The two points must differ, or the division is by zero.
        const double l = std::sqrt(dot(d, d));
        node* line = N(GDS_create_line(a, (1.0 / l) * d, DS_permanent));
        i->type = type;
        i->start = cvec{line, a, 0.0};
        i->end = cvec{line, b, l};
        return i;
    }

    static constexpr double s = 0.01;
};

TEST_F(ImprintUtilities, MergedVertexSpheres)
{
    struct sphere_case {
        const char* name;
        vector p1;
        double t1;
        vector p2;
        double t2;
        vector centre;
        double radius;
    };
    // The last row can be worked out on the x axis: the spheres reach from -1e-5 to 1e-4 + 2e-5 =
    // 1.2e-4, a span of 1.3e-4, hence radius 6.5e-5 and centre 5.5e-5. In the second row the far
    // side of the small sphere is at 2e-5 + 1e-5 = 3e-5, well inside 1e-4, so the larger sphere is
    // returned unchanged.
    const sphere_case cases[] = {
        {"coincident points: the first point, the larger tolerance", {0, 0, 0}, 1e-5, {0, 0, 0}, 2e-5, {0, 0, 0}, 2e-5},
        {"the second sphere inside the first", {0, 0, 0}, 1e-4, {2e-5, 0, 0}, 1e-5, {0, 0, 0}, 1e-4},
        {"the first sphere inside the second", {2e-5, 0, 0}, 1e-5, {0, 0, 0}, 1e-4, {0, 0, 0}, 1e-4},
        {"overlapping spheres: the smallest cover", {0, 0, 0}, 1e-5, {1e-4, 0, 0}, 2e-5, {5.5e-5, 0, 0}, 6.5e-5},
    };
    for (const sphere_case& c : cases) {
        SCOPED_TRACE(c.name);
        vector centre{};
        double radius = 0;
        merged_vertex_sphere(&centre, &radius, loose_vertex(c.p1, c.t1), loose_vertex(c.p2, c.t2));
        EXPECT_LT(distance(centre, c.centre), 1e-15);
        EXPECT_NEAR(radius, c.radius, 1e-15);
    }
}

TEST_F(ImprintUtilities, RemovingALoneEdgeRemovesItsVertexLoopToo)
{
    // Counted before the vertex loop exists, so equal counts at the end mean that both new
    // vertices, the edge and the loop have gone, not just the edge.
    const counts before = count();
    LOOP_s* loop = EUL_make_vertex_loop(bottom);
    give_point(loop->halfedge->vertex, {0.004, 0.004, 0});
    VERTEX_s* tip = EUL_make_edge_vertex(loop->halfedge);
    give_point(tip, {0.006, 0.004, 0});
    EXPECT_EQ(BLE__remove_he_edge(tip->halfedge), 1);
    const counts after = count();
    EXPECT_EQ(after.loops, before.loops) << "no vertex loop is left";
    EXPECT_EQ(after.edges, before.edges);
    EXPECT_EQ(after.vertices, before.vertices);
    expect_sound();
}

TEST_F(ImprintUtilities, RemovingARingEdgeBetweenTwoOneHalfedgeLoopsRemovesTheFace)
{
    const counts before = count();
    HALFEDGE_s* ring = EUL_make_ring_face(bottom);
    ASSERT_EQ(count().faces, before.faces + 1);
    // The status is 2 here, against 1 in the tests where an edge goes but no face does.
    EXPECT_EQ(BLE__remove_he_edge(ring), 2);
    const counts after = count();
    EXPECT_EQ(after.faces, before.faces);
    EXPECT_EQ(after.edges, before.edges);
}

TEST_F(ImprintUtilities, RemovingAnEdgeOfASquareFaceMergesItsVerticesAtTheBallCentre)
{
    HALFEDGE_s* H = bottom->loop->halfedge;
    VERTEX_s* kept = H->other->vertex;
    // Worked out before the removal, which deletes one vertex and moves the other. For two
    // vertices of equal tolerance the smallest covering sphere is centred halfway between them, so
    // the midpoint is the expected position.
    const vector middle = 0.5 * (H->vertex->point->pvec + kept->point->pvec);
    const counts before = count();
    EXPECT_EQ(BLE__remove_he_edge(H), 1);
    const counts after = count();
    EXPECT_EQ(after.edges, before.edges - 1);
    EXPECT_EQ(after.vertices, before.vertices - 1);
    ASSERT_NE(kept->point, nullptr);
    EXPECT_LT(distance(kept->point->pvec, middle), 1e-15);
}

TEST_F(ImprintUtilities, ReplacingAFaceSurface)
{
    const counts before = count();
    // Passing the surface the face already has succeeds with status 1 and leaves the topology
    // alone.
    EXPECT_EQ(BLE__replace_face_surf(bottom, bottom->surface, false, false, false), 1);
    EXPECT_EQ(count().faces, before.faces);
    EXPECT_EQ(count().edges, before.edges);

    node* old_surface = bottom->surface;
    // A plane through the origin at 45 degrees to the z axis. It meets z = 0 only in the line x =
    // 0, so it cannot carry a face lying in z = 0: the point (0.004, 0.004, 0) is about 0.0028
    // away from it.
    node* tilted = N(GDS_create_plane({0, 0, 0}, MAT_normalise(vector{1, 0, 1}), DS_permanent, null_vector));
    EXPECT_EQ(BLE__replace_face_surf(bottom, tilted, false, false, true), 0);
    EXPECT_EQ(bottom->surface, old_surface) << "the face keeps its surface";
    const counts after = count();
    EXPECT_EQ(after.faces, before.faces);
    EXPECT_EQ(after.edges, before.edges);
    expect_sound();
}

TEST_F(ImprintUtilities, ACoincidentSurfaceReplacesTheFaceSurface)
{
    const counts before = count();
    const auto* own = reinterpret_cast<PLANE_s*>(bottom->surface);
    node* same_place = N(GDS_create_plane(own->pvec, own->normal, DS_permanent, own->x_axis));
    // The create call takes no sense, so it is copied by hand; otherwise the new plane could match
    // in position and still face the other way.
    reinterpret_cast<PLANE_s*>(same_place)->sense = own->sense;
    EXPECT_EQ(BLE__replace_face_surf(bottom, same_place, false, false, true), 1);
    // Compares node addresses, which proves that the face took the new node and did not just keep
    // its equal old one.
    EXPECT_EQ(bottom->surface, same_place);
    const counts after = count();
    EXPECT_EQ(after.faces, before.faces);
    EXPECT_EQ(after.edges, before.edges);
    expect_sound();
}

TEST_F(ImprintUtilities, AnIntervalWithoutHalfedgesBecomesALoneEdge)
{
    BLE_interval* b = interval_between({0.004, 0.004, 0}, {0.006, 0.004, 0}, BLE_pnt_face_ext);
    // A non-null marker that is never dereferenced. It makes the null check after the call
    // meaningful, since a region left untouched would still hold it.
    HALFEDGE_s* region = reinterpret_cast<HALFEDGE_s*>(this);
    // With both halfedges null there is nothing on the face to join to, so the edge is made on its
    // own inside the bottom face and reported through b->imprint, not through region.
    EXPECT_EQ(BLE__imp_interval(&region, bottom, b, nullptr, nullptr, nullptr, false), 1);
    EXPECT_EQ(region, nullptr);
    ASSERT_NE(b->imprint, nullptr);
    auto* made = reinterpret_cast<HALFEDGE_s*>(b->imprint);
    EXPECT_EQ(made->edge->curve, nullptr) << "a point-face extension interval gets no curve";
    EXPECT_EQ(made->loop->face, bottom);
}

TEST_F(ImprintUtilities, AnIntervalAcrossOneLoopSplitsTheFace)
{
    // Two opposite corners of the bottom face.
    HALFEDGE_s* S = bottom->loop->halfedge;
    // Two steps forward round a four-sided loop reach the opposite corner, so the interval is a
    // diagonal and divides the face in two.
    HALFEDGE_s* E = S->forward->forward;
    BLE_interval* b = interval_between(S->vertex->point->pvec, E->vertex->point->pvec);
    const counts before = count();
    HALFEDGE_s* region = nullptr;
    EXPECT_EQ(BLE__imp_interval(&region, bottom, b, nullptr, S, E, false), 1);
    EXPECT_EQ(count().faces, before.faces + 1);
    // When the face is split, the region handed back is the imprinted halfedge itself.
    EXPECT_EQ(region, reinterpret_cast<HALFEDGE_s*>(b->imprint));
    ASSERT_NE(region, nullptr);
    EXPECT_NE(region->edge->curve, nullptr);
    expect_sound();
}

TEST_F(ImprintUtilities, AnIntervalAcrossALoopOfWireEdgesSplitsOnlyTheLoop)
{
    LOOP_s* loop = EUL_make_vertex_loop(bottom);
    give_point(loop->halfedge->vertex, {0.004, 0.004, 0});
    VERTEX_s* a = EUL_make_edge_vertex(loop->halfedge);
    give_point(a, {0.006, 0.004, 0});
    VERTEX_s* b = EUL_make_edge_vertex(a->halfedge);
    give_point(b, {0.006, 0.006, 0});
    // Closes an open path of two wire edges: the corners are (0.004, 0.004), (0.006, 0.004) and
    // (0.006, 0.006), and the interval runs from the last back to the first.
    BLE_interval* i = interval_between({0.006, 0.006, 0}, {0.004, 0.004, 0}, BLE_pnt_face_ext);
    // Taken after the wire edges are built, so the differences below come from the imprint alone.
    const counts before = count();
    HALFEDGE_s* region = nullptr;
    HALFEDGE_s* S = b->halfedge;
    HALFEDGE_s* E = loop->halfedge->vertex->halfedge;
    // Both ends have to lie on one loop for this case; ends on different faces raise an error
    // instead, as the next test shows.
    ASSERT_EQ(S->loop, E->loop);
    EXPECT_EQ(BLE__imp_interval(&region, bottom, i, nullptr, S, E, false), 1);
    const counts after = count();
    EXPECT_EQ(after.faces, before.faces);
    EXPECT_EQ(after.loops, before.loops + 1);
}

TEST_F(ImprintUtilities, HalfedgesOfDifferentFacesAreAnImprintError)
{
    HALFEDGE_s* S = bottom->loop->halfedge;
    // Crossing to the other halfedge of the edge lands on the neighbouring face, so S and E share
    // an edge but belong to different faces.
    HALFEDGE_s* E = S->other->forward;
    ASSERT_NE(E->loop->face, bottom);
    BLE_interval* b = interval_between(S->vertex->point->pvec, E->vertex->point->pvec);
    HALFEDGE_s* region = nullptr;
    const std::pair<int, int> failure =
        raised_failure([&] { BLE__imp_interval(&region, bottom, b, nullptr, S, E, false); });
    // The pair holds the severity first and the failure code second.
    EXPECT_EQ(failure.first, ERR_severe);
    EXPECT_EQ(failure.second, BLE_imprint_failure_code);
}

}  // namespace

namespace {

TEST_F(ImprintUtilities, DetachingAnEdgeCurveKeepsTheCurve)
{
    EDGE_s* edge = bottom->loop->halfedge->edge;
    // Saved before detaching, because afterwards the edge no longer leads to the curve and its
    // survival could not be checked.
    node* curve = edge->curve;
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(MOD_detach_keep_geometry(N(edge), true), 1);
    EXPECT_EQ(edge->curve, nullptr);
    EXPECT_EQ(DS_node_type(curve), LINE_nt) << "the curve lives on";
    EXPECT_EQ(MOD_detach_keep_geometry(N(edge), true), 2) << "nothing attached";
    EXPECT_EQ(MOD_detach_keep_geometry(N(bottom->loop->halfedge), true), 2) << "a halfedge without a curve";
}

}  // namespace
