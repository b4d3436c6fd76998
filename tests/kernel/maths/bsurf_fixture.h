// Shared set-up of the B-surface and B-curve property tests: a started node
// store with the B-spline evaluators' tables, a few named curves and
// surfaces, and a helper that tells which routine a not-available failure
// came from.
#pragma once

#include "kernel/base/err.h"
#include "kernel/maths/bcu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/bsu.h"
#include "kernel/maths/res.h"
#include "tests/kernel/maths/bge_test_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

class BsurfProps : public BgeNodeStore {
protected:
    void SetUp() override
    {
        BgeNodeStore::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it is checked here
        // before anything is built on a store that did not start.
        if (HasFatalFailure()) return;
        RES_init(2);
        RES_set_length_scale(RES_default_linear, false, -1);
        // If this does not return 1, set-up ends here and the test body is not run, so no test
        // works without the tables below.
        ASSERT_EQ(RES_init(1), 1);
        BGE_init_binomial_table();
        BCU_binomial_table(BCU_binomials_build, 0);
        BCU_init_eval();
        BSU_init_eval_cache();
    }

    // "" when fn raised nothing; the routine's name for a
    // not-available failure; "failure <code>" for any other kernel failure.
    template <class Fn>
    static std::string raised_by(Fn&& fn)
    {
        // Whatever fn returns is dropped; only a raised failure matters. A failure with code 12,
        // say, gives "failure 12" unless 12 is the not-available code, in which case the routine
        // name is returned.
        return ERR_protect(
            [&] {
                fn();
                // An explicit string, so that both callables have the same return type.
                return std::string();
            },
            [](const ERR_record& r) {
                if (r.code == ERR_code_not_available) return std::string(r.routine);
                return "failure " + std::to_string(r.code);
            });
    }
};

namespace bsurf_test {

// The cosine of 45 degrees, the middle weight of a quadratic quarter circle.
inline const double r2 = std::sqrt(0.5);

// The vertices are one flat run of vertex_dim values each, already multiplied by the weight when
// rational.
struct curve_case {
    const char* name;
    int degree;
    int vertex_dim;
    bool rational;
    bge_test_knots knots;
    std::vector<double> vertices;
    bool periodic;
};

// The curves of the box and bound tests.
inline std::vector<curve_case> curve_cases()
{
    // The order is relied on: the degree raising tests take entry 0 as the quarter circle. Its
    // middle vertex is the point (1, 1) times r2, so at t = 0.5 x is 0.6036 / 0.8536 = 0.7071. The
    // periodic cubic repeats its first three vertices at the end, giving 11 - 4 = 7 in all.
    return {
        {"rational quarter circle", 2, 4, true, {{0, 1}, {3, 3}}, {1, 0, 0, 1, r2, r2, 0, r2, 0, 1, 0, 1}, false},
        {"clamped cubic with interior knots", 3, 3, false, {{0, 1, 2.5, 3}, {4, 1, 2, 4}},
         {0, 0, 0, 1, 2, 0, 2, 3, 1, 4, 1, -1, 5, -2, 0, 6, 0, 2, 8, 1, 1}, false},
        {"periodic cubic", 3, 3, false, {{-3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
         {1, 0, 0, 0, 1, 1, -1, 0, 2, 0, -1, 0, 1, 0, 0, 0, 1, 1, -1, 0, 2}, true},
        {"quadratic Bezier chain", 2, 2, false, {{0, 1, 2}, {3, 2, 3}}, {0, 0, 1, 4, 2, 0, 3, -3, 4, 1}, false},
    };
}

struct surface_case {
    const char* name;
    int u_degree;
    int v_degree;
    int vertex_dim;
    bool rational;
    bge_test_knots u;
    bge_test_knots v;
    std::vector<double> vertices;
};

// The counts must agree with the knots of the surface using the grid: multiplicities 4, 1, 2, 4
// and 4, 1, 4 at degree 3 need 7 by 5. The v index runs fastest.
inline std::vector<double> bicubic_vertices(int nu, int nv)
{
    std::vector<double> v;
    for (int a = 0; a < nu; ++a)
        for (int b = 0; b < nv; ++b) {
            v.push_back(a + 0.2 * std::sin(b));
            v.push_back(b + 0.3 * std::cos(a));
            v.push_back(std::sin(0.9 * a + 0.4 * b) + 0.1 * a * b);
        }
    return v;
}

// A quarter cylinder of radius 2: rational quadratic in u, linear in v.
inline std::vector<double> cylinder_vertices()
{
    const double w = r2;
    std::vector<double> v;
    // Each row is x and y times the weight, then the weight. The middle row stands for the point
    // (2, 2), where the end tangents meet.
    const double arc[3][3] = {{2, 0, 1}, {2 * w, 2 * w, w}, {0, 2, 1}};
    for (const auto& p : arc)
        for (double z : {0.0, 3.0}) {
            v.push_back(p[0]);
            v.push_back(p[1]);
            // The height needs the weight as well: in the middle row z = 3 is stored as 2.121, and
            // dividing by the weight gives 3 again.
            v.push_back(z * p[2]);
            v.push_back(p[2]);
        }
    return v;
}

inline std::vector<surface_case> surface_cases()
{
    return {
        {"bicubic patch", 3, 3, 3, false, {{0, 1}, {4, 4}}, {{0, 1}, {4, 4}}, bicubic_vertices(4, 4)},
        {"bicubic with interior knots", 3, 3, 3, false, {{0, 1, 2.5, 3}, {4, 1, 2, 4}}, {{0, 0.5, 1}, {4, 1, 4}},
         bicubic_vertices(7, 5)},
        {"rational cylinder patch", 2, 1, 4, true, {{0, 1}, {3, 3}}, {{0, 3}, {2, 2}}, cylinder_vertices()},
    };
}

// Builds a new node on each call, which the caller has to free.
inline NURBS_CURVE_s* make(const curve_case& c)
{
    return bge_test_curve(c.degree, c.vertex_dim, c.rational, c.knots, c.vertices, c.periodic);
}

inline NURBS_SURF_s* make(const surface_case& c)
{
    return bge_test_surf(c.u_degree, c.v_degree, c.vertex_dim, c.rational, c.u, c.v, c.vertices);
}

// The box is closed and widened by the tolerance on each side, so a point lying on a face still
// counts as inside after rounding.
inline bool box_holds(const box& b, vector p, double tolerance = 1e-12)
{
    return p.x >= b.x.low - tolerance && p.x <= b.x.high + tolerance && p.y >= b.y.low - tolerance &&
           p.y <= b.y.high + tolerance && p.z >= b.z.low - tolerance && p.z <= b.z.high + tolerance;
}

}  // namespace bsurf_test
