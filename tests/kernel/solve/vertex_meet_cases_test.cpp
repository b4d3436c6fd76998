// Two bounded curves sharing an end point, settled as meeting only there or
// left open: lines, a closed circle with a line leaving its plane, and arcs
// whose tangent cones are too wide to tell anything.
#include "kernel/solve/mar.h"

#include "kernel/intersect/icc.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "tests/kernel/geometry/geometry_fixture.h"

#include <cmath>
#include <numbers>

namespace {

class VertexMeetCases : public GeometryEnquiry {
protected:
    static node* line(vector from, vector to)
    {
        const vector d = to - from;
        return reinterpret_cast<node*>(GDS_create_line(from, (1.0 / length(d)) * d, DS_temporary));
    }
    // The cvec of a line made by `line` at the given point (its parameter
    // is the distance from the line's root).
    static cvec on_line(node* l, vector from, vector p) { return {l, p, length(p - from)}; }
    // The unit circle about the origin with the given normal and x axis.
    static node* circle(vector normal, vector x_axis)
    {
        return reinterpret_cast<node*>(GDS_create_circle({0, 0, 0}, normal, 1.0, DS_temporary, x_axis));
    }
    static cvec on_circle(node* c, vector x_axis, vector y_axis, double angle)
    {
        return {c, std::cos(angle) * x_axis + std::sin(angle) * y_axis, angle};
    }
};

TEST_F(VertexMeetCases, TwoLinesSharingAnEndAreRecordedAndClassifiedAgainstAPlane)
{
    node* a = line({0, 0, 0}, {1, 0, 0});
    node* b = line({0, 1, 0}, {0, 0, 0});
    const cvec a0 = on_line(a, {0, 0, 0}, {0, 0, 0}), a1 = on_line(a, {0, 0, 0}, {1, 0, 0});
    const cvec b0 = on_line(b, {0, 1, 0}, {0, 1, 0}), b1 = on_line(b, {0, 1, 0}, {0, 0, 0});
    node* up = reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, {1, 0, 0}));
    node* down = reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, {0, 0, -1}, DS_temporary, {1, 0, 0}));
    struct row {
        const char* name;
        node* surface;
        int crossing;
    };
    // The tangents are +x and -y: normal . (t1 x t2) is -1 about +z.
    const row rows[] = {{"no surface", nullptr, 4}, {"the plane z = 0 up", up, 2}, {"the plane z = 0 down", down, 3}};
    for (const row& r : rows) {
        ICC_result result{};
        ASSERT_TRUE(curves_meet_only_at_vertex({0, 0, 0}, &a0, &a1, &b0, &b1, r.surface, &result)) << r.name;
        EXPECT_EQ(result.at_ends, 3) << r.name;
        EXPECT_EQ(result.position_1, 1) << r.name << ": the start of the first";
        EXPECT_EQ(result.position_2, 2) << r.name << ": the end of the second";
        EXPECT_EQ(result.crossing, r.crossing) << r.name;
        ASSERT_NE(result.cvec_1, nullptr);
        EXPECT_EQ(result.cvec_1->curve, a) << r.name;
        EXPECT_EQ(result.cvec_2->curve, b) << r.name;
        EXPECT_EQ(result.next, nullptr) << r.name << ": one result";
        ICC_free_results(&result);
    }
}

