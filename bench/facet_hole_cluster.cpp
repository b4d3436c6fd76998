// The faceting of a large planar face with a cluster of small holes: a plate
// 2 mm thick whose top and bottom carry 2,000 round holes of 0.3 mm diameter
// at 1 mm pitch in a 45 mm corner (45 a row), with or without one more hole
// in the far corner, on plates 45 mm, 0.5 m and 500 m square (the argument:
// the side in millimetres; the second: 1 with the far hole); and the plate of
// holes of radius 0.5 mm in one column at 2 mm pitch against the same holes
// in a square grid (the argument: the holes, 100 or 10,000). Each is faceted
// by `GM_TOPOL_facet` with the options `Import` builds for 0.01 mm. The time is the calling thread's CPU
// time per call (manual time); reported beside it: the triangles.
//
// Target (release build): the cluster's time within a few times its time on
// the 45 mm plate whatever the plate's side; the column within a few times
// the grid.

#include <benchmark/benchmark.h>

#include "bench/bench_files.h"
#include "kernel/base/err.h"
#include "kernel/data/ds.h"
#include "kernel/interface/gm_session.h"
#include "kernel/interface/gmu.h"
#include "tests/kernel/facet/import_options.h"
#include "tests/kernel/facet/polyhedron_builder.h"

#include "tests/kernel/facet/scaling_bodies_fixture.cpp"

#include <cmath>
#include <map>
#include <string>
#include <time.h>

namespace {

using import_mesh::import_options;

// The plate `side` metres square with the cluster of 2,000 holes in its
// corner and, with `far_hole`, one more in the opposite corner.
node* hole_cluster_plate(double side, bool far_hole)
{
    const double pitch = 0.001, radius = 0.00015, thickness = 0.002;
    polyhedron_builder b(polyhedron_builder::box_corners(side, side, thickness));
    const auto [bottom, top] = b.add_box_faces();
    for (int i = 0; i < 2000; ++i)
        b.add_hole(bottom, top, pitch * (i % 45 + 0.5), pitch * (i / 45 + 0.5), radius, thickness);
    if (far_hole) b.add_hole(bottom, top, side - pitch / 2, side - pitch / 2, radius, thickness);
    return b.finish();
}

std::string cluster_file(int side_mm, bool far_hole)
{
    static std::map<std::pair<int, bool>, std::string> files;
    std::string& file = files[{side_mm, far_hole}];
    if (file.empty()) file = bench_write_afresh(bench_scratch_folder("facet_hole_cluster_bench"),
                                                "cluster" + std::to_string(side_mm) + (far_hole ? "_far" : ""),
                                                [side_mm, far_hole](const std::string& stem) {
                                                    return write_part_file(
                                                        hole_cluster_plate(side_mm * 1e-3, far_hole), stem);
                                                });
    return file;
}

std::string holes_file(int rows, int columns)
{
    static std::map<std::pair<int, int>, std::string> files;
    std::string& file = files[{rows, columns}];
    if (file.empty())
        file = bench_write_afresh(bench_scratch_folder("facet_hole_cluster_bench"),
                                  "holes" + std::to_string(rows) + "x" + std::to_string(columns),
                                  [rows, columns](const std::string& stem) {
                                      return write_part_file(build_plate_with_holes(rows, columns), stem);
                                  });
    return file;
}

void facet_file(benchmark::State& state, const std::string& file)
{
    const int part = bench_session_with_part(state, file, "the body");
    if (part == 0) return;
    const GM_facet_options options = import_options(1e-5);
    int triangles = 0;
    triangles = std::max(bench_time_part_faceting(state, part, options), 0);
    GM_ENTITY_delete(1, &part);
    GM_session_stop();
    state.counters["triangles"] = triangles;
}

void BM_hole_cluster(benchmark::State& s)
{
    facet_file(s, cluster_file(static_cast<int>(s.range(0)), s.range(1) != 0));
}
void BM_hole_column(benchmark::State& s) { facet_file(s, holes_file(static_cast<int>(s.range(0)), 1)); }
void BM_hole_grid(benchmark::State& s)
{
    const int side = static_cast<int>(std::lround(std::sqrt(static_cast<double>(s.range(0)))));
    facet_file(s, holes_file(side, side));
}

BENCHMARK(BM_hole_cluster)
    ->Args({45, 0})
    ->Args({45, 1})
    ->Args({500, 0})
    ->Args({500, 1})
    ->Args({500000, 0})
    ->Args({500000, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_hole_column)->Arg(100)->Arg(10000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_hole_grid)->Arg(100)->Arg(10000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
