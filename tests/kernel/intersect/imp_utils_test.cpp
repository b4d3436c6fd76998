// The imprint's shared ground on hand-built faces of the plane z = 0:
// enclosing balls, the face of the imprint holding a point, and the
// reordering of intervals into end-to-end chains.
#include "kernel/data/lis.h"
#include "kernel/intersect/imp.h"
#include "kernel/maths/gds.h"
#include "tests/kernel/geometry/face_loop_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The context is filled by hand and no imprint is started, so each test sees only the faces and
// intervals it appends itself. Lists and lines are temporary, and a test that needs an empty
// interval list halfway through makes a new one.
class ImpUtils : public FaceLoops {
protected:
    IMP_context_t context{};

    void SetUp() override
    {
        FaceLoops::SetUp();
        // Starts as good, so a later 0 can only come from the call under test.
        context.ok = 1;
        context.faces = LIS_create(LIS_pointer_type, LIS_temporary);
        context.intervals = LIS_create(LIS_pointer_type, LIS_temporary);
        context.vertices = LIS_create(LIS_pointer_type, LIS_temporary);
    }

    // The unit square of the plane z = 0 shifted by `x` along x.
    static FACE_s* square_at(node* surface, double x)
    {
        // Squares at x = 0, 1 and 2 abut but are built separately, so the tests probe at
        // mid-square, away from the common sides.
        FACE_s* f = face(surface);
        polygon_loop(f, {{x, 0, 0}, {x + 1, 0, 0}, {x + 1, 1, 0}, {x, 1, 0}});
        return f;
    }

    // The list takes the address of the entry, hence the pointer to the by-value parameter.
    // Entries must land at the end: the face tests count on the last one appended being the last
    // face.
    static void append(LIST_s* list, void* p) { LIS_insert_entries(list, &p, NULL_INT, 1, LIS_insert_mode); }

    // An in-face interval along the line from a to b.
    static IFA_i* segment(vector a, vector b)
    {
        const vector d0 = b - a;
        // With a unit direction the line's parameter is arc length, so the upper end's parameter
        // is simply the distance from a to b. From {0.5, 0, 0} to {0.5, 0.4, 0} the direction is
        // {0, 1, 0} and the parameters are 0 and 0.4. The points a and b must differ, or this
        // divides by zero.
        const vector d = (1.0 / std::sqrt(dot(d0, d0))) * d0;
        node* line = as_node(GDS_create_line(a, d, DS_temporary));
        const cvec s{line, a, 0.0}, e{line, b, std::sqrt(dot(d0, d0))};
        IFA_i* i = IFA_new_interval();
        i->type = IFA_in_face;
        i->curve = line;
        i->lower = IFA_new_ecvec(nullptr, nullptr, nullptr, &s, IFA_start_curve, IFA_unusable);
        i->upper = IFA_new_ecvec(nullptr, nullptr, nullptr, &e, IFA_end_curve, IFA_unusable);
        // Both ends point back to their interval, so code that reaches an end can get to the
        // interval's other end.
        i->lower->interval = i->upper->interval = i;
        return i;
    }

    std::vector<IFA_i*> order() const
    {
        std::vector<IFA_i*> out;
        // List positions count from 1.
        for (int k = 1; k <= context.intervals->list_length; ++k)
            out.push_back(reinterpret_cast<IFA_i*>(LIS_pointer_at(context.intervals, k)));
        return out;
    }
};

// ---------------------------------------------------------------------------
// Balls
// ---------------------------------------------------------------------------

