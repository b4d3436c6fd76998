// Extreme points of a bounded curve along a direction: the cvecs where the
// curve point's projection on the direction is greatest. Lines, circles and
// ellipses are answered in closed form; PE curves can be searched over the
// Bezier segments of their approximation; every other curve is marched,
// and a maximum between two marched points is found as a root of the
// slope.
//
// Invariants:
// - The list holds at most ten cvecs, in the order the march met them; in
//   mode 0 they are all of one height (within `RES_linear`), the highest
//   met so far; no two of them coincide.
// - Results: 0 extremes listed, 1 the piece is level along the direction,
//   2 its greatest value is at an end, 3 the search failed (the march
//   failed, or a root of the slope between two points could not be found).
#include "kernel/geometry/qcu.h"

#include "kernel/construct/cns.h"
#include "kernel/facet/fct.h"
#include "kernel/facet/ren.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/mar.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>

namespace {

// A candidate needing an eleventh entry makes record_candidate return 0, and the march step passes
// that on to stop the march.
constexpr int max_extremes = 10;

int type_of(const node* n) { return n == nullptr ? 0 : DS_node_type(n); }
// The sense character of the curve, read from its own record ('+' for a
// record without one) through the cached field offsets.
char sense_of(const node* curve) { return curve == nullptr ? '+' : FCT__sense_of(curve); }

// Each component is judged on its own and the length is not restored, so the result is a unit
// vector only as nearly as the input was.
vector snapped(vector d)
{
    if (std::fabs(d.x) < RES_small) d.x = 0.0;
    if (std::fabs(d.y) < RES_small) d.y = 0.0;
    if (std::fabs(d.z) < RES_small) d.z = 0.0;
    return d;
}

// A value exactly at the tolerance counts as 0, so the sign is only given outside a closed band
// around zero.
int sign_beyond(double x, double tol) { return x > tol ? 1 : (x < -tol ? -1 : 0); }

// What the march callbacks share.
struct search_record {
    vector direction;
    // Only the first `length` pointers are set. Each cvec is a heap copy made by QCU_new_cvec, and
    // hand_out passes the pointers on to the caller.
    cvec* list[max_extremes];
    int length;
    // Set by the first point whose slope is beyond the angular tolerance and never cleared. Flat
    // points are ignored until then, and a search that ends with it false is reported as level.
    bool non_level;
    bool all_maxima;
    double previous_slope;
    int retries;
    // A full list and a failed root both stop the march with 0; this flag lets hand_out answer 3
    // for the second case alone.
    bool root_failed;
    // The last accepted point, for the chord test.
    bool have_previous;
    vector previous_point;
    vector previous_tangent;
    double previous_t;
};

// Returns 1 to go on and 0 when there is no room. Coincidence is tested before height, so a point
// already held changes nothing. Outside all_maxima it is enough to compare with list[0], because
// all held entries share its height within tolerance.
int record_candidate(search_record* s, const cvec& candidate)
{
    const double tol = RES_linear();
    for (int i = 0; i < s->length; ++i) {
        const vector d = snapped(candidate.pvec - s->list[i]->pvec);
        if (dot(d, d) <= tol * tol) return 1;
    }
    // Stays 0 for an empty list or in all_maxima, so the candidate goes straight to the append.
    // With a tolerance of 0.001 and a held height of 5, a candidate at 5.002 gives 1, one at
    // 4.9995 gives 0 and one at 4.99 gives -1.
    int order = 0;  // -1 lower, 1 higher, 0 equal
    if (!s->all_maxima && s->length > 0) {
        const double h = dot(candidate.pvec, s->direction) - dot(s->list[0]->pvec, s->direction);
        order = h > tol ? 1 : (h < -tol ? -1 : 0);
    }
    if (order < 0) return 1;
    if (order > 0) {
        // The first cvec is kept and overwritten in place, so freeing starts at index 1.
        for (int i = 1; i < s->length; ++i) DS_free(s->list[i]);
        *s->list[0] = candidate;
        s->length = 1;
        return 1;
    }
    // Tested after the replacement above, so a higher candidate still gets in when the list is
    // full.
    if (s->length == max_extremes) return 0;
    s->list[s->length++] = QCU_new_cvec(candidate.curve, candidate.pvec, candidate.t);
    return 1;
}

struct slope_data {
    node* curve;
    vector direction;
};

// Callback for the root finder: 0 with the value set, or 1 with the value untouched when the curve
// cannot be evaluated. The derivative is not normalised, which leaves the position of its zero
// unchanged. It is negated for sense '-', so a positive value means rising along the curve's
// sense.
int slope_at(double* value, double t, void* data)
{
    const auto* d = static_cast<const slope_data*>(data);
    cvec at{};
    vector derivatives[2];
    if (QCU_cvec_at_parm(&at, derivatives, 1, t, d->curve) > 2) return 1;
    const double s = dot(derivatives[1], d->direction);
    *value = sense_of(d->curve) == '-' ? -s : s;
    return 0;
}

}  // namespace

