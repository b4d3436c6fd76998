// A started node store with resolution and the B-spline evaluators for the
// relaxation tests, and synthetic relations written directly in their
// unknowns.
#pragma once

#include "kernel/solve/rel.h"
#include "tests/kernel/geometry/eval_fixture.h"

#include <functional>
#include <vector>

using Solving = Evaluation;

// A relation given by a function of the unknowns that writes the residues
// and the Jacobian; entity 0's point is (u0, u1, 0) so that the judges have
// a point to watch. Every evaluation is counted and its residue sum kept.
struct synthetic_relation {
    std::function<void(const double* u, double* r, double* J)> fn;
    int evaluations = 0;
    std::vector<double> sums;
    std::vector<int> degrees;
    std::vector<std::vector<double>> points;
};

inline REL_external synthetic_evals(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns, node**,
                                    void* relation_data, int degree)
{
    auto* rel = static_cast<synthetic_relation*>(relation_data);
    ++rel->evaluations;
    rel->degrees.push_back(degree);
    rel->points.emplace_back(unknowns, unknowns + header->unknowns);
    double J[REL_max_equations * REL_max_unknowns] = {};
    rel->fn(unknowns, ws->residues, J);
    if (degree != REL_function) {
        header->free_unknowns = header->unknowns;
        std::copy(J, J + header->equations * header->unknowns, ws->jacobian);
    }
    ws->derivative_order[0] = degree;
    ws->slots[0][0] = {unknowns[0], header->unknowns > 1 ? unknowns[1] : 0.0, 0.0};
    rel->sums.push_back(REL__sum_of_squares(ws->residues, header->equations));
    return REL_proceed_normally;
}

// Parameter data of n unknowns with unit scales and no bounds.
inline REL_cu_parm_data plain_parms(int n, const double* starts = nullptr)
{
    REL_cu_parm_data p{};
    for (int i = 0; i < REL_max_unknowns; ++i) {
        REL_parm_entry& e = p.parm[i];
        e.start = starts != nullptr && i < n ? starts[i] : NULL_DOUBLE;
        e.step_limit = NULL_DOUBLE;
        e.scale = 1.0;
        e.boundary = null_interval;
        e.range = null_interval;
        e.period = NULL_DOUBLE;
    }
    return p;
}

// A solve of a synthetic relation: records, default judge and recovery.
struct synthetic_solve {
    synthetic_relation relation;
    REL_eval_set set{};
    REL_gen_header header{};
    REL_gen_workspace ws{};
    REL_cu_parm_data parms{};
    double unknowns[REL_max_unknowns] = {};
    node* geometry[REL_max_entities] = {};

    synthetic_solve(int equations, int unknown_count, std::function<void(const double*, double*, double*)> fn,
                    REL_check_fn check = nullptr)
    {
        relation.fn = std::move(fn);
        REL_init_externals(&set, synthetic_evals, nullptr, nullptr, check);
        REL_init_gen_header(&header, equations, 1, unknown_count, NULL_DOUBLE);
        REL_init_gen_workspace(&ws);
        parms = plain_parms(unknown_count);
    }

    int run(const double* starts, int cap = REL_iteration_cap)
    {
        return REL_gen_parm(unknowns, &ws, &header, starts, geometry, &parms, &relation, &set, cap);
    }
};
