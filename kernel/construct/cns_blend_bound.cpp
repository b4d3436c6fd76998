// Blend bound surfaces: where a blend meets a surface B it blends, the face
// of B is trimmed along the blend's boundary, described by a surface that
// passes through that boundary and crosses B there. Chamfer-like blends
// (planes, cones, cylinders not touching both sides as a ball) get a plane,
// cylinder or cone swept by B's normal about the blend's axis; rolling-ball
// cylinders and tori the same from the ball's contact with B; sphere vertex
// blends the plane square to B's spine; a "BLENDED_EDGE" a "BLEND_BOUND"
// node over it.
//
// Invariants:
// - every analytic bound made is oriented so that its normal at the
//   boundary agrees with A's normal there, or comes back with status
//   `CNS_blend_bound_unoriented` when that cannot be decided;
// - every failure answers a status and null, reports without unwinding,
//   and leaves no permanent node behind; temporary offsets and work nodes
//   stay in the caller's temporary frame;
// - the caller's surfaces are never changed: an offset repaired here is a
//   new temporary node.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/gtr.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <cmath>

namespace {

constexpr const char* module_name = "CNS";
constexpr const char* file_label = "CNS_BLEND_BOUND";

node* as_node(void* geometry) { return static_cast<node*>(geometry); }

double length_of(vector v) { return std::sqrt(dot(v, v)); }

vector midpoint(vector a, vector b) { return 0.5 * (a + b); }

// Products whose components below `RES_small` count as 0, so that rounding
// noise does not decide a sign or a direction.
vector snapped_cross(vector a, vector b) { return MAT_snap_small_components(cross(a, b)); }
double snapped_dot(vector a, vector b)
{
    const double d = dot(a, b);
    return std::fabs(d) < RES_small ? 0.0 : d;
}

// Directions of any length compared within the squared angular precision:
// parallel when |a x b|^2 <= |a|^2 |b|^2 eps^2, perpendicular when
// (a . b)^2 <= |a|^2 |b|^2 eps^2. A zero vector is both.
bool parallel_within_angle(vector a, vector b)
{
    const vector c = snapped_cross(a, b);
    return dot(c, c) <= dot(a, a) * dot(b, b) * RES_angular_squared();
}
bool perpendicular_within_angle(vector a, vector b)
{
    const double d = snapped_dot(a, b);
    return d * d <= dot(a, a) * dot(b, b) * RES_angular_squared();
}

// -1, 0 or 1: the sign of v, 0 when |v| is within `tolerance`.
int sign_within(double v, double tolerance) { return v > tolerance ? 1 : v < -tolerance ? -1 : 0; }

char sense_of_surface(const node* surface) { return reinterpret_cast<const PLANE_s*>(surface)->sense; }

bool is_null_point(const vector* point) { return point == nullptr || vector_is_null(*point); }

svec svec_at(node* surface, vector p)
{
    svec s{};
    QCU_set_svec(&s, surface, p, NULL_DOUBLE, NULL_DOUBLE);
    return s;
}

void warn(const char* routine, const char* message)
{
    ERR_report(module_name, file_label, routine, ERR_warning, 0, message);
}

void mild(const char* routine, const char* message)
{
    ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, message);
}

// ---------------------------------------------------------------------------
// Chamfer bounds
// ---------------------------------------------------------------------------

// The plane through p perpendicular to B whose normal is the unit part of
// A's normal square to B's: it cuts B along the chamfer's edge.
node* planar_chamfer_bound(int* status, vector p, vector normal_b, vector normal_a, int node_kind)
{
    vector n = snapped_cross(normal_b, snapped_cross(normal_b, normal_a));
    // A unit normal whose dot product with A's is 0 would make a plane
    // without a normal: both ways out refuse rather than make it.
    if (length_of(n) <= RES_linear() || perpendicular_within_angle(MAT_normalise_scaled(n), normal_a)) {
        warn("chamfer_bound", "plane_norm zero vector => from_norm parrallel to int_norm - FAILING");
        return nullptr;
    }
    n = MAT_normalise_scaled(n);
    if (snapped_dot(n, normal_a) < 0.0) n = -n;
    node* bound = as_node(GDS_create_plane(p, n, node_kind, null_vector));
    *status = CNS_blend_bound_made;
    return bound;
}

