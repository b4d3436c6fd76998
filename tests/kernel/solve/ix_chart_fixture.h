// Intersection curves of the plane z = 0.25 with B-surface cylinders about
// the z axis (the rational unit cylinder, and the same squeezed in y into
// an ellipse), with hand-built charts of exact hvecs: points, unit
// tangents along increasing angle and the parameters on both surfaces.
#pragma once

#include "kernel/geometry/qcu.h"
#include "kernel/maths/gds.h"
#include "kernel/solve/rel.h"
#include "tests/kernel/geometry/surface_shape_fixture.h"

#include <cmath>
#include <numbers>
#include <vector>

class IntersectionChart : public Evaluation {
protected:
    static constexpr double height = 0.25;
    static constexpr double degree = std::numbers::pi / 180.0;

    void SetUp() override
    {
        Evaluation::SetUp();
        if (HasFatalFailure()) return;
        // The point cache records only at the session's precision.
        RES_set_session_precision(RES_linear());
        plane = reinterpret_cast<node*>(GDS_create_plane({0, 0, height}, {0, 0, 1}, DS_temporary, null_vector));
        cylinder = reinterpret_cast<node*>(surface_shapes::rational_cylinder(1.0));
    }

    // The cylinder squeezed in y by `squeeze`: an elliptic cylinder of
    // semi-axes 1 and `squeeze`, with the round one's parameters.
    static node* elliptic_cylinder(double squeeze)
    {
        std::vector<double> vertices;
        for (const surface_shapes::circle_point& c : surface_shapes::circle_net(1.0))
            for (double z : {0.0, 2.0}) vertices.insert(vertices.end(), {c.w * c.x, c.w * squeeze * c.y, c.w * z, c.w});
        const double uk[] = {0, 1, 2, 3, 4}, vk[] = {0, 1};
        const int um[] = {3, 2, 2, 2, 3}, vm[] = {2, 2};
        return reinterpret_cast<node*>(GDS_create_b_surface_of_data(2, 1, 9, 2, vertices.data(), 5, 2, uk, vk, um, vm,
                                                                    false, false, true, false, true, 4, '+',
                                                                    DS_temporary));
    }

    // The cylinder's u at angle a: quarter arcs of one knot span each.
    static double cylinder_u(double a)
    {
        const double quarter = std::numbers::pi / 2;
        a = std::fmod(a + 4 * quarter, 4 * quarter);
        double q = std::floor(a / quarter);
        if (q > 3) q = 3;
        const double phi = a - q * quarter;
        const double h = std::sqrt(0.5);
        double lo = 0.0, hi = 1.0;
        for (int i = 0; i < 60; ++i) {
            const double s = 0.5 * (lo + hi);
            const double x = (1 - s) * (1 - s) + 2 * s * (1 - s) * h;
            const double y = 2 * s * (1 - s) * h + s * s;
            (std::atan2(y, x) < phi ? lo : hi) = s;
        }
        return q + 0.5 * (lo + hi);
    }

    // The hvec at angle a on the curve of semi-axes 1 and `squeeze`.
    hvec at_angle(double a, double squeeze = 1.0) const
    {
        hvec h{};
        h.pvec = {std::cos(a), squeeze * std::sin(a), height};
        svec on_plane{plane, h.pvec, NULL_DOUBLE, NULL_DOUBLE};
        QSU_parameterise_svec(&on_plane);
        h.u[0] = on_plane.u, h.v[0] = on_plane.v;
        h.u[1] = cylinder_u(a), h.v[1] = height / 2;
        const vector tangent{-std::sin(a), squeeze * std::cos(a), 0};
        h.tangent = (1.0 / std::sqrt(dot(tangent, tangent))) * tangent;
        h.t = NULL_DOUBLE;
        return h;
    }

    // A curve with chart hvecs at the angles (degrees) and limits of the
    // given types: an "H" start closes the curve; a "T" limit holds the
    // terminator at `terminator_angle` and the chart's end hvec.
    INTERSECTION_s* curve(const std::vector<double>& degrees, char start_type, char end_type,
                          double terminator_angle = 0.0, node* second = nullptr, double squeeze = 1.0,
                          double angular_error = 0.0)
    {
        if (second == nullptr) second = cylinder;
        const hvec first = at_angle(degrees.front() * degree, squeeze);
        const hvec last = at_angle(degrees.back() * degree, squeeze);
        const hvec terminator = at_angle(terminator_angle * degree, squeeze);
        hvec start_limit[2] = {first, first};
        hvec end_limit[2] = {last, last};
        if (start_type == 'T') start_limit[0] = terminator, start_limit[1] = first;
        if (end_type == 'T') end_limit[0] = terminator, end_limit[1] = last;
        INTERSECTION_s* c = GDS_create_intersection(plane, second, start_type, start_limit, end_type,
                                                    end_type == '_' ? nullptr : end_limit, DS_temporary);
        const double errors[2] = {0, 0};
        CHART_s* chart = GDS_create_chart(static_cast<int>(degrees.size()), 0.0, angular_error, errors, 0.0,
                                          NULL_DOUBLE, DS_temporary);
        hvec* h = GDS_hvecs(chart->hvec);
        for (std::size_t i = 0; i < degrees.size(); ++i) h[i] = at_angle(degrees[i] * degree, squeeze);
        double chordal = 0.0;
        for (std::size_t i = 0; i + 1 < degrees.size(); ++i)
            chordal = std::max(chordal, QCU_hvec_chord_deviation(&h[i], &h[i + 1]));
        chart->chordal_error = chordal;
        c->chart = chart;
        return c;
    }

    static std::vector<double> every(double step, double from, double to)
    {
        std::vector<double> a;
        for (double d = from; d <= to + 1e-9; d += step) a.push_back(d);
        return a;
    }

    // The closed curve: 25 hvecs every 15 degrees, "H" start.
    INTERSECTION_s* closed_curve() { return curve(every(15, 0, 360), 'H', '_'); }

    static node* as_node(INTERSECTION_s* c) { return reinterpret_cast<node*>(c); }

    node* plane = nullptr;
    node* cylinder = nullptr;
};
