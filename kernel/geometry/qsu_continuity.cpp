// Illegal parameter lines and surface continuity.
//
// Swept, spun and B-surfaces may carry parameter lines across which they
// cannot serve as one smooth face: tangent discontinuities, degeneracies
// inside the box, and closed directions that are not periodic (or periodic
// ones whose only discontinuity lies on the seam). `illegal_parm_lines`
// lists them for a box, `QSU_check_continuity` asks whether a whole surface
// is free of them, and `QSU_split_at_illegal_parm_lines` cuts a box into
// extracted pieces along them.
//
// Invariants: every list handed out is work memory of the caller's frame,
// freed with `QSU_free_discontinuities`; the degeneracy list taken here is
// freed before returning. Split pieces and their arrays belong to the
// caller, also when an extraction fails part way.
#include "kernel/geometry/qsu.h"

#include "kernel/construct/cns.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <utility>

namespace {

constexpr const char* module_name = "QSU";
constexpr const char* file_label = "QSU_CONTINUITY";

int type_of(const node* n) { return n == nullptr ? 1 : DS_node_type(n); }

bool has_illegal_line_kind(const node* surface)
{
    const int t = type_of(surface);
    return t == SWEPT_SURF_nt || t == SPUN_SURF_nt || t == B_SURFACE_nt;
}

bool within_angular(double a, double b) { return std::fabs(a - b) <= RES_angular(); }

// The query flags of lines added here: evaluated (0), first derivatives (1).
QSU_parm_line* new_line(double value, int kind)
{
    auto* line = static_cast<QSU_parm_line*>(DS_alloc(sizeof(QSU_parm_line), 2, nullptr));
    if (kind == 1)
        *line = {nullptr, value, NULL_DOUBLE, value, NULL_DOUBLE, 1, 0, 1};
    else
        *line = {nullptr, NULL_DOUBLE, value, NULL_DOUBLE, value, 2, 0, 1};
    return line;
}

void append_line(QSU_parm_line_list* list, QSU_parm_line* line)
{
    QSU_parm_line** tail = &list->head;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = line;
    ++list->count;
}

// A u (kind 1) or v (kind 2) line already in the list at the value.
bool has_line_at(const QSU_parm_line_list& list, double value, int kind)
{
    for (const QSU_parm_line* line = list.head; line != nullptr; line = line->next)
        if (line->direction == kind && within_angular(kind == 1 ? line->start_u : line->start_v, value)) return true;
    return false;
}

// Whether the degeneracy is one of the natural degenerate boundaries, told
// by exact equality with the natural interval's ends.
bool natural_degenerate_boundary(const QSU_degeneracy_t& d, const QSU_p_space_class& space)
{
    const double ua = d.u_range.low, ub = d.u_range.high, va = d.v_range.low, vb = d.v_range.high;
    const bool whole_v = va == space.v.low && vb == space.v.high;
    const bool whole_u = ua == space.u.low && ub == space.u.high;
    if (space.u_start == QSU_degenerate && ua == space.u.low && ub == space.u.low && whole_v) return true;
    if (space.v_start == QSU_degenerate && va == space.v.low && vb == space.v.low && whole_u) return true;
    if (space.u_end == QSU_degenerate && ua == space.u.high && ub == space.u.high && whole_v) return true;
    if (space.v_end == QSU_degenerate && va == space.v.high && vb == space.v.high && whole_u) return true;
    return false;
}

// The point of the surface at (u, v), or the null vector when it does not
// evaluate.
vector corner_point(node* surface, double u, double v)
{
    svec at{};
    const int status = QSU_svec_at_parms(&at, nullptr, 0, 0, u, v, surface, false, false);
    return status == 0 || status == 3 ? at.pvec : null_vector;
}

// Two corners that both evaluated and are the same point.
bool corners_touch(vector a, vector b)
{
    if (vector_is_null(a) || vector_is_null(b)) return false;
    const vector d = MAT_snap_small_components(a - b);
    return dot(d, d) <= RES_linear_squared();
}

// Sorts elements 1 to n ascending: n - 1 passes of neighbour swaps, a pair
// swapped unless the later value is above the earlier by more than the
// angular precision.
void QSU__sort_parms(double* values, int n)
{
    for (int pass = 0; pass < n - 1; ++pass)
        for (int i = 1; i < n; ++i)
            if (!(values[i + 1] - values[i] > RES_angular())) std::swap(values[i], values[i + 1]);
}

// The breaks of one direction: low, the lines' values inside (moved by one
// period into the box), high; interior breaks sorted. The count of
// intervals.
int direction_breaks(double** out, const QSU_parm_line_list& lines, int kind, double low, double high,
                     double period)
{
    int count = 0;
    for (const QSU_parm_line* line = lines.head; line != nullptr; line = line->next)
        if (line->direction == kind) ++count;
    auto* breaks = static_cast<double*>(DS_alloc(static_cast<int>(sizeof(double)) * (count + 2), 2, nullptr));
    int n = 0;
    breaks[n++] = low;
    for (const QSU_parm_line* line = lines.head; line != nullptr; line = line->next) {
        if (line->direction != kind) continue;
        double value = kind == 1 ? line->start_u : line->start_v;
        if (within_angular(value, low) || within_angular(value, high)) continue;
        if (value > high)
            value -= period;
        else if (value < low)
            value += period;
        breaks[n++] = value;
    }
    breaks[n] = high;
    QSU__sort_parms(breaks, n - 1);
    *out = breaks;
    return n;
}

int QSU__split_surface_region(QSU_split_pieces* out, node* surface, double u_low, double u_high, double v_low,
                              double v_high, const QSU_parm_line_list& lines, const QSU_p_space_class& space)
{
    const double u_period = space.u_start == QSU_periodic ? space.u.high - space.u.low : 0.0;
    const double v_period = space.v_start == QSU_periodic ? space.v.high - space.v.low : 0.0;
    double* u_breaks = nullptr;
    double* v_breaks = nullptr;
    const int n_u = direction_breaks(&u_breaks, lines, 1, u_low, u_high, u_period);
    const int n_v = direction_breaks(&v_breaks, lines, 2, v_low, v_high, v_period);
    if (n_u == 1 && n_v == 1) {
        // Nothing to split: nothing is handed to the caller.
        DS_free(u_breaks);
        DS_free(v_breaks);
        return 0;
    }
    out->n_u = n_u;
    out->n_v = n_v;
    out->u_breaks = u_breaks;
    out->v_breaks = v_breaks;
    out->pieces = static_cast<node**>(DS_alloc(static_cast<int>(sizeof(node*)) * n_u * n_v, 2, nullptr));
    for (int i = 0; i < n_u; ++i)
        for (int j = 0; j < n_v; ++j) {
            int extraction_flag = 1;
            node* piece = CNS_extract_surface_region(surface, {u_breaks[i], u_breaks[i + 1]},
                                                     {v_breaks[j], v_breaks[j + 1]}, &extraction_flag, DS_temporary,
                                                     0);
            if (piece == nullptr) return 4;
            out->pieces[n_v * i + j] = piece;
        }
    return 1;
}

// One direction of `analyse_parm_ranges`: false when the interval is
// invalid for the surface.
bool analyse_direction(bool* low_on, bool* high_on, interval* range, int start_class, int end_class,
                       interval natural)
{
    const double eps = RES_angular();
    const bool periodic = start_class == QSU_periodic;
    *low_on = range->low == NULL_DOUBLE || within_angular(range->low, natural.low);
    if (*low_on) range->low = natural.low;
    *high_on = range->high == NULL_DOUBLE || within_angular(range->high, natural.high);
    if (*high_on) range->high = natural.high;
    const bool both_set = range->low != NULL_DOUBLE && range->high != NULL_DOUBLE;
    if (!periodic && both_set && range->low - range->high > eps) {
        ERR_report(module_name, file_label, "analyse_parm_ranges", ERR_mild_interface, 0,
                   "Supplied interval is invalid");
        return false;
    }
    if (start_class != QSU_unbounded && range->low != NULL_DOUBLE && natural.low != NULL_DOUBLE &&
        range->low < natural.low - eps) {
        if (periodic) {
            ERR_report(module_name, file_label, "analyse_parm_ranges", ERR_mild_interface, 0,
                       "Supplied parameters are invalid for given surface");
            return false;
        }
        range->low = natural.low;
    }
    if (end_class != QSU_unbounded && range->high != NULL_DOUBLE && natural.high != NULL_DOUBLE) {
        if (periodic) {
            const double period = natural.high - natural.low;
            const double length = range->high - range->low;
            if (length > period + eps) {
                ERR_report(module_name, file_label, "analyse_parm_ranges", ERR_mild_interface, 0,
                           "Supplied parameters are invalid for given surface");
                return false;
            }
            if (std::fabs(length - period) <= eps) {
                // The whole period: the natural box, on both boundaries.
                *range = natural;
                *low_on = *high_on = true;
            }
        } else if (range->high > natural.high + eps) {
            range->high = natural.high;
        }
    }
    return true;
}

}  // namespace

