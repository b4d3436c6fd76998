// Point in face: the cheap tests (missing surface or geometry, faces
// without loops, vertices, the face's parameter and model boxes), the
// closed forms for rings on planes, spheres and cylinders against exact
// answers on random points, and the routes through boxes, rays and the
// loop test, each of which fails the case when a service it calls fails.
#include "tests/kernel/geometry/face_loop_fixture.h"

#include "kernel/geometry/qsu.h"

#include <random>
#include <string>
#include <vector>

namespace {

const vector X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};

// Adds to the loop fixture one way to call the public entry point. The codes the cases below
// expect are 1 for inside, 2 for outside, 3 for on a vertex or edge and 4 for a failure.
class PointInFace : public FaceLoops {
protected:
    // Two parallel arrays with one slot per point: the code, and the vertex or edge the point lies
    // on, which stays null unless the call names one.
    struct answer {
        std::vector<int> results;
        std::vector<node*> topology;
    };

    // The points come by value because the entry point is handed a pointer to their writable
    // storage; the caller's vector stays as it was, which the winding number case relies on when
    // it reads its points again.
    static answer classify(FACE_s* f, std::vector<svec> points, const QTP_pif_options* options = nullptr)
    {
        const int n = static_cast<int>(points.size());
        // No expected code is -1, so a slot the call leaves unwritten shows up as a mismatch
        // instead of passing by luck.
        answer a{std::vector<int>(n, -1), std::vector<node*>(n, nullptr)};
        QTP_point_in_face(a.results.data(), a.topology.data(), points.data(), n, f, options);
        return a;
    }

    // The corners are not sorted, so low must not exceed high in any coordinate. Equal coordinates
    // give a flat box, as for a face in the plane z = 0.
    static box box_of(vector low, vector high) { return box{{low.x, high.x}, {low.y, high.y}, {low.z, high.z}}; }
};

// Used by the cases whose expected answers are just 1 and 2, where no point is meant to be
// reported as lying on a vertex or edge.
const QTP_pif_options skip_coincidence{1, nullptr, nullptr, 1};

}  // namespace

TEST_F(PointInFace, FaceWithoutSurfaceFailsEveryPoint)
{
    FACE_s* f = face(plane());
    polygon_loop(f, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}});
    // Removed after the loop is built, so the face still has sound edges and vertices and the
    // missing surface is the one reason to fail.
    f->surface = nullptr;
    const answer a = classify(f, {at(nullptr, {1, 1, 0}), at(nullptr, {5, 5, 0})});
    EXPECT_EQ(a.results, (std::vector<int>{4, 4}));
    EXPECT_EQ(a.topology, (std::vector<node*>{nullptr, nullptr}));
    // The failure is reported twice, as code 4 in each slot and as an error record naming the
    // routine, so both are checked.
    ERR_record last{};
    ERR_last_error(&last);
    EXPECT_STREQ(last.routine, "QTP_point_in_face");
    EXPECT_EQ(last.error_class, ERR_mild_interface);
}

TEST_F(PointInFace, FaceWithoutLoopsHoldsEveryPointOnItsSurface)
{
    node* p = plane();
    FACE_s* f = face(p);
    // With no loop there is no boundary to cross, so even the point 50 units away is inside. Null
    // options stand for the defaults here.
    EXPECT_EQ(classify(f, {at(p, {1, 1, 0}), at(p, {-50, 3, 0})}).results, (std::vector<int>{1, 1}));
    // Same as passing no options but for the surface check: the second point is lifted 0.5 off the
    // plane, and its answer must come from that distance because there is no loop to exclude it.
    const QTP_pif_options off_surface_check{0, nullptr, nullptr, 0};
    EXPECT_EQ(classify(f, {at(p, {1, 1, 0}), at(p, {1, 1, 0.5})}, &off_surface_check).results,
              (std::vector<int>{1, 2}))
        << "with on_surface false a point off the plane is outside";
}

