// Whether one surface is an offset of another: the closed forms by kind,
// offset surfaces against their underlying surface, blends through their
// supporting surfaces (straight and crosswise, a self-supported chain that
// must end and blends sharing supports whose pairings must not multiply),
// and the general method's trial offset, which must not be
// left behind.
#include "tests/kernel/geometry/eval_fixture.h"
#include "tests/kernel/geometry/surface_shape_fixture.h"

#include "kernel/maths/gds.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using surface_shapes::as_node;

node* plane(vector p, vector n, char sense = '+')
{
    PLANE_s* s = GDS_create_plane(p, n, DS_temporary, null_vector);
    s->sense = sense;
    return as_node(s);
}

node* cone(vector p, vector axis, double radius, double half_angle, char sense = '+')
{
    return as_node(GDS_create_cone(p, axis, radius, std::sin(half_angle), std::cos(half_angle), sense, DS_temporary,
                                   null_vector));
}

node* blend(node* first, double r1, node* second, double r2, node* spine)
{
    return as_node(GDS_create_blended_edge({first, r1, 1.0, 'R'}, {second, r2, 1.0, 'R'}, spine, '_', nullptr,
                                           nullptr, '+', DS_temporary));
}

// A flat bilinear B-surface over [0, 1] x [0, 1] in the plane z = height.
node* flat_sheet(double height)
{
    const double vertices[] = {0, 0, height, 0, 1, height, 1, 0, height, 1, 1, height};
    const double knots[] = {0, 1};
    const int mults[] = {2, 2};
    return as_node(GDS_create_b_surface_of_data(1, 1, 2, 2, vertices, 2, 2, knots, knots, mults, mults, false, false,
                                                false, false, false, 3, '+', DS_temporary));
}

struct offset_case {
    const char* name;
    std::function<std::pair<node*, node*>()> surfaces;
    bool offset;
    double distance;
    bool reversed;
};

}  // namespace

class OffsetRelation : public Evaluation {
protected:
    static int live_blocks()
    {
        DS_statistics_t s;
        DS_statistics(&s);
        return s.temporary_blocks;
    }
};

