// A small PLY reader of the kind most mesh tools have: binary little-endian
// only, a `vertex` element of fixed-size properties, then a `face` element
// whose one list is named `vertex_indices`. It checks every index against the
// vertex count; what it reads, or why it cannot.
#pragma once

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace host_test {

// A reader of this result looks at `fault` first: a fault found late, say in face 5, returns with
// the counts and `xyz` already filled.
struct PlyRead {
    std::string fault; // empty when read
    std::size_t vertices = 0;
    std::size_t faces = 0;
    std::vector<float> xyz; // the first three float properties of each vertex
};

inline PlyRead read_ply_expecting_vertex_indices(const std::string& bytes)
{
    PlyRead read;
    const std::size_t end = bytes.find("end_header\n");
    // Searching backwards from position 0 can only match at the very start, so this tests the
    // prefix without scanning the file.
    if (bytes.rfind("ply\n", 0) != 0 || end == std::string::npos) {
        read.fault = "no PLY header";
        return read;
    }
    std::istringstream header(bytes.substr(0, end));
    std::size_t vertex_bytes = 0;
    std::string element, line;
    bool face_list = false;
    while (std::getline(header, line)) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        // The whole line is compared, so another byte order, another version or a trailing
        // carriage return is refused.
        if (word == "format" && line != "format binary_little_endian 1.0") {
            read.fault = "not binary little-endian: " + line;
            return read;
        }
        if (word == "element") {
            std::size_t count = 0;
            // `element` outlives the loop turn: the property lines that follow belong to the
            // element named last.
            words >> element >> count;
            (element == "vertex" ? read.vertices : read.faces) = count;
        } else if (word == "property" && element == "vertex") {
            std::string type;
            words >> type;
            // Adds up the stride of one vertex: three floats and three uchars make 3 * 4 + 3 * 1 =
            // 15 bytes.
            vertex_bytes += type == "float" || type == "int" || type == "uint" ? 4 : type == "uchar" ? 1 : 0;
        } else if (word == "property" && element == "face") {
            // Assigned afresh for each face property, so another property after the list turns it
            // false again; the face loop steps over nothing but the list.
            face_list = line == "property list uchar int vertex_indices";
        }
    }
    if (!face_list) {
        read.fault = "the face element has no list `vertex_indices` of uchar counts and int indices";
        return read;
    }
    // 11 is the length of `end_header` and its newline, so `at` is the first byte of the body.
    std::size_t at = end + 11;
    if (bytes.size() < at + vertex_bytes * read.vertices) {
        read.fault = "the vertices run past the end";
        return read;
    }
    for (std::size_t v = 0; v < read.vertices; ++v, at += vertex_bytes) {
        float xyz[3];
        std::memcpy(xyz, bytes.data() + at, 12);
        read.xyz.insert(read.xyz.end(), xyz, xyz + 3);
    }
    for (std::size_t f = 0; f < read.faces; ++f) {
        if (at >= bytes.size()) {
            read.fault = "face " + std::to_string(f) + " runs past the end";
            return read;
        }
        // Without the cast a count of 200 would turn negative where char is signed.
        const auto count = static_cast<unsigned char>(bytes[at++]);
        // `at` is already past the count byte here; a triangle needs 12 bytes more.
        if (bytes.size() < at + 4 * count) {
            read.fault = "face " + std::to_string(f) + " runs past the end";
            return read;
        }
        for (unsigned k = 0; k < count; ++k, at += 4) {
            std::int32_t index = 0;
            std::memcpy(&index, bytes.data() + at, 4);
            // The sign is tested first because a negative index would become a huge number in the
            // cast. With 8 vertices, 0 to 7 pass.
            if (index < 0 || static_cast<std::size_t>(index) >= read.vertices) {
                read.fault = "face " + std::to_string(f) + " names vertex " + std::to_string(index);
                return read;
            }
        }
    }
    // The faces must end exactly where the bytes do, which also catches a face count that is too
    // low.
    if (at != bytes.size())
        read.fault = "bytes after the last face";
    return read;
}

} // namespace host_test
