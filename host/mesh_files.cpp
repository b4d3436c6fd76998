// The host's OBJ, STL and PLY writers (see host/mesh_files.h). Each walks
// the scene's colour groups once, appending the file's bytes to one string
// reserved for the whole file; vertices are welded through an open hash
// table of their bits, so nothing is kept per triangle but its indices.
#include "host/mesh_files.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include "host/corner_welder.h"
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

__extension__ typedef unsigned __int128 Wide;

// The powers 0 to N - 1 of a base.
template <std::size_t N>
constexpr std::array<Wide, N> powers_of(unsigned base)
{
    std::array<Wide, N> powers{};
    Wide power = 1;
    for (Wide& p : powers) {
        p = power;
        power *= base;
    }
    return powers;
}

// 5 to the powers 0 to 40, and 10 to the powers 0 to 38.
constexpr std::array<Wide, 41> POWERS_OF_5 = powers_of<41>(5);
constexpr std::array<Wide, 39> POWERS_OF_10 = powers_of<39>(10);

// "00" to "99".
constexpr std::array<char, 200> DIGIT_PAIRS = [] {
    std::array<char, 200> pairs{};
    for (std::size_t k = 0; k < 100; ++k) {
        pairs[2 * k] = static_cast<char>('0' + k / 10);
        pairs[2 * k + 1] = static_cast<char>('0' + k % 10);
    }
    return pairs;
}();

// m 2^e 10^k (m < 2^24) cut to a whole number, and how the part cut off
// compares with a half: -1 below, 0 a half exactly, 1 above.
struct Scaled {
    std::uint64_t whole;
    int half;
};

Scaled scaled(std::uint32_t m, int e, int k)
{
    if (k >= 0 && k <= 17 && e + k < 0 && e + k > -64) { // the usual case, in 64 bits: m 5^k < 2^64
        const std::uint64_t n = m * static_cast<std::uint64_t>(POWERS_OF_5[static_cast<std::size_t>(k)]);
        const int cut = -(e + k);
        const std::uint64_t rest = n & ((std::uint64_t{1} << cut) - 1), half = std::uint64_t{1} << (cut - 1);
        return {n >> cut, rest < half ? -1 : rest == half ? 0 : 1};
    }
    if (k >= 0) {
        const Wide n = Wide{m} * POWERS_OF_5[static_cast<std::size_t>(k)]; // m 5^k 2^(e + k)
        const int shift = e + k;
        if (shift >= 0)
            return {static_cast<std::uint64_t>(n << shift), -1};
        const int cut = -shift;
        const Wide rest = n & ((Wide{1} << cut) - 1), half = Wide{1} << (cut - 1);
        return {static_cast<std::uint64_t>(n >> cut), rest < half ? -1 : rest == half ? 0 : 1};
    }
    const Wide n = Wide{m} << e, divisor = POWERS_OF_10[static_cast<std::size_t>(-k)];
    const Wide rest = n % divisor;
    return {static_cast<std::uint64_t>(n / divisor), 2 * rest < divisor ? -1 : 2 * rest == divisor ? 0 : 1};
}

// The bytes write_real writes, of which it counts at most 15: there must be
// room for them all.
constexpr std::size_t REAL_TEXT_BYTES = 16;

