// Approximate coincidence of tolerant bounded curves and the tolerant
// curve/curve entry: bulging middles, pieces of one node and of distinct
// coincident lines, closed and periodic pieces, a ruling of a cone, the
// defaults written back into the caller's records, a zigzag whose march
// reaches the marcher's step cap (not coincident), and the caller's
// `RES_linear` after every tolerant call, normal or unwound.
#include "kernel/construct/cns.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/icc.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "tests/kernel/geometry/surface_shape_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using surface_shapes::as_node;

// A tolerant piece owning its two end records (null tolerances and
// centres unless set).
struct tol_piece {
    tol_cvec start{};
    tol_cvec end{};
    tol_bounded_curve bc{};
    tol_piece(node* curve, double t0, double t1)
    {
        cvec s{}, e{};
        EXPECT_LE(QCU_cvec_at_parm(&s, nullptr, 0, t0, curve), 1);
        EXPECT_LE(QCU_cvec_at_parm(&e, nullptr, 0, t1, curve), 1);
        QCU_set_tol_cvec(&start, curve, s.pvec, s.t, NULL_DOUBLE, null_vector);
        QCU_set_tol_cvec(&end, curve, e.pvec, e.t, NULL_DOUBLE, null_vector);
        CNS_tol_bcurve_of_tol_cvecs(&bc, &start, &end, NULL_DOUBLE);
    }
    tol_piece(const tol_piece& other) : start(other.start), end(other.end), bc{&start, &end, other.bc.mid_tol} {}
    tol_piece& operator=(const tol_piece&) = delete;
};

class BoundedCoincidence : public Evaluation {
protected:
    node* line(vector root, vector direction)
    {
        return as_node(GDS_create_line(root, MAT_normalise(direction), DS_temporary));
    }
    node* circle(double r) { return as_node(GDS_create_circle(origin, z_dir, r, DS_temporary, x_dir)); }

    // A degree-1 or -2 B-curve through the points, knots 0 ... n - degree.
    node* b_curve(const std::vector<vector>& points, int degree)
    {
        std::vector<double> v;
        for (const vector& p : points) v.insert(v.end(), {p.x, p.y, p.z});
        const int n = static_cast<int>(points.size());
        std::vector<double> knots;
        std::vector<int> mults;
        for (int i = 0; i <= n - degree; ++i) {
            knots.push_back(i);
            mults.push_back(i == 0 || i == n - degree ? degree + 1 : 1);
        }
        return as_node(GDS_create_b_curve(3, degree, n, v.data(), static_cast<int>(knots.size()), knots.data(),
                                          mults.data(), false, false, false, DS_temporary));
    }
};

TEST_F(BoundedCoincidence, PiecesAgainstPiecesAndCurves)
{
    node* x_axis = line(origin, x_dir);
    node* reversed_axis = line(origin, -1.0 * x_dir);
    node* bulge = b_curve({origin, {0.5, 4e-8, 0}, x_dir}, 2);  // 2e-8 off the axis at its middle
    node* round = circle(1.0);
    const struct {
        const char* name;
        std::function<int()> test;
        int expected;
    } cases[] = {
        {"ends in the other's balls, middle bulging 2e-8",
         [&] {
             tol_piece a(bulge, 0, 1), b(x_axis, 0, 1);
             return COI_bcurve_bcurve_apprx(&a.bc, &b.bc);
         },
         3},
        {"the same piece tested the other way round",
         [&] {
             tol_piece a(x_axis, 0, 1), b(bulge, 0, 1);
             return COI_bcurve_bcurve_apprx(&a.bc, &b.bc);
         },
         3},
        {"two pieces of one line node, the inner one reversed",
         [&] {
             tol_piece a(x_axis, 0.8, 0.2), b(x_axis, 0, 1);
             return COI_bcurve_bcurve_apprx(&a.bc, &b.bc);
         },
         0},
        {"two distinct coincident lines run opposite ways",
         [&] {
             tol_piece a(x_axis, 0.2, 0.8), b(reversed_axis, -1, 0);
             return COI_bcurve_bcurve_apprx(&a.bc, &b.bc);
         },
         1},
        {"a closed piece against an open curve",
         [&] {
             tol_piece a(round, 0, two_pi);
             return COI_bcurve_curve_apprx(&a.bc, x_axis, NULL_DOUBLE);
         },
         3},
        {"the full circle against half of it",
         [&] {
             tol_piece a(round, 0, two_pi), b(round, 0, pi);
             return COI_bcurve_bcurve_apprx(&a.bc, &b.bc);
         },
         3},
        {"half a circle against the full circle",
         [&] {
             tol_piece a(round, 0, pi), b(round, 0, two_pi);
             return COI_bcurve_bcurve_apprx(&a.bc, &b.bc);
         },
         0},
        {"a piece of a line against the reversed line",
         [&] {
             tol_piece a(x_axis, 0.2, 0.8);
             return COI_bcurve_curve_apprx(&a.bc, reversed_axis, NULL_DOUBLE);
         },
         1},
        {"a bulging piece against the whole axis",
         [&] {
             tol_piece a(bulge, 0, 1);
             return COI_bcurve_curve_apprx(&a.bc, x_axis, NULL_DOUBLE);
         },
         3},
    };
    for (const auto& c : cases) {
        const std::string stopped = raised_by([&] { EXPECT_EQ(c.test(), c.expected) << c.name; });
        EXPECT_EQ(stopped, "") << c.name;
    }
}

