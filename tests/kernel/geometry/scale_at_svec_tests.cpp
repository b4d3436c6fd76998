// The local scale of a surface at a point: the closed forms by kind, the
// apex and axis points that answer 0 with result 1, offsets from their
// underlying surface or their own curvature, the PE patch cache that is
// only ever lowered, unknown kinds, and the matrix combination the scales
// share.
#include "tests/kernel/geometry/eval_fixture.h"
#include "tests/kernel/geometry/pe_surface_fixture.h"
#include "tests/kernel/geometry/surface_shape_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include "kernel/maths/gds.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using surface_shapes::as_node;

// The svec of the surface at (u, v), evaluated.
svec at_parms(node* surface, double u, double v)
{
    svec s{};
    EXPECT_EQ(QSU_svec_at_parms(&s, nullptr, 0, 0, u, v, surface, false, false), 0);
    return s;
}

// A point without parameters.
svec at_point(node* surface, vector p) { return {surface, p, NULL_DOUBLE, NULL_DOUBLE}; }

struct scale_case {
    const char* name;
    std::function<svec()> point;
    int result;
    double scale;
};

}  // namespace

TEST_F(Evaluation, ScaleAtSvecByKind)
{
    const double alpha = pi / 6.0;
    node* cone = as_node(GDS_create_cone(origin, z_dir, 1.0, std::sin(alpha), std::cos(alpha), '+', DS_temporary,
                                         null_vector));
    const double h = 2.0, radius_at_h = 1.0 + h * std::tan(alpha);
    node* cylinder = as_node(GDS_create_cylinder(origin, z_dir, 2.0, '+', DS_temporary, null_vector));
    node* plane = as_node(GDS_create_plane(origin, z_dir, DS_temporary, null_vector));
    node* spine = as_node(GDS_create_line({1, 0, 1}, {0, 1, 0}, DS_temporary));
    node* blend = as_node(GDS_create_blended_edge({plane, -0.75, 1.0, 'R'}, {plane, 0.5, 1.0, 'R'}, spine, '_',
                                                  nullptr, nullptr, '+', DS_temporary));
    // A line through the origin at 45 degrees spun about the z axis.
    const double s2 = std::sqrt(0.5);
    node* profile = as_node(GDS_create_line(origin, {s2, 0, s2}, DS_temporary));
    node* spun = as_node(GDS_create_spun_surf(profile, origin, z_dir, NULL_DOUBLE, NULL_DOUBLE, {1, 0, 0}, '+',
                                              DS_temporary));
    const std::vector<scale_case> cases = {
        {"a plane anywhere", [=] { return at_point(plane, {3, -4, 0}); }, 0, 1e4},
        {"a cylinder its radius", [=] { return at_parms(cylinder, 0.3, 1.0); }, 0, 2.0},
        {"a sphere its radius",
         [] {
             return at_point(as_node(GDS_create_sphere(origin, 1.5, '+', DS_temporary, null_vector, null_vector)),
                             {1.5, 0, 0});
         },
         0, 1.5},
        {"a cone at its apex", [=] { return at_point(cone, {0, 0, -1.0 / std::tan(alpha)}); }, 1, 0.0},
        {"a cone at height h", [=] { return at_point(cone, {radius_at_h, 0, h}); }, 0,
         radius_at_h / (1.0 + std::sin(alpha))},
        {"a thin torus its minor radius",
         [] {
             return at_parms(as_node(GDS_create_torus(origin, z_dir, 5.0, 1.0, '+', DS_temporary, null_vector)), 1.0,
                             2.0);
         },
         0, 1.0},
        {"a fat torus on its inner equator",
         [] {
             return at_parms(as_node(GDS_create_torus(origin, z_dir, 3.0, 2.0, '+', DS_temporary, null_vector)), 0.0,
                             pi);
         },
         0, 1.0},
        {"a blended edge its smaller range", [=] { return at_point(blend, {1, 0, 1.5}); }, 0, 0.5},
        {"an offset well inside its underlying scale",
         [=] { return at_parms(as_node(GDS_create_offset_surf(cylinder, 0.25, '+', DS_temporary)), 0.3, 1.0); }, 0,
         1.75},
        {"an offset close to its underlying scale, from its own curvature",
         [=] { return at_parms(as_node(GDS_create_offset_surf(cylinder, 0.9, '+', DS_temporary)), 0.3, 1.0); }, 0,
         2.9},
        {"a silhouette surface as its underlying surface",
         [=] { return at_point(as_node(GDS_create_silh_surf(plane, {true, z_dir}, '+', DS_temporary)), {1, 1, 0}); },
         0, 1e4},
        {"a spun surface on its axis", [=] { return at_point(spun, origin); }, 1, 0.0},
    };
    for (const scale_case& c : cases) {
        svec s = c.point();
        double scale = -1.0;
        int result = -1;
        const std::string stopped = raised_by([&] { result = QSU_scale_at_svec(&scale, &s); });
        ASSERT_EQ(stopped, "") << c.name;
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_NEAR(scale, c.scale, 1e-9 * std::max(1.0, c.scale)) << c.name;
    }
}