TEST_F(ImpUtils, enclosing_ball_cases)
{
    struct row {
        const char* what;
        vector a, b;
        double ra, rb;
        vector centre;
        double radius;
    };
    // In the first row b's ball also contains a's, yet a's centre is expected: coincidence is
    // decided before containment. In the third, 3e-5 + 7e-5 equals 1e-4 only up to rounding, so
    // the comparison has to be relative. In the last, the balls reach from -1e-4 to 1.2e-3 along
    // x, giving centre 5.5e-4 and radius 6.5e-4.
    const row rows[] = {
        {"coincident centres: first point, larger radius", {0, 0, 0}, {1e-9, 0, 0}, 1e-6, 3e-6, {0, 0, 0}, 3e-6},
        {"b inside a: a unchanged", {0, 0, 0}, {1e-5, 0, 0}, 1e-4, 1e-5, {0, 0, 0}, 1e-4},
        {"b touching a from inside (relative equality): a", {0, 0, 0}, {3e-5, 0, 0}, 1e-4, 7e-5, {0, 0, 0}, 1e-4},
        {"a inside b: b unchanged", {0, 0, 0}, {1e-5, 0, 0}, 1e-5, 1e-4, {1e-5, 0, 0}, 1e-4},
        {"apart: spans both extremes", {0, 0, 0}, {1e-3, 0, 0}, 1e-4, 2e-4, {5.5e-4, 0, 0}, 6.5e-4},
    };
    for (const row& r : rows) {
        vector c{};
        double radius = 0;
        IMP__enclosing_ball(&c, &radius, r.a, r.b, r.ra, r.rb);
        // Tight enough to tell the first row's two centres apart, which differ by only 1e-9.
        EXPECT_NEAR(c.x, r.centre.x, 1e-15) << r.what;
        EXPECT_NEAR(c.y, r.centre.y, 1e-15) << r.what;
        EXPECT_NEAR(radius, r.radius, 1e-15) << r.what;
    }
}

TEST_F(ImpUtils, vertex_with_both_radii_within_half_precision_is_not_grown)
{
    VERTEX_s* v = vertex({0, 0, 0});
    // Kept to show that the vertex still has the same point object, not merely an equal position.
    POINT_s* p = v->point;
    IMP__grow_vertex(v, {2e-8, 0, 0}, IMP__half_precision(), 0.0, false);
    EXPECT_EQ(v->point, p);
    EXPECT_EQ(v->point->pvec.x, 0.0);
    EXPECT_EQ(v->tolerance, NULL_DOUBLE);
}

// ---------------------------------------------------------------------------
// The face of the imprint holding a point
// ---------------------------------------------------------------------------

TEST_F(ImpUtils, point_is_given_the_face_that_holds_it_and_else_the_last_face)
{
    node* surface = plane();
    FACE_s* faces[3] = {square_at(surface, 0), square_at(surface, 1), square_at(surface, 2)};
    for (FACE_s* f : faces) append(context.faces, f);
    EXPECT_EQ(IMP__find_face(&context, {0.5, 0.5, 0}, false), faces[0]);
    EXPECT_EQ(IMP__find_face(&context, {2.5, 0.5, 0}, false), faces[2]);
    // Off the surface by a little: relaxed onto it first.
    EXPECT_EQ(IMP__find_face(&context, {1.5, 0.5, 1e-7}, false), faces[1]);
    // Inside none of the first two: the last face, the fallback, untested.
    EXPECT_EQ(IMP__find_face(&context, {5.0, 0.5, 0}, false), faces[2]);
    // Falling back to the last face is not a failure; only having no face at all clears the flag.
    EXPECT_EQ(context.ok, 1);
    // No face at all: none, and the imprint stops.
    LIS_clear(context.faces);
    EXPECT_EQ(IMP__make_isolated_vertex(&context, {0.5, 0.5, 0}, 0.0, false), nullptr);
    EXPECT_EQ(context.ok, 0);
}

TEST_F(ImpUtils, one_face_or_no_relaxation_answers_the_last_face_untested)
{
    node* surface = plane();
    FACE_s* a = square_at(surface, 0);
    FACE_s* b = square_at(surface, 1);
    append(context.faces, a);
    EXPECT_EQ(IMP__find_face(&context, {5.0, 0.5, 0}, false), a);
    append(context.faces, b);
    // The point lies outside both squares, so b is the answer by its place in the list, not by
    // containment.
    EXPECT_EQ(IMP__find_face(&context, {5.0, 0.5, 0}, true), b);
    EXPECT_TRUE(IMP__face_in_context(&context, b));
    // Membership goes by the list: this square lies on the same surface but was never appended.
    EXPECT_FALSE(IMP__face_in_context(&context, square_at(surface, 3)));
}

