// QCS_BOUNDARY_CROSSED: walking a loop's curves as parameter-space chords
// and recording where the rays cross them.
//
// Every point of every curve reaches `QCS__process_chord`, whichever source
// it came from (the caller's polyline, an SP-curve's chart or the march);
// each chord is made continuous across the seams of periodic directions,
// split into pieces in the base period and tested against the rays that
// may meet it. The seam counts of the walk add up into the loop's
// windings, counted in halves (a full crossing is 2). A chord along a seam
// is kept in the extra-chord list instead of being tested. A resolved ray
// gets no new crossings except on doubly periodic surfaces, whose boxes
// are not trusted.
#include "kernel/geometry/qcs.h"

#include "kernel/construct/cns.h"
#include "kernel/data/lis.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/qcu.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "QCS";
constexpr const char* file_label = "QCS_BOUNDARY_CROSSED";

// Differences under 1e-18 count as zero, so they add nothing to a squared distance.
double snapped(double d) { return std::fabs(d) < 1e-18 ? 0.0 : d; }

// Compares squared lengths, which needs no square root; two points exactly one linear resolution
// apart still count as the same.
bool same_point(vector a, vector b)
{
    const double dx = snapped(a.x - b.x), dy = snapped(a.y - b.y), dz = snapped(a.z - b.z);
    return dx * dx + dy * dy + dz * dz <= RES_linear_squared();
}

// Both the position and `u` must be null. `QCS__process_chord` relies on this to tell that a curve
// has no previous point yet.
bool point_is_null(const QCS__point& p) { return vector_is_null(p.pvec) && p.u == NULL_DOUBLE; }

bool near(double a, double b, double r) { return std::fabs(a - b) <= r; }

// Whether no ray may meet the curve's box; sets each ray's `clash`.
bool QCS__box_misses_rays(QCS__loop_data* data, interval u, interval v)
{
    // Besides having both intervals, a usable box must stay at least one resolution clear of the
    // seam at both sides of the base period. With a base period from 0 to 6, a box from 1 to 2
    // qualifies, but one that starts at 0 does not.
    const QCS__pspace_info& info = data->pspace;
    // A box without both intervals is not trusted: its curve is walked.
    bool usable = !interval_is_null(u) && !interval_is_null(v);
    if (usable && info.u_period != NULL_DOUBLE)
        usable = u.low >= info.u_range.low + info.u_res && u.high <= info.u_range.low + info.u_period - info.u_res;
    if (usable && info.v_period != NULL_DOUBLE)
        usable = v.low >= info.v_range.low + info.v_res && v.high <= info.v_range.low + info.v_period - info.v_res;
    QCS__rays& rays = data->rays;
    if (!usable) {
        // Without a usable box nothing can be ruled out, so these rays are marked whatever their
        // status. The loop-type ray keeps its old flag; `QCS__process_chord` tests it by status
        // instead.
        for (int i = 0; i < rays.n_rays; ++i)
            if (i != rays.loop_type) rays.rays[i].clash = true;
        return false;
    }
    bool any = false;
    for (int i = 0; i < rays.n_rays; ++i) {
        QCS__ray& r = rays.rays[i];
        // The status is checked first, so a resolved ray is never marked from a usable box and the
        // geometric test is skipped for it.
        r.clash = r.status != QCS__ray_resolved && QCS__ray_clashes_box(&r, u, v);
        any = any || r.clash;
    }
    return !any;
}

