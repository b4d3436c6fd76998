// Extracted constant-parameter curves: every curve made is checked against
// the surface it came from at sample points, with the cases where a curve
// does not exist (a profile point on the spin axis, a degenerate end, a
// periodic parameter too far out to bring in) giving null.
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "tests/kernel/geometry/eval_fixture.h"

#include <string>
#include <vector>

namespace {

const vector X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};

node* as_node(void* p) { return static_cast<node*>(p); }

vector surface_at(node* s, double u, double v)
{
    svec at{};
    EXPECT_LE(QSU_svec_at_parms(&at, nullptr, 0, 0, u, v, s, false, false), 2);
    return at.pvec;
}

vector curve_at(node* c, double t)
{
    cvec at{};
    EXPECT_LT(QCU_cvec_at_parm(&at, nullptr, 0, t, c), 2);
    return at.pvec;
}

// The largest distance from the surface's iso-line (u = parameter for
// direction 0, else v = parameter) at `n` points of `along` to the curve,
// the curve's parameter found by `param_of` from the running parameter.
template <class ParamOf>
double worst_gap(node* surface, node* curve, int direction, double parameter, interval along, int n, ParamOf param_of)
{
    double worst = 0.0;
    for (int i = 0; i < n; ++i) {
        const double s = along.low + (along.high - along.low) * i / (n - 1);
        const vector p = direction == 0 ? surface_at(surface, parameter, s) : surface_at(surface, s, parameter);
        worst = std::max(worst, gap(p, curve_at(curve, param_of(s))));
    }
    return worst;
}

B_SURFACE_s* bicubic()
{
    std::vector<double> net;
    for (int a = 0; a < 5; ++a)
        for (int b = 0; b < 6; ++b)
            net.insert(net.end(), {a + 0.2 * std::sin(b), b + 0.3 * std::cos(a), std::sin(0.9 * a + 0.4 * b)});
    const std::vector<double> uk{0, 1, 2}, vk{0, 1, 2, 3};
    const std::vector<int> um{4, 1, 4}, vm{4, 1, 1, 4};
    return GDS_create_b_surface_of_data(3, 3, 5, 6, net.data(), 3, 4, uk.data(), vk.data(), um.data(), vm.data(),
                                        false, false, false, false, false, 3, '+', DS_temporary);
}

// u-periodic bicubic over 6 spans (rows repeated at the end), v clamped.
B_SURFACE_s* periodic_bicubic()
{
    std::vector<double> net;
    for (int a = 0; a < 9; ++a)
        for (int c = 0; c < 4; ++c) {
            const double angle = two_pi * (a % 6) / 6;
            net.insert(net.end(), {2 * std::cos(angle), 2 * std::sin(angle), c + 0.2 * std::sin(angle)});
        }
    std::vector<double> uk;
    std::vector<int> um;
    for (int i = 0; i <= 12; ++i) {
        uk.push_back(i);
        um.push_back(1);
    }
    const std::vector<double> vk{0, 1};
    const std::vector<int> vm{4, 4};
    return GDS_create_b_surface_of_data(3, 3, 9, 4, net.data(), 13, 2, uk.data(), vk.data(), um.data(), vm.data(),
                                        true, false, true, false, false, 3, '+', DS_temporary);
}

}  // namespace

