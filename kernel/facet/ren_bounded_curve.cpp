// Parameters on bounded rendering curves: the parameter interval of a piece
// of a rendering curve between two points (closed and periodic curves and
// negative sense handled), parameters pulled into it, points on it and
// their order along it, a middle point and the box of the piece.
//
// The parameter tolerance is the angular precision; point tolerances are
// `RES_linear` or the rendering curves' `ctol`. Every polyline reservation
// and every temporary block taken here is released before returning.
#include "kernel/facet/ren.h"

#include "kernel/maths/gtr.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// Turns the ends of a piece into an increasing parameter interval on the exact curve, and answers
// the questions about order, membership and middle from that interval. REN_cvecs_order_on_b_curve
// asks REN_parm_on_b_curve about each point, and that in turn rests on REN_parameterise_b_curve;
// the middle search starts from the same interval, while the box works from the points alone.
// Points on a rendering curve carry the curve's transform, but exact curve nodes, charts and
// polyline vertices do not, so data crosses between the two frames in both directions. Where a
// polyline is used it is held by a reservation for the length of the block, and the exact curve
// serves when none can be made.
bool is_null_box(const box& b) { return b.x.low == NULL_DOUBLE || b.x.high == NULL_DOUBLE; }

constexpr const char* module_name = "REN";
constexpr const char* file_label = "REN_BOUNDED_CURVE";

// Points worked in local buffers before temporary blocks are taken.
constexpr int local_points = 10;


// Compares squared lengths, so no root is needed and the tolerance must be the squared one.
bool same_point(vector a, vector b)
{
    const vector d = MAT_snap_small_components(a - b);
    return dot(d, d) <= RES_linear_squared();
}

double distance(vector a, vector b)
{
    const vector d = a - b;
    return std::sqrt(dot(d, d));
}

// The plain cvec of a point without translating it: the curve node, the
// point taken back through the transform, the parameter (found when null).
cvec plain_cvec(const ren_cvec* point)
{
    const ren_curve* curve = point->curve;
    cvec out{curve->start.curve, point->pvec, point->t};
    // This has to come before the parameter is found, because the parameterisation runs on the
    // untransformed curve and would otherwise be given a point in the wrong frame.
    if (curve->transform != nullptr) MAT_inverse_transform_point(out.pvec, curve->transform);
    if (out.t == NULL_DOUBLE) QCU_parameterise_cvec(&out, 0);
    return out;
}

// Zero stands for "no period": callers test for a value above zero, or add and subtract it
// harmlessly. A range of 2 to 8 gives 6.
double period_of(node* curve)
{
    QCU_p_space_class space{};
    space.range = null_interval;
    QCU_classify_p_space(&space, curve);
    if (interval_is_null(space.range)) return 0.0;
    return space.range.high - space.range.low;
}

// Closed curves count here as well as periodic ones, since a piece of either can run through the
// point where the curve meets itself. REN_pull_into_p_space is stricter and shifts only on
// periodic curves.
bool is_periodic_or_closed(node* curve)
{
    const int cls = QCU_classify_curve(curve);
    return cls == QCU_periodic || cls == QCU_closed;
}

// The line of sight at a point, normalised for a perspective view.
vector sight_at(vector point, const REN_view_record& view)
{
    return view.parallel ? view.direction : MAT_normalise_scaled(point - view.eye);
}

// The seen length of a chord: its absolute coordinates summed after
// removing the component along the line of sight (none without a view).
double seen_length(vector a, vector b, const REN_view_record* view)
{
    vector chord = b - a;
    if (view != nullptr) chord = MAT_remove_component(chord, sight_at(a, *view));
    return std::fabs(chord.x) + std::fabs(chord.y) + std::fabs(chord.z);
}

// A true length across the line of sight, which is taken at b. Two points one behind the other in
// the view are therefore at distance zero however far apart they lie in space.
double seen_distance(vector a, vector b, const REN_view_record& view)
{
    const vector d = MAT_remove_component(a - b, sight_at(b, view));
    return std::sqrt(dot(d, d));
}

