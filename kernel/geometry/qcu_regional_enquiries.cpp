// Regional curve enquiries: the model box, the non-aligned box and the
// first-derivative bound (magnitude interval and direction cone) of a curve
// over a parameter interval [t0, t1]; a null t0 asks about the whole curve.
//
// Conics and lines answer in closed form; B-curves from their control
// points, either those acting on the knot spans of the interval (knot flag
// set) or those of the piece extracted for the interval (knot flag clear);
// the other kinds box the bounded piece through `QCU_box`.
//
// Invariants:
// - A `QCU_region` holds the piece extracted for its `range`; the range is
//   null whenever no piece, or no valid piece, is held, so a held piece is
//   never reused for an interval it was not extracted for.
// - A region made locally for one call frees its piece on every exit.
// - The whole-curve box `bx` and cone cosine `tangent_half_angle` of a
//   B-curve's "CURVE_DATA" are written once, after logging the data node.
// - Parameters are compared with the angular precision.
#include "kernel/geometry/qcu.h"

#include "kernel/construct/bcu.h"
#include "kernel/construct/cns.h"
#include "kernel/maths/bcu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/qcu.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr const char* module_name = "QCU";
constexpr const char* file_label = "QCU_REGIONAL_ENQUIRIES";

int type_of(const node* n) { return n == nullptr ? 1 : DS_node_type(n); }

double norm(vector v) { return std::sqrt(dot(v, v)); }

bool is_periodic(const NURBS_CURVE_s* nurbs) { return nurbs->periodic != 0; }

// The distinct-knot indices of the spans holding [t0, t1]: the knot at or
// below t0 and the first knot not below t1.
void knot_span_indices(int* k0, int* k1, const NURBS_CURVE_s* nurbs, double t0, double t1)
{
    const double* knots = nurbs->knots->knots;
    // A miss is taken to answer the first knot above t0, so the index steps back by one to the
    // knot that opens the span. With distinct knots 0, 1, 2, 3 and the interval [1.2, 2.5] the
    // span indices come out as 1 and 3.
    if (!BGE_locate_knot(k0, knots, nurbs->n_knots, t0)) *k0 -= 1;
    BGE_locate_knot(k1, knots, nurbs->n_knots, t1);
    *k0 = std::max(*k0, 0);
}

// The piece of the B-curve over [t0, t1] held by the region, extracted when
// the region holds none for that interval. Null when the extraction fails.
NURBS_CURVE_s* region_piece(QCU_region* region, const NURBS_CURVE_s* nurbs, double t0, double t1)
{
    const double eps = RES_angular();
    // The room is worked out from the source curve and not from the interval, so that one
    // allocation can be refilled for another interval of the same curve. A cubic of 10 vertices
    // with 3 values each gets (10 + 6) * 3 = 48 reals.
    const int reals = (nurbs->n_vertices + 2 * nurbs->degree) * nurbs->vertex_dim;
    const int knots = nurbs->n_knots + 2;
    if (region->piece == nullptr) {
        region->piece = BGE_create_nurbs_curve(reals, knots);
        region->range = null_interval;
    }
    // A held piece is matched by its interval alone, each end within the angular precision; the
    // curve is not compared. One region must therefore serve one curve only.
    if (interval_is_null(region->range) || std::fabs(region->range.low - t0) > eps ||
        std::fabs(region->range.high - t1) > eps) {
        // Cleared before the extraction overwrites the piece: if the extraction fails, the region
        // no longer claims to hold an interval and the next call extracts again.
        region->range = null_interval;
        if (BCU_extract_interval(region->piece, nurbs, t0, t1, true, region->piece, reals, knots) != 0)
            return nullptr;
        region->range = {t0, t1};
    }
    return region->piece;
}

// Evaluates the point at t and, when asked, the first derivative. Status 4 is the evaluator's
// failure; a derivative that comes back null also counts as failure, because the callers go on to
// normalise it. Nothing is written to the outputs unless the answer is true.
bool point_at(vector* out, node* curve, double t, vector* derivative = nullptr)
{
    cvec c{};
    vector d[2] = {null_vector, null_vector};
    if (QCU_cvec_at_parm(&c, d, derivative != nullptr ? 1 : 0, t, curve) == 4) return false;
    if (derivative != nullptr && vector_is_null(d[1])) return false;  // the point alone
    *out = d[0];
    if (derivative != nullptr) *derivative = d[1];
    return true;
}

// ------------------------------------------------------------------ boxes

void box_of_conic(box* out, node* curve, double t0, double t1)
{
    vector centre, normal, x_axis;
    double a, b;
    if (type_of(curve) == CIRCLE_nt) {
        auto* c = reinterpret_cast<CIRCLE_s*>(curve);
        centre = c->centre, normal = c->normal, x_axis = c->x_axis;
        a = b = c->radius;
    } else {
        auto* e = reinterpret_cast<ELLIPSE_s*>(curve);
        centre = e->centre, normal = e->normal, x_axis = e->x_axis;
        a = e->major_radius, b = e->minor_radius;
    }
    // A point of the conic is centre + cos(t) * U + sin(t) * V, so ranges for the sine and cosine
    // bound it without looking for extreme points.
    const vector U = a * x_axis;
    const vector V = b * cross(normal, x_axis);
    interval S{-1.0, 1.0}, K{-1.0, 1.0};
    // With a null t0 both ranges stay at [-1, 1], which covers the whole conic.
    if (t0 != NULL_DOUBLE) {
        QCU__sine_interval(&S, t0, t1);
        QCU__cosine_interval(&K, t0, t1);
    }
    *out = null_box;
    // The box encloses the four corners of the parallelogram spanned by the two ranges. It holds
    // the arc but may be larger than the arc's own box. A circle of radius 2 about the origin, its
    // axes along x and y, over [0, pi/2] has both ranges [0, 1] and the box [0, 2] by [0, 2].
    for (double s : {S.low, S.high})
        for (double k : {K.low, K.high}) MAT_box_add_point(*out, centre + s * V + k * U);
}

int reg_box_b_curve(box* out, B_CURVE_s* b, double t0, double t1, bool knot_flag, QCU_region* region);

