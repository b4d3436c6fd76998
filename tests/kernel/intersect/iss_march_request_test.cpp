// Whole requests through the general method: two unit cylinders about the x
// and y axes, a torus (R 3, r 1) cut by a plane through its centre at 30
// degrees to its equator, and a sphere and a plane through a point of their
// circle. Every chart hvec must lie on both surfaces.
#include "kernel/intersect/coi.h"
#include "tests/kernel/intersect/iss_march_fixture.h"

#include <numbers>

namespace {

// The routines of the tree method that a whole request reaches.
#define TREE_METHOD_ROUTINES                                                                                     \
    "ISS__conic_analysis", "ISS__locate_boundary_data", "ISS__parametric_tree_build", "ISS__process_terminator", \
        "ISS__tree_stopper", "ISS__parametric_tree_stopper", "ISS_G_pe_tree_stopper", "ISS_G_box_tree",          \
        "ISS_G_free_tree", "ISS_G_leaf_of_pvec", "ISS_G_leaf_of_svec", "ISS_G_mark_explained_leaves",            \
        "ISS_G_mark_leaves_along_piece", "ISS_G_next_unvisited_leaf"

// The results, the lists and the code are members so that a test body can read them after
// request() returns. GoogleTest builds a new object for each test, so each one starts with empty
// lists and a code of -1.
class IssMarchRequests : public IntersectorFrame {
protected:
    // Pushes one request and runs ISS__general on it. A skip or fatal failure in here leaves only
    // this function, so a test must check for both before it reads the code or the lists. a lies
    // on s1 and c on s2; only the request at a point passes them.
    void request(node* s1, node* s2, box b, int caller, svec* a = nullptr, svec* c = nullptr)
    {
        ISS_init_stack(&stack);
        const uvbox none{null_interval, null_interval};
        ISS_push_stack(&stack, &results, 0, caller, a, c, nullptr, nullptr, nullptr, nullptr, s1, s2, b, none, none, 1,
                       0, 1, 0, DS_temporary);
        RUN_FAILING_ON_RAISE([&] { code = ISS__general(&lists, &stack, s1, s2, b, nullptr, DS_temporary); },
                       TREE_METHOD_ROUTINES);
    }

    // The largest distance of a chart hvec of the result curves from either
    // surface (through their foot points).
    static double worst_gap(node* chain, node* s1, node* s2)
    {
        // A chain without charts leaves this at 0, which passes an upper bound, so the tests check
        // the number of curves as well.
        double worst = 0;
        for (node* c = chain; c != nullptr; c = ISS__next_curve(c)) {
            auto* x = reinterpret_cast<INTERSECTION_s*>(c);
            // The type test comes first, so chart is read only on an intersection node.
            if (DS_node_type(c) != INTERSECTION_nt || x->chart == nullptr) continue;
            for (int i = 0; i < x->chart->chart_count; ++i) {
                const vector p = GDS_hvecs(x->chart->hvec)[i].pvec;
                for (node* s : {s1, s2}) {
                    // The point goes in without parameters; the call finds u and v, and the
                    // surface evaluated there gives the foot that p is measured against.
                    svec foot{s, p, NULL_DOUBLE, NULL_DOUBLE};
                    QSU_parameterise_svec(&foot);
                    svec back{};
                    QSU_svec_at_parms(&back, nullptr, 0, 0, foot.u, foot.v, s, false, false);
                    worst = std::max(worst, gap(back.pvec, p));
                }
            }
        }
        return worst;
    }

    // A limit of 0 counts the whole chain. Otherwise the type of the start limit alone decides,
    // and a curve without a start is left out.
    static int count(node* chain, char limit)
    {
        int k = 0;
        for (node* c = chain; c != nullptr; c = ISS__next_curve(c)) {
            auto* x = reinterpret_cast<INTERSECTION_s*>(c);
            if (limit == 0 || (x->start != nullptr && x->start->type == limit)) ++k;
        }
        return k;
    }

    ISS_segment results{};
    ISS_lists lists{};
    int code = -1;
};

// y^2 + z^2 = 1 and x^2 + z^2 = 1 give x = y or x = -y: two ellipses that cross at (0, 0, 1) and
// (0, 0, -1), where the cylinders touch. Split at those two points they make four arcs.
TEST_F(IssMarchRequests, CrossingCylindersGiveFourCurvesBetweenTwoTerminators)
{
    node* a = n(GDS_create_cylinder(origin, x_dir, 1, '+', DS_temporary, null_vector));
    node* b = n(GDS_create_cylinder(origin, y_dir, 1, '+', DS_temporary, null_vector));
    request(a, b, box{{-2, 2}, {-2, 2}, {-2, 2}}, ISS_caller_whole);
    if (IsSkipped() || HasFatalFailure()) return;
    EXPECT_EQ(code, ISS_code_curves);
    EXPECT_EQ(count(lists.result_curves, 0), 4);
    EXPECT_EQ(count(lists.result_curves, 'T'), 4);
    EXPECT_LT(worst_gap(lists.result_curves, a, b), 1e-8);
    int at_poles = 0;
    // The outer fabs accepts z = 1 and z = -1 alike. A pole listed twice would push the count past
    // 2.
    for (ISS_svec_pair* p = lists.terminator_points; p != nullptr; p = p->next)
        if (std::fabs(std::fabs(p->svec_1->pvec.z) - 1) < 1e-6) ++at_poles;
    EXPECT_EQ(at_poles, 2);
}

// The tube's centre circle is 3 sin 30 = 1.5 from the plane at its farthest, more than the tube
// radius 1, so the plane misses the tube there. It cuts the tube only around y = 3 and y = -3, in
// one oval each.
TEST_F(IssMarchRequests, TorusCutThroughItsCentreGivesTwoClosedCurves)
{
    const double angle = std::numbers::pi / 6;
    node* torus = n(GDS_create_torus(origin, z_dir, 3, 1, '+', DS_temporary, null_vector));
    node* cut = plane(origin, {std::sin(angle), 0, std::cos(angle)});
    request(torus, cut, box{{-5, 5}, {-5, 5}, {-5, 5}}, ISS_caller_whole);
    if (IsSkipped() || HasFatalFailure()) return;
    EXPECT_EQ(code, ISS_code_curves);
    EXPECT_EQ(count(lists.result_curves, 0), 2);
    EXPECT_EQ(count(lists.result_curves, 'H'), 2);
    EXPECT_LT(worst_gap(lists.result_curves, torus, cut), 1e-8);
}

TEST_F(IssMarchRequests, SphereAndPlaneAtAPointOfTheirCircle)
{
    node* ball = sphere(origin, 1);
    node* floor = plane(origin, z_dir);
    // x_dir serves as the point (1, 0, 0), which lies on both the plane z = 0 and the unit sphere.
    svec a = at(floor, x_dir), c = at(ball, x_dir);
    request(floor, ball, box{{-2, 2}, {-2, 2}, {-2, 2}}, ISS_caller_at_pvec, &a, &c);
    if (IsSkipped() || HasFatalFailure()) return;
    EXPECT_EQ(code, ISS_code_curves);
    EXPECT_EQ(count(lists.result_curves, 0), 1);
    EXPECT_EQ(count(lists.result_curves, 'H'), 1);
    EXPECT_LT(worst_gap(lists.result_curves, floor, ball), 1e-8);
}

}  // namespace
