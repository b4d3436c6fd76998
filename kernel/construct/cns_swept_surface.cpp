// Swept surfaces: the surface swept out by moving a profile curve along a
// straight direction. By option the result is a general "SWEPT_SURF" over
// the profile, the exact plane or cylinder where the sweep of a line,
// circle, ellipse or B-curve is one, or a B-surface of two or four control
// rows along the sweep. PE profiles are always first projected into the
// plane normal to the sweep.
//
// Invariants: the result is null on entry and stays null unless the code
// is 4 (a surface made); every node of the result takes the caller's node
// class, a "SWEPT_SURF" together with the projected profile it is made over,
// so that a permanent surface never rests on a temporary profile; the one
// exception is the recovery plane of a PE sweep, always temporary; temporary
// projections and refused B-surfaces are deleted before return, so a call
// leaves nothing else in the frame.
//
// Result codes: 4 a surface was made; 0 the profile is not a line, circle,
// ellipse, B-curve or PE curve; 2 the profile is a line (or a straight
// B-curve) along the sweep, or the PE sweep failed; 3 the projection of an
// oblique circle or ellipse failed.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/data/gds_copy.h"
#include "kernel/facet/ren.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/bsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "CNS";
constexpr const char* file_label = "CNS_SWEPT_SURFACE";

node* as_node(void* p) { return static_cast<node*>(p); }

int node_class(int perm) { return perm == DS_permanent ? DS_permanent : DS_temporary; }

char sense_of(const node* curve)
{
    const int offset = DS_field_offset(DS_node_type(curve), "sense");
    return offset < 0 ? '+' : *(reinterpret_cast<const char*>(curve) + offset);
}

char opposite(char sense) { return sense == '+' ? '-' : '+'; }

double snapped(double d) { return std::fabs(d) < RES_small ? 0.0 : d; }

double length(vector v) { return std::sqrt(dot(v, v)); }

// The unit vector of v, components below the snapping threshold taken as 0
// first; the zero vector when that is not longer than `RES_linear`.
vector unit_or_zero(vector v)
{
    const vector u = MAT_normalise_scaled(MAT_snap_small_components(v));
    return length(u) > RES_linear() ? u : vector{0, 0, 0};
}

bool is_zero(vector v) { return v.x == 0.0 && v.y == 0.0 && v.z == 0.0; }

// Whether the two directions are parallel: their squared cross product,
// components snapped, within the squared angular precision.
bool parallel(vector a, vector b)
{
    const vector c = MAT_snap_small_components(cross(a, b));
    return dot(c, c) <= RES_angular_squared();
}

vector conic_normal(const node* curve)
{
    return DS_node_type(curve) == CIRCLE_nt ? reinterpret_cast<const CIRCLE_s*>(curve)->normal
                                            : reinterpret_cast<const ELLIPSE_s*>(curve)->normal;
}

// Whether the piece between the cvecs lies on the surface (null tolerance,
// no fall-back march).
bool piece_on_surface(const cvec* start, const cvec* end, node* surface)
{
    tol_cvec s{start->curve, start->pvec, start->t, NULL_DOUBLE, null_vector};
    tol_cvec e{end->curve, end->pvec, end->t, NULL_DOUBLE, null_vector};
    tol_bounded_curve piece{};
    CNS_tol_bcurve_of_tol_cvecs(&piece, &s, &e, NULL_DOUBLE);
    return COI_bcurve_surface_apprx(&piece, surface, NULL_DOUBLE, 0);
}

// The cylinder along s over a curve that is a circle (`QCU_centre`): sense
// '+' when the circle's oriented axis runs along s. False when the curve is
// not one.
bool cylinder_of_circular_curve(node** result, node* curve, vector s, int perm)
{
    vector centre{}, axis{};
    double radius = 0.0;
    if (curve == nullptr || QCU_centre(&centre, &axis, &radius, curve) != 0) return false;
    const char sense = dot(axis, s) >= 0.0 ? '+' : '-';
    *result = as_node(GDS_create_cylinder(centre, s, radius, sense, node_class(perm), null_vector));
    return true;
}

}  // namespace

int make_swept_surf(node** result, node* curve, vector direction, int perm)
{
    *result = as_node(GDS_create_swept_surf(curve, direction, sense_of(curve), node_class(perm)));
    return 4;
}

bool sweep_in_profile_plane(const node* curve, vector s)
{
    switch (DS_node_type(curve)) {
    case LINE_nt: return true;
    case CIRCLE_nt:
    case ELLIPSE_nt: return std::fabs(dot(s, conic_normal(curve))) < RES_linear();
    default: return false;
    }
}

