// CNS_INTERSECTING_SURFACE: a surface that cuts a given surface
// transversally along a piece of a curve lying on it, so that the curve is
// the intersection of the two. Lines, circles and ellipses get planes or
// circular cylinders chosen against the given surface; intersection and
// silhouette curves give back one of their own surfaces; special PE offset
// curves a plane; general PE curves and B-curves a surface swept along the
// surface normal.
//
// Invariants: the result is always a temporary node that the caller owns
// and may delete: a surface read from a curve is returned as a temporary
// copy with its dependents, never the curve's own node. Surfaces made on
// the way and not returned are deleted. Blend surfaces resting on blend
// surfaces (file data) are followed to a bounded depth only.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/data/gds_copy.h"
#include "kernel/data/lis.h"
#include "kernel/facet/ren.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "CNS";
constexpr const char* file_label = "CNS_INTERSECTING_SURFACE";

// Sine and cosine of 45 degrees. In `circle_intersect` it is the point where the circle's plane
// and the cylinder over the circle cut the surface equally steeply, so the choice between them
// flips there.
constexpr double inverse_root_two = 0.7071067811865475;
// A swept surface is remade with a tilted direction below this ratio. With a curve scale of 5, a
// surface scale of 0.4 is thin and 0.6 is not.
constexpr double thin_sweep_ratio = 0.1;
// Blends on blends are followed no deeper than this.
constexpr int blend_depth_limit = 8;

node* as_node(void* p) { return static_cast<node*>(p); }

double length(vector v) { return std::sqrt(dot(v, v)); }

// Callers pass a unit normal; nothing here normalises it.
node* plane(vector point, vector normal)
{
    return as_node(GDS_create_plane(point, normal, DS_temporary, null_vector));
}

node* cylinder(vector point, vector axis, double radius)
{
    return as_node(GDS_create_cylinder(point, axis, radius, '+', DS_temporary, null_vector));
}

// The unit vector of v with components below 1e-18 taken as 0, or the zero
// vector when that is not longer than `RES_linear`.
vector unit_or_zero(vector v)
{
    v = MAT_snap_small_components(v);
    // Near-parallel inputs give a cross product that is mostly rounding, so its direction means
    // nothing. Exact zeros are returned instead, which lets `is_zero` compare without a tolerance.
    if (length(v) <= RES_linear()) return {0.0, 0.0, 0.0};
    return MAT_normalise(v);
}

bool is_zero(vector v) { return v.x == 0.0 && v.y == 0.0 && v.z == 0.0; }

// Null passes straight through, so callers can hand over a curve's surface slot without testing it
// first.
node* copy_of(node* surface)
{
    return surface == nullptr ? nullptr : GDS_copy_with_dependents(surface, DS_temporary);
}

// The unit normal of the surface at a point of a curve lying on it.
bool normal_at(vector* normal, node* surface, const cvec* at)
{
    // The calls below work on a copy, which keeps the caller's cvec as it was.
    cvec point = *at;
    svec s{};
    if (QCS_svec_from_cvec(&s, surface, &point) == 2) return false;
    if (QSU_normal(normal, &s, true) != 0 || vector_is_null(*normal)) return false;
    return true;
}

// The cvec at the parametric middle of the piece.
bool middle_of(cvec* out, const cvec* start, const cvec* end)
{
    cvec s = *start, e = *end;
    return QCU_mid_cvec(out, &s, &e, 0) != 4;
}

// The middle is read only when it was found, because `&&` stops at the first failure.
bool normal_at_middle(vector* normal, node* surface, const cvec* start, const cvec* end)
{
    cvec middle{};
    return middle_of(&middle, start, end) && normal_at(normal, surface, &middle);
}

