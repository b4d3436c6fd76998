// Curvature radii of swept and spun surfaces over an interval of their u
// parameter, and minimum radii over parameter boxes: flat sections and
// profiles, circles, cone points at poles, straight profiles, collapsed
// intervals, the seam of a periodic profile, failed marches, and the
// closed forms and sampling of the regional enquiry.
#include "tests/kernel/geometry/surface_shape_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <string>
#include <vector>

namespace {

using surface_shapes::as_node;

const vector O{0, 0, 0}, X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};

constexpr double none = NULL_DOUBLE;

struct radii {
    int result;
    double concave, convex, concave_parm, convex_parm;
};

radii spun_radii(node* spun, double low, double high, bool quick = false)
{
    radii r{};
    r.result = QSU__spun_surf_reg_scales(&r.concave, &r.convex, &r.concave_parm, &r.convex_parm,
                                         reinterpret_cast<SPUN_SURF_s*>(spun), low, high, quick);
    return r;
}

radii swept_radii(node* swept, double low, double high)
{
    radii r{};
    r.result = QSU__swept_surf_reg_scales(&r.concave, &r.convex, &r.concave_parm, &r.convex_parm,
                                          reinterpret_cast<SWEPT_SURF_s*>(swept), low, high, false);
    return r;
}

node* spun_of(node* profile, double start, double end, vector x_axis = X)
{
    return as_node(GDS_create_spun_surf(profile, O, Z, start, end, x_axis, '+', DS_temporary));
}

}  // namespace

TEST_F(Evaluation, SweptSectionsGiveTheRadiiOfTheirBends)
{
    const double flat = RES_ten_size();
    node* line = as_node(GDS_create_line(O, X, DS_temporary));
    const radii straight = swept_radii(as_node(GDS_create_swept_surf(line, Z, '+', DS_temporary)), 0.0, 1.0);
    EXPECT_EQ(straight.result, 0);
    EXPECT_EQ(straight.concave, flat);
    EXPECT_EQ(straight.convex, flat);
    EXPECT_EQ(straight.concave_parm, none);
    EXPECT_EQ(straight.convex_parm, none);

    node* circle = as_node(GDS_create_circle(O, Z, 2.0, DS_temporary, X));
    const radii round = swept_radii(as_node(GDS_create_swept_surf(circle, Z, '+', DS_temporary)), 0.0, 2 * pi);
    ASSERT_EQ(round.result, 0);
    const bool convex = round.convex < round.concave;
    EXPECT_NEAR(convex ? round.convex : round.concave, 2.0, 1e-9) << "the side the circle bends to";
    EXPECT_EQ(convex ? round.concave : round.convex, flat) << "flat on the other side";
    EXPECT_EQ(convex ? round.concave_parm : round.convex_parm, none);
    EXPECT_NE(convex ? round.convex_parm : round.concave_parm, none);
}

TEST_F(Evaluation, SweptSectionWithoutAMarcherFailsRatherThanLookingFlat)
{
    // No marcher walks a parabola: the march yields no sample at all, which
    // must not pass for a straight section.
    node* parabola = as_node(GDS_create_parabola(O, Z, X, 0.5, DS_temporary));
    node* swept = as_node(GDS_create_swept_surf(parabola, Z, '+', DS_temporary));
    const radii r = swept_radii(swept, -1.0, 1.0);
    EXPECT_EQ(r.result, 2);
    double concave = 0, convex = 0;
    EXPECT_TRUE(QSU__swept_surf_min_radii(&concave, &convex, reinterpret_cast<SWEPT_SURF_s*>(swept)))
        << "the whole-surface wrapper reports the failure";
}