// The bound of a planar chamfer on a curved B: swept about the axis of the
// circle where the chamfer meets B, else planar.
node* plane_blend_on_curved_bound(int* status, node* blend, node* surface_b, vector p, vector normal_b,
                                  vector normal_a, int node_kind)
{
    svec on_blend = svec_at(blend, p);
    svec on_b = svec_at(surface_b, p);
    ISS_segment results{};
    ISS_svec_pair* isolated = nullptr;
    ISS_svec_pair* terminators = nullptr;
    const int code =
        ISS_intersect_at_pvec(&results, &isolated, &terminators, &on_blend, &on_b, RES_size_box(), DS_temporary);
    if (code == 0 && results.start != nullptr && results.start->curve != nullptr) {
        node* curve = results.start->curve;
        switch (DS_node_type(curve)) {
        case CIRCLE_nt: {
            const auto* circle = reinterpret_cast<const CIRCLE_s*>(curve);
            node* bound = spun_line_chamfer_bound(circle->centre, circle->normal, p, normal_b, normal_a, node_kind);
            if (bound != nullptr) *status = CNS_blend_bound_made;
            return bound;
        }
        case LINE_nt: break;
        default: mild("chamfer_bound", "exact chamfer boundary neither a circle or a line"); break;
        }
    }
    return planar_chamfer_bound(status, p, normal_b, normal_a, node_kind);
}

// The bound of a conical chamfer whose offset of B shrinks to B's spine:
// the cone's edge circle swept about its own axis.
node* cone_on_spine_bound(int* status, node* blend, double distance_2, int node_kind)
{
    if (DS_node_type(blend) != CONE_nt) return nullptr;
    const auto* cone = reinterpret_cast<const CONE_s*>(blend);
    const double s = sign_within(distance_2, RES_linear());
    const vector p = cone->pvec - cone->radius * cone->x_axis;
    node* bound = spun_line_chamfer_bound(cone->pvec, cone->axis, p, cone->x_axis, s * cone->axis, node_kind);
    if (bound != nullptr) *status = CNS_blend_bound_made;
    return bound;
}

// Whether the cylinder's axis lies its radius from the surface, as the
// centre of a ball of that radius touching it does.
bool axis_at_radius_from(node* surface, const CYLINDER_s* cylinder)
{
    char exact = 0;
    double distance = NULL_DOUBLE;
    vector gradient{};
    double second[9]{};
    return QSU_distance(&exact, &distance, &gradient, second, surface, cylinder->pvec, 0, NULL_DOUBLE) != 3 &&
           std::fabs(std::fabs(distance) - cylinder->radius) <= RES_linear();
}

}  // namespace

bool blend_bound_two_surface_point(svec result[2], node* first, node* second, vector point)
{
    REL_two_su_est_s estimate{};
    if (REL_est_parms_on_surface(&estimate.first, first, point, 0, NULL_DOUBLE) == nullptr ||
        REL_est_parms_on_surface(&estimate.second, second, point, 0, NULL_DOUBLE) == nullptr)
        return false;
    int code = REL_two_su_fail;
    return REL_to_two_surfaces(&result[0], &result[1], &code, REL_orthogonal, &estimate);
}

int blend_bound_surface_index(int count, node* const* surfaces, node* surface)
{
    if (surfaces == nullptr || surface == nullptr) return NULL_INT;
    // The same node answers before any geometric test, so that a side
    // coinciding with the other cannot take its place.
    for (int i = 0; i < count; ++i)
        if (surfaces[i] == surface) return i;
    const bool composite = DS_node_type(surface) == CPS_nt;
    for (int i = 0; i < count; ++i) {
        if (surfaces[i] == nullptr) continue;
        if (composite) {
            int which = 0;
            if (count == 1 || COI_cps_meshes_match(&which, surface, surfaces[i])) return i;
        } else {
            const int coincidence = COI_surface_surface(surfaces[i], surface);
            if (coincidence == 0 || coincidence == 1) return i;
        }
    }
    return NULL_INT;
}

