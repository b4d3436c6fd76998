// Parameter spaces of offset surfaces and the extended ranges of every
// surface kind.
//
// An offset keeps its underlying surface's parameters but not its ends: an
// outward offset of a cone turns the apex into a boundary circle, an inward
// one moves the apex along the generators, and an offset may close where
// its underlying surface did not. `QSU__offset_p_space` works the end
// letters and natural intervals out once per OFFSET_SURF and caches them in
// the node ('?' until then); the classification reads them back.
//
// Invariants:
// - The letters and intervals are written together, after the node is
//   logged, and before the closure test evaluates the offset (which reads
//   them back through the classification).
// - The thread's `RES_linear` is set to the session value around the work
//   that asks for it and restored on every exit (`RES_linear_scope`).
//   Letters worked out while it is refused answer that classification
//   only: `u_start` goes back to '?' so the next one works them out again.
// - A chain of offsets is classified at most `QSU_geometry_depth_limit`
//   deep; beyond it the record is left unchanged with a mild report.
#include "kernel/geometry/qsu.h"

#include "kernel/geometry/qcu.h"
#include "kernel/maths/qsu.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr const char* module_name = "QSU";
constexpr const char* file_label = "QSU_OFFSET_P_SPACE";
constexpr double two_pi = 2.0 * std::numbers::pi;
constexpr double pi = std::numbers::pi;

int type_of(const node* n) { return n == nullptr ? 1 : DS_node_type(n); }

char sense_of(const node* n)
{
    if (n == nullptr) return '+';
    const int offset = DS_field_offset(DS_node_type(n), "sense");
    return offset < 0 ? '+' : *(reinterpret_cast<const char*>(n) + offset);
}

bool coincident(vector a, vector b)
{
    vector d = a - b;
    if (std::fabs(d.x) < 1e-18) d.x = 0.0;
    if (std::fabs(d.y) < 1e-18) d.y = 0.0;
    if (std::fabs(d.z) < 1e-18) d.z = 0.0;
    return dot(d, d) <= RES_linear_squared();
}

double clamped_acos(double x) { return std::acos(std::clamp(x, -1.0, 1.0)); }

// The letter of a surface end class.
char letter_of(int end_class)
{
    switch (end_class) {
    case QSU_periodic: return 'P';
    case QSU_unbounded: return 'I';
    case QSU_degenerate: return 'D';
    default: return 'B';
    }
}

bool is_letter(char c) { return c == 'P' || c == 'B' || c == 'C' || c == 'D' || c == 'E' || c == 'I'; }

// The letters and intervals of an offset being worked out.
struct offset_space {
    char u_start;
    char u_end;
    char v_start;
    char v_end;
    interval u;
    interval v;
};

double signed_distance(const OFFSET_SURF_s* offset, const node* spun)
{
    return sense_of(spun) == '-' ? -offset->offset : offset->offset;
}

void QSU__offset_spun_line_p_space(offset_space& out, OFFSET_SURF_s* offset)
{
    auto* spun = reinterpret_cast<SPUN_SURF_s*>(offset->surface);
    const auto* line = reinterpret_cast<const LINE_s*>(spun->profile);
    const double d = signed_distance(offset, offset->surface);
    if (vector_is_null(spun->x_axis) || (spun->start_param == NULL_DOUBLE && spun->end_param == NULL_DOUBLE)) {
        out.u_start = out.u_end = 'I';
        out.u = null_interval;
        return;
    }
    const double c = dot(line->direction, spun->axis);
    const double across = 1.0 - c * c;
    // A line along the axis has no cone to offset; its apex does not move.
    const double shift = across > 0.0 ? c * d / std::sqrt(across) : 0.0;
    const bool forward = sense_of(spun->profile) == '+';
    const bool moved = std::fabs(d) > RES_linear();
    if ((spun->start_param != NULL_DOUBLE && forward) || (spun->start_param == NULL_DOUBLE && !forward)) {
        out.u = {forward ? spun->start_param : spun->end_param, NULL_DOUBLE};
        out.u_end = 'I';
        out.u_start = 'D';
        if (moved) {
            if (shift > 0.0)
                out.u.low += shift;
            else
                out.u_start = 'B';
        }
    } else {
        out.u = {NULL_DOUBLE, forward ? spun->end_param : spun->start_param};
        out.u_start = 'I';
        out.u_end = 'D';
        if (moved) {
            if (shift > 0.0)
                out.u.high -= shift;
            else
                out.u_end = 'B';
        }
    }
}

