// The host's 3MF writer: the model's XML, then a zip archive of the
// package's three files. See host/three_mf.h.
#include "host/three_mf.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <vector>

#include <zlib.h>

#include "host/key_numbers.h"
#include "host/materials.h"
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

void append_count(std::string& out, std::uint32_t value)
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

// Whether the triangles `corners` (three vertex numbers each) make a closed
// and oriented surface: every edge met exactly once in each direction, so
// that it joins two triangles that agree on which side is out. That is the
// mesh a 3MF object of type model must hold; anything else (a sheet, or a
// mesh with a slit or a flipped triangle) is a surface.
bool closed_and_oriented(const std::vector<std::uint32_t>& corners)
{
    // Each edge once, lower vertex first, with its direction in the low bit.
    std::vector<std::uint64_t> edges;
    edges.reserve(corners.size());
    for (std::size_t t = 0; t + 2 < corners.size(); t += 3)
        for (std::size_t k = 0; k < 3; ++k) {
            const std::uint64_t from = corners[t + k], to = corners[t + (k + 1) % 3];
            if (from == to)
                return false;
            edges.push_back(from < to ? (from << 33 | to << 1) : (to << 33 | from << 1 | 1));
        }
    std::sort(edges.begin(), edges.end());
    // Sorted, an edge of a closed oriented surface is a pair: forwards, then
    // backwards, and no third.
    if (edges.size() % 2 != 0)
        return false;
    for (std::size_t e = 0; e < edges.size(); e += 2)
        if ((edges[e] & 1) != 0 || edges[e + 1] != (edges[e] | 1))
            return false;
    return true;
}

// The longest <vertex .../> line (three shortest floats of at most 15
// characters) and <triangle .../> line (five numbers of at most 11).
constexpr std::size_t VERTEX_LINE = 30 + 3 * 15;
constexpr std::size_t TRIANGLE_LINE = 48 + 5 * 11;

// The model's XML, written into one string reserved for all of it: a model
// of a million triangles is some 100 MB of text, which copies of its pieces
// (and the pages they take) would cost more than the writing.
std::string model_xml(const Scene& scene, const Colour& fallback)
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

    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<model unit=\"millimeter\" xml:lang=\"en-US\" "
                      "xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\">\n";
    // Room for every triangle and at most three vertices of its own; pages
    // of the room not written are never touched.
    xml.reserve(4096 + 256 * scene.parts.size() + 128 * materials.size() + scene.name.size() +
                all_triangles * (TRIANGLE_LINE + 3 * VERTEX_LINE));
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
    std::vector<std::uint32_t> corners; // vertex numbers, three per triangle
    for (const Part& part : scene.parts) {
        const Colour part_colour = part.colour.value_or(fallback);
        std::size_t triangles = 0;
        int first_material = -1;
        for (const Mesh& mesh : part.meshes)
            for (const Face& face : mesh.faces)
                if (!face.triangles.empty()) {
                    if (first_material < 0)
                        first_material = material_index(face.colour.value_or(part_colour));
                    triangles += face.triangles.size();
                }
        if (first_material < 0)
            continue; // a part without triangles has no mesh to give
        // The part's corners at the same position share a vertex, numbered
        // in the order the triangles first reach them.
        vertex_of_position.start(triangles / 2 + 16);
        corners.clear();
        corners.reserve(3 * triangles);
        bool added = false;
        for (const Mesh& mesh : part.meshes)
            for (const Face& face : mesh.faces)
                for (const Triangle& triangle : face.triangles)
                    for (int k = 0; k < 3; ++k)
                        corners.push_back(vertex_of_position.number(
                            {triangle.positions[3 * k], triangle.positions[3 * k + 1], triangle.positions[3 * k + 2]},
                            added));
        const std::string id = std::to_string(next_id++);
        // A solid is a model; a sheet, whose mesh has a boundary, is a
        // surface, which 3MF does not take for a volume to be filled.
        const char* type = closed_and_oriented(corners) ? "model" : "surface";
        xml += "<object id=\"" + id + "\" type=\"" + type + "\" name=\"" + xml_text(part.name) + "\" pid=\"" +
               std::to_string(MATERIALS_ID) + "\" pindex=\"" + std::to_string(first_material) + "\">\n<mesh>\n<vertices>\n";
        for (const std::array<float, 3>& position : vertex_of_position.keys()) {
            xml += "<vertex x=\"";
            append_number(xml, position[0]);
            xml += "\" y=\"";
            append_number(xml, position[1]);
            xml += "\" z=\"";
            append_number(xml, position[2]);
            xml += "\"/>\n";
        }
        xml += "</vertices>\n<triangles>\n";
        const std::uint32_t* corner = corners.data();
        for (const Mesh& mesh : part.meshes)
            for (const Face& face : mesh.faces) {
                if (face.triangles.empty())
                    continue;
                const int material = material_index(face.colour.value_or(part_colour));
                for (std::size_t t = 0; t < face.triangles.size(); ++t, corner += 3) {
                    xml += "<triangle v1=\"";
                    append_count(xml, corner[0]);
                    xml += "\" v2=\"";
                    append_count(xml, corner[1]);
                    xml += "\" v3=\"";
                    append_count(xml, corner[2]);
                    xml += pid_p1;
                    append_count(xml, static_cast<std::uint32_t>(material));
                    xml += "\"/>\n";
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
    // False when `content` cannot be compressed or the archive would need
    // the 64-bit extension.
    bool add(const std::string& name, const std::string& content)
    {
        constexpr std::uint64_t LIMIT = std::numeric_limits<std::uint32_t>::max();
        if (content.size() >= LIMIT || archive_.size() >= LIMIT)
            return false;
        // The local header's sizes are known once the content is deflated:
        // deflated behind room left for the header, which is then written.
        const auto crc = static_cast<std::uint32_t>(
            crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
        const auto offset = static_cast<std::uint32_t>(archive_.size());
        const std::size_t header = LOCAL_HEADER_BYTES + name.size();
        std::size_t compressed = 0;
        if (!deflate_raw(content, archive_, offset + header, compressed))
            return false;
        Entry entry{name, crc, static_cast<std::uint32_t>(compressed), static_cast<std::uint32_t>(content.size()),
                    offset};
        std::string local;
        put32(local, 0x04034b50);
        put_common(local, entry);
        put16(local, 0); // no extra field
        local += name;
        archive_.replace(offset, header, local);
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

    // Deflates `in` onto the end of `out`, from `at` (room before it left
    // as it is); `bytes` the deflated size. The output grows as deflate
    // fills it, so that no page of a worst-case bound is cleared for nothing.
    static bool deflate_raw(const std::string& in, std::string& out, std::size_t at, std::size_t& bytes)
    {
        z_stream stream{};
        if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return false;
        const std::size_t bound = deflateBound(&stream, static_cast<uLong>(in.size()));
        out.reserve(at + bound);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        stream.avail_in = static_cast<uInt>(in.size());
        int status = Z_OK;
        std::size_t written = 0;
        constexpr std::size_t STEP = std::size_t{1} << 20;
        while (status == Z_OK) {
            const std::size_t room = STEP;
            out.resize(at + written + room);
            stream.next_out = reinterpret_cast<Bytef*>(out.data() + at + written);
            stream.avail_out = static_cast<uInt>(room);
            status = deflate(&stream, Z_FINISH);
            written += room - stream.avail_out;
        }
        out.resize(at + written);
        deflateEnd(&stream);
        bytes = written;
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