// The kinds given the general treatment: a normal at the piece decides.
bool is_general_surface(int type)
{
    // Planes, cylinders, cones, spheres and tori are left out because the curve functions handle
    // them by formula where they can hold the curve. A kind that is neither listed here nor
    // handled there gets no surface.
    switch (type) {
    case BLENDED_EDGE_nt:
    case BLEND_BOUND_nt:
    case OFFSET_SURF_nt:
    case PARASURF_nt:
    case SWEPT_SURF_nt:
    case SPUN_SURF_nt:
    case CPS_nt:
    case PE_SURF_nt:
    case B_SURFACE_nt: return true;
    default: return false;
    }
}

// A normal at the middle of the piece, else at its start, else at its end;
// `fell_back` tells that the middle failed.
bool normal_of_piece(vector* normal, bool* fell_back, node* surface, const cvec* start, const cvec* end)
{
    *fell_back = false;
    if (normal_at_middle(normal, surface, start, end)) return true;
    *fell_back = true;
    // `fell_back` stays true even when both ends fail too, so the return value has to be tested
    // before the flag.
    return normal_at(normal, surface, start) || normal_at(normal, surface, end);
}

bool lies_on(node* curve, node* surface)
{
    unsigned char partial = 0;
    // Only code 0 counts as lying on the surface. The `partial` output is not used.
    return surface != nullptr && COI_curve_surface(&partial, curve, surface, false) == 0;
}

bool coincident(node* a, node* b)
{
    const int code = COI_surface_surface(a, b);
    return code == 0 || code == 1;
}

// Declared ahead because blends recurse: `through_blend_support` calls back into this dispatcher
// with the same curve and one of the blend's supports.
node* intersecting_surface(node* surface, const cvec* start, const cvec* end, bool allow_sweep, int depth);

// For a blend: the answer for the blend's underlying surface that holds
// the conic, or null with `*found` false when neither holds it.
node* through_blend_support(bool* found, node* surface, const cvec* start, const cvec* end, int depth)
{
    *found = false;
    // The outermost surface has depth 0, so blends at depths 0 to 7 are opened. One at depth 8 is
    // not, and with `*found` false its caller falls back to the conic's own plane.
    if (depth >= blend_depth_limit) return nullptr;
    const auto* blend = reinterpret_cast<const BLENDED_EDGE_s*>(surface);
    // The first support that holds the curve settles the answer: the second is not tried, even if
    // the first leads to a null surface.
    for (node* support : {blend->surface[0], blend->surface[1]})
        if (lies_on(start->curve, support)) {
            *found = true;
            return intersecting_surface(support, start, end, true, depth + 1);
        }
    return nullptr;
}

// The plane wanted contains both the line and the surface normal, so it meets the surface at right
// angles. Its own normal is therefore the cross product of the line direction with the surface
// normal, and each branch finds that product from the data its surface kind offers.
node* line_intersect(node* surface, const cvec* start, const cvec* end)
{
    const auto* line = reinterpret_cast<const LINE_s*>(start->curve);
    const vector p = line->pvec, d = line->direction;
    const int type = DS_node_type(surface);
    vector normal{0.0, 0.0, 0.0};
    if (type == PLANE_nt) {
        // A line along (1,0,0) on a plane with normal (0,0,1) gives (0,-1,0), the upright plane
        // through the line.
        normal = unit_or_zero(cross(d, reinterpret_cast<const PLANE_s*>(surface)->normal));
    } else if (type == CYLINDER_nt) {
        // A line on a cylinder runs parallel to the axis, so the part of `p - pvec` along the axis
        // drops out of the product and only the radial part counts. That radial part is the
        // surface normal's direction.
        normal = unit_or_zero(cross(d, p - reinterpret_cast<const CYLINDER_s*>(surface)->pvec));
    } else if (type == CONE_nt) {
        // A line on a cone is a generator, so the plane through it and the axis also contains the
        // surface normal.
        normal = unit_or_zero(cross(reinterpret_cast<const CONE_s*>(surface)->axis, d));
    } else if (is_general_surface(type)) {
        vector n{};
        bool fell_back = false;
        if (!normal_of_piece(&n, &fell_back, surface, start, end)) {
            ERR_report(module_name, file_label, "line_intersect", ERR_mild_internal, 0,
                       "Getting surface normal from mid cvec not succesful - return null surface");
            return nullptr;
        }
        if (fell_back) {
            bounded_curve piece = CNS_bcurve_of_cvecs(start, end);
            ERR_report(module_name, file_label, "line_intersect", ERR_warning, 0,
                       "Bounded line $bounded_curve mid cvec did not lie on $=node, but we found a normal anyway so "
                       "carry on",
                       &piece, surface);
        }
        normal = unit_or_zero(cross(n, d));
    } else {
        return nullptr;
    }
    // A zero product means the two directions are parallel and fix no plane.
    if (is_zero(normal)) return nullptr;
    return plane(p, normal);
}

