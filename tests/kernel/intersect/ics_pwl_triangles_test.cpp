// A polyline against a triangulation: segment/triangle ranges and sides,
// the sphere and box pre-tests, whole polylines giving hit records in
// segment order, segments outside the box skipped, and the caller's
// resolution and work memory given back, also when a failure unwinds out
// of the segment loop.
#include "kernel/intersect/ics.h"

#include "kernel/data/ds.h"
#include "kernel/maths/res.h"

#include "tests/kernel/geometry/eval_fixture.h"
#include "tests/kernel/intersect/ics_pwl_records.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using pwl_records::flat;

// Tests the polyline/triangulation search from its parts up to whole runs. The segment, point,
// sphere and box checks are called directly on hand-made shapes, with t as the tolerance for a
// segment against a triangle. Whole runs build a grid and a polyline, pass a hit pool to
// ICS__polyline_x_triangles and walk the returned list through next; the run also sets the flag of
// each triangle it hits. The last test counts work blocks and raises an interrupt from a poll hook
// to see what a broken-off run leaves behind.
constexpr double t = 1e-3;

class PolylineTriangles : public Evaluation {
protected:
    // Meaningful only as the difference of two readings, since other temporary blocks may be live
    // as well.
    static int live_blocks()
    {
        DS_statistics_t s;
        DS_statistics(&s);
        return s.temporary_blocks;
    }
};

struct segment_case {
    std::string name;
    vector p0, p1;
    bool hits;
    interval range;  // expected fractions when it hits
    // 1 when the segment runs along the triangle's normal, -1 when it runs against it, 0 when it
    // lies in the plane or is too short to tell.
    double side;
};

TEST_F(PolylineTriangles, SegmentAgainstTriangle)
{
    pwl_approximation tri = pwl_records::single_triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    const double lin = RES_linear();
    // The segment just outside the edge passes t / 2 from it, so it stays within t of the edge for
    // t * sqrt(0.75) above and below the plane; over its length 2 that is t * sqrt(0.75) / 2. The
    // very short segment also crosses at right angles, yet it is hit over its whole range with
    // side 0.
    const std::vector<segment_case> cases = {
        {"crossing the interior at right angles", {0.2, 0.2, -1}, {0.2, 0.2, 1}, true, {0.5 - t / 2, 0.5 + t / 2}, 1},
        {"the same the other way", {0.2, 0.2, 1}, {0.2, 0.2, -1}, true, {0.5 - t / 2, 0.5 + t / 2}, -1},
        {"shorter than twice the resolution, at the plane", {0.2, 0.2, -0.5 * lin}, {0.2, 0.2, 0.5 * lin}, true,
         {0, 1}, 0},
        {"lying in the plane over the interior", {0.1, 0.1, 0}, {0.3, 0.2, 0}, true, {0, 1}, 0},
        {"crossing the plane just outside an edge, within the tolerance", {0.5, -t / 2, -1}, {0.5, -t / 2, 1}, true,
         {0.5 - t * std::sqrt(0.75) / 2, 0.5 + t * std::sqrt(0.75) / 2}, 1},
        {"above the plane on one side", {0.2, 0.2, 2 * t}, {0.4, 0.3, 3 * t}, false, {}, 0},
        {"crossing the plane away from the triangle", {2, 2, -1}, {2, 2, 1}, false, {}, 0},
        {"parallel to the plane just beyond the tolerance", {0.1, 0.1, 1.01 * t}, {0.3, 0.2, 1.01 * t}, false, {},
         0},
    };
    for (const auto& c : cases) {
        pwl_triangle* triangle = &tri.surface.triangles[0];
        double low = 0, high = 0, side = 0;
        const double length = gap(c.p0, c.p1);
        const bool hit = ICS__segment_x_triangle(&low, &high, &side, c.p0, c.p1, length, &tri, triangle, t);
        // A wrong answer ends the test here, because the checks that follow depend on which way it
        // went.
        ASSERT_EQ(hit, c.hits) << c.name;
        if (!hit) {
            EXPECT_EQ(low, NULL_DOUBLE) << c.name;
            EXPECT_EQ(side, NULL_DOUBLE) << c.name;
            continue;
        }
        EXPECT_NEAR(low, c.range.low, 1e-9) << c.name;
        EXPECT_NEAR(high, c.range.high, 1e-9) << c.name;
        EXPECT_NEAR(side, c.side, 1e-12) << c.name;
    }
    PWL_delete_approximation(&tri);
}

