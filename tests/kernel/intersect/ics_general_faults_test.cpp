// The general curve/surface method when a candidate of its polyline road
// fails: the piece goes to the march, and the failure never becomes "no
// intersection".
#include "kernel/intersect/ics.h"
#include "kernel/intersect/ics_general.h"
#include "kernel/intersect/ics_results.h"

#include "kernel/maths/res.h"
#include "tests/kernel/intersect/ics_general_faults.h"
#include "tests/kernel/geometry/surface_shape_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

// Runs one piece of a cubic against a bicubic sheet twice, first with the polyline road switched
// off and then with a fault injected, and requires the same code and the same crossings from both.
// The two result lists may come in different orders, so each is sorted by curve parameter before
// points are paired by index. The switch and the faults outlive a call, so scoped guards restore
// them.
std::vector<vector> points_along(const ICS_results& first)
{
    std::vector<ICS_results> all;
    for (const ICS_results* r = &first; r != nullptr && r->cvec != nullptr; r = r->next) all.push_back(*r);
    // The copies share their cvecs with the caller's list, so this writes t there too; the sort
    // reads it.
    for (ICS_results& r : all) QCU_parameterise_cvec(r.cvec, 1);
    std::sort(all.begin(), all.end(), [](const ICS_results& a, const ICS_results& b) { return a.cvec->t < b.cvec->t; });
    std::vector<vector> points;
    for (const ICS_results& r : all) points.push_back(r.cvec->pvec);
    return points;
}

class GeneralMethodRoadFailures : public Evaluation {
protected:
    static cvec at(node* curve, double t)
    {
        cvec c{};
        EXPECT_LT(QCU_cvec_at_parm(&c, nullptr, 0, t, curve), 3);
        return c;
    }
    // Takes twelve numbers, four xyz poles; two knots of multiplicity 4 make 8 = 4 + 3 + 1, a
    // single Bezier span over [0, 1] that starts and ends on its outer poles.
    static node* cubic(const std::vector<double>& points)
    {
        const double knots[] = {0, 1};
        const int mults[] = {4, 4};
        return reinterpret_cast<node*>(
            GDS_create_b_curve(3, 3, 4, points.data(), 2, knots, mults, false, false, false, DS_temporary));
    }
};

TEST_F(GeneralMethodRoadFailures, AFailedCandidateLeavesThePieceToTheMarch)
{
    node* sheet = surface_shapes::as_node(surface_shapes::bicubic());
    node* curve = cubic({1.6, 1.3, -2.0, 2.2, 1.9, 3.5, 2.8, 2.2, -1.5, 3.4, 2.7, 4.0});
    cvec start = at(curve, 0.0), end = at(curve, 1.0);

    ICS_results marched{}, failed{};
    int march_code = -1, code = -1;
    ASSERT_EQ(raised_by([&] {
                  // Restored when the lambda ends, so the faulted run below has the former
                  // setting.
                  pwl_switch off(false);
                  march_code = ICS_general(&marched, &start, &end, sheet, null_box, 2, null_interval, null_interval, 1);
              }),
              "");
    // Without this, two empty lists would agree.
    ASSERT_EQ(march_code, ICS_intersections);
    ASSERT_EQ(raised_by([&] {
                  injected faults({true, false, false});
                  code = ICS_general(&failed, &start, &end, sheet, null_box, 2, null_interval, null_interval, 1);
              }),
              "");
    EXPECT_EQ(code, march_code);
    const std::vector<vector> got = points_along(failed), expected = points_along(marched);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_LE(gap(got[i], expected[i]), RES_linear()) << "crossing " << i;
}

// The polyline switch is one for the module: what one thread sets, another
// reads back.
TEST(GeneralMethodPwlSwitch, IsOneForAllThreads)
{
    const pwl_switch off(false);
    bool seen = true;
    std::thread other([&] {
        // The setter returns the former value, so setting false again reads the switch without
        // changing it.
        seen = ICS_set_use_pwl(false);
    });
    other.join();
    EXPECT_FALSE(seen) << "the other thread sees the switch off";
    EXPECT_FALSE(ICS_set_use_pwl(false)) << "and leaves it off";
}

}  // namespace
