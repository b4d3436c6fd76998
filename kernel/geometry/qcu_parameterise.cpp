// Curve parameterisation: the inverse of the curve evaluator. Finds the
// parameter t of a point on a curve, in closed form for lines, circles and
// ellipses and by relaxation or search for the other kinds, and turns the
// two end cvecs of a bounded piece of a curve into its parameter interval.
//
// A parameteriser that fails leaves t null. The closure test of a bounded
// periodic or closed curve runs at the session linear precision, restored
// on every exit.
#include "kernel/geometry/qcu.h"
#include "kernel/intersect/coi.h"

#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace {

constexpr const char* module_name = "QCU";
constexpr const char* file_label = "QCU_PARAMETERISE";
constexpr double two_pi = 2.0 * std::numbers::pi;

int type_of(const node* n) { return n == nullptr ? 1 : DS_node_type(n); }

// Brings an angle from std::atan2 into [0, 2π). One period at most is added and nothing is
// subtracted, so t must already lie between -2π and 2π; for example -π/2 becomes 3π/2.
double into_period(double t)
{
    if (t < 0.0) t += two_pi;
    // Adding 2π to a tiny negative angle such as -1e-20 rounds to exactly 2π, which is outside the
    // half-open range, so it becomes 0.
    if (t >= two_pi) t = 0.0;
    return t;
}

// Compares squared distance with the squared linear precision, read afresh at each call, so a
// RES_linear_scope held by the caller changes the answer.
bool coincident(vector a, vector b)
{
    vector d = a - b;
    if (std::fabs(d.x) < 1e-18) d.x = 0.0;
    if (std::fabs(d.y) < 1e-18) d.y = 0.0;
    if (std::fabs(d.z) < 1e-18) d.z = 0.0;
    return dot(d, d) <= RES_linear_squared();
}

// Reads the sense character of a curve of whatever type by its byte offset. A type with no such
// field has a negative offset and counts as '+'. The curve must not be null, since its type is
// read unchecked.
char sense_of(const node* curve)
{
    // Field offsets are fixed by the type table: look each type's up once.
    static const std::array<int, DS_type_table_size> offsets = [] {
        std::array<int, DS_type_table_size> o{};
        for (int type = 0; type < DS_type_table_size; ++type) o[type] = DS_field_offset(type, "sense");
        return o;
    }();
    const int type = DS_node_type(curve);
    const int offset = type >= 0 && type < DS_type_table_size ? offsets[type] : -1;
    return offset < 0 ? '+' : *(reinterpret_cast<const char*>(curve) + offset);
}

// Relaxes the cvec's point onto `curve` from the curve's own estimate (the
// guess, when given, replacing its parameter): the relaxed cvec, or false.
bool relax_onto(cvec* out, node* curve, vector point, double guess, int extension)
{
    REL_cu_est_s estimate{};
    // The estimate must be filled before the guess goes in: the guess replaces only parm and the
    // other fields stay as estimated. NULL_DOUBLE as guess keeps the estimated parm too.
    REL_est_parm_on_curve(&estimate, curve, point);
    if (guess != NULL_DOUBLE) estimate.parm = guess;
    int code = 0;
    return REL_to_curve(out, &code, 1, &estimate, extension);
}

// Relaxes onto the curve itself; true with t set when the relaxed point is
// the cvec's point.
bool relaxed_parameter(cvec* c, double guess, int extension)
{
    cvec relaxed{};
    if (!relax_onto(&relaxed, c->curve, c->pvec, guess, extension)) return false;
    // Relaxation can succeed at a point elsewhere on the curve, so its success alone is not
    // enough. On failure c is left untouched, which lets callers go on to a fallback.
    if (relaxed.t == NULL_DOUBLE || !coincident(relaxed.pvec, c->pvec)) return false;
    c->t = relaxed.t;
    return true;
}

// The crossing callback of the B-curve rescue: keeps the first isolated
// crossing at the point itself.
int accept_crossing_at_point(void* data, int kind, int, const cvec* crossings, const double* line_parameters)
{
    auto* found = static_cast<cvec*>(data);
    // The ray starts at the sought point with a unit direction, so the line parameter is the
    // signed distance from that point and can be compared with RES_linear directly.
    if (kind != 1 || std::fabs(line_parameters[0]) > RES_linear()) return 1;
    *found = crossings[0];
    return 0;
}

