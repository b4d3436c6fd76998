// Facet nets: building and freeing a closed 100 x 100 grid of quad facets
// (target: under 15 ms, a sphere faceted at 0.01 mm has about 7,400 such
// facets); `FCT_fvec_at_parms` on a sphere and a bicubic B-surface; the
// parameter-space line-pair test; and the winding of a 144-sided ring about
// points inside and outside it, the test that locating a knot in a large
// planar facet repeats (per call; the ring's sides in items).
#include "kernel/facet/fct.h"
#include "kernel/maths/bcu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/bsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include "bench/bench_kernel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

void start()
{
    static const bool started = [] {
        bench_evaluation_once();
        FCT_init_run();
        return true;
    }();
    (void)started;
}

fct_fvec planar(double u, double v)
{
    fct_fvec f = FCT_null_fvec();
    f.pvec = {u, v, 0};
    f.u = u;
    f.v = v;
    f.Pu = {1, 0, 0};
    f.Pv = {0, 1, 0};
    f.normal = {0, 0, 1};
    return f;
}

// An n x n grid of unit squares sharing their sides, closed by its exterior
// facet. Side k of a square ends at corner k: (i+1, j), (i+1, j+1), (i, j+1),
// (i, j); the bottom side twins the top side of the square below, the left
// side the right side of the square to the left.
void build_grid(fct_net* net, int n, std::vector<fct_halfedge*>& top, std::vector<fct_halfedge*>& right)
{
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            fct_halfedge* twins[4] = {j > 0 ? top[(j - 1) * n + i] : nullptr, nullptr, nullptr,
                                      i > 0 ? right[j * n + i - 1] : nullptr};
            const fct_fvec corners[4] = {planar(i + 1, j), planar(i + 1, j + 1), planar(i, j + 1), planar(i, j)};
            fct_fvec fresh[4];
            int k = 0;
            for (int side = 0; side < 4; ++side)
                if (twins[side] == nullptr && twins[(side + 1) % 4] == nullptr) fresh[k++] = corners[side];
            fct_facet* f = FCT_make_polygon_facet(net, 4, twins, fresh);
            fct_halfedge* first = f->loop->halfedge;
            right[j * n + i] = first->forward;
            top[j * n + i] = first->forward->forward;
        }
    FCT_close_net(net);
}

void BM_closed_grid_100_build_and_free(benchmark::State& state)
{
    start();
    const int n = 100;
    std::vector<fct_halfedge*> top(n * n), right(n * n);
    for (auto _ : state) {
        node* mark = DS_temp_mark();
        fct_net* net = FCT_new_net();
        build_grid(net, n, top, right);
        benchmark::DoNotOptimize(net->facet);
        DS_temp_clear(mark);
    }
    state.SetItemsProcessed(state.iterations() * n * n);
}
BENCHMARK(BM_closed_grid_100_build_and_free)->Unit(benchmark::kMillisecond);

node* b_surface()
{
    std::vector<double> v;
    for (int a = 0; a < 6; ++a)
        for (int b = 0; b < 5; ++b) {
            v.push_back(a + 0.2 * std::sin(b));
            v.push_back(b + 0.3 * std::cos(a));
            v.push_back(std::sin(0.9 * a + 0.4 * b));
        }
    const double uk[] = {0, 1, 2, 3}, vk[] = {0, 0.5, 1};
    const int um[] = {4, 1, 1, 4}, vm[] = {4, 1, 4};
    return reinterpret_cast<node*>(GDS_create_b_surface_of_data(3, 3, 6, 5, v.data(), 4, 3, uk, vk, um, vm, false,
                                                                false, false, false, false, 3, '+', DS_permanent));
}

void run_fvec(benchmark::State& state, node* surface, double u_scale, double v_scale)
{
    fct_fvec f{};
    int i = 0;
    // A not-available failure unwinds with the kernel's failure: report it
    // instead of a figure.
    const bool available = ERR_protect(
        [&] {
            FCT_fvec_at_parms(&f, 0.5 * u_scale, 0.5 * v_scale, surface, true);
            return true;
        },
        [](const ERR_record&) { return false; });
    if (!available) {
        state.SkipWithError("the surface normals failed");
        for (auto _ : state) {
        }
        return;
    }
    node* mark = DS_temp_mark();
    for (auto _ : state) {
        const double a = 0.1 + 0.8 * ((i * 37) % 64) / 64.0, b = 0.1 + 0.8 * ((i * 23) % 64) / 64.0;
        ++i;
        benchmark::DoNotOptimize(FCT_fvec_at_parms(&f, a * u_scale, b * v_scale, surface, true));
    }
    DS_temp_clear(mark);
    state.SetItemsProcessed(state.iterations());
}

void BM_fvec_at_parms_sphere(benchmark::State& state)
{
    start();
    static node* sphere =
        reinterpret_cast<node*>(GDS_create_sphere({0, 0, 0}, 0.05, '+', DS_permanent, {0, 0, 1}, {1, 0, 0}));
    run_fvec(state, sphere, 6.0, 1.4);
}
BENCHMARK(BM_fvec_at_parms_sphere);

void BM_fvec_at_parms_bicubic(benchmark::State& state)
{
    start();
    static node* surface = b_surface();
    run_fvec(state, surface, 3.0, 1.0);
}
BENCHMARK(BM_fvec_at_parms_bicubic);

// Pairs that meet at a shared end (code 2) and pairs that miss (code 0):
// neither evaluates the surface.
void BM_pspace_line_x_line(benchmark::State& state)
{
    start();
    fct_net* net = FCT_new_net();
    int owners[4];
    std::size_t k = 0;
    for (auto _ : state) {
        const double s = 0.01 * double(k++ & 63);
        fct_fvec as = planar(s, 0), ae = planar(1 + s, 1), bs = planar(1 + s, 1), be = planar(2, 0.5 + s);
        if (k & 1) bs = planar(0, 2 + s);
        fct_line a{&as, &owners[0], &ae, &owners[1]};
        fct_line b{&bs, &owners[2], &be, &owners[3]};
        fct_x_locn x[2];
        benchmark::DoNotOptimize(FCT__pspace_line_x_line(x, &a, &b, net, false));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_pspace_line_x_line);

void BM_pspace_winding_of_144_sided_ring(benchmark::State& state)
{
    start();
    node* mark = DS_temp_mark();
    fct_net* net = FCT_new_net();
    constexpr int sides = 144;
    std::vector<fct_fvec> corners;
    for (int k = 0; k < sides; ++k) {
        const double a = 2.0 * 3.141592653589793 * k / sides;
        corners.push_back(planar(3.0 * std::cos(a), 2.0 * std::sin(a)));
    }
    fct_facet* ring = FCT_make_polygon_facet(net, sides, nullptr, corners.data());
    std::size_t k = 0;
    for (auto _ : state) {
        const double t = 0.05 * double(k++ & 63);
        fct_fvec p = planar((k & 1) != 0 ? t - 1.5 : t + 1.5, 0.5 * t - 0.5);
        benchmark::DoNotOptimize(FCT__pspace_dizzy_of_loop(&p, ring->loop));
    }
    DS_temp_clear(mark);
    state.SetItemsProcessed(state.iterations() * sides);
}
BENCHMARK(BM_pspace_winding_of_144_sided_ring);

}  // namespace