TEST_F(Evaluation, ScaleAtSvecFailsWhereTheSurfaceCannotAnswer)
{
    // Surfaces a damaged file can hold, and a point no parameters belong
    // to: each answers the failure, scale 0, and never a scale of some
    // other point or a read past its own node.
    node* plane = as_node(GDS_create_plane(origin, z_dir, DS_temporary, null_vector));
    // An apple torus (major radius below the minor): (-1, 0, 0) lies on its
    // excluded inner sheet, where the parameters found, (pi, 0), are those
    // of the point (-3, 0, 0).
    node* apple = as_node(GDS_create_torus(origin, z_dir, 1.0, 2.0, '+', DS_temporary, null_vector));
    // A silhouette surface and an offset of themselves: chains without end.
    SILH_SURF_s* looped = GDS_create_silh_surf(plane, {true, z_dir}, '+', DS_temporary);
    looped->surface = as_node(looped);
    OFFSET_SURF_s* self_offset = GDS_create_offset_surf(plane, 0.5, '+', DS_temporary);
    self_offset->surface = as_node(self_offset);
    const std::vector<scale_case> cases = {
        {"an apple torus on its excluded sheet", [=] { return at_point(apple, {-1, 0, 0}); }, 2, 0.0},
        {"a blend boundary of a plane, not of a blended edge",
         [=] { return at_point(as_node(GDS_create_blend_bound(plane, 0, '+', DS_temporary)), {1, 1, 0}); }, 2, 0.0},
        {"a silhouette surface of itself", [=] { return at_point(as_node(looped), {1, 1, 0}); }, 2, 0.0},
        {"an offset of itself", [=] { return at_point(as_node(self_offset), {1, 1, 0.5}); }, 2, 0.0},
    };
    for (const scale_case& c : cases) {
        svec s = c.point();
        double scale = -1.0;
        int result = -1;
        const std::string stopped = raised_by([&] { result = QSU_scale_at_svec(&scale, &s); });
        ASSERT_EQ(stopped, "") << c.name;
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(scale, c.scale) << c.name;
    }
}

TEST_F(Evaluation, ScaleAtSvecOfCurvedSplineSurfaces)
{
    // Off the axis a spun surface and a B-surface refine their curvature
    // over a parameter rectangle: a positive scale no larger than the flat
    // one.
    const double s2 = std::sqrt(0.5);
    node* profile = as_node(GDS_create_line(origin, {s2, 0, s2}, DS_temporary));
    node* spun = as_node(GDS_create_spun_surf(profile, origin, z_dir, NULL_DOUBLE, NULL_DOUBLE, {1, 0, 0}, '+',
                                              DS_temporary));
    node* sheet = as_node(surface_shapes::bicubic());
    for (svec s : {at_parms(spun, 2.0, 1.0), at_parms(sheet, 1.5, 0.5)}) {
        double scale = -1.0;
        int result = -1;
        const std::string stopped = raised_by([&] { result = QSU_scale_at_svec(&scale, &s); });
        ASSERT_EQ(stopped, "") << DS_node_type(s.surface);
        EXPECT_EQ(result, 0) << DS_node_type(s.surface);
        EXPECT_GT(scale, 0.0) << DS_node_type(s.surface);
        EXPECT_LE(scale, 1e4) << DS_node_type(s.surface);
    }
}

TEST_F(Evaluation, ScaleAtSvecLowersThePeCacheAndNeverRaisesIt)
{
    PE_SURF_s* franke = foreign_surface("ZEL/franke");
    const std::vector<double> vertices(48, 0.0);
    BASIC_PATCH_s* patch = GDS_create_basic_patch(3, 4, 4, vertices.data(), DS_temporary);
    franke->approx = as_node(patch);
    svec s = at_parms(as_node(franke), 0.5, 0.5);

    patch->scale = 1e6;
    double scale = -1.0;
    ASSERT_EQ(QSU_scale_at_svec(&scale, &s), 0);
    EXPECT_GT(scale, 1e-5);
    EXPECT_LT(scale, 1e6);
    EXPECT_EQ(patch->scale, scale) << "a larger cached scale is lowered to the point's";

    patch->scale = 1e-5;
    ASSERT_EQ(QSU_scale_at_svec(&scale, &s), 0);
    EXPECT_EQ(scale, 1e-5) << "the smaller cached scale bounds the answer";
    EXPECT_EQ(patch->scale, 1e-5) << "a smaller cached scale is never raised";
}

