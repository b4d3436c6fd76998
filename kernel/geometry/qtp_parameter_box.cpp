// Parameter boxes of faces, loops and halfedges: the u and v intervals of a
// face's surface that the entity covers, with a one-letter type and, for
// loops and halfedges, a sense letter. Halfedges are boxed from their
// curves, loops from their halfedges, faces from their loops' halfedges,
// placed in periodic directions (deciding by point-in-face tests whether
// the face wraps round), settled at poles and given a small margin where
// no edge runs along a side.
//
// Invariants:
// - Caches are written only through `MOD_mark_face`, `MOD_mark_loop` and
//   `MOD_mark_halfedge` (which log the node for rollback first), and only
//   when the caller's cache flag is set; a filled cache (non-null u) is
//   trusted without a check against the geometry.
// - A failure (result 3) stores nothing.
// - A periodic interval is moved into range by a computed number of
//   periods, never by an unbounded loop: a value that cannot be moved (far
//   beyond the period's reach) fails the face.
#include "kernel/geometry/qtp.h"

#include "kernel/check/gch.h"
#include "kernel/data/ds.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/model/mod.h"
#include "kernel/solve/rel.h"

#include <cmath>

namespace {

constexpr const char* module_name = "QTP";
constexpr const char* file_label = "QTP_PARAMETER_BOX";
constexpr double pi = 3.14159265358979323846;

// A null node gives 0 rather than being handed to DS_node_type.
int type_of(const node* n) { return n == nullptr ? 0 : DS_node_type(n); }
// Only the low end is tested, so a null interval has to carry NULL_DOUBLE there whatever its high
// end holds.
bool is_null(interval i) { return i.low == NULL_DOUBLE; }
double width(interval i) { return i.high - i.low; }

bool is_surface(const node* n) { return n != nullptr && DS_type_in_class(DS_node_type(n), SURFACE_cl); }

// A null tolerance stands for half the session's linear resolution, so an exact vertex still gets
// a usable distance.
double tolerance_or_default(double tol) { return tol != NULL_DOUBLE ? tol : 0.5 * RES_session_linear(); }

// Components below 1e-18 count as zero, so rounding dust adds nothing to the sum. The answer is a
// square and has to be compared with a squared tolerance.
double snapped_distance_squared(vector a, vector b)
{
    double sum = 0.0;
    const double d[3] = {a.x - b.x, a.y - b.y, a.z - b.z};
    for (double c : d)
        if (std::fabs(c) >= 1e-18) sum += c * c;
    return sum;
}

// The fields start as unparameterised with null intervals, so nothing is read uninitialised
// afterwards.
QSU_p_space_class p_space_of(node* surface)
{
    QSU_p_space_class space{QSU_no_parameterisation, QSU_no_parameterisation, null_interval, false,
                            QSU_no_parameterisation, QSU_no_parameterisation, null_interval, false};
    QSU_classify_p_space(&space, surface);
    return space;
}

// The period is the width of the natural interval, for example 2 pi for 0 to 2 pi. NULL_DOUBLE
// means "not periodic" to the functions below, which test for it before shifting anything.
double period_of(int start_class, interval natural)
{
    return start_class == QSU_periodic && !is_null(natural) ? width(natural) : NULL_DOUBLE;
}

// Null when the halfedge hangs on no loop or the loop on no face; the box functions answer 3 for
// that.
node* surface_of_halfedge(const HALFEDGE_s* h)
{
    if (h->loop == nullptr || h->loop->face == nullptr) return nullptr;
    return h->loop->face->surface;
}

// ----------------------------------------------------------------- intervals

interval hull(interval a, interval b) { return {std::min(a.low, b.low), std::max(a.high, b.high)}; }
// The measure by which the functions below choose a shift: of two placements a period apart, the
// one with the narrower hull wins.
double interval_hull_width(interval a, interval b) { return width(hull(a, b)); }
interval shifted(interval a, double by) { return {a.low + by, a.high + by}; }

// Intervals that merely touch, or miss each other by up to the angular resolution, count as
// overlapping, so consecutive edges of a loop join in spite of rounding.
bool overlap(interval a, interval b)
{
    const double p = RES_angular();
    return a.high >= b.low - p && b.high + p >= a.low;
}

// One period either way is tried and no more, so the two intervals must already lie within about a
// period of each other. With period 2 pi, 6.2 to 6.4 overlaps 0 to 0.2, because the second moves
// to 6.28 to 6.48.
bool periodic_intervals_overlap(interval a, interval b, double period)
{
    return overlap(a, b) || overlap(shifted(a, period), b) || overlap(shifted(b, period), a);
}

}  // namespace

// Grows a to take in b, after moving whichever of them gives the narrower hull up by one period.
// With period 2 pi, a = 6.0 to 6.2 and b = 0 to 0.3 span 6.2 as they stand, but b moved to 6.28 to
// 6.58 gives a hull only 0.58 wide. The result may therefore run past the natural range, and
// callers bring it back. b must not be null: its NULL_DOUBLE would enter the hull as a number.
void unite_periodic_interval(interval* a, interval b, double period)
{
    if (is_null(*a)) {
        *a = b;
        return;
    }
    if (period != NULL_DOUBLE) {
        // The comparisons are strict, so on a tie both intervals stay where they are.
        if (interval_hull_width(*a, shifted(b, period)) < interval_hull_width(*a, b)) {
            b = shifted(b, period);
        } else if (interval_hull_width(shifted(*a, period), b) < interval_hull_width(*a, b)) {
            *a = shifted(*a, period);
        }
    }
    *a = hull(*a, b);
}

