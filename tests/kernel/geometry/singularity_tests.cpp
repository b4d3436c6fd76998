// Singular points, degeneracies and pseudo normals of the analytic kinds,
// the B-surface degeneracy cache, the regional degeneracy enquiry and its
// parameter routines, and the representative point, middle and range tests
// of general surface properties.
#include "tests/kernel/geometry/surface_shape_fixture.h"
#include "kernel/maths/qsu.h"
#include "tests/kernel/maths/report_capture.h"

#include <numbers>
#include <string>

using namespace surface_shapes;

namespace {

constexpr vector ex{1, 0, 0}, ey{0, 1, 0}, ez{0, 0, 1};

const double root_half = std::sqrt(0.5);

CONE_s* unit_cone(char sense = '+')
{
    // Radius 1 at the origin, half angle 45 degrees: the apex at (0, 0, -1).
    return GDS_create_cone({0, 0, 0}, ez, 1.0, root_half, root_half, sense, DS_temporary, ex);
}

std::vector<QSU_degeneracy_t> records(const QSU_degeneracies& list)
{
    std::vector<QSU_degeneracy_t> out;
    for (QSU_degeneracy_t* r = list.head; r != nullptr; r = r->next) out.push_back(*r);
    return out;
}

}  // namespace

TEST_F(Evaluation, AnalyticDegeneraciesOverParameterBoxes)
{
    node* sphere = as_node(GDS_create_sphere({0, 0, 0}, 2.0, '+', DS_temporary, ez, ex));
    node* sphere_minus = as_node(GDS_create_sphere({0, 0, 0}, 2.0, '-', DS_temporary, ez, ex));
    node* cone = as_node(unit_cone());
    node* lemon = as_node(GDS_create_torus({0, 0, 0}, ez, 1.0, 2.0, '+', DS_temporary, ex));
    node* horn = as_node(GDS_create_torus({0, 0, 0}, ez, 1.0, 1.0, '+', DS_temporary, ex));
    node* ring = as_node(GDS_create_torus({0, 0, 0}, ez, 3.0, 1.0, '+', DS_temporary, ex));
    const double s3 = std::sqrt(3.0), third = 2.0 * pi / 3.0;
    struct expected {
        vector point;
        vector normal;
        double v;
        int type;
    };
    struct row {
        const char* name;
        node* surface;
        interval v;
        std::vector<expected> out;  // in list order
    };
    const row rows[] = {
        {"sphere, both poles, south first", sphere, {-pi / 2, pi / 2}, {{{0, 0, -2}, -ez, -pi / 2, 1}, {{0, 0, 2}, ez, pi / 2, 1}}},
        {"sphere, no pole in the box", sphere, {0, pi / 4}, {}},
        {"sphere, north pole by the tolerance", sphere, {pi / 2 - 1e-12, pi / 2}, {{{0, 0, 2}, ez, pi / 2, 1}}},
        {"sphere of sense -", sphere_minus, {0, pi / 2}, {{{0, 0, 2}, -ez, pi / 2, 1}}},
        {"cone apex", cone, {-5, 5}, {{{0, 0, -1}, -ez, -1.0, 2}}},
        {"cone apex outside the box", cone, {0, 5}, {}},
        {"lemon torus axis points", lemon, {-pi, pi}, {{{0, 0, s3}, ez, third, 2}, {{0, 0, -s3}, -ez, -third, 2}}},
        {"horn torus centre twice", horn, {-pi, pi}, {{{0, 0, 0}, ez, pi, 2}, {{0, 0, 0}, -ez, -pi, 2}}},
        {"ring torus", ring, {-pi, pi}, {}},
    };
    for (const row& r : rows) {
        QSU_degeneracies list{};
        ASSERT_EQ(QSU_reg_degeneracies(&list, r.surface, {0, 2 * pi}, r.v, 0, nullptr), 0) << r.name;
        const auto got = records(list);
        ASSERT_EQ(got.size(), r.out.size()) << r.name;
        EXPECT_EQ(list.count, static_cast<int>(r.out.size())) << r.name;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_LT(gap(got[i].point, r.out[i].point), 1e-12) << r.name << " record " << i;
            EXPECT_LT(gap(got[i].normal, r.out[i].normal), 1e-12) << r.name << " record " << i;
            EXPECT_NEAR(got[i].v_range.low, r.out[i].v, 1e-12) << r.name << " record " << i;
            EXPECT_EQ(got[i].v_range.low, got[i].v_range.high) << r.name;
            EXPECT_EQ(got[i].type, r.out[i].type) << r.name;
        }
        QSU_free_degeneracies(list);
    }
}