TEST_F(Evaluation, ScaleAtSvecReportsAnUnknownKind)
{
    node* line = as_node(GDS_create_line(origin, z_dir, DS_temporary));
    svec s = at_point(line, origin);
    report_capture reports;
    double scale = -1.0;
    EXPECT_EQ(QSU_scale_at_svec(&scale, &s), 2);
    EXPECT_EQ(scale, 0.0);
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(reports.all()[0].error_class, ERR_mild_internal);
    EXPECT_EQ(reports.all()[0].format, "received an unknown surface type $=node");
    EXPECT_EQ(reports.all()[0].file, "QSU_SCALE_AT_SVEC");
}

TEST_F(Evaluation, ScaleAtSvecWarnsUnderItsOwnRoutineWhenTheGeneralScaleFails)
{
    // A point far off a B-surface with no parameters: the curvature there
    // cannot be had, so the general scale fails and the B-surface's scale
    // warns under its own routine's name.
    svec s = at_point(as_node(surface_shapes::bicubic()), {1e9, 1e9, 1e9});
    report_capture reports;
    double scale = -1.0;
    int result = -1;
    ASSERT_EQ(raised_by([&] { result = QSU_scale_at_svec(&scale, &s); }), "");
    EXPECT_EQ(result, 2);
    EXPECT_EQ(scale, 0.0);
    ASSERT_FALSE(reports.all().empty());
    const captured_report& last = reports.all().back();
    EXPECT_EQ(last.error_class, ERR_warning);
    EXPECT_EQ(last.file, "QSU_SCALE_AT_SVEC");
    EXPECT_EQ(last.routine, "scale_at_general_svec");
    EXPECT_EQ(last.format, "General scale at svec has failed\n");
}

TEST_F(Evaluation, MatrixCombinationModes)
{
    const double Q[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const double R[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    const double S[9] = {0, 0, 0, 0, 1, 0, 0, 0, 0};
    double out[9];
    QSU__matrix_combination(out, 2.0, 1.0, Q, 3.0, R, 1.0, S, 0.0, nullptr, 0.0, nullptr);
    EXPECT_EQ(out[0], 2.0 * (1 + 3));
    EXPECT_EQ(out[4], 2.0 * (5 + 3 + 1)) << "h scales the whole sum";
    QSU__matrix_combination(out, 1.0, 0.5, Q, 0.0, nullptr, 5.0, S, 0.0, nullptr, 0.0, nullptr);
    EXPECT_EQ(out[4], 2.5) << "a missing R ends the list: out = l Q";
    double acc[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    QSU__matrix_combination(acc, 1.0, 1.0, acc, -1.0, R, 2.0, S, 0.0, nullptr, 0.0, nullptr);
    EXPECT_EQ(acc[0], 0.0);
    EXPECT_EQ(acc[4], 6.0) << "added into Q in place";
}

TEST_F(Evaluation, ScaleAtSvecOfAParametricPatch)
{
    // One flat patch of orders 3 by 2 over the unit square, S(u, v) = (u,
    // v, 0): the derivative lengths over (order - 1) are 1/2 and 1.
    std::vector<double> vertices;
    for (int j = 0; j < 2; ++j)
        for (int k = 0; k < 3; ++k) vertices.insert(vertices.end(), {0.5 * k, double(j), 0.0});
    BASIC_PATCH_s* patch = GDS_create_basic_patch(3, 3, 2, vertices.data(), DS_temporary);
    node* roots[1] = {as_node(patch)};
    BEZIER_SURF_s* bezier = GDS_create_bezier_surf(3, 1, 1, 3, 2, roots, &patch, 'n', DS_temporary);
    CPS_s* cps = GDS_create_cps(bezier, nullptr, '+', DS_temporary);
    node* parasurf = as_node(GDS_create_parasurf(cps, 0, 0, '+', DS_temporary));
    for (node* surface : {as_node(cps), parasurf}) {
        svec s = at_point(surface, {0.25, 0.5, 0.0});
        double scale = -1.0;
        int result = -1;
        ASSERT_EQ(raised_by([&] { result = QSU_scale_at_svec(&scale, &s); }), "") << DS_node_type(surface);
        EXPECT_EQ(result, 0) << DS_node_type(surface);
        EXPECT_NEAR(scale, 0.5, 1e-12) << DS_node_type(surface);
    }
}
