// Coincidence of a point with a curve or with a piece of one. Each curve
// kind has its own test: closed forms for lines, circles and ellipses,
// cheap exclusions (boxes, hulls, the analytic surfaces and chart corridor
// of an intersection curve) followed by relaxation for the others. The
// answer compares a model-space distance with the tolerance.
//
// Invariants: the out-cvec is written on every return, the null cvec on
// false; the tolerance is the thread's `RES_linear` only while a test runs,
// and the caller's value is back on every way out, an unwinding error
// included (`RES_linear_scope`).
#include "kernel/intersect/coi.h"

#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"


#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "COI";
constexpr const char* file_label = "COI_PVECS_CURVES";
constexpr double two_pi = 6.283185307179586;

double snapped(double d) { return std::fabs(d) < RES_small ? 0.0 : d; }

// P within tolerance t of Q: coordinate differences below 1e-18 count as
// zero and the squared distance is at most t squared.
bool within(vector p, vector q, double t)
{
    const double dx = snapped(p.x - q.x), dy = snapped(p.y - q.y), dz = snapped(p.z - q.z);
    return dx * dx + dy * dy + dz * dz <= t * t;
}

const cvec null_cvec{nullptr, null_vector, NULL_DOUBLE};

bool pvec_line(cvec* out, vector p, node* curve, double t)
{
    const auto* line = reinterpret_cast<const LINE_s*>(curve);
    const double lambda = dot(p - line->pvec, line->direction);
    const vector foot = line->pvec + lambda * line->direction;
    if (!within(p, foot, t)) return false;
    QCU_set_cvec(out, curve, foot, lambda);
    return true;
}

bool pvec_circle(cvec* out, vector p, node* curve, double t)
{
    const auto* circle = reinterpret_cast<const CIRCLE_s*>(curve);
    const vector v = p - circle->centre;
    const double h = dot(v, circle->normal);
    if (std::fabs(h) > t) return false;
    if (std::fabs(std::sqrt(dot(v, v)) - circle->radius) > t) return false;
    const vector q = v - h * circle->normal;
    const double q_length = std::sqrt(dot(q, q));
    // Only a point within the tolerance of the centre has no projection, and
    // the radius test has refused it unless the circle is that small.
    if (q_length == 0.0) return false;
    const vector foot = circle->centre + (circle->radius / q_length) * q;
    if (!within(p, foot, t)) return false;
    QCU_set_cvec(out, curve, foot, NULL_DOUBLE);
    return true;
}

bool pvec_ellipse(cvec* out, vector p, node* curve, double t)
{
    const auto* ellipse = reinterpret_cast<const ELLIPSE_s*>(curve);
    const double a = ellipse->major_radius;
    const double b = ellipse->minor_radius;
    const vector e1 = ellipse->x_axis;
    const vector e2 = cross(ellipse->normal, ellipse->x_axis);
    const vector v = p - ellipse->centre;
    if (std::fabs(dot(v, ellipse->normal)) > t) return false;
    const double rho = std::sqrt(dot(v, v));
    if (rho - a > t) return false;
    if (b - rho > t) return false;
    const double x = dot(v, e1);
    const double y = dot(v, e2);
    double theta = std::atan2(a * y, b * x);
    // One correction step of the angle towards the foot of the normal.
    const double k = (b / a) * (b / a);
    const double s = std::sqrt(k * x * x + y * y);
    const double n = (1 - k) * (b - s) * x * y;
    const double d = (k * k * x * x + y * y) * a;
    if (d > std::fabs(n)) theta += n / d;
    const vector foot = ellipse->centre + (a * std::cos(theta)) * e1 + (b * std::sin(theta)) * e2;
    if (theta < 0) theta += two_pi;
    if (theta >= two_pi) theta -= two_pi;
    if (!within(p, foot, t)) return false;
    QCU_set_cvec(out, curve, foot, theta);
    return true;
}

// Estimate and relax P onto the curve; true when the relaxed point lies
// within t (the out-cvec then holds it).
bool relax_onto_curve(cvec* out, vector p, node* curve, double t, int control, bool must_converge)
{
    REL_cu_est_s estimate{};
    REL_est_parm_on_curve(&estimate, curve, p);
    int code = 0;
    if (!REL_to_curve(out, &code, control, &estimate, 0)) return false;
    if (must_converge && code != 0) return false;
    return within(p, out->pvec, t);
}

bool pvec_b_curve(cvec* out, vector p, node* curve, double t)
{
    box whole{};
    QCU_reg_box(&whole, curve, NULL_DOUBLE, NULL_DOUBLE, false, nullptr);
    if (!COI_pvec_in_box(p, whole, t)) return false;
    return relax_onto_curve(out, p, curve, t, 1, false);
}

bool is_analytic_surface(const node* surface)
{
    if (surface == nullptr) return false;
    const int type = DS_node_type(surface);
    return type == PLANE_nt || type == CYLINDER_nt || type == CONE_nt || type == SPHERE_nt || type == TORUS_nt;
}

