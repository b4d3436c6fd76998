// Points on spun surfaces whose straight profile crosses the spin axis: a
// double cone. Points of both nappes, on either side of the apex and at any
// turn, are found on the surface; points just off it are refused.
#include "kernel/intersect/coi.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "tests/kernel/geometry/eval_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

struct double_cone_case {
    const char* name;
    vector root;
    vector direction;
    vector x_axis;
    double apex_u;  // the profile parameter where the line meets the axis
};

const double_cone_case double_cones[] = {
    {"45 degrees, apex at the base", {1, 0, 1}, {1, 0, 1}, null_vector, -std::sqrt(2.0)},
    {"oblique line, apex above the base", {0, 0, 0.5}, {1, 2, 3}, null_vector, 0.0},
    {"steep line, apex below the base", {0.5, 0, 0.5}, {1, 0, 3}, null_vector, -0.5 * std::sqrt(10.0)},
    {"45 degrees with an x axis", {1, 0, 1}, {1, 0, 1}, {1, 0, 0}, -std::sqrt(2.0)},
};

// Profile offsets from the apex (both nappes, near and far) and turns.
const double apex_offsets[] = {-30.0, -3.0, -1.0, -0.1, 0.2, 1.0, 3.0};
const double turns[] = {0.0, 0.3, 0.5 * pi, pi, 1.5 * pi, 5.9};

class SpunConePoints : public Evaluation {
protected:
    static node* double_cone(const double_cone_case& c)
    {
        node* line = reinterpret_cast<node*>(GDS_create_line(c.root, MAT_normalise(c.direction), DS_temporary));
        return reinterpret_cast<node*>(GDS_create_spun_surf(line, {0, 0, 0}, {0, 0, 1}, NULL_DOUBLE, NULL_DOUBLE,
                                                            c.x_axis, '+', DS_temporary));
    }
    static svec cone_point(node* surface, double u, double v)
    {
        svec at{};
        EXPECT_EQ(QSU_svec_at_parms(&at, nullptr, 0, 0, u, v, surface, false, false), 0);
        return at;
    }
};

TEST_F(SpunConePoints, PointsOfBothNappesAreFound)
{
    for (const auto& c : double_cones) {
        node* cone = double_cone(c);
        for (const double offset : apex_offsets) {
            for (const double turn : turns) {
                const vector p = cone_point(cone, c.apex_u + offset, turn).pvec;
                svec found{};
                bool on = false;
                const std::string stopped = raised_by([&] { on = COI_pvec_surface(&found, p, cone); });
                ASSERT_EQ(stopped, "") << c.name;
                EXPECT_TRUE(on) << c.name << ": offset " << offset << ", turn " << turn;
                if (on) {
                    EXPECT_LE(gap(found.pvec, p), RES_linear()) << c.name << ": offset " << offset;
                }
            }
        }
    }
}

TEST_F(SpunConePoints, PointsJustOffEitherNappeAreRefused)
{
    // Off along the surface normal by a hundred times the tolerance, on
    // both sides, and points on the axis away from the apex.
    for (const auto& c : double_cones) {
        node* cone = double_cone(c);
        for (const double offset : apex_offsets) {
            for (const double turn : turns) {
                vector normal{};
                svec at = cone_point(cone, c.apex_u + offset, turn);
                ASSERT_EQ(QSU_normal(&normal, &at, false), 0) << c.name;
                for (const double side : {-1.0, 1.0}) {
                    const vector p = at.pvec + side * 100.0 * RES_linear() * normal;
                    svec found{};
                    bool on = true;
                    const std::string stopped = raised_by([&] { on = COI_pvec_surface(&found, p, cone); });
                    ASSERT_EQ(stopped, "") << c.name;
                    EXPECT_FALSE(on) << c.name << ": offset " << offset << ", turn " << turn << ", side " << side;
                }
            }
        }
        const vector apex = cone_point(cone, c.apex_u, 0.0).pvec;
        for (const double along : {-2.0, -1e-4, 1e-4, 2.0}) {
            svec found{};
            bool on = true;
            const std::string stopped =
                raised_by([&] { on = COI_pvec_surface(&found, apex + vector{0, 0, along}, cone); });
            ASSERT_EQ(stopped, "") << c.name;
            EXPECT_FALSE(on) << c.name << ": on the axis " << along << " from the apex";
        }
    }
}

}  // namespace
