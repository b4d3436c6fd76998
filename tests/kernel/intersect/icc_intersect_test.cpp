// The curve/curve entry: pieces of one curve met at their ends only, a box
// that is a point, crossings classified about a surface's normal and
// flipped when the curves are swapped, a line touching a circle, a ruling
// of a cone against a circle of the cone, parameter lines of a B-surface
// (also where a side of its parameter box collapses), and a pair that
// needs the general method leaving nothing behind but its results, with or
// without a surface given; a conic pair deleting every common surface it
// found and seeking its end contacts outside the box.
#include "kernel/construct/cns.h"
#include "kernel/intersect/icc.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "tests/kernel/geometry/eval_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr double linear = RES_default_linear;
const vector X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};

struct piece {
    cvec start;
    cvec end;
    bounded_curve bc() const { return {&start, &end}; }
    piece reversed() const { return {end, start}; }
};

std::vector<ICC_result*> records(ICC_result* head)
{
    std::vector<ICC_result*> out;
    for (ICC_result* r = head; r != nullptr && r->cvec_1 != nullptr; r = r->next) out.push_back(r);
    return out;
}

class Entry : public Evaluation {
protected:
    node* line(vector root, vector direction)
    {
        return reinterpret_cast<node*>(GDS_create_line(root, MAT_normalise(direction), DS_temporary));
    }
    node* circle(vector centre, vector normal, double radius, vector x_axis)
    {
        return reinterpret_cast<node*>(GDS_create_circle(centre, normal, radius, DS_temporary, x_axis));
    }
    node* plane(vector normal = Z)
    {
        return reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, normal, DS_temporary, MAT_perpendicular(normal)));
    }
    static piece between(node* curve, double t0, double t1)
    {
        piece p{};
        EXPECT_EQ(QCU_cvec_at_parm(&p.start, nullptr, 0, t0, curve), 0);
        EXPECT_EQ(QCU_cvec_at_parm(&p.end, nullptr, 0, t1, curve), 0);
        return p;
    }
    static int intersect(ICC_result* head, const piece& a, const piece& b, node* surface = nullptr,
                         box region = null_box, const ICC_parm_line* lines = nullptr)
    {
        return ICC_intersect_bcurves(head, a.bc(), b.bc(), surface, region, lines);
    }
};

}  // namespace

TEST_F(Entry, TwoArcsOfOneCircleMeetAtBothEndsOnly)
{
    node* c = circle({0, 0, 0}, Z, 1.0, X);
    ICC_result head{};
    ASSERT_EQ(intersect(&head, between(c, 0, pi), between(c, pi, two_pi)), ICC_isolated_points);
    const auto found = records(&head);
    ASSERT_EQ(found.size(), 2u);
    for (ICC_result* r : found) {
        EXPECT_EQ(r->at_ends, 3);
        EXPECT_EQ(r->crossing, 4);
        EXPECT_EQ(r->cvec_1->curve, c);
    }
    ICC_free_results(&head);
    EXPECT_EQ(head.cvec_1, nullptr);
    EXPECT_EQ(head.next, nullptr);
}

TEST_F(Entry, PiecesOfOneLineByTheirEnds)
{
    node* l = line({0, 0, 0}, X);
    struct {
        const char* name;
        double a0, a1, b0, b1;
        int code;
        size_t n;
    } cases[] = {
        {"sharing one end", 0, 1, 1, 2, ICC_isolated_points, 1},
        {"sharing a stretch", 0, 2, 1, 3, ICC_overlap, 0},
        {"one inside the other", 0, 3, 1, 2, ICC_overlap, 0},
        {"apart", 0, 1, 2, 3, ICC_no_intersection, 0},
    };
    for (const auto& k : cases) {
        ICC_result head{};
        const int code = intersect(&head, between(l, k.a0, k.a1), between(l, k.b0, k.b1));
        EXPECT_EQ(code, k.code) << k.name;
        if (code != ICC_isolated_points) continue;
        const auto found = records(&head);
        ASSERT_EQ(found.size(), k.n) << k.name;
        EXPECT_EQ(found[0]->at_ends, 3) << k.name;
        EXPECT_NEAR(found[0]->cvec_1->pvec.x, 1.0, 1e-15) << k.name;
    }
}

