// SP-curve utilities: the closure flags of an SP-curve (a 2-D B-curve in
// the parameter space of a surface), tangent continuity at a parameter, the
// isoparameter test, the interval and the parameter and curvature scales,
// (u, v) at a parameter, the (u, v) box of a bounded piece, and the plane
// test of Bezier curves.
//
// Invariants:
// - `periodic` (1 periodic, 2 not) and `class` (1 closed tangent-continuous,
//   3 open, 4 closed with a corner) are written together, once, after
//   logging the node; 0 in `periodic` or a `class` other than 1, 3 or 4
//   means not yet known.
// - `parameter_scale` and `scale` are written once, after logging.
// - Nothing here unwinds on a failed evaluation: warnings are reported and
//   the enquiry answers false (or the open flags).
#include "kernel/geometry/qcu.h"

#include "kernel/construct/bcu.h"
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "QCU";
constexpr const char* file_label = "QCU_SP_CURVE";

int type_of(const node* n) { return n == nullptr ? 1 : DS_node_type(n); }

vector snapped(vector d)
{
    if (std::fabs(d.x) < RES_small) d.x = 0.0;
    if (std::fabs(d.y) < RES_small) d.y = 0.0;
    if (std::fabs(d.z) < RES_small) d.z = 0.0;
    return d;
}

double norm(vector v) { return std::sqrt(dot(v, v)); }

bool coincident(vector a, vector b, double tol)
{
    const vector d = snapped(a - b);
    return dot(d, d) <= tol * tol;
}

bool flags_known(const SP_CURVE_s* c)
{
    return c->periodic != 0 && (c->class_ == 1 || c->class_ == 3 || c->class_ == 4);
}

void store_flags(SP_CURVE_s* c, unsigned char class_code, unsigned char periodic)
{
    DS_log_if_old(reinterpret_cast<node*>(c));
    c->class_ = class_code;
    c->periodic = periodic;
}

// The SP-curve's own evaluation, without the pull into the period that
// needs the flags being worked out.
int evaluate(vector* point, vector* derivative, SP_CURVE_s* c, double t)
{
    vector d[2] = {null_vector, null_vector};
    double t_out = t;
    int status = 4;
    *point = QCU__deparm_sp_curve(derivative != nullptr ? d : nullptr, derivative != nullptr ? 1 : 0, t,
                                  reinterpret_cast<node*>(c), &t_out, false, false, &status);
    if (derivative != nullptr) *derivative = d[1];
    return status;
}

// Evaluation through the curve evaluator with one derivative (or none), or
// two when `second` is asked for (left null when the curve gives none).
int evaluate_cvec(vector* point, vector* derivative, SP_CURVE_s* c, double t, vector* second = nullptr)
{
    cvec out{};
    vector d[3] = {null_vector, null_vector, null_vector};
    const int n = second != nullptr ? 2 : (derivative != nullptr ? 1 : 0);
    int status = QCU_cvec_at_parm(&out, d, n, t, reinterpret_cast<node*>(c));
    // Status 1 for two derivatives may mean that just the second is missing, so the call is
    // repeated with one. The status returned then speaks for the point and the tangent alone.
    if (n == 2 && status == 1) status = QCU_cvec_at_parm(&out, d, 1, t, reinterpret_cast<node*>(c));
    *point = d[0];
    if (derivative != nullptr) *derivative = d[1];
    if (second != nullptr) *second = n == 2 ? d[2] : null_vector;
    return status;
}

void report_warning(const char* routine, const char* message)
{
    ERR_report(module_name, file_label, routine, ERR_warning, 0, message);
}

// ------------------------------------------------------------------ (u, v) boxes

int direction_class(const QSU_p_space_class& space, int direction) { return direction == 0 ? space.u_start : space.v_start; }

interval& of_direction(interval* u, interval* v, int direction) { return direction == 0 ? *u : *v; }