TEST_F(BoundedCoincidence, NullTolerancesAndCentresAreWrittenBack)
{
    node* x_axis = line(origin, x_dir);
    tol_piece a(x_axis, 0.2, 0.8), b(x_axis, 0, 1);
    ASSERT_EQ(COI_bcurve_bcurve_apprx(&a.bc, &b.bc), 0);
    const double h = 0.5 * RES_linear();
    for (const tol_piece* p : {&a, &b}) {
        EXPECT_EQ(p->bc.mid_tol, h);
        EXPECT_EQ(p->start.tol, h);
        EXPECT_EQ(p->end.tol, h);
        EXPECT_EQ(gap(p->start.cntr, p->start.pvec), 0.0);
        EXPECT_EQ(gap(p->end.cntr, p->end.pvec), 0.0);
    }
    // After the null-pointer warning the records are untouched.
    tol_piece c(x_axis, 0, 1);
    tol_bounded_curve broken{&c.start, nullptr, NULL_DOUBLE};
    EXPECT_EQ(COI_bcurve_bcurve_apprx(&broken, &b.bc), 4);
    EXPECT_EQ(c.start.tol, NULL_DOUBLE);
    EXPECT_TRUE(vector_is_null(c.start.cntr));
}

TEST_F(BoundedCoincidence, PiecesAgainstSurfaces)
{
    const double half_angle = 0.3;
    node* cone = as_node(GDS_create_cone(origin, z_dir, 1.0, std::sin(half_angle), std::cos(half_angle), '+',
                                         DS_temporary, x_dir));
    // Find the cone's ruling through (1, 0, 0) from a point of the cone.
    svec on{};
    const vector widening{1.0 + std::tan(half_angle), 0, 1};
    const vector narrowing{1.0 - std::tan(half_angle), 0, 1};
    const vector top = COI_pvec_surface_apprx(&on, widening, cone, RES_linear(), false) ? widening : narrowing;
    ASSERT_TRUE(COI_pvec_surface_apprx(&on, top, cone, RES_linear(), false));
    node* ruling = line(x_dir, top - x_dir);
    tol_piece along(ruling, 0, gap(top, x_dir));
    EXPECT_TRUE(COI_bcurve_surface_apprx(&along.bc, cone, NULL_DOUBLE, 0));

    node* plane = as_node(GDS_create_plane(origin, z_dir, DS_temporary, x_dir));
    node* bulge = b_curve({origin, {0.5, 0, 4e-8}, x_dir}, 2);
    tol_piece off(bulge, 0, 1);
    EXPECT_FALSE(COI_bcurve_surface_apprx(&off.bc, plane, NULL_DOUBLE, 0));
    tol_piece in(b_curve({origin, {0.5, 0.3, 0}, x_dir}, 2), 0, 1);
    EXPECT_TRUE(COI_bcurve_surface_apprx(&in.bc, plane, NULL_DOUBLE, 0));
    // The same bulge lies in the plane under a tolerance that covers it.
    tol_piece loose(bulge, 0, 1);
    EXPECT_TRUE(COI_bcurve_surface_apprx(&loose.bc, plane, 5e-8, 0));
    EXPECT_EQ(RES_linear(), RES_default_linear);
}

