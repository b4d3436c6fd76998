// Loops of bounded curves on surfaces for the tests of the parameter-space
// loop test: a builder that bounds curves, finds their parameter boxes and
// dense (u, v) samples, and a winding number of those samples about a
// point.
#pragma once

#include "kernel/construct/cns.h"
#include "kernel/geometry/qcs.h"
#include "kernel/maths/mat.h"
#include "tests/kernel/geometry/eval_fixture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <vector>

namespace loops {

inline node* as_node(void* p) { return reinterpret_cast<node*>(p); }

// The (u, v) of a model point on the surface (nulls when not found).
inline std::array<double, 2> uv_of(node* surface, vector p)
{
    svec s{surface, p, NULL_DOUBLE, NULL_DOUBLE};
    if (QSU_parameterise_svec(&s) != 0) return {NULL_DOUBLE, NULL_DOUBLE};
    return {s.u, s.v};
}

inline vector point_at(node* surface, double u, double v)
{
    svec s{};
    QSU_svec_at_parms(&s, nullptr, 0, 0, u, v, surface, false, false);
    return s.pvec;
}

struct builder {
    node* surface;
    std::deque<cvec> ends;  // stable addresses
    std::vector<bounded_curve> bcurves;
    std::vector<unsigned char> senses;
    std::vector<interval> us, vs;
    std::vector<std::array<double, 2>> samples;  // loop order

    explicit builder(node* s) : surface(s) {}

    // Adds the piece t0..t1 of the curve, running along the loop or not.
    void add(node* curve, double t0, double t1, bool along = true)
    {
        cvec a{}, b{};
        QCU_cvec_at_parm(&a, nullptr, 0, t0, curve);
        QCU_cvec_at_parm(&b, nullptr, 0, t1, curve);
        ends.push_back(a);
        const cvec* pa = &ends.back();
        ends.push_back(b);
        const cvec* pb = &ends.back();
        bcurves.push_back(CNS_bcurve_of_cvecs(pa, pb));
        senses.push_back(along ? 1 : 0);
        QSU_p_space_class c{};
        QSU_classify_p_space(&c, surface);
        interval iu{1e300, -1e300}, iv{1e300, -1e300};
        std::vector<std::array<double, 2>> here;
        const int n = 400;
        for (int i = 0; i <= n; ++i) {
            cvec p{};
            QCU_cvec_at_parm(&p, nullptr, 0, t0 + (t1 - t0) * i / n, curve);
            const auto uv = uv_of(surface, p.pvec);
            here.push_back(uv);
            iu = {std::fmin(iu.low, uv[0]), std::fmax(iu.high, uv[0])};
            iv = {std::fmin(iv.low, uv[1]), std::fmax(iv.high, uv[1])};
        }
        // A piece across a seam covers the whole period.
        if (c.u_start == QSU_periodic && iu.high - iu.low > 0.5 * (c.u.high - c.u.low)) iu = c.u;
        if (c.v_start == QSU_periodic && iv.high - iv.low > 0.5 * (c.v.high - c.v.low)) iv = c.v;
        us.push_back(iu);
        vs.push_back(iv);
        if (!along) std::reverse(here.begin(), here.end());
        samples.insert(samples.end(), here.begin(), here.end());
    }

    // A straight line from p to q (model points).
    void line(vector p, vector q)
    {
        const vector d = q - p;
        const double l = std::sqrt(dot(d, d));
        LINE_s* line = GDS_create_line(p, (1.0 / l) * d, DS_temporary);
        cvec a{as_node(line), p, NULL_DOUBLE}, b{as_node(line), q, NULL_DOUBLE};
        QCU_parameterise_cvec(&a, 0);
        QCU_parameterise_cvec(&b, 0);
        add(as_node(line), a.t, b.t);
    }

    // The winding number of the samples about (u, v).
    int winding(double u, double v) const
    {
        double total = 0;
        for (size_t i = 0; i < samples.size(); ++i) {
            const auto& a = samples[i];
            const auto& b = samples[(i + 1) % samples.size()];
            const double a1 = std::atan2(a[1] - v, a[0] - u), a2 = std::atan2(b[1] - v, b[0] - u);
            double d = a2 - a1;
            while (d > pi) d -= two_pi;
            while (d < -pi) d += two_pi;
            total += d;
        }
        return static_cast<int>(std::lround(total / two_pi));
    }

    // Runs the loop test on the points.
    QCS_loop_class run(std::vector<unsigned char>* results, std::vector<vector> points, bool is_signed = true,
                       const double* curve_tols = nullptr, const double* vertex_tols = nullptr,
                       QCS_flip_test_ray flip = QCS_flip_disallowed)
    {
        std::vector<svec> storage(points.size());
        std::vector<svec*> pointers(points.size());
        for (size_t i = 0; i < points.size(); ++i) {
            storage[i] = {surface, points[i], NULL_DOUBLE, NULL_DOUBLE};
            pointers[i] = &storage[i];
        }
        results->assign(points.size(), 9);
        return QCS_inside_bcurve_loop(results->empty() ? nullptr : results->data(), bcurves.data(),
                                      static_cast<int>(bcurves.size()), senses.data(), us.data(), vs.data(), surface,
                                      pointers.data(), static_cast<int>(points.size()), is_signed, curve_tols,
                                      vertex_tols, nullptr, true, flip);
    }
};

}  // namespace loops
