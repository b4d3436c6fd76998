// Parameter extremes of bounded curves on surfaces: the least and greatest
// u and v that a piece of a curve reaches on a surface, found by marching
// along the curve, mapping each march point to the surface and widening
// the ranges by a conservative bound of the curve between march points.
//
// Invariants:
// - A periodic parameter is continued across seams from one march point to
//   the next, so a range may run past the natural interval; it is brought
//   back into the base period at the end unless the ranges are exact.
// - A curve that proves to be a line of constant u (v) gets its exact
//   ranges and the exact flag; every other answer leaves the flag clear.
// - The calling thread's `RES_linear` is set to the session value only for
//   the isoparameter question and given back on every way out.
// - A march that jumps across the seam it started on is run again from the
//   other seam value at most once per direction, so a call marches at most
//   three times.
// - An intersection curve is followed on its own surface node when the
//   surface asked is a copy of one of its two, and its march points' own
//   parameters on that surface are used.
// - Turning-point lists hold, in march order, a cvec where u (v) reversed
//   its direction of travel; an open piece adds its two ends to both.
#include "kernel/geometry/qcs.h"

#include "kernel/construct/cns.h"
#include "kernel/data/lis.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/qcu.h"
#include "kernel/maths/res.h"
#include "kernel/solve/mar.h"
#include "kernel/solve/rel.h"

#include <cmath>