TEST_F(BoundedCoincidence, MarchThatReachesTheStepCapIsNotCoincident)
{
    // Peaks of +-4e-9 every 5e-8 along x over [0, 1e-3]: every point lies
    // within the tolerances of the axis, but the march along the zigzag
    // takes more steps than the marcher allows.
    std::vector<vector> points;
    const int n = 20000;
    for (int i = 0; i <= n; ++i) points.push_back({i * 5e-8, i % 2 == 0 ? 0.0 : (i % 4 == 1 ? 4e-9 : -4e-9), 0});
    node* zigzag = b_curve(points, 1);
    node* x_axis = line(origin, x_dir);
    tol_piece a(zigzag, 0, n);
    tol_piece b(x_axis, 0, 1e-3);
    int code = -1;
    EXPECT_EQ(raised_by([&] { code = COI_bcurve_bcurve_apprx(&a.bc, &b.bc); }), "");
    EXPECT_EQ(code, 3);
}

// The march's end ball is merged with the slave end's own ball, which lies
// about that end's centre, not its point: a centre moved on past the point
// shrinks how much of the master the ball excuses.
TEST_F(BoundedCoincidence, MergedEndBallLiesAboutTheSlaveEndsCentre)
{
    // The slave, an arc of radius 1000 leaving the x axis at the origin,
    // parts from the master (the axis over [0, 10]) by x^2 / 2000: past
    // x = 6.33 by more than the two mid tolerances (0.01 each).
    node* axis = line(origin, x_dir);
    node* arc = as_node(GDS_create_circle({0, 1000, 0}, z_dir, 1000, DS_temporary, {0, -1, 0}));
    tol_piece master(axis, 0, 10);
    master.bc.mid_tol = 0.01;
    const struct {
        const char* name;
        vector centre;
        bool coincident;
    } cases[] = {
        // The ball of radius 4.5 about the point (10, 0.05) excuses the
        // master from x = 5.5 on.
        {"centre at the point", {10, 0.05, 0}, true},
        // About (12, 0.05) it excuses it only from x = 7.5 on.
        {"centre moved on past the point", {12, 0.05, 0}, false},
    };
    for (const auto& c : cases) {
        tol_piece slave(arc, 0, std::asin(0.01));
        slave.bc.mid_tol = 0.01;
        slave.end.tol = 4.5;
        slave.end.cntr = c.centre;
        for (tol_piece* p : {&master, &slave}) {
            if (p->start.tol == NULL_DOUBLE) p->start.tol = 0.5 * RES_linear();
            if (p->end.tol == NULL_DOUBLE) p->end.tol = 0.5 * RES_linear();
            if (vector_is_null(p->start.cntr)) p->start.cntr = p->start.pvec;
            if (vector_is_null(p->end.cntr)) p->end.cntr = p->end.pvec;
        }
        bool same = !c.coincident;
        EXPECT_EQ(raised_by([&] {
                      same = coi__march_compare(&master.start, &master.end, master.bc.mid_tol, &slave.bc, nullptr,
                                                NULL_DOUBLE, false, false, true);
                  }),
                  "")
            << c.name;
        EXPECT_EQ(same, c.coincident) << c.name;
    }
}

// ---------------------------------------------------------------- the tolerant entry

class TolerantEntry : public BoundedCoincidence {};

TEST_F(TolerantEntry, ParallelPiecesWithinTheToleranceOverlap)
{
    node* a = line(origin, x_dir);
    node* b = line({0, 3e-7, 0}, x_dir);
    tol_piece pa(a, 0, 1), pb(b, 0, 1);
    ICC_result head{};
    EXPECT_EQ(ICC_intersect_tol_bcurves(&head, pa.bc, pb.bc, nullptr, null_box, 1e-6), ICC_overlap);
    EXPECT_EQ(RES_linear(), RES_default_linear);
}

TEST_F(TolerantEntry, CrossingPiecesOnAPlaneMeetOnce)
{
    node* a = line(origin, x_dir);
    node* b = line({0.5, -1, 0}, y_dir);
    node* plane = as_node(GDS_create_plane(origin, z_dir, DS_temporary, x_dir));
    tol_piece pa(a, -1, 1), pb(b, 0, 2);
    ICC_result head{};
    ASSERT_EQ(ICC_intersect_tol_bcurves(&head, pa.bc, pb.bc, plane, null_box, 1e-7), ICC_isolated_points);
    ASSERT_NE(head.cvec_1, nullptr);
    EXPECT_LT(gap(head.cvec_1->pvec, {0.5, 0, 0}), 1e-12);
    EXPECT_LT(gap(head.cvec_2->pvec, {0.5, 0, 0}), 1e-12);
    EXPECT_EQ(head.next, nullptr);
    EXPECT_EQ(RES_linear(), RES_default_linear);
}

