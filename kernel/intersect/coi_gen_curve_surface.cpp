// Whether a curve lies in a plane (lines, circles and ellipses in closed
// form, intersection curves by their defining surfaces or their chart,
// B-curves by their control polygon), and the general sampling test that
// the curve/surface table falls back on.
//
// Invariants: every test reads the nodes only; the null tolerance means
// the thread's `RES_linear`. The general test can only refute: it answers
// 3 or 2, never 0, and gives 4 only for a chain of offsets deeper than the
// geometry depth limit.
#include "kernel/intersect/coi.h"

#include "kernel/base/err.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "COI";
constexpr const char* file_label = "COI_GEN_CURVE_SURFACE";

double tolerance_or_linear(double t) { return t == NULL_DOUBLE ? RES_linear() : t; }

int type_of(const node* n) { return n == nullptr ? 1 : DS_node_type(n); }

// The surface a derived surface stands on, or null for any other kind.
node* base_of(node* surface)
{
    switch (type_of(surface)) {
    case OFFSET_SURF_nt: return reinterpret_cast<OFFSET_SURF_s*>(surface)->surface;
    case BLEND_BOUND_nt: return reinterpret_cast<BLEND_BOUND_s*>(surface)->blend;
    default: return nullptr;
    }
}

// True when the chain of offsets and blend bounds below the surface is
// longer than the geometry depth limit (a damaged or hostile model).
bool chain_too_deep(node* surface)
{
    int depth = 0;
    for (node* s = base_of(surface); s != nullptr; s = base_of(s))
        if (++depth > QSU_geometry_depth_limit) return true;
    return false;
}

bool on_surface(vector p, node* surface)
{
    svec found{};
    return COI_pvec_surface(&found, p, surface);
}

// Surfaces compared, a node with itself counting as the same surface.
bool surfaces_coincide(node* a, node* b)
{
    if (a == b) return true;
    const int code = COI_surface_surface(a, b);
    return code == 0 || code == 1;
}

}  // namespace

int COI__line_plane(node* curve, node* surface, double tolerance)
{
    const double t = tolerance_or_linear(tolerance);
    const auto* line = reinterpret_cast<const LINE_s*>(curve);
    const auto* plane = reinterpret_cast<const PLANE_s*>(surface);
    const double e = std::fabs(dot(line->direction, plane->normal));
    if (e > RES_angular()) return 3;
    const double f = std::fabs(dot(plane->normal, line->pvec - plane->pvec));
    return f + e * RES_size() <= t ? 0 : 3;
}

int COI__circle_plane(node* curve, node* surface, double tolerance)
{
    const double t = tolerance_or_linear(tolerance);
    const auto* circle = reinterpret_cast<const CIRCLE_s*>(curve);
    const auto* plane = reinterpret_cast<const PLANE_s*>(surface);
    const vector tilt = cross(circle->normal, plane->normal);
    const double m = circle->radius * circle->radius * dot(tilt, tilt);
    if (m > t * t) return 3;
    const double f = std::fabs(dot(plane->normal, circle->centre - plane->pvec));
    return f + std::sqrt(m) <= t ? 0 : 3;
}

int COI__ellipse_plane(node* curve, node* surface, double tolerance)
{
    const double t = tolerance_or_linear(tolerance);
    const auto* ellipse = reinterpret_cast<const ELLIPSE_s*>(curve);
    const auto* plane = reinterpret_cast<const PLANE_s*>(surface);
    const double f = std::fabs(dot(plane->normal, ellipse->centre - plane->pvec));
    if (f > t) return 3;
    const vector y = cross(ellipse->normal, ellipse->x_axis);
    const double ny = dot(plane->normal, y), nx = dot(plane->normal, ellipse->x_axis);
    const double rise = std::sqrt(ellipse->minor_radius * ellipse->minor_radius * ny * ny +
                                  ellipse->major_radius * ellipse->major_radius * nx * nx);
    return f + rise <= t ? 0 : 3;
}

