// Degenerate blends: a side that is a pipe (cylinder, torus, pipe, blended
// edge) of the blend's own range offsets to its spine, so the ball cannot
// roll: it is pinned where that spine meets the other side's offset (or
// the other side's spine). The blend is the sphere about the pinning
// point, or for a chamfer the cone through the circle of the side's range
// about it with its apex on the other side (file "CNS_BLENDED_EDGE").
//
// Invariants: everything made on the way (spines of cylinders and tori,
// intersection lists) lives in a temporary frame cleared before the
// answer; a pinning point is never chosen between two equally near
// candidates; a chamfer cone is made only with a non-zero axis, so its
// apex lies off the pinning point.
#include "kernel/construct/cns.h"

#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/icc.h"
#include "kernel/intersect/ics.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <vector>

namespace {

double distance_between(vector a, vector b)
{
    const vector d = a - b;
    return std::sqrt(dot(d, d));
}

// The candidate nearest the help point; null when there is none or when
// another candidate (not the same point) lies as near within `RES_linear`.
vector nearest_candidate(const std::vector<vector>& candidates, vector help_point)
{
    if (candidates.empty()) return null_vector;
    std::size_t best = 0;
    for (std::size_t i = 1; i < candidates.size(); ++i)
        if (distance_between(candidates[i], help_point) < distance_between(candidates[best], help_point)) best = i;
    const double nearest = distance_between(candidates[best], help_point);
    for (const vector& other : candidates)
        if (distance_between(other, candidates[best]) > RES_linear() &&
            distance_between(other, help_point) - nearest <= RES_linear())
            return null_vector;
    return candidates[best];
}

// The spine of a side's surface; one that `CNS_spine` makes (a cylinder's
// line, a torus's circle) goes with the caller's temporary frame.
node* spine_of(GDS_blend_side* side) { return side->surface != nullptr ? CNS_spine(side->surface) : nullptr; }

bool parallel(vector a, vector b)
{
    vector c = cross(a, b);
    for (double* x : {&c.x, &c.y, &c.z})
        if (std::fabs(*x) < 1e-18) *x = 0.0;
    return dot(c, c) <= dot(a, a) * dot(b, b) * RES_angular_squared();
}

node* pinned_sphere(int* status, const int offset_status[2], CNS_blend_offsets* offsets, CNS_blend_sides* sides,
                    vector help_point, int permanence)
{
    vector pin = null_vector;
    {
        DS_temp_scope frame;
        if (offset_status[0] == CNS_offset_to_curve && offset_status[1] == CNS_offset_to_curve) {
            node* a = spine_of(sides->side[0]);
            node* b = spine_of(sides->side[1]);
            if (a != nullptr && b != nullptr) pin = spines_meeting_point(a, b, help_point);
        } else {
            for (int i = 0; i < 2; ++i) {
                if (offset_status[i] != CNS_offset_to_curve || offset_status[1 - i] != CNS_offset_done) continue;
                node* spine = spine_of(sides->side[i]);
                if (spine != nullptr && offsets->surface[1 - i] != nullptr)
                    pin = spine_surface_meeting_point(spine, offsets->surface[1 - i], help_point);
            }
        }
    }
    if (vector_is_null(pin)) return nullptr;
    node* sphere = reinterpret_cast<node*>(GDS_create_sphere(pin, std::fabs(sides->side[0]->range), '+', permanence,
                                                             null_vector, null_vector));
    *status = 0;
    return sphere;
}

node* pinned_cone(int* status, const int offset_status[2], CNS_blend_offsets* offsets, CNS_blend_sides* sides,
                  vector help_point, int permanence)
{
    vector pin = null_vector;
    vector gradient = null_vector;
    double delta = NULL_DOUBLE;
    double rho = NULL_DOUBLE;
    {
        DS_temp_scope frame;
        for (int i = 0; i < 2; ++i) {
            if (offset_status[i] != CNS_offset_to_curve || offset_status[1 - i] != CNS_offset_done) continue;
            node* spine = spine_of(sides->side[i]);
            if (spine == nullptr || offsets->surface[1 - i] == nullptr) continue;
            const vector z = spine_surface_meeting_point(spine, offsets->surface[1 - i], help_point);
            if (vector_is_null(z)) continue;
            cvec at{spine, z, NULL_DOUBLE};
            vector tangent = null_vector;
            char exact = 0;
            double d = NULL_DOUBLE;
            vector g = null_vector;
            const bool have_tangent = QCU_tangent(&tangent, &at) == 0 && !vector_is_null(tangent);
            const int found = QSU_distance(&exact, &d, &g, nullptr, sides->side[1 - i]->surface, z, 1, NULL_DOUBLE);
            pin = z;
            rho = std::fabs(sides->side[i]->range);
            if (have_tangent && (found == 1 || found == 2) && d != NULL_DOUBLE && !vector_is_null(g) &&
                parallel(tangent, g)) {
                gradient = g;
                delta = d;
            } else {
                gradient = null_vector;
            }
        }
    }
    // The cone's axis runs from the pinning point to the other side; with
    // the pinning point on that side there is no axis and no apex.
    if (vector_is_null(gradient) || std::fabs(delta) <= RES_linear()) {
        *status = 2;
        return nullptr;
    }
    const double theta = std::atan(rho / std::fabs(delta));
    const vector axis = MAT_normalise((delta > 0.0 ? 1.0 : -1.0) * gradient);
    node* cone = reinterpret_cast<node*>(
        GDS_create_cone(pin, axis, rho, std::sin(theta), std::cos(theta), '+', permanence, null_vector));
    *status = 0;
    return cone;
}

}  // namespace

