// Points per second of point in face on 1,000 random points of four faces:
// a plane annulus (a circular hole in a circular disc), a cylinder band
// between two rings, a plane polygon of 20 lines and a B-surface face.
// Each face is timed through `QTP_point_in_face` and through the loop-data
// route called directly; the two ring faces are also timed through their
// closed forms alone. A benchmark whose road meets a not-available failure
// reports that as its error instead of a figure.
#include "kernel/data/lis.h"
#include "kernel/geometry/qtp.h"
#include "kernel/maths/gds.h"

#include "bench/bench_kernel.h"
#include "bench/bench_topology.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

// Four faces and their random points are built once, on first use, and shared by the benchmarks.
// The run template copies a face's points and hands them to one of three roads with the same
// signature, so the roads are timed on equal input. Each road fills the results array; the full
// call also receives the topology array. The macro at the end registers two roads for every face,
// and the closed forms are registered separately for the two faces bounded by circles.
constexpr int n_points = 1000;
const vector X{1, 0, 0}, Z{0, 0, 1};

node* as_node(void* p) { return static_cast<node*>(p); }

using namespace bench_topology;

HALFEDGE_s* plus_halfedge(node* curve, VERTEX_s* from, VERTEX_s* to) { return new_edge(curve, from, to)->halfedge; }

// A full circle has no end points, so the loop is a single halfedge without vertices. The circle
// runs anticlockwise about the normal, so reversing the normal reverses the loop.
void ring(FACE_s* f, vector centre, vector normal, double radius)
{
    add_loop(f, {plus_halfedge(as_node(GDS_create_circle(centre, normal, radius, DS_temporary, X)), nullptr, nullptr)});
}

// The index wraps round, so the last line runs from the last point back to the first, and
// neighbouring lines share a vertex. Consecutive points must differ, as each direction is divided
// by its length.
void polygon(FACE_s* f, const std::vector<vector>& points)
{
    const int n = static_cast<int>(points.size());
    std::vector<VERTEX_s*> vertices;
    for (const vector& p : points) vertices.push_back(vertex(p));
    std::vector<HALFEDGE_s*> halfedges;
    for (int i = 0; i < n; ++i) {
        const vector d = points[(i + 1) % n] - points[i];
        node* line = as_node(GDS_create_line(points[i], (1.0 / std::sqrt(dot(d, d))) * d, DS_temporary));
        halfedges.push_back(plus_halfedge(line, vertices[i], vertices[(i + 1) % n]));
    }
    add_loop(f, halfedges);
}

// A face together with the points tested against it, which are placed on the face's own surface.
struct bench_face {
    FACE_s* face = nullptr;
    std::vector<svec> points;
};

svec on(node* surface, vector p)
{
    svec s{};
    s.surface = surface;
    s.pvec = p;
    // The parameters are left unset, so a point arrives with its position alone.
    s.u = s.v = NULL_DOUBLE;
    return s;
}

// The values index the vector in face_of, which has exactly four entries, and the names also
// become parts of the benchmark names.
enum face_kind { annulus, band, polygon_20, b_surface };

const bench_face& face_of(face_kind kind)
{
    // The faces are temporary nodes that must outlast every benchmark. They survive because run
    // calls face_of before a road sets its mark, so clearing back to that mark leaves them alone.
    static std::vector<bench_face> faces = [] {
        bench_evaluation_once();
        std::vector<bench_face> all(4);
        // The fixed seed makes the points repeatable. All faces draw from this one generator in
        // turn, so an added draw changes the points of the faces after it.
        std::mt19937 random(2026);
        std::uniform_real_distribution<double> unit(0, 1);

        node* plane = as_node(GDS_create_plane({0, 0, 0}, Z, DS_temporary, X));
        all[annulus].face = new_face(plane);
        ring(all[annulus].face, {0, 0, 0}, Z, 3.0);
        // The hole runs against the outer ring, so the face is the part between radius 1 and 3.
        // The points fill a square of side 8, and about 39% of them (8 pi / 64) fall on the face.
        ring(all[annulus].face, {0, 0, 0}, -Z, 1.0);
        for (int i = 0; i < n_points; ++i)
            all[annulus].points.push_back(on(plane, {8 * unit(random) - 4, 8 * unit(random) - 4, 0}));

        node* cylinder = as_node(GDS_create_cylinder({0, 0, 0}, Z, 1.0, '+', DS_temporary, X));
        all[band].face = new_face(cylinder);
        ring(all[band].face, {0, 0, 0}, Z, 1.0);
        // The band reaches from z = 0 to z = 2 while the points lie between z = -1 and z = 3, so
        // about half are inside.
        ring(all[band].face, {0, 0, 2}, -Z, 1.0);
        for (int i = 0; i < n_points; ++i) {
            const double a = 2 * std::numbers::pi * unit(random);
            all[band].points.push_back(on(cylinder, {std::cos(a), std::sin(a), 4 * unit(random) - 1}));
        }

        all[polygon_20].face = new_face(plane);
        std::vector<vector> corners;
        for (int i = 0; i < 20; ++i) {
            // The radius alternates between 3 and 2 every 18 degrees, which gives a ten-pointed
            // star and so a polygon that is not convex.
            const double a = 2 * std::numbers::pi * i / 20, r = i % 2 == 0 ? 3.0 : 2.0;
            corners.push_back({r * std::cos(a), r * std::sin(a), 0});
        }
        polygon(all[polygon_20].face, corners);
        for (int i = 0; i < n_points; ++i)
            all[polygon_20].points.push_back(on(plane, {8 * unit(random) - 4, 8 * unit(random) - 4, 0}));

        // A bilinear B-surface patch over [0, 4] x [0, 4] with a square loop.
        const double vertices[12] = {0, 0, 0, 4, 0, 0, 0, 4, 0, 4, 4, 0};
        const double knots[2] = {0, 1};
        const int mults[2] = {2, 2};
        node* bs = as_node(GDS_create_b_surface_of_data(1, 1, 2, 2, vertices, 2, 2, knots, knots, mults, mults, false,
                                                        false, false, false, false, 3, '+', DS_temporary));
        all[b_surface].face = new_face(bs);
        polygon(all[b_surface].face, {{1, 1, 0}, {3, 1, 0}, {3, 3, 0}, {1, 3, 0}});
        // The loop encloses 2 x 2 of the 4 x 4 patch, so about a quarter of the points are inside.
        for (int i = 0; i < n_points; ++i)
            all[b_surface].points.push_back(on(bs, {4 * unit(random), 4 * unit(random), 0}));
        return all;
    }();
    return faces[kind];
}

