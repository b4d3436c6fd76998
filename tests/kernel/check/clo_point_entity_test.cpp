// The closest-point search on the unit cube [0, 1]^3: nearest and all
// solutions on the body, a face and an edge, with their owners,
// sub-topologies and inside/outside classification; the bounds that
// prune a search; the result list's order and duplicates; and a search
// at a session precision whose modelling size exceeds 10000.
#include "kernel/check/clo.h"

#include "kernel/base/null_values.h"
#include "kernel/check/dis.h"
#include "kernel/maths/res.h"
#include "tests/kernel/geometry/ray_cube_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Fixture for searches on the unit cube. A test sets the options, calls a search and then reads
// the fixture's result list, which the next search empties, so results must be checked before
// searching again.
class ClosestPoints : public RayCube {
protected:
    CLO_results results{};
    CLO_options options{};

    void SetUp() override
    {
        // The cube must exist before a test uses it. A fatal assertion in the base set-up leaves
        // just that function, so the failure has to be tested for here.
        RayCube::SetUp();
        if (HasFatalFailure()) return;
        results = CLO_results{RES_ten_size(), nullptr, 0};
        options = nearest();
    }

    // The first flag asks for all solutions, and the last two values are the upper and lower
    // bounds on distance. The sizes are read from the session at each call, so options made before
    // a change of precision must be made again.
    static CLO_options nearest() { return CLO_options{false, false, RES_linear(), RES_ten_size(), 0.0}; }
    static CLO_options all() { return CLO_options{true, false, RES_linear(), RES_ten_size(), 0.0}; }

    // Searches the one entity from P with `options`; the status.
    int search(node* entity, vector P)
    {
        // The null vector means that the search starts without an estimate of the solution.
        CLO_entity_set set{};
        EXPECT_EQ(CLO_set_up_single_entity(&set, entity, null_vector, nullptr, nullptr), 0);
        return search_set(&set, P);
    }

    // Each search runs on a copy of `options`: a search lowers its bound.
    int search_set(CLO_entity_set* set, vector P)
    {
        // Emptying the list first makes the counts and the best distance belong to this search
        // alone.
        CLO_reset_results(&results);
        CLO_solution query{};
        CLO_point_solution(&query, P);
        CLO_options run = options;
        return CLO_point_entity(&results, &run, &query, set);
    }

    std::vector<CLO_result*> list() const
    {
        // The pointers lead to the list's own records, but the vector is a snapshot: take it again
        // after adding results.
        std::vector<CLO_result*> out;
        for (CLO_result* r = results.head; r != nullptr; r = r->next) out.push_back(r);
        return out;
    }

    // Gives 0 when there is no sub-topology, so callers can compare types without a null test.
    static int sub_type(const CLO_solution& s) { return s.sub_topology != nullptr ? DS_node_type(s.sub_topology) : 0; }
};

TEST_F(ClosestPoints, TheNearestPointOfTheBodyNamesWhereItLies)
{
    // The queries are placed so that a face, an edge and a vertex each win. Off the edge, x and z
    // each exceed the cube by 0.5, giving sqrt(0.5); off the corner all three exceed it by 0.2,
    // giving sqrt(0.12). These are written to seven digits, hence the 1e-7 tolerance.
    struct {
        const char* name;
        vector P;
        vector expected;
        double distance;
        int sub_type;
        int inside;
    } cases[] = {
        {"above the top face", {0.5, 0.5, 2}, {0.5, 0.5, 1}, 1.0, FACE_nt, CLO_not_inside},
        {"just under the top face", {0.5, 0.5, 0.9}, {0.5, 0.5, 1}, 0.1, FACE_nt, CLO_inside},
        {"off an edge", {1.5, 0.5, 1.5}, {1, 0.5, 1}, 0.7071068, EDGE_nt, CLO_not_inside},
        {"off a corner", {1.2, 1.2, 1.2}, {1, 1, 1}, 0.3464102, VERTEX_nt, CLO_not_inside},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(search(cube.body, c.P), CLO_status_found);
        // Fatal, because the lines below read the head of the list.
        ASSERT_EQ(CLO_count_results(&results), 1);
        const CLO_result* r = results.head;
        EXPECT_NEAR(r->distance, c.distance, 1e-7);
        EXPECT_NEAR(results.best, c.distance, 1e-7);
        EXPECT_EQ(r->first.owner, nullptr) << "the query side comes first";
        EXPECT_EQ(r->second.owner, cube.body);
        EXPECT_EQ(sub_type(r->second), c.sub_type);
        EXPECT_LT(length(CLO__solution_pvec(&r->second) - c.expected), 1e-7);
        EXPECT_EQ(r->second.inside, c.inside);
    }
}

