// The last touches on a glTF file that assimp's exporter wrote, which its
// options cannot ask for: the program named in `asset.generator`, only the
// extensions some part of the file uses listed in `extensionsUsed` (and
// `extensionsRequired`), and every buffer and image URI percent-encoded as
// glTF's URI rule asks (a file name "a b.bin" becomes "a%20b.bin").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace host {

// The JSON text of a .gltf file, finished; nullopt when it is not JSON.
std::optional<std::string> finish_gltf_json(std::string_view json, std::string_view generator);

// A whole .glb file with its JSON chunk finished and its lengths made
// right; nullopt when it is not a glb file whose first chunk is JSON.
std::optional<std::string> finish_glb(std::string_view glb, std::string_view generator);

// `text` with every byte other than an unreserved one (letters, digits,
// "-", ".", "_", "~") and "/" written as %HH.
std::string percent_encoded(std::string_view text);

} // namespace host
