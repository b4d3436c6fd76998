// Curve classification: whether a curve closes on itself, is periodic or
// unbounded, its natural parameter space, its parameter scale, a safe
// representative point, a point of a bounded curve clear of its ends, and
// whether a bounded curve is too short to be a real curve.
//
// Ends are compared with the session linear precision unless a routine
// says otherwise. `QCU_short_curve` changes the calling thread's
// `RES_linear` for its test through a guard, so the previous value is back
// on every exit, an unwind included.
#include "kernel/geometry/qcu.h"

#include "kernel/check/gch.h"
#include "kernel/construct/cns.h"
#include "kernel/maths/spl.h"
#include "kernel/maths/res.h"
#include "kernel/solve/mar.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr const char* module_name = "QCU";
constexpr const char* file_label = "QCU_CLASSIFY";
constexpr double two_pi = 2.0 * std::numbers::pi;

int type_of(const node* n) { return DS_node_type(n); }

double length(vector v) { return std::sqrt(dot(v, v)); }

// Coordinate differences below the tiny threshold count as 0.
bool coincide(vector a, vector b, double tolerance)
{
    vector d = a - b;
    if (std::fabs(d.x) < RES_small) d.x = 0.0;
    if (std::fabs(d.y) < RES_small) d.y = 0.0;
    if (std::fabs(d.z) < RES_small) d.z = 0.0;
    return dot(d, d) <= tolerance * tolerance;
}

// Does not check that hvec i exists; test holds_point first. The const is cast away only to reach
// the array and nothing is written.
vector limit_point(const LIMIT_s* limit, int i = 0) { return GDS_hvecs(const_cast<LIMIT_s*>(limit)->hvec)[i].pvec; }

// A limit read from a damaged file may hold no hvec at all.
bool holds_point(const LIMIT_s* limit) { return DS_variable_length(limit) >= 1; }

hvec* limit_hvec(LIMIT_s* limit, int i) { return &GDS_hvecs(limit->hvec)[i]; }

// The properties are worked out the first time they are needed. Callers read through the result
// without a test, so they depend on the severe report not returning.
CU_PARAM_PROPS_s* pe_props(PE_CURVE_s* curve)
{
    if (curve->props == nullptr && !QCU_pe_param_props(curve))
        ERR_report(module_name, file_label, "QCU_classify_curve", ERR_severe, 0,
                   "Properties of PE curve geometry unknown : $=node", reinterpret_cast<node*>(curve));
    return curve->props;
}

// Whether the first control point of the first segment and the last of
// the last segment of a composite curve coincide.
bool composite_closes(const BEZIER_CURVE_s* bezier, int first, int last)
{
    // The last segment is checked against both the count and the array length, so neither a wrong
    // count nor a null bezier leads to a read outside the array.
    if (bezier == nullptr || first < 0 || last >= bezier->segment_count || last >= DS_variable_length(bezier))
        return false;
    vector start, end;
    QCU_segment_tree_start_point(&start, bezier->segment[first], bezier->vertex_dimension);
    QCU_segment_tree_end_point(&end, bezier->segment[last], bezier->vertex_dimension, bezier->order);
    // If either end point could not be found, the curve counts as not closed.
    if (vector_is_null(start) || vector_is_null(end)) return false;
    return coincide(start, end, RES_session_linear());
}

void unrecognised(const char* routine, const char* message, node* curve)
{
    ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, message, curve);
}

}  // namespace

