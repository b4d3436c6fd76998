// Face/curve intersection on hand-built faces: the unit square on z = 0
// and a full cylinder face, with pieces of lines and circles. Tolerance 0
// (half of `RES_linear`) throughout.
#include "kernel/base/err.h"
#include "kernel/base/err_listener.h"
#include "kernel/base/utl.h"
#include "kernel/interface/init.h"
#include "kernel/intersect/ifa.h"
#include "tests/kernel/geometry/face_loop_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

class FaceXCurve : public FaceLoops {
protected:
    FACE_s* square = nullptr;
    std::vector<VERTEX_s*> corners;  // (0,0), (1,0), (1,1), (0,1)

    void SetUp() override
    {
        FaceLoops::SetUp();
        square = face(plane());
        LOOP_s* loop = polygon_loop(square, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
        HALFEDGE_s* h = loop->halfedge;
        for (int k = 0; k < 4; ++k, h = h->forward) corners.push_back(h->other->vertex);
        for (VERTEX_s* v : corners) v->halfedge = nullptr;
    }

    // A cvec of a line through a with direction d, at the point p on it.
    static cvec line_cvec(node* line, vector a, vector d, vector p)
    {
        return {line, p, dot(p - a, d)};
    }

    struct piece {
        node* curve;
        cvec start, end;
    };

    static piece segment(vector a, vector b)
    {
        const vector d0 = b - a;
        const vector d = (1.0 / std::sqrt(dot(d0, d0))) * d0;
        node* line = as_node(GDS_create_line(a, d, DS_temporary));
        return {line, line_cvec(line, a, d, a), line_cvec(line, a, d, b)};
    }

    static piece full_circle(vector centre, double radius)
    {
        node* c = as_node(circle(centre, {0, 0, 1}, radius));
        cvec s{}, e{};
        QCU_cvec_at_parm(&s, nullptr, 0, 0.0, c);
        QCU_cvec_at_parm(&e, nullptr, 0, 2 * std::numbers::pi, c);
        return {c, s, e};
    }

    static IFA_result_t run(IFA_i** out, FACE_s* f, piece& p)
    {
        return IFA_face_x_curve(out, f, &p.start, &p.end, IFA_no_singular_points, nullptr, 0.0, nullptr, nullptr,
                                true, NULL_DOUBLE, NULL_DOUBLE);
    }

    static std::vector<IFA_i*> list_of(IFA_i* head)
    {
        std::vector<IFA_i*> out;
        for (IFA_i* i = head; i != nullptr && out.size() < 100; i = i->next) out.push_back(i);
        return out;
    }

    static bool near(vector a, vector b, double tol = 1e-7)
    {
        const vector d = a - b;
        return dot(d, d) <= tol * tol;
    }

    // The routine names of the newest n reports.
    static std::vector<std::string> recent_routines(int n)
    {
        std::vector<std::string> out;
        for (int k = 0; k > -n; --k) {
            ERR_record r;
            ERR_ask_nth_error(&r, k);
            out.push_back(r.routine);
        }
        return out;
    }
};

// ---------------------------------------------------------------------------
// Lines across, into and along the square
// ---------------------------------------------------------------------------

TEST_F(FaceXCurve, line_across_the_square_gives_one_in_face_interval_from_enter_to_leave)
{
    piece p = segment({-1, 0.5, 0}, {2, 0.5, 0});
    IFA_i* out = nullptr;
    ASSERT_EQ(run(&out, square, p), IFA_normal);
    const auto intervals = list_of(out);
    ASSERT_EQ(intervals.size(), 1u);
    const IFA_i* i = intervals[0];
    EXPECT_EQ(i->type, IFA_in_face);
    EXPECT_EQ(i->face, square);
    EXPECT_EQ(i->lower->type, IFA_enter);
    EXPECT_EQ(i->upper->type, IFA_leave);
    EXPECT_TRUE(near(i->lower->curve_cvec.pvec, {0, 0.5, 0})) << i->lower->curve_cvec.pvec.x;
    EXPECT_TRUE(near(i->upper->curve_cvec.pvec, {1, 0.5, 0})) << i->upper->curve_cvec.pvec.x;
    EXPECT_EQ(i->lower->interval_type, IFA_start);
    EXPECT_EQ(i->upper->interval_type, IFA_end);
    EXPECT_EQ(i->lower->interval, i);
    EXPECT_NE(i->lower->halfedge, nullptr);
}

TEST_F(FaceXCurve, reversed_line_swaps_enter_and_leave_sides)
{
    piece p = segment({2, 0.5, 0}, {-1, 0.5, 0});
    IFA_i* out = nullptr;
    ASSERT_EQ(run(&out, square, p), IFA_normal);
    ASSERT_EQ(list_of(out).size(), 1u);
    EXPECT_TRUE(near(out->lower->curve_cvec.pvec, {1, 0.5, 0}));
    EXPECT_TRUE(near(out->upper->curve_cvec.pvec, {0, 0.5, 0}));
    EXPECT_EQ(out->lower->type, IFA_enter);
    EXPECT_EQ(out->upper->type, IFA_leave);
}

TEST_F(FaceXCurve, line_starting_inside_gets_an_unusable_lower_end_at_the_curve_start)
{
    piece p = segment({0.5, 0.5, 0}, {2, 0.5, 0});
    IFA_i* out = nullptr;
    ASSERT_EQ(run(&out, square, p), IFA_normal);
    ASSERT_EQ(list_of(out).size(), 1u);
    EXPECT_EQ(out->type, IFA_in_face);
    EXPECT_EQ(out->lower->type, IFA_unusable);
    EXPECT_EQ(out->lower->curve_position, IFA_start_curve);
    EXPECT_TRUE(near(out->lower->curve_cvec.pvec, {0.5, 0.5, 0}));
    EXPECT_EQ(out->upper->type, IFA_leave);
}

TEST_F(FaceXCurve, line_touching_only_a_corner_gives_a_point_interval_of_contact_ends)
{
    piece p = segment({0, 2, 0}, {2, 0, 0});
    IFA_i* out = nullptr;
    ASSERT_EQ(run(&out, square, p), IFA_normal);
    const auto intervals = list_of(out);
    ASSERT_EQ(intervals.size(), 1u);
    EXPECT_EQ(out->type, IFA_point);
    EXPECT_EQ(out->lower->type, IFA_contact_point);
    EXPECT_EQ(out->upper->type, IFA_contact_point);
    EXPECT_EQ(out->lower->vertex, corners[2]);
    EXPECT_EQ(out->upper->vertex, corners[2]);
    EXPECT_EQ(out->lower->interval_type, IFA_start_p);
    EXPECT_EQ(out->upper->interval_type, IFA_end_p);
}

TEST_F(FaceXCurve, line_through_two_corners_puts_its_ends_on_the_halfedges_running_to_them)
{
    // An end at a corner lies on the face's halfedge that runs to that
    // corner, whichever side of it the curve lies in the face.
    struct row {
        const char* name;
        vector from, to;
        int enter_corner, leave_corner;
    };
    const std::vector<row> rows = {
        {"diagonal up", {-1, -1, 0}, {2, 2, 0}, 0, 2},
        {"diagonal down", {2, 2, 0}, {-1, -1, 0}, 2, 0},
        {"other diagonal", {-1, 2, 0}, {2, -1, 0}, 3, 1},
    };
    for (const row& r : rows) {
        piece p = segment(r.from, r.to);
        IFA_i* out = nullptr;
        ASSERT_EQ(run(&out, square, p), IFA_normal) << r.name;
        const auto intervals = list_of(out);
        ASSERT_EQ(intervals.size(), 1u) << r.name;
        EXPECT_EQ(out->type, IFA_in_face) << r.name;
        EXPECT_EQ(out->lower->type, IFA_enter) << r.name;
        EXPECT_EQ(out->upper->type, IFA_leave) << r.name;
        EXPECT_EQ(out->lower->vertex, corners[r.enter_corner]) << r.name;
        EXPECT_EQ(out->upper->vertex, corners[r.leave_corner]) << r.name;
        ASSERT_NE(out->lower->halfedge, nullptr) << r.name;
        ASSERT_NE(out->upper->halfedge, nullptr) << r.name;
        EXPECT_EQ(out->lower->halfedge->vertex, corners[r.enter_corner]) << r.name;
        EXPECT_EQ(out->upper->halfedge->vertex, corners[r.leave_corner]) << r.name;
    }
}

TEST_F(FaceXCurve, closed_circle_starting_at_a_corner_runs_into_the_face_from_it)
{
    // A whole circle whose start lies at the corner (0,0): it enters the
    // square there and leaves it across the left edge at (0, 0.8).
    for (const bool reversed : {false, true}) {
        const vector centre{-0.3, 0.4, 0};
        node* c = as_node(circle(centre, {0, 0, reversed ? -1.0 : 1.0}, 0.5, {0.6, -0.8, 0}));
        cvec s{}, e{};
        QCU_cvec_at_parm(&s, nullptr, 0, 0.0, c);
        QCU_cvec_at_parm(&e, nullptr, 0, 2 * std::numbers::pi, c);
        piece p{c, s, e};
        IFA_i* out = nullptr;
        ASSERT_EQ(run(&out, square, p), IFA_normal) << reversed;
        const auto intervals = list_of(out);
        ASSERT_EQ(intervals.size(), 1u) << reversed;
        EXPECT_EQ(out->type, IFA_in_face) << reversed;
        const vector corner{0, 0, 0}, across{0, 0.8, 0};
        EXPECT_TRUE(near(out->lower->curve_cvec.pvec, reversed ? across : corner, 1e-6)) << reversed;
        EXPECT_TRUE(near(out->upper->curve_cvec.pvec, reversed ? corner : across, 1e-6)) << reversed;
    }
}

TEST_F(FaceXCurve, whole_circle_through_a_pinch_vertex_keeps_both_sides_when_its_seam_lies_within_the_vertex_tolerance)
{
    // One loop round the squares [0,1]x[0,1] and [-1,0]x[-1,0], passing
    // their common corner (the origin, tolerance 1e-6) twice. A circle
    // through the origin passes it from one square into the other, leaves
    // the square below across x = 0 at (0, -0.42), runs outside and comes
    // back into the square above across y = 0 at (0.42, 0) (or all this the
    // other way round). Its seam lies a little way from the origin, inside
    // the vertex tolerance, after or before it along the circle: the origin
    // still closes one interval and opens the next.
    FACE_s* f = face(plane());
    LOOP_s* loop = add_loop(f);
    const std::vector<vector> points = {{0, 0, 0}, {1, 0, 0},  {1, 1, 0},   {0, 1, 0},
                                        {0, 0, 0}, {-1, 0, 0}, {-1, -1, 0}, {0, -1, 0}};
    VERTEX_s* pinch = vertex({0, 0, 0});
    pinch->tolerance = 1e-6;
    std::vector<VERTEX_s*> vertices;
    for (size_t k = 0; k < points.size(); ++k) vertices.push_back(k % 4 == 0 ? pinch : vertex(points[k]));
    std::vector<HALFEDGE_s*> ring;
    for (size_t k = 0; k < points.size(); ++k) {
        const size_t next = (k + 1) % points.size();
        const vector d = points[next] - points[k];
        node* line = as_node(GDS_create_line(points[k], (1.0 / std::sqrt(dot(d, d))) * d, DS_temporary));
        ring.push_back(halfedge_of(edge(line, vertices[k], vertices[next]), '+'));
    }
    close_ring(loop, ring);

    const double radius = 0.3, a = radius / std::sqrt(2.0);
    const vector centre{a, -a, 0};
    const vector above{2 * a, 0, 0}, below{0, -2 * a, 0};
    for (const double seam_offset : {3e-7, -3e-7, 0.0})
        for (const bool reversed : {false, true}) {
            // The zero direction points from the centre to the origin,
            // turned about the normal so that the seam comes `seam_offset`
            // after the origin along the circle.
            const double angle = seam_offset / radius, sign = reversed ? -1.0 : 1.0;
            const vector u{-std::sqrt(0.5), std::sqrt(0.5), 0}, w{-u.y, u.x, 0};
            const vector x_axis = std::cos(angle) * u + (sign * std::sin(angle)) * w;
            node* c = as_node(circle(centre, {0, 0, sign}, radius, x_axis));
            cvec s{}, e{};
            QCU_cvec_at_parm(&s, nullptr, 0, 0.0, c);
            QCU_cvec_at_parm(&e, nullptr, 0, 2 * std::numbers::pi, c);
            piece p{c, s, e};
            const std::string name = std::string(seam_offset > 0   ? "seam just after the origin"
                                                 : seam_offset < 0 ? "seam just before the origin"
                                                                   : "seam at the origin") +
                                     (reversed ? ", reversed" : "");
            IFA_i* out = nullptr;
            ASSERT_EQ(run(&out, f, p), IFA_normal) << name;
            const auto intervals = list_of(out);
            ASSERT_EQ(intervals.size(), 2u) << name;
            int opened = 0, closed = 0;
            for (const IFA_i* i : intervals) {
                EXPECT_EQ(i->type, IFA_in_face) << name;
                EXPECT_EQ(i->lower->type, IFA_enter) << name;
                EXPECT_EQ(i->upper->type, IFA_leave) << name;
                if (near(i->lower->curve_cvec.pvec, {0, 0, 0}, 1e-6)) {
                    ++opened;
                    EXPECT_TRUE(near(i->upper->curve_cvec.pvec, reversed ? above : below, 1e-6)) << name;
                }
                if (near(i->upper->curve_cvec.pvec, {0, 0, 0}, 1e-6)) {
                    ++closed;
                    EXPECT_TRUE(near(i->lower->curve_cvec.pvec, reversed ? below : above, 1e-6)) << name;
                }
            }
            EXPECT_EQ(opened, 1) << name;
            EXPECT_EQ(closed, 1) << name;
        }
}

TEST_F(FaceXCurve, line_through_the_vertex_of_a_disc_bounded_by_one_closed_edge_crosses_the_disc_from_it)
{
    // The disc of radius 0.5 about (0, 0.5), bounded by one circular edge
    // that starts and ends at the origin: the loop's halfedge is the '+' one
    // of an anticlockwise circle or the '-' one of a clockwise circle. A
    // line through the origin crosses the disc from there to the far side
    // of the circle (or back from it), so one interval runs between the
    // vertex and the crossing.
    struct line_case {
        const char* name;
        vector from, to, crossing;
        bool from_vertex;
    };
    const line_case lines[] = {
        {"up the y axis", {0, -1, 0}, {0, 2, 0}, {0, 1, 0}, true},
        {"down the y axis", {0, 2, 0}, {0, -1, 0}, {0, 1, 0}, false},
        {"up the diagonal", {-1, -1, 0}, {1, 1, 0}, {0.5, 0.5, 0}, true},
        {"down the diagonal", {1, 1, 0}, {-1, -1, 0}, {0.5, 0.5, 0}, false},
    };
    for (const char sense : {'+', '-'})
        for (const line_case& l : lines) {
            const std::string name = std::string(l.name) + (sense == '+' ? ", '+' halfedge" : ", '-' halfedge");
            FACE_s* f = face(plane());
            LOOP_s* loop = add_loop(f);
            VERTEX_s* origin = vertex({0, 0, 0});
            node* c = as_node(circle({0, 0.5, 0}, {0, 0, sense == '+' ? 1.0 : -1.0}, 0.5, {0, -1, 0}));
            HALFEDGE_s* rim = halfedge_of(edge(c, origin, origin), sense);
            close_ring(loop, {rim});
            piece p = segment(l.from, l.to);
            IFA_i* out = nullptr;
            ASSERT_EQ(run(&out, f, p), IFA_normal) << name;
            const auto intervals = list_of(out);
            ASSERT_EQ(intervals.size(), 1u) << name;
            EXPECT_EQ(out->type, IFA_in_face) << name;
            EXPECT_EQ(out->lower->type, IFA_enter) << name;
            EXPECT_EQ(out->upper->type, IFA_leave) << name;
            const IFA_e* at_vertex = l.from_vertex ? out->lower : out->upper;
            const IFA_e* across = l.from_vertex ? out->upper : out->lower;
            EXPECT_EQ(at_vertex->vertex, origin) << name;
            EXPECT_EQ(at_vertex->halfedge, rim) << name;
            EXPECT_TRUE(near(at_vertex->curve_cvec.pvec, {0, 0, 0}, 1e-6)) << name;
            EXPECT_EQ(across->halfedge, rim) << name;
            EXPECT_TRUE(near(across->curve_cvec.pvec, l.crossing, 1e-6)) << name;
        }
}

TEST_F(FaceXCurve, line_through_the_vertex_of_a_circular_slit_stays_in_the_face_on_both_sides_of_it)
{
    // The square [-1,2]x[-1,2] with a slit inside it: a circular edge about
    // (0, 0.5) of radius 0.5 starting and ending at the origin, both its
    // halfedges in one loop of the face. Around the origin the face lies on
    // every side, so a line through it is in the face before and after
    // the origin: the intervals run without a gap from where the line is
    // first in the face to where it last is, and two of them meet at the
    // origin on the slit's halfedges.
    struct line_case {
        const char* name;
        vector from, to, first, last;
    };
    const line_case lines[] = {
        {"up the y axis from inside", {0, -0.5, 0}, {0, 1.5, 0}, {0, -0.5, 0}, {0, 1.5, 0}},
        {"down the y axis from inside", {0, 1.5, 0}, {0, -0.5, 0}, {0, 1.5, 0}, {0, -0.5, 0}},
        {"up the diagonal from outside", {-2, -2, 0}, {1, 1, 0}, {-1, -1, 0}, {1, 1, 0}},
    };
    for (const line_case& l : lines) {
        FACE_s* f = face(plane());
        polygon_loop(f, {{-1, -1, 0}, {2, -1, 0}, {2, 2, 0}, {-1, 2, 0}});
        LOOP_s* loop = add_loop(f);
        VERTEX_s* origin = vertex({0, 0, 0});
        EDGE_s* slit = edge(as_node(circle({0, 0.5, 0}, {0, 0, 1}, 0.5, {0, -1, 0})), origin, origin);
        close_ring(loop, {slit->halfedge, slit->halfedge->other});
        piece p = segment(l.from, l.to);
        IFA_i* out = nullptr;
        ASSERT_EQ(run(&out, f, p), IFA_normal) << l.name;
        const auto intervals = list_of(out);
        ASSERT_GE(intervals.size(), 2u) << l.name;
        EXPECT_TRUE(near(intervals.front()->lower->curve_cvec.pvec, l.first, 1e-6)) << l.name;
        EXPECT_TRUE(near(intervals.back()->upper->curve_cvec.pvec, l.last, 1e-6)) << l.name;
        int meetings_at_origin = 0;
        for (size_t k = 0; k < intervals.size(); ++k) {
            EXPECT_EQ(intervals[k]->type, IFA_in_face) << l.name << " " << k;
            if (k == 0) continue;
            const IFA_e* before = intervals[k - 1]->upper;
            const IFA_e* after = intervals[k]->lower;
            EXPECT_TRUE(near(before->curve_cvec.pvec, after->curve_cvec.pvec, 1e-6)) << l.name << " " << k;
            if (before->vertex != origin) continue;
            ++meetings_at_origin;
            EXPECT_EQ(after->vertex, origin) << l.name;
            ASSERT_NE(before->halfedge, nullptr) << l.name;
            ASSERT_NE(after->halfedge, nullptr) << l.name;
            EXPECT_EQ(before->halfedge->edge, slit) << l.name;
            EXPECT_EQ(after->halfedge->edge, slit) << l.name;
        }
        EXPECT_EQ(meetings_at_origin, 1) << l.name;
    }
}

TEST_F(FaceXCurve, line_past_a_corner_where_a_spur_ends_is_not_in_the_face_outside_that_corner)
{
    // The unit square with its diagonal from (1,1) to the origin as a spur:
    // the loop runs along the bottom and right edges, down the diagonal to
    // the origin, back up it and round the top and left edges. The spur
    // ends at the corner, which the loop also passes between the left and
    // bottom edges. Outside that corner the curve is not in the face: a
    // line touching only the corner gives a point there, and a line coming
    // from outside through the corner gives one interval, from the corner.
    FACE_s* f = face(plane());
    LOOP_s* loop = add_loop(f);
    VERTEX_s* a = vertex({0, 0, 0});
    VERTEX_s* b = vertex({1, 0, 0});
    VERTEX_s* c = vertex({1, 1, 0});
    VERTEX_s* d = vertex({0, 1, 0});
    const auto line_edge = [](VERTEX_s* from, VERTEX_s* to) {
        const vector dir = to->point->pvec - from->point->pvec;
        node* line = as_node(GDS_create_line(from->point->pvec, (1.0 / std::sqrt(dot(dir, dir))) * dir, DS_temporary));
        return edge(line, from, to);
    };
    EDGE_s* diagonal = line_edge(c, a);
    close_ring(loop, {halfedge_of(line_edge(a, b), '+'), halfedge_of(line_edge(b, c), '+'),
                      halfedge_of(diagonal, '+'), halfedge_of(diagonal, '-'), halfedge_of(line_edge(c, d), '+'),
                      halfedge_of(line_edge(d, a), '+')});

    piece touching = segment({-1, 0.5, 0}, {1, -0.5, 0});
    IFA_i* out = nullptr;
    ASSERT_EQ(run(&out, f, touching), IFA_normal);
    ASSERT_EQ(list_of(out).size(), 1u);
    EXPECT_EQ(out->type, IFA_point);
    EXPECT_EQ(out->lower->vertex, a);

    for (const bool reversed : {false, true}) {
        piece through = reversed ? segment({2, 1, 0}, {-1, -0.5, 0}) : segment({-1, -0.5, 0}, {2, 1, 0});
        out = nullptr;
        ASSERT_EQ(run(&out, f, through), IFA_normal) << reversed;
        ASSERT_EQ(list_of(out).size(), 1u) << reversed;
        EXPECT_EQ(out->type, IFA_in_face) << reversed;
        EXPECT_EQ(out->lower->type, IFA_enter) << reversed;
        EXPECT_EQ(out->upper->type, IFA_leave) << reversed;
        const IFA_e* corner = reversed ? out->upper : out->lower;
        const IFA_e* across = reversed ? out->lower : out->upper;
        EXPECT_EQ(corner->vertex, a) << reversed;
        EXPECT_TRUE(near(across->curve_cvec.pvec, {1, 0.5, 0}, 1e-6)) << reversed;
    }
}

TEST_F(FaceXCurve, line_along_an_edge_gives_one_on_edge_interval_between_its_vertices)
{
    piece p = segment({-1, 0, 0}, {2, 0, 0});
    IFA_i* out = nullptr;
    ASSERT_EQ(run(&out, square, p), IFA_normal);
    const auto intervals = list_of(out);
    ASSERT_EQ(intervals.size(), 1u);
    EXPECT_EQ(out->type, IFA_on_edge);
    EXPECT_EQ(out->lower->vertex, corners[0]);
    EXPECT_EQ(out->upper->vertex, corners[1]);
    EXPECT_EQ(out->lower->type, IFA_coincident);
    EXPECT_EQ(out->upper->type, IFA_coincident);
    EXPECT_EQ(out->lower->halfedge, out->upper->halfedge);
}

TEST_F(FaceXCurve, piece_from_a_vertex_into_the_face_has_no_end_in_the_middle_of_an_edge)
{
    piece p = segment({0, 0, 0}, {0.5, 0.5, 0});
    IFA_i* out = nullptr;
    ASSERT_EQ(run(&out, square, p), IFA_normal);
    const auto intervals = list_of(out);
    ASSERT_EQ(intervals.size(), 1u);
    EXPECT_EQ(out->type, IFA_in_face);
    EXPECT_EQ(out->lower->vertex, corners[0]);
    EXPECT_EQ(out->upper->vertex, nullptr);
    EXPECT_EQ(out->upper->halfedge, nullptr);
    EXPECT_EQ(out->upper->curve_position, IFA_end_curve);
}

TEST_F(FaceXCurve, line_missing_the_face_gives_no_intersection_and_an_empty_list)
{
    piece p = segment({-1, 3, 0}, {2, 3, 0});
    IFA_i* out = reinterpret_cast<IFA_i*>(this);
    EXPECT_EQ(run(&out, square, p), IFA_no_intersection);
    EXPECT_EQ(out, nullptr);
}

// ---------------------------------------------------------------------------
// Whole curves inside or outside
// ---------------------------------------------------------------------------

TEST_F(FaceXCurve, circles_inside_and_outside_the_square)
{
    piece inside = full_circle({0.5, 0.5, 0}, 0.25);
    IFA_i* out = nullptr;
    ASSERT_EQ(run(&out, square, inside), IFA_inside_face);
    ASSERT_EQ(list_of(out).size(), 1u);
    EXPECT_EQ(out->type, IFA_within);
    EXPECT_EQ(out->lower->curve_position, IFA_middle_curve);
    EXPECT_EQ(out->upper->curve_position, IFA_middle_curve);
    EXPECT_EQ(out->lower->ring, 1);
    EXPECT_EQ(out->upper->ring, 1);
    EXPECT_EQ(IFA_form_of_interval(out), IFA_ring_intl);

    piece outside = full_circle({3, 3, 0}, 0.25);
    out = reinterpret_cast<IFA_i*>(this);
    EXPECT_EQ(run(&out, square, outside), IFA_no_intersection);
    EXPECT_EQ(out, nullptr);
}

TEST_F(FaceXCurve, lone_vertex_loop_on_the_curve_gives_one_vertex_end)
{
    LOOP_s* lone = vertex_loop(square, {0.5, 0.5, 0});
    VERTEX_s* v = lone->halfedge->vertex;
    piece p = segment({0.25, 0.5, 0}, {0.75, 0.5, 0});
    IFA_i* out = nullptr;
    ASSERT_EQ(run(&out, square, p), IFA_normal);
    int at_vertex = 0;
    for (IFA_i* i : list_of(out))
        for (IFA_e* e : {i->lower, i->upper}) at_vertex += e->vertex == v ? 1 : 0;
    EXPECT_GE(at_vertex, 1);
    for (IFA_i* i : list_of(out)) EXPECT_NE(i->type, IFA_within);
}

TEST_F(FaceXCurve, optimiser_switch_changes_nothing_while_its_settings_are_clear)
{
    IFA_reset_optimiser();
    IFA_activate_optimiser();
    EXPECT_FALSE(QTP__optimiser_active());
    piece p = segment({-1, 0.5, 0}, {2, 0.5, 0});
    IFA_i* on = nullptr;
    ASSERT_EQ(run(&on, square, p), IFA_normal);
    IFA_deactivate_optimiser();
    IFA_i* off = nullptr;
    ASSERT_EQ(run(&off, square, p), IFA_normal);
    EXPECT_EQ(list_of(on).size(), list_of(off).size());
    EXPECT_EQ(on->type, off->type);
}

TEST_F(FaceXCurve, zero_tolerance_behaves_as_half_the_resolution)
{
    piece p = segment({-1, 0.5, 0}, {2, 0.5, 0});
    IFA_i* zero = nullptr;
    IFA_i* half = nullptr;
    ASSERT_EQ(run(&zero, square, p), IFA_normal);
    ASSERT_EQ(IFA_face_x_curve(&half, square, &p.start, &p.end, 0, nullptr, 0.5 * RES_linear(), nullptr, nullptr, true,
                               NULL_DOUBLE, NULL_DOUBLE),
              IFA_normal);
    EXPECT_DOUBLE_EQ(zero->curve_tolerance, 0.5 * RES_linear());
    EXPECT_DOUBLE_EQ(half->curve_tolerance, zero->curve_tolerance);
}

// ---------------------------------------------------------------------------
// Damaged loops and tight boxes
// ---------------------------------------------------------------------------

TEST_F(FaceXCurve, loop_that_never_returns_to_its_first_halfedge_fails_instead_of_hanging)
{
    FACE_s* broken = face(plane());
    LOOP_s* loop = polygon_loop(broken, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    // The last halfedge points back to the second: the walk from the first
    // never comes round.
    HALFEDGE_s* second = loop->halfedge->forward;
    loop->halfedge->backward->forward = second;
    piece p = segment({-1, 0.5, 0}, {2, 0.5, 0});
    IFA_i* out = nullptr;
    const std::string failed_in = unavailable_met([&] { EXPECT_EQ(run(&out, broken, p), IFA_failure); });
    EXPECT_EQ(failed_in, "");
    EXPECT_EQ(out, nullptr);
}

TEST_F(FaceXCurve, loop_with_a_missing_forward_link_fails)
{
    FACE_s* broken = face(plane());
    LOOP_s* loop = polygon_loop(broken, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    loop->halfedge->forward->forward = nullptr;
    piece p = segment({-1, 0.5, 0}, {2, 0.5, 0});
    IFA_i* out = nullptr;
    EXPECT_EQ(run(&out, broken, p), IFA_failure);
}

TEST_F(FaceXCurve, face_whose_loops_chain_round_on_themselves_or_that_has_no_surface_fails)
{
    FACE_s* cyclic = face(plane());
    LOOP_s* loop = polygon_loop(cyclic, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    loop->next = loop;
    FACE_s* bare = face(nullptr);
    polygon_loop(bare, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    piece p = segment({-1, 0.5, 0}, {2, 0.5, 0});
    for (FACE_s* f : {cyclic, bare}) {
        IFA_i* out = nullptr;
        EXPECT_EQ(run(&out, f, p), IFA_failure);
        EXPECT_EQ(out, nullptr);
    }
}

TEST_F(FaceXCurve, edge_with_a_tight_box_missing_the_curve_is_never_tested)
{
    // A tight stored box far away on the left edge: the line is taken to
    // start inside, its entry across that edge unseen.
    HALFEDGE_s* left = square->loop->halfedge->backward;
    left->edge->edge_box = {{10, 11}, {10, 11}, {10, 11}};
    left->edge->edge_box_tightness = 'T';
    piece p = segment({-1, 0.5, 0}, {2, 0.5, 0});
    IFA_i* out = nullptr;
    ASSERT_EQ(run(&out, square, p), IFA_normal);
    ASSERT_EQ(list_of(out).size(), 1u);
    EXPECT_EQ(out->lower->type, IFA_unusable);
    EXPECT_EQ(out->lower->curve_position, IFA_start_curve);
    EXPECT_EQ(out->upper->type, IFA_leave);
}

// ---------------------------------------------------------------------------
// Short edges
// ---------------------------------------------------------------------------

TEST_F(FaceXCurve, crossing_near_both_ends_of_a_tiny_edge_goes_to_the_closer_vertex)
{
    // A triangle with one edge of 1e-8 from (1, 0) to (1, 1e-8).
    FACE_s* f = face(plane());
    LOOP_s* loop = polygon_loop(f, {{0, 0, 0}, {1, 0, 0}, {1, 1e-8, 0}});
    HALFEDGE_s* tiny = loop->halfedge->forward;
    VERTEX_s* lower_end = tiny->other->vertex;
    piece p = segment({0.5, -0.5 + 0.3e-8, 0}, {1.5, 0.5 + 0.3e-8, 0});
    IFA_i* out = nullptr;
    // Both ends of the sliver are met within tolerance, so the intersection
    // as a whole may give up; the crossing of the tiny edge must still have
    // gone to one vertex, the closer, with the warning.
    const IFA_result_t r = run(&out, f, p);
    bool warned = false;
    for (const std::string& routine : recent_routines(20)) warned = warned || routine == "process_intersection";
    EXPECT_TRUE(warned) << "the choice of the closer vertex is warned";
    if (r == IFA_failure) return;
    bool at_closer = false;
    for (IFA_i* i : list_of(out))
        for (IFA_e* e : {i->lower, i->upper}) at_closer = at_closer || e->vertex == lower_end;
    EXPECT_TRUE(at_closer);
}

// ---------------------------------------------------------------------------
// A full cylinder face: two circles and a seam line
// ---------------------------------------------------------------------------

class CylinderXCurve : public FaceXCurve {
protected:
    FACE_s* band = nullptr;
    EDGE_s* seam = nullptr;

    void SetUp() override
    {
        FaceXCurve::SetUp();
        node* cyl = as_node(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 1.0, '+', DS_temporary, {1, 0, 0}));
        band = face(cyl);
        VERTEX_s* low = vertex({1, 0, 0});
        VERTEX_s* high = vertex({1, 0, 1});
        EDGE_s* bottom = edge(as_node(circle({0, 0, 0}, {0, 0, 1}, 1.0)), low, low);
        EDGE_s* top = edge(as_node(circle({0, 0, 1}, {0, 0, 1}, 1.0)), high, high);
        const vector z{0, 0, 1};
        seam = edge(as_node(GDS_create_line({1, 0, 0}, z, DS_temporary)), low, high);
        LOOP_s* l = add_loop(band);
        close_ring(l, {bottom->halfedge, seam->halfedge, top->halfedge->other, seam->halfedge->other});
    }
};

TEST_F(CylinderXCurve, ruling_away_from_the_seam_gives_one_interval_between_the_circles)
{
    const double a = 2.0;
    piece p = segment({std::cos(a), std::sin(a), -1}, {std::cos(a), std::sin(a), 2});
    IFA_i* out = nullptr;
    ASSERT_EQ(run(&out, band, p), IFA_normal);
    ASSERT_EQ(list_of(out).size(), 1u);
    EXPECT_EQ(out->type, IFA_in_face);
    EXPECT_NEAR(out->lower->curve_cvec.pvec.z, 0, 1e-7);
    EXPECT_NEAR(out->upper->curve_cvec.pvec.z, 1, 1e-7);
    EXPECT_EQ(out->lower->type, IFA_enter);
    EXPECT_EQ(out->upper->type, IFA_leave);
}

TEST_F(CylinderXCurve, circle_at_half_height_runs_from_the_seam_round_to_it)
{
    piece p = full_circle({0, 0, 0.5}, 1.0);
    IFA_i* out = nullptr;
    ASSERT_EQ(run(&out, band, p), IFA_normal);
    ASSERT_EQ(list_of(out).size(), 1u);
    EXPECT_EQ(out->type, IFA_in_face);
    EXPECT_EQ(out->lower->type, IFA_internal);
    EXPECT_EQ(out->upper->type, IFA_internal);
    EXPECT_EQ(out->lower->halfedge, seam->halfedge) << "only the seam's '+' halfedge is tested";
    EXPECT_TRUE(near(out->lower->curve_cvec.pvec, {1, 0, 0.5}));
    EXPECT_TRUE(near(out->upper->curve_cvec.pvec, {1, 0, 0.5}));
}

// ---------------------------------------------------------------------------
// Tolerant edges and singular points
// ---------------------------------------------------------------------------

TEST_F(FaceXCurve, tolerant_intersection_gives_the_same_crossing_interval)
{
    for (const double tolerance : {1e-6, 1e-5}) {
        piece p = segment({-1, 0.5, 0}, {2, 0.5, 0});
        IFA_i* out = nullptr;
        ASSERT_EQ(IFA_face_x_curve(&out, square, &p.start, &p.end, IFA_no_singular_points, nullptr, tolerance, nullptr,
                                   nullptr, true, NULL_DOUBLE, NULL_DOUBLE),
                  IFA_normal)
            << tolerance;
        ASSERT_EQ(list_of(out).size(), 1u) << tolerance;
        EXPECT_EQ(out->type, IFA_in_face) << tolerance;
        EXPECT_TRUE(near(out->lower->curve_cvec.pvec, {0, 0.5, 0}, 10 * tolerance)) << tolerance;
        EXPECT_TRUE(near(out->upper->curve_cvec.pvec, {1, 0.5, 0}, 10 * tolerance)) << tolerance;
        EXPECT_GE(out->curve_tolerance, tolerance);
        EXPECT_GE(IFA_tol_of_ecvec(out->lower), tolerance) << "an end takes its interval's tolerance";
    }
}

TEST_F(FaceXCurve, piece_shorter_than_half_the_test_tolerance_on_an_edge_is_a_point_interval)
{
    HALFEDGE_s* bottom = square->loop->halfedge;
    piece p = segment({0.5, 0, 0}, {0.5 + 1e-6, 0, 0});
    IFA_i* out = nullptr;
    ASSERT_EQ(IFA_face_x_curve(&out, square, &p.start, &p.end, IFA_no_singular_points, nullptr, 1e-5, nullptr, nullptr,
                               true, NULL_DOUBLE, NULL_DOUBLE),
              IFA_normal);
    ASSERT_EQ(list_of(out).size(), 1u);
    EXPECT_EQ(out->type, IFA_point);
    EXPECT_EQ(out->lower->type, IFA_contact_point);
    EXPECT_EQ(out->upper->type, IFA_contact_point);
    EXPECT_EQ(out->lower->halfedge, bottom);
}

// The words of the reports heard while alive, formatted with their
// arguments as the kernel prints them.
class heard_face_reports {
public:
    heard_face_reports() { ERR_set_report_listener(&hear, this); }
    ~heard_face_reports() { ERR_set_report_listener(nullptr, nullptr); }
    heard_face_reports(const heard_face_reports&) = delete;
    heard_face_reports& operator=(const heard_face_reports&) = delete;
    std::string text;

private:
    static void hear(int, const char*, const char*, const char* format, UTL_args args, void* context)
    {
        char buffer[4000];
        UTL__vformat(buffer, sizeof buffer, format, args);
        static_cast<heard_face_reports*>(context)->text += buffer;
    }
};

TEST_F(FaceXCurve, zero_length_warning_prints_the_piece_as_a_bounded_curve)
{
    // The warning names the whole short piece: both its ends and its curve.
    INIT_register_bounded_curve_printers();
    piece p = segment({0.5, 0, 0}, {0.5 + 1e-6, 0, 0});
    IFA_i* out = nullptr;
    heard_face_reports heard;
    ASSERT_EQ(IFA_face_x_curve(&out, square, &p.start, &p.end, IFA_no_singular_points, nullptr, 1e-5, nullptr, nullptr,
                               true, NULL_DOUBLE, NULL_DOUBLE),
              IFA_normal);
    EXPECT_NE(heard.text.find("is zero length w.r.t etol+ctol"), std::string::npos) << heard.text;
    EXPECT_NE(heard.text.find("start"), std::string::npos) << heard.text;
    EXPECT_NE(heard.text.find("end"), std::string::npos) << heard.text;
    EXPECT_NE(heard.text.find("curve      :"), std::string::npos) << heard.text;
}

TEST_F(FaceXCurve, tolerant_edge_without_fin_curves_fails_the_intersection)
{
    // A tolerant edge is bounded through its halfedges' own curves; without
    // them there is nothing to test the curve against.
    square->loop->halfedge->edge->tolerance = 1e-5;
    piece p = segment({0.5, -1, 0}, {0.5, 2, 0});
    IFA_i* out = nullptr;
    EXPECT_EQ(run(&out, square, p), IFA_failure);
    EXPECT_EQ(out, nullptr);
}

TEST_F(FaceXCurve, singular_points_split_the_intervals_found)
{
    piece p = segment({-1, 0.5, 0}, {2, 0.5, 0});
    const double points[] = {0.5, 0.5, 0, 5, 5, 0};
    IFA_i* out = nullptr;
    ASSERT_EQ(IFA_face_x_curve(&out, square, &p.start, &p.end, 2, points, 0.0, nullptr, nullptr, true, NULL_DOUBLE,
                               NULL_DOUBLE),
              IFA_normal);
    const auto intervals = list_of(out);
    ASSERT_EQ(intervals.size(), 2u) << "the point off the face splits nothing";
    EXPECT_TRUE(near(intervals[0]->upper->curve_cvec.pvec, {0.5, 0.5, 0}));
    EXPECT_TRUE(near(intervals[1]->lower->curve_cvec.pvec, {0.5, 0.5, 0}));
    EXPECT_EQ(intervals[0]->upper->type, IFA_singular);
    EXPECT_EQ(intervals[1]->upper->type, IFA_leave);
}

}  // namespace