// The point of an intersection curve's limit, null for none.
vector limit_point(const LIMIT_s* limit)
{
    if (limit == nullptr || DS_variable_length(limit) < 1) return null_vector;
    return GDS_hvecs(const_cast<LIMIT_s*>(limit)->hvec)[0].pvec;
}

// Whether P lies beyond the chart's end point c as seen from the limit point
// s (|P - s| at least |c - s| + RES_linear); a missing limit passes.
bool beyond_limit(vector p, vector s, vector c)
{
    // A null vector from limit_point means there is no limit on that side, hence nothing to be
    // clear of.
    if (vector_is_null(s)) return true;
    return std::sqrt(dot(p - s, p - s)) >= std::sqrt(dot(c - s, c - s)) + RES_linear();
}

// A segment's end point (u 0 or 1) of a composite curve's Bezier form;
// null when the form is damaged there.
vector cpc_segment_end(const BEZIER_CURVE_s* bezier, int segment, double u)
{
    vector derivatives[1] = {null_vector};
    // Starts as a failure value, so the point is accepted only if the evaluator itself sets status
    // to 0.
    int status = 4;
    const vector p = QCU__deparm_cpc_segment(derivatives, 0, bezier, segment, u, &status);
    return status == 0 ? p : null_vector;
}

// Frees the temporary PARACURVE of a composite-curve search on every exit.
struct temporary_curve {
    node* curve = nullptr;
    ~temporary_curve()
    {
        if (curve != nullptr) DS_free(curve);
    }
};

// Along a composite curve: a segment whose chord holds the point settles it
// at once, else the segment with the nearest chord is tried first by
// relaxation, then its neighbours, then the rest.
int cpc_parameter(cvec* c, double guess)
{
    auto* cpc = reinterpret_cast<CPC_s*>(c->curve);
    const BEZIER_CURVE_s* bezier = cpc->bezier;
    if (bezier == nullptr) return 1;
    // Takes the smaller of the stated count and the stored length, so the loops cannot run past
    // the stored segments.
    const int n = std::min<int>(bezier->segment_count, DS_variable_length(bezier));
    constexpr double tiny = 1.5987211554602254e-14;
    const double linear = RES_linear();
    const vector p = c->pvec;
    double best = 10.0 * RES_size();
    int candidate = -1;
    double t = NULL_DOUBLE;
    for (int j = 0; j < n; ++j) {
        const vector start = cpc_segment_end(bezier, j, 0.0);
        const vector end = cpc_segment_end(bezier, j, 1.0);
        if (vector_is_null(start) || vector_is_null(end)) continue;
        const double a = dot(end - start, end - start);
        const double length = std::sqrt(a);
        const double along = dot(p - start, end - start);
        // Here along is the distance along the chord times the chord's length, so both bounds
        // carry that factor too. The test skips chords whose span, widened by linear at both ends,
        // does not contain the foot of the point.
        if (along < -linear * length || along > length * (length + linear)) continue;
        const double b = dot(p - start, p - start);
        const double e = dot(p - end, p - end);
        // Squared height of the point over the chord, from the triangle's three squared sides.
        // With start (0,0), end (4,0) and p (1,2): a = 16, b = 5, e = 13, giving (320 - 64) / 64 =
        // 4, the square of 2. A chord of zero length uses the distance to start instead.
        const double h2 = a > 0.0 ? (4.0 * a * b - (a + b - e) * (a + b - e)) / (4.0 * a) : b;
        if (std::fabs(h2) <= tiny) {
            candidate = j;
            if (j == 0 && coincident(p, start)) t = 0.0;
            if (coincident(p, end)) {
                // The end of segment j has parameter j + 1, the same value as the start of the
                // next segment. A start needs its own test only for segment 0, whose start is no
                // other segment's end.
                c->t = j + 1;
                return 0;
            }
            // The point is on the chord but at neither tested end. A position on the chord does
            // not give the curve's parameter, so the search stops with this segment as candidate
            // and relaxation finds t.
            if (t == NULL_DOUBLE) break;
            c->t = t;
            return 0;
        }
        if (h2 < best) {
            best = h2;
            candidate = j;
        }
    }
    if (t != NULL_DOUBLE) {
        c->t = t;
        return 0;
    }
    if (candidate < 0) return 1;

    temporary_curve piece;
    // One temporary PARACURVE serves the whole search; try_segment only changes its seg. The guard
    // declared above frees it on each return below.
    piece.curve = reinterpret_cast<node*>(GDS_create_paracurve(cpc, static_cast<short>(candidate), DS_temporary));
    const auto try_segment = [&](int j) {
        if (j < 0 || j >= n) return false;
        reinterpret_cast<PARACURVE_s*>(piece.curve)->seg = static_cast<short>(j);
        // The guess is in the composite curve's parameter, while the piece runs from 0 to 1. A
        // guess of 2.3 becomes 0.3 on segment 2 and -0.7 on segment 3.
        const double local = guess == NULL_DOUBLE ? NULL_DOUBLE : guess - j;
        cvec relaxed{};
        if (!relax_onto(&relaxed, piece.curve, p, local, 0) || relaxed.t == NULL_DOUBLE ||
            !coincident(relaxed.pvec, p))
            return false;
        c->t = j + relaxed.t;
        return true;
    };
    if (try_segment(candidate) || try_segment(candidate - 1) || try_segment(candidate + 1)) return 0;
    // The two loops leave out the three segments already tried. With candidate 3 of 7 the order is
    // 3, 2, 4, 0, 1, 5, 6.
    for (int j = 0; j <= candidate - 2; ++j)
        if (try_segment(j)) return 0;
    for (int j = candidate + 2; j < n; ++j)
        if (try_segment(j)) return 0;
    return 1;
}