// Hands the caller's polyline of the current curve to the chord callback.
void walk_polyline(QCS__loop_data* data, const double* poly, int isoparm)
{
    const QCS__pspace_info& info = data->pspace;
    const bool periodic = info.u_period != NULL_DOUBLE || info.v_period != NULL_DOUBLE;
    // A polyline record holds seven doubles: position, `u`, `v`, curve parameter, and the
    // tolerance of the chord that leaves the point. A null tolerance marks the last point.
    auto point_at = [](const double* p) { return QCS__point{{p[0], p[1], p[2]}, p[3], p[4], p[5]}; };
    if (isoparm != QCS__parm_line) {
        data->chord_start = point_at(poly);
        data->chord_end = QCS__null_point;
        // Holds the last point handed over, including any change `QCS__seam_count` made to it, so
        // the next step is measured from the same values that become the start of the next chord.
        QCS__point previous = data->chord_start;
        // The loop stops on the last record before reading past it; a polyline of one point
        // therefore yields no chord.
        for (const double* p = poly; p[6] != NULL_DOUBLE; p += 7) {
            QCS__point next = point_at(p + 7);
            int counts[2] = {0, 0};
            if (periodic) {
                if (info.u_period != NULL_DOUBLE)
                    counts[0] = QCS__seam_count(previous.u, &next.u, info.u_period, info.u_res, info.u_range.low,
                                                info.u_range.low + info.u_period);
                if (info.v_period != NULL_DOUBLE)
                    counts[1] = QCS__seam_count(previous.v, &next.v, info.v_period, info.v_res, info.v_range.low,
                                                info.v_range.low + info.v_period);
            }
            QCS__process_chord(&next, counts, p[6], data);
            previous = next;
        }
        return;
    }
    // Counts the points up to and including the one with the null tolerance. The count also
    // decides below where the tangent is taken.
    int n = 1;
    while (poly[7 * (n - 1) + 6] != NULL_DOUBLE) ++n;
    for (int i = 0; i + 1 < n; ++i) {
        QCS__point a = point_at(poly + 7 * i), b = point_at(poly + 7 * (i + 1));
        int counts[2] = {0, 0};
        const int zero[2] = {0, 0};
        if (periodic) {
            // A sign of 0 means the direction is unknown. It stays 0 when any evaluation below
            // fails, and `QCS__polyline_seam_count` then reports no crossing.
            int sign[2] = {0, 0};
            cvec where{data->curve, a.pvec, a.t};
            svec s{};
            bool have = true;
            // With more than two points the tangent is taken midway between the two points of the
            // chord; a single chord uses its start point.
            if (n > 2) {
                cvec ca{data->curve, a.pvec, a.t}, cb{data->curve, b.pvec, b.t};
                have = QCU_mid_cvec(&where, &ca, &cb, 1) != 4;
            }
            s.u = s.v = NULL_DOUBLE;
            if (have) have = QCS_svec_from_cvec(&s, data->surface, &where) != 2;
            // The surface point may come back without parameters, and the derivatives below need
            // both of them.
            if (have && (s.u == NULL_DOUBLE || s.v == NULL_DOUBLE)) have = QSU_parameterise_svec(&s) == 0;
            vector tangent{};
            vector d[4]{};
            svec e{};
            if (have && QCU_tangent(&tangent, &where) == 0 &&
                QSU_svec_at_parms(&e, d, 1, 1, s.u, s.v, data->surface, false, false) <= 3) {
                // The curve tangent is compared with the surface derivatives along `u` and `v`,
                // which gives the way the line runs in each parameter direction even where the
                // step between the two values is ambiguous.
                sign[0] = QCS__direction_sign(tangent, d[1]);
                sign[1] = QCS__direction_sign(tangent, d[2]);
            }
            const bool coincident = same_point(a.pvec, b.pvec);
            if (info.u_period != NULL_DOUBLE)
                counts[0] = QCS__polyline_seam_count(&b.u, a.u, info.u_period, sign[0], coincident, info.u_res,
                                                     info.u_range.low, info.u_range.low + info.u_period);
            if (info.v_period != NULL_DOUBLE)
                counts[1] = QCS__polyline_seam_count(&b.v, a.v, info.v_period, sign[1], coincident, info.v_res,
                                                     info.v_range.low, info.v_range.low + info.v_period);
        }
        // For the first pair this only sets the chord start, since that is still null. Later pairs
        // hand over the polyline's own values for the shared point again, before the chord to `b`
        // is processed.
        QCS__process_chord(&a, zero, 0.0, data);
        QCS__process_chord(&b, counts, 0.0, data);
    }
}

