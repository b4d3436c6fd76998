// The 3MF package of a scene, written by the host itself: assimp's writer
// puts one <mesh> per colour into each object, which 3MF forbids, and gives
// its coloured triangles no default property.
//
// The package holds [Content_Types].xml, _rels/.rels and 3D/3dmodel.model,
// deflated into a zip archive. The model is in millimetres, +Z up as the
// part was modelled, and holds:
// - one base-materials group (resource 1) with one base per distinct colour,
//   named as the other formats name their materials ("colour_R_G_B");
// - per part with triangles, one object named after the part, of type
//   model when its mesh is closed and oriented (a solid), else of type
//   surface (a sheet: an open body, which a slicer must not fill), with one
//   mesh: the part's triangles over its vertices (corners at the
//   same position shared), each triangle with its face's colour
//   (pid 1, p1), and the object's default property (pid 1, pindex) the
//   colour of its first triangle;
// - one build item per object.
#pragma once

#include <optional>
#include <string>

#include "host/scene.h"

namespace host {

// The bytes of the .3mf file of `scene`; nullopt when it cannot be
// compressed or holds more than a zip archive without its 64-bit extension
// can (4 GiB per file). A face without a colour takes its part's colour,
// else `fallback`, as in the other formats.
std::optional<std::string> three_mf_package(const Scene& scene, const Colour& fallback);

} // namespace host
