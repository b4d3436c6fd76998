// Point to B-curve distance by marching and minimisation: every local
// minimum of a cubic B-curve against a dense sampling refined by Newton, the
// nearest mode against the list of all minima, a flat well on a rational
// circle seen from its axis, and a minimum at an open end.
#include "kernel/check/dis.h"

#include "kernel/maths/res.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

class BCurveDistance : public DerivedGeometry {
protected:
    cvec start{}, end{};
    dis_curve_data data{};
    dis_request request{};

    // A cubic B-curve of six spans over [0, 6], wavy in all three axes.
    static node* wavy()
    {
        return b_curve(3, {0, 0, 0, 1, 2, 0.5, 2, -1, 1, 3, 2, 0, 4, -2, -0.5, 5, 1.5, 0.5, 6, -1, 1, 7, 1, 0, 8, 0, 0});
    }
    dis_curve_data* piece(node* curve, double t0, double t1, int mode)
    {
        start = at(curve, t0);
        end = at(curve, t1);
        DIS_init_curve_data(&data, &start, &end, nullptr, false, mode, nullptr);
        DIS_init_best(&request, NULL_DOUBLE, NULL_DOUBLE, 1);
        return &data;
    }
    static std::vector<vector> solutions(const dis_list& list)
    {
        std::vector<vector> out;
        for (dis_data* r = list.head; r != nullptr; r = r->next) {
            vector p{};
            DIS_entity_data_side_pvec(&p, r, 1);
            out.push_back(p);
        }
        return out;
    }
    // The local minima of |C(t) − P|² over [t0, t1] by dense sampling, each
    // interior one refined by Newton on its derivative; the ends where the
    // distance grows into the piece are minima too.
    static std::vector<vector> reference_minima(node* curve, vector P, double t0, double t1)
    {
        constexpr int n = 4000;
        auto f = [&](double t) {
            const vector d = point_of(curve, t) - P;
            return dot(d, d);
        };
        std::vector<double> values(n + 1);
        for (int i = 0; i <= n; ++i) values[i] = f(t0 + (t1 - t0) * i / n);
        std::vector<vector> out;
        if (values[0] < values[1]) out.push_back(point_of(curve, t0));
        for (int i = 1; i < n; ++i) {
            if (!(values[i] <= values[i - 1] && values[i] < values[i + 1])) continue;
            double t = t0 + (t1 - t0) * i / n;
            for (int k = 0; k < 50; ++k) {
                cvec c{};
                vector d[3]{};
                QCU_cvec_at_parm(&c, d, 2, t, curve);
                const vector r = c.pvec - P;
                const double g = dot(d[1], r), h = dot(d[2], r) + dot(d[1], d[1]);
                const double step = g / h;
                t -= step;
                if (std::fabs(step) < 1e-12) break;
            }
            out.push_back(point_of(curve, t));
        }
        if (values[n] < values[n - 1]) out.push_back(point_of(curve, t1));
        return out;
    }
};