// Boxes an interval already brought within the curve's range. `out` must come in as a null box or
// one to be extended, because the single-point case only adds to it.
int reg_box_inside(box* out, B_CURVE_s* b, interval r, bool knot_flag, QCU_region* region)
{
    const NURBS_CURVE_s* nurbs = b->nurbs;
    if (r.high - r.low > RES_angular()) {
        // The knot route needs no extraction, but takes the control points of whole spans, so its
        // box can cover more of the curve than was asked for. The other route bounds just the
        // extracted piece.
        if (knot_flag) {
            int k0 = 0, k1 = 0;
            knot_span_indices(&k0, &k1, nurbs, r.low, r.high);
            return BCU_box(out, nurbs, k0, k1) == 0 ? 0 : 2;
        }
        QCU_region local;
        QCU_init_region(&local);
        // The scope frees a piece only when it was made for this call; a region handed in by the
        // caller keeps its piece, ready for the next enquiry over the same interval.
        QCU_region_scope local_piece(region == nullptr ? &local : nullptr);
        const NURBS_CURVE_s* piece = region_piece(region == nullptr ? &local : region, nurbs, r.low, r.high);
        if (piece == nullptr) return 2;
        return BCU_box(out, piece, NULL_INT, NULL_INT) == 0 ? 0 : 2;
    }
    // An interval no longer than the angular precision is too short to extract, so its box is the
    // one point at its low end.
    vector p;
    if (!point_at(&p, reinterpret_cast<node*>(b), r.low)) return 2;
    MAT_box_add_point(*out, p);
    return 0;
}

// Sorts the interval into cases and calls itself on subintervals that lie within the range, so the
// recursion ends in `reg_box_inside` after one step. Answers 0 when boxed and 2 when not.
int reg_box_b_curve(box* out, B_CURVE_s* b, double t0, double t1, bool knot_flag, QCU_region* region)
{
    const NURBS_CURVE_s* nurbs = b->nurbs;
    if (nurbs == nullptr) return 2;
    const double eps = RES_angular();
    // A reversed interval is refused on an open curve; on a periodic one the ends are left to the
    // normalising step.
    if (t0 != NULL_DOUBLE && !is_periodic(nurbs) && t1 < t0 - eps) return 2;
    if (t0 == NULL_DOUBLE) {
        CURVE_DATA_s* data = QCU_b_curve_init_data(b);
        // A null low x marks the stored box as not yet worked out. The box is built in a local
        // first, so a failure leaves the stored value null and a later call tries again.
        if (data->bx.x.low == NULL_DOUBLE) {
            box whole = null_box;
            if (BCU_box(&whole, nurbs, NULL_INT, NULL_INT) != 0) return 2;
            DS_log_if_old(reinterpret_cast<node*>(data));
            data->bx = whole;
        }
        *out = data->bx;
        return 0;
    }
    int start_class = 0, end_class = 0;
    interval r{t0, t1};
    if (QCU__normalise_b_curve_interval(&start_class, &end_class, &r, nurbs))
        return reg_box_inside(out, b, r, knot_flag, region);
    const double start = QCU_b_curve_start(nurbs), end = QCU_b_curve_end(nurbs);
    node* curve = reinterpret_cast<node*>(b);
    // The interval runs over the seam and is boxed as two. On a range [0, 4] the interval [3, 5]
    // becomes [3, 4] and [0, 1]. Both go through the same region, so a region ends up holding the
    // second piece.
    if (is_periodic(nurbs)) {
        box first = null_box, second = null_box;
        int result = reg_box_b_curve(&first, b, r.low, end, knot_flag, region);
        if (result != 0) return result;
        result = reg_box_b_curve(&second, b, start, start + r.high - end, knot_flag, region);
        if (result != 0) return result;
        *out = first;
        MAT_box_unite(*out, second);
        return 0;
    }
    // Both ends lie beyond the same end of the range. The curve's extension there is treated as
    // straight, so its two end points bound it.
    if (start_class == end_class) {
        vector p, q;
        if (!point_at(&p, curve, t0) || !point_at(&q, curve, t1)) return 2;
        MAT_box_add_point(*out, p);
        MAT_box_add_point(*out, q);
        return 0;
    }
    // The interval sticks out at one or both ends: the part within the range is boxed, then the
    // end points outside are added. On [0, 4] the interval [-1, 2] gives the box of [0, 2]
    // extended by the point at -1.
    const double low = start_class == -1 ? start : r.low;
    const double high = end_class == 1 ? end : r.high;
    const int result = reg_box_b_curve(out, b, low, high, knot_flag, region);
    if (result != 0) return result;
    vector p;
    if (start_class == -1 && point_at(&p, curve, t0)) MAT_box_add_point(*out, p);
    if (end_class == 1 && point_at(&p, curve, t1)) MAT_box_add_point(*out, p);
    return 0;
}

// Recasts the model box as a non-aligned box whose axes are the model axes, for curves with no
// better axes. A box running from 2 to 6 in x gives centre 4 and half length 2. On failure `out`
// is left untouched.
int QCU__reg_nabx_from_box(nabx* out, node* curve, double t0, double t1)
{
    box b = null_box;
    if (QCU_reg_box(&b, curve, t0, t1, false, nullptr) != 0) return 2;
    out->kind = 3;
    out->centre = {(b.x.low + b.x.high) / 2, (b.y.low + b.y.high) / 2, (b.z.low + b.z.high) / 2};
    out->axis[0] = {1, 0, 0};
    out->axis[1] = {0, 1, 0};
    out->axis[2] = {0, 0, 1};
    out->half_length[0] = (b.x.high - b.x.low) / 2;
    out->half_length[1] = (b.y.high - b.y.low) / 2;
    out->half_length[2] = (b.z.high - b.z.low) / 2;
    return 0;
}

// ------------------------------------------------------------------ derivative bounds

// The cone of every direction.
direction_cone every_direction() { return {null_vector, -1.0}; }

// Widens the cone's half-angle by `extra` radians.
void widen_half_angle(direction_cone* cone, double extra)
{
    // Cones hold the cosine of the half-angle, so the widening is done on the angle itself. The
    // clamp keeps rounding from taking `acos` out of its domain, which would give a NaN.
    const double half = std::acos(std::clamp(cone->cosine, -1.0, 1.0)) + extra;
    // Past pi the cosine would rise again and the cone would seem to shrink, so the half-angle
    // stops at pi, every direction. A cosine of 0.5 is 60 degrees; widened by 30 degrees it
    // becomes 0.
    cone->cosine = half > std::numbers::pi ? -1.0 : std::cos(half);
}

// The derivative of a line is its direction everywhere, so the magnitude is 1 and the cone has no
// opening, whatever the interval. As in the other bounds here, either output may be null when it
// is not wanted.
int QCU__derivative_bound_line(interval* magnitude, direction_cone* cone, const LINE_s* line)
{
    if (magnitude != nullptr) *magnitude = {1.0, 1.0};
    if (cone != nullptr) *cone = {line->direction, 1.0};
    return 0;
}

