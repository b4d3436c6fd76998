// Boxes of curve pieces in axes of their own (nabx): a centre, three
// orthonormal axes and a half-extent along each. Lines and conics are boxed
// in closed form in their own planes; the other kinds take a frame along
// the chord of the piece (`QCU__create_nabx_curve_axis`) and widen a box
// held in that frame's coordinates: B-curves by the Bezier control polygons
// of the halves of their knot spans, intersection curves by the control
// polygons of cubic Hermite pieces between marched points, SP- and PE
// curves by their extreme points along the six frame directions (SP-curves
// falling back on marched points).
//
// Invariants:
// - Every builder clears the nabx first (kind 0, zero centre, axes and
//   half-extents) and answers 0 (made) or 2 (failed).
// - A frame box only grows; every point added, and every control polygon
//   widened by, lies inside it, so the finished nabx holds the piece.
// - The nabx kind is the number of half-extents above `RES_linear`, except
//   for conic arcs and whole conics, which are flat (kind 2) by shape.
// - A B-curve piece is boxed whole or not at all: an interval that leaves a
//   non-periodic range, runs backwards on one, or a span that cannot be
//   converted fails the call; a periodic piece that wraps is boxed in its
//   two parts.
// - Work memory taken for extreme searches and marches is freed on every
//   exit, an unwind included.
#include "kernel/geometry/qcu.h"

#include "kernel/base/err.h"
#include "kernel/construct/bcu.h"
#include "kernel/construct/cns.h"
#include "kernel/data/ds.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/mar.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

namespace {

constexpr const char* module_name = "QCU";
constexpr const char* file_label = "QCU_NABX_CURVES";
constexpr double two_pi = 2.0 * std::numbers::pi;

// B-spline workspace up to this many doubles lives on the stack.
constexpr int stack_doubles = 40;

int type_of(const node* n) { return n == nullptr ? 0 : DS_node_type(n); }
char sense_of(const node* curve) { return reinterpret_cast<const LINE_s*>(curve)->sense; }

double length_of(vector v) { return std::sqrt(dot(v, v)); }

void clear_nabx(nabx* out)
{
    out->kind = 0;
    out->centre = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        out->axis[i] = {0, 0, 0};
        out->half_length[i] = 0;
    }
}

int kind_of(const nabx& n)
{
    int kind = 0;
    for (double e : n.half_length)
        if (e > RES_linear()) ++kind;
    return kind;
}

// A box in the coordinates of a frame (p . X, p . Y, p . Z); empty until
// its first point.
struct frame_box {
    vector high{-DBL_MAX, -DBL_MAX, -DBL_MAX};
    vector low{DBL_MAX, DBL_MAX, DBL_MAX};
};

void QCU__nabx_add_point(frame_box* b, vector p, const vector frame[3])
{
    const vector y{dot(frame[0], p), dot(frame[1], p), dot(frame[2], p)};
    b->high = {std::max(b->high.x, y.x), std::max(b->high.y, y.y), std::max(b->high.z, y.z)};
    b->low = {std::min(b->low.x, y.x), std::min(b->low.y, y.y), std::min(b->low.z, y.z)};
}

// The nabx of a frame box: its middle mapped back through the transposed
// frame, half its widths and the kind they give.
void nabx_of_frame_box(nabx* out, const frame_box& b, const vector frame[3])
{
    const vector mid = 0.5 * (b.high + b.low);
    out->centre = mid.x * frame[0] + mid.y * frame[1] + mid.z * frame[2];
    const double half[3] = {0.5 * (b.high.x - b.low.x), 0.5 * (b.high.y - b.low.y), 0.5 * (b.high.z - b.low.z)};
    for (int i = 0; i < 3; ++i) {
        out->axis[i] = frame[i];
        out->half_length[i] = half[i];
    }
    out->kind = kind_of(*out);
}

// The point of the curve at t; false when it cannot be evaluated.
bool point_at(vector* p, node* curve, double t)
{
    cvec c{};
    if (QCU_cvec_at_parm(&c, nullptr, 0, t, curve) == 4) return false;
    *p = c.pvec;
    return true;
}

