// Where a bounded piece of an SP-curve meets given constant-u and
// constant-v lines of its surface. The work is done in the surface's
// parameter plane: the SP-curve's B-curve is marched from one end of the
// piece to the other and every step is examined for the lines it crossed,
// touched, arrived on, ran along or left, and for a turn of a coordinate
// inside the step.
//
// Invariants:
// - the model is never changed: a B-curve that must be marched with the
//   other sense is marched as a temporary copy carrying that sense;
// - the caller's line arrays are never changed (working copies);
// - nothing unwinds but the type check of the curve: a failed evaluation,
//   relaxation or root search loses the hit concerned with a warning;
// - the caller's first record is filled by the first hit, later hits are
//   appended at the tail in the current temporary frame.
#include "kernel/intersect/icc.h"

#include "kernel/base/err.h"
#include "kernel/data/ds.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/sol.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/mar.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "ICC";
constexpr const char* file_label = "ICC_SP_CURVE_PARM_LINES";
constexpr double turning_angle = 0.4;
constexpr double step_factor = 1.2;

bool is_null(double x) { return x == NULL_DOUBLE; }

void warn(const char* routine, const char* message)
{
    ERR_report(module_name, file_label, routine, ERR_warning, 0, message);
}

// ---------------------------------------------------------------- results

bool record_empty(const ICC_parm_line_result* r) { return is_null(r->u) && is_null(r->v) && is_null(r->t); }

void clear_record(ICC_parm_line_result* r)
{
    *r = {NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, 1, 0, 0, ICC_behaviour_along, nullptr};
}

bool list_empty(const ICC_parm_line_result* first) { return record_empty(first) && first->next == nullptr; }

void add_parm_line_result(ICC_parm_line_result* results, double u, double v, double t, bool u_line, bool runs_along,
                          int at_end, int behaviour)
{
    ICC_parm_line_result* last = results;
    while (last->next != nullptr) last = last->next;
    ICC_parm_line_result* r = last;
    if (!record_empty(last)) {
        r = static_cast<ICC_parm_line_result*>(DS_alloc(static_cast<int>(sizeof(ICC_parm_line_result)), 2, nullptr));
        last->next = r;
    }
    *r = {u, v, t, static_cast<unsigned char>(u_line), static_cast<unsigned char>(runs_along), at_end, behaviour,
          nullptr};
}

// ---------------------------------------------------------------- tests of one hit

int sign_within(double d, double tolerance) { return d > tolerance ? 1 : d < -tolerance ? -1 : 0; }

// The behaviour code of a hit on line L from the coordinate before and
// after it (codes for v lines; u lines 4 less).
int classify_behaviour(double before, double L, double after, bool u_line, int at_end, double tolerance)
{
    constexpr const char* routine = "classify_behaviour";
    const double d1 = before - L, d2 = after - L;
    const int s1 = sign_within(d1, tolerance), s2 = sign_within(d2, tolerance);
    int code = ICC_behaviour_along;
    if (s1 * s2 < 0) {
        code = s1 > 0 ? 5 : 4;
    } else if (s1 != 0 && s1 == s2) {
        code = s1 < 0 ? 6 : 7;
    } else if ((s1 == 0) != (s2 == 0)) {
        const int other = s1 == 0 ? s2 : s1;
        if (at_end == 0)
            code = other < 0 ? 6 : 7;
        else if (other < 0)
            code = s1 == 0 ? 5 : 4;
        else
            code = s1 > 0 ? 5 : 4;
    } else if (s1 == 0 && s2 == 0) {
        const int e1 = sign_within(d1, RES_relative), e2 = sign_within(d2, RES_relative);
        if (e1 == 0 || e2 == 0) {
            code = ICC_behaviour_along;
        } else if (e1 == -e2) {
            code = d2 < 0.0 ? 6 : 7;
        } else if (e1 == e2) {
            code = e1 > 0 ? 7 : 6;
        } else {
            // Signs are -1, 0 or 1, so the cases above are all there are;
            // this answer stands for a sign function that ever gives more.
            ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                       "Messed up evaluating exact parameter differences");
            return ICC_behaviour_along;
        }
        if (code == ICC_behaviour_along) return code;
    } else {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                   "Messed up evaluating parameter differences");
        return ICC_behaviour_along;
    }
    return code == ICC_behaviour_along ? code : (u_line ? code - 4 : code);
}

// The piece's ends and what the end test needs of its curve.
struct piece_ends {
    double start_t, end_t;
    bool periodic, closed;
    double lo, hi;
    double t_tolerance;
};