// Hands the chart of an SP-curve lying on the loop's own surface to the
// chord callback (a surface without periodic directions, so no seam
// counts): the piece's two ends, with the chart entries strictly between
// them, in the bounded curve's direction; every chord's `ctol` is the
// chart's chordal error. False, before any point is handed over, when the
// chart cannot serve (no chart, an end without a parameter or a point);
// the curve is then marched.
bool walk_chart(QCS__loop_data* data, const bounded_curve& piece)
{
    auto* sp = reinterpret_cast<SP_CURVE_s*>(piece.start->curve);
    CNS_sp_ensure_chart(sp);
    const SP_CHART_s* chart = sp->chart;
    if (chart == nullptr) return false;
    // The smaller of the stated count and the allocated length bounds every index into the chart;
    // fewer than two entries cannot form a chord.
    const int n = std::min(chart->chart_count, DS_variable_length(chart));
    if (n < 2) return false;
    const hvec* h = GDS_hvecs(const_cast<SP_CHART_s*>(chart)->hvec);
    // Copies are parameterised, so the caller's piece keeps its own ends.
    cvec s = *piece.start, e = *piece.end;
    const interval range = QCU_parameterise_b_curve(&s, &e);
    if (range.low == NULL_DOUBLE || range.high == NULL_DOUBLE) return false;
    const double ang = RES_angular();
    const double t0 = range.low, t1 = range.high;
    auto entry = [&](int i) { return QCS__point{h[i].pvec, h[i].u[0], h[i].v[0], h[i].t}; };
    // The chart indices strictly between the ends, in parameter order.
    int first = 0, count = 0;
    QCS__point low_point{}, high_point{};
    bool whole = false;
    double t1_in_chart = t1;
    if (QCU_sp_curve_is_periodic(sp)) {
        interval natural{};
        QCU_sp_curve_interval(&natural, sp);
        const double period = natural.high - natural.low;
        // A piece as long as the period takes the whole chart. One that runs past the natural end
        // has its upper parameter brought back: with a natural interval from 0 to 10, a piece from
        // 8 to 13 ends at 3 in the chart.
        if (t1 - t0 >= period - ang) whole = true;
        else if (t1 > natural.high + ang) t1_in_chart = t1 - period;
    }
    if (whole) {
        low_point = entry(0);
        high_point = entry(n - 1);
        first = 1;
        count = n - 2;
    } else {
        // The spans give a chart index for each end and the signed offset of the parameter from
        // that entry. An offset within the angular resolution means the entry itself serves as the
        // end point; otherwise the point is evaluated on the curve.
        double f0 = NULL_DOUBLE, f1 = NULL_DOUBLE;
        const int i0 = QCU_sp_chart_span(&f0, t0, sp);
        const int i1 = QCU_sp_chart_span(&f1, t1_in_chart, sp);
        if (i0 == NULL_INT || i1 == NULL_INT || i0 < 0 || i0 >= n || i1 < 0 || i1 >= n) return false;
        const bool low_is_entry = std::fabs(f0) <= ang, high_is_entry = std::fabs(f1) <= ang;
        if (low_is_entry) low_point = entry(i0);
        else if (!QCS__point_at_parm(&low_point, piece.start->curve, data->surface, t0)) return false;
        if (high_is_entry) high_point = entry(i1);
        else if (!QCS__point_at_parm(&high_point, piece.start->curve, data->surface, t1)) return false;
        // An entry that coincides with an end is left out here, because that end is handed over
        // separately. A negative offset at the low end means the entry already lies inside the
        // piece, and so does a positive one at the high end.
        first = f0 < -ang ? i0 : i0 + 1;
        const int last = f1 > ang ? i1 : i1 - 1;
        // Around the end of a periodic chart the indices run on modulo n.
        count = t1_in_chart != t1 ? (n - first) + (last + 1) : last - first + 1;
        // Two ends within one span, or on the same entry, leave nothing between them. With index 4
        // and a zero offset for both, `first` is 5 and `last` is 3, giving -1.
        if (count < 0) count = 0;
    }
    const int zero[2] = {0, 0};
    const double ctol = chart->chordal_error;
    const bool forward = sp->sense == '+';
    // Nothing in `data` is touched until here, after the last way to fail, so a false return
    // leaves the state clean for the march.
    data->chord_start = forward ? low_point : high_point;
    data->chord_end = QCS__null_point;
    for (int k = 0; k < count; ++k) {
        // A reversed curve takes the same entries from the last to the first. The modulo carries
        // the index over the chart's end: with 11 entries, `first` 9 and a count of 6, the forward
        // order is 9, 10, 0, 1, 2, 3.
        const int index = (first + (forward ? k : count - 1 - k)) % n;
        const QCS__point p = entry(index);
        QCS__process_chord(&p, zero, ctol, data);
    }
    QCS__process_chord(forward ? &high_point : &low_point, zero, ctol, data);
    return true;
}

}  // namespace

