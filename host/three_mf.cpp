// The host's 3MF writer: the model's XML, then a zip archive of the
// package's three files. See host/three_mf.h.
#include "host/three_mf.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include <libdeflate.h>

#include "host/key_numbers.h"
#include "host/materials.h"
#include "host/scene_check.h"
#include "host/version.h"

namespace host {

namespace {

// `text` fit for an XML attribute or element: the five special characters
// escaped, control characters as blanks, and a byte that does not belong
// to a UTF-8 character as "?" (a file name need not be UTF-8).
std::string xml_text(const std::string& text)
{
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        std::size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
        bool whole = length != 0 && at + length <= text.size();
        for (std::size_t k = 1; whole && k < length; ++k)
            whole = (static_cast<unsigned char>(text[at + k]) & 0xC0) == 0x80;
        if (!whole) {
            out += '?';
            ++at;
            continue;
        }
        if (length > 1) {
            out.append(text, at, length);
        } else {
            switch (byte) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += byte < 0x20 || byte == 0x7F ? ' ' : static_cast<char>(byte);
            }
        }
        at += length;
    }
    return out;
}

// Text written at its end into room reserved ahead and never cleared: a
// model of a million triangles is some 80 MB of text, whose pages a
// cleared reserve would touch twice, and whose lines, appended piece by
// piece to a string, would each check the string's room several times.
// A line is written after one check that its longest form fits.
class Text {
public:
    explicit Text(std::size_t room) { make_room(room); }

    // Room for `bytes` more, kept in one block (moved when it grows).
    void make_room(std::size_t bytes)
    {
        if (capacity_ - size_ >= bytes)
            return;
        const std::size_t capacity = std::max(2 * capacity_, size_ + bytes);
        std::unique_ptr<char[]> data(new char[capacity]);
        if (size_ > 0)
            std::memcpy(data.get(), data_.get(), size_);
        data_ = std::move(data);
        capacity_ = capacity;
    }

    // Each of these writes within the room made for it.
    template <std::size_t M>
    void put(const char (&literal)[M]) // a literal, without its final zero
    {
        std::memcpy(data_.get() + size_, literal, M - 1);
        size_ += M - 1;
    }
    // The shortest text that reads back as `value`.
    void put_number(float value) { size_ = std::to_chars(end(), data_.get() + capacity_, value).ptr - data_.get(); }
    void put_count(std::uint32_t value)
    {
        size_ = std::to_chars(end(), data_.get() + capacity_, value).ptr - data_.get();
    }

    void put(std::string_view piece)
    {
        std::memcpy(end(), piece.data(), piece.size());
        size_ += piece.size();
    }

    // Writes `piece`, making room for it.
    Text& operator+=(std::string_view piece)
    {
        make_room(piece.size());
        std::memcpy(end(), piece.data(), piece.size());
        size_ += piece.size();
        return *this;
    }

    std::string_view view() const { return {data_.get(), size_}; }

private:
    char* end() { return data_.get() + size_; }

    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0, capacity_ = 0;
};

// "#RRGGBB" of a colour in 0..1.
std::string display_colour(const Colour& colour)
{
    auto byte = [](float component) {
        const float clamped = component < 0 ? 0 : component > 1 ? 1 : component;
        return static_cast<unsigned>(clamped * 255.0f + 0.5f);
    };
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", byte(colour.red), byte(colour.green), byte(colour.blue));
    return text;
}

// Whether the triangles `corners` (three vertex numbers each) make a closed
// and oriented surface: every edge met exactly once in each direction, so
// that it joins two triangles that agree on which side is out. That is the
// mesh a 3MF object of type model must hold; anything else (a sheet, or a
// mesh with a slit or a flipped triangle) is a surface.
bool closed_and_oriented(const std::vector<std::uint32_t>& corners, std::size_t vertices)
{
    for (std::size_t t = 0; t + 2 < corners.size(); t += 3)
        for (std::size_t k = 0; k < 3; ++k)
            if (corners[t + k] == corners[t + (k + 1) % 3])
                return false;
    return unmatched_sides(corners, vertices) == 0;
}

// The longest <vertex .../> line (three shortest floats of at most 15
// characters) and <triangle .../> line (five numbers of at most 11).
constexpr std::size_t VERTEX_LINE = 30 + 3 * 15;
constexpr std::size_t TRIANGLE_LINE = 48 + 5 * 11;

