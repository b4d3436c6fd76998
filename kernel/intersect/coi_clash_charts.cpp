// Chart walks and chord tests: the clash tests of intersection curves never
// evaluate the curve. They walk its chart chord by chord over the piece,
// thicken each chord by a bound on how far the curve strays from it (the
// chart's chordal error, or the tangent-line deviation of the chord's two
// chart points) and hand it to a chord test against the other geometry.
//
// Invariants: a record's result starts at 2 and only ever moves to 1; its
// previous value and side carry from chord to chord. A walk visits at most
// one period of the chart plus the piece's last chord, whatever the chart
// holds: a chart with no period to walk (fewer hvecs than a closed chart
// needs) answers "may meet" without walking.
#include "kernel/intersect/coi.h"

#include "kernel/construct/cns.h"
#include "kernel/geometry/cns.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

int sign_within(double value, double tolerance) { return std::fabs(value) <= tolerance ? 0 : (value > 0 ? 1 : -1); }

double length(vector v) { return std::sqrt(dot(v, v)); }

bool parallel(vector a, vector b)
{
    a = MAT_snap_small_components(a);
    b = MAT_snap_small_components(b);
    const vector c = MAT_snap_small_components(cross(a, b));
    return dot(c, c) <= dot(a, a) * dot(b, b) * RES_angular_squared();
}

// The hvecs of the chart, as many as its array holds of its count.
int marched_hvecs(CHART_s* chart) { return std::clamp(QCU_chart_count(chart), 0, DS_variable_length(chart)); }

double chordal_error_of(const CHART_s* chart)
{
    return chart->chordal_error == NULL_DOUBLE ? 0.0 : chart->chordal_error;
}

// Calls `chord` (from, to, allowance without width) for each chord of the
// piece of the intersection curve from `start` to `end`, in walk order,
// until one answers non-zero. Answers that answer, 0 after the last chord,
// or -1 when the walk cannot be made.
template <class Chord>
int walk_chords(const cvec* start, const cvec* end, double tolerance, Chord&& chord)
{
    if (start == nullptr || end == nullptr || start->curve == nullptr ||
        DS_node_type(start->curve) != INTERSECTION_nt)
        return -1;
    auto* curve = reinterpret_cast<INTERSECTION_s*>(start->curve);
    const int closure = QCU_classify_curve(start->curve);
    CHART_s* chart = QCU_ensure_chart(curve);
    if (chart == nullptr) return -1;
    const int N = marched_hvecs(chart);
    cvec s = *start, e = *end;
    if (curve->sense == '-') std::swap(s, e);
    QCU_parameterise_cvec(&s, 1);
    QCU_parameterise_cvec(&e, 1);
    int first = 0, last = 0, m = 0;
    if (!coi_chart_span(s.t, e.t, chart, closure, tolerance, &first, &last, &m)) return -1;
    const int P = closure == QCU_periodic ? N - 1 : N;
    const hvec* h = GDS_hvecs(chart->hvec);
    const double chordal = chordal_error_of(chart);

    vector previous = s.pvec;
    for (int k = 1; k <= m; ++k) {
        int o = (first + k - 1) % P;
        if (o < 0) o += P;
        const double allowance = o == 0 ? chordal : coi_chord_deviation(h[o - 1], h[o]);
        const int answer = chord(previous, h[o].pvec, allowance);
        if (answer != 0) return answer;
        previous = h[o].pvec;
    }
    const int v = last;
    const double allowance = v + 1 >= N || v < 0 ? chordal : coi_chord_deviation(h[v], h[v + 1]);
    return chord(previous, e.pvec, allowance);
}

}  // namespace

coi_clash_record coi_new_clash_record()
{
    coi_clash_record r{};
    r.previous_value = 0.0;
    r.width = 0.0;
    r.tolerance = RES_linear();
    r.previous_side = 10;
    r.result = 2;
    return r;
}

double coi_chord_deviation(const hvec& p, const hvec& q) { return QCU_hvec_chord_deviation(&p, &q); }

