// gravolith-import on parts whose faces were given new surfaces by a local
// operation (tests/data/host, each written by the kernel after the
// operation): an upright cylinder r 20 x 50 whose side became a coaxial
// cylinder of r 15 or r 25, and a plate's round boss r 15 whose flat top
// became a sphere of r 25 (a dome 5 mm high), then a sphere of r 27 about
// the same centre or the dome's own offset of +2 mm. Their new ring edges
// are circles that start where the intersection put them, away from the
// seam of the cylinder beside them. Each converts at every tolerance the
// options allow a user to pick from 0.1 mm down to 0.01 mm into a closed
// mesh: every side met once each way, no triangle with two equal corners,
// nothing said on the error stream.
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/host/temp_folder.h"

namespace {

using replaced_stl_point = std::array<float, 3>;

// The corners of a binary STL file's triangles, three per triangle; empty
// when it cannot be read whole.
std::vector<replaced_stl_point> replaced_part_corners(const std::string& path)
{
    const std::string bytes = host_test::read_file(path);
    if (bytes.size() < 84) return {};
    std::uint32_t count = 0;
    std::memcpy(&count, bytes.data() + 80, 4);
    if (bytes.size() != 84 + std::size_t(count) * 50) return {};
    std::vector<replaced_stl_point> corners(3 * std::size_t(count));
    for (std::uint32_t i = 0; i < count; ++i)
        std::memcpy(corners[3 * i].data(), bytes.data() + 84 + std::size_t(i) * 50 + 12, 36);
    return corners;
}

TEST(ReplacedFaces, EachPartConvertsClosedAtEveryTolerance)
{
    const char* const parts[] = {"cylinder_side_r15.x_t", "cylinder_side_r25.x_t", "boss_top_domed_r25.x_t",
                                 "boss_dome_sphere_r27.x_t", "boss_dome_offset_2.x_t"};
    host_test::TempFolder folder;
    for (const char* part : parts)
        for (const char* tolerance : {"0.1", "0.05", "0.02", "0.01"}) {
            SCOPED_TRACE(std::string(part) + " at --tolerance " + tolerance);
            std::filesystem::remove(folder.file("out.stl"));
            std::string errors;
            const int status = host_test::run_import(folder, std::string("--tolerance ") + tolerance,
                                                     GRAVOLITH_TEST_DATA "/host/" + std::string(part), "out.stl",
                                                     &errors);
            EXPECT_EQ(status, 0) << errors;
            EXPECT_EQ(errors, "");
            const std::vector<replaced_stl_point> corners = replaced_part_corners(folder.file("out.stl"));
            ASSERT_GE(corners.size(), 3u * 8);
            std::map<std::pair<replaced_stl_point, replaced_stl_point>, int> sides;
            for (std::size_t t = 0; t < corners.size(); t += 3)
                for (int k = 0; k < 3; ++k) {
                    const replaced_stl_point& a = corners[t + k];
                    const replaced_stl_point& b = corners[t + (k + 1) % 3];
                    EXPECT_NE(a, b) << "a triangle with two equal corners";
                    ++sides[{a, b}];
                }
            int open_sides = 0;
            for (const auto& [side, n] : sides) {
                const auto back = sides.find({side.second, side.first});
                if (n != 1 || back == sides.end() || back->second != 1) ++open_sides;
            }
            EXPECT_EQ(open_sides, 0);
        }
}

}  // namespace
