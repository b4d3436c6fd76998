// The checks a scene passes before it is written. The host writes what the
// translator gave it and takes files it does not control, so it is the last
// place where a mesh that no viewer can load is stopped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/corner_welder.h"
#include "host/scene.h"

namespace host {

// Brings every face and part colour into 0..1: a component below 0 becomes
// 0, one above 1 becomes 1, and a colour with a component that is not a
// number is dropped (the face then takes its part's colour, the part the
// writer's grey). Returns one note per part changed, naming the part and
// how many colours were changed.
std::vector<std::string> clamp_colours(Scene& scene);

// The first fault that keeps the scene from being written, naming its part:
// a position or a normal that is not a finite number, or a triangle with two
// equal corners. Empty when there is none.
std::string scene_fault(const Scene& scene);

// Where a part lies for 32-bit positions: the largest magnitude of any
// coordinate of its triangles (millimetres) and the step between 32-bit
// numbers there (millimetres), which is how far apart two corners must be to
// stay apart once handed over as the host holds them.
struct PartReach {
    double farthest = 0;
    double step = 0;
};
PartReach part_reach(const Part& part);

// The kernel's linear resolution in millimetres: distinct vertices of a
// sound part lie at least this far apart.
inline constexpr double KERNEL_RESOLUTION_MM = 1e-5;

// The 32-bit step (millimetres) from which a part lies too far out for its
// positions to be written as they are scaled to other units, or for an open
// solid to be put down to the file: a micrometre, reached 8.4 m out.
inline constexpr double FAR_STEP_MM = 1e-3;

// Leaves out of the part the triangles with two equal corners when the part
// lies where the 32-bit step is coarser than the kernel's resolution, so
// that corners the kernel kept apart may have fallen together: such a
// triangle has no area, and the sides it had pair off with each other, so
// leaving it out keeps a closed mesh closed. A part nearer the origin is left
// as it is (there two equal corners are a fault `scene_fault` names). The
// number of triangles left out.
std::size_t drop_collapsed_triangles(Part& part);

// The sides of the part's mesh (the triangles of all its faces together,
// corners matched by equal positions) that are not met exactly once each
// way; 0 for a closed, edge-manifold mesh, as a solid's is when all its faces
// were faceted. A side from a corner to itself is its own reverse: it is
// matched when met once.
int unmatched_sides(const Part& part);
// The same of the triangles `corners` (three vertex numbers each, every one
// below `vertices`), in time linear in their number.
int unmatched_sides(const std::vector<std::uint32_t>& corners, std::size_t vertices);

// The edges of the part's mesh (corners matched by equal positions) that
// do not close it, by what meets them: one triangle (an open edge, at a
// gap or the rim of a hole), two that run the same way (a face turned
// round), or more than two (a fin, or solids that touch along it); and
// the edges of no length (from a corner to itself, in a triangle whose
// corners fell together) met other than once. All 0 for a closed,
// edge-manifold mesh; one at least is not 0 whenever `unmatched_sides`,
// the sides those edges hold that are not met once each way, is not.
struct EdgesNotClosed {
    int open = 0;
    int same_way = 0;
    int crowded = 0;
    int of_no_length = 0;
    int unmatched_sides = 0;
};
// Of the part, its corners numbered once.
EdgesNotClosed edges_not_closed(const Part& part);
// Of the triangles `corners` (three vertex numbers each, every one below
// `vertices`), in time linear in their number.
EdgesNotClosed edges_not_closed(const std::vector<std::uint32_t>& corners, std::size_t vertices);

// The part's corners, three per triangle in the order the triangles come
// (meshes, faces, triangles), each numbered by its vertex in `vertices`,
// which are started afresh: corners at one position (-0 the same as 0)
// share a number, numbers given in the order the positions are first met
// (the numbering the 3MF writer gives an object's vertices).
std::vector<std::uint32_t> numbered_corners(const Part& part, PositionVertices& vertices);
// The same into `corners` through a welder the caller keeps from part to
// part.
void number_corners(const Part& part, PositionVertices& vertices, CornerWelder<PositionVertices>& welder,
                    std::vector<std::uint32_t>& corners);

// Whether the part holds a triangle: whether a viewer could show it.
bool has_triangles(const Part& part);

// The number of the part's vertices: the distinct positions of its
// triangles' corners (-0 the same as 0).
std::size_t distinct_positions(const Part& part);

} // namespace host