bool sweep_along_circle_normal(const node* curve, vector s)
{
    if (DS_node_type(curve) != CIRCLE_nt) return false;
    return length(cross(reinterpret_cast<const CIRCLE_s*>(curve)->normal, s)) < RES_linear();
}

int sweep_line(node** result, const LINE_s* line, vector sweep, int perm)
{
    vector normal = MAT_normalise(cross(line->direction, sweep));
    if (line->sense == '-') normal = -1.0 * normal;
    *result = as_node(GDS_create_plane(line->pvec, normal, node_class(perm), null_vector));
    return 4;
}

int swept_plane(node** result, const cvec* start, const cvec* end, vector s, vector fallback_normal, int perm)
{
    vector normal = unit_or_zero(cross(end->pvec - start->pvec, s));
    // A closed piece, or a chord along the sweep: the conic's own plane.
    if (is_zero(normal)) normal = fallback_normal;
    *result = as_node(GDS_create_plane(end->pvec, normal, node_class(perm), null_vector));
    return 4;
}

int sweep_circle(node** result, const cvec* start, const cvec* end, vector s, int perm)
{
    const auto* circle = reinterpret_cast<const CIRCLE_s*>(start->curve);
    if (sweep_in_profile_plane(start->curve, s)) return swept_plane(result, start, end, s, circle->normal, perm);
    if (!sweep_along_circle_normal(start->curve, s)) return 1;
    const char sense = dot(s, circle->normal) < 0.0 ? opposite(circle->sense) : circle->sense;
    *result = as_node(GDS_create_cylinder(circle->centre, s, circle->radius, sense, node_class(perm), circle->x_axis));
    return 4;
}

int sweep_ellipse(node** result, const cvec* start, const cvec* end, vector s, int perm)
{
    const auto* ellipse = reinterpret_cast<const ELLIPSE_s*>(start->curve);
    const vector normal = ellipse->normal;
    // Swept along its normal an ellipse makes an elliptic cylinder, which
    // stays general.
    if (parallel(s, normal)) return 1;
    const double along = snapped(dot(s, normal));
    if (along * along <= RES_angular_squared()) return swept_plane(result, start, end, s, normal, perm);
    node* projected = CNS_projected_curve(start->curve, ellipse->centre, s, DS_temporary);
    CNS_temporary_geometry projection(projected);
    if (projected == nullptr || DS_node_type(projected) != CIRCLE_nt) return 1;
    const auto* circle = reinterpret_cast<const CIRCLE_s*>(projected);
    const char sense = dot(s, normal) < -RES_linear() ? opposite(ellipse->sense) : ellipse->sense;
    *result = as_node(GDS_create_cylinder(circle->centre, s, circle->radius, sense, node_class(perm), circle->x_axis));
    return 4;
}

int sweep_b_profile(node** result, const cvec* start, const cvec* end, vector s, int perm)
{
    node* curve = start->curve;
    const bounded_curve piece = CNS_bcurve_of_cvecs(start, end);
    vector point{}, normal{};
    const int kind = REN_plane_of_curve(&point, &normal, curve, &piece);
    if (kind == 0) {
        // Straight: `normal` holds the line's direction.
        const vector n = unit_or_zero(cross(normal, s));
        if (is_zero(n)) return 2;
        *result = as_node(GDS_create_plane(point, n, node_class(perm), null_vector));
        return 4;
    }
    if (kind != 1 || vector_is_null(normal)) return 1;
    const double along = snapped(dot(normal, s));
    if (along * along <= RES_angular_squared()) return swept_plane(result, start, end, s, normal, perm);
    if (!parallel(normal, s)) {
        node* projected = CNS_projected_curve(curve, point, s, DS_temporary);
        CNS_temporary_geometry projection(projected);
        return cylinder_of_circular_curve(result, projected, s, perm) ? 4 : 1;
    }
    return cylinder_of_circular_curve(result, curve, s, perm) ? 4 : 1;
}

