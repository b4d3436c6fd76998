// Face/curve intersections per second: 1,000 random chords intersected
// with a plane face of 64 line edges and with a full cylinder face (two
// circles and a seam line). Each iteration runs all chords of one face in
// one temporary frame; the chords whose intersection failed in the last
// iteration are counted.
#include "kernel/intersect/ifa.h"
#include "kernel/maths/gds.h"

#include "bench/bench_kernel.h"
#include "bench/bench_topology.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int n_chords = 1000;
const vector X{1, 0, 0}, Z{0, 0, 1};

node* as_node(void* p) { return static_cast<node*>(p); }

using namespace bench_topology;

// The direction is scaled to unit length, so a parameter on the line is a distance from `a`, which
// chord_of relies on for its end parameter: (0, 0, 0) to (3, 4, 0) ends at 5. Equal points would
// divide by zero.
node* line_through(vector a, vector b)
{
    const vector d = b - a;
    return as_node(GDS_create_line(a, (1.0 / std::sqrt(dot(d, d))) * d, DS_temporary));
}

struct chord {
    cvec start, end;
};

chord chord_of(vector a, vector b)
{
    node* line = line_through(a, b);
    const vector d = b - a;
    return {{line, a, 0}, {line, b, std::sqrt(dot(d, d))}};
}

struct bench_face {
    FACE_s* face = nullptr;
    std::vector<chord> chords;
};

// The values index the two-element vector in face_of, so a new kind also needs a larger vector and
// a face built there.
enum face_kind { polygon_64, cylinder };

const bench_face& face_of(face_kind kind)
{
    static std::vector<bench_face> faces = [] {
        bench_evaluation_once();
        std::vector<bench_face> all(2);
        // One generator with a fixed seed feeds both faces, so drawing more or fewer numbers for
        // the polygon also changes the cylinder's chords.
        std::mt19937 random(2026);
        std::uniform_real_distribution<double> unit(0, 1);

        node* plane = as_node(GDS_create_plane({0, 0, 0}, Z, DS_temporary, X));
        all[polygon_64].face = new_face(plane);
        std::vector<VERTEX_s*> corners;
        for (int i = 0; i < 64; ++i) {
            // Radii alternate between 3.0 and 2.5, which gives a star outline that a chord can
            // cross more than twice. The even count keeps the pattern unbroken where corner 63
            // (2.5) meets corner 0 (3.0).
            const double a = 2 * std::numbers::pi * i / 64, r = i % 2 == 0 ? 3.0 : 2.5;
            corners.push_back(vertex({r * std::cos(a), r * std::sin(a), 0}));
        }
        std::vector<HALFEDGE_s*> ring;
        for (int i = 0; i < 64; ++i) {
            VERTEX_s* a = corners[i];
            VERTEX_s* b = corners[(i + 1) % 64];
            ring.push_back(new_edge(line_through(a->point->pvec, b->point->pvec), a, b)->halfedge);
        }
        add_loop(all[polygon_64].face, ring);
        for (int i = 0; i < n_chords; ++i)
            all[polygon_64].chords.push_back(chord_of({8 * unit(random) - 4, 8 * unit(random) - 4, 0},
                                                      {8 * unit(random) - 4, 8 * unit(random) - 4, 0}));

        node* cyl = as_node(GDS_create_cylinder({0, 0, 0}, Z, 1.0, '+', DS_temporary, X));
        all[cylinder].face = new_face(cyl);
        VERTEX_s* low = vertex({1, 0, 0});
        VERTEX_s* high = vertex({1, 0, 1});
        EDGE_s* bottom = new_edge(as_node(GDS_create_circle({0, 0, 0}, Z, 1.0, DS_temporary, X)), low, low);
        EDGE_s* top = new_edge(as_node(GDS_create_circle({0, 0, 1}, Z, 1.0, DS_temporary, X)), high, high);
        EDGE_s* seam = new_edge(line_through({1, 0, 0}, {1, 0, 1}), low, high);
        // The loop runs round the bottom circle, up the seam, back round the top circle and down
        // the seam, so the seam edge is used once by each of its halfedges.
        add_loop(all[cylinder].face, {bottom->halfedge, seam->halfedge, top->halfedge->other, seam->halfedge->other});
        for (int i = 0; i < n_chords; ++i) {
            const double a = 2 * std::numbers::pi * unit(random);
            const vector p{std::cos(a), std::sin(a), 0};
            // Both ends share x and y, so the chord runs along the cylinder wall, parallel to the
            // axis. The face spans heights 0 to 1: draws of 0 and 0.5 give z = -1 and 0.5, a chord
            // that enters through the bottom circle.
            all[cylinder].chords.push_back(chord_of({p.x, p.y, 3 * unit(random) - 1}, {p.x, p.y, 3 * unit(random) - 1}));
        }
        return all;
    }();
    return faces[kind];
}

void intersect_chords(benchmark::State& state, face_kind kind)
{
    // Must come before the mark below: the faces are temporary nodes too, and building them inside
    // the frame would let DS_temp_clear free them while the static vector still points to them.
    const bench_face& bf = face_of(kind);
    int failures = 0;
    for (auto _ : state) {
        failures = 0;
        node* mark = DS_temp_mark();
        // An empty string means that all chords ran. A raised error abandons the remaining chords
        // and yields the routine's name, whereas an IFA_failure answer is only counted. Either way
        // the frame is cleared before the benchmark can stop.
        const std::string failed = ERR_protect(
            [&] {
                for (const chord& c : bf.chords) {
                    IFA_i* result = nullptr;
                    const IFA_result_t answer = IFA_face_x_curve(&result, bf.face, &c.start, &c.end,
                                                                 IFA_no_singular_points, nullptr, 0.0, nullptr, nullptr,
                                                                 false, NULL_DOUBLE, NULL_DOUBLE);
                    failures += answer == IFA_failure ? 1 : 0;
                    benchmark::DoNotOptimize(result);
                }
                return std::string();
            },
            [](const ERR_record& r) { return std::string(r.routine); });
        DS_temp_clear(mark);
        if (!failed.empty()) {
            state.SkipWithError((failed + " failed").c_str());
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * n_chords);
    state.counters["failed_chords"] = failures;
}

void BM_polygon_64(benchmark::State& state) { intersect_chords(state, polygon_64); }
void BM_cylinder(benchmark::State& state) { intersect_chords(state, cylinder); }

}  // namespace

BENCHMARK(BM_polygon_64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cylinder)->Unit(benchmark::kMillisecond);