namespace {

// Gathers pieces of a periodic direction into at most two separate intervals, so that include_face
// can later ask which of the gaps between them belong to the face. b is filled only once a is, and
// a piece that touches either one is absorbed by it.
void merge_into_interval_pair(interval* a, interval* b, interval in, double period)
{
    // Without a period there is no second way round, so everything goes into a and b stays null.
    if (period == NULL_DOUBLE) {
        unite_periodic_interval(a, in, NULL_DOUBLE);
        return;
    }
    if (is_null(*a)) {
        *a = in;
        return;
    }
    if (is_null(*b)) {
        if (periodic_intervals_overlap(*a, in, period)) unite_periodic_interval(a, in, period);
        else *b = in;
        return;
    }
    const bool with_a = periodic_intervals_overlap(*a, in, period);
    const bool with_b = periodic_intervals_overlap(*b, in, period);
    if (with_a) {
        unite_periodic_interval(a, in, period);
        // The new piece bridges the two intervals, so they become one and b is free again.
        if (with_b) {
            unite_periodic_interval(a, *b, period);
            *b = null_interval;
        }
    } else if (with_b) {
        unite_periodic_interval(b, in, period);
    } else {
        // A third separate piece has no place in the pair, so all three collapse into one hull.
        // Gaps between them are then no longer known.
        unite_periodic_interval(a, *b, period);
        unite_periodic_interval(a, in, period);
        *b = null_interval;
    }
}

// Moves one of the two up by a period when that brings them closer. Either can be the one that
// moves, so a caller that passes its result box as q must expect it to shift.
void align_periodic_intervals(interval* p, interval* q, double period)
{
    if (interval_hull_width(shifted(*p, period), *q) < interval_hull_width(*p, *q)) *p = shifted(*p, period);
    else if (interval_hull_width(shifted(*q, period), *p) < interval_hull_width(*p, *q)) *q = shifted(*q, period);
}

// The whole number of periods that brings `value` up to at least `floor`
// (positive) or down to at most `ceiling` (negative); false when more than
// 100 periods would be needed, which floating point cannot be trusted with.
bool periods_to_move(double* count, double value, double target, double period, bool upwards)
{
    // Rounding away from zero makes the move reach the target. With period 2 pi, raising -7 to at
    // least 0 gives 7 / 6.28 = 1.11, so 2 periods and 5.57; lowering 13 to at most 6.28 gives
    // -1.07, so -2 periods and 0.43.
    const double raw = upwards ? std::ceil((target - value) / period) : std::floor((target - value) / period);
    // A zero period or a non-finite end shows up here as an infinite or NaN count and is refused
    // too.
    if (!std::isfinite(raw) || std::fabs(raw) > 100.0) return false;
    *count = raw;
    return true;
}

// Shifts a by whole periods up while a.low < floor, then down while
// a.low > ceiling; false when that needs more than 100 periods.
bool place_periodic(interval* a, double floor, double ceiling, double period)
{
    // Both callers give a ceiling one period above the floor, so the move up lands within reach of
    // the ceiling and the two steps do not undo each other.
    if (a->low < floor) {
        double k = 0.0;
        if (!periods_to_move(&k, a->low, floor, period, true)) return false;
        *a = shifted(*a, k * period);
    }
    if (a->low > ceiling) {
        double k = 0.0;
        if (!periods_to_move(&k, a->low, ceiling, period, false)) return false;
        *a = shifted(*a, k * period);
    }
    return true;
}

// --------------------------------------------------------------- degeneracy

// Degenerate points: an array of four svecs (u start, u end, v start, v
// end), an entry with a null point skipped.
void include_degenerate_points(interval* u, interval* v, const VERTEX_s* vertex, svec* degenerate)
{
    // Lets a loosely toleranced vertex near a pole pull the pole's parameter into the box,
    // although the curve itself stops short of it. A null array turns this off.
    if (degenerate == nullptr || vertex == nullptr || vertex->point == nullptr) return;
    const double tol = tolerance_or_default(vertex->tolerance);
    // A vertex no looser than the linear resolution adds nothing, as the curve's own box already
    // reaches as far as its point does.
    if (tol <= RES_linear()) return;
    const vector p = vertex->point->pvec;
    for (int i = 0; i < 4; ++i) {
        svec& e = degenerate[i];
        if (e.pvec.x == NULL_DOUBLE) continue;
        if (snapped_distance_squared(e.pvec, p) > tol * tol) continue;
        const bool in_u = i < 2;
        const double parameter = in_u ? e.u : e.v;
        const interval& side = in_u ? *u : *v;
        // Even entries belong to the low end of their direction and odd ones to the high end, so a
        // pole is compared with the end of the box that faces it.
        const double end = is_null(side) ? NULL_DOUBLE : (i % 2 == 0 ? side.low : side.high);
        // A box that has no value in this direction takes the pole's parameter outright. Otherwise
        // its facing end must already be close, which keeps a vertex from stretching the box
        // across the surface.
        if (end == NULL_DOUBLE || std::fabs(end - parameter) < tol) {
            if (in_u) MAT_uvbox_unite(*u, *v, {parameter, parameter}, null_interval);
            else MAT_uvbox_unite(*u, *v, null_interval, {parameter, parameter});
            // Using up the entry makes later calls with the same array skip this pole. The array
            // is shared by the halfedges of a face, so it changes as they are processed.
            e.pvec = null_vector;
        }
    }
}

// ---------------------------------------------------------------- halfedges

int isolated_vertex_box(interval* u, interval* v, HALFEDGE_s* h, int flag, svec* degenerate)
{
    // A vertex without an edge is boxed as a single point, an interval of zero width in each
    // direction, with type '=' and no sense.
    node* surface = surface_of_halfedge(h);
    const VERTEX_s* vertex = h->vertex;
    if (vertex == nullptr || vertex->point == nullptr || surface == nullptr) return 3;
    svec s{};
    QCU_set_svec(&s, surface, vertex->point->pvec, NULL_DOUBLE, NULL_DOUBLE);
    if (QSU_parameterise_svec(&s) != 0) return 3;
    const QSU_p_space_class space = p_space_of(surface);
    const double lin = RES_linear();
    // At a pole one parameter names the point and the other is arbitrary, so the arbitrary one
    // becomes null and adds nothing to a face's box. The null tests in the next lines stop a
    // second match from dropping the remaining parameter as well.
    if (space.u_start == QSU_degenerate && std::fabs(s.u - space.u.low) <= lin) s.v = NULL_DOUBLE;
    if (space.v_start == QSU_degenerate && s.v != NULL_DOUBLE && std::fabs(s.v - space.v.low) <= lin) s.u = NULL_DOUBLE;
    if (space.u_end == QSU_degenerate && s.u != NULL_DOUBLE && std::fabs(s.u - space.u.high) <= lin) s.v = NULL_DOUBLE;
    if (space.v_end == QSU_degenerate && s.v != NULL_DOUBLE && std::fabs(s.v - space.v.high) <= lin) s.u = NULL_DOUBLE;
    *u = s.u == NULL_DOUBLE ? null_interval : interval{s.u, s.u};
    *v = s.v == NULL_DOUBLE ? null_interval : interval{s.v, s.v};
    include_degenerate_points(u, v, vertex, degenerate);
    if (flag) MOD_mark_halfedge(h, '=', '?', *u, *v);
    return 1;
}

void cache_halfedge(HALFEDGE_s* h, char type, char sense, interval u, interval v)
{
    MOD_mark_halfedge(h, type, sense, u, v);
}

// A full meridian circle on a sphere: closed, of the sphere's radius and
// through its north pole.
bool is_sphere_meridian_circle(node* surface, const cvec* start, const cvec* end)
{
    // A meridian circle passes through both poles, where u jumps by pi, so its extremes in u
    // cannot be read off as for other curves. It is recognised here and boxed by meridian_box.
    if (type_of(surface) != SPHERE_nt || type_of(start->curve) != CIRCLE_nt) return false;
    if (snapped_distance_squared(start->pvec, end->pvec) > RES_linear_squared()) return false;
    auto* sphere = reinterpret_cast<SPHERE_s*>(surface);
    auto* circle = reinterpret_cast<CIRCLE_s*>(start->curve);
    // A circle on the sphere with the sphere's own radius is a great circle, and one through the
    // north pole also goes through the south pole, so one pole is enough to test.
    if (std::fabs(circle->radius - sphere->radius) > RES_linear()) return false;
    cvec on{};
    return COI_pvec_curve(&on, sphere->centre + sphere->radius * sphere->axis, start->curve, NULL_DOUBLE);
}

// The circle cuts the sphere into two halves and the box is the half on the face's side: pi wide
// in u and from pole to pole in v. The face's sense against the sphere's, together with the
// halfedge's orientation, picks the half.
int meridian_box(interval* u, interval* v, HALFEDGE_s* h, node* surface, const cvec* start, bool orientation,
                 int flag)
{
    auto* sphere = reinterpret_cast<SPHERE_s*>(surface);
    const vector north = sphere->centre + sphere->radius * sphere->axis;
    const vector south = sphere->centre - sphere->radius * sphere->axis;
    cvec at_north{}, at_south{}, middle{};
    if (!COI_pvec_curve(&at_north, north, start->curve, NULL_DOUBLE) ||
        !COI_pvec_curve(&at_south, south, start->curve, NULL_DOUBLE))
        return 3;
    // The middle of the arc between the poles gives the meridian's u, which is undefined at the
    // poles themselves.
    if (QCU_mid_cvec(&middle, &at_north, &at_south, 0) == 4) return 3;
    svec s{};
    QCU_set_svec(&s, surface, middle.pvec, NULL_DOUBLE, NULL_DOUBLE);
    if (QSU_parameterise_svec(&s) != 0) return 3;
    double m = s.u;
    const FACE_s* face = h->loop->face;
    const bool agree = sphere->sense == face->sense;
    const double ang = RES_angular();
    // With m = pi / 2 this branch gives pi / 2 to 3 pi / 2. The other gives -pi / 2 to pi / 2,
    // which starts below zero and so moves up to 3 pi / 2 to 5 pi / 2.
    if (agree == orientation) {
        // A meridian on the seam may come back as 2 pi instead of 0; taking it as 0 makes the half
        // run from 0 to pi.
        if (std::fabs(2.0 * pi - m) <= ang) m -= 2.0 * pi;
        *u = {m, m + pi};
    } else {
        *u = {m - pi, m};
        if (m - pi < -ang) *u = shifted(*u, 2.0 * pi);
    }
    *v = {-pi / 2.0, pi / 2.0};
    if (flag) cache_halfedge(h, '=', '?', *u, *v);
    (void)start;
    return 1;
}

// The derivative of the surface along the parameter line at s (d/du for
// 'V', d/dv for 'U'); false when the evaluation fails.
bool derivative_along(vector* out, const svec& s, char type)
{
    svec at{};
    vector d[4];
    // One order is 1 and the other 0, so the single first derivative asked for is read from d[1].
    // The type has to be 'U' or 'V'; with another letter no derivative would be requested.
    const int n_u = type == 'V' ? 1 : 0, n_v = type == 'U' ? 1 : 0;
    const int status = QSU_svec_at_parms(&at, d, n_u, n_v, s.u, s.v, s.surface, false, false);
    if (status == 1 || status == 3 || status == 2) return false;
    *out = d[1];
    return true;
}

bool tangent_of(vector* t, cvec* c)
{
    // Code 1 from the plain tangent is tried again with the one-sided tangent; any other non-zero
    // code is a failure.
    int code = QCU_tangent(t, c);
    if (code == 1) code = QCU_handed_tangent(t, c, true);
    return code == 0;
}

// The derivative and tangent at the curve's middle.
bool mid_values(vector* derivative, vector* tangent, cvec* start, cvec* end, node* surface, char type)
{
    // The fallback when the end of the curve gives no usable values. The middle point is carried
    // to the surface and parameterised first, since derivative_along needs its u and v.
    cvec middle{};
    if (QCU_mid_cvec(&middle, start, end, 0) == 4) return false;
    svec s{};
    if (QCS_svec_from_cvec(&s, surface, &middle) == 2) return false;
    if (QSU_parameterise_svec(&s) == 2) return false;
    if (!tangent_of(tangent, &middle)) return false;
    return derivative_along(derivative, s, type);
}

// Boxes a halfedge that has an edge, by one of three routes: the stored parameters of a curve on
// this very surface, the half-sphere rule, or the extremes of the tolerant curve. The general
// route also finds whether the edge runs along a parameter line and which way. It answers 1, or 3
// on failure with nothing cached.
int process_halfedge(interval* u, interval* v, HALFEDGE_s* h, char* type, char* sense, int flag,
                     svec* degenerate)
{
    node* surface = surface_of_halfedge(h);
    bool orientation = true;
    cvec* start = static_cast<cvec*>(DS_alloc(sizeof(cvec), 2, nullptr));
    cvec* end = static_cast<cvec*>(DS_alloc(sizeof(cvec), 2, nullptr));
    const bounded_curve piece = QTP_bcurve_of_halfedge(&orientation, start, end, h, true);
    if (piece.start == nullptr || piece.end == nullptr || surface == nullptr) return 3;

    const int fault = GCH_check_handler(module_name, "process_halfedge", [&] {
        return GCH__bounded_length(piece.start->pvec, piece.end->pvec, piece.start->curve);
    });
    // Only fault 49 stops the halfedge; other codes let the boxing go on.
    if (fault == 49) {
        ERR_report(module_name, file_label, "process_halfedge", ERR_warning, 0,
                   "bounded length of halfedge $=node invalid", h);
        return 3;
    }

    node* curve = piece.start->curve;
    // Such a curve already lives in the surface's parameters, so its box is taken from them. Type
    // and sense are cached as they came in, without being worked out. A curve on another surface
    // falls through to the general case.
    if (type_of(curve) == SP_CURVE_nt && reinterpret_cast<SP_CURVE_s*>(curve)->surface == surface) {
        if (!QCU_sp_curve_uv_box(u, v, piece.start, piece.end, true)) return 3;
        if (h->vertex != nullptr) include_degenerate_points(u, v, h->vertex, degenerate);
        if (flag) cache_halfedge(h, *type, *sense, *u, *v);
        return 1;
    }

    if (is_sphere_meridian_circle(surface, piece.start, piece.end))
        return meridian_box(u, v, h, surface, piece.start, orientation, flag);

    // General case: the extremes of the tolerant curve on the surface.
    svec point{};
    // The parameters are null at this point. derivative_along reads them further down, so it has
    // to come after the call of QCS_b_curve_uv_box, which is given this point.
    QCU_set_svec(&point, surface, piece.start->pvec, NULL_DOUBLE, NULL_DOUBLE);
    bool tol_orientation = true;
    tol_bounded_curve tol_piece{};
    if (QTP_tol_bcurve_of_halfedge(&tol_piece, &tol_orientation, nullptr, nullptr, h, true) == nullptr ||
        tol_piece.start == nullptr || tol_piece.end == nullptr)
        return 3;
    bool along = false;
    if (!QCS_b_curve_uv_box(u, v, &along, &point, tol_piece)) return 3;

    const double lin = RES_linear();
    // 'U' means that u is constant along the edge and 'V' that v is. An edge wide in both
    // directions is '=' even when reported as lying along a line, and one narrow in both counts as
    // 'U'.
    if (!along) {
        *type = '=';
    } else if (width(*u) > lin) {
        *type = width(*v) > lin ? '=' : 'V';
    } else {
        *type = 'U';
    }
    *sense = '?';

    if (*type == 'U' || *type == 'V') {
        cvec s = *piece.start, e = *piece.end;
        vector derivative{}, tangent{};
        bool found = false;
        const bool end_ok = derivative_along(&derivative, point, *type);
        // On a closed curve both quantities are taken at the middle, so that the derivative and
        // the tangent belong to the same point.
        if (QCU_classify_curve(curve) == QCU_closed) {
            found = end_ok && mid_values(&derivative, &tangent, &s, &e, surface, *type);
        } else {
            cvec at_end = e;
            if (snapped_distance_squared(s.pvec, e.pvec) <= RES_linear_squared() &&
                QCU_classify_curve(curve) != QCU_periodic) {
                const interval range = QCU_parameterise_b_curve(&s, &e);
                // Every curve type carries its sense; a type without one
                // counts as '+'. (The bounded-length check above already
                // refuses an open curve's piece with equal ends, so this
                // branch waits for a curve class that check lets through.)
                char curve_sense = '+';
                const int sense_at = DS_field_offset(type_of(curve), "sense");
                if (sense_at >= 0) curve_sense = *(reinterpret_cast<const char*>(curve) + sense_at);
                at_end.t = curve_sense == '+' ? range.high : range.low;
                ERR_report(module_name, file_label, "process_halfedge", ERR_warning, 0,
                           "Closed but non-periodic curve, use parm $f", at_end.t);
            }
            // The end of the curve is tried first, and the middle only if the derivative or the
            // tangent fails there.
            if (end_ok && tangent_of(&tangent, &at_end)) found = true;
            else found = mid_values(&derivative, &tangent, &s, &e, surface, *type);
        }
        // A positive product means that the curve runs with the growing parameter, and a halfedge
        // against its curve turns the answer round. With d = 2 and orientation false the sense is
        // '-'.
        if (found || type_of(surface) == PE_SURF_nt) {
            const double d = dot(derivative, tangent);
            *sense = (d > 0.0) == orientation ? '+' : '-';
        } else {
            // Falling back to '=' keeps the rule that this route gives 'U' or 'V' only together
            // with a '+' or '-'.
            ERR_report(module_name, file_label, "process_halfedge", ERR_mild_internal, 0, "Can't find he sense");
            *type = '=';
            *sense = '?';
        }
    }

    // The pole's parameter is taken in before caching, so the cache holds the widened box.
    if (h->vertex != nullptr) include_degenerate_points(u, v, h->vertex, degenerate);
    if (flag) {
        cache_halfedge(h, *type, *sense, *u, *v);
        // The other halfedges of the edge on the same surface share the box.
        EDGE_s* edge = h->edge;
        HALFEDGE_s* first = edge != nullptr ? edge->halfedge : nullptr;
        HALFEDGE_s* other = first;
        // The halfedges of an edge form a ring through other, and the count stops the walk if the
        // ring does not close.
        for (int guard = 0; other != nullptr && guard < 1000; ++guard) {
            if (other != h && surface_of_halfedge(other) == surface) {
                char other_sense = *sense;
                // A halfedge that runs the opposite way along the edge has the opposite sense on
                // the same box: '+' here becomes '-' there, while '?' stays as it is.
                if ((other->sense == '+') != (h->sense == '+')) {
                    if (other_sense == '+') other_sense = '-';
                    else if (other_sense == '-') other_sense = '+';
                }
                cache_halfedge(other, *type, other_sense, *u, *v);
            }
            other = other->other;
            if (other == first) break;
        }
    }
    return 1;
}

// -------------------------------------------------------------------- loops

bool pbox_clear_of_seams(interval u, interval v, const QSU_p_space_class& space, node* surface)
{
    // A periodic direction is clear when neither end of the natural range lies in the box. For 0
    // to 2 pi, a box from 0.5 to 1 is clear and one from 6 to 6.6 is not, since it contains 2 pi.
    // A direction that is not periodic is clear, and a null box in a periodic one is not.
    auto clear = [&](interval i, int start_class, interval natural, bool in_u) {
        if (start_class != QSU_periodic) return true;
        if (i.low == NULL_DOUBLE || i.high == NULL_DOUBLE) return false;
        return !QSU_parm_in_range(natural.low, i.low, i.high, in_u, surface) &&
               !QSU_parm_in_range(natural.high, i.low, i.high, in_u, surface);
    };
    return clear(u, space.u_start, space.u, true) && clear(v, space.v_start, space.v, false);
}

// 'P' and 'N' loops get the definite letters 'E' and 'I' only where the surface has no seam or the
// box keeps off it; a box that reaches a seam gets '='. An unsettled '?' stays '?', so a later
// call tries again.
char classify_loop_pbox(const LOOP_s* loop, interval u, interval v, const QSU_p_space_class& space, node* surface)
{
    const bool periodic = space.u_start == QSU_periodic || space.v_start == QSU_periodic;
    switch (loop->type) {
    case '?': return '?';
    case 'P': return periodic && !pbox_clear_of_seams(u, v, space, surface) ? '=' : 'E';
    case 'N': return periodic && !pbox_clear_of_seams(u, v, space, surface) ? '=' : 'I';
    default: return '=';
    }
}

// Widens a periodic direction's box by the parameter reach of a tolerant
// vertex on the surface.
void widen_for_tolerant_vertex(interval* u, interval* v, const VERTEX_s* vertex, node* surface,
                               const QSU_p_space_class& space, double u_period, double v_period)
{
    // The vertex is first brought onto the surface, and its tolerance is then turned into
    // parameter distances. A failure on the way leaves the box as it was and does not fail the
    // loop.
    if (vertex == nullptr || vertex->point == nullptr || vertex->tolerance == NULL_DOUBLE) return;
    const double t = vertex->tolerance;
    REL_su_est_s estimate{};
    REL_est_parms_on_surface(&estimate, surface, vertex->point->pvec, 0, NULL_DOUBLE);
    svec relaxed{};
    int code = 0;
    if (!REL_to_surface(&relaxed, &code, 1, &estimate)) {
        ERR_report(module_name, file_label, "process_loop", ERR_warning, 0, "Failed to relax tolerant $=node on $=node ",
                   vertex, surface);
        return;
    }
    relaxed.surface = surface;
    if (QSU_parameterise_svec(&relaxed) != 0) {
        ERR_report(module_name, file_label, "process_loop", ERR_warning, 0,
                   "QSU_parameterise_svec failed to find params");
        return;
    }
    // Status 3 gives the point without (all) the derivatives and 2 only the
    // kind's point: neither has the first derivatives the widening needs.
    // (A point that cannot have parameters, answer 1, fails above.)
    svec at{};
    vector d[4]{};
    const int status = QSU_svec_at_parms(&at, d, 1, 1, relaxed.u, relaxed.v, surface, false, false);
    if (status != 0) {
        ERR_report(module_name, file_label, "process_loop", ERR_warning, 0, "QSU_svec_at_parms returns failure");
        return;
    }
    // Length divided by the speed of the surface is the reach in the parameter: a tolerance of
    // 0.01 where the derivative has length 2 gives 0.005 either side.
    const double su = std::sqrt(dot(d[1], d[1])), sv = std::sqrt(dot(d[2], d[2]));
    // The first two tests keep the division from overflowing when the derivative almost vanishes.
    // A reach of half a period or more would cover the whole direction, so it is left out.
    if (u_period != NULL_DOUBLE && (su > 1.0 || t < su * 1e36) && su > 0.0 && t / su < u_period / 2.0)
        RES_parm_interval_unite(*u, {relaxed.u - t / su, relaxed.u + t / su}, space.u.low, u_period);
    if (v_period != NULL_DOUBLE && (sv > 1.0 || t < sv * 1e36) && sv > 0.0 && t / sv < v_period / 2.0)
        RES_parm_interval_unite(*v, {relaxed.v - t / sv, relaxed.v + t / sv}, space.v.low, v_period);
}

// Joins the boxes of a loop's halfedges. The caller has checked that the loop has a face with a
// surface, since neither is tested here.
int process_loop(interval* u, interval* v, LOOP_s* loop, char* type, char* sense, int flag)
{
    node* surface = loop->face->surface;
    if (loop->pbox != nullptr) {
        *type = loop->pbox->type;
        *sense = loop->pbox->sense;
        *u = loop->pbox->u_int;
        *v = loop->pbox->v_int;
    }
    const QSU_p_space_class space = p_space_of(surface);
    // A stored box whose type is still '?' goes on, but only to have the type settled; its
    // intervals are kept.
    if (!is_null(*u) && *type != '?') return 1;
    if (is_null(*u)) {
        const double u_period = period_of(space.u_start, space.u);
        const double v_period = period_of(space.v_start, space.v);
        *u = null_interval;
        *v = null_interval;
        HALFEDGE_s* first = loop->halfedge;
        HALFEDGE_s* h = first;
        for (int guard = 0; h != nullptr; ++guard) {
            if (guard > 1000000) return 3;
            interval hu = null_interval, hv = null_interval;
            // One failing halfedge fails the loop, since a hull without it would be too small. No
            // pole points are passed, so a loop's box is not stretched to poles by its vertices.
            if (QTP_parameter_box(&hu, &hv, reinterpret_cast<node*>(h), flag, nullptr) != 1) return 3;
            // A null direction, as at an isolated vertex on a pole, is skipped because
            // unite_periodic_interval needs a real interval.
            if (!is_null(hu)) unite_periodic_interval(u, hu, u_period);
            if (!is_null(hv)) unite_periodic_interval(v, hv, v_period);
            if (u_period != NULL_DOUBLE || v_period != NULL_DOUBLE)
                widen_for_tolerant_vertex(u, v, h->vertex, surface, space, u_period, v_period);
            h = h->forward;
            if (h == first) break;
        }
        // Uniting may push a periodic box past the natural range. One wider than the period
        // becomes the whole range, and one that starts beyond the end moves back: with 0 to 2 pi,
        // 6.5 to 7 becomes 0.22 to 0.72.
        auto settle = [](interval* i, interval natural, double period) {
            if (period == NULL_DOUBLE || is_null(*i)) return;
            if (width(*i) > period) *i = natural;
            else if (i->low > natural.high) *i = shifted(*i, -period);
        };
        settle(u, space.u, u_period);
        settle(v, space.v, v_period);
    }
    // The type comes after the settling, because the seam test compares the box with the natural
    // range.
    if (*type == '?') *type = classify_loop_pbox(loop, *u, *v, space, surface);
    if (flag) MOD_mark_loop(loop, *type, *sense, *u, *v);
    return 1;
}

// -------------------------------------------------------------------- faces

bool parms_in_face(double u, double v, FACE_s* face)
{
    svec s{};
    // A point that cannot be evaluated counts as inside, as does any answer but 2 from the point
    // test. In doubt include_face thus makes the box larger, not smaller.
    if (QSU_svec_at_parms(&s, nullptr, 0, 0, u, v, face->surface, false, false) != 0) return true;
    int result = 4;
    node* topology = nullptr;
    QTP_point_in_face(&result, &topology, &s, 1, face, nullptr);
    return result != 2;
}

// Lets include_face speak of its primary and other direction while the surface still gets u first.
bool parms_in_face_ordered(double primary, double other, bool primary_is_u, FACE_s* face)
{
    return primary_is_u ? parms_in_face(primary, other, face) : parms_in_face(other, primary, face);
}

// What is known of one parameter direction of a face: the surface's own range and period, whether
// it collapses at either end, and the one or two pieces its boundary covers. b is null unless a is
// filled, and include_face leaves its primary direction with everything in a.
struct direction_data {
    interval natural;
    double period;
    bool start_degenerate;
    bool end_degenerate;
    interval a;
    interval b;
};

// Whether the boundary already covers the whole of a bounded direction: a
// band round a closed but not periodic direction (a spun closed profile, a
// B-surface closed in one direction) goes all along it, as it would round a
// periodic one.
bool spans_natural(const direction_data& d, double lin)
{
    return !is_null(d.a) && !is_null(d.natural) && d.natural.low != NULL_DOUBLE && d.natural.high != NULL_DOUBLE &&
           width(d.a) >= width(d.natural) - 100.0 * lin;
}

// Decides how far the face reaches beyond its boundary's box in the primary direction, by testing
// points in the gaps. It may also set the other direction to its full range, so the calls for u
// and v influence each other and their order matters.
void include_face(char* type, direction_data& primary, direction_data& other, bool primary_is_u, FACE_s* face,
                  node* surface)
{
    const double ang = RES_angular();
    const double lin = RES_linear();
    const interval ab = primary.natural;
    const interval cd = other.natural;
    const double e = primary.period;
    // No boundary has a value in this direction, so nothing limits the face there and it takes the
    // surface's whole range.
    if (is_null(primary.a)) {
        *type = 'W';
        primary.a = ab;
        primary.b = null_interval;
    } else if (e != NULL_DOUBLE) {
        // The boundary goes right round already, up to a small slack, so there is no gap to test.
        if (width(primary.a) >= e - 100.0 * lin) {
            primary.a = ab;
            primary.b = null_interval;
        } else if (other.period != NULL_DOUBLE || (other.start_degenerate && other.end_degenerate) ||
                   spans_natural(other, lin)) {
            // The test points lie halfway along the other direction, whose range has to be bounded
            // for this to mean anything.
            const double m = (cd.low + cd.high) / 2.0;
            if (is_null(primary.b)) {
                // The gap runs from the end of a round to its start one period on, and its middle
                // is tested. A sphere with a hole whose edges cover u from 1 to 2 is tested at (1
                // + 2 + 6.28) / 2 = 4.64; if that is inside, the face is everything but the hole
                // and the box is the whole sphere.
                if (parms_in_face_ordered((primary.a.low + primary.a.high + e) / 2.0, m, primary_is_u, face)) {
                    primary.a = ab;
                    primary.b = null_interval;
                    other.a = cd;
                    other.b = null_interval;
                }
            } else {
                // Two pieces leave two gaps, one from a to b and one from b round to a. The
                // midpoints are right only because process_face has placed b above a and within a
                // period of it. With a = 0 to 1 and b = 3 to 4, the points are 2 and 5.14: the
                // first alone inside gives 0 to 4, the second alone 3 to 7.28.
                const bool g1 = parms_in_face_ordered((primary.a.high + primary.b.low) / 2.0, m, primary_is_u, face);
                const bool g2 =
                    parms_in_face_ordered((primary.a.low + primary.b.high + e) / 2.0, m, primary_is_u, face);
                bool settled = true;
                if (g1 && !g2) primary.a = {primary.a.low, primary.b.high};
                else if (g1 && g2) primary.a = ab;
                else if (g2 && !g1) primary.a = {primary.b.low, primary.a.high + e};
                else {
                    // Neither gap is in the face, so the pieces stay apart for now and are joined
                    // by their narrowest hull below.
                    ERR_report(module_name, file_label, "include_face", ERR_warning, 0, "$=node: appears disjoint",
                               face);
                    settled = false;
                }
                // No edge lies in a gap, so where the gap is inside, the face runs the full length
                // of the other direction there.
                if (settled) {
                    primary.b = null_interval;
                    other.a = cd;
                    other.b = null_interval;
                }
            }
        }
    } else if (primary.start_degenerate || primary.end_degenerate) {
        // A boundary that goes all the way round the other direction can enclose a pole that no
        // edge reaches. If the pole is in the face the box is extended to it: a cap above latitude
        // 1 has v from 1 to 1, and becomes 1 to pi / 2.
        if (other.period != NULL_DOUBLE && !is_null(other.a) && width(other.a) > other.period - 100.0 * lin) {
            // All values of the other parameter give the same point at a pole, so its low end
            // serves as well as any.
            if (primary.end_degenerate && std::fabs(primary.a.high - ab.high) > ang &&
                parms_in_face_ordered(ab.high, cd.low, primary_is_u, face))
                primary.a.high = ab.high;
            if (primary.start_degenerate && std::fabs(primary.a.low - ab.low) > ang &&
                parms_in_face_ordered(ab.low, cd.low, primary_is_u, face))
                primary.a.low = ab.low;
        }
    }
    // Whatever is still in two pieces becomes one here, since the face's box has a single interval
    // per direction.
    if (!is_null(primary.b)) {
        unite_periodic_interval(&primary.a, primary.b, e);
        primary.b = null_interval;
    }
    if (e != NULL_DOUBLE && type_of(surface) == SPHERE_nt) {
        const double radius = reinterpret_cast<SPHERE_s*>(surface)->radius;
        // Dividing by the radius turns a length into an angle. A gap in longitude that measures
        // less than 5000 linear resolutions along the equator counts as closed.
        if (width(primary.a) > e - 5000.0 * lin / radius) {
            primary.a = ab;
            primary.b = null_interval;
        }
    }
}

// Works in order: find the poles, collect the halfedges' boxes, place the periodic pieces, extend
// over gaps and poles, then add margins. Later steps rely on the earlier ones, above all the gap
// tests on the placement.
int process_face(interval* u_out, interval* v_out, FACE_s* face, char* type, int flag)
{
    node* surface = face->surface;
    const QSU_p_space_class space = p_space_of(surface);
    direction_data du{space.u, period_of(space.u_start, space.u), space.u_start == QSU_degenerate,
                      space.u_end == QSU_degenerate, null_interval, null_interval};
    direction_data dv{space.v, period_of(space.v_start, space.v), space.v_start == QSU_degenerate,
                      space.v_end == QSU_degenerate, null_interval, null_interval};

    // The surface's points where it collapses, with the meaningless
    // parameter null.
    svec degenerate[4]{};
    bool any_degenerate = false;
    const bool ends[4] = {du.start_degenerate, du.end_degenerate, dv.start_degenerate, dv.end_degenerate};
    // The free parameter of each pole is simply set to an end of its range, since it does not
    // change the point there.
    const double at_u[4] = {space.u.low, space.u.high, space.u.low, space.u.low};
    const double at_v[4] = {space.v.high, space.v.high, space.v.low, space.v.high};
    for (int i = 0; i < 4; ++i) {
        degenerate[i].pvec = null_vector;
        // An end that does not collapse keeps its null point, which include_degenerate_points
        // skips.
        if (!ends[i]) continue;
        svec s{};
        if (QSU_svec_at_parms(&s, nullptr, 0, 0, at_u[i], at_v[i], surface, false, false) == 0) {
            if (i < 2) s.v = NULL_DOUBLE;
            else s.u = NULL_DOUBLE;
            degenerate[i] = s;
            any_degenerate = true;
        } else {
            ERR_report(module_name, file_label, "process_face", ERR_warning, 0, "Failed to deparameterise at degeneracy");
        }
    }
    svec* handed = any_degenerate ? degenerate : nullptr;

    // First pass: gather the halfedges' boxes into interval pairs.
    int result = 1;
    // The count runs over all loops together and catches a ring that never returns to its first
    // halfedge as well as a loop list without an end.
    int guard = 0;
    for (LOOP_s* loop = face->loop; loop != nullptr && result == 1; loop = loop->next) {
        HALFEDGE_s* first = loop->halfedge;
        HALFEDGE_s* h = first;
        while (h != nullptr && result == 1) {
            if (++guard > 1000000) return 3;
            interval hu = null_interval, hv = null_interval;
            // With the flag set this also stores each halfedge's box, so the second pass can read
            // back those with a non-null u.
            if (QTP_parameter_box(&hu, &hv, reinterpret_cast<node*>(h), flag, handed) == 1) {
                if (!is_null(hu)) merge_into_interval_pair(&du.a, &du.b, hu, du.period);
                if (!is_null(hv)) merge_into_interval_pair(&dv.a, &dv.b, hv, dv.period);
            } else {
                result = 3;
            }
            h = h->forward;
            if (h == first) break;
        }
    }

    // Placement of the periodic pieces: a computed number of periods (the
    // face fails when more than 100 would be needed).
    const double ang = RES_angular();
    // a goes first because b is placed relative to its high end. The angular slack leaves a piece
    // that starts a rounding error below the seam where it is, instead of sending it up a whole
    // period.
    for (direction_data* d : {&du, &dv}) {
        if (d->period == NULL_DOUBLE) continue;
        if (!is_null(d->a) && !place_periodic(&d->a, d->natural.low - ang, d->natural.high - ang, d->period))
            result = 3;
        if (!is_null(d->b) && !is_null(d->a) && !place_periodic(&d->b, d->a.high, d->a.high + d->period, d->period))
            result = 3;
    }
    // The outputs still receive the pieces gathered so far, so a caller has to look at the result
    // before using them.
    if (result == 3) {
        *u_out = du.a;
        *v_out = dv.a;
        return 3;
    }

    // The pole rule in include_face needs the other direction to be known as running all the way
    // round, so the periodic direction is settled first. When u has the poles that is v; otherwise
    // u goes first, which suits a sphere with its poles in v.
    if ((du.start_degenerate || du.end_degenerate) && dv.period != NULL_DOUBLE) {
        include_face(type, dv, du, false, face, surface);
        include_face(type, du, dv, true, face, surface);
    } else {
        include_face(type, du, dv, true, face, surface);
        include_face(type, dv, du, false, face, surface);
    }
    *u_out = du.a;
    *v_out = dv.a;

    // Second pass: sides along which an edge runs get no margin.
    bool margin[4] = {true, true, true, true};  // u low, u high, v low, v high
    const double lin = RES_linear();
    guard = 0;
    for (LOOP_s* loop = face->loop; loop != nullptr && result == 1; loop = loop->next) {
        HALFEDGE_s* first = loop->halfedge;
        HALFEDGE_s* h = first;
        while (h != nullptr && result == 1) {
            if (++guard > 1000000) return 3;
            // An isolated vertex is no edge along a side and does not cancel a margin.
            if (h->edge != nullptr) {
                interval hu = null_interval, hv = null_interval;
                if (QTP_parameter_box(&hu, &hv, reinterpret_cast<node*>(h), flag, handed) !=
                    1) {
                    result = 3;
                    break;
                }
                // Either interval may move up by a period, the face's box included; widen_margins
                // moves a box that starts past the natural range back.
                if (du.period != NULL_DOUBLE && !is_null(*u_out) && !is_null(hu))
                    align_periodic_intervals(&hu, u_out, du.period);
                if (dv.period != NULL_DOUBLE && !is_null(*v_out) && !is_null(hv))
                    align_periodic_intervals(&hv, v_out, dv.period);
                // An edge wide in u and flat in v can lie on the low or high v side. One that is
                // flat in u is compared with the u sides in the other branch, however short it is
                // in v.
                if (!is_null(hu) && width(hu) > lin) {
                    if (!is_null(hv) && width(hv) <= lin && !is_null(*v_out)) {
                        if (std::fabs(v_out->low - hv.low) <= lin) margin[2] = false;
                        if (std::fabs(v_out->high - hv.high) <= lin) margin[3] = false;
                    }
                } else if (!is_null(hu) && !is_null(*u_out)) {
                    if (std::fabs(u_out->low - hu.low) <= lin) margin[0] = false;
                    if (std::fabs(u_out->high - hu.high) <= lin) margin[1] = false;
                }
            }
            h = h->forward;
            if (h == first) break;
        }
    }

    if (result != 3) {
        interval ext_u = null_interval, ext_v = null_interval;
        QSU_extended_p_range(&ext_u, &ext_v, surface);
        const double big = 10.0 * RES_size();
        auto widen_margins = [&](interval* out, const direction_data& d, interval ext, bool low_flag, bool high_flag,
                                 bool sphere_rule) {
            if (is_null(*out)) return;
            // An open-ended surface has no limit of its own, so ten times the size bound stands in
            // for it.
            const double ext_low = ext.low == NULL_DOUBLE ? -big : ext.low;
            const double ext_high = ext.high == NULL_DOUBLE ? big : ext.high;
            // The margin is 0.6 per cent of the width on each side, so a box 10 wide grows by
            // 0.06.
            const double margin_width = 0.006 * width(*out);
            if (d.period == NULL_DOUBLE) {
                if (low_flag) {
                    const double lowered = out->low - margin_width;
                    // The margin stops at the end of the extended range: with the limit at 0, a
                    // low of 0.03 lowered to -0.03 becomes 0. A box already beyond the limit keeps
                    // its full margin, as clamping would cut into the face.
                    out->low = out->low < ext_low - lin ? lowered : std::max(lowered, ext_low);
                }
                if (high_flag) {
                    const double raised = out->high + margin_width;
                    out->high = out->high > ext_high + lin ? raised : std::min(raised, ext_high);
                }
                return;
            }
            // Margins are added only while the box stays short of a full period, so that it does
            // not run into itself round the back.
            const double p_reduced = 0.9999 * d.period;
            if (width(*out) + 2.0 * margin_width <= p_reduced) {
                // A box of exactly half the longitudes, as meridian_box gives, keeps its width.
                const bool leave = sphere_rule && std::fabs(width(*out) - pi) <= lin;
                // The low end stops at the start of the natural range, while the high end may run
                // past the seam.
                if (low_flag && !leave) out->low = std::max(out->low - margin_width, d.natural.low);
                if (high_flag && !leave) out->high += margin_width;
            }
            // A box that is nearly a whole period becomes the natural range. Otherwise one that
            // starts at or after the end of that range comes back by a period, so the low end lies
            // in the first period.
            if (width(*out) > p_reduced) *out = d.natural;
            else if (!(out->low < d.natural.high - ang)) *out = shifted(*out, -d.period);
        };
        const bool sphere = type_of(surface) == SPHERE_nt;
        widen_margins(u_out, du, ext_u, margin[0], margin[1], sphere);
        // The half-sphere rule concerns longitude only, so v is passed false.
        widen_margins(v_out, dv, ext_v, margin[2], margin[3], false);
    }
    if (result == 1 && flag) MOD_mark_face(face, *type, *u_out, *v_out);
    return result;
}

}  // namespace

