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
#include "kernel/construct/fix.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcs.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <utility>

namespace {

int type_of(const node* n) { return n == nullptr ? 1 : DS_node_type(n); }


// Deletes the surfaces found by the search for common surfaces: the first
// and the rest of its chain.
struct found_surface {
    node* surface = nullptr;
    ~found_surface()
    {
        for (int guard = 0; surface != nullptr && guard < 1000; ++guard) {
            node* next = FIX_next_of(surface);
            GDS_delete_node(surface);
            surface = next;
        }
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

    const bool closed_1 = ICC__piece_closed(first), closed_2 = ICC__piece_closed(second);
    ICC_end_flags flags{};
    int count = 0;
    for (int i = 0; i < tangencies + crossings && i < 4; ++i) {
        cvec on_1{}, on_2{};
        QCU_set_cvec(&on_1, curve_1, points[i], NULL_DOUBLE);
        QCU_set_cvec(&on_2, curve_2, points[i], NULL_DOUBLE);
        if (!closed_1 && QCU_cvec_outside_bcurve(&on_1, first.start, first.end) != 0) continue;
        if (!closed_2 && QCU_cvec_outside_bcurve(&on_2, second.start, second.end) != 0) continue;
        const int position_1 = ICC__position_on(points[i], first);
        const int position_2 = ICC__position_on(points[i], second);
        const int at_ends = (position_1 != 0 ? 1 : 0) + (position_2 != 0 ? 2 : 0);
        if (!add_conic_result(results, &on_1, &on_2, surface, region, at_ends, position_1, position_2,
                              i < tangencies))
            continue;
        ICC__note_positions(&flags, position_1, position_2);
        ++count;
    }
    // The end contacts of the pieces are sought wherever the ends lie: the
    // box limits only the points found in closed form.
    return ICC__finish_results(results, count, flags, first, second, null_box);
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

namespace {

// A blend boundary curve: an intersection one of whose surfaces (the
// first tried first) is a blend bound; its blend and boundary number.
bool blend_boundary(node** blend, int* side, node* curve)
{
    if (type_of(curve) != INTERSECTION_nt) return false;
    for (node* s : reinterpret_cast<const INTERSECTION_s*>(curve)->surface) {
        if (type_of(s) != BLEND_BOUND_nt) continue;
        const auto* bound = reinterpret_cast<const BLEND_BOUND_s*>(s);
        *blend = bound->blend;
        *side = bound->boundary;
        return true;
    }
    return false;
}

bool coincident_surfaces(node* a, node* b)
{
    const int code = COI_surface_surface(a, b);
    return code == 0 || code == 1;
}

// Whether two surfaces are one blend: the same node, blended edges whose
// supporting surfaces match pairwise in either order, or coincident.
bool same_blend(node* a, node* b, int depth = 0)
{
    if (a == b) return true;
    if (a == nullptr || b == nullptr || depth > QSU_geometry_depth_limit) return false;
    if (type_of(a) == BLENDED_EDGE_nt && type_of(b) == BLENDED_EDGE_nt) {
        const auto* x = reinterpret_cast<const BLENDED_EDGE_s*>(a);
        const auto* y = reinterpret_cast<const BLENDED_EDGE_s*>(b);
        const auto match = [depth](node* p, node* q) { return same_blend(p, q, depth + 1); };
        if ((match(x->surface[0], y->surface[0]) && match(x->surface[1], y->surface[1])) ||
            (match(x->surface[0], y->surface[1]) && match(x->surface[1], y->surface[0])))
            return true;
    }
    return coincident_surfaces(a, b);
}

int sign_of(double x)
{
    const double linear = RES_linear();
    return x > linear ? 1 : x < -linear ? -1 : 0;
}

// Whether the curve lies on a surface of the given kind that holds it: an
// intersection curve neither of whose surfaces is of that kind is not
// tested.
bool curve_on(node* curve, node* surface)
{
    if (type_of(curve) == INTERSECTION_nt) {
        const auto* x = reinterpret_cast<const INTERSECTION_s*>(curve);
        const int wanted = type_of(surface);
        if (type_of(x->surface[0]) != wanted && type_of(x->surface[1]) != wanted) return false;
    }
    unsigned char partial = 0;
    const int code = COI_curve_surface(&partial, curve, surface, false);
    return code == 0 || code == 1;
}

// Whether curve X lies beyond side k of blend B, seen from surface S.
bool curve_beyond_blend(node* x, node* blend, int k, node* surface)
{
    const auto* b = reinterpret_cast<const BLENDED_EDGE_s*>(blend);
    node* q = b->surface[k];
    if (curve_on(x, q)) return true;
    if (type_of(x) != INTERSECTION_nt) return false;
    const double range = b->range[k];
    for (node* s : reinterpret_cast<const INTERSECTION_s*>(x)->surface) {
        if (s == surface || s == nullptr) continue;
        double d = 0.0;
        bool reversed = false;
        if (!QSU_surfaces_offset(&d, &reversed, q, s)) continue;
        if (sign_of(d) == -sign_of(range) || sign_of(d - 2.0 * range) == sign_of(d)) return true;
    }
    return false;
}

// Whether an offset surface of one curve has the other curve on its
// underlying surface.
bool curve_on_offset_base(node* curve_1, node* curve_2)
{
    const auto on_base = [](node* a, node* b) {
        if (type_of(a) != INTERSECTION_nt) return false;
        for (node* s : reinterpret_cast<const INTERSECTION_s*>(a)->surface) {
            if (type_of(s) != OFFSET_SURF_nt) continue;
            if (curve_on(b, reinterpret_cast<const OFFSET_SURF_s*>(s)->surface)) return true;
        }
        return false;
    };
    return on_base(curve_1, curve_2) || on_base(curve_2, curve_1);
}

}  // namespace

bool ICC__blend_offset_separation(int* code, ICC_result* results, bounded_curve first, bounded_curve second,
                                  node* surface)
{
    node* curve_1 = first.start->curve;
    node* curve_2 = second.start->curve;
    // Only curves on rolling-ball blends or offsets can be separated here.
    if (!on_blend_or_offset(curve_1) && !on_blend_or_offset(curve_2)) return false;
    const auto contacts = [&] {
        *code = ICC_end_contacts(results, first.start, first.end, second.start, second.end);
        return true;
    };
    node* blend_1 = nullptr;
    node* blend_2 = nullptr;
    int k1 = 0, k2 = 0;
    const bool on_blend_1 = blend_boundary(&blend_1, &k1, curve_1);
    const bool on_blend_2 = blend_boundary(&blend_2, &k2, curve_2);
    if (on_blend_1 && on_blend_2 && same_blend(blend_1, blend_2)) return contacts();
    if (on_blend_1 && type_of(blend_1) == BLENDED_EDGE_nt && curve_beyond_blend(curve_2, blend_1, k1, surface))
        return contacts();
    if (on_blend_2 && type_of(blend_2) == BLENDED_EDGE_nt && curve_beyond_blend(curve_1, blend_2, k2, surface))
        return contacts();
    if (curve_on_offset_base(curve_1, curve_2)) {
        *code = ICC_no_intersection;
        return true;
    }
    if (on_blend_1 && on_blend_2 && type_of(blend_1) == BLENDED_EDGE_nt && type_of(blend_2) == BLENDED_EDGE_nt) {
        const auto* b1 = reinterpret_cast<const BLENDED_EDGE_s*>(blend_1);
        const auto* b2 = reinterpret_cast<const BLENDED_EDGE_s*>(blend_2);
        double d = 0.0;
        bool flipped = false;
        if (QSU_surfaces_offset(&d, &flipped, b1->surface[k1], b2->surface[k2])) {
            const double s = flipped ? -1.0 : 1.0;
            const double q = b1->range[k1] - s * b2->range[k2];
            double f = 2.0;
            if (sign_of(b1->range[1 - k1]) == sign_of(b2->range[1 - k2]) &&
                same_blend(b1->surface[1 - k1], b2->surface[1 - k2]))
                f = 1.0;
            if (std::fabs(d) > RES_linear() && sign_of(f * q - d) == sign_of(-d)) {
                *code = ICC_no_intersection;
                return true;
            }
        }
    }
    return false;
}