// The exact middle of the piece between the exact forms of its ends.
bool exact_middle(ren_cvec* out, const ren_cvec* start, const ren_cvec* end)
{
    cvec s{}, e{};
    REN_exact_cvec(&s, start, -1);
    REN_exact_cvec(&e, end, -1);
    cvec middle{};
    if (QCU_mid_cvec(&middle, &s, &e, 0) == 4) return false;
    // The curve node is put in before the translation back to a rendering point, which is made
    // against the same rendering curve.
    middle.curve = start->curve->start.curve;
    REN_ren_cvec_of_cvec(out, &middle, start->curve, true);
    return true;
}

// A middle candidate from the chart of an intersection curve: false when
// the two ends lie in neighbouring chart intervals.
bool chart_candidate(ren_cvec* out, ren_curve* curve, interval range)
{
    auto* intersection = reinterpret_cast<INTERSECTION_s*>(curve->start.curve);
    CHART_s* chart = QCU_ensure_chart(intersection);
    if (chart == nullptr) {
        ERR_report(module_name, file_label, "REN_any_mid_cvec", ERR_severe, 0, "Failed to calculate chart");
    }
    const int count = QCU_chart_count(chart);
    if (count < 2) return false;
    const double low = QCU_chart_index_to_parameter(0, chart);
    const double high = QCU_chart_index_to_parameter(count - 1, chart);
    // The ends are pulled into the chart's parameter span before being turned into indices. The
    // min and max keep the clamp bounds in order even if the chart's parameters fall with the
    // index.
    const double t0 = std::clamp(range.low, std::min(low, high), std::max(low, high));
    const double t1 = std::clamp(range.high, std::min(low, high), std::max(low, high));
    double offset = 0.0;
    const int i0 = QCU_chart_parameter_to_index(&offset, t0, chart);
    const int i1 = QCU_chart_parameter_to_index(&offset, t1, chart);
    if (std::abs(i1 - i0) <= 1) return false;
    // With a gap of at least two the rounded half lies strictly between the ends: indices 3 and 5
    // give 4, and 3 and 6 give 5. Indices 3 and 4 were turned away above.
    const int k = std::clamp((i0 + i1 + 1) / 2, 0, count - 1);
    bool is_extra = false;
    const hvec* h = QCU__e_chart_hvec(chart, k, &is_extra);
    if (h == nullptr) return false;
    const double t = QCU_chart_index_to_parameter(k, chart);
    *out = ren_cvec{curve, false, REN_transform_point(h->pvec, curve->transform), t};
    return true;
}

// The polyline vertex halfway along the seen length of the piece; false
// when the piece holds fewer than two inner polyline points.
bool polyline_candidate(ren_cvec* out, ren_cvec* start, ren_cvec* end, const REN_view_record* view,
                        const REN_view_record* view2)
{
    ren_curve* curve = start->curve;
    const ren_bounded_polyline piece = REN_bounded_polyline(start, end, REN_mode_polyline);
    const ren_polyline* polyline = curve->polyline;
    // The index c is itself a valid vertex, hence the test for greater than c. Two different
    // indices are required, so that the walk below has a front at each end.
    if (piece.start_index == NULL_INT || piece.end_index == NULL_INT || piece.end_index - piece.start_index < 1 ||
        polyline->pv == nullptr || piece.end_index > polyline->c || piece.start_index < 0)
        return false;
    const vector* pv = polyline->pv;
    int front_start = piece.start_index;
    int front_end = piece.end_index;
    // The two end stretches join a piece end to a transformed vertex, so they use the view as
    // given. Inside the loop both vertices are untransformed, which is why view2 is used there.
    double from_start = seen_length(piece.start, REN_transform_point(pv[front_start], curve->transform), view);
    double from_end = seen_length(REN_transform_point(pv[front_end], curve->transform), piece.end, view);
    // Each step lengthens whichever side is shorter until the fronts are neighbours. With fronts 2
    // and 5, sides of 1 and 3 and segments of 1, the start side grows to 2 and then 3, and the
    // fronts stop at 4 and 5.
    while (front_end - front_start > 1) {
        if (from_start <= from_end) {
            from_start += seen_length(pv[front_start], pv[front_start + 1], view2);
            ++front_start;
        } else {
            from_end += seen_length(pv[front_end - 1], pv[front_end], view2);
            --front_end;
        }
    }
    // The front on the longer side is the one nearer the halfway point. Sides of 3 and 3.5 with a
    // last segment of 1 put the middle at 3.75, so the end front at 4 is chosen over the start
    // front at 3; a tie takes the start front.
    const int k = from_end > from_start ? front_end : front_start;
    *out = ren_cvec{curve, false, REN_transform_point(pv[k], curve->transform), polyline->pr[k]};
    return true;
}

}  // namespace