// Along the chart: the nearest foot on a chord within the chart's chordal
// error, kept when it is clear of the ends; else by coincidence.
int intersection_parameter(cvec* c)
{
    auto* curve = reinterpret_cast<INTERSECTION_s*>(c->curve);
    CHART_s* chart = QCU_ensure_chart(curve);
    const vector p = c->pvec;
    if (chart != nullptr) {
        constexpr double tiny = 1.5987211554602254e-14;
        const double linear_squared = RES_linear_squared();
        const double near_squared = chart->chordal_error * chart->chordal_error;
        // With fewer than two usable chart points the loop does not run, candidate stays -1 and
        // the coincidence test decides.
        const int n = std::min(QCU_chart_count(chart), DS_variable_length(chart));
        const hvec* points = GDS_hvecs(chart->hvec);
        double best = 100.0 * RES_size() * RES_size();
        int candidate = -1;
        vector foot = null_vector;
        int runs = 0;
        bool in_run = false;
        // Stops as soon as a foot lies within linear precision, as no better chord is needed then.
        for (int i = 0; i + 1 < n && best > linear_squared; ++i) {
            const vector a = points[i].pvec;
            const vector ab = points[i + 1].pvec - a;
            const double length_squared = dot(ab, ab);
            // The foot defaults to the chord's first point, which also covers a chord too short to
            // divide by. Only a projection falling inside the chord, within a small margin, clears
            // at_end.
            vector f = a;
            bool at_end = true;
            if (length_squared > tiny) {
                const double s = dot(p - a, ab);
                if (s > length_squared + linear_squared) {
                    f = points[i + 1].pvec;
                } else if (s >= -linear_squared) {
                    f = a + (s / length_squared) * ab;
                    at_end = false;
                }
            }
            const double d = dot(p - f, p - f);
            if (!(d < near_squared)) {
                in_run = false;
                continue;
            }
            // Counts separate stretches of neighbouring chords near the point. Chords 3 and 4 near
            // make one run; chords 3 and 9 make two, which means the curve passes the point twice
            // and the nearest chord may be on the wrong pass.
            if (!in_run) ++runs;
            in_run = true;
            // A foot at a chord's end counts only within linear precision, whereas a foot inside
            // the chord may be as far off as the chordal error.
            if (d < best && (!at_end || d < linear_squared)) {
                best = d;
                candidate = i;
                foot = f;
            }
        }
        if (candidate >= 0) {
            const vector a = points[candidate].pvec;
            const vector b = points[candidate + 1].pvec;
            const double ta = QCU_chart_index_to_parameter(candidate, chart);
            const double tb = QCU_chart_index_to_parameter(candidate + 1, chart);
            const double length = std::sqrt(dot(b - a, b - a));
            double t = ta;
            if (ta != NULL_DOUBLE && tb != NULL_DOUBLE && length > tiny)
                t = ta + std::sqrt(dot(foot - a, foot - a)) / length * (tb - ta);
            bool keep = true;
            // A point practically on the chord is kept without further tests. A more distant one
            // needs a single run and must be clear of the chart's ends at both limits; otherwise
            // the interpolated t is dropped for the coincidence test below.
            if (best > tiny)
                keep = runs == 1 && t != NULL_DOUBLE &&
                       beyond_limit(p, limit_point(curve->start), points[0].pvec) &&
                       beyond_limit(p, limit_point(curve->end), points[n - 1].pvec);
            if (keep && t != NULL_DOUBLE) {
                c->t = t;
                return 0;
            }
        }
    }
    cvec on_curve{};
    if (!COI_pvec_curve(&on_curve, c->pvec, c->curve, NULL_DOUBLE) || on_curve.t == NULL_DOUBLE) return 1;
    c->t = on_curve.t;
    return 0;
}

}  // namespace

