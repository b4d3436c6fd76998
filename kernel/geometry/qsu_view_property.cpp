// How a region of a surface presents itself to a viewer: front (the
// oriented normal faces the viewer everywhere), back, edge-on, or mixed.
// The kind routines answer for the natural orientation and `QSU_view`
// exchanges front and back for a surface of sense '-'. Nothing here
// unwinds: a failure gives the cautious answer, mixed (3).
#include "kernel/geometry/qsu.h"

#include "kernel/base/err.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

// Sorts a surface region by the sign of the dot product of its normals with the line of sight.
// `QSU_view` picks a closed-form routine by node type; an answer of mixed from one of these is
// retried with bounds on the region's normals, which is also the road for the remaining kinds.
// `view.vec` is the direction of sight, from viewer to surface, when `from_infinity` is set, and
// the eye's position otherwise, so the two cases have opposite sign tests. Blends call back into
// `QSU_view` for their supports. `QSU_self_obscuring` is a separate test on type and shape, with
// no viewer.
constexpr const char* module_name = "QSU";
constexpr const char* file_label = "QSU_VIEW_PROPERTY";

// Reads any kind of surface through `PLANE_s`, so it relies on surface nodes keeping their sense
// where a plane does.
char sense_of(const node* surface) { return reinterpret_cast<const PLANE_s*>(surface)->sense; }

// Edge-on and mixed pass through unchanged, and exchanging twice restores the code.
int exchanged(int code)
{
    if (code == QSU_view_front) return QSU_view_back;
    if (code == QSU_view_back) return QSU_view_front;
    return code;
}

// |a x b|^2 at most the square of the angular precision, small components
// taken as zero.
bool parallel_directions(vector a, vector b)
{
    // The length of the cross product is the sine of the angle only for unit vectors, so long
    // inputs tighten the test. Opposed directions count as parallel too.
    const vector c = MAT_snap_small_components(cross(MAT_snap_small_components(a), MAT_snap_small_components(b)));
    return dot(c, c) <= RES_angular_squared();
}

// The natural field value of the surface at the eye; false (reported) when
// there is none.
bool natural_value_at_eye(double* f, node* surface, vector eye, const char* routine)
{
    if (QSU_function(f, nullptr, nullptr, surface, eye, 0, NULL_DOUBLE) > 2) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "Failure in QSU_function");
        return false;
    }
    // Takes the sense back out of the value, because `QSU_view` applies it to the final code; left
    // in, it would count twice.
    if (sense_of(surface) == '-') *f = -*f;
    return true;
}

int plane_view(node* surface, const QSU_view_t& view)
{
    const auto* plane = reinterpret_cast<const PLANE_s*>(surface);
    // Components below 1e-18 count as zero, so that a normal that is
    // axial but for rounding is not tipped by a long direction or a far eye.
    const vector normal = MAT_snap_small_components(plane->normal);
    if (view.from_infinity) {
        // A normal running along the sight direction faces away from the viewer: normal (0,0,1)
        // with sight (0,0,-1) gives q = -1, front.
        const double q = dot(MAT_snap_small_components(view.vec), normal);
        if (q * q > RES_angular_squared()) return q > 0 ? QSU_view_back : QSU_view_front;
        return QSU_view_edge_on;
    }
    // Here the vector runs from the plane to the eye, so a positive value means front, the reverse
    // of the test above.
    const double e = dot(MAT_snap_small_components(view.vec - plane->pvec), normal);
    if (std::fabs(e) > RES_linear()) return e > 0 ? QSU_view_front : QSU_view_back;
    return QSU_view_edge_on;
}

int cylinder_view(node* surface, const QSU_view_t& view)
{
    const auto* cylinder = reinterpret_cast<const CYLINDER_s*>(surface);
    // Along the axis the sight is square to every normal; from any other direction both the near
    // and the far wall are met.
    if (view.from_infinity) return parallel_directions(view.vec, cylinder->axis) ? QSU_view_edge_on : QSU_view_mixed;
    double f = 0.0;
    if (!natural_value_at_eye(&f, surface, view.vec, "cylinder_view")) return QSU_view_mixed;
    // A positive value is taken as outside, where both walls can be seen. From inside or on the
    // wall the outward normals point away from the eye.
    return f > RES_linear() ? QSU_view_mixed : QSU_view_back;
}

int sphere_view(node* surface, const QSU_view_t& view)
{
    // Seen from infinity, a whole sphere shows one half facing the viewer and one half turned
    // away, whatever the direction.
    if (view.from_infinity) return QSU_view_mixed;
    double f = 0.0;
    if (!natural_value_at_eye(&f, surface, view.vec, "sphere_view")) return QSU_view_mixed;
    return f > RES_linear() ? QSU_view_mixed : QSU_view_back;
}

