// Normal bounds per second: QSU_reg_normal_bound over the 100 sub-boxes of
// a bicubic B-surface of 10 x 10 spans, each sub-box with a region record
// of its own (kept across iterations, so its extraction is reused), with
// the knot-span flag on (control net of the spans) and off (the extracted
// piece); and the same with a fresh record per call, which extracts every
// time.
#include "kernel/base/err.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"

#include "bench/bench_kernel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr int n_spans = 10;

node* bicubic()
{
    bench_evaluation_once();
    static node* made = [] {
        const int n = n_spans + 3;
        std::vector<double> vertices;
        for (int a = 0; a < n; ++a)
            for (int b = 0; b < n; ++b) {
                vertices.push_back(a + 0.2 * std::sin(b));
                vertices.push_back(b + 0.3 * std::cos(a));
                vertices.push_back(std::sin(0.9 * a + 0.4 * b) + 0.1 * a * b);
            }
        std::vector<double> knots;
        std::vector<int> mults;
        for (int i = 0; i <= n_spans; ++i) {
            knots.push_back(i);
            mults.push_back(i == 0 || i == n_spans ? 4 : 1);
        }
        return reinterpret_cast<node*>(GDS_create_b_surface_of_data(
            3, 3, n, n, vertices.data(), n_spans + 1, n_spans + 1, knots.data(), knots.data(), mults.data(),
            mults.data(), false, false, false, false, false, 3, '+', DS_temporary));
    }();
    return made;
}

void normal_bounds(benchmark::State& state, int knot_span, bool keep_records)
{
    node* surface = bicubic();
    std::vector<QSU_region> records(100);
    for (QSU_region& r : records) QSU_init_region(&r);
    std::string failure;
    for (auto _ : state) {
        for (int i = 0; i < 10 && failure.empty(); ++i)
            for (int j = 0; j < 10 && failure.empty(); ++j) {
                QSU_region* record = keep_records ? &records[std::size_t(10 * i + j)] : nullptr;
                box out{};
                const int status = ERR_protect(
                    [&] { return QSU_reg_normal_bound(&out, record, surface, {double(i), i + 1.0},
                                                      {double(j), j + 1.0}, knot_span); },
                    [&](const ERR_record& e) {
                        failure = std::string("kernel failure in ") + e.routine;
                        return 2;
                    });
                if (status != 0 && failure.empty()) failure = "status " + std::to_string(status);
                benchmark::DoNotOptimize(out);
            }
        if (!failure.empty()) break;
    }
    for (QSU_region& r : records) QSU_free_region(&r);
    if (!failure.empty()) {
        state.SkipWithError(failure.c_str());
        return;
    }
    state.SetItemsProcessed(state.iterations() * 100);
}

void BM_NormalBoundKnotSpansOn(benchmark::State& state) { normal_bounds(state, 1, true); }
void BM_NormalBoundKnotSpansOff(benchmark::State& state) { normal_bounds(state, 0, true); }
void BM_NormalBoundKnotSpansOffFreshRecord(benchmark::State& state) { normal_bounds(state, 0, false); }

}  // namespace

BENCHMARK(BM_NormalBoundKnotSpansOn);
BENCHMARK(BM_NormalBoundKnotSpansOff);
BENCHMARK(BM_NormalBoundKnotSpansOffFreshRecord);