// The (u, v) box of the B-curve over the interval of the bounded piece.
bool piece_uv_box(interval* u, interval* v, B_CURVE_s* b, cvec* start, cvec* end)
{
    interval r = QCU_parameterise_b_curve(start, end);
    if (r.low > r.high) std::swap(r.low, r.high);
    QCU_region region;
    QCU_init_region(&region);
    const QCU_region_scope held(&region);
    box bx = null_box;
    if (QCU_reg_box(&bx, reinterpret_cast<node*>(b), r.low, r.high, false, &region) == 2) return false;
    *u = bx.x;
    *v = bx.y;
    return true;
}

// A Bezier curve's control-point visit for the plane test.
struct plane_state {
    vector reference;
    vector normal;
    vector chord;
    // 0 while the points seen lie on the chord's line, 1 once a point off the line has fixed the
    // plane, 2 when a later point leaves that plane. It never goes back down during a walk.
    int state;
    int vertex_dimension;
    double tolerance;
};

// Missing coordinates read as 0, and a fourth value is a weight to divide by: (2, 4, 6, 2) gives
// (1, 2, 3). A weight near zero leaves the point undivided.
vector control_point(const double* p, int dim)
{
    vector v{p[0], dim > 1 ? p[1] : 0.0, dim > 2 ? p[2] : 0.0};
    if (dim == 4 && std::fabs(p[3]) > RES_relative) v = (1.0 / p[3]) * v;
    return v;
}