TEST_F(Evaluation, RegionalDegeneraciesReportUnknownKindsAndPutThePrecisionBack)
{
    report_capture reports;
    RES_set_length_scale(3e-7, true, -1);
    QSU_degeneracies list{};
    node* pipe = as_node(GDS_create_pipe(as_node(GDS_create_line({0, 0, 0}, ez, DS_temporary)), 1.0, '+', DS_temporary));
    EXPECT_EQ(QSU_reg_degeneracies(&list, pipe, {0, 1}, {0, 1}, 0, nullptr), 2);
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(RES_linear(), 3e-7);
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(std::string(reports.all()[0].routine), "QSU_reg_degeneracies");
    // An offset of a sphere keeps the sphere's points.
    auto* sphere = GDS_create_sphere({0, 0, 0}, 2.0, '+', DS_temporary, ez, ex);
    node* offset = as_node(GDS_create_offset_surf(as_node(sphere), 0.5, '+', DS_temporary));
    ASSERT_EQ(QSU_reg_degeneracies(&list, offset, {0, 2 * pi}, {-pi / 2, pi / 2}, 0, nullptr), 0);
    const auto got = records(list);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_LT(gap(got[0].point, {0, 0, -2}), 1e-12);
    EXPECT_EQ(RES_linear(), 3e-7);
    RES_set_length_scale(RES_default_linear, true, -1);
}

TEST_F(Evaluation, ParameterIntervalRoutines)
{
    const double tol = RES_angular();
    struct in_row {
        const char* name;
        double t, low, high, period;
        bool in;
    };
    const in_row ins[] = {
        {"the high end", 1.0, 0.0, 1.0, 0.0, true},
        {"twice the tolerance beyond the high end", 1.0 + 2 * tol, 0.0, 1.0, 0.0, false},
        {"a period on", 7.0, 0.0, 1.0, 2 * pi, true},
        {"open low end", -5.0, NULL_DOUBLE, 1.0, 0.0, true},
        {"a far value, no period", 1e300, 0.0, 1.0, 0.0, false},
    };
    for (const in_row& r : ins) EXPECT_EQ(parm_in_interval(r.t, r.low, r.high, r.period), r.in) << r.name;

    struct clip_row {
        const char* name;
        double low, high, range_low, range_high, period;
        interval out;
    };
    const clip_row clips[] = {
        {"cut to the range", -1, 0.5, 0, 1, 0, {0, 0.5}},
        {"misses the range", 2, 3, 0, 1, 0, null_interval},
        {"moved down a period", 2 * pi + 1, 2 * pi + 2, 0, 2 * pi, 2 * pi, {1, 2}},
        {"a period long", 3, 3 + 2 * pi, 0, 2 * pi, 2 * pi, {0, 2 * pi}},
        {"a null period", 3, 4, 0, 2 * pi, NULL_DOUBLE, {0, 2 * pi}},
    };
    for (const clip_row& r : clips) {
        const interval got = clip_interval_to_range(r.low, r.high, r.range_low, r.range_high, r.period);
        EXPECT_NEAR(got.low, r.out.low, 1e-12) << r.name;
        EXPECT_NEAR(got.high, r.out.high, 1e-12) << r.name;
    }
}

TEST_F(Evaluation, SingularPointCodesAndLists)
{
    node* cone = as_node(unit_cone());
    node* sphere = as_node(GDS_create_sphere({0, 0, 0}, 2.0, '+', DS_temporary, ez, ex));
    node* horn = as_node(GDS_create_torus({0, 0, 0}, ez, 1.0, 1.0, '+', DS_temporary, ex));
    node* lemon = as_node(GDS_create_torus({0, 0, 0}, ez, 1.0, 2.0, '+', DS_temporary, ex));
    node* plane = as_node(GDS_create_plane({0, 0, 0}, ez, DS_temporary, ex));
    const double step = 2.0 * RES_linear();
    struct row {
        const char* name;
        node* surface;
        vector point;
        int code;
    };
    const row rows[] = {
        {"cone apex", cone, {0, 0, -1}, 1},
        {"two tolerances from the apex", cone, {0, 0, -1 + step}, 0},
        {"sphere north pole", sphere, {0, 0, 2}, 2},
        {"sphere south pole", sphere, {0, 0, -2}, 2},
        {"sphere equator", sphere, {2, 0, 0}, 0},
        {"horn torus centre", horn, {0, 0, 0}, 4},
        {"lemon torus axis point", lemon, {0, 0, std::sqrt(3.0)}, 1},
        {"plane", plane, {0, 0, 0}, 0},
    };
    for (const row& r : rows) {
        const svec s{r.surface, r.point, NULL_DOUBLE, NULL_DOUBLE};
        EXPECT_EQ(QSU_svec_is_singular(&s), r.code) << r.name;
    }

    int count = 0, direction = -1;
    svec** singular = QSU_singularities(&count, cone);
    ASSERT_EQ(count, 1);
    EXPECT_LT(gap(singular[0]->pvec, {0, 0, -1}), 1e-12);
    EXPECT_EQ(singular[0]->v, -1.0);
    svec* degenerate = QSU_surface_degeneracies(&count, &direction, cone);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(direction, 1);
    (void)degenerate;

    EXPECT_EQ(QSU_singularities(&count, sphere), nullptr);
    EXPECT_EQ(count, 0);
    degenerate = QSU_surface_degeneracies(&count, &direction, sphere);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(direction, 1);
    EXPECT_LT(gap(degenerate[0].pvec, {0, 0, -2}), 1e-12);
    EXPECT_EQ(QSU_singularities_and_degeneracies(&count, sphere), nullptr);
    EXPECT_EQ(count, 0);

    singular = QSU_singularities(&count, lemon);
    ASSERT_EQ(count, 2);
    EXPECT_NEAR(singular[0]->v, -2.0 * pi / 3.0, 1e-12);
    EXPECT_NEAR(singular[1]->v, 2.0 * pi / 3.0, 1e-12);
    singular = QSU_singularities(&count, horn);
    ASSERT_EQ(count, 1);
    EXPECT_NEAR(singular[0]->v, pi, 1e-12);
}