TEST_F(Entry, PointBoxGivesTheCommonPointWithOrWithoutASurface)
{
    node* a = line({0, 0, 0}, X);
    node* b = line({1, -1, 0}, Y);
    const piece pa = between(a, -2, 2), pb = between(b, 0, 3);
    const box at_meet{{1, 1}, {0, 0}, {0, 0}};
    const box elsewhere{{5, 5}, {0, 0}, {0, 0}};

    ICC_result head{};
    ASSERT_EQ(intersect(&head, pa, pb, nullptr, at_meet), ICC_isolated_points);
    ASSERT_EQ(records(&head).size(), 1u);
    EXPECT_EQ(head.crossing, 4);
    EXPECT_EQ(head.position_1, 4);
    EXPECT_EQ(head.at_ends, 0);

    ASSERT_EQ(intersect(&head, pa, pb, plane(), at_meet), ICC_isolated_points);
    EXPECT_EQ(head.crossing, 3);  // z . (x cross y) > 0

    EXPECT_EQ(intersect(&head, pa, pb, nullptr, elsewhere), ICC_no_intersection);
    EXPECT_EQ(head.cvec_1, nullptr);
}

TEST_F(Entry, CrossingLinesOnAPlaneBySignAndOrder)
{
    node* a = line({0, 0, 0}, X);
    node* b = line({1, -1, 0}, Y);
    const piece pa = between(a, -2, 2), pb = between(b, 0, 3);
    struct {
        const char* name;
        node* surface;
        bool swapped;
        int crossing;
    } cases[] = {
        {"normal +z", plane(Z), false, 3},
        {"normal +z, curves swapped", plane(Z), true, 2},
        {"normal -z", plane(-1.0 * Z), false, 2},
    };
    for (const auto& k : cases) {
        ICC_result head{};
        const int code = k.swapped ? intersect(&head, pb, pa, k.surface) : intersect(&head, pa, pb, k.surface);
        ASSERT_EQ(code, ICC_isolated_points) << k.name;
        ASSERT_EQ(records(&head).size(), 1u) << k.name;
        EXPECT_EQ(head.crossing, k.crossing) << k.name;
        EXPECT_NEAR(head.cvec_1->pvec.x, 1.0, 1e-15) << k.name;
        EXPECT_EQ(head.position_1, 0) << k.name;
        EXPECT_EQ(head.at_ends, 0) << k.name;
    }
}

TEST_F(Entry, LineTangentToACircleTouchesOnceByCurvature)
{
    node* c = circle({0, 0, 0}, Z, 1.0, X);
    node* tangent = line({-3, 1, 0}, X);
    ICC_result head{};
    ASSERT_EQ(intersect(&head, between(tangent, 0, 6), between(c, 0, pi), plane()), ICC_isolated_points);
    ASSERT_EQ(records(&head).size(), 1u);
    // The circle bends away from the line towards its centre: positive
    // relative curvature about +z, whichever curve comes first.
    EXPECT_EQ(head.crossing, 1);
    EXPECT_NEAR(head.cvec_1->pvec.y, 1.0, 1e-15);
    ASSERT_EQ(intersect(&head, between(c, 0, pi), between(tangent, 0, 6), plane()), ICC_isolated_points);
    ASSERT_EQ(records(&head).size(), 1u);
    EXPECT_EQ(head.crossing, 1);
}

TEST_F(Entry, RulingOfAConeCrossesACircleOfTheCone)
{
    // Apex at the origin, axis +z, half angle 45 degrees: radius 1 at z = 1.
    const double s = std::sqrt(0.5);
    node* cone = reinterpret_cast<node*>(GDS_create_cone({0, 0, 1}, Z, 1.0, s, s, '+', DS_temporary, X));
    node* ruling = line({0, 0, 0}, {-1, 0, 1});
    node* ring = circle({0, 0, 1}, Z, 1.0, X);
    ICC_result head{};
    ASSERT_EQ(intersect(&head, between(ruling, 0, 3), between(ring, 0.5 * pi, 1.5 * pi), cone),
              ICC_isolated_points);
    ASSERT_EQ(records(&head).size(), 1u);
    EXPECT_TRUE(head.crossing == 2 || head.crossing == 3) << head.crossing;
    EXPECT_LT(gap(head.cvec_1->pvec, {-1, 0, 1}), 1e-12);
}