// Offset and trimmed curves are answered through the curve they are based on, so this calls itself
// down to a basic type. QCU_unrecognised covers unknown types and limits that hold no point.
int QCU_classify_curve(node* curve)
{
    const double tolerance = RES_session_linear();
    switch (type_of(curve)) {
    case LINE_nt: return QCU_unbounded;
    case CIRCLE_nt:
    case ELLIPSE_nt: return QCU_periodic;
    case PARACURVE_nt: {
        const auto* p = reinterpret_cast<PARACURVE_s*>(curve);
        const BEZIER_CURVE_s* bezier = p->cpc != nullptr ? p->cpc->bezier : nullptr;
        // One segment serves as both first and last, so only the paracurve's own piece has to meet
        // itself.
        return composite_closes(bezier, p->seg, p->seg) ? QCU_periodic : QCU_open;
    }
    case CPC_nt: {
        const BEZIER_CURVE_s* bezier = reinterpret_cast<CPC_s*>(curve)->bezier;
        // A null bezier or an empty one gives -1 or a first index past the count, and
        // composite_closes then answers false.
        const int last = bezier != nullptr ? bezier->segment_count - 1 : -1;
        return composite_closes(bezier, 0, last) ? QCU_periodic : QCU_open;
    }
    case INTERSECTION_nt: {
        auto* c = reinterpret_cast<INTERSECTION_s*>(curve);
        if (c->start == nullptr || c->end == nullptr) return QCU_open;
        if (!holds_point(c->start) || !holds_point(c->end)) return QCU_unrecognised;
        if (!coincide(limit_point(c->start), limit_point(c->end), tolerance)) return QCU_open;
        // Ends that meet are not enough for periodic: a 'T' limit at either end makes the curve
        // only closed.
        return c->start->type == 'T' || c->end->type == 'T' ? QCU_closed : QCU_periodic;
    }
    case SILHOUETTE_nt: {
        auto* c = reinterpret_cast<SILHOUETTE_s*>(curve);
        // Without a start limit the silhouette counts as periodic; with one, it is closed only if
        // an end limit exists and the two points meet.
        if (c->start == nullptr) return QCU_periodic;
        if (!holds_point(c->start) || (c->end != nullptr && !holds_point(c->end))) return QCU_unrecognised;
        if (c->end != nullptr && coincide(limit_point(c->start), limit_point(c->end), tolerance)) return QCU_closed;
        return QCU_open;
    }
    case OFFSET_CURVE_nt: return QCU_classify_curve(reinterpret_cast<OFFSET_CURVE_s*>(curve)->curve);
    case PE_CURVE_nt: {
        const char end = pe_props(reinterpret_cast<PE_CURVE_s*>(curve))->t_end;
        if (end == 'C' || end == 'P') return QCU_periodic;
        return end == 'D' ? QCU_closed : QCU_open;
    }
    case TRIMMED_CURVE_nt: {
        auto* t = reinterpret_cast<TRIMMED_CURVE_s*>(curve);
        const int c = QCU_classify_curve(t->basis_curve);
        // Only on a periodic or closed basis do the trimming points decide. A circle trimmed to
        // its half has ends apart and becomes open; trimmed to a full turn it keeps the circle's
        // class.
        if (c != QCU_periodic && c != QCU_closed) return c;
        vector start, end;
        QCU_trimmed_curve_start(&start, t);
        QCU_trimmed_curve_end(&end, t);
        return coincide(start, end, tolerance) ? c : QCU_open;
    }
    case B_CURVE_nt: {
        const auto* b = reinterpret_cast<B_CURVE_s*>(curve);
        if (b->nurbs == nullptr || !b->nurbs->closed) return QCU_open;
        return b->nurbs->periodic ? QCU_periodic : QCU_closed;
    }
    case SP_CURVE_nt: return QCU_sp_curve_class(reinterpret_cast<SP_CURVE_s*>(curve));
    default:
        unrecognised("QCU_classify_curve", "Unrecognised curve type: $=node", curve);
        return QCU_unrecognised;
    }
}