TEST_F(TolerantEntry, CallersLinearToleranceIsBackAfterEveryCall)
{
    // A piece of an intersection curve without its chart: the point tests
    // on it raise a severe error, which unwinds through the tolerant entries.
    node* xy = as_node(GDS_create_plane(origin, z_dir, DS_temporary, x_dir));
    node* xz = as_node(GDS_create_plane(origin, y_dir, DS_temporary, x_dir));
    hvec ends[2]{};
    for (int i = 0; i < 2; ++i) {
        ends[i].pvec = {static_cast<double>(i), 0, 0};
        ends[i].u[0] = ends[i].u[1] = ends[i].v[0] = ends[i].v[1] = NULL_DOUBLE;
        ends[i].tangent = x_dir;
        ends[i].t = NULL_DOUBLE;
    }
    node* unmarched = as_node(GDS_create_intersection(xy, xz, 'L', &ends[0], 'L', &ends[1], DS_temporary));
    tol_cvec s{}, e{};
    QCU_set_tol_cvec(&s, unmarched, ends[0].pvec, NULL_DOUBLE, NULL_DOUBLE, null_vector);
    QCU_set_tol_cvec(&e, unmarched, ends[1].pvec, NULL_DOUBLE, NULL_DOUBLE, null_vector);
    tol_bounded_curve along{&s, &e, NULL_DOUBLE};
    node* crossing = line({0.5, -1, 0}, y_dir);
    tol_piece across(crossing, 0, 2);
    int unwound = 0;
    for (double tolerance : {1e-7, 1e-5}) {
        ICC_result head{};
        std::string stopped =
            raised_by([&] { ICC_intersect_tol_bcurves(&head, across.bc, along, xy, null_box, tolerance); });
        unwound += !stopped.empty();
        EXPECT_EQ(RES_linear(), RES_default_linear) << tolerance << " stopped by " << stopped;
        stopped = raised_by([&] { COI_bcurve_surface_apprx(&along, xz, tolerance, 0); });
        unwound += !stopped.empty();
        EXPECT_EQ(RES_linear(), RES_default_linear) << tolerance << " stopped by " << stopped;
    }
    RecordProperty("unwound", unwound);
}

// An end of the first piece that lies on the second is merged into a
// result whose stretch to it lies on the second curve, else added.
TEST_F(TolerantEntry, EndContactsMergeAlongACommonStretch)
{
    node* a = line(origin, x_dir);
    tol_piece pa(a, 0, 1);
    const cvec a_end{a, x_dir, 1.0};
    const cvec a_mid{a, {0.5, 0, 0}, 0.5};
    const struct {
        const char* name;
        node* other;
        double t0, t1, t_mid;
        bool merged;
    } cases[] = {
        {"a second line along the first", line({-1, 0, 0}, x_dir), 0, 3, 1.5, true},
        {"a circle through the middle and the end",
         as_node(GDS_create_circle({0.75, 1, 0}, z_dir, std::sqrt(1.0625), DS_temporary, x_dir)), 0, two_pi,
         NULL_DOUBLE, false},
    };
    for (const auto& c : cases) {
        tol_piece pb(c.other, c.t0, c.t1);
        const cvec b_start = {pb.start.curve, pb.start.pvec, pb.start.t};
        const cvec b_end = {pb.end.curve, pb.end.pvec, pb.end.t};
        cvec b_mid{};
        ASSERT_TRUE(COI_pvec_curve(&b_mid, a_mid.pvec, c.other, NULL_DOUBLE)) << c.name;
        ICC_result head{};
        ICC__reset_results(&head);
        ICC_add_result(&head, &a_mid, &b_mid, 0, 4, 4, 4);
        int count = 1;
        bool taken = false;
        const std::string stopped =
            raised_by([&] { taken = ICC__add_end_contact(&count, &head, &a_end, &b_start, &b_end, false, true); });
        ASSERT_EQ(stopped, "") << c.name;
        EXPECT_TRUE(taken) << c.name;
        EXPECT_EQ(count, c.merged ? 1 : 2) << c.name;
        EXPECT_EQ(head.at_ends, c.merged ? 1 : 0) << c.name;
        EXPECT_EQ(head.next == nullptr, c.merged) << c.name;
    }
}

}  // namespace
