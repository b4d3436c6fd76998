// Blend bound surfaces under test: makers of the analytic blends and the
// surfaces they meet, and the check every bound made must pass: it holds
// the boundary point, and its normal there does not oppose A's unless its
// orientation was left undecided.
#pragma once

#include "kernel/construct/cns.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

inline constexpr double root_half = 0.70710678118654752440;

// What a bound maker answered.
struct bound_outcome {
    int status = -1;
    node* bound = nullptr;
};

class BlendBounds : public DerivedGeometry {
public:
    static node* plane(vector p, vector normal, char sense = '+')
    {
        PLANE_s* s = GDS_create_plane(p, MAT_normalise(normal), DS_temporary, null_vector);
        s->sense = sense;
        return as_node(s);
    }
    static node* cylinder(vector p, vector axis, double radius, char sense = '+')
    {
        return as_node(GDS_create_cylinder(p, MAT_normalise(axis), radius, sense, DS_temporary, null_vector));
    }
    // Radius `radius` at `p`, growing along `axis` at the half angle; the
    // x axis must be square to the axis.
    static node* cone(vector p, vector axis, double radius, double half_angle, char sense = '+', vector x_axis = X)
    {
        return as_node(GDS_create_cone(p, MAT_normalise(axis), radius, std::sin(half_angle), std::cos(half_angle),
                                       sense, DS_temporary, x_axis));
    }
    static node* sphere(vector centre, double radius)
    {
        return as_node(GDS_create_sphere(centre, radius, '+', DS_temporary, null_vector, null_vector));
    }
    static node* torus(vector centre, vector axis, double major, double minor, char sense = '+')
    {
        return as_node(GDS_create_torus(centre, MAT_normalise(axis), major, minor, sense, DS_temporary, X));
    }
    // A rolling-ball blended edge of `type` between two surfaces along a
    // line spine.
    static BLENDED_EDGE_s* blended_edge(node* first, node* second, char type, vector spine_point = origin,
                                        vector spine_direction = Z)
    {
        return GDS_create_blended_edge({first, 1.0, 1.0, type}, {second, 1.0, 1.0, type},
                                       line(spine_point, spine_direction), '_', nullptr, nullptr, '+', DS_temporary);
    }

    static vector oriented_normal(node* surface, vector p)
    {
        svec s{};
        QCU_set_svec(&s, surface, p, NULL_DOUBLE, NULL_DOUBLE);
        vector n{};
        EXPECT_EQ(QSU_normal(&n, &s, true), 0);
        return n;
    }

    // The bound holds the boundary point, and (unless its sense was left
    // undecided) its normal there does not oppose A's normal.
    static void expect_bounds_at(const bound_outcome& made, vector boundary, vector normal_a)
    {
        ASSERT_NE(made.bound, nullptr);
        svec on{};
        EXPECT_TRUE(COI_pvec_surface(&on, boundary, made.bound)) << "boundary point off the bound";
        if (made.status == CNS_blend_bound_unoriented) return;
        EXPECT_GE(dot(oriented_normal(made.bound, boundary), normal_a), 0.0) << "bound opposes A";
    }

    // The oriented normal of a PLANE bound.
    static vector plane_normal(node* bound)
    {
        const auto* p = reinterpret_cast<const PLANE_s*>(bound);
        return p->sense == '-' ? -p->normal : p->normal;
    }
};

inline void expect_same_direction(vector actual, vector expected)
{
    EXPECT_LT(gap(MAT_normalise(actual), MAT_normalise(expected)), 1e-9)
        << "(" << actual.x << ", " << actual.y << ", " << actual.z << ")";
}
