// Writing a scene in the format named by the output file's extension, by
// the host's own writers: glTF (host/gltf_write.h), 3MF (host/three_mf.h),
// and OBJ, STL and PLY (host/mesh_files.h). assimp's exporters copy and
// weld the whole scene again, a formatted stream per number, far slower
// than the import itself; and assimp's 3MF writer puts several meshes into
// one object. The program does not link assimp; the tests read every format
// back through it.
//
// Layout of the written scene: a root node named after the scene, one child
// node per part that has triangles, named after the part (a part without,
// an assembly among them, is not written), and under each part one mesh per
// distinct face colour (in the order the colours first appear), named after
// the translator's mesh, with a material of that diffuse colour. Faces with no
// colour of their own take the part's colour, else a light grey.
//
// Up axis: the kernel's +Z is up. glTF says +Y is up, so a glTF file's root
// node holds a rotation of -90 degrees about X (x, y, z -> x, z, -y); the
// positions and normals in its buffers stay as the translator gave them, in
// metres, and every other format keeps Z up, as CAD and slicing programs
// expect.
//
// glTF files name this program as their generator and carry, in the
// `extras` of the root node, the name of the file imported ("source") and,
// in those of each part's node, the part's information text ("info").
//
// Material names are one token each (host/materials.h). STL and PLY are
// written binary; PLY names its face list `vertex_indices`, as most readers
// expect.
//
// Units: glTF defines its unit as the metre, so .glb and .gltf get metres;
// OBJ, STL, PLY and 3MF keep the translator's millimetres (3MF declares
// "millimeter" in its model).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/scene.h"

namespace host {

struct OutputFormat {
    std::string_view extension; // lower case, with the dot
    std::string_view assimp_id; // assimp's name of the format's exporter
    double metres_per_unit;     // of the file's coordinates
    // The format has no material colours that assimp writes, so colours go
    // with every vertex.
    bool vertex_colours;
    // assimp reads back no file of this format without a vertex, so an empty
    // scene is written as one point at the origin.
    bool empty_needs_point;
    // glTF: +Y is up, so the root node turns the kernel's Z-up scene by -90
    // degrees about X; the positions stay as the translator gave them.
    bool y_up = false;
};

// The format of `path` by its extension, compared without regard to case;
// nullopt when the extension names none.
std::optional<OutputFormat> output_format_for(std::string_view path);

// The extensions accepted, for messages: ".glb, .gltf, .obj, .stl, .ply, .3mf".
std::string output_extensions();

// Writes `scene` to `path` in `format`, with the companion files the format
// keeps beside it (a .gltf's .bin, an .obj's .mtl): all of them whole, or
// none (platform/whole_files.h). Returns an empty text on success, else
// why the scene or a file could not be written (naming the file when it is
// a companion).
std::string write_scene(const Scene& scene, const OutputFormat& format, const std::string& path);

} // namespace host
