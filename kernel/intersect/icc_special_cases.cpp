// The exact cases the curve/curve entry tries before the general method:
// lines, circles and ellipses on a known surface in closed form; two
// parameter lines of one surface in its parameter space; and the curve
// kinds that decide whether the blend and offset separation applies.
//
// Invariants: a case either decides, with a code of the entry, or hands
// the pair on; results are added without a duplicate check; a surface
// found by the search for common surfaces is deleted before returning.
#include "kernel/intersect/icc.h"

#include "kernel/base/err.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcs.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <utility>

namespace {

double snapped(double d) { return std::fabs(d) < RES_small ? 0.0 : d; }

bool within_linear(vector p, vector q)
{
    const vector d{snapped(p.x - q.x), snapped(p.y - q.y), snapped(p.z - q.z)};
    return dot(d, d) <= RES_linear_squared();
}

int type_of(const node* n) { return n == nullptr ? 1 : DS_node_type(n); }

bool is_closed(bounded_curve piece) { return within_linear(piece.start->pvec, piece.end->pvec); }

// 0 inside, 1 at the start, 2 at the end, 3 at both.
int position_on(vector point, bounded_curve piece)
{
    return (within_linear(point, piece.start->pvec) ? 1 : 0) + (within_linear(point, piece.end->pvec) ? 2 : 0);
}

// Deletes a surface found by the search for common surfaces.
struct found_surface {
    node* surface = nullptr;
    ~found_surface()
    {
        if (surface != nullptr) GDS_delete_node(surface);
    }
};

bool add_conic_result(ICC_result* results, const cvec* on_1, const cvec* on_2, node* surface, box region,
                      int at_ends, int position_1, int position_2, bool touching)
{
    if (surface == nullptr) return false;
    if (region.x.low != NULL_DOUBLE && !COI_pvec_in_box(on_1->pvec, region, NULL_DOUBLE)) return false;
    int crossing = 4;
    svec at{};
    vector normal{};
    if (COI_pvec_surface(&at, on_1->pvec, surface) && QSU_normal(&normal, &at, true) == 0)
        crossing = ICC_classify_crossing(normal, *on_1, *on_2, touching, false);
    ICC_add_result(results, on_1, on_2, at_ends, crossing, position_1, position_2);
    return true;
}

// The closed-form case of the pair (line first, circle before ellipse):
// an `ICC_conic_...` status with its counts and points; -1 when the pair
// is not in the table.
int conic_case(int* tangencies, int* crossings, vector* points, node* a, node* b, bool planar)
{
    const int ta = type_of(a), tb = type_of(b);
    if (ta == LINE_nt && tb == LINE_nt) {
        if (!planar) return ICC_conic_none;
        *tangencies = 0;
        return ICC__pla_line_line(crossings, points, a, b);
    }
    if (ta == LINE_nt && tb == CIRCLE_nt)
        return planar ? ICC__pla_line_circle(tangencies, crossings, points, a, b)
                      : ICC__line_circle(tangencies, crossings, points, a, b);
    if (ta == LINE_nt && tb == ELLIPSE_nt)
        return planar ? ICC__pla_line_ellipse(tangencies, crossings, points, a, b)
                      : ICC__line_ellipse(tangencies, crossings, points, a, b);
    if (!planar) return ICC__circles_and_ellipses(tangencies, crossings, points, a, b);
    if (ta == CIRCLE_nt && tb == CIRCLE_nt) return ICC__pla_circle_circle(tangencies, crossings, points, a, b);
    if (ta == CIRCLE_nt && tb == ELLIPSE_nt) return ICC__pla_circle_ellipse(tangencies, crossings, points, a, b);
    if (ta == ELLIPSE_nt && tb == ELLIPSE_nt) return ICC__pla_ellipse_ellipse(tangencies, crossings, points, a, b);
    return -1;
}

int rank(const node* curve)
{
    const int t = type_of(curve);
    return t == LINE_nt ? 0 : t == CIRCLE_nt ? 1 : 2;
}

// ------------------------------------------------------------ parameter lines

struct parm_line {
    double value;
    int direction;  // 0 constant u, 1 constant v
    int degenerate_end;
    bool reversed;
};

int parm_line_point(ICC_result* results, const parm_line& line_1, const parm_line& line_2, bounded_curve first,
                    bounded_curve second, int kind, node* surface)
{
    double u = 0.0, v = 0.0;
    if (kind == 0) {
        u = line_1.value, v = line_2.value;
    } else if (kind == 1) {
        u = line_2.value, v = line_1.value;
    } else {
        // The corners of the natural parameter box, where the parallel lines
        // meet on a collapsed side.
        QSU_p_space_class space{};
        space.u = space.v = null_interval;
        QSU_classify_p_space(&space, surface);
        if (interval_is_null(space.u) || interval_is_null(space.v) || space.u.high == NULL_DOUBLE ||
            space.v.high == NULL_DOUBLE)
            return ICC_failure;
        u = kind == 2 ? space.u.low : space.u.high;
        v = kind == 2 ? space.v.low : space.v.high;
    }
    svec at{};
    if (QSU_svec_at_parms(&at, nullptr, 0, 0, u, v, surface, false, false) != 0) return ICC_failure;
    cvec on_1{}, on_2{};
    if (QCS_cvec_from_svec(&on_1, first.start->curve, &at) != 0) return ICC_failure;
    if (QCS_cvec_from_svec(&on_2, second.start->curve, &at) != 0) return ICC_failure;
    if (QCU_cvec_outside_bcurve(&on_1, first.start, first.end) != 0) return ICC_no_intersection;
    if (QCU_cvec_outside_bcurve(&on_2, second.start, second.end) != 0) return ICC_no_intersection;
    const bool reversed_sense = reinterpret_cast<PLANE_s*>(surface)->sense == '-';
    bool x = (line_1.reversed == line_2.reversed) != reversed_sense;
    x = x != (line_1.direction == 0);
    if (kind >= 2) {
        x = x != (line_1.value > line_2.value);
        if (kind == 3) x = !x;
    }
    ICC_add_result(results, &on_1, &on_2, ICC_end_kind(first.start, first.end, second.start, second.end, &on_1),
                   2 + (x ? 1 : 0), 4, 4);
    return ICC_isolated_points;
}

bool parm_line_of_curve(parm_line* out, bounded_curve piece, node* surface)
{
    QCS_isoparm record{};
    cvec start = *piece.start, end = *piece.end;
    const QCS_isoparm_query query{&start, &end, surface, 0, 1, 1};
    if (!QCS_bcurve_isoparameter(&record, &query)) return false;
    if (record.u_or_v != 0 && record.u_or_v != 1) return false;
    out->value = record.value;
    out->direction = record.u_or_v;
    out->degenerate_end = record.degenerate_ends;
    out->reversed = record.sense == 1;
    return true;
}

// Swaps the degenerate-end codes 0 and 1 of a reversed line, so that 0
// names the low end of the running parameter.
int low_high_code(const parm_line& line)
{
    if (!line.reversed) return line.degenerate_end;
    if (line.degenerate_end == 0) return 1;
    if (line.degenerate_end == 1) return 0;
    return line.degenerate_end;
}

// A blend boundary curve: an intersection one of whose surfaces is a
// blend bound. An offset-based one: an intersection with an offset surface.
bool on_blend_or_offset(const node* curve)
{
    if (type_of(curve) != INTERSECTION_nt) return false;
    for (node* s : reinterpret_cast<const INTERSECTION_s*>(curve)->surface) {
        const int t = type_of(s);
        if (t == BLEND_BOUND_nt || t == OFFSET_SURF_nt) return true;
    }
    return false;
}

}  // namespace

