// Extremes of surfaces along a direction: the closed forms of the analytic
// kinds, the unbounded and flat answers, the kinds given no answer, and a
// B-surface dome against a dense sample once relaxation is available.
#include "tests/kernel/geometry/eval_fixture.h"

#include <algorithm>
#include <numbers>
#include <vector>

namespace {

constexpr vector ex{1, 0, 0}, ey{0, 1, 0}, ez{0, 0, 1};

node* as_node(void* p) { return reinterpret_cast<node*>(p); }

vector unit(vector v) { return (1.0 / std::sqrt(dot(v, v))) * v; }

double off_line(vector p, const LINE_s* line)
{
    const vector x = cross(p - line->pvec, line->direction);
    return std::sqrt(dot(x, x) / dot(line->direction, line->direction));
}

}  // namespace

TEST_F(Evaluation, ExtremePointsOfAnalyticSurfaces)
{
    const double s = 0.5, c = std::sqrt(0.75);
    node* sphere = as_node(GDS_create_sphere({1, 2, 3}, 2.0, '+', DS_temporary, ez, ex));
    node* cone = as_node(GDS_create_cone({0, 0, 0}, ez, 1.0, s, c, '+', DS_temporary, ex));
    node* torus = as_node(GDS_create_torus({0, 0, 1}, ez, 3.0, 1.0, '+', DS_temporary, ex));
    node* lemon = as_node(GDS_create_torus({0, 0, 0}, ez, -1.0, 2.0, '+', DS_temporary, ex));
    const vector oblique = unit({1, 1, 1});
    struct {
        const char* name;
        node* surface;
        vector d;
        vector expected;
    } cases[] = {
        {"sphere", sphere, oblique, vector{1, 2, 3} + 2.0 * oblique},
        {"cone along minus its axis: the apex", cone, -ez, {0, 0, -c / s}},
        {"torus, oblique", torus, unit({1, 0, 1}), vector{0, 0, 1} + unit({1, 0, 1}) + vector{3, 0, 0}},
        {"lemon along its axis: the upper apex", lemon, ez, {0, 0, std::sqrt(3.0)}},
        {"lemon nearly along its axis: the upper apex", lemon, unit({0.1, 0, 1}), {0, 0, std::sqrt(3.0)}},
    };
    for (const auto& k : cases) {
        QSU_extreme_t first{};
        ASSERT_EQ(QSU_surface_extremes_along(&first, k.d, nullptr, k.surface, NULL_DOUBLE), 0) << k.name;
        ASSERT_NE(first.svec, nullptr) << k.name;
        EXPECT_EQ(first.curve, nullptr) << k.name;
        EXPECT_EQ(first.next, nullptr) << k.name;
        EXPECT_LT(gap(first.svec->pvec, k.expected), 1e-12) << k.name;
    }
}

// A spun circle with no x axis is solved by marching its profile. Each
// extreme it lists has its normal along d: a profile point whose normal
// leans towards the axis is turned into the half-plane opposite d's, not
// into d's own, where its normal would lie at twice the angle off d.
TEST_F(Evaluation, MarchedExtremesOfASpunCircleHaveTheirNormalsAlongTheDirection)
{
    node* profile = as_node(GDS_create_circle({3, 0, 0}, ey, 1.0, DS_temporary, ex));
    for (const char sense : {'+', '-'}) {
        SCOPED_TRACE(sense);
        node* spun = as_node(GDS_create_spun_surf(profile, {0, 0, 0}, ez, NULL_DOUBLE, NULL_DOUBLE, null_vector,
                                                   sense, DS_temporary));
        for (const vector d : {unit({1, 0, 1}), unit({1, 2, 1.5}), unit({-1, 0.5, -0.4})}) {
            QSU_extreme_t first{};
            ASSERT_EQ(QSU_surface_extremes_along(&first, d, nullptr, spun, NULL_DOUBLE), 0);
            int listed = 0;
            for (const QSU_extreme_t* e = &first; e != nullptr; e = e->next) {
                ASSERT_NE(e->svec, nullptr);
                const vector p = e->svec->pvec;
                // The centre of the profile circle through p, and p's normal.
                const vector ring = 3.0 * unit({p.x, p.y, 0});
                const vector n = unit(p - ring);
                EXPECT_LT(std::sqrt(dot(cross(n, d), cross(n, d))), 1e-6)
                    << "extreme at " << p.x << " " << p.y << " " << p.z;
                ++listed;
            }
            EXPECT_GE(listed, 1);
        }
    }
}

