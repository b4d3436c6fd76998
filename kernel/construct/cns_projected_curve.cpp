// Projected curves: the orthogonal projection of a curve onto a plane.
// Lines, circles and ellipses project to exact lines, circles and ellipses,
// B-curves to a copy with projected control points, PE curves to an
// internal projected PE curve.
//
// Invariants: every point moves along the plane normal n onto the plane; a
// projected circle or ellipse has n as its normal and runs the way the
// projection of the old curve runs (its sense flipped when n . old normal
// < 0); a projected line keeps the old line's running direction; a curve
// seen end-on (a line along n), and a B-curve whose vertex data cannot be
// read, have no projection and give null; every node
// made takes the caller's node class, and nothing else is left behind.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/data/gds_copy.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "CNS";
constexpr const char* file_label = "CNS_PROJECTED_CURVE";

node* as_node(void* p) { return static_cast<node*>(p); }

int node_class(int perm) { return perm == DS_permanent ? DS_permanent : DS_temporary; }

double snapped(double d) { return std::fabs(d) < RES_small ? 0.0 : d; }

vector snapped(vector v) { return {snapped(v.x), snapped(v.y), snapped(v.z)}; }

double length(vector v) { return std::sqrt(dot(v, v)); }

// The point moved along the unit normal n onto the plane through `point`.
vector onto_plane(vector p, vector point, vector n) { return p - dot(p - point, n) * n; }

// The part of a direction that lies in the plane, as a unit vector; the
// null vector when nothing of it does.
vector in_plane_direction(vector d, vector n)
{
    const vector in_plane = snapped(d - dot(d, n) * n);
    if (dot(in_plane, in_plane) == 0.0) return null_vector;
    return MAT_normalise_scaled(in_plane);
}

// A projected circle or ellipse runs as the old conic did: its sense is the
// old sense, flipped when the plane normal opposes the old normal.
void set_conic_sense(char* sense, char old_sense, vector n, vector old_normal)
{
    const bool flip = dot(n, old_normal) < 0.0;
    *sense = flip ? (old_sense == '+' ? '-' : '+') : old_sense;
}

node* new_circle(vector centre, vector n, double radius, vector x_axis, char old_sense, vector old_normal, int perm)
{
    CIRCLE_s* circle = GDS_create_circle(centre, n, radius, perm, x_axis);
    set_conic_sense(&circle->sense, old_sense, n, old_normal);
    return as_node(circle);
}

node* new_ellipse(vector centre, vector n, double major, vector x_axis, double minor, char old_sense,
                  vector old_normal, int perm)
{
    ELLIPSE_s* ellipse = GDS_create_ellipse(centre, n, major, x_axis, minor, perm);
    set_conic_sense(&ellipse->sense, old_sense, n, old_normal);
    return as_node(ellipse);
}

}  // namespace

node* projected_line(node* curve, vector point, vector n, int perm)
{
    const auto* line = reinterpret_cast<const LINE_s*>(curve);
    const vector d = snapped(line->direction);
    const vector end_on = snapped(cross(d, n));
    if (dot(end_on, end_on) <= RES_angular_squared()) return nullptr;
    const vector direction = MAT_normalise(d - dot(d, n) * n);
    LINE_s* projection = GDS_create_line(onto_plane(line->pvec, point, n), direction, node_class(perm));
    if (line->sense == '-') projection->sense = '-';
    return as_node(projection);
}

node* projected_circle(node* curve, vector point, vector n, int perm)
{
    const auto* circle = reinterpret_cast<const CIRCLE_s*>(curve);
    perm = node_class(perm);
    const vector centre = onto_plane(circle->centre, point, n);
    const vector m = circle->normal;
    const double R = circle->radius;
    const vector w = cross(m, n);
    if (length(w) <= RES_angular())
        return new_circle(centre, n, R, in_plane_direction(circle->x_axis, n), circle->sense, m, perm);
    // u runs along the line where the circle's plane meets the plane: the
    // diameter along it keeps its length.
    const vector u = MAT_normalise(cross(cross(w, n), n));
    const vector across = cross(m, u);
    const double r = R * length(across - dot(across, n) * n);
    if (RES_equal_relative(R, r)) return new_circle(centre, n, R, u, circle->sense, m, perm);
    if (std::fabs(r) > RES_linear()) return new_ellipse(centre, n, R, u, r, circle->sense, m, perm);
    // Seen edge-on.
    return as_node(GDS_create_line(centre, u, perm));
}

