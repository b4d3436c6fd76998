// Side records and elementary surfaces for the blended-edge tests, and the
// fitting and sampling routines that a blend's intersections and sections
// reach.
#pragma once

#include "tests/kernel/construct/derived_geometry_fixture.h"

#include <cstring>
#include <functional>

// The routines a blend construction may reach through surface fitting and
// sampling; tests name them when one raises a failure.
#define BLEND_ROUTINES "STD_approx_surface", "CNS_sample_at_parms", "BSU_raise_u_degree", "BSU_raise_v_degree"

class BlendedEdge : public DerivedGeometry {
public:
    static node* plane(vector p, vector normal)
    {
        return as_node(GDS_create_plane(p, MAT_normalise(normal), DS_temporary, null_vector));
    }
    static node* cylinder(vector p, vector axis, double radius)
    {
        return as_node(GDS_create_cylinder(p, MAT_normalise(axis), radius, '+', DS_temporary, null_vector));
    }
    static GDS_blend_side side(node* surface, double range, char type = 'R')
    {
        return GDS_blend_side{surface, range, 0.5, type};
    }
    static bool same(const GDS_blend_side& a, const GDS_blend_side& b)
    {
        return a.surface == b.surface && a.range == b.range && a.thumb_weight == b.thumb_weight &&
               a.blend_type == b.blend_type;
    }
    static double length(vector v) { return std::sqrt(dot(v, v)); }
    static bool parallel(vector a, vector b) { return length(cross(MAT_normalise(a), MAT_normalise(b))) < 1e-9; }

    // `CNS_blended_edge` on two sides without companions, anywhere, with no
    // end vectors, temporary.
    static node* blend(int* status, GDS_blend_side* first, GDS_blend_side* second, vector help_point)
    {
        CNS_blend_sides sides{{first, second}, {nullptr, nullptr}};
        return CNS_blended_edge(status, &sides, help_point, nullptr, nullptr, nullptr, DS_temporary, null_vector,
                                null_vector);
    }
};
