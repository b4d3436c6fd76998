// Kernel start-up shared by the evaluation benchmarks: the node store, the
// session precision at its defaults and, for those that evaluate B-splines,
// the binomial tables and evaluation caches. Each is done once per program.
#pragma once

#include "bench/bench_node_store.h"
#include "kernel/maths/bcu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/bsu.h"
#include "kernel/maths/res.h"
#include "kernel/base/err.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

// The node store and the default session precision.
inline void bench_precision_once()
{
    static const bool started = [] {
        bench_node_store_once();
        RES_init(2);
        RES_set_length_scale(RES_default_linear, false, -1);
        RES_init(1);
        return true;
    }();
    (void)started;
}

// The above, with the B-spline binomial tables and evaluation caches.
inline void bench_evaluation_once()
{
    static const bool started = [] {
        bench_precision_once();
        BGE_init_binomial_table();
        BCU_binomial_table(BCU_binomials_build, 0);
        BCU_init_eval();
        BSU_init_eval_cache();
        return true;
    }();
    (void)started;
}

// Runs fn; on a kernel failure stops the benchmark with the failing routine
// named and answers false.
template <class Fn>
bool bench_run_or_skip(benchmark::State& state, Fn&& fn)
{
    std::string failed;
    ERR_protect(
        [&] {
            fn();
            return 0;
        },
        [&](const ERR_record& r) {
            failed = r.routine;
            return 0;
        });
    if (failed.empty()) return true;
    state.SkipWithError((failed + " is not available yet or failed").c_str());
    return false;
}

// Parameters spread over (0.05, 0.95) by a sine of the index i.
inline double bench_wave(int i, double a, double b) { return 0.5 + 0.45 * std::sin(a * i + b); }