bool pvec_sp_curve(cvec* out, vector p, node* curve, double t)
{
    node* surface = reinterpret_cast<SP_CURVE_s*>(curve)->surface;
    if (is_analytic_surface(surface)) {
        svec on_surface{};
        if (!COI_pvec_surface(&on_surface, p, surface)) return false;
    } else if (surface != nullptr && DS_node_type(surface) == B_SURFACE_nt) {
        const auto* data = reinterpret_cast<B_SURFACE_s*>(surface)->data;
        if (data != nullptr && data->bx.x.low != NULL_DOUBLE && !COI_pvec_in_box(p, data->bx, NULL_DOUBLE))
            return false;
    }
    return relax_onto_curve(out, p, curve, t, 1, false);
}

struct pe_segment_walk {
    vector p;
    cvec* out;
    node* curve;
    double t;
    bool found;
};

// One basic segment over [t_low, t_high] of the curve's parameter: the
// estimate is made on this segment and mapped into its interval; the first
// segment whose relaxed point lies within t stops the walk.
int pe_segment(node* leaf, double t_low, double t_high, int, int, void* data)
{
    if (leaf == nullptr || DS_node_type(leaf) != BASIC_SEGMENT_nt) return 1;
    auto* segment = reinterpret_cast<BASIC_SEGMENT_s*>(leaf);
    auto* walk = static_cast<pe_segment_walk*>(data);
    if (segment->segment_box.x.low != NULL_DOUBLE && !COI_pvec_in_box(walk->p, segment->segment_box, walk->t))
        return 1;
    if (!CNS_pvec_in_hull(walk->p, segment->hull)) return 1;
    REL_cu_est_s estimate{};
    REL_est_parm_basic_seg(&estimate, walk->curve, segment, walk->p, t_low, t_high);
    int code = 0;
    if (!REL_to_curve(walk->out, &code, 1, &estimate, 0)) return 1;
    walk->found = within(walk->p, walk->out->pvec, walk->t);
    return walk->found ? 0 : 1;
}

bool pvec_pe_curve(cvec* out, vector p, node* curve, double t)
{
    pe_segment_walk walk{p, out, curve, t, false};
    QCU_all_basic_segs_do(reinterpret_cast<PE_CURVE_s*>(curve)->approx, 4, 3, 0.0, 1.0, pe_segment, &walk);
    return walk.found;
}

// The number of hvecs a received hvec field really holds, however many its
// count claims.
int held_hvecs(const void* owner, int claimed) { return std::clamp(claimed, 0, DS_variable_length(owner)); }

bool limit_compared(const LIMIT_s* limit)
{
    return limit != nullptr && (limit->type == 'T' || limit->type == 'O') && DS_variable_length(limit) >= 1;
}

bool pvec_intersection(cvec* out, vector p, node* curve, double t)
{
    auto* intersection = reinterpret_cast<INTERSECTION_s*>(curve);
    CHART_s* chart = QCU_ensure_chart(intersection);
    if (chart == nullptr)
        ERR_report(module_name, file_label, "coi_pvec_intersection", ERR_severe, 0, "Failed to calculate chart");

    // Ends and chart points answer with the given point itself.
    LIMIT_s* limits[2] = {intersection->start, intersection->end};
    for (int end = 0; end < 2; ++end) {
        if (!limit_compared(limits[end]) || !within(p, GDS_hvecs(limits[end]->hvec)[0].pvec, t)) continue;
        interval range{};
        QCU_intersection_interval(&range, NULL_INT, intersection);
        QCU_set_cvec(out, curve, p, end == 0 ? range.low : range.high);
        return true;
    }
    const int count = held_hvecs(chart, chart->chart_count);
    const hvec* points = GDS_hvecs(chart->hvec);
    for (int i = 0; i < count; ++i) {
        if (!within(p, points[i].pvec, t)) continue;
        QCU_set_cvec(out, curve, p, QCU_chart_index_to_parameter(i, chart));
        return true;
    }

    // Repeated queries at a point found before answer from the point cache.
    int index = NULL_INT;
    double cached_t = NULL_DOUBLE;
    svec first{}, second{};
    vector derivative{};
    if (QCU_closest_cached_svecs(intersection, p, &index, &cached_t, &first, &second, &derivative) &&
        RES_equal_relative(p.x, first.pvec.x) && RES_equal_relative(p.y, first.pvec.y) &&
        RES_equal_relative(p.z, first.pvec.z)) {
        QCU_set_cvec(out, curve, first.pvec, cached_t);
        QCU_increment_cache(intersection, index);
        return true;
    }

    int passes = 0;
    for (node* surface : intersection->surface) {
        if (!is_analytic_surface(surface)) continue;
        svec on_surface{};
        if (!COI_pvec_surface(&on_surface, p, surface)) return false;
        ++passes;
    }
    if (passes < 2) {
        bool near = false;
        for (int end = 0; end < 2 && !near; ++end) {
            if (!limit_compared(limits[end]) || DS_variable_length(limits[end]) < 2) continue;
            const hvec* h = GDS_hvecs(limits[end]->hvec);
            const vector chord = h[1].pvec - h[0].pvec;
            near = CNS_pvec_near_segment(p, h[0].pvec, h[1].pvec, std::sqrt(dot(chord, chord)));
        }
        for (int i = 0; i + 1 < count && !near; ++i)
            near = CNS_pvec_near_segment(p, points[i].pvec, points[i + 1].pvec, 1.4 * chart->chordal_error);
        if (!near) return false;
    }
    return relax_onto_curve(out, p, curve, t, 0, false);
}

