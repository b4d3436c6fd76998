// What the faceting tests of whole bodies share: the options `Import`
// passes to `GM_TOPOL_facet`, the mesh its tables describe (points merged by
// index), and the measures of a closed mesh (every side met once each way,
// its Euler characteristic, area and volume), and a session to facet in.
#pragma once

#include "kernel/base/err.h"
#include "kernel/interface/gm_session.h"
#include "kernel/interface/gmu.h"
#include "tests/kernel/facet/import_options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace import_mesh {

// The mesh the tables describe, points merged by index.
struct mesh {
    std::vector<std::array<double, 3>> points;  // mm
    std::vector<std::array<int, 3>> triangles;  // point indices
    std::vector<int> faces;                     // face tag per triangle
    std::vector<std::array<std::array<double, 3>, 3>> normals;  // per triangle corner
    std::vector<std::pair<int, int>> notes;
};

inline mesh mesh_of(const GM_facet_tables& t)
{
    mesh m;
    for (int p = 0; p < t.point_vec.length; ++p)
        m.points.push_back({t.point_vec.array[p].x * 1000, t.point_vec.array[p].y * 1000, t.point_vec.array[p].z * 1000});
    for (int f = 0; f < t.n_facets; ++f) {
        std::array<int, 3> tri{};
        std::array<std::array<double, 3>, 3> normals{};
        for (int k = 0; k < 3; ++k) {
            const int fin = t.facet_fin.array[3 * f + k].fin;
            tri[k] = t.data_point.array[t.fin_data.array[fin]];
            const auto& n = t.normal_vec.array[t.data_normal.array[t.fin_data.array[fin]]];
            normals[k] = {n.x, n.y, n.z};
        }
        m.triangles.push_back(tri);
        m.normals.push_back(normals);
        m.faces.push_back(t.facet_face.array[f]);
    }
    for (int k = 0; k + 1 < t.facet_notes.length; k += 2)
        m.notes.emplace_back(t.facet_notes.array[k], t.facet_notes.array[k + 1]);
    return m;
}

// Gives every table of the call back to the interface's memory.
inline void free_tables(GM_facet_tables& t)
{
    void* arrays[] = {t.facet_fin.array, t.fin_fin.array,    t.fin_data.array,  t.data_point.array,
                      t.data_normal.array, t.data_param.array, t.point_vec.array, t.normal_vec.array,
                      t.param_uv.array,  t.param_dp.array,   t.param_d2p.array, t.facet_face.array,
                      t.table_12.array,  t.fin_entity.array, t.table_14.array,  t.facet_notes.array};
    for (void* a : arrays)
        if (a != nullptr) GM_MEMORY_free(a);
    t = GM_facet_tables{};
}

// Every side of every triangle, by point index, is met exactly once each
// way; the Euler characteristic of the mesh.
inline int euler_characteristic_of_closed_mesh(const mesh& m)
{
    std::map<std::pair<int, int>, int> sides;
    std::set<int> used;
    for (const auto& t : m.triangles) {
        for (int k = 0; k < 3; ++k) {
            ++sides[{t[k], t[(k + 1) % 3]}];
            used.insert(t[k]);
        }
    }
    for (const auto& [side, count] : sides) {
        EXPECT_EQ(count, 1) << "side " << side.first << "-" << side.second << " met " << count << " times one way";
        const auto back = sides.find({side.second, side.first});
        EXPECT_TRUE(back != sides.end() && back->second == 1)
            << "side " << side.first << "-" << side.second << " has no partner running the other way";
    }
    const int v = static_cast<int>(used.size());
    const int e = static_cast<int>(sides.size()) / 2;
    const int f = static_cast<int>(m.triangles.size());
    return v - e + f;
}

inline double triangle_area(const mesh& m, std::size_t f)
{
    const auto& a = m.points[m.triangles[f][0]];
    const auto& b = m.points[m.triangles[f][1]];
    const auto& c = m.points[m.triangles[f][2]];
    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    return 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
}

inline double area_of(const mesh& m)
{
    double area = 0;
    for (std::size_t f = 0; f < m.triangles.size(); ++f) area += triangle_area(m, f);
    return area;
}

// The smallest triangle's area as a share of the median triangle's: a
// sliver shows as a share of a few thousandths or less.
inline double smallest_to_median_area(const mesh& m)
{
    std::vector<double> areas;
    for (std::size_t f = 0; f < m.triangles.size(); ++f) areas.push_back(triangle_area(m, f));
    if (areas.empty()) return 0;
    std::sort(areas.begin(), areas.end());
    return areas.front() / areas[areas.size() / 2];
}

inline double volume_of(const mesh& m)
{
    double six_v = 0;
    for (const auto& t : m.triangles) {
        const auto& a = m.points[t[0]];
        const auto& b = m.points[t[1]];
        const auto& c = m.points[t[2]];
        six_v += a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                 a[2] * (b[0] * c[1] - b[1] * c[0]);
    }
    return six_v / 6.0;
}

// A started session, with the receive of one part and its faceting as
// `Import` asks for it.
class ImportMeshTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GM_session_start_options options;
        ASSERT_EQ(GM_session_start(&options), 0);
        ERR_set_printing(std::getenv("SHOW") ? 1 : 0);
    }
    void TearDown() override { GM_session_stop(); }

    // The first part received from the file, 0 when none.
    int receive_part(const std::string& file)
    {
        int n_parts = 0;
        int* tags = nullptr;
        EXPECT_EQ(GM_PART_receive(file.c_str(), GM_PART_receive_options{}, &n_parts, &tags), 0) << file;
        const int part = n_parts > 0 ? tags[0] : 0;
        std::free(tags);
        return part;
    }

    // Facets the part; false (with `stop` naming the routine of a not-available failure)
    // when the call failed.
    bool facet(int part, double tolerance_mm, mesh* out, std::string* stop)
    {
        const GM_facet_options options = import_options(tolerance_mm * 0.001);
        GM_facet_tables tables{};
        const int code = GM_TOPOL_facet(1, &part, nullptr, 0, &options, &tables);
        if (code != 0) {
            *stop = unavailable_met();
            if (stop->empty()) ADD_FAILURE() << "GM_TOPOL_facet failed with " << code;
            return false;
        }
        *out = mesh_of(tables);
        free_tables(tables);
        return true;
    }
};

}  // namespace import_mesh