node* spun_line_chamfer_bound(vector axis_point, vector axis, vector p, vector normal_b, vector normal_a,
                              int node_kind)
{
    constexpr const char* routine = "spun_line_chamfer_bound";
    const vector foot = MAT_project_point_on_line(p, axis_point, axis);

    if (perpendicular_within_angle(axis, normal_b)) {
        vector n = axis;
        if (perpendicular_within_angle(axis, normal_a))
            warn(routine, "blend axis and from_norm are perpendicular!");
        else if (snapped_dot(axis, normal_a) < 0.0)
            n = -axis;
        return as_node(GDS_create_plane(p, n, node_kind, null_vector));
    }

    const vector radial = p - foot;
    const double radius = length_of(radial);
    if (parallel_within_angle(normal_b, axis)) {
        // A cylinder of no radius would have no normal anywhere.
        if (radius <= RES_linear()) {
            warn(routine, "Cylinder about its own boundary point - FAILING");
            return nullptr;
        }
        char sense = '+';
        if (perpendicular_within_angle(radial, normal_a))
            warn(routine, "cyl norm and from_norm are perpendicular!");
        else if (snapped_dot(radial, normal_a) < 0.0)
            sense = '-';
        return as_node(GDS_create_cylinder(foot, axis, radius, sense, node_kind, null_vector));
    }

    vector on_axis{}, on_line{};
    if (!MAT_closest_points_on_lines(on_axis, on_line, axis_point, axis, p, normal_b)) {
        mild(routine, "Axis and int line don't meet! - FAILING");
        return nullptr;
    }
    const vector apex = midpoint(on_axis, on_line);
    const vector from_apex = p - apex;
    if (length_of(from_apex) <= RES_linear() || perpendicular_within_angle(from_apex, axis)) {
        mild(routine, "Flat cone or at apex - FAILING");
        return nullptr;
    }
    const vector along = MAT_normalise(from_apex);
    const vector d = snapped_dot(axis, along) < 0.0 ? -axis : axis;
    const vector n = snapped_dot(d, normal_b) < 0.0 ? -normal_b : normal_b;
    const double sine = length_of(snapped_cross(d, n));
    const double cosine = snapped_dot(d, n);
    const vector outward = cosine * MAT_normalise(radial) - sine * d;
    char sense = '+';
    if (perpendicular_within_angle(outward, normal_a))
        warn(routine, "cone norm and from_norm are perpendicular!");
    else if (snapped_dot(outward, normal_a) < 0.0)
        sense = '-';
    return as_node(GDS_create_cone(foot, d, radius, sine, cosine, sense, node_kind, null_vector));
}