// Two surfaces are candidates: the circle's own plane and the cylinder standing on it. Each case
// picks the one further from being tangent to the given surface, since a nearly tangent surface
// would not define the curve well.
node* circle_intersect(node* surface, const cvec* start, const cvec* end, int depth)
{
    const auto* circle = reinterpret_cast<const CIRCLE_s*>(start->curve);
    const vector c = circle->centre, m = MAT_normalise(circle->normal);
    const double r = circle->radius;
    // The candidates are lambdas so that a node is made only for the one chosen, and no spare has
    // to be deleted.
    const auto P = [&] { return plane(c, m); };
    const auto C = [&] { return cylinder(c, m, r); };
    switch (DS_node_type(surface)) {
    case PLANE_nt: return C();
    // A cone of half angle 60 degrees (sine 0.87) is flat and close to the circle's plane, so it
    // gets the cylinder. At 30 degrees (sine 0.5) it is steep and gets the plane.
    case CONE_nt: return reinterpret_cast<const CONE_s*>(surface)->sin_half_angle > inverse_root_two ? C() : P();
    // The ratio is the sine of the angle between sphere and plane. On a sphere of radius 10, a
    // circle of radius 5 gets the cylinder and one of radius 9 the plane; at a great circle the
    // cylinder would be tangent.
    case SPHERE_nt: return r / reinterpret_cast<const SPHERE_s*>(surface)->radius < inverse_root_two ? C() : P();
    case CYLINDER_nt: return P();
    case TORUS_nt: {
        const auto* torus = reinterpret_cast<const TORUS_s*>(surface);
        const vector a = MAT_normalise(torus->axis);
        const double rho = torus->minor_radius, R = torus->major_radius;
        // These two measures tell circles around the torus axis from circles around the tube. With
        // minor radius 1 and major radius 4, a circle around the axis gives U = 1 and W = 0, and
        // one around the tube U = 0 and W = 5. The smaller value should vanish, so one above the
        // linear resolution raises the skew warning.
        const double U = std::fabs(dot(a, m)) * rho;
        const double W = (rho + R) * length(cross(a, m));
        if (U >= W) {
            if (W > RES_linear())
                ERR_report(module_name, file_label, "circle_intersect", ERR_warning, 0,
                           "Circle is skew according to test but proceeding as though it circles\naround the torus "
                           "axis anyway");
            // The height of the circle above the torus centre over the minor radius is the sine of
            // its position round the tube. With minor radius 2, a height of 1.8 gives 0.9, near
            // the top where the torus is almost level with the circle's plane, so the cylinder is
            // taken; a height of 0.5 gives 0.25 and the plane.
            return length(torus->centre - c) / rho > inverse_root_two ? C() : P();
        }
        if (U > RES_linear())
            ERR_report(module_name, file_label, "circle_intersect", ERR_warning, 0,
                       "Circle is skew according to test but proceeding as though it circles\naround the torus spine "
                       "anyway");
        return P();
    }
    case BLENDED_EDGE_nt: {
        bool found = false;
        node* result = through_blend_support(&found, surface, start, end, depth);
        // `found` is needed beside the result because a support may hold the circle and still
        // yield null; that null is then the answer, not the plane.
        return found ? result : P();
    }
    default: break;
    }
    if (!is_general_surface(DS_node_type(surface))) return nullptr;
    vector n{};
    bool fell_back = false;
    if (!normal_of_piece(&n, &fell_back, surface, start, end)) {
        ERR_report(module_name, file_label, "circle_intersect", ERR_mild_internal, 0,
                   "Getting surface normal not succesful - return null surface");
        return nullptr;
    }
    // The dot product is the cosine between the surface normal and the circle's axis. At 0.5 or
    // more they are within 60 degrees, the surface leans towards the circle's plane, and the
    // cylinder is taken. One sample stands for the whole piece.
    return std::fabs(dot(n, m)) >= 0.5 ? C() : P();
}