int QCU__derivative_bound_circle(interval* magnitude, direction_cone* cone, CIRCLE_s* c, double t0, double t1)
{
    if (magnitude != nullptr) *magnitude = {c->radius, c->radius};
    if (cone == nullptr) return 0;
    // Over the whole circle the tangent takes every direction in the plane; a cosine of -1 admits
    // all directions, so the axis given with it carries no meaning.
    if (t0 == NULL_DOUBLE) {
        *cone = {c->x_axis, -1.0};
        return 0;
    }
    // The tangent turns at the same rate as the parameter, so the axis is the tangent at the
    // middle and the half-angle is half the sweep. Over [0, pi/2] the axis is (Y - X) / sqrt(2)
    // and the cosine cos(pi/4), about 0.707. This holds for t0 <= t1 and at most one turn.
    const double m = (t0 + t1) / 2;
    cone->axis = std::cos(m) * cross(c->normal, c->x_axis) - std::sin(m) * c->x_axis;
    cone->cosine = std::cos((t1 - t0) / 2);
    return 0;
}

int QCU__derivative_bound_ellipse(interval* magnitude, direction_cone* cone, ELLIPSE_s* e, double t0, double t1)
{
    // The speed of an ellipse never exceeds its larger radius; the low end 0 is a loose bound, not
    // the least speed.
    if (magnitude != nullptr) *magnitude = {0.0, std::max(e->major_radius, e->minor_radius)};
    if (cone == nullptr) return 0;
    const vector X = e->x_axis;
    if (t0 == NULL_DOUBLE) {
        *cone = {X, -1.0};
        return 0;
    }
    // Unlike on a circle, the tangent's angle does not keep step with the parameter, so the
    // directions at both ends are evaluated and measured as angles in the frame X, Y.
    const vector Y = cross(e->normal, X);
    vector p, d0, d1;
    node* curve = reinterpret_cast<node*>(e);
    if (!point_at(&p, curve, t0, &d0) || !point_at(&p, curve, t1, &d1)) return 2;
    const vector T0 = MAT_normalise(d0), T1 = MAT_normalise(d1);
    const double eps = RES_angular();
    const double a0 = std::atan2(dot(T0, Y), dot(T0, X));
    double a1 = std::atan2(dot(T1, Y), dot(T1, X));
    // `atan2` answers within one turn, so the end angle is moved up by a turn when it falls below
    // the start. Equal angles at distinct parameters mean a full turn, not none. From 0 to pi the
    // angles are pi/2 and -pi/2; the second becomes 3pi/2, giving the axis -X and cosine 0.
    if (a1 < a0 || (std::fabs(a1 - a0) <= eps && std::fabs(t1 - t0) > eps)) a1 += 2 * std::numbers::pi;
    const double m = (a0 + a1) / 2;
    cone->axis = std::cos(m) * X + std::sin(m) * Y;
    cone->cosine = std::cos((a1 - a0) / 2);
    return 0;
}

// The cone of the unit tangents of hvecs i0 to i1, widened by the angular
// error of the chart they come from.
void cone_of_hvecs(direction_cone* cone, const hvec* h, int i0, int i1, double angular_error, double tol)
{
    *cone = {MAT_normalise(h[i0].tangent), 1.0};
    // The cone begins on the first tangent with no opening and is widened by one tangent at a
    // time. They are normalised because `QCU__widen_cone` reads dot products as cosines.
    for (int i = i0 + 1; i <= i1; ++i) QCU__widen_cone(cone, MAT_normalise(h[i].tangent), tol);
    widen_half_angle(cone, angular_error);
}

int QCU__derivative_bound_intersection(interval* magnitude, direction_cone* cone, INTERSECTION_s* c, int order,
                                       double t0, double t1, double tol)
{
    if (order != 1) return 2;
    // A fixed range about 1, the same for every interval and not measured from the chart. A caller
    // wanting only the magnitude therefore needs no chart at all.
    if (magnitude != nullptr) *magnitude = {0.9, 1.1};
    if (cone == nullptr) return 0;
    CHART_s* chart = c->chart;
    const int count = chart == nullptr ? 0 : std::min<int>(chart->chart_count, DS_variable_length(chart));
    // With no hvec to read tangents from, the cone of every direction still holds as a bound, so
    // this counts as success here, whereas the SP-curve routine answers 2.
    if (count < 1) {
        *cone = every_direction();
        return 0;
    }
    const hvec* h = GDS_hvecs(chart->hvec);
    double offset = 0.0;
    int i0 = t0 == NULL_DOUBLE ? 0 : QCU_chart_parameter_to_index(&offset, t0, chart);
    int i1 = count - 1;
    if (t1 != NULL_DOUBLE && t0 != NULL_DOUBLE) {
        i1 = QCU_chart_parameter_to_index(&offset, t1, chart);
        // The index names the hvec that opens the span holding t1, so the hvec after it is taken
        // too unless t1 is at the first. With chart parameters 0, 1, 2, 3 and the interval [0.5,
        // 1.5], hvecs 0 to 2 are used.
        if (i1 >= 0 && i1 < count - 1 && std::fabs(t1 - h[i1].t) > tol) ++i1;
    }
    // Parameters off the chart can give indices off its ends. The clamps keep both within the
    // chart and i1 no less than i0, so at least one tangent is read.
    i0 = std::clamp(i0, 0, count - 1);
    i1 = std::clamp(i1, i0, count - 1);
    cone_of_hvecs(cone, h, i0, i1, chart->angular_error, tol);
    return 0;
}

int QCU__derivative_bound_sp_curve(interval* magnitude, direction_cone* cone, SP_CURVE_s* c, int order, double t0,
                                   double t1, double tol)
{
    if (order != 1) return 2;
    // No magnitude is worked out for an SP-curve: asking for one gives a null interval and the
    // answer 2, and the cone too is then every direction. To obtain a real cone, pass a null
    // `magnitude`.
    if (magnitude != nullptr) {
        *magnitude = null_interval;
        if (cone != nullptr) *cone = every_direction();
        return 2;
    }
    if (cone == nullptr) return 0;
    // The chart is made on demand, so it must be read from the curve only after this call.
    CNS_sp_ensure_chart(c);
    SP_CHART_s* chart = c->chart;
    const int count = chart == nullptr ? 0 : std::min<int>(chart->chart_count, DS_variable_length(chart));
    if (count < 1) {
        *cone = every_direction();
        return 2;
    }
    const hvec* h = GDS_hvecs(chart->hvec);
    double overshoot = 0.0;
    int i0 = t0 == NULL_DOUBLE ? 0 : QCU_sp_chart_span(&overshoot, t0, c);
    int i1 = count - 1;
    if (t0 != NULL_DOUBLE && t1 != NULL_DOUBLE) {
        i1 = QCU_sp_chart_span(&overshoot, t1, c);
        // `overshoot` is by now that of t1, the second call having replaced that of t0. When t1
        // lies beyond the hvec found, the next one is taken in as well.
        if (i1 >= 0 && i1 < count - 1 && std::fabs(overshoot) > tol) ++i1;
    }
    i0 = std::clamp(i0, 0, count - 1);
    i1 = std::clamp(i1, i0, count - 1);
    cone_of_hvecs(cone, h, i0, i1, chart->angular_error, tol);
    return 0;
}