// The end codes used are 0 for an end that runs on periodically, 1 for a bounded one, 2 for an 'L'
// limit and 3 for the ends of a line. An unknown type is reported and leaves the result unchanged.
void QCU_classify_p_space(QCU_p_space_class* out, node* curve)
{
    switch (type_of(curve)) {
    case LINE_nt: *out = {3, 3, null_interval, true}; return;
    case CIRCLE_nt:
    case ELLIPSE_nt: *out = {0, 0, {0.0, two_pi}, true}; return;
    case PARACURVE_nt: *out = {1, 1, {0.0, 1.0}, true}; return;
    case CPC_nt: {
        auto* c = reinterpret_cast<CPC_s*>(curve);
        // Has to come before the bspline and bezier fields are read below.
        SPL_complete_cpc(c);
        (void)QCU_classify_curve(curve);
        const bool periodic = c->bspline != nullptr && c->bspline->knot_vector != nullptr &&
                              c->bspline->knot_vector->periodic;
        // Each segment takes one unit of parameter, so four segments give the range 0 to 4.
        const int count = c->bezier != nullptr ? c->bezier->segment_count : 0;
        const int end = periodic ? 0 : 1;
        *out = {end, end, {0.0, static_cast<double>(count)}, count == 1};
        return;
    }
    case PE_CURVE_nt: {
        const CU_PARAM_PROPS_s* props = pe_props(reinterpret_cast<PE_CURVE_s*>(curve));
        *out = {props->t_start == 'P' ? 0 : 1, props->t_end == 'P' ? 0 : 1, {0.0, 1.0}, false};
        return;
    }
    case B_CURVE_nt: {
        auto* b = reinterpret_cast<B_CURVE_s*>(curve);
        const int start = QCU_b_curve_start_bounded(b) ? 1 : 0;
        const int end = QCU_b_curve_end_bounded(b) ? 1 : 0;
        *out = {start, end, QCU_b_curve_interval(b), false};
        return;
    }
    case SP_CURVE_nt: {
        auto* s = reinterpret_cast<SP_CURVE_s*>(curve);
        // The range is that of the underlying B-curve, while whether the ends are periodic is
        // asked of the SP curve itself.
        const int end = QCU_sp_curve_is_periodic(s) ? 0 : 1;
        QCU_p_space_class base{};
        QCU_classify_p_space(&base, reinterpret_cast<node*>(s->b_curve));
        *out = {end, end, base.range, false};
        return;
    }
    case INTERSECTION_nt: {
        // The chart is built here if it is absent, before the limits are read for their types and
        // the interval.
        auto* c = reinterpret_cast<INTERSECTION_s*>(curve);
        (void)QCU_ensure_chart(c);
        const auto end_class = [](const LIMIT_s* limit) {
            if (limit == nullptr) return 1;
            return limit->type == 'H' ? 0 : limit->type == 'L' ? 2 : 1;
        };
        interval range;
        QCU_intersection_interval(&range, NULL_INT, c);
        *out = {end_class(c->start), end_class(c->end), range, true};
        return;
    }
    case SILHOUETTE_nt: {
        auto* s = reinterpret_cast<SILHOUETTE_s*>(curve);
        // Placed before the call of CNS_spine so that the nodes made for the spine fall within its
        // scope; the spine must not be used after it ends.
        const DS_temp_scope mark;
        node* surface = s->surface;
        node* base = type_of(surface) == SPUN_SURF_nt ? reinterpret_cast<SPUN_SURF_s*>(surface)->profile
                                                      : CNS_spine(surface);
        QCU_classify_p_space(out, base);
        // A limit holding no hvec bounds nothing: the base's own space.
        if (s->start != nullptr && holds_point(s->start) && (s->end == nullptr || holds_point(s->end))) {
            // Read before the range is overwritten, because the wrap below needs the length of the
            // base's own range.
            const double base_length = out->range.high - out->range.low;
            out->start = s->start->type == 'L' ? 2 : 1;
            out->end = s->end != nullptr && s->end->type == 'L' ? 2 : 1;
            const double start_u = limit_hvec(s->start, 0)->u[0];
            const double end_u = s->end != nullptr ? limit_hvec(s->end, 0)->u[0] : start_u;
            // An end not above the start lies in the next period. On a base range of 0 to 2 pi,
            // start 5 and end 1 give 5 to about 7.28. A missing end limit makes both equal, which
            // gives one full period.
            out->range = start_u < end_u ? interval{start_u, end_u} : interval{start_u, end_u + base_length};
        }
        return;
    }
    case OFFSET_CURVE_nt: QCU_classify_p_space(out, reinterpret_cast<OFFSET_CURVE_s*>(curve)->curve); return;
    case TRIMMED_CURVE_nt: {
        auto* t = reinterpret_cast<TRIMMED_CURVE_s*>(curve);
        QCU_classify_p_space(out, t->basis_curve);
        vector start, end;
        QCU_trimmed_curve_start(&start, t);
        QCU_trimmed_curve_end(&end, t);
        const bool meet = coincide(start, end, RES_linear());
        // An end stays periodic only if the basis is periodic there and the trimming points meet;
        // otherwise it is bounded, even on an endless line.
        out->start = out->start == 0 && meet ? 0 : 1;
        out->end = out->end == 0 && meet ? 0 : 1;
        double low = QCU_trimmed_curve_start_t(t);
        double high = QCU_trimmed_curve_end_t(t);
        // A curve trimmed against its basis direction has its start above its end, and the range
        // is always given as low to high.
        if (!(low < high)) std::swap(low, high);
        out->range = {low, high};
        return;
    }
    default: unrecognised("QCU_classify_p_space", "received unknown curve: $=node", curve); return;
    }
}