// 1 when t is an end of the bounded piece, else 0.
int end_of_bounded_piece(const piece_ends& e, double t, bool t_unchanged)
{
    const double period = e.hi - e.lo;
    if (!t_unchanged && e.periodic && period > 0.0) {
        while (t >= e.lo + period) t -= period;
        while (t < e.lo) t += period;
    }
    const auto meets = [&](double x) {
        return std::fabs(x - e.start_t) <= e.t_tolerance || std::fabs(x - e.end_t) <= e.t_tolerance;
    };
    if (meets(t)) return 1;
    if (e.closed && !e.periodic && !t_unchanged) {
        if (std::fabs(t - e.lo) <= e.t_tolerance && meets(t + period)) return 1;
        if (std::fabs(t - e.hi) <= e.t_tolerance && meets(t - period)) return 1;
    }
    return 0;
}

// The lines met going from p to c (each bound widened by the tolerance),
// in the order met; `*lands` when c lies on the last listed line.
int lines_crossed_in_step(int* indices, bool* lands, double p, double c, int n, const double* values,
                          double tolerance)
{
    const double low = std::min(p, c) - tolerance, high = std::max(p, c) + tolerance;
    int count = 0;
    for (int k = 0; k < n; ++k) {
        const int i = c <= p ? n - 1 - k : k;
        if (values[i] >= low && values[i] <= high) indices[count++] = i;
    }
    *lands = count > 0 && std::fabs(c - values[indices[count - 1]]) <= tolerance;
    return count;
}

// ---------------------------------------------------------------- the march

struct uvt {
    double u = NULL_DOUBLE, v = NULL_DOUBLE, t = NULL_DOUBLE;
    vector tangent = null_vector;  // d(u, v)/dt
};

// Per direction: the point before the curve arrived on a line, the
// parameter of the arrival, and whether it is on a line, running along it,
// and whether the run began at the piece's start.
struct arrival_record {
    double u_before = NULL_DOUBLE, v_before = NULL_DOUBLE, t = NULL_DOUBLE;
    bool on_line = false, running = false, from_start = false;
};

struct march_context {
    ICC_parm_line_result* results;
    node* curve;  // the B-curve marched
    const cvec* start;
    const cvec* end;
    piece_ends ends;
    bool closed_piece;
    bool b_curve_closed;
    int piece_flag;
    int n[2];
    const double* values[2];
    double max_step, min_step;
    uvt previous, current;
    int steps = 0;
    double start_coordinate[2] = {NULL_DOUBLE, NULL_DOUBLE};
    arrival_record arrival[2];
    double tolerance[2];  // u, v
    double travel = 1.0;  // -1 when the march runs towards decreasing t
    bool found = false;
};

double coordinate(int dir, double u, double v) { return dir == 0 ? u : v; }
double component(int dir, vector w) { return dir == 0 ? w.x : w.y; }

bool evaluate(uvt* out, node* curve, double t, bool derivative)
{
    cvec at{};
    vector d[2] = {null_vector, null_vector};
    if (QCU_cvec_at_parm(&at, derivative ? d : nullptr, derivative ? 1 : 0, t, curve) == 4) return false;
    out->u = at.pvec.x;
    out->v = at.pvec.y;
    out->t = at.t == NULL_DOUBLE ? t : at.t;
    out->tangent = derivative ? d[1] : null_vector;
    return true;
}

struct line_function {
    node* curve;
    double value;
    int dir;
};

int evaluate_u_or_v(double* out, double t, void* data)
{
    const auto* f = static_cast<const line_function*>(data);
    uvt p;
    if (!evaluate(&p, f->curve, t, false)) {
        warn("evaluate_u_or_v", "QCU_cvec_at_parm failed - failing REL_two_point external");
        *out = NULL_DOUBLE;
        return 2;
    }
    *out = coordinate(f->dir, p.u, p.v) - f->value;
    return 0;
}

int evaluate_u_or_v_tang(double* out, double t, void* data)
{
    const auto* f = static_cast<const line_function*>(data);
    uvt p;
    if (!evaluate(&p, f->curve, t, true)) {
        warn("evaluate_u_or_v_tang", "QCU_cvec_at_parm failed - failing REL_two_point external");
        *out = NULL_DOUBLE;
        return 2;
    }
    *out = component(f->dir, p.tangent);
    return 0;
}

double speed(const uvt& p)
{
    if (vector_is_null(p.tangent)) return 1.0;
    const double s = std::sqrt(p.tangent.x * p.tangent.x + p.tangent.y * p.tangent.y);
    return s > RES_small ? s : 1.0;
}

