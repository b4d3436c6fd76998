// The recovering face/curve entry: cutting a piece at interval ends,
// joining the lists of sub-pieces, and the second pass on faces the first
// pass cannot handle.
#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qsu_evaluation.h"
#include "kernel/data/lis.h"
#include "kernel/intersect/ifa.h"
#include "tests/kernel/geometry/face_loop_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Fixture for the tests below. Besides the square face it offers helpers that build the inputs by
// hand, a bounded piece of a line and intervals on it, so the cutting and joining steps can be
// tested without running an intersection first.
class IfaRecover : public FaceLoops {
protected:
    FACE_s* square = nullptr;

    void SetUp() override
    {
        // This override hides the base set-up, so it has to be called explicitly, and before the
        // face is built.
        FaceLoops::SetUp();
        square = face(plane());
        polygon_loop(square, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    }

    // A curve with its two bounding points. Both cvecs name the same curve node, and their
    // parameters rise from start to end.
    struct piece {
        node* curve;
        cvec start, end;
    };

    // The points must differ, since the direction is divided by their distance.
    static piece segment(vector a, vector b)
    {
        const vector d0 = b - a;
        // With a unit direction the line's parameter is the distance from a. For (-1, 0.5, 0) to
        // (2, 0.5, 0), d is (1, 0, 0) and the ends get parameters 0 and 3.
        const vector d = (1.0 / std::sqrt(dot(d0, d0))) * d0;
        node* line = as_node(GDS_create_line(a, d, DS_temporary));
        return {line, {line, a, 0.0}, {line, b, dot(b - a, d)}};
    }

    // A point or ordinary interval between two points of the piece's line.
    static IFA_i* interval_at(const piece& p, vector a, vector b, int type)
    {
        // Parameters come from projecting each point on the piece's direction, while the position
        // is stored as given. A point off the line thus keeps its own position: on the piece from
        // x -1 to 2 at y 0.5, the point (0, 3, 0) gets parameter 1, although the line at 1 is at
        // (0, 0.5, 0).
        const vector d = p.end.pvec - p.start.pvec;
        const vector u = (1.0 / std::sqrt(dot(d, d))) * d;
        const cvec ca{p.curve, a, dot(a - p.start.pvec, u)};
        const cvec cb{p.curve, b, dot(b - p.start.pvec, u)};
        IFA_i* i = IFA_new_interval();
        i->curve = p.curve;
        i->type = static_cast<unsigned char>(type);
        // A point interval has a contact at both ends; any other type enters at the lower end and
        // leaves at the upper one.
        i->lower = IFA_new_ecvec(nullptr, nullptr, nullptr, &ca, IFA_middle_curve,
                                 type == IFA_point ? IFA_contact_point : IFA_enter);
        i->upper = IFA_new_ecvec(nullptr, nullptr, nullptr, &cb, IFA_middle_curve,
                                 type == IFA_point ? IFA_contact_point : IFA_leave);
        return i;
    }

    static std::vector<IFA_i*> list_of(IFA_i* head)
    {
        // Stopping at 100 entries turns a list wrongly linked into a ring into a failed count
        // instead of an endless loop.
        std::vector<IFA_i*> out;
        for (IFA_i* i = head; i != nullptr && out.size() < 100; i = i->next) out.push_back(i);
        return out;
    }

    static bool near(vector a, vector b, double tol = 1e-7)
    {
        // Compares squares, which needs no root; a distance equal to the tolerance still counts as
        // near.
        const vector d = a - b;
        return dot(d, d) <= tol * tol;
    }
};

TEST_F(IfaRecover, piece_is_cut_at_interval_ends_lying_inside_it_and_not_near_its_ends)
{
    piece p = segment({-1, 0.5, 0}, {2, 0.5, 0});
    struct row {
        const char* name;
        std::vector<std::pair<vector, vector>> ends;
        // Includes the piece's own two ends, so a row without a cut still lists two values.
        std::vector<double> cut_x;  // x of the sub-piece ends, start to end
    };
    // In the third row the end (0, 3, 0) lies 2.5 away from the line y = 0.5, so x = 1 is the one
    // cut expected. In the second row both interval ends fall on the piece's ends and add nothing.
    const std::vector<row> rows = {
        {"one interval inside", {{{0, 0.5, 0}, {1, 0.5, 0}}}, {-1, 0, 1, 2}},
        {"ends at the piece's ends", {{{-1, 0.5, 0}, {2, 0.5, 0}}}, {-1, 2}},
        {"end off the curve", {{{0, 3, 0}, {1, 0.5, 0}}}, {-1, 1, 2}},
        {"two intervals", {{{0, 0.5, 0}, {0.25, 0.5, 0}}, {{0.75, 0.5, 0}, {1, 0.5, 0}}}, {-1, 0, 0.25, 0.75, 1, 2}},
    };
    for (const row& r : rows) {
        IFA_i* list = nullptr;
        // The tail points at the link to fill next, which keeps the intervals in the row's order
        // without a special case for the first.
        IFA_i** tail = &list;
        for (const auto& [a, b] : r.ends) {
            *tail = interval_at(p, a, b, IFA_in_face);
            tail = &(*tail)->next;
        }
        std::vector<cvec> cuts;
        const int made = IFA__cut_piece_at_ends(&cuts, &p.start, &p.end, list, 1e-6);
        // The loop below indexes the expected values by the position in the cuts, so a size
        // mismatch has to end the test here.
        ASSERT_EQ(cuts.size(), r.cut_x.size()) << r.name;
        // The return value counts the cuts without the piece's two ends: four entries for the
        // first row mean two cuts made.
        EXPECT_EQ(made, static_cast<int>(r.cut_x.size()) - 2) << r.name;
        for (size_t k = 0; k < cuts.size(); ++k) {
            EXPECT_TRUE(near(cuts[k].pvec, {r.cut_x[k], 0.5, 0})) << r.name << " " << k;
            EXPECT_EQ(cuts[k].curve, p.curve) << r.name << " " << k;
        }
    }
}

TEST_F(IfaRecover, joining_lists_drops_a_point_interval_repeating_the_neighbouring_end)
{
    piece p = segment({-1, 0.5, 0}, {2, 0.5, 0});
    struct row {
        const char* name;
        bool previous_ends_in_point;  // else in an interval from x 0 to 1
        double point_x;               // the point interval of the new list (head) or the previous (tail)
        bool new_starts_with_point;
        // The previous list holds two intervals and the new one two or one. A repeated point takes
        // one away: 2 + 2 - 1 = 3 in the first row, 2 + 1 - 1 = 2 in the third.
        size_t expected;              // intervals in the joined list
    };
    const std::vector<row> rows = {
        {"point at head repeats last upper end", false, 1.0, true, 3},
        {"point at head away from last upper end", false, 1.5, true, 4},
        {"point at tail repeats next lower end", true, 1.0, false, 2},
        {"point at tail away from next lower end", true, 0.5, false, 3},
    };
    for (const row& r : rows) {
        // A leading interval away from the joint keeps the head of the joined list the same even
        // when the point at the tail is dropped.
        IFA_i* previous = interval_at(p, {-0.5, 0.5, 0}, {-0.25, 0.5, 0}, IFA_in_face);
        previous->next = r.previous_ends_in_point ? interval_at(p, {r.point_x, 0.5, 0}, {r.point_x, 0.5, 0}, IFA_point)
                                                  : interval_at(p, {0, 0.5, 0}, {1, 0.5, 0}, IFA_in_face);
        IFA_i* next = nullptr;
        if (r.new_starts_with_point) {
            next = interval_at(p, {r.point_x, 0.5, 0}, {r.point_x, 0.5, 0}, IFA_point);
            next->next = interval_at(p, {1.5, 0.5, 0}, {1.75, 0.5, 0}, IFA_in_face);
        } else {
            // Starts at x = 1, so the tail point at 1.0 repeats this lower end and the one at 0.5
            // does not.
            next = interval_at(p, {1, 0.5, 0}, {1.75, 0.5, 0}, IFA_in_face);
        }
        IFA_i* joined = IFA__join_interval_lists(previous, next, 1e-6);
        EXPECT_EQ(joined, previous) << r.name;
        const auto all = list_of(joined);
        EXPECT_EQ(all.size(), r.expected) << r.name;
        // The count alone would not show which interval went. A surviving point must be the one at
        // 1.5 or 0.5, not the one at the joint.
        for (const IFA_i* i : all)
            if (i->type == IFA_point) {
                EXPECT_FALSE(near(i->lower->curve_cvec.pvec, {1, 0.5, 0})) << r.name;
            }
    }
    // Either list may be empty.
    IFA_i* one = interval_at(p, {0, 0.5, 0}, {1, 0.5, 0}, IFA_in_face);
    // The other list comes back as the same node, not as a copy, so it can be used again in the
    // next call.
    EXPECT_EQ(IFA__join_interval_lists(nullptr, one, 1e-6), one);
    EXPECT_EQ(IFA__join_interval_lists(one, nullptr, 1e-6), one);
}

TEST_F(IfaRecover, recovering_entry_answers_as_the_core_when_the_first_pass_succeeds)
{
    struct row {
        vector a, b;
        IFA_result_t expected;
    };
    // The first piece crosses the unit square at half height; the second passes at y = 3, two
    // units above it.
    const std::vector<row> rows = {
        {{-1, 0.5, 0}, {2, 0.5, 0}, IFA_normal},
        {{-1, 3, 0}, {2, 3, 0}, IFA_no_intersection},
    };
    for (const row& r : rows) {
        piece p = segment(r.a, r.b);
        IFA_i* out = nullptr;
        EXPECT_EQ(IFA_face_x_curve_recover(&out, square, &p.start, &p.end, IFA_no_singular_points, nullptr, 1e-4,
                                           nullptr, nullptr, nullptr, true, false, nullptr, NULL_DOUBLE, NULL_DOUBLE),
                  r.expected);
        // An interval list comes back exactly when the result is IFA_normal.
        EXPECT_EQ(out != nullptr, r.expected == IFA_normal);
    }
}

// Two damaged ring edges (no curve, a tight stored box) just outside the
// piece's box, where only boxes grown by the tolerance reach them: one
// near the far corner, met by the whole piece alone; one just before the
// start, met by the first sub-piece and named in the along list. The core
// fails on the whole piece; the SP-curve (run with tolerance 0, its box
// not grown) finds the crossings; the sub-pieces pass only with the
// caller's along list, which skips the second damaged edge.
TEST_F(IfaRecover, sub_pieces_of_the_fall_back_run_with_the_callers_lists)
{
    // Adds a tiny ring to the square, then damages its edge, and returns the halfedge so that a
    // caller can name it in the along list.
    const auto damaged_ring = [&](vector at) {
        LOOP_s* l = ring_loop(square, GDS_create_circle(at, {0, 0, 1}, 1e-6, DS_temporary, {1, 0, 0}));
        EDGE_s* e = l->halfedge->edge;
        e->curve = nullptr;
        // The box is set by hand around the circle's centre, with a half width of 1e-6, so the
        // edge has a place although its curve is gone.
        e->edge_box = box{{at.x - 1e-6, at.x + 1e-6}, {at.y - 1e-6, at.y + 1e-6}, {-1e-6, 1e-6}};
        e->edge_box_tightness = 'T';
        return l->halfedge;
    };
    // The whole piece's box spans x -0.5 to 1.5 and y 0.25 to 0.75. This ring is 5e-5 outside its
    // corner (1.5, 0.25), within the tolerance of 1e-4. The last sub-piece starts at y 0.625, so
    // its box stays far from the ring.
    damaged_ring({1.5 + 5e-5, 0.25 - 5e-5, 0});
    // Lies 5e-5 before the start in x. The first sub-piece begins at that start, so its grown box
    // reaches the ring as well.
    HALFEDGE_s* before_start = damaged_ring({-0.5 - 5e-5, 0.25, 0});
    piece p = segment({-0.5, 0.25, 0}, {1.5, 0.75, 0});
    struct row {
        const char* name;
        bool along;
        IFA_result_t expected;
    };
    const std::vector<row> rows = {
        {"along list skips the edge before the start", true, IFA_normal},
        {"no lists: every pass meets it", false, IFA_failure},
    };
    for (const row& r : rows) {
        // Without the along entry the list is empty rather than null, so the rows differ just in
        // its content.
        LIST_s* along = LIS_create(4, 0);
        if (r.along) LIS_append_pointer(along, before_start);
        IFA_i* out = nullptr;
        EXPECT_EQ(IFA_face_x_curve_recover(&out, square, &p.start, &p.end, IFA_no_singular_points, nullptr, 1e-4, along,
                                           nullptr, nullptr, true, false, nullptr, NULL_DOUBLE, NULL_DOUBLE),
                  r.expected)
            << r.name;
        const auto all = list_of(out);
        if (r.expected == IFA_failure) {
            EXPECT_TRUE(all.empty()) << r.name;
        } else {
            ASSERT_FALSE(all.empty()) << r.name;
            // The piece rises 0.25 per unit of x, so it enters the square at (0, 0.375) and leaves
            // it at (1, 0.625). Checking the first lower and last upper end allows the joined list
            // to hold more than one interval.
            EXPECT_NEAR(all.front()->lower->curve_cvec.pvec.x, 0, 1e-6) << r.name;
            EXPECT_NEAR(all.back()->upper->curve_cvec.pvec.x, 1, 1e-6) << r.name;
        }
        LIS_free(along);
    }
}

TEST_F(IfaRecover, sp_fall_back_gives_the_generator_the_parameter_line_a_piece_runs_along)
{
    // Only a piece along a parameter line of the surface goes to the
    // generator as one, with the parameters of its ends.
    node* sphere = as_node(GDS_create_sphere({0, 0, 0}, 1.0, '+', DS_temporary, {0, 0, 1}, {1, 0, 0}));
    node* cylinder = as_node(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 1.0, '+', DS_temporary, {1, 0, 0}));
    // Makes (0, -h, h) a unit normal, tilted 45 degrees from the sphere's axis, so that great
    // circle changes both parameters along its way.
    const double h = std::sqrt(0.5);
    struct row {
        const char* name;
        node* surface;
        node* curve;
        double t0, t1;
        bool along;
    };
    // At height 0.5 the unit sphere has a parallel of radius sqrt(1 - 0.25) = sqrt(0.75). The
    // circle of radius 0.5 at the same height is about 0.707 from the centre, so it runs parallel
    // to a parameter line but not on the surface.
    const std::vector<row> rows = {
        {"parallel of the sphere", sphere, as_node(circle({0, 0, 0.5}, {0, 0, 1}, std::sqrt(0.75))), 0.3, 1.2, true},
        {"great circle across the parallels", sphere, as_node(circle({0, 0, 0}, {0, -h, h}, 1.0)), 0.3, 1.2, false},
        {"circle off the sphere", sphere, as_node(circle({0, 0, 0.5}, {0, 0, 1}, 0.5)), 0.3, 1.2, false},
        {"ruling of the cylinder", cylinder, as_node(GDS_create_line({1, 0, -1}, {0, 0, 1}, DS_temporary)), 0.5, 1.5,
         true},
        {"circle of the cylinder", cylinder, as_node(circle({0, 0, 0.25}, {0, 0, 1}, 1.0)), 2.0, 3.0, true},
    };
    for (const row& r : rows) {
        cvec s{}, e{};
        QCU_cvec_at_parm(&s, nullptr, 0, r.t0, r.curve);
        QCU_cvec_at_parm(&e, nullptr, 0, r.t1, r.curve);
        CNS_uv a{0, 0}, b{0, 0};
        ASSERT_EQ(IFA__sp_piece_parameter_line(&a, &b, &s, &e, r.surface, 1e-6), r.along) << r.name;
        if (!r.along) continue;
        // Compared exactly: the constant parameter must be the same number at both ends, not
        // merely close.
        EXPECT_TRUE(a.u == b.u || a.v == b.v) << r.name << ": one parameter stays";
        // Evaluating the surface at the returned parameters ties them to the piece's ends in the
        // right order; swapped ends would fail here.
        for (const auto& [uv, at] : {std::pair{a, s.pvec}, std::pair{b, e.pvec}}) {
            svec on{};
            ASSERT_EQ(QSU_svec_at_parms(&on, nullptr, 0, 0, uv.u, uv.v, r.surface, false, false), 0) << r.name;
            EXPECT_TRUE(near(on.pvec, at, 1e-9)) << r.name << ": (" << uv.u << ", " << uv.v << ")";
        }
        // The SP-curve made along that line runs from the piece's start to
        // its end.
        CNS_sp_result made{};
        ASSERT_TRUE(IFA__generate_sp_curves(&made, &s, &e, r.surface, 1e-6, true, true, &a, &b)) << r.name;
        ASSERT_EQ(made.count, 1) << r.name;
        cvec ss{}, se{};
        CNS_bound_whole_curve(&ss, &se, static_cast<node*>(static_cast<void*>(made.pieces[0])));
        // Checked before the positions are compared, since an unbounded result would leave the
        // zeroed cvecs.
        ASSERT_NE(ss.curve, nullptr) << r.name;
        EXPECT_TRUE(near(ss.pvec, s.pvec, 1e-6)) << r.name;
        EXPECT_TRUE(near(se.pvec, e.pvec, 1e-6)) << r.name;
    }
}