TEST_F(Evaluation, SpunLinesByHowTheyMeetTheAxis)
{
    const double flat = RES_ten_size();
    struct line_case {
        const char* name;
        vector root, direction;
        double start_param;  // set: the line starts on the axis there
        double low, high;
        double zero_parm;    // where a cone point is reported, or null
        double radius;       // the one finite radius, or flat
        double radius_parm;
    };
    const std::vector<line_case> cases = {
        {"meets the axis at 30 degrees: a cone point", O, {0.5, 0, std::sqrt(0.75)}, 0.0, 0.0, 2.0, 0.0, 0.0, none},
        {"perpendicular, ending on the axis: a plane", O, X, 0.0, 0.0, 2.0, none, flat, none},
        {"parallel at distance 3: a cylinder, at its root point", {3, 0, 0}, Z, none, -1.0, 1.0, none, 3.0, 0.0},
    };
    for (const line_case& c : cases) {
        node* line = as_node(GDS_create_line(c.root, c.direction, DS_temporary));
        node* spun = spun_of(line, c.start_param, none);
        ASSERT_NE(spun, nullptr) << c.name;
        const radii r = spun_radii(spun, c.low, c.high);
        ASSERT_EQ(r.result, 0) << c.name;
        const double smaller = std::min(r.concave, r.convex), larger = std::max(r.concave, r.convex);
        const double smaller_parm = r.concave < r.convex ? r.concave_parm : r.convex_parm;
        if (c.zero_parm != none) {
            EXPECT_EQ(smaller, 0.0) << c.name;
            EXPECT_EQ(smaller_parm, c.zero_parm) << c.name;
            EXPECT_EQ(larger, flat) << c.name;
            continue;
        }
        EXPECT_NEAR(smaller, c.radius, 1e-9) << c.name;
        EXPECT_EQ(larger, flat) << c.name;
        if (c.radius_parm != none) {
            EXPECT_NEAR(smaller_parm, c.radius_parm, 1e-9) << c.name;
        }
    }
}

TEST_F(Evaluation, SpunProfileCollapsedOrPinchedToOnePoint)
{
    // A circle of radius 1 in the xz-plane touching the axis at t = pi.
    node* touching = as_node(GDS_create_circle({1, 0, 0}, Y, 1.0, DS_temporary, X));
    node* pinched = spun_of(touching, pi, pi);
    ASSERT_NE(pinched, nullptr);
    const radii both_poles = spun_radii(pinched, pi, pi);
    EXPECT_EQ(both_poles.result, 0);
    EXPECT_EQ(both_poles.concave, 0.0);
    EXPECT_EQ(both_poles.convex, 0.0);
    EXPECT_EQ(both_poles.concave_parm, none);
    EXPECT_EQ(both_poles.convex_parm, none);

    // A circle of radius 1 whose centre is 5 from the axis (a ring torus):
    // an interval collapsed at the outer point gives that point's radii,
    // 1 along the profile and 6 round the axis, both on one side.
    node* ring = as_node(GDS_create_circle({5, 0, 0}, Y, 1.0, DS_temporary, X));
    node* torus = spun_of(ring, none, none);
    ASSERT_NE(torus, nullptr);
    const radii middle = spun_radii(torus, 0.0, 0.0);
    EXPECT_EQ(middle.result, 0);
    const double bent = std::min(middle.concave, middle.convex);
    EXPECT_NEAR(bent, 1.0, 1e-9);
    EXPECT_EQ(std::max(middle.concave, middle.convex), RES_ten_size());
    EXPECT_EQ(middle.concave < middle.convex ? middle.concave_parm : middle.convex_parm, 0.0);
}

TEST_F(Evaluation, SpunClosedProfileRefinesItsTightestBend)
{
    // An ellipse 2 by 1 whose major axis points away from the axis: its
    // tightest bend b^2/a = 0.5 lies at the ends of the major axis, one of
    // them at the seam t = 0; the inner end also bends that tightly along
    // the profile. Without an x axis the surface is marched.
    node* ellipse = as_node(GDS_create_ellipse({5, 0, 0}, -Y, 2.0, X, 1.0, DS_temporary));
    node* spun = as_node(GDS_create_spun_surf(ellipse, O, Z, none, none, null_vector, '+', DS_temporary));
    ASSERT_NE(spun, nullptr);
    const radii r = spun_radii(spun, 0.0, 2 * pi);
    ASSERT_EQ(r.result, 0);
    const bool convex = r.convex < r.concave;
    EXPECT_NEAR(convex ? r.convex : r.concave, 0.5, 1e-9);
    const double parm = convex ? r.convex_parm : r.concave_parm;
    EXPECT_GE(parm, -1e-9);
    EXPECT_LE(parm, 2 * pi + 1e-9) << "a parameter past the seam is brought back by one period";
    const radii quick = spun_radii(spun, 0.0, 2 * pi, true);
    EXPECT_EQ(quick.result, 0);
    EXPECT_GE(std::min(quick.convex, quick.concave), 0.5 - 1e-9) << "the quick scan never undercuts the bend";
}

