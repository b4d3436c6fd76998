// Shape tests of B-curves that construction and rendering ask before they
// trust or simplify a curve: whether its ends meet, whether it joins itself
// with tangent continuity, whether its knots make it a chain of Bezier
// pieces, and whether its control polygon is straight or planar.
//
// Nothing here unwinds on its own account: a test that cannot be made is a
// mild report and a negative answer. The straight-span and inflection
// enquiries hand their lists over as work memory of exactly their lengths,
// and empty ones after a failure; a piece extracted for a span is deleted
// on every way out. The closure test runs at the session's
// linear precision and puts the thread's `RES_linear` back on every way out.
// Nothing here writes to the curve.
#include "kernel/geometry/qcu.h"

#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/maths/bcu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr const char* module_name = "QCU";
constexpr const char* file_label = "QCU_B_CURVE_CHECKS";

double squared_length(vector v) { return dot(v, v); }

}  // namespace

bool QCU_check_b_curve_closed(B_CURVE_s* curve)
{
    const double precision = RES_session_linear();
    const RES_linear_scope session_precision(precision);
    if (!session_precision.accepted()) return false;
    cvec start{}, end{};
    node* as_curve = reinterpret_cast<node*>(curve);
    if (QCU_cvec_at_parm(&start, nullptr, 0, QCU_b_curve_start_parm(curve), as_curve) == 4 ||
        QCU_cvec_at_parm(&end, nullptr, 0, QCU_b_curve_end_parm(curve), as_curve) == 4) {
        ERR_report(module_name, file_label, "QCU_check_b_curve_closed", ERR_mild_internal, 0,
                   "QCU cvec at parm failure");
        return false;
    }
    const vector gap = MAT_snap_small_components(end.pvec - start.pvec);
    return squared_length(gap) <= precision * precision;
}

bool QCU_check_b_curve_G1_join(B_CURVE_s* curve)
{
    switch (BCU_check_g1_seam(curve->nurbs)) {
    case 0: return true;
    case 1: return false;
    case 2:
        ERR_report(module_name, file_label, "QCU_check_b_curve_G1_join", ERR_mild_internal, 0,
                   "checking for G1 join failed");
        return false;
    default:
        ERR_report(module_name, file_label, "QCU_check_b_curve_G1_join", ERR_mild_internal, 0,
                   "invalid return from BCU");
        return false;
    }
}

bool QCU_b_curve_is_piecewise_bezier(const NURBS_CURVE_s* nurbs)
{
    if (nurbs->knot_type == 5) return true;
    for (int i = 1; i < nurbs->n_knots - 1; ++i)
        if (nurbs->knot_mult->mult[i] != nurbs->degree) return false;
    return true;
}

int QCU__b_curve_dimension(vector* direction, B_CURVE_s* curve)
{
    if (DS_node_type(reinterpret_cast<node*>(curve)) != B_CURVE_nt) {
        ERR_report(module_name, file_label, "QCU__b_curve_dimension", ERR_mild_internal, 0,
                   " Unexpected curve type.");
        // Only a B-curve has control points to look at.
        return 2;
    }
    const double tolerance = RES_linear();
    const double tolerance_squared = tolerance * tolerance;
    const vector first = QCU_b_curve_control_point(curve, 0);
    bool have_direction = false;
    vector along{}, normal{};
    enum class shape { straight, planar, spatial } state = shape::straight;
    const int n_vertices = curve->nurbs->n_vertices;
    for (int i = 1; i < n_vertices && state != shape::spatial; ++i) {
        const vector r = MAT_snap_small_components(QCU_b_curve_control_point(curve, i) - first);
        if (squared_length(r) <= tolerance_squared) continue;
        if (!have_direction) {
            along = MAT_normalise(r);
            have_direction = true;
        } else if (state == shape::straight) {
            const vector across = MAT_snap_small_components(MAT_remove_component(r, along));
            if (squared_length(across) > tolerance_squared) {
                normal = MAT_normalise(cross(r, along));
                state = shape::planar;
            }
        } else if (std::fabs(dot(r, normal)) > tolerance) {
            state = shape::spatial;
        }
    }
    if (!have_direction) return 2;
    switch (state) {
    case shape::straight: *direction = curve->sense == '+' ? along : -along; return 0;
    case shape::planar: *direction = normal; return 1;
    case shape::spatial: break;
    }
    return 2;
}

