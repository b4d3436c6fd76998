// Minimum radii of curvature of whole surfaces and curvature scales inside
// model boxes: the closed forms by kind and sense, offsets, the B-surface
// sampling and its sample list, the kinds without a closed form, and the
// bounds of cones, tori, offsets and spun surfaces near singular points.
#include "tests/kernel/geometry/surface_shape_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <set>
#include <string>
#include <vector>

namespace {

using surface_shapes::as_node;

const vector O{0, 0, 0}, X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};

constexpr double none = NULL_DOUBLE;

box around(vector c, double half)
{
    return {{c.x - half, c.x + half}, {c.y - half, c.y + half}, {c.z - half, c.z + half}};
}

// The half angle goes in as its sine and cosine, 0.5 and sqrt(0.75), which have to stay a matching
// pair. The box and point tests write the apex height -sqrt(3) out for themselves, so a new radius
// or angle here has to be carried over to them.
node* cone(char sense)
{
    // Half angle 30 degrees, radius 1 at the origin: apex at z = -sqrt(3).
    return as_node(GDS_create_cone(O, Z, 1.0, 0.5, std::sqrt(0.75), sense, DS_temporary, X));
}

node* torus(double R, double r, char sense = '+')
{
    return as_node(GDS_create_torus(O, Z, R, r, sense, DS_temporary, X));
}

// The support planes z = 0 and y = 0 cross in the x axis, which serves as the spine. The ranges
// are signed, and the tests expect their absolute values, so -3 counts as 3.
node* blend(double first, double second, char sense)
{
    node* p1 = as_node(GDS_create_plane(O, Z, DS_temporary, X));
    node* p2 = as_node(GDS_create_plane(O, Y, DS_temporary, X));
    node* spine = as_node(GDS_create_line(O, X, DS_temporary));
    return as_node(GDS_create_blended_edge({p1, first, NULL_DOUBLE, 'R'}, {p2, second, NULL_DOUBLE, 'R'}, spine, '_',
                                           nullptr, nullptr, sense, DS_temporary));
}

node* pipe()
{
    return as_node(GDS_create_pipe(as_node(GDS_create_line(O, X, DS_temporary)), 0.5, '+', DS_temporary));
}

struct radii_case {
    const char* name;
    node* surface;
    double concave;
    double convex;
};

void expect_radius(double got, double want, const char* side, const std::string& name)
{
    if (want == none) {
        EXPECT_EQ(got, none) << name << ": " << side << " radius should be null";
    } else {
        EXPECT_NEAR(got, want, 1e-12) << name << ": " << side << " radius";
    }
}

}  // namespace

// The expected pairs follow from the shapes. For the ring 5, 1 the tube gives r = 1 on the convex
// side and the inner equator R - r = 4 on the concave one. The apple meets the axis at its poles,
// where the radius falls to 0, and the lemon gives R + r = -0.6 + 1 = 0.4. Reversing the sense
// swaps the two columns, as the paired rows show.
TEST_F(Evaluation, MinRadiiInClosedFormBySense)
{
    const std::vector<radii_case> cases = {
        {"plane", as_node(GDS_create_plane(O, Z, DS_temporary, X)), none, none},
        {"cylinder '+' bends away from its normal", as_node(GDS_create_cylinder(O, Z, 2.0, '+', DS_temporary, X)),
         none, 2.0},
        {"cylinder '-'", as_node(GDS_create_cylinder(O, Z, 2.0, '-', DS_temporary, X)), 2.0, none},
        {"cone '+': the apex on the convex side", cone('+'), none, 0.0},
        {"cone '-': the apex on the concave side", cone('-'), 0.0, none},
        {"sphere '-'", as_node(GDS_create_sphere(O, 3.0, '-', DS_temporary, Z, X)), 3.0, none},
        {"ring torus 5, 1 '+'", torus(5, 1, '+'), 4.0, 1.0},
        {"ring torus 5, 1 '-'", torus(5, 1, '-'), 1.0, 4.0},
        {"apple torus 1, 2 '+'", torus(1, 2, '+'), 0.0, 2.0},
        {"apple torus 1, 2 '-'", torus(1, 2, '-'), 2.0, 0.0},
        {"lemon torus -0.6, 1 '+'", torus(-0.6, 1, '+'), none, 0.4},
        {"blended edge of ranges -3 and 2, '-'", blend(-3.0, 2.0, '-'), 2.0, none},
    };
    for (const radii_case& c : cases) {
        const QSU_min_radii_t r = QSU_min_radii(c.surface, 0, nullptr, 0);
        expect_radius(r.concave_radius, c.concave, "concave", c.name);
        expect_radius(r.convex_radius, c.convex, "convex", c.name);
    }
}

