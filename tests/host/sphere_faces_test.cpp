// gravolith-import on spheres the faceter used to leave without triangles:
// spheres whose radius lies just above the session's resolution (1e-8 m),
// every point of whose profile the faceter's march dropped as too near its
// ends, and offset spheres, which the faceter took for surfaces it could
// not turn about an axis. Each converts into a closed mesh whose vertices
// lie on its radius, wound outwards.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/host/temp_folder.h"

namespace {

struct faceted_sphere {
    const char* name;
    const char* input;     // by its path
    const char* value;     // the text of a value the file holds once, or null
    const char* replaced;  // what it becomes
    double radius_mm;      // of the sphere the face lies on
};

// The offset sphere fixture is the example sphere of radius 5 mm under an
// offset surface of 2 mm.
const faceted_sphere faceted_spheres[] = {
    {"sphere of radius 1.0000001e-8 m", GRAVOLITH_EXAMPLES "/sphere.x_t", "+0 0 0 .005 0 0 1",
     "+0 0 0 1.0000001e-8 0 0 1", 1.0000001e-5},
    {"sphere of radius 1.01e-8 m", GRAVOLITH_EXAMPLES "/sphere.x_t", "+0 0 0 .005 0 0 1", "+0 0 0 1.01e-8 0 0 1",
     1.01e-5},
    {"sphere of radius 1.3e-8 m", GRAVOLITH_EXAMPLES "/sphere.x_t", "+0 0 0 .005 0 0 1", "+0 0 0 1.3e-8 0 0 1",
     1.3e-5},
    {"sphere of radius 1.42e-8 m", GRAVOLITH_EXAMPLES "/sphere.x_t", "+0 0 0 .005 0 0 1", "+0 0 0 1.42e-8 0 0 1",
     1.42e-5},
    {"sphere of 5 mm under an offset of 2 mm", GRAVOLITH_TEST_DATA "/host/offset_sphere.x_t", nullptr, nullptr, 7.0},
    {"sphere of 5 mm under an offset of -2 mm", GRAVOLITH_TEST_DATA "/host/offset_sphere.x_t", "F3 .002 1",
     "F3 -.002 1", 3.0},
};

using stl_point = std::array<float, 3>;

struct stl_triangle {
    stl_point corner[3];
};

// The triangles of a binary STL file; empty when it cannot be read whole.
std::vector<stl_triangle> read_stl_triangles(const std::string& path)
{
    const std::string bytes = host_test::read_file(path);
    if (bytes.size() < 84) return {};
    std::uint32_t count = 0;
    std::memcpy(&count, bytes.data() + 80, 4);
    if (bytes.size() != 84 + std::size_t(count) * 50) return {};
    std::vector<stl_triangle> triangles(count);
    for (std::uint32_t i = 0; i < count; ++i)
        std::memcpy(triangles[i].corner, bytes.data() + 84 + std::size_t(i) * 50 + 12, sizeof(stl_triangle));
    return triangles;
}

class SphereFaces : public ::testing::Test {
protected:
    int convert(const std::string& input, std::string* errors)
    {
        return host_test::run_import(folder_, "", input, "out.stl", errors);
    }

