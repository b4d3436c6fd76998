// Faces given new surfaces, then faceted as the import facets them: the
// side of an upright cylinder given a coaxial cylinder (its caps shrink or
// grow with it), a boss's flat top given a sphere (a dome), and that dome
// given a larger sphere about the same centre or its own offset. The new
// ring edges come from intersecting the new surfaces, so their circles
// start wherever the intersection puts them, not at the seam of the
// cylinder beside them. Each part must be made sound and of its closed
// form's size, travel through a text transmit file, and facet closed at
// every chord tolerance the import asks for: every facet corner within
// the tolerance of the part, every centroid within twice it (the faceter
// bounds the sag of facet sides; the middle of a facet on a sphere sags a
// third more than its sides), the facets' volume within
// twice the area times the tolerance of the closed form's. (The faces'
// own measures are not taken: a side whose loops are rings round its
// cylinder is beyond the measuring helper.)
//
// Closed forms (mm): the cylinder of radius R and height 50 holds
// pi R^2 50 and shows 2 pi R 50 + 2 pi R^2. The boss stands on a plate
// 60 x 60 x 10 at its middle, radius 15; its top on a sphere of radius R
// about the centre of its foot meets its wall H = sqrt(R^2 - 15^2) above
// the foot, leaving a cap of height h = R - H: pi h^2 (3 R - h) / 3 of
// volume and 2 pi R h of area.
#include "kernel/check/qtp.h"
#include "kernel/check/tch.h"
#include "kernel/data/lis.h"
#include "kernel/interface/gm_session.h"
#include "kernel/local_ops/lop.h"
#include "kernel/model/top.h"
#include "tests/kernel/blend/body_measure.h"
#include "tests/kernel/facet/import_mesh_fixture.h"
#include "tests/kernel/facet/polyhedron_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace {

constexpr double upright_height = 50, upright_radius = 20;  // mm
constexpr double plate_side = 60, plate_thickness = 10, boss_radius = 15, boss_height = 20;

node* build_upright_cylinder()
{
    polyhedron_builder b({});
    FACE_s* bottom = b.add_plane_face({0, 0, 0}, {0, 0, -1});
    b.add_round_boss(bottom, 0, 0, 0.001 * upright_radius, 0, 0.001 * upright_height);
    return b.finish();
}

node* build_plate_with_flat_topped_boss()
{
    polyhedron_builder b(polyhedron_builder::box_corners(0.001 * plate_side, 0.001 * plate_side, 0.001 * plate_thickness));
    FACE_s* top = b.add_box_faces().top;
    b.add_round_boss(top, 0.0005 * plate_side, 0.0005 * plate_side, 0.001 * boss_radius, 0.001 * plate_thickness,
                     0.001 * boss_height);
    return b.finish();
}

struct replaced_part_size {
    double area;    // mm2
    double volume;  // mm3
};

replaced_part_size upright_cylinder_of_radius(double r)
{
    return {2 * M_PI * r * upright_height + 2 * M_PI * r * r, M_PI * r * r * upright_height};
}

replaced_part_size boss_domed_by_sphere(double r)
{
    const double wall = std::sqrt(r * r - boss_radius * boss_radius), cap = r - wall;
    const double plate_area = 2 * plate_side * plate_side + 4 * plate_side * plate_thickness;
    return {plate_area - M_PI * boss_radius * boss_radius + 2 * M_PI * boss_radius * wall + 2 * M_PI * r * cap,
            plate_side * plate_side * plate_thickness + M_PI * boss_radius * boss_radius * wall +
                M_PI * cap * cap * (3 * r - cap) / 3};
}

// Signed distances (mm) from the parts' boundaries, negative inside: exact
// on and near each face, which is all a facet corner or centroid may be.
double from_upright_cylinder(const std::array<double, 3>& p, double r)
{
    return std::max({std::hypot(p[0], p[1]) - r, -p[2], p[2] - upright_height});
}