TEST_F(BCurveDistance, EveryLocalMinimumIsFoundAndIsAFoot)
{
    node* curve = wavy();
    const std::vector<vector> points = {{0, 0, 3},    {3, 0, 0},   {-1, -1, 0}, {9, 0, 0},  {4, 4, 1},
                                        {2.5, 0.2, 0.4}, {6, -3, 2}, {1, 1, -2},  {4, -0.5, -0.2}};
    for (const vector& P : points) {
        SCOPED_TRACE(::testing::Message() << "P = (" << P.x << ", " << P.y << ", " << P.z << ")");
        dis_list all{};
        int result = -1;
        RUN_FAILING_ON_RAISE([&] { result = DIS__pvec_b_curve_general(&all, P, piece(curve, 0, 6, DIS_all_minima_mode),
                                                                &request); },
                       "DIS__pvec_b_curve_general");
        ASSERT_EQ(result, 0);
        const std::vector<vector> found = solutions(all);
        const std::vector<vector> expected = reference_minima(curve, P, 0, 6);
        ASSERT_EQ(found.size(), expected.size());
        for (const vector& e : expected) {
            double nearest = 1e30;
            for (const vector& f : found) nearest = std::min(nearest, std::sqrt(dot(f - e, f - e)));
            EXPECT_LT(nearest, 1e-6) << "reference minimum (" << e.x << ", " << e.y << ", " << e.z << ")";
        }
        // Interior solutions are feet of perpendiculars; the list is sorted.
        double last = 0.0;
        for (dis_data* r = all.head; r != nullptr; r = r->next) {
            EXPECT_GE(r->distance, last);
            last = r->distance;
            if (r->side1.stationary != 1) continue;
            cvec c{};
            vector d[2]{};
            QCU_cvec_at_parm(&c, d, 1, r->side1.curve_point->t, curve);
            // The minimiser stops on values equal to rounding, which leaves a
            // foot within about the square root of the rounding tolerance of
            // the true foot in a shallow well.
            EXPECT_LT(std::fabs(dot(c.pvec - P, MAT_normalise(d[1]))), 1e-7 * std::max(1.0, r->distance));
        }
        // The nearest mode gives the head of that list.
        dis_list nearest{};
        ASSERT_EQ(DIS__pvec_b_curve_general(&nearest, P, piece(curve, 0, 6, DIS_nearest_mode), &request), 0);
        ASSERT_NE(nearest.head, nullptr);
        EXPECT_EQ(nearest.head->next, nullptr);
        EXPECT_NEAR(nearest.head->distance, all.head->distance, 1e-9);
    }
}

TEST_F(BCurveDistance, AMinimumAtAnOpenEndIsAcceptedWithoutAFoot)
{
    node* curve = b_curve(3, {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0});
    dis_list list{};
    int result = -1;
    RUN_FAILING_ON_RAISE([&] { result = DIS__pvec_b_curve_general(&list, {-1, 1, 0},
                         piece(curve, 0, 1, DIS_all_minima_mode),
                                                            &request); },
                   "DIS__pvec_b_curve_general");
    ASSERT_EQ(result, 0);
    ASSERT_NE(list.head, nullptr);
    EXPECT_EQ(list.head->next, nullptr);
    EXPECT_NEAR(list.head->distance, std::sqrt(2.0), 1e-9);
    EXPECT_EQ(list.head->side1.stationary, 0);
    // A bound below every distance refuses it.
    DIS_init_best(&request, NULL_DOUBLE, 1.0, 1);
    EXPECT_EQ(DIS__pvec_b_curve_general(&list, {-1, 1, 0}, &data, &request), 1);
    EXPECT_EQ(list.head, nullptr);
}

TEST_F(BCurveDistance, ARationalCircleSeenFromItsAxisIsAFlatWell)
{
    const double w = std::sqrt(0.5);
    const std::vector<double> xy = {1, 0, 1, 1, 0, 1, -1, 1, -1, 0, -1, -1, 0, -1, 1, -1, 1, 0};
    const std::vector<double> weights = {1, w, 1, w, 1, w, 1, w, 1};
    std::vector<double> vertices;
    for (int i = 0; i < 9; ++i) {
        vertices.push_back(xy[2 * i] * weights[i]);
        vertices.push_back(xy[2 * i + 1] * weights[i]);
        vertices.push_back(0.0);
        vertices.push_back(weights[i]);
    }
    const std::vector<double> knots = {0, 1, 2, 3, 4};
    const std::vector<int> mults = {3, 2, 2, 2, 3};
    node* curve = as_node(GDS_create_b_curve(4, 2, 9, vertices.data(), 5, knots.data(), mults.data(), false, false,
                                             true, DS_temporary));
    for (int mode : {DIS_nearest_mode, DIS_all_minima_mode}) {
        SCOPED_TRACE(mode);
        dis_list list{};
        const report_capture capture;
        int result = -1;
        RUN_FAILING_ON_RAISE([&] { result = DIS__pvec_b_curve_general(&list, {0, 0, 5}, piece(curve, 0, 4, mode),
                                                                &request); },
                       "DIS__pvec_b_curve_general");
        ASSERT_EQ(result, 0);
        ASSERT_NE(list.head, nullptr);
        EXPECT_EQ(list.head->next, nullptr);
        EXPECT_EQ(list.head->side1.family, 1);
        EXPECT_NEAR(list.head->distance, std::sqrt(26.0), 1e-9);
        EXPECT_TRUE(reported(capture, "Making claim to flat well bottom in belief that guestimate was good"));
    }
}