TEST_F(ClosestPoints, AllSolutionsFromTheCentreAreTheFaceEdgeAndVertexMiddles)
{
    options = all();
    EXPECT_EQ(search(cube.body, {0.5, 0.5, 0.5}), CLO_status_found);
    const std::vector<CLO_result*> found = list();
    // 6 faces + 12 edges + 8 vertices. Their distances from the centre are 0.5, sqrt(0.5) and
    // sqrt(0.75), so sorting by distance also groups them by kind.
    ASSERT_EQ(found.size(), 26u);
    int n_faces = 0, n_edges = 0, n_vertices = 0;
    double previous = 0.0;
    for (const CLO_result* r : found) {
        // The slack is needed because distances within 1e-11 count as a tie and the newer record
        // goes first, even if it is very slightly farther.
        EXPECT_GE(r->distance, previous - 1e-11) << "in distance order";
        previous = r->distance;
        EXPECT_EQ(r->second.inside, CLO_inside) << "the centre lies inside the solid";
        const int type = sub_type(r->second);
        if (type == FACE_nt) {
            ++n_faces;
            EXPECT_NEAR(r->distance, 0.5, 1e-7);
        } else if (type == EDGE_nt) {
            ++n_edges;
            EXPECT_NEAR(r->distance, 0.7071068, 1e-7);
        } else if (type == VERTEX_nt) {
            ++n_vertices;
            EXPECT_NEAR(r->distance, 0.8660254, 1e-7);
        } else {
            ADD_FAILURE() << "a solution on no sub-topology";
        }
    }
    EXPECT_EQ(n_faces, 6);
    EXPECT_EQ(n_edges, 12);
    EXPECT_EQ(n_vertices, 8);
}

TEST_F(ClosestPoints, AFacesCornerFoundTwiceIsKeptOnceOnItsVertex)
{
    options = all();
    // The nearest point of this face to (-1, -1, 1) is the corner (0, 0, 0), where two of its
    // edges end, so it can be reached through either edge.
    FACE_s* bottom = cube_face({0, 0, -1});
    EXPECT_EQ(search(as_node(bottom), {-1, -1, 1}), CLO_status_found);
    ASSERT_EQ(CLO_count_results(&results), 1) << "the other corners and the edges' ends are no minima";
    const CLO_result* r = results.head;
    EXPECT_EQ(r->second.owner, as_node(bottom));
    // The surviving record names the vertex, the most specific place, rather than one of the edges
    // meeting there.
    EXPECT_EQ(r->second.sub_topology, as_node(cube_vertex({0, 0, 0})));
    EXPECT_NEAR(r->distance, std::sqrt(3.0), 1e-9);
}

TEST_F(ClosestPoints, FaceSearchesKeepOnlyPointsOnTheFace)
{
    FACE_s* top = cube_face({0, 0, 1});
    // Nearest only: the plane's foot (2, 0.5, 1) lies off the face; the
    // nearest point of the face is on its edge.
    EXPECT_EQ(search(as_node(top), {2, 0.5, 1.5}), CLO_status_found);
    ASSERT_EQ(CLO_count_results(&results), 1);
    EXPECT_EQ(results.head->second.owner, as_node(top));
    // Clamping the foot (2, 0.5, 1) to the square gives (1, 0.5, 1), the middle of the edge at x =
    // 1.
    EXPECT_EQ(results.head->second.sub_topology, as_node(cube_edge({1, 0, 1}, {1, 1, 1})));
    EXPECT_LT(length(CLO__solution_pvec(&results.head->second) - vector{1, 0.5, 1}), 1e-7);

    // All solutions from above the middle: the edges' and corners' points
    // turn back into the face and are dropped.
    options = all();
    EXPECT_EQ(search(as_node(top), {0.5, 0.5, 2}), CLO_status_found);
    ASSERT_EQ(CLO_count_results(&results), 1);
    // The owner is already the face itself, so a point in its interior has no sub-topology. In a
    // search on the body the same point names the face.
    EXPECT_EQ(results.head->second.sub_topology, nullptr) << "inside the face";
    EXPECT_NEAR(results.head->distance, 1.0, 1e-9);
}