bool coi_chart_span(double s, double e, CHART_s* chart, int closure, double tolerance, int* first, int* last,
                    int* count)
{
    if (s == NULL_DOUBLE || e == NULL_DOUBLE || chart == nullptr) return false;
    const int N = marched_hvecs(chart);
    const int P = closure == QCU_periodic ? N - 1 : N;
    // Without a period to add, the count below could never be raised.
    if (P < 1) return false;
    double excess = 0;
    int index = QCU_chart_parameter_to_index(&excess, s, chart);
    *first = excess != NULL_DOUBLE && excess < -tolerance ? 0 : index + 1;
    index = QCU_chart_parameter_to_index(&excess, e, chart);
    *last = excess != NULL_DOUBLE && excess <= tolerance ? index - 1 : index;
    int m = *last - *first + 1;
    while (m < 0 || (m == 0 && !(e - s > tolerance))) m += P;
    *count = m;
    return true;
}

int coi_walk_chart(coi_clash_record* record, cvec* start, cvec* end, double width, coi_chord_test test)
{
    const int answer = walk_chords(start, end, record->tolerance, [&](vector a, vector b, double allowance) {
        return test(record, a, b, width + allowance);
    });
    if (answer < 0) {
        record->result = 1;
        return 1;
    }
    return answer;
}

int coi_chord_plane_clash(coi_clash_record* record, vector A, vector B, double w)
{
    const auto* plane = reinterpret_cast<const PLANE_s*>(record->surface);
    const double t = record->tolerance;
    const vector O = plane->pvec, n = plane->normal;
    bool a_near = false;
    double hA;
    if (record->previous_side == 10) {
        hA = dot(A - O, n);
        record->previous_value = hA;
        record->previous_side = sign_within(hA, t);
        a_near = std::fabs(hA) - w <= t;
    } else {
        hA = record->previous_value;
    }
    const double hB = dot(B - O, n);
    const int side_b = sign_within(hB, t);
    bool may_clash = true;
    if (std::fabs(hB) - w > t) may_clash = side_b != record->previous_side || a_near;
    if (!may_clash) {
        record->previous_value = hB;
        return 0;
    }
    if (record->u_range == nullptr || record->v_range == nullptr) {
        record->result = 1;
        return 1;
    }
    const vector X = plane->x_axis, Y = cross(n, X);
    const interval u = *record->u_range, v = *record->v_range;
    const auto past = [&](vector p, double h, bool* sides) {
        const vector foot = p - h * n;
        const double pu = dot(foot - O, X), pv = dot(foot - O, Y);
        sides[0] = u.low - pu - w > t;
        sides[1] = pu - u.high - w > t;
        sides[2] = v.low - pv - w > t;
        sides[3] = pv - v.high - w > t;
        return sides[0] || sides[1] || sides[2] || sides[3];
    };
    bool a_sides[4], b_sides[4];
    if (past(A, hA, a_sides)) {
        past(B, hB, b_sides);
        for (int i = 0; i < 4; ++i) {
            if (a_sides[i] && b_sides[i]) {
                record->previous_side = side_b;
                record->previous_value = hB;
                return 0;
            }
        }
    }
    record->result = 1;
    return 1;
}

int coi_chord_cylinder_clash(coi_clash_record* record, vector A, vector B, double w)
{
    const auto* cylinder = reinterpret_cast<const CYLINDER_s*>(record->surface);
    const double t = record->tolerance, R = cylinder->radius;
    const vector O = cylinder->pvec, a = cylinder->axis;
    bool a_near = false;
    if (record->previous_side == 10) {
        const double dA = length(cross(A - O, a));
        record->previous_value = dA;
        const double eA = dA - R;
        a_near = std::fabs(eA) - w <= t;
        record->previous_side = sign_within(eA, t);
    }
    const double dB = length(cross(B - O, a));
    bool may_clash = true;
    if (std::fabs(dB - R) - w > t) {
        switch (record->previous_side) {
        case -1: may_clash = w + dB - R > t || a_near; break;
        case 1: {
            const vector F = MAT_project_point_on_line(A, O, a);
            const vector U = MAT_normalise(F - A);
            const double p = dot(U, B - A);
            may_clash = (p > t && w + (p - record->previous_value) + R > t) || a_near;
            break;
        }
        default: may_clash = a_near; break;
        }
    }
    if (!may_clash) {
        record->previous_value = dB;
        return 0;
    }
    if (record->v_range == nullptr) {
        record->result = 1;
        return 1;
    }
    const interval v = *record->v_range;
    const double hA = dot(A - O, a), hB = dot(B - O, a);
    const bool below = w + (hA - v.low) < -t, above = hA - v.high - w > t;
    if ((below && w + (hB - v.low) < -t) || (above && hB - v.high - w > t)) {
        record->previous_side = sign_within(dB - R, t);
        record->previous_value = dB;
        return 0;
    }
    record->result = 1;
    return 1;
}

