// Rays against the faces of the unit cube and of a B-surface cylinder: the
// crossing states on entry and exit, misses, a ray in a face's plane,
// hits on edges, hits at the ray's start, a callback that stops the shell,
// a failed intersection, and every crossing of a B-surface face.
#include "tests/kernel/geometry/ray_cube_fixture.h"

#include "kernel/intersect/ics.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

struct hit {
    vector point;
    FACE_s* face;
    // The edge or vertex that was hit, or null when the hit is inside the face or the ray lies in
    // its surface.
    node* entity;
    int state;
};

struct hit_list {
    std::vector<hit> hits;
    // The same answer is given for every hit; the default of 1 lets the ray go on to the next one.
    int answer = 1;  // what the callback answers
};

int record(void* data, vector point, FACE_s* face, node* entity, int state)
{
    auto* list = static_cast<hit_list*>(data);
    // Stored before answering, so the hit at which the callback stops or fails the ray is still in
    // the list.
    list->hits.push_back({point, face, entity, state});
    return list->answer;
}

class QtpRay : public RayCube {
protected:
    int fire_at_shell(hit_list* list, vector from, vector to, SHELL_s* shell, const QTP_ray_options* options = nullptr)
    {
        // The ray is a local copy whose two ends are passed by pointer, so each shot starts from
        // fresh ends.
        ray r = make_ray(from, to);
        const QTP_ray_hit_callback callback{record, list};
        return QTP_ray_x_shell(&callback, &r.start, &r.end, shell, options);
    }
};

TEST_F(QtpRay, ARayThroughTheCubeEntersFromTheFrontAndLeavesToTheFront)
{
    hit_list list;
    EXPECT_EQ(fire_at_shell(&list, {-2, 0.5, 0.5}, {2, 0.5, 0.5}, back), 0);
    ASSERT_EQ(list.hits.size(), 2u);
    // Faces are looked up by outward normal. The ray runs along +x, against the normal of the face
    // at x = 0, so it goes from front to back there; at x = 1 it runs with the normal and comes
    // out to the front. Both hits are at y = z = 0.5, away from the edges, so no entity is named.
    EXPECT_EQ(list.hits[0].face, cube_face({-1, 0, 0}));
    EXPECT_EQ(list.hits[0].state, QTP_ray_front_to_back);
    EXPECT_NEAR(list.hits[0].point.x, 0.0, 1e-9);
    EXPECT_EQ(list.hits[0].entity, nullptr);
    EXPECT_EQ(list.hits[1].face, cube_face({1, 0, 0}));
    EXPECT_EQ(list.hits[1].state, QTP_ray_back_to_front);
    EXPECT_NEAR(list.hits[1].point.x, 1.0, 1e-9);

    // The same through the body gives the same passages.
    hit_list through_body;
    ray r = make_ray({-2, 0.5, 0.5}, {2, 0.5, 0.5});
    const QTP_ray_hit_callback callback{record, &through_body};
    EXPECT_EQ(QTP_ray_x_body(&callback, &r.start, &r.end, body, nullptr), 0);
    EXPECT_EQ(through_body.hits.size(), 2u);
}