TEST_F(Evaluation, ExtremeCurvesOfAnalyticSurfaces)
{
    const double s = 0.5, c = std::sqrt(0.75);
    node* torus = as_node(GDS_create_torus({0, 0, 1}, ez, 3.0, 1.0, '+', DS_temporary, ex));
    node* cylinder = as_node(GDS_create_cylinder({0, 0, 0}, ez, 2.0, '+', DS_temporary, ex));
    node* cone = as_node(GDS_create_cone({0, 0, 0}, ez, 1.0, s, c, '+', DS_temporary, ex));
    svec on_cylinder{cylinder, {2, 0, 7}, 0.0, 7.0};

    // A torus along its axis: the top circle.
    QSU_extreme_t first{};
    ASSERT_EQ(QSU_surface_extremes_along(&first, ez, nullptr, torus, NULL_DOUBLE), 0);
    ASSERT_NE(first.curve, nullptr);
    ASSERT_EQ(DS_node_type(first.curve), CIRCLE_nt);
    const auto* top = reinterpret_cast<const CIRCLE_s*>(first.curve);
    EXPECT_LT(gap(top->centre, {0, 0, 2}), 1e-12);
    EXPECT_NEAR(top->radius, 3.0, 1e-12);

    // A cylinder across its axis: the generator at r along d, at the hint's
    // height.
    ASSERT_EQ(QSU_surface_extremes_along(&first, ey, &on_cylinder, nullptr, NULL_DOUBLE), 0);
    ASSERT_NE(first.curve, nullptr);
    ASSERT_EQ(DS_node_type(first.curve), LINE_nt);
    EXPECT_LT(off_line({0, 2, 0}, reinterpret_cast<const LINE_s*>(first.curve)), 1e-12);
    EXPECT_LT(gap(reinterpret_cast<const LINE_s*>(first.curve)->pvec, {0, 2, 7}), 1e-12);

    // A cone along a direction at the half angle's complement to its axis:
    // the generator line through the apex on the far side.
    const vector d{-c, 0, -s};
    ASSERT_EQ(QSU_surface_extremes_along(&first, d, nullptr, cone, NULL_DOUBLE), 0);
    ASSERT_NE(first.curve, nullptr);
    const auto* generator = reinterpret_cast<const LINE_s*>(first.curve);
    EXPECT_LT(off_line({0, 0, -c / s}, generator), 1e-9) << "through the apex";
    EXPECT_LT(off_line({-1, 0, 0}, generator), 1e-9) << "along the generator on the side d leans to";
}

