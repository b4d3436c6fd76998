// The host's OBJ, STL and PLY writers (see host/mesh_files.h). Each walks
// the scene's colour groups once, appending the file's bytes to one string
// reserved for the whole file; vertices are welded through an open hash
// table of their bits, so nothing is kept per triangle but its indices.
#include "host/mesh_files.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <string_view>
#include <vector>

#include "host/key_numbers.h"
#include "host/materials.h"
#include "host/version.h"

namespace host {

namespace {

// The faces of one translator mesh that have one colour, in the order given.
struct ColourGroup {
    const Mesh* mesh;
    std::size_t material; // index into ColourGroups::materials
    std::vector<const Face*> faces;
    std::size_t triangles = 0;
};

struct ColourGroups {
    std::vector<ColourGroup> groups; // part by part, each mesh's colours in the order they first appear
    std::vector<Colour> materials;   // the distinct colours, in the order they first appear
    std::size_t triangles = 0;
};

ColourGroups colour_groups(const Scene& scene, const Colour& fallback)
{
    ColourGroups result;
    std::map<std::array<float, 3>, std::size_t> material_of_colour;
    for (const Part& part : scene.parts) {
        const Colour part_colour = part.colour.value_or(fallback);
        for (const Mesh& mesh : part.meshes) {
            const std::size_t first_group = result.groups.size();
            for (const Face& face : mesh.faces) {
                if (face.triangles.empty())
                    continue;
                const Colour colour = face.colour.value_or(part_colour);
                const auto [it, added] =
                    material_of_colour.try_emplace({colour.red, colour.green, colour.blue}, result.materials.size());
                if (added)
                    result.materials.push_back(colour);
                auto group = std::find_if(result.groups.begin() + static_cast<std::ptrdiff_t>(first_group),
                                          result.groups.end(),
                                          [&](const ColourGroup& g) { return g.material == it->second; });
                if (group == result.groups.end()) {
                    result.groups.push_back(ColourGroup{&mesh, it->second, {}, 0});
                    group = result.groups.end() - 1;
                }
                group->faces.push_back(&face);
                group->triangles += face.triangles.size();
                result.triangles += face.triangles.size();
            }
        }
    }
    return result;
}

// The groups of all parts ordered by material, each material's in part
// order: the order in which STL and PLY readers have always got them.
std::vector<const ColourGroup*> by_material(const ColourGroups& groups)
{
    std::vector<const ColourGroup*> ordered;
    ordered.reserve(groups.groups.size());
    for (const ColourGroup& group : groups.groups)
        ordered.push_back(&group);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const ColourGroup* a, const ColourGroup* b) { return a->material < b->material; });
    return ordered;
}

void append_bytes(std::string& out, const void* data, std::size_t bytes)
{
    out.append(static_cast<const char*>(data), bytes); // this target is little-endian
}

void append_u32(std::string& out, std::uint32_t value)
{
    append_bytes(out, &value, 4);
}

// `value` with nine significant digits, as printf's "%.9g" writes it: a
// float so written reads back as that float.
void append_real(std::string& out, float value)
{
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 9);
    out.append(text, result.ptr);
}

void append_count(std::string& out, std::uint64_t value)
{
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
}