bool at_piece_end(const march_context& m, double t) { return std::fabs(t - m.end->t) <= m.ends.t_tolerance; }

// Records a hit at (u, v, t) on line L with the behaviour from `before` and
// `after`.
void record_hit(march_context& m, int dir, const uvt& at, double L, double before, double after)
{
    const int at_end = end_of_bounded_piece(m.ends, at.t, false);
    add_parm_line_result(m.results, at.u, at.v, at.t, dir == 0, false, at_end,
                         classify_behaviour(before, L, after, dir == 0, at_end, m.tolerance[dir]));
    m.found = true;
}

// The behaviour of the first hit of a closed piece from the remembered
// start coordinate.
void complete_first_hit(march_context& m, int dir, double L, double p)
{
    if (is_null(m.start_coordinate[dir]) || record_empty(m.results)) return;
    m.results->behaviour = classify_behaviour(p, L, m.start_coordinate[dir], dir == 0, m.results->at_end,
                                              m.tolerance[dir]);
}

// Removes an earlier hit of the same line kind at (u, v); the new hit's
// behaviour becomes a crossing code.
void replace_duplicate_result(march_context& m, double u, double v, bool u_line, bool increasing, int* behaviour)
{
    const double tol = m.tolerance[u_line ? 0 : 1];
    ICC_parm_line_result* previous = nullptr;
    for (ICC_parm_line_result* r = m.results; r != nullptr; previous = r, r = r->next) {
        if (record_empty(r) || (r->u_line != 0) != u_line || is_null(r->u) || is_null(r->v)) continue;
        if (std::fabs(r->u - u) > tol || std::fabs(r->v - v) > tol) continue;
        if (previous == nullptr) {
            if (r->next != nullptr) {
                ICC_parm_line_result* moved = r->next;
                *r = *moved;
            } else {
                clear_record(r);
            }
        } else {
            previous->next = r->next;
        }
        break;
    }
    *behaviour = u_line ? (increasing ? 0 : 1) : (increasing ? 4 : 5);
}

// The crossing of line L in [a, b]; false (with a warning) when it cannot
// be found or evaluated.
bool find_crossing(uvt* at, march_context& m, int dir, double L, double a, double b, double scale)
{
    line_function f{m.curve, L, dir};
    double root = NULL_DOUBLE;
    if (REL_two_point(&root, a, b, scale, NULL_DOUBLE, evaluate_u_or_v, nullptr, nullptr, true, &f) != 0) {
        warn("seek_intersections_u_or_v", "REL_two_point failed - abandoning step");
        return false;
    }
    if (!evaluate(at, m.curve, root, false)) {
        warn("seek_intersections_u_or_v", "QCU_cvec_at_parm failed - abandoning step");
        return false;
    }
    return true;
}