namespace {

constexpr const char* module_name = "QCS";
constexpr const char* file_label = "QCS_EXTREMES";

int type_of(const node* n) { return n == nullptr ? 0 : DS_node_type(n); }

bool is_null(interval i) { return i.low == NULL_DOUBLE; }

// Squared distance with components below 1e-18 taken as zero.
double snapped_distance_squared(vector a, vector b)
{
    double sum = 0.0;
    const double d[3] = {a.x - b.x, a.y - b.y, a.z - b.z};
    for (double c : d)
        if (std::fabs(c) >= 1e-18) sum += c * c;
    return sum;
}

bool coincide(vector a, vector b) { return snapped_distance_squared(a, b) <= RES_linear_squared(); }

void widen(interval& i, double value)
{
    if (value == NULL_DOUBLE) return;
    if (is_null(i)) {
        i = {value, value};
        return;
    }
    if (value < i.low) i.low = value;
    if (value > i.high) i.high = value;
}

struct reference {
    bool given = false;
    vector point{};
    double tolerance = 0.0;
};

// The svec of the cvec's point on the surface; when the plain conversion
// fails near a reference point, the point relaxed onto the surface within
// that reference's tolerance (+ extra). 0 found, 2 not.
int svec_near_reference(svec* out, node* surface, cvec* c, const reference refs[2], double extra)
{
    if (QCS_svec_from_cvec(out, surface, c) != 2) return 0;
    for (int i = 0; i < 2; ++i) {
        if (!refs[i].given) continue;
        const double reach = refs[i].tolerance + extra;
        if (snapped_distance_squared(c->pvec, refs[i].point) > reach * reach) continue;
        REL_su_est_s estimate{};
        REL_est_parms_on_surface(&estimate, surface, c->pvec, 0, NULL_DOUBLE);
        svec relaxed{};
        int code = 0;
        if (!REL_to_surface(&relaxed, &code, 1, &estimate)) return 2;
        if (snapped_distance_squared(relaxed.pvec, refs[i].point) > reach * reach) return 2;
        *out = relaxed;
        return 0;
    }
    return 2;
}

struct march_context {
    node* surface;
    node* curve;
    QSU_p_space_class space;
    interval extended_u, extended_v;
    double period_u, period_v;
    interval* u;
    interval* v;
    reference refs[2];
    bool closed_u, closed_v;  // closed but not periodic directions
    // the previous march point
    bool has_previous;
    double prev_u, prev_v, prev_t;
    vector prev_p;
    double prev_du, prev_dv;
    double start_u, start_v;
    double t_u_min, t_u_max, t_v_min, t_v_max;
    bool u_line, v_line, u_constant, v_constant;
    bool start_on_u_seam, start_on_v_seam, seam_jump_u, seam_jump_v;
    bool parameterised_1, failed, exact_in;
    bool analytic_curve;
    // the curve when it is an intersection (its march points carry the
    // parameters on both surfaces), and whether both its surfaces are
    // B-surfaces, when a step in which u or v turns is split in two
    INTERSECTION_s* intersection;
    bool split_turning_steps;
    vector end_point;
    int index;
    // turning points: the lists (or null), the last non-zero direction of
    // travel in u and v and the direction seen at the second march point
    LIST_s* u_turns;
    LIST_s* v_turns;
    int last_dir_u, last_dir_v;
    int second_dir_u, second_dir_v;
};

bool at_degenerate(double value, int start_class, int end_class, interval natural)
{
    const double ang = RES_angular();
    if (value == NULL_DOUBLE) return false;
    if (start_class == QSU_degenerate && natural.low != NULL_DOUBLE && std::fabs(value - natural.low) <= ang) return true;
    if (end_class == QSU_degenerate && natural.high != NULL_DOUBLE && std::fabs(value - natural.high) <= ang)
        return true;
    return false;
}

bool on_seam(double value, bool closed, interval natural)
{
    if (!closed || value == NULL_DOUBLE || natural.low == NULL_DOUBLE) return false;
    return std::fabs(value - natural.low) <= RES_angular() || std::fabs(value - natural.high) <= RES_angular();
}

// The parameter-space direction of the tangent at s: false when the metric
// is degenerate there.
bool parameter_direction(double* du, double* dv, const svec& s, vector tangent)
{
    svec at{};
    vector d[4];
    if (s.u == NULL_DOUBLE || s.v == NULL_DOUBLE) return false;
    const int status = QSU_svec_at_parms(&at, d, 1, 1, s.u, s.v, s.surface, false, false);
    if (status == 1 || status == 2) return false;
    const vector su = d[1], sv = d[2];
    const double e = dot(su, su), f = dot(su, sv), g = dot(sv, sv);
    const double j = e * g - f * f;
    if (std::fabs(j) <= RES_relative || std::sqrt(e) <= RES_relative || std::sqrt(g) <= RES_relative) return false;
    const double tu = dot(tangent, su), tv = dot(tangent, sv);
    *du = (g * tu - f * tv) / j;
    *dv = (e * tv - f * tu) / j;
    return true;
}

// -1 when the foot of p on the line a->b lies before a by more than
// `RES_linear`, 1 when beyond b, else 0; the foot in `foot`.
int project_on_uv_segment(double* fu, double* fv, double pu, double pv, double au, double av, double bu, double bv)
{
    const double cu = bu - au, cv = bv - av;
    const double len2 = cu * cu + cv * cv;
    if (len2 <= 0.0) {
        *fu = au;
        *fv = av;
        return 0;
    }
    const double s = ((pu - au) * cu + (pv - av) * cv) / len2;
    *fu = au + s * cu;
    *fv = av + s * cv;
    const double len = std::sqrt(len2);
    if (s * len < -RES_linear()) return -1;
    if ((s - 1.0) * len > RES_linear()) return 1;
    return 0;
}

// A march point as the ranges see it: its parameters, its position and its
// parameter-space direction (du null: none).
struct step_point {
    double u, v;
    vector p;
    double du, dv;
};

// Widens the ranges by the current point and by the control points of the
// step from the previous point (null: none), when both have a direction.
void add_step_to_ranges(interval* u, interval* v, const step_point& cur, const step_point* prev)
{
    widen(*u, cur.u);
    widen(*v, cur.v);
    if (prev == nullptr || cur.du == NULL_DOUBLE || prev->du == NULL_DOUBLE) return;
    if (cur.u == NULL_DOUBLE || cur.v == NULL_DOUBLE || prev->u == NULL_DOUBLE || prev->v == NULL_DOUBLE) return;
    if (coincide(cur.p, prev->p)) return;
    const vector chord = cur.p - prev->p;
    const double w = std::sqrt(dot(chord, chord));
    const bool against = cur.du * prev->du + cur.dv * prev->dv < 0.0;
    const double d = against ? 2.0 : 3.0;
    double cu = cur.u - cur.du * w / d, cv = cur.v - cur.dv * w / d;
    double pu = prev->u + prev->du * w / d, pv = prev->v + prev->dv * w / d;
    if (!against) {
        double fu, fv;
        // The control point near the current point, measured from it.
        const int a = project_on_uv_segment(&fu, &fv, cu, cv, cur.u, cur.v, prev->u, prev->v);
        if (a == -1) cu = cur.u, cv = cur.v;
        else if (a == 1) cu = fu, cv = fv;
        const int b = project_on_uv_segment(&fu, &fv, pu, pv, prev->u, prev->v, cur.u, cur.v);
        if (b == -1) pu = prev->u, pv = prev->v;
        else if (b == 1) pu = fu, pv = fv;
    }
    widen(*u, cu);
    widen(*v, cv);
    widen(*u, pu);
    widen(*v, pv);
}

// Whether a parameter turns between two march points: its directions there
// have opposite signs (beyond `RES_linear`), or it moved against the
// direction it had at the previous point.
bool turn_between(double u_p, double du_p, double u, double du)
{
    if (u_p == NULL_DOUBLE || du_p == NULL_DOUBLE || u == NULL_DOUBLE || du == NULL_DOUBLE) return false;
    const auto sign = [](double d) { return d > RES_linear() ? 1 : d < -RES_linear() ? -1 : 0; };
    if (sign(du_p) * sign(du) < 0) return true;
    return (du_p > 0.0 && u_p > u) || (du_p < 0.0 && u_p < u);
}

double continue_periodic(double x, double previous, double period)
{
    if (x == NULL_DOUBLE || previous == NULL_DOUBLE || period == NULL_DOUBLE) return x;
    x -= period * std::trunc((x - previous) / period);
    if (x - previous > period / 2.0) x -= period;
    else if (previous - x > period / 2.0) x += period;
    return x;
}

// The seam rule of a closed (not periodic) direction; false when the point
// jumped across the seam of a march that started on it.
bool follow_seam(double* x, double previous, bool* started_on_seam, bool closed, interval natural, bool first,
                 double start_value)
{
    if (!closed || *x == NULL_DOUBLE || natural.low == NULL_DOUBLE) return true;
    const double period = natural.high - natural.low;
    const bool on_low = std::fabs(*x - natural.low) <= RES_angular();
    const bool on_high = std::fabs(*x - natural.high) <= RES_angular();
    if (first && *started_on_seam) {
        *x = start_value;
        return true;
    }
    if (previous == NULL_DOUBLE) return true;
    if (on_low && std::fabs(*x - previous) > period / 2.0) *x = natural.high;
    else if (on_high && std::fabs(*x - previous) > period / 2.0) *x = natural.low;
    else if (!on_low && !on_high) {
        if (*started_on_seam && std::fabs(*x - previous) > period / 2.0) return false;
        *started_on_seam = false;
    }
    return true;
}

// The direction of travel from the previous value to x (the sign of
// previous - x beyond `RES_linear`, 0 when either is null); when it
// reverses the last non-zero direction, the previous point is a turning
// point and goes on the list.
void note_travel(LIST_s* turns, int* last, int* second, int index, double previous, double x, march_context* m)
{
    if (turns == nullptr) return;
    int direction = 0;
    if (previous != NULL_DOUBLE && x != NULL_DOUBLE) {
        if (previous - x > RES_linear()) direction = 1;
        else if (x - previous > RES_linear()) direction = -1;
    }
    if (index == 1) *second = direction;
    if (direction == 0) return;
    if (*last == -direction) LIS_append_pointer(turns, QCU_new_cvec(m->curve, m->prev_p, m->prev_t));
    *last = direction;
}

// The surface point of a march point on a line of constant u (along_u) or
// constant v of the surface, the running parameter being the curve's: the
// surface evaluated at (the constant, t), accepted when it gives a point
// that coincides with the march point. A running parameter beyond the
// extended range by more than `RES_linear` is found afresh from the point,
// and the fresh point, when its parameter differs by more than
// `RES_linear`, ends the line (`*still_line` cleared). False, the line
// ended, when the evaluation fails or misses the point.
bool point_on_parameter_line(svec* out, bool* still_line, const march_context* m, const cvec* c, bool along_u)
{
    const double constant = along_u ? m->u->low : m->v->low;
    if (constant == NULL_DOUBLE) {  // no constant known yet: not a line of it
        *still_line = false;
        return false;
    }
    svec at{};
    const int status = along_u ? QSU_svec_at_parms(&at, nullptr, 0, 0, constant, c->t, m->surface, false, false)
                               : QSU_svec_at_parms(&at, nullptr, 0, 0, c->t, constant, m->surface, false, false);
    if (status == 1 || at.surface == nullptr || !coincide(at.pvec, c->pvec)) {
        *still_line = false;
        return false;
    }
    *out = at;
    const double running = along_u ? at.v : at.u;
    const interval extended = along_u ? m->extended_v : m->extended_u;
    const bool below = extended.low != NULL_DOUBLE && running < extended.low - RES_linear();
    const bool above = extended.high != NULL_DOUBLE && running > extended.high + RES_linear();
    if (below || above) {
        svec fresh{m->surface, c->pvec, NULL_DOUBLE, NULL_DOUBLE};
        if (QSU_parameterise_svec(&fresh) != 2) {
            const double again = along_u ? fresh.v : fresh.u;
            if (again != NULL_DOUBLE && std::fabs(again - running) > RES_linear()) {
                *out = fresh;
                *still_line = false;
            }
        }
    }
    return true;
}

// The surface point at the parametric middle of the step from the previous
// march point to c, with its parameter-space direction (the curve's tangent
// there, turned the way the march travels), continued from the previous
// point across periodic seams and through degenerate ends. False when any
// of these cannot be had.
bool step_middle_svec(step_point* out, march_context* m, const cvec* c, vector march_tangent)
{
    cvec from{m->curve, m->prev_p, m->prev_t};
    cvec to = *c;
    cvec middle{};
    if (QCU_mid_cvec(&middle, &from, &to, 1) == 4) return false;
    vector tangent{};
    if (QCU_tangent(&tangent, &middle) != 0) return false;
    if (dot(tangent, march_tangent) < 0.0) tangent = -1.0 * tangent;
    svec s{};
    if (svec_near_reference(&s, m->surface, &middle, m->refs, 0.5 * RES_session_linear()) != 0) return false;
    if (QSU_parameterise_svec(&s) == 2) return false;
    s.u = continue_periodic(s.u, m->prev_u, m->period_u);
    s.v = continue_periodic(s.v, m->prev_v, m->period_v);
    if (at_degenerate(s.u, m->space.u_start, m->space.u_end, m->space.u)) s.v = m->prev_v;
    if (at_degenerate(s.v, m->space.v_start, m->space.v_end, m->space.v)) s.u = m->prev_u;
    double du = NULL_DOUBLE, dv = NULL_DOUBLE;
    if (!parameter_direction(&du, &dv, s, tangent)) du = dv = NULL_DOUBLE;
    *out = {s.u, s.v, middle.pvec, du, dv};
    return true;
}

int extreme_callback(MAR_controls*, MAR_step** ring, void* data)
{
    auto* m = static_cast<march_context*>(data);
    MAR_step* step = ring[0];
    cvec* c = step->cvec;
    const bool first = step->index == 0;
    if (step->index == 1 && !m->analytic_curve && coincide(c->pvec, m->end_point) && m->has_previous) {
        const vector d = c->pvec - m->prev_p;
        if (dot(d, d) > 4.0 * RES_linear_squared()) return MAR_halve;
    }

    svec cur{};
    bool found = false;
    if (m->intersection != nullptr && !first) {
        // The march carries the point's parameters on both surfaces.
        const intersection_point record{*c, {step->surface_parms[0], step->surface_parms[2]},
                                        {step->surface_parms[1], step->surface_parms[3]}};
        svec on{};
        on.surface = m->surface;
        if (QCU_intersection_svec(&record, &on)) {
            cur = on;
            found = true;
        }
    }
    if (!found && m->u_line && !first) found = point_on_parameter_line(&cur, &m->u_line, m, c, true);
    if (!found && m->v_line && !first) found = point_on_parameter_line(&cur, &m->v_line, m, c, false);
    if (first) {
        cur.surface = m->surface;
        cur.pvec = c->pvec;
        cur.u = m->start_u;
        cur.v = m->start_v;
        found = true;
    }
    if (!found) {
        if (svec_near_reference(&cur, m->surface, c, m->refs, 0.5 * RES_session_linear()) != 0) {
            m->failed = true;
            return MAR_stop;
        }
        const int p = QSU_parameterise_svec(&cur);
        if (p == 2) {
            m->failed = true;
            return MAR_stop;
        }
        if (p == 1) m->parameterised_1 = true;
    }

    if (!first) {
        cur.u = continue_periodic(cur.u, m->prev_u, m->period_u);
        cur.v = continue_periodic(cur.v, m->prev_v, m->period_v);
        if (at_degenerate(cur.u, m->space.u_start, m->space.u_end, m->space.u)) cur.v = m->prev_v;
        if (at_degenerate(cur.v, m->space.v_start, m->space.v_end, m->space.v)) cur.u = m->prev_u;
        if (!follow_seam(&cur.u, m->prev_u, &m->start_on_u_seam, m->closed_u, m->space.u, false, m->start_u)) {
            m->seam_jump_u = true;
            return MAR_stop;
        }
        if (!follow_seam(&cur.v, m->prev_v, &m->start_on_v_seam, m->closed_v, m->space.v, false, m->start_v)) {
            m->seam_jump_v = true;
            return MAR_stop;
        }
    }

    if (!first) {
        note_travel(m->u_turns, &m->last_dir_u, &m->second_dir_u, step->index, m->prev_u, cur.u, m);
        note_travel(m->v_turns, &m->last_dir_v, &m->second_dir_v, step->index, m->prev_v, cur.v, m);
    }

    if (cur.u != NULL_DOUBLE && !is_null(*m->u)) {
        if (cur.u < m->u->low) m->t_u_min = c->t;
        if (cur.u > m->u->high) m->t_u_max = c->t;
    }
    if (cur.v != NULL_DOUBLE && !is_null(*m->v)) {
        if (cur.v < m->v->low) m->t_v_min = c->t;
        if (cur.v > m->v->high) m->t_v_max = c->t;
    }

    double du = NULL_DOUBLE, dv = NULL_DOUBLE;
    const bool have_dir = parameter_direction(&du, &dv, cur, step->tangent);
    if (have_dir && (m->prev_u == NULL_DOUBLE || m->prev_v == NULL_DOUBLE)) {
        if (std::fabs(du) > 500.0) du = 0.0;
        if (std::fabs(dv) > 500.0) dv = 0.0;
    }
    const step_point here{cur.u, cur.v, c->pvec, have_dir ? du : NULL_DOUBLE, have_dir ? dv : NULL_DOUBLE};
    const step_point before{m->prev_u, m->prev_v, m->prev_p, m->prev_du, m->prev_dv};
    bool split = false;
    if (m->split_turning_steps && m->has_previous &&
        (turn_between(before.u, before.du, here.u, here.du) || turn_between(before.v, before.dv, here.v, here.dv))) {
        // u or v turns inside the step: its two halves bound it more
        // closely than the whole.
        step_point middle{};
        if (step_middle_svec(&middle, m, c, step->tangent)) {
            interval u = *m->u, v = *m->v;
            add_step_to_ranges(&u, &v, middle, &before);
            add_step_to_ranges(&u, &v, here, &middle);
            *m->u = u;
            *m->v = v;
            split = true;
        }
    }
    if (!split) add_step_to_ranges(m->u, m->v, here, m->has_previous ? &before : nullptr);

    m->has_previous = true;
    m->prev_u = cur.u;
    m->prev_v = cur.v;
    m->prev_t = c->t;
    m->prev_p = c->pvec;
    m->prev_du = have_dir ? du : NULL_DOUBLE;
    m->prev_dv = have_dir ? dv : NULL_DOUBLE;

    if (m->u_constant && !is_null(*m->u) && m->u->high - m->u->low > RES_angular()) {
        bool keep = false;
        if (m->u->high - m->u->low <= RES_linear() && cur.v != NULL_DOUBLE) {
            svec at{};
            keep = QSU_svec_at_parms(&at, nullptr, 0, 0, 0.5 * (m->u->low + m->u->high), cur.v, m->surface, false,
                                     false) == 0 &&
                   coincide(at.pvec, c->pvec);
        }
        if (!keep) m->u_constant = false;
    }
    if (m->v_constant && !is_null(*m->v) && m->v->high - m->v->low > RES_angular()) {
        bool keep = false;
        if (m->v->high - m->v->low <= RES_linear() && cur.u != NULL_DOUBLE) {
            svec at{};
            keep = QSU_svec_at_parms(&at, nullptr, 0, 0, cur.u, 0.5 * (m->v->low + m->v->high), m->surface, false,
                                     false) == 0 &&
                   coincide(at.pvec, c->pvec);
        }
        if (!keep) m->v_constant = false;
    }
    if (m->exact_in && !m->u_constant && !m->v_constant) return MAR_stop;
    return MAR_accept;
}

constexpr MAR_step_request extremes_step_request{0, 0, 0, {0, 0}, 1, 0, 0, 1};

// After a complete march: an open piece (or one of a curve whose parameter
// space is not periodic) adds its two ends to both lists; a closed piece of
// a periodic curve turns at its start when it ends travelling against the
// way it set out.
void add_ends_and_closing_turns(march_context* m, cvec* start, cvec* end)
{
    node* curve = start->curve;
    const int kind = QCU_classify_curve(curve);
    const bool closed = (kind == QCU_periodic || kind == QCU_closed) && coincide(start->pvec, end->pvec);
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, curve);
    if (!closed || space.start != 0) {
        for (LIST_s* list : {m->u_turns, m->v_turns}) {
            if (list == nullptr) continue;
            LIS_append_pointer(list, start);
            LIS_append_pointer(list, end);
        }
        return;
    }
    if (m->u_turns != nullptr && m->last_dir_u != 0 && m->last_dir_u == -m->second_dir_u)
        LIS_append_pointer(m->u_turns, QCU_new_cvec(curve, start->pvec, start->t));
    if (m->v_turns != nullptr && m->last_dir_v != 0 && m->last_dir_v == -m->second_dir_v)
        LIS_append_pointer(m->v_turns, QCU_new_cvec(curve, start->pvec, start->t));
}

