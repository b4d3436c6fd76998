// An earlier-modeller file of a sheet held as two sides: a strip of n unit
// squares along x in the plane z = 0, each square a front face (sense +)
// and a back face (sense -) on the one plane surface, the two sides meeting
// along the strip's boundary. Every interior vertical edge is met by two
// front faces, and a second edge in the same place by two back faces. With
// `two_shells` the back faces lie in a shell of their own.
#pragma once

#include "earlier_writer.h"

#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace earlier_test {

inline void write_sheet_strip(earlier_file& f, int n, bool two_shells = false)
{
    using writer = earlier_file;
    // Points (i, j) for i = 0..n, j = 0..1.
    const auto point_index = [](int i, int j) { return 2 * i + j; };
    const int n_points = 2 * (n + 1);
    // Edges as vertex pairs (from, to); the halfedges of each face refer to
    // them forwards or reversed.
    std::vector<std::pair<int, int>> edges;
    std::map<std::pair<int, int>, int> bottom, top, front_vertical, back_vertical;
    for (int k = 0; k < n; ++k) {
        bottom[{k, 0}] = static_cast<int>(edges.size());
        edges.push_back({point_index(k, 0), point_index(k + 1, 0)});
        top[{k, 0}] = static_cast<int>(edges.size());
        edges.push_back({point_index(k, 1), point_index(k + 1, 1)});
    }
    for (int i = 0; i <= n; ++i) {
        front_vertical[{i, 0}] = static_cast<int>(edges.size());
        edges.push_back({point_index(i, 0), point_index(i, 1)});
        if (i > 0 && i < n) {  // the strip's two ends are shared by both sides
            back_vertical[{i, 0}] = static_cast<int>(edges.size());
            edges.push_back({point_index(i, 0), point_index(i, 1)});
        } else {
            back_vertical[{i, 0}] = front_vertical[{i, 0}];
        }
    }
    const int n_edges = static_cast<int>(edges.size());
    // A face's corners (points) in loop order and its halfedges' edges.
    struct face_plan {
        std::array<int, 4> corners;
        std::array<int, 4> edges;
        bool back;
    };
    std::vector<face_plan> faces;
    for (int k = 0; k < n; ++k) {
        faces.push_back({{point_index(k, 0), point_index(k + 1, 0), point_index(k + 1, 1), point_index(k, 1)},
                         {bottom[{k, 0}], front_vertical[{k + 1, 0}], top[{k, 0}], front_vertical[{k, 0}]},
                         false});
        faces.push_back({{point_index(k, 0), point_index(k, 1), point_index(k + 1, 1), point_index(k + 1, 0)},
                         {back_vertical[{k, 0}], top[{k, 0}], back_vertical[{k + 1, 0}], bottom[{k, 0}]},
                         true});
    }
    const int n_faces = static_cast<int>(faces.size());
    const int n_halfedges = 4 * n_faces;

    // Record indices, numbered in the order of the types in the schema.
    const int body = 1, shell = 2, back_shell = 3;
    const int face0 = two_shells ? 4 : 3, surface = face0 + n_faces, edge0 = surface + 1,
              halfedge0 = edge0 + n_edges, track0 = halfedge0 + n_halfedges, point0 = track0 + n_edges,
              gp0 = point0 + n_points, corner0 = gp0 + n_points;

    f.schema({{"BY", 1},
              {"SH", two_shells ? 2 : 1},
              {"FA", n_faces},
              {"SF", 1},
              {"CU", n_edges},
              {"ED", n_halfedges},
              {"TR", n_edges},
              {"PT", n_points},
              {"GP", n_points},
              {"VR", n_halfedges}});
    std::vector<std::pair<int, std::string>> face_names, edge_names, point_names;
    for (int k = 0; k < n_faces; ++k) face_names.push_back({face0 + k, "F" + std::to_string(k + 1)});
    for (int e = 0; e < n_edges; ++e) edge_names.push_back({edge0 + e, "E" + std::to_string(e + 1)});
    for (int p = 0; p < n_points; ++p) point_names.push_back({point0 + p, "P" + std::to_string(p + 1)});
    f.record(body, "BY",
             {{"SE", two_shells ? writer::counted({shell, back_shell}) : writer::counted({shell})},
              {"FI", writer::keyed(face_names)},
              {"CI", writer::keyed(edge_names)},
              {"PI", writer::keyed(point_names)},
              {"RA", writer::reals({1e-8})},
              {"RN", writer::reals({1e-11})}});
    f.record(shell, "SH");
    if (two_shells) f.record(back_shell, "SH");
    for (int k = 0; k < n_faces; ++k)
        f.record(face0 + k, "FA",
                 {{"SF", writer::ints({surface})},
                  {"RV", writer::ints({faces[k].back ? 1 : 0})},
                  {"VR", writer::counted({corner0 + 4 * k})},
                  {"SL", writer::ints({two_shells && faces[k].back ? back_shell : shell})}});
    f.record(surface, "SF", {{"EQ", writer::reals({0, 0, 0, 0, 0, 1}, true)}, {"TY", writer::ints({1})}});
    for (int e = 0; e < n_edges; ++e) f.record(edge0 + e, "CU", {{"TR", writer::ints({track0 + e})}});
    // Halfedge 4k + i runs from corner i to corner i + 1 of face k.
    for (int k = 0; k < n_faces; ++k)
        for (int i = 0; i < 4; ++i) {
            const int e = faces[k].edges[i];
            const bool reversed = edges[e].first != faces[k].corners[i];
            f.record(halfedge0 + 4 * k + i, "ED", {{"CU", writer::ints({edge0 + e})}, {"RV", writer::ints({reversed})}});
        }
    const auto position = [](int p) { return std::array<double, 3>{double(p / 2), double(p % 2), 0.0}; };
    for (int e = 0; e < n_edges; ++e) {
        const auto a = position(edges[e].first), b = position(edges[e].second);
        f.record(track0 + e, "TR",
                 {{"EQ", writer::reals({a[0], a[1], a[2], b[0] - a[0], b[1] - a[1], b[2] - a[2]}, true)},
                  {"TS", writer::ints({0, 0})},
                  {"TY", writer::ints({1})}});
    }
    for (int p = 0; p < n_points; ++p) f.record(point0 + p, "PT", {{"GP", writer::ints({gp0 + p})}});
    for (int p = 0; p < n_points; ++p) {
        const auto c = position(p);
        f.record(gp0 + p, "GP", {{"CO", writer::reals({c[0], c[1], c[2]}, true)}});
    }
    for (int k = 0; k < n_faces; ++k)
        for (int i = 0; i < 4; ++i)
            f.record(corner0 + 4 * k + i, "VR",
                     {{"PT", writer::ints({point0 + faces[k].corners[i]})},
                      {"BE", writer::ints({halfedge0 + 4 * k + (i + 3) % 4})},
                      {"FE", writer::ints({halfedge0 + 4 * k + i})}});
    f.trailer("sheet");
}

}  // namespace earlier_test
