// The checks a scene passes before it is written: colours brought into
// 0..1 with a note, and meshes no viewer can load refused, naming the part.
#include "host/scene_check.h"

#include <array>
#include <cmath>
#include <utility>
#include <limits>
#include <string>
#include <vector>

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

// A part whose faces are the triangles `faces` (three indices into `points`
// each), one face each.
host::Part part_of(const std::vector<std::array<float, 3>>& points, const std::vector<std::array<int, 3>>& faces)
{
    host::Part part{"Part-1", {host::Mesh{"Part-1", {}}}, std::nullopt, ""};
    for (const auto& f : faces) {
        host::Triangle t;
        for (std::size_t k = 0; k < 3; ++k)
            for (std::size_t i = 0; i < 3; ++i)
                t.positions[3 * k + i] = points[static_cast<std::size_t>(f[k])][i];
        part.meshes[0].faces.push_back(host::Face{{t}, std::nullopt});
    }
    return part;
}

// A tetrahedron's four triangles, each face of the part one of them,
// oriented outwards.
host::Part tetrahedron()
{
    return part_of({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 10}}, {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}});
}

// A double cone of `segments` sides around the Z axis, its two apexes first:
// every apex has a side to each of the `segments` points of the rim.
host::Part double_cone(int segments)
{
    std::vector<std::array<float, 3>> points{{0, 0, 10}, {0, 0, -10}};
    std::vector<std::array<int, 3>> faces;
    for (int k = 0; k < segments; ++k) {
        const double angle = 6.283185307179586 * k / segments;
        points.push_back({static_cast<float>(10 * std::cos(angle)), static_cast<float>(10 * std::sin(angle)), 0});
        const int here = 2 + k, next = 2 + (k + 1) % segments;
        faces.push_back({0, here, next});
        faces.push_back({1, next, here});
    }
    return part_of(points, faces);
}

// A closed mesh has no unmatched side; a face missing opens three, a face
// turned round makes its three sides met twice one way and never the other,
// a face twice makes its three sides met twice and their three reverses
// unmatched. The edges that do not close the mesh are told by what meets
// them: one triangle (open), two the same way, or more than two.
TEST(UnmatchedSides, ClosedMeshesHaveNoneAndEachFaultIsCounted)
{
    const struct {
        const char* name;
        host::Part (*mesh)();
        void (*change)(host::Part&);
        int unmatched;
        std::array<int, 3> edges; // not closing it: open, met by two the same way, by more than two
    } cases[] = {
        {"a closed tetrahedron", tetrahedron, [](host::Part&) {}, 0, {0, 0, 0}},
        {"a face missing", tetrahedron, [](host::Part& p) { p.meshes[0].faces.pop_back(); }, 3, {3, 0, 0}},
        {"a face turned round", tetrahedron,
         [](host::Part& p) {
             auto& t = p.meshes[0].faces[0].triangles[0];
             std::swap_ranges(t.positions.begin(), t.positions.begin() + 3, t.positions.begin() + 3);
         },
         3, {0, 3, 0}},
        {"a face twice", tetrahedron, [](host::Part& p) { p.meshes[0].faces.push_back(p.meshes[0].faces[0]); }, 6,
         {0, 0, 3}},
        {"the faces spread over two meshes", tetrahedron,
         [](host::Part& p) {
             p.meshes.push_back(host::Mesh{"Part-1", {p.meshes[0].faces.back()}});
             p.meshes[0].faces.pop_back();
         },
         0, {0, 0, 0}},
        // A corner at -0 is the corner at 0.
        {"a corner at -0", tetrahedron,
         [](host::Part& p) { p.meshes[0].faces[1].triangles[0].positions[0] = -0.0f; }, 0, {0, 0, 0}},
        // A fin: a side met twice one way, once the other, and the fin's two
        // sides of its own.
        {"a third triangle on a side", tetrahedron,
         [](host::Part& p) {
             host::Triangle t = p.meshes[0].faces[0].triangles[0]; // corners 0, 2, 1
             t.positions[6] = t.positions[7] = t.positions[8] = -5; // corners 0, 2, a point of its own
             p.meshes[0].faces.push_back(host::Face{{t}, std::nullopt});
         },
         4, {2, 0, 1}},
        // Sixty sides at each apex.
        {"a closed double cone", [] { return double_cone(60); }, [](host::Part&) {}, 0, {0, 0, 0}},
        {"a double cone with a face missing", [] { return double_cone(60); },
         [](host::Part& p) { p.meshes[0].faces.erase(p.meshes[0].faces.begin() + 7); }, 3, {3, 0, 0}},
        {"a double cone with a face turned round", [] { return double_cone(60); },
         [](host::Part& p) {
             auto& t = p.meshes[0].faces[30].triangles[0];
             std::swap_ranges(t.positions.begin(), t.positions.begin() + 3, t.positions.begin() + 3);
         },
         3, {0, 3, 0}},
        // A large mesh is counted in two halves of its vertices at once: a
        // fault at a rim side in either half is counted (the rim's vertices
        // are numbered in turn after the apexes).
        {"a large closed double cone", [] { return double_cone(40000); }, [](host::Part&) {}, 0, {0, 0, 0}},
        {"a large double cone with a face missing at the start of its rim", [] { return double_cone(40000); },
         [](host::Part& p) { p.meshes[0].faces.erase(p.meshes[0].faces.begin() + 11); }, 3, {3, 0, 0}},
        {"a large double cone with a face turned round near the end of its rim", [] { return double_cone(40000); },
         [](host::Part& p) {
             auto& t = p.meshes[0].faces[70001].triangles[0];
             std::swap_ranges(t.positions.begin(), t.positions.begin() + 3, t.positions.begin() + 3);
         },
         3, {0, 3, 0}},
    };
    for (const auto& c : cases) {
        host::Part part = c.mesh();
        c.change(part);
        EXPECT_EQ(host::unmatched_sides(part), c.unmatched) << c.name;
        const host::EdgesNotClosed edges = host::edges_not_closed(part);
        EXPECT_EQ((std::array<int, 3>{edges.open, edges.same_way, edges.crowded}), c.edges) << c.name;
    }
}