// ---------------------------------------------------------------------------
// Radii over parameter boxes
// ---------------------------------------------------------------------------

TEST_F(Evaluation, RegionalRadiiInClosedForm)
{
    node* cylinder = as_node(GDS_create_cylinder(O, Z, 2.0, '+', DS_temporary, X));
    QSU_min_radii_t r{};
    ASSERT_EQ(QSU_reg_min_radii(&r, nullptr, cylinder, {6.5, 7.5}, {0, 1}, false), 0);
    EXPECT_EQ(r.convex_radius, 2.0);
    EXPECT_EQ(r.concave_radius, none);
    EXPECT_NEAR(r.convex_uv[0], 7.0 - 2 * pi, 1e-12) << "a middle past one turn comes back";
    EXPECT_NEAR(r.convex_uv[1], 0.5, 1e-12);
    EXPECT_NEAR(std::hypot(r.convex_pvec.x, r.convex_pvec.y), 2.0, 1e-12);
    ASSERT_EQ(QSU_reg_min_radii(&r, nullptr, cylinder, {0, 1}, {0, 1}, false), 0);
    EXPECT_NEAR(r.convex_uv[0], 0.5, 1e-12);

    // A reversed cone of radius 2 and half angle 45 degrees over v in [1, 3]:
    // its radius at the low v of the box, on the concave side.
    const double h = std::sqrt(0.5);
    node* cone = as_node(GDS_create_cone(O, Z, 2.0, h, h, '-', DS_temporary, X));
    ASSERT_EQ(QSU_reg_min_radii(&r, nullptr, cone, {0, 1}, {1, 3}, false), 0);
    EXPECT_NEAR(r.concave_radius, 3.0, 1e-12);
    EXPECT_EQ(r.convex_radius, none);
    EXPECT_EQ(r.concave_uv[1], 1.0);

    node* plane = as_node(GDS_create_plane(O, Z, DS_temporary, X));
    ASSERT_EQ(QSU_reg_min_radii(&r, nullptr, plane, {0, 1}, {0, 1}, false), 0);
    EXPECT_EQ(r.concave_radius, none);
    EXPECT_EQ(r.convex_radius, none);

    report_capture reports;
    node* line = as_node(GDS_create_line(O, X, DS_temporary));
    EXPECT_EQ(QSU_reg_min_radii(&r, nullptr, line, {0, 1}, {0, 1}, false), 2);
    EXPECT_EQ(r.concave_radius, 0.0);
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(reports.all()[0].format, "received unknown surface;- $node\n");
}

TEST_F(Evaluation, RegionalRadiiOfRingTori)
{
    struct torus_case {
        const char* name;
        char sense;
        interval v;
        double concave, convex;
        double concave_v, convex_v;
    };
    const torus_case cases[] = {
        {"'+' box reaching the inner equator", '+', {1.0, pi}, 4.0, 1.0, pi, 0.5 * (1.0 + pi)},
        {"'-' box reaching the inner equator", '-', {1.0, pi}, 1.0, 4.0, 0.5 * (1.0 + pi), pi},
        {"'+' box on the outer side: sampled at v = 0.5", '+', {0.1, 0.5}, none, 1.0, none, 0.5},
    };
    for (const torus_case& c : cases) {
        node* torus = as_node(GDS_create_torus(O, Z, 5.0, 1.0, c.sense, DS_temporary, X));
        QSU_min_radii_t r{};
        ASSERT_EQ(QSU_reg_min_radii(&r, nullptr, torus, {0, 1}, c.v, false), 0) << c.name;
        if (c.concave == none) {
            EXPECT_EQ(r.concave_radius, none) << c.name;
        } else {
            EXPECT_NEAR(r.concave_radius, c.concave, 1e-9) << c.name;
            EXPECT_NEAR(r.concave_uv[1], c.concave_v, 1e-12) << c.name;
        }
        EXPECT_NEAR(r.convex_radius, c.convex, 1e-9) << c.name;
        EXPECT_NEAR(r.convex_uv[1], c.convex_v, 1e-12) << c.name;
        EXPECT_FALSE(vector_is_null(r.convex_pvec)) << c.name;
    }
}