node* chamfer_bound(int* status, node* blend, node* surface_a, node* surface_b, const vector* point,
                    double distance_1, double distance_2, int node_kind)
{
    constexpr const char* routine = "chamfer_bound";
    *status = CNS_blend_bound_failed;

    // Offsets by a null distance do not exist: refused as a failed offset.
    node* offset_b = nullptr;
    node* offset_a = nullptr;
    int b_code = CNS_offset_refused, a_code = CNS_offset_refused;
    if (distance_1 != NULL_DOUBLE && distance_2 != NULL_DOUBLE) {
        b_code = CNS_offset_surface(&offset_b, surface_b, distance_1, DS_temporary, 0, 0);
        a_code = CNS_offset_surface(&offset_a, surface_a, distance_2, DS_temporary, 0, 0);
    }
    const auto usable = [](int code) { return code == CNS_offset_done || code == CNS_offset_to_curve; };
    if (!usable(b_code) || !usable(a_code) || (b_code == CNS_offset_to_curve && a_code == CNS_offset_to_curve)) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "Failed to make offsets - FAIL & RETURN");
        return nullptr;
    }
    if (a_code == CNS_offset_to_curve) {
        *status = CNS_blend_bound_none;
        return nullptr;
    }
    if (b_code == CNS_offset_to_curve) return cone_on_spine_bound(status, blend, distance_2, node_kind);

    svec spine_pair[2]{};
    if (is_null_point(point) || !blend_bound_two_surface_point(spine_pair, offset_b, offset_a, *point)) {
        warn(routine, "Failed to get spine_help - failing");
        warn(routine, "Failed to find int_pnt and normals");
        return nullptr;
    }
    const vector spine_point = midpoint(spine_pair[0].pvec, spine_pair[1].pvec);

    svec on_a[2]{}, on_b[2]{};
    vector normal_a{}, normal_b{};
    if (!blend_bound_two_surface_point(on_a, surface_a, blend, spine_point) ||
        QSU_normal(&normal_a, &on_a[0], true) != 0 ||
        !blend_bound_two_surface_point(on_b, surface_b, blend, spine_point) ||
        QSU_normal(&normal_b, &on_b[0], true) != 0) {
        warn(routine, "Failed to find int_pnt and normals");
        return nullptr;
    }
    const vector p = midpoint(on_b[0].pvec, on_b[1].pvec);

    switch (DS_node_type(blend)) {
    case CYLINDER_nt: {
        const auto* cylinder = reinterpret_cast<const CYLINDER_s*>(blend);
        node* bound = spun_line_chamfer_bound(cylinder->pvec, cylinder->axis, p, normal_b, normal_a, node_kind);
        if (bound != nullptr) *status = CNS_blend_bound_made;
        return bound;
    }
    case CONE_nt: {
        const auto* cone = reinterpret_cast<const CONE_s*>(blend);
        node* bound = spun_line_chamfer_bound(cone->pvec, cone->axis, p, normal_b, normal_a, node_kind);
        if (bound != nullptr) *status = CNS_blend_bound_made;
        return bound;
    }
    case PLANE_nt:
        if (DS_node_type(surface_b) == PLANE_nt) return planar_chamfer_bound(status, p, normal_b, normal_a, node_kind);
        return plane_blend_on_curved_bound(status, blend, surface_b, p, normal_b, normal_a, node_kind);
    default:
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                   "Invalid surface type for chamfer-like blend $node", blend);
        return nullptr;
    }
}

node* CNS_blend_bound(int* status, node* blend, node* surface_a, node* surface_b, const vector* point,
                      int node_kind, double distance_1, double distance_2)
{
    *status = CNS_blend_bound_failed;
    switch (DS_node_type(blend)) {
    case PLANE_nt:
    case CONE_nt: return chamfer_bound(status, blend, surface_a, surface_b, point, distance_1, distance_2, node_kind);
    case CYLINDER_nt: {
        // A ball rolling along the axis touches both sides at its radius.
        const auto* cylinder = reinterpret_cast<const CYLINDER_s*>(blend);
        if (axis_at_radius_from(surface_a, cylinder) && axis_at_radius_from(surface_b, cylinder))
            return implicit_edge_bound(status, blend, surface_a, surface_b, point, node_kind, distance_1, distance_2);
        return chamfer_bound(status, blend, surface_a, surface_b, point, distance_1, distance_2, node_kind);
    }
    case SPHERE_nt:
        switch (DS_node_type(surface_b)) {
        case CYLINDER_nt:
        case TORUS_nt:
        case BLENDED_EDGE_nt: return sphere_bound(status, blend, surface_a, surface_b, node_kind);
        default: *status = CNS_blend_bound_none; return nullptr;
        }
    case BLENDED_EDGE_nt: {
        auto* edge = reinterpret_cast<BLENDED_EDGE_s*>(blend);
        if (edge->blend_type == 'E') {
            const int i = blend_bound_surface_index(2, edge->surface, surface_b);
            if (i == NULL_INT) {
                node* copy = GDS_plagiarize(blend, node_kind);
                GTR_flip_sense(copy);
                *status = CNS_blend_bound_made;
                return copy;
            }
            node* bound = as_node(GDS_create_blend_bound(blend, static_cast<short>(1 - i), '+', node_kind));
            *status = CNS_blend_bound_made;
            return bound;
        }
        const int i = blend_bound_surface_index(2, edge->surface, surface_a);
        if (i == NULL_INT) return nullptr;
        *status = CNS_blend_bound_made;
        if (edge->boundary[i] != nullptr) return edge->boundary[i];
        return as_node(GDS_create_blend_bound(blend, static_cast<short>(i), '+', node_kind));
    }
    default: return implicit_edge_bound(status, blend, surface_a, surface_b, point, node_kind, distance_1, distance_2);
    }
}