TEST_F(PointInFace, LoopWithMissingGeometryFailsEveryPoint)
{
    node* p = plane();
    FACE_s* f = face(p);
    LOOP_s* square = polygon_loop(f, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}});
    // The first halfedge ends at (2, 0, 0), so two steps forward reach the corner (0, 2, 0). The
    // first point tested sits on the intact corner (2, 0, 0), which shows that the geometry of the
    // whole loop is checked before a vertex match can answer 3.
    square->halfedge->forward->forward->vertex->point = nullptr;
    const answer a = classify(f, {at(p, {2, 0, 0}), at(p, {1, 1, 0}), at(p, {9, 9, 0})});
    EXPECT_EQ(a.results, (std::vector<int>{4, 4, 4})) << "even a point on a vertex";
}

// With the face-intersection optimiser on, the face's first loops of
// inherited heritage are left out of the test, but their geometry is still
// checked: a rubber loop among them fails every point, while a sound one
// (a hole round the point) is only left out.
TEST_F(PointInFace, OptimiserLeavesOutInheritedLoopsButChecksTheirGeometry)
{
    // Turns the optimiser on for one row and off again in the destructor, so the setting does not
    // leak into later cases even when the ASSERT below returns early.
    struct pif_optimiser_on {
        pif_optimiser_on()
        {
            QTP__optimiser_reset(1, 1);
            QTP__optimiser_set_thread(true);
        }
        ~pif_optimiser_on() { QTP__optimiser_clear(); }
    };
    // The expected code tells the two effects apart: 4 means the loop's geometry was looked at, 1
    // means its shape was ignored.
    struct row {
        const char* name;
        bool rubber;
        int expected;
    };
    for (const row& r : {row{"a rubber inherited loop", true, 4}, row{"an inherited hole", false, 1}}) {
        SCOPED_TRACE(r.name);
        node* p = plane();
        FACE_s* f = face(p);
        // This square runs clockwise seen from +Z, which makes it a hole, and the tested point (1,
        // 1, 0) is at its centre. Were it counted the answer would be 2, so an answer of 1 proves
        // it was left out.
        LOOP_s* inherited = polygon_loop(f, {{0.5, 0.5, 0}, {0.5, 1.5, 0}, {1.5, 1.5, 0}, {1.5, 0.5, 0}});
        polygon_loop(f, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}});
        auto* heritage = static_cast<int*>(DS_alloc(static_cast<int>(sizeof(int)), 2, nullptr));
        *heritage = 2;
        DS_attach_ephemeral(inherited, heritage, QTP_loop_heritage_eph);
        // Done after the heritage is attached, so the loop is both inherited and without a point
        // at one vertex.
        if (r.rubber) inherited->halfedge->vertex->point = nullptr;
        const pif_optimiser_on optimiser;
        // Without this check the rubber row would prove nothing, since a loop with missing
        // geometry answers 4 with the optimiser off as well.
        ASSERT_TRUE(QTP__optimiser_active());
        EXPECT_EQ(classify(f, {at(p, {1, 1, 0})}).results, (std::vector<int>{r.expected}));
    }
}

TEST_F(PointInFace, PointsOnVerticesNameTheirVertex)
{
    node* p = plane();
    FACE_s* f = face(p);
    LOOP_s* square = polygon_loop(f, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}});
    // A halfedge's vertex is the one it ends at, so the first halfedge leads to the second corner
    // in the list, not the first.
    VERTEX_s* corner = square->halfedge->vertex;  // (2, 0, 0)
    VERTEX_s* far_corner = square->halfedge->forward->vertex;  // (2, 2, 0)
    // Under half the linear resolution, so a shifted point still counts as on the vertex. The
    // first point is pushed just outside the square; the second slides back along the edge x = 2,
    // and the vertex must win over that edge.
    const double near = 0.4 * RES_linear();
    const answer a = classify(f, {at(p, {2 + near, 0, 0}), at(p, {2, 2 - near, 0})});
    EXPECT_EQ(a.results, (std::vector<int>{3, 3}));
    EXPECT_EQ(a.topology[0], as_node(corner));
    EXPECT_EQ(a.topology[1], as_node(far_corner));
}

