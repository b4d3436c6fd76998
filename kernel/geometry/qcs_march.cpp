// QCS_MARCH: bounded curves on a surface as points with (u, v).
//
// A parameter line sends only its two ends; any other curve is marched
// and every accepted step is sent. The (u, v) of successive points stay
// continuous across periodic seams: each point carries the seam codes of
// the chord that ends at it (Part of the loop test's counting rules,
// `QCS__seam_count`). Poles of the surface split a curve into pieces; at a
// pole the undefined parameter comes from a point a tiny step along the
// curve. Nothing is kept between calls.
#include "kernel/geometry/qcs.h"

#include "kernel/construct/cns.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/mar.h"
#include "kernel/solve/rel.h"

#include <cmath>

namespace {

constexpr const char* module_name = "QCS";
constexpr const char* file_label = "QCS_MARCH";
constexpr double pi = 3.14159265358979323846;

// Differences below 1e-18 count as exactly zero, so the squares taken from them cannot slide into
// the denormal range.
double snapped(double d) { return std::fabs(d) < 1e-18 ? 0.0 : d; }

// Compares squared distance with squared resolution, so no square root is needed. A distance
// exactly equal to the resolution still counts as the same point.
bool same_point(vector a, vector b)
{
    const double dx = snapped(a.x - b.x), dy = snapped(a.y - b.y), dz = snapped(a.z - b.z);
    return dx * dx + dy * dy + dz * dz <= RES_linear_squared();
}

double vlength(vector v) { return std::sqrt(dot(v, v)); }

using piece_fn = bool (*)(const cvec* start, const cvec* end, bool start_pole, bool end_pole, int pole_direction,
                          node* surface, MAR_controls* control, QCS_march_point_fn callback,
                          const QCS__pspace_info* info, const double limits[2], void* data);

// The state of one general piece.
struct march_state {
    node* surface;
    const cvec* start;
    const cvec* end;
    bool start_pole;
    bool end_pole;
    int pole_direction;
    QCS_march_point_fn callback;
    void* data;
    // 1 while the current point may be accepted, 2 when the step ought to be halved, 0 once the
    // march has been stopped by a missing parameter or by the callback. `QCS__march_general_piece`
    // reads the final value as its answer.
    int control;
    // Halvings spent on the point now being sought. Both halving tests draw on the same allowance
    // of 20, and an accepted point clears it.
    int rejections;
    const QCS__pspace_info* info;
    // Parameters of the last accepted point, null until there is one. A halved step leaves them
    // alone, so the retry is measured from the same place.
    double previous[2];
    int counts[2];
    // Largest change of u and of v allowed in one step; a null entry means that parameter is not
    // checked.
    double limits[2];
    bool closed;
    bool line_on_plane;
};

// Surface point and parameters of a cvec; false when either fails.
bool surface_point_of(svec* s, node* surface, cvec* c)
{
    *s = {};
    // The parameters start as null so that the tests below can tell a value that was filled in
    // from one that was not.
    s->u = s->v = NULL_DOUBLE;
    if (QCS_svec_from_cvec(s, surface, c) == 2) return false;
    if (s->u == NULL_DOUBLE || s->v == NULL_DOUBLE)
        if (QSU_parameterise_svec(s) != 0) return false;
    return s->u != NULL_DOUBLE && s->v != NULL_DOUBLE;
}

// Gives a pole point its undefined parameter from a point 2 RES_linear
// along the curve (forward or backward).
void step_from_pole(svec* at_pole, node* surface, bool forward, int pole_direction, cvec* c, bool has_previous)
{
    const double step = 2.0 * RES_linear();
    svec s{};
    // On this exit `at_pole` keeps the null parameters the caller gave it, which
    // `process_marched_cvec` turns into a stop. The later failures only warn and fall back to the
    // pole's own parameters.
    if (!surface_point_of(&s, surface, c)) return;
    // The parameter that still has a meaning at the pole. With direction 1 that is v and u gets
    // replaced; with any other direction u is kept and v replaced.
    const double kept = pole_direction == 1 ? s.v : s.u;
    vector tangent{};
    const bool hand = forward && !has_previous;
    if (QCU_handed_tangent(&tangent, c, hand) != 0 || vector_is_null(tangent)) {
        ERR_report(module_name, file_label, "step_from_pole", ERR_warning, 0,
                   "Failed to step along curve from surface pole");
        *at_pole = s;
        return;
    }
    // At the end of a piece the step goes backwards, so the sampled point lies on the stretch just
    // marched and not beyond it.
    const vector displacement = (forward ? step : -step) * tangent;
    REL_cu_est_s record{};
    // The displaced point lies on the tangent, not on the curve, so it serves only as an estimate
    // to be relaxed onto the curve. Loose convergence is good enough, because just one parameter
    // is read from the result.
    REL_est_parm_near_cvec(&record, c, displacement);
    cvec relaxed{};
    int code = REL_cu_fail;
    if (!REL_to_curve(&relaxed, &code, 1, &record, 0) || (code != REL_cu_converged_normally &&
                                                          code != REL_cu_converged_loosely)) {
        ERR_report(module_name, file_label, "step_from_pole", ERR_warning, 0,
                   "Failed to step along curve from surface pole");
        *at_pole = s;
        return;
    }
    svec near{};
    if (!surface_point_of(&near, surface, &relaxed)) {
        ERR_report(module_name, file_label, "step_from_pole", ERR_warning, 0,
                   "Failed to step along curve from surface pole");
        *at_pole = s;
        return;
    }
    *at_pole = s;
    // The position stays that of the pole itself; only the undefined parameter is borrowed from
    // the nearby point.
    if (pole_direction == 1) {
        at_pole->u = near.u;
        at_pole->v = kept;
    } else {
        at_pole->v = near.v;
        at_pole->u = kept;
    }
}

// The march's step callback.
int process_marched_cvec(MAR_controls*, MAR_step** ring, void* user)
{
    auto* m = static_cast<march_state*>(user);
    MAR_step* step = ring[0];
    cvec* c = step->cvec;
    const int index = step->index;
    double height = step->chordal_dev == NULL_DOUBLE ? 0.0 : step->chordal_dev;
    const double chord = step->length == NULL_DOUBLE ? 0.0 : step->length;
    // After the first point the height is at least a twentieth of the chord, so a step reported as
    // nearly flat still passes a usable bound on. A chord of 2.0 with a deviation of 0.03 gives
    // 0.1.
    if (index >= 1 && height < 0.05 * chord) height = 0.05 * chord;
    m->control = 1;
    const bool at_end = same_point(c->pvec, m->end->pvec);
    const bool at_start = same_point(c->pvec, m->start->pvec);
    // An open curve finished in one step, or a closed one finished in two, has been sampled too
    // thinly to show its shape, so the step is halved. A line on a plane is exempt, since one step
    // describes it fully.
    if ((index == 1 && at_end && !at_start && !m->line_on_plane) || (index == 2 && m->closed && at_end))
        m->control = 2;
    // Once the 20 halvings are spent, control stays at 2 and the point goes on to be accepted,
    // with the warning further down, so the march cannot halve for ever.
    if (m->control == 2 && m->rejections < 20) {
        ++m->rejections;
        return MAR_halve;
    }
    svec s{};
    s.u = s.v = NULL_DOUBLE;
    bool from_pole = false;
    const bool first = index == 0;
    if ((first && m->start_pole) || (!first && at_end && m->end_pole)) {
        step_from_pole(&s, m->surface, first, m->pole_direction, c, m->previous[0] != NULL_DOUBLE);
        from_pole = true;
    } else if (first || at_end) {
        // An end not flagged as a pole is still probed, because the surface can be singular there
        // without the caller knowing. A normal enquiry that answers 1 sends the point through
        // `step_from_pole` as well.
        svec probe{};
        bool have = surface_point_of(&probe, m->surface, c);
        vector normal{};
        if (have && QSU_normal(&normal, &probe, true) == 1) {
            vector d[4]{};
            svec e{};
            QSU_svec_at_parms(&e, d, 1, 1, probe.u, probe.v, m->surface, false, false);
            int direction = 0;
            // A vanishing first derivative in u means that u is the undefined parameter, which
            // `step_from_pole` knows as direction 1. If neither derivative vanishes, the code
            // warns and carries on with direction 0.
            if (vlength(d[1]) <= RES_linear()) {
                direction = 1;
            } else if (vlength(d[2]) > RES_linear()) {
                ERR_report(module_name, file_label, "process_marched_cvec", ERR_warning, 0,
                           "Failed to determine pole type");
            }
            step_from_pole(&s, m->surface, first, direction, c, m->previous[0] != NULL_DOUBLE);
            from_pole = true;
        } else if (have) {
            s = probe;
        }
    } else {
        surface_point_of(&s, m->surface, c);
    }
    if (s.u == NULL_DOUBLE || s.v == NULL_DOUBLE) {
        ERR_report(module_name, file_label, "process_marched_cvec", ERR_mild_internal, 0,
                   "Failed to find parameter at $svec", static_cast<const void*>(&s));
        // Control 0 makes `QCS__march_general_piece` answer false whatever status the marcher
        // reports.
        m->control = 0;
        return MAR_stop;
    }
    double uv[2] = {s.u, s.v};
    const double periods[2] = {m->info->u_period, m->info->v_period};
    // A parameter taken from a pole step was inferred, and the first point has nothing before it,
    // so neither is tested for a jump.
    if (m->control == 1 && !from_pole && m->previous[0] != NULL_DOUBLE) {
        for (int k = 0; k < 2; ++k) {
            if (m->limits[k] == NULL_DOUBLE) continue;
            double change = std::fabs(uv[k] - m->previous[k]);
            if (periods[k] != NULL_DOUBLE) {
                int turns = 0;
                // Folds the change into half a period, so crossing a seam does not look like a
                // jump. With period 6.283, going from 0.1 to 6.2 is a change of 6.1, which folds
                // to 0.183.
                while (change > periods[k] / 2) {
                    change = std::fabs(periods[k] - change);
                    // A change still too large after six folds is set to zero, which lets the step
                    // pass this test instead of looping on.
                    if (++turns == 6) {
                        change = 0.0;
                        break;
                    }
                }
            }
            if (change > m->limits[k]) m->control = 2;
        }
    }
    int counts[2] = {0, 0};
    const double res[2] = {m->info->u_res, m->info->v_res};
    const interval ranges[2] = {m->info->u_range, m->info->v_range};
    // This must come before the seam counting and the callback: a point that is about to be halved
    // away must be neither counted nor sent.
    if (m->control == 2 && m->rejections < 20) {
        ++m->rejections;
        return MAR_halve;
    }
    if (m->control == 2)
        ERR_report(module_name, file_label, "process_marched_cvec", ERR_warning, 0,
                   "Give up on step from $f[2] to ($f, $f)", static_cast<const double*>(m->previous), uv[0], uv[1]);
    for (int k = 0; k < 2; ++k) {
        if (periods[k] == NULL_DOUBLE) continue;
        const double lo = ranges[k].low, hi = lo + periods[k];
        // `uv[k]` goes in by address, so the value remembered in `previous` and sent to the
        // callback is the one the seam count leaves there, not the raw surface parameter.
        counts[k] = QCS__seam_count(m->previous[k], &uv[k], periods[k], res[k], lo, hi);
    }
    m->previous[0] = uv[0];
    m->previous[1] = uv[1];
    const QCS__point point{c->pvec, uv[0], uv[1], c->t};
    if (!m->callback(&point, counts, QCS_march_step_factor * height, m->data)) {
        m->control = 0;
        return MAR_stop;
    }
    m->control = 1;
    // Each new point gets the full allowance of halvings again.
    m->rejections = 0;
    return MAR_accept;
}

// Fills a fresh `march_state` and lets `MAR_control` drive `process_marched_cvec`. Because the
// state is new, the first point of every piece has no predecessor, and parameters are not carried
// over from the piece before.
bool QCS__march_general_piece(const cvec* start, const cvec* end, bool start_pole, bool end_pole, int pole_direction,
                         node* surface, MAR_controls* control, QCS_march_point_fn callback,
                         const QCS__pspace_info* info, const double limits[2], void* data)
{
    march_state m{};
    m.surface = surface;
    m.start = start;
    m.end = end;
    m.start_pole = start_pole;
    m.end_pole = end_pole;
    m.pole_direction = pole_direction;
    m.callback = callback;
    m.data = data;
    m.control = 1;
    m.info = info;
    m.previous[0] = m.previous[1] = NULL_DOUBLE;
    m.limits[0] = limits[0];
    m.limits[1] = limits[1];
    m.closed = same_point(start->pvec, end->pvec);
    m.line_on_plane = DS_node_type(start->curve) == LINE_nt && DS_node_type(surface) == PLANE_nt;
    MAR_result result{};
    MAR_step_request request{};
    // The step callback reads both the chordal deviation and the length, so both have to be
    // requested here.
    request.chordal_dev = 1;
    request.length = 1;
    cvec s = *start, e = *end;
    MAR_control(&result, &s, &e, control, nullptr, &request, process_marched_cvec, &m);
    // Two kinds of failure end in false: the marcher's own, seen in its status, and a stop asked
    // for by the callback, seen as control 0.
    if (result.status == MAR_failure && m.control != 0) return false;
    return m.control != 0;
}

// Aligns the pole-direction parameter of an end at a pole with a point a
// little inside the curve.
void QCS__align_end_parameter(svec* end_point, node* surface, bool at_start, int pole_direction, const cvec* start,
                         const cvec* end, const QCS__pspace_info* info)
{
    double dt = end->t - start->t;
    QCU_p_space_class pc{};
    QCU_classify_p_space(&pc, start->curve);
    if (pc.start == 0 && pc.range.low != NULL_DOUBLE) {
        const double period = pc.range.high - pc.range.low;
        const bool plus = reinterpret_cast<LINE_s*>(start->curve)->sense != '-';
        // Adds whole periods until the span runs the way the curve's sense does. With start 6.0,
        // end 0.5 and period 6.283, dt goes from -5.5 to 0.783. Eight turns is the limit, so bad
        // input cannot loop for long.
        for (int i = 0; i < 8 && plus && dt < 0; ++i) dt += period;
        for (int i = 0; i < 8 && !plus && dt > 0; ++i) dt -= period;
    }
    // The sample lies a thousandth of the span inside the end: close enough to stand for it, yet
    // clear of the pole.
    const double t = at_start ? start->t + 0.001 * dt : end->t - 0.001 * dt;
    cvec inner{};
    if (QCU_cvec_at_parm(&inner, nullptr, 0, t, start->curve) > 2) return;
    svec s{};
    if (!surface_point_of(&s, surface, &inner)) return;
    const double period = pole_direction == 0 ? info->u_period : info->v_period;
    if (period == NULL_DOUBLE) return;
    double& mine = pole_direction == 0 ? end_point->u : end_point->v;
    const double theirs = pole_direction == 0 ? s.u : s.v;
    // A gap of more than half a period means the two values lie on either side of the seam. With
    // period 6.283, 0.1 against 6.2 becomes 6.383, next to its neighbour.
    if (theirs - mine > period / 2) mine += period;
    else if (mine - theirs > period / 2) mine -= period;
}

// Sends exactly two points, the ends, and works out their parameters from the direction of travel
// at a reference point. The marching controls and step limits are accepted only to match the
// common signature.
bool QCS__march_isoparm_piece(const cvec* start_in, const cvec* end_in, bool start_pole, bool end_pole,
                         int pole_direction, node* surface, MAR_controls*, QCS_march_point_fn callback,
                         const QCS__pspace_info* info, const double[2], void* data)
{
    cvec start = *start_in, end = *end_in;
    const bool closed = same_point(start.pvec, end.pvec);
    if (start.t == NULL_DOUBLE) QCU_parameterise_cvec(&start, 0);
    svec a{}, b{};
    if (!surface_point_of(&a, surface, &start)) return false;
    if (closed) {
        b = a;
    } else {
        if (end.t == NULL_DOUBLE) QCU_parameterise_cvec(&end, 0);
        if (!surface_point_of(&b, surface, &end)) return false;
    }
    // Travel is measured at an end that is not a pole, because the surface derivatives at a pole
    // give no reliable direction. With poles at both ends the middle of the curve is tried
    // instead.
    cvec reference = start_pole ? end : start;
    svec ref_point = start_pole ? b : a;
    if ((start_pole && end_pole) || (closed && QCU_classify_curve(start.curve) == 3)) {
        cvec mid{};
        if (QCU_mid_cvec(&mid, &start, &end, 2) != 4 && surface_point_of(&ref_point, surface, &mid)) reference = mid;
    }
    // Signs of the movement in u and v. Zero marks the parameter that stands still, and both
    // remain zero when there is neither a period nor a pole to need them.
    int travel[2] = {0, 0};
    if (!(info->u_period == NULL_DOUBLE && info->v_period == NULL_DOUBLE && !start_pole && !end_pole)) {
        vector tangent{};
        vector d[4]{};
        svec e{};
        if (QCU_tangent(&tangent, &reference) == 0 &&
            QSU_svec_at_parms(&e, d, 1, 1, ref_point.u, ref_point.v, surface, false, false) <= 3) {
            travel[0] = QCS__direction_sign(tangent, d[1]);
            travel[1] = QCS__direction_sign(tangent, d[2]);
        }
    }
    if (start_pole && QSU_svec_is_singular(&a) == 4)
        QCS__align_end_parameter(&a, surface, true, pole_direction, &start, &end, info);
    if (end_pole && QSU_svec_is_singular(&b) == 4)
        QCS__align_end_parameter(&b, surface, false, pole_direction, &start, &end, info);
    if (start_pole || end_pole) {
        // The parameter held along the line is undefined at a pole, so both ends take it from the
        // reference point. A meridian of a sphere, for instance, keeps one u from end to end.
        if (travel[0] == 0) {
            a.u = b.u = ref_point.u;
        } else if (travel[1] == 0) {
            a.v = b.v = ref_point.v;
        }
    }
    if (closed && QSU_svec_is_singular(&a) == 4) {
        // A closed line evaluates to the same parameters at both ends, so the moving one is spread
        // over its whole range. Positive travel in u starts at the low limit and ends at the high
        // one; negative travel swaps them.
        if (travel[0] != 0 && !interval_is_null(info->u_range)) {
            a.u = travel[0] > 0 ? info->u_range.low : info->u_range.high;
            b.u = travel[0] > 0 ? info->u_range.high : info->u_range.low;
        } else if (travel[1] != 0 && !interval_is_null(info->v_range)) {
            a.v = travel[1] > 0 ? info->v_range.low : info->v_range.high;
            b.v = travel[1] > 0 ? info->v_range.high : info->v_range.low;
        }
    }
    const int zero[2] = {0, 0};
    const QCS__point first{a.pvec, a.u, a.v, start.t};
    // The first point ends no chord, so its seam counts and height are zero.
    if (!callback(&first, zero, 0.0, data)) return false;
    int counts[2] = {0, 0};
    double uv[2] = {b.u, b.v};
    const double from[2] = {a.u, a.v};
    const double periods[2] = {info->u_period, info->v_period};
    const double res[2] = {info->u_res, info->v_res};
    const interval ranges[2] = {info->u_range, info->v_range};
    for (int k = 0; k < 2; ++k) {
        if (periods[k] == NULL_DOUBLE) continue;
        const double lo = ranges[k].low;
        // For a closed line the two parameters can be equal after a full turn, so their difference
        // says nothing about direction; the travel sign and the closed flag are passed to supply
        // it.
        counts[k] = QCS__polyline_seam_count(&uv[k], from[k], periods[k], travel[k], closed, res[k], lo,
                                             lo + periods[k]);
    }
    const QCS__point last{b.pvec, uv[0], uv[1], end.t};
    return callback(&last, counts, 0.0, data) != 0;
}

// The surface's poles (degenerate ends) in the order low u, high u, low v,
// high v; the pole direction (0 u, 1 v, 2 none).
int QCS__surface_poles(int* count, vector poles[4], node* surface)
{
    QSU_p_space_class c{};
    QSU_classify_p_space(&c, surface);
    *count = 0;
    // 2 is the answer when no pole is found. If several ends are degenerate, the last one accepted
    // decides, so a pole at an end of v overrides one at an end of u.
    int direction = 2;
    const int classes[4] = {c.u_start, c.u_end, c.v_start, c.v_end};
    for (int k = 0; k < 4; ++k) {
        if (classes[k] != QSU_degenerate) continue;
        const bool u_end = k < 2;
        // A degenerate end is a single point, so the other parameter may take any value; its low
        // limit is used, or 0.0 where that limit is null.
        const double u = u_end ? (k == 0 ? c.u.low : c.u.high) : c.u.low;
        const double v = u_end ? c.v.low : (k == 2 ? c.v.low : c.v.high);
        svec s{};
        const int status = QSU_svec_at_parms(&s, nullptr, 0, 0, u == NULL_DOUBLE ? 0.0 : u,
                                             v == NULL_DOUBLE ? 0.0 : v, surface, false, false);
        if ((status != 0 && status != 3) || vector_is_null(s.pvec)) continue;
        poles[(*count)++] = s.pvec;
        direction = u_end ? 0 : 1;
    }
    return direction;
}

// Finds which poles lie on the curve, cuts it there and runs `piece` on each part in order. A
// false answer stops at once, but points already given to the callback are not taken back.
bool QCS__march_pole_pieces(const cvec* start, const cvec* end, piece_fn piece, node* surface, MAR_controls* control,
                       QCS_march_point_fn callback, const QCS__pspace_info* info, const double limits[2], void* data)
{
    // An SP_CURVE is marched whole, with no pole flags.
    if (DS_node_type(start->curve) == SP_CURVE_nt)
        return piece(start, end, false, false, 2, surface, control, callback, info, limits, data);
    int n = 0;
    vector poles[4]{};
    const int direction = QCS__surface_poles(&n, poles, surface);
    bool start_pole = false, end_pole = false;
    cvec interior[2]{};
    int n_interior = 0;
    for (int i = 0; i < n; ++i) {
        cvec on{};
        if (!COI_pvec_cvecs(&on, poles[i], start, end, RES_linear())) continue;
        if (same_point(poles[i], start->pvec)) {
            start_pole = true;
        } else if (same_point(poles[i], end->pvec)) {
            end_pole = true;
        } else if (n_interior < 2) {
            // At most two interior poles are kept, which is what the `order` array has room for
            // besides the two ends.
            interior[n_interior++] = on;
        }
    }
    if (n_interior == 0) return piece(start, end, start_pole, end_pole, direction, surface, control, callback, info,
                                      limits, data);
    const cvec* order[4] = {start, &interior[0], end, nullptr};
    int n_order = 3;
    if (n_interior == 2) {
        cvec p1 = interior[0];
        // Tests whether the first pole found lies between the start and the second. If it is
        // outside that stretch, the second comes earlier along the curve and the two change
        // places.
        if (QCU_cvec_outside_bcurve(&p1, start, &interior[1]) == 1) {
            order[1] = &interior[1];
            order[2] = &interior[0];
        } else {
            order[2] = &interior[1];
        }
        order[3] = end;
        n_order = 4;
    }
    for (int i = 0; i + 1 < n_order; ++i) {
        // Every internal joint is a pole by construction; only the outermost ends rely on the
        // tests above. The joint is sent twice, as the end of one piece and the start of the next,
        // so each piece can give it its own parameters.
        const bool sp = i == 0 ? start_pole : true;
        const bool ep = i + 2 == n_order ? end_pole : true;
        const bounded_curve bc = CNS_bcurve_of_cvecs(order[i], order[i + 1]);
        if (!piece(bc.start, bc.end, sp, ep, direction, surface, control, callback, info, limits, data))
            return false;
    }
    return true;
}

// Rough chord length in (u, v) along the surface directions at an end.
bool QCS__chord_leaves_curve(const QCS__chord& chord, node* curve, node* surface)
{
    const QCS__point* ends[2] = {&chord.start, &chord.end};
    const double du = chord.end.u - chord.start.u, dv = chord.end.v - chord.start.v;
    // Either end is enough to answer true. An end that cannot be evaluated is passed over, so if
    // both fail the answer is false.
    for (const QCS__point* p : ends) {
        vector d[4]{};
        svec e{};
        if (QSU_svec_at_parms(&e, d, 1, 1, p->u, p->v, surface, false, false) > 3) continue;
        cvec c{curve, p->pvec, p->t};
        if (c.t == NULL_DOUBLE) QCU_parameterise_cvec(&c, 0);
        vector tangent{};
        if (QCU_tangent(&tangent, &c) != 0 || vector_is_null(tangent)) continue;
        // Carries the parameter change into space through the first derivatives, giving the
        // direction in which the (u, v) chord sets out from this end.
        const vector along = du * d[1] + dv * d[2];
        const double l = vlength(along);
        if (l <= 0.0) continue;
        const vector x = cross((1.0 / l) * along, MAT_normalise(tangent));
        // Both vectors have unit length, so the cross product is the sine of the angle between
        // them; 0.2 is about 11.5 degrees. The sign of the direction does not matter.
        if (vlength(x) > 0.2) return true;
    }
    return false;
}

}  // namespace