int COI__gen_curve_surface(node* curve, node* surface)
{
    if (curve == nullptr || surface == nullptr) return 2;
    if (chain_too_deep(surface)) return 4;
    const double half_span = RES_size() * 0.1;
    if (ISS_may_be_discontinuous(surface)) return 2;

    QCU_p_space_class space{QCU_unbounded, QCU_unbounded, {NULL_DOUBLE, NULL_DOUBLE}, false};
    space.start = space.end = -1;
    QCU_classify_p_space(&space, curve);
    if (space.start < 0 || space.end < 0) return 2;
    double t0 = space.range.low, t1 = space.range.high;
    if (space.start == 3) t0 = -half_span;
    if (space.end == 3) t1 = half_span;
    if (t0 == NULL_DOUBLE || t1 == NULL_DOUBLE) return 2;

    const double d = (t1 - t0) / 3.0;
    for (const double t : {t0 + d, t0 + 2.0 * d, t1}) {
        cvec sample{};
        if (QCU_cvec_at_parm(&sample, nullptr, 0, t, curve) >= 4) {
            ERR_report(module_name, file_label, "COI__gen_curve_surface", ERR_warning, 0, "QCU_cvec_at_parm failed");
            continue;
        }
        if (!on_surface(sample.pvec, surface)) return 3;
    }
    return 2;
}

int COI__int_plane(node* curve, node* surface, double tolerance)
{
    const double t = tolerance_or_linear(tolerance);
    auto* intersection = reinterpret_cast<INTERSECTION_s*>(curve);
    const auto* plane = reinterpret_cast<const PLANE_s*>(surface);
    if (intersection->surface[0] == surface || intersection->surface[1] == surface) return 0;
    {
        QSU_depth_guard depth;
        if (!depth.entered) return 4;
        for (node* defining : intersection->surface)
            if (defining != nullptr && surfaces_coincide(defining, surface)) return 0;
    }

    CHART_s* chart = QCU_ensure_chart(intersection);
    if (chart == nullptr) return COI__gen_curve_surface(curve, surface);
    const int count = chart->chart_count < DS_variable_length(chart) ? chart->chart_count : DS_variable_length(chart);
    const hvec* points = GDS_hvecs(chart->hvec);
    const vector n = plane->normal;
    auto slope = [&](vector tangent) {
        const double length = std::sqrt(dot(tangent, tangent));
        return length > 0.0 ? std::fabs(dot(n, tangent)) / length : 0.0;
    };
    for (int i = 0; i < count; ++i) {
        if (std::fabs(dot(n, points[i].pvec - plane->pvec)) > t) return 3;
        if (i == 0) continue;
        const vector chord = points[i].pvec - points[i - 1].pvec;
        const double length = std::sqrt(dot(chord, chord));
        if (length * slope(points[i - 1].tangent) > t) return 3;
        if (i == count - 1 && length * slope(points[i].tangent) > t) return 3;
    }
    // Two points cannot show that the curve stays in the plane between
    // them: the general test decides, whatever the caller's quick flag.
    if (count <= 2) return COI__gen_curve_surface(curve, surface);
    return 0;
}

int COI__b_curve_plane(node* curve, node* surface, double tolerance)
{
    const double t = tolerance_or_linear(tolerance);
    const NURBS_CURVE_s* data = reinterpret_cast<B_CURVE_s*>(curve)->nurbs;
    const auto* plane = reinterpret_cast<const PLANE_s*>(surface);
    if (data == nullptr || data->bspline_vertices == nullptr || data->n_vertices < 1 || data->vertex_dim < 3 ||
        data->vertex_dim > 4 || DS_variable_length(data->bspline_vertices) < data->n_vertices * data->vertex_dim)
        return 2;
    const int dim = data->vertex_dim;
    const bool rational = data->rational && dim == 4;
    auto off_plane = [&](int i) {
        const double* v = data->bspline_vertices->vertices + i * dim;
        const double w = rational ? v[3] : 1.0;
        if (w == 0.0) return true;
        const vector p{v[0] / w, v[1] / w, v[2] / w};
        return std::fabs(dot(plane->normal, p - plane->pvec)) > t;
    };
    const int last = data->n_vertices - 1;
    if (off_plane(0) || off_plane(last)) return 3;
    for (int i = 1; i < last; ++i)
        if (off_plane(i)) return 3;
    return 0;
}
