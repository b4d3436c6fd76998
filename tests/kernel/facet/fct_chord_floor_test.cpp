// How close the facets of a small cylinder come to it as the chord
// tolerance of `Import`'s options falls: the round hole of radius 0.5 mm
// through a 2 mm plate (scaling_bodies_fixture.h), faceted through
// `GM_TOPOL_facet`. A distance tolerance is honoured down to 2e-6 m; one
// below that but above the linear resolution is faceted exactly as at 2e-6 m,
// and one not above the linear resolution is refused as a bad tolerance.

#include "tests/kernel/facet/import_mesh_fixture.h"
#include "tests/kernel/facet/scaling_bodies_fixture.h"

#include "kernel/interface/gm_error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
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
        if (!stop.empty()) GTEST_SKIP() << "the faceter stops at " << stop << ", not built yet";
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
            if (!stop.empty()) GTEST_SKIP() << "the faceter stops at " << stop << ", not built yet";
            FAIL() << "the plate facets after the refusal";
        }
        EXPECT_EQ(euler_characteristic_of_closed_mesh(m), 0);
    }
}

}  // namespace