double from_domed_boss(const std::array<double, 3>& p, double r)
{
    const double c = plate_side / 2;
    const double plate = std::max({-p[0], p[0] - plate_side, -p[1], p[1] - plate_side, -p[2], p[2] - plate_thickness});
    const double boss = std::max({std::hypot(p[0] - c, p[1] - c) - boss_radius, plate_thickness / 2 - p[2],
                                  std::hypot(p[0] - c, p[1] - c, p[2] - plate_thickness) - r});
    return std::min(plate, boss);
}

class ReplacedSurfaceFacets : public blend_fix_steps::received_part_fixture {
protected:
    ReplacedSurfaceFacets() : received_part_fixture("lop_replaced_surface_facets_test") {}

    FACE_s* face_on(int surface_type) const
    {
        for (REGION_s* r = body->region; r != nullptr; r = r->next)
            for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
                for (FACE_s* f = s->face; f != nullptr; f = f->next)
                    if (f->surface != nullptr && DS_node_type(f->surface) == surface_type) return f;
        return nullptr;
    }

    // The boss's flat top: the plane facing up at the boss's height.
    FACE_s* boss_top() const
    {
        for (REGION_s* r = body->region; r != nullptr; r = r->next)
            for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
                for (FACE_s* f = s->face; f != nullptr; f = f->next) {
                    if (DS_node_type(f->surface) != PLANE_nt) continue;
                    const auto* p = reinterpret_cast<const PLANE_s*>(f->surface);
                    if (p->normal.z > 0.5 && std::fabs(1000 * p->pvec.z - plate_thickness - boss_height) < 1e-6)
                        return f;
                }
        return nullptr;
    }

    // Gives the face the surface through the list entry: made (result 0,
    // state 0) and nothing unwound.
    void give_surface(FACE_s* f, node* surface)
    {
        ASSERT_NE(f, nullptr);
        replace_data rd{};
        LOP__init_replace_data(&rd);
        LIST_s* faces = LIS_create(LIS_pointer_type, LIS_temporary);
        LIST_s* surfaces = LIS_create(LIS_pointer_type, LIS_temporary);
        LIS_append_pointer(faces, f);
        LIS_append_pointer(surfaces, surface);
        int result = -1;
        std::string unwound;
        // The operation leaves the thread's check level where its checks
        // ended; the tests after this one start from the level it found.
        const LOP_check_level_scope keep(LOP_check_level());
        ERR_protect(
            [&] {
                result = LOP_replace_fa_surfs(&rd, faces, surfaces, 1e-5, true);
                return 0;
            },
            [&](const ERR_record& r) {
                unwound = r.routine;
                return 0;
            });
        EXPECT_EQ(unwound, "");
        EXPECT_EQ(result, 0);
        EXPECT_EQ(rd.state, 0);
    }

    void expect_sound()
    {
        EXPECT_TRUE(TOP_check_body(body).empty()) << TOP_describe(TOP_check_body(body));
        EXPECT_EQ(TCH_check_part(reinterpret_cast<node*>(body), false, false), 0);
        QTP_received_fault fault{};
        EXPECT_TRUE(QTP_check_received_body(body, &fault)) << (fault.text != nullptr ? fault.text : "");
    }
};

// The chord tolerances (mm) the import asks of the faceter for its 0.1,
// 0.05, 0.02 and 0.01 mm (half of each), and those themselves.
const double replaced_part_tolerances[] = {0.1, 0.05, 0.025, 0.02, 0.01, 0.005};