// A sphere of radius 1 spun from a half circle that meets the axis at right
// angles at both ends, offset outwards by 0.5: both poles of the offset are
// smooth (code 2). A pole point whose u comes within the angular precision
// of the pole's parameter, as one found by relaxation does, is the same
// pole; one further off matches no pole and counts as singular.
TEST_F(Evaluation, OffsetSpunPoleKindComparesParametersWithinTheAngularPrecision)
{
    node* half_circle = as_node(GDS_create_circle({0, 0, 0}, ey, 1.0, DS_temporary, ez));
    node* spun = as_node(GDS_create_spun_surf(half_circle, {0, 0, 0}, ez, 0.0, pi, null_vector, '+', DS_temporary));
    node* offset = as_node(GDS_create_offset_surf(spun, 0.5, '+', DS_temporary));
    ASSERT_EQ(QSU_offset_spun_start_parm(offset), 0.0);
    ASSERT_EQ(QSU_offset_spun_end_parm(offset), pi);
    struct row {
        const char* name;
        vector point;
        double u;
        int kind;
    };
    const row rows[] = {
        {"north pole at its parameter", {0, 0, 1.5}, 0.0, 2},
        {"north pole a hair inside", {0, 0, 1.5}, 1e-13, 2},
        {"south pole at its parameter", {0, 0, -1.5}, pi, 2},
        {"south pole a hair inside", {0, 0, -1.5}, pi - 1e-13, 2},
        {"beyond the angular precision", {0, 0, 1.5}, 1e-9, 1},
    };
    for (const row& r : rows) {
        const svec s{offset, r.point, r.u, 0.0};
        EXPECT_EQ(QSU_singularity_kind(&s), r.kind) << r.name;
    }
}

// An offset of a sheet whose u-start row collapses to a smooth pole: the
// pole is a type-1 degeneracy of the sheet, so the offset's collapsed u
// start is no singular point and is listed once. A cached pole whose u lies
// within the angular precision of the range start (a cut whose knots carry
// rounding) touches that end just the same.
TEST_F(Evaluation, OffsetOfABSurfaceMatchesCachedPolesToItsEndsWithinTheAngularPrecision)
{
    for (double at : {0.0, 1e-13}) {
        auto* sheet = collapsed_start(false);
        node* offset = as_node(GDS_create_offset_surf(as_node(sheet), 0.2, '+', DS_temporary));
        QSU_p_space_class space{};
        QSU_classify_p_space(&space, offset);
        ASSERT_EQ(space.u_start, 3);
        ASSERT_EQ(space.u.low, 0.0);
        if (at != 0.0) QSU_b_surf_add_degeneracy(sheet, {0, 0, 0}, ez, {at, at}, {0.0, 1.0}, 1);
        int count = -1, direction = -1;
        EXPECT_EQ(QSU_singularities(&count, offset), nullptr) << at;
        EXPECT_EQ(count, 0) << at;
        svec* degenerate = QSU_surface_degeneracies(&count, &direction, offset);
        ASSERT_EQ(count, 1) << at;
        EXPECT_LT(gap(degenerate[0].pvec, {0, 0, 0.2}), 1e-9) << at;
        EXPECT_EQ(direction, 0) << at;
    }
}

