// Parameter-space queries on a net without periods or closed ranges, at the
// evaluations that make them do more than read: a pole vertex and a vertex
// without a parameter in a facet's box, and windings about points that lie
// on a loop's vertex or side, where the angle sum decides; and the
// model-space test of a segment against a loop, through its corners.

#include "tests/kernel/facet/net_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace net_test;
using PlainNetQueries = FacetNet;

int plain_net_reports(const report_capture& reports, const char* routine, const std::string& format)
{
    int n = 0;
    for (const captured_report& r : reports.all())
        if (r.routine == routine && r.format == format) ++n;
    return n;
}

fct_halfedge* plain_net_singular_head(fct_loop* loop)
{
    for (fct_halfedge* h : ring(loop))
        if (h->vertex->fvec.singular != 'X') return h;
    return nullptr;
}

TEST_F(PlainNetQueries, a_pole_vertex_takes_its_free_parameter_from_the_next_vertex_before_it_counts_in_the_box)
{
    // The pole's u (5) lies far outside the other corners; completed from
    // the vertex after it, it counts with that vertex's u.
    const fct_fvec corners[3] = {planar(1, 0), planar(5, 1, 'u'), planar(0, 0)};
    fct_facet* facet = FCT_make_polygon_facet(net, 3, nullptr, corners);
    fct_halfedge* pole = plain_net_singular_head(facet->loop);
    ASSERT_NE(pole, nullptr);
    const double next_u = pole->forward->vertex->fvec.u;
    const interval* box = FCT_pspace_facet_box(facet);
    EXPECT_EQ(pole->vertex->fvec.u, next_u) << "the pole holds the u of the vertex after it";
    EXPECT_EQ(pole->vertex->fvec.v, 1.0);
    EXPECT_EQ(box[0].low, 0.0);
    EXPECT_EQ(box[0].high, 1.0);
    EXPECT_EQ(box[1].low, 0.0);
    EXPECT_EQ(box[1].high, 1.0);

    // The box is kept until the facet's caches are cleared.
    pole->vertex->fvec.u = 7.0;
    EXPECT_EQ(FCT_pspace_facet_box(facet)[0].high, 1.0);
    void* what = nullptr;
    fct_fvec p = planar(0.5, 0.25);
    EXPECT_EQ(FCT__pspace_pt_in_facet_periph(&what, &p, facet), FCT_inside_facet);
    EXPECT_EQ(what, facet);
}

TEST_F(PlainNetQueries, a_vertex_without_a_parameter_is_reported_by_the_box_each_time_it_is_computed)
{
    report_capture reports;
    const fct_fvec corners[4] = {planar(0, 0), planar(1, 0), planar(1, NULL_DOUBLE), planar(0, 1)};
    fct_facet* facet = FCT_make_polygon_facet(net, 4, nullptr, corners);
    const std::string message = "Can't get non-singular pt from $fct_fvec and $fct_fvec";
    FCT_pspace_facet_box(facet);
    EXPECT_EQ(plain_net_reports(reports, "FCT_pspace_facet_box", message), 1);
    FCT_pspace_facet_box(facet);
    EXPECT_EQ(plain_net_reports(reports, "FCT_pspace_facet_box", message), 1) << "a cached box walks nothing";
    FCT_clear_facet_caches(facet);
    FCT_pspace_facet_box(facet);
    EXPECT_EQ(plain_net_reports(reports, "FCT_pspace_facet_box", message), 2);
}