void seek_intersections_u_or_v(march_context& m, int dir)
{
    constexpr const char* routine = "seek_intersections_u_or_v";
    const uvt& P = m.previous;
    const uvt& C = m.current;
    const double p = coordinate(dir, P.u, P.v), c = coordinate(dir, C.u, C.v);
    const double tol = m.tolerance[dir];
    const int n = m.n[dir];
    const double* values = m.values[dir];
    arrival_record& arr = m.arrival[dir];
    const bool first_step = m.steps == 1;

    SOL_work_array<20> work(n);
    int* indices = reinterpret_cast<int*>(work.get());
    bool lands = false;
    const int count = lines_crossed_in_step(indices, &lands, p, c, n, values, tol);
    bool skip_first = arr.on_line;
    if (first_step && count > 0 && std::fabs(p - values[indices[0]]) <= tol) {
        arr = {P.u, P.v, P.t, true, false, false};
        skip_first = true;
    }
    const double before_arrival = coordinate(dir, arr.u_before, arr.v_before);
    const bool exception = m.piece_flag == 1 && m.b_curve_closed;

    for (int i = 0; i < count; ++i) {
        const double L = values[indices[i]];
        const bool leaving_slot = skip_first && i == 0;
        if (!leaving_slot && !(lands && i == count - 1)) {
            uvt at;
            if (!find_crossing(&at, m, dir, L, P.t, C.t, speed(C))) continue;
            if (std::fabs(coordinate(dir, at.u, at.v) - L) <= tol) record_hit(m, dir, at, L, p, c);
        } else if (leaving_slot && !(lands && count == 1)) {
            if (!arr.running) {
                record_hit(m, dir, P, L, before_arrival, c);
                if (first_step && m.closed_piece && !vector_is_null(P.tangent) &&
                    std::fabs(component(dir, P.tangent)) < tol)
                    m.start_coordinate[dir] = c;
            } else if (!arr.from_start) {
                uvt mid;
                if (!evaluate(&mid, m.curve, 0.5 * (arr.t + P.t), false)) {
                    warn(routine, "QCU_cvec_at_parm failed - abandoning step");
                } else {
                    if (std::fabs(coordinate(dir, mid.u, mid.v) - L) > tol)
                        warn(routine, dir == 0 ? "Solution in region of coincidence not on u parm line"
                                               : "Solution in region of coincidence not on v parm line");
                    record_hit(m, dir, mid, L, before_arrival, c);
                }
            } else {
                // The run began at the piece's start: the hit is the start
                // point relaxed onto the B-curve.
                REL_cu_est_s estimate{};
                REL_est_parm_on_curve(&estimate, m.curve, m.start->pvec);
                cvec relaxed{};
                int status = 0;
                uvt s;
                if (!REL_to_curve(&relaxed, &status, REL_orthogonal, &estimate, 0) || is_null(relaxed.t) ||
                    !evaluate(&s, m.curve, relaxed.t, false)) {
                    ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "REL failed");
                    warn(routine, "QCU_cvec_at_parm failed - abandoning step");
                } else {
                    record_hit(m, dir, s, L, before_arrival, c);
                }
            }
            arr = {};
        } else if (leaving_slot) {
            // Staying on the line: the curve runs along it.
            if (at_piece_end(m, C.t)) {
                if (m.closed_piece)
                    complete_first_hit(m, dir, L, p);
                else if (!exception)
                    record_hit(m, dir, C, L, before_arrival, c);
            }
            arr.running = true;
            if (first_step) arr.from_start = true;
        } else {
            // Arriving on the last line.
            if (at_piece_end(m, C.t)) {
                if (m.closed_piece)
                    complete_first_hit(m, dir, L, p);
                else if (!exception)
                    record_hit(m, dir, C, L, p, c);
            }
            arr = {P.u, P.v, C.t, true, false, false};
        }
    }

    // A turn of the coordinate inside the step.
    const double rate_p = vector_is_null(P.tangent) ? 0.0 : component(dir, P.tangent);
    const double rate_c = vector_is_null(C.tangent) ? 0.0 : component(dir, C.tangent);
    if (rate_p * rate_c < 0.0 && std::fabs(rate_p * rate_c) > RES_angular()) {
        line_function f{m.curve, 0.0, dir};
        double t_tan = NULL_DOUBLE;
        if (REL_two_point(&t_tan, P.t, C.t, speed(C), NULL_DOUBLE, evaluate_u_or_v_tang, &rate_p, &rate_c, true,
                          &f) != 0) {
            warn(routine, "REL_two_point failed to find tangency");
            return;
        }
        uvt T;
        if (!evaluate(&T, m.curve, t_tan, false)) {
            warn(routine, "QCU_cvec_at_parm failed at tangency - abandoning step");
            return;
        }
        const double x = coordinate(dir, T.u, T.v);
        bool touched = false;
        for (int k = 0; k < n; ++k)
            if (std::fabs(x - values[k]) <= tol) {
                record_hit(m, dir, T, values[k], p, c);
                touched = true;
                break;
            }
        const bool p_side = std::fabs(x - p) < std::fabs(x - c);
        const double nearer = p_side ? p : c;
        SOL_work_array<20> twice_work(n);
        int* twice = reinterpret_cast<int*>(twice_work.get());
        bool unused = false;
        const int n_twice = lines_crossed_in_step(twice, &unused, nearer, x, n, values, tol);
        for (int k = 0; k < n_twice; ++k) {
            const double L = values[twice[k]];
            if (std::fabs(L - x) <= tol) continue;
            const bool on_p = p_side && std::fabs(L - p) <= tol;
            const bool on_c = !p_side && std::fabs(L - c) <= tol;
            // Each crossing is found and recorded in turn: one that cannot
            // be found loses only itself.
            for (const bool second : {false, true}) {
                uvt at = second ? C : P;
                if (second ? !on_c && !find_crossing(&at, m, dir, L, t_tan, C.t, speed(C))
                           : !on_p && !find_crossing(&at, m, dir, L, P.t, t_tan, speed(C)))
                    continue;
                const int at_end = end_of_bounded_piece(m.ends, at.t, false);
                int behaviour = second ? classify_behaviour(x, L, c, dir == 0, at_end, tol)
                                       : classify_behaviour(p, L, x, dir == 0, at_end, tol);
                if (touched && ((!second && on_p) || (second && on_c)))
                    replace_duplicate_result(m, at.u, at.v, dir == 0, second ? c > x : x > p, &behaviour);
                add_parm_line_result(m.results, at.u, at.v, at.t, dir == 0, false, at_end, behaviour);
                m.found = true;
            }
        }
    }
}