TEST_F(ClosestPoints, ASingleEdgeIsMeasuredByItsCurveAlone)
{
    // The edge runs along x at y = 0, z = 1. A query at x = 0.5 has its foot within the edge; one
    // at x = 2 has its foot past the end, so the answer is held at x = 1 and names the end vertex.
    EDGE_s* edge = cube_edge({0, 0, 1}, {1, 0, 1});
    struct {
        const char* name;
        vector P;
        vector expected;
        node* sub;
    } cases[] = {
        {"beside the middle", {0.5, -1, 1}, {0.5, 0, 1}, nullptr},
        {"beyond an end", {2, -1, 1}, {1, 0, 1}, as_node(cube_vertex({1, 0, 1}))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(search(as_node(edge), c.P), CLO_status_found);
        ASSERT_EQ(CLO_count_results(&results), 1);
        const CLO_result* r = results.head;
        EXPECT_EQ(r->second.owner, as_node(edge));
        EXPECT_EQ(r->second.kind, CLO_curve_kind);
        EXPECT_EQ(r->second.sub_topology, c.sub);
        EXPECT_LT(length(CLO__solution_pvec(&r->second) - c.expected), 1e-7);
    }
}

TEST_F(ClosestPoints, BoundsPruneTheSearch)
{
    // Must be alive before the calls below, since the last check looks for a report that one of
    // them makes.
    report_capture capture;
    const box unit{{0, 1}, {0, 1}, {0, 1}};
    // A status of 1 lets the search go on, 2 means too near and 3 too far. From (3, 0.5, 0.5) the
    // box is at least 2 away, beyond the bound 1. From the centre even the farthest corner is
    // 0.866 away, under the lower bound 10. From the origin something in the box is surely within
    // sqrt(3), so the upper bound can drop from 100 to that.
    struct {
        const char* name;
        CLO_options options;
        vector P;
        int status;       // after the box test, from 1
        double upper;     // the upper bound after it
    } boxes[] = {
        {"all solutions: untouched", {true, false, 0, 5.0, 0}, {3, 0.5, 0.5}, 1, 5.0},
        {"beyond the upper bound", {false, false, 0, 1.0, 0}, {3, 0.5, 0.5}, 3, 1.0},
        {"wholly nearer than the lower bound", {false, false, 0, 100.0, 10.0}, {0.5, 0.5, 0.5}, 2, 100.0},
        {"straddling: lowered to the far corner", {false, false, 0, 100.0, 0}, {0, 0, 0}, 1, std::sqrt(3.0)},
    };
    // Not const: the call lowers the upper bound in the row's own options, which is then checked.
    for (auto& c : boxes) {
        SCOPED_TRACE(c.name);
        int status = 1;
        CLO__consider_dist_to_box(&c.options, &status, c.P, unit);
        EXPECT_EQ(status, c.status);
        EXPECT_NEAR(c.options.upper_bound, c.upper, 1e-12);
    }

    // The same codes for a measured distance, with 0 for going on. A distance of 0.5 between the
    // bounds 0 and 1 becomes the new upper bound. A negative distance passes too but must not
    // lower the bound, and it is reported.
    struct {
        const char* name;
        CLO_options options;
        double distance;
        int answer;
        double upper;
    } distances[] = {
        {"all solutions", {true, false, 0, 1.0, 0}, 0.5, 0, 1.0},
        {"nearer than the lower bound", {false, false, 0, 1.0, 0.7}, 0.5, 2, 1.0},
        {"beyond the upper bound", {false, false, 0, 1.0, 0}, 2.0, 3, 1.0},
        {"between: lowered", {false, false, 0, 1.0, 0}, 0.5, 0, 0.5},
        {"negative: kept", {false, false, 0, 1.0, -1.0}, -0.5, 0, 1.0},
    };
    for (auto& c : distances) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CLO__consider_dist_bounds(&c.options, c.distance), c.answer);
        EXPECT_EQ(c.options.upper_bound, c.upper);
    }
    // Looks for the report among all those captured, whatever their number or order.
    bool negative_reported = false;
    for (const captured_report& r : capture.all()) negative_reported |= r.format == "Supplied with a negative bound!";
    EXPECT_TRUE(negative_reported);
}