int QCU__derivative_bound_b_curve(interval* magnitude, direction_cone* cone, B_CURVE_s* b, int order, double t0,
                                  double t1, bool knot_flag, QCU_region* region, bool whole)
{
    const NURBS_CURVE_s* nurbs = b->nurbs;
    if (nurbs == nullptr) return 2;
    const double eps = RES_angular();
    if (t0 != NULL_DOUBLE && !is_periodic(nurbs) && t1 < t0 - eps) return 2;
    // The whole-curve question is answered from the stored cosine where there is one. `whole` is
    // set only when no magnitude is wanted, so none is written here.
    if (whole) {
        if (cone == nullptr) return 0;
        CURVE_DATA_s* data = QCU_b_curve_init_data(b);
        // The data node keeps the cosine but not the axis. The call that works it out gives the
        // full cone, while later calls give a null axis, so whole-curve callers may rely on the
        // cosine only.
        if (data->tangent_half_angle == NULL_DOUBLE) {
            direction_cone computed = null_direction_cone;
            if (BCU_bound_derivs(&computed, nullptr, nurbs, order, NULL_INT, NULL_INT) != 0) return 2;
            DS_log_if_old(reinterpret_cast<node*>(data));
            data->tangent_half_angle = computed.cosine;
            *cone = computed;
        } else {
            *cone = {null_vector, data->tangent_half_angle};
        }
        return 0;
    }
    int start_class = 0, end_class = 0;
    interval r{t0, t1};
    node* curve = reinterpret_cast<node*>(b);
    if (QCU__normalise_b_curve_interval(&start_class, &end_class, &r, nurbs)) {
        if (r.high - r.low > eps) {
            // The control points yield only an upper bound on the derivative, hence the low end 0
            // in the magnitude.
            double bound = 0.0;
            if (knot_flag) {
                int k0 = 0, k1 = 0;
                knot_span_indices(&k0, &k1, nurbs, r.low, r.high);
                if (BCU_bound_derivs(cone, &bound, nurbs, order, k0, k1) != 0) return 2;
            } else {
                QCU_region local;
                QCU_init_region(&local);
                QCU_region_scope local_piece(region == nullptr ? &local : nullptr);
                const NURBS_CURVE_s* piece = region_piece(region == nullptr ? &local : region, nurbs, r.low, r.high);
                if (piece == nullptr || BCU_bound_derivs(cone, &bound, piece, order, NULL_INT, NULL_INT) != 0)
                    return 2;
            }
            if (magnitude != nullptr) *magnitude = {0.0, bound};
            return 0;
        }
        // Too short an interval to extract a piece from: the derivative at its low end stands for
        // all of it, with a cone of no opening.
        vector p, d;
        if (!point_at(&p, curve, r.low, &d)) return 2;
        if (magnitude != nullptr) *magnitude = {0.0, norm(d)};
        if (cone != nullptr) *cone = {MAT_normalise_scaled(d), 1.0};
        return 0;
    }
    const double start = QCU_b_curve_start(nurbs), end = QCU_b_curve_end(nurbs);
    // Over the seam the two parts are bounded separately, as for the box, and the results merged.
    // The second part needs its own outputs, or it would overwrite the first's.
    if (is_periodic(nurbs)) {
        int result = QCU__derivative_bound_b_curve(magnitude, cone, b, order, r.low, end, knot_flag, region, false);
        if (result != 0) return result;
        interval second_magnitude = null_interval;
        direction_cone second_cone = null_direction_cone;
        result = QCU__derivative_bound_b_curve(magnitude != nullptr ? &second_magnitude : nullptr,
                                               cone != nullptr ? &second_cone : nullptr, b, order, start,
                                               start + r.high - end, knot_flag, region, false);
        if (result != 0) return result;
        if (magnitude != nullptr) {
            // The merged magnitude spans both parts: [0, 3] and [0, 5] give [0, 5].
            magnitude->low = std::min(magnitude->low, second_magnitude.low);
            magnitude->high = std::max(magnitude->high, second_magnitude.high);
        }
        if (cone != nullptr) QCU__unite_cones(cone, second_cone);
        return 0;
    }
    // Wholly beyond one end the extension is treated as straight, so the derivative at the middle
    // serves for all of it. Only the first derivative is answered here.
    if (start_class == end_class) {
        vector p, d;
        if (order != 1 || !point_at(&p, curve, (t0 + t1) / 2, &d)) return 2;
        const double speed = norm(d);
        if (magnitude != nullptr) *magnitude = {speed, speed};
        // A zero derivative is passed on as the axis unscaled, avoiding a division by zero.
        if (cone != nullptr) *cone = {speed > 0.0 ? (1.0 / speed) * d : d, 1.0};
        return 0;
    }
    // An interval that sticks out is bounded from the part within the range alone; nothing is
    // evaluated on the extension.
    const double low = start_class == -1 ? start : r.low;
    const double high = end_class == 1 ? end : r.high;
    return QCU__derivative_bound_b_curve(magnitude, cone, b, order, low, high, knot_flag, region, false);
}