// ---------------------------------------------------------------------------
// Straight spans and inflections
// ---------------------------------------------------------------------------

namespace {

// The spans of the B-curve that the bounded piece [t0, t1] covers, each cut
// to the piece: the first starts at t0, the last ends at t1. Empty when the
// piece has no parameters.
std::vector<interval> spans_of_piece(B_CURVE_s* curve, cvec* start, cvec* end, std::vector<int>* first_knots)
{
    std::vector<interval> spans;
    const interval piece = QCU_parameterise_b_curve(start, end);
    if (piece.low == NULL_DOUBLE || piece.high == NULL_DOUBLE) return spans;
    const double* knots = QCU_b_curve_knot_array(curve);
    const int n_knots = QCU_b_curve_n_knots(curve);
    int low_index = 0, high_index = 0;
    if (!BGE_locate_knot(&low_index, knots, n_knots, piece.low) && low_index > 0) --low_index;
    BGE_locate_knot(&high_index, knots, n_knots, piece.high);
    for (int i = low_index; i < high_index; ++i) {
        spans.push_back({i == low_index ? piece.low : knots[i], i + 1 == high_index ? piece.high : knots[i + 1]});
        first_knots->push_back(i);
    }
    return spans;
}

// Appends [low, high] to the intervals, extending the last one instead when
// it ends within the angular precision of low.
void add_straight(std::vector<interval>* intervals, interval span)
{
    if (!intervals->empty() && std::fabs(span.low - intervals->back().high) <= RES_angular())
        intervals->back().high = span.high;
    else
        intervals->push_back(span);
}

// Whether the vector's pair is parallel within the angular precision:
// |a x b|^2 <= |a|^2 |b|^2 eps^2, tiny components snapped.
bool parallel(vector a, vector b)
{
    a = MAT_snap_small_components(a);
    b = MAT_snap_small_components(b);
    const vector c = MAT_snap_small_components(cross(a, b));
    return squared_length(c) <= squared_length(a) * squared_length(b) * RES_angular_squared();
}

// Work-memory copies of exactly the list's length (null when empty).
template <class T>
T* allocated_copy(const std::vector<T>& items)
{
    if (items.empty()) return nullptr;
    auto* out = static_cast<T*>(DS_alloc(static_cast<int>(sizeof(T) * items.size()), 2, nullptr));
    std::copy(items.begin(), items.end(), out);
    return out;
}

// Appends the curve parameter of s on [ta, tb] when s lies in [-eps, 1 + eps]
// and the cross product of C' and C'' vanishes there.
void add_inflection(std::vector<double>* parms, double s, vector c12, vector c13, vector c23, interval span)
{
    const double eps = RES_angular();
    if (!(std::fabs(s) <= eps || s > 0.0) || s - 1.0 > eps) return;
    const vector x = MAT_snap_small_components(c12 + s * c13 + (s * s) * c23);
    if (squared_length(x) > RES_linear_squared()) return;
    parms->push_back(span.low + s * (span.high - span.low));
}

// Owns a temporary extracted piece until the scope ends.
struct extracted_piece {
    node* curve = nullptr;
    ~extracted_piece()
    {
        if (curve != nullptr) GDS_delete_node(curve);
    }
};

}  // namespace

int QCU_b_curve_straight_intervals(int* count, interval** list, cvec* start, cvec* end)
{
    *count = 0;
    *list = nullptr;
    if (start->curve == nullptr || DS_node_type(start->curve) != B_CURVE_nt) return 0;
    auto* curve = reinterpret_cast<B_CURVE_s*>(start->curve);
    std::vector<int> first_knots;
    const std::vector<interval> spans = spans_of_piece(curve, start, end, &first_knots);
    const NURBS_CURVE_s* nurbs = curve->nurbs;
    const int p = nurbs->degree;
    std::vector<interval> straight;
    for (std::size_t k = 0; k < spans.size(); ++k) {
        int first = 0, last = 0, n_vertices = 0, first_mult = 0, last_mult = 0;
        BGE_extract_init(nurbs->knot_mult->mult, p, first_knots[k], first_knots[k] + 1, &first, &last, &n_vertices,
                         &first_mult, &last_mult);
        const int first_vertex = BGE_mult_sum(nurbs->knot_mult->mult, first) - first_mult;
        const vector p0 = QCU_b_curve_control_point(curve, first_vertex);
        const vector p_last = QCU_b_curve_control_point(curve, first_vertex + p);
        bool is_straight = true;
        for (int i = 1; i < p && is_straight; ++i) {
            const vector pk = QCU_b_curve_control_point(curve, first_vertex + i);
            is_straight = parallel(p0 - pk, p_last - pk);
        }
        if (is_straight) straight.push_back(spans[k]);
    }
    std::vector<interval> merged;
    for (const interval& span : straight) add_straight(&merged, span);
    *list = allocated_copy(merged);
    *count = static_cast<int>(merged.size());
    return 1;
}

