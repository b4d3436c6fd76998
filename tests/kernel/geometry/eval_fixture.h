// A started node store with resolution and the B-spline evaluators' tables
// for the evaluation tests, and helpers to catch kernel failures.
#pragma once

#include "kernel/base/err.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/bcu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/bsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "tests/kernel/data/node_store_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

class Evaluation : public NodeStore {
protected:
    void SetUp() override
    {
        NodeStore::SetUp();
        if (HasFatalFailure()) return;
        RES_init(2);
        RES_set_length_scale(RES_default_linear, false, -1);
        ASSERT_EQ(RES_init(1), 1);
        BGE_init_binomial_table();
        BCU_binomial_table(BCU_binomials_build, 0);
        BCU_init_eval();
        BSU_init_eval_cache();
    }

    // "" when fn raised nothing; the routine of a not-available
    // failure; "class <class> <routine>" for another kernel failure.
    template <class Fn>
    static std::string raised_by(Fn&& fn)
    {
        return ERR_protect(
            [&] {
                fn();
                return std::string();
            },
            [](const ERR_record& r) {
                if (r.code == ERR_code_not_available) return std::string(r.routine);
                return "class " + std::to_string(r.error_class) + " " + std::string(r.routine);
            });
    }
};

inline constexpr double pi = std::numbers::pi;
inline constexpr double two_pi = 2.0 * std::numbers::pi;

inline double gap(vector a, vector b)
{
    const vector d = a - b;
    return std::sqrt(dot(d, d));
}