TEST_F(PlainNetQueries, points_on_a_loop_are_wound_by_the_angle_sum)
{
    // At a corner of the unit square the two sides through it add nothing
    // (each reported) and the other two a quarter turn in all. On the
    // slanted side of the triangle (0,0), (2,0), (0,2) that side adds a half
    // turn and the other two a quarter turn each.
    fct_facet* unit = square(net, 0, 0, 1, 1);
    const fct_fvec corners[3] = {planar(2, 0), planar(0, 2), planar(0, 0)};
    fct_facet* triangle = FCT_make_polygon_facet(net, 3, nullptr, corners);
    struct on_loop_case {
        const char* name;
        fct_facet* facet;
        double u, v;
        int dizzy;        // with the net's sense '+'
        int end_of_line;  // "Test point is at end of line" reports
    };
    const on_loop_case cases[] = {
        {"at a corner", unit, 0, 0, 0, 2},
        {"at the opposite corner", unit, 1, 1, 0, 2},
        {"in the middle of the slanted side", triangle, 1, 1, 1, 0},
        {"a quarter along the slanted side", triangle, 0.5, 1.5, 1, 0},
    };
    for (const char sense : {'+', '-'}) {
        net->sense = sense;
        for (const auto& c : cases) {
            report_capture reports;
            fct_fvec p = planar(c.u, c.v);
            EXPECT_EQ(FCT__pspace_dizzy_of_loop(&p, c.facet->loop), sense == '+' ? c.dizzy : -c.dizzy)
                << c.name << ", sense " << sense;
            EXPECT_EQ(plain_net_reports(reports, "FCT__pspace_dizzy_of_loop", "Test point is at end of line"),
                      c.end_of_line)
                << c.name << ", sense " << sense;
            EXPECT_EQ(p.u, c.u) << "the point keeps its parameters";
            EXPECT_EQ(p.v, c.v);
        }
    }
}

TEST_F(PlainNetQueries, a_first_point_query_completes_a_pole_in_a_hole_and_tests_the_point_against_every_loop)
{
    // The square [0,4]^2 with a clockwise hole [1.5,2.5]^2 whose corner
    // (2.5, 2.5) is a pole given u 9: the box completes it from the corner
    // after it (u 2.5) before the point is tested, whichever query asks
    // first; the hole then excludes its inside unless only the periphery
    // counts.
    struct first_query_case {
        const char* name;
        bool periphery;
        double u, v;
        fct_where where;
    };
    const first_query_case cases[] = {
        {"inside, periphery", true, 1, 1, FCT_inside_facet},
        {"inside", false, 1, 1, FCT_inside_facet},
        {"in the hole, periphery", true, 2, 2, FCT_inside_facet},
        {"in the hole", false, 2, 2, FCT_outside_facet},
        {"beyond the pole's given u, periphery", true, 6, 2, FCT_outside_facet},
        {"beyond the pole's given u", false, 6, 2, FCT_outside_facet},
    };
    for (const auto& c : cases) {
        fct_facet* facet = square(net, 0, 0, 4, 4);
        const fct_fvec corners[4] = {planar(1.5, 2.5), planar(9, 2.5, 'u'), planar(2.5, 1.5), planar(1.5, 1.5)};
        fct_loop* hole = hole_of_corners(facet, corners);
        fct_halfedge* pole = plain_net_singular_head(hole);
        ASSERT_NE(pole, nullptr);
        void* what = nullptr;
        fct_fvec p = planar(c.u, c.v);
        const fct_where where = c.periphery ? FCT__pspace_pt_in_facet_periph(&what, &p, facet)
                                            : FCT__pspace_point_in_facet(&what, &p, facet, nullptr);
        EXPECT_EQ(where, c.where) << c.name;
        EXPECT_EQ(what, where == FCT_inside_facet ? static_cast<void*>(facet) : nullptr) << c.name;
        EXPECT_LE(pole->vertex->fvec.u, 2.5) << c.name << ": the pole was completed";
        const interval* box = FCT_pspace_facet_box(facet);
        EXPECT_EQ(box[0].low, 0.0) << c.name;
        EXPECT_EQ(box[0].high, 4.0) << c.name;
    }
}