bool pvec_silhouette(cvec* out, vector p, node* curve, double t)
{
    auto* silhouette = reinterpret_cast<SILHOUETTE_s*>(curve);
    out->pvec = null_vector;
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, curve);
    LIMIT_s* limits[2] = {silhouette->start, silhouette->end};
    for (int end = 0; end < 2; ++end) {
        if (limits[end] == nullptr || DS_variable_length(limits[end]) < 1) continue;
        const vector at = GDS_hvecs(limits[end]->hvec)[0].pvec;
        if (!within(p, at, t)) continue;
        QCU_set_cvec(out, curve, at, end == 0 ? space.range.low : space.range.high);
        return true;
    }
    return relax_onto_curve(out, p, curve, t, 0, true);
}

bool pvec_offset_curve(cvec* out, vector p, node* curve, double t)
{
    const auto* offset = reinterpret_cast<const OFFSET_CURVE_s*>(curve);
    cvec base{};
    REL_cu_est_s estimate{};
    REL_est_parm_on_curve(&estimate, offset->curve, p);
    int code = 0;
    if (!REL_to_curve(&base, &code, 1, &estimate, 0) || code != 0) return false;
    const vector off = p - base.pvec;
    if (std::fabs(std::fabs(offset->offset) - std::sqrt(dot(off, off))) > t) return false;
    QCU_parameterise_cvec(&base, 0);
    cvec on_offset{};
    if (QCU_cvec_at_parm(&on_offset, nullptr, 0, base.t, curve) == 4) return false;
    if (!within(p, on_offset.pvec, t)) return false;
    QCU_set_cvec(out, curve, p, base.t);
    return true;
}

bool pvec_curve_by_type(cvec* out, vector p, node* curve, double t)
{
    const int type = curve == nullptr ? 0 : DS_node_type(curve);
    switch (type) {
    case LINE_nt: return pvec_line(out, p, curve, t);
    case CIRCLE_nt: return pvec_circle(out, p, curve, t);
    case ELLIPSE_nt: return pvec_ellipse(out, p, curve, t);
    case INTERSECTION_nt: return pvec_intersection(out, p, curve, t);
    case SILHOUETTE_nt: return pvec_silhouette(out, p, curve, t);
    case OFFSET_CURVE_nt: return pvec_offset_curve(out, p, curve, t);
    case PE_CURVE_nt: return pvec_pe_curve(out, p, curve, t);
    case B_CURVE_nt: return pvec_b_curve(out, p, curve, t);
    case SP_CURVE_nt: return pvec_sp_curve(out, p, curve, t);
    case PARACURVE_nt:
    case CPC_nt:
        ERR_report(module_name, file_label, "COI_pvec_curve", ERR_mild_internal, 0,
                   "Old style parametric geometry code deleted");
        return false;
    default:
        ERR_report(module_name, file_label, "COI_pvec_curve", ERR_mild_internal, 0, "unrecognised curve type $node",
                   static_cast<void*>(curve));
        return false;
    }
}

}  // namespace

bool COI_pvec_curve(cvec* out, vector point, node* curve, double tolerance)
{
    const double t = tolerance == NULL_DOUBLE ? RES_linear() : tolerance;
    out->pvec = null_vector;
    bool found = false;
    {
        // Every service the per-kind tests call works to the caller's
        // tolerance while the test runs.
        RES_linear_scope resolution(t);
        if (resolution.accepted()) found = pvec_curve_by_type(out, point, curve, t);
    }
    if (!found) *out = null_cvec;
    return found;
}

bool COI_pvec_cvecs(cvec* out, vector point, const cvec* start, const cvec* end, double tolerance)
{
    const double t = tolerance == NULL_DOUBLE ? RES_linear() : tolerance;
    if (within(point, start->pvec, t)) {
        *out = *start;
        return true;
    }
    if (within(point, end->pvec, t)) {
        *out = *end;
        return true;
    }
    if (!COI_pvec_curve(out, point, start->curve, t)) return false;

    // The piece test is asked of the given point, at the caller's tolerance.
    const vector found = out->pvec;
    out->pvec = point;
    bool outside = true;
    {
        RES_linear_scope resolution(t);
        if (resolution.accepted()) outside = QCU_cvec_outside_bcurve(out, start, end) != 0;
    }
    out->pvec = found;
    return !outside;
}
