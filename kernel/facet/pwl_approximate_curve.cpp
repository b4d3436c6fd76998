// PWL_APPROXIMATE_CURVE: the polyline approximation of a piece of a curve
// and the chord tolerance proposed for it by its kind.
//
// Invariants:
// - A block the caller supplied is never freed here; one the marcher made
//   for this call is freed on every failure.
// - On failure the result is the empty curve record.
// - The cache is looked up and filled only by the rules of the
//   housekeeping (PWL__cached_curve, PWL__cache_curve).
#include "kernel/facet/pwl.h"

#include "kernel/base/null_values.h"
#include "kernel/base/pth.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/res.h"
#include "kernel/solve/mar.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "PWL";
constexpr const char* file_label = "PWL_APPROXIMATE_CURVE";
constexpr const char* routine = "PWL_approximate_curve";

// Differences below 1e-18 count as exactly zero, so they add nothing to the squared sum in
// `same_point`.
double snapped(double d) { return std::fabs(d) < 1e-18 ? 0.0 : d; }

// Compares squares, so no root is needed; points exactly the linear precision apart still count as
// the same.
bool same_point(vector a, vector b)
{
    const double x = snapped(a.x - b.x), y = snapped(a.y - b.y), z = snapped(a.z - b.z);
    return x * x + y * y + z * z <= RES_linear_squared();
}

// The diagonal of the piece's box; false when the box cannot be made.
bool box_diagonal(double* diagonal, const cvec* start, const cvec* end)
{
    // `QCU_box` takes writable cvecs, so it gets copies and the caller's const ones stay as they
    // are. When it gives no box, `*diagonal` is left unwritten.
    cvec s = *start, e = *end;
    box b = null_box;
    if (QCU_box(&b, &s, &e, true) != 0 || b.x.high == NULL_DOUBLE) return false;
    const double dx = b.x.high - b.x.low, dy = b.y.high - b.y.low, dz = b.z.high - b.z.low;
    *diagonal = std::sqrt(dx * dx + dy * dy + dz * dz);
    return true;
}

// Whether the thread holds a cached approximation of the curve at all.
bool thread_has_cached(node* curve)
{
    // The lock covers both the search for the array and the read of this thread's slot; only the
    // yes or no leaves it, no pointer into the cache.
    const PTH_lock_scope lock(25, module_name, routine);
    auto* cache = static_cast<pwl_approximation**>(DS_find_ephemeral(curve, PWL_approximation_eph));
    return cache != nullptr && cache[PTH_self()] != nullptr;
}

}  // namespace

// A circle of radius 5 gets 2.0 and an ellipse of major radius 5 gets 1.0. Only kinds that reach
// the default case keep an upper bound of ten times the size.
double PWL_default_curve_ctol(double range[2], const cvec* start, const cvec* end, unsigned char skip_box)
{
    const double r = RES_linear();
    const double size = RES_size();
    node* curve = start->curve;
    double proposal = size;
    double upper = 10.0 * size;
    double diagonal = 0.0;
    switch (DS_node_type(curve)) {
    case LINE_nt: proposal = upper = r; break;
    case CIRCLE_nt:
        proposal = upper = std::max(r, 0.4 * reinterpret_cast<CIRCLE_s*>(curve)->radius);
        break;
    case ELLIPSE_nt:
        proposal = upper = std::max(r, 0.2 * reinterpret_cast<ELLIPSE_s*>(curve)->major_radius);
        break;
    case INTERSECTION_nt: {
        double c = r;
        if (CHART_s* chart = QCU_ensure_chart(reinterpret_cast<INTERSECTION_s*>(curve)))
            c = std::max(r, QCU_e_chart_chordal_error(chart));
        // The box can only lower the chart's error, never raise it: an error of 0.5 with a
        // diagonal of 100 gives 0.2, with a diagonal of 1000 it stays 0.5. An error already at the
        // linear precision skips the box.
        if (!skip_box && c > r && box_diagonal(&diagonal, start, end)) c = std::max(r, std::min(c, 0.002 * diagonal));
        proposal = upper = c;
        break;
    }
    default:
        // A diagonal of 10 proposes 0.05; without a box the proposal stays at the size.
        if (!skip_box && box_diagonal(&diagonal, start, end)) proposal = std::max(0.005 * diagonal, r);
        break;
    }
    if (range != nullptr) {
        range[0] = r;
        range[1] = upper;
    }
    return proposal;
}