// For a circle this is the distance moved per unit of parameter: radius 3 moves 3 per radian.
// Composite curves and silhouettes take a largest value or a sum, and offset curves have none, so
// callers must expect NULL_DOUBLE.
double QCU_parameter_scale(node* curve)
{
    switch (type_of(curve)) {
    case LINE_nt:
    case INTERSECTION_nt: return 1.0;
    case CIRCLE_nt: return reinterpret_cast<CIRCLE_s*>(curve)->radius;
    case ELLIPSE_nt: return reinterpret_cast<ELLIPSE_s*>(curve)->major_radius;
    case PARACURVE_nt: return QCU__paracurve_segment_scale(reinterpret_cast<PARACURVE_s*>(curve));
    case CPC_nt: {
        auto* c = reinterpret_cast<CPC_s*>(curve);
        const int count = c->bezier != nullptr ? c->bezier->segment_count : 0;
        // One temporary paracurve is moved from segment to segment instead of making one for each;
        // the scope frees it on return. With no segments the answer is 0.
        PARACURVE_s* piece = GDS_create_paracurve(c, 0, DS_temporary);
        const DS_block_scope freed(piece);
        double largest = 0.0;
        for (int i = 0; i < count; ++i) {
            DS_log_if_old(reinterpret_cast<node*>(piece));
            piece->seg = static_cast<std::int16_t>(i);
            largest = std::max(largest, QCU__paracurve_segment_scale(piece));
        }
        return largest;
    }
    case PE_CURVE_nt: return reinterpret_cast<PE_CURVE_s*>(curve)->parameter_scale;
    case B_CURVE_nt: return QCU_b_curve_parameter_scale(reinterpret_cast<B_CURVE_s*>(curve));
    case SP_CURVE_nt: return QCU_sp_curve_parameter_scale(reinterpret_cast<SP_CURVE_s*>(curve));
    case OFFSET_CURVE_nt: return NULL_DOUBLE;
    case SILHOUETTE_nt: {
        auto* s = reinterpret_cast<SILHOUETTE_s*>(curve);
        // Serves as a lower bound for the divisors below, so that an eye direction square to the
        // axis gives a large scale and not a division by zero. For a torus with radii 5 and 1 and
        // a dot product of 0.5 the scale is 5 + 1 / 0.5 = 7.
        const double a = RES_angular();
        node* surface = s->surface;
        if (type_of(surface) == TORUS_nt) {
            const auto* torus = reinterpret_cast<TORUS_s*>(surface);
            return std::fabs(torus->major_radius) +
                   torus->minor_radius / std::max(std::fabs(dot(torus->axis, s->eye)), a);
        }
        if (type_of(surface) == SPUN_SURF_nt) {
            const auto* spun = reinterpret_cast<SPUN_SURF_s*>(surface);
            return QCU_parameter_scale(spun->profile) + RES_size() / std::max(std::fabs(dot(spun->axis, s->eye)), a);
        }
        const DS_temp_scope mark;
        node* spine = CNS_spine(surface);
        const double r = CNS_pipe_radius(surface);
        // A surface with no pipe radius adds nothing to the scale of its spine.
        return QCU_parameter_scale(spine) + (r == NULL_DOUBLE ? 0.0 : r) / a;
    }
    default:
        unrecognised("QCU_parameter_scale", "Unrecognised curve type: $=node", curve);
        return NULL_DOUBLE;
    }
}