TEST_F(Evaluation, RegionalRadiiOfBSurfaceBoxesInsideAndBeyondTheirRange)
{
    B_SURFACE_s* sheet = surface_shapes::bicubic();  // u in [0, 3], v in [0, 1]
    QSU_min_radii_t inside{}, wide{};
    ASSERT_EQ(QSU_reg_min_radii(&inside, nullptr, as_node(sheet), {0.0, 3.0}, {0.1, 0.9}, false), 0);
    EXPECT_TRUE(inside.concave_radius != none || inside.convex_radius != none) << "the wavy sheet bends";
    for (const double* uv : {inside.concave_uv, inside.convex_uv})
        if (uv[0] != none) {
            EXPECT_GE(uv[0], 0.0);
            EXPECT_LE(uv[0], 3.0);
        }

    // Beyond both u ends: the same inner cells and two extension strips,
    // so the radii cannot be larger than over the inner part alone.
    ASSERT_EQ(QSU_reg_min_radii(&wide, nullptr, as_node(sheet), {-1.0, 4.0}, {0.1, 0.9}, false), 0);
    if (inside.convex_radius != none && wide.convex_radius != none) {
        EXPECT_LE(wide.convex_radius, inside.convex_radius + 1e-9);
    }
    if (inside.concave_radius != none && wide.concave_radius != none) {
        EXPECT_LE(wide.concave_radius, inside.concave_radius + 1e-9);
    }

    // Wholly beyond both ranges: only the corner nearest the natural range.
    QSU_min_radii_t corner{};
    const int status = QSU_reg_min_radii(&corner, nullptr, as_node(sheet), {4.0, 5.0}, {2.0, 3.0}, false);
    EXPECT_TRUE(status == 0 || status == 2);
    for (const double* uv : {corner.concave_uv, corner.convex_uv})
        if (uv[0] != none) {
            EXPECT_EQ(uv[0], 4.0);
            EXPECT_EQ(uv[1], 2.0);
        }
}

TEST_F(Evaluation, RegionalRadiiOfABSurfaceWithAKnotSpanShorterThanTheSampleInset)
{
    // Knots 1 and 1 + 5e-9 make a span shorter than the 10 RES_linear kept
    // off each knot: that cell is sampled once, at its low end.
    std::vector<double> vertices;
    for (int a = 0; a < 5; ++a)
        for (int b = 0; b < 3; ++b) vertices.insert(vertices.end(), {0.5 * a, 0.5 * b, 0.1 * a * a - 0.2 * b * b});
    const double uk[] = {0, 1, 1 + 5e-9, 2}, vk[] = {0, 1};
    const int um[] = {3, 1, 1, 3}, vm[] = {3, 3};
    B_SURFACE_s* b = GDS_create_b_surface_of_data(2, 2, 5, 3, vertices.data(), 4, 2, uk, vk, um, vm, false, false,
                                                  false, false, false, 3, '+', DS_temporary);
    ASSERT_NE(b, nullptr);
    QSU_min_radii_t r{};
    ASSERT_EQ(QSU_reg_min_radii(&r, nullptr, as_node(b), {0.5, 1.5}, {0, 1}, false), 0);
    for (const double radius : {r.concave_radius, r.convex_radius})
        if (radius != none) {
            EXPECT_TRUE(std::isfinite(radius));
        }
}