void copy_spun_u(offset_space& out, node* spun)
{
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, spun);
    out.u_start = space.u_start == QSU_periodic ? 'P' : space.u_start == QSU_degenerate ? 'D' : 'B';
    out.u_end = space.u_end == QSU_periodic ? 'P' : space.u_end == QSU_degenerate ? 'D' : 'B';
    out.u = space.u;
}

void QSU__offset_spun_circle_p_space(offset_space& out, OFFSET_SURF_s* offset)
{
    auto* spun = reinterpret_cast<SPUN_SURF_s*>(offset->surface);
    const auto* circle = reinterpret_cast<const CIRCLE_s*>(spun->profile);
    if (vector_is_null(spun->x_axis)) {
        copy_spun_u(out, offset->surface);
        return;
    }
    const double d = signed_distance(offset, offset->surface);
    const double r = circle->radius;
    const double h = dot(circle->centre - spun->base, spun->x_axis);
    const double t = dot(cross(spun->x_axis, circle->normal), spun->axis);
    const double tol = RES_linear();
    if (spun->start_param == NULL_DOUBLE) {
        out.u_start = out.u_end = 'P';
        out.u = {0.0, two_pi};
        return;
    }
    const double end = spun->end_param == NULL_DOUBLE ? spun->start_param : spun->end_param;
    const double mid = (spun->start_param + end) / 2.0;
    const bool agrees = (d > 0.0) == (t > 0.0);
    const auto ordered = [&] {
        return sense_of(spun->profile) == '-' ? interval{end, spun->start_param} : interval{spun->start_param, end};
    };
    if (h >= r - tol) {
        if (agrees) {
            const double a = clamped_acos(-h / (std::fabs(d) + r));
            out.u_start = out.u_end = 'D';
            out.u = {mid - a, mid + a};
        } else {
            out.u_start = out.u_end = 'P';
            out.u = {mid - pi, mid + pi};
        }
    } else if (h > -tol && h <= tol) {
        copy_spun_u(out, offset->surface);
    } else if (h <= -tol) {
        if (!agrees) {
            const double a = clamped_acos(-h / (r - std::fabs(d)));
            out.u_start = out.u_end = 'D';
            out.u = {mid - a, mid + a};
        } else {
            out.u_start = out.u_end = 'B';
            out.u = ordered();
        }
    } else if (agrees) {
        const double a = clamped_acos(-h / (std::fabs(d) + r));
        out.u_start = out.u_end = 'D';
        out.u = {mid - a, mid + a};
    } else {
        out.u_start = out.u_end = 'B';
        out.u = ordered();
    }
}

void QSU__offset_spun_p_space(offset_space& out, OFFSET_SURF_s* offset)
{
    auto* spun = reinterpret_cast<SPUN_SURF_s*>(offset->surface);
    const double d = signed_distance(offset, offset->surface);
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, offset->surface);
    out.u_start = letter_of(space.u_start);
    out.u_end = letter_of(space.u_end);
    out.u = space.u;
    const bool both_degenerate = out.u_start == 'D' && out.u_end == 'D';
    const vector a = spun->axis;
    const double tol = RES_linear();
    vector ends[2] = {null_vector, null_vector};

    for (int high = 0; high <= 1; ++high) {
        char& letter = high ? out.u_end : out.u_start;
        double& bound = high ? out.u.high : out.u.low;
        if ((letter != 'D' && letter != 'B') || bound == NULL_DOUBLE) continue;
        vector derivs[2] = {null_vector, null_vector};
        cvec c{};
        const int result = QCU_cvec_at_parm(&c, derivs, 1, bound, spun->profile);
        if (result == 4 || vector_is_null(derivs[1])) continue;
        ends[high] = c.pvec;
        const vector tangent = derivs[1];
        if (letter == 'D') {
            const double ca = dot(tangent, a);
            if (ca * ca * d * d > tol * tol * dot(tangent, tangent)) {
                if ((ca > 0.0) == (d > 0.0)) {
                    double trimmed = bound;
                    if (trim_offset_spun(&trimmed, spun->profile, spun->base, a, spun->x_axis, d, high))
                        bound = trimmed;
                    else
                        letter = 'B';
                } else {
                    letter = 'B';
                }
            }
        } else {
            const vector from_base = c.pvec - spun->base;
            const double w = dot(from_base, a);
            const vector across = from_base - w * a;
            const double rho = std::sqrt(dot(across, across));
            const vector t_along = sense_of(spun->profile) == '-' ? -tangent : tangent;
            const double t_length = std::sqrt(dot(t_along, t_along));
            if (t_length > tol) {
                const double rho_offset = rho - dot(t_along, a) * d / t_length;
                if (std::fabs(rho_offset) <= tol) {
                    letter = 'D';
                } else if (rho_offset <= 0.0) {
                    letter = 'D';
                    double trimmed = bound;
                    if (trim_offset_spun(&trimmed, spun->profile, spun->base, a, spun->x_axis, d, high))
                        bound = trimmed;
                }
            }
        }
    }
    if (both_degenerate && out.u_start == 'B' && out.u_end == 'B' && !vector_is_null(ends[0]) &&
        !vector_is_null(ends[1]) && coincident(ends[0], ends[1]))
        out.u_start = out.u_end = 'P';
}