// An offset moves the surface along its normal. With '+' the cylinder's radius of 2 is on the
// convex side and grows to 2 + 0.5 = 2.5; with '-' it is on the concave side and shrinks to 2 -
// 0.5 = 1.5. A side without a radius has to stay exactly null, with no offset added.
TEST_F(Evaluation, MinRadiiOfOffsetsMoveTheUnderlyingRadii)
{
    node* cylinder = as_node(GDS_create_cylinder(O, Z, 2.0, '+', DS_temporary, X));
    const QSU_min_radii_t grown = QSU_min_radii(as_node(GDS_create_offset_surf(cylinder, 0.5, '+', DS_temporary)), 0,
                                                nullptr, 0);
    EXPECT_EQ(grown.concave_radius, none);
    EXPECT_DOUBLE_EQ(grown.convex_radius, 2.5);

    node* inside = as_node(GDS_create_cylinder(O, Z, 2.0, '-', DS_temporary, X));
    const QSU_min_radii_t shrunk = QSU_min_radii(as_node(GDS_create_offset_surf(inside, 0.5, '+', DS_temporary)), 0,
                                                 nullptr, 0);
    EXPECT_DOUBLE_EQ(shrunk.concave_radius, 1.5);
    EXPECT_EQ(shrunk.convex_radius, none);

    // A silhouette of a cone holds the apex within the size box: its scale,
    // and so both radii, are 0, and an offset keeps them so.
    node* silhouette = as_node(GDS_create_silh_surf(cone('+'), {true, Y}, '+', DS_temporary));
    const QSU_min_radii_t singular = QSU_min_radii(silhouette, 0, nullptr, 0);
    // Asserted and not just expected, because the offset check below says something only when the
    // surface under it starts from 0: the result must then stay 0 and not become 0.5 or -0.5.
    ASSERT_EQ(singular.concave_radius, 0.0);
    ASSERT_EQ(singular.convex_radius, 0.0);
    const QSU_min_radii_t kept = QSU_min_radii(as_node(GDS_create_offset_surf(silhouette, 0.5, '+', DS_temporary)), 0,
                                               nullptr, 0);
    EXPECT_EQ(kept.concave_radius, 0.0);
    EXPECT_EQ(kept.convex_radius, 0.0);
}

TEST_F(Evaluation, MinRadiiOfAKindWithoutClosedFormTakeItsScaleInTheSizeBox)
{
    report_capture reports;
    const QSU_min_radii_t r = QSU_min_radii(pipe(), 0, nullptr, 0);
    // One scale fills both sides, which is why a single report goes with two radii. The 1.0 is the
    // fallback named in the report and is unrelated to the 0.5 the pipe was made with.
    EXPECT_EQ(r.concave_radius, 1.0);
    EXPECT_EQ(r.convex_radius, 1.0);
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(reports.all()[0].format, "unimplemented for given surface; returning 1.0\n");
    EXPECT_EQ(reports.all()[0].file, "QSU_SCALE_IN_BOX");
    EXPECT_EQ(reports.all()[0].error_class, ERR_mild_internal);
}

