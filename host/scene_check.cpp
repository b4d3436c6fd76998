// The checks a scene passes before it is written (see host/scene_check.h).
#include "host/scene_check.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>
#include <thread>
#include <utility>

#include "host/corner_welder.h"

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

PartReach part_reach(const Part& part)
{
    float farthest = 0;
    for (const Mesh& mesh : part.meshes)
        for (const Face& face : mesh.faces)
            for (const Triangle& triangle : face.triangles)
                for (const float p : triangle.positions)
                    if (std::isfinite(p))
                        farthest = std::max(farthest, std::fabs(p));
    return {farthest, static_cast<double>(std::nextafter(farthest, HUGE_VALF) - farthest)};
}

std::size_t drop_collapsed_triangles(Part& part)
{
    if (part_reach(part).step <= KERNEL_RESOLUTION_MM)
        return 0;
    std::size_t dropped = 0;
    for (Mesh& mesh : part.meshes)
        for (Face& face : mesh.faces) {
            const auto collapsed = [](const Triangle& t) {
                return all_finite(t.positions) &&
                       (same_corner(t, 0, 1) || same_corner(t, 1, 2) || same_corner(t, 2, 0));
            };
            const auto kept = std::remove_if(face.triangles.begin(), face.triangles.end(), collapsed);
            dropped += static_cast<std::size_t>(face.triangles.end() - kept);
            face.triangles.erase(kept, face.triangles.end());
        }
    return dropped;
}

void number_corners(const Part& part, PositionVertices& vertices, CornerWelder<PositionVertices>& welder,
                    std::vector<std::uint32_t>& corners)
{
    std::size_t triangles = 0;
    for (const Mesh& mesh : part.meshes)
        for (const Face& face : mesh.faces)
            triangles += face.triangles.size();
    corners.resize(3 * triangles);
    // A closed mesh has about half as many vertices as triangles.
    const std::size_t expected = triangles / 2 + 16;
    vertices.start(expected);
    welder.start(vertices, triangles, expected, reinterpret_cast<char*>(corners.data()));
    for (const Mesh& mesh : part.meshes)
        for (const Face& face : mesh.faces)
            welder.add_face(face.triangles); // every position is taken
}

std::vector<std::uint32_t> numbered_corners(const Part& part, PositionVertices& vertices)
{
    std::vector<std::uint32_t> corners;
    // The welder's tables are large: kept off the stack.
    const auto welder = std::make_unique<CornerWelder<PositionVertices>>();
    number_corners(part, vertices, *welder, corners);
    return corners;
}

bool has_triangles(const Part& part)
{
    return std::any_of(part.meshes.begin(), part.meshes.end(), [](const Mesh& mesh) {
        return std::any_of(mesh.faces.begin(), mesh.faces.end(),
                           [](const Face& face) { return !face.triangles.empty(); });
    });
}

std::size_t distinct_positions(const Part& part)
{
    PositionVertices vertices;
    numbered_corners(part, vertices);
    return vertices.positions().size();
}

int unmatched_sides(const Part& part)
{
    return edges_not_closed(part).unmatched_sides;
}

EdgesNotClosed edges_not_closed(const Part& part)
{
    PositionVertices vertices;
    const std::vector<std::uint32_t> corners = numbered_corners(part, vertices);
    return edges_not_closed(corners, vertices.positions().size());
}