// The class of an end letter read back.
int class_of(char letter)
{
    switch (letter) {
    case 'P': return QSU_periodic;
    case 'I': return QSU_unbounded;
    case 'D':
    case 'E': return QSU_degenerate;
    default: return QSU_bounded;
    }
}

bool evaluates_offset(vector* point, OFFSET_SURF_s* offset, double u, double v)
{
    int status = 1;
    QSU__svec_at_parms_offset(point, &status, nullptr, -1, -1, u, v, offset, false);
    return status == 0 || status == 3 || (status == 2 && !vector_is_null(*point));
}

}  // namespace

void modify_offset_p_space(QSU_p_space_class* space, OFFSET_SURF_s* offset)
{
    const double size = RES_size();
    const double u_low = space->u.low == NULL_DOUBLE ? -size : space->u.low;
    const double u_high = space->u.high == NULL_DOUBLE ? size : space->u.high;
    const double v_low = space->v.low == NULL_DOUBLE ? -size : space->v.low;
    const double v_high = space->v.high == NULL_DOUBLE ? size : space->v.high;
    const double u_mid = (u_low + u_high) / 2.0;
    const double v_mid = (v_low + v_high) / 2.0;
    vector corner = null_vector;
    bool have_corner = false;
    const auto decide = [&](int& end_class, double u1, double v1, double u2, double v2, bool first_is_corner) {
        if (end_class != QSU_bounded && end_class != QSU_degenerate) return;
        vector p1 = null_vector, p2 = null_vector;
        bool ok = true;
        if (first_is_corner && have_corner) {
            p1 = corner;
        } else {
            ok = evaluates_offset(&p1, offset, u1, v1);
            if (ok && first_is_corner) {
                corner = p1;
                have_corner = true;
            }
        }
        ok = ok && evaluates_offset(&p2, offset, u2, v2);
        if (!ok) {
            ERR_report(module_name, file_label, "modify_offset_p_space", ERR_mild_internal, 0,
                       "Failed to evaluate on boundary of offset.");
            return;
        }
        end_class = coincident(p1, p2) ? QSU_degenerate : QSU_bounded;
    };
    decide(space->u_start, u_low, v_low, u_low, v_mid, true);
    decide(space->u_end, u_high, v_low, u_high, v_mid, false);
    decide(space->v_start, u_low, v_low, u_mid, v_low, true);
    decide(space->v_end, u_low, v_high, u_mid, v_high, false);
}

namespace {

// The fixed data of the trim's equation.
struct trim_data {
    vector base;
    vector axis;
    vector x_axis;
    double d;
};

REL_external trim_evals(REL_gen_workspace* ws, REL_gen_header*, double* unknowns, node** geometry,
                        void* relation_data, int)
{
    const auto* data = static_cast<const trim_data*>(relation_data);
    double value = 0.0, derivative = 0.0;
    const int answer =
        trim_ext_fn(&value, &derivative, unknowns[0], geometry[0], data->base, data->axis, data->x_axis, data->d);
    if (answer != REL_proceed_normally) return static_cast<REL_external>(answer);
    ws->residues[0] = value;
    ws->jacobian[0] = derivative;
    return REL_proceed_normally;
}

}  // namespace