TEST_F(Evaluation, UnboundedFlatAndUnansweredExtremes)
{
    node* plane = as_node(GDS_create_plane({0, 0, 1}, ez, DS_temporary, ex));
    node* cylinder = as_node(GDS_create_cylinder({0, 0, 0}, ez, 2.0, '+', DS_temporary, ex));
    node* cone = as_node(GDS_create_cone({0, 0, 0}, ez, 1.0, 0.5, std::sqrt(0.75), '+', DS_temporary, ex));
    node* line = as_node(GDS_create_line({0, 0, 0}, ex, DS_temporary));
    node* swept = as_node(GDS_create_swept_surf(line, ez, '+', DS_temporary));
    const std::vector<double> flat = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    BASIC_PATCH_s* patch = GDS_create_basic_patch(3, 2, 2, flat.data(), DS_temporary);
    node* roots[1] = {as_node(patch)};
    BEZIER_SURF_s* bezier = GDS_create_bezier_surf(3, 1, 1, 2, 2, roots, &patch, 'n', DS_temporary);
    node* cps = as_node(GDS_create_cps(bezier, nullptr, '+', DS_temporary));
    node* parasurf = as_node(GDS_create_parasurf(reinterpret_cast<CPS_s*>(cps), 0, 0, '+', DS_temporary));
    svec on_plane{plane, {3, 4, 1}, 3.0, 4.0};
    svec on_cylinder{cylinder, {2, 0, 0}, 0.0, 0.0};
    svec on_swept{swept, {1, 0, 1}, 1.0, 1.0};
    const vector tilted = unit({1, 0, 1});
    struct {
        const char* name;
        node* surface;
        svec* hint;
        vector d;
        int expected;
    } cases[] = {
        {"plane along its normal is flat", plane, &on_plane, ez, 2},
        {"plane against its normal is flat", plane, &on_plane, -ez, 2},
        {"plane along another direction", plane, &on_plane, tilted, 1},
        {"cylinder with an axial part", cylinder, &on_cylinder, tilted, 1},
        {"cone along its opening", cone, nullptr, ez, 1},
        {"swept surface along its sweep", swept, &on_swept, ez, 1},
        {"PARASURF", parasurf, nullptr, ez, 4},
        {"CPS", cps, nullptr, ez, 4},
    };
    for (const auto& k : cases) {
        QSU_extreme_t first{};
        EXPECT_EQ(QSU_surface_extremes_along(&first, k.d, k.hint, k.surface, NULL_DOUBLE), k.expected) << k.name;
        if (k.expected == 2) {
            ASSERT_NE(first.svec, nullptr) << k.name;
            EXPECT_LT(gap(first.svec->pvec, k.hint->pvec), 1e-15) << k.name << ": the hint stands for the plane";
            EXPECT_NE(first.svec, k.hint) << k.name << ": a new svec";
        } else {
            EXPECT_EQ(first.svec, nullptr) << k.name;
            EXPECT_EQ(first.curve, nullptr) << k.name;
        }
    }
}

TEST_F(Evaluation, BSurfaceDomeExtremeMatchesADenseSample)
{
    // A bicubic dome over [0, 3] x [0, 3], highest off its centre.
    std::vector<double> v;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            const bool inner_i = i == 1 || i == 2, inner_j = j == 1 || j == 2;
            v.insert(v.end(), {double(i), double(j), (inner_i ? 1.5 : 0.0) + (inner_j ? 1.0 : 0.0) + 0.3 * i});
        }
    const double k[] = {0, 1};
    const int m[] = {4, 4};
    node* dome = as_node(GDS_create_b_surface_of_data(3, 3, 4, 4, v.data(), 2, 2, k, k, m, m, false, false, false,
                                                      false, false, 3, '+', DS_temporary));
    double highest = -1e300;
    for (int i = 0; i <= 400; ++i)
        for (int j = 0; j <= 400; ++j) {
            svec s{};
            ASSERT_EQ(QSU_svec_at_parms(&s, nullptr, 0, 0, i / 400.0, j / 400.0, dome, false, false), 0);
            highest = std::max(highest, s.pvec.z);
        }
    QSU_extreme_t first{};
    int result = -1;
    const std::string raised =
        raised_by([&] { result = QSU_surface_extremes_along(&first, ez, nullptr, dome, NULL_DOUBLE); });
    ASSERT_FALSE(!raised.empty() && raised.rfind("class", 0) != 0) << "the call failed in " << raised;
    ASSERT_EQ(raised, "");
    ASSERT_EQ(result, 0);
    ASSERT_NE(first.svec, nullptr);
    EXPECT_NEAR(first.svec->pvec.z, highest, 1e-6);
}

