// Coincidence of a whole curve with a surface through the table's case
// routines: the closed forms for cylinders, cones, spheres, tori and
// rolling-ball blends at and just beyond their tolerances, the general
// sampling test (where it samples, and that it never proves coincidence),
// B-curves against planes, lines along cone rulings, spun profiles and
// their rotated copies, intersection curves against their own surfaces,
// whether a surface may have tangent discontinuities, and damaged or
// hostile PE data and chains of definitions.
#include "kernel/construct/cns.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "tests/kernel/geometry/bounded_curve_samples.h"
#include "tests/kernel/geometry/eval_fixture.h"
#include "tests/kernel/geometry/intersection_fixture.h"
#include "tests/kernel/geometry/surface_shape_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr double t = RES_default_linear;

node* as_node(void* p) { return reinterpret_cast<node*>(p); }

class CurveSurfaceCases : public Evaluation {
protected:
    static node* line(vector root, vector direction)
    {
        return as_node(GDS_create_line(root, MAT_normalise(direction), DS_temporary));
    }
    static node* circle(vector centre, vector normal, double radius)
    {
        return as_node(GDS_create_circle(centre, MAT_normalise(normal), radius, DS_temporary, null_vector));
    }
    static node* ellipse(vector centre, vector normal, vector x_axis, double major, double minor)
    {
        return as_node(GDS_create_ellipse(centre, normal, major, x_axis, minor, DS_temporary));
    }
    static node* plane_through(vector a, vector b, vector c)
    {
        return as_node(GDS_create_plane(a, MAT_normalise(cross(b - a, c - a)), DS_temporary, null_vector));
    }
    static vector at(node* curve, double parameter)
    {
        cvec c{};
        EXPECT_EQ(QCU_cvec_at_parm(&c, nullptr, 0, parameter, curve), 0);
        return c.pvec;
    }

    // The answer of the table, with the partial flag it left.
    static int coincidence(node* curve, node* surface, bool quick, unsigned char* partial_out = nullptr)
    {
        unsigned char partial = 7;
        const int code = COI_curve_surface(&partial, curve, surface, quick);
        if (partial_out != nullptr) *partial_out = partial;
        return code;
    }

    // A PE curve of internal kind `kind` with the reals, internal geometry
    // (none when null) and segment tree (none when null).
    static node* pe_curve(int kind, const std::vector<double>& reals, node* inner, node* approx = nullptr)
    {
        auto* data = GDS_create_int_pe_data(kind, static_cast<int>(reals.size()), reals.data(), 0, nullptr,
                                            DS_temporary);
        node* geom[1] = {inner};
        return as_node(GDS_create_pe_curve(as_node(data), 'I', nullptr, approx, inner != nullptr ? 1 : 0, geom, '+',
                                           DS_temporary));
    }

    // A one-segment tree: the cubic with these four control points.
    static node* segment(std::vector<vector> points)
    {
        std::vector<double> v;
        for (const vector& p : points) v.insert(v.end(), {p.x, p.y, p.z});
        return as_node(GDS_create_basic_segment(3, 4, v.data(), DS_temporary));
    }
};

// The routine whose not-available failure `fn` reached, "" when it
// raised nothing, "class <n>" for another failure.
template <class Fn>
std::string raised_by(Fn&& fn)
{
    return ERR_protect(
        [&] {
            fn();
            return std::string();
        },
        [](const ERR_record& r) {
            if (r.code == ERR_code_not_available) return std::string(r.routine);
            return "class " + std::to_string(r.error_class);
        });
}

// Whether that routine was the companion surface/surface comparison, which
// lands separately.
bool waits_for_surface_pairs(const std::string& raised) { return raised == "COI_surface_surface"; }

}  // namespace