TEST_F(Entry, PairNeedingTheGeneralMethodLeavesOnlyItsResults)
{
    // Two B-curves on a plane: no exact case applies.
    const std::vector<double> p1{0, 0, 0, 1, 1, 0, 2, -1, 0, 3, 0, 0}, p2{0, 1, 0, 1, -1, 0, 2, 1, 0, 3, -1, 0};
    const std::vector<double> knots{0, 1};
    const std::vector<int> mults{4, 4};
    node* a = reinterpret_cast<node*>(
        GDS_create_b_curve(3, 3, 4, p1.data(), 2, knots.data(), mults.data(), false, false, false, DS_temporary));
    node* b = reinterpret_cast<node*>(
        GDS_create_b_curve(3, 3, 4, p2.data(), 2, knots.data(), mults.data(), false, false, false, DS_temporary));
    node* surface = plane();
    const piece pa = between(a, 0, 1), pb = between(b, 0, 1);
    DS_statistics_t before{};
    DS_statistics(&before);
    ICC_result head{};
    EXPECT_EQ(intersect(&head, pa, pb, surface), ICC_isolated_points);
    EXPECT_NE(head.cvec_1, nullptr);
    ICC_free_results(&head);
    DS_statistics_t after{};
    DS_statistics(&after);
    EXPECT_EQ(after.temporary_blocks, before.temporary_blocks);
    EXPECT_FALSE(ERR_session_unusable());
    EXPECT_TRUE(ERR_handler_stack_empty());
    // Without a surface the entry finds the plane holding both curves.
    EXPECT_EQ(intersect(&head, pa, pb), ICC_isolated_points);
    for (ICC_result* r = &head; r != nullptr && r->cvec_1 != nullptr; r = r->next) EXPECT_EQ(r->crossing, 4);
}

TEST_F(Entry, ParameterLinesOfABSurfaceMeetAtTheirValues)
{
    std::vector<double> net;
    for (int a = 0; a < 5; ++a)
        for (int b = 0; b < 6; ++b)
            net.insert(net.end(), {a + 0.2 * std::sin(b), b + 0.3 * std::cos(a), std::sin(0.9 * a + 0.4 * b)});
    const std::vector<double> uk{0, 1}, vk{0, 1};
    const std::vector<int> um{5, 5}, vm{6, 6};
    // Degree 4 by 5 over the unit square.
    node* surface = reinterpret_cast<node*>(GDS_create_b_surface_of_data(
        4, 5, 5, 6, net.data(), 2, 2, uk.data(), vk.data(), um.data(), vm.data(), false, false, false, false, false, 3,
        '+', DS_temporary));
    node* u_line = CNS_extracted_curve(surface, 0, 0.3, false, false, DS_temporary);
    node* v_line = CNS_extracted_curve(surface, 1, 0.6, false, false, DS_temporary);
    ASSERT_NE(u_line, nullptr);
    ASSERT_NE(v_line, nullptr);
    const piece pu = between(u_line, 0, 1), pv = between(v_line, 0, 1);
    svec expected{};
    ASSERT_EQ(QSU_svec_at_parms(&expected, nullptr, 0, 0, 0.3, 0.6, surface, false, false), 0);

    const ICC_parm_line hints[2] = {{0.3, true, 3, true}, {0.6, false, 3, true}};
    ICC_result head{};
    ASSERT_EQ(intersect(&head, pu, pv, surface, null_box, hints), ICC_isolated_points);
    ASSERT_EQ(records(&head).size(), 1u);
    EXPECT_LT(gap(head.cvec_1->pvec, expected.pvec), 1e-9);
    EXPECT_TRUE(head.crossing == 2 || head.crossing == 3) << head.crossing;
    const int forward = head.crossing;

    const ICC_parm_line one_reversed[2] = {{0.3, true, 3, false}, {0.6, false, 3, true}};
    ASSERT_EQ(intersect(&head, pu, pv, surface, null_box, one_reversed), ICC_isolated_points);
    EXPECT_EQ(head.crossing, 5 - forward);

    // Found from the curves themselves when no hints are given.
    const int code = intersect(&head, pu, pv, surface);
    ASSERT_FALSE(code == ICC_failure) << "the parameter-line test of the curves failed";
    ASSERT_EQ(code, ICC_isolated_points);
    EXPECT_LT(gap(head.cvec_1->pvec, expected.pvec), 1e-9);
    EXPECT_EQ(head.crossing, forward);
}

TEST_F(Entry, NearlyEqualParameterLinesGiveTheirEndContacts)
{
    node* surface = reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, Z, DS_temporary, X));
    // Two lines of the plane along v at u values closer than RES_linear.
    node* a = line({0.3, 0, 0}, Y);
    node* b = line({0.3 + 0.2 * linear, 0, 0}, Y);
    const piece pa = between(a, 0, 1), pb = between(b, 1, 2);
    const ICC_parm_line hints[2] = {{0.3, true, 3, true}, {0.3 + 0.2 * linear, true, 3, true}};
    ICC_result head{};
    int code = -1;
    ASSERT_TRUE(ICC__parm_lines(&code, &head, pa.bc(), pb.bc(), surface, null_box, hints));
    EXPECT_EQ(code, ICC_isolated_points);
    ASSERT_EQ(records(&head).size(), 1u);
    EXPECT_EQ(head.at_ends, 3);
}