// A rolling-ball blend of radius 0.5 rounding the edge of the planes
// z = 1 and y = 1 along x, cut off by limits at x = 0 and x = 2: its u ends
// count as degenerate in the classification, yet each holds a whole
// quarter-circle section, so the ends of those sections are no
// degeneracies and no singular points.
TEST_F(Evaluation, ALimitedBlendWithWholeEndSectionsHasNoDegeneracies)
{
    node* top = as_node(GDS_create_plane({0, 0, 1}, ez, DS_temporary, ex));
    node* back = as_node(GDS_create_plane({0, 1, 0}, ey, DS_temporary, ex));
    node* spine = as_node(GDS_create_line({0, 0.5, 0.5}, ex, DS_temporary));
    hvec ends[2] = {GDS_bare_hvec({0, 0.5, 0.5}), GDS_bare_hvec({2, 0.5, 0.5})};
    node* blend = as_node(
        GDS_create_blended_edge({back, -0.5, 1, 'R'}, {top, -0.5, 1, 'R'}, spine, 'L', &ends[0], &ends[1], '+',
                                DS_temporary));
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, blend);
    EXPECT_EQ(space.u_start, QSU_degenerate);
    EXPECT_EQ(space.u_end, QSU_degenerate);
    int count = -1, direction = -1;
    QSU_surface_degeneracies(&count, &direction, blend);
    EXPECT_EQ(count, 0);
    for (const vector corner : {vector{0, 0.5, 1}, vector{2, 0.5, 1}, vector{0, 1, 0.5}, vector{2, 1, 0.5}}) {
        const svec s{blend, corner, NULL_DOUBLE, NULL_DOUBLE};
        EXPECT_EQ(QSU_svec_is_singular(&s), 0) << corner.x << " " << corner.y << " " << corner.z;
    }
}

TEST_F(Evaluation, DegeneracyListOfAnAnalyticSurfaceSpansItsWholeRange)
{
    node* sphere = as_node(GDS_create_sphere({0, 0, 0}, 2.0, '+', DS_temporary, ez, ex));
    QSU_degeneracies list = QSU_degeneracy_list(sphere);
    const auto got = records(list);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].v_range.low, -pi / 2);
    EXPECT_EQ(got[1].v_range.low, pi / 2);
    QSU_free_degeneracies(list);
}

TEST_F(Evaluation, PseudoNormalsOfAnalyticKinds)
{
    node* cone = as_node(unit_cone());
    node* cone_minus = as_node(unit_cone('-'));
    node* lemon = as_node(GDS_create_torus({0, 0, 0}, ez, 1.0, 2.0, '+', DS_temporary, ex));
    node* ring = as_node(GDS_create_torus({0, 0, 0}, ez, 3.0, 1.0, '+', DS_temporary, ex));
    node* sphere = as_node(GDS_create_sphere({0, 0, 0}, 2.0, '+', DS_temporary, ez, ex));
    node* plane = as_node(GDS_create_plane({0, 0, 0}, ez, DS_temporary, ex));
    struct row {
        const char* name;
        node* surface;
        vector point;
        bool found;
        vector normal;
    };
    const row rows[] = {
        {"cone apex", cone, {0, 0, -1}, true, -ez},
        {"any cone point", cone, {2, 0, 1}, true, -ez},
        {"cone of sense -", cone_minus, {0, 0, -1}, true, ez},
        {"lemon torus pole", lemon, {0, 0, std::sqrt(3.0)}, true, ez},
        {"ring torus", ring, {4, 0, 0}, false, null_vector},
        {"sphere", sphere, {0, 0, 2}, false, null_vector},
        {"plane", plane, {0, 0, 0}, false, null_vector},
    };
    for (const row& r : rows) {
        vector n{};
        svec s{r.surface, r.point, NULL_DOUBLE, NULL_DOUBLE};
        EXPECT_EQ(QSU_pseudo_normal(&n, &s), r.found) << r.name;
        if (r.found) {
            EXPECT_LT(gap(n, r.normal), 1e-12) << r.name;
        } else {
            EXPECT_TRUE(vector_is_null(n)) << r.name;
        }
    }
}

// The degeneracy cache of B-surfaces cuts its piece through the B-spline
// toolkit; until that is built these cases stop at its entry.
TEST_F(Evaluation, CollapsedBSurfaceSideGivesATypedDegeneracyAndItsNormal)
{
    struct row {
        const char* name;
        bool conical;
        char sense;
    };
    const row rows[] = {{"planar next row", false, '+'}, {"conical next row", true, '+'}, {"conical, sense -", true, '-'}};
    int types[3] = {0, 0, 0};
    vector normals[3];
    for (int i = 0; i < 3; ++i) {
        node* sheet = as_node(collapsed_start(rows[i].conical, rows[i].sense));
        QSU_degeneracies list{};
        const std::string stopped = raised_by([&] { list = QSU_degeneracy_list(sheet); });
        ASSERT_FALSE(stopped == "CNS_b_curve") << "side curves of collapsed B-surface sides failed: CNS_b_curve raised a failure";
        ASSERT_EQ(stopped, "") << rows[i].name;
        ASSERT_GE(list.count, 1) << rows[i].name;
        types[i] = list.head->type;
        normals[i] = list.head->normal;
        EXPECT_EQ(list.head->u_range.low, 0.0) << rows[i].name;
        EXPECT_EQ(list.head->v_range.low, 0.0) << rows[i].name;
        EXPECT_EQ(list.head->v_range.high, 1.0) << rows[i].name;
        auto* b = reinterpret_cast<B_SURFACE_s*>(sheet);
        EXPECT_EQ(b->data->degeneracy_status, 'F') << rows[i].name;
    }
    EXPECT_EQ(types[0], 1);
    EXPECT_LT(std::fabs(std::fabs(normals[0].z) - 1.0), 1e-12);
    EXPECT_TRUE(types[1] == 3 || types[1] == 4);
    EXPECT_EQ(types[1] + types[2], 7) << "reversing the sense swaps 3 and 4";
    EXPECT_LT(gap(normals[1], -normals[2]), 1e-12);
}