TEST_F(CurveSurfaceCases, ClosedFormsAtAndBeyondTheirTolerances)
{
    const double R = 1.5;
    node* cylinder = as_node(GDS_create_cylinder({0, 0, 0}, z_dir, R, '+', DS_temporary, null_vector));
    const double sn = 0.5, cs = std::sqrt(0.75);
    node* cone = as_node(GDS_create_cone({0, 0, 0}, z_dir, 1.0, sn, cs, '+', DS_temporary, null_vector));
    node* sphere = as_node(GDS_create_sphere({1, 2, 3}, 2.0, '+', DS_temporary, null_vector, null_vector));
    const double major = 3.0, minor = 1.0;
    node* torus = as_node(GDS_create_torus({0, 0, 0}, z_dir, major, minor, '+', DS_temporary, null_vector));
    node* spine = line({0, 0, 0}, x_dir);
    const GDS_blend_side side{nullptr, 0.5, NULL_DOUBLE, 'E'};
    node* blend = as_node(GDS_create_blended_edge(side, side, spine, '_', nullptr, nullptr, '+', DS_temporary));
    node* plane = as_node(GDS_create_plane({0, 0, 0}, z_dir, DS_temporary, null_vector));

    const double tilt = 1e-3;  // r (1 - cos tilt) = 7.5e-7, far beyond t
    const double theta = 0.6;  // the oblique section's plane against the axis
    const double h = std::sqrt(3.0);
    struct row {
        const char* name;
        node* curve;
        node* surface;
        int expected;
    };
    const std::vector<row> rows{
        {"line along the cylinder", line({R, 0, 0}, z_dir), cylinder, 0},
        {"line 2e-8 outside the cylinder", line({R + 2e-8, 0, 0}, z_dir), cylinder, 3},
        {"coaxial circle of the cylinder", circle({0, 0, 4}, z_dir, R), cylinder, 0},
        {"tilted circle of the cylinder", circle({0, 0, 4}, {0, std::sin(tilt), std::cos(tilt)}, R), cylinder, 3},
        {"oblique section of the cylinder",
         ellipse({0, 0, 1}, {std::sin(theta), 0, std::cos(theta)}, {std::cos(theta), 0, -std::sin(theta)},
                 R / std::cos(theta), R),
         cylinder, 0},
        {"circle of the cone at its height", circle({0, 0, 2}, z_dir, 1.0 + 2.0 * sn / cs), cone, 0},
        {"circle of latitude of the sphere", circle({1, 2, 4}, z_dir, h), sphere, 0},
        {"latitude radius 1e-6 larger", circle({1, 2, 4}, z_dir, h + 1e-6), sphere, 3},
        {"tube circle of the torus", circle({0, major, 0}, x_dir, minor), torus, 0},
        {"top parallel of the torus", circle({0, 0, minor}, z_dir, major), torus, 0},
        {"outer equator of the torus", circle({0, 0, 0}, z_dir, major + minor), torus, 0},
        {"small circle inside the tube", circle({major + 0.1, 0, 0}, z_dir, 0.05), torus, 3},
        {"circle inside the tube about the axis", circle({0, 0, 0}, z_dir, major), torus, 3},
        // The outer equator's radius raised above the mid-plane: its points
        // lie a minor radius from the axis of the tube's plane, not from
        // the core circle.
        {"outer equator's radius raised by half the minor radius", circle({0, 0, 0.5 * minor}, z_dir, major + minor),
         torus, 3},
        // Tipped by 1e-9: its steepest points rise and fall by 3e-9, within t.
        {"top parallel tipped within the tolerance", circle({0, 0, minor}, {0, 1e-9, 1}, major), torus, 0},
        // Radius 2.5 about the centre, tipped so that its steepest points lie
        // on the tube (cos tilt = (2.5^2 + 8) / (6 x 2.5)), at heights +-0.78.
        {"tipped circle about the centre through two tube points",
         circle({0, 0, 0}, {0, -std::sqrt(1 - 0.95 * 0.95), 0.95}, 2.5), torus, 3},
        {"cross-section of the rolling-ball blend", circle({3, 0, 0}, x_dir, 0.5), blend, 0},
        {"blend cross-section off the spine", circle({3, 1e-6, 0}, x_dir, 0.5), blend, 3},
        {"circle tilted in the plane", circle({0, 0, 0}, {0, 1e-6, 1}, 1.0), plane, 3},
    };
    for (const row& r : rows) {
        unsigned char partial = 7;
        EXPECT_EQ(coincidence(r.curve, r.surface, true, &partial), r.expected) << r.name;
        EXPECT_EQ(partial, 0) << r.name;
    }
}