// Writes `value` at `at` as printf's "%.9g" writes it (and std::to_chars in
// the general format with nine digits), answering where it ends: a float so
// written reads back as that float. The nine digits are the value's exactly
// rounded (a half to even), found by integer arithmetic on its bits; a value
// of magnitude outside 2^-100 to 2^100, or not finite, is left to to_chars.
char* write_real(char* at, float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    const std::uint32_t biased = bits >> 23 & 0xFF, fraction = bits & 0x7FFFFF;
    if (biased == 0 && fraction == 0) {
        if (bits >> 31)
            *at++ = '-';
        *at++ = '0';
        return at;
    }
    // value = m 2^e, its magnitude between 2^binary and 2^(binary + 1).
    const std::uint32_t m = biased == 0 ? fraction : fraction | 0x800000;
    const int e = biased == 0 ? -149 : static_cast<int>(biased) - 150;
    const int binary = e + std::bit_width(m) - 1;
    if (biased == 0xFF || binary < -100 || binary >= 100)
        return std::to_chars(at, at + REAL_TEXT_BYTES, value, std::chars_format::general, 9).ptr;
    // The decimal exponent x, with 10^x <= |value| < 10^(x + 1): guessed from
    // the binary one, then mended until the nine digits are nine.
    int x = (binary * 1233) >> 12;
    Scaled digits = scaled(m, e, 8 - x);
    while (digits.whole >= 1000000000u)
        digits = scaled(m, e, 8 - ++x);
    while (digits.whole < 100000000u)
        digits = scaled(m, e, 8 - --x);
    std::uint32_t n = static_cast<std::uint32_t>(digits.whole);
    if (digits.half > 0 || (digits.half == 0 && (n & 1)))
        ++n;
    if (n == 1000000000u) {
        n = 100000000u;
        ++x;
    }
    // The nine digits, two at a time from a table, and room that the copies
    // below read past them.
    char text[18] = {};
    text[0] = static_cast<char>('0' + n / 100000000u);
    const std::uint32_t low = n % 100000000u, high_four = low / 10000u, low_four = low % 10000u;
    std::memcpy(text + 1, &DIGIT_PAIRS[2 * (high_four / 100u)], 2);
    std::memcpy(text + 3, &DIGIT_PAIRS[2 * (high_four % 100u)], 2);
    std::memcpy(text + 5, &DIGIT_PAIRS[2 * (low_four / 100u)], 2);
    std::memcpy(text + 7, &DIGIT_PAIRS[2 * (low_four % 100u)], 2);
    int last = 8; // the last digit written: trailing zeros after the point go
    while (text[last] == '0')
        --last;
    // Made in a buffer of its own by copies of fixed sizes (what lies past
    // the end is not counted), then copied out whole.
    char made[32];
    made[0] = '-';
    char* p = made + (bits >> 31);
    std::size_t length;
    if (x >= 0 && x < 9) { // ddd.ddd
        std::memcpy(p, text, 9);
        std::memcpy(p + x + 2, text + x + 1, 8);
        p[x + 1] = '.';
        length = static_cast<std::size_t>(last > x ? last + 2 : x + 1);
    } else if (x < 0 && x >= -4) { // 0.000ddd
        std::memcpy(p, "0.000", 5);
        std::memcpy(p + 1 - x, text, 9);
        length = static_cast<std::size_t>(1 - x + last + 1);
    } else { // d.ddde+xx
        p[0] = text[0];
        p[1] = '.';
        std::memcpy(p + 2, text + 1, 8);
        length = static_cast<std::size_t>(last > 0 ? last + 2 : 1);
        const int magnitude = x < 0 ? -x : x;
        const char exponent[4] = {'e', x < 0 ? '-' : '+', static_cast<char>('0' + magnitude / 10),
                                  static_cast<char>('0' + magnitude % 10)};
        std::memcpy(p + length, exponent, 4);
        length += 4;
    }
    length += static_cast<std::size_t>(p - made);
    std::memcpy(at, made, REAL_TEXT_BYTES);
    return at + length;
}

// `value` with nine significant digits, as printf's "%.9g" writes it: a
// float so written reads back as that float.
void append_real(std::string& out, float value)
{
    char text[REAL_TEXT_BYTES];
    out.append(text, write_real(text, value));
}

