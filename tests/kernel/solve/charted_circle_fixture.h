// The intersection of the plane z = 0.25 with the rational B-spline
// cylinder of radius 1 (z from 0 to 2): a circle with a chart of hvecs
// every 15 degrees carrying their true points, both surfaces' parameters
// and the surfaces' tangent; closed with an "H" limit, or open with limits
// of chosen types. Positions on the circle are given by the angle along
// the chart (`angle`), the chart parameter by chord length.
#pragma once

#include "kernel/solve/mar.h"
#include "tests/kernel/geometry/surface_shape_fixture.h"

#include <cmath>
#include <string>
#include <vector>

class ChartedCircle : public Evaluation {
protected:
    static constexpr double height = 0.25;
    static constexpr double step = pi / 12;  // 15 degrees between chart hvecs

    void SetUp() override
    {
        Evaluation::SetUp();
        if (HasFatalFailure()) return;
        plane = reinterpret_cast<node*>(GDS_create_plane({0, 0, height}, {0, 0, 1}, DS_temporary, null_vector));
        cylinder = surface_shapes::as_node(surface_shapes::rational_cylinder(1.0));
        const hvec h = raw_hvec(0.0);
        ASSERT_FALSE(vector_is_null(h.tangent)) << "the surfaces give the circle a tangent";
        orientation = h.tangent.y > 0 ? 1 : -1;
    }

    // The point at `a` along the chart's direction of increasing parameter.
    vector point(double a) const { return {std::cos(orientation * a), std::sin(orientation * a), height}; }

    // The chart parameter at `a`: chord lengths, linear between hvecs.
    static double parameter(double a) { return a / step * chord(step); }
    static double chord(double a) { return 2 * std::sin(a / 2); }

    // The hvec at a with both surfaces' (u, v) and the surfaces' tangent.
    hvec raw_hvec(double a) const
    {
        hvec h{};
        h.pvec = {std::cos(a), std::sin(a), height};
        svec on_plane{}, on_cylinder{};
        QCU_set_svec(&on_plane, plane, h.pvec, NULL_DOUBLE, NULL_DOUBLE);
        QCU_set_svec(&on_cylinder, cylinder, h.pvec, NULL_DOUBLE, NULL_DOUBLE);
        QSU_parameterise_svec(&on_plane);
        QSU_parameterise_svec(&on_cylinder);
        h.u[0] = on_plane.u, h.v[0] = on_plane.v;
        h.u[1] = on_cylinder.u, h.v[1] = on_cylinder.v;
        h.tangent = null_vector;
        GDS_hvec_ensure_tangent(plane, cylinder, &h);
        h.t = NULL_DOUBLE;
        return h;
    }
    hvec at(double a) const { return raw_hvec(orientation * a); }

    // A chart of hvecs at 0, step, ..., (n - 1) step.
    CHART_s* chart_of(int n, int perm = DS_temporary) const
    {
        const double errors[2] = {0, 0};
        CHART_s* chart = GDS_create_chart(n, 0.0, step, errors, 0.0, NULL_DOUBLE, perm);
        for (int i = 0; i < n; ++i) GDS_hvecs(chart->hvec)[i] = at(i * step);
        QCU_chart_chordal_error(chart, true);
        return chart;
    }

    // The whole circle: 25 hvecs, the last closing it, under an "H" limit.
    INTERSECTION_s* closed_curve(char sense = '+')
    {
        CHART_s* chart = chart_of(25);
        GDS_hvecs(chart->hvec)[24] = GDS_hvecs(chart->hvec)[0];
        const hvec start[1] = {GDS_hvecs(chart->hvec)[0]};
        INTERSECTION_s* c = GDS_create_intersection(plane, cylinder, 'H', start, '_', nullptr, DS_temporary);
        c->chart = chart;
        c->sense = sense;
        return c;
    }

    // An open chart of n hvecs; a "T" end has its terminator at the given
    // angle and the chart end as its second hvec.
    INTERSECTION_s* open_curve(int n, char start_type = 'L', double start_terminator = 0.0, char end_type = 'L',
                               double end_terminator = 0.0)
    {
        CHART_s* chart = chart_of(n);
        const hvec first = GDS_hvecs(chart->hvec)[0], last = GDS_hvecs(chart->hvec)[n - 1];
        hvec start[2] = {first, first}, end[2] = {last, last};
        if (start_type == 'T') start[0] = at(start_terminator);
        if (end_type == 'T') end[0] = at(end_terminator);
        INTERSECTION_s* c = GDS_create_intersection(plane, cylinder, start_type, start, end_type, end, DS_temporary);
        c->chart = chart;
        return c;
    }

    cvec cvec_at(INTERSECTION_s* curve, double a) const
    {
        cvec c{};
        QCU_set_cvec(&c, reinterpret_cast<node*>(curve), point(a), parameter(a));
        return c;
    }

    // How far p lies from the plane and from the cylinder.
    static double off_surfaces(vector p)
    {
        return std::max(std::fabs(p.z - height), std::fabs(std::hypot(p.x, p.y) - 1.0));
    }

    node* plane = nullptr;
    node* cylinder = nullptr;
    int orientation = 1;
};

// Runs fn; a kernel failure under it is a test failure, and a test that
// has failed ends there.
#define RUN_OR_FAIL(fn)                                                                   \
    do {                                                                                  \
        const std::string raised_ = raised_by(fn);                                        \
        if (!raised_.empty()) ADD_FAILURE() << "unexpected kernel failure: " << raised_; \
        if (HasFailure()) return;                                                         \
    } while (0)