TEST_F(QtpRay, RaysAtOneFace)
{
    FACE_s* low_x = cube_face({-1, 0, 0});
    struct {
        const char* name;
        vector from, to;
        // Filled by position, so the order of the fields matters to the rows below: the first
        // entry drops front-to-back hits, the third drops a ray lying in the surface and the fifth
        // drops a hit at the start. An empty list leaves them all off.
        QTP_ray_options options;
        int hits;
        int state;
        bool on_edge;
    } cases[] = {
        {"a segment beside the face's box misses", {-2, 3, 3}, {-1, 3, 3}, {}, 0, 0, false},
        {"a segment stopping short of the face misses", {-2, 0.5, 0.5}, {-1, 0.5, 0.5}, {}, 0, 0, false},
        {"a ray in the face's plane lies in it", {0, -1, 0.5}, {0, 2, 0.5}, {}, 1, QTP_ray_in_surface, false},
        {"a ray in the face's plane is dropped when coincidence is ignored", {0, -1, 0.5}, {0, 2, 0.5},
         {0, 0, 1, 0, 0, 0, 0}, 0, 0, false},
        {"a ray through the face's edge names the edge", {-1, -1, 0.5}, {1, 1, 0.5}, {}, 1, QTP_ray_front_to_back, true},
        {"a ray starting on the face reports the hit at its start", {0, 0.5, 0.5}, {2, 0.5, 0.5}, {}, 1,
         QTP_ray_front_to_back, false},
        {"a hit at the start is dropped when asked", {0, 0.5, 0.5}, {2, 0.5, 0.5}, {0, 0, 0, 0, 1, 0, 0}, 0, 0, false},
        {"an ignored state is not reported", {-2, 0.5, 0.5}, {2, 0.5, 0.5}, {1, 0, 0, 0, 0, 0, 0}, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hit_list list;
        ray r = make_ray(c.from, c.to);
        const QTP_ray_hit_callback callback{record, &list};
        // A miss or a dropped hit also returns 0, so only the number of recorded hits tells them
        // apart from a reported one.
        EXPECT_EQ(QTP_ray_x_face(&callback, &r.start, &r.end, low_x, &c.options, NULL_DOUBLE, false), 0);
        ASSERT_EQ(static_cast<int>(list.hits.size()), c.hits);
        // With no hits there is no first element to look at.
        if (c.hits == 0) continue;
        EXPECT_EQ(list.hits[0].state, c.state);
        if (c.state == QTP_ray_in_surface) {
            // A ray lying in the plane has no single crossing point, so x holds the null value and
            // must not be used as a coordinate.
            EXPECT_EQ(list.hits[0].point.x, NULL_DOUBLE);
            EXPECT_EQ(list.hits[0].entity, nullptr);
        } else if (c.on_edge) {
            // The ray from (-1, -1, 0.5) to (1, 1, 0.5) meets x = 0 at (0, 0, 0.5), halfway up the
            // edge the face shares with the one at y = 0.
            EXPECT_EQ(list.hits[0].entity, as_node(cube_edge({0, 0, 0}, {0, 0, 1})));
        } else {
            EXPECT_EQ(list.hits[0].entity, nullptr);
        }
    }
}

TEST_F(QtpRay, TheCallbackStopsOrFailsTheWholeShell)
{
    struct {
        const char* name;
        int answer;
        // The shell's result is not the callback's answer: 2 becomes 1 for stopped, 3 becomes 2
        // for failed, and 0 when the ray ran to its end.
        int result;
    } cases[] = {{"2 stops", 2, 1}, {"3 fails", 3, 2}, {"anything else goes on", 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hit_list list;
        list.answer = c.answer;
        EXPECT_EQ(fire_at_shell(&list, {-2, 0.5, 0.5}, {2, 0.5, 0.5}, back), c.result);
        // The ray crosses two faces, so one hit shows that the second face was not reported after
        // the stop.
        EXPECT_EQ(list.hits.size(), c.result == 0 ? 2u : 1u);
    }
}

TEST_F(QtpRay, AFailedIntersectionIsAFailureNotAMiss)
{
    // The face lost its surface: the intersector cannot run on it.
    FACE_s* low_x = cube_face({-1, 0, 0});
    low_x->surface = nullptr;
    hit_list list;
    ray r = make_ray({-2, 0.5, 0.5}, {2, 0.5, 0.5});
    const QTP_ray_hit_callback callback{record, &list};
    // This ray would cross the face at (0, 0.5, 0.5), so an answer of 0 with no hits would pass
    // for a miss. The result 2 is what lets a caller tell the two apart.
    EXPECT_EQ(QTP_ray_x_face(&callback, &r.start, &r.end, low_x, nullptr, NULL_DOUBLE, false), 2);
    EXPECT_TRUE(list.hits.empty());
}

TEST_F(QtpRay, IgnoringTolerancesIsRefused)
{
    hit_list list;
    ray r = make_ray({-2, 0.5, 0.5}, {2, 0.5, 0.5});
    const QTP_ray_hit_callback callback{record, &list};
    // The last argument asks for tolerances to be ignored. The call raises an error rather than
    // returning a code, so the test compares the class and routine of what was raised.
    EXPECT_EQ(raised_by([&] { QTP_ray_x_face(&callback, &r.start, &r.end, cube_face({1, 0, 0}), nullptr, NULL_DOUBLE, true); }),
              "class 1 QTP_ray_x_face");
}

TEST_F(QtpRay, BoxRayClipsOnlyTheEndsOutsideTheBox)
{
    const box unit{{0, 1}, {0, 1}, {0, 1}};
    ray r = make_ray({-5, 0.5, 0.5}, {5, 0.5, 0.5});
    box_ray(&r.start, &r.end, unit);
    // The box is widened by this much on each side before clipping, so the clipped ends land just
    // outside the unit box, at -grow and 1 + grow.
    const double grow = 100 * RES_linear();
    EXPECT_NEAR(r.start.pvec.x, -grow, 1e-12);
    EXPECT_NEAR(r.end.pvec.x, 1 + grow, 1e-12);

    ray inside = make_ray({0.2, 0.5, 0.5}, {5, 0.5, 0.5});
    box_ray(&inside.start, &inside.end, unit);
    // Compared exactly, since an end that needs no clipping must keep its very value and not be
    // computed again.
    EXPECT_EQ(inside.start.pvec.x, 0.2) << "an end inside the box stays";
    EXPECT_NEAR(inside.end.pvec.x, 1 + grow, 1e-12);
}

// Clipping that gives no piece leaves the ray as it was: a line that
// misses the box quietly, a line that only touches the grown box at a
// corner (the piece collapsed to one point) with a report from `box_ray`.
TEST_F(QtpRay, BoxRayLeavesTheRayWhenTheClippingGivesNoPiece)
{
    const box unit{{0, 1}, {0, 1}, {0, 1}};
    const double grow = 100 * RES_linear();
    const vector corner{-grow, -grow, 0.5};
    // A unit direction along which x + y stays constant. On this line the sum is -2 grow, the
    // least it can be in the grown box and reached only at the corner, so the two meet in one
    // point. Going 2 back and 3 forward puts both ends outside.
    const vector diagonal{std::sqrt(0.5), -std::sqrt(0.5), 0};
    struct row {
        const char* name;
        vector from, to;
        bool reported;
    };
    for (const row& r : {row{"a line beside the box", {-5, 3, 0.5}, {5, 3, 0.5}, false},
                         row{"a line touching the grown box at a corner", corner - 2.0 * diagonal,
                             corner + 3.0 * diagonal, true}}) {
        SCOPED_TRACE(r.name);
        ray line = make_ray(r.from, r.to);
        // The latest error is read before and after the call; a changed sequence number shows that
        // the call itself made a report, whatever was recorded earlier.
        ERR_record before{};
        ERR_ask_nth_error(&before, 0);
        box_ray(&line.start, &line.end, unit);
        ERR_record after{};
        ERR_ask_nth_error(&after, 0);
        EXPECT_EQ(line.start.pvec, r.from);
        EXPECT_EQ(line.end.pvec, r.to);
        EXPECT_EQ(after.sequence != before.sequence, r.reported);
        if (r.reported) {
            EXPECT_STREQ(after.routine, "box_ray");
        }
    }
}

TEST_F(QtpRay, BoundaryHitsFindTheVertexBeforeTheEdge)
{
    FACE_s* low_x = cube_face({-1, 0, 0});
    node* entity = nullptr;
    // The origin is also the end of edges of the face, so this holds only if vertices are tried
    // first.
    EXPECT_TRUE(QTP__hit_on_face_boundary(&entity, {0, 0, 0}, low_x));
    EXPECT_EQ(entity, as_node(cube_vertex({0, 0, 0})));
    EXPECT_TRUE(QTP__hit_on_face_boundary(&entity, {0, 0, 0.5}, low_x));
    EXPECT_EQ(entity, as_node(cube_edge({0, 0, 0}, {0, 0, 1})));
    EXPECT_FALSE(QTP__hit_on_face_boundary(&entity, {0, 0.5, 0.5}, low_x));
    // The variable still held the edge from the call above, so null here shows that a point inside
    // the face clears it.
    EXPECT_EQ(entity, nullptr);
}

// A rational cylinder of radius 1 about z for z in [0, 1], u periodic round
// the axis (outward normal), v along it.
node* periodic_cylinder()
{
    const double h = std::sqrt(0.5);
    // Each row is x, y and weight. The circle is four quadratic quarter arcs whose middle points
    // sit on the corners of the square with weight sqrt(0.5), which puts the middle of the first
    // arc at (0.707, 0.707), on the unit circle. The ninth row repeats the first to close it.
    const double c[9][3] = {{1, 0, 1}, {1, 1, h}, {0, 1, 1}, {-1, 1, h}, {-1, 0, 1},
                            {-1, -1, h}, {0, -1, 1}, {1, -1, h}, {1, 0, 1}};
    std::vector<double> v;
    for (const auto& p : c)
        for (double z : {0.0, 1.0}) v.insert(v.end(), {p[2] * p[0], p[2] * p[1], p[2] * z, p[2]});
    const double uk[] = {0, 1, 2, 3, 4}, vk[] = {0, 1};
    // The multiplicities add up to the number of control points plus the degree plus one: 12 = 9 +
    // 2 + 1 round the axis and 4 = 2 + 1 + 1 along it.
    const int um[] = {3, 2, 2, 2, 3}, vm[] = {2, 2};
    return reinterpret_cast<node*>(GDS_create_b_surface_of_data(2, 1, 9, 2, v.data(), 5, 2, uk, vk, um, vm, true,
                                                                false, true, false, true, 4, '+', DS_temporary));
}

TEST_F(QtpRay, EveryCrossingOfABSurfaceFaceIsReported)
{
    // A face without loops: the whole cylinder.
    for (char sense : {'+', '-'}) {
        SCOPED_TRACE(std::string("face sense ") + sense);
        FACE_s* f = face(periodic_cylinder(), sense);
        hit_list list;
        ray r = make_ray({-2, 0.3, 0.5}, {2, 0.3, 0.5});
        const QTP_ray_hit_callback callback{record, &list};
        // Starts at a value the test does not accept, so a call that never finishes cannot look
        // like success.
        int result = -1;
        RUN_FAILING_ON_RAISE([&] { result = QTP_ray_x_face(&callback, &r.start, &r.end, f, nullptr, NULL_DOUBLE, false); },
                       "ICS__general");
        EXPECT_EQ(result, 0);
        ASSERT_EQ(list.hits.size(), 2u);
        // At y = 0.3 the unit circle has x = sqrt(1 - 0.3 * 0.3), about 0.954, on either side.
        const double x = std::sqrt(1 - 0.09);
        std::vector<double> xs{list.hits[0].point.x, list.hits[1].point.x};
        // Sorted because this test checks that both crossings are found, not the order in which
        // they are reported.
        std::sort(xs.begin(), xs.end());
        EXPECT_NEAR(xs[0], -x, 1e-7);
        EXPECT_NEAR(xs[1], x, 1e-7);
        for (const hit& h : list.hits) {
            // Entering the outward-facing cylinder is against its normal.
            const bool entering = h.point.x < 0;
            // The state expected when the face's sense agrees with the surface normal. A face of
            // sense '-' looks the other way, so the same crossing swaps front and back.
            const int along_normal = entering ? QTP_ray_front_to_back : QTP_ray_back_to_front;
            const int against = entering ? QTP_ray_back_to_front : QTP_ray_front_to_back;
            EXPECT_EQ(h.state, sense == '+' ? along_normal : against);
        }
    }
}

}  // namespace