// An offset curve shares the parameter of its base curve, so the point is relaxed onto the base
// and the parameter found there is used unchanged.
int QCU__offset_parameter(cvec* c, double guess)
{
    cvec on_base{};
    if (!relax_onto(&on_base, reinterpret_cast<const OFFSET_CURVE_s*>(c->curve)->curve, c->pvec, guess, 0))
        return 1;
    // Fills t only if relaxation left it null; a t already set passes through.
    QCU_parameterise_cvec(&on_base, 1);
    c->t = on_base.t;
    return c->t == NULL_DOUBLE ? 1 : 0;
}

int QCU__sp_curve_parameter(cvec* c, double guess, int flag)
{
    return relaxed_parameter(c, guess, flag) ? 0 : 1;
}

int QCU__pe_parameter(cvec* c, double guess)
{
    if (relaxed_parameter(c, guess, 1)) return 0;
    // If relaxation fails, the point may still be an end of the curve, so both ends are evaluated
    // and compared. For coincident ends 0 wins, being tried first.
    for (const double t : {0.0, 1.0}) {
        cvec end{};
        if (QCU_cvec_at_parm(&end, nullptr, 0, t, c->curve) == 0 && coincident(end.pvec, c->pvec)) {
            c->t = t;
            return 0;
        }
    }
    return 1;
}

int QCU__paracurve_parameter(cvec* c, double guess)
{
    // The ends are tried before relaxation, so a point at an end gets exactly 0 or 1 and not a
    // nearby value.
    for (const double t : {0.0, 1.0}) {
        cvec end{};
        if (QCU_cvec_at_parm(&end, nullptr, 0, t, c->curve) == 0 && coincident(end.pvec, c->pvec)) {
            c->t = t;
            return 0;
        }
    }
    cvec relaxed{};
    // Unlike relaxed_parameter, this does not compare the relaxed point with the cvec's point, so
    // success here does not prove that the point lies on the curve.
    if (!relax_onto(&relaxed, c->curve, c->pvec, guess, 0) || relaxed.t == NULL_DOUBLE) return 1;
    c->t = relaxed.t;
    return 0;
}

int QCU__silhouette_parameter(cvec* c)
{
    cvec on_curve{};
    if (!COI_pvec_curve(&on_curve, c->pvec, c->curve, NULL_DOUBLE) || on_curve.t == NULL_DOUBLE) return 1;
    c->t = on_curve.t;
    return 0;
}

int QCU__b_curve_parameter(cvec* c, double guess)
{
    if (relaxed_parameter(c, guess, 1)) return 0;
    // The rescue: lines through the point in three fixed directions.
    const vector directions[3] = {{1, 1, 1}, {-1, 0, 1}, {1, -2, 1}};
    // The three directions are mutually perpendicular, so a line that runs tangent to the curve at
    // the point is followed by ones that cross it.
    for (int i = 0; i < 3; ++i) {
        cvec found{};
        const REL_crossing_callback callback{accept_crossing_at_point, &found};
        const REL_ray ray{c->pvec, (1.0 / std::sqrt(dot(directions[i], directions[i]))) * directions[i]};
        const REL_ray_tolerance tolerance{RES_linear(), true};
        // The callback sets found only for an accepted crossing, so a null curve in it means that
        // this line gave nothing, even if the call returned 0.
        if (REL_est_parm_on_b_curve(&callback, &ray, c->curve, &tolerance) == 0 && found.curve != nullptr) {
            c->t = found.t;
            ERR_report(module_name, file_label, "QCU__b_curve_parameter", ERR_warning, 0,
                       "QCU_rayfire succeeded after $d attempt$s where REL failed", i + 1, i == 0 ? "" : "s");
            return 0;
        }
    }
    ERR_report(module_name, file_label, "QCU__b_curve_parameter", ERR_mild_internal, 0,
               "All attempts at parameterise failed");
    c->t = NULL_DOUBLE;
    return 1;
}