TEST_F(CurveSurfaceCases, GeneralTestSamplesThirdsOfAPeriodAndNeverProvesCoincidence)
{
    node* periodic = as_node(pieces::periodic_cubic());  // period [3, 9]
    node* through_samples = plane_through(at(periodic, 5), at(periodic, 7), at(periodic, 9));
    EXPECT_EQ(COI__gen_curve_surface(periodic, through_samples), 2);
    node* through_quarters = plane_through(at(periodic, 4.5), at(periodic, 6), at(periodic, 7.5));
    EXPECT_EQ(COI__gen_curve_surface(periodic, through_quarters), 3);

    // The torus meets its mid-plane's diameter at +-(R - r) and +-(R + r):
    // exactly the line's samples at -S/30, +S/30 and S/10 about its root.
    const double S = RES_size();
    const double inner = S / 30, outer = S / 10;
    node* torus = as_node(GDS_create_torus({0, 0, 0}, z_dir, 0.5 * (inner + outer), 0.5 * (outer - inner), '+',
                                           DS_temporary, null_vector));
    EXPECT_EQ(COI__gen_curve_surface(line({0, 0, 0}, x_dir), torus), 2);
    EXPECT_EQ(COI__gen_curve_surface(line({1, 0, 0}, x_dir), torus), 3);

    // A line in a plane is never proved to lie in it by sampling.
    node* plane = as_node(GDS_create_plane({0, 0, 0}, z_dir, DS_temporary, null_vector));
    EXPECT_EQ(COI__gen_curve_surface(line({1, 2, 0}, {1, 1, 0}), plane), 2);

    // A B-curve against a cylinder goes to the general test: 2 with every
    // sample on it, 3 when one is off, 2 at once when quick.
    node* cylinder = as_node(GDS_create_cylinder({0, 0, 0}, z_dir, 1.0, '+', DS_temporary, null_vector));
    node* quarter = as_node(pieces::rational_quarter_circle());
    EXPECT_EQ(coincidence(quarter, cylinder, false), 2);
    EXPECT_EQ(coincidence(as_node(pieces::open_cubic()), cylinder, false), 3);
    EXPECT_EQ(coincidence(as_node(pieces::open_cubic()), cylinder, true), 2);
}

TEST_F(CurveSurfaceCases, BCurveWithItsNetInAPlaneLiesInIt)
{
    node* plane = as_node(GDS_create_plane({0, 0, 2}, z_dir, DS_temporary, null_vector));
    auto b_curve = [](double lift) {
        std::vector<double> net;
        for (int i = 0; i < 6; ++i) net.insert(net.end(), {100.0 * i, 40.0 * std::sin(i), 2.0});
        net[3 * 3 + 2] += lift;
        const double knots[] = {0, 1, 2, 3};
        const int mults[] = {4, 1, 1, 4};
        return as_node(GDS_create_b_curve(3, 3, 6, net.data(), 4, knots, mults, false, false, false, DS_temporary));
    };
    EXPECT_EQ(coincidence(b_curve(0), plane, true), 0);
    EXPECT_EQ(coincidence(b_curve(2e-8), plane, true), 3);
}

TEST_F(CurveSurfaceCases, BCurveAlongABoundaryOfABSurface)
{
    node* sheet = as_node(surface_shapes::bicubic());
    node* edge = CNS_extracted_curve(sheet, 0, 0.0, false, false, DS_temporary);
    ASSERT_NE(edge, nullptr);
    ASSERT_EQ(DS_node_type(edge), B_CURVE_nt);
    EXPECT_EQ(coincidence(edge, sheet, true), 0);
    // The same edge lifted off the sheet: its points are off the surface.
    const NURBS_CURVE_s* data = reinterpret_cast<B_CURVE_s*>(edge)->nurbs;
    std::vector<double> lifted(data->bspline_vertices->vertices,
                               data->bspline_vertices->vertices + data->n_vertices * data->vertex_dim);
    for (int i = 0; i < data->n_vertices; ++i) lifted[i * data->vertex_dim + 2] += 0.01;
    std::vector<double> knots(data->knots->knots, data->knots->knots + data->n_knots);
    std::vector<int> mults(data->knot_mult->mult, data->knot_mult->mult + data->n_knots);
    node* off = as_node(GDS_create_b_curve(data->vertex_dim, data->degree, data->n_vertices, lifted.data(),
                                           data->n_knots, knots.data(), mults.data(), false, false, data->rational,
                                           DS_temporary));
    EXPECT_EQ(coincidence(off, sheet, true), 3);
}

