// The host's 3MF writer: the model's XML, then a zip archive of the
// package's three files. See host/three_mf.h.
#include "host/three_mf.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <vector>

#include <zlib.h>

#include "host/scene_export.h"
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

// Appends the shortest text that reads back as `value`: appended in place,
// since a model of a million triangles would otherwise make millions of
// short-lived strings.
void append_number(std::string& out, float value)
{
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
}

void append_count(std::string& out, int value)
{
    char text[16];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
}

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

std::string model_xml(const Scene& scene, const Colour& fallback)
{
    constexpr int MATERIALS_ID = 1;
    std::map<std::array<float, 3>, int> material_of_colour;
    std::vector<Colour> materials;
    auto material_index = [&](const Colour& colour) {
        const auto [it, added] =
            material_of_colour.try_emplace({colour.red, colour.green, colour.blue}, static_cast<int>(materials.size()));
        if (added)
            materials.push_back(colour);
        return it->second;
    };

    std::string objects;
    std::string items;
    int next_id = MATERIALS_ID + 1;
    for (const Part& part : scene.parts) {
        const Colour part_colour = part.colour.value_or(fallback);
        std::map<std::array<float, 3>, int> vertex_of_position;
        std::string vertices;
        std::string triangles;
        int first_material = -1;
        for (const Mesh& mesh : part.meshes)
            for (const Face& face : mesh.faces) {
                if (face.triangles.empty())
                    continue;
                const int material = material_index(face.colour.value_or(part_colour));
                if (first_material < 0)
                    first_material = material;
                for (const Triangle& triangle : face.triangles) {
                    int corner[3];
                    for (int k = 0; k < 3; ++k) {
                        const std::array<float, 3> position{triangle.positions[3 * k], triangle.positions[3 * k + 1],
                                                            triangle.positions[3 * k + 2]};
                        const auto [it, added] =
                            vertex_of_position.try_emplace(position, static_cast<int>(vertex_of_position.size()));
                        if (added) {
                            vertices += "<vertex x=\"";
                            append_number(vertices, position[0]);
                            vertices += "\" y=\"";
                            append_number(vertices, position[1]);
                            vertices += "\" z=\"";
                            append_number(vertices, position[2]);
                            vertices += "\"/>\n";
                        }
                        corner[k] = it->second;
                    }
                    triangles += "<triangle v1=\"";
                    append_count(triangles, corner[0]);
                    triangles += "\" v2=\"";
                    append_count(triangles, corner[1]);
                    triangles += "\" v3=\"";
                    append_count(triangles, corner[2]);
                    triangles += "\" pid=\"";
                    append_count(triangles, MATERIALS_ID);
                    triangles += "\" p1=\"";
                    append_count(triangles, material);
                    triangles += "\"/>\n";
                }
            }
        if (first_material < 0)
            continue; // a part without triangles has no mesh to give
        const std::string id = std::to_string(next_id++);
        objects += "<object id=\"" + id + "\" type=\"model\" name=\"" + xml_text(part.name) + "\" pid=\"" +
                   std::to_string(MATERIALS_ID) + "\" pindex=\"" + std::to_string(first_material) + "\">\n<mesh>\n<vertices>\n";
        // The mesh's text appended, not joined into a copy of itself first.
        objects += vertices;
        objects += "</vertices>\n<triangles>\n";
        objects += triangles;
        objects += "</triangles>\n</mesh>\n</object>\n";
        items += "<item objectid=\"" + id + "\"/>\n";
    }

    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<model unit=\"millimeter\" xml:lang=\"en-US\" "
                      "xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\">\n";
    if (!scene.name.empty())
        xml += "<metadata name=\"Title\">" + xml_text(scene.name) + "</metadata>\n";
    xml += "<metadata name=\"Application\">" + std::string(PROGRAM_NAME) + " " + PROGRAM_VERSION + "</metadata>\n";
    xml += "<resources>\n";
    // A group holds one base at least: a scene without triangles has none.
    if (!materials.empty()) {
        xml += "<basematerials id=\"" + std::to_string(MATERIALS_ID) + "\">\n";
        for (const Colour& colour : materials)
            xml += "<base name=\"" + material_name(colour) + "\" displaycolor=\"" + display_colour(colour) + "\"/>\n";
        xml += "</basematerials>\n";
    }
    xml.reserve(xml.size() + objects.size() + items.size() + 64);
    xml += objects;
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
    // False when `content` cannot be compressed or the archive would need
    // the 64-bit extension.
    bool add(const std::string& name, const std::string& content)
    {
        constexpr std::uint64_t LIMIT = std::numeric_limits<std::uint32_t>::max();
        if (content.size() >= LIMIT || archive_.size() >= LIMIT)
            return false;
        std::string compressed;
        if (!deflate_raw(content, compressed))
            return false;
        const auto crc = static_cast<std::uint32_t>(
            crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
        const auto offset = static_cast<std::uint32_t>(archive_.size());
        Entry entry{name, crc, static_cast<std::uint32_t>(compressed.size()), static_cast<std::uint32_t>(content.size()),
                    offset};
        put32(archive_, 0x04034b50);
        put_common(archive_, entry);
        put16(archive_, 0); // no extra field
        archive_ += name;
        archive_ += compressed;
        if (archive_.size() >= LIMIT)
            return false;
        entries_.push_back(entry);
        return true;
    }

    // The archive with its central directory.
    std::string finish()
    {
        std::string central;
        for (const Entry& entry : entries_) {
            put32(central, 0x02014b50);
            put16(central, VERSION);
            put_common(central, entry);
            put16(central, 0); // extra field
            put16(central, 0); // comment
            put16(central, 0); // disk
            put16(central, 0); // internal attributes
            put32(central, 0); // external attributes
            put32(central, entry.offset);
            central += entry.name;
        }
        std::string out = archive_ + central;
        put32(out, 0x06054b50);
        put16(out, 0);
        put16(out, 0);
        put16(out, static_cast<std::uint16_t>(entries_.size()));
        put16(out, static_cast<std::uint16_t>(entries_.size()));
        put32(out, static_cast<std::uint32_t>(central.size()));
        put32(out, static_cast<std::uint32_t>(archive_.size()));
        put16(out, 0); // comment
        return out;
    }

private:
    struct Entry {
        std::string name;
        std::uint32_t crc;
        std::uint32_t compressed_size;
        std::uint32_t size;
        std::uint32_t offset;
    };
    static constexpr std::uint16_t VERSION = 20; // deflate
    static constexpr std::uint16_t DEFLATED = 8;
    static constexpr std::uint16_t DOS_DATE = (1 << 5) | 1; // 1980-01-01: the same bytes on every run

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

    static bool deflate_raw(const std::string& in, std::string& out)
    {
        z_stream stream{};
        if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return false;
        out.resize(deflateBound(&stream, static_cast<uLong>(in.size())));
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        stream.avail_in = static_cast<uInt>(in.size());
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        const int status = deflate(&stream, Z_FINISH);
        out.resize(stream.total_out);
        deflateEnd(&stream);
        return status == Z_STREAM_END;
    }

    std::string archive_;
    std::vector<Entry> entries_;
};

} // namespace

std::optional<std::string> three_mf_package(const Scene& scene, const Colour& fallback)
{
    ZipWriter zip;
    if (!zip.add("[Content_Types].xml", CONTENT_TYPES) || !zip.add("_rels/.rels", RELATIONSHIPS) ||
        !zip.add("3D/3dmodel.model", model_xml(scene, fallback)))
        return std::nullopt;
    return zip.finish();
}

} // namespace host
