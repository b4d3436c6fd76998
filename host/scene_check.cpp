// The checks a scene passes before it is written (see host/scene_check.h).
#include "host/scene_check.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <utility>

namespace host {

namespace {

enum class ColourState { kept, clamped, dropped };

// Clamps `colour` into 0..1; drops it when a component is not a number.
ColourState clamp_colour(std::optional<Colour>& colour)
{
    if (!colour)
        return ColourState::kept;
    float* components[] = {&colour->red, &colour->green, &colour->blue};
    for (const float* c : components)
        if (std::isnan(*c)) {
            colour.reset();
            return ColourState::dropped;
        }
    ColourState state = ColourState::kept;
    for (float* c : components)
        if (*c < 0.0f || *c > 1.0f) {
            *c = std::clamp(*c, 0.0f, 1.0f);
            state = ColourState::clamped;
        }
    return state;
}

bool all_finite(const std::array<float, 9>& values)
{
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

bool same_corner(const Triangle& t, int a, int b)
{
    for (int k = 0; k < 3; ++k)
        if (t.positions[static_cast<std::size_t>(3 * a + k)] != t.positions[static_cast<std::size_t>(3 * b + k)])
            return false;
    return true;
}

std::string count_of(int n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

std::vector<std::string> clamp_colours(Scene& scene)
{
    std::vector<std::string> notes;
    for (Part& part : scene.parts) {
        int clamped = 0;
        int dropped = 0;
        auto count = [&](ColourState state) {
            clamped += state == ColourState::clamped;
            dropped += state == ColourState::dropped;
        };
        count(clamp_colour(part.colour));
        for (Mesh& mesh : part.meshes)
            for (Face& face : mesh.faces)
                count(clamp_colour(face.colour));
        if (clamped > 0)
            notes.push_back("part '" + part.name + "': " + count_of(clamped, "colour", "colours") +
                            " outside 0..1 brought into it");
        if (dropped > 0)
            notes.push_back("part '" + part.name + "': " + count_of(dropped, "colour", "colours") +
                            " with a component that is not a number left out");
    }
    return notes;
}

std::string scene_fault(const Scene& scene)
{
    for (const Part& part : scene.parts)
        for (const Mesh& mesh : part.meshes)
            for (const Face& face : mesh.faces)
                for (const Triangle& triangle : face.triangles) {
                    const char* fault = nullptr;
                    if (!all_finite(triangle.positions))
                        fault = "a position that is not a finite number";
                    else if (!all_finite(triangle.normals))
                        fault = "a normal that is not a finite number";
                    else if (same_corner(triangle, 0, 1) || same_corner(triangle, 1, 2) || same_corner(triangle, 2, 0))
                        fault = "a triangle with two equal corners";
                    if (fault != nullptr)
                        return "part '" + part.name + "' has " + fault;
                }
    return {};
}

int unmatched_sides(const Part& part)
{
    std::map<std::array<float, 3>, int> corner_index;
    std::map<std::pair<int, int>, int> sides; // (from, to): times met
    for (const Mesh& mesh : part.meshes)
        for (const Face& face : mesh.faces)
            for (const Triangle& triangle : face.triangles) {
                int corner[3];
                for (std::size_t k = 0; k < 3; ++k) {
                    const std::array<float, 3> position{triangle.positions[3 * k], triangle.positions[3 * k + 1],
                                                        triangle.positions[3 * k + 2]};
                    corner[k] = corner_index.emplace(position, static_cast<int>(corner_index.size())).first->second;
                }
                for (int k = 0; k < 3; ++k)
                    ++sides[{corner[k], corner[(k + 1) % 3]}];
            }
    int unmatched = 0;
    for (const auto& [side, count] : sides) {
        const auto back = sides.find({side.second, side.first});
        if (count != 1 || back == sides.end() || back->second != 1)
            ++unmatched;
    }
    return unmatched;
}

} // namespace host