TEST_F(CurveSurfaceCases, LineAlongAConeRulingHoldsOnOneSideOfTheApex)
{
    const double sn = 0.6, cs = 0.8;
    // Radius 3 at the pvec: the apex lies 4 below it.
    node* cone = as_node(GDS_create_cone({0, 0, 4}, z_dir, 3.0, sn, cs, '+', DS_temporary, null_vector));
    const vector ruling{sn, 0, cs};
    unsigned char partial = 0;
    EXPECT_EQ(coincidence(line({0, 0, 0}, ruling), cone, true, &partial), 0);
    EXPECT_EQ(partial, 1);
    EXPECT_EQ(coincidence(line({0.5, 0, 0}, ruling), cone, true, &partial), 3);
    EXPECT_EQ(partial, 0);
    // The same line against a cylinder it lies in leaves the flag clear.
    node* cylinder = as_node(GDS_create_cylinder({0, 0, 0}, z_dir, 3.0, '+', DS_temporary, null_vector));
    EXPECT_EQ(coincidence(line({3, 0, 0}, z_dir), cylinder, true, &partial), 0);
    EXPECT_EQ(partial, 0);
}

TEST_F(CurveSurfaceCases, SpunProfileAndItsRotatedCopy)
{
    node* profile = circle({3, 0, 0}, y_dir, 1.0);
    node* spun = as_node(GDS_create_spun_surf(profile, {0, 0, 0}, z_dir, NULL_DOUBLE, NULL_DOUBLE, x_dir, '+',
                                              DS_temporary));
    ASSERT_NE(spun, nullptr);
    EXPECT_EQ(coincidence(profile, spun, true), 0);
    const double a = 1.0;
    node* turned = circle({3 * std::cos(a), 3 * std::sin(a), 0}, {-std::sin(a), std::cos(a), 0}, 1.0);
    EXPECT_EQ(coincidence(turned, spun, true), 0);
    // Turned and moved off the surface: refuted by its point test.
    node* off = circle({3.5 * std::cos(a), 3.5 * std::sin(a), 0}, {-std::sin(a), std::cos(a), 0}, 1.0);
    EXPECT_EQ(coincidence(off, spun, true), 3);
    // A parallel of the spun surface: its top circle.
    EXPECT_EQ(coincidence(circle({0, 0, 1}, z_dir, 3.0), spun, true), 0);
}

TEST_F(CurveSurfaceCases, SpunEllipticProfileAndItsTurnedCopies)
{
    // An ellipse in the plane of the axis and the x axis, spun about z: an
    // ellipse in a plane through the axis lies in the surface when it is
    // the meridian there, the profile turned to that plane.
    node* profile = ellipse({3, 0, 0}, y_dir, x_dir, 1.0, 0.5);
    node* spun = as_node(GDS_create_spun_surf(profile, {0, 0, 0}, z_dir, NULL_DOUBLE, NULL_DOUBLE, x_dir, '+',
                                              DS_temporary));
    ASSERT_NE(spun, nullptr);
    const auto turned = [](double a, double centre, double major) {
        return ellipse({centre * std::cos(a), centre * std::sin(a), 0}, {-std::sin(a), std::cos(a), 0},
                       {std::cos(a), std::sin(a), 0}, major, 0.5);
    };
    struct ellipse_case {
        const char* name;
        node* curve;
        int answer;
    };
    const ellipse_case cases[] = {
        {"the profile itself", profile, 0},
        {"the profile turned by one radian", turned(1.0, 3.0, 1.0), 0},
        {"the profile turned by 200 degrees", turned(200.0 * std::numbers::pi / 180.0, 3.0, 1.0), 0},
        {"a turned copy moved off the axis by a half", turned(1.0, 3.5, 1.0), 3},
        {"a turned copy with a longer major axis", turned(1.0, 3.0, 1.2), 3},
    };
    for (const ellipse_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(coincidence(c.curve, spun, false), c.answer);
        EXPECT_EQ(coincidence(c.curve, spun, true), c.answer);
    }
}

