// Calls of the special-pair handlers as the gateway makes them: a stack
// with one frame for the two surfaces, empty result lists, and the general
// method replaced by a stand-in that records the known-terminators record
// it is handed and answers a code no handler makes itself. Curves made are
// checked against both surfaces by the surfaces' own equations.
#pragma once

#include "tests/kernel/intersect/iss_fixture.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

// What the general method was handed.
struct general_call {
    node* surface_1;
    node* surface_2;
    bool has_record;
    int flag;
    int state;
    int terminator_points;  // pairs in the lists' terminator points at the call
};

inline std::vector<general_call>& general_calls()
{
    static std::vector<general_call> calls;
    return calls;
}

// The stand-in answers 12 (gave up part of the search, curves found),
// which no handler returns of its own accord.
inline constexpr int general_answer = ISS_code_gave_up_curves;

inline int recording_general(ISS_lists* lists, ISS_stack*, node* surface_1, node* surface_2, box,
                             ISS_given_data* known, int)
{
    int pairs = 0;
    for (const ISS_svec_pair* p = lists->terminator_points; p != nullptr; p = p->next) ++pairs;
    general_calls().push_back({surface_1, surface_2, known != nullptr, known != nullptr ? int(known->flag) : -1,
                               known != nullptr ? known->kind : -1, pairs});
    return general_answer;
}

class SpecialPairs : public IntersectorFrame {
protected:
    void SetUp() override
    {
        IntersectorFrame::SetUp();
        if (HasFatalFailure()) return;
        general_calls().clear();
        previous_general = ISS_set_handlers_general(&recording_general);
    }
    void TearDown() override
    {
        ISS_set_handlers_general(previous_general);
        IntersectorFrame::TearDown();
    }

    static node* cone(vector p, vector axis, double r, double half_angle)
    {
        return n(GDS_create_cone(p, axis, r, std::sin(half_angle), std::cos(half_angle), '+', DS_temporary,
                                 null_vector));
    }
    static node* torus(vector c, vector axis, double major, double minor)
    {
        return n(GDS_create_torus(c, axis, major, minor, '+', DS_temporary, null_vector));
    }

    // Empty lists and a one-frame stack for the pair.
    void start(node* s1, node* s2, int caller = ISS_caller_whole)
    {
        lists = ISS_lists{};
        results = ISS_segment{};
        general_calls().clear();
        // The frame carries a results record, as the requests' frames do:
        // handlers that run sub-requests write into it.
        push(s1, s2, caller, &results);
    }

    std::vector<node*> curves() const
    {
        std::vector<node*> out;
        for (node* c = lists.result_curves; c != nullptr && out.size() < 100; c = ISS__next_curve(c)) out.push_back(c);
        return out;
    }
    static int count(const ISS_svec_pair* p)
    {
        int k = 0;
        for (; p != nullptr; p = p->next) ++k;
        return k;
    }
    bool nothing_stored() const
    {
        return lists.result_curves == nullptr && lists.secondary_curves == nullptr &&
               lists.isolated_points == nullptr && lists.terminator_points == nullptr;
    }
    static const ISS_extra* extra_of(node* curve)
    {
        return static_cast<const ISS_extra*>(DS_find_ephemeral(curve, ISS_extra_eph_class));
    }