TEST_F(ImpUtils, simple_loop_is_preferred_when_it_is_all_conics_and_no_longer)
{
    node* surface = plane();
    FACE_s* f = face(surface);
    LOOP_s* square = polygon_loop(f, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    LOOP_s* ring = ring_loop(f, circle({0.5, 0.5, 0}, {0, 0, 1}, 0.25));
    LOOP_s* other_ring = ring_loop(f, circle({0.5, 0.5, 0}, {0, 0, 1}, 0.125));
    LOOP_s* wedge = polygon_loop(f, {{2, 0, 0}, {3, 0, 0}, {2, 1, 0}});
    struct row {
        const char* what;
        LOOP_s* x;
        LOOP_s* y;
        bool preferred;
    };
    // The answer is whether y should replace x. The rings have one edge, the wedge three and the
    // square four; the wedge lies apart from the others, since position plays no part. A lone
    // circle is not replaced even by another circle.
    const row rows[] = {
        {"a circle over a longer square", square, ring, true},
        {"a square longer than a circle", ring, square, false},
        {"against a single circle", ring, other_ring, false},
        {"a triangle over a square", square, wedge, true},
        {"a square over a triangle", wedge, square, false},
    };
    for (const row& r : rows) EXPECT_EQ(IMP__simple_loop_preferred(r.x, r.y), r.preferred) << r.what;
}

// ---------------------------------------------------------------------------
// Interval order
// ---------------------------------------------------------------------------

TEST_F(ImpUtils, intervals_end_to_end_are_chained_whatever_their_listed_order)
{
    IFA_i* a = segment({0.5, 0, 0}, {0.5, 0.4, 0});  // p to q
    IFA_i* b = segment({0.5, 0.4, 0}, {0.5, 1, 0});  // q to r
    IFA_i* c = segment({0.1, 0.1, 0}, {0.2, 0.1, 0});
    // Listed with c between the two that touch. The first entry, b, keeps its place, a is brought
    // up beside it because they share {0.5, 0.4, 0}, and c, touching neither, goes last.
    for (IFA_i* i : {b, c, a}) append(context.intervals, i);
    IMP_order_intervals(&context);
    EXPECT_EQ(order(), (std::vector<IFA_i*>{b, a, c}));
}

TEST_F(ImpUtils, near_miss_ends_are_fudged_together_unless_a_short_interval_is_there)
{
    // Wider than the linear resolution, so the ends do not coincide as they stand, yet close
    // enough to be pulled together.
    const double gap = 1.5 * RES_linear();
    IFA_i* b = segment({0.5, 0.4, 0}, {0.5, 1, 0});
    IFA_i* a = segment({0.5, 0, 0}, {0.5, 0.4 - gap, 0});
    append(context.intervals, b);
    append(context.intervals, a);
    IMP_order_intervals(&context);
    EXPECT_EQ(order(), (std::vector<IFA_i*>{b, a}));
    // Both ends moved to their midpoint.
    EXPECT_NEAR(a->upper->curve_cvec.pvec.y, 0.4 - gap / 2, 1e-12);
    // The ends began at 0.4 - gap and 0.4, so each has moved by half the gap.
    EXPECT_NEAR(b->lower->curve_cvec.pvec.y, 0.4 - gap / 2, 1e-12);

    // With a short interval at the chain end nothing is fudged.
    context.intervals = LIS_create(LIS_pointer_type, LIS_temporary);
    IFA_i* b2 = segment({0.7, 0.4, 0}, {0.7, 1, 0});
    IFA_i* c2 = segment({0.7, 0.1, 0}, {0.6, 0.1, 0});
    IFA_i* a2 = segment({0.7, 0, 0}, {0.7, 0.4 - gap, 0});
    // One resolution long and starting at b2's lower end, the very place where a2 would otherwise
    // be joined.
    IFA_i* tiny = segment({0.7, 0.4, 0}, {0.7 + RES_linear(), 0.4, 0});
    for (IFA_i* i : {b2, c2, a2, tiny}) append(context.intervals, i);
    IMP_order_intervals(&context);
    const std::vector<IFA_i*> got = order();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], b2);
    // Compared exactly, since an end left alone still holds the same double it was built with.
    EXPECT_EQ(a2->upper->curve_cvec.pvec.y, 0.4 - gap);
}

}  // namespace