// Returns the signed seam crossing of the step from `a` to `*b`, in halves: 2 for a full crossing,
// 1 when one end lies on the seam, positive when the parameter increases through the seam. The
// step is assumed to go the short way round. A null `a` gives 0.
int QCS__seam_count(double a, double* b, double period, double res, double lo, double hi)
{
    if (period == NULL_DOUBLE || a == NULL_DOUBLE) return 0;
    const double step = std::fabs(*b - a);
    if (step <= res) return 0;
    // Values a whole period apart are the same place on the surface, so `*b` is rewritten to the
    // side `a` is on; otherwise the chord would seem to run right round.
    if (std::fabs(step - period) <= res) {
        *b = a;
        return 0;
    }
    // For an end on the seam, the length of the step tells from which side it is reached. With a
    // period from 0 to 6, going from 5 to 0 is a long step and counts 1, while going from 1 to 0
    // is short and counts -1.
    const bool short_step = step < period / 2;
    if (near(*b, lo, res)) return short_step ? -1 : 1;
    if (near(*b, hi, res)) return short_step ? 1 : -1;
    if (near(a, lo, res)) return short_step ? 1 : -1;
    if (near(a, hi, res)) return short_step ? -1 : 1;
    // With neither end on the seam, a step of half a period or more is taken to have gone through
    // it. From 1 to 5 with period 6 is really a move of 2 downwards, hence -2.
    if (*b - a >= period / 2) return -2;
    if (*b - a <= -period / 2) return 2;
    return 0;
}

// Returns 1 or -1 when the two vectors lie within 45 degrees of the same or of opposite
// directions, and 0 when they are further apart or either has no length.
int QCS__direction_sign(vector a, vector b)
{
    const double la = std::sqrt(dot(a, a)), lb = std::sqrt(dot(b, b));
    if (la == 0.0 || lb == 0.0) return 0;
    const double c = dot(a, b) / (la * lb);
    if (c > 0.7071067811865476) return 1;
    if (c < -0.7071067811865476) return -1;
    return 0;
}