TEST_F(CurveSurfaceCases, CurvesOfASweptCircle)
{
    node* profile = circle({0, 0, 0}, z_dir, 2.0);
    node* swept = as_node(GDS_create_swept_surf(profile, {0, 0, 3}, '+', DS_temporary));
    struct {
        const char* name;
        node* curve;
        int expected;
    } rows[] = {
        {"the profile moved along the sweep", circle({0, 0, 5}, z_dir, 2.0), 0},
        {"the same circle reversed", circle({0, 0, 5}, -1.0 * z_dir, 2.0), 0},
        {"a wider circle", circle({0, 0, 5}, z_dir, 2.1), 3},
        {"a line along the sweep", line({0, 2, 7}, z_dir), 0},
        {"a line along the sweep off the surface", line({0, 2.5, 7}, z_dir), 3},
        {"a line across the sweep", line({2, 0, 0}, y_dir), 3},
    };
    for (const auto& r : rows) EXPECT_EQ(coincidence(r.curve, swept, true), r.expected) << r.name;
}

TEST_F(CurveSurfaceCases, MayBeDiscontinuousByKindAndProfile)
{
    node* parasurf = DS_alloc_node(PARASURF_nt, 0, DS_temporary, nullptr);
    EXPECT_TRUE(ISS_may_be_discontinuous(parasurf));
    node* open_profile = as_node(pieces::open_cubic());
    EXPECT_TRUE(ISS_may_be_discontinuous(as_node(GDS_create_swept_surf(open_profile, {0, 0, 1}, '+', DS_temporary))));
    EXPECT_FALSE(ISS_may_be_discontinuous(
        as_node(GDS_create_swept_surf(as_node(pieces::periodic_cubic()), {0, 0, 1}, '+', DS_temporary))));
    EXPECT_FALSE(ISS_may_be_discontinuous(as_node(surface_shapes::bicubic())));
    node* limited = as_node(GDS_create_spun_surf(open_profile, {0, 0, 0}, {0, 1, 0}, 1.0, 4.0, x_dir, '+',
                                                 DS_temporary));
    ASSERT_NE(limited, nullptr);
    EXPECT_FALSE(ISS_may_be_discontinuous(limited));
    node* unlimited = as_node(GDS_create_spun_surf(open_profile, {0, 0, 0}, {0, 1, 0}, NULL_DOUBLE, NULL_DOUBLE,
                                                   x_dir, '+', DS_temporary));
    EXPECT_TRUE(ISS_may_be_discontinuous(unlimited));
    // An offset answers for its base.
    EXPECT_TRUE(ISS_may_be_discontinuous(as_node(GDS_create_offset_surf(parasurf, 1.0, '+', DS_temporary))));

    // The general test does not sample a surface that may have kinks.
    node* swept = as_node(GDS_create_swept_surf(open_profile, {0, 0, 1}, '+', DS_temporary));
    EXPECT_EQ(COI__gen_curve_surface(line({100, 100, 100}, x_dir), swept), 2);
}

TEST_F(CurveSurfaceCases, PeSegmentBoxesRefuteOnlyWhenApart)
{
    node* plane = as_node(GDS_create_plane({0, 0, 0}, z_dir, DS_temporary, null_vector));
    node* above = pe_curve(1, {}, nullptr, segment({{0, 0, 1}, {1, 0, 2}, {2, 0, 2}, {3, 0, 1}}));
    EXPECT_EQ(coincidence(above, plane, true), 3);
    node* across = pe_curve(1, {}, nullptr, segment({{0, 0, -1}, {1, 0, 2}, {2, 0, 2}, {3, 0, 1}}));
    EXPECT_EQ(coincidence(across, plane, true), 2);
}