int cone_view(node* surface, const QSU_view_t& view)
{
    const auto* cone = reinterpret_cast<const CONE_s*>(surface);
    if (view.from_infinity) {
        double c = 0.0, t = 0.0;
        MAT_cross_length_and_dot(c, t, view.vec, cone->axis);
        // For unit vectors this is the sine of the angle to the axis less the half angle. With a
        // half angle of 30 degrees, sight at 45 degrees gives about 0.26, mixed; at 20 degrees it
        // gives about -0.17, so one side shows throughout and the sign of t tells which.
        if (c * cone->cos_half_angle - cone->sin_half_angle * std::fabs(t) > RES_angular()) return QSU_view_mixed;
        return t > 0 ? QSU_view_front : QSU_view_back;
    }
    const vector w = view.vec - cone->pvec;
    const double h = dot(w, cone->axis);
    // The cone's signed radius at the eye's height, negative beyond the apex: radius 2, half angle
    // 45 degrees and h = -3 give -1.
    const double r = h * cone->sin_half_angle / cone->cos_half_angle + cone->radius;
    const vector off_axis = w - h * cone->axis;
    const double rho = std::sqrt(dot(off_axis, off_axis));
    // The cosine turns the radial gap into the distance square to the cone's wall, so it compares
    // with a linear tolerance.
    if ((rho - std::fabs(r)) * cone->cos_half_angle > RES_linear()) return QSU_view_mixed;
    // Within the cone the eye sees the inside of the wall; within its mirror image beyond the apex
    // it sees the outside; at the apex itself the sight runs along the wall.
    if (r > RES_linear()) return QSU_view_back;
    if (r < -RES_linear()) return QSU_view_front;
    return QSU_view_edge_on;
}

int swept_surf_view(node* surface, const QSU_view_t& view)
{
    const auto* swept = reinterpret_cast<const SWEPT_SURF_s*>(surface);
    if (view.from_infinity) return parallel_directions(view.vec, swept->sweep) ? QSU_view_edge_on : QSU_view_mixed;
    double f = 0.0;
    if (!natural_value_at_eye(&f, surface, view.vec, "swept_surf_view")) return QSU_view_mixed;
    switch (swept->section == nullptr ? -1 : DS_node_type(swept->section)) {
    case CIRCLE_nt:
    case ELLIPSE_nt: {
        const vector normal = DS_node_type(swept->section) == CIRCLE_nt
                                  ? reinterpret_cast<const CIRCLE_s*>(swept->section)->normal
                                  : reinterpret_cast<const ELLIPSE_s*>(swept->section)->normal;
        const double d = dot(normal, MAT_normalise(swept->sweep));
        const double s = d * d > RES_angular_squared() ? (d > 0 ? 1.0 : -1.0) : 0.0;
        f *= s;
        break;
    }
    case INTERSECTION_nt: f = -f; break;
    default: break;
    }
    return f > RES_linear() ? QSU_view_mixed : QSU_view_back;
}

int blend_view(node* surface, const box& region, const QSU_view_t& view)
{
    if (!view.from_infinity) return QSU_view_mixed;
    const auto* blend = reinterpret_cast<const BLENDED_EDGE_s*>(surface);
    int r[2];
    for (int i = 0; i < 2; ++i) {
        r[i] = QSU_view(blend->surface[i], region, view);
        // A range of practically zero has no usable sign, so that support cannot decide anything.
        if (std::fabs(blend->range[i]) < RES_linear()) r[i] = QSU_view_mixed;
        else if (blend->range[i] < 0) r[i] = exchanged(r[i]);
    }
    // The blend's natural normal is taken as opposed to the range-adjusted normals of its
    // supports, hence the reversal. Ranges 2 and -2 with supports back and front become back and
    // back, so the blend is front. Supports that disagree leave it mixed.
    if (r[0] == QSU_view_back && r[1] == QSU_view_back) return QSU_view_front;
    if (r[0] == QSU_view_front && r[1] == QSU_view_front) return QSU_view_back;
    if (r[0] == QSU_view_edge_on && r[1] == QSU_view_edge_on) return QSU_view_edge_on;
    return QSU_view_mixed;
}

// Cones, swept surfaces and blends are absent, so when they are retried only the edge-on test at
// the head of `normal_box_view` can improve on mixed.
bool bounded_by_normal_box(node* surface)
{
    switch (DS_node_type(surface)) {
    case PLANE_nt:
    case CYLINDER_nt:
    case SPHERE_nt:
    case PARASURF_nt:
    case CPS_nt:
    case B_SURFACE_nt: return true;
    case OFFSET_SURF_nt: {
        node* base = reinterpret_cast<const OFFSET_SURF_s*>(surface)->surface;
        if (base == nullptr) return false;
        const int type = DS_node_type(base);
        return type == PARASURF_nt || type == CPS_nt || type == B_SURFACE_nt;
    }
    default: return false;
    }
}

