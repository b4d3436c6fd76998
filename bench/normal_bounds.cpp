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
#include "tests/kernel/geometry/wavy_sheet.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr int n_spans = 10;

node* bicubic()
{
    bench_evaluation_once();
    static node* made = reinterpret_cast<node*>(wavy_sheet::uniform_bicubic(n_spans, DS_temporary));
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
