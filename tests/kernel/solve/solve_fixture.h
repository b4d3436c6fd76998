// A started node store with resolution and the B-spline evaluators for the
// relaxation tests, synthetic relations written directly in their
// unknowns, and a check of a relation's Jacobian against its residues.
#pragma once

#include "kernel/solve/rel.h"
#include "tests/kernel/geometry/eval_fixture.h"

#include <algorithm>
#include <cmath>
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

// A surface estimate at `point`, with parameters when they are known.
inline REL_su_est_s surface_estimate(node* surface, vector point, double u = NULL_DOUBLE, double v = NULL_DOUBLE)
{
    REL_su_est_s e{};
    REL_init_su_est(&e, surface, point, null_vector, u, v, null_vector, false);
    return e;
}

// An octant of the unit sphere as a rational bi-quadratic B-surface: u round
// the z axis from x to y, v from the equator to the pole at v = 1, where the
// u direction collapses.
inline B_SURFACE_s* unit_sphere_octant()
{
    const double w = std::sqrt(0.5);
    const double arc[3][3] = {{1, 0, 1}, {1, 1, w}, {0, 1, 1}};      // x, y, weight round z
    const double profile[3][3] = {{1, 0, 1}, {1, 1, w}, {0, 1, 1}};  // radius, z, weight
    std::vector<double> v;
    for (const auto& a : arc)
        for (const auto& p : profile) {
            const double weight = a[2] * p[2];
            v.insert(v.end(), {a[0] * p[0] * weight, a[1] * p[0] * weight, p[1] * weight, weight});
        }
    const double k[] = {0, 1};
    const int m[] = {3, 3};
    return GDS_create_b_surface_of_data(2, 2, 3, 3, v.data(), 2, 2, k, k, m, m, false, false, false, false, true, 4,
                                        '+', DS_temporary);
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

// The residues of relation `type` at x, evaluated as values only.
inline std::vector<double> relation_residues(int type, node** geometry, void* relation_data, const double* x)
{
    REL_eval_set set{};
    REL_gen_header header{};
    EXPECT_TRUE(REL_gen_setup_external(&set, &header, type));
    REL_gen_workspace ws{};
    REL_init_gen_workspace(&ws);
    double u[REL_max_unknowns] = {};
    std::copy(x, x + header.unknowns, u);
    EXPECT_EQ(set.evals(&ws, &header, u, geometry, relation_data, REL_function), REL_proceed_normally);
    return {ws.residues, ws.residues + header.equations};
}

// The Jacobian of relation `type` at x, where nothing may be held, against
// central differences of its residues with step h (relative 1e-6).
inline void expect_exact_jacobian(int type, node** geometry, void* relation_data, const double* x, double h = 1e-6)
{
    REL_eval_set set{};
    REL_gen_header header{};
    ASSERT_TRUE(REL_gen_setup_external(&set, &header, type));
    REL_gen_workspace ws{};
    REL_init_gen_workspace(&ws);
    const int E = header.equations, U = header.unknowns;
    double u[REL_max_unknowns] = {};
    std::copy(x, x + U, u);
    ASSERT_EQ(set.evals(&ws, &header, u, geometry, relation_data, REL_first), REL_proceed_normally);
    ASSERT_EQ(header.free_unknowns, U) << "nothing is held at a general point";
    for (int j = 0; j < U; ++j) {
        double a[REL_max_unknowns], b[REL_max_unknowns];
        std::copy(x, x + U, a);
        std::copy(x, x + U, b);
        a[j] += h;
        b[j] -= h;
        const std::vector<double> ra = relation_residues(type, geometry, relation_data, a);
        const std::vector<double> rb = relation_residues(type, geometry, relation_data, b);
        for (int i = 0; i < E; ++i) {
            const double exact = ws.jacobian[i * U + j];
            const double numeric = (ra[i] - rb[i]) / (2 * h);
            EXPECT_NEAR(numeric, exact, 1e-6 * std::max(1.0, std::fabs(exact)))
                << "type " << type << " row " << i << " column " << j;
        }
    }
}