TEST_F(Evaluation, SweptAndSpunIsoLinesLieOnTheirSurfaces)
{
    node* section = as_node(GDS_create_circle({0, 0, 0}, Z, 1.5, DS_temporary, X));
    const vector sweep{0.5, 0, 2};  // not of unit length
    auto* swept = GDS_create_swept_surf(section, sweep, '+', DS_temporary);

    // A u line runs along the unit sweep through the section's point; its
    // parameter is |sweep| v.
    node* u_line = CNS_extracted_curve(as_node(swept), 0, 0.7, false, false, DS_temporary);
    ASSERT_NE(u_line, nullptr);
    ASSERT_EQ(DS_node_type(u_line), LINE_nt);
    EXPECT_NEAR(dot(reinterpret_cast<LINE_s*>(u_line)->direction, reinterpret_cast<LINE_s*>(u_line)->direction), 1.0,
                1e-15);
    const double speed = std::sqrt(dot(sweep, sweep));
    EXPECT_LT(worst_gap(as_node(swept), u_line, 0, 0.7, {-1, 2}, 20, [&](double v) { return speed * v; }), 1e-12);

    // Spun: a u line is the circle of the profile point about the axis; a
    // profile point on the axis has none.
    node* profile = as_node(GDS_create_line({0, 0, 0}, vector{std::sqrt(0.5), 0, std::sqrt(0.5)}, DS_temporary));
    auto* spun = GDS_create_spun_surf(profile, {0, 0, 0}, Z, NULL_DOUBLE, NULL_DOUBLE, X, '+', DS_temporary);
    node* ring = CNS_extracted_curve(as_node(spun), 0, 2.0, false, false, DS_temporary);
    ASSERT_NE(ring, nullptr);
    ASSERT_EQ(DS_node_type(ring), CIRCLE_nt);
    for (int i = 0; i < 8; ++i) {
        const vector p = surface_at(as_node(spun), 2.0, 0.8 * i);
        EXPECT_NEAR(gap(p, reinterpret_cast<CIRCLE_s*>(ring)->centre), reinterpret_cast<CIRCLE_s*>(ring)->radius,
                    1e-12);
    }
    EXPECT_EQ(CNS_extracted_curve(as_node(spun), 0, 0.0, false, false, DS_temporary), nullptr);

    // Analytic surfaces make nothing.
    node* plane = as_node(GDS_create_plane({0, 0, 0}, Z, DS_temporary, X));
    EXPECT_EQ(CNS_extracted_curve(plane, 0, 0.5, false, false, DS_temporary), nullptr);
}

TEST_F(Evaluation, SweptAndSpunIsoLinesAlongTheSectionAreMovedCopies)
{
    node* section = as_node(GDS_create_circle({0, 0, 0}, Z, 1.5, DS_temporary, X));
    reinterpret_cast<CIRCLE_s*>(section)->sense = '-';
    auto* swept = GDS_create_swept_surf(section, {0.5, 0, 2}, '+', DS_temporary);
    node* v_line = nullptr;
    const std::string raised =
        raised_by([&] { v_line = CNS_extracted_curve(as_node(swept), 1, 0.4, false, false, DS_temporary); });
    ASSERT_FALSE(raised == "PWL_notify_modification")
        << "the modification notice of the moved section copy failed: PWL_notify_modification unwound";
    ASSERT_EQ(raised, "");
    ASSERT_NE(v_line, nullptr);
    EXPECT_EQ(reinterpret_cast<CIRCLE_s*>(v_line)->sense, '+');
    for (int i = 0; i < 8; ++i) {
        const vector p = surface_at(as_node(swept), 0.7 * i, 0.4);
        EXPECT_NEAR(gap(p, reinterpret_cast<CIRCLE_s*>(v_line)->centre), 1.5, 1e-12);
    }

    node* profile = as_node(GDS_create_line({0, 0, 0}, vector{std::sqrt(0.5), 0, std::sqrt(0.5)}, DS_temporary));
    auto* spun = GDS_create_spun_surf(profile, {0, 0, 0}, Z, NULL_DOUBLE, NULL_DOUBLE, X, '+', DS_temporary);
    node* turned = CNS_extracted_curve(as_node(spun), 1, 1.1, false, false, DS_temporary);
    ASSERT_NE(turned, nullptr);
    EXPECT_LT(worst_gap(as_node(spun), turned, 1, 1.1, {0.5, 3}, 10, [](double u) { return u; }), 1e-12);
}

TEST_F(Evaluation, OffsetSweptIsoLinesLieOnTheOffsetSurface)
{
    node* section = as_node(GDS_create_line({1, 0, 0}, Y, DS_temporary));
    auto* swept = GDS_create_swept_surf(section, Z, '+', DS_temporary);
    auto* offset = GDS_create_offset_surf(as_node(swept), 0.25, '+', DS_temporary);
    node* v_line = CNS_extracted_curve(as_node(offset), 1, 0.6, false, false, DS_temporary);
    ASSERT_NE(v_line, nullptr);
    ASSERT_EQ(DS_node_type(v_line), LINE_nt);
    EXPECT_LT(worst_gap(as_node(offset), v_line, 1, 0.6, {-2, 2}, 9, [](double u) { return u; }), 1e-12);
    node* u_line = CNS_extracted_curve(as_node(offset), 0, 0.3, false, false, DS_temporary);
    ASSERT_NE(u_line, nullptr);
    EXPECT_LT(worst_gap(as_node(offset), u_line, 0, 0.3, {-1, 1}, 9, [](double v) { return v; }), 1e-12);
}