// ---------------------------------------------------------------------------
// Rolling-ball and vertex bounds
// ---------------------------------------------------------------------------

bool blend_bound_surface_point(svec* result, node* surface, vector point)
{
    REL_su_est_s estimate{};
    if (REL_est_parms_on_surface(&estimate, surface, point, 0, NULL_DOUBLE) == nullptr) return false;
    int code = REL_su_fail;
    return REL_to_surface(result, &code, REL_orthogonal, &estimate);
}

node* blend_bound_offset(int* status, node* surface, double distance, vector point)
{
    node* offset = nullptr;
    // A copy even for a negligible distance: the repairs below change the
    // offset, never the caller's surface.
    *status = CNS_offset_surface(&offset, surface, distance, DS_temporary, 0, 1);
    if (*status != CNS_offset_done || offset == nullptr) {
        if (*status == CNS_offset_done) *status = CNS_blend_bound_failed;
        return nullptr;
    }
    svec on{};
    if (COI_pvec_surface(&on, point, offset)) return offset;

    if (DS_node_type(offset) == CONE_nt) {
        // The other nappe: the same double cone seen from its apex.
        auto* cone = reinterpret_cast<CONE_s*>(offset);
        if (cone->sin_half_angle != 0.0) {
            DS_log_if_old(offset);
            cone->pvec = cone->pvec - (cone->radius * cone->cos_half_angle / cone->sin_half_angle) * cone->axis;
            cone->radius = 0.0;
            cone->axis = -cone->axis;
        }
    } else if (DS_node_type(offset) == TORUS_nt) {
        auto* torus = reinterpret_cast<TORUS_s*>(offset);
        if (torus->major_radius < torus->minor_radius) {
            DS_log_if_old(offset);
            torus->major_radius = -torus->major_radius;
        }
    }
    if (COI_pvec_surface(&on, point, offset)) return offset;
    *status = CNS_blend_bound_failed;
    return nullptr;
}

bool blend_bound_contact(svec* result, vector* normal, node* torus, node* surface, double radius, vector centre)
{
    const double major = reinterpret_cast<const TORUS_s*>(torus)->major_radius;
    if (major >= -RES_linear() || radius == NULL_DOUBLE) {
        if (!blend_bound_surface_point(result, surface, centre)) return false;
        if (QSU_normal(normal, result, true) == 0) return true;
        // No normal at the contact: the direction to the ball's centre, when
        // the centre lies off the surface at all.
        const vector towards = centre - result->pvec;
        if (length_of(towards) <= RES_linear()) return false;
        *normal = MAT_normalise(towards);
        return true;
    }

    // A ball of a torus whose tube crosses its axis: the ball's centre lies
    // on the offset of the surface, taken through the surface's own axis
    // when the ball is wider than a pipe-like surface's tube.
    const double f = sense_of_surface(surface) == '-' ? 1.0 : -1.0;
    double d = radius;
    switch (DS_node_type(surface)) {
    case CYLINDER_nt:
    case TORUS_nt:
    case BLENDED_EDGE_nt: {
        const double pipe = CNS_pipe_radius(surface);
        if (pipe != NULL_DOUBLE && pipe != 0.0 && radius / pipe * f - 1.0 > RES_linear()) d = 2.0 * pipe * f - radius;
        break;
    }
    default: break;
    }
    int offset_status = CNS_blend_bound_failed;
    node* offset = blend_bound_offset(&offset_status, surface, d, centre);
    if (offset == nullptr) return false;
    svec on_offset = svec_at(offset, centre);
    vector n{};
    if (QSU_normal(&n, &on_offset, true) != 0) return false;
    // The ball reaches the surface a radius along the offset's normal when
    // it crosses the surface's axis, and back against it otherwise: the
    // contact is taken where it lies on the surface, never off it.
    for (const vector contact : {centre + radius * n, centre - radius * n}) {
        svec on{};
        if (COI_pvec_surface(&on, contact, surface)) {
            QCU_set_svec(result, surface, contact, NULL_DOUBLE, NULL_DOUBLE);
            *normal = n;
            return true;
        }
    }
    return false;
}