// The model's XML, written into one block reserved for all of it: a model
// of a million triangles is some 80 MB of text, which copies of its pieces
// (and the pages they take) would cost more than the writing.
Text model_xml(const Scene& scene, const Colour& fallback)
{
    constexpr int MATERIALS_ID = 1;
    // The colours in the order their faces come, and the triangles.
    std::map<std::array<float, 3>, int> material_of_colour;
    std::vector<Colour> materials;
    auto material_index = [&](const Colour& colour) {
        const auto [it, added] =
            material_of_colour.try_emplace({colour.red, colour.green, colour.blue}, static_cast<int>(materials.size()));
        if (added)
            materials.push_back(colour);
        return it->second;
    };
    std::size_t all_triangles = 0;
    for (const Part& part : scene.parts) {
        const Colour part_colour = part.colour.value_or(fallback);
        for (const Mesh& mesh : part.meshes)
            for (const Face& face : mesh.faces)
                if (!face.triangles.empty()) {
                    material_index(face.colour.value_or(part_colour));
                    all_triangles += face.triangles.size();
                }
    }

    // Room for every triangle and at most three vertices of its own; pages
    // of the room not written are never touched.
    Text xml(4096 + 256 * scene.parts.size() + 128 * materials.size() + scene.name.size() +
             all_triangles * (TRIANGLE_LINE + 3 * VERTEX_LINE));
    xml += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<model unit=\"millimeter\" xml:lang=\"en-US\" "
           "xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\">\n";
    if (!scene.name.empty())
        xml += "<metadata name=\"Title\">" + xml_text(scene.name) + "</metadata>\n";
    xml += "<metadata name=\"Application\">" + program_banner() + "</metadata>\n";
    xml += "<resources>\n";
    // A group holds one base at least: a scene without triangles has none.
    if (!materials.empty()) {
        xml += "<basematerials id=\"" + std::to_string(MATERIALS_ID) + "\">\n";
        for (const Colour& colour : materials)
            xml += "<base name=\"" + material_name(colour) + "\" displaycolor=\"" + display_colour(colour) + "\"/>\n";
        xml += "</basematerials>\n";
    }

    std::string items;
    const std::string pid_p1 = "\" pid=\"" + std::to_string(MATERIALS_ID) + "\" p1=\"";
    int next_id = MATERIALS_ID + 1;
    KeyNumbers<3> vertex_of_position;
    for (const Part& part : scene.parts) {
        const Colour part_colour = part.colour.value_or(fallback);
        int first_material = -1;
        for (const Mesh& mesh : part.meshes)
            for (const Face& face : mesh.faces)
                if (!face.triangles.empty() && first_material < 0)
                    first_material = material_index(face.colour.value_or(part_colour));
        if (first_material < 0)
            continue; // a part without triangles has no mesh to give
        // The part's corners at the same position share a vertex, numbered
        // in the order the triangles first reach them.
        const std::vector<std::uint32_t> corners = numbered_corners(part, vertex_of_position);
        const std::string id = std::to_string(next_id++);
        // A solid is a model; a sheet, whose mesh has a boundary, is a
        // surface, which 3MF does not take for a volume to be filled.
        const char* type = closed_and_oriented(corners, vertex_of_position.keys().size()) ? "model" : "surface";
        xml += "<object id=\"" + id + "\" type=\"" + type + "\" name=\"" + xml_text(part.name) + "\" pid=\"" +
               std::to_string(MATERIALS_ID) + "\" pindex=\"" + std::to_string(first_material) + "\">\n<mesh>\n<vertices>\n";
        for (const std::array<float, 3>& position : vertex_of_position.keys()) {
            xml.make_room(VERTEX_LINE);
            xml.put("<vertex x=\"");
            xml.put_number(position[0]);
            xml.put("\" y=\"");
            xml.put_number(position[1]);
            xml.put("\" z=\"");
            xml.put_number(position[2]);
            xml.put("\"/>\n");
        }
        xml += "</vertices>\n<triangles>\n";
        const std::uint32_t* corner = corners.data();
        for (const Mesh& mesh : part.meshes)
            for (const Face& face : mesh.faces) {
                if (face.triangles.empty())
                    continue;
                const int material = material_index(face.colour.value_or(part_colour));
                for (std::size_t t = 0; t < face.triangles.size(); ++t, corner += 3) {
                    xml.make_room(TRIANGLE_LINE);
                    xml.put("<triangle v1=\"");
                    xml.put_count(corner[0]);
                    xml.put("\" v2=\"");
                    xml.put_count(corner[1]);
                    xml.put("\" v3=\"");
                    xml.put_count(corner[2]);
                    xml.put(pid_p1);
                    xml.put_count(static_cast<std::uint32_t>(material));
                    xml.put("\"/>\n");
                }
            }
        xml += "</triangles>\n</mesh>\n</object>\n";
        items += "<item objectid=\"" + id + "\"/>\n";
    }
    xml += "</resources>\n<build>\n";
    xml += items;
    xml += "</build>\n</model>\n";
    return xml;
}

constexpr const char* CONTENT_TYPES =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">\n"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>\n"
    "<Default Extension=\"model\" ContentType=\"application/vnd.ms-package.3dmanufacturing-3dmodel+xml\"/>\n"
    "</Types>\n";

constexpr const char* RELATIONSHIPS =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\n"
    "<Relationship Target=\"/3D/3dmodel.model\" Id=\"rel0\" "
    "Type=\"http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel\"/>\n"
    "</Relationships>\n";