// The bounded piece between the cvecs at t0 and t1, oriented by the
// curve's sense.
bounded_curve piece_between(const cvec* at_t0, const cvec* at_t1, node* curve)
{
    return sense_of(curve) == '-' ? CNS_bcurve_of_cvecs(at_t1, at_t0) : CNS_bcurve_of_cvecs(at_t0, at_t1);
}

// Doubles on the stack up to `stack_doubles`, else a temporary block.
class work_doubles {
public:
    explicit work_doubles(int n)
    {
        if (n > stack_doubles) {
            block_ = static_cast<double*>(DS_alloc(n * int(sizeof(double)), 2, nullptr));
            data_ = block_;
        }
    }
    ~work_doubles()
    {
        if (block_ != nullptr) DS_free(block_);
    }
    work_doubles(const work_doubles&) = delete;
    work_doubles& operator=(const work_doubles&) = delete;
    double* data() { return data_; }

private:
    double stack_[stack_doubles] = {};
    double* block_ = nullptr;
    double* data_ = stack_;
};

// ------------------------------------------------------------------ periodic pieces

// Splits [t0, t1] of a periodic range [low, high] into its pieces in the
// base period: 1 piece (in `first`), 2 when the interval wraps over the
// seam, 0 when an end cannot be pulled into the period.
int QCU__split_periodic_interval(interval* first, interval* second, double t0, double t1, double low, double high)
{
    const double angular = RES_angular();
    const double period = high - low;
    if (t1 - t0 >= period - angular) {
        *first = {low, high};
        return 1;
    }
    double start = t0, end = t1;
    if (!RES_pull_parm_into_zeroth(start, low, period) || !RES_pull_parm_into_zeroth(end, low, period)) return 0;
    if (std::fabs(end - low) <= angular && std::fabs(t1 - t0) > angular) end = high;
    if (end >= start - angular) {
        *first = {start, std::max(start, end)};
        return 1;
    }
    *first = {start, high};
    *second = {low, end};
    return 2;
}

// ------------------------------------------------------------------ conics

// The circle's arc from a to b (a < b, b - a at most a turn).
int QCU__reg_nabx_circle_arc(nabx* out, const CIRCLE_s* circle, node* curve, double a, double b)
{
    vector p0{}, p1{}, pm{};
    if (!point_at(&p0, curve, a) || !point_at(&p1, curve, b) || !point_at(&pm, curve, 0.5 * (a + b))) return 2;
    const vector c = circle->centre;
    const double rho = circle->radius;
    const vector axis1 = MAT_normalise_scaled(pm - c);
    const double u = dot(p0 - c, axis1);
    const vector axis2 = cross(circle->normal, axis1);
    out->axis[0] = axis1;
    out->axis[1] = axis2;
    out->half_length[0] = std::fabs(rho - u) / 2;
    out->centre = c + ((u + rho) / 2) * axis1;
    out->half_length[1] = b - a > std::numbers::pi + RES_angular() ? rho : std::fabs(dot(p0 - c, axis2));
    out->half_length[2] = 0;
    out->kind = 2;
    return 0;
}

// The parameters of the two points of the ellipse extreme along d.
void ellipse_extremes(double theta[2], const ELLIPSE_s* e, vector d)
{
    const vector y_axis = cross(e->normal, e->x_axis);
    theta[0] = std::atan2(dot(d, y_axis) * e->minor_radius, dot(d, e->x_axis) * e->major_radius);
    theta[1] = theta[0] + std::numbers::pi;
}