TEST_F(ClosestPoints, ASearchStopsAtTheQueryPointAndBelowTheLowerBound)
{
    // The vertex at the query point ends the search before the body is
    // measured: the body's own corner would have replaced it.
    VERTEX_s* corner = cube_vertex({1, 1, 1});
    CLO_entity_set set{};
    CLO_make_entity_set(&set, 2);
    // The body goes in before the vertex, so the vertex's win below does not come from the order
    // of adding.
    ASSERT_EQ(CLO_add_entity(&set, cube.body), 0);
    ASSERT_EQ(CLO_add_entity(&set, as_node(corner)), 0);
    EXPECT_EQ(search_set(&set, {1, 1, 1}), CLO_status_found);
    ASSERT_EQ(CLO_count_results(&results), 1);
    // The owner tells the two answers apart: the body's own corner is the same point at the same
    // distance but would have the body as owner.
    EXPECT_EQ(results.head->second.owner, as_node(corner));

    // The top face is 0.2 from the query, under the lower bound 0.5, so the search ends with that
    // status instead of a solution.
    options.lower_bound = 0.5;
    EXPECT_EQ(search(cube.body, {0.5, 0.5, 1.2}), CLO_status_lower_bound);
}

TEST_F(ClosestPoints, ClassificationAtAFaceAnEdgeAndAVertex)
{
    // At the edge the mean of the normals x and z is compared with the way from the query to the
    // solution. For the query (0.9, 0.5, 0.95) that way is (0.1, 0, 0.05), which agrees with the
    // mean normal, so the query is inside. When the two points coincide there is no direction, and
    // the expected answer is not inside.
    struct {
        const char* name;
        node* sub;
        vector S;
        vector P;
        int inside;
    } cases[] = {
        {"face, from inside", as_node(cube_face({0, 0, 1})), {0.5, 0.5, 1}, {0.5, 0.5, 0.8}, CLO_inside},
        {"edge, from inside: the mean of two normals", as_node(cube_edge({1, 0, 1}, {1, 1, 1})), {1, 0.5, 1},
         {0.9, 0.5, 0.95}, CLO_inside},
        {"edge, from outside the box", as_node(cube_edge({1, 0, 1}, {1, 1, 1})), {1, 0.5, 1}, {1.1, 0.5, 1.1},
         CLO_not_inside},
        {"vertex, from inside", as_node(cube_vertex({1, 1, 1})), {1, 1, 1}, {0.9, 0.8, 0.95}, CLO_inside},
        {"at the query point", as_node(cube_face({0, 0, 1})), {0.5, 0.5, 1}, {0.5, 0.5, 1}, CLO_not_inside},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CLO_solution s{};
        CLO_write_solution(&s, CLO_point_kind, &c.S, true, CLO_not_classified, cube.body, nullptr);
        // Set by hand because a search would normally fill it in; the classification depends on
        // which face, edge or vertex is named here.
        s.sub_topology = c.sub;
        CLO_classify_solution(&s, c.P);
        EXPECT_EQ(s.inside, c.inside);
    }
}

// A fin with no edge at a corner gives neither a face normal nor a tangent:
// each is reported and skipped, and the corner is classified from the rest.
TEST_F(ClosestPoints, AnEdgelessFinAtACornerIsReportedAndSkipped)
{
    report_capture capture;
    VERTEX_s* corner = cube_vertex({1, 1, 1});
    // Zeroed, so it has no edge and no successor: it ends the vertex's chain once linked in.
    HALFEDGE_s lone{};
    HALFEDGE_s* last = corner->halfedge;
    ASSERT_NE(last, nullptr);
    while (last->next_at_vx != nullptr) last = last->next_at_vx;
    // Appended at the end so that the corner's real fins stay linked and still supply their
    // normals and tangents.
    last->next_at_vx = &lone;
    const vector S{1, 1, 1};
    CLO_solution s{};
    CLO_write_solution(&s, CLO_point_kind, &S, true, CLO_not_classified, cube.body, nullptr);
    s.sub_topology = as_node(corner);
    CLO_classify_solution(&s, {0.9, 0.8, 0.95});
    // The added fin is a local variable, so it must be unlinked before this function returns, or
    // the cube's vertex would keep a pointer to dead storage. The checks come after this so that
    // none can skip it.
    last->next_at_vx = nullptr;
    EXPECT_EQ(s.inside, CLO_inside);
    int normals = 0, tangents = 0;
    // Each comparison adds 0 or 1. Exactly one of each report shows that the real fins raised
    // none.
    for (const captured_report& r : capture.all()) {
        normals += r.format == "Failed to compute face normal";
        tangents += r.format == "Failed to determine a tangent";
    }
    EXPECT_EQ(normals, 1);
    EXPECT_EQ(tangents, 1);
}