// A colour component of 0..1 as the nearest byte of 0..255, as the 3MF
// writer rounds its display colours: a colour is the same byte in both.
std::uint8_t colour_byte(float component)
{
    return static_cast<std::uint8_t>(std::clamp(component, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// The unit vector along the sum of the three corner normals of `triangle`
// (zero when they cancel): the facet normal of an STL triangle.
std::array<float, 3> facet_normal(const Triangle& triangle)
{
    std::array<float, 3> sum{};
    for (std::size_t corner = 0; corner < 3; ++corner)
        for (std::size_t k = 0; k < 3; ++k)
            sum[k] += triangle.normals[3 * corner + k];
    const float length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
    if (length > 0.0f) {
        const float inverse = 1.0f / length;
        for (float& component : sum)
            component *= inverse;
    }
    return sum;
}

constexpr std::size_t PLY_VERTEX_BYTES = 28; // six floats, four colour bytes
constexpr std::size_t PLY_FACE_BYTES = 13;   // the count 3, three 32-bit indices

// assimp's PLY reader takes a line feed that opens the binary body for the
// end of the header line and reads every vertex one byte late: a first
// vertex whose x begins with that byte (its lowest) trades places with the
// first vertex whose x does not, and the faces' indices of the two with it.
// `vertices` holds the records from `at`; `faces` the face records.
void lead_with_no_line_feed(std::string& vertices, std::size_t at, std::string& faces)
{
    if (vertices.size() <= at || vertices[at] != '\n')
        return;
    std::uint32_t other = 0;
    for (std::size_t record = at; record < vertices.size(); record += PLY_VERTEX_BYTES, ++other)
        if (vertices[record] != '\n')
            break;
    const std::size_t other_at = at + PLY_VERTEX_BYTES * other;
    if (other_at >= vertices.size())
        return; // every x begins so: no order helps
    std::swap_ranges(vertices.begin() + static_cast<std::ptrdiff_t>(at),
                     vertices.begin() + static_cast<std::ptrdiff_t>(at + PLY_VERTEX_BYTES),
                     vertices.begin() + static_cast<std::ptrdiff_t>(other_at));
    for (std::size_t face = 0; face < faces.size(); face += PLY_FACE_BYTES)
        for (std::size_t corner = 0; corner < 3; ++corner) {
            char* bytes = faces.data() + face + 1 + 4 * corner;
            std::uint32_t index;
            std::memcpy(&index, bytes, 4);
            if (index == 0 || index == other) {
                index = index == 0 ? other : 0;
                std::memcpy(bytes, &index, 4);
            }
        }
}

// Writes OBJ lines of numbers into a buffer of its own, appended to a
// string reserved for them a buffer at a time: an append to the string per
// number would cost more than the number, and room made in the string for
// the longest lines would be cleared (and its pages taken) for nothing.
class LineWriter {
public:
    // The most bytes of a line of three reals ("vn " and three of "%.9g", at
    // most 15 bytes each), and of a face line (three "N//N" of 32-bit numbers).
    static constexpr std::size_t VECTOR_LINE = 3 + 3 * 16 + 1;
    static constexpr std::size_t FACE_LINE = 2 + 3 * 23 + 1;

    explicit LineWriter(std::string& out) : out_(out), at_(buffer_) {}
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;
    ~LineWriter() { flush(); }

    // A line "`keyword`x y z" for each of `vectors`.
    void vectors(std::string_view keyword, const std::vector<std::array<float, 3>>& vectors)
    {
        for (const auto& v : vectors) {
            make_room(VECTOR_LINE);
            put(keyword);
            real(v[0]);
            *at_++ = ' ';
            real(v[1]);
            *at_++ = ' ';
            real(v[2]);
            *at_++ = '\n';
        }
    }

    // A line "f  p//n p//n p//n" for each of `triangles` triangles, from
    // the position and normal numbers at `corner`; where the next
    // triangle's begin.
    const std::uint32_t* faces(const std::uint32_t* corner, std::size_t triangles)
    {
        for (std::size_t t = 0; t < triangles; ++t) {
            make_room(FACE_LINE);
            put("f ");
            for (int k = 0; k < 3; ++k, corner += 2) {
                *at_++ = ' ';
                at_ = std::to_chars(at_, at_ + 10, corner[0]).ptr;
                put("//");
                at_ = std::to_chars(at_, at_ + 10, corner[1]).ptr;
            }
            *at_++ = '\n';
        }
        return corner;
    }

private:
    static constexpr std::size_t BUFFER_BYTES = std::size_t{1} << 16;

    void flush()
    {
        out_.append(buffer_, at_);
        at_ = buffer_;
    }
    void make_room(std::size_t line)
    {
        if (static_cast<std::size_t>(buffer_ + BUFFER_BYTES - at_) < line)
            flush();
    }
    void put(std::string_view text)
    {
        std::memcpy(at_, text.data(), text.size());
        at_ += text.size();
    }
    // `value` as printf's "%.9g" writes it: a float so written reads back
    // as that float.
    void real(float value) { at_ = std::to_chars(at_, at_ + 16, value, std::chars_format::general, 9).ptr; }

    std::string& out_;
    char buffer_[BUFFER_BYTES];
    char* at_;
};

// A position as OBJ files have always had it: turned by the identity
// matrix, whose added translation makes a -0 a 0.
std::array<float, 3> obj_position(const float* p)
{
    return {p[0] + 0.0f, p[1] + 0.0f, p[2] + 0.0f};
}

// A normal as OBJ files have always had it: turned by the identity matrix,
// row by row, so that a -0 stays -0 only where every product is -0.
std::array<float, 3> obj_normal(const float* n)
{
    std::array<float, 3> turned;
    for (std::size_t row = 0; row < 3; ++row)
        turned[row] = (n[0] * (row == 0 ? 1.0f : 0.0f) + n[1] * (row == 1 ? 1.0f : 0.0f)) + n[2] * (row == 2 ? 1.0f : 0.0f);
    return turned;
}

// The first lines of an OBJ file and of its material library.
std::string obj_header()
{
    return "# File produced by " + program_banner() + "\n\n";
}

} // namespace

ObjFiles obj_files(const Scene& scene, std::string_view library_name, const Colour& fallback)
{
    const ColourGroups groups = colour_groups(scene, fallback);
    ObjFiles files;

    std::vector<Colour> materials = groups.materials;
    if (materials.empty())
        materials.push_back(fallback);
    const std::string header = obj_header();
    files.mtl = header;
    for (const Colour& colour : materials) {
        files.mtl += "newmtl ";
        files.mtl += material_name(colour);
        files.mtl += "\nKd ";
        append_real(files.mtl, colour.red);
        files.mtl += ' ';
        append_real(files.mtl, colour.green);
        files.mtl += ' ';
        append_real(files.mtl, colour.blue);
        files.mtl += "\nillum 1\n\n";
    }

    // Every corner's position and normal numbered once, then the faces by
    // those numbers.
    KeyNumbers<3> positions;
    KeyNumbers<3> normals;
    positions.start(groups.triangles / 2 + 16);
    normals.start(groups.triangles / 2 + 16);
    std::vector<std::uint32_t> corners; // position, normal, per corner
    corners.reserve(6 * groups.triangles);
    bool added = false;
    for (const ColourGroup& group : groups.groups)
        for (const Face* face : group.faces)
            for (const Triangle& triangle : face->triangles)
                for (std::size_t corner = 0; corner < 3; ++corner) {
                    const float* p = &triangle.positions[3 * corner];
                    const float* n = &triangle.normals[3 * corner];
                    corners.push_back(positions.number(obj_position(p), added) + 1);
                    corners.push_back(normals.number(obj_normal(n), added) + 1);
                }

    std::string& out = files.obj;
    out.reserve(header.size() + 256 + library_name.size() +
                LineWriter::VECTOR_LINE * (positions.keys().size() + normals.keys().size()) +
                LineWriter::FACE_LINE * groups.triangles + 128 * groups.groups.size());
    out += header;
    out += "mtllib ";
    out += library_name;
    out += "\n\n# ";
    append_count(out, positions.keys().size());
    out += " vertex positions\n";
    LineWriter(out).vectors("v ", positions.keys());
    out += "\n# 0 UV coordinates\n\n# ";
    append_count(out, normals.keys().size());
    out += " vertex normals\n";
    LineWriter(out).vectors("vn ", normals.keys());
    out += '\n';
    const std::uint32_t* corner = corners.data();
    for (const ColourGroup& group : groups.groups) {
        out += "# Mesh '";
        out += group.mesh->name;
        out += "' with ";
        append_count(out, group.triangles);
        out += " faces\n";
        if (!group.mesh->name.empty()) {
            out += "g ";
            out += group.mesh->name;
            out += '\n';
        }
        out += "usemtl ";
        out += material_name(groups.materials[group.material]);
        out += '\n';
        corner = LineWriter(out).faces(corner, group.triangles);
        out += '\n';
    }
    return files;
}

std::optional<std::string> stl_file(const Scene& scene, std::string& fault)
{
    const ColourGroups groups = colour_groups(scene, Colour{});
    if (groups.triangles == 0)
        return "solid " + program_banner() + "\nendsolid " + program_banner() + "\n";
    if (groups.triangles > std::numeric_limits<std::uint32_t>::max()) {
        fault = "the model has more triangles than a binary STL file can hold";
        return std::nullopt;
    }
    std::string out;
    out.reserve(84 + 50 * groups.triangles);
    // The header names the program; it never opens with "solid", which
    // readers would take for a text STL.
    char header[80] = {};
    const std::string banner = program_banner();
    banner.copy(header, sizeof header);
    append_bytes(out, header, sizeof header);
    append_u32(out, static_cast<std::uint32_t>(groups.triangles));
    for (const ColourGroup* group : by_material(groups))
        for (const Face* face : group->faces)
            for (const Triangle& triangle : face->triangles) {
                const std::array<float, 3> normal = facet_normal(triangle);
                append_bytes(out, normal.data(), 12);
                append_bytes(out, triangle.positions.data(), 36);
                out.append(2, '\0'); // attribute byte count
            }
    return out;
}

std::optional<std::string> ply_file(const Scene& scene, const Colour& fallback, std::string& fault)
{
    const ColourGroups groups = colour_groups(scene, fallback);
    // Each group's corners with the same position and normal welded into one
    // vertex; a face's indices count from the first vertex of the file. The
    // vertices go after room for the header, which their count completes;
    // the room reserved for every corner is taken only as it is written.
    constexpr std::size_t HEADER_ROOM = 512;
    std::string vertices(HEADER_ROOM, ' ');
    vertices.reserve(HEADER_ROOM + PLY_VERTEX_BYTES * (3 * groups.triangles + 1) + PLY_FACE_BYTES * groups.triangles);
    std::string faces;
    faces.reserve(PLY_FACE_BYTES * groups.triangles);
    std::uint64_t vertex_count = 0;
    KeyNumbers<6> welder;
    for (const ColourGroup* group : by_material(groups)) {
        welder.start(3 * group->triangles);
        const Colour& colour = groups.materials[group->material];
        const std::uint8_t rgba[4] = {colour_byte(colour.red), colour_byte(colour.green), colour_byte(colour.blue), 255};
        bool added = false;
        for (const Face* face : group->faces)
            for (const Triangle& triangle : face->triangles) {
                std::uint32_t index[3];
                for (std::size_t corner = 0; corner < 3; ++corner) {
                    const float* p = &triangle.positions[3 * corner];
                    const float* n = &triangle.normals[3 * corner];
                    const std::uint32_t number = welder.number({p[0], p[1], p[2], n[0], n[1], n[2]}, added);
                    if (added) {
                        append_bytes(vertices, p, 12);
                        append_bytes(vertices, n, 12);
                        append_bytes(vertices, rgba, 4);
                    }
                    const std::uint64_t in_file = vertex_count + number;
                    if (in_file > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
                        fault = "the model has more vertices than a PLY file's indices can name";
                        return std::nullopt;
                    }
                    index[corner] = static_cast<std::uint32_t>(in_file);
                }
                faces += '\3';
                append_bytes(faces, index, 12);
            }
        vertex_count += welder.keys().size();
    }
    if (vertex_count == 0) { // one point at the origin: readers take no file without a vertex
        const float point[6] = {0, 0, 0, 0, 0, 0};
        const std::uint8_t rgba[4] = {colour_byte(fallback.red), colour_byte(fallback.green), colour_byte(fallback.blue), 255};
        append_bytes(vertices, point, sizeof point);
        append_bytes(vertices, rgba, 4);
        vertex_count = 1;
    }
    lead_with_no_line_feed(vertices, HEADER_ROOM, faces);
    std::string out = "ply\nformat binary_little_endian 1.0\n"
                      "comment Created by " + program_banner() + "\n"
                      "element vertex ";
    append_count(out, vertex_count);
    out += "\nproperty float x\nproperty float y\nproperty float z\n"
           "property float nx\nproperty float ny\nproperty float nz\n"
           "property uchar red\nproperty uchar green\nproperty uchar blue\nproperty uchar alpha\n"
           "element face ";
    append_count(out, groups.triangles);
    out += "\nproperty list uchar int vertex_indices\nend_header\n";
    // The header in the room before the vertices, the faces after them.
    vertices.replace(0, HEADER_ROOM, out);
    vertices += faces;
    return vertices;
}

} // namespace host