// Seam count for a chord along a parameter line, where `l` is the start value and `*h` the end
// value. The direction comes from `sign` and not from the step length, as one chord may span more
// than half a period.
int QCS__polyline_seam_count(double* h, double l, double period, int sign, bool coincident, double res, double lo,
                             double hi)
{
    if (period == NULL_DOUBLE) return 0;
    if (sign != 0 && !coincident) {
        if (std::fabs(std::fabs(*h - l) - period) <= res) {
            *h = l;
            return 0;
        }
        if (std::fabs(l - *h) <= res) return 0;
        const bool l_seam = near(l, lo, res) || near(l, hi, res);
        const bool h_seam = near(*h, lo, res) || near(*h, hi, res);
        // One end on the seam gives half a crossing, and the known direction fixes its sign.
        if (l_seam || h_seam) return sign;
        // A step that agrees with the direction stays inside the base period. With period 6 and
        // sign 1, going from 1 to 5 counts 0, although `QCS__seam_count` would give -2; going from
        // 5 to 1 counts 2.
        if ((*h - l) * sign > 0) return 0;
        return 2 * sign;
    }
    // Here the two ends coincide in space while the line has a definite direction, so the chord
    // goes once right round and counts as a full crossing.
    if (sign != 0) return 2 * sign;
    if (std::fabs(std::fabs(*h - l) - period) <= res) *h = l;
    return 0;
}

// Moves the end that lies on the seam to the other side of the base period, so that the step from
// `*a` to `*b` has the sign of `c`. With period 6 from 0, `c` 1 and a step from 5 to 0, `*b`
// becomes 6. A step that already agrees is left alone.
void QCS__process_hit(int c, double* a, double* b, double lo, double period, double res)
{
    if (std::fabs(*a - *b) <= res || (*b - *a) * c >= 0) return;
    double tol = res;
    // When neither end is within resolution of the seam, the tolerance grows tenfold per round, up
    // to 15 times. A match on widened tolerance raises a warning; if no round matches, both values
    // stay as they were and an error is reported.
    for (int k = 0; k <= 15; ++k) {
        bool done = true;
        if (near(*a, lo, tol)) *a += period;
        else if (near(*b, lo, tol)) *b += period;
        else if (near(*a, lo + period, tol)) *a -= period;
        else if (near(*b, lo + period, tol)) *b -= period;
        else done = false;
        if (done) {
            if (k > 0)
                ERR_report(module_name, file_label, "process_hit", ERR_warning, 0,
                           "Locally scaled up p-space res by $f ** $d\nfrom $f to $f.", 10.0, k, res, tol);
            return;
        }
        if (k < 15) tol *= 10;
    }
    ERR_report(module_name, file_label, "process_hit", ERR_mild_internal, 0,
               "Failed to adjust parameters even after \nscaling  up p-space res by $f ** $d\nfrom $f to $f.", 10.0,
               15, res, res * 1e15);
}

// A conservative test between a ray and a box in parameter space. It may report a clash for a ray
// that just misses the box, which costs only further chord tests.
bool QCS__ray_clashes_box(const QCS__ray* ray, interval u, interval v)
{
    const double lin = RES_linear();
    // The box grows on each side by 5 percent of its width plus half the linear resolution, so a
    // box of no width still has some extent. An interval from 0 to 10 becomes roughly -0.5 to
    // 10.5.
    const double wu = (0.1 * (u.high - u.low) + lin) / 2, wv = (0.1 * (v.high - v.low) + lin) / 2;
    const double ulo = u.low - wu, uhi = u.high + wu, vlo = v.low - wv, vhi = v.high + wv;
    const double su = ray->start[0], sv = ray->start[1];
    if (su >= ulo && su <= uhi && sv >= vlo && sv <= vhi) return true;
    const double len = std::hypot(ray->direction[0], ray->direction[1]);
    if (len == 0.0) return false;
    const double du = ray->direction[0] / len, dv = ray->direction[1] / len;
    const double corners[4][2] = {{ulo, vlo}, {uhi, vlo}, {ulo, vhi}, {uhi, vhi}};
    // The line meets the box when corners lie on both of its sides, and a corner within resolution
    // of the line counts for both. At least one corner must also lie ahead of the start, unless
    // the ray is infinite.
    bool ahead = ray->infinite, below = false, above = false;
    for (const auto& c : corners) {
        const double cu = c[0] - su, cv = c[1] - sv;
        if (cu * du + cv * dv > -lin) ahead = true;
        const double side = cu * dv - cv * du;
        if (side < lin) below = true;
        if (side > -lin) above = true;
    }
    return ahead && below && above;
}