TEST_F(IfaRecover, corrupt_face_fails_both_passes_and_the_fall_back_without_hanging)
{
    FACE_s* broken = face(plane());
    LOOP_s* loop = polygon_loop(broken, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    // The last halfedge now links past the first one. A forward walk from the loop's first
    // halfedge circles through the other three and never meets its start again, so a loop waiting
    // for that would not end.
    loop->halfedge->backward->forward = loop->halfedge->forward;
    piece p = segment({-1, 0.5, 0}, {2, 0.5, 0});
    LIST_s* along = LIS_create(4, 0);
    // Names the very halfedge that the forward links now skip.
    LIS_append_pointer(along, loop->halfedge);
    // All four combinations of zero or positive tolerance, with and without the fall-back, must
    // report failure and leave the output null.
    for (const double tolerance : {0.0, 1e-4}) {
        for (const bool fallback : {false, true}) {
            IFA_i* out = nullptr;
            const std::string failed_in = unavailable_met([&] {
                EXPECT_EQ(IFA_face_x_curve_recover(&out, broken, &p.start, &p.end, IFA_no_singular_points, nullptr,
                                                   tolerance, along, nullptr, nullptr, fallback, false, nullptr,
                                                   NULL_DOUBLE, NULL_DOUBLE),
                          IFA_failure);
            });
            EXPECT_EQ(failed_in, "");
            EXPECT_EQ(out, nullptr) << tolerance << " " << fallback;
        }
    }
    LIS_free(along);
}

}  // namespace