int normal_box_view(node* surface, const box& region, const QSU_view_t& view)
{
    if (view.from_infinity) {
        vector first = null_vector, second = null_vector;
        int kind = 0;
        if (QSU_plane_of_surface(&first, &second, &kind, surface) == 0 && !vector_is_null(first) &&
            parallel_directions(view.vec, first))
            return QSU_view_edge_on;
    }
    if (!bounded_by_normal_box(surface)) return QSU_view_mixed;
    box normals = null_box;
    QSU_normal_box(&normals, region, surface);
    // A null bound means no normal box was obtained, so nothing can be concluded.
    if (normals.x.low == NULL_DOUBLE) return QSU_view_mixed;
    interval range{};
    if (view.from_infinity) {
        range = AGA_box_dot_vector(normals, view.vec);
    } else {
        const vector e = view.vec;
        // The box of vectors from the eye to the region's points, which keeps the sign convention
        // of a sight direction.
        const box shifted{{region.x.low - e.x, region.x.high - e.x},
                          {region.y.low - e.y, region.y.high - e.y},
                          {region.z.low - e.z, region.z.high - e.z}};
        // Normals and positions are bounded independently, so the interval may be wider than the
        // surface really gives; that can cost a definite answer but not turn front into back.
        range = AGA_box_dot_box(normals, shifted);
    }
    int code = QSU_view_edge_on;
    // The whole interval must clear the tolerance on one side: -10 to -9 is front, -0.5 to 0.3 is
    // mixed. Edge-on survives only when both ends lie within tolerance of 0.
    if (range.high < -RES_linear()) code = QSU_view_front;
    else if (range.low > RES_linear()) code = QSU_view_back;
    else if (std::fabs(range.high) > RES_linear() || std::fabs(range.low) > RES_linear()) code = QSU_view_mixed;
    // The normal box is oriented: back to the natural answer.
    return sense_of(surface) == '-' ? exchanged(code) : code;
}

}  // namespace

int QSU_view(node* surface, const box& region, const QSU_view_t& view)
{
    if (surface == nullptr) {
        ERR_report(module_name, file_label, "QSU_view", ERR_mild_internal, 0, "Null surface");
        return QSU_view_mixed;
    }
    // A blend asks its supporting surfaces: bounded like every chain of
    // derived geometry.
    QSU_depth_guard depth;
    if (!depth.entered) return QSU_view_mixed;
    int code = QSU_view_mixed;
    switch (DS_node_type(surface)) {
    case PLANE_nt: code = plane_view(surface, view); break;
    case CYLINDER_nt: code = cylinder_view(surface, view); break;
    case CONE_nt: code = cone_view(surface, view); break;
    case SPHERE_nt: code = sphere_view(surface, view); break;
    case BLENDED_EDGE_nt: code = blend_view(surface, region, view); break;
    case SWEPT_SURF_nt: code = swept_surf_view(surface, view); break;
    default: code = normal_box_view(surface, region, view); break;
    }
    // The closed forms for elementary and swept surfaces ignore the region and judge the whole
    // surface. A cylinder seen from the side is mixed, yet a patch on its near wall may be front.
    // Kinds handled by the default above have already had this test.
    if (code == QSU_view_mixed) {
        switch (DS_node_type(surface)) {
        case PLANE_nt:
        case CYLINDER_nt:
        case CONE_nt:
        case SPHERE_nt:
        case BLENDED_EDGE_nt:
        case SWEPT_SURF_nt: code = normal_box_view(surface, region, view); break;
        default: break;
        }
    }
    return sense_of(surface) == '-' ? exchanged(code) : code;
}

bool QSU_self_obscuring(node* surface)
{
    switch (surface == nullptr ? -1 : DS_node_type(surface)) {
    case PLANE_nt:
    case CYLINDER_nt:
    case CONE_nt:
    case SPHERE_nt: return false;
    case TORUS_nt: {
        const auto* torus = reinterpret_cast<const TORUS_s*>(surface);
        // With a positive minor radius this comes to a positive major radius: major 3, minor 1
        // gives true; major -1, minor 2 gives false.
        return torus->major_radius > torus->minor_radius || torus->major_radius > 0;
    }
    case SWEPT_SURF_nt: {
        const node* section = reinterpret_cast<const SWEPT_SURF_s*>(surface)->section;
        const int type = section == nullptr ? -1 : DS_node_type(section);
        // A missing section has type -1 and so gives true, the cautious answer.
        return !(type == LINE_nt || type == CIRCLE_nt || type == ELLIPSE_nt);
    }
    case BLENDED_EDGE_nt:
    case OFFSET_SURF_nt:
    case PARASURF_nt:
    case SPUN_SURF_nt:
    case CPS_nt:
    case PE_SURF_nt:
    case B_SURFACE_nt: return true;
    // A null surface arrives here as -1 and is reported like an unknown type.
    default:
        ERR_report(module_name, file_label, "QSU_self_obscuring", ERR_warning, 0, "received an unknown surface type.");
        return true;
    }
}