bool trim_offset_spun(double* end_parameter, node* profile, vector base, vector axis, vector x_axis, double d,
                      int end)
{
    if (vector_is_null(x_axis)) {
        ERR_report(module_name, file_label, "trim_offset_spun", ERR_warning, 0,
                   "Degenerate non-planar profile surface offset inwards. Not written");
        return false;
    }
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, profile);
    if (space.range.low == NULL_DOUBLE || space.range.high == NULL_DOUBLE) return false;
    const double span = space.range.high - space.range.low;

    REL_eval_set set{};
    REL_init_externals(&set, trim_evals, nullptr, nullptr, nullptr);
    REL_gen_header header{};
    REL_init_gen_header(&header, 1, 1, 1, NULL_DOUBLE);
    trim_data data{base, axis, x_axis, d};
    node* geometry[1] = {profile};

    double solution = NULL_DOUBLE;
    for (double step = 10.0 * RES_linear(); step < 0.1; step *= 10.0) {
        const double start[1] = {*end_parameter + (end == 0 ? step : -step) * span};
        REL_cu_parm_data parms{};
        REL_init_cu_parm_data(&parms, start, nullptr, 0, 1, geometry, true, true);
        REL_gen_workspace ws{};
        REL_init_gen_workspace(&ws);
        double unknowns[1] = {start[0]};
        int result = REL_gen_fail;
        REL_general(nullptr, nullptr, &result, unknowns, &ws, &header, start, geometry, &parms, &data, &set, 0,
                    REL_iteration_cap, false);
        if (result == REL_gen_converged_normally || result == REL_gen_converged_loosely) {
            solution = unknowns[0];
            break;
        }
    }
    if (solution == NULL_DOUBLE) return false;
    if (space.start == QCU_periodic && std::fabs(*end_parameter - solution) - span / 2.0 > RES_angular())
        solution += *end_parameter <= solution ? -span : span;
    *end_parameter = solution;
    return true;
}

int trim_ext_fn(double* value, double* derivative, double t, node* profile, vector base, vector axis,
                vector x_axis, double d)
{
    vector c[3] = {null_vector, null_vector, null_vector};
    cvec at{};
    const int result = QCU_cvec_at_parm(&at, c, 2, t, profile);
    if (result == 4 || vector_is_null(c[1]) || vector_is_null(c[2])) {
        ERR_report(module_name, file_label, "trim_ext_fn", ERR_mild_internal, 0,
                   "Failed to find necessary curve derivatives");
        return 8;
    }
    const double speed = std::sqrt(dot(c[1], c[1]));
    if (!(speed > 0.0)) {
        ERR_report(module_name, file_label, "trim_ext_fn", ERR_mild_internal, 0,
                   "Failed to find necessary curve derivatives");
        return 8;
    }
    const vector tangent = (1.0 / speed) * c[1];
    const vector turn = (1.0 / (speed * speed * speed)) * (speed * speed * c[2] - dot(c[2], c[1]) * c[1]);
    if (vector_is_null(x_axis))
        ERR_report(module_name, file_label, "trim_ext_fn", ERR_severe, 0, "Not implemented for non-planar profiles");
    *value = dot(at.pvec - base, x_axis) - d * dot(tangent, axis);
    *derivative = dot(c[1], x_axis) - d * dot(turn, axis);
    return 3;
}

