// Silhouette zeros of spun surfaces along their profiles and the silhouette
// points at them: a torus-like surface seen obliquely (four crossing zeros,
// end entries tidied away), a flat annulus with no silhouette, a
// cylinder-like surface whose ends keep two points each, a zero at the
// start of a periodic profile, the single-point and two-point rules of a
// zero (view along the axis, a pole, a touching zero under a parallel and a
// perspective view), and every point found lying on the silhouette.
#include "kernel/facet/sil.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using SilSpunZeros = DerivedGeometry;

struct expected_zero {
    double t;
    int code;
};

node* spun(node* profile, vector x_axis, double start_param = NULL_DOUBLE, double end_param = NULL_DOUBLE)
{
    return as_node(GDS_create_spun_surf(profile, origin, Z, start_param, end_param, x_axis, '+', DS_temporary));
}

// The circle of radius 1 about (3, 0, 0) in the xz-plane, starting at the
// angle `start` from +x: Q(t) = (3 + cos(t + start), 0, sin(t + start)).
node* tube_circle(double start = 0.0)
{
    return SilSpunZeros::circle({3, 0, 0}, {0, -1, 0}, 1.0, {std::cos(start), 0, std::sin(start)});
}

std::vector<expected_zero> zeros_of(node* surface, bool parallel, vector V)
{
    std::vector<expected_zero> found;
    for (spun_zero* z = SIL__spun_surf_zeros(surface, RES_size_box(), parallel, V); z != nullptr; z = z->next)
        found.push_back({z->t, z->code});
    return found;
}

std::vector<svec> points_of(const SIL_svec_cell* list)
{
    std::vector<svec> points;
    for (; list != nullptr; list = list->next) points.push_back(*list->svec);
    return points;
}

vector unit_normal(svec s)
{
    vector n{};
    EXPECT_EQ(QSU_normal(&n, &s, true), 0);
    return n;
}

// The cosine between the surface normal and the line of sight at the point.
double sight_cosine(const svec& s, bool parallel, vector V)
{
    const vector sight = parallel ? V : MAT_normalise(s.pvec - V);
    return dot(unit_normal(s), sight);
}

}  // namespace