TEST_F(BCurveDistance, TheDispatcherHandsBCurvesToTheGeneralMethod)
{
    node* curve = wavy();
    dis_list list{};
    int result = -1;
    RUN_FAILING_ON_RAISE([&] { result = DIS_pvec_curve_distance(&list, {3, 0, 0}, piece(curve, 0, 6, DIS_nearest_mode),
                                                          &request); },
                   "DIS__pvec_b_curve_general");
    EXPECT_EQ(result, 0);
    ASSERT_NE(list.head, nullptr);
    EXPECT_EQ(list.head->next, nullptr);
}

}  // namespace

// A valley a few microns across seen from below: the squared distance has
// slopes inside the dead band everywhere, so every sample makes its own flat
// run and each lowest sample brackets a minimum between its neighbours. The
// minimum lies on the later side of that sample, in the step after it; with
// a distance bound at the nearest distance that step's own bound must keep
// the bracket in the walk.
TEST_F(BCurveDistance, AFlatRunBracketIsBoundedOverTheStepThatDipsLowest)
{
    constexpr double s = 1e-5;
    for (double shift : {-0.9, -0.6, -0.3, 0.0, 0.2, 0.45, 0.7, 1.0}) {
        SCOPED_TRACE(::testing::Message() << "shift " << shift);
        const std::vector<double> units = {-3, 3, 0, -1.5, 1, 0, shift, 0.6, 0, 1.5, 1, 0, 3, 3, 0};
        std::vector<double> points;
        for (double x : units) points.push_back(s * x);
        node* curve = b_curve(3, points);
        const vector P{0, 0, 0};
        double nearest = 1e30;
        for (const vector& e : reference_minima(curve, P, 0, 2)) nearest = std::min(nearest, std::sqrt(dot(e, e)));
        for (int mode : {DIS_nearest_mode, DIS_all_minima_mode}) {
            SCOPED_TRACE(mode);
            dis_curve_data* d = piece(curve, 0, 2, mode);
            DIS_init_best(&request, NULL_DOUBLE, nearest, 1);
            dis_list list{};
            int result = -1;
            RUN_FAILING_ON_RAISE([&] { result = DIS__pvec_b_curve_general(&list, P, d, &request); },
                           "DIS__pvec_b_curve_general");
            EXPECT_EQ(result, 0);
            if (list.head == nullptr) {
                ADD_FAILURE() << "no solution within the bound";
                continue;
            }
            EXPECT_NEAR(list.head->distance, nearest, 1e-10);
        }
    }
}
// A nearly straight piece with shallow wiggles, seen from far off: its
// tangent turns too little for the angular limit of the march to stop on
// every wiggle, and the nearest point lies in one the march would step over
// but for the limit of the step to a part of the piece.
TEST_F(BCurveDistance, TheNearestPointOfAGentlyWigglingPieceIsNotSteppedOver)
{
    std::vector<double> points;
    for (int i = 0; i <= 12; ++i) {
        points.push_back(i);
        points.push_back(i % 2 != 0 ? 0.1 : -0.1);
        points.push_back(0.0);
    }
    node* curve = b_curve(3, points);
    const vector P{6.2, -20, 0};
    double nearest = 1e30;
    for (const vector& e : reference_minima(curve, P, 0, 10)) nearest = std::min(nearest, std::sqrt(dot(e - P, e - P)));
    dis_list list{};
    int result = -1;
    RUN_FAILING_ON_RAISE([&] { result = DIS__pvec_b_curve_general(&list, P, piece(curve, 0, 10, DIS_nearest_mode),
                                                            &request); },
                   "DIS__pvec_b_curve_general");
    ASSERT_EQ(result, 0);
    ASSERT_NE(list.head, nullptr);
    EXPECT_NEAR(list.head->distance, nearest, 1e-9);
}