namespace {

// The edges not closing the mesh of `corners` whose lower end is one of the
// vertices `low` to `high` (not included), and their unmatched sides, each
// side held in a `Side` (upper end << 1 | runs down), which must hold twice
// the number of vertices.
template <typename Side>
EdgesNotClosed count_unmatched_sides(const std::vector<std::uint32_t>& corners, std::size_t low, std::size_t high)
{
    // Each directed side under its lower end, as its upper end and whether
    // it runs down (from the upper end to the lower): one counting sort, so
    // that a vertex's sides lie together.
    const std::size_t vertices = high - low;
    std::vector<std::uint32_t> first(vertices + 1, 0); // first side under vertex low + v
    auto lower_upper = [&](std::size_t t, std::size_t k) {
        const std::uint32_t from = corners[t + k], to = corners[t + (k + 1) % 3];
        return std::pair{std::min(from, to), std::max(from, to)};
    };
    for (std::size_t t = 0; t + 2 < corners.size(); t += 3)
        for (std::size_t k = 0; k < 3; ++k)
            if (const std::uint32_t lower = lower_upper(t, k).first; lower >= low && lower < high)
                ++first[lower - low + 1];
    for (std::size_t v = 0; v < vertices; ++v)
        first[v + 1] += first[v];
    std::vector<Side> sides(first[vertices]); // upper end << 1 | runs down
    {
        std::vector<std::uint32_t> next(first.begin(), first.end() - 1);
        for (std::size_t t = 0; t + 2 < corners.size(); t += 3)
            for (std::size_t k = 0; k < 3; ++k) {
                const auto [lower, upper] = lower_upper(t, k);
                if (lower < low || lower >= high)
                    continue;
                const bool down = corners[t + k] > corners[t + (k + 1) % 3];
                sides[next[lower - low]++] = static_cast<Side>(Side{upper} << 1 | Side{down});
            }
    }

    // A vertex has a few sides under it (a fan's centre may have many): its
    // sides sorted, each run of one side tells how often it was met up and
    // down. A side met once each way is matched; else each direction met is
    // one unmatched side. A side from a corner to itself is its own reverse:
    // matched when met once. Each edge with an unmatched side is counted by
    // what meets it.
    EdgesNotClosed found;
    for (std::size_t v = 0; v < vertices; ++v) {
        const auto begin = sides.begin() + first[v], end = sides.begin() + first[v + 1];
        if (end - begin <= 16) {
            for (auto at = begin + (begin != end); at < end; ++at) // insertion sort
                for (auto back = at; back > begin && *(back - 1) > *back; --back)
                    std::iter_swap(back - 1, back);
        } else {
            std::sort(begin, end);
        }
        for (auto run = begin; run != end;) {
            const Side upper = *run >> 1;
            int up = 0, down = 0;
            for (; run != end && (*run >> 1) == upper; ++run)
                ++((*run & 1) != 0 ? down : up);
            if (upper == low + v) {
                if (up != 1) {
                    ++found.unmatched_sides;
                    ++found.of_no_length;
                }
            } else if (!(up == 1 && down == 1)) {
                found.unmatched_sides += (up > 0) + (down > 0);
                if (up + down == 1)
                    ++found.open;
                else if (up + down == 2)
                    ++found.same_way;
                else
                    ++found.crowded;
            }
        }
    }
    return found;
}

// The edges not closing the mesh of `corners` (of `vertices` vertices): a
// large mesh's counted in two halves of its vertices, the upper half's on a
// thread of its own.
template <typename Side>
EdgesNotClosed count_unmatched_sides_in_halves(const std::vector<std::uint32_t>& corners, std::size_t vertices)
{
    // Below this, a second thread would cost more than it saves.
    constexpr std::size_t FEW_CORNERS = 3 * 50000;
    if (corners.size() < FEW_CORNERS)
        return count_unmatched_sides<Side>(corners, 0, vertices);
    EdgesNotClosed upper;
    std::exception_ptr upper_failed;
    std::thread other([&] {
        try {
            upper = count_unmatched_sides<Side>(corners, vertices / 2, vertices);
        } catch (...) {
            upper_failed = std::current_exception();
        }
    });
    EdgesNotClosed lower;
    std::exception_ptr lower_failed;
    try {
        lower = count_unmatched_sides<Side>(corners, 0, vertices / 2);
    } catch (...) {
        lower_failed = std::current_exception();
    }
    other.join();
    for (const std::exception_ptr& failed : {lower_failed, upper_failed})
        if (failed)
            std::rethrow_exception(failed);
    return {lower.open + upper.open, lower.same_way + upper.same_way, lower.crowded + upper.crowded,
            lower.of_no_length + upper.of_no_length, lower.unmatched_sides + upper.unmatched_sides};
}

} // namespace

EdgesNotClosed edges_not_closed(const std::vector<std::uint32_t>& corners, std::size_t vertices)
{
    // Half the memory to sort when the sides fit in 32 bits, as they do on
    // any mesh of fewer than two billion vertices.
    if (vertices < (std::size_t{1} << 31))
        return count_unmatched_sides_in_halves<std::uint32_t>(corners, vertices);
    return count_unmatched_sides_in_halves<std::uint64_t>(corners, vertices);
}

int unmatched_sides(const std::vector<std::uint32_t>& corners, std::size_t vertices)
{
    return edges_not_closed(corners, vertices).unmatched_sides;
}

} // namespace host
