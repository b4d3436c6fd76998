// Isoparameter records of bounded curves: completing the description of a
// curve that a test has found to run along a line of constant u or v (its
// constant value, the ends on degenerate points, its sense against the
// running parameter and the span it covers), and the span alone for the
// extreme finder.
//
// Invariants:
// - A completion evaluates each of the curve's start, middle and end at
//   most once; the points live only for the call.
// - A span comes out low to high, a periodic running direction raising the
//   high end by one period when the curve crosses the seam.
#include "kernel/geometry/qcs.h"

#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "QCS";
constexpr const char* file_label = "QCS_ISOPARAMETER_UTILS";

// Axis differences smaller than 1e-18 in size count as exactly zero, so rounding noise between
// coincident points adds nothing to the sum.
double snapped_distance_squared(vector a, vector b)
{
    double sum = 0.0;
    const double d[3] = {a.x - b.x, a.y - b.y, a.z - b.z};
    for (double c : d)
        if (std::fabs(c) >= 1e-18) sum += c * c;
    return sum;
}

// Compares squares, so no root is needed; a distance of exactly the linear tolerance still counts
// as the same point.
bool same_point(vector a, vector b) { return snapped_distance_squared(a, b) <= RES_linear_squared(); }

// One cached sample of the curve. `computed` turns true only after the cvec, the svec and its
// parameters have all been obtained, so a half-filled slot is never taken for a finished one.
struct point_slot {
    bool computed = false;
    cvec c{};
    svec s{};
};

// Fills slot `which` (0 start, 1 middle, 2 end) once; true when it holds
// a parameterised svec.
bool isoparm_svec(point_slot* slot, const QCS_isoparm_query* query, int which)
{
    if (slot->computed) return true;
    if (which == 0) slot->c = *query->start;
    else if (which == 2) slot->c = *query->end;
    else if (QCU_mid_cvec(&slot->c, query->start, query->end, 1) == 4) return false;
    if (QCS_svec_from_cvec(&slot->s, query->surface, &slot->c) == 2) return false;
    if (QSU_parameterise_svec(&slot->s) == 2) return false;
    slot->computed = true;
    return true;
}

QSU_p_space_class p_space_of(node* surface)
{
    QSU_p_space_class space{QSU_no_parameterisation, QSU_no_parameterisation, {NULL_DOUBLE, NULL_DOUBLE}, false,
                            QSU_no_parameterisation, QSU_no_parameterisation, {NULL_DOUBLE, NULL_DOUBLE}, false};
    QSU_classify_p_space(&space, surface);
    return space;
}

}  // namespace

// Returns 0 when only the start lies on a degenerate point, 1 when only the end does, 2 for both
// and 3 for neither, or when the surface has no such points. The record's value 4 means "not
// worked out yet" and is never returned here.
int QCS__isoparm_degenerate_ends(node* surface, const cvec* start, const cvec* end)
{
    int count = 0, direction = 2;
    const svec* points = QSU_surface_degeneracies(&count, &direction, surface);
    if (points == nullptr || count == 0) return 3;
    bool at_start = false, at_end = false;
    for (int i = 0; i < count && !(at_start && at_end); ++i) {
        if (!at_start && same_point(start->pvec, points[i].pvec)) at_start = true;
        if (!at_end && same_point(end->pvec, points[i].pvec)) at_end = true;
    }
    if (at_start && at_end) return 2;
    if (at_start) return 0;
    if (at_end) return 1;
    return 3;
}