int check_parm_line_step(MAR_controls* controls, MAR_step** ring, void* data)
{
    auto* m = static_cast<march_context*>(data);
    const MAR_step* step = ring[0];
    uvt point;
    if (!evaluate(&point, m->curve, step->cvec->t, true)) return MAR_stop;
    point.tangent = m->travel * point.tangent;  // along the march
    if (step->index == 0 || is_null(m->current.t)) {
        m->previous = m->current;
        m->current = point;
        return MAR_accept;
    }
    // A step that moved against the direction both tangents agree on
    // folded back over a turn: halve it.
    for (int dir = 0; dir < 2; ++dir) {
        if (m->n[dir] == 0) continue;
        const int s0 = sign_within(component(dir, m->current.tangent), RES_linear());
        const int s1 = sign_within(component(dir, point.tangent), RES_linear());
        const double moved = coordinate(dir, point.u, point.v) - coordinate(dir, m->current.u, m->current.v);
        if (s0 != 0 && s0 == s1 && s0 * moved < -RES_linear()) return MAR_halve;
    }
    const uvt from = m->current;
    m->previous = m->current;
    m->current = point;
    ++m->steps;
    for (int dir = 0; dir < 2; ++dir)
        if (m->n[dir] > 0) seek_intersections_u_or_v(*m, dir);

    double d = RES_ten_size();
    for (int dir = 0; dir < 2; ++dir)
        for (int k = 0; k < m->n[dir]; ++k)
            d = std::min(d, std::fabs(coordinate(dir, from.u, from.v) - m->values[dir][k]));
    if (controls != nullptr) {
        controls->max_step = std::min(std::max(step_factor * d, m->min_step), m->max_step);
        controls->changed = 1;
    }
    return MAR_accept;
}

// Marches one piece of the B-curve; true when the list is no longer empty.
bool intersect_piece_with_lines(march_context& m, cvec* start, cvec* end)
{
    MAR_controls controls{0.0, turning_angle, m.max_step, 1, 0};
    const MAR_step_request request{0, 0, 0, {0, 0}, 1, 0, 0, 0};
    MAR_result result{};
    MAR_control(&result, start, end, &controls, nullptr, &request, check_parm_line_step, &m);
    return !list_empty(m.results);
}

bool points_coincide(vector p, vector q)
{
    const vector d = MAT_snap_small_components(p - q);
    return dot(d, d) <= RES_linear_squared();
}

// Marches the piece from `start` to `end` with a fresh state.
bool march_piece(march_context& m, cvec* start, cvec* end, int piece_flag)
{
    m.start = start;
    m.end = end;
    m.piece_flag = piece_flag;
    // Closed in (u, v): a piece whose ends meet only on the surface (a
    // period apart) is open here.
    m.closed_piece = points_coincide(start->pvec, end->pvec);
    m.previous = {};
    m.current = {};
    m.steps = 0;
    m.start_coordinate[0] = m.start_coordinate[1] = NULL_DOUBLE;
    m.arrival[0] = {};
    m.arrival[1] = {};
    return intersect_piece_with_lines(m, start, end);
}

// Pulls x into [low, low + period) by whole periods; false (x unchanged)
// when it cannot be done in a bounded number of steps.
bool pull_into(double* x, double low, double period)
{
    if (!(period > 0.0) || is_null(*x)) return false;
    const double k = std::floor((*x - low) / period);
    if (!(std::fabs(k) < 1e9)) return false;
    double y = *x - k * period;
    if (y >= low + period) y -= period;
    if (y < low) y += period;
    *x = y;
    return true;
}

// Pulls every line value into [low, low + period).
void pull_parm_lines_into_uv_box(double* values, int n, double low, double period)
{
    for (int i = 0; i < n; ++i)
        if (!pull_into(&values[i], low, period))
            ERR_report(module_name, file_label, "pull_parm_lines_into_uv_box", ERR_warning, 0,
                       "Parameter $f invalid, should abort", values[i]);
}

// Drops the values outside [low - tolerance, high + tolerance].
int discard_lines_outside_box(double* values, int n, interval range, double tolerance)
{
    int kept = 0;
    for (int i = 0; i < n; ++i)
        if (!(values[i] <= range.low - tolerance) && !(values[i] >= range.high + tolerance)) values[kept++] = values[i];
    return kept;
}

}  // namespace