TEST_F(Evaluation, BSurfaceNormalAtACollapsedSideReadsTheCacheOnce)
{
    node* sheet = as_node(collapsed_start(false));
    auto* b = reinterpret_cast<B_SURFACE_s*>(sheet);
    vector n{};
    svec at{sheet, {0, 0, 0}, 0.0, 0.5};
    int result = -1;
    const std::string stopped = raised_by([&] { result = QSU_normal(&n, &at, true); });
    ASSERT_FALSE(stopped == "CNS_b_curve") << "side curves of collapsed B-surface sides failed: CNS_b_curve raised a failure";
    ASSERT_EQ(stopped, "");
    EXPECT_EQ(result, 1);
    ASSERT_NE(b->data, nullptr);
    EXPECT_EQ(b->data->degeneracy_status, 'F');
    SU_DEGENERACY_s* first = b->data->degeneracy;
    EXPECT_LT(gap(n, first->normal), 1e-12);
    svec again{sheet, {0, 0, 0}, 0.0, 0.25};
    EXPECT_EQ(QSU_normal(&n, &again, true), 1);
    EXPECT_EQ(b->data->degeneracy, first) << "the cache is computed once";
}

// The normal at a collapsed side read from the cache, the pseudo normal
// there and the normal just off the side all point the same way, whichever
// the sense of the surface.
TEST_F(Evaluation, CachedDegeneracyNormalFollowsTheSenseOfTheSurface)
{
    for (const char sense : {'+', '-'}) {
        SCOPED_TRACE(std::string("sense ") + sense);
        node* sheet = as_node(collapsed_start(false, sense));
        vector off{};
        svec near_side{sheet, null_vector, 0.05, 0.5};
        ASSERT_EQ(QSU_svec_at_parms(&near_side, nullptr, 0, 0, 0.05, 0.5, sheet, false, false), 0);
        ASSERT_EQ(QSU_normal(&off, &near_side, true), 0);
        vector n{};
        svec at{sheet, {0, 0, 0}, 0.0, 0.5};
        int result = -1;
        const std::string stopped = raised_by([&] { result = QSU_normal(&n, &at, true); });
        ASSERT_EQ(stopped, "");
        ASSERT_EQ(result, 1);
        EXPECT_GT(dot(n, off), 0.9);
        vector pseudo{};
        svec again{sheet, {0, 0, 0}, 0.0, 0.5};
        ASSERT_TRUE(QSU_pseudo_normal(&pseudo, &again));
        EXPECT_LT(gap(n, pseudo), 1e-12);
    }
}

// Away from any cached degeneracy point the pseudo normal of a collapsed
// B-surface side is the product of derivatives along it; a point a hair
// outside the parameter box (the surface extended linearly) still gives it.
TEST_F(Evaluation, BSurfacePseudoNormalAwayFromTheCacheTakesTheSideProduct)
{
    node* sheet = as_node(collapsed_start(false));
    vector reference{};
    svec on_side{sheet, {5, 5, 5}, 0.0, 0.5};
    ASSERT_TRUE(QSU_pseudo_normal(&reference, &on_side));
    struct row {
        const char* name;
        double u;
    };
    const row rows[] = {{"on the side", 0.0}, {"just outside the box", -1e-10}, {"further outside", -1e-9}};
    for (const row& r : rows) {
        vector n{};
        svec s{sheet, {5, 5, 5}, r.u, 0.5};
        bool found = false;
        const std::string stopped = raised_by([&] { found = QSU_pseudo_normal(&n, &s); });
        ASSERT_EQ(stopped, "") << r.name;
        EXPECT_TRUE(found) << r.name;
        EXPECT_LT(gap(n, reference), 1e-6) << r.name;
    }
}