// A limited blend classes both its u ends degenerate, but its end sections
// are whole arcs: only an end whose section has shrunk to a point stands
// for a degenerate end here, where a point at a degenerate end loses its
// other parameter (otherwise a contact line of the blend, starting at a
// limit, would be taken for the middle of the section).
void keep_only_collapsed_blend_ends(QSU_p_space_class* space, node* surface)
{
    if (type_of(surface) != BLENDED_EDGE_nt || space->v.low == NULL_DOUBLE || space->v.high == NULL_DOUBLE) return;
    const auto collapses = [&](double u) {
        svec low{}, high{};
        if (QSU_svec_at_parms(&low, nullptr, 0, 0, u, space->v.low, surface, false, false) != 0 ||
            QSU_svec_at_parms(&high, nullptr, 0, 0, u, space->v.high, surface, false, false) != 0)
            return true;
        return coincide(low.pvec, high.pvec);
    };
    if (space->u_start == QSU_degenerate && space->u.low != NULL_DOUBLE && !collapses(space->u.low))
        space->u_start = QSU_bounded;
    if (space->u_end == QSU_degenerate && space->u.high != NULL_DOUBLE && !collapses(space->u.high))
        space->u_end = QSU_bounded;
}

bool has_b_geometry(node* surface)
{
    const int t = type_of(surface);
    return t == B_SURFACE_nt || t == PE_SURF_nt || t == PARASURF_nt || t == CPS_nt;
}

}  // namespace

