// How far a faceting strays from the surfaces it stands for, measured
// against each facet's own face: the facet's side midpoints and centroid are
// projected onto the face's surface (Gauss-Newton on the surface's first
// derivatives, started from the parameters of each corner in turn, the
// nearest foot kept), and so is its circumcentre where that falls inside it
// (where the sag of a surface bending alike in every direction peaks, as an
// acute facet's centroid and midpoints do not show), and the largest
// distance is reported per kind of surface. The tables must hold the vertex
// parameters (tables 5 and 8) besides the facets, points and faces. No test framework, so that the
// benchmarks share it too.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/geometry/qsu.h"
#include "kernel/interface/gmu.h"

#include <array>
#include <cmath>
#include <map>

namespace surface_deviation {

// Asks `options` for the vertex parameters that the measure needs.
inline void choose_parameter_tables(GM_facet_options& options)
{
    options.choice.tables[5] = 1;
    options.choice.tables[8] = 1;
}

// The distance from `p` to the foot of its perpendicular on the surface,
// relaxed from (u, v); a huge value when the surface cannot be evaluated.
inline double distance_to_surface(node* surface, const vector& p, double u, double v)
{
    double best = 1e300;
    for (int step = 0; step < 30; ++step) {
        svec s{};
        vector d[4] = {null_vector, null_vector, null_vector, null_vector};
        const int r = QSU_svec_at_parms(&s, d, 1, 1, u, v, surface, false, false);
        if (r != 0 && r != 3) break;
        const vector to = p - d[0];
        best = std::fmin(best, std::sqrt(dot(to, to)));
        const vector su = d[1], sv = d[2];
        const double a = dot(su, su), b = dot(su, sv), c = dot(sv, sv);
        const double det = a * c - b * b;
        if (!(det > 0)) break;
        const double ru = dot(su, to), rv = dot(sv, to);
        const double du = (c * ru - b * rv) / det, dv = (a * rv - b * ru) / det;
        u += du;
        v += dv;
        if (std::fabs(du) * std::sqrt(a) + std::fabs(dv) * std::sqrt(c) < 1e-14) break;
    }
    return best;
}

// The centre of the circle through the three points, when it lies inside
// their triangle (an acute one, or on the long side of a right one).
inline bool circumcentre_inside(const vector& p0, const vector& p1, const vector& p2, vector* centre)
{
    const vector a = p1 - p0, b = p2 - p0, n = cross(a, b);
    const double nn = dot(n, n);
    if (!(nn > 0)) return false;
    const vector to = (1 / (2 * nn)) * cross(dot(a, a) * b - dot(b, b) * a, n);
    // Its weights on the second and third points.
    const double s1 = dot(cross(to, b), n) / nn, s2 = dot(cross(a, to), n) / nn;
    if (s1 < 0 || s2 < 0 || s1 + s2 > 1) return false;
    *centre = p0 + to;
    return true;
}

// The largest distance of a facet's side midpoints, centroid and inner
// circumcentre from its face's surface, in metres, per node type of the
// surface; with `counts`, the facets of each kind too.
inline std::map<int, double> largest_by_surface_kind(const GM_facet_tables& t, std::map<int, int>* counts = nullptr)
{
    std::map<int, double> worst;
    if (t.data_param.array == nullptr || t.param_uv.array == nullptr || t.facet_face.array == nullptr) return worst;
    for (int f = 0; f < t.n_facets; ++f) {
        auto* face = reinterpret_cast<FACE_s*>(DS_node_of_tag(t.facet_face.array[f]));
        if (face == nullptr || face->surface == nullptr) continue;
        node* surface = face->surface;
        std::array<vector, 3> p{};
        std::array<std::array<double, 2>, 3> uv{};
        for (int k = 0; k < 3; ++k) {
            const int data = t.fin_data.array[t.facet_fin.array[3 * f + k].fin];
            const GM_VECTOR_t& q = t.point_vec.array[t.data_point.array[data]];
            p[k] = {q.x, q.y, q.z};
            const GM_UV_t& w = t.param_uv.array[t.data_param.array[data]];
            uv[k] = {w.u, w.v};
        }
        const auto within = [&](const vector& point) {
            double d = 1e300;
            for (const auto& start : uv) d = std::fmin(d, distance_to_surface(surface, point, start[0], start[1]));
            return d;
        };
        const vector centroid = (1.0 / 3.0) * (p[0] + p[1] + p[2]);
        double here = within(centroid);
        for (int k = 0; k < 3; ++k) here = std::fmax(here, within(0.5 * (p[k] + p[(k + 1) % 3])));
        vector centre{};
        if (circumcentre_inside(p[0], p[1], p[2], &centre)) here = std::fmax(here, within(centre));
        if (counts != nullptr) ++(*counts)[DS_node_type(surface)];
        double& kind = worst[DS_node_type(surface)];
        kind = std::fmax(kind, here);
    }
    return worst;
}

}  // namespace surface_deviation
