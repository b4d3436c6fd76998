// Initial nets of faces: the spun net of a sphere of radius 30 mm with its
// initial facets at a distance tolerance of 0.01 mm (7,442 facets; target:
// under 12 ms), and the tree net of the sheet z = (x^2 + y^2) / 400 mm over
// 100 by 100 mm at 0.01 mm (4,096 leaves; target: under 20 ms). Each
// iteration builds inside a temporary mark and clears it.
#include "kernel/base/err.h"
#include "kernel/facet/fct.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include "bench/bench_kernel.h"
#include "tests/kernel/facet/paraboloid_sheet.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

FCT_control control;

void start(double distance)
{
    static const bool started = [] {
        bench_evaluation_once();
        FCT_init_run();
        return true;
    }();
    (void)started;
    control.surface_tolerances_set = true;
    control.surface_distance_tolerance = distance;
    FCT_run_data()->control = &control;
}

void BM_SphereNetAndFacets(benchmark::State& state)
{
    start(1e-5);
    static SPHERE_s* sphere = GDS_create_sphere({0, 0, 0}, 0.03, '+', DS_permanent, {0, 0, 1}, {1, 0, 0});
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, reinterpret_cast<node*>(sphere));
    int facets = 0;
    for (auto _ : state) {
        node* mark = DS_temp_mark();
        fct_net* net = nullptr;
        const bool built = ERR_protect(
            [&] {
                return FCT__make_surface_net(&net, reinterpret_cast<node*>(sphere), space.u, space.v) &&
                       FCT__make_surface_facets(net);
            },
            [](const ERR_record&) { return false; });
        if (!built) {
            state.SkipWithError("the sphere's net failed");
            DS_temp_clear(mark);
            break;
        }
        facets = 0;
        for (fct_facet* f = net->facet; f != nullptr; f = f->next) facets += f->colour == FCT_amber;
        DS_temp_clear(mark);
    }
    state.counters["facets"] = facets;
}
BENCHMARK(BM_SphereNetAndFacets)->Unit(benchmark::kMillisecond);

void BM_SheetTree(benchmark::State& state)
{
    start(1e-5);
    static B_SURFACE_s* sheet = paraboloid_sheet(DS_permanent);
    int leaves = 0;
    for (auto _ : state) {
        node* mark = DS_temp_mark();
        fct_net* net = nullptr;
        // A service the tree needs may not be built yet: that failure ends
        // the run with its message instead of unwinding out of it.
        const bool built = ERR_protect(
            [&] {
                return FCT__make_surface_net(&net, reinterpret_cast<node*>(sheet), {0, 1}, {0, 1}) &&
                       FCT__make_surface_facets(net);
            },
            [](const ERR_record&) { return false; });
        if (!built) {
            state.SkipWithError("the sheet's tree failed");
            DS_temp_clear(mark);
            break;
        }
        leaves = 0;
        for (fct_facet* f = net->facet; f != nullptr; f = f->next) leaves += f->colour == FCT_amber;
        DS_temp_clear(mark);
    }
    state.counters["leaves"] = leaves;
}
BENCHMARK(BM_SheetTree)->Unit(benchmark::kMillisecond);

}  // namespace