vector spines_meeting_point(node* curve_a, node* curve_b, vector help_point)
{
    if (curve_a == nullptr || curve_b == nullptr) return null_vector;
    DS_temp_scope frame;
    node* const curves[2] = {curve_a, curve_b};
    int found = 0;
    node* common = ICC_common_surfaces_of_curves(&found, 2, curves);
    if ((found != 1 && found != 2) || common == nullptr) return null_vector;
    cvec start_a{}, end_a{}, start_b{}, end_b{};
    const bounded_curve a = CNS_bound_whole_curve(&start_a, &end_a, curve_a);
    const bounded_curve b = CNS_bound_whole_curve(&start_b, &end_b, curve_b);
    ICC_result results{};
    if (ICC_intersect_bcurves(&results, a, b, common, null_box, nullptr) != 1) return null_vector;
    std::vector<vector> points;
    int guard = 0;
    for (const ICC_result* r = &results; r != nullptr && guard < 100000; r = r->next, ++guard)
        if (r->cvec_1 != nullptr) points.push_back(r->cvec_1->pvec);
    return nearest_candidate(points, help_point);
}

vector spine_surface_meeting_point(node* curve, node* surface, vector help_point)
{
    if (curve == nullptr || surface == nullptr) return null_vector;
    DS_temp_scope frame;
    cvec start{}, end{};
    CNS_bound_whole_curve(&start, &end, curve);
    ICS_results hits{};
    if (ICS_intersect(&hits, &start, &end, surface, null_box, 0, 0, nullptr, nullptr, 0, nullptr) ==
        ICS_intersections) {
        std::vector<vector> points;
        int guard = 0;
        for (const ICS_results* h = &hits; h != nullptr && guard < 100000; h = h->next, ++guard)
            if (h->cvec != nullptr) points.push_back(h->cvec->pvec);
        if (!points.empty()) return nearest_candidate(points, help_point);
    }
    cvec on_curve{};
    svec on_surface{};
    if (COI_pvec_curve(&on_curve, help_point, curve, RES_linear()) && COI_pvec_surface(&on_surface, help_point, surface))
        return help_point;
    return null_vector;
}

node* degenerate_blend(int* status, const int offset_status[2], CNS_blend_offsets* offsets, CNS_blend_sides* sides,
                       vector help_point, int permanence)
{
    *status = 1;
    if (sides->side[0]->blend_type == 'C')
        return pinned_cone(status, offset_status, offsets, sides, help_point, permanence);
    return pinned_sphere(status, offset_status, offsets, sides, help_point, permanence);
}