// Fills only fields that still hold their unset marks: NULL_DOUBLE in `value` and `span.low`, 4 in
// `degenerate_ends`, 2 in `sense`. The order is ends, sense, value, span, because later steps read
// what earlier ones wrote. A false return can leave the earlier fields already filled.
bool QCS__isoparameter_results(QCS_isoparm* record, const QCS_isoparm_query* query, bool mid_point)
{
    const bool need_span = query->want_span && record->span.low == NULL_DOUBLE;
    const bool need_ends = query->want_ends && record->degenerate_ends == 4;
    const bool need_sense = query->want_sense && record->sense == 2;
    if (record->value != NULL_DOUBLE && !need_span && !need_ends && !need_sense) return true;

    point_slot slots[3];
    const bool closed = same_point(query->start->pvec, query->end->pvec);
    const bool u_runs = record->u_or_v == 1;

    // Without `mid_point` the ends are needed even when nobody asked for them, since they choose
    // the sample used below. With it the middle is sampled anyway, so they are found only on
    // request.
    if ((!mid_point || query->want_ends) && record->degenerate_ends == 4)
        record->degenerate_ends = QCS__isoparm_degenerate_ends(query->surface, query->start, query->end);

    // A wanted span also forces the sense to be found, because the sense decides which end of the
    // curve is the low one.
    if ((need_sense || need_span) && record->sense == 2) {
        // Many parameter pairs can share a degenerate point, so the sample keeps away from it: 0
        // (start degenerate) picks the end, 2 picks the middle, 1 and 3 pick the start. The
        // conditions joined by || form one test for the middle.
        const int which = closed || mid_point || record->degenerate_ends == 2 ? 1 : record->degenerate_ends == 0 ? 2 : 0;
        if (!isoparm_svec(&slots[which], query, which)) return false;
        vector tangent{};
        if (QCU_tangent(&tangent, &slots[which].c) != 0) return false;
        svec at{};
        vector d[4]{};
        // Status 3 leaves the derivative unwritten: there is no direction
        // to compare the tangent with.
        const int status = QSU_svec_at_parms(&at, d, u_runs ? 1 : 0, u_runs ? 0 : 1, slots[which].s.u, slots[which].s.v,
                                             query->surface, false, false);
        if (status != 0) return false;
        // Sense 0 means the curve runs with the rising parameter, 1 against it. A derivative
        // (2,0,0) with tangent (-1,0,0) gives -2, hence 1; a zero product also gives 1.
        record->sense = dot(d[1], tangent) <= 0.0 ? 1 : 0;
    }

    if (record->value == NULL_DOUBLE) {
        // Being closed does not matter here: the held parameter is the same all along the curve,
        // so a start that is not degenerate will do.
        const int which = mid_point || record->degenerate_ends == 2 ? 1 : record->degenerate_ends == 0 ? 2 : 0;
        if (!isoparm_svec(&slots[which], query, which)) return false;
        record->value = record->u_or_v == 0 ? slots[which].s.u : slots[which].s.v;
    }

    if (need_span) {
        const QSU_p_space_class space = p_space_of(query->surface);
        const interval natural = u_runs ? space.u : space.v;
        const int low_class = u_runs ? space.u_start : space.v_start;
        const double period = natural.high - natural.low;
        const double ang = RES_angular();
        auto running = [&](const point_slot& s) { return u_runs ? s.s.u : s.s.v; };
        // A closed curve covers one whole period from its start, whatever its sense: start 1 on a
        // range of 0 to 6 gives 1 to 7.
        if (closed) {
            if (!isoparm_svec(&slots[0], query, 0)) return false;
            const double r = running(slots[0]);
            record->span = {r, r + period};
            return true;
        }
        if (!isoparm_svec(&slots[0], query, 0) || !isoparm_svec(&slots[2], query, 2)) return false;
        double low = running(slots[0]), high = running(slots[2]);
        vector low_point = slots[0].c.pvec, high_point = slots[2].c.pvec;
        // The model points are swapped along with the parameters, since the seam test below pairs
        // each point with its own parameter.
        if (record->sense == 1) {
            std::swap(low, high);
            std::swap(low_point, high_point);
        }
        if (high < low) {
            if (low_class == QSU_periodic) {
                // The curve crosses the seam: low 5 and high 1 on a range of 0 to 6 become 5 to 7.
                high += period;
            } else {
                // An end lying on one limit of the range may stand for the other limit. On 0 to 1,
                // low 1 with high 0.4 becomes 0 to 0.4.
                if (low >= natural.high - ang) low -= period;
                if (high <= natural.low + ang) high += period;
                // The parameters alone did not settle it, so the surface points at both limits of
                // the range are compared with the curve's ends. This needs `value`, which is why
                // the value is filled before the span.
                if (high < low) {
                    svec at_start{}, at_end{};
                    const double c = record->value;
                    const bool ok_s = QSU_svec_at_parms(&at_start, nullptr, 0, 0, u_runs ? natural.low : c,
                                                        u_runs ? c : natural.low, query->surface, false, false) == 0;
                    const bool ok_e = QSU_svec_at_parms(&at_end, nullptr, 0, 0, u_runs ? natural.high : c,
                                                        u_runs ? c : natural.high, query->surface, false, false) == 0;
                    if (ok_s && ok_e) {
                        if (same_point(at_end.pvec, low_point)) low -= period;
                        if (same_point(at_start.pvec, high_point)) high += period;
                    }
                }
                if (high - low < -RES_linear()) {
                    ERR_report(module_name, file_label, "QCS__isoparameter_results", ERR_warning, 0,
                               "Range back to front. Assume sense wrong");
                    std::swap(low, high);
                    // The sense is flipped together with the swap, so that the record's span and
                    // sense still agree.
                    record->sense = record->sense == 0 ? 1 : 0;
                }
            }
        }
        record->span = {low, high};
    }
    return true;
}