TEST_F(Evaluation, MinRadiiOfAnEllipseSpunOverItsOuterHalf)
{
    // An ellipse 2 by 1 in the xz-plane, 5 from the z axis, spun about it
    // over its outer half: from its lowest point, where it runs at right
    // angles to the axis, round the outside to its highest. Its tightest
    // bend b^2/a is at the outer point; the ends give no radius.
    node* ellipse = as_node(GDS_create_ellipse({5, 0, 0}, -Y, 2.0, X, 1.0, DS_temporary));
    // The end angle is numerically below the start, so the range runs on through the period, from
    // 1.5 pi to 2.5 pi, and passes the outer point. Swapping the two angles would give the inner
    // half instead, with x between 3 and 5.
    node* spun = as_node(GDS_create_spun_surf(ellipse, O, Z, 1.5 * pi, 0.5 * pi, X, '+', DS_temporary));
    ASSERT_NE(spun, nullptr);
    QSU_min_radii_t r{};
    const std::string raised = raised_by([&] { r = QSU_min_radii(spun, 0, nullptr, 0); });
    ASSERT_FALSE(raised == "REL__parms_for_pvec_by_spun") << "the call failed in " << raised;
    ASSERT_EQ(raised, "");
    const bool convex_set = r.convex_radius != none;
    // The test leaves open which side the bend falls on and checks the one that is set. Comparing
    // the two flags for inequality fails when both sides have a radius and also when neither has.
    EXPECT_NE(convex_set, r.concave_radius != none) << "exactly one side has a radius";
    const double radius = convex_set ? r.convex_radius : r.concave_radius;
    EXPECT_NEAR(radius, 0.5, 1e-12);
    EXPECT_TRUE(std::isfinite(radius));
    // The first parameter is the ellipse angle. The answer has to be 0 and not 2 pi, although the
    // spun range crosses the period at this point.
    EXPECT_NEAR(convex_set ? r.convex_uv[0] : r.concave_uv[0], 0.0, 1e-12) << "at the end of the major axis";
}

TEST_F(Evaluation, MinRadiiOfRationalBSurfacesMatchTheirShapes)
{
    struct b_case {
        const char* name;
        B_SURFACE_s* surface;
        char sense;
        double radius;
    };
    const std::vector<b_case> cases = {
        {"cylinder of radius 2", surface_shapes::rational_cylinder(2.0), '+', 2.0},
        {"cylinder of radius 2 reversed", surface_shapes::rational_cylinder(2.0), '-', 2.0},
        {"sphere of radius 3", surface_shapes::rational_sphere(3.0), '+', 3.0},
    };
    for (const b_case& c : cases) {
        c.surface->sense = c.sense;
        // Which side the shape bends to, from its own curvature at a point.
        svec at{};
        ASSERT_EQ(QSU_svec_at_parms(&at, nullptr, 0, 0, 0.5, 0.5, as_node(c.surface), false, false), 0) << c.name;
        vector d1{}, d2{};
        double k1 = 0, k2 = 0;
        ASSERT_LE(QSU_curvatures(&d1, &d2, &k1, &k2, &at, true), 1) << c.name;
        // A positive sum means convex. The cylinder of radius 2 has curvatures of size 0.5 and 0,
        // the sphere of radius 3 has 1/3 twice, so the two terms cannot cancel and the sum keeps
        // the sign of the bend.
        const bool convex = k1 + k2 > 0.0;
        const QSU_min_radii_t r = QSU_min_radii(as_node(c.surface), 0, nullptr, 0);
        const double on_side = convex ? r.convex_radius : r.concave_radius;
        const double other = convex ? r.concave_radius : r.convex_radius;
        EXPECT_NEAR(on_side, c.radius, 1e-9) << c.name;
        EXPECT_EQ(other, none) << c.name << ": the surface does not bend the other way";
        const vector& p = convex ? r.convex_pvec : r.concave_pvec;
        ASSERT_FALSE(vector_is_null(p)) << c.name;
        // For the sphere the distance is taken from its centre. For the cylinders it is taken from
        // the z axis, because z is free there and the radius lies in x and y.
        const double from_axis = c.surface == cases[2].surface ? gap(p, O) : std::hypot(p.x, p.y);
        EXPECT_NEAR(from_axis, c.radius, 1e-9) << c.name << ": the point lies on the surface";
        EXPECT_NE((convex ? r.convex_uv : r.concave_uv)[0], none) << c.name << ": with its parameters";
    }
}

