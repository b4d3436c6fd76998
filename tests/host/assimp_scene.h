// The assimp scene of a scene, laid out as host/scene_export.h describes
// (a root named after the scene, turned to +Y up for glTF; a node per part;
// a mesh per distinct face colour of each translator mesh, with a material
// of that colour; PLY's colours per vertex; a point at the origin for a
// format that holds no empty scene), in the units of the format. Tests hand
// it to assimp's exporters and readers; the program does not use it.
#pragma once

#include "host/scene_export.h"

struct aiScene;

namespace host_test {

// The caller owns the result (delete it).
aiScene* assimp_scene(const host::Scene& scene, const host::OutputFormat& format);

} // namespace host_test
