// Elliptic arcs as cubic B-curves: the work arrays are given back on every
// path, on the stack and in workspace alike. The arcs themselves are
// tested with the circular ones (cubic_arc_test.cpp).
#include "kernel/construct/cns.h"

#include "tests/kernel/data/node_store_fixture.h"

#include <gtest/gtest.h>

namespace {

class EllipseBCurve : public NodeStore {
protected:
    static int live_blocks()
    {
        DS_statistics_t s;
        DS_statistics(&s);
        return s.temporary_blocks;
    }
};

TEST_F(EllipseBCurve, WorkArraysAreReleasedWhenTheSamplerFails)
{
    const CNS_ellipse_data ellipse{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, 2.0, 1.0};
    // Without subdivision the arrays are on the stack; with some they are
    // workspace blocks.
    for (const int n : {0, 3}) {
        const int before = live_blocks();
        ERR_record failure{};
        NURBS_CURVE_s* curve = ERR_protect(
            [&] { return CNS_ellipse_b_curve(&ellipse, {0.0, 1.5}, false, n); },
            [&](const ERR_record& r) {
                failure = r;
                return static_cast<NURBS_CURVE_s*>(nullptr);
            });
        // The curve's own data is the caller's; everything else is gone.
        int degree = 0;
        bool rational = true;
        if (curve != nullptr) {
            degree = curve->degree;
            rational = curve->rational;
            BGE_free_nurbs_curve(curve);
        }
        EXPECT_EQ(live_blocks(), before) << "subdivisions " << n;
        ASSERT_NE(curve, nullptr) << "subdivisions " << n << ": " << failure.routine << " raised code " << failure.code;
        EXPECT_EQ(degree, 3);
        EXPECT_FALSE(rational);
    }
}

}  // namespace
