// Chamfer surfaces: a chamfer replaces an edge by a ruled surface meeting
// each side along a contact curve. When the spine of the construction is
// a line or circle the contact curves are parallel lines or coaxial
// circles and the chamfer is an exact plane, cylinder or cone (file
// "CNS_BLENDED_EDGE").
//
// Invariants: the caller's side records are never changed (the distances
// go into copies); the offsets and contact curves made here are deleted
// before the answer, so only the chamfer surface survives; a surface is
// made only from contact curves that define it (parallel distinct lines,
// coaxial circles).
#include "kernel/construct/cns.h"

#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

vector snapped(vector v)
{
    for (double* x : {&v.x, &v.y, &v.z})
        if (std::fabs(*x) < 1e-18) *x = 0.0;
    return v;
}

double length(vector v) { return std::sqrt(dot(v, v)); }

double signed_distance(bool* found, node* surface, vector point)
{
    char exact = 0;
    double d = NULL_DOUBLE;
    vector gradient = null_vector;
    const int code = QSU_distance(&exact, &d, &gradient, nullptr, surface, point, 0, NULL_DOUBLE);
    *found = code >= 0 && code <= 2 && d != NULL_DOUBLE;
    return d;
}

// An offset made for the chamfer, deleted at the end of its scope unless it
// is the surface itself (a negligible distance).
struct chamfer_offset {
    chamfer_offset(node* surface, double distance, int permanence)
    {
        status = CNS_offset_surface(&offset, surface, distance, permanence, 0, 0);
        if (status == CNS_offset_done && offset != surface) owned.reset(offset);
    }
    node* offset = nullptr;
    int status = CNS_offset_refused;
    CNS_temporary_geometry owned;
};

node* chamfer_of_lines(int* status, LINE_s* first, LINE_s* second, int permanence)
{
    const vector a = snapped(first->direction);
    const vector b = snapped(second->direction);
    const vector across = cross(a, b);
    if (dot(across, across) > RES_angular_squared()) return nullptr;
    const vector normal = cross(first->pvec - second->pvec, a);
    // Two lines on one another span no plane.
    if (length(normal) <= RES_linear() * length(a)) return nullptr;
    *status = 0;
    return reinterpret_cast<node*>(GDS_create_plane(first->pvec, MAT_normalise(normal), permanence, null_vector));
}

node* chamfer_of_circles(int* status, CIRCLE_s* first, CIRCLE_s* second, int permanence)
{
    const vector n0 = snapped(first->normal);
    const vector n1 = snapped(second->normal);
    const vector across = cross(n0, n1);
    if (dot(across, across) > RES_angular_squared()) return nullptr;
    const vector c0 = first->centre;
    const vector c1 = second->centre;
    const vector apart = c0 - c1;
    const vector off_axis = cross(n0, apart);
    if (dot(off_axis, off_axis) > dot(n0, n0) * dot(apart, apart) * RES_angular_squared()) return nullptr;
    const double r0 = first->radius;
    const double r1 = second->radius;
    node* made = nullptr;
    if (std::fabs(r1 - r0) <= RES_linear()) {
        made = reinterpret_cast<node*>(GDS_create_cylinder(c0, n0, r0, '+', permanence, null_vector));
    } else if (length(apart) <= RES_linear()) {
        made = reinterpret_cast<node*>(GDS_create_plane(c0, n0, permanence, null_vector));
    } else {
        vector axis = MAT_normalise(c1 - c0);
        if (r0 > r1) axis = -axis;
        const double l = length(c1 - c0);
        const double h = std::fabs(r1 - r0);
        const double s = std::sqrt(l * l + h * h);
        made = reinterpret_cast<node*>(GDS_create_cone(c0, axis, r0, h / s, l / s, '+', permanence, null_vector));
    }
    *status = 0;
    return made;
}

}  // namespace

