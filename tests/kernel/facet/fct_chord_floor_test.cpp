// How close the facets of a small cylinder come to it as the chord
// tolerance of `Import`'s options falls: the round hole of radius 0.5 mm
// through a 2 mm plate (scaling_bodies_fixture.h), faceted through
// `GM_TOPOL_facet`. A distance tolerance is honoured down to 2e-6 m; one
// below that but above the linear resolution is faceted exactly as at 2e-6 m,
// and one not above the linear resolution is refused as a bad tolerance.
// The angle and chord-length controls bound how far one wall triangle turns
// about the axis.

#include "tests/kernel/facet/import_mesh_fixture.h"
#include "tests/kernel/facet/scaling_bodies_fixture.h"

#include "kernel/interface/gm_error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <unistd.h>

namespace {

using namespace import_mesh;

// The hole of the plate of one hole, in millimetres: axis along z through
// (1, 1), radius 0.5.
constexpr double chord_floor_hole_x = 1.0, chord_floor_hole_y = 1.0, chord_floor_hole_radius = 0.5;

// The largest distance from the hole's wall of any point of a triangle of
// the wall (one whose corners lie on the hole's circle and whose corner
// normals all lie across the axis), sampled on a
// barycentric grid fine enough that the sample misses the worst point by a
// share of a percent; 0 when no triangle lies on the wall.
double largest_wall_sag_mm(const mesh& m, int* wall_triangles)
{
    constexpr int steps = 24;
    double sag = 0;
    *wall_triangles = 0;
    for (std::size_t f = 0; f < m.triangles.size(); ++f) {
        bool on_wall = true;
        for (const auto& n : m.normals[f]) on_wall = on_wall && std::fabs(n[2]) < 0.5;
        for (int k : m.triangles[f]) {
            const double rho = std::hypot(m.points[k][0] - chord_floor_hole_x, m.points[k][1] - chord_floor_hole_y);
            on_wall = on_wall && std::fabs(rho - chord_floor_hole_radius) < 1e-3;
        }
        if (!on_wall) continue;
        ++*wall_triangles;
        const auto& a = m.points[m.triangles[f][0]];
        const auto& b = m.points[m.triangles[f][1]];
        const auto& c = m.points[m.triangles[f][2]];
        for (int i = 0; i <= steps; ++i) {
            for (int j = 0; i + j <= steps; ++j) {
                const double u = double(i) / steps, v = double(j) / steps, w = 1 - u - v;
                const double x = w * a[0] + u * b[0] + v * c[0] - chord_floor_hole_x;
                const double y = w * a[1] + u * b[1] + v * c[1] - chord_floor_hole_y;
                sag = std::max(sag, std::fabs(std::hypot(x, y) - chord_floor_hole_radius));
            }
        }
    }
    return sag;
}

class ChordFloor : public ImportMeshTest {
protected:
    std::string scratch = (std::filesystem::temp_directory_path() /
                           ("chord_floor_test_" + std::to_string(getpid())))
                              .string();
    std::filesystem::path old_directory;
    int part = 0;