int coi_chord_line_clash(coi_clash_record* record, vector A, vector B, double w)
{
    const auto* line = reinterpret_cast<const LINE_s*>(record->other_start->curve);
    const double t = record->tolerance;
    const vector L0 = line->pvec, d = line->direction;
    const auto near = [&](double distance) { return distance - w <= t; };
    bool a_near = false;
    if (record->previous_side > 1) {
        record->previous_side = 0;
        const double dA = length(cross(A - L0, d));
        record->previous_value = dA;
        a_near = near(dA);
    }
    const double dB = length(cross(B - L0, d));
    const vector F = MAT_project_point_on_line(A, L0, d);
    const auto clear = [&] {
        record->previous_value = dB;
        return 0;
    };
    if (!near(dB)) {
        const vector U = MAT_normalise(F - A);
        const double p = dot(U, B - A);
        const bool advances = p > t && p - record->previous_value + w > t;
        if (!advances && !a_near) return clear();
    }
    // Whether the chord passes the line, or only points at it from one side.
    const vector FA = MAT_snap_small_components(F - A), FB = MAT_snap_small_components(F - B);
    bool crossing = true;
    if (parallel(FA, FB) && dot(FA, FB) > 0) {
        const vector G = MAT_project_point_on_line(B, L0, d);
        const vector GA = MAT_snap_small_components(G - A), GB = MAT_snap_small_components(G - B);
        if (parallel(GA, GB) && dot(GA, GB) > 0)
            crossing = false;
        else
            crossing = !(parallel(FA, GA) && dot(GA, FA) <= 0);
    }
    if (!crossing) return clear();
    record->result = 1;
    return 1;
}

int coi_chord_chart_clash(coi_clash_record* record, vector A, vector B, double allowance)
{
    const int answer =
        walk_chords(record->other_start, record->other_end, record->tolerance, [&](vector P, vector Q, double own) {
            if (record->result != 2) return 1;
            if (CNS_segments_clash(A, B, allowance, P, Q, record->width + own) != 2) {
                record->result = 1;
                return 1;
            }
            return 0;
        });
    if (answer < 0) {
        record->result = 1;
        return 0;
    }
    return answer;
}

int COI_clash_curves(cvec* start_1, cvec* end_1, cvec* start_2, cvec* end_2)
{
    if (start_1 == nullptr || start_1->curve == nullptr || start_2 == nullptr || start_2->curve == nullptr) return 1;
    const int type_1 = DS_node_type(start_1->curve), type_2 = DS_node_type(start_2->curve);
    coi_clash_record record = coi_new_clash_record();
    if (type_1 == LINE_nt && type_2 == INTERSECTION_nt) std::swap(start_1, start_2), std::swap(end_1, end_2);
    if ((type_1 == LINE_nt && type_2 == INTERSECTION_nt) || (type_1 == INTERSECTION_nt && type_2 == LINE_nt)) {
        // coi_clash_line_intersection: the intersection piece walked against
        // the infinite line.
        record.other_start = start_2;
        record.other_end = end_2;
        coi_walk_chart(&record, start_1, end_1, 0.0, coi_chord_line_clash);
        return record.result;
    }
    if (type_1 == INTERSECTION_nt && type_2 == INTERSECTION_nt) {
        record.other_start = start_2;
        record.other_end = end_2;
        coi_walk_chart(&record, start_1, end_1, 0.0, coi_chord_chart_clash);
        return record.result;
    }
    return 1;
}