TEST_F(PlainNetQueries, a_segment_against_a_loop_reports_the_first_side_it_meets_in_ring_order)
{
    // The square [0,2]^2, whose sides end at (2,0), (2,2), (0,2), (0,0) in
    // ring order. A segment through a corner meets the side ending there; a
    // segment from a loop vertex skips the two sides at that vertex.
    fct_facet* quad = square(net, 0, 0, 2, 2);
    fct_vertex* origin = ending_at(quad->loop, 0, 0)->vertex;
    const vector up{0, 0, 1};
    struct segment_case {
        const char* name;
        fct_vertex* from;
        vector p, q;
        bool crosses;
        double end_u, end_v;  // the head of the side met
    };
    const segment_case cases[] = {
        {"upwards through the middle", nullptr, {1, -1, 0}, {1, 3, 0}, true, 2, 0},
        {"along the diagonal through two corners", nullptr, {-1, -1, 0}, {3, 3, 0}, true, 2, 0},
        {"through the corner (2,2) from outside", nullptr, {3, 1, 0}, {1, 3, 0}, true, 2, 2},
        {"wholly outside", nullptr, {3, -1, 0}, {3, 3, 0}, false, 0, 0},
        {"from the corner (0,0) out through the right side", origin, {}, {3, 1, 0}, true, 2, 2},
        {"from the corner (0,0) to the inside", origin, {}, {1, 1.5, 0}, false, 0, 0},
        {"along the bottom side beyond it", nullptr, {-1, 0, 0}, {3, 0, 0}, true, 2, 0},
    };
    for (const auto& c : cases) {
        fct_halfedge* crossed = nullptr;
        EXPECT_EQ(FCT__fspace_line_x_loop(&crossed, c.from, nullptr, c.p, c.q, quad->loop, up), c.crosses) << c.name;
        if (!c.crosses) {
            EXPECT_EQ(crossed, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(crossed, nullptr) << c.name;
        EXPECT_EQ(crossed->vertex->fvec.u, c.end_u) << c.name;
        EXPECT_EQ(crossed->vertex->fvec.v, c.end_v) << c.name;
    }
}

TEST_F(PlainNetQueries, many_points_asked_at_once_are_answered_as_each_asked_alone)
{
    // A star of 48 corners (alternate radii 1 and 0.4 about (2, 3)) asked
    // about points at its corners, on its sides, a hair either side of them
    // and on a grid over its box and beyond: the answers for all points at
    // once equal those for each point alone, with the same reports, on an
    // identical facet, in either sense of the net.
    constexpr int corners = 48;
    const double pi = 3.14159265358979323846;
    std::vector<fct_fvec> ring;
    for (int k = 0; k < corners; ++k) {
        const double r = k % 2 == 0 ? 1.0 : 0.4, a = 2.0 * pi * k / corners;
        ring.push_back(planar(2.0 + r * std::cos(a), 3.0 + r * std::sin(a)));
    }
    std::vector<fct_fvec> points;
    for (int k = 0; k < corners; ++k) {
        const fct_fvec& a = ring[k];
        const fct_fvec& b = ring[(k + 1) % corners];
        points.push_back(planar(a.u, a.v));
        for (const double t : {0.25, 0.5})
            for (const double off : {0.0, 1e-13, -1e-13, 1e-9})
                points.push_back(planar(a.u + t * (b.u - a.u) + off, a.v + t * (b.v - a.v) - off));
    }
    for (int i = 0; i <= 24; ++i)
        for (int j = 0; j <= 24; ++j) points.push_back(planar(0.8 + 0.1 * i, 1.8 + 0.1 * j));
    for (const char sense : {'+', '-'}) {
        net->sense = sense;
        fct_facet* const alone = FCT_make_polygon_facet(net, corners, nullptr, ring.data());
        fct_facet* const together = FCT_make_polygon_facet(net, corners, nullptr, ring.data());
        std::vector<fct_where> expected;
        std::vector<fct_fvec> asked_alone = points, asked_together = points;
        report_capture alone_reports;
        for (fct_fvec& p : asked_alone) {
            void* what = nullptr;
            expected.push_back(FCT__pspace_point_in_facet(&what, &p, alone, nullptr));
        }
        const std::size_t alone_count = alone_reports.all().size();
        std::vector<fct_fvec*> pointers;
        for (fct_fvec& p : asked_together) pointers.push_back(&p);
        std::vector<fct_where> where(points.size(), FCT_on_edge);
        report_capture together_reports;
        FCT__pspace_points_in_facet(where.data(), pointers.data(), static_cast<int>(pointers.size()), together);
        EXPECT_EQ(together_reports.all().size(), alone_count) << "sense " << sense;
        int inside = 0;
        for (std::size_t k = 0; k < points.size(); ++k) {
            EXPECT_EQ(where[k], expected[k]) << "point " << k << " (" << points[k].u << ", " << points[k].v
                                             << "), sense " << sense;
            if (expected[k] == FCT_inside_facet) ++inside;
        }
        EXPECT_GT(inside, 50) << "the grid meets the inside";
        EXPECT_LT(inside, static_cast<int>(points.size()) - 50) << "and the outside";
    }
}

}  // namespace
