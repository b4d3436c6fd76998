// The host's glTF 2.0 writer: the .glb file of a scene, or the JSON of a
// .gltf file and the binary buffer that goes beside it.
//
// The layout is the one host/scene_export.h describes: node 0 the root,
// named after the scene (or "Gravolith"), holding the turn from the kernel's
// +Z up to glTF's +Y up as its matrix, and the source file's name in its
// `extras`; nodes 1 to N the parts that have triangles, in order, each with
// its information text in its `extras` and its mesh (a part without
// triangles, an assembly among them, gets no node). A part's mesh holds
// one primitive per distinct face colour of each of its translator meshes
// (colours in the order they first appear), named after the first of those
// meshes; every primitive has one material per distinct colour of the
// scene (metallic 0, roughness 0.5). Positions are in metres, normals the
// translator's made unit vectors; the corners of a primitive that have the same
// position and normal are one vertex. The buffer holds three views: every
// primitive's positions, then every primitive's normals (both with a stride
// of 12 bytes), then every primitive's indices, each primitive's starting on
// a 4-byte boundary; indices are 16-bit when the primitive has fewer than
// 65,535 vertices, else 32-bit.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/scene.h"

namespace host {

struct GltfFiles {
    // The .glb up to its binary chunk's bytes, or the .gltf's JSON.
    std::string file;
    // The binary buffer's bytes, in order, in `memory`: the rest of the
    // .glb, or the .gltf's buffer file; empty when there is no triangle.
    std::vector<std::string_view> buffer;
    std::shared_ptr<const void> memory;
};

// The glTF files of `scene`: a .glb when `binary`, else a .gltf whose buffer
// (when there is a triangle) is the file named `buffer_name`, beside it.
// Faces without a colour take their part's, else `fallback`. `generator`
// names the program in `asset`. Sets `fault` and answers nullopt when a
// position or normal is not a finite number, or the file would pass the
// 4 GiB that a glb's lengths can hold.
std::optional<GltfFiles> gltf_files(const Scene& scene, bool binary, std::string_view buffer_name,
                                    std::string_view generator, const Colour& fallback, std::string& fault);

} // namespace host