bool QCS__extreme_of_b_curve(interval* u_range, interval* v_range, double* t_u_min, double* t_u_max, double* t_v_min,
                             double* t_v_max, LIST_s* u_turns, LIST_s* v_turns, bool* exact, svec* point, cvec* start,
                             cvec* end, double start_tolerance, double end_tolerance, const vector* start_reference,
                             const vector* end_reference)
{
    // An intersection curve is followed on its own surface node where the
    // given surface is the same geometry as one of them, so that its march
    // points' parameters apply.
    const int curve_type = type_of(start->curve);
    INTERSECTION_s* intersection =
        curve_type == INTERSECTION_nt ? reinterpret_cast<INTERSECTION_s*>(start->curve) : nullptr;
    if (intersection != nullptr && point->surface != intersection->surface[0] &&
        point->surface != intersection->surface[1]) {
        for (node* own : {intersection->surface[0], intersection->surface[1]}) {
            if (own == nullptr || point->surface == nullptr) continue;
            if (COI_duplicate_surface(own, point->surface, NULL_DOUBLE)) {
                point->surface = own;
                break;
            }
        }
    }
    node* surface = point->surface;
    march_context m{};
    m.surface = surface;
    m.space = QSU_p_space_class{QSU_no_parameterisation, QSU_no_parameterisation, {NULL_DOUBLE, NULL_DOUBLE}, false,
                                QSU_no_parameterisation, QSU_no_parameterisation, {NULL_DOUBLE, NULL_DOUBLE}, false};
    QSU_classify_p_space(&m.space, surface);
    keep_only_collapsed_blend_ends(&m.space, surface);
    QSU_p_space_info info{};
    QSU_p_space_data(&info, surface);
    QSU_extended_p_range(&m.extended_u, &m.extended_v, surface);
    const bool periodic_u = m.space.u_start == QSU_periodic, periodic_v = m.space.v_start == QSU_periodic;
    if (periodic_u) m.extended_u = {NULL_DOUBLE, NULL_DOUBLE};
    if (periodic_v) m.extended_v = {NULL_DOUBLE, NULL_DOUBLE};
    m.period_u = periodic_u ? m.space.u.high - m.space.u.low : NULL_DOUBLE;
    m.period_v = periodic_v ? m.space.v.high - m.space.v.low : NULL_DOUBLE;
    m.closed_u = !periodic_u && info.u_closed && m.space.u.low != NULL_DOUBLE && m.space.u.high != NULL_DOUBLE;
    m.closed_v = !periodic_v && info.v_closed && m.space.v.low != NULL_DOUBLE && m.space.v.high != NULL_DOUBLE;
    if (start_reference != nullptr) m.refs[0] = {true, *start_reference, start_tolerance};
    if (end_reference != nullptr) m.refs[1] = {true, *end_reference, end_tolerance};
    m.u = u_range;
    m.v = v_range;
    m.end_point = end->pvec;
    m.curve = start->curve;
    m.u_turns = u_turns;
    m.v_turns = v_turns;
    m.intersection = intersection;
    m.split_turning_steps = intersection != nullptr && type_of(intersection->surface[0]) == B_SURFACE_nt &&
                            type_of(intersection->surface[1]) == B_SURFACE_nt;
    m.analytic_curve = curve_type == LINE_nt || curve_type == CIRCLE_nt || curve_type == ELLIPSE_nt;
    m.exact_in = *exact;
    *exact = false;
    *t_u_min = *t_u_max = *t_v_min = *t_v_max = NULL_DOUBLE;

    // The start point and its parameters.
    if (start->t == NULL_DOUBLE) QCU_parameterise_b_curve(start, end);
    svec s{};
    const bool found = svec_near_reference(&s, surface, start, m.refs, 0.5 * RES_session_linear()) == 0;
    const int parameterised = found ? QSU_parameterise_svec(&s) : 2;
    if (parameterised == 2) {
        ERR_report(module_name, file_label, "extreme_of_b_curve", ERR_mild_internal, 0, "failed to parameterise svec\n");
        *u_range = {NULL_DOUBLE, NULL_DOUBLE};
        *v_range = {NULL_DOUBLE, NULL_DOUBLE};
        return false;
    }
    const bool started_with_1 = parameterised == 1;
    // A start at a degenerate end of u has no v of its own, and one at a
    // degenerate end of v no u; a corner degenerate both ways has neither.
    const bool at_u_end = at_degenerate(s.u, m.space.u_start, m.space.u_end, m.space.u);
    const bool at_v_end = at_degenerate(s.v, m.space.v_start, m.space.v_end, m.space.v);
    if (at_u_end) s.v = NULL_DOUBLE;
    if (at_v_end) s.u = NULL_DOUBLE;
    *point = s;

    const bool free_curve = curve_type != PE_CURVE_nt && curve_type != INTERSECTION_nt;
    double start_u = s.u, start_v = s.v;
    bool rerun_u = false, rerun_v = false;
    for (;;) {
        *u_range = {start_u, start_u};
        *v_range = {start_v, start_v};
        if (start_u == NULL_DOUBLE) *u_range = {NULL_DOUBLE, NULL_DOUBLE};
        if (start_v == NULL_DOUBLE) *v_range = {NULL_DOUBLE, NULL_DOUBLE};
        m.start_u = start_u;
        m.start_v = start_v;
        m.has_previous = false;
        m.prev_u = m.prev_v = m.prev_t = m.prev_du = m.prev_dv = NULL_DOUBLE;
        m.u_line = m.v_line = free_curve;
        m.u_constant = m.v_constant = true;
        m.start_on_u_seam = on_seam(start_u, m.closed_u, m.space.u);
        m.start_on_v_seam = on_seam(start_v, m.closed_v, m.space.v);
        m.seam_jump_u = m.seam_jump_v = false;
        m.failed = false;
        m.parameterised_1 = started_with_1;
        m.t_u_min = m.t_u_max = m.t_v_min = m.t_v_max = start->t;
        m.last_dir_u = m.last_dir_v = m.second_dir_u = m.second_dir_v = 0;
        if (u_turns != nullptr) LIS_clear(u_turns);
        if (v_turns != nullptr) LIS_clear(v_turns);

        MAR_result result{};
        MAR_control(&result, start, end, nullptr, nullptr, &extremes_step_request, extreme_callback, &m);
        *t_u_min = m.t_u_min;
        *t_u_max = m.t_u_max;
        *t_v_min = m.t_v_min;
        *t_v_max = m.t_v_max;

        // A march that jumped across the seam it started on runs again from
        // the other seam value; u first, then v, each at most once.
        if (m.seam_jump_u && !rerun_u) {
            rerun_u = true;
            start_u = std::fabs(start_u - m.space.u.low) <= RES_angular() ? m.space.u.high : m.space.u.low;
            continue;
        }
        if (m.seam_jump_v && !rerun_v) {
            rerun_v = true;
            start_v = std::fabs(start_v - m.space.v.low) <= RES_angular() ? m.space.v.high : m.space.v.low;
            continue;
        }
        if (m.failed || result.status == MAR_failure || m.seam_jump_u || m.seam_jump_v) {
            *u_range = {NULL_DOUBLE, NULL_DOUBLE};
            *v_range = {NULL_DOUBLE, NULL_DOUBLE};
            return false;
        }
        if (result.status == MAR_stopped_by_external) return true;  // an isoparameter-only request stopped early
        break;
    }

    bool ok = true;
    if (is_null(*u_range)) {
        if (m.space.u.low != NULL_DOUBLE && m.space.u.high != NULL_DOUBLE) {
            *u_range = m.space.u;
        } else {
            ERR_report(module_name, file_label, "extreme_of_b_curve", ERR_mild_internal, 0, "Can't bound face in u");
            ok = false;
        }
    }
    if (is_null(*v_range)) {
        if (m.space.v.low != NULL_DOUBLE && m.space.v.high != NULL_DOUBLE) {
            *v_range = m.space.v;
        } else {
            ERR_report(module_name, file_label, "extreme_of_b_curve", ERR_mild_internal, 0, "Can't bound face in v");
            ok = false;
        }
    }
    if (u_turns != nullptr || v_turns != nullptr) add_ends_and_closing_turns(&m, start, end);
    // A direction that stays unbounded fails the call, but the other range
    // is still finished below and returned; the null range is left alone.

    // A line of constant u or v: the collapsed range and the span of the
    // other parameter between the two ends, which is exact.
    if (m.u_constant && !m.v_constant && !is_null(*u_range)) {
        const double c = 0.5 * (u_range->low + u_range->high);
        *u_range = {c, c};
        const interval span = QCS_parm_span_of_isoparm(start, end, surface, false, m.prev_v >= start_v);
        if (!is_null(span)) {
            *v_range = span;
            *exact = true;
        }
    } else if (m.v_constant && !m.u_constant && !is_null(*v_range)) {
        const double c = 0.5 * (v_range->low + v_range->high);
        *v_range = {c, c};
        const interval span = QCS_parm_span_of_isoparm(start, end, surface, true, m.prev_u >= start_u);
        if (!is_null(span)) {
            *u_range = span;
            *exact = true;
        }
    }

    // Clamping at degenerate ends and at bounded ends of free-form-less
    // surfaces.
    const bool b_geometry = has_b_geometry(surface);
    auto clamp = [&](interval& r, int start_class, int end_class, interval natural, bool allow) {
        if (!allow || is_null(r)) return;
        if ((start_class == QSU_degenerate || (start_class == QSU_bounded && !b_geometry)) &&
            natural.low != NULL_DOUBLE && r.low < natural.low)
            r.low = natural.low;
        if ((end_class == QSU_degenerate || (end_class == QSU_bounded && !b_geometry)) &&
            natural.high != NULL_DOUBLE && r.high > natural.high)
            r.high = natural.high;
    };
    clamp(*u_range, m.space.u_start, m.space.u_end, m.space.u, true);
    clamp(*v_range, m.space.v_start, m.space.v_end, m.space.v,
          !(type_of(surface) == BLENDED_EDGE_nt && m.parameterised_1));

    if (!*exact) {
        auto base = [](interval& r, interval natural, double period) {
            if (period == NULL_DOUBLE || is_null(r)) return;
            if (r.high - r.low > period) {
                r = natural;
                return;
            }
            const double from = r.low >= natural.low ? r.low : r.low - period;
            const double k = std::trunc((from - natural.low) / period);
            r.low -= k * period;
            r.high -= k * period;
        };
        base(*u_range, m.space.u, m.period_u);
        base(*v_range, m.space.v, m.period_v);
    }
    return ok;
}