namespace {

// The point of the torus's spine circle nearest `point`, or the circle's
// point on the torus's x axis when there is no point or it cannot be
// relaxed.
vector torus_spine_point(const TORUS_s* torus, const vector* point)
{
    const vector fallback = torus->centre + torus->major_radius * torus->x_axis;
    if (is_null_point(point)) return fallback;
    node* spine = CNS_spine(as_node(const_cast<TORUS_s*>(torus)));
    if (spine == nullptr) return fallback;
    REL_cu_est_s estimate{};
    cvec on_spine{};
    int code = REL_cu_fail;
    const bool relaxed = REL_est_parm_on_curve(&estimate, spine, *point) != nullptr &&
                         REL_to_curve(&on_spine, &code, REL_orthogonal, &estimate, 0);
    GDS_delete_node(spine);
    return relaxed ? on_spine.pvec : fallback;
}

// Where the ball of a rolling-ball blend touches B, and how the bound made
// from it is to be oriented by A.
struct ball_contact {
    vector spine_point;  // the ball's centre
    svec on_b;           // its contact with B
    vector normal_b;     // B's normal there
    bool beyond_axis;    // a torus tube crossing its axis, with the ball radius on B given
};

// Turns the bound so that its normal at the contact agrees with A's normal
// where the ball touches A, seen across B's normal: status 0 kept or
// flipped, 3 when A cannot be reached or the two normals do not decide.
void orient_rolling_ball_bound(int* status, node* bound, node* blend, node* surface_a, const ball_contact& c,
                               double distance_2)
{
    double m = 1.0;
    svec on_a{};
    if (!c.beyond_axis) {
        if (!blend_bound_surface_point(&on_a, surface_a, c.spine_point)) {
            *status = CNS_blend_bound_unoriented;
            return;
        }
        // Relaxation onto a torus A may find the far side of its tube.
        if (DS_node_type(surface_a) == TORUS_nt) {
            const double pipe = CNS_pipe_radius(blend);
            if (pipe != NULL_DOUBLE &&
                std::fabs(length_of(c.spine_point - on_a.pvec) - std::fabs(pipe)) > RES_linear())
                m = -1.0;
        }
    } else {
        vector ignored{};
        if (!blend_bound_contact(&on_a, &ignored, blend, surface_a, distance_2, c.spine_point)) {
            *status = CNS_blend_bound_unoriented;
            return;
        }
    }
    vector normal_a{};
    if (QSU_normal(&normal_a, &on_a, true) != 0) normal_a = c.spine_point - on_a.pvec;
    svec on_bound = svec_at(bound, c.on_b.pvec);
    vector normal_bound{};
    if (QSU_normal(&normal_bound, &on_bound, true) != 0) {
        *status = CNS_blend_bound_unoriented;
        return;
    }
    // (n x NA) . (n x NBd) = (n . n)(NA . NBd) - (n . NBd)(NA . n)
    const vector n = c.normal_b;
    const double v = snapped_dot(n, n) * snapped_dot(normal_a, normal_bound) -
                     snapped_dot(n, normal_bound) * snapped_dot(normal_a, n);
    const double sm = sign_within(v, RES_linear()) * m;
    if (sm < 0.0)
        GTR_flip_sense(bound);
    else if (sm == 0.0)
        *status = CNS_blend_bound_unoriented;
}

// The bound of a rolling-ball torus from its contact with B.
node* torus_contact_bound(const TORUS_s* torus, const ball_contact& c, int node_kind)
{
    const vector d = torus->axis;
    const vector n = c.normal_b;
    const vector f = c.on_b.pvec;
    const double major = std::fabs(torus->major_radius);
    if (parallel_within_angle(d, n))
        return as_node(GDS_create_cylinder(torus->centre, d, major, '+', node_kind, null_vector));
    if (perpendicular_within_angle(d, n)) return as_node(GDS_create_plane(f, d, node_kind, null_vector));

    // The cone swept by B's normal, radius growing towards the side of the
    // spine on which the contact lies farther from the axis.
    vector a = d;
    const vector to_spine = c.spine_point - f;
    if (snapped_dot(to_spine, a) < 0.0) a = -a;
    if (snapped_dot(to_spine, c.spine_point - torus->centre) < 0.0) a = -a;
    const double sine = length_of(snapped_cross(a, n));
    const double cosine = std::fabs(snapped_dot(a, n));
    vector reference = torus->centre;
    if (c.beyond_axis) {
        a = -a;
        reference = reference + (2.0 * major * cosine / sine) * a;
    }
    return as_node(GDS_create_cone(reference, a, major, sine, cosine, '+', node_kind, null_vector));
}

}  // namespace

