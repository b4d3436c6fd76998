// Test points per second of the parameter-space loop test: a loop of 40
// lines on a plane and a loop of 8 cubic B-curves on a flat, unevenly
// parameterised rational B-surface, each with 10, 100 and 1,000 test points spread
// over a square around the loop. Each iteration classifies every point
// and the loop (signed). The time per point should not grow with the
// number of points.
#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qcs.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include "bench/bench_kernel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <deque>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double two_pi = 6.283185307179586;

node* as_node(void* p) { return reinterpret_cast<node*>(p); }

struct loop {
    node* surface = nullptr;
    // A deque keeps its elements in place when it grows at the end, so the pointer `add` takes to
    // the first end is still good after the second is pushed; a vector could move it.
    std::deque<cvec> ends;
    std::vector<bounded_curve> bcurves;
    std::vector<interval> us, vs;

    // Appends one curve of the loop, run from t0 to t1. Curve i has its ends at 2i and 2i + 1 and
    // its bounded curve and parameter box at i. `surface` must be set first, because the box is
    // measured in its parameters, and curves must be added in order round the loop.
    void add(node* curve, double t0, double t1)
    {
        cvec a{}, b{};
        QCU_cvec_at_parm(&a, nullptr, 0, t0, curve);
        QCU_cvec_at_parm(&b, nullptr, 0, t1, curve);
        ends.push_back(a);
        const cvec* pa = &ends.back();
        ends.push_back(b);
        bcurves.push_back(CNS_bcurve_of_cvecs(pa, &ends.back()));
        // Both intervals start reversed, so the first of the 65 samples replaces both bounds.
        interval iu{1e300, -1e300}, iv{1e300, -1e300};
        for (int i = 0; i <= 64; ++i) {
            cvec p{};
            QCU_cvec_at_parm(&p, nullptr, 0, t0 + (t1 - t0) * i / 64, curve);
            svec s{surface, p.pvec, NULL_DOUBLE, NULL_DOUBLE};
            QSU_parameterise_svec(&s);
            iu = {std::fmin(iu.low, s.u), std::fmax(iu.high, s.u)};
            iv = {std::fmin(iv.low, s.v), std::fmax(iv.high, s.v)};
        }
        us.push_back(iu);
        vs.push_back(iv);
    }
};

loop& lines_on_plane()
{
    static loop l = [] {
        loop out;
        out.surface = as_node(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, {1, 0, 0}));
        for (int i = 0; i < 40; ++i) {
            const double a = two_pi * i / 40, b = two_pi * (i + 1) / 40;
            const vector p{2 * std::cos(a), 2 * std::sin(a), 0}, q{2 * std::cos(b), 2 * std::sin(b), 0};
            const vector d = q - p;
            const double len = std::sqrt(dot(d, d));
            LINE_s* line = GDS_create_line(p, (1.0 / len) * d, DS_temporary);
            // The line has a unit direction, so its parameter is a distance and the curve ends at
            // the side's length, here 4 sin(pi / 40), about 0.314.
            out.add(as_node(line), 0.0, len);
        }
        return out;
    }();
    return l;
}

loop& b_curves_on_b_surface()
{
    static loop l = [] {
        loop out;
        std::vector<double> v;
        for (int a = 0; a < 4; ++a)
            for (int b = 0; b < 4; ++b) {
                const double x = a * 4.0 / 3, y = b * 4.0 / 3;
                // Weights rise linearly with a and quadratically with b, from 1 at the first pole
                // to 1 + 0.45 + 0.9 = 2.35 at the last. The poles are stored already multiplied by
                // their weight, with the weight as fourth coordinate.
                const double w = 1.0 + 0.15 * a + 0.1 * b * b;
                v.insert(v.end(), {w * (x + 0.3 * std::sin(1.3 * y)), w * (y + 0.25 * std::sin(0.9 * x)), 0.0, w});
            }
        const double k[] = {0, 1};
        // Two knots of multiplicity 4 make 8, which is 4 poles plus degree 3 plus 1, so each
        // direction has a single span.
        const int m[] = {4, 4};
        // Rational with uneven weights along every side.
        out.surface = as_node(GDS_create_b_surface_of_data(3, 3, 4, 4, v.data(), 2, 2, k, k, m, m, false, false,
                                                           false, false, true, 4, '+', DS_temporary));
        for (int i = 0; i < 8; ++i) {
            const double a = two_pi * i / 8, b = two_pi * (i + 1) / 8;
            const vector p{2 + 1.3 * std::cos(a), 2 + 1.3 * std::sin(a), 0};
            const vector q{2 + 1.3 * std::cos(b), 2 + 1.3 * std::sin(b), 0};
            // `side` is d turned a quarter to the left and the corners run anticlockwise, so the
            // inner control points move towards the centre by 0.15 of the chord length (about
            // 0.149 for a chord of 0.995) and the curve bows inwards.
            const vector d = q - p, side{-d.y, d.x, 0};
            const vector c1 = p + (1.0 / 3) * d + 0.15 * side, c2 = p + (2.0 / 3) * d + 0.15 * side;
            const double vertices[] = {p.x, p.y, 0, c1.x, c1.y, 0, c2.x, c2.y, 0, q.x, q.y, 0};
            const double knots[] = {0, 1};
            const int mults[] = {4, 4};
            out.add(as_node(GDS_create_b_curve(3, 3, 4, vertices, 2, knots, mults, false, false, false, DS_temporary)),
                    0.0, 1.0);
        }
        return out;
    }();
    return l;
}

void run(benchmark::State& state, loop& l, double lo, double hi)
{
    const int n = static_cast<int>(state.range(0));
    std::mt19937 random(11);
    std::uniform_real_distribution<double> coordinate(lo, hi);
    std::vector<vector> points(n);
    for (auto& p : points) p = {coordinate(random), coordinate(random), 0};
    std::vector<svec> storage(n);
    std::vector<svec*> pointers(n);
    std::vector<unsigned char> results(n);
    std::string failed;
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) {
            // Parameters are set back to null in each iteration, so none can reuse values that an
            // earlier iteration left in the points.
            storage[i] = {l.surface, points[i], NULL_DOUBLE, NULL_DOUBLE};
            pointers[i] = &storage[i];
        }
        const QCS_loop_class cls = ERR_protect(
            [&] {
                return QCS_inside_bcurve_loop(results.data(), l.bcurves.data(), static_cast<int>(l.bcurves.size()),
                                              nullptr, l.us.data(), l.vs.data(), l.surface, pointers.data(), n, true,
                                              nullptr, nullptr, nullptr, true, QCS_flip_disallowed);
            },
            [&](const ERR_record& r) {
                failed = r.routine;
                return QCS_error;
            });
        if (!failed.empty()) {
            state.SkipWithError(("reaches " + failed).c_str());
            break;
        }
        benchmark::DoNotOptimize(cls);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_lines_on_plane(benchmark::State& state)
{
    // The session comes before the loop, since building the loop already creates nodes and
    // evaluates curves.
    bench_solver_session_once();
    // The square has area 25 and the 40-sided polygon about 12.5, so about half of the points fall
    // inside.
    run(state, lines_on_plane(), -2.5, 2.5);
}

void BM_b_curves_on_b_surface(benchmark::State& state)
{
    bench_solver_session_once();
    // The loop reaches from 0.7 to 3.3 in x and y, so the square leaves a margin of 0.3 on each
    // side.
    run(state, b_curves_on_b_surface(), 0.4, 3.6);
}

}  // namespace

BENCHMARK(BM_lines_on_plane)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_b_curves_on_b_surface)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