node* projected_ellipse(node* curve, vector point, vector n, int perm)
{
    const auto* ellipse = reinterpret_cast<const ELLIPSE_s*>(curve);
    perm = node_class(perm);
    const vector centre = onto_plane(ellipse->centre, point, n);
    const vector m = ellipse->normal;
    const double a = ellipse->major_radius, b = ellipse->minor_radius;
    const vector A = a * ellipse->x_axis;
    const vector B = b * cross(m, ellipse->x_axis);
    const double tA = dot(n, A), tB = dot(n, B);
    // The projected conjugate semi-diameters.
    const vector P0 = A - tA * n;
    const vector Q0 = B - tB * n;
    const double E = a * a - tA * tA - b * b + tB * tB;
    const double F = -2.0 * tA * tB;
    const double D = AGA_sqrt(E * E + F * F);
    auto circle = [&] { return new_circle(centre, n, b, in_plane_direction(ellipse->x_axis, n), ellipse->sense, m, perm); };
    if (D / (a + b) <= RES_linear()) return circle();
    // The principal semi-axes: P at the angle where |cos t P0 + sin t Q0| is
    // largest, Q a quarter turn on.
    const double h = E / (2.0 * D);
    double sin_t = 0.0, cos_t = 0.0;
    if (F > E) {
        sin_t = AGA_sqrt(0.5 - h);
        cos_t = F / (2.0 * D * sin_t);
    } else {
        cos_t = AGA_sqrt(h + 0.5);
        sin_t = F / (2.0 * D * cos_t);
    }
    const vector P = cos_t * P0 + sin_t * Q0;
    const vector Q = sin_t * P0 - cos_t * Q0;
    const double major = length(P), minor = length(Q);
    if (std::fabs(major - minor) <= RES_linear()) return circle();
    const vector x_axis = (1.0 / major) * P;
    if (minor > RES_linear()) return new_ellipse(centre, n, major, x_axis, minor, ellipse->sense, m, perm);
    return as_node(GDS_create_line(centre, x_axis, perm));
}

node* projected_b_curve(node* curve, vector point, vector n, int perm)
{
    auto* copy = reinterpret_cast<B_CURVE_s*>(GDS_plagiarize(curve, node_class(perm)));
    GDS_change(as_node(copy), GDS_change_shape);
    NURBS_CURVE_s* nurbs = copy->nurbs;
    // The counts come from the node: a curve without vertices, with vertices
    // of more than three coordinates (and a weight) or with fewer values
    // than its counts say cannot be projected, and an unprojected copy would
    // pass for its projection.
    BSPLINE_VERTICES_s* data = nurbs == nullptr ? nullptr : nurbs->bspline_vertices;
    const int dim = nurbs == nullptr ? 0 : nurbs->vertex_dim;
    const int space_dim = nurbs != nullptr && nurbs->rational ? dim - 1 : dim;
    const int n_vertices = nurbs == nullptr ? 0 : nurbs->n_vertices;
    if (data == nullptr || space_dim < 1 || space_dim > 3 || n_vertices < 1 ||
        static_cast<long long>(n_vertices) * dim > DS_variable_length(data)) {
        GDS_delete_node(as_node(copy));
        return nullptr;
    }
    DS_log_if_old(as_node(data));
    for (int i = 0; i < n_vertices; ++i) {
        double* v = data->vertices + i * dim;
        const double weight = nurbs->rational ? v[dim - 1] : 1.0;
        double xyz[3] = {0.0, 0.0, 0.0};
        for (int k = 0; k < space_dim; ++k) xyz[k] = v[k] / weight;
        const vector p = onto_plane({xyz[0], xyz[1], xyz[2]}, point, n);
        const double out[3] = {p.x, p.y, p.z};
        for (int k = 0; k < space_dim; ++k) v[k] = out[k] * weight;
    }
    return as_node(copy);
}

node* projected_pe_curve(node* curve, vector point, vector n, int perm)
{
    int status = 0;
    PE_CURVE_s* projection =
        CNS_pe_projected_curve(&status, reinterpret_cast<PE_CURVE_s*>(curve), point, n, node_class(perm));
    if (projection == nullptr || status != 0) {
        ERR_report(module_name, file_label, "projected_pe_curve", ERR_warning, 0, "Failed to project pe curve $node",
                   curve);
        return nullptr;
    }
    return as_node(projection);
}

node* CNS_projected_curve(node* curve, vector point, vector normal, int perm)
{
    constexpr const char* routine = "CNS_projected_curve";
    switch (DS_node_type(curve)) {
    case LINE_nt: return projected_line(curve, point, normal, perm);
    case CIRCLE_nt: return projected_circle(curve, point, normal, perm);
    case ELLIPSE_nt: return projected_ellipse(curve, point, normal, perm);
    case B_CURVE_nt: return projected_b_curve(curve, point, normal, perm);
    case PE_CURVE_nt: return projected_pe_curve(curve, point, normal, perm);
    case PARACURVE_nt:
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "Can no longer project a Paracurve");
        return nullptr;
    case CPC_nt:
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "Can no longer project a CPC");
        return nullptr;
    default:
        ERR_report(module_name, file_label, routine, ERR_mild_interface, 0, "Curve not recognised");
        return nullptr;
    }
}