// Every path answers 1, which keeps QCU_all_basic_segs_do walking to the last leaf. The verdict is
// left in the state that data points to, and once it is 2 the later leaves are passed over unread.
int bezier_plane_visit(node* leaf, double, double, int order, int, void* data)
{
    if (leaf == nullptr || DS_node_type(leaf) != BASIC_SEGMENT_nt) return 1;
    auto* segment = reinterpret_cast<BASIC_SEGMENT_s*>(leaf);
    auto* s = static_cast<plane_state*>(data);
    const int dim = s->vertex_dimension;
    if (s->state == 2 || dim < 1) return 1;
    // Only the control points the leaf holds are read.
    const int count = std::min(order, DS_variable_length(segment) / dim);
    // Point 0 is skipped: in the first leaf it is the reference itself, and where leaves join end
    // to end it was tested as the last point of the leaf before.
    for (int i = 1; i < count && s->state != 2; ++i) {
        const vector d = control_point(segment->bezier_vertices + i * dim, dim) - s->reference;
        if (s->state == 0) {
            const vector across = snapped(d - dot(d, s->chord) * s->chord);
            if (norm(across) > s->tolerance) {
                s->state = 1;
                // The points before this one were within tolerance of the line, so a plane through
                // the line suits them too. With chord (1, 0, 0) and d = (1, 2, 0) the normal is
                // (0, 0, -1); a later d = (1, 1, 3) is 3 off that plane and sets state 2.
                s->normal = MAT_normalise(cross(d, s->chord));
            }
        } else if (std::fabs(dot(d, s->normal)) > s->tolerance) {
            s->state = 2;
        }
    }
    return 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Flags
// ---------------------------------------------------------------------------

bool QCU__tangents_g1(vector d1, vector d2, double e)
{
    const double l1 = norm(d1), l2 = norm(d2);
    if (l1 <= RES_relative || l2 <= RES_relative) return false;
    const vector a = MAT_normalise_scaled(d1), b = MAT_normalise_scaled(d2);
    // The unit directions are scaled to the longer tangent before their gap is held against e, so
    // the allowed angle is about e / m. With e = 0.001, lengths 2 and 3 allow about 0.00033
    // radians. The floor of 100 e keeps the angle allowed to short tangents at about 0.01.
    double m = l1 > l2 ? l1 : l2;
    if (m < 100.0 * e) m = 100.0 * e;
    return norm(m * a - m * b) <= e;
}

// Takes the B-curve's own periodicity when it has it, and otherwise judges by evaluating both ends
// and the middle. Each path stores a known pair of flags, so the work is not repeated for the same
// curve.
void force_flags(SP_CURVE_s* curve)
{
    if (flags_known(curve)) return;
    B_CURVE_s* b = curve->b_curve;
    if (b != nullptr && b->nurbs != nullptr && QCU_b_curve_is_periodic(b)) {
        store_flags(curve, 1, 1);
        return;
    }
    const double P = RES_session_linear();
    interval r = null_interval;
    if (b != nullptr && b->nurbs != nullptr) QCU_sp_curve_interval(&r, curve);
    vector p_lo{}, p_hi{}, p_mid{}, d_lo{}, d_hi{};
    // The ends need status 0 because their tangents are compared later; the middle needs just a
    // point, so any status but 4 will do.
    const bool evaluated = !interval_is_null(r) && evaluate(&p_lo, &d_lo, curve, r.low) == 0 &&
                           evaluate(&p_hi, &d_hi, curve, r.high) == 0 &&
                           evaluate(&p_mid, nullptr, curve, (r.low + r.high) / 2) != 4;
    if (!evaluated) {
        ERR_report(module_name, file_label, "force_flags", ERR_warning, 0, "Evaluations failed on SP_Curve: $=node",
                   static_cast<void*>(curve));
        // A curve that fails is stored as open, so later enquiries repeat neither the evaluations
        // nor the warning.
        store_flags(curve, 3, 2);
        return;
    }
    // Ends that meet are not enough: the middle must be away from both, or a curve shorter than
    // the tolerance would count as closed.
    if (coincident(p_lo, p_hi, P) && !coincident(p_mid, p_lo, P) && !coincident(p_mid, p_hi, P)) {
        if (QCU__tangents_g1(d_lo, d_hi, P))
            store_flags(curve, 1, 1);
        else
            store_flags(curve, 4, 2);
        return;
    }
    store_flags(curve, 3, 2);
}

bool QCU_sp_curve_is_periodic(SP_CURVE_s* curve)
{
    if (curve->periodic == 0) force_flags(curve);
    return curve->periodic == 1;
}

// True when the closure came from matching ends and tangents, not from the periodic mark of the
// nurbs.
bool QCU_sp_curve_periodic_by_closure(SP_CURVE_s* curve)
{
    return QCU_sp_curve_is_periodic(curve) && curve->b_curve != nullptr && curve->b_curve->nurbs != nullptr &&
           !curve->b_curve->nurbs->periodic;
}

bool QCU_sp_curve_is_closed(SP_CURVE_s* curve)
{
    force_flags(curve);
    return curve->class_ == 1 || curve->class_ == 4;
}

// Translates the stored code for callers: 1 (closed and smooth) gives 0, 4 (closed with a corner)
// gives 3, and the open code 3 gives 2.
int QCU_sp_curve_class(SP_CURVE_s* curve)
{
    force_flags(curve);
    switch (curve->class_) {
    case 1: return 0;
    case 4: return 3;
    default: return 2;
    }
}

void QCU_sp_curve_interval(interval* out, SP_CURVE_s* curve)
{
    // The natural interval of a B-curve is its knot range.
    *out = QCU_b_curve_interval(curve->b_curve);
}

bool QCU_sp_curve_uv_at_parm(SP_CURVE_s* curve, double t, double* u, double* v)
{
    // Any status but 4 is accepted, as the point alone is used. On a false answer u and v are left
    // as they were.
    cvec out{};
    if (curve->b_curve == nullptr ||
        QCU_cvec_at_parm(&out, nullptr, 0, t, reinterpret_cast<node*>(curve->b_curve)) == 4)
        return false;
    *u = out.pvec.x;
    *v = out.pvec.y;
    return true;
}

// ---------------------------------------------------------------------------
// Tangent continuity
// ---------------------------------------------------------------------------

bool QCU_sp_curve_g1_at_parm(SP_CURVE_s* curve, double t)
{
    constexpr const char* routine = "QCU_sp_curve_g1_at_parm";
    const double P = RES_session_linear();
    const double A = RES_angular();
    interval r{};
    QCU_sp_curve_interval(&r, curve);
    if (!QCU_sp_curve_is_periodic(curve) && (t < r.low - A || t > r.high + A)) {
        ERR_report(module_name, file_label, routine, ERR_warning, 0, "t is outside of range $i", r);
        return false;
    }
    vector p_t{}, d_t{}, p_lo{}, p_hi{};
    const int status = evaluate_cvec(&p_t, &d_t, curve, t);
    if (status == 1)
        report_warning(routine, "Failed to get tangent at t");
    else if (status != 0)
        report_warning(routine, "Failed to deparameterise at t");
    const bool at_t = status == 0;
    evaluate_cvec(&p_lo, nullptr, curve, r.low);
    evaluate_cvec(&p_hi, nullptr, curve, r.high);
    // Points within P of either end of the range are answered here, so the stepping below deals
    // with points clear of both.
    if (at_t && (coincident(p_t, p_lo, P) || coincident(p_t, p_hi, P))) return true;
    if (!at_t) return false;
    const double speed = norm(snapped(d_t));
    if (speed <= P) {
        report_warning(routine, "Tangent is shorter than RES_linear");
        return false;
    }
    // The one-sided tangents at t - dt and t + dt differ by the turn of the
    // curve between them, which at dt = P / |D| exceeds P once the speed
    // times the curvature passes 1/2 (once round a cylinder of radius 2 by
    // angle). Each is therefore carried to t along its second derivative
    // before they are compared: a smooth curve's then agree to O(dt^2), a
    // kink's still differ by the kink.
    double dt = P / speed;
    // Set once both neighbours lie within P of the point. The tangents are compared in the pass
    // after that, with the same dt, so closeness must come by the fourth of the five passes;
    // otherwise the answer is false.
    bool close = false;
    for (int pass = 0; pass < 5; ++pass) {
        if (pass == 0) {
            // Halves the step until the neighbours are in range. Leaving the margin A aside, t =
            // 0.001 in a range from 0 with dt = 0.004 takes two halvings, to 0.001. The count of
            // 200 bounds the loop.
            for (int k = 0; k < 200 && t - dt < r.low - A; ++k) dt /= 2;
            for (int k = 0; k < 200 && t + dt > r.high + A; ++k) dt /= 2;
        }
        vector p_minus{}, d_minus{}, s_minus{}, p_plus{}, d_plus{}, s_plus{};
        const int minus = evaluate_cvec(&p_minus, &d_minus, curve, t - dt, &s_minus);
        if (minus != 0) {
            report_warning(routine, minus == 1 ? "Failed to get tangent at t - dt" : "Failed to deparameterise at t - dt");
            return false;
        }
        const int plus = evaluate_cvec(&p_plus, &d_plus, curve, t + dt, &s_plus);
        if (plus != 0) {
            report_warning(routine, plus == 1 ? "Failed to get tangent at t + dt" : "Failed to deparameterise at t + dt");
            return false;
        }
        if (close) {
            // With either second derivative missing, the tangents are compared as they are:
            // correcting one side alone would bring in a false difference.
            if (!vector_is_null(s_minus) && !vector_is_null(s_plus)) {
                d_minus = d_minus + dt * s_minus;
                d_plus = d_plus - dt * s_plus;
            }
            return QCU__tangents_g1(d_minus, d_plus, P);
        }
        if (coincident(p_minus, p_t, P) && coincident(p_plus, p_t, P))
            close = true;
        else
            dt /= 2;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Isoparameter lines
// ---------------------------------------------------------------------------

bool QCU_sp_curve_isoparameter(QCU_sp_iso_info* out, node* surface, const cvec* start, const cvec* end)
{
    constexpr const char* routine = "QCU_sp_curve_isoparameter";
    auto* curve = reinterpret_cast<SP_CURVE_s*>(start->curve);
    if (curve->surface != surface && !COI_duplicate_surface(curve->surface, surface, NULL_DOUBLE)) return false;
    const double L = RES_linear();
    double su = 0.0, sv = 0.0;
    QSU_parameter_scale(&su, &sv, surface);
    if (std::fabs(su) <= L || std::fabs(sv) <= L) return false;
    // Turns the distance L into parameter tolerances: a scale of 10 makes one L / 10. Scales near
    // zero have been turned away above, as they would make the tolerance huge or undefined.
    const double tu = L / su, tv = L / sv;
    const B_CURVE_s* b = curve->b_curve;
    const int dim = QCU_b_curve_vertex_dim(b);
    const int n = QCU_b_curve_n_vertices(b);
    if (n < 1 || (dim != 2 && dim != 3)) return false;
    const double* vertices = QCU_b_curve_vertex_array(b);
    auto uv = [&](int i, double* u, double* v) {
        const double* p = vertices + i * dim;
        *u = p[0], *v = p[1];
        if (dim == 3 && std::fabs(p[2]) > RES_relative) *u /= p[2], *v /= p[2];
    };
    double u0, v0, ui = 0, vi = 0;
    uv(0, &u0, &v0);
    bool u_constant = true, v_constant = true;
    // Control vertices are tested, not points on the curve: a B-curve with positive weights stays
    // within their hull, so vertices on a line of constant parameter keep the whole curve near
    // that line.
    for (int i = 1; i < n; ++i) {
        uv(i, &ui, &vi);
        if (std::fabs(u0 - ui) >= tu) u_constant = false;
        if (std::fabs(v0 - vi) >= tv) v_constant = false;
        if (!u_constant && !v_constant) return false;
    }
    double u_last = u0, v_last = v0;
    uv(n - 1, &u_last, &v_last);
    const bool forward = curve->sense != '-';
    // When both parameters are constant, u is taken. The direction is judged with the curve's
    // sense applied: vertices falling from v = 5 to v = 1 with sense '-' give false == false,
    // hence the same direction as v.
    if (u_constant) {
        out->value = u0;
        out->constant_u = 1;
        out->same_direction = forward == (v_last > v0);
    } else {
        out->value = v0;
        out->constant_u = 0;
        out->same_direction = forward == (u_last > u0);
    }
    svec first{}, last{};
    // The value and direction are already written to out by now, so a caller must not rely on it
    // after a false answer.
    if (QSU_svec_at_parms(&first, nullptr, 0, 0, u0, v0, surface, false, false) != 0 ||
        QSU_svec_at_parms(&last, nullptr, 0, 0, u_last, v_last, surface, false, false) != 0) {
        report_warning(routine, "QSU_svec_at_parms failed");
        return false;
    }
    auto singular = [](const svec& s) {
        const int code = QSU_svec_is_singular(&s);
        return code == 1 || code == 2;
    };
    const bool start_singular = coincident(first.pvec, start->pvec, L) && singular(first);
    const bool end_singular = coincident(last.pvec, end->pvec, L) && singular(last);
    // 0 means that the start alone is singular, 1 the end alone, 2 both and 3 neither. A singular
    // point counts only if the given piece starts or stops there too.
    out->singular_ends = start_singular ? (end_singular ? 2 : 0) : (end_singular ? 1 : 3);
    return true;
}

// ---------------------------------------------------------------------------
// Scales and the chart
// ---------------------------------------------------------------------------

namespace {

// The chart's hvecs, counted against the node's length.
const hvec* chart_hvecs(SP_CURVE_s* curve, int* count)
{
    // Must come before the chart pointer is read. If there is still no chart the count is 0, so
    // loops over the result do not touch the null pointer.
    CNS_sp_ensure_chart(curve);
    SP_CHART_s* chart = curve->chart;
    *count = chart == nullptr ? 0 : std::max(0, std::min<int>(chart->chart_count, DS_variable_length(chart)));
    return chart == nullptr ? nullptr : GDS_hvecs(chart->hvec);
}

}  // namespace

// The greatest tangent length over the chart's points, worked out on the first call and kept.
// NULL_DOUBLE marks it as not yet worked out; an empty chart stores 0, which counts as known.
double QCU_sp_curve_parameter_scale(SP_CURVE_s* curve)
{
    if (curve->parameter_scale != NULL_DOUBLE) return curve->parameter_scale;
    int count = 0;
    const hvec* h = chart_hvecs(curve, &count);
    double scale = 0.0;
    for (int i = 0; i < count; ++i) scale = std::max(scale, norm(h[i].tangent));
    DS_log_if_old(reinterpret_cast<node*>(curve));
    curve->parameter_scale = scale;
    return scale;
}

double QCU_sp_curve_scale(SP_CURVE_s* curve)
{
    if (curve->scale != NULL_DOUBLE) return curve->scale;
    int count = 0;
    const hvec* h = chart_hvecs(curve, &count);
    // Starting from RES_linear and not from 0 keeps the division below defined: a straight curve
    // gets 1 / RES_linear, while a greatest curvature of 4 gives 0.25, the smallest radius. Points
    // whose curvature fails are left out.
    double k = RES_linear();
    for (int i = 0; i < count; ++i) {
        cvec at{reinterpret_cast<node*>(curve), h[i].pvec, h[i].t};
        vector curvature{};
        if (QCU_curvature(&curvature, &at) == 0) k = std::max(k, norm(curvature));
    }
    DS_log_if_old(reinterpret_cast<node*>(curve));
    curve->scale = 1.0 / k;
    return curve->scale;
}

// Answers 0 when the first and last chart steps are both short, 1 for the first alone, 2 for the
// last alone, and 3 for neither or for fewer than four points. Short is below a thousandth of the
// range: parameters 0, 0.005, 5, 10 have limit 0.01 and answer 1.
int QCU_sp_curve_short_end_steps(SP_CURVE_s* curve)
{
    int count = 0;
    const hvec* h = chart_hvecs(curve, &count);
    if (count < 4) return 3;
    const double t0 = h[0].t, t1 = h[1].t, tn2 = h[count - 2].t, tn1 = h[count - 1].t;
    const double limit = 0.001 * std::fabs(t0 - tn1);
    const bool first = std::fabs(t1 - t0) < limit, last = std::fabs(tn2 - tn1) < limit;
    return first ? (last ? 0 : 1) : (last ? 2 : 3);
}

B_CURVE_s* QCU_sp_curve_3d_b_curve(SP_CURVE_s* curve)
{
    auto* copy = reinterpret_cast<B_CURVE_s*>(GDS_copy_with_dependents(reinterpret_cast<node*>(curve->b_curve), 3));
    BCU_increase_dim(copy->nurbs);
    return copy;
}

// ---------------------------------------------------------------------------
// Parameter boxes
// ---------------------------------------------------------------------------

bool uv_box(interval* u, interval* v, interval* u1, interval* v1, interval* u2, interval* v2, const cvec* start,
            const cvec* end)
{
    constexpr const char* routine = "uv_box";
    for (interval* i : {u, v, u1, v1, u2, v2}) *i = null_interval;
    auto* curve = reinterpret_cast<SP_CURVE_s*>(start->curve);
    B_CURVE_s* b = curve->b_curve;
    if (b == nullptr || b->nurbs == nullptr) return false;
    const bool b_closed = QCU_b_curve_is_closed(b), b_periodic = QCU_b_curve_is_periodic(b);
    const double L = RES_linear();
    cvec s = *start, e = *end;
    bool split = false;
    cvec seam{};
    interval r{};
    if (QCU_sp_curve_is_periodic(curve)) {
        QCU_sp_curve_interval(&r, curve);
        vector seam_point{};
        if (evaluate_cvec(&seam_point, nullptr, curve, r.low) == 4) {
            report_warning(routine, "Failed to deparameterise at start of periodic sp_curve");
        } else {
            seam = {reinterpret_cast<node*>(curve), seam_point, r.low};
            // The piece is cut only when it passes over the seam: neither end lies on it, and the
            // piece is either the full loop or contains the seam. A B-curve that is itself closed
            // and periodic is not cut.
            split = !coincident(start->pvec, seam_point, L) && !coincident(end->pvec, seam_point, L) &&
                    (coincident(start->pvec, end->pvec, L) || QCU_cvec_outside_bcurve(&seam, start, end) == 0) &&
                    !(b_closed && b_periodic);
        }
    }
    if (!split) {
        if (!piece_uv_box(u, v, b, &s, &e)) return false;
        *u1 = *u, *v1 = *v;
        return true;
    }
    cvec seam_end = seam;
    seam_end.t = r.high;
    const bool forward = curve->sense != '-';
    // Forward over the range [0, 10], a piece from 8 to 3 becomes 8 to 10 and 0 to 3. Reversed, a
    // piece from 3 to 8 becomes 3 down to 0 and 10 down to 8.
    cvec first_start = s, first_end = forward ? seam_end : seam;
    cvec second_start = forward ? seam : seam_end, second_end = e;
    if (!piece_uv_box(u1, v1, b, &first_start, &first_end) || !piece_uv_box(u2, v2, b, &second_start, &second_end)) {
        for (interval* i : {u, v, u1, v1, u2, v2}) *i = null_interval;
        return false;
    }
    // An open B-curve under a periodic SP-curve can end a whole period from its start, which
    // leaves the two boxes a period apart.
    if (!b_closed) {
        QSU_p_space_class space{};
        QSU_classify_p_space(&space, curve->surface);
        for (int direction = 0; direction < 2; ++direction) {
            if (direction_class(space, direction) != QSU_periodic) continue;
            const interval natural = direction == 0 ? space.u : space.v;
            const double period = natural.high - natural.low;
            interval& p1 = of_direction(u1, v1, direction);
            interval& p2 = of_direction(u2, v2, direction);
            if (std::fabs(p1.low - p2.low) <= RES_angular()) continue;
            if (forward) {
                // With period 6.28, boxes [5.5, 6.28] and [0, 1] meet across the seam: the second
                // moves up to [6.28, 7.28], and the union is [5.5, 7.28]. On a reversed curve the
                // first box moves instead.
                const double shift = p1.low <= p2.low ? -period : period;
                p2.low += shift, p2.high += shift;
            } else {
                const double shift = p1.low >= p2.low ? -period : period;
                p1.low += shift, p1.high += shift;
            }
        }
    }
    *u = *u1, *v = *v1;
    MAT_uvbox_unite(*u, *v, *u2, *v2);
    return true;
}

bool QCU_sp_curve_uv_box(interval* u, interval* v, const cvec* start, const cvec* end, bool shift)
{
    interval u1, v1, u2, v2;
    if (!uv_box(u, v, &u1, &v1, &u2, &v2, start, end)) return false;
    if (!shift) return true;
    auto* curve = reinterpret_cast<SP_CURVE_s*>(start->curve);
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, curve->surface);
    for (int direction = 0; direction < 2; ++direction) {
        if (direction_class(space, direction) != QSU_periodic) continue;
        const interval natural = direction == 0 ? space.u : space.v;
        interval& range = of_direction(u, v, direction);
        double low = range.low;
        RES_pull_parm_into_zeroth(low, natural.low, natural.high - natural.low);
        // Both ends move by the same amount, so the width is kept and the high end may pass the
        // natural one. With natural range [0, 6.28], [7, 8] becomes [0.72, 1.72].
        if (low != range.low) range = {low, range.high + low - range.low};
    }
    return true;
}

// ---------------------------------------------------------------------------
// Straight or planar Bezier curves
// ---------------------------------------------------------------------------

int QCU_bezier_curve_plane(vector* out, node* curve)
{
    // Answers 0 with the direction of a line, 1 with the normal of a plane, and 2 when neither
    // holds or the data cannot be used; out is written for 0 and 1 only.
    CPC_s* cpc = nullptr;
    int first = 0, last = -1;
    if (type_of(curve) == PARACURVE_nt) {
        auto* para = reinterpret_cast<PARACURVE_s*>(curve);
        cpc = para->cpc;
        // A PARACURVE covers its one segment and a CPC all of them. Other types leave cpc null, so
        // the count is 0 and the answer 2.
        first = last = para->seg;
    } else if (type_of(curve) == CPC_nt) {
        cpc = reinterpret_cast<CPC_s*>(curve);
    }
    const BEZIER_CURVE_s* bezier = cpc == nullptr ? nullptr : cpc->bezier;
    const int n = bezier == nullptr ? 0 : std::max(0, std::min<int>(bezier->segment_count, DS_variable_length(bezier)));
    if (type_of(curve) == CPC_nt) last = n - 1;
    if (n < 1 || first < 0 || last >= n || first > last) return 2;
    const int dim = bezier->vertex_dimension;
    if (dim < 3 || dim > 4 || bezier->order < 2) return 2;
    // A segment may be held as a tree of pieces: its first and last control
    // points are those of its first and last leaves.
    node* first_segment = bezier->segment[first];
    vector reference = null_vector, far_end = null_vector;
    QCU_segment_tree_start_point(&reference, first_segment, dim);
    QCU_segment_tree_end_point(&far_end, first_segment, dim, bezier->order);
    if (vector_is_null(reference) || vector_is_null(far_end)) return 2;
    plane_state state{};
    state.reference = reference;
    // The chord comes from the first segment alone, yet it is the line that the points of all the
    // segments are tested against.
    state.chord = MAT_normalise(far_end - reference);
    state.normal = null_vector;
    state.vertex_dimension = dim;
    state.tolerance = RES_linear();
    for (int i = first; i <= last; ++i)
        QCU_all_basic_segs_do(bezier->segment[i], bezier->order, dim, 0.0, 1.0, bezier_plane_visit, &state);
    if (state.state == 0) {
        *out = reinterpret_cast<LINE_s*>(curve)->sense == '-' ? -state.chord : state.chord;
        return 0;
    }
    if (state.state == 1) {
        *out = state.normal;
        return 1;
    }
    return 2;
}

// ---------------------------------------------------------------- chart ends

int QCU_sp_chart_ends(SP_CURVE_s* curve)
{
    if (curve->chart == nullptr) CNS_sp_ensure_chart(curve);
    const SP_CHART_s* chart = curve->chart;
    const int count = chart == nullptr ? 0 : std::min(chart->chart_count, DS_variable_length(chart));
    if (count < 4) return 3;
    const hvec* h = GDS_hvecs(const_cast<SP_CHART_s*>(chart)->hvec);
    const double short_interval = 0.001 * std::fabs(h[0].t - h[count - 1].t);
    int ends = 0;
    // Bit 2 stands for a first step that is not short and bit 1 for a last step that is not short.
    // This gives the same numbers as QCU_sp_curve_short_end_steps: a short first step alone leaves
    // 1, and two short steps leave 0.
    if (!(std::fabs(h[1].t - h[0].t) < short_interval)) ends |= 2;
    if (!(std::fabs(h[count - 1].t - h[count - 2].t) < short_interval)) ends |= 1;
    return ends;
}
