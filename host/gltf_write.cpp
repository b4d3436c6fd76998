// The host's glTF writer (see host/gltf_write.h). One pass over the scene
// fills the binary buffer primitive by primitive, welding each primitive's
// corners through a hash table of their positions and normals, and writes
// the JSON beside it; nothing is kept per triangle but its three indices.
#include "host/gltf_write.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "host/gltf_json.h"
#include "host/key_numbers.h"
#include "host/scene_export.h"

namespace host {

namespace {

constexpr int ARRAY_BUFFER = 34962;
constexpr int ELEMENT_ARRAY_BUFFER = 34963;
constexpr int FLOAT = 5126;
constexpr int UNSIGNED_SHORT = 5123;
constexpr int UNSIGNED_INT = 5125;
// 16-bit indices reach 65,534: glTF keeps the largest value of an index
// type for primitive restart.
constexpr std::size_t SHORT_INDEX_VERTICES = 65535;
// A glb's header and chunk lengths are 32-bit.
constexpr std::uint64_t GLB_LIMIT = 0xFFFFFFFFu;
constexpr std::size_t GLB_HEADER = 12;
constexpr std::size_t CHUNK_HEADER = 8;
// Room enough for the JSON text of most accessors and primitives.
constexpr std::size_t ACCESSOR_TEXT = 192;
constexpr std::size_t PRIMITIVE_TEXT = 80;

// The shortest text that reads back as `value` as a double: a float written
// so reads back as exactly that float, which the accessor bounds need.
void append_real(std::string& out, double value)
{
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
}

void append_count(std::string& out, std::uint64_t value)
{
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
}

void append_bytes(std::string& out, const void* data, std::size_t bytes)
{
    out.append(static_cast<const char*>(data), bytes); // this target is little-endian
}

void pad_to_4(std::string& out, char pad)
{
    out.append((4 - out.size() % 4) % 4, pad);
}

// `normal` made a unit vector (left as it is when of length 0), as glTF
// asks: in float, as assimp's writers normalise theirs, so that a normal
// that was nearly of unit length becomes the float it always did.
std::array<float, 3> unit(const float* normal)
{
    const float length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    const float inverse = length > 0.0f ? 1.0f / length : 1.0f;
    return {normal[0] * inverse, normal[1] * inverse, normal[2] * inverse};
}

// One primitive's vertices (position and normal, corners with both equal
// made one) and its indices, refilled for each primitive; the arrays keep
// their room from one primitive to the next.
class Primitive {
public:
    // Empties the primitive for one of `triangles` triangles.
    void start(std::size_t triangles)
    {
        positions_.clear();
        normals_.clear();
        indices_.clear();
        indices_.reserve(3 * triangles);
        std::size_t slots = 16;
        while (slots < 6 * triangles) // at most 3 corners per triangle, kept under half full
            slots *= 2;
        slots_.assign(slots, 0);
        min_ = {INFINITY, INFINITY, INFINITY};
        max_ = {-INFINITY, -INFINITY, -INFINITY};
    }

    // Adds a corner at `position` (already in the file's unit) with the unit
    // `normal`; false when either is not finite.
    bool add_corner(const std::array<float, 3>& position, const std::array<float, 3>& normal)
    {
        std::array<std::uint32_t, 6> bits;
        std::memcpy(bits.data(), position.data(), 12);
        std::memcpy(bits.data() + 3, normal.data(), 12);
        const std::uint64_t hash = hash_of_words(bits);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t slot = static_cast<std::size_t>(hash) & mask;; slot = (slot + 1) & mask) {
            const std::uint32_t held = slots_[slot];
            if (held == 0) {
                for (int k = 0; k < 3; ++k)
                    if (!std::isfinite(position[k]) || !std::isfinite(normal[k]))
                        return false;
                const auto vertex = static_cast<std::uint32_t>(positions_.size() / 3);
                slots_[slot] = vertex + 1;
                positions_.insert(positions_.end(), position.begin(), position.end());
                normals_.insert(normals_.end(), normal.begin(), normal.end());
                for (int k = 0; k < 3; ++k) {
                    min_[k] = std::min(min_[k], position[k]);
                    max_[k] = std::max(max_[k], position[k]);
                }
                indices_.push_back(vertex);
                return true;
            }
            const std::size_t at = 3 * static_cast<std::size_t>(held - 1);
            if (std::memcmp(&positions_[at], position.data(), 12) == 0 && std::memcmp(&normals_[at], normal.data(), 12) == 0) {
                indices_.push_back(held - 1);
                return true;
            }
        }
    }