TEST_F(PolylineTriangles, PointInTriangleTakesItsEdgesAsInside)
{
    const vector a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0}, n{0, 0, 1};
    // Height along the normal plays no part, so a point 5 above is inside. There is no tolerance
    // across an edge either: 1e-9 beyond one is already outside.
    EXPECT_TRUE(ICS__point_in_triangle({0.2, 0.2, 5}, a, b, c, n)) << "a point above the interior";
    EXPECT_TRUE(ICS__point_in_triangle({0.5, 0, 0}, a, b, c, n)) << "a point on an edge";
    EXPECT_TRUE(ICS__point_in_triangle({0.5, 0.5, 0}, a, b, c, n)) << "a point on the long edge";
    EXPECT_FALSE(ICS__point_in_triangle({0.5, -1e-9, 0}, a, b, c, n)) << "just beyond an edge";
    EXPECT_FALSE(ICS__point_in_triangle({0.6, 0.6, 0}, a, b, c, n)) << "beyond the long edge";
}

struct sphere_case {
    std::string name;
    vector p0, p1;
    bool near;
};

TEST_F(PolylineTriangles, SegmentNearSphere)
{
    const vector centre{0, 0, 0};
    const double r = 0.5;
    // Distance is taken to the segment, not to its line. The last two cases lie on a line through
    // the centre, but their nearest points, the start of one and the end of the other, are 1 away
    // from it, beyond the radius 0.5.
    const std::vector<sphere_case> cases = {
        {"an end inside", {0.1, 0, 0}, {3, 3, 3}, true},
        {"passing through", {-2, 0.3, 0}, {2, 0.3, 0}, true},
        {"passing by beyond the radius", {-2, 0.6, 0}, {2, 0.6, 0}, false},
        {"its line through the centre but ending before it", {1, 0, 0}, {2, 0, 0}, false},
        {"starting after the centre", {-2, 0, 0}, {-1, 0, 0}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(ICS__segment_near_sphere(c.p0, c.p1, centre, r), c.near) << c.name;
}

struct box_case {
    std::string name;
    box region;
    bool near;
};

TEST_F(PolylineTriangles, TriangleNearBox)
{
    // The triangle lies in the plane z = x + y.
    pwl_approximation tri = pwl_records::single_triangle({0, 0, 0}, {1, 0, 1}, {0, 1, 1});
    // Over x and y from 0.6 the plane has z of at least 1.2, so a box topped at 0.5 is clear of
    // it, while one topped at 1.2 - 1e-4 is within 1e-3. That box is near although the triangle,
    // where x + y is at most 1, does not reach it: a true answer is only a reason to look closer.
    const std::vector<box_case> cases = {
        {"a column through the triangle", {{0.1, 0.2}, {0.1, 0.2}, {-5, 5}}, true},
        {"a box the vertices reach but the plane passes below", {{0.6, 1}, {0.6, 1}, {0, 0.5}}, false},
        {"the same box within the tolerance of the plane", {{0.6, 1}, {0.6, 1}, {0, 1.2 - 1e-4}}, true},
        {"a box beside the triangle on the x axis", {{1.5, 2}, {0, 1}, {0, 2}}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ICS__triangle_near_box(&tri.surface.triangles[0], &tri, c.region, 1e-3), c.near) << c.name;
    // The record was made with a null normal, so the check writes to the triangle it is given.
    EXPECT_FALSE(vector_is_null(tri.surface.triangles[0].normal)) << "the normal is filled on the way";
    PWL_delete_approximation(&tri);
}

TEST_F(PolylineTriangles, HitsComeInSegmentOrderWithTheSegmentIndexAdded)
{
    // A polyline that crosses the plane z = 0 (a 3 x 3 grid over [0, 2]^2)
    // downwards in its second segment and back up in its fourth.
    pwl_approximation surface = pwl_records::grid(flat, {0, 2}, {0, 2}, 3, 3);
    // Parameters are 0 to 4, one per point, so a hit's range is the segment index plus the
    // fraction along that segment: half way along segment 1 is 1.5.
    pwl_approximation curve =
        pwl_records::polyline({{0.3, 0.3, 2}, {0.3, 0.3, 1}, {0.3, 0.3, -1}, {1.7, 0.3, -1}, {1.7, 0.3, 1}});
    const box region{{-1, 3}, {-1, 3}, {-3, 3}};
    ICS_hit_pool pool = ICS__new_hit_pool();
    ICS_hit* head = ICS__polyline_x_triangles(&pool, &curve, &surface, region);
    ASSERT_NE(head, nullptr);
    std::vector<const ICS_hit*> hits;
    for (const ICS_hit* h = head; h != nullptr; h = h->next) hits.push_back(h);
    ASSERT_EQ(static_cast<int>(hits.size()), pool.count);
    // At least two, not exactly two: each crossing lies on a diagonal of its grid cell, where two
    // triangles may share it.
    ASSERT_GE(hits.size(), 2u);
    const double tol = RES_linear();
    EXPECT_NEAR(hits.front()->range.low, 1.5, 1e-6) << "the downward crossing, half way along segment 1";
    EXPECT_LT(hits.front()->side, -0.99) << "crossing against the triangles' normal";
    EXPECT_NEAR(hits.back()->range.low, 3.5, 1e-6) << "the upward crossing, half way along segment 3";
    EXPECT_GT(hits.back()->side, 0.99);
    // Hits within one segment may come in any order, so a start may fall back by up to 1, the
    // parameter length of a segment.
    for (std::size_t i = 1; i < hits.size(); ++i)
        EXPECT_LE(hits[i - 1]->range.low, hits[i]->range.low + 1.0) << "records follow the segments";
    for (const ICS_hit* h : hits) {
        EXPECT_LE(h->range.low, h->inner_range.low);
        EXPECT_GE(h->range.high, h->inner_range.high);
        // The crossing segments are 2 long, so tol either side of the plane is a width of tol in
        // parameter; the bound of 3 * tol leaves room above that.
        EXPECT_LE(h->inner_range.high - h->inner_range.low, 2 * 1.5 * tol + 1e-12) << "narrow hits of a crossing";
        EXPECT_NE(surface.surface.triangles[h->triangle].flag, 0) << "a hit triangle is flagged";
        // Parameters below 2 belong to the downward crossing at x = 0.3, the others to the upward
        // one at x = 1.7. The grid has u equal to x, so x can be compared with the u interval.
        const double x = h->range.low < 2.0 ? 0.3 : 1.7;
        EXPECT_LE(h->u_interval.low, x) << "the hit triangle's u interval holds the crossing";
        EXPECT_GE(h->u_interval.high, x);
        EXPECT_FALSE(h->merged);
    }
    // The collected hits point at records of this pool, so none may be used after this.
    ICS__free_hit_pool(&pool);
    PWL_delete_approximation(&curve);
    PWL_delete_approximation(&surface);
}

TEST_F(PolylineTriangles, SegmentsOutsideTheBoxAreNotTried)
{
    // The triangles of the cell [1, 2] x [0, 1] touch the box, and the
    // polyline crosses them at x = 1.5, outside the box: no hit.
    pwl_approximation surface = pwl_records::grid(flat, {0, 2}, {0, 1}, 3, 2);
    pwl_approximation curve = pwl_records::polyline({{1.5, 0.5, -1}, {1.5, 0.5, 1}});
    ICS_hit_pool pool = ICS__new_hit_pool();
    EXPECT_EQ(ICS__polyline_x_triangles(&pool, &curve, &surface, {{0, 1}, {0, 1}, {-1, 1}}), nullptr);
    EXPECT_EQ(pool.count, 0);
    // The flag marks a hit: triangles that merely touch the box keep 0.
    for (int k = 0; k < surface.surface.n_triangles; ++k) EXPECT_EQ(surface.surface.triangles[k].flag, 0) << k;
    // The same polyline with a box that holds it is hit.
    EXPECT_NE(ICS__polyline_x_triangles(&pool, &curve, &surface, {{0, 2}, {0, 1}, {-1, 1}}), nullptr);
    ICS__free_hit_pool(&pool);
    PWL_delete_approximation(&curve);
    PWL_delete_approximation(&surface);
}

// Raises an interrupt at the first hold left once the work blocks number
// more than the armed baseline.
struct interrupt_on_new_block {
    // Negative means disarmed. It is static because the hook takes no arguments and has no other
    // way to get it.
    static inline int baseline = -1;
    static void hook()
    {
        if (baseline < 0) return;
        DS_statistics_t s;
        DS_statistics(&s);
        if (s.temporary_blocks <= baseline) return;
        // Disarmed before raising, so that a later poll with the count still high does not raise
        // again.
        baseline = -1;
        ERR_interrupt();
    }
};

TEST_F(PolylineTriangles, ResolutionAndWorkMemoryComeBackOnEveryExit)
{
    // 72 triangles: the selection flags take a work block.
    pwl_approximation surface = pwl_records::grid(flat, {0, 2}, {0, 2}, 7, 7);
    pwl_approximation curve = pwl_records::polyline({{0.3, 0.3, 1}, {0.3, 0.3, -1}});
    const box region{{-1, 3}, {-1, 3}, {-3, 3}};
    // A resolution set just for this test, so the checks below can tell whether the call put the
    // caller's own value back.
    const RES_linear_scope callers(2e-8);
    ASSERT_EQ(RES_linear(), 2e-8);
    ICS_hit_pool pool = ICS__new_hit_pool();
    // Read after the surface, curve and pool are made, so any rise comes from the call itself.
    const int before = live_blocks();

    ICS_hit* head = nullptr;
    ASSERT_EQ(raised_by([&] { head = ICS__polyline_x_triangles(&pool, &curve, &surface, region); }), "");
    EXPECT_NE(head, nullptr);
    EXPECT_EQ(RES_linear(), 2e-8) << "the caller's resolution after a return";
    EXPECT_EQ(live_blocks(), before + pool.blocks->list_length) << "only the pool's blocks stay";
    ICS__free_hit_pool(&pool);

    // A new pool, so that the call has to take the pool's first block again.
    pool = ICS__new_hit_pool();
    const int again = live_blocks();
    // The selection flags' block is expected; the one after it is the
    // pool's first block.
    interrupt_on_new_block::baseline = again + 1;
    const ERR_hook previous = ERR_set_poll_hook(&interrupt_on_new_block::hook);
    const std::string raised = raised_by([&] { ICS__polyline_x_triangles(&pool, &curve, &surface, region); });
    ERR_set_poll_hook(previous);
    // Disarms the hook even if it never fired.
    interrupt_on_new_block::baseline = -1;
    // Searching backwards from position 0 can match only there, so this asks whether the text
    // starts with "class 1".
    EXPECT_EQ(raised.rfind("class 1", 0), 0u) << raised;
    EXPECT_EQ(RES_linear(), 2e-8) << "the caller's resolution after an unwind";
    EXPECT_EQ(live_blocks(), again + 1) << "the selection flags are freed; the pool's new block stays in its frame";
    // The pool can still be freed after the interrupt.
    ICS__free_hit_pool(&pool);
    PWL_delete_approximation(&curve);
    PWL_delete_approximation(&surface);
}

}  // namespace