// Runs the road once per iteration over all points; a road that fails
// ends the benchmark with the name of the routine that failed.
template <class Road>
void run(benchmark::State& state, face_kind kind, Road&& road)
{
    // The first call for any face builds all four, so it stays ahead of the timed loop.
    const bench_face& bf = face_of(kind);
    // The roads take the points by non-const reference; a copy keeps whatever they store out of
    // the shared faces.
    std::vector<svec> points = bf.points;
    std::vector<int> results(n_points);
    std::vector<node*> topology(n_points);
    for (auto _ : state) {
        // An empty string means that the road finished; on a failure the handler returns the
        // routine's name instead.
        const std::string missing = ERR_protect(
            [&] {
                road(bf.face, points, results, topology);
                return std::string();
            },
            [](const ERR_record& r) { return std::string(r.routine); });
        if (!missing.empty()) {
            state.SkipWithError((missing + " failed").c_str());
            return;
        }
        benchmark::DoNotOptimize(results.data());
    }
    state.SetItemsProcessed(state.iterations() * n_points);
}

void point_in_face(FACE_s* f, std::vector<svec>& p, std::vector<int>& r, std::vector<node*>& t)
{
    node* mark = DS_temp_mark();
    QTP_point_in_face(r.data(), t.data(), p.data(), n_points, f, nullptr);
    DS_temp_clear(mark);
}

void loop_data_route(FACE_s* f, std::vector<svec>& p, std::vector<int>& r, std::vector<node*>&)
{
    node* mark = DS_temp_mark();
    std::vector<LOOP_s*> loops = QTP__face_loops(f);
    std::vector<unsigned char> decided(n_points, 0);
    // The results still hold the answers of the previous iteration, so they are set again on each
    // call, and the decided flags start at zero.
    for (int& x : r) x = QTP_point_inside;
    // The loop data is built anew on each call, so its cost is part of the figure.
    LIST_s* data = QTP_make_loop_data(loops.data(), static_cast<int>(loops.size()));
    QTP__inside_sub_loops(r.data(), decided.data(), data, p.data(), n_points, 0, false);
    DS_temp_clear(mark);
}

// This road suits only faces whose loops each start on a circle in a plane of constant z, because
// the curve is cast to a circle without a check. The polygon and B-surface faces have lines there.
void closed_forms(FACE_s* f, std::vector<svec>& p, std::vector<int>& r, std::vector<node*>&)
{
    std::vector<LOOP_s*> loops = QTP__face_loops(f);
    std::vector<box> boxes(loops.size());
    for (std::size_t i = 0; i < loops.size(); ++i) {
        auto* c = reinterpret_cast<CIRCLE_s*>(loops[i]->halfedge->edge->curve);
        const double R = c->radius;
        // The box is flat in z because the circle is level: the hole of the annulus gives [-1, 1]
        // x [-1, 1] x [0, 0], and the upper ring of the band has z = [2, 2].
        boxes[i] = box{{c->centre.x - R, c->centre.x + R}, {c->centre.y - R, c->centre.y + R}, {c->centre.z, c->centre.z}};
    }
    std::vector<unsigned char> decided(n_points, 0);
    for (int& x : r) x = QTP_point_inside;
    QTP__pif_simple_cases(r.data(), decided.data(), loops.data(), static_cast<int>(loops.size()), p.data(), n_points,
                          boxes.data(), '+');
}

}  // namespace

// The argument serves both as the enumerator passed to run and as the end of the function name, so
// annulus yields point_in_face_annulus and loop_data_route_annulus.
#define FACE_BENCHMARKS(kind)                                                                              \
    static void point_in_face_##kind(benchmark::State& s) { run(s, kind, point_in_face); }               \
    BENCHMARK(point_in_face_##kind)->Unit(benchmark::kMicrosecond);                                       \
    static void loop_data_route_##kind(benchmark::State& s) { run(s, kind, loop_data_route); }           \
    BENCHMARK(loop_data_route_##kind)->Unit(benchmark::kMicrosecond);

FACE_BENCHMARKS(annulus)
FACE_BENCHMARKS(band)
FACE_BENCHMARKS(polygon_20)
FACE_BENCHMARKS(b_surface)

static void closed_forms_annulus(benchmark::State& s) { run(s, annulus, closed_forms); }
BENCHMARK(closed_forms_annulus)->Unit(benchmark::kMicrosecond);
static void closed_forms_band(benchmark::State& s) { run(s, band, closed_forms); }
BENCHMARK(closed_forms_band)->Unit(benchmark::kMicrosecond);