TEST_F(Evaluation, BicubicSurfaceWithClampedEndsHasNoDegeneracies)
{
    node* sheet = as_node(bicubic());
    auto* b = reinterpret_cast<B_SURFACE_s*>(sheet);
    const svec s{sheet, {0, 0, 0}, NULL_DOUBLE, NULL_DOUBLE};
    int code = -1;
    const std::string stopped = raised_by([&] { code = QSU_svec_is_singular(&s); });
    ASSERT_FALSE(stopped == "CNS_b_curve") << "side curves of collapsed B-surface sides failed: CNS_b_curve raised a failure";
    ASSERT_EQ(stopped, "");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(b->data->degeneracy_status, 'N');
}

// A bicubic sheet over u in [0, span] whose first two rows differ by
// (delta (1.5 - b), gap, 0) at column b: the derivative across the u-start
// side is (3 / span) times the row difference, which vanishes in x at
// v = 1/2 and is 3 gap / span long there. The side point is a degeneracy
// when that derivative, not the row difference, is within the precision.
TEST_F(Evaluation, SideDegeneracyJudgesTheDerivativeAcrossTheSide)
{
    struct row {
        const char* name;
        double span;
        double gap;
        bool degenerate;
    };
    const row rows[] = {
        {"long span: rows 1e-6 apart, derivative 3e-9", 1000.0, 1e-6, true},
        {"unit span: rows 1e-6 apart, derivative 3e-6", 1.0, 1e-6, false},
    };
    for (const row& r : rows) {
        std::vector<double> vertices;
        for (int a = 0; a < 4; ++a)
            for (int b = 0; b < 4; ++b) {
                const double x = a == 0 ? 0.0 : a == 1 ? 1.5 - b : a;
                const double y = a == 1 ? b - r.gap : b;
                vertices.insert(vertices.end(), {x, y, 0.0});
            }
        const double uk[] = {0, r.span}, vk[] = {0, 1};
        const int um[] = {4, 4}, vm[] = {4, 4};
        B_SURFACE_s* b = GDS_create_b_surface_of_data(3, 3, 4, 4, vertices.data(), 2, 2, uk, vk, um, vm, false, false,
                                                      false, false, false, 3, '+', DS_temporary);
        QSU_region region{{0, r.span}, {0, 1}, as_node(b), b->nurbs, 1 << 20, 64, 64};
        QSU_degeneracies list{};
        ASSERT_EQ(QSU_reg_degeneracies(&list, as_node(b), {0, r.span}, {0, 1}, 1, &region), 0) << r.name;
        int side_points = 0;
        for (const QSU_degeneracy_t& d : records(list)) {
            if (d.u_range.low != 0.0 || std::fabs(d.v_range.low - 0.5) > 1e-6) continue;
            ++side_points;
            EXPECT_EQ(d.type, 2) << r.name;
            EXPECT_LT(gap(d.point, {0, 1.5, 0}), 1e-9) << r.name;
        }
        EXPECT_EQ(side_points, r.degenerate ? 1 : 0) << r.name;
        EXPECT_EQ(list.count, side_points) << r.name << ": nothing else degenerates";
    }
}

TEST_F(Evaluation, RepresentativePointsOfSurfaces)
{
    report_capture reports;
    struct row {
        const char* name;
        node* surface;
        int result;
        vector point;
        double u, v;
    };
    node* pipe = as_node(GDS_create_pipe(as_node(GDS_create_line({0, 0, 0}, ez, DS_temporary)), 1.0, '+', DS_temporary));
    const row rows[] = {
        {"plane", as_node(GDS_create_plane({1, 2, 3}, ez, DS_temporary, ex)), 0, {1, 2, 3}, 0, 0},
        {"cone of radius 2", as_node(GDS_create_cone({0, 0, 0}, ez, 2.0, root_half, root_half, '+', DS_temporary, ex)),
         0, {2, 0, 0}, 0, 0},
        {"cone with its apex at pvec",
         as_node(GDS_create_cone({0, 0, 0}, ez, 0.0, root_half, root_half, '+', DS_temporary, ex)), 0, {1, 0, 1}, 0, 1},
        {"torus", as_node(GDS_create_torus({0, 0, 0}, ez, 3.0, 1.0, '+', DS_temporary, ex)), 0, {4, 0, 0}, 0, 0},
        {"pipe", pipe, 1, null_vector, NULL_DOUBLE, NULL_DOUBLE},
    };
    for (const row& r : rows) {
        svec s{};
        ASSERT_EQ(QSU_any_svec(&s, r.surface), r.result) << r.name;
        if (r.result != 0) continue;
        EXPECT_LT(gap(s.pvec, r.point), 1e-12) << r.name;
        EXPECT_EQ(s.u, r.u) << r.name;
        EXPECT_EQ(s.v, r.v) << r.name;
    }
    EXPECT_TRUE(reports.all().empty()) << "a pipe gives 1 without a report";
    svec s{};
    node* line = as_node(GDS_create_line({0, 0, 0}, ez, DS_temporary));
    EXPECT_EQ(QSU_any_svec(&s, line), 1);
    EXPECT_EQ(reports.all().size(), 1u);
}