// Limits are mostly a fifth of the parameter range, so a u range of 6.283 allows about 1.257 per
// step. A limit left null switches off that half of the jump test in `process_marched_cvec`.
void QCS__march_step_limits(node* surface, const QSU_p_space_info* space, double* u_limit, double* v_limit)
{
    *u_limit = NULL_DOUBLE;
    *v_limit = NULL_DOUBLE;
    // These differences mean nothing when a range is null or open above; the closing tests of this
    // function discard the limits derived from them.
    const double u_range = space->u.high - space->u.low;
    const double v_range = space->v.high - space->v.low;
    const bool u_unbounded = space->u_start == QSU_unbounded || space->u_end == QSU_unbounded;
    switch (DS_node_type(surface)) {
    case TORUS_nt:
        *u_limit = 0.2 * u_range;
        *v_limit = 0.4 * pi;
        break;
    case BLENDED_EDGE_nt:
    case SPUN_SURF_nt:
        if (!u_unbounded) {
            *u_limit = 0.2 * u_range;
            *v_limit = 0.2 * v_range;
        }
        break;
    case PE_SURF_nt:
    case B_SURFACE_nt:
        *u_limit = 0.2 * u_range;
        *v_limit = 0.2 * v_range;
        break;
    case OFFSET_SURF_nt: {
        node* under = reinterpret_cast<OFFSET_SURF_s*>(surface)->surface;
        // An offset takes the limits of the surface beneath it, worked out from that surface's own
        // ranges. The closing tests then still apply the offset's ranges to them.
        if (under != nullptr && under != surface) {
            QSU_p_space_info inner{};
            QSU_p_space_data(&inner, under);
            QCS__march_step_limits(under, &inner, u_limit, v_limit);
        }
        break;
    }
    case SWEPT_SURF_nt:
        if (!u_unbounded) *u_limit = 0.2 * u_range;
        break;
    case CYLINDER_nt:
    case CONE_nt:
    case SPHERE_nt:
        *u_limit = 0.2 * u_range;
        break;
    default: break;
    }
    if (interval_is_null(space->u) || space->u.high == NULL_DOUBLE) *u_limit = NULL_DOUBLE;
    // The torus keeps its v limit even so, because 0.4 pi is a constant and does not come from the
    // range.
    if (interval_is_null(space->v) || space->v.high == NULL_DOUBLE) *v_limit = DS_node_type(surface) == TORUS_nt ?
                                                                                   *v_limit : NULL_DOUBLE;
}

