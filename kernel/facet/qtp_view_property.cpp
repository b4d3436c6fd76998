// The view-dependent property of a face: whether the viewer sees it from
// its front, from its back, edge-on, or partly each way. Normal bounds
// decide first where the surface is parametric, the surface-kind test of
// `QSU_view` otherwise, and cylinders and cones left undecided are sampled
// across the face. The answer is for the face's outward side. Nothing here
// unwinds: a failed evaluation is reported and leaves the face undecided.
#include "kernel/facet/qtp.h"

#include "kernel/base/err.h"
#include "kernel/geometry/box.h"
#include "kernel/geometry/qtp.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "QTP";
constexpr const char* file_label = "QTP_VIEW_PROPERTY";
constexpr double pi = 3.141592653589793;

// More samples than a face of a full turn needs at the smallest step.
constexpr int sample_limit = 64;

int exchanged(int code)
{
    if (code == QTP_view_front) return QTP_view_back;
    if (code == QTP_view_back) return QTP_view_front;
    return code;
}

// The sign of the line of sight against the oriented normal at (u, v):
// true when it is not zero and agrees with the earlier points. A point that
// does not evaluate, or has no normal, answers false.
bool try_point(int* last_sign, double u, double v, int count, node* surface, const QSU_view_t& view)
{
    svec at{};
    vector derivs[4] = {null_vector, null_vector, null_vector, null_vector};
    if (QSU_svec_at_parms(&at, derivs, 1, 1, u, v, surface, false, false) == 1 || vector_is_null(at.pvec)) {
        ERR_report(module_name, file_label, "try_point", ERR_mild_internal, 0, "QSU_svec_at_parms went wrong");
        return false;
    }
    vector normal = null_vector;
    if (QSU_normal(&normal, &at, true) != 0 || vector_is_null(normal)) {
        ERR_report(module_name, file_label, "try_point", ERR_mild_internal, 0, "QSU_normal went wrong");
        return false;
    }
    const double d = view.from_infinity ? dot(normal, view.vec) : dot(normal, at.pvec - view.vec);
    const int sign = std::fabs(d) <= RES_linear() ? 0 : (d > 0 ? 1 : -1);
    const bool agrees = sign != 0 && (count == 0 || sign == *last_sign);
    *last_sign = sign;
    return agrees;
}

// Samples a cylinder or cone face along u at a fixed v.
int sample_across(node* surface, interval u, interval v, const QSU_view_t& view)
{
    double theta = 0.0;
    double at_v = v.low;
    if (DS_node_type(surface) == CYLINDER_nt) {
        const auto* c = reinterpret_cast<const CYLINDER_s*>(surface);
        if (view.from_infinity) {
            theta = pi / 2;
        } else {
            const vector w = view.vec - c->pvec;
            const double wa = dot(w, c->axis);
            const double h = std::sqrt(std::fmax(dot(w, w) - wa * wa, 0.0));
            // An eye inside (or on) the cylinder has no tangent line: no step.
            theta = h > c->radius ? std::acos(c->radius / h) : 0.0;
            if (theta > pi / 2) theta = pi - theta;
        }
    } else {
        const auto* c = reinterpret_cast<const CONE_s*>(surface);
        if (c->sin_half_angle == 0.0 || c->cos_half_angle == 0.0) return QTP_view_mixed;
        const double apex_v = -c->radius * c->cos_half_angle / c->sin_half_angle;
        const vector apex = c->pvec + apex_v * c->axis;
        const vector w = view.from_infinity ? view.vec : apex - view.vec;
        const vector m = MAT_normalise(cross(w, c->axis));
        const vector p = cross(m, c->axis);
        const double pw = dot(p, w);
        double cosine = dot(w, c->axis) * c->sin_half_angle / c->cos_half_angle;
        if (!view.from_infinity) cosine -= c->radius;
        cosine = pw != 0.0 ? cosine / pw : 2.0;
        if (std::fabs(cosine) > 1 + RES_linear()) cosine = 0.0;
        theta = std::acos(std::fmax(-1.0, std::fmin(1.0, cosine)));
        if (theta > pi / 2) theta = pi - theta;
        if (std::fabs(v.low - apex_v) <= RES_angular()) at_v = v.high;
    }
    if (theta < 0.5 - RES_angular()) return QTP_view_mixed;
    // The u range is the face's: bounded by the step count, not trusted.
    if ((u.high - u.low) / theta > sample_limit) return QTP_view_mixed;
    int sign = 0;
    int count = 0;
    bool agreed = true;
    for (double x = u.low; x < u.high && agreed; x += theta) agreed = try_point(&sign, x, at_v, count++, surface, view);
    if (agreed) agreed = try_point(&sign, u.high, at_v, count, surface, view);
    if (!agreed) return QTP_view_mixed;
    return sign > 0 ? QTP_view_back : QTP_view_front;
}