int ICC__conic_pair(ICC_result* results, bounded_curve first, bounded_curve second, node* surface, box region)
{
    found_surface found;
    node* curve_1 = first.start->curve;
    node* curve_2 = second.start->curve;
    bool planar = false;
    if (surface == nullptr) {
        int status = 0;
        node* const curves[2] = {curve_1, curve_2};
        found.surface = ICC_common_surfaces_of_curves(&status, 2, curves);
        surface = found.surface;
        planar = type_of(surface) == PLANE_nt;
    } else {
        planar = type_of(surface) == PLANE_nt;
    }

    node* a = curve_1;
    node* b = curve_2;
    if (rank(b) < rank(a)) std::swap(a, b);
    if (type_of(a) != LINE_nt) {
        unsigned char may_meet = 1;
        if (ICC__conics_coplanar(&may_meet, a, b) == 1) planar = true;
        if (may_meet == 0) return ICC_no_intersection;
        if (!planar) {
            int status = 0;
            node* const curves[2] = {curve_1, curve_2};
            found_surface second_search;
            second_search.surface = ICC_common_surfaces_of_curves(&status, 2, curves);
            if (type_of(second_search.surface) == PLANE_nt) planar = true;
        }
    }

    int tangencies = 0, crossings = 0;
    vector points[4]{};
    const int status = conic_case(&tangencies, &crossings, points, a, b, planar);
    if (status == ICC_conic_coincident)
        return ICC_end_contacts(results, first.start, first.end, second.start, second.end);
    if (status == ICC_conic_none) return ICC_no_intersection;
    if (status != ICC_conic_points) return ICC__general(results, first, second, surface, region, true);

    const bool closed_1 = is_closed(first), closed_2 = is_closed(second);
    bool start_1 = false, end_1 = false, start_2 = false, end_2 = false;
    int count = 0;
    for (int i = 0; i < tangencies + crossings && i < 4; ++i) {
        cvec on_1{}, on_2{};
        QCU_set_cvec(&on_1, curve_1, points[i], NULL_DOUBLE);
        QCU_set_cvec(&on_2, curve_2, points[i], NULL_DOUBLE);
        if (!closed_1 && QCU_cvec_outside_bcurve(&on_1, first.start, first.end) != 0) continue;
        if (!closed_2 && QCU_cvec_outside_bcurve(&on_2, second.start, second.end) != 0) continue;
        const int position_1 = position_on(points[i], first);
        const int position_2 = position_on(points[i], second);
        const int at_ends = (position_1 != 0 ? 1 : 0) + (position_2 != 0 ? 2 : 0);
        if (!add_conic_result(results, &on_1, &on_2, surface, region, at_ends, position_1, position_2,
                              i < tangencies))
            continue;
        start_1 = start_1 || position_1 == 1 || position_1 == 3;
        end_1 = end_1 || position_1 == 2 || position_1 == 3;
        start_2 = start_2 || position_2 == 1 || position_2 == 3;
        end_2 = end_2 || position_2 == 2 || position_2 == 3;
        ++count;
    }

    struct end_try {
        bool* flag;
        bool closed;
        const cvec* end;
        const cvec* other_start;
        const cvec* other_end;
        bool is_start;
        bool on_first;
    } ends[4] = {{&start_1, closed_1, first.start, second.start, second.end, true, true},
                 {&end_1, closed_1, first.end, second.start, second.end, false, true},
                 {&start_2, closed_2, second.start, first.start, first.end, true, false},
                 {&end_2, closed_2, second.end, first.start, first.end, false, false}};
    for (end_try& e : ends) {
        if (*e.flag || e.closed) continue;
        if (region.x.low != NULL_DOUBLE && !COI_pvec_in_box(e.end->pvec, region, NULL_DOUBLE)) continue;
        if (ICC__add_end_contact(&count, results, e.end, e.other_start, e.other_end, e.is_start, e.on_first))
            *e.flag = true;
    }

    if (count == 1) {
        if ((!closed_1 && start_1 && end_1) || (!closed_2 && start_2 && end_2)) return ICC_overlap;
        const double apart = 2.0 * RES_linear();
        auto far = [&](const cvec* p, const cvec* q) {
            const vector d = p->pvec - q->pvec;
            return dot(d, d) > apart * apart;
        };
        if ((start_1 && start_2 && far(first.start, second.start)) ||
            (start_1 && end_2 && far(first.start, second.end)) || (end_1 && start_2 && far(first.end, second.start)) ||
            (end_1 && end_2 && far(first.end, second.end)))
            return ICC_overlap;
    }
    return count > 0 ? ICC_isolated_points : ICC_no_intersection;
}

