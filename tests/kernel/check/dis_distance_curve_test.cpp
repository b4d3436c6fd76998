// Point-to-curve distance: interior feet and the piece's ends on lines and
// circles, a stationary end that is a maximum, a point on a circle's axis,
// endless and whole pieces, and the box test against the request's bound.
#include "kernel/check/dis.h"

#include "kernel/maths/res.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <numbers>
#include <vector>

namespace {

constexpr double pi = std::numbers::pi;

struct expected_solution {
    vector point;
    double distance;
    int family;
    int stationary;
};

struct curve_case {
    const char* name;
    int curve;  // 0 the quarter circle, 1 the whole circle, 2 the unit line piece
    bool endless;
    vector point;
    std::vector<int> modes;
    int result;
    std::vector<expected_solution> solutions;
};

class CurveDistance : public DerivedGeometry {
protected:
    struct piece {
        cvec start{}, end{};
        dis_curve_data data{};
    };
    std::vector<std::unique_ptr<piece>> pieces;

    dis_curve_data* make(node* curve, double t0, double t1, bool endless, int mode)
    {
        pieces.push_back(std::make_unique<piece>());
        piece& p = *pieces.back();
        p.start = at(curve, t0);
        p.end = at(curve, t1);
        DIS_init_curve_data(&p.data, &p.start, &p.end, nullptr, endless, mode, nullptr);
        return &p.data;
    }
    static int count(const dis_list& list)
    {
        int n = 0;
        for (dis_data* r = list.head; r != nullptr; r = r->next) ++n;
        return n;
    }
};

TEST_F(CurveDistance, AnalyticPiecesGiveFeetAndEnds)
{
    node* c = circle(origin, Z, 1.0, X);
    node* l = line(origin, X);
    const double root5 = std::sqrt(5.0), half = std::sqrt(0.5);
    const std::vector<curve_case> cases = {
        {"a foot at the start of the arc is recorded once, stationary", 0, false, {0.5, 0, 0}, {1, 2}, 0,
         {{{1, 0, 0}, 0.5, 0, 1}}},
        {"a stationary end that is a maximum is refused; the far end is a non-stationary minimum", 0, false,
         {-2, 0, 0}, {2}, 0, {{{0, 1, 0}, root5, 0, 0}}},
        {"a point on the axis gives the arc's middle, one of a family", 0, false, {0, 0, 5}, {1, 2}, 0,
         {{{half, half, 0}, std::sqrt(26.0), 1, 1}}},
        {"a foot beyond the end of a line piece gives the nearer end", 2, false, {3, 1, 0}, {1, 2}, 0,
         {{{1, 0, 0}, root5, 0, 0}}},
        {"a whole circle never adds its ends", 1, false, {0, 2, 0}, {2}, 0, {{{0, 1, 0}, 1.0, 0, 1}}},
        {"an endless piece whose minimum is off it has no solution", 0, true, {-2, 0, 0}, {1, 2}, 1, {}},
    };
    dis_request request{};
    DIS_init_best(&request, NULL_DOUBLE, NULL_DOUBLE, 0);
    for (const curve_case& k : cases)
        for (int mode : k.modes) {
            SCOPED_TRACE(std::string(k.name) + ", mode " + std::to_string(mode));
            dis_curve_data* data = k.curve == 0   ? make(c, 0.0, 0.5 * pi, k.endless, mode)
                                   : k.curve == 1 ? make(c, 0.0, 2.0 * pi, k.endless, mode)
                                                  : make(l, 0.0, 1.0, k.endless, mode);
            dis_list list{};
            ASSERT_EQ(DIS_pvec_curve_distance(&list, k.point, data, &request), k.result);
            ASSERT_EQ(count(list), static_cast<int>(k.solutions.size()));
            const dis_data* r = list.head;
            for (const expected_solution& s : k.solutions) {
                vector found{};
                DIS_entity_data_side_pvec(&found, r, 1);
                EXPECT_NEAR(found.x, s.point.x, 1e-9);
                EXPECT_NEAR(found.y, s.point.y, 1e-9);
                EXPECT_NEAR(found.z, s.point.z, 1e-9);
                EXPECT_NEAR(r->distance, s.distance, 1e-9);
                EXPECT_EQ(r->side1.family, s.family);
                EXPECT_EQ(r->side1.stationary, s.stationary);
                EXPECT_EQ(DIS_entity_data_side_kind(r, 0), DIS_point_side);
                EXPECT_EQ(DIS_entity_data_side_kind(r, 1), DIS_curve_side);
                r = r->next;
            }
        }
}

TEST_F(CurveDistance, NearestModeKeepsTheFirstMinimumOnThePieceUnlessAnEndIsNearer)
{
    // From (1, 0, 0) the ellipse a = 2, b = 1 has two equal minima at
    // x = 4/3; the upper half keeps the upper one, and the end (2, 0, 0)
    // at distance 1 is farther.
    node* e = ellipse(origin, Z, 2.0, X, 1.0);
    dis_request request{};
    DIS_init_best(&request, NULL_DOUBLE, NULL_DOUBLE, 0);
    dis_list list{};
    ASSERT_EQ(DIS_pvec_curve_distance(&list, {1, 0, 0}, make(e, 0.0, pi, false, DIS_nearest_mode), &request), 0);
    ASSERT_EQ(count(list), 1);
    EXPECT_NEAR(list.head->side1.curve_point->pvec.x, 4.0 / 3.0, 1e-7);
    EXPECT_GT(list.head->side1.curve_point->pvec.y, 0.0);
    // All minima: the interior one and no end (each end is a maximum or
    // a stationary point beyond the centre of curvature).
    ASSERT_EQ(DIS_pvec_curve_distance(&list, {1, 0, 0}, make(e, 0.0, pi, false, DIS_all_minima_mode), &request), 0);
    EXPECT_EQ(count(list), 1);
}

TEST_F(CurveDistance, OtherCurvesGoThroughTheBoxTestAndTheRequest)
{
    node* b = b_curve(3, {0, 0, 0, 1, 1, 0, 2, 1, 0, 3, 0, 0});
    dis_request request{};
    dis_list list{};
    // No general method: 2 after the bound is raised to the box distance.
    DIS_init_best(&request, NULL_DOUBLE, NULL_DOUBLE, 0);
    EXPECT_EQ(DIS_pvec_curve_distance(&list, {0, 0, 4}, make(b, 0.0, 1.0, false, DIS_all_minima_mode), &request),
              DIS_no_answer);
    EXPECT_EQ(list.head, nullptr);
    EXPECT_GT(list.bound, 3.0);
    EXPECT_LE(list.bound, 4.0);
    // A box beyond the bound settles it without the general method.
    DIS_init_best(&request, NULL_DOUBLE, 1.0, 1);
    EXPECT_EQ(DIS_pvec_curve_distance(&list, {0, 0, 4}, make(b, 0.0, 1.0, false, DIS_nearest_mode), &request),
              DIS_none_within_bound);
    EXPECT_EQ(list.head, nullptr);
}

}  // namespace