// Chooses the bound by curve kind. Lines and conics are not given the order and answer for the
// first derivative. Kinds without a bound of their own get a null magnitude, the cone of every
// direction and the answer 2; a trimmed curve is among them, not being unwrapped here as it is in
// `QCU_reg_box`.
int derivative_bound(interval* magnitude, direction_cone* cone, node* curve, int order, double t0, double t1,
                     bool knot_flag, QCU_region* region, bool whole)
{
    const double tol = RES_linear();
    switch (type_of(curve)) {
    case LINE_nt: return QCU__derivative_bound_line(magnitude, cone, reinterpret_cast<LINE_s*>(curve));
    case CIRCLE_nt: return QCU__derivative_bound_circle(magnitude, cone, reinterpret_cast<CIRCLE_s*>(curve), t0, t1);
    case ELLIPSE_nt: return QCU__derivative_bound_ellipse(magnitude, cone, reinterpret_cast<ELLIPSE_s*>(curve), t0, t1);
    case INTERSECTION_nt:
        return QCU__derivative_bound_intersection(magnitude, cone, reinterpret_cast<INTERSECTION_s*>(curve), order, t0,
                                                  t1, tol);
    case SP_CURVE_nt:
        return QCU__derivative_bound_sp_curve(magnitude, cone, reinterpret_cast<SP_CURVE_s*>(curve), order, t0, t1,
                                              tol);
    case B_CURVE_nt:
        return QCU__derivative_bound_b_curve(magnitude, cone, reinterpret_cast<B_CURVE_s*>(curve), order, t0, t1,
                                             knot_flag, region, whole);
    default:
        if (magnitude != nullptr) *magnitude = null_interval;
        if (cone != nullptr) *cone = every_direction();
        return 2;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Regions
// ---------------------------------------------------------------------------

void QCU_init_region(QCU_region* region)
{
    // Must run before the region's first use: `region_piece` and `QCU_free_region` both decide by
    // whether `piece` is null.
    region->range = null_interval;
    region->piece = nullptr;
    region->spare[0] = region->spare[1] = 0;
}

void QCU_free_region(QCU_region* region)
{
    if (region == nullptr) return;
    if (region->piece != nullptr) {
        BGE_free_nurbs_curve(region->piece);
        region->piece = nullptr;
    }
    // With the range cleared too, the freed region is as good as new and can be used again.
    region->range = null_interval;
}

QCU_region* QCU_new_region()
{
    // The storage comes raw from the allocator and is set up before it is handed out. The caller
    // owns it and gives it back through `QCU_delete_region`, which frees the piece as well.
    auto* region = static_cast<QCU_region*>(DS_alloc(sizeof(QCU_region), 2, nullptr));
    QCU_init_region(region);
    return region;
}

void QCU_delete_region(QCU_region* region)
{
    if (region == nullptr) return;
    // The piece goes first, while the region that points to it still exists.
    QCU_free_region(region);
    DS_free(region);
}

// ---------------------------------------------------------------------------
// Intervals
// ---------------------------------------------------------------------------

char QCU__normalise_b_curve_interval(int* start_class, int* end_class, interval* range, const NURBS_CURVE_s* nurbs)
{
    // Brings the interval onto the curve's range and classes each end: -1 before the range, 0
    // within it, 1 after it. The answer is 1 when both ends are within. `range` is changed in
    // place, so callers must go on with the changed values.
    const double eps = RES_angular();
    const double start = QCU_b_curve_start(nurbs), end = QCU_b_curve_end(nurbs);
    if (range->low == NULL_DOUBLE) *range = {start, end};
    double& t0 = range->low;
    double& t1 = range->high;
    if (is_periodic(nurbs)) {
        const double period = end - start;
        // An interval of a period or more covers the whole curve, wherever it starts.
        if (t1 - t0 - period >= -eps) {
            *range = {start, end};
            *start_class = *end_class = 0;
            return 1;
        }
        if (end < t0) {
            // Whole periods are taken off until t0 falls in the range. On [0, 4] the interval [9,
            // 10] has floor(9 / 4) = 2, so it shifts by 8 to [1, 2].
            const double shift = period * std::floor((t0 - start) / period);
            t0 -= shift, t1 -= shift;
        } else if (start > t0) {
            // From below, the extra period carries t0 past the start: on [0, 4] the interval [-5,
            // -4] has floor(5 / 4) + 1 = 2 and shifts by 8 to [3, 4].
            const double shift = period * (std::floor((start - t0) / period) + 1.0);
            t0 += shift, t1 += shift;
        }
        // A start that lands on the range's end is moved to the range's start, the same point of
        // the curve; otherwise the interval would seem to run over the seam with nothing before
        // it.
        if (std::fabs(t0 - end) <= eps) {
            t0 = start;
            t1 -= period;
        }
        *start_class = 0;
        *end_class = t1 > end + eps ? 1 : 0;
    } else {
        *start_class = t0 < start - eps ? -1 : (t0 > end + eps ? 1 : 0);
        *end_class = t1 > end + eps ? 1 : (t1 < start - eps ? -1 : 0);
        // Ends within the precision of a range end are set exactly onto it. They were classed with
        // the same precision, so an end classed as within by that margin no longer lies a little
        // outside.
        for (double* t : {&t0, &t1}) {
            if (std::fabs(*t - start) <= eps)
                *t = start;
            else if (std::fabs(*t - end) <= eps)
                *t = end;
        }
    }
    return *start_class == 0 && *end_class == 0 ? 1 : 0;
}

// The floors are compared as doubles: as integers they would overflow for
// large parameters.
interval QCU__sine_interval(interval* out, double a, double b)
{
    constexpr double two_over_pi = 0.6366197723675814;
    // The peak tests below count from a up to b, so a reversed interval is put in order first.
    if (a > b) std::swap(a, b);
    const double sa = std::sin(a), sb = std::sin(b);
    *out = {std::min(sa, sb), std::max(sa, sb)};
    // The sine peaks at pi/2 plus whole turns, and each floor counts the peaks passed; a higher
    // count at b means one lies between. For [1, 2] the floors are 0 and -1, so the high end is 1,
    // while the low end stays sin(1), about 0.841.
    if (std::floor((two_over_pi * b - 1.0) / 4.0) > std::floor((two_over_pi * a - 1.0) / 4.0)) out->high = 1.0;
    // The same count for the troughs, at 3pi/2 plus whole turns.
    if (std::floor((two_over_pi * b - 3.0) / 4.0) > std::floor((two_over_pi * a - 3.0) / 4.0)) out->low = -1.0;
    return *out;
}

interval QCU__cosine_interval(interval* out, double a, double b)
{
    constexpr double one_over_two_pi = 0.15915494309189535;
    constexpr double one_over_pi = 0.3183098861837907;
    if (a > b) std::swap(a, b);
    const double ca = std::cos(a), cb = std::cos(b);
    *out = {std::min(ca, cb), std::max(ca, cb)};
    // The cosine peaks at whole turns and, in the next test, has its troughs at pi plus whole
    // turns. For [3, 4] no peak is passed but the trough at pi is, giving [-1, cos(4)], about [-1,
    // -0.654].
    if (std::floor(b * one_over_two_pi) > std::floor(a * one_over_two_pi)) out->high = 1.0;
    if (std::floor((b * one_over_pi - 1.0) / 2.0) > std::floor((a * one_over_pi - 1.0) / 2.0)) out->low = -1.0;
    return *out;
}

// ---------------------------------------------------------------------------
// Boxes
// ---------------------------------------------------------------------------

int QCU_reg_box(box* out, node* curve, double t0, double t1, bool knot_flag, QCU_region* region)
{
    *out = null_box;
    // A trimmed curve is boxed through its basis curve with t0 and t1 passed on unchanged, so they
    // are read as parameters of the basis.
    if (type_of(curve) == TRIMMED_CURVE_nt) curve = reinterpret_cast<TRIMMED_CURVE_s*>(curve)->basis_curve;
    switch (type_of(curve)) {
    case LINE_nt: {
        // A line lacking either end is unbounded, so the size box stands for it.
        if (t0 == NULL_DOUBLE || t1 == NULL_DOUBLE) {
            *out = RES_size_box();
            return 0;
        }
        auto* line = reinterpret_cast<LINE_s*>(curve);
        MAT_box_add_point(*out, line->pvec + t0 * line->direction);
        MAT_box_add_point(*out, line->pvec + t1 * line->direction);
        return 0;
    }
    case CIRCLE_nt:
    case ELLIPSE_nt: box_of_conic(out, curve, t0, t1); return 0;
    case PARACURVE_nt:
    case INTERSECTION_nt:
    case SILHOUETTE_nt:
    case CPC_nt:
    case PE_CURVE_nt:
    case SP_CURVE_nt: {
        cvec a{}, b{};
        if (t0 == NULL_DOUBLE) {
            // These kinds are boxed between two end points; with no interval given, the ends of
            // the whole curve are found for them.
            CNS_bound_whole_curve(&a, &b, curve);
        } else {
            cvec at0{}, at1{};
            if (QCU_cvec_at_parm(&at0, nullptr, 0, t0, curve) == 4) return 2;
            if (QCU_cvec_at_parm(&at1, nullptr, 0, t1, curve) == 4) return 2;
            // The sense is read through `LINE_s` whatever the kind, which relies on these curve
            // nodes keeping `sense` in the same place.
            const char sense = reinterpret_cast<LINE_s*>(curve)->sense;
            // On a curve of sense '-' the two ends are handed to `QCU_box` in exchanged order.
            a = sense == '-' ? at1 : at0;
            b = sense == '-' ? at0 : at1;
        }
        return QCU_box(out, &a, &b, false) == 0 ? 0 : 2;
    }
    case B_CURVE_nt: return reg_box_b_curve(out, reinterpret_cast<B_CURVE_s*>(curve), t0, t1, knot_flag, region);
    default:
        ERR_report(module_name, file_label, "QCU_reg_box", ERR_mild_internal, 0, "received unknown curve;- $node\n",
                   static_cast<void*>(curve));
        return 2;
    }
}

int QCU_reg_non_aligned_box(nabx* out, node* curve, double t0, double t1)
{
    vector a{}, b{}, c{};
    switch (type_of(curve)) {
    case LINE_nt: return QCU__reg_nabx_line(out, curve, t0, t1);
    case CIRCLE_nt: return QCU__reg_nabx_circle(out, curve, t0, t1);
    case ELLIPSE_nt: return QCU__reg_nabx_ellipse(out, curve, t0, t1);
    case INTERSECTION_nt:
        // The axes are worked out first, then the box is fitted in them. If no axes can be found
        // for this kind, the call fails and no aligned box is tried.
        if (QCU__create_nabx_curve_axis(&a, &b, &c, curve, t0, t1) != 0) return 2;
        return QCU__reg_nabx_intersection(out, curve, t0, t1, a, b, c);
    case B_CURVE_nt:
        if (QCU__create_nabx_curve_axis(&a, &b, &c, curve, t0, t1) != 0) return 2;
        return QCU_reg_nabx_bcurve(out, curve, {t0, t1}, a, b, c);
    case SP_CURVE_nt:
        if (QCU__create_nabx_curve_axis(&a, &b, &c, curve, t0, t1) != 0) return 2;
        return QCU__reg_nabx_sp_curve(out, curve, t0, t1, a, b, c);
    case PE_CURVE_nt:
        // A PE curve that yields no axes, or no box in them, falls back to the aligned box, so a
        // failure here is not final.
        if (QCU__create_nabx_curve_axis(&a, &b, &c, curve, t0, t1) == 0 &&
            QCU__reg_nabx_pe_curve(out, curve, t0, t1, a, b, c) != 2)
            return 0;
        return QCU__reg_nabx_from_box(out, curve, t0, t1);
    case PARACURVE_nt:
    case SILHOUETTE_nt:
    case CPC_nt: return QCU__reg_nabx_from_box(out, curve, t0, t1);
    default:
        // An unknown kind leaves a fully null box behind, so that no stale values remain in `out`.
        out->kind = 0;
        out->centre = null_vector;
        for (int i = 0; i < 3; ++i) {
            out->axis[i] = null_vector;
            out->half_length[i] = NULL_DOUBLE;
        }
        ERR_report(module_name, file_label, "QCU_reg_non_aligned_box", ERR_mild_internal, 0,
                   "received unknown curve;- $node\n", static_cast<void*>(curve));
        return 2;
    }
}

// ---------------------------------------------------------------------------
// Derivative bounds and cones
// ---------------------------------------------------------------------------

int QCU_reg_derivative_bound(interval* magnitude, direction_cone* cone, node* curve, int order, double t0, double t1,
                             bool knot_flag, QCU_region* region)
{
    // The stored whole-curve cosine may answer only when no magnitude is asked for, since no
    // magnitude is stored with it.
    const bool whole = t0 == NULL_DOUBLE && magnitude == nullptr;
    return derivative_bound(magnitude, cone, curve, order, t0, t1, knot_flag, region, whole);
}

int QCU_reg_tangent_cone(direction_cone* cone, node* curve, int order, double t0, double t1, bool knot_flag,
                         QCU_region* region)
{
    // `whole` is false even for a null t0, so a B-curve's cone is worked out afresh and comes with
    // its axis, not taken from the stored cosine.
    return derivative_bound(nullptr, cone, curve, order, t0, t1, knot_flag, region, false);
}

void QCU__widen_cone(direction_cone* cone, vector v, double tolerance)
{
    // A null cosine marks a cone that holds nothing yet; it becomes the single direction v.
    if (cone->cosine == NULL_DOUBLE) {
        *cone = {v, 1.0};
        return;
    }
    const vector A = cone->axis;
    const double c = cone->cosine;
    // The cosine of the angle between v and the axis, which holds only when both have unit length.
    // A value no less than the cone's cosine means v is already inside, and the cone stays as it
    // is.
    const double g = dot(v, A);
    if (g >= c) return;
    const double eps = RES_angular();
    double sA = 0.0;
    const double sg = std::sqrt(std::max(0.0, 1.0 - g * g));
    vector u = A;
    // u is the cone's edge on the side away from v, in the plane of v and the axis. A cone with no
    // opening has its axis for an edge, which also avoids dividing by a zero sine.
    if (std::fabs(1.0 - c) > eps) {
        sA = std::sqrt(std::max(0.0, 1.0 - c * c));
        u = MAT_normalise(((sg * c / sA) + g) * A - v);
    }
    const vector w = v + u;
    vector axis;
    // The new axis halves the angle between v and the far edge. With a half-angle of 30 degrees
    // and v at 60, the spread is 90 degrees, so the axis moves 15 degrees towards v and the new
    // half-angle is 45.
    if (norm(w) > tolerance) {
        axis = (1.0 / norm(w)) * w;
    } else {
        // v and the far edge are opposite and their sum has no direction. The axis is then taken
        // at right angles to them in the plane of v and the old axis, on the old axis's side.
        const vector n = MAT_normalise_scaled(cross(v, A));
        axis = MAT_normalise_scaled(cross(u, n));
        if (dot(axis, A) < 0.0) axis = -axis;
    }
    // The expression is the sine of the sum of v's angle and the half-angle; below zero, the
    // spread exceeds pi and the sum halved the gap instead. With a half-angle of 120 degrees and v
    // at 150, the spread is 270, so the axis is turned round and the new half-angle is 135.
    if (g < 0.0 && g * sA + sg * c < -eps) axis = -axis;
    cone->axis = axis;
    cone->cosine = dot(v, axis);
}

void QCU__unite_cones(direction_cone* a, const direction_cone& b)
{
    // A null cosine marks an empty cone, so the union is the other one; the test on b further down
    // leaves `a` alone for the same reason.
    if (a->cosine == NULL_DOUBLE) {
        *a = b;
        return;
    }
    if (b.cosine == NULL_DOUBLE) return;
    // The smaller cosine belongs to the wider cone: 1 is a single direction and -1 is all of them.
    const direction_cone wider = a->cosine < b.cosine ? *a : b;
    const double d = dot(a->axis, b.axis);
    if (d > wider.cosine - RES_angular()) {
        *a = wider;
        return;
    }
    const double h = std::acos(std::clamp(wider.cosine, -1.0, 1.0)) + std::acos(std::clamp(d / 2.0, -1.0, 1.0));
    if (std::cos(h) < RES_angular() - 1.0) {
        a->cosine = -1.0;
        return;
    }
    a->axis = 0.5 * (a->axis + b.axis);
    a->cosine = std::cos(h);
}

// ---------------------------------------------------------------------------
// Degeneracies
// ---------------------------------------------------------------------------
// Only B-curves stop moving: over a run of at least degree + 1 coincident
// control points the curve is constant, and at a knot a one-sided first
// derivative may vanish. Records are linked in the order made, runs first.

namespace {

// Appends a record and answers it as the new tail, which the caller must pass to the next call; a
// null tail makes the record the head. The list owns its records, and `QCU_free_degeneracies`
// gives them back.
QCU_degeneracy* new_curve_degeneracy(QCU_degeneracy_list* list, QCU_degeneracy* tail, double low, double high)
{
    auto* r = static_cast<QCU_degeneracy*>(DS_alloc(sizeof(QCU_degeneracy), 2, nullptr));
    *r = {nullptr, {low, high}, 2};
    if (tail == nullptr)
        list->head = r;
    else
        tail->next = r;
    ++list->count;
    return r;
}

// Control points of `coordinates` values (1 to 3), the weight following
// them in a rational curve; the coordinates a curve lacks count as 0.
bool points_coincide(const double* a, const double* b, int coordinates, bool rational, double tol)
{
    vector p{0.0, 0.0, 0.0}, q{0.0, 0.0, 0.0};
    double* pc[3] = {&p.x, &p.y, &p.z};
    double* qc[3] = {&q.x, &q.y, &q.z};
    for (int c = 0; c < coordinates; ++c) *pc[c] = a[c], *qc[c] = b[c];
    // Rational points are stored multiplied by their weight and must be divided by it before they
    // are compared: (2, 4, 6) with weight 2 is the point (1, 2, 3).
    if (rational) {
        p = (1.0 / a[coordinates]) * p;
        q = (1.0 / b[coordinates]) * q;
    }
    vector d = p - q;
    if (std::fabs(d.x) < RES_small) d.x = 0.0;
    if (std::fabs(d.y) < RES_small) d.y = 0.0;
    if (std::fabs(d.z) < RES_small) d.z = 0.0;
    return dot(d, d) <= tol * tol;
}

// Searches one interval within the range, first for runs of coincident control points, then for
// knots where the derivative vanishes. Its failures answer 2 before any record is made, so a
// failed call adds nothing to the list.
int degeneracies_inside(QCU_degeneracy_list* list, B_CURVE_s* b, interval r, QCU_region* region, double tau)
{
    const double eps = RES_angular();
    node* curve = reinterpret_cast<node*>(b);
    QCU_region local;
    QCU_init_region(&local);
    QCU_region_scope local_piece(region == nullptr ? &local : nullptr);
    const NURBS_CURVE_s* piece = region_piece(region == nullptr ? &local : region, b->nurbs, r.low, r.high);
    if (piece == nullptr) return 2;
    const int p = piece->degree, n = piece->n_vertices, dim = piece->vertex_dim;
    const double* vertices = piece->bspline_vertices->vertices;
    int expanded_count = 0;
    // The knots are stored once each with a multiplicity; their sum is the length of the full knot
    // vector, and the check below ensures it is long enough for the vertices and degree.
    for (int k = 0; k < piece->n_knots; ++k) expanded_count += piece->knot_mult->mult[k];
    const int coordinates = piece->rational ? dim - 1 : dim;
    if (coordinates < 1 || coordinates > 3 || n < 1 || expanded_count < n + p + 1) return 2;
    auto* expanded = static_cast<double*>(DS_alloc(expanded_count * static_cast<int>(sizeof(double)), 2, nullptr));
    // Frees the expanded knots on every exit from here on.
    DS_block_scope expanded_block(expanded);
    BGE_expand_knots(expanded, piece->knot_mult->mult, piece->knots->knots, 0, piece->n_knots - 1);
    QCU_degeneracy* tail = nullptr;
    for (int i = 0; i < n - 1;) {
        // Points are compared with the first of the run and not with their neighbour, so a row of
        // points each a little further on cannot pass as one run.
        auto same = [&](int k) {
            return points_coincide(vertices + i * dim, vertices + k * dim, coordinates, piece->rational != 0, tau);
        };
        int count = 0;
        while (count < p && i + count + 1 < n && same(i + count + 1)) ++count;
        if (count == p)
            while (i + count + 1 < n && same(i + count + 1)) ++count;
        const int run = count + 1;
        // A run of p + 1 or more points starting at i fixes the curve from expanded knot p + i to
        // run + i. With degree 3, knots 0, 0, 0, 0, 1, 2, 3, 3, 3, 3 and points 1 to 4 coincident,
        // these are knots 4 and 5, the interval [1, 2].
        if (run >= p + 1 && run + i < expanded_count)
            tail = new_curve_degeneracy(list, tail, expanded[p + i], expanded[run + i]);
        i += run;
    }
    const int runs = list->count;
    // A view of the list that ends at the last run: the knot records appended below share the same
    // chain, but the count keeps the test to the runs.
    const QCU_degeneracy_list found_runs{list->head, runs};
    for (int k = 0; k < piece->n_knots; ++k) {
        const double knot = piece->knots->knots[k];
        if (knot < r.low - eps || knot > r.high + eps) continue;
        bool candidate = false;
        // The derivative can jump at a knot, so both sides are evaluated and one vanishing side is
        // enough.
        for (bool hand : {false, true}) {
            cvec at{};
            vector d[2] = {null_vector, null_vector};
            const int status = QCU_handed_cvec_at_parm(&at, d, 1, knot, curve, hand);
            // Status 3 gives the point without all its derivatives and 4 nothing, so neither says
            // anything about the derivative at this knot.
            if (status == 3 || status == 4 || vector_is_null(d[1])) continue;
            vector v = d[1];
            if (std::fabs(v.x) < RES_small) v.x = 0.0;
            if (std::fabs(v.y) < RES_small) v.y = 0.0;
            if (std::fabs(v.z) < RES_small) v.z = 0.0;
            if (dot(v, v) <= tau * tau) {
                candidate = true;
                break;
            }
        }
        // A knot within a run, its ends included, is already covered and gets no record of its
        // own. Other knots are recorded as an interval of zero length.
        if (candidate && QCU__parm_outside_degeneracies(knot, &found_runs))
            tail = new_curve_degeneracy(list, tail, knot, knot);
    }
    return 0;
}

int QCU__reg_degeneracies_b_curve(QCU_degeneracy_list* list, B_CURVE_s* b, double t0, double t1, char flag,
                         QCU_region* region, double tau)
{
    const NURBS_CURVE_s* nurbs = b->nurbs;
    if (nurbs == nullptr) return 2;
    const double eps = RES_angular();
    const bool periodic = is_periodic(nurbs);
    if (t0 != NULL_DOUBLE && !periodic && t1 < t0 - eps) return 2;
    int start_class = 0, end_class = 0;
    interval r{t0, t1};
    const bool inside = QCU__normalise_b_curve_interval(&start_class, &end_class, &r, nurbs) != 0;
    if (inside && r.high - r.low > eps) return degeneracies_inside(list, b, r, region, tau);
    const double start = QCU_b_curve_start(nurbs), end = QCU_b_curve_end(nurbs);
    node* curve = reinterpret_cast<node*>(b);
    if (!periodic) {
        // Wholly beyond one end of an open curve no degeneracy is looked for, and the list stays
        // empty.
        if (start_class == end_class) return 0;
        const double low = start_class == -1 ? start : r.low;
        const double high = end_class == 1 ? end : r.high;
        if (high - low <= eps) return 0;
        return degeneracies_inside(list, b, {low, high}, region, tau);
    }
    // A periodic interval over the range end, or within the angular
    // precision of one parameter: both pieces, the second linked after.
    double first_end = end, second_end = start + r.high - end;
    if (r.high - r.low <= eps) second_end = r.low;
    QCU_degeneracy_list second{nullptr, 0};
    // A part shorter than the angular precision is passed over, as it is too short to extract.
    int result = r.low < end - eps ? degeneracies_inside(list, b, {r.low, first_end}, region, tau) : 0;
    if (result != 0) return result;
    if (second_end > start + eps) result = degeneracies_inside(&second, b, {start, second_end}, region, tau);
    if (result != 0) {
        // The records of the second part are not yet linked to the caller's list, so they must be
        // freed here; those of the first part stay on the list for the caller to free.
        QCU_free_degeneracies(&second);
        return result;
    }
    (void)curve;
    (void)flag;
    if (second.head != nullptr) {
        if (list->head == nullptr) {
            list->head = second.head;
        } else {
            // The second part's records go behind the first's, and the counts are added because
            // `QCU__parm_outside_degeneracies` reads no further than the count.
            QCU_degeneracy* tail = list->head;
            while (tail->next != nullptr) tail = tail->next;
            tail->next = second.head;
        }
        list->count += second.count;
    }
    return 0;
}

}  // namespace

// Lines and conics have no degeneracies and answer 0 with an empty list; 2 means that the question
// was not answered. The caller frees the list, after a 2 as well, since a periodic curve may fail
// with its first part already recorded.
int QCU_reg_degeneracies(QCU_degeneracy_list* list, node* curve, double t0, double t1, char flag, QCU_region* region)
{
    *list = {nullptr, 0};
    switch (type_of(curve)) {
    case LINE_nt:
    case CIRCLE_nt:
    case ELLIPSE_nt:
        return 0;
    case PARACURVE_nt:
    case INTERSECTION_nt:
    case SILHOUETTE_nt:
    case CPC_nt:
    case PE_CURVE_nt:
    case SP_CURVE_nt:
        return 2;
    case B_CURVE_nt:
        return QCU__reg_degeneracies_b_curve(list, reinterpret_cast<B_CURVE_s*>(curve), t0, t1, flag, region,
                                             RES_linear());
    default:
        ERR_report(module_name, file_label, "QCU_reg_degeneracies", ERR_mild_internal, 0,
                   "Received unknown curve;- $node\n", static_cast<void*>(curve));
        return 2;
    }
}

void QCU_free_degeneracies(QCU_degeneracy_list* list)
{
    QCU_degeneracy* r = list->head;
    // Bounds the walk, so that a chain that loops back on itself cannot hold it for ever.
    int guard = 0;
    while (r != nullptr && guard++ < 1000000) {
        // Read before the record is freed. The list's own head and count are not reset, so the
        // list must be set up again before it is used.
        QCU_degeneracy* next = r->next;
        if (DS_validate(r, 2)) DS_free(r);
        r = next;
    }
}

bool QCU__parm_outside_degeneracies(double t, const QCU_degeneracy_list* list)
{
    const double eps = RES_angular();
    int guard = 0;
    // Both the chain's end and the count stop the walk, which lets a caller test only the first
    // records of a longer chain. A parameter within the angular precision of a record's end counts
    // as inside it.
    for (const QCU_degeneracy* r = list->head; r != nullptr && guard < list->count; r = r->next, ++guard)
        if (!(t < r->range.low - eps || t > r->range.high + eps)) return false;
    return true;
}

// 2 means that the question was not answered, so the 0 in `answer` must not be read as a finding
// that the curve is free of self-intersections.
int QCU_reg_self_intersections(char* answer, node* curve, double, double)
{
    *answer = 0;
    switch (type_of(curve)) {
    case LINE_nt:
    case CIRCLE_nt:
    case ELLIPSE_nt:
    case PARACURVE_nt:
    case INTERSECTION_nt:
    case SILHOUETTE_nt:
    case CPC_nt:
    case PE_CURVE_nt:
    case B_CURVE_nt: return 2;
    default:
        ERR_report(module_name, file_label, "QCU_reg_self_intersections", ERR_mild_internal, 0,
                   "received unknown curve;- $node\n", static_cast<void*>(curve));
        return 2;
    }
}