bool bounded_by_normals(node* surface, bool under_offset)
{
    switch (DS_node_type(surface)) {
    case PARASURF_nt:
    case SWEPT_SURF_nt:
    case SPUN_SURF_nt:
    case CPS_nt:
    case B_SURFACE_nt: return true;
    case PE_SURF_nt: return !under_offset;
    default: return false;
    }
}

int normal_bound_test(node* face, node* surface, node* judged, const box& face_box, const QSU_view_t& view)
{
    if (view.from_infinity) {
        vector g = null_vector, second = null_vector;
        int kind = 0;
        if (QSU_plane_of_surface(&g, &second, &kind, judged) == 0 && !vector_is_null(g)) {
            const vector c = MAT_snap_small_components(
                cross(MAT_snap_small_components(view.vec), MAT_snap_small_components(g)));
            if (dot(c, c) <= RES_angular_squared()) return QTP_view_edge_on;
        }
    }
    box normals = null_box;
    interval u{}, v{};
    if (QTP_parameter_box(&u, &v, face, 1, nullptr) == 1) {
        if (QSU_reg_normal_bound(&normals, nullptr, surface, u, v, 0) != 0) normals = null_box;
    } else {
        QSU_normal_box(&normals, RES_size_box(), surface);
    }
    if (normals.x.low == NULL_DOUBLE) return QTP_view_mixed;
    interval range{};
    double K = 0.0;
    if (view.from_infinity) {
        range = AGA_box_dot_vector(normals, view.vec);
        K = RES_angular();
    } else {
        const vector e = view.vec;
        const box shifted{{face_box.x.low - e.x, face_box.x.high - e.x},
                          {face_box.y.low - e.y, face_box.y.high - e.y},
                          {face_box.z.low - e.z, face_box.z.high - e.z}};
        range = AGA_box_dot_box(normals, shifted);
        K = RES_linear();
    }
    if (range.high < -K) return QTP_view_front;
    if (range.low > K) return QTP_view_back;
    if (std::fabs(range.high) > K || std::fabs(range.low) > K) return QTP_view_mixed;
    return QTP_view_edge_on;
}

int surface_kind_test(node* surface, const box& face_box, const QSU_view_t& view)
{
    switch (QSU_view(surface, face_box, view)) {
    case QSU_view_front: return QTP_view_front;
    case QSU_view_back: return QTP_view_back;
    case QSU_view_edge_on: return QTP_view_edge_on;
    default: return QTP_view_mixed;
    }
}

// Whether the face's outward side is the back of its surface. In a general
// body the outside is where the face's front looks: the region of its front
// shell, the first region being the body's exterior.
bool outward_is_back(const FACE_s* face)
{
    const SHELL_s* shell = face->shell;
    if (shell == nullptr) return face->sense == '-';
    const BODY_s* body = shell->region != nullptr ? shell->region->body : shell->body;
    if (body == nullptr || body->body_type != 6) return face->sense == '-';
    const SHELL_s* front = face->front_shell;
    const bool first_region = front != nullptr && front->region != nullptr && front->region == body->region;
    return face->sense == '-' ? first_region : !first_region;
}

}  // namespace

int QTP_view_property(node* face_node, const QSU_view_t* view)
{
    auto* face = reinterpret_cast<FACE_s*>(face_node);
    node* surface = face->surface;
    if (surface == nullptr) return QTP_view_no_surface;
    node* judged = surface;
    const bool under_offset = DS_node_type(surface) == OFFSET_SURF_nt;
    if (under_offset) judged = reinterpret_cast<OFFSET_SURF_s*>(surface)->surface;
    if (judged == nullptr) return QTP_view_mixed;
    box face_box = null_box;
    BOX_topol_item(&face_box, face_node, 0);
    int result = bounded_by_normals(judged, under_offset) ? normal_bound_test(face_node, surface, judged, face_box, *view)
                                                          : surface_kind_test(surface, face_box, *view);
    const int type = DS_node_type(surface);
    if (result == QTP_view_mixed && (type == CYLINDER_nt || type == CONE_nt)) {
        interval u{}, v{};
        if (QTP_face_uv_box(&u, &v, face) == 1) result = sample_across(surface, u, v, *view);
    }
    return outward_is_back(face) ? exchanged(result) : result;
}