int QCU__line_parameter(cvec* c)
{
    const auto* line = reinterpret_cast<const LINE_s*>(c->curve);
    // Projects the point onto the line, so t is the signed distance from pvec if direction is a
    // unit vector. A point off the line gets the parameter of its foot, with no error.
    c->t = dot(c->pvec - line->pvec, line->direction);
    return 0;
}

int QCU__circle_parameter(cvec* c)
{
    const auto* circle = reinterpret_cast<const CIRCLE_s*>(c->curve);
    const vector d = c->pvec - circle->centre;
    const double y = dot(d, cross(circle->normal, circle->x_axis));
    const double x = dot(d, circle->x_axis);
    // On the circle's axis no angle exists. Elsewhere the distance from the centre is not checked,
    // so a point off the circle gets the angle of its direction.
    if (x == 0.0 && y == 0.0) {
        ERR_report(module_name, file_label, "QCU__circle_parameter", ERR_mild_internal, 0,
                   "parameter cannot be defined:\n$cvec", static_cast<const void*>(c));
        return 1;
    }
    c->t = into_period(std::atan2(y, x));
    return 0;
}

int QCU__ellipse_parameter(cvec* c)
{
    const auto* e = reinterpret_cast<const ELLIPSE_s*>(c->curve);
    const vector d = c->pvec - e->centre;
    const double a = dot(d, e->x_axis);
    const double b = dot(d, cross(e->normal, e->x_axis));
    const double A = e->major_radius, B = e->minor_radius;
    double tolerance = RES_angular();
    // The residual tested below is relative to the radii, so the tolerance shrinks as the major
    // radius grows: a radius of ten times RES_size gets a tenth of RES_angular.
    if (A > RES_size()) tolerance = RES_size() * RES_angular() / A;
    if (std::fabs((b / B) * (b / B) + (a / A) * (a / A) - 1.0) >= tolerance) {
        // Off the ellipse: the coincidence test decides.
        cvec on_curve{};
        if (!COI_pvec_curve(&on_curve, c->pvec, c->curve, NULL_DOUBLE) || on_curve.t == NULL_DOUBLE) return 1;
        c->t = on_curve.t;
        return 0;
    }
    // Equals atan2(b/B, a/A) without the divisions. With A = 4, B = 2, a = 2√2 and b = √2, both
    // arguments are 4√2 and t is π/4, though the geometric angle is smaller.
    c->t = into_period(std::atan2(A * b, B * a));
    return 0;
}

// Returns 0 on success. The closed forms ignore guess, and flag reaches only SP_CURVE, as the
// extension passed to relaxation.
int QCU__parameterise_cvec_by_type(cvec* c, double guess, int flag)
{
    switch (type_of(c->curve)) {
    case LINE_nt: return QCU__line_parameter(c);
    case CIRCLE_nt: return QCU__circle_parameter(c);
    case ELLIPSE_nt: return QCU__ellipse_parameter(c);
    case PARACURVE_nt: return QCU__paracurve_parameter(c, guess);
    case INTERSECTION_nt: return intersection_parameter(c);
    case SILHOUETTE_nt: return QCU__silhouette_parameter(c);
    case OFFSET_CURVE_nt: return QCU__offset_parameter(c, guess);
    case CPC_nt: return cpc_parameter(c, guess);
    case PE_CURVE_nt: return QCU__pe_parameter(c, guess);
    case B_CURVE_nt: return QCU__b_curve_parameter(c, guess);
    case SP_CURVE_nt: return QCU__sp_curve_parameter(c, guess, flag);
    default: c->t = NULL_DOUBLE; return 1;
    }
}

// Leaves a t that is already set alone and drops the status, so callers must test t for
// NULL_DOUBLE afterwards.
void QCU_parameterise_cvec(cvec* c, int flag)
{
    if (c->t == NULL_DOUBLE) QCU__parameterise_cvec_by_type(c, NULL_DOUBLE, flag);
}