TEST_F(Evaluation, BSurfaceSampleListShowsWhereItSamples)
{
    // Bicubic: u knots 0, 1, 2.5, 3 (three spans, simple interior knots, so
    // order - 2 = 2 exceeds their multiplicity 1), v knots 0, 0.5, 1.
    B_SURFACE_s* sheet = surface_shapes::bicubic();
    // Runs one sampling pass and returns the distinct u values. Samples that share a u but differ
    // in v merge in the set, so sizes checked below count u positions, not samples.
    auto u_values = [&](int fine) {
        // The u of -99 lies far outside the knot range 0 to 3 and serves as a marker. If the call
        // kept the old head, or added its samples in front of it, the walk would reach this node
        // and the marker would turn up in the set.
        QSU_curvature_sample stale{-99.0, -99.0, 0.0, 0.0, nullptr};
        QSU_curvature_sample* list = &stale;  // cleared before sampling
        QSU_min_radii(as_node(sheet), fine, &list, 1);
        std::set<double> us;
        int count = 0;
        for (QSU_curvature_sample* s = list; s != nullptr; s = s->next, ++count) us.insert(s->u);
        EXPECT_GT(count, 0);
        EXPECT_EQ(us.count(-99.0), 0u) << "the list head was cleared first";
        return us;
    };
    const std::set<double> coarse = u_values(0);
    EXPECT_EQ(coarse.count(0.0), 1u) << "the first knot is sampled";
    for (const double knot : {1.0, 2.5, 3.0}) EXPECT_EQ(coarse.count(knot), 0u) << "coarse sampling skips knot " << knot;
    // Four interior samples per span in each of the three spans, plus the
    // first knot.
    EXPECT_EQ(coarse.size(), 13u);
    const std::set<double> fine = u_values(1);
    EXPECT_EQ(fine.count(1.0), 1u) << "fine sampling takes each span's start";
    EXPECT_EQ(fine.count(3.0), 1u) << "and the last knot";
    EXPECT_EQ(fine.count(1.0 - 2.0 * RES_linear()), 0u) << "a knot of multiplicity 1 < order - 2 has no inner sample";

    // A biquadratic with a double knot (multiplicity 2 >= order - 2 = 1):
    // fine sampling reaches just inside the span before it.
    B_SURFACE_s* fold = surface_shapes::folded(true);
    QSU_curvature_sample* list = nullptr;
    QSU_min_radii(as_node(fold), 1, &list, 1);
    bool before = false, at = false;
    for (QSU_curvature_sample* s = list; s != nullptr; s = s->next) {
        // The comparison is exact, so the sample must be the very double that the knot less 2 *
        // RES_linear() gives, not just a value close below the knot.
        before = before || s->u == 1.0 - 2.0 * RES_linear();
        at = at || s->u == 1.0;
    }
    EXPECT_TRUE(before) << "the sample just below the knot";
    EXPECT_TRUE(at) << "and the knot itself from above";
}

// ---------------------------------------------------------------------------
// Scales inside boxes
// ---------------------------------------------------------------------------