// Writes one to three chords and returns their number, so `chords` needs room for three. `counts`
// are the half-crossings of this chord; the points passed in are copied and stay unchanged.
int QCS__split_chord(QCS__chord* chords, bool* on_seam, const QCS__point* start, const QCS__point* end,
                     const int counts[2], double ctol, bool sense, const QCS__pspace_info* info)
{
    *on_seam = false;
    QCS__chord c{*start, *end, ctol, sense};
    const double periods[2] = {info->u_period, info->v_period};
    if (periods[0] == NULL_DOUBLE && periods[1] == NULL_DOUBLE) {
        chords[0] = c;
        return 1;
    }
    const double res[2] = {info->u_res, info->v_res};
    const double lows[2] = {info->u_range.low, info->v_range.low};
    auto par = [](QCS__point& p, int k) -> double& { return k == 0 ? p.u : p.v; };
    int seam_direction = -1;
    double offset = 0.0;
    if (info->kind != 7) {
        for (int k = 0; k < 2; ++k) {
            if (periods[k] == NULL_DOUBLE || counts[k] != 0) continue;
            const double a = par(c.start, k), b = par(c.end, k), lo = lows[k], P = periods[k];
            // Only a direction with a zero count can hold a chord along its seam, with both ends
            // on the same side of the base period. The offset leads to the matching chord on the
            // opposite side: with period 6 from 0, a chord at 0 is repeated at 6.
            if (near(a, lo, res[k]) && near(b, lo, res[k])) {
                seam_direction = k;
                offset = P;
            } else if (near(a, lo + P, res[k]) && near(b, lo + P, res[k])) {
                seam_direction = k;
                offset = -P;
            }
            break;
        }
        *on_seam = seam_direction >= 0;
    }
    const bool full = (periods[0] != NULL_DOUBLE && std::abs(counts[0]) == 2) ||
                      (periods[1] != NULL_DOUBLE && std::abs(counts[1]) == 2);
    if (!full) {
        const QCS__chord original = c;
        for (int k = 0; k < 2; ++k)
            if (periods[k] != NULL_DOUBLE && std::abs(counts[k]) == 1)
                QCS__process_hit(counts[k], &par(c.start, k), &par(c.end, k), lows[k], periods[k], res[k]);
        chords[0] = c;
        if (!*on_seam) return 1;
        chords[1] = original;
        par(chords[1].start, seam_direction) += offset;
        par(chords[1].end, seam_direction) += offset;
        return 2;
    }
    // The end is moved on by whole periods so that the chord runs on through the seam. From 5 to 1
    // with count 2 and period 6 it becomes 5 to 7. Integer division turns a half count into no
    // shift.
    for (int k = 0; k < 2; ++k)
        if (periods[k] != NULL_DOUBLE) par(c.end, k) += (counts[k] / 2) * periods[k];
    int n = 0;
    chords[n++] = c;
    for (int k = 0; k < 2; ++k) {
        if (periods[k] == NULL_DOUBLE || std::abs(counts[k]) != 2) continue;
        const double lo = lows[k], P = periods[k], r = res[k];
        const double a = par(c.start, k), b = par(c.end, k);
        // A chord that runs exactly from one side of the base period to the other already covers
        // it, so a shifted copy would add only a chord outside.
        const bool seam_to_seam = (near(a, lo + P, r) && near(b, lo, r)) ||
                                  (near(std::fabs(b - a), P, r) && near(a, lo, r) && near(b, lo + P, r));
        if (seam_to_seam) continue;
        QCS__chord copy = c;
        // The copy brings the part beyond the seam back into the base period: for the chord from 5
        // to 7 it runs from -1 to 1. A ray in the base period can then meet either part.
        const double shift = counts[k] / 2 == 1 ? -P : P;
        par(copy.start, k) += shift;
        par(copy.end, k) += shift;
        chords[n++] = copy;
    }
    return n;
}

