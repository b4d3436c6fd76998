// Hand-made polyline approximations of temporary curves for the tests of
// the polyline intersection and of the geometry at polyline parameters,
// and a callback that keeps every region it is handed.
#pragma once

#include "kernel/data/lis.h"
#include "kernel/facet/pwl.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include <gtest/gtest.h>

#include <vector>

// The points and parameters of one polyline, owned by the test.
struct polyline_points {
    std::vector<vector> points;
    std::vector<double> parameters;
};

// n chords from a to b, the parameters from t0 to t1.
inline polyline_points straight(vector a, vector b, int n, double t0, double t1)
{
    polyline_points p;
    for (int k = 0; k <= n; ++k) {
        const double f = static_cast<double>(k) / n;
        p.points.push_back(a + f * (b - a));
        p.parameters.push_back(t0 + f * (t1 - t0));
    }
    return p;
}

// A curve approximation of `curve` by the polyline, within `dtol`.
inline pwl_approximation approximation_of(node* curve, polyline_points& p, double dtol)
{
    pwl_approximation a = PWL_empty_curve_approximation();
    a.geometry = curve;
    a.dtol = dtol;
    const double first = p.parameters.front(), last = p.parameters.back();
    a.curve.range = {std::min(first, last), std::max(first, last)};
    a.curve.polyline = {p.points.data(), p.parameters.data(), static_cast<int>(p.points.size()) - 1};
    return a;
}

// The regions handed to the callback, and what it answers: `answers[k]`
// for the k-th region (0 beyond the list).
struct region_log {
    std::vector<pwl_ipp_result> regions;
    std::vector<int> answers;

    static int keep(void* data, pwl_ipp_result* result)
    {
        auto* log = static_cast<region_log*>(data);
        log->regions.push_back(*result);
        const std::size_t k = log->regions.size() - 1;
        return k < log->answers.size() ? log->answers[k] : 0;
    }
};

inline pwl_ipp_control plain_control(unsigned char keep_end_order = 0, unsigned char want_cones = 0)
{
    pwl_ipp_control c{};
    c.mode = PWL_ipp_plain;
    c.keep_end_order = keep_end_order;
    c.behind_only = 0;
    c.want_cones = want_cones;
    return c;
}

class PolylineIntersection : public Evaluation {
protected:
    // A temporary LINE through `root` along the unit `direction`.
    static node* line(vector root, vector direction)
    {
        return reinterpret_cast<node*>(GDS_create_line(root, direction, DS_temporary));
    }

    // Runs one intersection with a fresh result list, freed on every way
    // out; call it inside RUN_FAILING_ON_RAISE while the segment test may be
    // missing.
    static int intersect(region_log& log, const pwl_approximation& a, const pwl_approximation& b,
                         const pwl_ipp_control& control, const box* search = nullptr, bool with_callback = true)
    {
        struct result_list {
            LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
            ~result_list() { PWL_ipp_delete(list); }
        } results;
        return PWL_ipp_intersect(&log, with_callback ? &region_log::keep : nullptr, results.list, &a, &b, &control,
                                 NULL_DOUBLE, NULL_DOUBLE, search);
    }
};