    std::size_t vertices() const { return positions_.size() / 3; }
    const std::vector<float>& positions() const { return positions_; }
    const std::vector<float>& normals() const { return normals_; }
    const std::vector<std::uint32_t>& indices() const { return indices_; }
    const std::array<float, 3>& min() const { return min_; }
    const std::array<float, 3>& max() const { return max_; }

private:
    std::vector<float> positions_;
    std::vector<float> normals_;
    std::vector<std::uint32_t> indices_;
    std::vector<std::uint32_t> slots_; // vertex + 1; 0: empty
    std::array<float, 3> min_{};
    std::array<float, 3> max_{};
};

// The JSON arrays and the binary buffer, filled as the scene is walked.
class Writer {
public:
    // A writer for `scene`, its arrays given room for all of it at once:
    // growing them piece by piece costs a fresh copy, and fresh pages, each
    // time they fill.
    Writer(const Scene& scene, float scale, const Colour& fallback) : scale_(scale), fallback_(fallback)
    {
        std::size_t faces = 0;
        std::size_t triangles = 0;
        for (const Part& part : scene.parts)
            for (const Mesh& mesh : part.meshes)
                for (const Face& face : mesh.faces) {
                    faces += !face.triangles.empty();
                    triangles += face.triangles.size();
                }
        // At most three vertices and three 32-bit indices per triangle, and
        // one primitive per face; pages never written are never taken.
        positions_.reserve(36 * triangles);
        normals_.reserve(36 * triangles);
        indices_.reserve(12 * triangles + 4 * faces);
        accessors_.reserve(3 * ACCESSOR_TEXT * faces);
        meshes_.reserve(PRIMITIVE_TEXT * faces);
        nodes_.reserve(64 * scene.parts.size());
    }