bool ICC__parm_lines(int* code, ICC_result* results, bounded_curve first, bounded_curve second, node* surface,
                     box, const ICC_parm_line* parm_lines)
{
    if (surface == nullptr) return false;
    parm_line line_1{}, line_2{};
    if (parm_lines != nullptr && parm_lines[0].value != NULL_DOUBLE && parm_lines[1].value != NULL_DOUBLE) {
        const ICC_parm_line* given[2] = {&parm_lines[0], &parm_lines[1]};
        parm_line* made[2] = {&line_1, &line_2};
        for (int i = 0; i < 2; ++i)
            *made[i] = {given[i]->value, given[i]->constant_u ? 0 : 1, given[i]->degenerate_end, !given[i]->increasing};
    } else {
        const int st = type_of(surface), t1 = type_of(first.start->curve), t2 = type_of(second.start->curve);
        const bool pe = st == PE_SURF_nt && t1 == PE_CURVE_nt && t2 == PE_CURVE_nt;
        const bool b = st == B_SURFACE_nt && t1 == B_CURVE_nt && t2 == B_CURVE_nt;
        if (!pe && !b) return false;
        if (!parm_line_of_curve(&line_1, first, surface) || !parm_line_of_curve(&line_2, second, surface)) return false;
    }

    double su = 0.0, sv = 0.0;
    QSU_parameter_scale(&su, &sv, surface);
    int result = ICC_failure;
    if (line_1.direction == line_2.direction) {
        const double scale = line_1.direction == 0 ? su : sv;
        if (std::fabs(line_1.value - line_2.value) < RES_linear() / scale) {
            *code = ICC_end_contacts(results, first.start, first.end, second.start, second.end);
            return true;
        }
        switch (low_high_code(line_1)) {
        case 0: result = parm_line_point(results, line_1, line_2, first, second, 2, surface); break;
        case 1: result = parm_line_point(results, line_1, line_2, first, second, 3, surface); break;
        case 2: {
            const int low = parm_line_point(results, line_1, line_2, first, second, 2, surface);
            const int high = low == ICC_failure ? ICC_failure
                                                : parm_line_point(results, line_1, line_2, first, second, 3, surface);
            result = high == ICC_failure ? ICC_failure
                                         : results->cvec_1 != nullptr ? ICC_isolated_points : ICC_no_intersection;
            break;
        }
        default: result = ICC_no_intersection; break;
        }
    } else {
        result = parm_line_point(results, line_1, line_2, first, second, line_1.direction == 0 ? 0 : 1, surface);
    }
    if (result == ICC_failure) return false;
    *code = result;
    return true;
}

bool ICC__blend_offset_separation(int*, ICC_result*, bounded_curve first, bounded_curve second, node*)
{
    // Only curves on rolling-ball blends or offsets can be separated here.
    if (!on_blend_or_offset(first.start->curve) && !on_blend_or_offset(second.start->curve)) return false;
    ERR_not_available_yet("ICC__blend_offset_separation");
}