// Reach of the elliptic arc along `axis` from its start p0: below the
// start (`lower`, a magnitude) and beyond it (`upper`, from the chord
// length `length`). False when an extreme point cannot be evaluated.
bool QCU__nabx_ellipse_extent(double* lower, double* upper, const ELLIPSE_s* e, node* curve,
                              const bounded_curve& arc, vector p0, vector axis, double length)
{
    *lower = 0;
    *upper = length;
    double theta[2];
    ellipse_extremes(theta, e, axis);
    for (double t : theta) {
        cvec m{};
        if (QCU_cvec_at_parm(&m, nullptr, 0, t, curve) == 4) return false;
        if (QCU_cvec_outside_bcurve(&m, arc.start, arc.end) != 0) continue;
        const double p = dot(m.pvec - p0, axis);
        if (std::fabs(p) <= RES_linear()) continue;
        if (p <= 0) *lower = std::fabs(p);
        else if (p >= *upper) *upper = p;
    }
    return true;
}

// The signed projection on `axis` of the arc point farthest from the chord
// through p0 (the arc lies on one side of its chord).
bool QCU__nabx_ellipse_side(double* side, const ELLIPSE_s* e, node* curve, const bounded_curve& arc, vector p0,
                            vector axis)
{
    *side = 0;
    double theta[2];
    ellipse_extremes(theta, e, axis);
    for (double t : theta) {
        cvec m{};
        if (QCU_cvec_at_parm(&m, nullptr, 0, t, curve) == 4) return false;
        if (QCU_cvec_outside_bcurve(&m, arc.start, arc.end) != 0) continue;
        const double p = dot(m.pvec - p0, axis);
        if (std::fabs(p) > std::fabs(*side)) *side = p;
    }
    return true;
}

// The ellipse's arc from a to b (a < b), in the frame of its chord.
int QCU__reg_nabx_ellipse_arc(nabx* out, const ELLIPSE_s* e, node* curve, double a, double b)
{
    cvec at_a{}, at_b{};
    if (QCU_cvec_at_parm(&at_a, nullptr, 0, a, curve) == 4 || QCU_cvec_at_parm(&at_b, nullptr, 0, b, curve) == 4)
        return 2;
    const bounded_curve arc = piece_between(&at_a, &at_b, curve);
    const vector p0 = at_a.pvec;
    const vector chord = at_b.pvec - p0;
    const double length = length_of(chord);
    const vector axis1 = MAT_normalise_scaled(chord);
    const vector axis2 = cross(e->normal, axis1);
    out->axis[0] = axis1;
    out->axis[1] = axis2;
    out->centre = p0;
    out->kind = 2;

    double lower = 0, upper = 0;
    if (!QCU__nabx_ellipse_extent(&lower, &upper, e, curve, arc, p0, axis1, length)) return 2;
    out->half_length[0] = (upper + lower) / 2;
    out->centre = out->centre + ((upper - lower) / 2) * axis1;

    double side = 0;
    if (!QCU__nabx_ellipse_side(&side, e, curve, arc, p0, axis2)) return 2;
    out->half_length[1] = std::fabs(side) / 2;
    out->centre = out->centre + (side / 2) * axis2;
    out->half_length[2] = 0;
    return 0;
}

// A conic piece: a point for an empty interval; otherwise both ends in
// [0, 2 pi), the end moved a turn on when it falls before the start, and an
// arc unless the ends then meet (a whole turn).
template <class WholeFn, class ArcFn>
int conic_nabx(nabx* out, node* curve, double t0, double t1, WholeFn whole, ArcFn arc)
{
    clear_nabx(out);
    const double angular = RES_angular();
    if (std::fabs(t1 - t0) <= angular) {
        vector p0{}, p1{};
        if (!point_at(&p0, curve, t0) || !point_at(&p1, curve, t1)) return 2;
        out->centre = 0.5 * (p0 + p1);
        return 0;
    }
    double a = t0, b = t1;
    if (!RES_pull_parm_into_zeroth(a, 0.0, two_pi) || !RES_pull_parm_into_zeroth(b, 0.0, two_pi)) return 2;
    if (a > b + angular) b += two_pi;
    if (std::fabs(b - a) > angular) return arc(a, b);
    whole();
    return 0;
}

// ------------------------------------------------------------------ B-curves