bool analyse_parm_ranges(bool flags[4], interval* u, interval* v, const QSU_p_space_class* space)
{
    return analyse_direction(&flags[0], &flags[1], u, space->u_start, space->u_end, space->u) &&
           analyse_direction(&flags[2], &flags[3], v, space->v_start, space->v_end, space->v);
}

QSU_parm_line_list illegal_parm_lines(node* surface, double u_low, double u_high, double v_low, double v_high,
                                      const bool on_boundary[4], const QSU_p_space_class* space,
                                      const QSU_p_space_info* info, bool force)
{
    const bool u_unbounded = space->u_start == QSU_unbounded || space->u_end == QSU_unbounded;
    const bool v_unbounded = space->v_start == QSU_unbounded || space->v_end == QSU_unbounded;
    const bool spun = type_of(surface) == SPUN_SURF_nt;
    const bool u_sides = on_boundary[0] && on_boundary[1];
    const bool v_sides = on_boundary[2] && on_boundary[3];
    const bool u_periodic_whole = space->u_start == QSU_periodic && u_sides;
    const bool v_periodic_whole = space->v_start == QSU_periodic && v_sides;
    // A spun surface whose profile meets the axis at both ends is closed in
    // u only through its poles.
    bool u_closed = info->u_closed && !u_periodic_whole && u_sides &&
                    !(spun && space->u_start == QSU_degenerate && space->u_end == QSU_degenerate);
    bool v_closed = info->v_closed && !v_periodic_whole && v_sides;

    QSU_parm_line_list lines{nullptr, 0};
    // Without model data the session's default (0: look) holds.
    const ROLL_DATA_s* roll = DS_roll_data();
    if (force || roll == nullptr || roll->continuity_check == 0) {
        QSU_reg_discontinuities(&lines, surface, 0, 1, {u_low, u_high}, {v_low, v_high}, 1.0, 0);
        if (lines.count < 0 || lines.head == nullptr) lines = {nullptr, 0};
        const QSU_degeneracies degeneracies = QSU_degeneracy_list(surface);
        for (const QSU_degeneracy_t* d = degeneracies.head; d != nullptr; d = d->next) {
            if (natural_degenerate_boundary(*d, *space)) continue;
            const double values[4] = {d->u_range.low, d->u_range.high, d->v_range.low, d->v_range.high};
            for (int k = 0; k < 4; ++k) {
                const double value = values[k];
                const bool in_u = k < 2;
                if (value == NULL_DOUBLE || has_line_at(lines, value, in_u ? 1 : 2)) continue;
                if (!QSU_parm_in_range(value, in_u ? u_low : v_low, in_u ? u_high : v_high, in_u, surface))
                    continue;
                append_line(&lines, new_line(value, in_u ? 1 : 2));
            }
        }
        QSU_free_degeneracies(degeneracies);
    }

    int u_count = 0, v_count = 0;
    const QSU_parm_line* only_u = nullptr;
    const QSU_parm_line* only_v = nullptr;
    for (const QSU_parm_line* line = lines.head; line != nullptr; line = line->next) {
        if (line->direction == 1) ++u_count, only_u = line;
        if (line->direction == 2) ++v_count, only_v = line;
    }

    const bool bounded = !u_unbounded && !v_unbounded && !spun;
    const bool u_test = !u_periodic_whole && !u_closed && u_sides && bounded;
    const bool v_test = !v_periodic_whole && !v_closed && v_sides && bounded;
    if (u_test || v_test) {
        // A corner that does not evaluate touches nothing.
        const vector low_low = corner_point(surface, u_low, v_low);
        const vector low_high = corner_point(surface, u_low, v_high);
        const vector high_low = corner_point(surface, u_high, v_low);
        const vector high_high = corner_point(surface, u_high, v_high);
        if (u_test && ((space->v_start != QSU_degenerate && corners_touch(low_low, high_low)) ||
                       (space->v_end != QSU_degenerate && corners_touch(low_high, high_high)))) {
            ERR_report(module_name, file_label, "illegal_parm_lines", ERR_warning, 0,
                       "Bodge illegal touching vertex case as closed non-periodic in U.");
            u_closed = true;
        }
        if (v_test && ((space->u_start != QSU_degenerate && corners_touch(low_low, low_high)) ||
                       (space->u_end != QSU_degenerate && corners_touch(high_low, high_high)))) {
            ERR_report(module_name, file_label, "illegal_parm_lines", ERR_warning, 0,
                       "Bodge illegal touching vertex case as closed non-periodic in V.");
            v_closed = true;
        }
    }

    const auto on_seam = [](const QSU_parm_line* line, double value, double low, double high) {
        return line != nullptr && (within_angular(value, low) || within_angular(value, high));
    };
    double middle = NULL_DOUBLE;
    if ((u_closed && u_count == 0) ||
        (u_periodic_whole && u_count == 1 && on_seam(only_u, only_u->start_u, u_low, u_high)))
        if (QSU_mid_u(&middle, u_low, u_high, surface) == 1) append_line(&lines, new_line(middle, 1));
    if ((v_closed && v_count == 0) ||
        (v_periodic_whole && v_count == 1 && on_seam(only_v, only_v->start_v, v_low, v_high)))
        if (QSU_mid_v(&middle, v_low, v_high, surface) == 1) append_line(&lines, new_line(middle, 2));
    return lines;
}

