// The host's writers of the plain mesh formats: OBJ with its material
// library, binary STL and binary PLY. Each writes the whole file into memory
// in one pass over the scene, as the glTF writer does, with no copy of the
// scene in between.
//
// The three lay the scene out as host/scene_export.h says, in millimetres
// and +Z up, with the triangles of each part grouped by face colour into
// colour groups (per translator mesh, colours in the order they first
// appear, faces in the order given), and the materials of the scene
// numbered in the order their colours first appear:
// - OBJ: per colour group, in part order, a group named after the mesh
//   (`g`) that uses the colour's material (`usemtl`); the material library
//   holds one material per distinct colour, its diffuse colour `Kd`, or the
//   fallback colour alone when there is no triangle. Vertex positions and
//   normals are each listed once, numbers written by std::to_chars with
//   nine significant digits ("%.9g"), which read back as the float written.
// - STL: the binary form, 80-byte header, the triangle count, and per
//   triangle the unit sum of its corner normals, its three corners and a
//   zero attribute; the triangles ordered by material, then part. A scene
//   without a triangle is written as an empty text STL, since a binary one
//   of no triangle reads as an empty file.
// - PLY: binary little-endian; one `vertex` element (float x, y, z, nx, ny,
//   nz, and the colour as uchar red, green, blue, alpha, each component
//   times 255 rounded), corners of one colour group with equal position and
//   normal made one vertex; one `face` element whose list is named
//   `vertex_indices` (uchar count, int indices). Ordered by material, then
//   part, as STL. The body never opens with a line feed, which assimp's
//   reader would take for the end of the header. A scene without a
//   triangle holds one vertex at the origin and no face.
// Each file names this program and its version where its format keeps
// such a note: the OBJ and MTL's first comment line, PLY's `comment`, the
// binary STL's 80-byte header and a text STL's solid name.
// Equal means equal as numbers: -0 and 0 are one value. The files are the
// ones assimp's exporters wrote before, byte for byte, but for that note,
// PLY's list name and its first vertex.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/scene.h"

namespace host {

struct ObjFiles {
    std::string obj; // names the library `library_name` in its `mtllib`
    std::string mtl;
};

// The OBJ file of `scene` and its material library `library_name`. Faces
// without a colour take their part's, else `fallback`.
ObjFiles obj_files(const Scene& scene, std::string_view library_name, const Colour& fallback);

// The binary STL file of `scene`; nullopt with `fault` set when it holds
// more triangles than the format's 32-bit count can.
std::optional<std::string> stl_file(const Scene& scene, std::string& fault);

// The binary PLY file of `scene`, colours as OBJ takes them; nullopt with
// `fault` set when it holds more vertices than 32-bit indices can name.
std::optional<std::string> ply_file(const Scene& scene, const Colour& fallback, std::string& fault);

} // namespace host