int PWL_approximate_curve(pwl_approximation* result, vector** buffer, int* capacity, const cvec* start,
                          const cvec* end, double ctol, double tol_2, double tol_3, unsigned char cache)
{
    *result = PWL_empty_curve_approximation();
    node* curve = start->curve;
    cvec s = *start, e = *end;
    const interval range = QCU_parameterise_b_curve(&s, &e);

    // The lookup runs even when `cache` is zero and goes by range alone, so a served record keeps
    // the `dtol` it was made with, whatever `ctol` asks. The caller's buffer is then not touched.
    if (PWL__cached_curve(result, curve, range)) return PWL_curve_made;
    if (thread_has_cached(curve))
        ERR_report(module_name, file_label, routine, ERR_warning, 0,
                   "Have an approximation attached to $=node\nBut it doesn't cover the area of interest",
                   static_cast<void*>(curve));
    *result = PWL_empty_curve_approximation();

    const double r = RES_linear();
    const double chord_tol = ctol == NULL_DOUBLE ? PWL_default_curve_ctol(nullptr, start, end, 0) : std::fabs(ctol);

    const bool caller_buffer = buffer != nullptr && *buffer != nullptr && capacity != nullptr && *capacity != NULL_INT;
    vector* own = nullptr;
    int own_capacity = NULL_INT;
    // The caller's own variables are used where given, so a block made for this call is reachable
    // through them; the locals stand in otherwise.
    vector** block = buffer != nullptr ? buffer : &own;
    int* block_capacity = capacity != nullptr ? capacity : &own_capacity;
    MAR_controls controls{chord_tol, tol_2, tol_3, 0, 0};
    MAR_buffer_request request{1, 0, 0, {0, 0}, static_cast<unsigned char>(caller_buffer ? 0 : 1)};
    MAR_result marched{};
    double* parameters = nullptr;
    vector* points = MAR_loose_buffer(&marched, block, block_capacity, &s, &e, &controls, &request, &parameters);

    // Points alone are not enough: a march that stopped before the end would leave part of `range`
    // without chords.
    const bool failed = points == nullptr || marched.status != MAR_stopped_at_end || marched.n_steps < 0;
    if (failed) {
        const bool too_tight = marched.status == MAR_bad_chordal_tol || marched.status == MAR_too_many_steps;
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                   too_tight ? "Ctol too tight to make polyline for $=node" : "Failed to make polyline for $=node",
                   static_cast<void*>(curve));
        if (!caller_buffer && *block != nullptr) {
            // The parameters lie in the same block as the points, so one free drops both. The
            // handle is then cleared, as it may be the caller's variable and must not keep a freed
            // address.
            DS_free(*block);
            *block = nullptr;
            *block_capacity = NULL_INT;
        }
        *result = PWL_empty_curve_approximation();
        return too_tight ? PWL_curve_ctol_too_tight : PWL_curve_failed;
    }

    pwl_full_polyline& polyline = result->curve.polyline;
    polyline.points = points;
    polyline.parameters = parameters;
    polyline.n = marched.n_steps;
    const int n = polyline.n;

    QCU_p_space_class space{};
    QCU_classify_p_space(&space, curve);
    // On a periodic curve the marched parameters may lie one period away from `range`. With period
    // 6.283 and range [5, 7], 0.217 becomes 6.5. The angular margin keeps an end value that is off
    // by rounding from jumping a whole period.
    if (space.start == 0 && parameters != nullptr && !interval_is_null(space.range) &&
        space.range.high != NULL_DOUBLE) {
        const double period = space.range.high - space.range.low;
        const double eps = RES_angular();
        for (int i = 0; i <= n; ++i) {
            if (parameters[i] < range.low - eps) parameters[i] += period;
            else if (parameters[i] > range.high + eps) parameters[i] -= period;
        }
    }
    // When both ends are the same point, position cannot tell the low parameter from the high one,
    // so the ends are set from `range`: for [0, 6.28] and sense '-', the first is 6.28 and the
    // last 0.
    if (parameters != nullptr && same_point(start->pvec, end->pvec)) {
        const bool plus = reinterpret_cast<LINE_s*>(curve)->sense != '-';
        parameters[0] = plus ? range.low : range.high;
        parameters[n] = plus ? range.high : range.low;
    }

    result->geometry = curve;
    // Null is tested first so that it never passes for a negative tolerance. A deviation of 0.003
    // gives a `dtol` of 0.003 on a circle but 0.006 on a B_CURVE; a `ctol` of -0.01 gives 0.01
    // whatever the marcher measured.
    if (ctol == NULL_DOUBLE || ctol >= 0.0) {
        const double deviation = marched.chordal_error == NULL_DOUBLE ? 0.0 : marched.chordal_error;
        double dtol = std::max(r, deviation);
        const int type = DS_node_type(curve);
        if (type == INTERSECTION_nt || type == B_CURVE_nt || type == SP_CURVE_nt) dtol *= 2.0;
        result->dtol = dtol;
    } else {
        result->dtol = -ctol;
    }
    result->curve.range = range;
    result->curve.transform = nullptr;
    result->curve.spare = NULL_DOUBLE;

    // A caller's own buffer never passes into the cache, which would free
    // it behind the caller's back.
    if (cache && !caller_buffer) PWL__cache_curve(result);
    return PWL_curve_made;
}
