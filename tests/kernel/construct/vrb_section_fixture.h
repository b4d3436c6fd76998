// Two walls meeting along the z axis, the plane x = 0 (side 0, normal +x)
// and the plane y = 0 (side 1, normal +y), with hold lines x = 0, y = 1 on
// the first and y = 0, x = 1 on the second: the unit rolling ball between
// them has its centre on x = y = 1. Makers of the variable-radius records
// of hold-line blends over them, and one evaluation through the entry.
#pragma once

#include "kernel/construct/cns.h"
#include "kernel/maths/gds.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

class VrbSection : public DerivedGeometry {
protected:
    void SetUp() override
    {
        DerivedGeometry::SetUp();
        if (HasFatalFailure()) return;
        wall_x = as_node(GDS_create_plane(origin, X, DS_temporary, Y));
        wall_y = as_node(GDS_create_plane(origin, Y, DS_temporary, X));
        hold_x = line({0, 1, 0}, Z);
        hold_y = line({1, 0, 0}, Z);
        spine = line(origin, Z);
    }

    // A double-hold-line record (type 3) on the walls with the hold lines
    // as guide edges, driven from side 0; `law` the shape law (G2).
    CNS_vrb_data* double_hold(int section_kind, int variant = 0, node* law = nullptr)
    {
        node* const curves[2] = {section_kind == 1 && variant == 0 ? hold_x : spine,
                                 section_kind == 1 && variant == 0 ? hold_y : law};
        node* const edges[2] = {hold_x, hold_y};
        const int kinds[2] = {2, 2};
        return CNS_init_vrb_data(3, wall_x, wall_y, false, false, false, curves, section_kind, variant, nullptr,
                                 edges, kinds, 0, true, NULL_INT);
    }

    // A tangent-hold-line record (type 2) held on side 0 along hold_x, with
    // a cliff curve on side 1 when given.
    CNS_vrb_data* tangent_hold(node* cliff = nullptr)
    {
        node* const curves[2] = {hold_x, nullptr};
        node* const edges[2] = {nullptr, cliff};
        const int kinds[2] = {0, 1};
        return CNS_init_vrb_data(2, wall_x, wall_y, false, false, false, curves, 1, 0, nullptr,
                                 cliff != nullptr ? edges : nullptr, cliff != nullptr ? kinds : nullptr, 0, true,
                                 NULL_INT);
    }

    // The constant shape law (skew, depth) over any parameter.
    static node* constant_shape(double skew, double depth) { return line({skew, depth, 0}, Z); }

    struct section {
        int result;
        std::array<vector, CNS_vrb_n_section_points> points;
        vector tangent, normal_0, normal_1;
        unsigned char flag;
    };
    static section evaluate(CNS_vrb_data* data, double t, unsigned char flag = 1)
    {
        section s{};
        s.flag = flag;
        for (vector& p : s.points) p = {7, 7, 7};
        s.tangent = s.normal_0 = s.normal_1 = null_vector;
        s.result = CNS_eval_vrb_points(s.points.data(), &s.tangent, &s.normal_0, &s.normal_1, &s.flag, data, t,
                                       nullptr, 0.0, null_vector);
        return s;
    }

    static void expect_near(vector a, vector b, double tolerance = 1e-7)
    {
        EXPECT_NEAR(a.x, b.x, tolerance);
        EXPECT_NEAR(a.y, b.y, tolerance);
        EXPECT_NEAR(a.z, b.z, tolerance);
    }
    // Mirror image in the plane x = y.
    static vector mirror(vector p) { return {p.y, p.x, p.z}; }

    node* wall_x = nullptr;
    node* wall_y = nullptr;
    node* hold_x = nullptr;
    node* hold_y = nullptr;
    node* spine = nullptr;
};

inline constexpr double cos45 = 0.70710678118654752440;
