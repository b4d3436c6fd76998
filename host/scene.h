// The scene the translator hands the host, held in memory between the
// scene builder that receives it and the writer that saves it.
//
// Units are the translator's: positions in millimetres, normals unit vectors,
// colour components from 0 to 1. A scene holds what the builder was told,
// nothing more: a face whose colour never arrived keeps no colour, and the
// writer decides what to draw it with.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace host {

struct Colour {
    float red = 0;
    float green = 0;
    float blue = 0;

    friend bool operator==(const Colour&, const Colour&) = default;
};

// One triangle: x, y, z of each of the three vertices in turn (millimetres),
// and the three vertex normals in the same layout.
struct Triangle {
    std::array<float, 9> positions{};
    std::array<float, 9> normals{};
};

// The triangles given between a face's beginning and its end, with the colour
// given at its end.
struct Face {
    std::vector<Triangle> triangles;
    std::optional<Colour> colour;
};

struct Mesh {
    std::string name;
    std::vector<Face> faces;
};

// A part: the translator's group, with the meshes put into it.
struct Part {
    std::string name;
    std::vector<Mesh> meshes;
    std::optional<Colour> colour;
    std::string info_text;
};

struct Scene {
    // The root's name: the title of the file imported.
    std::string name;
    std::vector<Part> parts;
    std::optional<float> point_tolerance;
};

} // namespace host