TEST_F(Evaluation, ScaleInBoxByKind)
{
    const double apex_z = -std::sqrt(3.0);  // of the cone of radius 1, half angle 30 degrees
    node* cylinder = as_node(GDS_create_cylinder(O, Z, 2.0, '+', DS_temporary, X));
    // Status 0 goes with a positive scale, status 1 with a scale of 0 where the box reaches a
    // singular point. A further status, 2, turns up for the refused patch indices below.
    struct scale_case {
        const char* name;
        node* surface;
        box region;
        double scale;
        int status;
    };
    // The cone's first box is centred 4 above the apex with half width 1, so its nearest face is 3
    // away. Offsets are subtracted: 2 - 0.5 = 1.5, though the radii test finds 2.5 for the same
    // shape, and 2 - 2.5 falls below zero and gives 0 with status 1. The blended edge takes the
    // smaller of |1| and |-3|, its boundary the larger.
    const std::vector<scale_case> cases = {
        {"plane: ten times the modelling size", as_node(GDS_create_plane(O, Z, DS_temporary, X)), around(O, 1),
         RES_ten_size(), 0},
        {"cylinder: its radius", cylinder, around(O, 1), 2.0, 0},
        {"sphere: its radius", as_node(GDS_create_sphere(O, 3.0, '+', DS_temporary, Z, X)), around(O, 1), 3.0, 0},
        {"cone 30 degrees, apex 3 from the box", cone('+'), around({0, 0, apex_z + 4.0}, 1), 1.0, 0},
        {"cone, box holding the apex", cone('+'), around({0, 0, apex_z}, 0.5), 0.0, 1},
        {"ring torus 10, 2 anywhere", torus(10, 2), around({10, 0, 0}, 3), 2.0, 0},
        {"ring torus 10, 2 round its centre", torus(10, 2), around(O, 1), 2.0, 0},
        {"offset 0.5 of a cylinder of radius 2",
         as_node(GDS_create_offset_surf(cylinder, 0.5, '+', DS_temporary)), around(O, 1), 1.5, 0},
        {"offset 2.5 of a cylinder of radius 2",
         as_node(GDS_create_offset_surf(cylinder, 2.5, '+', DS_temporary)), around(O, 1), 0.0, 1},
        {"blended edge: the smaller range", blend(1.0, -3.0, '+'), around(O, 1), 1.0, 0},
        {"blend boundary: the larger range of its blend",
         as_node(GDS_create_blend_bound(blend(1.0, -3.0, '+'), 0, '+', DS_temporary)), around(O, 1), 3.0, 0},
        {"silhouette: its surface's scale", as_node(GDS_create_silh_surf(cylinder, {true, X}, '+', DS_temporary)),
         around(O, 1), 2.0, 0},
    };
    for (const scale_case& c : cases) {
        double scale = -1.0;
        EXPECT_EQ(QSU_scale_in_box(&scale, c.surface, c.region), c.status) << c.name;
        EXPECT_NEAR(scale, c.scale, 1e-12) << c.name;
    }
}

TEST_F(Evaluation, ScaleInBoxOfTheFatTorusNearItsEquator)
{
    // R = 3, r = 2: a box meeting the equatorial plane gets at least R - r.
    node* fat = torus(3, 2);
    // Each of these boxes crosses z = 0; the third, for instance, spans z from -1.2 to 0.8. The
    // radius at the hole, R - r = 1, is below the tube radius r = 2, so the test accepts a bound
    // anywhere from 1 to 2.
    for (const vector centre : {vector{0, 0, 0}, vector{1.5, 0, 0.5}, vector{4.5, 1, -0.2}}) {
        double scale = -1.0;
        EXPECT_EQ(QSU_scale_in_box(&scale, fat, around(centre, 1.0)), 0);
        EXPECT_GE(scale, 1.0) << "box at " << centre.x << ", " << centre.y << ", " << centre.z;
        EXPECT_LE(scale, 2.0);
    }
}