    // The distance of the point from the surface by the surface's equation
    // (a cone's and a spindle torus's whole algebraic surface).
    static double distance_to(node* surface, vector p)
    {
        switch (DS_node_type(surface)) {
        case PLANE_nt: {
            const auto* s = reinterpret_cast<PLANE_s*>(surface);
            return std::fabs(dot(p - s->pvec, s->normal));
        }
        case CYLINDER_nt: {
            const auto* s = reinterpret_cast<CYLINDER_s*>(surface);
            const vector d = p - s->pvec;
            const vector radial = d - dot(d, s->axis) * s->axis;
            return std::fabs(std::sqrt(dot(radial, radial)) - s->radius);
        }
        case SPHERE_nt: {
            const auto* s = reinterpret_cast<SPHERE_s*>(surface);
            return std::fabs(gap(p, s->centre) - s->radius);
        }
        case CONE_nt: {
            const auto* s = reinterpret_cast<CONE_s*>(surface);
            const vector apex = s->pvec - (s->radius * s->cos_half_angle / s->sin_half_angle) * s->axis;
            const vector d = p - apex;
            const double along = dot(d, s->axis);
            const vector radial = d - along * s->axis;
            // Both nappes: lines through the apex are whole generators.
            return std::fabs(std::sqrt(dot(radial, radial)) * s->cos_half_angle -
                             std::fabs(along) * s->sin_half_angle);
        }
        case TORUS_nt: {
            const auto* s = reinterpret_cast<TORUS_s*>(surface);
            const vector d = p - s->centre;
            const double along = dot(d, s->axis);
            const vector radial = d - along * s->axis;
            // The whole surface of revolution of the tube circle: where the
            // tube crosses the axis, the far side of the circle too.
            const double rho = std::sqrt(dot(radial, radial));
            const double near_side = std::hypot(rho - s->major_radius, along) - s->minor_radius;
            const double far_side = std::hypot(rho + s->major_radius, along) - s->minor_radius;
            return std::min(std::fabs(near_side), std::fabs(far_side));
        }
        default:
            ADD_FAILURE() << "no equation for node type " << DS_node_type(surface);
            return 1.0;
        }
    }

    // Sixteen points of a line (over [-4, 4] from its root), circle or
    // ellipse.
    static std::vector<vector> samples(node* curve)
    {
        std::vector<vector> out;
        for (int i = 0; i < 16; ++i) {
            const double f = i / 16.0;
            switch (DS_node_type(curve)) {
            case LINE_nt: {
                const auto* l = reinterpret_cast<LINE_s*>(curve);
                out.push_back(l->pvec + (8.0 * f - 4.0) * l->direction);
                break;
            }
            case CIRCLE_nt: {
                const auto* c = reinterpret_cast<CIRCLE_s*>(curve);
                const vector y = cross(c->normal, c->x_axis);
                const double t = two_pi * f;
                out.push_back(c->centre + (c->radius * std::cos(t)) * c->x_axis + (c->radius * std::sin(t)) * y);
                break;
            }
            case ELLIPSE_nt: {
                const auto* e = reinterpret_cast<ELLIPSE_s*>(curve);
                const vector y = cross(e->normal, e->x_axis);
                const double t = two_pi * f;
                out.push_back(e->centre + (e->major_radius * std::cos(t)) * e->x_axis +
                              (e->minor_radius * std::sin(t)) * y);
                break;
            }
            default:
                ADD_FAILURE() << "no samples for node type " << DS_node_type(curve);
                return out;
            }
        }
        return out;
    }

    // Every result curve lies on both surfaces at 16 samples within 1e-9.
    void expect_on_both(node* s1, node* s2, double tolerance = 1e-9) const
    {
        for (node* c : curves())
            for (const vector& p : samples(c)) {
                EXPECT_LE(distance_to(s1, p), tolerance) << "curve of type " << DS_node_type(c) << " off surface 1";
                EXPECT_LE(distance_to(s2, p), tolerance) << "curve of type " << DS_node_type(c) << " off surface 2";
            }
    }

    static double radius_of(node* circle) { return reinterpret_cast<CIRCLE_s*>(circle)->radius; }
    static vector centre_of(node* circle) { return reinterpret_cast<CIRCLE_s*>(circle)->centre; }
    static vector normal_of(node* circle) { return reinterpret_cast<CIRCLE_s*>(circle)->normal; }
    static vector root_of(node* line) { return reinterpret_cast<LINE_s*>(line)->pvec; }
    static vector direction_of(node* line) { return reinterpret_cast<LINE_s*>(line)->direction; }

    ISS_lists lists{};
    ISS_segment results{};
    ISS_general_method previous_general = nullptr;
};

inline bool near(vector a, vector b, double tolerance = 1e-7) { return gap(a, b) <= tolerance; }