    host_test::TempFolder folder_;
};

TEST_F(SphereFaces, ASphereJustAboveTheResolutionAndAnOffsetSphereGiveClosedMeshesOnTheirRadius)
{
    for (const faceted_sphere& s : faceted_spheres) {
        SCOPED_TRACE(s.name);
        std::string text = host_test::read_file(s.input);
        if (s.value != nullptr) {
            const std::optional<std::string> replaced = host_test::replaced_once(text, s.value, s.replaced);
            ASSERT_TRUE(replaced) << "the file does not hold " << s.value << " once";
            text = *replaced;
        }
        std::filesystem::remove(folder_.file("out.stl"));
        std::string errors;
        const int status = convert(folder_.write("sphere.x_t", text), &errors);
        EXPECT_EQ(status, 0) << errors;
        const std::vector<stl_triangle> triangles = read_stl_triangles(folder_.file("out.stl"));
        EXPECT_GE(triangles.size(), 8u);
        if (status != 0 || triangles.size() < 8) continue;

        // Every corner on the sphere; every side met once each way by
        // another triangle (closed and consistently wound); the volume
        // positive (outwards) and no more than the ball's.
        std::map<std::pair<stl_point, stl_point>, int> sides;
        double volume = 0.0;
        for (const stl_triangle& t : triangles) {
            for (const stl_point& p : t.corner)
                EXPECT_NEAR(std::sqrt(double(p[0]) * p[0] + double(p[1]) * p[1] + double(p[2]) * p[2]),
                            s.radius_mm, 1e-5 * s.radius_mm);
            for (int k = 0; k < 3; ++k) {
                EXPECT_NE(t.corner[k], t.corner[(k + 1) % 3]) << "a triangle with two equal corners";
                ++sides[{t.corner[k], t.corner[(k + 1) % 3]}];
            }
            const auto& [a, b, c] = t.corner;
            volume += (double(a[0]) * (double(b[1]) * c[2] - double(b[2]) * c[1]) -
                       double(a[1]) * (double(b[0]) * c[2] - double(b[2]) * c[0]) +
                       double(a[2]) * (double(b[0]) * c[1] - double(b[1]) * c[0])) /
                      6.0;
        }
        int open_sides = 0;
        for (const auto& [side, n] : sides)
            if (n != 1 || sides.count({side.second, side.first}) == 0 || sides.at({side.second, side.first}) != 1)
                ++open_sides;
        EXPECT_EQ(open_sides, 0);
        const double ball = 4.0 / 3.0 * M_PI * std::pow(s.radius_mm, 3);
        EXPECT_GT(volume, 0.4 * ball);
        EXPECT_LE(volume, ball * (1 + 1e-4));
    }
}

// The example spun sphere (a rational half circle of radius 20 mm turned
// about its axis) drawn with a radius of 1.2e-8 m: its surface gives the
// profile's middle back the parameter of its end at that size, so every
// facet collapses. The face is left out saying so, not with no cause.
TEST_F(SphereFaces, ASpunSphereAFewResolutionsAcrossIsLeftOutSayingItsFacetsCollapsed)
{
    const std::string text = host_test::read_file(GRAVOLITH_EXAMPLES "/spun_sphere.x_t");
    const std::size_t header_end = text.find("**END_OF_HEADER");
    ASSERT_NE(header_end, std::string::npos);
    const std::size_t first_line = text.find('\n', header_end) + 1;  // "T51 : TRANSMIT FILE ..."
    const std::size_t data = text.find('\n', first_line) + 1;
    ASSERT_GT(data, first_line);
    // The data section on one line, so that no value is split across two.
    std::string one_line = text.substr(data);
    std::erase(one_line, '\n');
    const auto replace_all = [&](const std::string& from, const std::string& to, int expected) {
        int n = 0;
        for (std::size_t at = one_line.find(from); at != std::string::npos; at = one_line.find(from, at + to.size())) {
            one_line.replace(at, from.size(), to);
            ++n;
        }
        EXPECT_EQ(n, expected) << from;
    };
    const std::string sound = folder_.write("spun.x_t", text.substr(0, data) + one_line + "\n");
    replace_all(".01414213562373094", "8.48528137423857e-09", 4);
    replace_all(".02 ", "1.2e-8 ", 3);
    const std::string tiny = folder_.write("tiny_spun.x_t", text.substr(0, data) + one_line + "\n");

    std::string errors;
    EXPECT_EQ(convert(sound, &errors), 0) << errors;
    EXPECT_EQ(convert(tiny, &errors), 1);
    EXPECT_NE(errors.find("face #38 (spun surface) left out: no facet of the face was left to write: they collapsed "
                          "onto lines or points"),
              std::string::npos)
        << errors;
    EXPECT_EQ(errors.find("gave no cause"), std::string::npos) << errors;
}

}  // namespace