// Returns the piece as low and high in the exact curve's direction, with reversed telling the
// caller that start belongs to high. Both output pointers may be null. Bad input is reported and
// the interval shrinks to one tolerance above its low end, so callers still get something to work
// with.
interval REN_parameterise_b_curve(const ren_cvec* start, const ren_cvec* end, double* period, bool* reversed)
{
    const double p = RES_angular();
    const ren_curve* curve = start->curve;
    node* exact = curve->start.curve;
    double whole = 0.0;
    interval own{NULL_DOUBLE, NULL_DOUBLE};
    const bool periodic = is_periodic_or_closed(exact);
    if (periodic) {
        cvec s = curve->start, e = curve->end;
        own = QCU_parameterise_b_curve(&s, &e);
        whole = period_of(exact);
    }
    double t0 = plain_cvec(start).t;
    double t1 = plain_cvec(end).t;
    const bool minus = FCT__sense_of(exact) == '-';
    // On a curve of negative sense the parameters fall from start to end, so they are exchanged
    // before any period is added; the shifts below assume that t0 is the lower end.
    if (minus) std::swap(t0, t1);

    // Both ends are brought into the rendering curve's own interval by at most one period. With an
    // own interval of 5 to 8 and a period of 6, ends at 1 and 1.5 become 7 and then 7.5.
    if (periodic && whole > 0.0 && !interval_is_null(own)) {
        const double a = own.low, b = own.high;
        if (t0 < a - p) {
            t0 += whole;
        } else if (t0 > b + p) {
            t0 -= whole;
        }
        // An upper end at or below the lower one must lie a turn further on. Equal parameters are
        // thus read as a full turn, not as an empty piece.
        if (t1 <= t0 + p) t1 += whole;
        if (std::fabs(t1 - a) <= p) {
            t1 += whole;
        } else if (same_point(start->pvec, end->pvec)) {
            t1 = t0 + whole;
        }
        if (t1 > b + p) {
            ERR_report(module_name, file_label, "REN_parameterise_b_curve", ERR_mild_internal, 0,
                       "Invalid bounded curve: confusion with periodics?");
            t1 = t0 + p;
        }
    }
    // Catches ends given in the wrong order, chiefly on curves that do not close: 3 and 2 become 3
    // and 3 plus the tolerance. An upper end lower by no more than the tolerance passes unchanged,
    // so the interval may be very slightly inverted.
    if (t1 < t0 - p) {
        ERR_report(module_name, file_label, "REN_parameterise_b_curve", ERR_mild_internal, 0,
                   "Invalid bounded curve: reversed?");
        t1 = t0 + p;
    }
    if (period != nullptr) *period = periodic ? whole : 0.0;
    if (reversed != nullptr) *reversed = minus;
    return {t0, t1};
}