node* ellipse_intersect(node* surface, const cvec* start, const cvec* end, int depth)
{
    const auto* ellipse = reinterpret_cast<const ELLIPSE_s*>(start->curve);
    const double A = ellipse->major_radius, B = ellipse->minor_radius;
    // Radii from a file that are not positive, or a minor radius beyond the
    // major one, have no tilted cylinder: no answer rather than a NaN axis.
    if (!(A > 0.0) || !(B > 0.0) || B > A || !std::isfinite(A)) return nullptr;
    const vector c = ellipse->centre, m = MAT_normalise(ellipse->normal), x = MAT_normalise(ellipse->x_axis);
    // An ellipse is the section of a circular cylinder of radius B whose axis is tilted in the
    // plane of `x` and `m`, with h along `x` and g along `m`. For A = 5 and B = 3, g = 0.6 and h =
    // 0.8: the major end 5x then lies 5 * 0.6 = 3 from the axis, as it must. When A equals B, h is
    // 0 and the axis is the ellipse's normal.
    const double g = B / A, h = std::sqrt(std::fmax(0.0, 1.0 - g * g));
    const auto own_plane = [&] { return plane(c, m); };
    switch (DS_node_type(surface)) {
    case PLANE_nt: {
        const vector N = MAT_normalise(reinterpret_cast<const PLANE_s*>(surface)->normal);
        // The ellipse lies in this plane, so N is parallel to `m`. An opposite sign only gives the
        // mirrored tilt, whose cylinder also holds the ellipse.
        return cylinder(c, MAT_normalise(h * x + g * N), B);
    }
    case CYLINDER_nt:
    case CONE_nt: return own_plane();
    case BLENDED_EDGE_nt: {
        bool found = false;
        node* result = through_blend_support(&found, surface, start, end, depth);
        return found ? result : own_plane();
    }
    default: break;
    }
    if (!is_general_surface(DS_node_type(surface))) return nullptr;
    vector n{};
    // Only the middle is tried here; the ends are not used as a fallback as they are for lines and
    // circles.
    if (!normal_at_middle(&n, surface, start, end)) {
        ERR_report(module_name, file_label, "ellipse_intersect", ERR_mild_internal, 0,
                   "Getting surface normal from mid cvec not succesful - return null surface");
        return nullptr;
    }
    const double nm = dot(MAT_snap_small_components(n), MAT_snap_small_components(m));
    // A squared cosine this small means the surface stands square to the ellipse's plane, so that
    // plane already cuts it cleanly and no cylinder is needed.
    if (nm * nm <= RES_angular_squared() * dot(n, n) * dot(m, m)) return own_plane();
    const vector D1 = g * m + h * x, D2 = g * m - h * x;
    // Both tilted cylinders hold the ellipse. The shorter cross product marks the axis closer to
    // the surface normal, and a cylinder running along the normal cuts the surface most steeply.
    // With g = 0.6, h = 0.8 and n along D1, the lengths are 0 for D1 and 0.96 for D2, so D1 is
    // used.
    return cylinder(c, MAT_normalise(length(cross(n, D2)) > length(cross(n, D1)) ? D1 : D2), B);
}