// Widens the frame box by the Bezier control polygons of the two halves of
// the span piece [a, b]. False when a half cannot be converted.
bool QCU__nabx_b_curve_span(frame_box* fb, const NURBS_CURVE_s* nurbs, double a, double b, const vector frame[3])
{
    const int p = nurbs->degree;
    const int count = p + 1;
    work_doubles vertices(count * nurbs->vertex_dim);
    work_doubles local_knots(2 * p);
    const double m = 0.5 * (a + b);
    const double ends[3] = {a, m, b};
    for (int half = 0; half < 2; ++half) {
        if (BCU_bezier_between(vertices.data(), local_knots.data(), nurbs, ends[half], ends[half + 1]) != 0)
            return false;
        QSU_bezier_polygon_extents(&fb->high, &fb->low, vertices.data(), count, nurbs->rational, frame);
    }
    return true;
}

// Widens the frame box by every knot span meeting [t0, t1] (clipped to it).
// False when the interval leaves the curve's range or a span fails.
bool QCU__nabx_b_curve_spans(frame_box* fb, B_CURVE_s* curve, double t0, double t1, const vector frame[3])
{
    const double angular = RES_angular();
    const interval range = QCU_b_curve_interval(curve);
    if (t0 < range.low - angular || t1 > range.high + angular) return false;
    if (t1 - t0 <= angular) return true;
    const NURBS_CURVE_s* nurbs = curve->nurbs;
    const double* knots = nurbs->knots->knots;
    for (int i = 0; i + 1 < nurbs->n_knots; ++i) {
        const double low = std::max(knots[i], t0), high = std::min(knots[i + 1], t1);
        if (high - low > angular && !QCU__nabx_b_curve_span(fb, nurbs, low, high, frame)) return false;
    }
    return true;
}

// Whether the B-curve's data can be read as a polygon of Cartesian (3) or
// homogeneous (4) points over its stored knots.
bool b_curve_data_usable(const B_CURVE_s* curve)
{
    const NURBS_CURVE_s* n = curve->nurbs;
    if (n == nullptr || n->knots == nullptr || n->knot_mult == nullptr || n->bspline_vertices == nullptr) return false;
    if (n->vertex_dim != (n->rational ? 4 : 3) || n->degree < 1 || n->n_knots < 2) return false;
    return DS_variable_length(n->knots) >= n->n_knots && DS_variable_length(n->knot_mult) >= n->n_knots;
}

// ------------------------------------------------------------------ intersection curves

// What the march callback of the intersection builder keeps.
struct hermite_march {
    const vector* frame;
    frame_box* box;
    int direction;        // +1 for sense '+', -1 for '-'
    double signed_period; // the period with the sign of `direction`; 0 when not periodic
    bool have_previous;
    vector previous_point;
    vector previous_tangent;
    double previous_t;
};

// Adds the Bezier control polygon of the cubic Hermite piece from the
// previous marched point to this one. The march gives tangents in its own
// direction, and the parameter runs that way times `direction`, so the
// inner control points lie |h| / 3 along the tangents.
int QCU__nabx_add_hermite_step(MAR_controls*, MAR_step** ring, void* data)
{
    auto* s = static_cast<hermite_march*>(data);
    const MAR_step* step = ring[0];
    const vector p = step->cvec->pvec;
    const vector tangent = step->tangent;
    if (vector_is_null(tangent)) return MAR_stop;
    const double t = step->cvec->t;
    if (s->have_previous) {
        double h = t - s->previous_t;
        if (std::fabs(h) > RES_angular()) {
            if (s->signed_period != 0 && h * s->direction < 0) h += s->signed_period;
            const double reach = std::fabs(h) / 3;
            QCU__nabx_add_point(s->box, s->previous_point + reach * s->previous_tangent, s->frame);
            QCU__nabx_add_point(s->box, p - reach * tangent, s->frame);
        }
    }
    QCU__nabx_add_point(s->box, p, s->frame);
    s->have_previous = true;
    s->previous_point = p;
    s->previous_tangent = tangent;
    s->previous_t = t;
    return MAR_accept;
}