// `forward` says that the curve runs with the rising parameter. If an svec or its parameters
// cannot be had, both ends of the result are NULL_DOUBLE.
interval QCS_parm_span_of_isoparm(cvec* start, cvec* end, node* surface, bool along_u, bool forward)
{
    constexpr interval none{NULL_DOUBLE, NULL_DOUBLE};
    const QSU_p_space_class space = p_space_of(surface);
    const interval natural = along_u ? space.u : space.v;
    const int low_class = along_u ? space.u_start : space.v_start;
    const double period = natural.high - natural.low;
    const double ang = RES_angular();

    auto parameters = [&](svec* s, cvec* c) {
        if (QCS_svec_from_cvec(s, surface, c) != 0) {
            ERR_report(module_name, file_label, "QCS_parm_span_of_isoparm", ERR_warning, 0,
                       "Failed to get svec from cvec");
            return false;
        }
        if (QSU_parameterise_svec(s) != 0) {
            ERR_report(module_name, file_label, "QCS_parm_span_of_isoparm", ERR_warning, 0,
                       "Failed to parameterise svec");
            return false;
        }
        return true;
    };

    svec s{}, e{};
    if (same_point(start->pvec, end->pvec)) {
        if (!parameters(&s, start)) return none;
        // A closed curve along a direction that starts in a degenerate point takes the whole
        // natural range, not one counted from its start.
        if (low_class == QSU_degenerate) return natural;
        const double r = along_u ? s.u : s.v;
        return {r, r + period};
    }
    if (!parameters(&s, start) || !parameters(&e, end)) return none;
    const double rs = along_u ? s.u : s.v, re = along_u ? e.u : e.v;
    double low = forward ? rs : re, high = forward ? re : rs;
    if (high >= low) return {low, high};
    if (low_class == QSU_periodic) {
        high += period;
    } else if (low_class == QSU_degenerate) {
        // Here an end within the angular tolerance of the wrong limit is set exactly to the
        // opposite limit, whereas the branch below shifts it by the range's width and so keeps its
        // small offset.
        if (std::fabs(low - natural.high) <= ang) low = natural.low;
        if (std::fabs(high - natural.low) <= ang) high = natural.high;
    } else {
        if (low >= natural.high - ang) low -= period;
        if (high <= natural.low + ang) high += period;
    }
    return {low, high};
}