node* silhouette_surface(node* surface, node* silhouette)
{
    // Only a `SILH_SURF_nt` surface gets an answer, namely the surface the silhouette was taken
    // on.
    if (DS_node_type(surface) != SILH_SURF_nt) return nullptr;
    return copy_of(reinterpret_cast<const SILHOUETTE_s*>(silhouette)->surface);
}

// Decides by normals when no surface could be matched. The curve's surface whose normal is closer
// to the given one is taken as its double, and the other is returned: dots of 0.98 and 0.2 give
// `surface[1]`. Both of the curve's surfaces must be present.
node* transverse_intersection_surface(const cvec* start, const cvec* end, node* surface, int depth)
{
    const auto* curve = reinterpret_cast<const INTERSECTION_s*>(start->curve);
    // Level 0 samples any point of the curve, level 1 the start and level 2 the end. The first
    // point where all three normals exist decides.
    for (int level = depth; level <= 2; ++level) {
        cvec at{};
        if (level == 0) QCU_any_cvec(&at, start->curve);
        else at = level == 1 ? *start : *end;
        vector n{}, na{}, nb{};
        if (!normal_at(&n, surface, &at) || !normal_at(&na, curve->surface[0], &at) ||
            !normal_at(&nb, curve->surface[1], &at))
            continue;
        return copy_of(std::fabs(dot(na, n)) >= std::fabs(dot(nb, n)) ? curve->surface[1] : curve->surface[0]);
    }
    return nullptr;
}

// The tests run from certain to approximate: same node, same node as a blend support, coincident
// geometry, coincident with a support, and last the comparison of normals. A later test is reached
// only when the earlier ones found no match.
node* intersection_other_surface(node* surface, const cvec* start, const cvec* end)
{
    const auto* curve = reinterpret_cast<const INTERSECTION_s*>(start->curve);
    node* const s0 = curve->surface[0];
    node* const s1 = curve->surface[1];
    if (surface == s0 && s1 != nullptr) return copy_of(s1);
    if (surface == s1 && s0 != nullptr) return copy_of(s0);
    const bool blend = DS_node_type(surface) == BLENDED_EDGE_nt;
    node* supports[2] = {nullptr, nullptr};
    if (blend) {
        supports[0] = reinterpret_cast<const BLENDED_EDGE_s*>(surface)->surface[0];
        supports[1] = reinterpret_cast<const BLENDED_EDGE_s*>(surface)->surface[1];
        // The curve's first surface is tested before its second: the
        // answer is the other one, none when that is missing.
        for (int i = 0; i < 2; ++i) {
            node* mine = curve->surface[i];
            if (mine == nullptr || mine == supports[0] || mine == supports[1]) return copy_of(curve->surface[1 - i]);
        }
    }
    if (s0 != nullptr && s1 != nullptr) {
        if (coincident(surface, s0)) return copy_of(s1);
        if (coincident(surface, s1)) return copy_of(s0);
        if (blend)
            for (node* support : supports) {
                if (support == nullptr) continue;
                if (coincident(s0, support)) return copy_of(s1);
                if (coincident(s1, support)) return copy_of(s0);
            }
    }
    // With one surface missing and no match above, there is no pair of normals to compare.
    if (s0 == nullptr || s1 == nullptr) return nullptr;
    return transverse_intersection_surface(start, end, surface, 0);
}

// Whether the PE curve is an internal constant-parameter line of an offset
// surface over a swept or spun surface.
bool is_offset_parameter_line(const PE_CURVE_s* curve)
{
    if (curve->type != 'I' || curve->data == nullptr || DS_node_type(curve->data) != INT_PE_DATA_nt) return false;
    if (reinterpret_cast<const INT_PE_DATA_s*>(curve->data)->geom_type != 4) return false;
    // `internal_geom` has variable length, so its length is checked before entry 0 is read.
    // `offset_pe_curve_intersect` relies on this function for a non-null entry 0.
    if (DS_variable_length(curve) < 1 || curve->internal_geom[0] == nullptr) return false;
    node* offset = curve->internal_geom[0];
    if (DS_node_type(offset) != OFFSET_SURF_nt) return false;
    node* base = reinterpret_cast<const OFFSET_SURF_s*>(offset)->surface;
    return base != nullptr && (DS_node_type(base) == SWEPT_SURF_nt || DS_node_type(base) == SPUN_SURF_nt);
}

