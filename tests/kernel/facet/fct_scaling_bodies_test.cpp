// The bodies of the faceting benchmark at small sizes (a polyhedral torus,
// prisms, a plate with holes; scaling_bodies_fixture.h), built, written,
// received and faceted as `Import` facets them at 0.01 mm: each mesh is
// closed (every side met once each way, the Euler characteristic of the
// body's genus) and complete (no face failed, every planar face split into
// exactly its sides less two triangles, area and volume as built).

#include "tests/kernel/facet/import_mesh_fixture.h"
#include "tests/kernel/facet/scaling_bodies_fixture.h"

#include "kernel/interface/gmu_words.h"
#include "kernel/model/top.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <numbers>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace import_mesh;

constexpr double pi = std::numbers::pi;

struct scaling_case {
    const char* name;
    std::function<node*()> build;
    int euler;      // V - E + F: 2 less twice the holes
    int triangles;  // 0 where curved faces make it depend on the tolerance
    double area, volume;  // mm^2, mm^3
    double rho;           // the radius the area tolerance scales by; 0 when exact
};

// A regular polygon of n sides and circumradius r: its area and perimeter.
double polygon_area(int n, double r) { return 0.5 * n * r * r * std::sin(2 * pi / n); }
double polygon_perimeter(int n, double r) { return 2 * n * r * std::sin(pi / n); }

// The prism of the fixture in millimetres: radius 100, height 10.
scaling_case prism(const char* name, int n)
{
    return {name,
            [n] { return build_prism(n); },
            2,
            4 * n - 4,
            2 * polygon_area(n, 100) + polygon_perimeter(n, 100) * 10,
            polygon_area(n, 100) * 10,
            0};
}

// The plate of the fixture in millimetres: pitch 2, thickness 2, holes of
// radius 0.5.
scaling_case plate(const char* name, int rows, int columns)
{
    const int holes = rows * columns;
    const double w = 2.0 * columns, d = 2.0 * rows, r = 0.5;
    return {name,
            [rows, columns] { return build_plate_with_holes(rows, columns); },
            2 - 2 * holes,
            0,
            2 * (w * d - holes * pi * r * r) + 2 * (w + d) * 2 + holes * 2 * pi * r * 2,
            (w * d - holes * pi * r * r) * 2,
            r};
}

// The plate of bosses in millimetres: pitch 20, thickness 10, bosses of 10.
// Its top face has 4 + 4k corners round k holes: 6k + 2 triangles.
scaling_case bosses(const char* name, int rows, int columns)
{
    const int k = rows * columns;
    const double w = 20.0 * columns, d = 20.0 * rows;
    return {name,
            [rows, columns] { return build_plate_with_bosses(rows, columns); },
            2,
            16 * k + 12,
            2 * w * d + 2 * (w + d) * 10 + k * 400,
            w * d * 10 + k * 1000,
            0};
}

class ScalingBodies : public ImportMeshTest {
protected:
    std::string scratch = (std::filesystem::temp_directory_path() /
                           ("scaling_bodies_test_" + std::to_string(getpid())))
                              .string();

    // The writer leaves its schema file in the current directory: work in
    // the scratch directory.
    std::filesystem::path old_directory;

    void SetUp() override
    {
        ImportMeshTest::SetUp();
        std::filesystem::create_directories(scratch);
        old_directory = std::filesystem::current_path();
        std::filesystem::current_path(scratch);
    }
    void TearDown() override
    {
        std::filesystem::current_path(old_directory);
        std::filesystem::remove_all(scratch);
        ImportMeshTest::TearDown();
    }
};

