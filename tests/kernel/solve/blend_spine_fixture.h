// Hand-charted blend spines for the pipe-distance and blended-edge tests:
// the line y = z = 1 from x = 0 to 10 (the planes y = 1 and z = 1 meeting,
// charted at whole x), the circle of radius 5 in z = 0 (the plane z = 0 and
// a cylinder), and the rolling-ball blend of radius 1 between the planes
// y = 0 and z = 0 whose spine is the line.
#pragma once

#include "kernel/maths/res.h"
#include "tests/kernel/solve/solve_fixture.h"

#include <cmath>
#include <vector>

class BlendSpines : public Solving {
protected:
    static node* as_node(void* p) { return static_cast<node*>(p); }
    static node* plane(vector root, vector normal)
    {
        return as_node(GDS_create_plane(root, normal, DS_temporary, null_vector));
    }

    static hvec on_line(double x)
    {
        hvec h{};
        h.pvec = {x, 1, 1};
        h.u[0] = h.u[1] = x;
        h.v[0] = h.v[1] = 1;
        h.tangent = {1, 0, 0};
        h.t = NULL_DOUBLE;
        return h;
    }

    static hvec on_circle(double a)
    {
        hvec h{};
        h.pvec = {5 * std::cos(a), 5 * std::sin(a), 0};
        h.u[0] = h.pvec.x, h.v[0] = h.pvec.y;
        h.u[1] = a, h.v[1] = 0;
        h.tangent = {-std::sin(a), std::cos(a), 0};
        h.t = NULL_DOUBLE;
        return h;
    }

    // An intersection of the two surfaces through the hvecs, with limits of
    // the given types holding its ends (a "T" limit's first hvec is the
    // end itself).
    static INTERSECTION_s* spine(node* a, node* b, const std::vector<hvec>& points, char start_type = 'L',
                                 char end_type = 'L')
    {
        const hvec start[2] = {points.front(), points.front()};
        const hvec end[2] = {points.back(), points.back()};
        INTERSECTION_s* c = GDS_create_intersection(a, b, start_type, start, end_type, end, DS_temporary);
        const double errors[2] = {0, 0};
        CHART_s* chart = GDS_create_chart(static_cast<int>(points.size()), 0.0, 0.0, errors, 0.0, NULL_DOUBLE,
                                          DS_temporary);
        for (std::size_t i = 0; i < points.size(); ++i) GDS_hvecs(chart->hvec)[i] = points[i];
        c->chart = chart;
        return c;
    }

    INTERSECTION_s* line_spine(char start_type = 'L')
    {
        std::vector<hvec> points;
        for (int i = 0; i <= 10; ++i) points.push_back(on_line(i));
        return spine(plane({0, 1, 0}, {0, 1, 0}), plane({0, 0, 1}, {0, 0, 1}), points, start_type);
    }

    INTERSECTION_s* circle_spine()
    {
        std::vector<hvec> points;
        for (int i = 0; i < 8; ++i) points.push_back(on_circle(0.2 * i));
        node* cylinder = as_node(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 5.0, '+', DS_temporary, null_vector));
        return spine(plane({0, 0, 0}, {0, 0, 1}), cylinder, points);
    }

    // The blend of radius 1 between y = 0 and z = 0 on the spine.
    static node* blend_on(INTERSECTION_s* line)
    {
        const GDS_blend_side y0{plane({0, 0, 0}, {0, 1, 0}), 1.0, NULL_DOUBLE, 'R'};
        const GDS_blend_side z0{plane({0, 0, 0}, {0, 0, 1}), 1.0, NULL_DOUBLE, 'R'};
        return as_node(GDS_create_blended_edge(y0, z0, as_node(line), '_', nullptr, nullptr, '+', DS_temporary));
    }

    // A curve estimate on the spine from P with the foot estimate at chart
    // index `index`.
    static REL_cu_est_s estimate(INTERSECTION_s* c, vector P, vector foot, int index)
    {
        REL_cu_est_s e{};
        REL_init_cu_est(&e, as_node(c), nullptr, P, foot, NULL_DOUBLE, index, nullptr, QCU_between, false);
        return e;
    }

    // The distance of p from the line y = z = 1.
    static double from_line(vector p) { return std::hypot(p.y - 1, p.z - 1); }
};