TEST_F(Evaluation, BSurfaceIsoCurvesAgreeWithTheSurface)
{
    B_SURFACE_s* b = bicubic();
    node* at_u = CNS_extracted_curve(as_node(b), 0, 0.3, false, false, DS_temporary);
    ASSERT_NE(at_u, nullptr);
    EXPECT_EQ(DS_node_type(at_u), B_CURVE_nt);
    EXPECT_LT(worst_gap(as_node(b), at_u, 0, 0.3, {0, 3}, 20, [](double v) { return v; }), 1e-12);
    node* at_v = CNS_extracted_curve(as_node(b), 1, 0.7, false, false, DS_temporary);
    ASSERT_NE(at_v, nullptr);
    EXPECT_LT(worst_gap(as_node(b), at_v, 1, 0.7, {0, 2}, 20, [](double u) { return u; }), 1e-12);

    // Permanence as asked, data included.
    node* kept = CNS_extracted_curve(as_node(b), 0, 1.3, false, false, DS_permanent);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(DS_node_permanence(kept), DS_permanent);
    EXPECT_EQ(DS_node_permanence(as_node(reinterpret_cast<B_CURVE_s*>(kept)->nurbs)), DS_permanent);
    EXPECT_NE(DS_node_permanence(at_u), DS_permanent);
}

// A u line of a B-surface whose v knots span no more than the angular
// resolution has no parameter range: the B-curve wrap refuses it, and no
// curve comes back.
TEST_F(Evaluation, BSurfaceIsoCurveOverADegenerateKnotRangeIsNull)
{
    std::vector<double> net;
    for (int a = 0; a < 5; ++a)
        for (int b = 0; b < 4; ++b) net.insert(net.end(), {double(a), b * 1e-3, std::sin(0.9 * a)});
    const std::vector<double> uk{0, 1, 2}, vk{0, 1e-13};
    const std::vector<int> um{4, 1, 4}, vm{4, 4};
    B_SURFACE_s* thin = GDS_create_b_surface_of_data(3, 3, 5, 4, net.data(), 3, 2, uk.data(), vk.data(), um.data(),
                                                     vm.data(), false, false, false, false, false, 3, '+',
                                                     DS_temporary);
    EXPECT_EQ(CNS_extracted_curve(as_node(thin), 0, 0.3, false, false, DS_temporary), nullptr);
}

TEST_F(Evaluation, PeriodicBSurfaceParameterIsBroughtIntoItsPeriodOrRefused)
{
    B_SURFACE_s* b = periodic_bicubic();  // u over [3, 9]
    node* inside = CNS_extracted_curve(as_node(b), 0, 4.2, false, false, DS_temporary);
    node* three_on = CNS_extracted_curve(as_node(b), 0, 4.2 + 3 * 6.0, false, false, DS_temporary);
    ASSERT_NE(inside, nullptr);
    ASSERT_NE(three_on, nullptr);
    for (int i = 0; i <= 10; ++i) EXPECT_LT(gap(curve_at(inside, 0.1 * i), curve_at(three_on, 0.1 * i)), 1e-12);
    EXPECT_EQ(CNS_extracted_curve(as_node(b), 0, 1e20, false, false, DS_temporary), nullptr);
}

TEST_F(Evaluation, ParameterLinesAsSpCurvesWhenForcedOrBeyondTheRange)
{
    B_SURFACE_s* b = bicubic();
    node* line = nullptr;
    const std::string forced =
        raised_by([&] { line = CNS_extracted_curve(as_node(b), 0, 0.3, false, true, DS_temporary); });
    ASSERT_EQ(forced, "");
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(DS_node_type(line), SP_CURVE_nt);
    // The u = 0.3 line runs over the surface's v range with v as parameter.
    EXPECT_LT(worst_gap(as_node(b), line, 0, 0.3, {0, 3}, 13, [](double v) { return v; }), 1e-12);
}