node* offset_pe_curve_intersect(node* surface, node* curve_node)
{
    const auto* curve = reinterpret_cast<const PE_CURVE_s*>(curve_node);
    // On a plane, the offset surface that carries the curve is itself the crossing surface.
    if (DS_node_type(surface) == PLANE_nt) return copy_of(curve->internal_geom[0]);
    cvec at{};
    if (QCU_cvec_at_parm(&at, nullptr, 0, 0.0, curve_node) >= 3 || vector_is_null(at.pvec)) {
        ERR_report(module_name, file_label, "offset_pe_curve_intersect", ERR_mild_internal, 0,
                   "QCU_cvec_at_parm failed");
        return nullptr;
    }
    if (DS_node_type(surface) != OFFSET_SURF_nt) {
        ERR_report(module_name, file_label, "offset_pe_curve_intersect", ERR_mild_internal, 0,
                   "Unexpected surface type");
        return nullptr;
    }
    // The normal of a swept surface is square to the sweep, and that of a spun surface lies in the
    // plane through the axis. The planes built below therefore contain the normal of the offset
    // surface at the point.
    node* base = reinterpret_cast<const OFFSET_SURF_s*>(surface)->surface;
    if (base != nullptr && DS_node_type(base) == SWEPT_SURF_nt)
        return plane(at.pvec, MAT_normalise(reinterpret_cast<const SWEPT_SURF_s*>(base)->sweep));
    if (base != nullptr && DS_node_type(base) == SPUN_SURF_nt) {
        const auto* spun = reinterpret_cast<const SPUN_SURF_s*>(base);
        const vector normal = unit_or_zero(cross(at.pvec - spun->base, spun->axis));
        // A point on the spin axis fixes no plane through that axis.
        if (is_zero(normal)) return nullptr;
        return plane(at.pvec, normal);
    }
    return nullptr;
}

// The surface's global scale is known and below a tenth of the curve's.
bool is_thin(node* swept, node* curve)
{
    const double surface_scale = QSU_global_scale(swept);
    const double curve_scale = QSU_curve_global_scale(curve);
    // A scale that is not known never makes the surface thin, so the first sweep is then kept.
    return surface_scale != NULL_DOUBLE && curve_scale != NULL_DOUBLE &&
           surface_scale < thin_sweep_ratio * curve_scale;
}

node* swept(const cvec* start, const cvec* end, vector direction)
{
    node* result = nullptr;
    // 4 is the only code taken as success here, whereas `middle_of` treats 4 from its own call as
    // failure.
    if (CNS_swept_surface(&result, start, end, direction, 1, DS_temporary) != 4) return nullptr;
    return result;
}

node* sweep_along_normals(node* surface, const cvec* start, const cvec* end)
{
    node* curve = start->curve;
    vector sum{0.0, 0.0, 0.0};
    // The samples are at parameters of the curve itself, not at fractions of the piece between
    // start and end.
    for (const double t : {0.0, 1.0 / 3.0, 2.0 / 3.0, 1.0}) {
        cvec at{};
        vector n{};
        const bool found =
            QCU_cvec_at_parm(&at, nullptr, 0, t, curve) < 3 && !vector_is_null(at.pvec) && normal_at(&n, surface, &at);
        if (!found) {
            // A missing normal at either extreme is tolerated, but the two inner samples are
            // required, so the sum holds at least two normals.
            if (t == 0.0 || t == 1.0) continue;
            return nullptr;
        }
        sum = sum + n;
    }
    // Normals that cancel out, as they can round a closed curve, leave no sweep direction.
    if (length(sum) <= RES_linear()) return nullptr;
    node* result = swept(start, end, sum);
    if (result == nullptr) return nullptr;
    // A piece whose ends meet has no chord to tilt against, so its surface is kept even when thin.
    if (length(end->pvec - start->pvec) <= RES_linear()) return result;
    if (!is_thin(result, curve)) return result;
    // Adds a unit vector square to both chord and normal sum, which tilts the sweep by 45 degrees.
    // A chord along (1,0,0) and a sum of (0,0,4) give (0,-1,1). If chord and sum are parallel, the
    // added part is zero and the direction is unchanged.
    const vector direction = MAT_normalise(sum) + unit_or_zero(cross(end->pvec - start->pvec, sum));
    GDS_delete_node(result);
    // The second sweep is returned without another thinness test, and may be null; the first is
    // already deleted.
    return swept(start, end, direction);
}