// Intersects one chord with one ray and, on a hit, appends a new record to the ray's list, which
// is created on the first hit. Returns false and allocates nothing when they do not meet.
bool QCS__add_crossing(QCS__loop_data* data, const QCS__chord* chord, int index, bool unreliable)
{
    QCS__ray& ray = data->rays.rays[index];
    QCS__point hit{};
    bool at_end = false, unevaluated = false;
    if (!QCS__find_intersection(&hit, &at_end, &unevaluated, &ray, &chord->start, &chord->end, data)) return false;
    auto* x = static_cast<QCS__crossing*>(DS_alloc(static_cast<int>(sizeof(QCS__crossing)), 2, nullptr));
    x->curve = data->curve;
    x->tolerance = data->bc_approx != nullptr ? data->bc_approx->tolerance : NULL_DOUBLE;
    x->chord = *chord;
    x->x_point = hit;
    // A hit at a chord end, or on a chord within linear resolution of its curve, is marked as
    // needing no further refinement.
    x->refined = at_end || chord->ctol <= RES_linear();
    x->unreliable = unreliable || unevaluated;
    if (ray.crossings == nullptr) ray.crossings = LIS_create(LIS_pointer_type, LIS_temporary);
    LIS_append_pointer(ray.crossings, x);
    return true;
}

// Callback for every source of points. `counts` and `ctol` describe the chord from the previous
// point to this one. The first point after a reset only becomes the start, and its counts are not
// added to the windings.
int QCS__process_chord(const QCS__point* point, const int counts[2], double ctol, void* user)
{
    auto* data = static_cast<QCS__loop_data*>(user);
    data->chord_end = *point;
    if (!point_is_null(data->chord_start)) {
        QCS__rays& rays = data->rays;
        const bool sense = data->bc_approx != nullptr ? data->bc_approx->sense : true;
        if (rays.n_rays > 0) {
            QCS__chord chords[3];
            bool on_seam = false;
            const int n = QCS__split_chord(chords, &on_seam, &data->chord_start, &data->chord_end, counts, ctol,
                                           sense, &data->pspace);
            if (!on_seam) {
                // Room for the seam pieces, their halves at the loop-type
                // target and the halves of those at a test point.
                QCS__chord base[12];
                int n_base = n;
                for (int i = 0; i < n; ++i) base[i] = chords[i];
                // Without a loop-type ray, ray 0 supplies the point at which the pieces may be
                // split.
                const int lt = rays.loop_type != NULL_INT ? rays.loop_type : 0;
                QCS__ray& key = rays.rays[lt];
                if (key.clash && !point_is_null(key.point)) {
                    const bool exact = key.curve == data->curve;
                    QCS__split_chords_at_point(base, &n_base, ctol, key.point, exact, data->curve, data->surface,
                                               &data->pspace);
                }
                // The loop-type ray is tested by status alone, whatever its `clash` flag says.
                if (rays.loop_type != NULL_INT && rays.rays[rays.loop_type].status != QCS__ray_resolved)
                    for (int i = 0; i < n_base; ++i) QCS__add_crossing(data, &base[i], rays.loop_type, false);
                // The chords come in groups of one piece and its copies by
                // whole periods (two groups after the split at the target):
                // each group is split at a test point on its own, so that a
                // point on one piece never cuts the other.
                const int n_groups = n_base / n;
                // Ray `r` belongs to the test point of the same index. Both limits are needed, as
                // the two counts may differ.
                for (int r = 0; r < data->n_test_svecs && r < rays.n_rays; ++r) {
                    QCS__ray& ray = rays.rays[r];
                    if (!ray.clash) continue;
                    const svec* s = data->test_svecs != nullptr ? data->test_svecs[r] : nullptr;
                    for (int g = 0; g < n_groups; ++g) {
                        QCS__chord split[6];
                        int n_split = n;
                        for (int i = 0; i < n; ++i) split[i] = base[g * n + i];
                        if (s != nullptr) {
                            const QCS__point tp{s->pvec, s->u, s->v, NULL_DOUBLE};
                            QCS__split_chords_at_point(split, &n_split, ctol, tp, false, data->curve, data->surface,
                                                       &data->pspace);
                        }
                        for (int i = 0; i < n_split; ++i) QCS__add_crossing(data, &split[i], r, false);
                    }
                }
            } else {
                if (data->extra_chords == nullptr) data->extra_chords = LIS_create(LIS_pointer_type, LIS_temporary);
                for (int i = 0; i < n; ++i) {
                    // The pieces live in a local array, so each one is copied to allocated storage
                    // before its pointer goes into the list.
                    auto* c = static_cast<QCS__chord*>(DS_alloc(static_cast<int>(sizeof(QCS__chord)), 2, nullptr));
                    *c = chords[i];
                    LIS_append_pointer(data->extra_chords, c);
                }
            }
        }
        // A curve used against its sense contributes its crossings with the opposite sign. This is
        // done with no rays and for chords along a seam too, so the windings stay complete.
        const int s = sense ? 1 : -1;
        data->u_winding += s * counts[0];
        data->v_winding += s * counts[1];
    }
    // The next chord starts from the point as it was handed in; the period shifts of the split
    // stay local to this chord.
    data->chord_start = data->chord_end;
    data->ctol = 0.0;
    return 1;
}