node* implicit_edge_bound(int* status, node* blend, node* surface_a, node* surface_b, const vector* point,
                          int node_kind, double distance_1, double distance_2)
{
    *status = CNS_blend_bound_failed;
    const int type = blend == nullptr ? NULL_INT : DS_node_type(blend);
    if (type != CYLINDER_nt && type != TORUS_nt) {
        mild("implicit_edge_bound", "Blend surface to find blend bound for has bad type");
        return nullptr;
    }

    ball_contact c{};
    node* bound = nullptr;
    if (type == CYLINDER_nt) {
        const auto* cylinder = reinterpret_cast<const CYLINDER_s*>(blend);
        if (!blend_bound_surface_point(&c.on_b, surface_b, cylinder->pvec)) return nullptr;
        c.spine_point = cylinder->pvec;
        if (QSU_normal(&c.normal_b, &c.on_b, true) != 0) c.normal_b = cylinder->pvec - c.on_b.pvec;
        const vector normal = MAT_normalise(snapped_cross(cylinder->axis, c.normal_b));
        // An axis along B's normal (or a centre on B) leaves no plane.
        if (dot(normal, normal) == 0.0) return nullptr;
        bound = as_node(GDS_create_plane(c.on_b.pvec, normal, node_kind, null_vector));
    } else {
        const auto* torus = reinterpret_cast<const TORUS_s*>(blend);
        c.spine_point = torus_spine_point(torus, point);
        c.beyond_axis = torus->major_radius < -RES_linear() && distance_1 != NULL_DOUBLE;
        if (!blend_bound_contact(&c.on_b, &c.normal_b, blend, surface_b, distance_1, c.spine_point)) return nullptr;
        bound = torus_contact_bound(torus, c, node_kind);
    }
    *status = CNS_blend_bound_made;
    orient_rolling_ball_bound(status, bound, blend, surface_a, c, distance_2);
    return bound;
}