// Picks a point by curve type, mostly from the middle of the parameter range. Silhouettes and
// offset curves borrow a parameter from the spine or base curve, found by a recursive call.
void QCU_any_cvec(cvec* out, node* curve)
{
    // Evaluated only in the cases that call it. A line must not, since its range is null and has
    // no middle.
    const auto middle_of = [&]() {
        QCU_p_space_class space{};
        QCU_classify_p_space(&space, curve);
        return space.range.low + (space.range.high - space.range.low) * 0.5;
    };
    switch (type_of(curve)) {
    case LINE_nt:
    case CIRCLE_nt: QCU_cvec_at_parm(out, nullptr, 0, 0.0, curve); return;
    case ELLIPSE_nt: QCU_cvec_at_parm(out, nullptr, 0, std::numbers::pi / 2, curve); return;
    case PARACURVE_nt:
    case CPC_nt:
    case B_CURVE_nt:
    case SP_CURVE_nt: QCU_cvec_at_parm(out, nullptr, 0, middle_of(), curve); return;
    case PE_CURVE_nt: QCU_cvec_at_parm(out, nullptr, 0, 0.5, curve); return;
    case INTERSECTION_nt: {
        CHART_s* chart = QCU_required_chart(reinterpret_cast<INTERSECTION_s*>(curve));
        // The hvec halfway along the chart, such as index 4 of 9, with its parameter computed if
        // it is not yet stored.
        const int i = QCU_chart_count(chart) / 2;
        QCU_set_cvec(out, curve, GDS_hvecs(chart->hvec)[i].pvec, QCU_chart_index_to_parameter(i, chart));
        return;
    }
    case SILHOUETTE_nt: {
        auto* s = reinterpret_cast<SILHOUETTE_s*>(curve);
        // The start limit's point is at hand and needs no evaluation; its first u value serves as
        // the curve parameter, as it does for the range in QCU_classify_p_space.
        if (s->start != nullptr && holds_point(s->start)) {
            const hvec* h = limit_hvec(s->start, 0);
            QCU_set_cvec(out, curve, h->pvec, h->u[0]);
            return;
        }
        const DS_temp_scope mark;
        cvec on_spine{};
        QCU_any_cvec(&on_spine, CNS_spine(s->surface));
        QCU_cvec_at_parm(out, nullptr, 0, on_spine.t, curve);
        return;
    }
    case OFFSET_CURVE_nt: {
        node* base = reinterpret_cast<OFFSET_CURVE_s*>(curve)->curve;
        cvec on_base{};
        QCU_any_cvec(&on_base, base);
        // The parameter is cleared so that it is found again from the point on the base curve, and
        // that value is then used on the offset curve.
        on_base.t = NULL_DOUBLE;
        QCU_parameterise_cvec(&on_base, 1);
        QCU_cvec_at_parm(out, nullptr, 0, on_base.t, curve);
        return;
    }
    default: unrecognised("QCU_any_cvec", "received unknown curve: $=node", curve); return;
    }
}

// Builds the chart on first use and keeps it in the curve. The result can still be null;
// QCU_required_chart reports that case as severe.
CHART_s* QCU_ensure_chart(INTERSECTION_s* curve)
{
    if (curve->chart == nullptr) MAR_chart(curve, 1);
    return curve->chart;
}

CHART_s* QCU_required_chart(INTERSECTION_s* curve)
{
    CHART_s* chart = QCU_ensure_chart(curve);
    if (chart == nullptr)
        ERR_report(module_name, file_label, "QCU_required_chart", ERR_severe, 0, "Failed to calculate chart");
    return chart;
}

// ---------------------------------------------------------------------------
// A point away from the ends
// ---------------------------------------------------------------------------