TEST_F(PointInFace, PointOnAnEdgeNamesTheEdge)
{
    node* p = plane();
    FACE_s* f = face(p);
    LOOP_s* square = polygon_loop(f, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}});
    answer a;
    // The helper runs the call and gives back an empty string when no failure was raised. The
    // ASSERT that follows stops the case before the answer's vectors are indexed, as they would
    // still be empty if the call had not finished.
    const std::string failed_in = unavailable_met([&] { a = classify(f, {at(p, {1, 0, 0})}); });
    ASSERT_EQ(failed_in, "") << "the call raised a failure in this routine";
    EXPECT_EQ(a.results[0], 3);
    // The first halfedge runs from (0, 0, 0) to (2, 0, 0), and the point is its midpoint, far from
    // either vertex.
    EXPECT_EQ(a.topology[0], as_node(square->halfedge->edge));
}

TEST_F(PointInFace, FaceModelBoxExcludesPointsBeforeAnyLoopIsExamined)
{
    node* p = plane();
    FACE_s* f = face(p);
    LOOP_s* square = polygon_loop(f, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}});
    // The box is set by hand, so its contents are known: the first point fails on x (3 > 2) and
    // the second on y (-1 < 0).
    f->face_box = box_of({0, 0, 0}, {2, 2, 0});
    f->face_box_tightness = 'T';
    const answer a = classify(f, {at(p, {3, 1, 0}), at(p, {1, -1, 0})}, &skip_coincidence);
    EXPECT_EQ(a.results, (std::vector<int>{2, 2}));
    // A loop's type keeps its initial mark until the loop is examined, when a letter replaces it.
    // Finding the mark unchanged shows the box alone gave the answer.
    EXPECT_EQ(square->type, '?') << "no loop was classified";
}

TEST_F(PointInFace, WholeSurfaceFaceHoldsPointsInItsParameterBoxWithoutRays)
{
    node* p = plane();
    FACE_s* f = face(p);
    LOOP_s* square = polygon_loop(f, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}});
    // The type and both parameter intervals must be set together, since the answer is read from
    // the intervals: (1, 1) lies within [0, 2] in both, while (3, 1) has its first parameter past
    // 2.
    f->type = 'W';
    f->u_int = {0, 2};
    f->v_int = {0, 2};
    const answer a = classify(f, {at(p, {1, 1, 0}), at(p, {3, 1, 0})}, &skip_coincidence);
    EXPECT_EQ(a.results, (std::vector<int>{1, 2}));
    EXPECT_EQ(square->type, '?') << "no loop was classified";
}

// ---------------------------------------------------------------------------
// Closed forms
// ---------------------------------------------------------------------------

TEST_F(PointInFace, PlaneRingsDecideByTheRadius)
{
    // The direction of the circle's normal against the plane's makes the ring an outer boundary or
    // a hole, and the letter is the class the call is expected to store in the loop.
    struct ring_case {
        const char* name;
        vector normal;  // of the circle, radius 2 about the origin
        vector point;
        int result;
        char letter;
    };
    // A point exactly on the radius is settled without tolerance: it is outside an outer ring and
    // inside the face round a hole. So the face covers distances from the hole's radius, included,
    // up to the outer radius, excluded.
    const ring_case cases[] = {
        {"inside an outer ring", Z, {1, 0, 0}, 1, 'P'},
        {"exactly at the radius of an outer ring", Z, {2, 0, 0}, 2, 'P'},
        {"beyond an outer ring", Z, {0, 3, 0}, 2, 'P'},
        {"inside a hole", -Z, {1, 0, 0}, 2, 'N'},
        {"exactly at the radius of a hole", -Z, {0, 2, 0}, 1, 'N'},
        {"around a hole", -Z, {3, 3, 0}, 1, 'N'},
    };
    for (const ring_case& c : cases) {
        SCOPED_TRACE(c.name);
        node* p = plane();
        LOOP_s* loop = ring_loop(face(p), circle({0, 0, 0}, c.normal, 2.0));
        // Starts at a value that is no answer, so an expected 1 has to be written by the call as
        // well.
        int result = -1;
        unsigned char decided = 0;
        svec s = at(p, c.point);
        ASSERT_TRUE(QTP__pif_simple_cases(&result, &decided, &loop, 1, &s, 1, nullptr, '+'));
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(loop->type, c.letter);
    }
}