// The unit normal of the surface along the piece: the mean of the end
// normals, else (also when the mean runs along a symmetry axis of the
// surface) the normal at the middle.
bool piece_surface_normal(vector* normal, const cvec* start, const cvec* end, node* surface)
{
    vector na{}, nb{};
    if (normal_at(&na, surface, start) && normal_at(&nb, surface, end)) {
        const vector sum = MAT_snap_small_components(na + nb);
        // Opposed end normals sum to almost nothing, and the normal at the middle is used instead.
        if (length(sum) > RES_linear()) {
            vector point{}, axis{};
            int around = 0;
            bool along_symmetry = false;
            if (QCS_surface_symmetry(&point, &axis, &around, surface) == 0) {
                const vector c = cross(sum, axis);
                // Compares the squared sine of the angle between sum and axis with the squared
                // angular resolution, so neither vector has to be normalised.
                along_symmetry = dot(c, c) <= RES_angular_squared() * dot(sum, sum) * dot(axis, axis);
            }
            if (!along_symmetry) {
                *normal = MAT_normalise(sum);
                return true;
            }
        }
    }
    return normal_at_middle(normal, surface, start, end);
}

bool directions_not_parallel(vector a, vector b)
{
    // True when the directions, taken without sign, are more than about 26 degrees apart.
    // `b_curve_intersect` uses it to refuse a curve plane that would almost touch the surface.
    return std::fabs(dot(MAT_normalise(a), MAT_normalise(b))) < 0.9;
}

// The first and last control points of a B-curve, weights divided out.
bool control_ends(vector* first, vector* last, node* curve)
{
    const NURBS_CURVE_s* nurbs = reinterpret_cast<const B_CURVE_s*>(curve)->nurbs;
    if (nurbs == nullptr || nurbs->bspline_vertices == nullptr || nurbs->n_vertices < 1) return false;
    const int dim = nurbs->vertex_dim;
    // The sizes come from stored data, so they are checked against the array before any read. The
    // product is formed in `long` like the length it is compared with.
    if (dim < 3 || DS_variable_length(nurbs->bspline_vertices) < static_cast<long>(nurbs->n_vertices) * dim)
        return false;
    const double* v = nurbs->bspline_vertices->vertices;
    const auto point = [&](int i) {
        const double* p = v + static_cast<long>(i) * dim;
        // A rational vertex (2,4,6,2) stands for the point (1,2,3). Other layouts use their first
        // three numbers as they are.
        const double w = dim == 4 && nurbs->rational ? p[3] : 1.0;
        return vector{p[0] / w, p[1] / w, p[2] / w};
    };
    *first = point(0);
    *last = point(nurbs->n_vertices - 1);
    return true;
}