namespace {

// The work of `QSU__offset_p_space`; false when the session precision could
// not be set, so the ends were not re-decided.
bool work_offset_p_space(OFFSET_SURF_s* offset)
{
    offset_space out{'B', 'B', 'B', 'B', null_interval, null_interval};
    bool settled = true;
    node* under = offset->surface;
    switch (type_of(under)) {
    case SPUN_SURF_nt: {
        {
            // Without the session precision (refused) no end is worked out:
            // the letters stay bounded.
            const RES_linear_scope precision(RES_session_linear());
            const int profile = type_of(reinterpret_cast<SPUN_SURF_s*>(under)->profile);
            if (precision.accepted()) {
                if (profile == LINE_nt)
                    QSU__offset_spun_line_p_space(out, offset);
                else if (profile == CIRCLE_nt)
                    QSU__offset_spun_circle_p_space(out, offset);
                else
                    QSU__offset_spun_p_space(out, offset);
            }
            settled = precision.accepted();
        }
        out.v_start = out.v_end = 'P';
        out.v = {0.0, two_pi};
        break;
    }
    case SWEPT_SURF_nt: {
        QSU_p_space_class space{};
        QSU_classify_p_space(&space, under);
        out.u_start = letter_of(space.u_start);
        out.u_end = letter_of(space.u_end);
        out.u = space.u;
        out.v_start = out.v_end = 'I';
        out.v = null_interval;
        break;
    }
    default: {
        QSU_p_space_class space{};
        QSU_classify_p_space(&space, under);
        {
            // The ends are re-decided only at the session precision; when
            // that is refused the underlying classes stand.
            const RES_linear_scope precision(RES_session_linear());
            if (precision.accepted()) modify_offset_p_space(&space, offset);
            settled = precision.accepted();
        }
        out.u_start = letter_of(space.u_start);
        out.u_end = letter_of(space.u_end);
        out.v_start = letter_of(space.v_start);
        out.v_end = letter_of(space.v_end);
        out.u = space.u;
        out.v = space.v;
        break;
    }
    }
    DS_log_if_old(reinterpret_cast<node*>(offset));
    offset->u_start = out.u_start;
    offset->u_end = out.u_end;
    offset->v_start = out.v_start;
    offset->v_end = out.v_end;
    offset->uint = out.u;
    offset->vint = out.v;

    // An offset may close where its underlying surface did not.
    svec probes[4] = {};
    const auto closable = [](char a, char b) { return (a == 'D' || a == 'B') && (b == 'D' || b == 'B'); };
    const auto upgraded = [](char c) { return c == 'D' ? 'E' : 'C'; };
    node* self = reinterpret_cast<node*>(offset);
    if (closable(offset->u_start, offset->u_end) &&
        check_u_closure(probes, offset->uint.low, offset->uint.high, offset->vint.low, offset->vint.high, self)) {
        offset->u_start = upgraded(offset->u_start);
        offset->u_end = upgraded(offset->u_end);
    }
    if (closable(offset->v_start, offset->v_end) &&
        check_v_closure(probes, offset->uint.low, offset->uint.high, offset->vint.low, offset->vint.high, self)) {
        offset->v_start = upgraded(offset->v_start);
        offset->v_end = upgraded(offset->v_end);
    }
    return settled;
}

}  // namespace

void QSU__offset_p_space(OFFSET_SURF_s* offset)
{
    // Without the session precision the letters are not kept: '?' until a
    // later classification can work them out.
    if (!work_offset_p_space(offset)) offset->u_start = '?';
}

void QSU__classify_offset_p_space(QSU_p_space_class* out, OFFSET_SURF_s* offset)
{
    const QSU_depth_guard depth;
    if (!depth.entered) {
        ERR_report(module_name, file_label, "QSU_classify_p_space", ERR_mild_internal, 0,
                   "received unknown surface;- $node\n", static_cast<void*>(offset));
        return;
    }
    bool provisional = false;
    if (!is_letter(offset->u_start) || !is_letter(offset->u_end) || !is_letter(offset->v_start) ||
        !is_letter(offset->v_end))
        provisional = !work_offset_p_space(offset);
    const int under = type_of(offset->surface);
    bool u_closed_form = true;
    if (under == B_SURFACE_nt) {
        u_closed_form = false;
    } else if (under == SPUN_SURF_nt) {
        u_closed_form = type_of(reinterpret_cast<SPUN_SURF_s*>(offset->surface)->profile) != B_CURVE_nt;
    } else if (under == SWEPT_SURF_nt) {
        const node* section = reinterpret_cast<SWEPT_SURF_s*>(offset->surface)->section;
        u_closed_form = section == nullptr || type_of(section) != B_CURVE_nt;
    }
    out->u_start = class_of(offset->u_start);
    out->u_end = class_of(offset->u_end);
    out->u = offset->uint;
    out->u_closed_form = u_closed_form;
    out->v_start = class_of(offset->v_start);
    out->v_end = class_of(offset->v_end);
    out->v = offset->vint;
    out->v_closed_form = under != B_SURFACE_nt;
    // Letters worked out without the session precision answer this call
    // only: the next classification works them out again.
    if (provisional) {
        DS_log_if_old(reinterpret_cast<node*>(offset));
        offset->u_start = '?';
    }
}