node* chamfer_of_contact_curves(int* status, node* contact_0, node* contact_1, int permanence)
{
    *status = 6;
    if (contact_0 == nullptr || contact_1 == nullptr) return nullptr;
    const int type_0 = DS_node_type(contact_0);
    const int type_1 = DS_node_type(contact_1);
    if (type_0 == LINE_nt && type_1 == LINE_nt)
        return chamfer_of_lines(status, reinterpret_cast<LINE_s*>(contact_0), reinterpret_cast<LINE_s*>(contact_1),
                                permanence);
    if (type_0 == CIRCLE_nt && type_1 == CIRCLE_nt)
        return chamfer_of_circles(status, reinterpret_cast<CIRCLE_s*>(contact_0),
                                  reinterpret_cast<CIRCLE_s*>(contact_1), permanence);
    return nullptr;
}

node* chamfer_contact_curve(const GDS_blend_side* side, node* other_offset, vector help_point, double distance_sum,
                            int permanence)
{
    (void)permanence;  // the contact curve is construction geometry: always temporary
    unsigned char flag = 0;
    svec on_side{}, on_offset{};
    if (!relax_to_offsets(&flag, &on_side, &on_offset, side->surface, other_offset, help_point)) return nullptr;
    box within = null_box;
    const vector p = on_side.pvec;
    if (!vector_is_null(p))
        within = {{p.x - distance_sum, p.x + distance_sum},
                  {p.y - distance_sum, p.y + distance_sum},
                  {p.z - distance_sum, p.z + distance_sum}};
    ISS_segment found{};
    ISS_svec_pair* isolated = nullptr;
    ISS_svec_pair* terminators = nullptr;
    const int code = ISS_intersect_at_pvec(&found, &isolated, &terminators, &on_side, &on_offset, within, DS_temporary);
    if (code != ISS_code_curves || found.start == nullptr) return nullptr;
    return found.start->curve;
}

node* chamfer_surface(int* status, bool* sign_changed, const GDS_blend_side* side_0, const GDS_blend_side* side_1,
                      node* offset_0, node* offset_1, node* spine, vector help_point, svec* on_offset_0,
                      svec* on_offset_1, int permanence)
{
    (void)offset_0;
    (void)offset_1;
    (void)spine;
    *status = 1;
    *sign_changed = false;
    vector n0 = null_vector, n1 = null_vector;
    if (QSU_normal(&n0, on_offset_0, true) != 0 || QSU_normal(&n1, on_offset_1, true) != 0) return nullptr;
    if (vector_is_null(n0) || vector_is_null(n1)) return nullptr;

    // Each chamfer distance is measured from one side to the foot of the
    // spine point on the other.
    bool found = false;
    const vector foot_1 = on_offset_1->pvec - side_1->range * n1;
    const double d0 = signed_distance(&found, side_0->surface, foot_1);
    if (!found) return nullptr;
    const vector foot_0 = on_offset_0->pvec - side_0->range * n0;
    const double d1 = signed_distance(&found, side_1->surface, foot_0);
    if (!found) return nullptr;

    GDS_blend_side copy_0 = *side_0;
    GDS_blend_side copy_1 = *side_1;
    copy_0.range = d0;
    copy_1.range = d1;
    chamfer_offset moved_0(side_0->surface, d0, permanence);
    chamfer_offset moved_1(side_1->surface, d1, permanence);
    if (moved_0.status != CNS_offset_done || moved_1.status != CNS_offset_done) return nullptr;

    const double sum = std::fabs(d0) + std::fabs(d1);
    CNS_temporary_geometry contact_0(chamfer_contact_curve(&copy_0, moved_1.offset, help_point, sum, permanence));
    CNS_temporary_geometry contact_1(chamfer_contact_curve(&copy_1, moved_0.offset, help_point, sum, permanence));
    if (contact_0.get() == nullptr || contact_1.get() == nullptr) return nullptr;

    node* made = chamfer_of_contact_curves(status, contact_0.get(), contact_1.get(), permanence);
    if (*status == 0 && (d0 * side_0->range < 0.0 || d1 * side_1->range < 0.0)) *sign_changed = true;
    return made;
}