// Returns a parameter for the piece in every case: unchanged if the piece has no interval, shifted
// by one period if that fits, otherwise the nearer bound with a warning. An accepted value may
// still lie outside the interval by the angular tolerance.
double REN_pull_into_p_space(double t, const ren_cvec* start, const ren_cvec* end)
{
    const double p = RES_angular();
    cvec s = plain_cvec(start), e = plain_cvec(end);
    const interval range = QCU_parameterise_b_curve(&s, &e);
    if (interval_is_null(range)) return t;
    node* exact = start->curve->start.curve;
    const double whole = QCU_classify_curve(exact) == QCU_periodic ? period_of(exact) : 0.0;
    // The unshifted value comes first, so a parameter already in range is never moved. For a range
    // of 5 to 8 and a period of 6, 1 gives 7 and 12 gives 6. Without a period the three candidates
    // are the same.
    const double candidates[3] = {t, t + whole, t - whole};
    for (double c : candidates) {
        if (c >= range.low - p && c <= range.high + p) return c;
    }
    if (t > range.high) {
        ERR_report(module_name, file_label, "REN_pull_into_p_space", ERR_warning, 0,
                   "Coercing parameter $f down to $i .high", t, range);
        return range.high;
    }
    ERR_report(module_name, file_label, "REN_pull_into_p_space", ERR_warning, 0, "Coercing parameter $f up to $i .low",
               t, range);
    return range.low;
}

// The interval and period are written even when the answer is false, but t only when it is true.
// All three output pointers may be null.
bool REN_parm_on_b_curve(const ren_cvec* start, const ren_cvec* end, const ren_cvec* point, double* t,
                         interval* range, double* period)
{
    const double p = RES_angular();
    double whole = 0.0;
    bool reversed = false;
    const interval piece = REN_parameterise_b_curve(start, end, &whole, &reversed);
    if (range != nullptr) *range = piece;
    if (period != nullptr) *period = whole;
    const double tp = plain_cvec(point).t;
    auto answer = [t](double value) {
        if (t != nullptr) *t = value;
        return true;
    };
    auto inside = [&](double value) { return value != NULL_DOUBLE && value >= piece.low - p && value <= piece.high + p; };
    if (inside(tp)) return answer(tp);
    const double at_start = 0.5 * (point->curve->ctol + start->curve->ctol);
    // The ends are tried by distance before any period is added, so a point within tolerance of an
    // end gets exactly that end's parameter. Where start and end coincide, the start wins.
    if (distance(point->pvec, start->pvec) <= at_start) return answer(reversed ? piece.high : piece.low);
    const double at_end = 0.5 * (point->curve->ctol + end->curve->ctol);
    if (distance(point->pvec, end->pvec) <= at_end) return answer(reversed ? piece.low : piece.high);
    if (tp != NULL_DOUBLE && whole > 0.0) {
        // For a piece of 5 to 8 with a period of 6, a point found at 1 is answered as 7.
        if (inside(tp + whole)) return answer(tp + whole);
        if (inside(tp - whole)) return answer(tp - whole);
    }
    return false;
}