    // Adds the part's node and, when it has triangles, its mesh; false with
    // `fault` set when it cannot be written.
    bool add_part(const Part& part, std::string& fault)
    {
        const Colour part_colour = part.colour.value_or(fallback_);
        std::string primitives;
        const std::string* mesh_name = nullptr;
        for (const Mesh& mesh : part.meshes) {
            // The faces of this mesh by colour, colours in the order they
            // first appear.
            colours_.clear();
            faces_by_colour_.clear();
            for (const Face& face : mesh.faces) {
                if (face.triangles.empty())
                    continue;
                const Colour colour = face.colour.value_or(part_colour);
                const auto found = std::find(colours_.begin(), colours_.end(), colour);
                faces_by_colour_.push_back({static_cast<std::size_t>(found - colours_.begin()), &face});
                if (found == colours_.end())
                    colours_.push_back(colour);
            }
            // Each colour's faces together, in the order given.
            std::stable_sort(faces_by_colour_.begin(), faces_by_colour_.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            for (std::size_t first = 0; first < faces_by_colour_.size();) {
                const std::size_t c = faces_by_colour_[first].first;
                std::size_t end = first;
                std::size_t triangles = 0;
                for (; end < faces_by_colour_.size() && faces_by_colour_[end].first == c; ++end)
                    triangles += faces_by_colour_[end].second->triangles.size();
                primitive_.start(triangles);
                for (; first < end; ++first)
                    for (const Triangle& triangle : faces_by_colour_[first].second->triangles)
                        for (std::size_t corner = 0; corner < 3; ++corner) {
                            const float* p = &triangle.positions[3 * corner];
                            if (!primitive_.add_corner({p[0] * scale_, p[1] * scale_, p[2] * scale_},
                                                       unit(&triangle.normals[3 * corner]))) {
                                fault = "part '" + part.name + "' has a position or normal that is not a finite number";
                                return false;
                            }
                        }
                if (!primitives.empty())
                    primitives += ',';
                add_primitive(primitives, material_index(colours_[c]));
                if (mesh_name == nullptr)
                    mesh_name = &mesh.name;
                if (bin_size() > GLB_LIMIT) {
                    fault = "the model is too large for a glTF file";
                    return false;
                }
            }
        }

        if (!nodes_.empty())
            nodes_ += ',';
        nodes_ += "{\"name\":";
        append_json_string(nodes_, part.name);
        if (mesh_name != nullptr) {
            nodes_ += ",\"mesh\":";
            append_count(nodes_, mesh_count_++);
            if (!meshes_.empty())
                meshes_ += ',';
            meshes_ += "{\"name\":";
            append_json_string(meshes_, *mesh_name);
            meshes_ += ",\"primitives\":[";
            meshes_ += primitives;
            meshes_ += "]}";
        }
        if (!part.info_text.empty()) {
            nodes_ += ",\"extras\":{\"info\":";
            append_json_string(nodes_, part.info_text);
            nodes_ += '}';
        }
        nodes_ += '}';
        return true;
    }

    // Room for the JSON document: the arrays' text and some for the rest.
    std::size_t json_room(const Scene& scene, std::string_view generator, std::string_view buffer_uri) const
    {
        return nodes_.size() + meshes_.size() + materials_.size() + accessors_.size() + 8 * scene.parts.size() +
               2 * scene.name.size() + generator.size() + 4 * buffer_uri.size() + 1024;
    }

    // Appends the whole JSON document to `out`; `buffer_uri` empty for a
    // glb's own buffer.
    void append_json(std::string& out, const Scene& scene, std::string_view generator, std::string_view buffer_uri) const
    {
        out.reserve(out.size() + json_room(scene, generator, buffer_uri));
        out += "{\"asset\":{\"version\":\"2.0\",\"generator\":";
        append_json_string(out, generator);
        out += "},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"name\":";
        append_json_string(out, scene.name.empty() ? std::string_view("Gravolith") : std::string_view(scene.name));
        // -90 degrees about X, column by column: +Z up becomes +Y up.
        out += ",\"matrix\":[1,0,0,0,0,0,-1,0,0,1,0,0,0,0,0,1]";
        if (!scene.parts.empty()) {
            out += ",\"children\":[";
            for (std::size_t p = 1; p <= scene.parts.size(); ++p) {
                if (p > 1)
                    out += ',';
                append_count(out, p);
            }
            out += ']';
        }
        if (!scene.name.empty()) {
            out += ",\"extras\":{\"source\":";
            append_json_string(out, scene.name);
            out += '}';
        }
        out += '}';
        if (!nodes_.empty()) {
            out += ',';
            out += nodes_;
        }
        out += ']';
        if (!meshes_.empty()) {
            for (const auto& [name, items] : {std::pair{"meshes", &meshes_}, std::pair{"materials", &materials_},
                                              std::pair{"accessors", &accessors_}}) {
                out += ",\"";
                out += name;
                out += "\":[";
                out += *items;
                out += ']';
            }
            // The positions, the normals and the indices of every primitive,
            // one after the other.
            const std::size_t views[][3] = {{0, positions_.size(), ARRAY_BUFFER},
                                            {positions_.size(), normals_.size(), ARRAY_BUFFER},
                                            {positions_.size() + normals_.size(), indices_.size(), ELEMENT_ARRAY_BUFFER}};
            out += ",\"bufferViews\":[";
            for (const auto& [offset, length, target] : views) {
                if (&offset != &views[0][0])
                    out += ',';
                out += "{\"buffer\":0,\"byteOffset\":";
                append_count(out, offset);
                out += ",\"byteLength\":";
                append_count(out, length);
                if (target == ARRAY_BUFFER)
                    out += ",\"byteStride\":12";
                out += ",\"target\":";
                append_count(out, target);
                out += '}';
            }
            out += "],\"buffers\":[{\"byteLength\":";
            append_count(out, bin_size());
            if (!buffer_uri.empty()) {
                out += ",\"uri\":";
                append_json_string(out, percent_encoded(buffer_uri));
            }
            out += "}]";
        }
        out += '}';
    }

    // The binary buffer's length: a multiple of 4.
    std::size_t bin_size() const { return positions_.size() + normals_.size() + indices_.size(); }
    // Appends the binary buffer to `out`.
    void append_bin(std::string& out) const
    {
        out += positions_;
        out += normals_;
        out += indices_;
    }

private:
    std::size_t material_index(const Colour& colour)
    {
        const auto [it, added] = material_of_colour_.try_emplace({colour.red, colour.green, colour.blue}, material_count_);
        if (added) {
            if (material_count_++ > 0)
                materials_ += ',';
            materials_ += "{\"name\":";
            append_json_string(materials_, material_name(colour));
            materials_ += ",\"pbrMetallicRoughness\":{\"baseColorFactor\":[";
            for (const float component : {colour.red, colour.green, colour.blue}) {
                append_real(materials_, component);
                materials_ += ',';
            }
            // Plain painted surfaces: without a metallic factor glTF takes
            // one of 1, which renders the colours nearly black.
            materials_ += "1],\"metallicFactor\":0,\"roughnessFactor\":0.5}}";
        }
        return it->second;
    }

    // Appends an accessor of `count` elements of `type` at the end of
    // `view` (0 positions, 1 normals, 2 indices), then the `bytes` bytes of
    // `data` to the view; returns the accessor's index.
    std::size_t add_accessor(std::size_t view, const void* data, std::size_t bytes, int component_type,
                             std::size_t count, const char* type, const std::array<float, 3>* min = nullptr,
                             const std::array<float, 3>* max = nullptr)
    {
        std::string& bytes_of_view = view == 0 ? positions_ : view == 1 ? normals_ : indices_;
        if (accessor_count_ > 0)
            accessors_ += ',';
        accessors_ += "{\"bufferView\":";
        append_count(accessors_, view);
        if (!bytes_of_view.empty()) {
            accessors_ += ",\"byteOffset\":";
            append_count(accessors_, bytes_of_view.size());
        }
        accessors_ += ",\"componentType\":";
        append_count(accessors_, static_cast<std::uint64_t>(component_type));
        accessors_ += ",\"count\":";
        append_count(accessors_, count);
        accessors_ += ",\"type\":\"";
        accessors_ += type;
        accessors_ += '"';
        if (min != nullptr && max != nullptr)
            for (const auto& [name, bound] : {std::pair{"min", min}, std::pair{"max", max}}) {
                accessors_ += ",\"";
                accessors_ += name;
                accessors_ += "\":[";
                for (int k = 0; k < 3; ++k) {
                    if (k > 0)
                        accessors_ += ',';
                    append_real(accessors_, (*bound)[k]);
                }
                accessors_ += ']';
            }
        accessors_ += '}';
        append_bytes(bytes_of_view, data, bytes);
        // Each accessor of indices starts on a 4-byte boundary.
        pad_to_4(bytes_of_view, '\0');
        return accessor_count_++;
    }

    // Writes the primitive built in `primitive_` with material `material`.
    void add_primitive(std::string& primitives, std::size_t material)
    {
        const std::size_t vertices = primitive_.vertices();
        const std::size_t positions = add_accessor(0, primitive_.positions().data(), 4 * primitive_.positions().size(),
                                                   FLOAT, vertices, "VEC3", &primitive_.min(), &primitive_.max());
        const std::size_t normals =
            add_accessor(1, primitive_.normals().data(), 4 * primitive_.normals().size(), FLOAT, vertices, "VEC3");
        const std::vector<std::uint32_t>& indices = primitive_.indices();
        std::size_t index_accessor = 0;
        if (vertices < SHORT_INDEX_VERTICES) {
            short_indices_.assign(indices.begin(), indices.end());
            index_accessor = add_accessor(2, short_indices_.data(), 2 * short_indices_.size(), UNSIGNED_SHORT,
                                          indices.size(), "SCALAR");
        } else {
            index_accessor = add_accessor(2, indices.data(), 4 * indices.size(), UNSIGNED_INT, indices.size(), "SCALAR");
        }

        primitives += "{\"attributes\":{\"POSITION\":";
        append_count(primitives, positions);
        primitives += ",\"NORMAL\":";
        append_count(primitives, normals);
        primitives += "},\"indices\":";
        append_count(primitives, index_accessor);
        primitives += ",\"material\":";
        append_count(primitives, material);
        primitives += '}'; // mode: triangles, glTF's default
    }

    float scale_; // millimetres to metres
    Colour fallback_;
    std::string nodes_, meshes_, materials_, accessors_;
    std::string positions_, normals_, indices_; // the three views of the binary buffer
    std::size_t mesh_count_ = 0, material_count_ = 0, accessor_count_ = 0;
    std::map<std::array<float, 3>, std::size_t> material_of_colour_;
    // Reused from mesh to mesh and primitive to primitive.
    std::vector<Colour> colours_;
    std::vector<std::pair<std::size_t, const Face*>> faces_by_colour_;
    Primitive primitive_;
    std::vector<std::uint16_t> short_indices_;
};

void append_u32(std::string& out, std::uint64_t value)
{
    const auto word = static_cast<std::uint32_t>(value);
    append_bytes(out, &word, 4);
}

void put_u32(std::string& out, std::size_t at, std::uint64_t value)
{
    const auto word = static_cast<std::uint32_t>(value);
    std::memcpy(out.data() + at, &word, 4); // this target is little-endian
}

} // namespace

std::optional<GltfFiles> gltf_files(const Scene& scene, bool binary, std::string_view buffer_name,
                                    std::string_view generator, const Colour& fallback, std::string& fault)
{
    // Millimetres to metres, as a float, as the other formats scale.
    Writer writer(scene, static_cast<float>(0.001), fallback);
    for (const Part& part : scene.parts)
        if (!writer.add_part(part, fault))
            return std::nullopt;
    const std::size_t bin_size = writer.bin_size();
    GltfFiles files;
    if (!binary) {
        writer.append_json(files.file, scene, generator, bin_size == 0 ? std::string_view() : buffer_name);
        files.buffer.reserve(bin_size);
        writer.append_bin(files.buffer);
        return files;
    }
    // The header and the JSON chunk's header, their lengths set once known.
    std::string& glb = files.file;
    glb.reserve(GLB_HEADER + 2 * CHUNK_HEADER + writer.json_room(scene, generator, {}) + bin_size);
    glb += "glTF";
    append_u32(glb, 2);
    append_u32(glb, 0);
    append_u32(glb, 0);
    glb += "JSON";
    writer.append_json(glb, scene, generator, {});
    pad_to_4(glb, ' ');
    const std::size_t json_size = glb.size() - GLB_HEADER - CHUNK_HEADER;
    const std::uint64_t length = glb.size() + (bin_size == 0 ? 0 : CHUNK_HEADER + bin_size);
    if (length > GLB_LIMIT) {
        fault = "the model is too large for a glTF file";
        return std::nullopt;
    }
    put_u32(glb, 8, length);
    put_u32(glb, GLB_HEADER, json_size);
    if (bin_size > 0) {
        glb.reserve(length);
        append_u32(glb, bin_size);
        glb.append("BIN\0", 4);
        writer.append_bin(glb);
    }
    return files;
}

} // namespace host