TEST_F(CurveSurfaceCases, DamagedOrHostilePeDataAndChains)
{
    node* plane = as_node(GDS_create_plane({0, 0, 0}, z_dir, DS_temporary, null_vector));
    node* base = as_node(GDS_create_swept_surf(line({0, 0, 0}, x_dir), {0, 0, 1}, '+', DS_temporary));
    node* offset = as_node(GDS_create_offset_surf(base, 0.5, '+', DS_temporary));
    // A parameter line of the offset swept surface: with its real it is
    // decided; without it (or without its surface) the record is too short.
    EXPECT_EQ(coincidence(pe_curve(4, {0.0}, offset), plane, true), 0);
    EXPECT_EQ(coincidence(pe_curve(4, {1.0}, offset), plane, true), 3);
    EXPECT_EQ(coincidence(pe_curve(4, {}, offset), plane, true), 2);
    EXPECT_EQ(coincidence(pe_curve(4, {0.0}, nullptr), plane, true), 2);

    // An unrecognised internal kind against a PE surface is reported.
    node* pe_surface = as_node(GDS_create_pe_surf(
        as_node(GDS_create_int_pe_data(1, 0, nullptr, 0, nullptr, DS_temporary)), 'I', nullptr, nullptr, 0, nullptr,
        '+', DS_temporary));
    {
        report_capture reports;
        EXPECT_EQ(coincidence(pe_curve(9, {}, nullptr), pe_surface, false), 4);
        ASSERT_EQ(reports.all().size(), 1u);
        EXPECT_EQ(reports.all()[0].error_class, ERR_mild_internal);
        EXPECT_EQ(reports.all()[0].format, "Unrecognised internal PE curve type: $node\n");
    }

    // A PE surface whose patch tree is nested deeper than a walk follows:
    // the hull test cannot show a segment apart from patches it never
    // reached.
    {
        const auto flat = [](double lift) {
            std::vector<double> v;
            for (int l = 0; l < 4; ++l)
                for (int k = 0; k < 4; ++k) v.insert(v.end(), {k / 3.0, l / 3.0, lift});
            return as_node(GDS_create_basic_patch(3, 4, 4, v.data(), DS_temporary));
        };
        const auto patched = [](node* tree) {
            return as_node(GDS_create_pe_surf(
                as_node(GDS_create_int_pe_data(1, 0, nullptr, 0, nullptr, DS_temporary)), 'I', nullptr, tree, 0,
                nullptr, '+', DS_temporary));
        };
        node* deep = flat(10);
        for (int i = 0; i <= QSU_patch_tree_depth_limit + 1; ++i)
            deep = as_node(GDS_create_super_patch(deep, flat(10), 0.5, 'U', DS_temporary));
        node* low_curve = pe_curve(2, {}, nullptr, segment({{0, 0, 0}, {0.3, 0.2, 0}, {0.6, 0.2, 0}, {1, 0, 0}}));
        report_capture reports;
        EXPECT_EQ(coincidence(low_curve, patched(flat(10)), false), 3) << "every patch reached and apart";
        EXPECT_EQ(coincidence(low_curve, patched(deep), false), 2) << "a tree too deep to walk";
    }

    // A PE curve defined through a chain of copies longer than the depth
    // limit, and a surface at the end of too long a chain of offsets.
    node* chain = pe_curve(1, {}, plane);
    for (int i = 0; i < 2 * QSU_geometry_depth_limit; ++i) chain = pe_curve(3, {}, chain);
    EXPECT_EQ(coincidence(chain, pe_surface, false), 4);
    node* deep = plane;
    for (int i = 0; i < 2 * QSU_geometry_depth_limit; ++i)
        deep = as_node(GDS_create_offset_surf(deep, 0.0, '+', DS_temporary));
    EXPECT_EQ(coincidence(as_node(pieces::open_cubic()), deep, false), 4);
}

namespace {

class IntersectionCurveCases : public IntersectionCurves {};

}  // namespace

TEST_F(IntersectionCurveCases, LiesInItsOwnDefiningSurfaces)
{
    INTERSECTION_s* c = curve(even_angles(6, 0.3));
    unsigned char partial = 7;
    EXPECT_EQ(COI_curve_surface(&partial, reinterpret_cast<node*>(c), plane, false), 0);
    EXPECT_EQ(partial, 0);
    EXPECT_EQ(COI_curve_surface(&partial, reinterpret_cast<node*>(c), cylinder, true), 0);

    // Another plane: compared with the defining surfaces first, which
    // needs the surface/surface comparison.
    node* lifted = reinterpret_cast<node*>(GDS_create_plane({0, 0, 1}, {0, 0, 1}, DS_temporary, null_vector));
    int code = -1;
    const std::string raised =
        raised_by([&] { code = COI_curve_surface(&partial, reinterpret_cast<node*>(c), lifted, false); });
    ASSERT_FALSE(waits_for_surface_pairs(raised)) << "the surface/surface comparison failed";
    EXPECT_EQ(raised, "");
    EXPECT_EQ(code, 3);
}