TEST_F(ReplacedSurfaceFacets, EachPartWithAFaceGivenANewSurfaceFacetsClosedAtEveryTolerance)
{
    const auto sphere_about_boss_foot = [](double r) {
        return reinterpret_cast<node*>(GDS_create_sphere(
            {0.0005 * plate_side, 0.0005 * plate_side, 0.001 * plate_thickness}, 0.001 * r, '+', DS_permanent, {0, 0, 1},
            {1, 0, 0}));
    };
    struct row {
        const char* name;
        std::function<node*()> build;
        std::function<void()> change;
        replaced_part_size size;
        std::function<double(const std::array<double, 3>&)> distance;
    };
    const row rows[] = {
        {"the cylinder's side given a coaxial cylinder of r 15: the caps shrink with it", build_upright_cylinder,
         [&] {
             give_surface(face_on(CYLINDER_nt), reinterpret_cast<node*>(GDS_create_cylinder(
                                                    {0, 0, 0}, {0, 0, 1}, 0.015, '+', DS_permanent, {1, 0, 0})));
         },
         upright_cylinder_of_radius(15), [](const auto& p) { return from_upright_cylinder(p, 15); }},
        {"the cylinder's side given a coaxial cylinder of r 25: the caps grow with it", build_upright_cylinder,
         [&] {
             give_surface(face_on(CYLINDER_nt), reinterpret_cast<node*>(GDS_create_cylinder(
                                                    {0, 0, 0}, {0, 0, 1}, 0.025, '+', DS_permanent, {1, 0, 0})));
         },
         upright_cylinder_of_radius(25), [](const auto& p) { return from_upright_cylinder(p, 25); }},
        {"the boss's flat top given a sphere of r 25: a dome 5 mm high", build_plate_with_flat_topped_boss,
         [&] { give_surface(boss_top(), sphere_about_boss_foot(25)); }, boss_domed_by_sphere(25),
         [](const auto& p) { return from_domed_boss(p, 25); }},
        {"the dome given a sphere of r 27 about the same centre", build_plate_with_flat_topped_boss,
         [&] {
             give_surface(boss_top(), sphere_about_boss_foot(25));
             give_surface(face_on(SPHERE_nt), sphere_about_boss_foot(27));
         },
         boss_domed_by_sphere(27), [](const auto& p) { return from_domed_boss(p, 27); }},
        {"the dome given its offset of +2 mm: r 27", build_plate_with_flat_topped_boss,
         [&] {
             give_surface(boss_top(), sphere_about_boss_foot(25));
             FACE_s* dome = face_on(SPHERE_nt);
             ASSERT_NE(dome, nullptr);
             give_surface(dome, reinterpret_cast<node*>(GDS_create_offset_surf(dome->surface, 0.002, '+', DS_permanent)));
         },
         boss_domed_by_sphere(27), [](const auto& p) { return from_domed_boss(p, 27); }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_NO_FATAL_FAILURE(receive_built(r.build, "part"));
        ASSERT_NO_FATAL_FAILURE(r.change());
        expect_sound();
        const std::string file = write(reinterpret_cast<node*>(body), "replaced");
        ASSERT_FALSE(file.empty());
        ASSERT_NO_FATAL_FAILURE(receive(file));
        expect_sound();
        for (const double tolerance : replaced_part_tolerances) {
            SCOPED_TRACE("faceted at " + std::to_string(tolerance) + " mm");
            import_mesh::mesh m;
            ASSERT_EQ(blend_fix_steps::facet(body, 0.001 * tolerance, &m), 0);
            EXPECT_EQ(import_mesh::euler_characteristic_of_closed_mesh(m), 2);
            EXPECT_NEAR(std::fabs(import_mesh::volume_of(m)), r.size.volume, 2 * r.size.area * tolerance);
            double corner = 0, middle = 0;
            for (const auto& t : m.triangles) {
                std::array<double, 3> centroid{};
                for (int k = 0; k < 3; ++k) {
                    const auto& p = m.points[t[k]];
                    corner = std::max(corner, std::fabs(r.distance(p)));
                    for (int i = 0; i < 3; ++i) centroid[i] += p[i] / 3;
                }
                middle = std::max(middle, std::fabs(r.distance(centroid)));
            }
            EXPECT_LE(corner, tolerance * (1 + 1e-6)) << "a facet corner this far off the part (mm)";
            EXPECT_LE(middle, 2 * tolerance) << "a facet's centroid this far off the part (mm)";
        }
    }
}

}  // namespace