TEST_F(PointInFace, PlaneWithCornersIsNoSimpleCase)
{
    node* p = plane();
    FACE_s* f = face(p);
    // The ring is a hole of radius 1. The point at distance 0.5 is inside it and is out whatever
    // the polygon says; the one at distance 2 passes the ring, but the polygon has corners and no
    // closed form, so it stays undecided and the call returns false.
    LOOP_s* loops[2] = {ring_loop(f, circle({0, 0, 0}, -Z, 1.0)),
                        polygon_loop(f, {{-3, -3, 0}, {3, -3, 0}, {3, 3, 0}, {-3, 3, 0}})};
    int results[2] = {1, 1};
    unsigned char decided[2] = {0, 0};
    svec points[2] = {at(p, {0.5, 0, 0}), at(p, {2, 0, 0})};
    EXPECT_FALSE(QTP__pif_simple_cases(results, decided, loops, 2, points, 2, nullptr, '+'));
    EXPECT_EQ(results[0], 2) << "the ring still decided what it could";
    EXPECT_EQ(decided[1], 0);
}

TEST_F(PointInFace, RandomPointsOnAnAnnulusAgreeWithTheirDistance)
{
    node* p = plane();
    FACE_s* f = face(p);
    // Both rings share the centre (1, 1, 0), so one distance from it decides each point.
    LOOP_s* loops[2] = {ring_loop(f, circle({1, 1, 0}, Z, 3.0)), ring_loop(f, circle({1, 1, 0}, -Z, 1.0))};
    // A fixed seed repeats the same points from run to run with a given standard library.
    std::mt19937 random(55);
    // Reaches 5 units either side of the centre, enough to put points in the hole, on the annulus
    // and beyond the outer ring.
    std::uniform_real_distribution<double> coordinate(-4, 6);
    const int n = 500;
    std::vector<svec> points;
    for (int i = 0; i < n; ++i) points.push_back(at(p, {coordinate(random), coordinate(random), 0}));
    // Results begin as inside, and the rings then exclude points, in the same way as the callers
    // above set them up.
    std::vector<int> results(n, 1);
    std::vector<unsigned char> decided(n, 0);
    ASSERT_TRUE(QTP__pif_simple_cases(results.data(), decided.data(), loops, 2, points.data(), n, nullptr, '+'));
    for (int i = 0; i < n; ++i) {
        const vector d = points[i].pvec - vector{1, 1, 0};
        const double r = std::sqrt(dot(d, d));
        // The interval is closed below and open above, matching the single ring cases at the exact
        // radius.
        EXPECT_EQ(results[i], r >= 1.0 && r < 3.0 ? 1 : 2) << "at distance " << r;
    }
}

TEST_F(PointInFace, SphereCircleDecidesBySideOfItsPlane)
{
    node* sphere = as_node(GDS_create_sphere({0, 0, 0}, 2.0, '+', DS_temporary, Z, X));
    // The circle at height 1 on a sphere of radius 2 has radius sqrt(4 - 1), so it lies exactly on
    // the surface.
    const double r = std::sqrt(3.0);
    LOOP_s* cap = ring_loop(face(sphere), circle({0, 0, 1}, Z, r));
    // The poles lie on opposite sides of the circle's plane z = 1. The normal points up, so the
    // face is the upper cap and holds (0, 0, 2) but not (0, 0, -2).
    svec points[3] = {at(sphere, {0, 0, 2}), at(sphere, {0, 0, -2}), at(sphere, {2, 0, 0})};
    int results[3] = {1, 1, 1};
    unsigned char decided[3] = {0, 0, 0};
    EXPECT_TRUE(QTP__pif_simple_cases(results, decided, &cap, 1, points, 2, nullptr, '+'));
    EXPECT_EQ(results[0], 1);
    EXPECT_EQ(results[1], 2);
    EXPECT_EQ(cap->type, 'U');

    // Half the resolution above the plane is too close to give a side, so the call must return
    // false and leave the flag clear for a slower test.
    svec on_plane = at(sphere, {r, 0, 1 + 0.5 * RES_linear()});
    int result = 1;
    unsigned char undecided = 0;
    EXPECT_FALSE(QTP__pif_simple_cases(&result, &undecided, &cap, 1, &on_plane, 1, nullptr, '+'))
        << "a point within resolution of the circle's plane is left";
    EXPECT_EQ(undecided, 0);

    svec lower = at(sphere, {0, 0, -2});
    // The flag is still 0 from the check above and can be used again. With the sense reversed the
    // south pole, which was outside before, is held.
    EXPECT_TRUE(QTP__pif_simple_cases(&result, &undecided, &cap, 1, &lower, 1, nullptr, '-'));
    EXPECT_EQ(result, 1) << "the reversed face holds the other side";
}