// An offset of a swept circle: the swept generator lines moved by the
// offset distance along d (outwards, where the swept surface's normal
// faces d) or against it; the offset surface's own svec stands for a flat
// answer.
TEST_F(Evaluation, OffsetSweptSurfaceExtremesAreTheSweptLinesMoved)
{
    node* section = as_node(GDS_create_circle({0, 0, 0}, ez, 1.0, DS_temporary, ex));
    node* swept = as_node(GDS_create_swept_surf(section, ez, '+', DS_temporary));
    for (const double delta : {0.5, -0.25}) {
        SCOPED_TRACE(delta);
        node* offset = as_node(GDS_create_offset_surf(swept, delta, '+', DS_temporary));
        svec hint{};
        ASSERT_EQ(QSU_svec_at_parms(&hint, nullptr, 0, 0, 0.3, 2.0, offset, false, false), 0);
        hint.surface = offset;
        QSU_extreme_t first{};
        ASSERT_EQ(QSU_surface_extremes_along(&first, ex, &hint, offset, NULL_DOUBLE), 0);
        int lines = 0;
        for (const QSU_extreme_t* e = &first; e != nullptr; e = e->next) {
            ASSERT_NE(e->curve, nullptr);
            ASSERT_EQ(DS_node_type(e->curve), LINE_nt);
            const auto* line = reinterpret_cast<const LINE_s*>(e->curve);
            EXPECT_LT(off_line({1.0 + delta, 0, 0}, line), 1e-9) << "the generator at x = 1, moved along d";
            EXPECT_LT(std::fabs(std::fabs(dot(unit(line->direction), ez)) - 1.0), 1e-12)
                << "the line runs along the sweep";
            ++lines;
        }
        EXPECT_EQ(lines, 1);
    }
}

// An offset of a plane is solved by the general method: its implicit
// function has no curvature, so the solve stops at once, and the answer
// stands only when the normal there (the oriented normal, turned back for
// sense '-') runs along d. The field's full second-order answer is what
// lets the solve run at all.
TEST_F(Evaluation, GeneralMethodStopsOnAFlatFieldWithTheNormalAlongD)
{
    node* plane = as_node(GDS_create_plane({0, 0, 0}, ez, DS_temporary, ex));
    struct {
        char sense;
        vector d;
        int expected;
    } cases[] = {
        {'+', ez, 0},
        {'+', -ez, 4},
        {'-', -ez, 0},
        {'-', ez, 4},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.sense << " along z " << k.d.z);
        node* offset = as_node(GDS_create_offset_surf(plane, 1.0, k.sense, DS_temporary));
        svec hint{};
        ASSERT_EQ(QSU_svec_at_parms(&hint, nullptr, 0, 0, 0.5, 0.25, offset, false, false), 0);
        hint.surface = offset;
        QSU_extreme_t first{};
        ASSERT_EQ(QSU_surface_extremes_along(&first, k.d, &hint, offset, NULL_DOUBLE), k.expected);
        if (k.expected == 0) {
            ASSERT_NE(first.svec, nullptr);
            EXPECT_NEAR(first.svec->pvec.z, 1.0, 1e-9);
        }
    }
}

// An offset lies on the side of its underlying surface's oriented normal,
// so a reversed swept circle is offset inwards: the extreme line along x of
// the offset is where the offset surface itself is highest, whichever the
// sense of either surface and the sign of the distance.
TEST_F(Evaluation, OffsetSweptExtremeLinesLieOnTheOffsetForEitherSense)
{
    node* section = as_node(GDS_create_circle({0, 0, 0}, ez, 1.0, DS_temporary, ex));
    // Each pair: the swept surface's sense, then the offset's.
    for (const char* senses : {"++", "-+", "+-", "--"})
        for (const double delta : {0.5, -0.25}) {
            SCOPED_TRACE(testing::Message() << senses << " " << delta);
            node* swept = as_node(GDS_create_swept_surf(section, ez, senses[0], DS_temporary));
            node* offset = as_node(GDS_create_offset_surf(swept, delta, senses[1], DS_temporary));
            double highest = -1e300;
            for (int i = 0; i < 720; ++i) {
                svec s{};
                ASSERT_EQ(QSU_svec_at_parms(&s, nullptr, 0, 0, i * (2 * std::numbers::pi / 720), 1.0, offset, false,
                                            false),
                          0);
                highest = std::max(highest, s.pvec.x);
            }
            svec hint{};
            ASSERT_EQ(QSU_svec_at_parms(&hint, nullptr, 0, 0, 0.3, 2.0, offset, false, false), 0);
            hint.surface = offset;
            QSU_extreme_t first{};
            ASSERT_EQ(QSU_surface_extremes_along(&first, ex, &hint, offset, NULL_DOUBLE), 0);
            ASSERT_NE(first.curve, nullptr);
            ASSERT_EQ(DS_node_type(first.curve), LINE_nt);
            EXPECT_LT(off_line({highest, 0, 0}, reinterpret_cast<const LINE_s*>(first.curve)), 1e-6);
        }
}