namespace {

// Refers to the caller's arrays without owning them, so they must outlive the search.
struct spheres {
    const vector* centres;
    const double* radii;
    int count;
};

// A point exactly at the clearance distance counts as clear, and with no spheres every point does.
bool clear_of_spheres(vector m, double clearance, const spheres& s)
{
    for (int i = 0; i < s.count; ++i)
        if (length(m - s.centres[i]) < clearance + s.radii[i]) return false;
    return true;
}

bool clear_of_spheres_with_margin(vector m, double clearance, double margin, const spheres& s)
{
    for (int i = 0; i < s.count; ++i)
        if (length(m - s.centres[i]) < clearance + margin + s.radii[i]) return false;
    return true;
}

// The middle by mode, 4 when it lies within `RES_linear` of an end (both
// ends are tested and reported).
int find_mid_cvec(cvec* out, cvec* start, cvec* end, int mode)
{
    // A 4 from QCU_mid_cvec itself is passed on at once, without looking at the point.
    int result = QCU_mid_cvec(out, start, end, mode);
    if (result == 4) return 4;
    if (coincide(out->pvec, start->pvec, RES_linear())) {
        ERR_report(module_name, file_label, "find_mid_cvec", ERR_warning, 0,
                   "mid_cvec found is within res_linear of the start point.");
        result = 4;
    }
    if (coincide(out->pvec, end->pvec, RES_linear())) {
        ERR_report(module_name, file_label, "find_mid_cvec", ERR_warning, 0,
                   "mid_cvec found is within res_linear of the end point.");
        result = 4;
    }
    return result;
}

// What stays the same throughout the recursion; g is the length below which a piece counts as
// small.
struct bisection {
    cvec* out;
    double clearance;
    spheres s;
    double g;
};

// Halves the piece between two points until a middle is found that is clear, lies between two
// clear ends and is not within g of both. Depth runs from 1 to 5, so at most 31 middles are tried.
// If neither end of the curve is clear, the earliest success is at depth 3, between two clear
// middles.
bool bisect_away_from_ends(const bisection& b, cvec start, cvec end, bool start_clear, bool end_clear, int depth,
                           bool direction)
{
    if (depth > 5) return false;
    cvec m{};
    if (find_mid_cvec(&m, &start, &end, 0) != 0) return false;
    const bool near = length(m.pvec - start.pvec) < b.g && length(m.pvec - end.pvec) < b.g;
    const bool clear = clear_of_spheres(m.pvec, b.clearance, b.s);
    if (clear && start_clear && end_clear && !near) {
        *b.out = m;
        return true;
    }
    // A piece this small is not worth dividing further, but the first two levels are always
    // divided.
    if (depth > 2 && near) return false;
    // The order turns round once, below depth 1. Called with true, the search takes the first half
    // of the curve first, and inside it begins with the piece next to the middle.
    const bool down = depth == 1 ? !direction : direction;
    // The halves are wrapped in functions so that the second is searched only when the first has
    // failed. Each passes on whether its new end, the middle, is clear.
    const auto first_half = [&] { return bisect_away_from_ends(b, start, m, start_clear, clear, depth + 1, down); };
    const auto second_half = [&] { return bisect_away_from_ends(b, m, end, clear, end_clear, depth + 1, down); };
    return direction ? first_half() || second_half() : second_half() || first_half();
}

}  // namespace

// Tries the middle found by mode 1 first and asks more of it: a further length_scale of distance
// from each sphere, and at least g from one of the ends. If that fails it bisects with mode 0. On
// failure the result is a null cvec.
bool QCU_cvec_away_from_ends(cvec* out, cvec* start, cvec* end, double clearance, const vector* centres,
                             const double* radii, double length_scale, int count, bool start_clear, bool end_clear)
{
    const spheres s{centres, radii, count};
    const double g = length_scale / 8.0;
    cvec m{};
    if (find_mid_cvec(&m, start, end, 1) == 1) {
        const bool away = length(start->pvec - m.pvec) >= g || length(end->pvec - m.pvec) >= g;
        if (away && clear_of_spheres(m.pvec, clearance, s) &&
            clear_of_spheres_with_margin(m.pvec, clearance, length_scale, s)) {
            *out = m;
            return true;
        }
    }
    const bisection b{out, clearance, s, g};
    if (bisect_away_from_ends(b, *start, *end, start_clear, end_clear, 1, true)) return true;
    QCU_set_cvec(out, nullptr, null_vector, NULL_DOUBLE);
    return false;
}