TEST_F(PointInFace, CylinderBandBetweenTwoRings)
{
    node* cylinder = as_node(GDS_create_cylinder({0, 0, 0}, Z, 1.0, '+', DS_temporary, X));
    FACE_s* f = face(cylinder);
    // Each ring keeps the side its normal points to: the lower one z > 0, the upper one z < 2.
    // Together they leave the band between them.
    LOOP_s* loops[2] = {ring_loop(f, circle({0, 0, 0}, Z, 1.0)), ring_loop(f, circle({0, 0, 2}, -Z, 1.0))};
    // One box per ring, in the order of the loops, and flat because each ring lies at a single
    // height.
    const box boxes[2] = {box_of({-1, -1, 0}, {1, 1, 0}), box_of({-1, -1, 2}, {1, 1, 2})};
    const double res = RES_linear();
    const struct {
        const char* name;
        double z;
        int result;
        bool settled;
    } cases[] = {
        {"between the rings", 1.0, 1, true},
        {"below both", -0.5, 2, true},
        {"above both", 2.5, 2, true},
        {"within resolution of a ring", 2.0 + 0.5 * res, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        svec s = at(cylinder, {1, 0, c.z});
        int result = 1;
        unsigned char decided = 0;
        EXPECT_EQ(QTP__pif_simple_cases(&result, &decided, loops, 2, &s, 1, boxes, '+'), c.settled);
        // An unsettled point has no verdict to compare, so just the return value is checked for
        // it.
        if (c.settled) {
            EXPECT_EQ(result, c.result);
        }
    }
    int result = 1;
    unsigned char decided = 0;
    svec s = at(cylinder, {1, 0, 1});
    // The same point at height 1 was settled with the boxes given, so their absence is the sole
    // cause of this refusal.
    EXPECT_FALSE(QTP__pif_simple_cases(&result, &decided, loops, 2, &s, 1, nullptr, '+')) << "boxes are needed";
}

TEST_F(PointInFace, BoxAxisIntervalSpansTheCorners)
{
    // Distances are measured along the axis from the given origin at z = 1, so the box's range 0
    // to 3 becomes -1 to 2. The sides along x and y add nothing because they are square to the
    // axis.
    const interval i = QTP__box_axis_interval(box_of({0, 0, 0}, {1, 2, 3}), {0, 0, 1}, Z);
    EXPECT_DOUBLE_EQ(i.low, -1);
    EXPECT_DOUBLE_EQ(i.high, 2);
}

// ---------------------------------------------------------------------------
// Whole routes (reach the boxes, the intersector and the loop test)
// ---------------------------------------------------------------------------

// The winding number of a closed polygon about a point in the xy plane.
static int winding_number(const std::vector<vector>& polygon, vector q)
{
    // Counts edges that cross the height of q to one side of it, upward as +1 and downward as -1.
    // For q = (1, 1) in the square from 0 to 2, taken anticlockwise, just the edge x = 2 counts,
    // giving 1.
    int w = 0;
    const int n = static_cast<int>(polygon.size());
    for (int i = 0; i < n; ++i) {
        const vector a = polygon[i], b = polygon[(i + 1) % n];
        // A cross product that is positive when q lies to the left of the edge from a to b.
        const double side = (b.x - a.x) * (q.y - a.y) - (q.x - a.x) * (b.y - a.y);
        // Including the lower end and excluding the upper one counts a corner at the height of q
        // once, not twice, and drops horizontal edges.
        if (a.y <= q.y && b.y > q.y && side > 0) ++w;
        if (a.y > q.y && b.y <= q.y && side < 0) --w;
    }
    return w;
}

TEST_F(PointInFace, PolygonFaceAgreesWithAWindingNumber)
{
    node* p = plane();
    FACE_s* f = face(p);
    // The corners (4, 1) and (3, 3) turn inward, so a ray can cross the boundary more than twice,
    // which a convex polygon would not test.
    const std::vector<vector> star{{0, 0, 0}, {4, 1, 0}, {6, -1, 0}, {7, 3, 0}, {4, 6, 0}, {3, 3, 0}, {1, 5, 0}};
    polygon_loop(f, star);
    std::mt19937 random(12);
    // One unit beyond the polygon on each side, so the sample has points inside, in the notches
    // and clear of the outline.
    std::uniform_real_distribution<double> x(-1, 8), y(-2, 7);
    std::vector<svec> points;
    for (int i = 0; i < 200; ++i) points.push_back(at(p, {x(random), y(random), 0}));
    answer a;
    const std::string failed_in = unavailable_met([&] { a = classify(f, points, &skip_coincidence); });
    ASSERT_EQ(failed_in, "") << "the call raised a failure in this routine";
    for (std::size_t i = 0; i < points.size(); ++i)
        EXPECT_EQ(a.results[i], winding_number(star, points[i].pvec) != 0 ? 1 : 2) << "point " << i;
}

TEST_F(PointInFace, RaysThatMeetAnIntersectorFailureLeaveThePointToTheLoopTest)
{
    // Edges on straight B-curves across the parameter lines of the plane: a
    // ray against them needs the general curve/curve method, which is not
    // built, so the intersector answers 4 and the model-space rays give the
    // point up.
    node* p = plane();
    FACE_s* f = face(p);
    // Turned by 45 degrees so that no edge follows a parameter line of the plane.
    LOOP_s* square = polygon_loop(f, {{1, -1, 0}, {3, 1, 0}, {1, 3, 0}, {-1, 1, 0}});
    HALFEDGE_s* h = square->halfedge;
    do {
        // A halfedge starts where the one behind it ends, so these are its two ends in order.
        const vector a = h->backward->vertex->point->pvec, b = h->vertex->point->pvec;
        const double vertices[6] = {a.x, a.y, a.z, b.x, b.y, b.z};
        // Degree 1 with two poles and both end knots doubled gives exactly the segment from a to
        // b. The shape is unchanged, and just the kind of curve differs from a line.
        const double knots[2] = {0, 1};
        const int mults[2] = {2, 2};
        h->edge->curve = as_node(
            GDS_create_b_curve(3, 1, 2, vertices, 2, knots, mults, false, false, false, DS_temporary));
        h = h->forward;
    } while (h != square->halfedge);
    int result = 1;
    node* topology = nullptr;
    unsigned char decided = 0;
    svec s = at(p, {1, 1, 0});
    const box loop_box = box_of({-1, -1, 0}, {3, 3, 0});
    // Starts opposite to the expected value, so the check fails if the call does not set it.
    bool settled = true;
    const std::string failed_in =
        unavailable_met([&] { settled = QTP__pil_analytic(&result, &topology, &decided, &s, 1, square, &loop_box); });
    ASSERT_EQ(failed_in, "") << "the call raised a failure in this routine";
    EXPECT_FALSE(settled);
    EXPECT_EQ(decided, 0);
}

TEST_F(PointInFace, RaysAgainstLineEdgesDecideByTheirCrossings)
{
    node* p = plane();
    FACE_s* f = face(p);
    LOOP_s* square = polygon_loop(f, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}});
    // Passed beside the loop as its bounds and has to enclose the loop's edges.
    const box loop_box = box_of({0, 0, 0}, {2, 2, 0});
    struct {
        const char* name;
        vector point;
        int expected;
    } cases[] = {{"inside", {1, 1.3, 0}, 1}, {"outside", {3, 0.7, 0}, 2}};
    for (const auto& c : cases) {
        // Neither expected code is 0, so the ray test must have written the result itself, not
        // just set the flag.
        int result = 0;
        node* topology = nullptr;
        unsigned char decided = 0;
        svec s = at(p, c.point);
        bool settled = false;
        const std::string failed_in =
            unavailable_met([&] { settled = QTP__pil_analytic(&result, &topology, &decided, &s, 1, square, &loop_box); });
        ASSERT_EQ(failed_in, "") << "the call raised a failure in this routine";
        EXPECT_TRUE(settled) << c.name;
        EXPECT_EQ(decided, 1) << c.name;
        EXPECT_EQ(result, c.expected) << c.name;
    }
}