// An offset of a flat spun annulus asked along its axis is flat: the one
// svec it lists lies on the offset surface, on the side of the spun
// surface's oriented normal, for either sense of either surface.
TEST_F(Evaluation, OffsetSpunFlatExtremeLiesOnTheOffsetForEitherSense)
{
    node* profile = as_node(GDS_create_line({0, 0, 0}, ex, DS_temporary));
    // Each pair: the spun surface's sense, then the offset's.
    for (const char* senses : {"++", "-+", "+-", "--"}) {
        SCOPED_TRACE(senses);
        node* spun = as_node(GDS_create_spun_surf(profile, {0, 0, 0}, ez, 1.0, 2.0, ex, senses[0], DS_temporary));
        node* offset = as_node(GDS_create_offset_surf(spun, 0.5, senses[1], DS_temporary));
        svec on{};
        ASSERT_EQ(QSU_svec_at_parms(&on, nullptr, 0, 0, 1.5, 0.7, offset, false, false), 0);
        for (const vector d : {ez, -ez}) {
            QSU_extreme_t first{};
            ASSERT_EQ(QSU_surface_extremes_along(&first, d, nullptr, offset, NULL_DOUBLE), 2);
            ASSERT_NE(first.svec, nullptr);
            EXPECT_EQ(first.svec->surface, offset);
            EXPECT_NEAR(first.svec->pvec.z, on.pvec.z, 1e-9);
        }
    }
}

// An offset of a swept line is a plane: asked along its normal it is flat,
// and the svec it lists is the hint itself, given the offset surface,
// whichever the senses, the sign of the distance and the way along.
TEST_F(Evaluation, OffsetSweptFlatExtremeIsTheHintOnTheOffset)
{
    node* section = as_node(GDS_create_line({0, 0, 0}, ex, DS_temporary));
    // Each pair: the swept surface's sense, then the offset's.
    for (const char* senses : {"++", "-+", "+-", "--"})
        for (const double delta : {0.5, -0.25}) {
            node* swept = as_node(GDS_create_swept_surf(section, ez, senses[0], DS_temporary));
            node* offset = as_node(GDS_create_offset_surf(swept, delta, senses[1], DS_temporary));
            svec hint{};
            ASSERT_EQ(QSU_svec_at_parms(&hint, nullptr, 0, 0, 0.3, 2.0, offset, false, false), 0);
            ASSERT_GT(std::fabs(hint.pvec.y), 0.2) << "the offset stands off the swept plane";
            hint.surface = offset;
            for (const vector d : {ey, -ey}) {
                SCOPED_TRACE(testing::Message() << senses << " " << delta << " along y " << d.y);
                QSU_extreme_t first{};
                ASSERT_EQ(QSU_surface_extremes_along(&first, d, &hint, offset, NULL_DOUBLE), 2);
                ASSERT_NE(first.svec, nullptr);
                EXPECT_EQ(first.svec->surface, offset);
                EXPECT_LT(gap(first.svec->pvec, hint.pvec), 1e-9);
                EXPECT_EQ(first.next, nullptr);
            }
        }
}