TEST_F(Evaluation, ScaleInBoxIsZeroAtThePolesOfSpindleTori)
{
    // Apple R = 1, r = 2: poles at heights +-sqrt(3) on the axis.
    const double s = std::sqrt(3.0);
    struct pole_case {
        const char* name;
        node* surface;
        box region;
        double scale;
        int status;
    };
    // Pole heights are sqrt(r^2 - R^2), which is sqrt(4 - 1) for the apple and sqrt(1 - 0.36) =
    // 0.8 for the lemon. The box at (0.8, 0, s) comes no nearer to the axis than 0.8 - 0.5 = 0.3,
    // and that distance is its scale. Boxes clear of the poles get the tube radius: 2 for the
    // apple, and 1 for the lemon's far box, which starts at x = 2.5 while the surface reaches out
    // to 0.4.
    const std::vector<pole_case> cases = {
        {"apple, box at the upper pole", torus(1, 2), around({0, 0, s}, 0.1), 0.0, 1},
        {"apple, box between the poles' heights", torus(1, 2), around({2.5, 0, 0}, 0.2), 2.0, 0},
        {"apple, box reaching above the pole's height near the axis", torus(1, 2), around({0.8, 0, s}, 0.5), 0.3, 0},
        {"lemon -0.6, 1, box at a pole", torus(-0.6, 1), around({0, 0, 0.8}, 0.05), 0.0, 1},
        {"lemon, box beyond the reach of the surface", torus(-0.6, 1), around({3, 0, 0}, 0.5), 1.0, 0},
    };
    for (const pole_case& c : cases) {
        double scale = -1.0;
        EXPECT_EQ(QSU_scale_in_box(&scale, c.surface, c.region), c.status) << c.name;
        EXPECT_NEAR(scale, c.scale, 1e-12) << c.name;
    }
}

TEST_F(Evaluation, ScaleInBoxOfASpunLineMeetingTheAxis)
{
    // A line leaving the axis at 30 degrees from it: a cone point at the
    // origin, where the profile starts.
    node* line = as_node(GDS_create_line(O, {0.5, 0, std::sqrt(0.75)}, DS_temporary));
    // The profile starts at parameter 0, on the axis. The circle it sweeps out there has radius 0,
    // so a box holding the origin has scale 0 however small it is.
    node* spun = as_node(GDS_create_spun_surf(line, O, Z, 0.0, NULL_DOUBLE, X, '+', DS_temporary));
    ASSERT_NE(spun, nullptr);
    double scale = -1.0;
    EXPECT_EQ(QSU_scale_in_box(&scale, spun, around(O, 0.1)), 1);
    EXPECT_EQ(scale, 0.0);
}

TEST_F(Evaluation, ScaleInBoxOfBSurfacesIsTheirGlobalScale)
{
    B_SURFACE_s* cylinder = surface_shapes::rational_cylinder(2.0);
    double scale = -1.0;
    EXPECT_EQ(QSU_scale_in_box(&scale, as_node(cylinder), around({100, 0, 0}, 1)), 0) << "the box is not used";
    EXPECT_NEAR(scale, 2.0, 1e-9);
    if (cylinder->data == nullptr) return;
    EXPECT_EQ(cylinder->data->scale, scale) << "cached in the surface's data";

    // A B-surface whose global scale is cached as 0 reaches a singular point.
    cylinder->data->scale = 0.0;
    EXPECT_EQ(QSU_scale_in_box(&scale, as_node(cylinder), around(O, 1)), 1);
}

namespace {

// A one-patch CPS of orders 3 x 3 on the given nine points (u fastest).
CPS_s* one_patch(const std::vector<double>& control)
{
    // The points go in as a bare pointer without a length, so `control` must hold the full 27
    // doubles, nine points of three coordinates. With one patch in the composite, column 0 and row
    // 0 form its sole valid index pair.
    BASIC_PATCH_s* patch = GDS_create_basic_patch(3, 3, 3, control.data(), DS_temporary);
    node* roots[1] = {as_node(patch)};
    BEZIER_SURF_s* bezier = GDS_create_bezier_surf(3, 1, 1, 3, 3, roots, &patch, 'n', DS_temporary);
    return GDS_create_cps(bezier, nullptr, '+', DS_temporary);
}

}  // namespace