// A half circle spun about the z axis, running from the south pole through
// (1, 0, 0) to the north pole across the circle's seam: the middle of the
// profile piece comes back from the curve enquiry a period below the
// piece, and the representative point is the spun point there, at the
// parameter put back into the piece.
TEST_F(Evaluation, RepresentativePointOfASpunProfileAcrossItsSeam)
{
    report_capture reports;
    node* circle = as_node(GDS_create_circle({0, 0, 0}, -ey, 1.0, DS_temporary, ex));
    SPUN_SURF_s* spun = GDS_create_spun_surf(circle, {0, 0, 0}, ez, 1.5 * pi, 2.5 * pi, ex, '+', DS_temporary);
    ASSERT_NE(spun, nullptr);
    svec s{};
    s.pvec = null_vector;
    ASSERT_EQ(QSU_any_svec(&s, as_node(spun)), 0);
    EXPECT_EQ(s.surface, as_node(spun));
    EXPECT_LT(gap(s.pvec, {1, 0, 0}), 1e-12);
    EXPECT_NEAR(s.u, 2 * pi, 1e-12);
    EXPECT_EQ(s.v, 0.0);
    EXPECT_TRUE(reports.all().empty());
}

TEST_F(Evaluation, MiddlesMoveOntoNearbyBSurfaceKnots)
{
    auto sheet_with = [](std::vector<double> knots) {
        std::vector<int> mult(knots.size(), 1);
        mult.front() = mult.back() = 2;
        const int n_u = static_cast<int>(knots.size());
        std::vector<double> vertices;
        for (int a = 0; a < n_u; ++a)
            for (int b = 0; b < 2; ++b) vertices.insert(vertices.end(), {double(a), double(b), 0.0});
        const double vk[] = {0, 1};
        const int vm[] = {2, 2};
        return as_node(GDS_create_b_surface_of_data(1, 1, n_u, 2, vertices.data(), n_u, 2, knots.data(), vk,
                                                    mult.data(), vm, false, false, false, false, false, 3, '+',
                                                    DS_temporary));
    };
    struct row {
        const char* name;
        std::vector<double> knots;
        double middle;
        double low = 0.0, high = 1.0;
    };
    const row rows[] = {
        {"nearer knot 0.6", {0, 0.3, 0.6, 1}, 0.6},
        {"a tie goes to the upper knot", {0, 0.25, 0.75, 1}, 0.75},
        {"no interior knots", {0, 1}, 0.5},
        {"on a knot", {0, 0.5, 1}, 0.5},
        // No knot lies at or above the middle: it stays where it is.
        {"every knot below the middle", {0, 1}, 1.9, 0.8, 3.0},
        {"every knot above the middle", {0, 1}, -1.4, -3.0, 0.2},
    };
    for (const row& r : rows) {
        double m = NULL_DOUBLE;
        EXPECT_EQ(QSU_mid_u(&m, r.low, r.high, sheet_with(r.knots)), 1) << r.name;
        EXPECT_EQ(m, r.middle) << r.name;
    }
    double m = NULL_DOUBLE;
    node* cylinder = as_node(GDS_create_cylinder({0, 0, 0}, ez, 1.0, '+', DS_temporary, ex));
    EXPECT_EQ(QSU_mid_v(&m, 1.0, 2.0, cylinder), 1);
    EXPECT_EQ(m, 1.5);
}

TEST_F(Evaluation, ParameterInRangeOfAPeriodicDirection)
{
    node* cylinder = as_node(GDS_create_cylinder({0, 0, 0}, ez, 1.0, '+', DS_temporary, ex));
    struct row {
        const char* name;
        double value, low, high;
        bool in;
    };
    const row rows[] = {
        {"inside a wrapped interval", 0.1, 6.0, 0.5, true},
        {"outside a wrapped interval", 3.0, 6.0, 0.5, false},
        {"a period end brought to the start", 2 * pi, 0.0, 1.0, true},
        {"a null low end", 0.5, NULL_DOUBLE, 1.0, false},
        {"coinciding ends", 0.5, 0.5, 0.5, true},
        // -3.14158e13 lies 3.9855 beyond a whole number of periods.
        {"the null double as value", NULL_DOUBLE, 3.9, 4.1, true},
        {"the null double outside", NULL_DOUBLE, 0.0, 1.0, false},
        {"three periods on", 0.5 + 6 * pi, 0.0, 1.0, true},
    };
    for (const row& r : rows) {
        // Far values are shifted in one step, not period by period.
        EXPECT_EQ(QSU_parm_in_range(r.value, r.low, r.high, true, cylinder), r.in) << r.name;
    }
    // A value too far out for any period to be told still answers.
    (void)QSU_parm_in_range(1e300, 0.0, 1.0, true, cylinder);
    double u = 7.0;
    QSU_pull_parm_into_range(&u, true, cylinder);
    EXPECT_NEAR(u, 7.0 - 2 * pi, 1e-12);
    interval whole{0, 2 * pi};
    QSU_pull_intervals_into_range(&whole, nullptr, cylinder);
    EXPECT_NEAR(whole.low, 0.0, 1e-12);
    EXPECT_NEAR(whole.high, 2 * pi, 1e-12);
}