// Writes to indices the positions in points of those lying on the piece, ordered from start to
// end, and returns how many there are. Points off the piece are dropped, so the result may be less
// than count, but indices needs room for count entries. A null point gives -1 before anything is
// changed.
int REN_cvecs_order_on_b_curve(int* indices, ren_cvec* start, ren_cvec* end, ren_cvec** points, int count)
{
    for (int i = 0; i < count; ++i) {
        if (points[i] == nullptr || points[i]->curve == nullptr) {
            ERR_report(module_name, file_label, "REN_cvecs_order_on_b_curve", ERR_mild_interface, 0,
                       "Null cvec passed in");
            return -1;
        }
    }
    if (count <= 0) return 0;
    ren_curve* curve = start->curve;
    node* exact = curve->start.curve;
    const bool want_exact = REN_exact_is_natural(exact);
    int kept = 0;
    {
        // The polyline is reserved only when the points are worked on it.
        std::optional<REN_polyline_reservation> reservation;
        if (!want_exact) reservation.emplace(curve, -1);
        DS_scratch_array<int, local_points> kept_indices(count);
        DS_scratch_array<double, local_points> kept_parms(count);
        for (int i = 0; i < count; ++i) {
            // Brings the caller's own points, in place, to the form being worked in: exact if the
            // curve is naturally exact, on the polyline otherwise. Points already in that form are
            // skipped.
            if (points[i]->on_poly == want_exact) REN_translate_cvec_2(points[i], points[i], want_exact, -1);
            double t = NULL_DOUBLE;
            if (REN_parm_on_b_curve(start, end, points[i], &t, nullptr, nullptr)) {
                kept_indices.add(i);
                kept_parms.add(t);
            }
        }
        kept = kept_indices.size();
        int* ix = kept_indices.data();
        double* tp = kept_parms.data();
        // With negative sense the parameters fall on the way from start to end, so sorting them
        // downwards still lists the points from start to end.
        const bool descending = FCT__sense_of(exact) == '-';
        // A shell sort that moves parameters and indices together; five kept points are sorted
        // with gaps of 2 and then 1. The two arrays must be swapped as a pair, or an index would
        // end up with another point's parameter.
        for (int gap = kept / 2; gap > 0; gap /= 2) {
            for (int i = gap; i < kept; ++i) {
                for (int j = i - gap; j >= 0; j -= gap) {
                    const double a = tp[j], b = tp[j + gap];
                    // An absolute closeness: parameters near zero are as
                    // close as those far from it.
                    if (std::fabs(a - b) <= RES_relative) break;
                    if (descending ? a >= b : a <= b) break;
                    std::swap(tp[j], tp[j + gap]);
                    std::swap(ix[j], ix[j + gap]);
                }
            }
        }
        std::copy(ix, ix + kept, indices);
    }
    return kept;
}

// Tries the sources in turn: chart vertex, polyline vertex, point at the middle parameter, exact
// middle. Failure is shown only by a null curve in the result, which callers must check.
void REN_any_mid_cvec(ren_cvec* result, ren_cvec* start, ren_cvec* end, int mode, const REN_view_record* view,
                      const REN_view_record* view2)
{
    ren_curve* curve = start->curve;
    node* exact = curve->start.curve;
    *result = ren_cvec{nullptr, false, null_vector, NULL_DOUBLE};
    if (mode == REN_mode_natural) mode = REN_is_line_or_conic(exact) ? REN_mode_exact : REN_mode_polyline;

    const interval range = REN_parameterise_b_curve(start, end, nullptr, nullptr);
    if (mode == REN_mode_polyline) {
        if (interval_is_null(range)) return;
        if (!REN_cvec_at_parm(result, nullptr, 0, 0.5 * (range.low + range.high), curve, REN_mode_polyline, true))
            result->curve = nullptr;
        return;
    }

    REN_view_record moved{};
    if (view != nullptr && view2 == nullptr) {
        // Polyline vertices are stored without the curve's transform, so the view is moved to
        // match them rather than transforming each vertex of the walk.
        moved = curve->transform != nullptr ? REN_transform_view(*view, curve->transform, true) : *view;
        view2 = &moved;
    }

    ren_cvec candidate{nullptr, false, null_vector, NULL_DOUBLE};
    bool found = false;
    if (DS_node_type(exact) == INTERSECTION_nt && !interval_is_null(range)) {
        found = chart_candidate(&candidate, curve, range);
    }
    if (!found && REN_is_line_or_conic(exact)) {
        if (!exact_middle(result, start, end)) result->curve = nullptr;
        return;
    }
    // The polyline is consulted only if at least one end lies on it; two exact ends go straight to
    // the exact middle.
    if (!found && (start->on_poly || end->on_poly)) {
        const REN_polyline_reservation reservation(curve, -1);
        if (reservation.made()) {
            found = polyline_candidate(&candidate, start, end, view, view2);
            if (!found && !interval_is_null(range)) {
                found = REN_cvec_at_parm(&candidate, nullptr, 0, 0.5 * (range.low + range.high), curve,
                                         REN_mode_exact, true);
            }
        }
    }
    if (found) {
        ren_cvec middle{};
        if (view != nullptr) {
            // A candidate that looks too close to an end is replaced only if the exact middle is
            // clearly seen apart from both ends; otherwise the candidate stays. With a ctol of
            // 0.01 the limit is 0.02.
            const double limit = 2.0 * curve->ctol;
            if (seen_distance(candidate.pvec, start->pvec, *view) < limit ||
                seen_distance(candidate.pvec, end->pvec, *view) < limit) {
                if (exact_middle(&middle, start, end) && seen_distance(middle.pvec, start->pvec, *view) > limit &&
                    seen_distance(middle.pvec, end->pvec, *view) > limit)
                    candidate = middle;
            }
        } else {
            // Without a view the test is on distance in space against the mean of the two
            // tolerances, and the exact middle is taken whenever there is one.
            const double near_start = 0.5 * (start->curve->ctol + candidate.curve->ctol);
            const double near_end = 0.5 * (candidate.curve->ctol + end->curve->ctol);
            if ((distance(candidate.pvec, start->pvec) <= near_start ||
                 distance(candidate.pvec, end->pvec) <= near_end) &&
                exact_middle(&middle, start, end))
                candidate = middle;
        }
        *result = candidate;
        return;
    }
    if (!exact_middle(result, start, end)) result->curve = nullptr;
}

