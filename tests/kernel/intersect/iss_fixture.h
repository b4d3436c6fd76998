// Surfaces, curves and frames for the tests of the surface/surface
// intersector's frame: analytic surfaces placed by the unit axes, a stack
// with one frame pushed, svecs of points on surfaces, and a count of the
// reports raised with a given message.
#pragma once

#include "kernel/intersect/iss.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/solve/rel.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

inline constexpr vector x_dir{1, 0, 0};
inline constexpr vector y_dir{0, 1, 0};
inline constexpr vector z_dir{0, 0, 1};

class IntersectorFrame : public Evaluation {
protected:
    // Phase-3 tree nodes made by hand: a leaf over the parameter box, and
    // the parent of two nodes over the box holding both, its children linked.
    static ISS3_tree_node* tree_leaf(double u0, double u1, double v0, double v1, box b = null_box)
    {
        return ISS3_make_tree_node(u0, u1, v0, v1, 1, b, nullptr, nullptr);
    }
    static ISS3_tree_node* tree_join(ISS3_tree_node* a, ISS3_tree_node* b)
    {
        auto* p = ISS3_make_tree_node(std::min(a->u_low, b->u_low), std::max(a->u_high, b->u_high),
                                      std::min(a->v_low, b->v_low), std::max(a->v_high, b->v_high), 0, null_box,
                                      nullptr, nullptr);
        p->first_child = a;
        p->second_child = b;
        a->parent = b->parent = p;
        a->child_index = 0;
        b->child_index = 1;
        return p;
    }

    // A flat bilinear B-surface in z = 1 over u in [0, 3], v in [0, 1].
    static node* b_surface()
    {
        const double vertices[] = {0, 0, 1, 0, 1, 1, 3, 0, 1, 3, 1, 1};
        const double uk[] = {0, 3}, vk[] = {0, 1};
        const int um[] = {2, 2}, vm[] = {2, 2};
        return n(GDS_create_b_surface_of_data(1, 1, 2, 2, vertices, 2, 2, uk, vk, um, vm, false, false, false, false,
                                              false, 3, '+', DS_temporary));
    }
    static node* n(void* p) { return static_cast<node*>(p); }
    static node* plane(vector p, vector normal, char sense = '+')
    {
        PLANE_s* s = GDS_create_plane(p, normal, DS_temporary, null_vector);
        s->sense = sense;
        return n(s);
    }
    static node* cylinder(vector p, vector axis, double r)
    {
        return n(GDS_create_cylinder(p, axis, r, '+', DS_temporary, null_vector));
    }
    static node* sphere(vector c, double r) { return n(GDS_create_sphere(c, r, '+', DS_temporary, null_vector, null_vector)); }
    static node* line(vector p, vector d) { return n(GDS_create_line(p, MAT_normalise(d), DS_temporary)); }
    static node* circle(vector c, vector normal, double r) { return n(GDS_create_circle(c, normal, r, DS_temporary, null_vector)); }
    static node* ellipse(vector c, vector normal, double major, vector x_axis, double minor)
    {
        return n(GDS_create_ellipse(c, normal, major, x_axis, minor, DS_temporary));
    }
    // A blended edge of radius r on a straight spine between the two
    // supports.
    static node* blended_edge(node* support_0, node* support_1, double r)
    {
        const GDS_blend_side a{support_0, r, NULL_DOUBLE, 'R'}, b{support_1, r, NULL_DOUBLE, 'R'};
        return n(GDS_create_blended_edge(a, b, line({0, 0, 0}, {1, 0, 0}), '_', nullptr, nullptr, '+', DS_temporary));
    }
    // An svec of the point on the surface (parameters left null).
    static svec at(node* surface, vector p) { return svec{surface, p, NULL_DOUBLE, NULL_DOUBLE}; }

    // Pushes a frame of the caller kind for the two surfaces.
    ISS_frame* push(node* s1, node* s2, int caller, ISS_segment* results = nullptr)
    {
        ISS_init_stack(&stack);
        const uvbox none{null_interval, null_interval};
        return ISS_push_stack(&stack, results, 0, caller, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, s1, s2,
                              null_box, none, none, 1, 0, 1, 0, DS_temporary);
    }

    static int count_of(const report_capture& reports, const std::string& format)
    {
        return int(std::count_if(reports.all().begin(), reports.all().end(),
                                 [&](const captured_report& r) { return r.format == format; }));
    }

    static int pieces(const ISS_segment& first)
    {
        int k = 0;
        for (const ISS_segment* p = &first; p != nullptr && p->start != nullptr; p = p->next) ++k;
        return k;
    }

    ISS_stack stack{};
};