// Picks one of the two marchers for the whole curve and hands over to the pole splitting. An
// unknown `isoparm` is settled first by the enquiry, so any value other than `QCS__parm_line` ends
// up in the general march.
bool QCS_march_bcurve(const cvec* start, const cvec* end, int isoparm, node* surface, MAR_controls* control,
                      QCS_march_point_fn callback, const QCS__pspace_info* info, void* data)
{
    QSU_p_space_info space{};
    QSU_p_space_data(&space, surface);
    double limits[2];
    QCS__march_step_limits(surface, &space, &limits[0], &limits[1]);
    if (isoparm == QCS__parm_line_unknown) {
        // The isoparameter records' own enquiry decides.
        QCS_isoparm record{};
        const QCS_isoparm_query query{const_cast<cvec*>(start), const_cast<cvec*>(end), surface, 0, 0, 0};
        isoparm = QCS_bcurve_isoparameter(&record, &query) ? QCS__parm_line : QCS__non_parm_line;
    }
    return QCS__march_pole_pieces(start, end,
                                  isoparm == QCS__parm_line ? QCS__march_isoparm_piece : QCS__march_general_piece,
                                  surface, control, callback, info, limits, data);
}

// Replaces every chord by two that meet at the split point. The array needs room for twice
// `*count`, and all tests use the first chord, so the chords must share the same ends in space.
// When the answer is false, neither chords nor count have changed.
bool QCS__split_chords_at_point(QCS__chord* chords, int* count, double marker, QCS__point split, bool known,
                                node* curve, node* surface, const QCS__pspace_info* info)
{
    const double lin = RES_linear();
    if (std::fabs(marker) <= lin || *count <= 0) return false;
    const QCS__chord& first = chords[0];
    if (same_point(first.start.pvec, first.end.pvec)) return false;
    if (same_point(split.pvec, first.start.pvec) || same_point(split.pvec, first.end.pvec)) return false;
    // Within the marker distance of the segment the point is accepted directly. Further off, up to
    // a third of the chord length, it is accepted only if the chord's direction really departs
    // from the curve. A chord of length 3 thus reaches out to about 1.
    if (!CNS_pvec_near_segment(split.pvec, first.start.pvec, first.end.pvec, 2 * lin + marker)) {
        const double chord_length = vlength(first.end.pvec - first.start.pvec);
        if (!CNS_pvec_near_segment(split.pvec, first.start.pvec, first.end.pvec, 2 * lin + chord_length / 3) ||
            !QCS__chord_leaves_curve(first, curve, surface))
            return false;
    }
    cvec s{curve, first.start.pvec, first.start.t}, e{curve, first.end.pvec, first.end.t};
    if (!known || split.u == NULL_DOUBLE || split.v == NULL_DOUBLE || split.t == NULL_DOUBLE) {
        REL_cu_est_s record{};
        REL_est_parm_on_curve(&record, curve, split.pvec);
        cvec relaxed{};
        int code = REL_cu_fail;
        bool relaxed_ok = false;
        // An intersection curve is relaxed against both of its surfaces, whose parameters start as
        // null; any other curve needs only the estimate on itself.
        if (DS_node_type(curve) == INTERSECTION_nt) {
            auto* ic = reinterpret_cast<INTERSECTION_s*>(curve);
            svec first{ic->surface[0], split.pvec, NULL_DOUBLE, NULL_DOUBLE};
            svec second{ic->surface[1], split.pvec, NULL_DOUBLE, NULL_DOUBLE};
            relaxed_ok = REL_to_intersection_curve(&relaxed, &code, &record, &first, &second, 1, 0);
        } else {
            relaxed_ok = REL_to_curve(&relaxed, &code, 1, &record, 0);
        }
        if (!relaxed_ok || (code != REL_cu_converged_normally && code != REL_cu_converged_loosely)) return false;
        if (relaxed.t == NULL_DOUBLE) QCU_parameterise_cvec(&relaxed, 0);
        // Relaxation may have moved the point, so it is tested against the ends again; a split at
        // an end would leave a chord of no length.
        if (same_point(relaxed.pvec, first.start.pvec) || same_point(relaxed.pvec, first.end.pvec)) return false;
        if (QCU_cvec_outside_bcurve(&relaxed, &s, &e) != 0) return false;
        svec sv{};
        if (!surface_point_of(&sv, surface, &relaxed)) return false;
        split = {relaxed.pvec, sv.u, sv.v, relaxed.t};
    } else {
        cvec m{curve, split.pvec, split.t};
        if (QCU_cvec_outside_bcurve(&m, &s, &e) != 0) return false;
    }
    const int n = *count;
    for (int i = 0; i < n; ++i) {
        QCS__point p = split;
        const double mids[2] = {(chords[i].start.u + chords[i].end.u) / 2, (chords[i].start.v + chords[i].end.v) / 2};
        const double periods[2] = {info->u_period, info->v_period};
        double* at[2] = {&p.u, &p.v};
        for (int k = 0; k < 2; ++k) {
            if (periods[k] == NULL_DOUBLE || periods[k] <= 0) continue;
            // Moves the split to the period copy nearest the middle of this chord. With period
            // 6.283, middle 6.5 and u 0.2, the quotient 1.003 rounds to 1 and u becomes 6.483.
            const double shift = std::round((mids[k] - *at[k]) / periods[k]);
            *at[k] += shift * periods[k];
        }
        // The second half is written first because it reads the old end of the chord, which the
        // next line overwrites. Second halves go after the originals, in the same order.
        chords[n + i] = {p, chords[i].end, chords[i].ctol, chords[i].sense};
        chords[i].end = p;
    }
    *count = 2 * n;
    return true;
}