node* b_curve_intersect(node* surface, const cvec* start, const cvec* end, bool allow_sweep)
{
    node* curve = start->curve;
    const bounded_curve piece = CNS_bcurve_of_cvecs(start, end);
    vector point{}, direction{};
    const int kind = REN_plane_of_curve(&point, &direction, curve, &piece);
    vector N{};
    const bool have_normal = piece_surface_normal(&N, start, end, surface);
    const int type = DS_node_type(surface);
    node* result = nullptr;
    // For kind 0 `direction` is used as the direction of a straight curve, giving the same plane
    // as `line_intersect`. For kind 1 it is used as the normal of the curve's plane.
    if (kind == 0) {
        if (have_normal) {
            const vector normal = unit_or_zero(cross(direction, N));
            if (!is_zero(normal)) result = plane(point, normal);
        }
    } else if (kind == 1 && !vector_is_null(direction)) {
        // For a planar curve the order of choice is its own plane if that is steep enough to the
        // surface, then a cylinder if the curve has a centre and radius, then a sweep along the
        // plane's normal. A given plane skips the first choice and a given cylinder the second.
        vector centre{}, axis{};
        double radius = 0.0;
        if (type != PLANE_nt && have_normal && directions_not_parallel(direction, N))
            result = plane(point, MAT_normalise(direction));
        else if (type != CYLINDER_nt && QCU_centre(&centre, &axis, &radius, curve) == 0)
            result = cylinder(centre, MAT_normalise(axis), radius);
        else
            result = swept(start, end, direction);
    }
    // `allow_sweep` governs only the sweep along the surface normal below; the sweep of a planar
    // curve above does not depend on it.
    if (result != nullptr || !allow_sweep || !have_normal) return result;
    result = swept(start, end, N);
    if (result == nullptr || !is_thin(result, curve)) return result;
    vector first{}, last{};
    // The control points are read before the thin surface is deleted, so that it can still be
    // returned when they are unusable.
    if (!control_ends(&first, &last, curve)) return result;
    GDS_delete_node(result);
    return swept(start, end, MAT_normalise(N) + unit_or_zero(cross(last - first, N)));
}

// Chooses by the kind of curve, then each function chooses by the kind of surface. `depth` counts
// the blends followed so far and matters only to circles and ellipses; `allow_sweep` matters only
// to PE curves and B-curves.
node* intersecting_surface(node* surface, const cvec* start, const cvec* end, bool allow_sweep, int depth)
{
    if (surface == nullptr || start == nullptr || end == nullptr || start->curve == nullptr) return nullptr;
    node* curve = start->curve;
    switch (DS_node_type(curve)) {
    case LINE_nt: return line_intersect(surface, start, end);
    case CIRCLE_nt: return circle_intersect(surface, start, end, depth);
    case ELLIPSE_nt: return ellipse_intersect(surface, start, end, depth);
    case INTERSECTION_nt: return intersection_other_surface(surface, start, end);
    case SILHOUETTE_nt: return silhouette_surface(surface, curve);
    case PE_CURVE_nt: {
        unsigned char partial = 0;
        // An offset parameter line that does not lie on the given surface is treated like any
        // other PE curve.
        if (is_offset_parameter_line(reinterpret_cast<const PE_CURVE_s*>(curve)) &&
            COI_curve_surface(&partial, curve, surface, false) == 0)
            return offset_pe_curve_intersect(surface, curve);
        return allow_sweep ? sweep_along_normals(surface, start, end) : nullptr;
    }
    case B_CURVE_nt: return b_curve_intersect(surface, start, end, allow_sweep);
    case PARACURVE_nt:
        ERR_report(module_name, file_label, "CNS_intersecting_surface", ERR_mild_internal, 0,
                   "Paracurve code deleted");
        return nullptr;
    case CPC_nt:
        ERR_report(module_name, file_label, "CNS_intersecting_surface", ERR_mild_internal, 0, "CPC code deleted");
        return nullptr;
    default: return nullptr;
    }
}

}  // namespace

node* CNS_intersecting_surface(node* surface, const cvec* start, const cvec* end, bool allow_sweep)
{
    // Counting of nested blends starts at 0 here. A null result means that no crossing surface was
    // found, so callers must test for it.
    return intersecting_surface(surface, start, end, allow_sweep, 0);
}

LIST_s* CNS_new_pointer_list() { return LIS_create(LIS_pointer_type, LIS_temporary); }
