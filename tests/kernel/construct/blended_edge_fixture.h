// Side records and elementary surfaces for the blended-edge tests, and the
// routines not built yet that a blend's intersections and sections reach.
#pragma once

#include "tests/kernel/construct/derived_geometry_fixture.h"

#include <cstring>
#include <functional>

// The interim routines a blend construction may reach through the surface
// intersector, the curve intersector and the variable-radius sections.
#define BLEND_INTERIM_ROUTINES                                                                                    \
    "ISS__plane_plane", "ISS__plane_cylinder", "ISS__plane_cone", "ISS__plane_torus", "ISS__plane_sphere",       \
        "ISS__two_cylinders", "ISS__cylinder_torus", "ISS__general", "ISS__old_method_pair", "ISS__phase2",      \
        "ISS_phase3", "ISS__process_sings", "ISS1__postprocess_seeds", "ISS1__given_point_kink",                 \
        "ISS_recover_intersection_march", "ICC_common_surfaces_of_curves", "ICC__general", "ICS__general",       \
        "eval_law_vrb_points", "ISS__mar_recovery", "ISS__conic_analysis", "ISS__make_and_add_x",                \
        "ISS_G_box_tree", "ISS__locate_boundary_data", "ISS__process_terminator", "ISS__pursue_relaxed_svecs",   \
        "ISS__may_salvage", "ISS_G_complete_curve", "ISS__parametric_tree_build", "ISS_G_next_unvisited_leaf",   \
        "ISS_G_mark_leaves_along_piece", "ISS_G_mark_explained_leaves", "ISS3_pursue_terminator",                 \
        "ISS__phase2_special_seeds", "ISS1__discontinuity_terminators", "ISS__unite_charts", "ISS__phase3_at_pvec", \
        "ISS__phase3_between_pvecs", "ISS__phase3_curve_chain", "ISS3_next_relaxed_svecs", "ISS3_pursue_relaxed_svecs"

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
