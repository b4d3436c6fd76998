// Kernel start-up shared by the evaluation benchmarks: the node store, the
// session precision at its defaults and, for those that evaluate B-splines,
// the binomial tables and evaluation caches. Each is done once per program.
#pragma once

#include "bench/bench_node_store.h"
#include "kernel/maths/bcu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/bsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/base/err.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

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

// The above, with the session precision set to the linear resolution, as
// the solver and estimate benchmarks run.
inline void bench_solver_session_once()
{
    static const bool started = [] {
        bench_evaluation_once();
        RES_set_session_precision(RES_linear());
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
    state.SkipWithError((failed + " failed").c_str());
    return false;
}

// A permanent clamped bicubic B-surface of spans x spans uniform spans over
// [0, 1] x [0, 1]: control point (i, j) of the n x n net at
// (i / (n - 1), j / (n - 1), height(i, j, n)).
inline node* bench_bicubic_surface(int spans, double (*height)(int i, int j, int n))
{
    const int n = spans + 3;
    std::vector<double> vertices;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            vertices.insert(vertices.end(), {static_cast<double>(i) / (n - 1), static_cast<double>(j) / (n - 1),
                                             height(i, j, n)});
    std::vector<double> knots;
    std::vector<int> mults;
    for (int k = 0; k <= spans; ++k) {
        knots.push_back(static_cast<double>(k) / spans);
        mults.push_back(k == 0 || k == spans ? 4 : 1);
    }
    const int nk = static_cast<int>(knots.size());
    return reinterpret_cast<node*>(GDS_create_b_surface_of_data(3, 3, n, n, vertices.data(), nk, nk, knots.data(),
                                                                knots.data(), mults.data(), mults.data(), false,
                                                                false, false, false, false, 3, '+', DS_permanent));
}

// Parameters spread over (0.05, 0.95) by a sine of the index i.
inline double bench_wave(int i, double a, double b) { return 0.5 + 0.45 * std::sin(a * i + b); }