namespace {

// The isoparameter path: under the session resolution, the exact ranges of
// a curve that runs along a parameter line, with the point at its end.
bool isoparameter_path(interval* u_range, interval* v_range, bool* exact, svec* point, cvec* start, cvec* end)
{
    QCS_isoparm record{};
    QCS_isoparm_query query{start, end, point->surface, 1, 0, 1};
    bool found = false;
    {
        const RES_linear_scope session(RES_session_linear());
        found = QCS_bcurve_isoparameter(&record, &query);
    }
    if (!found) return false;
    const double running_end = record.sense == 0 ? record.span.high : record.span.low;
    if (record.u_or_v == 0) {
        *u_range = {record.value, record.value};
        *v_range = record.span;
        point->u = record.value;
        point->v = running_end;
    } else {
        *v_range = {record.value, record.value};
        *u_range = record.span;
        point->v = record.value;
        point->u = running_end;
    }
    point->pvec = end->pvec;
    *exact = true;
    return true;
}

}  // namespace

bool QCS_bcurve_extremes(interval* u_range, interval* v_range, bool* exact, svec* point, cvec* start, cvec* end,
                         bool try_isoparameter)
{
    if (try_isoparameter && isoparameter_path(u_range, v_range, exact, point, start, end)) return true;
    double t[4];
    return QCS__extreme_of_b_curve(u_range, v_range, &t[0], &t[1], &t[2], &t[3], nullptr, nullptr, exact, point, start,
                                   end, NULL_DOUBLE, NULL_DOUBLE, nullptr, nullptr);
}