TEST_F(VertexMeetCases, SettledOrLeftOpen)
{
    const double pi = std::numbers::pi;
    const vector x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
    node* flat = circle(z, x);
    const cvec flat_start = on_circle(flat, x, y, 0), flat_end = on_circle(flat, x, y, 2 * pi);

    // A line leaving (1, 0, 0) outwards at the given angle to the plane z = 0.
    const auto leaving = [&](double degrees) {
        const double a = degrees * pi / 180.0;
        const vector from{1, 0, 0}, to = from + vector{std::cos(a), 0, std::sin(a)};
        node* l = line(from, to);
        return std::make_pair(on_line(l, from, from), on_line(l, from, to));
    };
    const auto steep = leaving(60), shallow = leaving(5);

    // The 60-degree line started 0.9 of the resolution beyond (1, 0, 0):
    // its start meets the circle's start, and the vertex 0.9 of the
    // resolution before (1, 0, 0) meets the circle's start too, but not the
    // line's.
    const double nudge = 0.9 * RES_linear();
    const vector nudged_from{1 + nudge, 0, 0};
    node* nudged = line(nudged_from, nudged_from + (steep.second.pvec - steep.first.pvec));
    const cvec nudged_start = on_line(nudged, nudged_from, nudged_from);
    const cvec nudged_end = on_line(nudged, nudged_from, nudged_from + (steep.second.pvec - steep.first.pvec));

    node* a = line({0, 0, 0}, {1, 0, 0});
    node* same = line({0, 0, 0}, {2, 0, 0});
    const cvec a0 = on_line(a, {0, 0, 0}, {0, 0, 0}), a1 = on_line(a, {0, 0, 0}, {1, 0, 0});
    const cvec s0 = on_line(same, {0, 0, 0}, {0, 0, 0}), s1 = on_line(same, {0, 0, 0}, {2, 0, 0});

    // A second closed circle through (1, 0, 0), in the plane x = z.
    const vector tilted_normal = (1.0 / std::sqrt(2.0)) * vector{1, 0, -1};
    const vector tilted_y = cross(tilted_normal, x);
    node* upright = circle(tilted_normal, x);
    const cvec upright_start = on_circle(upright, x, tilted_y, 0), upright_end = on_circle(upright, x, tilted_y, 2 * pi);

    // Two arcs of 170 degrees from (1, 0, 0): their tangents turn through
    // 170 degrees, so each cone is more than 72 degrees wide; the second
    // lies in a plane tipped 10 degrees about the x axis, so the axes are
    // close.
    const double tip = 10.0 * pi / 180.0;
    const vector tipped_normal{0, -std::sin(tip), std::cos(tip)};
    const vector tipped_y = cross(tipped_normal, x);
    node* arc_1 = circle(z, x);
    node* arc_2 = circle(tipped_normal, x);
    const double sweep = 170.0 * pi / 180.0;
    const cvec p0 = on_circle(arc_1, x, y, 0), p1 = on_circle(arc_1, x, y, sweep);
    const cvec q0 = on_circle(arc_2, x, tipped_y, 0), q1 = on_circle(arc_2, x, tipped_y, sweep);

    struct row {
        const char* name;
        vector vertex;
        const cvec *a_start, *a_end, *b_start, *b_end;
        bool settled;
    };
    const row rows[] = {
        {"two coincident lines", {0, 0, 0}, &a0, &a1, &s0, &s1, false},
        {"two closed curves", {1, 0, 0}, &flat_start, &flat_end, &upright_start, &upright_end, false},
        {"the circle and a line leaving its plane at 60 degrees", {1, 0, 0}, &flat_start, &flat_end, &steep.first,
         &steep.second, true},
        {"the line at 60 degrees and the circle", {1, 0, 0}, &steep.first, &steep.second, &flat_start, &flat_end,
         true},
        {"the circle and a line whose start is off the vertex", {1 - nudge, 0, 0}, &flat_start, &flat_end,
         &nudged_start, &nudged_end, false},
        {"the circle and a line leaving its plane at 5 degrees", {1, 0, 0}, &flat_start, &flat_end, &shallow.first,
         &shallow.second, false},
        {"two arcs with cones wider than 72 degrees and close axes", {1, 0, 0}, &p0, &p1, &q0, &q1, false},
    };
    for (const row& r : rows) {
        ICC_result result{};
        EXPECT_EQ(curves_meet_only_at_vertex(r.vertex, r.a_start, r.a_end, r.b_start, r.b_end, nullptr, &result),
                  r.settled)
            << r.name;
        if (r.settled) {
            EXPECT_EQ(result.at_ends, 3) << r.name;
            const bool circle_first = r.a_start == &flat_start;
            EXPECT_EQ(circle_first ? result.position_1 : result.position_2, 3)
                << r.name << ": the start of a closed curve";
            EXPECT_EQ(circle_first ? result.position_2 : result.position_1, 1) << r.name << ": the line's start";
        } else {
            EXPECT_EQ(result.cvec_1, nullptr) << r.name << ": nothing recorded";
        }
        ICC_free_results(&result);
    }
}

}  // namespace