TEST_F(ScalingBodies, EachBodyFacetsIntoAClosedCompleteMesh)
{
    const scaling_case cases[] = {
        // 16 x 6 planar quadrilaterals, each two triangles; genus 1. The
        // faces' planes are those of the built quadrilaterals, so the mesh
        // has their area exactly: checked through its Euler characteristic
        // and count alone.
        {"polyhedral torus of 96 faces", [] { return build_polyhedral_torus(16, 6); }, 0, 192, 0, 0, 0},
        prism("prism of 3 sides", 3),
        prism("prism of 40 sides", 40),
        prism("prism of 500 sides", 500),
        plate("plate of one hole", 1, 1),
        plate("plate of 3 x 4 holes", 3, 4),
        bosses("plate of 2 x 3 bosses", 2, 3),
    };
    const double t = 0.01;
    for (const scaling_case& c : cases) {
        SCOPED_TRACE(c.name);
        node* body = c.build();
        const auto faults = TOP_check_body(reinterpret_cast<BODY_s*>(body));
        ASSERT_TRUE(faults.empty()) << "the built body is sound:\n" << TOP_describe(faults);
        const std::string file = write_part_file(body, scratch + "/body");
        ASSERT_FALSE(file.empty()) << "the body is written";
        const int part = receive_part(file);
        ASSERT_NE(part, 0);
        mesh m;
        std::string stop;
        if (!facet(part, t, &m, &stop)) {
            ASSERT_EQ(stop, "") << "the call raised a failure in this routine";
            continue;
        }
        EXPECT_TRUE(m.notes.empty()) << "no face failed and no null data was written";
        EXPECT_EQ(euler_characteristic_of_closed_mesh(m), c.euler);
        if (c.triangles != 0) {
            EXPECT_EQ(static_cast<int>(m.triangles.size()), c.triangles);
        }
        if (c.area > 0) {
            const double slack = c.rho > 0 ? 3 * t / c.rho : 1e-9;
            EXPECT_NEAR(area_of(m), c.area, c.area * slack);
            EXPECT_NEAR(volume_of(m), c.volume, c.volume * slack);
        } else {
            EXPECT_GT(volume_of(m), 0.0) << "wound outwards";
        }
        EXPECT_EQ(GM_ENTITY_delete(1, &part), 0);
    }
}

// The faceter's progress on a plate of 20 x 20 holes: two faces of 401
// loops each beside 400 small hole walls. Each face weighs by its loops and
// halfedges and moves the share on as its stages go, so the share rises
// from the start, in small steps, and never stands at 0 while the two
// large faces are worked on.
TEST_F(ScalingBodies, FacetingProgressRisesWithTheWorkNotTheFacesDone)
{
    class listener final : public GMU_facet_listener {
    public:
        void faces_to_facet(int n) override { faces = n; }
        void face_done(int) override
        {
            if (done++ == 0) before_first_face = shares.empty() ? 0.0 : shares.back();
        }
        void work_done(double fraction) override { shares.push_back(fraction); }

        int faces = 0;
        int done = 0;
        double before_first_face = -1.0;
        std::vector<double> shares;
    } heard;

    const std::string file = write_part_file(build_plate_with_holes(20, 20), scratch + "/plate");
    ASSERT_FALSE(file.empty());
    int part = receive_part(file);
    ASSERT_NE(part, 0);
    GMU_set_facet_listener(&heard);
    mesh m;
    std::string stop;
    const bool faceted = facet(part, 0.1, &m, &stop);
    GMU_set_facet_listener(nullptr);
    ASSERT_TRUE(faceted) << stop;

    EXPECT_EQ(heard.faces, 406);
    EXPECT_EQ(heard.done, 406);
    ASSERT_GT(heard.shares.size(), 100u);
    EXPECT_TRUE(std::is_sorted(heard.shares.begin(), heard.shares.end())) << "never back";
    EXPECT_EQ(heard.shares.back(), 1.0);
    double largest_step = heard.shares.front();
    for (std::size_t k = 1; k < heard.shares.size(); ++k)
        largest_step = std::max(largest_step, heard.shares[k] - heard.shares[k - 1]);
    EXPECT_LE(largest_step, 0.1);
    // Every face's net, threads and their joining come before the first face
    // is done with: a quarter of the work.
    EXPECT_GE(heard.before_first_face, 0.2);
    EXPECT_EQ(GM_ENTITY_delete(1, &part), 0);
}

}  // namespace