// Gives the box in model space when view is null and in image space otherwise. The box is widened
// by the curve's ctol because the points used stand for the curve only to that tolerance.
box REN_box_of_b_curve(ren_cvec* start, ren_cvec* end, const REN_view_record* view)
{
    ren_curve* curve = start->curve;
    node* exact = curve->start.curve;
    const double grow = curve->ctol;
    auto image = [view](vector p) { return view != nullptr ? REN_image_point(p, view->matrix) : p; };
    box out = null_box;
    if (!REN_is_line_or_conic(exact)) {
        const REN_polyline_reservation reservation(curve, -1);
        if (reservation.made()) {
            const ren_bounded_polyline piece = REN_bounded_polyline(start, end, REN_mode_polyline);
            // The ends of the piece may lie between vertices, so they are added on their own. They
            // also keep the box from being empty when the piece holds no vertex.
            MAT_box_add_point(out, image(piece.start));
            if (piece.start_index != NULL_INT && piece.end_index != NULL_INT) {
                for (int i = std::max(piece.start_index, 0); i <= piece.end_index && i <= curve->polyline->c; ++i)
                    MAT_box_add_point(out, image(REN_transform_point(curve->polyline->pv[i], curve->transform)));
            }
            MAT_box_add_point(out, image(piece.end));
            out.x = {out.x.low - grow, out.x.high + grow};
            out.y = {out.y.low - grow, out.y.high + grow};
            out.z = {out.z.low - grow, out.z.high + grow};
            return out;
        }
    }
    cvec s{}, e{};
    REN_exact_cvec(&s, start, -1);
    REN_exact_cvec(&e, end, -1);
    // If no box can be computed the whole size box is used, so the caller gets a box too large
    // rather than a null one.
    if (QCU_box(&out, &s, &e, false) != 0 || is_null_box(out)) out = RES_size_box();
    if (curve->transform != nullptr) GTR_transform_box(out, curve->transform);
    out.x = {out.x.low - grow, out.x.high + grow};
    out.y = {out.y.low - grow, out.y.high + grow};
    out.z = {out.z.low - grow, out.z.high + grow};
    if (view != nullptr) out = REN_image_box(out, view->matrix, nullptr);
    return out;
}