int sweep_b_curve(node** result, B_CURVE_s* curve, vector sweep, bool four_rows, int perm)
{
    const NURBS_CURVE_s* profile = curve->nurbs;
    if (profile == nullptr) return 1;
    int n_values = 0, n_u_knots = 0, n_v_knots = 0;
    BSU_sweep_size(&n_values, &n_u_knots, &n_v_knots, profile, four_rows);
    NURBS_SURF_s* nurbs = BGE_create_nurbs_surf(n_values, n_u_knots, n_v_knots);
    if (BSU_sweep_curve(nurbs, profile, sweep, four_rows) != 0) {
        BGE_free_nurbs_surf(nurbs);
        return 1;
    }
    if (node_class(perm) == DS_permanent) BGE_make_nurbs_surf_permanent(nurbs);
    B_SURFACE_s* surface = nullptr;
    const CNS_b_surface_result_t checked = CNS_b_surface_from_nurbs(&surface, nurbs, true, true, true, true, false, false);
    if (checked != CNS_b_surface_made) {
        // The refused surface owns the data now: it goes with it.
        if (surface != nullptr) GDS_delete_node(as_node(surface));
        else BGE_free_nurbs_surf(nurbs);
        return 1;
    }
    if (curve->sense == '-') surface->sense = '-';
    *result = as_node(surface);
    return 4;
}

int sweep_pe_curve(node** result, const cvec* start, const cvec* end, vector s, int perm)
{
    constexpr const char* routine = "sweep_pe_curve";
    // The projected profile takes the surface's node class: a permanent
    // "SWEPT_SURF" over a temporary profile would dangle once the frame is
    // cleared.
    node* projection = CNS_projected_curve(start->curve, start->pvec, s, perm);
    if (projection != nullptr) return make_swept_surf(result, projection, s, perm);

    // Planar recovery: a plane through the start holding the sweep and a
    // middle point of the piece that lies clear of the sweep line.
    cvec middle{};
    cvec a = *start, b = *end;
    bool usable = false;
    bool have_middle = QCU_mid_cvec(&middle, &a, &b, 0) != 4;
    vector v{};
    for (int attempt = 0; have_middle && attempt < 5; ++attempt) {
        v = MAT_snap_small_components(middle.pvec - start->pvec);
        const double vv = dot(v, v);
        const vector c = cross(s, v);
        if (std::sqrt(vv) > RES_linear() && dot(c, c) > dot(s, s) * vv * RES_angular_squared()) {
            usable = true;
            break;
        }
        if (attempt == 4) break;
        cvec nearer = middle;
        cvec from = *start;
        have_middle = QCU_mid_cvec(&middle, &from, &nearer, 0) != 4;
    }
    node* plane = nullptr;
    if (usable) {
        plane = as_node(GDS_create_plane(start->pvec, MAT_normalise(cross(v, s)), DS_temporary, null_vector));
        *result = plane;
        if (piece_on_surface(start, end, plane)) {
            ERR_report(module_name, file_label, routine, ERR_warning, 0, "Recovery attempted and succeeded.");
            return 4;
        }
    }
    ERR_report(module_name, file_label, routine, ERR_warning, 0, "Recovery attempted and failed.");
    if (plane != nullptr) GDS_delete_node(plane);
    *result = nullptr;
    return 2;
}

int CNS_swept_surface(node** result, const cvec* start, const cvec* end, vector sweep, int option, int perm)
{
    *result = nullptr;
    const vector s = MAT_normalise(sweep);
    node* profile = start->curve;
    if (profile == nullptr) return 0;
    switch (DS_node_type(profile)) {
    case LINE_nt: {
        const auto* line = reinterpret_cast<const LINE_s*>(profile);
        if (is_zero(unit_or_zero(cross(s, line->direction)))) return 2;
        if (option >= 1 && option <= 3) return sweep_line(result, line, sweep, perm);
        return make_swept_surf(result, profile, s, perm);
    }
    case CIRCLE_nt:
    case ELLIPSE_nt: {
        if (option >= 1 && option <= 3) {
            const int code = DS_node_type(profile) == CIRCLE_nt ? sweep_circle(result, start, end, s, perm)
                                                                : sweep_ellipse(result, start, end, s, perm);
            if (code == 4) return code;
        }
        if ((option == 2 || option == 3) && !parallel(conic_normal(profile), s)) {
            // The oblique conic is replaced by its projection into the plane
            // normal to the sweep, which becomes the surface's profile.
            profile = CNS_projected_curve(profile, end->pvec, s, perm);
            if (profile == nullptr) return 3;
        }
        return make_swept_surf(result, profile, s, perm);
    }
    case PE_CURVE_nt: return sweep_pe_curve(result, start, end, s, perm);
    case B_CURVE_nt: {
        int code = 1;
        if (option == 2 || option == 3)
            code = sweep_b_curve(result, reinterpret_cast<B_CURVE_s*>(profile), sweep, option == 3, perm);
        else if (option == 1)
            code = sweep_b_profile(result, start, end, s, perm);
        if (code != 1) return code;
        return make_swept_surf(result, profile, s, perm);
    }
    default: return 0;
    }
}