// Walks the loop's curves in order and returns false as soon as a march fails. `approx` must hold
// one entry for each curve in `in`.
bool QCS__fire_rays_at_bcurves(QCS__loop_data* data, QCS__bc_approx* approx, const QCS__loop_inputs* in,
                               bool doubly_periodic)
{
    bool ok = true;
    // These two carry state from one curve to the next for `QCS__process_tolerant_case`, so they
    // are set once, before the loop.
    bool go_on = true;
    int run_start = NULL_INT;
    for (int i = 0; i < in->n_curves && ok; ++i) {
        // Clearing the chord start keeps the end of one curve from being joined to the start of
        // the next by a false chord.
        data->ctol = 0.0;
        data->chord_start = QCS__null_point;
        data->chord_end = QCS__null_point;
        data->bc_approx = &approx[i];
        data->curve = in->bcurves[i].start->curve;
        bool walk = true;
        if (!doubly_periodic) {
            const interval u = in->u_intervals != nullptr ? in->u_intervals[i] : null_interval;
            const interval v = in->v_intervals != nullptr ? in->v_intervals[i] : null_interval;
            // A curve can be skipped without harming the windings, because a usable box keeps
            // clear of the seams and its curve would add no crossings.
            walk = !QCS__box_misses_rays(data, u, v);
        }
        if (walk) {
            if (approx[i].polyline != nullptr) {
                // The cheapest source comes first: a given polyline, then the chart, then the
                // march. `walk_chart` stands last in its condition because it is the one part that
                // hands over chords, and the type test must precede the cast.
                walk_polyline(data, approx[i].polyline, approx[i].isoparm);
            } else if (!(DS_node_type(in->bcurves[i].start->curve) == SP_CURVE_nt &&
                         approx[i].isoparm == QCS__non_parm_line &&
                         reinterpret_cast<SP_CURVE_s*>(in->bcurves[i].start->curve)->surface == data->surface &&
                         data->pspace.u_period == NULL_DOUBLE && data->pspace.v_period == NULL_DOUBLE &&
                         walk_chart(data, in->bcurves[i]))) {
                ok = QCS_march_bcurve(in->bcurves[i].start, in->bcurves[i].end, approx[i].isoparm, data->surface,
                                      nullptr, QCS__process_chord, &data->pspace, data);
            }
        }
        if (in->curve_tols != nullptr && in->vertex_tols != nullptr && in->vertex_tols[i] != NULL_DOUBLE)
            QCS__process_tolerant_case(&go_on, &run_start, data, in, i);
    }
    return ok;
}