// The opaque pointer must be a search_record, the same one that is passed as the data of the march
// step.
int QCU__extreme_record(void* search, const cvec* candidate)
{
    return record_candidate(static_cast<search_record*>(search), *candidate);
}

double QCU__extreme_slope(node* curve, vector direction, double t)
{
    slope_data data{curve, direction};
    double value = NULL_DOUBLE;
    return slope_at(&value, t, &data) == 0 ? value : NULL_DOUBLE;
}

// Answers 1 to go on, 0 to stop and 2 to have the step tried again. A flat point is judged by its
// curvature, a change from rising to falling is solved for its root, and last the chord is checked
// for a hump the two tangents do not show.
int QCU__extreme_march_step(MAR_controls*, MAR_step** ring, void* data)
{
    auto* s = static_cast<search_record*>(data);
    const MAR_step* point = ring[0];
    const double angular = RES_angular();
    const vector d = s->direction;
    const double slope = dot(point->tangent, d);
    const bool first = point->index == 0;
    int answer = 1;
    // Done before the flat test. A first point can therefore pass that test only when an earlier
    // march on the same record, over another segment, has already found a slope.
    if (std::fabs(slope) > angular) s->non_level = true;

    if (s->non_level && std::fabs(slope) < angular) {
        cvec at{};
        // Zero where the evaluation gives the point alone (a degenerate
        // point of an SP-curve's surface): no curvature to judge by.
        vector derivatives[3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
        if (QCU_cvec_at_parm(&at, derivatives, 2, point->cvec->t, point->cvec->curve) <= 2) {
            const double c = dot(derivatives[2], d);
            // Negative curvature along the direction means a maximum. When the curvature is too
            // small to tell, the point counts if the curve was rising just before it, or if it
            // opens the march and nothing came before.
            const bool take = std::fabs(c) >= angular ? c < 0.0 : (first || s->previous_slope > angular);
            if (take && record_candidate(s, *point->cvec) == 0) answer = 0;
        }
    }
    // Both slopes must be beyond the tolerance, so a peak that falls on a marched point is not
    // solved again. With a tolerance of 0.001, slopes 0.3 then -0.2 bracket a root; 0.3, 0.0005,
    // -0.2 do not, and the middle point goes through the flat test instead.
    if (answer == 1 && s->have_previous && s->previous_slope > angular && slope < -angular) {
        // A maximum lies between the previous point and this one.
        slope_data sd{point->cvec->curve, d};
        // The march may run towards lower parameters, while the interval is given low end first.
        const double a = std::min(s->previous_t, point->cvec->t), b = std::max(s->previous_t, point->cvec->t);
        double root = NULL_DOUBLE;
        if (REL_two_point(&root, a, b, 1.0, NULL_DOUBLE, slope_at, nullptr, nullptr, true, &sd) != 0) {
            s->root_failed = true;
            answer = 0;
        } else {
            cvec at{};
            if (QCU_cvec_at_parm(&at, nullptr, 0, root, point->cvec->curve) <= 2 && record_candidate(s, at) == 0)
                answer = 0;
        }
    }
    // Replaced only now, because the curvature choice and the root test above both need the slope
    // of the point before.
    s->previous_slope = slope;

    if (answer == 1 && !first && s->have_previous && s->retries < 2) {
        const double tol = RES_linear();
        const vector chord = point->cvec->pvec - s->previous_point;
        const double length = std::sqrt(dot(chord, chord));
        const int before = sign_beyond(dot(s->previous_tangent, d), tol);
        const int now = sign_beyond(slope, tol);
        const int along = length > 0.0 ? sign_beyond(dot(chord, d) / length, tol) : 0;
        // Tangents that agree while the chord disagrees mean the curve turned at least twice in
        // between, so the step was too long. For example, slopes 0.4 and 0.3 with a chord slope of
        // -0.1 ask for a retry. After two refusals in a row the third point is accepted as it is,
        // which bounds the work.
        if (before == now && along != before) {
            ++s->retries;
            // Leaves before previous_point is replaced, so the retried point is measured from the
            // same accepted one.
            return 2;
        }
    }
    s->retries = 0;
    s->have_previous = true;
    s->previous_point = point->cvec->pvec;
    s->previous_tangent = point->tangent;
    s->previous_t = point->cvec->t;
    return answer;
}

// The march's step record for the piece; false when the march goes without
// one.
bool QCU__extreme_step_limit(MAR_controls* control, cvec* start, cvec* end)
{
    node* curve = start->curve;
    if (type_of(curve) == INTERSECTION_nt) {
        const CHART_s* chart = reinterpret_cast<INTERSECTION_s*>(curve)->chart;
        if (chart != nullptr && chart->chart_count > 4) return false;
    }
    if (type_of(curve) == SP_CURVE_nt) {
        const SP_CHART_s* chart = reinterpret_cast<SP_CURVE_s*>(curve)->chart;
        if (chart != nullptr && chart->chart_count > 9) return false;
    }
    cvec middle{};
    if (QCU_mid_cvec(&middle, start, end, 0) == 4) return false;
    const vector d = middle.pvec - start->pvec;
    // Half the distance from the start to the middle of the piece. Using the middle and not the
    // end keeps the limit above zero on a closed piece whose ends coincide. A middle 8 away gives
    // 4, or 0.8 for an SP-curve on a B-surface.
    double limit = 0.5 * std::sqrt(dot(d, d));
    if (type_of(curve) == SP_CURVE_nt && type_of(reinterpret_cast<SP_CURVE_s*>(curve)->surface) == B_SURFACE_nt)
        limit = 0.2 * limit;
    *control = {NULL_DOUBLE, NULL_DOUBLE, limit, 0, 0};
    return true;
}

namespace {

// The order of the tests matters: a failed search may hold cvecs, and a level piece also has an
// empty list, so it must be told apart before an empty list is read as "greatest at an end".
int hand_out(cvec*** list, int* length, const search_record& s, bool marched)
{
    if (!marched || s.root_failed) return 3;
    if (!s.non_level) return 1;
    if (s.length == 0) return 2;
    *list = static_cast<cvec**>(DS_alloc(s.length * int(sizeof(cvec*)), 2, nullptr));
    for (int i = 0; i < s.length; ++i) (*list)[i] = s.list[i];
    *length = s.length;
    return 0;
}

// Each step carries its tangent; one accepted step is kept beside it.
constexpr MAR_step_request extreme_step_request{0, 0, 0, {0, 0}, 1, 0, 1, 0};

// Marches the piece with the shared search record; false when the march
// failed.
bool march_piece(search_record* s, cvec* start, cvec* end)
{
    MAR_controls control{};
    const bool limited = QCU__extreme_step_limit(&control, start, end);
    MAR_result result{};
    MAR_control(&result, start, end, limited ? &control : nullptr, nullptr, &extreme_step_request,
                QCU__extreme_march_step, s);
    // A root that could not be found is not looked for here; it stays in root_failed, which
    // hand_out tests beside this result.
    return result.status != MAR_failure;
}

}  // namespace

int QCU__extreme_by_march(cvec*** list, int* length, cvec* start, cvec* end, vector direction, bool all_maxima)
{
    search_record s{};
    s.direction = direction;
    s.all_maxima = all_maxima;
    const bool marched = march_piece(&s, start, end);
    return hand_out(list, length, s, marched);
}

namespace {

struct segment_search {
    search_record* search;
    vector direction;
    // A height the approximation is known to reach, used to skip segments that stay below it.
    double bound;
    node* curve;
    interval range;
    bool failed;
};

// A Bezier segment lies within the hull of its vertices, so no point of it is below this value
// when the weights are positive. Four-dimensional vertices hold weighted coordinates and are
// divided by their weight first.
double lowest_projection(const double* vertices, int count, int dimension, vector d)
{
    double lowest = 0.0;
    for (int i = 0; i < count; ++i) {
        const double* v = vertices + std::size_t(i) * dimension;
        const double w = dimension == 4 ? v[3] : 1.0;
        const double p = (v[0] * d.x + v[1] * d.y + v[2] * d.z) / w;
        if (i == 0 || p < lowest) lowest = p;
    }
    return lowest;
}

// Keeps the greatest of the segments' lowest values. With lowest values 2, 5 and 3 the bound is 5:
// the whole second segment is at 5 or above, so a segment whose highest vertex is at 4 cannot hold
// the maximum.
int segment_bound(const double* vertices, int order, int dimension, void* data)
{
    auto* s = static_cast<segment_search*>(data);
    if (dimension == 3 || dimension == 4)
        s->bound = std::max(s->bound, lowest_projection(vertices, order, dimension, s->direction));
    return 1;
}

int segment_march(node* leaf, double t_low, double t_high, int, int, void* data)
{
    auto* s = static_cast<segment_search*>(data);
    if (leaf == nullptr || DS_node_type(leaf) != BASIC_SEGMENT_nt) return 1;
    // A segment that only touches an end of the range is passed over too.
    if (t_high <= s->range.low || t_low >= s->range.high) return 1;
    const auto* segment = reinterpret_cast<BASIC_SEGMENT_s*>(leaf);
    const int n = DS_variable_length(segment) / 3;
    bool reaches = false;
    for (int i = 0; i < n && !reaches; ++i) {
        const double* v = segment->bezier_vertices + 3 * i;
        // The hull argument from above: if no vertex gets to the bound, no point of the segment
        // does. Equality counts as reaching, so a level segment lying at the bound is still
        // marched.
        reaches = v[0] * s->direction.x + v[1] * s->direction.y + v[2] * s->direction.z >= s->bound;
    }
    if (!reaches) return 1;
    const double a = std::max(t_low, s->range.low), b = std::min(t_high, s->range.high);
    cvec first{}, last{};
    if (QCU_cvec_at_parm(&first, nullptr, 0, a, s->curve) > 2 || QCU_cvec_at_parm(&last, nullptr, 0, b, s->curve) > 2) {
        s->failed = true;
        return 0;
    }
    const bool forward = sense_of(s->curve) == '+';
    cvec* from = forward ? &first : &last;
    cvec* to = forward ? &last : &first;
    // Segments between this one and the last marched may have been skipped, so slope and point
    // must not be paired across the gap. The list and non_level do carry over, which makes the
    // separate marches one search.
    s->search->previous_slope = 0.0;
    s->search->have_previous = false;
    if (!march_piece(s->search, from, to)) {
        s->failed = true;
        return 0;
    }
    return 1;
}

}  // namespace

// Two passes: the first raises the bound over all ranges, the second marches what reaches it. Fit
// only for the highest maxima, since lower ones may lie in skipped segments. The start cvec must
// be on a PE curve, and missing parameters are filled in on the caller's cvecs.
int QCU__extreme_by_segments(cvec*** list, int* length, cvec* start, cvec* end, vector direction)
{
    auto* curve = reinterpret_cast<PE_CURVE_s*>(start->curve);
    if (start->t == NULL_DOUBLE) QCU_parameterise_cvec(start, 1);
    if (end->t == NULL_DOUBLE) QCU_parameterise_cvec(end, 1);
    const double t0 = std::clamp(start->t, 0.0, 1.0), t1 = std::clamp(end->t, 0.0, 1.0);
    interval ranges[2];
    int count = 1;
    // True when the piece does not pass the point where parameters 0 and 1 meet. From 0.8 to 0.2
    // with sense '-' it is the single range 0.2 to 0.8; with sense '+' it runs through that point
    // and splits into 0 to 0.2 and 0.8 to 1.
    const bool forward = (t1 > t0 && curve->sense == '+') || (t1 < t0 && curve->sense != '+');
    // Ends closer than the linear tolerance are taken as one point, and the piece as the whole
    // curve.
    if (RES_linear() > curve->parameter_scale * std::fabs(t1 - t0))
        ranges[0] = {0.0, 1.0};
    else if (forward)
        ranges[0] = {std::min(t0, t1), std::max(t0, t1)};
    else
        ranges[0] = {0.0, std::min(t0, t1)}, ranges[1] = {std::max(t0, t1), 1.0}, count = 2;

    search_record s{};
    s.direction = direction;
    segment_search walk{&s, direction, -RES_size(), start->curve, {}, false};
    for (int k = 0; k < count; ++k)
        QCU_all_bsegs_in_range_do(curve->approx, 4, 3, ranges[k].low, ranges[k].high, 0.0, 1.0, segment_bound, &walk);
    bool complete = true;
    for (int k = 0; k < count && complete; ++k) {
        walk.range = ranges[k];
        complete = QCU_all_basic_segs_do(curve->approx, 4, 3, 0.0, 1.0, segment_march, &walk) == 1 && !walk.failed;
    }
    return hand_out(list, length, s, complete);
}

// The direction is not normalised here, and the line, circle and ellipse tests compare with the
// angular tolerance directly, so they fit a unit direction. A list is handed over only with result
// 0; otherwise it stays null with length 0.
int QCU_extreme_cvec(cvec*** list, int* length, cvec* start, cvec* end, double x, double y, double z, bool all_maxima)
{
    *list = nullptr;
    *length = 0;
    const vector d = snapped({x, y, z});
    const double angular = RES_angular();
    node* curve = start->curve;
    switch (type_of(curve)) {
    case LINE_nt: {
        // The slope of a line is constant, so unless it is square to the direction the greatest
        // value is at an end.
        const double along = dot(d, snapped(reinterpret_cast<LINE_s*>(curve)->direction));
        return along * along > angular * angular ? 2 : 1;
    }
    case CIRCLE_nt:
    case ELLIPSE_nt: {
        const bool circle = type_of(curve) == CIRCLE_nt;
        const vector normal = circle ? reinterpret_cast<CIRCLE_s*>(curve)->normal : reinterpret_cast<ELLIPSE_s*>(curve)->normal;
        const vector across = snapped(cross(d, normal));
        // The direction is along the normal, so every point of the curve has the same height.
        if (dot(across, across) <= angular * angular) return 1;
        cvec* top = nullptr;
        if (circle) {
            const auto* c = reinterpret_cast<CIRCLE_s*>(curve);
            // The part of the direction lying in the plane points from the centre to the top. With
            // radius 2, normal z and direction (0.6, 0, 0.8), the top is at the centre plus (2, 0,
            // 0).
            const vector p = MAT_normalise(MAT_remove_component(d, c->normal));
            top = QCU_new_cvec(curve, c->centre + c->radius * p, NULL_DOUBLE);
        } else {
            const auto* e = reinterpret_cast<ELLIPSE_s*>(curve);
            const vector yaxis = MAT_normalise(cross(e->normal, e->x_axis));
            // The height is A cos t + B sin t, with A and B the two atan2 arguments in reverse
            // order. Keeping both signs picks the maximum and not the minimum half a turn away.
            // Radii 3 and 1 with in-plane parts 0.6 and 0.8 give atan2(0.8, 1.8), about 0.418.
            const double t = std::atan2(dot(d, yaxis) * e->minor_radius, dot(d, e->x_axis) * e->major_radius);
            cvec at{};
            if (QCU_cvec_at_parm(&at, nullptr, 0, t, curve) > 2) return 3;
            top = QCU_new_cvec(curve, at.pvec, at.t);
        }
        // This is the only maximum of the full curve, so when it is off the piece the heights are
        // greatest at an end.
        if (QCU_cvec_outside_bcurve(top, start, end) == 1) {
            DS_free(top);
            return 2;
        }
        *list = static_cast<cvec**>(DS_alloc(int(sizeof(cvec*)), 2, nullptr));
        (*list)[0] = top;
        *length = 1;
        return 0;
    }
    case PE_CURVE_nt: {
        vector point{}, normal{};
        const bounded_curve piece = CNS_bcurve_of_cvecs(start, end);
        if (REN_curve_is_planar(&point, &normal, &piece) && !vector_is_null(normal)) {
            const vector n = snapped(normal);
            const vector across = snapped(cross(d, n));
            // Both squared lengths are multiplied in, so neither vector has to be of unit length
            // here.
            if (dot(across, across) <= angular * angular * dot(d, d) * dot(n, n)) return 1;
        }
        // The segment search drops lower maxima, so a request for all of them has to march the
        // whole piece.
        if (!all_maxima) return QCU__extreme_by_segments(list, length, start, end, d);
        return QCU__extreme_by_march(list, length, start, end, d, true);
    }
    default: return QCU__extreme_by_march(list, length, start, end, d, all_maxima);
    }
}