// A region record that already holds the piece of the whole surface is
// reused without a new cut; the side curves of the third pass are built by
// the SP-curve construction, until which these cases stop at its entry.
TEST_F(Evaluation, CollapsedSideTypesFromARegionHoldingThePiece)
{
    struct row {
        const char* name;
        bool conical;
        char sense;
        int type;
    };
    const row rows[] = {{"planar next row", false, '+', 1},
                        {"conical next row", true, '+', 4},
                        {"conical next row, sense -", true, '-', 3}};
    vector normals[3];
    for (int i = 0; i < 3; ++i) {
        B_SURFACE_s* b = collapsed_start(rows[i].conical, rows[i].sense);
        QSU_region region{{0, 1}, {0, 1}, as_node(b), b->nurbs, 1 << 20, 64, 64};
        QSU_degeneracies list{};
        int result = -1;
        const std::string stopped =
            raised_by([&] { result = QSU_reg_degeneracies(&list, as_node(b), {0, 1}, {0, 1}, 1, &region); });
        ASSERT_FALSE(stopped == "CNS_b_curve") << "B-curves made from their parts failed: CNS_b_curve raised a failure";
        ASSERT_EQ(stopped, "") << rows[i].name;
        ASSERT_EQ(result, 0) << rows[i].name;
        ASSERT_EQ(list.count, 1) << rows[i].name;
        EXPECT_EQ(list.head->type, rows[i].type) << rows[i].name;
        EXPECT_EQ(region.data, b->nurbs) << "no new cut";
        normals[i] = list.head->normal;
    }
    EXPECT_LT(gap(normals[0], ez), 1e-12) << "across the plane of the next row";
    EXPECT_LT(gap(normals[1], -normals[2]), 1e-12) << "reversing the sense reverses the normal";
}

// A cubic profile from a pole at the base that stands still over its
// fourth span (control points 2 to 5 coincide), spun about z: the pole at
// u = 0 is a degeneracy of its own, and the stretch [2, 3] elsewhere on the
// profile does not take its place.
TEST_F(Evaluation, SpunPoleIsRecordedBesideAStretchThatDoesNotHoldIt)
{
    std::vector<double> vertices;
    const double xs[] = {0, 1, 2, 2, 2, 2, 3, 4};
    for (double x : xs) vertices.insert(vertices.end(), {x, 0.0, x});
    const double knots[] = {0, 1, 2, 3, 4, 5};
    const int mult[] = {4, 1, 1, 1, 1, 4};
    node* profile =
        as_node(GDS_create_b_curve(3, 3, 8, vertices.data(), 6, knots, mult, false, false, false, DS_temporary));
    node* spun = as_node(GDS_create_spun_surf(profile, {0, 0, 0}, ez, 0.0, NULL_DOUBLE, ex, '+', DS_temporary));
    struct span {
        double low, high;
        bool pole;
    };
    struct row {
        const char* name;
        interval u;
        std::vector<span> out;  // in list order
    };
    const row rows[] = {
        {"pole and stretch", {0, 5}, {{0, 0, true}, {2, 3, false}}},
        {"stretch only: the pole is outside the box", {1, 5}, {{2, 3, false}}},
    };
    for (const row& r : rows) {
        QSU_degeneracies list{};
        const std::string stopped = raised_by([&] {
            ASSERT_EQ(QSU_reg_degeneracies(&list, spun, r.u, {0, 2 * pi}, 0, nullptr), 0) << r.name;
        });
        ASSERT_EQ(stopped, "") << r.name;
        const auto got = records(list);
        ASSERT_EQ(got.size(), r.out.size()) << r.name;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].u_range.low, r.out[i].low) << r.name << " record " << i;
            EXPECT_EQ(got[i].u_range.high, r.out[i].high) << r.name << " record " << i;
            EXPECT_EQ(got[i].v_range.low, 0.0) << r.name << " record " << i;
            EXPECT_EQ(got[i].v_range.high, 2 * pi) << r.name << " record " << i;
            if (r.out[i].pole) {
                EXPECT_EQ(got[i].type, 1) << r.name << ": a pole";
                EXPECT_LT(gap(got[i].point, {0, 0, 0}), 1e-12) << r.name << ": the pole's point";
            }
        }
        QSU_free_degeneracies(list);
    }
}