void append_count(std::string& out, std::uint64_t value)
{
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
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

// The vertices of one colour group of a PLY file, for a CornerWelder: a
// vertex is a corner's position and normal as given, and corners whose six
// floats are equal (-0 the same as 0) share the first. Each vertex's record
// is appended to the file's records as it is kept.
class PlyVertices {
public:
    using Key = std::array<std::uint32_t, 6>;

    // Starts a group whose records, in the colour `rgba`, go to the end of
    // `records`, after the `before` vertices of the groups before it.
    void start(std::string& records, const std::uint8_t (&rgba)[4], std::uint64_t before)
    {
        records_ = &records;
        first_record_ = records.size();
        std::memcpy(rgba_, rgba, 4);
        before_ = before;
    }

    static Key given(const Triangle& triangle, std::size_t k)
    {
        Key bits;
        std::memcpy(bits.data(), &triangle.positions[3 * k], 12);
        std::memcpy(bits.data() + 3, &triangle.normals[3 * k], 12);
        return bits;
    }
    Key made(const Triangle& triangle, std::size_t k) const { return without_negative_zero(given(triangle, k)); }
    Key key_of(std::uint32_t vertex) const
    {
        Key bits;
        std::memcpy(bits.data(), records_->data() + first_record_ + PLY_VERTEX_BYTES * std::size_t{vertex}, 24);
        return without_negative_zero(bits);
    }
    const void* key_address(std::uint32_t vertex) const
    {
        return records_->data() + first_record_ + PLY_VERTEX_BYTES * std::size_t{vertex};
    }
    // Refuses a vertex that a face's 32-bit signed index could not name.
    bool add(const Key&, const Triangle& triangle, std::size_t k)
    {
        const std::uint64_t number = before_ + (records_->size() - first_record_) / PLY_VERTEX_BYTES;
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
            return false;
        append_bytes(*records_, &triangle.positions[3 * k], 12);
        append_bytes(*records_, &triangle.normals[3 * k], 12);
        append_bytes(*records_, rgba_, 4);
        return true;
    }

private:
    static Key without_negative_zero(Key bits)
    {
        for (std::uint32_t& word : bits)
            if (word == 0x80000000u)
                word = 0;
        return bits;
    }

    std::string* records_ = nullptr;
    std::size_t first_record_ = 0; // where the group's records begin
    std::uint8_t rgba_[4] = {};
    std::uint64_t before_ = 0;
};

// Writes OBJ lines of numbers into a buffer of its own, appended to a
// string reserved for them a buffer at a time: an append to the string per
// number would cost more than the number, and room made in the string for
// the longest lines would be cleared (and its pages taken) for nothing.
class LineWriter {
public:
    // The most bytes of a line of three reals ("vn " and three of "%.9g", at
    // most 15 bytes each, for which write_real needs 16), and of a face line
    // (three "N//N" of 32-bit numbers).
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
    // the position and normal indices (from 0) of their corners.
    void faces(const std::uint32_t* position, const std::uint32_t* normal, std::size_t triangles)
    {
        for (std::size_t corner = 0; corner < 3 * triangles; corner += 3) {
            make_room(FACE_LINE);
            put("f ");
            for (std::size_t k = corner; k < corner + 3; ++k) {
                *at_++ = ' ';
                at_ = std::to_chars(at_, at_ + 10, position[k] + 1).ptr;
                put("//");
                at_ = std::to_chars(at_, at_ + 10, normal[k] + 1).ptr;
            }
            *at_++ = '\n';
        }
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
    void real(float value) { at_ = write_real(at_, value); }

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

// The positions (`Normals` false) or the normals of an OBJ file, for a
// CornerWelder: each as OBJ files have always had it (see obj_position and
// obj_normal), corners whose vectors are equal so (-0 the same as 0)
// sharing the one first given.
template <bool Normals>
class ObjVectors {
public:
    using Key = std::array<std::uint32_t, 3>;

    // Empties the vectors, for about `count` of them.
    void start(std::size_t count)
    {
        vectors_.clear();
        vectors_.reserve(count);
    }

    static Key given(const Triangle& triangle, std::size_t k)
    {
        Key bits;
        std::memcpy(bits.data(), of(triangle, k), 12);
        return bits;
    }
    Key made(const Triangle& triangle, std::size_t k) const { return key(turned(of(triangle, k))); }
    Key key_of(std::uint32_t vector) const { return key(vectors_[vector]); }
    const void* key_address(std::uint32_t vector) const { return &vectors_[vector]; }
    bool add(const Key&, const Triangle& triangle, std::size_t k)
    {
        vectors_.push_back(turned(of(triangle, k)));
        return true;
    }

    const std::vector<std::array<float, 3>>& vectors() const { return vectors_; }

private:
    static const float* of(const Triangle& triangle, std::size_t k)
    {
        return Normals ? &triangle.normals[3 * k] : &triangle.positions[3 * k];
    }
    static std::array<float, 3> turned(const float* v) { return Normals ? obj_normal(v) : obj_position(v); }
    // The bits of a vector, -0 as 0.
    static Key key(const std::array<float, 3>& vector)
    {
        Key bits;
        for (std::size_t a = 0; a < 3; ++a) {
            const float value = vector[a] == 0.0f ? 0.0f : vector[a];
            std::memcpy(&bits[a], &value, 4);
        }
        return bits;
    }

    std::vector<std::array<float, 3>> vectors_;
};

// One kind of an OBJ file's vectors welded over the whole file: the
// vectors, and each corner's index among them (from 0), three per
// triangle. Its welder's tables are large: kept off the stack.
template <bool Normals>
struct ObjWelding {
    void start(std::size_t triangles)
    {
        vectors.start(triangles / 2 + 16);
        indices = large_memory<std::uint32_t>(3 * triangles);
        welder.start(vectors, triangles, triangles / 2 + 16, reinterpret_cast<char*>(indices.get()));
    }

    ObjVectors<Normals> vectors;
    CornerWelder<ObjVectors<Normals>> welder;
    LargeMemory<std::uint32_t> indices;
};

// The first lines of an OBJ file and of its material library.
std::string obj_header()
{
    return "# File produced by " + program_banner() + "\n\n";
}

// The OBJ lines of the groups' triangles `first` to `end` (counted over
// every group, in order), appended to `text`: each group's lines under its
// own ("# Mesh", "g", "usemtl") and a blank line after its last triangle,
// from the triangles' position and normal indices (from 0).
void write_face_lines(std::string& text, const ColourGroups& groups, const std::uint32_t* positions,
                      const std::uint32_t* normals, std::size_t first, std::size_t end)
{
    text.reserve(LineWriter::FACE_LINE * (end - first) + 128 * groups.groups.size());
    std::size_t start = 0; // the group's first triangle
    for (const ColourGroup& group : groups.groups) {
        const std::size_t group_end = start + group.triangles;
        if (start >= first && start < end) {
            text += "# Mesh '";
            text += group.mesh->name;
            text += "' with ";
            append_count(text, group.triangles);
            text += " faces\n";
            if (!group.mesh->name.empty()) {
                text += "g ";
                text += group.mesh->name;
                text += '\n';
            }
            text += "usemtl ";
            text += material_name(groups.materials[group.material]);
            text += '\n';
        }
        const std::size_t from = std::max(start, first), to = std::min(group_end, end);
        if (from < to)
            LineWriter(text).faces(positions + 3 * from, normals + 3 * from, to - from);
        if (group_end > first && group_end <= end)
            text += '\n';
        start = group_end;
    }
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
    // those numbers: the whole file is one run of each welder. The two
    // numberings share nothing: the normals are welded on a thread of their
    // own while the positions are (what it throws is thrown here).
    const auto positions = std::make_unique<ObjWelding<false>>();
    const auto normals = std::make_unique<ObjWelding<true>>();
    positions->start(groups.triangles);
    normals->start(groups.triangles);
    const auto weld_all = [&groups](auto& welding) {
        for (const ColourGroup& group : groups.groups)
            for (const Face* face : group.faces)
                welding.welder.add_face(face->triangles); // every vector is taken
    };
    std::exception_ptr normals_failed;
    {
        const std::jthread normals_welder([&] {
            try {
                weld_all(*normals);
            } catch (...) {
                normals_failed = std::current_exception();
            }
        });
        weld_all(*positions);
    }
    if (normals_failed)
        std::rethrow_exception(normals_failed);

    // The faces' lines are made in two halves, each on a thread of its own,
    // while the vectors' lines are made here, and appended after them.
    const std::size_t half = groups.triangles / 2;
    std::string face_lines[2];
    std::exception_ptr faces_failed[2];
    std::string& out = files.obj;
    {
        const auto face_writer = [&](std::size_t k, std::size_t first, std::size_t end) {
            return std::jthread([&, k, first, end] {
                try {
                    write_face_lines(face_lines[k], groups, positions->indices.get(), normals->indices.get(), first, end);
                } catch (...) {
                    faces_failed[k] = std::current_exception();
                }
            });
        };
        const std::jthread writers[2] = {face_writer(0, 0, half), face_writer(1, half, groups.triangles)};
        out.reserve(header.size() + 256 + library_name.size() +
                    LineWriter::VECTOR_LINE * (positions->vectors.vectors().size() + normals->vectors.vectors().size()) +
                    LineWriter::FACE_LINE * groups.triangles + 128 * groups.groups.size());
        out += header;
        out += "mtllib ";
        out += library_name;
        out += "\n\n# ";
        append_count(out, positions->vectors.vectors().size());
        out += " vertex positions\n";
        LineWriter(out).vectors("v ", positions->vectors.vectors());
        out += "\n# 0 UV coordinates\n\n# ";
        append_count(out, normals->vectors.vectors().size());
        out += " vertex normals\n";
        LineWriter(out).vectors("vn ", normals->vectors.vectors());
        out += '\n';
    }
    for (const std::exception_ptr& failed : faces_failed)
        if (failed)
            std::rethrow_exception(failed);
    for (const std::string& lines : face_lines)
        out += lines;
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
    std::size_t largest = 0;
    for (const ColourGroup& group : groups.groups)
        largest = std::max(largest, group.triangles);
    const LargeMemory<std::uint32_t> indices = large_memory<std::uint32_t>(3 * largest);
    PlyVertices kept;
    const auto welder = std::make_unique<CornerWelder<PlyVertices>>(); // its tables are large
    for (const ColourGroup* group : by_material(groups)) {
        const Colour& colour = groups.materials[group->material];
        const std::uint8_t rgba[4] = {colour_byte(colour.red), colour_byte(colour.green), colour_byte(colour.blue), 255};
        kept.start(vertices, rgba, vertex_count);
        welder->start(kept, group->triangles, group->triangles, reinterpret_cast<char*>(indices.get()));
        for (const Face* face : group->faces)
            if (!welder->add_face(face->triangles)) {
                fault = "the model has more vertices than a PLY file's indices can name";
                return std::nullopt;
            }
        // Each triangle's record: the count 3, then its corners' indices in
        // the file.
        const std::size_t at = faces.size();
        faces.resize(at + PLY_FACE_BYTES * group->triangles);
        char* record = faces.data() + at;
        const auto first = static_cast<std::uint32_t>(vertex_count);
        for (std::size_t corner = 0; corner < 3 * group->triangles; corner += 3, record += PLY_FACE_BYTES) {
            const std::uint32_t in_file[3] = {first + indices[corner], first + indices[corner + 1], first + indices[corner + 2]};
            *record = '\3';
            std::memcpy(record + 1, in_file, 12);
        }
        vertex_count += welder->vertices();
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
