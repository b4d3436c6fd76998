// The checks a scene passes before it is written. The host writes what the
// translator gave it and takes files it does not control, so it is the last
// place where a mesh that no viewer can load is stopped.
#pragma once

#include <string>
#include <vector>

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

// The sides of the part's mesh (the triangles of all its faces together,
// corners matched by equal positions) that are not met exactly once each
// way; 0 for a closed, edge-manifold mesh, as a solid's is when all its faces
// were faceted.
int unmatched_sides(const Part& part);

} // namespace host