// Entry point for all three kinds, and also called by the face and loop code for each of their
// halfedges. It answers 1 with the box, 2 when a face or loop has no proper surface, and 3 on
// failure or for any other node. A direction without a meaningful value comes back null even with
// answer 1.
int QTP_parameter_box(interval* u, interval* v, node* entity, int flag, svec* degenerate_points_in)
{
    *u = null_interval;
    *v = null_interval;
    char type = '?', sense = '?';
    svec* degenerate = degenerate_points_in;
    switch (type_of(entity)) {
    case FACE_nt: {
        auto* face = reinterpret_cast<FACE_s*>(entity);
        if (!is_surface(face->surface)) return 2;
        type = face->type;
        // Only u is tested, so a stored box with a null u counts as not filled and is worked out
        // again.
        if (!is_null(face->u_int)) {
            *u = face->u_int;
            *v = face->v_int;
            return 1;
        }
        const DS_temp_scope frame;
        return process_face(u, v, face, &type, flag);
    }
    case LOOP_nt: {
        auto* loop = reinterpret_cast<LOOP_s*>(entity);
        if (loop->face == nullptr || !is_surface(loop->face->surface)) return 2;
        const DS_temp_scope frame;
        return process_loop(u, v, loop, &type, &sense, flag);
    }
    case HALFEDGE_nt: {
        auto* h = reinterpret_cast<HALFEDGE_s*>(entity);
        // The stored letters are picked up even if the box is null, since process_halfedge may
        // write them back unchanged.
        if (h->pbox != nullptr) {
            type = h->pbox->type;
            sense = h->pbox->sense;
            // A vertex at a pole in v has a null u, so its stored box does not pass this test and
            // is computed afresh on each call.
            if (!is_null(h->pbox->u_int)) {
                *u = h->pbox->u_int;
                *v = h->pbox->v_int;
                return 1;
            }
        }
        const DS_temp_scope frame;
        // Without an edge the halfedge stands for an isolated vertex and has only a point to box.
        if (h->edge != nullptr) return process_halfedge(u, v, h, &type, &sense, flag, degenerate);
        return isolated_vertex_box(u, v, h, flag, degenerate);
    }
    default: return 3;
    }
}
