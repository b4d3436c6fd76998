// Coincidence of B-curves by their control polygons: a copy with extra
// knots, the reversed curve, weights scaled as a whole or changed at one
// vertex, a different degree, a different polygon, and data whose counts
// disagree with their arrays.
#include "kernel/maths/bcu.h"
#include "kernel/maths/gds.h"
#include "kernel/solve/mar.h"
#include "tests/kernel/geometry/eval_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

struct curve_data {
    int degree;
    int dim;
    std::vector<double> vertices;
    std::vector<double> knots;
    std::vector<int> mults;
    bool rational = false;
};

// A cubic over [0, 3] with interior knots 1 and 2 (or a unit-spaced
// knot vector that is not clamped at all).
curve_data wavy(bool rational = false)
{
    curve_data d{3, rational ? 4 : 3, {}, {0, 1, 2, 3}, {4, 1, 1, 4}, rational};
    for (int i = 0; i < 6; ++i) {
        d.vertices.insert(d.vertices.end(), {double(i), std::sin(1.3 * i), 0.2 * i * i});
        if (rational) d.vertices.push_back(1.0);
    }
    return d;
}

// The same curve written backwards over the negated range.
curve_data reversed(const curve_data& d)
{
    curve_data r = d;
    const int n = static_cast<int>(d.vertices.size()) / d.dim;
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < d.dim; ++c) r.vertices[i * d.dim + c] = d.vertices[(n - 1 - i) * d.dim + c];
    const int k = static_cast<int>(d.knots.size());
    for (int i = 0; i < k; ++i) {
        r.knots[i] = 10.0 - 2.0 * d.knots[k - 1 - i];  // another range as well
        r.mults[i] = d.mults[k - 1 - i];
    }
    return r;
}

class BCurveMatch : public Evaluation {
protected:
    B_CURVE_s* make(const curve_data& d)
    {
        return GDS_create_b_curve(d.dim, d.degree, static_cast<int>(d.vertices.size()) / d.dim, d.vertices.data(),
                                  static_cast<int>(d.knots.size()), d.knots.data(), d.mults.data(), false, false,
                                  d.rational, DS_temporary);
    }

    // A copy of the curve with one more knot at t, made by the kernel's
    // own knot insertion.
    B_CURVE_s* with_knot(B_CURVE_s* curve, double t)
    {
        const NURBS_CURVE_s* source = curve->nurbs;
        NURBS_CURVE_s* target = BGE_create_nurbs_curve((source->n_vertices + 1) * source->vertex_dim, source->n_knots + 1);
        std::vector<double> work(4096);
        EXPECT_EQ(BCU_insert_knots(target, source, t, 1, work.data(), static_cast<int>(work.size())), 0);
        return GDS_create_b_curve_of_nurbs(target);
    }
};

}  // namespace

TEST_F(BCurveMatch, CopiesWithExtraKnotsAndReversalsCoincide)
{
    B_CURVE_s* curve = make(wavy());
    EXPECT_EQ(b_curves_coincide(curve, make(wavy())), 0);
    B_CURVE_s* refined = with_knot(curve, 0.4);
    B_CURVE_s* twice = with_knot(with_knot(curve, 2.5), 1.7);
    EXPECT_EQ(b_curves_coincide(curve, refined), 0);
    EXPECT_EQ(b_curves_coincide(twice, curve), 0);
    EXPECT_EQ(b_curves_coincide(refined, twice), 0);
    EXPECT_EQ(b_curves_coincide(curve, make(reversed(wavy()))), 1);
    EXPECT_EQ(MAR_b_curves_match(make(reversed(wavy())), refined), 1);
}

TEST_F(BCurveMatch, DifferentCurvesAreTold)
{
    B_CURVE_s* curve = make(wavy());
    curve_data moved = wavy();
    moved.vertices[7] += 1e-3;
    EXPECT_EQ(b_curves_coincide(curve, make(moved)), 3);

    curve_data quadratic{2, 3, {0, 0, 0, 1, 1, 0, 2, 0, 0}, {0, 1}, {3, 3}};
    EXPECT_EQ(b_curves_coincide(curve, make(quadratic)), 2);

    // Weights scaled as a whole describe the same curve; one weight changed
    // leaves the polygon but not the curve.
    curve_data weighted = wavy(true);
    for (size_t i = 3; i < weighted.vertices.size(); i += 4) weighted.vertices[i] = 1.0;
    curve_data scaled = weighted;
    for (double& v : scaled.vertices) v *= 3.0;
    EXPECT_EQ(b_curves_coincide(make(weighted), make(scaled)), 0);
    curve_data one_weight = weighted;
    for (int c = 0; c < 4; ++c) one_weight.vertices[2 * 4 + c] *= 2.0;
    EXPECT_EQ(b_curves_coincide(make(weighted), make(one_weight)), 2);
}

TEST_F(BCurveMatch, UnclampedKnotsAreCutToTheirRange)
{
    // A uniform cubic over knots 0..9: its valid range is [3, 6] and its
    // polygon is not clamped there. Copies refined inside the range, and
    // the curve written backwards, are still the same curve.
    curve_data uniform{3, 3, {}, {}, {}};
    for (int i = 0; i < 6; ++i) uniform.vertices.insert(uniform.vertices.end(), {double(i), std::cos(i), 0.0});
    for (int i = 0; i <= 9; ++i) {
        uniform.knots.push_back(i);
        uniform.mults.push_back(1);
    }
    B_CURVE_s* curve = make(uniform);
    EXPECT_EQ(b_curves_coincide(curve, with_knot(with_knot(curve, 4.5), 5.2)), 0);
    EXPECT_EQ(b_curves_coincide(with_knot(curve, 3.7), make(reversed(uniform))), 1);
    curve_data bent = uniform;
    bent.vertices[0] += 1e-3;  // a vertex that shapes the start of the range
    EXPECT_EQ(b_curves_coincide(curve, make(bent)), 3);
}

TEST_F(BCurveMatch, DataThatDisagreesWithItsArraysIsNotCompared)
{
    B_CURVE_s* curve = make(wavy());
    B_CURVE_s* broken = make(wavy());
    broken->nurbs->n_vertices = 600;  // far beyond its vertex array
    EXPECT_EQ(b_curves_coincide(curve, broken), 3);
    B_CURVE_s* bad_mult = make(wavy());
    bad_mult->nurbs->knot_mult->mult[1] = 9;
    EXPECT_EQ(b_curves_coincide(bad_mult, curve), 3);
}