bool QCS_tol_bcurve_extremes(interval* u_range, interval* v_range, bool* exact, svec* point, tol_bounded_curve curve,
                             bool try_isoparameter)
{
    cvec start{curve.start->curve, curve.start->pvec, curve.start->t};
    cvec end{curve.end->curve, curve.end->pvec, curve.end->t};
    if (try_isoparameter && isoparameter_path(u_range, v_range, exact, point, &start, &end)) return true;
    const bool start_ref = curve.start->tol != NULL_DOUBLE && curve.start->cntr.x != NULL_DOUBLE;
    const bool end_ref = curve.end->tol != NULL_DOUBLE && curve.end->cntr.x != NULL_DOUBLE;
    const vector start_centre = curve.start->cntr, end_centre = curve.end->cntr;
    double t[4];
    return QCS__extreme_of_b_curve(u_range, v_range, &t[0], &t[1], &t[2], &t[3], nullptr, nullptr, exact, point,
                                   &start, &end, curve.start->tol, curve.end->tol, start_ref ? &start_centre : nullptr,
                                   end_ref ? &end_centre : nullptr);
}

bool QCS_b_curve_uv_box(interval* u, interval* v, bool* along_isoparameter, svec* point, tol_bounded_curve curve)
{
    *along_isoparameter = false;
    return QCS_tol_bcurve_extremes(u, v, along_isoparameter, point, curve, true);
}

bool QCS_bcurve_extreme_cvecs(cvec* at_u_min, cvec* at_u_max, cvec* at_v_min, cvec* at_v_max, LIST_s** u_turns,
                              LIST_s** v_turns, bool* exact, svec* point, cvec* start, cvec* end)
{
    *u_turns = LIS_create(LIS_pointer_type, LIS_temporary);
    *v_turns = LIS_create(LIS_pointer_type, LIS_temporary);
    interval u{}, v{};
    double t[4];
    if (!QCS__extreme_of_b_curve(&u, &v, &t[0], &t[1], &t[2], &t[3], *u_turns, *v_turns, exact, point, start, end,
                                 NULL_DOUBLE, NULL_DOUBLE, nullptr, nullptr))
        return false;
    cvec* at[4] = {at_u_min, at_u_max, at_v_min, at_v_max};
    for (int i = 0; i < 4; ++i)
        if (QCU_cvec_at_parm(at[i], nullptr, 0, t[i], start->curve) == 4) return false;
    return true;
}