    // The writer leaves its schema file in the current directory: work in
    // the scratch directory. The plate is written and received once per test.
    void SetUp() override
    {
        ImportMeshTest::SetUp();
        std::filesystem::create_directories(scratch);
        old_directory = std::filesystem::current_path();
        std::filesystem::current_path(scratch);
        const std::string file = write_part_file(build_plate_with_holes(1, 1), scratch + "/plate");
        ASSERT_FALSE(file.empty()) << "the plate is written";
        part = receive_part(file);
        ASSERT_NE(part, 0);
    }
    void TearDown() override
    {
        std::filesystem::current_path(old_directory);
        std::filesystem::remove_all(scratch);
        ImportMeshTest::TearDown();
    }
};

// The smallest distance tolerance the faceter is given, in metres: any
// smaller one above the linear resolution is raised to it.
constexpr double chord_floor_smallest = 2e-6;

TEST_F(ChordFloor, TheWallSagStaysWithinTheToleranceDownToTheFloorAndBelowItFacetsAsTheFloor)
{
    struct sag_case {
        const char* name;
        double tolerance;  // m, as `Import` passes it
        double honoured;   // m, the tolerance the facets meet
    };
    const sag_case cases[] = {
        {"0.1 mm", 1e-4, 1e-4},
        {"0.01 mm", 1e-5, 1e-5},
        {"4 micrometres", 4e-6, 4e-6},
        {"the floor, 2 micrometres", 2e-6, 2e-6},
        {"1 micrometre is raised to the floor", 1e-6, chord_floor_smallest},
        {"20 nanometres is raised to the floor", 2e-8, chord_floor_smallest},
        {"just above the linear resolution is raised to the floor", 1.5e-8, chord_floor_smallest},
    };
    mesh at_floor;
    std::string stop;
    if (!facet(part, chord_floor_smallest * 1000, &at_floor, &stop)) {
        ASSERT_EQ(stop, "") << "the call raised a failure in this routine";
        FAIL() << "the plate facets at the floor";
    }
    double coarser_sag = 1.0;  // mm, the sag at the previous, larger tolerance
    for (const sag_case& c : cases) {
        SCOPED_TRACE(c.name);
        mesh m;
        ASSERT_TRUE(facet(part, c.tolerance * 1000, &m, &stop)) << "faceted without failure";
        EXPECT_TRUE(m.notes.empty()) << "no face failed";
        EXPECT_EQ(euler_characteristic_of_closed_mesh(m), 0) << "closed round its one hole";
        int wall_triangles = 0;
        const double sag = largest_wall_sag_mm(m, &wall_triangles);
        ASSERT_GT(wall_triangles, 0) << "the wall is faceted";
        EXPECT_LE(sag, c.honoured * 1000) << "the wall's facets keep within the tolerance";
        EXPECT_LE(sag, coarser_sag) << "a finer tolerance never gives coarser facets";
        coarser_sag = sag;
        if (c.tolerance < chord_floor_smallest) {
            EXPECT_TRUE(m.points == at_floor.points && m.triangles == at_floor.triangles)
                << "the same mesh as at the floor: " << m.triangles.size() << " triangles against "
                << at_floor.triangles.size();
        }
    }
}

TEST_F(ChordFloor, AToleranceNotAboveTheLinearResolutionIsRefusedAndTheNextCallFacets)
{
    struct refused_case {
        const char* name;
        double tolerance;  // m
    };
    const refused_case cases[] = {
        {"the linear resolution itself", 1e-8},
        {"a tenth of the linear resolution", 1e-9},
        {"zero", 0.0},
    };
    for (const refused_case& c : cases) {
        SCOPED_TRACE(c.name);
        const GM_facet_options options = import_options(c.tolerance);
        GM_facet_tables tables{};
        EXPECT_EQ(GM_TOPOL_facet(1, &part, nullptr, 0, &options, &tables), GM_ERROR_bad_tolerance);
        EXPECT_EQ(tables.n_facets, 0) << "no facets come back";
        free_tables(tables);
        mesh m;
        std::string stop;
        if (!facet(part, 0.01, &m, &stop)) {
            ASSERT_EQ(stop, "") << "the call raised a failure in this routine";
            FAIL() << "the plate facets after the refusal";
        }
        EXPECT_EQ(euler_characteristic_of_closed_mesh(m), 0);
    }
}

// The largest angle about the hole's axis between two corners of one
// triangle of the wall (as `largest_wall_sag_mm` picks them); 0 when none.
double largest_wall_turn(const mesh& m)
{
    double turn = 0;
    for (std::size_t f = 0; f < m.triangles.size(); ++f) {
        double angle[3];
        bool on_wall = true;
        for (int k = 0; k < 3; ++k) {
            const auto& p = m.points[m.triangles[f][k]];
            const double x = p[0] - chord_floor_hole_x, y = p[1] - chord_floor_hole_y;
            on_wall = on_wall && std::fabs(m.normals[f][k][2]) < 0.5 &&
                      std::fabs(std::hypot(x, y) - chord_floor_hole_radius) < 1e-3;
            angle[k] = std::atan2(y, x);
        }
        if (!on_wall) continue;
        for (int k = 0; k < 3; ++k) {
            const double d = std::remainder(angle[k] - angle[(k + 1) % 3], 2 * std::numbers::pi);
            turn = std::max(turn, std::fabs(d));
        }
    }
    return turn;
}

// The options `Import` passes with its use-default flag set, with `angle`
// in each group (0.27 there) and no distance.
GM_facet_options chord_floor_angle_options(double angle)
{
    GM_facet_options options = import_options(0.0);
    options.use_tol1_dist = options.use_tol2_dist = options.use_tol3_dist = 0;
    options.use_tol1_angle = options.use_tol2_angle = options.use_tol3_angle = 1;
    options.tol1_angle = options.tol2_angle = options.tol3_angle = angle;
    return options;
}

// Distance tolerance 0.1 mm with a longest chord along the edges.
GM_facet_options chord_floor_length_options(double longest_chord)
{
    GM_facet_options options = import_options(1e-4);
    options.use_tol1_dist2 = 1;
    options.tol1_dist2 = longest_chord;
    return options;
}

TEST_F(ChordFloor, TheAngleAndChordLengthControlsAreMetOnTheWall)
{
    struct control_case {
        const char* name;
        GM_facet_options options;
        double largest_turn;  // rad, about the axis between two corners of a wall triangle
    };
    // A chord of length L on the hole's circle turns 2 asin(L / 2r) about
    // the axis.
    const auto turn_of_chord = [](double length_m) {
        return 2 * std::asin(length_m * 1000 / (2 * chord_floor_hole_radius));
    };
    const control_case cases[] = {
        {"the angle `Import` uses by default, 0.27", chord_floor_angle_options(0.27), 0.27},
        {"an angle of 0.05", chord_floor_angle_options(0.05), 0.05},
        {"chords at most 0.2 mm long at 0.1 mm", chord_floor_length_options(2e-4), turn_of_chord(2e-4)},
        {"chords at most 0.05 mm long at 0.1 mm", chord_floor_length_options(5e-5), turn_of_chord(5e-5)},
    };
    for (const control_case& c : cases) {
        SCOPED_TRACE(c.name);
        GM_facet_tables tables{};
        const int code = GM_TOPOL_facet(1, &part, nullptr, 0, &c.options, &tables);
        if (code != 0) {
            const std::string stop = unavailable_met();
            ASSERT_EQ(stop, "") << "the call raised a failure in this routine";
            FAIL() << "GM_TOPOL_facet failed with " << code;
        }
        const mesh m = mesh_of(tables);
        free_tables(tables);
        EXPECT_TRUE(m.notes.empty()) << "no face failed";
        EXPECT_EQ(euler_characteristic_of_closed_mesh(m), 0) << "closed round its one hole";
        const double turn = largest_wall_turn(m);
        EXPECT_GT(turn, 0.0) << "the wall is faceted";
        EXPECT_LE(turn, c.largest_turn * (1 + 1e-9)) << "no wall triangle turns farther about the axis";
    }
}

}  // namespace