// ------------------------------------------------------------------ SP- and PE curves

// Box of the bounded piece from its ends and its extreme points along the
// six frame directions; false when a search fails.
bool curve_extremes(nabx* out, const bounded_curve& piece, const vector frame[3])
{
    DS_temp_scope work;
    for (int i = 0; i < 3; ++i) out->axis[i] = frame[i];
    frame_box fb;
    QCU__nabx_add_point(&fb, piece.start->pvec, frame);
    QCU__nabx_add_point(&fb, piece.end->pvec, frame);
    cvec start = *piece.start, end = *piece.end;
    for (int i = 0; i < 6; ++i) {
        const vector d = i < 3 ? frame[i] : -frame[i - 3];
        cvec** list = nullptr;
        int length = 0;
        const int result = QCU_extreme_cvec(&list, &length, &start, &end, d.x, d.y, d.z, false);
        if (result == 0) {
            if (length > 0 && list != nullptr && list[0] != nullptr) QCU__nabx_add_point(&fb, list[0]->pvec, frame);
        } else if (result == 3) {
            ERR_report(module_name, file_label, "curve_extremes", ERR_mild_internal, 0,
                       "failed to determine extreme for $bounded_curve", static_cast<const void*>(&piece));
            return false;
        } else if (result != 1 && result != 2) {
            ERR_report(module_name, file_label, "curve_extremes", ERR_mild_internal, 0,
                       "unexpected enum from QCU_extreme_cvec");
            return false;
        }
    }
    nabx_of_frame_box(out, fb, frame);
    return true;
}

// Box of the points of a march along the piece, each half-extent 5 per
// cent wider than theirs and, where not vanishing, grown by the march's
// chordal error. False when the march fails.
bool QCU__nabx_marched_points(nabx* out, const bounded_curve& piece, const vector frame[3])
{
    DS_temp_scope work;
    cvec start = *piece.start, end = *piece.end;
    MAR_result result{};
    MAR_buffer_request request{};
    request.chordal_error = 1;
    vector* points = MAR_buffer_control(&result, &start, &end, nullptr, &request, nullptr);
    // A failed march may still hand back a block (the start point alone):
    // owned before the status is read, so that it is freed on every way out.
    DS_block_scope own(points);
    if (points == nullptr || result.status == MAR_failure) return false;
    const int count = result.n_steps + 1;
    frame_box fb;
    for (int i = 0; i < count; ++i) QCU__nabx_add_point(&fb, points[i], frame);
    if (count == 2) {
        cvec middle{};
        if (QCU_mid_cvec(&middle, &start, &end, 0) != 4) QCU__nabx_add_point(&fb, middle.pvec, frame);
    }
    nabx_of_frame_box(out, fb, frame);
    const double chordal = result.chordal_error != NULL_DOUBLE ? result.chordal_error : 0.0;
    for (double& e : out->half_length) {
        e *= 1.05;
        if (std::fabs(e) > RES_relative) e += chordal;
    }
    out->kind = kind_of(*out);
    return true;
}

// The ends of the piece as cvecs; false (reported) when one fails.
bool piece_ends(cvec* at_t0, cvec* at_t1, node* curve, double t0, double t1, const char* routine)
{
    if (QCU_cvec_at_parm(at_t0, nullptr, 0, t0, curve) != 4 && QCU_cvec_at_parm(at_t1, nullptr, 0, t1, curve) != 4)
        return true;
    ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "failed to evaluate an end of $=node",
               static_cast<void*>(curve));
    return false;
}

}  // namespace

// ---------------------------------------------------------------------- frame of a piece

