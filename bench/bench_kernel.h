// Kernel start-up shared by the evaluation benchmarks: the node store, the
// session precision at its defaults and, for those that evaluate B-splines,
// the binomial tables and evaluation caches. Each is done once per program.
#pragma once

#include "bench/bench_node_store.h"
#include "kernel/maths/bcu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/bsu.h"
#include "kernel/maths/res.h"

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