TEST_F(ClosestPoints, TheListKeepsDistanceOrderAndOneOfEachSolution)
{
    // Builds a record with a distance of the test's choosing. It need not match the points: (5, 5,
    // 5) is given the distance 3 below, far less than its real distance from the origin.
    auto result = [&](double distance, vector at, node* owner, node* sub) {
        CLO_result r{};
        r.distance = distance;
        CLO_point_solution(&r.first, {0, 0, 0});
        CLO_write_solution(&r.second, CLO_point_kind, &at, true, 3, owner, sub);
        return r;
    };
    CLO_reset_results(&results);
    EXPECT_EQ(results.best, RES_ten_size());
    CLO_options all_options = all();
    node* corner = as_node(cube_vertex({1, 1, 1}));
    node* edge = as_node(cube_edge({1, 0, 1}, {1, 1, 1}));
    CLO_result far = result(2.0, {2, 0, 0}, cube.body, nullptr);
    CLO_result near = result(1.0, {1, 0, 0}, cube.body, nullptr);
    CLO_result tie = result(1.0 + 1e-12, {0, 1, 0}, cube.body, nullptr);
    // Inserted out of order on purpose. The distances 2, 1 and 1 + 1e-12 must end up as tie, near,
    // far.
    CLO_insert_result(&results, &far);
    CLO_insert_result(&results, &near);
    CLO_insert_result(&results, &tie);
    std::vector<CLO_result*> l = list();
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0]->second.point, (vector{0, 1, 0})) << "within 1e-11 the newer comes first";
    EXPECT_EQ(l[2]->distance, 2.0);
    // The tie stands first in the list but is 1e-12 farther, so the best distance stays 1. The
    // head is therefore not always the nearest record.
    EXPECT_EQ(results.best, 1.0);
    EXPECT_EQ(CLO_nearest_result(&results), l[1]) << "the least distance wins over the tie";

    // The same point on the body, on an edge and then on a vertex.
    CLO_result on_edge = result(3.0, {5, 5, 5}, cube.body, edge);
    CLO_result on_vertex = result(3.0, {5, 5, 5}, cube.body, corner);
    // The edge record is added, the vertex record at the same point replaces it, and the edge
    // record is refused when it comes again. The three calls lengthen the list by one, from 3 to
    // 4.
    CLO_add_result(&results, &on_edge, &all_options);
    CLO_add_result(&results, &on_vertex, &all_options);
    CLO_add_result(&results, &on_edge, &all_options);
    l = list();
    ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(l[3]->second.sub_topology, corner) << "a vertex covers an edge, not the other way";

    // The order is none, face, edge, vertex. One place covers another when it ranks at least as
    // high, so equal ranks cover each other and a repeated solution is recognised.
    struct {
        const char* name;
        node* x;
        node* y;
        bool covers;
    } ranks[] = {
        {"none covers none", nullptr, nullptr, true},
        {"a face covers none", as_node(cube_face({0, 0, 1})), nullptr, true},
        {"an edge covers a face", edge, as_node(cube_face({0, 0, 1})), true},
        {"an edge does not cover a vertex", edge, corner, false},
        {"a vertex covers a vertex", corner, corner, true},
        {"a vertex covers an edge", corner, edge, true},
        {"a face does not cover an edge", as_node(cube_face({0, 0, 1})), edge, false},
    };
    for (const auto& c : ranks) EXPECT_EQ(CLO_sub_topology_covers(c.x, c.y), c.covers) << c.name;

    CLO_reset_results(&results);
    EXPECT_EQ(CLO_count_results(&results), 0);
    // With the nearest-only options from the set-up, the record at distance 1 displaces the one at
    // distance 2 instead of joining it.
    CLO_add_result(&results, &far, &options);
    CLO_add_result(&results, &near, &options);
    ASSERT_EQ(CLO_count_results(&results), 1) << "nearest only keeps one record";
    EXPECT_EQ(results.best, 1.0);
}