bool QSU_check_continuity(node* surface)
{
    if (!has_illegal_line_kind(surface)) return true;
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    QSU_p_space_info info{};
    QSU_p_space_data(&info, surface);
    const bool on_boundary[4] = {true, true, true, true};
    const QSU_parm_line_list lines =
        illegal_parm_lines(surface, space.u.low, space.u.high, space.v.low, space.v.high, on_boundary, &space, &info,
                           false);
    const bool continuous = lines.count == 0;
    QSU_free_discontinuities(lines);
    return continuous;
}

int QSU_split_at_illegal_parm_lines(QSU_split_pieces* out, node* surface, double u_low, double u_high, double v_low,
                                    double v_high, bool force)
{
    *out = {};
    if (!has_illegal_line_kind(surface)) return 0;
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    QSU_p_space_info info{};
    QSU_p_space_data(&info, surface);
    bool on_boundary[4] = {false, false, false, false};
    interval u{u_low, u_high}, v{v_low, v_high};
    if (!analyse_parm_ranges(on_boundary, &u, &v, &space)) return 2;
    const QSU_parm_line_list lines =
        illegal_parm_lines(surface, u.low, u.high, v.low, v.high, on_boundary, &space, &info, force);
    // The line list is work memory: freed also when an extraction unwinds.
    struct line_list_guard {
        QSU_parm_line_list lines;
        ~line_list_guard() { QSU_free_discontinuities(lines); }
    } guard{lines};
    return QSU__split_surface_region(out, surface, u.low, u.high, v.low, v.high, lines, space);
}
