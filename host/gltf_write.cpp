// The host's glTF writer (see host/gltf_write.h). One pass over the scene
// welds each primitive's corners, through a hash table of their positions
// and normals, straight into the views of the binary buffer, recording
// what the JSON will say of it; the JSON is then written once, from those
// records, into the file. Nothing is kept per triangle but its indices.
#include "host/gltf_write.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "host/corner_welder.h"
#include "host/gltf_json.h"
#include "host/materials.h"
#include "host/scene_check.h"

#include <sys/mman.h>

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

void append_count(std::string& out, std::uint64_t value)
{
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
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

// A part's information text as a glTF reader shows it: the translator's
// "\r\n" line ends made plain "\n", and a row of "=" (the rule it draws
// under the text in the viewer's panel) left out, with the blank lines
// that end the text.
std::string plain_info_text(std::string_view text)
{
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(at, end - at);
        if (line.empty() || line.find_first_not_of('=') != std::string_view::npos) {
            out += line;
            out += '\n';
        }
        at = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// The JSON text of one primitive's records (its accessors, its entry in its
// mesh), made in a buffer of its own and appended to the document at once:
// an append to the document per token costs more than the token. Its text
// is of fixed words, counts of at most 20 digits and reals of at most 16
// characters, far from the buffer's length.
class Record {
public:
    Record& put(std::string_view text)
    {
        std::memcpy(at_, text.data(), text.size());
        at_ += text.size();
        return *this;
    }
    Record& count(std::uint64_t value)
    {
        at_ = std::to_chars(at_, at_ + 20, value).ptr;
        return *this;
    }
    // The fewest digits that read back as `value` (see put_json_float).
    Record& real(float value)
    {
        at_ = put_json_float(at_, value);
        return *this;
    }
    void append_to(std::string& out) const { out.append(text_, static_cast<std::size_t>(at_ - text_)); }

    Record() = default;
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;

private:
    char text_[1024];
    char* at_ = text_;
};

// Bytes appended to room taken once, left unwritten until written: a view
// of the binary buffer is given room for its largest possible size, of
// which pages never written are never taken from the system.
class Bytes {
public:
    void reserve(std::size_t capacity)
    {
        data_ = large_memory<char>(capacity);
        capacity_ = capacity;
        size_ = 0;
    }
    // Room for `bytes` more at the end, taken by the caller writing them.
    char* extend(std::size_t bytes)
    {
        if (size_ + bytes > capacity_) { // never, with the room given; kept sound all the same
            LargeMemory<char> larger = large_memory<char>(std::max(2 * capacity_, size_ + bytes));
            std::memcpy(larger.get(), data_.get(), size_);
            data_ = std::move(larger);
            capacity_ = std::max(2 * capacity_, size_ + bytes);
        }
        char* at = data_.get() + size_;
        size_ += bytes;
        return at;
    }
    // Keeps the first `size` bytes (at most as many as there are).
    void resize(std::size_t size) { size_ = std::min(size, size_); }
    void pad_to_4()
    {
        const std::size_t pad = (4 - size_ % 4) % 4;
        std::memset(extend(pad), 0, pad);
    }
    std::size_t size() const { return size_; }
    const char* data() const { return data_.get(); }
    char* data() { return data_.get(); }

private:
    LargeMemory<char> data_;
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
};

// What the JSON says of one primitive, once its vertices and indices are
// in the buffer.
struct PrimitiveRecord {
    std::size_t material;
    std::size_t vertices;
    std::size_t indices;
    bool short_indices;
    std::size_t positions_at, normals_at, indices_at; // byte offsets into the three views
    std::array<float, 3> min, max;
};

// What the JSON says of one part: its primitives, and the name of its mesh
// (the first translator mesh that gave a primitive). Only a part with a
// primitive is recorded, so each record has a mesh name.
struct PartRecord {
    const Part* part;
    std::size_t first_primitive;
    std::size_t primitives;
    const std::string* mesh_name;
    // Millimetres: the corner of the part's box its positions are written
    // from, which its node's translation puts back; zero for a part near the
    // origin, written as given.
    std::array<float, 3> origin{};
};

// Where a part so far out that its 32-bit positions step a micrometre or
// more is written from: scaled to metres there, neighbouring positions may
// fall together (the metre's step is up to twice the millimetre's scaled),
// while the positions less a corner of the part's box, small numbers, scale
// without loss. Along each axis the box's end nearer the origin, when the
// box lies on one side of the origin within twice that end's distance (the
// subtraction is then exact); else 0. Zero for a part nearer the origin.
std::array<float, 3> part_origin(const Part& part)
{
    if (part_reach(part).step < FAR_STEP_MM)
        return {};
    std::array<float, 3> low{INFINITY, INFINITY, INFINITY};
    std::array<float, 3> high{-INFINITY, -INFINITY, -INFINITY};
    for (const Mesh& mesh : part.meshes)
        for (const Face& face : mesh.faces)
            for (const Triangle& triangle : face.triangles)
                for (std::size_t k = 0; k < 9; ++k)
                    if (const float p = triangle.positions[k]; std::isfinite(p)) {
                        low[k % 3] = std::min(low[k % 3], p);
                        high[k % 3] = std::max(high[k % 3], p);
                    }
    std::array<float, 3> origin{};
    for (std::size_t a = 0; a < 3; ++a) {
        if (low[a] > 0 && high[a] <= 2 * low[a])
            origin[a] = low[a];
        else if (high[a] < 0 && low[a] >= 2 * high[a])
            origin[a] = high[a];
    }
    return origin;
}

// The vertices of one primitive, kept straight in the views of the binary
// buffer: a vertex is its position (scaled) and its normal (made a unit
// vector), and a corner is the vertex whose bits, as written, it has.
class PrimitiveVertices {
public:
    using Key = std::array<std::uint32_t, 6>;

    // Starts a primitive whose vertices go to the end of `positions` and
    // `normals`, positions scaled by `scale`.
    void start(float scale, const std::array<float, 3>& origin, Bytes& positions, Bytes& normals)
    {
        scale_ = scale;
        origin_ = origin;
        positions_ = &positions;
        normals_ = &normals;
        first_position_ = positions.size();
        first_normal_ = normals.size();
        min_ = {INFINITY, INFINITY, INFINITY};
        max_ = {-INFINITY, -INFINITY, -INFINITY};
    }

    // The bits of corner `k` of `triangle`, as given: its position, then
    // its normal.
    static Key given(const Triangle& triangle, std::size_t k)
    {
        Key bits;
        std::memcpy(bits.data(), &triangle.positions[3 * k], 12);
        std::memcpy(bits.data() + 3, &triangle.normals[3 * k], 12);
        return bits;
    }

    // The bits of the vertex of corner `k`, as written.
    Key made(const Triangle& triangle, std::size_t k) const
    {
        const std::array<float, 3> n = unit(&triangle.normals[3 * k]);
        Key bits;
        for (std::size_t a = 0; a < 3; ++a) {
            const float p = (triangle.positions[3 * k + a] - origin_[a]) * scale_;
            std::memcpy(&bits[a], &p, 4);
        }
        std::memcpy(bits.data() + 3, n.data(), 12);
        return bits;
    }

    // The bits of the primitive's vertex `vertex`, as written.
    Key key_of(std::uint32_t vertex) const
    {
        Key bits;
        std::memcpy(bits.data(), positions_->data() + first_position_ + 12 * std::size_t{vertex}, 12);
        std::memcpy(bits.data() + 3, normals_->data() + first_normal_ + 12 * std::size_t{vertex}, 12);
        return bits;
    }

    // Writes the vertex `made` to the views; false when it is not finite.
    bool add(const Key& made, const Triangle&, std::size_t)
    {
        std::array<float, 6> values;
        std::memcpy(values.data(), made.data(), 24);
        for (const float value : values)
            if (!std::isfinite(value))
                return false;
        std::memcpy(positions_->extend(12), values.data(), 12);
        std::memcpy(normals_->extend(12), values.data() + 3, 12);
        for (std::size_t k = 0; k < 3; ++k) {
            min_[k] = std::min(min_[k], values[k]);
            max_[k] = std::max(max_[k], values[k]);
        }
        return true;
    }

    const std::array<float, 3>& min() const { return min_; }
    const std::array<float, 3>& max() const { return max_; }

private:
    float scale_ = 1;
    std::array<float, 3> origin_{}; // millimetres, taken from each position before it is scaled
    Bytes* positions_ = nullptr;
    Bytes* normals_ = nullptr;
    std::size_t first_position_ = 0, first_normal_ = 0; // where the primitive begins in the views
    std::array<float, 3> min_{};
    std::array<float, 3> max_{};
};

// Welds the corners of one primitive at a time straight into the views of
// the binary buffer: a corner with the position and normal (bit for bit, as
// written) of an earlier corner of the primitive is that vertex again, and
// vertices are numbered in the order their first corners come.
class Welder {
public:
    // Starts a primitive of `triangles` triangles whose vertices go to the
    // end of `positions` and `normals`, and whose indices, 32-bit until
    // finish(), to the end of `indices`; positions are scaled by `scale`.
    void start(std::size_t triangles, float scale, const std::array<float, 3>& origin, Bytes& positions,
               Bytes& normals, Bytes& indices)
    {
        indices_ = &indices;
        first_index_ = indices.size();
        vertices_.start(scale, origin, positions, normals);
        // Room for every index at once: nothing else is added to the
        // indices until the primitive ends.
        welder_.start(vertices_, triangles, triangles, indices.extend(12 * triangles));
        finite_ = true;
    }

    // Welds the corners of one face's `triangles`; false when a corner, or
    // one before it, is not finite.
    bool add_face(const std::vector<Triangle>& triangles)
    {
        finite_ = finite_ && welder_.add_face(triangles);
        return finite_;
    }

    // Ends the primitive: its indices made 16-bit when they fit, and padded
    // to 4 bytes; false when a corner was not finite.
    bool finish()
    {
        if (!finite_)
            return false;
        const std::size_t count = index_count();
        if (short_indices()) {
            // Narrowed in place: each 16-bit index is written at or before
            // the 32-bit one it comes from, which has been read.
            char* at = indices_->data() + first_index_;
            for (std::size_t k = 0; k < count; ++k) {
                std::uint32_t index;
                std::memcpy(&index, at + 4 * k, 4);
                const auto narrow = static_cast<std::uint16_t>(index);
                std::memcpy(at + 2 * k, &narrow, 2);
            }
            indices_->resize(first_index_ + 2 * count);
        } else {
            indices_->resize(first_index_ + 4 * count);
        }
        indices_->pad_to_4();
        return true;
    }

    std::size_t vertices() const { return welder_.vertices(); }
    std::size_t index_count() const { return welder_.index_count(); }
    bool short_indices() const { return vertices() < SHORT_INDEX_VERTICES; }
    const std::array<float, 3>& min() const { return vertices_.min(); }
    const std::array<float, 3>& max() const { return vertices_.max(); }

private:
    Bytes* indices_ = nullptr;
    std::size_t first_index_ = 0; // where the primitive begins in the indices
    PrimitiveVertices vertices_;
    CornerWelder<PrimitiveVertices> welder_;
    bool finite_ = true;
};

// The scene walked once: every primitive welded into the three views of
// the binary buffer, and what the JSON will say of it recorded; the JSON is
// then written in one pass from the records, straight into the file.
class Writer {
public:
    // A writer for `scene`, its views given room for all of it at once.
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
        // one primitive per face (whose indices are padded to 4 bytes).
        positions_.reserve(36 * triangles);
        normals_.reserve(36 * triangles);
        indices_.reserve(12 * triangles + 4 * faces);
        parts_.reserve(scene.parts.size());
        primitives_.reserve(faces);
    }

    // Welds the part's primitives into the buffer and records them (a part
    // with none is not recorded); false with `fault` set when the part
    // cannot be written.
    bool add_part(const Part& part, std::string& fault)
    {
        const Colour part_colour = part.colour.value_or(fallback_);
        PartRecord record{&part, primitives_.size(), 0, nullptr, part_origin(part)};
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
                const std::size_t positions_at = positions_.size(), normals_at = normals_.size();
                const std::size_t indices_at = indices_.size();
                welder_.start(triangles, scale_, record.origin, positions_, normals_, indices_);
                for (; first < end; ++first)
                    if (!welder_.add_face(faces_by_colour_[first].second->triangles))
                        return not_finite(part, fault);
                if (!welder_.finish())
                    return not_finite(part, fault);
                primitives_.push_back(PrimitiveRecord{material_index(colours_[c]), welder_.vertices(),
                                                      welder_.index_count(), welder_.short_indices(), positions_at,
                                                      normals_at, indices_at, welder_.min(), welder_.max()});
                ++record.primitives;
                if (record.mesh_name == nullptr)
                    record.mesh_name = &mesh.name;
                if (bin_size() > GLB_LIMIT) {
                    fault = "the model is too large for a glTF file";
                    return false;
                }
            }
        }
        // A part without triangles (an assembly, a part whose every face
        // was left out) has nothing to show: it gets no node, as it gets
        // no object in 3MF and no group in OBJ.
        if (record.primitives > 0)
            parts_.push_back(record);
        return true;
    }

    // Room for the JSON document: its records at their longest, and the
    // names they hold, each escaped at most six bytes a byte.
    std::size_t json_room(const Scene& scene, std::string_view generator, std::string_view buffer_uri) const
    {
        std::size_t names = scene.name.size() + generator.size() + buffer_uri.size();
        for (const PartRecord& part : parts_) {
            names += part.part->name.size() + part.part->info_text.size() + part.mesh_name->size();
        }
        return 1024 + 6 * names + 3 * buffer_uri.size() + (96 + PART_TRANSLATION_TEXT) * parts_.size() + PRIMITIVE_TEXT * primitives_.size() +
               ACCESSOR_TEXT * 3 * primitives_.size() + MATERIAL_TEXT * material_count_;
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
        if (!parts_.empty()) {
            out += ",\"children\":[";
            for (std::size_t p = 1; p <= parts_.size(); ++p) {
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
        for (std::size_t mesh = 0; mesh < parts_.size(); ++mesh) {
            const PartRecord& part = parts_[mesh];
            out += ",{\"name\":";
            append_json_string(out, part.part->name);
            // Each part recorded has a mesh, the part's own, at its place.
            out += ",\"mesh\":";
            append_count(out, mesh);
            if (part.origin != std::array<float, 3>{}) {
                out += ",\"translation\":[";
                for (std::size_t a = 0; a < 3; ++a) {
                    if (a > 0)
                        out += ',';
                    // The corner in metres, as a double: a float would lose
                    // what the relative positions keep.
                    char text[32];
                    const double metres = static_cast<double>(part.origin[a]) * static_cast<double>(scale_);
                    out.append(text, std::to_chars(text, text + sizeof text, metres).ptr);
                }
                out += ']';
            }
            if (const std::string info = plain_info_text(part.part->info_text); !info.empty()) {
                out += ",\"extras\":{\"info\":";
                append_json_string(out, info);
                out += '}';
            }
            out += '}';
        }
        out += ']';
        if (!primitives_.empty()) {
            append_meshes(out);
            out += ",\"materials\":[";
            out += materials_;
            out += ']';
            append_accessors(out);
            // The positions, the normals and the indices of every primitive,
            // one after the other.
            const std::size_t views[][3] = {
                {0, positions_.size(), ARRAY_BUFFER},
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
    // The binary buffer: its three views, in order, in this writer's memory.
    std::vector<std::string_view> bin() const
    {
        std::vector<std::string_view> views;
        for (const Bytes* view : {&positions_, &normals_, &indices_})
            if (view->size() > 0)
                views.emplace_back(view->data(), view->size());
        return views;
    }

private:
    static bool not_finite(const Part& part, std::string& fault)
    {
        fault = "part '" + part.name + "' has a position or normal that is not a finite number";
        return false;
    }

    // The longest JSON text of a material, a primitive and an accessor, the
    // names apart: counts of at most 20 digits, reals of at most 16 bytes.
    static constexpr std::size_t MATERIAL_TEXT = 160;
    static constexpr std::size_t PRIMITIVE_TEXT = 64 + 4 * 20;
    // ",\"translation\":[x,y,z]", each a double at its longest.
    static constexpr std::size_t PART_TRANSLATION_TEXT = 16 + 3 * 26;
    static constexpr std::size_t ACCESSOR_TEXT = 96 + 3 * 20 + 2 * (9 + 3 * (JSON_FLOAT_TEXT + 1));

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
                append_json_float(materials_, component);
                materials_ += ',';
            }
            // Plain painted surfaces: without a metallic factor glTF takes
            // one of 1, which renders the colours nearly black.
            materials_ += "1],\"metallicFactor\":0,\"roughnessFactor\":0.5}}";
        }
        return it->second;
    }

    void append_meshes(std::string& out) const
    {
        out += ",\"meshes\":[";
        bool first_mesh = true;
        for (const PartRecord& part : parts_) {
            if (!first_mesh)
                out += ',';
            first_mesh = false;
            out += "{\"name\":";
            append_json_string(out, *part.mesh_name);
            out += ",\"primitives\":[";
            for (std::size_t p = part.first_primitive; p < part.first_primitive + part.primitives; ++p) {
                Record record;
                if (p > part.first_primitive)
                    record.put(",");
                record.put("{\"attributes\":{\"POSITION\":").count(3 * p).put(",\"NORMAL\":").count(3 * p + 1);
                record.put("},\"indices\":").count(3 * p + 2).put(",\"material\":").count(primitives_[p].material);
                record.put("}"); // mode: triangles, glTF's default
                record.append_to(out);
            }
            out += "]}";
        }
        out += ']';
    }

    // Puts an accessor of `count` elements of `type` at `offset` in `view`
    // (0 positions, 1 normals, 2 indices) into `record`.
    static void put_accessor(Record& record, std::size_t view, std::size_t offset, int component_type,
                             std::size_t count, const char* type, const std::array<float, 3>* min = nullptr,
                             const std::array<float, 3>* max = nullptr)
    {
        record.put("{\"bufferView\":").count(view);
        if (offset != 0)
            record.put(",\"byteOffset\":").count(offset);
        record.put(",\"componentType\":").count(static_cast<std::uint64_t>(component_type));
        record.put(",\"count\":").count(count).put(",\"type\":\"").put(type).put("\"");
        if (min != nullptr && max != nullptr)
            for (const auto& [name, bound] : {std::pair{",\"min\":[", min}, std::pair{",\"max\":[", max}})
                record.put(name).real((*bound)[0]).put(",").real((*bound)[1]).put(",").real((*bound)[2]).put("]");
        record.put("}");
    }

    // The three accessors of each primitive: its positions, its normals and
    // its indices.
    void append_accessors(std::string& out) const
    {
        out += ",\"accessors\":[";
        for (const PrimitiveRecord& p : primitives_) {
            Record record;
            if (&p != &primitives_.front())
                record.put(",");
            put_accessor(record, 0, p.positions_at, FLOAT, p.vertices, "VEC3", &p.min, &p.max);
            record.put(",");
            put_accessor(record, 1, p.normals_at, FLOAT, p.vertices, "VEC3");
            record.put(",");
            put_accessor(record, 2, p.indices_at, p.short_indices ? UNSIGNED_SHORT : UNSIGNED_INT, p.indices, "SCALAR");
            record.append_to(out);
        }
        out += ']';
    }

    float scale_; // millimetres to metres
    Colour fallback_;
    Bytes positions_, normals_, indices_; // the three views of the binary buffer
    std::vector<PartRecord> parts_;
    std::vector<PrimitiveRecord> primitives_;
    std::string materials_;
    std::size_t material_count_ = 0;
    std::map<std::array<float, 3>, std::size_t> material_of_colour_;
    // Reused from mesh to mesh and primitive to primitive.
    std::vector<Colour> colours_;
    std::vector<std::pair<std::size_t, const Face*>> faces_by_colour_;
    Welder welder_;
};

void append_u32(std::string& out, std::uint64_t value)
{
    const auto word = static_cast<std::uint32_t>(value);
    out.append(reinterpret_cast<const char*>(&word), 4); // this target is little-endian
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
    auto writer = std::make_shared<Writer>(scene, static_cast<float>(0.001), fallback);
    for (const Part& part : scene.parts)
        if (!writer->add_part(part, fault))
            return std::nullopt;
    const std::size_t bin_size = writer->bin_size();
    GltfFiles files;
    // The binary buffer is written from the views as they are, never copied.
    files.buffer = writer->bin();
    files.memory = writer;
    if (!binary) {
        writer->append_json(files.file, scene, generator, bin_size == 0 ? std::string_view() : buffer_name);
        return files;
    }
    // The header and the JSON chunk's header, their lengths set once known;
    // then the binary chunk's header, before the buffer.
    std::string& glb = files.file;
    glb.reserve(GLB_HEADER + 3 * CHUNK_HEADER + writer->json_room(scene, generator, {}));
    glb += "glTF";
    append_u32(glb, 2);
    append_u32(glb, 0);
    append_u32(glb, 0);
    glb += "JSON";
    writer->append_json(glb, scene, generator, {});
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
        append_u32(glb, bin_size);
        glb.append("BIN\0", 4);
    }
    return files;
}

} // namespace host