TEST_F(ClosestPoints, SolutionsOnABodysEdgeLeaveTheResolutionAsItWas)
{
    FACE_s* top = cube_face({0, 0, 1});
    // The point is given on the top face's surface with its last two values left as NULL_DOUBLE.
    // It also lies on the edge y = 0, z = 1, which is what the conversion has to use.
    svec on{top->surface, {0.5, 0, 1}, NULL_DOUBLE, NULL_DOUBLE};
    dis_data record{};
    DIS_init_point_side(&record.side0, {0.5, -1, 2});
    DIS_init_surface_side(&record.side1, &on, 0, 1);
    // From (0.5, -1, 2) to (0.5, 0, 1) the offset is 1 in y and 1 in z.
    record.distance = std::sqrt(2.0);
    // Kept to show that the conversion leaves the session's linear resolution exactly unchanged.
    const double before = RES_linear();
    CLO_solution s{};
    CLO_solution_from_dis_data(&s, &record, 1, {0.5, -1, 2}, cube.body, as_node(cube_edge({0, 0, 1}, {1, 0, 1})));
    EXPECT_EQ(RES_linear(), before);
    // The record's side is a surface, but the solution names an edge, so it must become a point on
    // a curve. Fatal, as the curve point is read next.
    ASSERT_EQ(s.kind, CLO_curve_kind);
    // The curve parameter must have been worked out, since the record supplied none.
    EXPECT_NE(s.curve_point->t, NULL_DOUBLE);
    EXPECT_LT(length(s.curve_point->pvec - vector{0.5, 0, 1}), 1e-9);
}

}  // namespace

namespace {

// The session at a coarse precision for the test's life: modelling size
// 1e5, so that model distances may exceed 10000.
struct coarse_session {
    // Changes settings of the whole session, so it is tied to an object's life: the destructor
    // restores the defaults even when a fatal assertion leaves the test early, and later tests are
    // not affected.
    coarse_session()
    {
        RES_set_session_precision(1e-6);
        RES_set_length_scale(1e-6, false, -1);
    }
    ~coarse_session()
    {
        RES_set_session_precision(RES_default_linear);
        RES_set_length_scale(RES_default_linear, false, -1);
    }
};

// The transfer tests' cube grown to side `side`.
cube_nodes cube_of_side(double side)
{
    // The builder's cube has side 0.01, so a side of 1e4 needs a factor of 1e6.
    const double scale = side / 0.01;
    cube_nodes c = build_cube(false);
    // Points, lines and planes must all grow by the same factor, or the vertices would leave their
    // curves and surfaces. Scaling about the origin keeps directions, so just the positions
    // change.
    for (node* v : c.vertices) {
        POINT_s* p = reinterpret_cast<VERTEX_s*>(v)->point;
        p->pvec = scale * p->pvec;
    }
    // The casts to lines here and to planes below hold because the body is a cube; another body
    // would need its own handling.
    for (node* e : c.edges) {
        auto* line = reinterpret_cast<LINE_s*>(reinterpret_cast<EDGE_s*>(e)->curve);
        line->pvec = scale * line->pvec;
    }
    for (node* f : c.faces) {
        auto* plane = reinterpret_cast<PLANE_s*>(reinterpret_cast<FACE_s*>(f)->surface);
        plane->pvec = scale * plane->pvec;
    }
    return c;
}

TEST_F(ClosestPoints, AVertexFartherThan10000IsFoundAtACoarsePrecision)
{
    // Must come before the cube, the options and the reset below, which depend on the session's
    // sizes.
    coarse_session coarse;
    ASSERT_EQ(RES_ten_size(), 1e6);
    cube_nodes big = cube_of_side(1e4);
    options = nearest();
    // The set-up filled the list's best distance at the default precision, so it has to be reset
    // under the new one.
    CLO_reset_results(&results);
    EXPECT_EQ(results.best, 1e6) << "a reset list lies beyond every model distance";
    CLO_solution query{};
    CLO_point_solution(&query, {3e4, 3e4, 3e4});
    // The vertex sweep alone (pass 0).
    EXPECT_EQ(CLO__point_body(&results, &query, reinterpret_cast<BODY_s*>(big.body), &options, 0), CLO_measured);
    ASSERT_EQ(CLO_count_results(&results), 1);
    // The nearest corner is (1e4, 1e4, 1e4), off by 2e4 on each axis: about 34641, well past
    // 10000.
    EXPECT_EQ(results.head->second.sub_topology, big.vertices[7]);
    EXPECT_NEAR(results.head->distance, 2e4 * std::sqrt(3.0), 1e-6);
}

}  // namespace