// ---------------------------------------------------------------------------
// Short curves
// ---------------------------------------------------------------------------

namespace {

// Whether the equal-bounds check of the geometry checker raises its fault.
bool equal_bounds(const cvec* start, const cvec* end)
{
    // Only fault 49 counts; with another fault from the checker the answer is false.
    const int fault = GCH_check_handler("QCU", "QCU_short_curve",
                                        [&] { return GCH__bounded_length(start->pvec, end->pvec, start->curve); });
    return fault == 49;
}

}  // namespace

// Combines up to three tests: the bounds under a widened tolerance, the distance between the
// centres, and a search for a point of the curve outside both end spheres. The curve is short only
// if none of them shows otherwise. Both cvecs are taken to lie on start's curve.
bool QCU_short_curve(cvec* start, cvec* end, double start_tolerance, double mid_tolerance, double end_tolerance,
                     const vector* start_centre, const vector* end_centre, bool skip_centre_test)
{
    const double half = 0.5 * RES_session_linear();
    if (mid_tolerance == NULL_DOUBLE || RES_is_within_half_precision(mid_tolerance)) mid_tolerance = half;
    // Lifts an end tolerance to the middle one when it is null, smaller or nearly equal. With a
    // middle of 0.01, 0.002 becomes 0.01 while 0.05 stays, and sum is 0.06.
    const auto at_least_mid = [&](double t) {
        if (t == NULL_DOUBLE || t < mid_tolerance || RES_equal_relative(t, mid_tolerance)) return mid_tolerance;
        return t;
    };
    start_tolerance = at_least_mid(start_tolerance);
    end_tolerance = at_least_mid(end_tolerance);
    const double sum = start_tolerance + end_tolerance;
    // Each end with a separate centre adds its tolerance once more; in that example two centres
    // make it 0.12.
    double wide = sum;
    if (start_centre != nullptr) wide += start_tolerance;
    if (end_centre != nullptr) wide += end_tolerance;
    // With no tolerance above half precision there are no spheres worth searching, and the plain
    // bounds test decides alone.
    if (RES_is_within_half_precision(start_tolerance) && RES_is_within_half_precision(mid_tolerance) &&
        RES_is_within_half_precision(end_tolerance))
        return equal_bounds(start, end);
    const int c = QCU_classify_curve(start->curve);
    const bool periodic_or_closed = c == QCU_periodic || c == QCU_closed;
    const vector centre_a = start_centre != nullptr ? *start_centre : start->pvec;
    const vector centre_b = end_centre != nullptr ? *end_centre : end->pvec;
    if (wide > 0.0) {
        bool short_so_far = true;
        {
            // The inner block ends the widening before the later tests, which compare with
            // RES_linear at its previous value. The bounds test is skipped for a periodic or
            // closed curve, whose ends can meet however long it is.
            const RES_linear_scope widened(wide);
            if (!periodic_or_closed) short_so_far = equal_bounds(start, end);
        }
        if (!short_so_far) return false;
    }
    // End spheres whose centres are further apart than the sum of their radii do not touch, so the
    // curve has to cross a gap between them.
    if (!skip_centre_test && length(centre_a - centre_b) > sum) return false;
    const vector centres[2] = {centre_a, centre_b};
    const double radii[2] = {start_tolerance, end_tolerance};
    cvec away{};
    // Short means that no point clear of both spheres was found. A sum of 0.06 gives a length
    // scale of 0.02, so the first middle must clear the spheres by 0.02 and g is 0.0025. Neither
    // end counts as clear, since each starts in its own sphere.
    return !QCU_cvec_away_from_ends(&away, start, end, 0.0, centres, radii, sum / 3.0, 2, false, false);
}