void QCU_parameterise_cvec_near(cvec* c, double guess)
{
    if (c->t == NULL_DOUBLE) QCU__parameterise_cvec_by_type(c, guess, 1);
}

// Fills both cvecs in place and returns an interval on the curve of start, which must not be null.
// If either parameter cannot be found, both bounds are NULL_DOUBLE.
interval QCU_parameterise_b_curve(cvec* start, cvec* end)
{
    node* curve = start->curve;
    if (start->t == NULL_DOUBLE) QCU__parameterise_cvec_by_type(start, NULL_DOUBLE, 0);
    if (end->t == NULL_DOUBLE) QCU__parameterise_cvec_by_type(end, NULL_DOUBLE, 0);
    const bool forward = sense_of(curve) == '+';
    // The interval follows the curve's own parameter direction. With sense '-', a piece starting
    // at 5 and ending at 2 gives low 5's partner 2 and high 5.
    double low = forward ? start->t : end->t;
    double high = forward ? end->t : start->t;
    if (low == NULL_DOUBLE || high == NULL_DOUBLE) return {NULL_DOUBLE, NULL_DOUBLE};
    const int kind = type_of(curve);
    switch (QCU_classify_curve(curve)) {
    case 0: {
        const RES_linear_scope precision(RES_session_linear());
        QCU_p_space_class space{};
        QCU_classify_p_space(&space, curve);
        const double period = space.range.high - space.range.low;
        // Coincident ends mean a full turn. Otherwise a piece crossing the seam is unwrapped
        // upwards: with period 10, low 8 and high 3 give 8 to 13, so high may exceed the curve's
        // own range.
        if (coincident(start->pvec, end->pvec))
            high = low + period;
        else if (low > high)
            high += period;
        break;
    }
    case 3: {
        if (kind == INTERSECTION_nt || kind == SILHOUETTE_nt) {
            const LIMIT_s* limit = kind == INTERSECTION_nt ? reinterpret_cast<INTERSECTION_s*>(curve)->start
                                                            : reinterpret_cast<SILHOUETTE_s*>(curve)->start;
            if (limit == nullptr) break;
            // g++ 12 takes the declared bound 0 of the variable hvec array
            // for the real one; the receive checks that every limit holds
            // hvec 0.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
            const vector at{limit->hvec[0][0], limit->hvec[0][1], limit->hvec[0][2]};
#pragma GCC diagnostic pop
            // The curve closes at this limit, so a point there belongs to both ends of the range
            // and its computed t may be the wrong one. The role of the cvec decides below.
            const bool start_there = coincident(start->pvec, at);
            const bool end_there = coincident(end->pvec, at);
            if (!start_there && !end_there) break;
            QCU_p_space_class space{};
            QCU_classify_p_space(&space, curve);
            // With range 0 to 8, a forward piece from t = 3 to the limit gives 3 to 8 even if the
            // limit was given t = 0. With the other sense, start takes the high bound and end the
            // low one.
            if (forward) {
                if (start_there) low = space.range.low;
                if (end_there) high = space.range.high;
            } else {
                if (start_there) high = space.range.high;
                if (end_there) low = space.range.low;
            }
        } else if (kind == PE_CURVE_nt || kind == B_CURVE_nt || kind == SP_CURVE_nt) {
            const RES_linear_scope precision(RES_session_linear());
            QCU_p_space_class space{};
            QCU_classify_p_space(&space, curve);
            if (coincident(start->pvec, end->pvec)) {
                // Coincident ends should sit at the seam. A low away from both range bounds is
                // reported, yet the whole range is still returned.
                if (std::fabs(low - space.range.low) > RES_angular() && std::fabs(low - space.range.high) > RES_angular())
                    ERR_report(module_name, file_label, "QCU_parameterise_b_curve", ERR_mild_internal, 0,
                               "Invalid bounded closed, non-periodic curve");
                low = space.range.low;
                high = space.range.high;
            } else if (low > high) {
                // The piece crosses the seam: on a range of 0 to 1, low 0.8 and high 0.2 become
                // 0.8 to 1.2.
                high += space.range.high - space.range.low;
            }
        } else {
            ERR_report(module_name, file_label, "QCU_parameterise_b_curve", ERR_severe, 0,
                       "Singular closed curve bad type");
        }
        break;
    }
    default: break;
    }
    return {low, high};
}