TEST_F(Entry, LinesMeetWhereASideOfTheParameterBoxCollapses)
{
    // Over [2, 5] x [3, 4]; every vertex of the v = 3 row is one point. The
    // unit square's corner (0, 0) lies off that side.
    std::vector<double> net;
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 3; ++b) {
            if (b == 0) {
                net.insert(net.end(), {0.0, 0.0, 1.0});
            } else {
                net.insert(net.end(), {a - 1.5, double(b), 0.1 * a * b});
            }
        }
    const std::vector<double> uk{2, 5}, vk{3, 4};
    const std::vector<int> um{4, 4}, vm{3, 3};
    node* surface = reinterpret_cast<node*>(GDS_create_b_surface_of_data(
        3, 2, 4, 3, net.data(), 2, 2, uk.data(), vk.data(), um.data(), vm.data(), false, false, false, false, false, 3,
        '+', DS_temporary));
    node* first = CNS_extracted_curve(surface, 0, 2.5, false, false, DS_temporary);
    node* second = CNS_extracted_curve(surface, 0, 4.0, false, false, DS_temporary);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const piece p1 = between(first, 3, 4), p2 = between(second, 3, 4);
    const ICC_parm_line hints[2] = {{2.5, true, 0, true}, {4.0, true, 0, true}};
    ICC_result head{};
    ASSERT_EQ(intersect(&head, p1, p2, surface, null_box, hints), ICC_isolated_points);
    ASSERT_EQ(records(&head).size(), 1u);
    EXPECT_LT(gap(head.cvec_1->pvec, {0, 0, 1}), 1e-12);
    EXPECT_EQ(head.at_ends, 3);
    EXPECT_TRUE(head.crossing == 2 || head.crossing == 3) << head.crossing;
}

TEST_F(Entry, CrossingIsClassifiedByTangentsThenCurvature)
{
    node* a = line({0, 0, 0}, X);
    node* b = line({0, 0, 0}, Y);
    cvec ca{}, cb{};
    QCU_cvec_at_parm(&ca, nullptr, 0, 0.0, a);
    QCU_cvec_at_parm(&cb, nullptr, 0, 0.0, b);
    EXPECT_EQ(ICC_classify_crossing(Z, ca, cb, false, false), 3);
    EXPECT_EQ(ICC_classify_crossing(Z, cb, ca, false, false), 2);
    // Points apart across the normal: not classified, unless told to skip.
    cvec moved = cb;
    moved.pvec = {0, 0, 0};
    moved.pvec.x += 10 * linear;
    EXPECT_EQ(ICC_classify_crossing(Z, ca, moved, false, false), 4);
    EXPECT_EQ(ICC_classify_crossing(Z, ca, moved, false, true), 3);
    // Parallel lines touch with equal (zero) curvature: 4.
    EXPECT_EQ(ICC_classify_crossing(Z, ca, ca, false, false), 4);
}

TEST_F(Entry, ConicPairDeletesEveryCommonSurfaceItFound)
{
    // Two unit circles about (+-2, 0, 0) in z = 0 hold a plane and a torus
    // in common; they do not meet. Nothing the search made stays behind.
    node* left = circle({-2, 0, 0}, Z, 1.0, X);
    node* right = circle({2, 0, 0}, Z, 1.0, X);
    const piece a = between(left, 0, 2 * pi), b = between(right, 0, 2 * pi);
    ICC_result head{};
    DS_statistics_t before{};
    DS_statistics(&before);
    EXPECT_EQ(ICC__conic_pair(&head, a.bc(), b.bc(), nullptr, null_box), ICC_no_intersection);
    DS_statistics_t after{};
    DS_statistics(&after);
    EXPECT_EQ(after.temporary_blocks, before.temporary_blocks);
}

TEST_F(Entry, ConicPairEndContactsAreSoughtOutsideTheBox)
{
    // The line ends where it meets the circle, at (1, 0, 0); the box holds
    // only the line's start. The closed-form point lies outside the box and
    // is not kept, but the end of the line on the circle is a contact.
    node* l = line({0, 0, 0}, X);
    node* c = circle({2, 0, 0}, Z, 1.0, X);
    const box region{{-1, 0.5}, {-1, 1}, {-1, 1}};
    ICC_result head{};
    ICC__reset_results(&head);
    ASSERT_EQ(ICC__conic_pair(&head, between(l, 0, 1).bc(), between(c, 0.5 * pi, 1.5 * pi).bc(), plane(), region),
              ICC_isolated_points);
    ASSERT_EQ(records(&head).size(), 1u);
    EXPECT_LT(gap(head.cvec_1->pvec, {1, 0, 0}), 1e-12);
    EXPECT_EQ(head.at_ends, 1);
}