namespace {

TEST_F(ClosestPoints, ARingEdgeCarriedByAMinusFinIsMeasuredOnAFlippedCopy)
{
    // The unit circle in the plane z = 0, which will carry a closed edge without end vertices.
    node* ring = circle({0, 0, 0}, {0, 0, 1}, 1.0, {1, 0, 0});
    FACE_s* f = face(as_node(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, {1, 0, 0})));
    // The false flag makes the loop's single fin run against the curve.
    HALFEDGE_s* minus = loop(f, {{ring, nullptr, nullptr, false}}).front();
    EDGE_s* edge = minus->edge;
    // Moves the curve from the edge to its fin and gives the edge a tolerance, so that the edge's
    // geometry can be reached just through the fin.
    edge->curve = nullptr;
    edge->tolerance = 1e-6;
    minus->curve = ring;
    // Checks the set-up before the search: unless the curve comes from the fin with reversed
    // sense, the test would not reach the case it is meant for.
    bool sense = true;
    cvec start{}, end{};
    QTP_bcurve_of_edge(&sense, &start, &end, edge, true);
    ASSERT_EQ(start.curve, ring);
    ASSERT_FALSE(sense) << "the fin's curve runs against the edge";

    CLO_entity_set set{};
    ASSERT_EQ(CLO_set_up_single_entity(&set, as_node(edge), null_vector, nullptr, nullptr), 0);
    dis_curve_data* dis = CLO__edge_data_dis_data(set.edges[0], &options);
    ASSERT_NE(dis->start->curve, nullptr);
    // A copy is needed to turn the direction round without altering the fin's own curve. Both ends
    // must use the same copy, as checked below.
    EXPECT_NE(dis->start->curve, ring) << "measured on a copy";
    EXPECT_EQ(DS_node_type(dis->start->curve), CIRCLE_nt);
    EXPECT_EQ(dis->start->curve, dis->end->curve);

    EXPECT_EQ(search_set(&set, {2, 0, 0.5}), CLO_status_found);
    ASSERT_EQ(CLO_count_results(&results), 1);
    // From (2, 0, 0.5) to (1, 0, 0) the offset is 1 in x and 0.5 in z, giving sqrt(1.25).
    EXPECT_NEAR(results.head->distance, std::sqrt(1.25), 1e-9);
    EXPECT_LT(length(CLO__solution_pvec(&results.head->second) - vector{1, 0, 0}), 1e-9);
    // The copy serves the measuring alone; the solution must still name the model's edge.
    EXPECT_EQ(results.head->second.owner, as_node(edge));
}

}  // namespace

namespace {

TEST_F(ClosestPoints, AFaceWithAnEstimateSearchesItsEdgesFromTheEstimate)
{
    FACE_s* top = cube_face({0, 0, 1});
    // In the first row the plane's foot (0.5, 0.5, 1) lies within the face, so no edge is needed.
    // In the second the foot (2, 0.5, 1) lies outside, and the estimate (0.9, 0.5, 1) is 0.1 from
    // the edge at x = 1, which also holds the true nearest point.
    struct {
        const char* name;
        vector estimate;
        vector P;
        vector expected;
        node* sub;
    } cases[] = {
        {"the surface's point lies on the face", {0.4, 0.4, 1.1}, {0.5, 0.5, 2}, {0.5, 0.5, 1}, nullptr},
        {"off the face: the edge nearest the estimate", {0.9, 0.5, 1.0}, {2, 0.5, 1.5}, {1, 0.5, 1},
         as_node(cube_edge({1, 0, 1}, {1, 1, 1}))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CLO_entity_set set{};
        // The estimate takes the place of the null vector used by the plain searches, so the set
        // is built here and passed on directly.
        ASSERT_EQ(CLO_set_up_single_entity(&set, as_node(top), c.estimate, nullptr, nullptr), 0);
        options = nearest();
        EXPECT_EQ(search_set(&set, c.P), CLO_status_found);
        ASSERT_EQ(CLO_count_results(&results), 1);
        EXPECT_EQ(results.head->second.owner, as_node(top));
        EXPECT_EQ(results.head->second.sub_topology, c.sub);
        EXPECT_LT(length(CLO__solution_pvec(&results.head->second) - c.expected), 1e-7);
    }
}

}  // namespace