TEST_F(SilSpunZeros, ZerosAlongTheProfileWithTheirCodes)
{
    const vector oblique{sin60, 0, 0.5};
    struct {
        const char* name;
        node* surface;
        vector V;
        std::vector<expected_zero> zeros;
    } cases[] = {
        {"torus seen at 30 degrees to its axis: two falling and two rising zeros, the periodic ends tidied away",
         spun(tube_circle(), X), oblique, {{pi / 3, 6}, {2 * pi / 3, 5}, {4 * pi / 3, 6}, {5 * pi / 3, 5}}},
        {"the same without an x axis", spun(tube_circle(), null_vector), oblique,
         {{pi / 3, 6}, {2 * pi / 3, 5}, {4 * pi / 3, 6}, {5 * pi / 3, 5}}},
        {"a zero at the start of a periodic profile is kept once, at the end",
         spun(tube_circle(pi / 3), X), oblique, {{pi / 3, 5}, {pi, 6}, {4 * pi / 3, 5}, {2 * pi, 6}}},
        {"flat annulus across the axis: s < 0 all along, both ends dropped",
         spun(b_curve(1, {1, 0, 0, 2, 0, 0}), X), {0.6, 0, 0.8}, {}},
        {"the annulus without an x axis", spun(b_curve(1, {1, 0, 0, 2, 0, 0}), null_vector), {0.6, 0, 0.8}, {}},
        {"cylinder seen across its axis: both open ends kept with s > 0",
         spun(b_curve(1, {2, 0, -1, 2, 0, 1}), X), {1, 0, 0}, {{0, 2}, {1, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<expected_zero> found = zeros_of(c.surface, true, c.V);
        ASSERT_EQ(found.size(), c.zeros.size());
        for (size_t k = 0; k < found.size(); ++k) {
            EXPECT_NEAR(found[k].t, c.zeros[k].t, 1e-7) << "zero " << k;
            EXPECT_EQ(found[k].code, c.zeros[k].code) << "zero " << k;
        }
    }
}

TEST_F(SilSpunZeros, TorusSilhouettePointsComeLastZeroFirst)
{
    const vector V{sin60, 0, 0.5};
    node* surface = spun(tube_circle(), X);
    const std::vector<svec> points = points_of(SIL_spun_surf_zero_svecs(surface, RES_size_box(), true, V));
    const struct {
        vector p;
        double v;
    } expected[] = {
        {{3.5, 0, -sin60}, 0.0}, {{-2.5, 0, -sin60}, pi}, {{2.5, 0, sin60}, 0.0}, {{-3.5, 0, sin60}, pi}};
    ASSERT_EQ(points.size(), 4u);
    for (size_t k = 0; k < points.size(); ++k) {
        SCOPED_TRACE("point " + std::to_string(k));
        EXPECT_LT(gap(points[k].pvec, expected[k].p), 1e-7);
        EXPECT_NEAR(std::remainder(points[k].v - expected[k].v, two_pi), 0.0, 1e-7);
        EXPECT_EQ(points[k].surface, surface);
        EXPECT_NEAR(sight_cosine(points[k], true, V), 0.0, 1e-7);
    }
}

TEST_F(SilSpunZeros, NoZeroGivesNoPoint)
{
    node* annulus = spun(b_curve(1, {1, 0, 0, 2, 0, 0}), X);
    EXPECT_EQ(SIL_spun_surf_zero_svecs(annulus, RES_size_box(), true, {0.6, 0, 0.8}), nullptr);
}

TEST_F(SilSpunZeros, ViewAcrossTheAxisGivesTwoPointsHalfATurnApartAtEachZero)
{
    const vector V{1, 0, 0};
    node* cylinder = spun(b_curve(1, {2, 0, -1, 2, 0, 1}), X);
    const std::vector<svec> points = points_of(SIL_spun_surf_zero_svecs(cylinder, RES_size_box(), true, V));
    ASSERT_EQ(points.size(), 4u);
    for (size_t k = 0; k < points.size(); k += 2) {
        SCOPED_TRACE("zero " + std::to_string(k / 2));
        EXPECT_NEAR(std::fabs(std::remainder(points[k].v - points[k + 1].v, two_pi)), pi, 1e-9);
        EXPECT_NEAR(points[k].pvec.z, points[k + 1].pvec.z, 1e-12);
        for (const svec& s : {points[k], points[k + 1]}) EXPECT_NEAR(sight_cosine(s, true, V), 0.0, 1e-9);
    }
    // The last zero (the end at z = 1) comes first.
    EXPECT_NEAR(points[0].pvec.z, 1.0, 1e-12);
    EXPECT_NEAR(points[2].pvec.z, -1.0, 1e-12);
}

TEST_F(SilSpunZeros, PointsOfOneZeroByItsCodeAndView)
{
    node* torus = spun(tube_circle(), X);
    node* cylinder = spun(b_curve(1, {2, 0, -1, 2, 0, 1}), X);
    node* cap = spun(b_curve(1, {0, 0, 1, 2, 0, 1}), X, 0.0);  // meets the axis at its start
    struct {
        const char* name;
        node* surface;
        spun_zero zero;
        SIL_spun_view view;
        size_t count;
        bool on_silhouette;  // each point's normal square to the line of sight
    } cases[] = {
        {"view along the axis: one point at v = 0", torus, {pi / 3, 6, nullptr}, {1, {0, 0, -1}}, 1, false},
        {"a pole: one point at v = 0", cap, {0.0, 7, nullptr}, {1, {sin60, 0, 0.5}}, 1, false},
        {"a crossing zero: one point on the silhouette", torus, {pi / 3, 6, nullptr}, {1, {sin60, 0, 0.5}}, 1,
         true},
        {"a touching zero under a parallel view: two points", cylinder, {0.5, 4, nullptr},
         {1, MAT_normalise({1, 1, 1})}, 2, true},
        {"a touching zero seen from an eye above the circle's plane: the touching points", cylinder,
         {0.5, 4, nullptr}, {0, {7, 3, 5}}, 2, true},
        {"a touching zero seen from an eye in the circle's plane", cylinder, {0.5, 4, nullptr}, {0, {-6, 1, 0}}, 2,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<svec> points = points_of(make_new_svec(nullptr, &c.zero, &c.view, c.surface));
        ASSERT_EQ(points.size(), c.count);
        for (const svec& s : points) {
            EXPECT_EQ(s.surface, c.surface);
            EXPECT_NEAR(s.u, c.zero.t, 1e-12);
            if (c.count == 1 && !c.on_silhouette) {
                EXPECT_NEAR(std::remainder(s.v, two_pi), 0.0, 1e-12);
            }
            if (c.count == 2) {
                EXPECT_GE(s.v, 0.0);
                EXPECT_LE(s.v, two_pi);
            }
            if (c.on_silhouette) {
                EXPECT_NEAR(sight_cosine(s, c.view.parallel != 0, c.view.V), 0.0, 1e-9);
            }
        }
    }
}

TEST_F(SilSpunZeros, ZerosOfAPerspectiveViewLieOnTheSilhouette)
{
    const vector eye{20, 0, 8};
    node* surface = spun(tube_circle(), X);
    const std::vector<svec> points = points_of(SIL_spun_surf_zero_svecs(surface, RES_size_box(), false, eye));
    ASSERT_FALSE(points.empty());
    for (const svec& s : points) EXPECT_NEAR(sight_cosine(s, false, eye), 0.0, 1e-7);
}

TEST_F(SilSpunZeros, AProfileMarchedDownItsParameterFindsEveryZeroInMarchOrder)
{
    // The torus tube traced with sense '-' is marched from t = 0 down to
    // -2 pi; seen nearly across its axis, each silhouette band is narrow
    // (a to pi - a), and the steering and the turning-point test must look
    // along the march, not up the parameter. A large box makes the
    // smallest step wider than the bands, so the zeros come from turning
    // points; a small one steps onto each crossing.
    struct {
        const char* name;
        double a;
        double half;
    } cases[] = {
        {"view 1.5 from the axis, small box", 1.5, 10.0},
        {"view 1.55 from the axis, small box", 1.55, 10.0},
        {"view 1.5 from the axis, large box", 1.5, 300.0},
        {"view 1.55 from the axis, large box", 1.55, 300.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const vector V{std::sin(c.a), 0, std::cos(c.a)};
        const box b{{-c.half, c.half}, {-c.half, c.half}, {-c.half, c.half}};
        for (char sense : {'+', '-'}) {
            SCOPED_TRACE(std::string("sense ") + sense);
            node* surface = spun(SilSpunZeros::circle({3, 0, 0}, {0, -1, 0}, 1.0, X, sense), null_vector);
            const double up = sense == '+' ? 1.0 : -1.0;
            const expected_zero want[] = {
                {up * c.a, 6}, {up * (pi - c.a), 5}, {up * (pi + c.a), 6}, {up * (2 * pi - c.a), 5}};
            std::vector<expected_zero> found;
            for (spun_zero* z = SIL__spun_surf_zeros(surface, b, true, V); z != nullptr; z = z->next)
                found.push_back({z->t, z->code});
            ASSERT_EQ(found.size(), 4u);
            for (size_t k = 0; k < found.size(); ++k) {
                EXPECT_NEAR(found[k].t, want[k].t, 1e-7) << "zero " << k;
                EXPECT_EQ(found[k].code, want[k].code) << "zero " << k;
            }
        }
    }
}
