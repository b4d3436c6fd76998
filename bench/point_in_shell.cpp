// Calls per second of point in shell on the unit cube's solid shell: a
// point inside (a ray is fired at the faces) and a point outside the
// cube's box (the box decides without a ray). A benchmark whose road meets
// a not-available failure reports that as its error instead of a figure.
#include "kernel/geometry/qtp.h"

#include "bench/bench_kernel.h"
#include "tests/kernel/transfer/cube_fixture.cpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// The cube [0, 1]^3 (the hand-built cube of the transfer tests, grown a
// hundredfold) and its solid region's shell.
SHELL_s* unit_cube_shell()
{
    static SHELL_s* shell = [] {
        bench_evaluation_once();
        const cube_nodes cube = build_cube(false);
        for (node* v : cube.vertices) {
            POINT_s* p = reinterpret_cast<VERTEX_s*>(v)->point;
            p->pvec = 100.0 * p->pvec;
        }
        for (node* e : cube.edges) {
            auto* l = reinterpret_cast<LINE_s*>(reinterpret_cast<EDGE_s*>(e)->curve);
            l->pvec = 100.0 * l->pvec;
        }
        for (node* f : cube.faces) {
            auto* plane = reinterpret_cast<PLANE_s*>(reinterpret_cast<FACE_s*>(f)->surface);
            plane->pvec = 100.0 * plane->pvec;
        }
        return reinterpret_cast<FACE_s*>(cube.faces[0])->shell;
    }();
    return shell;
}

void classify(benchmark::State& state, vector point, int expected)
{
    SHELL_s* shell = unit_cube_shell();
    for (auto _ : state) {
        int code = 0;
        std::string missing;
        ERR_protect(
            [&] {
                code = QTP_point_in_shell(nullptr, point, shell, 2, true);
                return 0;
            },
            [&](const ERR_record& r) {
                missing = r.routine;
                return 0;
            });
        if (!missing.empty() || code != expected) {
            state.SkipWithError(missing.empty() ? "unexpected class" : (missing + " failed").c_str());
            break;
        }
        benchmark::DoNotOptimize(code);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_point_in_shell_inside(benchmark::State& state) { classify(state, {0.3, 0.6, 0.4}, 1); }
void BM_point_in_shell_outside_box(benchmark::State& state) { classify(state, {1.5, 0.5, 0.5}, 2); }

BENCHMARK(BM_point_in_shell_inside);
BENCHMARK(BM_point_in_shell_outside_box);

}  // namespace