TEST_F(Evaluation, ScaleInBoxOfPatchesIsTheirShortestControlLeg)
{
    // A flat net with legs of 0.5 along u and 0.75 along v.
    std::vector<double> grid;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) grid.insert(grid.end(), {0.5 * i, 0.75 * j, 0.0});
    CPS_s* flat = one_patch(grid);
    node* patch = as_node(GDS_create_parasurf(flat, 0, 0, '+', DS_temporary));
    double scale = -1.0;
    EXPECT_EQ(QSU_scale_in_box(&scale, patch, around(O, 5)), 0);
    EXPECT_DOUBLE_EQ(scale, 0.5);
    EXPECT_EQ(QSU_scale_in_box(&scale, as_node(flat), around(O, 5)), 0);
    EXPECT_DOUBLE_EQ(scale, 0.5);

    // The v = 0 row collapsed to a pole at (0, 0, 1): a box holding it has
    // scale 0; a box far off is bounded by the legs.
    std::vector<double> pole;
    // For j = 0 the three points all become (0, 0, 1), so the legs of that row have length 0. The
    // shortest of the others is 1; the legs leaving the pole are longer, such as sqrt(2) from (0,
    // 0, 1) to (0, 1, 0).
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            pole.insert(pole.end(), {j == 0 ? 0.0 : double(i), double(j), j == 0 ? 1.0 : 0.0});
    node* pinched = as_node(GDS_create_parasurf(one_patch(pole), 0, 0, '+', DS_temporary));
    EXPECT_EQ(QSU_scale_in_box(&scale, pinched, around({0, 0, 1}, 0.1)), 1);
    EXPECT_EQ(scale, 0.0);
    EXPECT_EQ(QSU_scale_in_box(&scale, pinched, around({10, 10, 10}, 0.1)), 0);
    // The zero legs of the collapsed row must not drag the far box down to 0. The upper limit of 1
    // is the shortest leg that remains.
    EXPECT_GT(scale, 0.0);
    EXPECT_LE(scale, 1.0);
}

TEST_F(Evaluation, PatchIndicesOutsideTheirCompositeAreRefused)
{
    // A PARASURF whose column (read from a file) lies beyond its CPS must
    // not index past the patch array: scale 0 with status 2, radii 0.
    std::vector<double> grid;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) grid.insert(grid.end(), {0.5 * i, 0.75 * j, 0.0});
    CPS_s* cps = one_patch(grid);
    // The composite has one column and one row. The pairs try a column far past the end, a row
    // below zero, and row 1, which is the first index past the end.
    for (const auto& [col, row] : {std::pair<short, short>{5, 0}, {0, -1}, {0, 1}}) {
        node* stray = as_node(GDS_create_parasurf(cps, col, row, '+', DS_temporary));
        double scale = -1.0;
        EXPECT_EQ(QSU_scale_in_box(&scale, stray, around(O, 5)), 2) << col << ", " << row;
        EXPECT_EQ(scale, 0.0);
        const QSU_min_radii_t r = QSU_min_radii(stray, 0, nullptr, 0);
        EXPECT_EQ(r.concave_radius, 0.0);
        EXPECT_EQ(r.convex_radius, 0.0);
        EXPECT_TRUE(vector_is_null(r.concave_pvec));
    }
}