int QCU_b_curve_inflections(int* straight_count, interval** straight_list, int* inflection_count, double** parms,
                            cvec* start, cvec* end)
{
    *straight_count = *inflection_count = 0;
    *straight_list = nullptr;
    *parms = nullptr;
    if (start->curve == nullptr || DS_node_type(start->curve) != B_CURVE_nt) return 0;
    auto* curve = reinterpret_cast<B_CURVE_s*>(start->curve);
    if (QCU_b_curve_is_rational(curve) || QCU_b_curve_degree(curve) != 3) return 0;
    std::vector<int> first_knots;
    const std::vector<interval> spans = spans_of_piece(curve, start, end, &first_knots);
    const double tolerance_squared = RES_linear_squared();
    std::vector<interval> straight;
    std::vector<double> found;
    for (const interval& span : spans) {
        extracted_piece piece;
        piece.curve = CNS_extract_curve_interval(start->curve, span.low, span.high, 1, DS_temporary, false);
        if (piece.curve == nullptr || DS_node_type(piece.curve) != B_CURVE_nt) return 0;
        const auto* bezier = reinterpret_cast<const B_CURVE_s*>(piece.curve);
        if (QCU_b_curve_n_vertices(bezier) != 4) return 0;
        const vector p0 = QCU_b_curve_control_point(bezier, 0);
        const vector q1 = QCU_b_curve_control_point(bezier, 1) - p0;
        const vector q2 = QCU_b_curve_control_point(bezier, 2) - p0;
        const vector q3 = QCU_b_curve_control_point(bezier, 3) - p0;
        // C(s) - P0 = 3 e1 s + 3 e2 s^2 + e3 s^3 on s in [0, 1].
        vector e1 = q1, e2 = q2 - 2.0 * q1, e3 = q3 + 3.0 * (q1 - q2);
        const double mean = (std::sqrt(squared_length(e1)) + std::sqrt(squared_length(e2)) +
                             std::sqrt(squared_length(e3))) / 3.0;
        if (mean > RES_linear()) e1 = e1 * (1.0 / mean), e2 = e2 * (1.0 / mean), e3 = e3 * (1.0 / mean);
        // C' x C'' is proportional to c12 + c13 s + c23 s^2.
        const vector c12 = cross(e1, e2), c13 = cross(e1, e3), c23 = cross(e2, e3);
        if (squared_length(MAT_snap_small_components(c23)) > tolerance_squared) {
            const vector n = MAT_normalise_scaled(c23);
            double roots[2] = {NULL_DOUBLE, NULL_DOUBLE};
            const int result = MAT_quadratic_roots(roots, dot(c23, n), dot(c13, n), dot(c12, n));
            if (result == MAT_two_roots) {
                add_inflection(&found, roots[0], c12, c13, c23, span);
                if (std::fabs(roots[1] - roots[0]) > RES_angular()) add_inflection(&found, roots[1], c12, c13, c23, span);
            } else if (result != MAT_no_real_root) {
                return 0;
            }
        } else if (squared_length(MAT_snap_small_components(c13)) > tolerance_squared) {
            const vector n = MAT_normalise_scaled(c13);
            add_inflection(&found, -dot(c12, n) / dot(c13, n), c12, c13, c23, span);
        } else if (squared_length(MAT_snap_small_components(c12)) <= tolerance_squared) {
            if (parallel(q1, q2) && parallel(q1, q3)) add_straight(&straight, span);
        }
    }
    *straight_list = allocated_copy(straight);
    *straight_count = static_cast<int>(straight.size());
    *parms = allocated_copy(found);
    *inflection_count = static_cast<int>(found.size());
    return 1;
}
