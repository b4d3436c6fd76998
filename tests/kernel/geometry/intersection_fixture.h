// Hand-built intersection curves for the chart, cache, terminator and
// tangent tests: the circle of radius R where the plane z = 0 cuts the
// cylinder of radius R about the z axis, with hvecs on it at chosen angles
// carrying exact points, tangents and surface parameters.
#pragma once

#include "kernel/geometry/qcu.h"
#include "kernel/maths/gds.h"
#include "tests/kernel/geometry/geometry_fixture.h"

#include <cmath>
#include <numbers>
#include <vector>

class IntersectionCurves : public GeometryEnquiry {
protected:
    static constexpr double R = 2.0;

    void SetUp() override
    {
        GeometryEnquiry::SetUp();
        plane = reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, null_vector));
        cylinder = reinterpret_cast<node*>(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, R, '+', DS_temporary, null_vector));
    }

    // The hvec on the circle at angle a, its tangent along increasing a,
    // its curve parameter null.
    static hvec at_angle(double a)
    {
        hvec h{};
        h.pvec = {R * std::cos(a), R * std::sin(a), 0};
        h.u[0] = h.pvec.x, h.v[0] = h.pvec.y;
        h.u[1] = a, h.v[1] = 0;
        h.tangent = {-std::sin(a), std::cos(a), 0};
        h.t = NULL_DOUBLE;
        return h;
    }

    // A curve with hvecs at the angles, limits of the given types holding
    // the first and last hvec (a 'T' limit's second hvec is the chart end,
    // its first `terminator`), and a chart with base parameter `base`.
    INTERSECTION_s* curve(const std::vector<double>& angles, char start_type = 'L', char end_type = 'L',
                          double base = 0.0, hvec start_terminator = {}, hvec end_terminator = {})
    {
        const hvec first = at_angle(angles.front()), last = at_angle(angles.back());
        hvec start_limit[2] = {first, first};
        hvec end_limit[2] = {last, last};
        if (start_type == 'T') start_limit[0] = start_terminator, start_limit[1] = first;
        if (end_type == 'T') end_limit[0] = end_terminator, end_limit[1] = last;
        INTERSECTION_s* c = GDS_create_intersection(plane, cylinder, start_type, start_limit, end_type,
                                                    end_type == '_' ? nullptr : end_limit, DS_temporary);
        for (LIMIT_s* l : {c->start, c->end})
            if (l != nullptr)
                for (int i = 0; i < DS_variable_length(l); ++i) GDS_hvecs(l->hvec)[i].t = NULL_DOUBLE;
        const double errors[2] = {0, 0};
        CHART_s* chart =
            GDS_create_chart(static_cast<int>(angles.size()), 0.0, 0.0, errors, base, NULL_DOUBLE, DS_temporary);
        for (std::size_t i = 0; i < angles.size(); ++i) GDS_hvecs(chart->hvec)[i] = at_angle(angles[i]);
        c->chart = chart;
        return c;
    }

    static std::vector<double> even_angles(int n, double step)
    {
        std::vector<double> a;
        for (int i = 0; i < n; ++i) a.push_back(i * step);
        return a;
    }

    static double chord(double step) { return 2 * R * std::sin(step / 2); }

    node* plane = nullptr;
    node* cylinder = nullptr;
};