TEST_F(Evaluation, ScaleInRegionByKind)
{
    // Status has another meaning here than in the box tests: 0 says that the scale is exact for
    // the region, 1 that it is a bound from the model box, as for the torus with its positive
    // scale of 2.
    struct region_case {
        const char* name;
        node* surface;
        int status;
        double scale;
    };
    const std::vector<region_case> cases = {
        {"cylinder: exact for the region", as_node(GDS_create_cylinder(O, Z, 2.0, '+', DS_temporary, X)), 0, 2.0},
        {"torus: a bound from the model box only", torus(10, 2), 1, 2.0},
    };
    for (const region_case& c : cases) {
        double scale = -1.0;
        EXPECT_EQ(QSU_scale_in_region(&scale, nullptr, c.surface, {0.5, 1.0}, {0.5, 1.0}, around(O, 3), false),
                  c.status)
            << c.name;
        EXPECT_DOUBLE_EQ(scale, c.scale) << c.name;
    }
    // A B-surface is answered over its parameter box, not the model box.
    node* b = as_node(surface_shapes::bicubic());
    // The two outputs start from different values, so a pair of calls that both wrote nothing
    // could not pass the equality at the end.
    double by_region = -1.0, by_parameters = -2.0;
    const int status = QSU_scale_in_region(&by_region, nullptr, b, {0.5, 1.0}, {0.2, 0.4}, around(O, 3), false);
    EXPECT_EQ(status, QSU_reg_scale(&by_parameters, nullptr, b, 0.5, 1.0, 0.2, 0.4, false));
    EXPECT_EQ(by_region, by_parameters);
}

TEST_F(Evaluation, GeneralScaleAtAPointFromItsCurvature)
{
    struct point_case {
        const char* name;
        node* surface;
        vector point;
        double scale;
        int result;
    };
    const std::vector<point_case> cases = {
        {"cylinder of radius 2", as_node(GDS_create_cylinder(O, Z, 2.0, '+', DS_temporary, X)), {2, 0, 1}, 2.0, 0},
        {"plane: ten times the modelling size", as_node(GDS_create_plane(O, Z, DS_temporary, X)), {1, 1, 0},
         RES_ten_size(), 0},
        {"cone apex: singular", cone('+'), {0, 0, -std::sqrt(3.0)}, 0.0, 1},
    };
    for (const point_case& c : cases) {
        // The point is given by position with null parameters, so the scale has to be worked out
        // from the point itself. The cylinder's curvature of 0.5 gives 1 / 0.5 = 2, while the
        // plane's curvature of 0 has no reciprocal and gets the fixed flat scale.
        svec at{c.surface, c.point, NULL_DOUBLE, NULL_DOUBLE};
        double scale = -1.0;
        EXPECT_EQ(QSU__general_scale_at_svec(&scale, &at), c.result) << c.name;
        EXPECT_NEAR(scale, c.scale, 1e-9) << c.name;
    }
}

TEST_F(Evaluation, LocalScaleOfASweptSurfaceFollowsItsSectionNearThePoint)
{
    // A circle of radius 2 swept along its normal: the local scale is the
    // circle's radius; a straight section keeps the flat scale.
    node* circle = as_node(GDS_create_circle(O, Z, 2.0, DS_temporary, X));
    node* round = as_node(GDS_create_swept_surf(circle, Z, '+', DS_temporary));
    svec on_round{};
    ASSERT_EQ(QSU_svec_at_parms(&on_round, nullptr, 0, 0, 1.0, 0.5, round, false, false), 0);
    on_round.u = 1.0;
    on_round.v = 0.5;
    double scale = -1.0;
    int result = -1;
    const std::string raised = raised_by([&] { result = QSU__swept_surf_scale_at_svec(&scale, &on_round); });
    ASSERT_FALSE(!raised.empty() && raised.rfind("class ", 0) != 0) << "the call failed in " << raised;
    ASSERT_EQ(raised, "");
    EXPECT_EQ(result, 0);
    EXPECT_NEAR(scale, 2.0, 1e-6);

    node* line = as_node(GDS_create_line(O, X, DS_temporary));
    node* straight = as_node(GDS_create_swept_surf(line, Z, '+', DS_temporary));
    // Built by hand: at u = 1 the line has reached (1, 0, 0), and the sweep by v = 0.5 along Z
    // adds the height. `scale` still holds about 2 from the circle, so an output left unwritten
    // would not match the flat scale.
    svec on_straight{straight, {1, 0, 0.5}, 1.0, 0.5};
    const std::string straight_raised =
        raised_by([&] { result = QSU__swept_surf_scale_at_svec(&scale, &on_straight); });
    ASSERT_EQ(straight_raised, "");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(scale, RES_ten_size());
}