// A side from a corner to itself is its own reverse: met once it closes,
// met otherwise it is an unmatched side, and it is named as an edge that
// does not close the mesh. So whenever unmatched_sides finds a side,
// edges_not_closed names an edge, and the line that tells of an open solid
// names what it found. Beside a closed tetrahedron: a triangle whose three
// corners fall together meets its side of no length three times; two
// triangles each with two corners fallen together at one point meet theirs
// twice, their other sides matched; one such triangle closes. (Before, those edges were skipped, and the line named nothing.)
TEST(UnmatchedSides, ASideFromACornerToItselfIsNamedWhenUnmatched)
{
    const struct {
        const char* name;
        std::vector<std::array<int, 3>> extra; // triangles away from the tetrahedron
        int unmatched;
    } cases[] = {
        {"a triangle whose three corners fall together", {{4, 4, 4}}, 1},
        {"two triangles with two corners fallen together at one point", {{4, 4, 5}, {4, 4, 6}}, 1},
        {"one triangle with two corners fallen together", {{4, 4, 5}}, 0},
    };
    for (const auto& c : cases) {
        std::vector<std::array<int, 3>> faces{{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}};
        faces.insert(faces.end(), c.extra.begin(), c.extra.end());
        const host::Part part =
            part_of({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 10}, {20, 20, 20}, {30, 20, 20}, {20, 30, 20}}, faces);
        EXPECT_EQ(host::unmatched_sides(part), c.unmatched) << c.name;
        const host::EdgesNotClosed edges = host::edges_not_closed(part);
        EXPECT_EQ(edges.unmatched_sides, c.unmatched) << c.name;
        EXPECT_EQ((std::array<int, 4>{edges.open, edges.same_way, edges.crowded, edges.of_no_length}),
                  (std::array<int, 4>{0, 0, 0, c.unmatched}))
            << c.name;
    }
}

// The vertices the verbose report counts: corners at one position (-0 the
// same as 0) are one vertex, in whichever face and mesh they are.
// A part far out reaches the host with its corners on the 32-bit grid
// there: a triangle two of whose corners fell together is left out, and the
// tetrahedron around it stays closed; near the origin two equal corners are
// a fault, and the part is left as it is for scene_fault to name.
TEST(DropCollapsedTriangles, OnlyFarOutAndTheMeshStaysClosed)
{
    const float far = 300000; // millimetres: 300 m, where the step is 1/32 mm
    EXPECT_EQ(host::part_reach(tetrahedron()).step, std::ldexp(1.0, -20)) << "10 mm: 2^-20 mm";
    for (const float at : {0.0f, 50.0f, far}) {
        SCOPED_TRACE(at);
        host::Part part = part_of({{at, 0, 0}, {at + 10, 0, 0}, {at, 10, 0}, {at, 0, 10}, {at + 10, 0, 0}},
                                  {{0, 2, 1}, {0, 4, 3}, {4, 2, 3}, {0, 3, 2}, {1, 2, 4}});
        // The fifth triangle joins the two copies of one corner: collapsed.
        ASSERT_EQ(host::unmatched_sides(part), 2) << "the collapsed triangle's side met twice each way";
        const bool far_out = at == far;
        EXPECT_EQ(host::part_reach(part).farthest, at + 10);
        EXPECT_EQ(host::drop_collapsed_triangles(part), far_out ? 1u : 0u);
        EXPECT_EQ(host::unmatched_sides(part), far_out ? 0 : 2);
        host::Scene scene{"s", {part}, std::nullopt};
        EXPECT_EQ(host::scene_fault(scene).empty(), far_out) << host::scene_fault(scene);
    }
}

TEST(DistinctPositions, CountsEachPositionOnce)
{
    host::Part tetra = tetrahedron();
    EXPECT_EQ(host::distinct_positions(tetra), 4u);
    tetra.meshes[0].faces[1].triangles[0].positions[0] = -0.0f;
    tetra.meshes.push_back(host::Mesh{"Part-1", {tetra.meshes[0].faces.back()}});
    tetra.meshes[0].faces.pop_back();
    EXPECT_EQ(host::distinct_positions(tetra), 4u);
    EXPECT_EQ(host::distinct_positions(double_cone(60)), 62u);
    EXPECT_EQ(host::distinct_positions(host::Part{}), 0u);
}

} // namespace
