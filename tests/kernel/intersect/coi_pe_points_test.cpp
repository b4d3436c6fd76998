// Points on PE curves and surfaces: the exact point tests walk the
// segments and patches of the approximation trees and relax from an
// estimate made on the segment or patch that holds the point.
#include "kernel/intersect/coi.h"

#include "kernel/maths/res.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

class PePointTests : public DerivedGeometry {
protected:
    static node* pe_curve_named(const char* key, int* status)
    {
        return as_node(CNS_ext_pe_curve(status, static_cast<int>(std::strlen(key)), key, 1, 0, nullptr, 0, nullptr,
                                        nullptr, DS_temporary));
    }
    static node* pe_surface_named(const char* key, int count, const double* reals, int* status)
    {
        return as_node(CNS_ext_pe_surf(status, static_cast<int>(std::strlen(key)), key, 1, 0, nullptr, count, reals,
                                       nullptr, DS_temporary));
    }
};

// The frustrum's helix (cos 4 pi t, sin 4 pi t, t) runs twice round the z
// axis: a point of its second turn lies on it at the parameter of that turn,
// whichever segment of the approximation holds it.
TEST_F(PePointTests, PointsAlongAPeCurveAreFoundOnTheirOwnSegment)
{
    int status = -1;
    node* helix = pe_curve_named("ZEL/helix", &status);
    ASSERT_EQ(status, 0);
    ASSERT_NE(helix, nullptr);
    ASSERT_NE(reinterpret_cast<PE_CURVE_s*>(helix)->approx, nullptr);
    for (const double t : {0.1, 0.3, 0.45, 0.6, 0.7, 0.85, 0.95}) {
        SCOPED_TRACE(t);
        const double angle = 4 * std::acos(-1.0) * t;
        const vector p{std::cos(angle), std::sin(angle), t};
        cvec out{};
        ASSERT_TRUE(COI_pvec_curve(&out, p, helix, NULL_DOUBLE));
        EXPECT_EQ(out.curve, helix);
        EXPECT_LE(gap(out.pvec, p), RES_linear());
        EXPECT_NEAR(out.t, t, 1e-6);
    }
    cvec off{};
    EXPECT_FALSE(COI_pvec_curve(&off, {0.0, 0.0, 0.5}, helix, NULL_DOUBLE));
    EXPECT_EQ(off.curve, nullptr);
}

// A deep corrugation z = sin 2 pi u, split into several patches: points over
// the whole parameter square lie on it at their own parameters.
TEST_F(PePointTests, PointsOnAPeSurfaceAreFoundOnTheirOwnPatch)
{
    int status = -1;
    const double amplitude[3] = {1.0, 1, 1};
    node* sheet = pe_surface_named("ZEL/corrugated", 3, amplitude, &status);
    ASSERT_EQ(status, 0);
    ASSERT_NE(sheet, nullptr);
    const double pi = std::acos(-1.0);
    for (const double u : {0.15, 0.4, 0.65, 0.9}) {
        for (const double v : {0.2, 0.55, 0.8}) {
            SCOPED_TRACE(testing::Message() << u << ", " << v);
            const vector p{u, v, amplitude[0] * std::sin(2 * pi * u)};
            svec out{};
            ASSERT_TRUE(COI_pvec_surface(&out, p, sheet));
            EXPECT_EQ(out.surface, sheet);
            EXPECT_LE(gap(out.pvec, p), RES_linear());
            EXPECT_NEAR(out.u, u, 1e-6);
            EXPECT_NEAR(out.v, v, 1e-6);
        }
    }
    svec off{};
    EXPECT_FALSE(COI_pvec_surface(&off, {0.5, 0.5, 1.0}, sheet));
    EXPECT_EQ(off.surface, nullptr);
}

}  // namespace
