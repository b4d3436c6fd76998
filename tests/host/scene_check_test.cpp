// The checks a scene passes before it is written: colours brought into
// 0..1 with a note, and meshes no viewer can load refused, naming the part.
#include "host/scene_check.h"

#include <array>
#include <cmath>
#include <utility>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace {

using host::Colour;
using host::Scene;

constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

host::Triangle sound_triangle()
{
    host::Triangle t;
    t.positions = {0, 0, 0, 10, 0, 0, 0, 10, 0};
    t.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    return t;
}

// Part-1 with one sound triangle, Part-2 with `second`.
Scene scene_with(const host::Triangle& second, std::optional<Colour> face_colour = std::nullopt,
                 std::optional<Colour> part_colour = std::nullopt)
{
    Scene scene;
    scene.parts.push_back(host::Part{"Part-1", {host::Mesh{"Part-1", {host::Face{{sound_triangle()}, Colour{1, 0, 0}}}}},
                                     std::nullopt, ""});
    scene.parts.push_back(
        host::Part{"Part-2", {host::Mesh{"Part-2", {host::Face{{second}, face_colour}}}}, part_colour, ""});
    return scene;
}

TEST(SceneFault, MeshesNoViewerCanLoadAreNamedByTheirPart)
{
    const auto changed = [](auto change) {
        host::Triangle t = sound_triangle();
        change(t);
        return t;
    };
    const struct {
        const char* name;
        host::Triangle triangle;
        const char* fault;
    } cases[] = {
        {"a sound triangle", sound_triangle(), ""},
        {"an infinite position", changed([](host::Triangle& t) { t.positions[4] = -kInfinity; }),
         "part 'Part-2' has a position that is not a finite number"},
        {"a position that is not a number", changed([](host::Triangle& t) { t.positions[8] = kNaN; }),
         "part 'Part-2' has a position that is not a finite number"},
        {"a normal that is not a number", changed([](host::Triangle& t) { t.normals[0] = kNaN; }),
         "part 'Part-2' has a normal that is not a finite number"},
        {"an infinite normal", changed([](host::Triangle& t) { t.normals[5] = kInfinity; }),
         "part 'Part-2' has a normal that is not a finite number"},
        {"first and second corners equal",
         changed([](host::Triangle& t) { t.positions = {1, 2, 3, 1, 2, 3, 0, 10, 0}; }),
         "part 'Part-2' has a triangle with two equal corners"},
        {"second and third corners equal",
         changed([](host::Triangle& t) { t.positions = {0, 0, 0, 5, 5, 5, 5, 5, 5}; }),
         "part 'Part-2' has a triangle with two equal corners"},
        {"a triangle collapsed to one point", changed([](host::Triangle& t) { t.positions.fill(0); }),
         "part 'Part-2' has a triangle with two equal corners"},
        {"corners a float's step apart",
         changed([](host::Triangle& t) { t.positions = {0, 0, 0, 1e-30f, 0, 0, 0, 1e-30f, 0}; }), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(host::scene_fault(scene_with(c.triangle)), c.fault) << c.name;
}

TEST(ClampColours, ColoursOutsideTheRangeAreBroughtIntoItWithANote)
{
    const float largest = std::numeric_limits<float>::max();
    const struct {
        const char* name;
        std::optional<Colour> face_in, part_in;
        std::optional<Colour> face_out, part_out;
        std::vector<std::string> notes;
    } cases[] = {
        {"colours within 0..1 stay", Colour{0, 0.5f, 1}, Colour{0.25f, 0.5f, 0.75f}, Colour{0, 0.5f, 1},
         Colour{0.25f, 0.5f, 0.75f}, {}},
        {"no colours stay none", std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}},
        {"the largest floats and 2", Colour{-largest, largest, 2}, std::nullopt, Colour{0, 1, 1}, std::nullopt,
         {"part 'Part-2': 1 colour outside 0..1 brought into it"}},
        {"infinities", Colour{-kInfinity, 0.5f, kInfinity}, Colour{-0.5f, 0, 0}, Colour{0, 0.5f, 1}, Colour{0, 0, 0},
         {"part 'Part-2': 2 colours outside 0..1 brought into it"}},
        {"a component that is not a number", Colour{0.5f, kNaN, 0.5f}, Colour{kNaN, 0, 0}, std::nullopt,
         std::nullopt, {"part 'Part-2': 2 colours with a component that is not a number left out"}},
    };
    for (const auto& c : cases) {
        Scene scene = scene_with(sound_triangle(), c.face_in, c.part_in);
        EXPECT_EQ(host::clamp_colours(scene), c.notes) << c.name;
        EXPECT_EQ(scene.parts[1].meshes[0].faces[0].colour, c.face_out) << c.name;
        EXPECT_EQ(scene.parts[1].colour, c.part_out) << c.name;
        EXPECT_EQ(scene.parts[0].meshes[0].faces[0].colour, (Colour{1, 0, 0})) << c.name << ": Part-1 is untouched";
    }
}

// A tetrahedron's four triangles, each face of the part one of them,
// oriented outwards.
host::Part tetrahedron()
{
    const std::array<std::array<float, 3>, 4> p{{{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 10}}};
    const int faces[4][3] = {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}};
    host::Part part{"Part-1", {host::Mesh{"Part-1", {}}}, std::nullopt, ""};
    for (const auto& f : faces) {
        host::Triangle t;
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 3; ++i)
                t.positions[static_cast<std::size_t>(3 * k + i)] = p[static_cast<std::size_t>(f[k])][static_cast<std::size_t>(i)];
        part.meshes[0].faces.push_back(host::Face{{t}, std::nullopt});
    }
    return part;
}

// A closed mesh has no unmatched side; a face missing opens three, a face
// turned round makes its three sides met twice one way and never the other,
// a face twice makes its three sides met twice and their three reverses
// unmatched.
TEST(UnmatchedSides, ClosedMeshesHaveNoneAndEachFaultIsCounted)
{
    const struct {
        const char* name;
        void (*change)(host::Part&);
        int unmatched;
    } cases[] = {
        {"a closed tetrahedron", [](host::Part&) {}, 0},
        {"a face missing", [](host::Part& p) { p.meshes[0].faces.pop_back(); }, 3},
        {"a face turned round",
         [](host::Part& p) {
             auto& t = p.meshes[0].faces[0].triangles[0];
             std::swap_ranges(t.positions.begin(), t.positions.begin() + 3, t.positions.begin() + 3);
         },
         3},
        {"a face twice", [](host::Part& p) { p.meshes[0].faces.push_back(p.meshes[0].faces[0]); }, 6},
        {"the faces spread over two meshes",
         [](host::Part& p) {
             p.meshes.push_back(host::Mesh{"Part-1", {p.meshes[0].faces.back()}});
             p.meshes[0].faces.pop_back();
         },
         0},
    };
    for (const auto& c : cases) {
        host::Part part = tetrahedron();
        c.change(part);
        EXPECT_EQ(host::unmatched_sides(part), c.unmatched) << c.name;
    }
}

} // namespace