// A zip archive of deflated entries, written in memory.
class ZipWriter {
public:
    ZipWriter() : compressor_(libdeflate_alloc_compressor(DEFLATE_LEVEL)) {}
    ~ZipWriter()
    {
        if (compressor_ != nullptr)
            libdeflate_free_compressor(compressor_);
    }
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // False when `content` cannot be compressed or the archive would need
    // the 64-bit extension.
    bool add(const std::string& name, std::string_view content)
    {
        constexpr std::uint64_t LIMIT = std::numeric_limits<std::uint32_t>::max();
        if (compressor_ == nullptr || content.size() >= LIMIT || archive_.size() >= LIMIT)
            return false;
        // Room for the worst case, left uncleared: only the pages that the
        // deflated bytes reach are ever touched.
        const std::size_t bound = libdeflate_deflate_compress_bound(compressor_, content.size());
        const std::unique_ptr<char[]> deflated(new (std::nothrow) char[bound]);
        if (!deflated)
            return false;
        const std::size_t compressed =
            libdeflate_deflate_compress(compressor_, content.data(), content.size(), deflated.get(), bound);
        if (compressed == 0 || archive_.size() + LOCAL_HEADER_BYTES + name.size() + compressed >= LIMIT)
            return false;
        const Entry entry{name, libdeflate_crc32(0, content.data(), content.size()),
                          static_cast<std::uint32_t>(compressed), static_cast<std::uint32_t>(content.size()),
                          static_cast<std::uint32_t>(archive_.size())};
        put32(archive_, 0x04034b50);
        put_common(archive_, entry);
        put16(archive_, 0); // no extra field
        archive_ += name;
        archive_.append(deflated.get(), compressed);
        entries_.push_back(entry);
        return true;
    }

    // The archive with its central directory.
    std::string finish()
    {
        const auto central_offset = static_cast<std::uint32_t>(archive_.size());
        for (const Entry& entry : entries_) {
            put32(archive_, 0x02014b50);
            put16(archive_, VERSION);
            put_common(archive_, entry);
            put16(archive_, 0); // extra field
            put16(archive_, 0); // comment
            put16(archive_, 0); // disk
            put16(archive_, 0); // internal attributes
            put32(archive_, 0); // external attributes
            put32(archive_, entry.offset);
            archive_ += entry.name;
        }
        const auto central_size = static_cast<std::uint32_t>(archive_.size() - central_offset);
        put32(archive_, 0x06054b50);
        put16(archive_, 0);
        put16(archive_, 0);
        put16(archive_, static_cast<std::uint16_t>(entries_.size()));
        put16(archive_, static_cast<std::uint16_t>(entries_.size()));
        put32(archive_, central_size);
        put32(archive_, central_offset);
        put16(archive_, 0); // comment
        return std::move(archive_);
    }

private:
    struct Entry {
        std::string name;
        std::uint32_t crc;
        std::uint32_t compressed_size;
        std::uint32_t size;
        std::uint32_t offset;
    };
    // libdeflate's fastest level: the model of a million triangles (84 MB
    // of text) deflates to 10.8 MB in about a quarter of a second, where
    // its next level takes 1.7 times as long for a file 5 % smaller, and
    // zlib's default level seven times as long for one 12 % smaller.
    static constexpr int DEFLATE_LEVEL = 1;
    static constexpr std::uint16_t VERSION = 20; // deflate
    static constexpr std::uint16_t DEFLATED = 8;
    static constexpr std::uint16_t DOS_DATE = (1 << 5) | 1; // 1980-01-01: the same bytes on every run
    static constexpr std::size_t LOCAL_HEADER_BYTES = 30;   // before the name

    static void put16(std::string& out, std::uint16_t value)
    {
        out += static_cast<char>(value & 0xFF);
        out += static_cast<char>(value >> 8);
    }
    static void put32(std::string& out, std::uint32_t value)
    {
        put16(out, static_cast<std::uint16_t>(value & 0xFFFF));
        put16(out, static_cast<std::uint16_t>(value >> 16));
    }
    // The fields the local and the central header share, from the version
    // needed to the name's length.
    static void put_common(std::string& out, const Entry& entry)
    {
        put16(out, VERSION);
        put16(out, 0); // flags
        put16(out, DEFLATED);
        put16(out, 0); // time
        put16(out, DOS_DATE);
        put32(out, entry.crc);
        put32(out, entry.compressed_size);
        put32(out, entry.size);
        put16(out, static_cast<std::uint16_t>(entry.name.size()));
    }

    libdeflate_compressor* compressor_;
    std::string archive_;
    std::vector<Entry> entries_;
};

} // namespace

std::optional<std::string> three_mf_package(const Scene& scene, const Colour& fallback)
{
    ZipWriter zip;
    if (!zip.add("[Content_Types].xml", CONTENT_TYPES) || !zip.add("_rels/.rels", RELATIONSHIPS) ||
        !zip.add("3D/3dmodel.model", model_xml(scene, fallback).view()))
        return std::nullopt;
    return zip.finish();
}

} // namespace host