int QCU__create_nabx_curve_axis(vector* first, vector* second, vector* third, node* curve, double t0, double t1)
{
    *first = *second = *third = null_vector;
    const double tol = RES_linear();
    cvec c{};
    vector d[2];
    const int status = QCU_cvec_at_parm(&c, d, 1, t0, curve);
    if (status == 1 || status == 4 || vector_is_null(d[1])) {
        ERR_report(module_name, file_label, "QCU__create_nabx_curve_axis", ERR_mild_internal, 0,
                   "QCU_cvec_at_parm failed to calculate derivatives of supplied curve");
        return 2;
    }
    const vector p0 = d[0];
    vector tangent = d[1];
    vector p1{};
    if (!point_at(&p1, curve, t1) || (length_of(p1 - p0) <= tol && !point_at(&p1, curve, 0.5 * (t0 + t1)))) {
        ERR_report(module_name, file_label, "QCU__create_nabx_curve_axis", ERR_mild_internal, 0,
                   "QCU_cvec_at_parm failed to calculate point on supplied curve");
        return 2;
    }
    vector x{1, 0, 0};
    if (length_of(p1 - p0) <= tol) tangent = {0, 0, -1};
    else x = MAT_normalise_scaled(p1 - p0);
    const vector normal = cross(x, tangent);
    const vector y = length_of(normal) <= tol ? MAT_perpendicular(x) : MAT_normalise_scaled(normal);
    *first = x;
    *second = y;
    *third = MAT_normalise_scaled(cross(y, x));
    return 0;
}

// ---------------------------------------------------------------------- lines and conics

int QCU__reg_nabx_line(nabx* out, node* curve, double t0, double t1)
{
    clear_nabx(out);
    vector centre{}, end{};
    if (!point_at(&centre, curve, 0.5 * (t0 + t1))) return 2;
    out->centre = centre;
    if (std::fabs(t1 - t0) <= RES_angular()) return 0;
    if (!point_at(&end, curve, t1)) return 2;
    out->kind = 1;
    out->axis[0] = reinterpret_cast<LINE_s*>(curve)->direction;
    out->half_length[0] = length_of(end - centre);
    return 0;
}

int QCU__reg_nabx_circle(nabx* out, node* curve, double t0, double t1)
{
    const auto* c = reinterpret_cast<CIRCLE_s*>(curve);
    return conic_nabx(
        out, curve, t0, t1,
        [&] {
            out->kind = 2;
            out->centre = c->centre;
            out->axis[0] = c->x_axis;
            out->axis[1] = cross(c->normal, c->x_axis);
            out->half_length[0] = out->half_length[1] = c->radius;
        },
        [&](double a, double b) { return QCU__reg_nabx_circle_arc(out, c, curve, a, b); });
}

int QCU__reg_nabx_ellipse(nabx* out, node* curve, double t0, double t1)
{
    const auto* e = reinterpret_cast<ELLIPSE_s*>(curve);
    return conic_nabx(
        out, curve, t0, t1,
        [&] {
            out->kind = 2;
            out->centre = e->centre;
            out->axis[0] = e->x_axis;
            out->axis[1] = cross(e->normal, e->x_axis);
            out->half_length[0] = e->major_radius;
            out->half_length[1] = e->minor_radius;
        },
        [&](double a, double b) { return QCU__reg_nabx_ellipse_arc(out, e, curve, a, b); });
}

// ---------------------------------------------------------------------- curves in a frame

