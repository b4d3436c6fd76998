// The last touches on a glTF file that assimp's exporter wrote, which its
// options cannot ask for: the program named in `asset.generator`, only the
// extensions some part of the file uses listed in `extensionsUsed` (and
// `extensionsRequired`), and every buffer and image URI percent-encoded as
// glTF's URI rule asks (a file name "a b.bin" becomes "a%20b.bin"); and,
// when node extras are given, each node's `extras` (the source file's name
// on the root, each part's information text on its node).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace host {

// Text members to put into a node's `extras`, by the node's index and name:
// a node gets them only when its name is the one given, so that a writer
// that orders its nodes otherwise loses the extras, never misplaces them.
struct NodeExtras {
    std::string name;
    std::map<std::string, std::string> members;
};

// The JSON text of a .gltf file, finished; nullopt when it is not JSON.
std::optional<std::string> finish_gltf_json(std::string_view json, std::string_view generator,
                                            const std::map<std::size_t, NodeExtras>& extras = {});

// A whole .glb file with its JSON chunk finished and its lengths made
// right; nullopt when it is not a glb file whose first chunk is JSON.
std::optional<std::string> finish_glb(std::string_view glb, std::string_view generator,
                                      const std::map<std::size_t, NodeExtras>& extras = {});

// Appends `text` to `out` as a JSON string: quotes and backslashes escaped,
// control characters as escapes, other bytes as they are.
void append_json_string(std::string& out, std::string_view text);

// `text` with every byte other than an unreserved one (letters, digits,
// "-", ".", "_", "~") and "/" written as %HH.
std::string percent_encoded(std::string_view text);

} // namespace host