TEST_F(OffsetRelation, ClosedFormsByKind)
{
    const double pi6 = pi / 6.0;
    node* cylinder = as_node(GDS_create_cylinder(origin, z_dir, 1.0, '+', DS_temporary, null_vector));
    const std::vector<offset_case> cases = {
        {"spheres of radii 1 and 3 about one centre",
         [] {
             return std::pair{as_node(GDS_create_sphere(origin, 1.0, '+', DS_temporary, null_vector, null_vector)),
                              as_node(GDS_create_sphere(origin, 3.0, '+', DS_temporary, null_vector, null_vector))};
         },
         true, 2.0, false},
        {"the same spheres, the first of sense '-'",
         [] {
             return std::pair{as_node(GDS_create_sphere(origin, 1.0, '-', DS_temporary, null_vector, null_vector)),
                              as_node(GDS_create_sphere(origin, 3.0, '+', DS_temporary, null_vector, null_vector))};
         },
         true, -2.0, true},
        {"spheres about different centres",
         [] {
             return std::pair{as_node(GDS_create_sphere(origin, 1.0, '+', DS_temporary, null_vector, null_vector)),
                              as_node(GDS_create_sphere(x_dir, 3.0, '+', DS_temporary, null_vector, null_vector))};
         },
         false, 0.0, false},
        {"planes with opposite normals and senses, 0.5 apart",
         [] { return std::pair{plane(origin, z_dir, '+'), plane({0, 0, 0.5}, {0, 0, -1}, '-')}; }, true, 0.5, false},
        {"the same planes the other way round",
         [] { return std::pair{plane({0, 0, 0.5}, {0, 0, -1}, '-'), plane(origin, z_dir, '+')}; }, true, -0.5, false},
        {"planes with opposite normals, same senses",
         [] { return std::pair{plane(origin, z_dir), plane({0, 0, 2}, {0, 0, -1})}; }, true, 2.0, true},
        {"planes at an angle", [] { return std::pair{plane(origin, z_dir), plane(origin, x_dir)}; }, false, 0.0, false},
        {"coaxial cylinders of radii 1 and 2.5",
         [] {
             return std::pair{as_node(GDS_create_cylinder(origin, z_dir, 1.0, '+', DS_temporary, null_vector)),
                              as_node(GDS_create_cylinder({0, 0, 4}, {0, 0, -1}, 2.5, '+', DS_temporary, null_vector))};
         },
         true, 1.5, false},
        {"cylinders on parallel axes",
         [] {
             return std::pair{as_node(GDS_create_cylinder(origin, z_dir, 1.0, '+', DS_temporary, null_vector)),
                              as_node(GDS_create_cylinder(x_dir, z_dir, 2.0, '+', DS_temporary, null_vector))};
         },
         false, 0.0, false},
        {"coaxial cones of half angle 30 degrees, the second's pvec 1 up the axis",
         [=] { return std::pair{cone(origin, z_dir, 1.0, pi6), cone(z_dir, z_dir, 1.0, pi6)}; }, true, -0.5, false},
        {"cones with opposite axes",
         [=] { return std::pair{cone(origin, z_dir, 1.0, pi6), cone(origin, {0, 0, -1}, 1.0, pi6)}; }, false, 0.0,
         false},
        {"cones of different half angles",
         [=] { return std::pair{cone(origin, z_dir, 1.0, pi6), cone(origin, z_dir, 1.0, pi / 4.0)}; }, false, 0.0,
         false},
        {"tori differing by 0.5 in minor radius",
         [] {
             return std::pair{
                 as_node(GDS_create_torus(origin, z_dir, 5.0, 1.0, '+', DS_temporary, null_vector)),
                 as_node(GDS_create_torus(origin, z_dir, 5.0, 1.5, '+', DS_temporary, null_vector))};
         },
         true, 0.5, false},
        {"tori of different major radii",
         [] {
             return std::pair{
                 as_node(GDS_create_torus(origin, z_dir, 5.0, 1.0, '+', DS_temporary, null_vector)),
                 as_node(GDS_create_torus(origin, z_dir, 6.0, 1.5, '+', DS_temporary, null_vector))};
         },
         false, 0.0, false},
        {"a cylinder and an offset of it by 0.25",
         [=] { return std::pair{cylinder, as_node(GDS_create_offset_surf(cylinder, 0.25, '+', DS_temporary))}; }, true,
         0.25, false},
        {"the offset of a cylinder by 0.25 and the cylinder",
         [=] { return std::pair{as_node(GDS_create_offset_surf(cylinder, 0.25, '+', DS_temporary)), cylinder}; }, true,
         -0.25, false},
        {"two offsets of one cylinder",
         [=] {
             return std::pair{as_node(GDS_create_offset_surf(cylinder, 0.25, '+', DS_temporary)),
                              as_node(GDS_create_offset_surf(cylinder, 1.0, '+', DS_temporary))};
         },
         true, 0.75, false},
        {"a surface and itself", [=] { return std::pair{cylinder, cylinder}; }, true, 0.0, false},
        {"a plane and a sphere",
         [] {
             return std::pair{plane(origin, z_dir),
                              as_node(GDS_create_sphere(origin, 1.0, '+', DS_temporary, null_vector, null_vector))};
         },
         false, 0.0, false},
    };
    for (const offset_case& c : cases) {
        const auto [first, second] = c.surfaces();
        double offset = 99.0;
        bool reversed = !c.reversed;
        const bool found = QSU_surfaces_offset(&offset, &reversed, first, second);
        EXPECT_EQ(found, c.offset) << c.name;
        if (c.offset) {
            EXPECT_NEAR(offset, c.distance, 1e-12) << c.name;
            EXPECT_EQ(reversed, c.reversed) << c.name;
        } else {
            EXPECT_EQ(offset, NULL_DOUBLE) << c.name << ": a false answer leaves the offset null";
        }
    }
}