int QCU__reg_nabx_intersection(nabx* out, node* curve, double t0, double t1, vector a, vector b, vector c)
{
    clear_nabx(out);
    const vector frame[3] = {a, b, c};
    cvec at_t0{}, at_t1{};
    if (QCU_cvec_at_parm(&at_t0, nullptr, 0, t0, curve) == 4 || QCU_cvec_at_parm(&at_t1, nullptr, 0, t1, curve) == 4) {
        ERR_report(module_name, file_label, "QCU__reg_nabx_intersection", ERR_mild_internal, 0,
                   "QCU_cvec_at_parm failed to calculate point on supplied curve");
        return 2;
    }
    frame_box fb;
    QCU__nabx_add_point(&fb, at_t0.pvec, frame);

    QCU_p_space_class space{};
    QCU_classify_p_space(&space, curve);
    const bool periodic = space.start == 0 && !interval_is_null(space.range);
    interval pieces[2] = {{t0, t1}, null_interval};
    int n_pieces = 1;
    if (periodic) n_pieces = QCU__split_periodic_interval(&pieces[0], &pieces[1], t0, t1, space.range.low, space.range.high);
    if (n_pieces == 0) return 2;

    hermite_march march{};
    march.frame = frame;
    march.box = &fb;
    march.direction = sense_of(curve) == '-' ? -1 : 1;
    march.signed_period = periodic ? march.direction * (space.range.high - space.range.low) : 0.0;
    MAR_step_request request{};
    request.tangent = 1;
    request.parameter = 1;
    for (int i = 0; i < n_pieces; ++i) {
        DS_temp_scope work;
        cvec from{}, to{};
        if (QCU_cvec_at_parm(&from, nullptr, 0, pieces[i].low, curve) == 4 ||
            QCU_cvec_at_parm(&to, nullptr, 0, pieces[i].high, curve) == 4)
            return 2;
        const bounded_curve piece = piece_between(&from, &to, curve);
        cvec start = *piece.start, end = *piece.end;
        march.have_previous = false;
        MAR_result result{};
        MAR_control(&result, &start, &end, nullptr, nullptr, &request, QCU__nabx_add_hermite_step, &march);
        if (result.status != MAR_stopped_at_end) return 2;
    }
    nabx_of_frame_box(out, fb, frame);
    return 0;
}

int QCU_reg_nabx_bcurve(nabx* out, node* curve, interval range, vector axis1, vector axis2, vector axis3)
{
    clear_nabx(out);
    auto* b = reinterpret_cast<B_CURVE_s*>(curve);
    if (type_of(curve) != B_CURVE_nt || !b_curve_data_usable(b)) return 2;
    const vector frame[3] = {axis1, axis2, axis3};
    const double t0 = range.low, t1 = range.high;
    vector start{};
    if (!point_at(&start, curve, t0)) return 2;
    frame_box fb;
    QCU__nabx_add_point(&fb, start, frame);

    if (b->nurbs->periodic) {
        const interval whole = QCU_b_curve_interval(b);
        interval pieces[2] = {null_interval, null_interval};
        const int n = QCU__split_periodic_interval(&pieces[0], &pieces[1], t0, t1, whole.low, whole.high);
        if (n == 0) return 2;
        for (int i = 0; i < n; ++i)
            if (!QCU__nabx_b_curve_spans(&fb, b, pieces[i].low, pieces[i].high, frame)) return 2;
    } else {
        // A backward interval on an open curve names no piece of it.
        if (t1 < t0 - RES_angular()) return 2;
        if (!QCU__nabx_b_curve_spans(&fb, b, t0, t1, frame)) return 2;
    }
    nabx_of_frame_box(out, fb, frame);
    return 0;
}

int QCU__reg_nabx_sp_curve(nabx* out, node* curve, double t0, double t1, vector a, vector b, vector c)
{
    clear_nabx(out);
    const vector frame[3] = {a, b, c};
    cvec at_t0{}, at_t1{};
    if (!piece_ends(&at_t0, &at_t1, curve, t0, t1, "QCU__reg_nabx_sp_curve")) return 2;
    const bounded_curve piece = piece_between(&at_t0, &at_t1, curve);
    if (curve_extremes(out, piece, frame)) return 0;
    return QCU__nabx_marched_points(out, piece, frame) ? 0 : 2;
}

int QCU__reg_nabx_pe_curve(nabx* out, node* curve, double t0, double t1, vector a, vector b, vector c)
{
    clear_nabx(out);
    const vector frame[3] = {a, b, c};
    cvec at_t0{}, at_t1{};
    if (!piece_ends(&at_t0, &at_t1, curve, t0, t1, "QCU__reg_nabx_pe_curve")) return 2;
    const bounded_curve piece = piece_between(&at_t0, &at_t1, curve);
    return curve_extremes(out, piece, frame) ? 0 : 2;
}