bool ICC_sp_curve_parm_lines(ICC_parm_line_result* first, unsigned char* isoparameter,
                             unsigned char skip_isoparameter_test, const cvec* start, const cvec* end, int n_u,
                             int n_v, const double* u_values, const double* v_values)
{
    constexpr const char* routine = "ICC_sp_curve_parm_lines";
    node* curve = start->curve;
    if (curve == nullptr || DS_node_type(curve) != SP_CURVE_nt)
        ERR_report(module_name, file_label, routine, ERR_exception, 0, "SP-curve expected, $=node received",
                   static_cast<void*>(curve));
    auto* sp = reinterpret_cast<SP_CURVE_s*>(curve);
    node* surface = sp->surface;
    node* b_curve = reinterpret_cast<node*>(sp->b_curve);

    n_u = std::max(n_u, 0);
    n_v = std::max(n_v, 0);
    SOL_work_array<20> u_work(n_u), v_work(n_v);
    double* us = u_work.get();
    double* vs = v_work.get();
    std::copy(u_values, u_values + n_u, us);
    std::copy(v_values, v_values + n_v, vs);

    const double R = RES_linear();
    double u_scale = NULL_DOUBLE, v_scale = NULL_DOUBLE;
    QSU_parameter_scale(&u_scale, &v_scale, surface);
    double t_scale = QCU_parameter_scale(curve);
    const auto floor_scale = [R](double s) { return is_null(s) || std::fabs(s) <= R ? R : std::fabs(s); };
    u_scale = floor_scale(u_scale);
    v_scale = floor_scale(v_scale);
    t_scale = floor_scale(t_scale);
    const double u_tol = R / u_scale, v_tol = R / v_scale, t_tol = R / t_scale;

    interval ub{}, vb{};
    const bool have_box = QCU_sp_curve_uv_box(&ub, &vb, start, end, false);
    if (!have_box) {
        warn(routine, "Failed to get parameter_box");
    } else {
        n_u = discard_lines_outside_box(us, n_u, ub, u_tol);
        n_v = discard_lines_outside_box(vs, n_v, vb, v_tol);
        if (n_u == 0 && n_v == 0) return false;
    }

    interval natural{};
    QCU_sp_curve_interval(&natural, sp);
    const bool periodic = QCU_sp_curve_is_periodic(sp);
    const auto* b = reinterpret_cast<const B_CURVE_s*>(b_curve);
    const bool b_closed = b->nurbs != nullptr && b->nurbs->closed;
    const bool b_periodic = b->nurbs != nullptr && b->nurbs->periodic;
    const piece_ends ends{start->t, end->t, periodic, b_closed, natural.low, natural.high, t_tol};

    // The piece runs from its start to its end in the SP-curve's own sense:
    // the SP-curve at t is its surface at the B-curve's (u, v) at t, and
    // its piece, its box and the direction of its crossings follow the
    // SP-curve's sense alone. A B-curve's sense plays no part in it (a
    // stored '-' is no reversal of the SP-curve).
    const char wanted = sp->sense == '-' ? '-' : '+';
    // A piece of a periodic curve wraps the seam (its natural start) when
    // neither end lies there and, unless the piece is closed, the seam lies
    // within the piece.
    bool wraps = false;
    if (periodic) {
        cvec seam{};
        if (QCU_cvec_at_parm(&seam, nullptr, 0, natural.low, curve) != 4) {
            const bool closed_piece = points_coincide(start->pvec, end->pvec);
            const bool passes = wanted == '-' ? end->t > start->t : end->t < start->t;
            wraps = !points_coincide(start->pvec, seam.pvec) && !points_coincide(end->pvec, seam.pvec) &&
                    (closed_piece || passes);
        }
    }
    // The line values (and later the hits) of a wrapping piece of a
    // B-curve that is not closed live in the range of the whole B-curve's
    // (u, v) box in each periodic direction of the surface.
    QSU_p_space_class space{};
    double period[2] = {0.0, 0.0};
    const bool pull = wraps && !b_closed;
    if (pull) {
        QSU_classify_p_space(&space, surface);
        if (space.u_start == QSU_periodic) period[0] = space.u.high - space.u.low;
        if (space.v_start == QSU_periodic) period[1] = space.v.high - space.v.low;
        double low[2] = {1e300, 1e300};
        box whole{};
        if (QCU_reg_box(&whole, b_curve, NULL_DOUBLE, NULL_DOUBLE, false, nullptr) == 0) {
            low[0] = whole.x.low;
            low[1] = whole.y.low;
        } else {
            // Without the curve's box its control points bound it, as many
            // as its vertex array holds.
            const NURBS_CURVE_s* n = b->nurbs;
            const int held = n != nullptr && n->bspline_vertices != nullptr && n->vertex_dim > 0
                                 ? static_cast<int>(DS_variable_length(n->bspline_vertices) / n->vertex_dim)
                                 : 0;
            for (int i = 0; i < std::min(n != nullptr ? n->n_vertices : 0, held); ++i) {
                const vector c = QCU_b_curve_control_point(b, i);
                low[0] = std::min(low[0], c.x);
                low[1] = std::min(low[1], c.y);
            }
        }
        if (period[0] > 0.0) pull_parm_lines_into_uv_box(us, n_u, low[0], period[0]);
        if (period[1] > 0.0) pull_parm_lines_into_uv_box(vs, n_v, low[1], period[1]);
    }

    clear_record(first);

    if (!skip_isoparameter_test) {
        QCU_sp_iso_info iso{};
        const bool is_iso = QCU_sp_curve_isoparameter(&iso, surface, start, end);
        *isoparameter = is_iso ? 1 : 0;
        if (is_iso) {
            // Constant u at c (iso.constant_u) or constant v at c.
            const double c = iso.value;
            const bool u_constant = iso.constant_u != 0;
            const int along_dir = u_constant ? 0 : 1;  // lines the curve may lie on
            const int across_dir = 1 - along_dir;
            const double* along = along_dir == 0 ? us : vs;
            const int n_along = along_dir == 0 ? n_u : n_v;
            const double along_tol = along_dir == 0 ? u_tol : v_tol;
            for (int i = 0; i < n_along; ++i)
                if (std::fabs(along[i] - c) <= along_tol) {
                    add_parm_line_result(first, u_constant ? c : NULL_DOUBLE, u_constant ? NULL_DOUBLE : c,
                                         NULL_DOUBLE, u_constant, true, 0, ICC_behaviour_along);
                    break;
                }
            const double* across = across_dir == 0 ? us : vs;
            const int n_across = across_dir == 0 ? n_u : n_v;
            const int crossing = iso.same_direction ? 0 : 1;
            for (int i = 0; i < n_across; ++i) {
                // The point of the line on the isoparameter curve, relaxed
                // onto the B-curve.
                const vector point = across_dir == 0 ? vector{across[i], c, 0.0} : vector{c, across[i], 0.0};
                REL_cu_est_s estimate{};
                REL_est_parm_on_curve(&estimate, b_curve, point);
                cvec relaxed{};
                int status = 0;
                if (!REL_to_curve(&relaxed, &status, REL_orthogonal, &estimate, 0) || is_null(relaxed.t)) {
                    ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "REL failed");
                    continue;
                }
                // The relaxation ranges over the whole B-curve: a point it
                // finds beyond the piece is no crossing of the piece. A
                // piece through the seam covers the parameters outside the
                // span between its ends.
                const double t = relaxed.t;
                const double t_low = std::min(start->t, end->t), t_high = std::max(start->t, end->t);
                const bool in_piece = wraps ? (t <= t_low + t_tol || t >= t_high - t_tol)
                                            : (t >= t_low - t_tol && t <= t_high + t_tol);
                if (!in_piece) continue;
                const int at_end = end_of_bounded_piece(ends, t, true);
                add_parm_line_result(first, across_dir == 0 ? across[i] : c, across_dir == 0 ? c : across[i], t,
                                     across_dir == 0, false, at_end, across_dir == 0 ? crossing : crossing + 4);
            }
            return !record_empty(first);
        }
    } else {
        *isoparameter = 0;
    }

    // The B-curve is marched in the direction the SP-curve runs along it,
    // the SP-curve's sense. When that is not the B-curve's stored sense a
    // temporary copy carrying it is marched, so the model's nodes are
    // never changed.
    node* marched = b_curve;
    if (wanted != b->sense) {
        marched = GDS_plagiarize(b_curve, DS_temporary);
        reinterpret_cast<B_CURVE_s*>(marched)->sense = wanted;
    }
    // The march runs in (u, v): an end the B-curve cannot be evaluated at
    // has no point there (the caller's cvec holds a model-space point), so
    // a piece bounded by it is not marched and its hits are lost.
    cvec s{}, e{};
    const bool have_start = QCU_cvec_at_parm(&s, nullptr, 0, start->t, marched) != 4;
    if (!have_start) warn(routine, "Failed to deparameterise start of bounded b_curve");
    const bool have_end = QCU_cvec_at_parm(&e, nullptr, 0, end->t, marched) != 4;
    if (!have_end) warn(routine, "Failed to deparameterise end of bounded b_curve");
    // A piece of a periodic curve that runs through the seam is marched as
    // two pieces split there, unless its B-curve is closed and periodic.
    const bool split = wraps && !(b_closed && b_periodic);
    // The march judges its ends by the B-curve's own parameter space: a
    // B-curve that is open in (u, v) is no periodic curve there, even when
    // the SP-curve closes round a periodic surface.
    QCU_p_space_class b_space{};
    b_space.start = b_space.end = -1;
    b_space.range = natural;
    QCU_classify_p_space(&b_space, b_curve);
    const interval b_range = interval_is_null(b_space.range) ? natural : b_space.range;
    const piece_ends march_ends{start->t, end->t, b_space.end == 0, b_closed, b_range.low, b_range.high, t_tol};
    march_context m{};
    m.results = first;
    m.curve = marched;
    m.ends = march_ends;
    // The first piece of a split march over a closed B-curve ends at the
    // seam, where the second piece starts: the second records what lies
    // there.
    m.b_curve_closed = b_closed;
    m.travel = wanted == '-' ? -1.0 : 1.0;
    m.n[0] = n_u;
    m.n[1] = n_v;
    m.values[0] = us;
    m.values[1] = vs;
    const double box_side = have_box ? std::max(ub.high - ub.low, vb.high - vb.low) : 1.0;
    m.max_step = std::max(0.5 * box_side, R);
    m.min_step = std::max({20.0 * R / u_scale, 20.0 * R / v_scale, 0.04 * m.max_step});
    m.tolerance[0] = u_tol;
    m.tolerance[1] = v_tol;
    bool found = false;
    if (!split) {
        found = have_start && have_end && march_piece(m, &s, &e, 0);
    } else {
        // Split at the seam: the B-curve's natural ends are the pieces'
        // inner ends, which are not ends of the caller's piece.
        cvec at_lo{}, at_hi{};
        const bool have_lo = QCU_cvec_at_parm(&at_lo, nullptr, 0, natural.low, marched) != 4;
        const bool have_hi = QCU_cvec_at_parm(&at_hi, nullptr, 0, natural.high, marched) != 4;
        cvec first_end = wanted == '-' ? at_lo : at_hi, second_start = wanted == '-' ? at_hi : at_lo;
        const bool have_first = have_start && (wanted == '-' ? have_lo : have_hi);
        const bool have_second = have_end && (wanted == '-' ? have_hi : have_lo);
        // The pieces keep the parameters of their ends: on a closed B-curve
        // the seam's one (u, v) point has both end parameters, so a
        // parameter taken afresh from the point could be the other piece's.
        const bool first_found = have_first && march_piece(m, &s, &first_end, 1);
        const bool second_found = have_second && march_piece(m, &second_start, &e, 0);
        found = first_found || second_found;
        if (!b_periodic)
            for (ICC_parm_line_result* r = first; r != nullptr; r = r->next)
                if (!is_null(r->t) && (std::fabs(r->t - natural.low) <= t_tol || std::fabs(r->t - natural.high) <= t_tol))
                    r->at_end = 0;
    }
    if (marched != b_curve) GDS_delete_node(marched);
    if (pull && have_box)
        for (ICC_parm_line_result* r = first; r != nullptr; r = r->next) {
            if (r->runs_along) continue;
            if (period[0] > 0.0) pull_into(&r->u, ub.low, period[0]);
            if (period[1] > 0.0) pull_into(&r->v, vb.low, period[1]);
        }
    if (!found) return false;

    // Knot snapping.
    const int n_knots = QCU_b_curve_n_knots(b);
    const double* knots = QCU_b_curve_knot_array(b);
    for (ICC_parm_line_result* r = first; r != nullptr; r = r->next) {
        if (r->runs_along || is_null(r->t)) continue;
        cvec at{};
        vector d[2] = {null_vector, null_vector};
        double window = t_tol;
        if (QCU_cvec_at_parm(&at, d, 1, r->t, curve) != 4) {
            const double sp_speed = std::sqrt(dot(d[1], d[1]));
            if (sp_speed <= R) continue;
            window = R / sp_speed;
        }
        for (int k = 0; k < n_knots; ++k)
            if (std::fabs(r->t - knots[k]) < window) {
                r->t = knots[k];
                r->at_end = end_of_bounded_piece(ends, r->t, false);
                break;
            }
    }
    return true;
}
