// An earlier-modeller file of a unit block, written with the reader's test
// writer: one body, one shell, six plane faces, twelve edges on straight
// tracks of six reals, eight points, each face's loop anchored at one of its
// four corners. Options let a test rename entities, colour a face or
// change a record.
#pragma once

#include "earlier_writer.h"

#include <array>
#include <map>
#include <string>
#include <vector>

namespace earlier_test {

struct block_options {
    std::array<std::string, 6> face_names = {"F12", "F2", "F3", "F4", "F5", "F6"};
    std::array<std::string, 6> surface_names = {"", "", "", "", "", ""};
    double ra = 1e-8;
    double rn = 1e-11;
    // An AT record on face 1 of this type with these reals (type 0: none).
    int attribute_type = 0;
    std::vector<double> attribute_reals;
    // Overrides of a record's values, by index.
    std::map<int, std::map<std::string, earlier_file::value_writer>> given;
};

// Index layout of the block's records.
struct block_layout {
    static constexpr int body = 1, shell = 2, face = 3, surface = 9, edge = 15, halfedge = 27, track = 51,
                         point = 63, gp = 71, corner = 79, attribute = 103;
};

inline void write_block(earlier_file& f, const block_options& o = {})
{
    using L = block_layout;
    const bool with_attribute = o.attribute_type != 0;
    std::vector<std::pair<std::string, int>> types = {{"BY", 1}, {"SH", 1}, {"FA", 6},  {"SF", 6},
                                                      {"CU", 12}, {"ED", 24}, {"TR", 12}, {"PT", 8},
                                                      {"GP", 8}, {"VR", 24}};
    if (with_attribute) types.push_back({"AT", 1});
    f.schema(types);
    const auto pos = [](int v) { return std::array<double, 3>{double(v & 1), double((v >> 1) & 1), double((v >> 2) & 1)}; };
    // Faces: their corners counter-clockwise seen from outside, and normals.
    const int corners[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    const double normals[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};
    // Edges by their vertex pairs, in the order first met; halfedges 0..23
    // are face k's k*4 + i from corner i to corner i + 1.
    std::map<std::pair<int, int>, int> edge_of;
    std::vector<std::pair<int, int>> edges;
    std::vector<int> halfedge_edge(24);
    std::vector<bool> halfedge_reversed(24);
    for (int k = 0; k < 6; ++k)
        for (int i = 0; i < 4; ++i) {
            const int a = corners[k][i], b = corners[k][(i + 1) % 4];
            const auto key = std::minmax(a, b);
            auto it = edge_of.find({key.first, key.second});
            if (it == edge_of.end()) {
                edge_of[{key.first, key.second}] = static_cast<int>(edges.size());
                halfedge_edge[k * 4 + i] = static_cast<int>(edges.size());
                halfedge_reversed[k * 4 + i] = false;
                edges.push_back({a, b});
            } else {
                halfedge_edge[k * 4 + i] = it->second;
                halfedge_reversed[k * 4 + i] = true;
            }
        }
    std::vector<std::pair<int, std::string>> faces, curves, points;
    for (int k = 0; k < 6; ++k) faces.push_back({L::face + k, o.face_names[k]});
    for (int e = 0; e < 12; ++e) curves.push_back({L::edge + e, "E" + std::to_string(e + 1)});
    for (int v = 0; v < 8; ++v) points.push_back({L::point + v, "P" + std::to_string(v + 1)});
    const auto given = [&](int index, std::map<std::string, earlier_file::value_writer> values) {
        auto it = o.given.find(index);
        if (it != o.given.end())
            for (const auto& [k, v] : it->second) values[k] = v;
        return values;
    };
    f.record(L::body, "BY",
             given(L::body, {{"SE", earlier_file::counted({L::shell})},
                             {"FI", earlier_file::keyed(faces)},
                             {"CI", earlier_file::keyed(curves)},
                             {"PI", earlier_file::keyed(points)},
                             {"RA", earlier_file::reals({o.ra})},
                             {"RN", earlier_file::reals({o.rn})}}));
    f.record(L::shell, "SH", given(L::shell, {}));
    for (int k = 0; k < 6; ++k) {
        std::map<std::string, earlier_file::value_writer> values = {
            {"SF", earlier_file::ints({L::surface + k})},
            {"VR", earlier_file::counted({L::corner + 4 * k})},
            {"SL", earlier_file::ints({L::shell})}};
        if (k == 0 && with_attribute) values["AL"] = earlier_file::counted({L::attribute});
        f.record(L::face + k, "FA", given(L::face + k, values));
    }
    for (int k = 0; k < 6; ++k) {
        const auto p = pos(corners[k][0]);
        f.record(L::surface + k, "SF",
                 given(L::surface + k,
                       {{"EQ", earlier_file::reals({p[0], p[1], p[2], normals[k][0], normals[k][1], normals[k][2]}, true)},
                        {"TY", earlier_file::ints({1})}}));
    }
    for (int e = 0; e < 12; ++e) f.record(L::edge + e, "CU", given(L::edge + e, {{"TR", earlier_file::ints({L::track + e})}}));
    for (int h = 0; h < 24; ++h)
        f.record(L::halfedge + h, "ED",
                 given(L::halfedge + h, {{"CU", earlier_file::ints({L::edge + halfedge_edge[h]})},
                                         {"RV", earlier_file::ints({halfedge_reversed[h] ? 1 : 0})}}));
    for (int e = 0; e < 12; ++e) {
        const auto a = pos(edges[e].first), b = pos(edges[e].second);
        f.record(L::track + e, "TR",
                 given(L::track + e, {{"EQ", earlier_file::reals({a[0], a[1], a[2], b[0] - a[0], b[1] - a[1], b[2] - a[2]}, true)},
                                      {"TS", earlier_file::ints({0, 0})},
                                      {"TY", earlier_file::ints({1})}}));
    }
    for (int v = 0; v < 8; ++v) f.record(L::point + v, "PT", given(L::point + v, {{"GP", earlier_file::ints({L::gp + v})}}));
    for (int v = 0; v < 8; ++v) {
        const auto p = pos(v);
        f.record(L::gp + v, "GP", given(L::gp + v, {{"CO", earlier_file::reals({p[0], p[1], p[2]}, true)}}));
    }
    // Corner i of face k: the vertex corners[k][i], reached by halfedge
    // k*4 + i - 1 and left by k*4 + i.
    for (int k = 0; k < 6; ++k)
        for (int i = 0; i < 4; ++i) {
            const int in = L::halfedge + k * 4 + (i + 3) % 4, out = L::halfedge + k * 4 + i;
            f.record(L::corner + 4 * k + i, "VR",
                     given(L::corner + 4 * k + i, {{"PT", earlier_file::ints({L::point + corners[k][i]})},
                                                   {"BE", earlier_file::ints({in})},
                                                   {"FE", earlier_file::ints({out})}}));
        }
    if (with_attribute)
        f.record(L::attribute, "AT",
                 given(L::attribute, {{"AY", earlier_file::ints({o.attribute_type})},
                                      {"IR", earlier_file::reals(o.attribute_reals, true)}}));
    f.trailer("block");
}

}  // namespace earlier_test