bool QSU_b_surface_intervals(B_SURFACE_s* surface)
{
    SURFACE_DATA_s* data = QSU_b_surf_init_data(surface);
    node* data_node = reinterpret_cast<node*>(data);
    if (data->uint.low == NULL_DOUBLE || data->uint.high == NULL_DOUBLE) {
        const interval u{QSU_b_surf_u_low(surface), QSU_b_surf_u_high(surface)};
        DS_log_if_old(data_node);
        data->uint = u;
        if (interval_is_null(data->original_uint)) data->original_uint = u;
    }
    if (data->vint.low == NULL_DOUBLE || data->vint.high == NULL_DOUBLE) {
        const interval v{QSU_b_surf_v_low(surface), QSU_b_surf_v_high(surface)};
        DS_log_if_old(data_node);
        data->vint = v;
        if (interval_is_null(data->original_vint)) data->original_vint = v;
    }
    if (data->extended_uint.low == NULL_DOUBLE || data->extended_uint.high == NULL_DOUBLE) {
        DS_log_if_old(data_node);
        data->extended_uint = data->uint;
    }
    if (data->extended_vint.low == NULL_DOUBLE || data->extended_vint.high == NULL_DOUBLE) {
        DS_log_if_old(data_node);
        data->extended_vint = data->vint;
    }
    const double eps = RES_angular();
    return std::fabs(data->extended_uint.low - data->uint.low) > eps ||
           std::fabs(data->extended_uint.high - data->uint.high) > eps ||
           std::fabs(data->extended_vint.low - data->vint.low) > eps ||
           std::fabs(data->extended_vint.high - data->vint.high) > eps;
}

void QSU_extended_p_range(interval* u, interval* v, node* surface)
{
    *u = null_interval;
    *v = null_interval;
    QSU_p_space_class space{};
    switch (type_of(surface)) {
    case PLANE_nt:
    case CYLINDER_nt:
    case CONE_nt:
    case SPHERE_nt:
    case TORUS_nt:
    case BLEND_BOUND_nt:
    case SILH_SURF_nt:
    case PE_SURF_nt:
        QSU_classify_p_space(&space, surface);
        *u = space.u;
        *v = space.v;
        return;
    case BLENDED_EDGE_nt: {
        const RES_linear_scope precision(RES_session_linear());
        QSU_classify_p_space(&space, surface);
        *u = space.u;
        *v = {0.0, 1.0};
        return;
    }
    case SWEPT_SURF_nt:
    case SPUN_SURF_nt:
        QSU_classify_p_space(&space, surface);
        *u = space.u;
        *v = space.v;
        return;
    case B_SURFACE_nt: {
        auto* b = reinterpret_cast<B_SURFACE_s*>(surface);
        QSU_b_surface_intervals(b);
        *u = b->data->extended_uint;
        *v = b->data->extended_vint;
        return;
    }
    case OFFSET_SURF_nt: {
        auto* offset = reinterpret_cast<OFFSET_SURF_s*>(surface);
        const QSU_depth_guard depth;
        if (depth.entered && type_of(offset->surface) == B_SURFACE_nt) {
            QSU_extended_p_range(u, v, offset->surface);
            return;
        }
        QSU_classify_p_space(&space, surface);
        *u = offset->uint;
        *v = offset->vint;
        return;
    }
    default:
        ERR_report(module_name, file_label, "QSU_extended_p_range", ERR_mild_internal, 0,
                   "received unknown surface;- $node\n", static_cast<void*>(surface));
        return;
    }
}

void QSU_classify_extended_p_space(QSU_p_space_class* out, node* surface)
{
    const int type = type_of(surface);
    if (type == B_SURFACE_nt) {
        auto* b = reinterpret_cast<B_SURFACE_s*>(surface);
        QSU_b_surface_intervals(b);
        out->u_start = QSU_b_surf_extended_u_start_class(b);
        out->u_end = QSU_b_surf_extended_u_end_class(b);
        out->u = b->data->extended_uint;
        out->u_closed_form = false;
        out->v_start = QSU_b_surf_extended_v_start_class(b);
        out->v_end = QSU_b_surf_extended_v_end_class(b);
        out->v = b->data->extended_vint;
        out->v_closed_form = false;
        return;
    }
    if (type != OFFSET_SURF_nt) {
        QSU_classify_p_space(out, surface);
        return;
    }
    auto* offset = reinterpret_cast<OFFSET_SURF_s*>(surface);
    const QSU_depth_guard depth;
    if (!depth.entered) {
        ERR_report(module_name, file_label, "QSU_classify_extended_p_space", ERR_mild_internal, 0,
                   "received unknown surface;- $node\n", static_cast<void*>(surface));
        return;
    }
    QSU_classify_p_space(out, surface);
    QSU_p_space_class under{};
    QSU_classify_extended_p_space(&under, offset->surface);
    const bool spun = type_of(offset->surface) == SPUN_SURF_nt;
    if (!(spun && offset->u_start == 'D')) out->u.low = under.u.low;
    if (!(spun && offset->u_end == 'D')) out->u.high = under.u.high;
    out->v = under.v;
    const RES_linear_scope precision(RES_session_linear());
    if (precision.accepted()) modify_offset_p_space(out, offset);
}