TEST_F(OffsetRelation, BlendsMatchThroughTheirSupportingSurfaces)
{
    node* floor = plane(origin, z_dir);
    node* wall = plane(origin, x_dir);
    node* spine = as_node(GDS_create_line({1, 0, 1}, y_dir, DS_temporary));
    node* wide = blend(floor, 1.0, wall, 1.0, spine);
    // The narrower blend rolls on the two planes moved 0.5 inwards, listed
    // the other way round: only the crosswise pairing matches.
    node* raised_floor = plane({0, 0, 0.5}, z_dir);
    node* moved_wall = plane({0.5, 0, 0}, x_dir);
    node* narrow = blend(moved_wall, 0.5, raised_floor, 0.5, spine);
    double offset = NULL_DOUBLE;
    bool reversed = true;
    ASSERT_TRUE(QSU_surfaces_offset(&offset, &reversed, wide, narrow)) << "the crosswise pairing matches";
    EXPECT_NEAR(offset, -0.5, 1e-12);
    EXPECT_FALSE(reversed);

    node* mismatched = blend(moved_wall, 0.7, raised_floor, 0.5, spine);
    EXPECT_FALSE(QSU_surfaces_offset(&offset, &reversed, wide, mismatched)) << "ranges that do not follow the offsets";
    EXPECT_EQ(offset, NULL_DOUBLE);
}

TEST_F(OffsetRelation, SelfSupportedBlendsEndInFalse)
{
    // Each blend rolls on itself: a cycle that a damaged file can hold.
    node* spine = as_node(GDS_create_line(origin, y_dir, DS_temporary));
    auto* first = reinterpret_cast<BLENDED_EDGE_s*>(blend(nullptr, 1.0, nullptr, 1.0, spine));
    auto* second = reinterpret_cast<BLENDED_EDGE_s*>(blend(nullptr, 1.0, nullptr, 1.0, spine));
    first->surface[0] = first->surface[1] = as_node(first);
    second->surface[0] = second->surface[1] = as_node(second);
    double offset = 0.0;
    bool reversed = false;
    EXPECT_FALSE(QSU_surfaces_offset(&offset, &reversed, as_node(first), as_node(second)));
    EXPECT_EQ(offset, NULL_DOUBLE);
}

TEST_F(OffsetRelation, BlendsSharingTheirSupportsEndInFalseWithoutMultiplyingTheWork)
{
    // Two ladders of blends within the depth limit, each rung rolling on
    // the next rung twice and the last on coincident planes. The ranges of
    // each rung pair match only crosswise, so both pairings are tried in
    // full at every rung: without a bound on the pairs compared the work
    // grows fourfold a rung (some four thousand million comparisons).
    node* spine = as_node(GDS_create_line(origin, y_dir, DS_temporary));
    node* first = plane(origin, z_dir);
    node* second = plane(origin, z_dir);
    for (int rung = 0; rung < 16; ++rung) {
        first = blend(first, 1.0, first, -1.0, spine);
        second = blend(second, -1.0, second, 1.0, spine);
    }
    double offset = 0.0;
    bool reversed = false;
    EXPECT_FALSE(QSU_surfaces_offset(&offset, &reversed, first, second));
    EXPECT_EQ(offset, NULL_DOUBLE);
}

TEST_F(OffsetRelation, GeneralMethodLeavesNoTrialBehind)
{
    node* lower = flat_sheet(0.0);
    node* upper = flat_sheet(0.1);
    const int before = live_blocks();
    double offset = NULL_DOUBLE;
    bool reversed = true;
    bool found = false;
    const std::string stopped = raised_by([&] { found = QSU_surfaces_offset(&offset, &reversed, lower, upper); });
    ASSERT_EQ(stopped, "");
    // Each trial is an offset surface over the lower sheet, which the
    // surface coincidence test can compare with the upper B-surface only
    // through one point: undecided, so neither trial succeeds.
    EXPECT_FALSE(found);
    EXPECT_EQ(offset, NULL_DOUBLE);
    // The first point test on an offset of the sheet builds the caches the
    // sheets keep while they live; a second enquiry adds nothing, so no
    // trial outlives its comparison.
    const int cached = live_blocks();
    EXPECT_LE(cached - before, 32) << "only the sheets' caches are new";
    EXPECT_FALSE(QSU_surfaces_offset(&offset, &reversed, lower, upper));
    EXPECT_EQ(live_blocks(), cached) << "every trial offset is freed after its comparison";
}