node* sphere_bound(int* status, node* sphere, node* surface_a, node* surface_b, int node_kind)
{
    constexpr const char* routine = "sphere_bound";
    *status = CNS_blend_bound_failed;
    if (sphere == nullptr || DS_node_type(sphere) != SPHERE_nt) {
        mild(routine, "Blend surface to find blend bound for has bad type");
        return nullptr;
    }
    const vector z = reinterpret_cast<const SPHERE_s*>(sphere)->centre;

    const int b_type = DS_node_type(surface_b);
    vector normal{};
    switch (b_type) {
    case CYLINDER_nt: {
        const auto* cylinder = reinterpret_cast<const CYLINDER_s*>(surface_b);
        const vector j = z - cylinder->pvec;
        const vector off_axis = j - dot(j, cylinder->axis) * cylinder->axis;
        if (length_of(10.0 * off_axis) > RES_linear()) {
            *status = CNS_blend_bound_none;
            return nullptr;
        }
        normal = cylinder->axis;
        break;
    }
    case TORUS_nt: {
        // The spine circle has the major radius's magnitude, whichever way
        // the tube lies from the axis.
        const auto* torus = reinterpret_cast<const TORUS_s*>(surface_b);
        const vector j = z - torus->centre;
        if (!perpendicular_within_angle(j, torus->axis) ||
            std::fabs(length_of(j) - std::fabs(torus->major_radius)) > RES_linear()) {
            *status = CNS_blend_bound_none;
            return nullptr;
        }
        normal = MAT_normalise(snapped_cross(torus->axis, j));
        if (dot(normal, normal) == 0.0) {
            *status = CNS_blend_bound_none;
            return nullptr;
        }
        break;
    }
    case BLENDED_EDGE_nt: {
        node* spine = reinterpret_cast<const BLENDED_EDGE_s*>(surface_b)->spine;
        cvec on_spine{};
        if (spine == nullptr || !COI_pvec_curve(&on_spine, z, spine, RES_linear())) {
            *status = CNS_blend_bound_none;
            return nullptr;
        }
        vector tangent{};
        if (QCU_tangent(&tangent, &on_spine) != 0) return nullptr;
        normal = MAT_normalise(tangent);
        if (dot(normal, normal) == 0.0) return nullptr;
        break;
    }
    default: mild(routine, "Bad type for blend underlying sphere vertex"); return nullptr;
    }

    node* bound = as_node(GDS_create_plane(z, normal, node_kind, null_vector));
    *status = CNS_blend_bound_made;

    char exact = 0;
    double distance = 0.0;
    double second[9]{};
    vector gradient_a{}, gradient_bound{};
    const int from_a = QSU_distance(&exact, &distance, &gradient_a, second, surface_a, z, 1, NULL_DOUBLE);
    const int from_bound = QSU_distance(&exact, &distance, &gradient_bound, second, bound, z, 1, NULL_DOUBLE);
    if ((from_a == 1 || from_a == 2) && (from_bound == 1 || from_bound == 2)) {
        if (perpendicular_within_angle(gradient_a, gradient_bound))
            *status = CNS_blend_bound_unoriented;
        else if (snapped_dot(gradient_a, gradient_bound) < 0.0)
            GTR_flip_sense(bound);
        return bound;
    }
    if (b_type == CYLINDER_nt || b_type == BLENDED_EDGE_nt || b_type == TORUS_nt) {
        *status = CNS_blend_bound_unoriented;
        return bound;
    }
    GDS_delete_node(bound);
    mild(routine, "failed: Cannot check sense of bound");
    *status = CNS_blend_bound_failed;
    return nullptr;
}

node* CNS_blended_vertex_bnd(int* status, node* blend, node* surface_a, node* surface_b, const vector* point,
                             int node_kind, double distance_1, double distance_2)
{
    *status = CNS_blend_bound_failed;
    switch (blend == nullptr ? NULL_INT : DS_node_type(blend)) {
    case PLANE_nt:
        return chamfer_bound(status, blend, surface_a, surface_b, point, distance_1, distance_2, node_kind);
    case SPHERE_nt: return sphere_bound(status, blend, surface_a, surface_b, node_kind);
    default:
        mild("CNS_blended_vertex_bnd", "Blend surface to find blend bound for has bad type");
        return nullptr;
    }
}
